/*
 * Feeds data into one OpenSSL digest context that lives as long as the object. The constructor and
 * Hex both leave it freshly started, so Update may follow either; failure to create or start it
 * aborts the process.
 */
#include "md5.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace quenver::tools {

namespace {

EVP_MD_CTX* Ctx(void* p) { return static_cast<EVP_MD_CTX*>(p); }

void Start(EVP_MD_CTX* ctx) {
    if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) std::abort();
}

}  // namespace

Md5::Md5() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr) std::abort();
    Start(Ctx(context_));
}

Md5::~Md5() { EVP_MD_CTX_free(Ctx(context_)); }

void Md5::Update(const void* data, std::size_t size) {
    if (size != 0) EVP_DigestUpdate(Ctx(context_), data, size);
}

std::string Md5::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(Ctx(context_), digest, &length);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first: byte 0x3f becomes 3 (63 >> 4), then f (63 & 15).
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
    }
    Start(Ctx(context_));
    return hex;
}

}  // namespace quenver::tools

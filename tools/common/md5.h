// MD5 through OpenSSL's libcrypto, for comparing decoded pictures between builds and paths.
#ifndef QUENVER_TOOLS_MD5_H
#define QUENVER_TOOLS_MD5_H

#include <cstddef>
#include <string>

namespace quenver::tools {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* data, std::size_t size);
    // The digest of everything given since construction or the last Hex(), as 32 lowercase
    // hex digits; starts over afterwards.
    std::string Hex();

private:
    void* context_;  // EVP_MD_CTX
};

}  // namespace quenver::tools

#endif

// MD5 (RFC 1321) for the inspector module's per-picture checksums: the module hashes the
// decoded planes itself, so the page does not copy every picture out to hash it in JavaScript.
#ifndef QUENVER_INSPECTOR_MD5_H
#define QUENVER_INSPECTOR_MD5_H

#include <cstddef>
#include <cstdint>

namespace quenver::inspector {

class Md5 {
public:
    Md5();
    void Update(const unsigned char* data, std::size_t size);
    // The digest; the object is spent afterwards.
    void Finish(unsigned char digest[16]);

private:
    void Block(const unsigned char* block);

    uint32_t state_[4];
    uint64_t bytes_ = 0;
    unsigned char pending_[64];
    std::size_t pendingSize_ = 0;
};

}  // namespace quenver::inspector

#endif

/*
 * Computes an MD5 digest over data that arrives in pieces of any size. Update cuts the input into
 * 64-byte blocks and keeps an unfinished remainder in pending_, Block folds each full block into
 * state_, and Finish feeds the padding through Update before it writes state_ out. The chaining
 * makes the order of Update calls matter, while the way the input is split between them does not.
 */
#include "md5.h"

#include <cstring>
#include <utility>

namespace quenver::inspector {

namespace {

// Per-round shifts and the sine-derived constants of RFC 1321.
constexpr unsigned char kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                      5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                      4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                      6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr uint32_t kSine[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
                                0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
                                0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
                                0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
                                0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
                                0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
                                0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
                                0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
                                0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
                                0xeb86d391};

// s must stay within 1..31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t Rotate(uint32_t v, unsigned s) { return (v << s) | (v >> (32 - s)); }

// Step i of the 64, written out by the compiler: its function, message word and constants are
// known at compile time, and the four state words take their roles in turn.
template <int i>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, const uint32_t (&m)[16]) {
    constexpr int g = i < 16 ? i : i < 32 ? (5 * i + 1) & 15 : i < 48 ? (3 * i + 5) & 15 : (7 * i) & 15;
    uint32_t f;
    if constexpr (i < 16) {
        // A bitwise select: c where b has a 1 bit, d where it has a 0.
        f = d ^ (b & (c ^ d));
    } else if constexpr (i < 32) {
        f = c ^ (d & (b ^ c));
    } else if constexpr (i < 48) {
        f = b ^ c ^ d;
    } else {
        f = c ^ (b | ~d);
    }
    a = b + Rotate(a + f + kSine[i] + m[g], kShift[i]);
}

// The comma fold runs the steps in ascending order, which matters because each reads words earlier
// ones wrote. Step 1 gets v[3], v[0], v[1], v[2], so the roles rotate without moving data.
template <int... I>
inline void Steps(std::integer_sequence<int, I...>, uint32_t (&v)[4], const uint32_t (&m)[16]) {
    (Step<I>(v[(4 - I % 4) % 4], v[(5 - I % 4) % 4], v[(6 - I % 4) % 4], v[(7 - I % 4) % 4], m), ...);
}

}  // namespace

Md5::Md5() : state_{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5::Block(const unsigned char* block) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
        // Little-endian whatever the host's order: bytes 01 02 03 04 give 0x04030201.
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    }
    uint32_t v[4] = {state_[0], state_[1], state_[2], state_[3]};
    Steps(std::make_integer_sequence<int, 64>(), v, m);
    for (int i = 0; i < 4; ++i) state_[i] += v[i];
}

void Md5::Update(const unsigned char* data, std::size_t size) {
    bytes_ += size;
    if (pendingSize_ != 0) {
        const std::size_t take = size < 64 - pendingSize_ ? size : 64 - pendingSize_;
        std::memcpy(pending_ + pendingSize_, data, take);
        pendingSize_ += take;
        data += take;
        size -= take;
        // Still short of a block, so all input is already in pending_; going on would reset
        // pendingSize_ and lose it.
        if (pendingSize_ < 64) return;
        Block(pending_);
        pendingSize_ = 0;
    }
    for (; size >= 64; data += 64, size -= 64) Block(data);
    std::memcpy(pending_, data, size);
    pendingSize_ = size;
}

void Md5::Finish(unsigned char digest[16]) {
    // Taken before the padding goes through Update, which adds to bytes_ as well.
    const uint64_t bits = bytes_ * 8;
    unsigned char tail[72] = {0x80};
    // Zeros follow the 0x80 until 8 bytes remain in a block for the length. With 55 bytes pending,
    // pad is 1 and one block results; with 56, pad is 64 and the padding spills into a second,
    // filling all 72 bytes of tail.
    const std::size_t pad = pendingSize_ < 56 ? 56 - pendingSize_ : 120 - pendingSize_;
    for (int i = 0; i < 8; ++i) tail[pad + std::size_t(i)] = static_cast<unsigned char>(bits >> (8 * i));
    Update(tail, pad + 8);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<unsigned char>(state_[i] >> (8 * k));
    }
}

}  // namespace quenver::inspector

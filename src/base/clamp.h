// Clamps shared by reconstruction (decoder), the intra transform and motion compensation.
#ifndef QUENVER_BASE_CLAMP_H
#define QUENVER_BASE_CLAMP_H

#include <cstdint>

namespace quenver::detail {

// Two signed 16-bit lanes; each lane whose high byte is set becomes 255 when its pattern is
// 256..4095 and 0 otherwise (negative, or 4096 and above). Exact clamp for -4096..4095.
inline uint32_t ClampPackedLanes(uint32_t value) {
    if ((value & 0xFF00FF00u) == 0) return value;
    for (unsigned shift = 0; shift <= 16; shift += 16) {
        const uint32_t lane = (value >> shift) & 0xFFFFu;
        if ((lane & 0xFF00u) == 0) continue;
        const uint32_t clipped = (lane & 0xF000u) == 0 ? 255u : 0u;
        value = (value & ~(0xFFFFu << shift)) | (clipped << shift);
    }
    return value;
}

// Absolute value through uint32_t; the most negative value is returned unchanged.
inline int32_t WrappingAbs(int32_t value) {
    const uint32_t u = uint32_t(value);
    return int32_t(value < 0 ? 0u - u : u);
}

}  // namespace quenver::detail

#endif

// Packed clamp and absolute value shared by reconstruction, the intra transform and
// chroma vector derivation.
#include <cstdint>

#include "quenver/motion.h"

// Two signed 16-bit lanes; each lane whose high byte is set becomes 255 when its pattern is
// 256..4095 and 0 otherwise (negative, or 4096 and above). Exact clamp for -4096..4095.
unsigned int ClipPackedShorts(unsigned int value) {
    if ((value & 0xFF00FF00u) == 0) return value;
    for (unsigned shift = 0; shift <= 16; shift += 16) {
        const unsigned int lane = (value >> shift) & 0xFFFFu;
        if ((lane & 0xFF00u) == 0) continue;
        const unsigned int clipped = (lane & 0xF000u) == 0 ? 255u : 0u;
        value = (value & ~(0xFFFFu << shift)) | (clipped << shift);
    }
    return value;
}

int BriselAbs(int value) {
    const uint32_t u = uint32_t(value);
    return int(value < 0 ? 0u - u : u);
}

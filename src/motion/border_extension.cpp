// Extension of a reference plane into its 16-sample margin.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/bitstream_format.h"
#include "motion/border_extension.h"
#include "quenver/motion.h"

namespace {

using quenver::detail::kReferenceMargin;

// The 16 margin bytes beside a row, as two 8-byte stores of the replicated sample (a memset
// of a run-time value is a library call per side).
static_assert(kReferenceMargin == 16, "a margin is two 8-byte stores");
inline void FillMargin(unsigned char* at, unsigned char value) {
    const uint64_t pattern = uint64_t(value) * 0x0101010101010101ull;
    std::memcpy(at, &pattern, 8);
    std::memcpy(at + 8, &pattern, 8);
}

}  // namespace

namespace quenver::detail {

// Rows are addressed through ptrdiff_t: stride times row never overflows int arithmetic.
void FillPlaneMargins(unsigned char* plane, int width, int height, int stride, unsigned parts) {
    if (width < 1 || height < 1) return;
    const std::ptrdiff_t pitch = stride;
    const bool left = (parts & kMarginLeft) != 0;
    const bool right = (parts & kMarginRight) != 0;
    if (left && right) {
        for (int r = 0; r < height; ++r) {
            unsigned char* row = plane + r * pitch;
            FillMargin(row - kReferenceMargin, row[0]);
            FillMargin(row + width, row[width - 1]);
        }
    } else if (left) {
        for (int r = 0; r < height; ++r) FillMargin(plane + r * pitch - kReferenceMargin, plane[r * pitch]);
    } else if (right) {
        for (int r = 0; r < height; ++r) FillMargin(plane + r * pitch + width, plane[r * pitch + width - 1]);
    }
    const std::size_t span = std::size_t(width) + 2 * kReferenceMargin;
    const unsigned char* top = plane - kReferenceMargin;
    const unsigned char* bottom = plane + (height - 1) * pitch - kReferenceMargin;
    if ((parts & kMarginTop) != 0) {
        for (int r = 1; r <= kReferenceMargin; ++r) std::memmove(plane - r * pitch - kReferenceMargin, top, span);
    }
    if ((parts & kMarginBottom) != 0) {
        for (int r = 1; r <= kReferenceMargin; ++r) {
            std::memmove(plane + (height - 1 + r) * pitch - kReferenceMargin, bottom, span);
        }
    }
}

}  // namespace quenver::detail

// Sides first, then whole extended rows up and down, so every corner square takes the
// picture's corner sample.
void FillPlaneBoundaries(unsigned char* plane, int width, int height, int stride) {
    quenver::detail::FillPlaneMargins(plane, width, height, stride, quenver::detail::kMarginAll);
}

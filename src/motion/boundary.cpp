// Extension of a reference plane into its 16-sample margin.
#include <cstddef>
#include <cstring>

#include "quenver/motion.h"

namespace {

constexpr int kMargin = 16;

}  // namespace

// Sides first, then whole extended rows up and down, so every corner square takes the
// picture's corner sample. Rows are addressed through ptrdiff_t: stride times row never
// overflows int arithmetic.
void FillPlaneBoundaries(unsigned char* plane, int width, int height, int stride) {
    if (width < 1 || height < 1) return;
    const std::ptrdiff_t pitch = stride;
    for (int r = 0; r < height; ++r) {
        unsigned char* row = plane + r * pitch;
        std::memset(row - kMargin, row[0], kMargin);
        std::memset(row + width, row[width - 1], kMargin);
    }
    const std::size_t span = std::size_t(width) + 2 * kMargin;
    const unsigned char* top = plane - kMargin;
    const unsigned char* bottom = plane + (height - 1) * pitch - kMargin;
    for (int r = 1; r <= kMargin; ++r) {
        std::memmove(plane - r * pitch - kMargin, top, span);
        std::memmove(plane + (height - 1 + r) * pitch - kMargin, bottom, span);
    }
}

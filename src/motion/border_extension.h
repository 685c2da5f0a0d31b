// Extension of a reference plane into its margin, in parts: a picture fills only the parts its
// predictions can read.
#ifndef QUENVER_MOTION_BORDER_EXTENSION_H
#define QUENVER_MOTION_BORDER_EXTENSION_H

namespace quenver::detail {

constexpr unsigned kMarginLeft = 1;
constexpr unsigned kMarginRight = 2;
constexpr unsigned kMarginTop = 4;
constexpr unsigned kMarginBottom = 8;
constexpr unsigned kMarginAll = 15;

// Fills the margin columns beside the rows (left, right) from the row's edge sample, then the
// margin rows above and below (top, bottom) from the first and last row extended by both
// sides' margins: the corners are right only when both sides were filled before or with them.
// Does nothing when width or height is below 1.
void FillPlaneMargins(unsigned char* plane, int width, int height, int stride, unsigned parts);

}  // namespace quenver::detail

#endif

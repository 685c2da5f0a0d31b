// The --overlay picture: the decoded picture with each macroblock tinted by its kind, the
// macroblock grid, and the motion vectors as lines from the macroblock (or, with four vectors,
// the block) centre to where the prediction came from. The legend is in the README.
#ifndef QUENVER_TOOLS_OVERLAY_H
#define QUENVER_TOOLS_OVERLAY_H

#include "quenver/inspect.h"

namespace quenver::tools {

// Draws over width x height RGB pixels (3 bytes each, rows width * 3 apart).
void DrawOverlay(const QuenverPictureInfo& info, int width, int height, unsigned char* rgb);

}  // namespace quenver::tools

#endif

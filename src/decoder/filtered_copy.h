// The shown copy of a decoded picture with the deblocking post-filter on.
#ifndef QUENVER_DECODER_FILTERED_COPY_H
#define QUENVER_DECODER_FILTERED_COPY_H

#include "decoder/decoder_instance.h"
#include "decoder/picture_header.h"

namespace quenver::detail {

// Builds filtered[currentFrame], the copy shown of the picture just decoded into
// frame[currentFrame]; the decoded pictures, the references, are never written. An intra
// picture, or one whose reference has no valid filtered copy, is copied and filtered across
// every block edge. In an inter picture, each macroblock the decoder copied from the reference
// (mbSame: skipped) is taken from the reference's filtered copy, so it stays as it was shown;
// the others are copied from the decoded picture, and the filter runs only across the edges
// along their sides and through the intra and coded ones (marked kDeblockEdgesInside in
// mbQuant by the decoder): a macroblock predicted with a vector and no coefficients holds no
// block edge of its own. The work follows the rows that hold new macroblocks (the decoder's
// rowCopied counts) and those next to them. Keeps filteredChanged and filteredRowChanged.
// The entries of filteredChanged: the top or the bottom line of samples of each plane, or more.
// The filter changes only the two lines of samples along an edge, so a copied macroblock an edge
// along its top or bottom touched differs there only.
inline constexpr uint8_t kFilteredChangedTop = 1;
inline constexpr uint8_t kFilteredChangedBottom = 2;
inline constexpr uint8_t kFilteredChangedWhole = 4;

void BuildFilteredCopy(DecodeInstance_t* instance, const PictureHeader_t& header);

}  // namespace quenver::detail

#endif

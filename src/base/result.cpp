// Meanings of the result codes as text.
#include "quenver/result.h"

// Turns a result code into text by a plain switch over string literals. The returned pointer is
// never null, stays valid for the whole run and must be neither freed nor written to.
const char* QuenverResultString(int code) {
    switch (code) {
        case kQuenverOk:
            return "success";
        case kQuenverErrorAllocation:
            return "an allocation failed";
        case kQuenverErrorFifoOverflow:
            return "a bit-FIFO write did not fit in its buffer";
        case kQuenverErrorDataEnded:
            return "data ended inside the picture";
        // One code covers two failures, so this text names both; a caller can't tell them apart
        // from the code alone.
        case kQuenverErrorBadData:
            return "not a picture of this format, or bits that match no code";
        case kQuenverErrorSettings:
            return "settings record whose size is not 8";
        case kQuenverErrorSizeChanged:
            return "picture size differs from the size the decoder was opened with";
        case kQuenverErrorMacroblockType:
            return "macroblock type outside the known types";
        case kQuenverErrorImageFormat:
            return "output image format other than 3 (32-bit BGRA)";
        case kQuenverErrorNoPictureSize:
            return "picture header gives no size (cut short, or 0 x 0)";
        case kQuenverErrorPictureTooLarge:
            return "picture larger than the stream accepts";
        case kQuenverErrorImageDescriptor:
            return "output image descriptor does not fit the picture";
        // The parameter is a plain int, so any value can arrive here. A code added without its own
        // case also ends up with this text.
        default:
            return "unknown result code";
    }
}

// Error concealment (concealment.h).
#include "decoder/concealment.h"

#include "decoder/inspect.h"
#include "motion/compensation.h"
#include "quenver/motion.h"

namespace quenver::detail {

namespace {

constexpr int16_t kInterType = 0;
constexpr int16_t kInter4VType = 2;

// The vector a neighbour passes on across the side it shares with the concealed macroblock:
// a one-vector macroblock its vector (intra ones have none: zero), a four-vector one the mean
// of its two blocks on that side (`a` and `b`).
void SideVector(const DecodeInstance_t* instance, int mb, int a, int b, int* vx, int* vy) {
    const macroblockvec_t& v = instance->mbVectors[mb];
    if (instance->mbType[mb] == kInter4VType) {
        *vx = (v.mv[a].x + v.mv[b].x) / 2;
        *vy = (v.mv[a].y + v.mv[b].y) / 2;
    } else {
        *vx = v.mv[0].x;
        *vy = v.mv[0].y;
    }
}

}  // namespace

void ConcealMacroblocks(DecodeInstance_t* instance, const PictureHeader_t& header, int first, unsigned char** planes,
                        unsigned char** reference) {
    const int columns = instance->codedWidth / 16;
    const bool inter = header.pictureType != kPictureIntra;
    QuenverMacroblockInfo* records = InspectionRecords(instance);
    if (first < 0) first = 0;
    // The vectors first, in raster order (each comes from macroblocks before it).
    bool moves = false;
    for (int mb = first; mb < instance->mbCount; ++mb) {
        const int x = 16 * (mb % columns);
        const int y = 16 * (mb / columns);
        int vx = 0, vy = 0;
        if (inter && y > 0) {
            SideVector(instance, mb - columns, 2, 3, &vx, &vy);  // the bottom blocks of the one above
        } else if (inter && x > 0) {
            SideVector(instance, mb - 1, 1, 3, &vx, &vy);  // the right blocks of the one to the left
        }
        moves = moves || vx != 0 || vy != 0;
        instance->mbType[mb] = kInterType;
        macroblockvec_t& v = instance->mbVectors[mb];
        for (auto& m : v.mv) {
            m.x = vx;
            m.y = vy;
        }
        if (instance->mbQuant != nullptr) instance->mbQuant[mb] = uint8_t(header.quantizer);
        if (records != nullptr) {
            RecordMacroblock(&records[mb], kQuenverMbConcealed, int(header.quantizer), 0, &v, false, 0);
        }
    }
    if (moves) {
        FillPlaneBoundaries(reference[0], instance->codedWidth, instance->codedHeight, instance->lumaStride);
        FillPlaneBoundaries(reference[1], instance->codedWidth / 2, instance->codedHeight / 2, instance->chromaStride);
        FillPlaneBoundaries(reference[2], instance->codedWidth / 2, instance->codedHeight / 2, instance->chromaStride);
    }
    // Then the samples: runs of one vector along a row as one region per plane, and whole rows
    // of the zero vector as one copy, so the work is that of the copies, not of the macroblocks.
    const int rows = instance->mbCount / columns;
    int copyFrom = -1;  // first of the whole zero-vector rows gathered
    auto flushRows = [&](int row) {
        if (copyFrom < 0) return;
        CopyMacroblockRows(reference, 16 * copyFrom, row - copyFrom, instance->codedWidth, planes, instance->lumaStride,
                           instance->chromaStride);
        copyFrom = -1;
    };
    for (int row = first / columns; row < rows; ++row) {
        const int begin = row == first / columns ? first % columns : 0;
        const macroblockvec_t* v = instance->mbVectors + ptrdiff_t(row) * columns;
        bool still = begin == 0;
        for (int c = begin; c < columns && still; ++c) still = v[c].mv[0].x == 0 && v[c].mv[0].y == 0;
        if (still) {
            if (copyFrom < 0) copyFrom = row;
            continue;
        }
        flushRows(row);
        for (int c = begin; c < columns;) {
            int n = 1;
            while (c + n < columns && v[c + n].mv[0].x == v[c].mv[0].x && v[c + n].mv[0].y == v[c].mv[0].y) ++n;
            PredictUncodedRun(instance->motionDsp, reference, 16 * c, 16 * row, n, v[c].mv[0].x, v[c].mv[0].y, planes,
                              instance->lumaStride, instance->chromaStride);
            c += n;
        }
    }
    flushRows(rows);
}

}  // namespace quenver::detail

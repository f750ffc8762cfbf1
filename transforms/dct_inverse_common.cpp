// Planar set-up shared by the full-resolution inverse DCT objects.
#include "transforms/dct_inverse_common.h"

namespace dct_inverse {

PlanarUnit::Rows PlanarUnit::RowsOf(bool lumaKind) const {
    Rows rows{};
    const int64_t pitchInW = lumaKind ? lumaPitchInW : lumaPitchInW >> 1;
    for (int r = 0; r < 8; ++r) {
        const int line = rowsSideBySide ? (r & 3) : r;
        rows.wholeW[r] = line * pitchInW;
        rows.extraBytes[r] = rowsSideBySide && r >= 4 ? (lumaKind ? 32 : 16) : 0;
        rows.offset[r] = static_cast<ptrdiff_t>(rows.wholeW[r] * width + rows.extraBytes[r]);
    }
    return rows;
}

bool PlanarUnit::Holds(int i, bool lumaKind) const {
    const PlaneExtent& p = planes[plane[i]];
    const int64_t relative = blockOffset[i] - p.start;
    if (relative < 0) return false;
    const int64_t line0 = relative / p.pitch, column0 = relative % p.pitch;
    const int64_t planePitchInW = p.pitch / width;  // 2 for luma, 1 for chroma
    const Rows rows = RowsOf(lumaKind);
    for (int r = 0; r < 8; ++r) {
        const int64_t line = line0 + rows.wholeW[r] / planePitchInW;
        const int64_t column = column0 + rows.wholeW[r] % planePitchInW * width + rows.extraBytes[r];
        if (!p.HoldsRow(line, column, 16)) return false;
    }
    return true;
}

bool SetUpPlanarUnit(const CInverseDCT& dct, const IDCTPlacement& placement, ChromaPlanes chroma, bool sideBySide,
                     PlanarUnit& unit) {
    const int64_t W = dct.planeWidth, H = dct.planeHeight;
    if (W <= 0 || H <= 0 || W * H > (int64_t{1} << 60)) return false;
    const int64_t halfW = W >> 1;
    const int64_t lumaBytes = 2 * W * H, chromaBytes = 2 * halfW * H;
    unit.width = W;
    unit.planes[0] = PlaneExtent{0, 2 * W, 2 * W, H, lumaBytes};
    unit.planes[1] = PlaneExtent{lumaBytes, W, 2 * halfW, H, chromaBytes};
    unit.planes[2] = PlaneExtent{lumaBytes + chromaBytes, W, 2 * halfW, H, chromaBytes};

    const int64_t Y = placement.destOffset;
    const int64_t c = placement.destOffset >> 1;
    const bool single = placement.singleBand != 0, field = placement.fieldPlacement != 0;
    unit.rowsSideBySide = sideBySide && single && field;
    uint8_t first = chroma == ChromaPlanes::kSecondThenThird ? 1 : 2;
    if (unit.rowsSideBySide) first = 2;
    const uint8_t second = first == 1 ? 2 : 1;
    const int64_t C = c + unit.planes[first].start, C2 = c + unit.planes[second].start;

    int64_t luma[4], chromaStep;
    if (single && !unit.rowsSideBySide) {
        luma[0] = Y, luma[1] = Y + 16, luma[2] = Y + 32, luma[3] = Y + 48;
        chromaStep = 16;
        unit.lumaPitchInW = 2;
    } else if (field) {
        luma[0] = Y, luma[1] = Y + 16, luma[2] = Y + 2 * W, luma[3] = Y + 2 * W + 16;
        chromaStep = W;
        unit.lumaPitchInW = 4;
    } else {
        luma[0] = Y, luma[1] = Y + 16, luma[2] = Y + 16 * W, luma[3] = Y + 16 * W + 16;
        chromaStep = 8 * W;
        unit.lumaPitchInW = 2;
    }
    for (int i = 0; i < 4; ++i) {
        unit.blockOffset[i] = luma[i];
        unit.plane[i] = 0;
    }
    unit.blockOffset[4] = C, unit.blockOffset[5] = C + chromaStep;
    unit.blockOffset[6] = C2, unit.blockOffset[7] = C2 + chromaStep;
    unit.plane[4] = unit.plane[5] = first;
    unit.plane[6] = unit.plane[7] = second;
    return true;
}

}  // namespace dct_inverse

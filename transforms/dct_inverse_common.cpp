// Planar set-up of the full-resolution inverse DCT objects.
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

bool PlanarUnit::Holds(int i, const Rows& rows) const {
    const PlaneExtent& p = planes[plane[i]];
    const bool luma = plane[i] == 0;  // luma lines are 2W bytes, chroma lines W
    // Rows a whole number of lines apart keep their column and go down monotonically; rows
    // half a luma line apart alternate between two columns. So the first two and the last two
    // rows of a run of equally spaced rows decide for all of them.
    static constexpr int kEnds[4] = {0, 1, 6, 7};
    const int count = rowsSideBySide ? 8 : 4;
    for (int t = 0; t < count; ++t) {
        const int r = rowsSideBySide ? t : kEnds[t];
        const int64_t whole = rows.wholeW[r];
        const int64_t l = line[i] + (luma ? whole >> 1 : whole);
        const int64_t c = column[i] + (luma ? (whole & 1) * width : 0) + rows.extraBytes[r];
        if (!p.HoldsRow(l, c, 16)) return false;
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

    // Y = destOffset = 2W y0 + x0 (0 <= x0 < 2W); the chroma offset Y >> 1 is then W y0 + (x0 >> 1).
    const int64_t Y = placement.destOffset;
    int64_t y0 = Y / (2 * W), x0 = Y % (2 * W);
    if (x0 < 0) x0 += 2 * W, --y0;

    const bool single = placement.singleBand != 0, field = placement.fieldPlacement != 0;
    unit.rowsSideBySide = sideBySide && single && field;
    uint8_t first = chroma == ChromaPlanes::kSecondThenThird ? 1 : 2;
    if (unit.rowsSideBySide) first = 2;
    const uint8_t second = first == 1 ? 2 : 1;

    // Luma blocks 0-3 and the second block of a chroma pair: lines down and bytes right of the
    // first block.
    int64_t lumaLines[4] = {0, 0, 0, 0}, lumaBytesRight[4] = {0, 16, 0, 16};
    int64_t chromaLines = 0, chromaBytesRight = 0;
    if (single && !unit.rowsSideBySide) {
        lumaBytesRight[2] = 32, lumaBytesRight[3] = 48;
        chromaBytesRight = 16;
        unit.lumaPitchInW = 2;
    } else if (field) {
        lumaLines[2] = lumaLines[3] = 1;
        chromaLines = 1;
        unit.lumaPitchInW = 4;
    } else {
        lumaLines[2] = lumaLines[3] = 8;
        chromaLines = 8;
        unit.lumaPitchInW = 2;
    }
    auto place = [&](int i, uint8_t plane, int64_t line, int64_t column) {
        unit.plane[i] = plane;
        unit.line[i] = line;
        unit.column[i] = column;
        const PlaneExtent& p = unit.planes[plane];
        unit.blockOffset[i] = p.start + line * p.pitch + column;
    };
    for (int i = 0; i < 4; ++i) place(i, 0, y0 + lumaLines[i], x0 + lumaBytesRight[i]);
    place(4, first, y0, x0 >> 1);
    place(5, first, y0 + chromaLines, (x0 >> 1) + chromaBytesRight);
    place(6, second, y0, x0 >> 1);
    place(7, second, y0 + chromaLines, (x0 >> 1) + chromaBytesRight);
    return true;
}

bool FullResPlanes::SetUp(const CInverseDCT& dct, const IDCTPlacement& placement, const uint8_t* blockKinds,
                          uint16_t blockCount) {
    if (!SetUpPlanarUnit(dct, placement, form_.chromaPlanes, form_.skipByUnit, unit_)) return false;
    if (form_.interleaveChroma && blockCount > 5 && blockKinds[4] == 2 && blockKinds[5] == 3) {
        std::swap(unit_.blockOffset[5], unit_.blockOffset[6]);
        std::swap(unit_.plane[5], unit_.plane[6]);
        std::swap(unit_.line[5], unit_.line[6]);
        std::swap(unit_.column[5], unit_.column[6]);
    }
    rows_[0] = unit_.RowsOf(false);
    rows_[1] = unit_.RowsOf(true);
    return true;
}

}  // namespace dct_inverse

// Call settings and planar layout of the half- and quarter-resolution inverse DCT objects.
#include "transforms/dct_inverse_reduced_steps.h"

#include <algorithm>

namespace dct_reduced {

ReducedCall MakeReducedCall(const CInverseDCT& dct, const IDCTPlacement* placement, bool tenBit, bool lanes) {
    ReducedCall call;
    call.tenBit = tenBit;
    call.lanes = lanes;
    call.quarter = dct.scaleDivisor != 2;
    call.fieldPlacement = placement != nullptr && placement->fieldPlacement != 0;
    // The SSE2 forms count rawOutput only when it is 1.
    const bool rawField = lanes ? dct.rawOutput == 1 : dct.rawOutput != 0;
    call.raw = rawField && !call.fieldPlacement;
    call.eightLines = call.fieldPlacement || (!call.raw && dct.singleField == 0);
    // 0x20 and 0x400 name the second field; any other code the first.
    call.firstLine = dct.fieldSelect == 0x20 || dct.fieldSelect == 0x400 ? 1 : 0;

    // weightingMode other than 0 and 1 reads as 0; so does the 8-bit SSE2 weighted route whose
    // saturateInput (without zigzagInput) is neither 0 nor 1.
    const bool eightBitLanes = lanes && !tenBit;
    bool weighted = dct.weightingMode == 1;
    if (weighted && eightBitLanes && dct.zigzagInput != 1 && dct.saturateInput > 1) weighted = false;
    // fieldPlacement reads the block in the internal order, except in the 8-bit SSE2 form.
    const bool naturalHonoured = !call.fieldPlacement || eightBitLanes;
    call.input = weighted                                          ? InputRoute::kWeighted
                 : dct.naturalOrderInput != 0 && naturalHonoured ? InputRoute::kNatural
                                                                   : InputRoute::kInternal;
    call.weightedReorder = tenBit || (eightBitLanes && dct.zigzagInput == 1);
    call.weightedSaturate = eightBitLanes && !call.weightedReorder && dct.saturateInput == 1;

    call.planar = dct.outputLayout == 1;
    call.planesWritten = call.planar && !call.raw;
    call.bothFieldPlanes = !call.fieldPlacement && dct.singleField == 0;
    static constexpr uint8_t kHalf4[4] = {0, 4, 8, 12};
    static constexpr uint8_t kHalf8[8] = {0, 16, 4, 20, 8, 24, 12, 28};  // natural order of block lines
    static constexpr uint8_t kQuarter4[2] = {0, 2};
    static constexpr uint8_t kQuarter8[4] = {0, 8, 2, 10};
    static constexpr uint8_t kQuarter8Lanes[4] = {0, 2, 8, 10};  // the SSE2 fieldPlacement words
    const uint8_t* words;
    if (!call.quarter) {
        call.planeLines = call.eightLines ? 8 : 4;
        call.planeLineBytes = 4;
        words = call.eightLines ? kHalf8 : kHalf4;
    } else {
        call.planeLines = call.eightLines ? 4 : 2;
        call.planeLineBytes = 2;
        words = !call.eightLines ? kQuarter4 : lanes && call.fieldPlacement ? kQuarter8Lanes : kQuarter8;
    }
    std::copy(words, words + call.planeLines, call.planeWords);
    return call;
}

dct_inverse::CallForm ReducedCall::WalkForm(const CInverseDCT& dct) const {
    dct_inverse::CallForm form;
    form.skipKindZero = true;
    form.placementAlwaysRead = true;
    form.planesWritten = planesWritten;
    form.weightsUnused = dct.weightingMode == 1 && input != InputRoute::kWeighted;
    return form;
}

bool ReducedPlanes::SetUp(const CInverseDCT& dct, const IDCTPlacement& placement, const uint8_t*, uint16_t) {
    const int64_t d = call_.quarter ? 4 : 2, n = 8 / d;
    const int64_t W = dct.planeWidth, H = dct.planeHeight;
    if (W <= 0 || H <= 0 || W * H > (int64_t{1} << 60)) return false;
    const int64_t lumaPitch = W / d, chromaPitch = W / (2 * d);
    const int64_t lines = H / d * (call_.bothFieldPlanes ? 2 : 1);
    if (chromaPitch == 0 || lines == 0) return false;  // planes without a sample
    const int64_t lumaBytes = lumaPitch * lines, chromaBytes = chromaPitch * lines;
    planes_[0] = dct_inverse::PlaneExtent{0, lumaPitch, lumaPitch, lines, lumaBytes};
    planes_[1] = dct_inverse::PlaneExtent{lumaBytes, chromaPitch, chromaPitch, lines, chromaBytes};
    planes_[2] = dct_inverse::PlaneExtent{lumaBytes + chromaBytes, chromaPitch, chromaPitch, lines, chromaBytes};

    // The unit's origin in each plane as a line and a byte column (0 <= column < pitch).
    const int64_t offset = placement.destOffset;
    const int64_t origin[2] = {call_.tenBit ? offset : offset >> 1, call_.tenBit ? offset >> 1 : offset >> 2};
    int64_t originLine[2], originColumn[2];
    for (int k = 0; k < 2; ++k) {
        const int64_t pitch = k == 0 ? lumaPitch : chromaPitch;
        originLine[k] = origin[k] / pitch;
        originColumn[k] = origin[k] % pitch;
        if (originColumn[k] < 0) originColumn[k] += pitch, --originLine[k];
    }

    const bool single = placement.singleBand != 0, field = placement.fieldPlacement != 0;
    const int64_t below = call_.bothFieldPlanes ? 2 * n : n;  // lines from a block to the one below it
    auto place = [&](int i, uint8_t plane, int64_t lineDown, int64_t bytesRight) {
        const int k = plane == 0 ? 0 : 1;
        plane_[i] = plane;
        line_[i] = originLine[k] + lineDown;
        column_[i] = originColumn[k] + bytesRight;
        offset_[i] = planes_[plane].start + line_[i] * planes_[plane].pitch + column_[i];
    };
    for (int i = 0; i < 4; ++i) place(i, 0, single || field ? 0 : below * (i >> 1), single ? n * i : n * (i & 1));
    for (int i = 4; i < 8; ++i) {
        const int second = i & 1;
        place(i, i < 6 ? 2 : 1, single || field ? 0 : below * second, single ? n * second : 0);
    }
    pitch_[0] = chromaPitch;
    pitch_[1] = lumaPitch;
    for (int k = 0; k < 2; ++k)
        for (int L = 0; L < 8; ++L) rows_[k][L] = static_cast<ptrdiff_t>(L * pitch_[k]);
    return true;
}

bool ReducedPlanes::Holds(unsigned i, uint8_t kind) const {
    const dct_inverse::PlaneExtent& p = planes_[plane_[i]];
    const int64_t rowPitch = pitch_[kind == 1], bytes = call_.planeLineBytes;
    const int last = call_.planeLines - 1;
    if (rowPitch == p.pitch)  // rows on consecutive lines of one column: the first and the last decide
        return p.HoldsRow(line_[i], column_[i], bytes) && p.HoldsRow(line_[i] + last, column_[i], bytes);
    for (int L = 0; L <= last; ++L)
        if (!p.HoldsRow(line_[i], column_[i] + L * rowPitch, bytes)) return false;
    return true;
}

}  // namespace dct_reduced

// Own-area fit and class-trial walks of the SIMD coders.
#include "dv/segment/alternates/class_trials.h"

#include <cstdint>

#include "dv/segment/quant_tables.h"

namespace segment_simd {

namespace {

// Tests the low four address bits, as aligned SSE2 loads and stores need addresses that are
// multiples of 16.
bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Blocks per macroblock as the walks take it (unsigned): 0 walks nothing, above 6 is refused.
bool BlocksPerMacroblock(const DVVideoSegment& seg, int32_t* n) {
    // The unsigned cast lets one comparison refuse negative counts as well: -1 becomes 4294967295.
    // The output is set only on success.
    const uint32_t count = static_cast<uint32_t>(seg.blocksPerMacroblock);
    if (count > 6) return false;
    *n = static_cast<int32_t>(count);
    return true;
}

// Shift table of a trial of an overflowing block, or null.
const uint8_t* TrialShifts(const DVVideoSegment& seg, int32_t k, int32_t n, int32_t blockClass,
                           uint32_t dctMode) {
    // The QNO comes from the macroblock record, but the class is the one under trial. The division
    // needs n above 0, which holds because the walks have no iterations when n is 0.
    const MacroblockRecord& rec = seg.macroblock[k / n];
    return QuantShiftTableFor(static_cast<uint32_t>(rec.qno), static_cast<uint32_t>(blockClass),
                              dctMode);
}

}  // namespace

// Must run before the two trial walks, which read the BlockAreaState and BlockClassOptionCount set
// here. The estimate uses the classes passed in while trial counts use the record classes, so both
// should agree for row 0 to belong to the record class.
int32_t EstimateSegmentCodeBits(DVVideoSegment& seg, const int32_t* qno,
                                const int32_t* blockClasses, const int16_t* coefficients,
                                const uint32_t* dctModes, uint32_t* codeBits,
                                uint32_t* nonzeroCount, uint32_t* lostMagnitude) {
    // Cleared before the argument checks, so a refused call does not leave the totals of an
    // earlier segment.
    seg.AreaFitBitTotal = 0;
    seg.OverAreaBlockCount = 0;
    if (qno == nullptr || blockClasses == nullptr || coefficients == nullptr ||
        dctModes == nullptr || codeBits == nullptr || nonzeroCount == nullptr ||
        lostMagnitude == nullptr || !Aligned16(coefficients) || !Aligned16(seg.blockCodeBuffer)) {
        return kDVErrInvalidParameter;
    }
    int32_t n = 0;
    if (!BlocksPerMacroblock(seg, &n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    const uint8_t* shifts[kSegmentMaxBlocks];
    // All tables are looked up before any block is quantised, so a setting without one leaves the
    // per-block results unwritten.
    for (int32_t k = 0; k < blocks; ++k) {
        shifts[k] = QuantShiftTableFor(static_cast<uint32_t>(qno[k / n]),
                                       static_cast<uint32_t>(blockClasses[k]), dctModes[k]);
        if (shifts[k] == nullptr) return kDVErrInvalidParameter;
    }
    uint32_t total = 0;
    QuantizedBlock q;
    BlockQuantStats stats;
    for (int32_t k = 0; k < blocks; ++k) {
        const int32_t b = k % n;
        QuantizeBlockSSE2(coefficients + kCoefficientsPerBlock * k, shifts[k], &q, &stats);
        const uint32_t bits = CountCodeBits(q);
        codeBits[k] = bits;
        nonzeroCount[k] = stats.nonzeroCount;
        lostMagnitude[k] = stats.lostMagnitude;
        total += bits;
        // The limit itself still fits. With 6 blocks per macroblock, 70 bits fit in blocks 0 to 3
        // (limit 100) but overflow in blocks 4 and 5 (limit 68).
        if (bits <= OwnAreaCodeLimit(b, n)) {
            seg.BlockAreaState[k] = 0;
            seg.BlockClassOptionCount[k] = 0;
            // Only fitting blocks add here, whereas the returned total covers every block; the
            // difference is the bits of the overflowing blocks.
            seg.AreaFitBitTotal += bits;
        } else {
            seg.BlockAreaState[k] = 2;
            // Record class 1 gives three trials, for classes 1, 2 and 3; a set blockClass3Flag
            // gives one, whatever the record class.
            seg.BlockClassOptionCount[k] =
                ClassTrialCount(seg.blockClass3Flag[k], seg.macroblock[k / n].blockClass[b]);
            ++seg.OverAreaBlockCount;
        }
    }
    return static_cast<int32_t>(total);
}

// Fills every row of a block but the class 3 one, which TrialClassThreeRows adds. This walk has to
// go first: with a trial count of 1 the class 3 result belongs in entry 0, which is cleared and
// rewritten here.
DVStatus TrialIntermediateClassRows(DVVideoSegment& seg, const uint16_t* layouts,
                                    int32_t layoutValues, LayoutQuantizer quantize,
                                    const uint32_t* dctModes, uint32_t* trialBits,
                                    uint32_t* trialDistortion, const uint32_t* codeBits,
                                    const uint32_t* nonzeroCount, const uint32_t* lostMagnitude) {
    if (layouts == nullptr || quantize == nullptr || dctModes == nullptr || trialBits == nullptr ||
        trialDistortion == nullptr || codeBits == nullptr || nonzeroCount == nullptr ||
        lostMagnitude == nullptr) {
        return kDVErrInvalidParameter;
    }
    int32_t n = 0;
    if (!BlocksPerMacroblock(seg, &n)) return kDVErrInvalidDCTsPerMacroblock;
    QuantizedBlock q;
    BlockQuantStats stats;
    for (int32_t k = 0; k < kSegmentMacroblocks * n; ++k) {
        uint32_t* bitsRow = trialBits + kClassTrialRowEntries * k;
        uint32_t* distortionRow = trialDistortion + kClassTrialRowEntries * k;
        // A fitting block gets zeros in entry 0 only; its other entries keep their old contents.
        bitsRow[0] = 0;
        distortionRow[0] = 0;
        if (seg.BlockAreaState[k] == 0) continue;
        bitsRow[0] = codeBits[k];
        distortionRow[0] = TrialDistortion(lostMagnitude[k], nonzeroCount[k]);
        const uint32_t count = seg.BlockClassOptionCount[k];
        // The count is used as a row index, so it is checked before use; at most 4 stays inside
        // the 6 entries of a row.
        if (count < 1 || count > kMaxClassTrials) return kDVErrInvalidParameter;
        // With one or two trials there is no class between the record class and class 3, so the
        // layout is neither read nor checked.
        if (count <= 2) continue;
        const uint16_t* layout = layouts + static_cast<int64_t>(layoutValues) * k;
        if (!Aligned16(layout)) return kDVErrInvalidParameter;
        const int32_t recordClass = seg.macroblock[k / n].blockClass[k % n];
        const uint8_t* shifts[kMaxClassTrials];
        // For record class 0 the count is 4 and j runs over 1 and 2, giving classes 1 and 2. The
        // tables are fetched first so that a missing one leaves these rows untouched.
        for (uint32_t j = 1; j + 1 < count; ++j) {
            shifts[j] = TrialShifts(seg, k, n, recordClass + static_cast<int32_t>(j), dctModes[k]);
            if (shifts[j] == nullptr) return kDVErrInvalidParameter;
        }
        for (uint32_t j = 1; j + 1 < count; ++j) {
            quantize(layout, shifts[j], &q, &stats);
            bitsRow[j] = CountCodeBits(q);
            // The divisor is the nonzero count of the estimate, not of this trial, so the trials
            // of a block differ only by what they lose. With 20 nonzero coefficients, a loss of 30
            // gives 96 and a loss of 45 gives 144.
            distortionRow[j] = TrialDistortion(stats.lostMagnitude, nonzeroCount[k]);
        }
    }
    return kDVOk;
}

// Completes the rows begun by TrialIntermediateClassRows, and relies on the same block states and
// trial counts from the estimate.
int32_t TrialClassThreeRows(DVVideoSegment& seg, const uint16_t* layouts, int32_t layoutValues,
                            LayoutQuantizer quantize, const uint32_t* dctModes,
                            uint32_t* trialBits, uint32_t* trialDistortion,
                            const uint32_t* nonzeroCount) {
    if (layouts == nullptr || quantize == nullptr || dctModes == nullptr || trialBits == nullptr ||
        trialDistortion == nullptr || nonzeroCount == nullptr) {
        return kDVErrInvalidParameter;
    }
    int32_t n = 0;
    if (!BlocksPerMacroblock(seg, &n)) return kDVErrInvalidDCTsPerMacroblock;
    uint32_t total = 0;
    QuantizedBlock q;
    BlockQuantStats stats;
    for (int32_t k = 0; k < kSegmentMacroblocks * n; ++k) {
        if (seg.BlockAreaState[k] == 0) continue;
        const uint16_t* layout = layouts + static_cast<int64_t>(layoutValues) * k;
        if (!Aligned16(layout)) return kDVErrInvalidParameter;
        const uint32_t count = seg.BlockClassOptionCount[k];
        if (count < 1 || count > kMaxClassTrials) return kDVErrInvalidParameter;
        const uint8_t* shifts = TrialShifts(seg, k, n, 3, dctModes[k]);
        if (shifts == nullptr) return kDVErrInvalidParameter;
        quantize(layout, shifts, &q, &stats);
        const uint32_t bits = CountCodeBits(q);
        // The class 3 result goes into the last used entry: block 3 at record class 2 has two
        // trials, so it lands at 6 * 3 + 2 - 1 = 19.
        trialBits[kClassTrialRowEntries * k + count - 1] = bits;
        trialDistortion[kClassTrialRowEntries * k + count - 1] =
            TrialDistortion(stats.lostMagnitude, nonzeroCount[k]);
        total += bits;
    }
    return static_cast<int32_t>(total);
}

}  // namespace segment_simd

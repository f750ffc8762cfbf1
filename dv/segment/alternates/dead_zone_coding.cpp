// Dead-zone coding of the portable coder: the candidates of a coded block with its small
// coefficients dropped, the block coder with a dead-zone threshold and an exact bit count, the
// activity-level encoder that thins an over-budget segment by a Lagrangian choice among the
// candidates, and the encoder that refits an over-budget segment with the float area model.
#include <cstdint>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"

using namespace alternate_coding;
using namespace segment_encode_detail;

namespace alternate_coding {

// Indexed by step. A threshold drops coefficients whose unquantised magnitude lies below it, so
// step 3 drops magnitudes under 6 and step 0 drops none.
const int32_t DeadZoneThresholdTable[kStepCount] = {0, 2, 4, 6, 8, 10, 12, 14, 16};

namespace {

// One coded level of a block: the zeros before it, its magnitude as coded, its code length,
// the squared quantisation error and the squared coefficient.
struct CodedTerm {
    int32_t run;
    uint32_t level;
    uint32_t length;
    uint32_t magnitude;
    uint64_t error2;
    uint64_t coefficient2;
};

// Lengths from this value up are refused as having no usable code.
constexpr uint32_t kLongestLength = 255;

// Saturates instead of wrapping, so a huge error cannot turn into a small or negative distortion.
int32_t ClampDistortion(uint64_t d) { return d > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(d); }

// trunc(d x w) in single precision for a distortion above activity >> 2; activity 0 unweighted.
int32_t WeightedDistortion(uint64_t d, int32_t activity, float weight) {
    // Small distortions stay unweighted. For activity 1024 the weight is 4096 / 1024 + 1 = 5 and
    // the limit 256, so 256 stays 256 while 257 becomes 1285.
    if (activity == 0 || static_cast<int64_t>(d) <= static_cast<int64_t>(activity >> 2)) {
        return ClampDistortion(d);
    }
    return ClampToInt32(static_cast<double>(static_cast<float>(d) * weight));
}

}  // namespace

// A first pass prices the block as quantised and keeps its terms; this is candidate 0. Each
// further candidate starts again from those totals and corrects them for the terms its threshold
// drops, so nothing is quantised again. Rates include the end of block.
DVStatus BuildDeadZoneCandidates(const int16_t* block, const uint16_t* levels,
                                 const uint8_t* shifts, int32_t activity, bool pruned,
                                 const DeadZoneRules& rules, DeadZoneCandidates* out) {
    CodedTerm terms[kCoefficientsPerBlock];
    int32_t count = 0;
    int64_t bits = kEndOfBlockBits;
    uint64_t error = 0;
    const DVStatus st = ForEachLevel(levels, [&](int32_t p, int32_t run, uint32_t q) -> DVStatus {
        // Widened to 32 bits so that -32768 can be negated.
        const int32_t c = block[p];
        const uint32_t magnitude = static_cast<uint32_t>(c < 0 ? -c : c);
        const uint32_t length = PerCodeLength(run, q);
        if (length >= kLongestLength) return rules.badLength;
        // Signed, as the rebuilt value could exceed the magnitude. Magnitude 23 coded as 5 with
        // shift 2 is rebuilt as 20, an error of 3, squared 9.
        const int64_t e = static_cast<int64_t>(magnitude) - (static_cast<int64_t>(q) << shifts[p]);
        const uint64_t e2 = static_cast<uint64_t>(e * e);
        terms[count++] = {run, q, length, magnitude, e2, static_cast<uint64_t>(magnitude) * magnitude};
        bits += length;
        error += e2;
        return kDVOk;
    });
    if (st != kDVOk) return st;
    const float weight = activity != 0 ? static_cast<float>(4096.0 / activity + 1.0) : 1.0f;
    // Chooses the first step whose threshold equals the quantiser step at position 1: shift 3
    // gives t0 = 4 and threshold 8. Shift 5 gives 16, beyond the table, so such a block keeps only
    // candidate 0.
    out->t0 = (1 << shifts[1]) >> 1;
    out->count = 1;
    out->rate[0] = static_cast<int32_t>(bits);
    out->distortion[0] = WeightedDistortion(error, activity, weight);
    if (!pruned || activity == 0 || out->t0 > 8) return kDVOk;

    for (int32_t t = out->t0; t < kStepCount; ++t) {
        // Step 0 drops nothing and would repeat candidate 0. It comes up only when shifts[1] is 0.
        if (t == 0) continue;
        const uint32_t threshold = static_cast<uint32_t>(DeadZoneThresholdTable[t]);
        int64_t rate = bits;
        uint64_t distortion = error;
        int32_t carried = 0;  // zero terms the next kept code must cover
        for (int32_t k = 0; k < count; ++k) {
            const CodedTerm& term = terms[k];
            if (term.magnitude < threshold) {
                rate -= term.length;
                // A dropped term is rebuilt as zero, so its quantisation error gives way to the
                // full squared coefficient: for magnitude 23 coded as 20, 9 is replaced by 529.
                distortion = distortion - term.error2 + term.coefficient2;
                // The dropped term becomes a zero itself, hence the extra 1. Dropping a term with
                // run 2 carries 3 zeros, and a kept term with run 1 after it is priced at run 4.
                // Terms dropped at the end of the block have no later code to lengthen.
                carried += term.run + 1;
            } else if (carried != 0) {
                const uint32_t length = PerCodeLength(term.run + carried, term.level);
                if (length >= kLongestLength) return rules.badLength;
                rate += static_cast<int64_t>(length) - term.length;
                carried = 0;
            }
        }
        const int32_t weighted = WeightedDistortion(distortion, activity, weight);
        // Keeps the weighted distortions from falling as the threshold rises when the rules ask
        // for it; equal values pass.
        if (rules.failFallingDistortion && weighted < out->distortion[out->count - 1]) {
            return kDVErrInvalidRateControl;
        }
        out->rate[out->count] = static_cast<int32_t>(rate);
        out->distortion[out->count] = weighted;
        ++out->count;
    }
    return kDVOk;
}

}  // namespace alternate_coding

// Codes one block into its own buffer and insists that the AC codes take exactly expectedBits,
// which excludes header and end of block. This ties the real coding to the rate the candidate was
// chosen for; a difference either way is an error.
DVStatus DVVideoSegment::CodeBlockBudgeted(int32_t macroblockIndex, int32_t blockIndex,
                                           const int16_t* blockCoefficients, uint32_t dctMode,
                                           int32_t threshold, int32_t expectedBits) {
    if (blockCoefficients == nullptr) return kDVErrInvalidPointer;
    if (dctMode > 1) return kDVErrInvalidDCTMode;
    const uint8_t* shifts = nullptr;
    DVStatus st = RecordShiftTable(*this, macroblockIndex, blockIndex, dctMode, &shifts);
    if (st != kDVOk) return st;
    if (segmentVLCTable == nullptr) return kDVErrNotInitialized;
    int16_t kept[kCoefficientsPerBlock];
    // The threshold acts on the coefficients before quantisation, as in the candidates. The header
    // below still takes the DC value from the original block.
    ApplyDeadZone(blockCoefficients, threshold, kept);
    uint32_t magnitude[kCoefficientsPerBlock];
    bool negative[kCoefficientsPerBlock];
    st = QuantizeMagnitudes(kept, shifts, magnitude, negative, nullptr, nullptr);
    if (st != kDVOk) return st;

    const int32_t* maxRun = segmentVLCTable->maxRunForAmplitude;
    const int32_t i = macroblockIndex * blocksPerMacroblock + blockIndex;
    OpenBlockBitWriter(*this, GetBlockBitBuffer(macroblockIndex, blockIndex),
                       BlockHeader(blockCoefficients[0], dctMode,
                                   macroblock[macroblockIndex].blockClass[blockIndex]));
    int64_t acBits = 0;
    auto put = [&](uint32_t code, uint32_t length) -> DVStatus {
        // Both limits are tested before anything is written: first the room in the block's buffer,
        // then the expected bit count.
        if (length > 16 || BlockBitCursor(*this) + static_cast<int32_t>(length) > kBlockCodeLimitBits) {
            return kDVErrInvalidParameter;
        }
        if (acBits + length > expectedBits) return kDVErrInvalidQuantization;
        PutBlockBits(*this, code, static_cast<int32_t>(length));
        acBits += length;
        return kDVOk;
    };
    auto putRow = [&](int32_t run, uint32_t a, uint32_t sign) -> DVStatus {
        uint32_t code = 0, length = 0;
        if (!VLCRowWord(VLCCodeWordIndex[run][a], sign, &code, &length)) return kDVErrInvalidCodeIndex;
        return put(code, length);
    };
    // The code that stands for `zeros` zero terms.
    auto putZeros = [&](int32_t zeros) -> DVStatus {
        // Run r with amplitude 0 stands for r + 1 zeros, hence the minus 1. Six zeros use the
        // table row for run 5, while seven use the 13-bit run escape with value 6.
        return zeros - 1 >= 6 ? put(RunEscape(zeros - 1), 13) : putRow(zeros - 1, 0, 0);
    };
    st = ForEachLevel(magnitude, [&](int32_t p, int32_t run, uint32_t a) -> DVStatus {
        const uint32_t sign = negative[p] ? 1u : 0u;
        // Amplitudes from 23 up have no combined run code. Run 3 with amplitude 40 becomes a code
        // for the three zeros followed by the 16-bit amplitude escape.
        if (a >= 23) {
            const DVStatus zeros = run > 0 ? putZeros(run) : kDVOk;
            return zeros != kDVOk ? zeros : put(AmplitudeEscape(a, sign), 16);
        }
        // A run longer than the table holds for this amplitude is split into a code for the zeros
        // and one for the amplitude at run 0.
        if (run > maxRun[a]) {
            const DVStatus zeros = putZeros(run);
            return zeros != kDVOk ? zeros : putRow(0, a, sign);
        }
        return putRow(run, a, sign);
    });
    if (st != kDVOk) return st;
    // Too many bits already failed in put, so this catches a block that came out shorter than its
    // candidate.
    if (acBits != expectedBits) return kDVErrInvalidQuantization;
    CloseBlockBitWriter(*this);
    blockBitCount[i] = static_cast<uint32_t>(writePos);
    // The 16 bits beyond the AC codes are the 12-bit header and the 4-bit end of block: 90 AC bits
    // must end at position 106.
    return writePos == acBits + 16 ? kDVOk : kDVErrInvalidQuantization;
}

// Codes the segment once with the activity model and packs it if it fits. Otherwise it prices the
// blocks from the levels of that coding, searches for thresholds if the estimate is also over
// budget, codes every block again and packs.
DVStatus DVVideoSegment::EncodeSegmentAltB(uint8_t* output, int16_t* coefficients,
                                           const uint32_t* dctModes, int32_t bitBudget,
                                           const uint32_t* largeCoefficientCounts,
                                           const int32_t* blockActivity) {
    SegmentChoice model;
    DVStatus st = RunActivityModel(*this, true, output, coefficients, dctModes,
                                   largeCoefficientCounts, blockActivity, &model);
    if (st != kDVOk) return st;
    const int32_t n = blocksPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    int16_t levels[kSegmentMaxBlocks][kCoefficientsPerBlock];
    int64_t total = 0;
    st = CodeSegmentChoice(*this, coefficients, dctModes, model, nullptr, levels, &total);
    if (st != kDVOk) return st;
    ++segmentsCoded;
    if (total <= bitBudget) {
        ++segmentsUnderBudget;
        return PackVideoSegment(output, bitBudget, 0);
    }

    // Candidates of every block; with the estimated codes within the budget, the blocks are
    // coded as they are.
    static constexpr DeadZoneRules kRules = {kDVErrInvalidQuantization, true};
    // Turns the signed levels of the first coding back into magnitudes. Position 0 is forced to 0
    // so that the DC value is not priced as an AC level.
    auto candidates = [&](int32_t i, bool pruned, DeadZoneCandidates* c) {
        uint16_t magnitude[kCoefficientsPerBlock];
        for (int32_t p = 0; p < kCoefficientsPerBlock; ++p) {
            const int32_t q = p == 0 ? 0 : levels[i][p];
            magnitude[p] = static_cast<uint16_t>(q < 0 ? -q : q);
        }
        const uint8_t* shifts = QuantShiftTableFor(model.qno[i / n], model.classes[i], dctModes[i]);
        return BuildDeadZoneCandidates(coefficients + kCoefficientsPerBlock * i, magnitude, shifts,
                                       blockActivity[i], pruned, kRules, c);
    };
    DeadZoneRows rows;
    int64_t estimate = 0;
    // The first pass asks for candidate 0 alone, which is enough to compare the estimate with the
    // budget. It also fills the rows that the coding loop reads when no search is needed.
    for (int32_t i = 0; i < blocks; ++i) {
        DeadZoneCandidates c;
        st = candidates(i, false, &c);
        if (st != kDVOk) return st;
        rows.Set(i, c);
        estimate += c.rate[0];
    }
    if (estimate > bitBudget) {
        for (int32_t i = 0; i < blocks; ++i) {
            DeadZoneCandidates c;
            st = candidates(i, true, &c);
            if (st != kDVOk) return st;
            rows.Set(i, c);
        }
        int32_t chosen = 0;
        st = SearchStepsByCount(0, bitBudget, rows.distortion, rows.rate, rows.pick, &chosen);
        if (st != kDVOk) return st;
        // The chosen value becomes the segment's bit total. It cannot be 0 for a real choice,
        // since every block costs at least its end of block.
        if (chosen == 0) return kDVErrInvalidRateControl;
        total = chosen;
    } else {
        total = estimate;
    }

    for (int32_t i = 0; i < blocks; ++i) {
        // Threshold and expected bits come from the same row, so CodeBlockBudgeted checks each
        // block against the very candidate that was picked.
        st = CodeBlockBudgeted(i / n, i % n, coefficients + kCoefficientsPerBlock * i, dctModes[i],
                               rows.Threshold(i), rows.CodeBits(i));
        if (st != kDVOk) return st;
    }
    // Counts only segments still too large after thinning. They are packed all the same, with the
    // same budget.
    if (total > bitBudget) ++segmentsOverBudget;
    return PackVideoSegment(output, bitBudget, 0);
}

// Starts like EncodeSegmentAltB with one trial coding, but answers an overrun with new QNOs and
// classes for the segment instead of dropping coefficients.
DVStatus DVVideoSegment::EncodeSegmentAltC(uint8_t* output, int16_t* coefficients,
                                           const uint32_t* dctModes, int32_t bitBudget,
                                           const uint32_t* largeCoefficientCounts,
                                           const int32_t* blockActivity) {
    uint32_t areaMaxima[4 * kSegmentMaxBlocks];
    SegmentChoice levels;
    DVStatus st = ClassifyAndAssignLevels(*this, output, coefficients, dctModes,
                                          largeCoefficientCounts, blockActivity, areaMaxima, &levels);
    if (st != kDVOk) return st;
    int64_t total = 0;
    // The null arguments leave out the quantised levels, which this encoder does not need since a
    // refit codes from the coefficients again.
    st = CodeSegmentChoice(*this, coefficients, dctModes, levels, nullptr, nullptr, &total);
    if (st != kDVOk) return st;
    ++segmentsCoded;
    if (total <= bitBudget) {
        ++segmentsUnderBudget;
        return PackVideoSegment(output, bitBudget, 0);
    }
    // Over budget: new QNOs and classes from the float area model, every block coded again
    // (quantised in place).
    st = FitSegmentFloatModel(coefficients, dctModes, bitBudget, blockActivity);
    if (st != kDVOk) return st;
    // Has to follow the refit, whose QNOs and classes it codes with. Neither budget counter is
    // raised in this function on this path.
    return CodeAndPackSegment(output, coefficients, dctModes, bitBudget, 0);
}

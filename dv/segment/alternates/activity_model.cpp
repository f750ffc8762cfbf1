// One-pass activity model: QNO per macroblock and class per block from the segment's statistic
// sum and the blocks' activities, without trial coding; the encoder that codes every block once
// with that choice and packs; the portable block coder it uses.
#include <cstdint>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"

using namespace segment_encode_detail;

namespace alternate_coding {

// Picks QNOs and classes from activities without trial coding, then codes each block once to count
// its bits and packs the segment. EncodeSegmentAltA drives the path: RunActivityModel checks the
// inputs and fills a SegmentChoice, CodeSegmentChoice codes at that choice, and PackVideoSegment
// writes the output. The same choice also goes into the macroblock records, which RecordShiftTable
// reads. The class 3 flags are shared state: StartActivityModel resets them for the segment, the
// model may raise more, and the coding pass hands them on with each block.
const int8_t QNOLevelTableHigh[16] = {8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 0};
const int8_t QNOLevelTableMid[16] = {7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 0, 0, 0, 0};
const int8_t QNOLevelTableLow[16] = {5, 5, 4, 4, 3, 3, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0};

DVStatus StartActivityModel(DVVideoSegment& seg, const uint32_t* largeCoefficientCounts,
                            const int32_t* blockActivity, const uint32_t* bigAmplitudeMask,
                            const uint32_t* qnoOut, const uint32_t* classesOut, uint32_t* mask) {
    // The mask, QNO and class outputs are only tested for null here; the calling model writes them
    // later. Nothing in the segment changes before these checks pass.
    if (largeCoefficientCounts == nullptr || blockActivity == nullptr ||
        bigAmplitudeMask == nullptr || qnoOut == nullptr || classesOut == nullptr) {
        return kDVErrInvalidPointer;
    }
    const int32_t n = seg.blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    uint32_t bits = 0;
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        const bool flagged = largeCoefficientCounts[2 * i] != 0;
        // Written for every block, set or not, so flags of the previous segment do not carry over.
        seg.blockClass3Flag[i] = flagged ? 1 : 0;
        if (flagged) bits |= 1u << i;
    }
    *mask = bits;
    return kDVOk;
}

DVStatus RunActivityModel(DVVideoSegment& seg, bool levels, const uint8_t* output,
                          const int16_t* coefficients, const uint32_t* dctModes,
                          const uint32_t* largeCoefficientCounts, const int32_t* blockActivity,
                          SegmentChoice* choice) {
    if (!SegmentEncoderArgumentsGiven(output, coefficients, dctModes, largeCoefficientCounts,
                                      blockActivity)) {
        return kDVErrInvalidPointer;
    }
    // Either model also stores its result in the macroblock records, so the choice and the records
    // agree once this succeeds.
    if (levels) {
        return seg.AssignActivityLevels(coefficients, largeCoefficientCounts, blockActivity,
                                        &choice->mask, choice->qno, choice->classes);
    }
    return seg.AssignActivityClasses(largeCoefficientCounts, blockActivity, &choice->mask,
                                     choice->qno, choice->classes);
}

DVStatus CodeSegmentChoice(DVVideoSegment& seg, const int16_t* coefficients,
                           const uint32_t* dctModes, const SegmentChoice& choice, uint32_t* bits,
                           int16_t (*levels)[kCoefficientsPerBlock], int64_t* total) {
    const int32_t n = seg.blocksPerMacroblock;
    *total = 0;
    // The choice holds QNOs per macroblock and classes per block, hence i / n for one and i for
    // the other. The inputs are not checked for null here; EncodeSegmentAltA has them checked by
    // RunActivityModel first. On a failure, the total covers only the blocks before it.
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        uint32_t b = 0;
        const DVStatus st = seg.CodeBlockToBufferKeepLevels(
            i, static_cast<int32_t>(choice.qno[i / n]), static_cast<int32_t>(choice.classes[i]),
            coefficients + kCoefficientsPerBlock * i, dctModes[i], seg.blockClass3Flag[i], &b,
            levels != nullptr ? levels[i] : nullptr);
        if (st != kDVOk) return st;
        if (bits != nullptr) bits[i] = b;
        *total += b;
    }
    return kDVOk;
}

DVStatus RecordShiftTable(const DVVideoSegment& seg, int32_t macroblockIndex, int32_t blockIndex,
                          uint32_t dctMode, const uint8_t** shifts) {
    const int32_t n = seg.blocksPerMacroblock;
    // The indexes must be checked before the record is read, because both of them address arrays
    // in it.
    if (!ValidBlocksPerMacroblock(n) || macroblockIndex < 0 ||
        macroblockIndex >= kSegmentMacroblocks || blockIndex < 0 || blockIndex >= n) {
        return kDVErrInvalidParameter;
    }
    const MacroblockRecord& rec = seg.macroblock[macroblockIndex];
    *shifts = QuantShiftTableFor(static_cast<uint32_t>(rec.qno),
                                 static_cast<uint32_t>(rec.blockClass[blockIndex]), dctMode);
    return *shifts != nullptr ? kDVOk : kDVErrInvalidQuantizationSteps;
}

}  // namespace alternate_coding

using namespace alternate_coding;

namespace {

// Activities of the model's "active" range: above 0 and below 4096.
inline bool Active(uint32_t activity) { return activity > 0 && activity < 4096; }

// A scale of its own, from 3 to 7, with exclusive bounds: 255 gives 4 and 256 gives 5. The caller
// filters with Active first, so 0 does not arrive here and level 7 means 1024 to 4095.
inline int32_t ActivityLevel(uint32_t activity) {
    if (activity < 64) return 3;
    if (activity < 256) return 4;
    if (activity < 512) return 5;
    if (activity < 1024) return 6;
    return 7;
}

// The highest q from 15 down to 1 whose table levels match (hi, lo) under the spread's rule;
// -1 when none does.
int32_t QnoForLevels(int32_t hi, int32_t lo, int32_t spread) {
    // The high table holds most levels at two neighbouring QNOs, and the spread rule decides
    // between them. For hi 5 and lo 4 the spread is 1; q = 7 has high level 5 and mid level 3,
    // which is lo - 1, so 7 is returned. With spread 0 the high level alone decides, and the
    // larger QNO wins.
    for (int32_t q = 15; q >= 1; --q) {
        if (QNOLevelTableHigh[q] != hi) continue;
        if (spread == 0 || (spread == 1 && QNOLevelTableMid[q] == lo - 1) ||
            (spread == 2 && QNOLevelTableMid[q] == lo) ||
            (spread == 3 && QNOLevelTableLow[q] == lo)) {
            return q;
        }
    }
    return -1;
}

}  // namespace

// Gathers statistics over the whole segment first, because the estimate and the loud test
// influence every macroblock. Each macroblock then takes its QNO from the estimate when it has at
// most one active block, or from its range of activity levels otherwise. An early error return
// leaves the records of earlier macroblocks updated but the caller's mask unwritten.
DVStatus DVVideoSegment::AssignActivityClasses(const uint32_t* largeCoefficientCounts,
                                               const int32_t* blockActivity,
                                               uint32_t* bigAmplitudeMask, uint32_t* qnoOut,
                                               uint32_t* classesOut) {
    uint32_t mask = 0;
    const DVStatus st = StartActivityModel(*this, largeCoefficientCounts, blockActivity,
                                           bigAmplitudeMask, qnoOut, classesOut, &mask);
    if (st != kDVOk) return st;
    const int32_t n = blocksPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;

    // Statistics over the segment.
    uint64_t statisticSum = 0, activitySum = 0;
    int32_t activeCount[kSegmentMacroblocks] = {};
    for (int32_t i = 0; i < blocks; ++i) {
        statisticSum += largeCoefficientCounts[2 * i + 1];
        const uint32_t activity = static_cast<uint32_t>(blockActivity[i]);
        activitySum += activity;
        if (Active(activity)) ++activeCount[i / n];
    }
    // Linear in the sum of the second words of the statistics pairs: a sum of 1800 gives about
    // 6.26, hence QNO 6. The QNO is clamped to 0 to 15, but the estimate itself stays unclamped
    // for the loud test and for the distance d below.
    const float estimate = 0.0662f * static_cast<float>(statisticSum) - 112.9f;
    const int32_t estimateQno =
        estimate <= 0.0f ? 0 : (estimate >= 15.0f ? 15 : static_cast<int32_t>(estimate));
    // Needs both a low statistic sum (1652 or less) and a high total activity. The estimate is
    // then negative, so estimateQno is 0.
    const bool loud = estimate < -3.5f && activitySum >= 614126u;

    // Raises flag and mask bit together, so that a block given class 3 for its activity looks the
    // same to later steps as one flagged at the start.
    auto setClass3 = [&](int32_t i) {
        blockClass3Flag[i] = 1;
        mask |= 1u << i;
        return 3;
    };
    int32_t handled = 0;
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        MacroblockRecord& rec = macroblock[m];
        int32_t qno;
        int32_t cls[6];
        // One active block gives no range of levels to match, so the segment estimate supplies the
        // QNO and fixed activity bounds supply the classes.
        if (activeCount[m] <= 1) {
            qno = estimateQno;
            for (int32_t b = 0; b < n; ++b) {
                const int32_t i = m * n + b;
                const uint32_t activity = static_cast<uint32_t>(blockActivity[i]);
                if (loud) {
                    cls[b] = activity < 30000 ? 1 : setClass3(i);
                } else if (blockClass3Flag[i]) {
                    cls[b] = 3;
                } else if (activity < 10000) {
                    cls[b] = 0;
                } else if (activity < 30000) {
                    // Without loud, unflagged blocks get class 0 below 10000, 1 below 30000, 2
                    // below 300000 and 3 from there on; 50000 gives class 2.
                    cls[b] = 1;
                } else if (activity >= 300000) {
                    cls[b] = setClass3(i);
                } else {
                    cls[b] = 2;
                }
            }
        } else {
            int32_t level[6];
            int32_t hi = 0, lo = 8;
            for (int32_t b = 0; b < n; ++b) {
                const uint32_t activity = static_cast<uint32_t>(blockActivity[m * n + b]);
                // Inactive blocks keep -1, which matches neither hi nor lo, and they do not widen
                // the range.
                level[b] = -1;
                if (!Active(activity)) continue;
                // In a loud segment the levels move up by 2, which leads to a lower QNO: activity
                // 300 counts as level 7 instead of 5.
                level[b] = ActivityLevel(activity) + (loud ? 2 : 0);
                if (level[b] > hi) hi = level[b];
                if (level[b] < lo) lo = level[b];
            }
            if (hi > 8) hi = 8;
            if (lo > 8) lo = 8;
            // Levels run from 3 to 7, or from 5 to 8 after the loud shift and the cap, so the
            // spread stays within 4.
            int32_t spread = hi - lo;
            if (spread > 4) return kDVErrInvalidParameter;
            // QnoForLevels has no rule for a spread of 4, so the range is narrowed from the top:
            // hi 7 and lo 3 become 6 and 3, which gives QNO 5.
            if (spread == 4) {
                --hi;
                spread = 3;
            }
            qno = QnoForLevels(hi, lo, spread);
            if (qno < 0) return kDVErrInvalidRateControl;
            // How far the segment estimate lies above the QNO just chosen; it sets the class of
            // blocks too active to have a level. With an estimate of 6.26, QNO 7 gives d = -0.74
            // and class 3, while QNO 5 gives 1.26 and class 1.
            const float d = estimate - static_cast<float>(qno);
            for (int32_t b = 0; b < n; ++b) {
                const int32_t i = m * n + b;
                const uint32_t activity = static_cast<uint32_t>(blockActivity[i]);
                if (blockClass3Flag[i]) {
                    cls[b] = 3;
                } else if (activity >= 4096) {
                    cls[b] = d < 0.0f ? setClass3(i) : d < 1.0f ? 2 : d < 2.0f ? 1 : 0;
                } else if (spread == 0) {
                    // With a single level in the macroblock, blocks of activity 0 get class 2 as
                    // well; with a wider spread they fall through to class 1.
                    cls[b] = 2;
                } else if (level[b] == hi) {
                    cls[b] = 2;
                } else if (spread == 3 && level[b] == lo) {
                    cls[b] = 0;
                } else {
                    cls[b] = 1;
                }
            }
        }
        rec.sta = 0;
        rec.qno = qno;
        qnoOut[m] = static_cast<uint32_t>(qno);
        for (int32_t b = 0; b < n; ++b) {
            rec.blockClass[b] = cls[b];
            classesOut[m * n + b] = static_cast<uint32_t>(cls[b]);
        }
        handled += n;
    }
    *bigAmplitudeMask = mask;
    // A geometry whose block total differs from kSegmentMaxBlocks is refused only here, after the
    // records and all outputs have been written.
    return handled == kSegmentMaxBlocks ? kDVOk : kDVErrInvalidRateControl;
}

DVStatus DVVideoSegment::EncodeSegmentAltA(uint8_t* output, int16_t* coefficients,
                                           const uint32_t* dctModes, int32_t bitBudget,
                                           const uint32_t* largeCoefficientCounts,
                                           const int32_t* blockActivity) {
    SegmentChoice model;
    DVStatus st = RunActivityModel(*this, false, output, coefficients, dctModes,
                                   largeCoefficientCounts, blockActivity, &model);
    if (st != kDVOk) return st;

    int64_t total = 0;
    // Only the total is wanted, so per-block bits and levels are not requested.
    st = CodeSegmentChoice(*this, coefficients, dctModes, model, nullptr, nullptr, &total);
    if (st != kDVOk) return st;
    // The total feeds the counters and does not change the choice; a segment exactly on budget
    // raises neither of the two.
    if (total > bitBudget) ++segmentsOverBudget;
    if (total < bitBudget) ++segmentsUnderBudget;
    ++segmentsCoded;
    // Packing receives neither coefficients nor choice, so it depends on what the coding pass left
    // in the segment and must come after it.
    return PackVideoSegment(output, bitBudget, 0);
}

DVStatus DVVideoSegment::CodeBlockToBuffer(int32_t blockIndex, int32_t qno, int32_t blockClass,
                                           const int16_t* blockCoefficients, uint32_t dctMode,
                                           int32_t bigAmplitudeFlag, uint32_t* bitsOut) {
    return CodeBlockToBufferKeepLevels(blockIndex, qno, blockClass, blockCoefficients, dctMode,
                                       bigAmplitudeFlag, bitsOut, nullptr);
}

// Takes the block's index within the whole segment, not a macroblock and block pair, and codes at
// the QNO and class passed in rather than those in the record. levelsOut may be null, as
// CodeBlockToBuffer shows. The DCT mode is tested first, so a bad mode is reported ahead of a bad
// index or pointer.
DVStatus DVVideoSegment::CodeBlockToBufferKeepLevels(int32_t blockIndex, int32_t qno,
                                                     int32_t blockClass,
                                                     const int16_t* blockCoefficients,
                                                     uint32_t dctMode, int32_t bigAmplitudeFlag,
                                                     uint32_t* bitsOut, int16_t* levelsOut) {
    (void)bigAmplitudeFlag;
    if (dctMode > 1) return kDVErrInvalidDCTMode;
    if (!ValidBlocksPerMacroblock(blocksPerMacroblock) || blockIndex < 0 ||
        blockIndex >= kSegmentMacroblocks * blocksPerMacroblock) {
        return kDVErrInvalidParameter;
    }
    if (blockCoefficients == nullptr || bitsOut == nullptr) return kDVErrInvalidPointer;
    return CodePortableBlock(*this, blockIndex, qno, blockClass, blockCoefficients, dctMode,
                             bitsOut, nullptr, nullptr, levelsOut);
}

// Portable segment encoder: classifies the blocks by their high-frequency content, derives a
// QNO per macroblock and a class per block from a fixed table, codes every block once and, when
// the segment does not fit its bit budget, searches class steps of the longest blocks with a
// Lagrangian method, lowering every macroblock's QNO when even the coarsest classes do not fit.
#include <cmath>
#include <cstdint>
#include <limits>

#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"

using namespace segment_encode_detail;

namespace {

// This is the stride of the option arrays, shared by EncodeSegmentBody, which fills them, and
// ChooseMacroblockSteps, which reads them. At most four slots per candidate are filled here, one
// for each class from 0 to 3.
constexpr int32_t kMaxOptions = 6;
constexpr int32_t kPromote = 4;  // class-table entry: class 3 and marked as a class-3 block

// Class of a block by its distance d from the macroblock's minimum level: the first entry
// whose bound is at least d.
struct ClassStep {
    // The bound is inclusive. Rows with fewer than four steps are zero-filled behind their kAny
    // entry, and that entry always matches first, so the filler is not reached.
    int32_t maxD;
    int32_t cls;
};
struct LevelRow {
    // One value for the whole macroblock; the steps then set its blocks apart by class.
    int32_t qno;
    ClassStep steps[4];
};
constexpr int32_t kAny = std::numeric_limits<int32_t>::max();

// Rows of the level table, chosen by (min, diff) in LevelTableRow.
const LevelRow kLevelRows[] = {
    /* 0 min 0, diff >= 4   */ {9, {{1, 0}, {3, 1}, {4, 2}, {kAny, kPromote}}},
    /* 1 min 0, diff 2      */ {10, {{1, 0}, {kAny, 2}}},
    /* 2 min 0, diff 0/1/3  */ {11, {{0, 0}, {2, 1}, {3, 2}, {kAny, 1}}},
    /* 3 min 1              */ {8, {{1, 0}, {3, 1}, {4, 0}, {kAny, kPromote}}},
    /* 4 min 2, diff >=5/2  */ {6, {{1, 0}, {2, 1}, {4, 2}, {kAny, kPromote}}},
    /* 5 min 2, other       */ {7, {{0, 0}, {2, 1}, {3, 2}, {kAny, kPromote}}},
    /* 6 min 3, diff 2/5    */ {4, {{1, 0}, {2, 1}, {4, 2}, {kAny, kPromote}}},
    /* 7 min 3, other       */ {5, {{0, 0}, {2, 1}, {3, 2}, {kAny, kPromote}}},
    /* 8 min 4, diff 2      */ {5, {{1, 0}, {kAny, 2}}},
    /* 9 min 4, other       */ {3, {{0, 0}, {1, 1}, {4, 2}, {kAny, kPromote}}},
    /* 10 min 5, diff 2     */ {3, {{1, 1}, {kAny, 2}}},
    /* 11 min 5, other      */ {1, {{0, 0}, {2, 1}, {kAny, 2}}},
    /* 12 min 6, diff 2     */ {1, {{1, 1}, {kAny, 2}}},
    /* 13 min 6, other      */ {2, {{0, 1}, {kAny, 2}}},
};

// The minimum level picks the group of rows and the spread (maximum minus minimum) picks the row
// within it. With levels from 2 to 6, min is 2 and diff is 4, so row 5 applies: qno 7, class 0 for
// the block at distance 0 and kPromote for the one at distance 4.
const LevelRow& LevelTableRow(int32_t min, int32_t diff) {
    switch (min) {
        case 0: return kLevelRows[diff >= 4 ? 0 : diff == 2 ? 1 : 2];
        case 1: return kLevelRows[3];
        case 2: return kLevelRows[(diff >= 5 || diff == 2) ? 4 : 5];
        case 3: return kLevelRows[(diff == 2 || diff == 5) ? 6 : 7];
        case 4: return kLevelRows[diff == 2 ? 8 : 9];
        case 5: return kLevelRows[diff == 2 ? 10 : 11];
        default: return kLevelRows[diff == 2 ? 12 : 13];
    }
}

// A negative d, which a block without activity can have because its level stays 0, matches the
// first step and takes that step's class.
int32_t ClassByDistance(const LevelRow& row, int32_t d) {
    // The last listed step of every row is unbounded.
    for (const ClassStep& s : row.steps) {
        if (d <= s.maxD) return s.cls;
    }
    return 2;
}

// Level of an active block from its area maxima (25 Mb/s scale).
int32_t BlockLevel(uint32_t a3, uint32_t a2) {
    // The area 3 maximum decides the level, and area 2 matters only to split 3 from 4. For
    // example, a3 = 6 gives level 3 with a2 = 3 but level 4 with a2 = 4.
    if (a3 <= 3) return 2;
    if (a3 <= 7) return a2 <= 3 ? 3 : 4;
    if (a3 <= 15) return 5;
    return 6;
}

// Least-cost option of one candidate under lambda (the first on ties).
uint32_t PickOption(const uint32_t* distortion, const uint32_t* bits, uint32_t count, float lambda) {
    // Option 0 is read unconditionally, so count must be at least 1. The cost is distortion plus
    // lambda times bits: with distortions 0 and 10 and bits 100 and 60, lambda 0.2 compares 20
    // with 22 and keeps option 0, while lambda 0.5 compares 50 with 40 and takes option 1.
    uint32_t best = 0;
    float bestCost = static_cast<float>(distortion[0]) + static_cast<float>(bits[0]) * lambda;
    for (uint32_t j = 1; j < count; ++j) {
        const float cost = static_cast<float>(distortion[j]) + static_cast<float>(bits[j]) * lambda;
        // The strict comparison keeps the earlier option on a tie, which is the finer class in the
        // order EncodeSegmentBody lays them out.
        if (cost < bestCost) {
            bestCost = cost;
            best = j;
        }
    }
    return best;
}

}  // namespace


DVStatus DVVideoSegment::EncodeSegment(uint8_t* output, int16_t* coefficients,
                                       const uint32_t* dctModes, int32_t bitBudget,
                                       const uint32_t* largeCoefficientCounts,
                                       const int32_t* blockActivity, int32_t segmentIndex,
                                       const uint32_t* blockClassHints,
                                       uint32_t largeCoefficientMask) {
    (void)segmentIndex;
    (void)blockClassHints;
    (void)largeCoefficientMask;
    return EncodeSegmentBody(output, coefficients, dctModes, bitBudget, largeCoefficientCounts,
                             blockActivity);
}

// Finds the largest magnitude in each of four scan ranges per block, writing four entries per
// block to areaMaxima. AssignBlockLevels later reads entries 2 and 3 to rate the high-frequency
// content.
DVStatus DVVideoSegment::ClassifyBlocks(const int16_t* coefficients, uint32_t* areaMaxima) {
    if (coefficients == nullptr || areaMaxima == nullptr) return kDVErrInvalidParameter;
    if (!ValidBlocksPerMacroblock(blocksPerMacroblock)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * blocksPerMacroblock;
    for (int32_t i = 0; i < blocks; ++i) {
        const int16_t* block = coefficients + kCoefficientsPerBlock * i;
        uint32_t* maxima = areaMaxima + 4 * i;
        maxima[0] = maxima[1] = maxima[2] = maxima[3] = 0;
        // Starts at 1 so that the DC coefficient does not count towards area 0.
        for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
            // Widening before the negation matters: -32768 has no positive counterpart in 16 bits
            // but becomes 32768 here.
            const int32_t c = block[p];
            const uint32_t a = static_cast<uint32_t>(c < 0 ? -c : c);
            const int32_t area = p <= 5 ? 0 : p <= 20 ? 1 : p <= 42 ? 2 : 3;
            if (a > maxima[area]) maxima[area] = a;
        }
    }
    return kDVOk;
}

// Works in two passes: the first flags class-3 blocks and counts flat ones over the whole segment,
// the second turns levels into a qno and classes per macroblock. Results go both to the caller's
// arrays and to the object's macroblock records and blockClass3Flag, which the coding steps read.
// On a rate-control error the records of earlier macroblocks are already written, but class3Mask
// is not.
DVStatus DVVideoSegment::AssignBlockLevels(const int16_t* coefficients,
                                           const uint32_t* largeCoefficientCounts,
                                           const int32_t* blockActivity, uint32_t* class3Mask,
                                           uint32_t* macroblockQno, uint32_t* blockClasses,
                                           const uint32_t* areaMaxima) {
    (void)coefficients;
    if (largeCoefficientCounts == nullptr || blockActivity == nullptr || class3Mask == nullptr ||
        macroblockQno == nullptr || blockClasses == nullptr || areaMaxima == nullptr) {
        return kDVErrInvalidParameter;
    }
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;

    uint32_t mask = 0;
    int32_t level[kSegmentMaxBlocks] = {};
    int32_t class3Blocks[kSegmentMacroblocks] = {};
    int32_t flat = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        // Only the even entries of the counts are read, one per block; a nonzero one forces class
        // 3.
        if (largeCoefficientCounts[2 * i] != 0) {
            blockClass3Flag[i] = 1;
            mask |= 1u << i;
            ++class3Blocks[i / n];
        } else {
            blockClass3Flag[i] = 0;
        }
        if (blockActivity[i] == 0) ++flat;
    }
    // The more blocks of the segment have zero activity, the further the levels of the others
    // drop, which mostly leads to rows with a higher qno. With six blocks per macroblock the
    // thresholds are 24, 18 and 15 flat blocks for -5, -3 and -2.
    const int32_t offset = flat >= 4 * n ? -5 : flat >= 3 * n ? -3 : flat >= (5 * n) / 2 ? -2 : 0;

    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            if (blockActivity[i] == 0) continue;
            int32_t l = BlockLevel(areaMaxima[4 * i + 3], areaMaxima[4 * i + 2]);
            if (rateCode == 1) l -= 2;
            l += offset;
            // Clamping at 0 keeps the level inside the table's range: level 3 with offset -5 would
            // otherwise be -2.
            level[i] = l < 0 ? 0 : l;
        }
        // These start values also serve as a marker: maxLevel stays negative when no block takes
        // part in the range.
        int32_t minLevel = kAny, maxLevel = -1;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            // Flagged blocks are left out because their class is already fixed at 3, and their
            // high levels would otherwise shift the row chosen for the rest.
            if (blockActivity[i] == 0 || blockClass3Flag[i]) continue;
            if (level[i] < minLevel) minLevel = level[i];
            if (level[i] > maxLevel) maxLevel = level[i];
        }
        if (maxLevel < 0) {
            // With neither active nor flagged blocks the macroblock is treated as level 0 with no
            // spread, which selects row 2 and qno 11.
            if (class3Blocks[m] == 0) {
                minLevel = maxLevel = 0;
            } else {
                // Each active block here is flagged, so the range is taken from those instead. If
                // the flagged blocks have no activity either, there is no level to work from and
                // the call fails.
                for (int32_t b = 0; b < n; ++b) {
                    const int32_t i = m * n + b;
                    if (blockActivity[i] == 0) continue;
                    if (level[i] < minLevel) minLevel = level[i];
                    if (level[i] > maxLevel) maxLevel = level[i];
                }
                if (maxLevel < 0) return kDVErrInvalidRateControl;
            }
        }
        // The table covers minimum levels 0 to 6, and LevelTableRow would silently use its last
        // group for anything above.
        if (minLevel > 6) return kDVErrInvalidRateControl;
        const LevelRow& row = LevelTableRow(minLevel, maxLevel - minLevel);

        MacroblockRecord& rec = macroblock[m];
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            int32_t cls = 3;
            if (!blockClass3Flag[i]) {
                cls = ClassByDistance(row, level[i] - minLevel);
                // kPromote is only a marker and must not reach the record, so it becomes class 3
                // here. The mask and flag are updated too, making a promoted block look the same
                // as one flagged by its count until EncodeSegmentBody drops the promotions.
                if (cls == kPromote) {
                    cls = 3;
                    mask |= 1u << i;
                    blockClass3Flag[i] = 1;
                }
            }
            rec.blockClass[b] = cls;
            blockClasses[i] = static_cast<uint32_t>(cls);
        }
        rec.qno = row.qno;
        rec.sta = 0;
        macroblockQno[m] = static_cast<uint32_t>(row.qno);
    }
    *class3Mask = mask;
    return kDVOk;
}

// Runs the two steps in their required order, since AssignBlockLevels consumes the areaMaxima that
// ClassifyBlocks fills. The caller supplies that array, with four entries per block. Missing
// encoder arguments give kDVErrInvalidPointer here, before the methods can report them as
// kDVErrInvalidParameter.
DVStatus segment_encode_detail::ClassifyAndAssignLevels(DVVideoSegment& seg, const uint8_t* output,
                                                        const int16_t* coefficients,
                                                        const uint32_t* dctModes,
                                                        const uint32_t* largeCoefficientCounts,
                                                        const int32_t* blockActivity,
                                                        uint32_t* areaMaxima, SegmentChoice* choice) {
    if (!SegmentEncoderArgumentsGiven(output, coefficients, dctModes, largeCoefficientCounts,
                                      blockActivity)) {
        return kDVErrInvalidPointer;
    }
    if (!ValidBlocksPerMacroblock(seg.blocksPerMacroblock)) return kDVErrInvalidDCTsPerMacroblock;
    const DVStatus st = seg.ClassifyBlocks(coefficients, areaMaxima);
    if (st != kDVOk) return st;
    return seg.AssignBlockLevels(coefficients, largeCoefficientCounts, blockActivity, &choice->mask,
                                 choice->qno, choice->classes, areaMaxima);
}

// If the first coding fits, it is packed as it stands. Otherwise the method builds a list of
// candidate blocks with one option per class step, lowers qno until the coarsest options fit or no
// macroblock can go lower, lets ChooseMacroblockSteps pick, and codes the candidates again before
// packing. Blocks that are not candidates keep their first-pass code.
DVStatus DVVideoSegment::EncodeSegmentBody(uint8_t* output, int16_t* coefficients,
                                           const uint32_t* dctModes, int32_t bitBudget,
                                           const uint32_t* largeCoefficientCounts,
                                           const int32_t* blockActivity) {
    uint32_t areaMaxima[4 * kSegmentMaxBlocks];
    SegmentChoice levels;
    DVStatus st = ClassifyAndAssignLevels(*this, output, coefficients, dctModes,
                                          largeCoefficientCounts, blockActivity, areaMaxima, &levels);
    if (st != kDVOk) return st;
    const int32_t n = blocksPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;

    // First pass: every block coded once.
    uint32_t codeBits[kSegmentMaxBlocks], nonzeroCount[kSegmentMaxBlocks], lost[kSegmentMaxBlocks];
    int64_t total = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const MacroblockRecord& rec = macroblock[i / n];
        st = EncodeBlock(i, rec.qno, rec.blockClass[i % n], coefficients + kCoefficientsPerBlock * i,
                         dctModes[i], blockClass3Flag[i], &codeBits[i], &nonzeroCount[i], &lost[i]);
        if (st != kDVOk) return st;
        total += codeBits[i];
    }
    ++segmentsCoded;
    // A total exactly equal to the budget still fits.
    if (total <= bitBudget) {
        ++segmentsUnderBudget;
        return PackVideoSegment(output, bitBudget, 0);
    }

    // Over budget: drop the promotions, then take the long blocks as candidates.
    for (int32_t i = 0; i < blocks; ++i) blockClass3Flag[i] = largeCoefficientCounts[2 * i] != 0;

    int32_t candidateBlock[kSegmentMaxBlocks];
    uint32_t optionCount[kSegmentMaxBlocks], choice[kSegmentMaxBlocks];
    uint32_t optionBits[kSegmentMaxBlocks * kMaxOptions] = {};
    uint32_t optionDistortion[kSegmentMaxBlocks * kMaxOptions] = {};
    uint32_t candidates = 0;
    int64_t fixedBits = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        const int32_t b = i % n;
        // The last two blocks of a macroblock have the lower limit. With n = 6, blocks 0 to 3
        // become candidates above 100 bits and blocks 4 and 5 above 68; the bits of the rest are
        // treated as spent.
        const uint32_t limit = b < n - 2 ? 100u : 68u;
        if (codeBits[i] > limit) {
            const int32_t cls = macroblock[i / n].blockClass[b];
            candidateBlock[candidates] = i;
            // One option for the current class and one for each coarser class up to 3, so class 1
            // gives three options. A block whose promotion was just dropped still has class 3 in
            // its record and gets a single option.
            optionCount[candidates] = (blockClass3Flag[i] || cls == 3) ? 1u : static_cast<uint32_t>(4 - cls);
            ++candidates;
        } else {
            fixedBits += codeBits[i];
        }
    }
    // Signed because the fixed blocks alone can exceed the budget. The result is then negative, so
    // the fit test below fails and qno is lowered.
    int64_t available = static_cast<int64_t>(bitBudget) - fixedBits;

    uint32_t minimumBits = 0;
    for (;;) {
        // Options of every candidate: its current code, then one class step coarser each.
        minimumBits = 0;
        for (uint32_t k = 0; k < candidates; ++k) {
            const int32_t i = candidateBlock[k];
            const MacroblockRecord& rec = macroblock[i / n];
            const int32_t cls = rec.blockClass[i % n];
            uint32_t* bits = optionBits + kMaxOptions * k;
            uint32_t* dist = optionDistortion + kMaxOptions * k;
            const uint32_t nz = nonzeroCount[i];
            bits[0] = codeBits[i];
            // Distortion is scaled by 64 to keep precision in the integer division: 3 lost out of
            // 24 gives 8. The divisor stays the first-pass count even after qno is lowered, so
            // values remain on one scale, and a zero count gives distortion 0.
            dist[0] = nz != 0 ? lost[i] * 64u / nz : 0u;
            for (uint32_t j = 1; j < optionCount[k]; ++j) {
                uint32_t ob = 0, ol = 0;
                st = QuantizeBlock(coefficients + kCoefficientsPerBlock * i, rec.qno,
                                   cls + static_cast<int32_t>(j), dctModes[i], blockClass3Flag[i],
                                   &ob, &ol);
                if (st != kDVOk) return st;
                bits[j] = ob;
                dist[j] = nz != 0 ? ol * 64u / nz : 0u;
            }
            // The last option is the coarsest class, so this sums up what the candidates need when
            // each is taken as far as it can go.
            minimumBits += bits[optionCount[k] - 1];
        }
        if (static_cast<int64_t>(minimumBits) <= available) break;

        // One quantisation step coarser for every macroblock; every block becomes a candidate.
        int32_t atFloor = 0;
        // The list is rebuilt from scratch, after which candidate k is simply block k.
        candidates = 0;
        for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
            MacroblockRecord& rec = macroblock[m];
            if (LowerQno(rec)) ++atFloor;
            for (int32_t b = 0; b < n; ++b) {
                const int32_t i = m * n + b;
                candidateBlock[candidates] = i;
                if (blockClass3Flag[i]) {
                    optionCount[candidates] = 1;
                } else {
                    // The class search starts over from 0 at the new qno, giving the options 0 to
                    // 3. Flagged blocks stay at class 3 with their single option.
                    rec.blockClass[b] = 0;
                    optionCount[candidates] = 4;
                }
                ++candidates;
                // Refreshes the option 0 figures, which the top of the loop copies from codeBits
                // and lost instead of computing them.
                st = QuantizeBlock(coefficients + kCoefficientsPerBlock * i, rec.qno,
                                   blockClass3Flag[i] ? 3 : 0, dctModes[i], blockClass3Flag[i],
                                   &codeBits[i], &lost[i]);
                if (st != kDVOk) return st;
            }
        }
        // Ends the loop, fitting or not, once LowerQno returns true for all macroblocks in one
        // pass. Without it, a segment whose coarsest classes never fit would loop on.
        if (atFloor == kSegmentMacroblocks) break;
        // No block has fixed bits any more, so the candidates share the whole budget.
        available = bitBudget;
    }

    uint32_t totalBits = 0;
    // A negative remainder becomes 0; a plain cast to unsigned would turn it into a huge
    // allowance.
    const uint32_t availableBits =
        available <= 0 ? 0u
                       : (available >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(available));
    st = ChooseMacroblockSteps(minimumBits, availableBits, optionDistortion, optionBits, optionCount,
                               candidates, &totalBits, choice);
    if (st != kDVOk) return st;

    for (uint32_t k = 0; k < candidates; ++k) {
        const int32_t i = candidateBlock[k];
        const int32_t m = i / n, b = i % n;
        // Option j was built for the current class plus j, so the chosen index is added as a step:
        // class 1 with choice 2 becomes class 3. The record must be updated before the next call,
        // which is given neither qno nor class.
        macroblock[m].blockClass[b] += static_cast<int32_t>(choice[k]);
        st = QuantizeAndCodeBlock(m, b, coefficients + kCoefficientsPerBlock * i, dctModes[i]);
        if (st != kDVOk) return st;
    }
    return PackVideoSegment(output, bitBudget, 0);
}


// Options are laid out kMaxOptions (6) per candidate.
DVStatus DVVideoSegment::ChooseMacroblockSteps(uint32_t minimumBits, uint32_t availableBits,
                                               const uint32_t* distortion,
                                               const uint32_t* optionBits,
                                               const uint32_t* optionCount,
                                               uint32_t candidateCount, uint32_t* totalBits,
                                               uint32_t* choice) {
    (void)minimumBits;
    if (distortion == nullptr || optionBits == nullptr || optionCount == nullptr ||
        totalBits == nullptr || choice == nullptr || candidateCount > kSegmentMaxBlocks) {
        return kDVErrInvalidParameter;
    }
    for (uint32_t k = 0; k < candidateCount; ++k) {
        // A count of 0 would wrap in the unsigned optionCount[k] - 1 below, and one above the
        // stride would read into the next candidate's options.
        if (optionCount[k] < 1 || optionCount[k] > kMaxOptions) return kDVErrInvalidParameter;
    }
    const uint32_t K = candidateCount;
    auto bitsOf = [&](uint32_t k) { return optionBits + kMaxOptions * k; };
    auto distOf = [&](uint32_t k) { return distortion + kMaxOptions * k; };

    // B0 and D0 total the first option of each candidate, B1 and D1 the last. They are the two
    // ends of a bracket that the search narrows.
    uint32_t B0 = 0, D0 = 0, B1 = 0, D1 = 0;
    for (uint32_t k = 0; k < K; ++k) {
        const uint32_t last = optionCount[k] - 1;
        B0 += bitsOf(k)[0];
        D0 += distOf(k)[0];
        B1 += bitsOf(k)[last];
        D1 += distOf(k)[last];
    }
    // When even the last options are too large they are all taken and kDVOk is returned, so the
    // caller can receive a total above availableBits. Past this point B1 always fits, because only
    // fitting sums replace it.
    if (B1 > availableBits) {
        for (uint32_t k = 0; k < K; ++k) choice[k] = optionCount[k] - 1;
        *totalBits = B1;
        return kDVOk;
    }

    const float kUnset = 1e10f;
    // lambdaLow is the latest lambda whose choice was over budget and lambdaBest the latest whose
    // choice fitted.
    float lambda = 0.0f, lambdaLow = 0.0f, lambdaBest = kUnset;
    for (int32_t iteration = 0; iteration < 16; ++iteration) {
        const uint32_t dB = B0 > B1 ? B0 - B1 : B1 - B0;
        // Equal ends leave nothing to search, and the slope below would divide by zero.
        if (dB == 0) break;
        const uint32_t dD = D0 > D1 ? D0 - D1 : D1 - D0;
        // The next lambda is the slope between the two ends. With 1000 bits at distortion 0 and
        // 600 bits at distortion 200 it is 200 / 400 = 0.5, so a step saving 40 bits is taken if
        // it adds less than 20 distortion.
        const float ratio = static_cast<float>(dD) / static_cast<float>(dB);
        const float lambdaNew = static_cast<float>(static_cast<double>(ratio) + 1e-20);
        if (std::fabs(static_cast<double>(lambdaNew) - static_cast<double>(lambda)) < 0.001) break;
        lambda = lambdaNew;
        uint32_t Bs = 0, Ds = 0;
        for (uint32_t k = 0; k < K; ++k) {
            const uint32_t j = PickOption(distOf(k), bitsOf(k), optionCount[k], lambda);
            Bs += bitsOf(k)[j];
            Ds += distOf(k)[j];
        }
        // The choice costs the same as the fitting end already known, so a further round would not
        // bring that end closer to the budget.
        if (Bs == B1) break;
        if (Bs > availableBits) {
            B0 = Bs;
            D0 = Ds;
            lambdaLow = lambda;
        } else {
            B1 = Bs;
            D1 = Ds;
            lambdaBest = lambda;
        }
    }
    float finalLambda;
    // B0 over budget means the first options do not all fit, so the lambda of the last fitting
    // choice is used, or a step above lambdaLow when none was recorded. Otherwise, with B0 above
    // B1, lambdaLow is still 0 and each candidate simply gets its least distortion.
    if (B0 > availableBits) {
        finalLambda = lambdaBest != kUnset ? lambdaBest : lambdaLow + 1.0f;
    } else {
        finalLambda = B0 > B1 ? lambdaLow : lambdaBest;
    }
    uint32_t total = 0;
    for (uint32_t k = 0; k < K; ++k) {
        // The search kept only sums, so the choice of each candidate is worked out again with the
        // final lambda.
        choice[k] = PickOption(distOf(k), bitsOf(k), optionCount[k], finalLambda);
        total += bitsOf(k)[choice[k]];
    }
    *totalBits = total;
    // A total of zero, as with an empty candidate list, is reported as an error, although
    // totalBits has been written by then.
    return total == 0 ? kDVErrInvalidRateControl : kDVOk;
}

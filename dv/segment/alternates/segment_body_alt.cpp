// Second form of the portable encoder body: the live classification and level assignment, a
// first coding that keeps the levels, then, over budget, option tables for the blocks that
// overflow their own area (coarser classes, or area pruning of small negative terms for blocks
// whose area-2 terms are small), QNO lowering while even the last options do not fit, the
// Lagrangian choice and the final coding in place.
#include <cstdint>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/alternates/class_trials.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"

using namespace segment_encode_detail;
using alternate_coding::CodeSegmentChoice;
using segment_simd::ClassTrialCount;
using segment_simd::OwnAreaCodeLimit;
using segment_simd::TrialDistortion;

namespace {

constexpr int32_t kMaxOptions = 6;
constexpr uint32_t kAreaOptionCount = 6;
// First position that area-pruning option 1 drops.
constexpr int32_t kTailStart = 47;

// A block with options: the class kind steps its class, the area kind prunes its areas.
struct Candidate {
    int32_t block;
    bool areaKind;
    uint32_t count;
};

// True when area-pruning option k drops scan position p holding coefficient c: option 1 and
// above positions 47-63; option 2 adds the negative terms of positions 43-46, 3 of area 2, 4 of
// area 1, 5 of area 0, each of magnitude at most the area's maximum (areas 2 and 3) or 2.
bool AreaOptionDrops(uint32_t option, int32_t p, int32_t c, const uint32_t* maxima) {
    if (option >= 1 && p >= kTailStart) return true;
    if (option < 2 || c >= 0) return false;
    const int32_t area = DVScanPositionArea[p];
    if (option < static_cast<uint32_t>(5 - area)) return false;
    const uint32_t threshold = area >= 2 ? maxima[area] : 2u;
    return static_cast<uint32_t>(-c) <= threshold;
}

inline uint32_t Magnitude(int32_t v) { return static_cast<uint32_t>(v < 0 ? -v : v); }

}  // namespace

DVStatus DVVideoSegment::EncodeSegmentBodyAlt(uint8_t* output, int16_t* coefficients,
                                              const uint32_t* dctModes, int32_t bitBudget,
                                              const uint32_t* largeCoefficientCounts,
                                              const int32_t* blockActivity) {
    uint32_t areaMaxima[4 * kSegmentMaxBlocks];
    SegmentChoice levelChoice;
    DVStatus st = ClassifyAndAssignLevels(*this, output, coefficients, dctModes,
                                          largeCoefficientCounts, blockActivity, areaMaxima,
                                          &levelChoice);
    if (st != kDVOk) return st;
    const int32_t n = blocksPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;

    // First coding, levels kept.
    int16_t levels[kSegmentMaxBlocks][kCoefficientsPerBlock];
    uint32_t codeBits[kSegmentMaxBlocks];
    int64_t total = 0;
    st = CodeSegmentChoice(*this, coefficients, dctModes, levelChoice, codeBits, levels, &total);
    if (st != kDVOk) return st;
    ++segmentsCoded;
    if (total <= bitBudget) {
        ++segmentsUnderBudget;
        return PackVideoSegment(output, bitBudget, 0);
    }

    // Over budget: the blocks beyond their own area are the candidates; the budget left for them
    // is fixed here.
    for (int32_t i = 0; i < blocks; ++i) blockClass3Flag[i] = largeCoefficientCounts[2 * i] != 0;
    auto classCount = [&](int32_t i) {
        return ClassTrialCount(blockClass3Flag[i], macroblock[i / n].blockClass[i % n]);
    };
    Candidate candidate[kSegmentMaxBlocks];
    int32_t candidates = 0;
    int64_t fixedBits = 0;
    uint32_t nonzero[kSegmentMaxBlocks];
    for (int32_t i = 0; i < blocks; ++i) {
        nonzero[i] = 0;
        for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) nonzero[i] += coefficients[kCoefficientsPerBlock * i + p] != 0;
        if (codeBits[i] > OwnAreaCodeLimit(i % n, n)) {
            const uint32_t area2 = areaMaxima[4 * i + 2];
            const bool areaKind = area2 >= 3 && area2 <= 5;
            candidate[candidates++] = {i, areaKind, areaKind ? kAreaOptionCount : classCount(i)};
        } else {
            fixedBits += codeBits[i];
        }
    }
    const int64_t available = static_cast<int64_t>(bitBudget) - fixedBits;

    // Options of one candidate: option 0 its coding, then class steps or area prunings.
    uint32_t optionBits[kSegmentMaxBlocks * kMaxOptions] = {};
    uint32_t optionDistortion[kSegmentMaxBlocks * kMaxOptions] = {};
    uint32_t optionCount[kSegmentMaxBlocks];
    auto options = [&](const Candidate& c, uint32_t* bits, uint32_t* distortion) -> DVStatus {
        const int32_t i = c.block;
        const int16_t* block = coefficients + kCoefficientsPerBlock * i;
        const int16_t* level = levels[i];
        // At most 63 x 32768: no sum below leaves 32 bits.
        uint32_t lost0 = 0;
        for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
            if (block[p] != 0 && level[p] == 0) lost0 += Magnitude(block[p]);
        }
        bits[0] = codeBits[i];
        distortion[0] = TrialDistortion(lost0, nonzero[i]);
        const MacroblockRecord& rec = macroblock[i / n];
        for (uint32_t j = 1; j < c.count; ++j) {
            uint32_t lost = lost0;
            if (c.areaKind) {
                uint32_t magnitude[kCoefficientsPerBlock];
                magnitude[0] = 0;
                for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
                    magnitude[p] = Magnitude(level[p]);
                    if (magnitude[p] == 0 || !AreaOptionDrops(j, p, block[p], areaMaxima + 4 * i)) continue;
                    lost += p >= kTailStart ? magnitude[p] : Magnitude(block[p]);
                    magnitude[p] = 0;
                }
                bits[j] = CodeBitsOfMagnitudes(magnitude);
            } else {
                uint32_t classLost = 0;
                const DVStatus s = DVVideoSegment::QuantizeBlock(
                    block, rec.qno, rec.blockClass[i % n] + static_cast<int32_t>(j), dctModes[i],
                    blockClass3Flag[i], &bits[j], &classLost);
                if (s != kDVOk) return s;
                lost = classLost;
            }
            distortion[j] = TrialDistortion(lost, nonzero[i]);
        }
        return kDVOk;
    };

    int64_t lastOptionBits = 0;
    bool atFloor = false;
    for (;;) {
        lastOptionBits = 0;
        for (int32_t k = 0; k < candidates; ++k) {
            const uint32_t count = candidate[k].count;
            if (count < 1 || count > static_cast<uint32_t>(kMaxOptions)) return kDVErrInvalidRateControl;
            st = options(candidate[k], optionBits + kMaxOptions * k, optionDistortion + kMaxOptions * k);
            if (st != kDVOk) return st;
            optionCount[k] = count;
            lastOptionBits += optionBits[kMaxOptions * k + count - 1];
        }
        if (lastOptionBits <= available || atFloor) break;
        // The area candidates take class steps first.
        bool hadAreaKind = false;
        for (int32_t k = 0; k < candidates; ++k) {
            if (!candidate[k].areaKind) continue;
            candidate[k].areaKind = false;
            candidate[k].count = classCount(candidate[k].block);
            hadAreaKind = true;
        }
        if (hadAreaKind) continue;
        // Then every macroblock one QNO lower (not below 0), every block a class candidate from
        // class 0 (class 3 when flagged), coded again.
        int32_t alreadyZero = 0;
        candidates = 0;
        for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
            MacroblockRecord& rec = macroblock[m];
            if (LowerQno(rec)) ++alreadyZero;
            for (int32_t b = 0; b < n; ++b) {
                const int32_t i = m * n + b;
                rec.blockClass[b] = blockClass3Flag[i] ? 3 : 0;
                levelChoice.classes[i] = static_cast<uint32_t>(rec.blockClass[b]);
                candidate[candidates++] = {i, false, blockClass3Flag[i] ? 1u : 4u};
            }
            levelChoice.qno[m] = static_cast<uint32_t>(rec.qno);
        }
        st = CodeSegmentChoice(*this, coefficients, dctModes, levelChoice, codeBits, levels, &total);
        if (st != kDVOk) return st;
        atFloor = alreadyZero == kSegmentMacroblocks;
    }

    uint32_t chosenBits = 0;
    uint32_t choice[kSegmentMaxBlocks];
    const uint32_t availableBits =
        available <= 0 ? 0u : (available >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(available));
    const uint32_t minimumBits =
        lastOptionBits >= 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(lastOptionBits);
    st = ChooseMacroblockSteps(minimumBits, availableBits, optionDistortion, optionBits, optionCount,
                               static_cast<uint32_t>(candidates), &chosenBits, choice);
    if (st != kDVOk) return st;

    // Final coding of the candidates (in place); the other blocks keep their first coding.
    for (int32_t k = 0; k < candidates; ++k) {
        const int32_t i = candidate[k].block;
        const int32_t m = i / n, b = i % n;
        int16_t* block = coefficients + kCoefficientsPerBlock * i;
        if (candidate[k].areaKind) {
            if (choice[k] == 0) continue;
            for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
                if (AreaOptionDrops(choice[k], p, block[p], areaMaxima + 4 * i)) block[p] = 0;
            }
        } else {
            macroblock[m].blockClass[b] += static_cast<int32_t>(choice[k]);
        }
        st = QuantizeAndCodeBlock(m, b, block, dctModes[i]);
        if (st != kDVOk) return st;
    }
    return PackVideoSegment(output, bitBudget, 0);
}

// Level choice of DVVideoSegment_Intel outside its live encoder: the level-to-QNO selectors on
// the encoder's decision rows, the Lagrangian option searches on the encoder's lambda search,
// the level choice from a level search, the segment level search on the encoder's block count,
// and the float model's predicted step tables. Nothing in the codec calls them.
#include <cstdint>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/level_choice_shared.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"

using namespace segment_encode_detail;
using alternate_coding::ClampToInt32;

namespace {

// Value of a class entry (and the QNO) that no row sets.
constexpr int32_t kUnsetLevelEntry = -999;
// The selectors' local tables: five options a row, 30 blocks.
constexpr int32_t kMaxOptions = 5;
// Distance between the option rows of neighbouring blocks. It equals kMaxOptions, so a clamped
// option count cannot run into the next block's row.
constexpr int32_t kLevelRowEntries = 5;

// The selectors' reading of the decision rows: minimum 4 takes the (4, 4) row whatever the
// maximum; a big-amplitude row marked `otherwise` takes every maxL that the earlier rows of its
// pair do not. Null with -14 (no row for the pair) or -16 (a pair whose rows miss maxL).
const QnoRow* FindSelectorRow(int32_t min, int32_t max, bool large, int32_t maxL, DVStatus* status) {
    // With minimum 4 a maximum such as 0 would match no row, so it is forced to 4 before either
    // table is searched.
    if (min == 4) max = 4;
    // Separates the two failures: it turns true once a large row matches the pair, even if its
    // maxL range does not. The plain search leaves it false, since a matching pair returns at once
    // there.
    bool pairListed = false;
    if (large) {
        for (const QnoRow& r : kQnoRowsLarge) {
            if (r.min != min || r.max != max) continue;
            pairListed = true;
            // The first hit wins, so row order in the table matters: an `otherwise` row placed
            // before the bounded rows of its pair would hide them.
            if (r.otherwise || (maxL >= r.maxLLow && maxL <= r.maxLHigh)) return &r;
        }
    } else {
        for (const QnoRow& r : kQnoRowsPlain) {
            if (r.min == min && r.max == max) return &r;
        }
    }
    *status = pairListed ? kDVErrInvalidMaxQuantLevelBigAmplitude : kDVErrInvalidMaxQuantLevel;
    return nullptr;
}

// Shared by both public selectors. The outputs are reset before the levels are checked, so after a
// range or row error the caller finds -999 in them rather than old values; only a null pointer
// leaves them untouched.
DVStatus MapLevels(int32_t min, int32_t max, bool large, int32_t maxL, int32_t* qno,
                   int32_t* classByLevel) {
    if (qno == nullptr || classByLevel == nullptr) return kDVErrInvalidParameter;
    *qno = kUnsetLevelEntry;
    // The big-amplitude form clears entries 0-3 only; entry 4 keeps the caller's value unless the
    // row found covers level 4.
    for (int32_t level = 0; level < (large ? 4 : 5); ++level) classByLevel[level] = kUnsetLevelEntry;
    // The unsigned cast turns a negative minimum into a huge number, so one comparison rejects
    // both ends. The maximum has no check of its own: a bad one simply finds no row.
    if (static_cast<uint32_t>(min) > 4) return kDVErrInvalidMinQuantLevel;
    DVStatus status = kDVOk;
    const QnoRow* row = FindSelectorRow(min, max, large, maxL, &status);
    if (row == nullptr) return status;
    *qno = row->qno;
    // Classes are stored relative to the row's minimum. For a row from 1 to 3, level 2 takes
    // classes[1], while levels 0 and 4 are not written here.
    for (int32_t level = row->min; level <= row->max; ++level) {
        classByLevel[level] = row->classes[level - row->min];
    }
    return kDVOk;
}

// Caller-given option tables: row t's options at rates / distortions [stride x t + option].
struct TableOptionRows {
    const int32_t* rates;
    const int32_t* distortions;
    // Kept in 64 bits so that stride x t cannot overflow a 32-bit int for large tables.
    int64_t stride;
    int32_t rows;
    int32_t options;

    // These four accessors are the view through which the shared option searches read the table;
    // costs are handed out as doubles.
    int32_t Rows() const { return rows; }
    int32_t Options() const { return options; }
    double Rate(int32_t t, int32_t c) const { return static_cast<double>(rates[stride * t + c]); }
    double Distortion(int32_t t, int32_t c) const {
        return static_cast<double>(distortions[stride * t + c]);
    }
};

// Unusable input becomes a table with zero rows instead of an error. The option count has no upper
// clamp here, so the caller must keep it within its table.
TableOptionRows OptionTable(const int32_t* rates, const int32_t* distortions, int32_t blockCount,
                            int32_t optionCount, int32_t rowUnit) {
    const bool usable = rates != nullptr && distortions != nullptr && rowUnit >= 0;
    // Rows lie rowUnit blocks apart: with rowUnit 6 the stride is 30, and option 1 of row 2 is
    // read at 61. A rowUnit of 0 makes every row read the same entries.
    return {rates, distortions, static_cast<int64_t>(kLevelRowEntries) * rowUnit,
            usable && blockCount > 0 ? blockCount : 0, optionCount > 0 ? optionCount : 0};
}

// The final selection of a lambda search and its totals.
template <typename Rows>
void FinishSearch(const Rows& rows, const LambdaSearchOutcome& found, int32_t* choicesOut,
                  int32_t* totalBitsOut, int32_t* totalDistortionOut) {
    // The bits are summed anew by the selection at the found lambda, while the distortion reported
    // is the one the search itself kept.
    const OptionTotals chosen = SelectOptions(rows, found.lambda, choicesOut);
    if (totalBitsOut != nullptr) *totalBitsOut = ClampToInt32(chosen.rate);
    if (totalDistortionOut != nullptr) *totalDistortionOut = ClampToInt32(found.distortion);
}

}  // namespace

DVStatus DVVideoSegment_Intel::MapLevelsToQNO(int32_t minLevel, int32_t maxLevel, int32_t* qno,
                                              int32_t* classByLevel) {
    // The 0 is a filler: the plain rows are matched on minimum and maximum alone.
    return MapLevels(minLevel, maxLevel, false, 0, qno, classByLevel);
}

DVStatus DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(int32_t minLevel, int32_t maxLevel,
                                                          int32_t maxBigAmplitudeLevel,
                                                          int32_t* qno, int32_t* classByLevel) {
    return MapLevels(minLevel, maxLevel, true, maxBigAmplitudeLevel, qno, classByLevel);
}

int32_t DVVideoSegment_Intel::PickCheapestOptionsTotals(int32_t blockCount, int32_t optionCount,
                                                        const int32_t* rates,
                                                        const int32_t* distortions, double lambda,
                                                        int32_t rowUnit, int32_t* totalBitsOut,
                                                        int32_t* totalDistortionOut) {
    const TableOptionRows rows = OptionTable(rates, distortions, blockCount, optionCount, rowUnit);
    // One pass at the caller's lambda, without a search; the null means that only the totals are
    // wanted.
    const OptionTotals totals = SelectOptions(rows, lambda, nullptr);
    if (totalBitsOut != nullptr) *totalBitsOut = ClampToInt32(totals.rate);
    if (totalDistortionOut != nullptr) *totalDistortionOut = ClampToInt32(totals.distortion);
    return 0;
}

int32_t DVVideoSegment_Intel::PickCheapestOptions(int32_t blockCount, int32_t optionCount,
                                                  const int32_t* rates, const int32_t* distortions,
                                                  double lambda, int32_t rowUnit,
                                                  int32_t* choicesOut) {
    // With nowhere to put the choices there is nothing to do, as the totals of this pass are
    // dropped.
    if (choicesOut == nullptr) return 0;
    SelectOptions(OptionTable(rates, distortions, blockCount, optionCount, rowUnit), lambda,
                  choicesOut);
    return 0;
}

int32_t DVVideoSegment_Intel::SearchOptionLambda(const int32_t* rates, const int32_t* distortions,
                                                 int32_t targetBits, int32_t optionCount,
                                                 int32_t blockCount, int32_t rowUnit,
                                                 int32_t* choicesOut, int32_t* totalBitsOut,
                                                 int32_t* totalDistortionOut) {
    TableOptionRows rows = OptionTable(rates, distortions, blockCount, optionCount, rowUnit);
    // Without an output array the table is emptied, so the search and the final selection run over
    // no rows.
    if (choicesOut == nullptr) rows.rows = 0;
    const LambdaSearchOutcome found = SearchOptionsLambda(rows, static_cast<double>(targetBits));
    FinishSearch(rows, found, choicesOut, totalBitsOut, totalDistortionOut);
    // Same value as the one written to totalDistortionOut, so a caller may pass null there and
    // still get the distortion.
    return ClampToInt32(found.distortion);
}

void DVVideoSegment_Intel::SearchUnitLambdaWeighted(const int32_t* rates, int32_t targetBits,
                                                    const int32_t* stepValues, int32_t optionCount,
                                                    const int32_t* blockWeights, int32_t blockCount,
                                                    int32_t blocksPerUnit, int32_t* choicesOut,
                                                    int32_t* totalBitsOut,
                                                    int32_t* totalDistortionOut) {
    // Caps the blocks at the segment's maximum.
    const int32_t blocks = blockCount < kSegmentMaxBlocks ? blockCount : kSegmentMaxBlocks;
    const bool usable = rates != nullptr && stepValues != nullptr && blockWeights != nullptr &&
                        choicesOut != nullptr && blocksPerUnit >= 1 && blocks > 0;
    // Limits the options to 0-5, the width of a row in the rate table.
    const int32_t options = optionCount < 0 ? 0 : (optionCount > kMaxOptions ? kMaxOptions : optionCount);
    // One row per unit, with rate and weight read at the unit's first block. 30 blocks in units of
    // 6 give 5 rows; 20 blocks give 3, and the last two blocks are left out. The division runs
    // only when the input is usable, so blocksPerUnit 0 never divides.
    const WeightedOptionRows<int32_t, int32_t, int32_t> rows = {
        rates,  static_cast<int64_t>(kLevelRowEntries) * blocksPerUnit, blockWeights, blocksPerUnit,
        stepValues, usable ? blocks / blocksPerUnit : 0, options};
    FinishSearch(rows, SearchOptionsLambda(rows, static_cast<double>(targetBits)), choicesOut,
                 totalBitsOut, totalDistortionOut);
}

// Turns choices made per candidate row back into one level per block. Candidates of the
// macroblocks lie one after another, and each block names its row by an index within its own
// macroblock.
DVStatus DVVideoSegment_Intel::GatherBlockLevels(const int32_t* candidates,
                                                 const int32_t* candidateCounts,
                                                 const int32_t* candidateIndices,
                                                 int32_t* blockLevelsOut) {
    const int32_t n = blocksPerMacroblock;
    if (n > 6) return kDVErrInvalidDCTsPerMacroblock;
    if (candidates == nullptr || candidateCounts == nullptr || candidateIndices == nullptr ||
        blockLevelsOut == nullptr) {
        return kDVErrInvalidParameter;
    }
    // No blocks means success with nothing written.
    if (n < 1) return kDVOk;
    int32_t first[kSegmentMacroblocks];
    int32_t total = 0;
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        const int32_t count = candidateCounts[m];
        // Comparing with the room left, rather than adding first, avoids overflow on a huge count
        // and keeps the sum within kSegmentMaxBlocks.
        if (count < 0 || count > kSegmentMaxBlocks - total) return kDVErrInvalidParameter;
        first[m] = total;
        total += count;
        // Every index is checked before the first level is written, so a failure leaves
        // blockLevelsOut as it was.
        for (int32_t k = 0; k < n; ++k) {
            const int32_t index = candidateIndices[m * n + k];
            if (index < 0 || index >= count) return kDVErrInvalidParameter;
        }
    }
    // With counts 2, 1, ... macroblock 1 starts at candidate 2; at six blocks per macroblock,
    // block 7 with index 0 therefore reads candidates[2].
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        blockLevelsOut[i] = candidates[first[i / n] + candidateIndices[i]];
    }
    return kDVOk;
}

DVStatus DVVideoSegment_Intel::ChooseLevelsByLambda(int32_t mode, const uint32_t* analysis,
                                                    uint32_t bigAmplitudeMask, int32_t targetBits,
                                                    uint32_t* qnoOut, uint32_t* classesOut) {
    const int32_t n = blocksPerMacroblock;
    if (n > 6) return kDVErrInvalidDCTsPerSegment;
    if (mode == -2) return kDVErrInvalidBitCosts;
    if (n < 1) return kDVErrInvalidDCTsPerMacroblock;
    // The analysis is needed in mode 0 only; other modes never read it.
    if (qnoOut == nullptr || classesOut == nullptr || (mode == 0 && analysis == nullptr)) {
        return kDVErrInvalidParameter;
    }
    const int32_t blocks = kSegmentMacroblocks * n;
    // Modes other than 0 skip the search and pass these zeros on, leaving the outcome to
    // SelectMacroblockQNO.
    int32_t levels[kSegmentMaxBlocks] = {};
    if (mode == 0) {
        uint32_t rowBits[kSegmentMaxBlocks * kLevelRowEntries];
        uint32_t rowWeights[kSegmentMaxBlocks];
        int32_t blockRow[kSegmentMaxBlocks];
        int32_t macroblockRows[kSegmentMacroblocks];
        static constexpr uint32_t kUnitWeight = 1;
        int32_t rowCount = blocks;
        // Starts as one row per block, read straight from the analysis. Weight stride 0 makes all
        // rows share the single unit weight. The option count is filled in further down.
        WeightedOptionRows<uint32_t, uint32_t, double> table = {
            analysis, kLevelRowEntries, &kUnitWeight, 0, kLevelOptionSteps, blocks, 0};
        if (bigAmplitudeMask != 0) {
            // With big-amplitude blocks the rows are rebuilt and their number may differ from the
            // block count, so the table needs the new rates, weights and row count together.
            // blockRow and macroblockRows are kept to map the choices back.
            const DVStatus st = SearchBlockLevels(analysis, bigAmplitudeMask, &rowCount, rowBits,
                                                  blockRow, rowWeights, macroblockRows);
            if (st != kDVOk) return st;
            table.rates = rowBits;
            table.weights = rowWeights;
            table.weightStride = 1;
            table.rows = rowCount;
        }
        // levelSearchIndex is what SearchSegmentLevel leaves behind, so that search has to run
        // first: if its third level was the first to fit, three options are open here.
        const int32_t count = levelSearchIndex;
        table.options = count < 0 ? 0 : (count > kMaxOptions ? kMaxOptions : count);
        int32_t choices[kSegmentMaxBlocks];
        // Only the lambda of the search is used; the choices come from a fresh selection at that
        // lambda.
        SelectOptions(table, SearchOptionsLambda(table, static_cast<double>(targetBits)).lambda,
                      choices);
        if (bigAmplitudeMask != 0) {
            // The choices are per row here, not per block, so they cannot be copied directly as in
            // the other branch.
            const DVStatus st = GatherBlockLevels(choices, macroblockRows, blockRow, levels);
            if (st != kDVOk) return st;
        } else {
            for (int32_t i = 0; i < blocks; ++i) levels[i] = choices[i];
        }
    }
    return SelectMacroblockQNO(levels, bigAmplitudeMask, mode, qnoOut, classesOut,
                               kSegmentMacroblocks, blocks);
}

DVStatus DVVideoSegment_Intel::BuildPredictedStepTables(const int16_t* coefficients,
                                                        const uint32_t* dctModes,
                                                        int32_t targetBits) {
    // The qualified name picks the base class's body, whatever this class may override.
    return DVVideoSegment::EncodeSegmentFloatModel(coefficients, dctModes, targetBits);
}

int32_t DVVideoSegment_Intel::SearchSegmentLevel(const int16_t* coefficients,
                                                 const uint32_t* dctModes, uint32_t* levelBitsOut,
                                                 int64_t unused, int32_t bitBudget,
                                                 uint32_t* totalBitsOut,
                                                 const uint32_t* blockClasses) {
    (void)unused;
    const int32_t offset = levelBias;
    if (offset < 0 || offset > 4 || coefficients == nullptr || dctModes == nullptr ||
        levelBitsOut == nullptr || totalBitsOut == nullptr || blockClasses == nullptr) {
        return kDVErrInvalidParameter;
    }
    const int32_t n = blocksPerMacroblock;
    if (n < 1 || n > 6) return kDVErrInvalidDCTsPerMacroblock;
    // At most four levels are tried, starting at the bias: offset 1 covers levels 1 to 4, provided
    // that many candidates exist.
    const int32_t end = offset + 4 < kCandidateCount ? offset + 4 : kCandidateCount;
    // Checks each block's table at every level to be tried before any counting, so a bad class or
    // mode fails with the outputs and levelSearchIndex unchanged.
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        for (int32_t level = offset; level < end; ++level) {
            if (QuantShiftTableFor(kCandidateQno[level], blockClasses[i], dctModes[i]) == nullptr) {
                return kDVErrInvalidParameter;
            }
        }
    }
    // Decides between the two success results: 1 is returned only if the very first level fits and
    // the offset is the one paired here with the rate code.
    const bool startingOffset = (rateCode == 1 && offset == 0) || (rateCode == 2 && offset == 1);
    for (int32_t level = offset; level < end; ++level) {
        const uint32_t qno[kSegmentMacroblocks] = {kCandidateQno[level], kCandidateQno[level],
                                                   kCandidateQno[level], kCandidateQno[level],
                                                   kCandidateQno[level]};
        // Results go to columns counted from the offset: with offset 1, level 2 fills column 1.
        const uint32_t total =
            AnalyzeBlocks(qno, blockClasses, coefficients, dctModes, levelBitsOut, level - offset);
        // Holds the total of the first level tried, even if a later level is the one that fits.
        if (level == offset) *totalBitsOut = total;
        // Compared in 64 bits, since an unsigned comparison would turn a negative budget into a
        // huge one and accept everything.
        if (static_cast<int64_t>(total) <= bitBudget) {
            levelSearchIndex = level - offset + 1;
            return level == offset && startingOffset ? 1 : 0;
        }
    }
    // Nothing fitted: the index goes one past the levels tried, 5 after four levels, and -1 tells
    // the caller.
    levelSearchIndex = end - offset + 1;
    return -1;
}

// Shared pieces of the alternate segment coders: their constant tables, the indexes of the
// diagnostic streams, the step ladder and bit estimates of the floating-point rate model, the
// segment lambda search and the Lagrangian list search over per-block candidate lists.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"

namespace alternate_coding {

// DVVideoSegment::statisticsFile slots.
enum StatisticsStream : int32_t {
    kBlockBitsLog = 0,
    kCoefficientDump = 1,
    kRateLog = 2,
    kQnoLog = 3,
    kLevelDump = 4,
    kCodeLengthDump = 5,
    kMagnitudeDump = 6,
};

// Activity level each QNO suits at the top, middle and bottom of a macroblock's levels.
extern const int8_t QNOLevelTableHigh[16];
extern const int8_t QNOLevelTableMid[16];
extern const int8_t QNOLevelTableLow[16];

// Step (0 finest .. 8) that class 0-3 means at each QNO; -1 where the class is not offered.
// Column 3 is the step of a block with its big-amplitude flag set.
extern const int8_t QNOStepTable[16][4];

// ---- checks and walks shared by the alternate operations ----

// Common start of the two activity models: the pointers (-23) and the geometry (-17) checked,
// then each block's big-amplitude flag set from the first word of its statistics pair; *mask
// receives one bit per flagged block.
DVStatus StartActivityModel(DVVideoSegment& seg, const uint32_t* largeCoefficientCounts,
                            const int32_t* blockActivity, const uint32_t* bigAmplitudeMask,
                            const uint32_t* qnoOut, const uint32_t* classesOut, uint32_t* mask);

// Start of the activity-model encoders: the pointer checks (-23), then AssignActivityLevels
// (levels true) or AssignActivityClasses into *choice.
DVStatus RunActivityModel(DVVideoSegment& seg, bool levels, const uint8_t* output,
                          const int16_t* coefficients, const uint32_t* dctModes,
                          const uint32_t* largeCoefficientCounts, const int32_t* blockActivity,
                          segment_encode_detail::SegmentChoice* choice);

// Codes every block once with DVVideoSegment::CodeBlockToBufferKeepLevels at the choice's QNO
// and class: the sum of the code bits (codes + 4) into *total, each block's into bits and its
// levels into levels (both optional). The first failure is returned.
DVStatus CodeSegmentChoice(DVVideoSegment& seg, const int16_t* coefficients,
                           const uint32_t* dctModes, const segment_encode_detail::SegmentChoice& choice,
                           uint32_t* bits, int16_t (*levels)[kCoefficientsPerBlock], int64_t* total);

// Block (macroblock, block) checked against the geometry (-24), then the shift table of its
// record's (QNO, class) at dctMode (-26 without one).
DVStatus RecordShiftTable(const DVVideoSegment& seg, int32_t macroblockIndex, int32_t blockIndex,
                          uint32_t dctMode, const uint8_t** shifts);

// Runs op(macroblock, block, coefficients of the block, DCT mode) for every block of the
// segment in order, after the segment checks (-3 without tables, -23 for a null pointer, -17 for
// a bad geometry); a DCT mode above 1 gives -31 when its block is reached. The first failure
// ends the walk.
template <typename Coefficient, typename BlockOp>
DVStatus ForEachSegmentBlock(const DVVideoSegment& seg, Coefficient* coefficients,
                             const uint32_t* dctModes, BlockOp op) {
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    if (coefficients == nullptr || dctModes == nullptr) return kDVErrInvalidPointer;
    const int32_t n = seg.blocksPerMacroblock;
    if (n < 1 || n > 6) return kDVErrInvalidDCTsPerMacroblock;
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        if (dctModes[i] > 1) return kDVErrInvalidDCTMode;
        const DVStatus st = op(i / n, i % n, coefficients + kCoefficientsPerBlock * i, dctModes[i]);
        if (st != kDVOk) return st;
    }
    return kDVOk;
}

// ---- step ladder and tables of the floating-point rate model ----

constexpr int32_t kStepCount = 9;
constexpr int32_t kUnevaluatedRate = 10000;
constexpr float kUnevaluatedDistortion = 1e8f;

// Right shift of each of the four coefficient areas at each step (one more for class 3).
extern const uint8_t kStepAreaShifts[kStepCount][4];

// Shift table of step k for a block (big-amplitude flag, DCT mode); null while the tables are
// not built.
const uint8_t* StepShiftTable(bool bigAmplitude, uint32_t dctMode, int32_t step);

// True when some AC coefficient of the block has a magnitude of 256 or more.
bool HasBigAmplitude(const int16_t* block);

// Bit estimates of a run of level magnitudes, walked from position `first` to the last nonzero
// level before `end` (exclusive), without end-of-block bits. W is the whole-block estimate of
// BuildStepCostTables, S the estimate of the float model and of the per-area fit. Both answer
// 0, or -30 for a code length above 16.
DVStatus EstimateBitsW(const uint32_t* magnitude, int32_t first, int32_t end, int32_t* bits);
DVStatus EstimateBitsS(const uint32_t* magnitude, int32_t first, int32_t end, int32_t* bits);

// Level magnitudes |c| >> shift of positions 1-63 (position 0 set to 0) and the summed squared
// error of the quantisation, (|c| & (2^shift - 1))^2, in 64 bits.
void QuantizeForModel(const int16_t* block, const uint8_t* shifts, uint32_t* magnitude,
                      uint64_t* squaredError);

// Lowest QNO the lambda search may give a macroblock whose smallest high step is `step`.
int32_t QnoMinForHighStep(int32_t step);

// The step tables of the float model for one segment: the big-amplitude flags, every block's
// step window [low, high] around the step predicted from its step-3 estimate, the rates and
// distortions inside the window (10000 and 1e8 outside it), every second step of a window
// replaced by the mean of its neighbours. 0, -3 without tables, -31 for a DCT mode above 1, -30
// for a code length above 16.
DVStatus BuildPredictedStepWindows(DVVideoSegment& seg, const int16_t* coefficients,
                                   const uint32_t* dctModes, int32_t* lowSteps,
                                   int32_t* highSteps);

// Starting points and limits of the segment lambda search (steps per block in segment order).
struct LambdaSearchSetup {
    const int32_t* lowSteps;   // over point
    const int32_t* highSteps;  // under point
    const int32_t* stepCaps;   // optional: steps above a block's cap are costed without distortion
    int32_t qnoMin[kSegmentMacroblocks];
    bool overDistortionFromStepZero;  // Do starts as the sum of D at step 0 instead of 0
};

// The lambda search over StepRateTable / StepDistortionTable shared by EncodeSegmentFloatModel,
// SearchSegmentLambda and FitSegmentFloatModel: searches lambda between the two points, commits
// every macroblock (STA 0, QNO, classes, StepChoice), logs the committed total to the rate log
// and hands it out.
DVStatus RunSegmentLambdaSearch(DVVideoSegment& seg, int32_t bitBudget,
                                const LambdaSearchSetup& setup, int32_t* committedTotal);

// ---- dead-zone candidates ----

// Coefficient-magnitude thresholds of the dead-zone candidates: 2t for t = 0..8.
extern const int32_t DeadZoneThresholdTable[kStepCount];

// Dead-zone candidates of one coded block: candidate 0 is the block as coded, candidate j >= 1
// the block with every coded coefficient of magnitude below DeadZoneThreshold(t0, j) dropped,
// for the thresholds of t = t0..8 (t = 0 skipped); t0 is half the quantiser step of position 1.
// Rates are code bits + 4; distortions the squared errors of the coded positions (a dropped
// coefficient counts its square), weighted by the block's activity.
struct DeadZoneCandidates {
    int32_t count;
    int32_t t0;
    int32_t rate[kStepCount];
    int32_t distortion[kStepCount];
};

// The block with every AC coefficient of magnitude below threshold set to 0 (DC kept).
inline void ApplyDeadZone(const int16_t* block, int32_t threshold, int16_t* kept) {
    kept[0] = block[0];
    for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
        const int32_t c = block[p];
        kept[p] = (c < 0 ? -c : c) < threshold ? int16_t{0} : block[p];
    }
}

// Threshold of candidate j >= 1.
inline int32_t DeadZoneThreshold(int32_t t0, int32_t j) {
    const int32_t t = t0 == 0 ? j : t0 + j - 1;
    return t >= 0 && t < kStepCount ? DeadZoneThresholdTable[t] : 0;
}

// What the two encoders that use the candidates answer where they differ.
struct DeadZoneRules {
    DVStatus badLength;       // a code length of 255 or more
    bool failFallingDistortion;  // a weighted distortion below its predecessor's answers -30
};

// Candidates of one block from its coefficients, its coded level magnitudes (positions 1-63,
// as coded: saturated) and its shift table. With pruned false only candidate 0 is formed. The
// weight is w = 4096.0 / activity + 1.0 (double, then float): a distortion d above
// activity >> 2 becomes trunc(d x w) in float; activity 0 keeps every distortion unweighted and
// has candidate 0 only, as has a block whose t0 is above 8.
DVStatus BuildDeadZoneCandidates(const int16_t* block, const uint16_t* levels,
                                 const uint8_t* shifts, int32_t activity, bool pruned,
                                 const DeadZoneRules& rules, DeadZoneCandidates* out);

// The candidates of a segment as rows of nine for SearchStepsByCount.
struct DeadZoneRows {
    int32_t distortion[kSegmentMaxBlocks * kStepCount];
    int32_t rate[kSegmentMaxBlocks * kStepCount];
    // Highest candidate of each block; SearchStepsByCount replaces it with the chosen one.
    int32_t pick[kSegmentMaxBlocks];
    int32_t t0[kSegmentMaxBlocks];

    void Set(int32_t i, const DeadZoneCandidates& c) {
        for (int32_t j = 0; j < kStepCount; ++j) {
            distortion[kStepCount * i + j] = j < c.count ? c.distortion[j] : 0;
            rate[kStepCount * i + j] = j < c.count ? c.rate[j] : 0;
        }
        pick[i] = c.count - 1;
        t0[i] = c.t0;
    }
    // Threshold and code bits (rate - 4) of block i's picked candidate.
    int32_t Threshold(int32_t i) const { return pick[i] == 0 ? 0 : DeadZoneThreshold(t0[i], pick[i]); }
    int32_t CodeBits(int32_t i) const { return rate[kStepCount * i + pick[i]] - 4; }
};

// ---- Lagrangian list search ----

// Float to int32 with the value clamped into range first (NaN gives 0).
inline int32_t ClampToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Lambda from the slope between the two points: |dD| / |dR| in single precision, + 1e-20 in
// double precision, back to single.
template <typename Sum>
float SlopeLambda(Sum dOver, Sum dUnder, Sum rOver, Sum rUnder) {
    const Sum dd = dOver > dUnder ? dOver - dUnder : dUnder - dOver;
    const Sum dr = rOver > rUnder ? rOver - rUnder : rUnder - rOver;
    const float slope = static_cast<float>(dd) / static_cast<float>(dr);
    return static_cast<float>(static_cast<double>(slope) + 1e-20);
}

// Candidate lists of the list search. Rows must provide:
//   int32_t Blocks() const;                  blocks in the segment
//   bool Searched(int32_t i) const;          block i takes part
//   int32_t Last(int32_t i) const;           its highest candidate index (checked by the caller)
//   Value Rate(int32_t i, int32_t j) const;  rate and distortion of candidate j
//   Value Distortion(int32_t i, int32_t j) const;
// Sum is float (single-precision sums) or int64_t (integer sums).
struct ListSearchResult {
    DVStatus status;
    bool lastCandidatesOverBudget;  // no search ran: every searched block took its last candidate
};

// Least D + lambda x R of block i from the sentinel 100000.0, replacing only on a strictly
// smaller cost; a block with no candidate under the sentinel takes its last candidate.
template <typename Rows>
int32_t PickListCandidate(const Rows& rows, int32_t i, float lambda) {
    float best = 100000.0f;
    int32_t choice = -1;
    for (int32_t j = 0; j <= rows.Last(i); ++j) {
        const float cost = static_cast<float>(rows.Distortion(i, j)) +
                           lambda * static_cast<float>(rows.Rate(i, j));
        if (cost < best) {
            best = cost;
            choice = j;
        }
    }
    return choice < 0 ? rows.Last(i) : choice;
}

// The list search: the over point is candidate 0 of every searched block (lambda 0), the under
// point its last candidate (lambda 1e10); when the last candidates already exceed the budget no
// search runs. Up to 16 slope steps move the points; the final lambda picks each searched
// block's candidate into choices (0 for the other blocks) and the chosen rates' sum into
// *total. -30 when that sum is 0 or no block is searched.
template <typename Sum, typename Rows>
ListSearchResult RunListSearch(const Rows& rows, int32_t bitBudget, int32_t* choices, Sum* total) {
    const int32_t blocks = rows.Blocks();
    const double budget = static_cast<double>(bitBudget);
    auto rateSum = [](Sum s) { return static_cast<double>(s); };
    Sum ro = 0, dOver = 0, ru = 0, dUnder = 0;
    int32_t searched = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        if (!rows.Searched(i)) continue;
        ++searched;
        const int32_t last = rows.Last(i);
        ro += static_cast<Sum>(rows.Rate(i, 0));
        dOver += static_cast<Sum>(rows.Distortion(i, 0));
        ru += static_cast<Sum>(rows.Rate(i, last));
        dUnder += static_cast<Sum>(rows.Distortion(i, last));
    }
    if (rateSum(ru) > budget) {
        for (int32_t i = 0; i < blocks; ++i) choices[i] = rows.Searched(i) ? rows.Last(i) : 0;
        *total = ru;
        return {kDVOk, true};
    }
    constexpr float kUnset = 1e10f;
    float lambdaOver = 0.0f, lambdaUnder = kUnset, lambdaPrev = 0.0f;
    for (int32_t iteration = 0; iteration < 16; ++iteration) {
        if (ro == ru) break;
        const float lambda = SlopeLambda(dOver, dUnder, ro, ru);
        if (std::fabs(static_cast<double>(lambda) - static_cast<double>(lambdaPrev)) < 0.001) break;
        lambdaPrev = lambda;
        Sum r = 0, d = 0;
        for (int32_t i = 0; i < blocks; ++i) {
            if (!rows.Searched(i)) continue;
            const int32_t j = PickListCandidate(rows, i, lambda);
            r += static_cast<Sum>(rows.Rate(i, j));
            d += static_cast<Sum>(rows.Distortion(i, j));
        }
        if (r == ru) break;
        if (rateSum(r) > budget) {
            ro = r;
            dOver = d;
            lambdaOver = lambda;
        } else {
            ru = r;
            dUnder = d;
            lambdaUnder = lambda;
        }
    }
    float lambda;
    if (budget >= rateSum(ru) && budget >= rateSum(ro)) {
        lambda = rateSum(ro) <= rateSum(ru) ? lambdaUnder : lambdaOver;
    } else if (budget < rateSum(ru) && budget >= rateSum(ro)) {
        lambda = lambdaOver;
    } else if (rateSum(ro) > rateSum(ru)) {
        lambda = lambdaUnder != kUnset ? lambdaUnder : lambdaOver + 1.0f;
    } else {
        lambda = lambdaOver;
    }
    Sum chosen = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        if (!rows.Searched(i)) {
            choices[i] = 0;
            continue;
        }
        choices[i] = PickListCandidate(rows, i, lambda);
        chosen += static_cast<Sum>(rows.Rate(i, choices[i]));
    }
    *total = chosen;
    if (searched == 0 || chosen == 0) return {kDVErrInvalidRateControl, false};
    return {kDVOk, false};
}

}  // namespace alternate_coding

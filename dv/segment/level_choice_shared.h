// Level choice shared by the SIMD segment encoder and the alternate level selectors: the
// macroblock decision rows (QNO and classes for the lowest and highest level of a macroblock)
// and the Lagrangian option search (one option per row, distortion + lambda x bits, lambda
// searched against a bit target).
#pragma once

#include <emmintrin.h>

#include <cmath>
#include <cstdint>

#include "dv/engine/dv_status.h"

namespace segment_encode_detail {

// Candidate quantiser settings of the level search, most precise first: the QNO of level k,
// with the block's own class.
inline constexpr uint32_t kCandidateQno[5] = {15, 12, 8, 4, 0};
inline constexpr int32_t kCandidateCount = 5;

// ---- macroblock decision rows ----

// One row: QNO and classes of a macroblock whose levels run from min to max. The big-amplitude
// rows also carry a condition on maxL, the highest level of the big-amplitude blocks.
struct QnoRow {
    int32_t min, max;
    int32_t maxLLow, maxLHigh;  // maxL condition (inclusive range)
    bool maxLNegate;            // the condition is "maxL outside the range"
    int32_t qno;
    int8_t classes[5];          // for levels min..max
    bool otherwise;             // the row also serves every maxL no earlier row of its pair takes
};
inline constexpr int32_t kAnyL = 1 << 20;

inline constexpr QnoRow kQnoRowsPlain[] = {
    {0, 0, 0, 0, false, 15, {2}, false},          {0, 1, 0, 0, false, 9, {0, 1}, false},
    {0, 2, 0, 0, false, 9, {0, 1, 2}, false},     {0, 3, 0, 0, false, 8, {0, 1, 2, 3}, false},
    {0, 4, 0, 0, false, 4, {0, 0, 1, 2, 3}, false}, {1, 1, 0, 0, false, 7, {0}, false},
    {1, 2, 0, 0, false, 6, {0, 1}, false},        {1, 3, 0, 0, false, 5, {0, 2, 3}, false},
    {1, 4, 0, 0, false, 4, {0, 1, 2, 3}, false},  {2, 2, 0, 0, false, 9, {2}, false},
    {2, 3, 0, 0, false, 5, {1, 2}, false},        {2, 4, 0, 0, false, 4, {1, 2, 3}, false},
    {3, 3, 0, 0, false, 5, {2}, false},           {3, 4, 0, 0, false, 1, {1, 2}, false},
    {4, 4, 0, 0, false, 1, {2}, false},
};

inline constexpr QnoRow kQnoRowsLarge[] = {
    {0, 0, -kAnyL, kAnyL, false, 15, {2}, false},
    {0, 1, 0, 0, false, 13, {1, 2}, false},
    {0, 1, 0, 0, true, 12, {0, 2}, true},
    {0, 2, 0, 0, false, 12, {0, 2, 3}, false},
    {0, 2, 1, 1, false, 12, {1, 2, 3}, false},
    {0, 2, 2, 2, false, 8, {0, 1, 2}, true},
    {0, 3, 0, 2, false, 8, {0, 1, 2, 3}, false},
    {0, 3, 3, 3, false, 4, {0, 0, 1, 2}, true},
    {1, 1, -kAnyL, kAnyL, false, 12, {2}, false},
    {1, 2, 1, 1, false, 12, {2, 3}, false},
    {1, 2, 2, 2, false, 7, {0, 3}, true},
    {1, 3, 1, 2, false, 8, {1, 2, 3}, false},
    {1, 3, 3, 3, false, 4, {0, 1, 2}, false},
    {1, 4, 1, 1, false, 7, {0, 2, 3, 3}, false},
    {1, 4, 2, 3, false, 4, {0, 1, 2, 3}, false},
    {1, 4, 4, 4, false, 0, {0, 0, 1, 2}, false},
    {2, 2, -kAnyL, kAnyL, false, 8, {2}, false},
    {2, 3, 2, 2, false, 8, {2, 3}, false},
    {2, 3, 3, 3, false, 4, {1, 2}, false},
    {2, 4, 2, 3, false, 4, {1, 2, 3}, false},
    {2, 4, 4, 4, false, 0, {0, 1, 2}, false},
    {3, 3, -kAnyL, kAnyL, false, 4, {2}, false},
    {3, 4, 3, 3, false, 4, {2, 3}, false},
    {3, 4, 3, 3, true, 0, {1, 2}, true},
    {4, 4, -kAnyL, kAnyL, false, 0, {2}, false},
};

// Index in kQnoRowsPlain of the first row of each (min, max), min and max 0..4; -1 where the
// pair has no row.
struct QnoPlainIndex {
    int8_t row[5][5];
};
inline constexpr QnoPlainIndex kQnoPlainIndex = [] {
    QnoPlainIndex t{};
    for (auto& line : t.row) {
        for (int8_t& r : line) r = -1;
    }
    for (int32_t k = static_cast<int32_t>(sizeof kQnoRowsPlain / sizeof kQnoRowsPlain[0]) - 1; k >= 0; --k) {
        t.row[kQnoRowsPlain[k].min][kQnoRowsPlain[k].max] = static_cast<int8_t>(k);
    }
    return t;
}();

// The encoder's reading of the rows: the row of a macroblock's (min, max) whose maxL condition
// holds, or null with the status of the missing entry.
inline const QnoRow* FindQnoRow(int32_t min, int32_t max, bool large, int32_t maxL, DVStatus* status) {
    if (min > 4) {
        *status = kDVErrInvalidMinQuantLevel;
        return nullptr;
    }
    bool pairListed = false;
    if (large) {
        for (const QnoRow& r : kQnoRowsLarge) {
            if (r.min != min || r.max != max) continue;
            pairListed = true;
            const bool inRange = maxL >= r.maxLLow && maxL <= r.maxLHigh;
            if (inRange != r.maxLNegate) return &r;
        }
        *status = (pairListed && (min == 1 || min == 2)) ? kDVErrInvalidMaxQuantLevelBigAmplitude
                                                         : kDVErrInvalidMaxQuantLevel;
        return nullptr;
    }
    if (min >= 0 && max >= 0 && max <= 4) {
        const int32_t k = kQnoPlainIndex.row[min][max];
        if (k >= 0) return &kQnoRowsPlain[k];
    }
    *status = kDVErrInvalidMaxQuantLevel;
    return nullptr;
}

// ---- Lagrangian option search ----

// Option tables as the search reads them. Rows must provide:
//   int32_t Rows() const;  int32_t Options() const;
//   double Rate(int32_t row, int32_t option) const;  double Distortion(int32_t row, int32_t option) const;

// Option rows whose distortion is weight x step^2: rates[row x rateStride + option], the weight
// of row t at weights[t x weightStride], the option's step at steps[option].
template <typename RateValue, typename WeightValue, typename StepValue>
struct WeightedOptionRows {
    const RateValue* rates;
    int64_t rateStride;
    const WeightValue* weights;
    int64_t weightStride;
    const StepValue* steps;
    int32_t rows;
    int32_t options;

    int32_t Rows() const { return rows; }
    int32_t Options() const { return options; }
    double Rate(int32_t t, int32_t c) const { return static_cast<double>(rates[rateStride * t + c]); }
    double Distortion(int32_t t, int32_t c) const {
        const double s = static_cast<double>(steps[c]);
        return static_cast<double>(weights[weightStride * t]) * s * s;
    }
};

// Steps of the level options: levels 0-3 quantise 1, 2, 4 and 8 times coarser; a fifth option
// has no distortion.
inline constexpr double kLevelOptionSteps[5] = {1.0, 2.0, 4.0, 8.0, 0.0};

// Least distortion + lambda x rate of one row from the sentinel 1e27, replacing only on a
// strictly smaller cost: ties keep the lower option, and a row with no cost below the sentinel
// keeps `choice`.
template <typename Rows>
[[gnu::always_inline]] inline int32_t PickOption(const Rows& rows, int32_t t, double lambda,
                                                 int32_t choice) {
    double best = 1e27;
    int32_t picked = -1;
    for (int32_t c = 0; c < rows.Options(); ++c) {
        const double cost = rows.Distortion(t, c) + rows.Rate(t, c) * lambda;
        // Selects, not a branch: which option wins varies from row to row. The option is
        // taken through a mask (the compiler turns the plain select into a branch once the
        // option loop is unrolled).
        const bool better = cost < best;
        best = better ? cost : best;
        const int32_t take = -static_cast<int32_t>(better);
        picked = (c & take) | (picked & ~take);
    }
    // A branch that is not taken in practice: rows do not wait for the previous row's choice.
    if (picked < 0) [[unlikely]] return choice;
    return picked;
}

struct OptionTotals {
    double rate;
    double distortion;
};

// One selection for lambda: each row's option into choices (optional); the chosen totals. The
// choice carries from row to row (the first row's default is 0). Rows without options take
// option 0 and count nothing (no entry is read).
template <typename Rows>
[[gnu::always_inline]] inline OptionTotals SelectOptions(const Rows& rows, double lambda,
                                                         int32_t* choices) {
    OptionTotals totals = {0.0, 0.0};
    if (rows.Options() < 1) {
        for (int32_t t = 0; choices != nullptr && t < rows.Rows(); ++t) choices[t] = 0;
        return totals;
    }
    int32_t choice = 0;
    for (int32_t t = 0; t < rows.Rows(); ++t) {
        choice = PickOption(rows, t, lambda, choice);
        if (choices != nullptr) choices[t] = choice;
        totals.rate += rows.Rate(t, choice);
        totals.distortion += rows.Distortion(t, choice);
    }
    return totals;
}

struct LambdaSearchOutcome {
    double lambda;      // the lambda of the final selection
    double distortion;  // the distortion total the search reports (not recomputed for lambda)
};

// The lambda search: from the selections at lambda 10000 (fewest bits) and 0 (distortion alone),
// up to 15 slope steps toward `target` bits; stops early when the target exceeds the finest bits,
// when the two points meet, when the slope repeats, when a step lands on the coarse point or
// less than 10 bits under the target. After 15 steps still over the target, the previous step's
// lambda is taken.
// `fine` is the selection at lambda 0 (SearchOptionsLambda makes it; callers that know it
// give it).
template <typename Rows>
inline LambdaSearchOutcome SearchOptionsLambdaFrom(const Rows& rows, double target, OptionTotals fine) {
    OptionTotals coarse = SelectOptions(rows, 10000.0, nullptr);
    double lambdaLow = 0.0, lambdaHigh = 10000.0, lambda = 0.0, lambdaPrev = 0.0;
    double distortion = 0.0;
    bool lastOver = false;
    for (int32_t iteration = 0; iteration < 15; ++iteration) {
        if (iteration == 0 && target > fine.rate) return {lambdaLow, fine.distortion};
        const double dR = fine.rate - coarse.rate;
        if (dR == 0.0) return {target > fine.rate ? lambdaLow : lambdaHigh, distortion};
        lambdaPrev = lambda;
        lambda = std::fabs((fine.distortion - coarse.distortion) / dR);
        if (lambda == lambdaPrev) {
            if (target > fine.rate) return {lambdaLow, distortion};
            return {lambdaHigh, coarse.distortion};
        }
        const OptionTotals step = SelectOptions(rows, lambda, nullptr);
        distortion = step.distortion;
        if (step.rate == coarse.rate) return {lambdaHigh, coarse.distortion};
        const double slack = target - step.rate;
        if (slack > 0.0 && slack < 10.0) return {lambda, distortion};
        lastOver = step.rate > target;
        if (lastOver) {
            fine = step;
            lambdaLow = lambda;
        } else {
            coarse = step;
            lambdaHigh = lambda;
        }
    }
    return {lastOver ? lambdaPrev : lambda, distortion};
}
template <typename Rows>
inline LambdaSearchOutcome SearchOptionsLambda(const Rows& rows, double target) {
    return SearchOptionsLambdaFrom(rows, target, SelectOptions(rows, 0.0, nullptr));
}

// Option rows of whole-number rates and distortions, the option count fixed: the costs are
// reckoned in doubles as from any rows; the totals of a selection are sums of whole numbers
// far below 2^53, exact in doubles and in 64-bit integers alike, in any order, so SelectOptions
// answers the same totals however it sums them. The values are held by option: two rows per
// SSE2 register, a zero row after an odd count.
template <int32_t kMaxRows, int32_t kOptions>
struct WholeOptionRows {
    static constexpr int32_t kPaddedRows = (kMaxRows + 1) / 2 * 2;
    alignas(16) double rateByOption[kOptions][kPaddedRows];
    alignas(16) double distortionByOption[kOptions][kPaddedRows];
    int32_t rows = 0;

    int32_t Rows() const { return rows; }
    static constexpr int32_t Options() { return kOptions; }
    double Rate(int32_t t, int32_t c) const { return rateByOption[c][t]; }
    double Distortion(int32_t t, int32_t c) const { return distortionByOption[c][t]; }
};

namespace level_choice_detail {

// The totals of a selection, two rows at a time: the same costs, compares and selects as
// PickOption in each lane (minpd answers its second operand unless the first is smaller, as the
// select does). False, with nothing answered, when some row has no cost below the sentinel
// (its choice would carry from the previous row). With `choices` (two options only; null
// otherwise) each row's option is stored too; on false some may be.
template <int32_t kMaxRows, int32_t kOptions>
[[gnu::always_inline]] inline bool SelectTotalsSSE2(const WholeOptionRows<kMaxRows, kOptions>& rows,
                                                    double lambda, OptionTotals* totals,
                                                    int32_t* choices = nullptr) {
    const __m128d l = _mm_set1_pd(lambda);
    if constexpr (kOptions == 2) {
        // Where every first option costs less than the sentinel, a row takes the second option
        // exactly where it costs less than the first: its values are the first's plus the
        // masked differences (whole numbers, exact). Otherwise the general selection below.
        __m128d rateSum = _mm_setzero_pd(), distortionSum = _mm_setzero_pd();
        __m128d firstBelow = _mm_castsi128_pd(_mm_set1_epi32(-1));
        const __m128d sentinel = _mm_set1_pd(1e27);
        for (int32_t t = 0; t < rows.rows; t += 2) {
            const __m128d r0 = _mm_load_pd(&rows.rateByOption[0][t]);
            const __m128d d0 = _mm_load_pd(&rows.distortionByOption[0][t]);
            const __m128d r1 = _mm_load_pd(&rows.rateByOption[1][t]);
            const __m128d d1 = _mm_load_pd(&rows.distortionByOption[1][t]);
            const __m128d cost0 = _mm_add_pd(d0, _mm_mul_pd(r0, l));
            const __m128d cost1 = _mm_add_pd(d1, _mm_mul_pd(r1, l));
            firstBelow = _mm_and_pd(firstBelow, _mm_cmplt_pd(cost0, sentinel));
            const __m128d second = _mm_cmplt_pd(cost1, cost0);
            if (choices != nullptr) {
                const int32_t picked = _mm_movemask_pd(second);
                choices[t] = picked & 1;
                if (t + 1 < rows.rows) choices[t + 1] = picked >> 1;
            }
            rateSum = _mm_add_pd(rateSum, _mm_add_pd(r0, _mm_and_pd(second, _mm_sub_pd(r1, r0))));
            distortionSum = _mm_add_pd(distortionSum, _mm_add_pd(d0, _mm_and_pd(second, _mm_sub_pd(d1, d0))));
        }
        if (_mm_movemask_pd(firstBelow) == 3) {
            totals->rate = _mm_cvtsd_f64(_mm_add_sd(rateSum, _mm_unpackhi_pd(rateSum, rateSum)));
            totals->distortion =
                _mm_cvtsd_f64(_mm_add_sd(distortionSum, _mm_unpackhi_pd(distortionSum, distortionSum)));
            return true;
        }
        if (choices != nullptr) return false;
    } else if (choices != nullptr) {
        return false;
    }
    __m128d rateSum = _mm_setzero_pd(), distortionSum = _mm_setzero_pd();
    __m128d found = _mm_setzero_pd();
    for (int32_t t = 0; t < rows.rows; t += 2) {
        __m128d best = _mm_set1_pd(1e27);
        __m128d rate = _mm_setzero_pd(), distortion = _mm_setzero_pd(), any = _mm_setzero_pd();
#pragma GCC unroll 4
        for (int32_t c = 0; c < kOptions; ++c) {
            const __m128d r = _mm_load_pd(&rows.rateByOption[c][t]);
            const __m128d d = _mm_load_pd(&rows.distortionByOption[c][t]);
            const __m128d cost = _mm_add_pd(d, _mm_mul_pd(r, l));
            const __m128d better = _mm_cmplt_pd(cost, best);
            best = _mm_min_pd(cost, best);
            rate = _mm_or_pd(_mm_and_pd(better, r), _mm_andnot_pd(better, rate));
            distortion = _mm_or_pd(_mm_and_pd(better, d), _mm_andnot_pd(better, distortion));
            any = _mm_or_pd(any, better);
        }
        rateSum = _mm_add_pd(rateSum, rate);
        distortionSum = _mm_add_pd(distortionSum, distortion);
        found = t == 0 ? any : _mm_and_pd(found, any);
    }
    if (rows.rows > 0 && _mm_movemask_pd(found) != 3) return false;
    totals->rate = _mm_cvtsd_f64(_mm_add_sd(rateSum, _mm_unpackhi_pd(rateSum, rateSum)));
    totals->distortion = _mm_cvtsd_f64(_mm_add_sd(distortionSum, _mm_unpackhi_pd(distortionSum, distortionSum)));
    return true;
}

}  // namespace level_choice_detail

template <int32_t kMaxRows, int32_t kOptions>
[[gnu::always_inline]] inline OptionTotals SelectOptions(const WholeOptionRows<kMaxRows, kOptions>& rows,
                                                         double lambda, int32_t* choices) {
    static_assert(kOptions >= 1, "rows with options");
    OptionTotals totals;
    if ((choices == nullptr || kOptions == 2) && level_choice_detail::SelectTotalsSSE2(rows, lambda, &totals, choices)) {
        return totals;
    }
    int64_t rate = 0, distortion = 0;
    int32_t choice = 0;
    for (int32_t t = 0; t < rows.Rows(); ++t) {
        choice = PickOption(rows, t, lambda, choice);
        if (choices != nullptr) choices[t] = choice;
        rate += static_cast<int64_t>(rows.Rate(t, choice));
        distortion += static_cast<int64_t>(rows.Distortion(t, choice));
    }
    return {static_cast<double>(rate), static_cast<double>(distortion)};
}

namespace level_choice_detail {

// SearchLevelColumns for a fixed column count.
template <int32_t kMaxRows, int32_t kColumns>
inline void SearchLevelColumnsOf(const uint32_t* rowBits, const uint32_t* rowWeights, int32_t rows,
                                 int32_t bitBudget, int32_t* rowColumn) {
    WholeOptionRows<kMaxRows, kColumns> table;
    table.rows = rows < kMaxRows ? rows : kMaxRows;
    // At lambda 0 every row takes column 0: its distortion is the least (the others are 4, 16
    // and 64 times it, and ties keep the lower column), and no cost reaches the sentinel.
    int64_t fineRate = 0, fineDistortion = 0;
    for (int32_t t = 0; t < table.rows; ++t) {
        fineRate += rowBits[5 * t];
        fineDistortion += rowWeights[t];
        for (int32_t c = 0; c < kColumns; ++c) {
            // weight x step^2 with steps 1, 2, 4, 8 (kLevelOptionSteps)
            table.rateByOption[c][t] = static_cast<double>(rowBits[5 * t + c]);
            table.distortionByOption[c][t] = static_cast<double>(static_cast<int64_t>(rowWeights[t]) << (2 * c));
        }
    }
    for (int32_t c = 0; c < kColumns && (table.rows & 1); ++c) {
        table.rateByOption[c][table.rows] = 0.0;
        table.distortionByOption[c][table.rows] = 0.0;
    }
    const OptionTotals fine = {static_cast<double>(fineRate), static_cast<double>(fineDistortion)};
    const LambdaSearchOutcome found = SearchOptionsLambdaFrom(table, static_cast<double>(bitBudget), fine);
    SelectOptions(table, found.lambda, rowColumn);
}

}  // namespace level_choice_detail

// The encoder's level choice: one column per cost row (columns 0..columns-1, clamped to 1..4,
// distortion rowWeights[row] x step^2, rows 5 entries apart in rowBits) against the bit budget,
// into rowColumn (rows up to kMaxRows).
template <int32_t kMaxRows>
inline void SearchLevelColumns(const uint32_t* rowBits, const uint32_t* rowWeights, int32_t rows,
                               int32_t columns, int32_t bitBudget, int32_t* rowColumn) {
    using level_choice_detail::SearchLevelColumnsOf;
    if (columns <= 1) return SearchLevelColumnsOf<kMaxRows, 1>(rowBits, rowWeights, rows, bitBudget, rowColumn);
    if (columns == 2) return SearchLevelColumnsOf<kMaxRows, 2>(rowBits, rowWeights, rows, bitBudget, rowColumn);
    if (columns == 3) return SearchLevelColumnsOf<kMaxRows, 3>(rowBits, rowWeights, rows, bitBudget, rowColumn);
    return SearchLevelColumnsOf<kMaxRows, 4>(rowBits, rowWeights, rows, bitBudget, rowColumn);
}

}  // namespace segment_encode_detail

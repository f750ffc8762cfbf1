// Selections of the encoder's whole-number option rows (two rows per register) against the
// row-by-row selection of the general rows: the same choice for every row and the same totals,
// with rows whose costs reach the sentinel and odd row counts; choices are written for the
// given rows only.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dv/segment/level_choice_shared.h"
#include "tests/segment/segment_encode_oracle.h"

using namespace segment_encode_detail;

namespace {

// The same rows seen through the general interface (row by row, PickOption).
template <int32_t kMaxRows, int32_t kOptions>
struct GeneralView {
    const WholeOptionRows<kMaxRows, kOptions>& rows;
    int32_t Rows() const { return rows.rows; }
    int32_t Options() const { return kOptions; }
    double Rate(int32_t t, int32_t c) const { return rows.rateByOption[c][t]; }
    double Distortion(int32_t t, int32_t c) const { return rows.distortionByOption[c][t]; }
};

TEST(LevelChoiceSelection, ChoicesEqualTheRowByRowSelection) {
    segenc_oracle::Rng rng(4417);
    int second = 0, carried = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        WholeOptionRows<30, 2> table;
        table.rows = rng.Range(1, 30);
        const bool huge = trial % 4 == 0;
        // Distortion weight x 4^option (weight 0 included); the pad row after the last is zero.
        for (int t = 0; t < 30; ++t) {
            const int64_t weight = rng.Range(0, 24);
            const bool used = t < table.rows;
            for (int c = 0; c < 2; ++c) {
                // Rates of 2^45 reach the sentinel at lambda 1e14.
                const int64_t rate = huge && rng.Chance(10) ? int64_t{1} << 45 : rng.Range(0, 900);
                table.rateByOption[c][t] = used ? static_cast<double>(rate) : 0.0;
                table.distortionByOption[c][t] = used ? static_cast<double>(weight << (2 * c)) : 0.0;
            }
        }
        const double lambda = huge && rng.Chance(50) ? 1e14 : rng.Chance(20) ? 0.0 : rng.Range(1, 100000) / 64.0;
        std::vector<int32_t> fast(static_cast<size_t>(table.rows), -1), model(static_cast<size_t>(table.rows), -1);
        const OptionTotals totals = SelectOptions(table, lambda, fast.data());
        const OptionTotals expected = SelectOptions(GeneralView<30, 2>{table}, lambda, model.data());
        ASSERT_EQ(fast, model) << "trial " << trial;
        ASSERT_EQ(totals.rate, expected.rate) << "trial " << trial;
        ASSERT_EQ(totals.distortion, expected.distortion) << "trial " << trial;
        for (int t = 0; t < table.rows; ++t) {
            second += model[static_cast<size_t>(t)];
            const double cost0 = table.distortionByOption[0][t] + table.rateByOption[0][t] * lambda;
            carried += !(cost0 < 1e27);
        }
    }
    EXPECT_GT(second, 10000);
    EXPECT_GT(carried, 100);
}

}  // namespace

// Lane helpers of the SIMD block transforms: the saturated X15/X14 products against the
// 32-bit product shifted and saturated, for every 16-bit operand; the hand-scheduled stages and
// transpose against the general forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "dv/kernels/simd_lanes.h"
#include "tests/support/kernels_test_support.h"

namespace {

using namespace simd_lanes;

template <int kShift>
void ExpectExhaustive(int16_t c) {
    const Form form = kShift == 15 ? kX15 : kX14;
    int16_t in[8];
    int16_t out[8];
    for (int base = -32768; base < 32768; base += 8) {
        for (int i = 0; i < 8; ++i) in[i] = static_cast<int16_t>(base + i);
        Store(out, Mul(Load(in), c, form));
        for (int i = 0; i < 8; ++i) {
            const int32_t expected = std::clamp((int32_t{in[i]} * c) >> kShift, -32768, 32767);
            ASSERT_EQ(out[i], expected) << "v " << in[i] << " c " << c << " shift " << kShift;
        }
    }
}

// The constants the transforms use, the edges of the non-saturating range (c below, at and
// just above 1 << shift) and negative and saturating ones.
TEST(SimdLanes, ShiftedProductsMatchTheSaturatedProductForEveryOperand) {
    for (int16_t c : {0, 1, 8352, 9852, 16383, 16384, 16385, 17734, 23170, 32767, -1, -16384, -32768}) {
        ExpectExhaustive<15>(c);
        ExpectExhaustive<14>(c);
    }
}

// The scheduled row stages (with their prescale), column stage and transpose give the bits of
// the prescale and Inverse8 with their forms and of Transpose8, on random words and on rows at
// the extremes (where sums and shifts wrap and the X15/X14 products saturate).
TEST(SimdLanes, ScheduledStagesMatchTheGeneralForms) {
    kernels_test::Lcg rng(77);
    for (int round = 0; round < 4000; ++round) {
        alignas(16) int16_t in[8][8];
        const int kind = round % 4;  // random, extremes, one extreme row, small
        for (int r = 0; r < 8; ++r) {
            for (int i = 0; i < 8; ++i) {
                const int e = rng.Uniform(0, 2);
                const int16_t extreme = static_cast<int16_t>(e == 0 ? 32767 : (e == 1 ? -32768 : 0));
                const int16_t any = static_cast<int16_t>(rng.Uniform(-32768, 32767));
                in[r][i] = kind == 0 ? any
                         : kind == 1 ? extreme
                         : kind == 2 ? (r == round % 8 ? extreme : any)
                                     : static_cast<int16_t>(rng.Uniform(-300, 300));
            }
        }
        V z[8];
        for (int r = 0; r < 8; ++r) z[r] = Load(in[r]);
        auto expectEqual = [&](const V a[8], const V b[8], const char* what) {
            alignas(16) int16_t x[8][8], y[8][8];
            for (int r = 0; r < 8; ++r) {
                Store(x[r], a[r]);
                Store(y[r], b[r]);
            }
            ASSERT_EQ(std::memcmp(x, y, sizeof x), 0) << what << " round " << round;
        };
        // Prescale multipliers: the transform's own, or random words.
        alignas(16) int16_t weights[8][8];
        std::memcpy(weights, inverse_simd::GetTables().weights88, sizeof weights);
        if (round % 3 != 0) {
            for (auto& row : weights)
                for (int16_t& w : row) w = static_cast<int16_t>(rng.Uniform(-32768, 32767));
        }
        V general[8], scheduled[8], prescaled[8];
        for (int r = 0; r < 8; ++r) prescaled[r] = Shl(HiV(z[r], Load(weights[r])), 1);
        Inverse8(prescaled, kRow88Full, general);
        InverseRowScheduled<false>(z, weights, scheduled);
        expectEqual(general, scheduled, "8-8 row stage");
        Inverse8(prescaled, kRow248, general);
        InverseRowScheduled<true>(z, weights, scheduled);
        expectEqual(general, scheduled, "2-4-8 row stage");
        Inverse8(z, kColumnA, general);
        InverseColumnAScheduled(z, scheduled);
        expectEqual(general, scheduled, "column stage");
        for (int r = 0; r < 8; ++r) general[r] = scheduled[r] = z[r];
        Transpose8(general);
        Transpose8Scheduled(scheduled);
        expectEqual(general, scheduled, "transpose");
    }
}

}  // namespace

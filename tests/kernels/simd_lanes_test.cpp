// Lane helpers of the SIMD block transforms: the saturated X15/X14 products against the
// 32-bit product shifted and saturated, for every 16-bit operand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "dv/kernels/simd_lanes.h"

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

}  // namespace

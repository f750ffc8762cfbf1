// The compile-time dequantisation multipliers against the shift tables built at start, and the
// multiply form against the shift form.
#include <gtest/gtest.h>

#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_decode_internal.h"

namespace {

using segment_decode_detail::DequantiseBy;
using segment_decode_detail::Dequantise;

TEST(DequantMultipliers, AreOneShiftedByTheDequantShifts) {
    ASSERT_EQ(InitSegmentCodecTables(), 0);
    for (int32_t t = 0; t < kQuantTableCount; ++t) {
        for (int32_t p = 0; p < 64; ++p) {
            const uint16_t shift = QuantTables.dequantShiftTables[t][p];
            ASSERT_LT(shift, 16u);
            EXPECT_EQ(DequantMultiplierTables.tables[t][p], 1u << shift) << t << " " << p;
        }
    }
    // The selection by header fields picks the same table as the shift selection.
    for (uint32_t qno = 0; qno < 16; ++qno) {
        for (uint32_t c = 0; c < 4; ++c) {
            for (uint32_t mode = 0; mode < 2; ++mode) {
                const uint16_t* s = segment_decode_detail::DequantTable(qno, c, mode);
                const uint16_t* m = segment_decode_detail::DequantMultipliers(qno, c, mode);
                for (int32_t p = 0; p < 64; ++p) ASSERT_EQ(m[p], 1u << s[p]);
            }
        }
    }
}

TEST(DequantMultipliers, MultiplyEqualsShiftKeptTo16Bits) {
    // Every value a code, escape or DC can give (and beyond), at every shift up to 15.
    for (uint16_t shift = 0; shift < 16; ++shift) {
        const uint16_t m = static_cast<uint16_t>(1u << shift);
        for (int32_t v = -1024; v <= 1024; ++v) {
            ASSERT_EQ(DequantiseBy(v, m), Dequantise(v, shift)) << v << " " << shift;
        }
    }
}

}  // namespace

// The compile-time shift keys against the shift tables built at start: each key holds the
// table's shifts at positions 1, 6, 21 and 44, and settings of equal keys have equal tables
// (what lets the encoder reuse a block quantised under another setting).
#include <gtest/gtest.h>

#include <cstring>

#include "dv/segment/quant_tables.h"

namespace {

TEST(QuantShiftKeys, AreTheTablesFourShiftsAndIdentifyTheTables) {
    ASSERT_EQ(InitSegmentCodecTables(), 0);
    for (uint32_t qno = 0; qno < 16; ++qno) {
        for (uint32_t k = 0; k < 8; ++k) {
            const uint8_t* s = QuantShiftTableFor(qno, k & 3, k >> 2);
            ASSERT_NE(s, nullptr);
            const uint32_t key = QuantShiftKeys.keys[qno][k];
            EXPECT_EQ(key, s[1] | s[6] << 8 | s[21] << 16 | static_cast<uint32_t>(s[44]) << 24)
                << qno << " " << k;
            EXPECT_NE(key, 0xFFFFFFFFu);
            for (uint32_t qno2 = 0; qno2 < 16; ++qno2) {
                for (uint32_t k2 = 0; k2 < 8; ++k2) {
                    const uint8_t* s2 = QuantShiftTableFor(qno2, k2 & 3, k2 >> 2);
                    EXPECT_EQ(QuantShiftKeys.keys[qno2][k2] == key, std::memcmp(s, s2, 64) == 0)
                        << qno << " " << k << " / " << qno2 << " " << k2;
                }
            }
        }
    }
}

}  // namespace

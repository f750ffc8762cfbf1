// Candidate counts of the SIMD segment encoder (AnalyzeBlocks): every block's code bits under
// its macroblock's QNO and its own hint class and DCT mode, against the portable coder, with
// QNOs that change between macroblocks and settings that have no shift table.
#include <gtest/gtest.h>

#include <memory>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"

using namespace segenc_oracle;

namespace {

constexpr uint32_t kNoTableBits = 0x00FFFFFFu;  // charged where a setting has no shift table

class CandidateCountTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

TEST_F(CandidateCountTest, EveryBlockIsCountedWithItsOwnSetting) {
    Rng rng(77);
    auto simd = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    auto portable = std::make_unique<DVVideoSegment>(2);
    int refused = 0;
    for (int trial = 0; trial < 120; ++trial) {
        const int n = trial % 2 ? 6 : 4;
        simd->blocksPerMacroblock = n;
        SegmentInput in = RandomSegment(rng, n, trial % 4);
        // Runs of equal QNOs and changes between neighbours; now and then a QNO, class or
        // mode out of range.
        uint32_t qno[5], hints[30];
        for (int m = 0; m < 5; ++m) qno[m] = m > 0 && rng.Chance(40) ? qno[m - 1] : rng.Range(0, 15);
        if (rng.Chance(20)) qno[rng.Range(0, 4)] = rng.Chance(50) ? 16 : 0xFFFFFFFFu;
        for (int i = 0; i < 5 * n; ++i) {
            hints[i] = rng.Chance(5) ? 4 : rng.Range(0, 3);
            if (rng.Chance(5)) in.modes[i] = 2;
        }
        uint32_t bitTable[30 * 5] = {};
        const int column = rng.Range(0, 4);
        const uint32_t total = simd->AnalyzeBlocks(qno, hints, in.coef, in.modes, bitTable, column);
        uint32_t sum = 0;
        for (int i = 0; i < 5 * n; ++i) {
            uint32_t bits = kNoTableBits, lost = 0;
            if (qno[i / n] > 15 || hints[i] > 3 || in.modes[i] > 1) {
                ++refused;
            } else {
                ASSERT_EQ(portable->QuantizeBlock(in.coef + 64 * i, qno[i / n], hints[i], in.modes[i], 0, &bits, &lost), 0);
            }
            ASSERT_EQ(bitTable[5 * i + column], bits) << "trial " << trial << " block " << i;
            sum += bits;
        }
        EXPECT_EQ(total, sum) << "trial " << trial;
    }
    EXPECT_GT(refused, 100);
}

}  // namespace

// The spill-over passes of the fast decoder on segments whose macroblocks differ: some with every
// block ending in its own area (their free bits are first needed, if at all, by the pass over
// the whole segment), some whose blocks run on through the free bits of their macroblock or of
// the whole segment, in every arrangement, with and without more code than the segment holds.
// Oracles: the portable decoder, and the model's values of the codes the packer placed.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/support/segment_bitwriter.h"
#include "tests/support/segment_decode_copy.h"

namespace {

constexpr int16_t kSentinel = 0x7A5A;

class SpillPassOrderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// Code sizes of a macroblock: 0 all short (ending in their own areas), 1 all long, 2 mixed.
int BlockBits(std::mt19937& rng, int kind) {
    const bool longBlock = kind == 1 || (kind == 2 && rng() % 2 == 0);
    return longBlock ? 100 + static_cast<int>(rng() % 300) : 16 + static_cast<int>(rng() % 50);
}

TEST_F(SpillPassOrderTest, MacroblocksOfEveryKindGiveThePortableAndTheModelValues) {
    std::mt19937 rng(61);
    for (const segtest::SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        const int n = layout->blocksPerMacroblock;
        DVVideoSegment portable(layout->rateCode);
        DVVideoSegment_IntelSSE2 fast(layout->rateCode);
        int overflowing = 0;
        for (int iter = 0; iter < 729; ++iter) {
            // Every arrangement of kinds over the five macroblocks (3^5 = 243), three times.
            int kinds[5];
            for (int m = 0, code = iter % 243; m < 5; ++m, code /= 3) kinds[m] = code % 3;
            std::vector<segtest::TestBlock> blocks;
            std::vector<segtest::BitString> codes;
            for (int m = 0; m < 5; ++m) {
                for (int b = 0; b < n; ++b) {
                    blocks.push_back(segtest::RandomBlock(rng, BlockBits(rng, kinds[m])));
                    codes.push_back(segtest::BlockCode(blocks.back()));
                }
            }
            int qno[5], sta[5] = {};
            for (int& q : qno) q = static_cast<int>(rng() % 16);
            std::vector<uint8_t> background(segtest::kSegmentBytes);
            for (uint8_t& byte : background) byte = static_cast<uint8_t>(rng());
            const segtest::PackedSegment packed = segtest::PackSegment(*layout, codes, qno, sta, background);
            for (bool placed : packed.placed) overflowing += placed ? 0 : 1;

            auto fill = [](size_t) { return kSentinel; };
            const segtest::DecodedSegment a = segtest::DecodeCopy(portable, packed.bytes, fill, 0);
            const segtest::DecodedSegment d = segtest::DecodeCopy(fast, packed.bytes, fill, 0);
            ASSERT_EQ(a.status, kDVOk);
            ASSERT_EQ(d.status, a.status) << "iteration " << iter;
            ASSERT_EQ(d.mask, a.mask) << "iteration " << iter;
            ASSERT_EQ(d.coefficients, a.coefficients) << "iteration " << iter;
            // The model: every code the packer placed is decoded.
            for (size_t k = 0; k < blocks.size(); ++k) {
                const segtest::ExpectedBlock e = segtest::ExpectedDecode(
                    blocks[k], qno[k / static_cast<size_t>(n)], packed.placed[k] ? -1 : packed.bitsPlaced[k]);
                for (int p = 0; p < 64; ++p) {
                    if (!e.written[p]) continue;
                    ASSERT_EQ(d.coefficients[64 * k + static_cast<size_t>(p)], e.coefficient[p])
                        << "iteration " << iter << " block " << k << " position " << p;
                }
            }
        }
        // Both kinds of segment occurred: complete ones and ones with codes cut off.
        EXPECT_GT(overflowing, 0);
    }
}

}  // namespace

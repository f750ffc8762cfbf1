// State the fast segment body leaves when a block's own area holds a malformed code: the same
// status, mask and coefficient buffer as the portable body (blocks decoded before the bad one
// complete, the bad one partly, every later block untouched), with the bad block at every place
// of a macroblock.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/support/segment_bitwriter.h"
#include "tests/support/segment_decode_copy.h"

namespace {

using segtest::BitString;
using segtest::SegmentLayout;
using segtest::TestBlock;

using Result = segtest::DecodedSegment;

// The coefficient buffer starts with a position pattern.
Result Decode(DVVideoSegment& coder, const std::vector<uint8_t>& bytes) {
    return segtest::DecodeCopy(coder, bytes, [](size_t i) { return static_cast<int16_t>(0x4000 + i); }, 0xDEADBEEF);
}

// A short block whose last code places a coefficient past position 64 with its end of block
// still to come: coefficient 63 is set, then (1, 1) follows.
TestBlock PastTheEndBlock(std::mt19937& rng) {
    TestBlock b;
    b.dc = static_cast<int>(rng() % 512) - 256;
    b.dctMode = static_cast<int>(rng() % 2);
    b.blockClass = static_cast<int>(rng() % 4);
    b.terms = {{0, 3}, {60, -2}};  // positions 1 and 62
    b.terms.push_back({0, 1});      // position 63
    b.extraCodes = segtest::PairCodes(1, 1);
    return b;
}

class FastDecodeErrorStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

TEST_F(FastDecodeErrorStateTest, MalformedBlockAnywhereLeavesThePortableState) {
    std::mt19937 rng(61);
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        DVVideoSegment portable(layout->rateCode);
        DVVideoSegment_IntelSSE2 fast(layout->rateCode);
        const int n = layout->blocksPerMacroblock;
        for (int m : {0, 2, 4}) {
            for (int b = 0; b < n; ++b) {
                segtest::RandomSegment r = segtest::MakeRandomSegment(rng, *layout, 16, 300);
                r.blocks[static_cast<size_t>(m * n + b)] = PastTheEndBlock(rng);
                std::vector<BitString> codes;
                for (const TestBlock& t : r.blocks) codes.push_back(segtest::BlockCode(t));
                const segtest::PackedSegment packed = segtest::PackSegment(*layout, codes, r.qno, r.sta);
                const Result a = Decode(portable, packed.bytes);
                const Result f = Decode(fast, packed.bytes);
                SCOPED_TRACE(testing::Message() << "rate " << layout->rateCode << " block " << m * n + b);
                ASSERT_EQ(a.status, kDVErrVLD);
                EXPECT_EQ(f.status, a.status);
                EXPECT_EQ(f.mask, a.mask);
                EXPECT_EQ(f.coefficients, a.coefficients);
                // Nothing after the bad block was touched.
                for (size_t i = static_cast<size_t>(64 * (m * n + b + 1)); i < f.coefficients.size(); ++i) {
                    ASSERT_EQ(f.coefficients[i], static_cast<int16_t>(0x4000 + i)) << "element " << i;
                }
            }
        }
    }
}

}  // namespace

// Segment decoding: segments built by the test-side writer and packer decode to the values the
// DV rules give, in the portable and the fast body; the two bodies agree; malformed codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/support/segment_bitwriter.h"
#include "tests/support/segment_decode_copy.h"

namespace {

using segtest::BitString;
using segtest::CodeWord;
using segtest::SegmentLayout;
using segtest::TestBlock;

// Positions the decoder leaves alone keep this value, so a comparison tells an unwritten position
// from one decoded as zero. A decoder that cleared whole blocks first would fail.
constexpr int16_t kSentinel = 0x5A5A;

// Test parameter that picks the class under test; several cases below expect different answers
// from the two.
enum class Body { kPortable, kFast };
// GoogleTest accepts only alphanumeric, unique suffixes here, so a new enumerator needs its own
// name instead of falling into "Fast".
std::string BodyName(const ::testing::TestParamInfo<Body>& info) {
    return info.param == Body::kPortable ? "Portable" : "Fast";
}

// Both bodies are driven through the base class, so one test text serves either. The rate code has
// to come from the layout the bytes were packed with, because it sets the number of blocks per
// macroblock.
std::unique_ptr<DVVideoSegment> MakeCoder(Body body, const SegmentLayout& layout) {
    if (body == Body::kPortable) return std::make_unique<DVVideoSegment>(layout.rateCode);
    return std::make_unique<DVVideoSegment_IntelSSE2>(layout.rateCode);
}

using Decoded = segtest::DecodedSegment;

// fullDecode defaults to 1 because the fast body stops after the own areas when it is 0, and
// blocks that spill would then differ from the whole-code model.
Decoded Decode(DVVideoSegment& coder, const std::vector<uint8_t>& bytes, int32_t fullDecode = 1) {
    return segtest::DecodeCopy(coder, bytes, [](size_t) { return kSentinel; }, 0xDEADBEEF, fullDecode);
}

// A built segment with what the decoder must produce.
struct Scenario {
    // Held by pointer and not owned, so it must refer to a layout that outlives the scenario.
    const SegmentLayout* layout = &segtest::Layout25();
    std::vector<TestBlock> blocks;
    // One QNO per macroblock. The default of 8 is relied on by the malformed-code test further
    // down, which passes a literal 8 to the model.
    int qno[5] = {8, 8, 8, 8, 8};
    int sta[5] = {0, 0, 0, 0, 0};
    segtest::PackedSegment packed;

    // Codes the blocks in index order and lays them over random background bytes, so a decoder
    // that ran past an end of block would meet noise, not zeros. Call it after the last change to
    // blocks, qno or sta: packed is a snapshot and does not follow later edits. The fixed default
    // seed keeps runs repeatable.
    void Pack(uint32_t seed = 1) {
        std::vector<BitString> codes;
        for (const TestBlock& b : blocks) codes.push_back(segtest::BlockCode(b));
        std::mt19937 rng(seed);
        std::vector<uint8_t> background(segtest::kSegmentBytes);
        for (uint8_t& b : background) b = static_cast<uint8_t>(rng());
        packed = segtest::PackSegment(*layout, codes, qno, sta, background);
    }
    // Codes the block afresh on each call, so the answer follows edits to blocks even before Pack.
    // It is the full code length, with no cap at the area size or at what was really placed.
    int CodeBits(int k) const { return segtest::BlockCode(blocks[static_cast<size_t>(k)]).size(); }
};

// Compares every block with the model: complete codes placed, the rest untouched.
void ExpectMatchesModel(const Scenario& s, const Decoded& d, bool ownAreaOnly = false) {
    // A fatal assertion in a helper returns from the helper alone, so the calling test carries on
    // with its next statement.
    ASSERT_EQ(d.status, kDVOk);
    const int n = s.layout->blocksPerMacroblock;
    uint32_t mask = 0;
    for (int k = 0; k < 5 * n; ++k) {
        const TestBlock& b = s.blocks[static_cast<size_t>(k)];
        // Bit k belongs to block k of the segment. The largest index is 29 with six blocks per
        // macroblock and 19 with four, so 32 bits suffice.
        if (b.dctMode) mask |= 1u << k;
        // -1 tells the model that the whole code was placed. Otherwise it gets the number of bits
        // the packer found room for, and codes cut off by that limit must not appear in the
        // output.
        int placed = s.packed.placed[static_cast<size_t>(k)] ? -1 : s.packed.bitsPlaced[static_cast<size_t>(k)];
        // Models a decode without spill passes: a 260-bit code in a 112-bit area counts as 112
        // bits, while a 40-bit code stays at 40.
        if (ownAreaOnly) {
            const int own = s.layout->areaCapacity[k % n];
            placed = std::min(s.CodeBits(k), own);
        }
        // k / n is the macroblock, whose QNO holds for its blocks: with six blocks, block 13 uses
        // qno[2].
        const segtest::ExpectedBlock e = segtest::ExpectedDecode(b, s.qno[k / n], placed);
        for (int p = 0; p < 64; ++p) {
            const int16_t want = e.written[p] ? e.coefficient[p] : kSentinel;
            ASSERT_EQ(d.coefficients[static_cast<size_t>(64 * k + p)], want)
                << "block " << k << " position " << p;
        }
    }
    EXPECT_EQ(d.mask, mask);
}

// A block of at least `bits` code bits (header included), not far above.
TestBlock BlockOfBits(int bits, uint32_t seed) {
    // Draws again from the same generator until a block is long enough, so attempts differ but a
    // given seed returns the same block. There is no attempt limit, so a length that RandomBlock
    // cannot reach would loop forever.
    std::mt19937 rng(seed);
    for (;;) {
        TestBlock b = segtest::RandomBlock(rng, bits);
        if (segtest::BlockCode(b).size() >= bits) return b;
    }
}

// Builds blocks of at least the given length but does not pack them, so callers can replace some
// first. Seeds are seed * 100 + k: seed 3 gives 300 to 329, and since k stays below 30, different
// seeds do not share blocks.
Scenario Uniform(const SegmentLayout& layout, int bits, uint32_t seed) {
    Scenario s;
    s.layout = &layout;
    for (int k = 0; k < 5 * layout.blocksPerMacroblock; ++k) s.blocks.push_back(BlockOfBits(bits, seed * 100 + k));
    return s;
}

// Runs each case once per body. The codec tables are process-wide state, not part of the coder, so
// a case that frees them has to build them again before it ends.
class SegmentDecodeTest : public ::testing::TestWithParam<Body> {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// With no spill the full and the own-area-only decode must give the same result, so one model
// serves both flag values.
TEST_P(SegmentDecodeTest, BlocksThatFitTheirOwnAreas) {
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        Scenario s = Uniform(*layout, 60, 3);
        // QNOs 0, 3, 6, 9 and 12 make a decoder that used one macroblock's QNO for another show
        // up.
        for (int m = 0; m < 5; ++m) s.qno[m] = 3 * m;
        s.Pack();
        for (int k = 0; k < 5 * layout->blocksPerMacroblock; ++k) {
            // Checks the premise of the test: if a block overflowed, the fast body would leave it
            // partial at flag 0 and the second comparison would fail.
            ASSERT_LE(s.CodeBits(k), layout->areaCapacity[k % layout->blocksPerMacroblock]);
        }
        auto coder = MakeCoder(GetParam(), *layout);
        ExpectMatchesModel(s, Decode(*coder, s.packed.bytes, 1));
        ExpectMatchesModel(s, Decode(*coder, s.packed.bytes, 0));
    }
}

// Exercises the second pass, in which the rest of a long code continues in the unused bits of its
// own macroblock.
TEST_P(SegmentDecodeTest, SpillWithinTheMacroblock25) {
    // Block 0 (a luma block) and block 4 (a chroma block) overflow into the free bits of the
    // other blocks of their macroblock, in the order 0-5.
    Scenario s = Uniform(segtest::Layout25(), 40, 5);
    // At least 148 bits are left after the 112-bit own area. The 40-bit neighbours leave at most
    // 72 bits in each of areas 1 and 2, 144 together, so the code has to run on into a third area.
    s.blocks[0] = BlockOfBits(260, 51);
    // Block 10 is block 4 of macroblock 1. Its own area holds 80 bits, so at least 120 bits spill,
    // and the search for room starts at area 0, before its own area.
    s.blocks[6 + 4] = BlockOfBits(200, 52);
    s.Pack();
    ASSERT_GT(s.CodeBits(0), 112);
    ASSERT_GT(s.CodeBits(10), 80);
    // Both codes must have been placed whole, or the test would be checking truncation instead of
    // spill order.
    ASSERT_TRUE(s.packed.placed[0] && s.packed.placed[10]);
    auto coder = MakeCoder(GetParam(), *s.layout);
    ExpectMatchesModel(s, Decode(*coder, s.packed.bytes));
}

TEST_P(SegmentDecodeTest, SpillWithinTheMacroblock50UsesTheSpareAreasInByteOrder) {
    // At 50 Mb/s the order is 0, 4, 1, 5, 2, 3: block 0's overflow goes to spare area 4 right
    // after its own area; block 1's takes what is left of area 0, then area 4, then area 5.
    for (int longBlock : {0, 1}) {
        // The two positions of the long block separate the cases: block 0 finds a spare area
        // straight after its own, block 1 must first go back to area 0.
        Scenario s = Uniform(segtest::Layout50(), 40, 7);
        s.blocks[static_cast<size_t>(longBlock)] = BlockOfBits(240, 70 + longBlock);
        // This is the same block position in macroblock 1, with a longer code. For block 1 at
        // least 218 bits are left over: at most 72 go to area 0 and 96 to area 4, so 50 or more
        // reach area 5.
        s.blocks[static_cast<size_t>(4 + longBlock)] = BlockOfBits(330, 80 + longBlock);
        s.Pack();
        // More than the own area plus one 96-bit spare area, so block 0 cannot end in area 4 and
        // its continuation into area 1 is tested too.
        ASSERT_GT(s.CodeBits(longBlock), 112 + 96);
        ASSERT_TRUE(s.packed.placed[static_cast<size_t>(longBlock)]);
        ASSERT_TRUE(s.packed.placed[static_cast<size_t>(4 + longBlock)]);
        auto coder = MakeCoder(GetParam(), *s.layout);
        ExpectMatchesModel(s, Decode(*coder, s.packed.bytes));
    }
}

// Exercises the third pass, where codes that do not fit their own macroblock continue in the
// others.
TEST_P(SegmentDecodeTest, SpillAcrossMacroblocks) {
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        // Six 170-bit codes are 1020 bits against 608 in a macroblock at 25 Mb/s; four are 680
        // against 576 at 50 Mb/s. So macroblock 0 must overflow at both rates, and macroblock 2
        // with its longer codes as well.
        const int n = layout->blocksPerMacroblock;
        // Macroblocks 0 and 2 overflow; 2 takes bits from 0 (if left), 1, 3 and 4.
        Scenario s = Uniform(*layout, 30, 9);
        for (int b = 0; b < n; ++b) {
            s.blocks[static_cast<size_t>(b)] = BlockOfBits(170, 90 + b);
            s.blocks[static_cast<size_t>(2 * n + b)] = BlockOfBits(190, 190 + b);
        }
        s.Pack();
        int overflowing = 0;
        for (int k = 0; k < 5 * n; ++k) {
            // The 30-bit blocks of macroblocks 1, 3 and 4 have to leave enough room for both
            // overflows. This fails if the chosen lengths outgrow that room.
            ASSERT_TRUE(s.packed.placed[static_cast<size_t>(k)]) << k;
            overflowing += s.CodeBits(k) > layout->areaCapacity[k % n];
        }
        ASSERT_GE(overflowing, n);
        auto coder = MakeCoder(GetParam(), *layout);
        ExpectMatchesModel(s, Decode(*coder, s.packed.bytes));
    }
}

// Running out of room is a normal outcome, not an error: the decoder answers kDVOk and keeps the
// codes that arrived complete.
TEST_P(SegmentDecodeTest, ExhaustedSpillLeavesBlocksPartial) {
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        // Thirty 150-bit codes need 4500 bits where 3040 exist, and twenty need 3000 where 2880
        // exist, so some block must stay incomplete at either rate.
        Scenario s = Uniform(*layout, 150, 11);
        s.Pack();
        const int incomplete = static_cast<int>(std::count(s.packed.placed.begin(), s.packed.placed.end(), false));
        ASSERT_GT(incomplete, 0);
        auto coder = MakeCoder(GetParam(), *layout);
        ExpectMatchesModel(s, Decode(*coder, s.packed.bytes));
    }
}

TEST_P(SegmentDecodeTest, QnoIsReadFromEachDifBlockAndStaIsIgnored) {
    Scenario s = Uniform(segtest::Layout25(), 90, 13);
    // The same blocks in every macroblock, class 1, so only QNO changes the values.
    for (int m = 0; m < 5; ++m) {
        for (int b = 0; b < 6; ++b) {
            // At m = 0 the copy goes onto itself and only the class changes; the later macroblocks
            // then take their blocks from macroblock 0.
            s.blocks[static_cast<size_t>(6 * m + b)] = s.blocks[static_cast<size_t>(b)];
            s.blocks[static_cast<size_t>(6 * m + b)].blockClass = 1;
        }
    }
    const int qnos[5] = {0, 4, 8, 12, 15};
    for (int m = 0; m < 5; ++m) {
        s.qno[m] = qnos[m];
        // STA runs from 15 down to 11, so it is non-zero in all five DIF blocks. A decoder that
        // acted on it would change its answer.
        s.sta[m] = 15 - m;
    }
    s.Pack();
    auto coder = MakeCoder(GetParam(), *s.layout);
    const Decoded d = Decode(*coder, s.packed.bytes);
    ExpectMatchesModel(s, d);
    // Position 40 (area 2) of macroblock m is shifted by the group of its QNO.
    for (int m = 1; m < 5; ++m) {
        // A check on the test data: if these QNOs shifted position 40 like QNO 0 does, decoding
        // with the wrong macroblock's QNO could go unnoticed there.
        EXPECT_NE(segtest::QuantShift(qnos[m], 1, 40), segtest::QuantShift(qnos[0], 1, 40));
    }
}

TEST_P(SegmentDecodeTest, DctModeMaskHasExactlyTheTwoFourEightBlocks) {
    // No block, all thirty, the odd-numbered ones, and blocks 0 and 5 alone, which are the first
    // and last of macroblock 0.
    for (uint32_t pattern : {0u, 0x3FFFFFFFu, 0x2AAAAAAAu, 0x00000021u}) {
        Scenario s = Uniform(segtest::Layout25(), 50, 15);
        // The mode is a bit of the coded header, so it has to be set before Pack.
        for (int k = 0; k < 30; ++k) s.blocks[static_cast<size_t>(k)].dctMode = (pattern >> k) & 1;
        s.Pack();
        auto coder = MakeCoder(GetParam(), *s.layout);
        const Decoded d = Decode(*coder, s.packed.bytes);
        EXPECT_EQ(d.mask, pattern);
        ExpectMatchesModel(s, d);
    }
}

TEST_P(SegmentDecodeTest, DecodeFlagZeroSkipsTheSpillPassesOnlyInTheFastBody) {
    Scenario s = Uniform(segtest::Layout25(), 40, 17);
    s.blocks[0] = BlockOfBits(300, 171);
    // Block 8 is block 2 of macroblock 1, so the flag is tested in two macroblocks.
    s.blocks[8] = BlockOfBits(250, 172);
    s.Pack();
    auto coder = MakeCoder(GetParam(), *s.layout);
    const Decoded d = Decode(*coder, s.packed.bytes, 0);
    // The portable body ignores the flag and decodes whole codes. The fast body keeps what the
    // first 112 bits of blocks 0 and 8 hold, and still answers kDVOk.
    ExpectMatchesModel(s, d, /*ownAreaOnly=*/GetParam() == Body::kFast);
}

TEST_P(SegmentDecodeTest, AlternateSlotsAnswerWhatSlotZeroAnswers) {
    std::mt19937 rng(19);
    const segtest::RandomSegment r = segtest::MakeRandomSegment(rng, segtest::Layout25(), 20, 300);
    auto coder = MakeCoder(GetParam(), segtest::Layout25());
    const Decoded d0 = Decode(*coder, r.packed.bytes);
    // The same fill as in Decode, so comparing whole vectors also proves that the alternate
    // entries leave the same positions untouched.
    std::vector<int16_t> c1(d0.coefficients.size(), kSentinel), c2(c1);
    uint32_t m1 = 0, m2 = 0;
    EXPECT_EQ(coder->DecodeSegmentAlt1(r.packed.bytes.data(), c1.data(), &m1, 1), d0.status);
    EXPECT_EQ(coder->DecodeSegmentAlt2(r.packed.bytes.data(), c2.data(), &m2, 1), d0.status);
    EXPECT_EQ(c1, d0.coefficients);
    EXPECT_EQ(c2, d0.coefficients);
    EXPECT_EQ(m1, d0.mask);
    EXPECT_EQ(m2, d0.mask);
}

// One pointer is null per call, so each check is seen by itself. The tables must be built here,
// since their absence is reported before a null pointer is.
TEST_P(SegmentDecodeTest, NullPointersAnswerInvalidPointer) {
    auto coder = MakeCoder(GetParam(), segtest::Layout25());
    std::vector<uint8_t> seg(400, 0);
    std::vector<int16_t> coef(30 * 64, 0);
    uint32_t mask = 0;
    EXPECT_EQ(coder->DecodeSegment(nullptr, coef.data(), &mask, 1), kDVErrInvalidPointer);
    EXPECT_EQ(coder->DecodeSegment(seg.data(), nullptr, &mask, 1), kDVErrInvalidPointer);
    EXPECT_EQ(coder->DecodeSegment(seg.data(), coef.data(), nullptr, 1), kDVErrInvalidPointer);
}

// A block whose codes are given directly, in block 0 of an otherwise simple segment.
Scenario WithFirstBlockCodes(const std::vector<std::pair<int, int>>& terms,
                             const std::vector<CodeWord>& extra, const SegmentLayout& layout) {
    // Only the AC part of block 0 is replaced. DC, mode and class stay as drawn, and the extra
    // codes follow the regular terms, so they are met at the position where the terms end.
    Scenario s = Uniform(layout, 30, 21);
    TestBlock& b = s.blocks[0];
    b.terms = terms;
    b.extraCodes = extra;
    s.Pack();
    return s;
}

// The first-pass rules for codes that no well-formed segment holds.
struct MalformedCase {
    // Holds one status per body because the two differ on purpose: the fast body accepts some
    // codes that the portable one rejects, and in one case the reverse.
    const char* name;
    std::vector<std::pair<int, int>> terms;
    std::vector<CodeWord> extra;
    DVStatus portable;
    DVStatus fast;
};

TEST_P(SegmentDecodeTest, MalformedCodesInTheOwnArea) {
    // Positions start at 1, and a pair (run, amplitude) moves on by run + 1. So (61, 0) goes from
    // 1 to 63, (0, 5) then fills 63 and leaves the position at 64, and (1, 1) read at 63 aims at
    // exactly 64.
    const std::vector<MalformedCase> cases = {
        {"amplitude escape below 23", {{0, 3}}, {{0, 22, segtest::AmplitudeEscape(22)}}, kDVErrVLD, kDVOk},
        {"amplitude escape of 0", {}, {{0, 0, segtest::AmplitudeEscape(0)}}, kDVErrVLD, kDVOk},
        {"run escape of 5", {{0, 1}}, {{5, 0, segtest::RunEscape(5)}}, kDVErrVLD, kDVOk},
        {"run escape of 62", {}, {{62, 0, segtest::RunEscape(62)}}, kDVErrVLD, kDVOk},
        // p = 10 + run 61: past position 64 with bits left.
        {"target past 64", {{8, 2}}, {{61, 0, segtest::RunEscape(61)}}, kDVErrVLD, kDVErrVLD},
        // Positions 1-63 filled, then one more code at 64.
        {"code at 64", {{61, 0}, {0, 5}}, {{0, 7, segtest::OwnCode(0, 7)}}, kDVErrVLD, kDVErrVLD},
        // A target of exactly 64 from 63 is passed over by the portable body only.
        {"target exactly 64", {{61, 0}}, {{1, 1, segtest::OwnCode(1, 1)}}, kDVOk, kDVErrVLD},
        // (0, +-1) at 64 stores nothing in either body.
        {"unit code at 64", {{61, 0}, {0, 5}}, {{0, -1, segtest::OwnCode(0, -1)}}, kDVOk, kDVOk},
    };
    for (const MalformedCase& c : cases) {
        const Scenario s = WithFirstBlockCodes(c.terms, c.extra, segtest::Layout25());
        auto coder = MakeCoder(GetParam(), *s.layout);
        const Decoded d = Decode(*coder, s.packed.bytes);
        // Only the status is compared here; what is left in the coefficients after an error is
        // checked in the next test.
        EXPECT_EQ(d.status, GetParam() == Body::kPortable ? c.portable : c.fast) << c.name;
    }
}

TEST_P(SegmentDecodeTest, MalformedCodeStopsWithWhatWasDecodedBefore) {
    // Block 2 of macroblock 0 ends in a run escape that passes position 64: blocks 0 and 1 are
    // complete, block 2 keeps its DC and first four terms, later blocks are untouched.
    Scenario s = Uniform(segtest::Layout25(), 40, 23);
    // Mode bits set in the first three blocks turn the mask into a record of how far decoding got.
    for (int k = 0; k < 3; ++k) s.blocks[static_cast<size_t>(k)].dctMode = 1;
    // These terms fill positions 1 to 4 and leave the position at 5; the escape with run 61 then
    // aims at 5 + 61 = 66.
    s.blocks[2].terms = {{0, 6}, {0, 2}, {0, 1}, {0, 3}};
    s.blocks[2].extraCodes = {{61, 0, segtest::RunEscape(61)}};
    s.Pack();
    auto coder = MakeCoder(GetParam(), *s.layout);
    const Decoded d = Decode(*coder, s.packed.bytes);
    EXPECT_EQ(d.status, kDVErrVLD);
    // Bit 2 is set although block 2 fails, because the header with the mode is read before the AC
    // codes.
    EXPECT_EQ(d.mask & 7u, 7u);
    EXPECT_EQ(d.mask >> 3, 0u);
    for (int k = 0; k < 3; ++k) {
        // The escape past 64 writes nothing, so the whole-block model holds for block 2 too.
        const segtest::ExpectedBlock e = segtest::ExpectedDecode(s.blocks[static_cast<size_t>(k)], 8);
        for (int p = 0; p < 64; ++p) {
            ASSERT_EQ(d.coefficients[static_cast<size_t>(64 * k + p)], e.written[p] ? e.coefficient[p] : kSentinel)
                << k << " " << p;
        }
    }
    for (int p = 0; p < 64; ++p) EXPECT_EQ(d.coefficients[static_cast<size_t>(64 * 3 + p)], kSentinel);
}

// The checks on codes must hold in the spill passes as well as in the first one.
TEST_P(SegmentDecodeTest, AmplitudeEscapeBelow23InTheSpillIsMalformedInThePortableBody) {
    // Block 0 overflows its area; its malformed escape lies in the bits spilled to area 1.
    Scenario s = Uniform(segtest::Layout25(), 30, 25);
    TestBlock& b = s.blocks[0];
    b.terms.clear();
    // The 12-bit header and six 16-bit codes end at bit 108, so the seventh code is split, 4 bits
    // in the own area and 12 in the next. The bad escape starts at bit 124, wholly in the spill.
    for (int i = 0; i < 7; ++i) b.terms.emplace_back(0, 100 + i);  // 7 x 16 bits: past 112
    b.extraCodes = {{0, 9, segtest::AmplitudeEscape(9)}};
    s.Pack();
    ASSERT_GT(s.CodeBits(0), 112 + 16);
    auto coder = MakeCoder(GetParam(), *s.layout);
    const Decoded d = Decode(*coder, s.packed.bytes);
    EXPECT_EQ(d.status, GetParam() == Body::kPortable ? kDVErrVLD : kDVOk);
}

// Uses a coder made while the tables existed, which shows that they are looked at on each decode
// and not only at construction.
TEST_P(SegmentDecodeTest, TablesNotBuiltAnswerNotInitialized) {
    auto coder = MakeCoder(GetParam(), segtest::Layout25());
    std::vector<uint8_t> seg(400, 0);
    std::vector<int16_t> coef(30 * 64, 0);
    uint32_t mask = 0;
    FreeSegmentCodecTables();
    EXPECT_EQ(coder->DecodeSegment(seg.data(), coef.data(), &mask, 1), kDVErrNotInitialized);
    // With both faults present the answer is still kDVErrNotInitialized, so the table check comes
    // before the pointer checks.
    EXPECT_EQ(coder->DecodeSegment(nullptr, coef.data(), &mask, 1), kDVErrNotInitialized);
    // Needed beyond this test: later cases share the tables and build none themselves.
    ASSERT_EQ(InitSegmentCodecTables(), 0);
    EXPECT_EQ(coder->DecodeSegment(seg.data(), coef.data(), &mask, 1), kDVOk);
}

TEST_P(SegmentDecodeTest, RandomWellFormedSegmentsMatchTheModel) {
    // The seeds differ, so the two bodies are tested on different random segments.
    std::mt19937 rng(GetParam() == Body::kPortable ? 27 : 28);
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        auto coder = MakeCoder(GetParam(), *layout);
        for (int iter = 0; iter < 60; ++iter) {
            const int maxBits = 40 + static_cast<int>(rng() % 400);
            segtest::RandomSegment r = segtest::MakeRandomSegment(rng, *layout, 16, maxBits);
            // Filled straight from the generated segment, so Pack must not be called here. sta
            // keeps its default because neither the decoder nor the model uses it.
            Scenario s;
            s.layout = layout;
            s.blocks = r.blocks;
            std::copy(r.qno, r.qno + 5, s.qno);
            s.packed = r.packed;
            ExpectMatchesModel(s, Decode(*coder, s.packed.bytes));
        }
    }
}

// Each TEST_P above is run with both values, and BodyName supplies the readable suffix.
INSTANTIATE_TEST_SUITE_P(Bodies, SegmentDecodeTest, ::testing::Values(Body::kPortable, Body::kFast),
                         BodyName);

// ---- the two bodies side by side ----

class SegmentDecodeBodiesTest : public ::testing::Test {
protected:
    // Suite set-up runs per suite, so this fixture builds the tables itself and its tests also
    // work when filtered to run alone.
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

TEST_F(SegmentDecodeBodiesTest, PortableAndFastAgreeOnRandomWellFormedSegments) {
    std::mt19937 rng(31);
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        DVVideoSegment portable(layout->rateCode);
        DVVideoSegment_IntelSSE2 fast(layout->rateCode);
        for (int iter = 0; iter < 400; ++iter) {
            const int maxBits = 20 + static_cast<int>(rng() % 500);
            const segtest::RandomSegment r = segtest::MakeRandomSegment(rng, *layout, 16, maxBits);
            const Decoded a = Decode(portable, r.packed.bytes);
            const Decoded b = Decode(fast, r.packed.bytes);
            ASSERT_EQ(a.status, kDVOk);
            ASSERT_EQ(b.status, a.status);
            ASSERT_EQ(b.mask, a.mask);
            // Both outputs start from the sentinel, so equality means the bodies wrote the same
            // positions as well as the same values.
            ASSERT_EQ(b.coefficients, a.coefficients) << "iteration " << iter;
        }
    }
}

TEST_F(SegmentDecodeBodiesTest, BytesOutsideTheAreasAreNeverRead) {
    // ID bytes, and at 50 Mb/s bytes 18, 19, 46 and 47 of each DIF block, do not matter.
    std::mt19937 rng(33);
    for (const SegmentLayout* layout : {&segtest::Layout25(), &segtest::Layout50()}) {
        DVVideoSegment portable(layout->rateCode);
        DVVideoSegment_IntelSSE2 fast(layout->rateCode);
        for (int iter = 0; iter < 40; ++iter) {
            const segtest::RandomSegment r = segtest::MakeRandomSegment(rng, *layout, 16, 400);
            std::vector<uint8_t> changed = r.packed.bytes;
            for (int m = 0; m < 5; ++m) {
                // Byte 3 is left alone because it carries the QNO, which does change the result.
                for (int i : {0, 1, 2}) changed[static_cast<size_t>(80 * m + i)] ^= 0xFF;
                if (layout->blocksPerMacroblock == 4) {
                    // These bytes lie between the areas: area 0 is bytes 4-17, spare area 4 is
                    // 20-31, area 1 is 32-45 and spare area 5 is 48-59.
                    for (int i : {18, 19, 46, 47}) changed[static_cast<size_t>(80 * m + i)] ^= 0xFF;
                }
            }
            for (DVVideoSegment* coder : {static_cast<DVVideoSegment*>(&portable), static_cast<DVVideoSegment*>(&fast)}) {
                const Decoded a = Decode(*coder, r.packed.bytes);
                const Decoded b = Decode(*coder, changed);
                ASSERT_EQ(a.coefficients, b.coefficients);
                ASSERT_EQ(a.mask, b.mask);
            }
        }
    }
}

// ---- the first-pass and spill routines as separate operations ----

TEST_F(SegmentDecodeBodiesTest, OwnAreaAndContinueOperationsDecodeOneBlock) {
    const TestBlock block = BlockOfBits(200, 41);
    const BitString code = segtest::BlockCode(block);
    ASSERT_GT(code.size(), 112);
    // Keeps the rest of the code inside the 160 bits offered to the second call, so the block can
    // finish there.
    ASSERT_LT(code.size(), 112 + 160);
    // Own area of 112 bits, then a spare range of 96 bits holding the rest.
    std::vector<uint8_t> own(14, 0), spare(12 + 20, 0);
    for (int i = 0; i < code.size(); ++i) {
        std::vector<uint8_t>& dst = i < 112 ? own : spare;
        const int at = i < 112 ? i : i - 112;
        // Bits are stored from the most significant end: code bit 115 becomes bit 3 of the spare
        // range, which is mask 0x10 of its byte 0.
        if (code.Bit(i)) dst[static_cast<size_t>(at >> 3)] |= static_cast<uint8_t>(0x80u >> (at & 7));
    }
    DVVideoSegment coder(2);
    std::vector<int16_t> coef(64, kSentinel);
    DVVideoSegment::AreaDecodeState area{};
    DVVideoSegment::BlockDecodeState state{};
    uint32_t mask = 0;
    // The last two arguments are the mask bit to set for this block and the QNO, as the checks on
    // mask and the table lookup for QNO 7 show.
    ASSERT_EQ(coder.DecodeBlockOwnArea(own.data(), &area, 112, coef.data(), &state, &mask, 5, 7), kDVOk);
    // An unfinished block has used up its area, so the area is full while the block is not done.
    // The state then carries the cut code into the next call.
    EXPECT_EQ(area.full, 1);
    EXPECT_EQ(state.done, 0);
    EXPECT_EQ(mask, block.dctMode ? 1u << 5 : 0u);
    // The continuation takes the shift table ready chosen, so it must be the one for the QNO,
    // class and mode of the block's own header.
    const uint16_t* dq = DequantShiftTableFor(7, static_cast<uint32_t>(block.blockClass),
                                              static_cast<uint32_t>(block.dctMode));
    ASSERT_NE(dq, nullptr);
    DVVideoSegment::AreaDecodeState spareState{0, 0};
    ASSERT_EQ(coder.ContinueBlockDecode(spare.data(), &spareState, 160, coef.data(), &state, dq), kDVOk);
    EXPECT_EQ(state.done, 1);
    EXPECT_EQ(spareState.full, 0);
    // The offset stops right behind the end of block, where another block's spill could go on.
    EXPECT_EQ(spareState.freeOffset, code.size() - 112);
    const segtest::ExpectedBlock e = segtest::ExpectedDecode(block, 7);
    for (int p = 0; p < 64; ++p) ASSERT_EQ(coef[static_cast<size_t>(p)], e.written[p] ? e.coefficient[p] : kSentinel) << p;

    // Nothing left to read: -28; bad arguments: -24.
    DVVideoSegment::AreaDecodeState full{1, 160};
    DVVideoSegment::BlockDecodeState empty{1, 0, 0, 0};
    EXPECT_EQ(coder.ContinueBlockDecode(spare.data(), &full, 160, coef.data(), &empty, dq), kDVErrVLD);
    // The area is full here too, so the null pointer is reported ahead of the lack of bits.
    EXPECT_EQ(coder.ContinueBlockDecode(nullptr, &full, 160, coef.data(), &empty, dq), kDVErrInvalidParameter);
}

// Slots 4 and 5 and the reader decode a block's codes from a bit range, carrying an unfinished
// code from one range to the next.
TEST_F(SegmentDecodeBodiesTest, BlockDecodersOfSlotsFourAndFiveAndTheReader) {
    std::mt19937 rng(43);
    DVVideoSegment coder(2);
    for (int iter = 0; iter < 200; ++iter) {
        const TestBlock block = BlockOfBits(30 + static_cast<int>(rng() % 500), static_cast<uint32_t>(rng()));
        const BitString code = segtest::BlockCode(block);
        std::vector<uint8_t> bytes(static_cast<size_t>((code.size() + 7) / 8), 0);
        for (int i = 0; i < code.size(); ++i) {
            if (code.Bit(i)) bytes[static_cast<size_t>(i >> 3)] |= static_cast<uint8_t>(0x80u >> (i & 7));
        }
        const uint16_t* dq = DequantShiftTableFor(3, static_cast<uint32_t>(block.blockClass),
                                                  static_cast<uint32_t>(block.dctMode));
        const segtest::ExpectedBlock e = segtest::ExpectedDecode(block, 3);
        // The reader takes no shift table and returns plain amplitudes. The model is therefore run
        // at a known scale of 64 and divided back: amplitude 5 is modelled as 320 and compared as
        // 5.
        TestBlock plain = block;  // QNO 15, class 0: value << 6 exactly, undone below
        plain.blockClass = 0;
        const segtest::ExpectedBlock raw = segtest::ExpectedDecode(plain, 15);
        // Gives 13 to size - 1, so the first range holds at least one bit after the 12-bit header
        // and the second range is not empty.
        const int split = 13 + static_cast<int>(rng() % static_cast<uint32_t>(code.size() - 13));
        for (int which = 0; which < 3; ++which) {
            std::vector<int16_t> coef(64, kSentinel);
            // Reading starts behind the header, at position 1, because these routines handle AC
            // codes alone; DC is never compared.
            int32_t pos = 12, done = 0, full = 0, count = 0, position = 1;
            uint32_t carry = 0;
            // Captures by reference, so carry, count and position from the first range are still
            // there when the second call resumes a split code.
            auto run = [&](int32_t end) {
                if (which == 0) return coder.DecodeBlockVLC(bytes.data(), &pos, end, coef.data(), &done, &full, &carry, &count, &position, dq);
                if (which == 1) return coder.DecodeBlockVLCAlt(bytes.data(), &pos, end, coef.data(), &done, &full, &carry, &count, &position, dq);
                return coder.DecodeBlockVLCReader(bytes.data(), &pos, end, coef.data(), &done, &full, &carry, &count, &position);
            };
            ASSERT_EQ(run(split), kDVOk);
            if (!done) {
                ASSERT_EQ(full, 1);
                // The bits of the unfinished code are already in carry, so reading resumes at the
                // split and does not go back to the start of that code.
                pos = split;
                ASSERT_EQ(run(code.size()), kDVOk);
            }
            ASSERT_EQ(done, 1) << which;
            ASSERT_EQ(pos, code.size());
            ASSERT_EQ(full, 1);
            for (int p = 1; p < 64; ++p) {
                int16_t want = kSentinel;
                if (e.written[p]) {
                    want = which == 2 ? static_cast<int16_t>(raw.coefficient[p] / 64) : e.coefficient[p];
                }
                ASSERT_EQ(coef[static_cast<size_t>(p)], want) << "decoder " << which << " position " << p;
            }
        }
    }
}

TEST_F(SegmentDecodeBodiesTest, BlockDecodersRejectBadArguments) {
    DVVideoSegment coder(2);
    // 000 is (0, 1) with its sign and 0110 ends the block, 7 bits together; the last bit of 0x0C
    // is not used.
    const uint8_t bytes[8] = {0x0C, 0x00};  // (0, 1) then end of block
    int16_t coef[64] = {};
    const uint16_t* dq = DequantShiftTableFor(15, 0, 0);
    // Position 65 is outside the block and is the only fault in the first call; it is set back to
    // 1 before the next one.
    int32_t pos = 0, done = 0, full = 0, count = 0, position = 65;
    uint32_t carry = 0;
    EXPECT_EQ(coder.DecodeBlockVLC(bytes, &pos, 16, coef, &done, &full, &carry, &count, &position, dq), kDVErrInvalidParameter);
    position = 1;
    EXPECT_EQ(coder.DecodeBlockVLC(nullptr, &pos, 16, coef, &done, &full, &carry, &count, &position, dq), kDVErrInvalidParameter);
    EXPECT_EQ(coder.DecodeBlockVLCAlt(bytes, &pos, 16, coef, &done, &full, &carry, &count, &position, nullptr), kDVErrInvalidParameter);
    // An empty range is reported as a code error, not as a bad argument.
    EXPECT_EQ(coder.DecodeBlockVLC(bytes, &pos, 0, coef, &done, &full, &carry, &count, &position, dq), kDVErrVLD);
    count = 16;
    EXPECT_EQ(coder.DecodeBlockVLCReader(bytes, &pos, 16, coef, &done, &full, &carry, &count, &position), kDVErrInvalidParameter);
    count = 0;
    // A start behind the end of the range, 8 against 4, is a bad argument, unlike the empty range
    // above.
    pos = 8;
    EXPECT_EQ(coder.DecodeBlockVLCReader(bytes, &pos, 4, coef, &done, &full, &carry, &count, &position), kDVErrInvalidParameter);
    pos = 0;
    ASSERT_EQ(coder.DecodeBlockVLC(bytes, &pos, 16, coef, &done, &full, &carry, &count, &position, dq), kDVOk);
    EXPECT_EQ(done, 1);
    // Exactly the 7 code bits were consumed. Nine of the 16 remain, which is why full stays 0.
    EXPECT_EQ(pos, 7);
    EXPECT_EQ(full, 0);
    // At QNO 15, class 0 an amplitude of 1 is stored as 1 << 6.
    EXPECT_EQ(coef[1], 64);
}

}  // namespace

// SIMD segment encoder (the encoder that runs): candidate search, level search, the QNO
// decision tables, the SIMD block coder and packer, and whole segments through the encoder and
// back through the test-side decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dv/segment/level_choice_shared.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_checks.h"

using namespace segenc_oracle;

namespace {

// Shared fixture. It has no per-test state: each test builds its own coder, so the rate control
// that a coder carries from segment to segment does not leak between tests.
class SimdEncoderTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, because the codec tables are shared by the
    // coders of all tests here.
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// Status and output travel together by value, so a caller can compare the outputs of several runs
// after the coder has moved on to another segment.
struct EncodeResult {
    DVStatus status;
    SegmentOutput out;
};

// Encodes one segment through the base-class interface and returns a fresh output. The coder is
// taken by reference and keeps its state, so calls with consecutive segment indexes see the level
// bias left by the call before. A negative budget selects the default of the coder's rate.
EncodeResult EncodeSimd(DVVideoSegment_Intel& coder, const SegmentInput& in, int32_t segmentIndex,
                        int32_t budget = -1) {
    // Rate code 1 (50 Mb/s, four blocks per macroblock) gets 2640 bits and rate code 2 (25 Mb/s,
    // six blocks) gets 2680. ModelSimd is called with the same two numbers, so a change here must
    // be made there too.
    if (budget < 0) budget = coder.rateCode == 1 ? 2640 : 2680;
    // The encoder gets pointers into this copy. The caller's input stays constant and serves as
    // the reference for the comparison below.
    SegmentInput work = in;
    EncodeResult r{0, SegmentOutput()};
    DVVideoSegment& base = coder;  // the engine calls through the base class
    r.status = base.EncodeSegment(r.out.Dif(), work.coef, work.modes, budget, work.largeCounts,
                                  work.activity, segmentIndex, work.hints, work.mask);
    EXPECT_EQ(std::memcmp(work.coef, in.coef, sizeof in.coef), 0) << "coefficients are not modified";
    return r;
}

// ---- decision tables, typed from the two tables of the QNO selection ----
// Rows: min max [maxL] qno classes-for-levels-min..max. maxL: "any", "v", "!v", "a-b", "a|b".
const char* const kPlainRows[] = {
    "0 0 15 2",       "0 1 9 0,1",  "0 2 9 0,1,2", "0 3 8 0,1,2,3", "0 4 4 0,0,1,2,3",
    "1 1 7 0",        "1 2 6 0,1",  "1 3 5 0,2,3", "1 4 4 0,1,2,3", "2 2 9 2",
    "2 3 5 1,2",      "2 4 4 1,2,3", "3 3 5 2",    "3 4 1 1,2",     "4 4 1 2",
};
// Used when the macroblock has at least one large block. The maxL column is a condition on the
// highest level among its large blocks. The class list applies to the ordinary blocks; large
// blocks get class 3 whatever the row says. Example: "0 2 1 12 1,2,3" means levels 0 to 2 with
// maxL 1 give QNO 12, and level 0 gets class 1, level 1 class 2, level 2 class 3. There is no row
// for levels 0 to 4.
const char* const kLargeRows[] = {
    "0 0 any 15 2",       "0 1 0 13 1,2",     "0 1 !0 12 0,2",   "0 2 0 12 0,2,3",
    "0 2 1 12 1,2,3",     "0 2 2 8 0,1,2",    "0 3 0-2 8 0,1,2,3", "0 3 3 4 0,0,1,2",
    "1 1 any 12 2",       "1 2 1 12 2,3",     "1 2 2 7 0,3",     "1 3 1|2 8 1,2,3",
    "1 3 3 4 0,1,2",      "1 4 1 7 0,2,3,3",  "1 4 2|3 4 0,1,2,3", "1 4 4 0 0,0,1,2",
    "2 2 any 8 2",        "2 3 2 8 2,3",      "2 3 3 4 1,2",     "2 4 2|3 4 1,2,3",
    "2 4 4 0 0,1,2",      "3 3 any 4 2",      "3 4 3 4 2,3",     "3 4 !3 0 1,2",
    "4 4 any 0 2",
};

// One parsed table row. classes[k] belongs to level min + k, so its length must be max - min + 1.
// maxL stays empty for rows of the plain table.
struct TableRow {
    int min, max, qno;
    std::string maxL;
    std::vector<int> classes;
};
// Splits a row at its blanks; the large flag says whether the maxL column is present. Passing the
// wrong flag would shift the later columns by one.
TableRow ParseRow(const char* text, bool large) {
    std::istringstream s(text);
    TableRow r;
    std::string classes;
    s >> r.min >> r.max;
    if (large) s >> r.maxL;
    s >> r.qno >> classes;
    // Classes are single digits with a comma between them, so every second character is a digit:
    // "0,2,3" is read at positions 0, 2 and 4.
    for (size_t k = 0; k < classes.size(); k += 2) r.classes.push_back(classes[k] - '0');
    return r;
}
// Evaluates a maxL condition for level v. Levels are single digits, so characters are compared
// directly. "0-2" accepts 0, 1 and 2, "1|2" accepts those two values, "!0" accepts anything but 0,
// and a lone digit must match exactly. "any" has to be tested first, as it is also three
// characters long.
bool MaxLMatches(const std::string& cond, int v) {
    if (cond == "any") return true;
    if (cond[0] == '!') return v != cond[1] - '0';
    if (cond.size() == 3 && cond[1] == '-') return v >= cond[0] - '0' && v <= cond[2] - '0';
    if (cond.size() == 3 && cond[1] == '|') return v == cond[0] - '0' || v == cond[2] - '0';
    return v == cond[0] - '0';
}

// Builds, for each table row, a macroblock whose levels span exactly the row's min and max, and
// compares the chosen QNO and classes with the row. Rows with conditions are repeated for each
// maxL they accept, and again with a second large block and with a level bias where these are
// possible.
TEST_F(SimdEncoderTest, SelectMacroblockQnoFollowsBothTablesCellByCell) {
    auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    int cells = 0;
    for (int large = 0; large < 2; ++large) {
        const auto& rows = large ? kLargeRows : kPlainRows;
        const size_t count = large ? std::size(kLargeRows) : std::size(kPlainRows);
        for (size_t r = 0; r < count; ++r) {
            const TableRow row = ParseRow(rows[r], large);
            // A typing slip in a table would otherwise show up as an index outside the class list
            // further down.
            ASSERT_EQ(static_cast<int>(row.classes.size()), row.max - row.min + 1) << rows[r];
            for (int maxL = row.min; maxL <= row.max; ++maxL) {
                if (large && !MaxLMatches(row.maxL, maxL)) continue;
                // Plain rows do not depend on maxL, so one pass of this loop is enough for them.
                if (!large && maxL != row.min) break;
                // The low bit of combo adds the second large block, the rest is the bias. The bias
                // may not exceed the row's minimum, since the levels handed over are reduced by it
                // and must not go below 0: a row with min 0 gets 2 combinations, other rows get 4.
                for (int combo = 0; combo < 2 * (std::min(1, row.min) + 1); ++combo) {
                    const int bias = combo / 2;
                    // A second large block at the macroblock's lowest level, after the first:
                    // the largest level of the large blocks counts, not the last.
                    const bool secondLarge = combo % 2 == 1;
                    if (secondLarge && !large) continue;
                    SCOPED_TRACE(std::string(rows[r]) + " maxL " + std::to_string(maxL) + " bias " + std::to_string(bias) +
                                 (secondLarge ? " two large" : ""));
                    coder->levelBias = bias;
                    // Moves the macroblock under test through all five positions as the row number
                    // grows, so that an offset error for one position cannot hide.
                    const int m = static_cast<int>(r % 5);
                    int levels[30] = {};
                    uint32_t mask = 0;
                    int level[6];
                    // Five (or six) ordinary blocks cover min..max; one large block sits at maxL.
                    for (int b = 0; b < 6; ++b) level[b] = row.min + (b % (row.max - row.min + 1));
                    // Blocks 0 and 1 pin the minimum and the maximum. They are never made large,
                    // so the range stays min..max whatever levels blocks 3 and 4 are given below.
                    level[1] = row.max;
                    if (large) {
                        level[3] = maxL;
                        mask = 1u << (m * 6 + 3);
                    }
                    if (secondLarge) {
                        level[4] = row.min;
                        mask |= 1u << (m * 6 + 4);
                    }
                    // The selection adds levelBias to the levels it receives, so the bias is taken
                    // off here. With bias 1 and a wanted level of 3, the coder is given 2 and must
                    // find the row for 3.
                    for (int i = 0; i < 30; ++i) levels[i] = (i / 6 == m ? level[i % 6] : 2) - bias;
                    // Other macroblocks: level 2 everywhere.
                    uint32_t qno[5] = {}, classes[30] = {};
                    ASSERT_EQ(coder->SelectMacroblockQNO(levels, mask, 0, qno, classes, 5, 30), 0);
                    EXPECT_EQ(static_cast<int>(qno[m]), row.qno);
                    for (int b = 0; b < 6; ++b) {
                        const int i = m * 6 + b;
                        // Large blocks are class 3 regardless of their level; the other classes
                        // are looked up relative to the row's minimum.
                        const int expected = (mask >> i) & 1u ? 3 : row.classes[level[b] - row.min];
                        EXPECT_EQ(static_cast<int>(classes[i]), expected) << "block " << b << " level " << level[b];
                    }
                    // The neighbour must be decided from its own levels: 2..2 without large blocks
                    // is the plain row "2 2 9 2". A mask bit or level leaking over from macroblock
                    // m would change it.
                    EXPECT_EQ(qno[(m + 1) % 5], 9u) << "level 2 only: QNO 9";
                    ++cells;
                }
            }
        }
    }
    // Guards against the skip conditions above silently emptying the loops.
    EXPECT_GT(cells, 50);
}

// Covers the paths that do not end in a table row: the two uniform outcomes, level ranges without
// an entry, and an unsupported block count. The same qno and classes arrays are reused on purpose,
// to see what a failing call leaves in them.
TEST_F(SimdEncoderTest, SelectMacroblockQnoOutcomesAndMissingEntries) {
    auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    int levels[30] = {};
    uint32_t qno[5] = {}, classes[30] = {};
    // One large block in the first macroblock (its block 4) and one in the last (its block 5), so
    // both ends of the mask are read.
    const uint32_t mask = (1u << 4) | (1u << 29);
    // Outcome 1: QNO 12 (25 Mb/s) or 15 (50 Mb/s), class 2, large blocks class 3.
    ASSERT_EQ(coder->SelectMacroblockQNO(levels, mask, 1, qno, classes, 5, 30), 0);
    for (int m = 0; m < 5; ++m) EXPECT_EQ(qno[m], 12u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(classes[i], (mask >> i) & 1u ? 3u : 2u);
    // Outcome -1: QNO 0 class 3.
    ASSERT_EQ(coder->SelectMacroblockQNO(levels, mask, -1, qno, classes, 5, 30), 0);
    for (int m = 0; m < 5; ++m) EXPECT_EQ(qno[m], 0u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(classes[i], 3u);

    // With bias 0 the levels below are the table levels themselves.
    coder->levelBias = 0;
    for (int i = 0; i < 30; ++i) levels[i] = 1;
    levels[6] = 5;  // macroblock 1: levels 1..5
    EXPECT_EQ(coder->SelectMacroblockQNO(levels, 0, 0, qno, classes, 5, 30), kDVErrInvalidMaxQuantLevel);
    // Macroblock 0 has level 1 throughout and gets QNO 7 from row "1 1 7 0" before macroblock 1
    // fails. A failing call therefore leaves a partly updated result, which callers must not take
    // for a complete one.
    EXPECT_EQ(qno[0], 7u) << "macroblocks before the failure keep their values";
    // With every level at 5 both ends of the range are out of bounds, and the status names the
    // minimum. The case before it, levels 1 to 5, had a valid minimum and named the maximum.
    for (int b = 0; b < 6; ++b) levels[6 + b] = 5;
    EXPECT_EQ(coder->SelectMacroblockQNO(levels, 0, 0, qno, classes, 5, 30), kDVErrInvalidMinQuantLevel);
    for (int b = 0; b < 6; ++b) levels[6 + b] = b % 5;  // levels 0..4 with a large block
    // Bit 7 is block 1 of macroblock 1. The large table ends at level 3 when the minimum is 0, so
    // the same levels that pass without a large block in the next call are refused here.
    EXPECT_EQ(coder->SelectMacroblockQNO(levels, 1u << 7, 0, qno, classes, 5, 30), kDVErrInvalidMaxQuantLevel);
    EXPECT_EQ(coder->SelectMacroblockQNO(levels, 0, 0, qno, classes, 5, 30), 0) << "(0, 4) without large blocks";
    EXPECT_EQ(qno[1], 4u);
    // Only six or four blocks per macroblock have decision tables.
    coder->blocksPerMacroblock = 5;
    EXPECT_EQ(coder->SelectMacroblockQNO(levels, 0, 0, qno, classes, 5, 25), kDVErrInvalidDCTsPerMacroblock);
}

// Checks how blocks become rows of the level search. Ordinary blocks keep a row each, in block
// order. The large blocks of a macroblock are summed into one row placed after them, so they are
// forced to share a level. Row numbers in blockRow count from the start of the macroblock's own
// rows.
TEST_F(SimdEncoderTest, SearchBlockLevelsGroupsLargeBlocksPerMacroblock) {
    auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    // Three candidates were counted, so columns 0 to 2 hold data. The sums below are checked for
    // just these three.
    coder->levelSearchIndex = 3;
    uint32_t bitTable[30 * 5];
    for (int i = 0; i < 30; ++i)
        for (int c = 0; c < 5; ++c) bitTable[5 * i + c] = static_cast<uint32_t>(100 * i + 10 * c);
    // Macroblock 1: blocks 1 and 4 large; macroblock 4: block 0 large.
    const uint32_t mask = (1u << 7) | (1u << 10) | (1u << 24);
    int32_t rowCount = 0, blockRow[30], macroblockRows[5];
    uint32_t rowBits[30 * 5], rowWeights[30];
    ASSERT_EQ(coder->SearchBlockLevels(bitTable, mask, &rowCount, rowBits, blockRow, rowWeights, macroblockRows), 0);
    // Macroblock 1 has two large blocks and loses one row by sharing. Macroblock 4 has one, and a
    // group of one still takes one row, so its count stays at 6.
    EXPECT_EQ(rowCount, 6 + 5 + 6 + 6 + 6);
    const int32_t expectedRows[5] = {6, 5, 6, 6, 6};
    for (int m = 0; m < 5; ++m) EXPECT_EQ(macroblockRows[m], expectedRows[m]);
    // Macroblock 1 (rows 6-10): blocks 0, 2, 3, 5 on their own, then the shared row.
    const int32_t expectedBlockRow1[6] = {0, 4, 1, 2, 4, 3};
    for (int b = 0; b < 6; ++b) EXPECT_EQ(blockRow[6 + b], expectedBlockRow1[b]) << b;
    // The weight of a shared row is 4 per large block: 8 for the two blocks here, 4 for the single
    // one in macroblock 4. An ordinary row weighs 1.
    EXPECT_EQ(rowWeights[10], 8u);
    // Row 10 is the sum of blocks 7 and 10 in every counted column. In column 0 that is 700 + 1000
    // = 1700.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(rowBits[5 * 10 + c], bitTable[5 * 7 + c] + bitTable[5 * 10 + c]);
    EXPECT_EQ(rowWeights[6], 1u);
    EXPECT_EQ(rowBits[5 * 7 + 1], bitTable[5 * 8 + 1]) << "row 7 is block 2 of macroblock 1";
    // Macroblock 4 (rows 23-28): the large block 0 alone in the last row.
    EXPECT_EQ(blockRow[24], 5);
    EXPECT_EQ(blockRow[25], 0);
    EXPECT_EQ(rowWeights[28], 4u);
}

// ---- whole segments ----

SegmentInput FlatSegment(int n, uint64_t seed) {
    SegmentInput in;
    in.blocksPerMacroblock = n;
    Rng rng(seed);
    // Random DC values only. The rate control counts AC codes and the end of block, so such a
    // block costs 4 bits: 120 bits for a segment of 30 blocks, far under either budget.
    for (int i = 0; i < in.Blocks(); ++i) in.coef[64 * i] = static_cast<int16_t>(rng.Range(-256, 255));
    // Called after the last change to the coefficients, here and in the other builders, so the
    // side inputs of the segment belong to the final values.
    in.Finish();
    return in;
}

// The opposite of FlatSegment: no coefficient is zero, so there are no runs to save bits and no
// candidate fits the budget.
SegmentInput BusySegment(int n, uint64_t seed) {
    SegmentInput in;
    in.blocksPerMacroblock = n;
    Rng rng(seed);
    for (int i = 0; i < in.Blocks(); ++i) {
        for (int p = 0; p < 64; ++p) in.coef[64 * i + p] = static_cast<int16_t>(rng.Chance(50) ? 255 : -255);
    }
    // One value above 255 puts a higher amplitude into block 2 of the first macroblock.
    in.coef[64 * 2 + 5] = 511;
    in.Finish();
    return in;
}

// Checks the records of a segment that was given one QNO and one class throughout. Blocks with a
// nonzero first entry in their largeCounts pair are expected in class 3 instead. STA must be 0 in
// each macroblock.
void ExpectUniform(const DVVideoSegment& coder, const SegmentInput& in, int qno, int cls) {
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(coder.macroblock[m].qno, qno) << "macroblock " << m;
        EXPECT_EQ(coder.macroblock[m].sta, 0);
        for (int b = 0; b < in.blocksPerMacroblock; ++b) {
            const int i = m * in.blocksPerMacroblock + b;
            EXPECT_EQ(coder.macroblock[m].blockClass[b], in.largeCounts[2 * i] ? 3 : cls) << "block " << i;
        }
    }
}

// Fixed segments with results that can be worked out by hand: the first candidate fits at the
// start of the rate, or no candidate fits. Each case uses a new coder, so the counters and the
// bias start from their initial values.
TEST_F(SimdEncoderTest, KnownSegments) {
    {
        SCOPED_TRACE("flat, 25 Mb/s");
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(2);
        const SegmentInput in = FlatSegment(6, 1);
        EncodeResult r = EncodeSimd(*coder, in, 0);
        ASSERT_EQ(r.status, 0);
        ExpectUniform(*coder, in, 12, 2);
        EXPECT_EQ(coder->segmentsUnderBudget, 1u);
        EXPECT_EQ(coder->segmentsCoded, 0u);
        // At 25 Mb/s the candidates start at index 1 of 15, 12, 8, 4, 0, which is QNO 12. At 50
        // Mb/s they start at index 0, which is QNO 15.
        EXPECT_EQ(coder->levelBias, 1);
        // levelSearchIndex is the one-based number of the candidate that fitted: 1 is the first
        // one tried, -1 means that none did.
        EXPECT_EQ(coder->levelSearchIndex, 1);
        ExpectRoundTrip(r.out, in, 25, *coder);
    }
    {
        SCOPED_TRACE("flat, 25 Mb/s, MMX-class coder");
        auto coder = std::make_unique<DVVideoSegment_Intel>(2);
        const SegmentInput in = FlatSegment(6, 9);
        EncodeResult r = EncodeSimd(*coder, in, 0);
        ASSERT_EQ(r.status, 0);
        ExpectUniform(*coder, in, 12, 2);
        ExpectRoundTrip(r.out, in, 25, *coder);
    }
    {
        SCOPED_TRACE("flat, 50 Mb/s");
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(1);
        const SegmentInput in = FlatSegment(4, 2);
        EncodeResult r = EncodeSimd(*coder, in, 0);
        ASSERT_EQ(r.status, 0);
        ExpectUniform(*coder, in, 15, 2);
        EXPECT_EQ(coder->levelBias, 0);
        ExpectRoundTrip(r.out, in, 50, *coder);
    }
    {
        SCOPED_TRACE("fitting, 25 Mb/s, with large blocks");
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(2);
        Rng rng(3);
        SegmentInput in;
        for (int i = 0; i < 30; ++i) FillBlock(rng, in.coef + 64 * i, 6, 15, false);
        // Blocks 8 and 21 lie in macroblocks 1 and 3. They are expected in class 3 while the
        // ordinary blocks around them keep class 2.
        FillBlock(rng, in.coef + 64 * 8, 20, 30, true);
        FillBlock(rng, in.coef + 64 * 21, 20, 30, true);
        in.Finish();
        EncodeResult r = EncodeSimd(*coder, in, 5);
        ASSERT_EQ(r.status, 0);
        ExpectUniform(*coder, in, 12, 2);
        EXPECT_EQ(coder->segmentsUnderBudget, 1u);
        ExpectRoundTrip(r.out, in, 25, *coder);
    }
    // When nothing fits, the encoder still succeeds: it falls back to QNO 0 with class 3 and
    // places as many code bits as the segment holds.
    for (int rate : {2, 1}) {
        SCOPED_TRACE("cannot fit");
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        const SegmentInput in = BusySegment(coder->blocksPerMacroblock, 4);
        EncodeResult r = EncodeSimd(*coder, in, 0);
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(coder->levelSearchIndex, -1);
        ExpectUniform(*coder, in, 0, 3);
        EXPECT_EQ(coder->segmentsUnderBudget, 0u);
        RoundTripStats stats;
        ExpectRoundTrip(r.out, in, rate == 1 ? 50 : 25, *coder, &stats);
        // Some codes must have been cut off, which shows that the segment really exceeded its
        // space and that the decoder check copes with such blocks.
        EXPECT_GT(stats.partial, 0);
    }
}

// Follows the level bias of one coder over a series of segments. The calls depend on each other:
// each expectation rests on the bias left by the segment before, so the order and the segment
// indexes must not be changed.
TEST_F(SimdEncoderTest, FiftyMegabitStartMovesWithTheFirstCount) {
    auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(1);
    const SegmentInput busy = BusySegment(4, 5);
    const SegmentInput flat = FlatSegment(4, 6);
    // Counts above twice the budget move the first candidate one step coarser, up to index 3.
    const int expectedBias[] = {1, 2, 3, 3};
    for (int s = 0; s < 4; ++s) {
        ASSERT_EQ(EncodeSimd(*coder, busy, s).status, 0);
        EXPECT_EQ(coder->levelBias, expectedBias[s]) << "segment " << s;
    }
    // A light segment at index 3 (QNO 4) fits at once but not at the rate's start: the level
    // search keeps column 0, level 3 everywhere: QNO 5, class 2. Its small count moves one back.
    EncodeResult r = EncodeSimd(*coder, flat, 4);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(coder->levelSearchIndex, 1);
    ExpectUniform(*coder, flat, 5, 2);
    EXPECT_EQ(coder->levelBias, 2);
    // The first candidate fitted, yet the counter stays at 0: it was tried at index 3 and not at
    // the start of the rate, so the segment went through the level decision.
    EXPECT_EQ(coder->segmentsUnderBudget, 0u);
    ExpectRoundTrip(r.out, flat, 50, *coder);
    // Index 2 (QNO 8): levels 2, QNO 9 class 2; index 1 (QNO 12): level 1, QNO 7 class 0.
    ASSERT_EQ(EncodeSimd(*coder, flat, 5).status, 0);
    ExpectUniform(*coder, flat, 9, 2);
    ASSERT_EQ(EncodeSimd(*coder, flat, 6).status, 0);
    ExpectUniform(*coder, flat, 7, 0);
    EXPECT_EQ(coder->levelBias, 0);
    // Segment 0 of the next frame starts again at QNO 15.
    ASSERT_EQ(EncodeSimd(*coder, busy, 3).status, 0);
    EXPECT_EQ(coder->levelBias, 1);
    ASSERT_EQ(EncodeSimd(*coder, flat, 0).status, 0);
    ExpectUniform(*coder, flat, 15, 2);

    // At 25 Mb/s the start stays at QNO 12.
    auto coder25 = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    for (int s = 0; s < 3; ++s) {
        ASSERT_EQ(EncodeSimd(*coder25, BusySegment(6, 7), s).status, 0);
        EXPECT_EQ(coder25->levelBias, 1);
    }
}

// Runs a long series through one coder for each rate, so the bias carried between segments varies
// as it does in use. The totals at the end make sure that the random input reached the interesting
// paths.
TEST_F(SimdEncoderTest, RandomSegmentsRoundTrip) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        Rng rng(200 + rate);
        RoundTripStats stats;
        int searched = 0, nonUniform = 0;
        for (int trial = 0; trial < 160; ++trial) {
            const SegmentInput in = RandomSegment(rng, coder->blocksPerMacroblock, (trial / 3) % 4);
            // The segment index returns to 0 every 27 trials, which restarts the bias in the
            // middle of the series.
            EncodeResult r = EncodeSimd(*coder, in, trial % 27);
            ASSERT_EQ(r.status, 0) << "trial " << trial;
            ASSERT_GE(coder->levelBias, 0);
            ASSERT_LE(coder->levelBias, 3);
            if (rate == 2) {
                ASSERT_EQ(coder->levelBias, 1);
            }
            // An index above 1 means that a later candidate was the first to fit, so the level
            // search had at least two columns to choose from.
            searched += coder->levelSearchIndex > 1;
            for (int m = 1; m < 5; ++m) nonUniform += coder->macroblock[m].qno != coder->macroblock[0].qno;
            ExpectRoundTrip(r.out, in, rate == 1 ? 50 : 25, *coder, &stats);
            // Stops at the first bad segment. Later ones would start from the state it left and
            // only add noise.
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(searched, 20) << "the level search ran";
        EXPECT_GT(nonUniform, 20) << "macroblocks got QNOs of their own";
        EXPECT_GT(stats.placed, 2000);
    }
}

// Checks the refusals in order: null pointers, block inputs out of range, unsupported block
// counts, and then the coder and packer called directly. The coder is changed step by step and
// used again, so each part first sets the members it relies on.
TEST_F(SimdEncoderTest, StatusCodesAndTheFailureRecord) {
    Rng rng(12);
    const SegmentInput in = RandomSegment(rng, 6, 2);
    SegmentInput work = in;
    auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    SegmentOutput out;
    DVVideoSegment& base = *coder;
    EXPECT_EQ(base.EncodeSegment(nullptr, work.coef, work.modes, 2680, work.largeCounts, work.activity, 0, work.hints, 0),
              kDVErrMemoryAllocation);
    EXPECT_EQ(base.EncodeSegment(out.Dif(), nullptr, work.modes, 2680, work.largeCounts, work.activity, 0, work.hints, 0),
              kDVErrMemoryAllocation);
    EXPECT_EQ(base.EncodeSegment(out.Dif(), work.coef, nullptr, 2680, work.largeCounts, work.activity, 0, work.hints, 0),
              kDVErrMemoryAllocation);
    EXPECT_EQ(base.EncodeSegment(out.Dif(), work.coef, work.modes, 2680, work.largeCounts, work.activity, 0, nullptr, 0),
              kDVErrMemoryAllocation);
    // A DCT mode above 1 or a hint class above 3 in any block (first, middle, last), small or
    // with only high bits set.
    const struct {
        int block;
        uint32_t mode, hint;
    } kBad[] = {{17, 2, 2}, {0, 0x80000000u, 2}, {29, 1, 4}, {12, 0, 0xFFFFFFFFu}, {5, 3, 3}, {29, 0, 0x40000000u}};
    for (const auto& bad : kBad) {
        const uint32_t mode = work.modes[bad.block], hint = work.hints[bad.block];
        work.modes[bad.block] = bad.mode;
        work.hints[bad.block] = bad.hint;
        EXPECT_EQ(base.EncodeSegment(out.Dif(), work.coef, work.modes, 2680, work.largeCounts, work.activity, 0, work.hints, work.mask),
                  kDVErrInvalidParameter)
            << "block " << bad.block;
        // Puts the good values back, so that the next entry is refused for its own block alone.
        work.modes[bad.block] = mode;
        work.hints[bad.block] = hint;
    }
    EXPECT_TRUE(out.FrameIntact());
    // The output still holds its 0xA5 fill, so these calls returned before any packing. The check
    // starts at byte 3, after the block's three leading bytes.
    for (int k = 3; k < 80; ++k) EXPECT_EQ(out.Dif()[k], 0xA5);

    // More than 30 blocks in the segment: the failure record, no DIF byte written.
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(base.EncodeSegment(out.Dif(), work.coef, work.modes, 2680, work.largeCounts, work.activity, 0, work.hints, work.mask),
              kDVErrInvalidDCTsPerSegment);
    // The failure record is a fixed one: STA 0, QNO 8 and class 3. It replaces whatever the
    // macroblock held before.
    EXPECT_EQ(coder->macroblock[0].sta, 0);
    EXPECT_EQ(coder->macroblock[0].qno, 8);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(coder->macroblock[0].blockClass[b], 3);
    EXPECT_TRUE(out.FrameIntact());
    for (int k = 3; k < 80; ++k) EXPECT_EQ(out.Dif()[k], 0xA5);

    // Five blocks per macroblock have no decision table: a segment that needs the level search.
    coder->blocksPerMacroblock = 5;
    bool reached = false;
    // Whether a random segment needs the level search is not known beforehand, so segments are
    // tried until one does. Those whose first candidate fits at the start need no decision table
    // and do not show the error.
    for (int trial = 0; trial < 60 && !reached; ++trial) {
        SegmentInput five = RandomSegment(rng, 5, 2 + trial % 2);
        // A value the encoder would not leave, so that the 8 expected below must have been written
        // by this call.
        coder->macroblock[0].qno = -1;
        const DVStatus st = base.EncodeSegment(out.Dif(), five.coef, five.modes, 2680, five.largeCounts,
                                               five.activity, 0, five.hints, five.mask);
        if (coder->levelSearchIndex > 1) {
            EXPECT_EQ(st, kDVErrInvalidDCTsPerMacroblock);
            EXPECT_EQ(coder->macroblock[0].qno, 8);
            reached = true;
        }
    }
    EXPECT_TRUE(reached);

    // The block coder refuses a DCT mode without tables and a class without a shift table.
    coder->blocksPerMacroblock = 6;
    // Replaces the QNO values left by the failures above with a valid one, so the calls below fail
    // for the reason being tested.
    for (int m = 0; m < 5; ++m) coder->macroblock[m].qno = 3;
    work.modes[5] = 3;
    // The qualified name calls this class's version directly, without virtual dispatch to an
    // override in the SSE2 coder.
    EXPECT_EQ(coder->DVVideoSegment_Intel::QuantizeAndCodeBlocks(work.coef, work.modes), kDVErrInvalidParameter);
    work.modes[5] = 0;
    coder->macroblock[1].blockClass[2] = 3;
    // Entry 8 is block 2 of macroblock 1. Class 3 plus offset 1 gives 4, one more than the highest
    // class with shifts.
    coder->blockClassOffset[8] = 1;
    EXPECT_EQ(coder->DVVideoSegment_Intel::QuantizeAndCodeBlocks(work.coef, work.modes), kDVErrInvalidQuantizationSteps);
    EXPECT_EQ(coder->macroblock[1].blockClass[2], 4) << "the offset class is stored back";
    EXPECT_EQ(coder->PackSegmentBits(nullptr, 2680, 0), kDVErrInvalidPointer);
    // A nonzero STA stops the packer even though the output pointer is valid.
    coder->macroblock[3].sta = 2;
    EXPECT_EQ(coder->PackSegmentBits(out.Dif(), 2680, 0), kDVErrInvalidRateControl);
}

// ---- the rate control as a whole, against a model typed from the rules ----

struct SimdModel {
    // Zero on success, -1 when a macroblock's levels have no row in the tables.
    int status = 0;
    int qno[5] = {};
    int cls[30] = {};
    // Same meaning as the coder's levelSearchIndex: one-based number of the fitting candidate, or
    // -1.
    int searchIndex = -1;
    // The bias for the following segment, compared with levelBias after the encode.
    int nextBias = 0;
};

// Code bits of a block at (QNO, class): the standard's code lengths of the quantised terms
// (magnitudes above 255 saturated) plus end of block.
int ModelBlockBits(const int16_t* c, int qno, int cls) {
    // The 4 is the end-of-block code, which every block pays. The loop starts at 1 because the DC
    // term is not part of the count.
    int bits = 4, run = 0;
    for (int p = 1; p < 64; ++p) {
        int a = std::abs(Quantize(c[p], qno, cls, p));
        // Saturates before the zero test and the length lookup, like the coder. With only
        // coefficient 7 nonzero and huge, the pair is (6, 255), 28 bits, and the block costs 32.
        if (a > 255) a = 255;
        if (a == 0) {
            ++run;
            continue;
        }
        bits += PairLength(run, a);
        run = 0;
    }
    // Zeros after the last nonzero term are dropped: the end of block stands for them.
    return bits;
}

// Finds the row for a macroblock's level range, or returns null when there is none. The returned
// pointer stays valid because the lists are filled on the first call and not changed afterwards.
const TableRow* ModelFindRow(int min, int max, bool large, int maxL) {
    static std::vector<TableRow> plain, withLarge;
    if (plain.empty()) {
        for (const char* r : kPlainRows) plain.push_back(ParseRow(r, false));
        for (const char* r : kLargeRows) withLarge.push_back(ParseRow(r, true));
    }
    for (const TableRow& r : large ? withLarge : plain) {
        if (r.min == min && r.max == max && (!large || MaxLMatches(r.maxL, maxL))) return &r;
    }
    return nullptr;
}

// Recomputes the whole decision for one segment: count the candidates until one fits, choose a
// level per block, look up QNO and classes, and move the bias. It keeps no state, so the caller
// passes in the bias and compares nextBias with the coder's.
SimdModel ModelSimd(const SegmentInput& in, int rate, int bias, int budget) {
    static const int kCandidates[5] = {15, 12, 8, 4, 0};
    const int n = in.blocksPerMacroblock, N = 5 * n;
    const int start = rate == 2 ? 1 : 0;
    SimdModel r;
    int bits[30][5] = {};
    int outcome = -1, firstBits = 0;
    // At most four candidates, beginning at the bias and ending with QNO 0. Bias 1 tries 12, 8, 4,
    // 0; bias 3 tries just 4 and 0. Column k - bias of bits is therefore relative to the bias, not
    // to the candidate list.
    for (int k = bias; k < std::min(bias + 4, 5); ++k) {
        int total = 0;
        for (int i = 0; i < N; ++i) {
            bits[i][k - bias] = ModelBlockBits(in.coef + 64 * i, kCandidates[k], static_cast<int>(in.hints[i]));
            total += bits[i][k - bias];
        }
        // Kept apart from the fitting total, because the bias moves on the count of the first
        // candidate even when a later one is used.
        if (k == bias) firstBits = total;
        if (total <= budget) {
            r.searchIndex = k - bias + 1;
            // The uniform result needs the first candidate to be the start of the rate. If the
            // bias has moved, even a first fit goes through the level decision, with a single
            // column.
            outcome = (k == bias && bias == start) ? 1 : 0;
            break;
        }
    }
    int level[30] = {};
    if (outcome == 0) {
        // Cost rows: a block each, except that the large blocks of a macroblock share one.
        struct Row { double bits[5]; double weight; };
        std::vector<Row> rows;
        int rowOf[30];
        for (int m = 0; m < 5; ++m) {
            int g = 0;
            for (int b = 0; b < n; ++b) g += (in.mask >> (m * n + b)) & 1;
            // The row's distortion weight grows with the number g of large blocks: 4 * g, against
            // 1 for an ordinary block.
            Row shared{{}, 4.0 * g};
            for (int b = 0; b < n; ++b) {
                const int i = m * n + b;
                if (g > 0 && ((in.mask >> i) & 1)) {
                    for (int c = 0; c < 5; ++c) shared.bits[c] += bits[i][c];
                    // Marks the block as part of the shared row, whose number is known only after
                    // the macroblock's ordinary rows have been added.
                    rowOf[i] = -1;
                } else {
                    Row own{{}, 1.0};
                    for (int c = 0; c < 5; ++c) own.bits[c] = bits[i][c];
                    rowOf[i] = static_cast<int>(rows.size());
                    rows.push_back(own);
                }
            }
            if (g > 0) {
                for (int b = 0; b < n; ++b)
                    if (rowOf[m * n + b] == -1) rowOf[m * n + b] = static_cast<int>(rows.size());
                rows.push_back(shared);
            }
        }
        const int v = r.searchIndex;
        // For a given lambda, picks in each row the column with the lowest weight * 4^c + bits *
        // lambda, and sums bits and distortion. A small lambda favours fine columns, a large one
        // favours few bits. cols may be null when only the totals are wanted.
        auto choose = [&](double lambda, std::vector<int>* cols, double* B, double* D) {
            *B = *D = 0;
            for (size_t t = 0; t < rows.size(); ++t) {
                int best = 0;
                double bestCost = 0;
                for (int c = 0; c < v; ++c) {
                    const double mc = double(1 << c);
                    const double cost = rows[t].weight * mc * mc + rows[t].bits[c] * lambda;
                    // The strict comparison keeps the lower column on a tie. The coder has to
                    // break ties the same way, or the levels differ.
                    if (c == 0 || cost < bestCost) best = c, bestCost = cost;
                }
                if (cols) cols->push_back(best);
                *B += rows[t].bits[best];
                *D += rows[t].weight * double(1 << best) * double(1 << best);
            }
        };
        double Blo, Dlo, Bhi, Dhi;
        // The two ends of the search: lambda 10000 gives the fewest bits, lambda 0 the least
        // distortion and, as a rule, the most bits. The loop narrows the range between them.
        choose(10000, nullptr, &Blo, &Dlo);
        choose(0, nullptr, &Bhi, &Dhi);
        double lo = 0, hi = 10000, lambda = 0, prev = 0, fin = 0, Bs = 0, Ds = 0;
        bool done = false;
        for (int it = 0; it < 15 && !done; ++it) {
            // Even the choice with the least distortion is under the budget, so no trade is needed
            // and lambda stays 0.
            if (it == 0 && budget > Bhi) { fin = lo; done = true; break; }
            const double dB = Bhi - Blo;
            // Both ends use the same number of bits, so there is no slope to compute; this also
            // avoids a division by zero.
            if (dB == 0) { fin = budget > Bhi ? lo : hi; done = true; break; }
            prev = lambda;
            // The next lambda is the slope between the two ends. With 3000 bits at distortion 30
            // and 2000 bits at distortion 130, it is 100 / 1000 = 0.1.
            lambda = std::fabs((Dhi - Dlo) / dB);
            if (lambda == prev) { fin = budget > Bhi ? lo : hi; done = true; break; }
            choose(lambda, nullptr, &Bs, &Ds);
            // The trial found nothing better than the low end, so the lambda that belongs to that
            // end is taken.
            if (Bs == Blo) { fin = hi; done = true; break; }
            // 1 to 9 bits under the budget is close enough. An exact hit does not stop here, since
            // the difference must be above 0.
            if (budget - Bs > 0 && budget - Bs < 10) { fin = lambda; done = true; break; }
            // A trial over budget replaces the high-rate end, any other the low-rate end. Bits,
            // distortion and lambda must move together, or the next slope would mix two different
            // choices.
            if (Bs > budget) Bhi = Bs, Dhi = Ds, lo = lambda;
            else Blo = Bs, Dlo = Ds, hi = lambda;
        }
        // Reached after 15 rounds without a stop: if the last trial was over budget, the lambda
        // before it is used.
        if (!done) fin = Bs > budget ? prev : lambda;
        std::vector<int> cols;
        double B, D;
        choose(fin, &cols, &B, &D);
        // Blocks read their level through their row, which gives the large blocks of one
        // macroblock a common level.
        for (int i = 0; i < N; ++i) level[i] = cols[rowOf[i]];
    }
    for (int m = 0; m < 5 && r.status == 0; ++m) {
        if (outcome != 0) {
            r.qno[m] = outcome == 1 ? (rate == 1 ? 15 : 12) : 0;
            for (int b = 0; b < n; ++b) {
                const int i = m * n + b;
                r.cls[i] = outcome == 1 ? ((in.mask >> i) & 1 ? 3 : 2) : 3;
            }
            continue;
        }
        int mn = 99, mx = -99, maxL = -99;
        bool large = false;
        for (int b = 0; b < n; ++b) {
            // Columns count from the first candidate tried, the tables from QNO 15. Adding the
            // bias converts: column 1 at bias 2 is table level 3.
            const int i = m * n + b, l = level[i] + bias;
            mn = std::min(mn, l), mx = std::max(mx, l);
            // The highest level of the large blocks decides, not that of the last one.
            if ((in.mask >> i) & 1) large = true, maxL = std::max(maxL, l);
        }
        const TableRow* row = ModelFindRow(mn, mx, large, maxL);
        if (row == nullptr) {
            r.status = -1;
            break;
        }
        r.qno[m] = row->qno;
        for (int b = 0; b < n; ++b) {
            const int i = m * n + b;
            r.cls[i] = (in.mask >> i) & 1 ? 3 : row->classes[level[i] + bias - mn];
        }
    }
    r.nextBias = bias;
    // The bias moves at 50 Mb/s only. For a budget of 2640 it goes up above 5280 bits and down at
    // 5148 or fewer. Counts between the two leave it alone, so it does not flip back and forth
    // around one limit. It is not lowered when no candidate fitted.
    if (rate == 1) {
        if (firstBits > 2 * budget && bias < 3) r.nextBias = bias + 1;
        else if (firstBits <= static_cast<int>(1.95 * budget) && bias > 0 && outcome != -1) r.nextBias = bias - 1;
    }
    return r;
}

// Compares the encoder with ModelSimd on a running series: the candidate that fitted, the QNO and
// class of each block, and the bias for the next segment.
TEST_F(SimdEncoderTest, RateControlMatchesTheModel) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        const int budget = rate == 1 ? 2640 : 2680;
        Rng rng(300 + rate);
        int searched = 0;
        for (int trial = 0; trial < 240; ++trial) {
            SegmentInput in = RandomSegment(rng, coder->blocksPerMacroblock, (trial / 5) % 4);
            if (trial % 3 == 0) {
                // Large blocks sharing a macroblock.
                const int m = rng.Range(0, 4), n = coder->blocksPerMacroblock;
                // Blocks 0 and 1 of one macroblock are refilled, to exercise the shared row and
                // the largest-level rule. Random segments alone may rarely give such pairs.
                FillBlock(rng, in.coef + 64 * (m * n), 60, 60, true);
                FillBlock(rng, in.coef + 64 * (m * n + 1), 60, 60, true);
                in.Finish();
            }
            const int segmentIndex = trial % 9;
            // Must be read before the encode, which replaces levelBias. Segment 0 ignores the
            // carried value and uses the start of the rate.
            const int bias = segmentIndex == 0 ? (rate == 2 ? 1 : 0) : coder->levelBias;
            const SimdModel model = ModelSimd(in, rate, bias, budget);
            // A row is expected to exist: four columns reach level 3 from bias 0, and level 4
            // needs a bias of at least 1. The range 0 to 4, which has no row with large blocks,
            // does not arise.
            ASSERT_EQ(model.status, 0) << "trial " << trial;
            EncodeResult r = EncodeSimd(*coder, in, segmentIndex);
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(coder->levelSearchIndex, model.searchIndex) << "trial " << trial;
            for (int m = 0; m < 5; ++m) ASSERT_EQ(coder->macroblock[m].qno, model.qno[m]) << "trial " << trial << " mb " << m;
            for (int i = 0; i < in.Blocks(); ++i) {
                ASSERT_EQ(coder->macroblock[i / in.blocksPerMacroblock].blockClass[i % in.blocksPerMacroblock], model.cls[i])
                    << "trial " << trial << " block " << i;
            }
            EXPECT_EQ(coder->levelBias, model.nextBias) << "trial " << trial;
            searched += model.searchIndex > 1;
        }
        EXPECT_GT(searched, 40);
    }
}

// ---- block coder and packer of this encoder ----

TEST_F(SimdEncoderTest, BlockCodesAndCountsEqualThePortableCoder) {
    // Compares the SIMD count and the SIMD codes with the portable coder block by block, on random
    // QNO and class values that the rate control would not necessarily choose.
    Rng rng(31);
    auto simd = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    auto portable = std::make_unique<DVVideoSegment>(2);
    int compared = 0;
    for (int trial = 0; trial < 150; ++trial) {
        SegmentInput in = RandomSegment(rng, 6, trial % 4);
        // Magnitudes without a code (256-512 after quantisation) and out-of-range DCs.
        for (int k = 0; k < 8; ++k) in.coef[64 * rng.Range(0, 29) + rng.Range(1, 63)] = static_cast<int16_t>(rng.Range(-512, 512));
        in.coef[64 * rng.Range(0, 29)] = static_cast<int16_t>(rng.Chance(50) ? 700 : -700);
        uint32_t qno[5], hints[30];
        for (int m = 0; m < 5; ++m) qno[m] = rng.Range(0, 15);
        for (int i = 0; i < 30; ++i) hints[i] = rng.Range(0, 3);
        uint32_t bitTable[30 * 5] = {};
        const int column = rng.Range(0, 4);
        // Writes one column of the bit table, one entry per block at 5 * i + column, and returns
        // their sum. The random column shows that the stride is respected.
        const uint32_t total = simd->AnalyzeBlocks(qno, hints, in.coef, in.modes, bitTable, column);
        uint32_t sum = 0;
        for (int i = 0; i < 30; ++i) {
            uint32_t bits = 0, lost = 0;
            ASSERT_EQ(portable->QuantizeBlock(in.coef + 64 * i, qno[i / 6], hints[i], in.modes[i], 0, &bits, &lost), 0);
            ASSERT_EQ(bitTable[5 * i + column], bits) << "block " << i;
            sum += bits;
        }
        EXPECT_EQ(total, sum);

        // The class offset of a block is added to its record's class and stored back.
        uint32_t coded[30];
        for (int i = 0; i < 30; ++i) {
            // An offset is added only below class 3, because 3 is the highest class that can be
            // coded.
            const uint32_t offset = hints[i] < 3 && rng.Chance(30) ? 1 : 0;
            simd->macroblock[i / 6].qno = static_cast<int>(qno[i / 6]);
            simd->macroblock[i / 6].blockClass[i % 6] = static_cast<int>(hints[i]);
            simd->blockClassOffset[i] = offset;
            coded[i] = hints[i] + offset;
        }
        const SegmentInput before = in;
        ASSERT_EQ(simd->DVVideoSegment_Intel::QuantizeAndCodeBlocks(in.coef, in.modes), 0);
        EXPECT_EQ(std::memcmp(before.coef, in.coef, sizeof in.coef), 0);
        for (int i = 0; i < 30; ++i) {
            uint32_t codeBits, nonzero, lost;
            ASSERT_EQ(simd->macroblock[i / 6].blockClass[i % 6], static_cast<int>(coded[i]));
            ASSERT_EQ(portable->EncodeBlock(i, qno[i / 6], coded[i], in.coef + 64 * i, in.modes[i], 0, &codeBits, &nonzero, &lost), 0);
            // Lengths are compared first; the bits are then compared up to that length. What the
            // buffers hold after the code is not part of the result.
            ASSERT_EQ(simd->blockBitCount[i], portable->blockBitCount[i]) << "block " << i;
            for (uint32_t k = 0; k < simd->blockBitCount[i]; ++k) {
                ASSERT_EQ(GetBit(simd->blockCodeBuffer[i], k), GetBit(portable->blockCodeBuffer[i], k)) << "block " << i << " bit " << k;
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, 150 * 30);

    // A quantised magnitude of 513 or more is saturated to 255 here as well.
    int16_t block[64 * 30] = {};
    uint32_t modes[30] = {}, hints[30] = {}, bitTable[150] = {}, qno[5] = {15, 15, 15, 15, 15};
    block[7] = 20000;
    // 30 end-of-block codes of 4 bits plus one pair of 28 bits make 148.
    EXPECT_EQ(simd->AnalyzeBlocks(qno, hints, block, modes, bitTable, 0), 30u * 4 + 28);  // (6, 255): 12 + 16
    for (int m = 0; m < 5; ++m) simd->macroblock[m].qno = 15;
    for (int i = 0; i < 30; ++i) simd->macroblock[i / 6].blockClass[i % 6] = 0;
    ASSERT_EQ(simd->DVVideoSegment_Intel::QuantizeAndCodeBlocks(block, modes), 0);
    bool ok = false;
    int used = 0;
    // Decoding the code shows that the saturated value was really written, not only counted with
    // the right length.
    const DecodedBlock d = DecodeBlockCode(simd->blockCodeBuffer[0], simd->blockBitCount[0], &ok, &used);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.q[7], 255);
}

// The encoder's own coding pass (blocks from its candidate counts, the unbranched writer, the
// packer on its scratch buffers) gives the codes, DIF bytes and packer state of the general
// coder and packer on the records it leaves.
TEST_F(SimdEncoderTest, OwnCodingPassEqualsTheGeneralCoderAndPacker) {
    // Encodes a segment, saves what the encoder left in the coder, then codes and packs the same
    // records by the general path and compares. Both runs use the same coder object, hence the
    // copies.
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        Rng rng(500 + rate);
        int firstFits = 0, firstFitsAfterFits = 0, searched = 0;
        for (int trial = 0; trial < 160; ++trial) {
            SegmentInput in = RandomSegment(rng, coder->blocksPerMacroblock, trial % 4);
            if (trial % 4 == 0 || trial % 4 == 3) {
                // Light segments, where the first candidate fits.
                for (int i = 0; i < in.Blocks(); ++i) {
                    // Clears the 63 AC terms and keeps the DC, which leaves the block at its
                    // minimum cost.
                    if (rng.Chance(80)) std::memset(in.coef + 64 * i + 1, 0, 63 * sizeof(int16_t));
                }
                in.Finish();
            }
            // Hints that differ from the classes the encoder gives, in some segments.
            if (trial % 3 == 1) {
                for (int i = 0; i < in.Blocks(); ++i) in.hints[i] = static_cast<uint32_t>(rng.Range(0, 3));
            }
            // The fit statistics of the segments before decide whether the first count codes
            // the blocks as well (used when it fits, coded again when not): both ways.
            const bool fitsBefore = trial % 2 == 0;
            coder->segmentsUnderBudget = fitsBefore ? 1000 : 0;
            // The index runs from 1 to 7 and is never 0, so at 50 Mb/s the bias is not restarted
            // within the series.
            const EncodeResult own = EncodeSimd(*coder, in, 1 + trial % 7);
            ASSERT_EQ(own.status, 0) << "trial " << trial;
            firstFits += coder->levelSearchIndex == 1;
            firstFitsAfterFits += fitsBefore && coder->levelSearchIndex == 1;
            searched += coder->levelSearchIndex > 1;
            const int blocks = in.Blocks();
            // These copies must be taken before the general path runs, as it overwrites the
            // counts, code buffers, placement state and writer state.
            std::vector<uint32_t> bits(coder->blockBitCount, coder->blockBitCount + blocks);
            std::vector<std::vector<bool>> codes(blocks);
            for (int i = 0; i < blocks; ++i) {
                for (uint32_t k = 0; k < bits[i]; ++k) codes[i].push_back(GetBit(coder->blockCodeBuffer[i], k));
            }
            const std::vector<uint32_t> placed(coder->blockBitsPlaced, coder->blockBitsPlaced + blocks);
            const std::vector<uint32_t> used(coder->areaBitsUsed, coder->areaBitsUsed + 30);
            const uint32_t word = coder->outWord;
            const int32_t wordBits = coder->outWordCount, position = coder->writePos;

            // The records as the encoder left them (offsets zero), through the general path.
            for (int i = 0; i < 30; ++i) coder->blockClassOffset[i] = 0;
            SegmentInput work = in;
            ASSERT_EQ(coder->DVVideoSegment_Intel::QuantizeAndCodeBlocks(work.coef, work.modes), 0);
            SegmentOutput general;
            ASSERT_EQ(coder->PackSegmentBits(general.Dif(), 0, 0), 0);
            for (int i = 0; i < blocks; ++i) {
                ASSERT_EQ(coder->blockBitCount[i], bits[i]) << "trial " << trial << " block " << i;
                for (uint32_t k = 0; k < bits[i]; ++k) {
                    ASSERT_EQ(GetBit(coder->blockCodeBuffer[i], k), codes[i][k]) << "trial " << trial << " block " << i << " bit " << k;
                }
            }
            // Compares the complete outputs, so bytes that neither path should write are covered
            // too.
            ASSERT_EQ(std::memcmp(own.out.bytes, general.bytes, sizeof general.bytes), 0) << "trial " << trial;
            EXPECT_EQ(placed, std::vector<uint32_t>(coder->blockBitsPlaced, coder->blockBitsPlaced + blocks));
            EXPECT_EQ(used, std::vector<uint32_t>(coder->areaBitsUsed, coder->areaBitsUsed + 30));
            EXPECT_EQ(word, coder->outWord);
            EXPECT_EQ(wordBits, coder->outWordCount);
            EXPECT_EQ(position, coder->writePos);
            if (HasFailure()) return;
        }
        // Both settings of the statistics must have met a first candidate that fits; otherwise one
        // of the two coding orders would go untested.
        EXPECT_GT(firstFitsAfterFits, 10);
        EXPECT_GT(firstFits - firstFitsAfterFits, 10);
        EXPECT_GT(searched, 20);
    }
}

// Packs onto a background of ones, so that padding which the packer leaves unwritten shows up as
// set bits.
TEST_F(SimdEncoderTest, PackerWritesWholeBytesOfOwnAreas) {
    Rng rng(41);
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        const int n = coder->blocksPerMacroblock;
        SegmentInput in = RandomSegment(rng, n, 1);
        for (int m = 0; m < 5; ++m) {
            coder->macroblock[m].sta = 0;
            coder->macroblock[m].qno = 6;
            for (int b = 0; b < n; ++b) coder->macroblock[m].blockClass[b] = in.largeCounts[2 * (m * n + b)] ? 3 : 1;
        }
        std::memset(coder->blockClassOffset, 0, sizeof coder->blockClassOffset);
        ASSERT_EQ(coder->DVVideoSegment_Intel::QuantizeAndCodeBlocks(in.coef, in.modes), 0);
        SegmentOutput out;
        for (int k = 0; k < 400; ++k)
            if (k % 80 >= 3) out.Dif()[k] = 0xFF;
        ASSERT_EQ(coder->PackSegmentBits(out.Dif(), 0, 0), 0);
        // Byte offsets of the block areas, counted after the three leading bytes. At 25 Mb/s, area
        // 1 starts at byte 3 + 15 = 18 of its 80-byte block.
        static const int start4[4] = {1, 29, 57, 67}, start6[6] = {1, 15, 29, 43, 57, 67};
        const int* start = rate == 1 ? start4 : start6;
        for (int m = 0; m < 5; ++m) {
            for (int b = 0; b < n; ++b) {
                const int i = m * n + b;
                const int len = static_cast<int>(coder->blockBitCount[i]);
                const int cap = static_cast<int>(coder->areaCapacity[b]);
                // A code that fills its area leaves no padding to check.
                if (len >= cap) continue;
                // Bits after a code that ends in its own area, to the byte boundary and at
                // least to bit 64, are zero unless spilled bits of another block follow.
                const int used = static_cast<int>(coder->areaBitsUsed[m * 6 + b]);
                // A code of 30 bits is checked up to bit 64, one of 70 bits up to 72.
                const int padEnd = std::max(64, (len + 7) / 8 * 8);
                for (int k = used; k < padEnd; ++k)
                    ASSERT_FALSE(GetBit(out.Dif() + 80 * m, (3 + start[b]) * 8 + k)) << "block " << i << " bit " << k;
            }
        }
        ExpectRoundTrip(out, in, rate == 1 ? 50 : 25, *coder);
    }
}

// The SIMD packer (whole own-area bytes, 128-bit area images) places every bit as the
// bit-copy packer does, with the same placement state: random codes of every length class
// (zeros after each code to the end of its last 64-bit word, stale bytes beyond) on a random
// background. The SIMD packer writes the own-area padding as zeros, so the bit-copy run starts
// from the background with that padding cleared.
TEST_F(SimdEncoderTest, PackerPlacesTheBitsOfTheBitCopyPacker) {
    // Runs both packers on the same made-up codes and compares output and state. No real
    // coefficients are involved, so the code lengths can be chosen freely.
    Rng rng(77);
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        const int n = coder->blocksPerMacroblock;
        int spilled = 0, crossSegment = 0;
        for (int trial = 0; trial < 400; ++trial) {
            for (int m = 0; m < 5; ++m) {
                coder->macroblock[m].sta = 0;
                coder->macroblock[m].qno = static_cast<int>(rng.Range(0, 15));
            }
            const int kind = trial % 4;  // short codes, near the area sizes, long, mixed
            for (int i = 0; i < 5 * n; ++i) {
                const int k = kind == 3 ? static_cast<int>(rng.Range(0, 2)) : kind;
                const int bits = static_cast<int>(k == 0 ? rng.Range(16, 64) : k == 1 ? rng.Range(70, 120) : rng.Range(120, 1100));
                coder->blockBitCount[i] = static_cast<uint32_t>(bits);
                uint8_t* code = coder->blockCodeBuffer[i];
                for (int b = 0; b < kBlockCodeBufferBytes; ++b) code[b] = static_cast<uint8_t>(rng.Next());
                // Clears the rest of the last 64-bit word, most significant bit first. For 70 bits
                // these are bits 70 to 127. The bytes after that stay random, so a packer that
                // reads too far gives different output.
                for (int b = bits; b < (bits + 63) / 64 * 64; ++b) code[b >> 3] &= static_cast<uint8_t>(~(0x80u >> (b & 7)));
            }
            std::vector<uint8_t> background(400);
            for (uint8_t& b : background) b = static_cast<uint8_t>(rng.Next());

            std::vector<uint8_t> simd(background);  // exact size: out-of-bounds writes show
            ASSERT_EQ(coder->PackSegmentBits(simd.data(), 0, 0), 0);
            const std::vector<uint32_t> used(coder->areaBitsUsed, coder->areaBitsUsed + 30);
            const std::vector<uint32_t> placedBits(coder->blockBitsPlaced, coder->blockBitsPlaced + 5 * n);
            const std::vector<uint8_t> placed(coder->blockPlaced, coder->blockPlaced + 5 * n);
            const std::vector<uint8_t> room(coder->areaHasRoom, coder->areaHasRoom + 30);
            const uint32_t word = coder->outWord;
            const int32_t wordBits = coder->outWordCount, position = coder->writePos;

            std::vector<uint8_t> copied(background);
            bool spill = false;
            for (int m = 0; m < 5; ++m) {
                for (int b = 0; b < n; ++b) {
                    const int i = m * n + b;
                    const int cap = static_cast<int>(coder->areaCapacity[b]);
                    const int c = std::min(static_cast<int>(coder->blockBitCount[i]), cap);
                    // Bytes the SIMD packer writes for a block in its own area: at least 8, at
                    // most the whole area. A part of 30 bits gives 8 bytes, one of 70 bits gives
                    // 9.
                    const int bytes = std::min(std::max(8, (c + 7) / 8), cap / 8);
                    const int start = (3 + static_cast<int>(coder->areaStart[b])) * 8;
                    for (int k = c; k < 8 * bytes; ++k) {
                        copied[80 * m + (start + k) / 8] &= static_cast<uint8_t>(~(0x80u >> ((start + k) & 7)));
                    }
                    // More bits placed than the block's own area took means that some went into
                    // another area.
                    spill |= static_cast<int>(placedBits[i]) > c;
                }
            }
            ASSERT_EQ(coder->DVVideoSegment::PackVideoSegment(copied.data(), 0, 0), 0);
            ASSERT_EQ(simd, copied) << "trial " << trial;
            EXPECT_EQ(used, std::vector<uint32_t>(coder->areaBitsUsed, coder->areaBitsUsed + 30));
            EXPECT_EQ(placedBits, std::vector<uint32_t>(coder->blockBitsPlaced, coder->blockBitsPlaced + 5 * n));
            EXPECT_EQ(placed, std::vector<uint8_t>(coder->blockPlaced, coder->blockPlaced + 5 * n));
            EXPECT_EQ(room, std::vector<uint8_t>(coder->areaHasRoom, coder->areaHasRoom + 30));
            // The state flags as the counts give them: an area has room while it is not full, a
            // block is placed when all its bits are.
            for (int ai = 0; ai < 30; ++ai) {
                ASSERT_EQ(room[ai] != 0, used[ai] < coder->areaCapacity[ai % 6]) << "area " << ai;
            }
            for (int i = 0; i < 5 * n; ++i) {
                // A code longer than its buffer can be placed only as far as the buffer goes.
                const uint32_t all = std::min<uint32_t>(coder->blockBitCount[i], kBlockCodeBufferBytes * 8);
                ASSERT_EQ(placed[i] != 0, placedBits[i] == all) << "block " << i;
            }
            // Without a spill the two packers need not leave the same writer state, so it is
            // compared only here.
            if (spill) {
                // The writer ends as the last spill's bit copy leaves it.
                EXPECT_EQ(word, coder->outWord);
                EXPECT_EQ(wordBits, coder->outWordCount);
                EXPECT_EQ(position, coder->writePos);
            }
            spilled += spill;
            // Counts codes that were placed in part but not completely.
            for (int i = 0; i < 5 * n; ++i) crossSegment += placedBits[i] > 0 && !placed[i];
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(spilled, 150);
        EXPECT_GT(crossSegment, 50) << "codes left unplaced when the segment is full";
    }
}

// The encoder's level choice (whole-number option rows, integer totals, fixed column count)
// picks what the general Lagrangian search picks on the same rows, for every column count:
// random bit rows of small and large spread, weights 1 and big-amplitude group weights.
TEST_F(SimdEncoderTest, SelectionTotalsEqualTheRowByRowSelection) {
    // The totals without choices (two rows per register) against the row-by-row selection,
    // for rows whose costs stay under the sentinel and rows where some cost does not.
    using namespace segment_encode_detail;
    Rng rng(4402);
    for (int trial = 0; trial < 3000; ++trial) {
        // Two options and up to 30 rows. The row count is random, so odd counts, where the last
        // row has no partner, occur as well.
        WholeOptionRows<30, 2> table;
        table.rows = rng.Range(1, 30);
        const bool huge = trial % 4 == 0;
        for (int t = 0; t < 30; ++t) {
            for (int c = 0; c < 2; ++c) {
                int64_t rate = rng.Range(0, 900);
                // 30 rows of 2^45 stay below 2^50, and a double holds whole numbers exactly up to
                // 2^53. The totals can therefore be compared for equality.
                if (huge && rng.Chance(10)) rate = int64_t{1} << 45;  // sums stay exact
                const int64_t distortion = int64_t{rng.Range(1, 24)} << (2 * c);
                // Rows past the count hold zeros, so a pair that reaches beyond the last row adds
                // nothing to the totals.
                table.rateByOption[c][t] = t < table.rows ? static_cast<double>(rate) : 0.0;
                table.distortionByOption[c][t] = t < table.rows ? static_cast<double>(distortion) : 0.0;
            }
        }
        // Huge rates reach the sentinel at lambda 1e14.
        const double lambda = huge && rng.Chance(50) ? 1e14 : rng.Chance(20) ? 0.0 : rng.Range(1, 100000) / 64.0;
        int32_t choices[30];
        // Passing a choices array selects the row-by-row path; the null pointer below selects the
        // one that only sums.
        const OptionTotals rowByRow = SelectOptions(table, lambda, choices);
        const OptionTotals totals = SelectOptions(table, lambda, nullptr);
        ASSERT_EQ(totals.rate, rowByRow.rate) << "trial " << trial;
        ASSERT_EQ(totals.distortion, rowByRow.distortion) << "trial " << trial;
    }
}

TEST_F(SimdEncoderTest, LevelColumnsEqualTheGeneralSearch) {
    using namespace segment_encode_detail;
    Rng rng(91);
    int differentColumns = 0;
    for (int trial = 0; trial < 600; ++trial) {
        const int rows = rng.Range(1, 30);
        // 0 and 5 lie outside the valid range of 1 to 4 on purpose. The general search gets the
        // clamped count below, so the fast one must limit it in the same way.
        const int columns = rng.Range(0, 5);
        uint32_t rowBits[30 * 5], rowWeights[30];
        const int spread = trial % 3 == 0 ? 40 : 400;
        for (int t = 0; t < rows; ++t) {
            uint32_t bits = static_cast<uint32_t>(rng.Range(4, 900));
            for (int c = 0; c < 5; ++c) {
                rowBits[5 * t + c] = bits;
                // Bits do not grow from one column to the next and stay at 4 or more. Limiting the
                // step to bits - 4 keeps the unsigned value from wrapping: with 30 bits and a draw
                // of 400, the step is 26.
                bits -= std::min<uint32_t>(bits - 4, static_cast<uint32_t>(rng.Range(0, spread)));
            }
            // Weight 1 for an ordinary block, or 4 per block for a group of one to six large
            // blocks.
            rowWeights[t] = rng.Chance(80) ? 1u : 4u * static_cast<uint32_t>(rng.Range(1, 6));
        }
        uint32_t total = 0;
        for (int t = 0; t < rows; ++t) total += rowBits[5 * t];
        // Anywhere from 0 to the column 0 total, so budgets that no choice can meet and budgets
        // that column 0 already meets both occur.
        const int32_t budget = static_cast<int32_t>(total) - rng.Range(0, static_cast<int>(total));
        int32_t fast[30] = {}, general[30] = {};
        SearchLevelColumns<30>(rowBits, rowWeights, rows, columns, budget, fast);
        // Describes the same arrays to the general search: 5 entries from row to row for the bits,
        // 1 for the weights.
        const WeightedOptionRows<uint32_t, uint32_t, double> source = {
            rowBits, 5, rowWeights, 1, kLevelOptionSteps, rows, std::clamp(columns, 1, 4)};
        SelectOptions(source, SearchOptionsLambda(source, static_cast<double>(budget)).lambda, general);
        for (int t = 0; t < rows; ++t) ASSERT_EQ(fast[t], general[t]) << "trial " << trial << " row " << t;
        for (int t = 1; t < rows; ++t) differentColumns += fast[t] != fast[0];
    }
    // If the rows always agreed on one column, equal results would say little about the choice
    // made row by row.
    EXPECT_GT(differentColumns, 500) << "rows got columns of their own";
}

}  // namespace

// Activity-model and activity-level segment coders: the block coder against the test-side
// decoder, the two models' QNO and class rules (typed from their tables), whole segments through
// the encoder and back, and the pruning of small negative coefficients.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_checks.h"

using namespace segenc_oracle;

namespace {

// The codec tables are process-wide, so one call per suite serves its tests. PruneTest derives
// from this class and so runs the set-up a second time, which means InitSegmentCodecTables has to
// return 0 on tables that are already built. A test that frees the tables must build them again
// before it ends.
class AlternateActivityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// The bounds are symmetric: 256 and -256 both lose one unit, so -256 is not a level the coder may
// emit.
int Saturated(int q) { return q > 255 ? 255 : (q < -255 ? -255 : q); }

// ---- block coder ----

TEST_F(AlternateActivityTest, CodeBlockToBufferDecodesToTheSaturatedLevels) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(35);
    int refused = 0, saturated = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        int16_t block[64];
        FillBlock(rng, block, rng.Range(0, 255), rng.Range(0, 100), rng.Chance(30));
        // Rare large terms drive the two special outcomes. Values up to 2100 reach saturation or
        // refusal depending on the shift, and -32768 is the one int16_t value whose magnitude does
        // not fit the type.
        if (rng.Chance(5)) block[rng.Range(1, 63)] = static_cast<int16_t>(rng.Range(-2100, 2100));
        if (rng.Chance(2)) block[rng.Range(1, 63)] = -32768;
        const int qno = rng.Range(0, 15), cls = rng.Range(0, 3), i = rng.Range(0, 29);
        const uint32_t mode = rng.Chance(50) ? 1 : 0;
        bool tooLarge = false, sat = false;
        // The expected outcome is worked out before the call. One AC level of magnitude 513 or
        // more makes the coder refuse the block; magnitudes 256 to 512 are accepted and clipped to
        // 255. The DC term at position 0 takes no part in either test.
        for (int p = 1; p < 64; ++p) {
            const int a = std::abs(Quantize(block[p], qno, cls, p));
            tooLarge |= a >= 513;
            sat |= a > 255;
        }
        // A refused block must leave its slot as it was, so the code buffer and bit count are
        // saved here. The slot still holds the code of an earlier trial that drew the same index,
        // which makes a partial write visible.
        uint8_t before[880];
        std::memcpy(before, coder->blockCodeBuffer[i], sizeof before);
        const uint32_t countBefore = coder->blockBitCount[i];
        uint32_t bits = 0;
        int16_t levels[64];
        const DVStatus st =
            coder->CodeBlockToBufferKeepLevels(i, qno, cls, block, mode, 0, &bits, levels);
        if (tooLarge) {
            ASSERT_EQ(st, kDVErrInvalidQuantization) << "trial " << trial;
            EXPECT_EQ(std::memcmp(before, coder->blockCodeBuffer[i], sizeof before), 0);
            EXPECT_EQ(coder->blockBitCount[i], countBefore);
            ++refused;
            continue;
        }
        ASSERT_EQ(st, 0) << "trial " << trial;
        saturated += sat;
        // The returned count covers the AC codes and the end of block. The stored count adds the
        // 12 header bits: 9 for DC, 1 for the mode and 2 for the class.
        EXPECT_EQ(static_cast<int>(bits), CountBlock(block, qno, cls).bits) << "trial " << trial;
        EXPECT_EQ(coder->blockBitCount[i], bits + 12);
        bool ok = false;
        int used = 0;
        const DecodedBlock d = DecodeBlockCode(coder->blockCodeBuffer[i], 880 * 8, &ok, &used);
        ASSERT_TRUE(ok) << "trial " << trial;
        EXPECT_EQ(used, static_cast<int>(coder->blockBitCount[i]));
        // The coded DC is held to the 9-bit range -256 to 255, while levels[0] below hands back
        // the caller's DC unclipped. The two differ whenever block[0] lies outside that range.
        EXPECT_EQ(d.dc, block[0] < -256 ? -256 : (block[0] > 255 ? 255 : block[0]));
        EXPECT_EQ(d.mode, static_cast<int>(mode));
        EXPECT_EQ(d.cls, cls);
        EXPECT_EQ(levels[0], block[0]);
        for (int p = 1; p < 64; ++p) {
            const int expected = Saturated(Quantize(block[p], qno, cls, p));
            ASSERT_EQ(d.q[p], expected) << "trial " << trial << " position " << p;
            ASSERT_EQ(levels[p], expected) << "trial " << trial << " position " << p;
        }
        // The same bits as the portable slot 13.
        uint8_t mine[880];
        // EncodeBlock writes to the same slot i, so the first coding is copied out before it is
        // overwritten. The comparison rounds up to whole bytes: 4 code bits and the header make 16
        // bits, and (4 + 12 + 7) / 8 gives 2 bytes. The unused low bits of the last byte must
        // match as well.
        std::memcpy(mine, coder->blockCodeBuffer[i], sizeof mine);
        uint32_t liveBits = 0, nz = 0, lost = 0;
        ASSERT_EQ(coder->EncodeBlock(i, qno, cls, block, mode, 0, &liveBits, &nz, &lost), 0);
        EXPECT_EQ(liveBits, bits);
        EXPECT_EQ(std::memcmp(mine, coder->blockCodeBuffer[i], (bits + 12 + 7) / 8), 0);
    }
    // These floors prove that the random blocks reached both special outcomes. Without them a
    // change to the block generator could leave the refusal and clipping checks unused while the
    // test still passed.
    EXPECT_GT(refused, 20);
    EXPECT_GT(saturated, 50);
}

TEST_F(AlternateActivityTest, CodeBlockToBufferChecksItsArguments) {
    auto coder = std::make_unique<DVVideoSegment>(1);  // 20 blocks
    int16_t block[64] = {};
    block[0] = -1;
    // Index 19 is the last valid one here; index 20 is rejected in the table below.
    uint32_t bits = 0;
    // An all-zero AC block: header and end of block.
    ASSERT_EQ(coder->CodeBlockToBuffer(19, 8, 2, block, 1, 0, &bits), 0);
    EXPECT_EQ(bits, 4u);
    EXPECT_EQ(coder->blockBitCount[19], 16u);
    EXPECT_EQ(coder->blockCodeBuffer[19][0], 0xFF);  // DC -1 as 9 bits, mode 1, class 2
    // This byte holds the ninth DC bit 1, the mode bit 1, the class bits 10 and then 0110, which
    // reads 11100110 or 0xE6.
    EXPECT_EQ(coder->blockCodeBuffer[19][1], 0xE6);  // end of block 0110
    EXPECT_EQ(coder->blockCodeBuffer[19][2], 0x00);
    struct Case {
        int32_t index, qno;
        uint32_t mode;
        bool nullBlock;
        DVStatus expected;
    };
    // Each row breaks one argument and leaves the others valid, so the expected status does not
    // depend on the order in which the coder checks them.
    const Case cases[] = {
        {0, 8, 2, false, kDVErrInvalidDCTMode},        {20, 8, 0, false, kDVErrInvalidParameter},
        {-1, 8, 0, false, kDVErrInvalidParameter},     {0, 8, 0, true, kDVErrInvalidPointer},
        {0, 16, 0, false, kDVErrInvalidQuantizationSteps},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coder->CodeBlockToBuffer(c.index, c.qno, 0, c.nullBlock ? nullptr : block, c.mode,
                                           0, &bits),
                  c.expected)
            << c.index << " " << c.qno << " " << c.mode;
    }
    EXPECT_EQ(coder->CodeBlockToBuffer(0, 8, 0, block, 0, 0, nullptr), kDVErrInvalidPointer);
}

// ---- activity model ----

struct ModelInput {
    // There are two words a block. A nonzero even word, counts[2 * i], flags block i as large; the
    // odd words are summed over the segment to give S.
    uint32_t counts[60] = {};
    int32_t activity[30] = {};
};

struct ModelOutput {
    DVStatus status = 0;
    // Bit i of the mask stands for block i. With the activity model a flagged block keeps its bit
    // even when it is given class 1, so the mask cannot be rebuilt from the classes alone.
    uint32_t mask = 0, qno[5] = {}, classes[30] = {};
};

// Besides filling the output, the call leaves its choice in the coder's macroblock records and
// class 3 flags, which several tests read afterwards.
ModelOutput RunActivityClasses(DVVideoSegment& coder, const ModelInput& in) {
    ModelOutput o;
    o.status = coder.AssignActivityClasses(in.counts, in.activity, &o.mask, o.qno, o.classes);
    return o;
}

TEST_F(AlternateActivityTest, ActivityClassesKnownAnswers) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    // One or no active block a macroblock: QNO from E = 0.0662 S - 112.9.
    for (const auto& [sum, qno] : {std::pair{1750u, 2u}, {1900u, 12u}, {1705u, 0u}, {2000u, 15u}}) {
        ModelInput in;
        // Only one block carries the sum, yet the five macroblocks must agree, since S belongs to
        // the segment. E is cut to an integer and held to 0 to 15: 1750 gives 2.95 and QNO 2, 1900
        // gives 12.88 and 12, 1705 gives -0.03 and 0, 2000 gives 19.5 and 15.
        in.counts[2 * 7 + 1] = sum;
        const ModelOutput o = RunActivityClasses(*coder, in);
        ASSERT_EQ(o.status, 0);
        for (int m = 0; m < 5; ++m) EXPECT_EQ(o.qno[m], qno) << sum;
        for (int i = 0; i < 30; ++i) EXPECT_EQ(o.classes[i], 0u);
    }
    {  // Active blocks all of level 3: spread 0, QNO 11, class 2.
        ModelInput in;
        for (int b = 0; b < 6; ++b) in.activity[b] = 10 + b;
        const ModelOutput o = RunActivityClasses(*coder, in);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.qno[0], 11u);
        for (int b = 0; b < 6; ++b) EXPECT_EQ(o.classes[b], 2u);
    }
    {  // Levels 7 and 3 (spread 4) as 6 and 3: QNO 5; the level-7 block class 1, level 3 class 0.
       // A block of activity 4096 or more with d = E - 5 < 0: class 3 and flagged, word 0.
        ModelInput in;
        // Blocks 6 to 11 form macroblock 1. Only activities from 1 to 4095 count as active, so the
        // 5000 of block 8 stays out of the spread and its class comes from d instead. S is 0 here,
        // which puts E at -112.9.
        in.activity[6] = 2000;
        in.activity[7] = 50;
        in.activity[8] = 5000;
        in.activity[9] = 300;  // level 5: neither hi nor lo
        const ModelOutput o = RunActivityClasses(*coder, in);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.qno[1], 5u);
        EXPECT_EQ(o.classes[6], 1u);
        EXPECT_EQ(o.classes[7], 0u);
        EXPECT_EQ(o.classes[8], 3u);
        EXPECT_EQ(o.classes[9], 1u);
        // The same choice has to appear in four places: the output arrays, the per-block flag, the
        // mask and the macroblock record. The record counts blocks within the macroblock, so block
        // 8 is entry 2 of record 1.
        EXPECT_EQ(coder->blockClass3Flag[8], 1);
        EXPECT_EQ(o.mask, 1u << 8);
        EXPECT_EQ(coder->macroblock[1].qno, 5);
        EXPECT_EQ(coder->macroblock[1].sta, 0);
        EXPECT_EQ(coder->macroblock[1].blockClass[2], 3);
    }
    {  // E < -3.5 and A >= 614126: blocks below 30000 class 1 even when flagged, others class 3;
       // levels of active blocks raised by 2 (3 -> 5: QNO 7).
        ModelInput in;
        // This block reaches the limit by itself; the other activities bring the total A to
        // 614276. With S at 0, E is far below -3.5, so both conditions of the special rule hold.
        in.activity[0] = 614126;
        in.activity[1] = 100;
        in.counts[2] = 1;  // block 1 flagged
        in.activity[12] = 20;
        in.activity[13] = 30;
        const ModelOutput o = RunActivityClasses(*coder, in);
        ASSERT_EQ(o.status, 0);
        EXPECT_EQ(o.classes[0], 3u);
        EXPECT_EQ(o.classes[1], 1u);
        EXPECT_EQ(o.classes[2], 1u);
        EXPECT_EQ(o.mask, 0b11u);
        EXPECT_EQ(o.qno[2], 7u);
        EXPECT_EQ(o.classes[12], 2u);
        ModelInput quieter = in;
        // The other three activities add up to 100 + 20 + 30 = 150, so taking 151 off the first
        // leaves A = 614125. Every other input is the same, which ties the changed classes and QNO
        // to that one unit.
        quieter.activity[0] = 614126 - 151;  // A one short: the plain class rule
        const ModelOutput q = RunActivityClasses(*coder, quieter);
        EXPECT_EQ(q.classes[0], 3u);  // 300000 or more
        EXPECT_EQ(q.classes[1], 3u);  // flagged
        EXPECT_EQ(q.classes[2], 0u);
        EXPECT_EQ(q.qno[2], 11u);
    }
    {  // Four blocks a macroblock: every record written, then -30.
        auto fifty = std::make_unique<DVVideoSegment>(1);
        ModelInput in;
        // E is 12.88 for this sum, hence the QNO 12 in the records. The error status therefore
        // does not mean that the records were left alone.
        in.counts[1] = 1900;
        const ModelOutput o = RunActivityClasses(*fifty, in);
        EXPECT_EQ(o.status, kDVErrInvalidRateControl);
        for (int m = 0; m < 5; ++m) {
            EXPECT_EQ(fifty->macroblock[m].qno, 12);
            EXPECT_EQ(fifty->macroblock[m].sta, 0);
        }
    }
}

// Counters of one AltA call against the test's bit count of the coded blocks.
void ExpectAltACounters(const DVVideoSegment& coder, const SegmentInput& in, int32_t budget,
                        const uint32_t before[3]) {
    int total = 0;
    // The bits are counted again from the records the call left behind, so this must run before
    // the coder is used for another segment. Headers are not part of the total. A total equal to
    // the budget raises neither the over nor the under counter. Dividing by 6 is enough because
    // this encoder fails with four blocks a macroblock.
    for (int i = 0; i < 30; ++i) {
        const MacroblockRecord& rec = coder.macroblock[i / 6];
        total += CountBlock(in.coef + 64 * i, rec.qno, rec.blockClass[i % 6]).bits;
    }
    EXPECT_EQ(coder.segmentsCoded, before[0] + 1);
    EXPECT_EQ(coder.segmentsOverBudget, before[1] + (total > budget ? 1 : 0));
    EXPECT_EQ(coder.segmentsUnderBudget, before[2] + (total < budget ? 1 : 0));
}

TEST_F(AlternateActivityTest, EncodeSegmentAltARoundTripsRandomSegments) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(3501);
    std::set<int> qnos;
    RoundTripStats stats;
    int loudSegments = 0, flaggedClass1 = 0;
    for (int trial = 0; trial < 160; ++trial) {
        SegmentInput in = RandomSegment(rng, 6, trial % 4);
        const bool loud = trial % 5 == 4;
        // Second words spread E = 0.0662 S - 112.9 over the QNO range; the loud segments keep
        // S = 0 and get a total activity of at least 614126.
        const int sum = loud ? 0 : rng.Range(1640, 2000);
        // The integer share goes to each block and the remainder to block 0: 1900 becomes 30 times
        // 63, plus 10. The range 1640 to 2000 puts E between about -4.3 and 19.5, so both ends of
        // the QNO clamp are met.
        for (int i = 0; i < 30; ++i) in.largeCounts[2 * i + 1] = static_cast<uint32_t>(sum / 30);
        in.largeCounts[1] += static_cast<uint32_t>(sum % 30);
        if (loud) in.activity[rng.Range(0, 29)] += 614126;
        // The selection takes in half of the loud trials, those with trial % 10 == 4, so the loud
        // path runs both with and without active blocks. Zero activities stay zero, and the shift
        // by 4096 moves the others past the active range.
        if (trial % 5 == 1 || trial % 5 == 2 || trial % 10 == 4) {
            // No block in 1..4095: every macroblock takes its QNO from E.
            for (int i = 0; i < 30; ++i) in.activity[i] = in.activity[i] ? in.activity[i] + 4096 : 0;
        }
        loudSegments += loud;
        SegmentOutput out;
        const int32_t budget = trial % 3 == 0 ? 1500 : 2680;
        const uint32_t before[3] = {coder->segmentsCoded, coder->segmentsOverBudget,
                                    coder->segmentsUnderBudget};
        ModelInput model;
        std::memcpy(model.counts, in.largeCounts, sizeof model.counts);
        std::memcpy(model.activity, in.activity, sizeof model.activity);
        // A second coder runs the model alone, so the expected QNOs do not come from the records
        // of the coder under test.
        auto reference = std::make_unique<DVVideoSegment>(2);
        const ModelOutput expected = RunActivityClasses(*reference, model);
        const DVStatus st =
            coder->EncodeSegmentAltA(out.Dif(), in.coef, in.modes, budget, in.largeCounts, in.activity);
        ASSERT_EQ(st, expected.status) << "trial " << trial;
        ASSERT_EQ(st, 0) << "trial " << trial;
        for (int m = 0; m < 5; ++m) {
            ASSERT_EQ(coder->macroblock[m].qno, static_cast<int>(expected.qno[m]));
            qnos.insert(coder->macroblock[m].qno);
        }
        ExpectAltACounters(*coder, in, budget, before);
        for (int i = 0; i < 30; ++i) {
            // On the plain path a flagged block gets class 3, so this pairing of a flag with class
            // 1 marks the loud rule at work.
            flaggedClass1 += in.largeCounts[2 * i] != 0 && coder->macroblock[i / 6].blockClass[i % 6] == 1;
        }
        ExpectRoundTripLevels(out, in, 25, *coder, SaturatedLevels(in), &stats, !loud);
        // The helper's checks may record a failure without leaving this test, so it stops here at
        // the first bad segment. Going on would bury the cause under the reports of later trials.
        if (::testing::Test::HasFailure()) return;
    }
    // At least 14 of the 16 QNOs must turn up; otherwise the sums no longer cover the range and
    // the round trips prove little.
    EXPECT_GE(qnos.size(), 14u);
    EXPECT_GT(loudSegments, 20);
    EXPECT_GT(flaggedClass1, 5) << "large blocks coded with class 1 on the loud path";
    EXPECT_GT(stats.placed, 2000);
    EXPECT_GT(stats.partial, 10);
}

TEST_F(AlternateActivityTest, EncodeSegmentAltAFailures) {
    Rng rng(7);
    SegmentInput in = RandomSegment(rng, 4, 1);
    auto fifty = std::make_unique<DVVideoSegment>(1);
    SegmentOutput out;
    EXPECT_EQ(fifty->EncodeSegmentAltA(out.Dif(), in.coef, in.modes, 2640, in.largeCounts, in.activity),
              kDVErrInvalidRateControl);
    EXPECT_EQ(fifty->segmentsCoded, 0u);
    EXPECT_TRUE(out.FrameIntact());
    // The class model has already failed, so nothing may be packed: the first 80-byte DIF block
    // still shows its fill value from byte 3 on.
    for (int k = 3; k < 80; ++k) EXPECT_EQ(out.Dif()[k], 0xA5);

    auto coder = std::make_unique<DVVideoSegment>(2);
    SegmentInput in25 = RandomSegment(rng, 6, 1);
    EXPECT_EQ(coder->EncodeSegmentAltA(nullptr, in25.coef, in25.modes, 2680, in25.largeCounts,
                                       in25.activity),
              kDVErrInvalidPointer);
    EXPECT_EQ(coder->macroblock[0].qno, -1) << "nothing is touched before the pointers are checked";
    // Modes are 0 or 1. A bad one in the middle of the segment must fail the whole call, and a
    // failed segment is not counted as coded.
    in25.modes[9] = 2;
    EXPECT_EQ(coder->EncodeSegmentAltA(out.Dif(), in25.coef, in25.modes, 2680, in25.largeCounts,
                                       in25.activity),
              kDVErrInvalidDCTMode);
    EXPECT_EQ(coder->segmentsCoded, 0u);
}

// ---- activity levels ----

// The top-level table: QNO and the class of each level (index level + 1; 0 = no level).
struct TopRow {
    // One QNO serves the whole macroblock and is picked by its highest level; the class is then
    // picked per block from the same row. With top level 5, a block of activity 700 is level 4, so
    // it reads cls[5] and gets class 2. Entries beyond the row's own top level cannot be reached.
    int qno;
    int cls[8];
};
const TopRow kTopRows[7] = {
    /* top 0 */ {15, {2, 2, 2, 2, 2, 2, 2, 2}},
    /* top 1 */ {14, {0, 0, 2, 0, 0, 0, 0, 0}},
    /* top 2 */ {12, {0, 0, 0, 2, 0, 0, 0, 0}},
    /* top 3 */ {10, {0, 0, 0, 1, 2, 0, 0, 0}},
    /* top 4 */ {11, {0, 0, 1, 1, 2, 3, 0, 0}},
    /* top 5 */ {9, {0, 0, 0, 1, 1, 2, 3, 0}},
    /* top 6 */ {9, {0, 0, 0, 1, 1, 2, 3, 3}},
};

int LevelOfActivity(uint32_t a) {
    if (a == 0) return -1;
    // Each bound belongs to the level above it: 63 is level 0 and 64 is level 1, 1950 is level 5
    // and 1951 is level 6.
    const uint32_t bounds[6] = {64, 166, 275, 550, 1060, 1951};
    for (int l = 0; l < 6; ++l)
        if (a < bounds[l]) return l;
    return 6;
}

TEST_F(AlternateActivityTest, ActivityLevelsFollowTheTopLevelTable) {
    // Both sides of each level bound are listed, along with 37 and 38, the two sides of the quiet
    // limit. The draw below uses the fixed index range 0 to 16, so a longer list needs a wider
    // range there.
    const uint32_t edges[] = {0, 1, 37, 38, 63, 64, 165, 166, 274, 275, 549, 550, 1059, 1060, 1950, 1951, 90000};
    Rng rng(105);
    std::set<int> tops;
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        for (int trial = 0; trial < 400; ++trial) {
            ModelInput in;
            int quiet = 0;
            // Two shares of low activities are used so that segments fall on both sides of the
            // limit of 15 quiet blocks. That limit is the same for 30 and for 20 blocks.
            const int quietShare = trial % 3 == 0 ? 70 : 20;
            const int emptyMacroblock = trial % 5 == 0 ? rng.Range(0, 4) : -1;
            for (int i = 0; i < 5 * n; ++i) {
                in.activity[i] = static_cast<int32_t>(
                    rng.Chance(quietShare) ? rng.Range(0, 37) : edges[rng.Range(0, 16)]);
                // The block is emptied before the quiet count is taken, since an empty block
                // counts as quiet too.
                if (i / n == emptyMacroblock) in.activity[i] = 0;
                in.counts[2 * i] = rng.Chance(10) ? 1u : 0u;
                quiet += in.activity[i] < 38;
            }
            ModelOutput o;
            // The null first argument shows that this choice works without the coefficients.
            ASSERT_EQ(coder->AssignActivityLevels(nullptr, in.counts, in.activity, &o.mask, o.qno,
                                                  o.classes),
                      0);
            uint32_t mask = 0;
            for (int m = 0; m < 5; ++m) {
                // Starting at 0 rather than -1 sends a macroblock of empty blocks to the first
                // row, so it gets QNO 15 and class 2.
                int top = 0;
                for (int b = 0; b < n; ++b) top = std::max(top, LevelOfActivity(in.activity[m * n + b]));
                tops.insert(quiet >= 15 ? -1 : top);
                const int qno = quiet >= 15 ? 15 : kTopRows[top].qno;
                ASSERT_EQ(o.qno[m], static_cast<uint32_t>(qno)) << "trial " << trial;
                EXPECT_EQ(coder->macroblock[m].qno, qno);
                EXPECT_EQ(coder->macroblock[m].sta, 0);
                for (int b = 0; b < n; ++b) {
                    const int i = m * n + b;
                    int cls = quiet >= 15 ? 0 : kTopRows[top].cls[LevelOfActivity(in.activity[i]) + 1];
                    // The order matters. A flagged block overrides both the table and the quiet
                    // rule, and the mask is taken after that, so it covers class 3 from either
                    // source.
                    if (in.counts[2 * i] != 0) cls = 3;
                    if (cls == 3) mask |= 1u << i;
                    ASSERT_EQ(o.classes[i], static_cast<uint32_t>(cls)) << "trial " << trial << " block " << i;
                    EXPECT_EQ(coder->macroblock[m].blockClass[b], cls);
                    EXPECT_EQ(coder->blockClass3Flag[i], cls == 3 ? 1 : 0);
                }
            }
            EXPECT_EQ(o.mask, mask);
        }
    }
    EXPECT_EQ(tops.size(), 8u) << "every top level and the quiet segment met";
}

TEST_F(AlternateActivityTest, ActivityLevelsKnownAnswers) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    ModelOutput o;
    ModelInput in;
    for (int i = 0; i < 30; ++i) in.activity[i] = 38 + i;  // nothing quiet yet
    in.activity[0] = 1500;  // level 5: QNO 9, class 3 and flagged
    in.activity[1] = 700;   // level 4: class 2
    // These six blocks are the only quiet ones so far, well below 15, so the table still decides.
    for (int b = 0; b < 6; ++b) in.activity[12 + b] = 0;  // a macroblock of empty blocks
    in.counts[2 * 13] = 1;
    ASSERT_EQ(coder->AssignActivityLevels(nullptr, in.counts, in.activity, &o.mask, o.qno, o.classes), 0);
    EXPECT_EQ(o.qno[0], 9u);
    EXPECT_EQ(o.classes[0], 3u);
    EXPECT_EQ(o.classes[1], 2u);
    EXPECT_EQ(coder->blockClass3Flag[0], 1);
    EXPECT_EQ(o.qno[2], 15u);
    // Block 13 is the flagged one; the others take class 2 from the first row, through its entry
    // for no level.
    for (int b = 0; b < 6; ++b) EXPECT_EQ(o.classes[12 + b], b == 1 ? 3u : 2u);
    EXPECT_EQ(o.mask, (1u << 0) | (1u << 13));
    // Fifteen quiet blocks: QNO 15 everywhere, classes 0 and 3 only.
    for (int i = 0; i < 15; ++i) in.activity[i] = 37;
    ASSERT_EQ(coder->AssignActivityLevels(nullptr, in.counts, in.activity, &o.mask, o.qno, o.classes), 0);
    // Blocks 15 to 17 are still empty from the first part and count as quiet as well. The flag of
    // block 13 survives the quiet rule, which is why class 3 still appears once.
    for (int m = 0; m < 5; ++m) EXPECT_EQ(o.qno[m], 15u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(o.classes[i], i == 13 ? 3u : 0u);
    EXPECT_EQ(coder->AssignActivityLevels(nullptr, nullptr, in.activity, &o.mask, o.qno, o.classes),
              kDVErrInvalidPointer);
}

TEST_F(AlternateActivityTest, CodeAndPackSegmentRoundTripsTheRecordChoice) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1050 + rate);
        RoundTripStats stats;
        std::set<int> qnos;
        for (int trial = 0; trial < 80; ++trial) {
            const SegmentInput in = RandomSegment(rng, n, trial % 4);
            ModelOutput o;
            ASSERT_EQ(coder->AssignActivityLevels(in.coef, in.largeCounts, in.activity, &o.mask,
                                                  o.qno, o.classes),
                      0);
            if (trial % 4 == 3) {  // other QNOs too
                // The levels yield only QNO 9, 10, 11, 12, 14 and 15, so the records are changed
                // by hand to reach the lower ones. This works because CodeAndPackSegment reads its
                // QNO and classes from the records, which must be filled beforehand.
                for (int m = 0; m < 5; ++m) coder->macroblock[m].qno = rng.Range(0, 9);
            }
            for (int m = 0; m < 5; ++m) qnos.insert(coder->macroblock[m].qno);
            // The call replaces the AC coefficients with their levels, so it is given a copy and
            // in.coef stays available to compute the expected values.
            int16_t work[30 * 64];
            std::memcpy(work, in.coef, sizeof work);
            SegmentOutput out;
            ASSERT_EQ(coder->CodeAndPackSegment(out.Dif(), work, in.modes, 0, 0), 0) << "trial " << trial;
            for (int i = 0; i < 5 * n; ++i) {
                const MacroblockRecord& rec = coder->macroblock[i / n];
                for (int p = 1; p < 64; ++p) {
                    ASSERT_EQ(work[64 * i + p],
                              Saturated(Quantize(in.coef[64 * i + p], rec.qno, rec.blockClass[i % n], p)))
                        << "coefficients are quantised in place";
                }
            }
            ExpectRoundTripLevels(out, in, rate == 1 ? 50 : 25, *coder, SaturatedLevels(in), &stats);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GE(qnos.size(), 12u);
        EXPECT_GT(stats.placed, 700);
        EXPECT_GT(stats.partial, 5);
    }
}

TEST_F(AlternateActivityTest, CodeAndPackSegmentFailures) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(9);
    SegmentInput in = RandomSegment(rng, 6, 1);
    ModelOutput o;
    ASSERT_EQ(coder->AssignActivityLevels(nullptr, in.largeCounts, in.activity, &o.mask, o.qno, o.classes), 0);
    SegmentOutput out;
    EXPECT_EQ(coder->CodeAndPackSegment(nullptr, in.coef, in.modes, 0, 0), kDVErrInvalidPointer);
    in.modes[4] = 3;
    int16_t work[30 * 64];
    std::memcpy(work, in.coef, sizeof work);
    EXPECT_EQ(coder->CodeAndPackSegment(out.Dif(), work, in.modes, 0, 0), kDVErrInvalidDCTMode);
    // Blocks 4 to 29 are compared, 26 blocks of 64 two-byte terms. Blocks 0 to 3 come before the
    // bad mode and may already hold levels, so nothing is claimed about them.
    EXPECT_EQ(std::memcmp(work + 4 * 64, in.coef + 4 * 64, 26 * 64 * 2), 0) << "later blocks untouched";
    EXPECT_TRUE(out.FrameIntact());
    in.modes[4] = 0;
    coder->macroblock[2].qno = -1;  // no shift table
    EXPECT_EQ(coder->CodeAndPackSegment(out.Dif(), work, in.modes, 0, 0), kDVErrInvalidQuantizationSteps);
}

// ---- pruning of small negative coefficients ----

class PruneTest : public AlternateActivityTest {
protected:
    void SetUp() override {
        // A new coder for each test starts without usable QNOs, so the tests fill the records
        // themselves before pruning.
        coder = std::make_unique<DVVideoSegment>(2);
        dump = std::tmpfile();
        ASSERT_NE(dump, nullptr);
    }
    void TearDown() override {
        // The stream is detached before it is closed because the coder lives until the fixture is
        // destroyed and would otherwise keep a closed file.
        coder->statisticsFile[4] = nullptr;
        std::fclose(dump);
    }
    std::unique_ptr<DVVideoSegment> coder;
    std::FILE* dump = nullptr;
};

// The pruning rule: from position 1 (luma) or 6 (chroma), a negative coefficient of magnitude
// below 2^(s + 1) at a shift s below 4 becomes 0.
void ModelPrune(int16_t* c, int qno, int cls, bool chroma) {
    for (int p = chroma ? 6 : 1; p < 64; ++p) {
        const int s = QuantShift(qno, cls, p);
        // The limit depends on the shift: at s = 1 it is 4, so -3 goes and -4 stays; at s = 3 it
        // is 16, so -15 goes and -16 stays. Positive terms are kept whatever their size. The
        // negation is done in int, so -32768 cannot overflow.
        if (s < 4 && c[p] < 0 && -c[p] < (1 << (s + 1))) c[p] = 0;
    }
}

TEST_F(PruneTest, PruneBlockFollowsTheRule) {
    // QNO 0, class 0: shifts 1, 2, 2, 3 by area.
    coder->statisticsFile[4] = dump;
    coder->macroblock[0].qno = 0;
    for (int b = 0; b < 6; ++b) coder->macroblock[0].blockClass[b] = 0;
    int16_t luma[64] = {}, chroma[64] = {};
    // The negative values come in pairs around the limits 4, 8 and 16 of shifts 1, 2 and 3. The 7
    // at position 12 is below its limit of 8 and survives only because it is positive.
    luma[2] = -3, luma[3] = -4, luma[10] = -7, luma[11] = -8, luma[12] = 7, luma[50] = -15, luma[51] = -16;
    std::memcpy(chroma, luma, sizeof chroma);
    ASSERT_EQ(coder->PruneBlockSmallNegatives(0, 0, luma, 0), 0);
    ASSERT_EQ(coder->PruneBlockSmallNegatives(0, 4, chroma, 1), 0);
    const int lumaAfter[][2] = {{2, 0}, {3, -4}, {10, 0}, {11, -8}, {12, 7}, {50, 0}, {51, -16}};
    for (const auto& [p, v] : lumaAfter) EXPECT_EQ(luma[p], v) << p;
    EXPECT_EQ(chroma[2], -3) << "a chrominance block keeps positions 1 to 5";
    EXPECT_EQ(chroma[10], 0);
    // Class 3 at QNO 0: shifts of 4 and more, nothing pruned.
    coder->macroblock[0].blockClass[1] = 3;
    // A term of -1 is the smallest there is, so if it survives, the shift test alone has kept it.
    int16_t coarse[64] = {};
    coarse[1] = -1;
    coarse[63] = -1;
    ASSERT_EQ(coder->PruneBlockSmallNegatives(0, 1, coarse, 0), 0);
    EXPECT_EQ(coarse[1], -1);
    EXPECT_EQ(coarse[63], -1);

    Rng rng(77);
    for (int trial = 0; trial < 500; ++trial) {
        int16_t block[64], expected[64];
        FillBlock(rng, block, rng.Range(1, 40), 60, false);
        const int m = rng.Range(0, 4), b = rng.Range(0, 5);
        coder->macroblock[m].qno = rng.Range(0, 15);
        coder->macroblock[m].blockClass[b] = rng.Range(0, 3);
        std::memcpy(expected, block, sizeof block);
        // Blocks 4 and 5 of a macroblock are chrominance at six blocks a macroblock. The model
        // takes no mode, so the random mode passed below must not change the result.
        ModelPrune(expected, coder->macroblock[m].qno, coder->macroblock[m].blockClass[b], b >= 4);
        ASSERT_EQ(coder->PruneBlockSmallNegatives(m, b, block, rng.Range(0, 1)), 0);
        ASSERT_EQ(std::memcmp(block, expected, sizeof block), 0) << "trial " << trial;
    }
}

TEST_F(PruneTest, PruneStatusCodes) {
    int16_t block[64] = {};
    block[7] = -1;
    coder->macroblock[0].qno = 5;
    EXPECT_EQ(coder->PruneBlockSmallNegatives(0, 0, block, 0), kDVErrInvalidPointer)
        << "no level dump stream";
    // The missing stream is noticed before any term is changed.
    EXPECT_EQ(block[7], -1);
    coder->statisticsFile[4] = dump;
    // The block form reports a bad mode as invalid quantization steps, whereas the segment form
    // below reports it as an invalid DCT mode. Callers cannot treat the two alike.
    EXPECT_EQ(coder->PruneBlockSmallNegatives(0, 0, block, 2), kDVErrInvalidQuantizationSteps);
    EXPECT_EQ(coder->PruneBlockSmallNegatives(5, 0, block, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->PruneBlockSmallNegatives(0, 6, block, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->PruneBlockSmallNegatives(0, 0, nullptr, 0), kDVErrInvalidPointer);

    // The segment form stops at the first bad mode; blocks before it stay pruned.
    int16_t segment[30 * 64];
    // Each AC term is -1 and each DC is 0, so a zero at an AC position can only come from pruning.
    for (int i = 0; i < 30 * 64; ++i) segment[i] = (i % 64) ? -1 : 0;
    uint32_t modes[30] = {};
    modes[8] = 2;
    for (int m = 0; m < 5; ++m) coder->macroblock[m].qno = 0;
    EXPECT_EQ(coder->PruneSegmentSmallNegatives(0, segment, modes), kDVErrInvalidDCTMode);
    EXPECT_EQ(segment[7 * 64 + 10], 0);
    EXPECT_EQ(segment[8 * 64 + 10], -1);
    modes[8] = 0;
    // The second run goes over blocks the failed call had already pruned, and pruning them again
    // does no harm.
    EXPECT_EQ(coder->PruneSegmentSmallNegatives(0, segment, modes), 0);
    EXPECT_EQ(segment[29 * 64 + 10], 0);
    EXPECT_EQ(segment[27 * 64 + 2], 0) << "luminance position 2";
    EXPECT_EQ(segment[29 * 64 + 2], -1) << "chrominance position 2";
}

TEST_F(AlternateActivityTest, SegmentOperationsNeedTheTables) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(11);
    SegmentInput in = RandomSegment(rng, 6, 1);
    SegmentOutput out;
    std::FILE* dump = std::tmpfile();
    // With the streams in place, a missing one cannot be the reason for a failure, so the status
    // points to the tables.
    for (int k = 4; k < 7; ++k) coder->statisticsFile[k] = dump;
    FreeSegmentCodecTables();
    EXPECT_EQ(coder->CodeAndPackSegment(out.Dif(), in.coef, in.modes, 0, 0), kDVErrNotInitialized);
    EXPECT_EQ(coder->PruneSegmentSmallNegatives(0, in.coef, in.modes), kDVErrNotInitialized);
    EXPECT_EQ(coder->DumpSegmentCodes(nullptr, in.coef, in.modes, 0, 0), kDVErrNotInitialized);
    EXPECT_EQ(coder->BuildStepCostTables(in.coef, in.modes), kDVErrNotInitialized);
    EXPECT_EQ(coder->EncodeSegmentFloatModel(in.coef, in.modes, 2680), kDVErrNotInitialized);
    EXPECT_EQ(coder->FitSegmentFloatModel(in.coef, in.modes, 2680, in.activity), kDVErrNotInitialized);
    // The suite's set-up does not run again between tests, so without this call any test that
    // followed in the same suite would find no tables.
    ASSERT_EQ(InitSegmentCodecTables(), 0);
    for (int k = 4; k < 7; ++k) coder->statisticsFile[k] = nullptr;
    std::fclose(dump);
    EXPECT_TRUE(out.FrameIntact());
}

}  // namespace

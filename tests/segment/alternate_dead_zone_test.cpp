// Dead-zone coding of the portable coder: the candidates of a block against a model written from
// their rule, the block coder with a threshold and an exact bit count against the test-side
// decoder, and the two encoders (dead-zone thinning, float-model refit) through whole segments.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/alternate_models.h"
#include "tests/segment/segment_encode_checks.h"

using namespace segenc_oracle;

namespace {
using DeadZoneTest = SegmentTablesTest;


// ---- candidates ----

TEST_F(DeadZoneTest, CandidatesFollowTheThresholdRule) {
    using namespace alternate_coding;
    // The flag in the second field makes the builder refuse a list whose distortion falls. The
    // levels in this test are derived from the block itself, so every call is expected to return
    // 0.
    static constexpr DeadZoneRules kRules = {kDVErrInvalidQuantization, true};
    // Candidates by the shift of position 1: t0 = 0 and 1 give thresholds 2..16, t0 = 8 only 16,
    // t0 = 16 none.
    const int kCount[6] = {9, 9, 8, 6, 2, 1};
    // The fixed seed makes every run see the same trials, so the coverage floors after the loop
    // either hold each time or fail each time.
    Rng rng(1103);
    int saturated = 0, weighted = 0;
    for (int trial = 0; trial < 1200; ++trial) {
        const int s1 = trial % 6;
        uint8_t shift[64] = {};
        const int areaShift[3] = {rng.Range(0, 5), rng.Range(0, 5), rng.Range(0, 5)};
        // Positions 1 to 5 share the shift s1, which lets the trial number decide t0 and with it
        // the length of the list. The later positions take a random shift for each scan area, so
        // the rates and distortions still vary between trials with the same t0.
        for (int p = 1; p < 64; ++p) shift[p] = static_cast<uint8_t>(p <= 5 ? s1 : areaShift[ScanArea(p) - 1]);
        int16_t block[64];
        FillBlock(rng, block, rng.Range(1, 255), rng.Range(5, 100), rng.Chance(20));
        uint16_t level[64] = {};
        for (int p = 1; p < 64; ++p) {
            const int q = Magnitude(block[p]) >> shift[p];
            // The level is clamped at 255 as the coder does it: a coefficient of 600 at shift 1
            // gives 300 and is stored as 255. The counter shows afterwards that the random blocks
            // really reached the clamp.
            level[p] = static_cast<uint16_t>(q > 255 ? 255 : q);
            saturated += q > 255;
        }
        // Every seventh trial uses activity 0, for which the list must stop at its first candidate
        // whatever t0 is. Seven and the six shifts have no common factor, so each shift meets this
        // case.
        const int activity = trial % 7 == 0 ? 0 : rng.Range(1, 40000);
        int shiftOf[64];
        for (int p = 0; p < 64; ++p) shiftOf[p] = shift[p];
        const altmodel::DeadZoneModel expected = altmodel::DeadZoneCandidatesOf(block, shiftOf, activity);
        DeadZoneCandidates got{};
        ASSERT_EQ(BuildDeadZoneCandidates(block, level, shift, activity, true, kRules, &got), 0)
            << "trial " << trial;
        ASSERT_EQ(got.count, activity == 0 ? 1 : kCount[s1]) << "trial " << trial;
        ASSERT_EQ(got.count, expected.count);
        // t0 is half the quantiser step of position 1: shift 3 means a step of 8 and t0 = 4, while
        // shift 0 means a step of 1, whose half rounds down to 0.
        EXPECT_EQ(got.t0, (1 << s1) / 2);
        for (int j = 0; j < got.count; ++j) {
            ASSERT_EQ(got.rate[j], expected.rate[j]) << "trial " << trial << " candidate " << j;
            ASSERT_EQ(got.distortion[j], expected.distortion[j]) << "trial " << trial << " candidate " << j;
            // This counts candidates whose distortion exceeds a quarter of a nonzero activity. The
            // floor after the loop makes sure that the comparison with the model covered this
            // range often and not just small distortions.
            weighted += activity != 0 && got.distortion[j] > (activity >> 2);
        }
        // With the list flag off only the undropped candidate is built. It must carry the same
        // rate and distortion as candidate 0 of the full list, and it does so for every shift and
        // activity tried above.
        DeadZoneCandidates first{};
        ASSERT_EQ(BuildDeadZoneCandidates(block, level, shift, activity, false, kRules, &first), 0);
        EXPECT_EQ(first.count, 1);
        EXPECT_EQ(first.rate[0], expected.rate[0]);
        EXPECT_EQ(first.distortion[0], expected.distortion[0]);
    }
    EXPECT_GT(saturated, 20);
    EXPECT_GT(weighted, 300);
    // The thresholds of the candidates: the table entries from t0 on (t = 0 skipped).
    EXPECT_EQ(DeadZoneThreshold(0, 1), 2);
    // The five samples fit 2 * (t0 + j - 1), or 2 * j when t0 is 0. For t0 = 4 the second
    // candidate therefore drops magnitudes below 10, and for t0 = 8 the first one already uses the
    // top value 16.
    EXPECT_EQ(DeadZoneThreshold(0, 8), 16);
    EXPECT_EQ(DeadZoneThreshold(1, 1), 2);
    EXPECT_EQ(DeadZoneThreshold(4, 2), 10);
    EXPECT_EQ(DeadZoneThreshold(8, 1), 16);
}

// Distortion has to stay level or grow from one candidate to the next. The test first builds a
// list that is flat, then one that falls, and runs the falling one under both settings of the rule
// flag.
TEST_F(DeadZoneTest, CandidateDistortionsMustNotFall) {
    using namespace alternate_coding;
    uint8_t shift[64] = {};  // t0 = 0: thresholds 2 to 16
    int16_t block[64] = {};
    uint16_t level[64] = {};
    // Every coefficient at 16 or more: nothing is dropped, eight equal candidates.
    block[1] = 20, block[9] = -17, block[40] = 16;
    // All shifts are 0, so a level equals the magnitude of its coefficient and the kept values
    // carry no quantisation error.
    for (int p : {1, 9, 40}) level[p] = static_cast<uint16_t>(Magnitude(block[p]));
    DeadZoneCandidates c{};
    ASSERT_EQ(BuildDeadZoneCandidates(block, level, shift, 900, true, {kDVErrInvalidQuantization, true}, &c), 0);
    ASSERT_EQ(c.count, 9);
    for (int j = 1; j < 9; ++j) {
        EXPECT_EQ(c.distortion[j], c.distortion[0]);
        EXPECT_EQ(c.rate[j], c.rate[0]);
    }
    // A level above its coefficient: dropping it lowers the distortion. The base rule refuses
    // that list, the other keeps it.
    block[3] = 1;
    // At shift 0 the level 9 stands for the value 9 against a coefficient of 1, an error of 8. The
    // first threshold is 2, which drops the coefficient and leaves an error of only 1, so
    // candidate 1 is better than candidate 0.
    level[3] = 9;
    // The refusal is reported as kDVErrInvalidRateControl, not as the status code held in the
    // rules.
    EXPECT_EQ(BuildDeadZoneCandidates(block, level, shift, 900, true, {kDVErrInvalidQuantization, true}, &c),
              kDVErrInvalidRateControl);
    ASSERT_EQ(BuildDeadZoneCandidates(block, level, shift, 900, true, {kDVErrInvalidRateControl, false}, &c), 0);
    EXPECT_LT(c.distortion[1], c.distortion[0]);
}

// ---- the block coder with a threshold ----

// The block with every AC coefficient of magnitude below t taken as 0.
void DeadZoned(const int16_t* in, int t, int16_t* out) {
    // DC is copied whatever its size, since the threshold applies from position 1 on. Thresholds 0
    // and 1 change nothing, because the only magnitude below 1 is 0 itself.
    for (int p = 0; p < 64; ++p) out[p] = p > 0 && Magnitude(in[p]) < t ? 0 : in[p];
}

// Each trial ends in one of three ways, tested in this order: a level too large to code, a code
// too long for the writer, or a block that is accepted with its exact bit count only. Accepted
// blocks are decoded again and compared with the thinned input.
TEST_F(DeadZoneTest, CodeBlockBudgetedCodesTheThinnedBlockExactly) {
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1031 + rate);
        int coded = 0, refused = 0;
        for (int trial = 0; trial < 1500; ++trial) {
            int16_t block[64], thinned[64];
            FillBlock(rng, block, rng.Range(1, 255), rng.Range(5, 100), rng.Chance(25));
            // A rare large coefficient is planted so that some levels reach 513 at the finer
            // steps. Without it the refusal branch might be reached too seldom for the floor at
            // the end.
            if (rng.Chance(3)) block[rng.Range(1, 63)] = static_cast<int16_t>(rng.Range(-2100, 2100));
            const int m = rng.Range(0, 4), b = rng.Range(0, n - 1), i = m * n + b;
            const int qno = rng.Range(0, 15), cls = rng.Range(0, 3);
            const uint32_t mode = rng.Chance(50) ? 1 : 0;
            coder->macroblock[m].qno = qno;
            coder->macroblock[m].blockClass[b] = cls;
            const int threshold = rng.Chance(30) ? 0 : rng.Range(1, 40);
            DeadZoned(block, threshold, thinned);
            bool tooLarge = false;
            // Levels from 256 to 512 are still coded, clamped to 255, and refusal starts at 513.
            // The thinned block decides, although a threshold of at most 40 cannot remove a
            // coefficient that large.
            for (int p = 1; p < 64; ++p) tooLarge |= Magnitude(Quantize(thinned[p], qno, cls, p)) >= 513;
            // CountBlock includes the 4-bit end-of-block code, which the budget leaves out, so a
            // block without AC levels has exact = 0. The buffer total adds that code and the 12
            // bits of DC, mode and class, which gives exact + 16.
            const int exact = CountBlock(thinned, qno, cls).bits - 4;
            uint8_t before[880];
            std::memcpy(before, coder->blockCodeBuffer[i], sizeof before);
            if (tooLarge) {
                ASSERT_EQ(coder->CodeBlockBudgeted(m, b, block, mode, threshold, exact), kDVErrInvalidQuantization);
                // A refused block must leave its buffer as it was, so the level check has to come
                // before the first write.
                EXPECT_EQ(std::memcmp(before, coder->blockCodeBuffer[i], sizeof before), 0);
                ++refused;
                continue;
            }
            if (exact + 12 > 876) {  // beyond the portable writer's reach
                ASSERT_EQ(coder->CodeBlockBudgeted(m, b, block, mode, threshold, exact), kDVErrInvalidParameter);
                continue;
            }
            // One bit off either way fails; the exact count codes the thinned block.
            EXPECT_EQ(coder->CodeBlockBudgeted(m, b, block, mode, threshold, exact + 1), kDVErrInvalidQuantization);
            // A budget below zero is not tried, so the lower neighbour is skipped for a block with
            // no AC codes.
            if (exact > 0) {
                EXPECT_EQ(coder->CodeBlockBudgeted(m, b, block, mode, threshold, exact - 1),
                          kDVErrInvalidQuantization);
            }
            // The accepted call comes after the failing ones, so the buffer and bit count read
            // below belong to this coding.
            ASSERT_EQ(coder->CodeBlockBudgeted(m, b, block, mode, threshold, exact), 0) << "trial " << trial;
            ++coded;
            EXPECT_EQ(coder->blockBitCount[i], static_cast<uint32_t>(exact + 16));
            bool ok = false;
            int used = 0;
            const DecodedBlock d = DecodeBlockCode(coder->blockCodeBuffer[i], exact + 16, &ok, &used);
            ASSERT_TRUE(ok);
            EXPECT_EQ(used, exact + 16);
            EXPECT_EQ(d.cls, cls);
            EXPECT_EQ(d.mode, static_cast<int>(mode));
            // The DC term is held in 9 signed bits and is clamped, not wrapped: 300 becomes 255
            // and -300 becomes -256.
            EXPECT_EQ(d.dc, block[0] < -256 ? -256 : (block[0] > 255 ? 255 : block[0]));
            ASSERT_TRUE(HoldsSaturatedLevels(d, block, qno, cls, threshold)) << "trial " << trial;
            if (threshold <= 1) {  // nothing dropped: the bits of CodeBlockToBuffer
                uint8_t mine[880];
                // CodeBlockToBuffer writes to the same block buffer, so the first result has to be
                // copied before the second call overwrites it.
                std::memcpy(mine, coder->blockCodeBuffer[i], sizeof mine);
                uint32_t bits = 0;
                ASSERT_EQ(coder->CodeBlockToBuffer(i, qno, cls, block, mode, 0, &bits), 0);
                EXPECT_EQ(bits, static_cast<uint32_t>(exact + 4));
                // Only whole bytes are compared. With exact = 5 there are 21 bits, so two bytes
                // are checked and the last five bits are left to the decoder check above.
                EXPECT_EQ(std::memcmp(mine, coder->blockCodeBuffer[i], (exact + 16) / 8), 0);
            }
        }
        EXPECT_GT(coded, 800);
        EXPECT_GT(refused, 10);
    }
}

// ---- dead-zone encoder ----

struct Budget {
    int32_t bits;
    const char* name;
};

// The records' QNO and classes, as the models of the tests take them.
void RecordChoice(const DVVideoSegment& coder, int n, int* qno, int* cls) {
    // The loop runs over blocks in segment order, with n blocks to a macroblock. The QNO of a
    // macroblock is simply stored n times with the same value.
    for (int i = 0; i < 5 * n; ++i) {
        qno[i / n] = coder.macroblock[i / n].qno;
        cls[i] = coder.macroblock[i / n].blockClass[i % n];
    }
}

// The encoder is checked from outside. Its records give the bits before thinning, the model turns
// these into the expected thresholds, and the decoded buffers, the counters and the packed output
// must all agree with that result.
TEST_F(DeadZoneTest, EncodeSegmentAltBRoundTripsRandomSegments) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        const int mbps = rate == 1 ? 50 : 25;
        const Budget budgets[] = {{rate == 1 ? 2640 : 2680, "default"}, {1400, "tight"}, {500, "very tight"},
                                  {8000, "generous"}};
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1030 + rate);
        RoundTripStats stats;
        int thinned = 0, over = 0, under = 0, failed = 0;
        for (int trial = 0; trial < 120; ++trial) {
            const SegmentInput in = RandomSegment(rng, n, trial % 4);
            const Budget& budget = budgets[trial % 4];
            SegmentOutput out;
            // One coder serves all trials and its counters keep adding up, so each trial compares
            // them with the values saved before the call.
            const uint32_t before[3] = {coder->segmentsCoded, coder->segmentsOverBudget, coder->segmentsUnderBudget};
            SegmentInput work = in;
            const DVStatus st = coder->EncodeSegmentAltB(out.Dif(), work.coef, work.modes, budget.bits,
                                                         work.largeCounts, work.activity);
            EXPECT_EQ(std::memcmp(work.coef, in.coef, sizeof in.coef), 0) << "coefficients are not changed";
            // The records stay the activity levels' choice: the first coding's bits follow.
            int first = 0;
            // The count is taken after the call because the encoder leaves its chosen QNO and
            // classes in the records. It covers the original coefficients, with no threshold
            // applied.
            for (int i = 0; i < in.Blocks(); ++i) {
                first += CountBlock(in.coef + 64 * i, coder->macroblock[i / n].qno,
                                    coder->macroblock[i / n].blockClass[i % n]).bits;
            }
            if (st == kDVErrInvalidParameter) {  // a chosen block beyond the portable writer's 876 bits
                ++failed;
                continue;
            }
            ASSERT_EQ(st, 0) << "trial " << trial << " " << budget.name;
            EXPECT_EQ(coder->segmentsCoded, before[0] + 1);
            const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
            // Over the budget, every block holds the candidate the model's list search picks.
            int qno[5], cls[30];
            RecordChoice(*coder, n, qno, cls);
            std::vector<int> thresholds(in.Blocks(), 0);
            int chosen = first;
            if (first > budget.bits) {
                // The model is asked only when the first coding exceeds the budget. A segment that
                // fits keeps threshold 0 for every block and its total stays equal to first.
                const altmodel::ListChoice model =
                    altmodel::SegmentDeadZoneChoice(in, qno, cls, budget.bits, false, &thresholds);
                ASSERT_EQ(model.status, 0);
                chosen = static_cast<int>(model.total);
            }
            int coded = 0;
            for (int i = 0; i < in.Blocks(); ++i) {
                // Taking off the 12 bits of DC, mode and class leaves the AC codes with the
                // end-of-block code, the same quantity that CountBlock returns and that the budget
                // is measured in.
                coded += static_cast<int>(coder->blockBitCount[i]) - 12;
                EXPECT_EQ(decoded[i].cls, cls[i]);
                ASSERT_TRUE(HoldsSaturatedLevels(decoded[i], in.coef + 64 * i, qno[i / n], cls[i], thresholds[i]))
                    << "trial " << trial << " block " << i << " threshold " << thresholds[i];
                // A nonzero threshold may drop nothing if all levels lie above it. A block is
                // counted only when its decoded levels differ from the unthinned ones, which
                // proves that thinning had an effect.
                thinned += thresholds[i] != 0 && !HoldsSaturatedLevels(decoded[i], in.coef + 64 * i, qno[i / n], cls[i]);
            }
            EXPECT_EQ(coded, chosen);
            EXPECT_EQ(coder->segmentsUnderBudget, before[2] + (first <= budget.bits ? 1 : 0));
            // A segment that thinning brings within the budget moves neither counter. With a
            // budget of 1400 and a first coding of 1900, a chosen total of 1390 leaves both alone,
            // while 1450 raises the over count.
            EXPECT_EQ(coder->segmentsOverBudget, before[1] + (first > budget.bits && chosen > budget.bits ? 1 : 0));
            over += coder->segmentsOverBudget - before[1];
            under += coder->segmentsUnderBudget - before[2];
            ExpectRoundTripLevels(out, in, mbps, *coder, BufferLevels(decoded), &stats);
            // The checks inside the helpers do not leave this loop by themselves. Returning here
            // keeps one bad trial from flooding the log with reports from the later ones.
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(thinned, 100);
        EXPECT_GT(over, 5);
        EXPECT_GT(under, 10);
        EXPECT_LT(failed, 10);
        EXPECT_GT(stats.placed, 1000);
        EXPECT_GT(stats.partial, 5);
    }
}

TEST_F(DeadZoneTest, EncodeSegmentAltBFailures) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(5);
    SegmentInput in = RandomSegment(rng, 6, 2);
    SegmentOutput out;
    EXPECT_EQ(coder->EncodeSegmentAltB(out.Dif(), in.coef, in.modes, 2680, nullptr, in.activity),
              kDVErrInvalidPointer);
    // A new coder has QNO -1 in its records, so the value shows that the null count pointer was
    // found before any levels were chosen.
    EXPECT_EQ(coder->macroblock[0].qno, -1) << "nothing is touched before the pointers are checked";
    in.modes[7] = 2;
    EXPECT_EQ(coder->EncodeSegmentAltB(out.Dif(), in.coef, in.modes, 2680, in.largeCounts, in.activity),
              kDVErrInvalidDCTMode);
    EXPECT_EQ(coder->segmentsCoded, 0u);
    EXPECT_TRUE(out.FrameIntact());
    // The output starts out filled with 0xA5, and these bytes of the first block must still hold
    // it after both failures. Bytes 0 to 2 are left out of the check.
    for (int k = 3; k < 80; ++k) EXPECT_EQ(out.Dif()[k], 0xA5);
}

// ---- float-model refit encoder ----

TEST_F(DeadZoneTest, EncodeSegmentAltCRoundTripsRandomSegments) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        const int mbps = rate == 1 ? 50 : 25;
        const Budget budgets[] = {{rate == 1 ? 2640 : 2680, "default"}, {1400, "tight"}};
        auto coder = std::make_unique<DVVideoSegment>(rate);
        // The second coder only classifies and assigns levels. This gives the expected choice
        // without touching the records and counters of the coder under test.
        auto levels = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1040 + rate);
        RoundTripStats stats;
        int refitted = 0, under = 0;
        for (int trial = 0; trial < 80; ++trial) {
            const SegmentInput in = RandomSegment(rng, n, trial % 4);
            const Budget& budget = budgets[trial % 2];
            // The live levels' choice and its bits.
            uint32_t maxima[120], mask = 0, qno[5], classes[30];
            ASSERT_EQ(levels->ClassifyBlocks(in.coef, maxima), 0);
            // ClassifyBlocks has to run first, because its maxima are an input here. The resulting
            // QNO and classes decide whether the segment fits the budget as it stands.
            ASSERT_EQ(levels->AssignBlockLevels(in.coef, in.largeCounts, in.activity, &mask, qno, classes, maxima), 0);
            int first = 0;
            for (int i = 0; i < in.Blocks(); ++i) {
                first += CountBlock(in.coef + 64 * i, static_cast<int>(qno[i / n]), static_cast<int>(classes[i])).bits;
            }
            // The encoder gets a copy because it may overwrite coefficients, while the checks
            // below still need the original ones.
            SegmentInput work = in;
            SegmentOutput out;
            const uint32_t before[3] = {coder->segmentsCoded, coder->segmentsOverBudget, coder->segmentsUnderBudget};
            const DVStatus st = coder->EncodeSegmentAltC(out.Dif(), work.coef, work.modes, budget.bits,
                                                         work.largeCounts, work.activity);
            ASSERT_EQ(st, 0) << "trial " << trial << " " << budget.name;
            EXPECT_EQ(coder->segmentsCoded, before[0] + 1);
            // The refit is expected to bring all these segments within the budget, so the over
            // count must not move even at 1400 bits.
            EXPECT_EQ(coder->segmentsOverBudget, before[1]);
            EXPECT_EQ(coder->segmentsUnderBudget, before[2] + (first <= budget.bits ? 1 : 0));
            const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
            for (int i = 0; i < in.Blocks(); ++i) {
                const MacroblockRecord& rec = coder->macroblock[i / n];
                // Only a segment that fits must keep the assigned levels. After a refit the
                // records may differ from them, so the decoded blocks are compared with whatever
                // the records now hold.
                if (first <= budget.bits) {
                    EXPECT_EQ(rec.qno, static_cast<int>(qno[i / n]));
                    EXPECT_EQ(rec.blockClass[i % n], static_cast<int>(classes[i]));
                }
                EXPECT_EQ(decoded[i].cls, rec.blockClass[i % n]);
                ASSERT_TRUE(HoldsSaturatedLevels(decoded[i], in.coef + 64 * i, rec.qno, rec.blockClass[i % n]))
                    << "trial " << trial << " block " << i;
                // Over budget the coefficients are quantised in place.
                for (int p = 1; p < 64 && first > budget.bits; ++p) {
                    // The in-place values are quantised levels, not coefficients scaled back, so
                    // they equal the decoded levels directly. DC is not compared.
                    ASSERT_EQ(work.coef[64 * i + p], decoded[i].q[p]) << "block " << i << " position " << p;
                }
            }
            if (first <= budget.bits) {
                EXPECT_EQ(std::memcmp(work.coef, in.coef, sizeof in.coef), 0);
                ++under;
            } else {
                ++refitted;
            }
            ExpectRoundTripLevels(out, in, mbps, *coder, BufferLevels(decoded), &stats);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(refitted, 20);
        EXPECT_GT(under, 5);
        EXPECT_GT(stats.placed, 800);
    }
}

TEST_F(DeadZoneTest, EncodeSegmentAltCFailures) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(6);
    SegmentInput in = RandomSegment(rng, 6, 3);
    SegmentOutput out;
    // The missing pointer is passed while the modes are still valid, so the status can only come
    // from the pointer check. The bad mode is set afterwards for the second call.
    EXPECT_EQ(coder->EncodeSegmentAltC(out.Dif(), nullptr, in.modes, 2680, in.largeCounts, in.activity),
              kDVErrInvalidPointer);
    in.modes[3] = 5;
    EXPECT_EQ(coder->EncodeSegmentAltC(out.Dif(), in.coef, in.modes, 2680, in.largeCounts, in.activity),
              kDVErrInvalidDCTMode);
    EXPECT_EQ(coder->segmentsCoded, 0u);
    EXPECT_TRUE(out.FrameIntact());
}

}  // namespace

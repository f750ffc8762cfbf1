// Floating-point rate model: the step tables against test-side models of the two bit estimates,
// the macroblock quantiser choice and the lambda search against a model written from their
// rules, and the commit invariants (STA 0, steps of the QNO step table, logged total).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/alternate_models.h"
#include "tests/segment/segment_encode_oracle.h"

using namespace segenc_oracle;
using namespace altmodel;

namespace {

// Shared setup for the rate model tests: the codec tables are built once, before the first test of
// the suite. Code such as kQnoStepTable lookups reads them directly, so a new test that depends on
// them belongs on this fixture.
class RateModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// Snapshots the coder's own tables so that the model searches exactly the numbers the coder
// searched. A differing choice then points at the search and not at the table build, which the
// tests check separately.
StepTables TablesOf(const DVVideoSegment& s) {
    StepTables t;
    t.blocks = 5 * s.blocksPerMacroblock;
    for (int i = 0; i < t.blocks; ++i) {
        t.flag[i] = s.blockClass3Flag[i] != 0;
        for (int k = 0; k < 9; ++k) {
            t.rate[i][k] = s.StepRateTable[i][k];
            t.dist[i][k] = s.StepDistortionTable[i][k];
        }
    }
    return t;
}

// Counterpart of TablesOf: plants synthetic tables so a search can be tested without coefficients.
// Only the first t.blocks rows are written; later rows and the earlier commit results keep their
// old contents.
void LoadTables(DVVideoSegment& s, const StepTables& t) {
    for (int i = 0; i < t.blocks; ++i) {
        s.blockClass3Flag[i] = t.flag[i];
        for (int k = 0; k < 9; ++k) {
            s.StepRateTable[i][k] = t.rate[i][k];
            s.StepDistortionTable[i][k] = t.dist[i][k];
        }
    }
}

// Random tables: rates falling and distortions rising with the step, with noise.
StepTables RandomTables(Rng& rng, int blocks, bool flags) {
    // Rates do not rise with the step and stop at 4, so a start of 20 followed by a drop of 60
    // gives 4 and not -40.
    StepTables t;
    t.blocks = blocks;
    for (int i = 0; i < blocks; ++i) {
        // With flags false the && skips the draw, so the flag also changes which random numbers
        // the rest of the table receives.
        t.flag[i] = flags && rng.Chance(10);
        int r = rng.Range(20, 400);
        float d = static_cast<float>(rng.Range(0, 50));
        for (int k = 0; k < 9; ++k) {
            t.rate[i][k] = r;
            t.dist[i][k] = d;
            r = std::max(4, r - rng.Range(0, 60));
            // Increments are multiples of 0.25 up to 1000. A distortion stays at or below 8050,
            // and a sum over six blocks still fits a float exactly, which is why the tests can
            // compare distortions with plain equality.
            d += static_cast<float>(rng.Range(0, 4000)) * 0.25f;
        }
    }
    return t;
}

// Commit invariants: STA 0, StepChoice from the step table, class 3 for flagged blocks, QNO at
// or above the macroblock's minimum; the returned total is the sum of the chosen rates.
void ExpectCommit(const DVVideoSegment& s, const int* qnoMin, int loggedTotal) {
    // Checks the coder against its own tables, without a second search. qnoMin may be null to skip
    // the minimum check. The callers pass the model's total as loggedTotal; the value in the log
    // is compared separately.
    const int n = s.blocksPerMacroblock;
    int total = 0;
    for (int m = 0; m < 5; ++m) {
        const MacroblockRecord& rec = s.macroblock[m];
        EXPECT_EQ(rec.sta, 0);
        if (qnoMin) {
            // A minimum above 15 lies outside the QNO range and is treated as 0, so the check then
            // accepts whatever QNO was chosen.
            EXPECT_GE(rec.qno, qnoMin[m] <= 15 ? qnoMin[m] : 0);
        }
        for (int b = 0; b < n; ++b) {
            const int i = m * n + b;
            if (s.blockClass3Flag[i]) {
                EXPECT_EQ(rec.blockClass[b], 3);
            }
            // Ties the three committed fields together: QNO and class must lead to the recorded
            // step. An ASSERT here returns from this helper only, so the caller continues and the
            // total below is not compared.
            ASSERT_EQ(s.StepChoice[i], kQnoStepTable[rec.qno][rec.blockClass[b]]) << "block " << i;
            total += s.StepRateTable[i][s.StepChoice[i]];
        }
    }
    EXPECT_EQ(loggedTotal, total);
}

// Requires identical QNO, class and step, not just equal cost, so the coder has to break ties the
// way the model does. QNO comes first because a wrong one usually makes the block mismatches below
// it mere consequences.
void ExpectSameChoice(const DVVideoSegment& s, const SegmentChoice& model) {
    const int n = s.blocksPerMacroblock;
    for (int m = 0; m < 5; ++m) {
        ASSERT_EQ(s.macroblock[m].qno, model.mb[m].qno) << "macroblock " << m;
        for (int b = 0; b < n; ++b) {
            ASSERT_EQ(s.macroblock[m].blockClass[b], model.mb[m].cls[b]) << "block " << m * n + b;
            ASSERT_EQ(s.StepChoice[m * n + b], model.mb[m].step[b]);
        }
    }
}

// Reads the last "%d\n" line of a log stream.
int LastLoggedValue(std::FILE* f) {
    // The stream was last written to, and C requires a flush or a repositioning before an update
    // stream may be read.
    std::fflush(f);
    std::rewind(f);
    // Stays -1 when no number can be read. The loop runs to the end of the stream, so a caller
    // that wants to log more afterwards should seek to the end first.
    int v = -1, x = 0;
    while (std::fscanf(f, "%d", &x) == 1) v = x;
    return v;
}

// ---- step tables ----

TEST_F(RateModelTest, StepCostTablesFollowTheWholeBlockEstimate) {
    // Both formats are covered because blocksPerMacroblock comes from the constructor argument.
    // Each gets its own seed, 1022 for rate 2 and 1021 for rate 1.
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1020 + rate);
        for (int trial = 0; trial < 40; ++trial) {
            const SegmentInput in = RandomSegment(rng, n, trial % 4);
            ASSERT_EQ(coder->BuildStepCostTables(in.coef, in.modes), 0);
            for (int i = 0; i < 5 * n; ++i) {
                const int16_t* c = in.coef + 64 * i;
                // A block with a big amplitude is flagged as class 3 and loses one more bit at
                // every step: a table shift of 2 becomes 3. The same extra bit has to enter both
                // rate and distortion.
                const bool big = BigAmplitude(c);
                ASSERT_EQ(coder->blockClass3Flag[i], big ? 1 : 0);
                for (int k = 0; k < 9; ++k) {
                    int mag[64];
                    const uint64_t err =
                        QuantizeAt(c, [&](int p) { return kStepShifts[k][Area(p)] + (big ? 1 : 0); }, mag);
                    // Position 0 is left out, so only positions 1 to 63 are estimated, and 4 is
                    // added per block. The last argument selects the estimate used by this table;
                    // the float model's tables are checked with the other one.
                    ASSERT_EQ(coder->StepRateTable[i][k], Estimate(mag, 1, 64, true) + 4)
                        << "trial " << trial << " block " << i << " step " << k;
                    ASSERT_EQ(coder->StepDistortionTable[i][k], static_cast<float>(err));
                }
            }
        }
    }
}

// The float model's tables: windows around the predicted step, every second step smoothed.
void ExpectPredictedTables(const DVVideoSegment& s, const SegmentInput& in, int rate, int* low, int* high) {
    // Rebuilds the windows and tables from the coefficients, compares them with the coder's and
    // hands the windows back through low and high. The search model needs those windows, so this
    // must run before SearchLambda.
    const int n = s.blocksPerMacroblock, blocks = 5 * n;
    // dev is negative, so a block costlier than the mean gets a finer step. At rate 2 with mean
    // 100, a block of 100 bits gives 3.67 + 0.5 = 4.17, step 4, window 2 to 6; a block of 300 bits
    // gives 3.25, step 3, window 1 to 5.
    const double dev = rate == 1 ? -0.0043 : -0.0046, scale = rate == 1 ? 0.017 : 0.0367;
    int b3[30];
    int64_t sum = 0;
    for (int i = 0; i < blocks; ++i) {
        const int16_t* c = in.coef + 64 * i;
        const int big = BigAmplitude(c) ? 1 : 0;
        int mag[64];
        // Step 3 serves as the probe: its bit count for every block must be known before the mean,
        // and so before any single prediction, can be formed.
        QuantizeAt(c, [&](int p) { return kStepShifts[3][Area(p)] + big; }, mag);
        b3[i] = Estimate(mag, 1, 64, false);
        sum += b3[i];
    }
    const float mean = static_cast<float>(sum) / static_cast<float>(blocks);
    for (int i = 0; i < blocks; ++i) {
        const int16_t* c = in.coef + 64 * i;
        const int big = BigAmplitude(c) ? 1 : 0;
        // The mix of float difference and double products is part of the expected result. Other
        // widths could move a value across a whole number and shift the entire window.
        double x = static_cast<double>(static_cast<float>(b3[i]) - mean) * dev +
                   static_cast<double>(mean) * scale + 0.5;
        // The 0.5 added above turns truncation into rounding. Values outside 0 to 8 are clamped
        // before the cast result is used, so 8.3 and 12 both give 8.
        const int p = x < 0 ? 0 : x > 8 ? 8 : static_cast<int>(x);
        // Clipping shortens the window instead of moving it: at rate 2, prediction 0 gives 0 to 2
        // and prediction 8 gives 6 to 8, against five steps for a whole window.
        low[i] = std::max(p - 2, 0);
        high[i] = std::min(p + (rate == 1 ? 3 : 2), 8);
        int r[9];
        float d[9];
        for (int k = 0; k < 9; ++k) {
            if (k < low[i] || k > high[i]) {
                // Steps outside the window keep a prohibitive rate and distortion. The search also
                // reads a rate of 10000 as a step that was not evaluated.
                r[k] = 10000;
                d[k] = 1e8f;
                continue;
            }
            int mag[64];
            d[k] = static_cast<float>(QuantizeAt(c, [&](int q) { return kStepShifts[k][Area(q)] + big; }, mag));
            bool empty = true;
            for (int q = 1; q < 64; ++q) empty &= mag[q] == 0;
            // Step 3 reuses the probe's count and adds the 4 that b3 leaves out. At the other
            // steps a block without levels costs exactly 4, with no estimate made.
            r[k] = k == 3 ? b3[i] + 4 : empty ? 4 : Estimate(mag, 1, 64, false) + 4;
        }
        // Replaces every second step by the mean of its neighbours: window 2 to 6 averages steps 3
        // and 5, and rates of 85 and 60 give 72 because the division truncates. In a window of
        // four or six steps the last two keep their own values.
        for (int k = low[i]; k <= high[i] - 2; k += 2) {
            r[k + 1] = (r[k] + r[k + 2]) / 2;
            d[k + 1] = (d[k] + d[k + 2]) * 0.5f;
        }
        for (int k = 0; k < 9; ++k) {
            ASSERT_EQ(s.StepRateTable[i][k], r[k]) << "block " << i << " step " << k;
            ASSERT_EQ(s.StepDistortionTable[i][k], d[k]) << "block " << i << " step " << k;
        }
    }
}

// Chains the checks in dependency order: predicted tables first, then the search over them, then
// the commit and the logged total. A fault in an early stage is thus reported there and not as a
// wrong choice.
TEST_F(RateModelTest, FloatModelTablesAndCommitFollowTheModel) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        std::FILE* log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        coder->statisticsFile[2] = log;
        Rng rng(1021 + rate);
        std::set<int> qnos, windows;
        for (int trial = 0; trial < 60; ++trial) {
            const SegmentInput in = RandomSegment(rng, n, trial % 4);
            // Every third trial gets a tight 1200 bits, which pushes the search toward coarse
            // steps; the others use a budget near 2640 or 2680.
            const int32_t budget = trial % 3 == 0 ? 1200 : (rate == 1 ? 2640 : 2680);
            const DVStatus st = coder->EncodeSegmentFloatModel(in.coef, in.modes, budget);
            int low[30], high[30];
            ExpectPredictedTables(*coder, in, rate, low, high);
            // An ASSERT inside the helper returns only from the helper, possibly with low and high
            // partly filled. Stopping here keeps the code below from reading them.
            if (::testing::Test::HasFailure()) return;
            int qnoMin[5];
            for (int m = 0; m < 5; ++m) {
                // The block with the lowest upper step decides for its macroblock, since all its
                // blocks share one QNO. Upper steps 6, 5 and 8 therefore give QnoMinOf(5).
                int smallest = 8;
                for (int b = 0; b < n; ++b) smallest = std::min(smallest, high[m * n + b]);
                qnoMin[m] = QnoMinOf(smallest);
            }
            for (int i = 0; i < 5 * n; ++i) windows.insert(high[i] - low[i]);
            const SegmentChoice model =
                SearchLambda(TablesOf(*coder), n, budget, low, high, high, qnoMin, false);
            ASSERT_EQ(st, model.status) << "trial " << trial;
            if (st != 0) continue;
            ExpectSameChoice(*coder, model);
            ExpectCommit(*coder, qnoMin, model.total);
            EXPECT_EQ(LastLoggedValue(log), model.total);
            // Reading has moved the stream, so it is placed at the end again before the coder
            // appends the next total.
            std::fseek(log, 0, SEEK_END);
            for (int m = 0; m < 5; ++m) qnos.insert(coder->macroblock[m].qno);
        }
        // Guards the test's reach: if the random segments produced only a few quantisers or window
        // widths, the comparisons above would pass while exercising little.
        EXPECT_GE(qnos.size(), 6u);
        EXPECT_GE(windows.size(), 3u) << "windows clipped at both ends and whole";
        // The coder is detached before the stream is closed, so it does not keep a pointer to a
        // closed file.
        coder->statisticsFile[2] = nullptr;
        std::fclose(log);
    }
}

// With identical blocks the deviation from the mean is zero, so the prediction depends on the mean
// alone and one window must fit all blocks.
TEST_F(RateModelTest, FloatModelKnownTables) {
    // Identical blocks predict the same step: every window [p - 2, p + 2] (p + 3 at 50 Mb/s).
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        SegmentInput in;
        in.blocksPerMacroblock = n;
        Rng rng(5);
        int16_t block[64];
        FillBlock(rng, block, 200, 95, false);
        for (int i = 0; i < 5 * n; ++i) std::memcpy(in.coef + 64 * i, block, sizeof block);
        in.Finish();
        ASSERT_EQ(coder->EncodeSegmentFloatModel(in.coef, in.modes, 100000), 0);
        int low[30], high[30];
        ExpectPredictedTables(*coder, in, rate, low, high);
        for (int i = 1; i < 5 * n; ++i) {
            EXPECT_EQ(low[i], low[0]);
            EXPECT_EQ(high[i], high[0]);
        }
        // A lower end clipped at 0 would hide the prediction: steps 0, 1 and 2 all start their
        // window at 0. Only above 0 does low + 2 give it back.
        ASSERT_GT(low[0], 0);
        const int p = low[0] + 2;
        EXPECT_EQ(high[0], std::min(8, p + (rate == 1 ? 3 : 2)));
    }
    // A block without levels at step 3 has R[3] = 4 when its window holds step 3.
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(6);
    int found = 0;
    for (int trial = 0; trial < 40 && !found; ++trial) {
        SegmentInput in = RandomSegment(rng, 6, trial % 2);
        // Block 11 is emptied except for a single coefficient of 1 at position 40, while its
        // neighbours keep the mean, and so its predicted step, varying from trial to trial.
        for (int p = 0; p < 64; ++p) in.coef[64 * 11 + p] = 0;
        in.coef[64 * 11 + 40] = 1;  // 1 >> 1 at step 3: no level
        in.Finish();
        ASSERT_EQ(coder->EncodeSegmentFloatModel(in.coef, in.modes, 2680), 0);
        int low[30], high[30];
        ExpectPredictedTables(*coder, in, 2, low, high);
        // The step 3 entry holds a real rate only inside the window; outside it would be 10000.
        // Such trials are skipped, and the check on found makes sure that one trial did qualify.
        if (low[11] > 3 || high[11] < 3) continue;
        EXPECT_EQ(coder->StepRateTable[11][3], 4);
        ++found;
    }
    EXPECT_EQ(found, 1);
    // The float model does not code: no block buffer or count is written.
    EXPECT_EQ(coder->blockBitCount[0], 0u);
}

// ---- macroblock quantiser choice ----

TEST_F(RateModelTest, SelectMacroblockQuantizerFollowsTheRule) {
    Rng rng(1022);
    auto coder = std::make_unique<DVVideoSegment>(2);
    // The range runs from 0, where only distortion counts, to 1e10, where even the smallest rate
    // of 4 contributes 4e10 to the cost.
    const float lambdas[] = {0.0f, 0.25f, 1.0f, 3.7f, 40.0f, 1e10f};
    for (int trial = 0; trial < 3000; ++trial) {
        StepTables t = RandomTables(rng, 30, true);
        // Every fiftieth table holds one negative distortion, in a random block that need not
        // belong to the chosen macroblock. Model and coder must still agree on the status.
        if (trial % 50 == 0) t.dist[rng.Range(0, 29)][rng.Range(0, 8)] = -1.0f;
        LoadTables(*coder, t);
        const int m = rng.Range(0, 4);
        int caps[6];
        for (int& c : caps) c = rng.Range(-1, 8);
        const bool withCaps = rng.Chance(50);
        // Reaches past 15 on purpose, so the fallback to QNO 0 is compared as well.
        const int qnoMin = rng.Range(0, 17);
        const float lambda = lambdas[rng.Range(0, 5)];
        const MacroblockChoice model = SelectQuantizer(t, m, 6, lambda, qnoMin, withCaps ? caps : nullptr);
        float r = -1, d = -1;
        int qno = -1;
        // Odd trials commit and even ones only evaluate. The returned rate, distortion and QNO are
        // checked in both modes, the stored macroblock fields only after a commit.
        const int commit = trial % 2;
        const DVStatus st =
            coder->SelectMacroblockQuantizer(m, lambda, &r, &d, &qno, commit, qnoMin, withCaps ? caps : nullptr);
        ASSERT_EQ(st, model.status) << "trial " << trial;
        if (st != 0) continue;
        ASSERT_EQ(qno, model.qno) << "trial " << trial;
        ASSERT_EQ(r, model.rate);
        ASSERT_EQ(d, model.dist);
        if (!commit) continue;
        EXPECT_EQ(coder->macroblock[m].qno, model.qno);
        for (int b = 0; b < 6; ++b) {
            ASSERT_EQ(coder->macroblock[m].blockClass[b], model.cls[b]) << "trial " << trial;
            ASSERT_EQ(coder->StepChoice[m * 6 + b], model.step[b]);
        }
    }
}

// Shows that a class tie is not settled the same way at every quantiser: equal costs go to class 1
// at QNO 10 but to class 2 at QNO 11.
TEST_F(RateModelTest, SelectMacroblockQuantizerTiesAndStatus) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    // Lambda 0: costs are the distortions. Block 1 is cheap only at step 3, block 2 only at
    // step 2 (QNO 10 alone offers both) or step 1 (QNO 11); block 0 ties its class 1 and class 2.
    struct Case {
        int cheapStep;  // block 2's cheap step
        int qno;
        int tieSteps[2];
        int cls;
    };
    const Case cases[] = {{2, 10, {2, 3}, 1}, {1, 11, {1, 3}, 2}};
    for (const Case& c : cases) {
        StepTables t;
        for (int i = 0; i < 30; ++i)
            for (int k = 0; k < 9; ++k) t.dist[i][k] = 1000.0f, t.rate[i][k] = 10;
        t.dist[1][3] = 0.0f;
        t.dist[2][c.cheapStep] = 0.0f;
        // The right QNO costs 0 + 0 + 5 for blocks 0 to 2 and 1000 for each of the other three,
        // 3005 in all. Missing a cheap step of block 1 or 2 adds 1000, so the QNO is unambiguous
        // and only block 0's class is left open.
        t.dist[0][c.tieSteps[0]] = t.dist[0][c.tieSteps[1]] = 5.0f;
        LoadTables(*coder, t);
        float r = 0, d = 0;
        int qno = 0;
        ASSERT_EQ(coder->SelectMacroblockQuantizer(0, 0.0f, &r, &d, &qno, 1, 0, nullptr), 0);
        EXPECT_EQ(qno, c.qno);
        EXPECT_EQ(coder->macroblock[0].blockClass[0], c.cls) << "QNO " << c.qno;
    }
    float r = 0, d = 0;
    int qno = 0;
    // The third cap is 9, one past the last step, while the rest are valid; a single bad entry
    // must reject the whole call.
    const int badCaps[6] = {0, 0, 9, 0, 0, 0};
    EXPECT_EQ(coder->SelectMacroblockQuantizer(5, 1.0f, &r, &d, &qno, 0, 0, nullptr), kDVErrInvalidParameter);
    EXPECT_EQ(coder->SelectMacroblockQuantizer(0, 1.0f, &r, &d, &qno, 0, -1, nullptr), kDVErrInvalidParameter);
    EXPECT_EQ(coder->SelectMacroblockQuantizer(0, 1.0f, &r, &d, &qno, 0, 0, badCaps), kDVErrInvalidParameter);
    EXPECT_EQ(coder->SelectMacroblockQuantizer(0, 1.0f, nullptr, &d, &qno, 0, 0, nullptr), kDVErrInvalidPointer);
    // In contrast to -1, a minimum that is too large is accepted.
    EXPECT_EQ(coder->SelectMacroblockQuantizer(0, 1.0f, &r, &d, &qno, 0, 16, nullptr), 0);
    EXPECT_EQ(qno, 0) << "a minimum above 15 gives QNO 0";
}

// ---- lambda search ----

TEST_F(RateModelTest, SearchSegmentLambdaKnownPoints) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    coder->statisticsFile[2] = log;
    const float dist[9] = {0, 10, 30, 60, 100, 150, 210, 280, 360};
    int low[30], high[30];
    for (int i = 0; i < 30; ++i) low[i] = 0, high[i] = 8;
    int qnoMin[5] = {0, 0, 0, 0, 0};
    {  // Ro = Ru: no iteration; the commit runs at lambda 1.0 (QNO 13, class 2, step 2 here).
        StepTables t;
        // Steps 0 and 8 both cost 200, so the two ends of the search total 6000 each. At lambda 1
        // the costs begin 200, 160, 150, 160, 180, which makes step 2 the cheapest.
        const int rates[9] = {200, 150, 120, 100, 80, 60, 50, 40, 200};
        for (int i = 0; i < 30; ++i)
            for (int k = 0; k < 9; ++k) t.rate[i][k] = rates[k], t.dist[i][k] = dist[k];
        LoadTables(*coder, t);
        // The model has to run before the coder, because the coder's search overwrites low[0] with
        // its total.
        const SegmentChoice model = SearchLambda(t, 6, 3000, low, high, high, qnoMin, false);
        EXPECT_EQ(model.lambda, 1.0f);
        // The commit totals 3600 bits against a budget of 3000 and the status is still 0, so
        // success here does not imply that the budget was met.
        ASSERT_EQ(coder->SearchSegmentLambda(3000, low, high), 0);
        ExpectSameChoice(*coder, model);
        EXPECT_EQ(coder->macroblock[0].qno, 13);
        EXPECT_EQ(coder->StepChoice[0], 2);
        EXPECT_EQ(low[0], 30 * 120) << "the committed total in the first low step";
        EXPECT_EQ(LastLoggedValue(log), 30 * 120);
    }
    // Restores the start steps: low[0] now holds 3600, which is no valid step.
    for (int i = 0; i < 30; ++i) low[i] = 0, high[i] = 8;
    {  // A budget at or above Ro with Ro > Ru: lambda 0, the least distortion everywhere.
        StepTables t;
        // Only the last rate differs from the case before. The ends now total 6000 and 900, and
        // the budget of 6000 covers the finest choice.
        const int rates[9] = {200, 150, 120, 100, 80, 60, 50, 40, 30};
        for (int i = 0; i < 30; ++i)
            for (int k = 0; k < 9; ++k) t.rate[i][k] = rates[k], t.dist[i][k] = dist[k];
        LoadTables(*coder, t);
        ASSERT_EQ(coder->SearchSegmentLambda(6000, low, high), 0);
        for (int m = 0; m < 5; ++m) EXPECT_EQ(coder->macroblock[m].qno, 15);
        EXPECT_EQ(coder->StepChoice[29], 0);
        EXPECT_EQ(low[0], 6000);
        // Without low steps: steps 0 to 8, minimum QNO 2, Do from step 0 - against the model.
        Rng rng(1023);
        for (int trial = 0; trial < 200; ++trial) {
            StepTables r = RandomTables(rng, 30, true);
            LoadTables(*coder, r);
            const int budget = rng.Range(300, 6000);
            int l0[30], h8[30], two[5] = {2, 2, 2, 2, 2};
            for (int i = 0; i < 30; ++i) l0[i] = 0, h8[i] = 8;
            const SegmentChoice model = SearchLambda(r, 6, budget, l0, h8, nullptr, two, true);
            // Null windows select the coder's defaults, so the model is given the same ones
            // explicitly: steps 0 to 8 and a minimum QNO of 2 for each macroblock.
            ASSERT_EQ(coder->SearchSegmentLambda(budget, nullptr, nullptr), model.status);
            ExpectSameChoice(*coder, model);
            ExpectCommit(*coder, two, model.total);
            EXPECT_EQ(LastLoggedValue(log), model.total);
        }
    }
    // A start step not evaluated.
    for (int i = 0; i < 30; ++i) low[i] = 0, high[i] = 8;
    // A rate of 10000 marks an unevaluated step, and block 4 would have to start from exactly that
    // one.
    coder->StepRateTable[4][0] = 10000;
    EXPECT_EQ(coder->SearchSegmentLambda(3000, low, high), kDVErrInvalidRateControl);
    // The 10000 planted above is still in place, so the parameter error also shows that the step
    // range is checked before the start rates.
    high[3] = 9;
    EXPECT_EQ(coder->SearchSegmentLambda(3000, low, high), kDVErrInvalidParameter);
    // The windows come as a pair: both null is accepted, one null is an error.
    EXPECT_EQ(coder->SearchSegmentLambda(3000, low, nullptr), kDVErrInvalidPointer);
    coder->statisticsFile[2] = nullptr;
    std::fclose(log);
}

// ---- per-area fit ----

TEST_F(RateModelTest, FitSegmentFloatModelFollowsTheAreaModel) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1024 + rate);
        for (int trial = 0; trial < 40; ++trial) {
            SegmentInput in = RandomSegment(rng, n, trial % 4);
            // Every fifth trial raises one block to the activity limit of 320000, where the cap no
            // longer depends on the coefficients.
            if (trial % 5 == 0) in.activity[rng.Range(0, 5 * n - 1)] = 320000;
            const int32_t budget = trial % 2 ? 1500 : 2680;
            const DVStatus st = coder->FitSegmentFloatModel(in.coef, in.modes, budget, in.activity);
            // low stays all zero, so every block's search starts from step 0 and only the upper
            // end is limited, by caps.
            int caps[30], low[30] = {}, qnoMin[5];
            for (int i = 0; i < 5 * n; ++i) {
                const int16_t* c = in.coef + 64 * i;
                const int big = BigAmplitude(c) ? 1 : 0;
                int mag[64] = {}, maxima[4] = {};
                uint64_t energy[4] = {};
                for (int p = 1; p < 64; ++p) {
                    mag[p] = std::abs(static_cast<int>(c[p]));
                    maxima[Area(p)] = std::max(maxima[Area(p)], mag[p]);
                    energy[Area(p)] += static_cast<uint64_t>(mag[p]) * mag[p];
                }
                const int m3 = maxima[3];
                // The largest magnitude in area 3 limits how coarse a block may get: 7 gives step
                // 3 and 12 gives step 5. Activity at the limit overrides this, so even a maximum
                // of 2 then gives 6.
                caps[i] = in.activity[i] >= 320000 ? 6 : m3 < 4 ? 1 : m3 < 6 ? 2 : m3 < 8 ? 3 : m3 < 12 ? 4 : m3 < 16 ? 5 : 6;
                // The four half-open ranges join without gaps and cover positions 1 to 63, leaving
                // out position 0.
                const int first[4] = {1, 6, 21, 43}, end[4] = {6, 21, 43, 64};
                int bits[4][5];
                uint64_t err[4][5];
                // Each area is measured once per shift 0 to 4, and the nine steps are then
                // assembled from these sums. The index s excludes the extra bit of a big block;
                // only t includes it.
                for (int s = 0; s < 5; ++s) {
                    const int t = s + big;
                    int lv[64] = {};
                    for (int a = 0; a < 4; ++a) {
                        err[a][s] = 0;
                        // When 1 << t exceeds the area's maximum every level is zero, so the error
                        // is simply the energy. With t = 3 a maximum of 7 takes that path, while 8
                        // still yields a level of 1.
                        if (t == 0 || (1 << t) <= maxima[a]) {
                            for (int p = first[a]; p < end[a]; ++p) {
                                lv[p] = mag[p] >> t;
                                // The error is the square of the bits shifted out: magnitude 13 at
                                // t = 2 gives level 3, restores 12 and loses 1.
                                const uint64_t lost = static_cast<uint64_t>(mag[p] - (lv[p] << t));
                                err[a][s] += lost * lost;
                            }
                        } else {
                            err[a][s] = energy[a];
                        }
                        bits[a][s] = Estimate(lv, first[a], end[a], false);
                    }
                }
                for (int k = 0; k < 9; ++k) {
                    int r = 0;
                    uint64_t e = 0;
                    // A step's cost is the sum of its four areas at their own shifts. Unlike in
                    // the two other table builds, no 4 is added per block.
                    for (int a = 0; a < 4; ++a) r += bits[a][kStepShifts[k][a]], e += err[a][kStepShifts[k][a]];
                    ASSERT_EQ(coder->StepRateTable[i][k], r) << "trial " << trial << " block " << i << " step " << k;
                    ASSERT_EQ(coder->StepDistortionTable[i][k], static_cast<float>(e));
                }
            }
            for (int m = 0; m < 5; ++m) {
                int smallest = 8;
                for (int b = 0; b < n; ++b) smallest = std::min(smallest, caps[m * n + b]);
                qnoMin[m] = QnoMinOf(smallest);
            }
            const SegmentChoice model = SearchLambda(TablesOf(*coder), n, budget, low, caps, caps, qnoMin, false);
            ASSERT_EQ(st, model.status);
            if (st != 0) continue;
            ExpectSameChoice(*coder, model);
            ExpectCommit(*coder, qnoMin, model.total);
        }
    }
}

// Each call breaks one more thing, and the damage stays: the invalid mode remains in the input,
// and the unsupported block count is set last because it makes the coder unusable for further
// checks.
TEST_F(RateModelTest, ModelStatusCodes) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(3);
    SegmentInput in = RandomSegment(rng, 6, 2);
    EXPECT_EQ(coder->BuildStepCostTables(nullptr, in.modes), kDVErrInvalidPointer);
    EXPECT_EQ(coder->EncodeSegmentFloatModel(in.coef, nullptr, 2680), kDVErrInvalidPointer);
    EXPECT_EQ(coder->FitSegmentFloatModel(in.coef, in.modes, 2680, nullptr), kDVErrInvalidPointer);
    in.modes[3] = 2;
    EXPECT_EQ(coder->BuildStepCostTables(in.coef, in.modes), kDVErrInvalidDCTMode);
    EXPECT_EQ(coder->EncodeSegmentFloatModel(in.coef, in.modes, 2680), kDVErrInvalidDCTMode);
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(coder->SearchSegmentLambda(2680, nullptr, nullptr), kDVErrInvalidDCTsPerMacroblock);
}

}  // namespace

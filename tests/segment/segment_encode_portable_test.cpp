// Portable segment encoder: block levels and the level table, the Lagrangian class-step choice,
// and whole segments through the encoder and back through the test-side decoder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_checks.h"

using namespace segenc_oracle;

namespace {

// The quantiser tables are set up once and shared by the tests of this suite, while each test
// builds its own coder. State that leaks between segments can therefore only come from reusing a
// coder inside one test.
class PortableEncoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// ---- level table, typed from the table of the block-level rule ----

struct LevelModel {
    // A non-zero status means the model stopped at the failing macroblock, so qno and cls for it
    // and the later ones are still zero and must not be compared.
    int status = 0;
    uint32_t qno[5] = {};
    int cls[30] = {};
    // Bit i mirrors flag[i]. Both are set for blocks counted as large and again for blocks
    // promoted by the table, so the two must change together.
    uint32_t mask = 0;
    uint8_t flag[30] = {};
    std::set<std::string> cells;  // "row/bucket" used
};

// Class by table row; returns 4 for "promote". `row` and `bucket` name the cell.
int TableClass(int min, int diff, int d, int* qno, std::string* cell) {
    // Callers write "return mark(...), 0": the comma operator records the cell first and then
    // yields the class, which keeps each table entry on one line.
    auto mark = [&](const char* row, const char* bucket) { *cell = std::string(row) + "/" + bucket; };
    // The rows are tested from special to general, so their order matters. With min 0, diff 4 and
    // up and diff 2 are taken first, and the last min 0 row is left with diff 0, 1 and 3.
    if (min == 0 && diff >= 4) {
        *qno = 9;
        if (d <= 1) return mark("0:>=4", "<=1"), 0;
        if (d <= 3) return mark("0:>=4", "2-3"), 1;
        if (d == 4) return mark("0:>=4", "4"), 2;
        return mark("0:>=4", ">=5"), 4;
    }
    if (min == 0 && diff == 2) {
        *qno = 10;
        if (d <= 1) return mark("0:2", "<=1"), 0;
        return mark("0:2", "else"), 2;
    }
    if (min == 0) {
        *qno = 11;
        // The buckets use <= because d can be negative: a zero-activity block has level 0 while
        // the minimum comes from the other blocks. With a minimum of 3 such a block has d = -3 and
        // lands in the lowest bucket.
        if (d <= 0) return mark("0:013", "<=0"), 0;
        if (d == 3) return mark("0:013", "3"), 2;
        return mark("0:013", "else"), 1;
    }
    if (min == 1) {
        *qno = 8;
        if (d <= 1) return mark("1", "<=1"), 0;
        if (d <= 3) return mark("1", "2-3"), 1;
        if (d == 4) return mark("1", "4"), 0;
        return mark("1", ">=5"), 4;
    }
    // Diff 2 shares a row with diff 5 and up, so diff 0, 1, 3 and 4 fall through to the next min 2
    // row. Swapping the two tests would make this row unreachable.
    if (min == 2 && (diff >= 5 || diff == 2)) {
        *qno = 6;
        if (d <= 1) return mark("2:>=5|2", "<=1"), 0;
        if (d == 2) return mark("2:>=5|2", "2"), 1;
        if (d <= 4) return mark("2:>=5|2", "3-4"), 2;
        return mark("2:>=5|2", ">=5"), 4;
    }
    if (min == 2) {
        *qno = 7;
        if (d <= 0) return mark("2:other", "<=0"), 0;
        if (d <= 2) return mark("2:other", "1-2"), 1;
        if (d == 3) return mark("2:other", "3"), 2;
        return mark("2:other", ">=4"), 4;
    }
    if (min == 3 && (diff == 2 || diff == 5)) {
        *qno = 4;
        if (d <= 1) return mark("3:2|5", "<=1"), 0;
        if (d == 2) return mark("3:2|5", "2"), 1;
        if (d <= 4) return mark("3:2|5", "3-4"), 2;
        return mark("3:2|5", ">=5"), 4;
    }
    if (min == 3) {
        *qno = 5;
        if (d <= 0) return mark("3:other", "<=0"), 0;
        if (d <= 2) return mark("3:other", "1-2"), 1;
        if (d == 3) return mark("3:other", "3"), 2;
        return mark("3:other", ">=4"), 4;
    }
    if (min == 4 && diff == 2) {
        *qno = 5;
        if (d <= 1) return mark("4:2", "<=1"), 0;
        return mark("4:2", "else"), 2;
    }
    if (min == 4) {
        *qno = 3;
        if (d <= 0) return mark("4:other", "<=0"), 0;
        if (d == 1) return mark("4:other", "1"), 1;
        if (d <= 4) return mark("4:other", "2-4"), 2;
        return mark("4:other", ">=5"), 4;
    }
    if (min == 5 && diff == 2) {
        *qno = 3;
        // The lowest class in this row is 1, not 0, so even a zero-activity block in such a
        // macroblock gets class 1.
        if (d <= 1) return mark("5:2", "<=1"), 1;
        return mark("5:2", "else"), 2;
    }
    if (min == 5) {
        *qno = 1;
        if (d <= 0) return mark("5:other", "<=0"), 0;
        if (d <= 2) return mark("5:other", "1-2"), 1;
        return mark("5:other", "else"), 2;
    }
    if (min == 6 && diff == 2) {
        *qno = 1;
        if (d <= 1) return mark("6:2", "<=1"), 1;
        return mark("6:2", "else"), 2;
    }
    *qno = 2;
    // No test on min guards this row, so it takes whatever the rows above left over, which for
    // levels of 0 to 6 is min 6 with diff 0.
    if (d <= 0) return mark("6:other", "<=0"), 1;
    return mark("6:other", "else"), 2;
}

// Per block, `large` has two entries, of which only the first is read, `maxima` has four, of which
// only the last two are read, and `act` has one. Blocks are numbered macroblock by macroblock, so
// block i belongs to macroblock i / n.
LevelModel ModelLevels(int rate, int n, const uint32_t* large, const int32_t* act, const uint32_t* maxima) {
    LevelModel r;
    const int blocks = 5 * n;
    int level[30] = {}, flat = 0;
    bool any3[5] = {};
    for (int i = 0; i < blocks; ++i) {
        r.flag[i] = large[2 * i] != 0;
        if (r.flag[i]) {
            r.mask |= 1u << i;
            any3[i / n] = true;
        }
        flat += act[i] == 0;
    }
    // The more flat blocks a segment has, the further the levels of the others drop. For n = 6 the
    // thresholds are 24, 18 and 15 of 30 blocks; 20 flat blocks give an offset of -3. The largest
    // threshold has to be tested first.
    int offset = 0;
    if (flat >= 4 * n) offset = -5;
    else if (flat >= 3 * n) offset = -3;
    else if (flat >= 5 * n / 2) offset = -2;
    for (int i = 0; i < blocks; ++i) {
        if (act[i] == 0) continue;
        const uint32_t a3 = maxima[4 * i + 3], a2 = maxima[4 * i + 2];
        // The fourth maximum decides the level, and the third only splits the 4 to 7 range: a3 = 5
        // gives 3 when a2 is 2 and 4 when a2 is 10.
        int l = a3 <= 3 ? 2 : a3 <= 7 ? (a2 <= 3 ? 3 : 4) : a3 <= 15 ? 5 : 6;
        if (rate == 1) l -= 2;
        // The clamp comes after both reductions. At rate 1 with offset -2, a level of 3 becomes 1,
        // then -1, and is stored as 0.
        level[i] = std::max(0, l + offset);
    }
    for (int m = 0; m < 5; ++m) {
        // Levels are never negative, so mx still at -1 after the scan means that no block
        // contributed.
        int mn = 99, mx = -1;
        for (int b = 0; b < n; ++b) {
            int i = m * n + b;
            // Large blocks are left out of the range at first, because they get class 3 whatever
            // the table says and would only distort the levels of their neighbours.
            if (act[i] != 0 && !r.flag[i]) mn = std::min(mn, level[i]), mx = std::max(mx, level[i]);
        }
        if (mx < 0) {
            if (!any3[m]) {
                // All blocks are flat and none is large: a range of 0 to 0 selects the row with
                // qno 11.
                mn = mx = 0;
            } else {
                // The blocks that are not large are all flat here, so this second scan takes its
                // range from the large blocks that have activity.
                for (int b = 0; b < n; ++b) {
                    int i = m * n + b;
                    if (act[i] != 0) mn = std::min(mn, level[i]), mx = std::max(mx, level[i]);
                }
                if (mx < 0) {
                    r.status = kDVErrInvalidRateControl;
                    return r;
                }
            }
        }
        int qno = 0;
        std::string cell;
        // This call is for qno alone, which depends on min and diff but not on d. It is needed
        // because a macroblock of large blocks only never reaches the call below, and its cell is
        // not recorded because no block used it.
        TableClass(mn, mx - mn, 0, &qno, &cell);
        r.qno[m] = static_cast<uint32_t>(qno);
        for (int b = 0; b < n; ++b) {
            const int i = m * n + b;
            if (r.flag[i]) {
                r.cls[i] = 3;
                continue;
            }
            int c = TableClass(mn, mx - mn, level[i] - mn, &qno, &cell);
            r.cells.insert(cell);
            // Promotion turns the block into a class 3 block in flag and mask as well. The range
            // mn to mx is not recomputed, so the blocks after it are still classed against the
            // original minimum.
            if (c == 4) {
                c = 3;
                r.flag[i] = 1;
                r.mask |= 1u << i;
            }
            r.cls[i] = c;
        }
    }
    return r;
}

TEST_F(PortableEncoderTest, AssignBlockLevelsFollowsTheLevelTableCellByCell) {
    Rng rng(77);
    std::set<std::string> covered;
    // The values sit on both sides of each a3 threshold (3 and 4, 7 and 8, 15 and 16), so an
    // off-by-one in a comparison changes a level.
    static const uint32_t kA3[] = {0, 3, 4, 7, 8, 15, 16, 300};
    for (int trial = 0; trial < 6000; ++trial) {
        const int rate = trial % 2 ? 1 : 2;
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock, blocks = 5 * n;
        uint32_t large[60] = {}, maxima[120] = {};
        int32_t act[30] = {};
        // The share is drawn once per segment, not per block, so that nearly empty and nearly flat
        // segments both turn up and the different offsets are used.
        const int flatShare = rng.Range(0, 100);
        const int spread = rng.Range(0, 7);  // how far the a3 values of a segment spread
        // Limiting base to 7 - spread keeps base plus the random step within the eight entries of
        // kA3.
        const int base = rng.Range(0, 7 - spread);
        for (int i = 0; i < blocks; ++i) {
            act[i] = rng.Chance(flatShare) ? 0 : rng.Range(1, 5000);
            large[2 * i] = rng.Chance(6) ? rng.Range(1, 3) : 0;
            maxima[4 * i + 3] = kA3[base + rng.Range(0, spread)];
            maxima[4 * i + 2] = rng.Chance(50) ? rng.Range(0, 3) : rng.Range(4, 200);
            // The model ignores the first two maxima. Random values here make the comparison fail
            // if the encoder lets them influence a level.
            maxima[4 * i + 0] = rng.Range(0, 255);
            maxima[4 * i + 1] = rng.Range(0, 255);
        }
        const LevelModel model = ModelLevels(rate, n, large, act, maxima);
        // The mask starts with junk so that an encoder that only ORs bits into it, without
        // clearing it first, is caught.
        uint32_t mask = 0xDEAD, qno[5] = {}, classes[30] = {};
        const DVStatus st = coder->AssignBlockLevels(nullptr, large, act, &mask, qno, classes, maxima);
        ASSERT_EQ(st, model.status) << "trial " << trial;
        if (st != 0) continue;
        EXPECT_EQ(mask, model.mask);
        for (int m = 0; m < 5; ++m) {
            ASSERT_EQ(qno[m], model.qno[m]) << "trial " << trial << " macroblock " << m;
            // The results must appear both in the output arrays and in the coder's own macroblock
            // state, so both are compared.
            EXPECT_EQ(coder->macroblock[m].qno, static_cast<int>(model.qno[m]));
            EXPECT_EQ(coder->macroblock[m].sta, 0);
        }
        for (int i = 0; i < blocks; ++i) {
            ASSERT_EQ(static_cast<int>(classes[i]), model.cls[i]) << "trial " << trial << " block " << i;
            EXPECT_EQ(coder->macroblock[i / n].blockClass[i % n], model.cls[i]);
            EXPECT_EQ(coder->blockClass3Flag[i], model.flag[i]);
        }
        covered.insert(model.cells.begin(), model.cells.end());
    }
    // Every cell that block levels of 0 to 6 can reach: a macroblock whose minimum is 0 or 1
    // reaches at most level 4, one whose minimum is 2 or more at most level 6, and zero-activity
    // blocks sit at level 0. (So "min 1, d = 4" and "min 2, diff 2 or 5+, d 3-4" cannot arise.)
    const char* const reachable[] = {
        "0:>=4/<=1", "0:>=4/2-3", "0:>=4/4", "0:2/<=1", "0:2/else", "0:013/<=0", "0:013/3",
        "0:013/else", "1/<=1", "1/2-3", "2:>=5|2/<=1", "2:>=5|2/2",
        "2:other/<=0", "2:other/1-2", "2:other/3", "2:other/>=4", "3:2|5/<=1", "3:2|5/2",
        "3:other/<=0", "3:other/1-2", "3:other/3", "4:2/<=1", "4:2/else", "4:other/<=0",
        "4:other/1", "5:other/<=0", "5:other/1-2", "6:other/<=0"};
    for (const char* cell : reachable) EXPECT_TRUE(covered.count(cell)) << "cell " << cell << " not reached";
}

TEST_F(PortableEncoderTest, MacroblockWithOnlyFlatBlocksBesideLargeOnesHasNoLevel) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    uint32_t large[60] = {}, maxima[120] = {}, mask = 0, qno[5], classes[30];
    int32_t act[30];
    for (int i = 0; i < 30; ++i) act[i] = 100;
    for (int b = 0; b < 6; ++b) act[6 + b] = 0;  // macroblock 1: all flat
    // Block 8 is the third block of macroblock 1. It is large but has no activity, so neither the
    // scan of ordinary blocks nor the fallback to large ones finds a level.
    large[2 * 8] = 1;                           // ... one of them counted as large
    EXPECT_EQ(coder->AssignBlockLevels(nullptr, large, act, &mask, qno, classes, maxima),
              kDVErrInvalidRateControl);
}

// ---- class-step choice ----

TEST_F(PortableEncoderTest, ChooseMacroblockStepsKnownCases) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    // Each block owns six consecutive slots in bits and dist, of which the first count[k] are in
    // use.
    uint32_t bits[6 * 30] = {}, dist[6 * 30] = {}, count[30] = {}, choice[30], total = 0;
    // One candidate: (10 bits, D 0) or (5 bits, D 100).
    bits[0] = 10, dist[0] = 0, bits[1] = 5, dist[1] = 100, count[0] = 2;
    // Budget 7: lambda 20 ties at option 0 (too long); no fitting lambda, so lambdaLow + 1.
    ASSERT_EQ(coder->ChooseMacroblockSteps(0, 7, dist, bits, count, 1, &total, choice), 0);
    // The slope is 100 / 5 = 20, where both options cost 200 and the tie keeps the 10-bit one. At
    // 21 the costs are 210 and 205, so the 5-bit option wins.
    EXPECT_EQ(choice[0], 1u);
    EXPECT_EQ(total, 5u);
    // Budget 12: lambda 20 fits, the tie keeps option 0.
    ASSERT_EQ(coder->ChooseMacroblockSteps(0, 12, dist, bits, count, 1, &total, choice), 0);
    // Option 0 now becomes the fitting end of the bracket, both ends hold 10 bits and the search
    // stops with lambda 20 as the best value.
    EXPECT_EQ(choice[0], 0u);
    EXPECT_EQ(total, 10u);
    // Budget 4: even the last options do not fit.
    ASSERT_EQ(coder->ChooseMacroblockSteps(0, 4, dist, bits, count, 1, &total, choice), 0);
    // The status is still 0 although 5 bits exceed the budget of 4, so a caller has to compare the
    // total with the budget itself.
    EXPECT_EQ(choice[0], 1u);
    EXPECT_EQ(total, 5u);
    // Nothing to choose totals 0 bits.
    EXPECT_EQ(coder->ChooseMacroblockSteps(0, 100, dist, bits, count, 0, &total, choice),
              kDVErrInvalidRateControl);
    // Seven options would run past the six slots of a block.
    count[0] = 7;
    EXPECT_EQ(coder->ChooseMacroblockSteps(0, 100, dist, bits, count, 1, &total, choice),
              kDVErrInvalidParameter);
}

// The choice as the rule states it, in single precision.
void ModelChoose(uint32_t avail, const uint32_t* dist, const uint32_t* bits, const uint32_t* count,
                 uint32_t K, uint32_t* total, uint32_t* choice) {
    // Each product and sum is kept in float on purpose: wider arithmetic could settle a near tie
    // the other way and give a different choice from the encoder's.
    auto cost = [&](uint32_t k, uint32_t j, float l) {
        return static_cast<float>(dist[6 * k + j]) + static_cast<float>(bits[6 * k + j]) * l;
    };
    auto pick = [&](float l, uint32_t* c, uint32_t* B, uint32_t* D) {
        *B = *D = 0;
        for (uint32_t k = 0; k < K; ++k) {
            uint32_t best = 0;
            // The strict comparison keeps the earlier option on a tie, and the known cases above
            // depend on that.
            for (uint32_t j = 1; j < count[k]; ++j)
                if (cost(k, j, l) < cost(k, best, l)) best = j;
            if (c) c[k] = best;
            *B += bits[6 * k + best];
            *D += dist[6 * k + best];
        }
    };
    // B0 and D0 describe the long end of the bracket, starting from all first options, and B1 and
    // D1 the short end, starting from all last options. The search moves one end at a time towards
    // the budget.
    uint32_t B0 = 0, D0 = 0, B1 = 0, D1 = 0;
    for (uint32_t k = 0; k < K; ++k) {
        B0 += bits[6 * k], D0 += dist[6 * k];
        B1 += bits[6 * k + count[k] - 1], D1 += dist[6 * k + count[k] - 1];
    }
    if (B1 > avail) {
        for (uint32_t k = 0; k < K; ++k) choice[k] = count[k] - 1;
        *total = B1;
        return;
    }
    // The value 1e10 in `best` marks that no tried lambda has fitted yet, and the final choice
    // tests for it.
    float l = 0, lo = 0, best = 1e10f;
    for (int it = 0; it < 16; ++it) {
        const int64_t dB = std::llabs(static_cast<int64_t>(B0) - B1);
        if (dB == 0) break;
        // The new lambda is the slope between the two ends, distortion gained per bit saved. The
        // check on dB above keeps the division valid, and the tiny term keeps lambda above zero
        // when both distortions are equal.
        const float ln = static_cast<float>(
            static_cast<float>(std::llabs(static_cast<int64_t>(D0) - D1)) / static_cast<float>(dB) + 1e-20);
        if (std::fabs(static_cast<double>(ln) - l) < 0.001) break;
        l = ln;
        uint32_t Bs, Ds;
        pick(l, nullptr, &Bs, &Ds);
        // Landing on the short end's bit total gives no new point, so the bracket cannot shrink
        // further. This leaves before `best` is updated.
        if (Bs == B1) break;
        // `lo` changes only together with a B0 above the budget. If B0 fits at the end, `lo` is
        // therefore still 0 and the choice minimises distortion alone.
        if (Bs > avail) B0 = Bs, D0 = Ds, lo = l;
        else B1 = Bs, D1 = Ds, best = l;
    }
    // When the long end is too long, the last fitting lambda is used, or lo + 1 if none fitted.
    // That step is not checked against the budget, so the total can still exceed it.
    const float f = B0 > avail ? (best != 1e10f ? best : lo + 1) : (B0 > B1 ? lo : best);
    uint32_t D;
    pick(f, choice, total, &D);
}

TEST_F(PortableEncoderTest, ChooseMacroblockStepsFollowsTheLagrangianRule) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(3);
    int fitted = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        const uint32_t K = rng.Range(1, 30);
        uint32_t bits[180] = {}, dist[180] = {}, count[30] = {};
        uint32_t sumLast = 0, sumFirst = 0;
        for (uint32_t k = 0; k < K; ++k) {
            count[k] = rng.Range(1, 4);
            uint32_t b = rng.Range(70, 400), d = rng.Range(0, 50);
            for (uint32_t j = 0; j < count[k]; ++j) {
                bits[6 * k + j] = b;
                dist[6 * k + j] = d;
                // Each further option shortens the block by 5 to 50 percent while its distortion
                // never falls, so later options trade quality for bits as class steps do.
                b = b * rng.Range(50, 95) / 100;
                d += rng.Range(0, 400);
            }
            sumFirst += bits[6 * k];
            sumLast += bits[6 * k + count[k] - 1];
        }
        // The range starts below the smallest possible total and ends above the largest, so trials
        // cover the early exit, the search and the case where everything fits.
        const uint32_t avail = rng.Range(sumLast * 9 / 10, sumFirst + 10);
        uint32_t total = 0, choice[30], mTotal = 0, mChoice[30];
        ASSERT_EQ(coder->ChooseMacroblockSteps(0, avail, dist, bits, count, K, &total, choice), 0);
        ModelChoose(avail, dist, bits, count, K, &mTotal, mChoice);
        ASSERT_EQ(total, mTotal) << "trial " << trial;
        for (uint32_t k = 0; k < K; ++k) {
            ASSERT_EQ(choice[k], mChoice[k]);
            ASSERT_LT(choice[k], count[k]);
        }
        // Fitting is counted rather than asserted, because the rule may return a total above the
        // budget. The floor of 1000 shows that fitting results are common.
        fitted += total <= avail;
    }
    EXPECT_GT(fitted, 1000);
}

// ---- whole segments ----

struct EncodeResult {
    DVStatus status;
    SegmentOutput out;
};

EncodeResult EncodePortable(DVVideoSegment& coder, const SegmentInput& in, int32_t budget) {
    SegmentInput work = in;  // the encoder quantises candidate blocks in place
    EncodeResult r{0, SegmentOutput()};
    r.status = coder.EncodeSegment(r.out.Dif(), work.coef, work.modes, budget, work.largeCounts,
                                   work.activity, 0, work.hints, work.mask);
    return r;
}

// The whole portable rate control, typed from its steps, with the level model and the
// choice model above and the test-side bit counts.
struct PortableModel {
    int status = 0;
    int qno[5] = {};
    int cls[30] = {};
    // Set once the first pass misses the budget, so that a test can prove that it exercised the
    // second stage.
    bool overBudget = false;
};
PortableModel ModelPortable(const SegmentInput& in, int rate, int budget) {
    const int n = in.blocksPerMacroblock, N = 5 * n;
    uint32_t maxima[120] = {};
    for (int i = 0; i < N; ++i)
        for (int p = 1; p < 64; ++p) {
            // Position 0 is skipped by the loop, so a block's first coefficient never affects its
            // level.
            const uint32_t a = static_cast<uint32_t>(std::abs(in.coef[64 * i + p]));
            uint32_t& mx = maxima[4 * i + ScanArea(p)];
            mx = std::max(mx, a);
        }
    const LevelModel L = ModelLevels(rate, n, in.largeCounts, in.activity, maxima);
    PortableModel r;
    r.status = L.status;
    if (L.status != 0) return r;
    int qno[5], cls[30];
    bool flag[30];
    for (int m = 0; m < 5; ++m) qno[m] = static_cast<int>(L.qno[m]);
    for (int i = 0; i < N; ++i) cls[i] = L.cls[i];
    BlockCount count[30];
    int total = 0;
    for (int i = 0; i < N; ++i) {
        count[i] = CountBlock(in.coef + 64 * i, qno[i / n], cls[i]);
        total += count[i].bits;
    }
    auto done = [&] {
        for (int m = 0; m < 5; ++m) r.qno[m] = qno[m];
        for (int i = 0; i < N; ++i) r.cls[i] = cls[i];
        return r;
    };
    // A total equal to the budget counts as fitting, which BudgetEdgeAndLargeBlocks checks to the
    // bit.
    if (total <= budget) return done();
    r.overBudget = true;
    // These flags come from the large counts alone. A block promoted by the level table has class
    // 3 but no flag here, so it is held at class 3 at first and may return to class 0 once qno is
    // lowered.
    for (int i = 0; i < N; ++i) flag[i] = in.largeCounts[2 * i] != 0;
    std::vector<int> cand;
    uint32_t options[30] = {};
    int fixed = 0;
    for (int i = 0; i < N; ++i) {
        // Only blocks above the threshold, 100 bits or 68 for the last two of a macroblock, may
        // change class. The others keep theirs, and their bits come off the budget.
        if (count[i].bits > (i % n < n - 2 ? 100 : 68)) {
            // The options are the current class and those above it up to 3: a block of class 1 has
            // three, one of class 3 has one.
            options[cand.size()] = (flag[i] || cls[i] == 3) ? 1 : 4 - cls[i];
            cand.push_back(i);
        } else {
            fixed += count[i].bits;
        }
    }
    // The fixed blocks alone can exceed the budget and make this negative, hence the signed type.
    // The comparison with `minimum` below then fails as it should.
    int64_t avail = budget - fixed;
    uint32_t bits[180] = {}, dist[180] = {};
    for (;;) {
        uint32_t minimum = 0;
        for (size_t k = 0; k < cand.size(); ++k) {
            const int i = cand[k];
            const int nz = count[i].nonzero;
            for (uint32_t j = 0; j < options[k]; ++j) {
                // Option 0 reuses the stored count, so count[i] must match the current qno and
                // class whenever the loop comes round.
                const BlockCount c = j == 0 ? count[i] : CountBlock(in.coef + 64 * i, qno[i / n], cls[i] + static_cast<int>(j));
                bits[6 * k + j] = static_cast<uint32_t>(c.bits);
                // Lost coefficients are scaled by 64 over the nonzero count: 5 lost of 10 gives
                // 32. A block without nonzero coefficients has distortion 0, which also avoids a
                // division by zero.
                dist[6 * k + j] = nz ? static_cast<uint32_t>(c.lost * 64 / nz) : 0;
            }
            minimum += bits[6 * k + options[k] - 1];
        }
        if (minimum <= avail) break;
        // Counts macroblocks that were already at qno 0 before this round. One that only now
        // reaches 0 is not counted, so its new counts are tried once before giving up.
        int floor = 0;
        // From the first retry on, all blocks become candidates, not just the long ones, which is
        // why the whole budget is available again below.
        cand.clear();
        for (int m = 0; m < 5; ++m) {
            if (qno[m] > 0) --qno[m];
            else ++floor;
            for (int b = 0; b < n; ++b) {
                const int i = m * n + b;
                if (!flag[i]) cls[i] = 0;
                options[cand.size()] = flag[i] ? 1 : 4;
                cand.push_back(i);
                const BlockCount c = CountBlock(in.coef + 64 * i, qno[m], flag[i] ? 3 : 0);
                // Only bits and lost are refreshed. The nonzero count stays that of the first
                // pass, so distortions keep the same divisor as qno falls.
                count[i].bits = c.bits;
                count[i].lost = c.lost;
            }
        }
        // The table never yields qno 0, so at least one retry has filled bits and dist for qno 0
        // before this exit. The minimum still does not fit, so the choice below takes the last
        // option, class 3, for each block.
        if (floor == 5) break;
        avail = budget;
    }
    uint32_t chosenTotal = 0, choice[30];
    ModelChoose(static_cast<uint32_t>(std::max<int64_t>(avail, 0)), dist, bits, options,
                static_cast<uint32_t>(cand.size()), &chosenTotal, choice);
    // A choice is a number of steps above the current class, so it is added, not assigned.
    for (size_t k = 0; k < cand.size(); ++k) cls[cand[k]] += static_cast<int>(choice[k]);
    return done();
}

TEST_F(PortableEncoderTest, RateControlMatchesTheModel) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int budget = rate == 1 ? 2640 : 2680;
        Rng rng(500 + rate);
        int over = 0;
        for (int trial = 0; trial < 200; ++trial) {
            const SegmentInput in = RandomSegment(rng, coder->blocksPerMacroblock, trial % 4);
            const PortableModel model = ModelPortable(in, rate, budget);
            // The same coder handles all trials of a rate, so anything it carries over from one
            // segment to the next would show up as a mismatch.
            EncodeResult r = EncodePortable(*coder, in, budget);
            ASSERT_EQ(r.status, model.status) << "trial " << trial;
            if (r.status != 0) continue;
            for (int m = 0; m < 5; ++m) ASSERT_EQ(coder->macroblock[m].qno, model.qno[m]) << "trial " << trial << " mb " << m;
            for (int i = 0; i < in.Blocks(); ++i) {
                ASSERT_EQ(coder->macroblock[i / in.blocksPerMacroblock].blockClass[i % in.blocksPerMacroblock], model.cls[i])
                    << "trial " << trial << " block " << i;
            }
            over += model.overBudget;
        }
        // Without enough segments over budget, the comparison would mostly test the level table
        // again.
        EXPECT_GT(over, 60);
    }
}

TEST_F(PortableEncoderTest, RandomSegmentsRoundTrip) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        const int mbps = rate == 1 ? 50 : 25;
        const int32_t budget = rate == 1 ? 2640 : 2680;
        auto coder = std::make_unique<DVVideoSegment>(rate);
        Rng rng(100 + rate);
        RoundTripStats stats;
        int segments = 0;
        for (int trial = 0; trial < 150; ++trial) {
            const SegmentInput in = RandomSegment(rng, coder->blocksPerMacroblock, trial % 4);
            EncodeResult r = EncodePortable(*coder, in, budget);
            if (r.status == kDVErrInvalidRateControl) continue;  // a flat macroblock with a large block
            ASSERT_EQ(r.status, 0) << "trial " << trial;
            ExpectRoundTrip(r.out, in, mbps, *coder, &stats);
            // A failed check inside the helper does not stop this test, so the loop leaves by
            // itself instead of repeating the failure for each later segment.
            if (::testing::Test::HasFailure()) return;
            ++segments;
        }
        EXPECT_GT(segments, 120);
        // Segments rejected with an error status must not be counted as coded.
        EXPECT_EQ(static_cast<int>(coder->segmentsCoded), segments);
        EXPECT_GT(coder->segmentsUnderBudget, 10u);
        EXPECT_LT(static_cast<int>(coder->segmentsUnderBudget), segments - 30) << "over-budget path exercised";
        EXPECT_EQ(coder->segmentsOverBudget, 0u);
        EXPECT_GT(stats.placed, 2000);
        EXPECT_GT(stats.partial, 10);
    }
}

TEST_F(PortableEncoderTest, FlatSegmentGivesQno11Class0) {
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        SegmentInput in;
        in.blocksPerMacroblock = coder->blocksPerMacroblock;
        Rng rng(4);
        // Only the first coefficient of each block is set, so no block has activity. The range is
        // then 0 to 0, which the level table maps to qno 11 and class 0.
        for (int i = 0; i < in.Blocks(); ++i) in.coef[64 * i] = static_cast<int16_t>(rng.Range(-256, 255));
        in.Finish();
        EncodeResult r = EncodePortable(*coder, in, rate == 1 ? 2640 : 2680);
        ASSERT_EQ(r.status, 0);
        for (int m = 0; m < 5; ++m) {
            EXPECT_EQ(coder->macroblock[m].qno, 11);
            for (int b = 0; b < in.blocksPerMacroblock; ++b) EXPECT_EQ(coder->macroblock[m].blockClass[b], 0);
        }
        EXPECT_EQ(coder->segmentsUnderBudget, 1u);
        ExpectRoundTrip(r.out, in, rate == 1 ? 50 : 25, *coder);
    }
}

TEST_F(PortableEncoderTest, SegmentThatCannotFitGivesQno0Class3) {
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        SegmentInput in;
        in.blocksPerMacroblock = coder->blocksPerMacroblock;
        Rng rng(8);
        for (int i = 0; i < in.Blocks(); ++i) {
            // With all coefficients at full size, each qno is lowered until it reaches 0 and even
            // class 3 does not fit. The encoder must still succeed and write a segment that
            // decodes.
            for (int p = 0; p < 64; ++p) in.coef[64 * i + p] = static_cast<int16_t>(rng.Chance(50) ? 255 : -255);
        }
        in.coef[64 * 3 + 9] = 511;  // one large block
        in.Finish();
        EncodeResult r = EncodePortable(*coder, in, rate == 1 ? 2640 : 2680);
        ASSERT_EQ(r.status, 0);
        for (int m = 0; m < 5; ++m) {
            EXPECT_EQ(coder->macroblock[m].qno, 0);
            for (int b = 0; b < in.blocksPerMacroblock; ++b) EXPECT_EQ(coder->macroblock[m].blockClass[b], 3);
        }
        EXPECT_EQ(coder->segmentsUnderBudget, 0u);
        EXPECT_EQ(coder->segmentsCoded, 1u);
        ExpectRoundTrip(r.out, in, rate == 1 ? 50 : 25, *coder);
    }
}

TEST_F(PortableEncoderTest, BudgetEdgeAndLargeBlocks) {
    Rng rng(19);
    auto coder = std::make_unique<DVVideoSegment>(2);
    SegmentInput in;
    int total = 0;
    for (;;) {  // a segment that fits a generous budget and has large blocks
        in = RandomSegment(rng, 6, 2);
        // With a budget this large the first pass is accepted, so blockBitCount holds the
        // first-pass counts needed below.
        EncodeResult r = EncodePortable(*coder, in, 100000);
        if (r.status != 0 || in.mask == 0) continue;
        total = 0;
        // blockBitCount includes 12 bits per block that the budget does not cover, so 360 bits in
        // all come off the sum for 30 blocks.
        for (int i = 0; i < 30; ++i) total += static_cast<int>(coder->blockBitCount[i]) - 12;
        if (total > 1500) break;
    }
    // The search above has already encoded segments, so the counters must be cleared before exact
    // values are checked.
    coder->ResetStatistics();
    EncodeResult exact = EncodePortable(*coder, in, total);
    ASSERT_EQ(exact.status, 0);
    EXPECT_EQ(coder->segmentsUnderBudget, 1u) << "a first pass equal to the budget is packed at once";
    ExpectRoundTrip(exact.out, in, 25, *coder);

    // One bit less pushes the same segment onto the over-budget path: the coded counter rises to 2
    // while the under-budget counter stays at 1.
    EncodeResult over = EncodePortable(*coder, in, total - 1);
    ASSERT_EQ(over.status, 0);
    EXPECT_EQ(coder->segmentsUnderBudget, 1u);
    EXPECT_EQ(coder->segmentsCoded, 2u);
    ExpectRoundTrip(over.out, in, 25, *coder);  // large blocks class 3 on this path too
}

TEST_F(PortableEncoderTest, StatusCodesOfTheSegmentEncoder) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(2);
    SegmentInput in = RandomSegment(rng, 6, 1);
    in.modes[4] = 2;
    EXPECT_EQ(EncodePortable(*coder, in, 2680).status, kDVErrInvalidDCTMode);
    in.modes[4] = 0;
    // A quantised magnitude of 513 or more.
    in.coef[64 * 2 + 1] = 20000;
    in.Finish();
    // Finish comes first so that it cannot replace these overrides. They make block 2 look like an
    // ordinary active block in spite of its huge coefficient.
    in.largeCounts[4] = 0;  // not counted as large: coded with a fine class
    in.activity[2] = 5;
    EncodeResult r = EncodePortable(*coder, in, 2680);
    EXPECT_EQ(r.status, kDVErrInvalidQuantization);
    EXPECT_TRUE(r.out.FrameIntact()) << "no DIF byte is written on failure";
    // 0xA5 is the fill expected wherever the encoder has written nothing, and the check leaves out
    // the first three bytes.
    for (int k = 3; k < 80; ++k) EXPECT_EQ(r.out.Dif()[k], 0xA5);
    // A macroblock of flat blocks, one of them counted as large.
    SegmentInput flat = RandomSegment(rng, 6, 2);
    // Activity and large counts are cleared for all six blocks of macroblock 1 before one is
    // marked large, so a random large block cannot supply a level.
    for (int b = 0; b < 6; ++b) flat.activity[6 + b] = 0, flat.largeCounts[2 * (6 + b)] = 0;
    flat.largeCounts[2 * 7] = 1;
    EXPECT_EQ(EncodePortable(*coder, flat, 2680).status, kDVErrInvalidRateControl);
    // Null arguments and a coder without a valid rate.
    SegmentOutput out;
    EXPECT_EQ(coder->EncodeSegmentBody(nullptr, in.coef, in.modes, 2680, in.largeCounts, in.activity),
              kDVErrInvalidPointer);
    // This spoils the coder for further use, so it has to stay the last check of the test.
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(coder->EncodeSegmentBody(out.Dif(), in.coef, in.modes, 2680, in.largeCounts, in.activity),
              kDVErrInvalidDCTsPerMacroblock);
}

}  // namespace

// The Intel coder's level selectors and Lagrangian option searches: both level-to-QNO tables
// cell by cell against copies typed here, the option searches against a model written from
// their rules (32-bit totals), their known answers, the gathering of block levels and the
// float model's predicted step tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/alternate_models.h"
#include "tests/segment/segment_encode_oracle.h"

using namespace segenc_oracle;

namespace {

// The selectors write this value themselves. The tests prefill the outputs with 55 and expect D
// back in the unset entries, so an output that was merely left alone would not match.
constexpr int D = -999;  // an entry no row sets
// Rows whose maximum is below 4 leave the caller's level-4 entry alone. The sweep stores K there
// before each call, so an untouched entry compares equal and a written one does not.
constexpr int K = -1000;  // the level-4 entry the caller left (kept)
constexpr int kAny = -1;  // the row takes every big-amplitude maximum ("any value" / "any other value")

// cls is indexed by a block's level. Entries from min to max hold the class for that level, and
// the others stay D. Row {1, 3} therefore gives level 1 class 0, level 2 class 2 and level 3 class
// 3, all at QNO 5.
struct PlainRow {
    int min, max;  // max kAny: any maximum
    int qno;
    int cls[5];
};
// A pair with max below min has no row and is refused for its maximum, except at min 4, whose row
// takes any maximum. That is why (4, 0) succeeds with QNO 1.
const PlainRow kPlain[] = {
    {0, 0, 15, {2, D, D, D, D}}, {0, 1, 9, {0, 1, D, D, D}},  {0, 2, 9, {0, 1, 2, D, D}},
    {0, 3, 8, {0, 1, 2, 3, D}},  {0, 4, 4, {0, 0, 1, 2, 3}},  {1, 1, 7, {D, 0, D, D, D}},
    {1, 2, 6, {D, 0, 1, D, D}},  {1, 3, 5, {D, 0, 2, 3, D}},  {1, 4, 4, {D, 0, 1, 2, 3}},
    {2, 2, 9, {D, D, 2, D, D}},  {2, 3, 5, {D, D, 1, 2, D}},  {2, 4, 4, {D, D, 1, 2, 3}},
    {3, 3, 5, {D, D, D, 2, D}},  {3, 4, 1, {D, D, D, 1, 2}},  {4, kAny, 1, {D, D, D, D, 2}},
};

// Several rows can share one (min, max) pair and differ in the big-amplitude maximum. The first
// row that takes the value wins, so a kAny row has to stand after the specific rows of its pair.
struct BigRow {
    int min, max;
    std::vector<int> big;  // the big-amplitude maxima of the row; {kAny}: any (other) value
    int qno;
    int cls[5];
};
// For (0, 2) a big-amplitude maximum of 0 or 1 gives QNO 12 with different classes, and any other
// value falls through to QNO 8. The pair (0, 4), present in the plain table, has no row here.
// Pairs such as (1, 3) have no kAny row and refuse the values they do not list.
const BigRow kBig[] = {
    {0, 0, {kAny}, 15, {2, D, D, D, K}},
    {0, 1, {0}, 13, {1, 2, D, D, K}},
    {0, 1, {kAny}, 12, {0, 2, D, D, K}},
    {0, 2, {0}, 12, {0, 2, 3, D, K}},
    {0, 2, {1}, 12, {1, 2, 3, D, K}},
    {0, 2, {kAny}, 8, {0, 1, 2, D, K}},
    {0, 3, {0, 1, 2}, 8, {0, 1, 2, 3, K}},
    {0, 3, {kAny}, 4, {0, 0, 1, 2, K}},
    {1, 1, {kAny}, 12, {D, 2, D, D, K}},
    {1, 2, {1}, 12, {D, 2, 3, D, K}},
    {1, 2, {kAny}, 7, {D, 0, 3, D, K}},
    {1, 3, {1, 2}, 8, {D, 1, 2, 3, K}},
    {1, 3, {3}, 4, {D, 0, 1, 2, K}},
    {1, 4, {1}, 7, {D, 0, 2, 3, 3}},
    {1, 4, {2, 3}, 4, {D, 0, 1, 2, 3}},
    {1, 4, {4}, 0, {D, 0, 0, 1, 2}},
    {2, 2, {kAny}, 8, {D, D, 2, D, K}},
    {2, 3, {2}, 8, {D, D, 2, 3, K}},
    {2, 3, {3}, 4, {D, D, 1, 2, K}},
    {2, 4, {2, 3}, 4, {D, D, 1, 2, 3}},
    {2, 4, {4}, 0, {D, D, 0, 1, 2}},
    {3, 3, {kAny}, 4, {D, D, D, 2, K}},
    {3, 4, {3}, 4, {D, D, D, 2, 3}},
    {3, 4, {kAny}, 0, {D, D, D, 1, 2}},
    {4, kAny, {kAny}, 0, {D, D, D, D, 2}},
};

struct Expected {
    DVStatus status;
    int qno;
    int cls[5];
};

// The minimum is judged before the maximum, so a call with both out of range reports the minimum.
// On either refusal qno and the five classes stay D, which means the selector has to overwrite its
// outputs even when it fails.
Expected ExpectPlain(int min, int max) {
    Expected e = {0, D, {D, D, D, D, D}};
    if (min < 0 || min > 4) {
        e.status = kDVErrInvalidMinQuantLevel;
        return e;
    }
    for (const PlainRow& r : kPlain) {
        if (r.min == min && (r.max == kAny || r.max == max)) {
            e.qno = r.qno;
            std::memcpy(e.cls, r.cls, sizeof e.cls);
            return e;
        }
    }
    e.status = kDVErrInvalidMaxQuantLevel;
    return e;
}

// Works like ExpectPlain with a third argument. The level-4 entry starts as K instead of D,
// because the selector leaves it alone on refusals as well as on rows that keep it.
Expected ExpectBig(int min, int max, int big) {
    Expected e = {0, D, {D, D, D, D, K}};
    if (min < 0 || min > 4) {
        e.status = kDVErrInvalidMinQuantLevel;
        return e;
    }
    // Records that the (min, max) pair exists, whatever the big-amplitude maximum. It chooses the
    // status on a miss: (1, 3, 0) finds its pair but no row taking 0, and reports the
    // big-amplitude error, while (0, 4, 1) finds no pair and reports the maximum.
    bool pair = false;
    for (const BigRow& r : kBig) {
        if (r.min != min || (r.max != kAny && r.max != max)) continue;
        pair = true;
        bool takes = false;
        for (int v : r.big) takes = takes || v == kAny || v == big;
        if (!takes) continue;
        e.qno = r.qno;
        std::memcpy(e.cls, r.cls, sizeof e.cls);
        return e;
    }
    e.status = pair ? kDVErrInvalidMaxQuantLevelBigAmplitude : kDVErrInvalidMaxQuantLevel;
    return e;
}

// Sweeps all three arguments from -3 to 6, past both ends of the level range 0 to 4, so refusals
// are compared as closely as hits: status, QNO and the five classes.
TEST(LevelSelectors, BothTablesCellByCell) {
    int rows = 0, misses16 = 0;
    for (int min = -3; min <= 6; ++min) {
        for (int max = -3; max <= 6; ++max) {
            int qno = 55, cls[5] = {55, 55, 55, 55, 55};
            const Expected plain = ExpectPlain(min, max);
            ASSERT_EQ(DVVideoSegment_Intel::MapLevelsToQNO(min, max, &qno, cls), plain.status) << min << " " << max;
            ASSERT_EQ(qno, plain.qno) << min << " " << max;
            for (int l = 0; l < 5; ++l) ASSERT_EQ(cls[l], plain.cls[l]) << min << " " << max << " level " << l;
            for (int big = -3; big <= 6; ++big) {
                SCOPED_TRACE(::testing::Message() << "min " << min << " max " << max << " big " << big);
                qno = 55;
                for (int& c : cls) c = 55;
                // Has to follow the refill with 55, or the level-4 entry would hold 55 and the
                // rows marked K would fail.
                cls[4] = K;
                const Expected e = ExpectBig(min, max, big);
                ASSERT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(min, max, big, &qno, cls), e.status);
                ASSERT_EQ(qno, e.qno);
                for (int l = 0; l < 5; ++l) ASSERT_EQ(cls[l], e.cls[l]) << "level " << l;
                rows += e.status == 0;
                misses16 += e.status == kDVErrInvalidMaxQuantLevelBigAmplitude;
            }
        }
    }
    // Guards against a sweep that compares little but refusals. The table gives 202 hits, 100 of
    // them from min 4 with its ten maxima and ten big values, and 28 big-amplitude misses from the
    // pairs (1, 3), (1, 4), (2, 3) and (2, 4).
    EXPECT_GT(rows, 200);
    EXPECT_GT(misses16, 20);
}

TEST(LevelSelectors, EdgeCases) {
    int qno = 0, cls[5] = {};
    // One minimum past each end of the range. A range refusal still stores D in qno, unlike the
    // null-pointer refusals at the end of this test.
    for (int min : {5, -1}) {
        EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNO(min, 4, &qno, cls), kDVErrInvalidMinQuantLevel);
        EXPECT_EQ(qno, D);
        EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(min, 4, 4, &qno, cls), kDVErrInvalidMinQuantLevel);
        EXPECT_EQ(qno, D);
    }
    // A maximum below the minimum passes here, since the row for min 4 does not look at the
    // maximum.
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNO(4, 0, &qno, cls), 0);
    EXPECT_EQ(qno, 1);
    EXPECT_EQ(cls[4], 2);
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNO(1, 0, &qno, cls), kDVErrInvalidMaxQuantLevel);
    // The plain table maps (0, 4) to QNO 4, but the big-amplitude table lacks the pair, so the
    // status blames the maximum for any third argument.
    for (int big = -1; big <= 5; ++big) {
        EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(0, 4, big, &qno, cls), kDVErrInvalidMaxQuantLevel);
    }
    // Here the pair exists, but its rows take 1, 2 and 3 only, so the third argument gets the
    // blame. The next call shows the contrast: (1, 2) has a row for any other value, and 0 falls
    // to its QNO 7.
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(1, 3, 0, &qno, cls),
              kDVErrInvalidMaxQuantLevelBigAmplitude);
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(1, 2, 0, &qno, cls), 0);
    EXPECT_EQ(qno, 7);
    // The two tables differ for equal arguments.
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNO(4, 4, &qno, cls), 0);
    EXPECT_EQ(qno, 1);
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(4, 4, 4, &qno, cls), 0);
    EXPECT_EQ(qno, 0);
    // 31 is a value no row produces, so finding it afterwards shows that the (0, 3) row did not
    // write the entry.
    cls[4] = 31;
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(0, 3, 1, &qno, cls), 0);
    EXPECT_EQ(cls[4], 31) << "the level-4 entry is the caller's";
    // Null pointers: refused, nothing written.
    qno = 9;
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNO(0, 0, &qno, nullptr), kDVErrInvalidParameter);
    EXPECT_EQ(DVVideoSegment_Intel::MapLevelsToQNOBigAmplitude(0, 0, 0, nullptr, cls), kDVErrInvalidParameter);
    EXPECT_EQ(qno, 9);
    EXPECT_EQ(cls[4], 31);
}

// ---- model of the option searches, written from their rules with 32-bit totals ----

struct OptionTable {
    // Option j of row t sits at stride * t + j. The stride is five times the row unit, so with a
    // unit of 2 every second group of five values is skipped and its contents must not affect a
    // result.
    int rows = 0, options = 0, stride = 5;
    std::vector<int32_t> rate, dist;
    int32_t R(int t, int j) const { return rate[stride * t + j]; }
    int32_t Dist(int t, int j) const { return dist[stride * t + j]; }
};

// The option picked per row and the sums of the picked options' rates and distortions.
struct ModelSelection {
    std::vector<int> choice;
    int32_t rate = 0, dist = 0;
};

// Picks per row the option with the least distortion + lambda * rate. A larger lambda makes bits
// dearer and so favours the coarser options; at 0 the distortion alone decides. The rows are
// independent except for the fallback carried in choice.
ModelSelection ModelSelect(const OptionTable& t, double lambda) {
    ModelSelection s;
    // Declared outside the row loop on purpose: a row whose costs all reach 1e27 keeps the
    // previous row's option, and the first row falls back to option 0.
    int choice = 0;
    for (int r = 0; r < t.rows; ++r) {
        double best = 1e27;
        for (int j = 0; j < t.options; ++j) {
            const double cost = t.Dist(r, j) + lambda * t.R(r, j);
            // The strict comparison gives equal costs to the lower option. With <=, ties would go
            // to the higher one and the choices would no longer agree.
            if (cost < best) {
                best = cost;
                choice = j;
            }
        }
        s.choice.push_back(choice);
        s.rate += t.R(r, choice);
        s.dist += t.Dist(r, choice);
    }
    return s;
}

// Names the way a search ended, so the tests can show that the different endings were reached. The
// values index the seven-entry exits arrays, which must grow with this list.
enum class Exit { kTargetAboveFinest, kPointsMeet, kSlopeRepeats, kCoarsePoint, kNearTarget, kIterationsUnder, kIterationsOver };

// distortion is what the search reports, which can differ from final.dist: it may belong to the
// last selection tried while final is made at another lambda.
struct ModelSearch {
    ModelSelection final;
    int32_t distortion;
    Exit exit;
};

// Brackets the target between a coarse end (ra, da, at lambda hi) and a fine end (rb, db, at
// lambda lo). Each step selects at the slope of the line joining the two ends and replaces one of
// them, for at most 15 steps. The final choice is then made afresh at the lambda settled on.
ModelSearch ModelSearchLambda(const OptionTable& t, int32_t target) {
    double hi = 10000.0, lo = 0.0, prev = 0.0, lambda = 0.0;
    int32_t dOut = 0;
    ModelSelection a = ModelSelect(t, hi), b = ModelSelect(t, 0.0);
    int32_t ra = a.rate, da = a.dist, rb = b.rate, db = b.dist;
    Exit exit = Exit::kIterationsUnder;
    int32_t r = 0;
    bool decided = false;
    for (int i = 0; i < 15 && !decided; ++i) {
        // Checked in the first step only. A target strictly above the finest selection's bits
        // needs no search, so lambda 0 is taken with that selection's distortion. A target equal
        // to those bits still goes through the steps.
        if (i == 0 && target > rb) {
            lambda = lo, dOut = db, exit = Exit::kTargetAboveFinest, decided = true;
            break;
        }
        // Must come before the division, whose divisor would be 0. The distortion is not set here:
        // if the ends coincide from the start, the search reports 0 whatever the final selection
        // sums to.
        if (rb == ra) {
            lambda = target > rb ? lo : hi, exit = Exit::kPointsMeet, decided = true;
            break;
        }
        // With the two rows of KnownAnswers and a target of 100, the ends are 30 bits at
        // distortion 350 and 190 bits at 8, so the slope is 342 / 160 = 2.1375. Selecting there
        // gives 60 bits at distortion 80, which becomes the new coarse end.
        const double next = std::fabs(static_cast<double>(db - da) / static_cast<double>(rb - ra));
        // The same slope would repeat the same selection. In the example the next slopes are about
        // 0.554 and then 0.5625, both giving 140 bits; 0.5625 comes up again, and the search
        // settles on the coarse end's 2.1375 with 60 bits. As lambda starts at 0, ends of equal
        // distortion also stop here in the first step.
        if (next == lambda) {
            if (target > rb) {
                lambda = lo;
            } else {
                lambda = hi;
                dOut = da;
            }
            exit = Exit::kSlopeRepeats, decided = true;
            break;
        }
        prev = lambda;
        lambda = next;
        const ModelSelection s = ModelSelect(t, lambda);
        r = s.rate;
        dOut = s.dist;
        // Landing on the coarse end's bits again means the step made no progress, so that end's
        // lambda and distortion are taken.
        if (r == ra) {
            lambda = hi, dOut = da, exit = Exit::kCoarsePoint, decided = true;
            break;
        }
        // Accepts 1 to 9 bits below the target. Hitting the target exactly does not stop the
        // search: the difference is 0, and the point becomes the coarse end for another step.
        if (target - r > 0 && target - r < 10) {
            exit = Exit::kNearTarget, decided = true;
            break;
        }
        // A selection over the target moves the fine end, one at or under it moves the coarse end.
        // Each end's lambda has to move together with its bits and distortion.
        if (r > target) {
            rb = r, db = s.dist, lo = lambda;
        } else {
            ra = r, da = s.dist, hi = lambda;
        }
    }
    // If the last step is still over the target, the lambda of the step before is taken, while
    // dOut keeps the last step's distortion. If it is not over, its own lambda stands.
    if (!decided && r > target) {
        lambda = prev;
        exit = Exit::kIterationsOver;
    }
    return {ModelSelect(t, lambda), dOut, exit};
}

// Builds rows whose options mostly trade bits for distortion, as quantizer steps would, with about
// one move in seven going the other way. Rates start at 40 or more and falling ones stop at 4;
// distortions do not drop below 0.
OptionTable RandomTable(Rng& rng, int rows, int options, int rowUnit) {
    OptionTable t;
    t.rows = rows;
    t.options = options;
    t.stride = 5 * rowUnit;
    t.rate.resize(t.stride * rows + 5);
    t.dist.resize(t.stride * rows + 5);
    const bool tied = rng.Chance(20);  // small values: many equal costs
    for (int r = 0; r < rows; ++r) {
        int rate = rng.Range(40, tied ? 60 : 900), dist = rng.Range(0, 20);
        for (int j = 0; j < options; ++j) {
            t.rate[t.stride * r + j] = rate;
            t.dist[t.stride * r + j] = dist;
            if (rng.Chance(85)) {  // mostly fewer bits and more distortion for coarser options
                rate = std::max(4, rate - rng.Range(0, tied ? 4 : 300));
                dist += rng.Range(0, tied ? 8 : 4000);
            } else {
                rate += rng.Range(0, 50);
                dist = std::max(0, dist - rng.Range(0, 100));
            }
        }
    }
    return t;
}

// Runs the coder's search and the model on the same random tables and compares choices, bits and
// distortion, then does the same for the single-pass functions at one fixed lambda.
TEST(OptionSearch, SearchesFollowTheModel) {
    Rng rng(112);
    int exits[7] = {};
    for (int trial = 0; trial < 3000; ++trial) {
        const int rows = rng.Range(1, 30), options = rng.Range(1, 5), rowUnit = rng.Range(1, 2);
        const OptionTable t = RandomTable(rng, rows, options, rowUnit);
        const ModelSelection finest = ModelSelect(t, 0.0), coarsest = ModelSelect(t, 10000.0);
        // Reaches from 50 bits below the coarsest selection, which no lambda can meet, to 20 above
        // the finest, where lambda 0 is taken at once, so the early endings come up as well as the
        // ordinary steps.
        const int32_t target = rng.Range(coarsest.rate - 50, std::max(coarsest.rate, finest.rate) + 20);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " target " << target);
        const ModelSearch m = ModelSearchLambda(t, target);
        ++exits[static_cast<int>(m.exit)];
        // The extra entry holds 77 and must still hold it afterwards, which shows that no choice
        // is written past the last row.
        std::vector<int32_t> choices(rows + 1, 77);
        int32_t bits = 0, dist = 0;
        const int32_t answer = DVVideoSegment_Intel::SearchOptionLambda(t.rate.data(), t.dist.data(), target, options,
                                                                       rows, rowUnit, choices.data(), &bits, &dist);
        for (int r = 0; r < rows; ++r) ASSERT_EQ(choices[r], m.final.choice[r]) << "row " << r;
        ASSERT_EQ(choices[rows], 77);
        ASSERT_EQ(bits, m.final.rate);
        // Compared with the distortion the model reports, not with the sum over the final choices.
        // The return value must be the same number.
        ASSERT_EQ(dist, m.distortion);
        ASSERT_EQ(answer, m.distortion);

        // One selection at a random lambda.
        const double lambda = rng.Chance(10) ? 0.0 : std::ldexp(rng.Range(1, 1000), -rng.Range(0, 12));
        const ModelSelection s = ModelSelect(t, lambda);
        ASSERT_EQ(DVVideoSegment_Intel::PickCheapestOptions(rows, options, t.rate.data(), t.dist.data(), lambda,
                                                            rowUnit, choices.data()),
                  0);
        for (int r = 0; r < rows; ++r) ASSERT_EQ(choices[r], s.choice[r]) << "row " << r;
        ASSERT_EQ(DVVideoSegment_Intel::PickCheapestOptionsTotals(rows, options, t.rate.data(), t.dist.data(),
                                                                  lambda, rowUnit, &bits, &dist),
                  0);
        ASSERT_EQ(bits, s.rate);
        ASSERT_EQ(dist, s.dist);
    }
    // The two endings after 15 steps are left out because random tables need not produce them; the
    // next test builds a table for them.
    for (Exit e : {Exit::kTargetAboveFinest, Exit::kPointsMeet, Exit::kSlopeRepeats, Exit::kCoarsePoint,
                   Exit::kNearTarget}) {
        EXPECT_GT(exits[static_cast<int>(e)], 2) << "exit " << static_cast<int>(e) << " reached";
    }
}

TEST(OptionSearch, FifteenStepsWithoutReachingTheTarget) {
    // Sixteen rows of two options whose slopes grow by 1.8 while the bits they trade fall by 3:
    // each slope step takes one more row's coarse option, so a target below the coarsest bits
    // is still missed after 15 steps and the previous step's lambda is taken.
    OptionTable t;
    t.rows = 16;
    t.options = 2;
    t.rate.assign(5 * 16, 0);
    t.dist.assign(5 * 16, 0);
    // Row k trades 3^(15-k) bits at about 1.8^k distortion a bit, from 14348907 bits in row 0 down
    // to 1 bit in row 15. The steepest slope, about 6747, is below the starting lambda of 10000,
    // so the coarse end really has the coarse option in each row. The summed bits and distortions
    // fit 32-bit totals.
    for (int k = 0; k < 16; ++k) {
        const double bits = std::pow(3.0, 15 - k);
        t.rate[5 * k] = 100 + static_cast<int32_t>(bits);
        t.rate[5 * k + 1] = 100;
        t.dist[5 * k + 1] = static_cast<int32_t>(std::lround(bits * std::pow(1.8, k)));
    }
    int exits[7] = {};
    const int32_t coarsest = 16 * 100;
    // coarsest + 1: the 15th step lands on it (one row fine), under the target: its lambda stays.
    std::vector<int32_t> targets = {0, coarsest - 1, coarsest + 1};
    // The gaps between targets grow with k, so they lie densest just above the coarsest bits,
    // where the rows trade few bits and one step changes little.
    for (int k = 0; k < 400; ++k) targets.push_back(coarsest + 7 * k * k);
    for (int32_t target : targets) {
        SCOPED_TRACE(target);
        const ModelSearch m = ModelSearchLambda(t, target);
        ++exits[static_cast<int>(m.exit)];
        int32_t choices[16], bits = 0, dist = 0;
        EXPECT_EQ(DVVideoSegment_Intel::SearchOptionLambda(t.rate.data(), t.dist.data(), target, 2, 16, 1, choices,
                                                           &bits, &dist),
                  m.distortion);
        for (int r = 0; r < 16; ++r) ASSERT_EQ(choices[r], m.final.choice[r]) << "row " << r;
        EXPECT_EQ(bits, m.final.rate);
        EXPECT_EQ(dist, m.distortion);
        if (target < coarsest) {
            EXPECT_EQ(m.exit, Exit::kIterationsOver);
            // The 15th step leaves 1601 bits, still over these targets, so the previous lambda is
            // used. There rows 14 and 15 keep their fine options, worth 3 bits and 1 bit, which
            // makes 1604.
            EXPECT_EQ(bits, coarsest + 3 + 1) << "the rows of the two largest slopes keep their fine option";
        }
        if (target == coarsest + 1) {
            EXPECT_EQ(bits, coarsest + 1);
        }
    }
    // Of the 403 targets only 1601 ends this way: its 15th step hits it exactly, and a difference
    // of 0 does not count as near the target.
    EXPECT_EQ(exits[static_cast<int>(Exit::kIterationsUnder)], 1);
}

TEST(OptionSearch, KnownAnswers) {
    // A target above the finest bits: lambda 0, every row its least distortion (the lower option
    // on ties), the total distortion that selection's.
    const int32_t rates[] = {100, 50, 20, 0, 0, 90, 90, 10, 0, 0};
    const int32_t dists[] = {3, 30, 300, 0, 0, 5, 5, 50, 0, 0};
    int32_t choices[2] = {9, 9}, bits = 0, dist = 0;
    EXPECT_EQ(DVVideoSegment_Intel::SearchOptionLambda(rates, dists, 1000, 3, 2, 1, choices, &bits, &dist), 8);
    EXPECT_EQ(choices[0], 0);
    EXPECT_EQ(choices[1], 0);
    EXPECT_EQ(bits, 190);
    EXPECT_EQ(dist, 8);
    // Equal costs: the lower option.
    const int32_t tieRates[] = {4, 2, 0, 0, 0};
    // Both options cost 4 at lambda 1: 0 + 4 and 2 + 2.
    const int32_t tieDists[] = {0, 2, 0, 0, 0};
    EXPECT_EQ(DVVideoSegment_Intel::PickCheapestOptions(1, 2, tieRates, tieDists, 1.0, 1, choices), 0);
    EXPECT_EQ(choices[0], 0);
    // Costs of 1e27 or more keep the previous row's choice.
    const int32_t hugeRates[] = {5, 0, 0, 0, 0, 5, 6, 0, 0, 0};
    const int32_t hugeDists[] = {0, 7, 0, 0, 0, 0, 0, 0, 0, 0};
    // Row 0 takes option 1, the one with rate 0 and a cost of 7. In row 1 the costs are 5e30 and
    // 6e30, so neither is accepted and option 1 carries over, although option 0 is cheaper.
    EXPECT_EQ(DVVideoSegment_Intel::PickCheapestOptions(2, 2, hugeRates, hugeDists, 1e30, 1, choices), 0);
    EXPECT_EQ(choices[0], 1);
    EXPECT_EQ(choices[1], 1);
    // Nothing to select: totals 0, no choice written.
    choices[0] = 9;
    EXPECT_EQ(DVVideoSegment_Intel::SearchOptionLambda(rates, dists, 10, 3, 0, 1, choices, &bits, &dist), 0);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(dist, 0);
    // A negative row unit counts as nothing to select, just like zero rows, and the 9 stored
    // before stays.
    EXPECT_EQ(DVVideoSegment_Intel::SearchOptionLambda(rates, dists, 10, 3, 2, -1, choices, &bits, &dist), 0);
    EXPECT_EQ(choices[0], 9);
    // No options: option 0 everywhere, nothing counted.
    EXPECT_EQ(DVVideoSegment_Intel::SearchOptionLambda(rates, dists, 10, 0, 2, 1, choices, &bits, &dist), 0);
    EXPECT_EQ(choices[0], 0);
    EXPECT_EQ(choices[1], 0);
    EXPECT_EQ(bits, 0);
}

TEST(OptionSearch, UnitsOfBlocksWeighted) {
    // 30 blocks in units of 6: five choices, each from the rates row and the weight of the unit's
    // first block; the other blocks' weights and rows are not read.
    Rng rng(6);
    for (int trial = 0; trial < 200; ++trial) {
        const int options = rng.Range(1, 7), perUnit = rng.Range(1, 7);
        // Up to 34 blocks and 7 options are passed to go past the limits of 30 and 5. Blocks that
        // do not fill a unit are dropped: 34 blocks at 7 a unit give 30 / 7 = 4 units.
        const int blocks = rng.Range(1, 34);
        const int units = std::min(blocks, 30) / perUnit;
        const int used = std::min(options, 5);
        std::vector<int32_t> rates(5 * 36 * 8), weights(36), steps = {1, 2, 4, 8, 0, 3, 3};
        for (int32_t& r : rates) r = rng.Range(4, 400);
        for (int32_t& w : weights) w = rng.Range(1, 24);
        const int32_t target = rng.Range(0, 400 * std::max(units, 1));
        OptionTable t;
        t.rows = units;
        t.options = used;
        t.stride = 5 * perUnit;
        t.rate = rates;
        t.dist.assign(rates.size(), 0);
        for (int u = 0; u < units; ++u) {
            // The distortion of an option is the unit's weight times the square of its step, so
            // weight 24 at step 8 gives 1536. Step 0 in fifth place makes that option free of
            // distortion, which breaks the usual order from fine to coarse.
            for (int j = 0; j < used; ++j) t.dist[t.stride * u + j] = weights[u * perUnit] * steps[j] * steps[j];
        }
        const ModelSearch m = ModelSearchLambda(t, target);
        std::vector<int32_t> choices(36, 77);
        int32_t bits = -1, dist = -1;
        DVVideoSegment_Intel::SearchUnitLambdaWeighted(rates.data(), target, steps.data(), options, weights.data(),
                                                       blocks, perUnit, choices.data(), &bits, &dist);
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " blocks " << blocks << " per unit " << perUnit);
        for (int u = 0; u < units; ++u) ASSERT_EQ(choices[u], m.final.choice[u]) << "unit " << u;
        ASSERT_EQ(choices[units], 77);
        ASSERT_EQ(bits, m.final.rate);
        ASSERT_EQ(dist, m.distortion);
    }
    // The named case: 30 blocks, six a unit.
    std::vector<int32_t> rates(5 * 30, 0), weights(30, 1000);
    const int32_t steps[5] = {1, 2, 4, 8, 0};
    // Only the first block of each unit has weight 1 and real rates; the others weigh 1000. With
    // the target far above the bits, the finest option wins in each unit: 5 * 50 = 250 bits and 5
    // * 1 = 5 distortion. Reading another block's weight would change the distortion.
    for (int u = 0; u < 5; ++u) {
        weights[6 * u] = 1;
        rates[30 * u] = 50;
        rates[30 * u + 1] = 10;
    }
    int32_t choices[30], bits = 0, dist = 0;
    for (int32_t& c : choices) c = 77;
    DVVideoSegment_Intel::SearchUnitLambdaWeighted(rates.data(), 10000, steps, 2, weights.data(), 30, 6, choices,
                                                   &bits, &dist);
    for (int u = 0; u < 5; ++u) EXPECT_EQ(choices[u], 0);
    EXPECT_EQ(choices[5], 77);
    EXPECT_EQ(bits, 250);
    EXPECT_EQ(dist, 5);
    // Fewer than one block a unit: no units.
    bits = dist = -1;
    choices[0] = 77;
    DVVideoSegment_Intel::SearchUnitLambdaWeighted(rates.data(), 10, steps, 2, weights.data(), 30, 0, choices, &bits,
                                                   &dist);
    EXPECT_EQ(bits, 0);
    EXPECT_EQ(dist, 0);
    EXPECT_EQ(choices[0], 77);
}

// The codec tables are initialised once, before the first test of this suite constructs a coder.
class LevelGatherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

TEST_F(LevelGatherTest, GatherBlockLevels) {
    auto coder = std::make_unique<DVVideoSegment_Intel>(1);  // four blocks a macroblock
    const int32_t candidates[12] = {0, 1, 2, 3, 10, 11, 20, 30, 31, 32, 40, 41};
    const int32_t counts[5] = {4, 2, 1, 3, 2};
    const int32_t indices[20] = {0, 1, 2, 3, 1, 1, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 1, 0, 1, 0};
    int32_t levels[21];
    for (int32_t& v : levels) v = 77;
    // The candidates lie end to end, one run per macroblock, and an index counts from the start of
    // its own run. Macroblock 3 starts after 4 + 2 + 1 = 7 values, so its first index, 2, selects
    // candidates[9], which is 32.
    ASSERT_EQ(coder->GatherBlockLevels(candidates, counts, indices, levels), 0);
    const int32_t expected[20] = {0, 1, 2, 3, 11, 11, 10, 10, 20, 20, 20, 20, 32, 31, 30, 30, 41, 40, 41, 40};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(levels[i], expected[i]) << i;
    EXPECT_EQ(levels[20], 77);

    // Refused before anything is written: an index outside its macroblock's candidates, a
    // negative count, more than 30 candidates, a null pointer; too many blocks a macroblock.
    for (int32_t& v : levels) v = 77;
    int32_t badIndices[20];
    std::memcpy(badIndices, indices, sizeof badIndices);
    // The last macroblock has two candidates, so 2 is the first index out of range. It sits in the
    // very last place, so a function that wrote while checking would already have changed levels.
    badIndices[19] = 2;
    EXPECT_EQ(coder->GatherBlockLevels(candidates, counts, badIndices, levels), kDVErrInvalidParameter);
    // The second set adds up to 4 + 2 + 1 + 3 + 21 = 31, one more than allowed.
    const int32_t negative[5] = {4, -1, 1, 3, 2}, tooMany[5] = {4, 2, 1, 3, 21};
    EXPECT_EQ(coder->GatherBlockLevels(candidates, negative, indices, levels), kDVErrInvalidParameter);
    EXPECT_EQ(coder->GatherBlockLevels(candidates, tooMany, indices, levels), kDVErrInvalidParameter);
    EXPECT_EQ(coder->GatherBlockLevels(nullptr, counts, indices, levels), kDVErrInvalidParameter);
    for (int32_t v : levels) EXPECT_EQ(v, 77);
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(coder->GatherBlockLevels(candidates, counts, indices, levels), kDVErrInvalidDCTsPerMacroblock);
}

// Runs the table builder on one coder and the whole float-model encode on another with the same
// input, and then compares the members both leave behind. The second half checks the window of
// predicted steps against numbers worked out here.
TEST_F(LevelGatherTest, PredictedStepTablesAreTheFloatModels) {
    for (int rate : {2, 1}) {
        Rng rng(1120 + rate);
        for (int trial = 0; trial < 24; ++trial) {
            auto ours = std::make_unique<DVVideoSegment_Intel>(rate);
            auto model = std::make_unique<DVVideoSegment_Intel>(rate);
            const SegmentInput in = RandomSegment(rng, ours->blocksPerMacroblock, trial % 4);
            const int budget = rng.Range(300, 6000);
            SCOPED_TRACE(::testing::Message() << "rate " << rate << " trial " << trial);
            const DVStatus st = ours->BuildPredictedStepTables(in.coef, in.modes, budget);
            ASSERT_EQ(st, model->EncodeSegmentFloatModel(in.coef, in.modes, budget));
            // Comparing bytes demands bit-identical floats, so even a change in the order of the
            // additions could show up here.
            EXPECT_EQ(std::memcmp(ours->StepRateTable, model->StepRateTable, sizeof ours->StepRateTable), 0);
            EXPECT_EQ(std::memcmp(ours->StepDistortionTable, model->StepDistortionTable,
                                  sizeof ours->StepDistortionTable), 0);
            EXPECT_EQ(std::memcmp(ours->blockClass3Flag, model->blockClass3Flag, sizeof ours->blockClass3Flag), 0);
            EXPECT_EQ(std::memcmp(ours->StepChoice, model->StepChoice, sizeof ours->StepChoice), 0);
            EXPECT_EQ(std::memcmp(ours->macroblock, model->macroblock, sizeof ours->macroblock), 0);
        }
    }

    // Every block at the mean (all blocks alike) at 25 Mb/s: p = trunc(0.0367 x mean + 0.5) and a
    // window of five steps, p - 2 to p + 2 clipped to 0..8; 10000 bits and 1e8 outside it.
    struct Case {
        int value, step;  // the one AC term at position 1 .. step
    };
    int middle = 0;
    for (const Case c : {Case{20, 12}, Case{1, 2}, Case{40, 63}}) {
        auto coder = std::make_unique<DVVideoSegment_Intel>(2);
        SegmentInput in;
        // The thirty blocks are alike, so their mean is the estimate of any one of them and the
        // prediction can be worked out from block 0 alone.
        for (int i = 0; i < 30; ++i) {
            for (int p = 1; p <= c.step; ++p) in.coef[64 * i + p] = static_cast<int16_t>(p % 2 ? c.value : -c.value);
        }
        int mag[64];
        altmodel::QuantizeAt(in.coef, [](int p) { return altmodel::kStepShifts[3][altmodel::Area(p)]; }, mag);
        const float mean = static_cast<float>(altmodel::Estimate(mag, 1, 64, false));
        // The cast truncates, so adding 0.5 rounds to the nearest step. A mean of 100 would give
        // 4.17, so p = 4 and a window of 2 to 6.
        const int p = std::min(static_cast<int>(0.0367 * static_cast<double>(mean) + 0.5), 8);
        middle += p >= 2 && p <= 6;
        const int lo = std::max(p - 2, 0), hi = std::min(p + 2, 8);
        SCOPED_TRACE(::testing::Message() << "mean " << mean << " p " << p);
        ASSERT_EQ(coder->BuildPredictedStepTables(in.coef, in.modes, 100000), 0);
        for (int i = 0; i < 30; ++i) {
            for (int s = 0; s < 9; ++s) {
                const bool inside = s >= lo && s <= hi;
                // Checks both directions: steps outside the window hold the fill value, and steps
                // inside it must not.
                EXPECT_EQ(coder->StepRateTable[i][s] == 10000, !inside) << "block " << i << " step " << s;
                EXPECT_EQ(coder->StepDistortionTable[i][s] == 1e8f, !inside) << "block " << i << " step " << s;
            }
        }
    }
    // A window keeps its five steps only for p from 2 to 6. Exactly one of the three cases must
    // land there, so the other two exercise the clipping at the ends.
    EXPECT_EQ(middle, 1) << "one window of five whole steps";
}

}  // namespace

// Lagrangian step searches: the cheapest step, the search over the nine steps of the float
// model's tables, the list searches over caller rows (against test-side models written from
// their rules) and the step-to-quantiser map.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/alternate_models.h"
#include "tests/segment/segment_encode_oracle.h"

using namespace segenc_oracle;
using namespace altmodel;

namespace {

// The cheapest step of nine at lambda (ties keep the lower step); -1 when no cost is below 1e10.
int CheapestStep(const int* r, const float* d, float lambda) {
    // A step must cost strictly less than the best so far. That keeps the lower step on ties and
    // rejects a cost of exactly 1e10, so -1 means the block has no usable step.
    float best = 1e10f;
    int step = -1;
    for (int k = 0; k < 9; ++k) {
        // Computed in float like the costs under test; a wider type could settle near ties
        // differently and report false mismatches.
        const float cost = static_cast<float>(r[k]) * lambda + d[k];
        if (cost < best) best = cost, step = k;
    }
    return step;
}

// The choices are meaningful only with status 0; a failed search may leave them partly filled.
struct StepSearchResult {
    int status = 0;
    int choice[30] = {};
};

// The search between lambda 10000 and 0 over the tables' nine steps.
StepSearchResult ModelBlockSteps(const StepTables& t, int blocks, int budgetBits) {
    // Narrows lambda between two ends: hi favours low rate and lo favours low distortion. Each
    // pass takes a new lambda from the slope between the ends, replaces one end depending on the
    // budget, and the final lambda is then applied to all blocks.
    StepSearchResult out;
    const float budget = static_cast<float>(budgetBits);
    float hi = 10000.0f, lo = 0.0f, prev = 0.0f, sh = 0, sl = 0;
    for (int it = 0; it < 16; ++it) {
        float dR = 0, dD = 0;
        // The end totals are rebuilt in each pass but read after the loop. If all 16 passes run,
        // they describe the ends as they were before the last update.
        sh = sl = 0;
        for (int i = 0; i < blocks; ++i) {
            const int kh = CheapestStep(t.rate[i], t.dist[i], hi), kl = CheapestStep(t.rate[i], t.dist[i], lo);
            // One block without a usable step at either end fails the whole search. The comma
            // expression sets the status and then returns the result.
            if (kh < 0 || kl < 0) return out.status = -30, out;
            sh += static_cast<float>(t.rate[i][kh]);
            sl += static_cast<float>(t.rate[i][kl]);
            dR += static_cast<float>(t.rate[i][kl]) - static_cast<float>(t.rate[i][kh]);
            dD += t.dist[i][kl] - t.dist[i][kh];
        }
        // Equal rates at both ends leave no slope to divide by and nothing to trade, so the search
        // ends here.
        if (dR == 0) break;
        // The next lambda is the distortion gained per bit between the ends: totals of 1000 and
        // 3000 bits with distortions 9000 and 1000 give 8000 / 2000 = 4. The tiny addend keeps it
        // above zero.
        const float l = static_cast<float>(static_cast<double>(std::fabs(dD / dR)) + 1e-20);
        // Stops once lambda has settled. As prev starts at 0, a first lambda under 0.001 also ends
        // the search at once.
        if (std::fabs(static_cast<double>(l) - prev) < 0.001) break;
        float r = 0;
        for (int i = 0; i < blocks; ++i) {
            const int k = CheapestStep(t.rate[i], t.dist[i], l);
            if (k < 0) return out.status = -30, out;
            r += static_cast<float>(t.rate[i][k]);
        }
        // The new lambda spends what the low-rate end already spends, so it brings no new
        // operating point.
        if (r == sh) break;
        // A total within the budget permits a smaller lambda and moves hi down; one above it moves
        // lo up.
        if (r <= budget) hi = l;
        else lo = l;
        prev = l;
    }
    // Prefers an end that fits: lo is the fallback, hi replaces it when its total is within the
    // budget, and lo wins again when it fits too and uses more of the bits.
    float l = lo;
    if (sh <= budget) l = hi;
    if (sh <= budget && sl <= budget && sh < sl) l = lo;
    float total = 0;
    for (int i = 0; i < blocks; ++i) {
        out.choice[i] = CheapestStep(t.rate[i], t.dist[i], l);
        if (out.choice[i] < 0) return out.status = -30, out;
        total += static_cast<float>(t.rate[i][out.choice[i]]);
    }
    // The outcome is judged on the rates actually chosen, so a search that ran normally still
    // fails when even its final choice exceeds the budget.
    out.status = total <= budget ? 0 : -30;
    return out;
}

// One rate and one distortion in ten, drawn independently, are replaced by the values that mark
// unevaluated steps. The underlying sequence goes on beneath them, so the next step returns to
// ordinary numbers.
StepTables RandomStepTables(Rng& rng, int blocks) {
    StepTables t;
    t.blocks = blocks;
    for (int i = 0; i < blocks; ++i) {
        int r = rng.Range(20, 400);
        float d = static_cast<float>(rng.Range(0, 50));
        for (int k = 0; k < 9; ++k) {
            t.rate[i][k] = rng.Chance(10) ? 10000 : r;
            t.dist[i][k] = rng.Chance(10) ? 1e8f : d;
            r = std::max(4, r - rng.Range(0, 60));
            d += static_cast<float>(rng.Range(0, 4000)) * 0.5f;
        }
    }
    return t;
}

TEST(StepSearchTest, PickCheapestStepCases) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    struct Case {
        float lambda;
        int rates[9];
        float dist[9];
        int step;
        DVStatus status;
    };
    // The first row costs 50, 45, 38, 32, 60 and more, so step 3 wins. In the second, steps 1 to 7
    // tie at 50 and the lowest is taken. The last has no cost below 1e10 and must fail.
    const Case cases[] = {
        {1.0f, {50, 40, 30, 20, 10, 5, 4, 4, 4}, {0, 5, 8, 12, 50, 70, 90, 95, 96}, 3, 0},
        {1.0f, {60, 40, 30, 30, 30, 30, 30, 30, 30}, {0, 10, 20, 20, 20, 20, 20, 20, 20}, 1, 0},  // ties
        {0.0f, {9, 9, 9, 9, 9, 9, 9, 9, 9}, {7, 7, 7, 7, 7, 7, 7, 7, 7}, 0, 0},
        {1.0f, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1e10f, 1e10f, 1e10f, 1e10f, 1e10f, 1e10f, 1e10f, 1e10f, 2e10f}, -1,
         kDVErrInvalidRateControl},
    };
    for (const Case& c : cases) {
        float r = -1, d = -1;
        int step = -1;
        ASSERT_EQ(coder->PickCheapestStep(c.lambda, c.rates, c.dist, &r, &d, &step), c.status);
        // After a failure the outputs are not examined, and the expected step of -1 could not
        // serve as an index.
        if (c.status != 0) continue;
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(r, static_cast<float>(c.rates[c.step]));
        EXPECT_EQ(d, c.dist[c.step]);
    }
    float r = 0, d = 0;
    EXPECT_EQ(coder->PickCheapestStep(1.0f, cases[0].rates, cases[0].dist, &r, &d, nullptr), kDVErrInvalidPointer);
}

TEST(StepSearchTest, SearchBlockStepsFloatFollowsTheModel) {
    Rng rng(1040);
    int ok = 0, failed = 0;
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int blocks = 5 * coder->blocksPerMacroblock;
        for (int trial = 0; trial < 400; ++trial) {
            StepTables t = RandomStepTables(rng, blocks);
            if (trial % 40 == 0) {  // a block with no step under 1e10
                for (int k = 0; k < 9; ++k) t.dist[rng.Range(0, blocks - 1)][k] = 1e10f;
            }
            for (int i = 0; i < blocks; ++i)
                for (int k = 0; k < 9; ++k) coder->StepRateTable[i][k] = t.rate[i][k], coder->StepDistortionTable[i][k] = t.dist[i][k];
            const int budget = rng.Range(200, 8000);
            const StepSearchResult model = ModelBlockSteps(t, blocks, budget);
            // The status is compared in every trial, the choices only after success, as a failed
            // search promises nothing about them.
            ASSERT_EQ(coder->SearchBlockStepsFloat(budget), model.status) << "trial " << trial;
            if (model.status == 0) {
                ++ok;
                for (int i = 0; i < blocks; ++i) ASSERT_EQ(coder->StepChoice[i], model.choice[i]) << "trial " << trial;
            } else {
                ++failed;
            }
        }
    }
    // Demands enough of both outcomes among the 800 trials, so that a change to the generator
    // cannot quietly leave one path untested.
    EXPECT_GT(ok, 200);
    EXPECT_GT(failed, 50);
}

// Rows of nine candidates (distortion, rate) per block.
struct CountedTables {
    // Each block owns nine consecutive entries, so candidate j of block i sits at 9 * i + j. last
    // holds the index of the final usable candidate and not a count: 0 means one candidate.
    int32_t dist[30 * 9] = {}, rate[30 * 9] = {}, last[30] = {};
};

// Adapts the rows to the model's interface. The two accessors refer to t without copying it, so
// the table must outlive the returned object.
Candidates CandidatesOf(const CountedTables& t, int blocks) {
    Candidates c;
    c.searched.assign(blocks, true);
    c.last.assign(t.last, t.last + blocks);
    c.rate = [&t](int i, int j) { return static_cast<double>(t.rate[9 * i + j]); };
    c.dist = [&t](int i, int j) { return static_cast<double>(t.dist[9 * i + j]); };
    return c;
}

CountedTables RandomCounted(Rng& rng, int blocks) {
    CountedTables t;
    for (int i = 0; i < blocks; ++i) {
        t.last[i] = rng.Range(0, 8);
        int r = rng.Range(10, 300), d = rng.Range(0, 100);
        // About one block in twenty starts at 100000, which puts each of its costs at the sentinel
        // or above and tests the path where no candidate can win.
        const bool loud = rng.Chance(5);  // every cost at or above the sentinel
        // All nine entries are filled even when last is smaller, so a search reading past the end
        // of its list meets plausible numbers and can end up with a wrong choice.
        for (int j = 0; j < 9; ++j) {
            t.rate[9 * i + j] = r;
            t.dist[9 * i + j] = loud ? 100000 + d : d;
            r = std::max(0, r - rng.Range(0, 50));
            d += rng.Range(0, 3000);
        }
    }
    return t;
}

TEST(StepSearchTest, SearchStepsByCountFollowsTheListSearch) {
    Rng rng(1041);
    int searches = 0, early = 0;
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int blocks = 5 * coder->blocksPerMacroblock;
        for (int trial = 0; trial < 600; ++trial) {
            const CountedTables t = RandomCounted(rng, blocks);
            const int budget = rng.Range(0, 6000);
            const ListChoice model = ListSearch(CandidatesOf(t, blocks), budget, false);
            int32_t last[30], total = -1;
            // last is both input and output: it enters as the final candidate index and returns as
            // the chosen one. Each call therefore works on a copy and the table stays intact for
            // the comparison.
            std::copy(t.last, t.last + 30, last);
            ASSERT_EQ(coder->SearchStepsByCount(0, budget, t.dist, t.rate, last, &total), model.status);
            if (model.status != 0) continue;
            (model.noSearch ? early : searches)++;
            EXPECT_EQ(total, static_cast<int32_t>(model.total)) << "trial " << trial;
            for (int i = 0; i < blocks; ++i) ASSERT_EQ(last[i], model.choice[i]) << "trial " << trial;
        }
    }
    EXPECT_GT(searches, 300);
    EXPECT_GT(early, 50);
}

TEST(StepSearchTest, ListSearchEdgeCases) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    CountedTables t;
    for (int i = 0; i < 30; ++i) {
        // Three candidates per block with rates 100, 70 and 40 and distortions 0, 50 and 100.
        t.last[i] = 2;
        for (int j = 0; j < 3; ++j) t.rate[9 * i + j] = 100 - 30 * j, t.dist[9 * i + j] = 50 * j;
    }
    int32_t last[30], total = 0;
    // The last candidates already exceed the budget: no search, every block on its last.
    std::copy(t.last, t.last + 30, last);
    // Thirty last candidates need 1200 bits, one more than the budget. The call still succeeds and
    // reports the 1200, so the caller has to compare the total with the budget itself.
    ASSERT_EQ(coder->SearchStepsByCount(0, 30 * 40 - 1, t.dist, t.rate, last, &total), 0);
    EXPECT_EQ(total, 30 * 40);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(last[i], 2);
    // A block whose every cost is at or above the sentinel takes its last candidate and counts
    // that candidate's own rate (budget above Ro: lambda 0, candidate 0 elsewhere).
    for (int j = 0; j < 3; ++j) t.dist[9 * 7 + j] = 100000, t.rate[9 * 7 + j] = 1 + j;
    // The previous call left its choices in last, so the candidate indices are loaded again.
    std::copy(t.last, t.last + 30, last);
    ASSERT_EQ(coder->SearchStepsByCount(0, 100000, t.dist, t.rate, last, &total), 0);
    EXPECT_EQ(last[7], 2);
    EXPECT_EQ(last[6], 0);
    // Block 7 contributes the rate of its last candidate, 1 + 2 = 3, and the other 29 blocks
    // contribute 100 each.
    EXPECT_EQ(total, 29 * 100 + 3);
    // Zero total, and counts out of range.
    CountedTables zero;
    std::copy(zero.last, zero.last + 30, last);
    EXPECT_EQ(coder->SearchStepsByCount(0, 100, zero.dist, zero.rate, last, &total), kDVErrInvalidRateControl);
    // Index 9 is one past a row of nine and would fall into the next block's entries.
    last[4] = 9;
    EXPECT_EQ(coder->SearchStepsByCount(0, 100, t.dist, t.rate, last, &total), kDVErrInvalidParameter);
    last[4] = -1;
    EXPECT_EQ(coder->SearchStepsByCount(0, 100, t.dist, t.rate, last, &total), kDVErrInvalidParameter);
    // last[4] is still -1 here, so the pointer error also shows that null arguments are rejected
    // before the indices are checked.
    EXPECT_EQ(coder->SearchStepsByCount(0, 100, t.dist, nullptr, last, &total), kDVErrInvalidPointer);
}

TEST(StepSearchTest, MaskedListSearchFollowsTheModel) {
    Rng rng(1042);
    int searches = 0, early = 0;
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int blocks = 5 * coder->blocksPerMacroblock;
        for (int trial = 0; trial < 600; ++trial) {
            // Rows are six entries wide here, not nine, and the limits are given as counts:
            // candidate j of block i is at 6 * i + j and the last one is count - 1.
            uint32_t dist[30 * 6] = {}, rates[30 * 6] = {}, count[30] = {}, choice[30], total = 0;
            Candidates c;
            for (int i = 0; i < blocks; ++i) {
                coder->blockSearchFlags[i] = rng.Chance(70) ? 1u : 0u;
                // A searched block needs at least one candidate, while a block that is not
                // searched may have none, which covers the empty list.
                count[i] = coder->blockSearchFlags[i] ? static_cast<uint32_t>(rng.Range(1, 6))
                                                      : static_cast<uint32_t>(rng.Range(0, 6));
                uint32_t r = static_cast<uint32_t>(rng.Range(10, 300)), d = static_cast<uint32_t>(rng.Range(0, 100));
                const bool loud = rng.Chance(5);
                for (int j = 0; j < 6; ++j) {
                    rates[6 * i + j] = r;
                    dist[6 * i + j] = loud ? 100000 + d : d;
                    // Falls only from values above 50, because the rates are unsigned and a drop
                    // below zero would wrap to a huge number.
                    r = r > 50 ? r - static_cast<uint32_t>(rng.Range(0, 50)) : r;
                    d += static_cast<uint32_t>(rng.Range(0, 3000));
                }
                c.searched.push_back(coder->blockSearchFlags[i] != 0);
                // The cast comes before the subtraction, so a count of 0 gives -1 instead of
                // wrapping around.
                c.last.push_back(static_cast<int>(count[i]) - 1);
            }
            // These accessors refer to the trial's local arrays, so the model must be evaluated
            // within the same iteration.
            c.rate = [&](int i, int j) { return static_cast<double>(rates[6 * i + j]); };
            c.dist = [&](int i, int j) { return static_cast<double>(dist[6 * i + j]); };
            const int budget = rng.Range(0, 6000);
            const ListChoice model = ListSearch(c, budget, true);
            ASSERT_EQ(coder->ChooseMacroblockStepsMasked(0, budget, dist, rates, count, 0, &total, choice),
                      model.status)
                << "trial " << trial;
            if (model.status != 0) continue;
            (model.noSearch ? early : searches)++;
            EXPECT_EQ(total, static_cast<uint32_t>(model.total));
            for (int i = 0; i < blocks; ++i) {
                // With the last candidates over the budget every block with candidates takes its
                // last one; otherwise the blocks not searched take 0.
                const uint32_t expected = model.noSearch && count[i] != 0 ? count[i] - 1
                                                                          : static_cast<uint32_t>(model.choice[i]);
                ASSERT_EQ(choice[i], expected) << "trial " << trial << " block " << i;
            }
        }
        // A searched block with a count outside 1..6.
        uint32_t dist[180] = {}, rates[180] = {}, count[30] = {}, choice[30], total = 0;
        // The block is marked as searched because the count limits apply to searched blocks. A
        // count of 7 would run past the row of six, and 0 leaves nothing to choose from.
        coder->blockSearchFlags[3] = 1;
        count[3] = 7;
        EXPECT_EQ(coder->ChooseMacroblockStepsMasked(0, 100, dist, rates, count, 0, &total, choice),
                  kDVErrInvalidParameter);
        count[3] = 0;
        EXPECT_EQ(coder->ChooseMacroblockStepsMasked(0, 100, dist, rates, count, 0, &total, choice),
                  kDVErrInvalidParameter);
    }
    EXPECT_GT(searches, 300);
    EXPECT_GT(early, 50);
}

TEST(StepSearchTest, MapStepToQuantizerRows) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    // The first row goes with class 2, the second with class 3. For steps 1 to 7 the flagged row
    // holds the QNO that the plain row has one step later: step 3 maps to 11 without the flag and
    // to 9 with it.
    const uint32_t plain[9] = {15, 14, 13, 11, 9, 7, 5, 3, 1};
    const uint32_t big[9] = {15, 13, 11, 9, 7, 5, 3, 1, 0};
    for (uint32_t step = 0; step < 9; ++step) {
        // The value 7 shows that any nonzero flag selects the class 3 row, not just 1.
        for (uint8_t flag : {0, 1, 7}) {
            uint32_t qno = 99, cls = 99;
            ASSERT_EQ(coder->MapStepToQuantizer(step, &qno, &cls, flag), 0);
            EXPECT_EQ(qno, flag ? big[step] : plain[step]);
            EXPECT_EQ(cls, flag ? 3u : 2u);
        }
    }
    // Reset to 99, a value neither output can take, so that an untouched QNO can be told from a
    // written one after the failing call.
    uint32_t qno = 99, cls = 99;
    EXPECT_EQ(coder->MapStepToQuantizer(9, &qno, &cls, 1), kDVErrInvalidParameter);
    EXPECT_EQ(qno, 99u) << "QNO untouched";
    EXPECT_EQ(cls, 3u) << "class written first";
    // The largest unsigned value is what -1 becomes on conversion; it must be refused like any
    // other step above 8.
    EXPECT_EQ(coder->MapStepToQuantizer(0xFFFFFFFFu, &qno, &cls, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->MapStepToQuantizer(1, nullptr, &cls, 0), kDVErrInvalidPointer);
}

}  // namespace

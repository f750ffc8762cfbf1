// The second portable encoder body (class steps or area pruning for the blocks beyond their own
// area, QNO lowering): whole segments through the encoder and back against the test-side
// decoder, every block holding its record's plain levels or one of the six prunings, and the
// candidate, option-kind and QNO-floor rules on built segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_checks.h"

using namespace segenc_oracle;

namespace {
using BodyAltTest = SegmentTablesTest;


// Area pruning option k (1-5) of a block: positions 47-63 dropped; from option 2 the negative
// terms of magnitude at most their area's threshold (the area's largest magnitude for areas 3
// and 2, else 2), in positions 43-46 (option 2), then area 2 (3), area 1 (4), area 0 (5).
void PruneModel(const int16_t* c, int k, int16_t* out) {
    int maxima[4] = {};
    for (int p = 1; p < 64; ++p) maxima[ScanArea(p)] = std::max(maxima[ScanArea(p)], Magnitude(c[p]));
    out[0] = c[0];
    for (int p = 1; p < 64; ++p) {
        out[p] = c[p];
        if (p >= 47) {
            out[p] = 0;
            continue;
        }
        const int area = ScanArea(p);
        const bool pruned = k >= 5 - area && k >= 2;
        const int threshold = area >= 2 ? maxima[area] : 2;
        if (pruned && c[p] < 0 && -c[p] <= threshold) out[p] = 0;
    }
}

// QNO and classes the live levels give a segment, and the bits of its first coding.
struct FirstChoice {
    uint32_t qno[5] = {}, classes[30] = {};
    int bits[30] = {};
    int total = 0;
};
FirstChoice LevelsOf(const SegmentInput& in) {
    DVVideoSegment scratch(in.blocksPerMacroblock == 4 ? 1 : 2);
    FirstChoice f;
    uint32_t maxima[120], mask = 0;
    EXPECT_EQ(scratch.ClassifyBlocks(in.coef, maxima), 0);
    EXPECT_EQ(scratch.AssignBlockLevels(in.coef, in.largeCounts, in.activity, &mask, f.qno, f.classes, maxima), 0);
    for (int i = 0; i < in.Blocks(); ++i) {
        f.bits[i] = CountBlock(in.coef + 64 * i, static_cast<int>(f.qno[i / in.blocksPerMacroblock]),
                               static_cast<int>(f.classes[i])).bits;
        f.total += f.bits[i];
    }
    return f;
}

TEST_F(BodyAltTest, RandomSegmentsRoundTrip) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        const int mbps = rate == 1 ? 50 : 25;
        const int32_t budgets[] = {rate == 1 ? 2640 : 2680, 1400, 300, 8000, 0};
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1070 + rate);
        RoundTripStats stats;
        int pruned = 0, stepped = 0, lowered = 0, under = 0;
        for (int trial = 0; trial < 120; ++trial) {
            SegmentInput in = RandomSegment(rng, n, trial % 4);
            if (trial % 3 == 0) {  // small area-2 terms: blocks for area pruning
                for (int i = 0; i < in.Blocks(); ++i) {
                    const int limit = rng.Range(3, 5);
                    for (int p = 21; p <= 42; ++p) {
                        int16_t& c = in.coef[64 * i + p];
                        c = static_cast<int16_t>(std::clamp<int>(c, -limit, limit));
                    }
                }
                in.Finish();
            }
            const FirstChoice first = LevelsOf(in);
            // Fixed budgets, and budgets just below the first coding's bits.
            const int32_t budget = trial % 5 == 4 ? first.total - rng.Range(1, 80) : budgets[trial % 5];
            SegmentInput work = in;
            SegmentOutput out;
            const uint32_t before[3] = {coder->segmentsCoded, coder->segmentsOverBudget, coder->segmentsUnderBudget};
            ASSERT_EQ(coder->EncodeSegmentBodyAlt(out.Dif(), work.coef, work.modes, budget, work.largeCounts,
                                                  work.activity),
                      0)
                << "trial " << trial;
            EXPECT_EQ(coder->segmentsCoded, before[0] + 1);
            EXPECT_EQ(coder->segmentsOverBudget, before[1]);
            EXPECT_EQ(coder->segmentsUnderBudget, before[2] + (first.total <= budget ? 1 : 0));
            under += first.total <= budget;
            const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
            for (int i = 0; i < in.Blocks(); ++i) {
                const MacroblockRecord& rec = coder->macroblock[i / n];
                const int qno = rec.qno, cls = rec.blockClass[i % n];
                EXPECT_EQ(decoded[i].cls, cls) << "block " << i;
                lowered += i % n == 0 && qno < static_cast<int>(first.qno[i / n]);
                stepped += qno == static_cast<int>(first.qno[i / n]) && cls > static_cast<int>(first.classes[i]);
                const int16_t* c = in.coef + 64 * i;
                bool held = HoldsSaturatedLevels(decoded[i], c, qno, cls);
                for (int k = 1; k <= 5 && !held; ++k) {
                    int16_t option[64];
                    PruneModel(c, k, option);
                    held = HoldsSaturatedLevels(decoded[i], option, qno, cls);
                    pruned += held;
                }
                ASSERT_TRUE(held) << "trial " << trial << " block " << i << " holds neither its levels nor a pruning";
                // A block coded again holds its levels in place of its coefficients.
                const bool kept = std::memcmp(work.coef + 64 * i, c, 128) == 0;
                for (int p = 1; p < 64 && !kept; ++p) {
                    ASSERT_EQ(work.coef[64 * i + p], decoded[i].q[p]) << "block " << i << " position " << p;
                }
                if (first.total <= budget) {
                    EXPECT_TRUE(kept) << "within its budget every block keeps its first coding";
                }
            }
            ExpectRoundTripLevels(out, in, mbps, *coder, BufferLevels(decoded), &stats);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(pruned, 10);
        EXPECT_GT(stepped, 20);
        EXPECT_GT(lowered, 10);
        EXPECT_GT(under, 10);
        EXPECT_GT(stats.placed, 1000);
        EXPECT_GT(stats.partial, 10);
    }
}

// A 25 Mb/s segment of empty blocks but for the given blocks of macroblock 0.
SegmentInput SparseSegment(const std::vector<std::pair<int, std::vector<std::pair<int, int>>>>& blocks) {
    SegmentInput in;
    for (const auto& [b, terms] : blocks) {
        for (const auto& [p, v] : terms) in.coef[64 * b + p] = static_cast<int16_t>(v);
    }
    in.Finish();
    return in;
}

// Fills positions 1-20 of block b with random terms until the block's first coding takes
// exactly `bits` bits (codes and end of block) at the levels' choice.
void FillToBits(SegmentInput& in, int b, int bits, Rng& rng) {
    for (int attempt = 0; attempt < 200000; ++attempt) {
        for (int p = 1; p <= 20; ++p) in.coef[64 * b + p] = static_cast<int16_t>(rng.Chance(45) ? rng.Range(1, 30) : 0);
        in.Finish();
        if (LevelsOf(in).bits[b] == bits) return;
    }
    ADD_FAILURE() << "no block of " << bits << " bits found";
}

TEST_F(BodyAltTest, CandidatesAreTheBlocksBeyondTheirOwnArea) {
    struct Case {
        int lumaBits, chromaBits;
        bool lumaCandidate, chromaCandidate;
    };
    const Case cases[] = {{100, 69, false, true}, {101, 68, true, false}};
    Rng rng(69);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lumaBits);
        SegmentInput in;
        FillToBits(in, 0, c.lumaBits, rng);
        FillToBits(in, 4, c.chromaBits, rng);
        const FirstChoice first = LevelsOf(in);
        ASSERT_EQ(first.bits[0], c.lumaBits);
        ASSERT_EQ(first.bits[4], c.chromaBits);
        // One bit over: the candidate alone must give up a bit.
        SegmentInput work = in;
        SegmentOutput out;
        auto coder = std::make_unique<DVVideoSegment>(2);
        ASSERT_EQ(coder->EncodeSegmentBodyAlt(out.Dif(), work.coef, work.modes, first.total - 1, work.largeCounts,
                                              work.activity),
                  0);
        for (int b : {0, 4}) {
            const bool candidate = b == 0 ? c.lumaCandidate : c.chromaCandidate;
            EXPECT_EQ(coder->macroblock[0].qno, static_cast<int>(first.qno[0]));
            EXPECT_EQ(coder->macroblock[0].blockClass[b] > static_cast<int>(first.classes[b]), candidate) << b;
            EXPECT_EQ(std::memcmp(work.coef + 64 * b, in.coef + 64 * b, 128) != 0, candidate) << b;
        }
        const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
        ExpectRoundTripLevels(out, in, 25, *coder, BufferLevels(decoded));
    }
}

TEST_F(BodyAltTest, SmallAreaTwoTermsGiveAreaPruning) {
    // Block 0: large negative terms in area 3 (to be pruned), one area-2 term of the given
    // magnitude, a few positive low terms. With area-2 maximum 3..5 the pruning fits the budget
    // at the first QNO; otherwise only class steps exist, they do not fit and the QNO is lowered.
    for (int area2 : {2, 3, 4, 5, 6}) {
        SCOPED_TRACE(area2);
        std::vector<std::pair<int, int>> terms = {{1, 30}, {2, 12}, {6, 9}, {30, area2}};
        for (int p = 43; p < 64; ++p) terms.push_back({p, -60});
        const SegmentInput in = SparseSegment({{0, terms}});
        const FirstChoice first = LevelsOf(in);
        int16_t prunedBlock[64];
        PruneModel(in.coef, 5, prunedBlock);
        const int prunedBits = CountBlock(prunedBlock, static_cast<int>(first.qno[0]), static_cast<int>(first.classes[0])).bits;
        const int classThreeBits = CountBlock(in.coef, static_cast<int>(first.qno[0]), 3).bits;
        ASSERT_GT(first.bits[0], 100);
        ASSERT_LT(prunedBits, classThreeBits);
        const int32_t budget = first.total - first.bits[0] + prunedBits;

        SegmentInput work = in;
        SegmentOutput out;
        auto coder = std::make_unique<DVVideoSegment>(2);
        ASSERT_EQ(coder->EncodeSegmentBodyAlt(out.Dif(), work.coef, work.modes, budget, work.largeCounts, work.activity), 0);
        const bool areaKind = area2 >= 3 && area2 <= 5;
        EXPECT_EQ(coder->macroblock[0].qno == static_cast<int>(first.qno[0]), areaKind);
        const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
        if (areaKind) {
            EXPECT_EQ(coder->macroblock[0].blockClass[0], static_cast<int>(first.classes[0]));
            EXPECT_TRUE(HoldsSaturatedLevels(decoded[0], prunedBlock, coder->macroblock[0].qno,
                                             coder->macroblock[0].blockClass[0]))
                << "only the last pruning fits";
        }
        ExpectRoundTripLevels(out, in, 25, *coder, BufferLevels(decoded));
    }
}

TEST_F(BodyAltTest, LoweringStopsAtTheQnoFloor) {
    for (int rate : {2, 1}) {
        auto coder = std::make_unique<DVVideoSegment>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1077);
        const SegmentInput in = RandomSegment(rng, n, 3);
        SegmentInput work = in;
        SegmentOutput out;
        ASSERT_EQ(coder->EncodeSegmentBodyAlt(out.Dif(), work.coef, work.modes, 10, work.largeCounts, work.activity), 0);
        for (int m = 0; m < 5; ++m) {
            EXPECT_EQ(coder->macroblock[m].qno, 0);
            for (int b = 0; b < n; ++b) EXPECT_EQ(coder->macroblock[m].blockClass[b], 3) << "coarsest option";
        }
        const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
        for (int i = 0; i < in.Blocks(); ++i) EXPECT_TRUE(HoldsSaturatedLevels(decoded[i], in.coef + 64 * i, 0, 3));
        ExpectRoundTripLevels(out, in, rate == 1 ? 50 : 25, *coder, BufferLevels(decoded));
    }
}

TEST_F(BodyAltTest, Failures) {
    auto coder = std::make_unique<DVVideoSegment>(2);
    Rng rng(8);
    SegmentInput in = RandomSegment(rng, 6, 2);
    SegmentOutput out;
    EXPECT_EQ(coder->EncodeSegmentBodyAlt(nullptr, in.coef, in.modes, 2680, in.largeCounts, in.activity),
              kDVErrInvalidPointer);
    EXPECT_EQ(coder->macroblock[0].qno, -1) << "nothing is touched before the pointers are checked";
    in.modes[11] = 4;
    EXPECT_EQ(coder->EncodeSegmentBodyAlt(out.Dif(), in.coef, in.modes, 2680, in.largeCounts, in.activity),
              kDVErrInvalidDCTMode);
    EXPECT_EQ(coder->segmentsCoded, 0u);
    EXPECT_TRUE(out.FrameIntact());
}

}  // namespace

// Segment estimate, own-area fit, class trials and the segment block coder of the SSE2 coder,
// against the test-side block model (code bits, lost magnitude and nonzero count of a block at
// a QNO and class, levels saturated) and the Intel coder's block coding.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"
#include "tests/segment/sse2_coder_fixture.h"

using namespace segenc_oracle;

namespace {

// Checks how the SSE2 coder counts a segment's code bits, finds blocks too long for their own area
// and tries those at coarser classes, then how it codes the blocks. Estimate runs first: it leaves
// each block's area state and trial count in the coder, and its bits, nonzero count and lost
// magnitude in TrialSegment. The intermediate trials and then the class 3 trial read both, so
// tests that skip Estimate set that state by hand. Trial outputs hold kRow entries a block, entry
// j of block k at kRow * k + j. Block coding is compared with the Intel coder from identical
// CodingState copies.
constexpr int kRow = 6;

using Sse2TrialsTest = Sse2CoderTest;

// Trial rows the block gets when it overflows its area.
uint32_t ModelTrialCount(bool classThreeOnly, int recordClass) {
    // Row 0 stands for the record class itself and the last row for class 3, so class 0 gives 4
    // rows, class 1 gives 3 and class 2 gives 2. A block that may use class 3 alone gets a single
    // row whatever its record class.
    return classThreeOnly || recordClass == 3 ? 1u : static_cast<uint32_t>(4 - recordClass);
}
uint32_t ModelDistortion(uint64_t lost, uint64_t nonzero) {
    // Lost magnitude per nonzero level in 1/64 units, rounded down: 5 lost over 10 levels gives 5
    // * 64 / 10 = 32. The product is formed in 64 bits, and a block without nonzero levels counts
    // as 0 instead of dividing by zero.
    return nonzero == 0 ? 0u : static_cast<uint32_t>(lost * 64 / nonzero);
}
// The last two blocks of a macroblock are chroma: blocks 4 and 5 of six, or 2 and 3 of four.
bool IsLuma(int b, int n) { return b < n - 2; }

// One segment's inputs and outputs around the SSE2 coder.
struct TrialSegment {
    // Arrays are sized for the largest segment, 5 macroblocks of 6 blocks. With a smaller n the
    // blocks are still packed, so block b of macroblock m is at n * m + b and the tail stays
    // unused.
    int n = 6;
    // Coefficients and layouts sit on 16-byte boundaries because the aligned SSE2 routines refuse
    // layouts that do not.
    alignas(16) int16_t coef[30 * 64] = {};
    alignas(16) uint16_t layout[30 * kLayoutValues] = {};
    int32_t qno[5] = {};
    int32_t classes[30] = {};
    uint32_t modes[30] = {};
    // Not initialised here: Estimate writes these and the trial calls read them. A test that calls
    // the trials without Estimate must fill the entries of its overflowing blocks first.
    uint32_t codeBits[30], nonzero[30], lost[30];
    uint32_t trialBits[30 * kRow], trialDistortion[30 * kRow];

    // Prefilled so that a row the coder left alone can be told from one it set to zero.
    TrialSegment() {
        for (uint32_t& v : trialBits) v = kUntouched;
        for (uint32_t& v : trialDistortion) v = kUntouched;
    }
    // Returns the code bits of the whole segment, or an error status in the same integer. It uses
    // the QNOs and classes held here, not those of the coder's macroblock records.
    int32_t Estimate(DVVideoSegment_IntelSSE2& c) {
        return c.EstimateSegmentBits(qno, classes, coef, modes, codeBits, nonzero, lost);
    }
    // Writes row 0 from the estimate's results and the rows between it and class 3 from the
    // layout. A caller passes `layouts` to replace the aligned member, as the misalignment test
    // does.
    DVStatus Intermediate(DVVideoSegment_IntelSSE2& c, const uint16_t* layouts = nullptr) {
        return c.TrialIntermediateClasses(layouts ? layouts : layout, modes, trialBits, trialDistortion,
                                          codeBits, nonzero, lost);
    }
    // Writes the last row of each overflowing block and returns the sum of those bits, or an error
    // status. The estimate's bits and lost magnitude are not passed, as this row is counted anew
    // from the layout.
    int32_t ClassThree(DVVideoSegment_IntelSSE2& c, const uint16_t* layouts = nullptr) {
        return c.TrialClassThree(layouts ? layouts : layout, modes, trialBits, trialDistortion, 0, nonzero);
    }
};

// Random blocks of every heat, with now and then a term beyond the code tables (up to 1023, or
// -32768); random QNOs, estimate classes, record classes and class-3-only flags.
void RandomTrialSegment(Rng& rng, DVVideoSegment_IntelSSE2& coder, TrialSegment& t) {
    t.n = coder.blocksPerMacroblock;
    const SegmentInput in = RandomSegment(rng, t.n, rng.Range(0, 3));
    std::memcpy(t.coef, in.coef, sizeof t.coef);
    for (int k = 0; k < 5 * t.n; ++k) {
        // Positions start at 1, so the DC term is never replaced. -32768 is the one 16-bit value
        // whose magnitude does not fit in a signed 16-bit integer.
        if (rng.Chance(15)) t.coef[64 * k + rng.Range(1, 63)] = static_cast<int16_t>(rng.Chance(30) ? -32768 : rng.Range(-1023, 1023));
        t.modes[k] = in.modes[k];
        t.classes[k] = rng.Range(0, 3);
        // Drawn independently of the estimate's class, as the record QNO below is of the
        // estimate's QNO. Row 0 and the later rows then usually have different settings, and a
        // mix-up between the two sources shows.
        coder.macroblock[k / t.n].blockClass[k % t.n] = rng.Range(0, 3);
        coder.blockClass3Flag[k] = rng.Chance(20) ? 1 : 0;
    }
    for (int m = 0; m < 5; ++m) {
        t.qno[m] = rng.Range(0, 15);
        coder.macroblock[m].qno = rng.Range(0, 15);
    }
}

// Levels at positions 1, 2, ... whose codes (QNO 15, class 0: no shift) take `codeBits` bits:
// 16-bit escapes, then (0, 1) and (0, 2) codes of 3 and 4 bits.
void BlockOfCodeBits(int16_t* block, int codeBits) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    int p = 1;
    int rest = codeBits;
    // Takes an escape while at least 17 bits remain after it, or when the rest is a whole number
    // of escapes. 96 becomes six escapes; 97 becomes five, leaving 17 for the short codes. Lengths
    // other than 16a or 16a + 17 end at the assertion below.
    while (rest >= 16 + 17 || rest == 16 || rest == 32 || rest == 48) {
        block[p++] = 100;
        rest -= 16;
    }
    const int small[] = {1, 1, 1, 2, 2};  // 3 + 3 + 3 + 4 + 4 = 17
    if (rest == 17) {
        for (int v : small) block[p++] = static_cast<int16_t>(v);
        rest = 0;
    }
    ASSERT_EQ(rest, 0) << codeBits;
}

// Pins the limits from both sides: a luma block of 100 bits fits and one of 101 does not, and for
// chroma the same holds at 68 and 69. Both block counts per macroblock are covered, since they
// move the first chroma block from 4 to 2.
TEST_F(Sse2TrialsTest, OwnAreaLimitsOfLumaAndChromaBlocks) {
    struct Case {
        int rate, block;  // block of macroblock 2
        int codedBits;
        bool fits;
    };
    const Case cases[] = {
        {2, 0, 100, true}, {2, 3, 101, false}, {2, 4, 68, true}, {2, 5, 69, false},
        {1, 1, 100, true}, {1, 0, 101, false}, {1, 2, 68, true}, {1, 3, 69, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rate " << c.rate << " block " << c.block << " bits " << c.codedBits);
        Sse2Coder coder(c.rate, true);
        TrialSegment t;
        t.n = coder->blocksPerMacroblock;
        for (int m = 0; m < 5; ++m) t.qno[m] = 15;
        const int k = 2 * t.n + c.block;
        // The end of a block takes 4 bits, so the levels get the rest: 96 or 97 for luma, 64 or 65
        // for chroma.
        BlockOfCodeBits(t.coef + 64 * k, c.codedBits - 4);
        // Checks the constructed block against the model first, so a wrong length is not mistaken
        // for a wrong limit.
        ASSERT_EQ(CountBlock(t.coef + 64 * k, 15, 0).bits, c.codedBits);
        // Record class 1 makes the expected trial count 4 - 1 = 3. The bits do not change, because
        // the estimate uses class 0 from t.classes.
        coder->macroblock[2].blockClass[c.block] = 1;
        // The other blocks are empty and cost 4 bits each: with six blocks a macroblock and 100
        // coded bits, 30 * 4 - 4 + 100 = 216.
        EXPECT_EQ(t.Estimate(*coder), 5 * t.n * 4 - 4 + c.codedBits);
        EXPECT_EQ(coder->BlockAreaState[k], c.fits ? 0u : 2u);
        EXPECT_EQ(coder->BlockClassOptionCount[k], c.fits ? 0u : 3u);
        EXPECT_EQ(coder->OverAreaBlockCount, c.fits ? 0u : 1u);
        // An overflowing block counts in the returned total but not here: 101 bits at six blocks a
        // macroblock give a total of 217 and a fit total of 116.
        EXPECT_EQ(coder->AreaFitBitTotal, static_cast<uint32_t>(5 * t.n * 4 - 4 + (c.fits ? c.codedBits : 0)));
    }
}

// Follows a single overflowing block through estimate, intermediate trials and class 3 trial,
// checking after each step which rows exist and which settings they came from.
TEST_F(Sse2TrialsTest, TrialRowsPerClass) {
    struct Case {
        const char* name;
        int recordClass;
        bool classThreeOnly;
        bool noNonzero;  // the caller's nonzero count is 0
        uint32_t count;
        // Two less than the count where there are more than two rows, since row 0 comes from the
        // estimate and the last row waits for ClassThree.
        int intermediateRows;  // rows 1 .. this from the layout
    };
    const Case cases[] = {
        {"class 0", 0, false, false, 4, 2},
        {"class 1", 1, false, false, 3, 1},
        {"class 2", 2, false, false, 2, 0},
        {"class 3", 3, false, false, 1, 0},
        {"class 3 only", 0, true, false, 1, 0},
        {"no nonzero count", 0, false, true, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sse2Coder coder(2, true);
        TrialSegment t;
        const int k = 7, m = 1, b = 1;
        for (int q = 0; q < 5; ++q) t.qno[q] = 9;
        int16_t* block = t.coef + 64 * k;
        // All 63 AC terms are nonzero and grow from 11 at position 1 to 321 at position 63, so the
        // block overflows at the estimate's QNO 9, class 0.
        for (int p = 1; p < 64; ++p) block[p] = static_cast<int16_t>((p % 3 ? 1 : -1) * (6 + 5 * p));
        t.modes[k] = 1;
        t.classes[k] = 0;
        // Differs from the estimate's QNO 9, so row 0 can match only if it was taken from the
        // estimate and not counted again.
        coder->macroblock[m].qno = 11;
        coder->macroblock[m].blockClass[b] = c.recordClass;
        coder->blockClass3Flag[k] = c.classThreeOnly ? 1 : 0;
        uint32_t maxima[120];
        // Must come before the trials: they read the layout built here, not the coefficients.
        ASSERT_EQ(coder->ClassifyBlocksSplit(t.coef, t.layout, maxima), 0);
        ASSERT_GT(t.Estimate(*coder), 0);
        ASSERT_EQ(coder->BlockAreaState[k], 2u);
        ASSERT_EQ(coder->BlockClassOptionCount[k], c.count);
        ASSERT_EQ(coder->OverAreaBlockCount, 1u);
        // Cleared after Estimate, which would otherwise write the real count back. The trials must
        // then report distortion 0 and still count the bits.
        if (c.noNonzero) t.nonzero[k] = 0;
        const BlockCount estimate = CountBlock(block, 9, 0);
        const uint32_t nonzero = t.nonzero[k];

        ASSERT_EQ(t.Intermediate(*coder), 0);
        const uint32_t* bits = t.trialBits + kRow * k;
        const uint32_t* distortion = t.trialDistortion + kRow * k;
        EXPECT_EQ(bits[0], static_cast<uint32_t>(estimate.bits));
        EXPECT_EQ(distortion[0], ModelDistortion(estimate.lost, nonzero));
        for (int j = 1; j < kRow; ++j) {
            // The class 3 row is among these untouched rows until ClassThree runs, except where it
            // shares row 0 with the estimate.
            if (j > c.intermediateRows) {
                EXPECT_EQ(bits[j], kUntouched) << "row " << j;
                EXPECT_EQ(distortion[j], kUntouched) << "row " << j;
                continue;
            }
            // Row j is j classes above the record class: record class 0 gives classes 1 and 2,
            // record class 1 gives class 2 in row 1.
            const BlockCount trial = CountBlock(block, 11, c.recordClass + j);
            EXPECT_EQ(bits[j], static_cast<uint32_t>(trial.bits)) << "row " << j;
            EXPECT_EQ(distortion[j], ModelDistortion(trial.lost, nonzero)) << "row " << j;
        }
        const BlockCount three = CountBlock(block, 11, 3);
        EXPECT_EQ(t.ClassThree(*coder), three.bits);
        // `bits` points into the live array, so this reads what ClassThree has just written. With
        // one trial the last row is row 0, and the class 3 result replaces the estimate stored
        // there.
        EXPECT_EQ(bits[c.count - 1], static_cast<uint32_t>(three.bits));
        EXPECT_EQ(distortion[c.count - 1], ModelDistortion(three.lost, nonzero));
        if (c.noNonzero) {
            for (uint32_t j = 0; j < c.count; ++j) EXPECT_EQ(distortion[j], 0u);
        }
        // Blocks that fit keep only a cleared entry 0.
        for (int other = 0; other < 30; ++other) {
            if (other == k) continue;
            EXPECT_EQ(t.trialBits[kRow * other], 0u);
            EXPECT_EQ(t.trialDistortion[kRow * other], 0u);
            for (int j = 1; j < kRow; ++j) EXPECT_EQ(t.trialBits[kRow * other + j], kUntouched);
        }
    }
}

// The estimate of every block and its fit.
void ExpectEstimate(const DVVideoSegment_IntelSSE2& coder, const TrialSegment& t, int32_t total,
                    int* marked) {
    int64_t expectedTotal = 0, fitTotal = 0;
    uint32_t over = 0;
    for (int k = 0; k < 5 * t.n; ++k) {
        SCOPED_TRACE(::testing::Message() << "block " << k);
        // Modelled at the estimate's own QNO and class. The record's class matters just for the
        // trial count below.
        const BlockCount m = CountBlock(t.coef + 64 * k, t.qno[k / t.n], t.classes[k]);
        ASSERT_EQ(t.codeBits[k], static_cast<uint32_t>(m.bits));
        ASSERT_EQ(t.nonzero[k], static_cast<uint32_t>(m.nonzero));
        ASSERT_EQ(t.lost[k], static_cast<uint32_t>(m.lost));
        expectedTotal += m.bits;
        const bool fits = m.bits <= (IsLuma(k % t.n, t.n) ? 100 : 68);
        ASSERT_EQ(coder.BlockAreaState[k], fits ? 0u : 2u);
        const int recordClass = coder.macroblock[k / t.n].blockClass[k % t.n];
        ASSERT_EQ(coder.BlockClassOptionCount[k],
                  fits ? 0u : ModelTrialCount(coder.blockClass3Flag[k] != 0, recordClass));
        fitTotal += fits ? m.bits : 0;
        over += fits ? 0 : 1;
    }
    ASSERT_EQ(total, expectedTotal);
    ASSERT_EQ(coder.AreaFitBitTotal, static_cast<uint32_t>(fitTotal));
    ASSERT_EQ(coder.OverAreaBlockCount, over);
    *marked += static_cast<int>(over);
}

// Random segments: the estimate of every block, then the trial rows of every overflowing one.
TEST_F(Sse2TrialsTest, RandomSegmentsEstimateAndTrialEveryOverflowingBlock) {
    Rng rng(5);
    // Totals over both rates, tested at the end so that the loops cannot pass without having met
    // enough overflowing blocks.
    int marked = 0, trials = 0, splitCompared = 0;
    for (int rate : {2, 1}) {
        // One coder serves all 40 segments of a rate, so each estimate must replace the area
        // states, trial counts and totals left by the segment before.
        Sse2Coder coder(rate, true);
        for (int s = 0; s < 40; ++s) {
            SCOPED_TRACE(::testing::Message() << "rate " << rate << " segment " << s);
            TrialSegment t;
            RandomTrialSegment(rng, *coder, t);
            uint32_t maxima[120];
            ASSERT_EQ(coder->ClassifyBlocksSplit(t.coef, t.layout, maxima), 0);
            const int32_t total = t.Estimate(*coder);
            ExpectEstimate(*coder, t, total, &marked);
            // A failed assertion in ExpectEstimate returns from that helper alone, so the test has
            // to stop itself here.
            if (HasFatalFailure()) return;
            ASSERT_EQ(t.Intermediate(*coder), 0);
            const int32_t classThreeTotal = t.ClassThree(*coder);
            int64_t expectedThree = 0;
            for (int k = 0; k < 5 * t.n; ++k) {
                SCOPED_TRACE(::testing::Message() << "block " << k);
                const uint32_t* bits = t.trialBits + kRow * k;
                const uint32_t* distortion = t.trialDistortion + kRow * k;
                const uint32_t count = coder->BlockClassOptionCount[k];
                if (coder->BlockAreaState[k] == 0) {
                    ASSERT_EQ(bits[0] | distortion[0], 0u);
                    // The AND equals the fill when neither entry was written; a zero or an
                    // ordinary bit count in either one clears some of its high bits.
                    for (int j = 1; j < kRow; ++j) ASSERT_EQ(bits[j] & distortion[j], kUntouched);
                    continue;
                }
                const MacroblockRecord& rec = coder->macroblock[k / t.n];
                const int recordClass = rec.blockClass[k % t.n];
                for (uint32_t j = 0; j < count; ++j) {
                    // The last row is class 3 whatever the record class. A class-3-only block of
                    // record class 0 has count 1, so its row 0 is class 3, not class 0.
                    const int cls = j + 1 == count ? 3 : recordClass + static_cast<int>(j);
                    // Row 0 holds the estimate's settings while there are further rows. With a
                    // single trial ClassThree has overwritten it, so the record's QNO applies.
                    const BlockCount m = j == 0 && count > 1 ? CountBlock(t.coef + 64 * k, t.qno[k / t.n], t.classes[k])
                                                             : CountBlock(t.coef + 64 * k, rec.qno, cls);
                    ASSERT_EQ(bits[j], static_cast<uint32_t>(m.bits)) << "row " << j;
                    ASSERT_EQ(distortion[j], ModelDistortion(m.lost, t.nonzero[k])) << "row " << j;
                    ++trials;
                    if (j == 0 && count > 1) continue;
                    // The trials are QuantizeSplitBlock at that class wherever it codes the block.
                    uint32_t splitBits = 0, splitLost = 0;
                    // This routine may refuse a block that the trials still count with saturated
                    // levels. Such a block is checked against the model alone, and splitCompared
                    // tells how often the second comparison took place.
                    if (coder->QuantizeSplitBlock(t.layout + kLayoutValues * k, rec.qno, cls, t.modes[k], 0,
                                                  &splitBits, &splitLost) == 0) {
                        ASSERT_EQ(bits[j], splitBits);
                        ASSERT_EQ(distortion[j], ModelDistortion(splitLost, t.nonzero[k]));
                        ++splitCompared;
                    }
                }
                expectedThree += bits[count - 1];
                for (uint32_t j = count; j < kRow; ++j) ASSERT_EQ(bits[j] & distortion[j], kUntouched);
            }
            ASSERT_EQ(classThreeTotal, expectedThree);
        }
    }
    // The two rates give 40 * 30 + 40 * 20 = 2000 blocks, of which more than a quarter must
    // overflow.
    EXPECT_GT(marked, 500);
    EXPECT_GT(trials, 1000);
    EXPECT_GT(splitCompared, 500);
}

TEST_F(Sse2TrialsTest, TrialRefusalsStopAtTheirBlock) {
    // The first block of macroblocks 0-3 overflows: the first with two trials (no layout
    // needed), the others with three (class 1).
    const int K[4] = {0, 6, 12, 18};
    // Writes the state Estimate would have left, so that single values can be made invalid. The
    // bit counts 200 to 203 show which block's row 0 was written.
    auto setUp = [&K](Sse2Coder& coder, TrialSegment& t) {
        for (int i = 0; i < 4; ++i) {
            coder->BlockAreaState[K[i]] = 2;
            coder->BlockClassOptionCount[K[i]] = i == 0 ? 2 : 3;
            coder->macroblock[i].qno = 8;
            coder->macroblock[i].blockClass[0] = 1;
            t.codeBits[K[i]] = 200 + i;
            t.nonzero[K[i]] = 10;
            t.lost[K[i]] = 5;
        }
    };
    {
        SCOPED_TRACE("layouts 8 bytes past a 16-byte boundary");
        Sse2Coder coder(2, true);
        TrialSegment t;
        setUp(coder, t);
        std::vector<uint16_t> shifted(30 * kLayoutValues + 16);
        // Rounds up to a 16-byte boundary and adds 8 bytes. That moves the start by at most 23
        // bytes, within the 32 spare bytes of the vector.
        const uint16_t* layouts = reinterpret_cast<const uint16_t*>(
            (reinterpret_cast<uintptr_t>(shifted.data()) + 15) / 16 * 16 + 8);
        // The first block needs no layout here and is finished. The second gets row 0 from the
        // estimate and is refused at row 1, the first one counted from the layout.
        EXPECT_EQ(t.Intermediate(*coder, layouts), kDVErrInvalidParameter);
        EXPECT_EQ(t.trialBits[0], 200u);
        EXPECT_EQ(t.trialDistortion[0], 32u);  // 5 * 64 / 10
        EXPECT_EQ(t.trialBits[kRow * K[1]], 201u);
        EXPECT_EQ(t.trialBits[kRow * K[1] + 1], kUntouched);
        EXPECT_EQ(t.trialBits[kRow * K[2]], kUntouched);
        // The class 3 row does need the layout, so this walk is refused at the very first
        // overflowing block.
        EXPECT_EQ(t.ClassThree(*coder, layouts), kDVErrInvalidParameter);
        EXPECT_EQ(t.trialBits[1], kUntouched);
    }
    struct Case {
        const char* name;
        uint32_t count;  // of the third overflowing block
        int32_t qno;     // of its macroblock
        int32_t recordClass;
    };
    // Four rows from record class 2 would reach class 4 in row 2. The other cases have a trial
    // count outside 1 to 4 or a QNO outside 0 to 15.
    const Case cases[] = {
        {"five trials", 5, 8, 1}, {"no trials", 0, 8, 1},      {"QNO 16", 3, 16, 1},
        {"QNO unset", 3, -1, 1},  {"class past 3", 4, 8, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sse2Coder coder(2, true);
        TrialSegment t;
        setUp(coder, t);
        coder->BlockClassOptionCount[K[2]] = c.count;
        coder->macroblock[2].qno = c.qno;
        coder->macroblock[2].blockClass[0] = c.recordClass;
        EXPECT_EQ(t.Intermediate(*coder), kDVErrInvalidParameter);
        EXPECT_NE(t.trialBits[kRow * K[1] + 1], kUntouched) << "the block before is done";
        EXPECT_EQ(t.trialBits[kRow * K[2]], 202u) << "row 0 of the refused block";
        // Row 1 of the "class past 3" case would itself be a valid class 3, yet it stays
        // unwritten: the settings are checked before any row after row 0.
        for (int j = 1; j < kRow; ++j) EXPECT_EQ(t.trialBits[kRow * K[2] + j], kUntouched);
        EXPECT_EQ(t.trialBits[kRow * K[3]], kUntouched);
        // Refilled because the intermediate walk has written some rows, which would hide what
        // ClassThree writes or leaves alone.
        for (uint32_t& v : t.trialBits) v = kUntouched;
        // ClassThree does not depend on the record class, so "class past 3" is the one case it
        // accepts.
        const bool threeRefused = c.count < 1 || c.count > 4 || c.qno < 0 || c.qno > 15;
        const int32_t three = t.ClassThree(*coder);
        if (!threeRefused) {
            EXPECT_GT(three, 0);
            continue;
        }
        EXPECT_EQ(three, kDVErrInvalidParameter);
        // Row 2 is the class 3 row of a block with three trials.
        EXPECT_NE(t.trialBits[kRow * K[1] + 2], kUntouched) << "the block before is done";
        for (int j = 0; j < kRow; ++j) EXPECT_EQ(t.trialBits[kRow * K[2] + j], kUntouched);
        EXPECT_EQ(t.trialBits[kRow * K[3] + 2], kUntouched);
    }
}

TEST_F(Sse2TrialsTest, DistortionIsFormedInSixtyFourBits) {
    Sse2Coder coder(2, true);
    TrialSegment t;
    for (int k = 0; k < 3; ++k) {
        coder->BlockAreaState[k] = 2;
        coder->BlockClassOptionCount[k] = 1;
        t.codeBits[k] = 300;
    }
    // The first product is 2^27 * 64 = 2^33, past 32 bits, but dividing by 64 brings it back to
    // 2^27. The second stays too large after the division, and the third is 64000 / 3 rounded
    // down.
    const uint32_t lost[3] = {0x08000000u, 0xFFFFFFFFu, 1000};
    const uint32_t nonzero[3] = {64, 1, 3};
    for (int k = 0; k < 3; ++k) {
        t.lost[k] = lost[k];
        t.nonzero[k] = nonzero[k];
    }
    ASSERT_EQ(t.Intermediate(*coder), 0);
    EXPECT_EQ(t.trialDistortion[0], 0x08000000u);
    EXPECT_EQ(t.trialDistortion[kRow], 0xFFFFFFFFu);  // beyond 32 bits: the largest value
    EXPECT_EQ(t.trialDistortion[2 * kRow], 21333u);
}

TEST_F(Sse2TrialsTest, EstimateEdgeCases) {
    Sse2Coder coder(2, true);
    TrialSegment t;
    for (int m = 0; m < 5; ++m) t.qno[m] = 4;
    for (uint32_t& v : t.codeBits) v = kUntouched;
    // No blocks: the totals are cleared and nothing else is written.
    coder->blocksPerMacroblock = 0;
    // Nonzero on purpose, so that the clearing can be seen.
    coder->AreaFitBitTotal = coder->OverAreaBlockCount = 9;
    EXPECT_EQ(t.Estimate(*coder), 0);
    EXPECT_EQ(coder->AreaFitBitTotal | coder->OverAreaBlockCount, 0u);
    EXPECT_EQ(t.codeBits[0], kUntouched);
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(t.Estimate(*coder), kDVErrInvalidDCTsPerMacroblock);
    // A refused setting anywhere in the segment: nothing is counted.
    coder->blocksPerMacroblock = 6;
    coder->BlockAreaState[0] = 77;
    struct Setting {
        int block, qno, cls;
        uint32_t mode;
    };
    // Two of the bad settings belong to the last block, 29. Entry 0 staying untouched shows that
    // the whole segment is checked before its first block is counted.
    for (const Setting& s : {Setting{29, 4, 4, 0}, Setting{29, 16, 0, 0}, Setting{12, 4, -1, 0}, Setting{5, 4, 0, 2}}) {
        TrialSegment bad = t;
        bad.qno[s.block / 6] = s.qno;
        bad.classes[s.block] = s.cls;
        bad.modes[s.block] = s.mode;
        coder->AreaFitBitTotal = coder->OverAreaBlockCount = 9;
        EXPECT_EQ(bad.Estimate(*coder), kDVErrInvalidParameter);
        // The totals are cleared even when the call is refused, while the per-block outputs and
        // area states keep their old values.
        EXPECT_EQ(coder->AreaFitBitTotal | coder->OverAreaBlockCount, 0u);
        EXPECT_EQ(bad.codeBits[0], kUntouched);
        EXPECT_EQ(coder->BlockAreaState[0], 77u);
    }
    // The trial walks on no blocks and on too many.
    coder->blocksPerMacroblock = 0;
    EXPECT_EQ(t.Intermediate(*coder), 0);
    EXPECT_EQ(t.ClassThree(*coder), 0);
    EXPECT_EQ(t.trialBits[0], kUntouched);
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(t.Intermediate(*coder), kDVErrInvalidDCTsPerMacroblock);
    EXPECT_EQ(t.ClassThree(*coder), kDVErrInvalidDCTsPerMacroblock);
}

// Records, offsets and coefficients of one segment, copied into any coder.
struct CodingState {
    alignas(16) int16_t coef[30 * 64] = {};
    uint32_t modes[30] = {};
    MacroblockRecord records[5];
    uint32_t offsets[30] = {};

    // Gives each coder its own records, because coding changes their classes. The same fill in the
    // code buffers and bit counts lets whole arrays be compared, unwritten bytes included.
    void ApplyTo(DVVideoSegment& s) const {
        for (int m = 0; m < 5; ++m) s.macroblock[m] = records[m];
        std::memcpy(s.blockClassOffset, offsets, sizeof offsets);
        std::memset(s.blockCodeBuffer, kCanary, sizeof s.blockCodeBuffer);
        for (uint32_t& c : s.blockBitCount) c = kUntouched;
    }
};

CodingState RandomCodingState(Rng& rng, int n) {
    CodingState st;
    const SegmentInput in = RandomSegment(rng, n, rng.Range(0, 3));
    std::memcpy(st.coef, in.coef, sizeof st.coef);
    std::memcpy(st.modes, in.modes, sizeof st.modes);
    for (int k = 0; k < 5 * n; ++k) {
        if (rng.Chance(10)) st.coef[64 * k + rng.Range(1, 63)] = static_cast<int16_t>(rng.Chance(30) ? -32768 : 1023);
        const int cls = rng.Range(0, 3);
        st.records[k / n].blockClass[k % n] = cls;
        // Limited so that class plus offset never exceeds 3: record class 2 gets offset 0 or 1.
        st.offsets[k] = static_cast<uint32_t>(rng.Range(0, 3 - cls));
    }
    for (MacroblockRecord& r : st.records) r.qno = rng.Range(0, 15);
    return st;
}

TEST_F(Sse2TrialsTest, QuantizeAndCodeBlocksCodesAsTheIntelCoder) {
    Rng rng(31);
    for (int rate : {2, 1}) {
        auto sse2 = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        auto intel = std::make_unique<DVVideoSegment_Intel>(rate);
        for (int s = 0; s < 40; ++s) {
            const CodingState st = RandomCodingState(rng, sse2->blocksPerMacroblock);
            st.ApplyTo(*sse2);
            st.ApplyTo(*intel);
            ASSERT_EQ(sse2->QuantizeAndCodeBlocks(st.coef, st.modes), 0);
            ASSERT_EQ(intel->QuantizeAndCodeBlocks(st.coef, st.modes), 0);
            // Covers the fill after each code too, so both coders must also write equally far into
            // every buffer.
            ASSERT_EQ(std::memcmp(sse2->blockCodeBuffer, intel->blockCodeBuffer, sizeof intel->blockCodeBuffer), 0);
            ASSERT_EQ(std::memcmp(sse2->blockBitCount, intel->blockBitCount, sizeof intel->blockBitCount), 0);
            for (int m = 0; m < 5; ++m) {
                // Runs over all six entries even with four blocks a macroblock, so the unused
                // classes must agree as well.
                for (int b = 0; b < 6; ++b) {
                    ASSERT_EQ(sse2->macroblock[m].blockClass[b], intel->macroblock[m].blockClass[b]);
                    if (b < sse2->blocksPerMacroblock) {
                        // Coding stores the class it used, record class plus offset, back into the
                        // record.
                        ASSERT_EQ(sse2->macroblock[m].blockClass[b],
                                  st.records[m].blockClass[b] + static_cast<int>(st.offsets[m * sse2->blocksPerMacroblock + b]));
                    }
                }
            }
        }
    }
}

TEST_F(Sse2TrialsTest, QuantizeAndCodeBlocksStopsAtARefusedBlock) {
    Rng rng(3);
    const CodingState good = RandomCodingState(rng, 6);
    struct Case {
        const char* name;
        uint32_t mode;     // of block 3
        int32_t offset;    // of block 3 (its record class is 2)
        DVStatus expected;
        // Both coders stop at the same block but report different statuses, so each has its own
        // expected value.
        DVStatus intelExpected;
    };
    const Case cases[] = {
        {"DCT mode 2", 2, 1, kDVErrInvalidDCTMode, kDVErrInvalidParameter},
        {"class past 3", 0, 2, kDVErrInvalidParameter, kDVErrInvalidQuantizationSteps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CodingState st = good;
        st.modes[3] = c.mode;
        // With offset 1 the class becomes 3, which is valid, so the DCT mode alone causes the
        // refusal. With offset 2 it becomes 4.
        st.records[0].blockClass[3] = 2;
        st.offsets[3] = static_cast<uint32_t>(c.offset);
        auto sse2 = std::make_unique<DVVideoSegment_IntelSSE2>(2);
        auto intel = std::make_unique<DVVideoSegment_Intel>(2);
        st.ApplyTo(*sse2);
        st.ApplyTo(*intel);
        EXPECT_EQ(sse2->QuantizeAndCodeBlocks(st.coef, st.modes), c.expected);
        EXPECT_EQ(intel->QuantizeAndCodeBlocks(st.coef, st.modes), c.intelExpected);
        for (int k = 0; k < 3; ++k) EXPECT_NE(sse2->blockBitCount[k], kUntouched) << "block " << k;
        EXPECT_EQ(std::memcmp(sse2->blockCodeBuffer, intel->blockCodeBuffer, sizeof intel->blockCodeBuffer), 0);
        // The record is updated before the block is refused, so it holds the new class, even 4,
        // although block 3 has no code.
        EXPECT_EQ(sse2->macroblock[0].blockClass[3], 2 + c.offset);
        for (int k = 3; k < 30; ++k) {
            EXPECT_EQ(sse2->blockBitCount[k], kUntouched) << "block " << k;
            for (int byte = 0; byte < kBlockCodeBufferBytes; ++byte) ASSERT_EQ(sse2->blockCodeBuffer[k][byte], kCanary);
        }
        // Later blocks keep their record class, which shows that offsets are added block by block
        // and not in a pass over the segment beforehand.
        for (int k = 4; k < 30; ++k) {
            EXPECT_EQ(sse2->macroblock[k / 6].blockClass[k % 6], good.records[k / 6].blockClass[k % 6]) << "block " << k;
        }
    }
    // No blocks: nothing is coded; more than six a macroblock: refused.
    auto sse2 = std::make_unique<DVVideoSegment_IntelSSE2>(2);
    good.ApplyTo(*sse2);
    sse2->blocksPerMacroblock = 0;
    EXPECT_EQ(sse2->QuantizeAndCodeBlocks(good.coef, good.modes), 0);
    sse2->blocksPerMacroblock = 7;
    EXPECT_EQ(sse2->QuantizeAndCodeBlocks(good.coef, good.modes), kDVErrInvalidDCTsPerMacroblock);
    // The block count is still 7 here, so this status shows that the null pointer is checked
    // before the count.
    EXPECT_EQ(sse2->QuantizeAndCodeBlocks(nullptr, good.modes), kDVErrInvalidParameter);
    // Covers the three calls above together: none of them coded a block, and the class checked
    // below shows that no offset was applied to the first block.
    for (uint32_t c : sse2->blockBitCount) EXPECT_EQ(c, kUntouched);
    EXPECT_EQ(sse2->macroblock[0].blockClass[0], good.records[0].blockClass[0]);
}

}  // namespace

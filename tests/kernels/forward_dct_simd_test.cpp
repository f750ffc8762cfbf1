// SIMD fetch and forward transform: the three bodies bit-exact against a scalar lane model of
// their arithmetic (with the 32-bit differences of the 8x8 column stage), modes and activities
// identical to the portable body and coefficients within one unit, the side outputs, the raster
// readers of the SSE and MMX bodies, and the known answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/forward_dct_simd.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_simd_lane_model.h"
#include "formatters/formatter_factory.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::BlockArea;
using kernels_test::Lcg;
using kernels_test::RasterFormat;
using kernels_test::RecordingInputFormatter;
namespace lm = lane_model;
using lm::i16;
using lm::ModelForward;
using lm::ModelMeasure;
using lm::ModelReadSample;

// ---------------------------------------------------------------------------------------
// Fixtures.

struct Encode {
    // The context is cleared before InitEncode runs, so any field the helper leaves alone is zero.
    // The format is a member declared ahead of the context because its pointer is handed over in
    // the constructor body and has to be valid by then.
    Encode(uint32_t sampling, uint32_t order, uint32_t rowBytes) : format(4, order, 1, 1, 1) {
        std::memset(&context, 0, sizeof context);
        kernels_test::InitEncode(&context, 2 * rowBytes + (1u << 16), format.get(), 2u, sampling, 0);
    }
    RasterFormat format;
    KernelContext context;
};

// Room for one segment of five macroblocks with six blocks each: 30 blocks of 64 coefficients.
// Counts take two entries per block, and the tests read the even one. Everything starts at zero,
// so an entry a body never wrote can be told from a written one where the expected value is not
// zero, as with the hints.
struct Outputs {
    std::vector<int16_t> coefficients = std::vector<int16_t>(30 * 64, 0);
    uint32_t modes[30] = {}, counts[60] = {}, activities[30] = {}, hints[30] = {};
    uint8_t flags[30] = {};
    uint32_t mask = 0;
};

// 8-bit block content of several kinds, including extreme 0/255 contrast.
void RandomSamples(Lcg& rng, int16_t* block) {
    // Uniform includes both ends, so kinds 6 and 7 both reach the default case and about a quarter
    // of the blocks are flat.
    const int kind = rng.Uniform(0, 7);
    const int base = rng.Uniform(0, 255);
    for (int i = 0; i < 64; ++i) {
        const int r = i / 8, c = i % 8;
        int v;
        switch (kind) {
            case 0: v = rng.Uniform(0, 255); break;
            case 1: v = (rng.Next() & 1) ? 255 : 0; break;  // extreme contrast
            // Even lines sit 20 to 40 above the base and odd lines within 3 of it. The strong
            // difference between neighbouring lines is the content that pulls the mode decision
            // towards 2-4-8.
            case 2: v = base + ((r & 1) ? rng.Uniform(-3, 3) : rng.Uniform(20, 40)); break;
            // A slope of 8 per column and -4 per row with a little noise: smooth content with
            // hardly any line-to-line contrast.
            case 3: v = base + 8 * c - 4 * r + rng.Uniform(-2, 2); break;
            case 4: v = ((r ^ c) & 1) ? 255 : 0; break;
            // Roughly a third of the samples follow a top/bottom split and the others a left/right
            // split, which mixes hard horizontal and vertical edges in one block.
            case 5: v = ((rng.Next() >> 3) % 3 == 0) ? (r < 4 ? 0 : 255) : (c < 4 ? 255 : 0); break;
            default: v = base; break;
        }
        // The cases above may leave the 8-bit range, for instance base 250 plus 40 gives 290; the
        // clamp brings it back to 255, since the mode measurement is only compared on 8-bit
        // samples.
        block[i] = static_cast<int16_t>(std::clamp(v, 0, 255));
    }
}

// Samples far outside the 8-bit range (x 16 they still fit 16 bits), where the column
// stage's differences and their doubles leave 16 bits: the 32-bit path against the 16-bit one.
void WideSamples(Lcg& rng, int16_t* block) {
    const int kind = rng.Uniform(0, 3);
    // The spans are bounded by the x 16 scaling: 2047 x 16 = 32752 and, for the -span - 1 case,
    // -2048 x 16 = -32768, the very ends of the 16-bit range. A wider span would wrap before the
    // transform starts.
    const int span = kind == 0 ? 2047 : (kind == 1 ? 1024 : 600);
    for (int i = 0; i < 64; ++i) {
        const int r = i / 8, c = i % 8;
        int v;
        switch (kind) {
            case 0: v = (rng.Next() & 1) ? span : -span - 1; break;
            case 1: v = ((r ^ c) & 1) ? span : -span; break;
            default: v = rng.Uniform(-span, span); break;
        }
        block[i] = static_cast<int16_t>(v);
    }
}

// Runs the SSE2 body over one segment in the layout these tests share, six blocks per macroblock.
// With `single` at 0 the samples come from the formatter's queue, so the caller queues the
// macroblocks first; the zero raster is only there to give a valid pointer.
void RunSse2(Encode& e, RecordingInputFormatter& formatter, const MacroblockLocation* locations, Outputs& o,
             int32_t single = 0) {
    static const uint8_t raster[4096] = {};
    FetchAndForwardDCT_SSE2(raster, &e.context, locations, o.coefficients.data(), o.modes, o.counts, o.activities,
                            2880, 1, 6, o.flags, single, &formatter, o.hints, &o.mask);
}

// ---------------------------------------------------------------------------------------

// Five macroblocks of six blocks from `fill`, queued for the formatter.
std::vector<BlockArea> QueueMacroblocks(Lcg& rng, RecordingInputFormatter& formatter, void (*fill)(Lcg&, int16_t*)) {
    // The same areas go to the formatter and back to the caller, so the model later works from
    // exactly the samples that the body consumed.
    std::vector<BlockArea> areas(5);
    for (auto& a : areas) {
        a.fill(0);
        for (int k = 0; k < 6; ++k) fill(rng, &a[64 * k]);
        formatter.queue.push_back(a);
    }
    return areas;
}

// Block b of the queued macroblocks as the transform reads it (x 16, wrapping).
std::array<i16, 64> ScaledBlock(const std::vector<BlockArea>& areas, int b) {
    std::array<i16, 64> s;
    // Blocks are numbered across the segment: block 13 is block 1 of macroblock 2 and starts at
    // sample 64 of that area. The product is formed in int and then cut to 16 bits.
    for (int i = 0; i < 64; ++i) s[i] = static_cast<i16>(areas[b / 6][64 * (b % 6) + i] * 16);
    return s;
}

// Counts the AC coefficients outside -255..255. Position 0 is left out because it holds the DC,
// and the limits themselves do not count: 255 adds nothing, 256 adds one.
uint32_t CountBig(const std::array<i16, 64>& coefficients) {
    uint32_t count = 0;
    for (int p = 1; p < 64; ++p) count += (coefficients[p] > 255 || coefficients[p] < -255) ? 1 : 0;
    return count;
}

// Segments of blocks from `fill` through the SSE2 body against the lane model: coefficients
// and side outputs, and the mode and activity wherever the samples are 8-bit (the measurement
// assumes them); 248 forced one segment in `forcedOdds`. Returns the 8x8 blocks seen.
int CheckAgainstLaneModel(void (*fill)(Lcg&, int16_t*), uint32_t seed, int blocks, int forcedOdds) {
    Encode e(kKernelSampling411, 1, 1440);
    RecordingInputFormatter formatter;
    const MacroblockLocation locations[5] = {{0, 0, 0}, {32, 0, 0}, {64, 8, 0}, {96, 16, 0}, {704, 24, 1}};
    Lcg rng(seed);
    int eightByEight = 0;
    // Work goes by whole segments, so the number of blocks checked is `blocks` rounded up to a
    // multiple of 30.
    for (int done = 0; done < blocks; done += 30) {
        const std::vector<BlockArea> areas = QueueMacroblocks(rng, formatter, fill);
        // Uniform includes its upper end, so 0 to forcedOdds - 1 gives a chance of one in
        // forcedOdds; with 1 every segment would be forced.
        e.context.encForce248 = rng.Uniform(0, forcedOdds - 1) == 0 ? 1 : 0;
        Outputs o;
        RunSse2(e, formatter, locations, o);
        for (int b = 0; b < 30; ++b) {
            std::array<i16, 64> s = ScaledBlock(areas, b);
            int64_t activity = 0;
            uint32_t mode = ModelMeasure(s.data(), false, e.context.encForce248 != 0, false, &activity);
            // 255 x 16 = 4080 is the largest scaled 8-bit sample. A single sample outside 0..4080
            // takes the block out of the mode and activity comparison.
            if (std::all_of(s.begin(), s.end(), [](i16 v) { return v >= 0 && v <= 255 * 16; })) {
                EXPECT_EQ(o.modes[b], mode) << done + b;
                EXPECT_EQ(o.activities[b], static_cast<uint32_t>(activity)) << done + b;
            } else {
                // For wide samples the body's own choice of mode is adopted, so that the transform
                // can still be compared in the mode that was actually used.
                mode = o.modes[b];
            }
            const std::array<i16, 64> expected = ModelForward(s.data(), mode != 0);
            EXPECT_EQ(std::memcmp(expected.data(), &o.coefficients[64 * b], 128), 0) << done + b;
            const uint32_t count = CountBig(expected);
            // The flag, the low bit of the hint and the block's mask bit all say whether the count
            // is above zero. One big coefficient gives flag 1, hint 3 and bit b set; none gives 0,
            // 2 and a clear bit.
            EXPECT_EQ(o.counts[2 * b], count);
            EXPECT_EQ(o.flags[b], count ? 1 : 0);
            EXPECT_EQ(o.hints[b], count ? 3u : 2u);
            EXPECT_EQ((o.mask >> b) & 1u, count ? 1u : 0u);
            // The fatal ASSERT macros need a function returning void, so this one uses EXPECT and
            // stops by hand at the first bad block. Without the early return one error would flood
            // the log.
            if (::testing::Test::HasFailure()) return eightByEight;
            eightByEight += mode == 0 ? 1 : 0;
        }
        // Drops the recorded calls so that they do not pile up over a long run.
        formatter.calls.clear();
    }
    return eightByEight;
}

TEST(ForwardSse2, BitExactAgainstLaneModelWithSideOutputs) {
    CheckAgainstLaneModel(RandomSamples, 2024, lm::kRandomBlocks, 16);
}

// The mode measurement assumes 8-bit samples; the transform of either mode stays exact.
TEST(ForwardSse2, WideSamplesTransformBitExactAgainstLaneModel) {
    Lcg rng(77);
    int eightByEight = 0;
    for (int done = 0; done < lm::kRandomBlocks / 4; done += 30) {
        Encode e(kKernelSampling420, 1, 1440);
        // A quarter of the segments are forced to 2-4-8, so wide samples go through both
        // transforms even where the measurement would seldom pick that mode.
        e.context.encForce248 = rng.Uniform(0, 3) == 0 ? 1 : 0;
        RecordingInputFormatter formatter;
        const std::vector<BlockArea> areas = QueueMacroblocks(rng, formatter, WideSamples);
        const MacroblockLocation locations[5] = {};
        Outputs o;
        RunSse2(e, formatter, locations, o);
        for (int b = 0; b < 30; ++b) {
            std::array<i16, 64> s = ScaledBlock(areas, b);
            // The model is told the mode the body reported; neither the mode nor the activity is
            // checked here, because the samples lie outside what the measurement is made for.
            const std::array<i16, 64> expected = ModelForward(s.data(), o.modes[b] != 0);
            ASSERT_EQ(std::memcmp(expected.data(), &o.coefficients[64 * b], 128), 0) << done + b;
            ASSERT_EQ(o.counts[2 * b], CountBig(expected));
            eightByEight += o.modes[b] == 0 ? 1 : 0;
        }
    }
    // Guards the test itself: if nearly all blocks went to 2-4-8, the 32-bit differences of the
    // 8x8 column stage would hardly be exercised and the comparison above would pass without
    // proving much.
    EXPECT_GT(eightByEight, 1000);
}

// Blocks whose eight lines repeat one line (flat areas, vertical edges), the line of any
// content above or of samples far outside the 8-bit range.
void AlikeRowSamples(Lcg& rng, int16_t* block) {
    if (rng.Uniform(0, 3) == 0) {
        WideSamples(rng, block);
    } else {
        RandomSamples(rng, block);
    }
    for (int i = 8; i < 64; ++i) block[i] = block[i % 8];
}

// The transform of blocks whose rows are alike takes a path of its own: bit-exact against the
// lane model, in both modes.
TEST(ForwardSse2, AlikeRowsBitExactAgainstLaneModel) {
    // Equal lines have no line-to-line difference, which favours the 8x8 DCT, and only one segment
    // in eight is forced the other way. At least half of the blocks must therefore come back as
    // 8x8, or the alike-rows path has not been tested in that mode.
    EXPECT_GT(CheckAgainstLaneModel(AlikeRowSamples, 4242, lm::kRandomBlocks / 4, 8), lm::kRandomBlocks / 8);
}

// The alike-rows column phase against the general one on any row-stage output whose rows
// are alike, 16-bit extremes included.
TEST(ForwardSse2, AlikeRowsColumnPhaseEqualsGeneral) {
    using namespace forward_simd;
    Lcg rng(99);
    // The values sit on both sides of the points where a sum or a doubling leaves 16 bits: 16383
    // doubles to 32766, while 16384 doubles to 32768 and no longer fits.
    const int16_t edges[] = {-32768, -32767, -16385, -16384, -1, 0, 1, 255, 256, 16383, 16384, 32767};
    for (int n = 0; n < 20000; ++n) {
        alignas(16) int16_t row[8];
        for (int h = 0; h < 8; ++h) {
            const int kind = rng.Uniform(0, 3);
            row[h] = kind == 0 ? edges[rng.Uniform(0, 11)]
                               : static_cast<int16_t>(kind == 1 ? rng.Uniform(-32768, 32767) : rng.Uniform(-600, 600));
            // Zeroes about a quarter of the lanes, so columns without any content occur next to
            // extreme ones.
            if (rng.Uniform(0, 3) == 0) row[h] = 0;
        }
        RowPass pass{};
        for (V& x : pass.X) x = Load(row);
        // Confirms the precondition of ColumnPhaseAlikeRows, which is compared with the general
        // phase only on rows that are really equal.
        ASSERT_TRUE(RowsAlike(pass));
        alignas(16) int16_t general[64], alike[64];
        const uint32_t generalCount = ColumnPhase(pass, false, general);
        const uint32_t alikeCount = ColumnPhaseAlikeRows(pass, alike);
        ASSERT_EQ(std::memcmp(general, alike, sizeof general), 0) << n;
        ASSERT_EQ(generalCount, alikeCount) << n;
        // One differing lane of one row is not alike.
        pass.X[1 + rng.Uniform(0, 6)] = Add(pass.X[0], _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 1));
        // The change hits one of rows 1 to 7 and only the last lane, so a test that skipped a row
        // or compared just part of the register would be caught over the many rounds.
        ASSERT_FALSE(RowsAlike(pass));
    }
}

// The flat-block row and column phases against the general ones on every 16-bit sample (scaled
// as the SSE2 body reads the formatter's samples, unscaled as the SSE body reads its own) and
// every row-stage X0; the flat test against one differing sample anywhere.
// Whether the 64 samples of a block are equal: the two tests the fetch loop makes.
bool FlatBlock(const int16_t* samples) {
    // Neither test is enough alone. A vertical edge repeats its first line and passes
    // RepeatedLines, but that line is not flat; FlatLine then settles the question for the whole
    // block once all lines are known to be equal.
    return forward_simd::RepeatedLines(samples) && forward_simd::FlatLine(samples);
}

// Goes through the whole 16-bit range instead of sampling it, so a rounding or wrapping difference
// at a single value shows up. The shortcut phases must match the general ones in the registers and
// in the sums kept for the mode measurement, since either could change the result.
TEST(ForwardSse2, FlatBlockPhasesEqualGeneral) {
    using namespace forward_simd;
    alignas(16) int16_t block[64];
    for (int scale : {0, kSampleScale}) {
        // The counter is an int because an int16_t could never get past 32767 and the loop would
        // not end.
        for (int v = -32768; v <= 32767; ++v) {
            std::fill(block, block + 64, static_cast<int16_t>(v));
            ASSERT_TRUE(FlatBlock(block));
            RowPass general, flat;
            RowPhase(block, Body::kSse2, &general, scale);
            const int16_t x0 = FlatRowPhase(block[0], &flat, scale);
            // FlatRowPhase also returns the DC lane, which FlatColumnPhase takes as its input. The
            // cast keeps the low 16 of the 32 bits read from the register, which is lane 0.
            ASSERT_EQ(x0, static_cast<int16_t>(_mm_cvtsi128_si32(general.X[0])));
            ASSERT_EQ(flat.squares, general.squares) << v << " " << scale;
            ASSERT_EQ(flat.evenTerms, general.evenTerms) << v;
            ASSERT_EQ(flat.oddTerms, general.oddTerms) << v;
            for (int r = 0; r < 8; ++r) {
                // The compare sets both bytes of each equal lane and movemask gathers one bit per
                // byte, so 0xFFFF means that all eight lanes agree.
                ASSERT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi16(flat.X[r], general.X[r])), 0xFFFF) << v << " " << r;
            }
        }
    }
    // The DC-only column phase against the general one on every X0.
    for (int v = -32768; v <= 32767; ++v) {
        RowPass pass{};
        // The cast to uint16_t stops sign extension. Without it -1 would become 0xFFFFFFFF and
        // fill lanes 0 and 1; with it only lane 0 is set and the other seven stay zero.
        for (V& x : pass.X) x = _mm_cvtsi32_si128(static_cast<uint16_t>(v));
        alignas(16) int16_t general[64], flat[64];
        // Only the DC can be nonzero here, and the DC is not among the counted coefficients, so
        // the count is zero however large X0 is.
        ASSERT_EQ(ColumnPhase(pass, false, general), 0u);
        FlatColumnPhase(static_cast<int16_t>(v), flat);
        ASSERT_EQ(std::memcmp(general, flat, sizeof general), 0) << v;
    }
    Lcg rng(5);
    for (int i = 0; i < 64; ++i) {
        std::fill(block, block + 64, static_cast<int16_t>(rng.Uniform(-32768, 32767)));
        // Flipping one bit always gives a different value, so the block is sure to be no longer
        // flat. The loop puts the odd sample at each of the 64 positions in turn, the first one
        // included.
        block[i] = static_cast<int16_t>(block[i] ^ (1 << rng.Uniform(0, 15)));
        ASSERT_FALSE(FlatBlock(block)) << i;
    }
}

// The row phase of blocks whose lines repeat against the general one on lines of any content
// (16-bit extremes included), both scales; the repeat test against one differing sample.
TEST(ForwardSse2, RepeatedLinesRowPhaseEqualsGeneral) {
    using namespace forward_simd;
    Lcg rng(31);
    // Besides the 16-bit ends, the list brackets the range that survives x 16: -2048 and 2047
    // still fit, -2049 and 2048 wrap. The shortcut has to wrap just as the general phase does.
    const int16_t edges[] = {-32768, -32767, -2049, -2048, -1, 0, 1, 255, 2047, 2048, 32767};
    alignas(16) int16_t block[64];
    for (int n = 0; n < 20000; ++n) {
        const int kind = rng.Uniform(0, 3);
        for (int h = 0; h < 8; ++h) {
            // A quarter of the lines take edge values, a quarter any 16-bit value, and half
            // ordinary 8-bit samples.
            block[h] = kind == 0   ? edges[rng.Uniform(0, 10)]
                       : kind == 1 ? static_cast<int16_t>(rng.Uniform(-32768, 32767))
                                   : static_cast<int16_t>(rng.Uniform(0, 255));
        }
        for (int i = 8; i < 64; ++i) block[i] = block[i % 8];
        ASSERT_TRUE(RepeatedLines(block));
        for (int scale : {0, kSampleScale}) {
            RowPass general, repeated;
            RowPhase(block, Body::kSse2, &general, scale);
            RepeatedLinesRowPhase(block, &repeated, scale);
            ASSERT_EQ(repeated.squares, general.squares) << n;
            ASSERT_EQ(repeated.evenTerms, general.evenTerms) << n;
            ASSERT_EQ(repeated.oddTerms, general.oddTerms) << n;
            for (int r = 0; r < 8; ++r) {
                ASSERT_EQ(_mm_movemask_epi8(_mm_cmpeq_epi16(repeated.X[r], general.X[r])), 0xFFFF) << n << " " << r;
            }
        }
        const int i = rng.Uniform(8, 63);
        block[i] = static_cast<int16_t>(block[i] ^ (1 << rng.Uniform(0, 15)));
        ASSERT_FALSE(RepeatedLines(block)) << i;
    }
}

TEST(ForwardSse2, ModesActivitiesEqualAndCoefficientsWithinOneOfPortable) {
    Encode e(kKernelSampling420, 1, 1440);
    RecordingInputFormatter formatter;
    const MacroblockLocation locations[5] = {{0, 0, 0}, {16, 0, 0}, {32, 16, 0}, {48, 32, 0}, {64, 48, 0}};
    Lcg rng(7);
    int worst = 0;
    for (int done = 0; done < lm::kRandomBlocks; done += 30) {
        std::vector<BlockArea> areas(5);
        for (auto& a : areas) {
            a.fill(0);
            for (int k = 0; k < 6; ++k) RandomSamples(rng, &a[64 * k]);
        }
        Outputs simd, portable;
        // The same five areas are queued once before each body, because each run takes its own
        // macroblocks from the queue.
        for (auto& a : areas) formatter.queue.push_back(a);
        RunSse2(e, formatter, locations, simd);
        for (auto& a : areas) formatter.queue.push_back(a);
        static const uint8_t raster[16] = {};
        FetchAndForwardDCT(raster, &e.context, locations, portable.coefficients.data(), portable.modes,
                           portable.counts, portable.activities, 2880, 1, 6, portable.flags, 0, &formatter,
                           portable.hints, &portable.mask);
        // Mode and activity have to agree exactly: a different mode would mean a different
        // transform, and the tolerance of one unit on the coefficients would then be meaningless.
        for (int b = 0; b < 30; ++b) {
            ASSERT_EQ(simd.modes[b], portable.modes[b]) << done + b;
            ASSERT_EQ(simd.activities[b], portable.activities[b]) << done + b;
        }
        for (size_t i = 0; i < simd.coefficients.size(); ++i)
            worst = std::max(worst, std::abs(simd.coefficients[i] - portable.coefficients[i]));
        // The worst difference is carried over from segment to segment, so the limit applies to
        // the run as a whole.
        ASSERT_LE(worst, 1) << "at " << done;
        formatter.calls.clear();
    }
}

TEST(ForwardSse2, ExtremeContrastStaysWithinOneOfPortable) {
    // 0/255 patterns whose odd-symmetric differences drive p0 - p1, (b0 - b1) << 1 and
    // (c0 - c3) << 1 of the 8x8 column stage beyond the 16-bit range; bit-exact against the
    // lane model's 32-bit differences.
    Encode e(kKernelSampling411, 1, 1440);
    RecordingInputFormatter formatter;
    const MacroblockLocation locations[5] = {};
    int worst = 0;
    int blocks = 0;
    // The step of 90 is 30 blocks times the 3 by which the pattern grows from block to block, so
    // the segments join up: the first uses 0, 3, ... 87 and the next starts at 90.
    for (uint32_t pattern = 0; pattern < 65536; pattern += 5 * 6 * 3) {
        std::vector<BlockArea> areas(5);
        for (int m = 0; m < 5; ++m) {
            areas[m].fill(0);
            for (int k = 0; k < 6; ++k) {
                const uint32_t bits = pattern + 3 * (6 * m + k);
                for (int i = 0; i < 64; ++i) {
                    const int r = i / 8, c = i % 8;
                    // Each sample mixes a bit chosen by its row (0, 2, ... 14) with one chosen by
                    // its column (0, 5, 10, 15, 4, 9, 14, 3), and the right half is inverted when
                    // bit 15 is set. That yields full-contrast blocks with many different row and
                    // column symmetries.
                    const int bit = ((bits >> (2 * r)) ^ (bits >> ((c * 5) % 16)) ^ (c < 4 ? 0 : (bits >> 15))) & 1;
                    areas[m][64 * k + i] = static_cast<int16_t>(bit ? 255 : 0);
                }
            }
        }
        Outputs simd, portable;
        for (auto& a : areas) formatter.queue.push_back(a);
        RunSse2(e, formatter, locations, simd);
        for (auto& a : areas) formatter.queue.push_back(a);
        static const uint8_t raster[16] = {};
        FetchAndForwardDCT(raster, &e.context, locations, portable.coefficients.data(), portable.modes,
                           portable.counts, portable.activities, 2880, 1, 6, portable.flags, 0, &formatter,
                           portable.hints, &portable.mask);
        for (int b = 0; b < 30; ++b) {
            ASSERT_EQ(simd.modes[b], portable.modes[b]);
            ASSERT_EQ(simd.activities[b], portable.activities[b]);
            i16 samples[64];
            for (int i = 0; i < 64; ++i) samples[i] = static_cast<i16>(areas[b / 6][64 * (b % 6) + i] * 16);
            // The model check runs in the mode the SSE2 body reported, which the lines above have
            // already matched with the portable one.
            const std::array<i16, 64> expected = ModelForward(samples, simd.modes[b] != 0);
            ASSERT_EQ(std::memcmp(expected.data(), &simd.coefficients[64 * b], 128), 0) << pattern << " " << b;
        }
        for (size_t i = 0; i < simd.coefficients.size(); ++i)
            worst = std::max(worst, std::abs(simd.coefficients[i] - portable.coefficients[i]));
        blocks += 30;
        formatter.calls.clear();
    }
    // The loop makes 729 segments, 21870 blocks in all; the bound catches an edit to the step or
    // range that would leave the test almost empty.
    EXPECT_GT(blocks, 2000);
    EXPECT_LE(worst, 1);
}

TEST(ForwardSse2, SingleMacroblockReadsTheRasterPointerAndSkipsTheFormatter) {
    Encode e(kKernelSampling411, 1, 1440);
    RecordingInputFormatter formatter;
    const MacroblockLocation locations[5] = {};
    int16_t raster[64];
    for (int i = 0; i < 64; ++i) raster[i] = static_cast<int16_t>(128);
    Outputs o;
    // With `single` set to 1 the first argument is read as 16-bit samples already in block order,
    // not as picture bytes, hence the cast.
    FetchAndForwardDCT_SSE2(reinterpret_cast<const uint8_t*>(raster), &e.context, locations, o.coefficients.data(),
                            o.modes, o.counts, o.activities, 2880, 1, 6, o.flags, 1, &formatter, o.hints, &o.mask);
    EXPECT_TRUE(formatter.calls.empty());
    EXPECT_EQ(o.coefficients[0], 0);  // flat 128
    EXPECT_EQ(o.activities[0], 0u);
    EXPECT_EQ(o.modes[6], 0u);        // macroblock 1 not touched
    // A processed block gets hint 2 or 3, so a zero here shows that the second macroblock was
    // never reached.
    EXPECT_EQ(o.hints[6], 0u);
}

TEST(ForwardKnownAnswers, FlatBlocksTieAndForcedMode) {
    Encode e(kKernelSampling411, 1, 1440);
    RecordingInputFormatter formatter;
    const MacroblockLocation locations[5] = {};
    BlockArea area{};
    const int flat[6] = {0, 128, 255, 17, 200, 90};
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 64; ++i) area[64 * k + i] = static_cast<int16_t>(flat[k]);
    for (int m = 0; m < 5; ++m) formatter.queue.push_back(area);
    Outputs o;
    // Bit 31 lies above the 30 blocks of a segment, so it belongs to none of them and must come
    // through unchanged.
    o.mask = 0x80000000u;
    RunSse2(e, formatter, locations, o);
    for (int k = 0; k < 6; ++k) {
        // The DC of a flat block is twice the sample less 256: 0 gives -256, 128 gives 0 and 255
        // gives 254.
        EXPECT_EQ(o.coefficients[64 * k], 2 * flat[k] - 256);
        for (int p = 1; p < 64; ++p) ASSERT_EQ(o.coefficients[64 * k + p], 0);
        EXPECT_EQ(o.activities[k], 0u);
        EXPECT_EQ(o.modes[k], 0u);
        EXPECT_EQ(o.hints[k], 2u);
        EXPECT_EQ(o.flags[k], 0);
    }
    EXPECT_EQ(o.mask, 0x80000000u);  // other bits kept, none set

    // Activity equal to 20 x D takes the 2-4-8 DCT; one more changed pair gives the 8x8 DCT.
    BlockArea tie{};
    // Lines of 100 and 99 have the mean 99.5, so the squared deviations come to 64 x 0.25 = 16.
    // The pairs changed below keep their sums, so the mean stays and they add 2 x 144 + 2 x 4 + 2
    // x 4 = 304, which makes 320, or 20 x 16.
    for (int i = 0; i < 64; ++i) tie[i] = static_cast<int16_t>((i / 8) % 2 ? 99 : 100);
    const int changes[4][2] = {{12, -12}, {2, -2}, {2, -2}, {1, -1}};
    for (int j = 0; j < 3; ++j) {
        tie[2 * j] = static_cast<int16_t>(tie[2 * j] + changes[j][0]);
        tie[2 * j + 1] = static_cast<int16_t>(tie[2 * j + 1] + changes[j][1]);
    }
    BlockArea more = tie;
    // One more balanced pair adds 2 x 1 to the activity, 322 instead of 320, while the line sums
    // and with them the line-to-line difference stay the same. That is the smallest step past the
    // tie.
    more[6] = static_cast<int16_t>(more[6] + 1);
    more[7] = static_cast<int16_t>(more[7] - 1);
    // Only macroblock 0 holds the tie, so its first block is index 0 and the first block of the
    // variant is index 6.
    for (int m = 0; m < 5; ++m) formatter.queue.push_back(m == 0 ? tie : more);
    Outputs t;
    RunSse2(e, formatter, locations, t);
    EXPECT_EQ(t.activities[0], 320u);
    EXPECT_EQ(t.modes[0], 1u);
    EXPECT_EQ(t.activities[6], 322u);
    EXPECT_EQ(t.modes[6], 0u);

    // Alternating lines of 0 and 255: 2-4-8, S(0,0) = -1, D(0,0) = -510, one big coefficient.
    BlockArea alternating{};
    for (int i = 0; i < 64; ++i) alternating[i] = static_cast<int16_t>((i / 8) % 2 ? 255 : 0);
    formatter.queue.push_back(alternating);
    Outputs a;
    a.mask = 0;
    static const uint8_t raster[16] = {};
    FetchAndForwardDCT_SSE2(raster, &e.context, locations, a.coefficients.data(), a.modes, a.counts, a.activities,
                            2880, 1, 6, a.flags, 0, &formatter, a.hints, &a.mask);
    EXPECT_EQ(a.modes[0], 1u);
    // The mean is 127.5, and 2 x 127.5 - 256 = -1. The line difference lands at index 1 as -510;
    // being below -255 it is the one counted coefficient, which sets the flag, the low hint bit
    // and mask bit 0.
    EXPECT_EQ(a.coefficients[0], -1);
    EXPECT_EQ(a.coefficients[1], -510);
    EXPECT_EQ(a.counts[0], 1u);
    EXPECT_EQ(a.flags[0], 1);
    EXPECT_EQ(a.hints[0], 3u);
    EXPECT_EQ(a.mask & 1u, 1u);

    // encForce248: every block 2-4-8, activities still written.
    e.context.encForce248 = 1;
    for (int m = 0; m < 5; ++m) formatter.queue.push_back(area);
    Outputs f;
    // The flat blocks have activity 0, the same as the default of Outputs. Starting from 77 proves
    // that the zeros were really written although the mode was forced.
    std::fill(std::begin(f.activities), std::end(f.activities), 77u);
    RunSse2(e, formatter, locations, f);
    for (int b = 0; b < 30; ++b) {
        // These are the flat blocks that came out as mode 0 earlier in the test, so a 1 here can
        // only come from the forcing.
        EXPECT_EQ(f.modes[b], 1u);
        EXPECT_EQ(f.activities[b], 0u);
    }
}

// ---------------------------------------------------------------------------------------
// SSE and MMX bodies: their own readers of 8-bit rasters.

constexpr int kRasterWidth = 720;

TEST(ForwardReaders, KnownSamples) {
    KernelContext c{};
    c.encTwoSampleOrder = 0;
    c.encChromaFirstOrder = 0;  // B G R A
    std::vector<uint8_t> raster(8 * 4 * 64, 0);
    auto pixel = [&](int p, int r, int g, int b) {
        // Bytes are stored in B, G, R order and the fourth stays zero. The index counts pixels
        // along the first line, the only one the checks below read.
        raster[4 * p] = uint8_t(b), raster[4 * p + 1] = uint8_t(g), raster[4 * p + 2] = uint8_t(r);
    };
    pixel(0, 255, 0, 0);
    pixel(8, 255, 255, 255);
    c.enc411 = 1;
    const MacroblockLocation at{0, 0, 0};
    // Results are on the x 16 scale: 1220 is 76.25, and the limits 16 and 4064 are 1 and 254.
    // White and black luma therefore stop at those limits, while black chroma sits at the neutral
    // 128 x 16 = 2048.
    EXPECT_EQ(ModelReadSample(raster, 4 * 64 * 8, c, at, 0, 0, 0), 1220);
    EXPECT_EQ(ModelReadSample(raster, 4 * 64 * 8, c, at, 4, 0, 0), 4064);  // Cr clamped from 4135
    EXPECT_EQ(ModelReadSample(raster, 4 * 64 * 8, c, at, 5, 0, 0), 1344);
    EXPECT_EQ(ModelReadSample(raster, 4 * 64 * 8, c, at, 1, 0, 0), 4064);  // white
    EXPECT_EQ(ModelReadSample(raster, 4 * 64 * 8, c, at, 0, 0, 1), 16);    // black
    EXPECT_EQ(ModelReadSample(raster, 4 * 64 * 8, c, at, 5, 0, 1), 2048);  // black Cb
}

// One combination of body, sampling and byte order. The name becomes the suffix of the generated
// test, so it has to be unique and made of letters and digits only, as GoogleTest requires.
struct ReaderCase {
    const char* name;
    uint32_t sampling;
    uint32_t order;  // 1, 2 two-sample; 4, 8 four-sample
    bool mmx;
};

class ForwardReaderModel : public ::testing::TestWithParam<ReaderCase> {};

// Runs the body on a raster and has the model read the same pixels block by block, so that sample
// fetch, mode measurement and transform are checked together. A failure in the coefficients alone
// points to the transform; one in mode or activity too may start at the reader.
TEST_P(ForwardReaderModel, BitExactAgainstModel) {
    const ReaderCase& p = GetParam();
    const bool two = p.order <= 2;
    const int rowBytes = two ? 2 * kRasterWidth : 4 * kRasterWidth;
    const int lines = 64;
    Encode e(p.sampling, p.order, rowBytes);
    KernelContext& c = e.context;
    // The number of blocks per macroblock comes from the context, so the same loop serves
    // samplings with different macroblock layouts.
    const int blocks = c.encLastBlock + 1;
    Lcg rng(900 + p.sampling + p.order + (p.mmx ? 1 : 0));
    std::vector<uint8_t> raster(size_t(rowBytes) * lines);
    for (int done = 0; done < lm::kRandomBlocks / 4; done += 5 * blocks) {
        // Random, extreme contrast, a pattern, flat (every block), lines repeating (every block).
        const int kind = rng.Uniform(0, 4);
        const uint8_t flat = uint8_t(rng.Next());
        for (size_t i = 0; i < raster.size(); ++i) {
            // The last kind copies the byte one row above, which works because the raster is
            // filled in ascending order and only the first row is random. The 7-byte period of
            // kind 2 does not line up with 2 or 4 byte pixels, so neighbouring pixels differ.
            raster[i] = kind == 0   ? uint8_t(rng.Next())
                        : kind == 1 ? uint8_t((rng.Next() & 1) * 255)
                        : kind == 2 ? uint8_t(100 + (i % 7))
                        : kind == 3 ? flat
                                    : (i < size_t(rowBytes) ? uint8_t(rng.Next()) : raster[i - rowBytes]);
        }
        MacroblockLocation locations[5];
        for (int m = 0; m < 5; ++m) {
            // Only 4:1:1 has the edge form, picked about one time in three: 16 x 16 pixels in
            // place of 32 x 8. The third location field tells the body and the model which form
            // applies.
            const bool edge = p.sampling == kKernelSampling411 && rng.Uniform(0, 2) == 0;
            const int width = edge ? 16 : (p.sampling == kKernelSampling411 ? 32 : 16);
            const int height = (edge || p.sampling == kKernelSampling420) ? 16 : 8;
            // Positions are multiples of 8 across and of 2 down, and bounded so that the
            // macroblock stays inside the raster. For a width of 32, (720 - 32) / 8 = 86 gives at
            // most x = 688, which ends exactly at 720.
            locations[m] = MacroblockLocation{uint32_t(rng.Uniform(0, (kRasterWidth - width) / 8) * 8),
                                              uint32_t(rng.Uniform(0, (lines - height) / 2) * 2), edge ? 1u : 0u};
        }
        Outputs o;
        const auto body = p.mmx ? FetchAndForwardDCT_MMX : FetchAndForwardDCT_SSE;
        // Values that neither body would produce are put in beforehand, so the checks below can
        // tell an output left alone from one that was written.
        std::fill(std::begin(o.flags), std::end(o.flags), uint8_t{9});
        std::fill(std::begin(o.hints), std::end(o.hints), 9u);
        o.mask = 0x5u;
        // The formatter is null because these bodies convert the raster themselves.
        body(raster.data(), &c, locations, o.coefficients.data(), o.modes, o.counts, o.activities, rowBytes, two ? 1 : 2,
             blocks, o.flags, 0, nullptr, o.hints, &o.mask);
        for (int m = 0; m < 5; ++m) {
            for (int k = 0; k < blocks; ++k) {
                const int b = blocks * m + k;
                i16 s[64];
                for (int i = 0; i < 64; ++i) s[i] = ModelReadSample(raster, rowBytes, c, locations[m], k, i / 8, i % 8);
                int64_t activity = 0;
                // The model needs to know which body is tested, as the MMX form of the measurement
                // is modelled separately from the SSE one.
                const uint32_t mode = ModelMeasure(s, p.mmx, false, false, &activity);
                const std::array<i16, 64> expected = ModelForward(s, mode != 0);
                ASSERT_EQ(o.modes[b], mode) << b;
                ASSERT_EQ(o.activities[b], uint32_t(activity)) << b;
                ASSERT_EQ(std::memcmp(expected.data(), &o.coefficients[64 * b], 128), 0) << "block " << b << " at " << done;
                uint32_t count = 0;
                for (int q = 1; q < 64; ++q) count += (expected[q] > 255 || expected[q] < -255) ? 1 : 0;
                ASSERT_EQ(o.counts[2 * b], count);
                ASSERT_EQ(o.flags[b], p.mmx ? 9 : (count ? 1 : 0));  // the MMX body leaves the flags
                ASSERT_EQ(o.hints[b], 9u);                          // neither writes hints or mask
            }
        }
        ASSERT_EQ(o.mask, 0x5u);
    }
}

// The generator at the end turns the name field into the test suffix, so a failing case shows its
// body, sampling and order instead of a bare index.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ForwardReaderModel,
    ::testing::Values(ReaderCase{"Sse411Order1", 8, 1, false}, ReaderCase{"Sse420Order2", 4, 2, false},
                      ReaderCase{"Sse422Order1", 2, 1, false}, ReaderCase{"Sse411Argb", 8, 4, false},
                      ReaderCase{"Mmx420Bgra", 4, 8, true}, ReaderCase{"Mmx411Order2", 8, 2, true},
                      ReaderCase{"Mmx411Argb", 8, 4, true}),
    [](const ::testing::TestParamInfo<ReaderCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// The SSE2 column end to end: SIMD formatters, SSE2 fetch, full-size SIMD inverse.

TEST(SimdColumn, RasterRoundTripThroughTheOptimisedFormatters) {
    constexpr int kWidth = 720;
    constexpr int kLines = 96;
    constexpr int kRowBytes = 2 * kWidth;
    FormatterOptions options(0, 0);
    std::unique_ptr<CDCTInputFormatter> input(CreateInputFormatter(&options, 1, 4));
    std::unique_ptr<CDCTOutputFormatter> output(CreateOutputFormatter(&options, 1, 1, 0, 4));
    // The factories may return null when no suitable formatter is available; the test is then
    // reported as skipped, not failed.
    if (!input || !output) GTEST_SKIP() << "8-bit YCbCr formatters not built";
    FormatterInfo_t info = kernels_test::Ycbcr8FormatterInfo(1, kWidth, kLines, kRowBytes, 2);
    ASSERT_EQ(input->Initialize(&info), 0);
    output->Initialize(&info);

    const RasterFormat format(4, 1, 1, 1, 1);
    KernelContext context;
    kernels_test::InitRoundTrip422(&context, format.get(), 2 * kRowBytes + (1u << 16));

    std::vector<uint8_t> source(size_t(kRowBytes) * kLines);
    Lcg rng(8);
    for (int y = 0; y < kLines; ++y) {
        for (int i = 0; i < kRowBytes; ++i) {
            const int x = i / 2;
            // Odd bytes are chroma with a slow vertical ramp, even bytes are luma with a
            // horizontal ramp and a 25-step checker. Luma stays within 60..204 and chroma within
            // 78..177, so the clamp does not flatten anything and errors are not hidden at the
            // limits.
            const int v = (i & 1) ? 128 + (y - 48) + rng.Uniform(-2, 2) : 60 + (x * 120) / kWidth + ((x / 29 + y / 13) % 2) * 25;
            source[size_t(y) * kRowBytes + i] = uint8_t(std::clamp(v, 16, 235));
        }
    }
    std::vector<uint8_t> decoded(source.size(), 0);
    std::vector<MacroblockLocation> locations;
    // Macroblocks of 16 x 8 pixels give 45 x 12 = 540 locations. That is a multiple of five, so
    // the segment loop leaves none over and every byte of the decoded picture is stored.
    for (uint32_t y = 0; y < kLines; y += 8)
        for (uint32_t x = 0; x < kWidth; x += 16) locations.push_back({x, y, 0});
    alignas(16) static int16_t coefficients[5 * 4 * 64];
    uint32_t modes[20], counts[40], activities[20], hints[20], mask = 0;
    uint8_t flags[20];
    for (size_t first = 0; first + 5 <= locations.size(); first += 5) {
        FetchAndForwardDCT_SSE2(source.data(), &context, &locations[first], coefficients, modes, counts, activities,
                                kRowBytes, 1, 4, flags, 0, input.get(), hints, &mask);
        // The inverse is fed the coefficients x 64. No quantisation takes place in between, so the
        // remaining error comes from the arithmetic of the two transforms and the formatters.
        for (auto& c : coefficients) c = static_cast<int16_t>(c * 64);
        for (int m = 0; m < 5; ++m) {
            uint32_t modeBits = 0;
            // Packs the four modes into one word, block k in bit k: modes 0, 1, 0, 1 become binary
            // 1010. The inverse must use the transform the forward pass chose, or the block comes
            // out scrambled.
            for (int k = 0; k < 4; ++k) modeBits |= modes[4 * m + k] << k;
            const MacroblockLocation& at = locations[first + m];
            BlockPlacementRecord record;
            // Two bytes per pixel: a macroblock at x = 32, y = 8 starts at 8 x 1440 + 64 = 11584.
            uint8_t* destination = decoded.data() + size_t(at.y) * kRowBytes + 2 * at.x;
            ASSERT_EQ(InverseDCTAndStore_MMX(coefficients + 4 * 64 * m, &context, destination, modeBits, 0,
                                             output.get(), &record),
                      0);
        }
    }
    const kernels_test::PictureError error = kernels_test::ComparePictures(source, decoded);
    const double squared = error.squared;
    const int worst = error.worst;
    // `squared` is the sum over all bytes, so the size stands in the numerator to form the mean.
    // The lower bound of 1 avoids a division by zero when the pictures are identical.
    const double psnr = 10 * std::log10(255.0 * 255.0 * double(source.size()) / std::max(squared, 1.0));
    RecordProperty("psnr", std::to_string(psnr));
    // 45 dB corresponds to a mean squared error of about 2.06 per byte. The separate limit on the
    // worst byte catches a single bad block that such an average would hide.
    EXPECT_GE(psnr, 45.0);
    EXPECT_LE(worst, 5);
}

}  // namespace

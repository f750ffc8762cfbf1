// SIMD inverse transform and store at half and quarter size: bit-exact against the scalar lane
// model, the known answers, and the slot and pixel placement of each body.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_simd_lane_model.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RandomCoefficientBlock;
using kernels_test::RasterFormat;
using kernels_test::RecordingOutputFormatter;
namespace lm = lane_model;

// A zeroed context set up for one sampling, reduction and field order, together with its format.
// format is declared first, so it is already constructed when the constructor body passes it to
// InitDecodeKernelContext.
struct Decode {
    Decode(uint32_t sampling, uint32_t resolution, uint32_t fieldOrder, uint32_t order = 1)
        : format(4, order, resolution, 1, fieldOrder) {
        std::memset(&context, 0, sizeof context);
        InitDecodeKernelContext(&context, 2880 + (1u << 16), format.get(), 0, 1, sampling);
    }
    RasterFormat format;
    KernelContext context;
};

// Field line j of a model picture.
int Line(const KernelContext& c, int j) { return (c.decFieldOrder16 != 0 ? 1 : 0) + 2 * j; }

// Bit k of the mask is the DCT mode of block k, set for 2-4-8. Six bits cover a macroblock, hence
// the & 63 on the random masks.
bool Mode(uint32_t modes, int k) { return ((modes >> k) & 1u) != 0; }

void ExpectedHalfSse2(const int16_t* coefficients, uint32_t modes, const KernelContext& c, int16_t area[8][64]) {
    const int luma = int(c.decLumaBlocks);
    for (int k = 0; k < luma; ++k) {
        const lm::Pixels px = lm::Reduced(coefficients + 64 * k, Mode(modes, k), true, lm::kColumnB);
        for (int j = 0; j < 4; ++j)
            for (int x = 0; x < 4; ++x) area[k][4 * j + x] = lm::Sample16(px[Line(c, j)][x]);
    }
    // From here slots and blocks part ways, because a split chroma block fills two slots: in
    // 4:1:1, block 4 goes to slots 4 and 5, and block 5 to slots 6 and 7.
    int slot = luma;
    for (int k = luma; k <= c.decLastBlock; ++k) {
        const bool split = c.decBlockFlagX[k] != 0;
        // A split block keeps its eight columns, the left four in one slot and the right four in
        // the next; otherwise every second column is taken. The two cases also use different
        // column variants, and a bit-exact match depends on that choice.
        const lm::Pixels px = lm::Reduced(coefficients + 64 * k, Mode(modes, k), false, split ? lm::kColumnA : lm::kColumnB);
        for (int j = 0; j < 4; ++j) {
            for (int x = 0; x < 4; ++x) {
                if (split) {
                    area[slot][4 * j + x] = lm::Sample16(px[Line(c, j)][x]);
                    area[slot + 1][4 * j + x] = lm::Sample16(px[Line(c, j)][4 + x]);
                } else {
                    area[slot][4 * j + x] = lm::Sample16(px[Line(c, j)][2 * x]);
                }
            }
        }
        slot += split ? 2 : 1;
    }
}

// Reference for the quarter-size MMX body, which leaves four samples in a slot. Luma is averaged
// down from 4x4 bytes, while chroma is thinned out by picking lines and columns, without
// averaging.
void ExpectedQuarter(const int16_t* coefficients, uint32_t modes, const KernelContext& c, int16_t area[8][64]) {
    const int luma = int(c.decLumaBlocks);
    // Halves round up, and the model rounds twice, across lines and then across columns. One
    // combined average would differ: a single 1 among four samples gives 1 in two steps but 0 as
    // (sum + 2) / 4.
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    for (int k = 0; k < luma; ++k) {
        const lm::Pixels px = lm::Reduced(coefficients + 64 * k, Mode(modes, k), true, lm::kColumnA);
        int n[4][4];
        for (int j = 0; j < 4; ++j)
            for (int x = 0; x < 4; ++x) n[j][x] = lm::Byte(px[Line(c, j)][x]);
        for (int i = 0; i < 2; ++i) {
            int r[4];
            for (int x = 0; x < 4; ++x) r[x] = avg(n[2 * i][x], n[2 * i + 1][x]);
            area[k][2 * i] = int16_t(64 * avg(r[0], r[1]));
            area[k][2 * i + 1] = int16_t(64 * avg(r[2], r[3]));
        }
    }
    int slot = luma;
    for (int k = luma; k <= c.decLastBlock; ++k) {
        const lm::Pixels px = lm::Reduced(coefficients + 64 * k, Mode(modes, k), false, lm::kColumnA);
        auto s = [&](int j, int x) { return lm::Sample16(px[Line(c, j)][x]); };
        if (c.decBlockFlagX[k] != 0) {
            const int16_t a[4] = {s(0, 0), s(0, 2), s(2, 0), s(2, 2)};
            const int16_t b[4] = {s(0, 4), s(0, 6), s(2, 4), s(2, 6)};
            std::memcpy(area[slot], a, sizeof a);
            std::memcpy(area[slot + 1], b, sizeof b);
            slot += 2;
        } else if (c.decBlockFlagY[k] != 0) {
            // Top and bottom split: the four kept lines are all used, 0 and 1 for the first slot,
            // 2 and 3 for the second, with columns 0 and 4.
            const int16_t a[4] = {s(0, 0), s(0, 4), s(1, 0), s(1, 4)};
            const int16_t b[4] = {s(2, 0), s(2, 4), s(3, 0), s(3, 4)};
            std::memcpy(area[slot], a, sizeof a);
            std::memcpy(area[slot + 1], b, sizeof b);
            slot += 2;
        } else {
            const int16_t a[4] = {s(0, 0), s(0, 4), s(2, 0), s(2, 4)};
            std::memcpy(area[slot], a, sizeof a);
            slot += 1;
        }
    }
}

struct ReducedCase {
    const char* name;
    uint32_t sampling;
    uint32_t resolution;
    uint32_t fieldOrder;
};

class ReducedModel : public ::testing::TestWithParam<ReducedCase> {};

// The body against the model on count random blocks from the generator.
void CheckReducedAgainstModel(const ReducedCase& p, void (*generate)(Lcg&, int16_t*), int count, uint32_t seed) {
    Decode d(p.sampling, p.resolution, p.fieldOrder);
    KernelContext& c = d.context;
    RecordingOutputFormatter formatter;
    // The case is mixed into the seed, so the parameter sets draw from different seeds and a
    // failing block can be reproduced.
    Lcg rng(seed + p.sampling * 7 + p.resolution + p.fieldOrder);
    const int blocks = c.decLastBlock + 1;
    std::vector<int16_t> coefficients(64 * blocks);
    // count is in blocks, not macroblocks. The loop advances by the blocks of one macroblock and
    // may end slightly past it.
    for (int done = 0; done < count; done += blocks) {
        for (int k = 0; k < blocks; ++k) generate(rng, &coefficients[64 * k]);
        const uint32_t modes = rng.Next() & 63u;
        int16_t expected[8][64];
        // Both areas start from the same pattern and are compared whole, so a stray write outside
        // the samples the model fills fails the test just as a wrong value does.
        std::memset(expected, 0x5A, sizeof expected);
        std::memset(c.blocks, 0x5A, sizeof c.blocks);
        if (p.resolution == 2) {
            ExpectedHalfSse2(coefficients.data(), modes, c, expected);
            std::vector<int16_t> input = coefficients;
            ASSERT_EQ(InverseDCTAndStoreHalf_SSE2(input.data(), &c, nullptr, modes, 0, &formatter, nullptr), 0);
            ASSERT_EQ(input, coefficients);  // the SSE2 half body only reads
        } else {
            ExpectedQuarter(coefficients.data(), modes, c, expected);
            // The quarter body also works on a copy, but unlike the half body it is not required
            // to leave its input intact.
            std::vector<int16_t> input = coefficients;
            ASSERT_EQ(InverseDCTAndStoreQuarter_MMX(input.data(), &c, nullptr, modes, 0, &formatter, nullptr), 0);
        }
        ASSERT_EQ(std::memcmp(expected, c.blocks, sizeof expected), 0) << "at " << done;
        formatter.calls.clear();
    }
}

TEST_P(ReducedModel, BitExactAgainstLaneModel) {
    CheckReducedAgainstModel(GetParam(), RandomCoefficientBlock, lm::kRandomBlocks, 300);
}

// Blocks with nothing past a low scan position (the gather fills only the rows they reach).
TEST_P(ReducedModel, SparseBlocksBitExactAgainstLaneModel) {
    CheckReducedAgainstModel(GetParam(), kernels_test::RandomLowScanBlock, lm::kRandomBlocks / 4, 400);
}

// The three samplings run at both sizes, and one case of each size has field order 16, which
// selects the odd lines.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ReducedModel,
    ::testing::Values(ReducedCase{"Half411", 8, 2, 1}, ReducedCase{"Half420Field16", 4, 2, 16},
                      ReducedCase{"Half422", 2, 2, 32}, ReducedCase{"Quarter411Field16", 8, 4, 16},
                      ReducedCase{"Quarter420", 4, 4, 1}, ReducedCase{"Quarter422", 2, 4, 32}),
    [](const ::testing::TestParamInfo<ReducedCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Known answers.

std::vector<int16_t> Macroblock(std::initializer_list<std::pair<int, int16_t>> luma) {
    // The pairs are scan positions and values, repeated in the four luma blocks; the two chroma
    // blocks stay zero.
    std::vector<int16_t> coefficients(6 * 64, 0);
    for (int k = 0; k < 4; ++k)
        for (const auto& [position, value] : luma) coefficients[64 * k + position] = value;
    return coefficients;
}

// Returns the 4x4 samples of slot 0, the first luma block. The coefficients are taken by value
// because the routine gets a mutable pointer to them.
std::vector<int16_t> Half(std::vector<int16_t> coefficients, uint32_t modes, uint32_t fieldOrder) {
    Decode d(kKernelSampling420, 2, fieldOrder);
    RecordingOutputFormatter formatter;
    InverseDCTAndStoreHalf_SSE2(coefficients.data(), &d.context, nullptr, modes, 0, &formatter, nullptr);
    return std::vector<int16_t>(d.context.blocks[0], d.context.blocks[0] + 16);
}

std::vector<int16_t> Quarter(std::vector<int16_t> coefficients, uint32_t modes, uint32_t fieldOrder) {
    Decode d(kKernelSampling420, 4, fieldOrder);
    RecordingOutputFormatter formatter;
    InverseDCTAndStoreQuarter_MMX(coefficients.data(), &d.context, nullptr, modes, 0, &formatter, nullptr);
    return std::vector<int16_t>(d.context.blocks[0], d.context.blocks[0] + 4);
}

TEST(ReducedKnownAnswers, DcOnlyInBothModes) {
    // An output is 64 times the clamped byte, and the DC adds about d / 128 to the mid level of
    // 128: 1024 gives (128 + 8) * 64 = 8704, and 100 rounds to one step, 129 * 64 = 8256. The
    // extremes clamp to 255 * 64 = 16320 and to 0.
    const std::pair<int16_t, int16_t> rows[] = {{0, 8192},      {1024, 8704},   {-1024, 7680}, {100, 8256},
                                                {103, 8256},    {32767, 16320}, {-32768, 0}, {-32767, 0}};
    for (const auto& [d, expected] : rows) {
        for (uint32_t modes : {0u, 63u}) {
            for (int16_t v : Half(Macroblock({{0, d}}), modes, 1)) EXPECT_EQ(v, expected) << d;
            for (int16_t v : Quarter(Macroblock({{0, d}}), modes, 1)) EXPECT_EQ(v, expected) << d;
        }
    }
}

TEST(ReducedKnownAnswers, HorizontalAndVerticalFrequencies) {
    // C(0, 1) is scan position 1, C(1, 0) position 2.
    EXPECT_EQ(Half(Macroblock({{1, 300}}), 0, 1),
              (std::vector<int16_t>{8320, 8256, 8128, 8064, 8320, 8256, 8128, 8064, 8320, 8256, 8128, 8064, 8320, 8256,
                                    8128, 8064}));
    // The half-size bytes 130, 129, 127, 126 average in pairs to 129.5 and 126.5, which round up
    // to 130 and 127, that is 8320 and 8128.
    EXPECT_EQ(Quarter(Macroblock({{1, 300}}), 0, 1), (std::vector<int16_t>{8320, 8128, 8320, 8128}));
    // One block read with both field orders: interleaved, the lines run 130, 129, 129, 128, 128,
    // 127, 127, 126 from top to bottom.
    const std::vector<int16_t> even = Half(Macroblock({{2, 300}}), 0, 1);
    const std::vector<int16_t> odd = Half(Macroblock({{2, 300}}), 0, 16);
    const int16_t evenLines[4] = {8320, 8256, 8192, 8128};
    const int16_t oddLines[4] = {8256, 8192, 8128, 8064};
    for (int j = 0; j < 4; ++j) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(even[4 * j + x], evenLines[j]);
            EXPECT_EQ(odd[4 * j + x], oddLines[j]);
        }
    }
    // A 2-4-8 luma block with D(0, 0) = 400 (scan position 1) alone.
    for (int16_t v : Half(Macroblock({{1, 400}}), 15, 1)) EXPECT_EQ(v, 8320);
    // A lone D coefficient has opposite signs in the two fields: byte 130 on the even lines and
    // 126 on the odd ones, around 128.
    for (int16_t v : Half(Macroblock({{1, 400}}), 15, 16)) EXPECT_EQ(v, 8064);
}

TEST(ReducedKnownAnswers, HighHorizontalFrequenciesOfLumaAreIgnored) {
    Lcg rng(9);
    std::vector<int16_t> base = Macroblock({{0, 500}, {1, 120}, {2, -80}, {4, 40}});
    std::vector<int16_t> noisy = base;
    // Every C(v, h) with h >= 4 of the luma blocks.
    for (int k = 0; k < 4; ++k)
        for (int p = 0; p < 64; ++p)
            if ((kScanOrder88[p] & 7) >= 4) noisy[64 * k + p] = static_cast<int16_t>(rng.Uniform(-900, 900));
    // The results match because the luma reduction does not use h >= 4. The base values lie below
    // that limit: scan positions 0, 1, 2 and 4 have h = 0, 1, 0 and 1.
    EXPECT_EQ(Half(base, 0, 1), Half(noisy, 0, 1));
    EXPECT_EQ(Quarter(base, 0, 1), Quarter(noisy, 0, 1));
}

TEST(ReducedKnownAnswers, QuarterAveragesRoundUp) {
    // DC -15168 and C(1, 0) = 300 give the field-line bytes 11, 10, 9, 8.
    EXPECT_EQ(Quarter(Macroblock({{0, -15168}, {2, 300}}), 0, 1), (std::vector<int16_t>{704, 704, 576, 576}));
}

TEST(ReducedKnownAnswers, SlotsOfEachSamplingAndFormatterCall) {
    struct Row {
        uint32_t sampling;
        uint32_t resolution;
        std::vector<int> written;  // slots whose sample 0 is written
    };
    // 4:2:0 fills six slots at half size but eight at quarter size, where each chroma block is
    // split in two. 4:2:2 has two luma and two chroma blocks and fills four slots at both sizes.
    const Row rows[] = {{8, 2, {0, 1, 2, 3, 4, 5, 6, 7}}, {4, 2, {0, 1, 2, 3, 4, 5}}, {2, 2, {0, 1, 2, 3}},
                        {8, 4, {0, 1, 2, 3, 4, 5, 6, 7}}, {4, 4, {0, 1, 2, 3, 4, 5, 6, 7}}, {2, 4, {0, 1, 2, 3}}};
    for (const Row& row : rows) {
        Decode d(row.sampling, row.resolution, 1);
        std::memset(d.context.blocks, 0x33, sizeof d.context.blocks);
        std::vector<int16_t> coefficients(6 * 64, 0);
        RecordingOutputFormatter formatter;
        // A distinctive result shows that the routine returns the formatter's value unchanged.
        formatter.result = -5;
        // One byte is enough: these bodies hand the pointer on to the formatter, and the test
        // compares the address.
        uint8_t destination[1];
        BlockPlacementRecord record;
        const auto routine = row.resolution == 2 ? InverseDCTAndStoreHalf_SSE2 : InverseDCTAndStoreQuarter_MMX;
        EXPECT_EQ(routine(coefficients.data(), &d.context, destination, 0, 1, &formatter, &record), -5);
        ASSERT_EQ(formatter.calls.size(), 1u);
        EXPECT_EQ(formatter.calls[0].dest, destination);
        EXPECT_EQ(formatter.calls[0].record, &record);
        // Samples stored in a slot. The entry just past them must keep its fill in all eight
        // slots, written or not.
        const int kept = row.resolution == 2 ? 16 : 4;
        for (int slot = 0; slot < 8; ++slot) {
            const bool written = std::find(row.written.begin(), row.written.end(), slot) != row.written.end();
            EXPECT_EQ(d.context.blocks[slot][0], written ? 8192 : 0x3333) << row.sampling << " slot " << slot;
            EXPECT_EQ(d.context.blocks[slot][kept], 0x3333);
        }
    }
}

TEST(ReducedKnownAnswers, NoChromaWhenLastBlockIsBelowTheLuma) {
    Decode d(kKernelSampling411, 2, 1);
    // With four luma blocks, a last block of 3 leaves the chroma loop nothing to do: slot 4 keeps
    // its fill, yet the formatter is still called once.
    d.context.decLastBlock = 3;
    std::memset(d.context.blocks, 0x44, sizeof d.context.blocks);
    std::vector<int16_t> coefficients(6 * 64, 0);
    RecordingOutputFormatter formatter;
    InverseDCTAndStoreHalf_SSE2(coefficients.data(), &d.context, nullptr, 0, 0, &formatter, nullptr);
    EXPECT_EQ(d.context.blocks[3][0], 8192);
    EXPECT_EQ(d.context.blocks[4][0], 0x4444);
    EXPECT_EQ(formatter.calls.size(), 1u);
}

// ---------------------------------------------------------------------------------------
// The MMX half-size body writes 8-bit 4:2:2 pixels itself.

constexpr int kPitch = 64;

// Reference for the body that stores pixels: each block is reduced to bytes, then luma and chroma
// rows are woven into packed 4:2:2. edge matters here for 4:1:1 alone, where it turns four rows of
// 16 pixels into eight rows of 8.
std::vector<uint8_t> ModelHalfMmx(const int16_t* coefficients, uint32_t modes, const KernelContext& c, bool edge) {
    uint8_t bytes[6][4][8] = {};
    for (int k = 0; k <= c.decLastBlock; ++k) {
        const bool luma = k < int(c.decLumaBlocks);
        const lm::Pixels px = lm::Reduced(coefficients + 64 * k, Mode(modes, k), luma, lm::kColumnA);
        for (int j = 0; j < 4; ++j) {
            const int line = Line(c, j);
            // A chroma block with decBlockFlagX set supplies eight columns; other chroma takes
            // columns 0, 2, 4 and 6.
            const bool eight = !luma && c.decBlockFlagX[k] != 0;
            for (int x = 0; x < (eight ? 8 : 4); ++x) bytes[k][j][x] = lm::Byte(px[line][(luma || eight) ? x : 2 * x]);
        }
    }
    std::vector<uint8_t> out(kPitch * 8, 0xEE);
    // In coefficient order the Cr block comes before the Cb block; exchanging the two indices
    // would swap the colours.
    const int cr = int(c.decLumaBlocks);
    const int cb = cr + 1;
    auto row = [&](int r, const uint8_t* y, const uint8_t* cbRow, const uint8_t* crRow, int pairs) {
        for (int m = 0; m < pairs; ++m) {
            // Two pixels share one Cb and one Cr sample and take four bytes, so pair m starts at
            // byte 4m.
            uint8_t* p = &out[size_t(r) * kPitch + 4 * m];
            if (c.decChromaFirstOrder) {
                p[0] = cbRow[m], p[1] = y[2 * m], p[2] = crRow[m], p[3] = y[2 * m + 1];
            } else {
                p[0] = y[2 * m], p[1] = cbRow[m], p[2] = y[2 * m + 1], p[3] = crRow[m];
            }
        }
    };
    auto avg = [](int a, int b) { return uint8_t((a + b + 1) >> 1); };
    if (c.dec411 && !edge) {
        for (int r = 0; r < 4; ++r) {
            uint8_t y[16];
            for (int k = 0; k < 4; ++k) std::memcpy(y + 4 * k, bytes[k][r], 4);
            row(r, y, bytes[cb][r], bytes[cr][r], 8);
        }
    } else if (c.dec411 || c.dec420) {
        for (int r = 0; r < 8; ++r) {
            uint8_t y[8];
            std::memcpy(y, bytes[r < 4 ? 0 : 2][r & 3], 4);
            std::memcpy(y + 4, bytes[r < 4 ? 1 : 3][r & 3], 4);
            uint8_t cbRow[4], crRow[4];
            for (int i = 0; i < 4; ++i) {
                if (c.dec411) {
                    // The eight chroma columns belong to 16 pixels that are now stacked: columns 0
                    // to 3 serve the upper four rows and 4 to 7 the lower.
                    cbRow[i] = bytes[cb][r & 3][(r < 4 ? 0 : 4) + i];
                    crRow[i] = bytes[cr][r & 3][(r < 4 ? 0 : 4) + i];
                } else {
                    auto v = [&](int blk, int l) { return bytes[blk][l][i]; };
                    const uint8_t crCol[8] = {v(cr, 0), avg(v(cr, 0), v(cr, 1)), v(cr, 1), avg(v(cr, 1), v(cr, 2)),
                                              v(cr, 2), avg(v(cr, 2), v(cr, 3)), v(cr, 3), v(cr, 3)};
                    const uint8_t cbCol[8] = {v(cb, 0), v(cb, 0), avg(v(cb, 0), v(cb, 1)), v(cb, 1),
                                              avg(v(cb, 1), v(cb, 2)), v(cb, 2), avg(v(cb, 2), v(cb, 3)), v(cb, 3)};
                    crRow[i] = crCol[r];
                    cbRow[i] = cbCol[r];
                }
            }
            row(r, y, cbRow, crRow, 4);
        }
    } else {
        for (int r = 0; r < 4; ++r) {
            uint8_t y[8];
            std::memcpy(y, bytes[0][r], 4);
            std::memcpy(y + 4, bytes[1][r], 4);
            row(r, y, bytes[cb][r], bytes[cr][r], 4);
        }
    }
    return out;
}

TEST(HalfMmx, PixelsBitExactAgainstModel) {
    struct Case {
        uint32_t sampling;
        uint32_t order;
        uint32_t fieldOrder;
        bool edge;
    };
    const Case cases[] = {{8, 1, 1, false}, {8, 2, 16, true}, {4, 1, 16, false}, {4, 2, 1, false}, {2, 1, 32, false}};
    for (const Case& cs : cases) {
        Decode d(cs.sampling, 2, cs.fieldOrder, cs.order);
        // The body finds its rows through these offsets, so they have to be set before the call
        // and match the pitch of the model.
        for (int r = 0; r < 16; ++r) d.context.decLineOffsets[r] = r * kPitch;
        Lcg rng(71 + cs.sampling + cs.order);
        const int blocks = d.context.decLastBlock + 1;
        for (int done = 0; done < lm::kRandomBlocks / 5; done += blocks) {
            std::vector<int16_t> coefficients(6 * 64, 0);
            for (int k = 0; k < blocks; ++k) RandomCoefficientBlock(rng, &coefficients[64 * k]);
            const uint32_t modes = rng.Next() & 63u;
            // The model runs first, while the coefficients are certainly unchanged; the body
            // receives them through a mutable pointer.
            const std::vector<uint8_t> expected = ModelHalfMmx(coefficients.data(), modes, d.context, cs.edge);
            // Same size and fill as the model's output, so the comparison also covers the bytes
            // beside and below the macroblock.
            std::vector<uint8_t> raster(expected.size(), 0xEE);
            InverseDCTAndStoreHalf_MMX(coefficients.data(), &d.context, raster.data(), modes, cs.edge ? 1 : 0, nullptr,
                                       nullptr);
            ASSERT_EQ(raster, expected) << "sampling " << cs.sampling << " at " << done;
        }
    }
}

TEST(HalfMmx, ZeroMacroblockAndRowLayout) {
    Decode d(kKernelSampling411, 2, 1);
    for (int r = 0; r < 16; ++r) d.context.decLineOffsets[r] = r * kPitch;
    std::vector<int16_t> coefficients(6 * 64, 0);
    std::vector<uint8_t> raster(kPitch * 8, 0xEE);
    InverseDCTAndStoreHalf_MMX(coefficients.data(), &d.context, raster.data(), 0, 0, nullptr, nullptr);
    // Zero coefficients give 128 for luma and chroma alike, so the byte order plays no part. 16
    // pixels of two bytes fill bytes 0 to 31.
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 32; ++i) EXPECT_EQ(raster[r * kPitch + i], 128);
    EXPECT_EQ(raster[4 * kPitch], 0xEE);  // four rows of 16 pixels
    EXPECT_EQ(raster[32], 0xEE);
    // The edge macroblock: eight rows of eight pixels.
    std::vector<uint8_t> edge(kPitch * 8, 0xEE);
    InverseDCTAndStoreHalf_MMX(coefficients.data(), &d.context, edge.data(), 0, 1, nullptr, nullptr);
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(edge[r * kPitch + 15], 128);
        EXPECT_EQ(edge[r * kPitch + 16], 0xEE);
    }
}

}  // namespace

// SIMD inverse transform and store at full size (entries 1 and 4) and the four-sample
// half-size routine (entry 5): bit-exact against the scalar lane model, the known answers, the
// paired-row chroma order, and the picture read back through the SIMD 8-bit formatter
// against the portable pair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "formatters/formatter_factory.h"
#include "tests/support/kernels_simd_lane_model.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RandomCoefficientBlock;
using kernels_test::RasterFormat;
using kernels_test::RecordingOutputFormatter;
namespace lm = lane_model;

// Keeps the raster format and the context built from it together, so the format lives as long as
// the context. The defaults give a full-size decode with no gap; the entry 5 tests pass resolution
// 2 with order 4 or 8.
struct Decode {
    explicit Decode(uint32_t sampling, uint32_t fieldOrder = 1, int32_t gap = 0, uint32_t order = 1,
                    uint32_t resolution = 1)
        : format(4, order, resolution, 1, fieldOrder) {
        std::memset(&context, 0, sizeof context);
        // The geometry word packs two 16-bit values: 1440 low and 480 high for field orders 4 and
        // 8, 2880 low and 1 high for the others. The || is evaluated first and forms the
        // condition.
        const uint32_t geometry = fieldOrder == 4 || fieldOrder == 8 ? 1440 + (480u << 16) : 2880 + (1u << 16);
        InitDecodeKernelContext(&context, geometry, format.get(), gap, 1, sampling);
    }
    RasterFormat format;
    KernelContext context;
};

// Expected block area of entry 1 (wide = false) or entry 4 (wide = true), from the model.
void ExpectedFull(const int16_t* coefficients, uint32_t modes, const KernelContext& c, bool wide,
                  int16_t area[8][64]) {
    // The limits are 254 * 64 and 255 * 64. The gap layout lowers the ceiling for entry 1 alone;
    // entry 4 keeps 16320 whatever the layout.
    const int16_t limit = (!wide && c.decGapLayout != 0) ? 16256 : 16320;
    // decLastBlock is an inclusive index, so -1 leaves the area as the caller filled it.
    for (int k = 0; k <= c.decLastBlock; ++k) {
        // 8192 is level 128 at six fraction bits. Entry 1 adds another 32, half a level, so that
        // masking off the fraction rounds to nearest; entry 4 keeps the fraction and needs no such
        // half.
        const lm::Pixels px = lm::Full(coefficients + 64 * k, ((modes >> k) & 1u) != 0, wide ? 8192 : 8224);
        // Clamps first and masks second; both limits are multiples of 64, so the mask cannot move
        // a clamped value. A DC of 100 gives 8224 + 50 = 8274, which entry 1 stores as 8256 in
        // blocks 0 to 3 and as 8274 in blocks 4 and 5.
        auto value = [&](int y, int x) {
            const int16_t v = std::clamp<int16_t>(px[y][x], 0, limit);
            return static_cast<int16_t>((k < 4 && !wide) ? (v & ~63) : v);
        };
        if (k < 4) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) area[k][8 * y + x] = value(y, x);
        } else {
            // Block 4 goes to slot 4 and block 5 to slot 6. Slots 5 and 7 are not written here, so
            // they keep the caller's fill and the comparison shows whether the routine left them
            // alone too.
            int16_t* slot = area[4 + 2 * (k - 4)];
            // Output rows 0 to 3 hold the left halves of picture rows r and 7 - r side by side,
            // and rows 4 to 7 hold the right halves in the same pairing. For r = 3 and x = 0,
            // slot[28] receives the sample at row 4, column 0.
            for (int r = 0; r < 4; ++r) {
                for (int x = 0; x < 4; ++x) {
                    slot[8 * r + x] = value(r, x);
                    slot[8 * r + 4 + x] = value(7 - r, x);
                    slot[8 * (4 + r) + x] = value(r, 4 + x);
                    slot[8 * (4 + r) + 4 + x] = value(7 - r, 4 + x);
                }
            }
        }
    }
}

struct FullCase {
    const char* name;
    uint32_t sampling;
    uint32_t fieldOrder;
    // A non-zero gap is paired with field order 4 or 8 in the table below, and the check expects
    // every such row to switch decGapLayout on. Confirm that expectation before adding a gap to a
    // row with another field order.
    int32_t gap;
    bool wide;
};

class FullSizeModel : public ::testing::TestWithParam<FullCase> {};

// The entry against the model on count random blocks from the generator.
void CheckFullSizeAgainstModel(const FullCase& p, void (*generate)(Lcg&, int16_t*), int count, uint32_t seed) {
    Decode d(p.sampling, p.fieldOrder, p.gap);
    KernelContext& c = d.context;
    EXPECT_EQ(c.decGapLayout, p.gap != 0 ? 1u : 0u);
    RecordingOutputFormatter formatter;
    // Mixing the case's parameters into the seed gives the five instantiated cases different but
    // repeatable block sequences.
    Lcg rng(seed + p.sampling + p.gap + (p.wide ? 7 : 0));
    // The context decides how many blocks a macroblock has, so the coefficient buffer and the loop
    // step follow it instead of assuming six.
    const int blocks = c.decLastBlock + 1;
    std::vector<int16_t> coefficients(64 * blocks);
    // count is in blocks, not macroblocks, and the last round may run a few blocks past it.
    for (int done = 0; done < count; done += blocks) {
        for (int k = 0; k < blocks; ++k) generate(rng, &coefficients[64 * k]);
        // One transform-mode bit for each of up to six blocks, so both transforms are mixed within
        // a macroblock.
        const uint32_t modes = rng.Next() & 63u;
        int16_t expected[8][64];
        // Expected and actual areas start from the same byte pattern. The memcmp covers all eight
        // slots, so a stray write into a slot the model leaves alone fails the test, as does a
        // missing write.
        std::memset(expected, 0x5A, sizeof expected);
        std::memset(c.blocks, 0x5A, sizeof c.blocks);
        ExpectedFull(coefficients.data(), modes, c, p.wide, expected);
        // The routine gets its own copy, which keeps the generated coefficients intact whatever it
        // does to its input.
        std::vector<int16_t> input = coefficients;
        const auto routine = p.wide ? InverseDCTAndStoreWide_MMX : InverseDCTAndStore_MMX;
        ASSERT_EQ(routine(input.data(), &c, nullptr, modes, 0, &formatter, nullptr), 0);
        ASSERT_EQ(std::memcmp(expected, c.blocks, sizeof expected), 0) << "block set at " << done;
        // Each recorded call carries a copy of the block area, so the list is emptied every round
        // to stop it growing with count.
        formatter.calls.clear();
    }
}

TEST_P(FullSizeModel, BitExactAgainstLaneModel) {
    CheckFullSizeAgainstModel(GetParam(), RandomCoefficientBlock, lm::kRandomBlocks, 1000);
}

// Blocks with nothing past a low scan position, and DC-only and empty blocks (the transform
// takes shortcuts for them).
TEST_P(FullSizeModel, SparseBlocksBitExactAgainstLaneModel) {
    CheckFullSizeAgainstModel(GetParam(), kernels_test::RandomLowScanBlock, lm::kRandomBlocks / 4, 2000);
}

// Blocks whose terms lie within the kH lowest horizontal and kV lowest vertical frequencies
// (kH, kV of 1, 2, 4, 8: a single row or column, the low corners, everything), dense or
// sparse, with values up to the extremes: the transform has a cheaper form for several of
// these shapes.
void RandomRegionBlock(Lcg& rng, int16_t* block) {
    // Uniform is used with inclusive bounds, so 0 to 3 reaches all four sizes. Width and height
    // are drawn separately, which also yields shapes such as 1 by 8 and 8 by 2.
    static constexpr int kSizes[4] = {1, 2, 4, 8};
    std::memset(block, 0, 64 * sizeof(int16_t));
    const int kH = kSizes[rng.Uniform(0, 3)];
    const int kV = kSizes[rng.Uniform(0, 3)];
    const int density = rng.Uniform(1, 4);  // one in density positions of the region is set
    const bool extreme = rng.Uniform(0, 3) == 0;
    for (int p = 0; p < 64; ++p) {
        // The block is stored in scan order, so p must be mapped to its natural position, 8 * v +
        // h, before it can be tested against the region.
        const int h = kScanOrder88[p] & 7;
        const int v = kScanOrder88[p] >> 3;
        // The density draw happens only for positions inside the region, so the number of values
        // taken from the generator varies with the shape. Reordering these tests changes all later
        // blocks of the sequence.
        if (h >= kH || v >= kV || rng.Uniform(1, density) != 1) continue;
        // In an extreme block about a third of the chosen terms are arbitrary 16-bit values and
        // the rest split evenly between the two end values. Other blocks stay within 4000 either
        // way.
        block[p] = static_cast<int16_t>(extreme ? (rng.Uniform(0, 2) == 0 ? rng.Uniform(-32768, 32767)
                                                                           : (rng.Uniform(0, 1) ? 32767 : -32768))
                                                : rng.Uniform(-4000, 4000));
    }
}

TEST_P(FullSizeModel, LowFrequencyRegionsBitExactAgainstLaneModel) {
    CheckFullSizeAgainstModel(GetParam(), RandomRegionBlock, lm::kRandomBlocks / 4, 3000);
}

// Both gap rows use separate-field orders, 8 for entry 1 and 4 for entry 4. Between them they
// check that the lower ceiling applies to entry 1 and not to entry 4.
INSTANTIATE_TEST_SUITE_P(
    Entries, FullSizeModel,
    ::testing::Values(FullCase{"Entry1_411", 8, 1, 0, false}, FullCase{"Entry1_420Gap", 4, 8, 64, false},
                      FullCase{"Entry1_422", 2, 1, 0, false}, FullCase{"Entry4_411", 8, 1, 0, true},
                      FullCase{"Entry4_420Gap", 4, 4, 64, true}),
    [](const ::testing::TestParamInfo<FullCase>& i) { return std::string(i.param.name); });

// A block whose only coefficient is the DC d, in both modes.
TEST(FullSizeKnownAnswers, DcOnlyBlocks) {
    struct Row {
        int16_t d;
        int16_t entry1Luma;
        int16_t entry1Chroma;
        int16_t entry4;
    };
    // A DC of d adds about d / 2 to the level offset: 1024 gives 8192 + 512 = 8704 for entry 4 and
    // 8224 + 512 = 8736 for entry 1 chroma, which masks to 8704 for luma. 103 adds 50, just as 100
    // does, so the expected values pin the lane arithmetic's precision and not the exact half. The
    // last three rows reach the clamps.
    const Row rows[] = {{1024, 8704, 8736, 8704}, {-1024, 7680, 7712, 7680}, {100, 8256, 8274, 8242},
                        {103, 8256, 8274, 8242},  {0, 8192, 8224, 8192},     {32767, 16320, 16320, 16320},
                        {-32768, 0, 0, 0}, {-32767, 0, 0, 0}};
    for (const Row& row : rows) {
        for (uint32_t modes : {0u, 63u}) {
            Decode d(kKernelSampling420);
            std::vector<int16_t> coefficients(6 * 64, 0);
            for (int k = 0; k < 6; ++k) coefficients[64 * k] = row.d;
            RecordingOutputFormatter formatter;
            std::vector<int16_t> input = coefficients;
            InverseDCTAndStore_MMX(input.data(), &d.context, nullptr, modes, 0, &formatter, nullptr);
            // A DC-only block is flat, so one position stands for all 64 and the choice of index
            // does not matter. It also makes the chroma check independent of the paired-row order.
            for (int slot : {0, 1, 2, 3}) EXPECT_EQ(d.context.blocks[slot][37], row.entry1Luma) << row.d;
            for (int slot : {4, 6}) EXPECT_EQ(d.context.blocks[slot][50], row.entry1Chroma) << row.d;
            input = coefficients;
            InverseDCTAndStoreWide_MMX(input.data(), &d.context, nullptr, modes, 0, &formatter, nullptr);
            for (int slot : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(d.context.blocks[slot][9], row.entry4) << row.d;
        }
    }
}

TEST(FullSizeKnownAnswers, ClampsGapLayoutAndUntouchedSlots) {
    // Field order 8 with a non-zero gap is what turns the gap layout on; the assertion guards that
    // premise before the ceilings are checked.
    Decode gap(kKernelSampling411, 8, 32);
    ASSERT_EQ(gap.context.decGapLayout, 1u);
    std::vector<int16_t> coefficients(6 * 64, 0);
    // Half of 30000 on top of 8224 is about 23224, above both 16256 and 16320, so each entry has
    // to clamp.
    for (int k = 0; k < 6; ++k) coefficients[64 * k] = 30000;  // far above white
    std::memset(gap.context.blocks, 0x11, sizeof gap.context.blocks);
    RecordingOutputFormatter formatter;
    std::vector<int16_t> input = coefficients;
    InverseDCTAndStore_MMX(input.data(), &gap.context, nullptr, 0, 0, &formatter, nullptr);
    EXPECT_EQ(gap.context.blocks[0][0], 16256);
    EXPECT_EQ(gap.context.blocks[4][0], 16256);  // chroma clamped too
    // Slot 5 lies between the two chroma slots and slot 7 after them; both must still hold the
    // 0x11 fill, read back as 0x1111.
    EXPECT_EQ(gap.context.blocks[5][0], 0x1111);
    EXPECT_EQ(gap.context.blocks[7][63], 0x1111);
    input = coefficients;
    InverseDCTAndStoreWide_MMX(input.data(), &gap.context, nullptr, 0, 0, &formatter, nullptr);
    EXPECT_EQ(gap.context.blocks[0][0], 16320);  // entry 4 ignores the gap layout
}

TEST(FullSizeKnownAnswers, NegativeLastBlockHandsTheAreaOnUntouched) {
    Decode d(kKernelSampling411);
    // With no block to transform, an entry still has to call the formatter once, pass its
    // arguments through and return the formatter's result.
    d.context.decLastBlock = -1;
    std::memset(d.context.blocks, 0x22, sizeof d.context.blocks);
    std::vector<int16_t> coefficients(6 * 64, 500);
    RecordingOutputFormatter formatter;
    // A non-zero result tells a passed-on return value from a plain success code.
    formatter.result = 3;
    // The contents of the destination and record do not matter here; the checks compare their
    // addresses.
    uint8_t destination[4];
    BlockPlacementRecord record;
    EXPECT_EQ(InverseDCTAndStore_MMX(coefficients.data(), &d.context, destination, 0, 0, &formatter, &record), 3);
    EXPECT_EQ(InverseDCTAndStoreWide_MMX(coefficients.data(), &d.context, destination, 0, 0, &formatter, &record), 3);
    ASSERT_EQ(formatter.calls.size(), 2u);
    EXPECT_EQ(formatter.calls[0].dest, destination);
    EXPECT_EQ(formatter.calls[0].record, &record);
    EXPECT_EQ(formatter.calls[0].reserved, 0u);
    EXPECT_EQ(formatter.calls[0].count, 1u);
    // Index 100 falls in slot 1 of the area copied during the first call, so it shows what the
    // formatter was given, not what the context holds later.
    EXPECT_EQ(formatter.calls[0].area[100], 0x2222);
    EXPECT_EQ(coefficients[5], 500);
}

TEST(FullSizeKnownAnswers, PairedRowChromaOrder) {
    // A chroma picture with a distinct value at each position: build it from the model's own
    // transform of a random block and check where row r and row 7 - r land.
    Decode d(kKernelSampling420);
    Lcg rng(5);
    std::vector<int16_t> coefficients(6 * 64, 0);
    // Only block 4 is filled. The amplitude is kept low because the expected values below come
    // from the model without the clamp to 0..16320 that the entry applies.
    for (int i = 0; i < 64; ++i) coefficients[4 * 64 + i] = static_cast<int16_t>(rng.Uniform(-300, 300));
    const lm::Pixels px = lm::Full(&coefficients[4 * 64], false, 8224);
    RecordingOutputFormatter formatter;
    InverseDCTAndStore_MMX(coefficients.data(), &d.context, nullptr, 0, 0, &formatter, nullptr);
    const int16_t* slot = d.context.blocks[4];
    EXPECT_EQ(slot[0], px[0][0]);
    EXPECT_EQ(slot[4], px[7][0]);
    // Slot row 3 pairs picture rows 3 and 4, so its last sample is row 4, column 3. The last
    // sample of slot row 7 is the same picture row at column 7.
    EXPECT_EQ(slot[8 * 3 + 7], px[4][3]);
    EXPECT_EQ(slot[8 * 4 + 0], px[0][4]);
    EXPECT_EQ(slot[8 * 7 + 7], px[4][7]);
}

// ---------------------------------------------------------------------------------------
// The paired-row picture through the SIMD formatter against the portable pair.

struct PairCase {
    const char* name;
    uint32_t sampling;     // kernel sampling code
    // This numbering differs from the kernel's: the formatter takes 8 for 4:2:0, while the kernel
    // cases above use 8 for 4:1:1. The two fields cannot be swapped or derived from each other by
    // copying.
    uint32_t formatterCode;  // formatter sampling code
};

class FormatterReadBack : public ::testing::TestWithParam<PairCase> {};

TEST_P(FormatterReadBack, SimdPairMatchesPortablePairWithinOne) {
    const PairCase& p = GetParam();
    constexpr int kWidth = 720;
    constexpr int kLines = 64;
    constexpr int kRowBytes = 2 * kWidth;
    // The first option selects the portable formatter with 1 and the SIMD one with 0; the other
    // creation arguments are identical, so the pair differs in implementation alone.
    FormatterOptions portableOptions(1, 0);
    FormatterOptions simdOptions(0, 0);
    std::unique_ptr<CDCTOutputFormatter> portable(CreateOutputFormatter(&portableOptions, 1, 1, 0, 4));
    std::unique_ptr<CDCTOutputFormatter> simd(CreateOutputFormatter(&simdOptions, 1, 1, 0, 4));
    // A null result means the build lacks this formatter, which is treated as a skip and not as a
    // failure.
    if (!portable || !simd) GTEST_SKIP() << "8-bit YCbCr output formatters not built";
    FormatterInfo_t info = kernels_test::Ycbcr8FormatterInfo(p.formatterCode, kWidth, kLines, kRowBytes, 3);
    portable->Initialize(&info);
    simd->Initialize(&info);

    Decode d(p.sampling);
    // Both rasters start at zero. At 4:1:1 only 22 whole macroblocks of 32 pixels fit in 720, so
    // the last 16 columns stay zero and are left out of the comparison below.
    std::vector<uint8_t> a(size_t(kRowBytes) * kLines, 0);
    std::vector<uint8_t> b(a.size(), 0);
    Lcg rng(77 + p.sampling);
    const bool is411 = p.sampling == kKernelSampling411;
    // A macroblock covers 32 by 8 pixels at 4:1:1 and 16 by 16 at 4:2:0; kLines is a multiple of
    // both heights.
    const int mbWidth = is411 ? 32 : 16;
    const int mbLines = is411 ? 8 : 16;
    int compared = 0;
    for (int y = 0; y + mbLines <= kLines; y += mbLines) {
        for (int x = 0; x + mbWidth <= kWidth; x += mbWidth) {
            std::vector<int16_t> coefficients(6 * 64, 0);
            for (int k = 0; k < 6; ++k) {
                int16_t* block = &coefficients[64 * k];
                // The DC moves a block by at most 4500 around 8224, which alone stays well inside
                // 0..16320, so most bytes should avoid the clipped ends.
                block[0] = static_cast<int16_t>(rng.Uniform(-9000, 9000));
                // Positions start at 1 so the DC survives. They may repeat, in which case the
                // later value wins and the block has fewer than ten AC terms.
                for (int i = 0; i < 10; ++i) block[rng.Uniform(1, 40)] = static_cast<int16_t>(rng.Uniform(-1500, 1500));
            }
            const uint32_t modes = rng.Next() & 63u;
            BlockPlacementRecord recordA;
            BlockPlacementRecord recordB;
            // The flag is set before the calls because the formatters receive the record from
            // them. Each side has its own record, so nothing one formatter writes there can reach
            // the other.
            recordA.wideFlag = recordB.wideFlag = is411 ? 1 : 0;
            uint8_t* destA = a.data() + size_t(y) * kRowBytes + 2 * x;
            uint8_t* destB = b.data() + size_t(y) * kRowBytes + 2 * x;
            std::vector<int16_t> input = coefficients;
            ASSERT_EQ(InverseDCTAndStore(input.data(), &d.context, destA, modes, 0, portable.get(), &recordA), 0);
            input = coefficients;
            ASSERT_EQ(InverseDCTAndStore_MMX(input.data(), &d.context, destB, modes, 0, simd.get(), &recordB), 0);
        }
    }
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Bytes at the ends of the range are skipped: the portable store does not clip its chroma
        // blocks and the SIMD store does, so saturated values need not agree. The test looks at
        // the portable byte alone.
        if (a[i] < 1 || a[i] > 254) continue;
        ++compared;
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    }
    // Requires more than half the raster to have been compared, so a mostly saturated or unwritten
    // picture cannot pass by being skipped.
    EXPECT_GT(compared, int(a.size() / 2));
    EXPECT_LE(worst, 1);
}

INSTANTIATE_TEST_SUITE_P(Samplings, FormatterReadBack,
                         ::testing::Values(PairCase{"S420", kKernelSampling420, 8},
                                           PairCase{"S411", kKernelSampling411, 32}),
                         [](const ::testing::TestParamInfo<PairCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------
// Entry 5: four-sample half size, RGB pixels written by the routine.

struct WideHalfRaster {
    static constexpr int kPitch = 4 * 64;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kPitch * 16, 0xEE);
};

TEST(WideHalf, ZeroMacroblockGivesMidGreyWithAlphaZero) {
    for (uint32_t order : {4u, 8u}) {
        // Resolution 2 selects half size, where a 4:2:0 macroblock becomes 8 by 8 pixels. The two
        // orders cover both positions of the alpha byte.
        Decode d(kKernelSampling420, 1, 0, order, 2);
        // Line offsets of a simple raster: row r at r * pitch.
        for (int r = 0; r < 16; ++r) d.context.decLineOffsets[r] = r * WideHalfRaster::kPitch;
        WideHalfRaster raster;
        std::vector<int16_t> coefficients(6 * 64, 0);
        // The formatter and record can be null because this entry writes the pixels itself.
        InverseDCTAndStoreWideHalf_MMX(coefficients.data(), &d.context, raster.bytes.data(), 0, 0, nullptr, nullptr);
        for (int r = 0; r < 8; ++r) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t* px = &raster.bytes[r * WideHalfRaster::kPitch + 4 * x];
                const int alpha = order == 4 ? 0 : 3;
                for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], i == alpha ? 0 : 128) << r << " " << x;
            }
        }
        EXPECT_EQ(raster.bytes[8 * WideHalfRaster::kPitch], 0xEE);  // row 8 not written
        EXPECT_EQ(raster.bytes[32], 0xEE);                           // past pixel 7 of row 0
    }
}

// Model of entry 5 for one macroblock: bytes from the reduced transform (form A), then the
// colour terms and the interpolated odd pixels.
std::vector<uint8_t> ModelWideHalf(const int16_t* coefficients, uint32_t modes, const KernelContext& c,
                                   bool edge, int pitch) {
    // Four kept lines per block, with room for eight samples; luma fills the first four, and
    // chroma fills four or eight depending on the sampling.
    uint8_t bytes[6][4][8] = {};
    const bool odd = c.decFieldOrder16 != 0;
    for (int k = 0; k <= c.decLastBlock; ++k) {
        const bool luma = k < int(c.decLumaBlocks);
        const lm::Pixels px = lm::Reduced(coefficients + 64 * k, ((modes >> k) & 1u) != 0, luma, lm::kColumnA);
        for (int j = 0; j < 4; ++j) {
            // Keeps one field's lines: 1, 3, 5, 7 when the context's flag is set, otherwise 0, 2,
            // 4, 6.
            const int line = (odd ? 1 : 0) + 2 * j;
            if (luma) {
                // The reduced transform already yields four luma samples per line, so they are
                // taken as they are. Chroma lines have eight, and without decBlockFlagX every
                // second one is dropped.
                for (int x = 0; x < 4; ++x) bytes[k][j][x] = lm::Byte(px[line][x]);
            } else if (c.decBlockFlagX[k] != 0) {
                for (int x = 0; x < 8; ++x) bytes[k][j][x] = lm::Byte(px[line][x]);
            } else {
                for (int x = 0; x < 4; ++x) bytes[k][j][x] = lm::Byte(px[line][2 * x]);
            }
        }
    }
    // The fill matches the one the test gives the real raster, so bytes outside the written pixels
    // take part in the comparison.
    std::vector<uint8_t> out(size_t(pitch) * 8, 0xEE);
    struct T {
        int r, g, b;
    };
    // Computes what one chroma pair adds to luma. The green term is positive and is subtracted
    // later: with cb = 128 and cr = 228 it is 100 * 11439 >> 14 = 69.
    auto terms = [](int cb, int cr) {
        const int vr = cr - 128;
        const int vb = cb - 128;
        return T{lm::Hi(lm::Shl(lm::i16(vr), 2), 22458), lm::Sat((vb * 5512 + vr * 11439) >> 14),
                 lm::Hi(lm::Shl(lm::i16(vb), 2), 28384)};
    };
    auto row = [&](int r, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n) {
        for (int x = 0; x < 2 * n; ++x) {
            const int m = x / 2;
            T t = terms(cb[m], cr[m]);
            if (x & 1) {
                // Odd pixels lie between two chroma samples and average their terms; the last has
                // no right neighbour and reuses its own. With n = 4, pixel 7 uses sample 3 twice.
                // The average is taken on the converted terms and truncates, which bit-exactness
                // depends on.
                const int m1 = m + 1 < n ? m + 1 : m;
                const T u = terms(cb[m1], cr[m1]);
                t = T{(t.r + u.r) >> 1, (t.g + u.g) >> 1, (t.b + u.b) >> 1};
            }
            const uint8_t red = uint8_t(std::clamp(y[x] + t.r, 0, 255));
            const uint8_t green = uint8_t(std::clamp(y[x] - t.g, 0, 255));
            const uint8_t blue = uint8_t(std::clamp(y[x] + t.b, 0, 255));
            uint8_t* p = &out[size_t(r) * pitch + 4 * x];
            if (c.decChromaFirstOrder) {
                p[0] = 0, p[1] = red, p[2] = green, p[3] = blue;
            } else {
                p[0] = blue, p[1] = green, p[2] = red, p[3] = 0;
            }
        }
    };
    // The cr block comes first after luma and cb second, although row() takes cb before cr.
    const int cr = c.decLumaBlocks;
    const int cb = cr + 1;
    // The regular 4:1:1 shape is 16 pixels by 4 lines: four luma blocks side by side over eight
    // chroma samples.
    if (c.dec411 && !edge) {
        for (int r = 0; r < 4; ++r) {
            uint8_t y[16];
            for (int k = 0; k < 4; ++k)
                for (int x = 0; x < 4; ++x) y[4 * k + x] = bytes[k][r][x];
            row(r, y, bytes[cb][r], bytes[cr][r], 8);
        }
    } else if (c.dec411 || c.dec420) {
        // Rounds halves up, unlike the truncating average in row(): 10 and 13 give 12 here and 11
        // there.
        auto avg = [](int a, int b) { return uint8_t((a + b + 1) >> 1); };
        for (int r = 0; r < 8; ++r) {
            uint8_t y[8];
            // The 8 by 8 shape puts blocks 0 and 1 above blocks 2 and 3. For an edge macroblock at
            // 4:1:1 this stacks the right half under the left, so rows 4 to 7 take chroma samples
            // 4 to 7.
            const int upper = r < 4 ? 0 : 2;
            for (int x = 0; x < 4; ++x) {
                y[x] = bytes[upper][r & 3][x];
                y[4 + x] = bytes[upper + 1][r & 3][x];
            }
            uint8_t cbRow[4], crRow[4];
            for (int i = 0; i < 4; ++i) {
                if (c.dec411) {
                    cbRow[i] = bytes[cb][r & 3][(r < 4 ? 0 : 4) + i];
                    crRow[i] = bytes[cr][r & 3][(r < 4 ? 0 : 4) + i];
                } else {
                    const uint8_t* R = nullptr;
                    (void)R;
                    auto v = [&](int blk, int line) { return bytes[blk][line][i]; };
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
    }
    return out;
}

TEST(WideHalf, BitExactAgainstModel) {
    struct Case {
        uint32_t sampling;
        uint32_t order;
        uint32_t fieldOrder;
        bool edge;
    };
    const Case cases[] = {{kKernelSampling411, 4, 1, false}, {kKernelSampling411, 8, 16, true},
                          {kKernelSampling420, 8, 16, false}, {kKernelSampling420, 4, 32, false}};
    // Sixteen pixels of four bytes, so a regular 4:1:1 row fills the pitch exactly, while the
    // 8-pixel shapes leave the right half at the fill value.
    constexpr int kPitch = 4 * 16;
    for (const Case& cs : cases) {
        Decode d(cs.sampling, cs.fieldOrder, 0, cs.order, 2);
        for (int r = 0; r < 16; ++r) d.context.decLineOffsets[r] = r * kPitch;
        Lcg rng(31 + cs.sampling + cs.order);
        for (int done = 0; done < lm::kRandomBlocks / 4; done += 6) {
            std::vector<int16_t> coefficients(6 * 64);
            for (int k = 0; k < 6; ++k) RandomCoefficientBlock(rng, &coefficients[64 * k]);
            const uint32_t modes = rng.Next() & 63u;
            // The model runs before the routine, which is handed the same coefficient buffer and
            // not a copy.
            const std::vector<uint8_t> expected = ModelWideHalf(coefficients.data(), modes, d.context, cs.edge, kPitch);
            std::vector<uint8_t> raster(expected.size(), 0xEE);
            // The edge flag travels as the fifth argument and must match the one given to the
            // model, since it changes the output shape at 4:1:1.
            InverseDCTAndStoreWideHalf_MMX(coefficients.data(), &d.context, raster.data(), modes, cs.edge ? 1 : 0,
                                           nullptr, nullptr);
            ASSERT_EQ(raster, expected) << "sampling " << cs.sampling << " order " << cs.order << " at " << done;
        }
    }
}

}  // namespace

// Portable inverse transform and store: known answers, clipping, slot placement, half and
// quarter decimation, the formatter call, the inverse weights, and agreement with a
// double-precision inverse DCT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::BlockArea;
using kernels_test::Lcg;
using kernels_test::RasterFormat;
using kernels_test::RecordingOutputFormatter;

constexpr int16_t kSentinel = 0x1234;

enum Sampling : uint32_t { k411 = 8, k420 = 4, k422 = 2 };

class InverseDctTest : public ::testing::Test {
protected:
    void Configure(uint32_t sampling, uint32_t resolution = 1, uint32_t fieldOrder = 1,
                   int32_t gap = 0) {
        std::memset(&context_, 0, sizeof context_);
        format_ = RasterFormat(4, 1, resolution, 1, fieldOrder);
        const uint32_t geometry = (fieldOrder == 4 || fieldOrder == 8) ? 1440 + (480u << 16)
                                                                       : 2880 + (1u << 16);
        InitDecodeKernelContext(&context_, geometry, format_.get(), gap, 1, sampling);
        for (auto& slot : context_.blocks)
            for (auto& s : slot) s = kSentinel;
        coefficients_.assign(6 * 64, 0);
    }

    int32_t Run(uint32_t modes = 0) {
        return InverseDCTAndStore(coefficients_.data(), &context_, destination_, modes, 0,
                                  &formatter_, &record_);
    }

    int16_t* Coefficients(int block) { return coefficients_.data() + 64 * block; }

    // Puts the natural-order coefficient (v, h) (8x8) into scan order.
    void Set88(int block, int v, int h, int16_t value) {
        for (int p = 0; p < 64; ++p)
            if (kScanOrder88[p] == 8 * v + h) Coefficients(block)[p] = value;
    }
    // S(u, h) (difference = false) or D(u, h) into 2-4-8 scan order.
    void Set248(int block, bool difference, int u, int h, int16_t value) {
        for (int p = 0; p < 64; ++p)
            if (kScanOrder248[p] == (difference ? 32 : 0) + 8 * u + h)
                Coefficients(block)[p] = value;
    }

    KernelContext context_;
    RasterFormat format_;
    RecordingOutputFormatter formatter_;
    BlockPlacementRecord record_;
    uint8_t destination_[16] = {};
    std::vector<int16_t> coefficients_;
};

TEST_F(InverseDctTest, ZeroAndDcKnownAnswersInBothModes) {
    // Zero: luma 128 x 64, chroma 8224 (level offset and rounding half). DC 64 alone: half a
    // unit more, luma 129 x 64, chroma 8256.
    const struct {
        int16_t dc;
        int16_t luma, chroma;
    } cases[] = {{0, 8192, 8224}, {64, 129 * 64, 8256}, {-128, 127 * 64, 8160}};
    for (uint32_t modes : {0u, 0x3Fu}) {
        for (const auto& c : cases) {
            Configure(k420);
            for (int k = 0; k < 6; ++k) Coefficients(k)[0] = c.dc;
            Run(modes);
            SCOPED_TRACE(testing::Message() << "dc " << c.dc << " modes " << modes);
            for (int slot : {0, 1, 2, 3})
                for (int i = 0; i < 64; ++i) ASSERT_EQ(context_.blocks[slot][i], c.luma);
            for (int slot : {4, 6})
                for (int i = 0; i < 64; ++i) ASSERT_EQ(context_.blocks[slot][i], c.chroma);
            for (int slot : {5, 7})
                for (int i = 0; i < 64; ++i) ASSERT_EQ(context_.blocks[slot][i], kSentinel);
        }
    }
}

TEST_F(InverseDctTest, The248SumAndDifferenceExample) {
    // S(0,0) = 100, D(0,0) = 40: 8224 + 50 + 10 on even lines, 8224 + 50 - 10 on odd lines.
    Configure(k411);
    Set248(4, false, 0, 0, 100);
    Set248(4, true, 0, 0, 40);
    Run(1u << 4);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            EXPECT_EQ(context_.blocks[4][8 * r + c], (r & 1) ? 8264 : 8284) << r << "," << c;
}

TEST_F(InverseDctTest, LumaIsClippedChromaIsNot) {
    const struct {
        int16_t dc;
        int32_t gap;
        uint32_t fieldOrder;
        int16_t luma;
        int16_t chroma;
    } cases[] = {
        {20000, 0, 1, 255 * 64, int16_t(8224 + 10000)},
        {20000, 64, 8, 254 * 64, int16_t(8224 + 10000)},  // separate fields with a gap
        {20000, 64, 1, 255 * 64, int16_t(8224 + 10000)},  // a gap on interleaved fields
        {-20000, 0, 1, 0, int16_t(8224 - 10000)},
    };
    for (const auto& c : cases) {
        Configure(k420, 1, c.fieldOrder, c.gap);
        for (int k = 0; k < 6; ++k) Coefficients(k)[0] = c.dc;
        Run();
        EXPECT_EQ(context_.blocks[0][0], c.luma);
        EXPECT_EQ(context_.blocks[3][63], c.luma);
        EXPECT_EQ(context_.blocks[4][0], c.chroma);
        EXPECT_EQ(context_.blocks[6][63], c.chroma);
    }
}

TEST_F(InverseDctTest, At422TheChromaBlocksAreSlotsTwoAndThreeClippedLikeLuma) {
    Configure(k422);
    for (int k = 0; k < 6; ++k) Coefficients(k)[0] = int16_t(100 * (k + 1));
    Coefficients(2)[0] = 30000;
    Run();
    EXPECT_EQ(context_.blocks[0][5], 64 * ((8224 + 50) >> 6));
    EXPECT_EQ(context_.blocks[1][5], 64 * ((8224 + 100) >> 6));
    EXPECT_EQ(context_.blocks[2][5], 255 * 64);
    EXPECT_EQ(context_.blocks[3][5], 64 * ((8224 + 200) >> 6));
    for (int slot = 4; slot < 8; ++slot) EXPECT_EQ(context_.blocks[slot][0], kSentinel);
}

TEST_F(InverseDctTest, ModeBitsAboveTheLastBlockAreIgnored) {
    Lcg rng(5);
    Configure(k411);
    for (auto& c : coefficients_) c = static_cast<int16_t>(rng.Uniform(-300, 300));
    Run(0x15);
    BlockArea first;
    std::memcpy(first.data(), context_.blocks, sizeof first);
    Run(0xFFFFFFC0u | 0x15);
    EXPECT_EQ(0, std::memcmp(first.data(), context_.blocks, sizeof first));
    // Bit k selects block k's transform.
    Run(0x14);
    EXPECT_NE(0, std::memcmp(first.data(), context_.blocks[0], 128));
    EXPECT_EQ(0, std::memcmp(first.data() + 64, context_.blocks[1], 128));
}

TEST_F(InverseDctTest, CallsTheFormatterOnceAndReturnsItsResult) {
    Configure(k411);
    for (const int32_t answer : {0, -3, 3}) {
        formatter_.calls.clear();
        formatter_.result = answer;
        EXPECT_EQ(Run(), answer);
        ASSERT_EQ(formatter_.calls.size(), 1u);
        const auto& call = formatter_.calls[0];
        EXPECT_EQ(call.blocks, &context_.blocks[0][0]);
        EXPECT_EQ(call.dest, destination_);
        EXPECT_EQ(call.reserved, 0u);
        EXPECT_EQ(call.count, 1u);
        EXPECT_EQ(call.record, &record_);
        EXPECT_EQ(call.area[0], 8192);  // the blocks are stored before the call
    }
    EXPECT_EQ(InverseDCTAndStore(coefficients_.data(), &context_, destination_, 0, 0, nullptr,
                                 &record_),
              kFormatterNullPointer);
}

TEST_F(InverseDctTest, NegativeLastBlockHandsTheAreaOnUntouched) {
    Configure(k420);
    context_.decLastBlock = -1;
    for (auto& c : coefficients_) c = 999;
    formatter_.result = -5;
    EXPECT_EQ(Run(), -5);
    ASSERT_EQ(formatter_.calls.size(), 1u);
    for (int16_t s : formatter_.calls[0].area) ASSERT_EQ(s, kSentinel);
}

TEST_F(InverseDctTest, CoefficientsAreNotModified) {
    Lcg rng(11);
    Configure(k420);
    for (auto& c : coefficients_) c = static_cast<int16_t>(rng.Uniform(-2000, 2000));
    const std::vector<int16_t> before = coefficients_;
    Run(0x2A);
    EXPECT_EQ(coefficients_, before);
}

// Reduced sizes are plain decimation of the full-size result: for each sampling, scale and
// field order, every kept sample equals the full-size sample at its row and column, samples
// past the kept area keep their contents.
TEST_F(InverseDctTest, HalfAndQuarterSizeDecimateTheFullSizeBlocks) {
    struct Layout {
        int rows[8];
        int rowCount;
        int columnStep;
    };
    Lcg rng(99);
    for (uint32_t sampling : {k411, k420, k422}) {
        for (uint32_t resolution : {2u, 4u, 3u}) {
            for (uint32_t fieldOrder : {32u, 16u, 1u}) {
                Configure(sampling);
                for (auto& c : coefficients_) c = static_cast<int16_t>(rng.Uniform(-600, 600));
                const uint32_t modes = rng.Next() & 0x3F;
                Run(modes);
                BlockArea full;
                std::memcpy(full.data(), context_.blocks, sizeof full);

                const std::vector<int16_t> coefficients = coefficients_;
                Configure(sampling, resolution, fieldOrder);
                coefficients_ = coefficients;
                Run(modes);

                const int scale = resolution == 2 ? 2 : 4;  // any value but 1 and 2 is quarter
                const int phase = fieldOrder == 32 ? 0 : 1;
                const int blocks = sampling == k422 ? 4 : 6;
                for (int k = 0; k < blocks; ++k) {
                    const bool chroma = k >= 4;
                    const int slot = (k == 5) ? 6 : k;
                    // Rows and columns kept, from the table of the reduced sizes.
                    int rowStep, columnStep;
                    if (!chroma) {
                        rowStep = scale;
                        columnStep = scale;
                    } else if (sampling == k420) {
                        rowStep = 2;
                        columnStep = scale;
                    } else {  // 4:1:1
                        rowStep = scale;
                        columnStep = scale / 2;
                    }
                    const int columns = 8 / columnStep;
                    SCOPED_TRACE(testing::Message() << "sampling " << sampling << " scale "
                                                    << scale << " field order " << fieldOrder
                                                    << " block " << k);
                    int j = 0;
                    for (int row = phase; row < 8; row += rowStep, ++j) {
                        for (int c = 0; c < columns; ++c) {
                            ASSERT_EQ(context_.blocks[slot][j * columns + c],
                                      full[64 * slot + 8 * row + c * columnStep]);
                        }
                    }
                    for (int i = j * columns; i < 64; ++i)
                        ASSERT_EQ(context_.blocks[slot][i], kSentinel) << "sample " << i;
                }
            }
        }
    }
}

TEST_F(InverseDctTest, AgreesWithDoublePrecisionInverseDct) {
    // Chroma blocks of 4:2:0 are stored unclipped at six fraction bits with the rounding half:
    // compare them with the exact inverse of the dequantised coefficients.
    Lcg rng(31);
    double worst = 0;
    for (int round = 0; round < 50; ++round) {
        Configure(k420);
        double natural[64] = {};
        for (int p = 0; p < 64; ++p) {
            const int spread = p == 0 ? 4000 : std::max(100, 1500 - 25 * p);
            const int16_t value = static_cast<int16_t>(rng.Uniform(-spread, spread));
            Coefficients(4)[p] = value;
            natural[kScanOrder88[p]] = value;
        }
        Run();
        const auto exact = kernels_test::OracleInverse88(natural);
        for (int i = 0; i < 64; ++i)
            worst = std::max(worst, std::fabs(context_.blocks[4][i] - 32 - exact[i]));
    }
    // The Q15 prescale and products leave a rounding noise of a few 1/64 levels whatever the
    // coefficients' size; a wrong constant or placement would grow with them.
    EXPECT_LT(worst, 16.0);  // a quarter of a level
}

TEST_F(InverseDctTest, ExtremeCoefficientsStayInsideTheirSlots) {
    // Coefficients far beyond DV's range: luma still clips, every other sample keeps its
    // contents, and nothing overflows (checked by the sanitizer build).
    Lcg rng(77);
    for (uint32_t modes : {0u, 0x3Fu, 0x15u}) {
        Configure(k420);
        for (auto& c : coefficients_) c = (rng.Next() & 1) ? 32767 : -32768;
        Run(modes);
        for (int slot : {0, 1, 2, 3})
            for (int16_t s : context_.blocks[slot])
                ASSERT_TRUE(s >= 0 && s <= 16320 && s % 64 == 0);
        for (int slot : {5, 7})
            for (int16_t s : context_.blocks[slot]) ASSERT_EQ(s, kSentinel);
    }
}

TEST(InverseTables, WeightsMatchTheirStatedValues) {
    const auto& p = InverseWeights();
    const int32_t firstRow[8] = {16384, 11812, 12540, 12873, 9362, 13623, 15137, 16069};
    for (int h = 0; h < 8; ++h) EXPECT_EQ(p[0][h], firstRow[h]);
    EXPECT_EQ(p[1][1], 17032);
    EXPECT_EQ(p[4][4], 10700);
    EXPECT_EQ(p[7][7], 31521);
    for (int v = 0; v < 8; ++v) {
        for (int h = 0; h < 8; ++h) {
            EXPECT_EQ(p[v][h], p[h][v]);
            // The forward and inverse weights are reciprocal: M P / 2^28 = k(v)^2 k(h)^2.
            const double k = kernels_test::Norm(v % 4) * kernels_test::Norm(h % 4);
            EXPECT_NEAR(double(kForwardWeights[v][h]) * p[v][h] / (1 << 28), k * k, 3e-4);
        }
    }
}

TEST(InverseTables, PlacementsAreBitReversedPermutations) {
    const int br[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    const int br4[4] = {0, 2, 1, 3};
    for (int p = 0; p < 64; ++p) {
        const int n88 = kScanOrder88[p];
        EXPECT_EQ(kInversePlacement88[p], 8 * br[n88 / 8] + br[n88 % 8]);
        const int n248 = kScanOrder248[p];
        const int row = (n248 >= 32 ? 4 : 0) + br4[(n248 / 8) % 4];
        EXPECT_EQ(kInversePlacement248[p], 8 * row + br[n248 % 8]);
    }
}

}  // namespace

// 16-bit RGB output formatter (SSE2), semi-planar lines (a luma plane and an interleaved Cb
// Cr plane): the worked values of matrix row 2, neutral chroma grey under every matrix, every
// byte of canary-guarded rows from exact-size planes against a model of the Q13 arithmetic
// at full scale on the plan model of tests/support/semiplanar_plan_model.h, and the refusals.
// The portable 16-bit class keeps the base operation (nothing written, 0); the `_10BitIn`
// class inherits the SSE2 one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "formatters/color_matrix_tables.h"
#include "formatters/formatter_factory.h"
#include "tests/support/rgb_pixel_model.h"
#include "tests/support/semiplanar_plan_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using semiplanmodel::Chroma;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;
using yuv8lines_test::RandomPlane;

std::unique_ptr<CDCTOutputFormatter> Make(bool portable = false, uint32_t tenBit = 0) {
    FormatterOptions options(portable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(
        CreateOutputFormatter(&options, kLayoutRGBShort, 1, tenBit, kColorFamilyRGB));
}

FormatterInfo_t Info(uint16_t width, uint32_t order, uint32_t sampling, uint32_t rowBytes, uint16_t matrix) {
    FormatterInfo_t info =
        yuv8lines_test::MakeInfo(width, 480, sampling, 1, order, kColorFamilyRGB, static_cast<int32_t>(rowBytes));
    info.colorMatrix = matrix;
    return info;
}

// Model of one line of `pixels` pixels (a multiple of 16): chroma c16 = 257 (c - 128), Q13
// terms of the row, the odd pixel the rounded-up mean of its pair's and the next pair's terms
// (the line's last pair its own), component clamp((8192 x 257 Y +- t + 4096) >> 13).
void ModelLine(const int16_t* q13, const uint8_t* y, const uint8_t* c, size_t pixels, rgbmodel::Rgb* out) {
    rgbmodel::SemiPlanarQ13Words(q13[0], q13[1], q13[8], q13[9], 257, y, c, static_cast<int>(pixels), out);
}

// Words A R G B, or B G R A for order code 8.
void PutPixel(uint8_t* px, uint32_t order, const rgbmodel::Rgb& v) {
    const bool bgra = order == 8;
    const int words[4] = {bgra ? v.b : 65535, bgra ? v.g : v.r, bgra ? v.r : v.g, bgra ? 65535 : v.b};
    for (int k = 0; k < 4; ++k) rgbmodel::PutWord16(px + 2 * k, words[k]);
}
rgbmodel::Rgb PixelAt(const uint8_t* px) {  // A R G B
    return {rgbmodel::Word16(px + 2), rgbmodel::Word16(px + 4), rgbmodel::Word16(px + 6)};
}

// One call of one line of 16 or 32 pixels (4:2:2, order 4) with the given planes.
std::vector<rgbmodel::Rgb> OneLine(uint16_t matrix, const std::vector<uint8_t>& y, const std::vector<uint8_t>& c) {
    auto f = Make();
    const FormatterInfo_t info = Info(static_cast<uint16_t>(y.size()), 4, 1, 8 * static_cast<uint32_t>(y.size()), matrix);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    GuardedRaster out(8 * y.size(), 1);
    EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_TRUE(out.GuardsIntact());
    std::vector<rgbmodel::Rgb> px;
    for (size_t x = 0; x < y.size(); ++x) {
        EXPECT_EQ(rgbmodel::Word16(out.data() + 8 * x), 65535) << "alpha of pixel " << x;
        px.push_back(PixelAt(out.data() + 8 * x));
    }
    return px;
}

void ExpectRgb(const rgbmodel::Rgb& got, int r, int g, int b, size_t x) {
    EXPECT_EQ(got.r, r) << "pixel " << x;
    EXPECT_EQ(got.g, g) << "pixel " << x;
    EXPECT_EQ(got.b, b) << "pixel " << x;
}

// Matrix row 2: neutral chroma gives grey (257 Y); Y 0 with Cb = Cr = 0; chroma pairs (0, 0)
// and (255, 255) alternating under Y 128: the even pixels take their own pair, the odd ones
// the mean of their two pairs' terms, the line's last pixel its own pair.
TEST(Rgb16SemiPlanar, WorkedValuesOfRowTwo) {
    {
        const std::vector<uint8_t> y = {0, 128, 255, 0, 128, 255, 0, 128, 255, 0, 128, 255, 0, 128, 255, 0};
        const std::vector<rgbmodel::Rgb> px = OneLine(2, y, std::vector<uint8_t>(16, 128));
        for (size_t x = 0; x < y.size(); ++x) ExpectRgb(px[x], 257 * y[x], 257 * y[x], 257 * y[x], x);
    }
    {
        const std::vector<rgbmodel::Rgb> px = OneLine(2, std::vector<uint8_t>(16, 0), std::vector<uint8_t>(16, 0));
        ExpectRgb(px[0], 0, 39626, 0, 0);
    }
    {
        std::vector<uint8_t> c(32);
        for (size_t k = 0; k < 16; ++k) c[2 * k] = c[2 * k + 1] = k % 2 ? 255 : 0;
        const std::vector<rgbmodel::Rgb> px = OneLine(2, std::vector<uint8_t>(32, 128), c);
        ExpectRgb(px[0], 0, 65535, 0, 0);
        ExpectRgb(px[1], 32691, 33051, 32637, 1);
        ExpectRgb(px[2], 65535, 0, 65535, 2);
        ExpectRgb(px[15], 32691, 33051, 32637, 15);  // across the group boundary
        ExpectRgb(px[31], 65535, 0, 65535, 31);
    }
}

// Neutral chroma gives R = G = B = 257 Y under every matrix.
TEST(Rgb16SemiPlanar, NeutralChromaIsGreyUnderEveryMatrix) {
    std::vector<uint8_t> y(32);
    for (size_t x = 0; x < y.size(); ++x) y[x] = static_cast<uint8_t>(x * 255 / 31);
    for (uint16_t matrix = 0; matrix < colormatrix::kRows; ++matrix) {
        SCOPED_TRACE(::testing::Message() << "matrix " << matrix);
        const std::vector<rgbmodel::Rgb> px = OneLine(matrix, y, std::vector<uint8_t>(32, 128));
        for (size_t x = 0; x < y.size(); ++x) ExpectRgb(px[x], 257 * y[x], 257 * y[x], 257 * y[x], x);
    }
}

using SemiCase = semiplanmodel::Case;

// Every plan (shared chroma with phase 0 and 1, per-row chroma with phase 0 and 1, each with
// and without its edge flag), odd counts, interleave 2, rows not a multiple of 16 bytes apart,
// unaligned rows, pixels past L = 16 floor(W / 16) untouched, one group, every order code.
TEST(Rgb16SemiPlanar, PlansMatchTheModel) {
    const SemiCase cases[] = {
        {Chroma::k422, false, false, false, 3, 64, 512, 4, 0, 2},
        {Chroma::kShared, false, false, false, 6, 48, 384, 8, 2},
        {Chroma::kShared, false, false, true, 6, 48, 392, 8, 3, 1, 2},
        {Chroma::kShared, true, false, false, 6, 64, 512, 2, 6},
        {Chroma::kShared, true, true, false, 6, 64, 520, 4, 7, 1, 5},
        {Chroma::kPerRow, true, false, false, 4, 64, 512, 4, 8},
        {Chroma::kPerRow, true, false, true, 3, 64, 512, 8, 1, 2},
        {Chroma::kPerRow, false, false, false, 3, 64, 512, 0, 4},
        {Chroma::kShared, false, false, false, 5, 64, 512, 4, 1},
        {Chroma::kShared, true, false, false, 7, 64, 512, 1, 5},
        {Chroma::kPerRow, true, false, false, 1, 64, 512, 4, 3},
        {Chroma::kShared, true, true, false, 1, 64, 512, 4, 3},  // nothing
        {Chroma::kShared, false, false, false, 0, 64, 512, 4, 3},
        {Chroma::kShared, false, false, false, 4, 40, 320, 8, 4},  // pixels 32-39 kept
        {Chroma::k422, false, false, false, 2, 720, 5760, 8, 2, 1, 8},
        {Chroma::k422, false, false, false, 2, 20, 160, 4, 0},  // one group
        {Chroma::k422, false, false, false, 2, 31, 256, 4, 7, 1, 3},
    };
    uint32_t seed = 40;
    for (const SemiCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " phase " << c.phase << " top " << c.top
                                          << " bottom " << c.bottom << " count " << c.count << " width " << c.width
                                          << " row bytes " << c.rowBytes << " matrix " << c.matrix);
        const size_t q = c.width & ~15u;
        const semiplanmodel::PlaneSizes n = semiplanmodel::PlaneSizesOf(c.kind, c.count, q);
        const std::vector<uint8_t> luma = RandomPlane<uint8_t>(std::max<size_t>(n.luma, 1), seed += 3, 0, 255);
        const std::vector<uint8_t> chroma = RandomPlane<uint8_t>(std::max<size_t>(n.chroma, 1), seed += 3, 0, 255);
        const size_t rowStep = size_t{c.rowBytes} * c.interleave;
        GuardedRaster out(c.count > 0 ? (c.count - 1) * rowStep + c.rowBytes : 16, c.misalign);
        std::vector<uint8_t> want(out.size(), kCanary);
        const size_t chromaPitch = c.kind == Chroma::kPerRow ? q : 2 * q;
        for (const semiplanmodel::Line& l : semiplanmodel::Plan(c.kind, c.phase, c.top, c.bottom, c.count)) {
            std::vector<uint8_t> mean(q);
            for (size_t i = 0; i < q; ++i)
                mean[i] = static_cast<uint8_t>((chroma[l.a * chromaPitch + i] + chroma[l.b * chromaPitch + i] + 1) >> 1);
            std::vector<rgbmodel::Rgb> px(q);
            ModelLine(ColorMatrixPairTable[c.matrix].values, &luma[2 * l.luma * q], mean.data(), q, px.data());
            for (size_t x = 0; x < q; ++x) PutPixel(&want[l.out * rowStep + 8 * x], c.order, px[x]);
        }
        auto f = Make();
        const FormatterInfo_t info = Info(c.width, c.order, c.kind == Chroma::k422 ? 1 : 256, c.rowBytes, c.matrix);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        BlockPlacementRecord rec = semiplanmodel::RecordOf(c.kind, c.phase, c.top, c.bottom, c.interleave);
        ASSERT_EQ(f->FormatSemiPlanarLines(luma.data(), chroma.data(), out.data(), 9, static_cast<uint32_t>(c.count),
                                           &rec),
                  kFormatterOk);
        EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
    }
}

// The `_10BitIn` class writes what its base writes; the portable class writes nothing.
TEST(Rgb16SemiPlanar, TenBitClassInheritsAndPortableKeepsTheBase) {
    constexpr uint16_t kW = 32;
    const std::vector<uint8_t> y = RandomPlane<uint8_t>(3 * kW, 1, 0, 255), c = RandomPlane<uint8_t>(3 * kW, 2, 0, 255);
    std::vector<uint8_t> rows[2];
    for (uint32_t tenBit : {0u, 1u}) {
        auto f = Make(false, tenBit);
        const FormatterInfo_t info = Info(kW, 8, 1, 8 * kW, 0);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        BlockPlacementRecord rec;
        rec.lineInterleave = 1;
        rows[tenBit].resize(2 * 8 * kW);
        ASSERT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), rows[tenBit].data(), 0, 2, &rec), kFormatterOk);
    }
    EXPECT_EQ(rows[0], rows[1]);
    auto f = Make(true);
    const FormatterInfo_t info = Info(kW, 8, 1, 8 * kW, 0);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    GuardedRaster out(2 * 8 * kW);
    EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, &rec), kFormatterOk);
    EXPECT_TRUE(out.Untouched());
}

// Sampling codes other than 1 and 256 answer 12; not ready, a null pointer, a matrix number
// above 8, a width below 16 and rows shorter than the converted pixels answer 0; none writes.
TEST(Rgb16SemiPlanar, RefusalsWriteNothing) {
    constexpr uint16_t kW = 64;
    const std::vector<uint8_t> y(4 * kW, 100), c(4 * kW, 90);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    const struct {
        const char* what;
        uint16_t width;
        uint32_t rowBytes, sampling;
        uint16_t matrix;
        FormatterResult result;
    } cases[] = {
        {"sampling 8", kW, 512, 8, 0, kFormatterBadSampling},
        {"sampling 32", kW, 512, 32, 0, kFormatterBadSampling},
        {"sampling 0", kW, 512, 0, 0, kFormatterBadSampling},
        {"matrix 9", kW, 512, 1, 9, kFormatterOk},
        {"matrix 65535", kW, 512, 256, 65535, kFormatterOk},
        {"width 15", 15, 512, 1, 0, kFormatterOk},
        {"rows shorter than the pixels", kW, 504, 1, 0, kFormatterOk},
        {"row bytes 0", kW, 0, 256, 0, kFormatterOk},
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.what);
        auto f = Make();
        const FormatterInfo_t info = Info(r.width, 4, r.sampling, r.rowBytes, r.matrix);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        GuardedRaster out(2 * 512);
        EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, &rec), r.result);
        EXPECT_TRUE(out.Untouched());
    }
    GuardedRaster out(2 * 512);
    auto f = Make();
    semiplanmodel::ExpectSemiPlanarRefusals(*f, Info(kW, 4, 1, 512, 0), y.data(), c.data(), out.data(), rec);
    EXPECT_TRUE(out.Untouched());
}

}  // namespace

// 8-bit RGB output formatters, block operation: the pair arithmetic's known answers, every
// byte of a canary-filled raster against the picture-space model of one macroblock
// (tests/support/macroblock_model.h) converted by the scalar models of each form, the SIMD
// form against the portable one, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/rgb8/rgb8_output.h"
#include "formatters/rgb8/rgb8_pixels.h"
#include "formatters/rgb_convert.h"
#include "formatters/rgb_convert_simd.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/rgb_block_model.h"
#include "tests/support/rgb_pixel_model.h"

namespace {

using namespace mbmodel;

// Pixels per line. 96 is a multiple of both macroblock widths used below, 16 and 32, and at 4
// bytes a pixel a packed line takes 384 bytes.
constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Form form) {
    // The first option value selects the form under test: 1 yields the portable formatter, 0 the
    // SIMD one. Everything else in the factory call is the same for both.
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, kLayout8Bit, 1, 0, kColorFamilyRGB));
}

FormatterInfo_t MakeInfo(Kind kind, uint32_t divisor, uint32_t scan, uint32_t order, uint32_t rowBytes, int32_t gap,
                         bool rec601) {
    // The argument 4 is the bytes per pixel of this output. The shared helper fills the geometry,
    // and only the colour family and the matrix choice are set here.
    FormatterInfo_t info = BlockInfo(kind, divisor, scan, order, rowBytes, gap, 4, kWidth, kLines);
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = rec601 ? 1 : 0;
    return info;
}

using rgbblocktest::Places;
using rgbblocktest::PlacesOf;

// Writes one pixel through the byte places of its order, so the callers can work in R, G, B, A
// whatever the layout. The casts keep the low 8 bits, so components must already lie in 0..255.
void PutPixel(uint8_t* px, const Places& p, int r, int g, int b, int a) {
    px[p.r] = static_cast<uint8_t>(r);
    px[p.g] = static_cast<uint8_t>(g);
    px[p.b] = static_cast<uint8_t>(b);
    px[p.a] = static_cast<uint8_t>(a);
}

// Reduces a 10-bit component to 8 bits the way the portable form is expected to: round to nearest,
// then keep the result in 1..255. 1023 gives 1025 >> 2 = 256, held at 255; 0 and 1 both round to 0
// and become 1; 2 gives 1 directly. Input is expected to be non-negative, since only an exact zero
// is lifted.
int Portable8(int v10) {
    const int v = (v10 + 2) >> 2;
    return v > 255 ? 255 : (v == 0 ? 1 : v);
}

// ---- Pair arithmetic --------------------------------------------------------------------------

struct PairCase {
    bool rec601;
    // Pixel 0 takes cb and cr as they are, while pixel 1 takes the mean with the next sample. In
    // the first case pixel 1 is therefore converted with Cb (90 + 110) / 2 = 100 and Cr (200 +
    // 150) / 2 = 175.
    int y0, y1, cb, cr, cbNext, crNext;  // 8-bit values (x 64 in the samples)
    // Separate expectations, because the forms round differently and treat black differently: for
    // Y 0 with neutral chroma the portable form stores 1 in each component and the SIMD form 0.
    rgbmodel::Rgb portable[2], simd[2];
};

rgbmodel::Rgb Unpack(const uint8_t* px, const Places& p) { return {px[p.r], px[p.g], px[p.b]}; }

TEST(Rgb8PairArithmetic, KnownAnswersOfBothForms) {
    // The first two rows feed the same samples through the two matrices. The other three have
    // neutral chroma (128), so R, G and B come out equal to Y, apart from the portable floor of 1.
    const PairCase cases[] = {
        {true, 100, 180, 90, 200, 110, 150, {{199, 63, 34}, {245, 157, 132}}, {{199, 63, 34}, {244, 157, 131}}},
        {false, 100, 180, 90, 200, 110, 150, {{211, 74, 31}, {252, 164, 129}}, {{211, 74, 31}, {252, 164, 129}}},
        {true, 0, 0, 128, 128, 128, 128, {{1, 1, 1}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 0}}},
        {true, 255, 255, 128, 128, 128, 128, {{255, 255, 255}, {255, 255, 255}}, {{255, 255, 255}, {255, 255, 255}}},
        {false, 16, 235, 128, 128, 128, 128, {{16, 16, 16}, {235, 235, 235}}, {{16, 16, 16}, {235, 235, 235}}},
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "Y " << c.y0 << "," << c.y1 << " Cb " << c.cb << " Cr " << c.cr
                                          << (c.rec601 ? " 601" : " 709"));
        // Portable pair, order 8 (B G R A) and 4 (A R G B).
        for (uint32_t order : {8u, 4u}) {
            const Places p = PlacesOf(order);
            // The converter takes the byte offsets in the sequence A, R, G, B. Order 8 gives {3,
            // 2, 1, 0} and order 4 gives {0, 1, 2, 3}.
            const uint16_t positions[4] = {static_cast<uint16_t>(p.a), static_cast<uint16_t>(p.r),
                                           static_cast<uint16_t>(p.g), static_cast<uint16_t>(p.b)};
            const int16_t luma[2] = {static_cast<int16_t>(64 * c.y0), static_cast<int16_t>(64 * c.y1)};
            const int16_t cb[2] = {static_cast<int16_t>(64 * c.cb), static_cast<int16_t>(64 * c.cbNext)};
            const int16_t cr[2] = {static_cast<int16_t>(64 * c.cr), static_cast<int16_t>(64 * c.crNext)};
            uint8_t out[8] = {};
            rgbconv::YCbCrToRgbPair(out, positions, luma, cb, cr, 1, c.rec601 ? 1 : 0, rgb8::PackPortable{});
            for (int k = 0; k < 2; ++k) {
                const rgbmodel::Rgb v = Unpack(out + 4 * k, p);
                EXPECT_EQ(v.r, c.portable[k].r) << "portable pixel " << k;
                EXPECT_EQ(v.g, c.portable[k].g) << "portable pixel " << k;
                EXPECT_EQ(v.b, c.portable[k].b) << "portable pixel " << k;
                EXPECT_EQ(out[4 * k + p.a], 0);
            }
        }
        // SIMD row: the pair as pixels 0, 1 with chroma samples 0, 1.
        int16_t luma[16], cb[8], cr[8];
        // The SIMD path converts 16 pixels at a time, so the pair is repeated across the row. Only
        // pixels 0 and 1 are compared afterwards.
        for (int x = 0; x < 16; ++x) luma[x] = static_cast<int16_t>(64 * (x % 2 ? c.y1 : c.y0));
        for (int i = 0; i < 8; ++i) {
            // Alternating the samples puts cbNext and crNext right after the first sample, so
            // pixel 1 averages the same two values as in the portable call.
            cb[i] = static_cast<int16_t>(64 * (i % 2 ? c.cbNext : c.cb));
            cr[i] = static_cast<int16_t>(64 * (i % 2 ? c.crNext : c.cr));
        }
        const rgbsimd::MatrixLanes m = rgbsimd::LanesOf(rgbconv::MatrixFor(c.rec601 ? 1 : 0));
        uint8_t out[64];
        // This store variant lays pixels out as B G R A, which is why the results are read back
        // with the places of order 8 and alpha is looked for at byte 3.
        rgb8::StoreSimd<false>{}(rgbsimd::ConvertBlockRow(luma, luma + 8, cb, cr, m), out);
        for (int k = 0; k < 2; ++k) {
            const rgbmodel::Rgb v = Unpack(out + 4 * k, PlacesOf(8));
            EXPECT_EQ(v.r, c.simd[k].r) << "SIMD pixel " << k;
            EXPECT_EQ(v.g, c.simd[k].g) << "SIMD pixel " << k;
            EXPECT_EQ(v.b, c.simd[k].b) << "SIMD pixel " << k;
            EXPECT_EQ(out[4 * k + 3], 255);
        }
    }
}

// Samples outside 0..16383 are saturated before the matrix in both forms: chroma just
// below 0 converts as 0 (not as a wrapped full-scale value), luma above as 16383.
TEST(Rgb8PairArithmetic, SamplesSaturateBeforeTheMatrix) {
    const uint16_t positions[4] = {3, 2, 1, 0};
    const rgbsimd::MatrixLanes m = rgbsimd::LanesOf(rgbconv::kMatricesQ14[1]);
    // Both pixels get the same luma and both chroma samples are equal, so averaging cannot change
    // the value and only the saturation is observed.
    auto portable = [&](int16_t y, int16_t cb, int16_t cr) {
        const int16_t luma[2] = {y, y}, b[2] = {cb, cb}, r[2] = {cr, cr};
        std::vector<uint8_t> out(8);
        rgbconv::YCbCrToRgbPair(out.data(), positions, luma, b, r, 1, 1, rgb8::PackPortable{});
        return out;
    };
    auto simd = [&](int16_t y, int16_t cb, int16_t cr) {
        int16_t luma[16], b[8], r[8];
        for (auto& v : luma) v = y;
        for (int i = 0; i < 8; ++i) b[i] = cb, r[i] = cr;
        std::vector<uint8_t> out(64);
        rgb8::StoreSimd<false>{}(rgbsimd::ConvertBlockRow(luma, luma + 8, b, r, m), out.data());
        return out;
    };
    struct Case {
        // No RGB constants are needed: a form passes when the out-of-range input gives the same
        // bytes as the value it should be clamped to.
        int16_t y, cb, cr, yIn, cbIn, crIn;  // outside the range, and the value it acts as
    };
    // 8192 is 128 * 64, the middle of the range, and keeps the other components ordinary. Each
    // component is pushed past both ends: chroma -64 and -1 must act as 0, 16448 and 30000 as
    // 16383, and luma -32768 as 0 and 20000 as 16383.
    const Case cases[] = {{8192, 8192, -64, 8192, 8192, 0},   {8192, -1, 8192, 8192, 0, 8192},
                          {8192, 16448, 8192, 8192, 16383, 8192}, {-32768, 8192, 8192, 0, 8192, 8192},
                          {20000, 8192, 30000, 16383, 8192, 16383}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.y << " " << c.cb << " " << c.cr);
        EXPECT_EQ(portable(c.y, c.cb, c.cr), portable(c.yIn, c.cbIn, c.crIn));
        EXPECT_EQ(simd(c.y, c.cb, c.cr), simd(c.yIn, c.cbIn, c.crIn));
    }
}

// ---- Blocks against the model ------------------------------------------------------------------

class Rgb8OutputRaster : public ::testing::TestWithParam<rgbblocktest::Case> {};

TEST_P(Rgb8OutputRaster, WritesExactlyTheModelBytes) {
    const rgbblocktest::Case& c = GetParam();
    auto f = MakeFormatter(c.form);
    ASSERT_NE(f, nullptr);
    // The callback turns a model colour into the exact bytes expected of the form in the case,
    // including its alpha: 0 for portable, 255 for SIMD. The shared runner supplies the picture
    // and the raster comparison.
    rgbblocktest::RunCase(c, *f, 4, kWidth, kLines,
                          [](uint8_t* px, const rgbblocktest::Case& k, const rgbmodel::Rgb& v) {
                              const Places p = PlacesOf(k.order);
                              if (k.form == Form::kPortable)
                                  PutPixel(px, p, Portable8(v.r), Portable8(v.g), Portable8(v.b), 0);
                              else
                                  PutPixel(px, p, rgbmodel::SimdTo8(v.r), rgbmodel::SimdTo8(v.g),
                                           rgbmodel::SimdTo8(v.b), 255);
                          });
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, Rgb8OutputRaster, ::testing::ValuesIn(rgbblocktest::AllCases(4, kWidth)),
                         [](const ::testing::TestParamInfo<rgbblocktest::Case>& i) {
                             return rgbblocktest::CaseName(i.param);
                         });

// ---- SIMD against portable ---------------------------------------------------------------------

// Random in-range blocks with even samples (the two chroma widenings then agree: they differ
// only where a + b = 127 mod 128): every component within 2, within 1 where no chroma mean
// enters the pixel (even pixels and the last of a segment, 4:2:2); alpha 255 against 0.
TEST(Rgb8OutputTwins, SimdWithinTwoOfPortable) {
    // A fixed seed makes every run use the same blocks, so a failure can be repeated.
    std::mt19937 rng(2024);
    int worst = 0;
    for (int iteration = 0; iteration < 60; ++iteration)
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
            // 16320 is 255 * 64, so the samples span the 8-bit range without reaching the
            // saturation tested above.
            Macroblock mb = MakeMacroblock(kind, 1, rng, 0, 16320, 0, 16320);
            for (auto& b : mb.luma)
                for (int& v : b) v &= ~1;
            // Clearing the low bit makes every sum of two chroma samples even. A sum that is 127
            // mod 128 is odd, so the one case where the widenings disagree cannot occur.
            for (auto& c : mb.chroma)
                for (int& v : c) v &= ~1;
            const uint32_t order = iteration % 2 ? 4 : 8;
            // Order follows the iteration mod 2 and the matrix mod 3, so any six consecutive
            // iterations cover all four combinations. Using mod 2 for both would tie each order to
            // a single matrix.
            const bool rec601 = iteration % 3 != 0;
            const Places places = PlacesOf(order);
            std::vector<uint8_t> out[2];
            const Form forms[2] = {Form::kPortable, Form::kSimd};
            for (int k = 0; k < 2; ++k) {
                // The same macroblock is laid out anew for each form, since the sample area
                // depends on the form that reads it.
                std::vector<int16_t> area = BuildArea(mb, kind, 1, forms[k]);
                auto f = MakeFormatter(forms[k]);
                const FormatterInfo_t info = MakeInfo(kind, 1, 1, order, 0, 0, rec601);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec = DecodeRecord(kind);
                // Sixteen lines hold the tallest macroblock. The fill 0x5A is neither 0 nor 255,
                // so a pixel left unwritten fails the alpha checks below.
                out[k].assign(4u * kWidth * 16, 0x5A);
                ASSERT_EQ(f->FormatBlocks(area.data(), out[k].data(), 0, 1, &rec), kFormatterOk);
            }
            // Macroblock size in pixels: 32x8 for the wide 4:1:1 kind, 16x8 for 4:2:2, and 16x16
            // for the other two.
            const int width = kind == Kind::k411Wide ? 32 : 16;
            const int lines = kind == Kind::k411Wide || kind == Kind::k422 ? 8 : 16;
            for (int l = 0; l < lines; ++l)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = &out[0][4u * (kWidth * l + x)];
                    const uint8_t* s = &out[1][4u * (kWidth * l + x)];
                    ASSERT_EQ(p[places.a], 0);
                    ASSERT_EQ(s[places.a], 255);
                    // In a 4:2:2 line, pixel 1 averages two chroma samples and may differ by 2,
                    // while pixel 15 has no following sample in its segment and is held to 1, like
                    // the even pixels.
                    const bool exact = kind == Kind::k422 && (x % 2 == 0 || x % 16 == 15);
                    for (int comp : {places.r, places.g, places.b}) {
                        const int d = std::abs(p[comp] - s[comp]);
                        worst = std::max(worst, d);
                        ASSERT_LE(d, exact ? 1 : 2) << KindName(kind) << " line " << l << " pixel " << x;
                    }
                }
        }
    // The forms must differ somewhere in the run. A worst difference of 0 would mean the tolerance
    // was never exercised, for instance because both outputs came from the same arithmetic.
    EXPECT_GE(worst, 1);
}

// ---- Calls that write nothing ------------------------------------------------------------------

TEST(Rgb8OutputCalls, RefusalsAndEmptyCallsWriteNothing) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(form == Form::kPortable ? "portable" : "simd");
        auto f = MakeFormatter(form);
        ASSERT_NE(f, nullptr);
        // The shared checks run against each form with this output's 4-byte pixels. The null
        // assertion before them matters because the formatter is dereferenced here.
        rgbblocktest::ExpectBlockCallChecks(*f, form, 4, kWidth, kLines);
    }
}

// Several macroblocks in one call lie one macroblock advance (64 bytes) apart, each from its
// own 512 samples.
TEST(Rgb8OutputCalls, MacroblocksOfOneCallFollowEachOther) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(form == Form::kPortable ? "portable" : "simd");
        auto f = MakeFormatter(form);
        rgbblocktest::ExpectMacroblocksFollowEachOther(*f, form, 4, kWidth, kLines);
    }
}

}  // namespace

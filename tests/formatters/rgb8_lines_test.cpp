// 8-bit RGB output formatters, planar line operation: known answers of both forms, every
// byte of canary-guarded rows from exact-size input lines against a model of each form
// (tests/support/rgb_pixel_model.h), calls of several lines, the SIMD 4:2:0 field variants
// against their row rules, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/rgb_line_model.h"
#include "tests/support/rgb_pixel_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using rgblinetest::FieldCase;
using rgblinetest::Lines;
using rgblinetest::LineInfo;
using rgblinetest::RuleChroma;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;

enum class Form { kPortable, kSimd };
const char* FormName(Form f) { return f == Form::kPortable ? "portable" : "simd"; }

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, kLayout8Bit, 1, 0, kColorFamilyRGB));
}


// Byte places of R, G, B, A: order 8 B G R A, any other A R G B.
struct Places {
    int r, g, b, a;
};
Places PlacesOf(uint32_t order) { return order == 8 ? Places{2, 1, 0, 3} : Places{1, 2, 3, 0}; }

void Put(uint8_t* px, const Places& p, const rgbmodel::Rgb& v, int alpha) {
    px[p.r] = static_cast<uint8_t>(v.r);
    px[p.g] = static_cast<uint8_t>(v.g);
    px[p.b] = static_cast<uint8_t>(v.b);
    px[p.a] = static_cast<uint8_t>(alpha);
}


// Expected bytes of `pixels` pixels of a line of `width`: portable single rounding with alpha
// 0; SIMD whole groups of 32 by the exact mean of the chroma products and double rounding,
// the rest as portable with alpha 255.
void ModelLine(Form form, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t width, uint32_t pixels,
               uint32_t order, bool rec601, uint8_t* out) {
    const Places p = PlacesOf(order);
    const uint32_t grouped = form == Form::kSimd ? 32 * (pixels / 32) : 0;
    for (uint32_t s = 0; s < grouped / 16; ++s) {
        int y16[16], b[8], r[8];
        for (int x = 0; x < 16; ++x) y16[x] = 256 * y[16 * s + x];
        for (int i = 0; i < 8; ++i) b[i] = 256 * (cb[8 * s + i] - 128), r[i] = 256 * (cr[8 * s + i] - 128);
        rgbmodel::Rgb v[16];
        rgbmodel::Simd16(y16, b, r, rec601, v);
        for (int x = 0; x < 16; ++x) {
            const rgbmodel::Rgb c{rgbmodel::SimdTo8(v[x].r), rgbmodel::SimdTo8(v[x].g), rgbmodel::SimdTo8(v[x].b)};
            Put(out + 4 * (16 * s + x), p, c, 255);
        }
    }
    for (uint32_t x = grouped; x < pixels; ++x)
        Put(out + 4 * x, p, rgbmodel::Line8(y[x], RuleChroma(cb, x, width), RuleChroma(cr, x, width), rec601),
            form == Form::kSimd ? 255 : 0);
}


// ---- Known answers ---------------------------------------------------------------------------

struct Known {
    const char* what;
    bool rec601;
    uint8_t y, cb, cr;
    rgbmodel::Rgb portable, simdGroup, simdTail;
};

// A uniform line of 48 pixels: pixel 0 lies in the SIMD group, pixel 32 in its remainder.
TEST(Rgb8Lines, KnownAnswers) {
    const Known cases[] = {
        {"grey 601", true, 128, 128, 128, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
        {"grey 709", false, 128, 128, 128, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
        {"black 601", true, 16, 128, 128, {16, 16, 16}, {16, 16, 16}, {16, 16, 16}},
        {"white 709", false, 235, 128, 128, {235, 235, 235}, {235, 235, 235}, {235, 235, 235}},
        {"red clamps", true, 128, 128, 240, {255, 50, 128}, {255, 50, 128}, {255, 50, 128}},
        {"G sum 8189", true, 19, 73, 181, {92, 0, 0}, {92, 1, 0}, {92, 0, 0}},
    };
    constexpr uint16_t kW = 48;
    for (const Known& k : cases) {
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(std::string(k.what) + " " + FormName(form));
            const std::vector<uint8_t> y(kW, k.y), cb(kW / 2, k.cb), cr(kW / 2, k.cr);
            auto f = MakeFormatter(form);
            const FormatterInfo_t info = LineInfo(kW, 8, k.rec601);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            GuardedRaster out(4 * kW, 3);
            ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
            ASSERT_TRUE(out.GuardsIntact());
            const rgbmodel::Rgb group = form == Form::kPortable ? k.portable : k.simdGroup;
            const rgbmodel::Rgb tail = form == Form::kPortable ? k.portable : k.simdTail;
            const int alpha = form == Form::kPortable ? 0 : 255;
            for (const auto& [x, want] : {std::pair{0, group}, std::pair{32, tail}}) {
                const uint8_t* px = out.data() + 4 * x;  // B G R A
                EXPECT_EQ(px[2], want.r) << "pixel " << x;
                EXPECT_EQ(px[1], want.g) << "pixel " << x;
                EXPECT_EQ(px[0], want.b) << "pixel " << x;
                EXPECT_EQ(px[3], alpha);
            }
        }
    }
}

// An odd pixel between Cb 100 and 101: the portable form rounds the mean up to 101, the SIMD
// groups take the exact mean 100.5 of the products.
TEST(Rgb8Lines, OddPixelMeansTheChroma) {
    constexpr uint16_t kW = 32;
    std::vector<uint8_t> y(kW, 128), cb(kW / 2), cr(kW / 2, 128);
    for (size_t i = 0; i < cb.size(); ++i) cb[i] = i % 2 ? 101 : 100;
    const struct {
        Form form;
        rgbmodel::Rgb want;
    } cases[] = {{Form::kPortable, {128, 137, 81}}, {Form::kSimd, {128, 137, 80}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FormName(c.form));
        auto f = MakeFormatter(c.form);
        const FormatterInfo_t info = LineInfo(kW, 4, true);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<uint8_t> out(4 * kW);
        ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
        const uint8_t* px = out.data() + 4;  // pixel 1, A R G B
        EXPECT_EQ(px[1], c.want.r);
        EXPECT_EQ(px[2], c.want.g);
        EXPECT_EQ(px[3], c.want.b);
    }
}

// ---- One line against the model --------------------------------------------------------------

TEST(Rgb8Lines, EveryWidthMatchesTheModel) {
    const uint16_t widths[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 95, 720};
    int variant = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (uint16_t w : widths) {
            ++variant;
            uint32_t order = variant % 2 ? 8 : 4;
            if (form == Form::kPortable && variant % 3 == 0) order = 2;  // written A R G B
            const bool rec601 = variant % 4 != 1;
            SCOPED_TRACE(::testing::Message() << FormName(form) << " width " << w << " order " << order
                                              << (rec601 ? " 601" : " 709"));
            const Lines in(w, (w + 1u) / 2u, 100 + w);
            auto f = MakeFormatter(form);
            const FormatterInfo_t info = LineInfo(w, order, rec601);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            GuardedRaster out(4u * w, variant % 5);
            std::vector<uint8_t> want(4u * w, kCanary);
            ModelLine(form, in.y.data(), in.cb.data(), in.cr.data(), w, w, order, rec601, want.data());
            ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
            EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
            if (w == 720) {
                // 22 groups and 16 scalar pixels; the last pixel takes chroma sample 359 alone.
                const rgbmodel::Rgb last = rgbmodel::Line8(in.y[719], in.cb[359], in.cr[359], rec601);
                const Places p = PlacesOf(order);
                EXPECT_EQ(out[4 * 719 + p.r], last.r);
                EXPECT_EQ(out[4 * 719 + p.g], last.g);
                EXPECT_EQ(out[4 * 719 + p.b], last.b);
            }
        }
}

// Several lines a call: the portable form reads the lines back to back and writes rows
// outputRowBytes apart; the SIMD form reads line first + k at (first + k) 2 w16 luma and
// (first + k) w16 chroma bytes and writes rows outputRowBytes x lineInterleave apart.
TEST(Rgb8Lines, SeveralLinesACall) {
    constexpr uint16_t kW = 72;  // w16 = 64
    constexpr uint32_t kRowBytes = 4 * kW + 8;
    constexpr uint32_t kCount = 3;
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        const bool simd = form == Form::kSimd;
        const uint32_t first = simd ? 1 : 0, interleave = simd ? 2 : 1;
        const size_t lumaStep = simd ? 2 * 64 : kW, chromaStep = simd ? 64 : kW / 2;
        auto f = MakeFormatter(form);
        rgblinetest::RunSeveralLines(*f, kW, kRowBytes, first, kCount, lumaStep, chromaStep,
                                     size_t{kRowBytes} * interleave, 4 * kW,
                                     [form](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
                                            uint8_t* out) { ModelLine(form, y, cb, cr, pixels, pixels, 8, true, out); });
    }
}

// ---- 4:2:0 field variants (SIMD) -----------------------------------------------------------

TEST(Rgb8Lines, FieldVariantsFollowTheirRows) {
    for (const FieldCase& c : rgblinetest::FieldCases()) {
        auto f = MakeFormatter(Form::kSimd);
        rgblinetest::RunFieldCase(c, *f, 4, 4, rgblinetest::PerLineBottom::kMean,
                                  [](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
                                     uint8_t* out) { ModelLine(Form::kSimd, y, cb, cr, pixels, pixels, 4, true, out); });
    }
}

// ---- Calls that write nothing ------------------------------------------------------------------

TEST(Rgb8Lines, RefusalsAndEmptyCallsWriteNothing) {
    constexpr uint16_t kW = 64;
    const Lines in(kW, kW / 2, 5);
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        auto f = MakeFormatter(form);
        ASSERT_NE(f, nullptr);
        GuardedRaster out(4 * kW);
        BlockPlacementRecord rec;
        FormatterInfo_t info = LineInfo(kW, 8, true);
        rgblinetest::ExpectLineCallChecks(*f, info, in, out.data());
        if (form == Form::kSimd) {
            for (uint32_t sampling : {1u, 256u}) {
                info = LineInfo(kW, 2, true, sampling);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                EXPECT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, 2, &rec),
                          kFormatterNotSupported);
            }
            rgblinetest::ExpectRecordRead(*f, LineInfo(kW, 8, true), in, out.data());
        }
        EXPECT_TRUE(out.Untouched());
    }
}

}  // namespace

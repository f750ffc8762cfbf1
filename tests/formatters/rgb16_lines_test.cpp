// 16-bit and 10-in-16 RGB output formatters, planar line operation: known answers, every
// byte of canary-guarded rows from exact-size input lines against a model of each layout
// (tests/support/rgb_pixel_model.h: the exact core and the 8-bit line end), calls of several
// lines, the 4:2:0 field variants against their row rules, the line groups against the block
// writer, the portable twin against the SSE2 form, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/rgb_line_model.h"
#include "tests/support/rgb_pixel_model.h"

namespace {

using rgblinetest::Lines;
using rgblinetest::LineInfo;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;

enum class Form { kPortable, kSimd };

struct Layout {
    uint32_t code;
    const char* name;
};
constexpr Layout kLayouts[] = {{kLayoutRGBShort, "rgb16"}, {kLayoutUShort10_6, "rgb10in16"}};
constexpr Form kForms[] = {Form::kPortable, Form::kSimd};

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(uint32_t layout, Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, layout, 1, 0, kColorFamilyRGB));
}

using rgbmodel::PutWord16;
using rgbmodel::Word16;

// Word places of R, G, B, A: order 4 A R G B, 8 B G R A.
struct Places {
    int r, g, b, a;
};
Places PlacesOf(uint32_t order) { return order == 4 ? Places{1, 2, 3, 0} : Places{2, 1, 0, 3}; }

void Put(uint8_t* px, const Places& p, int r, int g, int b) {
    PutWord16(px + 2 * p.r, r);
    PutWord16(px + 2 * p.g, g);
    PutWord16(px + 2 * p.b, b);
    PutWord16(px + 2 * p.a, 65535);
}

// The layouts' line rules. 16-bit RGB: groups at Y16 = 257 y and chroma 257 (c - 128), words
// as they are; the line end with each pair's own chroma. 10-in-16: 256 y and 256 (c - 128),
// words & 0xFFC0; the line end by the line chroma rule. Line ends store 256 x the 8-bit value.
// A 4:2:2 line converts its groups of 32 by the core and the rest as the line end; a 4:2:0
// row converts every pixel by the core, chroma past the row's last sample taking the last.
void ModelLine(uint32_t layout, bool row420, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
               uint32_t order, bool rec601, uint8_t* out) {
    const bool full = layout == kLayoutRGBShort;
    const int k = full ? 257 : 256;
    const Places p = PlacesOf(order);
    const uint32_t grouped = row420 ? pixels : 32 * (pixels / 32);
    const int samples = static_cast<int>((pixels + 1) / 2);
    for (uint32_t s = 0; 16 * s < grouped; ++s) {
        int y16[16], b[8], r[8];
        for (uint32_t x = 0; x < 16; ++x) y16[x] = 16 * s + x < pixels ? k * y[16 * s + x] : 0;
        for (int i = 0; i < 8; ++i) {
            const int j = std::min(static_cast<int>(8 * s) + i, samples - 1);
            b[i] = k * (cb[j] - 128), r[i] = k * (cr[j] - 128);
        }
        rgbmodel::Rgb v[16];
        rgbmodel::Simd16(y16, b, r, rec601, v);
        auto word = [full](int c) { return full ? c : c & 0xFFC0; };
        for (uint32_t x = 0; x < 16 && 16 * s + x < grouped; ++x)
            Put(out + 8 * (16 * s + x), p, word(v[x].r), word(v[x].g), word(v[x].b));
    }
    for (uint32_t x = grouped; x < pixels; ++x) {
        const int b = full ? cb[x / 2] : rgblinetest::RuleChroma(cb, x, pixels);
        const int r = full ? cr[x / 2] : rgblinetest::RuleChroma(cr, x, pixels);
        const rgbmodel::Rgb v = rgbmodel::Line8(y[x], b, r, rec601);
        Put(out + 8 * x, p, 256 * v.r, 256 * v.g, 256 * v.b);
    }
}

std::string Name(const Layout& l, Form form) { return std::string(l.name) + (form == Form::kSimd ? " simd" : " portable"); }

// ---- Known answers ---------------------------------------------------------------------------

struct Known {
    uint32_t layout;
    bool rec601;
    uint8_t y, cb, cr;
    int group[3], end[3];  // R, G, B of a group pixel and of a line-end pixel
};

// A uniform line of 48 pixels: pixel 0 lies in the group, pixel 32 in the line end.
TEST(Rgb16Lines, KnownAnswers) {
    const Known cases[] = {
        {kLayoutUShort10_6, true, 100, 200, 60, {1728, 31552, 57472}, {1792, 31488, 57600}},
        {kLayoutUShort10_6, false, 100, 200, 60, {0, 30144, 59008}, {0, 30208, 59136}},
        {kLayoutUShort10_6, true, 255, 255, 255, {65472, 31616, 65472}, {65280, 31744, 65280}},
        {kLayoutUShort10_6, true, 0, 0, 0, {0, 33856, 0}, {0, 33792, 0}},
        {kLayoutUShort10_6, false, 0, 0, 0, {0, 20992, 0}, {0, 20992, 0}},
        {kLayoutUShort10_6, true, 16, 128, 128, {4096, 4096, 4096}, {4096, 4096, 4096}},
        {kLayoutUShort10_6, false, 235, 128, 128, {60160, 60160, 60160}, {60160, 60160, 60160}},
        {kLayoutRGBShort, true, 255, 128, 128, {65535, 65535, 65535}, {65280, 65280, 65280}},
        {kLayoutRGBShort, false, 16, 128, 128, {4112, 4112, 4112}, {4096, 4096, 4096}},
        {kLayoutRGBShort, true, 128, 128, 128, {32896, 32896, 32896}, {32768, 32768, 32768}},
    };
    constexpr uint16_t kW = 48;
    for (const Known& k : cases)
        for (Form form : kForms)
            for (uint32_t order : {4u, 8u}) {
                SCOPED_TRACE(::testing::Message() << (k.layout == kLayoutRGBShort ? "rgb16" : "rgb10in16")
                                                  << (form == Form::kSimd ? " simd" : " portable") << " order " << order
                                                  << " Y " << int(k.y) << " Cb " << int(k.cb) << " Cr " << int(k.cr)
                                                  << (k.rec601 ? " 601" : " 709"));
                const std::vector<uint8_t> y(kW, k.y), cb(kW / 2, k.cb), cr(kW / 2, k.cr);
                auto f = MakeFormatter(k.layout, form);
                const FormatterInfo_t info = LineInfo(kW, order, k.rec601);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                GuardedRaster out(8 * kW, 2);
                ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
                ASSERT_TRUE(out.GuardsIntact());
                const Places p = PlacesOf(order);
                for (const auto& [x, want] : {std::pair{0, k.group}, std::pair{33, k.end}}) {
                    const uint8_t* px = out.data() + 8 * x;
                    EXPECT_EQ(Word16(px + 2 * p.r), want[0]) << "pixel " << x;
                    EXPECT_EQ(Word16(px + 2 * p.g), want[1]) << "pixel " << x;
                    EXPECT_EQ(Word16(px + 2 * p.b), want[2]) << "pixel " << x;
                    EXPECT_EQ(Word16(px + 2 * p.a), 65535) << "pixel " << x;
                }
            }
}

// Chroma steps at samples 8 and 16 of a uniform-luma line: pixels 15 and 31 take their own
// samples (the colours of pixels 14 and 30), pixel 13 blends across the step.
TEST(Rgb16Lines, LastPixelOfEachHalfIsNotBlended) {
    constexpr uint16_t kW = 64;
    std::vector<uint8_t> y(kW, 128), cb(kW / 2, 128), cr(kW / 2);
    for (size_t i = 0; i < cr.size(); ++i) cr[i] = i < 7 ? 100 : (i < 8 ? 120 : (i < 16 ? 220 : 40));
    for (const Layout& l : kLayouts)
        for (Form form : kForms) {
            SCOPED_TRACE(Name(l, form));
            auto f = MakeFormatter(l.code, form);
            const FormatterInfo_t info = LineInfo(kW, 4, true);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<uint8_t> out(8 * kW);
            ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
            auto red = [&](int x) { return Word16(&out[8 * x + 2]); };
            EXPECT_EQ(red(15), red(14));
            EXPECT_EQ(red(31), red(30));
            EXPECT_NE(red(13), red(12));
            EXPECT_NE(red(13), red(14));
        }
}

// ---- Lines against the model --------------------------------------------------------------------

// Every width from a line end alone to 720 (22 groups and 16 line-end pixels), both orders
// and matrices, canary-guarded rows, exact-size inputs.
TEST(Rgb16Lines, EveryWidthMatchesTheModel) {
    const uint16_t widths[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 95, 700, 719, 720};
    int variant = 0;
    for (const Layout& l : kLayouts)
        for (Form form : kForms)
            for (uint16_t w : widths) {
                ++variant;
                const uint32_t order = variant % 2 ? 8 : 4;
                const bool rec601 = variant % 4 != 1;
                SCOPED_TRACE(::testing::Message() << Name(l, form) << " width " << w << " order " << order
                                                  << (rec601 ? " 601" : " 709"));
                const Lines in(w, (w + 1u) / 2u, 100 + w);
                auto f = MakeFormatter(l.code, form);
                const FormatterInfo_t info = LineInfo(w, order, rec601);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                GuardedRaster out(8u * w, variant % 5);
                std::vector<uint8_t> want(8u * w, kCanary);
                ModelLine(l.code, false, in.y.data(), in.cb.data(), in.cr.data(), w, order, rec601, want.data());
                ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, 1, nullptr),
                          kFormatterOk);
                EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
                if (w == 720) {
                    // Pixels 704-719 at 8-bit precision: every colour word a multiple of 256.
                    const Places p = PlacesOf(order);
                    for (int x = 704; x < 720; ++x)
                        for (int c : {p.r, p.g, p.b}) EXPECT_EQ(Word16(out.data() + 8 * x + 2 * c) % 256, 0) << x;
                }
            }
}

// Several lines a call: line first + k reads luma (first + k) 2 w16 and chroma (first + k) w16
// bytes on and is written k x rowBytes x lineInterleave bytes after dest (rowBytes 0: 8 W).
TEST(Rgb16Lines, SeveralLinesACall) {
    constexpr uint16_t kW = 72;  // w16 = 64
    for (const Layout& l : kLayouts)
        for (Form form : kForms)
            for (uint32_t rowBytes : {0u, 8u * kW + 16u}) {
                SCOPED_TRACE(::testing::Message() << Name(l, form) << " row bytes " << rowBytes);
                auto f = MakeFormatter(l.code, form);
                rgblinetest::RunSeveralLines(
                    *f, kW, static_cast<int32_t>(rowBytes), 2, 2, 128, 64, 2 * (rowBytes ? rowBytes : 8u * kW), 8 * kW,
                    [&](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, uint8_t* out) {
                        ModelLine(l.code, false, y, cb, cr, pixels, 8, true, out);
                    });
            }
}

// ---- 4:2:0 field variants ------------------------------------------------------------------

TEST(Rgb16Lines, FieldVariantsFollowTheirRows) {
    for (const Layout& l : kLayouts)
        for (Form form : kForms) {
            SCOPED_TRACE(Name(l, form));
            const rgblinetest::PerLineBottom bottom = l.code == kLayoutRGBShort ? rgblinetest::PerLineBottom::kRowBefore
                                                                                : rgblinetest::PerLineBottom::kOwnRow;
            for (const rgblinetest::FieldCase& c : rgblinetest::FieldCases()) {
                auto f = MakeFormatter(l.code, form);
                rgblinetest::RunFieldCase(c, *f, 8, 8, bottom,
                                          [&](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
                                              uint8_t* out) { ModelLine(l.code, true, y, cb, cr, pixels, 8, true, out); });
            }
        }
}

// ---- Against the block writer and between the forms ----------------------------------------------

// 10-in-16: a line group and the SIMD block writer give the same words for samples without
// fraction bits.
TEST(Rgb16Lines, TenBitGroupsEqualTheSimdBlockWriter) {
    auto f = MakeFormatter(kLayoutUShort10_6, Form::kSimd);
    rgblinetest::ExpectLineGroupsEqualBlockRows(*f);
}

// The portable classes' lines are the SIMD lines word for word, on random widths and data in
// every mode.
TEST(Rgb16Lines, PortableTwinIsTheSimdFormWordForWord) {
    std::mt19937 rng(3);
    for (const Layout& l : kLayouts)
        for (int iteration = 0; iteration < 40; ++iteration) {
            const uint16_t w = static_cast<uint16_t>(1 + rng() % 760);
            const uint32_t count = 1 + rng() % 5, order = rng() % 2 ? 4 : 8;
            const bool lines420 = iteration % 2 == 1;
            BlockPlacementRecord rec;
            rec.lineInterleave = 1;
            rec.chromaRowPerLine = rng() % 2;
            rec.chromaPairing = rng() % 2;
            rec.topEdge = rng() % 2;
            rec.bottomEdge = rng() % 2;
            SCOPED_TRACE(::testing::Message() << l.name << " width " << w << " count " << count << (lines420 ? " 420" : ""));
            const Lines in(2 * (w & ~15u) * count + w, (w & ~15u) * count + w, iteration);
            std::vector<uint8_t> out[2];
            for (int k = 0; k < 2; ++k) {
                auto f = MakeFormatter(l.code, kForms[k]);
                const FormatterInfo_t info = LineInfo(w, order, iteration % 3 != 0, lines420 ? 256 : 1);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                out[k].assign(8u * w * count, kCanary);
                ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out[k].data(), 0, count, &rec),
                          kFormatterOk);
            }
            EXPECT_EQ(out[0], out[1]);
        }
}

// ---- Calls that write nothing ------------------------------------------------------------------

TEST(Rgb16Lines, RefusalsAndEmptyCallsWriteNothing) {
    constexpr uint16_t kW = 64;
    const Lines in(2 * kW, kW, 5);
    for (const Layout& l : kLayouts)
        for (Form form : kForms) {
            SCOPED_TRACE(Name(l, form));
            auto f = MakeFormatter(l.code, form);
            ASSERT_NE(f, nullptr);
            GuardedRaster out(16 * kW);
            rgblinetest::ExpectLineCallChecks(*f, LineInfo(kW, 8, true), in, out.data());
            rgblinetest::ExpectSimdLineRefusals(*f, kW, in, out.data());
            EXPECT_TRUE(out.Untouched());
        }
}

}  // namespace

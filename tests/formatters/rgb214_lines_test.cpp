// 2.14 RGB output formatters, planar line operation: known answers, every byte of
// canary-guarded rows from exact-size input lines against a model of each class written here
// (the SSE2 class: groups of 32 by the exact core, the rest by 8-bit arithmetic; the portable
// class: 8-bit arithmetic throughout), calls of several lines (the SSE2 class's line steps, the
// portable class's lines back to back), the 4:2:0 field variants, the line groups against the
// SIMD block writer, the two classes against each other, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/rgb_line_model.h"
#include "tests/support/rgb_pixel_model.h"

namespace {

using rgblinetest::LineInfo;
using rgblinetest::Lines;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;

enum class Form { kPortable, kSimd };
constexpr Form kForms[] = {Form::kPortable, Form::kSimd};
const char* FormName(Form form) { return form == Form::kSimd ? "simd" : "portable"; }

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(
        CreateOutputFormatter(&options, kLayoutUShort2_14, 1, 0, kColorFamilyRGB));
}

int FloorDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }
// The 2.14 word of an 8-bit component c and of a 16-bit component v (its lowest bit cleared).
int WordOfByte(int c) { return FloorDiv(int64_t{256} * c * 1197 - 4900743, 4096); }
int WordOf16(int v) { return FloorDiv(int64_t{v >> 1} * 2394 - 4900743, 4096); }

// Word places of R, G, B, A: the SSE2 class order 4 A R G B, 8 B G R A; the portable class
// order 8 B G R A, any other A R G B.
struct Places {
    int r, g, b, a;
};
Places PlacesOf(Form form, uint32_t order) {
    const bool bgra = form == Form::kSimd ? order != 4 : order == 8;
    return bgra ? Places{2, 1, 0, 3} : Places{1, 2, 3, 0};
}

void Put(uint8_t* px, const Places& p, int r, int g, int b, int alpha) {
    rgbmodel::PutWord16(px + 2 * p.r, r);
    rgbmodel::PutWord16(px + 2 * p.g, g);
    rgbmodel::PutWord16(px + 2 * p.b, b);
    rgbmodel::PutWord16(px + 2 * p.a, alpha);
}

// One row of `pixels` pixels. SSE2 lines: groups of 32 by the core at Y16 = 256 y and chroma
// 256 (c - 128), words of the 16-bit components; the pixels after the last group by the
// 8-bit arithmetic with the line chroma rule, words of the 8-bit components; alpha 16384.
// SSE2 4:2:0 rows: every pixel by the core, chroma past the row's last sample taking the last.
// Portable: every pixel by the 8-bit arithmetic, alpha 0.
void ModelLine(Form form, bool row420, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
               uint32_t order, bool rec601, uint8_t* out) {
    const Places p = PlacesOf(form, order);
    const uint32_t grouped = form == Form::kPortable ? 0 : (row420 ? pixels : 32 * (pixels / 32));
    const int alpha = form == Form::kPortable ? 0 : 16384;
    const int samples = static_cast<int>((pixels + 1) / 2);
    for (uint32_t s = 0; 16 * s < grouped; ++s) {
        int y16[16], b[8], r[8];
        for (uint32_t x = 0; x < 16; ++x) y16[x] = 16 * s + x < pixels ? 256 * y[16 * s + x] : 0;
        for (int i = 0; i < 8; ++i) {
            const int j = std::min(static_cast<int>(8 * s) + i, samples - 1);
            b[i] = 256 * (cb[j] - 128), r[i] = 256 * (cr[j] - 128);
        }
        rgbmodel::Rgb v[16];
        rgbmodel::Simd16(y16, b, r, rec601, v);
        for (uint32_t x = 0; x < 16 && 16 * s + x < grouped; ++x)
            Put(out + 8 * (16 * s + x), p, WordOf16(v[x].r), WordOf16(v[x].g), WordOf16(v[x].b), alpha);
    }
    for (uint32_t x = grouped; x < pixels; ++x) {
        const rgbmodel::Rgb v = rgbmodel::Line8(y[x], rgblinetest::RuleChroma(cb, x, pixels),
                                                rgblinetest::RuleChroma(cr, x, pixels), rec601);
        Put(out + 8 * x, p, WordOfByte(v.r), WordOfByte(v.g), WordOfByte(v.b), alpha);
    }
}

int16_t WordAt(const uint8_t* row, uint32_t x, int place) {
    return static_cast<int16_t>(rgbmodel::Word16(row + 8 * x + 2 * place));
}

// ---- Known answers ---------------------------------------------------------------------------

struct Known {
    uint8_t y, cb, cr;
    int group[3], end[3];  // R, G, B of a group pixel and of a line-end pixel (SSE2)
};

// A uniform line of 720 pixels (Rec.601): pixel 0 lies in a group, pixel 710 in the line end;
// the portable class gives the line-end words everywhere.
TEST(Rgb214Lines, KnownAnswers) {
    const Known cases[] = {
        {16, 128, 128, {0, 0, 0}, {0, 0, 0}},
        {235, 128, 128, {16384, 16384, 16384}, {16384, 16384, 16384}},
        {0, 128, 128, {-1197, -1197, -1197}, {-1197, -1197, -1197}},
        {255, 128, 255, {17954, 11246, 17880}, {17880, 11222, 17880}},
    };
    constexpr uint16_t kW = 720;
    for (const Known& k : cases)
        for (Form form : kForms)
            for (uint32_t order : {4u, 8u}) {
                SCOPED_TRACE(::testing::Message() << FormName(form) << " order " << order << " Y " << int(k.y)
                                                  << " Cb " << int(k.cb) << " Cr " << int(k.cr));
                const std::vector<uint8_t> y(kW, k.y), cb(kW / 2, k.cb), cr(kW / 2, k.cr);
                auto f = MakeFormatter(form);
                const FormatterInfo_t info = LineInfo(kW, order, true);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                GuardedRaster out(8 * kW, 2);
                ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
                ASSERT_TRUE(out.GuardsIntact());
                const Places p = PlacesOf(form, order);
                const std::pair<uint32_t, const int*> pixels[] = {{0, k.group}, {703, k.group}, {710, k.end}};
                for (const auto& [x, want] : pixels) {
                    const int* w = form == Form::kPortable ? k.end : want;
                    EXPECT_EQ(WordAt(out.data(), x, p.r), w[0]) << "pixel " << x;
                    EXPECT_EQ(WordAt(out.data(), x, p.g), w[1]) << "pixel " << x;
                    EXPECT_EQ(WordAt(out.data(), x, p.b), w[2]) << "pixel " << x;
                    EXPECT_EQ(WordAt(out.data(), x, p.a), form == Form::kPortable ? 0 : 16384) << "pixel " << x;
                }
            }
}

// ---- Lines against the model --------------------------------------------------------------------

// Every width from a line end alone to 720 (22 groups and 16 line-end pixels, pixel 719 with
// its own chroma sample 359), both orders and matrices, canary-guarded rows off alignment,
// exact-size inputs.
TEST(Rgb214Lines, EveryWidthMatchesTheModel) {
    const uint16_t widths[] = {0, 1, 2, 15, 16, 17, 31, 32, 33, 63, 64, 95, 700, 719, 720};
    int variant = 0;
    for (Form form : kForms)
        for (uint16_t w : widths) {
            ++variant;
            const uint32_t order = variant % 2 ? 8 : 4;
            const bool rec601 = variant % 4 != 1;
            SCOPED_TRACE(::testing::Message() << FormName(form) << " width " << w << " order " << order
                                              << (rec601 ? " 601" : " 709"));
            const Lines in(w, (w + 1u) / 2u, 200 + w);
            auto f = MakeFormatter(form);
            const FormatterInfo_t info = LineInfo(w, order, rec601);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            GuardedRaster out(8u * w, variant % 5);
            std::vector<uint8_t> want(8u * w, kCanary);
            ModelLine(form, false, in.y.data(), in.cb.data(), in.cr.data(), w, order, rec601, want.data());
            ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
            EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
        }
}

// Random 720-pixel lines through both classes: the line ends (704-719) agree word for word but
// alpha; the groups within 110 (one 8-bit step is 75).
TEST(Rgb214Lines, ClassesAgreeOnTheLineEndAndNearlyInTheGroups) {
    constexpr uint16_t kW = 720;
    int worst = 0;
    for (uint32_t seed = 0; seed < 12; ++seed) {
        const Lines in(kW, kW / 2, 300 + seed);
        std::vector<uint8_t> out[2];
        for (int k = 0; k < 2; ++k) {
            auto f = MakeFormatter(kForms[k]);
            const FormatterInfo_t info = LineInfo(kW, 8, seed % 3 != 0);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            out[k].assign(8u * kW, kCanary);
            ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out[k].data(), 0, 1, nullptr),
                      kFormatterOk);
        }
        for (uint32_t x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(WordAt(out[0].data(), x, c) - WordAt(out[1].data(), x, c));
                if (x >= 704) {
                    ASSERT_EQ(d, 0) << "pixel " << x;
                } else {
                    worst = std::max(worst, d);
                    ASSERT_LE(d, 110) << "pixel " << x;
                }
            }
    }
    EXPECT_GT(worst, 40);
}

// The SSE2 line groups are the SIMD block writer's words for samples without fraction bits.
TEST(Rgb214Lines, GroupsEqualTheSimdBlockWriter) {
    auto f = MakeFormatter(Form::kSimd);
    rgblinetest::ExpectLineGroupsEqualBlockRows(*f);
}

// ---- Several lines a call -----------------------------------------------------------------------

// SSE2: line first + k reads luma (first + k) 2 w16 and chroma (first + k) w16 bytes on and is
// written k x rowBytes x lineInterleave after dest (rowBytes 0: 8 W).
TEST(Rgb214Lines, SimdLinesStepByTheRecord) {
    constexpr uint16_t kW = 72;  // w16 = 64
    auto f = MakeFormatter(Form::kSimd);
    for (uint32_t rowBytes : {0u, 8u * kW + 16u})
        for (const auto& [first, count] : {std::pair{1u, 3u}, std::pair{2u, 2u}}) {
            SCOPED_TRACE(::testing::Message() << "row bytes " << rowBytes << " first " << first << " count " << count);
            rgblinetest::RunSeveralLines(
                *f, kW, static_cast<int32_t>(rowBytes), first, count, 128, 64, 2 * (rowBytes ? rowBytes : 8u * kW),
                8 * kW, [](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, uint8_t* out) {
                    ModelLine(Form::kSimd, false, y, cb, cr, pixels, 8, true, out);
                });
        }
}

// Portable: the lines of a call lie back to back from the given lines (luma W, chroma W / 2
// bytes apart, whatever firstLine) and are written rowBytes apart (0: 8 W); the record is not
// read. Sampling code 256 is converted the same way.
TEST(Rgb214Lines, PortableLinesLieBackToBack) {
    constexpr uint16_t kW = 72;
    auto f = MakeFormatter(Form::kPortable);
    for (uint32_t rowBytes : {0u, 8u * kW + 24u}) {
        SCOPED_TRACE(::testing::Message() << "row bytes " << rowBytes);
        const size_t pitch = rowBytes ? rowBytes : 8u * kW;
        rgblinetest::RunSeveralLines(
            *f, kW, static_cast<int32_t>(rowBytes), 0, 3, kW, kW / 2, pitch, 8 * kW,
            [](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, uint8_t* out) {
                ModelLine(Form::kPortable, false, y, cb, cr, pixels, 8, true, out);
            });
        const Lines in(3 * kW, 3 * kW / 2, 41);
        std::vector<uint8_t> want(2 * pitch + 8 * kW, kCanary), got = want;
        for (uint32_t sampling : {1u, 256u}) {
            const FormatterInfo_t info = LineInfo(kW, 8, true, sampling, static_cast<int32_t>(rowBytes));
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<uint8_t>& out = sampling == 1 ? want : got;
            ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), sampling == 1 ? 0 : 5, 3,
                                     nullptr),
                      kFormatterOk);
        }
        EXPECT_EQ(got, want) << "firstLine 5, sampling code 256, no record";
    }
}

// ---- 4:2:0 field variants (SSE2: the 10-in-16 RGB line plan) -------------------------------------

TEST(Rgb214Lines, SimdFieldVariantsFollowTheirRows) {
    for (const rgblinetest::FieldCase& c : rgblinetest::FieldCases()) {
        auto f = MakeFormatter(Form::kSimd);
        rgblinetest::RunFieldCase(c, *f, 4, 8, rgblinetest::PerLineBottom::kOwnRow,
                                  [](const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
                                     uint8_t* out) { ModelLine(Form::kSimd, true, y, cb, cr, pixels, 4, true, out); });
    }
}

// Rows of the 4:2:0 variants lie exactly outputRowBytes x lineInterleave apart (1000 is not
// rounded to 16); the bytes between them stay untouched.
TEST(Rgb214Lines, SimdFieldRowsStepByTheRowBytes) {
    constexpr uint16_t kW = 64;
    const Lines in(3 * 2 * kW + kW, 2 * kW, 77);
    auto f = MakeFormatter(Form::kSimd);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    std::vector<uint8_t> packed(4 * 8 * kW, kCanary);
    FormatterInfo_t info = LineInfo(kW, 8, true, 256);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), packed.data(), 0, 4, &rec), kFormatterOk);
    info = LineInfo(kW, 8, true, 256, 1000);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    GuardedRaster out(3 * 1000 + 8 * kW);
    ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, 4, &rec), kFormatterOk);
    std::vector<uint8_t> want(out.size(), kCanary);
    for (size_t r = 0; r < 4; ++r) std::copy_n(&packed[r * 8 * kW], 8 * kW, &want[r * 1000]);
    EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
}

// ---- Calls that write nothing, other order codes ------------------------------------------------

TEST(Rgb214Lines, RefusalsAndEmptyCallsWriteNothing) {
    constexpr uint16_t kW = 64;
    const Lines in(2 * kW, kW, 5);
    for (Form form : kForms) {
        SCOPED_TRACE(FormName(form));
        auto f = MakeFormatter(form);
        ASSERT_NE(f, nullptr);
        GuardedRaster out(16 * kW);
        rgblinetest::ExpectLineCallChecks(*f, LineInfo(kW, 8, true), in, out.data());
        if (form == Form::kSimd) rgblinetest::ExpectSimdLineRefusals(*f, kW, in, out.data());
        EXPECT_TRUE(out.Untouched());
    }
    // The portable class writes other order codes A R G B, as order 4.
    auto f = MakeFormatter(Form::kPortable);
    std::vector<uint8_t> argb(8 * kW), other(8 * kW);
    for (uint32_t order : {4u, 2u}) {
        const FormatterInfo_t info = LineInfo(kW, order, true);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), (order == 4 ? argb : other).data(), 0, 1,
                                 nullptr),
                  kFormatterOk);
    }
    EXPECT_EQ(other, argb);
}

}  // namespace

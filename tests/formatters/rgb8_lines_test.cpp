// 8-bit RGB output formatters, planar and semi-planar line operations: known answers of both
// forms, every byte of canary-guarded rows from exact-size input planes against a model of
// each form (tests/support/rgb_pixel_model.h, tests/support/semiplanar_plan_model.h), calls
// of several lines, the SIMD 4:2:0 field variants against their row rules, the twins, and
// the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/color_matrix_tables.h"
#include "formatters/formatter_factory.h"
#include "tests/support/rgb_line_model.h"
#include "tests/support/rgb_pixel_model.h"
#include "tests/support/semiplanar_plan_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using rgblinetest::FieldCase;
using rgblinetest::Lines;
using rgblinetest::LineInfo;
using rgblinetest::RuleChroma;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;
using yuv8lines_test::RandomPlane;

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

// ---- Semi-planar lines ----------------------------------------------------------------------
//
// Portable form: plane lines of N / 4 pixels (N = outputRowBytes), N / 8 pairs a line, rows
// N x interleave apart, 16.16 matrices, means rounded down, alpha 0, A R G B for order 4 else
// B G R A, both edge flags taken as set. SIMD form: plane lines of L = 16 floor(W / 16)
// pixels, rows (N rounded down to 16) x interleave apart, Q13 matrices, means rounded up,
// alpha 255, B G R A for order 8 else A R G B, the record's edge flags.

using semiplanmodel::Chroma;

struct SemiCase {
    Form form;
    Chroma kind;
    bool phase, top, bottom;
    int count;
    uint16_t width;
    uint32_t rowBytes;
    uint32_t order;
    uint16_t matrix;
    uint8_t interleave = 1;
    size_t misalign = 0;
    uint32_t sampling = 0;  // 0: 1 for k422, 256 otherwise
};

uint32_t SamplingOf(const SemiCase& c) {
    if (c.sampling != 0) return c.sampling;
    return c.kind == Chroma::k422 ? 1u : 256u;
}

// Plane line width (pixels), converted pixels and row step of a call.
struct SemiGeometry {
    size_t q, pixels, rowStep;
};
SemiGeometry GeometryOf(const SemiCase& c) {
    if (c.form == Form::kPortable) return {c.rowBytes / 4, 2 * (c.rowBytes / 8), size_t{c.rowBytes} * c.interleave};
    return {c.width & ~15u, c.width & ~15u, size_t{c.rowBytes & ~15u} * c.interleave};
}

// Exact-size planes of the lines a call gives.
struct SemiPlanes {
    std::vector<uint8_t> y, c;
    SemiPlanes(const SemiCase& c, uint32_t seed) {
        const semiplanmodel::PlaneSizes n = semiplanmodel::PlaneSizesOf(c.kind, c.count, GeometryOf(c).q);
        y = RandomPlane<uint8_t>(std::max<size_t>(n.luma, 1), seed, 0, 255);
        this->c = RandomPlane<uint8_t>(std::max<size_t>(n.chroma, 1), seed + 1, 0, 255);
    }
};

// Expected raster of one call (canary where nothing is written).
std::vector<uint8_t> SemiExpected(const SemiCase& c, const SemiPlanes& in, size_t bytes) {
    std::vector<uint8_t> want(bytes, kCanary);
    const bool simd = c.form == Form::kSimd;
    if (!simd && SamplingOf(c) != 1 && SamplingOf(c) != 256) return want;
    const SemiGeometry g = GeometryOf(c);
    const size_t chromaPitch = c.kind == Chroma::kPerRow ? g.q : 2 * g.q;
    const auto& w = ColorMatrixTable[c.matrix];
    const int16_t* q13 = ColorMatrixPairTable[c.matrix].values;
    const int weights[9] = {w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
    const Places places = simd ? PlacesOf(c.order) : (c.order == 4 ? Places{1, 2, 3, 0} : Places{2, 1, 0, 3});
    for (const semiplanmodel::Line& l : semiplanmodel::Plan(c.kind, c.phase, c.top || !simd, c.bottom || !simd, c.count)) {
        std::vector<uint8_t> chroma(g.q);
        for (size_t i = 0; i < g.q; ++i) {
            const int a = in.c[l.a * chromaPitch + i], b = in.c[l.b * chromaPitch + i];
            chroma[i] = static_cast<uint8_t>(simd ? (a + b + 1) >> 1 : (a + b) >> 1);
        }
        std::vector<rgbmodel::Rgb> px(g.pixels);
        const uint8_t* luma = &in.y[2 * l.luma * g.q];
        if (simd) rgbmodel::SemiPlanarQ13(q13[0], q13[1], q13[8], q13[9], luma, chroma.data(), int(g.pixels), px.data());
        else rgbmodel::SemiPlanar1616(weights, luma, chroma.data(), int(g.pixels / 2), px.data());
        for (size_t x = 0; x < g.pixels; ++x) Put(&want[l.out * g.rowStep + 4 * x], places, px[x], simd ? 255 : 0);
    }
    return want;
}

void RunSemi(const SemiCase& c, uint32_t seed) {
    const SemiPlanes in(c, seed);
    const SemiGeometry g = GeometryOf(c);
    GuardedRaster out(c.count > 0 ? (c.count - 1) * g.rowStep + c.rowBytes : 16, c.misalign);
    auto f = MakeFormatter(c.form);
    FormatterInfo_t info = LineInfo(c.width, c.order, true, SamplingOf(c), static_cast<int32_t>(c.rowBytes));
    info.colorMatrix = c.matrix;
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec = semiplanmodel::RecordOf(c.kind, c.phase, c.top, c.bottom, c.interleave);
    const std::vector<uint8_t> want = SemiExpected(c, in, out.size());
    ASSERT_EQ(f->FormatSemiPlanarLines(in.y.data(), in.c.data(), out.data(), 7, static_cast<uint32_t>(c.count), &rec),
              kFormatterOk);
    EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
}

// Every plan of both forms on canary-guarded rows: shared chroma with phase 0 and 1 and
// count 6, per-row chroma with phase 1 and count 4, each with and without its edge flag;
// odd counts, interleave 2, chroma code 8, the SIMD form's untouched tail and unaligned rows.
TEST(Rgb8SemiPlanar, PlansOfBothFormsMatchTheModel) {
    const SemiCase cases[] = {
        {Form::kPortable, Chroma::k422, false, false, false, 3, 64, 256, 4, 0, 2},
        {Form::kPortable, Chroma::kShared, false, false, false, 6, 64, 256, 8, 2},
        {Form::kPortable, Chroma::kShared, true, false, false, 6, 64, 264, 1, 4, 1, 3},
        {Form::kPortable, Chroma::kPerRow, true, false, false, 4, 64, 256, 4, 7},
        {Form::kPortable, Chroma::kPerRow, false, false, false, 3, 64, 256, 8, 8},
        {Form::kPortable, Chroma::kShared, false, false, false, 5, 64, 256, 4, 1},  // line 4 kept
        {Form::kPortable, Chroma::kShared, true, false, false, 7, 64, 256, 4, 5},   // line 6 kept
        {Form::kPortable, Chroma::kShared, false, false, false, 1, 64, 256, 4, 0},  // nothing
        {Form::kPortable, Chroma::kShared, false, false, false, 4, 64, 256, 4, 0, 1, 0, 8},  // code 8: nothing
        {Form::kPortable, Chroma::k422, false, false, false, 2, 720, 2880, 8, 1},
        {Form::kSimd, Chroma::k422, false, false, false, 3, 64, 256, 4, 0, 2},
        {Form::kSimd, Chroma::kShared, false, false, false, 6, 64, 256, 8, 2},
        {Form::kSimd, Chroma::kShared, false, false, true, 6, 64, 256, 8, 2},
        {Form::kSimd, Chroma::kShared, true, false, false, 6, 64, 256, 2, 6},
        {Form::kSimd, Chroma::kShared, true, true, false, 6, 64, 264, 4, 6, 1, 4},  // unaligned rows
        {Form::kSimd, Chroma::kPerRow, true, false, false, 4, 64, 256, 4, 7},
        {Form::kSimd, Chroma::kPerRow, true, false, true, 4, 64, 256, 8, 7, 2},
        {Form::kSimd, Chroma::kPerRow, false, false, false, 3, 64, 256, 8, 8},
        {Form::kSimd, Chroma::kShared, false, false, false, 5, 64, 256, 4, 1},
        {Form::kSimd, Chroma::kShared, true, false, false, 7, 64, 256, 4, 3},
        {Form::kSimd, Chroma::kPerRow, true, false, false, 1, 64, 256, 4, 3},  // line 0 from chroma 0
        {Form::kSimd, Chroma::kShared, true, true, false, 1, 64, 256, 4, 3},   // nothing
        {Form::kSimd, Chroma::kShared, false, false, false, 4, 64, 256, 4, 0, 1, 0, 8},  // code 8: 4:2:0
        {Form::kSimd, Chroma::kShared, false, false, false, 4, 40, 160, 8, 4},  // pixels 32-39 kept
        {Form::kSimd, Chroma::k422, false, false, false, 2, 720, 2880, 8, 1, 1, 8},
        {Form::kSimd, Chroma::k422, false, false, false, 2, 20, 80, 4, 2},  // one group
    };
    uint32_t seed = 1;
    for (const SemiCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << FormName(c.form) << " kind " << int(c.kind) << " phase " << c.phase
                                          << " top " << c.top << " bottom " << c.bottom << " count " << c.count
                                          << " width " << c.width << " matrix " << c.matrix);
        RunSemi(c, seed += 10);
    }
}

// The worked pair Y0 100, Y1 110, Cb 90, Cr 160, next pair Cb 100, Cr 170: both forms alike.
TEST(Rgb8SemiPlanar, WorkedPair) {
    const struct {
        uint16_t matrix;
        rgbmodel::Rgb even, odd;
    } cases[] = {{0, {157, 91, 20}, {176, 97, 40}}, {2, {151, 89, 23}, {169, 93, 43}}};
    std::vector<uint8_t> y(16, 100), c(16);
    y[1] = 110;
    for (size_t i = 0; i < 8; ++i) c[2 * i] = 100, c[2 * i + 1] = 170;
    c[0] = 90;
    c[1] = 160;
    for (const auto& k : cases)
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(::testing::Message() << FormName(form) << " matrix " << k.matrix);
            auto f = MakeFormatter(form);
            FormatterInfo_t info = LineInfo(16, 4, true, 1, 64);
            info.colorMatrix = k.matrix;
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            BlockPlacementRecord rec;
            rec.lineInterleave = 1;
            GuardedRaster out(64);
            ASSERT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 1, &rec), kFormatterOk);
            for (const auto& [x, want] : {std::pair{0, k.even}, std::pair{1, k.odd}}) {
                const uint8_t* px = out.data() + 4 * x;  // A R G B
                EXPECT_EQ(px[1], want.r) << "pixel " << x;
                EXPECT_EQ(px[2], want.g) << "pixel " << x;
                EXPECT_EQ(px[3], want.b) << "pixel " << x;
            }
        }
}

// Neutral chroma gives R = G = B = Y in both forms with every matrix; alpha and component
// places by the order code.
TEST(Rgb8SemiPlanar, NeutralChromaAlphaAndOrder) {
    constexpr uint16_t kW = 32;
    std::vector<uint8_t> y(kW), c(kW, 128);
    for (size_t x = 0; x < kW; ++x) y[x] = static_cast<uint8_t>(x * 255 / (kW - 1));
    const struct {
        Form form;
        uint32_t order;
        int a, r, g, b, alpha;
    } cases[] = {
        {Form::kPortable, 4, 0, 1, 2, 3, 0}, {Form::kPortable, 8, 3, 2, 1, 0, 0}, {Form::kPortable, 2, 3, 2, 1, 0, 0},
        {Form::kSimd, 4, 0, 1, 2, 3, 255},   {Form::kSimd, 8, 3, 2, 1, 0, 255},   {Form::kSimd, 2, 0, 1, 2, 3, 255},
    };
    for (const auto& k : cases)
        for (uint16_t matrix = 0; matrix < colormatrix::kRows; ++matrix) {
            SCOPED_TRACE(::testing::Message() << FormName(k.form) << " order " << k.order << " matrix " << matrix);
            auto f = MakeFormatter(k.form);
            FormatterInfo_t info = LineInfo(kW, k.order, true, 1, 4 * kW);
            info.colorMatrix = matrix;
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            BlockPlacementRecord rec;
            rec.lineInterleave = 1;
            GuardedRaster out(4 * kW);
            ASSERT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 1, &rec), kFormatterOk);
            for (size_t x = 0; x < kW; ++x) {
                const uint8_t* px = out.data() + 4 * x;
                ASSERT_EQ(px[k.a], k.alpha) << "pixel " << x;
                ASSERT_EQ(px[k.r], y[x]) << "pixel " << x;
                ASSERT_EQ(px[k.g], y[x]) << "pixel " << x;
                ASSERT_EQ(px[k.b], y[x]) << "pixel " << x;
            }
        }
}

// Twins: on lines without vertical means (4:2:2 planes, per-row chroma with phase 0) and
// rows that both forms address alike (N = 4W, W a multiple of 16) the SIMD form is within 1
// of the portable form in every component, with every matrix.
TEST(Rgb8SemiPlanar, SimdWithinOneOfPortable) {
    uint32_t seed = 900;
    for (uint16_t w : {16, 48, 720})
        for (Chroma kind : {Chroma::k422, Chroma::kPerRow})
            for (uint16_t matrix = 0; matrix < colormatrix::kRows; ++matrix) {
                SCOPED_TRACE(::testing::Message() << "width " << w << " kind " << int(kind) << " matrix " << matrix);
                const uint32_t order = matrix % 2 ? 4 : 8;
                const SemiCase base{Form::kPortable, kind, false, false, false, 3, w, 4u * w, order, matrix};
                const SemiPlanes in(base, seed += 7);
                std::vector<uint8_t> rows[2];
                for (Form form : {Form::kPortable, Form::kSimd}) {
                    auto f = MakeFormatter(form);
                    FormatterInfo_t info = LineInfo(w, order, true, SamplingOf(base), 4 * w);
                    info.colorMatrix = matrix;
                    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                    BlockPlacementRecord rec;
                    rec.chromaRowPerLine = kind == Chroma::kPerRow ? 1 : 0;
                    rec.lineInterleave = 1;
                    GuardedRaster out(3 * 4 * w);
                    ASSERT_EQ(f->FormatSemiPlanarLines(in.y.data(), in.c.data(), out.data(), 0, 3, &rec), kFormatterOk);
                    ASSERT_TRUE(out.GuardsIntact());
                    rows[form == Form::kSimd].assign(out.data(), out.data() + out.size());
                }
                const Places p = PlacesOf(order);
                for (size_t i = 0; i < rows[0].size(); i += 4)
                    for (int k : {p.r, p.g, p.b})
                        ASSERT_LE(std::abs(rows[0][i + k] - rows[1][i + k]), 1) << "byte " << i + k;
            }
}

// What the operation cannot handle writes nothing and answers 0.
TEST(Rgb8SemiPlanar, RefusalsWriteNothing) {
    constexpr uint16_t kW = 64;
    const std::vector<uint8_t> y(2 * kW * 2, 100), c(2 * kW * 2, 128);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    struct Refusal {
        const char* what;
        Form form;
        uint16_t width;
        uint32_t rowBytes, sampling;
        uint16_t matrix;
    } cases[] = {
        {"matrix 9", Form::kPortable, kW, 256, 1, 9},
        {"matrix 9", Form::kSimd, kW, 256, 1, 9},
        {"matrix 65535", Form::kSimd, kW, 256, 256, 65535},
        {"sampling 32", Form::kPortable, kW, 256, 32, 0},
        {"row bytes not whole pixels", Form::kPortable, kW, 254, 1, 0},
        {"row bytes 0", Form::kPortable, kW, 0, 1, 0},
        {"rows shorter than the pixels", Form::kSimd, kW, 240, 1, 0},
        {"row bytes 0", Form::kSimd, kW, 0, 1, 0},
        {"width below 16", Form::kSimd, 15, 256, 1, 0},
    };
    for (const Refusal& r : cases) {
        SCOPED_TRACE(::testing::Message() << FormName(r.form) << " " << r.what);
        auto f = MakeFormatter(r.form);
        FormatterInfo_t info = LineInfo(r.width, 4, true, r.sampling, static_cast<int32_t>(r.rowBytes));
        info.colorMatrix = r.matrix;
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        GuardedRaster out(2 * 256);
        EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, &rec), kFormatterOk);
        EXPECT_TRUE(out.Untouched());
    }
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        GuardedRaster out(2 * 256);
        auto f = MakeFormatter(form);
        semiplanmodel::ExpectSemiPlanarRefusals(*f, LineInfo(kW, 4, true, 1, 256), y.data(), c.data(), out.data(), rec);
        EXPECT_TRUE(out.Untouched());
    }
}

}  // namespace

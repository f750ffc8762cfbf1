// Semi-planar lines (a luma plane and an interleaved Cb Cr plane) of the 2.14 RGB classes
// (portable and SSE2) and of the SSE2 10-in-16 RGB class: the worked values of matrix row 2,
// every byte of canary-guarded rows from exact-size planes against models of the two forms'
// arithmetic on the plan model of tests/support/semiplanar_plan_model.h, the two 2.14 forms
// against each other, and the refusals. The `_10BitIn` classes inherit the operation; the
// portable 10-in-16 class keeps the base operation (nothing written, 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

enum class Cls { k214Portable, k214Simd, k10Simd };

struct ClassInfo {
    Cls cls;
    const char* name;
    uint32_t layout;
    bool portable;
};
constexpr ClassInfo kClasses[] = {
    {Cls::k214Portable, "2.14 portable", kLayoutUShort2_14, true},
    {Cls::k214Simd, "2.14 simd", kLayoutUShort2_14, false},
    {Cls::k10Simd, "10-in-16 simd", kLayoutUShort10_6, false},
};
const ClassInfo& InfoOf(Cls c) { return kClasses[static_cast<int>(c)]; }

std::unique_ptr<CDCTOutputFormatter> Make(const ClassInfo& c, uint32_t tenBit = 0) {
    FormatterOptions options(c.portable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, c.layout, 1, tenBit, kColorFamilyRGB));
}

FormatterInfo_t Info(uint16_t width, uint32_t order, uint32_t sampling, uint32_t rowBytes, uint16_t matrix) {
    FormatterInfo_t info =
        yuv8lines_test::MakeInfo(width, 480, sampling, 1, order, kColorFamilyRGB, static_cast<int32_t>(rowBytes));
    info.colorMatrix = matrix;
    return info;
}

// ---- Models of the two forms ----------------------------------------------------------------

// Pixels a line: portable N / 8 in pairs (N = row bytes), SSE2 16 floor(W / 16).
size_t PixelsOf(Cls c, uint16_t width, uint32_t rowBytes) {
    return c == Cls::k214Portable ? 2 * (rowBytes / 16) : width & ~15u;
}

// The stored words of one model line (chroma means taken by the caller): A, R, G, B per pixel.
struct Words {
    int a, r, g, b;
};
std::vector<Words> ModelLine(Cls c, uint16_t matrix, const uint8_t* y, const uint8_t* chroma, size_t pixels) {
    std::vector<rgbmodel::Rgb> v(pixels);
    std::vector<Words> out(pixels);
    if (c == Cls::k214Portable) {
        rgbmodel::SemiPlanar1616(ColorMatrixTable[matrix].data(), y, chroma, static_cast<int>(pixels / 2), v.data());
        auto word = [](int c8) { return rgbmodel::Word214(256LL * c8); };
        for (size_t x = 0; x < pixels; ++x) out[x] = {0, word(v[x].r), word(v[x].g), word(v[x].b)};
        return out;
    }
    const int16_t* q = ColorMatrixPairTable[matrix].values;
    rgbmodel::SemiPlanarQ13Words(q[0], q[1], q[8], q[9], 256, y, chroma, static_cast<int>(pixels), v.data());
    for (size_t x = 0; x < pixels; ++x) {
        if (c == Cls::k10Simd) {
            out[x] = {65535, v[x].r & 0xFFC0, v[x].g & 0xFFC0, v[x].b & 0xFFC0};
        } else {
            auto word = [](int v16) { return rgbmodel::Word214(v16 & ~1); };
            out[x] = {16384, word(v[x].r), word(v[x].g), word(v[x].b)};
        }
    }
    return out;
}

// Word order: portable A R G B for order code 4, else B G R A; SSE2 B G R A for 8, else A R G B.
bool Argb(Cls c, uint32_t order) { return c == Cls::k214Portable ? order == 4 : order != 8; }

void PutPixel(uint8_t* px, bool argb, const Words& w) {
    const int words[4] = {argb ? w.a : w.b, argb ? w.r : w.g, argb ? w.g : w.r, argb ? w.b : w.a};
    for (int k = 0; k < 4; ++k) rgbmodel::PutWord16(px + 2 * k, words[k]);
}
Words PixelAt(const uint8_t* px, bool argb) {
    auto w = [px](int k) { return static_cast<int>(static_cast<int16_t>(rgbmodel::Word16(px + 2 * k))); };
    return argb ? Words{w(0), w(1), w(2), w(3)} : Words{w(3), w(2), w(1), w(0)};
}
int Unsigned(int w) { return static_cast<uint16_t>(w); }

// ---- Worked values ----------------------------------------------------------------------------

// One 4:2:2 line of 32 pixels from uniform planes; every pixel's words (signed).
std::vector<Words> UniformLine(const ClassInfo& c, uint16_t matrix, uint32_t order, uint8_t y, uint8_t cb, uint8_t cr,
                               uint32_t tenBit = 0) {
    constexpr uint16_t kW = 32;
    auto f = Make(c, tenBit);
    const FormatterInfo_t info = Info(kW, order, 1, 8 * kW, matrix);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    const std::vector<uint8_t> luma(kW, y);
    std::vector<uint8_t> chroma(kW);
    for (size_t i = 0; i < kW; i += 2) chroma[i] = cb, chroma[i + 1] = cr;
    GuardedRaster out(8 * kW, 2);
    EXPECT_EQ(f->FormatSemiPlanarLines(luma.data(), chroma.data(), out.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_TRUE(out.GuardsIntact());
    std::vector<Words> px;
    for (size_t x = 0; x < kW; ++x) px.push_back(PixelAt(out.data() + 8 * x, Argb(c.cls, order)));
    return px;
}

// Matrix row 2, order code 8 (B G R A): greys neutral in every form (the SSE2 chroma centred
// on 128), the saturated pairs, and each form's alpha.
TEST(RgbWordsSemiPlanar, WorkedValuesOfRowTwo) {
    const struct {
        Cls cls;
        uint8_t y, cb, cr;
        int b, g, r, a;
    } cases[] = {
        {Cls::k214Portable, 16, 128, 128, 0, 0, 0, 0},
        {Cls::k214Portable, 235, 128, 128, 16384, 16384, 16384, 0},
        {Cls::k214Portable, 255, 128, 128, 17880, 17880, 17880, 0},
        {Cls::k214Portable, 0, 128, 128, -1197, -1197, -1197, 0},
        {Cls::k214Portable, 128, 255, 0, 17880, 12419, -1197, 0},
        {Cls::k214Portable, 128, 0, 255, -1197, 4414, 17880, 0},
        {Cls::k214Simd, 16, 128, 128, 0, 0, 0, 16384},
        {Cls::k214Simd, 235, 128, 128, 16384, 16384, 16384, 16384},
        {Cls::k214Simd, 0, 128, 128, -1197, -1197, -1197, 16384},
        {Cls::k214Simd, 128, 255, 0, 17954, 12441, -1197, 16384},
        {Cls::k214Simd, 128, 0, 255, -1197, 4407, 17954, 16384},
        {Cls::k10Simd, 235, 128, 128, 60160, 60160, 60160, 65535},
        {Cls::k10Simd, 16, 128, 128, 4096, 4096, 4096, 65535},
        {Cls::k10Simd, 255, 255, 255, 65472, 26112, 65472, 65535},
        {Cls::k10Simd, 0, 0, 0, 0, 39424, 0, 65535},
    };
    for (const auto& k : cases) {
        const ClassInfo& c = InfoOf(k.cls);
        SCOPED_TRACE(::testing::Message() << c.name << " y " << int(k.y) << " cb " << int(k.cb) << " cr " << int(k.cr));
        const bool words16 = k.cls == Cls::k10Simd;
        const std::vector<Words> px = UniformLine(c, 2, 8, k.y, k.cb, k.cr);
        for (size_t x = 0; x < px.size(); ++x) {
            auto w = [words16](int v) { return words16 ? Unsigned(v) : v; };
            ASSERT_EQ(w(px[x].b), k.b) << "pixel " << x;
            ASSERT_EQ(w(px[x].g), k.g) << "pixel " << x;
            ASSERT_EQ(w(px[x].r), k.r) << "pixel " << x;
            ASSERT_EQ(w(px[x].a), k.a) << "pixel " << x;
        }
    }
}

// Rows 2, 3, 5 and 6 are one matrix in each form; order codes 4 and 8 in both forms, and
// another code (2): B G R A portable, A R G B SSE2 (PixelAt reads by that rule).
TEST(RgbWordsSemiPlanar, SharedRowsAndOrderCodes) {
    for (const ClassInfo& c : kClasses)
        for (uint32_t order : {4u, 8u, 2u}) {
            SCOPED_TRACE(::testing::Message() << c.name << " order " << order);
            const std::vector<Words> want = UniformLine(c, 2, 8, 140, 90, 170);
            for (uint16_t matrix : {2, 3, 5, 6}) {
                const std::vector<Words> got = UniformLine(c, matrix, order, 140, 90, 170);
                for (size_t x = 0; x < got.size(); ++x) {
                    ASSERT_EQ(got[x].r, want[x].r) << matrix;
                    ASSERT_EQ(got[x].g, want[x].g) << matrix;
                    ASSERT_EQ(got[x].b, want[x].b) << matrix;
                    ASSERT_EQ(got[x].a, want[x].a) << matrix;
                }
            }
        }
}

// A vertical mean of chroma rows 100 and 101 (per-row 4:2:0, phase set, 3 lines: line 1
// takes rows 0 and 1) is 100 in the portable form and 101 in the SSE2 forms.
TEST(RgbWordsSemiPlanar, ChromaRowMeansRound) {
    constexpr uint16_t kW = 32;
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> luma(5 * kW, 128);
        std::vector<uint8_t> chroma(3 * kW, 128);
        for (size_t i = 0; i < kW; i += 2) chroma[i] = 100, chroma[kW + i] = 101, chroma[2 * kW + i] = 101;
        auto f = Make(c);
        const FormatterInfo_t info = Info(kW, 4, 256, 8 * kW, 8);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        BlockPlacementRecord rec = semiplanmodel::RecordOf(Chroma::kPerRow, true, false, false, 1);
        GuardedRaster out(3 * 8 * kW);
        ASSERT_EQ(f->FormatSemiPlanarLines(luma.data(), chroma.data(), out.data(), 0, 3, &rec), kFormatterOk);
        const std::vector<Words> want = UniformLine(c, 8, 4, 128, c.portable ? 100 : 101, 128);
        for (size_t x = 0; x < kW; ++x) {
            const Words got = PixelAt(out.data() + 8 * (kW + x), true);
            ASSERT_EQ(got.g, want[x].g) << x;
            ASSERT_EQ(got.b, want[x].b) << x;
        }
    }
}

// ---- Plans ------------------------------------------------------------------------------------

using SemiCase = semiplanmodel::Case;

// Every plan (4:2:2; shared 4:2:0 chroma with phase 0 and 1, per-row chroma with phase 0 and
// 1, each with and without its edge flag; the portable form takes both edge flags as set),
// counts 0, 1, 3, 5, interleave 2 (the rows between untouched), rows not a multiple of 16
// bytes apart, rows off alignment, widths not a multiple of 16 (SSE2: pixels past
// 16 floor(W / 16) untouched; portable: rows of an odd pixel count leave the last pixel), a
// width of one group, every matrix row.
TEST(RgbWordsSemiPlanar, PlansMatchTheModel) {
    const SemiCase cases[] = {
        {Chroma::k422, false, false, false, 3, 64, 512, 4, 0, 2},
        {Chroma::k422, false, false, false, 5, 48, 392, 8, 1, 1, 2},
        {Chroma::kShared, false, false, false, 6, 48, 384, 8, 2},
        {Chroma::kShared, false, false, true, 6, 48, 392, 8, 3, 1, 2},
        {Chroma::kShared, true, false, false, 6, 64, 512, 2, 6, 2},
        {Chroma::kShared, true, true, false, 6, 64, 520, 4, 7, 1, 5},
        {Chroma::kShared, false, false, true, 5, 64, 512, 4, 1},
        {Chroma::kShared, true, true, false, 3, 64, 512, 1, 5, 2, 2},
        {Chroma::kShared, true, false, false, 1, 64, 512, 4, 3},  // nothing
        {Chroma::kShared, false, false, false, 0, 64, 512, 4, 3},
        {Chroma::kPerRow, true, false, false, 4, 64, 512, 4, 8},
        {Chroma::kPerRow, true, false, true, 3, 64, 512, 8, 1, 2},
        {Chroma::kPerRow, true, false, true, 1, 64, 512, 8, 0},
        {Chroma::kPerRow, true, false, false, 5, 32, 256, 4, 4, 1, 2},
        {Chroma::kPerRow, false, false, false, 3, 64, 512, 0, 4},
        {Chroma::kShared, false, false, false, 4, 40, 320, 8, 4},  // 32 pixels of 40
        {Chroma::k422, false, false, false, 2, 720, 5760, 8, 2, 1, 8},
        {Chroma::k422, false, false, false, 2, 20, 168, 4, 0},  // one group; 10 pairs portable
        {Chroma::k422, false, false, false, 2, 31, 296, 4, 7, 1, 2},  // portable: 37 pixels
    };
    uint32_t seed = 70;
    for (const ClassInfo& c : kClasses)
        for (const SemiCase& s : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " kind " << int(s.kind) << " phase " << s.phase << " top "
                                              << s.top << " bottom " << s.bottom << " count " << s.count << " width "
                                              << s.width << " row bytes " << s.rowBytes << " matrix " << s.matrix);
            const size_t pixels = PixelsOf(c.cls, s.width, s.rowBytes);
            // Plane lines: portable N / 8 pixels, SSE2 16 floor(W / 16).
            const size_t q = c.portable ? s.rowBytes / 8 : pixels;
            const semiplanmodel::PlaneSizes n = semiplanmodel::PlaneSizesOf(s.kind, s.count, q);
            const std::vector<uint8_t> luma = RandomPlane<uint8_t>(std::max<size_t>(n.luma, 1), seed += 3, 0, 255);
            const std::vector<uint8_t> chroma = RandomPlane<uint8_t>(std::max<size_t>(n.chroma, 1), seed += 3, 0, 255);
            const size_t rowStep = size_t{s.rowBytes} * s.interleave;
            GuardedRaster out(s.count > 0 ? (s.count - 1) * rowStep + s.rowBytes : 16, s.misalign);
            std::vector<uint8_t> want(out.size(), kCanary);
            const size_t chromaPitch = s.kind == Chroma::kPerRow ? q : 2 * q;
            const bool top = s.top || c.portable, bottom = s.bottom || c.portable;
            for (const semiplanmodel::Line& l : semiplanmodel::Plan(s.kind, s.phase, top, bottom, s.count)) {
                std::vector<uint8_t> mean(q);
                const int up = c.portable ? 0 : 1;
                for (size_t i = 0; i < q; ++i)
                    mean[i] =
                        static_cast<uint8_t>((chroma[l.a * chromaPitch + i] + chroma[l.b * chromaPitch + i] + up) >> 1);
                const std::vector<Words> px = ModelLine(c.cls, s.matrix, &luma[2 * l.luma * q], mean.data(), pixels);
                for (size_t x = 0; x < pixels; ++x) PutPixel(&want[l.out * rowStep + 8 * x], Argb(c.cls, s.order), px[x]);
            }
            auto f = Make(c);
            const FormatterInfo_t info = Info(s.width, s.order, s.kind == Chroma::k422 ? 1 : 256, s.rowBytes, s.matrix);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            BlockPlacementRecord rec = semiplanmodel::RecordOf(s.kind, s.phase, s.top, s.bottom, s.interleave);
            ASSERT_EQ(f->FormatSemiPlanarLines(luma.data(), chroma.data(), out.data(), 9,
                                               static_cast<uint32_t>(s.count), &rec),
                      kFormatterOk);
            EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
        }
}

// ---- Twins --------------------------------------------------------------------------------------

// The two 2.14 forms on 4:2:2 lines (no vertical mean), rows of whole groups: colour words
// within 74 (one 8-bit step), alpha 0 against 16384.
TEST(RgbWordsSemiPlanar, TwoFourteenTwinsAgreeWithinOneStep) {
    for (uint16_t w : {720, 64, 16})
        for (uint16_t matrix : {0, 2, 4, 7, 8}) {
            SCOPED_TRACE(::testing::Message() << "width " << w << " matrix " << matrix);
            const std::vector<uint8_t> y = RandomPlane<uint8_t>(5u * w, w + matrix, 0, 255);
            const std::vector<uint8_t> c = RandomPlane<uint8_t>(5u * w, 3u * w + matrix, 0, 255);
            std::vector<Words> px[2];
            for (Cls cls : {Cls::k214Portable, Cls::k214Simd}) {
                auto f = Make(InfoOf(cls));
                const FormatterInfo_t info = Info(w, 4, 1, 8u * w, matrix);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec;
                rec.lineInterleave = 1;
                GuardedRaster out(3 * 8u * w);
                ASSERT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 3, &rec), kFormatterOk);
                ASSERT_TRUE(out.GuardsIntact());
                for (size_t x = 0; x < 3u * w; ++x) px[cls == Cls::k214Simd].push_back(PixelAt(out.data() + 8 * x, true));
            }
            int worst = 0;
            for (size_t x = 0; x < px[0].size(); ++x) {
                ASSERT_EQ(px[0][x].a, 0);
                ASSERT_EQ(px[1][x].a, 16384);
                worst = std::max({worst, std::abs(px[0][x].r - px[1][x].r), std::abs(px[0][x].g - px[1][x].g),
                                  std::abs(px[0][x].b - px[1][x].b)});
            }
            EXPECT_LE(worst, 74);
        }
}

// ---- Classes and refusals ---------------------------------------------------------------------

// The `_10BitIn` classes write what their bases write.
TEST(RgbWordsSemiPlanar, TenBitClassesInherit) {
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.name);
        const std::vector<Words> base = UniformLine(c, 1, 4, 200, 60, 190);
        const std::vector<Words> ten = UniformLine(c, 1, 4, 200, 60, 190, 1);
        for (size_t x = 0; x < base.size(); ++x) {
            ASSERT_EQ(base[x].r, ten[x].r);
            ASSERT_EQ(base[x].g, ten[x].g);
            ASSERT_EQ(base[x].b, ten[x].b);
            ASSERT_EQ(base[x].a, ten[x].a);
        }
    }
}

// Not ready, a null pointer or record, a sampling code other than 1 and 256, a matrix number
// above 8, an SSE2 width below 16, rows shorter than the converted pixels and portable rows
// not a multiple of 8 bytes: 0, nothing written. The portable 10-in-16 class keeps the base
// operation: nothing written for any call.
TEST(RgbWordsSemiPlanar, RefusalsWriteNothing) {
    constexpr uint16_t kW = 64;
    const std::vector<uint8_t> y(4 * kW, 100), ch(4 * kW, 90);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    const struct {
        const char* what;
        uint16_t width;
        uint32_t rowBytes, sampling;
        uint16_t matrix;
        bool simd, portable;  // refused by the form
    } cases[] = {
        {"sampling 8", kW, 512, 8, 0, true, true},
        {"sampling 32", kW, 512, 32, 0, true, true},
        {"sampling 0", kW, 512, 0, 0, true, true},
        {"matrix 9", kW, 512, 1, 9, true, true},
        {"matrix 65535", kW, 512, 256, 65535, true, true},
        {"width 15", 15, 512, 1, 0, true, false},
        {"rows shorter than the pixels", kW, 504, 1, 0, true, false},
        {"row bytes 0", kW, 0, 256, 0, true, true},
        {"row bytes 12", kW, 12, 1, 0, true, true},
        {"row bytes 516", kW, 516, 1, 0, false, true},
    };
    for (const ClassInfo& c : kClasses)
        for (const auto& r : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << " " << r.what);
            if (!(c.portable ? r.portable : r.simd)) continue;
            auto f = Make(c);
            const FormatterInfo_t info = Info(r.width, 4, r.sampling, r.rowBytes, r.matrix);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            GuardedRaster out(2 * 516);
            EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), ch.data(), out.data(), 0, 2, &rec), kFormatterOk);
            EXPECT_TRUE(out.Untouched());
        }
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.name);
        GuardedRaster out(2 * 512);
        auto f = Make(c);
        semiplanmodel::ExpectSemiPlanarRefusals(*f, Info(kW, 4, 1, 512, 0), y.data(), ch.data(), out.data(), rec);
        EXPECT_TRUE(out.Untouched());
    }
    const ClassInfo tenPortable{Cls::k10Simd, "10-in-16 portable", kLayoutUShort10_6, true};
    auto f = Make(tenPortable);
    const FormatterInfo_t info = Info(kW, 8, 1, 512, 0);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    GuardedRaster out(2 * 512);
    EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), ch.data(), out.data(), 0, 2, &rec), kFormatterOk);
    EXPECT_TRUE(out.Untouched());
}

}  // namespace

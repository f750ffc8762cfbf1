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
#include "tests/support/rgb_pixel_model.h"

namespace {

using namespace mbmodel;

constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, kLayout8Bit, 1, 0, kColorFamilyRGB));
}

FormatterInfo_t MakeInfo(Kind kind, uint32_t divisor, uint32_t scan, uint32_t order, uint32_t rowBytes, int32_t gap,
                         bool rec601) {
    FormatterInfo_t info = BlockInfo(kind, divisor, scan, order, rowBytes, gap, 4, kWidth, kLines);
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = rec601 ? 1 : 0;
    return info;
}

// Byte places of R, G, B, A in a pixel: order 4 A R G B, any other B G R A.
struct Places {
    int r, g, b, a;
};
Places PlacesOf(uint32_t order) { return order == 4 ? Places{1, 2, 3, 0} : Places{2, 1, 0, 3}; }

void PutPixel(uint8_t* px, const Places& p, int r, int g, int b, int a) {
    px[p.r] = static_cast<uint8_t>(r);
    px[p.g] = static_cast<uint8_t>(g);
    px[p.b] = static_cast<uint8_t>(b);
    px[p.a] = static_cast<uint8_t>(a);
}

int Portable8(int v10) {
    const int v = (v10 + 2) >> 2;
    return v > 255 ? 255 : (v == 0 ? 1 : v);
}

// ---- Pair arithmetic --------------------------------------------------------------------------

struct PairCase {
    bool rec601;
    int y0, y1, cb, cr, cbNext, crNext;  // 8-bit values (x 64 in the samples)
    rgbmodel::Rgb portable[2], simd[2];
};

rgbmodel::Rgb Unpack(const uint8_t* px, const Places& p) { return {px[p.r], px[p.g], px[p.b]}; }

TEST(Rgb8PairArithmetic, KnownAnswersOfBothForms) {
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
        for (int x = 0; x < 16; ++x) luma[x] = static_cast<int16_t>(64 * (x % 2 ? c.y1 : c.y0));
        for (int i = 0; i < 8; ++i) {
            cb[i] = static_cast<int16_t>(64 * (i % 2 ? c.cbNext : c.cb));
            cr[i] = static_cast<int16_t>(64 * (i % 2 ? c.crNext : c.cr));
        }
        const rgbsimd::MatrixLanes m = rgbsimd::LanesOf(rgbconv::MatrixFor(c.rec601 ? 1 : 0));
        uint8_t out[64];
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
        int16_t y, cb, cr, yIn, cbIn, crIn;  // outside the range, and the value it acts as
    };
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

struct Case {
    Form form;
    Kind kind;
    uint32_t divisor;
    uint32_t scan;
    uint32_t order;
    uint32_t rowBytes;  // 0: derived from the width
    int32_t gap;
    size_t misalign;
    bool rec601 = true;
};

std::string CaseName(const Case& c) {
    return std::string(c.form == Form::kPortable ? "portable" : "simd") + "_" + KindName(c.kind) + "_div" +
           std::to_string(c.divisor) + "_scan" + std::to_string(c.scan) + "_order" + std::to_string(c.order) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.rec601 ? "" : "_709");
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// Expected raster: each picture line of the macroblock at its raster line, each pixel from
// the model of its form; everything else keeps the canary.
std::vector<uint8_t> ExpectedRaster(const Case& c, const Raster& raster, const Picture& pic) {
    std::vector<uint8_t> expected = raster.bytes;
    const Places places = PlacesOf(c.order);
    Picture& pm = const_cast<Picture&>(pic);
    for (int l = 0; l < pic.lines; ++l) {
        size_t off = 0;
        if (!LineOffset(c.scan, c.divisor, raster, l, off)) continue;
        uint8_t* line = &expected[raster.destOffset + off];
        const int pairs = pic.width / 2;
        if (c.form == Form::kPortable) {
            for (int q = 0; q < pairs; ++q) {
                const int n = NextPair(q, c.divisor);
                rgbmodel::Rgb v[2];
                rgbmodel::PortablePair10(pm.Y(l, 2 * q), pm.Y(l, 2 * q + 1), pm.Cb(l, q), pm.Cr(l, q), pm.Cb(l, n),
                                         pm.Cr(l, n), c.rec601, v);
                for (int k = 0; k < 2; ++k)
                    PutPixel(line + 8 * q + 4 * k, places, Portable8(v[k].r), Portable8(v[k].g), Portable8(v[k].b), 0);
            }
        } else {
            // 16-pixel segments, each with its own eight chroma samples.
            for (int s = 0; s < pic.width / 16; ++s) {
                int luma[16], cb[8], cr[8];
                for (int x = 0; x < 16; ++x) luma[x] = pm.Y(l, 16 * s + x);
                for (int i = 0; i < 8; ++i) cb[i] = pm.Cb(l, 8 * s + i), cr[i] = pm.Cr(l, 8 * s + i);
                rgbmodel::Rgb v[16];
                rgbmodel::SimdBlockRow(luma, cb, cr, c.rec601, v);
                for (int x = 0; x < 16; ++x)
                    PutPixel(line + 4 * (16 * s + x), places, rgbmodel::SimdTo8(v[x].r), rgbmodel::SimdTo8(v[x].g),
                             rgbmodel::SimdTo8(v[x].b), 255);
            }
        }
    }
    return expected;
}

void RunCase(const Case& c) {
    SCOPED_TRACE(CaseName(c));
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    // Samples beyond 0..16383 on both sides: both forms saturate them.
    const Macroblock mb = MakeMacroblock(c.kind, c.divisor, rng, -1000, 17500, -3000, 20000);
    std::vector<int16_t> area = BuildArea(mb, c.kind, c.divisor, c.form);
    const Picture pic = ModelPicture(mb, c.kind, c.divisor, c.form, false);
    Raster raster = mbmodel::MakeRaster(kWidth, kLines, 4, c.divisor, c.rowBytes, c.gap, c.misalign);
    const std::vector<uint8_t> expected = ExpectedRaster(c, raster, pic);

    auto f = MakeFormatter(c.form);
    ASSERT_NE(f, nullptr);
    ExpectFormatterWrites(*f, MakeInfo(c.kind, c.divisor, c.scan, c.order, c.rowBytes, c.gap, c.rec601), c.kind, area,
                          raster, expected);
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    const Kind kinds[] = {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422};
    const uint32_t fullScans[] = {1, 2, 64, 4, 128, 8, 256, 16, 512, 32, 1024};
    int variant = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : kinds) {
            for (uint32_t scan : fullScans) {
                ++variant;
                // Both orders (and another code on the portable form), row bytes beyond the
                // width, gaps between the fields, unaligned destinations, both matrices.
                uint32_t order = variant % 2 ? 8 : 4;
                if (form == Form::kPortable && variant % 5 == 0) order = 2;
                const uint32_t rowBytes = variant % 3 == 0 ? 4 * kWidth + 12 : 0;
                const bool twoFields = scan == 4 || scan == 8 || scan == 128 || scan == 256;
                const int32_t gap = twoFields && variant % 2 ? 20 : 0;
                cases.push_back({form, kind, 1, scan, order, rowBytes, gap, static_cast<size_t>(variant % 5),
                                 variant % 4 != 1});
            }
            if (form == Form::kPortable) {
                for (uint32_t divisor : {2u, 4u})
                    for (uint32_t scan : {16u, 512u, 32u, 1024u}) {
                        ++variant;
                        const uint32_t rowBytes = variant % 3 == 0 ? 4 * kWidth / divisor + 4 : 0;
                        cases.push_back({form, kind, divisor, scan, variant % 2 ? 8u : 4u, rowBytes, 0,
                                         static_cast<size_t>(variant % 7), variant % 4 != 1});
                    }
            }
        }
    return cases;
}

class Rgb8OutputRaster : public ::testing::TestWithParam<Case> {};

TEST_P(Rgb8OutputRaster, WritesExactlyTheModelBytes) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(AllLayouts, Rgb8OutputRaster, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// ---- SIMD against portable ---------------------------------------------------------------------

// Random in-range blocks with even samples (the two chroma widenings then agree: they differ
// only where a + b = 127 mod 128): every component within 2, within 1 where no chroma mean
// enters the pixel (even pixels and the last of a segment, 4:2:2); alpha 255 against 0.
TEST(Rgb8OutputTwins, SimdWithinTwoOfPortable) {
    std::mt19937 rng(2024);
    int worst = 0;
    for (int iteration = 0; iteration < 60; ++iteration)
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
            Macroblock mb = MakeMacroblock(kind, 1, rng, 0, 16320, 0, 16320);
            for (auto& b : mb.luma)
                for (int& v : b) v &= ~1;
            for (auto& c : mb.chroma)
                for (int& v : c) v &= ~1;
            const uint32_t order = iteration % 2 ? 4 : 8;
            const bool rec601 = iteration % 3 != 0;
            const Places places = PlacesOf(order);
            std::vector<uint8_t> out[2];
            const Form forms[2] = {Form::kPortable, Form::kSimd};
            for (int k = 0; k < 2; ++k) {
                std::vector<int16_t> area = BuildArea(mb, kind, 1, forms[k]);
                auto f = MakeFormatter(forms[k]);
                const FormatterInfo_t info = MakeInfo(kind, 1, 1, order, 0, 0, rec601);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec = DecodeRecord(kind);
                out[k].assign(4u * kWidth * 16, 0x5A);
                ASSERT_EQ(f->FormatBlocks(area.data(), out[k].data(), 0, 1, &rec), kFormatterOk);
            }
            const int width = kind == Kind::k411Wide ? 32 : 16;
            const int lines = kind == Kind::k411Wide || kind == Kind::k422 ? 8 : 16;
            for (int l = 0; l < lines; ++l)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = &out[0][4u * (kWidth * l + x)];
                    const uint8_t* s = &out[1][4u * (kWidth * l + x)];
                    ASSERT_EQ(p[places.a], 0);
                    ASSERT_EQ(s[places.a], 255);
                    const bool exact = kind == Kind::k422 && (x % 2 == 0 || x % 16 == 15);
                    for (int comp : {places.r, places.g, places.b}) {
                        const int d = std::abs(p[comp] - s[comp]);
                        worst = std::max(worst, d);
                        ASSERT_LE(d, exact ? 1 : 2) << KindName(kind) << " line " << l << " pixel " << x;
                    }
                }
        }
    EXPECT_GE(worst, 1);
}

// ---- Calls that write nothing ------------------------------------------------------------------

TEST(Rgb8OutputCalls, RefusalsAndEmptyCallsWriteNothing) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(form == Form::kPortable ? "portable" : "simd");
        auto f = MakeFormatter(form);
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> area(512, 8192);
        std::vector<uint8_t> raster(4u * kWidth * 16, 0xA5);
        const std::vector<uint8_t> untouched = raster;
        BlockPlacementRecord rec = DecodeRecord(Kind::k420);
        // Never initialised: -1 whatever the pointers.
        EXPECT_EQ(f->FormatBlocks(nullptr, nullptr, 0, 1, nullptr), kFormatterNotReady);
        FormatterInfo_t info = MakeInfo(Kind::k420, 1, 1, 8, 0, 0, true);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 0, &rec), kFormatterOk);
        EXPECT_EQ(raster, untouched);
        EXPECT_EQ(f->Reserved(), kFormatterOk);
        if (form == Form::kSimd) {
            // Orders without a SIMD store and reduced sizes: 3, raster and blocks untouched.
            const std::vector<int16_t> blocks = area;
            for (uint32_t order : {2u, 1u, 0u}) {
                info = MakeInfo(Kind::k420, 1, 1, order, 0, 0, true);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotSupported);
            }
            for (uint32_t divisor : {2u, 4u}) {
                info = MakeInfo(Kind::k420, divisor, 16, 8, 0, 0, true);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotSupported);
            }
            EXPECT_EQ(area, blocks);
            EXPECT_EQ(raster, untouched);
        }
    }
}

// Several macroblocks in one call lie one macroblock advance (64 bytes) apart, each from its
// own 512 samples.
TEST(Rgb8OutputCalls, MacroblocksOfOneCallFollowEachOther) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(form == Form::kPortable ? "portable" : "simd");
        std::mt19937 rng(7);
        const Macroblock a = MakeMacroblock(Kind::k422, 1, rng, 0, 16320, 0, 16320);
        const Macroblock b = MakeMacroblock(Kind::k422, 1, rng, 0, 16320, 0, 16320);
        std::vector<int16_t> area = BuildArea(a, Kind::k422, 1, form);
        const std::vector<int16_t> second = BuildArea(b, Kind::k422, 1, form);
        area.insert(area.end(), second.begin(), second.end());
        auto f = MakeFormatter(form);
        const FormatterInfo_t info = MakeInfo(Kind::k422, 1, 1, 4, 0, 0, true);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        BlockPlacementRecord rec = DecodeRecord(Kind::k422);
        std::vector<uint8_t> both(4u * kWidth * 8, 0xA5), one(4u * kWidth * 8, 0xA5);
        ASSERT_EQ(f->FormatBlocks(area.data(), both.data(), 0, 2, &rec), kFormatterOk);
        std::vector<int16_t> single(second);
        ASSERT_EQ(f->FormatBlocks(single.data(), one.data() + 64, 0, 1, &rec), kFormatterOk);
        for (size_t l = 0; l < 8; ++l)
            for (size_t i = 64; i < 128; ++i) ASSERT_EQ(both[4 * kWidth * l + i], one[4 * kWidth * l + i]) << l;
        EXPECT_EQ(both[128], 0xA5);
    }
}

}  // namespace

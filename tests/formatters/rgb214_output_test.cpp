// 2.14 RGB output formatters, block operation: the 2.14 word, known answers of both classes,
// every byte of a canary-filled raster against the picture-space model of one macroblock
// (tests/support/rgb_block_model.h) packed by the layout's word rules written out here, the
// forms against each other and against the 10-in-16 portable writer, saturation of samples
// outside 0..16383, field-structured placement, the refusals and the slots of the six classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/fixed_point_214.h"
#include "formatters/formatter_factory.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/rgb_block_model.h"
#include "tests/support/rgb_pixel_model.h"

namespace {

using namespace mbmodel;
using rgbblocktest::Case;
using rgbblocktest::Places;
using rgbblocktest::PlacesOf;

constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Form form, uint32_t layout = kLayoutUShort2_14,
                                                   uint32_t tenBitIn = 0, uint32_t rgbDomain = 0) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, rgbDomain);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, layout, 1, tenBitIn, kColorFamilyRGB));
}

const char* FormName(Form form) { return form == Form::kSimd ? "simd" : "portable"; }

// The layout's rule: floor((1197 x - 4900743) / 4096) of a 16-bit value x (10-bit code x 64).
int FloorDiv(int64_t a, int64_t b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }
int Word214(int64_t x) { return FloorDiv(x * 1197 - 4900743, 4096); }

// Portable: the 10-bit component v as Word214(64 v), alpha 0. SIMD: the 16-bit component v as
// floor(((v >> 1) 2394 - 4900743) / 4096), alpha 16384.
int ModelWord(Form form, int v) {
    return form == Form::kPortable ? Word214(64 * v) : FloorDiv((v >> 1) * 2394 - 4900743, 4096);
}
int ModelAlpha(Form form) { return form == Form::kPortable ? 0 : 16384; }

void PutModelPixel(uint8_t* px, const Case& c, const rgbmodel::Rgb& v) {
    const Places p = PlacesOf(c.order);
    rgbmodel::PutWord16(px + 2 * p.r, ModelWord(c.form, v.r));
    rgbmodel::PutWord16(px + 2 * p.g, ModelWord(c.form, v.g));
    rgbmodel::PutWord16(px + 2 * p.b, ModelWord(c.form, v.b));
    rgbmodel::PutWord16(px + 2 * p.a, ModelAlpha(c.form));
}

int16_t Signed(const uint8_t* p) { return static_cast<int16_t>(rgbmodel::Word16(p)); }

// ---- The 2.14 word ------------------------------------------------------------------------------

TEST(Rgb214Word, LumaTo2_14KnownAnswersAndTheSimdHalfForm) {
    const struct {
        int32_t x;
        int word;
    } known[] = {{64 * 64, 0},     {940 * 64, 16384}, {0, -1197},      {63 * 64, -19},
                 {65 * 64, 19},    {1023 * 64, 17936}, {65534, 17954}, {65535, 17955}};
    for (const auto& k : known) {
        EXPECT_EQ(fixed214::LumaTo2_14(k.x), k.word) << k.x;
        EXPECT_EQ(Word214(k.x), k.word) << k.x;
    }
    // Every even value through the SSE2 form on half values.
    for (int32_t t0 = 0; t0 < 32768; t0 += 8) {
        alignas(16) int16_t t[8], out[8];
        for (int i = 0; i < 8; ++i) t[i] = static_cast<int16_t>(t0 + i);
        _mm_store_si128(reinterpret_cast<__m128i*>(out),
                        fixed214::LumaTo2_14Half(_mm_load_si128(reinterpret_cast<const __m128i*>(t))));
        for (int i = 0; i < 8; ++i) ASSERT_EQ(out[i], Word214(2 * t[i])) << t[i];
    }
}

// ---- Known answers ------------------------------------------------------------------------------

// One 4:2:2 macroblock of uniform samples through a class; the raster's words (16 x 8
// pixels, four words each).
std::vector<int16_t> UniformMacroblock(Form form, uint32_t order, bool rec601, int y, int cb, int cr) {
    auto f = MakeFormatter(form);
    const Case c{form, Kind::k422, 1, 1, order, 0, 0, 0, rec601};
    const FormatterInfo_t info = rgbblocktest::InfoOf(c, 16, 8);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512);
    for (int i = 0; i < 512; ++i) area[i] = static_cast<int16_t>(i < 128 ? y : (i < 192 ? cr : cb));
    std::vector<uint8_t> raster(8u * 16 * 8, 0x5A);
    BlockPlacementRecord rec = DecodeRecord(Kind::k422);
    EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    std::vector<int16_t> words(raster.size() / 2);
    std::memcpy(words.data(), raster.data(), raster.size());
    return words;
}

struct Known {
    bool rec601;
    int y, cb, cr;  // block samples (value x 64)
    int portable[3], simd[3];  // R, G, B
};

TEST(Rgb214Blocks, KnownAnswersOfBothClasses) {
    const Known cases[] = {
        {true, 1024, 8192, 8192, {0, 0, 0}, {0, 0, 0}},
        {false, 15040, 8192, 8192, {16384, 16384, 16384}, {16384, 16384, 16384}},
        {true, 0, 8192, 8192, {-1197, -1197, -1197}, {-1197, -1197, -1197}},
        {true, 16320, 8192, 8192, {17880, 17880, 17880}, {17880, 17880, 17880}},
        {true, 8192, 8192, 0, {-1197, 15056, 8379}, {-1197, 15065, 8379}},
        {true, 5184, 5760, 15360, {16347, -37, -56}, {16348, -31, -63}},
        {false, 5184, 5760, 15360, {17768, 1552, -299}, {17764, 1548, -295}},
    };
    for (const Known& k : cases)
        for (Form form : {Form::kPortable, Form::kSimd})
            for (uint32_t order : {4u, 8u}) {
                SCOPED_TRACE(::testing::Message() << FormName(form) << " order " << order << " Y " << k.y << " Cb "
                                                  << k.cb << " Cr " << k.cr << (k.rec601 ? " 601" : " 709"));
                const std::vector<int16_t> w = UniformMacroblock(form, order, k.rec601, k.y, k.cb, k.cr);
                const int* want = form == Form::kPortable ? k.portable : k.simd;
                const Places p = PlacesOf(order);
                for (int x : {0, 1, 15, 64 + 7, 127}) {
                    const int16_t* px = &w[4 * x];
                    EXPECT_EQ(px[p.r], want[0]) << "pixel " << x;
                    EXPECT_EQ(px[p.g], want[1]) << "pixel " << x;
                    EXPECT_EQ(px[p.b], want[2]) << "pixel " << x;
                    EXPECT_EQ(px[p.a], ModelAlpha(form)) << "pixel " << x;
                }
            }
    // The portable class writes any other order code B G R A.
    const std::vector<int16_t> other = UniformMacroblock(Form::kPortable, 2, true, 8192, 8192, 0);
    EXPECT_EQ(std::vector<int16_t>(other.begin(), other.begin() + 4), (std::vector<int16_t>{8379, 15056, -1197, 0}));
}

// Samples outside 0..16383 count as the nearest end: Cr -64 as 0, Cb 16448 as 16383, luma
// likewise; in 4:2:2, where no chroma preparation clips them first.
TEST(Rgb214Blocks, SamplesOutsideTheRangeSaturate) {
    struct Pair {
        int y, cb, cr, yIn, cbIn, crIn;
    };
    const Pair pairs[] = {{8192, 8192, -64, 8192, 8192, 0},
                          {8192, 16448, 8192, 8192, 16383, 8192},
                          {-200, 8000, 17000, 0, 8000, 16383},
                          {16500, -3000, 9000, 16383, 0, 9000}};
    for (Form form : {Form::kPortable, Form::kSimd})
        for (const Pair& p : pairs) {
            SCOPED_TRACE(::testing::Message() << FormName(form) << " " << p.y << " " << p.cb << " " << p.cr);
            EXPECT_EQ(UniformMacroblock(form, 8, true, p.y, p.cb, p.cr),
                      UniformMacroblock(form, 8, true, p.yIn, p.cbIn, p.crIn));
        }
}

// ---- Blocks against the model -------------------------------------------------------------------

// The shared case table, and rows beyond a 720-pixel line (5760 bytes) on frame and field
// rasters with a gap.
std::vector<Case> AllCases() {
    std::vector<Case> cases = rgbblocktest::AllCases(8, kWidth);
    int variant = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422})
            for (uint32_t scan : {1u, 4u, 8u}) {
                ++variant;
                cases.push_back({form, kind, 1, scan, variant % 2 ? 4u : 8u, 5776, scan == 1 ? 0 : 40,
                                 static_cast<size_t>(variant % 3), true});
            }
    return cases;
}

class Rgb214OutputRaster : public ::testing::TestWithParam<Case> {};

TEST_P(Rgb214OutputRaster, WritesExactlyTheModelWords) {
    auto f = MakeFormatter(GetParam().form);
    ASSERT_NE(f, nullptr);
    rgbblocktest::RunCase(GetParam(), *f, 8, kWidth, kLines, PutModelPixel);
}

INSTANTIATE_TEST_SUITE_P(AllCases, Rgb214OutputRaster, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return rgbblocktest::CaseName(i.param); });

// ---- The forms against each other ---------------------------------------------------------------

// Random macroblocks of whole 8-bit levels (samples multiples of 64) of every kind through
// both 2.14 classes and the portable 10-in-16 class: each portable 2.14 word is the layout's
// rule of the 10-in-16 word; SIMD and portable within 18; both equal on neutral chroma.
TEST(Rgb214OutputTwins, FormsAgreeAndThePortableWordsAreThoseOfTenIn16) {
    std::mt19937 rng(2024);
    int worst = 0;
    for (int iteration = 0; iteration < 32; ++iteration)
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
            const bool neutral = iteration % 4 == 3;
            Macroblock mb = MakeMacroblock(kind, 1, rng, 0, 255, 0, 255);
            for (auto& b : mb.luma)
                for (int& v : b) v *= 64;
            for (auto& c : mb.chroma)
                for (int& v : c) v = neutral ? 8192 : 64 * v;
            const uint32_t order = iteration % 2 ? 4 : 8;
            const Case c{Form::kPortable, kind, 1, 1, order, 0, 0, 0, iteration % 3 != 0};
            const FormatterInfo_t info = rgbblocktest::InfoOf(c, kWidth, kLines);
            auto run = [&](Form form, uint32_t layout) {
                std::vector<int16_t> area = BuildArea(mb, kind, 1, form);
                auto f = MakeFormatter(form, layout);
                EXPECT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec = DecodeRecord(kind);
                std::vector<uint8_t> raster(8u * kWidth * 16, 0x5A);
                EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
                return raster;
            };
            const std::vector<uint8_t> portable = run(Form::kPortable, kLayoutUShort2_14);
            const std::vector<uint8_t> simd = run(Form::kSimd, kLayoutUShort2_14);
            const std::vector<uint8_t> tenIn16 = run(Form::kPortable, kLayoutUShort10_6);
            const Places p = PlacesOf(order);
            for (size_t px = 0; px < portable.size() / 8; ++px) {
                if (Signed(&simd[8 * px + 2 * p.a]) != 16384) continue;  // not a macroblock pixel
                ASSERT_EQ(Signed(&portable[8 * px + 2 * p.a]), 0);
                for (int comp : {p.r, p.g, p.b}) {
                    const int w = Signed(&portable[8 * px + 2 * comp]), s = Signed(&simd[8 * px + 2 * comp]);
                    ASSERT_EQ(w, Word214(rgbmodel::Word16(&tenIn16[8 * px + 2 * comp]))) << KindName(kind) << " " << px;
                    if (neutral) {
                        ASSERT_EQ(s, w) << KindName(kind) << " pixel " << px;
                    }
                    worst = std::max(worst, std::abs(s - w));
                    ASSERT_LE(std::abs(s - w), 18) << KindName(kind) << " pixel " << px;
                }
            }
        }
    EXPECT_GE(worst, 10);
}

// ---- Placement, calls that write nothing, several macroblocks, the classes' other slots ---------

TEST(Rgb214OutputPlacement, FieldStructuredWideMacroblock) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        auto f = MakeFormatter(form);
        rgbblocktest::ExpectFieldStructuredWidePlacement(*f, form, 8, kWidth, kLines, PutModelPixel);
    }
}

TEST(Rgb214OutputCalls, RefusalsEmptyCallsAndSeveralMacroblocks) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        auto f = MakeFormatter(form);
        ASSERT_NE(f, nullptr);
        rgbblocktest::ExpectBlockCallChecks(*f, form, 8, kWidth, kLines);
        BlockPlacementRecord rec;
        EXPECT_EQ(f->FormatSemiPlanarLines(nullptr, nullptr, nullptr, 0, 1, &rec), kFormatterOk);
        rgbblocktest::ExpectMacroblocksFollowEachOther(*f, form, 8, kWidth, kLines);
    }
}

// The 10-bit-line subclasses keep their parents' block operation and have the 10-bit line
// walk (rgb_lines_10bit_test.cpp; here its null-pointer answer); the RGB-domain classes answer
// 3 from slots 3 to 5 (their block operation is tested with the other RGB-domain writers).
// Nothing is written.
TEST(Rgb214OutputCalls, SlotsOfTheOtherFourClasses) {
    std::vector<uint8_t> y(64, 100), cb(32, 128), cr(32, 128), out(8 * 64, 0xA5);
    const std::vector<uint8_t> untouched = out;
    BlockPlacementRecord rec;
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        auto plain = MakeFormatter(form), tenBit = MakeFormatter(form, kLayoutUShort2_14, 1);
        const FormatterInfo_t info = rgbblocktest::InfoOf(Case{form, Kind::k422, 1, 1, 8, 0, 0, 0}, 64, 8);
        ASSERT_EQ(tenBit->Initialize(&info), kFormatterOk);
        EXPECT_EQ(tenBit->FormatLines(nullptr, cb.data(), cr.data(), out.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(tenBit->Reserved(), kFormatterOk);
        std::vector<int16_t> area(512, 4000), area2 = area;
        std::vector<uint8_t> a(8 * 64 * 8, 0), b = a;
        ASSERT_EQ(plain->Initialize(&info), kFormatterOk);
        BlockPlacementRecord r1 = DecodeRecord(Kind::k422), r2 = r1;
        ASSERT_EQ(tenBit->FormatBlocks(area.data(), a.data(), 0, 1, &r1), kFormatterOk);
        ASSERT_EQ(plain->FormatBlocks(area2.data(), b.data(), 0, 1, &r2), kFormatterOk);
        EXPECT_EQ(a, b);

        auto domain = MakeFormatter(form, kLayoutUShort2_14, 0, 1);
        ASSERT_NE(domain, nullptr);
        ASSERT_EQ(domain->Initialize(&info), kFormatterOk);
        EXPECT_EQ(domain->Reserved(), kFormatterNotSupported);
        EXPECT_EQ(domain->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, &rec), kFormatterNotSupported);
        EXPECT_EQ(domain->FormatSemiPlanarLines(y.data(), cb.data(), out.data(), 0, 1, &rec), kFormatterNotSupported);
    }
    EXPECT_EQ(out, untouched);
}

}  // namespace

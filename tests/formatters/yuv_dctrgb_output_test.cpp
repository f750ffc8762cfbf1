// RGB-domain block writers into the 16-bit (10 bits in 16, 2.14), float, 8+2 and V210 YCbCr
// layouts, both forms: the known answers of the RGB to YCbCr conversion in each layout, every
// byte of canary-filled rasters (both 8+2 planes) against a picture-space model of the
// twelve-block macroblock converted and packed by each form's own rules, V210 lines written
// macroblock by macroblock in any order over any contents, the SIMD forms placing rows where
// the portable ones do, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "formatters/block_walk.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/yuv10_dctrgb_output.h"
#include "formatters/yuv16/yuv16_dctrgb_output.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/planes28_model.h"
#include "tests/support/rgb_domain_model.h"
#include "tests/support/v210_row_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using rgbdomaintest::kMb;
using rgbdomaintest::SampleAt;
using yuv8lines_test::GuardedRaster;
constexpr auto kLow = BlockPlacementRecord::kLowBitsPlane;
constexpr auto kMain = BlockPlacementRecord::kBlockPlane;

// ---- The writers -----------------------------------------------------------------------------

enum class W { k10P, k10S, k214P, k214S, kFloatP, kFloatS, k28P, k28S, kV210 };
constexpr W kAll[] = {W::k10P, W::k10S, W::k214P, W::k214S, W::kFloatP, W::kFloatS, W::k28P, W::k28S, W::kV210};

const char* Name(W w) {
    constexpr const char* kNames[] = {"10_6 portable", "10_6 SIMD", "2.14 portable", "2.14 SIMD", "float portable",
                                      "float SIMD",    "8+2 portable", "8+2 SIMD",  "V210"};
    return kNames[static_cast<int>(w)];
}
bool Simd(W w) { return w == W::k10S || w == W::k214S || w == W::kFloatS || w == W::k28S; }
bool Is28(W w) { return w == W::k28P || w == W::k28S; }
bool IsFloat(W w) { return w == W::kFloatP || w == W::kFloatS; }
uint32_t LayoutOf(W w) {
    switch (w) {
    case W::k10P: case W::k10S: return kLayoutUShort10_6;
    case W::k214P: case W::k214S: return kLayoutUShort2_14;
    case W::kFloatP: case W::kFloatS: return kLayoutFloat;
    case W::k28P: case W::k28S: return kLayout10Bit_2_8;
    default: return kLayoutV210;
    }
}
// Bytes of a pixel in the raster the walk writes (the 8+2 main plane).
size_t PixelBytes(W w) { return IsFloat(w) ? 8 : (Is28(w) ? 2 : 4); }

// The class of the writer, through the factory in RGB-domain mode.
std::unique_ptr<CDCTOutputFormatter> Make(W w) {
    const FormatterOptions options(Simd(w) ? 0u : 1u, 1u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, LayoutOf(w), 1, 0, kColorFamilyYUV601));
}

FormatterInfo_t InfoOf(uint16_t width, uint16_t lines, uint32_t scan, uint32_t divisor, uint32_t order, bool rec601,
                       uint32_t rowBytes = 0, int32_t gap = 0, uint16_t pad = 0, uint32_t sampling = 1) {
    FormatterInfo_t info =
        mbmodel::BlockInfo(mbmodel::Kind::k422, divisor, scan, order, rowBytes, gap, kColorFamilyYUV601, width, lines);
    info.samplingCode = sampling;
    info.packingMode = 7;
    info.rgbMatrixFlag = rec601 ? 1 : 0;
    info.lineGeometry[2] = pad;
    return info;
}

// ---- The conversion and the layouts, as the format defines them ----------------------------------

// Y, Cb, Cr of one pixel at 16-bit scale: t = 4 s (s within 0..16383); Q14 weights; chroma
// centred on 32768 and limited to 0..65535.
struct Ycc {
    int y, cb, cr;
};
Ycc Convert(bool rec601, int rs, int gs, int bs) {
    static constexpr int k601[3][3] = {{4899, 9617, 1868}, {-2828, -5551, 8379}, {8379, -7016, -1363}};
    static constexpr int k709[3][3] = {{3483, 11718, 1183}, {-1920, -6459, 8379}, {8379, -7611, -768}};
    const auto& k = rec601 ? k601 : k709;
    auto t = [](int s) { return int64_t{4} * std::clamp(s, 0, 16383); };
    int out[3];
    for (int i = 0; i < 3; ++i) {
        const int64_t sum = k[i][0] * t(rs) + k[i][1] * t(gs) + k[i][2] * t(bs);
        out[i] = i == 0 ? static_cast<int>((sum + 8192) >> 14)
                        : static_cast<int>(std::clamp<int64_t>((sum + 536879104) >> 14, 0, 65535));
    }
    return {out[0], out[1], out[2]};
}

int Limit(int v) { return std::clamp(v, 256, 65279); }
int16_t Luma214(int y) { return static_cast<int16_t>((int64_t{y} * 1197 - 4900743) >> 12); }
int16_t Chroma214(int c) { return static_cast<int16_t>((int64_t{c} * 37449 - 1227067392) >> 17); }
const float kK1 = std::bit_cast<float>(uint32_t{0x3795A025u});  // nearest 1 / 56064
const float kK2 = std::bit_cast<float>(uint32_t{0x37924925u});  // nearest 1 / 57344
float LumaF(int y) { return static_cast<float>(y - 4096) * kK1; }
float ChromaF(int c) { return static_cast<float>(c - 32768) * kK2; }

// Y0, Cb, Y1, Cr of the pair of pixels a, b as the writer stores them: 16-bit words, 2.14
// words (as 16-bit patterns), float bits, or the 10-bit codes of the 8+2 and V210 layouts.
// Portable pairs average their two pixels' chroma, SIMD pairs take the first pixel's.
std::array<uint32_t, 4> Elements(W w, const Ycc& a, const Ycc& b) {
    auto mean = [](int x, int y) { return (x + y) >> 1; };
    auto u16 = [](int v) { return static_cast<uint32_t>(static_cast<uint16_t>(v)); };
    auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    switch (w) {
    case W::k10P: return {u16(a.y), u16(mean(a.cb, b.cb)), u16(b.y), u16(mean(a.cr, b.cr))};
    case W::k10S: return {u16(Limit(a.y)), u16(Limit(a.cb)), u16(Limit(b.y)), u16(Limit(a.cr))};
    case W::k214P: {
        auto c = [](int x, int y) { return (Chroma214(x) + Chroma214(y)) / 2; };  // toward zero
        return {u16(Luma214(a.y)), u16(c(a.cb, b.cb)), u16(Luma214(b.y)), u16(c(a.cr, b.cr))};
    }
    case W::k214S: {
        auto even = [](int v) { return Limit(v) & ~1; };
        return {u16(Luma214(even(a.y))), u16(Chroma214(even(a.cb))), u16(Luma214(even(b.y))), u16(Chroma214(even(a.cr)))};
    }
    case W::kFloatP: {
        auto c = [](int x, int y) { return (ChromaF(x) + ChromaF(y)) * 0.5f; };
        return {bits(LumaF(a.y)), bits(c(a.cb, b.cb)), bits(LumaF(b.y)), bits(c(a.cr, b.cr))};
    }
    case W::kFloatS: return {bits(LumaF(a.y)), bits(ChromaF(a.cb)), bits(LumaF(b.y)), bits(ChromaF(a.cr))};
    case W::k28S: return {u16(Limit(a.y) >> 6), u16(Limit(a.cb) >> 6), u16(Limit(b.y) >> 6), u16(Limit(a.cr) >> 6)};
    default:  // portable 8+2 and V210
        return {u16(a.y >> 6), u16(mean(a.cb, b.cb) >> 6), u16(b.y >> 6), u16(mean(a.cr, b.cr) >> 6)};
    }
}

// Pixel (x, l) of macroblock m of the area, converted.
Ycc PixelAt(const std::vector<int16_t>& area, size_t m, int x, int l, uint32_t divisor, bool rec601) {
    return Convert(rec601, SampleAt(area, m, 0, x, l, divisor), SampleAt(area, m, 1, x, l, divisor),
                   SampleAt(area, m, 2, x, l, divisor));
}

// ---- Known answers ---------------------------------------------------------------------------

// A macroblock whose even pixels are colour a and odd pixels colour b (samples R, G, B).
using Rgb = std::array<int16_t, 3>;
std::vector<int16_t> PairArea(const Rgb& a, const Rgb& b) {
    std::vector<int16_t> area(kMb);
    for (size_t i = 0; i < kMb; ++i) {
        const size_t channel = (i / 64 % 6) / 2;
        area[i] = (i % 2 == 0 ? a : b)[channel];
    }
    return area;
}

// The writer's output of one 16 x 16 macroblock of the pair on an exact-size raster (frame
// order, width 16): the raster (V210: 128 bytes a row) and, for 8+2, the low-bit plane.
struct Output {
    std::vector<uint8_t> raster, low;
};
Output WritePair(W w, const Rgb& a, const Rgb& b, bool rec601, uint32_t order = 1) {
    const size_t rowBytes = w == W::kV210 ? 128 : 16 * PixelBytes(w);
    GuardedRaster raster(16 * rowBytes, 3), low(Is28(w) ? 16 * 8 : 1, 1);
    auto f = Make(w);
    const FormatterInfo_t info = InfoOf(16, 16, 1, 1, order, rec601);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area = PairArea(a, b);
    BlockPlacementRecord rec;
    uint8_t* dest = raster.data();
    if (Is28(w)) {
        rec.planePointers[kMain] = raster.data();
        rec.planePointers[kLow] = low.data();
        dest = low.data() + 1;  // not written
    }
    EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterOk);
    EXPECT_TRUE(raster.GuardsIntact());
    EXPECT_TRUE(low.GuardsIntact());
    Output out{{raster.data(), raster.data() + raster.size()}, {}};
    if (Is28(w)) out.low.assign(low.data(), low.data() + low.size());
    return out;
}

// Every pair of the raster's rows holds the first pair's bytes (pairBytes each).
void ExpectUniformPairs(const std::vector<uint8_t>& bytes, size_t pairBytes) {
    for (size_t i = pairBytes; i < bytes.size(); i += pairBytes)
        ASSERT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(pairBytes),
                               bytes.begin() + static_cast<ptrdiff_t>(i)))
            << "pair at byte " << i;
}

uint32_t Element(const std::vector<uint8_t>& bytes, size_t i, size_t size) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + i * size, size);
    return v;
}

constexpr Rgb kGrey16{1024, 1024, 1024}, kGrey128{8192, 8192, 8192}, kGrey235{15040, 15040, 15040};
constexpr Rgb kRed{15040, 1024, 1024}, kBlue{1024, 1024, 15040}, kZero{0, 0, 0}, kBelowZero{-64, -64, -64};
constexpr Rgb kCb33024{8192, 8192, 8317};  // Cb 33024 (Y 32825 / 32804)
constexpr Rgb kCb32758{8192, 8192, 8187};  // Cb 32758: 2.14 chroma -3
constexpr Rgb kCode515{8240, 8240, 8240};  // Y 32960: 10-bit code 515

// 16-bit words of both layouts: Y0, Cb, Y1, Cr (order 1), each form.
TEST(DctRgbKnown, SixteenBitWords) {
    struct Row {
        const char* what;
        Rgb a, b;
        bool rec601;
        int p10[4], s10[4], p214[4], s214[4];
    };
    const Row rows[] = {
        {"grey 16", kGrey16, kGrey16, true, {4096, 32768, 4096, 32768}, {4096, 32768, 4096, 32768}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"grey 128", kGrey128, kGrey128, false, {32768, 32768, 32768, 32768}, {32768, 32768, 32768, 32768},
         {8379, 0, 8379, 0}, {8379, 0, 8379, 0}},
        {"grey 235", kGrey235, kGrey235, true, {60160, 32768, 60160, 32768}, {60160, 32768, 60160, 32768},
         {16384, 0, 16384, 0}, {16384, 0, 16384, 0}},
        {"red 601", kRed, kRed, true, {20860, 23091, 20860, 61440}, {20860, 23091, 20860, 61440},
         {4899, -2765, 4899, 8192}, {4899, -2765, 4899, 8192}},
        {"red 709", kRed, kRed, false, {16014, 26198, 16014, 61440}, {16014, 26198, 16014, 61440},
         {3483, -1877, 3483, 8192}, {3483, -1877, 3483, 8192}},
        {"blue 601", kBlue, kBlue, true, {10488, 61440, 10488, 28104}, {10488, 61440, 10488, 28104},
         {1868, 8192, 1868, -1333}, {1868, 8192, 1868, -1333}},
        {"sample 0", kZero, kZero, true, {0, 32768, 0, 32768}, {256, 32768, 256, 32768}, {-1197, 0, -1197, 0},
         {-1122, 0, -1122, 0}},
        // Clamped before t = 4 s: black, not full scale.
        {"sample -64", kBelowZero, kBelowZero, true, {0, 32768, 0, 32768}, {256, 32768, 256, 32768},
         {-1197, 0, -1197, 0}, {-1122, 0, -1122, 0}},
        {"chroma 32768 and 33024", kGrey128, kCb33024, true, {32768, 32896, 32825, 32747}, {32768, 32768, 32825, 32768},
         {8379, 36, 8396, -6}, {8379, 0, 8395, 0}},
        // 2.14 chroma -3 and 0: the mean -1, toward zero.
        {"2.14 chroma -3 and 0", kCb32758, kGrey128, true, {32766, 32763, 32768, 32769}, {32766, 32758, 32768, 32770},
         {8378, -1, 8379, 0}, {8378, -3, 8379, 1}},
    };
    for (const Row& r : rows)
        for (W w : {W::k10P, W::k10S, W::k214P, W::k214S}) {
            SCOPED_TRACE(::testing::Message() << r.what << " " << Name(w));
            const Output out = WritePair(w, r.a, r.b, r.rec601);
            ExpectUniformPairs(out.raster, 8);
            const int* want = w == W::k10P ? r.p10 : (w == W::k10S ? r.s10 : (w == W::k214P ? r.p214 : r.s214));
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(Element(out.raster, k, 2), static_cast<uint16_t>(want[k])) << "element " << k;
            // The model agrees.
            const auto model = Elements(w, Convert(r.rec601, r.a[0], r.a[1], r.a[2]), Convert(r.rec601, r.b[0], r.b[1], r.b[2]));
            for (size_t k = 0; k < 4; ++k) EXPECT_EQ(model[k], static_cast<uint16_t>(want[k])) << "model " << k;
        }
}

// Floats: (Y - 4096) k1, chroma (C - 32768) k2 (portable: the mean of the pair's two products).
TEST(DctRgbKnown, Floats) {
    EXPECT_EQ(kK1, static_cast<float>(1.0 / 56064));
    EXPECT_EQ(kK2, static_cast<float>(1.0 / 57344));
    struct Row {
        const char* what;
        Rgb a, b;
        bool rec601;
        float portable[4], simd[4];
    };
    const Row rows[] = {
        {"grey 16", kGrey16, kGrey16, true, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}},
        {"grey 235", kGrey235, kGrey235, true, {0.99999994f, 0.0f, 0.99999994f, 0.0f}, {0.99999994f, 0.0f, 0.99999994f, 0.0f}},
        {"red 601", kRed, kRed, true, {0.299015403f, -0.16875349f, 0.299015403f, 0.5f},
         {0.299015403f, -0.16875349f, 0.299015403f, 0.5f}},
        {"blue 709", kBlue, kBlue, false, {0.0722031966f, 0.5f, 0.0722031966f, -0.0458286852f},
         {0.0722031966f, 0.5f, 0.0722031966f, -0.0458286852f}},
        {"sample 0", kZero, kZero, true, {-0.0730593577f, 0.0f, -0.0730593577f, 0.0f}, {-0.0730593577f, 0.0f, -0.0730593577f, 0.0f}},
        {"chroma 32768 and 33024", kGrey128, kCb33024, true, {0.511415482f, 0.00223214296f, 0.512432218f, -0.000366210967f},
         {0.511415482f, 0.0f, 0.512432218f, 0.0f}},
    };
    for (const Row& r : rows)
        for (W w : {W::kFloatP, W::kFloatS}) {
            SCOPED_TRACE(::testing::Message() << r.what << " " << Name(w));
            const Output out = WritePair(w, r.a, r.b, r.rec601);
            ExpectUniformPairs(out.raster, 16);
            const float* want = w == W::kFloatP ? r.portable : r.simd;
            for (size_t k = 0; k < 4; ++k)
                EXPECT_EQ(std::bit_cast<float>(Element(out.raster, k, 4)), want[k]) << "element " << k;
        }
}

// 8+2: main bytes and the low-bit byte of the first pair, both orders.
TEST(DctRgbKnown, EightPlusTwoBytes) {
    struct Row {
        const char* what;
        Rgb a, b;
        uint32_t order;
        uint8_t portable[5], simd[5];  // four main bytes in memory order, then the low-bit byte
    };
    const Row rows[] = {
        {"grey 16", kGrey16, kGrey16, 1, {16, 128, 16, 128, 0x00}, {16, 128, 16, 128, 0x00}},
        {"grey 235", kGrey235, kGrey235, 1, {235, 128, 235, 128, 0x00}, {235, 128, 235, 128, 0x00}},
        // v = 32960 (code 515): main 128, low bits 3.
        {"code 515", kCode515, kCode515, 1, {128, 128, 128, 128, 0x33}, {128, 128, 128, 128, 0x33}},
        // Order 2: Cb Y0 Cr Y1, lo(Cb) in bits 1..0.
        {"code 515, order 2", kCode515, kCode515, 2, {128, 128, 128, 128, 0xCC}, {128, 128, 128, 128, 0xCC}},
        {"red 601, order 2", kRed, kRed, 2, {90, 81, 240, 81, 0x04 | 0x40}, {90, 81, 240, 81, 0x04 | 0x40}},
        // The SIMD limits: code 4 (main 1, low bits 0) for sample 0.
        {"sample 0", kZero, kZero, 1, {0, 128, 0, 128, 0x00}, {1, 128, 1, 128, 0x00}},
        {"chroma 32768 and 33024", kGrey128, kCb33024, 1, {128, 128, 128, 127, 0x08 | 0x00 | 0xC0},
         {128, 128, 128, 128, 0x00}},
    };
    for (const Row& r : rows)
        for (W w : {W::k28P, W::k28S}) {
            SCOPED_TRACE(::testing::Message() << r.what << " " << Name(w));
            const Output out = WritePair(w, r.a, r.b, true, r.order);
            ExpectUniformPairs(out.raster, 4);
            ExpectUniformPairs(out.low, 1);
            const uint8_t* want = w == W::k28P ? r.portable : r.simd;
            for (size_t k = 0; k < 4; ++k) EXPECT_EQ(out.raster[k], want[k]) << "main byte " << k;
            EXPECT_EQ(out.low[0], want[4]);
        }
    // PackYuv10Bit28Pair16 itself: values on the 16-bit scale.
    const uint16_t luma[2] = {32960, 64}, cb = 33024, cr = 65535;
    const uint16_t first[4] = {0, 1, 2, 3}, second[4] = {1, 0, 3, 2};
    uint8_t main[4], low = 0;
    PackYuv10Bit28Pair16(main, &low, first, luma, &cb, &cr);
    EXPECT_EQ(std::vector<uint8_t>(main, main + 4), (std::vector<uint8_t>{128, 129, 0, 255}));
    EXPECT_EQ(low, 3 | 0 << 2 | 1 << 4 | 3 << 6);
    PackYuv10Bit28Pair16(main, &low, second, luma, &cb, &cr);
    EXPECT_EQ(std::vector<uint8_t>(main, main + 4), (std::vector<uint8_t>{129, 128, 255, 0}));
    EXPECT_EQ(low, 0 | 3 << 2 | 3 << 4 | 1 << 6);
}

// V210 fields Cb, Y0, Cr, Y1 of each segment's pairs: the converted values >> 6.
TEST(DctRgbKnown, V210Fields) {
    struct Row {
        const char* what;
        Rgb a, b;
        bool rec601;
        uint32_t fields[4];  // Cb, Y0, Cr, Y1
    };
    const Row rows[] = {
        {"grey 16", kGrey16, kGrey16, true, {512, 64, 512, 64}},
        {"grey 235", kGrey235, kGrey235, true, {512, 940, 512, 940}},
        {"red 601", kRed, kRed, true, {360, 325, 960, 325}},
        {"red 709", kRed, kRed, false, {409, 250, 960, 250}},
        {"blue 601", kBlue, kBlue, true, {960, 163, 439, 163}},
        {"chroma 32768 and 33024", kGrey128, kCb33024, true, {514, 512, 511, 512}},
        {"sample -64", kBelowZero, kBelowZero, true, {512, 0, 512, 0}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const Output out = WritePair(W::kV210, r.a, r.b, r.rec601);
        for (size_t l = 0; l < 16; ++l) {
            const uint8_t* row = out.raster.data() + 128 * l;
            for (size_t i = 0; i < 32; ++i) ASSERT_EQ(v210_test::Field(row, i), r.fields[i % 4]) << l << " " << i;
            for (size_t w = 0; w < 11; ++w) ASSERT_EQ(v210_test::Word(row, w) >> 30, 0u);
            // A macroblock at phase 0 shares its last word with the next segment's first field:
            // that field keeps the raster's contents.
            ASSERT_EQ(v210_test::Word(row, 10) >> 20, (yuv8lines_test::kCanary * 0x01010101u & 0x3FFFFFFFu) >> 20);
        }
    }
}

// ---- Every byte against the model ------------------------------------------------------------

struct Case {
    W w;
    uint32_t scan, divisor, order;
    bool rec601;
    uint32_t count = 1, rowBytes = 0;
    int32_t gap = 0;
    size_t misalign = 0;
    uint16_t pad = 0;   // partial bottom row of `pad` lines (record partialRow 1)
    bool wide = false;  // wideFlag: the lower blocks to the right of the upper ones
};
std::string CaseName(const Case& c) {
    std::string n = Name(c.w);
    std::replace(n.begin(), n.end(), ' ', '_');
    std::replace(n.begin(), n.end(), '.', '_');
    std::replace(n.begin(), n.end(), '+', '_');
    return n + "_scan" + std::to_string(c.scan) + "_div" + std::to_string(c.divisor) + "_order" +
           std::to_string(c.order) + (c.rec601 ? "" : "_709") + "_count" + std::to_string(c.count) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.misalign ? "_mis" + std::to_string(c.misalign) : "") + (c.pad ? "_pad" + std::to_string(c.pad) : "") +
           (c.wide ? "_wide" : "");
}
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

// Scan codes 1, 4, 8, 32 at full size (orders 1, 2, 3 in turn), 16 and 32 at half and quarter
// size, two macroblocks a call, row bytes with a gap and a misaligned destination, partial
// rows of 4 and 12 lines, the lower blocks to the right (wideFlag); every writer but V210
// (its own tests below).
std::vector<Case> Cases() {
    std::vector<Case> cases;
    int n = 0;
    for (W w : kAll) {
        if (w == W::kV210) continue;
        for (uint32_t scan : {1u, 4u, 8u, 32u}) {
            ++n;
            cases.push_back({w, scan, 1, 1u + static_cast<uint32_t>(n % 3), n % 2 == 0});
        }
        cases.push_back({w, 16, 2, 2, true});
        cases.push_back({w, 32, 4, 1, false});
        cases.push_back({w, 1, 1, 2, true, 2});
        cases.push_back({w, 16, 2, 1, true, 2});
        cases.push_back({w, 4, 1, 1, false, 1, 2u * 4 * kWidth + 40, 24, 1});
        cases.push_back({w, 8, 1, 2, true, 2, 0, 0, 3});
        cases.push_back({w, 1, 1, 1, true, 1, 0, 0, 0, 4});
        cases.push_back({w, 4, 1, 2, true, 1, 0, 0, 0, 12});
        cases.push_back({w, 1, 1, 1, true, 1, 0, 0, 0, 0, true});
        cases.push_back({w, 32, 1, 2, false, 1, 0, 0, 0, 0, true});
    }
    return cases;
}

// Whether picture line l of a full-size macroblock stays under the partial-row rule: rows
// 0 .. upper - 1 of group 1 and 8 .. 8 + lower - 1 of group 2 (upper 16 - p and lower 0 for
// p above 8, else 8 and 8 - p).
bool Kept(const Case& c, int l) {
    if (c.pad == 0) return true;
    const int p = c.pad, upper = p > 8 ? 16 - p : 8, lower = p > 8 ? 0 : 8 - p;
    return l < 8 ? l < upper : l - 8 < lower;
}

class DctRgbBlocks : public ::testing::TestWithParam<Case> {};

TEST_P(DctRgbBlocks, WriteExactlyTheModelBytes) {
    const Case& c = GetParam();
    std::vector<int16_t> area = rgbdomaintest::RandomArea(c.count, static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    const std::vector<int16_t> source = area;
    const int size = 16 / static_cast<int>(c.divisor);
    const FormatterInfo_t info = InfoOf(kWidth, kLines, c.scan, c.divisor, c.order, c.rec601, c.rowBytes, c.gap, c.pad);
    auto f = Make(c.w);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec;
    rec.partialRow = c.pad != 0 ? 1 : 0;
    rec.wideFlag = c.wide ? 1 : 0;
    rec.singleBuffer = Is28(c.w) ? 0 : 1;  // each writer sets its own

    // Each pair of each kept line of each macroblock through put(m, line, field, pixel,
    // elements), pixel counted from the destination; a wide macroblock's lines 8-15 lie on
    // lines 0-7, 16 pixels on.
    auto model = [&](auto&& lineParts, auto&& put) {
        for (size_t m = 0; m < c.count; ++m)
            for (int l = 0; l < size; ++l) {
                const bool right = c.wide && l >= 8;
                size_t line = 0, field = 0;
                if (!Kept(c, l) || !lineParts(right ? l - 8 : l, line, field)) continue;
                for (int q = 0; q < size / 2; ++q)
                    put(line, field, m * static_cast<size_t>(size) + 2 * static_cast<size_t>(q) + (right ? 16 : 0),
                        Elements(c.w, PixelAt(source, m, 2 * q, l, c.divisor, c.rec601),
                                 PixelAt(source, m, 2 * q + 1, l, c.divisor, c.rec601)));
            }
    };
    if (Is28(c.w)) {
        planes28test::Planes p = planes28test::MakePlanes(kWidth, kLines, c.divisor, c.rowBytes, c.gap, c.misalign);
        planes28test::Planes expected = p;
        model([&](int l, size_t& line, size_t& field) { return mbmodel::LineParts(c.scan, c.divisor, p.pitch, p.field2, l, line, field); },
              [&](size_t line, size_t field, size_t pixel, const std::array<uint32_t, 4>& e) {
                  planes28test::PutPair10(&expected.main[p.mainDest + field + line + 2 * pixel],
                                          &expected.low[p.lowDest + field + line / 4 + pixel / 2], c.order,
                                          static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]),
                                          static_cast<int>(e[3]));
              });
        rec.planePointers[kMain] = p.main.data() + p.mainDest;
        rec.planePointers[kLow] = p.low.data() + p.lowDest;
        const BlockPlacementRecord before = rec;
        uint8_t unused = 0x5A;
        ASSERT_EQ(f->FormatBlocks(area.data(), &unused, 0, c.count, &rec), kFormatterOk);
        EXPECT_EQ(unused, 0x5A);
        EXPECT_EQ(rec.singleBuffer, 1);
        EXPECT_EQ(rec.planePointers[kMain], before.planePointers[kMain]);
        EXPECT_EQ(rec.planePointers[kLow], before.planePointers[kLow]);
        mbmodel::ExpectSameBytes(expected.main, p.main, p.mainDest);
        mbmodel::ExpectSameBytes(expected.low, p.low, p.lowDest);
    } else {
        mbmodel::Raster r = mbmodel::MakeRaster(kWidth, kLines, static_cast<uint32_t>(PixelBytes(c.w)), c.divisor,
                                                c.rowBytes, c.gap, c.misalign);
        std::vector<uint8_t> expected = r.bytes;
        model([&](int l, size_t& line, size_t& field) { return mbmodel::LineParts(c.scan, c.divisor, r.pitch, r.field2, l, line, field); },
              [&](size_t line, size_t field, size_t pixel, const std::array<uint32_t, 4>& e) {
                  uint8_t* px = &expected[r.destOffset + field + line + PixelBytes(c.w) * pixel];
                  if (IsFloat(c.w)) mbmodel::PutPairElements<uint32_t>(px, c.order, e[0], e[1], e[2], e[3]);
                  else
                      mbmodel::PutPairElements<uint16_t>(px, c.order, static_cast<uint16_t>(e[0]), static_cast<uint16_t>(e[1]),
                                                         static_cast<uint16_t>(e[2]), static_cast<uint16_t>(e[3]));
              });
        ASSERT_EQ(f->FormatBlocks(area.data(), r.bytes.data() + r.destOffset, 0, c.count, &rec), kFormatterOk);
        EXPECT_EQ(rec.singleBuffer, 0);
        mbmodel::ExpectSameBytes(expected, r.bytes, r.destOffset);
    }
    EXPECT_EQ(area, source);  // the blocks are only read
}

INSTANTIATE_TEST_SUITE_P(Cases, DctRgbBlocks, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// ---- The SIMD forms place rows as the portable forms ----------------------------------------------

// The bytes a call writes: the same in a raster of zeros and one of 0xFF; the rest differ.
std::vector<bool> WrittenBytes(W w, const FormatterInfo_t& info, const BlockPlacementRecord& record, size_t bytes,
                               size_t destOffset) {
    std::vector<std::vector<uint8_t>> runs;
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        std::vector<uint8_t> raster(bytes, fill);
        std::vector<int16_t> area = rgbdomaintest::RandomArea(1, 5);
        auto f = Make(w);
        EXPECT_EQ(f->Initialize(&info), kFormatterOk);
        BlockPlacementRecord rec = record;
        uint8_t* dest = raster.data() + destOffset;
        if (Is28(w)) {  // both planes in one buffer: low bits in the first half, the main plane after
            rec.planePointers[kMain] = raster.data() + bytes / 2 + destOffset;
            rec.planePointers[kLow] = raster.data() + destOffset / 4;
        }
        EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterOk);
        runs.push_back(raster);
    }
    std::vector<bool> written(bytes);
    for (size_t i = 0; i < bytes; ++i) written[i] = runs[0][i] == runs[1][i];
    return written;
}

// Field-structured and 32x8 (wideFlag) placements, every scan code group, full and half size:
// each SIMD form writes exactly the bytes its portable twin writes.
TEST(DctRgbPlacement, SimdRowsLandWhereThePortableRowsLand) {
    struct Geometry {
        uint32_t scan, divisor;
        bool field, wide;
    };
    const Geometry geometries[] = {{1, 1, true, false},  {4, 1, true, false},  {8, 1, true, false},
                                   {32, 1, true, false}, {1, 1, false, true},  {4, 1, false, true},
                                   {8, 1, true, true},   {16, 2, true, false}, {32, 4, true, false},
                                   {1024, 1, false, false}};
    const W twins[][2] = {{W::k10P, W::k10S}, {W::k214P, W::k214S}, {W::kFloatP, W::kFloatS}, {W::k28P, W::k28S}};
    for (const auto& twin : twins)
        for (const Geometry& g : geometries) {
            SCOPED_TRACE(::testing::Message() << Name(twin[1]) << " scan " << g.scan << " divisor " << g.divisor
                                              << " field " << g.field << " wide " << g.wide);
            const FormatterInfo_t info = InfoOf(kWidth, kLines, g.scan, g.divisor, 1, true);
            BlockPlacementRecord rec;
            rec.fieldStructured = g.field ? 1 : 0;
            rec.wideFlag = g.wide ? 1 : 0;
            const size_t bytes = 2 * size_t{kWidth} * kLines * PixelBytes(twin[0]) + 4096;
            const size_t dest = 2 * kWidth * PixelBytes(twin[0]);
            const std::vector<bool> portable = WrittenBytes(twin[0], info, rec, bytes, dest);
            const std::vector<bool> simd = WrittenBytes(twin[1], info, rec, bytes, dest);
            EXPECT_GT(std::count(portable.begin(), portable.end(), true), 0);
            EXPECT_EQ(portable, simd);
        }
}

// ---- V210 ---------------------------------------------------------------------------------------

// Whole lines of 96 pixels (two groups of 48), two bands of six macroblocks, each macroblock
// written alone at the engine's destination and phase, in raster, reverse and random order
// over zeroed and random contents: every line is the model's line packed from bit 0, the
// bytes after a line's 256 and the other field's lines keep their contents; row bytes 0 (the
// V210 line length) and 272.
TEST(DctRgbV210, MacroblocksAloneInAnyOrderGiveTheModelLines) {
    constexpr uint16_t kBandWidth = 96, kBandLines = 32;
    for (uint32_t rowBytes : {0u, 272u})
        for (uint32_t scan : {1u, 4u, 8u, 32u}) {
            SCOPED_TRACE(::testing::Message() << "scan " << scan << " row bytes " << rowBytes);
            const size_t stride = rowBytes ? rowBytes : v210::LineBytes(kBandWidth);
            const bool frame = scan == 1;
            const size_t rasterLines = scan == 32 ? kBandLines / 2 : kBandLines;
            const size_t bytes = rasterLines * stride;
            mbmodel::Raster geometry;
            geometry.pitch = stride;
            geometry.field2 = (kBandLines / 2) * stride;
            struct Mb {
                uint32_t x, y;
                std::vector<int16_t> area;
            };
            std::vector<Mb> mbs;
            for (uint32_t y : {0u, 16u})
                for (uint32_t x = 0; x < kBandWidth; x += 16)
                    mbs.push_back({x, y, rgbdomaintest::RandomArea(1, 100 + x + 7 * y)});
            // The model lines: fields of every macroblock's picture line on its raster line.
            std::vector<std::vector<uint32_t>> fields(rasterLines, std::vector<uint32_t>(2 * kBandWidth));
            std::vector<bool> covered(rasterLines, false);
            for (const Mb& m : mbs)
                for (int l = 0; l < 16; ++l) {
                    size_t off = 0;
                    if (!mbmodel::LineOffset(scan, 1, geometry, l, off)) continue;
                    const size_t rasterLine = (frame ? m.y : m.y / 2) + off / stride;
                    covered[rasterLine] = true;
                    for (int q = 0; q < 8; ++q) {
                        const auto e = Elements(W::kV210, PixelAt(m.area, 0, 2 * q, l, 1, true),
                                                PixelAt(m.area, 0, 2 * q + 1, l, 1, true));
                        uint32_t* f = &fields[rasterLine][2 * m.x + 4 * static_cast<size_t>(q)];
                        f[0] = e[1], f[1] = e[0], f[2] = e[3], f[3] = e[2];
                    }
                }
            std::mt19937 rng(scan + rowBytes);
            std::vector<size_t> order(mbs.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::vector<std::vector<size_t>> orders{order, {order.rbegin(), order.rend()}, order};
            std::shuffle(orders[2].begin(), orders[2].end(), rng);
            for (const auto& o : orders)
                for (bool randomFill : {false, true}) {
                    GuardedRaster raster(bytes);
                    std::vector<uint8_t> old(bytes, 0);
                    if (randomFill) std::generate(old.begin(), old.end(), [&] { return static_cast<uint8_t>(rng()); });
                    std::memcpy(raster.data(), old.data(), bytes);
                    auto f = Make(W::kV210);
                    const FormatterInfo_t info = InfoOf(kBandWidth, kBandLines, scan, 1, 2, true, rowBytes);
                    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                    for (size_t i : o) {
                        const Mb& m = mbs[i];
                        std::vector<int16_t> area = m.area;
                        BlockPlacementRecord rec;
                        rec.v210Phase = blockwalk::V210PhaseOfPixel(m.x);
                        const size_t originLine = frame ? m.y : m.y / 2;
                        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data() + originLine * stride + blockwalk::V210ByteOfPixel(m.x),
                                                  0, 1, &rec),
                                  kFormatterOk);
                    }
                    EXPECT_EQ(f->outputRowBytes, stride);
                    ASSERT_TRUE(raster.GuardsIntact());
                    for (size_t l = 0; l < rasterLines; ++l) {
                        std::vector<uint8_t> want(old.begin() + static_cast<ptrdiff_t>(l * stride),
                                                  old.begin() + static_cast<ptrdiff_t>((l + 1) * stride));
                        if (covered[l]) {
                            const std::vector<uint8_t> line = v210_test::PackLine(fields[l]);
                            std::copy(line.begin(), line.end(), want.begin());
                        }
                        ASSERT_TRUE(std::equal(want.begin(), want.end(), raster.data() + l * stride)) << "line " << l;
                    }
                }
        }
}

// A call of three macroblocks: 40 + 44 + 44 bytes a row, the macroblocks at bit positions 0,
// 20 and 10 (the record's phase not read), the model's 48-pixel line on every row; a single
// macroblock at byte 84, phase 10, writes the third one's place alone.
TEST(DctRgbV210, ThreeMacroblocksACallFillOneGroupARow) {
    const std::vector<int16_t> source = rgbdomaintest::RandomArea(3, 9);
    GuardedRaster raster(16 * 128);
    auto f = Make(W::kV210);
    const FormatterInfo_t info = InfoOf(48, 16, 1, 1, 2, false);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area = source;
    BlockPlacementRecord rec;
    rec.v210Phase = 20;
    ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 3, &rec), kFormatterOk);
    ASSERT_TRUE(raster.GuardsIntact());
    for (int l = 0; l < 16; ++l) {
        std::vector<uint32_t> fields(96);
        for (size_t m = 0; m < 3; ++m)
            for (int q = 0; q < 8; ++q) {
                const auto e = Elements(W::kV210, PixelAt(source, m, 2 * q, l, 1, false),
                                        PixelAt(source, m, 2 * q + 1, l, 1, false));
                uint32_t* p = &fields[32 * m + 4 * static_cast<size_t>(q)];
                p[0] = e[1], p[1] = e[0], p[2] = e[3], p[3] = e[2];
            }
        const std::vector<uint8_t> line = v210_test::PackLine(fields);
        ASSERT_EQ(line.size(), 128u);
        ASSERT_TRUE(std::equal(line.begin(), line.end(), raster.data() + 128 * l)) << "row " << l;
    }
    // The third macroblock alone, at its place: the same bytes from byte 84 on.
    GuardedRaster alone(16 * 128);
    std::vector<int16_t> third(source.begin() + 2 * kMb, source.end());
    BlockPlacementRecord one;
    one.v210Phase = 10;
    ASSERT_EQ(f->FormatBlocks(third.data(), alone.data() + 84, 0, 1, &one), kFormatterOk);
    for (int l = 0; l < 16; ++l) {
        EXPECT_TRUE(std::equal(raster.data() + 128 * l + 88, raster.data() + 128 * l + 128, alone.data() + 128 * l + 88));
        // Its first word: fields 1 and 2 its own, field 0 kept.
        const uint32_t shared = v210_test::Word(alone.data() + 128 * l, 21);
        EXPECT_EQ(shared & 0x3FFu, 0x3FFu & (yuv8lines_test::kCanary * 0x01010101u));
        EXPECT_EQ(shared >> 10, v210_test::Word(raster.data() + 128 * l, 21) >> 10);
    }
}

// ---- Results and refusals -------------------------------------------------------------------------

TEST(DctRgbResults, RefusalsWriteNothing) {
    for (W w : kAll) {
        SCOPED_TRACE(Name(w));
        std::vector<int16_t> area(kMb, 8192);
        const std::vector<int16_t> blocks = area;
        GuardedRaster raster(16 * 128), low(16 * 8);
        BlockPlacementRecord rec;
        if (Is28(w)) {
            rec.planePointers[kMain] = raster.data();
            rec.planePointers[kLow] = low.data();
        }
        auto f = Make(w);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotReady);
        auto call = [&](uint32_t sampling, uint32_t divisor, uint32_t scan, uint32_t count = 1) {
            const FormatterInfo_t info = InfoOf(16, 16, scan, divisor, 1, true, 0, 0, 0, sampling);
            EXPECT_EQ(f->Initialize(&info), kFormatterOk);
            return f->FormatBlocks(area.data(), raster.data(), 0, count, &rec);
        };
        EXPECT_EQ(call(1, 1, 1, 0), kFormatterOk);
        // Sampling codes other than 4:2:2 (4:1:1, 4:2:0): 3, with the geometry set.
        EXPECT_EQ(call(32, 1, 1), kFormatterNotSupported);
        EXPECT_EQ(f->pitch, w == W::kV210 ? 128u : 32u);  // elements: V210 bytes, else two a pixel
        EXPECT_EQ(call(8, 1, 1), kFormatterNotSupported);
        // Reduced sizes: V210 has no segments for them; the others no walk for frame scans.
        EXPECT_EQ(call(1, 2, w == W::kV210 ? 16 : 1), kFormatterNotSupported);
        EXPECT_EQ(call(1, 4, w == W::kV210 ? 32 : 4), kFormatterNotSupported);
        EXPECT_EQ(call(1, 3, 16), kFormatterNotSupported);
        const FormatterInfo_t info = InfoOf(16, 16, 1, 1, 1, true);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), kFormatterNullPointer);
        if (Is28(w)) {
            for (int plane : {kMain, kLow}) {
                BlockPlacementRecord missing = rec;
                missing.planePointers[plane] = nullptr;
                EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &missing), kFormatterNullPointer);
            }
        }
        // The base operations: nothing written.
        EXPECT_EQ(f->Reserved(), kFormatterOk);
        EXPECT_EQ(f->FormatLines(raster.data(), raster.data(), raster.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(f->FormatSemiPlanarLines(raster.data(), raster.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_TRUE(raster.Untouched());
        EXPECT_TRUE(low.Untouched());
        EXPECT_EQ(area, blocks);
    }
    // The V210 class carries a colour member that nothing converts with; the SIMD V210 class is
    // not built.
    CBaseDCTRGBOutputFormatter_YUV_V210 v210;
    EXPECT_EQ(v210.optConversion.frameMacroblocks, 1u);
    EXPECT_EQ(v210.optConversion.planarSampleCode, 2u);
    const FormatterOptions simdRgb(0, 1);
    EXPECT_EQ(CreateOutputFormatter(&simdRgb, kLayoutV210, 1, 0, kColorFamilyYUV601), nullptr);
}

}  // namespace

// Semi-planar planes (a luma plane and an interleaved Cb Cr plane) into the YCbCr rasters
// beyond 8 bits: 10 bits in 16, 2.14, float (portable and SIMD), the 8+2 main plane (portable
// and SIMD) and V210 (portable). Every byte of canary-guarded rasters, from planes of exactly
// the lines a call may read, against a model written from the line mapping and the layouts'
// element rules (semiplanar_plan_model.h for the plans); the worked values; refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/semiplanar_plan_model.h"
#include "tests/support/yuv8lines_canary.h"
#include "tests/support/yuv_wide_model.h"

namespace {

using namespace widemodel;
using semiplanmodel::Chroma;
using yuv8lines_test::ConvertPair8;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;
using yuv8lines_test::RandomPlane;

// Bytes of one pixel pair in the destination (V210: not in pairs).
size_t PairBytes(Layout l) { return l == Layout::kFloat ? 16 : (l == Layout::k28 ? 4 : 8); }

// ---- Element model -------------------------------------------------------------------------


void Put16(uint8_t* p, int v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
void PutF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

// One pair of operands (16-bit layouts, float) or bytes (8+2) at out, element order by
// chromaFirst.
void PutPair(Layout l, uint8_t* out, bool chromaFirst, int y0, int cb, int y1, int cr) {
    const int at[4] = {chromaFirst ? 1 : 0, chromaFirst ? 0 : 1, chromaFirst ? 3 : 2, chromaFirst ? 2 : 3};
    const int v[4] = {y0, cb, y1, cr};
    for (int k = 0; k < 4; ++k) {
        const bool luma = k % 2 == 0;
        switch (l) {
        case Layout::k10_6: Put16(out + 2 * at[k], v[k]); break;
        case Layout::k2_14: Put16(out + 2 * at[k], luma ? Luma214(v[k]) : Chroma214(v[k])); break;
        case Layout::kFloat: PutF(out + 4 * at[k], luma ? LumaF(v[k]) : ChromaF(v[k])); break;
        default: out[at[k]] = static_cast<uint8_t>(v[k]); break;
        }
    }
}

// V210 words of a line of 8-bit samples (fields byte x 4), three fields a word in the order
// Cb0 Y0 Cr0 Y1 Cb1 Y2 ...; the fields after the last one in its word zero.
void PutV210(uint8_t* out, const std::vector<int>& y, const std::vector<int>& cb, const std::vector<int>& cr) {
    std::vector<uint32_t> fields;
    for (size_t k = 0; k < cb.size(); ++k)
        for (int v : {cb[k], y[2 * k], cr[k], y[2 * k + 1]}) fields.push_back(4u * static_cast<uint32_t>(v));
    for (size_t i = 0; i < fields.size(); i += 3) {
        uint32_t word = 0;
        for (size_t k = 0; k < 3 && i + k < fields.size(); ++k) word |= fields[i + k] << (10 * k);
        std::memcpy(out + 4 * (i / 3), &word, 4);
    }
}

// ---- One call against the model ---------------------------------------------------------------

struct Case {
    Layout layout;
    bool portable;
    Chroma kind;
    bool phase, top, bottom;
    int count;
    uint16_t width;      // frameWidth
    uint32_t rowBytes;   // outputRowBytes
    uint32_t order = 1;
    uint32_t family = 4;  // 8: convert601To709
    uint8_t interleave = 1;
    size_t misalign = 0;
    uint32_t divisor = 1;
};

std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << NameOf(c.layout) << (c.portable ? " portable" : " simd") << " kind " << int(c.kind) << " phase "
              << c.phase << " top " << c.top << " bottom " << c.bottom << " count " << c.count << " width "
              << c.width << " rowBytes " << c.rowBytes << " order " << c.order << " family " << c.family
              << " interleave " << int(c.interleave);
}

// Geometry of a case: pixels and pairs a line, plane line bytes, line step; nothing written
// when `none`.
struct Geometry {
    uint32_t pixels = 0, pairs = 0;
    size_t q = 0, step = 0, lineBytes = 0;
    bool none = false;
};
Geometry GeometryOf(const Case& c) {
    Geometry g;
    const size_t pair = PairBytes(c.layout);
    if (c.layout == Layout::kV210) {
        const size_t line = 128 * ((c.width + 47) / 48);
        g.pixels = c.width;
        g.step = std::max<size_t>(c.rowBytes, line) * c.interleave;
        g.lineBytes = line;
        g.none = c.divisor != 1;
    } else if (c.portable) {
        g.pixels = static_cast<uint32_t>(c.rowBytes / (pair / 2));
        g.step = size_t{c.rowBytes} * c.interleave;
        g.lineBytes = c.rowBytes;
    } else {
        g.pixels = c.width & ~15u;
        const size_t row = c.rowBytes & ~15u;
        g.step = row * c.interleave;
        g.lineBytes = row;
        g.none = row < pair * (g.pixels / 2) || (c.family == 8 && g.pixels > 1920);
    }
    g.pairs = g.pixels / 2;
    g.q = g.pixels;
    g.none = g.none || g.pairs == 0;
    return g;
}

std::vector<uint8_t> Model(const Case& c, const Geometry& g, const std::vector<uint8_t>& luma,
                           const std::vector<uint8_t>& chroma, size_t rasterBytes) {
    std::vector<uint8_t> want(rasterBytes, kCanary);
    if (g.none) return want;
    const bool portable = c.portable;
    const bool exactMean = portable && c.layout != Layout::k28 && c.layout != Layout::kV210;
    const bool limitFirst = !portable && (c.layout == Layout::k10_6 || c.layout == Layout::k2_14);
    const bool convert = !portable && c.family == 8;
    const bool chromaFirst = portable ? c.order == 2 : c.order != 1;
    const size_t chromaPitch = c.kind == Chroma::kPerRow ? g.q : 2 * g.q;
    const bool edges = portable;  // the portable bodies take both edges as set
    auto lim = [](int v) { return v < 1 ? 1 : (v > 254 ? 254 : v); };
    for (const semiplanmodel::Line& l :
         semiplanmodel::Plan(c.kind, c.phase, c.top || edges, c.bottom || edges, c.count)) {
        uint8_t* out = want.data() + l.out * g.step;
        std::vector<int> ys(g.pixels), cbs(g.pairs), crs(g.pairs);
        for (uint32_t p = 0; p < g.pairs; ++p) {
            const uint8_t* ly = &luma[2 * l.luma * g.q + 2 * p];
            const uint8_t* ca = &chroma[l.a * chromaPitch + 2 * p];
            const uint8_t* cb = &chroma[l.b * chromaPitch + 2 * p];
            int y0 = ly[0], y1 = ly[1], u, v;
            if (exactMean) {  // operands: 256 x byte, 128 (a + b) for a mean
                PutPair(c.layout, out + PairBytes(c.layout) * p, chromaFirst, 256 * y0, 128 * (ca[0] + cb[0]),
                        256 * y1, 128 * (ca[1] + cb[1]));
                continue;
            }
            u = (ca[0] + cb[0] + 1) / 2;
            v = (ca[1] + cb[1] + 1) / 2;
            if (limitFirst) y0 = lim(y0), y1 = lim(y1), u = lim(u), v = lim(v);
            if (convert) ConvertPair8(c.family, y0, y1, u, v);
            if (c.layout == Layout::k28 && !portable) y0 = lim(y0), y1 = lim(y1), u = lim(u), v = lim(v);
            ys[2 * p] = y0, ys[2 * p + 1] = y1, cbs[p] = u, crs[p] = v;
            if (c.layout == Layout::k28) PutPair(c.layout, out + 4 * p, chromaFirst, y0, u, y1, v);
            else if (c.layout != Layout::kV210)
                PutPair(c.layout, out + PairBytes(c.layout) * p, chromaFirst, 256 * y0, 256 * u, 256 * y1, 256 * v);
        }
        if (c.layout == Layout::kV210) {
            PutV210(out, ys, cbs, crs);
            const size_t used = 4 * ((4 * g.pairs + 2) / 3);
            if (g.pixels % 6 != 0) std::fill(out + used, out + g.lineBytes, 0);
        }
    }
    return want;
}

void RunCase(const Case& c, uint32_t seed, uint32_t sampling = 0) {
    SCOPED_TRACE(::testing::Message() << c);
    const Geometry g = GeometryOf(c);
    const semiplanmodel::PlaneSizes n = semiplanmodel::PlaneSizesOf(c.kind, c.count, g.q);
    const std::vector<uint8_t> luma = RandomPlane<uint8_t>(std::max<size_t>(n.luma, 1), seed, 0, 255);
    const std::vector<uint8_t> chroma = RandomPlane<uint8_t>(std::max<size_t>(n.chroma, 1), seed + 1, 0, 255);
    const size_t lines = c.count > 0 ? static_cast<size_t>(c.count) : 1;
    GuardedRaster out((lines - 1) * std::max<size_t>(g.step, 1) + std::max<size_t>(g.lineBytes, 16), c.misalign);
    const FormatterOptions options(c.portable ? 1u : 0u, 0u);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, CodeOf(c.layout), 1, 0, 4));
    ASSERT_NE(f, nullptr);
    const uint32_t code = sampling != 0 ? sampling : (c.kind == Chroma::k422 ? 1u : 256u);
    FormatterInfo_t info = yuv8lines_test::MakeInfo(c.width, 480, code, c.divisor, c.order, c.family,
                                                    static_cast<int32_t>(c.rowBytes));
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec = semiplanmodel::RecordOf(c.kind, c.phase, c.top, c.bottom, c.interleave);
    ASSERT_EQ(f->FormatSemiPlanarLines(luma.data(), chroma.data(), out.data(), 7, static_cast<uint32_t>(c.count), &rec),
              kFormatterOk);
    const std::vector<uint8_t> want = sampling != 0 ? std::vector<uint8_t>(out.size(), kCanary)
                                                    : Model(c, g, luma, chroma, out.size());
    EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
}

// The line mappings of every body: 4:2:2; shared chroma (pair mode) with n = 4 and 5, with the
// phase and each edge flag (the SIMD bodies honour the flags, the portable ones take both as
// set); per-line chroma with n = 3 and the phase; interleave 2 and 0; unaligned rows; order
// codes 0, 1, 2; family 8 (converted in the SIMD bodies only); odd row bytes; SIMD width 712
// (704 pixels written, the rest of the row kept) and widths above the 1920 scratch.
TEST(WideSemiPlanar, LinesMatchTheModel) {
    const Layout all[] = {Layout::k10_6, Layout::k2_14, Layout::kFloat, Layout::k28};
    uint32_t seed = 11;
    for (Layout l : all)
        for (bool portable : {true, false}) {
            const uint32_t px = static_cast<uint32_t>(PairBytes(l) / 2);  // destination bytes a pixel
            const Case cases[] = {
                {l, portable, Chroma::k422, false, false, false, 3, 64, 64 * px, 1},
                {l, portable, Chroma::kShared, false, false, false, 4, 64, 64 * px, 2},
                {l, portable, Chroma::kShared, false, false, true, 4, 64, 64 * px, 0},
                {l, portable, Chroma::kShared, true, false, false, 4, 64, 64 * px, 1},
                {l, portable, Chroma::kShared, true, true, false, 4, 64, 64 * px, 2, 8},
                {l, portable, Chroma::kShared, false, false, false, 5, 64, 64 * px, 1, 4, 2},
                {l, portable, Chroma::kShared, true, false, false, 5, 48, 48 * px + 16, 2},
                {l, portable, Chroma::kPerRow, true, false, false, 3, 64, 64 * px, 1},
                {l, portable, Chroma::kPerRow, true, false, true, 3, 64, 64 * px, 0, 8},
                {l, portable, Chroma::kPerRow, false, false, false, 3, 32, 32 * px, 2},
                {l, portable, Chroma::k422, false, false, false, 2, 712, 712 * px, 2, 8, 1, 3},
                {l, portable, Chroma::k422, false, false, false, 2, 64, 64 * px + 6, 1, 4, 1, 1},
                {l, portable, Chroma::k422, false, false, false, 3, 64, 64 * px, 1, 4, 0},
                {l, portable, Chroma::kShared, false, false, false, 1, 64, 64 * px},  // nothing
                {l, portable, Chroma::k422, false, false, false, 2, 1936, 1936 * px, 1, 8},
                {l, portable, Chroma::k422, false, false, false, 2, 1936, 1936 * px, 2, 4},
                {l, portable, Chroma::k422, false, false, false, 2, 64, 32 * px, 1},  // SIMD: rows too short
            };
            for (const Case& c : cases) RunCase(c, seed += 2);
        }
}

// V210 (portable): widths 720 (120 groups), 44 (a two-pixel rest, the block cleared to 128
// bytes), 42 (the last 16 bytes kept), 46 and 50; lines L (or the row bytes above L) x
// interleave apart; every plan; divisor 2 writes nothing.
TEST(WideSemiPlanar, V210LinesMatchTheModel) {
    const Layout v = Layout::kV210;
    const Case cases[] = {
        {v, true, Chroma::k422, false, false, false, 2, 720, 0, 1, 4, 1},
        {v, true, Chroma::k422, false, false, false, 2, 720, 1920, 1, 4, 2},
        {v, true, Chroma::kShared, false, false, false, 4, 44, 0, 1, 4, 1, 1},
        {v, true, Chroma::kShared, true, false, false, 5, 42, 0},
        {v, true, Chroma::kPerRow, true, false, false, 3, 46, 200},
        {v, true, Chroma::kPerRow, false, false, false, 3, 50, 64},
        {v, true, Chroma::k422, false, false, false, 2, 44, 0, 1, 8},  // the portable body never converts
        {v, true, Chroma::k422, false, false, false, 2, 720, 0, 1, 4, 1, 0, 2},
    };
    uint32_t seed = 300;
    for (const Case& c : cases) RunCase(c, seed += 2);
}

// samplingCode 8 (and any code but 1 and 256) writes nothing in every body.
TEST(WideSemiPlanar, OtherSamplingCodesWriteNothing) {
    for (Layout l : {Layout::k10_6, Layout::k2_14, Layout::kFloat, Layout::k28, Layout::kV210})
        for (bool portable : {true, false}) {
            if (l == Layout::kV210 && !portable) continue;
            for (uint32_t code : {8u, 32u, 2u})
                RunCase({l, portable, Chroma::kShared, false, false, false, 4, 64, 64 * 8}, 400, code);
        }
}

// ---- Worked values ---------------------------------------------------------------------------

// One 4:2:2 line of 16 pixels: luma y (16 bytes), chroma pairs c (16 bytes); or, with c2,
// line 1 of a shared 4:2:0 call of 4 lines (chroma lines c and c2), the mean of the two.
std::vector<uint8_t> OneLine(Layout l, bool portable, uint32_t order, uint32_t family, const std::vector<uint8_t>& y,
                             const std::vector<uint8_t>& c, const std::vector<uint8_t>* c2 = nullptr) {
    const FormatterOptions options(portable ? 1u : 0u, 0u);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, CodeOf(l), 1, 0, 4));
    const size_t line = l == Layout::kV210 ? 128 : PairBytes(l) * 8;
    const uint32_t count = c2 != nullptr ? 4 : 1;
    FormatterInfo_t info = yuv8lines_test::MakeInfo(16, 480, c2 != nullptr ? 256 : 1, 1, order, family,
                                                    static_cast<int32_t>(line));
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    // Plane lines of 16 bytes: luma lines (and shared chroma lines) two of them apart.
    std::vector<uint8_t> luma((2 * count - 1) * 16), chroma = c;
    for (uint32_t k = 0; k < count; ++k) std::copy(y.begin(), y.end(), luma.begin() + 32 * k);
    if (c2 != nullptr) {
        chroma.resize(48);
        std::copy(c2->begin(), c2->end(), chroma.begin() + 32);
    }
    GuardedRaster out(count * line);
    EXPECT_EQ(f->FormatSemiPlanarLines(luma.data(), chroma.data(), out.data(), 0, count, &rec), kFormatterOk);
    EXPECT_TRUE(out.GuardsIntact());
    const size_t at = c2 != nullptr ? line : 0;
    return std::vector<uint8_t>(out.data() + at, out.data() + at + line);
}


TEST(WideSemiPlanar, WorkedValues) {
    const std::vector<uint8_t> y = {255, 0, 235, 16, 128, 128, 1, 254, 255, 0, 235, 16, 128, 128, 1, 254};
    std::vector<uint8_t> c(16, 128), c16(16, 16), c17(16, 17);
    for (int k = 0; k < 8; ++k) c16[2 * k + 1] = 127, c17[2 * k + 1] = 128;  // Cr 127 and 128
    // 10_6 (order 1: Y0 Cb Y1 Cr): luma 255 gives 65280 / 65024, 0 gives 0 / 256; chroma 16
    // and 17 average to 4224 / 4352.
    for (bool portable : {true, false}) {
        const auto w = OneLine(Layout::k10_6, portable, 1, 4, y, c);
        EXPECT_EQ(uint16_t(Word(w, 0)), portable ? 65280 : 65024);
        EXPECT_EQ(uint16_t(Word(w, 2)), portable ? 0 : 256);
        const auto m = OneLine(Layout::k10_6, portable, 1, 4, y, c16, &c17);
        EXPECT_EQ(uint16_t(Word(m, 1)), portable ? 4224 : 4352);
        // 2.14: luma 0 gives -1197 / -1122 (limited to 1); Cr 127 and 128 average to -37 / 0.
        const auto s = OneLine(Layout::k2_14, portable, 1, 4, y, c);
        EXPECT_EQ(Word(s, 2), portable ? -1197 : -1122);
        EXPECT_EQ(Word(s, 4), 16384);  // luma 235
        EXPECT_EQ(Word(s, 6), 0);      // luma 16
        const auto sm = OneLine(Layout::k2_14, portable, 1, 4, y, c16, &c17);
        EXPECT_EQ(Word(sm, 3), portable ? -37 : 0);
        // Float: luma 235 gives 0.99999994; Cr 127 and 128 average to -0.0022321429 / 0.0.
        const auto f = OneLine(Layout::kFloat, portable, 1, 4, y, c);
        EXPECT_EQ(Float(f, 4), 0.99999994f);
        EXPECT_EQ(Float(f, 6), 0.0f);
        const auto fm = OneLine(Layout::kFloat, portable, 1, 4, y, c16, &c17);
        EXPECT_EQ(Float(fm, 3), portable ? -0.0022321429f : 0.0f);
        // 8+2: luma 255 and 0 unchanged (portable) or 254 and 1; chroma 16 and 17 give 17.
        const auto e = OneLine(Layout::k28, portable, 1, 4, y, c);
        EXPECT_EQ(e[0], portable ? 255 : 254);
        EXPECT_EQ(e[2], portable ? 0 : 1);
        EXPECT_EQ(OneLine(Layout::k28, portable, 1, 4, y, c16, &c17)[1], 17);
        // Order 0: Y0 Cb Y1 Cr in the portable bodies, Cb Y0 Cr Y1 in the SIMD ones.
        EXPECT_EQ(OneLine(Layout::k28, portable, 0, 4, y, c)[portable ? 0 : 1], portable ? 255 : 254);
    }
    // V210: chroma 16 and 17 give the field 68; 122 and 133 the field 512.
    std::vector<uint8_t> a(16, 122), b(16, 133);
    auto firstField = [](const std::vector<uint8_t>& w) { return int(w[0] | (w[1] & 3) << 8); };
    EXPECT_EQ(firstField(OneLine(Layout::kV210, true, 1, 4, y, c16, &c17)), 68);
    EXPECT_EQ(firstField(OneLine(Layout::kV210, true, 1, 4, y, a, &b)), 512);
}

// The SIMD conversion (family 8): Cb = Cr = 128 keeps the bytes; Cb 128, Cr 240 lowers luma by
// 23 and raises Cb by 13 and Cr by 3. 8+2: (Y 128, Cb 1, Cr 254) gives 116, 13, 248; (255,
// 255, 0) gives 254, 243, 6 (converted, then limited). The 16-bit forms limit first: (255,
// 255, 0) is converted as (254, 254, 1).
TEST(WideSemiPlanar, SimdConversionCases) {
    auto line = [](Layout l, int yv, int cb, int cr) {
        const std::vector<uint8_t> y(16, static_cast<uint8_t>(yv));
        std::vector<uint8_t> c(16);
        for (int k = 0; k < 8; ++k) c[2 * k] = static_cast<uint8_t>(cb), c[2 * k + 1] = static_cast<uint8_t>(cr);
        return OneLine(l, false, 1, 8, y, c);
    };
    auto e = line(Layout::k28, 100, 128, 128);
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3]}), (std::vector<int>{100, 128, 100, 128}));
    e = line(Layout::k28, 100, 128, 240);
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3]}), (std::vector<int>{77, 141, 77, 243}));
    e = line(Layout::k28, 128, 1, 254);
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3]}), (std::vector<int>{116, 13, 116, 248}));
    e = line(Layout::k28, 255, 255, 0);
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2], e[3]}), (std::vector<int>{254, 243, 254, 6}));
    const auto w = line(Layout::k10_6, 100, 128, 240);
    EXPECT_EQ((std::vector<int>{Word(w, 0) & 0xFFFF, Word(w, 1) & 0xFFFF, Word(w, 3) & 0xFFFF}),
              (std::vector<int>{77 << 8, 141 << 8, 243 << 8}));
    int y0 = 254, y1 = 254, cb = 254, cr = 1;
    ConvertPair8(8, y0, y1, cb, cr);
    const auto v = line(Layout::k10_6, 255, 255, 0);
    EXPECT_EQ(Word(v, 0) & 0xFFFF, y0 << 8);
    EXPECT_EQ(Word(v, 1) & 0xFFFF, cb << 8);
}

// Not ready, a null plane, destination or record, and a call of no lines write nothing.
TEST(WideSemiPlanar, RefusalsWriteNothing) {
    for (Layout l : {Layout::k10_6, Layout::k2_14, Layout::kFloat, Layout::k28, Layout::kV210})
        for (bool portable : {true, false}) {
            SCOPED_TRACE(::testing::Message() << NameOf(l) << " portable " << portable);
            if (l == Layout::kV210 && !portable) continue;
            const FormatterOptions options(portable ? 1u : 0u, 0u);
            std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, CodeOf(l), 1, 0, 4));
            const FormatterInfo_t info = yuv8lines_test::MakeInfo(64, 480, 1, 1, 1, 4, 1024);
            const std::vector<uint8_t> y(4 * 64, 50), c(4 * 64, 60);
            GuardedRaster out(2 * 1024);
            BlockPlacementRecord rec;
            rec.lineInterleave = 1;
            semiplanmodel::ExpectSemiPlanarRefusals(*f, info, y.data(), c.data(), out.data(), rec);
            EXPECT_TRUE(out.Untouched());
        }
}

}  // namespace

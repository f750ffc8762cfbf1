// RGB-domain block writers into RGB rasters (16-bit, 10-in-16 and 2.14 portable and SIMD,
// 8-bit SIMD): every byte of a canary-filled raster against a picture-space model of the
// twelve-block macroblock (channel values from the layouts' own rules, placement from the
// raster geometry), the named channel values, the results and refusals, the SIMD forms
// against their portable twins and a lane model, and a whole picture written back as the
// 8-bit RGB picture it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/rgb10/rgb10_dctrgb_output.h"
#include "formatters/rgb16/rgb16_dctrgb_output.h"
#include "formatters/rgb214/rgb214_dctrgb_output.h"
#include "formatters/rgb8/rgb8_dctrgb_output.h"
#include "formatters/rgb_domain.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/rgb_domain_model.h"

namespace {

using rgbdomaintest::kMb;

// ---- The writers and their channel rules, as the layouts define them ---------------------

enum class Writer { k16Portable, k16Simd, k10Portable, k10Simd, k214Portable, k214Simd, k8Simd };
constexpr Writer kWriters[] = {Writer::k16Portable,  Writer::k16Simd,  Writer::k10Portable, Writer::k10Simd,
                               Writer::k214Portable, Writer::k214Simd, Writer::k8Simd};
// Portable and SIMD forms of one layout.
constexpr Writer kTwins[][2] = {{Writer::k16Portable, Writer::k16Simd},
                                {Writer::k10Portable, Writer::k10Simd},
                                {Writer::k214Portable, Writer::k214Simd}};

const char* Name(Writer w) {
    switch (w) {
    case Writer::k16Portable: return "16-bit portable";
    case Writer::k16Simd: return "16-bit SIMD";
    case Writer::k10Portable: return "10-in-16 portable";
    case Writer::k10Simd: return "10-in-16 SIMD";
    case Writer::k214Portable: return "2.14 portable";
    case Writer::k214Simd: return "2.14 SIMD";
    default: return "8-bit SIMD";
    }
}
bool Simd(Writer w) {
    return w == Writer::k16Simd || w == Writer::k10Simd || w == Writer::k214Simd || w == Writer::k8Simd;
}
bool Is214(Writer w) { return w == Writer::k214Portable || w == Writer::k214Simd; }
bool Is10(Writer w) { return w == Writer::k10Portable || w == Writer::k10Simd; }
size_t ElementBytes(Writer w) { return w == Writer::k8Simd ? 1 : 2; }
uint32_t Alpha(Writer w) { return w == Writer::k8Simd ? 255 : (Is214(w) ? 16384 : 65535); }

// Full-scale 16 bits: v = 4 min(s, 16320), v + (v >> 8); negative samples black.
uint32_t Channel16(int s) {
    if (s < 0) return 0;
    const int v = 4 * (s > 16320 ? 16320 : s);
    return static_cast<uint32_t>(v + (v >> 8));
}
// Ten bits at the top: ((s + 8) >> 4) on the signed sample, within 0..1023, << 6.
uint32_t Channel10(int s) {
    int v = (s + 8) >> 4;
    v = v < 0 ? 0 : (v > 1023 ? 1023 : v);
    return static_cast<uint32_t>(v << 6);
}
// 8 bits in 16-bit lanes: c = ((((s + 8) mod 65536) >> 4) + 2) >> 2 saturated to 255;
// negative samples black.
uint32_t Channel8(int s) {
    if (s < 0) return 0;
    const uint16_t t = static_cast<uint16_t>(static_cast<uint16_t>(s) + 8);
    const uint16_t c = static_cast<uint16_t>(((t >> 4) + 2) >> 2);
    return c > 255 ? 255 : c;
}
// 2.14 (16384 = 1.0, level 64 black, 940 white): v = (s + 8) >> 4 within 0..1023, word
// floor((64 v x 1197 - 4900743) / 4096), as a 16-bit pattern.
int Word214(int s) {
    int v = (s + 8) >> 4;
    v = v < 0 ? 0 : (v > 1023 ? 1023 : v);
    const int64_t n = int64_t{64} * v * 1197 - 4900743;
    return static_cast<int>(n >= 0 ? n / 4096 : -((-n + 4095) / 4096));
}
uint32_t Channel214(int s) { return static_cast<uint16_t>(static_cast<int16_t>(Word214(s))); }
uint32_t Channel(Writer w, int s) {
    if (Is10(w)) return Channel10(s);
    if (Is214(w)) return Channel214(s);
    return w == Writer::k8Simd ? Channel8(s) : Channel16(s);
}

std::unique_ptr<CDCTOutputFormatter> Make(Writer w) {
    switch (w) {
    case Writer::k16Portable: return std::make_unique<CBaseDCTRGBOutputFormatter_RGB_SHORT>();
    case Writer::k16Simd: return std::make_unique<COptDCTRGBOutputFormatter_RGB_SHORT>();
    case Writer::k10Portable: return std::make_unique<CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6>();
    case Writer::k10Simd: return std::make_unique<COptDCTRGBOutputFormatter_RGB_USHORT_10_6>();
    case Writer::k214Portable: return std::make_unique<CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14>();
    case Writer::k214Simd: return std::make_unique<COptDCTRGBOutputFormatter_RGB_USHORT_2_14>();
    default: return std::make_unique<COptDCTRGBOutputFormatter_RGB_UCHAR>();
    }
}

// Components a pixel and the positions of alpha, red, green, blue (alpha -1: none).
struct Form {
    uint32_t components;
    int pos[4];
};
Form FormOf(uint32_t order) {
    switch (order) {
    case 64: return {3, {-1, 0, 1, 2}};
    case 128: return {3, {-1, 2, 1, 0}};
    case 4: return {4, {0, 1, 2, 3}};
    default: return {4, {3, 2, 1, 0}};
    }
}

// ---- Format records and the picture model ------------------------------------------------

struct Geometry {
    uint32_t order = 4;
    uint32_t sampling = 4;  // 2 three components, 4 four
    uint32_t scan = 1;
    uint32_t divisor = 1;
    uint16_t width = 64;
    uint16_t lines = 40;
    uint32_t rowBytes = 0;
    int32_t gap = 0;
    uint16_t pad = 0;  // bottomPadLines with partialRow 1
    bool crop = false;  // partialRow 1 also with pad 0
    bool wide = false;
    bool field = false;
    uint32_t packing = 7;
    uint32_t frameMacroblocks = 1;
};

FormatterInfo_t InfoOf(const Geometry& s) {
    FormatterInfo_t info;
    info.samplingCode = s.sampling;
    info.packingMode = s.packing;
    info.fieldOrder = s.scan;
    info.componentOrder = s.order;
    info.resolution = s.divisor;
    info.sampleBits = 8;
    info.outputRowBytes = static_cast<int32_t>(s.rowBytes);
    info.interFieldGap = s.gap;
    info.frameLines = s.lines;
    info.frameWidth = s.width;
    info.lineGeometry[2] = s.pad;
    info.geometryFlag = s.frameMacroblocks;
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = 1;
    return info;
}

BlockPlacementRecord RecordOf(const Geometry& s) {
    BlockPlacementRecord rec;
    rec.partialRow = s.crop || s.pad != 0 ? 1 : 0;
    rec.fieldStructured = s.field ? 1 : 0;
    rec.wideFlag = s.wide ? 1 : 0;
    rec.singleBuffer = 1;  // the writers clear it
    return rec;
}

using rgbdomaintest::SampleAt;

// Where picture row y of a macroblock starts, in bytes from the destination; none when the
// geometry writes no such row.
using Placement = std::function<std::optional<ptrdiff_t>(int y)>;

// The raster geometry of the engine's records (frame macroblocks, not field-structured):
// lines by scan code; a 32x8 macroblock's lower blocks on the upper blocks' lines, 16
// pixels on; partial rows keep y < 16 - pad.
Placement EnginePlacement(const Geometry& s, const mbmodel::Raster& r, size_t pixelBytes) {
    return [=, &r](int y) -> std::optional<ptrdiff_t> {
        if (s.pad != 0 && y >= 16 - s.pad) return std::nullopt;
        size_t off = 0;
        if (s.wide && y >= 8) {
            if (!mbmodel::LineOffset(s.scan, s.divisor, r, y - 8, off)) return std::nullopt;
            return static_cast<ptrdiff_t>(off + 16 * pixelBytes);
        }
        if (!mbmodel::LineOffset(s.scan, s.divisor, r, y, off)) return std::nullopt;
        return static_cast<ptrdiff_t>(off);
    };
}

void PutElement(std::vector<uint8_t>& bytes, size_t at, size_t elementBytes, uint32_t v) {
    bytes[at] = static_cast<uint8_t>(v);
    if (elementBytes == 2) bytes[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The raster after `count` macroblocks: every written row's pixels, each component at its
// position; every other byte as it was. Macroblocks lie 16 / divisor pixels apart.
std::vector<uint8_t> Expected(Writer w, const Geometry& s, const mbmodel::Raster& r, const std::vector<int16_t>& area,
                              size_t count, const Placement& place) {
    std::vector<uint8_t> e = r.bytes;
    const Form form = FormOf(s.order);
    const size_t eb = ElementBytes(w), pixelBytes = form.components * eb;
    const int size = 16 / static_cast<int>(s.divisor);
    for (size_t m = 0; m < count; ++m)
        for (int y = 0; y < size; ++y) {
            const std::optional<ptrdiff_t> row = place(y);
            if (!row) continue;
            for (int x = 0; x < size; ++x) {
                const size_t px = r.destOffset + static_cast<size_t>(*row) + (m * size + x) * pixelBytes;
                for (int c = 0; c < 3; ++c)
                    PutElement(e, px + form.pos[c + 1] * eb, eb, Channel(w, SampleAt(area, m, c, x, y, s.divisor)));
                if (form.components == 4) PutElement(e, px + form.pos[0] * eb, eb, Alpha(w));
            }
        }
    return e;
}

using rgbdomaintest::RandomArea;

// Writes `count` macroblocks of `area` into a fresh raster and compares every byte.
void Check(Writer w, const Geometry& s, size_t count, size_t misalign, uint32_t seed,
           const std::function<Placement(const mbmodel::Raster&, size_t)>& placement = {}) {
    SCOPED_TRACE(::testing::Message() << Name(w) << " order " << s.order << " sampling " << s.sampling << " scan "
                                      << s.scan << " divisor " << s.divisor << " count " << count << " pad " << s.pad
                                      << " wide " << s.wide << " field " << s.field << " gap " << s.gap
                                      << " rowBytes " << s.rowBytes << " misalign " << misalign);
    const size_t pixelBytes = FormOf(s.order).components * ElementBytes(w);
    mbmodel::Raster r = mbmodel::MakeRaster(s.width, s.lines, static_cast<uint32_t>(pixelBytes), s.divisor,
                                            s.rowBytes, s.gap, misalign);
    std::vector<int16_t> area = RandomArea(count, seed);
    const std::vector<int16_t> source = area;
    const Placement place = placement ? placement(r, pixelBytes) : EnginePlacement(s, r, pixelBytes);
    const std::vector<uint8_t> expect = Expected(w, s, r, area, count, place);

    auto f = Make(w);
    const FormatterInfo_t info = InfoOf(s);
    ASSERT_EQ(f->Initialize(&info), 0);
    BlockPlacementRecord rec = RecordOf(s);
    ASSERT_EQ(f->FormatBlocks(area.data(), r.bytes.data() + r.destOffset, 0, static_cast<uint32_t>(count), &rec), 0);
    EXPECT_EQ(rec.singleBuffer, 0);
    EXPECT_EQ(f->componentsPerPixel, FormOf(s.order).components);
    EXPECT_EQ(area, source);  // the blocks are only read
    mbmodel::ExpectSameBytes(expect, r.bytes, r.destOffset);
}

// ---- Channel values ----------------------------------------------------------------------

// Whole macroblocks of one value a channel, each order code, every writer: the Part's
// values, as mended (negative samples black, nothing wraps).
TEST(RgbDomainOutputTest, ChannelValuesThroughWholeMacroblocks) {
    struct Fact {
        Writer w;
        int sample;
        uint32_t value;
    };
    const Fact facts[] = {
        {Writer::k16Portable, 0, 0},       {Writer::k16Portable, 64, 257},     {Writer::k16Portable, 8192, 32896},
        {Writer::k16Portable, 16320, 65535}, {Writer::k16Portable, 16384, 65535}, {Writer::k16Portable, 32767, 65535},
        {Writer::k16Portable, -1, 0},      {Writer::k16Portable, -64, 0},      {Writer::k16Portable, -32768, 0},
        {Writer::k10Portable, 0, 0},       {Writer::k10Portable, 7, 0},        {Writer::k10Portable, 8, 64},
        {Writer::k10Portable, 64, 256},    {Writer::k10Portable, 8192, 32768}, {Writer::k10Portable, 16320, 65280},
        {Writer::k10Portable, 16376, 65472}, {Writer::k10Portable, 32767, 65472}, {Writer::k10Portable, -8, 0},
        {Writer::k10Portable, -64, 0},     {Writer::k8Simd, 0, 0},             {Writer::k8Simd, 23, 0},
        {Writer::k8Simd, 24, 1},           {Writer::k8Simd, 8192, 128},        {Writer::k8Simd, 16279, 254},
        {Writer::k8Simd, 16280, 255},      {Writer::k8Simd, 32767, 255},       {Writer::k8Simd, -1, 0},
        {Writer::k8Simd, -9, 0},           {Writer::k8Simd, -32768, 0},        {Writer::k8Simd, 6400, 100},
        {Writer::k8Simd, 9600, 150},       {Writer::k8Simd, 12800, 200},
        {Writer::k10Portable, -9, 0},      {Writer::k10Portable, 16375, 65472}, {Writer::k10Portable, -32768, 0},
        // 2.14 words as 16-bit patterns: 0 at level 64, 16384 at 940, 17936 at 1023, -1197
        // at 0 and below, never wrapping.
        {Writer::k214Portable, 1024, 0},   {Writer::k214Portable, 15040, 16384}, {Writer::k214Portable, 16368, 17936},
        {Writer::k214Portable, 0, 0xFB53}, {Writer::k214Portable, 7, 0xFB53},    {Writer::k214Portable, -8, 0xFB53},
        {Writer::k214Portable, -1, 0xFB53}, {Writer::k214Portable, 8, 0xFB66},   {Writer::k214Portable, 16375, 17936},
        {Writer::k214Portable, 16376, 17936}, {Writer::k214Portable, 32767, 17936}, {Writer::k214Portable, -9, 0xFB53},
        {Writer::k214Portable, -32768, 0xFB53},
    };
    std::vector<Fact> all(std::begin(facts), std::end(facts));
    for (const Fact& f : facts)  // the SIMD forms give their portable twins' words
        for (const auto& twin : kTwins)
            if (f.w == twin[0]) all.push_back({twin[1], f.sample, f.value});
    for (const Fact& fact : all)
        for (uint32_t order : {64u, 128u, 4u, 8u}) {
            SCOPED_TRACE(::testing::Message() << Name(fact.w) << " sample " << fact.sample << " order " << order);
            EXPECT_EQ(Channel(fact.w, fact.sample), fact.value);
            // Red the sample, green and blue 0 and 16320, so that each position shows.
            std::vector<int16_t> area(kMb);
            for (size_t i = 0; i < kMb; ++i) {
                const size_t block = i / 64, channel = (block % 6) / 2;
                area[i] = static_cast<int16_t>(channel == 0 ? fact.sample : (channel == 1 ? 0 : 16320));
            }
            Geometry s;
            s.order = order;
            s.sampling = FormOf(order).components == 3 ? 2 : 4;
            s.width = 16;
            s.lines = 16;
            auto f = Make(fact.w);
            const FormatterInfo_t info = InfoOf(s);
            ASSERT_EQ(f->Initialize(&info), 0);
            const Form form = FormOf(order);
            const size_t eb = ElementBytes(fact.w), pixelBytes = form.components * eb;
            std::vector<uint8_t> raster(16 * 16 * pixelBytes, 0xA5);
            BlockPlacementRecord rec;
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), 0);
            const uint32_t want[4] = {Alpha(fact.w), fact.value, Channel(fact.w, 0), Channel(fact.w, 16320)};  // A, R, G, B
            for (size_t p = 0; p < 256; ++p)
                for (int c = 0; c < 4; ++c) {
                    if (form.pos[c] < 0) continue;
                    const uint8_t* e = &raster[p * pixelBytes + form.pos[c] * eb];
                    const uint32_t got = eb == 2 ? static_cast<uint32_t>(e[0] | (e[1] << 8)) : e[0];
                    ASSERT_EQ(got, want[c]) << "pixel " << p << " component " << c;
                }
        }
    // The 8-bit orders with channels 100, 150, 200.
    const uint8_t bytes[4][4] = {{100, 150, 200, 0}, {200, 150, 100, 0}, {255, 100, 150, 200}, {200, 150, 100, 255}};
    const uint32_t orders[4] = {64, 128, 4, 8};
    for (int k = 0; k < 4; ++k) {
        std::vector<int16_t> area(kMb);
        for (size_t i = 0; i < kMb; ++i) area[i] = static_cast<int16_t>(6400 + 3200 * ((i / 64 % 6) / 2));
        Geometry s;
        s.order = orders[k];
        s.width = 16;
        auto f = Make(Writer::k8Simd);
        const FormatterInfo_t info = InfoOf(s);
        ASSERT_EQ(f->Initialize(&info), 0);
        const size_t n = FormOf(orders[k]).components;
        std::vector<uint8_t> raster(16 * 16 * n);
        BlockPlacementRecord rec;
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), 0);
        for (size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], bytes[k][i % n]) << orders[k] << " byte " << i;
    }
}

// The shared rules' SSE2 forms equal their portable forms for every int16 sample, and the
// portable forms equal the layouts' definitions: the twins of every layout agree.
TEST(RgbDomainOutputTest, RulesAgreeOnEverySample) {
    for (int base = -32768; base < 32768; base += 8) {
        alignas(16) int16_t in[8];
        for (int i = 0; i < 8; ++i) in[i] = static_cast<int16_t>(base + i);
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(in));
        alignas(16) uint16_t full[8], ten[8], byte[8];
        alignas(16) int16_t fixed[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(full), rgbdomain::Full16::Simd(v));
        _mm_store_si128(reinterpret_cast<__m128i*>(ten), rgbdomain::TenIn16::Simd(v));
        _mm_store_si128(reinterpret_cast<__m128i*>(byte), rgbdomain::Byte8::Simd(v));
        _mm_store_si128(reinterpret_cast<__m128i*>(fixed), rgbdomain::Fixed214::Simd(v));
        for (int i = 0; i < 8; ++i) {
            const int s = in[i];
            ASSERT_EQ(full[i], Channel16(s)) << s;
            ASSERT_EQ(rgbdomain::Full16::Portable(in[i]), Channel16(s)) << s;
            ASSERT_EQ(ten[i], Channel10(s)) << s;
            ASSERT_EQ(rgbdomain::TenIn16::Portable(in[i]), Channel10(s)) << s;
            ASSERT_EQ(byte[i] > 255 ? 255u : byte[i], Channel8(s)) << s;
            ASSERT_EQ(rgbdomain::Byte8::Portable(in[i]), Channel8(s)) << s;
            ASSERT_EQ(fixed[i], Word214(s)) << s;
            ASSERT_EQ(rgbdomain::Fixed214::Portable(in[i]), Word214(s)) << s;
        }
    }
}

// ---- Placement on canary rasters ---------------------------------------------------------

// Every writer, order code, scan code, count, partial row and a 32x8 macroblock, exact-size
// block areas, rasters with and without row bytes, gaps and misaligned destinations.
TEST(RgbDomainOutputTest, MacroblocksOnCanaryRasters) {
    uint32_t seed = 1;
    for (Writer w : kWriters)
        for (uint32_t order : {64u, 128u, 4u, 8u})
            for (uint32_t scan : {1u, 4u, 8u, 16u, 32u}) {
                Geometry s;
                s.order = order;
                s.sampling = FormOf(order).components == 3 ? 2 : 4;
                s.scan = scan;
                Check(w, s, 1, 0, seed++);
                Check(w, s, 2, 3, seed++);
                for (uint16_t pad : {0, 3, 4, 12}) {
                    Geometry p = s;
                    p.pad = pad;
                    p.crop = true;
                    Check(w, p, 1, 0, seed++);
                }
                Geometry wide = s;
                wide.wide = true;
                Check(w, wide, 1, 0, seed++);
                Geometry rows = s;
                rows.gap = 4 * 64 * 8;
                rows.rowBytes = 64 * static_cast<uint32_t>(FormOf(order).components * ElementBytes(w)) + 22;
                Check(w, rows, 2, 1, seed++);
            }
}

// Macroblock rows two raster lines apart (frameMacroblocks 0 in a frame raster): a 32x8
// macroblock's lower blocks on the upper blocks' lines in both forms.
TEST(RgbDomainOutputTest, RowsTwoLinesApart) {
    for (Writer w : kWriters)
        for (bool wide : {false, true}) {
            Geometry s;
            s.order = 8;
            s.frameMacroblocks = 0;
            s.wide = wide;
            Check(w, s, 1, 0, wide ? 7 : 8, [&](const mbmodel::Raster& r, size_t pixelBytes) -> Placement {
                return [&r, pixelBytes, wide](int y) -> std::optional<ptrdiff_t> {
                    const int line = wide ? y % 8 : y;
                    const size_t right = wide && y >= 8 ? 16 * pixelBytes : 0;
                    return static_cast<ptrdiff_t>(2 * static_cast<size_t>(line) * r.pitch + right);
                };
            });
        }
}

// The portable forms take the pixel width from the order code when the sampling code (2 or
// 4) disagrees with it.
TEST(RgbDomainOutputTest, PortableWidthFollowsTheOrderCode) {
    for (Writer w : {Writer::k16Portable, Writer::k10Portable, Writer::k214Portable})
        for (uint32_t order : {64u, 128u, 4u, 8u}) {
            Geometry s;
            s.order = order;
            s.sampling = FormOf(order).components == 3 ? 4 : 2;
            Check(w, s, 1, 0, order);
        }
}

// The portable forms at half and quarter size on single-field rasters (the reduced
// macroblock: 8 x 8 or 4 x 4 pixels from blocks of 4 x 4 or 2 x 2 samples).
TEST(RgbDomainOutputTest, PortableReducedSizes) {
    for (Writer w : {Writer::k16Portable, Writer::k10Portable, Writer::k214Portable})
        for (uint32_t divisor : {2u, 4u})
            for (uint32_t order : {64u, 8u})
                for (uint32_t scan : {16u, 32u}) {
                    Geometry s;
                    s.order = order;
                    s.sampling = FormOf(order).components == 3 ? 2 : 4;
                    s.scan = scan;
                    s.divisor = divisor;
                    Check(w, s, 2, 0, divisor + order);
                }
}

// Field-structured macroblocks: the two halves in their fields; a 32x8 one keeps its rows
// one pitch apart in a frame raster (the lower rows one pitch below the upper ones), and the
// SIMD forms put rows 4-7 of each half beside rows 0-3; a partial row splits the rows
// between the halves (upper rows 0 .. u - 1, lower rows 8 .. 8 + l - 1).
TEST(RgbDomainOutputTest, FieldStructuredMacroblocks) {
    for (Writer w : kWriters)
        for (uint32_t order : {128u, 4u}) {
            Geometry s;
            s.order = order;
            s.sampling = FormOf(order).components == 3 ? 2 : 4;
            s.field = true;
            // Two stored fields: upper half in field 1 (scan 4) or field 2 (scan 8).
            for (uint32_t scan : {4u, 8u}) {
                Geometry f = s;
                f.scan = scan;
                f.gap = 2 * 64 * 8;
                Check(w, f, 1, 0, scan, [&](const mbmodel::Raster& r, size_t) -> Placement {
                    return [&r, scan](int y) -> std::optional<ptrdiff_t> {
                        const bool lower = y >= 8;
                        const bool inField2 = lower == (scan == 4);
                        return static_cast<ptrdiff_t>((y % 8) * r.pitch + (inField2 ? r.field2 : 0));
                    };
                });
            }
            // One stored field (no second-field offset, rows one line apart): the lower
            // half one pitch below the upper half, never half a line.
            {
                Geometry f = s;
                f.scan = 16;
                Check(w, f, 1, 0, 40, [&](const mbmodel::Raster& r, size_t) -> Placement {
                    return [&r](int y) -> std::optional<ptrdiff_t> {
                        return static_cast<ptrdiff_t>((y % 8 + (y >= 8 ? 1 : 0)) * r.pitch);
                    };
                });
            }
            // A 32x8 macroblock in a frame raster, whole and with 0, 1 or 4 lines cut: the
            // 16 - t kept rows split between the halves, the upper half taking the odd row
            // (t = 1: eight upper rows and seven lower rows; t = 4: six and six).
            for (bool crop : {false, true})
                for (uint16_t pad : {0, 1, 4}) {
                    if (!crop && pad != 0) continue;
                    Geometry f = s;
                    f.wide = true;
                    f.crop = crop;
                    f.pad = pad;
                    const bool fold = Simd(w);
                    const int lowerRows = (16 - pad) / 2, upperRows = 16 - pad - lowerRows;
                    Check(w, f, 1, 0, 50 + pad, [&](const mbmodel::Raster& r, size_t pixelBytes) -> Placement {
                        return [&r, pixelBytes, upperRows, lowerRows, fold](int y) -> std::optional<ptrdiff_t> {
                            const int q = y % 8;
                            if (q >= (y >= 8 ? lowerRows : upperRows)) return std::nullopt;
                            const int line = 2 * (fold ? q % 4 : q) + (y >= 8 ? 1 : 0);
                            const size_t right = fold && q >= 4 ? 16 * pixelBytes : 0;
                            return static_cast<ptrdiff_t>(static_cast<size_t>(line) * r.pitch + right);
                        };
                    });
                }
        }
}

// ---- Results -----------------------------------------------------------------------------

TEST(RgbDomainOutputTest, ResultsAndRefusals) {
    for (Writer w : kWriters) {
        SCOPED_TRACE(Name(w));
        std::vector<int16_t> area(kMb, 4096);
        std::vector<uint8_t> raster(16 * 16 * 8 + 64, 0xA5);
        const std::vector<uint8_t> untouched = raster;
        BlockPlacementRecord rec;
        // Before Initialize: -1, whatever the pointers.
        auto idle = Make(w);
        EXPECT_EQ(idle->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), -1);
        EXPECT_EQ(idle->FormatBlocks(nullptr, nullptr, 0, 1, nullptr), -1);

        Geometry s;
        s.width = 16;
        auto f = Make(w);
        FormatterInfo_t info = InfoOf(s);
        ASSERT_EQ(f->Initialize(&info), 0);
        EXPECT_EQ(f->FormatBlocks(nullptr, raster.data(), 0, 1, &rec), -2);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), -2);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), -2);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 0, &rec), 0);  // count 0
        EXPECT_EQ(raster, untouched);

        // Order codes outside 64, 128, 4, 8: 3 before anything changes.
        for (uint32_t order : {0u, 1u, 2u, 16u, 32u}) {
            info.componentOrder = order;
            ASSERT_EQ(f->Initialize(&info), 0);
            f->componentsPerPixel = 9;
            f->pitch = 12345;
            rec.singleBuffer = 1;
            EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), 3) << order;
            EXPECT_EQ(f->componentsPerPixel, 9);
            EXPECT_EQ(f->pitch, 12345u);
            EXPECT_EQ(rec.singleBuffer, 1);
        }
        EXPECT_EQ(raster, untouched);
        info.componentOrder = 4;

        // Portable: sampling codes other than 2 and 4 answer 3 after the set-up. SIMD: the
        // sampling code is not read; divisors other than 1 answer 3 after the set-up.
        for (uint32_t sampling : {1u, 8u, 32u}) {
            info.samplingCode = sampling;
            ASSERT_EQ(f->Initialize(&info), 0);
            EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), Simd(w) ? 0 : 3);
            EXPECT_EQ(f->pitch, 64u);
            if (!Simd(w)) {
                EXPECT_EQ(raster, untouched);
            }
        }
        info.samplingCode = 4;
        info.fieldOrder = 16;
        for (uint32_t divisor : {2u, 4u}) {
            raster = untouched;
            info.resolution = divisor;
            ASSERT_EQ(f->Initialize(&info), 0);
            EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), Simd(w) ? 3 : 0);
            EXPECT_EQ(f->pitch, 64u / divisor);
            EXPECT_EQ(f->macroblockAdvance, 64u / divisor);
            EXPECT_EQ(raster == untouched, Simd(w)) << divisor;
        }

        // A first row past the last one: 0, nothing written.
        raster = untouched;
        info.resolution = 1;
        info.fieldOrder = 1;
        info.lineGeometry[2] = 16;
        ASSERT_EQ(f->Initialize(&info), 0);
        rec.partialRow = 1;
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), 0);
        EXPECT_EQ(raster, untouched);
        rec.partialRow = 0;

        // Packing modes without the twelve RGB slots read every channel from block 0 and
        // stay inside the macroblock.
        info.lineGeometry[2] = 0;
        info.packingMode = 3;
        ASSERT_EQ(f->Initialize(&info), 0);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), 0);

        // Slots 3 and 4 answer 3; slot 5 answers 3 in the 10-in-16 and 2.14 classes, 0
        // otherwise.
        EXPECT_EQ(f->Reserved(), 3);
        EXPECT_EQ(f->FormatLines(nullptr, nullptr, nullptr, nullptr, 0, 1, &rec), 3);
        EXPECT_EQ(f->FormatSemiPlanarLines(nullptr, nullptr, nullptr, 0, 1, &rec), Is10(w) || Is214(w) ? 3 : 0);
    }
}

// ---- Twins -------------------------------------------------------------------------------

// The portable and SIMD forms of each layout give identical words for every int16 sample
// (86 macroblocks of one call hold all 65536 values), both pixel widths; every SIMD form
// matches the layout's channel rule on the same blocks, its raster 2 bytes off alignment.
TEST(RgbDomainOutputTest, TwinsOnEverySample) {
    constexpr size_t kCount = 86;
    std::vector<int16_t> area(kCount * kMb);
    for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<int16_t>(static_cast<uint16_t>(i * 40503u));
    std::vector<bool> seen(65536);
    for (int16_t v : area) seen[static_cast<uint16_t>(v)] = true;
    ASSERT_EQ(std::count(seen.begin(), seen.end(), true), 65536);

    for (uint32_t order : {128u, 4u}) {
        Geometry s;
        s.order = order;
        s.sampling = FormOf(order).components == 3 ? 2 : 4;
        s.width = static_cast<uint16_t>(16 * kCount);
        s.lines = 16;
        const size_t n = FormOf(order).components;
        for (const auto& twin : kTwins) {
            std::vector<uint8_t> out[2];
            for (int k = 0; k < 2; ++k) {
                auto f = Make(twin[k]);
                const FormatterInfo_t info = InfoOf(s);
                ASSERT_EQ(f->Initialize(&info), 0);
                out[k].assign(static_cast<size_t>(s.width) * 16 * n * 2, 0xA5);
                BlockPlacementRecord rec;
                ASSERT_EQ(f->FormatBlocks(area.data(), out[k].data(), 0, kCount, &rec), 0);
            }
            EXPECT_TRUE(out[0] == out[1]) << Name(twin[0]) << " order " << order;
        }
    }
    // The SIMD forms against the model on the same blocks (a short raster with room to the
    // right of the lines).
    for (Writer w : {Writer::k8Simd, Writer::k16Simd, Writer::k10Simd, Writer::k214Simd}) {
        SCOPED_TRACE(Name(w));
        Geometry s;
        s.order = 8;
        s.width = static_cast<uint16_t>(16 * kCount);
        s.lines = 16;
        const size_t pixelBytes = 4 * ElementBytes(w);
        s.rowBytes = static_cast<uint32_t>((s.width + 16) * pixelBytes);
        mbmodel::Raster r = mbmodel::MakeRaster(s.width, 20, static_cast<uint32_t>(pixelBytes), 1, s.rowBytes, 0, 2);
        const std::vector<uint8_t> expect = Expected(w, s, r, area, kCount, EnginePlacement(s, r, pixelBytes));
        auto f = Make(w);
        const FormatterInfo_t info = InfoOf(s);
        ASSERT_EQ(f->Initialize(&info), 0);
        BlockPlacementRecord rec;
        ASSERT_EQ(f->FormatBlocks(area.data(), r.bytes.data() + r.destOffset, 0, kCount, &rec), 0);
        mbmodel::ExpectSameBytes(expect, r.bytes, r.destOffset);
    }
}

// ---- Round trip --------------------------------------------------------------------------

// An 8-bit RGB picture given as blocks of samples c x 64 and written macroblock row by
// macroblock row: rgb48le / bgr48le with words c x 257 (16-bit, both forms), words c << 8
// (10-in-16, both forms), and bgra with alpha 255 (8-bit): the picture itself.
TEST(RgbDomainOutputTest, PictureRoundTrip) {
    constexpr int kW = 80, kH = 48;
    std::vector<uint8_t> rgb(static_cast<size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<size_t>(y) * kW + x) * 3 + c] =
                    static_cast<uint8_t>((x * (3 + 2 * c) + y * (7 - c) + 40 * c + (x * y) % 17) & 255);
    // Blocks of the macroblock row starting at picture line `top`.
    auto blocksOf = [&](int top) {
        std::vector<int16_t> area(static_cast<size_t>(kW / 16) * kMb);
        for (int m = 0; m < kW / 16; ++m)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int block = (y >= 8 ? 6 : 0) + 2 * c + (x >= 8 ? 1 : 0);
                        area[static_cast<size_t>(m) * kMb + 64 * block + (y % 8) * 8 + x % 8] = static_cast<int16_t>(
                            64 * rgb[(static_cast<size_t>(top + y) * kW + 16 * m + x) * 3 + c]);
                    }
        return area;
    };
    struct Run {
        Writer w;
        uint32_t order;
        std::function<uint32_t(uint8_t)> word;
    };
    const Run runs[] = {
        {Writer::k16Portable, 64, [](uint8_t c) { return c * 257u; }},
        {Writer::k16Simd, 64, [](uint8_t c) { return c * 257u; }},
        {Writer::k16Portable, 128, [](uint8_t c) { return c * 257u; }},
        {Writer::k16Simd, 128, [](uint8_t c) { return c * 257u; }},
        {Writer::k10Portable, 64, [](uint8_t c) { return uint32_t{c} << 8; }},
        {Writer::k10Simd, 128, [](uint8_t c) { return uint32_t{c} << 8; }},
        {Writer::k8Simd, 8, [](uint8_t c) { return uint32_t{c}; }},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(::testing::Message() << Name(run.w) << " order " << run.order);
        Geometry s;
        s.order = run.order;
        s.sampling = FormOf(run.order).components == 3 ? 2 : 4;
        s.width = kW;
        s.lines = kH;
        auto f = Make(run.w);
        const FormatterInfo_t info = InfoOf(s);
        ASSERT_EQ(f->Initialize(&info), 0);
        const Form form = FormOf(run.order);
        const size_t eb = ElementBytes(run.w), pixelBytes = form.components * eb;
        std::vector<uint8_t> raster(static_cast<size_t>(kW) * kH * pixelBytes, 0xA5);
        for (int top = 0; top < kH; top += 16) {
            std::vector<int16_t> area = blocksOf(top);
            BlockPlacementRecord rec;
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data() + static_cast<size_t>(top) * kW * pixelBytes, 0,
                                      kW / 16, &rec),
                      0);
        }
        // The expected raster: rgb48le (R G B words), bgr48le (B G R) or bgra, from the picture.
        std::vector<uint8_t> expect(raster.size());
        for (size_t p = 0; p < static_cast<size_t>(kW) * kH; ++p) {
            uint8_t* px = &expect[p * pixelBytes];
            for (int c = 0; c < 3; ++c) PutElement(expect, p * pixelBytes + form.pos[c + 1] * eb, eb, run.word(rgb[3 * p + c]));
            if (form.components == 4) px[form.pos[0] * eb] = 255;
        }
        mbmodel::ExpectSameBytes(expect, raster, 0);
    }
}

// ---- Factory -----------------------------------------------------------------------------

TEST(RgbDomainOutputTest, FactoryBuildsTheClassesInRgbDomainMode) {
    const FormatterOptions simd(0, 1), portable(1, 1);
    auto make = [](const FormatterOptions& o, uint32_t layout) {
        return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&o, layout, 1, 0, kColorFamilyRGB));
    };
    EXPECT_NE(dynamic_cast<CBaseDCTRGBOutputFormatter_RGB_SHORT*>(make(portable, 16).get()), nullptr);
    EXPECT_NE(dynamic_cast<COptDCTRGBOutputFormatter_RGB_SHORT*>(make(simd, 16).get()), nullptr);
    EXPECT_NE(dynamic_cast<CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6*>(make(portable, 4).get()), nullptr);
    EXPECT_NE(dynamic_cast<COptDCTRGBOutputFormatter_RGB_USHORT_10_6*>(make(simd, 4).get()), nullptr);
    EXPECT_NE(dynamic_cast<CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14*>(make(portable, 8).get()), nullptr);
    EXPECT_NE(dynamic_cast<COptDCTRGBOutputFormatter_RGB_USHORT_2_14*>(make(simd, 8).get()), nullptr);
    EXPECT_NE(dynamic_cast<COptDCTRGBOutputFormatter_RGB_UCHAR*>(make(simd, 1).get()), nullptr);
    // Without the RGB-domain mode the plain classes are picked.
    const FormatterOptions plain(0, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&plain, 1, 1, 0, kColorFamilyRGB));
    EXPECT_EQ(dynamic_cast<COptDCTRGBOutputFormatter_RGB_UCHAR*>(f.get()), nullptr);
}

}  // namespace

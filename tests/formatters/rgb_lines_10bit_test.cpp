// RGB output formatters fed with planar 10-bit lines (the `_10BitIn` classes of the 16-bit,
// 10-in-16, 2.14 and 8-bit RGB layouts): known answers, every byte of canary-guarded rasters
// from exact-size input planes against a model of each class written from its rules (pixel
// arithmetic, frame and field placement, the 4:2:0 band-line plan), the portable and SIMD
// forms of each layout against each other, the SIMD forms against the block writers of their
// layouts, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/rgb8/rgb8_pixels.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/rgb_pixel_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;

// ---- The classes ------------------------------------------------------------------------------

enum class Cls { kShortPortable, kShortSimd, kTenPortable, kUcharSimd, kTenSimd, k214Portable, k214Simd };

struct ClassInfo {
    Cls cls;
    const char* name;
    uint32_t layout;
    bool portable;
    size_t pixelBytes;
    int alpha;
    bool signedWords;  // 2.14: words read as signed
};
constexpr ClassInfo kClasses[] = {
    {Cls::kShortPortable, "RGB_SHORT portable", kLayoutRGBShort, true, 8, 0, false},
    {Cls::kShortSimd, "RGB_SHORT simd", kLayoutRGBShort, false, 8, 65535, false},
    {Cls::kTenPortable, "RGB_USHORT_10_6 portable", kLayoutUShort10_6, true, 8, 0, false},
    {Cls::kUcharSimd, "RGB_UCHAR simd", kLayout8Bit, false, 4, 255, false},
    {Cls::kTenSimd, "RGB_USHORT_10_6 simd", kLayoutUShort10_6, false, 8, 65535, false},
    {Cls::k214Portable, "RGB_USHORT_2_14 portable", kLayoutUShort2_14, true, 8, 0, true},
    {Cls::k214Simd, "RGB_USHORT_2_14 simd", kLayoutUShort2_14, false, 8, 16384, true},
};
const ClassInfo& InfoOf(Cls c) { return kClasses[static_cast<int>(c)]; }

std::unique_ptr<CDCTOutputFormatter> Make(const ClassInfo& c) {
    FormatterOptions options(c.portable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, c.layout, 1, 1, kColorFamilyRGB));
}

FormatterInfo_t Info(uint16_t width, uint16_t lines, uint32_t sampling, uint32_t order, bool rec601, uint32_t scan = 1,
                     int32_t rowBytes = 0, int32_t gap = 0) {
    FormatterInfo_t info = yuv8lines_test::MakeInfo(width, lines, sampling, 1, order, kColorFamilyRGB, rowBytes, scan);
    info.rgbMatrixFlag = rec601 ? 1 : 0;
    info.interFieldGap = gap;
    return info;
}

// ---- Input planes -----------------------------------------------------------------------------

// A plane of exactly `words` 16-bit words, stored as bytes (never empty).
struct Plane {
    std::vector<uint8_t> bytes;
    Plane(size_t words, uint32_t seed, uint32_t hi) : bytes(std::max<size_t>(2 * words, 2)) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<uint32_t> dist(0, hi);
        for (size_t i = 0; i < words; ++i) Set(i, dist(rng));
    }
    void Set(size_t i, uint32_t v) {
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(bytes.data() + 2 * i, &w, 2);
    }
    int At(size_t i) const {  // saturated to 10 bits
        uint16_t w;
        std::memcpy(&w, bytes.data() + 2 * i, 2);
        return std::min<int>(w, 1023);
    }
    const uint8_t* data() const { return bytes.data(); }
};

// Luma lines of W words and chroma lines of ceil(W / 2) words, one after the other.
struct Planes {
    uint32_t w;
    Plane y, cb, cr;
    Planes(uint32_t width, size_t lumaLines, size_t chromaLines, uint32_t seed, uint32_t hi = 1023)
        : w(width),
          y(lumaLines * width, seed, hi),
          cb(chromaLines * ((width + 1) / 2), seed + 1, hi),
          cr(chromaLines * ((width + 1) / 2), seed + 2, hi) {}
    size_t Samples() const { return (w + 1) / 2; }
};

// The samples of one output line: luma line `ly`, chroma line `ca` and, for a vertical mean,
// chroma line `cb` (-1: none).
struct LineSamples {
    std::vector<int> y, cb, cr, cb2, cr2;
};
LineSamples SamplesOf(const Planes& p, size_t ly, size_t ca, int cbLine) {
    LineSamples s;
    const size_t n = p.Samples();
    for (size_t x = 0; x < p.w; ++x) s.y.push_back(p.y.At(ly * p.w + x));
    for (size_t i = 0; i < n; ++i) {
        s.cb.push_back(p.cb.At(ca * n + i));
        s.cr.push_back(p.cr.At(ca * n + i));
        if (cbLine >= 0) {
            s.cb2.push_back(p.cb.At(static_cast<size_t>(cbLine) * n + i));
            s.cr2.push_back(p.cr.At(static_cast<size_t>(cbLine) * n + i));
        }
    }
    return s;
}

// ---- The classes' rules -----------------------------------------------------------------------

using i64 = long long;
struct Terms {
    i64 r, g, b;
};
Terms TermsOf(const rgbmodel::Matrix& m, i64 cb, i64 cr) { return {m.kr * cr, m.kgb * cb + m.kgr * cr, m.kb * cb}; }
Terms FloorMean(const Terms& a, const Terms& b) { return {(a.r + b.r) >> 1, (a.g + b.g) >> 1, (a.b + b.b) >> 1}; }
Terms UpMean(const Terms& a, const Terms& b) { return {(a.r + b.r + 1) >> 1, (a.g + b.g + 1) >> 1, (a.b + b.b + 1) >> 1}; }
int Clamp(i64 v, int hi) { return static_cast<int>(v < 0 ? 0 : (v > hi ? hi : v)); }

// Pixel x of a line of `pixels` pixels with `samples` chroma samples takes the chroma of
// samples i = x / 2 and Partner(x): the group rule (odd pixels but the last of each 16 mean
// towards i + 1) or the pair rule (every odd pixel), i itself past the line.
size_t Partner(size_t x, size_t samples, bool groupRule) {
    const size_t i = x / 2;
    const bool mean = x % 2 == 1 && (!groupRule || x % 16 != 15) && i + 1 < samples;
    return mean ? i + 1 : i;
}

// Expected bytes of one line of class c at `out` (row420: a band line of the 4:2:0 path).
void ModelLine(Cls c, bool row420, const LineSamples& s, uint32_t order, bool rec601, uint8_t* out) {
    const rgbmodel::Matrix m = rgbmodel::MatrixOf(rec601);
    const size_t samples = s.cb.size();
    const bool mean = !s.cb2.empty();
    for (size_t x = 0; x < s.y.size(); ++x) {
        const size_t i = x / 2;
        const i64 y = s.y[x];
        int rgb[3];
        const bool tenBitScale = c == Cls::kTenPortable || c == Cls::k214Portable;
        if (tenBitScale && !row420) {
            const size_t j = Partner(x, samples, true);
            const rgbmodel::Rgb v = rgbmodel::Portable10(static_cast<int>(y), (s.cb[i] + s.cb[j]) >> 1,
                                                         (s.cr[i] + s.cr[j]) >> 1, rec601);
            rgb[0] = v.r << 6, rgb[1] = v.g << 6, rgb[2] = v.b << 6;
        } else if (tenBitScale) {
            auto terms = [&](size_t k) {
                auto centred = [&](const std::vector<int>& a, const std::vector<int>& b) {
                    return 16 * (mean ? (a[k] + b[k] + 1) >> 1 : a[k]) - 8192;
                };
                const i64 cb = centred(s.cb, s.cb2), cr = centred(s.cr, s.cr2);
                return Terms{(cr * m.kr) >> 16, (cb * m.kgb + cr * m.kgr) >> 16, (cb * m.kb) >> 16};
            };
            const size_t j = Partner(x, samples, false);
            const Terms t = j == i ? terms(i) : UpMean(terms(i), terms(j));
            rgb[0] = Clamp((4 * y + t.r) >> 2, 1023) << 6;
            rgb[1] = Clamp((4 * y - t.g) >> 2, 1023) << 6;
            rgb[2] = Clamp((4 * y + t.b) >> 2, 1023) << 6;
        } else {
            // The 16-bit-scale forms: Y16 = y << 6, chroma C16 - 32768.
            const bool portable = c == Cls::kShortPortable;
            auto c16 = [&](const std::vector<int>& a, const std::vector<int>& b, size_t k) -> i64 {
                if (!mean) return 64 * a[k];
                if (c != Cls::kShortPortable && c != Cls::kUcharSimd) return 64 * ((a[k] + b[k] + 1) >> 1);
                return 32 * (a[k] + b[k]);  // exact: portable RGB_SHORT and RGB_UCHAR
            };
            auto terms = [&](size_t k) { return TermsOf(m, c16(s.cb, s.cb2, k) - 32768, c16(s.cr, s.cr2, k) - 32768); };
            const size_t j = Partner(x, samples, !(portable && row420));
            Terms t = terms(i);
            if (j != i) {
                if (portable && !row420) {
                    // The chroma mean first: (C16[i] + C16[j]) / 2.
                    t = TermsOf(m, (c16(s.cb, s.cb2, i) + c16(s.cb, s.cb2, j)) / 2 - 32768,
                                (c16(s.cr, s.cr2, i) + c16(s.cr, s.cr2, j)) / 2 - 32768);
                } else {
                    t = portable ? UpMean(t, terms(j)) : FloorMean(t, terms(j));
                }
            }
            const i64 yq = 16384 * 64 * y + 8192;
            rgb[0] = Clamp((yq + t.r) >> 14, 65535);
            rgb[1] = Clamp((yq - t.g) >> 14, 65535);
            rgb[2] = Clamp((yq + t.b) >> 14, 65535);
        }
        if (c == Cls::kUcharSimd) {
            uint8_t* px = out + 4 * x;
            const int at[4] = {order == 4 ? 1 : 2, order == 4 ? 2 : 1, order == 4 ? 3 : 0, order == 4 ? 0 : 3};  // R G B A
            for (int k = 0; k < 3; ++k) px[at[k]] = static_cast<uint8_t>(rgbmodel::SimdTo8(rgb[k]));
            px[at[3]] = 255;
        } else {
            for (int& v : rgb) {
                if (c == Cls::kTenSimd) v &= 0xFFC0;
                else if (c == Cls::k214Portable || c == Cls::k214Simd) v = rgbmodel::Word214(v & ~1);
            }
            const bool bgra = order == 8;
            const int alpha = InfoOf(c).alpha;
            const int words[4] = {bgra ? rgb[2] : alpha, bgra ? rgb[1] : rgb[0], bgra ? rgb[0] : rgb[1],
                                  bgra ? alpha : rgb[2]};
            for (int k = 0; k < 4; ++k) rgbmodel::PutWord16(out + 8 * x + 2 * k, words[k]);
        }
    }
}

// Raster offset of line k of a 4:2:2 call (frame line first + k) by the scan code.
size_t RowOffset(uint32_t scan, uint32_t count, uint32_t first, uint32_t k, size_t pitch, uint16_t frameLines,
                 int32_t gap) {
    const size_t n = static_cast<size_t>(first) + k;
    const bool fields = count > 1 && (scan == 4 || scan == 128 || scan == 8 || scan == 256);
    if (!fields) return n * pitch;
    const bool evenFirst = scan == 4 || scan == 128;
    const bool second = (n % 2 == 0) != evenFirst;
    return (second ? frameLines / 2 * pitch + static_cast<size_t>(gap) : 0) + n / 2 * pitch;
}

bool KnownScan(uint32_t scan) {
    for (uint32_t s : {1u, 2u, 16u, 32u, 64u, 512u, 1024u, 4u, 128u, 8u, 256u})
        if (scan == s) return true;
    return false;
}

// ---- Known answers ---------------------------------------------------------------------------

struct Known {
    Cls cls;
    uint32_t sampling;
    bool rec601;
    uint32_t y, cb, cr;
    int r, g, b;  // stored values; -1: not checked
};

// A uniform line (4:2:2) or band of two lines (4:2:0) of 32 pixels, every pixel alike.
TEST(RgbLines10Bit, KnownAnswers) {
    const Known cases[] = {
        {Cls::kShortPortable, 1, true, 64, 512, 512, 4096, 4096, 4096},
        {Cls::kShortSimd, 1, true, 64, 512, 512, 4096, 4096, 4096},
        {Cls::kShortPortable, 256, false, 940, 512, 512, 60160, 60160, 60160},
        {Cls::kShortSimd, 256, true, 940, 512, 512, 60160, 60160, 60160},
        {Cls::kShortPortable, 1, true, 1023, 512, 512, 65472, 65472, 65472},
        {Cls::kShortSimd, 1, false, 1023, 512, 512, 65472, 65472, 65472},
        {Cls::kShortSimd, 1, true, 1024, 512, 512, 65472, 65472, 65472},  // above 1023: 1023, not 0
        {Cls::kShortPortable, 1, true, 0xFFFF, 512, 512, 65472, 65472, 65472},
        {Cls::kShortPortable, 1, true, 0, 512, 0, 0, -1, -1},
        {Cls::kShortSimd, 256, false, 0, 512, 0, 0, -1, -1},
        {Cls::kTenPortable, 1, true, 64, 512, 512, 4096, 4096, 4096},
        {Cls::kTenPortable, 256, true, 940, 512, 512, 60160, 60160, 60160},
        {Cls::kTenPortable, 1, false, 1023, 512, 512, 65472, 65472, 65472},
        {Cls::kTenPortable, 1, false, 100, 512, 513, 6528, -1, -1},
        {Cls::kTenPortable, 256, false, 100, 512, 513, 6464, -1, -1},
        {Cls::kTenPortable, 256, true, 0, 512, 0, 0, -1, -1},
        {Cls::kTenPortable, 1, true, 2000, 512, 512, 65472, 65472, 65472},
        {Cls::kUcharSimd, 1, true, 64, 512, 512, 16, 16, 16},
        {Cls::kUcharSimd, 1, true, 940, 512, 512, 235, 235, 235},
        {Cls::kUcharSimd, 256, false, 1023, 512, 512, 255, 255, 255},
        {Cls::kUcharSimd, 1, true, 0, 512, 512, 0, 0, 0},
        {Cls::kUcharSimd, 1, false, 512, 512, 1023, 255, 70, 128},
        {Cls::kUcharSimd, 1, true, 1024, 512, 512, 255, 255, 255},
        {Cls::kTenSimd, 1, true, 64, 512, 512, 4096, 4096, 4096},
        {Cls::kTenSimd, 256, false, 940, 512, 512, 60160, 60160, 60160},
        {Cls::kTenSimd, 1, false, 1023, 512, 512, 65472, 65472, 65472},
        {Cls::kTenSimd, 1, true, 100, 512, 600, 14080, 2432, 6400},
        {Cls::kTenSimd, 256, false, 100, 512, 600, 15040, 3776, 6400},
        {Cls::kTenSimd, 1, true, 500, 512, 191, 3840, -1, -1},
        {Cls::kTenSimd, 1, true, 1023, 512, 1023, 65472, -1, -1},
        {Cls::kTenSimd, 1, true, 0, 512, 0, 0, -1, -1},
        {Cls::kTenSimd, 1, true, 2000, 512, 512, 65472, 65472, 65472},
    };
    // 2.14: the grey levels of every kernel and Y 940, Cb 512, Cr 1023 (Rec.601).
    std::vector<Known> all(std::begin(cases), std::end(cases));
    for (Cls cls : {Cls::k214Portable, Cls::k214Simd})
        for (uint32_t sampling : {1u, 256u})
            for (bool rec601 : {true, false}) {
                all.push_back({cls, sampling, rec601, 64, 512, 512, 0, 0, 0});
                all.push_back({cls, sampling, rec601, 940, 512, 512, 16384, 16384, 16384});
                all.push_back({cls, sampling, rec601, 1023, 512, 512, 17936, 17936, 17936});
                all.push_back({cls, sampling, rec601, 0, 512, 512, -1197, -1197, -1197});
                all.push_back({cls, sampling, rec601, 4000, 512, 512, 17936, 17936, 17936});
            }
    for (uint32_t sampling : {1u, 256u}) {
        all.push_back({Cls::k214Portable, sampling, true, 940, 512, 1023, 17936, 9707, 16384});
        all.push_back({Cls::k214Simd, sampling, true, 940, 512, 1023, 17954, 9711, 16384});
    }
    constexpr uint16_t kW = 32;
    for (const Known& k : all)
        for (uint32_t order : {4u, 8u}) {
            const ClassInfo& c = InfoOf(k.cls);
            SCOPED_TRACE(::testing::Message() << c.name << " sampling " << k.sampling << (k.rec601 ? " 601" : " 709")
                                              << " y " << k.y << " cb " << k.cb << " cr " << k.cr << " order " << order);
            Planes p(kW, 3, 3, 1);
            for (size_t i = 0; i < 3 * kW; ++i) p.y.Set(i, k.y);
            for (size_t i = 0; i < 3 * kW / 2; ++i) p.cb.Set(i, k.cb), p.cr.Set(i, k.cr);
            auto f = Make(c);
            const FormatterInfo_t info = Info(kW, 480, k.sampling, order, k.rec601);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            BlockPlacementRecord rec;
            rec.lineInterleave = 1;
            GuardedRaster out(2 * c.pixelBytes * kW);
            ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 2, &rec), kFormatterOk);
            ASSERT_TRUE(out.GuardsIntact());
            for (size_t x = 0; x < 2 * kW; ++x) {
                const uint8_t* px = out.data() + c.pixelBytes * x;
                int v[4];  // A R G B
                if (c.pixelBytes == 4) {
                    for (int n = 0; n < 4; ++n) v[n] = px[order == 4 ? n : 3 - n];
                } else {
                    for (int n = 0; n < 4; ++n) {
                        const uint16_t w = rgbmodel::Word16(px + 2 * (order == 4 ? n : 3 - n));
                        v[n] = c.signedWords ? static_cast<int16_t>(w) : w;
                    }
                }
                ASSERT_EQ(v[0], c.alpha) << "pixel " << x;
                const int want[3] = {k.r, k.g, k.b};
                for (int n = 0; n < 3; ++n)
                    if (want[n] != -1) {
                        ASSERT_EQ(v[n + 1], want[n]) << "pixel " << x << " component " << n;
                    }
            }
        }
}

// The 8-bit store of the RGB_UCHAR class: (min(v, 65407) + 128) >> 8.
TEST(RgbLines10Bit, EightBitStoreOfSixteenBitComponents) {
    const int values[] = {53673, 65151, 65407, 65408, 65535, 0, 127, 128};
    const int bytes[] = {210, 254, 255, 255, 255, 0, 0, 1};
    rgbsimd::RgbLanes v;
    alignas(16) uint16_t lanes[8];
    for (int i = 0; i < 8; ++i) lanes[i] = static_cast<uint16_t>(values[i]);
    const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    for (int h = 0; h < 2; ++h) v.r[h] = v.g[h] = v.b[h] = c;
    uint8_t out[64];
    rgb8::StoreSimd<true>{}(v, out);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[4 * i], 255);
        for (int k = 1; k < 4; ++k) EXPECT_EQ(out[4 * i + k], bytes[i]) << values[i];
    }
}

// ---- Placement of 4:2:2 calls -----------------------------------------------------------------

// Lines of 1, 3 and 4 a call in frame order and in either field order (every alias), an even
// and an odd first line, the default and an explicit pitch, a gap before the second field:
// every raster byte against the model; the scan code is never changed, `pitch` holds the row
// pitch used; -3 for an unknown scan code with several lines, nothing written.
TEST(RgbLines10Bit, FrameAndFieldPlacement) {
    constexpr uint16_t kW = 40, kFrameLines = 12;
    uint32_t seed = 10;
    for (const ClassInfo& c : kClasses)
        for (uint32_t scan : {1u, 2u, 16u, 32u, 64u, 512u, 1024u, 4u, 128u, 8u, 256u, 3u, 0u})
            for (uint32_t count : {1u, 3u, 4u})
                for (uint32_t first : {0u, 2u, 3u}) {
                    const int32_t rowBytes = (scan + count) % 2 ? 0 : static_cast<int32_t>(c.pixelBytes * kW + 24);
                    const int32_t gap = first == 2 ? 40 : 0;
                    const uint32_t order = (scan + first) % 2 ? 4 : 8;
                    SCOPED_TRACE(::testing::Message() << c.name << " scan " << scan << " count " << count << " first "
                                                      << first << " rowBytes " << rowBytes << " gap " << gap);
                    const Planes p(kW, count, count, seed += 3);
                    auto f = Make(c);
                    const FormatterInfo_t info = Info(kW, kFrameLines, 1, order, true, scan, rowBytes, gap);
                    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                    const size_t natural = c.pixelBytes * kW;
                    const size_t pitch = rowBytes != 0 ? static_cast<size_t>(rowBytes) : natural;
                    GuardedRaster out(pitch * (kFrameLines + 2) + static_cast<size_t>(gap));
                    std::vector<uint8_t> want(out.size(), kCanary);
                    const bool known = count <= 1 || KnownScan(scan);
                    for (uint32_t k = 0; known && k < count; ++k)
                        ModelLine(c.cls, false, SamplesOf(p, k, k, -1), order, true,
                                  &want[RowOffset(scan, count, first, k, pitch, kFrameLines, gap)]);
                    EXPECT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), first, count, nullptr),
                              known ? kFormatterOk : kFormatterUnknownScan);
                    EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
                    EXPECT_EQ(f->scanCode, scan);
                    EXPECT_EQ(f->pitch, known ? pitch : natural);
                }
}

// ---- 4:2:0 line pairs -------------------------------------------------------------------------

// Band line L of a call of `count` lines: luma buffer line 2L; chroma line k (buffer line
// 2k) or the mean of two, by the record's flags; chroma lines outside the given ones
// (0 .. ceil(count / 2) - 1) replaced by the nearest given.
struct BandLine {
    int luma, a, b;  // b == a: no mean
};
std::vector<BandLine> BandPlan(bool pairing, bool top, bool bottom, int count) {
    std::vector<BandLine> lines;
    const int h = count / 2, given = (count + 1) / 2;
    auto add = [&](int l, int a, int b) {
        a = std::clamp(a, 0, given - 1), b = std::clamp(b, 0, given - 1);
        lines.push_back({2 * l, 2 * a, 2 * b});
    };
    for (int l = 0; l < 2 * h; ++l) {
        const int k = l / 2;
        if (!pairing) {
            if (l % 2 == 0) add(l, k, k);
            else if (k == h - 1 && bottom) add(l, k, k);
            else add(l, k, k + 1);
        } else {
            if (l % 2 == 1) add(l, k, k);
            else if (k == 0 && top) add(l, 0, 0);
            else add(l, k - 1, k);
        }
    }
    return lines;
}

struct BandCase {
    bool pairing, top, bottom;
    int count;
    uint8_t interleave;
    bool padded;  // rows of outputRowBytes = natural + 8 (else 0: the natural pitch)
};

// Every flag combination at 0, 1, 2, 4 and 5 lines, orders 4, 8 and 2 (portable forms: A R G B),
// both matrices, lines 1 or 2 row pitches apart; exact-size planes of the lines read.
TEST(RgbLines10Bit, LinePairsFollowTheBandPlan) {
    constexpr uint16_t kW = 40;
    std::vector<BandCase> cases;
    for (int flags = 0; flags < 8; ++flags)
        for (int count : {0, 1, 2, 4, 5})
            cases.push_back({(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, count,
                             static_cast<uint8_t>(count % 2 ? 2 : 1), (flags + count) % 3 == 0});
    uint32_t seed = 500;
    int variant = 0;
    for (const ClassInfo& c : kClasses)
        for (const BandCase& b : cases) {
            ++variant;
            const uint32_t orders[] = {4, 8, 2};
            const uint32_t order = c.portable ? orders[variant % 3] : orders[variant % 2];
            const bool rec601 = variant % 4 < 2;
            SCOPED_TRACE(::testing::Message() << c.name << " pairing " << b.pairing << " top " << b.top << " bottom "
                                              << b.bottom << " count " << b.count << " order " << order
                                              << (rec601 ? " 601" : " 709"));
            const int h = b.count / 2;
            const size_t lumaLines = h > 0 ? static_cast<size_t>(4 * h - 1) : 0;
            const size_t chromaLines = b.count > 0 ? static_cast<size_t>(2 * ((b.count + 1) / 2) - 1) : 0;
            const Planes p(kW, lumaLines, chromaLines, seed += 5);
            const size_t natural = c.pixelBytes * kW;
            const size_t pitch = b.padded ? natural + 8 : natural;
            auto f = Make(c);
            const FormatterInfo_t info =
                Info(kW, 480, 256, order, rec601, 1, b.padded ? static_cast<int32_t>(pitch) : 0);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            BlockPlacementRecord rec;
            rec.chromaPairing = b.pairing ? 3 : 0;
            rec.topEdge = b.top ? 5 : 0;
            rec.bottomEdge = b.bottom ? 1 : 0;
            rec.lineInterleave = b.interleave;
            const size_t rows = static_cast<size_t>(std::max(2 * h, 1));
            GuardedRaster out((rows - 1) * pitch * b.interleave + natural, variant % 3);
            std::vector<uint8_t> want(out.size(), kCanary);
            const std::vector<BandLine> plan = BandPlan(b.pairing, b.top, b.bottom, b.count);
            for (size_t l = 0; l < plan.size(); ++l) {
                const BandLine& bl = plan[l];
                ModelLine(c.cls, true, SamplesOf(p, bl.luma, bl.a, bl.b == bl.a ? -1 : bl.b), order, rec601,
                          &want[l * pitch * b.interleave]);
            }
            // firstLine does not move the band.
            ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 5, b.count, &rec), kFormatterOk);
            EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
        }
}

// ---- Widths ----------------------------------------------------------------------------------

// Widths of whole groups and with a partial last group, both paths: exactly pixels 0 .. W - 1
// of each row (canaries between the rows), nothing read past the exact-size planes; words
// above 1023 among the samples.
TEST(RgbLines10Bit, EveryWidthMatchesTheModel) {
    const uint16_t widths[] = {720, 360, 40, 16, 17, 1, 33, 2};
    uint32_t seed = 900;
    int variant = 0;
    for (const ClassInfo& c : kClasses)
        for (uint16_t w : widths)
            for (uint32_t sampling : {1u, 256u}) {
                ++variant;
                const uint32_t order = variant % 2 ? 8 : 4;
                const bool rec601 = variant % 3 != 0;
                SCOPED_TRACE(::testing::Message() << c.name << " width " << w << " sampling " << sampling << " order "
                                                  << order << (rec601 ? " 601" : " 709"));
                // 4:2:2: two lines; 4:2:0: a call of 3 lines (band lines 0 and 1, the second
                // from the mean of chroma buffer lines 0 and 2).
                const bool band = sampling == 256;
                const Planes p(w, band ? 3 : 2, band ? 3 : 2, seed += 7, 1100);
                const size_t natural = c.pixelBytes * w, pitch = natural + 16;
                auto f = Make(c);
                const FormatterInfo_t info = Info(w, 480, sampling, order, rec601, 1, static_cast<int32_t>(pitch));
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec;
                rec.lineInterleave = 1;
                GuardedRaster out(pitch + natural, variant % 4);
                std::vector<uint8_t> want(out.size(), kCanary);
                ModelLine(c.cls, band, SamplesOf(p, 0, 0, -1), order, rec601, want.data());
                ModelLine(c.cls, band, band ? SamplesOf(p, 2, 0, 2) : SamplesOf(p, 1, 1, -1), order, rec601,
                          &want[pitch]);
                ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, band ? 3 : 2, &rec),
                          kFormatterOk);
                EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
            }
}

// ---- Twins and invariants ---------------------------------------------------------------------

// 16-bit RGB: on 4:2:2 lines the portable and SIMD forms give the same colour words (alpha
// 0 against 65535).
TEST(RgbLines10Bit, SixteenBitTwinsAgreeOnFourTwoTwoLines) {
    uint32_t seed = 70;
    for (uint16_t w : {720, 40, 17})
        for (uint32_t order : {4u, 8u})
            for (bool rec601 : {true, false}) {
                SCOPED_TRACE(::testing::Message() << "width " << w << " order " << order << (rec601 ? " 601" : " 709"));
                const Planes p(w, 3, 3, seed += 3, 65535);
                std::vector<uint8_t> rows[2];
                for (Cls cls : {Cls::kShortPortable, Cls::kShortSimd}) {
                    auto f = Make(InfoOf(cls));
                    const FormatterInfo_t info = Info(w, 480, 1, order, rec601);
                    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                    GuardedRaster out(3 * 8 * w);
                    ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 3, nullptr),
                              kFormatterOk);
                    ASSERT_TRUE(out.GuardsIntact());
                    rows[cls == Cls::kShortSimd].assign(out.data(), out.data() + out.size());
                }
                const size_t alpha = order == 4 ? 0 : 3;
                for (size_t px = 0; px < rows[0].size() / 8; ++px)
                    for (size_t k = 0; k < 4; ++k) {
                        const int a = rgbmodel::Word16(&rows[0][8 * px + 2 * k]);
                        const int b = rgbmodel::Word16(&rows[1][8 * px + 2 * k]);
                        if (k == alpha) {
                            ASSERT_EQ(a, 0);
                            ASSERT_EQ(b, 65535);
                        } else {
                            ASSERT_EQ(a, b) << "pixel " << px << " word " << k;
                        }
                    }
            }
}

// The portable and SIMD forms of the 10-in-16 and 2.14 layouts on 4:2:2 lines, alpha 0
// against the SIMD alpha. 10-in-16: colour words within two 10-bit steps (128: the portable
// form rounds to nearest after a truncated chroma mean, the SIMD form floors the exact value);
// 2.14: within 28.
TEST(RgbLines10Bit, TenBitRoundingTwinsAgree) {
    const struct {
        Cls portable, simd;
        int bound;
    } pairs[] = {{Cls::kTenPortable, Cls::kTenSimd, 128}, {Cls::k214Portable, Cls::k214Simd, 28}};
    uint32_t seed = 170;
    for (const auto& pair : pairs)
        for (uint16_t w : {720, 48, 21})
            for (uint32_t order : {4u, 8u})
                for (bool rec601 : {true, false}) {
                    SCOPED_TRACE(::testing::Message() << InfoOf(pair.simd).name << " width " << w << " order " << order
                                                      << (rec601 ? " 601" : " 709"));
                    const Planes p(w, 3, 3, seed += 3);
                    std::vector<int> words[2];
                    for (Cls cls : {pair.portable, pair.simd}) {
                        const ClassInfo& c = InfoOf(cls);
                        auto f = Make(c);
                        const FormatterInfo_t info = Info(w, 480, 1, order, rec601);
                        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                        GuardedRaster out(3 * 8 * w);
                        ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 3, nullptr),
                                  kFormatterOk);
                        ASSERT_TRUE(out.GuardsIntact());
                        for (size_t i = 0; i < out.size(); i += 2) {
                            const uint16_t v = rgbmodel::Word16(out.data() + i);
                            words[cls == pair.simd].push_back(c.signedWords ? static_cast<int16_t>(v) : v);
                        }
                    }
                    const size_t alpha = order == 4 ? 0 : 3;
                    int worst = 0;
                    for (size_t i = 0; i < words[0].size(); ++i) {
                        if (i % 4 == alpha) {
                            ASSERT_EQ(words[0][i], 0);
                            ASSERT_EQ(words[1][i], InfoOf(pair.simd).alpha);
                        } else {
                            worst = std::max(worst, std::abs(words[0][i] - words[1][i]));
                        }
                    }
                    EXPECT_LE(worst, pair.bound);
                }
}

// The 10-in-16 SIMD form means the chroma products of the odd pixels: Y 500, Cb 512, Cr 600
// then 601 (Rec.601) give R 620 in pixel 0 and 621 (the mean 600.5) in pixel 1.
TEST(RgbLines10Bit, TenInSixteenSimdMeansTheProducts) {
    constexpr uint16_t kW = 16;
    Planes p(kW, 1, 1, 1);
    for (size_t i = 0; i < kW; ++i) p.y.Set(i, 500);
    for (size_t i = 0; i < kW / 2; ++i) p.cb.Set(i, 512), p.cr.Set(i, i == 0 ? 600 : 601);
    auto f = Make(InfoOf(Cls::kTenSimd));
    const FormatterInfo_t info = Info(kW, 480, 1, 4, true);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    GuardedRaster out(8 * kW, 2);
    ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 1, nullptr), kFormatterOk);
    EXPECT_EQ(rgbmodel::Word16(out.data() + 2), 620 << 6);
    EXPECT_EQ(rgbmodel::Word16(out.data() + 8 + 2), 621 << 6);
}

// 10-bit samples 4b and decoded block samples 64b of a 4:2:2 macroblock laid out alike give
// the SIMD block writers' pixels: the 16-bit RGB block words are min(65535, v + (v >> 8)) of
// the line words v; the 10-in-16 and 2.14 words and the 8-bit RGB bytes are the same.
TEST(RgbLines10Bit, SimdLinesMatchTheBlockWriters) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> sample(0, 255);
    for (const ClassInfo& c :
         {InfoOf(Cls::kShortSimd), InfoOf(Cls::kUcharSimd), InfoOf(Cls::kTenSimd), InfoOf(Cls::k214Simd)})
        for (uint32_t order : {4u, 8u})
            for (bool rec601 : {true, false}) {
                SCOPED_TRACE(::testing::Message() << c.name << " order " << order << (rec601 ? " 601" : " 709"));
                // Luma blocks 0 (left) and 1 (right), Cr block 2, Cb block 3: row r, 16 pixels.
                std::vector<int16_t> area(512);
                Planes p(16, 8, 8, 1);
                for (int r = 0; r < 8; ++r) {
                    for (int x = 0; x < 16; ++x) {
                        const int b = sample(rng);
                        area[static_cast<size_t>(64 * (x / 8) + 8 * r + x % 8)] = static_cast<int16_t>(64 * b);
                        p.y.Set(static_cast<size_t>(16 * r + x), static_cast<uint32_t>(4 * b));
                    }
                    for (int i = 0; i < 8; ++i) {
                        const int cr = sample(rng), cb = sample(rng);
                        area[static_cast<size_t>(128 + 8 * r + i)] = static_cast<int16_t>(64 * cr);
                        area[static_cast<size_t>(192 + 8 * r + i)] = static_cast<int16_t>(64 * cb);
                        p.cr.Set(static_cast<size_t>(8 * r + i), static_cast<uint32_t>(4 * cr));
                        p.cb.Set(static_cast<size_t>(8 * r + i), static_cast<uint32_t>(4 * cb));
                    }
                }
                FormatterOptions options(0, 0);
                std::unique_ptr<CDCTOutputFormatter> blocks(
                    CreateOutputFormatter(&options, c.layout, 1, 0, kColorFamilyRGB));
                FormatterInfo_t info = mbmodel::BlockInfo(mbmodel::Kind::k422, 1, 1, order, 0, 0, 4, 16, 8);
                info.colorFamily = kColorFamilyRGB;
                info.rgbMatrixFlag = rec601 ? 1 : 0;
                ASSERT_EQ(blocks->Initialize(&info), kFormatterOk);
                std::vector<uint8_t> fromBlocks(c.pixelBytes * 16 * 8), fromLines(fromBlocks.size());
                BlockPlacementRecord rec = mbmodel::DecodeRecord(mbmodel::Kind::k422);
                ASSERT_EQ(blocks->FormatBlocks(area.data(), fromBlocks.data(), 0, 1, &rec), kFormatterOk);
                auto lines = Make(c);
                ASSERT_EQ(lines->Initialize(&info), kFormatterOk);
                ASSERT_EQ(lines->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), fromLines.data(), 0, 8, nullptr),
                          kFormatterOk);
                if (c.cls != Cls::kShortSimd) {
                    EXPECT_EQ(fromLines, fromBlocks);
                    continue;
                }
                for (size_t i = 0; i < fromLines.size(); i += 2) {
                    const int v = rgbmodel::Word16(&fromLines[i]);
                    ASSERT_EQ(std::min(65535, v + (v >> 8)), rgbmodel::Word16(&fromBlocks[i])) << "word " << i / 2;
                }
            }
}

// ---- Refusals --------------------------------------------------------------------------------

// -1 not ready, -2 a null line, destination or (4:2:0) record, -3 an unknown scan code with
// several lines (either sampling code), 12 a sampling code other than 1 and 256 and, in the
// SIMD forms, 3 an order code other than 4 and 8: nothing written. No lines: 0.
TEST(RgbLines10Bit, RefusalsWriteNothing) {
    constexpr uint16_t kW = 32;
    const Planes p(kW, 4, 4, 3);
    for (const ClassInfo& c : kClasses) {
        SCOPED_TRACE(c.name);
        GuardedRaster out(4 * c.pixelBytes * kW);
        auto f = Make(c);
        BlockPlacementRecord rec;
        rec.lineInterleave = 1;
        EXPECT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 2, &rec), kFormatterNotReady);
        auto run = [&](const FormatterInfo_t& info, uint32_t count, const BlockPlacementRecord* r) {
            EXPECT_EQ(f->Initialize(&info), kFormatterOk);
            return f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, count,
                                  const_cast<BlockPlacementRecord*>(r));
        };
        for (uint32_t sampling : {1u, 256u}) {
            const FormatterInfo_t info = Info(kW, 480, sampling, 4, true);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatLines(nullptr, p.cb.data(), p.cr.data(), out.data(), 0, 2, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(p.y.data(), nullptr, p.cr.data(), out.data(), 0, 2, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(p.y.data(), p.cb.data(), nullptr, out.data(), 0, 2, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), nullptr, 0, 2, &rec), kFormatterNullPointer);
            EXPECT_EQ(run(info, 0, &rec), kFormatterOk);
            const int32_t padded = static_cast<int32_t>(c.pixelBytes * kW + 16);
            EXPECT_EQ(run(Info(kW, 480, sampling, 4, true, 3, padded), 2, &rec), kFormatterUnknownScan);
            EXPECT_EQ(f->pitch, c.pixelBytes * kW);
        }
        EXPECT_EQ(run(Info(kW, 480, 256, 4, true), 2, nullptr), kFormatterNullPointer);
        for (uint32_t sampling : {8u, 32u, 0u, 2u})
            EXPECT_EQ(run(Info(kW, 480, sampling, 4, true), 2, &rec), kFormatterBadSampling) << sampling;
        for (uint32_t order : {2u, 0u, 1u})
            for (uint32_t sampling : {1u, 256u}) {
                const FormatterResult r = run(Info(kW, 480, sampling, order, true), 2, &rec);
                if (c.portable) {
                    EXPECT_EQ(r, kFormatterOk);
                    out = GuardedRaster(4 * c.pixelBytes * kW);
                } else {
                    EXPECT_EQ(r, kFormatterNotSupported) << order;
                }
            }
        EXPECT_TRUE(out.Untouched());
    }
}

}  // namespace

// 10-bit planar lines into the YCbCr rasters beyond 8 bits (the `_10BitIn` classes of the 10
// bits in 16, 2.14, float and 8+2 layouts, portable and SIMD, and the portable V210 one):
// every byte of canary-guarded rasters (both 8+2 planes) from lines of exactly the words a
// call may read, against a model written from the placements, the 4:2:0 chroma tables, the
// Rec.601 -> Rec.709 line conversion and the layouts' element rules; the worked values; the
// SIMD forms against the portable ones; refusals. The caller's lines and the formatter's
// scan code come out of every call as they went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "formatters/aligned_alloc.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/yuv10_output_10bit.h"
#include "formatters/yuv16/yuv16_output_10bit.h"
#include "tests/support/yuv8lines_canary.h"
#include "tests/support/yuv_wide_model.h"

namespace {

using namespace widemodel;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;
using yuv8lines_test::RandomPlane;

bool HasSimd(Layout l) { return l != Layout::kV210; }

std::unique_ptr<CDCTOutputFormatter> Make(Layout l, bool portable) {
    const FormatterOptions options(portable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, CodeOf(l), 1, 1, 4));
}

// ---- Model ---------------------------------------------------------------------------------------

// Lines of 16-bit words stored as bytes.
struct Words {
    std::vector<uint8_t> bytes;
    int At(size_t i) const {
        uint16_t w;
        std::memcpy(&w, bytes.data() + 2 * i, 2);
        return w;
    }
};
Words RandomWords(size_t n, uint32_t seed, uint32_t lo, uint32_t hi) {
    const auto v = RandomPlane<uint16_t>(n, seed, lo, hi);
    Words w{std::vector<uint8_t>(2 * n)};
    std::memcpy(w.bytes.data(), v.data(), w.bytes.size());
    return w;
}

// Rec.601 <-> Rec.709 of one 10-bit pair by colour family (8, 4; others unchanged), inputs
// modulo 4096, results 0..1023.
void Convert10(uint32_t family, int& y0, int& y1, int& cb, int& cr) {
    int s = 0, p1 = 0, p2 = 0, q1 = 0, q2 = 0, r1 = 0, r2 = 0;
    if (family == 8) s = 1, p1 = 15145, p2 = 27255, q1 = 4886, q2 = 30046, r1 = 19674, r2 = 6639;
    if (family == 4) s = -1, p1 = 13017, p2 = 25126, q1 = 2660, q2 = 29007, r1 = 18993, r2 = 4352;
    auto c = [](int v) { return std::clamp(v, 0, 1023); };
    const int u = (cb & 0xFFF) - 512, v = (cr & 0xFFF) - 512;
    const int t = (p1 * u + p2 * v + 65536) >> 17;
    const int d = (q1 * u + q2 * v + 131072) >> 18, e = (r1 * u + r2 * v + 131072) >> 18;
    y0 = c((y0 & 0xFFF) - s * t), y1 = c((y1 & 0xFFF) - s * t);
    cb = c((cb & 0xFFF) + s * d), cr = c((cr & 0xFFF) + s * e);
}

struct Call {
    Layout layout;
    bool portable;
    uint32_t sampling = 1;
    uint16_t width = 64;
    uint16_t frameLines = 8;
    int32_t rowBytes = 0;
    uint32_t scan = 1;
    int32_t gap = 0;
    uint32_t first = 0;
    uint32_t count = 2;
    uint32_t order = 1;
    uint32_t family = 4;  // 8: converted
    bool phase = false, top = false, bottom = false;
    uint8_t interleave = 1;
};
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << NameOf(c.layout) << (c.portable ? " portable" : " simd") << " sampling " << c.sampling << " w "
              << c.width << " lines " << c.frameLines << " rowBytes " << c.rowBytes << " scan " << c.scan << " gap "
              << c.gap << " first " << c.first << " count " << c.count << " order " << c.order << " family "
              << c.family << " phase " << c.phase << " top " << c.top << " bottom " << c.bottom << " interleave "
              << int(c.interleave);
}

bool FieldScan(uint32_t scan) { return scan == 4 || scan == 128 || scan == 8 || scan == 256; }

// The stride S of a line, the second field's distance, and the element bytes of a pixel.
size_t StrideOf(const Call& c) {
    const size_t w = c.width, r = static_cast<size_t>(c.rowBytes);
    switch (c.layout) {
    case Layout::k28: return std::max(2 * w, r);
    case Layout::kV210: return std::max<size_t>(r, 128 * ((w + 47) / 48));
    case Layout::kFloat: return std::max(r, 8 * w);  // row bytes raised to the line's
    default: return std::max(r, 4 * w);
    }
}
size_t FieldOf(const Call& c, size_t s) {
    const size_t rows = c.layout == Layout::k28 ? s + s / 4 : s;
    return (c.frameLines / 2) * rows + static_cast<size_t>(c.gap);
}

// Where output line k (4:2:2) or band line j (4:2:0) goes: the field part and the offset
// within it (8+2: the low bits at field + offset / 4).
struct Where {
    size_t field, offset;
};
Where LineAt(const Call& c, uint32_t k) {
    const size_t s = StrideOf(c), n = c.first + k;
    if (c.count <= 1 || !FieldScan(c.scan)) return {0, n * s};
    const bool even = n % 2 == 0, evenFirst = c.scan == 4 || c.scan == 128;
    return {even == evenFirst ? 0 : FieldOf(c, s), (n / 2) * s};
}
Where BandAt(const Call& c, uint32_t j) {
    const size_t s = StrideOf(c), step = (c.interleave != 0 ? c.interleave : 1) * s;
    switch (c.layout) {
    case Layout::k28: {
        const Where base = LineAt(c, c.phase ? 1 : 0);
        return {base.field, base.offset + j * step};
    }
    case Layout::kV210: return {0, j * (FieldScan(c.scan) ? s : 2 * s)};
    default: return {0, j * step};
    }
}

// One prepared line of the model: values after saturation, conversion, limits and means.
struct ModelLine {
    std::vector<int> y, cb, cr;
};
ModelLine Prepare(const Call& c, const Words& y, const Words& cb, const Words& cr, size_t luma, size_t a, size_t b) {
    const size_t w = c.width, h = w / 2;
    const bool convert = c.family == 8, mean = a != b, limit = !c.portable && c.layout == Layout::k2_14;
    auto sat = [](int v) { return std::min(v, 1023); };
    ModelLine m{std::vector<int>(w), std::vector<int>(h), std::vector<int>(h)};
    std::vector<int> ea(h), er(h);  // the earlier chroma line of a mean
    for (size_t i = 0; i < w; ++i) m.y[i] = sat(y.At(luma * w + i));
    for (size_t i = 0; i < h; ++i) {
        m.cb[i] = sat(cb.At(b * h + i)), m.cr[i] = sat(cr.At(b * h + i));
        ea[i] = sat(cb.At(a * h + i)), er[i] = sat(cr.At(a * h + i));
    }
    auto lim = [](int v) { return std::clamp(v, 4, 1019); };
    if (c.layout == Layout::kV210 && mean)  // meaned, then converted
        for (size_t i = 0; i < h; ++i) m.cb[i] = (m.cb[i] + ea[i] + 1) / 2, m.cr[i] = (m.cr[i] + er[i] + 1) / 2;
    for (size_t i = 0; i < h; ++i) {
        if (convert) {
            Convert10(c.family, m.y[2 * i], m.y[2 * i + 1], m.cb[i], m.cr[i]);
            int z0 = 0, z1 = 0;
            Convert10(c.family, z0, z1, ea[i], er[i]);
        }
        if (limit) {
            m.y[2 * i] = lim(m.y[2 * i]), m.y[2 * i + 1] = lim(m.y[2 * i + 1]);
            m.cb[i] = lim(m.cb[i]), m.cr[i] = lim(m.cr[i]), ea[i] = lim(ea[i]), er[i] = lim(er[i]);
        }
        if (mean && c.layout != Layout::kV210) m.cb[i] = (m.cb[i] + ea[i] + 1) / 2, m.cr[i] = (m.cr[i] + er[i] + 1) / 2;
    }
    return m;
}


// The raster (and, for 8+2, the low-bit plane) a model line writes.
struct Planes {
    std::vector<uint8_t> main, low;
};
void WriteModelLine(const Call& c, const ModelLine& m, Where at, Planes& p) {
    const bool chromaFirst = c.order == 2;
    const int pos[4] = {chromaFirst ? 1 : 0, chromaFirst ? 0 : 1, chromaFirst ? 3 : 2, chromaFirst ? 2 : 3};
    const size_t pairs = c.width / 2;
    auto operand = [&](int v) {
        const int x = 64 * v;
        return !c.portable && (c.layout == Layout::k10_6 || c.layout == Layout::k28) ? std::clamp(x, 256, 65279) : x;
    };
    if (c.layout == Layout::kV210) {
        uint8_t* out = p.main.data() + at.field + at.offset;
        std::fill(out, out + c.rowBytes, 0);
        std::vector<uint32_t> fields;
        for (size_t k = 0; k < pairs; ++k)
            for (int v : {m.cb[k], m.y[2 * k], m.cr[k], m.y[2 * k + 1]}) fields.push_back(static_cast<uint32_t>(v));
        for (size_t i = 0; i < fields.size(); i += 3) {
            uint32_t word = 0;
            for (size_t k = 0; k < 3 && i + k < fields.size(); ++k) word |= fields[i + k] << (10 * k);
            std::memcpy(out + 4 * (i / 3), &word, 4);
        }
        return;
    }
    for (size_t k = 0; k < pairs; ++k) {
        const int v[4] = {operand(m.y[2 * k]), operand(m.cb[k]), operand(m.y[2 * k + 1]), operand(m.cr[k])};
        if (c.layout == Layout::k28) {
            uint8_t* main = p.main.data() + at.field + at.offset + 4 * k;
            uint8_t& low = p.low[at.field + at.offset / 4 + k];
            low = 0;
            for (int e = 0; e < 4; ++e) {
                main[pos[e]] = static_cast<uint8_t>(v[e] >> 8);
                low = static_cast<uint8_t>(low | ((v[e] >> 6) & 3) << (2 * pos[e]));
            }
            continue;
        }
        const size_t eb = c.layout == Layout::kFloat ? 4 : 2;
        uint8_t* out = p.main.data() + at.field + at.offset + 4 * eb * k;
        for (int e = 0; e < 4; ++e) {
            const bool luma = e % 2 == 0;
            if (c.layout == Layout::kFloat) {
                const float f = luma ? LumaF(v[e]) : ChromaF(v[e]);
                std::memcpy(out + 4 * pos[e], &f, 4);
            } else {
                const uint16_t w = static_cast<uint16_t>(c.layout == Layout::k10_6 ? v[e]
                                                                                    : (luma ? Luma214(v[e]) : Chroma214(v[e])));
                std::memcpy(out + 2 * pos[e], &w, 2);
            }
        }
    }
}

// Band line j of a 4:2:0 call: luma line 2j, chroma lines (a, b) of the input (b == a: one).
void BandLines(const Call& c, uint32_t j, size_t& luma, size_t& a, size_t& b) {
    const int n = static_cast<int>(c.count), rows = 2 * (n / 2), k = static_cast<int>(j) / 2;
    const bool last = static_cast<int>(j) == rows - 1;
    // The nearest given line of the field: input chroma lines 0, 2, ... up to n - 1.
    auto clampLine = [n](int v) { return static_cast<size_t>(std::clamp(v, 0, (n - 1) & ~1)); };
    int x, y;
    if (!c.phase) {
        if (j % 2 == 0) x = y = 2 * k;
        else if (last && c.bottom) x = y = 2 * k;
        else x = 2 * k, y = 2 * k + 2;
    } else {
        if (j % 2 == 1) x = y = 2 * k;
        else if (k == 0) x = y = 0;  // line -2 (or the first-band rule): the first given line
        else x = 2 * k - 2, y = 2 * k;
    }
    luma = 2 * j;
    a = clampLine(x);
    b = clampLine(y);
}

// Runs one call against the model. Returns the result of the call.
FormatterResult RunCall(const Call& c, uint32_t seed, FormatterResult answer = kFormatterOk) {
    SCOPED_TRACE(::testing::Message() << c);
    const size_t w = c.width, s = StrideOf(c);
    const bool lines420 = c.sampling != 1;
    const uint32_t rows = lines420 ? 2 * (c.count / 2) : c.count;
    // Exactly the words the call may read: 4:2:0 luma up to line 2 (rows - 1), chroma count
    // lines; 4:2:2 count lines of each.
    const size_t lumaLines = lines420 ? (rows == 0 ? 1 : 2 * rows - 1) : std::max<uint32_t>(c.count, 1);
    const size_t chromaLines = std::max<uint32_t>(c.count, 1);
    const Words y = RandomWords(lumaLines * w, seed, 0, 1100);
    const Words cb = RandomWords(chromaLines * (w / 2), seed + 1, 0, 1100);
    const Words cr = RandomWords(chromaLines * (w / 2), seed + 2, 0, 1100);
    const Words y0 = y, cb0 = cb, cr0 = cr;

    // Extent: the last line written plus a stride, in both fields.
    size_t extent = s, lowExtent = 16;
    for (uint32_t k = 0; k < std::max<uint32_t>(rows, 1); ++k) {
        const Where at = lines420 ? BandAt(c, k) : LineAt(c, k);
        extent = std::max(extent, at.field + at.offset + s);
        lowExtent = std::max(lowExtent, at.field + (at.offset + s) / 4);
    }
    GuardedRaster main(extent, 1), low(c.layout == Layout::k28 ? lowExtent : 16, 3), dest(16);
    Planes want{std::vector<uint8_t>(main.size(), kCanary), std::vector<uint8_t>(low.size(), kCanary)};
    if (answer == kFormatterOk && (c.sampling == 1 || c.sampling == 256) && !(lines420 && c.count < 2))
        for (uint32_t k = 0; k < rows; ++k) {
            size_t luma = k, a = k, b = k;
            if (lines420) BandLines(c, k, luma, a, b);
            WriteModelLine(c, Prepare(c, y, cb, cr, luma, a, b), lines420 ? BandAt(c, k) : LineAt(c, k), want);
        }

    auto f = Make(c.layout, c.portable);
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return kFormatterNotReady;
    FormatterInfo_t info = yuv8lines_test::MakeInfo(c.width, c.frameLines, c.sampling, 1, c.order, c.family, c.rowBytes,
                                                    c.scan);
    info.interFieldGap = c.gap;
    EXPECT_GE(f->Initialize(&info), -4);
    BlockPlacementRecord rec;
    rec.chromaPairing = c.phase ? 7 : 0;
    rec.topEdge = c.top ? 1 : 0;
    rec.bottomEdge = c.bottom ? 2 : 0;
    rec.lineInterleave = c.interleave;
    rec.chromaRowPerLine = 1;  // not read: the 4:2:0 lines are always in pairs
    uint8_t* out = main.data();
    if (c.layout == Layout::k28) {
        rec.planePointers[BlockPlacementRecord::kBlockPlane] = main.data();
        rec.planePointers[BlockPlacementRecord::kLowBitsPlane] = low.data();
        out = dest.data();  // not written
    }
    const FormatterResult r = f->FormatLines(y.bytes.data(), cb.bytes.data(), cr.bytes.data(), out, c.first, c.count,
                                             &rec);
    EXPECT_EQ(r, answer);
    EXPECT_TRUE(yuv8lines_test::SameBytes(main, want.main));
    EXPECT_TRUE(yuv8lines_test::SameBytes(low, want.low));
    EXPECT_TRUE(dest.Untouched());
    EXPECT_EQ(f->scanCode, c.scan);  // never forced to frame order
    EXPECT_TRUE(y.bytes == y0.bytes && cb.bytes == cb0.bytes && cr.bytes == cr0.bytes);  // the caller's lines
    return r;
}

// ---- Placement and plans ----------------------------------------------------------------------------

// 4:2:2 lines: frame and field placement (scan codes 1, 4, 8, 128, 256, 64), odd first lines
// by frame-line parity, the inter-field gap (8+2 and V210 too), counts 1 (frame placement
// whatever the scan code), 3 and 4; row bytes above and below the natural ones; order codes
// 0, 1, 2 (the SIMD forms as the portable ones); conversion; widths not a multiple of 16.
TEST(WideLines10Bit, FourTwoTwoLinesMatchTheModel) {
    uint32_t seed = 10;
    for (Layout l : kLayouts)
        for (bool portable : {true, false}) {
            if (!portable && !HasSimd(l)) continue;
            const Call calls[] = {
                {l, portable, 1, 64, 8, 0, 1, 0, 0, 3},
                {l, portable, 1, 64, 8, 0, 4, 16, 0, 4, 2},
                {l, portable, 1, 64, 8, 0, 8, 16, 2, 3, 0},
                {l, portable, 1, 40, 8, 0, 128, 0, 1, 4, 1, 8},
                {l, portable, 1, 40, 10, 0, 256, 32, 3, 2, 2, 8},
                {l, portable, 1, 64, 8, 0, 4, 0, 3, 1},  // one line: frame placement, scan code kept
                {l, portable, 1, 22, 8, 0, 64, 0, 0, 2, 1},
                {l, portable, 1, 48, 8, 512, 1, 0, 1, 2, 2},
                {l, portable, 1, 48, 8, 100, 1, 0, 0, 2, 1},
            };
            for (const Call& c : calls) RunCall(c, seed += 3);
        }
}

// 4:2:0 lines of one field: the chroma tables with the phase and both edge flags, counts 2 to
// 5 (5 writes four lines), interleave 2 and 0, conversion (the converted chroma lines meaned,
// V210 meaned then converted), the band placements of each layout (8+2 from the line after
// the first with the phase; V210 two strides apart for frame codes).
TEST(WideLines10Bit, FourTwoZeroBandsMatchTheModel) {
    uint32_t seed = 100;
    for (Layout l : kLayouts)
        for (bool portable : {true, false}) {
            if (!portable && !HasSimd(l)) continue;
            for (uint32_t count : {2u, 4u, 5u})
                for (int flags = 0; flags < 8; ++flags) {
                    Call c{l, portable, 256, 48, 16, 0, 1, 0, 0, count, 2, 4};
                    c.phase = flags & 1, c.top = flags & 2, c.bottom = flags & 4;
                    c.family = flags == 5 ? 8 : 4;
                    c.interleave = flags == 3 ? 2 : (flags == 6 ? 0 : 1);
                    RunCall(c, seed += 3);
                }
            RunCall({l, portable, 256, 64, 16, 0, 4, 8, 0, 4, 1, 8, true}, seed += 3);  // field code
            RunCall({l, portable, 256, 40, 16, 400, 8, 0, 0, 3, 1, 4, false, false, true, 2}, seed += 3);
        }
}

// The stated placements: 720 pixels of 480 lines, row bytes 0 (16-bit: P = 2880), scan code 4,
// two lines: line 1 at 691200, with a gap of 64 at 691264, line 0 there with scan code 8; 8+2
// (S = 1440): line 1 432000 bytes on in both planes; V210 of 16 lines, S = 128, gap 256: line 1
// at 1280, line 2 at 128. Row bytes 3072 (16-bit) and 2000 (8+2) keep the rest of each row.
TEST(WideLines10Bit, StatedPlacements) {
    for (bool portable : {true, false}) {
        for (Layout l : {Layout::k10_6, Layout::k2_14}) {
            RunCall({l, portable, 1, 720, 480, 0, 4, 0, 0, 2}, 1);
            RunCall({l, portable, 1, 720, 480, 0, 4, 64, 0, 2}, 2);
            RunCall({l, portable, 1, 720, 480, 0, 8, 0, 0, 2}, 3);
            RunCall({l, portable, 1, 720, 8, 3072, 1, 0, 0, 3}, 4);
            RunCall({l, portable, 256, 720, 8, 2880, 1, 0, 0, 4, 1, 4, false, false, false, 2}, 5);  // 5760 apart
        }
        RunCall({Layout::k28, portable, 1, 720, 480, 0, 4, 0, 0, 2}, 6);
        RunCall({Layout::k28, portable, 1, 720, 8, 2000, 1, 0, 0, 3}, 7);
        for (bool phase : {false, true})  // rows 0, 2, 4 or 1, 3, 5
            RunCall({Layout::k28, portable, 256, 32, 16, 0, 1, 0, 0, 6, 1, 4, phase, false, false, 2}, 8);
    }
    RunCall({Layout::kV210, true, 1, 48, 16, 128, 4, 256, 0, 3}, 9);
    RunCall({Layout::kV210, true, 1, 724, 8, 0, 1, 0, 0, 2}, 10);  // L = 2048, a four-pixel rest
    EXPECT_EQ(FieldOf({Layout::kV210, true, 1, 48, 16, 128, 4, 256}, 128), 1280u);
    EXPECT_EQ(FieldOf({Layout::k28, true, 1, 720, 480}, 1440), 432000u);
}

// ---- Worked values ------------------------------------------------------------------------------

// One 4:2:2 line of 16 pixels (order 1) from luma and chroma values (Cr as Cb unless given);
// the line as written (8+2: main bytes, then low bytes).
std::vector<uint8_t> OneLine(Layout l, bool portable, const std::vector<uint16_t>& y, const std::vector<uint16_t>& c,
                             uint32_t order = 1, const std::vector<uint16_t>* cr = nullptr) {
    auto f = Make(l, portable);
    const FormatterInfo_t info = yuv8lines_test::MakeInfo(16, 8, 1, 1, order, 4);
    EXPECT_GE(f->Initialize(&info), -4);
    const size_t bytes = l == Layout::kFloat ? 128 : (l == Layout::k28 ? 32 : (l == Layout::kV210 ? 128 : 64));
    GuardedRaster out(bytes), low(8);
    BlockPlacementRecord rec;
    rec.planePointers[BlockPlacementRecord::kBlockPlane] = out.data();
    rec.planePointers[BlockPlacementRecord::kLowBitsPlane] = low.data();
    EXPECT_EQ(f->FormatLines(reinterpret_cast<const uint8_t*>(y.data()), reinterpret_cast<const uint8_t*>(c.data()),
                             reinterpret_cast<const uint8_t*>((cr != nullptr ? *cr : c).data()), out.data(), 0, 1, &rec),
              kFormatterOk);
    EXPECT_TRUE(out.GuardsIntact() && low.GuardsIntact());
    std::vector<uint8_t> v(out.data(), out.data() + bytes);
    if (l == Layout::k28) v.insert(v.end(), low.data(), low.data() + 8);
    return v;
}

// Values 1023, 1024, 0, 64, 512, 940, 960 as luma (Y0 of pairs 0..6) and chroma (Cb of the
// same pairs) in every layout and form.
TEST(WideLines10Bit, ValueTable) {
    const std::vector<uint16_t> v = {1023, 1024, 0, 64, 512, 940, 960, 0};
    std::vector<uint16_t> y(16, 0);
    for (int k = 0; k < 8; ++k) y[2 * k] = v[k];
    for (bool portable : {true, false}) {
        SCOPED_TRACE(portable ? "portable" : "simd");
        // 10 bits in 16: 64 v, a word above 1023 counting as 1023; the SIMD form limits to
        // 256..65279.
        const auto a = OneLine(Layout::k10_6, portable, y, v);
        const int w106[7] = {portable ? 0xFFC0 : 65279, portable ? 0xFFC0 : 65279, portable ? 0 : 256, 4096,
                             32768, 60160, 61440};
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(Word(a, 4 * k) & 0xFFFF, w106[k]) << k;
            EXPECT_EQ(Word(a, 4 * k + 1) & 0xFFFF, w106[k]) << k;
        }
        // 2.14: luma 64 -> 0, 940 -> 16384, 0 -> -1197 (SIMD, limited to 4: -1122); chroma 512
        // -> 0, 960 -> 8192, 64 -> -8192, 0 -> -9362 (SIMD -9289).
        const auto b = OneLine(Layout::k2_14, portable, y, v);
        EXPECT_EQ(Word(b, 8), portable ? -1197 : -1122);
        EXPECT_EQ(Word(b, 12), 0);
        EXPECT_EQ(Word(b, 20), 16384);
        EXPECT_EQ(Word(b, 9), portable ? -9362 : -9289);
        EXPECT_EQ(Word(b, 13), -8192);
        EXPECT_EQ(Word(b, 17), 0);
        EXPECT_EQ(Word(b, 25), 8192);
        EXPECT_EQ(Word(b, 0), portable ? 17936 : 17862);  // 1023 (SIMD 1019)
        EXPECT_EQ(Word(b, 4), Word(b, 0));                 // 1024 counts as 1023
        // Float: luma 64 -> 0.0, 940 -> 0.99999994; chroma 512 -> 0.0, 0 -> -0.5714286.
        const auto c = OneLine(Layout::kFloat, portable, y, v);
        EXPECT_EQ(Float(c, 12), 0.0f);
        EXPECT_EQ(Float(c, 20), 0.99999994f);
        EXPECT_EQ(Float(c, 17), 0.0f);
        EXPECT_EQ(Float(c, 9), -0.5714286f);
        EXPECT_EQ(Float(c, 4), Float(c, 0));
        // 8+2: 1023 -> main 255, low bits 3 (SIMD 254 and 3: 1019); 0 -> 0 (SIMD main 1).
        const auto d = OneLine(Layout::k28, portable, y, v);
        EXPECT_EQ(d[0], portable ? 255 : 254);
        EXPECT_EQ(d[32] & 3, 3);
        EXPECT_EQ(d[8], portable ? 0 : 1);
        EXPECT_EQ(d[34] & 3, 0);
    }
    // V210: the fields are the values, 1024 counting as 1023.
    const auto e = OneLine(Layout::kV210, true, y, v);
    uint32_t w0, w1;
    std::memcpy(&w0, e.data(), 4);
    std::memcpy(&w1, e.data() + 4, 4);
    EXPECT_EQ(w0, 1023u | 1023u << 10 | 1023u << 20);  // Cb0, Y0, Cr0
    EXPECT_EQ(w1 & 0x3FF, 0u);                         // Y1
    EXPECT_EQ((w1 >> 10) & 0x3FF, 1023u);              // Cb1 = 1024
}

// The 8+2 pair Y0 = 1, Cb = 2, Y1 = 3, Cr = 0: main bytes 0, 0, 0, 0 and low byte 0x39 (order
// 1) or 0xC6 (order 2), the block writer's bytes for the same samples.
TEST(WideLines10Bit, LowBitsOfAPair) {
    std::vector<uint16_t> y(16, 0), c(8, 0), cr(8, 0);
    y[0] = 1, y[1] = 3, c[0] = 2;
    const auto a = OneLine(Layout::k28, true, y, c, 1, &cr), b = OneLine(Layout::k28, true, y, c, 2, &cr);
    EXPECT_EQ((std::vector<int>{a[0], a[1], a[2], a[3], a[32]}), (std::vector<int>{0, 0, 0, 0, 0x39}));
    EXPECT_EQ((std::vector<int>{b[0], b[1], b[2], b[3], b[32]}), (std::vector<int>{0, 0, 0, 0, 0xC6}));
}

// ---- The SIMD forms against the portable ones ---------------------------------------------------

// Random lines of values where no SIMD limit applies (converted too, luma 200..800 and
// chroma 300..700 stay within 4..1019): the same bytes in both forms, for 4:2:2 and 4:2:0
// lines, converted or not, every order code (the model test covers the limits).
TEST(WideLines10Bit, SimdFormsAgreeWithThePortableOnes) {
    for (Layout l : {Layout::k10_6, Layout::k2_14, Layout::kFloat, Layout::k28})
        for (uint32_t sampling : {1u, 256u})
            for (uint32_t family : {4u, 8u})
                for (uint32_t order : {0u, 1u, 2u}) {
                    SCOPED_TRACE(::testing::Message() << NameOf(l) << " sampling " << sampling << " family " << family
                                                      << " order " << order);
                    const uint16_t w = 88;  // five units of 16 and a rest of 8
                    const uint32_t count = 4;
                    const Words y = RandomWords(2 * count * w, 7 + order, 200, 800);
                    const Words c = RandomWords(count * w / 2, 8 + order, 300, 700);
                    const Words d = RandomWords(count * w / 2, 9 + order, 300, 700);
                    std::vector<uint8_t> rasters[2];
                    for (bool portable : {true, false}) {
                        auto f = Make(l, portable);
                        const FormatterInfo_t info = yuv8lines_test::MakeInfo(w, 8, sampling, 1, order, family);
                        EXPECT_GE(f->Initialize(&info), -4);
                        std::vector<uint8_t> main(8 * 8 * w, 0), low(2 * 8 * w, 0);
                        BlockPlacementRecord rec;
                        rec.lineInterleave = 1;
                        rec.chromaPairing = order;
                        rec.planePointers[BlockPlacementRecord::kBlockPlane] = main.data();
                        rec.planePointers[BlockPlacementRecord::kLowBitsPlane] = low.data();
                        ASSERT_EQ(f->FormatLines(y.bytes.data(), c.bytes.data(), d.bytes.data(), main.data(), 0, count,
                                                 &rec),
                                  kFormatterOk);
                        main.insert(main.end(), low.begin(), low.end());
                        rasters[portable ? 0 : 1] = main;
                    }
                    EXPECT_TRUE(rasters[0] == rasters[1]);
                }
}

// ---- Refusals and classes -------------------------------------------------------------------------

TEST(WideLines10Bit, RefusalsWriteNothing) {
    for (Layout l : kLayouts)
        for (bool portable : {true, false}) {
            if (!portable && !HasSimd(l)) continue;
            SCOPED_TRACE(::testing::Message() << NameOf(l) << (portable ? " portable" : " simd"));
            // Sampling code 8 (any but 1 and 256): 12; an unknown scan code with two lines: -3
            // (the SIMD float form checks it for 4:2:2 lines only); one line: placed as a frame.
            RunCall({l, portable, 8, 64, 8, 0, 1, 0, 0, 4}, 1, kFormatterBadSampling);
            RunCall({l, portable, 1, 64, 8, 0, 999, 0, 0, 2}, 2, kFormatterUnknownScan);
            RunCall({l, portable, 1, 64, 8, 0, 999, 0, 0, 1}, 3);
            const bool floatSimd = l == Layout::kFloat && !portable;
            RunCall({l, portable, 256, 64, 8, 0, 999, 0, 0, 2}, 4, floatSimd ? kFormatterOk : kFormatterUnknownScan);
            RunCall({l, portable, 256, 64, 8, 0, 1, 0, 0, 1}, 5);  // fewer than 2 lines: nothing

            auto f = Make(l, portable);
            const std::vector<uint16_t> y(3 * 64, 100), c(2 * 32, 500);  // enough for two 4:2:0 lines
            const auto* py = reinterpret_cast<const uint8_t*>(y.data());
            const auto* pc = reinterpret_cast<const uint8_t*>(c.data());
            GuardedRaster out(1024);
            BlockPlacementRecord rec;
            rec.planePointers[BlockPlacementRecord::kBlockPlane] = out.data();
            rec.planePointers[BlockPlacementRecord::kLowBitsPlane] = out.data() + 512;
            EXPECT_EQ(f->FormatLines(py, pc, pc, out.data(), 0, 1, &rec), kFormatterNotReady);
            FormatterInfo_t info = yuv8lines_test::MakeInfo(64, 8, 1, 1, 1, 8);
            ASSERT_GE(f->Initialize(&info), -4);
            EXPECT_EQ(f->FormatLines(nullptr, pc, pc, out.data(), 0, 1, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(py, pc, nullptr, out.data(), 0, 1, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(py, pc, pc, nullptr, 0, 1, &rec), kFormatterNullPointer);
            if (l == Layout::k28) {
                EXPECT_EQ(f->FormatLines(py, pc, pc, out.data(), 0, 1, nullptr), kFormatterNullPointer);
                BlockPlacementRecord noPlanes;
                EXPECT_EQ(f->FormatLines(py, pc, pc, out.data(), 0, 1, &noPlanes), kFormatterNullPointer);
            }
            SetAlignedAllocFailAfter(0);
            EXPECT_EQ(f->FormatLines(py, pc, pc, out.data(), 0, 1, &rec), kFormatterNoLineBuffers);
            SetAlignedAllocFailAfter(-1);
            info.samplingCode = 256;
            ASSERT_GE(f->Initialize(&info), -4);
            EXPECT_EQ(f->FormatLines(py, pc, pc, out.data(), 0, 2, l == Layout::k28 ? &rec : nullptr),
                      l == Layout::k28 ? kFormatterOk : kFormatterNullPointer);
            EXPECT_TRUE(out.GuardsIntact());
        }
}

// A line converter of another width than the formatter's refuses converted lines (-8).
TEST(WideLines10Bit, ConverterOfAnotherWidth) {
    CBaseDCTOutputFormatterYUV_FLOAT_10BitIn f;
    const FormatterInfo_t info = yuv8lines_test::MakeInfo(32, 8, 1, 1, 1, 8);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    f.lineConversion.frameWidth = 64;
    const std::vector<uint16_t> y(64, 100), c(32, 500);
    GuardedRaster out(256);
    EXPECT_EQ(f.FormatLines(reinterpret_cast<const uint8_t*>(y.data()), reinterpret_cast<const uint8_t*>(c.data()),
                            reinterpret_cast<const uint8_t*>(c.data()), out.data(), 0, 1, nullptr),
              kFormatterStepFailed);
    EXPECT_TRUE(out.Untouched());
}

// Initialize formats the formatter and every colour member (the base's serves the inherited
// block writer); the SIMD 10-in-16 class takes no line buffers, the others do.
TEST(WideLines10Bit, InitializeFormatsEveryMember) {
    const FormatterInfo_t info = yuv8lines_test::MakeInfo(720, 480, 1, 1, 1, 8);
    auto check = [&](CDCTOutputFormatter& f, const Formatter& base, const Formatter& line, bool buffers) {
        EXPECT_EQ(f.Initialize(&info), kFormatterOk);
        EXPECT_EQ(f.ready, 1u);
        EXPECT_EQ(base.frameWidth, 720);
        EXPECT_EQ(line.frameWidth, 720);
        EXPECT_EQ(line.colorFamily, 8u);
        EXPECT_EQ(f.HasLineBuffers(), buffers);
        EXPECT_EQ(f.Initialize(nullptr), kFormatterNullPointer);
    };
    { CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn f; check(f, f.conversion, f.lineConversion, true); }
    { COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn f; check(f, f.conversion, f.lineConversion, false); }
    { CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn f; check(f, f.conversion, f.lineConversion, true); }
    { COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn f; check(f, f.conversion, f.lineConversion, true); }
    { CBaseDCTOutputFormatterYUV_FLOAT_10BitIn f; check(f, f.conversion, f.lineConversion, true); }
    { COptDCTOutputFormatter_YUV_FLOAT_10BitIn f; check(f, f.conversion, f.conversion, true); }
    { CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn f; check(f, f.conversion, f.lineConversion, true); }
    { COptOutputFormatter_YUV_10Bit_2_8_10BitIn f; check(f, f.conversion, f.lineConversion, true); }
    { CBaseDCTOutputFormatterYUV_V210_10BitIn f; check(f, f.optConversion, f.lineConversion, true); }
    // The factory builds them for 10-bit lines at full size only; the SIMD V210 class is not built.
    for (Layout l : kLayouts) {
        EXPECT_NE(Make(l, true), nullptr) << NameOf(l);
        EXPECT_EQ(Make(l, false) == nullptr, l == Layout::kV210) << NameOf(l);
        const FormatterOptions portable(1, 0);
        EXPECT_EQ(std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&portable, CodeOf(l), 2, 1, 4)), nullptr);
    }
}

}  // namespace

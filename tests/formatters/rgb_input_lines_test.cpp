// RGB line conversion (FormatLines of the RGB input classes): portable 16-bit planes and the
// SSE2 word and byte planes of the four layouts, each against an independent model of its
// arithmetic and of which source row lands on which plane line; the two forms against each
// other; known answers; results in their order with nothing written on a refusal. Rasters
// cover exactly the rows the call reads and the planes are exactly N luma and N / v chroma
// lines between canaries, so the sanitizer build catches any stray access.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/rgbin/rgb_input.h"
#include "tests/support/rgb_input_factory.h"
#include "tests/support/rgb_input_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using rgbinmodel::Form;
using rgbinmodel::Layout;
using rgbinmodel::Settings;
using yuv8lines_test::GuardedRaster;

constexpr Layout kLayouts[] = {Layout::k8, Layout::k16, Layout::k214, Layout::k10In16};
constexpr uint8_t kCanary = yuv8lines_test::kCanary;

std::unique_ptr<CDCTInputFormatter> MakeFormatter(Layout layout, Form form) {
    return rgbinmodel::MakeRgbInput(layout, form);
}

// Source arrangement: scan code, fieldLayoutMode, component order, row bytes beyond the tight
// ones, field gap and the source's offset from a 16-byte boundary.
struct Geometry {
    uint32_t scan, mode, order;
    size_t extraRowBytes, gap, misalign;
};
constexpr Geometry kGeometries[] = {
    {1, 1, 8, 0, 0, 0},  {2, 1, 4, 16, 0, 3},    {64, 0, 8, 0, 0, 0}, {4, 1, 8, 0, 0, 0},  {128, 1, 4, 32, 48, 8},
    {8, 1, 8, 0, 16, 0}, {256, 1, 4, 0, 0, 2},   {4, 0, 8, 0, 0, 0},  {8, 2, 4, 7, 11, 0},
};

// Plane form of a call: portable 16-bit planes, SSE2 word planes, SSE2 byte planes of a
// sampling code (1, 256, 512), with or without planarOption.
struct Path {
    Form form;
    uint32_t sampleCode;  // planarSampleCode: 2 words, 1 bytes
    uint32_t sampling;
    bool half;
};
constexpr Path kPaths[] = {
    {Form::kPortable, 2, 1, false}, {Form::kSimd, 2, 1, false},  {Form::kSimd, 1, 1, false},
    {Form::kSimd, 1, 256, false},   {Form::kSimd, 1, 512, false}, {Form::kSimd, 1, 256, true},
    {Form::kSimd, 1, 512, true},    {Form::kPortable, 2, 1, true}, {Form::kSimd, 2, 1, true},
};

struct Call {
    Layout layout;
    Path path;
    Settings s;
    uint32_t edge;  // the record's unsignedSamples word
    Geometry g;
    uint32_t width, frameLines, fill, first, end;
    size_t planeMisalign = 0;
};

std::string Describe(const Call& c) {
    return std::string(rgbinmodel::LayoutName(c.layout)) + (c.path.form == Form::kPortable ? " portable" : " simd") +
           (c.path.sampleCode == 1 ? " bytes " + std::to_string(c.path.sampling) : " words") +
           (c.path.half ? " half" : "") + " scan " + std::to_string(c.g.scan) + " mode " + std::to_string(c.g.mode) +
           " order " + std::to_string(c.g.order) + " +rb " + std::to_string(c.g.extraRowBytes) + " gap " +
           std::to_string(c.g.gap) + " depth " + std::to_string(c.s.depth) + (c.s.rec601 ? " 601" : " 709") +
           (c.s.tent ? " tent" : "") + " edge " + std::to_string(c.edge) + " lines " + std::to_string(c.first) + ".." +
           std::to_string(c.end) + " width " + std::to_string(c.width);
}

size_t RowBytesOf(const Call& c) {
    return c.g.extraRowBytes ? rgbinmodel::PixelBytes(c.layout) * c.width + c.g.extraRowBytes : 0;
}
// N luma lines, N / v lines a chroma plane, s bytes a sample.
size_t PlaneLines(const Call& c) { return (c.path.half ? c.frameLines / 2 : c.frameLines) + c.fill; }
size_t ChromaPlaneLines(const Call& c) { return PlaneLines(c) / (c.path.sampling == 1 ? 1 : 2); }
size_t SampleBytes(const Call& c) { return c.path.sampleCode == 1 ? 1 : 2; }
size_t PlaneBytes(const Call& c) {
    return (PlaneLines(c) * c.width + 2 * ChromaPlaneLines(c) * (c.width / 2)) * SampleBytes(c);
}

FormatterInfo_t InfoFor(const Call& c) {
    FormatterInfo_t info;
    info.samplingCode = c.path.sampling;
    info.fieldOrder = c.g.scan;
    info.componentOrder = c.g.order;
    info.resolution = 1;
    info.clipLimits[0] = static_cast<uint16_t>(c.s.lumaMax);
    info.clipLimits[1] = static_cast<uint16_t>(c.s.lumaMin);
    info.clipLimits[2] = static_cast<uint16_t>(c.s.chromaMax);
    info.clipLimits[3] = static_cast<uint16_t>(c.s.chromaMin);
    info.sampleBits = static_cast<uint8_t>(c.s.depth);
    info.inputRowBytes = static_cast<int32_t>(RowBytesOf(c));
    info.interFieldGap = static_cast<int32_t>(c.g.gap);
    info.frameLines = static_cast<uint16_t>(c.frameLines);
    info.frameWidth = static_cast<uint16_t>(c.width);
    info.lineGeometry[2] = static_cast<uint16_t>(c.fill);
    info.geometryFlag = c.g.mode;
    info.packingMode = 3;
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = c.s.rec601 ? 1 : 0;
    info.lineLayoutCode = c.path.sampleCode;
    info.tentFilter = c.s.tent ? 1 : 0;
    info.planeOffsetFlag = c.path.half ? 1 : 0;
    return info;
}

// The raster of a call: every frame line of it, output line l being (fieldLayoutMode nonzero)
// row l of a frame, line l / 2 of the first stored field for even l and of the second for odd
// l (swapped for scans 8 and 256); with fieldLayoutMode 0 row 2l of a frame, row l of a field
// scan (the model's macroblock lines with frameMacroblocks 0).
rgbinmodel::Raster RasterFor(const Call& c, std::mt19937& rng) {
    return rgbinmodel::MakeRaster(c.layout, c.g.scan, c.g.mode != 0 ? 1 : 0, c.width, static_cast<int>(c.frameLines),
                                  c.frameLines, RowBytesOf(c), c.g.gap, c.g.misalign, rng);
}

std::vector<std::array<int, 3>> PixelsOf(const Call& c, const rgbinmodel::Raster& r, int line) {
    std::vector<std::array<int, 3>> px;
    for (uint32_t x = 0; x < c.width; ++x) px.push_back(r.Pixel(line, static_cast<int>(x), c.g.order));
    return px;
}

// One line of 16-bit samples as the form stores it.
rgbinmodel::LineOut WordLine(const Call& c, const std::vector<std::array<int, 3>>& px) {
    Settings s = c.s;
    s.layout = c.layout;
    s.form = c.path.form;
    s.unsignedSamples = c.edge == 1;
    if (c.path.form == Form::kPortable) return rgbinmodel::ConvertLine(s, px);
    const int off = rgbinmodel::LevelOffset(s);
    const rgbinmodel::ScaledLine v = rgbinmodel::SimdScaledLine(c.layout, s.rec601, s.tent, px);
    auto sample = [&](int x, int lo, int hi) {
        return rgbinmodel::Low16(rgbinmodel::LimitSimd(rgbinmodel::WordValue(c.layout, s.depth, x), lo, hi) - off);
    };
    rgbinmodel::LineOut o;
    for (int y : v.y) o.y.push_back(sample(y, s.lumaMin, s.lumaMax));
    for (size_t k = 0; k < v.cb.size(); ++k) {
        o.cb.push_back(sample(v.cb[k], s.chromaMin, s.chromaMax));
        o.cr.push_back(sample(v.cr[k], s.chromaMin, s.chromaMax));
    }
    return o;
}

// The plane bytes a call leaves (the canary where it writes nothing).
std::vector<uint8_t> ExpectedPlanes(const Call& c, const rgbinmodel::Raster& r, uint8_t background = kCanary) {
    std::vector<uint8_t> out(PlaneBytes(c), background);
    const size_t w = c.width, cw = w / 2, sb = SampleBytes(c);
    uint8_t* y = out.data();
    uint8_t* cb = y + PlaneLines(c) * w * sb;
    uint8_t* cr = cb + ChromaPlaneLines(c) * cw * sb;
    auto put16 = [](uint8_t* p, const std::vector<int16_t>& v) { std::memcpy(p, v.data(), 2 * v.size()); };
    if (c.path.sampleCode == 2) {
        // Every line of the whole pairs of the range, at its own plane line.
        for (uint32_t l = c.first; l < c.end / 2 * 2; ++l) {
            const rgbinmodel::LineOut o = WordLine(c, PixelsOf(c, r, static_cast<int>(l)));
            put16(y + l * w * 2, o.y);
            put16(cb + l * cw * 2, o.cb);
            put16(cr + l * cw * 2, o.cr);
        }
        return out;
    }
    // Byte planes: x8 or x10 values of each line, formed into bytes as the layout asks.
    Settings s = c.s;
    s.form = Form::kSimd;
    s.unsignedSamples = c.edge == 1;
    const int off = rgbinmodel::LevelOffset(s);
    const bool ten = rgbinmodel::ByteTen(c.layout);
    auto lumaByte = [&](int v) {
        if (ten && s.depth != 10) v = rgbinmodel::FloorDiv(v + 2, 4);
        return rgbinmodel::SaturateByte(rgbinmodel::Low16(rgbinmodel::LimitSimd(v, s.lumaMin, s.lumaMax) - off));
    };
    auto chromaByte = [&](int v) {
        if (!ten) return rgbinmodel::SaturateByte(v);
        v = rgbinmodel::FloorDiv(v + 2, 4);
        return rgbinmodel::SaturateByte(rgbinmodel::Low16(rgbinmodel::LimitSimd(v, s.chromaMin, s.chromaMax) - off));
    };
    struct Held {
        std::vector<int> y, cb, cr;
    };
    auto held = [&](int l) {
        const rgbinmodel::ScaledLine v = rgbinmodel::SimdScaledLine(c.layout, s.rec601, s.tent, PixelsOf(c, r, l));
        Held h;
        for (int x : v.y) h.y.push_back(rgbinmodel::ByteValue(c.layout, x));
        for (size_t k = 0; k < v.cb.size(); ++k) {
            h.cb.push_back(rgbinmodel::ByteValue(c.layout, v.cb[k]));
            h.cr.push_back(rgbinmodel::ByteValue(c.layout, v.cr[k]));
        }
        return h;
    };
    auto putChroma = [&](size_t line, const std::vector<int>& vb, const std::vector<int>& vr) {
        for (size_t k = 0; k < cw; ++k) {
            cb[line * cw + k] = chromaByte(vb[k]);
            cr[line * cw + k] = chromaByte(vr[k]);
        }
    };
    auto mean = [&](const Held& a, const Held& b, size_t line) {
        std::vector<int> mb, mr;
        for (size_t k = 0; k < cw; ++k) {
            mb.push_back(rgbinmodel::FloorDiv(a.cb[k] + b.cb[k] + 1, 2));
            mr.push_back(rgbinmodel::FloorDiv(a.cr[k] + b.cr[k] + 1, 2));
        }
        putChroma(line, mb, mr);
    };
    const bool across = c.g.scan == 64 || c.g.scan == 128 || c.g.scan == 256;
    const int lines = c.end > c.first ? static_cast<int>(c.end - c.first) : 0;
    for (int step = 0; step <= lines / 4; ++step) {
        const bool last = step == lines / 4;
        if (last && lines % 4 != 2) break;
        // Output lines L.. L + 3: A_k, B_k, A_k+1, B_k+1.
        const int L = static_cast<int>(c.first) + 4 * step;
        std::vector<Held> h;
        for (int i = 0; i < (last ? 2 : 4); ++i) h.push_back(held(L + i));
        for (int i = 0; i < static_cast<int>(h.size()); ++i) {
            if (c.path.half && i % 2 == 1) continue;
            const size_t line = c.path.half ? static_cast<size_t>(L + i) / 2 : static_cast<size_t>(L + i);
            for (size_t x = 0; x < w; ++x) y[line * w + x] = lumaByte(h[i].y[x]);
        }
        if (c.path.sampling == 1) {
            for (int i = 0; i < static_cast<int>(h.size()); ++i) putChroma(static_cast<size_t>(L + i), h[i].cb, h[i].cr);
        } else if (c.path.half) {
            if (!last) mean(h[0], h[across ? 1 : 2], static_cast<size_t>(L) / 4);
        } else if (last || across) {
            mean(h[0], h[1], static_cast<size_t>(L) / 2);
            if (!last) mean(h[2], h[3], static_cast<size_t>(L) / 2 + 1);
        } else {
            mean(h[0], h[2], static_cast<size_t>(L) / 2);
            mean(h[1], h[3], static_cast<size_t>(L) / 2 + 1);
        }
    }
    return out;
}

struct Converted {
    rgbinmodel::Raster raster;
    GuardedRaster planes;
    FormatterResult result;
};
Converted Convert(CDCTInputFormatter& f, const Call& c, std::mt19937& rng) {
    Converted run{RasterFor(c, rng), GuardedRaster(PlaneBytes(c), c.planeMisalign), 0};
    const FormatterInfo_t info = InfoFor(c);
    f.Initialize(&info);
    BlockPlacementRecord rec;
    rec.edgeFlag = c.edge;
    run.result = f.FormatLines(run.raster.Source(), run.planes.data(), c.first, c.end, &rec);
    return run;
}

::testing::AssertionResult SamePlanes(const Converted& run, const std::vector<uint8_t>& want) {
    return yuv8lines_test::SameBytes(run.planes, want);
}

// Arithmetic settings: the encoder's limits; Rec.709 with the tent and the level offset (word
// 0); depth 10 with the tent and word 2 (also an offset); wide limits; depth 12 (the SSE2
// forms take it as 8); a minimum above its maximum.
struct Arithmetic {
    Settings s;
    uint32_t edge;
};
std::vector<Arithmetic> ArithmeticCases() {
    auto make = [](int depth, bool rec601, bool tent, uint32_t edge, int lumaMax, int lumaMin, int chromaMax,
                   int chromaMin) {
        Arithmetic a;
        a.s.depth = depth;
        a.s.rec601 = rec601;
        a.s.tent = tent;
        a.s.lumaMax = lumaMax, a.s.lumaMin = lumaMin, a.s.chromaMax = chromaMax, a.s.chromaMin = chromaMin;
        a.edge = edge;
        return a;
    };
    return {make(8, true, false, 1, 254, 1, 254, 1),       make(8, false, true, 0, 235, 16, 240, 16),
            make(10, true, true, 2, 1019, 4, 1019, 4),     make(10, false, false, 1, 32767, 0, 32767, 0),
            make(12, true, true, 1, 4000, 0, 4000, 0),     make(8, true, false, 0, 100, 200, 50, 60)};
}

// Line ranges: the frame, a group and a pair from line 2, a group and a pair from line 4, one
// group and a pair.
constexpr uint32_t kFrameLines = 12;
constexpr std::array<std::array<uint32_t, 2>, 4> kRanges = {{{0, kFrameLines}, {2, 8}, {4, 10}, {0, 6}}};

// ---- Each form against the model of its arithmetic and placement -----------------------------

TEST(RgbInputLines, EachPathWritesThePlanesOfItsModel) {
    std::mt19937 rng(17);
    int calls = 0;
    for (const Path& path : kPaths)
        for (Layout layout : kLayouts) {
            auto f = MakeFormatter(layout, path.form);
            ASSERT_NE(f, nullptr);
            int i = 0;
            for (const Arithmetic& a : ArithmeticCases())
                for (const Geometry& g : kGeometries) {
                    const auto& range = kRanges[static_cast<size_t>(i++) % kRanges.size()];
                    Call c{layout, path, a.s, a.edge, g, 0, kFrameLines, 0, range[0], range[1]};
                    // Portable widths need only be even; SSE2 widths are whole 16-pixel steps.
                    c.width = path.form == Form::kPortable ? (i % 2 ? 36 : 18) : (i % 2 ? 48 : 32);
                    c.fill = i % 3 == 0 ? 2 : 0;
                    c.planeMisalign = static_cast<size_t>(i % 4);
                    // Half-height word planes take every line of the range: the first half fits.
                    if (path.half && path.sampleCode == 2) c.first = 0, c.end = c.frameLines / 2;
                    const Converted run = Convert(*f, c, rng);
                    ASSERT_EQ(run.result, kFormatterOk) << Describe(c);
                    ASSERT_TRUE(SamePlanes(run, ExpectedPlanes(c, run.raster))) << Describe(c);
                    ++calls;
                }
        }
    EXPECT_GT(calls, 1000);
}

// Grey lines (R = G = B, 8-bit, a level per source row and pixel) give luma equal to their
// level and centred chroma under both matrices in every path: an oracle of which row lands on
// which plane line that needs no colour arithmetic. The sourcePitch left by the call is the
// row pitch, or twice it with fieldLayoutMode 0.
TEST(RgbInputLines, GreyRowsLandOnTheirPlaneLines) {
    struct Case {
        uint32_t scan, mode;
        size_t gapRows;
        std::array<int, 8> rows;  // the source row of output lines 0..7
    } cases[] = {
        {1, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
        {8, 1, 0, {4, 0, 5, 1, 6, 2, 7, 3}},
        {4, 1, 1, {0, 5, 1, 6, 2, 7, 3, 8}},
        {64, 0, 0, {0, 2, 4, 6, 8, 10, 12, 14}},
        {128, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7}},
    };
    constexpr uint32_t kWidth = 32, kLines = 8;
    for (const Path& path : kPaths) {
        if (path.half) continue;
        auto f = MakeFormatter(Layout::k8, path.form);
        for (bool rec601 : {true, false})
            for (const Case& k : cases) {
                const size_t pitch = 4 * kWidth;
                // Rows 0 .. 15: the frame of mode 0 spreads its 8 output lines over 16 rows.
                std::vector<uint8_t> raster(16 * pitch);
                auto level = [](size_t row, size_t x) { return static_cast<uint8_t>(16 + 13 * row + x % 7); };
                for (size_t row = 0; row < 16; ++row)
                    for (size_t x = 0; x < kWidth; ++x)
                        std::memset(&raster[row * pitch + 4 * x], level(row, x), 4);
                Call c{Layout::k8, path, Settings{}, 1, {k.scan, k.mode, 8, 0, k.gapRows * pitch, 0}, kWidth, kLines, 0, 0,
                       kLines};
                c.s.rec601 = rec601;
                const FormatterInfo_t info = InfoFor(c);
                f->Initialize(&info);
                BlockPlacementRecord rec;
                rec.edgeFlag = 1;
                GuardedRaster planes(PlaneBytes(c));
                ASSERT_EQ(f->FormatLines(raster.data(), planes.data(), 0, kLines, &rec), kFormatterOk) << Describe(c);
                EXPECT_EQ(f->pitch, k.mode == 0 ? 2 * pitch : pitch) << Describe(c);
                const size_t sb = SampleBytes(c);
                auto at = [&](size_t i) {
                    if (sb == 1) return static_cast<int>(planes[i]);
                    int16_t v;
                    std::memcpy(&v, planes.data() + 2 * i, 2);
                    return static_cast<int>(v);
                };
                for (size_t l = 0; l < kLines; ++l)
                    for (size_t x = 0; x < kWidth; ++x)
                        ASSERT_EQ(at(l * kWidth + x), level(static_cast<size_t>(k.rows[l]), x))
                            << Describe(c) << " line " << l << " x " << x;
                for (size_t i = kLines * kWidth; i < PlaneBytes(c) / sb; ++i) ASSERT_EQ(at(i), 128) << Describe(c);
                ASSERT_TRUE(planes.GuardsIntact());
            }
    }
}

// ---- The two forms against each other -----------------------------------------------------------

// Word planes at depth 8, no tent, limits that only floor negative chroma at 0: the 8-bit SSE2
// form is the portable value or one above it by the gatherers' rule; the others lie within
// -2..+1 of the portable value.
TEST(RgbInputLines, WordPlanesAgainstPortable) {
    std::mt19937 rng(23);
    for (Layout layout : kLayouts) {
        auto portable = MakeFormatter(layout, Form::kPortable), simd = MakeFormatter(layout, Form::kSimd);
        int differ = 0, samples = 0;
        for (bool rec601 : {true, false})
            for (const Geometry& g : {kGeometries[0], kGeometries[4], kGeometries[7]}) {
                Call c{layout, kPaths[0], Settings{}, 1, g, 64, kFrameLines, 0, 0, kFrameLines};
                c.s.rec601 = rec601;
                c.s.lumaMax = c.s.chromaMax = 32767;
                c.s.lumaMin = c.s.chromaMin = 0;
                std::mt19937 same = rng;
                const Converted p = Convert(*portable, c, rng);
                c.path = kPaths[1];
                const Converted q = Convert(*simd, c, same);
                ASSERT_EQ(p.result, kFormatterOk);
                ASSERT_EQ(q.result, kFormatterOk);
                const size_t n = PlaneBytes(c) / 2;
                const rgbinmodel::Matrix m = rgbinmodel::MatrixOf(rec601);
                for (size_t i = 0; i < n; ++i) {
                    int16_t a, b;
                    std::memcpy(&a, p.planes.data() + 2 * i, 2);
                    std::memcpy(&b, q.planes.data() + 2 * i, 2);
                    const int d = b - a;
                    ++samples;
                    differ += d != 0;
                    if (layout != Layout::k8) {
                        ASSERT_TRUE(d >= -2 && d <= 1) << Describe(c) << " sample " << i << ": " << a << " vs " << b;
                        continue;
                    }
                    // The 8-bit rule, from the pixel's own Q14 sum.
                    const size_t lumaSamples = c.width * c.frameLines;
                    const bool luma = i < lumaSamples;
                    const size_t j = luma ? i : (i - lumaSamples) % (lumaSamples / 2);
                    const int line = static_cast<int>(luma ? j / c.width : j / (c.width / 2));
                    const int x = static_cast<int>(luma ? j % c.width : 2 * (j % (c.width / 2)));
                    const std::array<int, 3> px = q.raster.Pixel(line, x, g.order);
                    const bool isCb = !luma && i - lumaSamples < lumaSamples / 2;
                    const int sum = luma   ? rgbinmodel::Dot(m.y, px[0], px[1], px[2])
                                    : isCb ? rgbinmodel::Dot(m.cb, px[0], px[1], px[2]) + (128 << 14)
                                           : rgbinmodel::Dot(m.cr, px[0], px[1], px[2]) + (128 << 14);
                    const int want = rgbinmodel::SimdFromPortable8(sum);
                    ASSERT_EQ(b, want < 0 ? 0 : want) << Describe(c) << " sample " << i;
                    ASSERT_GE(d, 0);
                }
            }
        EXPECT_GT(samples, 0);
        if (layout == Layout::k8) {
            EXPECT_LT(differ * 50, samples) << "one step is rare";
        }
    }
}

// ---- Known answers ---------------------------------------------------------------------------------

// One line pair of one colour (B G R A; bytes or 16-bit words) through a path, limits wide
// open, no level offset; the first samples of each plane.
struct Flat {
    int y, cb, cr;
};
Flat ConvertFlat(Layout layout, const Path& path, int r, int g, int b, int depth, bool rec601 = true,
                 int chromaMin = 0, uint32_t edge = 1) {
    Call c{layout, path, Settings{}, edge, kGeometries[0], 16, 2, 0, 0, 2};
    c.s.depth = depth;
    c.s.rec601 = rec601;
    c.s.lumaMax = c.s.chromaMax = 32767;
    c.s.lumaMin = 0;
    c.s.chromaMin = chromaMin;
    std::vector<uint8_t> raster(2 * 16 * rgbinmodel::PixelBytes(layout));
    const int comp[4] = {b, g, r, 0};
    const size_t e = rgbinmodel::ElementBytes(layout);
    for (size_t i = 0; i < raster.size() / e; ++i) {
        const int v = comp[i % 4];
        if (e == 1) {
            raster[i] = static_cast<uint8_t>(v);
        } else {
            const uint16_t w = static_cast<uint16_t>(v);
            std::memcpy(&raster[2 * i], &w, 2);
        }
    }
    auto f = MakeFormatter(layout, path.form);
    const FormatterInfo_t info = InfoFor(c);
    f->Initialize(&info);
    BlockPlacementRecord rec;
    rec.edgeFlag = edge;
    GuardedRaster planes(PlaneBytes(c));
    EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterOk);
    const size_t sb = SampleBytes(c), n = PlaneLines(c);
    auto at = [&](size_t i) {
        if (sb == 1) return static_cast<int>(planes[i]);
        int16_t v;
        std::memcpy(&v, planes.data() + 2 * i, 2);
        return static_cast<int>(v);
    };
    return {at(0), at(n * 16), at(n * 16 + ChromaPlaneLines(c) * 8)};
}

TEST(RgbInputLines, KnownAnswers) {
    const Path portable = kPaths[0], words = kPaths[1], bytes = kPaths[2];
    constexpr int kAny = -99999;
    struct Case {
        const char* what;
        Layout layout;
        Path path;
        int r, g, b, depth;
        Flat want;
    } cases[] = {
        {"two roundings", Layout::k8, words, 96, 111, 67, 8, {102, kAny, kAny}},
        {"one rounding", Layout::k8, portable, 96, 111, 67, 8, {101, kAny, kAny}},
        {"16-bit white", Layout::k16, words, 65535, 65535, 65535, 8, {255, 128, 128}},
        {"16-bit white 10", Layout::k16, words, 65535, 65535, 65535, 10, {1020, 512, 512}},
        {"16-bit white portable", Layout::k16, portable, 65535, 65535, 65535, 8, {256, 128, 128}},
        {"16-bit white portable 10", Layout::k16, portable, 65535, 65535, 65535, 10, {1024, 512, 512}},
        {"16-bit grey", Layout::k16, words, 32768, 32768, 32768, 8, {128, 128, 128}},
        {"16-bit grey portable", Layout::k16, portable, 32768, 32768, 32768, 8, {128, 128, 128}},
        {"16-bit grey 10", Layout::k16, words, 32768, 32768, 32768, 10, {510, 512, 512}},
        {"16-bit grey portable 10", Layout::k16, portable, 32768, 32768, 32768, 10, {512, 512, 512}},
        {"10-in-16 1023", Layout::k10In16, words, 65472, 65472, 65472, 10, {1023, 512, 512}},
        {"10-in-16 1023 at 8", Layout::k10In16, words, 65472, 65472, 65472, 8, {256, 128, 128}},
        {"10-in-16 65535", Layout::k10In16, words, 65535, 65535, 65535, 10, {1024, kAny, kAny}},
        {"10-in-16 grey 10", Layout::k10In16, words, 32768, 32768, 32768, 10, {512, 512, 512}},
        {"2.14 white", Layout::k214, words, 16384, 16384, 16384, 8, {255, 128, 128}},
        {"2.14 white 10", Layout::k214, words, 16384, 16384, 16384, 10, {1020, 510, 510}},
        {"2.14 above 1.0", Layout::k214, words, 20000, 32767, 16385, 8, {255, 128, 128}},
        {"2.14 half 10", Layout::k214, words, 8192, 8192, 8192, 10, {510, 510, 510}},
        {"2.14 negative", Layout::k214, words, -1, -32768, 0, 8, {0, 128, 128}},
        {"grey bytes", Layout::k8, bytes, 77, 77, 77, 8, {77, 128, 128}},
        {"blue bytes", Layout::k8, bytes, 0, 0, 255, 8, {29, 255, kAny}},
        {"yellow bytes", Layout::k8, bytes, 255, 255, 0, 8, {kAny, 0, kAny}},
        // Bytes of 16-bit layouts leave 16-bit scale onto 1020 and then take a quarter: the
        // pre-quantised white 65280 gives 1016, a byte of 254.
        {"16-bit white bytes", Layout::k16, bytes, 65535, 65535, 65535, 8, {254, 128, 128}},
        {"2.14 white bytes", Layout::k214, bytes, 16384, 16384, 16384, 8, {255, 128, 128}},
        {"10-in-16 white bytes (256 saturated)", Layout::k10In16, bytes, 65472, 65472, 65472, 8, {255, 128, 128}},
    };
    for (const Case& k : cases) {
        // The chroma minimum 16 does not hold the 8-bit byte path's chroma.
        const Flat got = ConvertFlat(k.layout, k.path, k.r, k.g, k.b, k.depth, true, k.path.sampleCode == 1 ? 16 : 0);
        if (k.want.y != kAny) {
            EXPECT_EQ(got.y, k.want.y) << k.what;
        }
        if (k.want.cb != kAny) {
            EXPECT_EQ(got.cb, k.want.cb) << k.what;
        }
        if (k.want.cr != kAny) {
            EXPECT_EQ(got.cr, k.want.cr) << k.what;
        }
    }
    // Neutral 2.14 and 10-in-16 chroma at depth 10 with limits around it and the level offset
    // 512: -2 and 0.
    EXPECT_EQ(ConvertFlat(Layout::k214, words, 8192, 8192, 8192, 10, true, 0, 0).cb, -2);
    EXPECT_EQ(ConvertFlat(Layout::k10In16, words, 32768, 32768, 32768, 10, true, 0, 0).cb, 0);
    // Grey under both matrices gives Y = g and neutral chroma in every path.
    for (const Path& p : {portable, words, bytes})
        for (bool rec601 : {true, false})
            for (int g : {1, 16, 128, 235, 254}) {
                const Flat got = ConvertFlat(Layout::k8, p, g, g, g, 8, rec601);
                EXPECT_EQ(got.y, g);
                EXPECT_EQ(got.cb, 128);
                EXPECT_EQ(got.cr, 128);
            }
}

// The 4:2:0 byte planes average the two lines' chroma before their bytes are formed: the
// 8-bit values -2 and 100 give 49, the 2.14 ten-bit values -12 and 100 give 44, written as
// (44 + 2) >> 2 = 11.
TEST(RgbInputLines, ByteMeansOfSignedChroma) {
    struct Case {
        Layout layout;
        int low, high, written;
    } cases[] = {{Layout::k8, -2, 100, 49}, {Layout::k214, -12, 100, 11}};
    for (const Case& k : cases) {
        // Colours whose byte-path Cb is `low` and `high` (found through the lane model).
        auto find = [&](int want) {
            const int top = k.layout == Layout::k8 ? 255 : 16384;
            for (int rg = 0; rg <= top; rg += top / 255)
                for (int b = 0; b <= top; b += top / 255) {
                    const int px[3] = {rg, rg, b};
                    if (rgbinmodel::ByteValue(k.layout, rgbinmodel::SimdScaled(k.layout, px, true).cb) == want)
                        return std::array<int, 3>{rg, rg, b};
                }
            return std::array<int, 3>{-1, -1, -1};
        };
        const std::array<int, 3> low = find(k.low), high = find(k.high);
        ASSERT_GE(low[0], 0) << k.low;
        ASSERT_GE(high[0], 0) << k.high;
        // Line A the first colour, line B the second, scan 64: one chroma line of their mean.
        Call c{k.layout, kPaths[3], Settings{}, 1, {64, 1, 8, 0, 0, 0}, 16, 2, 0, 0, 2};
        c.s.lumaMax = c.s.chromaMax = 32767;
        c.s.lumaMin = c.s.chromaMin = 0;
        const size_t e = rgbinmodel::ElementBytes(k.layout);
        std::vector<uint8_t> raster(2 * 16 * 4 * e);
        for (size_t i = 0; i < raster.size() / e; ++i) {
            const std::array<int, 3>& col = i < 64 ? low : high;
            const int comp[4] = {col[2], col[1], col[0], 0};
            if (e == 1) {
                raster[i] = static_cast<uint8_t>(comp[i % 4]);
            } else {
                const uint16_t w = static_cast<uint16_t>(comp[i % 4]);
                std::memcpy(&raster[2 * i], &w, 2);
            }
        }
        auto f = MakeFormatter(k.layout, Form::kSimd);
        const FormatterInfo_t info = InfoFor(c);
        f->Initialize(&info);
        BlockPlacementRecord rec;
        rec.edgeFlag = 1;
        GuardedRaster planes(PlaneBytes(c));
        ASSERT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterOk);
        for (size_t x = 0; x < 8; ++x) EXPECT_EQ(planes[2 * 16 + x], k.written) << rgbinmodel::LayoutName(k.layout);
        EXPECT_TRUE(planes.GuardsIntact());
    }
}

// The tent filter on one chroma impulse in a grey line. Portable (over the whole line): an
// even pixel 2j gives half its difference to sample j, nothing to j - 1 and j + 1; an odd
// pixel 2j + 1 a quarter to samples j and j + 1; pixel 0 three quarters to sample 0. SSE2
// (within 16-pixel steps): pixel 16 starts a step and gives three quarters to sample 8, pixel
// 15 ends one and gives a quarter to sample 7 alone.
TEST(RgbInputLines, TentImpulses) {
    constexpr int kGrey = 128;
    const int impulse[3] = {40, 80, 232};  // a bluish pixel in R G B
    auto line = [&](const Path& path, int at) {
        Call c{Layout::k8, path, Settings{}, 1, kGeometries[0], 32, 2, 0, 0, 2};
        c.s.tent = true;
        c.s.lumaMax = c.s.chromaMax = 32767;
        c.s.lumaMin = c.s.chromaMin = 0;
        std::vector<uint8_t> raster(2 * 32 * 4);
        for (size_t p = 0; p < 64; ++p) {
            const bool hit = static_cast<int>(p % 32) == at;
            raster[4 * p + 0] = static_cast<uint8_t>(hit ? impulse[2] : kGrey);
            raster[4 * p + 1] = static_cast<uint8_t>(hit ? impulse[1] : kGrey);
            raster[4 * p + 2] = static_cast<uint8_t>(hit ? impulse[0] : kGrey);
        }
        auto f = MakeFormatter(Layout::k8, path.form);
        const FormatterInfo_t info = InfoFor(c);
        f->Initialize(&info);
        BlockPlacementRecord rec;
        rec.edgeFlag = 1;
        GuardedRaster planes(PlaneBytes(c));
        EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterOk);
        std::vector<int> cb;
        for (size_t k = 0; k < 16; ++k) {
            int16_t v;
            std::memcpy(&v, planes.data() + 2 * (2 * 32 + k), 2);
            cb.push_back(v - 128);
        }
        return cb;
    };
    // The impulse's own Cb difference in each form (all pixels that colour, no tent).
    const rgbinmodel::Ycc portableCb = rgbinmodel::PortableConvert(Layout::k8, impulse, true, 8);
    const int dp = portableCb.cb - 128;
    const int ds = rgbinmodel::SimdScaled(Layout::k8, impulse, true).cb - 32768;  // 16-bit scale
    auto expectOnly = [](const std::vector<int>& cb, std::vector<std::pair<int, int>> want, const char* what) {
        for (int k = 0; k < 16; ++k) {
            int v = 0;
            for (const auto& [at, d] : want)
                if (at == k) v = d;
            EXPECT_EQ(cb[static_cast<size_t>(k)], v) << what << " sample " << k;
        }
    };
    const Path portable = kPaths[0], simd = kPaths[1];
    // Portable: the grey neighbours' chroma is 128 exactly, so sums are 4 x 128 plus the impulse.
    expectOnly(line(portable, 16), {{8, (2 * dp + 512) / 4 - 128}}, "portable 16");
    expectOnly(line(portable, 15), {{7, (dp + 512) / 4 - 128}, {8, (dp + 512) / 4 - 128}}, "portable 15");
    expectOnly(line(portable, 0), {{0, (3 * dp + 512) / 4 - 128}}, "portable 0");
    // SSE2: the filtered 16-bit-scale value (grey is 32768 exactly), then (v + 128) >> 8.
    auto reduce = [](int scaled) { return rgbinmodel::FloorDiv(scaled + 32768 + 128, 256) - 128; };
    expectOnly(line(simd, 16), {{8, reduce(rgbinmodel::FloorDiv(3 * ds, 4))}}, "simd 16");
    expectOnly(line(simd, 15), {{7, reduce(rgbinmodel::FloorDiv(ds, 4))}}, "simd 15");
    EXPECT_GT(dp, 80);
    EXPECT_NEAR(reduce(rgbinmodel::FloorDiv(3 * ds, 4)), 3 * dp / 4, 1);
}

// The record's unsignedSamples word: exactly 1 stores the samples as they are; 0 and 2 take
// 2^(depth - 1) from each (portable), 128 or 512 at depth 10 (SSE2).
TEST(RgbInputLines, LevelOffsetUnlessUnsignedSamplesIsOne) {
    for (const Path& path : {kPaths[0], kPaths[1]})
        for (Layout layout : {Layout::k8, Layout::k16})
            for (int depth : {8, 10, 12}) {
                const int r = layout == Layout::k8 ? 90 : 90 * 256, g = layout == Layout::k8 ? 150 : 150 * 256;
                const Flat base = ConvertFlat(layout, path, r, g, r, depth, true, 0, 1);
                const int off = path.form == Form::kPortable ? 1 << (depth - 1) : (depth == 10 ? 512 : 128);
                for (uint32_t edge : {0u, 2u}) {
                    const Flat got = ConvertFlat(layout, path, r, g, r, depth, true, 0, edge);
                    EXPECT_EQ(got.y, base.y - off) << depth << " " << edge;
                    EXPECT_EQ(got.cb, base.cb - off) << depth << " " << edge;
                    EXPECT_EQ(got.cr, base.cr - off) << depth << " " << edge;
                }
            }
}

// ---- Results, in their order, and nothing written on a refusal ------------------------------------

TEST(RgbInputLines, ResultsInOrderAndRefusalsWriteNothing) {
    std::mt19937 rng(31);
    for (Layout layout : kLayouts)
        for (Form form : {Form::kPortable, Form::kSimd}) {
            const std::string name =
                std::string(rgbinmodel::LayoutName(layout)) + (form == Form::kPortable ? " portable" : " simd");
            const Path words = form == Form::kPortable ? kPaths[0] : kPaths[1];
            auto f = MakeFormatter(layout, form);
            // Answers a call of `c` (with `change` applied to its record, planes and source).
            auto answer = [&](Call c, bool expectUntouched, auto&& change) {
                GuardedRaster planes(PlaneBytes(c));
                const rgbinmodel::Raster r = RasterFor(c, rng);
                const FormatterInfo_t info = InfoFor(c);
                f->Initialize(&info);
                f->pitch = 12345;
                BlockPlacementRecord rec;
                rec.edgeFlag = 1;
                const uint8_t* source = r.Source();
                uint8_t* out = planes.data();
                BlockPlacementRecord* record = &rec;
                change(*f, source, out, record);
                const FormatterResult result = f->FormatLines(source, out, c.first, c.end, record);
                if (expectUntouched) {
                    EXPECT_TRUE(planes.Untouched()) << name << " " << Describe(c) << " " << result;
                }
                EXPECT_TRUE(planes.GuardsIntact());
                return result;
            };
            auto none = [](CDCTInputFormatter&, const uint8_t*&, uint8_t*&, BlockPlacementRecord*&) {};
            const Call base{layout, words, Settings{}, 1, kGeometries[0], 32, kFrameLines, 0, 0, kFrameLines};
            const uint32_t tight = static_cast<uint32_t>(rgbinmodel::PixelBytes(layout) * 32);

            // -1 before Initialize (sourcePitch untouched), -2 for each null pointer.
            {
                auto fresh = MakeFormatter(layout, form);
                GuardedRaster planes(PlaneBytes(base));
                std::vector<uint8_t> src(tight * kFrameLines);
                BlockPlacementRecord rec;
                fresh->pitch = 777;
                EXPECT_EQ(fresh->FormatLines(src.data(), planes.data(), 0, 2, &rec), kFormatterNotReady) << name;
                EXPECT_EQ(fresh->pitch, 777u);
                EXPECT_TRUE(planes.Untouched());
            }
            EXPECT_EQ(answer(base, true, [](auto&, const uint8_t*& s, uint8_t*&, auto*&) { s = nullptr; }),
                      kFormatterNullPointer);
            EXPECT_EQ(answer(base, true, [](auto&, const uint8_t*&, uint8_t*& p, auto*&) { p = nullptr; }),
                      kFormatterNullPointer);
            EXPECT_EQ(answer(base, true, [](auto&, const uint8_t*&, uint8_t*&, BlockPlacementRecord*& r) { r = nullptr; }),
                      kFormatterNullPointer);
            // -3 (sourcePitch left at the tight pitch), before -6 and 12.
            for (uint32_t scan : {0u, 16u, 32u, 512u, 1024u}) {
                Call c = base;
                c.g.scan = scan;
                c.g.extraRowBytes = 64;
                c.path.sampleCode = 3;
                c.path.sampling = 8;
                EXPECT_EQ(answer(c, true, none), kFormatterUnknownScan) << name << " scan " << scan;
                EXPECT_EQ(f->pitch, tight);
            }
            // -6 before 12; sourcePitch holds the row pitch (twice it with fieldLayoutMode 0).
            for (uint32_t code : {0u, 3u, 4u}) {
                Call c = base;
                c.path.sampleCode = code;
                c.path.sampling = 8;
                c.g.mode = 0;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSampleSize) << name << " code " << code;
                EXPECT_EQ(f->pitch, 2 * tight);
            }
            if (form == Form::kPortable) {
                Call c = base;
                c.path.sampleCode = 1;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSampleSize) << name << " byte planes";
            }
            // Word planes: 12 for any sampling code but 1, also for an empty range, before -5.
            for (uint32_t sampling : {8u, 32u, 256u, 0u}) {
                Call c = base;
                c.path.sampling = sampling;
                c.first = c.end = 4;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSampling) << name << " sampling " << sampling;
                c.first = 1;
                c.width = 30;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSampling) << name << " sampling " << sampling;
            }
            // -5 before anything is written: widths the form cannot step, odd firstLine,
            // endLine past the frame, half-height planes too short for the range.
            for (uint32_t width : form == Form::kPortable ? std::vector<uint32_t>{35, 1} : std::vector<uint32_t>{40, 18, 8}) {
                Call c = base;
                c.width = width;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSize) << name << " width " << width;
            }
            for (auto [first, end] : {std::pair{1u, 5u}, {3u, 3u}, {0u, kFrameLines + 2}, {kFrameLines + 2, kFrameLines + 6}}) {
                Call c = base;
                c.first = first;
                c.end = end;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSize) << name << " " << first << ".." << end;
            }
            {
                Call c = base;
                c.path.half = true;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSize) << name << " half-height frame";
                c.end = kFrameLines / 2;
                EXPECT_EQ(answer(c, false, none), kFormatterOk) << name << " half-height first half";
            }
            // Nothing to convert: 0, nothing written (also a lone line at the end).
            for (auto [first, end] : {std::pair{4u, 4u}, {6u, 2u}, {10u, 11u}}) {
                Call c = base;
                c.first = first;
                c.end = end;
                EXPECT_EQ(answer(c, true, none), kFormatterOk) << name << " " << first << ".." << end;
            }
            if (form == Form::kPortable) {
                // The portable planes take 4:2:2 only.
                for (uint32_t sampling : {8u, 32u, 256u, 512u}) {
                    Call c = base;
                    c.path.sampling = sampling;
                    EXPECT_EQ(answer(c, true, none), kFormatterBadSampling) << name << " sampling " << sampling;
                }
                continue;
            }

            // Byte planes.
            const Call bytes{layout, kPaths[3], Settings{}, 1, kGeometries[2], 32, kFrameLines, 0, 0, kFrameLines};
            // The sampling code is refused when a step converts lines, before anything is
            // written; an empty range, or one or three lines (no step), answers 0 or -5.
            for (uint32_t sampling : {8u, 32u, 0u}) {
                Call c = bytes;
                c.path.sampling = sampling;
                c.end = 2;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSampling) << name << " bytes " << sampling;
                c.end = 0;
                EXPECT_EQ(answer(c, true, none), kFormatterOk) << name << " bytes " << sampling;
                c.end = 3;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSize) << name << " bytes " << sampling;
            }
            {
                Call c = bytes;
                c.path.sampling = 1;
                c.path.half = true;
                EXPECT_EQ(answer(c, true, none), kFormatterBadSampling) << name << " half 4:2:2";
            }
            // Odd line counts: -5 before anything is written, whole four-line steps included.
            for (uint32_t sampling : {1u, 256u}) {
                for (uint32_t end : {5u, 7u, 3u, 11u}) {
                    Call c = bytes;
                    c.path.sampling = sampling;
                    c.end = end;
                    EXPECT_EQ(answer(c, true, none), kFormatterBadSize) << name << " " << end;
                }
            }
        }
}

// A whole frame of half-height 4:2:0 byte planes: two Y lines and one chroma line a step fill
// each plane to lineCount / 2 and lineCount / 4 lines, the last pair (lineCount 4k + 2) adding
// its A line's luma alone.
TEST(RgbInputLines, HalfHeightBytePlanesFillTheirPlanes) {
    std::mt19937 rng(41);
    for (uint32_t lines : {8u, 10u})
        for (uint32_t sampling : {256u, 512u})
            for (uint32_t scan : {1u, 64u, 4u}) {
                Call c{Layout::k10In16, {Form::kSimd, 1, sampling, true}, Settings{}, 1, {scan, 1, 8, 0, 0, 0}, 32,
                       lines, 0, 0, lines};
                auto f = MakeFormatter(c.layout, Form::kSimd);
                const Converted run = Convert(*f, c, rng);
                ASSERT_EQ(run.result, kFormatterOk) << Describe(c);
                EXPECT_EQ(PlaneLines(c), lines / 2);
                ASSERT_TRUE(SamePlanes(run, ExpectedPlanes(c, run.raster))) << Describe(c);
                // The model leaves no byte of the planes unwritten.
                EXPECT_EQ(ExpectedPlanes(c, run.raster, 0), ExpectedPlanes(c, run.raster, 1)) << Describe(c);
            }
}

}  // namespace

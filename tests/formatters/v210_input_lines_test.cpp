// Line unpacking of the SIMD V210 input formatter: every byte of canary-guarded planes from
// exact-size rasters against a model written from the line rules (row geometry by scan code
// and interleave flag, the sample rule, 16-bit planes, 8-bit planes in steps of four lines
// with 4:2:0 means of the 10-bit fields, the single-field planes), the refusals, the SSE2
// group unpacker against UnpackV210, and ffmpeg's V210 packing of random 10-bit planes
// unpacked back to exactly those planes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_input.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_lines.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;

// ---- One call ------------------------------------------------------------------------------

struct Call {
    uint16_t width = 96;
    uint16_t lines = 8;
    uint32_t scan = 1;
    uint32_t z = 2;  // bytes a planar sample
    uint32_t sampling = 1;
    uint32_t first = 0, end = 8;
    uint8_t depth = 8;
    bool unsignedSamples = true;
    uint32_t interleave = 1;
    bool half = false;  // single-field planes
    int32_t rowBytes = 0;
    int32_t gap = 0;
    uint16_t pad = 0;
    uint16_t limits[4] = {254, 1, 254, 1};  // luma upper, lower, chroma upper, lower
};
std::ostream& operator<<(std::ostream& os, const Call& c) {
    return os << "w " << c.width << " lines " << c.lines << " scan " << c.scan << " z " << c.z << " sampling "
              << c.sampling << " " << c.first << ".." << c.end << " depth " << int(c.depth) << " unsigned "
              << c.unsignedSamples << " interleave " << c.interleave << " half " << c.half << " rowBytes "
              << c.rowBytes << " gap " << c.gap << " pad " << c.pad;
}

bool FieldScan(uint32_t scan) { return scan == 4 || scan == 128 || scan == 8 || scan == 256; }
size_t RowBytes(const Call& c) { return c.rowBytes != 0 ? static_cast<size_t>(c.rowBytes) : v210::LineBytes(c.width); }

// Byte offset of raster line k's first word, by the row table of the scan code.
size_t LineOffset(const Call& c, uint32_t k) {
    const size_t r = RowBytes(c);
    if (!FieldScan(c.scan)) return (c.interleave != 0 ? 1 : 2) * k * r;
    if (c.interleave == 0) return k * r;
    const bool firstField = (k % 2 == 0) == (c.scan == 4 || c.scan == 128);
    return (firstField ? 0 : (c.lines / 2) * r + static_cast<size_t>(c.gap)) + (k / 2) * r;
}

// Field i of the line at `offset`.
uint32_t FieldAt(const std::vector<uint8_t>& raster, size_t offset, size_t i) {
    uint32_t w;
    std::memcpy(&w, raster.data() + offset + 4 * (i / 3), 4);
    return (w >> (10 * (i % 3))) & 1023u;
}
struct RawLine {
    std::vector<uint32_t> y, cb, cr;
};
RawLine RawOf(const Call& c, const std::vector<uint8_t>& raster, uint32_t k) {
    RawLine l;
    const size_t at = LineOffset(c, k);
    for (size_t p = 0; p < c.width / 2u; ++p) {
        l.cb.push_back(FieldAt(raster, at, 4 * p));
        l.y.push_back(FieldAt(raster, at, 4 * p + 1));
        l.cr.push_back(FieldAt(raster, at, 4 * p + 2));
        l.y.push_back(FieldAt(raster, at, 4 * p + 3));
    }
    return l;
}

// The sample rule.
int16_t Sample(const Call& c, uint32_t v, bool chroma) {
    const bool tenBit = c.z == 2 && c.depth == 10;
    int t = tenBit ? static_cast<int>(v) : static_cast<int>((v + 2) >> 2);
    const int lower = static_cast<int16_t>(c.limits[chroma ? 3 : 1]), upper = static_cast<int16_t>(c.limits[chroma ? 2 : 0]);
    t = std::min(std::max(t, lower), upper);
    const int s = c.unsignedSamples ? 0 : (tenBit ? 512 : 128);
    return static_cast<int16_t>(t - s);
}

// The planes: H luma lines, H / d lines of each chroma.
struct Layout {
    size_t h, d, lumaBytes, chromaBytes;
    size_t Bytes() const { return h * lumaBytes + 2 * (h / d) * chromaBytes; }
    size_t Luma(size_t l) const { return l * lumaBytes; }
    size_t Cb(size_t l) const { return h * lumaBytes + l * chromaBytes; }
    size_t Cr(size_t l) const { return h * lumaBytes + (h / d) * chromaBytes + l * chromaBytes; }
};
Layout LayoutOf(const Call& c) {
    const size_t h = (c.half ? c.lines / 2 : c.lines) + c.pad;
    const size_t lumaBytes = size_t{c.width} * c.z;
    return {h, c.sampling == 1 ? 1u : 2u, lumaBytes, lumaBytes / 2};
}

void Put(const Call& c, std::vector<uint8_t>& planes, size_t at, const std::vector<uint32_t>& raw, bool chroma) {
    for (size_t i = 0; i < raw.size(); ++i) {
        const int16_t s = Sample(c, raw[i], chroma);
        if (c.z == 2) {
            const uint16_t u = static_cast<uint16_t>(s);
            planes[at + 2 * i] = static_cast<uint8_t>(u);
            planes[at + 2 * i + 1] = static_cast<uint8_t>(u >> 8);
        } else {
            planes[at + i] = static_cast<uint8_t>(std::clamp<int>(s, 0, 255));
        }
    }
}
std::vector<uint32_t> Mean(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> m(a.size());
    for (size_t i = 0; i < a.size(); ++i) m[i] = (a[i] + b[i] + 1) >> 1;
    return m;
}

// The expected planes (canaries where nothing is written) and result of a call without a
// refusal before the lines.
FormatterResult Model(const Call& c, const std::vector<uint8_t>& raster, std::vector<uint8_t>& planes) {
    const Layout p = LayoutOf(c);
    planes.assign(p.Bytes(), kCanary);
    if (c.end <= c.first) return kFormatterOk;
    const uint32_t lines = c.end - c.first;
    if (c.z == 2) {
        // Every line of the whole pairs to its own plane line; planes too short: -5, nothing.
        if (c.first + lines / 2 * 2 > p.h) {
            planes.assign(p.Bytes(), kCanary);
            return kFormatterBadSize;
        }
        for (uint32_t k = c.first; k < c.first + lines / 2 * 2; ++k) {
            const size_t l = k;
            const RawLine r = RawOf(c, raster, k);
            Put(c, planes, p.Luma(l), r.y, false);
            Put(c, planes, p.Cb(l), r.cb, true);
            Put(c, planes, p.Cr(l), r.cr, true);
        }
        return lines % 2 != 0 ? kFormatterBadSize : kFormatterOk;
    }
    if (lines % 2 != 0) return kFormatterBadSize;
    const bool across = c.scan == 64 || c.scan == 128 || c.scan == 256;
    for (uint32_t k0 = c.first; k0 < c.end; k0 += 4) {
        const bool last = c.end - k0 == 2;
        RawLine r[4];
        for (uint32_t i = 0; i < (last ? 2u : 4u); ++i) r[i] = RawOf(c, raster, k0 + i);
        for (uint32_t i = 0; i < (last ? 2u : 4u); ++i) {
            if (c.half && i % 2 != 0) continue;
            Put(c, planes, p.Luma(c.half ? (k0 + i) / 2 : k0 + i), r[i].y, false);
            if (c.sampling == 1) {
                Put(c, planes, p.Cb(k0 + i), r[i].cb, true);
                Put(c, planes, p.Cr(k0 + i), r[i].cr, true);
            }
        }
        if (c.sampling == 1) continue;
        // 4:2:0: the means of the step's lines (a last pair: A with B, or A alone).
        std::vector<std::pair<int, int>> means;
        if (last) means = {{0, across ? 1 : 0}};
        else if (across) means = {{0, 1}, {2, 3}};
        else means = {{0, 2}, {1, 3}};
        if (c.half) {
            if (last) continue;
            means.resize(1);
        }
        for (size_t m = 0; m < means.size(); ++m) {
            const size_t l = c.half ? k0 / 4 : k0 / 2 + m;
            Put(c, planes, p.Cb(l), Mean(r[means[m].first].cb, r[means[m].second].cb), true);
            Put(c, planes, p.Cr(l), Mean(r[means[m].first].cr, r[means[m].second].cr), true);
        }
    }
    return kFormatterOk;
}

FormatterInfo_t InfoOf(const Call& c) {
    FormatterInfo_t info = yuv8lines_test::MakeInfo(c.width, c.lines, c.sampling, 1, 2, 4, 0, c.scan);
    info.sampleBits = c.depth;
    info.inputRowBytes = c.rowBytes;
    info.interFieldGap = c.gap;
    info.lineGeometry[2] = c.pad;
    info.geometryFlag = c.interleave;
    info.lineLayoutCode = c.z;
    info.planeOffsetFlag = c.half ? 1 : 0;
    for (int i = 0; i < 4; ++i) info.clipLimits[i] = c.limits[i];
    return info;
}

std::unique_ptr<CDCTInputFormatter> Make(const Call& c) {
    auto f = std::make_unique<COptDCTInputFormatter_YUV_V210>();
    const FormatterInfo_t info = InfoOf(c);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    return f;
}

// A raster of random words, exactly as long as the call may read: the last line it reads
// ends with the word of its last field.
std::vector<uint8_t> RasterFor(const Call& c, uint32_t seed) {
    size_t bytes = 0;
    const uint32_t last = std::max(c.end, c.first + 1);
    for (uint32_t k = c.first; k < last && k < c.lines; ++k)
        bytes = std::max(bytes, LineOffset(c, k) + v210::PackedBytes(c.width));
    std::vector<uint8_t> r(std::max<size_t>(bytes, 4));
    std::mt19937 rng(seed);
    for (auto& b : r) b = static_cast<uint8_t>(rng());
    return r;
}

// Runs the call against the model: result, every plane byte, canaries.
void RunCall(const Call& c, uint32_t seed) {
    SCOPED_TRACE(::testing::Message() << c);
    const std::vector<uint8_t> raster = RasterFor(c, seed);
    std::vector<uint8_t> want;
    const FormatterResult result = Model(c, raster, want);
    GuardedRaster planes(want.size(), seed % 3);
    auto f = Make(c);
    BlockPlacementRecord rec;
    rec.edgeFlag = c.unsignedSamples ? 1 : 2;  // only exactly 1 counts as unsigned
    ASSERT_EQ(f->FormatLines(raster.data(), planes.data(), c.first, c.end, &rec), result);
    EXPECT_TRUE(yuv8lines_test::SameBytes(planes, want));
}

// ---- Against the model ---------------------------------------------------------------------

// 16-bit planes: every scan code, both interleave flags, row bytes and a gap, widths of
// whole groups and with a 2- or 4-pixel rest (100: a final group of four), depths 8 and 10,
// signed and unsigned, limits compared as signed values (an upper limit of 65535 is -1), an
// odd line count (-5 after the pairs), half-height planes (every line: a frame does not fit),
// bottom pad lines.
TEST(V210InputLines, SixteenBitPlanesMatchTheModel) {
    uint32_t seed = 1;
    for (uint32_t scan : {1u, 2u, 64u, 4u, 128u, 8u, 256u})
        for (uint32_t interleave : {1u, 0u}) {
            Call c;
            c.scan = scan;
            c.interleave = interleave;
            RunCall(c, seed++);
            c.width = 100, c.depth = 10, c.unsignedSamples = false, c.first = 2, c.end = 7;
            c.limits[0] = 1023, c.limits[1] = 0, c.limits[2] = 1000, c.limits[3] = 40;
            RunCall(c, seed++);
            c.width = 718, c.depth = 9, c.rowBytes = 2000, c.gap = 256, c.pad = 2, c.first = 0, c.end = 8;
            RunCall(c, seed++);
            c.half = true, c.width = 48, c.rowBytes = 0, c.gap = 0;
            RunCall(c, seed++);  // half-height planes: -5, nothing written
            c.end = 6;
            RunCall(c, seed++);
        }
    Call odd;
    odd.limits[0] = 65535, odd.limits[1] = 300;  // upper -1: every luma sample -1
    odd.unsignedSamples = false, odd.end = 5;
    RunCall(odd, 99);
}

// 8-bit planes: 4:2:2 and both 4:2:0 codes in every scan code and interleave flag, steps of
// four lines and a last pair, the first line 2 or 4, widths 96, 100 and 720, depths 8 and 10
// (reduced as well), signed samples saturating to 0, single-field planes.
TEST(V210InputLines, EightBitPlanesMatchTheModel) {
    uint32_t seed = 200;
    for (uint32_t scan : {1u, 2u, 64u, 4u, 128u, 8u, 256u})
        for (uint32_t sampling : {1u, 256u, 512u})
            for (uint32_t interleave : {1u, 0u}) {
                Call c;
                c.z = 1;
                c.scan = scan;
                c.sampling = sampling;
                c.interleave = interleave;
                c.lines = 12;
                c.end = 10;  // two steps and a last pair
                RunCall(c, seed++);
                c.width = 100, c.first = 4, c.end = 12, c.depth = 10, c.unsignedSamples = false, c.gap = 128;
                RunCall(c, seed++);
                c.width = 720, c.first = 2, c.end = 8, c.depth = 8, c.rowBytes = 2048, c.pad = 1;
                RunCall(c, seed++);
                if (sampling != 1) {
                    c.half = true, c.first = 0, c.end = 10, c.width = 96;
                    RunCall(c, seed++);
                }
            }
}

// ---- Stated cases ----------------------------------------------------------------------------

// Fields of value 4 x line + 1 for luma and 16 x line + 8 for chroma in every word: the line a
// plane line came from, read off the planes (unsigned, depth 10, limits 0..1023, raw fields).
struct Marked {
    Call c;
    std::vector<uint8_t> planes;
    FormatterResult result;
};
Marked RunMarked(Call c) {
    c.depth = 10;
    c.unsignedSamples = true;
    c.limits[0] = 1023, c.limits[1] = 0, c.limits[2] = 1023, c.limits[3] = 0;
    std::vector<uint8_t> raster = RasterFor(c, 5);
    for (uint32_t k = 0; k < c.lines; ++k) {
        const size_t at = LineOffset(c, k);
        if (at + v210::PackedBytes(c.width) > raster.size()) continue;
        for (size_t i = 0; i < 2u * c.width; ++i) {
            const uint32_t v = i % 2 == 1 ? 4 * k + 1 : 16 * k + 8;
            uint32_t w;
            std::memcpy(&w, &raster[at + 4 * (i / 3)], 4);
            w = (w & ~(1023u << (10 * (i % 3)))) | (v << (10 * (i % 3)));
            std::memcpy(&raster[at + 4 * (i / 3)], &w, 4);
        }
    }
    Marked m{c, std::vector<uint8_t>(LayoutOf(c).Bytes(), kCanary), kFormatterOk};
    GuardedRaster planes(m.planes.size());
    auto f = Make(c);
    BlockPlacementRecord rec;
    rec.edgeFlag = 1;
    m.result = f->FormatLines(raster.data(), planes.data(), c.first, c.end, &rec);
    std::copy(planes.data(), planes.data() + planes.size(), m.planes.begin());
    EXPECT_TRUE(planes.GuardsIntact());
    return m;
}
// The value of sample i of a plane line at `at` (z bytes a sample).
int SampleOf(const Marked& m, size_t at, size_t i) {
    if (m.c.z == 1) return m.planes[at + i];
    return m.planes[at + 2 * i] | (m.planes[at + 2 * i + 1] << 8);
}

TEST(V210InputLines, StatedCases) {
    // 16-bit, scan code 4, 16 lines: plane lines 0-3 from raster rows 0, L/2, 1, L/2 + 1 (the
    // fields' lines 0, 1, 2, 3 of the frame).
    {
        Call c;
        c.scan = 4, c.lines = 16, c.end = 4;
        const Marked m = RunMarked(c);
        ASSERT_EQ(m.result, kFormatterOk);
        const Layout p = LayoutOf(m.c);
        for (uint32_t l = 0; l < 4; ++l) {
            EXPECT_EQ(SampleOf(m, p.Luma(l), 0), 4 * static_cast<int>(l) + 1) << l;
            EXPECT_EQ(LineOffset(m.c, l), (l / 2) * v210::LineBytes(96) + (l % 2) * 8 * v210::LineBytes(96)) << l;
        }
    }
    // 8-bit 4:2:0, scan code 1: chroma line 0 the mean of lines 0 and 2, line 1 of 1 and 3;
    // scan code 64: 0 and 1, then 2 and 3. At depth 10 the 8-bit planes hold reduced samples.
    for (uint32_t scan : {1u, 64u}) {
        Call c;
        c.z = 1, c.sampling = 256, c.scan = scan, c.end = 4;
        const Marked m = RunMarked(c);
        ASSERT_EQ(m.result, kFormatterOk);
        const Layout p = LayoutOf(m.c);
        auto chroma = [](int a, int b) { return (((16 * a + 8 + 16 * b + 8 + 1) >> 1) + 2) >> 2; };
        EXPECT_EQ(SampleOf(m, p.Cb(0), 0), scan == 1 ? chroma(0, 2) : chroma(0, 1));
        EXPECT_EQ(SampleOf(m, p.Cb(1), 0), scan == 1 ? chroma(1, 3) : chroma(2, 3));
        EXPECT_EQ(SampleOf(m, p.Luma(3), 0), (4 * 3 + 1 + 2) >> 2);
    }
    // Width 100: 100 luma and 50 chroma samples a line, the next line right after them.
    {
        Call c;
        c.width = 100, c.end = 2;
        const Marked m = RunMarked(c);
        const Layout p = LayoutOf(m.c);
        EXPECT_EQ(p.lumaBytes, 200u);
        EXPECT_EQ(SampleOf(m, p.Luma(0), 99), 1);
        EXPECT_EQ(SampleOf(m, p.Luma(0), 100), 5);  // line 1's first sample
        EXPECT_EQ(SampleOf(m, p.Cb(0), 49), 8);
        EXPECT_EQ(SampleOf(m, p.Cb(0), 50), 24);
    }
    // 8-bit, lines 0 to 6: one step and a last pair; 0 to 7: -5, nothing written. The last
    // pair of scan code 1 takes line 4's chroma alone.
    {
        Call c;
        c.z = 1, c.sampling = 256, c.end = 6;
        const Marked m = RunMarked(c);
        ASSERT_EQ(m.result, kFormatterOk);
        const Layout p = LayoutOf(m.c);
        EXPECT_EQ(SampleOf(m, p.Luma(5), 0), (4 * 5 + 1 + 2) >> 2);
        EXPECT_EQ(SampleOf(m, p.Cb(2), 0), (16 * 4 + 8 + 2) >> 2);
        EXPECT_EQ(m.planes[p.Cb(3)], kCanary);
        c.end = 7;
        const Marked n = RunMarked(c);
        EXPECT_EQ(n.result, kFormatterBadSize);
        EXPECT_TRUE(std::all_of(n.planes.begin(), n.planes.end(), [](uint8_t b) { return b == kCanary; }));
    }
    // At depth 8, signed, 8-bit planes: every sample at or below mid-grey is 0.
    {
        Call c;
        c.z = 1, c.end = 2, c.unsignedSamples = false;
        std::vector<uint8_t> raster(2 * v210::LineBytes(96), 0);  // every field 0
        std::vector<uint8_t> want;
        ASSERT_EQ(Model(c, raster, want), kFormatterOk);
        EXPECT_EQ(want[0], 0);
        RunCall(c, 7);
    }
}

// ---- Refusals --------------------------------------------------------------------------------

TEST(V210InputLines, RefusalsWriteNothing) {
    struct Refusal {
        const char* what;
        Call c;
        FormatterResult result;
    };
    auto with = [](auto change) {
        Call c;
        change(c);
        return c;
    };
    const Refusal refusals[] = {
        {"scan 16", with([](Call& c) { c.scan = 16; }), kFormatterUnknownScan},
        {"scan 512", with([](Call& c) { c.scan = 512; }), kFormatterUnknownScan},
        {"sample size 3", with([](Call& c) { c.z = 3; }), kFormatterBadSampleSize},
        {"sample size 0", with([](Call& c) { c.z = 0; }), kFormatterBadSampleSize},
        {"16-bit 4:2:0", with([](Call& c) { c.sampling = 8; }), kFormatterBadSampling},
        {"16-bit lines 256", with([](Call& c) { c.sampling = 256; }), kFormatterBadSampling},
        {"16-bit 4:2:0, no lines", with([](Call& c) { c.sampling = 8, c.end = 0; }), kFormatterBadSampling},
        {"8-bit 4:2:0 blocks", with([](Call& c) { c.z = 1, c.sampling = 8; }), kFormatterBadSampling},
        {"8-bit 4:2:2 single field", with([](Call& c) { c.z = 1, c.half = true; }), kFormatterBadSampling},
        {"8-bit 4:1:1, no lines", with([](Call& c) { c.z = 1, c.sampling = 32, c.first = 4, c.end = 4; }),
         kFormatterOk},
        {"start after end", with([](Call& c) { c.first = 6, c.end = 2; }), kFormatterOk},
        {"8-bit start after end", with([](Call& c) { c.z = 1, c.first = 6, c.end = 2; }), kFormatterOk},
        {"odd width", with([](Call& c) { c.width = 95; }), kFormatterBadSize},
        {"odd first line", with([](Call& c) { c.first = 1; }), kFormatterBadSize},
        {"past the frame", with([](Call& c) { c.end = 10; }), kFormatterBadSize},
        {"8-bit odd count", with([](Call& c) { c.z = 1, c.end = 5; }), kFormatterBadSize},
        {"8-bit past the frame", with([](Call& c) { c.z = 1, c.sampling = 512, c.end = 12; }), kFormatterBadSize},
    };
    std::vector<uint8_t> raster(16 * v210::LineBytes(96), 0x55);
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        GuardedRaster planes(LayoutOf(r.c).Bytes() + 64);
        auto f = Make(r.c);
        BlockPlacementRecord rec;
        EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), r.c.first, r.c.end, &rec), r.result);
        EXPECT_TRUE(planes.Untouched());
    }
    Call c;
    COptDCTInputFormatter_YUV_V210 idle;
    GuardedRaster planes(LayoutOf(c).Bytes());
    BlockPlacementRecord rec;
    EXPECT_EQ(idle.FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterNotReady);
    auto f = Make(c);
    EXPECT_EQ(f->FormatLines(nullptr, planes.data(), 0, 2, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(raster.data(), nullptr, 0, 2, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, nullptr), kFormatterNullPointer);
    EXPECT_TRUE(planes.Untouched());
}

// ---- The SSE2 group unpacker -------------------------------------------------------------------

// Random words (bits 30 and 31 random too) from unaligned sources: the fields as UnpackV210
// gives them at depth 10 without limits or offset.
TEST(V210InputLines, GroupUnpackerMatchesUnpackV210) {
    std::mt19937 rng(3);
    std::vector<uint8_t> words(128 + 3);
    for (int round = 0; round < 200; ++round) {
        for (auto& b : words) b = static_cast<uint8_t>(rng());
        const uint8_t* src = words.data() + round % 4;
        uint16_t y[48], cb[24], cr[24], y2[48], cb2[24], cr2[24];
        UnpackV210GroupSimd(src, y, cb, cr);
        UnpackV210(src, 0, y2, cb2, cr2, 48, 0, 10, 0, 1023, 0, 1023);
        ASSERT_TRUE(std::equal(y, y + 48, y2) && std::equal(cb, cb + 24, cb2) && std::equal(cr, cr + 24, cr2));
    }
}

// ---- ffmpeg ------------------------------------------------------------------------------------

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Random yuv422p10le planes (values 4..1019, which the packer keeps) packed by ffmpeg into V210
// unpack, at depth 10, unsigned, limits 0..1023, to exactly those planes.
TEST(V210InputLines, FfmpegPackedPlanesComeBack) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("v210_lines_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (uint16_t w : {720, 100}) {
        SCOPED_TRACE(w);
        constexpr uint16_t kLines = 6;
        std::vector<uint8_t> planes(size_t{4} * w * kLines);
        std::mt19937 rng(w);
        for (size_t i = 0; i < planes.size(); i += 2) {
            const uint16_t v = static_cast<uint16_t>(4 + rng() % 1016);
            std::memcpy(&planes[i], &v, 2);
        }
        const fs::path in = dir / "in.yuv", out = dir / "out.v210";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(planes.data()),
                                                   static_cast<std::streamsize>(planes.size()));
        const std::string cmd = "ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv422p10le -s " +
                                std::to_string(w) + "x" + std::to_string(kLines) + " -i " + in.string() +
                                " -c:v v210 -f rawvideo " + out.string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::ifstream file(out, std::ios::binary);
        const std::vector<uint8_t> raster((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_EQ(raster.size(), size_t{kLines} * v210::LineBytes(w));
        Call c;
        c.width = w, c.lines = kLines, c.end = kLines, c.depth = 10;
        c.limits[0] = 1023, c.limits[1] = 0, c.limits[2] = 1023, c.limits[3] = 0;
        auto f = Make(c);
        GuardedRaster back(planes.size());
        BlockPlacementRecord rec;
        rec.edgeFlag = 1;
        ASSERT_EQ(f->FormatLines(raster.data(), back.data(), 0, kLines, &rec), kFormatterOk);
        EXPECT_TRUE(yuv8lines_test::SameBytes(back, planes));
    }
    fs::remove_all(dir);
}

}  // namespace

// Line-operation test helpers of the RGB output families: exact-size input lines, the line
// chroma rule, and the 4:2:0 field variants (which chroma line, or mean of two, each output
// row takes by the variants' rules, written out here) with a runner that checks every byte
// of a canary-guarded raster against a family's line model.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "formatters/formatter.h"
#include "formatters/formatter_factory.h"
#include "tests/support/yuv8lines_canary.h"

namespace rgblinetest {

using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;

// Exact-size input lines (never empty, so that width 0 still passes pointers).
struct Lines {
    std::vector<uint8_t> y, cb, cr;
    Lines(size_t lumaBytes, size_t chromaBytes, uint32_t seed, uint32_t lo = 0, uint32_t hi = 255)
        : y(yuv8lines_test::RandomPlane<uint8_t>(std::max<size_t>(lumaBytes, 1), seed, lo, hi)),
          cb(yuv8lines_test::RandomPlane<uint8_t>(std::max<size_t>(chromaBytes, 1), seed + 1, lo, hi)),
          cr(yuv8lines_test::RandomPlane<uint8_t>(std::max<size_t>(chromaBytes, 1), seed + 2, lo, hi)) {}
};

// Chroma of pixel x: own sample for even pixels, the last pixel of each 16 and of the line;
// otherwise the rounded-up mean of the neighbours.
inline int RuleChroma(const uint8_t* c, uint32_t x, uint32_t width) {
    if (x % 2 == 0 || x % 16 == 15 || x + 1 == width) return c[x / 2];
    return (c[x / 2] + c[x / 2 + 1] + 1) / 2;
}

// Format record of a line raster of the RGB family.
inline FormatterInfo_t LineInfo(uint16_t width, uint32_t order, bool rec601, uint32_t sampling = 1,
                                int32_t rowBytes = 0) {
    FormatterInfo_t info = yuv8lines_test::MakeInfo(width, 480, sampling, 1, order, kColorFamilyRGB, rowBytes);
    info.rgbMatrixFlag = rec601 ? 1 : 0;
    return info;
}

// The checks every line operation makes before it writes, on an uninitialised formatter:
// -1 whatever the pointers; then, initialised for `info`, -2 for each null line or
// destination, 0 for no lines and 12 for sampling codes other than 1 and 256. The formatter
// is left initialised for `info`.
inline void ExpectLineCallChecks(CDCTOutputFormatter& f, const FormatterInfo_t& info, const Lines& in, uint8_t* out) {
    BlockPlacementRecord rec;
    EXPECT_EQ(f.FormatLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr), kFormatterNotReady);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    EXPECT_EQ(f.FormatLines(nullptr, in.cb.data(), in.cr.data(), out, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f.FormatLines(in.y.data(), nullptr, in.cr.data(), out, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f.FormatLines(in.y.data(), in.cb.data(), nullptr, out, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out, 0, 0, &rec), kFormatterOk);
    for (uint32_t sampling : {32u, 8u, 0u, 512u}) {
        FormatterInfo_t other = info;
        other.samplingCode = sampling;
        ASSERT_EQ(f.Initialize(&other), kFormatterOk);
        EXPECT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out, 0, 1, &rec), kFormatterBadSampling);
    }
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
}

// model(y, cb, cr, pixels, out): the family's bytes of one row of `pixels` pixels.
using RowModel = std::function<void(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint8_t*)>;

// A call of `count` 4:2:2 lines from `first` on (order 8, Rec.601, the record's interleave 2):
// line first + k is read (first + k) lumaStep and chromaStep bytes on and expected
// k x rowStep bytes after dest; exact-size inputs, canary-guarded rows.
inline void RunSeveralLines(CDCTOutputFormatter& f, uint16_t width, int32_t rowBytes, uint32_t first, uint32_t count,
                            size_t lumaStep, size_t chromaStep, size_t rowStep, size_t lineBytes,
                            const RowModel& model) {
    const Lines in((first + count - 1) * lumaStep + width, (first + count - 1) * chromaStep + (width + 1) / 2, 9);
    const FormatterInfo_t info = LineInfo(width, 8, true, 1, rowBytes);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    GuardedRaster out((count - 1) * rowStep + lineBytes);
    std::vector<uint8_t> want(out.size(), kCanary);
    for (uint32_t k = 0; k < count; ++k) {
        const size_t i = first + k;
        model(&in.y[i * lumaStep], &in.cb[i * chromaStep], &in.cr[i * chromaStep], width, &want[k * rowStep]);
    }
    BlockPlacementRecord rec;
    rec.lineInterleave = 2;
    ASSERT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), first, count, &rec), kFormatterOk);
    EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
}

// The record is read for calls of several lines and for the 4:2:0 variants: a null one
// answers -2. The formatter is left initialised for `info` (sampling code 1).
inline void ExpectRecordRead(CDCTOutputFormatter& f, const FormatterInfo_t& info, const Lines& in, uint8_t* out) {
    for (uint32_t sampling : {1u, 256u}) {
        FormatterInfo_t other = info;
        other.samplingCode = sampling;
        ASSERT_EQ(f.Initialize(&other), kFormatterOk);
        EXPECT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out, 0, 2, nullptr), kFormatterNullPointer);
    }
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
}

// The SIMD line writers' refusals of a width-`width` formatter: the record is read (-2 when
// null), paired 4:2:0 variants under two lines write nothing (0), and order codes other than
// 4 and 8 answer 3 for both sampling codes. The formatter is left initialised otherwise.
inline void ExpectSimdLineRefusals(CDCTOutputFormatter& f, uint16_t width, const Lines& in, uint8_t* out) {
    BlockPlacementRecord rec;
    ExpectRecordRead(f, LineInfo(width, 8, true), in, out);
    FormatterInfo_t info = LineInfo(width, 8, true, 256);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    EXPECT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out, 0, 1, &rec), kFormatterOk);
    for (uint32_t sampling : {1u, 256u})
        for (uint32_t order : {2u, 1u, 0u}) {
            info = LineInfo(width, order, true, sampling);
            ASSERT_EQ(f.Initialize(&info), kFormatterOk);
            EXPECT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out, 0, 2, &rec), kFormatterNotSupported);
        }
}

// A SIMD formatter's line groups are its block writer's words for samples without fraction
// bits (luma 4 (64 y) = 256 y, chroma 4 (64 c) - 32768 = 256 (c - 128)): a 4:2:2 macroblock row
// of 16 pixels against pixels 0-15 of a 32-pixel line, both orders and matrices.
inline void ExpectLineGroupsEqualBlockRows(CDCTOutputFormatter& f) {
    std::mt19937 rng(11);
    for (uint32_t order : {4u, 8u})
        for (bool rec601 : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << (rec601 ? " 601" : " 709"));
            std::vector<int16_t> area(512);
            std::vector<uint8_t> y(32), cb(16), cr(16);
            for (uint8_t& v : y) v = static_cast<uint8_t>(rng());
            for (int i = 0; i < 16; ++i) cb[i] = static_cast<uint8_t>(rng()), cr[i] = static_cast<uint8_t>(rng());
            for (int x = 0; x < 16; ++x) area[64 * (x / 8) + x % 8] = static_cast<int16_t>(64 * y[x]);
            for (int i = 0; i < 8; ++i) area[128 + i] = static_cast<int16_t>(64 * cr[i]), area[192 + i] = 64 * cb[i];
            FormatterInfo_t info = LineInfo(16, order, rec601);
            info.packingMode = 2;
            info.frameLines = 8;
            ASSERT_EQ(f.Initialize(&info), kFormatterOk);
            std::vector<uint8_t> block(8 * 16 * 8), line(8 * 32);
            BlockPlacementRecord rec;
            ASSERT_EQ(f.FormatBlocks(area.data(), block.data(), 0, 1, &rec), kFormatterOk);
            info = LineInfo(32, order, rec601);
            ASSERT_EQ(f.Initialize(&info), kFormatterOk);
            ASSERT_EQ(f.FormatLines(y.data(), cb.data(), cr.data(), line.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_TRUE(std::equal(block.begin(), block.begin() + 8 * 16, line.begin()));
        }
}

// ---- 4:2:0 field variants ------------------------------------------------------------------

struct FieldCase {
    bool perLine, phase, top, bottom;
    uint32_t count;
    uint16_t width;
    uint8_t interleave;
};

// What the last row of the per-line variant from above takes at a bottom edge: the mean as
// any other row (8-bit RGB), the row before alone (16-bit RGB) or its own row alone
// (10-in-16 RGB).
enum class PerLineBottom { kMean, kRowBefore, kOwnRow };

// Chroma lines (a, b) of output row r by the variants' rules; lines outside the given ones
// are replaced by the nearest given line.
inline std::pair<int, int> RowChroma(const FieldCase& c, int r, int rows, int given, PerLineBottom bottomRule) {
    auto g = [&](int t) { return std::clamp(t, 0, given - 1); };
    if (c.perLine) {
        if (!c.phase) return {g(r), g(r)};
        if (c.bottom && r == rows - 1 && bottomRule == PerLineBottom::kRowBefore) return {g(r - 1), g(r - 1)};
        if (c.bottom && r == rows - 1 && bottomRule == PerLineBottom::kOwnRow) return {g(r), g(r)};
        return r == 0 ? std::pair{0, 0} : std::pair{g(r - 1), g(r)};
    }
    const int t = r / 2;
    if (!c.phase) {
        if (r % 2 == 0 || (c.bottom && r == rows - 1)) return {g(t), g(t)};
        return {g(t), g(t + 1)};
    }
    if (r % 2 == 1 || (c.top && r == 0)) return {g(t), g(t)};
    return {g(t - 1), g(t)};
}

// Every variant at 1, 2, 4 and 5 lines on a width of whole groups and one with a part group.
inline std::vector<FieldCase> FieldCases() {
    std::vector<FieldCase> cases;
    for (bool perLine : {false, true})
        for (bool phase : {false, true})
            for (uint32_t count : {1u, 2u, 4u, 5u})
                for (uint16_t width : {64, 40}) {
                    const bool edge = (count + width) % 2 == 0;
                    cases.push_back({perLine, phase, edge, !edge, count, width, static_cast<uint8_t>(count % 2 + 1)});
                }
    return cases;
}

// One variant through the formatter (initialised here for sampling code 256, order `order`,
// Rec.601): luma rows 2 w16 apart, paired chroma rows w16 apart and per-line rows
// 16 (width / 32) apart (exact-size inputs); rows of `pixelBytes` x width bytes x interleave
// apart; per-line rows hold 32 (width / 32) pixels, paired rows all.
inline void RunFieldCase(const FieldCase& c, CDCTOutputFormatter& f, uint32_t order, size_t pixelBytes,
                         PerLineBottom bottomRule, const RowModel& model) {
    SCOPED_TRACE(::testing::Message() << (c.perLine ? "per-line" : "paired") << (c.phase ? " phase" : "")
                                      << (c.top ? " top" : "") << (c.bottom ? " bottom" : "") << " count " << c.count
                                      << " width " << c.width);
    const uint32_t w = c.width, w16 = w & ~15u;
    const int rows = static_cast<int>(c.perLine ? c.count : 2 * (c.count / 2));
    const uint32_t pixels = c.perLine ? 32 * (w / 32) : w;
    const size_t chromaStep = c.perLine ? 16 * (w / 32) : w16;
    const int given = static_cast<int>(c.perLine ? c.count : (c.count - 1) / 2 + 1);
    const size_t chromaBytes = c.perLine ? c.count * chromaStep : (given - 1) * chromaStep + (w + 1) / 2;
    const Lines in((c.count - 1) * 2 * w16 + w, chromaBytes, 31 * c.count + w);

    const size_t rowStep = pixelBytes * w * c.interleave;
    GuardedRaster out(rows > 0 ? (rows - 1) * rowStep + pixelBytes * w : 16);
    std::vector<uint8_t> want(out.size(), kCanary);
    for (int r = 0; r < rows; ++r) {
        const auto [a, b] = RowChroma(c, r, rows, given, bottomRule);
        std::vector<uint8_t> cb((pixels + 1) / 2), cr((pixels + 1) / 2);
        for (size_t i = 0; i < cb.size(); ++i) {
            cb[i] = static_cast<uint8_t>((in.cb[a * chromaStep + i] + in.cb[b * chromaStep + i] + 1) / 2);
            cr[i] = static_cast<uint8_t>((in.cr[a * chromaStep + i] + in.cr[b * chromaStep + i] + 1) / 2);
        }
        model(&in.y[r * 2 * w16], cb.data(), cr.data(), pixels, &want[r * rowStep]);
    }

    const FormatterInfo_t info = LineInfo(c.width, order, true, 256);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec;
    rec.chromaRowPerLine = c.perLine ? 1 : 0;
    rec.chromaPairing = c.phase ? 1 : 0;
    rec.topEdge = c.top;
    rec.bottomEdge = c.bottom;
    rec.lineInterleave = c.interleave;
    ASSERT_EQ(f.FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, c.count, &rec), kFormatterOk);
    EXPECT_TRUE(yuv8lines_test::SameBytes(out, want));
}

}  // namespace rgblinetest

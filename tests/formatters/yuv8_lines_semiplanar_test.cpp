// Semi-planar planes (luma + interleaved Cb Cr) into 8-bit 4:2:2 YCbCr rasters
// (FormatSemiPlanarLines): both forms against a model of their line plans, on
// canary-guarded rasters, with planes of exactly the rows a call gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "formatters/yuv8_line_writers.h"
#include "formatters/yuv8_output.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using namespace yuv8lines_test;

struct Line {
    int luma, a, b;  // b == a: no average
};

struct Case {
    bool simd;
    uint32_t sampling;  // 1 or 256
    uint32_t d;
    int n;
    bool pairing, perLine, top, bottom;
    uint32_t option = 0;
};

// The plans as the operation states them; rows the call does not give (before chroma row 0
// or past row n - 1) take the row that the edge rules name.
std::vector<Line> Plan(const Case& c) {
    const int n = c.n, h = n / 2;
    const bool top = !c.simd || c.top, bottom = !c.simd || c.bottom;
    std::vector<Line> out;
    if (c.sampling == 1) {
        const int lines = c.d == 4 ? h : n;
        for (int j = 0; j < lines; ++j) {
            int r = c.d == 1 ? 2 * j : (c.d == 2 ? (c.option == 1 ? j : 2 * j) : (c.option == 1 ? 2 * j : 4 * j));
            out.push_back({r, r, r});
        }
        return out;
    }
    auto line = [&](int j, bool bot) -> Line {
        if (c.d == 4) {
            if (!c.pairing) return {4 * j, 2 * j, 2 * j};
            if (c.perLine) return {4 * j, 2 * j - 1, 2 * j};
            if (j == 0 && top) return {0, 0, 0};
            return {4 * j, 2 * j - 2, 2 * j};
        }
        const int lines = c.perLine ? n : 2 * h;
        const bool last = j == lines - 1, even = j % 2 == 0;
        if (c.d == 1) {
            if (c.perLine && !c.pairing) return {2 * j, j, j};
            if (c.perLine) return last && bot ? Line{2 * j, n - 2, n - 2} : Line{2 * j, j - 1, j};
            if (!c.pairing) {
                if (even) return {2 * j, j, j};
                return last && bot ? Line{2 * j, 2 * h - 2, 2 * h - 2} : Line{2 * j, j - 1, j + 1};
            }
            if (j == 0) return top ? Line{0, 0, 0} : Line{0, -2, 0};
            return even ? Line{2 * j, j - 2, j} : Line{2 * j, j - 1, j - 1};
        }
        if (c.perLine && !c.pairing) return {2 * j, j, j};
        if (c.perLine) {
            if (!last) return {2 * j, j, j};
            return bot ? Line{2 * j, n - 2, n - 2} : Line{2 * j, n - 1, n - 1};
        }
        if (!c.pairing) {
            if (even) return {2 * j, j, j};
            if (last && bot) return {2 * n - 2, n - 2, n - 2};
            return {2 * j, j + 1, j + 1};
        }
        return {2 * j, even ? j : j - 1, even ? j : j - 1};
    };
    const int lines = c.d == 4 ? h : (c.perLine ? n : 2 * h);
    for (int j = 0; j < lines; ++j) {
        Line l = line(j, bottom);
        if (l.a >= n || l.b >= n) l = line(j, true);
        l.a = std::clamp(l.a, 0, n - 1);
        l.b = std::clamp(l.b, 0, n - 1);
        out.push_back(l);
    }
    return out;
}

// Expected raster of one call; rows Q = R d / 2 bytes in both planes, lines f R apart.
std::vector<uint8_t> Expected(const Case& c, uint32_t w, uint32_t rowBytes, uint32_t f, uint32_t order,
                              uint32_t family, bool convert, const std::vector<uint8_t>& y,
                              const std::vector<uint8_t>& cbcr, size_t rasterBytes) {
    std::vector<uint8_t> e(rasterBytes, kCanary);
    const uint32_t d = c.d, q = rowBytes * d / 2;
    const uint32_t pairs = c.simd ? std::min(rowBytes, 2 * w / d) / 4 : rowBytes / 4;
    const bool chromaFirst = c.simd ? order != 1 : order == 2;
    const bool pickFirst = c.sampling == 256 && d == 4 && c.pairing;
    const auto plan = Plan(c);
    for (size_t j = 0; j < plan.size(); ++j) {
        const Line& l = plan[j];
        auto chroma = [&](uint32_t pair, int k) {  // k 0 Cb, 1 Cr, averaged
            return (cbcr[l.a * q + 2 * pair + k] + cbcr[l.b * q + 2 * pair + k] + 1) / 2;
        };
        for (uint32_t p = 0; p < pairs; ++p) {
            const uint32_t l0 = 2 * p * d, l1 = 2 * p * d + d;
            int y0 = y[l.luma * q + l0], y1 = y[l.luma * q + l1];
            int cb = chroma(p * d, 0), cr = chroma(p * d, 1);
            if (c.simd && convert) {
                if (d == 1 || pickFirst) {
                    ConvertPair8(family, y0, y1, cb, cr);
                } else {  // each luma with its own source pair, chroma of the first
                    int t0 = y0, t1 = y0, ab = cb, ar = cr;
                    ConvertPair8(family, t0, t1, ab, ar);
                    int b0 = y1, b1 = y1, bb = chroma(l1 / 2, 0), br = chroma(l1 / 2, 1);
                    ConvertPair8(family, b0, b1, bb, br);
                    y0 = t0, y1 = b0, cb = ab, cr = ar;
                }
            }
            if (c.simd) y0 = Clamp1254(y0), y1 = Clamp1254(y1), cb = Clamp1254(cb), cr = Clamp1254(cr);
            PutPair(&e[j * f * rowBytes + 4 * p], chromaFirst, y0, cb, y1, cr);
        }
    }
    return e;
}

void RunCase(const Case& c, uint32_t order, uint32_t family, int32_t rowBytesExtra = 0, bool convert = false) {
    const uint16_t w = 64;
    const uint32_t rowBytes = 2 * w / c.d + rowBytesExtra, q = rowBytes * c.d / 2, f = 2;
    FormatterInfo_t info = MakeInfo(w, 480, c.sampling, c.d, order, family, static_cast<int32_t>(rowBytes));
    info.semiPlanarFlag = c.option;
    info.convert601To709 = convert ? 1 : 0;
    std::unique_ptr<CBaseDCTOutputFormatter_YUV_UCHAR> fm;
    if (c.simd) fm = std::make_unique<COptDCTOutputFormatter_YUV_UCHAR>();
    else fm = std::make_unique<CBaseDCTOutputFormatter_YUV_UCHAR>();
    ASSERT_EQ(fm->Initialize(&info), 0);
    // Exactly the rows the call gives: 2n luma rows; n chroma rows of a 4:2:0 plane.
    const size_t lumaRows = 2 * static_cast<size_t>(c.n), chromaRows = c.sampling == 256 ? c.n : lumaRows;
    const auto y = RandomPlane<uint8_t>(lumaRows * q, 100 + c.n, 0, 255);
    const auto cbcr = RandomPlane<uint8_t>(chromaRows * q, 200 + c.n, 0, 255);
    BlockPlacementRecord rec;
    rec.chromaPairing = c.pairing ? 3 : 0;
    rec.chromaRowPerLine = c.perLine ? 1 : 0;
    rec.lineInterleave = static_cast<uint8_t>(f);
    rec.topEdge = c.top;
    rec.bottomEdge = c.bottom;
    const size_t lines = std::max<size_t>(1, Plan(c).size());
    GuardedRaster out(lines * f * rowBytes, c.simd ? 0 : 5);
    const auto expect = Expected(c, w, rowBytes, f, order, family, info.convert601To709 != 0, y, cbcr, out.size());
    ASSERT_EQ(fm->FormatSemiPlanarLines(y.data(), cbcr.data(), out.data(), 0, static_cast<uint32_t>(c.n), &rec), 0);
    ASSERT_TRUE(SameBytes(out, expect));
}

TEST(Yuv8LinesSemiPlanarTest, PlansOfBothForms) {
    int cases = 0;
    for (bool simd : {false, true})
        for (uint32_t sampling : {1u, 256u})
            for (uint32_t d : {1u, 2u, 4u})
                for (int n : {1, 2, 3, 4, 8})
                    for (int flags = 0; flags < (sampling == 256 ? 16 : 2); ++flags) {
                        Case c{simd, sampling, d, n, bool(flags & 1), bool(flags & 2), bool(flags & 4), bool(flags & 8)};
                        if (sampling == 1) c.option = flags & 1;
                        SCOPED_TRACE(::testing::Message() << "simd " << simd << " sampling " << sampling << " d " << d
                                                          << " n " << n << " flags " << flags);
                        RunCase(c, n % 2 ? 2 : 1, 4);
                        ++cases;
                    }
    EXPECT_EQ(cases, 2 * 3 * 5 * (2 + 16));
}

TEST(Yuv8LinesSemiPlanarTest, NamedPlans) {
    // Full size, per-line plan with pairing, n = 3 (portable): C(0), avg(C(0), C(1)), C(1);
    // row -1 is not read (the planes hold exactly three chroma rows).
    const auto p1 = Plan({false, 256, 1, 3, true, true, false, false});
    ASSERT_EQ(p1.size(), 3u);
    EXPECT_EQ(p1[0].a, 0);
    EXPECT_EQ(p1[0].b, 0);
    EXPECT_EQ(p1[1].a, 0);
    EXPECT_EQ(p1[1].b, 1);
    EXPECT_EQ(p1[2].a, 1);
    // Half size, paired, no pairing, n = 4: luma 0, 2, 4, 6 and chroma 0, 2, 2, 2.
    const auto p2 = Plan({false, 256, 2, 4, false, false, false, false});
    ASSERT_EQ(p2.size(), 4u);
    EXPECT_EQ(p2[3].luma, 6);
    EXPECT_EQ(p2[1].a, 2);
    EXPECT_EQ(p2[3].a, 2);
    for (bool simd : {false, true}) {
        RunCase({simd, 256, 1, 3, true, true, false, false}, 1, 4);
        RunCase({simd, 256, 2, 4, false, false, false, false}, 2, 4);
        RunCase({simd, 256, 4, 8, true, false, false, false}, 1, 4);  // quarter, top edge 0: line 0 C(0)
        RunCase({simd, 1, 4, 4, false, false, false, false, 1}, 1, 4);  // semiPlanarOption 1: rows 0, 2
    }
    // Order code 4: portable Y0 Cb Y1 Cr, SIMD Cb Y0 Cr Y1.
    RunCase({false, 1, 1, 2, false, false, false, false}, 4, 4);
    RunCase({true, 1, 1, 2, false, false, false, false}, 4, 4);
    // Output rows longer than the picture: the portable form fills whole pairs of the row
    // (never the odd bytes past them); the SIMD form writes the picture's pairs only.
    RunCase({false, 1, 1, 2, false, false, false, false}, 1, 4, 10);
    RunCase({true, 1, 1, 2, false, false, false, false}, 1, 4, 16);
}

TEST(Yuv8LinesSemiPlanarTest, SimdConversionClampAndPickOrder) {
    for (uint32_t family : {8u, 4u})
        for (uint32_t d : {1u, 2u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "family " << family << " d " << d);
            RunCase({true, 1, d, 2, false, false, false, false}, 1, family, 0, true);
            RunCase({true, 256, d, 4, true, false, true, false}, 2, family, 0, true);  // quarter: pick first
            RunCase({true, 256, d, 4, false, true, false, false}, 1, family, 0, true);
            RunCase({false, 256, d, 4, false, true, false, false}, 1, family, 0, true);  // portable: unconverted
        }
    // Y 100, 100, Cb 228, Cr 128: Rec.709 88, 88, 230, 136; Rec.601 110, 110, 227, 121.
    for (uint32_t family : {8u, 4u}) {
        FormatterInfo_t info = MakeInfo(32, 480, 1, 1, 1, family, 64);
        info.convert601To709 = 1;
        COptDCTOutputFormatter_YUV_UCHAR f;
        ASSERT_EQ(f.Initialize(&info), 0);
        std::vector<uint8_t> y(2 * 32, 100), cbcr(2 * 32);
        for (size_t i = 0; i < cbcr.size(); i += 2) cbcr[i] = 228, cbcr[i + 1] = 128;
        y[2] = 0, y[3] = 255;
        cbcr[2] = 128, cbcr[3] = 128;  // neutral pair: unchanged, then clamped
        BlockPlacementRecord rec;
        rec.lineInterleave = 1;
        GuardedRaster out(64);
        ASSERT_EQ(f.FormatSemiPlanarLines(y.data(), cbcr.data(), out.data(), 0, 1, &rec), 0);
        const uint8_t want709[] = {88, 230, 88, 136}, want601[] = {110, 227, 110, 121};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], family == 8 ? want709[i] : want601[i]);
        EXPECT_EQ(out[4], 1);
        EXPECT_EQ(out[6], 254);
        EXPECT_EQ(out[5], 128);
    }
}

TEST(Yuv8LinesSemiPlanarTest, WritesNothingWhenItCannot) {
    const uint16_t w = 64;
    const auto y = RandomPlane<uint8_t>(4 * w, 1, 0, 255), c = RandomPlane<uint8_t>(4 * w, 2, 0, 255);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    for (bool simd : {false, true}) {
        auto make = [&](const FormatterInfo_t& info, bool init) {
            std::unique_ptr<CBaseDCTOutputFormatter_YUV_UCHAR> f;
            if (simd) f = std::make_unique<COptDCTOutputFormatter_YUV_UCHAR>();
            else f = std::make_unique<CBaseDCTOutputFormatter_YUV_UCHAR>();
            if (init) f->Initialize(&info);
            return f;
        };
        GuardedRaster out(4 * w);
        const FormatterInfo_t ok = MakeInfo(w, 480, 1, 1, 1, 4, 2 * w);
        EXPECT_EQ(make(ok, false)->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, &rec), 0);  // not ready
        auto f = make(ok, true);
        EXPECT_EQ(f->FormatSemiPlanarLines(nullptr, c.data(), out.data(), 0, 2, &rec), 0);
        EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), nullptr, out.data(), 0, 2, &rec), 0);
        EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), nullptr, 0, 2, &rec), 0);
        EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, nullptr), 0);
        for (uint32_t sampling : {8u, 32u})
            EXPECT_EQ(make(MakeInfo(w, 480, sampling, 1, 1, 4, 2 * w), true)
                          ->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, &rec),
                      0);
        EXPECT_EQ(make(MakeInfo(w, 480, 1, 3, 1, 4, 2 * w), true)
                      ->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, &rec),
                  0);
        // Quarter size with one line writes nothing (no line pair); row bytes 0 write nothing.
        EXPECT_EQ(make(MakeInfo(w, 480, 1, 4, 1, 4, w / 2), true)
                      ->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 1, &rec),
                  0);
        EXPECT_EQ(make(MakeInfo(w, 480, 1, 1, 1, 4, 0), true)
                      ->FormatSemiPlanarLines(y.data(), c.data(), out.data(), 0, 2, &rec),
                  0);
        EXPECT_TRUE(out.Untouched());
    }
    // SIMD: a width beyond its scratch rows writes nothing; the widest it holds is written.
    for (uint16_t width : {1952, 1920}) {
        COptDCTOutputFormatter_YUV_UCHAR f;
        const FormatterInfo_t info = MakeInfo(width, 480, 1, 1, 1, 4, 2 * width);
        ASSERT_EQ(f.Initialize(&info), 0);
        const auto yy = RandomPlane<uint8_t>(width, 3, 0, 255), cc = RandomPlane<uint8_t>(width, 4, 0, 255);
        GuardedRaster out(2 * width);
        EXPECT_EQ(f.FormatSemiPlanarLines(yy.data(), cc.data(), out.data(), 0, 1, &rec), 0);
        if (width > 1920) {
            EXPECT_TRUE(out.Untouched());
        } else {
            EXPECT_TRUE(out.GuardsIntact());
            EXPECT_EQ(out[2 * width - 2], Clamp1254(yy[width - 1]));
        }
    }
}

// The chroma split of the semi-planar writers: SIMD twin against the portable form, alone
// and with the rounded-up mean of a second row, on rows of exactly n pairs.
TEST(Yuv8LinesSemiPlanarTest, DeinterleaveTwins) {
    for (size_t n : {0, 1, 15, 16, 17, 40, 360}) {
        SCOPED_TRACE(n);
        const auto a = RandomPlane<uint8_t>(std::max<size_t>(2 * n, 1), 11 + n, 0, 255);
        const auto b = RandomPlane<uint8_t>(std::max<size_t>(2 * n, 1), 13 + n, 0, 255);
        for (const uint8_t* second : {static_cast<const uint8_t*>(nullptr), b.data()}) {
            std::vector<uint8_t> cb(n + 1, 7), cr(n + 1, 7), cbSimd(n + 1, 7), crSimd(n + 1, 7);
            yuv8lines::Deinterleave(a.data(), cb.data(), cr.data(), n, second);
            yuv8lines::DeinterleaveSimd(a.data(), cbSimd.data(), crSimd.data(), n, second);
            EXPECT_EQ(cb, cbSimd);
            EXPECT_EQ(cr, crSimd);
            EXPECT_EQ(cb[n], 7);  // nothing past n
            for (size_t i = 0; i < n; ++i) {
                const int wantCb = second ? (a[2 * i] + b[2 * i] + 1) / 2 : a[2 * i];
                const int wantCr = second ? (a[2 * i + 1] + b[2 * i + 1] + 1) / 2 : a[2 * i + 1];
                ASSERT_EQ(cb[i], wantCb) << i;
                ASSERT_EQ(cr[i], wantCr) << i;
            }
        }
    }
}

}  // namespace

// Planar 8-bit lines into 8-bit 4:2:2 YCbCr rasters (FormatLines of the 8-bit YCbCr output
// formatters): each form against its own rules, on canary-guarded rasters, with input
// planes of exactly the rows a call gives.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "formatters/aligned_alloc.h"
#include "formatters/yuv8_output.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using namespace yuv8lines_test;

// Holds FormatLines to expected rasters built pair by pair from random planes, with separate
// expectations for the portable and the SIMD class. Make returns an initialised formatter of the
// requested class; each test then computes the bytes that class should write, calls FormatLines
// and compares the whole raster, canary bytes included. The 4:2:2 tests cover ordering, clamping,
// conversion, row selection and refusals. The 4:2:0 tests first ask ExpectedPlan which luma row
// and which two chroma rows feed each output row, then apply column sampling and averaging on top.
// Return codes are checked together with an untouched raster, so a refusal has to come before the
// first write.
template <class F>
std::unique_ptr<F> Make(const FormatterInfo_t& info) {
    auto f = std::make_unique<F>();
    EXPECT_EQ(f->Initialize(&info), 0);
    return f;
}

// ---- 4:2:2 lines -----------------------------------------------------------------------

TEST(Yuv8LinesPlanarTest, PortableWritesLinesAsTheyAreInOrder) {
    // Row bytes of 0 mean tightly packed lines of 2 * w bytes. The sampling codes 1, 8 and 32 are
    // mixed in because the portable form treats them alike.
    struct Row {
        uint32_t order;
        int32_t rowBytes;
        uint32_t sampling;
    };
    for (const Row c : {Row{1, 0, 1}, Row{2, 250, 1}, Row{4, 0, 32}, Row{2, 0, 8}}) {
        SCOPED_TRACE(::testing::Message() << "order " << c.order << " rowBytes " << c.rowBytes);
        const uint16_t w = 96;
        const uint32_t lines = 3;
        auto f = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, c.sampling, 1, c.order, 8, c.rowBytes));
        const auto y = RandomPlane<uint8_t>(w * lines, 1, 0, 255);
        const auto cb = RandomPlane<uint8_t>(w / 2 * lines, 2, 0, 255);
        const auto cr = RandomPlane<uint8_t>(w / 2 * lines, 3, 0, 255);
        // With 250 row bytes and 192 bytes of pixels, the last 58 bytes of each row must keep the
        // canary.
        const size_t step = c.rowBytes ? c.rowBytes : 2 * w;
        GuardedRaster out(step * lines);
        std::vector<uint8_t> expect(out.size(), kCanary);
        for (uint32_t k = 0; k < lines; ++k)
            for (int j = 0; j < w / 2; ++j)
                PutPair(&expect[k * step + 4 * j], c.order == 2, y[k * w + 2 * j], cb[k * w / 2 + j],
                        y[k * w + 2 * j + 1], cr[k * w / 2 + j]);
        // The first line only counts; conversion is not applied by the portable form.
        EXPECT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 7, lines, nullptr), 0);
        EXPECT_TRUE(SameBytes(out, expect));
        // The pitch reports the packed width, 192, even in the case where rows are 250 bytes
        // apart.
        EXPECT_EQ(f->pitch, 2u * w);
    }
}

// Codes checked here: -1 before Initialize, -2 for a null plane, output or needed record, -5 for
// an odd width. One raster serves every call, so a stray write by an earlier one still shows at a
// later check.
TEST(Yuv8LinesPlanarTest, ChecksAndEmptyCalls) {
    const auto y = RandomPlane<uint8_t>(97, 4, 0, 255), c = RandomPlane<uint8_t>(48, 5, 0, 255);
    GuardedRaster out(2 * 97);
    {
        CBaseDCTOutputFormatter_YUV_UCHAR f;  // not initialised
        EXPECT_EQ(f.FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), -1);
        COptDCTOutputFormatter_YUV_UCHAR g;
        EXPECT_EQ(g.FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), -1);
    }
    // The SIMD class is held through a pointer to the portable one, so the same calls exercise
    // both. A null record is accepted here because no call asks for more than one line.
    for (int portable = 0; portable < 2; ++portable) {
        std::unique_ptr<CBaseDCTOutputFormatter_YUV_UCHAR> f;
        if (portable) f = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(MakeInfo(96, 480, 1, 1));
        else f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(96, 480, 1, 1));
        EXPECT_EQ(f->FormatLines(nullptr, c.data(), c.data(), out.data(), 0, 1, nullptr), -2);
        EXPECT_EQ(f->FormatLines(y.data(), nullptr, c.data(), out.data(), 0, 1, nullptr), -2);
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), nullptr, out.data(), 0, 1, nullptr), -2);
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), nullptr, 0, 1, nullptr), -2);
        // Count 0: nothing written, pitch still set.
        f->pitch = 0;
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 0, nullptr), 0);
        EXPECT_EQ(f->pitch, 192u);
        // first + count wrapping past 2^32 counts as empty.
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0xFFFFFFFFu, 1, nullptr), 0);
        EXPECT_TRUE(out.Untouched());
    }
    // Odd width: the portable form refuses before writing, also for an empty call; the SIMD
    // form answers an empty call with 0 and refuses a line without writing any of it.
    auto p = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(MakeInfo(97, 480, 1, 1));
    EXPECT_EQ(p->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 0, nullptr), -5);
    EXPECT_EQ(p->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), -5);
    auto s = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(97, 480, 1, 1));
    EXPECT_EQ(s->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 0, nullptr), 0);
    EXPECT_EQ(s->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), -5);
    EXPECT_TRUE(out.Untouched());
    // Several lines read the record: a null record is refused.
    auto s2 = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(96, 480, 1, 1));
    EXPECT_EQ(s2->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 2, nullptr), -2);
    EXPECT_TRUE(out.Untouched());
}

// The SIMD form works in groups of 32 pixels: 720 holds 22 of them, 704 pixels, and leaves 16 that
// are copied without clamping. Extremes are planted at both ends to tell the two parts apart.
TEST(Yuv8LinesPlanarTest, SimdClampsWholeGroupsAndLeavesTheTail) {
    const uint16_t w = 720;
    for (uint32_t order : {1u, 2u}) {
        auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, 1, 1, order));
        auto y = RandomPlane<uint8_t>(w, 6, 0, 255);
        auto cb = RandomPlane<uint8_t>(w / 2, 7, 0, 255);
        auto cr = RandomPlane<uint8_t>(w / 2, 8, 0, 255);
        y[0] = 0, y[1] = 255, cb[0] = 0, cr[0] = 255;          // in the clamped part
        y[718] = 0, y[719] = 255, cb[359] = 0, cr[359] = 255;  // in the 16-pixel tail
        GuardedRaster out(2 * w, 3);                            // unaligned output
        std::vector<uint8_t> expect(out.size());
        for (int j = 0; j < w / 2; ++j) {
            // Pair 351 covers pixels 702 and 703 and is the last one clamped; pair 352 starts the
            // tail.
            const bool clamp = 2 * j < 704;
            auto v = [&](int s) { return clamp ? Clamp1254(s) : s; };
            PutPair(&expect[4 * j], order == 2, v(y[2 * j]), v(cb[j]), v(y[2 * j + 1]), v(cr[j]));
        }
        EXPECT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 5, 1, nullptr), 0);
        EXPECT_TRUE(SameBytes(out, expect));
    }
    // The same line from the portable form keeps 0 and 255.
    auto p = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, 1, 1, 1));
    std::vector<uint8_t> y(w, 0), c(w / 2, 255);
    GuardedRaster out(2 * w);
    EXPECT_EQ(p->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), 0);
    EXPECT_EQ(out[0], 0);
    // Order 1 puts Cb in byte 1.
    EXPECT_EQ(out[1], 255);
}

TEST(Yuv8LinesPlanarTest, SimdSeveralLinesSelectSourceRowsAndInterleave) {
    // Two lines of each plane per source row (width a multiple of 16); output rows S x R apart.
    const uint16_t w = 64;
    const uint32_t first = 1, count = 3, interleave = 2;
    auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, 1, 1, 2, 4, 200));
    // Rows before the first line must exist in the planes, since a call for several lines does
    // skip them in the source.
    const uint32_t srcRows = first + count;
    const auto y = RandomPlane<uint8_t>(2 * w * srcRows, 9, 0, 255);
    const auto cb = RandomPlane<uint8_t>(w * srcRows, 10, 0, 255);
    const auto cr = RandomPlane<uint8_t>(w * srcRows, 11, 0, 255);
    BlockPlacementRecord rec;
    rec.lineInterleave = interleave;
    // Rows land at 0, 400 and 800. The 200-byte rows between them, and bytes 128 to 199 of each
    // written row, have to stay canary.
    GuardedRaster out(200 * interleave * count);
    std::vector<uint8_t> expect(out.size(), kCanary);
    for (uint32_t k = 0; k < count; ++k) {
        // The first line moves the source but not the output. For k = 0 it is source row 1, so
        // luma starts at 2 * 64 = 128 and chroma at 64, and the second line of each source row is
        // not used.
        const size_t i = first + k;
        for (int j = 0; j < w / 2; ++j)
            PutPair(&expect[k * interleave * 200 + 4 * j], true, Clamp1254(y[2 * w * i + 2 * j]),
                    Clamp1254(cb[w * i + j]), Clamp1254(y[2 * w * i + 2 * j + 1]), Clamp1254(cr[w * i + j]));
    }
    EXPECT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), first, count, &rec), 0);
    EXPECT_TRUE(SameBytes(out, expect));
}

TEST(Yuv8LinesPlanarTest, SimdConvertsRec709AndSkipsOtherSamplingCodes) {
    const uint16_t w = 80;  // two groups of 32 and a tail of 16
    // Both family codes are run with the conversion flag set; ConvertPair8 receives the family and
    // changes its four values in place.
    for (uint32_t family : {8u, 4u}) {
        FormatterInfo_t info = MakeInfo(w, 480, 1, 1, 1, family);
        info.convert601To709 = 1;
        auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(info);
        const auto y = RandomPlane<uint8_t>(w, 12, 0, 255);
        const auto cb = RandomPlane<uint8_t>(w / 2, 13, 0, 255);
        const auto cr = RandomPlane<uint8_t>(w / 2, 14, 0, 255);
        GuardedRaster out(2 * w);
        std::vector<uint8_t> expect(out.size());
        for (int j = 0; j < w / 2; ++j) {
            int y0 = y[2 * j], y1 = y[2 * j + 1], b = cb[j], r = cr[j];
            ConvertPair8(family, y0, y1, b, r);
            // Conversion covers the whole line, but clamping stops at pixel 64, where the two
            // groups of 32 end; it is applied to the converted values.
            const bool clamp = 2 * j < 64;
            auto v = [&](int s) { return clamp ? Clamp1254(s) : s; };
            PutPair(&expect[4 * j], false, v(y0), v(b), v(y1), v(r));
        }
        EXPECT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr), 0);
        EXPECT_TRUE(SameBytes(out, expect));
        // The portable form of the same format writes the samples unconverted.
        auto p = Make<CBaseDCTOutputFormatter_YUV_UCHAR>(info);
        GuardedRaster po(2 * w);
        EXPECT_EQ(p->FormatLines(y.data(), cb.data(), cr.data(), po.data(), 0, 1, nullptr), 0);
        EXPECT_EQ(po[0], y[0]);
    }
    // For these codes the SIMD form answers 0 and writes nothing, so the return value alone does
    // not tell that a line was produced. The portable form writes lines for both codes.
    for (uint32_t sampling : {8u, 32u}) {
        auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, sampling, 1));
        const auto y = RandomPlane<uint8_t>(w, 15, 0, 255), c = RandomPlane<uint8_t>(w / 2, 16, 0, 255);
        GuardedRaster out(2 * w);
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), 0);
        EXPECT_TRUE(out.Untouched());
    }
}

TEST(Yuv8LinesPlanarTest, SimdConversionWithoutLineBuffersIsRefused) {
    FormatterInfo_t info = MakeInfo(64, 480, 1, 1, 1, 8);
    COptDCTOutputFormatter_YUV_UCHAR f;
    // The failure switch has to be on during Initialize, which sizes the line buffers, and off
    // again before g is set up, because g needs real ones. The result of Initialize is left
    // unchecked; HasLineBuffers confirms the state the test needs.
    SetAlignedAllocFailAfter(0);
    f.Initialize(&info);
    SetAlignedAllocFailAfter(-1);
    ASSERT_FALSE(f.HasLineBuffers());
    const auto y = RandomPlane<uint8_t>(64, 17, 0, 255), c = RandomPlane<uint8_t>(32, 18, 0, 255);
    GuardedRaster out(128);
    EXPECT_EQ(f.FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), -4);
    EXPECT_TRUE(out.Untouched());
    // A format wider than the line buffers that Initialize sized is refused too.
    COptDCTOutputFormatter_YUV_UCHAR g;
    ASSERT_EQ(g.Initialize(&info), 0);
    // Changing the format does not resize the buffers: 144 bytes are too few for 256 pixels, so
    // the call must refuse and not overrun them.
    g.SetFormat(MakeInfo(256, 480, 1, 1, 1, 8));  // buffers hold 64 + 80 bytes
    const auto wide = RandomPlane<uint8_t>(256, 19, 0, 255), wideC = RandomPlane<uint8_t>(128, 20, 0, 255);
    GuardedRaster out2(512);
    EXPECT_EQ(g.FormatLines(wide.data(), wideC.data(), wideC.data(), out2.data(), 0, 1, nullptr), -4);
    EXPECT_TRUE(out2.Untouched());
}

// ---- 4:2:0 lines (SIMD form) -----------------------------------------------------------

struct Ref {
    int luma, a, b;  // b == a: no average
};

// The line plans of the 4:2:0 path, with the stand-in rule for rows the call does not give:
// before row 0 row 0, past the last row the row that the bottom-edge flag names.
std::vector<Ref> ExpectedPlan(uint32_t d, int n, bool pairing, bool perLine, bool top, bool bottom) {
    // The bottom flag is a parameter and not captured, so a row can be worked out again as if the
    // flag were set.
    auto raw = [&](int r, int rows, bool bot) -> Ref {
        const bool last = r == rows - 1;
        if (d == 4) {
            if (!pairing) return {4 * r, 2 * r, 2 * r};
            if (perLine) return {4 * r, 2 * r - 1, 2 * r};
            // Row 0 has no chroma row above it, so it is paired with itself; row 1 takes chroma
            // rows 0 and 2.
            if (r == 0) return {0, 0, 0};
            return {4 * r, 2 * r - 2, 2 * r};
        }
        const bool even = r % 2 == 0;
        if (d == 1) {
            if (perLine && !pairing) return {2 * r, r, r};
            if (perLine) return last && bot ? Ref{2 * r, r - 1, r - 1} : Ref{2 * r, r - 1, r};
            if (!pairing) {
                if (even) return {2 * r, r, r};
                // With n = 4 and no bottom edge, row 3 asks for chroma rows 2 and 4. With the edge
                // flag it uses row 2 twice.
                return last && bot ? Ref{2 * r, r - 1, r - 1} : Ref{2 * r, r - 1, r + 1};
            }
            if (!even) return {2 * r, r - 1, r - 1};
            return r == 0 && top ? Ref{0, 0, 0} : Ref{2 * r, r - 2, r};
        }
        if (perLine && !pairing) return {2 * r, r, r};
        if (perLine) return {2 * r, r - 1, r - 1};
        if (!pairing) {
            if (even) return {2 * r, r, r};
            return last && bot ? Ref{2 * r, r - 1, r - 1} : Ref{2 * r, r + 1, r + 1};
        }
        return {2 * r, even ? r : r - 1, even ? r : r - 1};
    };
    // Quarter size makes one row from two chroma rows. Without perLine rows come in twos, so an
    // odd n drops one: n = 3 gives 2 rows, and row 1 can still read chroma row 2.
    const int rows = d == 4 ? n / 2 : (perLine ? n : 2 * (n / 2));
    std::vector<Ref> plan;
    for (int r = 0; r < rows; ++r) {
        Ref x = raw(r, rows, bottom);
        // A chroma row at or past n was not given. In the n = 4 example {6, 2, 4} becomes {6, 2,
        // 2}, which lies inside the plane again.
        if (x.a >= n || x.b >= n) x = raw(r, rows, true);
        // Negative rows come from pairing at the top: at full size without perLine, row 0 asks for
        // row -2 when the top flag is clear, and ends at row 0 just as with the flag set.
        x.a = std::max(x.a, 0);
        x.b = std::max(x.b, 0);
        plan.push_back(x);
    }
    return plan;
}

TEST(Yuv8LinesPlanarTest, Simd420PlansReadOnlyGivenRows) {
    const uint16_t w = 96;
    int cases = 0;
    for (uint32_t d : {1u, 2u, 4u})
        for (int n : {1, 2, 3, 4, 6})
            for (int flags = 0; flags < 16; ++flags) {
                const bool pairing = flags & 1, perLine = flags & 2, top = flags & 4, bottom = flags & 8;
                SCOPED_TRACE(::testing::Message() << "d " << d << " n " << n << " pairing " << pairing << " perLine "
                                                  << perLine << " top " << top << " bottom " << bottom);
                const uint32_t order = (n % 2) ? 2 : 1;
                // The extra 16 bytes per row, and the skipped rows of the interleave of 2, make
                // misplaced output visible against the canary.
                const int32_t rowBytes = 2 * w / d + 16;
                auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, 256, d, order, 4, rowBytes));
                // Exactly the rows the call gives: 2n luma rows, n chroma rows of each plane.
                const auto y = RandomPlane<uint8_t>(static_cast<size_t>(2 * n) * w, 20 + n, 0, 255);
                const auto cb = RandomPlane<uint8_t>(static_cast<size_t>(n) * w / 2, 40 + n, 0, 255);
                const auto cr = RandomPlane<uint8_t>(static_cast<size_t>(n) * w / 2, 60 + n, 0, 255);
                BlockPlacementRecord rec;
                rec.chromaPairing = pairing ? 7 : 0;
                rec.chromaRowPerLine = perLine ? 1 : 2;
                rec.lineInterleave = 2;
                rec.topEdge = top;
                rec.bottomEdge = bottom;
                const auto plan = ExpectedPlan(d, n, pairing, perLine, top, bottom);
                const size_t step = 2 * static_cast<size_t>(rowBytes);
                // An empty plan still gets a raster of one step, which then has to come back
                // entirely canary.
                GuardedRaster out(step * (plan.empty() ? 1 : plan.size()));
                std::vector<uint8_t> expect(out.size(), kCanary);
                for (size_t r = 0; r < plan.size(); ++r) {
                    const Ref& p = plan[r];
                    for (int j = 0; j < w / (2 * static_cast<int>(d)); ++j) {
                        const int c = j * static_cast<int>(d);
                        // The average rounds up, and a row averaged with itself stays the same, so
                        // one formula serves both kinds of plan entry: (2v + 1) / 2 = v.
                        const int b = (cb[p.a * w / 2 + c] + cb[p.b * w / 2 + c] + 1) / 2;
                        const int rr = (cr[p.a * w / 2 + c] + cr[p.b * w / 2 + c] + 1) / 2;
                        // Columns are picked, not averaged. At divisor 2, pair 1 has c = 2 and
                        // takes luma columns 4 and 6 with chroma column 2.
                        const int y0 = y[p.luma * w + 2 * c], y1 = y[p.luma * w + 2 * c + d];
                        PutPair(&expect[r * step + 4 * j], order == 2, Clamp1254(y0), Clamp1254(b), Clamp1254(y1),
                                Clamp1254(rr));
                    }
                }
                ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 99, n, &rec), 0);
                ASSERT_TRUE(SameBytes(out, expect));
                ++cases;
            }
    EXPECT_EQ(cases, 3 * 5 * 16);
}

TEST(Yuv8LinesPlanarTest, Simd420ConversionPerDivisor) {
    // Rec.709 examples: Cb 240 / Cr 128 moves luma 100 to 87, Cb to 242, Cr to 136;
    // Cb 16 / Cr 240 gives dY 10, dCb 11, dCr -6.
    const uint16_t w = 64;
    for (uint32_t d : {1u, 2u, 4u}) {
        SCOPED_TRACE(d);
        FormatterInfo_t info = MakeInfo(w, 480, 256, d, 1, 8, 2 * w / d);
        auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(info);
        const uint32_t n = d == 4 ? 2 : 1;  // quarter size writes one row per two lines
        std::vector<uint8_t> y(2 * n * w), cb(n * w / 2), cr(n * w / 2);
        for (int i = 0; i < w; ++i) y[i] = static_cast<uint8_t>(100 + i % 7);
        for (int j = 0; j < w / 2; ++j) {
            // Neighbouring chroma samples shift luma in opposite directions, 13 down and 10 up, so
            // luma converted with the wrong chroma sample shows up.
            cb[j] = j % 2 ? 16 : 240;
            cr[j] = j % 2 ? 240 : 128;
        }
        BlockPlacementRecord rec;
        // One output row per line is needed at divisors 1 and 2; in the plan, a count of 1 with
        // the other setting gives no rows.
        rec.chromaRowPerLine = 1;
        rec.lineInterleave = 1;
        GuardedRaster out(2 * w / d);
        std::vector<uint8_t> expect(out.size());
        for (int j = 0; j < w / (2 * static_cast<int>(d)); ++j) {
            const int c = j * static_cast<int>(d);
            int y0, y1, b, r;
            if (d == 4) {  // sampled first, then both luma with the pair's chroma
                y0 = y[2 * c], y1 = y[2 * c + d], b = cb[c], r = cr[c];
                ConvertPair8(8, y0, y1, b, r);
            } else {  // each luma with the chroma of its own source pair
                int a0 = y[2 * c], a1 = y[2 * c + 1], ab = cb[c], ar = cr[c];
                ConvertPair8(8, a0, a1, ab, ar);
                // At divisor 1 this is c again and the second luma is e1 of the same pair. At
                // divisor 2 it is c + 1 and the luma is e0: for c = 2, column 6 is converted with
                // chroma 3, while the stored chroma still comes from column 2.
                const int c2 = (2 * c + d) / 2;
                int e0 = y[2 * c2], e1 = y[2 * c2 + 1], eb = cb[c2], er = cr[c2];
                ConvertPair8(8, e0, e1, eb, er);
                y0 = a0, b = ab, r = ar;
                y1 = (2 * c + d) % 2 ? e1 : e0;
            }
            PutPair(&expect[4 * j], false, Clamp1254(y0), Clamp1254(b), Clamp1254(y1), Clamp1254(r));
        }
        EXPECT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, n, &rec), 0);
        EXPECT_TRUE(SameBytes(out, expect));
        if (d == 1) {
            EXPECT_EQ(out[0], 87);
            EXPECT_EQ(out[1], 242);
            EXPECT_EQ(out[3], 136);
        }
    }
}

TEST(Yuv8LinesPlanarTest, Simd420RefusesWhatItCannotHold) {
    BlockPlacementRecord rec;
    // Needed for the calls with one line below, which would otherwise plan no rows and could not
    // show that the widest line is written.
    rec.chromaRowPerLine = 1;
    rec.lineInterleave = 1;
    // Wider than the scratch rows: 3, nothing written, nothing read past the lines.
    {
        const uint16_t w = 1952;
        auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, 256, 1, 1, 4, 2 * w));
        const auto y = RandomPlane<uint8_t>(2 * w, 70, 0, 255), c = RandomPlane<uint8_t>(w / 2, 71, 0, 255);
        GuardedRaster out(2 * w);
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, &rec), 3);
        EXPECT_TRUE(out.Untouched());
    }
    // The widest line it holds is written whole.
    {
        const uint16_t w = 1920;
        auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(w, 480, 256, 1, 1, 4, 2 * w));
        // Values between 10 and 200 are unchanged by the clamp, so the last output luma can be
        // compared directly with the source.
        const auto y = RandomPlane<uint8_t>(2 * w, 72, 10, 200), c = RandomPlane<uint8_t>(w / 2, 73, 10, 200);
        GuardedRaster out(2 * w);
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, &rec), 0);
        EXPECT_TRUE(out.GuardsIntact());
        // Pair 959 is the last of 1920 pixels, and byte 2 of it is the second luma, column 1919.
        EXPECT_EQ(out[4 * 959 + 2], y[1919]);
    }
    auto f = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(64, 480, 256, 1));
    const auto y = RandomPlane<uint8_t>(128, 74, 0, 255), c = RandomPlane<uint8_t>(32, 75, 0, 255);
    GuardedRaster out(128);
    // Unlike a single 4:2:2 line, a single 4:2:0 line is refused without a record, since row
    // pairing and spacing come from it.
    EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), -2);  // record is read
    auto f3 = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(64, 480, 256, 3));
    EXPECT_EQ(f3->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, &rec), 0);  // divisor 3: nothing
    auto odd = Make<COptDCTOutputFormatter_YUV_UCHAR>(MakeInfo(63, 480, 256, 1));
    EXPECT_EQ(odd->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, &rec), -5);
    EXPECT_TRUE(out.Untouched());
}

}  // namespace

// 10-bit planar lines into 8-bit 4:2:2 YCbCr rasters (the `_10BitIn` output classes):
// sample reduction, frame and field placement, reduced sizes, 4:2:0 plans and Rec.709
// conversion, for both forms against their own rules, on canary-guarded rasters. The
// caller's lines and the formatter's scan code must come out of every call unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "formatters/aligned_alloc.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv8_output_10bit.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using namespace yuv8lines_test;

// Planes of 16-bit words stored as bytes (so that they can start at any address).
struct Planes {
    // Each plane is a byte vector holding two bytes per sample, so its size() is twice the sample
    // count. The accessors take a sample index, not a byte offset: Y(3) reads bytes 6 and 7.
    std::vector<uint8_t> y, cb, cr;
    uint16_t Y(size_t i) const { return Word(y, i); }
    uint16_t Cb(size_t i) const { return Word(cb, i); }
    uint16_t Cr(size_t i) const { return Word(cr, i); }
    // Copying the two bytes out avoids a 16-bit load from an address that may be odd. There is no
    // range check, so callers keep i below half the vector's size.
    static uint16_t Word(const std::vector<uint8_t>& v, size_t i) {
        uint16_t w;
        std::memcpy(&w, v.data() + 2 * i, 2);
        return w;
    }
};

// Sizes are in samples, and chromaWords counts each chroma plane separately. The planes take
// consecutive seeds so that swapped luma, cb or cr shows up as a mismatch in the raster
// comparison.
Planes MakePlanes(size_t lumaWords, size_t chromaWords, uint32_t seed, uint32_t hi = 1023) {
    auto words = [&](size_t n, uint32_t s) {
        const auto v = RandomPlane<uint16_t>(n, s, 0, hi);
        std::vector<uint8_t> b(2 * n);
        std::memcpy(b.data(), v.data(), b.size());
        return b;
    };
    return {words(lumaWords, seed), words(chromaWords, seed + 1), words(chromaWords, seed + 2)};
}

// Reduces one sample to 8 bits by adding 2 and dividing by 4, with the sum wrapping at 16 bits. So
// 1017 gives 1019 / 4 = 254, 1018 gives 255, and 65534 wraps to 0 instead of saturating. The SIMD
// form also keeps results within 1 to 254, which turns 0 into 1 and 255 into 254.
int Byte10(uint32_t v, bool simd) {
    const uint32_t t = (v + 2) & 0xFFFF;
    const int b = t >= 1023 ? 255 : static_cast<int>(t / 4);
    return simd ? Clamp1254(b) : b;
}

// Rec.601 -> Rec.709 (family 8) of a 10-bit pixel pair.
void Convert10(int& y0, int& y1, int& cb, int& cr) {
    auto c = [](int v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); };
    // Only the low 12 bits of each sample take part, and chroma is centred on 512. Both offsets
    // are taken before cb and cr are overwritten below, so each new chroma value depends on the
    // two old ones.
    const int u = (cb & 0xFFF) - 512, v = (cr & 0xFFF) - 512;
    // One luma correction serves both pixels of the pair, because they share a chroma sample. The
    // added constant is half the divisor, for rounding. With cb 612 and cr 512, t is 12, du is 2
    // and dv is 8, so both lumas drop by 12 and chroma becomes 614 and 520. Neutral chroma changes
    // nothing.
    const int t = (15145 * u + 27255 * v + 65536) >> 17;
    const int du = (4886 * u + 30046 * v + 131072) >> 18, dv = (19674 * u + 6639 * v + 131072) >> 18;
    y0 = c((y0 & 0xFFF) - t), y1 = c((y1 & 0xFFF) - t), cb = c((cb & 0xFFF) + du), cr = c((cr & 0xFFF) + dv);
}

// Returns either form through their common base class, so one test body can run on both.
std::unique_ptr<CBaseDCTOutputFormatter_YUV_UCHAR> Make(bool simd, const FormatterInfo_t& info) {
    std::unique_ptr<CBaseDCTOutputFormatter_YUV_UCHAR> f;
    if (simd) f = std::make_unique<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>();
    else f = std::make_unique<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>();
    // An EXPECT is needed here because the ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(f->Initialize(&info), 0);
    return f;
}

// Model of one output line: luma line l and chroma line ca (averaged with cb when given),
// converted when asked, sampled at divisor d into `pairs` pairs.
void ModelLine(const Planes& p, uint32_t w, size_t l, size_t ca, size_t cbLine, bool average, bool convert, uint32_t d,
               uint32_t pairs, uint32_t order, bool simd, uint8_t* out) {
    // Samples are held as int because the averaging sum and the conversion need more range and a
    // sign. The width must be even, since every chroma sample belongs to two luma samples.
    std::vector<int> y(w), b(w / 2), r(w / 2);
    for (uint32_t i = 0; i < w; ++i) y[i] = p.Y(l * w + i);
    for (uint32_t i = 0; i < w / 2; ++i) {
        b[i] = p.Cb(ca * (w / 2) + i);
        r[i] = p.Cr(ca * (w / 2) + i);
        if (average) {
            // The average rounds halves up: 5 and 6 give 6.
            b[i] = (b[i] + p.Cb(cbLine * (w / 2) + i) + 1) / 2;
            r[i] = (r[i] + p.Cr(cbLine * (w / 2) + i) + 1) / 2;
        }
    }
    // The whole line is converted at full width before sampling and before the reduction to 8
    // bits, so each luma pair meets its own chroma sample at 10-bit precision. Averaging has to
    // come first as well, because converting two rows and then averaging them would round
    // differently.
    if (convert)
        for (uint32_t i = 0; i < w / 2; ++i) Convert10(y[2 * i], y[2 * i + 1], b[i], r[i]);
    for (uint32_t k = 0; k < pairs; ++k) {
        // The minimums keep the last pair inside the line. For width 46 at divisor 2, pair 11
        // would take luma 44 and 46; the second becomes 45, and chroma index 22 is just the last
        // one.
        const uint32_t i0 = std::min(2 * k * d, w - 1), i1 = std::min(2 * k * d + d, w - 1);
        const uint32_t c = std::min(k * d, w / 2 - 1);
        PutPair(out + 4 * k, order == 2, Byte10(y[i0], simd), Byte10(b[c], simd), Byte10(y[i1], simd),
                Byte10(r[c], simd));
    }
}

TEST(Yuv8Lines10BitTest, SampleReductionOfBothForms) {
    const uint16_t w = 16;
    // Covers both ends of the range, the steps around 1018 and the 16-bit wrap. Luma takes all
    // sixteen words, cb the first eight and cr the last eight, so chroma meets the extremes too.
    const uint16_t values[] = {0, 1, 2, 1017, 1018, 1023, 65534, 65535, 512, 3, 4, 5, 6, 1016, 1019, 1020};
    Planes p{std::vector<uint8_t>(2 * w), std::vector<uint8_t>(w), std::vector<uint8_t>(w)};
    std::memcpy(p.y.data(), values, sizeof values);
    std::memcpy(p.cb.data(), values, w);
    std::memcpy(p.cr.data(), values + 8, w);
    // Worked out by hand for the first six values, so the reduction is also checked without
    // relying on Byte10. The remaining samples are covered by the model below.
    const uint8_t portable[] = {0, 0, 1, 254, 255, 255}, simd[] = {1, 1, 1, 254, 254, 254};
    for (bool s : {false, true}) {
        auto f = Make(s, MakeInfo(w, 480, 1, 1, 1));
        GuardedRaster out(2 * w, 1);
        ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 1, nullptr), 0);
        // With byte order 1, luma sits on the even bytes, hence index 2 * i.
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i], (s ? simd : portable)[i]) << i;
        std::vector<uint8_t> expect(out.size());
        ModelLine(p, w, 0, 0, 0, false, false, 1, w / 2, 1, s, expect.data());
        EXPECT_TRUE(SameBytes(out, expect));
    }
}

TEST(Yuv8Lines10BitTest, FramePlacementAndFieldPlacementStayLocal) {
    const uint16_t w = 32, frameLines = 8;
    const uint32_t first = 2;
    for (bool s : {false, true})
        for (uint32_t scan : {1u, 16u, 4u, 128u, 8u, 256u, 999u})
            for (uint32_t count : {1u, 2u, 3u})
                for (int32_t rowBytes : {0, 80}) {
                    SCOPED_TRACE(::testing::Message() << "simd " << s << " scan " << scan << " count " << count
                                                      << " rowBytes " << rowBytes);
                    FormatterInfo_t info = MakeInfo(w, frameLines, 1, 1, 2, 4, rowBytes, scan);
                    // These bytes lie between the end of the first field and the start of the
                    // second. They are why the raster below is 16 bytes longer than its lines
                    // need.
                    info.interFieldGap = 16;
                    auto f = Make(s, info);
                    const Planes p = MakePlanes(w * count, w / 2 * count, 10 + count);
                    const Planes before = p;
                    // A zero rowBytes means tightly packed lines of two bytes per pixel, here 64.
                    const size_t pitch = rowBytes ? rowBytes : 2 * w;
                    GuardedRaster out(pitch * (frameLines + first) + 16);
                    std::vector<uint8_t> expect(out.size(), kCanary);
                    // The unknown code 999 is refused only when there are several lines to
                    // arrange. A single line has no field order and is placed as in a frame.
                    const bool known = scan != 999 || count <= 1;
                    const bool field = count > 1 && (scan == 4 || scan == 128 || scan == 8 || scan == 256);
                    for (uint32_t k = 0; known && k < count; ++k) {
                        size_t at;
                        if (!field) {
                            at = pitch * (first + k);
                        } else {
                            // Each field holds half the frame's lines, and the starting line is
                            // halved to match. With pitch 64 and first 2, field one starts at byte
                            // 64 and field two at 64 + 4 * 64 + 16 = 336.
                            const size_t a = pitch * first / 2, b = a + frameLines / 2 * pitch + 16;
                            const bool toFirst = (k % 2 == 0) == (scan == 4 || scan == 128);
                            at = (toFirst ? a : b) + (k / 2) * pitch;
                        }
                        ModelLine(p, w, k, k, k, false, false, 1, w / 2, 2, s, &expect[at]);
                    }
                    const FormatterResult res =
                        f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), first, count, nullptr);
                    // A refused call must also write nothing: the expected raster is then still
                    // all canary.
                    EXPECT_EQ(res, known ? 0 : -3);
                    EXPECT_TRUE(SameBytes(out, expect));
                    EXPECT_EQ(f->scanCode, scan);  // not forced to frame order for later calls
                    EXPECT_EQ(f->pitch, pitch);
                    EXPECT_EQ(p.y, before.y);
                }
}

TEST(Yuv8Lines10BitTest, ConversionLeavesTheCallersLines) {
    const uint16_t w = 48;  // not a multiple of 16 or 32
    for (bool s : {false, true})
        for (uint32_t d : {1u, 2u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "simd " << s << " d " << d);
            FormatterInfo_t info = MakeInfo(w, 480, 1, d, 1, 8, 0);
            auto f = Make(s, info);
            const uint32_t count = 4;
            const Planes p = MakePlanes(w * count, w / 2 * count, 30);
            const Planes before = p;
            // For width 48 this gives 24, 12 and 6 pairs at divisors 1, 2 and 4.
            const uint32_t pairs = d == 1 ? w / 2 : (d == 2 ? (w + 3) / 4 : ((w / 2) + 3) / 4);
            // At quarter size the two forms round the line count differently. Four lines give one
            // output line in both, whereas six would give one in the SIMD form and two in the
            // portable one.
            const uint32_t lines = d == 1 ? count : (d == 2 ? count / 2 : (s ? count / 4 : (count / 2 + 1) / 2));
            const size_t step = d == 1 ? 2 * w : 4 * pairs;
            GuardedRaster out(step * count);
            std::vector<uint8_t> expect(out.size(), kCanary);
            for (uint32_t i = 0; i < lines; ++i)
                ModelLine(p, w, i * d, i * d, 0, false, true, d, pairs, 1, s, &expect[i * step]);
            ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, count, nullptr), 0);
            EXPECT_TRUE(SameBytes(out, expect));
            // Conversion changes sample values, so a formatter that worked in place instead of on
            // a copy would be caught here.
            EXPECT_EQ(p.y, before.y);
            EXPECT_EQ(p.cb, before.cb);
            EXPECT_EQ(p.cr, before.cr);
        }
}

TEST(Yuv8Lines10BitTest, ReducedSizesSampleWithinTheLine) {
    // Width 46: at half size the last pair's second luma sample would lie past the line;
    // the line's last sample stands in (the planes are exactly as long as the lines).
    const uint16_t w = 46;
    for (bool s : {false, true})
        for (uint32_t d : {2u, 4u})
            for (int32_t rowBytes : {0, 100}) {
                SCOPED_TRACE(::testing::Message() << "simd " << s << " d " << d << " rowBytes " << rowBytes);
                auto f = Make(s, MakeInfo(w, 480, 1, d, 2, 4, rowBytes));
                const uint32_t count = 8;
                const Planes p = MakePlanes(w * count, w / 2 * count, 40);
                // Width 46 gives 49 / 4 = 12 pairs at half size. At quarter size the 23 chroma
                // samples are first cut to 22, giving 25 / 4 = 6.
                const uint32_t pairs = d == 2 ? ((w & ~1) + 3) / 4 : (((w / 2) & ~1) + 3) / 4;
                const uint32_t lines = d == 2 ? count / 2 : (s ? count / 4 : (count / 2 + 1) / 2);
                // At reduced sizes the SIMD form honours rowBytes rounded down to a multiple of
                // 16, so 100 becomes 96. The portable form packs its lines whatever rowBytes says,
                // as does the SIMD form when rowBytes is 0.
                const size_t step = s && (rowBytes & ~15) ? (rowBytes & ~15) : 4 * pairs;
                GuardedRaster out(std::max<size_t>(step, 4 * pairs) * count);
                std::vector<uint8_t> expect(out.size(), kCanary);
                for (uint32_t i = 0; i < lines; ++i)
                    ModelLine(p, w, i * d, i * d, 0, false, false, d, pairs, 2, s, &expect[i * step]);
                ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, count, nullptr), 0);
                EXPECT_TRUE(SameBytes(out, expect));
            }
}

TEST(Yuv8Lines10BitTest, Lines420AverageRowsOfOneColourSpace) {
    const uint16_t w = 64;
    for (bool s : {false, true})
        for (bool convert : {false, true})
            for (uint32_t count : {2u, 3u, 4u})
                for (int flags = 0; flags < 8; ++flags) {
                    const bool pairing = flags & 1, top = flags & 2, bottom = flags & 4;
                    SCOPED_TRACE(::testing::Message() << "simd " << s << " convert " << convert << " count " << count
                                                      << " flags " << flags);
                    FormatterInfo_t info = MakeInfo(w, 480, 256, 1, 1, convert ? 8 : 4, 136);
                    auto f = Make(s, info);
                    // 2 x count luma lines and count chroma lines, exactly.
                    const Planes p = MakePlanes(2 * w * count, w / 2 * count, 50 + count);
                    const Planes before = p;
                    BlockPlacementRecord rec;
                    rec.chromaPairing = pairing;
                    rec.lineInterleave = 2;
                    rec.topEdge = top;
                    rec.bottomEdge = bottom;
                    // The SIMD form rounds 136 down to 128, and the interleave of 2 doubles the
                    // distance, giving 256 or 272 bytes. A line fills only 128 of them, so the
                    // rest must stay canary.
                    const size_t step = 2 * (s ? 128 : 136);
                    // Chroma lines are consumed in pairs, each yielding two output lines. A count
                    // of 3 therefore gives two lines, with the third chroma line serving only as a
                    // neighbour for averaging.
                    const int n = static_cast<int>(count) / 2;
                    GuardedRaster out(step * 2 * std::max(n, 1));
                    std::vector<uint8_t> expect(out.size(), kCanary);
                    const int last = static_cast<int>(count) - 1;
                    for (int j = 0; j < 2 * n; ++j) {
                        int a, b;
                        if (!pairing) {
                            a = j % 2 ? j - 1 : j;
                            b = j % 2 ? j + 1 : j;
                            if (j % 2 && (j == 2 * n - 1) && (bottom || b > last)) b = a;  // no row below the band
                        } else {
                            a = j % 2 ? j - 1 : j - 2;
                            b = j % 2 ? j - 1 : j;
                            if (a < 0) a = b;  // no row above the band
                            if (j == 0 && top) a = b = 0;
                        }
                        ModelLine(p, w, 2 * j, a, b, a != b, convert, 1, w / 2, 1, s, &expect[j * step]);
                    }
                    ASSERT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 5, count, &rec), 0);
                    EXPECT_TRUE(SameBytes(out, expect));
                    EXPECT_EQ(p.cb, before.cb);
                    // This 4:2:0 plan cannot run without a placement record.
                    EXPECT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, count, nullptr), -2);
                }
}

TEST(Yuv8Lines10BitTest, ChecksUnalignedLinesAndScratchFailure) {
    const uint16_t w = 32;
    for (bool s : {false, true}) {
        const FormatterInfo_t info = MakeInfo(w, 480, 1, 1, 1);
        const Planes p = MakePlanes(w, w / 2, 60);
        GuardedRaster out(2 * w);
        std::unique_ptr<CBaseDCTOutputFormatter_YUV_UCHAR> idle;
        if (s) idle = std::make_unique<COptDCTOutputFormatter_YUV_UCHAR_10BitIn>();
        else idle = std::make_unique<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn>();
        // An object that was never initialised refuses to format.
        EXPECT_EQ(idle->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 1, nullptr), -1);
        auto f = Make(s, info);
        EXPECT_FALSE(f->HasLineBuffers());  // these classes take no line buffers
        EXPECT_EQ(f->FormatLines(nullptr, p.cb.data(), p.cr.data(), out.data(), 0, 1, nullptr), -2);
        EXPECT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), nullptr, 0, 1, nullptr), -2);
        SetAlignedAllocFailAfter(0);
        EXPECT_EQ(f->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 1, nullptr), -4);
        // Lifts the forced failure, which would otherwise reach the later calls that must succeed.
        SetAlignedAllocFailAfter(-1);
        // This plan value is accepted but produces no lines, so the call reports success and
        // leaves the raster alone.
        auto other = Make(s, MakeInfo(w, 480, 8, 1, 1));
        EXPECT_EQ(other->FormatLines(p.y.data(), p.cb.data(), p.cr.data(), out.data(), 0, 1, nullptr), 0);
        // Covers all the calls above at once, so it has to stay ahead of the first call that
        // really writes.
        EXPECT_TRUE(out.Untouched());
        // Lines at odd addresses give the same raster.
        std::vector<uint8_t> y(p.y.size() + 1), cb(p.cb.size() + 1), cr(p.cr.size() + 1);
        // The copies have one spare byte, so a full plane still fits after the one-byte shift.
        std::memcpy(y.data() + 1, p.y.data(), p.y.size());
        std::memcpy(cb.data() + 1, p.cb.data(), p.cb.size());
        std::memcpy(cr.data() + 1, p.cr.data(), p.cr.size());
        std::vector<uint8_t> expect(out.size());
        ModelLine(p, w, 0, 0, 0, false, false, 1, w / 2, 1, s, expect.data());
        ASSERT_EQ(f->FormatLines(y.data() + 1, cb.data() + 1, cr.data() + 1, out.data(), 0, 1, nullptr), 0);
        EXPECT_TRUE(SameBytes(out, expect));
    }
}

// Both conversion members must receive the frame setup, since line formatting and the inherited
// block operation each rely on their own.
TEST(Yuv8Lines10BitTest, InitializeFormatsEveryMember) {
    const FormatterInfo_t info = MakeInfo(720, 480, 1, 1, 1, 8);
    COptDCTOutputFormatter_YUV_UCHAR_10BitIn f;
    EXPECT_EQ(f.Initialize(&info), 0);
    EXPECT_EQ(f.ready, 1u);
    EXPECT_EQ(f.tenBitConversion.frameWidth, 720);
    EXPECT_EQ(f.optConversion.frameWidth, 720);  // used by the inherited block operation
    EXPECT_EQ(f.tenBitConversion.colorFamily, 8u);
    CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn g;
    // A null description is refused, and the same object can still be initialised properly
    // afterwards.
    EXPECT_EQ(g.Initialize(nullptr), -2);
    EXPECT_EQ(g.Initialize(&info), 0);
    EXPECT_EQ(g.tenBitConversion.frameWidth, 720);
    // The factory builds them for 10-bit lines.
    const FormatterOptions simd(0, 0), portable(1, 0);
    std::unique_ptr<CDCTOutputFormatter> a(CreateOutputFormatter(&simd, 1, 1, 1, 8));
    std::unique_ptr<CDCTOutputFormatter> b(CreateOutputFormatter(&portable, 2, 2, 1, 4));
    // The cast yields null if the factory built some other class, so this checks the chosen type
    // and not just that an object came back.
    EXPECT_NE(dynamic_cast<COptDCTOutputFormatter_YUV_UCHAR_10BitIn*>(a.get()), nullptr);
    EXPECT_NE(dynamic_cast<CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn*>(b.get()), nullptr);
}

}  // namespace

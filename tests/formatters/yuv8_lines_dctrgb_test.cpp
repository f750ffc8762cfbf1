// RGB-domain macroblocks into 8-bit 4:2:2 YCbCr rasters: every byte of a canary-guarded
// raster against a picture-space model of the twelve-block macroblock, for the portable
// rules (integer RGB, averaged chroma) and the SIMD rules (8.8 fixed point, first pixel's
// chroma, bytes 1..254).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/yuv8_output_dctrgb.h"
#include "tests/support/rgb_domain_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using namespace yuv8lines_test;

// Checks block conversion by working out the raster a second way and comparing it byte for byte
// with what FormatBlocks wrote. Model walks the pixels of each macroblock, fetches R, G and B from
// the block-ordered area, converts them with Portable or Simd and packs every two pixels into four
// bytes. Make supplies an initialised formatter, and the same simd flag has to pick both the
// formatter and the rules it is held to. Fixed colours pin Portable and Simd to known numbers,
// since a mistake shared by model and formatter would pass the random comparison.
constexpr int kMbSamples = static_cast<int>(rgbdomaintest::kMb);

// The matrix flag is 1 for Rec.601 and 0 for Rec.709. Sampling defaults to 1, a code that both
// forms convert; 8 is passed to reach the case where they differ.
FormatterInfo_t RgbInfo(uint16_t width, uint32_t divisor, uint32_t scan, uint32_t order, uint32_t rec601,
                        uint32_t sampling = 1) {
    FormatterInfo_t info = MakeInfo(width, 32, sampling, divisor, order, 4, 0, scan);
    info.packingMode = 7;
    info.rgbMatrixFlag = rec601;
    return info;
}

struct Pixel {
    int y, cb, cr;
};

// Samples hold the component times 64, so the shift by 6 gives back 0..255. A negative sample read
// as unsigned can reach 1023, hence the cap on luma.
Pixel Portable(bool rec601, uint16_t rs, uint16_t gs, uint16_t bs) {
    const int r = rs >> 6, g = gs >> 6, b = bs >> 6;
    auto c = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    // In both matrices the luma weights sum to 16384 and each set of chroma weights sums to 0, so
    // greys keep their value: white gives (255 * 16384 + 8192) >> 14 = 255. The constant 2105344
    // is 128 * 16384 plus the rounding half 8192, which puts grey chroma on 128.
    if (rec601)
        return {std::min(255, (4899 * r + 9617 * g + 1868 * b + 8192) >> 14),
                c((-2828 * r - 5551 * g + 8379 * b + 2105344) >> 14), c((8379 * r - 7016 * g - 1363 * b + 2105344) >> 14)};
    return {std::min(255, (3483 * r + 11718 * g + 1183 * b + 8192) >> 14),
            c((-1920 * r - 6459 * g + 8379 * b + 2105344) >> 14), c((8379 * r - 7611 * g - 768 * b + 2105344) >> 14)};
}

Pixel Simd(bool rec601, uint16_t rs, uint16_t gs, uint16_t bs) {
    // Component times 64 becomes 8.8 fixed point, 255 * 64 = 16320 giving 65280. The mask keeps 16
    // bits, so out-of-range samples wrap: -64 is read as 65472 and also ends as 65280, where
    // Portable sees 1023.
    const int64_t r = (rs << 2) & 0xFFFF, g = (gs << 2) & 0xFFFF, b = (bs << 2) & 0xFFFF;
    const int k[3][3] = {{rec601 ? 4899 : 3483, rec601 ? 9617 : 11718, rec601 ? 1868 : 1183},
                         {rec601 ? -2828 : -1920, rec601 ? -5551 : -6459, 8379},
                         {8379, rec601 ? -7016 : -7611, rec601 ? -1363 : -768}};
    int out[3];
    for (int i = 0; i < 3; ++i) {
        // Rounding happens at 8.8 precision and the chroma offset of 128 (32768) is added
        // afterwards, to rows 1 and 2 only.
        int64_t v = ((k[i][0] * r + k[i][1] * g + k[i][2] * b + 8192) >> 14) + (i ? 32768 : 0);
        v = v < 0 ? 0 : (v > 65535 ? 65535 : v);
        // The fraction is cut off, not rounded, so results can be one below Portable: the Cr of
        // pure blue is 27337 here, and 27337 >> 8 = 106 against 107.
        out[i] = Clamp1254(static_cast<int>(v >> 8));
    }
    return {out[0], out[1], out[2]};
}

// Expected raster of `count` macroblocks side by side, frame order, divisor 1 or 2.
std::vector<uint8_t> Model(const std::vector<int16_t>& area, int count, uint32_t divisor, bool simd, bool rec601,
                           uint32_t order, size_t pitch, size_t bytes) {
    // Bytes that no macroblock covers keep the canary, so the comparison also catches writes to
    // the right of the last macroblock.
    std::vector<uint8_t> e(bytes, kCanary);
    const int size = 16 / static_cast<int>(divisor);
    for (int m = 0; m < count; ++m)
        for (int line = 0; line < size; ++line)
            for (int x = 0; x < size; x += 2) {
                auto px = [&](int xx) {
                    auto at = [&](int c) {
                        // The cast keeps the bit pattern and drops the sign, which the planted
                        // negative sample in the random test depends on.
                        return static_cast<uint16_t>(rgbdomaintest::SampleAt(area, static_cast<size_t>(m), c, xx, line, divisor));
                    };
                    const uint16_t r = at(0), g = at(1), b = at(2);
                    return simd ? Simd(rec601, r, g, b) : Portable(rec601, r, g, b);
                };
                const Pixel a = px(x), b = px(x + 1);
                // The portable average is taken after each pixel's chroma was clamped, and the
                // shift rounds down: 128 and 255 give 191.
                const int cb = simd ? a.cb : (a.cb + b.cb) >> 1, cr = simd ? a.cr : (a.cr + b.cr) >> 1;
                // A macroblock row takes 2 * size bytes and a pair 4, so at full size macroblock
                // 1, x = 2 starts 32 + 4 = 36 bytes into the line.
                PutPair(&e[line * pitch + static_cast<size_t>(m) * 2 * size + 2 * x], order == 2, a.y, cb, b.y, cr);
            }
    return e;
}

std::unique_ptr<CDCTOutputFormatter> Make(bool simd, const FormatterInfo_t& info) {
    std::unique_ptr<CDCTOutputFormatter> f;
    if (simd) f = std::make_unique<COptDCTRGBOutputFormatter_YUV_UCHAR>();
    else f = std::make_unique<CBaseDCTRGBOutputFormatter_YUV_UCHAR>();
    EXPECT_EQ(f->Initialize(&info), 0);
    return f;
}

TEST(Yuv8LinesDctRgbTest, MacroblocksOfBothForms) {
    for (bool simd : {false, true})
        for (uint32_t divisor : {1u, 2u})
            for (uint32_t order : {1u, 2u})
                for (uint32_t rec601 : {0u, 1u}) {
                    SCOPED_TRACE(::testing::Message() << "simd " << simd << " divisor " << divisor << " order " << order
                                                      << " rec601 " << rec601);
                    const int count = 2;
                    const uint16_t width = 64;
                    // Full size: frame order; half size: a single-field raster.
                    auto f = Make(simd, RgbInfo(width, divisor, divisor == 1 ? 1 : 16, order, rec601));
                    // The range matches components 0..255 times 64; the two samples set next fall
                    // outside what a component can produce.
                    auto area = RandomPlane<int16_t>(kMbSamples * count, 7 + order + divisor, 0, 255 * 64);
                    area[5] = -64;                 // read as unsigned
                    area[kMbSamples + 70] = 32767;
                    // Two macroblocks fill 64 of the 128 bytes of a full-size row, or 32 of 64 at
                    // half size; the rest of each row must stay canary.
                    const size_t pitch = 2 * width / divisor;
                    GuardedRaster out(pitch * 16 / divisor, simd ? 4 : 0);
                    const auto expect =
                        Model(area, count, divisor, simd, rec601 != 0, order, pitch, out.size());
                    BlockPlacementRecord rec;
                    // Set to 1 beforehand so that the 0 expected below can only come from the
                    // call.
                    rec.singleBuffer = 1;
                    ASSERT_EQ(f->FormatBlocks(area.data(), out.data(), 0, count, &rec), 0);
                    EXPECT_EQ(rec.singleBuffer, 0);
                    EXPECT_TRUE(SameBytes(out, expect));
                }
}

TEST(Yuv8LinesDctRgbTest, NamedColours) {
    struct C {
        int r, g, b;
        int portable[3], simd[3];  // Y, Cb, Cr
    };
    // Rec.601: black, white, pure blue (portable Cb 258 clamped to 255).
    const C colours[] = {{0, 0, 0, {0, 128, 128}, {1, 128, 128}},
                         {255, 255, 255, {255, 128, 128}, {254, 128, 128}},
                         {0, 0, 255, {29, 255, 107}, {29, 254, 106}}};
    // Pure blue by the portable rules: Cb is (8379 * 255 + 2105344) >> 14 = 258, clamped to 255,
    // and Y is (1868 * 255 + 8192) >> 14 = 29.
    for (const C& c : colours) {
        const Pixel p = Portable(true, c.r * 64, c.g * 64, c.b * 64);
        EXPECT_EQ(p.y, c.portable[0]);
        EXPECT_EQ(p.cb, c.portable[1]);
        EXPECT_EQ(p.cr, c.portable[2]);
        const Pixel s = Simd(true, c.r * 64, c.g * 64, c.b * 64);
        EXPECT_EQ(s.y, c.simd[0]);
        EXPECT_EQ(s.cb, c.simd[1]);
        EXPECT_EQ(s.cr, c.simd[2]);
        for (bool simd : {false, true}) {
            std::vector<int16_t> area(kMbSamples, 0);
            // Filling the first block of each component (0, 2 and 4) is enough, because only the
            // first pixel pair is checked.
            for (int i = 0; i < 64; ++i) area[0 * 64 + i] = static_cast<int16_t>(c.r * 64);
            for (int i = 0; i < 64; ++i) area[2 * 64 + i] = static_cast<int16_t>(c.g * 64);
            for (int i = 0; i < 64; ++i) area[4 * 64 + i] = static_cast<int16_t>(c.b * 64);
            auto f = Make(simd, RgbInfo(16, 1, 1, 1, 1));
            GuardedRaster out(32 * 16);
            BlockPlacementRecord rec;
            ASSERT_EQ(f->FormatBlocks(area.data(), out.data(), 0, 1, &rec), 0);
            const int* want = simd ? c.simd : c.portable;
            EXPECT_EQ(out[0], want[0]);
            EXPECT_EQ(out[1], want[1]);
            // Order 1 stores Y0 Cb Y1 Cr, so Cr is byte 3 and byte 2 is the second luma.
            EXPECT_EQ(out[3], want[2]);
        }
    }
    // Rec.709 white is 255 too.
    EXPECT_EQ(Portable(false, 255 * 64, 255 * 64, 255 * 64).y, 255);
}

TEST(Yuv8LinesDctRgbTest, ChecksAndUnhandledCases) {
    std::vector<int16_t> area(kMbSamples, 1000);
    BlockPlacementRecord rec;
    for (bool simd : {false, true}) {
        GuardedRaster out(32 * 16);
        std::unique_ptr<CDCTOutputFormatter> idle;
        if (simd) idle = std::make_unique<COptDCTRGBOutputFormatter_YUV_UCHAR>();
        else idle = std::make_unique<CBaseDCTRGBOutputFormatter_YUV_UCHAR>();
        EXPECT_EQ(idle->FormatBlocks(area.data(), out.data(), 0, 1, &rec), -1);
        auto f = Make(simd, RgbInfo(16, 1, 1, 1, 1));
        EXPECT_EQ(f->FormatBlocks(nullptr, out.data(), 0, 1, &rec), -2);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), -2);
        EXPECT_EQ(f->FormatBlocks(area.data(), out.data(), 0, 1, nullptr), -2);
        EXPECT_EQ(f->FormatBlocks(area.data(), out.data(), 0, 0, &rec), 0);
        EXPECT_TRUE(out.Untouched());
        // 4:2:0 blocks: the portable form answers 3 with the geometry set; the SIMD form
        // does not look at the sampling code.
        auto g = Make(simd, RgbInfo(16, 1, 1, 1, 1, 8));
        // Both forms share one raster in this iteration, which is still untouched here, so the
        // check below shows whether this call wrote.
        EXPECT_EQ(g->FormatBlocks(area.data(), out.data(), 0, 1, &rec), simd ? 0 : 3);
        EXPECT_EQ(g->pitch, 32u);
        EXPECT_EQ(out.Untouched(), !simd);
    }
    // Order code 4: the portable form writes Y0 Cb Y1 Cr, the SIMD form nothing; divisor 3:
    // the SIMD form writes nothing.
    {
        GuardedRaster a(32 * 16), b(32 * 16);
        EXPECT_EQ(Make(false, RgbInfo(16, 1, 1, 4, 1))->FormatBlocks(area.data(), a.data(), 0, 1, &rec), 0);
        // 1000 >> 6 is 15, and equal components give luma 15.
        EXPECT_EQ(a[0], Portable(true, 1000, 1000, 1000).y);
        EXPECT_EQ(Make(true, RgbInfo(16, 1, 1, 4, 1))->FormatBlocks(area.data(), b.data(), 0, 1, &rec), 0);
        EXPECT_TRUE(b.Untouched());
        EXPECT_EQ(Make(true, RgbInfo(16, 3, 16, 1, 1))->FormatBlocks(area.data(), b.data(), 0, 1, &rec), 0);
        EXPECT_TRUE(b.Untouched());
    }
    // The factory builds them in RGB-domain mode for the 8-bit YCbCr layout.
    const FormatterOptions simdRgb(0, 1), portableRgb(1, 1);
    // The first option value picks the form here: 0 yields the SIMD class and 1 the portable one.
    // The caller owns the returned pointer.
    std::unique_ptr<CDCTOutputFormatter> s(CreateOutputFormatter(&simdRgb, 1, 1, 0, 4));
    std::unique_ptr<CDCTOutputFormatter> p(CreateOutputFormatter(&portableRgb, 1, 1, 0, 8));
    EXPECT_NE(dynamic_cast<COptDCTRGBOutputFormatter_YUV_UCHAR*>(s.get()), nullptr);
    EXPECT_NE(dynamic_cast<CBaseDCTRGBOutputFormatter_YUV_UCHAR*>(p.get()), nullptr);
    EXPECT_EQ(s->FormatLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr), 0);  // the base's
}

}  // namespace

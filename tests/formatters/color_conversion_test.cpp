// Rec.601 <-> Rec.709 conversion: known answers, a scalar model of the arithmetic and of
// the block walk, portable vs SIMD on random input, and line bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/color_conversion.h"

namespace {

// ---- scalar model, written from the conversion's definition ----

struct Coeffs {
    // s is the direction of the correction: ModelPair subtracts s * t from luma and adds s * u and
    // s * v to Cb and Cr. k1 and k2 weigh Cb and Cr for t, k3 and k4 for u, k5 and k6 for v.
    int s, k1, k2, k3, k4, k5, k6;
};
// Family 8 is the 601 to 709 direction (Info sets convert601To709 for it) and family 4 the
// opposite one. Any other value gets zero weights, so ModelPair then only clamps its input.
Coeffs CoeffsOf(uint32_t family) {
    if (family == 8) return {1, 15145, 27255, 4886, 30046, 19674, 6639};
    if (family == 4) return {-1, 13017, 25126, 2660, 29007, 18993, 4352};
    return {0, 0, 0, 0, 0, 0, 0};
}

// C++ integer division truncates toward zero, so the negative branch rounds the magnitude up
// first: v = -1 with bits = 1 gives -((1 + 1) / 2) = -1, where plain division would give 0.
int FloorShift(int64_t v, int bits) {  // arithmetic shift = floor division
    const int64_t d = int64_t{1} << bits;
    return static_cast<int>(v >= 0 ? v / d : -((-v + d - 1) / d));
}
int Clip(int v, int hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Two neighbouring luma samples share one Cb/Cr pair, so this is the smallest unit that can be
// converted.
struct Pixel {
    int y0, y1, cb, cr;
};
// The added 65536 and 131072 are half of 2^17 and 2^18, so the shifts round to nearest. Family 8
// with Y 500, Cb 612, Cr 512: Cb' is 100 and Cr' 0, t = (1514500 + 65536) >> 17 = 12, u = 2 and v
// = 8, giving Y 488, Cb 614, Cr 520. Clamping comes last, so out-of-range input still takes part
// at full value.
Pixel ModelPair(uint32_t family, Pixel p, int centre, int hi) {
    const Coeffs k = CoeffsOf(family);
    const int cbp = p.cb - centre, crp = p.cr - centre;
    const int t = FloorShift(int64_t{k.k1} * cbp + int64_t{k.k2} * crp + 65536, 17);
    const int u = FloorShift(int64_t{k.k3} * cbp + int64_t{k.k4} * crp + 131072, 18);
    const int v = FloorShift(int64_t{k.k5} * cbp + int64_t{k.k6} * crp + 131072, 18);
    return {Clip(p.y0 - k.s * t, hi), Clip(p.y1 - k.s * t, hi), Clip(p.cb + k.s * u, hi), Clip(p.cr + k.s * v, hi)};
}

// The defaults describe a full-size picture in packing mode 3 with geometryFlag 1; the line tests
// vary only family and width, while the block walk test also varies the last three.
FormatterInfo_t Info(uint32_t family, uint16_t width, uint32_t divisor = 1, uint32_t packing = 3, uint32_t fm = 1) {
    FormatterInfo_t info;
    info.colorFamily = family;
    info.convert601To709 = family == 8;
    info.frameWidth = width;
    info.resolution = divisor;
    info.packingMode = packing;
    info.geometryFlag = fm;
    return info;
}

// SetFormat runs before the converter is handed out, so callers can convert at once. Used as a
// temporary, the object lives until the end of the full expression, which covers the call made
// through it.
template <typename Conv>
std::unique_ptr<Conv> Member(const FormatterInfo_t& info) {
    auto c = std::make_unique<Conv>();
    c->SetFormat(info);
    return c;
}

// ---- lines ----

TEST(ColorConversionLinesTest, KnownAnswersTenBit) {
    struct Case {
        uint32_t family;
        uint16_t in[4];   // Y0 Y1 Cb Cr
        uint16_t out[4];
    };
    // Each row is checked through both converters. The last one repeats the first with high bits
    // set: 0xF000 | 500 masked to 12 bits is 500 again, so the same output is expected.
    const Case cases[] = {
        {8, {500, 500, 612, 512}, {488, 488, 614, 520}},   // t 12, u 2, v 8
        {4, {500, 501, 511, 512}, {500, 501, 511, 512}},   // Cb' -1: t 0, u 0, v 0
        {8, {0, 5, 1023, 1023}, {0, 0, 1023, 1023}},       // strongly positive chroma: Y clamps at 0
        {8, {1023, 1000, 0, 0}, {1023, 1023, 0, 0}},       // strongly negative chroma: Y clamps at 1023
        {8, {700, 300, 512, 512}, {700, 300, 512, 512}},   // neutral chroma
        {4, {700, 300, 512, 512}, {700, 300, 512, 512}},
        {8, {0xF000 | 500, 500, 0x1000 | 612, 0x3000 | 512}, {488, 488, 614, 520}},  // bits above 12 ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "family " << c.family << " Y " << c.in[0] << " Cb " << c.in[2]);
        // Width 2 is a single pair: two luma samples and one sample each of Cb and Cr.
        const FormatterInfo_t info = Info(c.family, 2);
        const uint16_t y[2] = {c.in[0], c.in[1]}, cb[1] = {c.in[2]}, cr[1] = {c.in[3]};
        uint16_t yo[2], cbo[1], cro[1];
        const auto base = Member<BaseColorConversion>(info);
        ASSERT_EQ(base->ConvertColorSpaceLines10(y, cb, cr, yo, cbo, cro), 0);
        EXPECT_EQ(yo[0], c.out[0]);
        EXPECT_EQ(yo[1], c.out[1]);
        EXPECT_EQ(cbo[0], c.out[2]);
        EXPECT_EQ(cro[0], c.out[3]);
        uint16_t syo[2], scbo[1], scro[1];
        // The SIMD form writes to arrays of its own and is compared with the portable result,
        // which has just been checked against the table.
        Member<OptColorConversion>(info)->ConvertColorSpaceLines10(y, cb, cr, syo, scbo, scro);
        EXPECT_EQ(syo[0], yo[0]);
        EXPECT_EQ(syo[1], yo[1]);
        EXPECT_EQ(scbo[0], cbo[0]);
        EXPECT_EQ(scro[0], cro[0]);
    }
}

TEST(ColorConversionLinesTest, NullPointers) {
    const auto base = Member<BaseColorConversion>(Info(8, 16));
    const auto opt = Member<OptColorConversion>(Info(8, 16));
    uint16_t l[16] = {};
    uint8_t b[16] = {};
    // The portable 10-bit form reports a null line by returning 1, against 0 on success. The first
    // and the last argument stand for the six.
    EXPECT_EQ(base->ConvertColorSpaceLines10(nullptr, l, l, l, l, l), 1);
    EXPECT_EQ(base->ConvertColorSpaceLines10(l, l, l, l, l, nullptr), 1);
    // No result is examined for these three calls; the test is that they return without touching
    // the null line.
    opt->ConvertColorSpaceLines10(l, nullptr, l, l, l, l);
    opt->ConvertColorSpaceLines8(b, b, b, nullptr, b, b);
    base->ConvertColorSpaceLines8(b, b, nullptr, b, b, b);
}

// Lines with exact-size inputs (ASan catches any read past them) and outputs with the 80
// spare bytes plus a canary beyond; compares both forms with the model.
template <typename T>
void CheckLines(uint32_t family, uint16_t width, std::mt19937& rng) {
    const bool eight = sizeof(T) == 1;
    // The mask keeps 12 bits while the clamp limit is the 10-bit 1023, so values from 1024 to 4095
    // enter the arithmetic as they are. With neutral chroma a luma of 2047 comes out as 1023.
    const int centre = eight ? 128 : 512, hi = eight ? 255 : 1023, mask = eight ? 0xFF : 0xFFF;
    // Rounds down: width 719 has 359 chroma samples, and its last luma sample belongs to no pair.
    const size_t chroma = width / 2u;
    // Both count elements of T, not bytes: for 16-bit lines the tolerated overrun is 160 bytes.
    // Writes into the spare part are accepted unseen; only the canary part is compared.
    const size_t spare = 80, canary = 64;
    // Exact sizes (at least one element, so that no line pointer is null).
    std::vector<T> y(std::max<size_t>(width, 1)), cb(std::max<size_t>(chroma, 1)), cr(std::max<size_t>(chroma, 1));
    // The cast keeps the low 8 or 16 bits of each draw, so 16-bit lines also carry bits above the
    // 12 that the conversion reads.
    for (auto& v : y) v = static_cast<T>(rng());
    for (auto& v : cb) v = static_cast<T>(rng());
    for (auto& v : cr) v = static_cast<T>(rng());
    const FormatterInfo_t info = Info(family, width);
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form == 0 ? "portable" : "simd");
        std::vector<T> yo(width + spare + canary, T(0x5A)), cbo(chroma + spare + canary, T(0x5A)),
            cro(chroma + spare + canary, T(0x5A));
        const auto base = Member<BaseColorConversion>(info);
        const auto opt = Member<OptColorConversion>(info);
        // The branch not taken is discarded at compile time, so each T meets only the function
        // that accepts its pointer type.
        if constexpr (sizeof(T) == 1) {
            if (form == 0) base->ConvertColorSpaceLines8(y.data(), cb.data(), cr.data(), yo.data(), cbo.data(), cro.data());
            else opt->ConvertColorSpaceLines8(y.data(), cb.data(), cr.data(), yo.data(), cbo.data(), cro.data());
        } else {
            if (form == 0) {
                // A failed ASSERT leaves CheckLines only, not the calling test, which goes on with
                // the next width.
                ASSERT_EQ(base->ConvertColorSpaceLines10(y.data(), cb.data(), cr.data(), yo.data(), cbo.data(), cro.data()), 0);
            } else {
                opt->ConvertColorSpaceLines10(y.data(), cb.data(), cr.data(), yo.data(), cbo.data(), cro.data());
            }
        }
        for (size_t k = 0; k < chroma; ++k) {
            // The model gets masked samples because it does no masking itself; the converters
            // receive the raw values and must mask them on their own.
            const Pixel e = ModelPair(family, {y[2 * k] & mask, y[2 * k + 1] & mask, cb[k] & mask, cr[k] & mask},
                                      centre, hi);
            ASSERT_EQ(yo[2 * k], e.y0) << "pair " << k;
            ASSERT_EQ(yo[2 * k + 1], e.y1) << "pair " << k;
            ASSERT_EQ(cbo[k], e.cb) << "pair " << k;
            ASSERT_EQ(cro[k], e.cr) << "pair " << k;
        }
        // A trailing odd pixel has no chroma of its own: only masked and clamped.
        if (width & 1) {
            EXPECT_EQ(yo[width - 1], Clip(y[width - 1] & mask, hi));
        }
        // Nothing past the spare bytes.
        for (size_t i = width + spare; i < yo.size(); ++i) ASSERT_EQ(yo[i], T(0x5A)) << i;
        // The Cb and Cr outputs have the same size, so one index serves both.
        for (size_t i = chroma + spare; i < cbo.size(); ++i) {
            ASSERT_EQ(cbo[i], T(0x5A)) << i;
            ASSERT_EQ(cro[i], T(0x5A)) << i;
        }
    }
}

TEST(ColorConversionLinesTest, EightBitLinesMatchTheModelWithinBounds) {
    // The fixed seed makes every run use the same data. One generator serves all combinations in
    // turn, so inserting a width changes the input of those after it.
    std::mt19937 rng(601);
    // Family 0 has zero weights and checks the pass-through case. Widths 31, 32 and 33 straddle a
    // multiple of 32, odd widths leave a trailing pixel, and 0 must write nothing beyond the spare
    // part.
    for (uint32_t family : {8u, 4u, 0u})
        for (uint16_t width : {720, 719, 64, 48, 33, 32, 31, 2, 1, 0}) {
            SCOPED_TRACE(::testing::Message() << "family " << family << " width " << width);
            CheckLines<uint8_t>(family, width, rng);
        }
}

TEST(ColorConversionLinesTest, TenBitLinesMatchTheModelWithinBounds) {
    std::mt19937 rng(709);
    // Here 15, 16 and 17 straddle a multiple of 16. At width 0 the portable form must still return
    // 0, as the line pointers are not null.
    for (uint32_t family : {8u, 4u, 0u})
        for (uint16_t width : {720, 719, 48, 17, 16, 15, 2, 1, 0}) {
            SCOPED_TRACE(::testing::Message() << "family " << family << " width " << width);
            CheckLines<uint16_t>(family, width, rng);
        }
}

TEST(ColorConversionLinesTest, EightBitInPlaceOnLineBuffers) {
    // The formatters convert into their own line buffers; in place must work too.
    std::mt19937 rng(42);
    // The 80 extra elements leave room for writes beyond the line, as in CheckLines.
    std::vector<uint8_t> y(720 + 80), cb(360 + 80), cr(360 + 80);
    for (auto& v : y) v = static_cast<uint8_t>(rng());
    for (auto& v : cb) v = static_cast<uint8_t>(rng());
    for (auto& v : cr) v = static_cast<uint8_t>(rng());
    // The conversion overwrites its input, so the model needs these copies of the original
    // samples.
    const std::vector<uint8_t> y0 = y, cb0 = cb, cr0 = cr;
    Member<OptColorConversion>(Info(8, 720))->ConvertColorSpaceLines8(y.data(), cb.data(), cr.data(), y.data(),
                                                                     cb.data(), cr.data());
    for (size_t k = 0; k < 360; ++k) {
        const Pixel e = ModelPair(8, {y0[2 * k], y0[2 * k + 1], cb0[k], cr0[k]}, 128, 255);
        ASSERT_EQ(y[2 * k], e.y0);
        ASSERT_EQ(cb[k], e.cb);
        ASSERT_EQ(cr[k], e.cr);
    }
}

// ---- blocks ----

// Model of the block walk: for each step, the sample offsets of the 16 luma samples (8 of
// each luma block) and of the 8 Cb / Cr samples, and which chroma each luma sample takes.
struct BlockModel {
    // These mirror what the converter is told: divisor, packing and fm go in through Info as
    // resolution, packingMode and geometryFlag, while fs travels in the placement record.
    uint32_t divisor, packing, fm, fs;

    // A step covers eight consecutive samples of each block it uses. A full-size macroblock takes
    // 16 steps, 8 for each group. At divisor 4 with fm 1 there are 2, and packing mode 2 halves
    // that to 1, so only the first eight samples of each block are converted.
    int Steps() const {
        const bool fieldWise = fm == 1 || fs != 0;
        int steps = divisor == 1 ? 16 : (divisor == 2 ? (fieldWise ? 4 : 8) : (fieldWise ? 2 : 4));
        return NoLower() ? steps / 2 : steps;
    }
    // Packing modes 2 and 8 hold two luma and two chroma blocks, hence 4 * 64 = 256 samples per
    // macroblock instead of 512.
    bool NoLower() const { return packing == 2 || packing == 8; }
    size_t MacroblockSamples() const { return NoLower() ? 256 : 512; }
};

// Block numbers by packing mode (A, B, C, D, Cb, lower Cb, Cr, lower Cr).
struct Blocks {
    // -1 marks a block the packing mode lacks. It never becomes an offset, because ModelBlocks has
    // no lower steps when NoLower() is true.
    int a, b, c, d, cb, cbLow, cr, crLow;
};
Blocks BlocksOf(uint32_t packing) {
    if (packing == 3) return {0, 1, 2, 3, 6, 7, 4, 5};
    if (packing == 2) return {0, 1, -1, -1, 3, -1, 2, -1};
    if (packing == 8) return {0, 1, -1, -1, 2, -1, 3, -1};
    return {0, 1, 2, 3, 4, 5, 6, 7};
}

// Which chroma sample (0..7) luma sample i (a0..a7 = 0..7, b0..b7 = 8..15) takes.
int ChromaOf(uint32_t divisor, int i) {
    // Each chroma index occurs exactly twice in each table, which ModelBlocks relies on to find
    // two luma samples. At half size a step holds two rows of four samples: a0-a3 and b0-b3 form
    // the first and take chroma 0-3, the other eight take chroma 4-7.
    const int full[16] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7};
    const int half[16] = {0, 0, 1, 1, 4, 4, 5, 5, 2, 2, 3, 3, 6, 6, 7, 7};
    const int quarter[16] = {0, 0, 2, 2, 4, 4, 5, 5, 1, 1, 3, 3, 6, 6, 7, 7};
    return divisor == 1 ? full[i] : (divisor == 2 ? half[i] : quarter[i]);
}

// The area is taken by value, so the caller's samples stay intact and the converted copy is
// returned. Samples no step reaches keep their input value.
std::vector<int16_t> ModelBlocks(uint32_t family, const BlockModel& m, std::vector<int16_t> area, int count) {
    const Blocks bl = BlocksOf(m.packing);
    const int steps = m.Steps();
    const int upper = m.NoLower() ? steps : steps / 2;
    for (int mb = 0; mb < count; ++mb) {
        const size_t base = mb * m.MacroblockSamples();
        for (int s = 0; s < steps; ++s) {
            const bool lower = s >= upper;
            // Lower steps count from the top of their own blocks. In packing mode 3 at full size,
            // step 9 is the second lower row: within is 8, so luma starts at 136 and 200, Cb at
            // 456 and Cr at 328, relative to base.
            const size_t within = static_cast<size_t>(lower ? s - upper : s) * 8;
            const size_t a = base + 64 * (lower ? bl.c : bl.a) + within;
            const size_t b = base + 64 * (lower ? bl.d : bl.b) + within;
            const size_t cb = base + 64 * (lower ? bl.cbLow : bl.cb) + within;
            const size_t cr = base + 64 * (lower ? bl.crLow : bl.cr) + within;
            int luma[16], ocb[8], ocr[8];
            for (int i = 0; i < 8; ++i) {
                luma[i] = area[a + i] >> 4;  // signed: negative chroma stays negative
                luma[8 + i] = area[b + i] >> 4;
            }
            for (int c = 0; c < 8; ++c) {
                // Collects the two luma samples that use chroma c. Both are always found, so
                // neither index is still -1 when the pair is converted.
                int first = -1, second = -1;
                for (int i = 0; i < 16; ++i)
                    if (ChromaOf(m.divisor, i) == c) (first < 0 ? first : second) = i;
                const Pixel p = ModelPair(family, {luma[first], luma[second], area[cb + c] >> 4, area[cr + c] >> 4},
                                          512, 1023);
                luma[first] = p.y0;
                luma[second] = p.y1;
                ocb[c] = p.cb;
                ocr[c] = p.cr;
            }
            for (int i = 0; i < 8; ++i) {
                // Results are clamped to 0..1023, so the shifted value is at most 16368 and fits
                // int16_t; its low four bits are zero.
                area[a + i] = static_cast<int16_t>(luma[i] << 4);
                area[b + i] = static_cast<int16_t>(luma[8 + i] << 4);
                area[cb + i] = static_cast<int16_t>(ocb[i] << 4);
                area[cr + i] = static_cast<int16_t>(ocr[i] << 4);
            }
        }
    }
    return area;
}

TEST(ColorConversionBlocksTest, NeutralChromaOnlyDropsTheLowBits) {
    for (uint32_t family : {8u, 4u}) {
        // 512 << 4 is neutral chroma in the blocks' scale, and every sample starts there, so all
        // corrections are 0.
        std::vector<int16_t> area(512, 512 << 4);
        area[0] = 12345;  // luma sample of block 0
        const auto opt = Member<OptColorConversion>(Info(family, 720));
        const auto base = Member<BaseColorConversion>(Info(family, 720));
        std::vector<int16_t> a1 = area, a2 = area;
        BlockPlacementRecord r;
        opt->ConvertColorSpaceBlocks(a1.data(), a1.data(), 1, &r);
        base->ConvertColorSpaceBlocks(a2.data(), a2.data(), 1, &r);
        EXPECT_EQ(a1[0], 12336);  // 12345 >> 4 = 771, written back as 771 << 4
        EXPECT_EQ(a2[0], 12336);
        // Block 4 is Cr in packing mode 3. Its low four bits were already zero, so it comes back
        // unchanged.
        EXPECT_EQ(a1[64 * 4], 512 << 4);
    }
}

TEST(ColorConversionBlocksTest, NegativeDecodedChromaIsSigned) {
    // Packing mode 3: Y in block 0, Cb in block 6, Cr in block 4. Cb -3200 (-200 at 10 bits),
    // Cr neutral, Y 8000 (500): Cb' -712 gives t -82, u -13, v -53.
    std::vector<int16_t> area(512, 0);
    // Read as unsigned, -3200 would be 62336, or 3896 at 10 bits; t would then be 391 and luma
    // would fall to 109 instead of rising to 582.
    for (int i = 0; i < 64; ++i) {
        area[i] = 8000;
        area[64 + i] = 8000;
        area[64 * 6 + i] = -3200;
        area[64 * 4 + i] = 512 << 4;
    }
    BlockPlacementRecord r;
    for (int form = 0; form < 2; ++form) {
        std::vector<int16_t> a = area;
        if (form == 0) Member<BaseColorConversion>(Info(8, 720))->ConvertColorSpaceBlocks(a.data(), a.data(), 1, &r);
        else Member<OptColorConversion>(Info(8, 720))->ConvertColorSpaceBlocks(a.data(), a.data(), 1, &r);
        // t is about -81.8 after the rounding term is added, and the floor makes it -82.
        // Truncation toward zero would give -81 and a luma of 581.
        EXPECT_EQ(a[0], 582 << 4);        // 500 + 82
        EXPECT_EQ(a[64 * 6], 0);          // -200 - 13 clamps at 0
        EXPECT_EQ(a[64 * 4], 459 << 4);   // 512 - 53
    }
}

TEST(ColorConversionBlocksTest, NullAreasDoNothing) {
    std::vector<int16_t> area(512, 100);
    const auto opt = Member<OptColorConversion>(Info(8, 720));
    // Null source first, then null destination, each with a null record as well.
    opt->ConvertColorSpaceBlocks(nullptr, area.data(), 1, nullptr);
    opt->ConvertColorSpaceBlocks(area.data(), nullptr, 1, nullptr);
    Member<BaseColorConversion>(Info(8, 720))->ConvertColorSpaceBlocks(nullptr, area.data(), 1, nullptr);
    // 100 is not a multiple of 16, so even a conversion without any colour change would have
    // altered it, to 96.
    EXPECT_EQ(area[0], 100);
}

TEST(ColorConversionBlocksTest, BothFormsMatchTheModelForEveryWalk) {
    std::mt19937 rng(2106);
    int combos = 0;
    for (uint32_t family : {8u, 4u})
        for (uint32_t divisor : {1u, 2u, 4u})
            for (uint32_t packing : {3u, 2u, 8u, 0u})
                for (uint32_t fm : {1u, 0u})
                    for (uint32_t fs : {0u, 1u})
                        for (int count : {1, 2}) {
                            SCOPED_TRACE(::testing::Message() << "family " << family << " div " << divisor << " pack "
                                                              << packing << " fm " << fm << " fs " << fs << " count "
                                                              << count);
                            const BlockModel m{divisor, packing, fm, fs};
                            // Luma 0..16320 as decoded; chroma over the whole int16_t range.
                            std::vector<int16_t> area(1024);
                            // Luma gets the full signed range too, so samples below 0 or above
                            // 1023 at 10 bits go through the arithmetic and are clamped only
                            // afterwards.
                            for (auto& v : area) v = static_cast<int16_t>(rng());
                            const std::vector<int16_t> expect = ModelBlocks(family, m, area, count);
                            const FormatterInfo_t info = Info(family, 720, divisor, packing, fm);
                            BlockPlacementRecord r;
                            r.fieldStructured = fs;
                            std::vector<int16_t> a = area, b = area, c(1024, 0);
                            Member<OptColorConversion>(info)->ConvertColorSpaceBlocks(a.data(), a.data(),
                                                                                      static_cast<uint16_t>(count), &r);
                            Member<BaseColorConversion>(info)->ConvertColorSpaceBlocks(b.data(), b.data(),
                                                                                       static_cast<uint16_t>(count), &r);
                            // The whole area is compared, including samples the walk skips and, in
                            // packing modes 2 and 8, the half behind the last macroblock; a stray
                            // write there fails too.
                            ASSERT_EQ(a, expect);
                            ASSERT_EQ(b, expect);
                            // Separate source and destination: only converted samples are written.
                            Member<OptColorConversion>(info)->ConvertColorSpaceBlocks(area.data(), c.data(),
                                                                                      static_cast<uint16_t>(count), &r);
                            // A skipped sample is still 0 in c while the model kept the source
                            // value, which the second alternative allows. At divisor 4 with fm 1
                            // and packing mode 3, that covers samples 8 to 63 of each block.
                            for (size_t i = 0; i < c.size(); ++i)
                                ASSERT_TRUE(c[i] == expect[i] || (c[i] == 0 && expect[i] == area[i])) << i;
                            ++combos;
                        }
    // 192 combinations, one factor per loop in nesting order; a value added to a list above needs
    // its factor changed here.
    EXPECT_EQ(combos, 2 * 3 * 4 * 2 * 2 * 2);
}

}  // namespace

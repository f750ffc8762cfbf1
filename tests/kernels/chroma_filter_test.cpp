// Chroma filter, portable and SIMD forms: the entry test, the boundaries each case touches,
// the stated rounding of both forms against a model of each case, the RGB ramps and averages,
// and the byte-only two-sample 4:1:1 case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RasterFormat;

// Two fields of 288 lines. The models and tests below write the field height as a plain 288, so
// the two have to change together.
constexpr int kLines = 576;  // 625/50

// One test picture: a decode context set up for a format, and a raster of repeatable random bytes
// that the filters change in place. Tests build one Frame to filter and a second with the same
// arguments to run the model on.
struct Frame {
    // order: 1, 2 two-sample; 4, 8 four-sample. layout 1 bytes, 8 16-bit samples.
    Frame(uint32_t sampling, uint32_t order, uint32_t layout, uint32_t resolution = 1, int32_t gap = 0,
          uint32_t fieldOrder = 1)
        : format(order <= 2 ? 4 : 2, order, resolution, layout, fieldOrder) {
        const int sampleBytes = layout == 1 ? 1 : 2;
        // Two-sample orders take 2 samples per pixel and four-sample orders 4, so a 720-pixel row
        // is 1440 or 2880 bytes, and twice that with 16-bit samples.
        rowBytes = (order <= 2 ? 2 : 4) * 720 * sampleBytes;
        std::memset(&context, 0, sizeof context);
        const bool separate = fieldOrder == 4 || fieldOrder == 8;
        // The low 16 bits hold the step between lines of one field: one row when the fields are
        // stored apart, two when they alternate. The largest step, 2 * 5760 = 11520, still fits
        // below the high half.
        const uint32_t geometry = separate ? rowBytes + (uint32_t(kLines) << 16) : 2 * rowBytes + (1u << 16);
        InitDecodeKernelContext(&context, geometry, format.get(), gap, 2, sampling);
        raster.resize(size_t(rowBytes) * kLines + (gap > 0 ? gap : 0));
        // The seed comes from the arguments alone, so two Frames built alike start with identical
        // bytes. Each comparison of a filtered raster with a modelled one depends on this.
        Lcg rng(sampling * 31 + order + layout);
        for (auto& b : raster) b = uint8_t(rng.Next());
    }
    // Finds a line of a field through the context's own offsets, so tests and models need not know
    // whether the fields alternate, lie apart or have a gap between them. The pointer stays good
    // while the raster is not resized, and the filters write through the same storage.
    uint8_t* Line(int field, int line) {
        return raster.data() + field * context.decLineOffsets[1] + ptrdiff_t(line) * context.decLineOffsets[2];
    }
    RasterFormat format;
    KernelContext context;
    int rowBytes;
    std::vector<uint8_t> raster;
};

// The portable and SIMD forms.
using Filter = void (*)(KernelContext*, uint8_t*);
// The index matters: tests that loop over form numbers take 0 as portable and 1 as SIMD when they
// choose the expected rounding or alpha.
const Filter kForms[2] = {ChromaFilter, ChromaFilter_MMX};

// The random raster is compared whole, so a single changed byte anywhere fails the test. The first
// frame has resolution 2, the second is full size at 4:2:2.
TEST(ChromaFilter, NothingAtReducedSizeOr422) {
    for (Filter f : kForms) {
        Frame half(kKernelSampling420, 1, 1, 2);
        const auto before = half.raster;
        f(&half.context, half.raster.data());
        EXPECT_EQ(half.raster, before);
        Frame s422(kKernelSampling422, 1, 1);
        const auto before422 = s422.raster;
        f(&s422.context, s422.raster.data());
        EXPECT_EQ(s422.raster, before422);
    }
}

// Model of case 1: Cr of U and Cb of D become the average of the two lines.
void Model420TwoSample(Frame& fr, bool simd, bool bytes) {
    // Sample places within a pixel pair: Cb Y0 Cr Y1 when chroma comes first, otherwise Y0 Cb Y1
    // Cr.
    const int cb = fr.context.decChromaFirstOrder ? 0 : 1;
    const int cr = fr.context.decChromaFirstOrder ? 2 : 3;
    for (int field = 0; field < 2; ++field) {
        for (int k = 0; k <= 288 / 8 - 2; ++k) {
            uint8_t* u = fr.Line(field, 8 * k + 7);
            uint8_t* d = fr.Line(field, 8 * k + 8);
            for (int pair = 0; pair < 360; ++pair) {
                if (bytes) {
                    uint8_t* pu = u + 4 * pair;
                    uint8_t* pd = d + 4 * pair;
                    // Byte averages round halves up in both forms, so the simd flag plays no part
                    // here. U keeps its Cb and D its Cr; each write lands on a sample that the
                    // other average does not read.
                    const uint8_t a = uint8_t((pu[cr] + pd[cr] + 1) >> 1);
                    const uint8_t b = uint8_t((pu[cb] + pd[cb] + 1) >> 1);
                    pu[cr] = a;
                    pd[cb] = b;
                } else {
                    int16_t su[4], sd[4];
                    std::memcpy(su, u + 8 * pair, 8);
                    std::memcpy(sd, d + 8 * pair, 8);
                    // The forms differ in two ways on 16-bit samples. SIMD wraps the sum to 16
                    // bits and shifts, rounding down: 1 and 2 give 1, and 30000 and 30000 wrap to
                    // -5536 and give -2768. Portable adds in 32 bits and divides with truncation,
                    // giving 2 and 30000. Random samples reach both cases.
                    auto avg = [&](int16_t x, int16_t y) {
                        return simd ? int16_t(int16_t(uint16_t(x + y)) >> 1) : int16_t((int32_t{x} + y + 1) / 2);
                    };
                    const int16_t a = avg(su[cr], sd[cr]);
                    const int16_t b = avg(su[cb], sd[cb]);
                    su[cr] = a;
                    sd[cb] = b;
                    std::memcpy(u + 8 * pair, su, 8);
                    std::memcpy(d + 8 * pair, sd, 8);
                }
            }
        }
    }
}

// Runs each form over both sample orders and both sample widths, comparing the whole raster, so
// stray writes outside the boundary lines are caught as well as wrong averages.
TEST(ChromaFilter, TwoSample420MatchesModelInBothForms) {
    for (int form = 0; form < 2; ++form) {
        for (uint32_t order : {1u, 2u}) {
            for (uint32_t layout : {1u, 8u}) {
                Frame got(kKernelSampling420, order, layout);
                Frame expected(kKernelSampling420, order, layout);
                kForms[form](&got.context, got.raster.data());
                Model420TwoSample(expected, form == 1, layout == 1);
                EXPECT_EQ(got.raster, expected.raster) << form << " " << order << " " << layout;
            }
        }
    }
}

TEST(ChromaFilter, TwoSample420KnownValuesAndUntouchedLines) {
    for (Filter f : kForms) {
        Frame fr(kKernelSampling420, 1, 1);  // Y0 Cb Y1 Cr
        // This copy is taken before the four chroma bytes are set. That is harmless because the
        // checks against it cover only luma bytes and lines other than 7 and 8 where those bytes
        // lie.
        const auto before = fr.raster;
        uint8_t* u = fr.Line(0, 7);
        uint8_t* d = fr.Line(0, 8);
        u[1] = 10, d[1] = 13, u[3] = 200, d[3] = 201;
        f(&fr.context, fr.raster.data());
        // (10 + 13 + 1) >> 1 = 12 goes to D's Cb while U's Cb stays 10; (200 + 201 + 1) >> 1 = 201
        // goes to U's Cr.
        EXPECT_EQ(d[1], 12);
        EXPECT_EQ(u[1], 10);
        EXPECT_EQ(u[3], 201);
        EXPECT_EQ(d[3], 201);
        for (int field = 0; field < 2; ++field) {
            // The lines before the first pair, 7 and 8, and after the last one, 279 and 280.
            for (int line : {0, 1, 2, 3, 4, 5, 6, 281, 282, 283, 284, 285, 286, 287}) {
                const uint8_t* l = fr.Line(field, line);
                const size_t offset = size_t(l - fr.raster.data());
                ASSERT_TRUE(std::equal(l, l + 1440, before.begin() + ptrdiff_t(offset))) << line;
            }
            for (int line = 0; line < 288; ++line) {
                const uint8_t* l = fr.Line(field, line);
                const size_t offset = size_t(l - fr.raster.data());
                for (int i = 0; i < 1440; i += 2) ASSERT_EQ(l[i], before[offset + i]);  // luma
            }
        }
    }
    // 16-bit samples -3 and -2.
    for (int form = 0; form < 2; ++form) {
        Frame fr(kKernelSampling420, 1, 8);
        int16_t u = -3, d = -2;
        std::memcpy(fr.Line(1, 15) + 6, &u, 2);  // Cr of U
        std::memcpy(fr.Line(1, 16) + 6, &d, 2);
        kForms[form](&fr.context, fr.raster.data());
        int16_t result;
        std::memcpy(&result, fr.Line(1, 15) + 6, 2);
        EXPECT_EQ(result, form == 0 ? -2 : -3);
    }
}

// With a gap between fields the portable form returns the raster unchanged, while the SIMD form
// filters as usual. The model follows the gap because it reaches its lines through Line.
TEST(ChromaFilter, GapStopsThePortableFormOnly) {
    Frame portable(kKernelSampling420, 1, 1, 1, 64, 8);
    ASSERT_EQ(portable.context.decInterFieldGap, 64);
    const auto before = portable.raster;
    ChromaFilter(&portable.context, portable.raster.data());
    EXPECT_EQ(portable.raster, before);

    Frame simd(kKernelSampling420, 1, 1, 1, 64, 8);
    Frame expected(kKernelSampling420, 1, 1, 1, 64, 8);
    ChromaFilter_MMX(&simd.context, simd.raster.data());
    Model420TwoSample(expected, true, true);
    EXPECT_EQ(simd.raster, expected.raster);
    // Ensures the filter really changed something, so the match above cannot come from two
    // untouched rasters.
    EXPECT_NE(simd.raster, before);
}

TEST(ChromaFilter, TwoSample411OnBytesOnly) {
    for (Filter f : kForms) {
        Frame fr(kKernelSampling411, 2, 1);  // Cb Y0 Cr Y1
        uint8_t* line = fr.Line(1, 100);
        // Two bytes per pixel put the boundary before pixel 64 at byte 128. The pair to its left
        // has Cb at 124 and Cr at 126, the pair to its right at 128 and 130. Only the left pair
        // changes: (10 + 21 + 1) >> 1 = 16 and (100 + 0 + 1) >> 1 = 50.
        line[60 + 64] = 10, line[64 + 64] = 21, line[62 + 64] = 100, line[66 + 64] = 0;
        const auto before = fr.raster;
        f(&fr.context, fr.raster.data());
        EXPECT_EQ(line[124], 16);
        EXPECT_EQ(line[126], 50);
        EXPECT_EQ(line[128], 21);
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); ++i) changed += before[i] != fr.raster[i];
        // At most two bytes change at each of 22 boundaries, 32 pixels apart, on 576 lines. This
        // is an upper bound because an average can equal the byte it replaces.
        EXPECT_LE(changed, size_t(2 * 22 * 576));

        // Inside 16-bit samples the byte averages would split samples: nothing is changed.
        Frame wide(kKernelSampling411, 2, 8);
        const auto wideBefore = wide.raster;
        f(&wide.context, wide.raster.data());
        EXPECT_EQ(wide.raster, wideBefore);
    }
}

// ---------------------------------------------------------------------------------------
// Four-sample cases.

struct Rgb {
    int r, g, b;
};

// Samples lie as A R G B when argb is set and as B G R A otherwise.
Rgb ReadRgb(const uint8_t* px, bool argb, bool wide, bool simd) {
    auto sample = [&](int i) {
        if (!wide) return int(px[i]);
        int16_t v;
        std::memcpy(&v, px + 2 * i, 2);
        const int t = (219 * v + 262176) >> 6;
        if (simd) return std::clamp(t >> 8, 1, 254);
        return std::clamp(t, 0, 65535) >> 8;
    };
    return argb ? Rgb{sample(1), sample(2), sample(3)} : Rgb{sample(2), sample(1), sample(0)};
}

// Model of the SIMD form's four-sample cases (3: ramp at 4:1:1, 4: averages at 4:2:0).
void ModelSimdFourSample(Frame& fr, bool wide) {
    // Here the context's chroma-first flag tells A R G B (order 4) from B G R A (order 8). The idx
    // table turns it into sample places, so the rest of the model is written once for both.
    const bool argb = fr.context.decChromaFirstOrder != 0;
    const int idx[4] = {argb ? 1 : 2, argb ? 2 : 1, argb ? 3 : 0, argb ? 0 : 3};  // r g b a
    const int bytesPerSample = wide ? 2 : 1;
    auto get = [&](uint8_t* px, int i) {
        if (!wide) return int(px[i]);
        int16_t v;
        std::memcpy(&v, px + 2 * i, 2);
        // Maps a 16-bit sample to an 8-bit video level: 0 gives 4096 >> 8 = 16 and 16384 gives
        // 60160 >> 8 = 235. Values beyond that range are held to 1..254.
        return std::clamp(((219 * v + 262176) >> 6) >> 8, 1, 254);
    };
    auto put = [&](uint8_t* px, int i, int level, bool limit) {
        if (!wide) {
            px[i] = uint8_t(level);
            return;
        }
        // The 4:2:0 case limits levels to 16..235, which keeps its words within 0..16384. The
        // 4:1:1 ramp passes false, so level 0 can come out as -1197 and level 255 as 17880. Bytes
        // are stored without this limit.
        if (limit) level = std::clamp(level, 16, 235);
        const int16_t v = int16_t((306432 * level - 4900743) >> 12);
        std::memcpy(px + 2 * i, &v, 2);
    };
    // The SIMD form overwrites alpha with full scale, 255 or 16384, whatever was there.
    auto alpha = [&](uint8_t* px) {
        if (!wide) px[idx[3]] = 255;
        else {
            const int16_t v = 16384;
            std::memcpy(px + 2 * idx[3], &v, 2);
        }
    };
    struct P {
        int y, cb, cr;
    };
    // Splits a pixel into luma and two colour differences. The luma weights add up to 32768, so y
    // is the level times 32768 plus a rounding term, and each chroma row adds up to 0, so a grey
    // leaves only the small constant 4096 >> 9 = 8.
    auto analyse = [&](uint8_t* px) {
        const int r = get(px, idx[0]), g = get(px, idx[1]), b = get(px, idx[2]);
        return P{9798 * r + 19235 * g + 3735 * b + 4096, (16758 * b - 11103 * g - 5655 * r + 4096) >> 9,
                 (16758 * r - 14033 * g - 2725 * b + 4096) >> 9};
    };
    // These turn chroma into the amounts to add to luma for B and R and to subtract for G, in
    // sixteenths of a level.
    auto tb = [](int cb) { return (28384 * cb) >> 16; };
    auto tr = [](int cr) { return (22458 * cr) >> 16; };
    auto tg = [](int cb, int cr) { return (5512 * cb + 11439 * cr) >> 16; };
    const int pixelBytes = 4 * bytesPerSample;
    if (fr.context.dec411) {
        for (int field = 0; field < 2; ++field) {
            for (int line = 0; line < 288; ++line) {
                uint8_t* l = fr.Line(field, line);
                // The 22 boundaries lie before pixels 32, 64, up to 704. Only pixels b - 3 to b
                // are rewritten, so pixels from 705 on are not reached.
                for (int b = 32; b <= 704; b += 32) {
                    P p[4];
                    // All four pixels are read before any is written, since the first two already
                    // need the chroma of b - 1 and b.
                    for (int i = 0; i < 4; ++i) p[i] = analyse(l + (b - 3 + i) * pixelBytes);
                    // Shares of pixel b - 1 and pixel b in the chroma of each pixel. They add up
                    // to 4, which raises the sixteenths to the 64ths that y >> 9 is in. Pixel b
                    // takes only its own chroma. Grey 100 stays 100: y is 6440, blue adds 4 * 3,
                    // and 6452 >> 6 = 100.
                    const int w[4][2] = {{3, 1}, {2, 2}, {1, 3}, {0, 4}};
                    for (int i = 0; i < 4; ++i) {
                        const int y = (p[i].y >> 9) + 32;
                        uint8_t* px = l + (b - 3 + i) * pixelBytes;
                        const int B = std::clamp((y + w[i][0] * tb(p[2].cb) + w[i][1] * tb(p[3].cb)) >> 6, 0, 255);
                        const int G = std::clamp((y - w[i][0] * tg(p[2].cb, p[2].cr) - w[i][1] * tg(p[3].cb, p[3].cr)) >> 6, 0, 255);
                        const int R = std::clamp((y + w[i][0] * tr(p[2].cr) + w[i][1] * tr(p[3].cr)) >> 6, 0, 255);
                        put(px, idx[0], R, false), put(px, idx[1], G, false), put(px, idx[2], B, false), alpha(px);
                    }
                }
            }
        }
        return;
    }
    for (int field = 0; field < 2; ++field) {
        for (int k = 0; k <= 34; ++k) {
            uint8_t* lu = fr.Line(field, 8 * k + 7);
            uint8_t* ld = fr.Line(field, 8 * k + 8);
            for (int x = 0; x < 720; ++x) {
                uint8_t* pu = lu + x * pixelBytes;
                uint8_t* pd = ld + x * pixelBytes;
                // Both pixels are split before either is written, because each takes a mean that
                // includes the other's chroma.
                const P u = analyse(pu), d = analyse(pd);
                auto write = [&](uint8_t* px, int y, int cb, int cr) {
                    const int B = std::clamp((y + 8 + tb(cb)) >> 4, 0, 255);
                    const int G = std::clamp((y + 8 - tg(cb, cr)) >> 4, 0, 255);
                    const int R = std::clamp((y + 8 + tr(cr)) >> 4, 0, 255);
                    put(px, idx[0], R, true), put(px, idx[1], G, true), put(px, idx[2], B, true), alpha(px);
                };
                // The same rule as in the two-sample case: U keeps its Cb and takes the mean Cr, D
                // keeps its Cr and takes the mean Cb. All three colours are rebuilt from the
                // pixel's own luma, here in sixteenths.
                write(pu, u.y >> 11, u.cb, (u.cr + d.cr) >> 1);
                write(pd, d.y >> 11, (u.cb + d.cb) >> 1, d.cr);
            }
        }
    }
}

// Exact comparison with the model for the SIMD form only; the portable four-sample results are
// checked by the narrower tests below.
TEST(ChromaFilter, SimdFourSampleCasesMatchModel) {
    for (uint32_t sampling : {kKernelSampling411, kKernelSampling420}) {
        for (uint32_t order : {4u, 8u}) {
            for (uint32_t layout : {1u, 8u}) {
                Frame got(sampling, order, layout);
                Frame expected(sampling, order, layout);
                ChromaFilter_MMX(&got.context, got.raster.data());
                ModelSimdFourSample(expected, layout != 1);
                EXPECT_EQ(got.raster, expected.raster) << sampling << " " << order << " " << layout;
            }
        }
    }
}

// Checks the reach of the ramp without the model: pixel b keeps its colour although it is
// rewritten, pixels b - 4 and b + 1 keep every byte, and alpha becomes 255 at b - 1 and b.
TEST(ChromaFilter, SimdRampKeepsPixelBAndSetsAlpha) {
    for (uint32_t order : {4u, 8u}) {
        Frame fr(kKernelSampling411, order, 1);
        const auto before = fr.raster;
        ChromaFilter_MMX(&fr.context, fr.raster.data());
        const bool argb = order == 4;
        const int alpha = argb ? 0 : 3;
        for (int field = 0; field < 2; ++field) {
            for (int line : {0, 77, 287}) {
                const uint8_t* l = fr.Line(field, line);
                const size_t offset = size_t(l - fr.raster.data());
                for (int b = 32; b <= 704; b += 32) {
                    for (int i = 0; i < 4; ++i) {
                        if (i == alpha) continue;
                        ASSERT_EQ(l[4 * b + i], before[offset + 4 * b + i]) << b;
                    }
                    ASSERT_EQ(l[4 * b + alpha], 255);
                    ASSERT_EQ(l[4 * (b - 1) + alpha], 255);
                    for (int i = 0; i < 4; ++i) {
                        ASSERT_EQ(l[4 * (b - 4) + i], before[offset + 4 * (b - 4) + i]);
                        ASSERT_EQ(l[4 * (b + 1) + i], before[offset + 4 * (b + 1) + i]);
                    }
                }
                // Past the last boundary nothing changes.
                for (int i = 4 * 705; i < 4 * 720; ++i) ASSERT_EQ(l[i], before[offset + i]);
            }
        }
    }
}

// With equal colours on both sides, mixing chroma must give the same colour back. One level of
// tolerance covers rounding on the way to luma and chroma and back.
TEST(ChromaFilter, PortableRampOfOneColourKeepsTheColour) {
    Frame fr(kKernelSampling411, 8, 1);
    for (int field = 0; field < 2; ++field) {
        for (int line = 0; line < 288; ++line) {
            uint8_t* l = fr.Line(field, line);
            for (int x = 0; x < 720; ++x) l[4 * x] = 90, l[4 * x + 1] = 60, l[4 * x + 2] = 30, l[4 * x + 3] = 7;
        }
    }
    ChromaFilter(&fr.context, fr.raster.data());
    const uint8_t* l = fr.Line(1, 10);
    for (int x = 29; x < 33; ++x) {
        EXPECT_NEAR(l[4 * x], 90, 1);
        EXPECT_NEAR(l[4 * x + 1], 60, 1);
        EXPECT_NEAR(l[4 * x + 2], 30, 1);
        EXPECT_EQ(l[4 * x + 3], 7);  // alpha untouched
    }
}

TEST(ChromaFilter, RampMixesChromaOfThePixelsAroundTheBoundary) {
    // Portable 8-bit: the pixels before a boundary take 3/4, 1/2, 1/4 of the left colour.
    for (int form = 0; form < 2; ++form) {
        // In the SIMD form red goes from 200 to 164, 127 and 90 at pixels 29 to 31. At pixel 29,
        // for example, luma is 7770 and the red terms are 3 * 1269 and -1078, so 10499 >> 6 = 164.
        Frame fr(kKernelSampling411, 4, 1);
        uint8_t* l = fr.Line(0, 0);
        for (int x = 0; x < 64; ++x) {
            const bool left = x < 32;
            l[4 * x + 1] = left ? 200 : 20;  // R
            l[4 * x + 2] = 100;
            l[4 * x + 3] = left ? 20 : 200;  // B
        }
        kForms[form](&fr.context, fr.raster.data());
        const Rgb p29 = ReadRgb(l + 4 * 29, true, false, false);
        const Rgb p30 = ReadRgb(l + 4 * 30, true, false, false);
        const Rgb p31 = ReadRgb(l + 4 * 31, true, false, false);
        // Red falls and blue rises toward the boundary; the luma of each pixel is kept, so
        // neither jumps past the right-hand colour.
        EXPECT_GT(p29.r, p30.r);
        EXPECT_GT(p30.r, p31.r);
        EXPECT_LT(p29.b, p30.b);
        EXPECT_LT(p30.b, p31.b);
        EXPECT_EQ(l[4 * 28 + 1], 200);  // pixel b - 4 untouched
    }
}

TEST(ChromaFilter, FourSample420AveragesChromaAcrossTheBoundary) {
    for (int form = 0; form < 2; ++form) {
        // The two lines have mirrored red and blue, so the mean chroma is almost neutral. In the
        // SIMD form U's red falls from 200 to 135 and D's blue from 200 to 106, close to each
        // line's own luma.
        Frame fr(kKernelSampling420, 8, 1);  // B G R A
        uint8_t* u = fr.Line(0, 7);
        uint8_t* d = fr.Line(0, 8);
        for (int x = 0; x < 720; ++x) {
            u[4 * x] = 40, u[4 * x + 1] = 120, u[4 * x + 2] = 200, u[4 * x + 3] = 9;
            d[4 * x] = 200, d[4 * x + 1] = 120, d[4 * x + 2] = 40, d[4 * x + 3] = 9;
        }
        const uint8_t* other = fr.Line(0, 6);
        const std::vector<uint8_t> keep(other, other + fr.rowBytes);
        kForms[form](&fr.context, fr.raster.data());
        // U keeps its Cb and takes the mean Cr: its red falls toward D's; D's blue falls likewise.
        EXPECT_LT(u[2], 200);
        EXPECT_LT(d[0], 200);
        // Portable leaves alpha alone; SIMD sets it to full scale.
        EXPECT_EQ(u[3], form == 0 ? 9 : 255);
        EXPECT_TRUE(std::equal(keep.begin(), keep.end(), fr.Line(0, 6)));
    }
}

TEST(ChromaFilter, SixteenBitLevels) {
    // SIMD case 4: results stay in 0..16384; alpha becomes 16384.
    Frame simd(kKernelSampling420, 4, 8);
    ChromaFilter_MMX(&simd.context, simd.raster.data());
    for (int field = 0; field < 2; ++field) {
        // The pairs k = 0 and k = 33 of each field. The raster starts as random 16-bit words, far
        // outside the nominal range, so the limit on output levels is truly exercised.
        for (int line : {7, 8, 271, 272}) {
            const uint8_t* l = simd.Line(field, line);
            for (int x = 0; x < 720; ++x) {
                int16_t s[4];
                std::memcpy(s, l + 8 * x, 8);
                ASSERT_EQ(s[0], 16384);
                for (int i = 1; i < 4; ++i) ASSERT_TRUE(s[i] >= 0 && s[i] <= 16384) << s[i];
            }
        }
    }
    // Portable case 4: a level below 16 comes back negative (black at level 0 gives -1197).
    Frame portable(kKernelSampling420, 4, 8);
    for (int line : {7, 8}) {
        uint8_t* l = portable.Line(0, line);
        for (int x = 0; x < 720; ++x) {
            // The order is A R G B. The sample -1300 lies below level 0, so it is held there and
            // comes back as (0 - 4900743) >> 12 = -1197 instead of its old value. Both lines are
            // black, so averaging the chroma adds no colour, and alpha 5 must survive.
            const int16_t px[4] = {5, -1300, -1300, -1300};
            std::memcpy(l + 8 * x, px, 8);
        }
    }
    ChromaFilter(&portable.context, portable.raster.data());
    int16_t s[4];
    std::memcpy(s, portable.Line(0, 7) + 8 * 100, 8);
    EXPECT_EQ(s[0], 5);
    EXPECT_EQ(s[1], -1197);
    EXPECT_EQ(s[2], -1197);
    EXPECT_EQ(s[3], -1197);
}

}  // namespace

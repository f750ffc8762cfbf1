// Chroma filter of a decoded full-size frame, in place: vertical averages across the block-row
// boundaries of 4:2:0, horizontal ramps across the macroblock boundaries of 4:1:1 with
// four-sample pixels. Portable form and SIMD form; the two differ in rounding, in the RGB
// arithmetic and in the alpha they write, as each function below states.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "formatters/fixed_point_214.h"

namespace {

// Both video systems use this width. It divides evenly into the SIMD steps: 1440 bytes of
// two-sample byte pixels are 90 registers of 16 bytes and 2880 bytes are 180, so no loop needs a
// tail.
constexpr int kLinePixels = 720;

// Addresses the raster as two separate fields, since the filter pairs lines of the same field and
// must not mix the two.
struct Geometry {
    uint8_t* raster;
    ptrdiff_t field2;  // start of line 0 of the second field
    ptrdiff_t pitch;   // bytes between two lines of one field
    int fieldLines;

    uint8_t* Line(int field, int line) const {
        return raster + field * field2 + static_cast<ptrdiff_t>(line) * pitch;
    }
};

// The offsets come from the decoder's line table, so the table must already describe this raster.
Geometry MakeGeometry(const KernelContext& c, uint8_t* raster) {
    Geometry g;
    g.raster = raster;
    g.field2 = KernelOffset(c.decLineOffsets[1]);
    g.pitch = KernelOffset(c.decLineOffsets[2]);
    g.fieldLines = c.decVideoSystem == 1 ? 240 : 288;
    return g;
}

// Visits every 4:2:0 boundary (U = 8k + 7, D = 8k + 8) of both fields.
template <class Fn>
void ForEachBoundary(const Geometry& g, Fn&& fn) {
    for (int field = 0; field < 2; ++field) {
        for (int k = 0; k <= g.fieldLines / 8 - 2; ++k) fn(g.Line(field, 8 * k + 7), g.Line(field, 8 * k + 8));
    }
}

// For the 4:1:1 cases, which work within a single line, so the order of the lines does not matter.
template <class Fn>
void ForEachLine(const Geometry& g, Fn&& fn) {
    for (int field = 0; field < 2; ++field) {
        for (int l = 0; l < g.fieldLines; ++l) fn(g.Line(field, l));
    }
}

// The copy through memcpy keeps 16-bit access valid at any alignment and under the aliasing rules;
// StoreSample does the same for writes.
template <class T>
T LoadSample(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void StoreSample(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

int Clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------------------
// Case 2: two-sample 4:1:1, byte layouts only: the chroma of pixel pair 30-31 of each
// macroblock is averaged with that of pair 32-33.
void TwoSample411(const Geometry& g, bool chromaFirst) {
    // Byte 60 starts pixel pair 30-31. Chroma-first pairs hold Cb and Cr at bytes 0 and 2, the
    // other order at 1 and 3, so the same four offsets from p serve both.
    const int first = chromaFirst ? 60 : 61;
    ForEachLine(g, [&](uint8_t* line) {
        // 22 boundaries: the last, j = 21, joins pixel pair 702-703 to 704-705. One more step
        // would reach byte 1468, past the 1440 bytes of the line.
        for (int j = 0; j <= 21; ++j) {
            uint8_t* p = line + first + 64 * j;
            // Only the left pair is changed. Halves round up: 100 and 103 give 102.
            p[0] = static_cast<uint8_t>((p[0] + p[4] + 1) >> 1);
            p[2] = static_cast<uint8_t>((p[2] + p[6] + 1) >> 1);
        }
    });
}

// Component byte positions of a four-sample pixel (in samples).
struct PixelOrder {
    int r, g, b, a;
};
// For four-sample pixels the same flag selects A R G B in memory when set and B G R A when clear.
PixelOrder FourSampleOrder(bool chromaFirst) {
    return chromaFirst ? PixelOrder{1, 2, 3, 0} : PixelOrder{2, 1, 0, 3};
}

// Components as 8-bit levels in int, so that the matrix sums below need no casts, whatever the
// sample size of the raster.
struct Rgb {
    int r, g, b;
};

// 16-bit samples of the 2.14 layout to 8-bit levels (back: fixed214::LumaTo2_14 of level x 256).
int PortableLevel(int v) {
    // 262176 is 16 levels in the scaled sum plus 32 for rounding. Sample 0 becomes 4096 and so
    // level 16; sample 16384 becomes 60160 and so level 235. Samples outside that range are held
    // within 0 to 255.
    int t = (219 * v + 262176) >> 6;
    t = t < 0 ? 0 : (t > 65535 ? 65535 : t);
    return t >> 8;
}
// Same scale as PortableLevel, but the result is held within 1 to 254: sample -2000 gives -11 and
// so level 1, where the portable form gives 0.
int SimdLevel(int v) {
    const int c = ((219 * v + 262176) >> 6) >> 8;
    return c < 1 ? 1 : (c > 254 ? 254 : c);
}

template <class T>
Rgb ReadPixel(const uint8_t* p, const PixelOrder& o, bool simd) {
    const int r = LoadSample<T>(p + sizeof(T) * o.r);
    const int g = LoadSample<T>(p + sizeof(T) * o.g);
    const int b = LoadSample<T>(p + sizeof(T) * o.b);
    // Byte samples are levels already, so the simd flag makes no difference to reading them.
    if constexpr (sizeof(T) == 1) {
        return Rgb{r, g, b};
    } else {
        if (simd) return Rgb{SimdLevel(r), SimdLevel(g), SimdLevel(b)};
        return Rgb{PortableLevel(r), PortableLevel(g), PortableLevel(b)};
    }
}

// Writes levels back; the SIMD form also sets alpha (255, or 16384 on 16-bit samples).
template <class T>
void WritePixel(uint8_t* p, const PixelOrder& o, Rgb c, bool simd, bool limitLevels) {
    if constexpr (sizeof(T) == 1) {
        StoreSample<uint8_t>(p + o.r, static_cast<uint8_t>(c.r));
        StoreSample<uint8_t>(p + o.g, static_cast<uint8_t>(c.g));
        StoreSample<uint8_t>(p + o.b, static_cast<uint8_t>(c.b));
        // The portable form leaves alpha as the raster had it.
        if (simd) StoreSample<uint8_t>(p + o.a, 255);
    } else {
        // Applies to 16-bit samples alone; SimdVertical is the caller that asks for it.
        auto limit = [&](int v) { return limitLevels ? (v < 16 ? 16 : (v > 235 ? 235 : v)) : v; };
        StoreSample<int16_t>(p + 2 * o.r, fixed214::LumaTo2_14(256 * limit(c.r)));
        StoreSample<int16_t>(p + 2 * o.g, fixed214::LumaTo2_14(256 * limit(c.g)));
        StoreSample<int16_t>(p + 2 * o.b, fixed214::LumaTo2_14(256 * limit(c.b)));
        if (simd) StoreSample<int16_t>(p + 2 * o.a, 16384);
    }
}

// ---------------------------------------------------------------------------------------
// Portable cases 3 and 4.

template <class T>
void PortableRamp(const Geometry& g, const PixelOrder& o) {
    constexpr ptrdiff_t kPixel = 4 * sizeof(T);
    ForEachLine(g, [&](uint8_t* line) {
        // b is the first pixel right of a macroblock boundary. Pixels b - 3 to b are read, and the
        // three left of the boundary are rewritten.
        for (int b = 32; b <= 704; b += 32) {
            Rgb px[4];
            for (int i = 0; i < 4; ++i) px[i] = ReadPixel<T>(line + (b - 3 + i) * kPixel, o, false);
            // The three coefficients of each chroma sum to zero, so a grey pixel yields 0. Adding
            // 16384 rounds the shift by 15.
            auto cr = [](const Rgb& p) { return (16758 * p.r - 14033 * p.g - 2725 * p.b + 16384) >> 15; };
            auto cb = [](const Rgb& p) { return (16758 * p.b - 11103 * p.g - 5655 * p.r + 16384) >> 15; };
            const int crMinus = cr(px[2]);
            const int crPlus = cr(px[3]);
            const int cbMinus = cb(px[2]);
            const int cbPlus = cb(px[3]);
            // Weights 3:1, 1:1 and 1:3 lead from the chroma of pixel b - 1 to that of pixel b.
            // With 0 on the left and 40 on the right the pixels get 10, 20 and 30, and pixel b
            // keeps its 40. The divisions truncate toward zero, so a shift would change negative
            // results.
            const int crMix[3] = {(3 * crMinus + crPlus) / 4, (crMinus + crPlus) / 2, (crMinus + 3 * crPlus) / 4};
            const int cbMix[3] = {(3 * cbMinus + cbPlus) / 4, (cbMinus + cbPlus) / 2, (cbMinus + 3 * cbPlus) / 4};
            // All four pixels were read before this loop writes, so the mixes rest on unfiltered
            // chroma.
            for (int i = 0; i < 3; ++i) {
                const Rgb& p = px[i];
                // Each pixel keeps its own luma, here with 14 fraction bits to match the matrix
                // coefficients; 8192 is half a level. A grey pixel of level 255 comes back as 255.
                const int y = (9798 * p.r + 19235 * p.g + 3736 * p.b + 1) >> 1;
                const Rgb out{Clip255((y + 22458 * crMix[i] + 8192) >> 14),
                              Clip255((y - 11439 * crMix[i] - 5512 * cbMix[i] + 8192) >> 14),
                              Clip255((y + 28384 * cbMix[i] + 8192) >> 14)};
                WritePixel<T>(line + (b - 3 + i) * kPixel, o, out, false, false);
            }
        }
    });
}

template <class T>
void PortableVertical(const Geometry& g, const PixelOrder& o) {
    constexpr ptrdiff_t kPixel = 4 * sizeof(T);
    ForEachBoundary(g, [&](uint8_t* upper, uint8_t* lower) {
        for (int x = 0; x < kLinePixels; ++x) {
            const Rgb u = ReadPixel<T>(upper + x * kPixel, o, false);
            const Rgb d = ReadPixel<T>(lower + x * kPixel, o, false);
            // The factor 8 gives luma 18 fraction bits, the scale of a 14-bit coefficient times
            // chroma with four fraction bits.
            auto luma = [](const Rgb& p) { return 8 * (9798 * p.r + 19235 * p.g + 3736 * p.b); };
            // Left unshifted with 15 fraction bits so that averaging precedes the loss of
            // precision. The shift by 11 follows, and 1024 is its rounding half.
            auto crOf = [](const Rgb& p) { return 16758 * p.r - 14033 * p.g - 2725 * p.b + 1024; };
            auto cbOf = [](const Rgb& p) { return 16758 * p.b - 11103 * p.g - 5655 * p.r + 1024; };
            // The average goes to one chroma per line: the upper line takes the mean Cr and keeps
            // its Cb, the lower takes the mean Cb and keeps its Cr.
            const int crAvg = ((crOf(u) + crOf(d) + 1) / 2) >> 11;
            const int cbAvg = ((cbOf(u) + cbOf(d) + 1) / 2) >> 11;
            const int cbU = cbOf(u) >> 11;
            const int crD = crOf(d) >> 11;
            auto convert = [](int y, int cb, int cr) {
                return Rgb{Clip255((y + 22458 * cr + 131072) >> 18),
                           Clip255((y - 11439 * cr - 5512 * cb + 131072) >> 18),
                           Clip255((y + 28384 * cb + 131072) >> 18)};
            };
            // Both pixels and all four chroma values are worked out before the first store, so the
            // lower pixel does not see the filtered upper one.
            WritePixel<T>(upper + x * kPixel, o, convert(luma(u), cbU, crAvg), false, false);
            WritePixel<T>(lower + x * kPixel, o, convert(luma(d), cbAvg, crD), false, false);
        }
    });
}

// ---------------------------------------------------------------------------------------
// SIMD-form arithmetic of cases 3 and 4 (chroma with six fraction bits).

struct Terms {
    int tb, tr, tg;
};
// These coefficients sum to exactly 32768, where the portable set sums to 32769. The 4096 is part
// of the result, so callers add their own rounding on top.
int SimdLuma(const Rgb& p) { return 9798 * p.r + 19235 * p.g + 3735 * p.b + 4096; }
// The shift by 9 leaves six of 15 fraction bits. The offset makes a grey pixel give 8 and not 0,
// which is too small to move the final level.
int SimdCb(const Rgb& p) { return (16758 * p.b - 11103 * p.g - 5655 * p.r + 4096) >> 9; }
int SimdCr(const Rgb& p) { return (16758 * p.r - 14033 * p.g - 2725 * p.b + 4096) >> 9; }
Terms SimdTerms(int cb, int cr) {
    // Each term is floored before any weighting. The vector code does the same, and moving the
    // shift would make the two disagree.
    return Terms{(28384 * cb) >> 16, (22458 * cr) >> 16, (5512 * cb + 11439 * cr) >> 16};
}

template <class T>
void SimdRamp(const Geometry& g, const PixelOrder& o) {
    constexpr ptrdiff_t kPixel = 4 * sizeof(T);
    // Minus and plus weights of pixels b - 3 to b. Each row sums to 4, which lifts the terms from
    // four fraction bits to the six of y. The last row sends pixel b through the conversion with
    // its own chroma, so that pixel is rewritten too.
    static constexpr int kWeights[4][2] = {{3, 1}, {2, 2}, {1, 3}, {0, 4}};
    ForEachLine(g, [&](uint8_t* line) {
        for (int b = 32; b <= 704; b += 32) {
            Rgb px[4];
            for (int i = 0; i < 4; ++i) px[i] = ReadPixel<T>(line + (b - 3 + i) * kPixel, o, true);
            const Terms minus = SimdTerms(SimdCb(px[2]), SimdCr(px[2]));
            const Terms plus = SimdTerms(SimdCb(px[3]), SimdCr(px[3]));
            for (int i = 0; i < 4; ++i) {
                // Grey level 100 gives 6408 + 32 = 6440 here; the terms add 8 to red and 12 to
                // blue and take 8 from green, and the shift by 6 returns 100 for all three.
                const int y = (SimdLuma(px[i]) >> 9) + 32;
                const int wm = kWeights[i][0];
                const int wp = kWeights[i][1];
                const Rgb out{Clip255((y + wm * minus.tr + wp * plus.tr) >> 6),
                              Clip255((y - wm * minus.tg - wp * plus.tg) >> 6),
                              Clip255((y + wm * minus.tb + wp * plus.tb) >> 6)};
                WritePixel<T>(line + (b - 3 + i) * kPixel, o, out, true, false);
            }
        }
    });
}

template <class T>
void SimdVertical(const Geometry& g, const PixelOrder& o) {
    constexpr ptrdiff_t kPixel = 4 * sizeof(T);
    ForEachBoundary(g, [&](uint8_t* upper, uint8_t* lower) {
        for (int x = 0; x < kLinePixels; ++x) {
            const Rgb u = ReadPixel<T>(upper + x * kPixel, o, true);
            const Rgb d = ReadPixel<T>(lower + x * kPixel, o, true);
            const int cbU = SimdCb(u);
            const int cbD = SimdCb(d);
            const int crU = SimdCr(u);
            const int crD = SimdCr(d);
            // Works with four fraction bits, so 8 is half a level. Luma arrives shifted by 11 to
            // reach the same scale.
            auto convert = [](int y, int cb, int cr) {
                const Terms t = SimdTerms(cb, cr);
                return Rgb{Clip255((y + 8 + t.tr) >> 4), Clip255((y + 8 - t.tg) >> 4), Clip255((y + 8 + t.tb) >> 4)};
            };
            // The chroma mean uses a flooring shift, unlike the portable division. On 16-bit
            // samples the written levels are also limited to 16 to 235.
            WritePixel<T>(upper + x * kPixel, o, convert(SimdLuma(u) >> 11, cbU, (crU + crD) >> 1), true, true);
            WritePixel<T>(lower + x * kPixel, o, convert(SimdLuma(d) >> 11, (cbU + cbD) >> 1, crD), true, true);
        }
    });
}

// SSE2 forms of the byte cases: four pixels in the 32-bit lanes of one register.

struct Lanes {
    __m128i r, g, b;  // 0..255 per 32-bit lane
};

// A component at byte k of a pixel lies at bit 8k of its little-endian lane; the shift intrinsics
// take the count from a register because the order is known at run time.
inline __m128i Shift(int bytes) { return _mm_cvtsi32_si128(8 * bytes); }

// Masking after the shift drops the components above the wanted one.
Lanes Unpack(__m128i px, const PixelOrder& o) {
    const __m128i mask = _mm_set1_epi32(0xFF);
    return Lanes{_mm_and_si128(_mm_srl_epi32(px, Shift(o.r)), mask), _mm_and_si128(_mm_srl_epi32(px, Shift(o.g)), mask),
                 _mm_and_si128(_mm_srl_epi32(px, Shift(o.b)), mask)};
}

// 16-bit pairs (lo, hi) in each 32-bit lane, for the multiply-add.
inline __m128i Pair(__m128i lo, __m128i hi) {
    // lo must be masked because a negative value carries ones in its upper half: -3 is 0xFFFFFFFD
    // and would overwrite hi. Both inputs must fit in signed 16 bits.
    return _mm_or_si128(_mm_and_si128(lo, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(hi, 16));
}
// The casts through uint16_t keep a negative lo, such as -5655, from spreading its sign over hi.
inline __m128i Coefficients(int16_t lo, int16_t hi) {
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16) |
                                               static_cast<uint16_t>(lo)));
}
// Gives lo * a + hi * b as a 32-bit sum in each lane. With hi set to one, b acts as an added
// constant, which is how the rounding offsets enter.
inline __m128i MulAdd(__m128i lo, __m128i hi, int16_t a, int16_t b) {
    return _mm_madd_epi16(Pair(lo, hi), Coefficients(a, b));
}

// luma keeps all 15 fraction bits because the ramp shifts it by 9 and the vertical filter by 11.
struct Chroma {
    __m128i luma, cb, cr;  // y' and the chroma with six fraction bits
};

// Vector counterpart of SimdLuma, SimdCb and SimdCr with the same constants; a change to one side
// must be made to the other. Chroma stays within about 8400 in size, so it fits the 16-bit halves
// that TermsOf needs.
Chroma Analyse(const Lanes& p) {
    const __m128i one = _mm_set1_epi32(1);
    Chroma c;
    c.luma = _mm_add_epi32(MulAdd(p.r, p.g, 9798, 19235), MulAdd(p.b, one, 3735, 4096));
    c.cb = _mm_srai_epi32(_mm_add_epi32(MulAdd(p.b, p.g, 16758, -11103), MulAdd(p.r, one, -5655, 4096)), 9);
    c.cr = _mm_srai_epi32(_mm_add_epi32(MulAdd(p.r, p.g, 16758, -14033), MulAdd(p.b, one, -2725, 4096)), 9);
    return c;
}

struct TermLanes {
    __m128i tb, tr, tg;
};

// Vector counterpart of SimdTerms. The zero partner turns the multiply-add into a plain product
// for blue and red, while green needs both chroma values.
TermLanes TermsOf(__m128i cb, __m128i cr) {
    const __m128i zero = _mm_setzero_si128();
    return TermLanes{_mm_srai_epi32(MulAdd(cb, zero, 28384, 0), 16), _mm_srai_epi32(MulAdd(cr, zero, 22458, 0), 16),
                     _mm_srai_epi32(MulAdd(cb, cr, 5512, 11439), 16)};
}

// SSE2 has no minimum or maximum for signed 32-bit lanes, so both limits are applied with
// comparison masks: negatives are cleared first, then lanes above 255 are replaced.
inline __m128i Clamp255(__m128i v) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi32(255);
    v = _mm_andnot_si128(_mm_cmplt_epi32(v, zero), v);
    const __m128i over = _mm_cmpgt_epi32(v, top);
    return _mm_or_si128(_mm_and_si128(over, top), _mm_andnot_si128(over, v));
}

// Pixels from R, G, B lanes (0..255) with alpha 255.
__m128i Pack(__m128i r, __m128i g, __m128i b, const PixelOrder& o) {
    // Each input lane must already lie within 0 to 255, since larger values would spill into the
    // next component.
    __m128i px = _mm_sll_epi32(_mm_set1_epi32(255), Shift(o.a));
    px = _mm_or_si128(px, _mm_sll_epi32(r, Shift(o.r)));
    px = _mm_or_si128(px, _mm_sll_epi32(g, Shift(o.g)));
    return _mm_or_si128(px, _mm_sll_epi32(b, Shift(o.b)));
}

void SimdRampBytes(const Geometry& g, const PixelOrder& o) {
    // Lane 0 is the leftmost pixel, b - 3, so these are the rows of kWeights turned into columns.
    const __m128i weightsMinus = _mm_setr_epi32(3, 2, 1, 0);
    const __m128i weightsPlus = _mm_setr_epi32(1, 2, 3, 4);
    const __m128i weights = Pair(weightsMinus, weightsPlus);
    ForEachLine(g, [&](uint8_t* line) {
        for (int b = 32; b <= 704; b += 32) {
            // The first group starts at byte 116 of the line, which is not a multiple of 16, so
            // the load and the store must be the unaligned forms.
            uint8_t* at = line + 4 * (b - 3);
            const Chroma c = Analyse(Unpack(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), o));
            const TermLanes t = TermsOf(c.cb, c.cr);
            // Terms of pixel b - 1 (lane 2) and b (lane 3) in every lane.
            auto mix = [&](__m128i term) {
                const __m128i minus = _mm_shuffle_epi32(term, _MM_SHUFFLE(2, 2, 2, 2));
                const __m128i plus = _mm_shuffle_epi32(term, _MM_SHUFFLE(3, 3, 3, 3));
                // One multiply-add weighs and sums both sides; the terms are small enough for the
                // 16-bit halves.
                return _mm_madd_epi16(Pair(minus, plus), weights);
            };
            const __m128i y = _mm_add_epi32(_mm_srai_epi32(c.luma, 9), _mm_set1_epi32(32));
            const __m128i blue = Clamp255(_mm_srai_epi32(_mm_add_epi32(y, mix(t.tb)), 6));
            const __m128i green = Clamp255(_mm_srai_epi32(_mm_sub_epi32(y, mix(t.tg)), 6));
            const __m128i red = Clamp255(_mm_srai_epi32(_mm_add_epi32(y, mix(t.tr)), 6));
            // The whole register is stored, so pixel b is rewritten along with the three before
            // it, as in SimdRamp.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at), Pack(red, green, blue, o));
        }
    });
}

// Byte counterpart of SimdVertical, four pixels at a time. It clamps to 0 to 255 and has no 16 to
// 235 limit.
void SimdVerticalBytes(const Geometry& g, const PixelOrder& o) {
    ForEachBoundary(g, [&](uint8_t* upper, uint8_t* lower) {
        for (int x = 0; x < kLinePixels; x += 4) {
            __m128i* pu = reinterpret_cast<__m128i*>(upper + 4 * x);
            __m128i* pd = reinterpret_cast<__m128i*>(lower + 4 * x);
            // Both lines are analysed before either is stored, because each result needs the
            // unfiltered chroma of the other line.
            const Chroma u = Analyse(Unpack(_mm_loadu_si128(pu), o));
            const Chroma d = Analyse(Unpack(_mm_loadu_si128(pd), o));
            auto convert = [&](__m128i luma, __m128i cb, __m128i cr) {
                const TermLanes t = TermsOf(cb, cr);
                const __m128i y = _mm_add_epi32(_mm_srai_epi32(luma, 11), _mm_set1_epi32(8));
                return Pack(Clamp255(_mm_srai_epi32(_mm_add_epi32(y, t.tr), 4)),
                            Clamp255(_mm_srai_epi32(_mm_sub_epi32(y, t.tg), 4)),
                            Clamp255(_mm_srai_epi32(_mm_add_epi32(y, t.tb), 4)), o);
            };
            const __m128i crAvg = _mm_srai_epi32(_mm_add_epi32(u.cr, d.cr), 1);
            const __m128i cbAvg = _mm_srai_epi32(_mm_add_epi32(u.cb, d.cb), 1);
            _mm_storeu_si128(pu, convert(u.luma, u.cb, crAvg));
            _mm_storeu_si128(pd, convert(d.luma, cbAvg, d.cr));
        }
    });
}

// ---------------------------------------------------------------------------------------
// Case 1: two-sample 4:2:0. Cr of U and Cb of D take the average of the two lines.

void PortableTwoSample420(const Geometry& g, bool chromaFirst, bool bytes) {
    // Sample positions within a pixel pair: Cb Y Cr Y when chroma comes first, otherwise Y Cb Y
    // Cr. Luma is left untouched.
    const int cbIndex = chromaFirst ? 0 : 1;
    const int crIndex = chromaFirst ? 2 : 3;
    ForEachBoundary(g, [&](uint8_t* upper, uint8_t* lower) {
        for (int pair = 0; pair < kLinePixels / 2; ++pair) {
            if (bytes) {
                uint8_t* u = upper + 4 * pair;
                uint8_t* d = lower + 4 * pair;
                // Both means are taken before the stores; halves round up, as _mm_avg_epu8 does in
                // the SIMD form.
                const int cr = (u[crIndex] + d[crIndex] + 1) >> 1;
                const int cb = (u[cbIndex] + d[cbIndex] + 1) >> 1;
                u[crIndex] = static_cast<uint8_t>(cr);
                d[cbIndex] = static_cast<uint8_t>(cb);
            } else {
                uint8_t* u = upper + 8 * pair;
                uint8_t* d = lower + 8 * pair;
                const int32_t crU = LoadSample<int16_t>(u + 2 * crIndex);
                const int32_t crD = LoadSample<int16_t>(d + 2 * crIndex);
                const int32_t cbU = LoadSample<int16_t>(u + 2 * cbIndex);
                const int32_t cbD = LoadSample<int16_t>(d + 2 * cbIndex);
                // The sum is formed in 32 bits and cannot overflow. 100 and 103 give 102; the
                // division truncates toward zero for negative sums.
                StoreSample<int16_t>(u + 2 * crIndex, static_cast<int16_t>((crU + crD + 1) / 2));
                StoreSample<int16_t>(d + 2 * cbIndex, static_cast<int16_t>((cbU + cbD + 1) / 2));
            }
        }
    });
}

void SimdTwoSample420(const Geometry& g, bool chromaFirst, bool bytes) {
    if (bytes) {
        // Byte masks of the Cb and Cr positions in each four-byte pair.
        const __m128i cbMask = chromaFirst ? _mm_set1_epi32(0x000000FF) : _mm_set1_epi32(0x0000FF00);
        // These masks select the same positions as crIndex and cbIndex in the portable form, with
        // byte 0 in the lowest bits of the lane.
        const __m128i crMask = chromaFirst ? _mm_set1_epi32(0x00FF0000) : _mm_set1_epi32(static_cast<int>(0xFF000000u));
        ForEachBoundary(g, [&](uint8_t* upper, uint8_t* lower) {
            for (int i = 0; i < 2 * kLinePixels; i += 16) {
                const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
                const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
                const __m128i avg = _mm_avg_epu8(u, d);
                // Every byte is averaged, but the mask lets through just the Cr of the upper line,
                // and below just the Cb of the lower; the rest comes from the original line.
                const __m128i newU = _mm_or_si128(_mm_and_si128(crMask, avg), _mm_andnot_si128(crMask, u));
                const __m128i newD = _mm_or_si128(_mm_and_si128(cbMask, avg), _mm_andnot_si128(cbMask, d));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(upper + i), newU);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + i), newD);
            }
        });
        return;
    }
    // 16-bit samples: (a + b) >> 1 on the wrapping 16-bit sum.
    const __m128i cbMask = chromaFirst ? _mm_set1_epi64x(0x000000000000FFFFll) : _mm_set1_epi64x(0x00000000FFFF0000ll);
    // Here a pixel pair fills 64 bits with four 16-bit samples, so a mask covers sample 2 or 3 for
    // Cr and sample 0 or 1 for Cb.
    const __m128i crMask = chromaFirst ? _mm_set1_epi64x(0x0000FFFF00000000ll)
                                       : _mm_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
    ForEachBoundary(g, [&](uint8_t* upper, uint8_t* lower) {
        for (int i = 0; i < 4 * kLinePixels; i += 16) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + i));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + i));
            // No rounding half is added: 100 and 103 give 101, one less than in the portable form.
            const __m128i avg = _mm_srai_epi16(_mm_add_epi16(u, d), 1);
            const __m128i newU = _mm_or_si128(_mm_and_si128(crMask, avg), _mm_andnot_si128(crMask, u));
            const __m128i newD = _mm_or_si128(_mm_and_si128(cbMask, avg), _mm_andnot_si128(cbMask, d));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(upper + i), newU);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + i), newD);
        }
    });
}

// Picks the case from the decode settings. The filter works in place and is not idempotent, so it
// should run once per decoded frame: a second pass would blend values that are already blended.
void Filter(const KernelContext& c, uint8_t* raster, bool simd) {
    // Reduced-size and 4:2:2 output passes through unchanged.
    if (c.decFullSize == 0 || c.dec422 != 0) return;
    // A nonzero gap between the fields turns off the portable form alone; the SIMD form carries on
    // with the line offsets.
    if (!simd && c.decInterFieldGap != 0) return;
    const Geometry g = MakeGeometry(c, raster);
    const bool chromaFirst = c.decChromaFirstOrder != 0;
    const bool bytes = c.decEightBitLayout != 0;
    if (c.decTwoSampleOrder != 0) {
        if (c.dec411 == 0) {
            simd ? SimdTwoSample420(g, chromaFirst, bytes) : PortableTwoSample420(g, chromaFirst, bytes);
        } else if (bytes) {
            // Both forms share this routine. Two-sample 4:1:1 with 16-bit samples is left
            // unfiltered.
            TwoSample411(g, chromaFirst);
        }
        // The code below assumes four samples per pixel and would run past the end of a two-sample
        // line.
        return;
    }
    const PixelOrder o = FourSampleOrder(chromaFirst);
    if (c.dec411 != 0) {
        if (simd) {
            // Bytes take the SSE2 routine; 16-bit samples take scalar code that follows the same
            // arithmetic.
            bytes ? SimdRampBytes(g, o) : SimdRamp<int16_t>(g, o);
        } else {
            bytes ? PortableRamp<uint8_t>(g, o) : PortableRamp<int16_t>(g, o);
        }
    } else if (simd) {
        bytes ? SimdVerticalBytes(g, o) : SimdVertical<int16_t>(g, o);
    } else {
        bytes ? PortableVertical<uint8_t>(g, o) : PortableVertical<int16_t>(g, o);
    }
}

}  // namespace

void ChromaFilter(KernelContext* context, uint8_t* raster) { Filter(*context, raster, false); }

// Needs SSE2 in spite of its name, since the byte and two-sample paths use 128-bit integer
// registers.
void ChromaFilter_MMX(KernelContext* context, uint8_t* raster) { Filter(*context, raster, true); }

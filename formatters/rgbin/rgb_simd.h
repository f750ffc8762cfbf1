// SSE2 pieces of the RGB input formatters, sixteen pixels (one segment) at a time: loading a
// segment's R, G and B at 16-bit scale per layout, the Q14 matrix at 16-bit scale with exact
// unsigned 16 x 16-bit products, the chroma reduction (even pixels, or the tent filter within
// the segment) and the reduction to the coding depth.
//
// 16-bit scale: 8-bit c as c x 256; full-scale 16-bit x as ((x - (x >> 8) + 32) >> 6) << 6
// (v x 257 becomes v x 256); 2.14 s as (s x 65535 + 8192) >> 14 limited to 0..65535; 10 bits
// in 16 as the word itself. Then
//   Y16  = (kYR R + kYG G + kYB B + 8192) >> 14
//   Cb16 = ((kBB B - kBG G - kBR R + 8192) >> 14) + 32768, Cr16 likewise,
// and a sample at depth 8 is (v + 128) >> 8, at depth 10 (v + 32) >> 6. Unaligned loads.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/rgbin/rgb_conversion.h"

namespace rgbinsimd {

// R, G and B of sixteen pixels as unsigned 16-bit lanes at 16-bit scale: [0] pixels 0-7,
// [1] pixels 8-15.
struct Segment {
    __m128i r[2], g[2], b[2];
};

inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Channel registers of four-component pixels: A R G B for order code 4 (argb), else B G R A.
struct Channels {
    __m128i c0, c1, c2, c3;  // components 0..3 of eight pixels
};
inline void AssignRgb(const Channels& lo, const Channels& hi, bool argb, Segment& s) {
    s.r[0] = argb ? lo.c1 : lo.c2;
    s.r[1] = argb ? hi.c1 : hi.c2;
    s.g[0] = argb ? lo.c2 : lo.c1;
    s.g[1] = argb ? hi.c2 : hi.c1;
    s.b[0] = argb ? lo.c3 : lo.c0;
    s.b[1] = argb ? hi.c3 : hi.c0;
}

// Eight pixels of four 16-bit components, two pixels a register, to one register a component.
inline Channels Transpose16(__m128i p01, __m128i p23, __m128i p45, __m128i p67) {
    const __m128i t0 = _mm_unpacklo_epi16(p01, p23);  // p0c0 p2c0 p0c1 p2c1 p0c2 p2c2 p0c3 p2c3
    const __m128i t1 = _mm_unpackhi_epi16(p01, p23);  // the same of p1, p3
    const __m128i t2 = _mm_unpacklo_epi16(p45, p67);
    const __m128i t3 = _mm_unpackhi_epi16(p45, p67);
    const __m128i u0 = _mm_unpacklo_epi16(t0, t1);  // p0..p3 c0, p0..p3 c1
    const __m128i u1 = _mm_unpackhi_epi16(t0, t1);  // p0..p3 c2, p0..p3 c3
    const __m128i u2 = _mm_unpacklo_epi16(t2, t3);
    const __m128i u3 = _mm_unpackhi_epi16(t2, t3);
    return {_mm_unpacklo_epi64(u0, u2), _mm_unpackhi_epi64(u0, u2), _mm_unpacklo_epi64(u1, u3),
            _mm_unpackhi_epi64(u1, u3)};
}

// Sixteen pixels of 16-bit components (128 bytes), the raw words.
inline Segment LoadWords(const uint8_t* p, bool argb) {
    const Channels lo = Transpose16(Load(p), Load(p + 16), Load(p + 32), Load(p + 48));
    const Channels hi = Transpose16(Load(p + 64), Load(p + 80), Load(p + 96), Load(p + 112));
    Segment s;
    AssignRgb(lo, hi, argb, s);
    return s;
}

// Each channel register of a segment through widen(__m128i).
template <class Widen>
inline Segment WidenWords(Segment s, Widen widen) {
    for (int h = 0; h < 2; ++h) {
        s.r[h] = widen(s.r[h]);
        s.g[h] = widen(s.g[h]);
        s.b[h] = widen(s.b[h]);
    }
    return s;
}

// ---- Layouts: a segment at 16-bit scale ---------------------------------------------------

// 8-bit components (64 bytes): c x 256.
struct Rgb8Layout {
    static constexpr ptrdiff_t kElementBytes = 1;
    static Segment LoadSegment(const uint8_t* p, bool argb) {
        return FromPixels(Load(p), Load(p + 16), Load(p + 32), Load(p + 48), argb);
    }
    // Pixels 0-3, 4-7, 8-11, 12-15 of four bytes each.
    static Segment FromPixels(__m128i v0, __m128i v1, __m128i v2, __m128i v3, bool argb) {
        // Byte transpose: pixels 0-3 | 4-7 | 8-11 | 12-15 to one half register a component.
        const __m128i a0 = _mm_unpacklo_epi8(v0, v1), a1 = _mm_unpackhi_epi8(v0, v1);
        const __m128i a2 = _mm_unpacklo_epi8(v2, v3), a3 = _mm_unpackhi_epi8(v2, v3);
        const __m128i b0 = _mm_unpacklo_epi8(a0, a1), b1 = _mm_unpackhi_epi8(a0, a1);
        const __m128i b2 = _mm_unpacklo_epi8(a2, a3), b3 = _mm_unpackhi_epi8(a2, a3);
        const __m128i d0 = _mm_unpacklo_epi8(b0, b1);  // c0 of pixels 0-7, c1 of pixels 0-7
        const __m128i d1 = _mm_unpackhi_epi8(b0, b1);  // c2, c3 of pixels 0-7
        const __m128i d2 = _mm_unpacklo_epi8(b2, b3);  // c0, c1 of pixels 8-15
        const __m128i d3 = _mm_unpackhi_epi8(b2, b3);  // c2, c3 of pixels 8-15
        const __m128i z = _mm_setzero_si128();
        // The byte into the high half of each lane: c x 256.
        const Channels lo{_mm_unpacklo_epi8(z, d0), _mm_unpackhi_epi8(z, d0), _mm_unpacklo_epi8(z, d1),
                          _mm_unpackhi_epi8(z, d1)};
        const Channels hi{_mm_unpacklo_epi8(z, d2), _mm_unpackhi_epi8(z, d2), _mm_unpacklo_epi8(z, d3),
                          _mm_unpackhi_epi8(z, d3)};
        Segment s;
        AssignRgb(lo, hi, argb, s);
        return s;
    }
};

// Full-scale 16-bit components: t = x - (x >> 8), then ((t + 32) >> 6) << 6.
struct Rgb16Layout {
    static constexpr ptrdiff_t kElementBytes = 2;
    static __m128i Widen(__m128i x) {
        const __m128i t = _mm_sub_epi16(x, _mm_srli_epi16(x, 8));
        return _mm_and_si128(_mm_add_epi16(t, _mm_set1_epi16(32)), _mm_set1_epi16(static_cast<short>(0xFFC0)));
    }
    static Segment LoadSegment(const uint8_t* p, bool argb) { return WidenWords(LoadWords(p, argb), Widen); }
};

// Signed 2.14 components: (s x 65535 + 8192) >> 14 limited to 0..65535. With s limited to
// 0..16384 first this is 4s for s <= 8192 and 4s - 1 above (16384 wraps to 65535).
struct Rgb214Layout {
    static constexpr ptrdiff_t kElementBytes = 2;
    static __m128i Widen(__m128i s) {
        const __m128i c = _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), _mm_set1_epi16(16384));
        return _mm_add_epi16(_mm_slli_epi16(c, 2), _mm_cmpgt_epi16(c, _mm_set1_epi16(8192)));
    }
    static Segment LoadSegment(const uint8_t* p, bool argb) { return WidenWords(LoadWords(p, argb), Widen); }
};

// 10 bits in the top of 16-bit components: the word itself, low bits included.
struct Rgb10In16Layout {
    static constexpr ptrdiff_t kElementBytes = 2;
    static Segment LoadSegment(const uint8_t* p, bool argb) { return LoadWords(p, argb); }
};

// ---- Matrix at 16-bit scale ----------------------------------------------------------------

using rgbycc::CbSums;
using rgbycc::CrSums;
using rgbycc::Difference;
using rgbycc::LumaSums;
using rgbycc::Multiply;
using rgbycc::Products;
using rgbycc::Sum;
using rgbycc::Weights;

// Lanes 0, 2, 4, 6 of a, then of b (any 16-bit values).
inline __m128i EvenLanes16(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}

// ---- Reduction to the coding depth ----------------------------------------------------------

// The shift from 16-bit scale to the coding depth: 6 at depth 10, 8 at every other depth.
// A sample is (((sum + 8192) >> 14) + centre + round) >> shift with centre 0 for luma and
// 32768 for chroma; both floors fold into one: (sum + 8192 + ((centre + round) << 14)) >>
// (14 + shift).
struct Reduction {
    int shift;      // 6 or 8
    __m128i luma;   // 8192 + (round << 14)
    __m128i chroma; // 8192 + ((32768 + round) << 14)
    __m128i round;  // 32 or 128: the rounding of a 16-bit-scale value
    explicit Reduction(bool depth10)
        : shift(depth10 ? 6 : 8),
          luma(_mm_set1_epi32(8192 + ((depth10 ? 32 : 128) << 14))),
          chroma(_mm_set1_epi32(8192 + ((32768 + (depth10 ? 32 : 128)) << 14))),
          round(_mm_set1_epi32(depth10 ? 32 : 128)) {}
};

// Q14 sums of eight pixels to eight samples (signed 16-bit saturation, which no value reaches).
inline __m128i ReduceSums(const Products& sums, __m128i bias, int totalShift) {
    const __m128i count = _mm_cvtsi32_si128(totalShift);
    return _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(sums.lo, bias), count),
                           _mm_sra_epi32(_mm_add_epi32(sums.hi, bias), count));
}
// 16-bit-scale values (32-bit lanes) of eight pixels to eight samples.
inline __m128i ReduceScaled(const Products& v, const Reduction& red) {
    const __m128i count = _mm_cvtsi32_si128(red.shift);
    return _mm_packs_epi32(_mm_sra_epi32(_mm_add_epi32(v.lo, red.round), count),
                           _mm_sra_epi32(_mm_add_epi32(v.hi, red.round), count));
}

// ---- Chroma of a segment --------------------------------------------------------------------

// Chroma at 16-bit scale of Q14 sums: ((sum + 8192) >> 14) + 32768.
inline __m128i ChromaScaled(__m128i sums) {
    return _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(8192)), 14), _mm_set1_epi32(32768));
}

// Tent filter of sixteen 16-bit-scale values c0..c15 (four registers of four) at the even
// pixels: f0 = (3 c0 + c1) >> 2, fk = (c(2k-1) + 2 c(2k) + c(2k+1)) >> 2, arithmetic shifts.
inline Products TentEven(__m128i c03, __m128i c47, __m128i c811, __m128i c1215) {
    // Even and odd pixels: [c0 c2 c4 c6], [c1 c3 c5 c7], and the same of pixels 8-15.
    const __m128i a = _mm_shuffle_epi32(c03, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i b = _mm_shuffle_epi32(c47, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i c = _mm_shuffle_epi32(c811, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i d = _mm_shuffle_epi32(c1215, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i evenLo = _mm_unpacklo_epi64(a, b), oddLo = _mm_unpackhi_epi64(a, b);
    const __m128i evenHi = _mm_unpacklo_epi64(c, d), oddHi = _mm_unpackhi_epi64(c, d);
    // The odd pixel before each even one; c0 stands in before pixel 0.
    const __m128i single = _mm_cvtsi32_si128(-1);
    const __m128i prevLo = _mm_or_si128(_mm_slli_si128(oddLo, 4), _mm_and_si128(evenLo, single));
    const __m128i prevHi = _mm_or_si128(_mm_slli_si128(oddHi, 4), _mm_srli_si128(oddLo, 12));
    auto tent = [](__m128i prev, __m128i even, __m128i odd) {
        return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(prev, odd), _mm_slli_epi32(even, 1)), 2);
    };
    return {tent(prevLo, evenLo, oddLo), tent(prevHi, evenHi, oddHi)};
}

// R, G, B of the even pixels 0, 2, ..., 14 of a segment.
struct EvenPixels {
    __m128i r, g, b;
};
inline EvenPixels EvenOf(const Segment& s) {
    return {EvenLanes16(s.r[0], s.r[1]), EvenLanes16(s.g[0], s.g[1]), EvenLanes16(s.b[0], s.b[1])};
}

// Cb and Cr of a segment at the coding depth (before limits).
struct SegmentChroma {
    __m128i cb, cr;
};
// Cb and Cr at 16-bit scale (32-bit lanes) of the eight pixel pairs of a segment.
struct ScaledChroma {
    Products cb, cr;
};
// The tent filter over all sixteen pixels, kept at the even ones.
inline ScaledChroma ChromaTentScaled(const Segment& s, const Weights& w) {
    const Products cb0 = CbSums(w, s.r[0], s.g[0], s.b[0]), cb1 = CbSums(w, s.r[1], s.g[1], s.b[1]);
    const Products cr0 = CrSums(w, s.r[0], s.g[0], s.b[0]), cr1 = CrSums(w, s.r[1], s.g[1], s.b[1]);
    return {TentEven(ChromaScaled(cb0.lo), ChromaScaled(cb0.hi), ChromaScaled(cb1.lo), ChromaScaled(cb1.hi)),
            TentEven(ChromaScaled(cr0.lo), ChromaScaled(cr0.hi), ChromaScaled(cr1.lo), ChromaScaled(cr1.hi))};
}
// The even pixels' chroma, or with the tent filter the filtered chroma.
inline ScaledChroma ChromaScaledOf(const Segment& s, const Weights& w, bool tent) {
    if (tent) return ChromaTentScaled(s, w);
    const EvenPixels e = EvenOf(s);
    const Products cb = CbSums(w, e.r, e.g, e.b), cr = CrSums(w, e.r, e.g, e.b);
    return {{ChromaScaled(cb.lo), ChromaScaled(cb.hi)}, {ChromaScaled(cr.lo), ChromaScaled(cr.hi)}};
}
// Luma at 16-bit scale, (sum + 8192) >> 14: pixels 0-7 and 8-15.
struct ScaledLuma {
    Products y0, y1;
};
inline ScaledLuma LumaScaledOf(const Segment& s, const Weights& w) {
    auto scale = [](const Products& sums) {
        const __m128i round = _mm_set1_epi32(8192);
        return Products{_mm_srai_epi32(_mm_add_epi32(sums.lo, round), 14), _mm_srai_epi32(_mm_add_epi32(sums.hi, round), 14)};
    };
    return {scale(LumaSums(w, s.r[0], s.g[0], s.b[0])), scale(LumaSums(w, s.r[1], s.g[1], s.b[1]))};
}

// With the tent filter: the filtered 16-bit-scale chroma of all sixteen pixels at the even
// ones (no caller at run time; kept out of line).
[[gnu::noinline]] inline SegmentChroma ChromaTent(const Segment& s, const Weights& w, const Reduction& red) {
    const ScaledChroma c = ChromaTentScaled(s, w);
    return {ReduceScaled(c.cb, red), ReduceScaled(c.cr, red)};
}
// Without it: the chroma of the even pixels alone.
[[gnu::always_inline]] inline SegmentChroma ChromaOf(const Segment& s, const Weights& w, const Reduction& red,
                                                     bool tent) {
    if (tent) return ChromaTent(s, w, red);
    const EvenPixels e = EvenOf(s);
    const int total = 14 + red.shift;
    return {ReduceSums(CbSums(w, e.r, e.g, e.b), red.chroma, total),
            ReduceSums(CrSums(w, e.r, e.g, e.b), red.chroma, total)};
}

// Luma of a segment at the coding depth (before limits): pixels 0-7 and 8-15.
struct SegmentLuma {
    __m128i y0, y1;
};
inline SegmentLuma LumaOf(const Segment& s, const Weights& w, const Reduction& red) {
    const int total = 14 + red.shift;
    return {ReduceSums(LumaSums(w, s.r[0], s.g[0], s.b[0]), red.luma, total),
            ReduceSums(LumaSums(w, s.r[1], s.g[1], s.b[1]), red.luma, total)};
}

// ---- One call's conversion --------------------------------------------------------------------

// Everything a call converts with, loaded once: the matrix, the reduction of its depth (10,
// or 8 for every other depth), the limits read as signed 16-bit numbers and the level offset
// (0 for unsigned samples, else 512 at depth 10 and 128 otherwise).
struct Conversion {
    Weights weights;
    Reduction reduction;
    __m128i lumaLower, lumaUpper, chromaLower, chromaUpper, levelOffset;
    bool argb, tent;
    Conversion(const Formatter& f, bool unsignedSamples)
        : weights(rgbin::MatrixFor(f.useRec601Matrix)),
          reduction(f.codingDepth == 10),
          lumaLower(Set(f.clampLimits[1])),
          lumaUpper(Set(f.clampLimits[0])),
          chromaLower(Set(f.clampLimits[3])),
          chromaUpper(Set(f.clampLimits[2])),
          levelOffset(Set(unsignedSamples ? 0 : (f.codingDepth == 10 ? 512 : 128))),
          argb(f.orderCode == 4),
          tent(f.tentFilter != 0) {}
    static __m128i Set(uint32_t v) { return _mm_set1_epi16(static_cast<short>(v)); }

    // Minimum first, then maximum, then the level offset (16-bit arithmetic).
    __m128i Luma(__m128i v) const {
        return _mm_sub_epi16(_mm_min_epi16(_mm_max_epi16(v, lumaLower), lumaUpper), levelOffset);
    }
    __m128i Chroma(__m128i v) const {
        return _mm_sub_epi16(_mm_min_epi16(_mm_max_epi16(v, chromaLower), chromaUpper), levelOffset);
    }
};

// One segment's samples as stored: luma of pixels 0-7 and 8-15, the eight reduced Cb and Cr.
struct Samples {
    __m128i y0, y1, cb, cr;
};
template <class Layout>
inline Samples ConvertSegment(const uint8_t* pixels, const Conversion& c) {
    const Segment s = Layout::LoadSegment(pixels, c.argb);
    const SegmentLuma y = LumaOf(s, c.weights, c.reduction);
    const SegmentChroma ch = ChromaOf(s, c.weights, c.reduction, c.tent);
    return {c.Luma(y.y0), c.Luma(y.y1), c.Chroma(ch.cb), c.Chroma(ch.cr)};
}

}  // namespace rgbinsimd

// SSE2 YCbCr to RGB arithmetic shared by every RGB output family: the 16-pixel core
// (16-bit luma and eight chroma terms to R, G, B in 0..65535), the widening of decoded
// block rows and of 8-bit line groups into its inputs, and the line bodies that run the
// core over groups of 32 pixels with the family's widening and store as parameters (a
// scalar tail, or a last partial group by the group rule).
//
// The core, for the 16 pixels of one macroblock line (pixel 2i and 2i + 1 share chroma
// sample i):
//   S = 16384 Y16 + T + 8192 (R, B) or 16384 Y16 - T + 8192 (G), component = S >> 14
//   clamped to 0..65535, where pixel 2i takes the terms T[i] of its chroma sample, pixel
//   2i + 1 the exact mean (T[i] + T[i + 1]) >> 1, and pixel 15 T[7] alone.
// With Y16 = 4 x sample and chroma 4 x sample - 32768 (block samples at value x 64), or
// Y16 = 256 y and chroma 256 (c - 128) (8-bit lines), a component is 256 x the 8-bit value;
// with Y16 = 257 y and chroma 257 (c - 128) (full-scale 8-bit lines) it is 257 x.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/chroma_prep.h"
#include "formatters/color_matrix_tables.h"
#include "formatters/rgb_convert.h"
#include "formatters/simd_helpers.h"

namespace rgbsimd {

// Coefficient pairs of one matrix for _mm_madd_epi16 on (Cr, Cb) interleaved lanes.
struct MatrixLanes {
    __m128i r;  // (crToR, 0)
    __m128i g;  // (crToG, cbToG): the G term, subtracted
    __m128i b;  // (0, cbToB)
};

inline MatrixLanes LanesOf(const rgbconv::MatrixQ14& m) {
    auto pair = [](int32_t low, int32_t high) {
        return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | static_cast<uint16_t>(low)));
    };
    return {pair(m.crToR, 0), pair(m.crToG, m.cbToG), pair(0, m.cbToB)};
}

// 32-bit terms of eight chroma samples: [0] samples 0-3, [1] samples 4-7.
struct ChromaTerms {
    __m128i r[2], g[2], b[2];
};

// Terms of eight signed 16-bit chroma values (centred on 0), exact 32-bit products.
[[gnu::always_inline]] inline ChromaTerms TermsOf(__m128i cb, __m128i cr, const MatrixLanes& m) {
    const __m128i lo = _mm_unpacklo_epi16(cr, cb);
    const __m128i hi = _mm_unpackhi_epi16(cr, cb);
    return {{_mm_madd_epi16(lo, m.r), _mm_madd_epi16(hi, m.r)},
            {_mm_madd_epi16(lo, m.g), _mm_madd_epi16(hi, m.g)},
            {_mm_madd_epi16(lo, m.b), _mm_madd_epi16(hi, m.b)}};
}

// Unsigned 16-bit components: [0] pixels 0-7, [1] pixels 8-15.
struct RgbLanes {
    __m128i r[2], g[2], b[2];
};

namespace detail {

// Terms of pixels 0-3, 4-7, 8-11, 12-15 from the terms of chroma samples 0-3 and 4-7.
[[gnu::always_inline]] inline void PixelTerms(const __m128i t[2], __m128i out[4]) {
    const __m128i next0 = _mm_or_si128(_mm_srli_si128(t[0], 4), _mm_slli_si128(t[1], 12));  // T1..T4
    const __m128i next1 = _mm_shuffle_epi32(t[1], _MM_SHUFFLE(3, 3, 2, 1));                 // T5 T6 T7 T7
    const __m128i mean0 = _mm_srai_epi32(_mm_add_epi32(t[0], next0), 1);
    const __m128i mean1 = _mm_srai_epi32(_mm_add_epi32(t[1], next1), 1);
    out[0] = _mm_unpacklo_epi32(t[0], mean0);
    out[1] = _mm_unpackhi_epi32(t[0], mean0);
    out[2] = _mm_unpacklo_epi32(t[1], mean1);
    out[3] = _mm_unpackhi_epi32(t[1], mean1);
}

}  // namespace detail

// Terms of the 16 pixels of a core call, in the scale of the sums: [0] pixels 0-3 .. [3]
// pixels 12-15.
struct PixelTerms {
    __m128i r[4], g[4], b[4];
};

// The sums of 16 pixels: Y16 of pixels 0-7 (left) and 8-15 (right) and each pixel's terms;
// component = clamp((16384 Y16 + T + 8192) >> 14, 0, 65535) (G: - T).
[[gnu::always_inline]] inline RgbLanes SumPixels(__m128i yLeft, __m128i yRight, const PixelTerms& p) {
    const __m128i zero = _mm_setzero_si128();
    // The sums carry -32768 x 16384 so that S >> 14 is the component minus 32768: the signed
    // saturating pack then clamps to 0..65535 exactly (S >> 14 stays within +-2^17,
    // the sums within 32 bits), and flipping bit 15 gives the unsigned component.
    const __m128i half = _mm_set1_epi32(8192 - 32768 * 16384);
    const __m128i top = _mm_set1_epi16(static_cast<short>(0x8000));
    auto pack = [top](__m128i a, __m128i b) {
        return _mm_xor_si128(_mm_packs_epi32(_mm_srai_epi32(a, 14), _mm_srai_epi32(b, 14)), top);
    };
    // 16384 Y16 + 8192 (less the bias) for pixels 0-3, 4-7, 8-11, 12-15.
    const __m128i y[4] = {
        _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(yLeft, zero), 14), half),
        _mm_add_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(yLeft, zero), 14), half),
        _mm_add_epi32(_mm_slli_epi32(_mm_unpacklo_epi16(yRight, zero), 14), half),
        _mm_add_epi32(_mm_slli_epi32(_mm_unpackhi_epi16(yRight, zero), 14), half),
    };
    RgbLanes out;
    for (int h = 0; h < 2; ++h) {
        const int a = 2 * h, b = 2 * h + 1;
        out.r[h] = pack(_mm_add_epi32(y[a], p.r[a]), _mm_add_epi32(y[b], p.r[b]));
        out.g[h] = pack(_mm_sub_epi32(y[a], p.g[a]), _mm_sub_epi32(y[b], p.g[b]));
        out.b[h] = pack(_mm_add_epi32(y[a], p.b[a]), _mm_add_epi32(y[b], p.b[b]));
    }
    return out;
}

// The core: Y16 of pixels 0-7 (left) and 8-15 (right), chroma terms of samples 0-7.
[[gnu::always_inline]] inline RgbLanes Convert16Pixels(__m128i yLeft, __m128i yRight, const ChromaTerms& t) {
    PixelTerms p;
    detail::PixelTerms(t.r, p.r);
    detail::PixelTerms(t.g, p.g);
    detail::PixelTerms(t.b, p.b);
    return SumPixels(yLeft, yRight, p);
}

// ---------------------------------------------------------------------------------------
// Block rows: eight decoded samples (value x 64) each of the left and right luma block rows
// and of the pair chroma, saturated to 0..16383: Y16 = 4 s, chroma 4 s - 32768.
[[gnu::always_inline]] inline RgbLanes ConvertBlockRow(const int16_t* luma, const int16_t* lumaSecond,
                                                       const int16_t* cb, const int16_t* cr, const MatrixLanes& m) {
    using chromaprep::ClampSample14;
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    auto luma16 = [](const int16_t* p) { return _mm_slli_epi16(ClampSample14(simd::Load128(p)), 2); };
    auto chroma16 = [&](const int16_t* p) {
        return _mm_xor_si128(_mm_slli_epi16(ClampSample14(simd::Load128(p)), 2), bias);
    };
    return Convert16Pixels(luma16(luma), luma16(lumaSecond), TermsOf(chroma16(cb), chroma16(cr), m));
}

// ---------------------------------------------------------------------------------------
// 8-bit line groups. Inputs of the core for 16 pixels of a line: `y` 16 luma bytes, `cb`
// and `cr` 8 chroma bytes each (low half).
struct LineInputs {
    __m128i yLeft, yRight;
    ChromaTerms terms;
};

// 8-bit widening: Y16 = 256 y, chroma 256 (c - 128).
struct WidenBytes {
    static constexpr int32_t kScale = 256;
    [[gnu::always_inline]] LineInputs operator()(__m128i y, __m128i cb, __m128i cr, const MatrixLanes& m) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
        const __m128i b = _mm_xor_si128(_mm_unpacklo_epi8(zero, cb), bias);
        const __m128i r = _mm_xor_si128(_mm_unpacklo_epi8(zero, cr), bias);
        return {_mm_unpacklo_epi8(zero, y), _mm_unpackhi_epi8(zero, y), TermsOf(b, r, m)};
    }
};

// Full-scale 8-bit widening: Y16 = 257 y (0..65535), chroma 257 (c - 128) (-32896..32639,
// beyond 16 bits): the terms are those of c - 128 times 257, exact in 32 bits.
struct WidenBytes257 {
    static constexpr int32_t kScale = 257;
    [[gnu::always_inline]] LineInputs operator()(__m128i y, __m128i cb, __m128i cr, const MatrixLanes& m) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i centre = _mm_set1_epi16(128);
        const __m128i b = _mm_sub_epi16(_mm_unpacklo_epi8(cb, zero), centre);
        const __m128i r = _mm_sub_epi16(_mm_unpacklo_epi8(cr, zero), centre);
        ChromaTerms t = TermsOf(b, r, m);
        auto times257 = [](__m128i v) { return _mm_add_epi32(_mm_slli_epi32(v, 8), v); };
        for (int k = 0; k < 2; ++k) {
            t.r[k] = times257(t.r[k]);
            t.g[k] = times257(t.g[k]);
            t.b[k] = times257(t.b[k]);
        }
        return {_mm_unpacklo_epi8(y, y), _mm_unpackhi_epi8(y, y), t};
    }
};

// The line body: `groups` groups of 32 pixels, each read as 32 luma and 16 + 16 chroma
// bytes (unaligned) and converted as two halves of 16 pixels; `widen(y, cb, cr, lanes)`
// gives the core's inputs and `store(const RgbLanes&, uint8_t* out)` writes 16 pixels of
// Store::kPixelBytes bytes at `out`. Nothing past pixel 32 groups - 1 is read or written.
template <class Widen, class Store>
inline void ConvertLineGroups(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t groups, uint8_t* out,
                              const MatrixLanes& m, const Widen& widen, const Store& store) {
    constexpr ptrdiff_t kHalfBytes = 16 * Store::kPixelBytes;
    for (uint32_t g = 0; g < groups; ++g) {
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb));
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr));
        const LineInputs first = widen(y0, b, r, m);
        store(Convert16Pixels(first.yLeft, first.yRight, first.terms), out);
        const LineInputs second = widen(y1, _mm_srli_si128(b, 8), _mm_srli_si128(r, 8), m);
        store(Convert16Pixels(second.yLeft, second.yRight, second.terms), out + kHalfBytes);
        y += 32;
        cb += 16;
        cr += 16;
        out += 2 * kHalfBytes;
    }
}

// One line of `pixels` pixels: the groups of 32 as above, then each remaining pixel x by
// tail(x, out + x Store::kPixelBytes) (the family's scalar arithmetic).
template <class Widen, class Store, class Tail>
inline void ConvertLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, uint8_t* out,
                        const MatrixLanes& m, const Widen& widen, const Store& store, const Tail& tail) {
    const uint32_t groups = pixels / 32;
    ConvertLineGroups(y, cb, cr, groups, out, m, widen, store);
    for (uint32_t x = 32 * groups; x < pixels; ++x) tail(x, out + Store::kPixelBytes * static_cast<ptrdiff_t>(x));
}

// One line of `pixels` pixels, every pixel by the core: the groups of 32 as above, then
// the pixels of a last partial group through a scratch group in which the luma past the
// line is 0 and the chroma past its (rest + 1) / 2 samples repeats the last one (the last
// pixel then takes its own sample). Nothing past pixel `pixels` - 1 is read or written.
template <class Widen, class Store>
inline void ConvertLinePadded(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, uint8_t* out,
                              const MatrixLanes& m, const Widen& widen, const Store& store) {
    const uint32_t groups = pixels / 32;
    ConvertLineGroups(y, cb, cr, groups, out, m, widen, store);
    const size_t done = 32u * groups, rest = pixels - done;
    if (rest == 0) return;
    const size_t samples = (rest + 1) / 2;
    alignas(16) uint8_t ys[32] = {};
    alignas(16) uint8_t bs[16], rs[16];
    std::memcpy(ys, y + done, rest);
    std::memcpy(bs, cb + done / 2, samples);
    std::memcpy(rs, cr + done / 2, samples);
    std::memset(bs + samples, bs[samples - 1], 16 - samples);
    std::memset(rs + samples, rs[samples - 1], 16 - samples);
    alignas(16) uint8_t pixelsOut[32 * Store::kPixelBytes];
    ConvertLineGroups(ys, bs, rs, 1, pixelsOut, m, widen, store);
    std::memcpy(out + done * Store::kPixelBytes, pixelsOut, rest * Store::kPixelBytes);
}

// ---------------------------------------------------------------------------------------
// Semi-planar lines: groups of 16 pixels from 16 luma bytes and 8 interleaved Cb Cr pairs,
// converted by a ColorMatrixPairTable row (Q13). With the pair's chroma centred as signed
// 16-bit c16:
//   tG = cbToG cb16 + crToG cr16, tB = cbToB cb16, tR = crToR cr16 (exact 32-bit products);
// pixel 2i takes t(i) and pixel 2i + 1 the rounded mean (t(i) + t(i + 1) + 1) >> 1, the last
// pixel of a group its neighbour from the next group's first pair, and the line's last pair
// stands in for its own neighbour. The sums (SumPixels, terms doubled) are
//   component = clamp((2^22 Y16 / 256 + 2t + 8192) >> 14) = clamp((2^21 Y + t + 4096) >> 13)
// for Y16 = 256 Y: 256 x the component with the 8-bit widening (c16 = 256 (c - 128)).

// Coefficient lanes of a pair row for _mm_madd_epi16 on (Cb, Cr) lanes.
struct PairMatrixLanes {
    __m128i g;  // (cbToG, crToG): the G term, subtracted
    __m128i b;  // (cbToB, 0)
    __m128i r;  // (0, crToR)
};

inline PairMatrixLanes PairLanesOf(const colormatrix::PairRow& row) {
    const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(row.values));
    const __m128i br = _mm_load_si128(reinterpret_cast<const __m128i*>(row.values + 8));
    const __m128i low = _mm_set1_epi32(0xFFFF);
    return {g, _mm_and_si128(br, low), _mm_andnot_si128(low, br)};
}

// Terms of eight chroma pairs: [0] pairs 0-3, [1] pairs 4-7.
struct PairTerms {
    __m128i r[2], g[2], b[2];
};

// lo, hi: pairs 0-3 and 4-7 as interleaved centred 16-bit (Cb, Cr) lanes.
[[gnu::always_inline]] inline PairTerms PairTermsOf(__m128i lo, __m128i hi, const PairMatrixLanes& m) {
    return {{_mm_madd_epi16(lo, m.r), _mm_madd_epi16(hi, m.r)},
            {_mm_madd_epi16(lo, m.g), _mm_madd_epi16(hi, m.g)},
            {_mm_madd_epi16(lo, m.b), _mm_madd_epi16(hi, m.b)}};
}

namespace detail {

// Pixel terms (doubled, the scale of SumPixels) of pairs t[0] (0-3) and t[1] (4-7) whose
// following pair's term is lane 0 of `after`.
[[gnu::always_inline]] inline void MeanPixelTerms(const __m128i t[2], __m128i after, __m128i out[4]) {
    const __m128i one = _mm_set1_epi32(1);
    const __m128i next0 = _mm_or_si128(_mm_srli_si128(t[0], 4), _mm_slli_si128(t[1], 12));
    const __m128i next1 = _mm_or_si128(_mm_srli_si128(t[1], 4), _mm_slli_si128(after, 12));
    const __m128i odd0 = _mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(t[0], next0), one), 1), 1);
    const __m128i odd1 = _mm_slli_epi32(_mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(t[1], next1), one), 1), 1);
    const __m128i even0 = _mm_slli_epi32(t[0], 1), even1 = _mm_slli_epi32(t[1], 1);
    out[0] = _mm_unpacklo_epi32(even0, odd0);
    out[1] = _mm_unpackhi_epi32(even0, odd0);
    out[2] = _mm_unpacklo_epi32(even1, odd1);
    out[3] = _mm_unpackhi_epi32(even1, odd1);
}

}  // namespace detail

// 8-bit widening of semi-planar groups: Y16 = 256 y; chroma 256 (c - 128).
struct WidenSemiPlanarBytes {
    [[gnu::always_inline]] void Luma(__m128i y, __m128i& left, __m128i& right) const {
        const __m128i zero = _mm_setzero_si128();
        left = _mm_unpacklo_epi8(zero, y);
        right = _mm_unpackhi_epi8(zero, y);
    }
    [[gnu::always_inline]] void Chroma(__m128i cbcr, __m128i& lo, __m128i& hi) const {
        const __m128i zero = _mm_setzero_si128();
        const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
        lo = _mm_xor_si128(_mm_unpacklo_epi8(zero, cbcr), bias);
        hi = _mm_xor_si128(_mm_unpackhi_epi8(zero, cbcr), bias);
    }
};

// Full-scale widening of semi-planar groups: Y16 = 257 y (0..65535); chroma 257 c - 32768
// (signed 16-bit), which lies 128 above 257 (c - 128), so each pair's terms also subtract 128
// x their coefficients (AdjustTerms): chroma then enters as 257 (c - 128), on luma's scale,
// and neutral chroma 128 adds nothing.
struct WidenSemiPlanarBytes257 {
    __m128i offsetR, offsetG, offsetB;  // 128 x (crToR), (cbToG + crToG), (cbToB)

    explicit WidenSemiPlanarBytes257(const colormatrix::PairRow& row)
        : offsetR(_mm_set1_epi32(128 * row.values[9])),
          offsetG(_mm_set1_epi32(128 * (row.values[0] + row.values[1]))),
          offsetB(_mm_set1_epi32(128 * row.values[8])) {}
    [[gnu::always_inline]] void Luma(__m128i y, __m128i& left, __m128i& right) const {
        left = _mm_unpacklo_epi8(y, y);
        right = _mm_unpackhi_epi8(y, y);
    }
    [[gnu::always_inline]] void Chroma(__m128i cbcr, __m128i& lo, __m128i& hi) const {
        const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
        lo = _mm_xor_si128(_mm_unpacklo_epi8(cbcr, cbcr), bias);
        hi = _mm_xor_si128(_mm_unpackhi_epi8(cbcr, cbcr), bias);
    }
    [[gnu::always_inline]] void AdjustTerms(PairTerms& t) const {
        for (int k = 0; k < 2; ++k) {
            t.r[k] = _mm_sub_epi32(t.r[k], offsetR);
            t.g[k] = _mm_sub_epi32(t.g[k], offsetG);
            t.b[k] = _mm_sub_epi32(t.b[k], offsetB);
        }
    }
};

// One semi-planar line of `groups` groups of 16 pixels: luma `y`, chroma pairs from
// `chromaA`, or the rounded-up byte means (a + b + 1) >> 1 of chromaA and chromaB when
// chromaB is given. widen.Luma / widen.Chroma give the core's 16-bit inputs, and a widen
// that has widen.AdjustTerms(PairTerms&) corrects each group's pair terms (every term by the
// same constant, so the odd pixels' means move by it exactly);
// store(const RgbLanes&, uint8_t* out) writes 16 pixels of Store::kPixelBytes bytes. Exactly
// 16 groups bytes of luma and of each chroma row are read (unaligned loads).
template <class Widen, class Store>
inline void ConvertSemiPlanarLine(const uint8_t* y, const uint8_t* chromaA, const uint8_t* chromaB, uint32_t groups,
                                  uint8_t* out, const PairMatrixLanes& m, const Widen& widen, const Store& store) {
    if (groups == 0) return;
    auto termsOf = [&](uint32_t g) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chromaA + 16 * static_cast<size_t>(g)));
        if (chromaB != nullptr)
            c = _mm_avg_epu8(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(chromaB + 16 * static_cast<size_t>(g))));
        __m128i lo, hi;
        widen.Chroma(c, lo, hi);
        PairTerms t = PairTermsOf(lo, hi, m);
        if constexpr (requires { widen.AdjustTerms(t); }) widen.AdjustTerms(t);
        return t;
    };
    PairTerms cur = termsOf(0);
    for (uint32_t g = 0; g < groups; ++g) {
        PairTerms next = cur;
        // Lane 0: the terms of the pair after this group's last one (the line's last pair
        // stands in for its own).
        __m128i afterR, afterG, afterB;
        if (g + 1 < groups) {
            next = termsOf(g + 1);
            afterR = next.r[0];
            afterG = next.g[0];
            afterB = next.b[0];
        } else {
            afterR = _mm_srli_si128(cur.r[1], 12);
            afterG = _mm_srli_si128(cur.g[1], 12);
            afterB = _mm_srli_si128(cur.b[1], 12);
        }
        PixelTerms p;
        detail::MeanPixelTerms(cur.r, afterR, p.r);
        detail::MeanPixelTerms(cur.g, afterG, p.g);
        detail::MeanPixelTerms(cur.b, afterB, p.b);
        __m128i left, right;
        widen.Luma(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * static_cast<size_t>(g))), left, right);
        store(SumPixels(left, right, p), out + 16 * Store::kPixelBytes * static_cast<ptrdiff_t>(g));
        cur = next;
    }
}

}  // namespace rgbsimd

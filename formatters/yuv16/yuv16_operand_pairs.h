// Pixel pairs of 16-bit video-range operands x (a 10-bit code x 64, an 8-bit level x 256, or
// the exact mean of two levels) written as the elements of a 4:2:2 YCbCr layout, for the
// writers that form their operands themselves (semi-planar planes, 10-bit lines). Each layout
// keeps its one element conversion (the words of yuv16_samples.h, the floats of
// yuv16_float_samples.h, the two parts of yuv10/yuv10_2_8_layout.h), one pair at a time and
// eight pairs (16 pixels) at a time in SSE2, both giving the same elements.
//
// A policy E provides:
//   using Target;                                   where a line's pairs go (a pointer, or planes)
//   static Target Advance(Target, size_t pairs)     the target `pairs` pairs on
//   static void Pair(Target, const uint16_t pos[4], uint32_t y0, uint32_t cb, uint32_t y1, uint32_t cr)
//                                                   one pair of operands, elements at the
//                                                   positions of Y0, Cb, Y1, Cr
//   template <bool kChromaFirst> static void Eight(Target, __m128i ya, __m128i yb, __m128i cb, __m128i cr)
//                                                   eight pairs: luma of pixels 0-7 (ya) and 8-15
//                                                   (yb), Cb and Cr of pairs 0-7, even operands
//                                                   in unsigned 16-bit lanes
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/simd_helpers.h"
#include "formatters/yuv16/yuv16_float_samples.h"
#include "formatters/yuv16/yuv16_samples.h"

namespace yuv16 {

// Positions of Y0, Cb, Y1, Cr in a pair of four elements: Cb Y0 Cr Y1 when chromaFirst, else
// Y0 Cb Y1 Cr.
inline const uint16_t* OperandPositions(bool chromaFirst) {
    static constexpr uint16_t kChromaFirst[4] = {1, 0, 3, 2};
    static constexpr uint16_t kLumaFirst[4] = {0, 1, 2, 3};
    return chromaFirst ? kChromaFirst : kLumaFirst;
}

// Layouts of one raster of elements, four a pair: W::Luma / W::Chroma (scalar) and
// W::Store8<kChromaFirst> (eight pairs of operands).
template <class W>
struct ElementPairs {
    using Target = uint8_t*;
    using Element = typename W::Element;
    static constexpr size_t kPairBytes = 4 * sizeof(Element);

    static Target Advance(Target t, size_t pairs) { return t + kPairBytes * pairs; }
    static void Pair(Target t, const uint16_t pos[4], uint32_t y0, uint32_t cb, uint32_t y1, uint32_t cr) {
        const Element e[4] = {W::Luma(y0), W::Chroma(cb), W::Luma(y1), W::Chroma(cr)};
        for (int k = 0; k < 4; ++k) std::memcpy(t + sizeof(Element) * pos[k], &e[k], sizeof(Element));
    }
    template <bool kChromaFirst>
    static void Eight(Target t, __m128i ya, __m128i yb, __m128i cb, __m128i cr) {
        W::template Store8<kChromaFirst>(t, ya, yb, cb, cr);
    }
};

// 10 bits in 16: the operand itself.
struct Words10_6Operands {
    using Element = uint16_t;
    static uint16_t Luma(uint32_t x) { return static_cast<uint16_t>(x); }
    static uint16_t Chroma(uint32_t x) { return static_cast<uint16_t>(x); }
    template <bool kChromaFirst>
    static void Store8(uint8_t* out, __m128i ya, __m128i yb, __m128i cb, __m128i cr) {
        StorePairs16<kChromaFirst>(ya, yb, cb, cr, out);
    }
};

// Signed 2.14: LumaTo2_14 / ChromaTo2_14 of the operand (the SSE2 forms on x / 2).
struct Words2_14Operands {
    using Element = int16_t;
    static int16_t Luma(uint32_t x) { return LumaTo2_14(static_cast<int32_t>(x)); }
    static int16_t Chroma(uint32_t x) { return ChromaTo2_14(static_cast<int32_t>(x)); }
    template <bool kChromaFirst>
    static void Store8(uint8_t* out, __m128i ya, __m128i yb, __m128i cb, __m128i cr) {
        StorePairs16<kChromaFirst>(LumaTo2_14Half(_mm_srli_epi16(ya, 1)), LumaTo2_14Half(_mm_srli_epi16(yb, 1)),
                                   ChromaTo2_14Half(_mm_srli_epi16(cb, 1)), ChromaTo2_14Half(_mm_srli_epi16(cr, 1)),
                                   out);
    }
};

// Floats: LumaFloat / ChromaFloat of the operand.
struct FloatOperands {
    using Element = float;
    static float Luma(uint32_t x) { return LumaFloat(x); }
    static float Chroma(uint32_t x) { return ChromaFloat(x); }
    template <bool kChromaFirst>
    static void Store8(uint8_t* out, __m128i ya, __m128i yb, __m128i cb, __m128i cr) {
        const Floats8 a = LumaFloats8(ya), b = LumaFloats8(yb), u = ChromaFloats8(cb), v = ChromaFloats8(cr);
        StoreFloatPairs<kChromaFirst>(a.lo, a.hi, u.lo, v.lo, out);
        StoreFloatPairs<kChromaFirst>(b.lo, b.hi, u.hi, v.hi, out + 64);
    }
};

using Pairs10_6 = ElementPairs<Words10_6Operands>;
using Pairs2_14 = ElementPairs<Words2_14Operands>;
using PairsFloat = ElementPairs<FloatOperands>;

// ---- Lines of samples to pairs ------------------------------------------------------------------

// Eight samples of T (uint8_t or uint16_t) at p, in unsigned 16-bit lanes (unaligned).
template <typename T>
inline __m128i LoadLanes8(const T* p) {
    if constexpr (sizeof(T) == 1)
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
    else return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// How a sample v becomes its operand: v << kShift, limited to 256..65279 (8-bit codes 1..254)
// when kLimit.
template <int kShift, bool kLimit>
struct OperandOf {
    static uint32_t Of(uint32_t v) {
        const uint32_t x = (v << kShift) & 0xFFFFu;
        return kLimit ? LimitOperand(x) : x;
    }
    static __m128i Of(__m128i v) {
        const __m128i x = _mm_slli_epi16(v, kShift);
        return kLimit ? simd::ClampU16(x, _mm_set1_epi16(static_cast<short>(kOperandMin)),
                                       _mm_set1_epi16(static_cast<short>(kOperandMax)))
                      : x;
    }
};

// `pairs` pixel pairs of planar samples (luma y[2p], y[2p + 1], chroma cb[p], cr[p]) to the
// target through the operand rule R (OperandOf), Cb Y0 Cr Y1 when chromaFirst, else Y0 Cb Y1
// Cr. kSimd: eight pairs at a time, the rest one by one (the same elements).
template <class E, bool kSimd, class R, typename T>
void WriteOperandPairs(const T* y, const T* cb, const T* cr, uint32_t pairs, bool chromaFirst,
                       typename E::Target out) {
    uint32_t p = 0;
    if constexpr (kSimd) {
        for (; p + 8 <= pairs; p += 8) {
            const __m128i ya = R::Of(LoadLanes8(y + 2 * p)), yb = R::Of(LoadLanes8(y + 2 * p + 8));
            const __m128i b = R::Of(LoadLanes8(cb + p)), c = R::Of(LoadLanes8(cr + p));
            if (chromaFirst) E::template Eight<true>(E::Advance(out, p), ya, yb, b, c);
            else E::template Eight<false>(E::Advance(out, p), ya, yb, b, c);
        }
    }
    const uint16_t* pos = OperandPositions(chromaFirst);
    for (; p < pairs; ++p)
        E::Pair(E::Advance(out, p), pos, R::Of(y[2 * p]), R::Of(cb[p]), R::Of(y[2 * p + 1]), R::Of(cr[p]));
}

}  // namespace yuv16

// Sample conversions of the 4:2:2 YCbCr layouts with 16-bit (and wider) elements, portable
// and SSE2, shared by their output and input formatters:
// - the 16-bit video-range operand x of a decoded block sample s (value x 64): 4 s, with s
//   saturated to 0..16383, so x is the 10-bit code x 64 (0..65532); the SIMD writers limit
//   it further to 256..65279 (8-bit codes 1..254 in the top byte);
// - the 10-in-16 word (the operand itself) and the signed 2.14 words (luma 0 at code 64 and
//   16384 at code 940, chroma 0 at 512 and +-8192 at 960 / 64) of an operand, and the
//   operand of a 2.14 word on the way back;
// - the input rule that reduces a 16-bit operand to the coding depth, limits it and removes
//   the level offset;
// - the interleave and de-interleave of 16-bit pixel pairs (Y0 Cb Y1 Cr / Cb Y0 Cr Y1).
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "formatters/chroma_prep.h"
#include "formatters/fixed_point_214.h"
#include "formatters/formatter.h"
#include "formatters/simd_helpers.h"

namespace yuv16 {

// The two forms of every routine family: the portable reference and the SSE2 twin.
enum class Form { kPortable, kSimd };

// ---- Decoded sample -> 16-bit operand -------------------------------------------------------

inline constexpr uint32_t kOperandMin = 256;    // 8-bit code 1
inline constexpr uint32_t kOperandMax = 65279;  // 8-bit code 254, top of its byte

constexpr uint16_t Operand(int32_t s) { return static_cast<uint16_t>(4 * chromaprep::ClampSample14(s)); }
constexpr uint16_t LimitOperand(uint32_t x) {
    return static_cast<uint16_t>(x < kOperandMin ? kOperandMin : (x > kOperandMax ? kOperandMax : x));
}
// SIMD writers' operand: LimitOperand(Operand(s)), unsigned 16-bit lanes.
inline __m128i OperandSimd(__m128i s) {
    const __m128i x = _mm_slli_epi16(chromaprep::ClampSample14(s), 2);
    return simd::ClampU16(x, _mm_set1_epi16(static_cast<short>(kOperandMin)),
                          _mm_set1_epi16(static_cast<short>(kOperandMax)));
}

// SIMD 2.14 writers' half operand t = x / 2: 2 s (s saturated to 0..16383) limited to
// 256..65279 as the SIMD 10-in-16 word is, so samples below 128 count as 128; x = 2 t.
constexpr uint16_t HalfOperandLimited(int32_t s) { return LimitOperand(2 * chromaprep::ClampSample14(s)); }
inline __m128i HalfOperandSimd(__m128i s) {
    return _mm_max_epi16(_mm_slli_epi16(chromaprep::ClampSample14(s), 1), _mm_set1_epi16(static_cast<short>(kOperandMin)));
}

// ---- Operand -> 2.14 words ------------------------------------------------------------------

// The words of fixed214 (formatters/fixed_point_214.h): luma -1197 at 0, 0 at 4096 (code 64),
// 16384 at 60160 (code 940), 17955 at 65535; chroma -9362 at 0, 0 at 32768 (code 512), 8192
// at 61440 (code 960), 9362 at 65535.
using fixed214::ChromaTo2_14;
using fixed214::ChromaTo2_14Half;
using fixed214::LumaTo2_14;
using fixed214::LumaTo2_14Half;
// The two conversions storing one word (destinations may be unaligned).
inline void LumaTo2_14(uint16_t x, int16_t* dst) {
    const int16_t v = LumaTo2_14(static_cast<int32_t>(x));
    std::memcpy(dst, &v, sizeof v);
}
inline void ChromaTo2_14(uint16_t x, int16_t* dst) {
    const int16_t v = ChromaTo2_14(static_cast<int32_t>(x));
    std::memcpy(dst, &v, sizeof v);
}


// ---- 2.14 words -> operand (input side) ---------------------------------------------------

// Inverses of the 2.14 conversions on the operand scale, rounded half up and saturated:
// t = s x 219 / 64 + 4096 and s x 7 / 2 + 32768.
constexpr uint16_t LumaOperandOf2_14(int16_t s) {
    const int32_t t = (s * 219 + 262176) >> 6;
    return static_cast<uint16_t>(t < 0 ? 0 : (t > 65535 ? 65535 : t));
}
constexpr uint16_t ChromaOperandOf2_14(int16_t s) {
    const int32_t t = (s * 7 + 65537) >> 1;
    return static_cast<uint16_t>(t < 0 ? 0 : (t > 65535 ? 65535 : t));
}
// SIMD: a multiply-add of (s, 1) with (k, c), shifted right by kShift, plus base, saturated
// to 0..65535: (219, 32) >> 6 + 4096 for luma, (7, 1) >> 1 + 32768 for chroma.
template <int kShift>
inline __m128i OperandOf2_14(__m128i s, int32_t k, int32_t c, int32_t base) {
    const __m128i factors = _mm_set1_epi32((c << 16) | k);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i offset = _mm_set1_epi32(base);
    auto half = [&](__m128i v) { return _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(v, factors), kShift), offset); };
    return simd::PackUS32(half(_mm_unpacklo_epi16(s, one)), half(_mm_unpackhi_epi16(s, one)));
}
inline __m128i LumaOperandOf2_14(__m128i s) { return OperandOf2_14<6>(s, 219, 32, 4096); }
inline __m128i ChromaOperandOf2_14(__m128i s) { return OperandOf2_14<1>(s, 7, 1, 32768); }

// ---- Operand -> block sample (input side) -------------------------------------------------

// A 16-bit operand t reduced to the coding depth, v = ((t >> pre) + round) >> post, limited to
// the formatter's limits (lower first, then upper) and less the level offset unless the
// samples are unsigned:
// - portable: depth d rounds at 16 - d bits, (t + 2^(15 - d)) >> (16 - d) (d 1..16; 0 is taken
//   as 8, above 16 as 16), offset 2^(d - 1);
// - SIMD: depth 10 keeps the 10-bit code t >> 6 (offset 512), every other depth reduces as
//   depth 8, ((t >> 6) + 2) >> 2 (offset 128), the portable result at depth 8.
struct OperandRule {
    uint32_t pre, round, post;
    int32_t offset;
    uint16_t lumaUpper, lumaLower, chromaUpper, chromaLower;

    int16_t Luma(uint32_t t) const { return Apply(t, lumaLower, lumaUpper); }
    int16_t Chroma(uint32_t t) const { return Apply(t, chromaLower, chromaUpper); }
    int16_t Apply(uint32_t t, uint16_t lower, uint16_t upper) const {
        uint32_t v = ((t >> pre) + round) >> post;
        if (v < lower) v = lower;
        if (v > upper) v = upper;
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(v) - offset));
    }

    static OperandRule Portable(const Formatter& f, bool unsignedSamples) {
        uint32_t d = f.codingDepth == 0 ? 8u : (f.codingDepth > 16 ? 16u : f.codingDepth);
        const uint32_t round = d >= 16 ? 0u : 1u << (15 - d);
        return Make(f, 0, round, 16 - d, static_cast<int32_t>(1u << (d - 1)), unsignedSamples);
    }
    static OperandRule Simd(const Formatter& f, bool unsignedSamples) {
        const bool ten = f.codingDepth == 10;
        return Make(f, 6, ten ? 0u : 2u, ten ? 0u : 2u, ten ? 512 : 128, unsignedSamples);
    }
    static OperandRule Make(const Formatter& f, uint32_t pre, uint32_t round, uint32_t post, int32_t offset,
                            bool unsignedSamples) {
        return OperandRule{pre, round, post, unsignedSamples ? 0 : offset, f.clampLimits[0], f.clampLimits[1],
                           f.clampLimits[2], f.clampLimits[3]};
    }
};

// SIMD twin of an OperandRule::Simd rule on eight unsigned 16-bit operands.
struct OperandRuleSimd {
    __m128i pre, round, post, offset, lumaLo, lumaHi, chromaLo, chromaHi;
    explicit OperandRuleSimd(const OperandRule& r)
        : pre(_mm_cvtsi32_si128(static_cast<int>(r.pre))),
          round(_mm_set1_epi16(static_cast<short>(r.round))),
          post(_mm_cvtsi32_si128(static_cast<int>(r.post))),
          offset(_mm_set1_epi16(static_cast<short>(r.offset))),
          lumaLo(_mm_set1_epi16(static_cast<short>(r.lumaLower))),
          lumaHi(_mm_set1_epi16(static_cast<short>(r.lumaUpper))),
          chromaLo(_mm_set1_epi16(static_cast<short>(r.chromaLower))),
          chromaHi(_mm_set1_epi16(static_cast<short>(r.chromaUpper))) {}
    __m128i Reduce(__m128i t) const { return _mm_srl_epi16(_mm_add_epi16(_mm_srl_epi16(t, pre), round), post); }
    __m128i Luma(__m128i t) const {
        return _mm_sub_epi16(simd::MinU16(simd::MaxU16(Reduce(t), lumaLo), lumaHi), offset);
    }
    __m128i Chroma(__m128i t) const {
        return _mm_sub_epi16(simd::MinU16(simd::MaxU16(Reduce(t), chromaLo), chromaHi), offset);
    }
};

// ---- 16-bit pixel pairs ----------------------------------------------------------------------

// 16-bit lanes 0, 2, 4, 6 of a then of b, and lanes 1, 3, 5, 7 (any bit pattern).
inline __m128i EvenWords(__m128i a, __m128i b) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16), _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
}
inline __m128i OddWords(__m128i a, __m128i b) { return _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16)); }

// Eight pixel pairs (16 pixels) of 16-bit words split by component: luma of pixels 0-7 and
// 8-15, Cb and Cr of pairs 0-7.
struct PairWords {
    __m128i ya, yb, cb, cr;
};
// From the four vectors of interleaved pairs 0-1, 2-3, 4-5 and 6-7 (any bit pattern).
inline PairWords SplitPairs16(__m128i v0, __m128i v1, __m128i v2, __m128i v3, bool chromaFirst) {
    PairWords w;
    __m128i c01, c23;  // Cb Cr of pairs 0-3 and 4-7
    if (chromaFirst) {
        w.ya = OddWords(v0, v1);
        w.yb = OddWords(v2, v3);
        c01 = EvenWords(v0, v1);
        c23 = EvenWords(v2, v3);
    } else {
        w.ya = EvenWords(v0, v1);
        w.yb = EvenWords(v2, v3);
        c01 = OddWords(v0, v1);
        c23 = OddWords(v2, v3);
    }
    w.cb = EvenWords(c01, c23);
    w.cr = OddWords(c01, c23);
    return w;
}
// From eight pixel pairs (64 bytes) of a 16-bit 4:2:2 line.
inline PairWords LoadPairs16(const uint8_t* p, bool chromaFirst) {
    return SplitPairs16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), chromaFirst);
}

// Interleaves up to eight pixel pairs: luma of pixels 0-7 (ya) and 8-15 (yb), Cb and Cr of
// pairs 0-7; stores `vectors` x 16 bytes (4 for eight pairs, 2 for four, 1 for two).
template <bool kChromaFirst>
inline void StorePairs16(__m128i ya, __m128i yb, __m128i cb, __m128i cr, uint8_t* out, int vectors = 4) {
    const __m128i lo = _mm_unpacklo_epi16(cb, cr);  // pairs 0-3
    const __m128i hi = _mm_unpackhi_epi16(cb, cr);  // pairs 4-7
    auto mix = [](__m128i y, __m128i c, bool high) {
        if (kChromaFirst) return high ? _mm_unpackhi_epi16(c, y) : _mm_unpacklo_epi16(c, y);
        return high ? _mm_unpackhi_epi16(y, c) : _mm_unpacklo_epi16(y, c);
    };
    __m128i* o = reinterpret_cast<__m128i*>(out);
    _mm_storeu_si128(o, mix(ya, lo, false));
    if (vectors > 1) _mm_storeu_si128(o + 1, mix(ya, lo, true));
    if (vectors > 2) {
        _mm_storeu_si128(o + 2, mix(yb, hi, false));
        _mm_storeu_si128(o + 3, mix(yb, hi, true));
    }
}

}  // namespace yuv16

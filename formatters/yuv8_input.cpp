// 8-bit YCbCr input formatters: raster macroblocks to DCT input blocks (4:2:2, 4:2:0,
// 4:1:1) and raster lines to planar lines, portable and SSE2.
#include "formatters/yuv8_input.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "formatters/chroma_prefilter.h"
#include "formatters/input_lines.h"
#include "formatters/input_walk.h"
#include "formatters/simd_helpers.h"
#include "formatters/state_bytes.h"

namespace {

using inputwalk::BlockLines;
using inputwalk::InputSlots;
using inputwalk::KnownScan;
using inputwalk::OrderFor;
using inputwalk::PairOrder;

// Conversion of one raster byte: ((b << shift) mod 2^16) clamped to [lower, upper], minus
// the level offset, as a 16-bit sample.
struct SampleRule {
    uint32_t shift;
    int32_t offset;
    uint16_t lumaUpper, lumaLower, chromaUpper, chromaLower;

    int16_t Luma(uint8_t b) const { return Apply(b, lumaLower, lumaUpper); }
    int16_t Chroma(uint8_t b) const { return Apply(b, chromaLower, chromaUpper); }
    int16_t Apply(uint8_t b, uint16_t lower, uint16_t upper) const {
        uint32_t v = (static_cast<uint32_t>(b) << shift) & 0xFFFFu;
        if (v < lower) v = lower;
        if (v > upper) v = upper;
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(v) - offset));
    }
};

SampleRule MakeRule(const Formatter& f, uint32_t shift, int32_t levelOffset, bool unsignedSamples) {
    return SampleRule{shift, unsignedSamples ? 0 : levelOffset, f.clampLimits[0], f.clampLimits[1],
                      f.clampLimits[2], f.clampLimits[3]};
}

// Portable depth rule: shift d - 8, level offset 2^(d - 1). Depths below 8 are taken as 8
// (there is no right shift in the rule); depths above 24 as 24.
SampleRule PortableRule(const Formatter& f, bool unsignedSamples) {
    uint32_t d = f.codingDepth < 8 ? 8u : f.codingDepth;
    if (d > 24) d = 24;
    return MakeRule(f, d - 8, static_cast<int32_t>(1u << (d - 1)), unsignedSamples);
}
// SIMD depth rule: depth 10 shifts by 2 and offsets by 512, every other depth by 0 and 128.
SampleRule SimdRule(const Formatter& f, bool unsignedSamples) {
    const bool ten = f.codingDepth == 10;
    return MakeRule(f, ten ? 2u : 0u, ten ? 512 : 128, unsignedSamples);
}

// The 8-bit raster's geometry: rows of inputRowBytes (or 2 bytes a pixel), the engine's
// row pairs whatever frameMacroblocks holds.
ptrdiff_t RowBytes(const Formatter& f) { return inputwalk::RowBytes(f, 2 * static_cast<ptrdiff_t>(f.frameWidth)); }
BlockLines BlockLinesFor(const Formatter& f) {
    const ptrdiff_t p = RowBytes(f);
    return inputwalk::BlockLinesFor(f, p, inputwalk::Field2Offset(f, p), 1);
}

// The pair at px (Y0 Cb Y1 Cr in the order's positions) through a rule.
inline inputwalk::PairSamples PairOf(const uint8_t* px, const SampleRule& rule, const PairOrder& ord) {
    return {rule.Luma(px[ord.y0]), rule.Luma(px[ord.y1]), rule.Chroma(px[ord.cb]), rule.Chroma(px[ord.cr])};
}

// ---------------------------------------------------------------------------------------
// SSE2 pieces.

// 16 pixels (32 raster bytes) as raw 16-bit values: luma 0-7, 8-15, Cb 0-7, Cr 0-7.
struct Chunk {
    __m128i y0, y1, cb, cr;
};
// Raw bytes as loaded (the rules whose limits apply to the 16-bit samples).
struct AsLoaded {
    __m128i operator()(__m128i v) const { return v; }
};
template <bool kChromaFirst, class Raw = AsLoaded>
inline Chunk SplitChunkOf(const uint8_t* p, const Raw& raw = {});
inline Chunk SplitChunk(const uint8_t* p, bool chromaFirst) {
    return chromaFirst ? SplitChunkOf<true>(p) : SplitChunkOf<false>(p);
}
// raw(bytes) applied to each 16 loaded bytes first.
template <bool kChromaFirst, class Raw>
inline Chunk SplitChunkOf(const uint8_t* p, const Raw& raw) {
    constexpr bool chromaFirst = kChromaFirst;
    const __m128i v0 = raw(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i v1 = raw(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    const __m128i low = _mm_set1_epi16(0x00FF);
    __m128i c0, c1;
    Chunk c;
    if (chromaFirst) {
        c0 = _mm_and_si128(v0, low);
        c1 = _mm_and_si128(v1, low);
        c.y0 = _mm_srli_epi16(v0, 8);
        c.y1 = _mm_srli_epi16(v1, 8);
    } else {
        c.y0 = _mm_and_si128(v0, low);
        c.y1 = _mm_and_si128(v1, low);
        c0 = _mm_srli_epi16(v0, 8);
        c1 = _mm_srli_epi16(v1, 8);
    }
    // c0, c1: Cb Cr alternating words (0..255), packed to Cb Cr byte pairs: Cb the low
    // bytes, Cr the high ones.
    const __m128i chroma = _mm_packus_epi16(c0, c1);
    c.cb = _mm_and_si128(chroma, low);
    c.cr = _mm_srli_epi16(chroma, 8);
    return c;
}
// Lanes 0, 2, 4, 6 of a and then of b (raw values 0..255).
inline __m128i EvenLanes(__m128i a, __m128i b) {
    const __m128i even = _mm_set1_epi32(0x0000FFFF);
    return _mm_packs_epi32(_mm_and_si128(a, even), _mm_and_si128(b, even));
}

struct SimdRuleVec {
    __m128i shift, offset, lumaLo, lumaHi, chromaLo, chromaHi;
    SimdRuleVec() = default;  // filled by a copy of a set-up's rule
    explicit SimdRuleVec(const SampleRule& r)
        : shift(_mm_cvtsi32_si128(static_cast<int>(r.shift))),
          offset(_mm_set1_epi16(static_cast<short>(r.offset))),
          lumaLo(_mm_set1_epi16(static_cast<short>(r.lumaLower))),
          lumaHi(_mm_set1_epi16(static_cast<short>(r.lumaUpper))),
          chromaLo(_mm_set1_epi16(static_cast<short>(r.chromaLower))),
          chromaHi(_mm_set1_epi16(static_cast<short>(r.chromaUpper))) {}
    // max with the lower limit first, then min with the upper (unsigned 16-bit).
    __m128i Luma(__m128i v) const {
        return _mm_sub_epi16(simd::MinU16(simd::MaxU16(_mm_sll_epi16(v, shift), lumaLo), lumaHi), offset);
    }
    __m128i Chroma(__m128i v) const {
        return _mm_sub_epi16(simd::MinU16(simd::MaxU16(_mm_sll_epi16(v, shift), chromaLo), chromaHi), offset);
    }
};

// SimdRuleVec without the shift and with signed limits: the same values where the shift is 0
// and every limit lies below 32768 (raw bytes then compare the same either way).
struct DirectRuleVec {
    __m128i offset, lumaLo, lumaHi, chromaLo, chromaHi;
    DirectRuleVec() = default;  // filled by a copy of a set-up's rule
    explicit DirectRuleVec(const SampleRule& r)
        : offset(_mm_set1_epi16(static_cast<short>(r.offset))),
          lumaLo(_mm_set1_epi16(static_cast<short>(r.lumaLower))),
          lumaHi(_mm_set1_epi16(static_cast<short>(r.lumaUpper))),
          chromaLo(_mm_set1_epi16(static_cast<short>(r.chromaLower))),
          chromaHi(_mm_set1_epi16(static_cast<short>(r.chromaUpper))) {}
    static bool Applies(const SampleRule& r) {
        return r.shift == 0 && r.lumaLower < 0x8000u && r.lumaUpper < 0x8000u && r.chromaLower < 0x8000u &&
               r.chromaUpper < 0x8000u;
    }
    __m128i Luma(__m128i v) const { return _mm_sub_epi16(_mm_min_epi16(_mm_max_epi16(v, lumaLo), lumaHi), offset); }
    __m128i Chroma(__m128i v) const {
        return _mm_sub_epi16(_mm_min_epi16(_mm_max_epi16(v, chromaLo), chromaHi), offset);
    }
};

// DirectRuleVec where the level offset is 0 and every limit lies within a byte: the limits
// taken on the raster bytes as they are loaded (Raw; byte lanes of luma and chroma get their
// own), the same values the 16-bit clamp gives. Luma and ChromaOfRaw then have nothing left
// to do; Chroma clamps 16-bit chroma made from unlimited bytes (the pre-filtered chroma).
template <bool kChromaFirst>
struct ByteRuleVec {
    __m128i lower, upper, chromaLo, chromaHi, chromaLoBytes, chromaHiBytes, lumaOnlyLo, lumaOnlyHi;
    ByteRuleVec() = default;  // filled by a copy of a set-up's rule
    explicit ByteRuleVec(const SampleRule& r)
        : lower(BytePattern(r.lumaLower, r.chromaLower)),
          upper(BytePattern(r.lumaUpper, r.chromaUpper)),
          chromaLo(_mm_set1_epi16(static_cast<short>(r.chromaLower))),
          chromaHi(_mm_set1_epi16(static_cast<short>(r.chromaUpper))),
          chromaLoBytes(_mm_set1_epi8(static_cast<char>(r.chromaLower))),
          chromaHiBytes(_mm_set1_epi8(static_cast<char>(r.chromaUpper))),
          lumaOnlyLo(BytePattern(r.lumaLower, 0)),
          lumaOnlyHi(BytePattern(r.lumaUpper, 0)) {}
    static bool Applies(const SampleRule& r) {
        return r.shift == 0 && r.offset == 0 && r.lumaLower < 256 && r.lumaUpper < 256 && r.chromaLower < 256 &&
               r.chromaUpper < 256;
    }
    // Luma bytes at the odd positions when chroma comes first, else at the even ones.
    static __m128i BytePattern(uint16_t luma, uint16_t chroma) {
        const int y = luma & 0xFF, c = chroma & 0xFF;
        return _mm_set1_epi16(static_cast<short>(kChromaFirst ? (y << 8) | c : (c << 8) | y));
    }
    __m128i Raw(__m128i bytes) const { return _mm_min_epu8(_mm_max_epu8(bytes, lower), upper); }
    // The luma of loaded bytes as 16-bit samples: limits 0 and 0 take the chroma bytes to 0.
    __m128i LumaOfBytes(__m128i bytes) const {
        const __m128i v = _mm_min_epu8(_mm_max_epu8(bytes, lumaOnlyLo), lumaOnlyHi);
        return kChromaFirst ? _mm_srli_epi16(v, 8) : v;
    }
    // Chroma limits on bytes that are all chroma (the pre-filtered chroma packed to bytes).
    __m128i ChromaBytes(__m128i bytes) const {
        return _mm_min_epu8(_mm_max_epu8(bytes, chromaLoBytes), chromaHiBytes);
    }
    __m128i Luma(__m128i v) const { return v; }
    __m128i ChromaOfRaw(__m128i v) const { return v; }
    __m128i Chroma(__m128i v) const { return _mm_min_epi16(_mm_max_epi16(v, chromaLo), chromaHi); }
};

// Rules whose limits apply to the 16-bit samples take the bytes as loaded.
template <class Rule>
concept RawLimits = requires(const Rule& r, __m128i v) { r.Raw(v); };
template <class Rule>
inline __m128i RawOf(const Rule& rule, __m128i bytes) {
    if constexpr (RawLimits<Rule>) return rule.Raw(bytes);
    else return bytes;
}
template <class Rule>
inline __m128i ChromaOfRaw(const Rule& rule, __m128i v) {
    if constexpr (RawLimits<Rule>) return rule.ChromaOfRaw(v);
    else return rule.Chroma(v);
}

inline void StoreRow(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Cb and Cr of the even pairs of 32 pixels (pairs 0, 2, .. 14 of the bytes at left and the 16
// pixels at right), raw values.
template <bool kChromaFirst>
inline void EvenPairChroma(const uint8_t* left, const uint8_t* right, __m128i* cb, __m128i* cr) {
    auto evenDwords = [](const uint8_t* p) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        return _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
    };
    const __m128i l = evenDwords(left), r = evenDwords(right);
    // Pair bytes Y0 Cb Y1 Cr (Cb Y0 Cr Y1 chroma first): Cb at bit 8 (0), Cr at bit 24 (16).
    const __m128i byte = _mm_set1_epi32(0xFF);
    constexpr int kCb = kChromaFirst ? 0 : 8, kCr = kChromaFirst ? 16 : 24;
    *cb = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(l, kCb), byte), _mm_and_si128(_mm_srli_epi32(r, kCb), byte));
    *cr = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(l, kCr), byte), _mm_and_si128(_mm_srli_epi32(r, kCr), byte));
}

// Where the pre-filter of a 4:1:1 macroblock line finds the samples past its 16 pairs: pair
// offsets from the left piece (the line at the macroblock, pairs 0-7) and from the right
// piece (pairs 8-15: 8 pairs on, or at the right edge the lower line), each clamped to its
// line.
struct PrefilterReach {
    ptrdiff_t leftM2, leftM1, leftP8;    // pairs -2, -1 and 8 of the left piece
    ptrdiff_t rightM2, rightM1, rightP8; // pairs -2, -1 and 8 of the right piece
};
inline ptrdiff_t ClampPair(ptrdiff_t q, ptrdiff_t before, ptrdiff_t after) {
    return q < -before ? -before : (q > after - 1 ? after - 1 : q);
}
// The line ends lie `before` pairs before the macroblock's first pair and `after` pairs from it on.
inline PrefilterReach PrefilterReachOf(ptrdiff_t before, ptrdiff_t after, bool rightEdge) {
    // The right piece starts 8 pairs on in the macroblock's own line, or at the macroblock's
    // first pair in the lower line.
    const ptrdiff_t rightBefore = rightEdge ? before : before + 8, rightAfter = rightEdge ? after : after - 8;
    return {ClampPair(-2, before, after),           ClampPair(-1, before, after),
            ClampPair(8, before, after),            ClampPair(-2, rightBefore, rightAfter),
            ClampPair(-1, rightBefore, rightAfter), ClampPair(8, rightBefore, rightAfter)};
}

// Pre-filtered Cb and Cr of the even pairs of a 4:1:1 macroblock line (the pairs of
// EvenPairChroma), raw values. Lanes 0-3 come from the left piece, 4-7 from the right; the
// taps past each piece's ends come from the reach (at the right edge the pieces are separate
// lines, so lanes 3 and 4 take theirs from the reach too).
template <bool kChromaFirst>
inline void PrefilteredEvenPairChroma(const uint8_t* left, const uint8_t* right, const PrefilterReach& reach,
                                      bool rightEdge, const prefilter::TapWeights& weights, __m128i* cb,
                                      __m128i* cr) {
    auto pieceDwords = [](const uint8_t* p, int select) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        return select == 0 ? _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08))
                           : _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x0D), _mm_shuffle_epi32(b, 0x0D));
    };
    // Pair dwords of the even pairs (0, 2, 4, 6 of each piece) and of the odd ones.
    const __m128i evenLeft = pieceDwords(left, 0), evenRight = pieceDwords(right, 0);
    const __m128i oddLeft = pieceDwords(left, 1), oddRight = pieceDwords(right, 1);
    const __m128i byte = _mm_set1_epi32(0xFF);
    auto component = [&](int index) {
        const int bits = 8 * index;
        auto lanes = [&](__m128i l, __m128i r) {
            return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(l, bits), byte), _mm_and_si128(_mm_srli_epi32(r, bits), byte));
        };
        const __m128i even = lanes(evenLeft, evenRight), odd = lanes(oddLeft, oddRight);
        auto at = [&](const uint8_t* piece, ptrdiff_t pair) { return piece[4 * pair + index]; };
        __m128i m2 = _mm_insert_epi16(_mm_slli_si128(even, 2), at(left, reach.leftM2), 0);
        __m128i m1 = _mm_insert_epi16(_mm_slli_si128(odd, 2), at(left, reach.leftM1), 0);
        __m128i p2 = _mm_insert_epi16(_mm_srli_si128(even, 2), at(right, reach.rightP8), 7);
        if (rightEdge) {
            m2 = _mm_insert_epi16(m2, at(right, reach.rightM2), 4);
            m1 = _mm_insert_epi16(m1, at(right, reach.rightM1), 4);
            p2 = _mm_insert_epi16(p2, at(left, reach.leftP8), 3);
        }
        return prefilter::Taps(m2, m1, even, odd, p2, weights);
    };
    // Pair bytes Y0 Cb Y1 Cr (Cb Y0 Cr Y1 chroma first).
    *cb = component(kChromaFirst ? 0 : 1);
    *cr = component(kChromaFirst ? 2 : 3);
}

// PrefilteredEvenPairChroma of a macroblock line with 2 pairs of its line on either side:
// `bytes` the line's four 16-byte pieces (pairs 0-15) as loaded, `line` the line. The taps
// come from dword shuffles of the (Cb, Cr) words of those pieces and of five more read
// 2 pairs earlier (pairs 4k - 2 .. 4k + 1, k = 0..4), whose even and odd dwords are the taps
// one pair back and on. Leaves the (Cb, Cr) words of the even pairs 0-6 in *h0 and of 8-14 in
// *h1.
// kLineStart: the line starts at the macroblock, pair 0 standing in for pairs -2 and -1.
template <bool kChromaFirst, bool kLineStart>
inline void PrefilteredEvenPairChromaInside(const __m128i (&bytes)[4], const uint8_t* line,
                                            const prefilter::TapWeights& weights, __m128i* h0, __m128i* h1) {
    auto pairs = [](__m128i v) {
        return kChromaFirst ? _mm_and_si128(v, _mm_set1_epi16(0xFF)) : _mm_srli_epi16(v, 8);
    };
    auto shifted = [&](int k) { return pairs(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * k - 8))); };
    auto pick = [](__m128i a, __m128i b, auto imm) {
        return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), decltype(imm)::value));
    };
    using Even = std::integral_constant<int, _MM_SHUFFLE(2, 0, 2, 0)>;
    using Odd = std::integral_constant<int, _MM_SHUFFLE(3, 1, 3, 1)>;
    const __m128i p0 = pairs(bytes[0]), p4 = pairs(bytes[1]), p8 = pairs(bytes[2]), p12 = pairs(bytes[3]);
    const __m128i q0 = kLineStart ? _mm_shuffle_epi32(p0, _MM_SHUFFLE(1, 0, 0, 0)) : shifted(0);
    const __m128i q2 = shifted(1), q6 = shifted(2), q10 = shifted(3), q14 = shifted(4);
    // Even pairs 0-6 and 8-14, odd pairs 1-7 and 9-15.
    const __m128i e0 = pick(p0, p4, Even{}), e1 = pick(p8, p12, Even{});
    const __m128i o0 = pick(p0, p4, Odd{}), o1 = pick(p8, p12, Odd{});
    // The same one even (odd) pair back or on: pairs -2 .. 4, 2 .. 8, 6 .. 12, 10 .. 16 and
    // -1 .. 5, 7 .. 13.
    const __m128i em0 = pick(q0, q2, Even{}), ep0 = pick(q2, q6, Even{});
    const __m128i em1 = pick(q6, q10, Even{}), ep1 = pick(q10, q14, Even{});
    const __m128i om0 = pick(q0, q2, Odd{}), om1 = pick(q6, q10, Odd{});
    *h0 = prefilter::Taps(em0, om0, e0, o0, ep0, weights);
    *h1 = prefilter::Taps(em1, om1, e1, o1, ep1, weights);
}

// Stores the Cb and Cr rows of the (Cb, Cr) words h0 (pairs 0-6) and h1 (8-14) of pre-filtered
// chroma (byte values) through the rule: byte limits on the words packed to bytes, which
// split into Cb and Cr with one mask and one shift.
template <class Rule>
inline void StoreChromaWords(const Rule& rule, __m128i h0, __m128i h1, int16_t* cb, int16_t* cr) {
    if constexpr (RawLimits<Rule>) {
        const __m128i bytes = rule.ChromaBytes(_mm_packus_epi16(h0, h1));
        StoreRow(cb, _mm_and_si128(bytes, _mm_set1_epi16(0x00FF)));
        StoreRow(cr, _mm_srli_epi16(bytes, 8));
    } else {
        const __m128i low = _mm_set1_epi32(0xFFFF);
        StoreRow(cb, rule.Chroma(_mm_packs_epi32(_mm_and_si128(h0, low), _mm_and_si128(h1, low))));
        StoreRow(cr, rule.Chroma(_mm_packs_epi32(_mm_srli_epi32(h0, 16), _mm_srli_epi32(h1, 16))));
    }
}

// The state a block call's set-up depends on: the fields every formatter has.
constexpr size_t kStateSize = statebytes::kCommonEnd - statebytes::kFirst;
static_assert(kStateSize >= 16 && kStateSize <= yuv8in::CallSetup::kStateBytes);

// Half a 4:2:2 macroblock: block rows 2j and 2j + 1 of its four blocks from the lines first
// and second of row pair j (j = 0..3, advance apart).
template <bool kChromaFirst, class Rule>
inline void Half422(const uint8_t* first, const uint8_t* second, ptrdiff_t advance, int16_t* y0, int16_t* y1,
                    int16_t* cb, int16_t* cr, const Rule& rule) {
    auto raw = [&](__m128i bytes) { return RawOf(rule, bytes); };
    auto line = [&](const uint8_t* p, ptrdiff_t r) {
        const Chunk c = SplitChunkOf<kChromaFirst>(p, raw);
        StoreRow(y0 + r, rule.Luma(c.y0));
        StoreRow(y1 + r, rule.Luma(c.y1));
        StoreRow(cb + r, ChromaOfRaw(rule, c.cb));
        StoreRow(cr + r, ChromaOfRaw(rule, c.cr));
    };
#pragma GCC unroll 4
    for (ptrdiff_t r = 0; r < 64; r += 16) {
        line(first, r);
        line(second, r + 8);
        first += advance;
        second += advance;
    }
}

// Half a 4:2:0 macroblock: the luma as Half422; the chroma of row pair j into row
// 2 (j / 2) + (0 or 1) of half the Cr block (even j) or the Cb block (odd j), cr and cb at
// the half's first row.
template <bool kChromaFirst, class Rule>
inline void Half420(const uint8_t* first, const uint8_t* second, ptrdiff_t advance, int16_t* y0, int16_t* y1,
                    int16_t* cb, int16_t* cr, const Rule& rule) {
    auto raw = [&](__m128i bytes) { return RawOf(rule, bytes); };
    auto line = [&](const uint8_t* p, ptrdiff_t r, int16_t* chroma, bool isCr) {
        const Chunk c = SplitChunkOf<kChromaFirst>(p, raw);
        StoreRow(y0 + r, rule.Luma(c.y0));
        StoreRow(y1 + r, rule.Luma(c.y1));
        StoreRow(chroma, ChromaOfRaw(rule, isCr ? c.cr : c.cb));
    };
#pragma GCC unroll 2
    for (ptrdiff_t r = 0; r < 64; r += 32) {
        const ptrdiff_t chromaRow = r / 2;
        line(first, r, cr + chromaRow, true);
        line(second, r + 8, cr + chromaRow + 8, true);
        line(first + advance, r + 16, cb + chromaRow, false);
        line(second + advance, r + 24, cb + chromaRow + 8, false);
        first += 2 * advance;
        second += 2 * advance;
    }
}

// The 4:1:1 block slots, as values (stores through the area cannot change them).
struct Slots411 {
    ptrdiff_t a, b, c, d, cbBefore, cr;
};
// How the 4:1:1 chroma is read: unfiltered, pre-filtered with the taps past the macroblock
// from the reach, or pre-filtered with 2 pairs of the line on either side.
// kInsideFromStart: as kInside at the line's start, which stands in for the pairs before it.
enum class ChromaPath { kPlain, kFiltered, kInside, kInsideFromStart };

// The eight lines of one 4:1:1 macroblock.
template <bool kChromaFirst, ChromaPath kPath, class Rule>
inline void Rows411(const uint8_t* mb, int16_t* area, const BlockLines lines, const Slots411 s, bool rightEdge,
                    const Rule& rule, const PrefilterReach& reach) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    auto lumaOf = [&](__m128i bytes) {
        if constexpr (RawLimits<Rule>) {
            return rule.LumaOfBytes(bytes);
        } else {
            return rule.Luma(kChromaFirst ? _mm_srli_epi16(bytes, 8) : _mm_and_si128(bytes, low));
        }
    };
    auto luma = [&](const uint8_t* p) { return lumaOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); };
    int16_t* const a = area + s.a;
    int16_t* const b = area + s.b;
    int16_t* const c = area + s.c;
    int16_t* const d = area + s.d;
    int16_t* const cbOut = area + s.cbBefore;
    int16_t* const crOut = area + s.cr;
    const ptrdiff_t edge = rightEdge ? lines.edge : 32;
    const prefilter::TapWeights weights;
    constexpr bool kInsidePath = kPath == ChromaPath::kInside || kPath == ChromaPath::kInsideFromStart;
    // Block row r of the line at `line` (inlined: two calls a row pair).
    auto row = [&](const uint8_t* line, ptrdiff_t r) __attribute__((always_inline)) {
        const uint8_t* right = line + edge;
        if constexpr (kInsidePath) {
            // The line's 64 bytes, loaded once for luma and chroma.
            __m128i bytes[4];
            for (int k = 0; k < 4; ++k) bytes[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * k));
            StoreRow(a + r, lumaOf(bytes[0]));
            StoreRow(b + r, lumaOf(bytes[1]));
            StoreRow(c + r, lumaOf(bytes[2]));
            StoreRow(d + r, lumaOf(bytes[3]));
            __m128i h0, h1;
            PrefilteredEvenPairChromaInside<kChromaFirst, kPath == ChromaPath::kInsideFromStart>(bytes, line, weights,
                                                                                                &h0, &h1);
            StoreChromaWords(rule, h0, h1, cbOut + r, crOut + r);
        } else {
            StoreRow(a + r, luma(line));
            StoreRow(b + r, luma(line + 16));
            StoreRow(c + r, luma(right));
            StoreRow(d + r, luma(right + 16));
            __m128i cb, cr;
            if constexpr (kPath == ChromaPath::kFiltered) {
                PrefilteredEvenPairChroma<kChromaFirst>(line, right, reach, rightEdge, weights, &cb, &cr);
            } else {
                EvenPairChroma<kChromaFirst>(line, right, &cb, &cr);
            }
            StoreRow(cbOut + r, rule.Chroma(cb));
            StoreRow(crOut + r, rule.Chroma(cr));
        }
    };
    // Rows 2j and 2j + 1 from the lines of row pair j.
    const uint8_t* first = mb + lines.a;
    const uint8_t* second = mb + lines.b;
    if constexpr (kInsidePath) {
        // Read hints for the 8 bytes before (but at the line's start) and after each line,
        // which may lie in cache lines of their own (the fetch hints the line's own bytes
        // ahead); addresses are formed as integers (a hint never faults).
        for (ptrdiff_t j = 0; j < 4; ++j) {
            const uintptr_t f = reinterpret_cast<uintptr_t>(first) + static_cast<uintptr_t>(j * lines.advance);
            const uintptr_t g = reinterpret_cast<uintptr_t>(second) + static_cast<uintptr_t>(j * lines.advance);
            if constexpr (kPath == ChromaPath::kInside) {
                _mm_prefetch(reinterpret_cast<const char*>(f - 8), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(g - 8), _MM_HINT_T0);
            }
            _mm_prefetch(reinterpret_cast<const char*>(f + 71), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(g + 71), _MM_HINT_T0);
        }
    }
#pragma GCC unroll 1
    for (ptrdiff_t r = 0; r < 64; r += 16) {
        row(first, r);
        row(second, r + 8);
        first += lines.advance;
        second += lines.advance;
    }
}

// The gathers' sampling codes: 1 (4:2:2), 8 (4:2:0), 32 (4:1:1), and 4:2:2 macroblocks of
// 8 lines (packing modes 2 and 8).
constexpr uint32_t kEightLine422 = 2;

// Macroblock m of a call (see COptDCTInputFormatter_YUV_UCHAR::FormatBlocks) from mb into
// area; `filter` (null: none) pre-filters 4:1:1 chroma over lines whose ends it gives for the
// call's first macroblock. Out of line, one call a macroblock: nothing is kept from one
// macroblock to the next, where a loop around the body would hold every line and block
// address across it at a cost of its own.
template <bool kChromaFirst, uint32_t kSampling, class Rule>
[[gnu::noinline]] FormatterResult GatherMacroblock(const yuv8in::CallSetup& setup, const uint8_t* mb,
                                                   int16_t* area, bool rightEdge, const Rule& rule,
                                                   const BlockPlacementRecord* filter, uint32_t m) {
    // Copies: stores through the area cannot change them.
    const BlockLines lines = setup.lines;
    const InputSlots s = setup.slots;
    if constexpr (kSampling == 1 || kSampling == kEightLine422) {
        Half422<kChromaFirst>(mb + lines.a, mb + lines.b, lines.advance, area + s.a, area + s.b, area + s.cb,
                              area + s.cr, rule);
        if constexpr (kSampling == 1) {
            const ptrdiff_t lower = 4 * lines.advance;
            Half422<kChromaFirst>(mb + lines.a + lower, mb + lines.b + lower, lines.advance, area + s.c, area + s.d,
                                  area + s.cbLower, area + s.crLower, rule);
        }
    } else if constexpr (kSampling == 8) {
        const ptrdiff_t lower = 4 * lines.advance;
        Half420<kChromaFirst>(mb + lines.a, mb + lines.b, lines.advance, area + s.a, area + s.b, area + s.cbBefore,
                              area + s.cr, rule);
        Half420<kChromaFirst>(mb + lines.a + lower, mb + lines.b + lower, lines.advance, area + s.c, area + s.d,
                              area + s.cbBefore + 32, area + s.cr + 32, rule);
    } else if constexpr (kSampling == 32) {
        // The line ends as seen from this macroblock (32 pixels, 16 pairs, per macroblock).
        const ptrdiff_t before = filter != nullptr ? static_cast<ptrdiff_t>(filter->linePairsBefore) + 16 * m : 0;
        const ptrdiff_t after = filter != nullptr ? static_cast<ptrdiff_t>(filter->linePairsAfter) - 16 * m : 0;
        const Slots411 slots{s.a, s.b, s.c, s.d, s.cbBefore, s.cr};
        if (filter == nullptr) {
            Rows411<kChromaFirst, ChromaPath::kPlain>(mb, area, lines, slots, rightEdge, rule, {});
        } else if (!rightEdge && before >= 2 && after >= 18) {
            Rows411<kChromaFirst, ChromaPath::kInside>(mb, area, lines, slots, false, rule, {});
        } else if (!rightEdge && before == 0 && after >= 18) {
            Rows411<kChromaFirst, ChromaPath::kInsideFromStart>(mb, area, lines, slots, false, rule, {});
        } else {
            Rows411<kChromaFirst, ChromaPath::kFiltered>(mb, area, lines, slots, rightEdge, rule,
                                                         PrefilterReachOf(before, after, rightEdge));
        }
    }
    return kFormatterOk;
}

// The macroblocks of a call a stride apart, as the portable gather steps them.
template <bool kChromaFirst, uint32_t kSampling, class Rule>
[[gnu::noinline]] FormatterResult GatherMacroblocks(const yuv8in::CallSetup& setup, const uint8_t* source,
                                                    int16_t* blocks, uint32_t count, bool rightEdge, const Rule& rule,
                                                    const BlockPlacementRecord* filter) {
    constexpr inputwalk::MacroblockStride kStride =
        inputwalk::StrideFor(kSampling == kEightLine422 ? 1 : kSampling, kSampling == kEightLine422);
    constexpr ptrdiff_t kStrideBytes = 2 * ptrdiff_t{kStride.pixels};
    for (uint32_t m = 0; m < count; ++m) {
        GatherMacroblock<kChromaFirst, kSampling>(setup, source + kStrideBytes * m, blocks + kStride.samples * m,
                                                  rightEdge, rule, filter, m);
    }
    return kFormatterOk;
}

// The gather of one order, rule form and sampling, with the set-up's rule.
template <bool kChromaFirst, class Rule, uint32_t kSampling>
FormatterResult GatherWith(const yuv8in::CallSetup& setup, const uint8_t* source, int16_t* blocks, uint32_t count,
                           bool rightEdge, const BlockPlacementRecord* filter) {
    const Rule& rule = *std::launder(reinterpret_cast<const Rule*>(setup.rule));
    // The engine's calls: one macroblock.
    if (count == 1) return GatherMacroblock<kChromaFirst, kSampling>(setup, source, blocks, rightEdge, rule, filter, 0);
    return GatherMacroblocks<kChromaFirst, kSampling>(setup, source, blocks, count, rightEdge, rule, filter);
}
// Sampling codes other than 1, 8 and 32, and slots outside the area, gather nothing.
FormatterResult GatherNothing(const yuv8in::CallSetup&, const uint8_t*, int16_t*, uint32_t, bool,
                              const BlockPlacementRecord*) {
    return kFormatterOk;
}

// Places the rule in the set-up and returns the gather of the order, rule and sampling.
template <bool kChromaFirst, class Rule>
yuv8in::CallSetup::Gather SetUpGather(yuv8in::CallSetup& setup, const Rule& rule, uint32_t samplingCode,
                                      bool eightLines) {
    static_assert(sizeof(Rule) <= sizeof setup.rule && std::is_trivially_copyable_v<Rule>);
    std::memcpy(setup.rule, static_cast<const void*>(&rule), sizeof rule);
    switch (samplingCode) {
    case 1: return eightLines ? &GatherWith<kChromaFirst, Rule, kEightLine422> : &GatherWith<kChromaFirst, Rule, 1>;
    case 8: return &GatherWith<kChromaFirst, Rule, 8>;
    case 32: return &GatherWith<kChromaFirst, Rule, 32>;
    default: return &GatherNothing;
    }
}

// Works out the block calls' set-up from the formatter's state and the record's edgeFlag
// (out of line: calls on an unchanged state skip it).
[[gnu::noinline]] void SetUpBlockCalls(const Formatter& f, uint32_t edgeFlag, yuv8in::CallSetup& setup) {
    std::memcpy(setup.state, statebytes::StateOf(f), kStateSize);
    setup.edgeFlag = edgeFlag;
    setup.lines = BlockLinesFor(f);
    setup.slots = inputwalk::InputSlotsFor(f);
    const SampleRule scalar = SimdRule(f, edgeFlag != 0);
    const bool chromaFirst = f.orderCode == 2;
    const bool eight = inputwalk::EightLines(f);
    if (!inputwalk::SlotsUsable(setup.slots, f.samplingCode, f.packingMode)) {
        setup.gather = &GatherNothing;
    } else if (ByteRuleVec<true>::Applies(scalar)) {
        setup.gather = chromaFirst ? SetUpGather<true>(setup, ByteRuleVec<true>(scalar), f.samplingCode, eight)
                                   : SetUpGather<false>(setup, ByteRuleVec<false>(scalar), f.samplingCode, eight);
    } else if (DirectRuleVec::Applies(scalar)) {
        setup.gather = chromaFirst ? SetUpGather<true>(setup, DirectRuleVec(scalar), f.samplingCode, eight)
                                   : SetUpGather<false>(setup, DirectRuleVec(scalar), f.samplingCode, eight);
    } else {
        setup.gather = chromaFirst ? SetUpGather<true>(setup, SimdRuleVec(scalar), f.samplingCode, eight)
                                   : SetUpGather<false>(setup, SimdRuleVec(scalar), f.samplingCode, eight);
    }
    setup.valid = true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CBaseDCTInputFormatter_YUV_UCHAR

FormatterResult CBaseDCTInputFormatter_YUV_UCHAR::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                               uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    const PairOrder ord = OrderFor(orderCode);
    componentsPerPixel = 2;
    const SampleRule rule = PortableRule(*this, record->edgeFlag != 0);
    // One line: pixel pairs from the macroblock's left edge; the right-edge macroblock's
    // pairs 8-15 from its lower line.
    auto read = [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& out) {
        inputwalk::ReadLinePairs<2>(
            source, l, out, [&](const uint8_t* px, int i) { return rule.Luma(px[i == 0 ? ord.y0 : ord.y1]); },
            [&](const uint8_t* px) { return rule.Chroma(px[ord.cb]); },
            [&](const uint8_t* px) { return rule.Chroma(px[ord.cr]); });
    };
    inputwalk::GatherMacroblocks(*this, BlockLinesFor(*this), inputwalk::InputSlotsFor(*this), inputwalk::RowPairs{},
                                 record->wideFlag != 0, blocks, count, read);
    return kFormatterOk;
}

FormatterResult CBaseDCTInputFormatter_YUV_UCHAR::FormatLines(const uint8_t* raster, uint8_t* output,
                                                              uint32_t firstLine, uint32_t endLine,
                                                              BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (raster == nullptr || output == nullptr || record == nullptr) return kFormatterNullPointer;
    const SampleRule rule = PortableRule(*this, record->edgeFlag == 1);
    const PairOrder ord = OrderFor(orderCode);

    const ptrdiff_t w = frameWidth;
    // A pixel pair needs both pixels of the line: odd widths are refused.
    if (w % 2 != 0) return kFormatterBadSize;
    pitch = static_cast<uint32_t>(2 * w);

    const ptrdiff_t p = RowBytes(*this);
    if (inputRowBytes != 0) pitch = inputRowBytes;
    if (!KnownScan(scanCode)) return kFormatterUnknownScan;
    // 16-bit samples and the chroma of every line: 4:2:2 word planes only.
    if (planarSampleCode != 2) return kFormatterBadSampleSize;
    if (samplingCode != 1) return kFormatterBadSampling;
    return inputwalk::ReadLinesToPlanes(
        *this, raster, output, firstLine, endLine, p, inputwalk::Field2Offset(*this, p), 2 * w, 1,
        [&](const uint8_t* line, uint8_t*& lumaOut, uint8_t*& cbOut, uint8_t*& crOut) {
            inputwalk::PutLine16(
                0, w / 2, [](ptrdiff_t) { return inputwalk::LineGroup{}; },
                [&](ptrdiff_t k) { return PairOf(line + 4 * k, rule, ord); }, lumaOut, cbOut, crOut);
        });
}

// ---------------------------------------------------------------------------------------
// COptDCTInputFormatter_YUV_UCHAR

// scanCode and componentsPerPixel lie in the state bytes the set-up keeps.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Formatter, scanCode) >= statebytes::kFirst &&
              offsetof(Formatter, scanCode) < statebytes::kCommonEnd);
static_assert(offsetof(Formatter, componentsPerPixel) >= statebytes::kFirst &&
              offsetof(Formatter, componentsPerPixel) < statebytes::kCommonEnd);
#pragma GCC diagnostic pop

FormatterResult COptDCTInputFormatter_YUV_UCHAR::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                              uint32_t count, BlockPlacementRecord* record) {
    // A set-up is made only by a call that passed every check, with componentsPerPixel 2: a
    // ready call on its state (scanCode and componentsPerPixel among it) and edgeFlag needs
    // no check but the pointers' and goes straight to the gather.
    if (ready != 0 && source != nullptr && blocks != nullptr && record != nullptr && setup_.valid &&
        setup_.edgeFlag == record->edgeFlag && statebytes::Same<kStateSize>(setup_.state, statebytes::StateOf(*this))) {
        return setup_.gather(setup_, source, blocks, count, record->wideFlag != 0,
                             record->prefilterChroma != 0 ? record : nullptr);
    }
    return CheckAndSetUp(source, blocks, count, record);
}

FormatterResult COptDCTInputFormatter_YUV_UCHAR::CheckAndSetUp(const uint8_t* source, int16_t* blocks,
                                                               uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    if (!KnownScan(scanCode)) return kFormatterUnknownScan;
    componentsPerPixel = 2;
    if (!setup_.valid || setup_.edgeFlag != record->edgeFlag ||
        !statebytes::Same<kStateSize>(setup_.state, statebytes::StateOf(*this))) {
        SetUpBlockCalls(*this, record->edgeFlag, setup_);
    }
    return setup_.gather(setup_, source, blocks, count, record->wideFlag != 0,
                         record->prefilterChroma != 0 ? record : nullptr);
}

FormatterResult COptDCTInputFormatter_YUV_UCHAR::FormatLines(const uint8_t* raster, uint8_t* output,
                                                             uint32_t firstLine, uint32_t endLine,
                                                             BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (raster == nullptr || output == nullptr || record == nullptr) return kFormatterNullPointer;
    if (planarSampleCode != 1 && planarSampleCode != 2) return kFormatterBadSampleSize;
    if (planarSampleCode == 2 && samplingCode != 1) return kFormatterBadSampling;
    const bool planes420 = samplingCode == 256 || samplingCode == 512;
    if (planarSampleCode == 1 && samplingCode != 1 && !planes420) return kFormatterBadSampling;
    if (!KnownScan(scanCode)) return kFormatterUnknownScan;

    const ptrdiff_t w = frameWidth;
    if (w % 2 != 0) return kFormatterBadSize;
    const bool chromaFirst = orderCode == 2;
    const SampleRule scalarRule = SimdRule(*this, record->edgeFlag == 1);
    const SimdRuleVec rule(scalarRule);
    const PairOrder ord = OrderFor(orderCode);
    const ptrdiff_t p = RowBytes(*this);
    pitch = static_cast<uint32_t>(inputRowBytes != 0 ? inputRowBytes : 2 * w);
    const ptrdiff_t groups = w / 16;  // 16-pixel SIMD groups; the rest pair by pair

    // One line, 16 pixels at a time, the rest pair by pair.
    auto group = [&](const uint8_t* line) {
        return [&, line](ptrdiff_t g) {
            const Chunk c = SplitChunk(line + 32 * g, chromaFirst);
            return inputwalk::LineGroup{rule.Luma(c.y0), rule.Luma(c.y1), rule.Chroma(c.cb), rule.Chroma(c.cr)};
        };
    };
    auto pair = [&](const uint8_t* line) {
        return [&, line](ptrdiff_t k) { return PairOf(line + 4 * k, scalarRule, ord); };
    };
    if (planarSampleCode == 2) {
        // 16-bit planes: the portable layout with the SIMD depth rule.
        return inputwalk::ReadLinesToPlanes(*this, raster, output, firstLine, endLine, p,
                                            inputwalk::Field2Offset(*this, p), 2 * w, 1,
                                            [&](const uint8_t* line, uint8_t*& y, uint8_t*& cb, uint8_t*& cr) {
                                                inputwalk::PutLine16(groups, w / 2, group(line), pair(line), y, cb,
                                                                     cr);
                                            });
    }
    // 8-bit planes, four lines a step.
    auto lineBytes = [&](const uint8_t* line, uint8_t* y, uint8_t* cb, uint8_t* cr) {
        inputwalk::PutLineBytes(groups, w / 2, group(line), pair(line), y, cb, cr);
    };
    return inputwalk::ReadLinesToBytePlanes(*this, raster, output, firstLine, endLine, p,
                                            inputwalk::Field2Offset(*this, p), planes420, lineBytes);
}

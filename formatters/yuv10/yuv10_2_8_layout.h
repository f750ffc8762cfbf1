// The 10-bit 4:2:2 YCbCr layout of two planes (layout 64, "8+2"): every 10-bit sample V split
// into its top eight bits, in a main plane laid out as an 8-bit 4:2:2 raster (Y0 Cb Y1 Cr, or
// Cb Y0 Cr Y1 for order code 2, four bytes a pixel pair), and its low two bits, in a plane of
// one byte a pixel pair (bits 2k+1..2k: the low bits of the sample in byte k of the pair's
// main bytes). A line at byte offset o in the main plane has its low bits at floor(o / 4) in
// the low-bit plane; each stored field is its low-bit plane followed by its main plane, the
// second field the same distance on in both planes.
//
// The element conversion, one for every writer and reader of the layout, is on the 16-bit
// video-range operand x of yuv16_samples.h (x = V x 64): main byte x >> 8, low bits
// (x >> 6) & 3; back, x = (main << 8) | (low bits << 6). Portable and SSE2 pieces.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/block_walk.h"
#include "formatters/input_lines.h"
#include "formatters/yuv16/yuv16_samples.h"

namespace yuv10 {

// ---- Operand -> the two parts -------------------------------------------------------------

constexpr uint8_t MainByte(uint32_t x) { return static_cast<uint8_t>(x >> 8); }
constexpr uint8_t LowBits(uint32_t x) { return static_cast<uint8_t>((x >> 6) & 3u); }

// One pixel pair of operands: main bytes at pos[0..3] (Y0, Cb, Y1, Cr positions), their low
// bits at bits 2 pos[i] + 1 .. 2 pos[i] of the low-bit byte.
inline void PackPair28(uint8_t* main, uint8_t* low, const uint16_t pos[4], uint16_t y0, uint16_t cb, uint16_t y1,
                       uint16_t cr) {
    main[pos[0]] = MainByte(y0);
    main[pos[1]] = MainByte(cb);
    main[pos[2]] = MainByte(y1);
    main[pos[3]] = MainByte(cr);
    *low = static_cast<uint8_t>(LowBits(y0) << (2 * pos[0]) | LowBits(cb) << (2 * pos[1]) | LowBits(y1) << (2 * pos[2]) |
                                LowBits(cr) << (2 * pos[3]));
}

// The low bits of a block row of the walk over the main plane: a quarter of the row's offsets
// within the plane, the stored field's offset as it is.
inline uint8_t* LowBitsRow(uint8_t* low, const blockwalk::BlockRow& b) {
    return low + b.mb / 4 + b.line / 4 + b.field + b.right / 4;
}

// Positions of Y0, Cb, Y1, Cr: Cb Y0 Cr Y1 when chromaFirst, else Y0 Cb Y1 Cr.
inline const uint16_t* PairPositions(bool chromaFirst) {
    static constexpr uint16_t kChromaFirst[4] = {1, 0, 3, 2};
    static constexpr uint16_t kLumaFirst[4] = {0, 1, 2, 3};
    return chromaFirst ? kChromaFirst : kLumaFirst;
}

// Eight pixel pairs of operands (luma of pixels 0-7 in ya and 8-15 in yb, Cb and Cr of pairs
// 0-7, unsigned 16-bit lanes): 32 main bytes at main, 8 low-bit bytes at low.
template <bool kChromaFirst>
inline void StorePairs28(__m128i ya, __m128i yb, __m128i cb, __m128i cr, uint8_t* main, uint8_t* low) {
    const __m128i y = _mm_packus_epi16(_mm_srli_epi16(ya, 8), _mm_srli_epi16(yb, 8));
    const __m128i c = _mm_packus_epi16(_mm_srli_epi16(cb, 8), _mm_srli_epi16(cr, 8));  // Cb 0-7, Cr 0-7
    const __m128i cc = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));                      // Cb Cr of pairs 0-7
    __m128i* m = reinterpret_cast<__m128i*>(main);
    _mm_storeu_si128(m, kChromaFirst ? _mm_unpacklo_epi8(cc, y) : _mm_unpacklo_epi8(y, cc));
    _mm_storeu_si128(m + 1, kChromaFirst ? _mm_unpackhi_epi8(cc, y) : _mm_unpackhi_epi8(y, cc));

    auto bits = [](__m128i x) { return _mm_and_si128(_mm_srli_epi16(x, 6), _mm_set1_epi16(3)); };
    const __m128i la = bits(ya), lb = bits(yb);
    const __m128i y0 = yuv16::EvenWords(la, lb), y1 = yuv16::OddWords(la, lb);  // of pairs 0-7
    constexpr int kY0 = kChromaFirst ? 2 : 0, kCb = kChromaFirst ? 0 : 2, kY1 = kChromaFirst ? 6 : 4,
                  kCr = kChromaFirst ? 4 : 6;
    const __m128i byte = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(y0, kY0), _mm_slli_epi16(bits(cb), kCb)),
                                      _mm_or_si128(_mm_slli_epi16(y1, kY1), _mm_slli_epi16(bits(cr), kCr)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(low), _mm_packus_epi16(byte, byte));
}

// ---- The two parts -> operand (input side) ----------------------------------------------------

// The operand of the sample in byte k of a pair's main bytes.
constexpr uint16_t Operand28(uint8_t main, uint8_t low, int k) {
    return static_cast<uint16_t>(main << 8 | ((low >> (2 * k)) & 3) << 6);
}
// The operands of a pixel pair (main bytes at main, low-bit byte at low) through a rule.
inline inputwalk::PairSamples PairOf28(const uint8_t* main, const uint8_t* low, const yuv16::OperandRule& rule,
                                       const inputwalk::PairOrder& ord) {
    const uint8_t l = *low;
    return {rule.Luma(Operand28(main[ord.y0], l, ord.y0)), rule.Luma(Operand28(main[ord.y1], l, ord.y1)),
            rule.Chroma(Operand28(main[ord.cb], l, ord.cb)), rule.Chroma(Operand28(main[ord.cr], l, ord.cr))};
}

// Eight pixel pairs (32 main bytes, 8 low-bit bytes) as operands split by component.
inline yuv16::PairWords LoadPairs28(const uint8_t* main, const uint8_t* low, bool chromaFirst) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i m0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(main));
    const __m128i m1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(main + 16));
    // Each pair's low-bit byte in its four words, shifted so that field k lands at bits 7..6.
    const __m128i l = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(low)), zero);
    const __m128i l03 = _mm_unpacklo_epi16(l, l), l47 = _mm_unpackhi_epi16(l, l);
    const __m128i shift = _mm_set_epi16(1, 4, 16, 64, 1, 4, 16, 64);
    const __m128i mask = _mm_set1_epi16(0xC0);
    auto pairs = [&](__m128i mainBytes, bool high, __m128i lows) {  // two pairs
        const __m128i top = high ? _mm_unpackhi_epi8(zero, mainBytes) : _mm_unpacklo_epi8(zero, mainBytes);
        return _mm_or_si128(top, _mm_and_si128(_mm_mullo_epi16(lows, shift), mask));
    };
    return yuv16::SplitPairs16(pairs(m0, false, _mm_unpacklo_epi32(l03, l03)), pairs(m0, true, _mm_unpackhi_epi32(l03, l03)),
                               pairs(m1, false, _mm_unpacklo_epi32(l47, l47)), pairs(m1, true, _mm_unpackhi_epi32(l47, l47)),
                               chromaFirst);
}

}  // namespace yuv10

// The pair routine of the portable block writer: decoded samples (value x 64) saturated to
// 0..16383, V = s >> 4; main bytes at componentPositions, low bits by those positions.
inline void PackYuv10Bit28Pair(uint8_t* main, uint8_t* low, const uint16_t componentPositions[4], const int16_t* luma,
                               const int16_t* cb, const int16_t* cr) {
    yuv10::PackPair28(main, low, componentPositions, yuv16::Operand(luma[0]), yuv16::Operand(*cb),
                      yuv16::Operand(luma[1]), yuv16::Operand(*cr));
}

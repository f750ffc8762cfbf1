// Pixels of the RGB layouts with four 16-bit words a pixel (16-bit, 10-in-16 and 2.14 RGB):
// order code 4 A R G B, 8 B G R A, little-endian words. The portable block packer, the word
// forms of the core's components, the SSE2 store of 16 pixels, and the line functions of the
// shared line body (formatters/rgb_line_writer.h) in SSE2 and scalar twins.
//
// A line function converts its groups of 32 pixels by the core (formatters/rgb_convert.h,
// rgb_convert_simd.h) with a widening (Widen: Y16 = kScale y, chroma kScale (c - 128)) and
// a word form (Words), and, for 4:2:2 lines, the pixels after the last group by the 8-bit
// arithmetic with a chroma rule (Chroma), each component stored as Words::FromByte. Rows
// of the 4:2:0 plans are converted by the core to their last pixel (a partial group by the
// group rule, the chroma past the row's last sample standing in by it). ByteLine converts a
// whole line by the 8-bit arithmetic (the portable 2.14 lines).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/fixed_point_214.h"
#include "formatters/rgb_block_writer.h"
#include "formatters/rgb_convert.h"
#include "formatters/rgb_convert_simd.h"
#include "formatters/rgb_line_writer.h"
#include "formatters/rgb_words16_output.h"
#include "formatters/yuv8_line_writers.h"

namespace rgbwords {

inline void PutWord(uint8_t* p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}

template <bool kArgb>
inline void PutPixel(uint8_t* px, uint32_t r, uint32_t g, uint32_t b, uint32_t alpha) {
    PutWord(px, kArgb ? alpha : b);
    PutWord(px + 2, kArgb ? r : g);
    PutWord(px + 4, kArgb ? g : r);
    PutWord(px + 6, kArgb ? b : alpha);
}

// Word forms of the core's components (0..65535): SSE2 lanes and the scalar twin Of();
// FromByte() the word of an 8-bit line-end component; kAlpha the alpha word of every pixel
// written.
struct WordsFull {  // the component itself
    static constexpr uint32_t kAlpha = 65535;
    static constexpr uint32_t Of(int32_t v) { return static_cast<uint32_t>(v); }
    static constexpr uint32_t FromByte(int32_t v8) { return 256u * static_cast<uint32_t>(v8); }
    [[gnu::always_inline]] __m128i operator()(__m128i v) const { return v; }
};
struct WordsSpread {  // v + (v >> 8), capped at 65535: a 0..65280 grid spread to full scale
    static constexpr uint32_t kAlpha = 65535;
    static constexpr uint32_t Of(int32_t v) {
        const uint32_t s = static_cast<uint32_t>(v) + (static_cast<uint32_t>(v) >> 8);
        return s > 65535 ? 65535 : s;
    }
    static constexpr uint32_t FromByte(int32_t v8) { return 256u * static_cast<uint32_t>(v8); }
    [[gnu::always_inline]] __m128i operator()(__m128i v) const { return _mm_adds_epu16(v, _mm_srli_epi16(v, 8)); }
};
struct WordsTop10 {  // the top ten bits: v & 0xFFC0
    static constexpr uint32_t kAlpha = 65535;
    static constexpr uint32_t Of(int32_t v) { return static_cast<uint32_t>(v) & 0xFFC0u; }
    static constexpr uint32_t FromByte(int32_t v8) { return 256u * static_cast<uint32_t>(v8); }
    [[gnu::always_inline]] __m128i operator()(__m128i v) const {
        return _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFFC0)));
    }
};
struct WordsFixed214 {  // signed 2.14: fixed214::LumaTo2_14 of v with its lowest bit cleared
    static constexpr uint32_t kAlpha = 16384;
    static constexpr uint32_t Of(int32_t v) { return static_cast<uint16_t>(fixed214::LumaTo2_14(v & ~1)); }
    static constexpr uint32_t FromByte(int32_t v8) { return static_cast<uint16_t>(fixed214::LumaTo2_14(256 * v8)); }
    [[gnu::always_inline]] __m128i operator()(__m128i v) const {
        return fixed214::LumaTo2_14Half(_mm_srli_epi16(v, 1));
    }
};

// Portable block pixels: each 10-bit component v stored as Words::Of(v << 6) at the element
// positions of A, R, G, B; alpha 0. PackPortable: the value itself (v << 6).
template <class Words>
struct PackPortableAs {
    static constexpr ptrdiff_t kPixelBytes = 8;
    void operator()(uint8_t* pixel, const uint16_t* positions, const rgbconv::Rgb& v) const {
        PutWord(pixel + 2 * positions[0], 0);
        PutWord(pixel + 2 * positions[1], Words::Of(v.r << 6));
        PutWord(pixel + 2 * positions[2], Words::Of(v.g << 6));
        PutWord(pixel + 2 * positions[3], Words::Of(v.b << 6));
    }
};
using PackPortable = PackPortableAs<WordsTop10>;

// SSE2 store of 16 converted pixels (128 bytes, eight unaligned stores) in the words of
// `Words`, A R G B (kArgb) or B G R A.
template <class Words, bool kArgb>
struct Store16 {
    static constexpr ptrdiff_t kPixelBytes = 8;
    [[gnu::always_inline]] void operator()(const rgbsimd::RgbLanes& v, uint8_t* out) const {
        const Words words;
        const __m128i a = _mm_set1_epi16(static_cast<short>(Words::kAlpha));
        __m128i* o = reinterpret_cast<__m128i*>(out);
        for (int h = 0; h < 2; ++h) {
            const __m128i r = words(v.r[h]), g = words(v.g[h]), b = words(v.b[h]);
            const __m128i p0 = kArgb ? a : b, p1 = kArgb ? r : g, p2 = kArgb ? g : r, p3 = kArgb ? b : a;
            const __m128i lo01 = _mm_unpacklo_epi16(p0, p1), hi01 = _mm_unpackhi_epi16(p0, p1);
            const __m128i lo23 = _mm_unpacklo_epi16(p2, p3), hi23 = _mm_unpackhi_epi16(p2, p3);
            _mm_storeu_si128(o + 4 * h, _mm_unpacklo_epi32(lo01, lo23));
            _mm_storeu_si128(o + 4 * h + 1, _mm_unpackhi_epi32(lo01, lo23));
            _mm_storeu_si128(o + 4 * h + 2, _mm_unpacklo_epi32(hi01, hi23));
            _mm_storeu_si128(o + 4 * h + 3, _mm_unpackhi_epi32(hi01, hi23));
        }
    }
};

// Store16 in the words of `Words` as a template of the order alone, for bodies that take the
// store as a template <bool kArgb> class (a named template: an alias template local to a unit
// would not keep the instantiations of two units apart).
template <class Words>
struct Stores {
    template <bool kArgb>
    using Of = Store16<Words, kArgb>;
};

// ---------------------------------------------------------------------------------------
// Line functions.

// Chroma rules of the 8-bit line ends: every pixel its pair's sample (PairChroma), or the
// line rule of rgbconv::LineChroma (LineChromaRule).
struct PairChroma {
    uint32_t operator()(const uint8_t* c, uint32_t x, uint32_t) const { return c[x >> 1]; }
};
struct LineChromaRule {
    uint32_t operator()(const uint8_t* c, uint32_t x, uint32_t width) const { return rgbconv::LineChroma(c, x, width); }
};

// Pixel x of a line end: 8-bit arithmetic, each component stored as Words::FromByte.
template <class Words, class Chroma, bool kArgb>
inline void TailPixel(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t x, uint32_t width,
                      const rgblines::LineMatrix& m, uint8_t* px) {
    const Chroma rule;
    const rgbconv::Rgb v = rgbconv::LinePixel8(y[x], rule(cb, x, width), rule(cr, x, width), m.m, m.o);
    PutPixel<kArgb>(px, Words::FromByte(v.r), Words::FromByte(v.g), Words::FromByte(v.b), Words::kAlpha);
}

// SSE2: a 4:2:2 line (groups, then the line end) and a 4:2:0 row (every pixel by the core).
template <class Widen, class Words, class Chroma, bool kArgb>
void SimdLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, const rgblines::LineMatrix& m,
              uint8_t* out) {
    rgbsimd::ConvertLine(y, cb, cr, pixels, out, m.lanes, Widen{}, Store16<Words, kArgb>{},
                         [&](uint32_t x, uint8_t* px) { TailPixel<Words, Chroma, kArgb>(y, cb, cr, x, pixels, m, px); });
}
template <class Widen, class Words, bool kArgb>
void SimdRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, const rgblines::LineMatrix& m,
             uint8_t* out) {
    rgbsimd::ConvertLinePadded(y, cb, cr, pixels, out, m.lanes, Widen{}, Store16<Words, kArgb>{});
}

// Scalar twin of the groups: pixels 0 .. end - 1 by the core, the line holding `samples`
// chroma samples.
template <class Widen, class Words, bool kArgb>
void CorePixels(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t end, uint32_t samples,
                const rgblines::LineMatrix& m, uint8_t* out) {
    constexpr int32_t k = Widen::kScale;
    for (uint32_t s = 0; 16 * s < end; ++s) {
        rgbconv::TermsQ14 t[8];
        const uint32_t n = samples - 8 * s < 8 ? samples - 8 * s : 8;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t j = 8 * s + i;
            t[i] = rgbconv::TermsOf(k * (int32_t{cb[j]} - 128), k * (int32_t{cr[j]} - 128), m.m);
        }
        for (uint32_t x = 16 * s; x < end && x < 16 * s + 16; ++x) {
            const rgbconv::Rgb v = rgbconv::CorePixel16(k * int32_t{y[x]}, rgbconv::SegmentTerms(t, x - 16 * s, n));
            PutPixel<kArgb>(out + 8 * static_cast<size_t>(x), Words::Of(v.r), Words::Of(v.g), Words::Of(v.b),
                            Words::kAlpha);
        }
    }
}

// Pixels `from` .. `pixels` - 1 of a line of `pixels` pixels by the 8-bit arithmetic.
template <class Words, class Chroma, bool kArgb>
void BytePixels(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t from, uint32_t pixels,
                const rgblines::LineMatrix& m, uint8_t* out) {
    for (uint32_t x = from; x < pixels; ++x)
        TailPixel<Words, Chroma, kArgb>(y, cb, cr, x, pixels, m, out + 8 * static_cast<size_t>(x));
}

// Scalar twins of SimdLine and SimdRow, word for word.
template <class Widen, class Words, class Chroma, bool kArgb>
void PortableLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
                  const rgblines::LineMatrix& m, uint8_t* out) {
    const uint32_t grouped = 32 * (pixels / 32);
    CorePixels<Widen, Words, kArgb>(y, cb, cr, grouped, grouped / 2, m, out);
    BytePixels<Words, Chroma, kArgb>(y, cb, cr, grouped, pixels, m, out);
}

// A whole line by the 8-bit arithmetic (lines whose every pixel takes the line-end rule).
template <class Words, class Chroma, bool kArgb>
void ByteLine(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, const rgblines::LineMatrix& m,
              uint8_t* out) {
    BytePixels<Words, Chroma, kArgb>(y, cb, cr, 0, pixels, m, out);
}
template <class Widen, class Words, bool kArgb>
void PortableRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels,
                 const rgblines::LineMatrix& m, uint8_t* out) {
    CorePixels<Widen, Words, kArgb>(y, cb, cr, pixels, (pixels + 1) / 2, m, out);
}

// The line functions of a family for an order code (4 or 8; none for other codes).
template <class Widen, class Words, class Chroma>
rgblines::LineWriters SimdWriters(uint32_t orderCode) {
    if (orderCode == 4) return {SimdLine<Widen, Words, Chroma, true>, SimdRow<Widen, Words, true>};
    if (orderCode == 8) return {SimdLine<Widen, Words, Chroma, false>, SimdRow<Widen, Words, false>};
    return {};
}
template <class Widen, class Words, class Chroma>
rgblines::LineWriters PortableWriters(uint32_t orderCode) {
    if (orderCode == 4) return {PortableLine<Widen, Words, Chroma, true>, PortableRow<Widen, Words, true>};
    if (orderCode == 8) return {PortableLine<Widen, Words, Chroma, false>, PortableRow<Widen, Words, false>};
    return {};
}

// ByteLine writers: order code 8 B G R A, any other A R G B, for lines and rows alike.
template <class Words, class Chroma>
rgblines::LineWriters ByteWriters(uint32_t orderCode) {
    if (orderCode == 8) return {ByteLine<Words, Chroma, false>, ByteLine<Words, Chroma, false>};
    return {ByteLine<Words, Chroma, true>, ByteLine<Words, Chroma, true>};
}

// Line layouts of the 16-bit-word families: eight bytes a pixel, the family's 4:2:0 rows,
// the SSE2 or portable chroma-row mean; PackedLayout: lines of a call back to back.
constexpr rgblines::LineLayout SimdLayout(lineplan::PlanTable plan) {
    return {8, plan, yuv8lines::AverageRows8Simd, false};
}
constexpr rgblines::LineLayout PortableLayout(lineplan::PlanTable plan) {
    return {8, plan, yuv8lines::AverageRows8, false};
}
constexpr rgblines::LineLayout PackedLayout() {
    return {8, lineplan::PlanTable::kPlanarLines, yuv8lines::AverageRows8, true};
}

}  // namespace rgbwords

// ---------------------------------------------------------------------------------------
// Members of the output formatter classes (formatters/rgb_words16_output.h).

namespace rgbwords {

template <class Family, bool kSimd>
FormatterResult OutputFormatter<Family, kSimd>::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t, uint32_t count,
                                                             BlockPlacementRecord* record) {
    if constexpr (kSimd) {
        return rgbblocks::FormatBlocksSimd<Family::kSimdWalk, Family::template BlockStore>(*this, blocks, dest, count,
                                                                                          record);
    } else {
        return rgbblocks::FormatBlocksPortable<Family::kPortableWalk, typename Family::Pack>(*this, blocks, dest, count,
                                                                                            record);
    }
}

template <class Family, bool kSimd>
FormatterResult OutputFormatter<Family, kSimd>::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                            const uint8_t* crLine, uint8_t* dest, uint32_t firstLine,
                                                            uint32_t lineCount, BlockPlacementRecord* record) {
    using Widen = typename Family::Widen;
    using Words = typename Family::Words;
    using Chroma = typename Family::Chroma;
    static constexpr rgblines::LineLayout kLayout = kSimd ? SimdLayout(Family::kPlan) : PortableLayout(Family::kPlan);
    const rgblines::LineWriters writers =
        kSimd ? SimdWriters<Widen, Words, Chroma>(orderCode) : PortableWriters<Widen, Words, Chroma>(orderCode);
    return rgblines::FormatLines(*this, kLayout, writers, lumaLine, cbLine, crLine, dest, firstLine, lineCount, record);
}

}  // namespace rgbwords

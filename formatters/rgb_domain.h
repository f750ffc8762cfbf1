// RGB-domain output block writers: macroblocks whose twelve blocks carry red, green and blue
// (value x 64, signed 16-bit samples) stored into RGB rasters of any channel width. Every
// such writer differs from the others only in its pixel form and its channel rule; this
// header holds what they share:
// - the pixel forms by order code (64 R G B, 128 B G R, 4 A R G B, 8 B G R A) and the one
//   place of their positions: red, green, blue of a three-component pixel in
//   orderPositions 0-2, alpha, red, green, blue of a four-component pixel in workValues 0-3
//   (FourWordPositions);
// - the common head (checks, positions, geometry, partial rows);
// - the channel rules (element type, alpha, portable and SSE2 conversion of a sample);
// - the portable body (every divisor, pixel by pixel on the shared RGB-domain walk) and the
//   SSE2 body (full size, 16 pixels a row: the walk's rows outer and the call's macroblocks
//   inner, 16 pixels apart; field-structured 32x8 macroblocks put rows 4-7 of each group
//   beside rows 0-3).
//
// Samples are signed: every rule clamps before it scales, so a negative sample is black and
// nothing wraps.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/block_walk.h"
#include "formatters/fixed_point_214.h"
#include "formatters/formatter.h"

namespace rgbdomain {

inline constexpr ptrdiff_t kMacroblockSamples = blockwalk::kRgbMacroblockSamples;

// ---- Pixel forms and positions ------------------------------------------------------------

// Components of the order code's pixel: 3 (64, 128), 4 (4, 8), 0 for any other code.
constexpr uint8_t ComponentsOf(uint32_t orderCode) {
    return orderCode == 64 || orderCode == 128 ? 3 : (orderCode == 4 || orderCode == 8 ? 4 : 0);
}

// Positions of alpha, red, green and blue in a four-component pixel.
inline uint16_t* FourWordPositions(CDCTOutputFormatter& f) { return f.workValues; }
inline const uint16_t* FourWordPositions(const CDCTOutputFormatter& f) { return f.workValues; }

// Sets componentsPerPixel and the positions of the order code (one of the four).
void SetPixelForm(CDCTOutputFormatter& f);

// The pixel form the formatter holds: element positions of each component within a pixel.
struct PixelForm {
    uint32_t components;  // 3 or 4
    uint16_t alpha;       // four-component pixels only
    uint16_t red, green, blue;
    // B G R (A) in memory (orders 128 and 8), else (A) R G B.
    bool Reversed() const { return blue < red; }
};
PixelForm FormOf(const CDCTOutputFormatter& f);

// ---- Common head ---------------------------------------------------------------------------

// -1 while not ready, -2 for a null block area, destination or record, 3 for an order code
// outside the four (nothing changed); then the pixel form, singleBuffer 0, the geometry at
// elementBytes bytes a component and the partial rows. 0: go on.
FormatterResult Prepare(CDCTOutputFormatter& f, const int16_t* blocks, const uint8_t* dest,
                        BlockPlacementRecord* record, uint8_t elementBytes);

// ---- Channel rules -------------------------------------------------------------------------
// A rule gives Element (the raster's component type), kAlpha, Portable(sample) and
// Simd(eight samples) -> eight components in 16-bit lanes (byte rules: values the byte pack
// saturates to 0..255).

// The 10-bit value of a sample, rounded: (s + 8) >> 4 of the signed sample, clamped to 0..1023.
constexpr int32_t TenBits(int32_t s) {
    const int32_t v = (s + 8) >> 4;
    return v < 0 ? 0 : (v > 1023 ? 1023 : v);
}
inline __m128i TenBitsSimd(__m128i s) {
    const __m128i v = _mm_srai_epi16(_mm_adds_epi16(s, _mm_set1_epi16(8)), 4);
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(1023));
}

// Full-scale 16-bit channels: s clamped to 0..16320 (255 x 64), v = 4 s, word v + (v >> 8)
// (0 -> 0, 64 -> 257, 8192 -> 32896, 16320 -> 65535); alpha 65535.
struct Full16 {
    using Element = uint16_t;
    static constexpr Element kAlpha = 65535;
    static constexpr int32_t kMax = 16320;
    static constexpr Element Portable(int16_t s) {
        const int32_t v = 4 * (s < 0 ? 0 : (s > kMax ? kMax : s));
        return static_cast<Element>(v + (v >> 8));
    }
    static __m128i Simd(__m128i s) {
        const __m128i c = _mm_min_epi16(_mm_max_epi16(s, _mm_setzero_si128()), _mm_set1_epi16(kMax));
        return _mm_add_epi16(_mm_slli_epi16(c, 2), _mm_srli_epi16(c, 6));
    }
};

// Ten significant bits at the top of 16-bit channels: TenBits(s) << 6 (16320 -> 65280,
// 16376 and above -> 65472); alpha 65535.
struct TenIn16 {
    using Element = uint16_t;
    static constexpr Element kAlpha = 65535;
    static constexpr Element Portable(int16_t s) { return static_cast<Element>(TenBits(s) << 6); }
    static __m128i Simd(__m128i s) { return _mm_slli_epi16(TenBitsSimd(s), 6); }
};

// Signed 2.14 channels: LumaTo2_14(64 TenBits(s)) (1024 -> 0, 15040 -> 16384, 16368 and
// above -> 17936, 7 and below -> -1197); alpha 16384 (1.0).
struct Fixed214 {
    using Element = int16_t;
    static constexpr Element kAlpha = 16384;
    static constexpr Element Portable(int16_t s) { return fixed214::LumaTo2_14(TenBits(s) * 64); }
    static __m128i Simd(__m128i s) { return fixed214::LumaTo2_14Half(_mm_slli_epi16(TenBitsSimd(s), 5)); }
};

// 8-bit channels: (TenBits(s) + 2) >> 2 capped at 255 (0..23 -> 0, 24 -> 1, 8192 -> 128,
// 16280 and above -> 255); alpha 255.
struct Byte8 {
    using Element = uint8_t;
    static constexpr Element kAlpha = 255;
    static constexpr Element Portable(int16_t s) {
        const int32_t v = (TenBits(s) + 2) >> 2;
        return static_cast<Element>(v > 255 ? 255 : v);
    }
    static __m128i Simd(__m128i s) { return _mm_srli_epi16(_mm_add_epi16(TenBitsSimd(s), _mm_set1_epi16(2)), 2); }
};

// ---- Portable body -------------------------------------------------------------------------

template <class E>
inline void PutElement(uint8_t* pixel, uint16_t position, E value) {
    std::memcpy(pixel + sizeof(E) * position, &value, sizeof(E));
}

// The rows of `count` macroblocks (768 samples apart) at every divisor: pixel pairs along
// each row (the geometry's sampleStep), each component at its position.
template <class Rule>
void WriteRowsPortable(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                       const BlockPlacementRecord& record) {
    using E = typename Rule::Element;
    constexpr blockwalk::WalkOptions kWalk{sizeof(E), true};
    const PixelForm form = FormOf(f);
    const ptrdiff_t pixelBytes = static_cast<ptrdiff_t>(form.components * sizeof(E));
    const uint16_t step = f.sampleStep;
    blockwalk::WalkRgbRows<kWalk>(f, blocks, dest, count, record, [&](const blockwalk::RgbRow& row) {
        uint16_t samples[3][16];
        const uint32_t pixels = 2 * blockwalk::GatherRgbRow(row, step, samples);
        uint8_t* out = row.out;
        for (uint32_t i = 0; i < pixels; ++i, out += pixelBytes) {
            PutElement<E>(out, form.red, Rule::Portable(static_cast<int16_t>(samples[0][i])));
            PutElement<E>(out, form.green, Rule::Portable(static_cast<int16_t>(samples[1][i])));
            PutElement<E>(out, form.blue, Rule::Portable(static_cast<int16_t>(samples[2][i])));
            if (form.components == 4) PutElement<E>(out, form.alpha, Rule::kAlpha);
        }
    });
}

// ---- SSE2 body -----------------------------------------------------------------------------

namespace detail {

inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Two pixels of up to 48 bits, one a 64-bit lane (top 16 bits zero), as the low 12 bytes.
inline __m128i Pack48(__m128i v) { return _mm_or_si128(_mm_move_epi64(v), _mm_slli_si128(_mm_srli_si128(v, 8), 6)); }

// Four 12-byte groups (low 12 bytes of each vector, the rest zero) as 48 bytes.
inline void Store12x4(uint8_t* out, __m128i g0, __m128i g1, __m128i g2, __m128i g3) {
    Store(out, _mm_or_si128(g0, _mm_slli_si128(g1, 12)));
    Store(out + 16, _mm_or_si128(_mm_srli_si128(g1, 4), _mm_slli_si128(g2, 8)));
    Store(out + 32, _mm_or_si128(_mm_srli_si128(g2, 8), _mm_slli_si128(g3, 4)));
}

// Interleave of two vectors' lanes of kBits bits (8, 16 or 32): low halves, high halves.
template <int kBits>
inline __m128i UnpackLo(__m128i a, __m128i b) {
    if constexpr (kBits == 8) return _mm_unpacklo_epi8(a, b);
    else if constexpr (kBits == 16) return _mm_unpacklo_epi16(a, b);
    else return _mm_unpacklo_epi32(a, b);
}
template <int kBits>
inline __m128i UnpackHi(__m128i a, __m128i b) {
    if constexpr (kBits == 8) return _mm_unpackhi_epi8(a, b);
    else if constexpr (kBits == 16) return _mm_unpackhi_epi16(a, b);
    else return _mm_unpackhi_epi32(a, b);
}

// The pixels of four channels of kBits-bit components (a, b, c, d in memory order, one
// vector each: 16 pixels of bytes or 8 of words): 64 bytes.
template <int kBits>
inline void Interleave4(uint8_t* out, __m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab0 = UnpackLo<kBits>(a, b), cd0 = UnpackLo<kBits>(c, d);
    const __m128i ab1 = UnpackHi<kBits>(a, b), cd1 = UnpackHi<kBits>(c, d);
    Store(out, UnpackLo<2 * kBits>(ab0, cd0));
    Store(out + 16, UnpackHi<2 * kBits>(ab0, cd0));
    Store(out + 32, UnpackLo<2 * kBits>(ab1, cd1));
    Store(out + 48, UnpackHi<2 * kBits>(ab1, cd1));
}

// The same for three channels: 48 bytes. Four-component pixels with a zero fourth
// component, byte pixels first joined two to a 64-bit lane (48 bits), each vector then
// packed to 12 bytes.
template <int kBits>
inline void Interleave3(uint8_t* out, __m128i a, __m128i b, __m128i c) {
    const __m128i z = _mm_setzero_si128();
    const __m128i ab0 = UnpackLo<kBits>(a, b), c0 = UnpackLo<kBits>(c, z);
    const __m128i ab1 = UnpackHi<kBits>(a, b), c1 = UnpackHi<kBits>(c, z);
    auto pack = [](__m128i v) {
        if constexpr (kBits == 8) {
            const __m128i low = _mm_set1_epi64x(0x00000000FFFFFFFFll);
            const __m128i next = _mm_set1_epi64x(0x0000FFFFFF000000ll);
            v = _mm_or_si128(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi64(v, 8), next));
        }
        return Pack48(v);
    };
    Store12x4(out, pack(UnpackLo<2 * kBits>(ab0, c0)), pack(UnpackHi<2 * kBits>(ab0, c0)),
              pack(UnpackLo<2 * kBits>(ab1, c1)), pack(UnpackHi<2 * kBits>(ab1, c1)));
}

// One macroblock row: the 16 pixels of the row's blocks `shift` samples on, stored at out.
template <class Rule, uint32_t kComponents, bool kReversed>
[[gnu::always_inline]] inline void StoreRow(const blockwalk::RgbRow& row, ptrdiff_t shift, uint8_t* out) {
    using E = typename Rule::Element;
    __m128i c[3][2];  // R, G, B: pixels 0-7, 8-15
    for (int k = 0; k < 3; ++k) {
        c[k][0] = Rule::Simd(Load(row.left[k] + shift));
        c[k][1] = Rule::Simd(Load(row.right[k] + shift));
    }
    constexpr int kFirst = kReversed ? 2 : 0, kLast = kReversed ? 0 : 2;
    if constexpr (sizeof(E) == 1) {
        const __m128i first = _mm_packus_epi16(c[kFirst][0], c[kFirst][1]);
        const __m128i green = _mm_packus_epi16(c[1][0], c[1][1]);
        const __m128i last = _mm_packus_epi16(c[kLast][0], c[kLast][1]);
        const __m128i alpha = _mm_set1_epi8(static_cast<char>(Rule::kAlpha));
        if constexpr (kComponents == 3) Interleave3<8>(out, first, green, last);
        else if constexpr (kReversed) Interleave4<8>(out, first, green, last, alpha);
        else Interleave4<8>(out, alpha, first, green, last);
    } else {
        static_assert(sizeof(E) == 2);
        const __m128i alpha = _mm_set1_epi16(static_cast<short>(Rule::kAlpha));
        for (int h = 0; h < 2; ++h) {
            uint8_t* o = out + h * 8 * kComponents * 2;
            if constexpr (kComponents == 3) Interleave3<16>(o, c[kFirst][h], c[1][h], c[kLast][h]);
            else if constexpr (kReversed) Interleave4<16>(o, c[kFirst][h], c[1][h], c[kLast][h], alpha);
            else Interleave4<16>(o, alpha, c[kFirst][h], c[1][h], c[kLast][h]);
        }
    }
}

template <class Rule, uint32_t kComponents, bool kReversed>
void WriteRowsSimdAs(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                     const BlockPlacementRecord& record) {
    using E = typename Rule::Element;
    constexpr blockwalk::WalkOptions kWalk{sizeof(E), true, true};
    const ptrdiff_t advance = static_cast<ptrdiff_t>(f.macroblockAdvance) * static_cast<ptrdiff_t>(sizeof(E));
    // The walk places the first macroblock's rows; the others follow on each row.
    blockwalk::WalkRgbRows<kWalk>(f, blocks, dest, 1, record, [&](const blockwalk::RgbRow& row) {
        for (uint32_t m = 0; m < count; ++m)
            StoreRow<Rule, kComponents, kReversed>(row, kMacroblockSamples * m, row.out + advance * m);
    });
}

}  // namespace detail

// The rows of `count` macroblocks at full size: rows outer, macroblocks inner (768 samples
// and macroblockAdvance components apart), 16 pixels a row. Unaligned loads and stores.
template <class Rule>
void WriteRowsSimd(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                   const BlockPlacementRecord& record) {
    const PixelForm form = FormOf(f);
    if (form.components == 3) {
        if (form.Reversed()) detail::WriteRowsSimdAs<Rule, 3, true>(f, blocks, dest, count, record);
        else detail::WriteRowsSimdAs<Rule, 3, false>(f, blocks, dest, count, record);
    } else {
        if (form.Reversed()) detail::WriteRowsSimdAs<Rule, 4, true>(f, blocks, dest, count, record);
        else detail::WriteRowsSimdAs<Rule, 4, false>(f, blocks, dest, count, record);
    }
}

// ---- Whole block operations ----------------------------------------------------------------

// Portable writer: the head, then samplingCode 2 or 4 (the pixel width follows the order
// code either way; any other code answers 3 after the set-up, nothing written), then every
// macroblock at every divisor.
template <class Rule>
FormatterResult FormatBlocksPortable(CDCTOutputFormatter& f, int16_t* blocks, uint8_t* dest, uint32_t count,
                                     BlockPlacementRecord* record) {
    const FormatterResult head = Prepare(f, blocks, dest, record, sizeof(typename Rule::Element));
    if (head != kFormatterOk) return head;
    if (f.samplingCode != 2 && f.samplingCode != 4) return kFormatterNotSupported;
    if (count != 0) WriteRowsPortable<Rule>(f, blocks, dest, count, *record);
    return kFormatterOk;
}

// SSE2 writer: the head, then a divisor other than 1 answers 3 (after the set-up, nothing
// written); samplingCode is not read.
template <class Rule>
FormatterResult FormatBlocksSimd(CDCTOutputFormatter& f, int16_t* blocks, uint8_t* dest, uint32_t count,
                                 BlockPlacementRecord* record) {
    const FormatterResult head = Prepare(f, blocks, dest, record, sizeof(typename Rule::Element));
    if (head != kFormatterOk) return head;
    if (f.resolutionDivisor != 1) return kFormatterNotSupported;
    if (count != 0) WriteRowsSimd<Rule>(f, blocks, dest, count, *record);
    return kFormatterOk;
}

// ---- The output classes ----------------------------------------------------------------

enum class Body { kPortable, kSimd };

// One RGB-domain output class: channel rule Rule, portable or SSE2 body. Reserved and
// FormatLines answer 3; FormatSemiPlanarLines is the base form, or answers 3 with
// kRefuseSemiPlanar.
template <class Rule, Body kBody, bool kRefuseSemiPlanar = false>
class OutputFormatter : public CDCTOutputFormatter {
public:
    OutputFormatter() = default;
    ~OutputFormatter() override = default;

    // `count` macroblocks 768 samples apart, placed side by side from dest.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t, uint32_t count,
                                 BlockPlacementRecord* record) override {
        if constexpr (kBody == Body::kPortable) return FormatBlocksPortable<Rule>(*this, blocks, dest, count, record);
        else return FormatBlocksSimd<Rule>(*this, blocks, dest, count, record);
    }
    FormatterResult Reserved() override { return kFormatterNotSupported; }
    FormatterResult FormatLines(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                BlockPlacementRecord*) override {
        return kFormatterNotSupported;
    }
    FormatterResult FormatSemiPlanarLines(const uint8_t* luma, const uint8_t* chroma, uint8_t* dest, uint64_t reserved,
                                          uint32_t lineCount, BlockPlacementRecord* record) override {
        if constexpr (kRefuseSemiPlanar) return kFormatterNotSupported;
        else return CDCTOutputFormatter::FormatSemiPlanarLines(luma, chroma, dest, reserved, lineCount, record);
    }
};

}  // namespace rgbdomain

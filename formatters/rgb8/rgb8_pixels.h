// Pixel stores of the 8-bit RGB output formatters: the portable pair packer, the SSE2
// store of 16 converted pixels and the scalar pixel of the line writers.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/rgb_convert.h"
#include "formatters/rgb_convert_simd.h"

namespace rgb8 {

// Portable block pixels: 10-bit components to (v + 2) >> 2, capped at 255, 0 stored as 1;
// alpha 0; positions are the byte places of A, R, G, B.
struct PackPortable {
    static constexpr ptrdiff_t kPixelBytes = 4;
    void operator()(uint8_t* pixel, const uint16_t* positions, const rgbconv::Rgb& v) const {
        auto to8 = [](int32_t v10) {
            const int32_t v8 = (v10 + 2) >> 2;
            return static_cast<uint8_t>(v8 > 255 ? 255 : (v8 == 0 ? 1 : v8));
        };
        pixel[positions[0]] = 0;
        pixel[positions[1]] = to8(v.r);
        pixel[positions[2]] = to8(v.g);
        pixel[positions[3]] = to8(v.b);
    }
};

// SSE2 store of 16 pixels: each component (min(v, 65407) + 128) >> 8, alpha 255, in the
// order A R G B (kArgb, order code 4) or B G R A (order code 8); unaligned stores, or
// non-temporal ones (kStream: `out` 16-byte aligned).
template <bool kArgb, bool kStream = false>
struct StoreSimd {
    static constexpr ptrdiff_t kPixelBytes = 4;
    [[gnu::always_inline]] void operator()(const rgbsimd::RgbLanes& v, uint8_t* out) const {
        // adds_epu16(v, 128) >> 8 equals (min(v, 65407) + 128) >> 8 for every v.
        const __m128i round = _mm_set1_epi16(128);
        auto bytes = [&](const __m128i c[2]) {
            return _mm_packus_epi16(_mm_srli_epi16(_mm_adds_epu16(c[0], round), 8),
                                    _mm_srli_epi16(_mm_adds_epu16(c[1], round), 8));
        };
        const __m128i r = bytes(v.r), g = bytes(v.g), b = bytes(v.b);
        const __m128i a = _mm_set1_epi8(static_cast<char>(0xFF));
        const __m128i p0 = kArgb ? a : b, p1 = kArgb ? r : g, p2 = kArgb ? g : r, p3 = kArgb ? b : a;
        const __m128i lo01 = _mm_unpacklo_epi8(p0, p1), hi01 = _mm_unpackhi_epi8(p0, p1);
        const __m128i lo23 = _mm_unpacklo_epi8(p2, p3), hi23 = _mm_unpackhi_epi8(p2, p3);
        __m128i* o = reinterpret_cast<__m128i*>(out);
        auto put = [](__m128i* at, __m128i pixels) {
            if constexpr (kStream) _mm_stream_si128(at, pixels);
            else _mm_storeu_si128(at, pixels);
        };
        put(o, _mm_unpacklo_epi16(lo01, lo23));
        put(o + 1, _mm_unpackhi_epi16(lo01, lo23));
        put(o + 2, _mm_unpacklo_epi16(hi01, hi23));
        put(o + 3, _mm_unpackhi_epi16(hi01, hi23));
    }
};

// Byte places of R, G, B and alpha of a pixel pair in the line writers: order code 8
// B G R A, any other A R G B.
inline constexpr uint8_t kLinePositionsBgra[8] = {2, 1, 0, 3, 6, 5, 4, 7};
inline constexpr uint8_t kLinePositionsArgb[8] = {1, 2, 3, 0, 5, 6, 7, 4};
inline const uint8_t* LinePositions(uint32_t orderCode) {
    return orderCode == 8 ? kLinePositionsBgra : kLinePositionsArgb;
}

// Pixel x of an 8-bit line with single rounding (portable arithmetic) at `pixel`, the
// places of the pair's first pixel.
inline void LinePixel(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t x, uint32_t width,
                      const rgbconv::MatrixQ14& m, const rgbconv::OffsetsQ14& o, const uint8_t* positions,
                      uint8_t alpha, uint8_t* pixel) {
    const rgbconv::Rgb v =
        rgbconv::LinePixel8(y[x], rgbconv::LineChroma(cb, x, width), rgbconv::LineChroma(cr, x, width), m, o);
    pixel[positions[0]] = static_cast<uint8_t>(v.r);
    pixel[positions[1]] = static_cast<uint8_t>(v.g);
    pixel[positions[2]] = static_cast<uint8_t>(v.b);
    pixel[positions[3]] = alpha;
}

}  // namespace rgb8

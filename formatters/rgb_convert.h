// YCbCr to RGB arithmetic shared by every RGB output family (8-bit, 16-bit, 10-in-16 and
// 2.14 RGB rasters), portable forms: the two Q14 matrices, the pixel sums, the block pair
// conversion with the family's packing as a parameter, and the chroma rule and 8-bit
// arithmetic of planar lines. The SSE2 forms are in formatters/rgb_convert_simd.h.
//
// All sums are Q14 with luma weight 16384 (1.0) and no luma offset, so video-range YCbCr
// gives video-range RGB (luma 16 and 235 with neutral chroma stay 16 and 235).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/chroma_prep.h"

namespace rgbconv {

// Q14 coefficients of one matrix: R = Y + crToR Cr, G = Y - cbToG Cb - crToG Cr,
// B = Y + cbToB Cb (chroma centred on 0). The standard's coefficients times 219/224.
struct MatrixQ14 {
    int32_t crToR, cbToG, crToG, cbToB;
};

// [0]: Rec.709 (useRec601Matrix 0), [1]: Rec.601 (the engine's choice).
inline constexpr MatrixQ14 kMatricesQ14[2] = {
    {25226, 3001, 7499, 29724},
    {22458, 5512, 11439, 28384},
};

constexpr const MatrixQ14& MatrixFor(uint32_t useRec601Matrix) { return kMatricesQ14[useRec601Matrix != 0 ? 1 : 0]; }

// Constant terms of the three sums for chroma centred on `centre` (512 for 10-bit
// samples, 128 for bytes), rounding (8192) folded in.
struct OffsetsQ14 {
    int32_t r, g, b;
};
constexpr OffsetsQ14 CentredOffsets(const MatrixQ14& m, int32_t centre) {
    return {8192 - centre * m.crToR, 8192 + centre * (m.cbToG + m.crToG), 8192 - centre * m.cbToB};
}

struct Rgb {
    int32_t r, g, b;
};

// One pixel on its samples' own scale, rounded to nearest (arithmetic shifts), unclamped.
constexpr Rgb ConvertPixel(int32_t y, int32_t cb, int32_t cr, const MatrixQ14& m, const OffsetsQ14& o) {
    const int32_t yq = 16384 * y;
    return {(yq + m.crToR * cr + o.r) >> 14, (yq - m.cbToG * cb - m.crToG * cr + o.g) >> 14,
            (yq + m.cbToB * cb + o.b) >> 14};
}

constexpr int32_t Clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// ---------------------------------------------------------------------------------------
// Block pairs (portable writers): two decoded samples of luma with the pair's Cb and Cr
// (value x 64), and the chroma `nextChromaStep` samples on (1; 0 reuses the pair's own),
// to two pixels. Every sample is saturated to 0..16383 and reduced to 10 bits (s >> 4);
// the second pixel takes the rounded-up mean of its two chroma values. Components are
// clamped to 0..1023 and handed to the packer:
//   pack(uint8_t* pixel, const uint16_t* positions, const Rgb& v10)
// once for the pixel at dest and once at dest + Pack::kPixelBytes.
template <class Pack>
[[gnu::always_inline]] inline void YCbCrToRgbPair(uint8_t* dest, const uint16_t* positions, const int16_t* luma,
                                                  const int16_t* cb, const int16_t* cr, uint8_t nextChromaStep,
                                                  uint32_t useRec601Matrix, const Pack& pack) {
    using chromaprep::ClampSample14;
    const MatrixQ14& m = MatrixFor(useRec601Matrix);
    constexpr OffsetsQ14 kOffsets601 = CentredOffsets(kMatricesQ14[1], 512);
    constexpr OffsetsQ14 kOffsets709 = CentredOffsets(kMatricesQ14[0], 512);
    const OffsetsQ14& o = useRec601Matrix != 0 ? kOffsets601 : kOffsets709;
    const int32_t y0 = ClampSample14(luma[0]) >> 4, y1 = ClampSample14(luma[1]) >> 4;
    const int32_t b0 = ClampSample14(cb[0]) >> 4, r0 = ClampSample14(cr[0]) >> 4;
    const int32_t b1 = (b0 + (ClampSample14(cb[nextChromaStep]) >> 4) + 1) >> 1;
    const int32_t r1 = (r0 + (ClampSample14(cr[nextChromaStep]) >> 4) + 1) >> 1;
    auto clamp10 = [](Rgb v) { return Rgb{Clamp(v.r, 1023), Clamp(v.g, 1023), Clamp(v.b, 1023)}; };
    pack(dest, positions, clamp10(ConvertPixel(y0, b0, r0, m, o)));
    pack(dest + Pack::kPixelBytes, positions, clamp10(ConvertPixel(y1, b1, r1, m, o)));
}

// ---------------------------------------------------------------------------------------
// Scalar twin of the SSE2 16-pixel core (formatters/rgb_convert_simd.h): luma at 16-bit
// scale (Y16) and chroma centred on 0 at 16-bit scale, exact terms, components 0..65535.

// Terms of one chroma sample: R = Y + r, G = Y - g, B = Y + b (Q14).
struct TermsQ14 {
    int64_t r, g, b;
};
constexpr TermsQ14 TermsOf(int32_t cb, int32_t cr, const MatrixQ14& m) {
    return {int64_t{m.crToR} * cr, int64_t{m.cbToG} * cb + int64_t{m.crToG} * cr, int64_t{m.cbToB} * cb};
}

// Terms of pixel x (0..15) of a 16-pixel segment whose chroma terms are t[0 .. n - 1]
// (n 1..8): pixel 2i takes t[i], pixel 2i + 1 the floor mean of t[i] and t[i + 1], pixel
// 15 t[7] alone; a sample past t[n - 1] is t[n - 1] (the nearest given sample).
constexpr TermsQ14 SegmentTerms(const TermsQ14* t, uint32_t x, uint32_t n) {
    const uint32_t i = x >> 1;
    if ((x & 1u) == 0 || i == 7) return t[i];
    const TermsQ14& a = t[i];
    const TermsQ14& b = t[i + 1 < n ? i + 1 : n - 1];
    return {(a.r + b.r) >> 1, (a.g + b.g) >> 1, (a.b + b.b) >> 1};
}

// One pixel of the core: (16384 Y16 +- T + 8192) >> 14, clamped to 0..65535.
constexpr Rgb CorePixel16(int32_t y16, const TermsQ14& t) {
    const int64_t yq = 16384 * int64_t{y16} + 8192;
    auto c = [](int64_t s) {
        const int64_t v = s >> 14;
        return static_cast<int32_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    };
    return {c(yq + t.r), c(yq - t.g), c(yq + t.b)};
}

// ---------------------------------------------------------------------------------------
// Planar lines: 8-bit luma, Cb and Cr at half horizontal resolution (sample i co-sited
// with pixel 2i).

// Chroma of pixel x of a line of `width` pixels: even pixels their own sample; odd pixels
// the rounded-up mean of their two neighbours, except the last pixel of every 16-pixel
// group and of the line, which repeat their pair's sample.
inline uint32_t LineChroma(const uint8_t* c, uint32_t x, uint32_t width) {
    const uint32_t i = x >> 1;
    if ((x & 1u) == 0 || (x & 15u) == 15 || x + 1 == width) return c[i];
    return (static_cast<uint32_t>(c[i]) + c[i + 1] + 1) >> 1;
}

// One pixel of 8-bit samples with single rounding, components clamped to 0..255.
inline Rgb LinePixel8(uint32_t y, uint32_t cb, uint32_t cr, const MatrixQ14& m, const OffsetsQ14& o) {
    const Rgb v = ConvertPixel(static_cast<int32_t>(y), static_cast<int32_t>(cb), static_cast<int32_t>(cr), m, o);
    return {Clamp(v.r, 255), Clamp(v.g, 255), Clamp(v.b, 255)};
}

}  // namespace rgbconv

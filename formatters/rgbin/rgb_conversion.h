// RGB to YCbCr at the coding depth, as every RGB input formatter states it: the two Q14
// matrices and the conversion (formatters/rgb_to_ycbcr.h), the component readers of the four
// RGB layouts (a raster component brought to the coding depth) and the conversion of a pixel
// and of a pixel pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/rgb_to_ycbcr.h"

namespace rgbin {

using rgbycc::kRec601Matrix;
using rgbycc::kRec709Matrix;
using rgbycc::MatrixFor;
using rgbycc::RgbMatrix;

// Coding depth of the portable arithmetic: depths below 8 act as 8, above 15 as 15, so every
// shift below is defined and every sum fits in 32 bits.
inline uint32_t PortableDepth(uint32_t depth) { return depth < 8 ? 8u : (depth > 15 ? 15u : depth); }

// Component indices within a four-component pixel: A R G B for order code 4, else B G R A.
struct ComponentOffsets {
    int8_t alpha, red, green, blue;
};
inline ComponentOffsets OffsetsFor(uint32_t orderCode) {
    if (orderCode == 4) return {0, 1, 2, 3};
    return {3, 2, 1, 0};
}

// ---- Component readers: one raster component at the coding depth b (8..15) ----------------
// Each reads the component `index` of the pixel at `pixel` (raster bytes, any alignment).

// 8-bit components: c << (b - 8).
struct Rgb8Component {
    static constexpr ptrdiff_t kElementBytes = 1;
    static int32_t Read(const uint8_t* pixel, int index) { return pixel[index]; }
    static int32_t ToDepth(int32_t c, uint32_t b) { return c << (b - 8); }
};

// Full-scale unsigned 16-bit components, also 10 bits in the top of 16 (the word is read
// whole): (c + 2^(15-b)) >> (16 - b). 65535 gives 256 at depth 8.
struct Rgb16Component {
    static constexpr ptrdiff_t kElementBytes = 2;
    static int32_t Read(const uint8_t* pixel, int index) {
        uint16_t w;
        std::memcpy(&w, pixel + 2 * index, sizeof w);
        return w;
    }
    static int32_t ToDepth(int32_t c, uint32_t b) {
        return static_cast<int32_t>((static_cast<uint32_t>(c) + (1u << (15 - b))) >> (16 - b));
    }
};

// Signed 2.14 components (16384 = 1.0): widened to 16-bit scale by (s x 65535 + 8192) >> 14,
// limited to 0..65535 (negatives read as 0, 1.0 and above as 65535), then as 16-bit.
struct Rgb214Component {
    static constexpr ptrdiff_t kElementBytes = 2;
    static int32_t Widen(int32_t s) {
        const int32_t v = (s * 65535 + 8192) >> 14;
        return v < 0 ? 0 : (v > 65535 ? 65535 : v);
    }
    static int32_t Read(const uint8_t* pixel, int index) {
        int16_t s;
        std::memcpy(&s, pixel + 2 * index, sizeof s);
        return Widen(s);
    }
    static int32_t ToDepth(int32_t c, uint32_t b) { return Rgb16Component::ToDepth(c, b); }
};

// ---- Conversion ----------------------------------------------------------------------------

using rgbycc::ConvertRgb;
using rgbycc::LumaOf;
using rgbycc::YCbCr;

// The components of one pixel at depth b (8..15).
struct PixelRgb {
    int32_t r, g, b;
};
template <class Component>
inline PixelRgb ReadPixel(const uint8_t* pixel, const ComponentOffsets& o, uint32_t depth) {
    return {Component::ToDepth(Component::Read(pixel, o.red), depth),
            Component::ToDepth(Component::Read(pixel, o.green), depth),
            Component::ToDepth(Component::Read(pixel, o.blue), depth)};
}
template <class Component>
inline YCbCr ConvertPixel(const uint8_t* pixel, const ComponentOffsets& o, const RgbMatrix& m, uint32_t depth) {
    const PixelRgb c = ReadPixel<Component>(pixel, o, depth);
    return ConvertRgb(m, c.r, c.g, c.b, depth);
}
template <class Component>
inline int32_t ConvertLuma(const uint8_t* pixel, const ComponentOffsets& o, const RgbMatrix& m, uint32_t depth) {
    const PixelRgb c = ReadPixel<Component>(pixel, o, depth);
    return LumaOf(m, c.r, c.g, c.b);
}

// The portable limits, compared with the unlimited 32-bit values: above the maximum gives
// the maximum, else below the minimum gives the minimum.
inline int32_t Limit(int32_t v, int32_t lower, int32_t upper) { return v > upper ? upper : (v < lower ? lower : v); }

// Low 16 bits of a value as a signed sample.
inline int16_t Sample16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

// Two horizontally adjacent pixels (the second 4 components after the first): Y of both and
// Cb, Cr of the first always; Cb, Cr of the second only when bothChroma is nonzero (the
// second entries keep their contents otherwise). Samples are the low 16 bits of the
// unlimited results. Component is Rgb8Component, Rgb16Component or Rgb214Component.
template <class Component>
inline void RgbToYCbCrPair(const uint8_t* pixelPair, const ComponentOffsets& componentOffsets, int16_t yPair[2],
                           int16_t cbPair[2], int16_t crPair[2], uint32_t rgbMatrixFlag, uint32_t codingDepth,
                           uint32_t bothChroma) {
    const RgbMatrix& m = MatrixFor(rgbMatrixFlag);
    const uint32_t depth = PortableDepth(codingDepth);
    const uint8_t* second = pixelPair + 4 * Component::kElementBytes;
    const YCbCr first = ConvertPixel<Component>(pixelPair, componentOffsets, m, depth);
    yPair[0] = Sample16(first.y);
    cbPair[0] = Sample16(first.cb);
    crPair[0] = Sample16(first.cr);
    if (bothChroma != 0) {
        const YCbCr next = ConvertPixel<Component>(second, componentOffsets, m, depth);
        yPair[1] = Sample16(next.y);
        cbPair[1] = Sample16(next.cb);
        crPair[1] = Sample16(next.cr);
    } else {
        yPair[1] = Sample16(ConvertLuma<Component>(second, componentOffsets, m, depth));
    }
}

}  // namespace rgbin

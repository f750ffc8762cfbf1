// RGB to YCbCr at the coding depth, as every RGB input formatter states it: the two Q14
// matrices, the component readers of the four RGB layouts (a raster component brought to
// the coding depth) and the conversion of a pixel and of a pixel pair.
//
// The conversion keeps the range of the RGB values: R = G = B = v gives Y = v at the coding
// depth and neutral chroma; the colour differences carry the standard weights times 224/219.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rgbin {

// Q14 weights of one matrix. The Y row sums to 16384, the Cb and Cr rows to 0.
struct RgbMatrix {
    int32_t yr, yg, yb;
    int32_t cbr, cbg, cbb;
    int32_t crr, crg, crb;
};
inline constexpr RgbMatrix kRec601Matrix{4899, 9617, 1868, -2828, -5551, 8379, 8379, -7016, -1363};
inline constexpr RgbMatrix kRec709Matrix{3483, 11718, 1183, -1920, -6459, 8379, 8379, -7611, -768};
// rec601Flag nonzero: Rec.601, else Rec.709.
inline const RgbMatrix& MatrixFor(uint32_t rec601Flag) { return rec601Flag != 0 ? kRec601Matrix : kRec709Matrix; }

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

struct YCbCr {
    int32_t y, cb, cr;
};

// Y, Cb and Cr of R, G, B at depth b: Q14 sums with 8192 for rounding, the chroma offset
// 2^(b-1) x 2^14 added to Cb and Cr, an arithmetic shift by 14 (negative colour differences
// round toward minus infinity). No limits.
inline int32_t LumaOf(const RgbMatrix& m, int32_t r, int32_t g, int32_t b) {
    return (m.yr * r + m.yg * g + m.yb * b + 8192) >> 14;
}
inline YCbCr ConvertRgb(const RgbMatrix& m, int32_t r, int32_t g, int32_t b, uint32_t depth) {
    const int32_t offset = (1 << (depth - 1)) << 14;
    return {LumaOf(m, r, g, b), (m.cbr * r + m.cbg * g + m.cbb * b + 8192 + offset) >> 14,
            (m.crr * r + m.crg * g + m.crb * b + 8192 + offset) >> 14};
}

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

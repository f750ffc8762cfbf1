// Independent model of the RGB input formatters, written from their definitions: the four
// RGB raster layouts, the portable conversion (components brought to the coding depth, Q14
// matrix) and the SSE2 lane arithmetic (matrix at 16-bit scale, reduction afterwards), the
// chroma each form keeps of a line (with or without the tent filter), and where each block
// row of a macroblock comes from in the raster.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace rgbinmodel {

enum class Layout { k8, k16, k214, k10In16 };
enum class Form { kPortable, kSimd };

inline const char* LayoutName(Layout l) {
    switch (l) {
    case Layout::k8: return "rgb8";
    case Layout::k16: return "rgb16";
    case Layout::k214: return "rgb2.14";
    default: return "rgb10in16";
    }
}
inline uint32_t LayoutCode(Layout l) {
    switch (l) {
    case Layout::k8: return 1;
    case Layout::k16: return 16;
    case Layout::k214: return 8;
    default: return 4;
    }
}
inline size_t ElementBytes(Layout l) { return l == Layout::k8 ? 1 : 2; }
inline size_t PixelBytes(Layout l) { return 4 * ElementBytes(l); }

// ---- Arithmetic -------------------------------------------------------------------------------

// Q14 weights {R, G, B} of Y, Cb, Cr.
struct Matrix {
    int y[3], cb[3], cr[3];
};
inline Matrix MatrixOf(bool rec601) {
    if (rec601) return {{4899, 9617, 1868}, {-2828, -5551, 8379}, {8379, -7016, -1363}};
    return {{3483, 11718, 1183}, {-1920, -6459, 8379}, {8379, -7611, -768}};
}
inline int Dot(const int w[3], int r, int g, int b) { return w[0] * r + w[1] * g + w[2] * b; }

struct Ycc {
    int y, cb, cr;
};

// 2.14 to 16-bit scale: (s x 65535 + 8192) >> 14 in 64 bits, limited to 0..65535.
inline int Scale214(int s) {
    const int64_t v = (int64_t{s} * 65535 + 8192) >> 14;
    return static_cast<int>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// Portable: a raw component at depth d (8..15), then the Q14 conversion.
inline int PortableComponent(Layout l, int raw, int d) {
    switch (l) {
    case Layout::k8: return raw << (d - 8);
    case Layout::k214: return (Scale214(raw) + (1 << (15 - d))) >> (16 - d);
    default: return (raw + (1 << (15 - d))) >> (16 - d);
    }
}
// The Q14 sums without rounding (chroma offset 2^(d-1) x 2^14 included).
inline Ycc PortableSums(Layout l, const int rgb[3], bool rec601, int d) {
    const Matrix m = MatrixOf(rec601);
    const int r = PortableComponent(l, rgb[0], d), g = PortableComponent(l, rgb[1], d),
              b = PortableComponent(l, rgb[2], d);
    const int offset = (1 << (d - 1)) << 14;
    return {Dot(m.y, r, g, b), Dot(m.cb, r, g, b) + offset, Dot(m.cr, r, g, b) + offset};
}
inline int FloorShift14(int64_t v) { return static_cast<int>(v >= 0 ? v / 16384 : -((-v + 16383) / 16384)); }
inline Ycc PortableConvert(Layout l, const int rgb[3], bool rec601, int d) {
    const Ycc s = PortableSums(l, rgb, rec601, d);
    return {FloorShift14(int64_t{s.y} + 8192), FloorShift14(int64_t{s.cb} + 8192), FloorShift14(int64_t{s.cr} + 8192)};
}

// SIMD: a raw component at 16-bit scale, the matrix there, then the depth reduction.
inline int SimdComponent(Layout l, int raw) {
    switch (l) {
    case Layout::k8: return raw * 256;
    case Layout::k16: {
        const int t = raw - raw / 256;
        return ((t + 32) / 64) * 64;
    }
    case Layout::k214: return Scale214(raw);
    default: return raw;
    }
}
inline Ycc SimdScaled(Layout l, const int rgb[3], bool rec601) {
    const Matrix m = MatrixOf(rec601);
    const int r = SimdComponent(l, rgb[0]), g = SimdComponent(l, rgb[1]), b = SimdComponent(l, rgb[2]);
    return {FloorShift14(int64_t{Dot(m.y, r, g, b)} + 8192), FloorShift14(int64_t{Dot(m.cb, r, g, b)} + 8192) + 32768,
            FloorShift14(int64_t{Dot(m.cr, r, g, b)} + 8192) + 32768};
}
inline int FloorDiv(int v, int d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
inline int SimdReduce(int v, bool depth10) { return depth10 ? FloorDiv(v + 32, 64) : FloorDiv(v + 128, 256); }
// The 8-bit SIMD value of a Q14 sum at depth 8, from the portable one: rounding twice is the
// portable rounding with 8192 + 32 in place of 8192, one higher exactly when the sum leaves
// 8160..8191 modulo 16384.
inline int SimdFromPortable8(int sum) {
    const int step = (sum % 16384 + 16384) % 16384;
    return FloorShift14(int64_t{sum} + 8192) + (step >= 8160 && step <= 8191 ? 1 : 0);
}

// ---- Formatter settings ------------------------------------------------------------------------

struct Settings {
    Layout layout = Layout::k8;
    Form form = Form::kPortable;
    int depth = 8;
    bool rec601 = true;
    bool tent = false;
    bool unsignedSamples = true;
    int lumaMax = 254, lumaMin = 1, chromaMax = 254, chromaMin = 1;
};

// Limits: portable on the 32-bit values, maximum first; SIMD on signed 16-bit numbers,
// minimum first, then maximum.
inline int LimitPortable(int v, int lo, int hi) { return v > hi ? hi : (v < lo ? lo : v); }
inline int LimitSimd(int v, int lo, int hi) {
    const int l = static_cast<int16_t>(lo), h = static_cast<int16_t>(hi);
    const int m = v < l ? l : v;
    return m > h ? h : m;
}
inline int16_t Low16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

inline int PortableDepth(int d) { return d < 8 ? 8 : (d > 15 ? 15 : d); }
inline int LevelOffset(const Settings& s) {
    if (s.unsignedSamples) return 0;
    if (s.form == Form::kPortable) return 1 << (PortableDepth(s.depth) - 1);
    return s.depth == 10 ? 512 : 128;
}

// One line of n pixels (16 or 32) as a form stores it: luma of every pixel, Cb and Cr of every
// pixel pair (kept at its first pixel).
struct LineOut {
    std::vector<int16_t> y, cb, cr;
};
inline LineOut ConvertLine(const Settings& s, const std::vector<std::array<int, 3>>& px) {
    const size_t n = px.size();
    LineOut out;
    out.y.resize(n);
    out.cb.resize(n / 2);
    out.cr.resize(n / 2);
    const int off = LevelOffset(s);
    if (s.form == Form::kPortable) {
        const int d = PortableDepth(s.depth);
        std::vector<int> cb(n), cr(n);
        for (size_t i = 0; i < n; ++i) {
            const Ycc c = PortableConvert(s.layout, px[i].data(), s.rec601, d);
            out.y[i] = Low16(LimitPortable(c.y, s.lumaMin, s.lumaMax) - off);
            cb[i] = LimitPortable(c.cb, s.chromaMin, s.chromaMax);
            cr[i] = LimitPortable(c.cr, s.chromaMin, s.chromaMax);
        }
        // Tent over the whole line: (3 c0 + c1) / 4 at pixel 0.
        auto keep = [&](const std::vector<int>& c, size_t j) {
            if (!s.tent) return c[j];
            return ((j == 0 ? c[0] : c[j - 1]) + 2 * c[j] + c[j + 1]) / 4;
        };
        for (size_t k = 0; k < n / 2; ++k) {
            out.cb[k] = Low16(keep(cb, 2 * k) - off);
            out.cr[k] = Low16(keep(cr, 2 * k) - off);
        }
        return out;
    }
    const bool ten = s.depth == 10;
    std::vector<int> cb(n), cr(n);
    for (size_t i = 0; i < n; ++i) {
        const Ycc c = SimdScaled(s.layout, px[i].data(), s.rec601);
        out.y[i] = Low16(LimitSimd(SimdReduce(c.y, ten), s.lumaMin, s.lumaMax) - off);
        cb[i] = c.cb;
        cr[i] = c.cr;
    }
    // Tent within each 16-pixel segment, at 16-bit scale, flooring.
    auto keep = [&](const std::vector<int>& c, size_t j) {
        if (!s.tent) return c[j];
        const size_t first = j - j % 16;
        return FloorDiv((j == first ? c[j] : c[j - 1]) + 2 * c[j] + c[j + 1], 4);
    };
    for (size_t k = 0; k < n / 2; ++k) {
        out.cb[k] = Low16(LimitSimd(SimdReduce(keep(cb, 2 * k), ten), s.chromaMin, s.chromaMax) - off);
        out.cr[k] = Low16(LimitSimd(SimdReduce(keep(cr, 2 * k), ten), s.chromaMin, s.chromaMax) - off);
    }
    return out;
}

// ---- Raster and line geometry ---------------------------------------------------------------------

// The raster a macroblock is read from, its first line at `origin`: `pitch` bytes a line, the
// second stored field (field scans) `field2` bytes below the first. Only the bytes the model's
// lines cover are allocated, so the sanitizer build catches any read outside them.
struct Raster {
    Layout layout = Layout::k8;
    int components = 4;  // 3 for the three-component orders (64 R G B, 128 B G R)
    uint32_t scan = 1;
    uint32_t frameMacroblocks = 1;
    size_t pitch = 0, field2 = 0;
    size_t misalign = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* Source() const { return bytes.data() + misalign; }

    // Bytes from the macroblock's first line to picture line l (0..15, the lines of block rows
    // 0-7 then 8-15; the 4:1:1 right edge's lower lines are lines 8-15 too):
    //   frame scans: line l (l x 2 with frameMacroblocks other than 1);
    //   fields stored apart (4, 128 first field first; 8, 256 second first): line l / 2 of the
    //   field of l's parity; with frameMacroblocks other than 1, line l of the first field.
    size_t LineOffset(int l) const {
        const size_t line = static_cast<size_t>(l);
        const bool frame = scan == 1 || scan == 2 || scan == 64;
        if (frameMacroblocks != 1) return (frame ? 2 * line : line) * pitch;
        if (frame) return line * pitch;
        const bool swap = scan == 8 || scan == 256;
        const bool second = (line % 2 == 1) != swap;
        return (line / 2) * pitch + (second ? field2 : 0);
    }
    size_t PixelSize() const { return ElementBytes(layout) * static_cast<size_t>(components); }
    // Raw R, G, B of pixel x of picture line l: orders 4 A R G B and 64 R G B, 128 B G R and
    // any other four-component order B G R A.
    std::array<int, 3> Pixel(int l, int x, uint32_t order) const {
        const uint8_t* p = Source() + LineOffset(l) + PixelSize() * static_cast<size_t>(x);
        const int lead = order == 4 ? 1 : 0;
        const bool rgb = order == 4 || order == 64;
        const int at[3] = {rgb ? lead : 2, 1 + lead, rgb ? 2 + lead : 0};
        std::array<int, 3> c{};
        for (int k = 0; k < 3; ++k) {
            if (layout == Layout::k8) {
                c[k] = p[at[k]];
            } else if (layout == Layout::k214) {
                int16_t v;
                std::memcpy(&v, p + 2 * at[k], 2);
                c[k] = v;
            } else {
                uint16_t v;
                std::memcpy(&v, p + 2 * at[k], 2);
                c[k] = v;
            }
        }
        return c;
    }
};

// A raster of frameLines lines (half of them a field) whose lines are `pixels` wide, covering
// exactly picture lines 0..lines-1 (the last of them ends the allocation), random contents.
// rowBytes 0 = tight; rowBytes and gap count in whole components (rounded down).
inline Raster MakeRaster(Layout layout, uint32_t scan, uint32_t frameMacroblocks, uint32_t pixels, int lines,
                         uint32_t frameLines, size_t rowBytes, size_t gap, size_t misalign, std::mt19937& rng,
                         int components = 4) {
    Raster r;
    r.layout = layout;
    r.components = components;
    r.scan = scan;
    r.frameMacroblocks = frameMacroblocks;
    const size_t e = ElementBytes(layout);
    r.pitch = rowBytes ? rowBytes / e * e : r.PixelSize() * pixels;
    r.misalign = misalign;
    r.field2 = (frameLines / 2) * r.pitch + gap / e * e;
    size_t end = 0;
    for (int l = 0; l < lines; ++l) {
        const size_t last = r.LineOffset(l) + r.PixelSize() * pixels;
        if (last > end) end = last;
    }
    r.bytes.resize(misalign + end);
    std::uniform_int_distribution<int> any(0, 65535);
    for (size_t i = 0; i < r.bytes.size(); ++i) r.bytes[i] = static_cast<uint8_t>(any(rng));
    if (layout == Layout::k214) {
        // Mostly 0..1.0 and a little beyond on both sides, with the extremes.
        std::uniform_int_distribution<int> near(-1200, 17600), pick(0, 15);
        for (size_t i = misalign; i + 1 < r.bytes.size(); i += 2) {
            const int k = pick(rng);
            const int v = k == 0 ? -32768 : (k == 1 ? 32767 : near(rng));
            const int16_t s = static_cast<int16_t>(v);
            std::memcpy(&r.bytes[i], &s, 2);
        }
    }
    return r;
}

}  // namespace rgbinmodel

namespace rgbinmodel {

// Macroblock shapes: 4:2:2 at packing mode 2 (16 x 8) and 3 (16 x 16), 4:2:0, 4:1:1 (32 x 8)
// and its right-edge macroblock (16 x 16).
enum class Kind { k422Mode2, k422Mode3, k420, k411, k411Edge };
inline const char* KindName(Kind k) {
    switch (k) {
    case Kind::k422Mode2: return "422m2";
    case Kind::k422Mode3: return "422m3";
    case Kind::k420: return "420";
    case Kind::k411: return "411";
    default: return "411edge";
    }
}
inline uint32_t SamplingOf(Kind k) { return k == Kind::k420 ? 8u : (k == Kind::k411 || k == Kind::k411Edge) ? 32u : 1u; }
inline uint32_t PackingOf(Kind k) { return k == Kind::k422Mode2 ? 2u : 3u; }
// Picture lines and pixels a macroblock of the kind reads (the right edge: 16 lines).
inline int LinesOf(Kind k) { return k == Kind::k422Mode2 || k == Kind::k411 ? 8 : 16; }
inline uint32_t PixelsOf(Kind k) { return k == Kind::k411 ? 32 : 16; }

// Line l of the macroblock at pixel x0 through convert(pixels) -> LineOut: 16 pixels, 32 for
// 4:1:1 (the right edge: 16 of line l, then 16 of line l + 8).
template <class Convert>
inline LineOut ModelLine(Kind kind, const Raster& r, uint32_t order, int x0, int l, Convert&& convert) {
    const bool wide = kind == Kind::k411 || kind == Kind::k411Edge;
    const int n = wide ? 32 : 16;
    std::vector<std::array<int, 3>> px(static_cast<size_t>(n));
    for (int x = 0; x < n; ++x) {
        px[static_cast<size_t>(x)] = kind == Kind::k411Edge && x >= 16 ? r.Pixel(l + 8, x0 + x - 16, order)
                                                                       : r.Pixel(l, x0 + x, order);
    }
    return convert(px);
}

// The block area one macroblock fills (packing modes 2 and 3), other samples `background`:
//   4:2:2 mode 2: Y 0, 1 (lines 0-7), Cr 2, Cb 3;  mode 3: Y 0-3 (lines 0-15), Cr 4 (5), Cb 6 (7);
//   4:2:0: Y 0-3, Cr 4 of lines 0, 1, 4, 5, ..., Cb 5 of lines 2, 3, 6, 7, ...;
//   4:1:1: Y 0-3 of pixels 0-7 .. 24-31 (right edge: 0, 1 upper, 2, 3 lower lines), Cr 4 and
//   Cb 5 of the pairs at pixels 0, 4, ..., 28 of the line.
// Lines are converted by convert(pixels) -> LineOut.
template <class Convert>
inline std::vector<int16_t> ModelAreaOf(Kind kind, const Raster& r, uint32_t order, int x0, int16_t background,
                                        Convert&& convert) {
    auto line = [&](int l) { return ModelLine(kind, r, order, x0, l, convert); };
    std::vector<int16_t> area(512, background);
    auto put = [&](int block, int row, int col, int16_t v) { area[static_cast<size_t>(64 * block + 8 * row + col)] = v; };
    switch (kind) {
    case Kind::k422Mode2:
    case Kind::k422Mode3: {
        const bool m3 = kind == Kind::k422Mode3;
        for (int l = 0; l < LinesOf(kind); ++l) {
            const LineOut o = line(l);
            const int g = l / 8, row = l % 8;
            for (int x = 0; x < 16; ++x) put(2 * g + x / 8, row, x % 8, o.y[static_cast<size_t>(x)]);
            for (int k = 0; k < 8; ++k) {
                put(m3 ? 4 + g : 2, row, k, o.cr[static_cast<size_t>(k)]);
                put(m3 ? 6 + g : 3, row, k, o.cb[static_cast<size_t>(k)]);
            }
        }
        break;
    }
    case Kind::k420: {
        std::vector<LineOut> lines;
        for (int l = 0; l < 16; ++l) lines.push_back(line(l));
        for (int l = 0; l < 16; ++l)
            for (int x = 0; x < 16; ++x)
                put((l / 8) * 2 + x / 8, l % 8, x % 8, lines[static_cast<size_t>(l)].y[static_cast<size_t>(x)]);
        for (int q = 0; q < 8; ++q)
            for (int k = 0; k < 8; ++k) {
                put(4, q, k, lines[static_cast<size_t>(4 * (q / 2) + q % 2)].cr[static_cast<size_t>(k)]);
                put(5, q, k, lines[static_cast<size_t>(4 * (q / 2) + 2 + q % 2)].cb[static_cast<size_t>(k)]);
            }
        break;
    }
    case Kind::k411:
    case Kind::k411Edge:
        for (int l = 0; l < 8; ++l) {
            const LineOut o = line(l);
            for (int x = 0; x < 32; ++x) put(x / 8, l, x % 8, o.y[static_cast<size_t>(x)]);
            for (int k = 0; k < 8; ++k) {
                put(4, l, k, o.cr[static_cast<size_t>(2 * k)]);
                put(5, l, k, o.cb[static_cast<size_t>(2 * k)]);
            }
        }
        break;
    }
    return area;
}
// The area as the form of `s` fills it.
inline std::vector<int16_t> ModelArea(const Settings& s, Kind kind, const Raster& r, uint32_t order, int x0,
                                      int16_t background) {
    return ModelAreaOf(kind, r, order, x0, background, [&](const std::vector<std::array<int, 3>>& px) {
        return ConvertLine(s, px);
    });
}

// ---- Line conversion (FormatLines) ----------------------------------------------------------------

// The SSE2 values of a line at 16-bit scale: Y16 of every pixel, and of every pixel pair the
// chroma it keeps (the even pixel's, or with the tent filter (c[2j-1] + 2 c[2j] + c[2j+1]) / 4
// flooring, c[2j-1] replaced by c[2j] at the start of every 16 pixels).
struct ScaledLine {
    std::vector<int> y, cb, cr;
};
inline ScaledLine SimdScaledLine(Layout l, bool rec601, bool tent, const std::vector<std::array<int, 3>>& px) {
    const size_t n = px.size();
    std::vector<int> cb(n), cr(n);
    ScaledLine out;
    for (size_t i = 0; i < n; ++i) {
        const Ycc c = SimdScaled(l, px[i].data(), rec601);
        out.y.push_back(c.y);
        cb[i] = c.cb;
        cr[i] = c.cr;
    }
    auto keep = [&](const std::vector<int>& c, size_t j) {
        if (!tent) return c[j];
        return FloorDiv((j % 16 == 0 ? c[j] : c[j - 1]) + 2 * c[j] + c[j + 1], 4);
    };
    for (size_t k = 0; k < n / 2; ++k) {
        out.cb.push_back(keep(cb, 2 * k));
        out.cr.push_back(keep(cr, 2 * k));
    }
    return out;
}
// 16-bit full scale onto 255, (x - (x >> 8) + 128) >> 8, and onto 1020, the same of 4x.
inline int Reduce255(int x) { return FloorDiv(x - FloorDiv(x, 256) + 128, 256); }
inline int Reduce255x4(int x) { return Reduce255(4 * x); }
// A word-plane value of the SSE2 forms at depth `depth` (before limits): the gatherers' shift,
// or for 2.14 the 255-scale reductions.
inline int WordValue(Layout l, int depth, int x) {
    if (l == Layout::k214) return depth == 10 ? Reduce255x4(x) : Reduce255(x);
    return SimdReduce(x, depth == 10);
}
// A byte-plane value of the SSE2 forms: 8 bits for RGB_UCHAR (x8), 10 bits for the others (x10).
inline bool ByteTen(Layout l) { return l != Layout::k8; }
inline int ByteValue(Layout l, int x) {
    switch (l) {
    case Layout::k8: return SimdReduce(x, false);
    case Layout::k10In16: return SimdReduce(x, true);
    default: return Reduce255x4(x);
    }
}
inline uint8_t SaturateByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace rgbinmodel

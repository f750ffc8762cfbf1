// Line pieces of the YCbCr input readers of every family: the samples of one macroblock line
// for GatherMacroblocks (pair by pair or 16 pixels at a time), and the line walks of the line
// readers (CDCTInputFormatter::FormatLines): which raster lines go to which rows of the
// planar output, the planes' layout and the four-line 8-bit path with its 4:2:0 chroma
// means. Only the conversion of a pixel pair (or of 16 pixels) is per layout.
//
// Output: a luma plane of frameWidth samples a line, then a Cb and a Cr plane of frameWidth
// / 2 samples a line; the chroma planes start after H = frameLines (frameLines / 2 with
// planarOption) + bottomPadLines luma lines, the Cr plane H / v chroma lines after the Cb
// plane (v = 2 for chroma planes of half height). Lines are read in pairs (FirstLinePair),
// so fields stored one after the other come back in frame order.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "formatters/formatter.h"
#include "formatters/input_walk.h"

namespace inputwalk {

// ---- Samples of one line -----------------------------------------------------------------

// Converted samples of 16 pixels (eight pairs) in 16-bit lanes: luma of pixels 0-7 and
// 8-15, Cb and Cr of the eight pairs.
struct LineGroup {
    __m128i y0, y1, cb, cr;
};
// Converted samples of one pixel pair.
struct PairSamples {
    int16_t y0, y1, cb, cr;
};

// The raster line of a LineSpec (pixels of kPixelBytes bytes) from the call's source.
template <ptrdiff_t kPixelBytes>
const uint8_t* LineStart(const uint8_t* source, const LineSpec& l) {
    return source + kPixelBytes * static_cast<ptrdiff_t>(l.x) + l.Offset();
}
// The 16-pixel half h of a LineSpec's line (the right-edge macroblock's second half from
// the line l.edge bytes on).
template <ptrdiff_t kPixelBytes>
const uint8_t* LineHalf(const uint8_t* line, const LineSpec& l, uint32_t h) {
    return h == 0 ? line : (l.edge != 0 ? line + l.edge : line + 16 * kPixelBytes);
}

// A reader for GatherMacroblocks, pair by pair: luma(pair, 0 or 1), cb(pair) and cr(pair)
// convert one sample of the pair at `pair`; only the chroma the gather keeps is read.
template <ptrdiff_t kPixelBytes, class LumaFn, class CbFn, class CrFn>
inline void ReadLinePairs(const uint8_t* source, const LineSpec& l, LineSamples& out, LumaFn&& luma, CbFn&& cb,
                          CrFn&& cr) {
    constexpr ptrdiff_t kPair = 2 * kPixelBytes;
    const uint8_t* line = LineStart<kPixelBytes>(source, l);
    for (uint32_t h = 0; h < l.pixels / 16; ++h) {
        const uint8_t* half = LineHalf<kPixelBytes>(line, l, h);
        int16_t* y = out.y + 16 * h;
        // Pair by pair: the picks do not vectorise well.
#pragma GCC unroll 1
        for (int p = 0; p < 8; ++p) {
            y[2 * p] = luma(half + kPair * p, 0);
            y[2 * p + 1] = luma(half + kPair * p, 1);
        }
        const int step = static_cast<int>(l.chromaStep);
        if (l.wantCb)
            for (int p = 0; p < 8; p += step) out.cb[8 * h + p] = cb(half + kPair * p);
        if (l.wantCr)
            for (int p = 0; p < 8; p += step) out.cr[8 * h + p] = cr(half + kPair * p);
    }
}

// A reader for GatherMacroblocks, 16 pixels at a time: group(half) converts the 16 pixels
// at `half`.
template <ptrdiff_t kPixelBytes, class GroupFn>
inline void ReadLineGroups(const uint8_t* source, const LineSpec& l, LineSamples& out, GroupFn&& group) {
    const uint8_t* line = LineStart<kPixelBytes>(source, l);
    for (uint32_t h = 0; h < l.pixels / 16; ++h) {
        const LineGroup g = group(LineHalf<kPixelBytes>(line, l, h));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y + 16 * h), g.y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y + 16 * h + 8), g.y1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.cb + 8 * h), g.cb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.cr + 8 * h), g.cr);
    }
}

// One raster line of `pairs` pixel pairs into 16-bit plane samples: `groups` groups of eight
// pairs by group(g) (pixels 16g on), the other pairs by pair(k); the plane pointers advance
// past what is written.
template <class GroupFn, class PairFn>
inline void PutLine16(ptrdiff_t groups, ptrdiff_t pairs, GroupFn&& group, PairFn&& pair, uint8_t*& y, uint8_t*& cb,
                      uint8_t*& cr) {
    for (ptrdiff_t g = 0; g < groups; ++g) {
        const LineGroup s = group(g);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y), s.y0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16), s.y1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), s.cb);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), s.cr);
        y += 32;
        cb += 16;
        cr += 16;
    }
    auto put = [](uint8_t* p, int16_t v) { std::memcpy(p, &v, sizeof v); };
    for (ptrdiff_t k = 8 * groups; k < pairs; ++k) {
        const PairSamples s = pair(k);
        put(y, s.y0);
        put(y + 2, s.y1);
        put(cb, s.cb);
        put(cr, s.cr);
        y += 4;
        cb += 2;
        cr += 2;
    }
}

// The same into 8-bit planes (samples saturated to 0..255), at y, cb and cr.
template <class GroupFn, class PairFn>
inline void PutLineBytes(ptrdiff_t groups, ptrdiff_t pairs, GroupFn&& group, PairFn&& pair, uint8_t* y, uint8_t* cb,
                         uint8_t* cr) {
    for (ptrdiff_t g = 0; g < groups; ++g) {
        const LineGroup s = group(g);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * g), _mm_packus_epi16(s.y0, s.y1));
        const __m128i chroma = _mm_packus_epi16(s.cb, s.cr);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + 8 * g), chroma);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + 8 * g), _mm_srli_si128(chroma, 8));
    }
    auto sat = [](int16_t s) { return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s)); };
    for (ptrdiff_t k = 8 * groups; k < pairs; ++k) {
        const PairSamples s = pair(k);
        y[2 * k] = sat(s.y0);
        y[2 * k + 1] = sat(s.y1);
        cb[k] = sat(s.cb);
        cr[k] = sat(s.cr);
    }
}

// ---- Line walks ----------------------------------------------------------------------------

// Luma lines before the chroma planes.
inline ptrdiff_t PlanarLumaLines(const Formatter& f) {
    return (f.planarOption == 0 ? f.frameLines : f.frameLines / 2) + static_cast<ptrdiff_t>(f.bottomPadLines);
}

// Hands a line of the walks to their callbacks: as its position (LineAt) to a callback that
// takes one, else as the raster pointer.
template <class LineFn, class... Planes>
[[gnu::always_inline]] inline void CallLine(LineFn& fn, const uint8_t* raster, const LineAt& at, Planes&&... planes) {
    if constexpr (std::is_invocable_v<LineFn&, const LineAt&, Planes...>) fn(at, std::forward<Planes>(planes)...);
    else fn(raster + at.Offset(), std::forward<Planes>(planes)...);
}

// Lines [firstLine, endLine) into 16-bit planes. lumaLineBytes: bytes of one luma plane line
// (the chroma lines are half as long); chromaRows: 1, or 2 for chroma planes of half height;
// rowBytes and field2: the raster's (RowBytes, Field2Offset). line(raster line, y, cb, cr)
// writes one line's samples and advances the three pointers (the line as a pointer or as
// a LineAt, see CallLine).
template <class LineFn>
void ReadLinesToPlanes(const Formatter& f, const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                       uint32_t endLine, ptrdiff_t rowBytes, ptrdiff_t field2, ptrdiff_t lumaLineBytes,
                       ptrdiff_t chromaRows, LineFn&& line) {
    const ptrdiff_t h = PlanarLumaLines(f);
    uint8_t* lumaOut = output + static_cast<ptrdiff_t>(firstLine) * lumaLineBytes;
    uint8_t* cbOut = output + h * lumaLineBytes + (static_cast<ptrdiff_t>(firstLine) / chromaRows) * (lumaLineBytes / 2);
    uint8_t* crOut = cbOut + (h / chromaRows) * (lumaLineBytes / 2);
    LinePairAt lp = FirstLinePairAt(f, rowBytes, field2, firstLine);
    for (uint32_t pair = firstLine / 2; pair < endLine / 2; ++pair) {
        for (const LineAt& l : {lp.a, lp.b}) CallLine(line, raster, l, lumaOut, cbOut, crOut);
        lp.a.line += lp.advance;
        lp.b.line += lp.advance;
    }
}

// Lines [firstLine, endLine) into 8-bit planes, four lines a step (A, B and the two lines
// one pair further), a last step of two lines; planes420 (sampling codes 256 and 512) keeps
// one chroma line per two: the rounded-up means of A with B and A' with B' for scan codes
// 64, 128, 256, else of A with A' and B with B' (a last two-line step A with B; one mean a
// step with planarOption). lineBytes(raster line, y, cb, cr) converts one line to bytes (the
// line as a pointer or as a LineAt, see CallLine).
// Answers -5 for a chroma line wider than the scratch rows (before writing) and for an odd
// line count (after the whole steps).
template <class LineBytesFn>
FormatterResult ReadLinesToBytePlanes(const Formatter& f, const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                                      uint32_t endLine, ptrdiff_t rowBytes, ptrdiff_t field2, bool planes420,
                                      LineBytesFn&& lineBytes) {
    const ptrdiff_t w = f.frameWidth;
    const ptrdiff_t v = planes420 ? 2 : 1;
    const ptrdiff_t h = PlanarLumaLines(f);
    const ptrdiff_t cw = w / 2;
    uint8_t* lumaOut = output + static_cast<ptrdiff_t>(firstLine) * w;
    uint8_t* cbOut = output + h * w + (static_cast<ptrdiff_t>(firstLine) / v) * cw;
    uint8_t* crOut = cbOut + (h / v) * cw;
    const LinePairAt lp = FirstLinePairAt(f, rowBytes, field2, firstLine);
    LineAt a = lp.a;
    LineAt b = lp.b;
    const ptrdiff_t nextLine = lp.advance;  // from A to A'
    // Means of A with B (and A' with B') for these scan codes, else A with A', B with B'.
    const bool meanAcrossPair = f.scanCode == 64 || f.scanCode == 128 || f.scanCode == 256;

    // Scratch chroma of one line for the 4:2:0 means (the planes are not read back).
    uint8_t scratch[4][2048];
    auto average = [&](const uint8_t* x, const uint8_t* y, uint8_t* out) {
        ptrdiff_t k = 0;
        for (; k + 16 <= cw; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k))));
        for (; k < cw; ++k) out[k] = static_cast<uint8_t>((x[k] + y[k] + 1) >> 1);
    };
    if (planes420 && cw > 2048) return kFormatterBadSize;

    const uint32_t lines = endLine > firstLine ? endLine - firstLine : 0;
    const uint32_t steps = lines / 4;
    const uint32_t rest = lines % 4;
    for (uint32_t step = 0; step <= steps; ++step) {
        const bool last = step == steps;
        if (last && rest != 2) break;
        const LineAt src[4] = {a, b, {a.line + nextLine, a.field}, {b.line + nextLine, b.field}};
        const int count = last ? 2 : 4;
        if (!planes420) {
            for (int i = 0; i < count; ++i) {
                CallLine(lineBytes, raster, src[i], lumaOut, cbOut, crOut);
                lumaOut += w;
                cbOut += cw;
                crOut += cw;
            }
        } else {
            // Chroma of each line into scratch: Cb in [i], Cr of the same line follows it.
            uint8_t crScratch[4][2048];
            for (int i = 0; i < count; ++i) {
                CallLine(lineBytes, raster, src[i], lumaOut, +scratch[i], +crScratch[i]);
                lumaOut += w;
            }
            int x1 = 0, y1 = 1, x2 = 2, y2 = 3;  // A with B, A' with B'
            if (!meanAcrossPair && !last) {
                x1 = 0, y1 = 2, x2 = 1, y2 = 3;  // A with A', B with B'
            }
            const int means = (last || f.planarOption != 0) ? 1 : 2;
            for (int i = 0; i < means; ++i) {
                average(scratch[i == 0 ? x1 : x2], scratch[i == 0 ? y1 : y2], cbOut);
                average(crScratch[i == 0 ? x1 : x2], crScratch[i == 0 ? y1 : y2], crOut);
                cbOut += cw;
                crOut += cw;
            }
        }
        a.line += 2 * nextLine;
        b.line += 2 * nextLine;
    }
    if (rest == 1 || rest == 3) return kFormatterBadSize;
    return kFormatterOk;
}

}  // namespace inputwalk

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
// so fields stored one after the other come back in frame order. Every walk checks its line
// range first: it reads only the frame's lines and writes only the planes' lines, or writes
// nothing and answers -5.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

// ---- Line ranges ---------------------------------------------------------------------------

// Luma lines before the chroma planes.
inline ptrdiff_t PlanarLumaLines(const Formatter& f) {
    return (f.planarOption == 0 ? f.frameLines : f.frameLines / 2) + static_cast<ptrdiff_t>(f.bottomPadLines);
}

// The frame lines a call may take: an even firstLine and endLine within the frame (lines
// from endLine on are not the frame's, and the planes hold no line for them).
inline bool LineRangeValid(const Formatter& f, uint32_t firstLine, uint32_t endLine) {
    return firstLine % 2 == 0 && endLine <= f.frameLines;
}
// True when lines [start, start + count) lie within a plane of planeLines lines.
inline bool WithinPlane(ptrdiff_t start, ptrdiff_t count, ptrdiff_t planeLines) {
    return start >= 0 && count >= 0 && start + count <= planeLines;
}

// Word planes take every line of the whole pairs of [firstLine, endLine): line l to luma line
// l and to chroma line firstLine / chromaRows + (l - firstLine), in planes of PlanarLumaLines
// and PlanarLumaLines / chromaRows lines. -5 for a range LineRangeValid refuses or lines
// outside the planes, else 0 (also when no pair is read).
inline FormatterResult WordPlanesRefusal(const Formatter& f, uint32_t firstLine, uint32_t endLine,
                                         ptrdiff_t chromaRows) {
    if (!LineRangeValid(f, firstLine, endLine)) return kFormatterBadSize;
    const ptrdiff_t lines = static_cast<ptrdiff_t>(endLine / 2 * 2) - static_cast<ptrdiff_t>(firstLine);
    if (lines <= 0) return kFormatterOk;
    const ptrdiff_t h = PlanarLumaLines(f), v = chromaRows < 1 ? 1 : chromaRows;
    if (!WithinPlane(firstLine, lines, h) || !WithinPlane(firstLine / v, lines, h / v)) return kFormatterBadSize;
    return kFormatterOk;
}

// ---- Line walks ----------------------------------------------------------------------------

// The walks hand each line to their callback as the pair they walk holds it: a raster pointer
// (LinePair) or a position (LinePairAt, line and field apart). LineAhead steps either.
inline const uint8_t* LineAhead(const uint8_t* line, ptrdiff_t bytes) { return line + bytes; }
inline LineAt LineAhead(const LineAt& line, ptrdiff_t bytes) { return {line.line + bytes, line.field}; }

// True for a line callback that takes a position (LineAt) rather than a raster pointer.
template <class LineFn>
inline constexpr bool kTakesLineAt = std::is_invocable_v<LineFn&, const LineAt&, uint8_t*&, uint8_t*&, uint8_t*&>;

// The line pair of frame line firstLine as the callback takes its lines: positions
// (FirstLinePairAt) or pointers into the raster (FirstLinePair).
template <class LineFn>
inline auto FirstLinePairFor(const Formatter& f, const uint8_t* raster, ptrdiff_t rowBytes, ptrdiff_t field2,
                             uint32_t firstLine) {
    if constexpr (kTakesLineAt<LineFn>) return FirstLinePairAt(f, rowBytes, field2, firstLine);
    else return FirstLinePair(f, raster, rowBytes, field2, firstLine);
}

// Lines [firstLine, endLine) into 16-bit planes from the line pair `lp` of firstLine (a
// LinePair of FirstLinePair or LinePairOf for another interleave, or a LinePairAt);
// lumaLineBytes, chromaRows and line as for ReadLinesToPlanes, line taking the pair's lines.
// Answers WordPlanesRefusal first.
template <class Pair, class LineFn>
[[nodiscard]] FormatterResult ReadLinePairsToPlanes(const Formatter& f, Pair lp, uint8_t* output,
                                                    uint32_t firstLine, uint32_t endLine, ptrdiff_t lumaLineBytes,
                                                    ptrdiff_t chromaRows, LineFn&& line) {
    if (const FormatterResult r = WordPlanesRefusal(f, firstLine, endLine, chromaRows); r != kFormatterOk) return r;
    const ptrdiff_t h = PlanarLumaLines(f), v = chromaRows < 1 ? 1 : chromaRows;
    uint8_t* lumaOut = output + static_cast<ptrdiff_t>(firstLine) * lumaLineBytes;
    uint8_t* cbOut = output + h * lumaLineBytes + (static_cast<ptrdiff_t>(firstLine) / v) * (lumaLineBytes / 2);
    uint8_t* crOut = cbOut + (h / v) * (lumaLineBytes / 2);
    for (uint32_t pair = firstLine / 2; pair < endLine / 2; ++pair) {
        for (const auto& l : {lp.a, lp.b}) line(l, lumaOut, cbOut, crOut);
        lp.a = LineAhead(lp.a, lp.advance);
        lp.b = LineAhead(lp.b, lp.advance);
    }
    return kFormatterOk;
}

// The same from the raster (interleave 1). lumaLineBytes: bytes of one luma plane line
// (the chroma lines are half as long); chromaRows: 1, or 2 for chroma planes of half height;
// rowBytes and field2: the raster's (RowBytes, Field2Offset). line(raster line, y, cb, cr)
// writes one line's samples and advances the three pointers; it takes the line as a pointer
// into the raster or as its position (a LineAt, for layouts of two planes).
template <class LineFn>
[[nodiscard]] FormatterResult ReadLinesToPlanes(const Formatter& f, const uint8_t* raster, uint8_t* output,
                                                uint32_t firstLine, uint32_t endLine, ptrdiff_t rowBytes,
                                                ptrdiff_t field2, ptrdiff_t lumaLineBytes, ptrdiff_t chromaRows,
                                                LineFn&& line) {
    if (const FormatterResult r = WordPlanesRefusal(f, firstLine, endLine, chromaRows); r != kFormatterOk) return r;
    return ReadLinePairsToPlanes(f, FirstLinePairFor<LineFn>(f, raster, rowBytes, field2, firstLine), output,
                                 firstLine, endLine, lumaLineBytes, chromaRows, line);
}

// 4:2:0 byte planes: each chroma line the mean of the two lines of one pair (A with B) for
// scan codes 64, 128 and 256, else of the same line of two pairs (A with A', B with B').
inline bool MeanAcrossPair(uint32_t scanCode) { return scanCode == 64 || scanCode == 128 || scanCode == 256; }

// Where a byte-plane call writes: four-line steps (A, B and the two lines one pair further)
// and, when lastPair, one two-line step; Y lines from yStart, chroma lines from chromaStart.
// With planarOption (half) the planes keep one Y line a pair (the A lines) and one 4:2:0
// chroma line a step (none for the last pair); 4:2:2 chroma has no half-height planes.
struct BytePlaneWalk {
    uint32_t groups = 0;
    bool lastPair = false;
    bool planes420 = false;
    bool half = false;
    ptrdiff_t planeLines = 0;  // lines of the Y plane
    ptrdiff_t yStart = 0, chromaStart = 0;
    FormatterResult refusal = kFormatterOk;  // 0: go on

    bool Converts() const { return groups > 0 || lastPair; }
    // Lines a step writes: four (two) Y lines, or the A lines alone with planarOption; 4:2:2
    // chroma for each line, 4:2:0 two means a step (one with planarOption), one for the last
    // pair (none with planarOption).
    ptrdiff_t LumaLines(bool last) const { return (last ? 2 : 4) / (half ? 2 : 1); }
    ptrdiff_t ChromaLines(bool last) const {
        if (!planes420) return last ? 2 : 4;
        return last ? (half ? 0 : 1) : (half ? 1 : 2);
    }
    ptrdiff_t ChromaPlaneLines() const { return planeLines / (planes420 ? 2 : 1); }
    bool Fits() const {
        const ptrdiff_t g = groups, l = lastPair ? 1 : 0;
        return WithinPlane(yStart, g * LumaLines(false) + l * LumaLines(true), planeLines) &&
               WithinPlane(chromaStart, g * ChromaLines(false) + l * ChromaLines(true), ChromaPlaneLines());
    }
};

// The walk of lines [firstLine, endLine) into byte planes (4:2:0 chroma planes when planes420),
// or its refusal before anything is written: 12 when a step would convert lines for a sampling
// code without byte planes (other than 1, 256, 512, or 1 with planarOption); -5 for a range
// LineRangeValid refuses, an odd line count or lines outside the planes.
inline BytePlaneWalk PlanBytePlanes(const Formatter& f, uint32_t firstLine, uint32_t endLine, bool planes420) {
    BytePlaneWalk walk;
    const uint32_t lines = endLine > firstLine ? endLine - firstLine : 0;
    walk.groups = lines / 4;
    walk.lastPair = lines % 4 == 2;
    walk.planes420 = planes420;
    walk.half = f.planarOption != 0;
    walk.planeLines = PlanarLumaLines(f);
    walk.yStart = walk.half ? firstLine / 2 : firstLine;
    walk.chromaStart = !planes420 ? firstLine : (walk.half ? firstLine / 4 : firstLine / 2);
    const bool sampled = planes420 || (f.samplingCode == 1 && !walk.half);
    if (walk.Converts() && !sampled) walk.refusal = kFormatterBadSampling;
    else if (!LineRangeValid(f, firstLine, endLine) || lines % 2 != 0 || (walk.Converts() && !walk.Fits()))
        walk.refusal = kFormatterBadSize;
    return walk;
}

// Scratch rows of ReadLinesToBytePlanes: the widest chroma line of its 4:2:0 planes.
inline constexpr ptrdiff_t kBytePlaneScratch = 2048;

// Lines [firstLine, endLine) into 8-bit planes by PlanBytePlanes' walk: planes420 (sampling
// codes 256 and 512) keeps one chroma line per two: the rounded-up means of A with B and A'
// with B' for scan codes 64, 128, 256, else of A with A' and B with B' (a last two-line step
// A with B). lineBytes(raster line, y, cb, cr) converts one line to bytes (the line as for
// ReadLinesToPlanes). Answers -5 for a
// 4:2:0 chroma line wider than the scratch rows and the walk's refusal, before writing.
template <class LineBytesFn>
FormatterResult ReadLinesToBytePlanes(const Formatter& f, const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                                      uint32_t endLine, ptrdiff_t rowBytes, ptrdiff_t field2, bool planes420,
                                      LineBytesFn&& lineBytes) {
    const ptrdiff_t w = f.frameWidth;
    const ptrdiff_t cw = w / 2;
    if (planes420 && cw > kBytePlaneScratch) return kFormatterBadSize;
    const BytePlaneWalk walk = PlanBytePlanes(f, firstLine, endLine, planes420);
    if (walk.refusal != kFormatterOk) return walk.refusal;
    if (!walk.Converts()) return kFormatterOk;

    uint8_t* lumaOut = output + walk.yStart * w;
    uint8_t* cbOut = output + walk.planeLines * w + walk.chromaStart * cw;
    uint8_t* crOut = cbOut + walk.ChromaPlaneLines() * cw;
    const auto lp = FirstLinePairFor<LineBytesFn>(f, raster, rowBytes, field2, firstLine);
    auto a = lp.a;
    auto b = lp.b;
    const ptrdiff_t nextLine = lp.advance;  // from A to A'
    // Means of A with B (and A' with B') for these scan codes, else A with A', B with B'.
    const bool meanAcrossPair = MeanAcrossPair(f.scanCode);

    // Scratch chroma of one line for the 4:2:0 means (the planes are not read back), and the
    // luma of the B lines that half-height planes do not keep (4:2:0 only, as wide).
    uint8_t scratch[4][kBytePlaneScratch];
    uint8_t crScratch[4][kBytePlaneScratch];
    uint8_t lumaScratch[2 * kBytePlaneScratch];
    auto average = [&](const uint8_t* x, const uint8_t* y, uint8_t* out) {
        ptrdiff_t k = 0;
        for (; k + 16 <= cw; k += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                             _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + k))));
        for (; k < cw; ++k) out[k] = static_cast<uint8_t>((x[k] + y[k] + 1) >> 1);
    };

    for (uint32_t step = 0; step <= walk.groups; ++step) {
        const bool last = step == walk.groups;
        if (last && !walk.lastPair) break;
        const decltype(a) src[4] = {a, b, LineAhead(a, nextLine), LineAhead(b, nextLine)};
        const int count = last ? 2 : 4;
        if (!planes420) {
            for (int i = 0; i < count; ++i) {
                lineBytes(src[i], lumaOut, cbOut, crOut);
                lumaOut += w;
                cbOut += cw;
                crOut += cw;
            }
        } else {
            // Chroma of each line into scratch: Cb in [i], Cr of the same line in crScratch[i].
            for (int i = 0; i < count; ++i) {
                const bool kept = !walk.half || i % 2 == 0;
                lineBytes(src[i], kept ? lumaOut : lumaScratch, scratch[i], crScratch[i]);
                if (kept) lumaOut += w;
            }
            int x1 = 0, y1 = 1, x2 = 2, y2 = 3;  // A with B, A' with B'
            if (!meanAcrossPair && !last) {
                x1 = 0, y1 = 2, x2 = 1, y2 = 3;  // A with A', B with B'
            }
            const ptrdiff_t means = walk.ChromaLines(last);
            for (ptrdiff_t i = 0; i < means; ++i) {
                average(scratch[i == 0 ? x1 : x2], scratch[i == 0 ? y1 : y2], cbOut);
                average(crScratch[i == 0 ? x1 : x2], crScratch[i == 0 ? y1 : y2], crOut);
                cbOut += cw;
                crOut += cw;
            }
        }
        a = LineAhead(a, 2 * nextLine);
        b = LineAhead(b, 2 * nextLine);
    }
    return kFormatterOk;
}

}  // namespace inputwalk

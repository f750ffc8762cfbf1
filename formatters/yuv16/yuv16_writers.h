// Block and line writers of the 4:2:2 YCbCr output layouts with 16-bit (or wider) elements,
// portable and SSE2, as templates on a layout policy: the shared set-up (checks, walk
// geometry, partial rows, chroma preparation of every macroblock of the call, Rec.601 ->
// Rec.709 conversion), the shared block walk and line plans, and the layout's elements.
//
// A layout policy L provides:
//   using Element;  static constexpr uint8_t kElementBytes;       raster element
//   Element Luma(int16_t), Chroma(int16_t)                         portable block elements
//   Element LumaLimited(int16_t), ChromaLimited(int16_t)           the SIMD elements, one by one
//   template <bool kChromaFirst, int kStep> void SimdRow(const blockwalk::YcbcrRow&)
//                                                                  one SIMD block row (step 1, 2, 4)
// and, for the line writers (8-bit planar samples v):
//   Element LineLuma(uint8_t), LineChroma(uint8_t)                 portable lines and SIMD tails
//   Element LineTailLuma(uint8_t), LineTailChroma(uint8_t)         SIMD 4:2:2 tail pairs
//   Element GroupLuma(uint8_t), GroupChroma(uint8_t)               SIMD groups, one by one
//   template <bool kChromaFirst> void SimdGroup(y, cb, cr, out)    16 pairs (32 pixels)
// SimdRows gives SimdRow and SimdGroup from a vector policy. A layout of another shape (two
// planes) takes BeginBlocks (the block set-up) and WriteLineRows (the line loop) with its own
// row packing.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/block_walk.h"
#include "formatters/chroma_prep.h"
#include "formatters/formatter.h"
#include "formatters/simd_helpers.h"
#include "formatters/yuv16/yuv16_samples.h"
#include "formatters/yuv8_line_writers.h"

namespace yuv16 {

// ---- SIMD rows and groups -----------------------------------------------------------------
// V, a vector policy:
//   using Vector;  static constexpr size_t kPairBytes;  static constexpr bool kLimitGroups;
//   Vector Luma(__m128i samples), Chroma(__m128i samples)      elements of eight decoded samples
//   Vector GroupLuma(__m128i v), GroupChroma(__m128i v)        of eight 8-bit line samples in
//                                                             16-bit lanes (limited to 1..254
//                                                             first when kLimitGroups)
//   template <bool kChromaFirst> void Store(ya, yb, cb, cr, out, pairs)
//       interleaves `pairs` (8, 4 or 2) pixel pairs: luma of pixels 0-7 (ya) and 8-15 (yb),
//       chroma of pairs 0-7; with fewer than 8 pairs only ya holds luma.
// WordVectors gives the vector pieces of 16-bit word layouts.

inline __m128i Clamp1To254(__m128i v) {
    return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}
constexpr uint8_t Clamp1To254(uint8_t v) { return v < 1 ? 1 : (v > 254 ? 254 : v); }

template <class V>
struct SimdRows {
    // One block row: step 1 eight pairs (luma 0-7 of each block, chroma 0-7), step 2 four
    // (luma 0-3 of each, chroma 0-3), step 4 two (luma 0-1 of each, chroma 0-1).
    template <bool kChromaFirst, int kStep>
    static void SimdRow(const blockwalk::YcbcrRow& r) {
        using simd::Load128;
        using simd::Load32;
        using simd::Load64;
        if constexpr (kStep == 1) {
            V::template Store<kChromaFirst>(V::Luma(Load128(r.luma)), V::Luma(Load128(r.lumaSecond)),
                                            V::Chroma(Load128(r.cb)), V::Chroma(Load128(r.cr)), r.out, 8);
        } else if constexpr (kStep == 2) {
            const auto y = V::Luma(_mm_unpacklo_epi64(Load64(r.luma), Load64(r.lumaSecond)));
            V::template Store<kChromaFirst>(y, y, V::Chroma(Load64(r.cb)), V::Chroma(Load64(r.cr)), r.out, 4);
        } else {
            const auto y = V::Luma(_mm_unpacklo_epi32(Load32(r.luma), Load32(r.lumaSecond)));
            V::template Store<kChromaFirst>(y, y, V::Chroma(Load32(r.cb)), V::Chroma(Load32(r.cr)), r.out, 2);
        }
    }

    // Sixteen pairs (32 pixels) of 8-bit line samples.
    template <bool kChromaFirst>
    static void SimdGroup(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out) {
        const __m128i zero = _mm_setzero_si128();
        auto load = [](const uint8_t* p) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            return V::kLimitGroups ? Clamp1To254(v) : v;
        };
        const __m128i y0 = load(y), y1 = load(y + 16), b = load(cb), r = load(cr);
        V::template Store<kChromaFirst>(V::GroupLuma(_mm_unpacklo_epi8(y0, zero)), V::GroupLuma(_mm_unpackhi_epi8(y0, zero)),
                                        V::GroupChroma(_mm_unpacklo_epi8(b, zero)),
                                        V::GroupChroma(_mm_unpacklo_epi8(r, zero)), out, 8);
        V::template Store<kChromaFirst>(V::GroupLuma(_mm_unpacklo_epi8(y1, zero)), V::GroupLuma(_mm_unpackhi_epi8(y1, zero)),
                                        V::GroupChroma(_mm_unpackhi_epi8(b, zero)),
                                        V::GroupChroma(_mm_unpackhi_epi8(r, zero)), out + 8 * V::kPairBytes, 8);
    }
};

struct WordVectors {
    using Vector = __m128i;
    static constexpr size_t kPairBytes = 8;
    static constexpr bool kLimitGroups = true;
    template <bool kChromaFirst>
    static void Store(__m128i ya, __m128i yb, __m128i cb, __m128i cr, uint8_t* out, int pairs) {
        StorePairs16<kChromaFirst>(ya, yb, cb, cr, out, pairs / 2);
    }
};

// ---- Block writer ------------------------------------------------------------------------------

// Reduced sizes walk within the macroblock only for the one-field scan codes; other divisors
// have no walk.
inline bool BlockWalkKnown(const Formatter& f) {
    if (f.resolutionDivisor == 1) return true;
    if (f.resolutionDivisor != 2 && f.resolutionDivisor != 4) return false;
    return f.scanCode == 16 || f.scanCode == 32 || f.scanCode == 512 || f.scanCode == 1024;
}

// Element positions of Y0, Cb, Y1, Cr in a pixel pair: Cb Y0 Cr Y1 for order code 2, else
// Y0 Cb Y1 Cr.
inline void SetOrderPositions(CDCTOutputFormatter& f) {
    const bool chromaFirst = f.orderCode == 2;
    f.orderPositions[0] = chromaFirst ? 1 : 0;
    f.orderPositions[1] = chromaFirst ? 0 : 1;
    f.orderPositions[2] = chromaFirst ? 3 : 2;
    f.orderPositions[3] = chromaFirst ? 2 : 3;
}

// Set-up of a block write: -1 before Initialize, -2 for a null pointer, 3 for a size or scan
// code without a walk (nothing touched); else 0 with the walk geometry for elements of
// `elementBytes` (the record's singleBuffer set to `singleBuffer` first), the partial rows,
// the chroma of each of the `count` macroblocks prepared to 4:2:2 (the form's preparation),
// Rec.601 -> Rec.709 when asked (`conversion`: the form's colour member) and the order
// positions. The caller's block area is left prepared and converted.
template <Form kForm, class Conversion>
FormatterResult BeginBlocks(CDCTOutputFormatter& f, const Conversion& conversion, int16_t* blocks, const uint8_t* dest,
                            uint32_t count, BlockPlacementRecord* record, uint8_t elementBytes, uint8_t singleBuffer) {
    if (f.ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    if (!BlockWalkKnown(f)) return kFormatterNotSupported;
    f.componentsPerPixel = 2;
    record->singleBuffer = singleBuffer;
    f.SetupBlockGeometry(record, elementBytes);
    blockwalk::ApplyPartialRows(f, *record);

    for (uint32_t m = 0; m < count; ++m) {
        int16_t* mb = blocks + blockwalk::kMacroblockSamples * static_cast<ptrdiff_t>(m);
        if constexpr (kForm == Form::kPortable) chromaprep::PrepareChromaPortable(f, mb, record->edgeFlag);
        else chromaprep::PrepareChromaSimd(f, mb, record->edgeFlag);
    }
    if (f.convert601To709 != 0)
        conversion.ConvertColorSpaceBlocks(blocks, blocks, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count),
                                           record);
    SetOrderPositions(f);
    return kFormatterOk;
}

// FormatBlocks of a layout: BeginBlocks, then every row of the walk written (SIMD: field-
// structured 32x8 macroblocks fold rows 4-7 beside rows 0-3).
template <class L, Form kForm, class Conversion>
FormatterResult WriteBlocks(CDCTOutputFormatter& f, const Conversion& conversion, int16_t* blocks, uint8_t* dest,
                            uint32_t count, BlockPlacementRecord* record) {
    if (const FormatterResult r = BeginBlocks<kForm>(f, conversion, blocks, dest, count, record, L::kElementBytes, 0);
        r != kFormatterOk)
        return r;
    if (count == 0) return kFormatterOk;

    using Element = typename L::Element;
    const uint16_t step = f.sampleStep;
    const uint16_t* pos = f.orderPositions;
    if constexpr (kForm == Form::kPortable) {
        constexpr blockwalk::WalkOptions kWalk{L::kElementBytes};
        blockwalk::WalkYcbcrRows<kWalk>(f, blocks, dest, count, *record, [&](const blockwalk::YcbcrRow& s) {
            blockwalk::WriteRowPairs<Element>(s, step, pos, L::Luma, L::Chroma);
        });
    } else {
        constexpr blockwalk::WalkOptions kWalk{L::kElementBytes, false, true};
        auto walk = [&](auto&& writeRow) { blockwalk::WalkYcbcrRows<kWalk>(f, blocks, dest, count, *record, writeRow); };
        using Row = blockwalk::YcbcrRow;
        const bool chromaFirst = f.orderCode == 2;
        switch (step) {
        case 1:
            chromaFirst ? walk([](const Row& r) { L::template SimdRow<true, 1>(r); })
                        : walk([](const Row& r) { L::template SimdRow<false, 1>(r); });
            break;
        case 2:
            chromaFirst ? walk([](const Row& r) { L::template SimdRow<true, 2>(r); })
                        : walk([](const Row& r) { L::template SimdRow<false, 2>(r); });
            break;
        case 4:
            chromaFirst ? walk([](const Row& r) { L::template SimdRow<true, 4>(r); })
                        : walk([](const Row& r) { L::template SimdRow<false, 4>(r); });
            break;
        default:
            walk([&](const Row& r) { blockwalk::WriteRowPairs<Element>(r, step, pos, L::LumaLimited, L::ChromaLimited); });
            break;
        }
    }
    return kFormatterOk;
}

// ---- Line writer -------------------------------------------------------------------------------

// `pairs` pixel pairs of 8-bit planar samples to one raster row. Portable: LineLuma /
// LineChroma. SIMD: groups of 16 pairs clamped (SimdGroup), the remaining pairs by the tail
// elements (4:2:2) or one by one as the groups (clampAll, the 4:2:0 lines).
template <class L, Form kForm>
void WriteLinePairs(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                    bool clampAll, uint8_t* out) {
    using Element = typename L::Element;
    constexpr size_t kE = sizeof(Element);
    uint32_t p = 0;
    if constexpr (kForm == Form::kSimd) {
        for (; p + 16 <= pairs; p += 16) {
            uint8_t* o = out + 4 * kE * p;
            if (chromaFirst) L::template SimdGroup<true>(y + 2 * p, cb + p, cr + p, o);
            else L::template SimdGroup<false>(y + 2 * p, cb + p, cr + p, o);
        }
    }
    const int py0 = chromaFirst ? 1 : 0, pcb = chromaFirst ? 0 : 1, py1 = chromaFirst ? 3 : 2, pcr = chromaFirst ? 2 : 3;
    auto put = [](uint8_t* o, int at, Element v) { std::memcpy(o + kE * static_cast<size_t>(at), &v, kE); };
    for (uint8_t* o = out + 4 * kE * p; p < pairs; ++p, o += 4 * kE) {
        if constexpr (kForm == Form::kPortable) {
            put(o, py0, L::LineLuma(y[2 * p]));
            put(o, pcb, L::LineChroma(cb[p]));
            put(o, py1, L::LineLuma(y[2 * p + 1]));
            put(o, pcr, L::LineChroma(cr[p]));
        } else if (clampAll) {
            put(o, py0, L::GroupLuma(y[2 * p]));
            put(o, pcb, L::GroupChroma(cb[p]));
            put(o, py1, L::GroupLuma(y[2 * p + 1]));
            put(o, pcr, L::GroupChroma(cr[p]));
        } else {
            put(o, py0, L::LineTailLuma(y[2 * p]));
            put(o, pcb, L::LineTailChroma(cb[p]));
            put(o, py1, L::LineTailLuma(y[2 * p + 1]));
            put(o, pcr, L::LineTailChroma(cr[p]));
        }
    }
}

// The line rows of a layout's FormatLines: planar 8-bit lines (luma frameWidth, Cb and Cr
// frameWidth / 2) to raster rows from dest; row(y, cb, cr, pairs, clampAll, out) packs one
// row (clampAll: the 4:2:0 rows, limited throughout in the SIMD forms). Sampling code 1:
// `lineCount` 4:2:2 lines, the sources of each line where the previous one's end, rows
// outputRowBytes (or `pairBytes` a pair) apart (SIMD: times the record's lineInterleave when
// lineCount is above 1), converted to Rec.709 first when asked; 256: 4:2:0 lines by the
// line plans. Answers -1, -2 (null pointers; a null record where it is read), 12 for other
// sampling codes, -5 for an odd width and -4 when converted lines find no line buffers,
// before writing.
template <bool kSimd, class Conversion, class RowFn>
FormatterResult WriteLineRows(CDCTOutputFormatter& f, const Conversion& conversion, const uint8_t* luma,
                              const uint8_t* cb, const uint8_t* cr, uint8_t* dest, uint32_t firstLine,
                              uint32_t lineCount, const BlockPlacementRecord* record, uint32_t pairBytes, RowFn&& row) {
    if (f.ready == 0) return kFormatterNotReady;
    if (luma == nullptr || cb == nullptr || cr == nullptr || dest == nullptr) return kFormatterNullPointer;
    if (f.samplingCode == 256) {
        if (record == nullptr) return kFormatterNullPointer;
        return yuv8lines::WriteLines420<kSimd>(
            f, luma, cb, cr, dest, lineCount, *record, pairBytes,
            [&row](const uint8_t* y, const uint8_t* b, const uint8_t* c, uint32_t pairs, uint8_t* out) {
                row(y, b, c, pairs, true, out);
            });
    }
    if (f.samplingCode != 1) return kFormatterBadSampling;
    const uint32_t w = f.frameWidth;
    if (w & 1u) return kFormatterBadSize;
    if (firstLine >= firstLine + lineCount) return kFormatterOk;  // no lines (or a count past 2^32)
    size_t rowStep = f.OutputRowBytesOr(static_cast<size_t>(pairBytes) * (w / 2));
    if (kSimd && lineCount > 1) {
        if (record == nullptr) return kFormatterNullPointer;
        rowStep *= record->lineInterleave;
    }
    const bool convert = f.convert601To709 != 0;
    // Converted lines go through the line buffers, which must hold this width.
    if (convert && (f.CheckLineBuffers() != kFormatterOk || f.lumaLine.bytes() < w || f.cbLine.bytes() < w / 2 ||
                    f.crLine.bytes() < w / 2))
        return kFormatterNoLineBuffers;

    for (uint32_t k = 0; k < lineCount; ++k) {
        const uint8_t* y = luma + static_cast<size_t>(k) * w;
        const uint8_t* b = cb + static_cast<size_t>(k) * (w / 2);
        const uint8_t* c = cr + static_cast<size_t>(k) * (w / 2);
        if (convert) {
            conversion.ConvertColorSpaceLines8(y, b, c, f.lumaLineAligned, f.cbLineAligned, f.crLineAligned);
            y = f.lumaLineAligned;
            b = f.cbLineAligned;
            c = f.crLineAligned;
        }
        row(y, b, c, w / 2, false, dest + static_cast<size_t>(k) * rowStep);
    }
    return kFormatterOk;
}

// FormatLines of a layout of one raster: WriteLineRows with the layout's elements.
template <class L, Form kForm, class Conversion>
FormatterResult WriteLines(CDCTOutputFormatter& f, const Conversion& conversion, const uint8_t* luma,
                           const uint8_t* cb, const uint8_t* cr, uint8_t* dest, uint32_t firstLine, uint32_t lineCount,
                           const BlockPlacementRecord* record) {
    const bool chromaFirst = f.orderCode == 2;
    return WriteLineRows<kForm == Form::kSimd>(
        f, conversion, luma, cb, cr, dest, firstLine, lineCount, record, 4 * sizeof(typename L::Element),
        [chromaFirst](const uint8_t* y, const uint8_t* b, const uint8_t* c, uint32_t pairs, bool clampAll,
                      uint8_t* out) { WriteLinePairs<L, kForm>(y, b, c, pairs, chromaFirst, clampAll, out); });
}

}  // namespace yuv16

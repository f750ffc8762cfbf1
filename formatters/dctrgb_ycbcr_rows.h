// Block writers of RGB-domain macroblocks into YCbCr rasters (formatters/dctrgb_ycbcr.h): the
// set-up, the pixel conversion of a row and the row walk that every layout shares, portable
// and SSE2; each layout policy packs the converted pairs of a row.
//
// Pixels, both forms: each sample s limited to 0..16383, t = 4 s (16-bit scale, 8-bit code
// x 256); Y = (a R + b G + c B + 8192) >> 14, Cb and Cr the same with 32768 x 16384 added,
// limited to 0..65535 (formatters/rgb_to_ycbcr.h at depth 16). The portable pairs take the
// mean of their two pixels' chroma, the SSE2 pairs their first pixel's.
//
// A layout policy L gives:
//   kWalk (blockwalk::WalkOptions), kComponents (componentsPerPixel), kElementBytes (bytes
//   of a geometry element), kSingleBuffer (the record's singleBuffer);
//   FormatterResult Begin(CDCTOutputFormatter&, BlockPlacementRecord&, uint8_t*& dest):
//       after the checks, before the geometry: its own checks, where its rows go;
//   static bool Walked(const Formatter&): the sizes and scan codes it writes;
//   void Portable(const RowPixels&, const uint16_t pos[4], uint8_t* out, const BlockRow&);
//   template <bool kChromaFirst> void Simd(const RowVectors&, uint8_t* out, const BlockRow&).
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "formatters/block_walk.h"
#include "formatters/chroma_prep.h"
#include "formatters/dctrgb_ycbcr.h"
#include "formatters/formatter.h"
#include "formatters/rgb_to_ycbcr.h"
#include "formatters/simd_helpers.h"
#include "formatters/yuv16/yuv16_samples.h"

namespace dctrgb {

// ---- Set-up --------------------------------------------------------------------------------

// -1 while not ready, -2 for a null block area, destination or record; 0 to go on.
inline FormatterResult Check(const CDCTOutputFormatter& f, const void* blocks, const void* dest,
                             const BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    return kFormatterOk;
}

// componentsPerPixel, the record's singleBuffer, the walk geometry for elements of
// `elementBytes`, the partial rows and the pair positions (Cb Y0 Cr Y1 for order code 2, else
// Y0 Cb Y1 Cr).
inline void Setup(CDCTOutputFormatter& f, BlockPlacementRecord& record, uint8_t components, uint8_t elementBytes,
                  uint8_t singleBuffer) {
    f.componentsPerPixel = components;
    record.singleBuffer = singleBuffer;
    f.SetupBlockGeometry(&record, elementBytes);
    blockwalk::ApplyPartialRows(f, record);
    const bool chromaFirst = f.orderCode == 2;
    f.orderPositions[0] = chromaFirst ? 1 : 0;
    f.orderPositions[1] = chromaFirst ? 0 : 1;
    f.orderPositions[2] = chromaFirst ? 3 : 2;
    f.orderPositions[3] = chromaFirst ? 2 : 3;
}

// ---- Pixels of a row -----------------------------------------------------------------------

// The 16-bit-scale value of a sample: s limited to 0..16383, times 4.
constexpr int32_t Scale16(int16_t s) { return 4 * chromaprep::ClampSample14(s); }

// Portable: Y, Cb, Cr of the row's pixels (2 pairs of them), 16-bit scale.
struct RowPixels {
    uint16_t y[16], cb[16], cr[16];
    uint32_t pairs;
    // The pair's chroma: the mean of its two pixels', rounded down.
    uint16_t MeanCb(uint32_t i) const { return static_cast<uint16_t>((cb[2 * i] + cb[2 * i + 1]) >> 1); }
    uint16_t MeanCr(uint32_t i) const { return static_cast<uint16_t>((cr[2 * i] + cr[2 * i + 1]) >> 1); }
};

inline void ConvertRow(const rgbycc::RgbMatrix& m, const blockwalk::RgbRow& row, uint16_t step, RowPixels& p) {
    uint16_t s[3][16];
    p.pairs = blockwalk::GatherRgbRow(row, step, s);
    auto limit = [](int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); };
    for (uint32_t i = 0; i < 2 * p.pairs; ++i) {
        const rgbycc::YCbCr v = rgbycc::ConvertRgb(m, Scale16(static_cast<int16_t>(s[0][i])),
                                                   Scale16(static_cast<int16_t>(s[1][i])),
                                                   Scale16(static_cast<int16_t>(s[2][i])), 16);
        p.y[i] = static_cast<uint16_t>(v.y);  // 0..65532: the luma weights sum to 1
        p.cb[i] = limit(v.cb);
        p.cr[i] = limit(v.cr);
    }
}

// SSE2: the pairs of a row at 16-bit scale: luma of pixels 0-7 (ya) and 8-15 (yb), Cb and
// Cr of pairs 0-7 from each pair's first pixel; rows of fewer than eight pairs (reduced sizes)
// hold their pixels from lane 0 of ya and their pairs from lane 0 of cb and cr.
struct RowVectors {
    __m128i ya, yb, cb, cr;
    uint32_t pairs;
};

inline RowVectors ConvertRowSimd(const rgbycc::Weights& w, const blockwalk::RgbRow& row, uint16_t step) {
    __m128i c[3][2];
    uint32_t pairs = 8;
    if (step <= 1) {
        for (int k = 0; k < 3; ++k) {
            c[k][0] = simd::Load128(row.left[k]);
            c[k][1] = simd::Load128(row.right[k]);
        }
    } else {
        alignas(16) uint16_t s[3][16] = {};
        pairs = blockwalk::GatherRgbRow(row, step, s);
        for (int k = 0; k < 3; ++k) {
            c[k][0] = _mm_load_si128(reinterpret_cast<const __m128i*>(s[k]));
            c[k][1] = _mm_load_si128(reinterpret_cast<const __m128i*>(s[k] + 8));
        }
    }
    __m128i t[3][2], first[3];
    for (int k = 0; k < 3; ++k) {
        for (int h = 0; h < 2; ++h) t[k][h] = _mm_slli_epi16(chromaprep::ClampSample14(c[k][h]), 2);
        first[k] = yuv16::EvenWords(t[k][0], t[k][1]);  // the pairs' first pixels
    }
    return {rgbycc::Scale16(rgbycc::LumaSums(w, t[0][0], t[1][0], t[2][0]), 0),
            rgbycc::Scale16(rgbycc::LumaSums(w, t[0][1], t[1][1], t[2][1]), 0),
            rgbycc::Scale16(rgbycc::CbSums(w, first[0], first[1], first[2]), 32768),
            rgbycc::Scale16(rgbycc::CrSums(w, first[0], first[1], first[2]), 32768), pairs};
}

// The SIMD 16-bit limits 256..65279 (8-bit codes 1..254 in the top byte) on every lane.
inline __m128i LimitOperands(__m128i v) {
    return simd::ClampU16(v, _mm_set1_epi16(static_cast<short>(yuv16::kOperandMin)),
                          _mm_set1_epi16(static_cast<short>(yuv16::kOperandMax)));
}
// The row's pairs with every value so limited.
struct PairVectors {
    __m128i ya, yb, cb, cr;
};
inline PairVectors Limited(const RowVectors& v) {
    return {LimitOperands(v.ya), LimitOperands(v.yb), LimitOperands(v.cb), LimitOperands(v.cr)};
}

// ---- Packing helpers -------------------------------------------------------------------------

// One pixel pair of elements T: Y0, Cb, Y1, Cr at element positions pos[0..3].
template <class T>
inline void PutPair(uint8_t* out, const uint16_t pos[4], T y0, T cb, T y1, T cr) {
    std::memcpy(out + sizeof(T) * pos[0], &y0, sizeof(T));
    std::memcpy(out + sizeof(T) * pos[1], &cb, sizeof(T));
    std::memcpy(out + sizeof(T) * pos[2], &y1, sizeof(T));
    std::memcpy(out + sizeof(T) * pos[3], &cr, sizeof(T));
}

// store(p) writes eight pairs of kPairBytes at p: straight to out for a whole row, else into
// a scratch row whose first `pairs` pairs then go to out.
template <size_t kPairBytes, class StoreFn>
[[gnu::always_inline]] inline void StoreRow(uint8_t* out, uint32_t pairs, StoreFn&& store) {
    if (pairs == 8) {
        store(out);
        return;
    }
    alignas(16) uint8_t scratch[8 * kPairBytes];
    store(scratch);
    std::memcpy(out, scratch, kPairBytes * pairs);
}

// ---- Walk and block operation -----------------------------------------------------------------

template <class L>
void WriteRowsPortable(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                       const BlockPlacementRecord& record, const L& layout) {
    const rgbycc::RgbMatrix& m = rgbycc::MatrixFor(f.useRec601Matrix);
    const uint16_t step = f.sampleStep;
    const uint16_t* pos = f.orderPositions;
    blockwalk::WalkRgbRows<L::kWalk>(f, blocks, dest, count, record,
                                     [&](const blockwalk::RgbRow& row, const blockwalk::BlockRow& b) {
                                         RowPixels p;
                                         ConvertRow(m, row, step, p);
                                         layout.Portable(p, pos, row.out, b);
                                     });
}

template <class L>
void WriteRowsSimd(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                   const BlockPlacementRecord& record, const L& layout) {
    const rgbycc::Weights w(rgbycc::MatrixFor(f.useRec601Matrix));
    const uint16_t step = f.sampleStep;
    auto walk = [&](auto chromaFirst) {
        blockwalk::WalkRgbRows<L::kWalk>(f, blocks, dest, count, record,
                                         [&](const blockwalk::RgbRow& row, const blockwalk::BlockRow& b) {
                                             layout.template Simd<decltype(chromaFirst)::value>(
                                                 ConvertRowSimd(w, row, step), row.out, b);
                                         });
    };
    if (f.orderCode == 2) walk(std::true_type{});
    else walk(std::false_type{});
}

// Both forms walk as the portable walk does, at every size the layout writes.
template <class L, bool kSimd>
FormatterResult WriteBlocks(CDCTOutputFormatter& f, int16_t* blocks, uint8_t* dest, uint32_t count,
                            BlockPlacementRecord* record) {
    if (const FormatterResult r = Check(f, blocks, dest, record); r != kFormatterOk) return r;
    L layout{};
    if (const FormatterResult r = layout.Begin(f, *record, dest); r != kFormatterOk) return r;
    Setup(f, *record, L::kComponents, L::kElementBytes, L::kSingleBuffer);
    if (f.samplingCode != 1 || !L::Walked(f)) return kFormatterNotSupported;
    if (count == 0) return kFormatterOk;
    if constexpr (kSimd) WriteRowsSimd(f, blocks, dest, count, *record, layout);
    else WriteRowsPortable(f, blocks, dest, count, *record, layout);
    return kFormatterOk;
}

template <class L, bool kSimd>
FormatterResult OutputFormatter<L, kSimd>::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t, uint32_t count,
                                                        BlockPlacementRecord* record) {
    return WriteBlocks<L, kSimd>(*this, blocks, dest, count, record);
}

// Layouts written from the destination itself.
struct RasterRows {
    FormatterResult Begin(CDCTOutputFormatter&, BlockPlacementRecord&, uint8_t*&) { return kFormatterOk; }
};

}  // namespace dctrgb

// 8-bit 4:2:2 YCbCr output formatters: chroma preparation, colour conversion and the
// row writers on the shared block walk, portable and SSE2.
#include "formatters/yuv8_output.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "formatters/block_walk.h"
#include "formatters/chroma_prep.h"
#include "formatters/simd_helpers.h"

namespace {

using chromaprep::PrepareChromaPortable;
using chromaprep::PrepareChromaSimd;
using simd::Load128;
using simd::Load32;
using simd::Load64;

// The 8-bit writers' walk: byte elements, the 32x8 macroblock's lower rows on the upper
// rows' lines.
constexpr blockwalk::WalkOptions kWalk{};
using RowSources = blockwalk::YcbcrRow;

template <class RowFn>
void WalkBlockRows(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                   const BlockPlacementRecord& record, RowFn&& row) {
    blockwalk::WalkYcbcrRows<kWalk>(f, blocks, dest, count, record, row);
}

// ---------------------------------------------------------------------------------------
// SSE2 rows: bytes (s + 32) >> 6 saturated to 0..255, then clamped to 1..254.

inline __m128i ToBytes(__m128i a, __m128i b) {
    const __m128i half = _mm_set1_epi16(32);
    const __m128i v = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(a, half), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(b, half), 6));
    return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}

inline uint8_t ToByteClamped(int s) {
    int v = (s + 32) >> 6;
    v = v < 1 ? 1 : (v > 254 ? 254 : v);
    return static_cast<uint8_t>(v);
}

template <bool kChromaFirst>
inline __m128i Interleave(__m128i y, __m128i cbcr, bool high) {
    if (kChromaFirst) return high ? _mm_unpackhi_epi8(cbcr, y) : _mm_unpacklo_epi8(cbcr, y);
    return high ? _mm_unpackhi_epi8(y, cbcr) : _mm_unpacklo_epi8(y, cbcr);
}

template <bool kChromaFirst>
void WriteRowFull(const RowSources& s) {
    const __m128i y = ToBytes(Load128(s.luma), Load128(s.lumaSecond));
    const __m128i c = ToBytes(Load128(s.cb), Load128(s.cr));  // cb0..7 cr0..7
    const __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.out), Interleave<kChromaFirst>(y, cbcr, false));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.out + 16), Interleave<kChromaFirst>(y, cbcr, true));
}

template <bool kChromaFirst>
void WriteRowHalf(const RowSources& s) {
    const __m128i y = ToBytes(_mm_unpacklo_epi64(Load64(s.luma), Load64(s.lumaSecond)), _mm_setzero_si128());
    const __m128i c = ToBytes(_mm_unpacklo_epi64(Load64(s.cb), Load64(s.cr)), _mm_setzero_si128());
    const __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.out), Interleave<kChromaFirst>(y, cbcr, false));
}

template <bool kChromaFirst>
void WriteRowQuarter(const RowSources& s) {
    const __m128i y = ToBytes(_mm_unpacklo_epi32(Load32(s.luma), Load32(s.lumaSecond)), _mm_setzero_si128());
    const __m128i c = ToBytes(_mm_unpacklo_epi32(Load32(s.cb), Load32(s.cr)), _mm_setzero_si128());
    const __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.out), Interleave<kChromaFirst>(y, cbcr, false));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CBaseDCTOutputFormatter_YUV_UCHAR

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR::Initialize(const FormatterInfo_t* info) {
    return InitializeWithMember(info, baseConversion);
}

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                                uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    componentsPerPixel = 2;

    PrepareChromaPortable(*this, blocks, record->edgeFlag);
    // Rec.709 rasters: converted after the preparation, as in the SIMD form.
    if (convert601To709 != 0)
        baseConversion.ConvertColorSpaceBlocks(blocks, blocks, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count),
                                               record);

    record->singleBuffer = 0;
    SetupBlockGeometry(record, 1);
    blockwalk::ApplyPartialRows(*this, *record);

    if (orderCode == 2) {
        orderPositions[0] = 1;
        orderPositions[1] = 0;
        orderPositions[2] = 3;
        orderPositions[3] = 2;
    } else {
        orderPositions[0] = 0;
        orderPositions[1] = 1;
        orderPositions[2] = 2;
        orderPositions[3] = 3;
    }
    if (count == 0) return kFormatterOk;

    const uint16_t step = sampleStep;
    const uint16_t* pos = orderPositions;
    WalkBlockRows(*this, blocks, dest, count, *record, [&](const RowSources& s) {
        auto toByte = [](int v) { return ClipTable8[(v + 32) >> 6]; };
        blockwalk::WriteRowPairs<uint8_t>(s, step, pos, toByte, toByte);
    });
    return kFormatterOk;
}

// ---------------------------------------------------------------------------------------
// COptDCTOutputFormatter_YUV_UCHAR

FormatterResult COptDCTOutputFormatter_YUV_UCHAR::Initialize(const FormatterInfo_t* info) {
    return InitializeWithMember(info, optConversion);
}

FormatterResult COptDCTOutputFormatter_YUV_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                               uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    componentsPerPixel = 2;
    record->singleBuffer = 0;
    SetupBlockGeometry(record, 1);
    blockwalk::ApplyPartialRows(*this, *record);

    PrepareChromaSimd(*this, blocks, record->edgeFlag);
    if (convert601To709 != 0)
        optConversion.ConvertColorSpaceBlocks(blocks, blocks, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count),
                                              record);

    if (count == 0) return kFormatterOk;
    if (orderCode != 1 && orderCode != 2) return kFormatterOk;
    if (resolutionDivisor != 1 && resolutionDivisor != 2 && resolutionDivisor != 4) return kFormatterOk;

    const bool chromaFirst = orderCode == 2;
    static constexpr uint16_t kPos1[4] = {0, 1, 2, 3};
    static constexpr uint16_t kPos2[4] = {1, 0, 3, 2};
    const uint16_t step = sampleStep;
    // The row writer is chosen once per call, so that each walk runs one writer in line.
    auto walk = [&](auto&& writeRow) { WalkBlockRows(*this, blocks, dest, count, *record, writeRow); };
    switch (step) {
    case 1: {
        // Full size: the rows of the frame's macroblock shapes repeat call after call.
        auto replay = [&](auto&& writeRow) { walkCache_.Walk<kWalk>(*this, blocks, dest, count, *record, writeRow); };
        chromaFirst ? replay([](const RowSources& s) { WriteRowFull<true>(s); })
                    : replay([](const RowSources& s) { WriteRowFull<false>(s); });
        break;
    }
    case 2:
        chromaFirst ? walk([](const RowSources& s) { WriteRowHalf<true>(s); })
                    : walk([](const RowSources& s) { WriteRowHalf<false>(s); });
        break;
    case 4:
        chromaFirst ? walk([](const RowSources& s) { WriteRowQuarter<true>(s); })
                    : walk([](const RowSources& s) { WriteRowQuarter<false>(s); });
        break;
    default: {
        const uint16_t* pos = chromaFirst ? kPos2 : kPos1;
        walk([&](const RowSources& s) { blockwalk::WriteRowPairs<uint8_t>(s, step, pos, ToByteClamped, ToByteClamped); });
        break;
    }
    }
    return kFormatterOk;
}

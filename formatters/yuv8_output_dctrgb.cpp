// RGB-domain macroblocks to 8-bit 4:2:2 YCbCr: portable and SSE2 block writers.
//
// Per pixel, with R, G, B the samples read as unsigned 16-bit values:
//   portable: R, G, B >> 6 (0..1023), Q14 matrix, Y limited to 255, Cb / Cr clamped to 0..255;
//             a pair takes the mean of its two pixels' chroma.
//   SIMD:     R, G, B << 2 (8.8 fixed point, mod 65536), the same Q14 matrix in 32-bit lanes,
//             chroma + 128.0, each 8.8 result clamped to 0..65535, byte = >> 8 clamped to
//             1..254; a pair takes its first pixel's chroma.
#include "formatters/yuv8_output_dctrgb.h"

#include <emmintrin.h>

#include <cstddef>

#include "formatters/block_walk.h"
#include "formatters/dctrgb_ycbcr_rows.h"
#include "formatters/rgb_to_ycbcr.h"

namespace {

using blockwalk::GatherRgbRow;
using blockwalk::RgbRow;

// Common head of both forms: checks, geometry, positions. Returns 1 to go on to the walk,
// otherwise the result to answer.
FormatterResult Prepare(CDCTOutputFormatter& f, const int16_t* blocks, const uint8_t* dest,
                        BlockPlacementRecord* record, bool& walk) {
    walk = false;
    if (const FormatterResult r = dctrgb::Check(f, blocks, dest, record); r != kFormatterOk) return r;
    dctrgb::Setup(f, *record, 2, 1, 0);
    walk = true;
    return kFormatterOk;
}

// The RGB-domain rows of the 8-bit writers: byte elements.
template <class RowFn>
void WalkRgbRows(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                 const BlockPlacementRecord& record, RowFn&& row) {
    blockwalk::WalkRgbRows<blockwalk::WalkOptions{}>(f, blocks, dest, count, record, row);
}

// ---- portable pixel ----

rgbycc::YCbCr ConvertPortable(const rgbycc::RgbMatrix& m, uint16_t rs, uint16_t gs, uint16_t bs) {
    auto clamp255 = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    const rgbycc::YCbCr v = rgbycc::ConvertRgb(m, rs >> 6, gs >> 6, bs >> 6, 8);
    return {v.y > 255 ? 255 : v.y, clamp255(v.cb), clamp255(v.cr)};
}

// ---- SIMD pixels: 8 at a time ----

// Bytes of two 8-lane 8.8 vectors, clamped to 1..254.
inline __m128i ToBytes(__m128i a, __m128i b) {
    const __m128i v = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}

void WriteRowSimd(const rgbycc::Weights& w, const RgbRow& row, uint16_t step, bool chromaFirst) {
    alignas(16) uint16_t samples[3][16] = {};
    const uint32_t pairs = GatherRgbRow(row, step, samples);
    __m128i y[2], cb[2], cr[2];
    for (int h = 0; h < 2; ++h) {
        __m128i v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(samples[c] + 8 * h)), 2);
        const rgbycc::YCbCr8 p = rgbycc::ConvertScale16(w, v[0], v[1], v[2]);
        y[h] = p.y;
        cb[h] = p.cb;
        cr[h] = p.cr;
    }
    alignas(16) uint8_t yb[16], cbb[16], crb[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(yb), ToBytes(y[0], y[1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(cbb), ToBytes(cb[0], cb[1]));
    _mm_store_si128(reinterpret_cast<__m128i*>(crb), ToBytes(cr[0], cr[1]));
    // Pair i: Y of pixels 2i and 2i + 1, chroma of pixel 2i.
    const __m128i evenMask = _mm_set1_epi16(0x00FF);
    const __m128i cbEven = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(cbb)), evenMask);
    const __m128i crEven = _mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(crb)), evenMask);
    const __m128i cbcr = _mm_or_si128(cbEven, _mm_slli_epi16(crEven, 8));  // Cb Cr per pair
    const __m128i luma = _mm_load_si128(reinterpret_cast<const __m128i*>(yb));
    alignas(16) uint8_t packed[32];
    if (chromaFirst) {
        _mm_store_si128(reinterpret_cast<__m128i*>(packed), _mm_unpacklo_epi8(cbcr, luma));
        _mm_store_si128(reinterpret_cast<__m128i*>(packed + 16), _mm_unpackhi_epi8(cbcr, luma));
    } else {
        _mm_store_si128(reinterpret_cast<__m128i*>(packed), _mm_unpacklo_epi8(luma, cbcr));
        _mm_store_si128(reinterpret_cast<__m128i*>(packed + 16), _mm_unpackhi_epi8(luma, cbcr));
    }
    if (pairs == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.out), _mm_load_si128(reinterpret_cast<const __m128i*>(packed)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row.out + 16),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(packed + 16)));
    } else {
        for (uint32_t i = 0; i < 4 * pairs; ++i) row.out[i] = packed[i];
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

FormatterResult CBaseDCTRGBOutputFormatter_YUV_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                                   uint32_t count, BlockPlacementRecord* record) {
    bool walk = false;
    const FormatterResult head = Prepare(*this, blocks, dest, record, walk);
    if (!walk) return head;
    if (samplingCode != 1) return kFormatterNotSupported;
    if (count == 0) return kFormatterOk;
    const rgbycc::RgbMatrix& m = rgbycc::MatrixFor(useRec601Matrix);
    const uint16_t step = sampleStep;
    const uint16_t* pos = orderPositions;
    WalkRgbRows(*this, blocks, dest, count, *record, [&](const RgbRow& row) {
        uint16_t samples[3][16];
        const uint32_t pairs = GatherRgbRow(row, step, samples);
        uint8_t* out = row.out;
        for (uint32_t i = 0; i < pairs; ++i, out += 4) {
            const rgbycc::YCbCr a = ConvertPortable(m, samples[0][2 * i], samples[1][2 * i], samples[2][2 * i]);
            const rgbycc::YCbCr b = ConvertPortable(m, samples[0][2 * i + 1], samples[1][2 * i + 1], samples[2][2 * i + 1]);
            out[pos[0]] = static_cast<uint8_t>(a.y);
            out[pos[1]] = static_cast<uint8_t>((a.cb + b.cb) >> 1);
            out[pos[2]] = static_cast<uint8_t>(b.y);
            out[pos[3]] = static_cast<uint8_t>((a.cr + b.cr) >> 1);
        }
    });
    return kFormatterOk;
}

FormatterResult COptDCTRGBOutputFormatter_YUV_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                                  uint32_t count, BlockPlacementRecord* record) {
    bool walk = false;
    const FormatterResult head = Prepare(*this, blocks, dest, record, walk);
    if (!walk) return head;
    if (count == 0) return kFormatterOk;
    if (orderCode != 1 && orderCode != 2) return kFormatterOk;
    if (resolutionDivisor != 1 && resolutionDivisor != 2 && resolutionDivisor != 4) return kFormatterOk;
    const rgbycc::Weights w(rgbycc::MatrixFor(useRec601Matrix));
    const uint16_t step = sampleStep;
    const bool chromaFirst = orderCode == 2;
    WalkRgbRows(*this, blocks, dest, count, *record,
                [&](const RgbRow& row) { WriteRowSimd(w, row, step, chromaFirst); });
    return kFormatterOk;
}

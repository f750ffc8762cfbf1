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

#include "formatters/simd_helpers.h"
#include "formatters/block_walk.h"

namespace {

// Q14 coefficients, (R, G, B) per output component; chroma rows carry their signs.
struct RgbMatrix {
    int32_t y[3];
    int32_t cb[3];
    int32_t cr[3];
};
constexpr RgbMatrix kRec601{{4899, 9617, 1868}, {-2828, -5551, 8379}, {8379, -7016, -1363}};
constexpr RgbMatrix kRec709{{3483, 11718, 1183}, {-1920, -6459, 8379}, {8379, -7611, -768}};

const RgbMatrix& MatrixOf(const Formatter& f) { return f.useRec601Matrix != 0 ? kRec601 : kRec709; }

using blockwalk::RgbRow;

// Common head of both forms: checks, geometry, positions. Returns 1 to go on to the walk,
// otherwise the result to answer.
FormatterResult Prepare(CDCTOutputFormatter& f, const int16_t* blocks, const uint8_t* dest,
                        BlockPlacementRecord* record, bool& walk) {
    walk = false;
    if (f.ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    f.componentsPerPixel = 2;
    record->singleBuffer = 0;
    f.SetupBlockGeometry(record, 1);
    blockwalk::ApplyPartialRows(f, *record);
    const bool chromaFirst = f.orderCode == 2;
    f.orderPositions[0] = chromaFirst ? 1 : 0;
    f.orderPositions[1] = chromaFirst ? 0 : 1;
    f.orderPositions[2] = chromaFirst ? 3 : 2;
    f.orderPositions[3] = chromaFirst ? 2 : 3;
    walk = true;
    return kFormatterOk;
}

// The RGB-domain rows of the 8-bit writers: byte elements.
template <class RowFn>
void WalkRgbRows(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                 const BlockPlacementRecord& record, RowFn&& row) {
    blockwalk::WalkRgbRows<blockwalk::WalkOptions{}>(f, blocks, dest, count, record, row);
}

using blockwalk::GatherRgbRow;

// ---- portable pixel ----

struct YCbCr {
    int32_t y, cb, cr;
};

YCbCr ConvertPortable(const RgbMatrix& m, uint16_t rs, uint16_t gs, uint16_t bs) {
    const int32_t r = rs >> 6, g = gs >> 6, b = bs >> 6;
    auto clamp255 = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    const int32_t y = (m.y[0] * r + m.y[1] * g + m.y[2] * b + 8192) >> 14;
    const int32_t cb = (m.cb[0] * r + m.cb[1] * g + m.cb[2] * b + 2105344) >> 14;
    const int32_t cr = (m.cr[0] * r + m.cr[1] * g + m.cr[2] * b + 2105344) >> 14;
    return {y > 255 ? 255 : y, clamp255(cb), clamp255(cr)};
}

// ---- SIMD pixels: 8 at a time ----

// Unsigned 16 x 16 -> 32-bit products of the low and high four lanes.
inline void Product(__m128i v, __m128i k, __m128i& lo, __m128i& hi) {
    const __m128i l = _mm_mullo_epi16(v, k);
    const __m128i h = _mm_mulhi_epu16(v, k);
    lo = _mm_unpacklo_epi16(l, h);
    hi = _mm_unpackhi_epi16(l, h);
}

// One 8.8 component of 8 pixels: sum of the three weighted planes (negative weights
// subtracted), + 8192, >> 14, + bias, clamped to 0..65535.
inline __m128i Component(const __m128i v[3], const int32_t w[3], int32_t bias) {
    __m128i lo = _mm_set1_epi32(8192), hi = lo;
    for (int c = 0; c < 3; ++c) {
        const int32_t k = w[c] < 0 ? -w[c] : w[c];
        __m128i pl, ph;
        Product(v[c], _mm_set1_epi16(static_cast<short>(k)), pl, ph);
        if (w[c] < 0) {
            lo = _mm_sub_epi32(lo, pl);
            hi = _mm_sub_epi32(hi, ph);
        } else {
            lo = _mm_add_epi32(lo, pl);
            hi = _mm_add_epi32(hi, ph);
        }
    }
    const __m128i b = _mm_set1_epi32(bias);
    lo = _mm_add_epi32(_mm_srai_epi32(lo, 14), b);
    hi = _mm_add_epi32(_mm_srai_epi32(hi, 14), b);
    return simd::PackUS32(lo, hi);
}

// Bytes of two 8-lane 8.8 vectors, clamped to 1..254.
inline __m128i ToBytes(__m128i a, __m128i b) {
    const __m128i v = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}

void WriteRowSimd(const RgbMatrix& m, const RgbRow& row, uint16_t step, bool chromaFirst) {
    alignas(16) uint16_t samples[3][16] = {};
    const uint32_t pairs = GatherRgbRow(row, step, samples);
    __m128i y[2], cb[2], cr[2];
    for (int h = 0; h < 2; ++h) {
        __m128i v[3];
        for (int c = 0; c < 3; ++c)
            v[c] = _mm_slli_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(samples[c] + 8 * h)), 2);
        y[h] = Component(v, m.y, 0);
        cb[h] = Component(v, m.cb, 32768);
        cr[h] = Component(v, m.cr, 32768);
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
    const RgbMatrix& m = MatrixOf(*this);
    const uint16_t step = sampleStep;
    const uint16_t* pos = orderPositions;
    WalkRgbRows(*this, blocks, dest, count, *record, [&](const RgbRow& row) {
        uint16_t samples[3][16];
        const uint32_t pairs = GatherRgbRow(row, step, samples);
        uint8_t* out = row.out;
        for (uint32_t i = 0; i < pairs; ++i, out += 4) {
            const YCbCr a = ConvertPortable(m, samples[0][2 * i], samples[1][2 * i], samples[2][2 * i]);
            const YCbCr b = ConvertPortable(m, samples[0][2 * i + 1], samples[1][2 * i + 1], samples[2][2 * i + 1]);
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
    const RgbMatrix& m = MatrixOf(*this);
    const uint16_t step = sampleStep;
    const bool chromaFirst = orderCode == 2;
    WalkRgbRows(*this, blocks, dest, count, *record,
                [&](const RgbRow& row) { WriteRowSimd(m, row, step, chromaFirst); });
    return kFormatterOk;
}

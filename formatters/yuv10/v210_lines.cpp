// V210 line packers, portable and SSE2.
#include "formatters/yuv10/v210_lines.h"

#include <emmintrin.h>

#include "formatters/yuv10/v210_layout.h"

namespace v210 {

namespace {

// Portable form: one group of fields at a time through PackFields; the field of a sample is
// the sample << kShift (PackFields keeps its low 10 bits).
template <int kShift, typename T>
void PackLinePortable(uint8_t* out, const T* y, const T* cb, const T* cr, uint32_t pixels) {
    constexpr uint32_t kGroupPairs = kGroupPixels / 2;
    uint16_t fields[2 * kGroupPixels];
    const uint32_t pairs = pixels / 2;
    auto field = [](T v) { return static_cast<uint16_t>(static_cast<uint32_t>(v) << kShift); };
    for (uint32_t first = 0; first < pairs; first += kGroupPairs, out += PackedBytes(kGroupPixels)) {
        const uint32_t n = pairs - first < kGroupPairs ? pairs - first : kGroupPairs;
        for (uint32_t p = 0; p < n; ++p) {
            const uint32_t q = first + p;
            fields[4 * p] = field(cb[q]);
            fields[4 * p + 1] = field(y[2 * q]);
            fields[4 * p + 2] = field(cr[q]);
            fields[4 * p + 3] = field(y[2 * q + 1]);
        }
        PackFields(out, 0, fields, 4 * n, true);
    }
}

// ---- SSE2 group packer ----------------------------------------------------------------------
//
// A pixel's pair value P = chroma field | luma field << 10 holds two consecutive fields of the
// line (pixel k: the k-th value of Cb0 Cr0 Cb1 Cr1 ... and luma k). Three pairs are the six
// fields of two words: per 64-bit lane P0 | P1 << 20 | P2 << 40, with bits 30 and up moved two
// places to skip the word's bits 30 and 31.

// The four words of six pixels: m holds their pairs P0..P3, n the pairs P3..P5 in lanes 0..2.
inline __m128i SixPixels(__m128i m, __m128i n) {
    const __m128i low = _mm_set_epi32(0, -1, 0, -1);
    const __m128i v1 = _mm_unpacklo_epi64(m, n);  // P0 P1 | P3 P4
    const __m128i v2 = _mm_unpackhi_epi64(m, n);  // P2 -  | P5 -
    const __m128i q = _mm_or_si128(_mm_or_si128(_mm_and_si128(v1, low), _mm_slli_epi64(_mm_srli_epi64(v1, 32), 20)),
                                   _mm_slli_epi64(v2, 40));
    return _mm_or_si128(_mm_and_si128(q, _mm_set_epi32(0, 0x3FFFFFFF, 0, 0x3FFFFFFF)),
                        _mm_and_si128(_mm_slli_epi64(q, 2), _mm_set_epi32(-1, 0, -1, 0)));
}

// 48 pixels from 16-bit field values 0..1023 (luma in six vectors of eight, Cb and Cr in three
// each) to 32 words, eight unaligned stores.
inline void PackGroup(uint8_t* out, const __m128i y[6], const __m128i cb[3], const __m128i cr[3]) {
    const __m128i weights = _mm_set1_epi32(1 | (1024 << 16));
    __m128i p[12];
    for (int j = 0; j < 6; ++j) {
        const __m128i c = (j & 1) != 0 ? _mm_unpackhi_epi16(cb[j / 2], cr[j / 2]) : _mm_unpacklo_epi16(cb[j / 2], cr[j / 2]);
        p[2 * j] = _mm_madd_epi16(_mm_unpacklo_epi16(c, y[j]), weights);
        p[2 * j + 1] = _mm_madd_epi16(_mm_unpackhi_epi16(c, y[j]), weights);
    }
    for (int k = 0; k < 4; ++k) {
        const __m128i m0 = p[3 * k], m1 = p[3 * k + 1], m2 = p[3 * k + 2];
        const __m128i first = SixPixels(m0, _mm_or_si128(_mm_srli_si128(m0, 12), _mm_slli_si128(m1, 4)));
        const __m128i second = SixPixels(_mm_or_si128(_mm_srli_si128(m1, 8), _mm_slli_si128(m2, 8)), _mm_srli_si128(m2, 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k), first);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k + 16), second);
    }
}

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// 16 bytes widened to two vectors of fields (byte x 4).
inline void Widen8(__m128i v, __m128i* out) {
    const __m128i zero = _mm_setzero_si128();
    out[0] = _mm_slli_epi16(_mm_unpacklo_epi8(v, zero), 2);
    out[1] = _mm_slli_epi16(_mm_unpackhi_epi8(v, zero), 2);
}

}  // namespace

void PackLine8(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels) {
    PackLinePortable<2>(out, y, cb, cr, pixels);
}

void PackLine10(uint8_t* out, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint32_t pixels) {
    PackLinePortable<0>(out, y, cb, cr, pixels);
}

void PackLine8Simd(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels) {
    const uint32_t groups = pixels / kGroupPixels;
    for (uint32_t g = 0; g < groups; ++g, y += 48, cb += 24, cr += 24, out += 128) {
        __m128i vy[6], vb[3], vr[3];
        for (int i = 0; i < 3; ++i) Widen8(Load(y + 16 * i), vy + 2 * i);
        Widen8(Load(cb), vb);
        Widen8(Load(cr), vr);
        vb[2] = _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 16)),
                                                 _mm_setzero_si128()), 2);
        vr[2] = _mm_slli_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + 16)),
                                                 _mm_setzero_si128()), 2);
        PackGroup(out, vy, vb, vr);
    }
    PackLine8(out, y, cb, cr, pixels - groups * kGroupPixels);
}

void PackLine10Simd(uint8_t* out, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint32_t pixels) {
    const __m128i mask = _mm_set1_epi16(0x3FF);
    const uint32_t groups = pixels / kGroupPixels;
    for (uint32_t g = 0; g < groups; ++g, y += 48, cb += 24, cr += 24, out += 128) {
        __m128i vy[6], vb[3], vr[3];
        for (int i = 0; i < 6; ++i) vy[i] = _mm_and_si128(Load(y + 8 * i), mask);
        for (int i = 0; i < 3; ++i) {
            vb[i] = _mm_and_si128(Load(cb + 8 * i), mask);
            vr[i] = _mm_and_si128(Load(cr + 8 * i), mask);
        }
        PackGroup(out, vy, vb, vr);
    }
    PackLine10(out, y, cb, cr, pixels - groups * kGroupPixels);
}

}  // namespace v210

// Horizontal chroma filters of the engine: the 4:1:1 pre-filter of the encoder and the 2x
// interpolation of decoded 4:1:1 chroma, each as SSE2 code on 16-bit lanes and as a portable
// form. Host lines may start anywhere: every SIMD access is unaligned.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "dv/engine/dv_codec_engine.h"
#include "formatters/chroma_prefilter.h"

namespace {

// Largest line (in pixel pairs) the SIMD forms take; longer lines use the portable form.
constexpr int32_t kMaxPairs = 1024;
constexpr int32_t kPad = 8;

inline __m128i Load(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Interpolation of eight source positions i: 16 output bytes out[2i .. 2i + 15].
inline __m128i InterpolateTaps(const int16_t* x) {
    const __m128i m3 = Load(x - 3), m2 = Load(x - 2), m1 = Load(x - 1), z = Load(x),
                  p1 = Load(x + 1), p2 = Load(x + 2), p3 = Load(x + 3), p4 = Load(x + 4);
    const __m128i round = _mm_set1_epi16(32);
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(255);
    __m128i even = _mm_mullo_epi16(z, _mm_set1_epi16(56));
    even = _mm_add_epi16(even, _mm_mullo_epi16(_mm_add_epi16(m1, p1), _mm_set1_epi16(7)));
    even = _mm_sub_epi16(even, _mm_slli_epi16(_mm_add_epi16(m2, p2), 2));
    even = _mm_add_epi16(even, _mm_add_epi16(m3, p3));
    even = _mm_srai_epi16(_mm_add_epi16(even, round), 6);
    even = _mm_max_epi16(_mm_min_epi16(even, top), zero);
    __m128i odd = _mm_mullo_epi16(_mm_add_epi16(z, p1), _mm_set1_epi16(39));
    odd = _mm_sub_epi16(odd, _mm_slli_epi16(_mm_add_epi16(m1, p2), 3));
    odd = _mm_add_epi16(odd, _mm_slli_epi16(_mm_add_epi16(m2, p3), 1));
    odd = _mm_sub_epi16(odd, _mm_add_epi16(m3, p4));
    odd = _mm_srai_epi16(_mm_add_epi16(odd, round), 6);
    odd = _mm_max_epi16(_mm_min_epi16(odd, top), zero);
    return _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd));
}

// Fills pad[kPad + k] = s[clamp(k)] for k in -kPad .. n + extra - 1.
void PadLine(int16_t* pad, int32_t n, int32_t extra) {
    for (int32_t k = 1; k <= kPad; ++k) pad[kPad - k] = pad[kPad];
    for (int32_t k = n; k < n + extra; ++k) pad[kPad + k] = pad[kPad + n - 1];
}

int32_t ClampIndex(int32_t k, int32_t n) { return k < 0 ? 0 : (k >= n ? n - 1 : k); }

int32_t InterpolateSample(const int32_t* x, int32_t n, int32_t out) {
    const int32_t i = out >> 1;
    auto s = [&](int32_t d) { return x[ClampIndex(i + d, n)]; };
    int32_t sum;
    if ((out & 1) == 0) {
        sum = 56 * s(0) + 7 * (s(-1) + s(1)) - 4 * (s(-2) + s(2)) + (s(-3) + s(3));
    } else {
        sum = 39 * (s(0) + s(1)) - 8 * (s(-1) + s(2)) + 2 * (s(-2) + s(3)) - (s(-3) + s(4));
    }
    const int32_t v = (sum + 32) >> 6;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

}  // namespace

namespace {

// Pre-filter of a line split by pair parity. e[k] and o[k] hold the chroma of pairs 2k and
// 2k + 1 as (Cb, Cr) words, both arrays starting one entry early (k = -1); positions outside
// the line hold the nearest sample. Four even pairs at once: taps 9 32 46 32 9 over pairs
// 2k-2 .. 2k+2 are e[k-1], o[k-1], e[k], o[k], e[k+1].
inline __m128i EvenPairTaps(const int16_t* e, const int16_t* o) {
    return prefilter::Taps(Load(e - 2), Load(o - 2), Load(e), Load(o), Load(e + 2));
}

// (Cb, Cr) words of four pixel pairs: chroma bytes in the high halves (Y Cb Y Cr) or the
// low halves (Cb Y Cr Y) of the words.
inline __m128i ChromaWords(__m128i pairs, bool chromaHigh) {
    return chromaHigh ? _mm_srli_epi16(pairs, 8) : _mm_and_si128(pairs, _mm_set1_epi16(0xFF));
}

// The chroma of a line's `pairs` pixel pairs into e and o (see EvenPairTaps), padded so that
// every group of four even pairs may be read.
void SplitChroma(const uint8_t* src, int32_t pairs, int32_t cbOffset, int16_t* e, int16_t* o) {
    int32_t p = 0;
    for (; p + 8 <= pairs; p += 8) {
        const __m128i a = ChromaWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * p)), cbOffset);
        const __m128i b = ChromaWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * p + 16)), cbOffset);
        const __m128i even = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x08), _mm_shuffle_epi32(b, 0x08));
        const __m128i odd = _mm_unpacklo_epi64(_mm_shuffle_epi32(a, 0x0D), _mm_shuffle_epi32(b, 0x0D));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(e + p), even);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + p), odd);
    }
    auto sample = [&](int32_t q, int32_t component) -> int16_t {
        q = q < 0 ? 0 : (q >= pairs ? pairs - 1 : q);
        return src[4 * q + cbOffset + 2 * component];
    };
    for (int32_t k = p / 2; k < pairs / 2 + 5; ++k) {
        for (int32_t c = 0; c < 2; ++c) {
            e[2 * k + c] = sample(2 * k, c);
            o[2 * k + c] = sample(2 * k + 1, c);
        }
    }
    for (int32_t c = 0; c < 2; ++c) e[c - 2] = o[c - 2] = sample(0, c);
}

// The chroma bytes of pairs 0 and 2 of four.
inline __m128i EvenChromaMask(int32_t cbOffset) {
    return cbOffset ? _mm_set_epi32(0, static_cast<int32_t>(0xFF00FF00u), 0, static_cast<int32_t>(0xFF00FF00u))
                    : _mm_set_epi32(0, 0x00FF00FF, 0, 0x00FF00FF);
}

// Four pixel pairs of src to dst with the chroma of pairs 0 and 2 from the dwords 0 and 2 of
// chroma ((Cb, Cr) words).
inline void MergeFour(const uint8_t* src, uint8_t* dst, __m128i chroma, __m128i mask, int32_t cbOffset) {
    const __m128i line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    if (cbOffset) chroma = _mm_slli_epi16(chroma, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_andnot_si128(mask, line), _mm_and_si128(mask, chroma)));
}

// dst = src with the chroma of the even pairs from pair `first` on replaced by out ((Cb, Cr)
// words of pair 2k at word 2k).
void MergeEvenChroma(const uint8_t* src, uint8_t* dst, int32_t lineBytes, int32_t pairs,
                     int32_t cbOffset, const int16_t* out, int32_t first) {
    const __m128i mask = EvenChromaMask(cbOffset);
    int32_t p = first;
    for (; p + 4 <= pairs; p += 4) {
        // Words of pairs p and p + 2 into the dwords of pairs 0 and 2.
        MergeFour(src + 4 * p, dst + 4 * p,
                  _mm_shuffle_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + p)), 0x10), mask, cbOffset);
    }
    if (dst != src) std::memmove(dst + 4 * p, src + 4 * p, static_cast<size_t>(lineBytes - 4 * p));
    for (; p < pairs; p += 2) {
        dst[4 * p + cbOffset] = static_cast<uint8_t>(out[p]);
        dst[4 * p + cbOffset + 2] = static_cast<uint8_t>(out[p + 1]);
    }
}

}  // namespace

int32_t DVCodecEngine::PrefilterChroma(const uint8_t* source, uint8_t* destination,
                                       int32_t lineCount, int32_t lineBytes,
                                       ptrdiff_t lineStride, int32_t chromaInOddBytes) {
    const int32_t pairs = lineBytes / 4;
    const int32_t cbOffset = chromaInOddBytes ? 1 : 0;
    if (pairs <= 0) return lineCount;
    for (int32_t j = 0; j < lineCount; ++j) {
        const uint8_t* src = source + j * lineStride;
        uint8_t* dst = destination + j * lineStride;
        // Lines that overlap without being the same are copied first (the merge reads the
        // source while it writes).
        const bool apart = dst == src || dst + lineBytes <= src || src + lineBytes <= dst;
        if (pairs > kMaxPairs || !apart) {
            if (dst != src) std::memmove(dst, src, static_cast<size_t>(lineBytes));
            PrefilterChromaScalar(dst, 1, lineBytes, cbOffset);
            continue;
        }
        alignas(16) int16_t even[kMaxPairs + 4 * kPad];
        alignas(16) int16_t odd[kMaxPairs + 4 * kPad];
        SplitChroma(src, pairs, cbOffset, even + kPad, odd + kPad);
        // Eight pairs at a time straight into the line: the filtered words of pairs p, p + 2
        // (dwords 0, 1) and p + 4, p + 6 (dwords 2, 3) to the dwords 0 and 2 of each four.
        const __m128i mask = EvenChromaMask(cbOffset);
        int32_t p = 0;
        for (; p + 8 <= pairs; p += 8) {
            const __m128i taps = EvenPairTaps(even + kPad + p, odd + kPad + p);
            MergeFour(src + 4 * p, dst + 4 * p, _mm_shuffle_epi32(taps, 0x10), mask, cbOffset);
            MergeFour(src + 4 * p + 16, dst + 4 * p + 16, _mm_shuffle_epi32(taps, 0x32), mask, cbOffset);
        }
        alignas(16) int16_t out[kMaxPairs + 2 * kPad];
        for (int32_t q = p; q < pairs; q += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q), EvenPairTaps(even + kPad + q, odd + kPad + q));
        }
        MergeEvenChroma(src, dst, lineBytes, pairs, cbOffset, out, p);
    }
    return lineCount;
}

void DVCodecEngine::InterpolateChromaPlane(const uint8_t* source, uint8_t* destination,
                                           int32_t lineCount, int32_t lumaWidth) {
    const int32_t n = lumaWidth / 4;
    if (n <= 0 || n > kMaxPairs) return;
    const int32_t sourcePitch = (n - n % 16) + 16;
    const int32_t destPitch = 2 * sourcePitch - 16;
    const int32_t steps = destPitch / 16;  // eight source positions per step
    alignas(16) int16_t x[kMaxPairs + 4 * kPad];
    for (int32_t j = 0; j < lineCount; ++j) {
        const uint8_t* src = source + static_cast<ptrdiff_t>(j) * sourcePitch;
        uint8_t* dst = destination + static_cast<ptrdiff_t>(j) * destPitch;
        for (int32_t i = 0; i < n; ++i) x[kPad + i] = src[i];
        PadLine(x, n, 3 * kPad);
        for (int32_t k = 0; k < steps; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * k), InterpolateTaps(x + kPad + 8 * k));
        }
    }
}

void DVCodecEngine::InterpolateChromaInRaster(uint8_t* raster, int32_t lineCount,
                                              int32_t lineBytes, ptrdiff_t lineStride,
                                              int32_t chromaInOddBytes) {
    const int32_t pairs = lineBytes / 4;
    const int32_t n = pairs / 2;  // source samples: the even pairs
    const int32_t cbOffset = chromaInOddBytes ? 1 : 0;
    if (n <= 0 || n > kMaxPairs / 2) return;
    alignas(16) int16_t cb[kMaxPairs / 2 + 4 * kPad];
    alignas(16) int16_t cr[kMaxPairs / 2 + 4 * kPad];
    alignas(16) uint8_t outCb[kMaxPairs + 2 * kPad];
    alignas(16) uint8_t outCr[kMaxPairs + 2 * kPad];
    for (int32_t j = 0; j < lineCount; ++j) {
        uint8_t* line = raster + j * lineStride;
        for (int32_t i = 0; i < n; ++i) {
            cb[kPad + i] = line[8 * i + cbOffset];
            cr[kPad + i] = line[8 * i + cbOffset + 2];
        }
        PadLine(cb, n, 3 * kPad);
        PadLine(cr, n, 3 * kPad);
        for (int32_t i = 0; i < n; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outCb + 2 * i), InterpolateTaps(cb + kPad + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outCr + 2 * i), InterpolateTaps(cr + kPad + i));
        }
        for (int32_t p = 0; p < 2 * n; ++p) {
            line[4 * p + cbOffset] = outCb[p];
            line[4 * p + cbOffset + 2] = outCr[p];
        }
    }
}

void DVCodecEngine::PrefilterChromaScalar(uint8_t* raster, int32_t lines, int32_t rowBytes,
                                          int32_t firstCbOffset) {
    const int32_t pairs = rowBytes / 4;
    if (pairs <= 0) return;
    for (int32_t j = 0; j < lines; ++j) {
        uint8_t* line = raster + static_cast<ptrdiff_t>(j) * rowBytes;
        for (int32_t component = 0; component < 2; ++component) {
            const int32_t at = firstCbOffset + 2 * component;
            // Every output is computed from the unfiltered line.
            int32_t c[kMaxPairs];
            const int32_t count = std::min(pairs, kMaxPairs);
            for (int32_t p = 0; p < count; ++p) c[p] = line[4 * p + at];
            auto s = [&](int32_t k) { return c[ClampIndex(k, count)]; };
            for (int32_t p = 0; p < count; p += 2) {
                line[4 * p + at] = static_cast<uint8_t>(prefilter::Taps(s(p - 2), s(p - 1), s(p), s(p + 1), s(p + 2)));
            }
        }
    }
}

void DVCodecEngine::InterpolateChromaScalar(uint8_t* raster, int32_t lines, int32_t rowBytes,
                                            int32_t firstCbOffset) {
    const int32_t pairs = std::min(rowBytes / 4, kMaxPairs);
    const int32_t n = pairs / 2;
    if (n <= 0) return;
    for (int32_t j = 0; j < lines; ++j) {
        uint8_t* line = raster + static_cast<ptrdiff_t>(j) * rowBytes;
        for (int32_t component = 0; component < 2; ++component) {
            const int32_t at = firstCbOffset + 2 * component;
            int32_t x[kMaxPairs / 2];
            for (int32_t i = 0; i < n; ++i) x[i] = line[8 * i + at];
            for (int32_t p = 0; p < 2 * n; ++p) {
                line[4 * p + at] = static_cast<uint8_t>(InterpolateSample(x, n, p));
            }
        }
    }
}

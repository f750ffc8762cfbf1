// Rec.601 <-> Rec.709 YCbCr conversion: portable reference and SSE2 twins.
//
// Per pixel pair (Y0, Y1 sharing Cb, Cr), with Cb' = Cb - C0, Cr' = Cr - C0:
//   t = (k1 Cb' + k2 Cr' + 2^16) >> 17;  Y0 -= s t;  Y1 -= s t
//   u = (k3 Cb' + k4 Cr' + 2^17) >> 18;  Cb += s u
//   v = (k5 Cb' + k6 Cr' + 2^17) >> 18;  Cr += s v
// then each result is clamped to 0..max. C0/max: 512/1023 (10-bit, blocks), 128/255 (8-bit).
// Every intermediate of the valid input ranges fits 16 bits, so the SIMD forms (madd pairs,
// exact packs) give the portable results bit for bit.
#include "formatters/color_conversion.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

ColorConversionCoefficients ColorConversionCoefficientsFor(uint32_t colorFamily) {
    if (colorFamily == 8) return {1, 15145, 27255, 4886, 30046, 19674, 6639};
    if (colorFamily == 4) return {-1, 13017, 25126, 2660, 29007, 18993, 4352};
    return {0, 0, 0, 0, 0, 0, 0};
}

namespace {

// ---------------------------------------------------------------------------------------
// Shared scalar step.

struct PairLimits {
    int32_t centre;
    int32_t maximum;
};
constexpr PairLimits k10Bit{512, 1023};
constexpr PairLimits k8Bit{128, 255};

inline int32_t Clamp(int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

inline void ConvertPair(const ColorConversionCoefficients& k, PairLimits lim, int32_t& y0, int32_t& y1,
                        int32_t& cb, int32_t& cr) {
    const int32_t cbp = cb - lim.centre;
    const int32_t crp = cr - lim.centre;
    const int32_t t = (k.k1 * cbp + k.k2 * crp + 65536) >> 17;
    const int32_t u = (k.k3 * cbp + k.k4 * crp + 131072) >> 18;
    const int32_t v = (k.k5 * cbp + k.k6 * crp + 131072) >> 18;
    y0 = Clamp(y0 - k.sign * t, lim.maximum);
    y1 = Clamp(y1 - k.sign * t, lim.maximum);
    cb = Clamp(cb + k.sign * u, lim.maximum);
    cr = Clamp(cr + k.sign * v, lim.maximum);
}

// ---------------------------------------------------------------------------------------
// Shared SIMD step: 8 pixel pairs. y0 holds luma 0..7 (pairs 0..3), y1 luma 8..15
// (pairs 4..7), cb and cr the 8 chroma samples; all signed 16-bit lanes, in and out.

struct SimdConstants {
    __m128i k12, k34, k56;  // interleaved coefficient pairs for madd against (Cb', Cr')
    __m128i sign;
    __m128i centre;
    __m128i maximum;
};

SimdConstants MakeSimdConstants(const ColorConversionCoefficients& k, PairLimits lim) {
    auto pair = [](int32_t a, int32_t b) {
        return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) & 0xFFFFu)));
    };
    SimdConstants c;
    c.k12 = pair(k.k1, k.k2);
    c.k34 = pair(k.k3, k.k4);
    c.k56 = pair(k.k5, k.k6);
    c.sign = _mm_set1_epi16(static_cast<short>(k.sign));
    c.centre = _mm_set1_epi16(static_cast<short>(lim.centre));
    c.maximum = _mm_set1_epi16(static_cast<short>(lim.maximum));
    return c;
}

inline __m128i RoundShift(__m128i lo, __m128i hi, __m128i coeff, __m128i round, int shift) {
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(lo, coeff), round), shift);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(hi, coeff), round), shift);
    return _mm_packs_epi32(a, b);
}

inline __m128i Clamp16(__m128i v, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), hi); }

inline void ConvertPairs8(const SimdConstants& c, __m128i& y0, __m128i& y1, __m128i& cb, __m128i& cr) {
    const __m128i cbp = _mm_sub_epi16(cb, c.centre);
    const __m128i crp = _mm_sub_epi16(cr, c.centre);
    const __m128i lo = _mm_unpacklo_epi16(cbp, crp);  // pairs 0..3 as (Cb', Cr')
    const __m128i hi = _mm_unpackhi_epi16(cbp, crp);  // pairs 4..7
    const __m128i t = _mm_mullo_epi16(RoundShift(lo, hi, c.k12, _mm_set1_epi32(65536), 17), c.sign);
    const __m128i u = _mm_mullo_epi16(RoundShift(lo, hi, c.k34, _mm_set1_epi32(131072), 18), c.sign);
    const __m128i v = _mm_mullo_epi16(RoundShift(lo, hi, c.k56, _mm_set1_epi32(131072), 18), c.sign);
    y0 = Clamp16(_mm_sub_epi16(y0, _mm_unpacklo_epi16(t, t)), c.maximum);
    y1 = Clamp16(_mm_sub_epi16(y1, _mm_unpackhi_epi16(t, t)), c.maximum);
    cb = Clamp16(_mm_add_epi16(cb, u), c.maximum);
    cr = Clamp16(_mm_add_epi16(cr, v), c.maximum);
}

inline __m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
inline void Store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// ---------------------------------------------------------------------------------------
// Line helpers. A trailing odd luma sample has no chroma of its own: it is converted with
// neutral chroma (only masked and clamped); no sample past either line is read or written.

template <typename T, int kMask>
void ConvertLineScalar(const ColorConversionCoefficients& k, PairLimits lim, uint32_t width, const T* y,
                       const T* cb, const T* cr, T* yOut, T* cbOut, T* crOut) {
    const uint32_t pairs = width / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        int32_t y0 = y[2 * i] & kMask, y1 = y[2 * i + 1] & kMask;
        int32_t b = cb[i] & kMask, r = cr[i] & kMask;
        ConvertPair(k, lim, y0, y1, b, r);
        yOut[2 * i] = static_cast<T>(y0);
        yOut[2 * i + 1] = static_cast<T>(y1);
        cbOut[i] = static_cast<T>(b);
        crOut[i] = static_cast<T>(r);
    }
    if (width & 1u) yOut[width - 1] = static_cast<T>(Clamp(y[width - 1] & kMask, lim.maximum));
}

// 10-bit kernel: 16 pixels from 16-bit lines.
void Lines10Step(const SimdConstants& c, const uint16_t* y, const uint16_t* cb, const uint16_t* cr,
                 uint16_t* yOut, uint16_t* cbOut, uint16_t* crOut) {
    const __m128i mask = _mm_set1_epi16(0x0FFF);
    __m128i y0 = _mm_and_si128(Load(y), mask);
    __m128i y1 = _mm_and_si128(Load(y + 8), mask);
    __m128i b = _mm_and_si128(Load(cb), mask);
    __m128i r = _mm_and_si128(Load(cr), mask);
    ConvertPairs8(c, y0, y1, b, r);
    Store(yOut, y0);
    Store(yOut + 8, y1);
    Store(cbOut, b);
    Store(crOut, r);
}

// 8-bit kernel: 32 pixels from byte lines.
void Lines8Step(const SimdConstants& c, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* yOut,
                uint8_t* cbOut, uint8_t* crOut) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ya = Load(y), yb = Load(y + 16), ba = Load(cb), ra = Load(cr);
    __m128i y0 = _mm_unpacklo_epi8(ya, zero), y1 = _mm_unpackhi_epi8(ya, zero);
    __m128i y2 = _mm_unpacklo_epi8(yb, zero), y3 = _mm_unpackhi_epi8(yb, zero);
    __m128i b0 = _mm_unpacklo_epi8(ba, zero), b1 = _mm_unpackhi_epi8(ba, zero);
    __m128i r0 = _mm_unpacklo_epi8(ra, zero), r1 = _mm_unpackhi_epi8(ra, zero);
    ConvertPairs8(c, y0, y1, b0, r0);
    ConvertPairs8(c, y2, y3, b1, r1);
    Store(yOut, _mm_packus_epi16(y0, y1));
    Store(yOut + 16, _mm_packus_epi16(y2, y3));
    Store(cbOut, _mm_packus_epi16(b0, b1));
    Store(crOut, _mm_packus_epi16(r0, r1));
}

// Runs `step` over whole groups of kGroup pixels; the remainder goes through scratch lines
// (chroma of a trailing odd pixel neutral), so nothing outside the lines is touched.
template <typename T, uint32_t kGroup, typename Step>
void ConvertLineSimd(uint32_t width, T centre, const T* y, const T* cb, const T* cr, T* yOut, T* cbOut,
                     T* crOut, Step step) {
    const uint32_t whole = width / kGroup;
    for (uint32_t i = 0; i < whole; ++i) {
        const uint32_t l = i * kGroup, c = l / 2;
        step(y + l, cb + c, cr + c, yOut + l, cbOut + c, crOut + c);
    }
    const uint32_t l = whole * kGroup, c = l / 2;
    const uint32_t restLuma = width - l, restChroma = width / 2 - c;
    if (restLuma == 0) return;
    alignas(16) T sy[kGroup] = {}, sb[kGroup / 2] = {}, sr[kGroup / 2] = {};
    alignas(16) T oy[kGroup], ob[kGroup / 2], orr[kGroup / 2];
    std::memcpy(sy, y + l, restLuma * sizeof(T));
    std::memcpy(sb, cb + c, restChroma * sizeof(T));
    std::memcpy(sr, cr + c, restChroma * sizeof(T));
    for (uint32_t i = restChroma; i < kGroup / 2; ++i) sb[i] = sr[i] = centre;
    step(sy, sb, sr, oy, ob, orr);
    std::memcpy(yOut + l, oy, restLuma * sizeof(T));
    std::memcpy(cbOut + c, ob, restChroma * sizeof(T));
    std::memcpy(crOut + c, orr, restChroma * sizeof(T));
}

// ---------------------------------------------------------------------------------------
// Block walk shared by both forms: which 8-sample groups of a macroblock are converted
// together, and how luma pairs with chroma in each group.

enum class BlockPairing { kFull, kHalf, kQuarter };

struct BlockWalk {
    int steps;            // 8-sample steps per macroblock
    int upperSteps;       // steps before the switch to the lower group
    size_t mbSamples;     // samples between successive macroblocks
    BlockPairing pairing;
};

BlockWalk MakeBlockWalk(const Formatter& f, const BlockPlacementRecord* record) {
    const bool fieldWise = f.frameMacroblocks == 1 || (record != nullptr && record->fieldStructured != 0);
    BlockWalk w;
    if (f.resolutionDivisor == 1) {
        w.steps = 16;
        w.pairing = BlockPairing::kFull;
    } else if (f.resolutionDivisor == 2) {
        w.steps = fieldWise ? 4 : 8;
        w.pairing = BlockPairing::kHalf;
    } else {
        w.steps = fieldWise ? 2 : 4;
        w.pairing = BlockPairing::kQuarter;
    }
    const bool noLower = f.packingMode == 8 || f.packingMode == 2;
    if (noLower) {
        w.steps /= 2;
        w.upperSteps = w.steps;
        w.mbSamples = 256;
    } else {
        w.upperSteps = w.steps / 2;
        w.mbSamples = 512;
    }
    return w;
}

// Sample offsets of the four 8-sample groups (luma a, luma b, Cb, Cr) of step s.
struct StepOffsets {
    size_t a, b, cb, cr;
};

StepOffsets OffsetsOf(const Formatter& f, const BlockWalk& w, int s) {
    const bool lower = s >= w.upperSteps;
    const size_t within = static_cast<size_t>(lower ? s - w.upperSteps : s) * 8;
    const uint32_t luma = lower ? f.blockSlots[1] : f.blockSlots[0];
    auto pick = [&](uint32_t word, bool high) { return static_cast<size_t>(high ? Formatter::SlotHigh(word) : Formatter::SlotLow(word)) * 8; };
    return {pick(luma, false) + within, pick(luma, true) + within, pick(f.blockSlots[2], lower) + within,
            pick(f.blockSlots[3], lower) + within};
}

// Chroma index taken by luma sample i (0..7 of a, 8..15 of b) for each pairing.
constexpr int kChromaOf[3][16] = {
    {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7},  // full
    {0, 0, 1, 1, 4, 4, 5, 5, 2, 2, 3, 3, 6, 6, 7, 7},  // half
    {0, 0, 2, 2, 4, 4, 5, 5, 1, 1, 3, 3, 6, 6, 7, 7},  // quarter
};

// Decoded samples carry six fraction bits; conversion works on them brought to 10 bits.
// Decoded chroma may be negative: the shift is arithmetic.
inline int32_t ToTenBit(int16_t s) { return static_cast<int32_t>(s) >> 4; }
inline int16_t FromTenBit(int32_t v) { return static_cast<int16_t>(v << 4); }

}  // namespace

// ---------------------------------------------------------------------------------------
// BaseColorConversion (portable)

int BaseColorConversion::ConvertColorSpaceLines10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr,
                                                  uint16_t* yOut, uint16_t* cbOut, uint16_t* crOut) const {
    if (!y || !cb || !cr || !yOut || !cbOut || !crOut) return 1;
    ConvertLineScalar<uint16_t, 0x0FFF>(ColorConversionCoefficientsFor(colorFamily), k10Bit, frameWidth, y, cb, cr,
                                        yOut, cbOut, crOut);
    return 0;
}

void BaseColorConversion::ConvertColorSpaceLines8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                  uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) const {
    if (!y || !cb || !cr || !yOut || !cbOut || !crOut) return;
    ConvertLineScalar<uint8_t, 0xFF>(ColorConversionCoefficientsFor(colorFamily), k8Bit, frameWidth, y, cb, cr, yOut,
                                     cbOut, crOut);
}

void BaseColorConversion::ConvertColorSpaceBlocks(const int16_t* src, int16_t* dst, uint16_t count,
                                                  const BlockPlacementRecord* record) const {
    if (src == nullptr || dst == nullptr) return;
    const ColorConversionCoefficients k = ColorConversionCoefficientsFor(colorFamily);
    const BlockWalk w = MakeBlockWalk(*this, record);
    const int pairing = static_cast<int>(w.pairing);
    for (uint32_t m = 0; m < count; ++m) {
        const size_t base = m * w.mbSamples;
        for (int s = 0; s < w.steps; ++s) {
            const StepOffsets o = OffsetsOf(*this, w, s);
            int32_t luma[16], cb[8], cr[8];
            for (int i = 0; i < 8; ++i) {
                luma[i] = ToTenBit(src[base + o.a + i]);
                luma[8 + i] = ToTenBit(src[base + o.b + i]);
                cb[i] = ToTenBit(src[base + o.cb + i]);
                cr[i] = ToTenBit(src[base + o.cr + i]);
            }
            int32_t outCb[8], outCr[8];
            for (int c = 0; c < 8; ++c) {
                // The two luma samples of chroma c (each chroma sample serves exactly two).
                int first = -1, second = -1;
                for (int i = 0; i < 16; ++i) {
                    if (kChromaOf[pairing][i] != c) continue;
                    (first < 0 ? first : second) = i;
                }
                int32_t b = cb[c], r = cr[c];
                ConvertPair(k, k10Bit, luma[first], luma[second], b, r);
                outCb[c] = b;
                outCr[c] = r;
            }
            for (int i = 0; i < 8; ++i) {
                dst[base + o.a + i] = FromTenBit(luma[i]);
                dst[base + o.b + i] = FromTenBit(luma[8 + i]);
                dst[base + o.cb + i] = FromTenBit(outCb[i]);
                dst[base + o.cr + i] = FromTenBit(outCr[i]);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// OptColorConversion (SSE2)

void OptColorConversion::ConvertColorSpaceBlocks(const int16_t* src, int16_t* dst, uint16_t count,
                                                 const BlockPlacementRecord* record) const {
    if (src == nullptr || dst == nullptr) return;
    const SimdConstants c = MakeSimdConstants(ColorConversionCoefficientsFor(colorFamily), k10Bit);
    const BlockWalk w = MakeBlockWalk(*this, record);
    for (uint32_t m = 0; m < count; ++m) {
        const size_t base = m * w.mbSamples;
        for (int s = 0; s < w.steps; ++s) {
            const StepOffsets o = OffsetsOf(*this, w, s);
            const __m128i a = _mm_srai_epi16(Load(src + base + o.a), 4);
            const __m128i b = _mm_srai_epi16(Load(src + base + o.b), 4);
            __m128i cb = _mm_srai_epi16(Load(src + base + o.cb), 4);
            __m128i cr = _mm_srai_epi16(Load(src + base + o.cr), 4);
            __m128i y0, y1;
            if (w.pairing == BlockPairing::kFull) {
                y0 = a;
                y1 = b;
            } else {
                // Rows of 4 (half) or 2 (quarter): a0..a3 and b0..b3 share the first chroma.
                y0 = _mm_unpacklo_epi64(a, b);
                y1 = _mm_unpackhi_epi64(a, b);
                if (w.pairing == BlockPairing::kQuarter) {
                    cb = _mm_shufflelo_epi16(cb, _MM_SHUFFLE(3, 1, 2, 0));
                    cr = _mm_shufflelo_epi16(cr, _MM_SHUFFLE(3, 1, 2, 0));
                }
            }
            ConvertPairs8(c, y0, y1, cb, cr);
            __m128i outA = y0, outB = y1;
            if (w.pairing != BlockPairing::kFull) {
                outA = _mm_unpacklo_epi64(y0, y1);
                outB = _mm_unpackhi_epi64(y0, y1);
                if (w.pairing == BlockPairing::kQuarter) {
                    cb = _mm_shufflelo_epi16(cb, _MM_SHUFFLE(3, 1, 2, 0));
                    cr = _mm_shufflelo_epi16(cr, _MM_SHUFFLE(3, 1, 2, 0));
                }
            }
            Store(dst + base + o.a, _mm_slli_epi16(outA, 4));
            Store(dst + base + o.b, _mm_slli_epi16(outB, 4));
            Store(dst + base + o.cb, _mm_slli_epi16(cb, 4));
            Store(dst + base + o.cr, _mm_slli_epi16(cr, 4));
        }
    }
}

void OptColorConversion::ConvertColorSpaceLines10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr,
                                                  uint16_t* yOut, uint16_t* cbOut, uint16_t* crOut) const {
    if (!y || !cb || !cr || !yOut || !cbOut || !crOut) return;
    const SimdConstants c = MakeSimdConstants(ColorConversionCoefficientsFor(colorFamily), k10Bit);
    ConvertLineSimd<uint16_t, 16>(frameWidth, static_cast<uint16_t>(k10Bit.centre), y, cb, cr, yOut, cbOut, crOut,
                                  [&](const uint16_t* a, const uint16_t* b, const uint16_t* r, uint16_t* oa,
                                      uint16_t* ob, uint16_t* orr) { Lines10Step(c, a, b, r, oa, ob, orr); });
}

void OptColorConversion::ConvertColorSpaceLines8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                 uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) const {
    if (!y || !cb || !cr || !yOut || !cbOut || !crOut) return;
    const SimdConstants c = MakeSimdConstants(ColorConversionCoefficientsFor(colorFamily), k8Bit);
    ConvertLineSimd<uint8_t, 32>(frameWidth, static_cast<uint8_t>(k8Bit.centre), y, cb, cr, yOut, cbOut, crOut,
                                 [&](const uint8_t* a, const uint8_t* b, const uint8_t* r, uint8_t* oa, uint8_t* ob,
                                     uint8_t* orr) { Lines8Step(c, a, b, r, oa, ob, orr); });
}

// Prepared lines of the YCbCr 10-bit line walk: copies, conversion, limits and means.
#include "formatters/ten_bit_ycbcr_lines.h"

#include <emmintrin.h>

#include "formatters/color_conversion.h"
#include "formatters/simd_helpers.h"
#include "formatters/ten_bit_lines_simd.h"
#include "formatters/yuv8_line_writers.h"

namespace tenbitlines {

namespace {

// Scratch lines: luma, a spare luma (the converted luma of a line meaned later), chroma of
// the line (or of the later line of a mean) and of the earlier line of a mean.
enum : uint32_t { kLuma = 0, kSpareLuma = 1 };
enum : uint32_t { kCb = 0, kCr = 1, kCbEarlier = 2, kCrEarlier = 3 };

constexpr uint16_t kLimitLow = 4, kLimitHigh = 1019;

void Limit(uint16_t* v, size_t n, bool simd) {
    size_t i = 0;
    if (simd) {
        const __m128i lo = _mm_set1_epi16(kLimitLow), hi = _mm_set1_epi16(kLimitHigh);
        for (; i + 8 <= n; i += 8) {
            __m128i* p = reinterpret_cast<__m128i*>(v + i);
            _mm_storeu_si128(p, simd::ClampU16(_mm_loadu_si128(p), lo, hi));
        }
    }
    for (; i < n; ++i) v[i] = v[i] < kLimitLow ? kLimitLow : (v[i] > kLimitHigh ? kLimitHigh : v[i]);
}

}  // namespace

void LoadSamples(const uint8_t* words, uint16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(Sample(words, i));
}

void LoadSamplesSimd(const uint8_t* words, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), tenbitsimd::Load10(words + 2 * i));
    LoadSamples(words + 2 * i, out + i, n - i);
}

bool YcbcrLineBuilder::Allocate(uint32_t w) {
    w_ = w;
    return scratch_.Allocate(w, 2, 4, 0);
}

bool YcbcrLineBuilder::Convert(uint16_t* y, uint16_t* cb, uint16_t* cr) const {
    if (rules_.simd) {
        static_cast<const OptColorConversion&>(converter_).ConvertColorSpaceLines10(y, cb, cr, y, cb, cr);
        return true;
    }
    return static_cast<const BaseColorConversion&>(converter_).ConvertColorSpaceLines10(y, cb, cr, y, cb, cr) == 0;
}

bool YcbcrLineBuilder::Build(const uint8_t* y, const uint8_t* cbA, const uint8_t* crA, const uint8_t* cbB,
                             const uint8_t* crB, WordLine& line) {
    const size_t half = w_ / 2;
    const bool simd = rules_.simd;
    auto load = [simd](const uint8_t* words, uint16_t* out, size_t n) {
        if (simd) LoadSamplesSimd(words, out, n);
        else LoadSamples(words, out, n);
    };
    auto mean = [simd](uint16_t* a, const uint16_t* b, size_t n) {
        if (simd) yuv8lines::AverageRows16Simd(a, b, a, n);
        else yuv8lines::AverageRows16(a, b, a, n);
    };
    uint16_t* ly = scratch_.Luma(kLuma);
    uint16_t* lcb = scratch_.Chroma(kCb);
    uint16_t* lcr = scratch_.Chroma(kCr);
    load(y, ly, w_);
    const bool twoLines = cbB != nullptr;
    // The line's own chroma, or the later line of a mean (the one the luma converts with).
    load(twoLines ? cbB : cbA, lcb, half);
    load(twoLines ? crB : crA, lcr, half);
    uint16_t* ecb = scratch_.Chroma(kCbEarlier);
    uint16_t* ecr = scratch_.Chroma(kCrEarlier);
    if (twoLines) {
        load(cbA, ecb, half);
        load(crA, ecr, half);
    }
    if (twoLines && rules_.meanFirst) {
        mean(lcb, ecb, half);
        mean(lcr, ecr, half);
    }
    if (convert_) {
        if (!Convert(ly, lcb, lcr)) return false;
        // The earlier line's chroma converts alone (its luma result is not used).
        if (twoLines && !rules_.meanFirst && !Convert(scratch_.Luma(kSpareLuma), ecb, ecr)) return false;
    }
    if (rules_.limitValues) {
        Limit(ly, w_, simd);
        Limit(lcb, half, simd);
        Limit(lcr, half, simd);
        if (twoLines && !rules_.meanFirst) {
            Limit(ecb, half, simd);
            Limit(ecr, half, simd);
        }
    }
    if (twoLines && !rules_.meanFirst) {
        mean(lcb, ecb, half);
        mean(lcr, ecr, half);
    }
    line = WordLine{ly, lcb, lcr, w_};
    return true;
}

}  // namespace tenbitlines

// SIMD V210 line unpacking: raster lines to 16-bit or 8-bit planes, 48 pixels (32 words) at a
// time through SSE2 and the rest of a line through UnpackV210.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "formatters/input_lines.h"
#include "formatters/input_walk.h"
#include "formatters/simd_helpers.h"
#include "formatters/yuv10/v210_input.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv16/yuv16_samples.h"

// Reads exactly 128 bytes and writes 48 Y, 24 Cb and 24 Cr raw fields, with no rounding, limits or
// offset. The first loop turns 8 words at a time into 24 fields in line order; the second splits
// 32 fields at a time into components. The words must start at phase 0; neither they nor the
// outputs need alignment.
void UnpackV210GroupSimd(const uint8_t* words, uint16_t* y, uint16_t* cb, uint16_t* cr) {
    // The three fields of each word to 16-bit lanes 0-2 of a 64-bit lane, then in line order
    // (Cb0 Y0 Cr0 Y1 Cb1 ...) into `fields`.
    const __m128i m0 = _mm_set1_epi64x(0x3FF), m1 = _mm_set1_epi64x(0x3FFll << 16), m2 = _mm_set1_epi64x(0x3FFll << 32);
    auto spread = [&](__m128i x) {
        // Each word sits zero-extended in a 64-bit lane. Field 0 stays at bit 0, field 1 moves
        // from bit 10 to 16 and field 2 from bit 20 to 32; the masks drop the neighbours that the
        // shifts carry along.
        return simd::Pack48(_mm_or_si128(_mm_or_si128(_mm_and_si128(x, m0), _mm_and_si128(_mm_slli_epi64(x, 6), m1)),
                                         _mm_and_si128(_mm_slli_epi64(x, 12), m2)));
    };
    // The alignment is required by the aligned loads below, which read this buffer in steps of 64
    // bytes.
    alignas(16) uint16_t fields[96];
    const __m128i zero = _mm_setzero_si128();
    for (int j = 0; j < 4; ++j) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 32 * j));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 32 * j + 16));
        simd::Store12x4(reinterpret_cast<uint8_t*>(fields + 24 * j), spread(_mm_unpacklo_epi32(v0, zero)),
                        spread(_mm_unpackhi_epi32(v0, zero)), spread(_mm_unpacklo_epi32(v1, zero)),
                        spread(_mm_unpackhi_epi32(v1, zero)));
    }
    auto store = [](uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (int j = 0; j < 3; ++j) {
        const __m128i* f = reinterpret_cast<const __m128i*>(fields + 32 * j);
        const yuv16::PairWords w = yuv16::SplitPairs16(_mm_load_si128(f), _mm_load_si128(f + 1),
                                                       _mm_load_si128(f + 2), _mm_load_si128(f + 3), true);
        store(y + 16 * j, w.ya);
        store(y + 16 * j + 8, w.yb);
        store(cb + 8 * j, w.cb);
        store(cr + 8 * j, w.cr);
    }
}

namespace {

// The smallest run that is whole both ways: six pixels fill four words, and the SIMD split yields
// 16 pixels a round, so 48 pixels are 32 words and three rounds.
constexpr uint32_t kGroup = 48;

// The raw fields of pixels x .. x + n - 1 of a line (x a multiple of 48, n even, at most 48).
struct Chunk {
    alignas(16) uint16_t y[kGroup];
    alignas(16) uint16_t cb[kGroup / 2];
    alignas(16) uint16_t cr[kGroup / 2];
};
void UnpackChunk(const uint8_t* line, uint32_t x, uint32_t n, Chunk& c) {
    const uint8_t* words = line + v210::LineBytes(x);
    // Only a full group may take the SIMD road, since that reads all 128 bytes; the tail reads
    // just the words that hold its pixels. Depth 10, limits 0..1023 and offset 0 make UnpackV210
    // return the fields unchanged, so both roads yield the same raw values.
    if (n == kGroup) UnpackV210GroupSimd(words, c.y, c.cb, c.cr);
    else UnpackV210(words, 0, c.y, c.cb, c.cr, n, 0, 10, 0, 1023, 0, 1023);
}

// The sample rule of a call for one component: reduction, limits and offset.
struct Rule {
    bool reduce;
    int16_t lower, upper, offset;

    // Must match Simd value for value, because ConvertRun finishes a run with it. The upper limit
    // is applied last, so it wins should the two limits cross. With reduction, 1023 gives 1025 >>
    // 2 = 256 before the limits.
    int16_t Scalar(uint16_t v) const {
        int32_t t = reduce ? (v + 2) >> 2 : v;
        t = std::min<int32_t>(std::max<int32_t>(t, lower), upper);
        return static_cast<int16_t>(t - offset);
    }
    // Signed 16-bit lanes suffice because raw fields and their means are at most 1023, so adding 2
    // cannot overflow and the signed comparisons see positive samples.
    __m128i Simd(__m128i v) const {
        if (reduce) v = _mm_srli_epi16(_mm_add_epi16(v, _mm_set1_epi16(2)), 2);
        v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(lower)), _mm_set1_epi16(upper));
        return _mm_sub_epi16(v, _mm_set1_epi16(offset));
    }
};

// n converted samples to 16-bit (kBytes 2) or saturated 8-bit (kBytes 1) samples at out.
template <int kBytes>
void ConvertRun(const uint16_t* raw, uint32_t n, const Rule& rule, uint8_t* out) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = rule.Simd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + i)));
        // The 8-bit branch stores only the low 8 bytes of the packed vector, so nothing is written
        // past the run's end.
        if constexpr (kBytes == 2) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), v);
        else _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    for (; i < n; ++i) {
        const int16_t s = rule.Scalar(raw[i]);
        if constexpr (kBytes == 2) {
            const uint16_t u = static_cast<uint16_t>(s);
            // Written as single bytes, low byte first, because out may have any address; this is
            // the byte order the vector store gives on x86.
            out[2 * i] = static_cast<uint8_t>(u);
            out[2 * i + 1] = static_cast<uint8_t>(u >> 8);
        } else {
            out[i] = static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
        }
    }
}

// Rounded-up means (a + b + 1) >> 1 of n fields.
void MeanRun(const uint16_t* a, const uint16_t* b, uint32_t n, uint16_t* out) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_avg_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    for (; i < n; ++i) out[i] = static_cast<uint16_t>((a[i] + b[i] + 1) >> 1);
}

// The planes of a call: line `l` of each at its start.
struct Planes {
    uint8_t* luma;
    uint8_t* cb;
    uint8_t* cr;
    size_t lumaBytes, chromaBytes;  // of one line
    uint8_t* Luma(ptrdiff_t l) const { return luma + l * static_cast<ptrdiff_t>(lumaBytes); }
    uint8_t* Cb(ptrdiff_t l) const { return cb + l * static_cast<ptrdiff_t>(chromaBytes); }
    uint8_t* Cr(ptrdiff_t l) const { return cr + l * static_cast<ptrdiff_t>(chromaBytes); }
};

Planes PlanesOf(uint8_t* output, uint32_t w, uint32_t z, ptrdiff_t lumaLines, ptrdiff_t chromaLines) {
    const size_t lumaBytes = static_cast<size_t>(w) * z, chromaBytes = lumaBytes / 2;
    uint8_t* cb = output + lumaLines * static_cast<ptrdiff_t>(lumaBytes);
    return {output, cb, cb + chromaLines * static_cast<ptrdiff_t>(chromaBytes), lumaBytes, chromaBytes};
}

}  // namespace

// Every line passes through UnpackChunk as raw 10-bit fields and then through ConvertRun with the
// luma or chroma rule. Two-byte samples are written line for line; one-byte samples go in steps of
// up to four lines, so that 4:2:0 chroma can be meaned between lines.
FormatterResult COptDCTInputFormatter_YUV_V210::FormatLines(const uint8_t* raster, uint8_t* output,
                                                           uint32_t firstLine, uint32_t endLine,
                                                           BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (raster == nullptr || output == nullptr || record == nullptr) return kFormatterNullPointer;
    switch (scanCode) {
    case 1:
    case 2:
    case 64:
    case 4:
    case 128:
    case 8:
    case 256: break;
    default: return kFormatterUnknownScan;
    }
    const uint32_t z = planarSampleCode;
    if (z != 1 && z != 2) return kFormatterBadSampleSize;
    if (z == 2 && samplingCode != 1) return kFormatterBadSampling;
    if (endLine <= firstLine) return kFormatterOk;
    const bool planes420 = samplingCode == 256 || samplingCode == 512;
    inputwalk::BytePlaneWalk walk;
    if (z == 1) {
        walk = inputwalk::PlanBytePlanes(*this, firstLine, endLine, planes420);
        // A sampling refusal is returned at once, ahead of the width check; the walk's other
        // refusals wait until after it. Moving either test changes which result a call with
        // several faults gets.
        if (walk.refusal == kFormatterBadSampling) return walk.refusal;
    }
    const uint32_t w = frameWidth;
    if (w % 2 != 0) return kFormatterBadSize;
    if (z == 1 && walk.refusal != kFormatterOk) return walk.refusal;
    if (z == 2) {
        if (const FormatterResult r = inputwalk::WordPlanesRefusal(*this, firstLine, endLine, 1); r != kFormatterOk)
            return r;
    }

    const ptrdiff_t rowBytes = inputwalk::RowBytes(*this, v210::LineBytes(w));
    const ptrdiff_t field2 = inputwalk::Field2Offset(*this, rowBytes);
    const inputwalk::LinePair first =
        inputwalk::LinePairOf(*this, raster, rowBytes, field2, firstLine, frameMacroblocks != 0 ? 1u : 0u);
    const bool unsignedSamples = record->edgeFlag == 1;
    // Reduced samples are 8-bit ones, centred on 128; 10-bit ones (16-bit planes at depth 10)
    // on 512.
    const bool tenBit = z == 2 && codingDepth == 10;
    // The offset applies after reduction, so it must follow the same choice: field 512 becomes 514
    // >> 2 = 128 and then 0 when reduced, or 512 - 512 = 0 at ten bits.
    const int16_t offset = unsignedSamples ? 0 : (tenBit ? 512 : 128);
    auto limit = [](uint16_t l) { return static_cast<int16_t>(l); };
    const Rule luma{!tenBit, limit(clampLimits[1]), limit(clampLimits[0]), offset};
    const Rule chroma{!tenBit, limit(clampLimits[3]), limit(clampLimits[2]), offset};
    const ptrdiff_t lumaLines = inputwalk::PlanarLumaLines(*this);
    // Raw fields of up to four lines at the same x, kept together so that chroma can be meaned
    // before the rule is applied.
    Chunk c[4];

    if (z == 2) {
        const Planes planes = PlanesOf(output, w, 2, lumaLines, lumaLines);
        const uint32_t pairs = endLine / 2 - firstLine / 2;
        for (uint32_t p = 0; p < pairs; ++p) {
            const uint8_t* lines[2] = {first.a + first.advance * static_cast<ptrdiff_t>(p),
                                       first.b + first.advance * static_cast<ptrdiff_t>(p)};
            for (int i = 0; i < 2; ++i) {
                const ptrdiff_t l = firstLine + 2 * p + i;
                for (uint32_t x = 0; x < w; x += kGroup) {
                    const uint32_t n = std::min(kGroup, w - x);
                    UnpackChunk(lines[i], x, n, c[0]);
                    // Pixel x lies 2 * x bytes into the luma line, and its chroma sample x / 2,
                    // also of two bytes, lies x bytes in.
                    ConvertRun<2>(c[0].y, n, luma, planes.Luma(l) + 2 * x);
                    ConvertRun<2>(c[0].cb, n / 2, chroma, planes.Cb(l) + x);
                    ConvertRun<2>(c[0].cr, n / 2, chroma, planes.Cr(l) + x);
                }
            }
        }
        return (endLine - firstLine) % 2 != 0 ? kFormatterBadSize : kFormatterOk;
    }

    // 8-bit planes: steps of four lines A, B, A', B' and a last pair.
    const Planes planes = PlanesOf(output, w, 1, walk.planeLines, walk.ChromaPlaneLines());
    const bool acrossPair = inputwalk::MeanAcrossPair(scanCode);
    const bool half = walk.half;
    ptrdiff_t y = walk.yStart, ch = walk.chromaStart;
    // The bound is inclusive for the sake of the last pair: with groups = 2, steps 0 and 1 take
    // four lines each, and step 2 takes two lines or ends the loop.
    for (uint32_t step = 0; step <= walk.groups; ++step) {
        const bool last = step == walk.groups;
        if (last && !walk.lastPair) break;
        const ptrdiff_t at = 2 * first.advance * static_cast<ptrdiff_t>(step);
        const uint8_t* lines[4] = {first.a + at, first.b + at, first.a + at + first.advance,
                                   first.b + at + first.advance};
        const int count = last ? 2 : 4;
        // Chroma lines of the step: the lines of each mean (the same line twice: alone).
        int means[2][2] = {{0, 1}, {2, 3}};
        if (!acrossPair) {
            if (last) means[0][1] = 0;
            else means[0][1] = 2, means[1][0] = 1;
        }
        const ptrdiff_t chromaLines = planes420 ? walk.ChromaLines(last) : count;
        for (uint32_t x = 0; x < w; x += kGroup) {
            const uint32_t n = std::min(kGroup, w - x);
            // Restarts for each 48-pixel column, since all lines of the step are written again at
            // the next x; y itself moves on only after the whole width.
            ptrdiff_t row = y;
            for (int i = 0; i < count; ++i) {
                const bool kept = !half || i % 2 == 0;
                // With half, odd lines give no luma, but 4:2:0 still has to unpack them because
                // the means below read their chroma.
                if (!kept && !planes420) continue;
                UnpackChunk(lines[i], x, n, c[i]);
                if (kept) ConvertRun<1>(c[i].y, n, luma, planes.Luma(row++) + x);
                if (!planes420) {
                    ConvertRun<1>(c[i].cb, n / 2, chroma, planes.Cb(ch + i) + x / 2);
                    ConvertRun<1>(c[i].cr, n / 2, chroma, planes.Cr(ch + i) + x / 2);
                }
            }
            if (!planes420) continue;
            for (ptrdiff_t m = 0; m < chromaLines; ++m) {
                const Chunk& a = c[means[m][0]];
                const Chunk& b = c[means[m][1]];
                alignas(16) uint16_t mean[kGroup / 2];
                // The mean is taken on raw fields and rounded again by the rule, and the order
                // matters: 512 and 514 give 513, then 515 >> 2 = 128, while reducing first would
                // give 128 and 129, whose mean is 129.
                MeanRun(a.cb, b.cb, n / 2, mean);
                ConvertRun<1>(mean, n / 2, chroma, planes.Cb(ch + m) + x / 2);
                MeanRun(a.cr, b.cr, n / 2, mean);
                ConvertRun<1>(mean, n / 2, chroma, planes.Cr(ch + m) + x / 2);
            }
        }
        y += walk.LumaLines(last);
        ch += chromaLines;
    }
    return kFormatterOk;
}

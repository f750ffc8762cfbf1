// Planar 8-bit lines to 8-bit 4:2:2 YCbCr raster lines (FormatLines of the 8-bit YCbCr
// output formatters), and the line helpers shared with the semi-planar and 10-bit line
// operations: row averages, sample conversion and pair writers.
#include <emmintrin.h>

#include <cstring>

#include "formatters/color_conversion.h"
#include "formatters/yuv8_line_writers.h"
#include "formatters/yuv8_output.h"

namespace yuv8lines {

// ---------------------------------------------------------------------------------------
// Row averages, deinterleave, 10-bit to bytes

void AverageRows8(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
    // The + 1 rounds halves up, so 3 and 4 average to 4; this is also the rounding of
    // _mm_avg_epu8, which lets the SIMD form hand its tail to this loop.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((a[i] + b[i] + 1) >> 1);
}

// Gives the same bytes as AverageRows8: whole groups of 16 go through the rounding average
// instruction, the rest through the portable loop. Loads and stores are unaligned, so the rows may
// start at any address.
void AverageRows8Simd(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_avg_epu8(va, vb));
    }
    // Here i is the largest multiple of 16 not above n. With n = 20 the loop did 16 bytes and 4
    // remain; with n below 16 the whole row is done here.
    AverageRows8(a + i, b + i, out + i, n - i);
}

// The sum is formed in 32 bits, so two words of 65535 average to 65535 instead of wrapping.
void AverageRows16(const uint16_t* a, const uint16_t* b, uint16_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>((static_cast<uint32_t>(a[i]) + b[i] + 1) >> 1);
}

void AverageRows16Simd(const uint16_t* a, const uint16_t* b, uint16_t* out, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_avg_epu16(va, vb));
    }
    AverageRows16(a + i, b + i, out + i, n - i);
}

// n counts Cb Cr pairs, so 2n bytes are read from each source row and n written to each output. A
// non-null second row is averaged in with the rounding of AverageRows8; null means a plain split.
void Deinterleave(const uint8_t* cbcr, uint8_t* cb, uint8_t* cr, size_t n, const uint8_t* second) {
    if (second == nullptr) {
        for (size_t i = 0; i < n; ++i) {
            cb[i] = cbcr[2 * i];
            cr[i] = cbcr[2 * i + 1];
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        cb[i] = static_cast<uint8_t>((cbcr[2 * i] + second[2 * i] + 1) >> 1);
        cr[i] = static_cast<uint8_t>((cbcr[2 * i + 1] + second[2 * i + 1] + 1) >> 1);
    }
}

// Read as little-endian 16-bit words, each pair has Cb in its low byte and Cr in its high byte.
// Masking and shifting leave values of at most 255, so the saturating packs change nothing.
void DeinterleaveSimd(const uint8_t* cbcr, uint8_t* cb, uint8_t* cr, size_t n, const uint8_t* second) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    size_t i = 0;
    // i counts pairs while the source holds two bytes for each, hence the 2 * i offsets: one round
    // takes 32 source bytes and yields 16 Cb and 16 Cr.
    for (; i + 16 <= n; i += 16) {
        __m128i a = load(cbcr + 2 * i), b = load(cbcr + 2 * i + 16);
        if (second != nullptr) {
            a = _mm_avg_epu8(a, load(second + 2 * i));
            b = _mm_avg_epu8(b, load(second + 2 * i + 16));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
    }
    // The null test must stay: adding the offset to a null second row would yield a non-null
    // pointer and send the tail into the averaging branch.
    Deinterleave(cbcr + 2 * i, cb + i, cr + i, n - i, second != nullptr ? second + 2 * i : nullptr);
}

void TenBitToBytes(const uint16_t* in, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // The mask reproduces the 16-bit wrap of the SIMD addition, so both forms agree even on
        // words outside 0..1023: 65534 becomes 0 in each.
        const uint32_t t = (static_cast<uint32_t>(in[i]) + 2u) & 0xFFFFu;
        // Rounded division by 4 with a ceiling: 514 gives 516 / 4 = 129, while 1023 gives 1025,
        // which would be 256 and is limited to 255.
        out[i] = static_cast<uint8_t>(t >= 1023u ? 255u : t / 4u);
    }
}

void TenBitToBytesSimd(const uint16_t* in, uint8_t* out, size_t n) {
    const __m128i two = _mm_set1_epi16(2);
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        // (v + 2) mod 65536, / 4: at most 16383, so the signed saturating pack is exact.
        const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), two), 2);
        const __m128i b =
            _mm_srli_epi16(_mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), two), 2);
        // The pack supplies the upper limit that the portable form tests for: an input of 1023
        // becomes 256 after the shift and saturates to 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(a, b));
    }
    TenBitToBytes(in + i, out + i, n - i);
}

// Each call sets up its own converter, so no state carries over between lines. The width is
// narrowed to 16 bits and must therefore not exceed 65535. FormatSemiPlanarLines may pass the same
// rows as input and output.
void ConvertLine8(uint32_t colorFamily, uint32_t width, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                  uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) {
    OptColorConversion conversion;
    conversion.colorFamily = colorFamily;
    conversion.frameWidth = static_cast<uint16_t>(width);
    conversion.ConvertColorSpaceLines8(y, cb, cr, yOut, cbOut, crOut);
}

void ConvertLine8Portable(uint32_t colorFamily, uint32_t width, const uint8_t* y, const uint8_t* cb,
                          const uint8_t* cr, uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) {
    BaseColorConversion conversion;
    conversion.colorFamily = colorFamily;
    conversion.frameWidth = static_cast<uint16_t>(width);
    conversion.ConvertColorSpaceLines8(y, cb, cr, yOut, cbOut, crOut);
}

// ---------------------------------------------------------------------------------------
// Pair writers

void WritePairs(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                uint8_t* out) {
    // Byte positions within a four-byte pair: Y0 Cb Y1 Cr normally, Cb Y0 Cr Y1 when chroma comes
    // first.
    const int py0 = chromaFirst ? 1 : 0, pcb = chromaFirst ? 0 : 1, py1 = chromaFirst ? 3 : 2, pcr = chromaFirst ? 2 : 3;
    for (uint32_t p = 0; p < pairs; ++p, out += 4) {
        out[py0] = y[2 * p];
        out[pcb] = cb[p];
        out[py1] = y[2 * p + 1];
        out[pcr] = cr[p];
    }
}

namespace {

inline uint8_t Clamp1To254(uint8_t v) { return v < 1 ? 1 : (v > 254 ? 254 : v); }

// The comparisons are unsigned, so the cast 254 acts as 254 and not as -2; 0 becomes 1 and 255
// becomes 254, as in the scalar overload.
inline __m128i Clamp1To254(__m128i v) {
    return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}

}  // namespace

// Clamps every byte it writes, in the vector loop and in the tail alike, so the result does not
// depend on how many pairs fall in each. WritePairs uses the same layout but leaves the samples
// unchanged.
void WritePairsSimd(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                    uint8_t* out) {
    uint32_t p = 0;
    // One round consumes 32 luma, 16 Cb and 16 Cr bytes and writes 64 output bytes.
    for (; p + 16 <= pairs; p += 16) {
        const __m128i y0 = Clamp1To254(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * p)));
        const __m128i y1 = Clamp1To254(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * p + 16)));
        const __m128i b = Clamp1To254(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + p)));
        const __m128i r = Clamp1To254(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + p)));
        const __m128i c0 = _mm_unpacklo_epi8(b, r);  // pairs 0..7 as Cb Cr
        const __m128i c1 = _mm_unpackhi_epi8(b, r);  // pairs 8..15
        __m128i* o = reinterpret_cast<__m128i*>(out + 4 * p);
        if (chromaFirst) {
            // Interleaving chroma with luma gives Cb0 Y0 Cr0 Y1 and so on; the other branch swaps
            // the operands to get Y0 Cb0 Y1 Cr0.
            _mm_storeu_si128(o, _mm_unpacklo_epi8(c0, y0));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(c0, y0));
            _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(c1, y1));
            _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(c1, y1));
        } else {
            _mm_storeu_si128(o, _mm_unpacklo_epi8(y0, c0));
            _mm_storeu_si128(o + 1, _mm_unpackhi_epi8(y0, c0));
            _mm_storeu_si128(o + 2, _mm_unpacklo_epi8(y1, c1));
            _mm_storeu_si128(o + 3, _mm_unpackhi_epi8(y1, c1));
        }
    }
    const int py0 = chromaFirst ? 1 : 0, pcb = chromaFirst ? 0 : 1, py1 = chromaFirst ? 3 : 2, pcr = chromaFirst ? 2 : 3;
    // Writes the 0 to 15 pairs left over, continuing at four output bytes per pair already done.
    for (uint8_t* o = out + 4 * p; p < pairs; ++p, o += 4) {
        o[py0] = Clamp1To254(y[2 * p]);
        o[pcb] = Clamp1To254(cb[p]);
        o[py1] = Clamp1To254(y[2 * p + 1]);
        o[pcr] = Clamp1To254(cr[p]);
    }
}

}  // namespace yuv8lines

using namespace yuv8lines;

// ---------------------------------------------------------------------------------------
// CBaseDCTOutputFormatter_YUV_UCHAR::FormatLines: 4:2:2 lines as they are, whatever the
// sampling code but 256 (4:2:0 lines, whose chroma rows serve two lines each: 12); source
// lines follow each other without gaps.

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                               const uint8_t* crLine, uint8_t* dest, uint32_t firstLine,
                                                               uint32_t lineCount, BlockPlacementRecord*) {
    if (ready == 0) return kFormatterNotReady;
    if (lumaLine == nullptr || cbLine == nullptr || crLine == nullptr || dest == nullptr) return kFormatterNullPointer;
    if (samplingCode == 256) return kFormatterBadSampling;
    const uint32_t w = frameWidth;
    // Stored before the width and line range are tested, so pitch changes even when the call then
    // writes nothing.
    pitch = 2 * w;
    const size_t rowStep = OutputRowBytesOr(2u * w);
    if (w & 1u) return kFormatterBadSize;
    // True for a zero line count, and also when the 32-bit sum wraps: firstLine 0xFFFFFFFF with
    // one line gives 0 and writes nothing.
    if (firstLine >= firstLine + lineCount) return kFormatterOk;
    const bool chromaFirst = orderCode == 2;
    for (uint32_t k = 0; k < lineCount; ++k) {
        WritePairs(lumaLine + static_cast<size_t>(k) * w, cbLine + static_cast<size_t>(k) * (w / 2),
                   crLine + static_cast<size_t>(k) * (w / 2), w / 2, chromaFirst, dest + k * rowStep);
    }
    return kFormatterOk;
}

// ---------------------------------------------------------------------------------------
// COptDCTOutputFormatter_YUV_UCHAR::FormatLines

namespace {

// 4:2:0 lines (sampling code 256) at full, half or quarter size.
FormatterResult FormatLines420Simd(const COptDCTOutputFormatter_YUV_UCHAR& f, const uint8_t* luma, const uint8_t* cb,
                                   const uint8_t* cr, uint8_t* dest, uint32_t lineCount,
                                   const BlockPlacementRecord& record) {
    // Any order code but 1 puts chroma first here, whereas the 4:2:2 path asks for code 2.
    const bool chromaFirst = f.orderCode != 1;
    return WriteLines420<true>(f, luma, cb, cr, dest, lineCount, record, 4,
                               [chromaFirst](const uint8_t* y, const uint8_t* b, const uint8_t* c, uint32_t pairs,
                                             uint8_t* out) { WritePairsSimd(y, b, c, pairs, chromaFirst, out); });
}

}  // namespace

// Dispatches on the sampling code: 256 goes to the 4:2:0 writer, 1 is handled below, and other
// codes write nothing yet answer 0. The record is required for 4:2:0, but for 4:2:2 only when
// several lines are asked for.
FormatterResult COptDCTOutputFormatter_YUV_UCHAR::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                              const uint8_t* crLine, uint8_t* dest, uint32_t firstLine,
                                                              uint32_t lineCount, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (lumaLine == nullptr || cbLine == nullptr || crLine == nullptr || dest == nullptr) return kFormatterNullPointer;
    if (samplingCode == 256) {
        if (record == nullptr) return kFormatterNullPointer;
        return FormatLines420Simd(*this, lumaLine, cbLine, crLine, dest, lineCount, *record);
    }
    if (samplingCode != 1) return kFormatterOk;

    // 4:2:2 lines.
    const uint32_t w = frameWidth;
    pitch = 2 * w;
    // For a single line groups stays 0, which cancels the source offsets below: the pointers are
    // then used as given, whatever firstLine is.
    uint32_t interleave = 1, groups = 0;
    if (lineCount > 1) {
        if (record == nullptr) return kFormatterNullPointer;
        interleave = record->lineInterleave;
        groups = w / 16;
    }
    // At width 720, v is 704: 352 pairs go to the clamping writer and the last 8 pairs to the
    // plain one.
    const uint32_t v = w & ~31u;  // pixels written 32 at a time, clamped
    const size_t rowBytes = OutputRowBytesOr(2u * w);
    // An empty range answers 0 before the width is looked at, so an odd width is reported only
    // when there are lines to write.
    if (firstLine >= firstLine + lineCount) return kFormatterOk;
    if (w & 1u) return kFormatterBadSize;  // before anything is written
    // The check that follows qualifies the buffer names with CDCTOutputFormatter:: because the
    // parameters of the same names hide those members.
    const bool convert = convert601To709 != 0;
    // Converted lines go through the line buffers, which must hold this width.
    if (convert && (CheckLineBuffers() != kFormatterOk || CDCTOutputFormatter::lumaLine.bytes() < w || CDCTOutputFormatter::cbLine.bytes() < w / 2 ||
                    CDCTOutputFormatter::crLine.bytes() < w / 2))
        return kFormatterNoLineBuffers;

    const bool chromaFirst = orderCode == 2;
    for (uint32_t k = 0; k < lineCount; ++k) {
        const size_t i = static_cast<size_t>(firstLine) + k;
        // With several lines, the step is 32 * (w / 16) luma bytes and half that for each chroma
        // plane: 1440 and 720 at width 720.
        const uint8_t* y = lumaLine + 32u * groups * i;
        const uint8_t* b = cbLine + 16u * groups * i;
        const uint8_t* c = crLine + 16u * groups * i;
        // The output row follows k, not firstLine, so dest addresses the first line written; an
        // interleave of 2 leaves every other row untouched.
        uint8_t* out = dest + static_cast<size_t>(k) * interleave * rowBytes;
        if (convert) {
            // Converts the full width, tail included, into the formatter's own buffers and leaves
            // the caller's lines alone. The next line reuses these buffers, so each must be
            // written out within its own round.
            ConvertLine8(colorFamily, w, y, b, c, lumaLineAligned, cbLineAligned, crLineAligned);
            y = lumaLineAligned;
            b = cbLineAligned;
            c = crLineAligned;
        }
        WritePairsSimd(y, b, c, v / 2, chromaFirst, out);
        // The tail after the last whole group of 32 keeps the samples as they are.
        WritePairs(y + v, b + v / 2, c + v / 2, (w - v) / 2, chromaFirst, out + 2 * v);
    }
    return kFormatterOk;
}

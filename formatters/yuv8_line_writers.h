// Shared helpers of the 8-bit 4:2:2 YCbCr line operations (planar lines, semi-planar
// planes, 10-bit planar lines): horizontal picking, chroma-row averages and the pixel-pair
// writers, each in a portable and an SSE2 form; the 4:2:0 line plans are line_plan.h's.
//
// A "compact row" is what one output line holds before packing: 2P luma samples and P Cb
// and P Cr samples for P pixel pairs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/line_plan.h"

namespace yuv8lines {

// Widest source line the fixed scratch rows of the SIMD line operations hold.
inline constexpr uint32_t kMaxScratchWidth = 1920;

// ---- 4:2:0 line plans (shared with every family's line writers) ---------------------------
using lineplan::PlanRow;
using lineplan::PlanRowCount;
using lineplan::PlanRowOf;
using lineplan::PlanSpec;
using lineplan::PlanTable;

// ---- Horizontal picking ------------------------------------------------------------------
//
// Output pair p takes luma 2pd and 2pd + d and chroma pd (d = divisor). Chroma sample i is
// read at cb[i * chromaStride] / cr[i * chromaStride] (2 for interleaved Cb Cr pairs). When
// cbB / crB are given the chroma is the rounded-up mean of the two rows. Indices beyond
// lumaCount - 1 / chromaCount - 1 read the last sample instead.
template <typename T>
void PickRow(const T* y, const T* cb, const T* cr, const T* cbB, const T* crB, uint32_t chromaStride,
             uint32_t divisor, uint32_t pairs, uint32_t lumaCount, uint32_t chromaCount, T* yOut, T* cbOut,
             T* crOut) {
    const uint32_t lumaLast = lumaCount == 0 ? 0 : lumaCount - 1;
    const uint32_t chromaLast = chromaCount == 0 ? 0 : chromaCount - 1;
    auto lumaAt = [&](uint32_t i) { return y[i > lumaLast ? lumaLast : i]; };
    for (uint32_t p = 0; p < pairs; ++p) {
        yOut[2 * p] = lumaAt(2 * p * divisor);
        yOut[2 * p + 1] = lumaAt(2 * p * divisor + divisor);
        uint32_t c = p * divisor;
        if (c > chromaLast) c = chromaLast;
        const size_t at = static_cast<size_t>(c) * chromaStride;
        if (cbB != nullptr) {
            cbOut[p] = static_cast<T>((static_cast<uint32_t>(cb[at]) + cbB[at] + 1) >> 1);
            crOut[p] = static_cast<T>((static_cast<uint32_t>(cr[at]) + crB[at] + 1) >> 1);
        } else {
            cbOut[p] = cb[at];
            crOut[p] = cr[at];
        }
    }
}

// ---- Row averages ----------------------------------------------------------------------
// out[i] = (a[i] + b[i] + 1) >> 1.
void AverageRows8(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);       // portable
void AverageRows8Simd(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);
void AverageRows16(const uint16_t* a, const uint16_t* b, uint16_t* out, size_t n);   // portable
void AverageRows16Simd(const uint16_t* a, const uint16_t* b, uint16_t* out, size_t n);

// Splits interleaved Cb Cr pairs into two planes of n samples.
void Deinterleave(const uint8_t* cbcr, uint8_t* cb, uint8_t* cr, size_t n);

// ---- 10-bit samples to bytes ------------------------------------------------------------
// byte = min(((v + 2) mod 65536) / 4, 255): the 10-bit value divided by 4, rounded.
void TenBitToBytes(const uint16_t* in, uint8_t* out, size_t n);        // portable
void TenBitToBytesSimd(const uint16_t* in, uint8_t* out, size_t n);

// ---- Rec.601 / Rec.709 on 8-bit lines of any width -------------------------------------
// SIMD conversion (OptColorConversion arithmetic) of `width` pixels by colour family.
void ConvertLine8(uint32_t colorFamily, uint32_t width, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                  uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut);

// ---- Pixel-pair writers ------------------------------------------------------------------
// `pairs` pairs as four bytes each: Cb Y0 Cr Y1 when chromaFirst, else Y0 Cb Y1 Cr.
// Portable: samples as they are. SIMD: every byte clamped to 1..254.
void WritePairs(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                uint8_t* out);
void WritePairsSimd(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                    uint8_t* out);

}  // namespace yuv8lines

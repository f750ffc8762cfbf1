// Output formatters for 8-bit RGB rasters with alpha (layout 1, colour family 2): decoded
// macroblocks (value x 64 samples) and planar 8-bit lines converted with the Rec.601 or
// Rec.709 Q14 matrix (useRec601Matrix) into four-byte pixels, A R G B for order code 4 and
// B G R A for order code 8.
//
// The portable class is the reference: samples reduced to 10 bits, chroma means rounded
// before the matrix, components 1..255, alpha 0, and any order code other than 4 written
// B G R A. The SIMD class keeps the samples' fraction bits and means the chroma products,
// writes components 0..255 with alpha 255, and refuses (3, nothing written) order codes
// other than 4 and 8 and, for blocks, divisors other than 1. It reads the 4:1:1 / 4:2:0
// chroma blocks in the paired-row order of the SIMD inverse transforms.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

class CBaseDCTOutputFormatter_RGB_UCHAR : public CDCTOutputFormatter {
public:
    CBaseDCTOutputFormatter_RGB_UCHAR() = default;
    ~CBaseDCTOutputFormatter_RGB_UCHAR() override = default;

    // Chroma widened in place, then the pixel pairs of `count` macroblocks at dest, at
    // every resolution divisor.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    // Planar 8-bit lines (luma W, Cb and Cr ceil(W / 2) each, line after line) to raster
    // rows outputRowBytes (0: 4W) apart; 4:2:2 lines only (sampling code 1), others answer 12.
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
    // A luma plane and an interleaved Cb Cr plane (lineplan::WalkSemiPlanar, both edge flags
    // taken as set) to rows outputRowBytes N x lineInterleave apart, by the 16.16 row
    // ColorMatrixTable[colorMatrixIndex]: N / 8 pixel pairs a line from plane lines of N / 4
    // pixels; chroma means (a + b) >> 1; odd pixels from the sums of their two pairs (the
    // line's last pair alone); alpha 0, A R G B for order code 4, else B G R A. Sampling
    // codes 1 (4:2:2) and 256 (4:2:0). Always 0: not ready, a null pointer, another sampling
    // code, a matrix number above 8 or N not a multiple of 4 write nothing.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};

class COptDCTOutputFormatter_RGB_UCHAR : public CDCTOutputFormatter {
public:
    COptDCTOutputFormatter_RGB_UCHAR() = default;
    ~COptDCTOutputFormatter_RGB_UCHAR() override = default;

    // SSE2: 16 pixels a macroblock line, divisor 1 only.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    // SSE2: sampling code 1: 4:2:2 lines in groups of 32 pixels and a scalar remainder;
    // 256: the 4:2:0 field variants on the record's line plan; others answer 12.
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
    // SSE2 form of the semi-planar lines: the first L = 16 floor(frameWidth / 16) pixels of
    // each line (plane lines of L pixels; the rest of a row untouched) by the Q13 row
    // ColorMatrixPairTable[colorMatrixIndex] (rgbsimd::ConvertSemiPlanarLine), the record's
    // edge flags, chroma means (a + b + 1) >> 1, rows (N rounded down to 16) x lineInterleave
    // apart, alpha 255, B G R A for order code 8, else A R G B; non-temporal stores on 16-byte
    // aligned rows. Sampling code 1: 4:2:2 planes, any other: 4:2:0. Always 0: not ready, a
    // null pointer, a matrix number above 8 or rows shorter than 4L bytes write nothing.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};

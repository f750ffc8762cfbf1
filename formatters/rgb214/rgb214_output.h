// Output formatters for RGB rasters of signed 2.14 fixed-point words (layout 8, colour family
// 2): eight-byte pixels of four little-endian words, A R G B for order code 4 and B G R A for
// order code 8, each colour word fixed214::LumaTo2_14 of a 16-bit video-range value (0 at 8-bit
// 16, 16384 at 235; -1197 .. 17954), converted with the Rec.601 or Rec.709 Q14 matrix
// (useRec601Matrix).
//
// Blocks: the portable class is the 16-bit RGB portable writer (samples saturated to
// 0..16383 and reduced to 10 bits, chroma means rounded before the matrix, every divisor, any
// order code other than 4 written B G R A) storing LumaTo2_14(64 v) of each 10-bit component,
// alpha 0. The SIMD class is the 16-bit RGB SIMD writer (fraction bits kept, chroma products
// meaned, 4:1:1 / 4:2:0 chroma in the paired-row order of the SIMD inverse transforms, rows
// 4-7 of field-structured 32x8 macroblocks beside rows 0-3) storing LumaTo2_14 of each 16-bit
// component with its lowest bit cleared, alpha 16384; order codes other than 4 and 8 and
// divisors other than 1 answer 3 with nothing written.
//
// Lines (planar 8-bit Y, Cb, Cr; the frame engine's planar 4:1:1 road): the SIMD class
// converts groups of 32 pixels by the core (Y16 = 256 y, chroma 256 (c - 128)) into the SIMD
// block words and the pixels after the last group by 8-bit arithmetic with the line chroma
// rule (rgbconv::LineChroma), stored LumaTo2_14(256 c); alpha 16384; the 4:2:0 rows of the
// 10-in-16 RGB line plan (sampling code 256); order codes other than 4 and 8 answer 3. The
// portable class converts every pixel by the 8-bit arithmetic, alpha 0, order code 8
// B G R A and any other A R G B; the lines of a call lie back to back (luma w, chroma w / 2
// bytes apart, rows outputRowBytes apart) and sampling code 256 is converted as 1.
//
// Semi-planar lines and 10-bit lines: see the classes below. The RGB-domain classes of the
// layout are in rgb214_dctrgb_output.h.
#pragma once

#include "formatters/rgb_words16_output.h"

namespace rgb214 {
struct Family;  // formatters/rgb214/rgb214_output.cpp
}

extern template class rgbwords::OutputFormatter<rgb214::Family, false>;
extern template class rgbwords::OutputFormatter<rgb214::Family, true>;

class BaseOutputFormatter_RGB_USHORT_2_14 : public rgbwords::OutputFormatter<rgb214::Family, false> {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
    // A luma plane and an interleaved Cb Cr plane (formatters/rgb_semiplanar.h, portable
    // body): rows N = outputRowBytes x lineInterleave apart, N / 16 pixel pairs a line from
    // plane lines of N / 8 pixels, both edge rules, chroma means (a + b) >> 1, the 16.16 row
    // ColorMatrixTable[colorMatrixIndex], components clamped to 0..255 and stored
    // LumaTo2_14(256 c), alpha 0, A R G B for order code 4, else B G R A. Sampling codes 1
    // and 256. Always 0: not ready, a null pointer, another sampling code, a matrix number
    // above 8 or N not a multiple of 8 write nothing.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class OptOutputFormatter_RGB_USHORT_2_14 : public rgbwords::OutputFormatter<rgb214::Family, true> {
public:
    // The SSE2 body of formatters/rgb_semiplanar.h: the first L = 16 floor(frameWidth / 16)
    // pixels of rows outputRowBytes x lineInterleave apart, the record's edge flags, chroma
    // means (a + b + 1) >> 1, the Q13 row ColorMatrixPairTable[colorMatrixIndex] at
    // Y16 = 256 Y, chroma 256 (C - 128), components 0..65535 stored LumaTo2_14 with the lowest
    // bit cleared, alpha 16384, B G R A for order code 8, else A R G B. Always 0: as the
    // portable form, and L = 0 or rows shorter than 8L bytes write nothing.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};

// Planar 10-bit lines (formatters/ten_bit_lines.h: placement, 4:2:2 lines and 4:2:0 line
// pairs, results -1, -2, -3, 12, 3 in that order). Portable (formatters/ten_bit_lines_words.h):
// components rounded to 10 bits and stored LumaTo2_14(v << 6), alpha 0, B G R A for order
// code 8, else A R G B. SSE2 (formatters/ten_bit_lines_simd.h): the 16-pixel core at
// Y16 = y << 6, chroma (c << 6) - 32768, stored LumaTo2_14 with the lowest bit cleared,
// alpha 16384, 4:2:0 means (a + b + 1) >> 1; order codes other than 4 and 8 answer 3.
class BaseOutputFormatter_RGB_USHORT_2_14_10BitIn : public BaseOutputFormatter_RGB_USHORT_2_14 {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class OptOutputFormatter_RGB_USHORT_2_14_10BitIn : public OptOutputFormatter_RGB_USHORT_2_14 {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

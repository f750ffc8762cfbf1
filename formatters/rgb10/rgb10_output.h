// Output formatters for RGB rasters with 10 significant bits at the top of 16-bit words
// (layout 4, colour family 2): eight-byte pixels of four little-endian words, A R G B for
// order code 4 and B G R A for order code 8, each colour word a multiple of 64.
//
// Blocks: as the 16-bit RGB formatters (formatters/rgb16/rgb16_output.h), with the same
// portable words (10-bit value << 6, alpha 0); the SIMD class stores each 16-bit component
// with its six low bits cleared (v & 0xFFC0), alpha 65535.
//
// Lines (both classes alike, the portable one the scalar twin word for word; the frame
// engine's planar 4:1:1 road): groups of 32 pixels by the core at Y16 = 256 y, chroma
// 256 (c - 128), with the six low bits cleared; the pixels after the last group by 8-bit
// arithmetic with the line chroma rule (rgbconv::LineChroma), stored x 256; alpha 65535; the
// 4:2:0 rows of the 10-in-16 RGB line plan. Order codes other than 4 and 8 answer 3.
//
// Semi-planar lines: the SIMD class only (the portable class keeps the base operation).
#pragma once

#include <cstdint>

#include "formatters/rgb_words16_output.h"

namespace rgb10 {
struct Family;  // formatters/rgb10/rgb10_output.cpp
}

class CBaseDCTOutputFormatter_RGB_USHORT_10_6 : public rgbwords::OutputFormatter<rgb10::Family, false> {};
class COptDCTOutputFormatter_RGB_USHORT_10_6 : public rgbwords::OutputFormatter<rgb10::Family, true> {
public:
    // A luma plane and an interleaved Cb Cr plane (formatters/rgb_semiplanar.h, SSE2 body):
    // the first L = 16 floor(frameWidth / 16) pixels of rows outputRowBytes x lineInterleave
    // apart, the record's edge flags, chroma means (a + b + 1) >> 1, the Q13 row
    // ColorMatrixPairTable[colorMatrixIndex] at Y16 = 256 Y, chroma 256 (C - 128), each
    // component clamped to 0..65535 and stored v & 0xFFC0, alpha 65535, B G R A for order
    // code 8, else A R G B. Sampling codes 1 (4:2:2 planes) and 256 (4:2:0). Always 0: not
    // ready, a null pointer, another sampling code, a matrix number above 8, L = 0 or rows
    // shorter than 8L bytes write nothing.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};

extern template class rgbwords::OutputFormatter<rgb10::Family, false>;
extern template class rgbwords::OutputFormatter<rgb10::Family, true>;

// Output formatters for 16-bit RGB rasters with alpha (layout 16, colour family 2): decoded
// macroblocks (value x 64 samples) and planar 8-bit lines converted with the Rec.601 or
// Rec.709 Q14 matrix (useRec601Matrix) into eight-byte pixels of four little-endian words,
// A R G B for order code 4 and B G R A for order code 8.
//
// Blocks: the portable class is the reference: samples reduced to 10 bits, chroma means
// rounded before the matrix, each colour word the 10-bit value << 6, alpha 0, every divisor,
// any order code other than 4 written B G R A. The SIMD class keeps the fraction bits and
// means the chroma products, stores v + (v >> 8) (capped at 65535) of each 16-bit component
// with alpha 65535, reads the 4:1:1 / 4:2:0 chroma in the paired-row order of the SIMD
// inverse transforms, puts rows 4-7 of field-structured 32x8 macroblocks beside rows 0-3,
// and refuses (3, nothing written) order codes other than 4 and 8 and divisors other than 1.
//
// Lines (both classes alike, the portable one the scalar twin word for word): groups of 32
// pixels by the core at full scale (Y16 = 257 y, chroma 257 (c - 128)), the pixels after the
// last group by 8-bit arithmetic with each pair's own chroma, stored x 256; alpha 65535; the
// 4:2:0 rows of the planar line plan. Order codes other than 4 and 8 answer 3.
#pragma once

#include "formatters/rgb_words16_output.h"

namespace rgb16 {
struct Family;  // formatters/rgb16/rgb16_output.cpp
}

class CBaseDCTOutputFormatter_RGB_SHORT : public rgbwords::OutputFormatter<rgb16::Family, false> {};
class COptDCTOutputFormatter_RGB_SHORT : public rgbwords::OutputFormatter<rgb16::Family, true> {
public:
    // A luma plane and an interleaved Cb Cr plane (lineplan::WalkSemiPlanar, the record's
    // edge flags) to the first L = 16 floor(frameWidth / 16) pixels of rows outputRowBytes x
    // lineInterleave apart, by the Q13 row ColorMatrixPairTable[colorMatrixIndex]
    // (rgbsimd::ConvertSemiPlanarLine): Y16 = 257 Y, chroma 257 (C - 128), chroma means
    // (a + b + 1) >> 1, odd pixels the rounded mean of their two pairs' terms (across groups;
    // the line's last pair alone), components 0..65535, alpha 65535, B G R A for order code 8,
    // else A R G B. Plane lines of L pixels: luma and 4:2:2 / shared 4:2:0 chroma lines 2L
    // bytes apart, per-line 4:2:0 chroma lines L. Sampling code 1: 4:2:2 planes; 256: 4:2:0;
    // others answer 12. Not ready, a null pointer, a matrix number above 8, L = 0 or rows
    // shorter than 8L bytes: nothing written, 0.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};

extern template class rgbwords::OutputFormatter<rgb16::Family, false>;
extern template class rgbwords::OutputFormatter<rgb16::Family, true>;

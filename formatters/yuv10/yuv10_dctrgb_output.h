// Output formatters of the 10-bit packed 4:2:2 YCbCr layouts fed with RGB-domain macroblocks
// (formatters/dctrgb_ycbcr.h): the raster of an 8-bit main plane and a plane of 2-bit low
// parts (yuv10_2_8_layout.h) and V210 (v210_layout.h). The 10-bit code of a converted 16-bit
// value v is v >> 6: main byte v >> 8, low bits (v >> 6) & 3.
//
// 8+2: both planes through the record (planePointers[kBlockPlane] the main plane,
// [kLowBitsPlane] the low bits; dest must not be null but is not written), singleBuffer 1,
// the record's addresses left as they are. Portable: a pair's chroma the mean of its two
// pixels'; SSE2: its first pixel's, Y, Cb and Cr limited to 256..65279 (codes 4..1019).
// Both forms walk the sizes of the 8+2 YCbCr writers and store order codes other than 2 as
// Y0 Cb Y1 Cr.
// V210 (portable only): 16-pixel segments of fields v >> 6 (chroma the pair's mean) packed as
// the V210 YCbCr writer packs and places them: one macroblock at the record's v210Phase, more
// at 16-pixel steps from phase 0; lines outputRowBytes apart, raised to the V210 line length
// (and kept); full size only (reduced sizes answer 3, nothing written).
// 4:2:2 macroblocks only: other sampling codes answer 3, nothing written.
#pragma once

#include <cstdint>

#include "formatters/color_conversion.h"
#include "formatters/dctrgb_ycbcr.h"

namespace yuv10 {

// Layout policies (yuv10_dctrgb_output.cpp).
struct Planes28Rows;
struct V210Rows;

}  // namespace yuv10

// One pixel pair of 16-bit-scale values into the two planes: main bytes v >> 8 of Y0, Cb,
// Y1, Cr at componentPositions[0..3], their low bits (v >> 6) & 3 at bits 2 p + 1 .. 2 p of
// the low-bit byte for position p (luma: the two values at luma[0], luma[1]).
void PackYuv10Bit28Pair16(uint8_t* main, uint8_t* low, const uint16_t componentPositions[4], const uint16_t* luma,
                          const uint16_t* cb, const uint16_t* cr);

class CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8 : public dctrgb::OutputFormatter<yuv10::Planes28Rows, false> {};
class COptDCTRGBOutputFormatter_YUV_10Bit_2_8 : public dctrgb::OutputFormatter<yuv10::Planes28Rows, true> {};

class CBaseDCTRGBOutputFormatter_YUV_V210 : public dctrgb::OutputFormatter<yuv10::V210Rows, false> {
public:
    // Built with the object and used by no operation of the class.
    OptColorConversion optConversion;
};

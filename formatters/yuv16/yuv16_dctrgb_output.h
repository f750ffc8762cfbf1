// Output formatters of the 16-bit and float 4:2:2 YCbCr layouts fed with RGB-domain
// macroblocks (formatters/dctrgb_ycbcr.h): 10 bits in 16 (the 16-bit Y, Cb, Cr values as
// words), signed 2.14 (fixed214 of the values) and 32-bit floats (yuv16_float_samples.h).
//
// Portable: a pair's chroma is the mean of its two pixels' (2.14: of the two converted
// words, toward zero; float: (a + b) x 0.5). SSE2: a pair's chroma is its first pixel's; the
// 16-bit layouts limit Y, Cb and Cr to 256..65279 first (2.14: bit 0 then cleared), float
// keeps 0..65535. Both forms walk every size the 16-bit YCbCr writers walk (full size; half
// and quarter for the one-field scan codes) and store order codes other than 2 as Y0 Cb Y1
// Cr; 4:2:2 macroblocks only (other sampling codes answer 3, nothing written).
#pragma once

#include "formatters/dctrgb_ycbcr.h"

namespace yuv16 {

// Layout policies (yuv16_dctrgb_output.cpp).
struct Words10_6Rows;
struct Words2_14Rows;
struct FloatRows;

}  // namespace yuv16

class CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6 : public dctrgb::OutputFormatter<yuv16::Words10_6Rows, false> {};
class COptDCTRGBOutputFormatter_YUV_USHORT_10_6 : public dctrgb::OutputFormatter<yuv16::Words10_6Rows, true> {};
class CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14 : public dctrgb::OutputFormatter<yuv16::Words2_14Rows, false> {};
class COptDCTRGBOutputFormatter_YUV_USHORT_2_14 : public dctrgb::OutputFormatter<yuv16::Words2_14Rows, true> {};
class CBaseDCTRGBOutputFormatter_YUV_FLOAT : public dctrgb::OutputFormatter<yuv16::FloatRows, false> {};
class COptDCTRGBOutputFormatter_YUV_FLOAT : public dctrgb::OutputFormatter<yuv16::FloatRows, true> {};

// Formatters for 4:2:2 YCbCr rasters of 32-bit floats (layout 32, colour family 4 or 8): four
// floats (16 bytes) a pixel pair, Y0 Cb Y1 Cr, or Cb Y0 Cr Y1 for order code 2; luma 0.0 at
// 8-bit 16 and 1.0 at 235, chroma 0.0 at 128 and +-0.5 at 240 / 16, values outside not
// clipped (yuv16_float_samples.h).
//
// Output: a decoded sample s (value x 64) is saturated to 0..16383 and its operand 4 s
// converted; the 4:1:1 and 4:2:0 chroma is prepared to 4:2:2 by each form's preparation and
// converted to Rec.709 when asked, in both forms, at full, half and quarter size. FormatLines
// writes planar 8-bit lines with 256 v as the operand (converted to Rec.709 first when asked;
// the classes keep line buffers for it). Input: the shared input walk (4:2:2, 4:2:0, 4:1:1
// with the right-edge macroblock) and line readers, each float taken to its operand and
// reduced by the form's rule. The portable and SSE2 forms write and read the same values bit
// for bit; they differ only where their chroma preparations do.
#pragma once

#include "formatters/color_conversion.h"
#include "formatters/yuv16/yuv16_input.h"
#include "formatters/yuv16/yuv16_output.h"

namespace yuv16 {

// Float policies (yuv16_float_output.cpp, yuv16_float_input.cpp).
struct FloatElements;
struct FloatInput;

}  // namespace yuv16

// Semi-planar line writers: formatters/yuv16/yuv16_semiplanar.cpp.
class CBaseDCTOutputFormatterYUV_FLOAT
    : public yuv16::OutputFormatter<yuv16::FloatElements, yuv16::Form::kPortable, BaseColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class COptDCTOutputFormatter_YUV_FLOAT
    : public yuv16::OutputFormatter<yuv16::FloatElements, yuv16::Form::kSimd, OptColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class CBaseDCTInputFormatter_YUV_FLOAT : public yuv16::InputFormatter<yuv16::FloatInput, yuv16::Form::kPortable> {};
class COptDCTInputFormatter_YUV_FLOAT : public yuv16::InputFormatter<yuv16::FloatInput, yuv16::Form::kSimd> {};

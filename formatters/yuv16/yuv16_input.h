// Input formatters for 4:2:2 YCbCr rasters of 16-bit words (colour family 4 or 8): one
// macroblock of the raster to the blocks the forward transform codes (4:2:2, 4:2:0, 4:1:1 with
// the right-edge macroblock), and raster lines to planar lines.
// - 10 bits in 16 (layout 4): the word is the 16-bit operand;
// - signed 2.14 (layout 8): the word taken back to the operand scale, luma s x 219 / 64 +
//   4096, chroma s x 7 / 2 + 32768, rounded half up and saturated to 0..65535 (the inverse of
//   the output conversion: an 8-bit code written as 2.14 reads back unchanged).
// The operand is reduced to the coding depth (portable: rounded at 16 - d bits; SIMD: depth
// 10 keeps the 10-bit code, every other depth reduces as depth 8), clamped to the format's
// limits and, unless the record's edgeFlag asks for unsigned samples (the encoder always
// does), less the level offset. Pixel pairs Y0 Cb Y1 Cr, or Cb Y0 Cr Y1 for order code 2.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/yuv16/yuv16_samples.h"

namespace yuv16 {

// Word policies (yuv16_input.cpp).
struct Input10_6;
struct Input2_14;

template <class W, Form kForm>
class InputFormatter : public CDCTInputFormatter {
public:
    InputFormatter() = default;
    ~InputFormatter() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    // Lines [firstLine, endLine) to planar luma, Cb and Cr planes (16-bit samples; the SIMD
    // form also 8-bit planes for planarSampleCode 1).
    FormatterResult FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

}  // namespace yuv16

class CBaseDCTInputFormatter_YUV_USHORT_10_6 : public yuv16::InputFormatter<yuv16::Input10_6, yuv16::Form::kPortable> {};
class COptDCTInputFormatter_YUV_USHORT_10_6 : public yuv16::InputFormatter<yuv16::Input10_6, yuv16::Form::kSimd> {};
class CBaseInputFormatterYUV_Short_2_14 : public yuv16::InputFormatter<yuv16::Input2_14, yuv16::Form::kPortable> {};
class COptInputFormatter_YUV_USHORT_2_14 : public yuv16::InputFormatter<yuv16::Input2_14, yuv16::Form::kSimd> {};

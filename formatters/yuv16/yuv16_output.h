// Output formatters for 4:2:2 YCbCr rasters of 16-bit words (colour family 4 or 8):
// - 10 bits in 16 (layout 4): the word of a decoded sample s (value x 64) is 4 s, the 8-bit
//   value in its top byte and the 10-bit value in its top ten bits;
// - signed 2.14 (layout 8): luma 0.0 at 8-bit 16 and 1.0 at 235, chroma 0.0 at 128 and
//   +-0.5 at 240 / 16 (LumaTo2_14, ChromaTo2_14 of the operand 4 s).
// Pixel pairs Y0 Cb Y1 Cr, or Cb Y0 Cr Y1 for order code 2; four words (8 bytes) a pair.
//
// Both forms saturate decoded samples to 0..16383 before 4 s; the SIMD forms limit the
// operand to 256..65279 (8-bit codes 1..254), so the SIMD 2.14 words of samples below 128
// are those of 128 (luma -1047, chroma -9216). The 4:1:1 and 4:2:0 chroma is prepared to
// 4:2:2 by each form's preparation (the blocks of its own inverse transforms) and converted
// to Rec.709 when asked, in both forms, at full, half and quarter size. FormatLines writes
// planar 8-bit lines with v x 256 as the operand (the SIMD form limits v to 1..254 in its
// groups of 32 pixels and in 4:2:0 lines).
#pragma once

#include <cstdint>

#include "formatters/color_conversion.h"
#include "formatters/formatter.h"
#include "formatters/yuv16/yuv16_samples.h"

namespace yuv16 {

// Element policies (yuv16_output.cpp).
struct Words10_6;
struct Words2_14;

// One output class: layout L, form kForm, colour member Member (the form's conversion).
template <class L, Form kForm, class Member>
class OutputFormatter : public CDCTOutputFormatter {
public:
    OutputFormatter() = default;
    ~OutputFormatter() override = default;

    // SetFormat on the formatter and its colour member, then the base Initialize (line
    // buffers, used by converted lines). Returns 0, or -4 without line buffers.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    Member conversion;
};

}  // namespace yuv16

// The classes' semi-planar line writers (luma plane and interleaved Cb Cr plane to raster
// lines) are in formatters/yuv16/yuv16_semiplanar.cpp.
class CBaseDCTOutputFormatterYUV_USHORT_10_6
    : public yuv16::OutputFormatter<yuv16::Words10_6, yuv16::Form::kPortable, BaseColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class COptDCTOutputFormatterYUV_USHORT_10_6
    : public yuv16::OutputFormatter<yuv16::Words10_6, yuv16::Form::kSimd, OptColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class CBaseDCTOutputFormatterYUV_USHORT_2_14
    : public yuv16::OutputFormatter<yuv16::Words2_14, yuv16::Form::kPortable, BaseColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class COptDCTOutputFormatterYUV_USHORT_2_14
    : public yuv16::OutputFormatter<yuv16::Words2_14, yuv16::Form::kSimd, OptColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};

// 4:2:2 YCbCr output formatters of the 16-bit and float layouts fed with 10-bit planar lines
// (16-bit words holding 0..1023; a word above 1023 counts as 1023): the portable and SIMD
// `_10BitIn` classes. Their block and semi-planar operations are those of the classes they
// extend; FormatLines is the YCbCr 10-bit line walk (formatters/ten_bit_ycbcr_lines.h) with
// the layout's element of the operand 64 v (formatters/yuv16/yuv16_operand_pairs.h):
// - 10 bits in 16: the word 64 v; the SIMD form limits it to 256..65279;
// - 2.14: LumaTo2_14 / ChromaTo2_14 of 64 v; the SIMD form limits v to 4..1019 first (after
//   the conversion, before 4:2:0 means);
// - float: LumaFloat / ChromaFloat of 64 v, the same in both forms.
// Rows are outputRowBytes apart, raised to 4 (float: 8) bytes a pixel x frameWidth; band lines
// of 4:2:0 calls start at dest, lineInterleave (0 counting as 1) rows apart. Pairs Cb Y0 Cr Y1 for order code
// 2, else Y0 Cb Y1 Cr, in both forms; the SIMD forms write 16 pixels at a time and the rest of
// a line one pair at a time by the same rules. The SIMD float form neither checks the scan
// code nor sets `pitch` for 4:2:0 lines. Results: 0; -1; -2; -3; -4 no scratch memory; -8 the
// line converter's width differs from the formatter's, or its conversion failed; 12 a
// sampling code other than 1 and 256.
#pragma once

#include <cstdint>

#include "formatters/color_conversion.h"
#include "formatters/yuv16/yuv16_float.h"
#include "formatters/yuv16/yuv16_output.h"

class CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn : public CBaseDCTOutputFormatterYUV_USHORT_10_6 {
public:
    // SetFormat on the formatter and both colour members, then the base Initialize (line
    // buffers). Returns 0, -4 without line buffers, -2 for a null record.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    BaseColorConversion lineConversion;  // the 10-bit lines' converter
};

class COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn : public COptDCTOutputFormatterYUV_USHORT_10_6 {
public:
    // SetFormat on the formatter and both colour members, ready = 1; no line buffers.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    OptColorConversion lineConversion;
};

class CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn : public CBaseDCTOutputFormatterYUV_USHORT_2_14 {
public:
    // As the portable 10-in-16 class.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    BaseColorConversion lineConversion;
};

class COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn : public COptDCTOutputFormatterYUV_USHORT_2_14 {
public:
    // SetFormat on the formatter and both colour members, then the base Initialize (line
    // buffers).
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    OptColorConversion lineConversion;
};

class CBaseDCTOutputFormatterYUV_FLOAT_10BitIn : public CBaseDCTOutputFormatterYUV_FLOAT {
public:
    // As the portable 10-in-16 class.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    BaseColorConversion lineConversion;
};

// The base class's Initialize and colour member (`conversion`, also the lines' converter).
class COptDCTOutputFormatter_YUV_FLOAT_10BitIn : public COptDCTOutputFormatter_YUV_FLOAT {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

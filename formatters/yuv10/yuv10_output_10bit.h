// Output formatters of the 10-bit packed layouts fed with 10-bit planar lines (16-bit words
// holding 0..1023; a word above 1023 counts as 1023): the portable and SIMD 8+2 `_10BitIn`
// classes and the portable V210 one. Their block and semi-planar operations are those of the
// classes they extend; FormatLines is the YCbCr 10-bit line walk (formatters/ten_bit_ycbcr_lines.h).
//
// 8+2 (both planes from the record: planePointers[kBlockPlane] the main plane's first line,
// planePointers[kLowBitsPlane] the low-bit plane's; -2 without them; `dest` must not be null
// but is not written): each value v as main byte v >> 2 and low bits v & 3 (the SIMD form
// limits 64 v to 256..65279 first, values 4..1019); the main-plane stride S is the larger of
// 2 x frameWidth and outputRowBytes, a line at main offset o having its low bits at o / 4 within
// its field; the second stored field (frameLines / 2) x (S + S / 4) + fieldOffset bytes on in
// both planes, as the block writer places it. 4:2:0 band lines start at the call's first line
// (chromaPairing 0) or at the line after it (frame codes; the other stored field for field
// codes), lineInterleave (0 counting as 1) strides apart. Pairs Cb Y0 Cr Y1 for order code 2,
// else Y0 Cb Y1 Cr, in both forms; the SIMD form writes 16 pixels at a time and the rest one
// pair at a time by the same rules.
//
// V210 (portable): rows v210::OutputStride apart (outputRowBytes raised to the line length);
// each line's first outputRowBytes bytes cleared, then its words packed (v210::PackLine10).
// 4:2:0 band lines start at dest, two strides apart for the frame scan codes and one for the
// field codes; 4:2:0 chroma is meaned before it is converted.
//
// Results: 0; -1; -2; -3; -4 no scratch memory; -8 the line converter's width differs from the
// formatter's, or its conversion failed; 12 a sampling code other than 1 and 256.
#pragma once

#include <cstdint>

#include "formatters/color_conversion.h"
#include "formatters/yuv10/v210_output.h"
#include "formatters/yuv10/yuv10_2_8.h"

class CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn : public CBaseOutputFormatter_YUV_10Bit_2_8 {
public:
    // SetFormat on the formatter and both colour members, then the base Initialize (line
    // buffers). Returns 0, -4 without line buffers, -2 for a null record.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    BaseColorConversion lineConversion;  // the 10-bit lines' converter
};

class COptOutputFormatter_YUV_10Bit_2_8_10BitIn : public COptOutputFormatter_YUV_10Bit_2_8 {
public:
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    OptColorConversion lineConversion;
};

class CBaseDCTOutputFormatterYUV_V210_10BitIn : public CBaseDCTOutputFormatterYUV_V210 {
public:
    // SetFormat on the formatter and both colour members, then the base Initialize (line
    // buffers, which none of its operations uses).
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    BaseColorConversion lineConversion;
};

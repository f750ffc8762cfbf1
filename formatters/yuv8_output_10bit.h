// 8-bit 4:2:2 YCbCr output formatters fed with 10-bit planar lines (16-bit words holding
// 0..1023): the portable and SIMD `_10BitIn` classes. Their block operations are those of
// the 8-bit YCbCr classes they extend.
//
// The line operation works on scratch copies: the caller's lines are only read, and the
// placement of one call (frame or field order) stays local to that call.
#pragma once

#include <cstdint>

#include "formatters/color_conversion.h"
#include "formatters/yuv8_output.h"

class CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn : public CBaseDCTOutputFormatter_YUV_UCHAR {
public:
    CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn() = default;
    ~CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn() override = default;

    // SetFormat on the formatter and on every colour member, ready = 1; no line buffers.
    // Returns 0 (-2 for a null record).
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // Planar 10-bit lines (luma W words, Cb and Cr W / 2 words each; the pointers address
    // the words' bytes) to 8-bit raster lines, bytes (v + 2) / 4 limited to 255.
    // 0 done, -1 not ready, -2 null pointer, -3 unknown scan code with several lines,
    // -4 no scratch memory, -8 the colour conversion failed.
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    BaseColorConversion tenBitConversion;
};

class COptDCTOutputFormatter_YUV_UCHAR_10BitIn : public COptDCTOutputFormatter_YUV_UCHAR {
public:
    COptDCTOutputFormatter_YUV_UCHAR_10BitIn() = default;
    ~COptDCTOutputFormatter_YUV_UCHAR_10BitIn() override = default;

    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // SSE2 form: bytes clamped to 1..254; reduced sizes written outputRowBytes (truncated to
    // a multiple of 16) apart.
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    OptColorConversion tenBitConversion;
};

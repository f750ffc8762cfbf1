// Output formatters for 8-bit 4:2:2 YCbCr rasters (layout 1, colour family 4 or 8):
// decoded macroblocks (value x 64 samples) to Y0 Cb Y1 Cr / Cb Y0 Cr Y1 pixel pairs.
//
// The portable class reads every block in plain row order; the SIMD class reads the
// 4:1:1 / 4:2:0 chroma in the order the SIMD inverse transforms leave it (paired rows at
// full size, split blocks at half and quarter size). The kernel column and the formatter
// form always switch together.
#pragma once

#include <cstdint>

#include "formatters/color_conversion.h"
#include "formatters/formatter.h"

class CBaseDCTOutputFormatter_YUV_UCHAR : public CDCTOutputFormatter {
public:
    CBaseDCTOutputFormatter_YUV_UCHAR() = default;
    ~CBaseDCTOutputFormatter_YUV_UCHAR() override = default;

    // SetFormat on the formatter and its colour member, then the base Initialize
    // (line buffers). Returns 0, or -4 when the line buffers could not be obtained.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // Chroma to 4:2:2 in place, Rec.601 -> Rec.709 when convert601To709 is set, then the
    // pixel pairs of `count` macroblocks at dest (bytes clipped to 0..255).
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }

    BaseColorConversion baseConversion;
};

class COptDCTOutputFormatter_YUV_UCHAR : public CBaseDCTOutputFormatter_YUV_UCHAR {
public:
    COptDCTOutputFormatter_YUV_UCHAR() = default;
    ~COptDCTOutputFormatter_YUV_UCHAR() override = default;

    // SetFormat on the formatter and its OptColorConversion member, then the base
    // Initialize. Returns 0, or -4 when the line buffers could not be obtained.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // SSE2 form: bytes rounded, saturated and clamped to 1..254; writes nothing for order
    // codes other than 1 and 2 or divisors other than 1, 2 and 4.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }

    OptColorConversion optConversion;
};

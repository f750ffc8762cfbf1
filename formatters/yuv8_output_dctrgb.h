// 8-bit 4:2:2 YCbCr output formatters for RGB-domain macroblocks: twelve blocks per
// macroblock carrying R, G and B (value x 64), located through blockSlots words 4 to 9
// (packing mode 7), converted to YCbCr with the Rec.601 or Rec.709 Q14 matrix.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

class CBaseDCTRGBOutputFormatter_YUV_UCHAR : public CDCTOutputFormatter {
public:
    CBaseDCTRGBOutputFormatter_YUV_UCHAR() = default;
    ~CBaseDCTRGBOutputFormatter_YUV_UCHAR() override = default;

    // Writes `count` macroblocks (768 samples apart). Y limited to 255, Cb and Cr clamped
    // to 0..255 and averaged over the pair. 3 for a sampling code other than 4:2:2.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
};

class COptDCTRGBOutputFormatter_YUV_UCHAR : public CDCTOutputFormatter {
public:
    COptDCTRGBOutputFormatter_YUV_UCHAR() = default;
    ~COptDCTRGBOutputFormatter_YUV_UCHAR() override = default;

    // SSE2 form on 8.8 fixed-point values: bytes clamped to 1..254, the chroma of a pair
    // that of its first pixel; order codes other than 1 and 2 and divisors other than 1, 2
    // and 4 write nothing.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
};

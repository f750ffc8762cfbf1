// 8-bit RGB output formatter (SSE2) fed with planar 10-bit lines (formatters/ten_bit_lines.h:
// placement, 4:2:2 lines and 4:2:0 line pairs): the RGB families' 16-pixel core on
// Y16 = y << 6 and chroma (c << 6) - 32768 (formatters/ten_bit_lines_simd.h), the Q14 matrix
// of useRec601Matrix, each component reduced to a byte as (min(v, 65407) + 128) >> 8, alpha
// 255; order codes 4 (A R G B) and 8 (B G R A) only (else 3). 4:2:0 vertical means
// 32 (a + b), exact at 16-bit scale. The other operations are those of the SSE2 8-bit RGB
// class.
#pragma once

#include <cstdint>

#include "formatters/rgb8/rgb8_output.h"

class COptDCTOutputFormatter_RGB_UCHAR_10BitIn : public COptDCTOutputFormatter_RGB_UCHAR {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

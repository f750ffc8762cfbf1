// 10-in-16 RGB output formatters fed with planar 10-bit lines (formatters/ten_bit_lines.h:
// placement, 4:2:2 lines and 4:2:0 line pairs). The other operations are those of the
// 10-in-16 RGB classes.
//
// Portable (formatters/ten_bit_lines_words.h): 10-bit components clamped to 0..1023 and
// stored << 6, alpha 0, B G R A for order code 8, else A R G B, the Q14 matrix of
// useRec601Matrix on both paths; 4:2:2 lines with the sample means of the group rule, 4:2:0
// rows by their own arithmetic (4 Y, 16 C - 8192, terms >> 16, the sums >> 2).
//
// SSE2 (formatters/ten_bit_lines_simd.h): the RGB families' 16-pixel core at Y16 = y << 6,
// chroma (c << 6) - 32768, each component clamped to 0..65535 and stored v & 0xFFC0, alpha
// 65535, order codes 4 (A R G B) and 8 (B G R A) only (else 3); 4:2:0 vertical means
// (a + b + 1) >> 1 of the 10-bit samples.
#pragma once

#include <cstdint>

#include "formatters/rgb10/rgb10_output.h"

class CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn : public CBaseDCTOutputFormatter_RGB_USHORT_10_6 {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

class COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn : public COptDCTOutputFormatter_RGB_USHORT_10_6 {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

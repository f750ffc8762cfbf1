// 16-bit RGB output formatters fed with planar 10-bit lines (formatters/ten_bit_lines.h:
// placement, 4:2:2 lines and 4:2:0 line pairs): Y16 = y << 6 and chroma (c << 6) - 32768,
// R = (16384 Y16 + kR Cr' + 8192) >> 14 and alike for G and B (the Q14 matrix of
// useRec601Matrix), each component clamped to 0..65535 and stored as it is (y 1023 with
// neutral chroma gives 65472). The other operations are those of the 16-bit RGB classes.
//
// Portable: pixel by pixel, alpha 0, B G R A for order code 8, else A R G B. 4:2:2 lines:
// pixel 2i + 1 takes the chroma mean (C16[i] + C16[i + 1]) / 2, except pixel 15 of each group
// of 16 (and a pixel whose next sample lies past the line), which keeps its own. 4:2:0 rows:
// vertical means (C16(a) + C16(b)) / 2 exact, pixel 2i + 1 the rounded-up mean
// (T[i] + T[i + 1] + 1) >> 1 of the two samples' terms, the line's last pair alone.
//
// SSE2: the RGB families' 16-pixel core (formatters/ten_bit_lines_simd.h), alpha 65535,
// order codes 4 (A R G B) and 8 (B G R A) only (else 3); 4:2:0 vertical means
// (a + b + 1) >> 1 of the 10-bit samples. On 4:2:2 lines both forms give the same colour
// words.
#pragma once

#include <cstdint>

#include "formatters/rgb16/rgb16_output.h"

class CBaseDCTOutputFormatter_RGB_SHORT_10BitIn : public CBaseDCTOutputFormatter_RGB_SHORT {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

class COptDCTOutputFormatter_RGB_SHORT_10BitIn : public COptDCTOutputFormatter_RGB_SHORT {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

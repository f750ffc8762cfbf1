// 8-bit RGB output formatters fed with planar 10-bit lines (formatters/ten_bit_lines.h:
// placement, 4:2:2 lines and 4:2:0 line pairs), the Q14 matrix of useRec601Matrix.
//
// Portable: four-byte pixels, alpha 0, B G R A for order code 8, else A R G B; components
// clamped to 0..1023, then (v + 2) >> 2 capped at 255 with 0 stored as 1.
// - 4:2:2 lines: the block pair arithmetic (rgbconv::YCbCrToRgbPair) on the 10-bit values:
//   (16384 Y + k (C - 512) + 8192) >> 14; pixel 2i + 1 takes the chroma (C[i] + C[i + 1] + 1)
//   >> 1, except pixel 15 of each group of 16 (and a pixel whose next sample lies past the
//   line), which keeps its own.
// - 4:2:0 rows: vertical means (a + b + 1) >> 1 of the 10-bit values, then every value
//   reduced to 8 bits, (x + 2) >> 2 clamped to 1..255; terms tR = (Cr' kR) >> 16,
//   tG = (Cb' kGb + Cr' kGr) >> 16, tB = (Cb' kB) >> 16 of Cb' = 64 Cb8 - 8192 and alike;
//   R = (16 Y8 + tR) >> 2, G = (16 Y8 - tG) >> 2, B = (16 Y8 + tB) >> 2; pixel 2i + 1 takes
//   the rounded-up means (t[i] + t[i + 1] + 1) >> 1 of the terms (the line's last pair its
//   own).
//
// SSE2: the RGB families' 16-pixel core on
// Y16 = y << 6 and chroma (c << 6) - 32768 (formatters/ten_bit_lines_simd.h), the Q14 matrix
// of useRec601Matrix, each component reduced to a byte as (min(v, 65407) + 128) >> 8, alpha
// 255; order codes 4 (A R G B) and 8 (B G R A) only (else 3). 4:2:0 vertical means
// 32 (a + b), exact at 16-bit scale. The other operations are those of the SSE2 8-bit RGB
// class.
#pragma once

#include <cstdint>

#include "formatters/rgb8/rgb8_output.h"

class CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn : public CBaseDCTOutputFormatter_RGB_UCHAR {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

class COptDCTOutputFormatter_RGB_UCHAR_10BitIn : public COptDCTOutputFormatter_RGB_UCHAR {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

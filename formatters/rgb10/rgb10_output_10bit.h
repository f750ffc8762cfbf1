// 10-in-16 RGB output formatter (portable) fed with planar 10-bit lines
// (formatters/ten_bit_lines.h: placement, 4:2:2 lines and 4:2:0 line pairs): 10-bit
// components clamped to 0..1023 and stored << 6, alpha 0, B G R A for order code 8, else
// A R G B, the Q14 matrix of useRec601Matrix on both paths. The other operations are those
// of the portable 10-in-16 RGB class.
//
// 4:2:2 lines, at 10-bit scale with the chroma samples as they are: R = (16384 Y + kR Cr -
// 512 kR + 8192) >> 14 and alike for G and B (the offsets centre chroma on 512 and round);
// pixel 2i + 1 takes the sample means (c[i] + c[i + 1]) >> 1, except pixel 15 of each group
// of 16 (and a pixel whose next sample lies past the line), which keeps its own.
//
// 4:2:0 rows: vertical means (a + b + 1) >> 1; Y' = 4 Y, C' = 16 C - 8192; terms
// TR = (kR Cr') >> 16, TG = (kGb Cb' + kGr Cr') >> 16, TB = (kB Cb') >> 16; pixel 2i + 1 the
// rounded-up mean (T[i] + T[i + 1] + 1) >> 1 (the line's last pair alone); R = (Y' + TR) >> 2,
// G = (Y' - TG) >> 2, B = (Y' + TB) >> 2.
#pragma once

#include <cstdint>

#include "formatters/rgb10/rgb10_output.h"

class CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn : public CBaseDCTOutputFormatter_RGB_USHORT_10_6 {
public:
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

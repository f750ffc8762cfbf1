// 8-bit RGB output formatter (SSE2) fed with planar 10-bit lines: the shared 10-bit line walk
// with the 8-bit store.
#include "formatters/rgb8/rgb8_output_10bit.h"

#include "formatters/rgb8/rgb8_pixels.h"
#include "formatters/ten_bit_lines.h"
#include "formatters/ten_bit_lines_simd.h"

FormatterResult COptDCTOutputFormatter_RGB_UCHAR_10BitIn::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                      const uint8_t* crLine, uint8_t* dest,
                                                                      uint32_t firstLine, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    return tenbitlines::FormatRgbLines(*this, rgb8::StoreSimd<true>::kPixelBytes,
                                       tenbitsimd::Writers<tenbitsimd::MeanExact, rgb8::StoreSimd>(orderCode),
                                       lumaLine, cbLine, crLine, dest, firstLine, lineCount, record);
}

// 10-in-16 RGB output formatters fed with planar 10-bit lines: the words families' 10-bit line
// walk (formatters/ten_bit_lines_words.h) with the top-ten-bit words.
#include "formatters/rgb10/rgb10_output_10bit.h"

#include "formatters/ten_bit_lines_words.h"

// The false argument selects the portable arithmetic, which works on components already reduced to
// 10 bits: 1023 is stored as 1023 << 6 = 65472, with alpha 0. The order code is not passed, so the
// walk has to read it from *this.
FormatterResult CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn::FormatLines(const uint8_t* lumaLine,
                                                                             const uint8_t* cbLine,
                                                                             const uint8_t* crLine, uint8_t* dest,
                                                                             uint32_t firstLine, uint32_t lineCount,
                                                                             BlockPlacementRecord* record) {
    return tenbitwords::FormatLines<rgbwords::WordsTop10, false>(*this, lumaLine, cbLine, crLine, dest, firstLine,
                                                                 lineCount, record);
}

// Same walk with the SSE2 core. A component clamped at 65535 is stored as 65535 & 0xFFC0 = 65472,
// the same top word as the portable form, but alpha is 65535 instead of 0, so whole pixels of the
// two classes never compare equal.
FormatterResult COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn::FormatLines(const uint8_t* lumaLine,
                                                                            const uint8_t* cbLine,
                                                                            const uint8_t* crLine, uint8_t* dest,
                                                                            uint32_t firstLine, uint32_t lineCount,
                                                                            BlockPlacementRecord* record) {
    return tenbitwords::FormatLines<rgbwords::WordsTop10, true>(*this, lumaLine, cbLine, crLine, dest, firstLine,
                                                                lineCount, record);
}

// 2.14 RGB output formatters fed with planar 10-bit lines: the words families' 10-bit line
// walk (formatters/ten_bit_lines_words.h) with the 2.14 words.
#include <cstdint>

#include "formatters/rgb214/rgb214_output.h"
#include "formatters/ten_bit_lines_words.h"

// Portable path: components are rounded to 10 bits before the 2.14 conversion, so 64 << 6 = 4096
// becomes 0, 940 << 6 = 60160 becomes 16384, and the largest word is 17936, from level 1023. Alpha
// is 0.
FormatterResult BaseOutputFormatter_RGB_USHORT_2_14_10BitIn::FormatLines(const uint8_t* lumaLine,
                                                                         const uint8_t* cbLine, const uint8_t* crLine,
                                                                         uint8_t* dest, uint32_t firstLine,
                                                                         uint32_t lineCount,
                                                                         BlockPlacementRecord* record) {
    return tenbitwords::FormatLines<rgbwords::WordsFixed214, false>(*this, lumaLine, cbLine, crLine, dest, firstLine,
                                                                    lineCount, record);
}

// SSE2 path: components keep their 16-bit precision up to the 2.14 conversion, so a word can
// exceed the portable top of 17936 and reach 17954. Alpha is 16384, which is 1.0 in 2.14. Order
// codes other than 4 and 8 are refused, whereas the portable path writes them as A R G B.
FormatterResult OptOutputFormatter_RGB_USHORT_2_14_10BitIn::FormatLines(const uint8_t* lumaLine,
                                                                        const uint8_t* cbLine, const uint8_t* crLine,
                                                                        uint8_t* dest, uint32_t firstLine,
                                                                        uint32_t lineCount,
                                                                        BlockPlacementRecord* record) {
    return tenbitwords::FormatLines<rgbwords::WordsFixed214, true>(*this, lumaLine, cbLine, crLine, dest, firstLine,
                                                                   lineCount, record);
}

// 10-in-16 RGB output formatter (SSE2), semi-planar line operation: the RGB families' SSE2
// semi-planar body (formatters/rgb_semiplanar.h) at Y16 = 256 Y, chroma 256 (C - 128), each
// 16-bit component stored with its six low bits cleared, alpha 65535.
#include <cstdint>

#include "formatters/rgb10/rgb10_output.h"
#include "formatters/rgb_semiplanar.h"
#include "formatters/rgb_words16.h"

FormatterResult COptDCTOutputFormatter_RGB_USHORT_10_6::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                             const uint8_t* chromaPlane,
                                                                             uint8_t* dest, uint64_t,
                                                                             uint32_t lineCount,
                                                                             BlockPlacementRecord* record) {
    return rgbsemiplanar::SimdLines<rgbsimd::WidenSemiPlanarBytes, rgbwords::Stores<rgbwords::WordsTop10>::Of>(
        *this, lumaPlane, chromaPlane, dest, lineCount, record);
}

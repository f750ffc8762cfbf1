// 2.14 RGB output formatters, semi-planar line operation: the RGB families' semi-planar
// bodies (formatters/rgb_semiplanar.h) with the 2.14 words: portable 8-bit components
// stored fixed214::LumaTo2_14(256 c), alpha 0; SSE2 16-bit components (Y16 = 256 Y, chroma
// 256 (C - 128)) stored LumaTo2_14 of the component with its lowest bit cleared, alpha 16384.
#include <cstdint>

#include "formatters/rgb214/rgb214_output.h"
#include "formatters/rgb_semiplanar.h"
#include "formatters/rgb_words16.h"

namespace {

using Words = rgbwords::WordsFixed214;

// The portable pixel: components clamped to 0..255, stored LumaTo2_14(256 c), alpha 0.
template <bool kArgb>
struct PutPortable {
    void operator()(uint8_t* px, const rgbconv::Rgb& v) const {
        auto word = [](int32_t c) { return Words::FromByte(rgbconv::Clamp(c, 255)); };
        rgbwords::PutPixel<kArgb>(px, word(v.r), word(v.g), word(v.b), 0);
    }
};

}  // namespace

FormatterResult BaseOutputFormatter_RGB_USHORT_2_14::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                           const uint8_t* chromaPlane, uint8_t* dest,
                                                                           uint64_t, uint32_t lineCount,
                                                                           BlockPlacementRecord* record) {
    if (orderCode == 4)
        return rgbsemiplanar::PortableLines<8>(*this, lumaPlane, chromaPlane, dest, lineCount, record,
                                               PutPortable<true>{});
    return rgbsemiplanar::PortableLines<8>(*this, lumaPlane, chromaPlane, dest, lineCount, record,
                                           PutPortable<false>{});
}

FormatterResult OptOutputFormatter_RGB_USHORT_2_14::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                          const uint8_t* chromaPlane, uint8_t* dest,
                                                                          uint64_t, uint32_t lineCount,
                                                                          BlockPlacementRecord* record) {
    return rgbsemiplanar::SimdLines<rgbsimd::WidenSemiPlanarBytes, rgbwords::Stores<Words>::Of>(
        *this, lumaPlane, chromaPlane, dest, lineCount, record);
}

// V210 line packers: a line of planar samples (luma, Cb and Cr, one chroma sample per pixel
// pair) to the words of a V210 line from bit 0 of its first word (the layout of
// formatters/yuv10/v210_layout.h). Each packer has a portable form, built on v210::PackFields,
// and an SSE2 form that packs whole 48-pixel groups (32 words) with vector operations and
// leaves the rest of the line to the portable form; both write the same bytes.
//
// Every word a packer touches is written whole: the fields after a line's last pixel in its
// last word and bits 30 and 31 of every word are zero. Nothing is read past the line's last
// pixel or written past its last word; sources and destination may lie at any byte address.
#pragma once

#include <cstdint>

namespace v210 {

// Pixels of one SIMD group: 48 pixels in 32 words, 128 bytes.
inline constexpr uint32_t kGroupPixels = 48;

// Bytes of the words that hold `pixels` pixels (an odd count packs one pixel fewer).
constexpr uint32_t PackedBytes(uint32_t pixels) { return 4u * ((4u * (pixels / 2u) + 2u) / 3u); }

// 8-bit samples, each widened to the 10-bit field value x 4. `pixels` luma samples and
// pixels / 2 of each chroma are read; an odd count packs one pixel fewer.
void PackLine8(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels);
void PackLine8Simd(uint8_t* out, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels);

// 16-bit samples holding 10-bit values: the low 10 bits of each are the field.
void PackLine10(uint8_t* out, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint32_t pixels);
void PackLine10Simd(uint8_t* out, const uint16_t* y, const uint16_t* cb, const uint16_t* cr, uint32_t pixels);

}  // namespace v210

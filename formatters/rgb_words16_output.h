// The output formatter classes of the RGB layouts with four 16-bit words a pixel (16-bit,
// 10-in-16 and 2.14 RGB): one class template over the layout's family and the form, whose
// operations are the RGB families' block and line bodies with the family's walk, stores,
// widening, words and line plan (members in formatters/rgb_words16.h, instantiated once in
// each family's unit).
//
// A Family gives: kPortableWalk, kSimdWalk (blockwalk::WalkOptions, element 2 bytes); Pack
// (the portable block pairs' packer, pack(pixel, positions, 10-bit Rgb)); template <bool
// kArgb> BlockStore (the SIMD block rows' store, store(RgbLanes, out)); Widen, Words and
// Chroma (the line functions' widening, word form with line-end words and alpha, and
// line-end chroma rule, formatters/rgb_words16.h); kPlan (the 4:2:0 line plan).
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

namespace rgbwords {

template <class Family, bool kSimd>
class OutputFormatter : public CDCTOutputFormatter {
public:
    // Blocks: portable every divisor, any order (4 A R G B, others B G R A); SIMD divisor 1
    // and orders 4 and 8 only (else 3, nothing changed).
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    // Planar 8-bit lines (formatters/rgb_line_writer.h); the portable form the scalar twin of
    // the SIMD one, word for word.
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
};

}  // namespace rgbwords

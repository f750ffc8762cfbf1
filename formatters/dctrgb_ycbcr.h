// Output formatters of the YCbCr layouts fed with RGB-domain macroblocks: twelve 8x8 blocks
// of R, G and B (value x 64, 768 samples a macroblock, located through blockSlots words 4
// to 9 of packing mode 7), each pixel converted to YCbCr by the Rec.601 or Rec.709 Q14
// matrix (useRec601Matrix) and written as 4:2:2 pixel pairs in the layout's packing.
//
// dctrgb::OutputFormatter<L, kSimd> is the class of one layout policy L (the writers in
// formatters/dctrgb_ycbcr_rows.h); every operation but FormatBlocks is the base class's.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

namespace dctrgb {

template <class L, bool kSimd>
class OutputFormatter : public CDCTOutputFormatter {
public:
    OutputFormatter() = default;
    ~OutputFormatter() override = default;

    // `count` macroblocks (768 samples apart) side by side from dest. Results: 0; -1 not
    // ready; -2 null blocks, dest or record (or a plane the layout writes); 3 for a sampling
    // code other than 4:2:2 or a size the layout has no walk for (nothing written).
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
};

}  // namespace dctrgb

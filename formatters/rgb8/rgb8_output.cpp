// 8-bit RGB output formatters, block operation: the RGB families' block writers with four
// bytes a pixel (a 32x8 macroblock's lower blocks one advance to the right on the upper
// blocks' lines) and the 8-bit pair packing and 16-pixel store.
#include "formatters/rgb8/rgb8_output.h"

#include "formatters/rgb8/rgb8_pixels.h"
#include "formatters/rgb_block_writer.h"

namespace {

constexpr blockwalk::WalkOptions kWalk{1, true};

}  // namespace

FormatterResult CBaseDCTOutputFormatter_RGB_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                                uint32_t count, BlockPlacementRecord* record) {
    return rgbblocks::FormatBlocksPortable<kWalk, rgb8::PackPortable>(*this, blocks, dest, count, record);
}

FormatterResult COptDCTOutputFormatter_RGB_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                               uint32_t count, BlockPlacementRecord* record) {
    return rgbblocks::FormatBlocksSimd<kWalk, rgb8::StoreSimd>(*this, blocks, dest, count, record);
}

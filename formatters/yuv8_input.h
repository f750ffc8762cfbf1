// Input formatters for 8-bit 4:2:2 YCbCr rasters (layout 1, colour family 4 or 8):
// one macroblock of the raster to the blocks the forward transform codes (4:2:2, 4:2:0,
// 4:1:1), and raster lines to planar lines.
//
// Samples are stored at the coding depth, clamped to the format's clamp limits, minus the
// level offset unless the record's edgeFlag asks for unsigned samples (the encoder always
// does). Pixel pairs are Y0 Cb Y1 Cr, or Cb Y0 Cr Y1 for order code 2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/input_walk.h"

namespace yuv8in {

// What a block call works out from the formatter's state (its fields from samplingCode to
// semiPlanarOption) and the record's edgeFlag: line geometry, slots, and the gather of the
// sampling, the component order and the rule form with the rule's vectors. A call on the
// same state and flag takes it as it stands.
struct CallSetup {
    // Gathers `count` macroblocks; filter (null: none) pre-filters 4:1:1 chroma as it reads.
    using Gather = FormatterResult (*)(const CallSetup& setup, const uint8_t* source, int16_t* blocks,
                                       uint32_t count, bool rightEdge, const BlockPlacementRecord* filter);
    static constexpr size_t kStateBytes = 192;
    unsigned char state[kStateBytes] = {};
    bool valid = false;
    uint32_t edgeFlag = 0;
    inputwalk::BlockLines lines{};
    inputwalk::InputSlots slots{};
    Gather gather = nullptr;  // gathers nothing where a block the sampling writes lies outside the area
    // The rule form's vectors (limits on the bytes, signed 16-bit limits or the general rule).
    alignas(16) unsigned char rule[128] = {};
};

}  // namespace yuv8in

class CBaseDCTInputFormatter_YUV_UCHAR : public CDCTInputFormatter {
public:
    CBaseDCTInputFormatter_YUV_UCHAR() = default;
    ~CBaseDCTInputFormatter_YUV_UCHAR() override = default;

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    // Lines [firstLine, endLine) to 16-bit planar luma, Cb and Cr planes of 4:2:2 lines: -6
    // for a planarSampleCode other than 2, 12 for a sampling code other than 1, -5 for lines
    // outside the frame or the planes, before writing.
    FormatterResult FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

class COptDCTInputFormatter_YUV_UCHAR : public CBaseDCTInputFormatter_YUV_UCHAR {
public:
    COptDCTInputFormatter_YUV_UCHAR() = default;
    ~COptDCTInputFormatter_YUV_UCHAR() override = default;

    // SSE2 form: -3 for scan codes other than 1, 2, 4, 8, 64, 128, 256; depth 10 shifts by
    // 2 and offsets by 512, every other depth shifts by 0 and offsets by 128.
    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    // 16-bit planes (planarSampleCode 2, 4:2:2 only) or 8-bit planes (planarSampleCode 1,
    // 4:2:2 or 4:2:0 chroma planes), four lines a step; half-height planes (planarOption)
    // keep the A lines and one 4:2:0 chroma line a step (4:2:2 answers 12).
    FormatterResult FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;

private:
    // The checks and the set-up of a call whose state the last set-up does not hold.
    [[gnu::noinline]] FormatterResult CheckAndSetUp(const uint8_t* source, int16_t* blocks, uint32_t count,
                                                    BlockPlacementRecord* record);
    yuv8in::CallSetup setup_;
};

// Formatters for the 10-bit 4:2:2 YCbCr raster of two planes (layout 64, colour family 4 or
// 8; yuv10_2_8_layout.h): a main plane of the top eight bits (an 8-bit 4:2:2 raster) and a
// plane of the low two bits, one byte a pixel pair. Both planes are reached through the
// record: planePointers[kBlockPlane] names the macroblock's (or line's) first pixel pair in
// the main plane, planePointers[kLowBitsPlane] the same pair in the low-bit plane.
//
// Output: a decoded sample s (value x 64) is saturated to 0..16383, V = s >> 4 (the SIMD form
// limits V to 4..1019, the 8-bit codes 1..254 in the main plane); the 4:1:1 and 4:2:0 chroma
// is prepared to 4:2:2 by each form's preparation and converted to Rec.709 when asked, in
// both forms, at full, half and quarter size. The geometry is the 8-bit main plane's, the
// second stored field (frameLines / 2) x 5 / 4 rows plus the gap on in both planes; the
// record's addresses stay as they were. FormatLines writes planar 8-bit lines b as V = 4 b
// (the SIMD form limits b to 1..254 in its groups of 32 pixels and in 4:2:0 lines), line k
// of a call at k rows from the record's addresses in both planes.
// Input: the shared input walk and line readers; V = (main << 2) | low bits reduced to the
// coding depth by the form's rule (depth 8: (V + 2) >> 2), limited, less the level offset
// unless the samples are unsigned. The raster pointer of FormatBlocks is not read.
#pragma once

#include "formatters/color_conversion.h"
#include "formatters/yuv16/yuv16_input.h"
#include "formatters/yuv16/yuv16_output.h"

// Results, beyond those of the 16-bit YCbCr classes: FormatBlocks -2 also for a null plane
// address (the output's dest must not be null but is not written; the input's raster pointer
// is not read); FormatLines reads or writes the planes of the record (output: -2 without
// them; input: the record's planes when both are set, the first stored field's line 0, else
// `raster`, low-bit plane first).
namespace yuv10 {

// Plane policies (yuv10_2_8_output.cpp, yuv10_2_8_input.cpp).
struct Planes28;
struct Planes28Input;

}  // namespace yuv10

// Semi-planar line writers (8-bit pixel pairs to the destination): formatters/yuv10/yuv10_semiplanar.cpp.
class CBaseOutputFormatter_YUV_10Bit_2_8
    : public yuv16::OutputFormatter<yuv10::Planes28, yuv16::Form::kPortable, BaseColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class COptOutputFormatter_YUV_10Bit_2_8
    : public yuv16::OutputFormatter<yuv10::Planes28, yuv16::Form::kSimd, OptColorConversion> {
public:
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;
};
class CBaseInputFormatterYUV_10_2_8 : public yuv16::InputFormatter<yuv10::Planes28Input, yuv16::Form::kPortable> {};
class COptInputFormatter_YUV_10Bit_2_8 : public yuv16::InputFormatter<yuv10::Planes28Input, yuv16::Form::kSimd> {};

// Input formatter for V210 rasters (layout 1024, colour family 4 or 8; the layout is
// formatters/yuv10/v210_layout.h's) and the unpacker of V210 pixel pairs that every V210
// reader converts its samples with.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"

// Unpacks n pixels (n / 2 pairs; an odd n counts one pixel less) of V210 from the word at
// `source`, whose bit `phase` (0, 10 or 20; any other value is taken as 0) holds the first
// pair's Cb: n Y samples to y, n / 2 Cb and Cr samples to cb and cr. Each 10-bit field v
// becomes s = (v + r) >> (10 - b), r = 2^(9 - b) (0 at b = 10), limited to the luma or the
// chroma limits (the upper limit tested first), minus levelOffset, stored in 16 bits; b is
// taken within 1..10. Reads only the words that hold the pairs' fields. Returns the phase of
// the next pair: ((phase / 10 + 2n) mod 3) x 10, floor((phase / 10 + 2n) / 3) words on.
uint32_t UnpackV210(const uint8_t* source, uint32_t phase, uint16_t* y, uint16_t* cb, uint16_t* cr, uint32_t n,
                    uint16_t levelOffset, uint8_t depth, uint16_t lumaMin, uint16_t lumaMax, uint16_t chromaMin,
                    uint16_t chromaMax);

class CBaseInputFormatterYUV_V210 : public CDCTInputFormatter {
public:
    CBaseInputFormatterYUV_V210() = default;
    ~CBaseInputFormatterYUV_V210() override = default;

    // One macroblock (or `count` side by side) from `source`, the word of its first pair, at
    // the record's v210Phase (count 1; more macroblocks start 16 or 32 pixels apart from phase
    // 0), by the shared input walk: each line in runs of 8 pixels through UnpackV210, the
    // 4:1:1 right-edge macroblock's pixels 16-31 from the line 8 frame lines (4 field lines)
    // below, at phase 10. Samples at codingDepth, limited to the clamp limits, without the
    // level offset when the record's edgeFlag is set. Results: 0; -1 not ready; -2 null
    // source, blocks or record; -3 a scan code without a source geometry (nothing read).
    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    // Raster lines [firstLine, endLine) (by pairs) to three planes of 16-bit samples: Y
    // (frameWidth a line), then Cb and Cr (frameWidth / 2 a line), frameLines lines each; raster
    // line L to line L of each plane. The level offset is skipped only for a record edgeFlag
    // of exactly 1. Results: 0; -1; -2 null raster, output or record; -3 an unknown scan code;
    // -5 an odd width, an odd firstLine or an endLine past frameLines; -6 planarSampleCode
    // other than 2; 12 samplingCode other than 1 (4:2:2 lines). Nothing is written on a
    // refusal.
    FormatterResult FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;

protected:
    // Bytes per source line: inputRowBytes, or the V210 line length when it is 0.
    ptrdiff_t SourcePitch() const;
    // UnpackV210 with the formatter's depth and limits, the level offset unless `unsignedSamples`.
    uint32_t Unpack(const uint8_t* source, uint32_t phase, uint16_t* y, uint16_t* cb, uint16_t* cr, uint32_t n,
                    bool unsignedSamples) const;
};

// SIMD-road input class: the portable class's block gathering and line reader unchanged
// (identical blocks for every input).
class COptDCTInputFormatter_YUV_V210 : public CBaseInputFormatterYUV_V210 {
public:
    COptDCTInputFormatter_YUV_V210() = default;
    ~COptDCTInputFormatter_YUV_V210() override = default;
};

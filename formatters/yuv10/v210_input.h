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

// SSE2: the 10-bit fields of one whole 48-pixel group (32 words at `words`, phase 0) as they
// are: 48 Y to y, 24 Cb and 24 Cr to cb and cr (any byte addresses). UnpackV210 at depth 10
// with limits 0..1023 and no offset gives the same samples.
void UnpackV210GroupSimd(const uint8_t* words, uint16_t* y, uint16_t* cb, uint16_t* cr);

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

// SIMD-road input class: the portable class's block gathering unchanged (identical blocks for
// every input) and its own line unpacking (SSE2, 48 pixels at a time).
class COptDCTInputFormatter_YUV_V210 : public CBaseInputFormatterYUV_V210 {
public:
    COptDCTInputFormatter_YUV_V210() = default;
    ~COptDCTInputFormatter_YUV_V210() override = default;

    // Raster lines [firstLine, endLine) to planes of planarSampleCode bytes a sample (z): luma
    // lines of frameWidth samples, then a Cb and a Cr plane of lines half as long, after H
    // luma lines (frameLines, or frameLines / 2 with planarOption, plus bottomPadLines) and
    // H / d chroma lines (d = 2 for 4:2:0 chroma). Rows: inputRowBytes (0: the V210 line
    // length) apart; line pairs by the scan code (frame: n, n + 1; two fields: a row of each
    // stored field, the second (frameLines / 2) rows + fieldOffset on; interleave flag 0:
    // rows 2n, 2n + 2 of frame rasters, n, n + 1 of field rasters).
    //
    // Each 10-bit field v: t = v at depth 10 with 16-bit planes, else (v + 2) >> 2; then
    // min(max(t, lower limit), upper limit) as signed 16-bit values; stored t - s, s = 0 for a
    // record edgeFlag of exactly 1 (unsigned samples), else 512 (depth 10, 16-bit planes) or
    // 128; 8-bit planes saturate to 0..255.
    // - z = 2 (sampling code 1 only): every line of the whole pairs to its own plane line
    //   (inputwalk::WordPlanesRefusal: ranges that do not fit the planes answer -5 before
    //   anything is written); an odd line count answers -5 after the pairs.
    // - z = 1: the byte-plane walk of inputwalk::PlanBytePlanes (steps of four lines, a last
    //   pair); sampling code 1: chroma of every line; 256 and 512: 4:2:0 chroma lines, the
    //   rounded-up means (a + b + 1) >> 1 of the 10-bit fields, of A with B and A' with B' for
    //   scan codes 64, 128, 256, else of A with A' and B with B'; a last pair A with B, or A
    //   alone for scan codes 1, 2, 4, 8 (its field has no second line).
    // Results, in order: -1 not ready; -2 null raster, planes or record; -3 scan code other
    // than 1, 2, 4, 8, 64, 128, 256; -6 z other than 1, 2; 12 (z = 2) sampling code other than
    // 1; 0 for endLine <= firstLine; then 12 (z = 1) a sampling code without byte planes; -5
    // odd width, odd firstLine, endLine past frameLines, lines outside the planes or (z = 1)
    // an odd line count. Nothing is written for any of them but the -5 of an odd count of
    // 16-bit lines.
    FormatterResult FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine, uint32_t endLine,
                                BlockPlacementRecord* record) override;
};

// Output formatters for V210 rasters (layout 1024, colour family 4 or 8), portable and SIMD:
// decoded macroblocks (value x 64 samples, blocks in the order each form's inverse
// transforms leave them) and planar 8-bit lines to V210 words (formatters/yuv10/v210_layout.h;
// line packers formatters/yuv10/v210_lines.h).
//
// Each block row of a macroblock is a 16-pixel segment of 32 fields packed from the bit
// phase the engine gives for the macroblock (record v210Phase, the phase of the first Cb in
// the word `dest` names); the segment replaces only its own fields in the words it shares
// with its neighbours, so macroblocks may be written in any order. Lines are the host's row
// bytes apart, raised to the V210 line length. Full size only (reduced sizes answer 3).
//
// The SIMD class derives from the portable one: both pack every block row with PackSegment
// on the shared walk (PackBlocks) and differ only in the chroma preparation (the order the
// kernels of each form leave the chroma in) and in the colour member they convert with.
#pragma once

#include <cstdint>

#include "formatters/block_walk.h"
#include "formatters/color_conversion.h"
#include "formatters/formatter.h"

class CBaseDCTOutputFormatterYUV_V210 : public CDCTOutputFormatter {
public:
    // The shared walk's V210 placement: byte elements, 40 / 44-byte steps between segments.
    static constexpr blockwalk::WalkOptions kWalk{1, false, false, true};

    CBaseDCTOutputFormatterYUV_V210() = default;
    ~CBaseDCTOutputFormatterYUV_V210() override = default;

    // SetFormat on the formatter and its colour member, ready = 1; no line buffers. Returns 0
    // (-2 for a null record).
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // Chroma to 4:2:2 in place (each macroblock of the call), Rec.601 -> Rec.709 when
    // convert601To709 is set, then the segments of `count` macroblocks from dest: one
    // macroblock at the record's v210Phase, more at 16-pixel steps from phase 0. Each field is
    // the sample limited to 0..16383, >> 4. Results: 0; -1 not ready; -2 null blocks, dest or
    // record; 3 at reduced sizes (nothing written).
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    // Planar 8-bit lines (luma W, Cb and Cr W / 2 each, consecutive lines without gaps) to
    // `lineCount` V210 lines from dest, one stride apart, every field = byte x 4, converted
    // first when convert601To709 is set; the unused fields of a line's last word are zero.
    // Results: 0; -1; -2 null line or dest; -5 odd frameWidth; 12 sampling code 256 (4:2:0
    // lines; nothing read or written).
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;

    // A luma plane and an interleaved Cb Cr plane to V210 lines (formatters/yuv10/
    // yuv10_semiplanar.cpp), full size only: lines of frameWidth pixels (plane lines of as many
    // bytes), fields byte x 4, chroma means (a + b + 1) >> 1, both edge flags taken as set;
    // lines v210::OutputStride x lineInterleave apart; after a last group of 2 or 4 pixels the
    // rest of the line's last 128-byte block is cleared. Sampling code 1: 4:2:2 planes; 256:
    // 4:2:0. Always 0: not ready, a null pointer, another sampling code or size write nothing.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;

    // Packs one visited block row: pairs 0-3 from the first luma block and chroma samples
    // 0-3, pairs 4-7 from the second luma block and chroma 4-7, at bit `phase` of `out`.
    static void PackSegment(const blockwalk::YcbcrRow& row, uint32_t phase);

    OptColorConversion optConversion;

protected:
    // Chroma preparation of one macroblock (chromaprep::PrepareChromaPortable / Simd).
    using PrepareChroma = void (*)(const Formatter&, int16_t*, uint32_t);

    // The block writer of both forms: CheckBlocks, `prepare` on each macroblock of the call,
    // SetupWalk, ConvertBlocks through `conversion`, then PackSegment on every row of the walk.
    FormatterResult PackBlocks(int16_t* blocks, uint8_t* dest, uint32_t count, BlockPlacementRecord* record,
                               PrepareChroma prepare, const OptColorConversion& conversion);
    // Block-writer checks: -1, -2 or 3 as FormatBlocks answers them, else 0.
    FormatterResult CheckBlocks(const int16_t* blocks, const uint8_t* dest, const BlockPlacementRecord* record) const;
    // Stride (outputRowBytes raised to the line length), byte elements, planes flag cleared,
    // the walk geometry and the partial-row counts.
    void SetupWalk(BlockPlacementRecord& record);
    // Rec.601 -> Rec.709 of the call's macroblocks in place through `conversion` when
    // convert601To709 is set.
    void ConvertBlocks(const OptColorConversion& conversion, int16_t* blocks, uint32_t count,
                       BlockPlacementRecord& record) const;
    // Line-writer checks (-1, -2, -5) and linePitch = the stride; 0 to go on.
    FormatterResult CheckLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine,
                               const uint8_t* dest);
};

// SIMD form: the blocks as the SIMD inverse transforms leave them (4:1:1 / 4:2:0 chroma in
// paired rows), prepared with chromaprep::PrepareChromaSimd and converted through its own
// colour member; the packing and placement are the portable class's. Lines through SSE2
// (v210::PackLine8Simd).
class COptDCTOutputFormatterYUV_V210 : public CBaseDCTOutputFormatterYUV_V210 {
public:
    COptDCTOutputFormatterYUV_V210() = default;
    ~COptDCTOutputFormatterYUV_V210() override = default;

    // SetFormat on the formatter and on colorConversion, then the base Initialize (line
    // buffers), ready = 1. Returns 0, or -4 when the line buffers could not be obtained.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // As the portable class (results, placement, fields), with the SIMD chroma preparation.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    // Planar 8-bit lines to V210 rows; the first L = 16 floor(frameWidth / 16) pixels of each
    // line are packed (fields byte x 4, converted first into the line buffers when
    // convert601To709 is set). outputRowBytes is raised to the V210 line length (and kept).
    // - samplingCode 1: `lineCount` lines n = firstLine + k, luma at lumaLine + 2Ln, chroma
    //   at cbLine / crLine + Ln, to row k (outputRowBytes x lineInterleave apart), each row
    //   cleared to outputRowBytes first.
    // - samplingCode 256 at full size: the lines of one field with shared chroma by the
    //   planar line plan (lineplan::PlanRowOf: chromaPairing, chromaRowPerLine, topEdge,
    //   bottomEdge; chroma rows outside those given never read), rows RB x lineInterleave
    //   apart (RB = outputRowBytes rounded down to 16); rows of the shared-chroma plans are
    //   cleared first, rows of the per-line plans keep the bytes after their last word.
    // - any other sampling code or size: nothing.
    // Results: 0; -1 not ready; -2 null line or dest, or a null record where one is read
    // (sampling 256, or more than one line); -4 conversion (or sampling 256) without line
    // buffers. Nothing is written on a refusal.
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
    // A luma plane and an interleaved Cb Cr plane to V210 rows on the semi-planar line plans
    // (lineplan::WalkSemiPlanar with the record's edge flags; plane lines of L = 16
    // floor(frameWidth / 16) pixels): each row cleared to outputRowBytes, then its first L
    // pixels packed as PackLine does (chroma means (a + b + 1) >> 1 first). Rows lie
    // (outputRowBytes rounded down to 16) x lineInterleave apart. Sampling code 1: 4:2:2
    // planes; 256: 4:2:0. Always 0: not ready, a null pointer, another sampling code, a width
    // of 12288 or more, rows shorter than the words of L pixels or missing line buffers write
    // nothing.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;

    OptColorConversion colorConversion;

protected:
    // One line of `pixels` pixels to `row` (words written whole, nothing after them): converted
    // into the line buffers first when convert601To709 is set (the chroma may already lie in
    // them), then packed by v210::PackLine8Simd. The caller checks the line buffers.
    void PackLine(uint8_t* row, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels);
};

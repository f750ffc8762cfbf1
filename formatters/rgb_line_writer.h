// Planar line operation of the RGB output families (8-bit, 16-bit, 10-in-16 and 2.14 RGB
// rasters): 8-bit Y lines with Cb and Cr at half horizontal resolution to raster rows. One
// body serves every family and form; a family gives its pixel size, its 4:2:0 rows (a
// lineplan table), the chroma-row mean and, per order code, its line functions.
//
// Calls (sampling code 1): line firstLine + k reads luma 2 w16 (firstLine + k) bytes and
// chroma w16 (firstLine + k) bytes on (w16 = width rounded down to 16) and is written
// outputRowBytes (0: width x pixel bytes) x lineInterleave bytes after the one before; the
// record is read only for calls of several lines. Sampling code 256: the record's 4:2:0 line
// plan (formatters/line_plan.h) gives each output row its luma row and chroma row or mean of
// two; luma rows lie 2 w16 bytes apart, paired chroma rows w16 bytes apart and per-line
// chroma rows 16 (width / 32) bytes apart, which hold the chroma of 32 (width / 32) pixels:
// no more of a per-line row is written. Other sampling codes answer 12, orders without line
// functions 3, both before anything is written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/line_plan.h"
#include "formatters/rgb_convert.h"
#include "formatters/rgb_convert_simd.h"

namespace rgblines {

// The call's matrix in the forms the line functions use.
struct LineMatrix {
    rgbsimd::MatrixLanes lanes;
    rgbconv::MatrixQ14 m;
    rgbconv::OffsetsQ14 o;  // for 8-bit samples, chroma centred on 128
};

// `pixels` pixels of one line (its width) from luma y and chroma cb, cr at `out`.
using LineFn = void (*)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pixels, const LineMatrix& m,
                        uint8_t* out);
// Byte-wise rounded mean (a + b + 1) >> 1 of two chroma rows of n bytes.
using AverageFn = void (*)(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n);

// A family's line functions for one order code; null for an order it does not write.
struct LineWriters {
    LineFn line = nullptr;    // 4:2:2 lines
    LineFn row420 = nullptr;  // rows of the 4:2:0 plans
};

struct LineLayout {
    size_t pixelBytes;
    lineplan::PlanTable plan;
    AverageFn average;
    // Lines of a call back to back: the call's line k reads luma w k and chroma (w / 2) k bytes
    // after the given lines (firstLine only names the first) and is written k outputRowBytes
    // (0: width x pixel bytes) after dest; the record is never read, and sampling code 256
    // converts lines as code 1 does (no line plan).
    bool packedLines = false;
};

FormatterResult FormatLines(CDCTOutputFormatter& f, const LineLayout& layout, const LineWriters& writers,
                            const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                            uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record);

}  // namespace rgblines

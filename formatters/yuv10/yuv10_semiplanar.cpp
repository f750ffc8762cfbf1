// Semi-planar 8-bit planes (a luma plane and an interleaved Cb Cr plane) to the 10-bit packed
// layouts: FormatSemiPlanarLines of the 8+2 classes (plain 8-bit 4:2:2 pixel pairs to the
// destination; no low-bit plane is written) and of the portable V210 class, on the one
// semi-planar plan walker (lineplan::WalkSemiPlanar). Chroma means are (a + b + 1) >> 1 bytes
// in every body. No error result: not ready, a null pointer or record, or a sampling code
// other than 1 and 256 write nothing (0).
#include <algorithm>
#include <cstring>

#include "formatters/line_plan.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_lines.h"
#include "formatters/yuv10/v210_output.h"
#include "formatters/yuv10/yuv10_2_8.h"
#include "formatters/yuv16/yuv16_semiplanar.h"
#include "formatters/yuv8_line_writers.h"

using yuv16::SemiPlanarWritable;

// Portable 8+2: the 8-bit YCbCr raster's portable writer at full size (outputRowBytes / 4
// whole pairs, samples as they are, both edge flags taken as set).
FormatterResult CBaseOutputFormatter_YUV_10Bit_2_8::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                          const uint8_t* chromaPlane, uint8_t* dest,
                                                                          uint64_t, uint32_t lineCount,
                                                                          BlockPlacementRecord* record) {
    return yuv8lines::SemiPlanarPairsPortable(*this, 1, false, lumaPlane, chromaPlane, dest, lineCount, record);
}

// SIMD 8+2: W = 16 floor(frameWidth / 16) pixels in plane lines of W bytes (the rest of a line
// unwritten), lines (outputRowBytes rounded down to 16) x lineInterleave apart (rows shorter
// than W pixels write nothing), the record's edge flags, conversion by colour family on the
// bytes as they come (a converted line of more than kMaxScratchWidth pixels writes nothing),
// then every byte limited to 1..254; Y0 Cb Y1 Cr for order code 1, else Cb Y0 Cr Y1.
FormatterResult COptOutputFormatter_YUV_10Bit_2_8::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                         const uint8_t* chromaPlane, uint8_t* dest,
                                                                         uint64_t, uint32_t lineCount,
                                                                         BlockPlacementRecord* record) {
    yuv16::SemiPlanarSimdLines(*this, lumaPlane, chromaPlane, dest, lineCount, record, 4, false,
                               [](const uint8_t* ly, const uint8_t* cb, const uint8_t* cr, uint32_t pairs,
                                  uint32_t first, bool chromaFirst, uint8_t* out) {
        yuv8lines::WritePairsSimd(ly, cb, cr, pairs, chromaFirst, out + 4 * static_cast<size_t>(first));
    });
    return kFormatterOk;
}

// Portable V210 (full size only): lines of frameWidth pixels in plane lines of as many bytes,
// every field its byte x 4 in groups of six pixels (v210::PackLine8), lines v210::OutputStride
// (outputRowBytes raised to the line length) x lineInterleave apart, both edge flags taken as
// set; a last group of 2 or 4 pixels clears the rest of the line's last 128-byte block, a
// line of whole groups of six leaves it.
FormatterResult CBaseDCTOutputFormatterYUV_V210::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                       const uint8_t* chromaPlane, uint8_t* dest,
                                                                       uint64_t, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    if (!SemiPlanarWritable(*this, lumaPlane, chromaPlane, dest, record) || resolutionDivisor != 1) return kFormatterOk;
    const uint32_t w = frameWidth;
    const uint32_t packed = w & ~1u;  // an odd last pixel has no chroma pair
    if (packed == 0) return kFormatterOk;
    const size_t stride = v210::OutputStride(*this);
    const uint32_t line = v210::LineBytes(w), used = v210::PackedBytes(packed);
    const bool clearTail = packed % 6 != 0;
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(samplingCode == 256, 1, false, lineCount, *record, true);
    constexpr uint32_t kStep = v210::kGroupPixels;  // each step packs from bit 0 of a word
    uint8_t cb[kStep / 2], cr[kStep / 2];
    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, w, dest, stride * record->lineInterleave,
                             [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* out) {
        for (uint32_t x = 0; x < packed; x += kStep) {
            const uint32_t n = std::min(kStep, packed - x);
            yuv8lines::Deinterleave(a + x, cb, cr, n / 2, b != nullptr ? b + x : nullptr);
            v210::PackLine8(out + v210::LineBytes(x), y + x, cb, cr, n);
        }
        if (clearTail) std::memset(out + used, 0, line - used);
    });
    return kFormatterOk;
}

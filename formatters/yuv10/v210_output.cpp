// Portable V210 output formatter: chroma preparation, colour conversion and segment
// packing on the shared block walk, and the planar line writer.
#include "formatters/yuv10/v210_output.h"

#include <cstddef>

#include "formatters/chroma_prep.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_lines.h"
#include "formatters/yuv8_line_writers.h"

namespace {

// 10-bit field of a decoded sample: the sample limited to 0..16383, >> 4.
inline uint16_t FieldOf(int16_t s) { return static_cast<uint16_t>(chromaprep::ClampSample14(s) >> 4); }

// Pixels converted and packed per step of the line writer: a whole 48-pixel group, so that
// every step starts at bit 0 of a word.
constexpr uint32_t kLineStep = v210::kGroupPixels;

}  // namespace

// The false asks for no line buffers: the portable FormatLines converts through small arrays on
// its own stack.
FormatterResult CBaseDCTOutputFormatterYUV_V210::Initialize(const FormatterInfo_t* info) {
    return InitializeWithMember(info, optConversion, false);
}

// PackBlocks calls this before anything is altered, so a refused call leaves the samples, the
// record and the stride as they were.
FormatterResult CBaseDCTOutputFormatterYUV_V210::CheckBlocks(const int16_t* blocks, const uint8_t* dest,
                                                             const BlockPlacementRecord* record) const {
    if (ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    // Segments are whole 16-pixel rows: reduced lines have no place for them.
    if (resolutionDivisor != 1) return kFormatterNotSupported;
    return kFormatterOk;
}

// The raised stride is stored back in outputRowBytes, so it outlasts the call; a repeat call
// changes nothing, since OutputStride only ever raises it. A 1280-pixel line, for example, needs
// 128 * 27 = 3456 bytes.
void CBaseDCTOutputFormatterYUV_V210::SetupWalk(BlockPlacementRecord& record) {
    componentsPerPixel = 1;
    outputRowBytes = v210::OutputStride(*this);
    record.singleBuffer = 0;
    SetupBlockGeometry(&record, 1);
    blockwalk::ApplyPartialRows(*this, record);
}

void CBaseDCTOutputFormatterYUV_V210::ConvertBlocks(const OptColorConversion& conversion, int16_t* blocks,
                                                    uint32_t count, BlockPlacementRecord& record) const {
    if (convert601To709 == 0) return;
    conversion.ConvertColorSpaceBlocks(blocks, blocks, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count),
                                          &record);
}

// The 32 fields do not fill whole words, so the phase decides how many are touched: 11 words from
// phase 0 or 10, 12 from phase 20. From phase 0 the run ends two fields into its eleventh word, so
// the next segment begins at byte 40, phase 20.
void CBaseDCTOutputFormatterYUV_V210::PackSegment(const blockwalk::YcbcrRow& row, uint32_t phase) {
    uint16_t fields[32];
    for (int k = 0; k < 8; ++k) {
        // Each luma block supplies eight pixels of the row: k = 5 reads lumaSecond[2] and [3],
        // pixels 10 and 11 of the segment.
        const int16_t* luma = k < 4 ? row.luma + 2 * k : row.lumaSecond + 2 * (k - 4);
        // Samples carry the 8-bit value x 64, so 235 arrives as 15040 and gives 940; the clamp
        // keeps overshoot from wrapping in the 10-bit field.
        fields[4 * k] = FieldOf(row.cb[k]);
        fields[4 * k + 1] = FieldOf(luma[0]);
        fields[4 * k + 2] = FieldOf(row.cr[k]);
        fields[4 * k + 3] = FieldOf(luma[1]);
    }
    // zeroTail stays false here, because the fields after the run in its last word may belong to a
    // neighbouring macroblock already written.
    v210::PackFields(row.out, phase, fields, 32);
}

FormatterResult CBaseDCTOutputFormatterYUV_V210::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                             uint32_t count, BlockPlacementRecord* record) {
    return PackBlocks(blocks, dest, count, record, chromaprep::PrepareChromaPortable, optConversion);
}

FormatterResult CBaseDCTOutputFormatterYUV_V210::PackBlocks(int16_t* blocks, uint8_t* dest, uint32_t count,
                                                           BlockPlacementRecord* record, PrepareChroma prepare,
                                                           const OptColorConversion& conversion) {
    if (const FormatterResult r = CheckBlocks(blocks, dest, record); r != kFormatterOk) return r;
    // Preparation rewrites the chroma in place, so the same blocks must not be passed in a second
    // time. All macroblocks are prepared before ConvertBlocks handles the run as a whole.
    for (uint32_t m = 0; m < count; ++m) prepare(*this, blocks + blockwalk::kMacroblockSamples * m, record->edgeFlag);
    SetupWalk(*record);
    ConvertBlocks(conversion, blocks, count, *record);
    // An empty call still updates the stride and the record's geometry, but writes no pixels.
    if (count == 0) return kFormatterOk;
    blockwalk::WalkYcbcrRows<kWalk>(*this, blocks, dest, count, *record,
                                    [](const blockwalk::YcbcrRow& r, const blockwalk::BlockRow& b) {
                                        PackSegment(r, b.phase);
                                    });
    return kFormatterOk;
}

FormatterResult CBaseDCTOutputFormatterYUV_V210::CheckLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                            const uint8_t* crLine, const uint8_t* dest) {
    if (ready == 0) return kFormatterNotReady;
    if (lumaLine == nullptr || cbLine == nullptr || crLine == nullptr || dest == nullptr) return kFormatterNullPointer;
    // The stride goes to pitch and outputRowBytes stays unchanged, unlike in SetupWalk. It is set
    // even when the odd-width check below refuses the call.
    pitch = v210::OutputStride(*this);
    if (frameWidth % 2 != 0) return kFormatterBadSize;
    return kFormatterOk;
}

FormatterResult CBaseDCTOutputFormatterYUV_V210::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                            const uint8_t* crLine, uint8_t* dest, uint32_t,
                                                            uint32_t lineCount, BlockPlacementRecord*) {
    if (const FormatterResult r = CheckLines(lumaLine, cbLine, crLine, dest); r != kFormatterOk) return r;
    // 4:2:2 lines, whatever the sampling code but 256 (4:2:0 lines: a chroma row for two).
    if (samplingCode == 256) return kFormatterBadSampling;
    const size_t w = frameWidth;
    const size_t stride = pitch;
    const bool convert = convert601To709 != 0;
    uint8_t cvY[kLineStep], cvCb[kLineStep / 2], cvCr[kLineStep / 2];
    for (uint32_t k = 0; k < lineCount; ++k) {
        const uint8_t* y = lumaLine + k * w;
        const uint8_t* cb = cbLine + k * (w / 2);
        const uint8_t* cr = crLine + k * (w / 2);
        uint8_t* out = dest + k * stride;
        // Only the last step can be shorter than 48 pixels. At width 1280 there are 26 full steps
        // and one of 32 pixels, which fills 88 bytes; the remaining 40 bytes of that 128-byte
        // block keep their old contents.
        for (size_t x = 0; x < w; x += kLineStep) {
            const uint32_t n = static_cast<uint32_t>(w - x < kLineStep ? w - x : kLineStep);
            const uint8_t *sy = y + x, *sb = cb + x / 2, *sr = cr + x / 2;
            if (convert) {
                yuv8lines::ConvertLine8(colorFamily, n, sy, sb, sr, cvY, cvCb, cvCr);
                sy = cvY;
                sb = cvCb;
                sr = cvCr;
            }
            // As x is a multiple of 48, LineBytes(x) is exactly the byte offset of that pixel: 0
            // for x = 0, 128 for x = 48.
            v210::PackLine8(out + v210::LineBytes(static_cast<uint32_t>(x)), sy, sb, sr, n);
        }
    }
    return kFormatterOk;
}

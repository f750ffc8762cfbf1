// SIMD V210 output formatter: the block writer with the SIMD chroma preparation, the planar
// line writer (4:2:2 lines, and 4:2:0 lines of one field by the planar line plans) and the
// semi-planar line writer, both on the SSE2 line packer.
#include <cstring>

#include "formatters/chroma_prep.h"
#include "formatters/line_plan.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_lines.h"
#include "formatters/yuv10/v210_output.h"
#include "formatters/yuv8_line_writers.h"

FormatterResult COptDCTOutputFormatterYUV_V210::Initialize(const FormatterInfo_t* info) {
    return InitializeWithMember(info, colorConversion, true);
}

FormatterResult COptDCTOutputFormatterYUV_V210::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t, uint32_t count,
                                                            BlockPlacementRecord* record) {
    return PackBlocks(blocks, dest, count, record, chromaprep::PrepareChromaSimd, colorConversion);
}

void COptDCTOutputFormatterYUV_V210::PackLine(uint8_t* row, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                              uint32_t pixels) {
    if (convert601To709 != 0) {
        // Exactly the packed pixels; the chroma may already be in the line buffers (in place).
        yuv8lines::ConvertLine8(colorConversion.colorFamily, pixels, y, cb, cr, lumaLineAligned, cbLineAligned,
                                crLineAligned);
        y = lumaLineAligned;
        cb = cbLineAligned;
        cr = crLineAligned;
    }
    v210::PackLine8Simd(row, y, cb, cr, pixels);
}

FormatterResult COptDCTOutputFormatterYUV_V210::FormatLines(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                           uint8_t* dest, uint32_t firstLine, uint32_t lineCount,
                                                           BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (y == nullptr || cb == nullptr || cr == nullptr || dest == nullptr) return kFormatterNullPointer;
    outputRowBytes = v210::OutputStride(*this);
    pitch = outputRowBytes;
    const bool lines422 = samplingCode == 1;
    const bool lines420 = samplingCode == 256 && resolutionDivisor == 1;
    if ((!lines422 && !lines420) || lineCount == 0) return kFormatterOk;
    if (record == nullptr && (lines420 || lineCount > 1)) return kFormatterNullPointer;

    // Pixels packed per line; source lines are 2L luma and L chroma bytes apart (every other
    // line of planes of L pixels), or L / 2 for per-line 4:2:0 chroma.
    const uint32_t packed = frameWidth & ~15u;
    const size_t L = packed;
    const uint32_t used = v210::PackedBytes(packed);
    // Scratch lines: the converted line, and the averaged chroma of the 4:2:0 plans.
    if ((convert601To709 != 0 || lines420) &&
        (!HasLineBuffers() || CDCTOutputFormatter::lumaLine.bytes() < L || CDCTOutputFormatter::cbLine.bytes() < L / 2 ||
         CDCTOutputFormatter::crLine.bytes() < L / 2))
        return kFormatterNoLineBuffers;
    const size_t interleave = lineCount > 1 || lines420 ? record->lineInterleave : 1;

    if (lines422) {
        const size_t stride = outputRowBytes;
        for (uint32_t k = 0; k < lineCount; ++k) {
            const size_t n = static_cast<size_t>(firstLine) + k;
            uint8_t* row = dest + k * stride * interleave;
            PackLine(row, y + 2 * L * n, cb + L * n, cr + L * n, packed);
            std::memset(row + used, 0, stride - used);
        }
        return kFormatterOk;
    }

    // 4:2:0 lines of one field.
    lineplan::PlanSpec spec = lineplan::SpecOf(lineplan::PlanTable::kPlanarLines, 1, lineCount, *record);
    // Shared chroma: the H = count / 2 chroma lines of the call's line pairs are those given
    // (the plan's rows count half lines); an odd last line has none.
    if (!spec.perLine) spec.count = 2 * (lineCount / 2);
    const size_t rb = outputRowBytes & ~size_t{15};
    const size_t half = L / 2;  // plan chroma rows: shared-chroma lines are two of them
    const uint32_t rows = lineplan::PlanRowCount(spec);
    for (uint32_t r = 0; r < rows; ++r) {
        const lineplan::PlanRow p = lineplan::PlanRowOf(spec, r);
        const uint8_t* b = cb + static_cast<size_t>(p.chromaA) * half;
        const uint8_t* c = cr + static_cast<size_t>(p.chromaA) * half;
        if (p.average) {
            yuv8lines::AverageRows8Simd(b, cb + static_cast<size_t>(p.chromaB) * half, cbLineAligned, half);
            yuv8lines::AverageRows8Simd(c, cr + static_cast<size_t>(p.chromaB) * half, crLineAligned, half);
            b = cbLineAligned;
            c = crLineAligned;
        }
        uint8_t* row = dest + r * rb * interleave;
        PackLine(row, y + static_cast<size_t>(p.luma) * L, b, c, packed);
        // Shared-chroma rows are whole rows; per-line rows keep the bytes after their words.
        if (!spec.perLine) std::memset(row + used, 0, rb - used);
    }
    return kFormatterOk;
}

FormatterResult COptDCTOutputFormatterYUV_V210::FormatSemiPlanarLines(const uint8_t* lumaPlane,
                                                                     const uint8_t* chromaPlane, uint8_t* dest, uint64_t,
                                                                     uint32_t lineCount, BlockPlacementRecord* record) {
    if (ready == 0 || lumaPlane == nullptr || chromaPlane == nullptr || dest == nullptr || record == nullptr)
        return kFormatterOk;
    if (samplingCode != 1 && samplingCode != 256) return kFormatterOk;
    constexpr uint32_t kWidthLimit = 12288;
    if (frameWidth >= kWidthLimit) return kFormatterOk;
    const uint32_t packed = frameWidth & ~15u;  // L
    const size_t L = packed;
    const size_t clear = outputRowBytes;
    const size_t rowStep = clear & ~size_t{15};
    const uint32_t used = v210::PackedBytes(packed);
    // Rows shorter than the packed words would overlap and run past the raster.
    if (rowStep < used) return kFormatterOk;
    // Scratch: the split (and meaned) chroma, and the converted line.
    if (packed != 0 && (!HasLineBuffers() || CDCTOutputFormatter::lumaLine.bytes() < L ||
                        CDCTOutputFormatter::cbLine.bytes() < L / 2 || CDCTOutputFormatter::crLine.bytes() < L / 2))
        return kFormatterOk;
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(samplingCode == 256, 1, false, lineCount, *record, false);
    // Rows in ascending order: a row clear reaching into the next row (row bytes not a
    // multiple of 16) is covered by that row's own packing.
    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, L, dest, rowStep * record->lineInterleave,
                             [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* row) {
                                 std::memset(row + used, 0, clear - used);
                                 if (packed == 0) return;
                                 yuv8lines::DeinterleaveSimd(a, cbLineAligned, crLineAligned, L / 2, b);
                                 PackLine(row, y, cbLineAligned, crLineAligned, packed);
                             });
    return kFormatterOk;
}

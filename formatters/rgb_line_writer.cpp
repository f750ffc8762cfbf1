// Planar line operation of the RGB output families.
#include "formatters/rgb_line_writer.h"

namespace rgblines {

namespace {

// Takes each output row's luma and chroma rows from the line plan and passes them to `row`. Where
// the plan asks for a mean, the two chroma rows are first blended into the formatter's own line
// buffers. The failing return comes before the first write to dest.
FormatterResult Lines420(CDCTOutputFormatter& f, const LineLayout& layout, LineFn row, const LineMatrix& m,
                         const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dest,
                         uint32_t lineCount, const BlockPlacementRecord& record) {
    using namespace lineplan;
    const uint32_t w = f.frameWidth;
    const size_t w16 = w & ~15u;
    const PlanSpec spec = SpecOf(layout.plan, 1, lineCount, record);
    const uint32_t rows = PlanRowCount(spec);
    if (rows == 0) return kFormatterOk;

    // Per-line plans convert whole groups of 32 only: width 1016 gives 992 pixels with chroma rows
    // 496 bytes apart, while other plans convert all 1016 with a step of 504.
    const uint32_t pixels = spec.perLine ? 32u * (w / 32u) : w;
    const size_t chromaStep = spec.perLine ? 16u * (w / 32u) : w16 / 2;  // per plan chroma index
    // Rounded up so that an odd last pixel still has a chroma sample: 35 pixels need 18 bytes.
    const size_t chromaBytes = (pixels + 1u) / 2u;
    if (f.CheckLineBuffers() != kFormatterOk || f.cbLine.bytes() < chromaBytes || f.crLine.bytes() < chromaBytes)
        return kFormatterNoLineBuffers;

    const size_t rowStep = f.OutputRowBytesOr(layout.pixelBytes * f.frameWidth) * record.lineInterleave;
    for (uint32_t r = 0; r < rows; ++r) {
        const PlanRow p = PlanRowOf(spec, r);
        const uint8_t* b = cb + static_cast<size_t>(p.chromaA) * chromaStep;
        const uint8_t* c = cr + static_cast<size_t>(p.chromaA) * chromaStep;
        // The rounded mean of a row with itself is that row, so equal indices read the plane
        // directly.
        if (p.average && p.chromaB != p.chromaA) {
            layout.average(b, cb + static_cast<size_t>(p.chromaB) * chromaStep, f.cbLineAligned, chromaBytes);
            layout.average(c, cr + static_cast<size_t>(p.chromaB) * chromaStep, f.crLineAligned, chromaBytes);
            // The next averaged row overwrites these buffers, so `row` has to consume them within
            // this iteration.
            b = f.cbLineAligned;
            c = f.crLineAligned;
        }
        row(luma + static_cast<size_t>(p.luma) * w16, b, c, pixels, m, dest + r * rowStep);
    }
    return kFormatterOk;
}

}  // namespace

FormatterResult FormatLines(CDCTOutputFormatter& f, const LineLayout& layout, const LineWriters& writers,
                            const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                            uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) {
    if (const FormatterResult r = f.CheckLineCall(lumaLine, cbLine, crLine, dest); r != kFormatterOk) return r;
    if (f.samplingCode != 1 && f.samplingCode != 256) return kFormatterBadSampling;
    // Both functions must be present, even though a call uses only one of them.
    if (writers.line == nullptr || writers.row420 == nullptr) return kFormatterNotSupported;
    const rgbconv::MatrixQ14& q = rgbconv::MatrixFor(f.useRec601Matrix);
    const LineMatrix m{rgbsimd::LanesOf(q), q, rgbconv::CentredOffsets(q, 128)};
    // firstLine is not passed on, since the plan built from the record picks the source rows.
    if (f.samplingCode == 256 && !layout.packedLines) {
        if (record == nullptr) return kFormatterNullPointer;
        return Lines420(f, layout, writers.row420, m, lumaLine, cbLine, crLine, dest, lineCount, *record);
    }

    if (lineCount == 0) return kFormatterOk;
    size_t interleave = 1;
    // A single line never steps to a second row, so its record may be null.
    if (lineCount > 1 && !layout.packedLines) {
        if (record == nullptr) return kFormatterNullPointer;
        interleave = record->lineInterleave;
    }
    const uint32_t w = f.frameWidth;
    const size_t w16 = w & ~15u;
    // Source lines: 2 w16 luma and w16 chroma bytes a line from the start of the planes, or
    // back to back from the given lines.
    const size_t lumaStep = layout.packedLines ? w : 2 * w16, chromaStep = layout.packedLines ? w / 2 : w16;
    // With width 100 and firstLine 2, unpacked luma starts at 2 x 192 = 384 bytes.
    const size_t first = layout.packedLines ? 0 : firstLine;
    const size_t rowStep = f.OutputRowBytesOr(layout.pixelBytes * f.frameWidth) * interleave;
    for (uint32_t k = 0; k < lineCount; ++k) {
        const size_t i = first + k;
        // Source offsets count from i but the output offset from k, so dest is the row of the
        // call's first line, not the top of the raster.
        writers.line(lumaLine + lumaStep * i, cbLine + chromaStep * i, crLine + chromaStep * i, w, m,
                     dest + k * rowStep);
    }
    return kFormatterOk;
}

}  // namespace rgblines

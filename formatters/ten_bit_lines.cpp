// Placement and the RGB line walk of the 10-bit planar lines.
#include "formatters/ten_bit_lines.h"

#include "formatters/line_plan.h"

namespace tenbitlines {

// Turns the lines of a call into raster addresses and hands them one at a time to a class's line
// functions. FormatRgbLines validates the call, has PlaceLines choose the row layout, then builds
// one matrix and one LineInput per output row. The 4:2:2 path asks the Placement for each address;
// the 4:2:0 path steps from dest itself, so there PlaceLines matters only for refusing a scan
// code.
FormatterResult PlaceLines(const CDCTOutputFormatter& f, uint8_t* dest, size_t pitch, uint32_t firstLine,
                           uint32_t lineCount, Placement& place, size_t fieldPitch) {
    place.dest = dest;
    place.pitch = pitch;
    place.firstLine = firstLine;
    place.field = 0;
    // One line (or none) is always frame-placed; the formatter's scan code is left alone.
    const uint32_t scan = lineCount <= 1 ? 1u : f.scanCode;
    switch (scan) {
    case 1:
    case 2:
    case 16:
    case 32:
    case 64:
    case 512:
    case 1024:
        place.mode = Placement::kFrame;
        return kFormatterOk;
    case 4:
    case 128:
    case 8:
    case 256: {
        const size_t rows = fieldPitch != 0 ? fieldPitch : pitch;
        // Computed in signed 64 bits so that a negative sum reaches the clamp below instead of
        // wrapping. With 480 frame lines, 5760-byte rows and fieldOffset 0 the second field starts
        // at 240 x 5760 = 1382400.
        int64_t field = static_cast<int64_t>(f.frameLines / 2) * static_cast<int64_t>(rows) + f.fieldOffset;
        if (field < 0) field = 0;  // a negative gap never moves a field before the raster
        place.field = static_cast<size_t>(field);
        place.mode = scan == 4 || scan == 128 ? Placement::kEvenFirst : Placement::kEvenSecond;
        return kFormatterOk;
    }
    default:
        return kFormatterUnknownScan;
    }
}

FormatterResult FormatRgbLines(CDCTOutputFormatter& f, size_t pixelBytes, const LineWriters& writers,
                               const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                               uint32_t firstLine, uint32_t lineCount, const BlockPlacementRecord* record) {
    if (const FormatterResult r = f.CheckLineCall(lumaLine, cbLine, crLine, dest); r != kFormatterOk) return r;
    const uint32_t w = f.frameWidth;
    const size_t natural = pixelBytes * w;
    f.pitch = static_cast<uint32_t>(natural);
    const size_t pitch = f.OutputRowBytesOr(natural);
    Placement place;
    if (const FormatterResult r = PlaceLines(f, dest, pitch, firstLine, lineCount, place); r != kFormatterOk) return r;
    f.pitch = static_cast<uint32_t>(pitch);
    if (f.samplingCode != 1 && f.samplingCode != 256) return kFormatterBadSampling;
    // Both functions must be present whichever sampling code runs, so an order code is refused
    // alike for 4:2:2 and 4:2:0.
    if (writers.line422 == nullptr || writers.row420 == nullptr) return kFormatterNotSupported;

    const rgbconv::MatrixQ14& q = rgbconv::MatrixFor(f.useRec601Matrix);
    const Matrix10 m{q, rgbsimd::LanesOf(q), rgbconv::CentredOffsets(q, 512)};
    // Chroma rounds up for odd widths: w = 5 gives 10 luma bytes and 3 samples, 6 bytes, per
    // chroma line.
    const size_t lumaBytes = 2 * static_cast<size_t>(w), chromaBytes = 2 * ChromaSamples(w);
    auto input = [&](size_t lumaIndex, size_t chromaIndex) {
        // The null second chroma pointers mean no vertical mean; the 4:2:0 loop fills them in when
        // a row needs one.
        return LineInput{lumaLine + lumaBytes * lumaIndex, cbLine + chromaBytes * chromaIndex,
                         crLine + chromaBytes * chromaIndex, nullptr, nullptr, w};
    };
    if (f.samplingCode == 1) {
        for (uint32_t k = 0; k < lineCount; ++k) writers.line422(input(k, k), m, place.Line(k));
        return kFormatterOk;
    }

    if (record == nullptr) return kFormatterNullPointer;
    lineplan::PlanSpec spec = lineplan::SpecOf(lineplan::PlanTable::kPlanarLines, 1, lineCount, *record);
    spec.perLine = false;
    const size_t rowStep = pitch * record->lineInterleave;
    const uint32_t rows = lineplan::PlanRowCount(spec);
    for (uint32_t r = 0; r < rows; ++r) {
        const lineplan::PlanRow p = lineplan::PlanRowOf(spec, r);
        LineInput in = input(static_cast<size_t>(p.luma), static_cast<size_t>(p.chromaA));
        // Averaging a line with itself gives the same samples, so equal indices keep the
        // single-line path. cbB and crB are set together because the line functions may test only
        // cbB.
        if (p.average && p.chromaB != p.chromaA) {
            in.cbB = cbLine + chromaBytes * static_cast<size_t>(p.chromaB);
            in.crB = crLine + chromaBytes * static_cast<size_t>(p.chromaB);
        }
        writers.row420(in, m, dest + r * rowStep);
    }
    return kFormatterOk;
}

}  // namespace tenbitlines

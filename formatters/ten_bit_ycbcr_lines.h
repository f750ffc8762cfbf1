// The 10-bit planar line walk of the YCbCr `_10BitIn` classes beyond 8 bits (16-bit words,
// floats, 8+2 planes, V210): the YCbCr form of tenbitlines::FormatRgbLines, on the same
// placement (tenbitlines::PlaceLines) and planar line plans. Lines as ten_bit_lines.h states
// them: luma W = frameWidth words, Cb and Cr W / 2 words, consecutive lines of a call one
// after another in each buffer; words above 1023 count as 1023.
//
// Every output line is prepared in scratch lines sized from the width (the caller's lines are
// only read): words copied and saturated, converted Rec.601 <-> Rec.709 by the line converter
// when convert601To709 is set, 4:2:0 chroma meaned (x + y + 1) >> 1, then written by the
// layout. The walk:
// 1. -1 not ready; -2 a null line or destination (or what the layout's Check refuses);
//    `pitch` = the layout's stride S; -3 an unknown scan code with several lines (the form's
//    place420 off: 4:2:2 calls only); 12 a sampling code other than 1 and 256; -8 a line
//    converter of another width, or its failure; -4 no scratch memory. Nothing is written
//    before a refusal.
// 2. Sampling code 1: line k of the call to its placement (Layout::Line).
// 3. Sampling code 256 (the record required, -2 without; fewer than 2 lines write nothing):
//    the lines of one field, band line j from luma line 2j and the chroma of the planar line
//    plan in pair mode (chromaPairing, topEdge, bottomEdge; chroma line -1 and lines past
//    the call's never read, the nearest given line stands in), to Layout::Band.
// 4. Conversion with a mean: the luma converted with the later chroma line and the two chroma
//    lines each converted, then meaned (meanFirst: meaned, then converted with the luma).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/line_plan.h"
#include "formatters/ten_bit_lines.h"

namespace tenbitlines {

// The value rules of one form.
struct YcbcrRules {
    bool simd = false;         // SSE2 copies, limits and means; OptColorConversion (else BaseColorConversion)
    bool limitValues = false;  // values limited to 4..1019 after the conversion, before means
    bool meanFirst = false;    // 4:2:0 chroma meaned before it is converted
    bool place420 = true;      // 4:2:0 calls set `pitch` and check the scan code as 4:2:2 calls do
};

// One prepared line: `pixels` luma words and pixels / 2 Cb and Cr words, values 0..1023.
struct WordLine {
    const uint16_t* y;
    const uint16_t* cb;
    const uint16_t* cr;
    uint32_t pixels;
};

// Builds prepared lines in scratch.
class YcbcrLineBuilder {
public:
    // converter: the line converter (BaseColorConversion, or OptColorConversion for SIMD
    // rules), used when `convert`.
    YcbcrLineBuilder(const Formatter& converter, bool convert, const YcbcrRules& rules)
        : converter_(converter), convert_(convert), rules_(rules) {}

    // Scratch for lines of w pixels; false when it cannot be had.
    bool Allocate(uint32_t w);
    // Luma words y and chroma line a (cbA, crA), meaned with line b when cbB is given; the
    // pointers address the words' bytes. False when the conversion failed.
    bool Build(const uint8_t* y, const uint8_t* cbA, const uint8_t* crA, const uint8_t* cbB, const uint8_t* crB,
               WordLine& line);

private:
    bool Convert(uint16_t* y, uint16_t* cb, uint16_t* cr) const;

    const Formatter& converter_;
    bool convert_;
    YcbcrRules rules_;
    ScratchLines scratch_;
    uint32_t w_ = 0;
};

// Copies n words saturated to 1023; portable and SSE2.
void LoadSamples(const uint8_t* words, uint16_t* out, size_t n);
void LoadSamplesSimd(const uint8_t* words, uint16_t* out, size_t n);

// The layout of a walk, L:
//   FormatterResult Check(const BlockPlacementRecord*) const   0, or a refusal before anything
//   size_t Pitch(const CDCTOutputFormatter&) const             stride S of a raster line
//   uint8_t* Base() const                                      what the placement measures from
//   size_t FieldPitch(size_t S) const                          a field row for the second field's
//                                                              distance (0: S)
//   void Line(const WordLine&, const Placement&, uint32_t k)   4:2:2 line k
//   void Band(const WordLine&, const Placement&, uint32_t j, const BlockPlacementRecord&)
//                                                              4:2:0 band line j
template <class L>
FormatterResult FormatYcbcrLines(CDCTOutputFormatter& f, const Formatter& converter, const YcbcrRules& rules,
                                 L& layout, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dest,
                                 uint32_t firstLine, uint32_t lineCount, const BlockPlacementRecord* record) {
    if (const FormatterResult r = f.CheckLineCall(luma, cb, cr, dest); r != kFormatterOk) return r;
    if (const FormatterResult r = layout.Check(record); r != kFormatterOk) return r;
    const bool lines422 = f.samplingCode == 1;
    const size_t stride = layout.Pitch(f);
    Placement place;
    if (lines422 || rules.place420) {
        f.pitch = static_cast<uint32_t>(stride);
        const FormatterResult r =
            PlaceLines(f, layout.Base(), stride, firstLine, lineCount, place, layout.FieldPitch(stride));
        if (r != kFormatterOk) return r;
    }
    if (!lines422 && f.samplingCode != 256) return kFormatterBadSampling;
    if (!lines422 && record == nullptr) return kFormatterNullPointer;
    if (!lines422 && lineCount < 2) return kFormatterOk;
    const bool convert = f.convert601To709 != 0;
    const uint32_t w = f.frameWidth;
    if (convert && converter.frameWidth != w) return kFormatterStepFailed;
    YcbcrLineBuilder build(converter, convert, rules);
    if (!build.Allocate(w)) return kFormatterNoLineBuffers;

    const size_t lumaBytes = 2 * static_cast<size_t>(w), chromaBytes = 2 * static_cast<size_t>(w / 2);
    WordLine line{};
    if (lines422) {
        for (uint32_t k = 0; k < lineCount; ++k) {
            if (!build.Build(luma + k * lumaBytes, cb + k * chromaBytes, cr + k * chromaBytes, nullptr, nullptr, line))
                return kFormatterStepFailed;
            layout.Line(line, place, k);
        }
        return kFormatterOk;
    }
    lineplan::PlanSpec spec = lineplan::SpecOf(lineplan::PlanTable::kPlanarLines, 1, lineCount, *record);
    spec.perLine = false;
    const uint32_t rows = lineplan::PlanRowCount(spec);
    for (uint32_t j = 0; j < rows; ++j) {
        const lineplan::PlanRow p = lineplan::PlanRowOf(spec, j);
        const size_t a = static_cast<size_t>(p.chromaA) * chromaBytes, b = static_cast<size_t>(p.chromaB) * chromaBytes;
        const bool mean = p.average && p.chromaB != p.chromaA;
        if (!build.Build(luma + static_cast<size_t>(p.luma) * lumaBytes, cb + a, cr + a, mean ? cb + b : nullptr,
                         mean ? cr + b : nullptr, line))
            return kFormatterStepFailed;
        layout.Band(line, place, j, *record);
    }
    return kFormatterOk;
}

// The 4:2:0 band spacing of the layouts that step by the record: lineInterleave x S, a zero
// factor counting as 1.
inline size_t BandStep(const BlockPlacementRecord& record, size_t stride) {
    return (record.lineInterleave != 0 ? record.lineInterleave : 1u) * stride;
}

}  // namespace tenbitlines

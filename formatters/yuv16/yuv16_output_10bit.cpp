// 10-bit planar lines to the 16-bit and float YCbCr rasters: the `_10BitIn` output classes
// on the YCbCr 10-bit line walk.
#include "formatters/yuv16/yuv16_output_10bit.h"

#include <algorithm>

#include "formatters/ten_bit_ycbcr_lines.h"
#include "formatters/yuv16/yuv16_operand_pairs.h"

namespace {

using tenbitlines::Placement;
using tenbitlines::WordLine;
using tenbitlines::YcbcrRules;

// Elements E of the operands R (64 v, limited or not) on rows of one raster.
template <class E, bool kSimd, class R>
class RasterLines {
public:
    // The pair order is read once from the formatter, and order code 2 alone selects Cb Y0 Cr Y1.
    // The object borrows dest and serves a single WriteLines call.
    RasterLines(const CDCTOutputFormatter& f, uint8_t* dest) : dest_(dest), chromaFirst_(f.orderCode == 2) {}

    FormatterResult Check(const BlockPlacementRecord*) const { return kFormatterOk; }
    // Rows of outputRowBytes, raised to a line's bytes (a shorter row would write past the raster).
    size_t Pitch(const CDCTOutputFormatter& f) {
        // Half a pair's bytes is one pixel's share: at width 1920 a line of 16-bit words needs 8 /
        // 2 x 1920 = 7680 bytes and a line of floats 15360. The result is also kept in stride_ for
        // Band.
        stride_ = std::max<size_t>(f.outputRowBytes, E::kPairBytes / 2 * static_cast<size_t>(f.frameWidth));
        return stride_;
    }
    uint8_t* Base() const { return dest_; }
    size_t FieldPitch(size_t) const { return 0; }
    // The walk's placement supplies the row address here, whereas Band works out its own from
    // dest_ and the record.
    void Line(const WordLine& line, const Placement& place, uint32_t k) const { Write(line, place.Line(k)); }
    void Band(const WordLine& line, const Placement&, uint32_t j, const BlockPlacementRecord& record) const {
        // Needs the stride stored by Pitch, so Pitch has to run before the first band; until then
        // stride_ is 0.
        Write(line, dest_ + j * tenbitlines::BandStep(record, stride_));
    }

private:
    void Write(const WordLine& line, uint8_t* out) const {
        // Chroma is shared by two pixels, so the line is counted in pairs and an odd last pixel is
        // not written: 7 pixels give 3 pairs. With kSimd, 1366 pixels are 683 pairs, written as 85
        // groups of eight and 3 single pairs.
        yuv16::WriteOperandPairs<E, kSimd, R>(line.y, line.cb, line.cr, line.pixels / 2, chromaFirst_, out);
    }

    uint8_t* dest_;
    bool chromaFirst_;
    size_t stride_ = 0;
};

// Shared body of the six FormatLines methods. The element layout, the SIMD choice and the operand
// rule are fixed at compile time; the converter and the walk's rules are passed at run time. E and
// R decide what is written for a sample, and FormatYcbcrLines decides which lines are written and
// calls back into the layout for them.
template <class E, bool kSimd, class R>
FormatterResult WriteLines(CDCTOutputFormatter& f, const Formatter& converter, const YcbcrRules& rules,
                           const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dest, uint32_t firstLine,
                           uint32_t lineCount, const BlockPlacementRecord* record) {
    RasterLines<E, kSimd, R> layout(f, dest);
    return tenbitlines::FormatYcbcrLines(f, converter, rules, layout, y, cb, cr, dest, firstLine, lineCount, record);
}

using Exact = yuv16::OperandOf<6, false>;    // 64 v
using Limited = yuv16::OperandOf<6, true>;   // 64 v limited to 256..65279

// The rule sets are filled by position, so changing the field order of YcbcrRules would change
// their meaning without an error. Trailing values left out keep their defaults.
constexpr YcbcrRules kPortable{};
constexpr YcbcrRules kSimd{true};
constexpr YcbcrRules kSimd2_14{true, true};
// Spells out the third and fourth values, which the other sets leave at their defaults.
constexpr YcbcrRules kSimdFloat{true, false, false, false};

}  // namespace

// ---- 10 bits in 16 --------------------------------------------------------------------------

FormatterResult CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn::Initialize(const FormatterInfo_t* info) {
    // Must come first, because SetFormat below dereferences info.
    if (info == nullptr) return kFormatterNullPointer;
    // The class works with two converters: conversion gets its format here, while lineConversion
    // is handed to InitializeWithMember and is the one FormatLines uses.
    conversion.SetFormat(*info);
    return InitializeWithMember(info, lineConversion, true);
}

FormatterResult CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                            const uint8_t* cr, uint8_t* dest,
                                                                            uint32_t firstLine, uint32_t lineCount,
                                                                            BlockPlacementRecord* record) {
    // Exact keeps the full code range: 0 stays 0 and 1023 becomes 65472. The SIMD class limits
    // both ends, so the two forms differ for codes below 4 and above 1019.
    return WriteLines<yuv16::Pairs10_6, false, Exact>(*this, lineConversion, kPortable, y, cb, cr, dest, firstLine,
                                                      lineCount, record);
}

FormatterResult COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    conversion.SetFormat(*info);
    // Passes false as the last argument, where the other four Initialize methods here pass true;
    // keep the difference when merging these bodies.
    return InitializeWithMember(info, lineConversion, false);
}

FormatterResult COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                           const uint8_t* cr, uint8_t* dest,
                                                                           uint32_t firstLine, uint32_t lineCount,
                                                                           BlockPlacementRecord* record) {
    // Limited leaves codes 4..1019 (operands 256..65216) unchanged. Code 0 is raised to 256, and
    // 1023 goes from 65472 down to 65279, whose top ten bits read as 1019.
    return WriteLines<yuv16::Pairs10_6, true, Limited>(*this, lineConversion, kSimd, y, cb, cr, dest, firstLine,
                                                       lineCount, record);
}

// ---- 2.14 -----------------------------------------------------------------------------------

FormatterResult CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    conversion.SetFormat(*info);
    return InitializeWithMember(info, lineConversion, true);
}

FormatterResult CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                            const uint8_t* cr, uint8_t* dest,
                                                                            uint32_t firstLine, uint32_t lineCount,
                                                                            BlockPlacementRecord* record) {
    // The operand is converted by LumaTo2_14 and ChromaTo2_14: luma code 64 gives operand 4096 and
    // word 0, code 940 gives 60160 and word 16384, which is 1.0 in 2.14.
    return WriteLines<yuv16::Pairs2_14, false, Exact>(*this, lineConversion, kPortable, y, cb, cr, dest, firstLine,
                                                      lineCount, record);
}

FormatterResult COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    conversion.SetFormat(*info);
    return InitializeWithMember(info, lineConversion, true);
}

FormatterResult COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                           const uint8_t* cr, uint8_t* dest,
                                                                           uint32_t firstLine, uint32_t lineCount,
                                                                           BlockPlacementRecord* record) {
    // Uses Exact, unlike the SIMD 10-in-16 class, so the operand rule adds no limit. Operands 64 v
    // are even, so the halving in Store8 loses nothing, and the largest half, 32736, still fits a
    // signed 16-bit lane.
    return WriteLines<yuv16::Pairs2_14, true, Exact>(*this, lineConversion, kSimd2_14, y, cb, cr, dest, firstLine,
                                                     lineCount, record);
}

// ---- Float ----------------------------------------------------------------------------------

FormatterResult CBaseDCTOutputFormatterYUV_FLOAT_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    conversion.SetFormat(*info);
    return InitializeWithMember(info, lineConversion, true);
}

FormatterResult CBaseDCTOutputFormatterYUV_FLOAT_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                      const uint8_t* cr, uint8_t* dest,
                                                                      uint32_t firstLine, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    // Luma code 64 gives 0.0 and 940 gives 56064 x kFloatLumaScale, about 1.0. Codes outside
    // 64..940 are not clipped, so luma can fall below 0.0 or rise above 1.0.
    return WriteLines<yuv16::PairsFloat, false, Exact>(*this, lineConversion, kPortable, y, cb, cr, dest, firstLine,
                                                       lineCount, record);
}

FormatterResult COptDCTOutputFormatter_YUV_FLOAT_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                      const uint8_t* cr, uint8_t* dest,
                                                                      uint32_t firstLine, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    // Passes conversion itself, where the other five classes pass lineConversion, so the format
    // held by conversion applies directly to these lines. Exact matches the portable float class,
    // and both forms use the same constants and roundings.
    return WriteLines<yuv16::PairsFloat, true, Exact>(*this, conversion, kSimdFloat, y, cb, cr, dest, firstLine,
                                                      lineCount, record);
}

// Block and line readers of the 4:2:2 YCbCr input layouts of 16-bit (or wider) elements,
// portable and SSE2, as templates on a layout policy: the shared input walk (source
// geometry, 4:2:2, 4:2:0 and 4:1:1 gathers, partial-macroblock fill, line walks), each
// raster element taken to the 16-bit operand scale by the layout and reduced by the form's
// OperandRule.
//
// A layout policy W provides:
//   static constexpr ptrdiff_t kElementBytes;                     bytes of one element (2, 4)
//   int16_t Luma(const uint8_t* element, const OperandRule&)       one converted sample
//   int16_t Chroma(const uint8_t* element, const OperandRule&)
//   inputwalk::LineGroup Group(const uint8_t* pixels, const OperandRuleSimd&, bool chromaFirst)
//                                                                 16 pixels, SIMD form
// Words16<C> gives them to layouts of 16-bit words from C::Luma(word), C::Chroma(word)
// (operand of one word) and C::LumaSimd(words), C::ChromaSimd(words) (of eight). A layout of
// another shape (two planes) takes GatherBlocks and ReadLineRows with its own line readers.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/formatter.h"
#include "formatters/input_lines.h"
#include "formatters/input_walk.h"
#include "formatters/yuv16/yuv16_samples.h"

namespace yuv16 {

inline uint16_t WordAt(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

template <class C>
struct Words16 {
    static constexpr ptrdiff_t kElementBytes = 2;
    static int16_t Luma(const uint8_t* p, const OperandRule& rule) { return rule.Luma(C::Luma(WordAt(p))); }
    static int16_t Chroma(const uint8_t* p, const OperandRule& rule) { return rule.Chroma(C::Chroma(WordAt(p))); }
    static inputwalk::LineGroup Group(const uint8_t* p, const OperandRuleSimd& rule, bool chromaFirst) {
        const PairWords w = LoadPairs16(p, chromaFirst);
        return {rule.Luma(C::LumaSimd(w.ya)), rule.Luma(C::LumaSimd(w.yb)), rule.Chroma(C::ChromaSimd(w.cb)),
                rule.Chroma(C::ChromaSimd(w.cr))};
    }
};

// The raster's geometry: rows of inputRowBytes rounded to whole elements (or two elements a
// pixel), the second stored field (frameLines / 2) rows plus the gap in whole elements on.
template <class W>
ptrdiff_t RowBytes(const Formatter& f) {
    return inputwalk::RowBytes(f, 2 * W::kElementBytes * static_cast<ptrdiff_t>(f.frameWidth), W::kElementBytes);
}
template <class W>
ptrdiff_t Field2Offset(const Formatter& f, ptrdiff_t rowBytes) {
    return inputwalk::Field2Offset(f, rowBytes, W::kElementBytes);
}

// The pair at px (Y0 Cb Y1 Cr at the order's element positions) through the layout and a rule.
template <class W>
inline inputwalk::PairSamples PairOf(const uint8_t* px, const OperandRule& rule, const inputwalk::PairOrder& ord) {
    constexpr ptrdiff_t kE = W::kElementBytes;
    return {W::Luma(px + kE * ord.y0, rule), W::Luma(px + kE * ord.y1, rule), W::Chroma(px + kE * ord.cb, rule),
            W::Chroma(px + kE * ord.cr, rule)};
}

// The form's rule (unsigned samples: no level offset).
template <Form kForm>
OperandRule RuleOf(const Formatter& f, bool unsignedSamples) {
    return kForm == Form::kPortable ? OperandRule::Portable(f, unsignedSamples) : OperandRule::Simd(f, unsignedSamples);
}

// The scalar rule of a call and its SIMD twin.
struct CallRules {
    OperandRule scalar;
    OperandRuleSimd simd;
    explicit CallRules(const OperandRule& r) : scalar(r), simd(r) {}
};

// FormatBlocks once the source geometry is known: 0 with the area untouched for sampling
// codes other than 1, 8 and 32; 3 when the block slots do not fit the area (nothing
// written); else the `count` macroblocks gathered (the shortened ones over a fill of
// 2^(d-1) - 1), each line by read(const LineSpec&, LineSamples&, const CallRules&) with the
// form's rule (unsigned samples when the record's edgeFlag is set).
template <Form kForm, class Reader>
FormatterResult GatherBlocks(CDCTInputFormatter& f, const inputwalk::BlockLines& lines, int16_t* blocks,
                             uint32_t count, const BlockPlacementRecord& record, Reader&& read) {
    if (f.samplingCode != 1 && f.samplingCode != 8 && f.samplingCode != 32) return kFormatterOk;
    const inputwalk::InputSlots slots = inputwalk::InputSlotsFor(f);
    if (!inputwalk::SlotsUsable(slots, f.samplingCode, f.packingMode)) return kFormatterNotSupported;
    const inputwalk::RowPairs pairs = inputwalk::RowPairsFor(f, record, f.frameMacroblocks);
    if (pairs.fill) {
        const uint32_t depth = kForm == Form::kPortable ? f.codingDepth : (f.codingDepth == 10 ? 10u : 8u);
        inputwalk::FillMacroblocks(f, blocks, count, inputwalk::FillValue(depth));
    }
    const CallRules rules(RuleOf<kForm>(f, record.edgeFlag != 0));
    inputwalk::GatherMacroblocks(f, lines, slots, pairs, record.wideFlag != 0, blocks, count,
                                 [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& out) { read(l, out, rules); });
    return kFormatterOk;
}

// FormatBlocks of a layout: -1 before Initialize, -2 for a null pointer, -3 for a scan code
// without a source geometry (nothing read or written); then GatherBlocks.
template <class W, Form kForm>
FormatterResult ReadBlocks(CDCTInputFormatter& f, const uint8_t* source, int16_t* blocks, uint32_t count,
                           BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    f.componentsPerPixel = 2;
    constexpr ptrdiff_t kPixelBytes = 2 * W::kElementBytes;
    const ptrdiff_t p = RowBytes<W>(f);
    const inputwalk::BlockLines lines = inputwalk::BlockLinesFor(f, p, Field2Offset<W>(f, p), f.frameMacroblocks);
    if (!lines.known) return kFormatterUnknownScan;
    const inputwalk::PairOrder ord = inputwalk::OrderFor(f.orderCode);
    const bool chromaFirst = f.orderCode == 2;
    return GatherBlocks<kForm>(
        f, lines, blocks, count, *record,
        [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& out, const CallRules& rules) {
            if constexpr (kForm == Form::kPortable) {
                constexpr ptrdiff_t kE = W::kElementBytes;
                const OperandRule& rule = rules.scalar;
                inputwalk::ReadLinePairs<kPixelBytes>(
                    source, l, out,
                    [&](const uint8_t* px, int i) { return W::Luma(px + kE * (i == 0 ? ord.y0 : ord.y1), rule); },
                    [&](const uint8_t* px) { return W::Chroma(px + kE * ord.cb, rule); },
                    [&](const uint8_t* px) { return W::Chroma(px + kE * ord.cr, rule); });
            } else {
                inputwalk::ReadLineGroups<kPixelBytes>(
                    source, l, out, [&](const uint8_t* half) { return W::Group(half, rules.simd, chromaFirst); });
            }
        });
}

// FormatLines once the source geometry is known (rows of p bytes, the second stored field
// field2 on): lines [firstLine, endLine) (in pairs, frame order) to planar planes, each line
// At (a raster pointer, or an inputwalk::LineAt) converted by pairsAt(at, const OperandRule&)
// -> pair k's PairSamples and groupsAt(at, const OperandRuleSimd&) -> group g's LineGroup
// (pixels 16g on). Portable: 16-bit planes of 4:2:2 lines (-6 for a planarSampleCode other
// than 2, 12 for other sampling codes); the level offset unless the record's edgeFlag is
// exactly 1. SIMD: planarSampleCode 2, the same planes (12 for other sampling codes); 1,
// 8-bit planes four lines a step, chroma planes of half height for sampling codes 256 and 512
// (12 for codes other than 1, 256, 512; -5 for an odd line count, before writing); -6 for
// other planarSampleCodes. Both: -1, -2 (null output or record), -5 for an odd width, -3 for
// a scan code without a source geometry, -5 for lines outside the frame or the planes
// (input_lines.h). pitch is set to p.
template <Form kForm, class At, class PairsAt, class GroupsAt>
FormatterResult ReadLineRows(CDCTInputFormatter& f, const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                             uint32_t endLine, ptrdiff_t p, ptrdiff_t field2, const BlockPlacementRecord* record,
                             PairsAt&& pairsAt, GroupsAt&& groupsAt) {
    if (f.ready == 0) return kFormatterNotReady;
    if (output == nullptr || record == nullptr) return kFormatterNullPointer;
    const bool planes420 = f.samplingCode == 256 || f.samplingCode == 512;
    if constexpr (kForm == Form::kSimd) {
        if (f.planarSampleCode != 1 && f.planarSampleCode != 2) return kFormatterBadSampleSize;
        if (f.planarSampleCode == 2 && f.samplingCode != 1) return kFormatterBadSampling;
        if (f.planarSampleCode == 1 && f.samplingCode != 1 && !planes420) return kFormatterBadSampling;
    }
    const ptrdiff_t w = f.frameWidth;
    if (w % 2 != 0) return kFormatterBadSize;
    if (!inputwalk::KnownScan(f.scanCode)) return kFormatterUnknownScan;
    f.pitch = static_cast<uint32_t>(p);
    const CallRules rules(RuleOf<kForm>(f, record->edgeFlag == 1));
    if constexpr (kForm == Form::kPortable) {
        // 16-bit samples and the chroma of every line: 4:2:2 word planes only.
        if (f.planarSampleCode != 2) return kFormatterBadSampleSize;
        if (f.samplingCode != 1) return kFormatterBadSampling;
        auto none = [](ptrdiff_t) { return inputwalk::LineGroup{}; };
        return inputwalk::ReadLinesToPlanes(f, raster, output, firstLine, endLine, p, field2, 2 * w, 1,
                                            [&](At line, uint8_t*& y, uint8_t*& cb, uint8_t*& cr) {
                                                inputwalk::PutLine16(0, w / 2, none, pairsAt(line, rules.scalar), y,
                                                                     cb, cr);
                                            });
    } else {
        const ptrdiff_t groups = w / 16;
        if (f.planarSampleCode == 2) {
            return inputwalk::ReadLinesToPlanes(f, raster, output, firstLine, endLine, p, field2, 2 * w, 1,
                                                [&](At line, uint8_t*& y, uint8_t*& cb, uint8_t*& cr) {
                                                    inputwalk::PutLine16(groups, w / 2, groupsAt(line, rules.simd),
                                                                         pairsAt(line, rules.scalar), y, cb, cr);
                                                });
        }
        return inputwalk::ReadLinesToBytePlanes(f, raster, output, firstLine, endLine, p, field2, planes420,
                                                [&](At line, uint8_t* y, uint8_t* cb, uint8_t* cr) {
                                                    inputwalk::PutLineBytes(groups, w / 2, groupsAt(line, rules.simd),
                                                                            pairsAt(line, rules.scalar), y, cb, cr);
                                                });
    }
}

// FormatLines of a layout of one raster: -1, -2 for a null raster, then ReadLineRows.
template <class W, Form kForm>
FormatterResult ReadLines(CDCTInputFormatter& f, const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                          uint32_t endLine, BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    if (raster == nullptr) return kFormatterNullPointer;
    constexpr ptrdiff_t kPixelBytes = 2 * W::kElementBytes;
    const ptrdiff_t p = RowBytes<W>(f);
    const inputwalk::PairOrder ord = inputwalk::OrderFor(f.orderCode);
    const bool chromaFirst = f.orderCode == 2;
    return ReadLineRows<kForm, const uint8_t*>(
        f, raster, output, firstLine, endLine, p, Field2Offset<W>(f, p), record,
        [ord](const uint8_t* line, const OperandRule& rule) {
            return [line, &rule, ord](ptrdiff_t k) { return PairOf<W>(line + 2 * kPixelBytes * k, rule, ord); };
        },
        [chromaFirst](const uint8_t* line, const OperandRuleSimd& rule) {
            return [line, &rule, chromaFirst](ptrdiff_t g) { return W::Group(line + 16 * kPixelBytes * g, rule, chromaFirst); };
        });
}

}  // namespace yuv16

// 8+2 plane input formatters: the layout's pairs on the shared input walk and line readers,
// portable and SSE2.
#include "formatters/input_lines.h"
#include "formatters/input_walk.h"
#include "formatters/yuv10/yuv10_2_8.h"
#include "formatters/yuv10/yuv10_2_8_layout.h"
#include "formatters/yuv16/yuv16_classes.h"

namespace yuv10 {

namespace {

using yuv16::Form;

// Main-plane rows: inputRowBytes, or two bytes a pixel.
ptrdiff_t MainRowBytes(const Formatter& f) { return inputwalk::RowBytes(f, 2 * static_cast<ptrdiff_t>(f.frameWidth)); }
// The second stored field, in both planes: (frameLines / 2) x 5 / 4 main rows plus the gap,
// never before the first field.
ptrdiff_t PlanesField2(const Formatter& f, ptrdiff_t rowBytes) {
    // With 1080 frame lines, 3840-byte rows and no gap this is 540 x 3840 x 5 / 4 = 2592000 bytes:
    // the 2073600 bytes of the first field's main rows plus a quarter as much for a low-bit plane.
    // Multiplying by 5 before dividing by 4 keeps the quarter exact for row sizes that are not
    // multiples of four.
    const ptrdiff_t offset = (static_cast<ptrdiff_t>(f.frameLines / 2) * rowBytes * 5) / 4 + f.fieldOffset;
    return offset < 0 ? 0 : offset;
}

// The low-bit byte of the pixel pair at `mainPair`: a quarter of the pair's offset in its
// field's main plane (`field` bytes on from `main`), the field as it is.
inline const uint8_t* LowOf(const uint8_t* main, const uint8_t* low, ptrdiff_t field, const uint8_t* mainPair) {
    // The field offset has to come off before the division and go back on whole, since both planes
    // place the second field at the same distance. A pair 3848 bytes into its field has its low
    // bits 962 bytes into that field's low-bit plane; dividing the whole offset would quarter the
    // field distance as well.
    return low + field + (mainPair - main - field) / 4;
}

}  // namespace

// Stateless policy for yuv16::InputFormatter: the plane addresses are taken afresh from the
// arguments of each call, so nothing about a raster is kept between calls.
struct Planes28Input {
    static constexpr bool kOwnWalk = true;
    template <Form kForm>
    static FormatterResult Blocks(CDCTInputFormatter& f, const uint8_t* source, int16_t* blocks, uint32_t count,
                                  BlockPlacementRecord* record);
    template <Form kForm>
    static FormatterResult Lines(CDCTInputFormatter& f, const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                                 uint32_t endLine, BlockPlacementRecord* record);
};

// Works out the line geometry for the main plane alone, then gives GatherBlocks a reader for one
// line; the reader derives each low-bit address from the main-plane address it is handed.
template <Form kForm>
FormatterResult Planes28Input::Blocks(CDCTInputFormatter& f, const uint8_t*, int16_t* blocks, uint32_t count,
                                      BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    const uint8_t* main = record->planePointers[BlockPlacementRecord::kBlockPlane];
    const uint8_t* low = record->planePointers[BlockPlacementRecord::kLowBitsPlane];
    if (main == nullptr || low == nullptr) return kFormatterNullPointer;
    // Two main-plane bytes a pixel. The value stays in f after the call, also when the scan turns
    // out to be unknown just below.
    f.componentsPerPixel = 2;
    const ptrdiff_t p = MainRowBytes(f);
    const inputwalk::BlockLines lines = inputwalk::BlockLinesFor(f, p, PlanesField2(f, p), f.frameMacroblocks);
    if (!lines.known) return kFormatterUnknownScan;
    const inputwalk::PairOrder ord = inputwalk::OrderFor(f.orderCode);
    // The portable reader goes by ord, the SIMD reader by this flag. Both come from orderCode, so
    // a change to the component order has to reach both.
    const bool chromaFirst = f.orderCode == 2;
    return yuv16::GatherBlocks<kForm>(
        f, lines, blocks, count, *record,
        [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& out, const yuv16::CallRules& rules) {
            auto lowOf = [&](const uint8_t* mainPair) { return LowOf(main, low, l.field, mainPair); };
            if constexpr (kForm == Form::kPortable) {
                const yuv16::OperandRule& rule = rules.scalar;
                // k picks the main byte and also its two-bit field in the low byte. Main byte 0x80
                // at k = 1 with low byte 0x0C gives the operand 0x8000 | 0xC0 = 0x80C0, which is V
                // = 515.
                auto sample = [&](const uint8_t* px, int k, bool luma) {
                    const uint16_t x = Operand28(px[k], *lowOf(px), k);
                    return luma ? rule.Luma(x) : rule.Chroma(x);
                };
                inputwalk::ReadLinePairs<2>(
                    main, l, out, [&](const uint8_t* px, int i) { return sample(px, i == 0 ? ord.y0 : ord.y1, true); },
                    [&](const uint8_t* px) { return sample(px, ord.cb, false); },
                    [&](const uint8_t* px) { return sample(px, ord.cr, false); });
            } else {
                // Each half is eight pixel pairs: 32 main bytes and the 8 low-bit bytes belonging
                // to them, all of which must be readable. The loads are unaligned, so neither
                // address needs alignment.
                inputwalk::ReadLineGroups<2>(main, l, out, [&](const uint8_t* half) {
                    const yuv16::PairWords w = LoadPairs28(half, lowOf(half), chromaFirst);
                    const yuv16::OperandRuleSimd& rule = rules.simd;
                    return inputwalk::LineGroup{rule.Luma(w.ya), rule.Luma(w.yb), rule.Chroma(w.cb), rule.Chroma(w.cr)};
                });
            }
        });
}

// Settles on the two plane addresses first, then hands ReadLineRows two row openers, one for each
// form. An opener turns a line position into a reader indexed by pair (portable) or by group of
// eight pairs (SIMD).
template <Form kForm>
FormatterResult Planes28Input::Lines(CDCTInputFormatter& f, const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                                     uint32_t endLine, BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    const ptrdiff_t p = MainRowBytes(f);
    const uint8_t* main = nullptr;
    const uint8_t* low = nullptr;
    // One plane address alone is not enough: with either one null the call falls back to raster,
    // as if the record named no planes.
    if (record != nullptr && record->planePointers[BlockPlacementRecord::kBlockPlane] != nullptr &&
        record->planePointers[BlockPlacementRecord::kLowBitsPlane] != nullptr) {
        main = record->planePointers[BlockPlacementRecord::kBlockPlane];
        low = record->planePointers[BlockPlacementRecord::kLowBitsPlane];
    } else if (raster != nullptr) {
        // One buffer: the first stored field's low-bit plane, then its main plane.
        const ptrdiff_t lines = inputwalk::FrameScan(f.scanCode) ? f.frameLines : f.frameLines / 2;
        low = raster;
        // With 3840-byte rows the main plane starts 1080 x 3840 / 4 = 1036800 bytes in for a frame
        // scan, and 518400 bytes in for 540 field lines. In the field case the second field then
        // follows the first one's two planes directly, 518400 + 2073600 = 2592000 bytes on, as
        // PlanesField2 has it when there is no gap.
        main = raster + (lines * p) / 4;
    } else {
        return kFormatterNullPointer;
    }
    const inputwalk::PairOrder ord = inputwalk::OrderFor(f.orderCode);
    const bool chromaFirst = f.orderCode == 2;
    return yuv16::ReadLineRows<kForm, inputwalk::LineAt>(
        f, main, output, firstLine, endLine, p, PlanesField2(f, p), record,
        [=](const inputwalk::LineAt& at, const yuv16::OperandRule& rule) {
            const uint8_t* m = main + at.Offset();
            const uint8_t* l = low + at.field + at.line / 4;
            // The row pointers are copied because they are locals of the opener; the rule is held
            // by reference and must outlive the returned reader.
            return [m, l, &rule, ord](ptrdiff_t k) { return PairOf28(m + 4 * k, l + k, rule, ord); };
        },
        [=](const inputwalk::LineAt& at, const yuv16::OperandRuleSimd& rule) {
            const uint8_t* m = main + at.Offset();
            const uint8_t* l = low + at.field + at.line / 4;
            return [m, l, &rule, chromaFirst](ptrdiff_t g) {
                // Group g starts 32 g main bytes and 8 g low-bit bytes into the line, so group 3
                // reads from 96 and 24.
                const yuv16::PairWords w = LoadPairs28(m + 32 * g, l + 8 * g, chromaFirst);
                return inputwalk::LineGroup{rule.Luma(w.ya), rule.Luma(w.yb), rule.Chroma(w.cb), rule.Chroma(w.cr)};
            };
        });
}

}  // namespace yuv10

namespace yuv16 {

// The header only declares the plane policy, so the class members have to be instantiated here,
// where its definition is complete.
template class InputFormatter<yuv10::Planes28Input, Form::kPortable>;
template class InputFormatter<yuv10::Planes28Input, Form::kSimd>;

}  // namespace yuv16

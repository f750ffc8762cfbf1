// 8+2 plane output formatters: the layout's pairs on the shared block set-up, walk and line
// rows, portable and SSE2.
#include <emmintrin.h>

#include <cstring>

#include "formatters/simd_helpers.h"
#include "formatters/yuv10/yuv10_2_8.h"
#include "formatters/yuv10/yuv10_2_8_layout.h"
#include "formatters/yuv16/yuv16_classes.h"
#include "formatters/yuv8_line_writers.h"

namespace yuv10 {

namespace {

using yuv16::Form;

// SIMD block row of eight pairs (step 1): operands limited to 256..65279.
template <bool kChromaFirst>
void SimdRow28(const blockwalk::YcbcrRow& r, uint8_t* low) {
    using simd::Load128;
    // Takes sixteen luma samples and eight of each chroma and writes 32 main and 8 low-bit bytes,
    // so it fits only rows whose samples lie side by side. The limits end up as main byte 1 with
    // low bits 0 (V = 4) and main byte 254 with low bits 3 (V = 1019).
    StorePairs28<kChromaFirst>(yuv16::OperandSimd(Load128(r.luma)), yuv16::OperandSimd(Load128(r.lumaSecond)),
                               yuv16::OperandSimd(Load128(r.cb)), yuv16::OperandSimd(Load128(r.cr)), r.out, low);
}

// A null record counts as planes not given. Lines relies on that, while WritePlanes tests for a
// null record itself.
bool PlanesGiven(const BlockPlacementRecord* record) {
    return record != nullptr && record->planePointers[BlockPlacementRecord::kBlockPlane] != nullptr &&
           record->planePointers[BlockPlacementRecord::kLowBitsPlane] != nullptr;
}

// Checks the planes, lets BeginBlocks set up the call, then walks the main plane and finds each
// row's low bits from the walk's own offsets.
template <Form kForm, class Conversion>
FormatterResult WritePlanes(CDCTOutputFormatter& f, const Conversion& conversion, int16_t* blocks, uint8_t* dest,
                            uint32_t count, BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    // A null record is let through to BeginBlocks; the plane reads further down have no test of
    // their own and depend on it being turned away there.
    if (record != nullptr && !PlanesGiven(record)) return kFormatterNullPointer;
    if (const FormatterResult r = yuv16::BeginBlocks<kForm>(f, conversion, blocks, dest, count, record, 1, 1);
        r != kFormatterOk)
        return r;
    // Placed after the set-up so that an empty call still reports a formatter that is not ready or
    // a missing plane.
    if (count == 0) return kFormatterOk;

    // From here on the record's planes are the destination; dest has served only for the set-up.
    uint8_t* main = record->planePointers[BlockPlacementRecord::kBlockPlane];
    uint8_t* low = record->planePointers[BlockPlacementRecord::kLowBitsPlane];
    // The row's low bits: a quarter of its offsets within the main plane, the field as it is.
    auto lowOf = [low](const blockwalk::BlockRow& b) { return LowBitsRow(low, b); };
    const uint16_t step = f.sampleStep;
    const uint16_t* pos = f.orderPositions;
    using Row = blockwalk::YcbcrRow;
    using Place = blockwalk::BlockRow;
    // Pair by pair through pack(main, low, pos, luma, cb, cr).
    auto pairs = [&](auto pack) {
        // pack is copied because it is a parameter of the enclosing lambda and is gone by the time
        // the returned one runs. What is captured by reference belongs to WritePlanes and outlives
        // the walk.
        return [&, pack](const Row& r, const Place& b) {
            uint8_t* lowRow = lowOf(b);
            blockwalk::ForEachRowPair(r, step, [&](const int16_t* y, const int16_t* cb, const int16_t* cr, uint32_t n, bool) {
                // Pair n takes four main bytes and one low-bit byte, so pair 5 goes to bytes
                // 20..23 and to low-bit byte 5.
                pack(r.out + 4 * n, lowRow + n, pos, y, cb, cr);
            });
        };
    };
    if constexpr (kForm == Form::kPortable) {
        // No code limits in this form: a sample of 16383 gives V = 1023, main byte 255 with low
        // bits 3, and a negative one gives 0.
        blockwalk::WalkYcbcrRows<blockwalk::WalkOptions{1}>(f, blocks, main, count, *record, pairs(PackYuv10Bit28Pair));
    } else {
        auto walk = [&](auto&& writeRow) {
            blockwalk::WalkYcbcrRows<blockwalk::WalkOptions{1, false, true}>(f, blocks, main, count, *record, writeRow);
        };
        if (step == 1) {
            // The order is decided once for the whole call, because SimdRow28 needs it as a
            // template argument.
            if (f.orderCode == 2) walk([&](const Row& r, const Place& b) { SimdRow28<true>(r, lowOf(b)); });
            else walk([&](const Row& r, const Place& b) { SimdRow28<false>(r, lowOf(b)); });
        } else {
            // Reduced sizes pair by pair, with the SIMD limits.
            walk(pairs([](uint8_t* m, uint8_t* l, const uint16_t* at, const int16_t* y, const int16_t* cb,
                          const int16_t* cr) {
                // Keeps reduced sizes in the same range as the vector rows: a sample of 0 becomes
                // operand 256, main byte 1, not 0.
                auto limited = [](int16_t s) { return yuv16::LimitOperand(yuv16::Operand(s)); };
                PackPair28(m, l, at, limited(y[0]), limited(*cb), limited(y[1]), limited(*cr));
            }));
        }
    }
    return kFormatterOk;
}

// One line row of `pairs` pairs of 8-bit samples b (operand 256 b) to both planes. SIMD: 16
// pairs at a time limited to 1..254, the rest as they are (clampAll: every pair limited).
template <Form kForm>
void WriteLinePairs28(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t pairs, bool chromaFirst,
                      bool clampAll, uint8_t* main, uint8_t* low) {
    uint32_t p = 0;
    if constexpr (kForm == Form::kSimd) {
        // For 360 pairs the vector part covers 352 and the loop below writes the last 8 without
        // limits; with clampAll it covers all 360 and the loop does nothing. The portable form
        // leaves p at 0 and ignores clampAll.
        p = clampAll ? pairs : pairs / 16 * 16;
        yuv8lines::WritePairsSimd(y, cb, cr, p, chromaFirst, main);
        std::memset(low, 0, p);  // the low bits of 4 b
    }
    const uint16_t* pos = PairPositions(chromaFirst);
    // Carries on from where the vector part stopped. A sample of 200 becomes operand 51200 =
    // 0xC800: main byte 200, low bits 0, V = 800. The largest, 255 x 256 = 65280, still fits
    // sixteen bits.
    for (; p < pairs; ++p)
        PackPair28(main + 4 * p, low + p, pos, static_cast<uint16_t>(256 * y[2 * p]), static_cast<uint16_t>(256 * cb[p]),
                   static_cast<uint16_t>(256 * y[2 * p + 1]), static_cast<uint16_t>(256 * cr[p]));
}

}  // namespace

// Stateless policy for yuv16::OutputFormatter; blocks go through WritePlanes and lines through
// WriteLinePairs28, both ending in the packing of the layout header.
struct Planes28 {
    static constexpr bool kOwnWalk = true;

    template <Form kForm, class Conversion>
    static FormatterResult Blocks(CDCTOutputFormatter& f, const Conversion& conversion, int16_t* blocks, uint8_t* dest,
                                  uint32_t count, BlockPlacementRecord* record) {
        return WritePlanes<kForm>(f, conversion, blocks, dest, count, record);
    }

    // Lets WriteLineRows step through the main plane only and derives the low-bit row from each
    // address it passes back. The destination argument is unnamed because the record supplies both
    // planes.
    template <Form kForm, class Conversion>
    static FormatterResult Lines(CDCTOutputFormatter& f, const Conversion& conversion, const uint8_t* luma,
                                 const uint8_t* cb, const uint8_t* cr, uint8_t*, uint32_t firstLine, uint32_t lineCount,
                                 const BlockPlacementRecord* record) {
        if (f.ready == 0) return kFormatterNotReady;
        if (!PlanesGiven(record)) return kFormatterNullPointer;
        uint8_t* main = record->planePointers[BlockPlacementRecord::kBlockPlane];
        uint8_t* low = record->planePointers[BlockPlacementRecord::kLowBitsPlane];
        const bool chromaFirst = f.orderCode == 2;
        return yuv16::WriteLineRows<kForm == Form::kSimd>(
            f, conversion, luma, cb, cr, main, firstLine, lineCount, record, 4,
            [=](const uint8_t* y, const uint8_t* b, const uint8_t* c, uint32_t pairs, bool clampAll, uint8_t* out) {
                // out lies in the main plane, so a quarter of its distance from the start is the
                // low-bit offset: 7680 bytes on, two rows of 3840, gives low + 1920. Here the
                // whole distance is quartered, with no separate field term as in the block walk.
                WriteLinePairs28<kForm>(y, b, c, pairs, chromaFirst, clampAll, out, low + (out - main) / 4);
            });
    }
};

}  // namespace yuv10

namespace yuv16 {

// Planes28 is complete only in this source, so the members of both output classes are instantiated
// here.
template class OutputFormatter<yuv10::Planes28, Form::kPortable, BaseColorConversion>;
template class OutputFormatter<yuv10::Planes28, Form::kSimd, OptColorConversion>;

}  // namespace yuv16

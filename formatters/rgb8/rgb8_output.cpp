// 8-bit RGB output formatters, block operation: chroma preparation, the shared block walk
// (four bytes a pixel, a 32x8 macroblock's lower blocks one advance to the right on the
// upper blocks' lines) and the pair conversions, portable and SSE2.
#include "formatters/rgb8/rgb8_output.h"

#include "formatters/block_walk.h"
#include "formatters/chroma_prep.h"
#include "formatters/rgb8/rgb8_pixels.h"

namespace {

constexpr blockwalk::WalkOptions kWalk{1, true};
using Row = blockwalk::YcbcrRow;

// The row's pairs; the last pair's second pixel keeps its own chroma.
void WriteRowPortable(const Row& s, uint16_t sampleStep, const uint16_t* positions, uint32_t rec601) {
    blockwalk::ForEachRowPair(s, sampleStep, [&](const int16_t* luma, const int16_t* cb, const int16_t* cr,
                                                 uint32_t n, bool last) {
        rgbconv::YCbCrToRgbPair(s.out + 8 * n, positions, luma, cb, cr, last ? 0 : 1, rec601, rgb8::PackPortable{});
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CBaseDCTOutputFormatter_RGB_UCHAR

FormatterResult CBaseDCTOutputFormatter_RGB_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                                uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    componentsPerPixel = 4;
    chromaprep::PrepareChromaPortable(*this, blocks, record->edgeFlag);
    record->singleBuffer = 0;
    SetupBlockGeometry(record, 1);
    blockwalk::ApplyPartialRows(*this, *record);
    // Byte places of A, R, G, B.
    const bool argb = orderCode == 4;
    for (int k = 0; k < 4; ++k) orderPositions[k] = static_cast<uint16_t>(argb ? k : 3 - k);
    if (count == 0) return kFormatterOk;

    const uint16_t step = sampleStep;
    const uint16_t* positions = orderPositions;
    const uint32_t rec601 = useRec601Matrix;
    blockwalk::WalkYcbcrRows<kWalk>(*this, blocks, dest, count, *record,
                                    [&](const Row& s) { WriteRowPortable(s, step, positions, rec601); });
    return kFormatterOk;
}

// ---------------------------------------------------------------------------------------
// COptDCTOutputFormatter_RGB_UCHAR

FormatterResult COptDCTOutputFormatter_RGB_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                               uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    // Orders and sizes without a SIMD store: refused before anything changes.
    if ((orderCode != 4 && orderCode != 8) || resolutionDivisor != 1) return kFormatterNotSupported;
    componentsPerPixel = 4;
    chromaprep::PrepareChromaSimd(*this, blocks, record->edgeFlag);
    record->singleBuffer = 0;
    SetupBlockGeometry(record, 1);
    blockwalk::ApplyPartialRows(*this, *record);
    if (count == 0) return kFormatterOk;

    const rgbsimd::MatrixLanes m = rgbsimd::LanesOf(rgbconv::MatrixFor(useRec601Matrix));
    auto walk = [&](auto store) {
        blockwalk::WalkYcbcrRows<kWalk>(*this, blocks, dest, count, *record, [&](const Row& s) {
            store(rgbsimd::ConvertBlockRow(s.luma, s.lumaSecond, s.cb, s.cr, m), s.out);
        });
    };
    if (orderCode == 4) walk(rgb8::StoreSimd<true>{});
    else walk(rgb8::StoreSimd<false>{});
    return kFormatterOk;
}

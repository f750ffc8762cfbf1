// Block operation of the RGB output families (8-bit, 16-bit, 10-in-16 and 2.14 RGB rasters),
// portable and SSE2: chroma preparation, the shared block walk and each pixel pair or
// 16-pixel row converted and handed to the family's packing. A family gives the walk options
// (its element size is the raster's bytes per component) and its packer or store.
#pragma once

#include <cstdint>

#include "formatters/block_walk.h"
#include "formatters/chroma_prep.h"
#include "formatters/formatter.h"
#include "formatters/rgb_convert.h"
#include "formatters/rgb_convert_simd.h"

namespace rgbblocks {

// Portable: plain-order chroma prepared in place, every resolution divisor, pixel pairs by
// rgbconv::YCbCrToRgbPair with `Pack` (pack(pixel, positions, Rgb) of Pack::kPixelBytes
// bytes). orderPositions become the element places of A, R, G, B: order code 4 A R G B, any
// other B G R A.
template <blockwalk::WalkOptions kWalk, class Pack>
FormatterResult FormatBlocksPortable(CDCTOutputFormatter& f, int16_t* blocks, uint8_t* dest, uint32_t count,
                                     BlockPlacementRecord* record) {
    static_assert(Pack::kPixelBytes == 4 * kWalk.elementBytes, "four components a pixel");
    if (f.ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    f.componentsPerPixel = 4;
    chromaprep::PrepareChromaPortable(f, blocks, record->edgeFlag);
    record->singleBuffer = 0;
    f.SetupBlockGeometry(record, static_cast<uint8_t>(kWalk.elementBytes));
    blockwalk::ApplyPartialRows(f, *record);
    const bool argb = f.orderCode == 4;
    for (int k = 0; k < 4; ++k) f.orderPositions[k] = static_cast<uint16_t>(argb ? k : 3 - k);
    if (count == 0) return kFormatterOk;

    const uint16_t step = f.sampleStep;
    const uint16_t* positions = f.orderPositions;
    const uint32_t rec601 = f.useRec601Matrix;
    // The row's pairs; the last pair's second pixel keeps its own chroma.
    blockwalk::WalkYcbcrRows<kWalk>(f, blocks, dest, count, *record, [&](const blockwalk::YcbcrRow& s) {
        blockwalk::ForEachRowPair(s, step, [&](const int16_t* luma, const int16_t* cb, const int16_t* cr, uint32_t n,
                                               bool last) {
            rgbconv::YCbCrToRgbPair(s.out + 2 * Pack::kPixelBytes * n, positions, luma, cb, cr, last ? 0 : 1, rec601,
                                    Pack{});
        });
    });
    return kFormatterOk;
}

// SSE2: the paired-row chroma of the SIMD inverse transforms prepared in place, divisor 1
// only, each 16-pixel row by rgbsimd::ConvertBlockRow and stored by Store<true> (order code
// 4, A R G B) or Store<false> (order code 8, B G R A): store(const RgbLanes&, out). Other
// orders and divisors answer 3 before anything changes.
template <blockwalk::WalkOptions kWalk, template <bool> class Store>
FormatterResult FormatBlocksSimd(CDCTOutputFormatter& f, int16_t* blocks, uint8_t* dest, uint32_t count,
                                 BlockPlacementRecord* record) {
    static_assert(Store<true>::kPixelBytes == 4 * kWalk.elementBytes, "four components a pixel");
    if (f.ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    if ((f.orderCode != 4 && f.orderCode != 8) || f.resolutionDivisor != 1) return kFormatterNotSupported;
    f.componentsPerPixel = 4;
    chromaprep::PrepareChromaSimd(f, blocks, record->edgeFlag);
    record->singleBuffer = 0;
    f.SetupBlockGeometry(record, static_cast<uint8_t>(kWalk.elementBytes));
    blockwalk::ApplyPartialRows(f, *record);
    if (count == 0) return kFormatterOk;

    const rgbsimd::MatrixLanes m = rgbsimd::LanesOf(rgbconv::MatrixFor(f.useRec601Matrix));
    auto walk = [&](auto store) {
        blockwalk::WalkYcbcrRows<kWalk>(f, blocks, dest, count, *record, [&](const blockwalk::YcbcrRow& s) {
            store(rgbsimd::ConvertBlockRow(s.luma, s.lumaSecond, s.cb, s.cr, m), s.out);
        });
    };
    if (f.orderCode == 4) walk(Store<true>{});
    else walk(Store<false>{});
    return kFormatterOk;
}

}  // namespace rgbblocks

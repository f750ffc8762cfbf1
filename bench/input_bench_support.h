// The timed loop of the input formatter benchmarks: one row of macroblocks across a frame
// per iteration, as the encoder's fetch asks for them (unsigned samples, one macroblock a call).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"

namespace inputbench {

// `width` pixels of `pixelBytes` each from `raster`, in macroblocks of 32 pixels for 4:1:1
// (sampling code 32) and 16 otherwise. The area holds twelve blocks (RGB-domain macroblocks).
inline void FormatMacroblockRow(benchmark::State& state, CDCTInputFormatter& f, const uint8_t* raster, int width,
                                size_t pixelBytes, uint32_t sampling) {
    alignas(16) int16_t area[768];
    const int mbWidth = sampling == 32 ? 32 : 16;
    const int perRow = width / mbWidth;
    for (auto _ : state) {
        for (int m = 0; m < perRow; ++m) {
            BlockPlacementRecord rec;
            rec.edgeFlag = 1;
            f.FormatBlocks(raster + static_cast<size_t>(mbWidth) * pixelBytes * static_cast<size_t>(m), area, 0, 1, &rec);
            benchmark::DoNotOptimize(area);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * perRow);
}

}  // namespace inputbench

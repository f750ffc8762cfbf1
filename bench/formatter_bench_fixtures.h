// Shared fixtures of the formatter benchmarks: the format record of a 720 x 480 raster and
// one macroblock row of a frame through an output or an input formatter per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "formatters/formatter.h"

namespace formatterbench {

inline constexpr uint16_t kWidth = 720;
inline constexpr uint16_t kLines = 480;

// 4:2:2 at 50 Mb/s, 4:1:1 and 4:2:0 at 25 Mb/s; frame order at full size, one field at
// reduced sizes; order 1, limits 1..254.
inline FormatterInfo_t Info(uint32_t sampling, uint32_t divisor, uint32_t family) {
    FormatterInfo_t info;
    info.samplingCode = sampling;
    info.packingMode = sampling == 1 ? 2 : 3;
    info.fieldOrder = divisor == 1 ? 1 : 16;
    info.componentOrder = 1;
    info.resolution = divisor;
    info.clipLimits[0] = info.clipLimits[2] = 254;
    info.clipLimits[1] = info.clipLimits[3] = 1;
    info.sampleBits = 8;
    info.frameLines = kLines;
    info.frameWidth = kWidth;
    info.convert601To709 = family == 8 ? 1 : 0;
    info.colorFamily = family;
    return info;
}

// The record's planes of a macroblock at byte offset `offset` of a two-plane (8+2) raster:
// the main plane at the raster, the plane of low bits at a quarter of the offset in `low`.
inline void SetPlanes(BlockPlacementRecord& rec, uint8_t* raster, std::vector<uint8_t>& low, size_t offset) {
    rec.planePointers[BlockPlacementRecord::kBlockPlane] = raster + offset;
    rec.planePointers[BlockPlacementRecord::kLowBitsPlane] = low.data() + offset / 4;
}

// One macroblock row of decoded blocks (samples 0..16319) into a raster of pixelBytes bytes
// a pixel; items: macroblocks. macroblockSamples: 512 (YCbCr blocks) or 768 (RGB-domain);
// planes: with a plane of low bits, as the 8+2 layout.
inline void RunOutputRow(benchmark::State& state, CDCTOutputFormatter& f, uint32_t sampling, uint32_t divisor,
                         size_t pixelBytes, size_t macroblockSamples = 512, bool planes = false) {
    std::mt19937 rng(1);
    std::vector<int16_t> source(macroblockSamples);
    for (auto& s : source) s = static_cast<int16_t>(rng() % 16320);
    alignas(16) int16_t area[768];
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * pixelBytes * kLines);
    std::vector<uint8_t> low(planes ? raster.size() / 4 : 0);
    const int mbWidth = sampling == 32 ? 32 : 16;
    const int perRow = kWidth / mbWidth;
    const size_t mbBytes = static_cast<size_t>(mbWidth) * pixelBytes / divisor;
    for (auto _ : state) {
        for (int m = 0; m < perRow; ++m) {
            std::memcpy(area, source.data(), macroblockSamples * sizeof area[0]);
            BlockPlacementRecord rec;
            rec.wideFlag = sampling == 32 ? 1 : 0;
            if (planes) SetPlanes(rec, raster.data(), low, mbBytes * static_cast<size_t>(m));
            f.FormatBlocks(area, raster.data() + mbBytes * static_cast<size_t>(m), 0, 1, &rec);
        }
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * perRow);
}

// One macroblock row of a random raster of pixelBytes bytes a pixel into DCT input blocks
// (planes: with a plane of low bits, as the 8+2 layout).
inline void RunInputRow(benchmark::State& state, CDCTInputFormatter& f, uint32_t sampling, size_t pixelBytes,
                        bool planes = false) {
    std::mt19937 rng(2);
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * pixelBytes * kLines);
    std::vector<uint8_t> low(planes ? raster.size() / 4 : 0);
    for (auto* v : {&raster, &low})
        for (auto& b : *v) b = static_cast<uint8_t>(rng());
    alignas(16) int16_t area[512];
    const int mbWidth = sampling == 32 ? 32 : 16;
    const int perRow = kWidth / mbWidth;
    for (auto _ : state) {
        for (int m = 0; m < perRow; ++m) {
            BlockPlacementRecord rec;
            rec.edgeFlag = 1;
            const size_t offset = static_cast<size_t>(mbWidth) * pixelBytes * static_cast<size_t>(m);
            if (planes) SetPlanes(rec, raster.data(), low, offset);
            f.FormatBlocks(raster.data() + offset, area, 0, 1, &rec);
            benchmark::DoNotOptimize(area);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * perRow);
}

}  // namespace formatterbench

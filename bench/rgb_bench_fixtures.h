// Fixtures of the RGB output formatter benchmarks (every RGB layout, portable and SSE2): one
// macroblock row of a 720-pixel frame of decoded blocks per iteration, and one planar line of
// 720 pixels (the engine's 4:1:1 planar road) per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/formatter_factory.h"

namespace rgbbench {

constexpr uint16_t kWidth = 720;
constexpr uint16_t kLines = 480;

inline FormatterInfo_t Info(uint32_t sampling, uint32_t order) {
    FormatterInfo_t info;
    info.samplingCode = sampling;
    info.packingMode = sampling == 1 ? 2 : 3;
    info.fieldOrder = 1;
    info.componentOrder = order;
    info.resolution = 1;
    info.sampleBits = 8;
    info.frameLines = kLines;
    info.frameWidth = kWidth;
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = 1;
    return info;
}

inline std::unique_ptr<CDCTOutputFormatter> Make(uint32_t layout, uint32_t portable) {
    FormatterOptions options(portable, 0);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, layout, 1, 0, kColorFamilyRGB));
}

// args = portable (0/1), sampling code (32, 8, 1), order code (8, 4).
inline void RunBlocks(benchmark::State& state, uint32_t layout, size_t pixelBytes) {
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    auto f = Make(layout, static_cast<uint32_t>(state.range(0)));
    const FormatterInfo_t info = Info(sampling, static_cast<uint32_t>(state.range(2)));
    f->Initialize(&info);

    std::mt19937 rng(1);
    std::vector<int16_t> source(512);
    for (auto& s : source) s = static_cast<int16_t>(rng() % 16320);
    alignas(16) int16_t area[512];
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * pixelBytes * 16);
    const int mbWidth = sampling == 32 ? 32 : 16;
    const int perRow = kWidth / mbWidth;
    for (auto _ : state) {
        for (int m = 0; m < perRow; ++m) {
            std::memcpy(area, source.data(), sizeof area);
            BlockPlacementRecord rec;
            rec.wideFlag = sampling == 32 ? 1 : 0;
            f->FormatBlocks(area, raster.data() + pixelBytes * mbWidth * m, 0, 1, &rec);
        }
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * perRow);
}

// The block cases: both forms at each sampling (order 8), and the SIMD form at order 4.
inline void BlockArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"portable", "sampling", "order"});
    for (int sampling : {32, 8, 1})
        for (int portable : {0, 1}) b->Args({portable, sampling, 8});
    b->Args({0, 1, 4});
}

// args = portable (0/1), order code. One 720-pixel line a call, as the engine calls it.
inline void RunLines(benchmark::State& state, uint32_t layout, size_t pixelBytes) {
    auto f = Make(layout, static_cast<uint32_t>(state.range(0)));
    const FormatterInfo_t info = Info(1, static_cast<uint32_t>(state.range(1)));
    f->Initialize(&info);
    std::mt19937 rng(2);
    alignas(16) uint8_t y[kWidth], cb[368], cr[368];
    for (auto& v : y) v = static_cast<uint8_t>(16 + rng() % 220);
    for (size_t i = 0; i < sizeof cb; ++i) cb[i] = static_cast<uint8_t>(16 + rng() % 225), cr[i] = static_cast<uint8_t>(16 + rng() % 225);
    std::vector<uint8_t> row(pixelBytes * kWidth);
    BlockPlacementRecord rec;
    for (auto _ : state) {
        f->FormatLines(y, cb, cr, row.data(), 0, 1, &rec);
        benchmark::DoNotOptimize(row.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

}  // namespace rgbbench

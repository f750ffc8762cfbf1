// RGB output from planar 10-bit lines (the `_10BitIn` classes), portable vs SSE2: 16-bit RGB,
// 10-in-16 RGB and 2.14 RGB (both forms each) and 8-bit RGB (SSE2); one call of 32 lines of 720
// pixels (4:2:2, or a band of 32 lines from 4:2:0 line pairs with vertical means) per
// iteration. Items: pixels. (The 16-bit RGB semi-planar writer is in semiplanar_bench.cpp.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/rgb_bench_fixtures.h"
#include "formatters/formatter_factory.h"

namespace {

using rgbbench::kWidth;
constexpr uint32_t kCount = 32;

struct Class {
    uint32_t layout;
    uint32_t portable;
    size_t pixelBytes;
};
constexpr Class kClasses[] = {
    {kLayoutRGBShort, 1, 8},    // 0: 16-bit RGB, portable
    {kLayoutRGBShort, 0, 8},    // 1: 16-bit RGB, SSE2
    {kLayoutUShort10_6, 1, 8},  // 2: 10-in-16 RGB, portable
    {kLayout8Bit, 0, 4},        // 3: 8-bit RGB, SSE2
    {kLayoutUShort10_6, 0, 8},  // 4: 10-in-16 RGB, SSE2
    {kLayoutUShort2_14, 1, 8},  // 5: 2.14 RGB, portable
    {kLayoutUShort2_14, 0, 8},  // 6: 2.14 RGB, SSE2
};

// args = class (0..6), sampling code (1 or 256).
void BM_TenBitLines(benchmark::State& state) {
    const Class& c = kClasses[state.range(0)];
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    FormatterInfo_t info = rgbbench::Info(sampling, 8);
    const FormatterOptions options(c.portable, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, c.layout, 1, 1, kColorFamilyRGB));
    if (f == nullptr || f->Initialize(&info) != kFormatterOk) {
        state.SkipWithError("no formatter");
        return;
    }
    // A 4:2:0 band of kCount lines reads 2 kCount luma and chroma lines.
    std::mt19937 rng(3);
    std::vector<uint16_t> y(2 * kCount * kWidth), cb(kCount * kWidth), cr(kCount * kWidth);
    for (auto* plane : {&y, &cb, &cr})
        for (auto& v : *plane) v = static_cast<uint16_t>(64 + rng() % 880);
    std::vector<uint8_t> raster(c.pixelBytes * kWidth * kCount);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    for (auto _ : state) {
        f->FormatLines(reinterpret_cast<const uint8_t*>(y.data()), reinterpret_cast<const uint8_t*>(cb.data()),
                       reinterpret_cast<const uint8_t*>(cr.data()), raster.data(), 0, kCount, &rec);
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount * kWidth);
}
BENCHMARK(BM_TenBitLines)
    ->ArgNames({"class", "sampling"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 256})
    ->Args({1, 256})
    ->Args({2, 1})
    ->Args({2, 256})
    ->Args({3, 1})
    ->Args({3, 256})
    ->Args({4, 1})
    ->Args({4, 256})
    ->Args({5, 1})
    ->Args({5, 256})
    ->Args({6, 1})
    ->Args({6, 256});

}  // namespace

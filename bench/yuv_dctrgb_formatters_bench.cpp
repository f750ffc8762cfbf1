// RGB-domain block writers into the YCbCr layouts beyond 8 bits (macroblocks of red, green
// and blue blocks converted to 4:2:2 YCbCr), portable vs SSE2: one macroblock row of a
// 720-pixel frame per iteration, 10 bits in 16, 2.14, float and 8+2; V210 (portable only).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/formatter_bench_fixtures.h"
#include "formatters/block_walk.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_layout.h"

namespace {

std::unique_ptr<CDCTOutputFormatter> Make(uint32_t layout, uint32_t portable, FormatterInfo_t& info) {
    const FormatterOptions options(portable, 1);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, layout, 1, 0, kColorFamilyYUV601));
    info = formatterbench::Info(1, 1, kColorFamilyYUV601);
    info.packingMode = 7;
    if (f) f->Initialize(&info);
    return f;
}

// args = layout (4, 8, 32, 64), portable (0/1).
void BM_YuvDctRgbFormatBlocks(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    FormatterInfo_t info;
    std::unique_ptr<CDCTOutputFormatter> f = Make(layout, static_cast<uint32_t>(state.range(1)), info);
    if (!f) {
        state.SkipWithError("class not built");
        return;
    }
    const bool planes = layout == kLayout10Bit_2_8;
    const size_t pixelBytes = layout == kLayoutFloat ? 8 : (planes ? 2 : 4);
    formatterbench::RunOutputRow(state, *f, 1, 1, pixelBytes, 768, planes);
}
BENCHMARK(BM_YuvDctRgbFormatBlocks)
    ->ArgNames({"layout", "portable"})
    ->Args({4, 1})
    ->Args({4, 0})
    ->Args({8, 1})
    ->Args({8, 0})
    ->Args({32, 1})
    ->Args({32, 0})
    ->Args({64, 1})
    ->Args({64, 0});

// V210: each macroblock alone at its byte and phase of the row.
void BM_YuvDctRgbV210(benchmark::State& state) {
    FormatterInfo_t info;
    std::unique_ptr<CDCTOutputFormatter> f = Make(kLayoutV210, 1, info);
    if (!f) {
        state.SkipWithError("class not built");
        return;
    }
    std::mt19937 rng(1);
    std::vector<int16_t> source(768);
    for (auto& s : source) s = static_cast<int16_t>(rng() % 16320);
    alignas(16) int16_t area[768];
    std::vector<uint8_t> raster(static_cast<size_t>(v210::LineBytes(formatterbench::kWidth)) * formatterbench::kLines);
    constexpr int kPerRow = formatterbench::kWidth / 16;
    for (auto _ : state) {
        for (int m = 0; m < kPerRow; ++m) {
            std::memcpy(area, source.data(), sizeof area);
            BlockPlacementRecord rec;
            rec.v210Phase = blockwalk::V210PhaseOfPixel(16u * static_cast<uint32_t>(m));
            f->FormatBlocks(area, raster.data() + blockwalk::V210ByteOfPixel(16u * static_cast<uint32_t>(m)), 0, 1, &rec);
        }
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPerRow);
}
BENCHMARK(BM_YuvDctRgbV210);

}  // namespace

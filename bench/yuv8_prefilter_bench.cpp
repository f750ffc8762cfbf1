// 8-bit YCbCr input formatter, SSE2, 4:1:1: one macroblock row of a 720-pixel frame per
// iteration with the chroma read as it is (prefilter 0) and pre-filtered as it is read
// (prefilter 1), as the encoder fetches it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/formatter_bench_fixtures.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv8_input.h"

namespace {

using formatterbench::kLines;
using formatterbench::kWidth;

void BM_Yuv8Input411(benchmark::State& state) {
    const bool prefilter = state.range(0) != 0;
    FormatterOptions options(0, 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, 1, 4));
    const FormatterInfo_t info = formatterbench::Info(32, 1, 4);
    f->Initialize(&info);
    std::mt19937 rng(2);
    std::vector<uint8_t> raster(2 * static_cast<size_t>(kWidth) * kLines);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    alignas(16) int16_t area[512];
    constexpr uint32_t kPairs = kWidth / 2;
    // Full macroblocks; the 16-pixel right-edge column is not in the row.
    constexpr int kPerRow = kWidth / 32;
    for (auto _ : state) {
        for (int m = 0; m < kPerRow; ++m) {
            BlockPlacementRecord rec;
            rec.edgeFlag = 1;
            if (prefilter) {
                rec.prefilterChroma = 1;
                rec.linePairsBefore = 16u * static_cast<uint32_t>(m);
                rec.linePairsAfter = kPairs - rec.linePairsBefore;
            }
            f->FormatBlocks(raster.data() + 64 * static_cast<size_t>(m), area, 0, 1, &rec);
            benchmark::DoNotOptimize(area);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPerRow);
}

BENCHMARK(BM_Yuv8Input411)->ArgName("prefilter")->Arg(0)->Arg(1);

}  // namespace

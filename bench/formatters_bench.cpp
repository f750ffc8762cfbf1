// 8-bit YCbCr formatters, portable vs SSE2: one macroblock row of a 720-pixel frame per
// iteration (output: decoded blocks to the raster; input: raster to DCT input blocks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/input_bench_support.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv8_input.h"
#include "formatters/yuv8_output.h"

namespace {

constexpr uint16_t kWidth = 720;
constexpr uint16_t kLines = 480;

FormatterInfo_t Info(uint32_t sampling, uint32_t scan, uint32_t divisor, uint32_t family) {
    FormatterInfo_t info;
    info.samplingCode = sampling;
    info.packingMode = sampling == 1 ? 2 : 3;
    info.fieldOrder = scan;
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

// Output: args = portable (0/1), sampling code, divisor, colour family.
void BM_OutputFormatBlocks(benchmark::State& state) {
    const uint32_t portable = static_cast<uint32_t>(state.range(0));
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    const uint32_t divisor = static_cast<uint32_t>(state.range(2));
    const uint32_t family = static_cast<uint32_t>(state.range(3));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, 1, divisor, 0, family));
    const FormatterInfo_t info = Info(sampling, divisor == 1 ? 1 : 16, divisor, family);
    f->Initialize(&info);

    std::mt19937 rng(1);
    std::vector<int16_t> source(512);
    for (auto& s : source) s = static_cast<int16_t>(rng() % 16320);
    alignas(16) int16_t area[512];
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines);
    const int mbWidth = sampling == 32 ? 32 : 16;
    const int perRow = kWidth / mbWidth;
    const size_t mbBytes = static_cast<size_t>(mbWidth) * 2 / divisor;
    for (auto _ : state) {
        for (int m = 0; m < perRow; ++m) {
            std::memcpy(area, source.data(), sizeof area);
            BlockPlacementRecord rec;
            rec.wideFlag = sampling == 32 ? 1 : 0;
            f->FormatBlocks(area, raster.data() + mbBytes * static_cast<size_t>(m), 0, 1, &rec);
        }
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * perRow);
}

// Input: args = portable (0/1), sampling code.
void BM_InputFormatBlocks(benchmark::State& state) {
    const uint32_t portable = static_cast<uint32_t>(state.range(0));
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, 1, 4));
    const FormatterInfo_t info = Info(sampling, 1, 1, 4);
    f->Initialize(&info);

    std::mt19937 rng(2);
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    inputbench::FormatMacroblockRow(state, *f, raster.data(), kWidth, 2, sampling);
}

void OutputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"portable", "sampling", "divisor", "family"});
    for (int portable : {1, 0}) {
        for (int sampling : {32, 8, 1}) b->Args({portable, sampling, 1, 4});
        b->Args({portable, 8, 1, 8});  // with Rec.601 -> Rec.709
        b->Args({portable, 32, 2, 4});
        b->Args({portable, 8, 4, 4});
    }
}

void InputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"portable", "sampling"});
    for (int portable : {1, 0})
        for (int sampling : {32, 8, 1}) b->Args({portable, sampling});
}

BENCHMARK(BM_OutputFormatBlocks)->Apply(OutputArgs);
BENCHMARK(BM_InputFormatBlocks)->Apply(InputArgs);

}  // namespace

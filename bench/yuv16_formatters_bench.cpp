// 16-bit YCbCr formatters (10 bits in 16, 2.14), portable vs SSE2: one macroblock row of a
// 720-pixel frame per iteration (output: decoded blocks to the raster; input: raster to DCT
// input blocks), and one 720-pixel planar line to the raster.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/formatter_factory.h"

namespace {

constexpr uint16_t kWidth = 720;
constexpr uint16_t kLines = 480;
constexpr size_t kRowBytes = 4 * kWidth;

FormatterInfo_t Info(uint32_t sampling, uint32_t divisor, uint32_t family) {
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

// args = layout (4 or 8), portable (0/1), sampling code, divisor, colour family.
void BM_Yuv16OutputFormatBlocks(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t portable = static_cast<uint32_t>(state.range(1));
    const uint32_t sampling = static_cast<uint32_t>(state.range(2));
    const uint32_t divisor = static_cast<uint32_t>(state.range(3));
    const uint32_t family = static_cast<uint32_t>(state.range(4));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, layout, divisor, 0, family));
    const FormatterInfo_t info = Info(sampling, divisor, family);
    f->Initialize(&info);

    std::mt19937 rng(1);
    std::vector<int16_t> source(512);
    for (auto& s : source) s = static_cast<int16_t>(rng() % 16320);
    alignas(16) int16_t area[512];
    std::vector<uint8_t> raster(kRowBytes * kLines);
    const int mbWidth = sampling == 32 ? 32 : 16;
    const int perRow = kWidth / mbWidth;
    const size_t mbBytes = static_cast<size_t>(mbWidth) * 4 / divisor;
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

// args = layout, portable, sampling code.
void BM_Yuv16InputFormatBlocks(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t portable = static_cast<uint32_t>(state.range(1));
    const uint32_t sampling = static_cast<uint32_t>(state.range(2));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, layout, 4));
    const FormatterInfo_t info = Info(sampling, 1, 4);
    f->Initialize(&info);

    std::mt19937 rng(2);
    std::vector<uint8_t> raster(kRowBytes * kLines);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    alignas(16) int16_t area[512];
    const int mbWidth = sampling == 32 ? 32 : 16;
    const int perRow = kWidth / mbWidth;
    for (auto _ : state) {
        for (int m = 0; m < perRow; ++m) {
            BlockPlacementRecord rec;
            rec.edgeFlag = 1;
            f->FormatBlocks(raster.data() + static_cast<size_t>(mbWidth) * 4 * static_cast<size_t>(m), area, 0, 1, &rec);
            benchmark::DoNotOptimize(area);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * perRow);
}

// args = layout, portable, colour family: one planar 4:2:2 line (the planar decode path).
void BM_Yuv16OutputFormatLines(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t portable = static_cast<uint32_t>(state.range(1));
    const uint32_t family = static_cast<uint32_t>(state.range(2));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, layout, 1, 0, family));
    const FormatterInfo_t info = Info(1, 1, family);
    f->Initialize(&info);
    std::mt19937 rng(3);
    std::vector<uint8_t> y(kWidth), cb(kWidth / 2), cr(kWidth / 2), out(kRowBytes);
    for (auto* plane : {&y, &cb, &cr})
        for (auto& b : *plane) b = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, nullptr);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void OutputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "sampling", "divisor", "family"});
    for (int layout : {4, 8})
        for (int portable : {1, 0}) {
            for (int sampling : {32, 8, 1}) b->Args({layout, portable, sampling, 1, 4});
            b->Args({layout, portable, 8, 1, 8});  // with Rec.601 -> Rec.709
            b->Args({layout, portable, 32, 2, 4});
            b->Args({layout, portable, 8, 4, 4});
        }
}

void InputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "sampling"});
    for (int layout : {4, 8})
        for (int portable : {1, 0})
            for (int sampling : {32, 8, 1}) b->Args({layout, portable, sampling});
}

void LineArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "family"});
    for (int layout : {4, 8})
        for (int portable : {1, 0})
            for (int family : {4, 8}) b->Args({layout, portable, family});
}

BENCHMARK(BM_Yuv16OutputFormatBlocks)->Apply(OutputArgs);
BENCHMARK(BM_Yuv16InputFormatBlocks)->Apply(InputArgs);
BENCHMARK(BM_Yuv16OutputFormatLines)->Apply(LineArgs);

}  // namespace

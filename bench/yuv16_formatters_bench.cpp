// YCbCr formatters beyond 8 bits (10 bits in 16, 2.14, float, 8+2 planes), portable vs SSE2:
// one macroblock row of a 720-pixel frame per iteration (output: decoded blocks to the raster;
// input: raster to DCT input blocks), and one 720-pixel planar line to the raster.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/formatter_bench_fixtures.h"
#include "formatters/formatter_factory.h"

namespace {

using formatterbench::Info;
using formatterbench::kWidth;

// Raster bytes of a pixel: two 16-bit words, two floats, or the 8+2 main plane's two bytes
// (with its plane of low bits).
size_t PixelBytes(uint32_t layout) { return layout == kLayoutFloat ? 8 : (layout == kLayout10Bit_2_8 ? 2 : 4); }
bool Planes(uint32_t layout) { return layout == kLayout10Bit_2_8; }
constexpr int kLayouts[] = {4, 8, 32, 64};

// args = layout (4, 8, 32 or 64), portable (0/1), sampling code, divisor, colour family.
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
    formatterbench::RunOutputRow(state, *f, sampling, divisor, PixelBytes(layout), 512, Planes(layout));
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
    formatterbench::RunInputRow(state, *f, sampling, PixelBytes(layout), Planes(layout));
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
    std::vector<uint8_t> y(kWidth), cb(kWidth / 2), cr(kWidth / 2), out(PixelBytes(layout) * kWidth), low(kWidth / 2);
    for (auto* plane : {&y, &cb, &cr})
        for (auto& b : *plane) b = static_cast<uint8_t>(rng());
    BlockPlacementRecord rec;
    formatterbench::SetPlanes(rec, out.data(), low, 0);
    for (auto _ : state) {
        f->FormatLines(y.data(), cb.data(), cr.data(), out.data(), 0, 1, &rec);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void OutputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "sampling", "divisor", "family"});
    for (int layout : kLayouts)
        for (int portable : {1, 0}) {
            for (int sampling : {32, 8, 1}) b->Args({layout, portable, sampling, 1, 4});
            b->Args({layout, portable, 8, 1, 8});  // with Rec.601 -> Rec.709
            b->Args({layout, portable, 32, 2, 4});
            b->Args({layout, portable, 8, 4, 4});
        }
}

void InputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "sampling"});
    for (int layout : kLayouts)
        for (int portable : {1, 0})
            for (int sampling : {32, 8, 1}) b->Args({layout, portable, sampling});
}

void LineArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "family"});
    for (int layout : kLayouts)
        for (int portable : {1, 0})
            for (int family : {4, 8}) b->Args({layout, portable, family});
}

BENCHMARK(BM_Yuv16OutputFormatBlocks)->Apply(OutputArgs);
BENCHMARK(BM_Yuv16InputFormatBlocks)->Apply(InputArgs);
BENCHMARK(BM_Yuv16OutputFormatLines)->Apply(LineArgs);

}  // namespace

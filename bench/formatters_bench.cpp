// 8-bit YCbCr formatters, portable vs SSE2: one macroblock row of a 720-pixel frame per
// iteration (output: decoded blocks to the raster; input: raster to DCT input blocks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/input_bench_support.h"
#include "bench/formatter_bench_fixtures.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv8_input.h"
#include "formatters/yuv8_output.h"

namespace {

using formatterbench::Info;

// Output: args = portable (0/1), sampling code, divisor, colour family.
void BM_OutputFormatBlocks(benchmark::State& state) {
    const uint32_t portable = static_cast<uint32_t>(state.range(0));
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    const uint32_t divisor = static_cast<uint32_t>(state.range(2));
    const uint32_t family = static_cast<uint32_t>(state.range(3));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, 1, divisor, 0, family));
    const FormatterInfo_t info = Info(sampling, divisor, family);
    f->Initialize(&info);
    formatterbench::RunOutputRow(state, *f, sampling, divisor, 2);
}

// Input: args = portable (0/1), sampling code.
void BM_InputFormatBlocks(benchmark::State& state) {
    const uint32_t portable = static_cast<uint32_t>(state.range(0));
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, 1, 4));
    const FormatterInfo_t info = Info(sampling, 1, 4);
    f->Initialize(&info);
    formatterbench::RunInputRow(state, *f, sampling, 2);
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

// 16-bit and 10-in-16 RGB output formatters, portable vs SSE2: one macroblock row of a
// 720-pixel frame of decoded blocks per iteration, and one planar line of 720 pixels (the
// engine's 4:1:1 planar road into 10-in-16 RGB) per iteration.
#include "bench/rgb_bench_fixtures.h"

namespace {

// args = portable (0/1), sampling code (32, 8, 1), order code (8, 4).
void BM_Rgb16FormatBlocks(benchmark::State& state) { rgbbench::RunBlocks(state, kLayoutRGBShort, 8); }
void BM_Rgb10in16FormatBlocks(benchmark::State& state) { rgbbench::RunBlocks(state, kLayoutUShort10_6, 8); }
BENCHMARK(BM_Rgb16FormatBlocks)->Apply(rgbbench::BlockArgs);
BENCHMARK(BM_Rgb10in16FormatBlocks)->ArgNames({"portable", "sampling", "order"})->Args({0, 32, 8})->Args({1, 32, 8});

// args = portable (0/1), order code.
void BM_Rgb16FormatLines(benchmark::State& state) { rgbbench::RunLines(state, kLayoutRGBShort, 8); }
void BM_Rgb10in16FormatLines(benchmark::State& state) { rgbbench::RunLines(state, kLayoutUShort10_6, 8); }
BENCHMARK(BM_Rgb16FormatLines)->ArgNames({"portable", "order"})->Args({0, 8})->Args({1, 8});
BENCHMARK(BM_Rgb10in16FormatLines)->ArgNames({"portable", "order"})->Args({0, 8})->Args({1, 8})->Args({0, 4});

}  // namespace

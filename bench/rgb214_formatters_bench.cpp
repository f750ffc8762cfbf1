// 2.14 RGB output formatters, portable vs SSE2: one macroblock row of a 720-pixel frame of
// decoded blocks per iteration, and one planar line of 720 pixels (the engine's 4:1:1 planar
// road) per iteration.
#include "bench/rgb_bench_fixtures.h"

namespace {

// args = portable (0/1), sampling code (32, 8, 1), order code (8, 4).
void BM_Rgb214FormatBlocks(benchmark::State& state) { rgbbench::RunBlocks(state, kLayoutUShort2_14, 8); }
BENCHMARK(BM_Rgb214FormatBlocks)->Apply(rgbbench::BlockArgs);

// args = portable (0/1), order code.
void BM_Rgb214FormatLines(benchmark::State& state) { rgbbench::RunLines(state, kLayoutUShort2_14, 8); }
BENCHMARK(BM_Rgb214FormatLines)->ArgNames({"portable", "order"})->Args({0, 8})->Args({1, 8})->Args({0, 4});

}  // namespace

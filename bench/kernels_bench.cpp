// Block-transform kernels: the portable bodies (the SIMD twins join the same benchmarks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/kernels_bench_fixtures.h"
#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"

namespace {

using kernels_bench::DecodeMacroblock;
using kernels_bench::EncodeSegment;
using kernels_bench::FixedInputFormatter;
using kernels_bench::NullOutputFormatter;

// One iteration transforms one segment: five macroblocks of six blocks, 30 * 64 coefficients. The
// formatter ignores the raster and copies a fixed block area, so the time is nearly all the
// kernel's.
void BM_FetchAndForwardDCT(benchmark::State& state) {
    EncodeSegment s;
    FixedInputFormatter formatter;
    // Set after the EncodeSegment constructor, which zeroes the context and then initialises it;
    // an earlier value would be lost.
    s.context.encForce248 = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        FetchAndForwardDCT(s.raster.data(), &s.context, s.locations, s.coefficients.data(),
                           s.modes, s.counts, s.activities, 1440, 1, 6, s.flags, 0, &formatter,
                           s.hints, &s.mask);
        benchmark::DoNotOptimize(s.coefficients.data());
    }
    state.SetItemsProcessed(state.iterations() * 5);  // macroblocks
}
BENCHMARK(BM_FetchAndForwardDCT)->Arg(0)->Arg(1);

void BM_InverseDCTAndStore(benchmark::State& state) {
    DecodeMacroblock d(8, 1, 1);
    NullOutputFormatter formatter;
    // One bit per block: 0x3F sets all six blocks of the macroblock to 2-4-8, 0 leaves them all
    // 8-8.
    const uint32_t modes = state.range(0) ? 0x3Fu : 0u;
    for (auto _ : state) {
        // The same coefficients serve every iteration without a fresh copy, which holds only
        // because the full-size routine leaves them unwritten.
        benchmark::DoNotOptimize(InverseDCTAndStore(d.coefficients.data(), &d.context,
                                                    d.raster.data(), modes, 0, &formatter,
                                                    nullptr));
    }
    state.SetItemsProcessed(state.iterations());  // macroblocks
}
BENCHMARK(BM_InverseDCTAndStore)->Arg(0)->Arg(1);

template <void (*Fill)(void*, uint32_t, const uint8_t*)>
void BM_ZeroFill(benchmark::State& state) {
    alignas(4096) static uint8_t buffer[4096];
    static uint8_t segment[400];
    for (auto _ : state) {
        // 3840 bytes are one segment's coefficients: 5 macroblocks * 6 blocks * 64 words * 2
        // bytes.
        Fill(buffer, 3840, segment);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 3840);
}
BENCHMARK(BM_ZeroFill<ZeroFill>)->Name("BM_ZeroFill");
BENCHMARK(BM_ZeroFill<ZeroFill_MMX>)->Name("BM_ZeroFill_MMX");
BENCHMARK(BM_ZeroFill<ZeroFill_SSE>)->Name("BM_ZeroFill_SSE");

template <void (*Copy)(const uint8_t*, uint8_t*)>
void BM_CopyBlock64(benchmark::State& state) {
    alignas(64) static uint8_t source[128], destination[128];
    for (auto _ : state) {
        // The odd offsets keep both pointers unaligned, and 64 bytes from either (up to 67 and 69)
        // stay inside the 128-byte arrays.
        Copy(source + 3, destination + 5);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 64);
}
BENCHMARK(BM_CopyBlock64<CopyBlock64>)->Name("BM_CopyBlock64");
BENCHMARK(BM_CopyBlock64<CopyBlock64_MMX>)->Name("BM_CopyBlock64_MMX");

}  // namespace

// Block-transform kernels: the portable bodies (the SIMD twins join the same benchmarks).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::BlockArea;
using kernels_test::Lcg;
using kernels_test::RasterFormat;

// Input formatter that delivers the same macroblock every call, as a fast raster reader would.
class FixedInputFormatter : public CDCTInputFormatter {
public:
    FixedInputFormatter() {
        Lcg rng(17);
        for (auto& s : area) s = static_cast<int16_t>(rng.Uniform(16, 235));
    }
    FormatterResult FormatBlocks(const uint8_t*, int16_t* blocks, uint64_t, uint32_t,
                                 BlockPlacementRecord*) override {
        std::memcpy(blocks, area.data(), sizeof area);
        return 0;
    }
    BlockArea area;
};

// Output formatter that only consumes the area.
class NullOutputFormatter : public CDCTOutputFormatter {
public:
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t*, uint64_t, uint32_t,
                                 BlockPlacementRecord*) override {
        benchmark::DoNotOptimize(blocks[0]);
        return 0;
    }
};

struct Segment {
    Segment() {
        std::memset(&context, 0, sizeof context);
        kernels_test::InitEncode(&context, 2880 + (1u << 16), format.get(), 2u, 8u, 0);
        InitDecodeKernelContext(&context, 2880 + (1u << 16), format.get(), 0, 1, 8u);
        for (int m = 0; m < 5; ++m) locations[m] = MacroblockLocation{uint32_t(32 * m), 0, 0};
    }
    RasterFormat format{4, 1, 1, 1, 1};
    KernelContext context;
    MacroblockLocation locations[5];
    std::vector<int16_t> coefficients = std::vector<int16_t>(30 * 64);
    uint32_t modes[30], counts[60], activities[30], hints[30], mask = 0;
    uint8_t flags[30];
    std::vector<uint8_t> raster = std::vector<uint8_t>(1440 * 480);
};

void BM_FetchAndForwardDCT(benchmark::State& state) {
    Segment s;
    FixedInputFormatter formatter;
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
    Segment s;
    NullOutputFormatter formatter;
    Lcg rng(5);
    for (int i = 0; i < 6 * 64; ++i)
        s.coefficients[i] = static_cast<int16_t>(i % 64 < 16 ? rng.Uniform(-2000, 2000) : 0);
    const uint32_t modes = state.range(0) ? 0x3Fu : 0u;
    uint8_t destination[16];
    for (auto _ : state) {
        benchmark::DoNotOptimize(InverseDCTAndStore(s.coefficients.data(), &s.context,
                                                    destination, modes, 0, &formatter,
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
        Copy(source + 3, destination + 5);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 64);
}
BENCHMARK(BM_CopyBlock64<CopyBlock64>)->Name("BM_CopyBlock64");
BENCHMARK(BM_CopyBlock64<CopyBlock64_MMX>)->Name("BM_CopyBlock64_MMX");

}  // namespace

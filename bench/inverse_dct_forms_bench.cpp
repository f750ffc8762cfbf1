// The full-size inverse transform and store on macroblocks whose blocks all have one shape of
// nonzero terms (DC only; the two or four lowest frequencies both ways; only v = 0; only
// h = 0; anywhere), for the portable routine and its SIMD twin: the SIMD routine takes a
// cheaper form for several of these shapes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/kernels_bench_fixtures.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"

namespace {

using kernels_bench::DecodeMacroblock;
using kernels_bench::NullOutputFormatter;
using kernels_test::Lcg;

constexpr int kMacroblocks = 16;

struct Shape {
    int h;  // terms at horizontal frequencies below h
    int v;  // and vertical frequencies below v; 0: the DC alone
};
constexpr Shape kShapes[] = {{0, 0}, {2, 2}, {4, 4}, {8, 1}, {1, 8}, {8, 8}};

// kMacroblocks macroblocks of six 8-8 blocks with about half the positions of the shape set.
std::vector<int16_t> ShapedMacroblocks(const Shape& s) {
    std::vector<int16_t> c(static_cast<size_t>(kMacroblocks) * 6 * 64, 0);
    Lcg rng(41u + static_cast<uint32_t>(8 * s.h + s.v));
    for (size_t b = 0; b < c.size() / 64; ++b) {
        int16_t* block = &c[64 * b];
        block[0] = static_cast<int16_t>(rng.Uniform(-4000, 4000));
        for (int p = 1; p < 64; ++p) {
            const int h = kScanOrder88[p] & 7;
            const int v = kScanOrder88[p] >> 3;
            if (h < s.h && v < s.v && rng.Uniform(0, 1) == 0) block[p] = static_cast<int16_t>(rng.Uniform(-500, 500));
        }
    }
    return c;
}

// range(0): index into kShapes. Neither routine writes the coefficients, so they are not
// copied per iteration (reading them straight after a copy would time store-forwarding stalls
// rather than the transform; the decoder fills them long before).
template <InverseDCTAndStoreRoutine Body>
void BM_InverseForm(benchmark::State& state) {
    DecodeMacroblock d(kKernelSampling411, 1, 1);
    NullOutputFormatter formatter;
    std::vector<int16_t> work = ShapedMacroblocks(kShapes[state.range(0)]);
    for (auto _ : state) {
        for (int m = 0; m < kMacroblocks; ++m) {
            benchmark::DoNotOptimize(
                Body(work.data() + 6 * 64 * m, &d.context, d.raster.data(), 0, 0, &formatter, nullptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * kMacroblocks);  // macroblocks
}
BENCHMARK(BM_InverseForm<InverseDCTAndStore>)->Name("BM_InverseFullForm/portable")->DenseRange(0, 5);
BENCHMARK(BM_InverseForm<InverseDCTAndStore_MMX>)->Name("BM_InverseFullForm/MMX")->DenseRange(0, 5);

}  // namespace

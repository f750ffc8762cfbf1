// Forward DCT objects, portable against SSE2: one batch of 100 units of six blocks per
// iteration through CForwardDCT::Transform, for each routine and output order.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formatters/formatter_factory.h"
#include "transforms/dct_forward.h"

namespace {

constexpr uint16_t kUnits = 100;
constexpr int32_t kBlocksPerUnit = 6;

// Arguments: sample bits (8 / 10), portable (0 / 1), mode, zigzagOutput. zigzagOutput 0 is
// the raw order (portable mode 0), the divided output (SSE2 mode 0) or the natural order.
void BM_ForwardDCT(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const FormatterOptions options(static_cast<uint32_t>(state.range(1)), 0);
    std::unique_ptr<CForwardDCT> dct(bits == 8 ? CreateForwardDCT8(&options) : CreateForwardDCT10(&options));
    dct->SetMode(static_cast<int32_t>(state.range(2)));
    dct->zigzagOutput = static_cast<uint8_t>(state.range(3));
    dct->blocksPerUnit = kBlocksPerUnit;
    dct->initialized = 1;

    const size_t values = size_t{kUnits} * kBlocksPerUnit * 64;
    std::vector<int16_t> samples(values), coefficients(values);
    uint32_t seed = 12345;
    const int range = bits == 8 ? 256 : 1024;
    for (auto& s : samples) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<int16_t>(static_cast<int>((seed >> 8) % static_cast<uint32_t>(range)) - range / 2);
    }
    std::array<float, 64> luma, chroma;
    for (int p = 0; p < 64; ++p) {
        luma[static_cast<size_t>(p)] = 1.0f + static_cast<float>(p) / 4;
        chroma[static_cast<size_t>(p)] = 2.0f + static_cast<float>(p) / 3;
    }
    const float* tables[2] = {luma.data(), chroma.data()};
    const uint8_t kinds[kBlocksPerUnit] = {1, 1, 1, 1, 0, 0};

    for (auto _ : state) {
        benchmark::DoNotOptimize(dct->Transform(samples.data(), coefficients.data(), kUnits, kinds, tables));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kUnits * kBlocksPerUnit);  // blocks
}

BENCHMARK(BM_ForwardDCT)
    ->ArgNames({"bits", "portable", "mode", "zigzag"})
    ->Args({8, 1, 0, 1})
    ->Args({8, 0, 0, 1})
    ->Args({8, 1, 0, 0})
    ->Args({8, 0, 0, 0})
    ->Args({8, 1, 1, 1})
    ->Args({8, 0, 1, 1})
    ->Args({10, 1, 0, 1})
    ->Args({10, 0, 0, 1})
    ->Args({10, 1, 0, 0})
    ->Args({10, 0, 0, 0});

}  // namespace

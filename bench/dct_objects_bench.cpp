// Transform objects, portable against SSE2. Forward: one batch of 100 units of six blocks per
// iteration through CForwardDCT::Transform, for each routine and output order. Inverse at full,
// half and quarter resolution: 100 units of eight blocks into the block buffer in one call, or
// a 720 x 480 planar 4:2:2 picture unit by unit (1350 calls of eight blocks; one field at half
// and quarter size).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "formatters/formatter_factory.h"
#include "transforms/dct_forward.h"
#include "transforms/dct_inverse_full.h"
#include "transforms/dct_inverse_reduced.h"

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

// Coefficients of decoded DV blocks: a DC and a handful of small AC values, internal order.
std::vector<int16_t> DecodedBlocks(size_t blocks) {
    std::vector<int16_t> c(blocks * 64, 0);
    uint32_t seed = 777;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % range);
    };
    for (size_t b = 0; b < blocks; ++b) {
        c[b * 64] = static_cast<int16_t>(next(1600) - 800);
        for (int i = next(12); i > 0; --i) c[b * 64 + 1 + static_cast<size_t>(next(63))] = static_cast<int16_t>(next(600) - 300);
    }
    return c;
}

constexpr int kWidth = 720, kHeight = 480;
constexpr size_t kPictureUnits = (kWidth / 16) * (kHeight / 16);
constexpr uint8_t kUnitKinds[8] = {1, 1, 1, 1, 2, 2, 3, 3};

// An initialised inverse object: sample bits and portable from the first two arguments.
std::unique_ptr<CInverseDCT> MakeInverse(const benchmark::State& state, int32_t resolution) {
    const int bits = static_cast<int>(state.range(0));
    const FormatterOptions options(static_cast<uint32_t>(state.range(1)), 0);
    std::unique_ptr<CInverseDCT> dct(bits == 8 ? CreateInverseDCT8(&options, resolution)
                                               : CreateInverseDCT10(&options, resolution));
    dct->blocksPerUnit = 8;
    dct->initialized = 1;
    return dct;
}

// Arguments: sample bits (8 / 10), portable (0 / 1), outputLayout (0 block buffer, 1 planar).
void BM_InverseDCTFull(benchmark::State& state) {
    std::unique_ptr<CInverseDCT> dct = MakeInverse(state, 1);
    const uint8_t* kinds = kUnitKinds;
    const bool planar = state.range(2) == 1;
    const size_t units = planar ? kPictureUnits : kUnits;
    const std::vector<int16_t> coefficients = DecodedBlocks(units * 8);
    std::vector<int16_t> out(planar ? size_t{2} * kWidth * kHeight : units * 8 * 64);
    if (planar) {
        dct->outputLayout = 1;
        dct->planeWidth = kWidth;
        dct->planeHeight = kHeight;
    }
    for (auto _ : state) {
        if (planar) {
            size_t unit = 0;
            for (int y = 0; y < kHeight; y += 16)
                for (int x = 0; x < kWidth; x += 16, ++unit) {
                    const IDCTPlacement placement{0, 2 * (y * kWidth + x), 0};
                    benchmark::DoNotOptimize(
                        dct->Transform(coefficients.data() + unit * 8 * 64, out.data(), 8, kinds, &placement));
                }
        } else {
            benchmark::DoNotOptimize(
                dct->Transform(coefficients.data(), out.data(), static_cast<uint16_t>(units * 8), kinds, nullptr));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(units * 8));  // blocks
}

BENCHMARK(BM_InverseDCTFull)
    ->ArgNames({"bits", "portable", "planar"})
    ->Args({8, 1, 0})
    ->Args({8, 0, 0})
    ->Args({10, 1, 0})
    ->Args({10, 0, 0})
    ->Args({8, 1, 1})
    ->Args({8, 0, 1})
    ->Args({10, 1, 1})
    ->Args({10, 0, 1});

// Arguments: sample bits (8 / 10), portable (0 / 1), scaleDivisor (2 / 4), outputLayout (0
// block buffer, 1 planar). One field (singleField 1), first field.
void BM_InverseDCTReduced(benchmark::State& state) {
    std::unique_ptr<CInverseDCT> dct = MakeInverse(state, 2);
    const int bits = static_cast<int>(state.range(0)), d = static_cast<int>(state.range(2));
    dct->scaleDivisor = static_cast<uint32_t>(d);
    dct->fieldSelect = 0x10;
    const uint8_t* kinds = kUnitKinds;
    const bool planar = state.range(3) == 1;
    const size_t units = planar ? kPictureUnits : kUnits;
    const std::vector<int16_t> coefficients = DecodedBlocks(units * 8);
    const int lumaPitch = kWidth / d, unitSize = 16 / d;  // a unit's luma area in the reduced plane
    std::vector<uint8_t> out(planar ? size_t{2} * (kWidth / d) * (kHeight / d) : units * 8 * 128);
    if (planar) {
        dct->outputLayout = 1;
        dct->planeWidth = kWidth;
        dct->planeHeight = kHeight;
    }
    for (auto _ : state) {
        if (planar) {
            size_t unit = 0;
            for (int y = 0; y < kHeight / d; y += unitSize)
                for (int x = 0; x < lumaPitch; x += unitSize, ++unit) {
                    const int32_t offset = y * lumaPitch + x;  // the 8-bit classes take twice the offset
                    const IDCTPlacement placement{0, bits == 8 ? 2 * offset : offset, 0};
                    benchmark::DoNotOptimize(
                        dct->Transform(coefficients.data() + unit * 8 * 64, out.data(), 8, kinds, &placement));
                }
        } else {
            const IDCTPlacement placement{0, 0, 0};
            benchmark::DoNotOptimize(
                dct->Transform(coefficients.data(), out.data(), static_cast<uint16_t>(units * 8), kinds, &placement));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(units * 8));  // blocks
}

BENCHMARK(BM_InverseDCTReduced)
    ->ArgNames({"bits", "portable", "divisor", "planar"})
    ->ArgsProduct({{8, 10}, {1, 0}, {2, 4}, {0, 1}});

}  // namespace

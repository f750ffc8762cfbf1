// Segment decoding, per video segment, for the portable and the fast coder class at both rates.
// The segments are made by the running encoder from synthetic coefficient blocks of moderate
// detail, so that most segments use the spill-over passes; the mixed ones, as pictures of hard
// edges, have a few very detailed blocks among nearly flat ones (the detailed blocks run on
// through the free bits of their macroblock and of the whole segment).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"

namespace {

constexpr int kSegments = 27;  // one DIF sequence

struct Segments {
    DVStatus status = kDVOk;
    std::vector<std::vector<uint8_t>> bytes;
};

// Coefficient blocks in scan order with AC terms that fall off with the scan position; when
// mixed, one block in four has four times the detail and the others a tenth.
Segments MakeSegments(int32_t rateCode, double detail, bool mixed = false) {
    Segments out;
    if (InitSegmentCodecTables() != 0) {
        out.status = kDVErrNotInitialized;
        return out;
    }
    auto encoder = std::make_unique<DVVideoSegment_IntelSSE2>(rateCode);
    const int n = encoder->blocksPerMacroblock;
    const int32_t budget = rateCode == 1 ? 2640 : 2680;
    std::mt19937 rng(1234u + static_cast<uint32_t>(rateCode));
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int s = 0; s < kSegments; ++s) {
        std::vector<int16_t> coefficients(static_cast<size_t>(5 * n * 64), 0);
        uint32_t modes[30] = {}, hints[30] = {}, counts[60] = {};
        int32_t activity[30] = {};
        for (int k = 0; k < 5 * n; ++k) {
            int16_t* block = &coefficients[static_cast<size_t>(64 * k)];
            block[0] = static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
            const double d = !mixed ? detail : rng() % 4 == 0 ? 4.0 * detail : 0.1 * detail;
            for (int p = 1; p < 64; ++p) {
                const double v = noise(rng) * d * 120.0 / (1.0 + p * 0.35);
                block[p] = static_cast<int16_t>(std::max(-255.0, std::min(255.0, v)));
            }
            modes[k] = rng() % 5 == 0 ? 1u : 0u;
            hints[k] = 2;
            activity[k] = 1;
        }
        std::vector<uint8_t> segment(400, 0);
        const DVStatus st = encoder->EncodeSegment(segment.data(), coefficients.data(), modes, budget,
                                                   counts, activity, s, hints, 0);
        if (st != kDVOk) {
            out.status = st;
            return out;
        }
        out.bytes.push_back(std::move(segment));
    }
    return out;
}

template <class Coder>
void RunDecode(benchmark::State& state, bool mixed) {
    const int32_t rateCode = static_cast<int32_t>(state.range(0));
    const Segments segments = MakeSegments(rateCode, static_cast<double>(state.range(1)) / 10.0, mixed);
    if (segments.status != kDVOk) {
        state.SkipWithError("could not build the segments");
        return;
    }
    auto coder = std::make_unique<Coder>(rateCode);
    std::vector<int16_t> coefficients(30 * 64, 0);
    uint32_t mask = 0;
    for (const std::vector<uint8_t>& b : segments.bytes) {
        if (coder->DecodeSegment(b.data(), coefficients.data(), &mask, 1) != kDVOk) {
            state.SkipWithError("a segment does not decode");
            return;
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        const DVStatus st = coder->DecodeSegment(segments.bytes[i].data(), coefficients.data(), &mask, 1);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(coefficients.data());
        if (++i == segments.bytes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

template <class Coder>
void BM_DecodeSegment(benchmark::State& state) {
    RunDecode<Coder>(state, false);
}
template <class Coder>
void BM_DecodeMixedSegment(benchmark::State& state) {
    RunDecode<Coder>(state, true);
}

// Arguments: rate code, detail x 10.
BENCHMARK_TEMPLATE(BM_DecodeSegment, DVVideoSegment)->Args({2, 5})->Args({2, 20})->Args({1, 5})->Args({1, 20});
BENCHMARK_TEMPLATE(BM_DecodeSegment, DVVideoSegment_IntelSSE2)->Args({2, 5})->Args({2, 20})->Args({1, 5})->Args({1, 20});
BENCHMARK_TEMPLATE(BM_DecodeMixedSegment, DVVideoSegment)->Args({2, 10})->Args({1, 10});
BENCHMARK_TEMPLATE(BM_DecodeMixedSegment, DVVideoSegment_IntelSSE2)->Args({2, 10})->Args({1, 10});

}  // namespace

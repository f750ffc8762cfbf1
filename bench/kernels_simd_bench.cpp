// SIMD block-transform kernels against their portable twins: fetch and forward transform,
// inverse transform and store at every output size, the planar 4:1:1 store and the chroma
// filter. Each pair runs on the same input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/kernels_bench_fixtures.h"
#include "dv/engine/dv_library.h"
#include "dv/kernels/coefficient_clear.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/planar411.h"
#include "dv/segment/cpu_dispatch.h"

namespace {

using kernels_bench::DecodeMacroblock;
using kernels_bench::EncodeSegment;
using kernels_bench::FixedInputFormatter;
using kernels_bench::NullOutputFormatter;
using kernels_test::RasterFormat;

template <FetchAndForwardDCTRoutine Body>
void BM_Fetch(benchmark::State& state) {
    EncodeSegment s;
    FixedInputFormatter formatter;
    for (auto _ : state) {
        Body(s.raster.data(), &s.context, s.locations, s.coefficients.data(), s.modes, s.counts,
             s.activities, 1440, 1, 6, s.flags, 0, &formatter, s.hints, &s.mask);
        benchmark::DoNotOptimize(s.coefficients.data());
    }
    state.SetItemsProcessed(state.iterations() * 5);  // macroblocks
}
BENCHMARK(BM_Fetch<FetchAndForwardDCT>)->Name("BM_FetchAndForwardDCT/portable");
BENCHMARK(BM_Fetch<FetchAndForwardDCT_SSE2>)->Name("BM_FetchAndForwardDCT/SSE2");
BENCHMARK(BM_Fetch<FetchAndForwardDCT_SSE>)->Name("BM_FetchAndForwardDCT/SSE");
BENCHMARK(BM_Fetch<FetchAndForwardDCT_MMX>)->Name("BM_FetchAndForwardDCT/MMX");

// range(0): 1 = all blocks 2-4-8. The reduced-size SIMD bodies may use the coefficients as
// scratch, so they work on a fresh copy each iteration (the copy is included in the
// measurement, and the wide loads of the just-copied words stall on store forwarding). The
// full-size routines never write their coefficients and run on the same ones (kInPlace).
template <InverseDCTAndStoreRoutine Body, uint32_t kSampling, uint32_t kOrder, uint32_t kResolution,
          bool kInPlace = false>
void BM_Inverse(benchmark::State& state) {
    DecodeMacroblock d(kSampling, kOrder, kResolution);
    NullOutputFormatter formatter;
    const uint32_t modes = state.range(0) ? 0x3Fu : 0u;
    std::vector<int16_t> work(d.coefficients.size());
    for (auto _ : state) {
        int16_t* coefficients = d.coefficients.data();
        if constexpr (!kInPlace) {
            std::memcpy(work.data(), d.coefficients.data(), work.size() * sizeof(int16_t));
            coefficients = work.data();
        }
        benchmark::DoNotOptimize(Body(coefficients, &d.context, d.raster.data(), modes, 0, &formatter, nullptr));
    }
    state.SetItemsProcessed(state.iterations());  // macroblocks
}
BENCHMARK(BM_Inverse<InverseDCTAndStore, 8, 1, 1, true>)->Name("BM_InverseFull/portable")->Arg(0)->Arg(1);
BENCHMARK(BM_Inverse<InverseDCTAndStore_MMX, 8, 1, 1, true>)->Name("BM_InverseFull/MMX")->Arg(0)->Arg(1);
BENCHMARK(BM_Inverse<InverseDCTAndStore, 8, 8, 1, true>)->Name("BM_InverseWide/portable")->Arg(0);
BENCHMARK(BM_Inverse<InverseDCTAndStoreWide_MMX, 8, 8, 1, true>)->Name("BM_InverseWide/MMX")->Arg(0);

// A segment's coefficient round as the decode loop runs it: the buffer made zero, the nonzero
// coefficients of five macroblocks written one by one (as the segment decoder does), the five
// transforms. kClearing: the clearing form leaves the buffer zero, no fill (after the first).
// kWorking (with kClearing): the coefficients written at their working places, as the fast
// decoder writes them for the working-layout form (whose rows are loaded without a gather).
template <bool kClearing, bool kWorking = false>
void BM_SegmentCoefficients(benchmark::State& state) {
    DecodeMacroblock d(8, 1, 1);
    NullOutputFormatter formatter;
    const size_t perMacroblock = d.coefficients.size();
    alignas(16) static int16_t buffer[5 * 6 * 64];
    static_assert(sizeof buffer == 3840);
    struct Term {
        uint16_t at;
        int16_t value;
    };
    std::vector<Term> terms;
    for (size_t m = 0; m < 5; ++m) {
        for (size_t i = 0; i < perMacroblock; ++i) {
            const int16_t v = d.coefficients[i];
            // The blocks are 8-8 (modes 0).
            const size_t at = kWorking ? (i & ~size_t{63}) + static_cast<size_t>(WorkingPlaceOf(false, static_cast<int>(i & 63))) : i;
            if (v != 0) terms.push_back(Term{static_cast<uint16_t>(m * perMacroblock + at), v});
        }
    }
    const uint8_t segment[400] = {};
    std::memset(buffer, 0, sizeof buffer);
    for (auto _ : state) {
        if constexpr (!kClearing) ZeroFill_SSE(buffer, sizeof buffer, segment);
        for (const Term& t : terms) buffer[t.at] = t.value;
        benchmark::ClobberMemory();
        for (size_t m = 0; m < 5; ++m) {
            int16_t* mb = buffer + m * perMacroblock;
            if constexpr (kWorking) {
                benchmark::DoNotOptimize(
                    InverseDCTAndStoreWorkingClearing_MMX(mb, &d.context, d.raster.data(), 0, 0, &formatter, nullptr));
            } else if constexpr (kClearing) {
                benchmark::DoNotOptimize(InverseDCTAndStoreClearing_MMX(mb, &d.context, d.raster.data(), 0, 0, &formatter, nullptr));
            } else {
                benchmark::DoNotOptimize(InverseDCTAndStore_MMX(mb, &d.context, d.raster.data(), 0, 0, &formatter, nullptr));
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 5);  // macroblocks
}
BENCHMARK(BM_SegmentCoefficients<false>)->Name("BM_SegmentCoefficients/fill");
BENCHMARK(BM_SegmentCoefficients<true>)->Name("BM_SegmentCoefficients/clearing");
BENCHMARK(BM_SegmentCoefficients<true, true>)->Name("BM_SegmentCoefficients/working");
BENCHMARK(BM_Inverse<InverseDCTAndStore, 4, 1, 2>)->Name("BM_InverseHalf/portable")->Arg(0)->Arg(1);
BENCHMARK(BM_Inverse<InverseDCTAndStoreHalf_SSE2, 4, 1, 2>)->Name("BM_InverseHalf/SSE2")->Arg(0)->Arg(1);
BENCHMARK(BM_Inverse<InverseDCTAndStoreHalf_MMX, 4, 1, 2>)->Name("BM_InverseHalf/MMX")->Arg(0)->Arg(1);
BENCHMARK(BM_Inverse<InverseDCTAndStore, 4, 1, 4>)->Name("BM_InverseQuarter/portable")->Arg(0);
BENCHMARK(BM_Inverse<InverseDCTAndStoreQuarter_MMX, 4, 1, 4>)->Name("BM_InverseQuarter/MMX")->Arg(0);
BENCHMARK(BM_Inverse<InverseDCTAndStore, 4, 8, 2>)->Name("BM_InverseWideHalf/portable")->Arg(0);
BENCHMARK(BM_Inverse<InverseDCTAndStoreWideHalf_MMX, 4, 8, 2>)->Name("BM_InverseWideHalf/MMX")->Arg(0);

// The planar routine has no portable form: against the portable full-size store.
void BM_Planar411(benchmark::State& state) {
    DecodeMacroblock d(8, 1, 1);
    std::vector<uint8_t> frame(720 * 480 + 2 * 192 * 480);
    const MacroblockLocation at{64, 16, 0};
    std::vector<int16_t> work(d.coefficients.size());
    for (auto _ : state) {
        std::memcpy(work.data(), d.coefficients.data(), work.size() * sizeof(int16_t));
        InverseDCTAndStorePlanar411_MMX(work.data(), &d.context, frame.data(), 0, &at, nullptr, nullptr, 720, 480, 1);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Planar411)->Name("BM_InversePlanar411/MMX");

// Chroma filter over a whole 625/50 frame.
template <ChromaFilterRoutine Body, uint32_t kSampling, uint32_t kOrder>
void BM_ChromaFilter(benchmark::State& state) {
    const uint32_t rowBytes = kOrder <= 2 ? 1440 : 2880;
    RasterFormat format(kOrder <= 2 ? 4 : 2, kOrder, 1, 1, 1);
    KernelContext context;
    std::memset(&context, 0, sizeof context);
    InitDecodeKernelContext(&context, 2 * rowBytes + (1u << 16), format.get(), 0, 2, kSampling);
    std::vector<uint8_t> raster(size_t(rowBytes) * 576, 128);
    for (auto _ : state) {
        Body(&context, raster.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());  // frames
}
BENCHMARK(BM_ChromaFilter<ChromaFilter, 4, 1>)->Name("BM_ChromaFilter420TwoSample/portable");
BENCHMARK(BM_ChromaFilter<ChromaFilter_MMX, 4, 1>)->Name("BM_ChromaFilter420TwoSample/MMX");
BENCHMARK(BM_ChromaFilter<ChromaFilter, 8, 8>)->Name("BM_ChromaFilter411FourSample/portable");
BENCHMARK(BM_ChromaFilter<ChromaFilter_MMX, 8, 8>)->Name("BM_ChromaFilter411FourSample/MMX");
BENCHMARK(BM_ChromaFilter<ChromaFilter, 4, 8>)->Name("BM_ChromaFilter420FourSample/portable");
BENCHMARK(BM_ChromaFilter<ChromaFilter_MMX, 4, 8>)->Name("BM_ChromaFilter420FourSample/MMX");

}  // namespace

// Resamplers, portable vs SSE2: whole pictures through Process (into a sink that writes
// nothing, so only the resampling is timed) and single line operations on 720-sample lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "formatters/formatter.h"
#include "formatters/formatter_factory.h"
#include "transforms/resampler.h"

namespace {

constexpr int32_t kLines = 480;

// The fixed seed gives the portable and SSE2 runs identical input. Both bounds are inclusive, and
// values are drawn as int because the standard distribution does not accept 8-bit types.
template <typename T>
std::vector<T> RandomPicture(size_t n, int lo, int hi) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(d(rng));
    return v;
}

// Returns a resampler already initialised, so callers can go straight to Process or a line
// operation. The portable choice travels in the formatter options, the draft or quality choice in
// the factory's second argument.
std::unique_ptr<CResampler> Create(bool portable, bool quality, const ResamplerParams& p) {
    FormatterOptions options(portable ? 1 : 0, 0);
    std::unique_ptr<CResampler> r(CreateResampler(&options, quality ? 1 : 0));
    r->Initialize(&p);
    return r;
}

ResamplerParams Params(uint32_t kind, uint8_t mode, int32_t width, int32_t dstWidth) {
    // The draft phases follow the width ratio: kinds other than 2 use 4 phases with step 3 (720 /
    // 960 = 3/4), kind 2 uses 3 phases with step 2 (640 / 960 = 2/3). A kind paired with other
    // widths would break that match.
    const bool table4 = kind != 2;
    return ResamplerParams{.outputMode = mode, .srcWidth = width, .srcLines = kLines, .scaleFactor = 2,
                           .layoutCode = 1, .colorFamily = 4, .filterKind = kind, .dstWidth = dstWidth, .scanCode = 4,
                           .draftPhaseCount = table4 ? 4 : 3, .draftPhaseStep = table4 ? 3 : 2, .draftDivisor = 2048,
                           .fieldInterleave = 1, .draftTaps = 8};
}

// Draft: args = portable (0/1), kind (1: 720 -> 960, 2: 640 -> 960). One picture per iteration.
void BM_DraftPicture(benchmark::State& state) {
    const bool portable = state.range(0) != 0;
    const uint32_t kind = static_cast<uint32_t>(state.range(1));
    const int32_t width = kind == 1 ? 720 : 640;
    auto r = Create(portable, false, Params(kind, 0, width, 960));
    // Two samples per pixel: at width 720 a line takes 1440 bytes and the picture 480 * 1440 =
    // 691200.
    auto src = RandomPicture<uint8_t>(static_cast<size_t>(kLines) * 2 * width, 0, 255);
    // Holds a single line of 960 pixels at two bytes each, though the region spans 480 lines. That
    // suffices only because the sink stores nothing; a formatter that really wrote would need a
    // full raster.
    std::vector<uint8_t> raster(1920);
    CDCTOutputFormatter sink;
    ResampleRegion region{0, kLines, nullptr, raster.data()};
    for (auto _ : state) benchmark::DoNotOptimize(r->Process(src.data(), nullptr, &sink, &region));
    // Items are source lines, 480 per picture, so rates compare across widths per line and not per
    // pixel.
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_DraftPicture)->ArgsProduct({{1, 0}, {1, 2}})->Unit(benchmark::kMicrosecond);

// Quality: args = portable, path (1 sink 720 -> 960, 0 planar 960 -> 720), kind.
void BM_QualityPicture(benchmark::State& state) {
    const bool portable = state.range(0) != 0;
    const uint8_t mode = static_cast<uint8_t>(state.range(1));
    const uint32_t kind = static_cast<uint32_t>(state.range(2));
    const int32_t up = kind == 2 ? 640 : 720, down = 960;
    // Mode 1 enlarges and mode 0 reduces between the same two widths: kind 2 with mode 0 runs 960
    // -> 640, with mode 1 640 -> 960.
    const int32_t width = mode == 1 ? up : down, dstWidth = mode == 1 ? 960 : (kind == 2 ? 640 : 720);
    auto r = Create(portable, true, Params(kind, mode, width, dstWidth));
    auto src = RandomPicture<int16_t>(static_cast<size_t>(kLines) * 2 * width, -508, 508);
    std::vector<int16_t> dest(static_cast<size_t>(kLines) * 2 * dstWidth);
    std::vector<uint8_t> raster(1920);
    CDCTOutputFormatter sink;
    ResampleRegion region{0, kLines, nullptr, raster.data()};
    // Both the planar destination and the sink are passed in either mode; the outputMode given at
    // initialisation decides which one receives the picture.
    for (auto _ : state) benchmark::DoNotOptimize(r->Process(src.data(), dest.data(), &sink, &region));
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_QualityPicture)->ArgsProduct({{1, 0}, {1, 0}, {1, 2}})->Unit(benchmark::kMicrosecond);

// Single line operations on a 720-sample luma line: args = portable, slot.
void BM_QualityLine(benchmark::State& state) {
    const bool portable = state.range(0) != 0;
    const int slot = static_cast<int>(state.range(1));
    auto r = Create(portable, true, Params(1, 1, 720, 2880));
    auto words = RandomPicture<int16_t>(720, -508, 508);
    auto bytes = RandomPicture<uint8_t>(720, 0, 255);
    // 720 samples enlarged by the 1 to 4 filter give 2880, the longest output of these slots; the
    // other 64 elements are slack past the line end.
    std::vector<int16_t> out16(2880 + 64);
    std::vector<uint8_t> out8(2880 + 64);
    for (auto _ : state) {
        int32_t done = 0;
        // The slot is chosen inside the timed loop, so each operation carries the same small
        // switch cost. Slots 4 and 6 read the 16-bit words, the others the bytes.
        switch (slot) {
        case 4: done = r->ResampleLineToUnsigned(words.data(), out16.data(), kPlaneLuma, &Up3to4Filter, 1); break;
        case 5: done = r->ResampleLine8Signed(bytes.data(), out8.data(), kPlaneLuma, &Up3to4Filter, 1); break;
        case 6: done = r->ResampleLineSigned(words.data(), out16.data(), kPlaneLuma, &Down4to3Filter, 1); break;
        case 8: done = r->ResampleLine8Q13(bytes.data(), out8.data(), kPlaneLuma, &Down4to3Filter, 1); break;
        case 9: done = r->ResampleLine8Q11(bytes.data(), out8.data(), kPlaneLuma, &Down4to1Filter, 4); break;
        case 10: done = r->ResampleLine8Q9(bytes.data(), out8.data(), kPlaneLuma, &Up1to4Filter, 4); break;
        case 11: done = r->DecimateChroma2(bytes.data(), out8.data(), kPlaneLuma); break;
        // Slot 12 lands here, as would any number without a case, such as 7; a new slot needs its
        // own case or it would silently time this operation.
        default: done = r->InterpolateChroma2(bytes.data(), out8.data(), kPlaneLuma); break;
        }
        benchmark::DoNotOptimize(done);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QualityLine)->ArgsProduct({{1, 0}, {4, 5, 6, 8, 9, 10, 11, 12}});

}  // namespace

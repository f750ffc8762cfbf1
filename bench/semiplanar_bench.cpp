// Semi-planar line writers (a luma plane and an interleaved Cb Cr plane), portable vs SSE2:
// 8-bit RGB by a colour matrix, SIMD 16-bit RGB, 2.14 RGB (both forms), SIMD 10-in-16 RGB,
// SIMD V210 and 8-bit YCbCr; one call of 32 lines of 720 pixels
// (4:2:2 planes, or shared 4:2:0 chroma with means) per iteration; items: pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/formatter_bench_fixtures.h"
#include "formatters/formatter_factory.h"

namespace {

using formatterbench::kWidth;
constexpr uint32_t kCount = 32;

enum Layout : int64_t { kRgb8 = 0, kV210 = 1, kYcbcr8 = 2, kRgb16 = 3, kRgb214 = 4, kRgb10 = 5 };

struct LayoutSpec {
    // rowBytes is the stride of one raster line and is used twice: as the outputRowBytes handed to
    // the formatter and as the factor that sizes the raster.
    uint32_t code, family, rowBytes, order;
};
LayoutSpec SpecOf(Layout layout) {
    switch (layout) {
    case kRgb8: return {kLayout8Bit, kColorFamilyRGB, 4 * kWidth, 8};
    case kRgb16: return {kLayoutRGBShort, kColorFamilyRGB, 8 * kWidth, 8};
    case kRgb214: return {kLayoutUShort2_14, kColorFamilyRGB, 8 * kWidth, 8};
    case kRgb10: return {kLayoutUShort10_6, kColorFamilyRGB, 8 * kWidth, 8};
    // V210 packs six pixels into 16 bytes, so 720 pixels take 720 / 6 * 16 = 1920 bytes; unlike
    // the other rows, this figure does not follow kWidth.
    case kV210: return {kLayoutV210, 4, 1920, 1};
    // kYcbcr8 lands here: two bytes a pixel, 1440 a line.
    default: return {kLayout8Bit, 4, 2 * kWidth, 1};
    }
}

// args = layout, portable (0/1), sampling code (1 or 256).
void BM_SemiPlanarLines(benchmark::State& state) {
    const LayoutSpec spec = SpecOf(static_cast<Layout>(state.range(0)));
    const uint32_t portable = static_cast<uint32_t>(state.range(1));
    const uint32_t sampling = static_cast<uint32_t>(state.range(2));
    const uint32_t family = spec.family, code = spec.code, rowBytes = spec.rowBytes;
    FormatterInfo_t info = formatterbench::Info(sampling, 1, family);
    // The shared fixture's values are overridden before Initialize, which receives the finished
    // record.
    info.outputRowBytes = static_cast<int32_t>(rowBytes);
    info.componentOrder = spec.order;
    info.colorMatrix = 2;
    const FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, code, 1, 0, family));
    if (f == nullptr || f->Initialize(&info) != kFormatterOk) {
        state.SkipWithError("no formatter");
        return;
    }
    std::mt19937 rng(5);
    std::vector<uint8_t> luma(2 * kCount * kWidth), chroma(2 * kCount * kWidth);
    // rng() % 220 gives 0 to 219, so luma stays in 16 to 235; chroma on the next line reaches 16
    // to 240. These are the nominal 8-bit video ranges.
    for (auto& v : luma) v = static_cast<uint8_t>(16 + rng() % 220);
    for (auto& v : chroma) v = static_cast<uint8_t>(16 + rng() % 225);
    std::vector<uint8_t> raster(static_cast<size_t>(rowBytes) * kCount + 16);
    // Rounds up to a 16-byte boundary within the 16 spare bytes: an address 5 past a boundary
    // moves by 11, and the outer % 16 turns a shift of 16 into 0 when the address is already
    // aligned.
    uint8_t* dest = raster.data() + ((16 - reinterpret_cast<uintptr_t>(raster.data()) % 16) % 16);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    for (auto _ : state) {
        f->FormatSemiPlanarLines(luma.data(), chroma.data(), dest, 0, kCount, &rec);
        benchmark::DoNotOptimize(dest);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount * kWidth);
}
// Layouts without a portable 1 row are timed in SIMD form only, and 8-bit YCbCr has no 4:2:0 rows.
BENCHMARK(BM_SemiPlanarLines)
    ->ArgNames({"layout", "portable", "sampling"})
    ->Args({kRgb8, 1, 1})
    ->Args({kRgb8, 0, 1})
    ->Args({kRgb8, 1, 256})
    ->Args({kRgb8, 0, 256})
    ->Args({kRgb16, 0, 1})
    ->Args({kRgb16, 0, 256})
    ->Args({kRgb214, 1, 1})
    ->Args({kRgb214, 0, 1})
    ->Args({kRgb214, 1, 256})
    ->Args({kRgb214, 0, 256})
    ->Args({kRgb10, 0, 1})
    ->Args({kRgb10, 0, 256})
    ->Args({kV210, 0, 1})
    ->Args({kV210, 0, 256})
    ->Args({kYcbcr8, 1, 1})
    ->Args({kYcbcr8, 0, 1});

}  // namespace

// RGB-domain block writers (macroblocks of red, green and blue blocks), portable vs SSE2:
// one macroblock row of a 720-pixel frame per iteration, three- and four-component pixels,
// 16-bit, 10-in-16 and 2.14 (both forms) and 8-bit (SSE2) channels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "bench/formatter_bench_fixtures.h"
#include "formatters/formatter_factory.h"

namespace {

// args = layout (16, 4, 8, 1), portable (0/1), order code (4, 8, 64, 128).
void BM_RgbDomainFormatBlocks(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t order = static_cast<uint32_t>(state.range(2));
    const FormatterOptions options(static_cast<uint32_t>(state.range(1)), 1);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, layout, 1, 0, kColorFamilyRGB));
    if (!f) {
        state.SkipWithError("class not built");
        return;
    }
    const bool three = order == 64 || order == 128;
    FormatterInfo_t info = formatterbench::Info(1, 1, kColorFamilyRGB);
    info.samplingCode = three ? 2 : 4;
    info.packingMode = 7;
    info.componentOrder = order;
    f->Initialize(&info);
    const size_t pixelBytes = (three ? 3 : 4) * (layout == kLayout8Bit ? 1 : 2);
    formatterbench::RunOutputRow(state, *f, info.samplingCode, 1, pixelBytes, 768);
}
BENCHMARK(BM_RgbDomainFormatBlocks)
    ->ArgNames({"layout", "portable", "order"})
    ->Args({16, 1, 8})
    ->Args({16, 0, 8})
    ->Args({16, 1, 64})
    ->Args({16, 0, 64})
    ->Args({4, 1, 8})
    ->Args({4, 0, 8})
    ->Args({4, 1, 64})
    ->Args({4, 0, 64})
    ->Args({8, 1, 8})
    ->Args({8, 0, 8})
    ->Args({8, 1, 64})
    ->Args({8, 0, 64})
    ->Args({1, 0, 8})
    ->Args({1, 0, 64});

}  // namespace

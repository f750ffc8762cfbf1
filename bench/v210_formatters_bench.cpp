// V210 formatters: one macroblock row of a 720-pixel frame per iteration (output: decoded
// blocks to the raster at the engine's word and phase; input: raster to DCT input blocks),
// the planar line writers on a whole frame a line at a time (as the engine's planar road
// calls them), the 10-bit-line classes and the input line unpacking on 32 lines a call, and
// the line packers and the unpacker on whole lines. portable 0 names the SIMD classes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/formatter_bench_fixtures.h"
#include "formatters/block_walk.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_input.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_lines.h"

namespace {

constexpr uint16_t kWidth = 720;
constexpr uint16_t kLines = 480;
constexpr uint32_t kStride = v210::LineBytes(kWidth);

// Fills one record that serves input and output formatters alike, since both strides are kStride.
// Family 8 alone turns on the Rec.601 to Rec.709 conversion, and sampling code 1 alone gets
// packing mode 2; the other codes get 3.
FormatterInfo_t Info(uint32_t sampling, uint32_t family) {
    FormatterInfo_t info;
    info.samplingCode = sampling;
    info.packingMode = sampling == 1 ? 2 : 3;
    info.fieldOrder = 1;
    info.componentOrder = 2;
    info.resolution = 1;
    info.clipLimits[0] = info.clipLimits[2] = 254;
    info.clipLimits[1] = info.clipLimits[3] = 1;
    info.sampleBits = 8;
    info.inputRowBytes = kStride;
    info.outputRowBytes = kStride;
    info.frameLines = kLines;
    info.frameWidth = kWidth;
    info.geometryFlag = 1;
    info.convert601To709 = family == 8 ? 1 : 0;
    info.colorFamily = family;
    return info;
}

// The macroblocks of one row: pixel x and the 4:1:1 right edge.
struct RowMacroblock {
    uint32_t x;
    bool edge;
};
std::vector<RowMacroblock> RowOf(uint32_t sampling) {
    std::vector<RowMacroblock> row;
    const uint32_t width = sampling == 32 ? 32 : 16;
    // With 32-pixel macroblocks the loop stops after x = 672, since 704 + 32 exceeds 720: 22
    // macroblocks cover 704 pixels and the last 16 are left to the edge entry below. With 16-pixel
    // macroblocks 45 fit exactly and no edge entry is needed.
    for (uint32_t x = 0; x + width <= kWidth; x += width) row.push_back({x, false});
    if (sampling == 32) row.push_back({704, true});
    return row;
}

// Output: args = portable (0/1), sampling code, colour family.
void BM_V210OutputFormatBlocks(benchmark::State& state) {
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    const uint32_t family = static_cast<uint32_t>(state.range(2));
    FormatterOptions options(static_cast<uint32_t>(state.range(0)), 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, kLayoutV210, 1, 0, family));
    if (!f) {
        state.SkipWithError("class not built");
        return;
    }
    const FormatterInfo_t info = Info(sampling, family);
    f->Initialize(&info);
    std::mt19937 rng(1);
    std::vector<int16_t> source(512);
    for (auto& s : source) s = static_cast<int16_t>(rng() % 16320);
    alignas(16) int16_t area[512];
    std::vector<uint8_t> raster(size_t{kStride} * kLines);
    const std::vector<RowMacroblock> row = RowOf(sampling);
    for (auto _ : state) {
        for (const RowMacroblock& m : row) {
            // Each macroblock starts from the same samples whatever FormatBlocks does to area; the
            // copy lies inside the timed loop, so its cost is part of every result.
            std::memcpy(area, source.data(), sizeof area);
            BlockPlacementRecord rec;
            // Three cases: a full 32-pixel 4:1:1 macroblock sets wideFlag, the 16-pixel right-edge
            // one sets edgeFlag, and the other samplings set neither.
            rec.wideFlag = sampling == 32 && !m.edge ? 1 : 0;
            rec.edgeFlag = m.edge ? 1 : 0;
            // The right-edge macroblock takes the fixed phase 20 in place of the one computed from
            // its pixel.
            rec.v210Phase = m.edge ? 20 : blockwalk::V210PhaseOfPixel(m.x);
            // A V210 group holds six pixels in 16 bytes, so macroblocks do not all start on a
            // group: x = 16 is two groups plus four pixels. The formatter therefore needs the
            // phase in rec as well as the byte pointer.
            f->FormatBlocks(area, raster.data() + blockwalk::V210ByteOfPixel(m.x), 0, 1, &rec);
        }
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
    }
    // Items are macroblocks: 45 per iteration for the 16-pixel ones, 23 for 4:1:1 (22 full and one
    // edge), so an item covers a different number of pixels in each case.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(row.size()));
}

// Input: args = portable (0/1), sampling code.
void BM_V210InputFormatBlocks(benchmark::State& state) {
    const uint32_t sampling = static_cast<uint32_t>(state.range(1));
    FormatterOptions options(static_cast<uint32_t>(state.range(0)), 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, kLayoutV210, 4));
    if (!f) {
        state.SkipWithError("class not built");
        return;
    }
    const FormatterInfo_t info = Info(sampling, 4);
    f->Initialize(&info);
    std::mt19937 rng(2);
    std::vector<uint8_t> raster(size_t{kStride} * kLines);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    alignas(16) int16_t area[512];
    const std::vector<RowMacroblock> row = RowOf(sampling);
    for (auto _ : state) {
        for (const RowMacroblock& m : row) {
            BlockPlacementRecord rec;
            // The flags are set differently from the output benchmark: here edgeFlag is 1 for
            // every macroblock and wideFlag marks the right-edge one, where output sets wideFlag
            // for the full ones.
            rec.edgeFlag = 1;
            rec.wideFlag = m.edge ? 1 : 0;
            // Unlike on output, the right-edge macroblock at 704 also uses the phase of its pixel.
            rec.v210Phase = blockwalk::V210PhaseOfPixel(m.x);
            f->FormatBlocks(raster.data() + blockwalk::V210ByteOfPixel(m.x), area, 0, 1, &rec);
            benchmark::DoNotOptimize(area);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(row.size()));
}

// Planar lines: args = portable (0/1), colour family (8 converts).
void BM_V210OutputFormatLines(benchmark::State& state) {
    const uint32_t family = static_cast<uint32_t>(state.range(1));
    FormatterOptions options(static_cast<uint32_t>(state.range(0)), 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, kLayoutV210, 1, 0, family));
    if (!f) {
        state.SkipWithError("class not built");
        return;
    }
    const FormatterInfo_t info = Info(1, family);
    f->Initialize(&info);
    std::mt19937 rng(4);
    // cr takes its size from cb, so it has to stay declared after it. The chroma planes have half
    // the width and all the lines, as 4:2:2 (sampling code 1) needs.
    std::vector<uint8_t> y(size_t{kWidth} * kLines), cb(size_t{kWidth / 2} * kLines), cr(cb.size());
    for (auto* plane : {&y, &cb, &cr})
        for (auto& b : *plane) b = static_cast<uint8_t>(16 + rng() % 225);
    std::vector<uint8_t> raster(size_t{kStride} * kLines);
    BlockPlacementRecord rec;
    for (auto _ : state) {
        // One call per line with a count of 1, so the per-call cost is paid 480 times an
        // iteration. Line l starts at 720 * l in luma and at 360 * l in each chroma plane.
        for (size_t l = 0; l < kLines; ++l)
            f->FormatLines(&y[l * kWidth], &cb[l * kWidth / 2], &cr[l * kWidth / 2], &raster[l * kStride], 0, 1, &rec);
        benchmark::DoNotOptimize(raster.data());
        benchmark::ClobberMemory();
    }
    // Items are lines here, not pixels as in the line-packer benchmarks.
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The line packers on one 720-pixel line: arg = SSE2 (0/1).
void BM_V210PackLine8(benchmark::State& state) {
    std::mt19937 rng(5);
    std::vector<uint8_t> y(kWidth), cb(kWidth / 2), cr(kWidth / 2), line(kStride);
    for (auto* plane : {&y, &cb, &cr})
        for (auto& b : *plane) b = static_cast<uint8_t>(rng());
    // Chosen once, outside the timed loop; both packers take the same arguments, so the two runs
    // differ only in the function called.
    auto pack = state.range(0) != 0 ? v210::PackLine8Simd : v210::PackLine8;
    for (auto _ : state) {
        pack(line.data(), y.data(), cb.data(), cr.data(), kWidth);
        benchmark::DoNotOptimize(line.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

// UnpackV210 on one 720-pixel line.
void BM_UnpackV210Line(benchmark::State& state) {
    std::mt19937 rng(3);
    std::vector<uint8_t> line(kStride);
    for (auto& b : line) b = static_cast<uint8_t>(rng());
    std::vector<uint16_t> y(kWidth), cb(kWidth / 2), cr(kWidth / 2);
    for (auto _ : state) {
        UnpackV210(line.data(), 0, y.data(), cb.data(), cr.data(), kWidth, 0, 8, 1, 254, 1, 254);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}

// The `_10BitIn` classes: 32 lines of 10-bit words a call. args = portable (0/1), sampling
// code (1, 256), colour family (4, 8: converted).
void BM_V210TenBitLines(benchmark::State& state) {
    constexpr uint32_t kCount = 32;
    const FormatterOptions options(static_cast<uint32_t>(state.range(0)), 0);
    // The fourth argument is 1 here and 0 in the 8-bit benchmarks above; it asks for the
    // 10-bit-input class. The family given to the factory stays Rec.601 YCbCr even when the
    // benchmark's third argument is 8: the conversion is requested only through Info.
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, kLayoutV210, 1, 1, kColorFamilyYUV601));
    const FormatterInfo_t info = Info(static_cast<uint32_t>(state.range(1)), static_cast<uint32_t>(state.range(2)));
    if (f == nullptr || f->Initialize(&info) != kFormatterOk) {
        state.SkipWithError("no formatter");
        return;
    }
    formatterbench::RunTenBitLines(state, *f, kWidth, kCount, size_t{kStride} * 2 * kCount);
}

// Input line unpacking of 32 lines a call. args = portable (0/1), planar sample bytes (2, 1),
// sampling code (1; 256 for 8-bit 4:2:0 planes, SIMD only).
void BM_V210InputFormatLines(benchmark::State& state) {
    constexpr uint32_t kCount = 32;
    const FormatterOptions options(static_cast<uint32_t>(state.range(0)), 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, kLayoutV210, kColorFamilyYUV601));
    FormatterInfo_t info = Info(static_cast<uint32_t>(state.range(2)), 4);
    // Must be set before Initialize, which is where the formatter receives the record.
    info.lineLayoutCode = static_cast<uint32_t>(state.range(1));
    if (f == nullptr || f->Initialize(&info) != kFormatterOk) {
        state.SkipWithError("no formatter");
        return;
    }
    std::mt19937 rng(7);
    std::vector<uint8_t> raster(size_t{kStride} * kLines);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    // Four bytes a pixel is the largest case: two-byte 4:2:2 samples come to one luma and, on
    // average, one chroma sample per pixel. The 32 lines of a call then fill 92160 bytes, well
    // inside the 480 lines allocated.
    std::vector<uint8_t> planes(size_t{4} * kWidth * kLines);
    BlockPlacementRecord rec;
    rec.edgeFlag = 1;
    for (auto _ : state) {
        // The status is checked inside the timed loop, so a combination the formatter refuses
        // shows up as an error instead of a very fast result.
        if (f->FormatLines(raster.data(), planes.data(), 0, kCount, &rec) != kFormatterOk) {
            state.SkipWithError("refused");
            return;
        }
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount * kWidth);
}

// The order of names and values must match the state.range() indexes in BM_V210OutputFormatBlocks.
// Two portable values, each with three plain samplings and one converting case, give 8 runs.
void OutputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"portable", "sampling", "family"});
    for (int portable : {1, 0}) {
        for (int sampling : {32, 8, 1}) b->Args({portable, sampling, 4});
        b->Args({portable, 8, 8});  // with Rec.601 -> Rec.709
    }
}

void InputArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"portable", "sampling"});
    for (int portable : {1, 0})
        for (int sampling : {32, 8, 1}) b->Args({portable, sampling});
}

void LineArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"portable", "family"});
    for (int portable : {1, 0})
        for (int family : {4, 8}) b->Args({portable, family});
}

BENCHMARK(BM_V210OutputFormatBlocks)->Apply(OutputArgs);
BENCHMARK(BM_V210OutputFormatLines)->Apply(LineArgs);
BENCHMARK(BM_V210PackLine8)->ArgName("sse2")->Arg(0)->Arg(1);
BENCHMARK(BM_V210InputFormatBlocks)->Apply(InputArgs);
BENCHMARK(BM_UnpackV210Line);
BENCHMARK(BM_V210TenBitLines)
    ->ArgNames({"portable", "sampling", "family"})
    ->Args({1, 1, 4})
    ->Args({0, 1, 4})
    ->Args({1, 1, 8})
    ->Args({0, 1, 8})
    ->Args({1, 256, 4})
    ->Args({0, 256, 4});
// The two-byte rows are the only portable against SIMD pair; one-byte planes run with portable 0
// alone.
BENCHMARK(BM_V210InputFormatLines)
    ->ArgNames({"portable", "bytes", "sampling"})
    ->Args({1, 2, 1})
    ->Args({0, 2, 1})
    ->Args({0, 1, 1})
    ->Args({0, 1, 256});

}  // namespace

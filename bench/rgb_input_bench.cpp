// RGB input formatters, portable vs SSE2, each layout: one macroblock row of a 720-pixel
// frame per iteration (raster to DCT input blocks, as the encoder's fetch asks for them), the
// same for the RGB-domain classes (twelve blocks a macroblock), line conversion of a whole
// frame to word or byte planes; and whole-frame encodes from each RGB layout beside the 8-bit
// YCbCr encode of the same variant.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/formatter_bench_fixtures.h"
#include "bench/input_bench_support.h"
#include "dv/engine/dv_codec_engine.h"
#include "dv/engine/dv_library.h"
#include "dv/engine/dv_library_testing.h"
#include "dv/segment/cpu_dispatch_testing.h"
#include "formatters/formatter_factory.h"
#include "formatters/rgbin/rgb_input.h"

namespace {

using formatterbench::kLines;
using formatterbench::kWidth;

// Format record of a 720 x 480 RGB raster (Rec.601, limits 1..254, frame order) in component
// order `order`, packing mode 2 for 4:2:2 and 3 otherwise (7 for the RGB-domain classes),
// planar lines of planarSampleCode `code`.
FormatterInfo_t RgbInfo(uint32_t sampling, uint32_t order = 8, uint32_t packing = 0, uint32_t code = 2) {
    FormatterInfo_t info = formatterbench::Info(sampling, 1, kColorFamilyRGB);
    info.componentOrder = order;
    info.rgbMatrixFlag = 1;
    if (packing != 0) info.packingMode = packing;
    info.lineLayoutCode = code;
    return info;
}

// args = layout code (1, 16, 8, 4), portable (0/1), sampling code (32, 8, 1).
void BM_RgbInputFormatBlocks(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t portable = static_cast<uint32_t>(state.range(1));
    const uint32_t sampling = static_cast<uint32_t>(state.range(2));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, layout, kColorFamilyRGB));
    const FormatterInfo_t info = RgbInfo(sampling);
    f->Initialize(&info);

    const size_t pixelBytes = layout == 1 ? 4 : 8;
    std::mt19937 rng(3);
    std::vector<uint8_t> raster(size_t(kWidth) * pixelBytes * 16);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    inputbench::FormatMacroblockRow(state, *f, raster.data(), kWidth, pixelBytes, sampling);
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "sampling"});
    for (int layout : {1, 16, 8, 4})
        for (int portable : {1, 0})
            for (int sampling : {32, 8, 1}) b->Args({layout, portable, sampling});
}

BENCHMARK(BM_RgbInputFormatBlocks)->Apply(Args);

std::vector<uint8_t> RandomBytes(size_t n) {
    std::mt19937 rng(3);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// FormatLines over a whole frame. args = layout code, portable (0/1), planarSampleCode (2 word
// planes, 1 byte planes), sampling code (1, or 256 for 4:2:0 byte planes).
void BM_RgbInputFormatLines(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t portable = static_cast<uint32_t>(state.range(1));
    const uint32_t code = static_cast<uint32_t>(state.range(2));
    const uint32_t sampling = static_cast<uint32_t>(state.range(3));
    FormatterOptions options(portable, 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, layout, kColorFamilyRGB));
    const FormatterInfo_t info = RgbInfo(sampling, 8, 0, code);
    f->Initialize(&info);
    const size_t pixelBytes = layout == 1 ? 4 : 8;
    const std::vector<uint8_t> raster = RandomBytes(size_t(kWidth) * pixelBytes * kLines);
    std::vector<uint8_t> planes(size_t(kWidth) * kLines * 2 * code);
    BlockPlacementRecord rec;
    rec.edgeFlag = 1;
    for (auto _ : state) {
        if (f->FormatLines(raster.data(), planes.data(), 0, kLines, &rec) != 0) state.SkipWithError("refused");
        benchmark::DoNotOptimize(planes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void LineArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "code", "sampling"})->Unit(benchmark::kMicrosecond);
    for (int layout : {1, 16, 8, 4}) {
        b->Args({layout, 1, 2, 1});
        b->Args({layout, 0, 2, 1});
        b->Args({layout, 0, 1, 1});
        b->Args({layout, 0, 1, 256});
    }
}

BENCHMARK(BM_RgbInputFormatLines)->Apply(LineArgs);

// RGB-domain macroblocks (twelve blocks), one macroblock row a iteration. args = layout code,
// portable (0/1), component order (8 B G R A, 64 R G B).
void BM_RgbDomainFormatBlocks(benchmark::State& state) {
    const uint32_t layout = static_cast<uint32_t>(state.range(0));
    const uint32_t portable = static_cast<uint32_t>(state.range(1));
    const uint32_t order = static_cast<uint32_t>(state.range(2));
    FormatterOptions options(portable, 1);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, layout, kColorFamilyRGB));
    const FormatterInfo_t info = RgbInfo(order == 64 ? 2 : 4, order, 7);
    f->Initialize(&info);
    const size_t pixelBytes = (layout == 1 ? 1 : 2) * (order == 64 ? 3 : 4);
    const std::vector<uint8_t> raster = RandomBytes(size_t(kWidth) * pixelBytes * 16);
    inputbench::FormatMacroblockRow(state, *f, raster.data(), kWidth, pixelBytes, 4);
}

void DomainArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"layout", "portable", "order"});
    for (int layout : {1, 16, 8, 4})
        for (int order : {8, 64})
            for (int portable : {1, 0}) b->Args({layout, portable, order});
}

BENCHMARK(BM_RgbDomainFormatBlocks)->Apply(DomainArgs);

// ---- Whole frames through the engine (SSE2 column) ----

// A smooth colour picture with detail, B G R A at 8 bits, written in the layout (16-bit
// v x 257, 10 bits in 16 v << 8, 2.14 v x 16384 / 255), or as 8-bit Y0 Cb Y1 Cr.
std::vector<uint8_t> Picture(uint32_t layout, bool rgb, uint32_t lines) {
    const size_t pixelBytes = !rgb ? 2 : (layout == 1 ? 4 : 8);
    std::vector<uint8_t> p(720 * pixelBytes * lines + 16);
    std::mt19937 rng(4);
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < 720; ++x) {
            const int noise = static_cast<int>(rng() % 25) - 12;
            const int c[4] = {static_cast<int>(60 + 50 * std::sin(x * 0.01 + y * 0.02)) + noise,
                              static_cast<int>(90 + 60 * std::cos(x * 0.013)) + noise,
                              static_cast<int>(100 + 80 * std::sin(y * 0.05)) + noise, 255};
            uint8_t* px = &p[(size_t(y) * 720 + x) * pixelBytes];
            if (!rgb) {
                px[0] = static_cast<uint8_t>(c[1]);
                px[1] = static_cast<uint8_t>(x & 1 ? c[2] : c[0]);
                continue;
            }
            for (int k = 0; k < 4; ++k) {
                const int v = c[k] < 0 ? 0 : (c[k] > 255 ? 255 : c[k]);
                if (layout == 1) {
                    px[k] = static_cast<uint8_t>(v);
                    continue;
                }
                const int w = layout == 16 ? v * 257 : layout == 4 ? v << 8 : v * 16384 / 255;
                px[2 * k] = static_cast<uint8_t>(w);
                px[2 * k + 1] = static_cast<uint8_t>(w >> 8);
            }
        }
    return p;
}

// args = compression id (140 4:1:1 25 Mb/s, 142 50 Mb/s), layout code, RGB (0: 8-bit YCbCr).
void BM_EncodeFrameFromRaster(benchmark::State& state) {
    static const bool started = [] {
        dvtest::ResetDVLibraryState();
        dvtest::ForceDispatchColumn(DispatchColumn::kSse2);
        return StartDVLibrary() == 0;
    }();
    if (!started) {
        state.SkipWithError("library did not start");
        return;
    }
    const uint32_t id = static_cast<uint32_t>(state.range(0));
    const uint32_t layout = static_cast<uint32_t>(state.range(1));
    const bool rgb = state.range(2) != 0;
    RasterFormatRecord r{};
    r.colorSpace = rgb ? 2 : 4;
    r.colorComponentOrder = rgb ? 8 : 1;
    r.resolution = 1;
    r.componentType = layout;
    r.bufferFieldOrder = 1;
    r.signalStandard = 2;
    CompInfo_t c{};
    c.compressionId = id;
    c.fieldCount = 2;
    c.width = 720;
    c.height = 240;
    c.signalStandard = 2;
    DVCodecEngine engine;
    engine.InitializeCodec();
    engine.SetVideoStandard(1);
    engine.SetFormats(&r, &c);
    std::vector<uint8_t> picture = Picture(layout, rgb, 480);
    uint8_t* aligned = picture.data() + ((16 - (reinterpret_cast<uintptr_t>(picture.data()) & 15)) & 15);
    std::vector<uint8_t> frame(id == 142 ? 240000 : 120000);
    for (auto _ : state) {
        if (engine.EncodeFrame(frame.data(), aligned) != 0) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(frame.data());
    }
}

void FrameArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"id", "layout", "rgb"})->Unit(benchmark::kMillisecond);
    for (int id : {140, 142}) {
        b->Args({id, 1, 0});
        for (int layout : {1, 16, 8, 4}) b->Args({id, layout, 1});
    }
}

BENCHMARK(BM_EncodeFrameFromRaster)->Apply(FrameArgs);

}  // namespace

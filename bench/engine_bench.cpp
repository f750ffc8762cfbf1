// Whole-frame encode and decode of every DV variant through the engine, one thread. The
// comparison with libavcodec's DV codec is codec_side_by_side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dv/engine/dv_codec_engine.h"
#include "dv/engine/dv_library.h"
#include "dv/engine/dv_library_testing.h"
#include "dv/segment/cpu_dispatch_testing.h"

namespace {

struct Variant {
    const char* name;
    uint32_t id;
    uint32_t standard;
};

const Variant kVariants[] = {
    {"DV25_411_525", 140, 2}, {"DV25_411_625", 140, 8},
    {"DV25_420_625", 141, 8}, {"DV50_525", 142, 2},
    {"DV50_625", 142, 8},     {"DV25P_411_525", 143, 2},
    {"DV25P_411_625", 143, 8}, {"DV25P_420_625", 144, 8},
    {"DV50P_525", 147, 2},     {"DV50P_625", 147, 8},
};

// A column counts as built only if none of these three routines is a placeholder; one placeholder
// among them makes StartLibrary fall back to the portable column.
bool Complete(DispatchColumn column) {
    const DispatchTable t = DispatchColumnRoutines(column);
    using dvtest::AsAnyRoutine;
    return !dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.FetchAndForwardDCT)) &&
           !dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStore)) &&
           !dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.ZeroFill));
}

// The SIMD column when its bodies are built, else the portable one.
const char* StartLibrary() {
    // The static initialiser runs once, at the first benchmark, and later calls just return the
    // label. Within it the order matters: the reset comes first, then the column is forced, then
    // the library starts.
    static const char* column = [] {
        const bool simd = Complete(DispatchColumn::kSse2);
        dvtest::ResetDVLibraryState();
        dvtest::ForceDispatchColumn(simd ? DispatchColumn::kSse2 : DispatchColumn::kPortable);
        StartDVLibrary();
        return simd ? "sse2" : "portable";
    }();
    return column;
}

int Lines(const Variant& v) { return v.standard == 2 ? 480 : 576; }
// Ids 142 and 147 have double-size frames, 240000 or 288000 bytes; the other ids use the base
// size.
size_t FrameBytes(const Variant& v) {
    const size_t base = v.standard == 2 ? 120000 : 144000;
    return (v.id == 142 || v.id == 147) ? 2 * base : base;
}

// A picture with gradients, edges and noise, packed Y0 Cb Y1 Cr.
std::vector<uint8_t> Picture(int lines) {
    // The 16 spare bytes let Aligned move the start forward by up to 15 and still leave room for
    // the whole picture.
    std::vector<uint8_t> p(1440u * static_cast<size_t>(lines) + 16);
    std::mt19937 rng(4);
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < 720; ++x) {
            double v = 40 + 150.0 * x / 720 + 30 * std::sin(y * 0.05);
            if (x > 200 && x < 240) v = 220;
            // A checkerboard of 4 x 4 pixel squares, alternating 200 and 50, replaces the gradient
            // in this area. The noise of -12 to 12 is added afterwards, and luma is then clamped
            // to 16..235.
            if (x > 400 && x < 480 && y > 100 && y < 180) v = ((x / 4 + y / 4) & 1) ? 200 : 50;
            v += static_cast<int>(rng() % 25) - 12;
            p[1440u * y + 2 * x] = static_cast<uint8_t>(std::lround(std::fmax(16, std::fmin(235, v))));
            // Even x writes Cb and odd x writes Cr, which yields the Y0 Cb Y1 Cr order. The
            // amplitudes keep Cb within 68..188 and Cr within 78..178, so no clamp is needed.
            p[1440u * y + 2 * x + 1] =
                static_cast<uint8_t>((x & 1) ? 128 + 50 * std::cos(x * 0.0075 - y * 0.012)
                                             : 128 + 60 * std::sin(x * 0.01 + y * 0.01));
        }
    }
    return p;
}

struct Engine {
    explicit Engine(const Variant& v) {
        RasterFormatRecord r{};
        r.colorSpace = 4;
        r.colorComponentOrder = 1;
        r.resolution = 1;
        r.componentType = 1;
        r.bufferFieldOrder = 1;
        r.signalStandard = v.standard;
        CompInfo_t c{};
        c.compressionId = v.id;
        // Ids 143, 144 and 147 are described as one field of full height, the others as two of
        // half height: at 525 lines, 480 against 240. The height below divides by this count, so
        // it must be set first.
        c.fieldCount = (v.id == 143 || v.id == 144 || v.id == 147) ? 1 : 2;
        c.width = 720;
        c.height = static_cast<uint32_t>(Lines(v)) / c.fieldCount;
        c.signalStandard = v.standard;
        engine.InitializeCodec();
        engine.SetVideoStandard(v.standard == 2 ? 1 : 2);
        engine.SetFormats(&r, &c);
    }
    DVCodecEngine engine;
};

// Rounds the start up to a multiple of 16: a remainder of 5 moves it by 11, and the outer mask
// turns a remainder of 0 into no move. The pointer holds only while the vector isn't resized.
uint8_t* Aligned(std::vector<uint8_t>& b) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(b.data());
    return b.data() + ((16 - (a & 15)) & 15);
}

void BM_EncodeFrame(benchmark::State& state, Variant v) {
    // Starts the library before the engine below is built, and labels the result with the column
    // in use.
    state.SetLabel(StartLibrary());
    Engine e(v);
    std::vector<uint8_t> picture = Picture(Lines(v));
    std::vector<uint8_t> frame(FrameBytes(v));
    for (auto _ : state) {
        if (e.engine.EncodeFrame(frame.data(), Aligned(picture)) != 0) state.SkipWithError("encode failed");
        benchmark::DoNotOptimize(frame.data());
    }
}

void BM_DecodeFrame(benchmark::State& state, Variant v) {
    state.SetLabel(StartLibrary());
    Engine e(v);
    std::vector<uint8_t> picture = Picture(Lines(v));
    std::vector<uint8_t> frame(FrameBytes(v));
    // The input is made by the engine's own encoder, once and outside the timed loop, so only
    // decoding is measured.
    e.engine.EncodeFrame(frame.data(), Aligned(picture));
    std::vector<uint8_t> out(picture.size());
    for (auto _ : state) {
        if (e.engine.DecodeFrame(frame.data(), Aligned(out), static_cast<uint32_t>(frame.size())) != 0) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
}

void RegisterAll() {
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("EncodeFrame/") + v.name).c_str(), BM_EncodeFrame, v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DecodeFrame/") + v.name).c_str(), BM_DecodeFrame, v)
            ->Unit(benchmark::kMillisecond);
    }
}

// Registers the benchmarks while static objects are initialised, before main runs. The comma
// expression discards the void call and gives the constant its 0.
const int kRegistered = (RegisterAll(), 0);

}  // namespace

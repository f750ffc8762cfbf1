// Whole-frame encode and decode of every DV variant, one thread, and Debian's ffmpeg DV codec
// on the same pictures in the same run (per-frame time without its start-up: the difference
// between a run over many frames and a run over one frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    const char* ffPixFmt;
};

const Variant kVariants[] = {
    {"DV25_411_525", 140, 2, "yuv411p"}, {"DV25_411_625", 140, 8, "yuv411p"},
    {"DV25_420_625", 141, 8, "yuv420p"}, {"DV50_525", 142, 2, "yuv422p"},
    {"DV50_625", 142, 8, "yuv422p"},     {"DV25P_411_525", 143, 2, "yuv411p"},
    {"DV25P_411_625", 143, 8, "yuv411p"}, {"DV25P_420_625", 144, 8, "yuv420p"},
    {"DV50P_525", 147, 2, "yuv422p"},     {"DV50P_625", 147, 8, "yuv422p"},
};

bool Complete(DispatchColumn column) {
    const DispatchTable t = DispatchColumnRoutines(column);
    using dvtest::AsAnyRoutine;
    return !dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.FetchAndForwardDCT)) &&
           !dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.InverseDCTAndStore)) &&
           !dvtest::IsDispatchPlaceholder(AsAnyRoutine(t.ZeroFill));
}

// The SIMD column when its bodies are built, else the portable one.
const char* StartLibrary() {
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
size_t FrameBytes(const Variant& v) {
    const size_t base = v.standard == 2 ? 120000 : 144000;
    return (v.id == 142 || v.id == 147) ? 2 * base : base;
}

// A picture with gradients, edges and noise, packed Y0 Cb Y1 Cr.
std::vector<uint8_t> Picture(int lines) {
    std::vector<uint8_t> p(1440u * static_cast<size_t>(lines) + 16);
    std::mt19937 rng(4);
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < 720; ++x) {
            double v = 40 + 150.0 * x / 720 + 30 * std::sin(y * 0.05);
            if (x > 200 && x < 240) v = 220;
            if (x > 400 && x < 480 && y > 100 && y < 180) v = ((x / 4 + y / 4) & 1) ? 200 : 50;
            v += static_cast<int>(rng() % 25) - 12;
            p[1440u * y + 2 * x] = static_cast<uint8_t>(std::lround(std::fmax(16, std::fmin(235, v))));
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

uint8_t* Aligned(std::vector<uint8_t>& b) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(b.data());
    return b.data() + ((16 - (a & 15)) & 15);
}

void BM_EncodeFrame(benchmark::State& state, Variant v) {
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
    e.engine.EncodeFrame(frame.data(), Aligned(picture));
    std::vector<uint8_t> out(picture.size());
    for (auto _ : state) {
        if (e.engine.DecodeFrame(frame.data(), Aligned(out), static_cast<uint32_t>(frame.size())) != 0) {
            state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// ---- ffmpeg, as a black box ----

constexpr int kFfmpegFrames = 201;

struct FfmpegFiles {
    std::string dir;
    FfmpegFiles() {
        char pattern[] = "/tmp/dvengine_benchXXXXXX";
        if (mkdtemp(pattern) != nullptr) dir = pattern;
    }
    ~FfmpegFiles() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

FfmpegFiles& Files() {
    static FfmpegFiles files;
    return files;
}

double Seconds(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0) return -1;
    return std::chrono::duration<double>(t1 - t0).count();
}

void WriteRaw(const std::string& path, const std::vector<uint8_t>& picture, size_t bytes, int frames) {
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < frames; ++i) f.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(bytes));
}

std::string Ffmpeg() { return "/usr/bin/ffmpeg -nostdin -v error -y -threads 1 "; }

void BM_FfmpegEncodeFrame(benchmark::State& state, Variant v) {
    if (access("/usr/bin/ffmpeg", X_OK) != 0 || Files().dir.empty()) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    const std::vector<uint8_t> picture = Picture(Lines(v));
    const size_t bytes = 1440u * static_cast<size_t>(Lines(v));
    const std::string d = Files().dir + "/" + v.name;
    WriteRaw(d + "_1.yuv", picture, bytes, 1);
    WriteRaw(d + "_n.yuv", picture, bytes, kFfmpegFrames);
    const std::string size = v.standard == 2 ? "720x480" : "720x576";
    const std::string rate = v.standard == 2 ? "30000/1001" : "25";
    auto cmd = [&](const std::string& in, const std::string& out) {
        return Ffmpeg() + "-f rawvideo -pix_fmt yuyv422 -s " + size + " -r " + rate + " -i " + in +
               " -c:v dvvideo -threads 1 -pix_fmt " + v.ffPixFmt + " -f dv " + out + " 2>/dev/null";
    };
    for (auto _ : state) {
        const double one = Seconds(cmd(d + "_1.yuv", d + "_1.dv"));
        const double many = Seconds(cmd(d + "_n.yuv", d + "_n.dv"));
        if (one < 0 || many < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime((many - one) / (kFfmpegFrames - 1));
    }
}

void BM_FfmpegDecodeFrame(benchmark::State& state, Variant v) {
    if (access("/usr/bin/ffmpeg", X_OK) != 0 || Files().dir.empty()) {
        state.SkipWithError("ffmpeg not installed");
        return;
    }
    // ffmpeg decodes the engine's own frames.
    StartLibrary();
    Engine e(v);
    std::vector<uint8_t> picture = Picture(Lines(v));
    std::vector<uint8_t> frame(FrameBytes(v));
    e.engine.EncodeFrame(frame.data(), Aligned(picture));
    const std::string d = Files().dir + "/" + v.name;
    WriteRaw(d + "_1.dv", frame, frame.size(), 1);
    WriteRaw(d + "_n.dv", frame, frame.size(), kFfmpegFrames);
    auto cmd = [&](const std::string& in) {
        return Ffmpeg() + "-f dv -i " + in + " -threads 1 -f null - 2>/dev/null";
    };
    for (auto _ : state) {
        const double one = Seconds(cmd(d + "_1.dv"));
        const double many = Seconds(cmd(d + "_n.dv"));
        if (one < 0 || many < 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
        state.SetIterationTime((many - one) / (kFfmpegFrames - 1));
    }
}

void RegisterAll() {
    for (const Variant& v : kVariants) {
        benchmark::RegisterBenchmark((std::string("EncodeFrame/") + v.name).c_str(), BM_EncodeFrame, v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("DecodeFrame/") + v.name).c_str(), BM_DecodeFrame, v)
            ->Unit(benchmark::kMillisecond);
    }
    for (const Variant& v : kVariants) {
        if (v.id == 143 || v.id == 144 || v.id == 147) continue;  // same frames as interlaced
        benchmark::RegisterBenchmark((std::string("FfmpegEncodeFrame/") + v.name).c_str(),
                                     BM_FfmpegEncodeFrame, v)
            ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("FfmpegDecodeFrame/") + v.name).c_str(),
                                     BM_FfmpegDecodeFrame, v)
            ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
    }
}

const int kRegistered = (RegisterAll(), 0);

}  // namespace

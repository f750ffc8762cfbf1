// The engine and Debian's libavcodec DV codec side by side in one process, one thread each, on
// the same frames: per row (direction, variant, picture) every iteration runs the engine, the
// module (loaded and driven through the host path, adapter included) and libavcodec once each
// on the next frame, in an order that rotates, and times each call alone. The medians are
// printed per row with the speed ratio libavcodec / engine (above 1: the engine is faster).
//
// Decode: all three decode libavcodec-made DV frames, the engine and the module into 8-bit
// 4:2:2 (Y Cb Y Cr), libavcodec into its planar format. Encode: each from its native layout,
// the engine and the module from the 8-bit 4:2:2 raster, libavcodec from planar frames made
// from the same pictures.
//
//   build/release/bench/codec_side_by_side [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/codec_session.h"
#include "tests/support/engine_test_support.h"

namespace {

using enginetest::AlignedBytes;
using enginetest::Picture;

// The id and standard together select the engine's format, the module's format and the frame size.
// The planar format is used on the libavcodec side alone: it becomes the encoder's pixel format
// and picks the chroma branch in PlanarFrame.
struct Variant {
    const char* name;
    uint32_t id;
    uint32_t standard;  // 2: 525/60, 8: 625/50
    AVPixelFormat planar;
};

const Variant kVariants[] = {
    {"DV25 4:1:1 525", 140, 2, AV_PIX_FMT_YUV411P}, {"DV25 4:1:1 625", 140, 8, AV_PIX_FMT_YUV411P},
    {"DV25 4:2:0 625", 141, 8, AV_PIX_FMT_YUV420P}, {"DV50 525", 142, 2, AV_PIX_FMT_YUV422P},
    {"DV50 625", 142, 8, AV_PIX_FMT_YUV422P},
};

struct PictureKind {
    const char* name;
    Picture picture;
};
const PictureKind kPictures[] = {{"noisy detail", Picture::kDetail},
                                 {"smooth gradients", Picture::kGradient},
                                 {"hard colour edges", Picture::kEdges}};

constexpr int kFrames = 4;        // distinct frames per row, used in turn
constexpr int kIterations = 120;  // timed rounds per row
constexpr int kWarmUp = 8;        // untimed rounds first (first touches, caches, clocks)

int LinesOf(const Variant& v) { return v.standard == 2 ? 480 : 576; }
// 120000 bytes at 525 lines and 144000 at 625, doubled for id 142, so "DV50 625" gives 288000. The
// encode buffers have this size, and BM_Decode accepts a libavcodec packet only if it matches
// exactly.
size_t FrameBytesOf(const Variant& v) {
    return (v.standard == 2 ? 120000u : 144000u) * (v.id == 142 ? 2u : 1u);
}

// ---- libavcodec, as a black box through its public API ----

struct CodecContextFree {
    // The libav free functions take the address of a pointer and null it. The deleter passes the
    // address of its own parameter, which is enough because unique_ptr gives up its pointer
    // itself.
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using ContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

// Returns null when the codec is absent, the allocation fails or the open fails; a context already
// allocated is freed by its owner on the way out. The callers test for null before the first
// frame.
ContextPtr OpenLavc(const Variant& v, bool encoder) {
    const AVCodec* codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_DVVIDEO)
                                   : avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    if (codec == nullptr) return nullptr;
    ContextPtr c(avcodec_alloc_context3(codec));
    if (!c) return nullptr;
    // Must be set before avcodec_open2. One thread matches the other two codecs and avoids the
    // delay of frame threading, so each send can be followed at once by its receive.
    c->thread_count = 1;
    if (encoder) {
        c->width = 720;
        c->height = LinesOf(v);
        c->pix_fmt = v.planar;
        c->time_base = v.standard == 2 ? AVRational{1001, 30000} : AVRational{1, 25};
        // The inverse of the time base: 1001/30000 s a frame gives 30000/1001 frames a second.
        c->framerate = AVRational{c->time_base.den, c->time_base.num};
        c->sample_aspect_ratio = AVRational{1, 1};
    }
    if (avcodec_open2(c.get(), codec, nullptr) < 0) return nullptr;
    return c;
}

// The planar frame of a packed Y0 Cb Y1 Cr picture: chroma pairs averaged for 4:1:1, line
// pairs for 4:2:0.
FramePtr PlanarFrame(const Variant& v, const uint8_t* packed) {
    FramePtr f(av_frame_alloc());
    const int lines = LinesOf(v);
    f->format = v.planar;
    f->width = 720;
    f->height = lines;
    // The buffer is sized from format, width and height, so these are set first. The library
    // chooses the line sizes, which may exceed the visible width; the loops below therefore step
    // by linesize and not by 720.
    if (av_frame_get_buffer(f.get(), 32) < 0) return nullptr;
    for (int y = 0; y < lines; ++y) {
        const uint8_t* in = packed + static_cast<size_t>(y) * 1440;
        uint8_t* luma = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        for (int x = 0; x < 720; ++x) luma[x] = in[2 * x];
    }
    auto chroma = [&](int y, int k, int c) { return packed[static_cast<size_t>(y) * 1440 + 4 * k + c]; };
    for (int plane = 1; plane <= 2; ++plane) {
        const int c = plane == 1 ? 1 : 3;
        // 4:2:0 has half the chroma lines, 288 for 576; the other two formats keep them all.
        for (int y = 0; y < (v.planar == AV_PIX_FMT_YUV420P ? lines / 2 : lines); ++y) {
            uint8_t* out = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
            if (v.planar == AV_PIX_FMT_YUV422P) {
                for (int k = 0; k < 360; ++k) out[k] = chroma(y, k, c);
            } else if (v.planar == AV_PIX_FMT_YUV411P) {
                // Pairs 2k and 2k + 1 merge, 360 samples a line becoming 180. Adding 1 rounds
                // halves up: 100 and 101 give 202 / 2 = 101. The sum is formed in int, so it can't
                // wrap at 255.
                for (int k = 0; k < 180; ++k) out[k] = static_cast<uint8_t>((chroma(y, 2 * k, c) + chroma(y, 2 * k + 1, c) + 1) / 2);
            } else {
                for (int k = 0; k < 360; ++k) out[k] = static_cast<uint8_t>((chroma(2 * y, k, c) + chroma(2 * y + 1, k, c) + 1) / 2);
            }
        }
    }
    return f;
}

// Expects one packet for each frame sent; a codec that asks for more input counts as failed. The
// packet stays filled for the caller, who either keeps it as decoder input or unreferences it
// before the next round.
bool LavcEncode(AVCodecContext* c, const AVFrame* frame, AVPacket* packet) {
    if (avcodec_send_frame(c, frame) < 0) return false;
    const bool ok = avcodec_receive_packet(c, packet) == 0;
    return ok;
}

// The decoded picture is released here, within the timed call, so the same AVFrame serves every
// round. Only success is reported, and the samples are not looked at.
bool LavcDecode(AVCodecContext* c, const AVPacket* packet, AVFrame* frame) {
    if (avcodec_send_packet(c, packet) < 0) return false;
    const bool ok = avcodec_receive_frame(c, frame) == 0;
    av_frame_unref(frame);
    return ok;
}

// ---- rows ----

struct Row {
    std::string direction, variant, picture;
    // Lowest ratio libavcodec / engine that PrintTable accepts without the mark "below";
    // RegisterAll sets 1.5 for decode and 2.0 for encode.
    double goal = 0;
    std::vector<double> engine, module, lavc;  // ms per call
};

// Benchmarks are given an index and not a reference, because the vector can move its rows while
// RegisterAll is still adding to it. Once registration is over it no longer grows, so the
// reference from FreshRow stays valid during a run.
std::vector<Row>& Rows() {
    static std::vector<Row> rows;
    return rows;
}

// A row's samples of an earlier run of its benchmark are dropped: the last run counts.
Row& FreshRow(size_t index) {
    Row& row = Rows()[index];
    row.engine.clear();
    row.module.clear();
    row.lavc.clear();
    return row;
}

// Takes a copy, so sorting leaves the row's samples in the order they were measured. With 120
// samples it averages the sorted values at indices 59 and 60; an empty list gives 0.
double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

template <typename F>
double TimeMs(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// The pictures of a row, packed 8-bit 4:2:2 with 1440-byte lines.
std::vector<AlignedBytes> Pictures(const Variant& v, Picture kind) {
    std::vector<AlignedBytes> pictures;
    for (int i = 0; i < kFrames; ++i) {
        pictures.emplace_back(1440u * static_cast<size_t>(LinesOf(v)));
        // The last argument is 11, 18, 25 and 32 for the four pictures, the same in every run, so
        // encode and decode rows of one variant and kind start from the same pictures.
        enginetest::FillPicture(pictures.back().data(), LinesOf(v), kind, 11 + 7 * i);
    }
    return pictures;
}

// The raster is written only when the format is found, so callers must test the result for null
// before they use either.
const zmkhost::CompressedFormatInfo* OpenModule(zmkhost::CodecSession& session, const Variant& v,
                                                 zmkhost::RasterSpec* raster) {
    if (session.Open(DV_MODULE_PATH) != kZmkOk) return nullptr;
    const zmkhost::CompressedFormatInfo* f = session.FindFormat(v.id, v.standard);
    if (f != nullptr) *raster = zmkhost::RasterFor(*f, 1);
    return f;
}

// Runs the three timed calls of one round in the order that starts at `first`.
template <typename A, typename B, typename C>
void Round(int first, A&& a, B&& b, C&& c) {
    // With first = 1 the order is b, c, a. The order repeats every 3 rounds and the picture every
    // 4, so each of the 12 combinations comes up 10 times in 120 rounds, and no codec is tied to
    // one place or picture.
    for (int k = 0; k < 3; ++k) {
        switch ((first + k) % 3) {
            case 0: a(); break;
            case 1: b(); break;
            default: c(); break;
        }
    }
}

void BM_Encode(benchmark::State& state, Variant v, PictureKind kind, size_t rowIndex) {
    Row& row = FreshRow(rowIndex);
    const std::vector<AlignedBytes> pictures = Pictures(v, kind.picture);

    enginetest::OpenEngine engine(enginetest::FindCompInfo(v.id, v.standard),
                                  enginetest::YuvRaster(1));
    zmkhost::CodecSession session;
    zmkhost::RasterSpec raster;
    const zmkhost::CompressedFormatInfo* format = OpenModule(session, v, &raster);
    ContextPtr lavc = OpenLavc(v, true);
    std::vector<FramePtr> planar;
    for (const AlignedBytes& p : pictures) planar.push_back(PlanarFrame(v, p.data()));
    PacketPtr packet(av_packet_alloc());
    // The order of the tests matters: format is dereferenced in the negotiation, so its null test
    // has to come first.
    if (engine.openStatus != 0 || format == nullptr || session.NegotiateEncode(*format, raster) != 0 ||
        !lavc || !planar.back()) {
        state.SkipWithError("set-up failed");
        return;
    }
    AlignedBytes ours(FrameBytesOf(v)), viaModule(FrameBytesOf(v));
    bool ok = true;
    // Eight rounds take each of the four pictures twice through all three codecs. Results are
    // gathered with &=, which doesn't short-circuit, so every call runs even after a failure.
    for (int w = 0; w < kWarmUp; ++w) {
        const int f = w % kFrames;
        ok &= engine.engine.EncodeFrame(ours.data(), pictures[f].data()) == 0;
        ok &= session.Encode(pictures[f].data(), viaModule.data(), viaModule.size()) == 0;
        // Time stamps must keep rising although only four frames are reused: warm-up takes 0 to 7,
        // and the timed rounds go on from 8.
        planar[f]->pts = w;
        ok &= LavcEncode(lavc.get(), planar[f].get(), packet.get());
        av_packet_unref(packet.get());
    }
    int i = 0;
    for (auto _ : state) {
        const int f = i % kFrames;
        // Kept outside the lambdas because the engine may run first, second or last in the round,
        // while its time is needed after all three.
        double engineMs = 0;
        Round(
            i,
            [&] { engineMs = TimeMs([&] { ok &= engine.engine.EncodeFrame(ours.data(), pictures[f].data()) == 0; }); },
            [&] {
                row.module.push_back(TimeMs([&] {
                    ok &= session.Encode(pictures[f].data(), viaModule.data(), viaModule.size()) == 0;
                }));
            },
            [&] {
                planar[f]->pts = kWarmUp + i;
                row.lavc.push_back(TimeMs([&] { ok &= LavcEncode(lavc.get(), planar[f].get(), packet.get()); }));
                // Done after the clock has stopped, so releasing the packet isn't charged to
                // libavcodec.
                av_packet_unref(packet.get());
            });
        row.engine.push_back(engineMs);
        // The framework wants seconds. Its own report therefore shows the engine's time alone; the
        // other two appear only in the final table.
        state.SetIterationTime(engineMs / 1000);
        ++i;
    }
    if (!ok) state.SkipWithError("a codec failed");
}

void BM_Decode(benchmark::State& state, Variant v, PictureKind kind, size_t rowIndex) {
    Row& row = FreshRow(rowIndex);
    const std::vector<AlignedBytes> pictures = Pictures(v, kind.picture);

    // The frames: libavcodec's encodes of the pictures, each in a packet of its own.
    ContextPtr encoder = OpenLavc(v, true);
    ContextPtr lavc = OpenLavc(v, false);
    std::vector<PacketPtr> packets;
    std::vector<AlignedBytes> frames;
    bool ok = encoder && lavc;
    for (int k = 0; ok && k < kFrames; ++k) {
        FramePtr planar = PlanarFrame(v, pictures[k].data());
        packets.emplace_back(av_packet_alloc());
        // Evaluated left to right, so a null frame is never sent. The size test also covers the
        // copy below, which reads exactly FrameBytesOf bytes.
        ok = planar && LavcEncode(encoder.get(), planar.get(), packets.back().get()) &&
             static_cast<size_t>(packets.back()->size) == FrameBytesOf(v);
        if (ok) {
            frames.emplace_back(FrameBytesOf(v));
            // The engine and the module read this aligned copy, libavcodec the packet itself, so
            // all three decode identical bytes.
            std::memcpy(frames.back().data(), packets.back()->data, FrameBytesOf(v));
        }
    }
    enginetest::OpenEngine engine(enginetest::FindCompInfo(v.id, v.standard),
                                  enginetest::YuvRaster(1));
    zmkhost::CodecSession session;
    zmkhost::RasterSpec raster;
    const zmkhost::CompressedFormatInfo* format = OpenModule(session, v, &raster);
    if (!ok || engine.openStatus != 0 || format == nullptr ||
        session.NegotiateDecode(*format, raster) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Allocated after the set-up check, since raster.Bytes() means something only once OpenModule
    // has filled the raster.
    AlignedBytes ours(1440u * static_cast<size_t>(LinesOf(v))), viaModule(raster.Bytes());
    FramePtr decoded(av_frame_alloc());
    const uint32_t frameBytes = static_cast<uint32_t>(FrameBytesOf(v));
    for (int w = 0; w < kWarmUp; ++w) {
        const int f = w % kFrames;
        ok &= engine.engine.DecodeFrame(frames[f].data(), ours.data(), frameBytes) == 0;
        ok &= session.Decode(frames[f].data(), frameBytes, viaModule.data(), false) == 0;
        ok &= LavcDecode(lavc.get(), packets[f].get(), decoded.get());
    }
    int i = 0;
    for (auto _ : state) {
        const int f = i % kFrames;
        double engineMs = 0;
        Round(
            i,
            [&] {
                engineMs = TimeMs([&] {
                    ok &= engine.engine.DecodeFrame(frames[f].data(), ours.data(), frameBytes) == 0;
                });
            },
            [&] {
                row.module.push_back(TimeMs([&] {
                    ok &= session.Decode(frames[f].data(), frameBytes, viaModule.data(), false) == 0;
                }));
            },
            [&] { row.lavc.push_back(TimeMs([&] { ok &= LavcDecode(lavc.get(), packets[f].get(), decoded.get()); })); });
        row.engine.push_back(engineMs);
        state.SetIterationTime(engineMs / 1000);
        ++i;
    }
    if (!ok) state.SkipWithError("a codec failed");
}

void RegisterAll() {
    for (const char* direction : {"decode", "encode"}) {
        const bool decode = direction[0] == 'd';
        for (const Variant& v : kVariants) {
            for (const PictureKind& kind : kPictures) {
                // The row is added before its benchmark is registered, so size() - 1 is its index.
                // Two directions, five variants and three pictures make 30 rows, printed in this
                // order.
                Rows().push_back(Row{direction, v.name, kind.name, decode ? 1.5 : 2.0, {}, {}, {}});
                std::string name = std::string(direction) + "/" + v.name + "/" + kind.name;
                // Gives names without spaces for the filter, such as
                // decode/DV25_4:1:1_525/noisy_detail.
                std::replace(name.begin(), name.end(), ' ', '_');
                benchmark::RegisterBenchmark(name.c_str(), decode ? BM_Decode : BM_Encode, v, kind,
                                             Rows().size() - 1)
                    ->UseManualTime()
                    ->Iterations(kIterations)
                    ->Unit(benchmark::kMillisecond);
            }
        }
    }
}

void PrintTable() {
    std::printf("\n%-7s %-15s %-18s %9s %9s %9s %7s %7s\n", "", "variant", "picture", "engine",
                "module", "lavc", "ratio", "goal");
    for (const Row& r : Rows()) {
        // Rows left out by the filter, or whose set-up failed, have no samples and are not
        // printed.
        if (r.engine.empty()) continue;
        const double e = Median(r.engine), m = Median(r.module), l = Median(r.lavc);
        const double ratio = e > 0 ? l / e : 0;
        // The goal is compared with the unrounded ratio: 1.996 prints as 2.00x and is still marked
        // below a goal of 2.0.
        std::printf("%-7s %-15s %-18s %6.3f ms %6.3f ms %6.3f ms %6.2fx %5.1fx%s\n",
                    r.direction.c_str(), r.variant.c_str(), r.picture.c_str(), e, m, l, ratio,
                    r.goal, ratio >= r.goal ? "" : "  below");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!enginetest::StartLibraryWithColumn(enginetest::WorkingColumn())) {
        std::fprintf(stderr, "the DV library did not start\n");
        return 1;
    }
    av_log_set_level(AV_LOG_ERROR);
    RegisterAll();
    // Takes the framework's own flags out of argv, so whatever remains is unknown and ends the
    // program before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    PrintTable();
    return 0;
}

// Decoding into RGB rasters (8-bit, 16-bit, 10-in-16 and 2.14) through the loaded module, as the
// host does it: DV frames of every sampling into B G R A and A R G B rasters with the chroma
// filter off and on (4:1:1 then takes the planar line road, except into 16-bit RGB),
// compared with the test's own Q14 Rec.601 conversion of an independent decoder's planar
// YCbCr decode of the same frames (Debian's ffmpeg as a black box; its own RGB output expands
// the range and is not comparable).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/codec_session.h"
#include "host/raster_layouts.h"
#include "host/test_picture.h"

namespace {

namespace fs = std::filesystem;
using zmkhost::CodecSession;
using zmkhost::CompressedFormatInfo;
using zmkhost::RasterSpec;

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("dvcodec-rgb-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// 16-byte aligned buffer of exactly the bytes asked for.
struct Aligned {
    std::vector<uint8_t> storage;
    uint8_t* data;
    size_t size;
    explicit Aligned(size_t n, uint8_t fill = 0xA5) : storage(n + 16, fill), size(n) {
        data = storage.data() + ((16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16);
    }
};

struct Variant {
    const char* name;
    uint32_t standard;  // 2: 525/60, 8: 625/50
    uint32_t lines;
    const char* pixFmt;  // the independent decoder's native planar layout
    uint32_t chromaStep;   // pixels per chroma sample horizontally
    uint32_t chromaLines;  // picture lines per chroma line
    double minPsnr;
};

// Measured (against the unrounded reference): 8-bit RGB DV50 55.0-55.2 dB, 4:1:1 51.0 dB
// (47.6 with the chroma filter: the planar line road and the filter widen the chroma
// otherwise than the reference), field-based 4:2:0 38.4 dB (the reference repeats frame
// chroma lines; the raster chroma filter of the 8-bit layout mixes the fields' chroma);
// 16-bit and 10-in-16 RGB DV50 56.4-57.2 dB, 4:1:1 46.1-46.3 dB (49.0 on the 10-in-16 line
// road; no raster chroma filter smooths the widened chroma), 4:2:0 44.6-44.8 dB; 2.14 RGB
// DV50 56.7-56.9 dB, 4:1:1 51.0 dB (47.6 on the line road), 4:2:0 37.4 dB (its raster chroma
// filter runs, as for 8-bit RGB). Bounds below the lowest of each variant.
constexpr Variant kVariants[] = {
    {"DV 50", 2, 480, "yuv422p", 2, 1, 50.0},
    {"DV 50", 8, 576, "yuv422p", 2, 1, 50.0},
    {"DV 25 411", 2, 480, "yuv411p", 4, 1, 45.0},
    {"DV 25 420", 8, 576, "yuv420p", 2, 2, 36.0},
};

double Clip255(double v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Q14 Rec.601 video-range conversion of a planar frame (unrounded, on the 8-bit scale),
// chroma interpolated linearly between its co-sited samples horizontally and repeated
// vertically.
std::vector<double> ReferenceRgb(const std::vector<uint8_t>& planar, const Variant& v) {
    const uint32_t w = 720, h = v.lines, cw = w / v.chromaStep, ch = h / v.chromaLines;
    const uint8_t* y = planar.data();
    const uint8_t* cb = y + w * h;
    const uint8_t* cr = cb + cw * ch;
    std::vector<double> rgb(3u * w * h);
    for (uint32_t l = 0; l < h; ++l)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t row = (l / v.chromaLines) * cw, i = x / v.chromaStep, f = x % v.chromaStep;
            const uint32_t j = std::min(i + 1, cw - 1);
            auto c = [&](const uint8_t* p) {
                return (static_cast<int>(p[row + i]) * static_cast<int>(v.chromaStep - f) +
                        static_cast<int>(p[row + j]) * static_cast<int>(f) + static_cast<int>(v.chromaStep / 2)) /
                       static_cast<int>(v.chromaStep);
            };
            const double yq = 16384.0 * y[l * w + x], b = c(cb) - 128, r = c(cr) - 128;
            double* out = &rgb[3u * (l * w + x)];
            out[0] = Clip255((yq + 22458 * r) / 16384);
            out[1] = Clip255((yq - 5512 * b - 11439 * r) / 16384);
            out[2] = Clip255((yq + 28384 * b) / 16384);
        }
    return rgb;
}

// A decoded RGB layout: bytes a component, the 8-bit scale of a component, opaque alpha.
struct RgbLayout {
    const char* name;
    uint32_t componentBytes;
    double scale;  // component / scale is the 8-bit value (2.14: 16 + the signed word / scale)
    uint32_t alpha;
    bool fixed214 = false;
};
constexpr RgbLayout kLayouts[] = {
    {"bgra", 1, 1.0, 255},          {"argb", 1, 1.0, 255},          {"bgra64le", 2, 257.0, 65535},
    {"argb-16", 2, 257.0, 65535},   {"bgra-10in16", 2, 256.0, 65535}, {"argb-10in16", 2, 256.0, 65535},
    {"bgra-2.14", 2, 16384 / 219.0, 16384, true}, {"argb-2.14", 2, 16384 / 219.0, 16384, true},
};

double As8(const RgbLayout& layout, uint32_t component) {
    if (layout.fixed214) return 16 + static_cast<int16_t>(component) / layout.scale;
    return component / layout.scale;
}

uint32_t ComponentAt(const uint8_t* p, uint32_t bytes) {
    if (bytes == 1) return *p;
    uint16_t w;
    std::memcpy(&w, p, 2);
    return w;
}

// A frame of the test picture (frame index `frame`), encoded through an 8-bit raster.
std::vector<uint8_t> EncodeTestFrame(CodecSession& s, const CompressedFormatInfo& f, uint32_t frame) {
    const RasterSpec uyvy = zmkhost::RasterFor(f, 2);
    Aligned source(uyvy.Bytes()), dif(f.frameBytes);
    FillTestPicture(source.data, uyvy.width, uyvy.lines, uyvy.rowBytes, 2, frame);
    EXPECT_EQ(s.NegotiateEncode(f, uyvy), 0u);
    EXPECT_EQ(s.Encode(source.data, dif.data, dif.size), 0u) << s.TakeLog();
    return std::vector<uint8_t>(dif.data, dif.data + dif.size);
}

// The independent decoder's raw output of one DV frame in `pixFmt` (with its scaler options),
// empty when it fails.
std::vector<uint8_t> IndependentDecode(const TempDir& dir, const std::vector<uint8_t>& dv, const std::string& options) {
    const fs::path in = dir.path / "frame.dv", out = dir.path / "frame.raw";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(dv.data()), dv.size());
    const std::string command = "ffmpeg -v fatal -y -f dv -i " + in.string() + " -f rawvideo " + options + " " +
                                out.string() + " 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream file(out, std::ios::binary);
    return std::vector<uint8_t>{std::istreambuf_iterator<char>(file), {}};
}

TEST(RgbDecodeEndToEnd, CloseToAnIndependentPlanarDecode) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    CodecSession s;
    ASSERT_EQ(s.Open(DV_MODULE_PATH), kZmkOk);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(std::string(v.name) + (v.standard == 2 ? " 525" : " 625"));
        const CompressedFormatInfo* f = s.FindFormat(v.name, v.standard);
        ASSERT_NE(f, nullptr);

        const std::vector<uint8_t> dv = EncodeTestFrame(s, *f, 3);
        const std::vector<uint8_t> planar = IndependentDecode(dir, dv, std::string("-pix_fmt ") + v.pixFmt);
        ASSERT_EQ(planar.size(), 720u * v.lines + 2u * (720 / v.chromaStep) * (v.lines / v.chromaLines));
        const std::vector<double> reference = ReferenceRgb(planar, v);

        for (const RgbLayout& layout : kLayouts)
            for (bool filter : {false, true}) {
                SCOPED_TRACE(std::string(layout.name) + (filter ? " chroma filter" : ""));
                const RasterSpec spec = zmkhost::RasterFor(*f, *zmkhost::FindRasterLayout(layout.name));
                ASSERT_EQ(spec.componentOrder, std::string(layout.name).rfind("bgra", 0) == 0 ? 8u : 4u);
                ASSERT_EQ(spec.lines, v.lines);
                Aligned raster(spec.Bytes());
                ASSERT_EQ(s.NegotiateDecode(*f, spec), 0u);
                std::vector<uint8_t> frame = dv;
                ASSERT_EQ(s.Decode(frame.data(), frame.size(), raster.data, filter), 0u) << s.TakeLog();
                const bool bgra = spec.componentOrder == 8;
                const uint32_t n = layout.componentBytes;
                const int pr = bgra ? 2 : 1, pg = bgra ? 1 : 2, pb = bgra ? 0 : 3, pa = bgra ? 3 : 0;
                double sum = 0;
                size_t opaque = 0;
                for (uint32_t l = 0; l < spec.lines; ++l)
                    for (uint32_t x = 0; x < spec.width; ++x) {
                        const uint8_t* px = raster.data + size_t{l} * spec.rowBytes + 4u * n * x;
                        const double* want = &reference[3u * (l * 720u + x)];
                        opaque += ComponentAt(px + n * pa, n) == layout.alpha;
                        const int places[3] = {pr, pg, pb};
                        for (int k = 0; k < 3; ++k) {
                            const double d = As8(layout, ComponentAt(px + n * places[k], n)) - want[k];
                            sum += d * d;
                        }
                    }
                EXPECT_EQ(opaque, size_t{spec.width} * spec.lines) << "opaque alpha everywhere";
                const double mse = sum / (3.0 * spec.width * spec.lines);
                const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
                EXPECT_GE(psnr, v.minPsnr);
                RecordProperty(std::string(v.name) + "_" + layout.name + (filter ? "_filter" : ""), std::to_string(psnr));
                std::printf("  %s %s %s%s: %.2f dB\n", v.name, v.standard == 2 ? "525" : "625", layout.name,
                            filter ? " filter" : "", psnr);
            }
    }
}

// 2.14 RGB (B G R A and A R G B) against the independent decoder's own full-range 16-bit RGB
// of the same frames (bgra64le): 2.14 maps video black and white to 0 and 16384 (1.0), so
// clamp(w, 0, 16384) x 65535 / 16384 is on the decoder's scale. Every sampling on both
// systems, the chroma filter off and on for 4:1:1 (the planar line road), frame rasters and
// fields stored apart with a gap, rows padded; the padding and the gap stay untouched.
TEST(RgbDecodeEndToEnd, FixedPointRgbCloseToTheDecodersOwnRgb) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    struct FixedVariant {
        const char* name;
        uint32_t standard, lines;
        double minPsnr;
    };
    // Measured (the decoder's bilinear chroma with full chroma interpolation, the closest of
    // its scalers to ours): DV50 40.2 dB, 4:1:1 37.5 dB (36.8 with the chroma filter), 4:2:0
    // 36.0 dB; the rest is the two decoders' chroma upsampling at the picture's colour edges.
    constexpr FixedVariant kFixed[] = {
        {"DV 50", 2, 480, 38.0},     {"DV 50", 8, 576, 38.0},     {"DV 25 411", 2, 480, 35.0},
        {"DV 25 411", 8, 576, 35.0}, {"DV 25 420", 8, 576, 34.0},
    };
    TempDir dir;
    CodecSession s;
    ASSERT_EQ(s.Open(DV_MODULE_PATH), kZmkOk);
    for (const FixedVariant& v : kFixed) {
        SCOPED_TRACE(std::string(v.name) + (v.standard == 2 ? " 525" : " 625"));
        const CompressedFormatInfo* f = s.FindFormat(v.name, v.standard);
        ASSERT_NE(f, nullptr);
        const std::vector<uint8_t> dv = EncodeTestFrame(s, *f, 4);
        const std::vector<uint8_t> reference =
            IndependentDecode(dir, dv, "-sws_flags bilinear+accurate_rnd+full_chroma_int -pix_fmt bgra64le");
        ASSERT_EQ(reference.size(), 8u * 720 * v.lines);

        const bool filterRoad = std::string(v.name) == "DV 25 411";
        for (const char* layout : {"bgra-2.14", "argb-2.14"})
            for (uint32_t fieldOrder : {1u, 4u})
                for (bool filter : {false, true}) {
                    if (filter && !filterRoad) continue;
                    SCOPED_TRACE(::testing::Message() << layout << " field order " << fieldOrder
                                                      << (filter ? " chroma filter" : ""));
                    RasterSpec spec = zmkhost::RasterFor(*f, *zmkhost::FindRasterLayout(layout));
                    spec.fieldOrder = fieldOrder;
                    spec.rowBytes = 8 * 720 + 48;
                    spec.interFieldGap = fieldOrder == 4 ? 96 : 0;
                    Aligned raster(spec.Bytes());
                    ASSERT_EQ(s.NegotiateDecode(*f, spec), 0u);
                    std::vector<uint8_t> frame = dv;
                    ASSERT_EQ(s.Decode(frame.data(), frame.size(), raster.data, filter), 0u) << s.TakeLog();

                    // Buffer row i: frame line i, or with the fields apart (host order 4) the odd
                    // frame lines first, then the even ones.
                    const bool bgra = spec.componentOrder == 8;
                    const int places[3] = {bgra ? 2 : 1, bgra ? 1 : 2, bgra ? 0 : 3};
                    std::vector<bool> picture(spec.Bytes(), false);
                    const std::vector<zmkhost::RasterRows> runs = zmkhost::RasterRowRuns(spec);
                    double sum = 0;
                    uint32_t row = 0;
                    for (const zmkhost::RasterRows& run : runs)
                        for (uint32_t r = 0; r < run.count; ++r, ++row) {
                            const uint32_t half = spec.lines / 2;
                            const uint32_t l = runs.size() == 1 ? row : (row < half ? 2 * row + 1 : 2 * (row - half));
                            const size_t at = run.offset + r * run.stride;
                            std::fill(picture.begin() + at, picture.begin() + at + run.bytes, true);
                            for (uint32_t x = 0; x < 720; ++x) {
                                const uint8_t* px = raster.data + at + 8 * x;
                                const uint8_t* want = &reference[8 * (size_t{l} * 720 + x)];
                                const uint32_t wantPlaces[3] = {2, 1, 0};  // bgra64le: B G R A
                                for (int k = 0; k < 3; ++k) {
                                    int16_t w;
                                    std::memcpy(&w, px + 2 * places[k], 2);
                                    const double got = std::clamp<int>(w, 0, 16384) * 65535.0 / 16384;
                                    const double d = got - ComponentAt(want + 2 * wantPlaces[k], 2);
                                    sum += d * d;
                                }
                            }
                        }
                    size_t touched = 0;
                    for (size_t i = 0; i < spec.Bytes(); ++i) touched += !picture[i] && raster.data[i] != 0xA5;
                    EXPECT_EQ(touched, 0u) << "padding or gap written";
                    const double mse = sum / (3.0 * 720 * spec.lines);
                    const double psnr = mse == 0 ? 99.0 : 10 * std::log10(65535.0 * 65535.0 / mse);
                    EXPECT_GE(psnr, v.minPsnr);
                    std::printf("  %s %s %s field order %u%s: %.2f dB\n", v.name, v.standard == 2 ? "525" : "625",
                                layout, fieldOrder, filter ? " filter" : "", psnr);
                }
    }
}

}  // namespace

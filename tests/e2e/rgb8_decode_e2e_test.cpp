// Decoding into 8-bit RGB rasters through the loaded module, as the host does it: DV frames
// of every sampling into B G R A and A R G B rasters with the chroma filter off and on (4:1:1
// then takes the planar line road), compared with the test's own Q14 Rec.601 conversion of an
// independent decoder's planar YCbCr decode of the same frames (Debian's ffmpeg as a black
// box; its own RGB output expands the range and is not comparable).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
        path = fs::temp_directory_path() / ("dvcodec-rgb8-" + std::to_string(::getpid()));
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

// Measured: DV50 54.5-54.7 dB; 4:1:1 50.7 dB (47.8 with the chroma filter: the planar line
// road and the filter widen the chroma otherwise than the reference); field-based 4:2:0
// 38.4 dB (the reference repeats frame chroma lines). Bounds a few dB below.
constexpr Variant kVariants[] = {
    {"DV 50", 2, 480, "yuv422p", 2, 1, 50.0},
    {"DV 50", 8, 576, "yuv422p", 2, 1, 50.0},
    {"DV 25 411", 2, 480, "yuv411p", 4, 1, 45.0},
    {"DV 25 420", 8, 576, "yuv420p", 2, 2, 36.0},
};

int Clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Q14 Rec.601 video-range conversion of a planar frame, chroma interpolated linearly between
// its co-sited samples horizontally and repeated vertically.
std::vector<uint8_t> ReferenceRgb(const std::vector<uint8_t>& planar, const Variant& v) {
    const uint32_t w = 720, h = v.lines, cw = w / v.chromaStep, ch = h / v.chromaLines;
    const uint8_t* y = planar.data();
    const uint8_t* cb = y + w * h;
    const uint8_t* cr = cb + cw * ch;
    std::vector<uint8_t> rgb(3u * w * h);
    for (uint32_t l = 0; l < h; ++l)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t row = (l / v.chromaLines) * cw, i = x / v.chromaStep, f = x % v.chromaStep;
            const uint32_t j = std::min(i + 1, cw - 1);
            auto c = [&](const uint8_t* p) {
                return (static_cast<int>(p[row + i]) * static_cast<int>(v.chromaStep - f) +
                        static_cast<int>(p[row + j]) * static_cast<int>(f) + static_cast<int>(v.chromaStep / 2)) /
                       static_cast<int>(v.chromaStep);
            };
            const int yq = 16384 * y[l * w + x], b = c(cb) - 128, r = c(cr) - 128;
            uint8_t* out = &rgb[3u * (l * w + x)];
            out[0] = static_cast<uint8_t>(Clip255((yq + 22458 * r + 8192) >> 14));
            out[1] = static_cast<uint8_t>(Clip255((yq - 5512 * b - 11439 * r + 8192) >> 14));
            out[2] = static_cast<uint8_t>(Clip255((yq + 28384 * b + 8192) >> 14));
        }
    return rgb;
}

TEST(Rgb8DecodeEndToEnd, CloseToAnIndependentPlanarDecode) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    CodecSession s;
    ASSERT_EQ(s.Open(DV_MODULE_PATH), kZmkOk);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(std::string(v.name) + (v.standard == 2 ? " 525" : " 625"));
        const CompressedFormatInfo* f = s.FindFormat(v.name, v.standard);
        ASSERT_NE(f, nullptr);

        // A frame of the test picture, encoded through an 8-bit raster.
        const RasterSpec uyvy = zmkhost::RasterFor(*f, 2);
        Aligned source(uyvy.Bytes()), dif(f->frameBytes);
        FillTestPicture(source.data, uyvy.width, uyvy.lines, uyvy.rowBytes, 2, 3);
        ASSERT_EQ(s.NegotiateEncode(*f, uyvy), 0u);
        ASSERT_EQ(s.Encode(source.data, dif.data, dif.size), 0u) << s.TakeLog();
        const std::vector<uint8_t> dv(dif.data, dif.data + dif.size);

        const fs::path in = dir.path / "frame.dv", out = dir.path / "frame.yuv";
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(dv.data()), dv.size());
        ASSERT_EQ(std::system(("ffmpeg -v fatal -y -f dv -i " + in.string() + " -f rawvideo -pix_fmt " + v.pixFmt +
                               " " + out.string() + " 2>&1")
                                  .c_str()),
                  0);
        std::ifstream planarFile(out, std::ios::binary);
        const std::vector<uint8_t> planar{std::istreambuf_iterator<char>(planarFile), {}};
        ASSERT_EQ(planar.size(), 720u * v.lines + 2u * (720 / v.chromaStep) * (v.lines / v.chromaLines));
        const std::vector<uint8_t> reference = ReferenceRgb(planar, v);

        for (const char* layout : {"bgra", "argb"})
            for (bool filter : {false, true}) {
                SCOPED_TRACE(std::string(layout) + (filter ? " chroma filter" : ""));
                const RasterSpec spec = zmkhost::RasterFor(*f, *zmkhost::FindRasterLayout(layout));
                ASSERT_EQ(spec.componentOrder, std::string(layout) == "bgra" ? 8u : 4u);
                ASSERT_EQ(spec.lines, v.lines);
                Aligned raster(spec.Bytes());
                ASSERT_EQ(s.NegotiateDecode(*f, spec), 0u);
                std::vector<uint8_t> frame = dv;
                ASSERT_EQ(s.Decode(frame.data(), frame.size(), raster.data, filter), 0u) << s.TakeLog();
                const bool bgra = spec.componentOrder == 8;
                const int pr = bgra ? 2 : 1, pg = bgra ? 1 : 2, pb = bgra ? 0 : 3, pa = bgra ? 3 : 0;
                double sum = 0;
                size_t opaque = 0;
                for (uint32_t l = 0; l < spec.lines; ++l)
                    for (uint32_t x = 0; x < spec.width; ++x) {
                        const uint8_t* px = raster.data + size_t{l} * spec.rowBytes + 4u * x;
                        const uint8_t* want = &reference[3u * (l * 720u + x)];
                        opaque += px[pa] == 255;
                        for (const auto& [got, ref] : {std::pair{px[pr], want[0]}, std::pair{px[pg], want[1]},
                                                        std::pair{px[pb], want[2]}})
                            sum += (got - ref) * double(got - ref);
                    }
                EXPECT_EQ(opaque, size_t{spec.width} * spec.lines) << "alpha 255 everywhere";
                const double mse = sum / (3.0 * spec.width * spec.lines);
                const double psnr = mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
                EXPECT_GE(psnr, v.minPsnr);
                RecordProperty(std::string(v.name) + "_" + layout + (filter ? "_filter" : ""), std::to_string(psnr));
                std::printf("  %s %s %s%s: %.2f dB\n", v.name, v.standard == 2 ? "525" : "625", layout,
                            filter ? " filter" : "", psnr);
            }
    }
}

}  // namespace

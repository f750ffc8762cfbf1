// Encoding from RGB rasters through the loaded module, checked with an independent
// implementation (Debian's ffmpeg, run as a black box): ffmpeg decodes our DV frames, and
// converts the RGB picture itself with the Rec.601 matrix at full range; our luma must be its
// luma and our chroma its chroma scaled by 224/219 about 128 (the module keeps the range of
// the RGB values and scales the colour differences to the video range).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/codec_session.h"
#include "host/raster_layouts.h"

namespace {

namespace fs = std::filesystem;
using zmkhost::CodecSession;
using zmkhost::CompressedFormatInfo;
using zmkhost::RasterSpec;

// The shell's exit status is the whole check: std::system gives 0 when the command ran and
// succeeded, so an absent program makes the test skip instead of fail.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }
// The redirection is appended at the end, so cmd has to be a single command without its own output
// redirection. The raw std::system status comes back, and callers compare it with 0 only.
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

// A file that cannot be opened yields an empty vector, not an error. Split then finds the wrong
// size and returns empty planes, which the test's assertions on y catch.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
// The stream closes on return, so the bytes are flushed before a following Shell call starts
// ffmpeg on the file. Opening truncates, which lets each variant and layout reuse the same file
// names.
void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Owns a directory named after the process id and removes it with its contents on scope exit, also
// when a failed ASSERT returns early from the test.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("dvcodec-rgb-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// 16-byte aligned buffer of exactly the bytes asked for.
struct Aligned {
    // Holds 16 spare bytes because finding the aligned start can skip up to 15. data points into
    // this vector, so a copied Aligned would still point into the source's storage; use objects in
    // place.
    std::vector<uint8_t> storage;
    uint8_t* data;
    size_t size;
    explicit Aligned(size_t n) : storage(n + 16, 0), size(n) {
        // The outer % 16 handles an address that is already aligned: remainder 0 gives 16 % 16 = 0
        // bytes skipped, while remainder 8 gives 8.
        data = storage.data() + ((16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16);
    }
};

// The picture, B G R A at 8 bits, values 16..235: colour varying with x only, plus grey
// 30 + 30 sin(2 pi y / 16).
std::vector<uint8_t> Picture(uint32_t lines) {
    std::vector<uint8_t> p(size_t(720) * lines * 4);
    const double pi = 3.14159265358979;
    for (uint32_t y = 0; y < lines; ++y) {
        // Grey is added equally to R, G and B, so it moves luma from line to line but leaves the
        // colour differences alone, apart from rounding. Chroma is therefore nearly the same on
        // every line, and 4:2:0 line subsampling costs little in the comparison.
        const double grey = 30 + 30 * std::sin(2 * pi * y / 16);
        for (uint32_t x = 0; x < 720; ++x) {
            // Each colour spans 16..160 and grey adds 0..60, so the sums stay within 16..220 and
            // the casts to bytes cannot wrap. The long periods, 200 to 300 pixels, keep chroma
            // smooth across a 4-pixel step.
            const double r = 16 + 72 * (1 + std::sin(2 * pi * x / 240));
            const double g = 16 + 72 * (1 + std::cos(2 * pi * x / 300));
            const double b = 16 + 72 * (1 + std::sin(2 * pi * x / 200 + 1));
            uint8_t* px = &p[(size_t(y) * 720 + x) * 4];
            px[0] = static_cast<uint8_t>(std::lround(b + grey));
            px[1] = static_cast<uint8_t>(std::lround(g + grey));
            px[2] = static_cast<uint8_t>(std::lround(r + grey));
            px[3] = 255;
        }
    }
    return p;
}

// The picture in a raster of the spec (B G R A or A R G B; 8-bit v, 16-bit v x 257, 10 bits
// in 16 v << 8, 2.14 round(v x 16384 / 255)).
void Fill(const RasterSpec& spec, const std::vector<uint8_t>& bgra, uint8_t* raster) {
    const bool argb = spec.componentOrder == 4;
    for (uint32_t y = 0; y < spec.lines; ++y)
        for (uint32_t x = 0; x < spec.width; ++x) {
            const uint8_t* px = &bgra[(size_t(y) * spec.width + x) * 4];
            // The four components in the raster's memory order: B G R A as stored, or A R G B by
            // reading the source pixel backwards.
            const uint8_t c[4] = {argb ? px[3] : px[0], argb ? px[2] : px[1], argb ? px[1] : px[2],
                                  argb ? px[0] : px[3]};
            for (int k = 0; k < 4; ++k) {
                const int v = c[k];
                if (spec.componentType == 1) {
                    // Rows start at multiples of rowBytes, not of the pixel width, so bytes beyond
                    // the picture in longer rows are left as they were.
                    raster[size_t(y) * spec.rowBytes + 4 * x + k] = c[k];
                    continue;
                }
                // The 10-in-16 value, replaced below for the other two types. For v = 235 the
                // words are 60160 here, 60395 at 16 bits and 15099 at 2.14; opaque alpha 255
                // becomes 65280, 65535 and 16384.
                int w = v << 8;
                if (spec.componentType == 16) w = v * 257;
                if (spec.componentType == 8) w = static_cast<int>(std::lround(v * 16384.0 / 255));
                const uint16_t word = static_cast<uint16_t>(w);
                std::memcpy(raster + size_t(y) * spec.rowBytes + 8 * x + 2 * k, &word, 2);
            }
        }
}

// Planar 8-bit YCbCr with luma 720 wide. Empty planes with zero chroma dimensions mean the raw
// data had the wrong size.
struct Planes {
    std::vector<uint8_t> y, cb, cr;
    uint32_t chromaWidth = 0, chromaLines = 0;
};
Planes Split(const std::vector<uint8_t>& raw, uint32_t lines, uint32_t cw, uint32_t cl) {
    Planes p;
    const size_t ys = size_t(720) * lines, cs = size_t(cw) * cl;
    // Demands the exact size, so a truncated or differently subsampled output is rejected. For
    // 4:1:1 at 480 lines that is 345600 + 2 x 86400 = 518400 bytes.
    if (raw.size() != ys + 2 * cs) return p;
    p.y.assign(raw.begin(), raw.begin() + static_cast<ptrdiff_t>(ys));
    p.cb.assign(raw.begin() + static_cast<ptrdiff_t>(ys), raw.begin() + static_cast<ptrdiff_t>(ys + cs));
    p.cr.assign(raw.begin() + static_cast<ptrdiff_t>(ys + cs), raw.end());
    p.chromaWidth = cw;
    p.chromaLines = cl;
    return p;
}

struct Compare {
    double psnr = 0, meanDifference = 0;
};
// Needs a non-empty ours and a want at least as long. The mean is signed, ours minus want, and
// reveals a constant offset that PSNR tolerates: an error of 1 everywhere still gives about 48 dB,
// yet its mean is 1.
Compare Against(const std::vector<double>& ours, const std::vector<double>& want) {
    double sum = 0, squares = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const double d = ours[i] - want[i];
        sum += d;
        squares += d * d;
    }
    const double mse = squares / static_cast<double>(ours.size());
    // Identical inputs would divide by zero, so they report 99 dB.
    return {mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse), sum / static_cast<double>(ours.size())};
}

struct Variant {
    const char* format;
    uint32_t standard;
    uint32_t lines;
    const char* pixFmt;
    uint32_t chromaStep;   // pixels per chroma sample
    uint32_t chromaLineStep;  // lines per chroma line
};

TEST(RgbInputFfmpeg, OurRgbEncodesMatchFfmpegsOwnConversion) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    CodecSession s;
    ASSERT_EQ(s.Open(DV_MODULE_PATH), kZmkOk);
    const Variant variants[] = {
        {"DV 25 411", 2, 480, "yuv411p", 4, 1},
        {"DV 25 420", 8, 576, "yuv420p", 2, 2},
        {"DV 50", 2, 480, "yuv422p", 2, 1},
    };
    // Order matters: the first layout of each kind, bgra and bgra-2.14, supplies the frame that
    // later ones must equal, and is the one checked against ffmpeg.
    const char* layouts[] = {"bgra", "argb", "bgra64le", "argb-16", "bgra-10in16", "argb-10in16", "bgra-2.14",
                             "argb-2.14"};
    for (const Variant& v : variants) {
        const CompressedFormatInfo* f = s.FindFormat(v.format, v.standard);
        ASSERT_NE(f, nullptr) << v.format;
        const std::vector<uint8_t> picture = Picture(v.lines);

        // ffmpeg's own conversion of the picture: full-range Rec.601 4:4:4.
        const fs::path rgb = dir.path / "picture.bgra", reference = dir.path / "reference.yuv";
        WriteAll(rgb, picture);
        ASSERT_EQ(Shell("ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 720x" + std::to_string(v.lines) + " -i " +
                        rgb.string() +
                        " -vf scale=out_color_matrix=bt601:out_range=full:flags=accurate_rnd -pix_fmt yuv444p "
                        "-f rawvideo " +
                        reference.string()),
                  0);
        // Kept at 4:4:4, so one reference serves every chroma subsampling by picking samples from
        // it.
        const Planes full = Split(ReadAll(reference), v.lines, 720, v.lines);
        ASSERT_FALSE(full.y.empty());

        // Starts afresh for each variant, since frames of different formats are not comparable.
        std::map<uint32_t, std::vector<uint8_t>> byType;
        for (const char* name : layouts) {
            const zmkhost::RasterLayout& layout = *zmkhost::FindRasterLayout(name);
            const std::string what = std::string(v.format) + " " + name;
            RasterSpec spec = zmkhost::RasterFor(*f, layout);
            ASSERT_EQ(spec.colorSpace, zmkhost::kColorSpaceRGB);
            std::vector<uint8_t> frames[2];
            for (int pass = 0; pass < 2; ++pass) {
                // The natural rows, then rows 4 bytes longer than the picture's.
                if (pass == 1) spec.rowBytes = spec.PackedRowBytes() + 4;
                Aligned raster(spec.Bytes()), dif(f->frameBytes);
                Fill(spec, picture, raster.data);
                // Negotiated in both passes because the second changes rowBytes, which the session
                // has to learn before encoding.
                ASSERT_EQ(s.NegotiateEncode(*f, spec), 0u) << what;
                ASSERT_EQ(s.Encode(raster.data, dif.data, dif.size), 0u) << what << s.TakeLog();
                frames[pass].assign(dif.data, dif.data + dif.size);
            }
            EXPECT_EQ(frames[0], frames[1]) << what << ": longer rows give the same frame";
            // Either component order gives the same frame; 8-bit v, 16-bit v x 257 and 10-in-16
            // v << 8 are read alike.
            const uint32_t type = layout.componentType == 8 ? 8 : 1;
            if (byType.count(type) != 0) {
                EXPECT_EQ(frames[0], byType[type]) << what;
                continue;  // checked against ffmpeg once
            }
            byType[type] = frames[0];

            // ffmpeg decodes our frame to its native planes.
            const fs::path dv = dir.path / "ours.dv", decoded = dir.path / "ours.yuv";
            WriteAll(dv, frames[0]);
            ASSERT_EQ(Shell("ffmpeg -v error -y -f dv -i " + dv.string() + " -f rawvideo -pix_fmt " + v.pixFmt + " " +
                            decoded.string()),
                      0)
                << what;
            const Planes ours = Split(ReadAll(decoded), v.lines, 720 / v.chromaStep, v.lines / v.chromaLineStep);
            ASSERT_FALSE(ours.y.empty()) << what;

            std::vector<double> oy(ours.y.begin(), ours.y.end()), wy(full.y.begin(), full.y.end());
            const Compare luma = Against(oy, wy);
            EXPECT_GE(luma.psnr, 40.0) << what << " Y";
            EXPECT_LE(std::abs(luma.meanDifference), 0.5) << what << " Y";
            std::string report = what + ": Y " + std::to_string(luma.psnr) + " dB";
            for (int plane = 0; plane < 2; ++plane) {
                const std::vector<uint8_t>& o = plane == 0 ? ours.cb : ours.cr;
                const std::vector<uint8_t>& w = plane == 0 ? full.cb : full.cr;
                std::vector<double> oc, wc;
                for (uint32_t l = 0; l < ours.chromaLines; ++l)
                    for (uint32_t k = 0; k < ours.chromaWidth; ++k) {
                        oc.push_back(o[size_t(l) * ours.chromaWidth + k]);
                        const double c = w[size_t(l * v.chromaLineStep) * 720 + k * v.chromaStep];
                        // Neutral 128 stays put and 16 becomes about 13.4. The value is left
                        // unrounded, so rounding in our planes counts as a small error.
                        wc.push_back(128 + (224.0 / 219.0) * (c - 128));
                    }
                const Compare chroma = Against(oc, wc);
                EXPECT_GE(chroma.psnr, 40.0) << what << (plane == 0 ? " Cb" : " Cr");
                EXPECT_LE(std::abs(chroma.meanDifference), 0.5) << what << (plane == 0 ? " Cb" : " Cr");
                report += (plane == 0 ? ", Cb " : ", Cr ") + std::to_string(chroma.psnr) + " dB (mean " +
                          std::to_string(chroma.meanDifference) + ")";
            }
            std::printf("%s, Y mean %+.2f\n", report.c_str(), luma.meanDifference);
        }
    }
}

}  // namespace

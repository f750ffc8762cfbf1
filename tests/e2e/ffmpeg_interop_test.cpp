// Interoperability with an independent DV implementation (Debian's ffmpeg, run as a black box)
// through the command-line host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/raster_layouts.h"
#include "host/test_picture.h"
#include "tests/support/raster_models.h"

namespace {

namespace fs = std::filesystem;

// When the shell can't find the program it returns a nonzero status, so a missing ffmpeg reads as
// false and each test skips instead of failing.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// The string reaches the shell as it stands, so callers must quote arguments with spaces, such as
// the format name DV 50. The result is the raw status of std::system, which callers compare only
// with 0.
int Shell(const std::string& cmd) { return std::system((cmd + " 2>&1").c_str()); }

// A file that can't be opened gives an empty vector, which the size checks in the callers or in
// Psnr then report.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Variant {
    const char* name;
    const char* system;
    uint32_t lines;
    // Kept as text because it goes straight into ffmpeg's -r option, where 30000/1001 is an exact
    // fraction.
    const char* rate;
    const char* ffmpegPixFmt;  // what ffmpeg's encoder takes for this variant
};

// At 576 lines two DV 25 variants share the size and rate, so only the pixel format tells ffmpeg's
// encoder which to write.
constexpr Variant kVariants[] = {
    {"DV 25 411", "525", 480, "30000/1001", "yuv411p"},
    {"DV 25 420", "625", 576, "25", "yuv420p"},
    {"DV 25 411", "625", 576, "25", "yuv411p"},
    {"DV 50", "525", 480, "30000/1001", "yuv422p"},
    {"DV 50", "625", 576, "25", "yuv422p"},
};

// The process id keeps test programs running at once apart. Tests within one process use the same
// path in turn, each removing it at scope end, also after a failed ASSERT or a skip.
struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("dvcodec-interop-" + std::to_string(::getpid()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

constexpr int kFrames = 3;

void WriteSource(const fs::path& p, uint32_t lines) {
    // A UYVY row is 720 pixels of 2 bytes, 1440 in all, with no padding between rows.
    std::vector<uint8_t> frame(1440u * lines);
    std::ofstream f(p, std::ios::binary);
    for (int i = 0; i < kFrames; ++i) {
        FillTestPicture(frame.data(), 720, lines, 1440, 2, i * 5);
        f.write(reinterpret_cast<const char*>(frame.data()), frame.size());
    }
}

// Treats the whole clip as one tall picture, for example 3 frames of 480 lines as 1440 lines, so
// the result is a single figure for all frames.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t lines) {
    size_t frame = 1440u * lines;
    EXPECT_EQ(a.size(), frame * kFrames);
    EXPECT_EQ(b.size(), frame * kFrames);
    // EXPECT_EQ does not stop the function, so this guard does; the 0 returned lies below every
    // PSNR bound used here.
    if (a.size() != b.size() || a.empty()) return 0;
    return RasterPsnr(a.data(), b.data(), 720, lines * kFrames, 1440, 2, true);
}

TEST(FfmpegInterop, OurStreamsPlayInFfmpeg) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    for (const auto& v : kVariants) {
        fs::path src = dir.path / "src.uyvy", dv = dir.path / "ours.dv";
        fs::path theirs = dir.path / "ffmpeg.uyvy", ours = dir.path / "ours.uyvy";
        WriteSource(src, v.lines);
        ASSERT_EQ(Shell(std::string(DV_TOOL_PATH) + " encode --format \"" + v.name + "\" --system " +
                      v.system + " " + src.string() + " " + dv.string()), 0) << v.name;
        // For example, DV 50 at 480 lines gives 120000 * 2 * 3 = 720000 bytes.
        EXPECT_EQ(fs::file_size(dv), (v.lines == 480 ? 120000u : 144000u) *
                                         (std::string(v.name) == "DV 50" ? 2 : 1) * kFrames);
        // File names repeat for every variant, so -y is needed to overwrite the output of the one
        // before.
        ASSERT_EQ(Shell("ffmpeg -v error -y -f dv -i " + dv.string() +
                      " -f rawvideo -pix_fmt uyvy422 " + theirs.string()), 0) << v.name;
        ASSERT_EQ(Shell(std::string(DV_TOOL_PATH) + " decode " + dv.string() + " " + ours.string()), 0);
        auto source = ReadAll(src);
        double ffmpegPsnr = Psnr(source, ReadAll(theirs), v.lines);
        double ownPsnr = Psnr(source, ReadAll(ours), v.lines);
        EXPECT_GE(ffmpegPsnr, 30.0) << v.name << " " << v.system;
        // Both decoders read the same stream, so a gap means they interpret it differently: 36.2
        // against 35.5 dB passes, 36.2 against 34.9 fails.
        EXPECT_NEAR(ffmpegPsnr, ownPsnr, 1.0) << v.name << " " << v.system;
    }
}

TEST(FfmpegInterop, FfmpegStreamsDecodeHere) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    for (const auto& v : kVariants) {
        fs::path src = dir.path / "src.uyvy", dv = dir.path / "theirs.dv";
        fs::path theirs = dir.path / "ffmpeg.uyvy", ours = dir.path / "ours.uyvy";
        WriteSource(src, v.lines);
        // Raw video has no header, so the pixel format, size and rate must stand before -i to
        // describe the input; the options after it describe the output.
        ASSERT_EQ(Shell("ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 720x" +
                      std::to_string(v.lines) + " -r " + v.rate + " -i " + src.string() +
                      " -c:v dvvideo -pix_fmt " + v.ffmpegPixFmt + " -f dv " + dv.string()), 0)
            << v.name;
        ASSERT_EQ(Shell("ffmpeg -v error -y -f dv -i " + dv.string() +
                      " -f rawvideo -pix_fmt uyvy422 " + theirs.string()), 0);
        ASSERT_EQ(Shell(std::string(DV_TOOL_PATH) + " decode " + dv.string() + " " + ours.string()), 0)
            << v.name << " " << v.system;
        // The reference is ffmpeg's decode of its own stream, not the source, so coding loss
        // cancels out and the bound can be higher than the 30 dB above.
        EXPECT_GE(Psnr(ReadAll(theirs), ReadAll(ours), v.lines), 40.0) << v.name << " " << v.system;
    }
}

// The V210 pipeline of the README both ways: ffmpeg's raw V210 into the encoder, and the
// decoder's V210 back into ffmpeg, which reads our fields as they are. Skipped while the
// module refuses V210 rasters (their formatters not built).
TEST(FfmpegInterop, V210BothWays) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const fs::path src = dir.path / "src.uyvy", v210 = dir.path / "src.v210", dv = dir.path / "ours.dv";
    const fs::path played = dir.path / "played.uyvy", ours = dir.path / "ours.uyvy";
    const fs::path back = dir.path / "back.v210", read = dir.path / "read.uyvy";
    WriteSource(src, 480);
    ASSERT_EQ(Shell("ffmpeg -v error -y -f rawvideo -pix_fmt uyvy422 -s 720x480 -i " + src.string() +
                    " -c:v v210 -f rawvideo " + v210.string()), 0);
    // V210 packs 48 pixels into 128 bytes, so a 720-pixel row takes 15 * 128 = 1920 bytes.
    ASSERT_EQ(fs::file_size(v210), 1920u * 480 * kFrames);
    const std::string tool = std::string(DV_TOOL_PATH) + " ";
    if (Shell(tool + "encode --format \"DV 50\" --raster v210 " + v210.string() + " " + dv.string()) != 0) {
        // A refusal counts as a skip only if no output file was left and the layout is not among
        // the built ones; otherwise the test fails.
        EXPECT_FALSE(fs::exists(dv));
        ASSERT_FALSE(rastertest::LayoutBuilt(*zmkhost::FindRasterLayout("v210"))) << "V210 is built";
        GTEST_SKIP() << "the module refuses V210 rasters";
    }
    ASSERT_EQ(Shell("ffmpeg -v error -y -f dv -i " + dv.string() + " -f rawvideo -pix_fmt uyvy422 " +
                    played.string()), 0);
    EXPECT_GE(Psnr(ReadAll(src), ReadAll(played), 480), 40.0);

    ASSERT_EQ(Shell(tool + "decode --raster v210 " + dv.string() + " " + back.string()), 0);
    ASSERT_EQ(Shell(tool + "decode " + dv.string() + " " + ours.string()), 0);
    ASSERT_EQ(Shell("ffmpeg -v error -y -f v210 -video_size 720x480 -i " + back.string() +
                    " -f rawvideo -pix_fmt uyvy422 " + read.string()), 0);
    // Both sides come from the same DV file, so this measures only the V210 path against the 8-bit
    // one.
    EXPECT_GE(Psnr(ReadAll(ours), ReadAll(read), 480), 45.0);

    // ffmpeg reads our V210 as the values we wrote, sample for sample (10-bit planes).
    const fs::path planes = dir.path / "read.p10";
    ASSERT_EQ(Shell("ffmpeg -v error -y -f v210 -video_size 720x480 -i " + back.string() +
                    " -f rawvideo -pix_fmt yuv422p10le " + planes.string()), 0);
    const std::vector<uint8_t> words = ReadAll(back), p10 = ReadAll(planes);
    // Plane sizes in samples, not bytes: one frame holds 345600 + 2 * 172800 = 691200 samples of 2
    // bytes each.
    constexpr size_t kLuma = 720 * 480, kChroma = 360 * 480;
    ASSERT_EQ(words.size(), 1920u * 480 * kFrames);
    ASSERT_EQ(p10.size(), 2 * (kLuma + 2 * kChroma) * kFrames);
    auto sample = [&](size_t i) { return static_cast<uint32_t>(p10[2 * i] | (p10[2 * i + 1] << 8)); };
    for (size_t n = 0; n < kFrames; ++n) {
        // Counted in samples too, since sample() doubles the index itself.
        const size_t base = n * (kLuma + 2 * kChroma);
        for (size_t l = 0; l < 480; ++l)
            for (size_t i = 0; i < 1440; ++i) {
                uint32_t w;
                // Each 32-bit word holds three 10-bit fields, lowest bits first, so the 1440
                // fields of a line fill 480 words.
                std::memcpy(&w, &words[(n * 480 + l) * 1920 + 4 * (i / 3)], 4);
                const uint32_t field = (w >> (10 * (i % 3))) & 1023u;
                const size_t q = i / 4;
                // Fields run Cb Y Cr Y for each pixel pair q. Field 7 has q = 1 and is odd, so it
                // is luma 2 * 1 + 3 / 2 = 3; field 6 is the Cr sample of pair 1, found one chroma
                // plane after Cb.
                const size_t at = i % 2 == 1 ? base + l * 720 + 2 * q + (i % 4) / 2
                                             : base + kLuma + (i % 4 == 2 ? kChroma : 0) + l * 360 + q;
                ASSERT_EQ(sample(at), field) << "frame " << n << " line " << l << " field " << i;
            }
    }
}

// Our decode into 10 bits in 16 (y210le), read by ffmpeg and taken down to 8 bits, is our
// 8-bit decode of the same frame within one level.
TEST(FfmpegInterop, ReadsTheTenBitInSixteenDecode) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TempDir dir;
    const fs::path src = dir.path / "src.uyvy", dv = dir.path / "ours.dv", ten = dir.path / "ten.y210";
    const fs::path eight = dir.path / "eight.yuyv", read = dir.path / "read.yuyv";
    WriteSource(src, 480);
    const std::string tool = std::string(DV_TOOL_PATH) + " ";
    ASSERT_EQ(Shell(tool + "encode --format \"DV 50\" --system 525 " + src.string() + " " + dv.string()), 0);
    ASSERT_EQ(Shell(tool + "decode --raster y210le " + dv.string() + " " + ten.string()), 0);
    ASSERT_EQ(Shell(tool + "decode --raster yuyv422 " + dv.string() + " " + eight.string()), 0);
    // Two samples per pixel at 2 bytes each make 720 * 4 = 2880 bytes a row.
    ASSERT_EQ(fs::file_size(ten), 2880u * 480 * kFrames);
    ASSERT_EQ(Shell("ffmpeg -v error -y -f rawvideo -pix_fmt y210le -s 720x480 -i " + ten.string() +
                    " -f rawvideo -pix_fmt yuyv422 " + read.string()),
              0);
    const std::vector<uint8_t> ours = ReadAll(eight), theirs = ReadAll(read);
    ASSERT_EQ(ours.size(), 1440u * 480 * kFrames);
    // The loop below indexes both buffers by the size of the first, so the sizes must match before
    // it runs.
    ASSERT_EQ(theirs.size(), ours.size());
    int worst = 0;
    // The bytes are promoted to int before subtracting, so 100 - 101 is -1 and counts as 1 instead
    // of wrapping.
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - theirs[i]));
    // One level allows for rounding: a 10-bit 402 is 100.5 in 8 bits and may become 100 or 101.
    EXPECT_LE(worst, 1);
}

}  // namespace

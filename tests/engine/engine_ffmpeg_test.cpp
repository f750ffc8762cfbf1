// Interoperability with an independent DV implementation: Debian's ffmpeg, run as a black
// box on files in a temporary directory. Skipped when ffmpeg is not installed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/raster_layouts.h"
#include "tests/support/engine_test_support.h"
#include "tests/support/raster_models.h"

namespace {

using namespace enginetest;

// Drives the engine and ffmpeg against each other through files in a per-test directory. The
// fixture starts the library and makes that directory; each test writes a raster or a DV frame,
// runs a command line, reads the output back and compares pictures by PSNR or sample by sample.
// File names are reused from case to case, so a result must be read before the next case
// overwrites it.
const char* kFfmpeg = "/usr/bin/ffmpeg";

struct Kind {
    const char* name;
    uint32_t standard;   // signal standard of the records
    const char* pixFmt;  // ffmpeg's sampling for its own encode
    std::vector<uint32_t> ids;  // the module's records of this frame kind
};

// Standard 2 stands for 480 lines at 30000/1001 frames a second, 8 for 576 lines at 25. The
// sampling in a row has to match that of its ids, or the reference figure would come from a
// different kind of DV frame.
const Kind kKinds[] = {
    {"525_411", 2, "yuv411p", {140, 143}}, {"625_411", 8, "yuv411p", {140, 143}},
    {"625_420", 8, "yuv420p", {141, 144}}, {"525_50", 2, "yuv422p", {142, 147}},
    {"625_50", 8, "yuv422p", {142, 147}},
};

class FfmpegInterop : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here returns before `dir` is set and the test body does not run, but TearDown
        // still does.
        if (access(kFfmpeg, X_OK) != 0) GTEST_SKIP() << "ffmpeg not installed";
        ASSERT_TRUE(StartLibraryWithColumn(WorkingColumn()));
        // mkdtemp writes the generated name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/dvengine_ffXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // `dir` is empty when SetUp stopped early; then there is nothing to remove.
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // The command goes through the shell and the arguments are not quoted, so paths must hold no
    // spaces. Success means exit status 0; error text is appended to a log that TearDown deletes
    // with the directory.
    bool Ffmpeg(const std::string& args) const {
        const std::string cmd = std::string(kFfmpeg) + " -nostdin -v error -y -threads 1 " + args +
                                " 2>>" + Path("ffmpeg.log");
        return std::system(cmd.c_str()) == 0;
    }
    static bool Write(const std::string& path, const uint8_t* data, size_t n) {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(n));
        return static_cast<bool>(f);
    }
    // A file that cannot be opened gives an empty vector, which the callers' size checks then
    // catch.
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
    // ffmpeg's decode of a DV file to packed Y0 Cb Y1 Cr.
    std::vector<uint8_t> FfmpegDecode(const std::string& dv, const std::string& out) const {
        if (!Ffmpeg("-f dv -i " + dv + " -f rawvideo -pix_fmt yuyv422 " + out)) return {};
        return Read(out);
    }
    std::string dir;
};

TEST_F(FfmpegInterop, BothWaysOnEveryFrameKind) {
    for (const Kind& kind : kKinds) {
        const int lines = kind.standard == 2 ? 480 : 576;
        // Two bytes a pixel over 720 pixels: 1440 x 480 = 691200 bytes, or 829440 for 576 lines.
        const size_t rasterBytes = 1440u * static_cast<size_t>(lines);
        const std::string size = kind.standard == 2 ? "720x480" : "720x576";
        const std::string rate = kind.standard == 2 ? "30000/1001" : "25";
        for (Picture picture : {Picture::kDetail, Picture::kGradient, Picture::kFields}) {
            SCOPED_TRACE(std::string(kind.name) + (picture == Picture::kDetail     ? " detail"
                                                   : picture == Picture::kGradient ? " gradient"
                                                                                   : " fields"));
            AlignedBytes source(rasterBytes);
            FillPicture(source.data(), lines, picture, 9);
            const std::string src = Path("src.yuv");
            ASSERT_TRUE(Write(src, source.data(), rasterBytes));

            // ffmpeg's own encoder on the same picture: the reference figure.
            const std::string ffDv = Path("ff.dv");
            // Raw video has no header, so the options before -i must state format, size and rate;
            // those after it shape the DV output. The ildct flag lets the encoder use the
            // interlaced DCT, which matters for the fields picture.
            ASSERT_TRUE(Ffmpeg("-f rawvideo -pix_fmt yuyv422 -s " + size + " -r " + rate + " -i " + src +
                               " -c:v dvvideo -flags +ildct -pix_fmt " + kind.pixFmt + " -f dv " + ffDv));
            const std::vector<uint8_t> ffOwn = FfmpegDecode(ffDv, Path("ff_own.yuv"));
            ASSERT_EQ(ffOwn.size(), rasterBytes);
            const double reference = LumaPsnr(source.data(), ffOwn.data(), lines);

            for (uint32_t id : kind.ids) {
                // Our frame, decoded by ffmpeg.
                OpenEngine e(FindCompInfo(id, kind.standard));
                // A frame is 10 or 12 sequences of 12000 bytes; the 50 Mb/s ids 142 and 147 carry
                // twice that, 240000 or 288000.
                std::vector<uint8_t> frame(e.engine.videoSystem == 1 ? 120000u : 144000u);
                if (id == 142 || id == 147) frame.resize(frame.size() * 2);
                ASSERT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
                const std::string ours = Path("ours.dv");
                ASSERT_TRUE(Write(ours, frame.data(), frame.size()));
                const std::vector<uint8_t> theirs = FfmpegDecode(ours, Path("ours_ff.yuv"));
                ASSERT_EQ(theirs.size(), rasterBytes) << "ffmpeg did not decode our frame of " << id;
                const double ourPsnr = LumaPsnr(source.data(), theirs.data(), lines);
                std::printf("%s id %u: ffmpeg decodes ours at %.2f dB, its own encode %.2f dB\n",
                            kind.name, id, ourPsnr, reference);
                // Interlaced motion against ffmpeg's 2-4-8 DCT encode: the SIMD segment encoder
                // trails here (34.6 dB against 35.9 at 25 Mb/s; the portable encoder reaches
                // 35.3), so that picture gets 1.5 dB; every other picture 1 dB.
                const double margin = (picture == Picture::kFields && (id != 142 && id != 147)) ? 1.5 : 1.0;
                // The bar moves with ffmpeg's own result: at a reference of 35.9 dB and a margin
                // of 1.5, our frame needs at least 34.4 dB.
                EXPECT_GE(ourPsnr, reference - margin) << id;

                // ffmpeg's frame, decoded by us, against ffmpeg's own decode of it.
                const std::vector<uint8_t> ffFrame = Read(ffDv);
                AlignedBytes decoded(rasterBytes);
                ASSERT_EQ(e.engine.DecodeFrame(ffFrame.data(), decoded.data(),
                                               static_cast<uint32_t>(ffFrame.size())), 0);
                // Both decoders read the same DV bytes, so encoding loss cancels out and a fixed
                // limit of 40 dB can serve for every picture and kind.
                const double agree = LumaPsnr(ffOwn.data(), decoded.data(), lines);
                std::printf("%s id %u: our decode of ffmpeg's frame vs its own decode %.2f dB\n",
                            kind.name, id, agree);
                EXPECT_GE(agree, 40.0) << id;
            }
        }
    }
}

// V210 on the portable column (where its formatters are built): ffmpeg's V210 decode of our
// frame has our size and layout and agrees with our V210 decode; ffmpeg reads our V210
// decode field for field.
TEST_F(FfmpegInterop, V210BothWaysOnThePortableColumn) {
    // Replaces the column that SetUp started; the last statement of the test puts the working one
    // back.
    ASSERT_TRUE(StartLibraryWithColumn(DispatchColumn::kPortable));
    const struct {
        uint32_t id, standard;
    } variants[] = {{140, 2}, {141, 8}, {142, 2}};
    for (const auto& v : variants) {
        SCOPED_TRACE(::testing::Message() << v.id << " on " << v.standard);
        const CompInfo_t* comp = FindCompInfo(v.id, v.standard);
        // One spec describes the raster to the engine, the writer and the reader, so all three
        // agree on row bytes and layout.
        const zmkhost::RasterSpec spec = zmkhost::RasterFor(FormatInfoOf(*comp), *zmkhost::FindRasterLayout("v210"));
        OpenEngine e(comp, RasterRecordOf(spec));
        std::vector<uint8_t> raster(spec.Bytes()), decoded(spec.Bytes());
        rastertest::WriteRaster(spec, rastertest::TestPicture(720, spec.lines), raster.data());
        std::vector<uint8_t> frame(FormatInfoOf(*comp).frameBytes);
        ASSERT_EQ(e.engine.EncodeFrame(frame.data(), raster.data()), 0);
        ASSERT_EQ(e.engine.DecodeFrame(frame.data(), decoded.data(), static_cast<uint32_t>(frame.size())), 0);
        ASSERT_TRUE(Write(Path("ours.dv"), frame.data(), frame.size()));
        ASSERT_TRUE(Write(Path("ours.v210"), decoded.data(), decoded.size()));

        ASSERT_TRUE(Ffmpeg("-f dv -i " + Path("ours.dv") + " -c:v v210 -f rawvideo " + Path("theirs.v210")));
        const std::vector<uint8_t> theirs = Read(Path("theirs.v210"));
        // Equal sizes show that both sides pad V210 rows alike, which the shared spec needs to
        // read ffmpeg's file.
        ASSERT_EQ(theirs.size(), decoded.size());
        const rastertest::Picture ours = rastertest::ReadRaster(spec, decoded.data());
        const rastertest::Picture their = rastertest::ReadRaster(spec, theirs.data());
        std::printf("V210 %u: ffmpeg vs ours %.2f / %.2f dB\n", v.id, rastertest::Psnr(ours, their, true), rastertest::Psnr(ours, their, false));
        EXPECT_GE(rastertest::Psnr(ours, their, true), 40.0);
        EXPECT_GE(rastertest::Psnr(ours, their, false), 40.0);

        const std::string size = "720x" + std::to_string(spec.lines);
        // Unpacking V210 into 10-bit 4:2:2 planes only moves samples, with no rounding, so exact
        // equality can be asked for below.
        ASSERT_TRUE(Ffmpeg("-f v210 -s " + size + " -i " + Path("ours.v210") +
                           " -f rawvideo -pix_fmt yuv422p10le " + Path("read.yuv")));
        const std::vector<uint8_t> planes = Read(Path("read.yuv"));
        // Each pixel has one luma and, on average, one chroma sample, each in a 16-bit word: 4
        // bytes, or 1382400 for 480 lines.
        ASSERT_EQ(planes.size(), 4u * 720 * spec.lines);
        // Words are stored low byte first: bytes 0xAC, 0x03 give 0x3AC, or 940.
        auto sample = [&](size_t i) { return static_cast<uint16_t>(planes[2 * i] | (planes[2 * i + 1] << 8)); };
        // The planes follow each other as Y, Cb, Cr. With 480 lines Cb starts at sample 345600 and
        // Cr at 518400.
        const size_t luma = size_t{720} * spec.lines, chroma = luma / 2;
        size_t mismatches = 0;
        for (size_t i = 0; i < luma; ++i) mismatches += sample(i) != ours.y[i];
        for (size_t i = 0; i < chroma; ++i) mismatches += (sample(luma + i) != ours.cb[i]) + (sample(luma + chroma + i) != ours.cr[i]);
        EXPECT_EQ(mismatches, 0u);
    }
    StartLibraryWithColumn(WorkingColumn());
}

}  // namespace

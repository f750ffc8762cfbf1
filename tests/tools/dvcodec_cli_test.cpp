// The command-line host's contract: exit status and messages for good and bad use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/codec_session.h"
#include "host/raster_layouts.h"
#include "host/test_picture.h"
#include "tests/support/raster_models.h"

namespace {

namespace fs = std::filesystem;

// Runs the command-line program through a shell and judges it by its exit status, its printed text
// and the files it leaves. A typical test makes a Dir, lets WriteFrames put raw 8-bit video into
// it, starts the tool with RunTool and checks the output's size, contents or absence. The raster
// tests also call zmkhost and rastertest helpers in process, to build the tool's input and to read
// its output back for comparison with a plain decode.
struct Result {
    int status;
    std::string output;
};

// The arguments pass through the shell, so a format name that contains a space must arrive already
// quoted. Standard error is folded into the output, so one string holds listings and error
// messages. A status of -1 means that the tool could not be started or did not exit normally.
Result RunTool(const std::string& args) {
    std::string cmd = std::string(DV_TOOL_PATH) + " " + args + " 2>&1";
    Result r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // The pipe is read to its end first, since closing it early could kill a tool that is still
    // writing. pclose gives a wait status, not an exit code, hence the macros.
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// The process id keeps test processes that run at the same time apart. Tests in one process reuse
// the path in turn, after the previous destructor has removed the tree.
struct Dir {
    fs::path path = fs::temp_directory_path() / ("dvcodec-cli-" + std::to_string(::getpid()));
    Dir() { fs::create_directories(path); }
    ~Dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const char* name) const { return (path / name).string(); }
};

// Each line is 720 pixels at 2 bytes. The extra bytes repeat the start of the last frame, so extra
// may not exceed one frame: 480 lines, one frame and extra 1000 give 691200 + 1000 = 692200 bytes.
void WriteFrames(const std::string& file, uint32_t lines, int frames, size_t extra = 0) {
    std::vector<uint8_t> frame(1440u * lines);
    std::ofstream f(file, std::ios::binary);
    for (int i = 0; i < frames; ++i) {
        FillTestPicture(frame.data(), 720, lines, 1440, 2, i);
        f.write(reinterpret_cast<const char*>(frame.data()), frame.size());
    }
    f.write(reinterpret_cast<const char*>(frame.data()), extra);
}

TEST(DvcodecCli, ListsTheFormats) {
    Result r = RunTool("formats");
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"DV 25 411", "DV 25 420", "DV 50", "DV25P 411", "DV 25P 420", "DV50P"})
        EXPECT_NE(r.output.find(name), std::string::npos) << name;
    EXPECT_EQ(RunTool("--help").status, 0);
}

TEST(DvcodecCli, EncodesAndDecodesEveryReducedSize) {
    Dir d;
    WriteFrames(d / "in.uyvy", 576, 2);
    ASSERT_EQ(RunTool("encode --format \"DV 50\" --system 625 " + (d / "in.uyvy") + " " + (d / "out.dv")).status, 0);
    // A 625-line DV 25 frame is 12 sequences of 12000 bytes and DV 50 doubles that, which gives
    // 288000 bytes per frame.
    EXPECT_EQ(fs::file_size(d / "out.dv"), 2u * 288000u);
    const std::pair<const char*, uintmax_t> sizes[] = {
        {"full", 1440u * 576}, {"half", 720u * 288}, {"quarter", 360u * 144}};
    for (auto [size, bytes] : sizes) {
        Result r = RunTool(std::string("decode --size ") + size + " " + (d / "out.dv") + " " + (d / "dec.uyvy"));
        ASSERT_EQ(r.status, 0) << size << r.output;
        EXPECT_EQ(fs::file_size(d / "dec.uyvy"), 2 * bytes) << size;
    }
}

TEST(DvcodecCli, BadUseFailsWithAMessage) {
    Dir d;
    // One whole frame and 1000 bytes of a second. Encoding it meets the short last frame; decoding
    // it fails at frame 0 because it holds raw pictures, not DV.
    WriteFrames(d / "short.uyvy", 480, 1, 1000);
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"encode --format \"DV 99\" a b", "no format"},
        {"encode --format \"DV 25 420\" --system 525 a b", "no format"},
        {"encode --format \"DV 25 411\" /nonexistent/x " + (d / "o.dv"), "cannot read"},
        {"encode --format \"DV 25 411\" " + (d / "short.uyvy") + " " + (d / "o.dv"), "short last frame"},
        {"decode " + (d / "short.uyvy") + " " + (d / "o.uyvy"), "frame 0"},
        {"decode --size tiny a b", "--size"},
        {"frobnicate", "unknown command"},
        {"decode --raster rgb24 a b", "unknown raster layout"},
        {"decode --raster bgra --matrix 709 a b", "YCbCr raster"},
        {"decode --matrix 2020 a b", "--matrix"},
        {"encode --format \"DV 50\" --field-order 0 a b", "--field-order"},
        {"formats --module /nonexistent.zpe", "cannot load the module"},
    };
    for (const auto& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        // RunTool's -1 would also pass the status check, so the message is what shows that the
        // tool ran and refused for the expected reason.
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(DvcodecCli, ReportsTheFrameTheDecoderRefuses) {
    Dir d;
    WriteFrames(d / "in.uyvy", 480, 3);
    ASSERT_EQ(RunTool("encode --format \"DV 25 411\" " + (d / "in.uyvy") + " " + (d / "out.dv")).status, 0);
    // Damage a video block id of the second frame.
    {
        // Opening for both input and output keeps the existing bytes, where a plain output stream
        // would truncate the file. The inner scope closes it before the tool reads it.
        std::fstream f(d / "out.dv", std::ios::in | std::ios::out | std::ios::binary);
        // 120000 bytes skip the first frame, 80 * 7 skip seven blocks of 80 bytes in the second,
        // and 1 reaches the second id byte: offset 120561.
        f.seekp(120000 + 80 * 7 + 1);
        f.put(static_cast<char>(0x47));
    }
    Result r = RunTool("decode " + (d / "out.dv") + " " + (d / "dec.uyvy"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("frame 1"), std::string::npos) << r.output;
}

// A file that cannot be opened gives an empty vector, so callers assert the size before they index
// into the data.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

zmkhost::CompressedFormatInfo Format525() {
    zmkhost::CompressedFormatInfo f;
    f.signalStandard = 2;
    f.fieldCount = 2;
    f.pictureWidth = 720;
    f.pictureHeight = 240;
    return f;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The sizes and what the module's format list offers (its raster records and pairings).
TEST(DvcodecCli, ListsEveryRasterWithItsFrameSizesAndOffers) {
    Result r = RunTool("rasters");
    ASSERT_EQ(r.status, 0) << r.output;
    const Result help = RunTool("--help");
    std::map<std::string, std::vector<std::string>> rows;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> w = Words(line);
        if (!w.empty()) rows[w[0]] = std::vector<std::string>(w.begin() + 1, w.end());
    }
    for (const zmkhost::RasterLayout& l : zmkhost::RasterLayouts()) {
        EXPECT_EQ(rows.count(l.name), 1u) << l.name;
        // The blanks around the name stop a short name from matching inside a longer one, as argb
        // would in argb-10in16.
        EXPECT_NE(help.output.find(std::string("  ") + l.name + " "), std::string::npos) << l.name;
    }
    // The third and fourth columns are the bytes of a 480-line and a 576-line frame. A v210 line
    // takes 720 / 6 * 16 = 1920 bytes, so 480 lines take 921600.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"uyvy422", {"1", "2", "691200", "829440", "601", "601,709", "601,709"}},
        {"yuyv422", {"1", "1", "691200", "829440", "601", "601,709", "601,709"}},
        {"y210le", {"4", "1", "1382400", "1658880", "-", "-", "-"}},
        {"uyvy-float", {"32", "2", "2764800", "3317760", "-", "-", "-"}},
        {"uyvy-2.14", {"8", "2", "1382400", "1658880", "601", "601,709", "-"}},
        {"uyvy-8+2", {"64", "2", "864000", "1036800", "601", "601,709", "-"}},
        {"v210", {"1024", "2", "921600", "1105920", "601", "601,709", "-"}},
        {"argb", {"1", "4", "1382400", "1658880", "yes", "yes", "-"}},
        {"bgra64le", {"16", "8", "2764800", "3317760", "yes", "yes", "-"}},
        {"argb-10in16", {"4", "4", "2764800", "3317760", "-", "-", "-"}},
        {"bgra-2.14", {"8", "8", "2764800", "3317760", "yes", "yes", "-"}},
    };
    // Indexing creates an empty row for a name the tool did not print, so the comparison fails
    // with that name.
    for (const auto& [name, want] : expected) EXPECT_EQ(rows[name], want) << name;
}

// Each raster name either goes through the module both ways or is refused with the module's
// message, exit status 1 and no output file.
TEST(DvcodecCli, EveryRasterWorksOrIsRefused) {
    Dir d;
    const zmkhost::CompressedFormatInfo f = Format525();
    const rastertest::Picture picture = rastertest::TestPicture(720, 480);
    WriteFrames(d / "in.uyvy", 480, 2);
    ASSERT_EQ(RunTool("encode --format \"DV 50\" " + (d / "in.uyvy") + " " + (d / "ref.dv")).status, 0);
    ASSERT_EQ(RunTool("decode " + (d / "ref.dv") + " " + (d / "ref.uyvy")).status, 0);
    const std::vector<uint8_t> reference = ReadFile(d / "ref.uyvy");
    ASSERT_EQ(reference.size(), 2u * 1440 * 480);
    // The yardstick is the first frame after a plain encode and decode, not the source picture.
    // The codec's own loss is then on both sides, and the difference comes mainly from the raster
    // conversion.
    const rastertest::Picture decoded = rastertest::FromYcc8(reference.data(), 720, 480, 1440, 2);

    for (const zmkhost::RasterLayout& l : zmkhost::RasterLayouts()) {
        const zmkhost::RasterSpec spec = zmkhost::RasterFor(f, l);
        std::vector<uint8_t> raster(spec.Bytes()), packed(spec.PackedBytes());
        rastertest::WriteRaster(spec, picture, raster.data());
        zmkhost::PackRaster(spec, raster.data(), packed.data());
        {
            std::ofstream in(d / "in.raw", std::ios::binary);
            for (int i = 0; i < 2; ++i) in.write(reinterpret_cast<const char*>(packed.data()), packed.size());
        }
        const std::string option = std::string(" --raster ") + l.name + " ";
        // A file left by the previous layout would make the no-output check fail for a layout that
        // is refused.
        fs::remove(d / "out.dv");
        Result enc = RunTool("encode --format \"DV 50\"" + option + (d / "in.raw") + " " + (d / "out.dv"));
        // A layout listed as encodable must succeed. For the others either outcome is accepted,
        // but the branch for that outcome must then hold in full.
        if (rastertest::LayoutEncodes(l)) {
            EXPECT_EQ(enc.status, 0) << l.name << enc.output;
        }
        if (enc.status == 0) {
            EXPECT_EQ(fs::file_size(d / "out.dv"), 2u * 240000) << l.name;
            ASSERT_EQ(RunTool("decode " + (d / "out.dv") + " " + (d / "back.uyvy")).status, 0);
            const std::vector<uint8_t> back = ReadFile(d / "back.uyvy");
            ASSERT_EQ(back.size(), reference.size()) << l.name;
            // Only the first decoded frame is compared. RGB layouts get the lower floor because
            // their samples also go through a colour conversion.
            EXPECT_GE(rastertest::Psnr(decoded, rastertest::FromYcc8(back.data(), 720, 480, 1440, 2), true),
                      l.rgb ? 34.0 : 45.0)
                << l.name;
        } else {
            EXPECT_EQ(enc.status, 1) << l.name;
            EXPECT_NE(enc.output.find("frame 0: codec result"), std::string::npos) << l.name << enc.output;
            EXPECT_NE(enc.output.find("DV Error"), std::string::npos) << l.name << enc.output;
            EXPECT_FALSE(fs::exists(d / "out.dv")) << l.name;
        }

        fs::remove(d / "out.raw");
        Result dec = RunTool("decode" + option + (d / "ref.dv") + " " + (d / "out.raw"));
        if (rastertest::LayoutDecodes(l)) {
            EXPECT_EQ(dec.status, 0) << l.name << dec.output;
        }
        if (dec.status == 0) {
            const std::vector<uint8_t> out = ReadFile(d / "out.raw");
            ASSERT_EQ(out.size(), 2 * spec.PackedBytes()) << l.name;
            std::vector<uint8_t> frame(spec.Bytes());
            // Reading the second frame also shows that the tool advances by the right number of
            // bytes between frames.
            zmkhost::UnpackRaster(spec, out.data() + spec.PackedBytes(), frame.data());
            const rastertest::Picture back = rastertest::ReadRaster(spec, frame.data());
            const rastertest::Picture second =
                rastertest::FromYcc8(reference.data() + 1440 * 480, 720, 480, 1440, 2);
            EXPECT_GE(rastertest::Psnr(second, back, true), l.rgb ? 34.0 : 45.0) << l.name;
        } else {
            EXPECT_EQ(dec.status, 1) << l.name;
            EXPECT_NE(dec.output.find("frame 0: the decoder refused it"), std::string::npos) << l.name << dec.output;
            EXPECT_NE(dec.output.find("DV Error"), std::string::npos) << l.name << dec.output;
            EXPECT_FALSE(fs::exists(d / "out.raw")) << l.name;
        }
    }
}

TEST(DvcodecCli, NamesTheFrameAFormatterRefuses) {
    Dir d;
    WriteFrames(d / "in.uyvy", 480, 2);
    // The encoder's 8-bit formatter reads frames and stored fields, not a single field.
    Result r = RunTool("encode --format \"DV 25 411\" --field-order 16 " + (d / "in.uyvy") + " " + (d / "out.dv"));
    EXPECT_EQ(r.status, 1);
    // Both numbers are pinned, so a change in either error mapping shows up here.
    EXPECT_NE(r.output.find("frame 0: codec result 36, engine status -24"), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(d / "out.dv"));
}

}  // namespace

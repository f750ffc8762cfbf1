// The command-line host's contract: exit status and messages for good and bad use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/test_picture.h"

namespace {

namespace fs = std::filesystem;

struct Result {
    int status;
    std::string output;
};

Result RunTool(const std::string& args) {
    std::string cmd = std::string(DV_TOOL_PATH) + " " + args + " 2>&1";
    Result r{-1, {}};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int raw = pclose(p);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

struct Dir {
    fs::path path = fs::temp_directory_path() / ("dvcodec-cli-" + std::to_string(::getpid()));
    Dir() { fs::create_directories(path); }
    ~Dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string operator/(const char* name) const { return (path / name).string(); }
};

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
        {"formats --module /nonexistent.zpe", "cannot load the module"},
    };
    for (const auto& c : cases) {
        Result r = RunTool(c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.args << "\n" << r.output;
    }
}

TEST(DvcodecCli, ReportsTheFrameTheDecoderRefuses) {
    Dir d;
    WriteFrames(d / "in.uyvy", 480, 3);
    ASSERT_EQ(RunTool("encode --format \"DV 25 411\" " + (d / "in.uyvy") + " " + (d / "out.dv")).status, 0);
    // Damage a video block id of the second frame.
    {
        std::fstream f(d / "out.dv", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(120000 + 80 * 7 + 1);
        f.put(static_cast<char>(0x47));
    }
    Result r = RunTool("decode " + (d / "out.dv") + " " + (d / "dec.uyvy"));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("frame 1"), std::string::npos) << r.output;
}

}  // namespace

// dvcodec: a command-line host for the DV codec module. It loads the module, registers it,
// creates a codec through its class factory and negotiates formats as a video-editing host does.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/codec_session.h"
#include "host/test_picture.h"

namespace {

using zmkhost::CodecSession;
using zmkhost::CompressedFormatInfo;
using zmkhost::RasterSpec;

const char kUsage[] =
    "usage: dvcodec [--module PATH] COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  formats                          list the compressed formats the module offers\n"
    "  encode --format NAME [--system 525|625] [--raster LAYOUT] IN OUT\n"
    "                                   raw frames in IN to a raw DV (DIF) stream in OUT\n"
    "  decode [--raster LAYOUT] [--size full|half|quarter] [--chroma-filter] IN OUT\n"
    "                                   a raw DV stream to raw frames; the variant is read\n"
    "                                   from each frame\n"
    "  demo [DIR]                       encode and decode a synthetic picture in every\n"
    "                                   format, write the files to DIR (default dvcodec-demo)\n"
    "\n"
    "IN and OUT may be - for standard input and output. Raster layouts: uyvy422 (Cb Y Cr Y,\n"
    "the default) and yuyv422 (Y Cb Y Cr), 8-bit 4:2:2, 720x480 (525) or 720x576 (625)\n"
    "lines interleaved; --size half|quarter decodes one field at half or quarter size.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "dvcodec: %s\n", message.c_str());
    return 1;
}

// 16-byte aligned byte buffer, as the host's buffers are.
struct AlignedBytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    explicit AlignedBytes(size_t n) : size(n) {
        data = static_cast<uint8_t*>(std::aligned_alloc(16, (n + 15) & ~size_t(15)));
        if (data) std::memset(data, 0, n);
    }
    ~AlignedBytes() { std::free(data); }
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
};

std::string DefaultModulePath(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = argv0;
    std::filesystem::path dir = self.parent_path();
    for (const char* candidate : {"DVCodec.zpe", "../lib/DVCodec.zpe", "../DVCodec.zpe"}) {
        std::filesystem::path p = dir / candidate;
        if (std::filesystem::exists(p, ec)) return p.string();
    }
    return (dir / "DVCodec.zpe").string();
}

bool ParseLayout(const std::string& name, uint32_t* order) {
    if (name == "uyvy422") *order = 2;
    else if (name == "yuyv422") *order = 1;
    else return false;
    return true;
}

FILE* OpenIn(const std::string& path) { return path == "-" ? stdin : std::fopen(path.c_str(), "rb"); }
FILE* OpenOut(const std::string& path) { return path == "-" ? stdout : std::fopen(path.c_str(), "wb"); }
void CloseFile(FILE* f) {
    if (f && f != stdin && f != stdout) std::fclose(f);
}

// Opens the input and the output of a conversion, both or neither; 0 or the failure status.
int OpenFiles(const std::string& inPath, const std::string& outPath, FILE** in, FILE** out) {
    *in = OpenIn(inPath);
    if (!*in) return Fail("cannot read " + inPath + ": " + std::strerror(errno));
    *out = OpenOut(outPath);
    if (!*out) {
        CloseFile(*in);
        return Fail("cannot write " + outPath + ": " + std::strerror(errno));
    }
    return 0;
}

// Closes both after a conversion; an output that fails to flush turns success into failure.
int CloseFiles(FILE* in, FILE* out, const std::string& outPath, int status) {
    CloseFile(in);
    if (std::fflush(out) != 0 && status == 0) status = Fail("cannot write " + outPath);
    CloseFile(out);
    return status;
}

// Reads exactly n bytes; answers the bytes read (less only at the end of the input).
size_t ReadFull(FILE* f, uint8_t* p, size_t n) {
    size_t got = 0;
    while (got < n) {
        size_t r = std::fread(p + got, 1, n - got, f);
        if (r == 0) break;
        got += r;
    }
    return got;
}

// Writes the picture rows without the padding that rounds each row up to 16 bytes.
bool WritePicture(FILE* out, const uint8_t* raster, const RasterSpec& spec) {
    const size_t rowBytes = size_t(spec.width) * 2;
    if (rowBytes == spec.rowBytes) return std::fwrite(raster, 1, spec.Bytes(), out) == spec.Bytes();
    for (uint32_t y = 0; y < spec.lines; ++y)
        if (std::fwrite(raster + size_t(y) * spec.rowBytes, 1, rowBytes, out) != rowBytes) return false;
    return true;
}

struct Progress {
    bool enabled = isatty(2) != 0;
    void Frame(uint64_t n) {
        if (enabled && n % 25 == 0) std::fprintf(stderr, "\rframe %llu", (unsigned long long)n);
    }
    void Done(uint64_t n) {
        if (enabled) std::fprintf(stderr, "\rframe %llu\n", (unsigned long long)n);
    }
};

std::string CodecError(CodecSession& session, CodecResult r) {
    std::string text = "codec result " + std::to_string(r);
    uint32_t status = 0;
    if (IQVDebug* debug = session.Debug(); debug && debug->GetLastStatus(&status) == 0) {
        char message[101] = {};
        debug->GetErrorString(static_cast<int32_t>(status), message, 100);
        text += ", engine status " + std::to_string(static_cast<int32_t>(status)) + " (" + message + ")";
    }
    return text;
}

int CmdFormats(CodecSession& session) {
    std::printf("%-12s %6s %8s %6s %9s %10s %7s\n", "name", "system", "id", "fields", "size",
                "frameBytes", "bitRate");
    for (const auto& f : session.Formats()) {
        std::printf("%-12s %6s %8u %6u %4ux%-4u %10u %7u\n", f.name.c_str(),
                    f.signalStandard == 8 ? "625" : "525", f.compressionId, f.fieldCount,
                    f.pictureWidth, f.pictureHeight * f.fieldCount, f.frameBytes, f.bitRate / 1000000);
    }
    return 0;
}

int CmdEncode(CodecSession& session, const std::string& formatName, uint32_t standard,
              uint32_t order, const std::string& inPath, const std::string& outPath) {
    const CompressedFormatInfo* format = session.FindFormat(formatName, standard);
    if (!format) return Fail("no format \"" + formatName + "\" on " + (standard == 8 ? "625" : "525") + "/" + (standard == 8 ? "50" : "60"));
    RasterSpec raster = zmkhost::RasterFor(*format, order);
    if (CodecResult r = session.NegotiateEncode(*format, raster); r != 0)
        return Fail("the module refused the formats: " + std::to_string(r) + "\n" + session.TakeLog());
    AlignedBytes frame(raster.Bytes()), dif(format->frameBytes);
    if (!frame.data || !dif.data) return Fail("out of memory");
    FILE* in = nullptr;
    FILE* out = nullptr;
    if (int failed = OpenFiles(inPath, outPath, &in, &out); failed != 0) return failed;
    Progress progress;
    uint64_t n = 0;
    int status = 0;
    for (;;) {
        size_t got = ReadFull(in, frame.data, frame.size);
        if (got == 0) break;
        if (got < frame.size) {
            status = Fail("short last frame (" + std::to_string(got) + " of " + std::to_string(frame.size) + " bytes) after " + std::to_string(n) + " frames");
            break;
        }
        uint32_t written = 0;
        if (CodecResult r = session.Encode(frame.data, dif.data, dif.size, &written); r != 0) {
            status = Fail("frame " + std::to_string(n) + ": " + CodecError(session, r));
            break;
        }
        if (std::fwrite(dif.data, 1, written, out) != written) {
            status = Fail("cannot write " + outPath);
            break;
        }
        progress.Frame(++n);
    }
    progress.Done(n);
    status = CloseFiles(in, out, outPath, status);
    if (status == 0 && n == 0) std::fprintf(stderr, "dvcodec: no frames in %s\n", inPath.c_str());
    return status;
}

int CmdDecode(CodecSession& session, uint32_t order, uint32_t resolution, bool chromaFilter,
              const std::string& inPath, const std::string& outPath) {
    FILE* in = nullptr;
    FILE* out = nullptr;
    if (int failed = OpenFiles(inPath, outPath, &in, &out); failed != 0) return failed;
    constexpr size_t kMaxFrame = 288000;
    AlignedBytes dif(kMaxFrame);
    std::unique_ptr<AlignedBytes> raster;
    const CompressedFormatInfo* current = nullptr;
    Progress progress;
    uint64_t n = 0;
    int status = 0;
    for (;;) {
        // The header block and the first VAUX blocks tell the frame's variant and size.
        size_t got = ReadFull(in, dif.data, 480);
        if (got == 0) break;
        zmkhost::DifFrameInfo info = zmkhost::ReadDifFrameInfo(dif.data, got);
        if (!info.valid) {
            status = Fail("frame " + std::to_string(n) + ": not a DV frame header");
            break;
        }
        got += ReadFull(in, dif.data + 480, info.frameBytes - 480);
        if (got < info.frameBytes) {
            status = Fail("short last frame (" + std::to_string(got) + " of " + std::to_string(info.frameBytes) + " bytes) after " + std::to_string(n) + " frames");
            break;
        }
        const CompressedFormatInfo* format = session.FindFormat(info.compressionId, info.signalStandard);
        if (!format) {
            status = Fail("frame " + std::to_string(n) + ": no listed format for this stream");
            break;
        }
        if (format != current) {
            RasterSpec spec = zmkhost::RasterFor(*format, order, resolution);
            if (CodecResult r = session.NegotiateDecode(*format, spec); r != 0) {
                status = Fail("frame " + std::to_string(n) + ": the module refused the formats: " + std::to_string(r));
                break;
            }
            current = format;
            raster = std::make_unique<AlignedBytes>(spec.Bytes());
            if (!raster->data) {
                status = Fail("out of memory");
                break;
            }
        }
        if (CodecResult r = session.Decode(dif.data, info.frameBytes, raster->data, chromaFilter); r != 0) {
            status = Fail("frame " + std::to_string(n) + ": the decoder refused it: " + CodecError(session, r));
            break;
        }
        if (!WritePicture(out, raster->data, session.Raster())) {
            status = Fail("cannot write " + outPath);
            break;
        }
        progress.Frame(++n);
    }
    progress.Done(n);
    status = CloseFiles(in, out, outPath, status);
    return status;
}

int CmdDemo(CodecSession& session, const std::string& dirName) {
    std::error_code ec;
    std::filesystem::create_directories(dirName, ec);
    if (ec) return Fail("cannot create " + dirName + ": " + ec.message());
    constexpr int kFrames = 30;
    std::printf("%-12s %6s %10s %9s %9s %10s %10s\n", "format", "system", "frameBytes", "PSNR Y",
                "PSNR C", "enc fps", "dec fps");
    int status = 0;
    for (const auto& format : session.Formats()) {
        RasterSpec raster = zmkhost::RasterFor(format, 2);
        // The pictures are made before the clock starts: only the codec is timed.
        AlignedBytes pictures(raster.Bytes() * kFrames), decoded(raster.Bytes());
        std::vector<uint8_t> stream(size_t(format.frameBytes) * kFrames);
        if (!pictures.data || !decoded.data) return Fail("out of memory");
        auto picture = [&](int i) { return pictures.data + raster.Bytes() * size_t(i); };
        for (int i = 0; i < kFrames; ++i)
            FillTestPicture(picture(i), raster.width, raster.lines, raster.rowBytes, 2, i);
        std::string tag = format.name + (format.signalStandard == 8 ? " 625" : " 525");
        for (char& c : tag)
            if (c == ' ') c = '_';
        if (CodecResult r = session.NegotiateEncode(format, raster); r != 0) {
            status = Fail(tag + ": encode refused: " + std::to_string(r));
            continue;
        }
        AlignedBytes dif(format.frameBytes);
        using Clock = std::chrono::steady_clock;
        Clock::duration encodeTime{}, decodeTime{};
        bool ok = true;
        for (int i = 0; i < kFrames && ok; ++i) {
            auto t0 = Clock::now();
            ok = session.Encode(picture(i), dif.data, dif.size) == 0;
            encodeTime += Clock::now() - t0;
            std::memcpy(stream.data() + size_t(i) * format.frameBytes, dif.data, format.frameBytes);
        }
        if (!ok) {
            status = Fail(tag + ": encode failed");
            continue;
        }
        if (CodecResult r = session.NegotiateDecode(format, raster); r != 0) {
            status = Fail(tag + ": decode refused: " + std::to_string(r));
            continue;
        }
        std::string rawPath = dirName + "/" + tag + ".uyvy";
        FILE* raw = std::fopen(rawPath.c_str(), "wb");
        double psnrY = 0, psnrC = 0;
        for (int i = 0; i < kFrames && ok; ++i) {
            std::memcpy(dif.data, stream.data() + size_t(i) * format.frameBytes, format.frameBytes);
            auto t0 = Clock::now();
            ok = session.Decode(dif.data, dif.size, decoded.data, false) == 0;
            decodeTime += Clock::now() - t0;
            if (raw) std::fwrite(decoded.data, 1, decoded.size, raw);
        }
        if (raw) std::fclose(raw);
        if (!ok) {
            status = Fail(tag + ": decode failed");
            continue;
        }
        const uint8_t* last = picture(kFrames - 1);
        psnrY = RasterPsnr(last, decoded.data, raster.width, raster.lines, raster.rowBytes, 2, true);
        psnrC = RasterPsnr(last, decoded.data, raster.width, raster.lines, raster.rowBytes, 2, false);
        std::string dvPath = dirName + "/" + tag + ".dv";
        if (FILE* f = std::fopen(dvPath.c_str(), "wb")) {
            std::fwrite(stream.data(), 1, stream.size(), f);
            std::fclose(f);
        }
        double enc = kFrames / std::chrono::duration<double>(encodeTime).count();
        double dec = kFrames / std::chrono::duration<double>(decodeTime).count();
        std::printf("%-12s %6s %10u %8.2f %9.2f %10.1f %10.1f\n", format.name.c_str(),
                    format.signalStandard == 8 ? "625" : "525", format.frameBytes, psnrY, psnrC,
                    enc, dec);
    }
    std::printf("files written to %s (raw DV streams *.dv, decoded 8-bit 4:2:2 Cb Y Cr Y *.uyvy)\n",
                dirName.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string modulePath;
    std::string command;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--module") {
            if (++i >= args.size()) return Fail("--module needs a path");
            modulePath = args[i];
        } else if (command.empty() && a[0] != '-') {
            command = a;
        } else {
            rest.push_back(a);
        }
    }
    if (command.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Options of the commands.
    std::string formatName, layout = "uyvy422", size = "full", system = "525";
    bool chromaFilter = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        auto value = [&](std::string* out) {
            if (i + 1 >= rest.size()) return false;
            *out = rest[++i];
            return true;
        };
        if (a == "--format") {
            if (!value(&formatName)) return Fail("--format needs a name");
        } else if (a == "--system") {
            if (!value(&system)) return Fail("--system needs 525 or 625");
        } else if (a == "--raster") {
            if (!value(&layout)) return Fail("--raster needs a layout");
        } else if (a == "--size") {
            if (!value(&size)) return Fail("--size needs full, half or quarter");
        } else if (a == "--chroma-filter") {
            chromaFilter = true;
        } else if (a != "-" && a[0] == '-') {
            return Fail("unknown option " + a + " (see --help)");
        } else {
            files.push_back(a);
        }
    }
    uint32_t order = 0;
    if (!ParseLayout(layout, &order)) return Fail("unknown raster layout " + layout + " (uyvy422, yuyv422)");
    if (system != "525" && system != "625") return Fail("--system takes 525 or 625");
    uint32_t resolution = size == "full" ? 1 : size == "half" ? 2 : size == "quarter" ? 4 : 0;
    if (!resolution) return Fail("--size takes full, half or quarter");

    if (command != "formats" && command != "encode" && command != "decode" && command != "demo")
        return Fail("unknown command " + command + " (see --help)");
    if ((command == "encode" || command == "decode") && files.size() != 2)
        return Fail(command + " needs IN and OUT (see --help)");
    if (command == "encode" && formatName.empty()) return Fail("encode needs --format NAME");
    if (command == "encode" && resolution != 1) return Fail("encode takes full-size rasters only");

    if (modulePath.empty()) modulePath = DefaultModulePath(argv[0]);
    CodecSession session;
    if (ComponentResult r = session.Open(modulePath); r != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(r));
        return Fail("cannot load the module " + modulePath + " (" + code + ")");
    }
    if (command == "formats") return CmdFormats(session);
    if (command == "encode")
        return CmdEncode(session, formatName, system == "625" ? 8 : 2, order, files[0], files[1]);
    if (command == "decode") return CmdDecode(session, order, resolution, chromaFilter, files[0], files[1]);
    return CmdDemo(session, files.empty() ? "dvcodec-demo" : files[0]);
}

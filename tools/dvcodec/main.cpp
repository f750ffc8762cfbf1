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

#include "component/dv_capability_tables.h"
#include "host/codec_session.h"
#include "host/raster_layouts.h"
#include "host/test_picture.h"

namespace {

using zmkhost::CodecSession;
using zmkhost::CompressedFormatInfo;
using zmkhost::RasterSpec;

// The raster rows are not part of this text: Usage() appends one per layout, so the string has to
// end with the heading that introduces them.
const char kUsageHead[] =
    "usage: dvcodec [--module PATH] COMMAND [options]\n"
    "\n"
    "commands:\n"
    "  formats                          list the compressed formats the module offers\n"
    "  rasters                          list the raster layouts, their frame sizes and what\n"
    "                                   the module's format list offers for each\n"
    "  encode --format NAME [--system 525|625] [--raster NAME] [--matrix 601|709] IN OUT\n"
    "                                   raw frames in IN to a raw DV (DIF) stream in OUT\n"
    "  decode [--raster NAME] [--matrix 601|709] [--size full|half|quarter]\n"
    "         [--chroma-filter] IN OUT  a raw DV stream to raw frames; the variant is read\n"
    "                                   from each frame\n"
    "  demo [DIR]                       encode and decode a synthetic picture in every\n"
    "                                   format, write the files to DIR (default dvcodec-demo)\n"
    "\n"
    "IN and OUT may be - for standard input and output. A raster file holds whole frames of\n"
    "720x480 (525) or 720x576 (625) pixels, lines interleaved (one field at half and quarter\n"
    "size), rows packed without padding. --matrix picks Rec.601 (default) or Rec.709 for\n"
    "YCbCr rasters; RGB rasters are video range, converted with Rec.601. --field-order N\n"
    "states another host field order (1 interleaved, 64 progressive, 4 or 8 fields one after\n"
    "the other, 16 one field).\n"
    "\n"
    "rasters (--raster; default uyvy422). Names without a dash are ffmpeg's pixel formats\n"
    "(v210: ffmpeg's raw codec); names with a dash are this tool's own:\n";

// Builds the help text from the same layout table that --raster is looked up in, so a layout added
// to that table shows up here without an edit. A row over 159 characters would be cut by snprintf
// and lose its newline.
std::string Usage() {
    std::string text = kUsageHead;
    for (const zmkhost::RasterLayout& l : zmkhost::RasterLayouts()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-12s %s\n", l.name, l.description);
        text += line;
    }
    return text;
}

// Prints the message and answers 1, so a caller can report and set its exit status in one
// statement: return Fail(...) or status = Fail(...).
int Fail(const std::string& message) {
    std::fprintf(stderr, "dvcodec: %s\n", message.c_str());
    return 1;
}

// 16-byte aligned byte buffer, as the host's buffers are.
struct AlignedBytes {
    uint8_t* data = nullptr;
    size_t size = 0;
    // size keeps the requested n, while the allocation is rounded up to a multiple of 16, as
    // aligned_alloc expects: n = 100 allocates 112 bytes. A failed allocation leaves data null
    // with size still n, so users test data before the first access.
    explicit AlignedBytes(size_t n) : size(n) {
        data = static_cast<uint8_t*>(std::aligned_alloc(16, (n + 15) & ~size_t(15)));
        if (data) std::memset(data, 0, n);
    }
    ~AlignedBytes() { std::free(data); }
    // The destructor frees data, so a copy would free the same block twice.
    AlignedBytes(const AlignedBytes&) = delete;
    AlignedBytes& operator=(const AlignedBytes&) = delete;
};

// Looks for the module relative to the executable rather than the working directory. argv0 is the
// fallback when the /proc link cannot be read.
std::string DefaultModulePath(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) self = argv0;
    std::filesystem::path dir = self.parent_path();
    // The first candidate that exists wins, so a module beside the executable takes precedence
    // over one in a neighbouring lib directory.
    for (const char* candidate : {"DVCodec.zpe", "../lib/DVCodec.zpe", "../DVCodec.zpe"}) {
        std::filesystem::path p = dir / candidate;
        if (std::filesystem::exists(p, ec)) return p.string();
    }
    // With no candidate present a path is still returned; opening it fails later and the error
    // message then names a concrete file.
    return (dir / "DVCodec.zpe").string();
}

// A null result means fopen failed, and the callers read errno straight away for the message.
FILE* OpenIn(const std::string& path) { return path == "-" ? stdin : std::fopen(path.c_str(), "rb"); }
void CloseFile(FILE* f) {
    // The standard streams belong to the process and stay open; null is accepted so that a file
    // that was never opened needs no test by the caller.
    if (f && f != stdin && f != stdout) std::fclose(f);
}

// The output of a conversion, opened when the first frame is ready: a frame the module
// refuses leaves no file behind.
struct Output {
    std::string path;
    // Null until the first Write, and null again after Close, which keeps the destructor from
    // closing the file twice.
    FILE* file = nullptr;
    bool failed = false;

    explicit Output(std::string p) : path(std::move(p)) {}
    ~Output() { CloseFile(file); }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Writes n bytes; false (after saying why) when the file cannot be opened or written.
    bool Write(const uint8_t* p, size_t n) {
        // The first call opens the file and later calls append to the open stream. Opening with wb
        // truncates, so a Write after Close would start the file again from nothing.
        if (!file) {
            file = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
            if (!file) {
                Fail("cannot write " + path + ": " + std::strerror(errno));
                return false;
            }
        }
        if (std::fwrite(p, 1, n, file) == n) return true;
        Fail("cannot write " + path);
        return false;
    }
    // Flushes and closes; an output that fails to flush turns success into failure.
    int Close(int status) {
        // fwrite may only have filled the stdio buffer, so a full disk can first show up in this
        // flush. An earlier failure status is kept, and an output that was never opened returns
        // the status unchanged.
        if (file && std::fflush(file) != 0 && status == 0) status = Fail("cannot write " + path);
        CloseFile(file);
        file = nullptr;
        return status;
    }
};

// Reads exactly n bytes; answers the bytes read (less only at the end of the input).
size_t ReadFull(FILE* f, uint8_t* p, size_t n) {
    size_t got = 0;
    // A pipe may deliver a frame in pieces, so reading goes on until n bytes have arrived.
    while (got < n) {
        size_t r = std::fread(p + got, 1, n - got, f);
        // fread gives 0 at the end of the input and on a read error alike; either ends the loop
        // and the caller sees a short count.
        if (r == 0) break;
        got += r;
    }
    return got;
}

// A host raster buffer of the spec and the packed frame a raw file holds; the two are one
// buffer when the raster has no padding.
struct FrameBuffers {
    // A packed size of 0 marks that one buffer serves both purposes; the other methods test that
    // size, not the pointer.
    explicit FrameBuffers(const RasterSpec& s)
        : spec(s), raster(s.Bytes()), packed(s.PackedBytes() == s.Bytes() ? 0 : s.PackedBytes()) {}
    // The packed buffer is required only when it has a size, because a zero-byte allocation may
    // legitimately come back as null.
    bool Ok() const { return raster.data && (packed.size == 0 || packed.data); }
    // The buffer that file reads and writes go through. When encoding, fill it and then call
    // ToRaster; when decoding, call FromRaster before writing it out.
    uint8_t* File() { return packed.size ? packed.data : raster.data; }
    size_t FileBytes() const { return spec.PackedBytes(); }
    // Does nothing when the raster has no padding, since the file bytes were then read directly
    // into the raster.
    void ToRaster() {
        if (packed.size) zmkhost::UnpackRaster(spec, packed.data, raster.data);
    }
    void FromRaster() {
        if (packed.size) zmkhost::PackRaster(spec, raster.data, packed.data);
    }
    RasterSpec spec;
    AlignedBytes raster;
    AlignedBytes packed;
};

struct Progress {
    // Descriptor 2 is standard error. The counter is shown only on a terminal, so redirected
    // messages do not fill up with carriage returns.
    bool enabled = isatty(2) != 0;
    void Frame(uint64_t n) {
        // The carriage return rewrites the same line, and printing at multiples of 25 keeps the
        // output from slowing the conversion.
        if (enabled && n % 25 == 0) std::fprintf(stderr, "\rframe %llu", (unsigned long long)n);
    }
    // Prints the final count, which need not be a multiple of 25, and ends the line so that later
    // messages start on a fresh one.
    void Done(uint64_t n) {
        if (enabled) std::fprintf(stderr, "\rframe %llu\n", (unsigned long long)n);
    }
};

// Adds the engine's own status to the result code when the session has a debug interface and that
// interface answers; otherwise the text holds the result code alone.
std::string CodecError(CodecSession& session, CodecResult r) {
    std::string text = "codec result " + std::to_string(r);
    uint32_t status = 0;
    if (IQVDebug* debug = session.Debug(); debug && debug->GetLastStatus(&status) == 0) {
        // The zeroed array is one byte longer than the length passed below, so text of up to 100
        // characters still ends in a zero.
        char message[101] = {};
        debug->GetErrorString(static_cast<int32_t>(status), message, 100);
        text += ", engine status " + std::to_string(static_cast<int32_t>(status)) + " (" + message + ")";
    }
    return text;
}

// What the user asked of the raster: its layout, YCbCr colour space, size and field order.
struct RasterChoice {
    // Has to be set before For() is called, which dereferences it. main fills it from --raster and
    // stops if the name is unknown.
    const zmkhost::RasterLayout* layout = nullptr;
    uint32_t colorSpace = zmkhost::kColorSpaceYCbCr601;
    // The divisor of the picture size: 1 for full, 2 for half, 4 for quarter.
    uint32_t resolution = 1;
    uint32_t fieldOrder = 0;  // 0: the format's own

    RasterSpec For(const CompressedFormatInfo& format) const {
        RasterSpec spec = zmkhost::RasterFor(format, *layout, resolution, colorSpace);
        // Applied after RasterFor, which has already chosen a field order from the format; the
        // override would be lost the other way round.
        if (fieldOrder) spec.fieldOrder = fieldOrder;
        return spec;
    }
};

int CmdFormats(CodecSession& session) {
    std::printf("%-12s %6s %8s %6s %9s %10s %7s\n", "name", "system", "id", "fields", "size",
                "frameBytes", "bitRate");
    for (const auto& f : session.Formats()) {
        // pictureHeight counts the lines of one field, so it is multiplied by the field count to
        // show the frame: 240 lines in 2 fields print as 480. The bit rate is divided as an
        // integer, so 28800000 prints as 28.
        std::printf("%-12s %6s %8u %6u %4ux%-4u %10u %7u\n", f.name.c_str(),
                    f.signalStandard == 8 ? "625" : "525", f.compressionId, f.fieldCount,
                    f.pictureWidth, f.pictureHeight * f.fieldCount, f.frameBytes, f.bitRate / 1000000);
    }
    return 0;
}

// One raster layout a line: its codes, the bytes of a 525 and a 625 frame, and what the
// module's format list offers for it (by YCbCr colour space, or "yes" for RGB).
int CmdRasters(CodecSession& session) {
    // These two formats serve only as a 525 and a 625 reference from which the frame sizes are
    // worked out. Signal standard 2 is 525 and 8 is 625 throughout this tool.
    const CompressedFormatInfo* f525 = session.FindFormat("DV 25 411", 2);
    const CompressedFormatInfo* f625 = session.FindFormat("DV 25 411", 8);
    if (!f525 || !f625) return Fail("the module lists no 525 and 625 formats");
    // The offers come from the capability tables directly, not from the open session, which
    // supplies just the two reference formats.
    const CapabilityTables tables = DVCapabilityTables();
    std::printf("%-12s %6s %5s %10s %10s %-8s %-8s %-8s\n", "name", "layout", "order", "525 bytes",
                "625 bytes", "encode", "decode", "reduced");
    for (const zmkhost::RasterLayout& l : zmkhost::RasterLayouts()) {
        // Per column: "601", "709", "601,709" for YCbCr, "yes" for RGB, "-" when not listed.
        const zmkhost::RasterOffer o601 = zmkhost::OfferedBy(tables, l, l.rgb ? zmkhost::kColorSpaceRGB : zmkhost::kColorSpaceYCbCr601);
        const zmkhost::RasterOffer o709 = zmkhost::OfferedBy(tables, l, zmkhost::kColorSpaceYCbCr709);
        // Turns the pair of answers for one capability into a cell. An RGB row looks at the first
        // flag alone, as the 709 query means nothing for it. A YCbCr row with only the second flag
        // set prints 709.
        auto column = [&](bool a, bool b) -> const char* {
            if (l.rgb) return a ? "yes" : "-";
            return a && b ? "601,709" : a ? "601" : b ? "709" : "-";
        };
        std::printf("%-12s %6u %5u %10zu %10zu %-8s %-8s %-8s\n", l.name, l.componentType, l.componentOrder,
                    zmkhost::RasterFor(*f525, l).PackedBytes(), zmkhost::RasterFor(*f625, l).PackedBytes(),
                    column(o601.encode, o709.encode), column(o601.decode, o709.decode),
                    column(o601.reduced, o709.reduced));
    }
    return 0;
}

// Negotiation and allocation come before any file is opened, so a refused format touches neither
// path. After that each pass reads one raw frame, encodes it and writes one DV frame.
int CmdEncode(CodecSession& session, const std::string& formatName, uint32_t standard,
              const RasterChoice& choice, const std::string& inPath, const std::string& outPath) {
    const CompressedFormatInfo* format = session.FindFormat(formatName, standard);
    if (!format) return Fail("no format \"" + formatName + "\" on " + (standard == 8 ? "625" : "525") + "/" + (standard == 8 ? "50" : "60"));
    const RasterSpec raster = choice.For(*format);
    // A result of 0 means success. The session's log is taken along because the bare number seldom
    // shows which format was turned down.
    if (CodecResult r = session.NegotiateEncode(*format, raster); r != 0)
        return Fail("the module refused the formats: " + std::to_string(r) + "\n" + session.TakeLog());
    FrameBuffers frame(raster);
    // Holds exactly one compressed frame of the chosen format; its size is also handed to Encode
    // as the capacity.
    AlignedBytes dif(format->frameBytes);
    if (!frame.Ok() || !dif.data) return Fail("out of memory");
    FILE* in = OpenIn(inPath);
    if (!in) return Fail("cannot read " + inPath + ": " + std::strerror(errno));
    Output out(outPath);
    Progress progress;
    uint64_t n = 0;
    int status = 0;
    for (;;) {
        size_t got = ReadFull(in, frame.File(), frame.FileBytes());
        // Nothing read at a frame boundary is the normal end of the input; a partial frame is
        // handled separately below.
        if (got == 0) break;
        // A partial frame is reported, not padded. With 691200-byte uyvy422 frames, an input of
        // 700000 bytes encodes one frame and then reports 8800 of 691200 bytes. The frames already
        // written stay in the output.
        if (got < frame.FileBytes()) {
            status = Fail("short last frame (" + std::to_string(got) + " of " + std::to_string(frame.FileBytes()) + " bytes) after " + std::to_string(n) + " frames");
            break;
        }
        // The codec reads the raster buffer, so the packed bytes must be spread into it before
        // Encode.
        frame.ToRaster();
        uint32_t written = 0;
        if (CodecResult r = session.Encode(frame.raster.data, dif.data, dif.size, &written); r != 0) {
            status = Fail("frame " + std::to_string(n) + ": " + CodecError(session, r));
            break;
        }
        if (!out.Write(dif.data, written)) {
            // Write has already printed the reason, so the status is set without a second message.
            status = 1;
            break;
        }
        // n rises only after the write succeeded. Until then it is the zero-based index of the
        // current frame, which is how the error messages use it.
        progress.Frame(++n);
    }
    progress.Done(n);
    CloseFile(in);
    // Passing the status through Close lets a failed flush turn a clean run into an error, which
    // the destructor alone could not report.
    status = out.Close(status);
    // An empty input counts as success, and no output file is created because nothing was ever
    // written.
    if (status == 0 && n == 0) std::fprintf(stderr, "dvcodec: no frames in %s\n", inPath.c_str());
    return status;
}

// No format is passed in: each frame header names its own variant, and the session is negotiated
// again when the variant changes. The input is opened first because the format is unknown until a
// header has been read.
int CmdDecode(CodecSession& session, const RasterChoice& choice, bool chromaFilter,
              const std::string& inPath, const std::string& outPath) {
    FILE* in = OpenIn(inPath);
    if (!in) return Fail("cannot read " + inPath + ": " + std::strerror(errno));
    Output out(outPath);
    constexpr size_t kMaxFrame = 288000;
    // One buffer is reused for each frame, so its length is the upper bound for the frameBytes a
    // header may yield.
    AlignedBytes dif(kMaxFrame);
    std::unique_ptr<FrameBuffers> raster;
    // The format the session is negotiated for. Null at the start, so the first frame always
    // negotiates.
    const CompressedFormatInfo* current = nullptr;
    Progress progress;
    uint64_t n = 0;
    int status = 0;
    for (;;) {
        // The header block and the first VAUX blocks tell the frame's variant and size.
        size_t got = ReadFull(in, dif.data, 480);
        if (got == 0) break;
        // got can be below 480 at the end of the input, so the real count is passed and not the
        // nominal one.
        zmkhost::DifFrameInfo info = zmkhost::ReadDifFrameInfo(dif.data, got);
        if (!info.valid) {
            status = Fail("frame " + std::to_string(n) + ": not a DV frame header");
            break;
        }
        // The rest of the frame goes directly behind the header bytes, because the decoder needs
        // the frame in one piece.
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
        // Compares list entries by pointer, so a run of frames of one variant costs a single
        // negotiation. A stream that goes from 525 to 625 writes frames of both sizes to the same
        // output: in full-size uyvy422, 691200 and then 829440 bytes each.
        if (format != current) {
            const RasterSpec spec = choice.For(*format);
            if (CodecResult r = session.NegotiateDecode(*format, spec); r != 0) {
                status = Fail("frame " + std::to_string(n) + ": the module refused the formats: " + std::to_string(r));
                break;
            }
            // Set only once negotiation has succeeded, so it always names the format the decoder
            // is set up for.
            current = format;
            // The raster size depends on the format, so the old buffers are replaced together with
            // it.
            raster = std::make_unique<FrameBuffers>(spec);
            if (!raster->Ok()) {
                status = Fail("out of memory");
                break;
            }
        }
        // The length given is that of this frame, not of the buffer, which may still hold the tail
        // of a longer frame.
        if (CodecResult r = session.Decode(dif.data, info.frameBytes, raster->raster.data, chromaFilter); r != 0) {
            status = Fail("frame " + std::to_string(n) + ": the decoder refused it: " + CodecError(session, r));
            break;
        }
        // Packs the rows before File() is written; otherwise a padded raster would output the
        // packed data of the frame before.
        raster->FromRaster();
        if (!out.Write(raster->File(), raster->FileBytes())) {
            status = 1;
            break;
        }
        progress.Frame(++n);
    }
    progress.Done(n);
    CloseFile(in);
    return out.Close(status);
}

// Runs each listed format through a full round trip: make pictures, encode, decode, measure, save.
// A refusal or codec error in one format is remembered in status and the loop goes on with the
// next; only a directory or memory failure ends the command.
int CmdDemo(CodecSession& session, const std::string& dirName) {
    std::error_code ec;
    // A directory that already exists is no error here, so the demo can be run again over its
    // earlier files.
    std::filesystem::create_directories(dirName, ec);
    if (ec) return Fail("cannot create " + dirName + ": " + ec.message());
    constexpr int kFrames = 30;
    std::printf("%-12s %6s %10s %9s %9s %10s %10s\n", "format", "system", "frameBytes", "PSNR Y",
                "PSNR C", "enc fps", "dec fps");
    int status = 0;
    for (const auto& format : session.Formats()) {
        // 2 is the component layout of the 8-bit Cb Y Cr Y raster; the same number goes to
        // FillTestPicture and RasterPsnr, and the three must agree.
        RasterSpec raster = zmkhost::RasterFor(format, 2);
        // The pictures are made before the clock starts: only the codec is timed.
        AlignedBytes pictures(raster.Bytes() * kFrames), decoded(raster.Bytes());
        // Keeps the 30 compressed frames back to back, so that decoding can be timed separately
        // from encoding.
        std::vector<uint8_t> stream(size_t(format.frameBytes) * kFrames);
        if (!pictures.data || !decoded.data) return Fail("out of memory");
        // Address of picture i in the one large allocation; the pictures lie Bytes() apart, with
        // any row padding included.
        auto picture = [&](int i) { return pictures.data + raster.Bytes() * size_t(i); };
        for (int i = 0; i < kFrames; ++i)
            FillTestPicture(picture(i), raster.width, raster.lines, raster.rowBytes, 2, i);
        std::string tag = format.name + (format.signalStandard == 8 ? " 625" : " 525");
        // Makes the tag usable as a file name: "DV 25 411" on 525 becomes DV_25_411_525. The
        // system suffix keeps the two systems' files apart.
        for (char& c : tag)
            if (c == ' ') c = '_';
        if (CodecResult r = session.NegotiateEncode(format, raster); r != 0) {
            status = Fail(tag + ": encode refused: " + std::to_string(r));
            continue;
        }
        AlignedBytes dif(format.frameBytes);
        using Clock = std::chrono::steady_clock;
        // The braces matter: a duration declared without them starts with an indeterminate value.
        Clock::duration encodeTime{}, decodeTime{};
        bool ok = true;
        for (int i = 0; i < kFrames && ok; ++i) {
            auto t0 = Clock::now();
            ok = session.Encode(picture(i), dif.data, dif.size) == 0;
            encodeTime += Clock::now() - t0;
            // Copied after the clock has been read, so the copy does not count as encoding time.
            std::memcpy(stream.data() + size_t(i) * format.frameBytes, dif.data, format.frameBytes);
        }
        if (!ok) {
            status = Fail(tag + ": encode failed");
            continue;
        }
        // The same session now turns to decoding, so the encode loop must be finished by this
        // point.
        if (CodecResult r = session.NegotiateDecode(format, raster); r != 0) {
            status = Fail(tag + ": decode refused: " + std::to_string(r));
            continue;
        }
        std::string rawPath = dirName + "/" + tag + ".uyvy";
        FILE* raw = std::fopen(rawPath.c_str(), "wb");
        double psnrY = 0, psnrC = 0;
        for (int i = 0; i < kFrames && ok; ++i) {
            // The vector promises no 16-byte alignment, so the frame goes back through the aligned
            // buffer, again outside the timed part.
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
        // decoded is overwritten by each frame and holds the last one after the loop, so the last
        // source picture is the one to compare it with.
        const uint8_t* last = picture(kFrames - 1);
        // The final flag selects luma when true and chroma when false.
        psnrY = RasterPsnr(last, decoded.data, raster.width, raster.lines, raster.rowBytes, 2, true);
        psnrC = RasterPsnr(last, decoded.data, raster.width, raster.lines, raster.rowBytes, 2, false);
        std::string dvPath = dirName + "/" + tag + ".dv";
        if (FILE* f = std::fopen(dvPath.c_str(), "wb")) {
            std::fwrite(stream.data(), 1, stream.size(), f);
            std::fclose(f);
        }
        // Frames divided by the summed codec time: 30 frames in 0.5 s give 60 fps.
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

// Arguments are parsed in two passes: the first finds the command and the module path, the second
// reads the command's options. The settings are checked before the module is loaded, so a typing
// mistake is reported even where no module is installed.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string modulePath;
    std::string command;
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(Usage().c_str(), stdout);
            return 0;
        }
        if (a == "--module") {
            // Steps over the value here, so the path is not taken for the command on the next
            // turn.
            if (++i >= args.size()) return Fail("--module needs a path");
            modulePath = args[i];
        } else if (command.empty() && a[0] != '-') {
            command = a;
        } else {
            rest.push_back(a);
        }
    }
    if (command.empty()) {
        // A missing command prints the help to standard error and exits with 2, while --help
        // prints it to standard output and exits with 0.
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    // Options of the commands.
    std::string formatName, layout = "uyvy422", size = "full", system = "525", matrix = "601";
    std::string fieldOrder;
    bool chromaFilter = false;
    std::vector<std::string> files;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& a = rest[i];
        // Takes the next argument as the option's value and moves i past it. The value is accepted
        // as it stands, even with a leading dash; false means that the arguments ended.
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
            if (!value(&layout)) return Fail("--raster needs a layout (see --help)");
        } else if (a == "--matrix") {
            if (!value(&matrix)) return Fail("--matrix needs 601 or 709");
        } else if (a == "--size") {
            if (!value(&size)) return Fail("--size needs full, half or quarter");
        } else if (a == "--field-order") {
            if (!value(&fieldOrder)) return Fail("--field-order needs a number");
        } else if (a == "--chroma-filter") {
            chromaFilter = true;
        } else if (a != "-" && a[0] == '-') {
            return Fail("unknown option " + a + " (see --help)");
        } else {
            files.push_back(a);
        }
    }
    RasterChoice raster;
    raster.layout = zmkhost::FindRasterLayout(layout);
    if (!raster.layout) return Fail("unknown raster layout " + layout + " (dvcodec rasters lists them)");
    if (matrix != "601" && matrix != "709") return Fail("--matrix takes 601 or 709");
    raster.colorSpace = matrix == "709" ? zmkhost::kColorSpaceYCbCr709 : zmkhost::kColorSpaceYCbCr601;
    // The raster choice would otherwise carry a matrix that RGB rasters do not use, so the
    // combination is refused rather than ignored.
    if (raster.layout->rgb && matrix == "709") return Fail("--matrix 709 needs a YCbCr raster; RGB rasters use Rec.601");
    if (system != "525" && system != "625") return Fail("--system takes 525 or 625");
    // 0 marks an unknown word and is caught on the next line.
    raster.resolution = size == "full" ? 1 : size == "half" ? 2 : size == "quarter" ? 4 : 0;
    if (!raster.resolution) return Fail("--size takes full, half or quarter");
    if (!fieldOrder.empty()) {
        char* end = nullptr;
        const unsigned long v = std::strtoul(fieldOrder.c_str(), &end, 10);
        // Text after the digits leaves end on a non-zero character, so 16x is refused; abc stops
        // at its first letter. An input of -1 wraps to a huge unsigned value and fails the upper
        // limit. 0 is refused because RasterChoice uses it for the format's own order.
        if (*end != 0 || v == 0 || v > 1024) return Fail("--field-order takes a field order code (1 to 1024)");
        raster.fieldOrder = static_cast<uint32_t>(v);
    }

    if (command != "formats" && command != "rasters" && command != "encode" && command != "decode" &&
        command != "demo")
        return Fail("unknown command " + command + " (see --help)");
    // Exactly two names are required, since files[0] and files[1] are used below without another
    // check.
    if ((command == "encode" || command == "decode") && files.size() != 2)
        return Fail(command + " needs IN and OUT (see --help)");
    if (command == "encode" && formatName.empty()) return Fail("encode needs --format NAME");
    // Half and quarter sizes exist for decoding alone.
    if (command == "encode" && raster.resolution != 1) return Fail("encode takes full-size rasters only");

    if (modulePath.empty()) modulePath = DefaultModulePath(argv[0]);
    CodecSession session;
    if (ComponentResult r = session.Open(modulePath); r != 0) {
        char code[16];
        // The result is shown as unsigned hexadecimal, so a negative code prints as eight digits
        // and not as a minus number.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<uint32_t>(r));
        return Fail("cannot load the module " + modulePath + " (" + code + ")");
    }
    if (command == "formats") return CmdFormats(session);
    if (command == "rasters") return CmdRasters(session);
    if (command == "encode")
        return CmdEncode(session, formatName, system == "625" ? 8 : 2, raster, files[0], files[1]);
    if (command == "decode") return CmdDecode(session, raster, chromaFilter, files[0], files[1]);
    // The command names were checked above, so only demo can reach this line.
    return CmdDemo(session, files.empty() ? "dvcodec-demo" : files[0]);
}

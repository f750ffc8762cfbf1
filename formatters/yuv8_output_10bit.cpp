// 10-bit planar lines to 8-bit 4:2:2 YCbCr raster lines: the `_10BitIn` output classes.
//
// Every output line is built in scratch lines: the caller's words are copied, 4:2:0 chroma
// averaged (both rows as given, before any conversion), converted Rec.601 -> Rec.709 where
// asked, sampled horizontally, reduced to bytes and packed. Portable and SSE2 forms share
// the walk and differ in the row steps and their placement rules; full-size 4:2:2 lines are
// placed as every `_10BitIn` class places them (tenbitlines::PlaceLines).
#include "formatters/yuv8_output_10bit.h"

#include <cstring>

#include "formatters/ten_bit_lines.h"
#include "formatters/yuv8_line_writers.h"

using namespace yuv8lines;

namespace {

// Scratch for one output line of width w (tenbitlines::ScratchLines): 16-bit luma and
// chroma (copied, then averaged / converted), a second chroma pair for averages, the picked
// samples and their bytes.
struct TenBitScratch {
    tenbitlines::ScratchLines lines;
    uint16_t *y = nullptr, *cb = nullptr, *cr = nullptr, *cb2 = nullptr, *cr2 = nullptr;
    uint16_t *pickY = nullptr, *pickCb = nullptr, *pickCr = nullptr;
    uint8_t *byteY = nullptr, *byteCb = nullptr, *byteCr = nullptr;

    bool Allocate(uint32_t w) {
        const size_t luma = (static_cast<size_t>(w) + 16) & ~size_t{15};
        const size_t chroma = (tenbitlines::ChromaSamples(w) + 16) & ~size_t{15};
        if (!lines.Allocate(w, 2, 6, luma + 2 * chroma)) return false;
        y = lines.Luma(0);
        pickY = lines.Luma(1);
        uint16_t** c[] = {&cb, &cr, &cb2, &cr2, &pickCb, &pickCr};
        for (uint32_t i = 0; i < 6; ++i) *c[i] = lines.Chroma(i);
        byteY = lines.Extra(6);
        byteCb = byteY + luma;
        byteCr = byteCb + chroma;
        return true;
    }
};

// One input line: word pointers given as bytes (host lines need not be 2-byte aligned).
struct LineTriple {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    const uint8_t* cbB = nullptr;  // second chroma line of a 4:2:0 average
    const uint8_t* crB = nullptr;
};

struct Forms {
    bool simd;
    void (*average)(const uint16_t*, const uint16_t*, uint16_t*, size_t);
    void (*toBytes)(const uint16_t*, uint8_t*, size_t);
    void (*write)(const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, bool, uint8_t*);
};
constexpr Forms kPortable{false, AverageRows16, TenBitToBytes, WritePairs};
constexpr Forms kSimd{true, AverageRows16Simd, TenBitToBytesSimd, WritePairsSimd};

// Converts the three scratch lines in place; false when the conversion fails.
using ConvertFn = bool (*)(const Formatter& member, uint16_t* y, uint16_t* cb, uint16_t* cr);

bool ConvertPortable(const Formatter& member, uint16_t* y, uint16_t* cb, uint16_t* cr) {
    return static_cast<const BaseColorConversion&>(member).ConvertColorSpaceLines10(y, cb, cr, y, cb, cr) == 0;
}
bool ConvertSimd(const Formatter& member, uint16_t* y, uint16_t* cb, uint16_t* cr) {
    static_cast<const OptColorConversion&>(member).ConvertColorSpaceLines10(y, cb, cr, y, cb, cr);
    return true;
}

class TenBitLineWriter {
public:
    TenBitLineWriter(const CDCTOutputFormatter& f, const Formatter& member, ConvertFn convert, const Forms& forms,
                     TenBitScratch& s)
        : f_(f), member_(member), convert_(convert), forms_(forms), s_(s), w_(f.frameWidth) {}

    // Pairs of an output line at divisor d (reduced sizes sample every second / fourth pixel).
    uint32_t Pairs(uint32_t d) const {
        if (d == 1) return w_ / 2;
        if (d == 2) return ((w_ & ~1u) + 3) / 4;
        return (((w_ / 2) & ~1u) + 3) / 4;
    }

    // Builds and writes one output line; false when the conversion failed.
    bool Write(const LineTriple& in, uint32_t d, uint8_t* out) {
        const size_t half = w_ / 2;
        std::memcpy(s_.y, in.y, static_cast<size_t>(w_) * 2);
        std::memcpy(s_.cb, in.cb, half * 2);
        std::memcpy(s_.cr, in.cr, half * 2);
        if (in.cbB != nullptr) {
            std::memcpy(s_.cb2, in.cbB, half * 2);
            std::memcpy(s_.cr2, in.crB, half * 2);
            forms_.average(s_.cb, s_.cb2, s_.cb, half);
            forms_.average(s_.cr, s_.cr2, s_.cr, half);
        }
        if (f_.convert601To709 != 0 && !convert_(member_, s_.y, s_.cb, s_.cr)) return false;
        const uint32_t pairs = Pairs(d);
        PickRow<uint16_t>(s_.y, s_.cb, s_.cr, nullptr, nullptr, 1, d, pairs, w_, static_cast<uint32_t>(half),
                          s_.pickY, s_.pickCb, s_.pickCr);
        forms_.toBytes(s_.pickY, s_.byteY, 2 * static_cast<size_t>(pairs));
        forms_.toBytes(s_.pickCb, s_.byteCb, pairs);
        forms_.toBytes(s_.pickCr, s_.byteCr, pairs);
        forms_.write(s_.byteY, s_.byteCb, s_.byteCr, pairs, f_.orderCode == 2, out);
        return true;
    }

private:
    const CDCTOutputFormatter& f_;
    const Formatter& member_;
    ConvertFn convert_;
    const Forms& forms_;
    TenBitScratch& s_;
    uint32_t w_;
};

FormatterResult FormatTenBitLines(CDCTOutputFormatter& f, const Formatter& member, ConvertFn convert,
                                  const Forms& forms, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr,
                                  uint8_t* dest, uint32_t firstLine, uint32_t lineCount,
                                  const BlockPlacementRecord* record) {
    if (f.ready == 0) return kFormatterNotReady;
    if (luma == nullptr || cb == nullptr || cr == nullptr || dest == nullptr) return kFormatterNullPointer;

    // The portable form places (and checks the scan code) before it looks at the sampling
    // code; the SIMD form only for 4:2:2 lines.
    tenbitlines::Placement place;
    if (!forms.simd || f.samplingCode == 1) {
        const size_t p = f.OutputRowBytesOr(2u * f.frameWidth);
        f.pitch = static_cast<uint32_t>(p);
        const FormatterResult placed = tenbitlines::PlaceLines(f, dest, p, firstLine, lineCount, place);
        if (placed != kFormatterOk) return placed;
    }
    if (f.samplingCode != 1 && f.samplingCode != 256) return kFormatterOk;
    const uint32_t d = f.resolutionDivisor;
    if (d != 1 && d != 2 && d != 4) return kFormatterOk;
    if (f.samplingCode == 256 && record == nullptr) return kFormatterNullPointer;
    if (f.convert601To709 != 0 && member.frameWidth != f.frameWidth) return kFormatterStepFailed;

    const uint32_t w = f.frameWidth;
    TenBitScratch scratch;
    if (!scratch.Allocate(w)) return kFormatterNoLineBuffers;
    TenBitLineWriter writer(f, member, convert, forms, scratch);
    const size_t lumaBytes = 2u * static_cast<size_t>(w), chromaBytes = 2u * static_cast<size_t>(w / 2);
    auto input = [&](uint32_t lumaLine, uint32_t chromaLine) {
        return LineTriple{luma + lumaBytes * lumaLine, cb + chromaBytes * chromaLine, cr + chromaBytes * chromaLine};
    };
    // Reduced lines: one after another (portable) or outputRowBytes truncated to 16 apart (SIMD).
    const size_t reducedBytes = 4u * static_cast<size_t>(writer.Pairs(d));
    const size_t reducedStep =
        forms.simd && (f.outputRowBytes & ~15u) != 0 ? (f.outputRowBytes & ~15u) : reducedBytes;

    if (f.samplingCode == 1) {
        if (d == 1) {
            for (uint32_t k = 0; k < lineCount; ++k)
                if (!writer.Write(input(k, k), 1, place.Line(k))) return kFormatterStepFailed;
            return kFormatterOk;
        }
        const uint32_t every = d;  // every second / fourth input line
        uint32_t lines = d == 2 ? lineCount / 2 : (lineCount / 2 + 1) / 2;
        if (forms.simd && d == 4) lines = lineCount / 4;
        for (uint32_t i = 0; i < lines; ++i)
            if (!writer.Write(input(i * every, i * every), d, dest + i * reducedStep)) return kFormatterStepFailed;
        return kFormatterOk;
    }

    // 4:2:0 lines: output line j takes luma line 2j and the chroma of the line plan.
    PlanSpec spec = lineplan::SpecOf(PlanTable::kPlanarLines, 1, lineCount, *record);
    spec.perLine = false;
    size_t rowBytes = forms.simd ? (f.outputRowBytes & ~15u) : f.outputRowBytes;
    if (rowBytes == 0) rowBytes = d == 1 ? 2u * w : reducedBytes;
    const size_t lineStep = rowBytes * record->lineInterleave;
    const uint32_t rows = PlanRowCount(spec);
    for (uint32_t j = 0; j < rows; ++j) {
        const PlanRow p = PlanRowOf(spec, j);
        LineTriple in = input(static_cast<uint32_t>(p.luma), static_cast<uint32_t>(p.chromaA));
        if (p.average && d == 1) {
            in.cbB = cb + chromaBytes * static_cast<uint32_t>(p.chromaB);
            in.crB = cr + chromaBytes * static_cast<uint32_t>(p.chromaB);
        }
        if (!writer.Write(in, d, dest + j * lineStep)) return kFormatterStepFailed;
    }
    return kFormatterOk;
}

}  // namespace

// ---------------------------------------------------------------------------------------

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    baseConversion.SetFormat(*info);
    return InitializeWithMember(info, tenBitConversion, false);
}

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                       const uint8_t* crLine, uint8_t* dest,
                                                                       uint32_t firstLine, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    return FormatTenBitLines(*this, tenBitConversion, ConvertPortable, kPortable, lumaLine, cbLine, crLine, dest,
                             firstLine, lineCount, record);
}

FormatterResult COptDCTOutputFormatter_YUV_UCHAR_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    baseConversion.SetFormat(*info);
    optConversion.SetFormat(*info);
    return InitializeWithMember(info, tenBitConversion, false);
}

FormatterResult COptDCTOutputFormatter_YUV_UCHAR_10BitIn::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                      const uint8_t* crLine, uint8_t* dest,
                                                                      uint32_t firstLine, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    return FormatTenBitLines(*this, tenBitConversion, ConvertSimd, kSimd, lumaLine, cbLine, crLine, dest, firstLine,
                             lineCount, record);
}

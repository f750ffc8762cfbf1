// 10-bit planar lines to the 8+2 planes and to V210 rasters: the `_10BitIn` output classes of
// the 10-bit packed layouts on the YCbCr 10-bit line walk.
#include "formatters/yuv10/yuv10_output_10bit.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "formatters/ten_bit_ycbcr_lines.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_lines.h"
#include "formatters/yuv10/yuv10_2_8_layout.h"
#include "formatters/yuv16/yuv16_operand_pairs.h"

namespace {

using tenbitlines::Placement;
using tenbitlines::WordLine;
using tenbitlines::YcbcrRules;

// The two parts of the 8+2 layout as a target of yuv16::WriteOperandPairs.
struct PlanePairs28 {
    // One step in both planes. A pair takes four main bytes but a single low-bit byte, so the two
    // pointers advance at different rates and have to move together.
    struct Target {
        uint8_t* main;
        uint8_t* low;
    };
    static Target Advance(Target t, size_t pairs) { return {t.main + 4 * pairs, t.low + pairs}; }
    // Operands are 10-bit values scaled by 64: 513 arrives as 32832 and splits into main byte 128
    // and low bits 1. The order code reaches this step only through pos.
    static void Pair(Target t, const uint16_t pos[4], uint32_t y0, uint32_t cb, uint32_t y1, uint32_t cr) {
        yuv10::PackPair28(t.main, t.low, pos, static_cast<uint16_t>(y0), static_cast<uint16_t>(cb),
                          static_cast<uint16_t>(y1), static_cast<uint16_t>(cr));
    }
    // Eight pairs at once: sixteen lumas in ya and yb, eight values each in cb and cr, giving 32
    // main bytes and 8 low-bit bytes. The placement has to match Pair, which finishes the same
    // line.
    template <bool kChromaFirst>
    static void Eight(Target t, __m128i ya, __m128i yb, __m128i cb, __m128i cr) {
        yuv10::StorePairs28<kChromaFirst>(ya, yb, cb, cr, t.main, t.low);
    }
};

// 8+2 lines: the planes of the record, main-plane stride S = max(2 frameWidth, outputRowBytes).
template <bool kSimd, class R>
class PlaneLines {
public:
    // A null record leaves both planes null, which Check reports as kFormatterNullPointer.
    PlaneLines(const CDCTOutputFormatter& f, const BlockPlacementRecord* record) : chromaFirst_(f.orderCode == 2) {
        if (record != nullptr) {
            main_ = record->planePointers[BlockPlacementRecord::kBlockPlane];
            low_ = record->planePointers[BlockPlacementRecord::kLowBitsPlane];
        }
    }

    FormatterResult Check(const BlockPlacementRecord*) const {
        return main_ != nullptr && low_ != nullptr ? kFormatterOk : kFormatterNullPointer;
    }
    // Also stores the stride for Write and Band, so it has to run before a line is written; with
    // stride_ still 0, rows would land on top of each other. A frameWidth of 1920 with
    // outputRowBytes 0 gives 3840.
    size_t Pitch(const CDCTOutputFormatter& f) {
        stride_ = std::max<size_t>(2 * static_cast<size_t>(f.frameWidth), f.outputRowBytes);
        return stride_;
    }
    uint8_t* Base() const { return main_; }
    // A field row takes a main row and its quarter of low bits.
    size_t FieldPitch(size_t stride) const { return stride + stride / 4; }
    void Line(const WordLine& line, const Placement& place, uint32_t k) const { Write(line, place.At(k), 0); }
    // Band lines from the call's first line, or from the line after it with the chroma phase.
    void Band(const WordLine& line, const Placement& place, uint32_t j, const BlockPlacementRecord& record) const {
        // The band step goes in as a main-plane distance; Write quarters it for the low bits.
        Write(line, place.At(record.chromaPairing != 0 ? 1 : 0), j * tenbitlines::BandStep(record, stride_));
    }

private:
    void Write(const WordLine& line, const Placement::Row& at, size_t below) const {
        const size_t offset = at.row * stride_ + below;
        // Row 3 at a stride of 3840 begins at main byte 11520 and low byte 2880. The field
        // distance is added to both planes undivided, since it already spans the main rows and
        // their low bits; folding it into offset would misplace the second field's low bits.
        const PlanePairs28::Target out{main_ + at.field + offset, low_ + at.field + offset / 4};
        yuv16::WriteOperandPairs<PlanePairs28, kSimd, R>(line.y, line.cb, line.cr, line.pixels / 2, chromaFirst_, out);
    }

    uint8_t* main_ = nullptr;
    uint8_t* low_ = nullptr;
    bool chromaFirst_;
    size_t stride_ = 0;
};

// V210 lines: rows v210::OutputStride apart, the first outputRowBytes bytes of each cleared.
class V210Lines {
public:
    V210Lines(const CDCTOutputFormatter& f, uint8_t* dest) : dest_(dest), clear_(f.outputRowBytes) {}

    FormatterResult Check(const BlockPlacementRecord*) const { return kFormatterOk; }
    size_t Pitch(const CDCTOutputFormatter& f) {
        stride_ = v210::OutputStride(f);
        return stride_;
    }
    uint8_t* Base() const { return dest_; }
    size_t FieldPitch(size_t) const { return 0; }
    void Line(const WordLine& line, const Placement& place, uint32_t k) const { Write(line, place.Line(k)); }
    // Band lines of one field: every other row of a frame, every row of a stored field.
    void Band(const WordLine& line, const Placement& place, uint32_t j, const BlockPlacementRecord&) const {
        Write(line, dest_ + j * (place.mode == Placement::kFrame ? 2 * stride_ : stride_));
    }

private:
    void Write(const WordLine& line, uint8_t* out) const {
        // Clearing has to come first, as the packed words overwrite the start of the row. Bytes
        // the packer does not reach stay zero up to clear_, which is outputRowBytes as given and
        // not the raised stride.
        std::memset(out, 0, clear_);
        v210::PackLine10(out, line.y, line.cb, line.cr, line.pixels);
    }

    uint8_t* dest_;
    size_t clear_;
    size_t stride_ = 0;
};

// Rule sets for the shared line walk, one for each class below. The flags are positional, so
// reordering the fields of YcbcrRules could silently change kSimd and kV210.
constexpr YcbcrRules kPortable{};
constexpr YcbcrRules kSimd{true};
constexpr YcbcrRules kV210{false, false, true};

}  // namespace

// ---- 8+2 ------------------------------------------------------------------------------------

FormatterResult CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn::Initialize(const FormatterInfo_t* info) {
    // The test has to precede SetFormat, which is handed *info. Two converters need the format:
    // the inherited conversion, set here, and lineConversion, which goes through
    // InitializeWithMember and is the one FormatLines uses.
    if (info == nullptr) return kFormatterNullPointer;
    conversion.SetFormat(*info);
    return InitializeWithMember(info, lineConversion, true);
}

FormatterResult CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                        const uint8_t* cr, uint8_t* dest,
                                                                        uint32_t firstLine, uint32_t lineCount,
                                                                        BlockPlacementRecord* record) {
    PlaneLines<false, yuv16::OperandOf<6, false>> layout(*this, record);
    return tenbitlines::FormatYcbcrLines(*this, lineConversion, kPortable, layout, y, cb, cr, dest, firstLine,
                                         lineCount, record);
}

FormatterResult COptOutputFormatter_YUV_10Bit_2_8_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    conversion.SetFormat(*info);
    return InitializeWithMember(info, lineConversion, true);
}

FormatterResult COptOutputFormatter_YUV_10Bit_2_8_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                       const uint8_t* cr, uint8_t* dest,
                                                                       uint32_t firstLine, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    // The limiting operand makes the extremes differ from the portable class: 1023 becomes 65472,
    // is cut to 65279 and is stored as 1019 (main 254, low 3), while 0 is raised to 256 and stored
    // as 4.
    PlaneLines<true, yuv16::OperandOf<6, true>> layout(*this, record);
    return tenbitlines::FormatYcbcrLines(*this, lineConversion, kSimd, layout, y, cb, cr, dest, firstLine, lineCount,
                                         record);
}

// ---- V210 -----------------------------------------------------------------------------------

FormatterResult CBaseDCTOutputFormatterYUV_V210_10BitIn::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    // FormatLines converts with lineConversion, so this member is set only to keep it in step with
    // the same format.
    optConversion.SetFormat(*info);
    return InitializeWithMember(info, lineConversion, true);
}

FormatterResult CBaseDCTOutputFormatterYUV_V210_10BitIn::FormatLines(const uint8_t* y, const uint8_t* cb,
                                                                     const uint8_t* cr, uint8_t* dest,
                                                                     uint32_t firstLine, uint32_t lineCount,
                                                                     BlockPlacementRecord* record) {
    V210Lines layout(*this, dest);
    return tenbitlines::FormatYcbcrLines(*this, lineConversion, kV210, layout, y, cb, cr, dest, firstLine, lineCount,
                                         record);
}

// Output formatters for 8-bit 4:2:2 YCbCr rasters (layout 1, colour family 4 or 8):
// decoded macroblocks (value x 64 samples) to Y0 Cb Y1 Cr / Cb Y0 Cr Y1 pixel pairs.
//
// The portable class reads every block in plain row order; the SIMD class reads the
// 4:1:1 / 4:2:0 chroma in the order the SIMD inverse transforms leave it (paired rows at
// full size, split blocks at half and quarter size). The kernel column and the formatter
// form always switch together.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/block_walk.h"
#include "formatters/color_conversion.h"
#include "formatters/formatter.h"

namespace yuv8out {

// The SIMD writer's full-size 4:1:1 rows of one recorded walk, grouped by the chroma row they
// take (see yuv8_output.cpp).
struct Fused411Program {
    uint32_t serial = 0;  // of the recording it was made from (0: none)
    bool usable = false;
    int32_t row[8][2];    // by chroma row: the recorded rows taking its X and X' halves, or -1
    // Every half taken, chroma row n's half h at luma[h] + 8n, lumaSecond[h] + 8n (samples)
    // and out[h] + n x linePitch (bytes): the rows are addressed without the recording.
    bool regular = false;
    int32_t luma[2] = {0, 0}, lumaSecond[2] = {0, 0};
    ptrdiff_t out[2] = {0, 0}, linePitch = 0;
};

// Whether a recorded walk's full-size 4:2:0 rows can take their chroma straight from the
// decoded blocks: row n (of 16) reads prepared chroma row n of Cr and of Cb, and no luma row
// lies where the preparation writes.
struct Fused420Rows {
    uint32_t serial = 0;  // of the recording it was judged on (0: none)
    bool usable = false;
    // Row n (of 16) at luma[n / 8] + 8 (n mod 8), lumaSecond[n / 8] + 8 (n mod 8) (samples) and
    // out + n x linePitch (bytes): the rows are addressed without the recording.
    bool regular = false;
    int32_t luma[2] = {0, 0}, lumaSecond[2] = {0, 0};
    ptrdiff_t out = 0, linePitch = 0;
};

// Whether a recorded walk's full-size rows without chroma preparation (4:2:2) lie on a fixed
// pattern: row k (of 8) reads luma + 8k, lumaSecond + 8k, cb + 8k and cr + 8k (samples) and
// writes out + k x linePitch (bytes), so they are addressed without the recording.
struct PlainRows {
    uint32_t serial = 0;  // of the recording it was judged on (0: none)
    bool regular = false;
    int32_t luma = 0, lumaSecond = 0, cb = 0, cr = 0;
    ptrdiff_t out = 0, linePitch = 0;
};

// Block calls that repeat a recorded one: while the formatter's state (format fields, slots
// and the geometry its block calls leave) is as after the recorded calls, a call with the same
// record flags visits the same rows, so the writer of the recorded call runs at once (the
// geometry step and the walk choice would give what they gave).
class RepeatCalls {
public:
    enum class Writer : uint8_t { kFused411, kFused420, kRows };
    struct Shape;
    // A writer of rows on one fixed pattern, in the call's order and edge form.
    using DirectFn = void (*)(const Shape& shape, int16_t* blocks, uint8_t* dest);
    struct Shape {
        uint32_t partialRow, fieldStructured, edgeFlag;
        uint8_t wideFlag;
        Writer writer;
        blockwalk::YcbcrWalkCache::Rows rows;  // the recorded rows the writer runs on
        // Rows of one fixed pattern (the writer's pattern below, the Cr slot at crBase): run
        // runs them without the recording. Null: the writer runs on the rows.
        DirectFn run = nullptr;
        int32_t crBase = 0;
        Fused411Program program411;
        Fused420Rows rows420;
        PlainRows plain;
    };

    // The shape of a call on this state with this record, or null.
    const Shape* Find(const CDCTOutputFormatter& f, const BlockPlacementRecord& record) const;
    // Notes a finished call's writer and rows (the state now is the state after it); the shape
    // is returned for its direct writer (none yet).
    Shape& Remember(const CDCTOutputFormatter& f, const BlockPlacementRecord& record, Writer writer,
                    const blockwalk::YcbcrWalkCache::Rows& rows);

    // Room for the state's bytes (the formatter's fields from samplingCode to
    // lowerRowsToField2).
    static constexpr size_t kStateBytes = 256;

private:
    bool StateIs(const CDCTOutputFormatter& f) const;

    unsigned char state_[kStateBytes] = {};
    bool stateValid_ = false;
    Shape shapes_[2] = {};
    bool shapeValid_[2] = {false, false};
    uint32_t next_ = 0;
};

}  // namespace yuv8out

class CBaseDCTOutputFormatter_YUV_UCHAR : public CDCTOutputFormatter {
public:
    CBaseDCTOutputFormatter_YUV_UCHAR() = default;
    ~CBaseDCTOutputFormatter_YUV_UCHAR() override = default;

    // SetFormat on the formatter and its colour member, then the base Initialize
    // (line buffers). Returns 0, or -4 when the line buffers could not be obtained.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // Chroma to 4:2:2 in place, Rec.601 -> Rec.709 when convert601To709 is set, then the
    // pixel pairs of `count` macroblocks at dest (bytes clipped to 0..255).
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    // Planar 8-bit lines (luma W, Cb and Cr W / 2 each) to raster lines: 4:2:2 lines as
    // they are, one after another in each plane, rows outputRowBytes (or 2W) apart, for any
    // sampling code but 256 (4:2:0 lines: 12, nothing read or written).
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
    // Luma plane + interleaved Cb Cr plane (4:2:2 or 4:2:0 planes) to raster lines by the
    // fixed line plans. No error result: cases it cannot handle write nothing and answer 0.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;

    BaseColorConversion baseConversion;
};

class COptDCTOutputFormatter_YUV_UCHAR : public CBaseDCTOutputFormatter_YUV_UCHAR {
public:
    COptDCTOutputFormatter_YUV_UCHAR() = default;
    ~COptDCTOutputFormatter_YUV_UCHAR() override = default;

    // SetFormat on the formatter and its OptColorConversion member, then the base
    // Initialize. Returns 0, or -4 when the line buffers could not be obtained.
    FormatterResult Initialize(const FormatterInfo_t* info) override;
    // SSE2 form: bytes rounded, saturated and clamped to 1..254; writes nothing for order
    // codes other than 1 and 2 or divisors other than 1, 2 and 4.
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override;
    FormatterResult Reserved() override { return kFormatterOk; }
    // SSE2 form: 4:2:2 lines clamped to 1..254 (but the tail after the last group of 32
    // pixels) and converted when convert601To709 is set; 4:2:0 lines (sampling code 256)
    // by the line plans; other sampling codes write nothing.
    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override;
    // SSE2 form: bytes clamped to 1..254, optional conversion, edge flags of the record.
    FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane, uint8_t* dest,
                                          uint64_t reserved, uint32_t lineCount, BlockPlacementRecord* record) override;

    OptColorConversion optConversion;

private:
    // FormatBlocks but for repeated calls of shapes with a direct writer; `shape`: what Find
    // gave for a call of one macroblock (else null).
    FormatterResult FormatBlocksWalked(int16_t* blocks, uint8_t* dest, uint32_t count, BlockPlacementRecord* record,
                                       const yuv8out::RepeatCalls::Shape* shape);

    blockwalk::YcbcrWalkCache walkCache_;  // the full-size writers' rows
    yuv8out::Fused411Program programs_[2];  // by recording serial
    yuv8out::Fused420Rows rows420_[2];      // by recording serial
    yuv8out::PlainRows plainRows_[2];       // by recording serial
    yuv8out::RepeatCalls repeats_;
};

// Pixel formatter framework: the root class, the input and output bases, the
// per-macroblock placement record, result codes and the shared clip table.
//
// Sample area: eight 8x8 blocks of int16_t (block k = samples 64k .. 64k+63, row-major).
// Decode side: pixel value x 64 (luma clipped to 8 bits, chroma unclipped, may be negative).
// Encode side: values at codingDepth bits (8-bit values as they are).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formatters/aligned_alloc.h"
#include "formatters/formatter_info.h"

// ---------------------------------------------------------------------------------------
// Result codes of every formatter operation.
using FormatterResult = int32_t;
enum : FormatterResult {
    kFormatterOk = 0,
    kFormatterNotReady = -1,          // ready is 0
    kFormatterNullPointer = -2,       // a required pointer is null
    kFormatterUnknownScan = -3,       // unknown scanCode
    kFormatterNoLineBuffers = -4,     // a line buffer could not be allocated (or is missing)
    kFormatterBadSize = -5,           // odd width or line count
    kFormatterBadSampleSize = -6,     // planarSampleCode not supported by an input line operation
    kFormatterStepFailed = -8,        // a step failed / combination not handled
    kFormatterNotSupported = 3,       // operation not supported by this layout
    kFormatterBadSampling = 12,       // samplingCode not supported by a line operation
};

// True for a result that leaves the operation's pixels unwritten: every negative code and the
// two "not supported" answers. Callers that run a frame through a formatter end the frame on it.
constexpr bool FormatterRefused(FormatterResult result) {
    return result < 0 || result == kFormatterNotSupported || result == kFormatterBadSampling;
}

// ---------------------------------------------------------------------------------------
// Per-macroblock record passed last to every block operation and to the output line
// operations. Built on the caller's stack; every field is set explicitly by its writer
// (no field is ever written through a wider store covering its neighbour).
//
// Other names used for these fields, by area:
//   partialRow       = placementMode, cutMacroblock, fillFlag, cropBottom (fill flag)
//   fieldStructured  = fieldMacroblock (field-structure flag)
//   edgeFlag         = edgeMacroblock, splitChroma (decode: 4:1:1 right-edge macroblock);
//                      input side: unsignedSamples / "mode word" (encode: always 1 = no
//                      level offset subtracted)
//   wideFlag         = ordinary411, macroblockKind, secondHalfRight, sideBySide (decode: the
//                      32x8 4:1:1 macroblock); input side: the 4:1:1 right-edge flag
//                      (the fetch sets wideFlag = edge flag AND singleBuffer = 0)
//   singleBuffer     = packedPlanes, planesInOneBuffer, fivePerFourPitch, packed10Bit
//   planePointers[kLowBitsPlane] = lowBitsPosition (plane of 2-bit low parts)
//   planePointers[kBlockPlane]   = blockPosition (8-bit plane on encode / destination on decode)
//   chromaPairing    = chromaPhase, chromaPhaseShift, chromaFromAbove
//   chromaRowPerLine = chromaRowMode, chromaEveryLine, perLineChroma
//   lineInterleave   = lineStep, lineStepFactor, destLineStep
//   topEdge          = firstBand, noChromaAbove
//   bottomEdge       = lastBand, noChromaBelow
//   v210Phase        = v210BitOffset, storePhase, startPhase (V210 start phase, both
//                      directions: the decoder and the fetch write it here)
struct BlockPlacementRecord {
    enum : int { kLowBitsPlane = 0, kBlockPlane = 1 };

    uint32_t partialRow = 0;       // 1 = the last bottomPadLines lines lie below the picture
    uint32_t fieldStructured = 0;  // nonzero = the block rows belong to separate fields
    uint32_t edgeFlag = 0;         // decode: 16x16 4:1:1 right-edge MB; encode: 1 = no level offset
    uint8_t wideFlag = 0;          // decode: 32x8 4:1:1 MB; encode: 4:1:1 right-edge flag
    uint8_t singleBuffer = 0;      // 1 = 2-bit low plane follows each line in the same buffer
    uint8_t* planePointers[2] = {nullptr, nullptr};
    // Line-operation fields (no codec caller fills them).
    uint32_t chromaPairing = 0;
    uint32_t chromaRowPerLine = 0;
    uint8_t lineInterleave = 0;
    uint32_t topEdge = 0;
    uint32_t bottomEdge = 0;
    uint32_t v210Phase = 0;        // 0, 10 or 20: first sample's bit position in its V210 word
    // Encode, 8-bit 4:1:1 (SIMD formatter): the chroma read pre-filtered (formatters/
    // chroma_prefilter.h) over lines whose ends lie linePairsBefore pairs before the
    // macroblock's first pixel pair and linePairsAfter pairs from it on.
    uint8_t prefilterChroma = 0;
    uint32_t linePairsBefore = 0;
    uint32_t linePairsAfter = 0;
};

// ---------------------------------------------------------------------------------------
// Clip table indexed from -1024 to 1023: 0 below zero, identity to 255, 255 above.
// Writers index it with (sample + 32) >> 6, which for any int16_t sample lies in -512..512.
namespace formatter_detail {
constexpr std::array<uint8_t, 2048> MakeClipTable8() {
    std::array<uint8_t, 2048> t{};
    for (int i = 0; i < 2048; ++i) {
        const int v = i - 1024;
        t[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    return t;
}
inline constexpr std::array<uint8_t, 2048> kClipTable8Storage = MakeClipTable8();
}  // namespace formatter_detail

inline constexpr int kClipTable8Min = -1024;
inline constexpr int kClipTable8Max = 1023;
// ClipTable8[i] for i in -1024..1023.
inline constexpr const uint8_t* ClipTable8 = formatter_detail::kClipTable8Storage.data() + 1024;

// ---------------------------------------------------------------------------------------
// Root of every formatter and of the two colour-conversion classes: a copy of the
// engine's FormatterInfo_t plus the derived block-slot table.
class Formatter {
public:
    Formatter() = default;
    virtual ~Formatter() = default;

    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    // Copies the record into the fields below and fills blockSlots from packingMode.
    // ready, componentsPerPixel, field2Start, pitch and the output geometry are untouched.
    void SetFormat(const FormatterInfo_t& info);
    // Extra bytes between the two stored fields.
    void SetFieldOffset(int32_t bytes) { fieldOffset = bytes; }
    // Stores one value into both inputRowBytes and outputRowBytes.
    void SetRowBytes(uint32_t bytes) {
        inputRowBytes = bytes;
        outputRowBytes = bytes;
    }
    // Bytes from one output row to the next: outputRowBytes, or `natural` when it is 0.
    size_t OutputRowBytesOr(size_t natural) const { return outputRowBytes != 0 ? outputRowBytes : natural; }

    // Block offsets (in units of 8 samples) of the four block-slot words.
    static uint16_t SlotLow(uint32_t word) { return static_cast<uint16_t>(word & 0xFFFFu); }
    static uint16_t SlotHigh(uint32_t word) { return static_cast<uint16_t>(word >> 16); }

    uint32_t samplingCode = 0;       // 32 = 4:1:1, 8 = 4:2:0, 1 = 4:2:2 (256: 4:2:0 lines)
    uint32_t scanCode = 0;           // 1/2/64 frame; 4/128, 8/256 two fields; 16/512, 32/1024 one field
    uint32_t orderCode = 0;          // component order code
    uint32_t resolutionDivisor = 0;  // 1, 2, 4
    uint32_t colorFamily = 0;        // 2 RGB, 4 YCbCr 601, 8 YCbCr 709
    uint8_t codingDepth = 0;         // DCT-side bit depth (8)
    uint32_t inputRowBytes = 0;      // 0 = derived from the width
    uint32_t outputRowBytes = 0;     // 0 = derived from the width
    int32_t fieldOffset = 0;         // inter-field gap in bytes
    uint16_t frameLines = 0;
    uint16_t frameWidth = 0;
    uint16_t lineGeometry0 = 0;      // copied, never read
    uint16_t lineGeometry1 = 0;      // copied, never read
    uint16_t bottomPadLines = 0;
    uint8_t componentsPerPixel = 0;  // set by each block writer before the geometry step
    uint32_t field2Start = 0;        // components from the first line to the second stored field
    uint32_t pitch = 0;              // raster line pitch in components
    uint32_t workValue0 = 0;
    uint32_t workValue1 = 0;
    uint32_t frameMacroblocks = 1;   // 1 = macroblock rows are consecutive frame lines
    uint32_t packingMode = 0;        // 3 at 25 Mb/s, 2 at 50 Mb/s, 7 twelve-block RGB
    // Word 0 upper luma pair, 1 lower luma pair, 2 Cb pair, 3 Cr pair, 4..9 packing mode 7.
    // Each word: low half first block, high half second block (units of 8 samples).
    uint32_t blockSlots[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t convert601To709 = 0;
    uint32_t useRec601Matrix = 0;
    uint16_t clampLimits[4] = {0, 0, 0, 0};  // luma upper, luma lower, chroma upper, chroma lower
    uint16_t colorMatrixIndex = 0;
    uint32_t planarSampleCode = 2;   // 1 = 8-bit, 2 = 16-bit, 3 = 32-bit planar lines
    uint32_t tentFilter = 0;
    uint32_t planarOption = 0;
    uint32_t semiPlanarOption = 0;
};

// ---------------------------------------------------------------------------------------
// Base of every input (raster -> DCT blocks) formatter.
class CDCTInputFormatter : public Formatter {
public:
    CDCTInputFormatter() = default;
    ~CDCTInputFormatter() override = default;

    // source: raster byte of the macroblock's top-left pixel in its first source line;
    // blocks: the 512-sample area; reserved: ignored (callers pass 0); count: macroblocks (1).
    virtual FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved,
                                         uint32_t count, BlockPlacementRecord* record);
    // raster -> planar lines [firstLine, endLine). No codec operation calls it.
    virtual FormatterResult FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                                        uint32_t endLine, BlockPlacementRecord* record);

    // SetFormat, then ready = 1. Returns 0 (-2 for a null record, nothing changed).
    FormatterResult Initialize(const FormatterInfo_t* info);

    uint32_t ready = 0;
};

// ---------------------------------------------------------------------------------------
// Base of every output (decoded blocks / planar lines -> raster) formatter.
class CDCTOutputFormatter : public Formatter {
public:
    // Spare bytes after each line buffer: SIMD line routines may write up to 31 bytes past
    // the luma width and 15 past the chroma width.
    static constexpr uint32_t kLineSpareBytes = 80;

    CDCTOutputFormatter() = default;
    ~CDCTOutputFormatter() override = default;  // the AlignedBuffer members free themselves

    // Slot 1: SetFormat, ready = 1, (re)size the three line buffers.
    // Returns 0, or -4 when a line buffer cannot be obtained; then all three views are null
    // (ready stays 1: block operations need no line buffers).
    virtual FormatterResult Initialize(const FormatterInfo_t* info);
    // Slot 2: blocks -> raster at dest. reserved: ignored (callers pass 0).
    virtual FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved,
                                         uint32_t count, BlockPlacementRecord* record);
    // Slot 3: no codec caller.
    virtual FormatterResult Reserved();
    // Slot 4: planar lines -> raster lines at dest (engine: firstLine 0, lineCount 1).
    virtual FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                        const uint8_t* crLine, uint8_t* dest, uint32_t firstLine,
                                        uint32_t lineCount, BlockPlacementRecord* record);
    // Slot 5: no codec caller.
    virtual FormatterResult FormatSemiPlanarLines(const uint8_t* lumaPlane, const uint8_t* chromaPlane,
                                                  uint8_t* dest, uint64_t reserved, uint32_t lineCount,
                                                  BlockPlacementRecord* record);

    // Derives the walk geometry (and pitch, field2Start) from the format, the record and
    // the raster's bytes per component (1 byte layouts, 2 16-bit, 4 float). Returns 0.
    // A bytesPerComponent of 0 is taken as 1.
    FormatterResult SetupBlockGeometry(const BlockPlacementRecord* record, uint8_t bytesPerComponent);

    // True when all three aligned line views are present (Initialize obtained the buffers).
    bool HasLineBuffers() const {
        return lumaLineAligned != nullptr && cbLineAligned != nullptr && crLineAligned != nullptr;
    }
    // Line operations start with this: -1 when not ready (whatever the pointers), -2 when a
    // source line or the destination is null, else 0.
    FormatterResult CheckLineCall(const void* luma, const void* cb, const void* cr, const void* dest) const {
        if (ready == 0) return kFormatterNotReady;
        if (luma == nullptr || cb == nullptr || cr == nullptr || dest == nullptr) return kFormatterNullPointer;
        return kFormatterOk;
    }
    // Line operations start with this: 0 when the line buffers are present, else -4.
    FormatterResult CheckLineBuffers() const { return HasLineBuffers() ? kFormatterOk : kFormatterNoLineBuffers; }

    uint32_t ready = 0;
    uint16_t columnPasses = 0;     // the writers run columnPasses + 1 passes
    uint16_t upperRows = 0;        // row index where the lower block group starts
    uint16_t lowerRows = 0;        // rows taken from the lower group
    uint16_t rowStep = 1;
    uint16_t sampleStep = 1;       // pair-counter increment along a block row
    uint16_t fieldParity = 0;      // added to the row index before its low bit selects field 2
    uint16_t rowsPerLine = 1;      // output line of row r is r / rowsPerLine
    uint16_t firstRow = 0;
    uint16_t lineStep = 0;         // multiplier of pitch between output lines
    uint16_t rowShift = 0;         // first sample of block row r is (r * 8) >> rowShift
    uint16_t macroblockAdvance = 0;  // components from one macroblock to the next
    uint16_t orderPositions[4] = {0, 0, 0, 0};  // Y0, Cb slot, Y1, Cr slot within a pixel pair
    // Free for the layout classes. RGB-domain writers: 0-3 the positions of alpha, red,
    // green and blue in a four-component pixel (fourWordPositions, rgbDomainPositions;
    // rgbdomain::FourWordPositions); orderPositions 0-2 those of a three-component pixel.
    uint16_t workValues[5] = {0, 0, 0, 0, 0};
    uint32_t shiftSourceRows = 0;
    uint32_t upperRowsToField2 = 0;
    uint32_t lowerRowsToField2 = 0;
    // Line buffers: luma frameWidth + 80 bytes, Cb and Cr frameWidth / 2 + 80 bytes each.
    AlignedBuffer lumaLine;
    AlignedBuffer cbLine;
    AlignedBuffer crLine;
    // 16-byte aligned views into the buffers; null while a buffer is missing.
    uint8_t* lumaLineAligned = nullptr;
    uint8_t* cbLineAligned = nullptr;
    uint8_t* crLineAligned = nullptr;

protected:
    // Common Initialize of the classes with colour-conversion members: SetFormat on the
    // formatter and on `member`, then (when withLineBuffers) the base Initialize, then
    // ready = 1. Returns the base result (0 or -4), or 0 without line buffers.
    FormatterResult InitializeWithMember(const FormatterInfo_t* info, Formatter& member,
                                         bool withLineBuffers = true);
};

// Formatter root, input and output bases, block-slot table and output block geometry.
#include "formatters/formatter.h"

namespace {

// Slots count in units of 8 samples and a block holds 64, so block k is stored as 8k. SlotPair(2,
// 3) gives 16 in the low half and 24 in the high half, which SlotLow and SlotHigh take apart
// again.
constexpr uint32_t SlotPair(uint32_t first, uint32_t second) { return (first * 8u) | ((second * 8u) << 16); }

// Replaces the low 16-bit half of a slot word with block `block`, keeping the high half.
constexpr uint32_t WithLowSlot(uint32_t word, uint32_t block) { return (word & 0xFFFF0000u) | (block * 8u); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Formatter

void Formatter::SetFormat(const FormatterInfo_t& info) {
    samplingCode = info.samplingCode;
    scanCode = info.fieldOrder;
    orderCode = info.componentOrder;
    codingDepth = info.sampleBits;
    outputRowBytes = static_cast<uint32_t>(info.outputRowBytes);
    inputRowBytes = static_cast<uint32_t>(info.inputRowBytes);
    fieldOffset = info.interFieldGap;
    frameLines = info.frameLines;
    frameWidth = info.frameWidth;
    lineGeometry0 = info.lineGeometry[0];
    lineGeometry1 = info.lineGeometry[1];
    bottomPadLines = info.lineGeometry[2];
    resolutionDivisor = info.resolution;
    frameMacroblocks = info.geometryFlag;
    packingMode = info.packingMode;
    convert601To709 = info.convert601To709;
    colorFamily = info.colorFamily;
    useRec601Matrix = info.rgbMatrixFlag;
    for (int i = 0; i < 4; ++i) clampLimits[i] = info.clipLimits[i];
    colorMatrixIndex = info.colorMatrix;
    planarSampleCode = info.lineLayoutCode;
    tentFilter = info.tentFilter;
    planarOption = info.planeOffsetFlag;
    semiPlanarOption = info.semiPlanarFlag;

    // Modes 1, 2 and 8 set word 0 and the low halves of words 2 and 3 only. Word 1 and the high
    // halves keep what an earlier SetFormat left there, or 0 on a new object.
    switch (packingMode) {
    case 1:
    case 2:
        blockSlots[0] = SlotPair(0, 1);
        blockSlots[2] = WithLowSlot(blockSlots[2], 3);
        blockSlots[3] = WithLowSlot(blockSlots[3], 2);
        break;
    // Here the Cr pair (blocks 4 and 5) lies ahead of the Cb pair (6 and 7), the reverse of the
    // default order.
    case 3:
        blockSlots[0] = SlotPair(0, 1);
        blockSlots[1] = SlotPair(2, 3);
        blockSlots[2] = SlotPair(6, 7);
        blockSlots[3] = SlotPair(4, 5);
        break;
    // Chroma blocks alternate in this mode: Cb takes 4 and 6, Cr takes 5 and 7.
    case 5:
        blockSlots[0] = SlotPair(0, 1);
        blockSlots[1] = SlotPair(2, 3);
        blockSlots[2] = SlotPair(4, 6);
        blockSlots[3] = SlotPair(5, 7);
        break;
    // The only mode that fills words 4 to 9. Its slots reach block 11, which starts at sample 704,
    // so a sample area addressed through them needs 768 samples instead of 512.
    case 7:
        blockSlots[0] = SlotPair(0, 1);
        blockSlots[1] = SlotPair(2, 3);
        blockSlots[2] = SlotPair(4, 5);
        blockSlots[3] = SlotPair(6, 7);
        blockSlots[4] = SlotPair(0, 1);
        blockSlots[5] = SlotPair(6, 7);
        blockSlots[6] = SlotPair(2, 3);
        blockSlots[7] = SlotPair(8, 9);
        blockSlots[8] = SlotPair(4, 5);
        blockSlots[9] = SlotPair(10, 11);
        break;
    case 8:
        blockSlots[0] = SlotPair(0, 1);
        blockSlots[2] = WithLowSlot(blockSlots[2], 2);
        blockSlots[3] = WithLowSlot(blockSlots[3], 3);
        break;
    default:
        blockSlots[0] = SlotPair(0, 1);
        blockSlots[1] = SlotPair(2, 3);
        blockSlots[2] = SlotPair(4, 5);
        blockSlots[3] = SlotPair(6, 7);
        break;
    }
}

// ---------------------------------------------------------------------------------------
// CDCTInputFormatter

FormatterResult CDCTInputFormatter::FormatBlocks(const uint8_t*, int16_t*, uint64_t, uint32_t,
                                                 BlockPlacementRecord*) {
    // Reports success without touching the block area. FormatterRefused is false for this result,
    // so a caller cannot tell from it that nothing was written.
    return kFormatterOk;
}

FormatterResult CDCTInputFormatter::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                BlockPlacementRecord*) {
    return kFormatterOk;
}

FormatterResult CDCTInputFormatter::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    SetFormat(*info);
    ready = 1;
    return kFormatterOk;
}

// ---------------------------------------------------------------------------------------
// CDCTOutputFormatter

namespace {

// Keeps a buffer of exactly `bytes` bytes; reallocates only when the size changes.
bool EnsureLineBuffer(AlignedBuffer& buffer, size_t bytes) {
    // An unchanged size keeps the same address, so repeating Initialize at one frame width does
    // not move the line buffers.
    if (buffer.address != nullptr && buffer.size == bytes) return true;
    return buffer.Allocate(bytes) != 0;
}

}  // namespace

FormatterResult CDCTOutputFormatter::Initialize(const FormatterInfo_t* info) {
    if (info == nullptr) return kFormatterNullPointer;
    SetFormat(*info);
    ready = 1;

    // A width of 1920 gives 2000 luma bytes and 1040 bytes for each chroma line.
    const size_t lumaBytes = static_cast<size_t>(frameWidth) + kLineSpareBytes;
    const size_t chromaBytes = static_cast<size_t>(frameWidth / 2) + kLineSpareBytes;
    // Evaluation stops at the first failure, so the buffers after it may still have the size of an
    // earlier width. That is why the three views are dropped together.
    if (!EnsureLineBuffer(lumaLine, lumaBytes) || !EnsureLineBuffer(cbLine, chromaBytes) ||
        !EnsureLineBuffer(crLine, chromaBytes)) {
        // No stale views into released or missing buffers: every line operation refuses.
        lumaLineAligned = cbLineAligned = crLineAligned = nullptr;
        return kFormatterNoLineBuffers;
    }
    // AlignedBuffer blocks are 16-byte aligned already: the views are the buffers.
    lumaLineAligned = lumaLine.data();
    cbLineAligned = cbLine.data();
    crLineAligned = crLine.data();
    return kFormatterOk;
}

FormatterResult CDCTOutputFormatter::InitializeWithMember(const FormatterInfo_t* info, Formatter& member,
                                                          bool withLineBuffers) {
    if (info == nullptr) return kFormatterNullPointer;
    SetFormat(*info);
    // The member holds its own copy of the format: a later SetRowBytes or SetFieldOffset on this
    // formatter does not reach it.
    member.SetFormat(*info);
    FormatterResult result = kFormatterOk;
    // The qualified name bypasses virtual dispatch, so an override of Initialize can call this
    // helper without recursing into itself.
    if (withLineBuffers) result = CDCTOutputFormatter::Initialize(info);
    // Needed for the path without line buffers, where the base Initialize has not run.
    ready = 1;
    return result;
}

FormatterResult CDCTOutputFormatter::FormatBlocks(int16_t*, uint8_t*, uint64_t, uint32_t, BlockPlacementRecord*) {
    return kFormatterOk;
}

FormatterResult CDCTOutputFormatter::Reserved() { return kFormatterOk; }

FormatterResult CDCTOutputFormatter::FormatLines(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*,
                                                 uint32_t, uint32_t, BlockPlacementRecord*) {
    return kFormatterOk;
}

FormatterResult CDCTOutputFormatter::FormatSemiPlanarLines(const uint8_t*, const uint8_t*, uint8_t*, uint64_t,
                                                           uint32_t, BlockPlacementRecord*) {
    return kFormatterOk;
}

// Needs SetFormat and the writer's componentsPerPixel beforehand. It first resets the walk fields,
// then lets the scan code change only what differs, so nothing carries over from the previous
// macroblock's record.
FormatterResult CDCTOutputFormatter::SetupBlockGeometry(const BlockPlacementRecord* record,
                                                        uint8_t bytesPerComponent) {
    const uint32_t b = bytesPerComponent == 0 ? 1u : bytesPerComponent;
    const bool fieldStructured = record != nullptr && record->fieldStructured != 0;
    const bool singleBuffer = record != nullptr && record->singleBuffer == 1;

    // 1. Defaults.
    shiftSourceRows = 0;
    upperRowsToField2 = 0;
    lowerRowsToField2 = 0;
    columnPasses = 0;
    upperRows = 8;
    lowerRows = 8;
    rowStep = 1;
    sampleStep = 1;
    fieldParity = 2;
    rowsPerLine = 2;
    firstRow = 0;
    lineStep = 1;
    rowShift = 0;

    // 2. Pitch in components.
    if (outputRowBytes != 0) {
        pitch = outputRowBytes / b;
    } else {
        pitch = static_cast<uint32_t>(frameWidth) * componentsPerPixel;
        if (resolutionDivisor == 2) pitch >>= 1;
        else if (resolutionDivisor == 4) pitch >>= 2;
    }

    // 3. Base of the second stored field.
    const uint32_t halfLines = frameLines / 2u;
    // In a single buffer each line is followed by its low-bits plane, a quarter of the pitch. With
    // pitch 1440 and 240 half lines, the second field starts at 240 x 1800 = 432000 instead of
    // 345600.
    const uint32_t field2Base = singleBuffer ? halfLines * (pitch + pitch / 4) : halfLines * pitch;
    field2Start = field2Base;

    // 4. Advance between macroblocks.
    const uint32_t mbPixels = resolutionDivisor == 1 ? 16u : (resolutionDivisor == 2 ? 8u : 4u);
    // With two components per pixel the advance is 32, 16 or 8 at divisors 1, 2 and 4.
    macroblockAdvance = static_cast<uint16_t>(componentsPerPixel * mbPixels);

    // 5. Scan code, field structure and frame-macroblock flag.
    auto gap = [&] {
        if (fieldOffset != 0) {
            // Signed: a negative gap moves the second field up, never below the raster start.
            const int64_t start = static_cast<int64_t>(field2Base) + fieldOffset / static_cast<int32_t>(b);
            field2Start = start < 0 ? 0u : static_cast<uint32_t>(start);
        }
    };
    // Runs after gap() in the two-field cases, so its zero field2Start overrides the gap.
    auto fieldOnly = [&] {  // fieldParity 1, rowsPerLine 1, lineStep 1, field2Start 0
        fieldParity = 1;
        rowsPerLine = 1;
        lineStep = 1;
        field2Start = 0;
    };
    // Reduced blocks are packed: by (r * 8) >> rowShift, rows 0, 2, 4 and 6 start at samples 0, 4,
    // 8 and 12 for step 2, and rows 0 and 4 at 0 and 2 for step 4.
    auto reduced = [&](uint16_t step) {  // reduced-2 (step 2) and reduced-4 (step 4)
        field2Start = 0;
        lowerRows = 0;
        rowStep = step;
        sampleStep = step;
        rowsPerLine = step == 2 ? 1 : 2;
        rowShift = step;
        columnPasses = 1;
    };
    const uint32_t divisor = resolutionDivisor == 1 ? 1u : (resolutionDivisor == 2 ? 2u : 4u);

    switch (scanCode) {
    case 1:
    case 2:
    case 64:
        field2Start = 0;
        rowsPerLine = 1;
        if (fieldStructured || frameMacroblocks != 1) lineStep = 2;
        break;
    case 4:
    case 128:
        if (fieldStructured) {
            // The upper block group stays in the first field and the whole lower group goes to the
            // second. Scan codes 8 and 256 swap the two.
            upperRowsToField2 = 0;
            lowerRowsToField2 = 1;
            rowsPerLine = 1;
            lineStep = 1;
            gap();
        } else {
            gap();
            if (frameMacroblocks == 0) fieldOnly();
        }
        break;
    case 8:
    case 256:
        if (fieldStructured) {
            lowerRowsToField2 = 0;
            upperRowsToField2 = 1;
            rowsPerLine = 1;
            lineStep = 1;
            gap();
        } else {
            gap();
            // Parity 1 inverts the low bit, so row 0 goes to the second field and row 1 to the
            // first.
            if (frameMacroblocks == 1) fieldParity = 1;
            else fieldOnly();
        }
        break;
    case 16:
    case 512:
    case 32:
    case 1024: {
        const bool second = scanCode == 32 || scanCode == 1024;
        if (fieldStructured) {
            if (divisor == 1) {
                fieldOnly();
            } else {
                reduced(static_cast<uint16_t>(divisor));
                if (second) shiftSourceRows = 1;
            }
        } else if (divisor == 1) {
            if (frameMacroblocks == 1) {
                field2Start = 0;
                rowStep = 2;
                if (second) firstRow = 1;
            } else {
                fieldOnly();
            }
        } else {
            const uint16_t step = static_cast<uint16_t>(divisor);
            field2Start = 0;
            rowStep = step;
            sampleStep = step;
            rowShift = step;
            if (frameMacroblocks == 1) {
                rowsPerLine = step;
            } else {
                rowsPerLine = step == 2 ? 1 : 2;
                columnPasses = 1;
            }
        }
        break;
    }
    default:
        break;  // unknown scan codes keep the defaults; the writers reject them
    }

    // 6. Packing modes without a lower block group.
    if (packingMode == 8 || packingMode == 2) lowerRows = 0;
    return kFormatterOk;
}

// Set-up of the decode and encode parts of the kernel context.
#include "dv/kernels/kernel_context.h"

namespace {

// Adds in 32-bit two's complement (the set-up's offsets wrap rather than overflow).
int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

bool SeparateFields(uint32_t fieldOrder) { return fieldOrder == 4 || fieldOrder == 8; }

// Entries 2j = j * pitch and 2j + 1 = F + j * pitch for 2j < n.
void FillLineTable(int32_t* table, int n, int32_t pitch, int32_t f) {
    // Both running offsets advance by one pitch per pass, which interleaves the fields. With n =
    // 8, pitch 1440 and f = 345600 the table starts 0, 345600, 1440, 347040.
    int32_t first = 0;
    int32_t second = f;
    for (int j = 0; 2 * j < n; ++j) {
        table[2 * j] = first;
        if (2 * j + 1 < n) table[2 * j + 1] = second;
        first = Add32(first, pitch);
        second = Add32(second, pitch);
    }
}

}  // namespace

// The inner int16_t cast carries the sign: 0x01E005A0 gives pitch 1440 and 480 lines, while
// 0xFE2005A0 gives the same pitch and -480 lines.
SplitGeometry SplitKernelGeometry(uint32_t geometry) {
    SplitGeometry g;
    g.pitch = static_cast<int32_t>(geometry & 0xFFFFu);
    g.lineCount = static_cast<int32_t>(static_cast<int16_t>(geometry >> 16));
    return g;
}

int32_t SecondFieldOffset(const SplitGeometry& g, int32_t gap, uint32_t fieldOrder,
                          bool* gapApplied) {
    // Multiplying before halving keeps the half pitch of an odd line count: 5 lines of 100 bytes
    // give 250, not 200. The largest magnitude is 32768 * 65535, which still fits in 32 bits.
    const int32_t f = (g.lineCount * g.pitch) >> 1;  // |product| < 2^31
    *gapApplied = gap != 0 && SeparateFields(fieldOrder);
    if (!*gapApplied) return f;
    // A bottom-up raster has a negative f, so the gap is subtracted: -345600 with a gap of 64
    // becomes -345664. Negating in unsigned arithmetic avoids signed overflow for the lowest
    // int32_t value.
    return f >= 0 ? Add32(f, gap) : Add32(f, static_cast<int32_t>(0u - static_cast<uint32_t>(gap)));
}

void InitDecodeKernelContext(KernelContext* context, uint32_t geometry,
                             const RasterFormatRecord* format, int32_t gap, uint32_t system,
                             uint32_t sampling) {
    KernelContext& c = *context;
    const uint32_t colorFamily = format->colorSpace;
    const uint32_t order = format->colorComponentOrder;
    const uint32_t resolution = format->resolution;
    const uint32_t layout = format->componentType;
    const uint32_t fieldOrder = format->bufferFieldOrder;
    const bool twoSample = order == 1 || order == 2;

    // The context keeps this pointer rather than a copy, so the record must outlive the context's
    // use of it.
    c.decFormat = format;
    c.decGeometry = geometry;

    c.decFullSize = resolution == 1;
    c.decTwoSampleOrder = twoSample;
    c.decFieldOrder16 = fieldOrder == 16;
    c.decChromaFirstOrder = order == 2 || order == 4;

    c.dec420 = sampling == kKernelSampling420;
    // Cleared first and raised below only if the gap was applied, so a reused context can't carry
    // over an old 1.
    c.decGapLayout = 0;
    c.dec422 = sampling == kKernelSampling422;
    c.dec411 = sampling == kKernelSampling411;
    c.decLumaBlocks = 4u >> c.dec422;

    c.decVideoSystem = system;
    c.decEightBitLayout = layout == 1 || layout == 64;
    c.decTwoSample709 = twoSample && colorFamily == 8;
    c.decInterFieldGap = gap;

    const SplitGeometry g = SplitKernelGeometry(geometry);
    bool gapApplied = false;
    const int32_t f = SecondFieldOffset(g, gap, fieldOrder, &gapApplied);
    if (gapApplied) c.decGapLayout = 1;

    // The flags must stay 0 or 1, as decFullSize also serves as a shift count below.
    for (int k = 0; k < 4; ++k) {
        c.decBlockFlagX[k] = c.decFullSize;
        c.decBlockFlagY[k] = c.decFullSize;
    }
    // Blocks 4 and 5 are chroma here. At 4:2:2 neither branch runs and their flags keep their old
    // values, since the last block index is then 3.
    if (c.dec411) {
        c.decBlockFlagX[4] = c.decBlockFlagX[5] = 1;
        c.decBlockFlagY[4] = c.decBlockFlagY[5] = c.decFullSize;
    } else if (c.dec420) {
        c.decBlockFlagX[4] = c.decBlockFlagX[5] = c.decFullSize;
        c.decBlockFlagY[4] = c.decBlockFlagY[5] = 1;
    }

    c.decLastBlock = static_cast<int32_t>(c.decLumaBlocks) + 1;

    // Gives 16 lines at full size and 8 otherwise, halved at 4:2:2. Entries from n on are not
    // written.
    const int n = (8 << c.decFullSize) >> c.dec422;
    FillLineTable(c.decLineOffsets, n, g.pitch, f);
}

KernelContext* InitEncodeKernelContext(KernelContext* context, uint32_t geometry,
                                       const RasterFormatRecord* format,
                                       const CompInfo_t* compression, uint32_t sampling,
                                       int32_t gap) {
    KernelContext& c = *context;
    const uint32_t order = format->colorComponentOrder;
    const uint32_t fieldOrder = format->bufferFieldOrder;
    const uint32_t signalStandard = compression->signalStandard;

    c.encFormat = format;
    c.encTwoSampleOrder = order == 1 || order == 2;
    c.encChromaFirstOrder = order == 2 || order == 4;

    c.enc420 = sampling == kKernelSampling420;
    c.enc422 = sampling == kKernelSampling422;
    c.enc411 = sampling == kKernelSampling411;
    c.encLumaBlocks = 4u >> c.enc422;

    if (signalStandard == 8 || signalStandard == 16) {
        c.encLines = 576;
    } else if (signalStandard == 2 || signalStandard == 4) {
        c.encLines = 480;
    }

    // These options return to their defaults on every call, so a caller that wants another value
    // must set it afterwards.
    c.encDirectSource = 0;
    c.encNextLocations = nullptr;
    c.encPrefilterPairs = 0;
    c.encFixedDctMode = 0;
    c.encForce248 = 0;
    c.encLastBlock = static_cast<int32_t>(c.encLumaBlocks) + 1;

    const SplitGeometry g = SplitKernelGeometry(geometry);
    bool gapApplied = false;
    const int32_t f = SecondFieldOffset(g, gap, fieldOrder, &gapApplied);
    c.encPitch = static_cast<uint32_t>(g.pitch);
    c.encField2Offset = f;

    // Unlike the decode part, this ignores the resolution word: 16 lines, or 8 at 4:2:2.
    const int n = 16 >> c.enc422;
    FillLineTable(c.encLineOffsets, n, g.pitch, f);
    // Needs the table filled first. With n = 16 this writes index 16, the last of the 17 entries.
    c.encLineOffsets[n] = c.encLineOffsets[n - 1];
    return context;
}

// Parameter block of the block-transform routines: the macroblock's block area, followed by the
// decode and encode parts that the engine derives once from the raster format, the DV sampling,
// the geometry and the inter-field gap.
//
// Fields are i32/u32 as the SIMD routines read them. Every i32 offset in here (line tables,
// second-field offset) is sign-extended to pointer width before it is added to an address; use
// KernelOffset() for that.
#pragma once

#include <cstddef>
#include <cstdint>

// RasterFormatRecord (the raster's colour space, component order, resolution, component type
// and field order are what the kernels read) and CompInfo_t (its signal standard).
#include "component/dv_capability_tables.h"

struct MacroblockLocation;

// Sign-extends a 32-bit context offset to pointer width.
inline ptrdiff_t KernelOffset(int32_t offset) { return static_cast<ptrdiff_t>(offset); }

constexpr int kKernelSlots = 8;
constexpr int kKernelSlotSamples = 64;
// A DV macroblock has at most six blocks (four at 4:2:2).
constexpr int kMaxMacroblockBlocks = 6;

struct alignas(32) KernelContext {
    // Block area: eight slots of 64 samples, row-major (sample (r, c) at 8r + c).
    int16_t blocks[kKernelSlots][kKernelSlotSamples];

    // Decode part.
    uint32_t decGeometry;          // pitch in the low 16 bits, signed line count in the high 16
    uint32_t decLumaBlocks;        // 4, or 2 at 4:2:2
    uint32_t decFullSize;          // resolution word is 1
    uint32_t dec420;
    uint32_t dec422;
    uint32_t dec411;
    uint32_t decChromaFirstOrder;  // component order 2 or 4
    uint32_t decTwoSampleOrder;    // component order 1 or 2
    uint32_t decFieldOrder16;      // field order word is 16
    uint32_t decBlockFlagX[kMaxMacroblockBlocks];
    uint32_t decBlockFlagY[kMaxMacroblockBlocks];
    int32_t decLastBlock;          // decLumaBlocks + 1; negative: store the area untouched
    int32_t decLineOffsets[16];    // 2j: line j of field 1, 2j + 1: line j of field 2
    uint32_t decGapLayout;         // separate fields with a gap: luma clipped to 0..254
    int32_t decInterFieldGap;
    uint32_t decVideoSystem;       // 1 = 525/60, 2 = 625/50
    uint32_t decEightBitLayout;    // layout word is 1 or 64
    uint8_t decTwoSample709;       // two-sample order with colour family 8; not read
    const RasterFormatRecord* decFormat;

    // Encode part.
    uint32_t enc420;
    uint32_t enc422;
    uint32_t enc411;
    uint32_t encChromaFirstOrder;
    uint32_t encTwoSampleOrder;
    uint32_t encDirectSource;      // nonzero: the raster pointer is the macroblock itself
    uint32_t encFixedDctMode;      // nonzero: no mode measurement, mode from encForce248
    uint32_t encForce248;          // nonzero: every block takes the 2-4-8 DCT
    uint32_t encLumaBlocks;
    int32_t encLastBlock;          // encLumaBlocks + 1
    int32_t encLineOffsets[17];    // as decLineOffsets, entry n repeating entry n - 1
    uint32_t encPitch;
    int32_t encField2Offset;
    uint32_t encLines;             // 480 or 576
    const RasterFormatRecord* encFormat;
    // The macroblocks of the fetch call that follows (five, or null: none), whose lines the
    // SIMD fetch hints while it transforms the last macroblocks of its own call.
    const MacroblockLocation* encNextLocations;
    // Nonzero: the SIMD fetch has the formatter pre-filter the 4:1:1 chroma as it reads, over
    // raster lines of this many pixel pairs.
    uint32_t encPrefilterPairs;
};

// DV sampling codes of the set-up routines.
enum : uint32_t {
    kKernelSampling411 = 8,
    kKernelSampling420 = 4,
    kKernelSampling422 = 2,
};

// A packed geometry word: pitch in bytes in the low 16 bits (unsigned), line count in the high
// 16 bits (signed; negative for a raster stored bottom up).
struct SplitGeometry {
    int32_t pitch;
    int32_t lineCount;
};
SplitGeometry SplitKernelGeometry(uint32_t geometry);

// Second-field offset: half the line count times the pitch; a gap applies only to rasters that
// store their fields one after the other (field order 4 or 8), and moves the offset away from
// zero. *gapApplied tells whether it did.
int32_t SecondFieldOffset(const SplitGeometry& g, int32_t gap, uint32_t fieldOrder,
                          bool* gapApplied);

// Fills the decode part. geometry = pitch + (line count << 16); gap in bytes; system 1 or 2;
// sampling 8, 4 or 2. Leaves the block area and the encode part untouched.
void InitDecodeKernelContext(KernelContext* context, uint32_t geometry,
                             const RasterFormatRecord* format, int32_t gap, uint32_t system,
                             uint32_t sampling);

// Fills the encode part and returns the context. The compression record's signal standard
// gives the frame lines (2 or 4: 480, 8 or 16: 576, other values leave encLines as it was).
// Leaves the block area and the decode part untouched.
KernelContext* InitEncodeKernelContext(KernelContext* context, uint32_t geometry,
                                       const RasterFormatRecord* format,
                                       const CompInfo_t* compression, uint32_t sampling,
                                       int32_t gap);

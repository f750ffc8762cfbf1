// Block-transform routines behind the dispatch table: the portable body of every entry and
// its MMX, SSE and SSE2 forms. The routine types are in dv/segment/cpu_dispatch.h.
#pragma once

#include <cstdint>
#include <type_traits>

#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/quant_tables.h"

struct KernelContext;
class CDCTInputFormatter;
class CDCTOutputFormatter;
struct BlockPlacementRecord;
struct MacroblockLocation;

// Entry 0: fetch the segment's five macroblocks and forward-transform them.
// Declared through the dispatch table's routine types, so every body has its entry's type.
std::remove_pointer_t<FetchAndForwardDCTRoutine> FetchAndForwardDCT, FetchAndForwardDCT_MMX,
    FetchAndForwardDCT_SSE, FetchAndForwardDCT_SSE2;

// Entries 1-5: inverse-transform one decoded macroblock and store it through the output
// formatter; each answers the formatter's result. The portable body serves all five entries.
std::remove_pointer_t<InverseDCTAndStoreRoutine> InverseDCTAndStore, InverseDCTAndStore_MMX,
    InverseDCTAndStoreHalf_MMX, InverseDCTAndStoreHalf_SSE2, InverseDCTAndStoreQuarter_MMX,
    InverseDCTAndStoreWide_MMX, InverseDCTAndStoreWideHalf_MMX;

// Entry 6: the portable fence returns at once; the MMX form fences stores and empties the MMX
// state.
void StoreFence();
void StoreFence_MMX();

// Entry 7: vertical/horizontal chroma filter of a decoded frame, in place.
void ChromaFilter(KernelContext* context, uint8_t* raster);
void ChromaFilter_MMX(KernelContext* context, uint8_t* raster);

// Entry 8: copies 64 bytes in ascending order.
void CopyBlock64(const uint8_t* source, uint8_t* destination);
void CopyBlock64_MMX(const uint8_t* source, uint8_t* destination);

// Entry 9: clears byteCount bytes of the coefficient buffer; the SIMD forms prefetch the
// segment's DIF bytes around the clearing.
void ZeroFill(void* buffer, uint32_t byteCount, const uint8_t* segmentBytes);
void ZeroFill_MMX(void* buffer, uint32_t byteCount, const uint8_t* segmentBytes);
void ZeroFill_SSE(void* buffer, uint32_t byteCount, const uint8_t* segmentBytes);

// ---------------------------------------------------------------------------------------
// Shared pieces of the transform families (portable bodies and SIMD twins).

// Scan position -> coefficient index. 8-8 zigzag: 8v + h for C(v, h). 2-4-8 zigzag: 8u + h
// for S(u, h) and 32 + 8u + h for D(u, h) (u = 0..3).
inline const uint8_t (&kScanOrder88)[64] = DVScanOrder88;
inline const uint8_t (&kScanOrder248)[64] = DVScanOrder248;

// Forward DV weights M(v, h) (v vertical, h horizontal frequency); the 2-4-8 transform uses
// row 2u for S(u, h) and D(u, h), and kForwardWeightD00 for D(0, 0).
extern const int32_t kForwardWeights[8][8];
constexpr int32_t kForwardWeightD00 = 8192;

// Inverse weights P(v, h) = round(8192 k(v) k(h) / W(v, h)); the 2-4-8 transform uses row 2u,
// and kInverseWeightD00 for D(0, 0).
const int32_t (&InverseWeights())[8][8];
constexpr int32_t kInverseWeightD00 = 8192;

// Scan position -> place in the inverse working array. 8x8: row BR(v), column BR(h) with
// BR = 0 4 2 6 1 5 3 7; 2-4-8: S(u, h) at row BR4(u), D(u, h) at row 4 + BR4(u), column
// BR(h), with BR4 = 0 2 1 3.
extern const uint8_t kInversePlacement88[64];
extern const uint8_t kInversePlacement248[64];

// PrepareMacroblockFetch (the source position and placement record of a macroblock for the
// fetch through the input formatter) and MacroblockHintSpanOf are in
// dv/kernels/macroblock_fetch.h.

// Read hints for the raster lines of macroblock `location` of an 8-bit pixel raster (two cache
// lines each), so that a fetch that follows finds them. Nothing for other layouts or a direct
// source; addresses are formed as integers (a hint never faults).
void PrefetchMacroblockFetch(const uint8_t* raster, const KernelContext& context,
                             const MacroblockLocation& location, int32_t lineStep, int32_t pixelShift);

// Macroblocks the SIMD fetch runs ahead with its read hints: while it transforms macroblock m
// it hints macroblock m + kFetchHintAhead (of the next call past its own five, when
// KernelContext::encNextLocations names them). The first macroblocks of a frame are the
// driver's to hint.
constexpr int kFetchHintAhead = 4;

// Read hints for the lines of macroblock `location` (4:2:2, 4:1:1 or else 4:2:0, full size)
// whose line j starts lineOffsets[j] bytes from the integer address `origin`: at most 64 bytes
// of each line, and no line or byte outside the macroblock.
void PrefetchMacroblockLines(uintptr_t origin, const int32_t* lineOffsets, bool is422, bool is411,
                             const MacroblockLocation& location, int32_t pixelShift);

// The lines PrefetchMacroblockLines hints: `lines` lines (8 or 16), bytes 0 and lastByte of each.
struct MacroblockHintSpan {
    int lines;
    uintptr_t lastByte;
};

// DCT-mode measurement of one block of samples (8-bit value x 16): returns 1 for the 2-4-8
// DCT, 0 for the 8x8 DCT, and the block's activity.
uint32_t MeasureDctMode(const int16_t* samples, uint32_t* activity);

// Number of coefficients at scan positions 1..63 beyond +-255.
uint32_t CountBigCoefficients(const int16_t* coefficients);

// Forward transforms of one block of samples (8-bit value x 16, rows rowStride samples apart)
// into 64 DV-weighted coefficients in the scan order of the mode.
void ForwardDCT88(const int16_t* samples, int32_t rowStride, int16_t* coefficients);
void ForwardDCT248(const int16_t* samples, int32_t rowStride, int16_t* coefficients);

// Inverse transforms of block blockIndex of a macroblock, from its coefficients in working
// placement, stored into its slot of the context's block area at the output scale of the
// context's raster format. A block index above 5 stores nothing.
void InverseDCT88(const int16_t* working, uint32_t blockIndex, KernelContext* context);
void InverseDCT248(const int16_t* working, uint32_t blockIndex, KernelContext* context);

// One-macroblock variants of the block-transform kernels, beside the dispatch-table routines:
// a fetch and forward transform straight from an 8-bit raster, and a store of a decoded
// macroblock (interleaved 4:2:2 lines in the sample area) as RGB pixels.
#pragma once

#include <cstdint>

struct KernelContext;

// Fetches one macroblock of an 8-bit raster without an input formatter (source reaches its
// lines through the context's encode line offsets; rightEdge: the 16x16 macroblock of the 4:1:1
// right edge), measures each block's DCT mode and transforms blocks 0 to the context's last
// block index (at most 5; none when negative) into coefficients + 64 b, with blockDctModes[b],
// blockAcEnergies[b] and largeAcCounts[2 b] (the odd entries are not written). The SSE body's
// transform, except that the 8x8 column stage forms q0 and u of columns 4-7 as of columns 0-3.
// With the context's raw-block flag, block 0 is the 64 samples at source times 16, the other
// blocks are transformed from the sample area as it stands and every block keeps the default
// mode. The sample area is work space.
void FetchAndForwardDCTMacroblock_SSE(const uint8_t* source, KernelContext* context,
                                      uint32_t rightEdge, int16_t* coefficients,
                                      uint32_t* blockDctModes, uint32_t* largeAcCounts,
                                      int32_t* blockAcEnergies);

// Converts the macroblock held in the context's sample area as interleaved lines (per pixel
// pair Y0, Cb, Y1, Cr at pixel value x 64; line pair k at lineStride k: field 1, then field 2)
// to pixels B, G, R, 0 (0, R, G, B with the reversed order flag) of 8 bits, or of 16 bits in
// 2.14 fixed point, at destination (field 1) and destination + the second-field offset of
// packedGeometry and interFieldGap (field 2). rightEdge: the 16x16 macroblock of the 4:1:1
// right edge. Writes only the macroblock's pixels at the raster's resolution divisor.
void StoreMacroblockRGB(const KernelContext* context, uint8_t* destination,
                        int32_t packedGeometry, int64_t rightEdge, int32_t interFieldGap);

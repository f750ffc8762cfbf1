// Planar 4:1:1 inverse transform: one decoded macroblock stored as bytes into the luma, Cb and
// Cr planes of the engine's frame buffer (chroma at its coded 4:1:1 resolution).
#pragma once

#include <cstdint>

struct KernelContext;
class CDCTOutputFormatter;
struct BlockPlacementRecord;
struct MacroblockLocation;

// Planes for width W and N lines: luma at frameBuffer (pitch W), Cb after it (pitch
// PlanarChromaPitch(W)), Cr after Cb. The formatter, record and planar flag are not read.
// A macroblock that would not lie inside the planes is not written.
void InverseDCTAndStorePlanar411_MMX(int16_t* coefficients, KernelContext* context,
                                     uint8_t* frameBuffer, uint32_t dctModes,
                                     const MacroblockLocation* location,
                                     CDCTOutputFormatter* formatter, BlockPlacementRecord* record,
                                     uint32_t width, uint32_t lines, uint8_t planarFlag);

// Bytes from one chroma-plane line to the next: ((W >> 6) << 4) + 16 (192 for 720).
inline uint32_t PlanarChromaPitch(uint32_t width) { return ((width >> 6) << 4) + 16; }

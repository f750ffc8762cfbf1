// Bodies of the SIMD coders' block operations, shared by DVVideoSegment_Intel and
// DVVideoSegment_IntelSSE2: area maxima (slot 7), block code bits (slot 14), block codes in
// 64-bit words (slot 13), and the same on the area magnitude layout (22 groups of four 16-bit
// magnitudes a block; see kAreaSplitValues).
//
// Coefficient blocks and layouts must start on a 16-byte boundary, and the block coder needs
// blockCodeBuffer so aligned (a heap object puts it 8 past one, vptr first): -24 otherwise,
// before anything is read or written. Levels from 256 to 512 are coded as 255; a level of 513
// or more answers -29 before anything is written. A (QNO, class, DCT mode) without a shift
// table, a DCT mode above 1, a block index outside the segment or a missing pointer: -24.
// blocksPerMacroblock above 6: -17; 0 walks no block.
#pragma once

#include <cstdint>

#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"

namespace segment_simd {

// The four area maxima of every block of the segment.
DVStatus ClassifySegmentBlocks(const DVVideoSegment& seg, const int16_t* coefficients,
                               uint32_t* areaMaxima);
// ClassifySegmentBlocks plus every block's magnitude layout (kAreaSplitValues values a block).
DVStatus ClassifySegmentLayouts(const DVVideoSegment& seg, const int16_t* coefficients,
                                uint16_t* layouts, uint32_t* areaMaxima);

// Code bits (codes + 4) and lost magnitude of one block from its coefficients or its layout.
DVStatus CountBlockCodeBits(const int16_t* block, int32_t qno, int32_t blockClass,
                            uint32_t dctMode, uint32_t* codeBits, uint32_t* lostMagnitude);
DVStatus CountLayoutCodeBits(const uint16_t* layout, int32_t qno, int32_t blockClass,
                             uint32_t dctMode, uint32_t* codeBits, uint32_t* lostMagnitude);

// Codes one block into blockCodeBuffer[blockIndex] (blockBitCount = code bits + 16): codeBits
// = code bits + 4, the nonzero count (coefficients nonzero before quantisation) and the lost
// magnitude.
DVStatus EncodeAlignedBlock(DVVideoSegment& seg, int32_t blockIndex, int32_t qno,
                            int32_t blockClass, const int16_t* block, uint32_t dctMode,
                            uint32_t* codeBits, uint32_t* nonzeroCount, uint32_t* lostMagnitude);

}  // namespace segment_simd

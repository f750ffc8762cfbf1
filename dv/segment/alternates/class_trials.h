// Own-area fit and class trials of a segment's blocks, shared by the SIMD coders' segment
// estimates and class-trial routines: which blocks overflow their own area at the estimate,
// how many class trials such a block gets, and the trial rows (bits and distortion per class).
//
// The walks take the magnitude layout of the caller's class through a LayoutQuantizer, so
// coders with different layouts share one rule. They work on the DVVideoSegment fields
// BlockAreaState (0 fits, 2 overflows), BlockClassOptionCount (trial rows of an overflowing
// block), AreaFitBitTotal, OverAreaBlockCount, blockClass3Flag and the macroblock records.
#pragma once

#include <cstdint>

#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"

namespace segment_simd {

// Entries of a trial row; a block's row j holds the trial at its record class + j, its last
// used entry (count - 1) the trial at class 3.
constexpr int32_t kClassTrialRowEntries = 6;
// Own-area limits of a block's code bits (AC codes and end of block): the 112-bit luma and
// 80-bit chroma areas less the 12-bit header.
constexpr uint32_t kLumaAreaCodeBits = 100;
constexpr uint32_t kChromaAreaCodeBits = 68;
// Most trial rows of a block (record class 0: classes 0 to 3).
constexpr uint32_t kMaxClassTrials = 4;

// Own-area limit of block b of a macroblock: the last two blocks are chroma.
inline uint32_t OwnAreaCodeLimit(int32_t b, int32_t blocksPerMacroblock) {
    return b < blocksPerMacroblock - 2 ? kLumaAreaCodeBits : kChromaAreaCodeBits;
}

// Trial rows of an overflowing block: 1 when it must stay at class 3 (a coefficient above 255)
// or already is at class 3, else one per class from its record class to class 3.
inline uint32_t ClassTrialCount(uint8_t classThreeOnly, int32_t recordClass) {
    if (classThreeOnly != 0 || recordClass == 3) return 1;
    return static_cast<uint32_t>(4 - recordClass);
}

// Distortion of a trial: lost * 64 / nonzero (0 without nonzero coefficients), formed in 64
// bits and limited to 32.
inline uint32_t TrialDistortion(uint32_t lostMagnitude, uint32_t nonzeroCount) {
    if (nonzeroCount == 0) return 0;
    const uint64_t d = (static_cast<uint64_t>(lostMagnitude) * 64u) / nonzeroCount;
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(d);
}

// Levels and statistics of one block from its magnitude layout (16-byte aligned).
using LayoutQuantizer = void (*)(const uint16_t* layout, const uint8_t* shifts,
                                 QuantizedBlock* out, BlockQuantStats* stats);

// Quantises every block of the segment with the shift table of (qno[macroblock],
// blockClasses[block] | 4 x dctModes[block]), levels saturated, into codeBits (codes + 4),
// nonzeroCount and lostMagnitude, and marks the fit of each block (the trial count comes from
// the block's record class). Clears AreaFitBitTotal and OverAreaBlockCount first. Returns the
// sum of codeBits; -24 for a null pointer, a coefficient pointer or blockCodeBuffer not 16-byte
// aligned, or a setting without a shift table (checked for every block before any is counted);
// 0 for blocksPerMacroblock 0; -17 above 6.
int32_t EstimateSegmentCodeBits(DVVideoSegment& seg, const int32_t* qno,
                                const int32_t* blockClasses, const int16_t* coefficients,
                                const uint32_t* dctModes, uint32_t* codeBits,
                                uint32_t* nonzeroCount, uint32_t* lostMagnitude);

// For every block clears entry 0 of its rows; for an overflowing block writes row 0 from the
// estimate (codeBits, lostMagnitude) and, with more than two trials, rows 1 .. count - 2 from
// its layout (layoutValues apart) at its record's QNO and classes record class + j. Returns 0;
// -24 at the first overflowing block whose trial count is outside 1-4 or that needs a layout
// which is not 16-byte aligned or a setting without a shift table (its row 0 and the blocks
// before it written); -24 for a null pointer; -17 for blocksPerMacroblock above 6.
DVStatus TrialIntermediateClassRows(DVVideoSegment& seg, const uint16_t* layouts,
                                    int32_t layoutValues, LayoutQuantizer quantize,
                                    const uint32_t* dctModes, uint32_t* trialBits,
                                    uint32_t* trialDistortion, const uint32_t* codeBits,
                                    const uint32_t* nonzeroCount, const uint32_t* lostMagnitude);

// Writes row count - 1 of every overflowing block at class 3 and its record's QNO. Returns the
// sum of the bits written; -24 at the first overflowing block whose layout is not 16-byte
// aligned, whose trial count is outside 1-4 or whose setting has no shift table (the blocks
// before it done); -24 for a null pointer; -17 for blocksPerMacroblock above 6.
int32_t TrialClassThreeRows(DVVideoSegment& seg, const uint16_t* layouts, int32_t layoutValues,
                            LayoutQuantizer quantize, const uint32_t* dctModes,
                            uint32_t* trialBits, uint32_t* trialDistortion,
                            const uint32_t* nonzeroCount);

}  // namespace segment_simd

// Block operations of DVVideoSegment_Intel outside its live encoder: the SIMD slots 7, 13 and
// 14, the area magnitude layout with its quantisation, the segment count with the own-area fit
// and the class options of the overflowing blocks. They run on the bodies and walks the SSE2
// coder shares (simd_block_slots.h, class_trials.h); nothing in the codec calls them.
#include <cstdint>

#include "dv/segment/alternates/class_trials.h"
#include "dv/segment/alternates/simd_block_slots.h"
#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"

using namespace segment_simd;

// The object goes along with the coefficients, so the helper can read the segment's own settings;
// its status comes back unchanged.
DVStatus DVVideoSegment_Intel::ClassifyBlocks(const int16_t* coefficients, uint32_t* areaMaxima) {
    return ClassifySegmentBlocks(*this, coefficients, areaMaxima);
}

// Counting only: neither the object nor a block index is handed on, so nothing in the call names a
// block record to update. The class 3 flag has no influence, and two calls that differ only in it
// give the same bits and lost magnitude.
DVStatus DVVideoSegment_Intel::QuantizeBlock(const int16_t* block, int32_t qno, int32_t blockClass,
                                             uint32_t dctMode, int32_t class3Flag,
                                             uint32_t* codeBits, uint32_t* lostMagnitude) {
    (void)class3Flag;
    return CountBlockCodeBits(block, qno, blockClass, dctMode, codeBits, lostMagnitude);
}

// Unlike QuantizeBlock, this hands on the object and the block index, and it also reports the
// nonzero count. The class 3 flag is dropped here too, so a caller must express the class through
// blockClass alone.
DVStatus DVVideoSegment_Intel::EncodeBlock(int32_t blockIndex, int32_t qno, int32_t blockClass,
                                           const int16_t* block, uint32_t dctMode,
                                           int32_t class3Flag, uint32_t* codeBits,
                                           uint32_t* nonzeroCount, uint32_t* lostMagnitude) {
    (void)class3Flag;
    return EncodeAlignedBlock(*this, blockIndex, qno, blockClass, block, dctMode, codeBits,
                              nonzeroCount, lostMagnitude);
}

// Besides the maxima this fills magnitudesOut, the unsigned 16-bit area layout that the magnitude
// methods below take in place of signed coefficients.
DVStatus DVVideoSegment_Intel::ClassifyBlocksWithMagnitudes(const int16_t* coefficients,
                                                            uint16_t* magnitudesOut,
                                                            uint32_t* areaMaxima) {
    return ClassifySegmentLayouts(*this, coefficients, magnitudesOut, areaMaxima);
}

// Counterpart of QuantizeBlock for input already in the magnitude layout; passing plain
// coefficients would give wrong counts, because the layout orders the values by area.
DVStatus DVVideoSegment_Intel::QuantizeMagnitudeBlock(const uint16_t* magnitudes, int32_t qno,
                                                      int32_t blockClass, uint32_t dctMode,
                                                      int64_t unused, uint32_t* bitsOut,
                                                      uint32_t* lostMagnitudeOut) {
    (void)unused;
    return CountLayoutCodeBits(magnitudes, qno, blockClass, dctMode, bitsOut, lostMagnitudeOut);
}

// QNOs are given per macroblock, while classes and DCT modes are given per block. The result is a
// plain int32_t passed through as it is, not a DVStatus.
int32_t DVVideoSegment_Intel::CountSegmentBits(const int32_t* qnoPerMacroblock,
                                               const int32_t* blockClasses,
                                               const int16_t* coefficients,
                                               const uint32_t* dctModes, uint32_t* bitsOut,
                                               uint32_t* nonzeroCountOut,
                                               uint32_t* lostMagnitudeOut) {
    return EstimateSegmentCodeBits(*this, qnoPerMacroblock, blockClasses, coefficients, dctModes,
                                   bitsOut, nonzeroCountOut, lostMagnitudeOut);
}

// kAreaSplitValues and QuantizeAreaSplitSSE2 belong together: the first sizes a block's
// magnitudes, the second reads them. Changing one without the other breaks the walk from block to
// block. The last three arrays are inputs, results of an earlier count.
DVStatus DVVideoSegment_Intel::CostClassOptions(const uint16_t* magnitudes,
                                                const uint32_t* dctModes, uint32_t* optionBits,
                                                uint32_t* optionDistortion,
                                                const uint32_t* blockBits,
                                                const uint32_t* nonzeroCounts,
                                                const uint32_t* lostMagnitudes) {
    return TrialIntermediateClassRows(*this, magnitudes, kAreaSplitValues, QuantizeAreaSplitSSE2,
                                      dctModes, optionBits, optionDistortion, blockBits,
                                      nonzeroCounts, lostMagnitudes);
}

// Uses the same layout and quantiser pair as CostClassOptions, but takes neither block bits nor
// lost magnitudes, only the nonzero counts.
int32_t DVVideoSegment_Intel::CostClassThreeOption(const uint16_t* magnitudes,
                                                   const uint32_t* dctModes, uint32_t* optionBits,
                                                   uint32_t* optionDistortion, int64_t unused,
                                                   const uint32_t* nonzeroCounts) {
    (void)unused;
    return TrialClassThreeRows(*this, magnitudes, kAreaSplitValues, QuantizeAreaSplitSSE2,
                               dctModes, optionBits, optionDistortion, nonzeroCounts);
}

// Block routines of the SIMD segment coders outside their live encoder: the bodies of slots 7,
// 13 and 14 (the SIMD twins of the portable ClassifyBlocks, QuantizeBlock and EncodeBlock) and
// of the area magnitude layout with its quantisation, which DVVideoSegment_Intel's operations
// run on; the SSE2 coder's block coding without statistics, and its names for the Intel
// layout, estimate and class-trial operations. Nothing in the codec calls them; they run on
// the shared SSE2 coding core.
//
// Levels from 256 to 512 are coded as 255; the per-block routines refuse a level of 513 or
// more (-29) before writing, as the portable twins do, while the segment estimate and the
// trials count every level saturated, as the live encoder does. Refused arguments answer -24
// before anything is touched.
#include <cstdint>

#include "dv/segment/alternates/simd_block_slots.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"

using namespace segment_simd;
using segment_encode_detail::BlockHeader;

namespace {

// A null pointer counts as unaligned, so callers need no separate null test. The test looks at the
// low four address bits: an address ending in hex 8 leaves 8 and is refused.
bool Aligned16(const void* p) { return p != nullptr && (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

// Blocks of the segment for the walks: blocksPerMacroblock taken unsigned, above 6 refused.
DVStatus SegmentBlocks(const DVVideoSegment& seg, int32_t* blocks) {
    // The cast lets one comparison refuse both ends of the range: -1 becomes 4294967295 and fails
    // the test below just as 7 does. Zero passes and gives a walk over no blocks.
    const uint32_t n = static_cast<uint32_t>(seg.blocksPerMacroblock);
    if (n > 6) return kDVErrInvalidDCTsPerMacroblock;
    *blocks = kSegmentMacroblocks * static_cast<int32_t>(n);
    return kDVOk;
}

// Quantises and codes one block into its code buffer; the code bits (codes + 4) and the
// statistics come back. -24 for a refused argument, -29 for a level from 513.
DVStatus CodeOneBlock(DVVideoSegment& seg, int32_t blockIndex, int32_t qno, int32_t blockClass,
                      const int16_t* block, uint32_t dctMode, uint32_t* codeBits,
                      BlockQuantStats* stats) {
    // blockIndex subscripts both blockCodeBuffer and blockBitCount below, so it must be known to
    // lie in range first. The alignment of the block is not tested here; EncodeAlignedBlock does
    // that before it calls.
    if (block == nullptr || blockIndex < 0 || blockIndex >= kSegmentMaxBlocks) {
        return kDVErrInvalidParameter;
    }
    // The lookup doubles as the check of QNO, class and mode: a combination without a table comes
    // back null and is refused below. Negative values turn into large unsigned ones on the way in.
    const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(qno),
                                               static_cast<uint32_t>(blockClass), dctMode);
    if (shifts == nullptr) return kDVErrInvalidParameter;
    QuantizedBlock q;
    // Quantising goes into the local q, so a level that is too large shows up before the block's
    // code buffer or bit count changes. The statistics are already overwritten by then, so callers
    // must ignore them on failure.
    QuantizeBlockSSE2(block, shifts, &q, stats);
    if (stats->levelTooLarge) return kDVErrInvalidQuantization;
    // The header is built from the unquantised block[0] together with the mode and class; the
    // quantised levels come from q.
    const uint32_t bits =
        WriteBlockCode(q, BlockHeader(block[0], dctMode, blockClass), seg.blockCodeBuffer[blockIndex]);
    // The two counts use different offsets on purpose and must not be swapped: if WriteBlockCode
    // returns 100, blockBitCount gets 116 and the caller gets 104.
    seg.blockBitCount[blockIndex] = bits + 16;
    *codeBits = bits + 4;
    return kDVOk;
}

// Has the exact signature of CountOneBlock's quantize parameter for int16_t sources, so that
// CountBlockCodeBits can pass it as a function pointer.
void QuantizeCoefficients(const int16_t* block, const uint8_t* shifts, QuantizedBlock* out,
                          BlockQuantStats* stats) {
    QuantizeBlockSSE2(block, shifts, out, stats);
}

// Code bits (codes + 4) and lost magnitude of one block, from its 16-byte aligned coefficients
// or layout. -24 for a refused argument, -29 for a level from 513.
template <typename T>
DVStatus CountOneBlock(const T* source, int32_t qno, int32_t blockClass, uint32_t dctMode,
                       uint32_t* codeBits, uint32_t* lostMagnitude,
                       void (*quantize)(const T*, const uint8_t*, QuantizedBlock*, BlockQuantStats*)) {
    // Both result pointers are tested up front because they are written only at the very end,
    // after the quantising work.
    if (!Aligned16(source) || codeBits == nullptr || lostMagnitude == nullptr) {
        return kDVErrInvalidParameter;
    }
    const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(qno),
                                               static_cast<uint32_t>(blockClass), dctMode);
    if (shifts == nullptr) return kDVErrInvalidParameter;
    QuantizedBlock q;
    BlockQuantStats stats;
    // This call is the only step that differs between coefficients and a magnitude layout. What
    // follows needs just q and the statistics, so counting touches no segment and writes no codes.
    quantize(source, shifts, &q, &stats);
    // Leaves before either result is written, so a refused block keeps the caller's old values in
    // both.
    if (stats.levelTooLarge) return kDVErrInvalidQuantization;
    *codeBits = CountCodeBits(q);
    *lostMagnitude = stats.lostMagnitude;
    return kDVOk;
}

}  // namespace

// Needs room for four maxima per block in areaMaxima. Only the start of the coefficients is tested
// for alignment: a block is 64 values of 2 bytes, 128 bytes in all, so each later block is aligned
// too.
DVStatus segment_simd::ClassifySegmentBlocks(const DVVideoSegment& seg, const int16_t* coefficients,
                                            uint32_t* areaMaxima) {
    if (!Aligned16(coefficients) || areaMaxima == nullptr) return kDVErrInvalidParameter;
    int32_t blocks = 0;
    const DVStatus st = SegmentBlocks(seg, &blocks);
    if (st != kDVOk) return st;
    for (int32_t i = 0; i < blocks; ++i) {
        // Block 3, for example, is read from coefficient 192 on and fills areaMaxima[12] to
        // areaMaxima[15].
        AreaMaximaSSE2(coefficients + kCoefficientsPerBlock * i, areaMaxima + 4 * i);
    }
    return kDVOk;
}

// Runs the shared counting path with the quantiser for signed coefficients; CountLayoutCodeBits
// takes the same path from the magnitudes.
DVStatus segment_simd::CountBlockCodeBits(const int16_t* block, int32_t qno, int32_t blockClass,
                                          uint32_t dctMode, uint32_t* codeBits,
                                          uint32_t* lostMagnitude) {
    return CountOneBlock(block, qno, blockClass, dctMode, codeBits, lostMagnitude,
                         QuantizeCoefficients);
}

DVStatus segment_simd::EncodeAlignedBlock(DVVideoSegment& seg, int32_t blockIndex, int32_t qno,
                                          int32_t blockClass, const int16_t* block,
                                          uint32_t dctMode, uint32_t* codeBits,
                                          uint32_t* nonzeroCount, uint32_t* lostMagnitude) {
    // These conditions are tested here because CodeOneBlock checks neither alignment nor the
    // result pointers. It still tests the block index and looks up the shift table itself.
    if (!Aligned16(block) || !Aligned16(seg.blockCodeBuffer) || dctMode > 1 || codeBits == nullptr ||
        nonzeroCount == nullptr || lostMagnitude == nullptr) {
        return kDVErrInvalidParameter;
    }
    // Bits and statistics are collected in locals and copied out only after success, so a refused
    // block leaves the three results as they were.
    uint32_t bits = 0;
    BlockQuantStats stats;
    const DVStatus st = CodeOneBlock(seg, blockIndex, qno, blockClass, block, dctMode, &bits, &stats);
    if (st != kDVOk) return st;
    *codeBits = bits;
    *nonzeroCount = stats.nonzeroCount;
    *lostMagnitude = stats.lostMagnitude;
    return kDVOk;
}

// Does the work of ClassifySegmentBlocks and also keeps the magnitudes, in the form
// CountLayoutCodeBits reads, so a block can be counted for several quantisers without being split
// again.
DVStatus segment_simd::ClassifySegmentLayouts(const DVVideoSegment& seg, const int16_t* coefficients,
                                              uint16_t* layouts, uint32_t* areaMaxima) {
    if (!Aligned16(coefficients) || !Aligned16(layouts) || areaMaxima == nullptr) {
        return kDVErrInvalidParameter;
    }
    int32_t blocks = 0;
    const DVStatus st = SegmentBlocks(seg, &blocks);
    if (st != kDVOk) return st;
    // Eleven registers of eight 16-bit values make 88 values, which is the 22 groups of four in
    // one block's layout.
    __m128i parts[11];
    for (int32_t i = 0; i < blocks; ++i) {
        SplitAreaMagnitudes(coefficients + kCoefficientsPerBlock * i, parts);
        __m128i* layout = reinterpret_cast<__m128i*>(layouts + kAreaSplitValues * i);
        // The aligned store faults on an address off a 16-byte boundary. A layout takes 88 values
        // of 2 bytes, 176 bytes or 11 times 16, so an aligned first layout keeps the later ones
        // aligned.
        for (int v = 0; v < 11; ++v) _mm_store_si128(layout + v, parts[v]);
        // Takes the maxima from the magnitudes still held in parts, so the coefficients are read
        // and split only once.
        AreaMaximaOfSplit(parts, areaMaxima + 4 * i);
    }
    return kDVOk;
}

// Expects one block's layout as ClassifySegmentLayouts stores it, starting at kAreaSplitValues
// times the block index.
DVStatus segment_simd::CountLayoutCodeBits(const uint16_t* layout, int32_t qno, int32_t blockClass,
                                           uint32_t dctMode, uint32_t* codeBits,
                                           uint32_t* lostMagnitude) {
    return CountOneBlock(layout, qno, blockClass, dctMode, codeBits, lostMagnitude,
                         QuantizeAreaSplitSSE2);
}

DVStatus DVVideoSegment_IntelSSE2::CodeBlock(int32_t blockIndex, int32_t qno, int32_t blockClass,
                                             const int16_t* block, uint32_t dctMode,
                                             int64_t unused1, int64_t unused2,
                                             uint32_t* lastPosition) {
    (void)unused1;
    (void)unused2;
    // Tested before coding, so that a bad mode or a missing result pointer leaves the code buffer
    // and the bit count unchanged.
    if (dctMode > 1 || lastPosition == nullptr) return kDVErrInvalidParameter;
    uint32_t bits = 0;
    BlockQuantStats stats;
    // Bits and statistics are dropped here; the length of the code stays available in
    // blockBitCount. On success lastPosition gets the fixed index of a block's last coefficient,
    // not the position of its last nonzero level.
    const DVStatus st = CodeOneBlock(*this, blockIndex, qno, blockClass, block, dctMode, &bits, &stats);
    if (st != kDVOk) return st;
    *lastPosition = kCoefficientsPerBlock - 1;
    return kDVOk;
}

DVStatus DVVideoSegment_IntelSSE2::ClassifyBlocksSplit(const int16_t* coefficients,
                                                       uint16_t* areaSplitMagnitudes,
                                                       uint32_t* areaMaxima) {
    // Arguments and status pass through unchanged, so the argument rules are those of the called
    // operation; the same holds for the four forwarding methods below.
    return ClassifyBlocksWithMagnitudes(coefficients, areaSplitMagnitudes, areaMaxima);
}

DVStatus DVVideoSegment_IntelSSE2::QuantizeSplitBlock(const uint16_t* areaSplitMagnitudes,
                                                      int32_t qno, int32_t blockClass,
                                                      uint32_t dctMode, int64_t unused,
                                                      uint32_t* codeBits,
                                                      uint32_t* lostMagnitude) {
    return QuantizeMagnitudeBlock(areaSplitMagnitudes, qno, blockClass, dctMode, unused, codeBits,
                                  lostMagnitude);
}

int32_t DVVideoSegment_IntelSSE2::EstimateSegmentBits(const int32_t* qno,
                                                      const int32_t* blockClasses,
                                                      const int16_t* coefficients,
                                                      const uint32_t* dctModes, uint32_t* codeBits,
                                                      uint32_t* nonzeroCount,
                                                      uint32_t* lostMagnitude) {
    return CountSegmentBits(qno, blockClasses, coefficients, dctModes, codeBits, nonzeroCount,
                            lostMagnitude);
}

DVStatus DVVideoSegment_IntelSSE2::TrialIntermediateClasses(
    const uint16_t* areaSplitMagnitudes, const uint32_t* dctModes, uint32_t* trialBits,
    uint32_t* trialDistortion, const uint32_t* codeBits, const uint32_t* nonzeroCount,
    const uint32_t* lostMagnitude) {
    return CostClassOptions(areaSplitMagnitudes, dctModes, trialBits, trialDistortion, codeBits,
                            nonzeroCount, lostMagnitude);
}

int32_t DVVideoSegment_IntelSSE2::TrialClassThree(const uint16_t* areaSplitMagnitudes,
                                                  const uint32_t* dctModes, uint32_t* trialBits,
                                                  uint32_t* trialDistortion, int64_t unused,
                                                  const uint32_t* nonzeroCount) {
    return CostClassThreeOption(areaSplitMagnitudes, dctModes, trialBits, trialDistortion, unused,
                                nonzeroCount);
}

DVStatus DVVideoSegment_IntelSSE2::QuantizeAndCodeBlocks(const int16_t* coefficients,
                                                         const uint32_t* dctModes) {
    // The initialiser is positional, so the order of these three statuses must follow the fields
    // of SegmentCodingAnswers. They are handed to the shared segment coder along with the segment
    // itself.
    static constexpr SegmentCodingAnswers kAnswers = {kDVErrInvalidDCTMode, kDVErrInvalidParameter,
                                                      kDVOk};
    return QuantizeAndCodeSegment(*this, coefficients, dctModes, kAnswers);
}

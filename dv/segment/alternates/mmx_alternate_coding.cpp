// The alternate encoders of DVVideoSegment_Intel and their block coders: the block coder that
// writes a block as the live SIMD encoder does (in 8-byte units, zeros after the code), the
// dead-zone coder under a bit allowance, the three activity-model encoders (once; thinned by a
// dead-zone search over budget; recoded with diagnostics over budget) and the segment
// coder-packer of the records' choice. They run on the shared SSE2 coding core.
#include <emmintrin.h>

#include <cstdint>
#include <cstdio>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"
#include "platform/winkernel.h"

using namespace alternate_coding;
using namespace segment_simd;
using segment_encode_detail::BlockHeader;
using segment_encode_detail::SegmentChoice;
using segment_encode_detail::ValidBlocksPerMacroblock;

namespace {

// ApplyDeadZone eight terms at a time: AC terms of magnitude below threshold become 0.
void ApplyDeadZoneSSE2(const int16_t* block, int32_t threshold, int16_t* kept) {
    // The comparison below works on unsigned 16-bit lanes, so the threshold is first brought into
    // that range. A threshold of 0 keeps every term.
    const int32_t t = threshold < 0 ? 0 : (threshold > 0xFFFF ? 0xFFFF : threshold);
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(t));
    const __m128i zero = _mm_setzero_si128();
    for (int32_t g = 0; g < 8; ++g) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * g));
        const __m128i sign = _mm_srai_epi16(x, 15);
        // Flipping the bits of negative terms and subtracting the sign gives the magnitude. For
        // -32768 the result is 0x8000, which the unsigned subtraction below reads correctly as
        // 32768.
        const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
        // The saturating difference is 0 exactly when the magnitude reaches the limit. At limit 5,
        // a term of -4 leaves 1 and is cleared, while -5 leaves 0 and is kept with its sign.
        const __m128i keep = _mm_cmpeq_epi16(_mm_subs_epu16(limit, magnitude), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(kept + 8 * g), _mm_and_si128(x, keep));
    }
    // The loop treats the DC term like the others and may have cleared it, so it is put back here.
    kept[0] = block[0];
}

// The debug line of a segment's bit total.
void DebugTotal(int64_t total, bool lineEnd) {
    char text[256];
    // The total is 64 bits wide and has to be clamped to fit %d. Without lineEnd a space follows,
    // so the next total appears on the same line.
    std::snprintf(text, sizeof text, lineEnd ? "%d\n" : "%d ", ClampToInt32(static_cast<double>(total)));
    OutputDebugStringA(text);
}

// The first coding of the activity-model encoders.
struct ModelCoding {
    // Bits per block as CodeBlockToBuffer reports them, which is not the figure it stores in
    // blockBitCount.
    uint32_t bits[kSegmentMaxBlocks];
    // Position of the last nonzero level, or 0 for a block that has none.
    int32_t last[kSegmentMaxBlocks];
    int64_t total;
};

// Checks every block's model choice against its record (and, with checkMask, its mask bit
// against its big-amplitude flag): a mismatch answers `mismatch`. Codes the block with that
// choice, header only at activity 0. levels (optional) receives each block's level magnitudes.
DVStatus CodeModelChoice(DVVideoSegment_Intel& seg, const int16_t* coefficients,
                         const uint32_t* dctModes, const int32_t* blockActivity,
                         const SegmentChoice& model, bool checkMask, DVStatus mismatch,
                         ModelCoding* out, uint16_t (*levels)[kCoefficientsPerBlock]) {
    // Check and coding share one loop, so a mismatch at block i leaves the blocks before it
    // already coded. Nothing is packed in that case, because the callers return on any error.
    const int32_t n = seg.blocksPerMacroblock;
    out->total = 0;
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        const MacroblockRecord& rec = seg.macroblock[i / n];
        if (model.qno[i / n] != static_cast<uint32_t>(rec.qno) ||
            model.classes[i] != static_cast<uint32_t>(rec.blockClass[i % n])) {
            return mismatch;
        }
        if (checkMask && (((model.mask >> i) & 1u) != 0) != (seg.blockClass3Flag[i] != 0)) {
            return mismatch;
        }
        // Activity 0 means header only, and then levels[i] is not written. A reader of levels must
        // skip such blocks, as EncodeSegmentAltB does.
        const DVStatus st = seg.CodeBlockToBuffer(
            i, rec.qno, rec.blockClass[i % n], coefficients + kCoefficientsPerBlock * i, dctModes[i],
            &out->bits[i], levels != nullptr ? levels[i] : nullptr, blockActivity[i] == 0,
            &out->last[i]);
        if (st != kDVOk) return st;
        out->total += out->bits[i];
    }
    return kDVOk;
}

}  // namespace

int32_t AlternateCodingIdle() { return 0; }

// Quantises one block with the table of the given QNO and class, writes its code to
// blockCodeBuffer and records its length for the packer. All checks, including the one on level
// size, come before the first write, so a failed call leaves the block's earlier code and count
// untouched.
DVStatus DVVideoSegment_Intel::CodeBlockToBuffer(int32_t blockIndex, int32_t qno,
                                                 int32_t blockClass, const int16_t* block,
                                                 uint32_t dctMode, uint32_t* bitsOut,
                                                 uint16_t* levelsOut, int32_t headerOnly,
                                                 int32_t* lastOut) {
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n) || blockIndex < 0 || blockIndex >= kSegmentMacroblocks * n) {
        return kDVErrInvalidParameter;
    }
    if (block == nullptr || bitsOut == nullptr) return kDVErrInvalidPointer;
    if (dctMode > 1) return kDVErrInvalidParameter;
    const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(qno),
                                               static_cast<uint32_t>(blockClass), dctMode);
    if (shifts == nullptr) return kDVErrInvalidParameter;
    QuantizedBlock q;
    if (headerOnly != 0) {
        // An empty nonzero mask stands for a block without levels, so the coefficients need not be
        // quantised.
        q.nonzero = 0;
        q.negative = 0;
    } else {
        BlockQuantStats stats;
        QuantizeBlockSSE2(block, shifts, &q, &stats);
        if (stats.levelTooLarge) return kDVErrInvalidQuantization;
    }
    const uint32_t bits =
        WriteBlockCode(q, BlockHeader(block[0], dctMode, blockClass), blockCodeBuffer[blockIndex]);
    // Two lengths are kept that differ by 12. If WriteBlockCode returns 100, blockBitCount holds
    // 116 while the caller is told 104. The caller's figure is the one summed and compared with
    // the bit budget.
    blockBitCount[blockIndex] = bits + 16;
    *bitsOut = bits + 4;
    if (levelsOut != nullptr && headerOnly == 0) {
        for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) levelsOut[p] = q.magnitude[p];
        // Entry 0 takes the DC term as it came in, signed and unshifted, unlike the level
        // magnitudes after it.
        levelsOut[0] = static_cast<uint16_t>(block[0]);
    }
    // Bit p of the mask stands for position p. If bit 10 is the highest one set, there are 53
    // leading zeros and 63 - 53 gives 10. The test for 0 is needed because the builtin is
    // undefined for a zero argument.
    if (lastOut != nullptr) lastOut[0] = q.nonzero != 0 ? 63 - __builtin_clzll(q.nonzero) : 0;
    return kDVOk;
}

// Codes a block again with small terms removed, using the step held in its macroblock record. The
// dead zone applies to the coefficients before the shift, so the threshold is on the coefficient
// scale and not on the level scale.
DVStatus DVVideoSegment_Intel::CodeBlockBudgeted(int32_t macroblockIndex,
                                                 int32_t blockInMacroblock, const int16_t* block,
                                                 uint32_t dctMode, int32_t threshold,
                                                 int32_t allowance) {
    if (block == nullptr) return kDVErrInvalidPointer;
    if (dctMode > 1) return kDVErrInvalidParameter;
    const uint8_t* shifts = nullptr;
    const DVStatus st = RecordShiftTable(*this, macroblockIndex, blockInMacroblock, dctMode, &shifts);
    if (st == kDVErrInvalidQuantizationSteps) return kDVErrInvalidPointer;
    if (st != kDVOk) return st;
    alignas(16) int16_t kept[kCoefficientsPerBlock];
    ApplyDeadZoneSSE2(block, threshold, kept);
    QuantizedBlock q;
    BlockQuantStats stats;
    QuantizeBlockSSE2(kept, shifts, &q, &stats);
    if (stats.levelTooLarge) return kDVErrInvalidQuantization;
    const uint32_t codeBits = CountCodeBits(q) - 4;
    // The length is counted before anything is written, so a block that exceeds its allowance
    // keeps its earlier code. The comparison is made in 64 bits, which lets a negative allowance
    // fail instead of turning into a huge unsigned one.
    if (static_cast<int64_t>(codeBits) > allowance) return kDVErrInvalidQuantization;
    const int32_t blockClass = macroblock[macroblockIndex].blockClass[blockInMacroblock];
    const uint32_t bits = WriteBlockCode(q, BlockHeader(block[0], dctMode, blockClass),
                                         GetBlockBitBuffer(macroblockIndex, blockInMacroblock));
    blockBitCount[macroblockIndex * blocksPerMacroblock + blockInMacroblock] = bits + 16;
    return kDVOk;
}

// Codes every block with the choice already in the macroblock records, so these must be filled
// before the call. The bit total goes to the debug output alone and does not stop an oversized
// segment from being handed to the packer.
DVStatus DVVideoSegment_Intel::CodeAndPackSegment(uint8_t* output, const int16_t* coefficients,
                                                  const uint32_t* dctModes, int32_t bitBudget,
                                                  const int32_t* blockActivity) {
    if (coefficients == nullptr || dctModes == nullptr || blockActivity == nullptr) {
        return kDVErrInvalidPointer;
    }
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidParameter;
    int64_t total = 0;
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        const MacroblockRecord& rec = macroblock[i / n];
        uint32_t bits = 0;
        const DVStatus st =
            CodeBlockToBuffer(i, rec.qno, rec.blockClass[i % n], coefficients + kCoefficientsPerBlock * i,
                              dctModes[i], &bits, nullptr, blockActivity[i] == 0, nullptr);
        if (st != kDVOk) return st;
        total += bits;
    }
    DebugTotal(total, true);
    return PackSegmentBits(output, bitBudget, 0);
}

namespace {

// Start of AltB and AltC: the activity-level model, every block checked and coded once, the
// segment counted; one within its budget is counted under budget and packed (*packed set).
DVStatus CodeLevelModelOnce(DVVideoSegment_Intel& seg, uint8_t* output,
                            const int16_t* coefficients, const uint32_t* dctModes, int32_t bitBudget,
                            const uint32_t* largeCoefficientCounts, const int32_t* blockActivity,
                            SegmentChoice* model, ModelCoding* coded,
                            uint16_t (*levels)[kCoefficientsPerBlock], bool* packed) {
    *packed = false;
    // The model runs first, since the next call compares its choice with the records and then
    // codes from it.
    DVStatus st = RunActivityModel(seg, true, output, coefficients, dctModes,
                                   largeCoefficientCounts, blockActivity, model);
    if (st != kDVOk) return st;
    st = CodeModelChoice(seg, coefficients, dctModes, blockActivity, *model, true,
                         kDVErrInvalidRateControl, coded, levels);
    if (st != kDVOk) return st;
    // Counted before the budget test, so segments that go on to the over-budget path are included.
    ++seg.segmentsCoded;
    // Returns success with *packed still false, which tells the caller to carry on with its own
    // over-budget handling. A total equal to the budget is treated as fitting.
    if (coded->total > bitBudget) return kDVOk;
    ++seg.segmentsUnderBudget;
    *packed = true;
    return seg.PackSegmentBits(output, bitBudget, 0);
}

}  // namespace

// Codes the model's choice once and packs it whether or not it fits. The mask check is switched
// off here, and a mismatch gives a different error from the one in the other two encoders.
DVStatus DVVideoSegment_Intel::EncodeSegmentAltA(uint8_t* output, int16_t* coefficients,
                                                 const uint32_t* dctModes, int32_t bitBudget,
                                                 const uint32_t* largeCoefficientCounts,
                                                 const int32_t* blockActivity) {
    SegmentChoice model;
    DVStatus st = RunActivityModel(*this, false, output, coefficients, dctModes,
                                   largeCoefficientCounts, blockActivity, &model);
    if (st != kDVOk) return st;
    ModelCoding coded;
    st = CodeModelChoice(*this, coefficients, dctModes, blockActivity, model, false,
                         kDVErrInvalidQuantization, &coded, nullptr);
    if (st != kDVOk) return st;
    // A total equal to the budget counts neither as over nor as under.
    if (coded.total > bitBudget) ++segmentsOverBudget;
    if (coded.total < bitBudget) ++segmentsUnderBudget;
    st = PackSegmentBits(output, bitBudget, 0);
    // The segment is counted even when packing fails, but not when the model or the coding
    // returned early.
    ++segmentsCoded;
    return st;
}

DVStatus DVVideoSegment_Intel::EncodeSegmentAltB(uint8_t* output, int16_t* coefficients,
                                                 const uint32_t* dctModes, int32_t bitBudget,
                                                 const uint32_t* largeCoefficientCounts,
                                                 const int32_t* blockActivity) {
    SegmentChoice model;
    ModelCoding coded;
    // Filled by the first coding so that the dead-zone candidates can be built without quantising
    // the blocks again.
    alignas(16) uint16_t levels[kSegmentMaxBlocks][kCoefficientsPerBlock];
    bool packed = false;
    DVStatus st = CodeLevelModelOnce(*this, output, coefficients, dctModes, bitBudget,
                                     largeCoefficientCounts, blockActivity, &model, &coded, levels,
                                     &packed);
    if (st != kDVOk || packed) return st;

    // Over budget: the dead-zone candidates of every block, a Lagrangian choice among them and
    // the thinned blocks coded again.
    static constexpr DeadZoneRules kRules = {kDVErrInvalidRateControl, false};
    const int32_t n = blocksPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    DeadZoneRows rows;
    for (int32_t i = 0; i < blocks; ++i) {
        // A block of activity 0 keeps this default entry. Its levels were not filled by the first
        // coding, so they must not be read.
        DeadZoneCandidates c = {1, 0, {4}, {0}};
        if (blockActivity[i] != 0) {
            // The result needs no null test: the first coding succeeded with the same QNO, class
            // and mode for this block.
            const uint8_t* shifts = QuantShiftTableFor(model.qno[i / n], model.classes[i], dctModes[i]);
            st = BuildDeadZoneCandidates(coefficients + kCoefficientsPerBlock * i, levels[i], shifts,
                                         blockActivity[i], true, kRules, &c);
            if (st != kDVOk) return st;
        }
        rows.Set(i, c);
    }
    int32_t expected = 0;
    // The choice is made over all blocks together, so bits are saved in the blocks where the
    // search finds it best and not evenly across the segment.
    st = SearchStepsByCount(0, bitBudget, rows.distortion, rows.rate, rows.pick, &expected);
    if (st != kDVOk) return st;
    for (int32_t i = 0; i < blocks; ++i) {
        // Pick 0 means the block stays as first coded, and its code is still in the buffer.
        if (rows.pick[i] == 0) continue;
        // The length predicted for the picked candidate is passed as the allowance. If the real
        // code came out longer than the search assumed, the call fails and the segment is not
        // packed.
        st = CodeBlockBudgeted(i / n, i % n, coefficients + kCoefficientsPerBlock * i, dctModes[i],
                               rows.Threshold(i), rows.CodeBits(i));
        if (st != kDVOk) return st;
    }
    // Even the search's result may exceed the budget. Such a segment is counted and still packed.
    if (bitBudget < expected) ++segmentsOverBudget;
    return PackSegmentBits(output, bitBudget, 0);
}

// Shares its first half with EncodeSegmentAltB, but passes no level array because it builds no
// candidates. A segment over budget is not thinned: it is logged, coded again with the same choice
// and packed.
DVStatus DVVideoSegment_Intel::EncodeSegmentAltC(uint8_t* output, int16_t* coefficients,
                                                 const uint32_t* dctModes, int32_t bitBudget,
                                                 const uint32_t* largeCoefficientCounts,
                                                 const int32_t* blockActivity) {
    SegmentChoice model;
    ModelCoding coded;
    bool packed = false;
    DVStatus st = CodeLevelModelOnce(*this, output, coefficients, dctModes, bitBudget,
                                     largeCoefficientCounts, blockActivity, &model, &coded, nullptr,
                                     &packed);
    if (st != kDVOk || packed) return st;

    // Over budget: the diagnostics, then every block coded once more with the same choice.
    const int32_t blocks = kSegmentMacroblocks * blocksPerMacroblock;
    if (std::FILE* f = statisticsFile[kBlockBitsLog]) {
        for (int32_t i = 0; i < blocks; ++i) std::fprintf(f, "%d ", static_cast<int>(coded.bits[i]));
        std::fputs("\n", f);
    }
    if (std::FILE* f = statisticsFile[kCoefficientDump]) {
        // Raw 16-bit values, 64 per block, with no separator between segments.
        std::fwrite(coefficients, sizeof(int16_t), static_cast<size_t>(blocks) * kCoefficientsPerBlock, f);
    }
    if (std::FILE* f = statisticsFile[kRateLog]) {
        std::fprintf(f, "%d ", ClampToInt32(static_cast<double>(coded.total)));
    }
    if (std::FILE* f = statisticsFile[kQnoLog]) {
        for (const MacroblockRecord& rec : macroblock) std::fprintf(f, "%d ", rec.qno);
        std::fputs("\n", f);
    }
    // Printed without a line end, so the total of the second coding lands beside this one.
    DebugTotal(coded.total, false);
    st = DumpSegmentCodes(output, coefficients, dctModes, bitBudget, 0);
    if (st != kDVOk) return st;
    // Refills the code buffer and the bit counts after the dump, so the packer works on the result
    // of this pass. The mask was already checked in the first coding and is not checked again.
    st = CodeModelChoice(*this, coefficients, dctModes, blockActivity, model, false,
                         kDVErrInvalidRateControl, &coded, nullptr);
    if (st != kDVOk) return st;
    DebugTotal(coded.total, true);
    return PackSegmentBits(output, bitBudget, 0);
}

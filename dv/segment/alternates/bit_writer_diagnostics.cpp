// The segment coder's small bit writer and the diagnostic writers of the alternate coders:
// counters to the debug output, per-block values and rate shapes to text files in the current
// directory, raw block dumps and step tables to the streams the object holds.
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"

using namespace alternate_coding;
using namespace segment_encode_detail;

namespace {

constexpr int32_t kPutBitsCapacity = 880;  // bits a put may reach, end-of-block room included

// Result of a text file that could not be opened: the stream error.
int32_t OpenError() { return errno != 0 ? errno : -1; }

}  // namespace

DVStatus DVVideoSegment::PutBits(int32_t count, uint32_t value, int32_t wordBits) {
    // A count of at most 16 keeps the mask shift and the shift of outWord below defined, and a
    // wordBits of 1 to 32 keeps the pending bits within the 32-bit outWord.
    if (count < 0 || count > 16 || wordBits < 1 || wordBits > 32) return kDVErrInvalidParameter;
    // The writer must be open at the start of one of this object's block code buffers.
    const uint8_t* first = &blockCodeBuffer[0][0];
    const uint8_t* end = first + sizeof blockCodeBuffer;
    // The range test comes before the modulo so that the offset is taken only from a pointer
    // inside the buffers. A pointer into the middle of a block's buffer is refused too.
    if (writeBuffer == nullptr || writeBuffer < first || writeBuffer >= end ||
        (writeBuffer - first) % kBlockCodeBufferBytes != 0) {
        return kDVErrInvalidParameter;
    }
    // Pending bits count towards the position because they are not in the buffer yet, and 4 bits
    // stay free for the end of block. With nothing pending, a 16-bit put at writePos 860 reaches
    // exactly 880 and passes, while one at 861 is refused.
    if (writePos < 0 || outWordCount < 0 || outWordCount > wordBits ||
        writePos + count + outWordCount + 4 > kPutBitsCapacity) {
        return kDVErrInvalidParameter;
    }
    // Bits of value above count are dropped, since they would otherwise carry into the pending
    // bits when the two are added.
    const uint32_t bits = count == 0 ? 0u : value & ((1u << count) - 1u);
    // A put that would fill the word exactly does not join it. With wordBits 16 and 10 bits
    // pending, 5 more are appended, but 6 more flush the 10 and start a new word.
    if (outWordCount + count < wordBits) {
        outWord = (outWord << count) + bits;
        outWordCount += count;
        return kDVOk;
    }
    // Left-align the pending bits for FlushBits.
    outWord = static_cast<uint32_t>(static_cast<uint64_t>(outWord) << (32 - outWordCount));
    // The flush must come before outWord and outWordCount are replaced. The bits of this put then
    // stay pending until a later flush.
    FlushBits(outWordCount);
    outWord = bits;
    outWordCount = count;
    return kDVOk;
}

// Over and under need not add up to the number coded: EncodeSegmentAltB counts a segment that fits
// only after thinning as neither.
void DVVideoSegment::PrintStatistics() {
    DebugPrint(this, "Encoded %d video segments -  over: %d under: %d\n",
               static_cast<int>(segmentsCoded), static_cast<int>(segmentsOverBudget),
               static_cast<int>(segmentsUnderBudget));
}

// Expects one value and four record entries per block, in macroblock order: with 6 blocks per
// macroblock, block 2 of macroblock 1 is index 8 and its record starts at entry 32. The result is
// a DV error, the stream error of a failed open, or what fclose returns.
int32_t DVVideoSegment::WriteSegmentStats(const int32_t* values, const int32_t* records) {
    if (values == nullptr || records == nullptr) return kDVErrInvalidPointer;
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    // Cleared so that OpenError cannot report the code of an earlier, unrelated failure.
    errno = 0;
    std::FILE* f = std::fopen("vidSegStats.txt", "a");
    if (f == nullptr) return OpenError();
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            const int32_t* r = records + 4 * i;
            std::fprintf(f, "%ld %d %d %d %d ", static_cast<long>(values[i]), r[0], r[1], r[2], r[3]);
        }
        std::fputs("\n", f);
    }
    // Buffered text is written out here, so a late write failure can show up as EOF in the result.
    return std::fclose(f);
}

// Appends one line per macroblock, its QNO followed by a class for each block. A nonzero unitTest
// selects both the file and the plain record classes.
int32_t DVVideoSegment::WriteRateShape(int32_t unitTest) {
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    errno = 0;
    std::FILE* f = std::fopen(unitTest ? "UnitTestRateShape.txt" : "postRateShape.txt", "a");
    if (f == nullptr) return OpenError();
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        const MacroblockRecord& rec = macroblock[m];
        std::fprintf(f, "%d", rec.qno);
        for (int32_t b = 0; b < n; ++b) {
            const int32_t cls = rec.blockClass[b];
            // Outside the unit test the block's offset is added to its class, so class 1 with
            // offset 2 prints as 3. The offsets are indexed by segment block, the classes by block
            // within the macroblock.
            const int32_t shown =
                unitTest ? cls : cls + static_cast<int32_t>(blockClassOffset[m * n + b]);
            std::fprintf(f, " %d", shown);
        }
        std::fputs("\n", f);
    }
    return std::fclose(f);
}

// Builds all three records in memory before writing, so a block that fails on the way adds nothing
// to any stream and the dumps stay in step. Each stream gets kCoefficientsPerBlock 16-bit values
// per block, in native byte order.
DVStatus DVVideoSegment::DumpBlockCodes(int32_t macroblockIndex, int32_t blockIndex,
                                        const int16_t* blockCoefficients, uint32_t dctMode) {
    std::FILE* levelFile = statisticsFile[kLevelDump];
    std::FILE* lengthFile = statisticsFile[kCodeLengthDump];
    std::FILE* magnitudeFile = statisticsFile[kMagnitudeDump];
    if (blockCoefficients == nullptr || levelFile == nullptr || lengthFile == nullptr ||
        magnitudeFile == nullptr) {
        return kDVErrInvalidPointer;
    }
    const uint8_t* shifts = nullptr;
    DVStatus st = RecordShiftTable(*this, macroblockIndex, blockIndex, dctMode, &shifts);
    if (st != kDVOk) return st;
    uint32_t magnitude[kCoefficientsPerBlock];
    bool negative[kCoefficientsPerBlock];
    st = QuantizeMagnitudes(blockCoefficients, shifts, magnitude, negative, nullptr, nullptr);
    if (st != kDVOk) return st;

    int16_t levels[kCoefficientsPerBlock], lengths[kCoefficientsPerBlock],
        magnitudes[kCoefficientsPerBlock];
    // The DC value is dumped unquantised, and its magnitude entry is 0 because only AC
    // coefficients are coded as levels.
    levels[0] = blockCoefficients[0];
    magnitudes[0] = 0;
    int32_t codes = 0, run = 0;
    for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
        // The level stream shows the value rebuilt from the magnitude: magnitude 5 with shift 2
        // gives 20, or -20 for a negative coefficient.
        const int32_t dequantised = static_cast<int32_t>(magnitude[p] << shifts[p]);
        levels[p] = static_cast<int16_t>(negative[p] ? -dequantised : dequantised);
        magnitudes[p] = static_cast<int16_t>(magnitude[p]);
        // Zeros only lengthen the run of the next level, so zeros after the last level add no
        // length entry.
        if (magnitude[p] == 0) {
            ++run;
            continue;
        }
        const uint32_t length = PerCodeLength(run, magnitude[p]);
        if (length >= 255) return kDVErrInvalidRateControl;
        lengths[codes++] = static_cast<int16_t>(length);
        run = 0;
    }
    // Lengths are packed in code order, not by position. The rest is filled with -1, which no code
    // length takes, so a reader can find the end of the list.
    for (int32_t k = codes; k < kCoefficientsPerBlock; ++k) lengths[k] = -1;
    std::fwrite(levels, sizeof levels, 1, levelFile);
    std::fwrite(lengths, sizeof lengths, 1, lengthFile);
    std::fwrite(magnitudes, sizeof magnitudes, 1, magnitudeFile);
    return kDVOk;
}

DVStatus DVVideoSegment::DumpSegmentCodes(uint8_t* output, const int16_t* coefficients,
                                          const uint32_t* dctModes, int32_t bitBudget,
                                          int32_t reserved) {
    (void)output;
    (void)bitBudget;
    (void)reserved;
    // Only the dump streams are written; the output buffer is left untouched. The status of each
    // block's dump is handed back to the block walk.
    return ForEachSegmentBlock(*this, coefficients, dctModes,
                               [this](int32_t m, int32_t b, const int16_t* block, uint32_t mode) {
                                   return DumpBlockCodes(m, b, block, mode);
                               });
}

// Writes one line of kStepCount entries per block to each stream given. Either stream may be null,
// and both stay open for the caller. An invalid block count writes nothing.
void DVVideoSegment::DumpStepTables(std::FILE* tableFile, std::FILE* rateFile) {
    const int32_t n = blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return;
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        if (tableFile != nullptr) {
            for (int32_t k = 0; k < kStepCount; ++k) std::fprintf(tableFile, "%d ", StepRateTableB[i][k]);
            std::fputs("\n", tableFile);
        }
        if (rateFile != nullptr) {
            for (int32_t k = 0; k < kStepCount; ++k) std::fprintf(rateFile, "%d ", StepRateTable[i][k]);
            std::fputs("\n", rateFile);
        }
    }
}

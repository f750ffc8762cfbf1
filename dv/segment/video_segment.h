// DV video-segment coder: one video segment (five compressed macroblocks in five 80-byte DIF
// blocks) decoded into dequantised coefficient blocks, or encoded from them.
//
// Three classes: DVVideoSegment (portable bodies), DVVideoSegment_Intel (fast decoder and
// encoder) and DVVideoSegment_IntelSSE2 (the class built on every x86-64 processor).
// CreateVideoSegment picks the class from the CPU flags. Everywhere outside the family the
// object is handled through a DVVideoSegment pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "dv/engine/dv_status.h"

// Per-macroblock coding record.
struct MacroblockRecord {
    int32_t blockClass[6];  // class 0-3 of each block
    int32_t sta;            // STA nibble; -1 = not chosen yet
    int32_t qno;            // QNO 0-15; -1 = not chosen yet
    int32_t blockCount;     // blocks of the macroblock: 6 or 4

    MacroblockRecord();
    ~MacroblockRecord() {}
};

// A block of 64 32-bit values with three attributes (unused by the codec).
struct Block64Record {
    int32_t values[64];
    int32_t attribute0;
    int32_t attribute1;
    int32_t attribute2;

    Block64Record();
    int32_t GetAttribute1() const { return attribute1; }
    void SetAttribute2(int32_t value) { attribute2 = value; }
};

// Geometry of a segment (all arrays are sized for the largest case).
constexpr int kSegmentMacroblocks = 5;
constexpr int kSegmentMaxBlocks = 30;
constexpr int kSegmentAreasPerMacroblock = 6;
constexpr int kSegmentAreaCount = 30;
constexpr int kBlockCodeBufferBytes = 880;
constexpr int kDIFBlockBytes = 80;
constexpr int kCoefficientsPerBlock = 64;

class DVVideoSegment {
public:
    // Decoding state of one block during one DecodeSegment call.
    struct BlockDecodeState {
        int32_t position;    // next scan position (1 after the DC)
        int32_t done;        // 1 after end-of-block
        uint32_t carryBits;  // bits of an unfinished code, right-aligned
        int32_t carryCount;  // number of carried bits, 0-15
    };
    // Decoding state of one block area during one DecodeSegment call.
    struct AreaDecodeState {
        int32_t full;        // 1 when no free bit remains
        int32_t freeOffset;  // bit offset of the first free bit in the area
    };

    explicit DVVideoSegment(int32_t rateCode);

    // ---- virtual operations, in slot order ----

    // Slot 0: decode one segment. segment: first of the five DIF blocks; coefficients: 64 values
    // per block, block k at element 64k; dctModeMask: bit k set for each 2-4-8 block.
    virtual DVStatus DecodeSegment(const uint8_t* segment, int16_t* coefficients,
                                   uint32_t* dctModeMask, int32_t fullDecode);
    // Slots 1 and 2: answer exactly what slot 0 answers.
    virtual DVStatus DecodeSegmentAlt1(const uint8_t* segment, int16_t* coefficients,
                                       uint32_t* dctModeMask, int32_t fullDecode);
    virtual DVStatus DecodeSegmentAlt2(const uint8_t* segment, int16_t* coefficients,
                                       uint32_t* dctModeMask, int32_t fullDecode);
    // Slot 3.
    virtual ~DVVideoSegment();
    // Slots 4 and 5: decode codes of one block from bits [*bitPos, endBit) of bytes, carried
    // bits first, storing dequantised coefficients from *position on.
    virtual DVStatus DecodeBlockVLC(const uint8_t* bytes, int32_t* bitPos, int32_t endBit,
                                    int16_t* block, int32_t* done, int32_t* rangeFull,
                                    uint32_t* carryBits, int32_t* carryCount, int32_t* position,
                                    const uint16_t* dequant);
    virtual DVStatus DecodeBlockVLCAlt(const uint8_t* bytes, int32_t* bitPos, int32_t endBit,
                                       int16_t* block, int32_t* done, int32_t* rangeFull,
                                       uint32_t* carryBits, int32_t* carryCount,
                                       int32_t* position, const uint16_t* dequant);

    // ==== encoder members: owned by the segment encoder (block_coding.cpp, segment_encode*.cpp).
    // Keep the virtual operations in this order (slots 6 to 14). Slots 6, 8, 9 and 10 are the
    // alternate encoders, in alternates/.
    //
    // Bodies: slots 7 and 11 and the level, step and packing members in
    // segment_encode_portable.cpp and block_coding.cpp, the portable slot 12 in
    // segment_encode_portable.cpp, slots 13 and 14 in block_coding.cpp.

    // Slot 6: floating-point rate model: step tables, lambda search, QNO, classes and steps
    // committed (no coding).
    virtual DVStatus EncodeSegmentFloatModel(const int16_t* coefficients, const uint32_t* dctModes,
                                             int32_t bitBudget);
    // Slot 7: largest |c| of each scan area of each block (four u32 per block).
    virtual DVStatus ClassifyBlocks(const int16_t* coefficients, uint32_t* areaMaxima);
    // Slot 8: QNO and classes from the activity model, every block coded once, then packed.
    // Slot 9: QNO and classes from the activity levels; over budget, each block thinned to a
    // dead-zone candidate chosen by a Lagrangian list search. Slot 10: the live classification
    // and levels; over budget, the float area model, every block recoded in place.
    // DVVideoSegment_Intel: slots 8-10 code through its 8-byte-unit block coder and packer.
    virtual DVStatus EncodeSegmentAltA(uint8_t* output, int16_t* coefficients,
                                       const uint32_t* dctModes, int32_t bitBudget,
                                       const uint32_t* largeCoefficientCounts,
                                       const int32_t* blockActivity);
    virtual DVStatus EncodeSegmentAltB(uint8_t* output, int16_t* coefficients,
                                       const uint32_t* dctModes, int32_t bitBudget,
                                       const uint32_t* largeCoefficientCounts,
                                       const int32_t* blockActivity);
    virtual DVStatus EncodeSegmentAltC(uint8_t* output, int16_t* coefficients,
                                       const uint32_t* dctModes, int32_t bitBudget,
                                       const uint32_t* largeCoefficientCounts,
                                       const int32_t* blockActivity);
    // Slot 11: the portable encoder.
    virtual DVStatus EncodeSegmentBody(uint8_t* output, int16_t* coefficients,
                                       const uint32_t* dctModes, int32_t bitBudget,
                                       const uint32_t* largeCoefficientCounts,
                                       const int32_t* blockActivity);
    // Slot 12: the engine's per-segment entry. largeCoefficientCounts holds two u32 per block.
    virtual DVStatus EncodeSegment(uint8_t* output, int16_t* coefficients,
                                   const uint32_t* dctModes, int32_t bitBudget,
                                   const uint32_t* largeCoefficientCounts,
                                   const int32_t* blockActivity, int32_t segmentIndex,
                                   const uint32_t* blockClassHints, uint32_t largeCoefficientMask);
    // Slot 13: quantises one block and writes its code into blockCodeBuffer[blockIndex];
    // codeBits counts the codes and the end of block (not the header).
    virtual DVStatus EncodeBlock(int32_t blockIndex, int32_t qno, int32_t blockClass,
                                 const int16_t* block, uint32_t dctMode, int32_t class3Flag,
                                 uint32_t* codeBits, uint32_t* nonzeroCount,
                                 uint32_t* lostMagnitude);
    // Slot 14: code bits of one block at (qno, class) without writing a code.
    virtual DVStatus QuantizeBlock(const int16_t* block, int32_t qno, int32_t blockClass,
                                   uint32_t dctMode, int32_t class3Flag, uint32_t* codeBits,
                                   uint32_t* lostMagnitude);

    // QNO of each macroblock and class of each block from the blocks' area maxima and activity.
    DVStatus AssignBlockLevels(const int16_t* coefficients, const uint32_t* largeCoefficientCounts,
                               const int32_t* blockActivity, uint32_t* class3Mask,
                               uint32_t* macroblockQno, uint32_t* blockClasses,
                               const uint32_t* areaMaxima);
    // One option (class step) per candidate; distortion and optionBits hold six options per
    // candidate.
    DVStatus ChooseMacroblockSteps(uint32_t minimumBits, uint32_t availableBits,
                                   const uint32_t* distortion, const uint32_t* optionBits,
                                   const uint32_t* optionCount, uint32_t candidateCount,
                                   uint32_t* totalBits, uint32_t* choice);
    // Quantises block b of macroblock m in place with its record's QNO and class and writes its
    // code through the bit writer.
    DVStatus QuantizeAndCodeBlock(int32_t macroblockIndex, int32_t blockIndex,
                                  int16_t* coefficients, uint32_t dctMode);
    // STA/QNO bytes and the three-pass placement of the block codes into the five DIF blocks.
    DVStatus PackVideoSegment(uint8_t* output, int32_t bitBudget, int32_t reserved);
    // ==== end of encoder members

    // ==== alternate coding members (alternates/): reached by no operation of the codec.
    // Indexes and counts are checked against the geometry (-24) and pointers (-23) before
    // anything is written. Levels 256..512 are coded as 255; a level from 513 answers -29.

    // Activity model: QNO per macroblock and class per block from the second words of the
    // statistics pairs and the activities; writes the records and the big-amplitude flags.
    DVStatus AssignActivityClasses(const uint32_t* largeCoefficientCounts,
                                   const int32_t* blockActivity, uint32_t* bigAmplitudeMask,
                                   uint32_t* qnoOut, uint32_t* classesOut);
    // Codes block blockIndex (0 to 5 x blocksPerMacroblock - 1) at (qno, class) into its code
    // buffer as EncodeBlock does; bitsOut = code bits + 4. levelsOut: the 64 coded levels,
    // position 0 the DC coefficient.
    DVStatus CodeBlockToBuffer(int32_t blockIndex, int32_t qno, int32_t blockClass,
                               const int16_t* blockCoefficients, uint32_t dctMode,
                               int32_t bigAmplitudeFlag, uint32_t* bitsOut);
    DVStatus CodeBlockToBufferKeepLevels(int32_t blockIndex, int32_t qno, int32_t blockClass,
                                         const int16_t* blockCoefficients, uint32_t dctMode,
                                         int32_t bigAmplitudeFlag, uint32_t* bitsOut,
                                         int16_t* levelsOut);

    // Codes block (macroblock, block) with its record's QNO and class, every AC coefficient of
    // magnitude below threshold dropped, through the bit writer; expectedBits is the exact count
    // of its AC code bits (-29 when the codes need more or fewer). -23, -31, -24 (indexes, a
    // code beyond 876 bits), -26 (no shift table), -27 (no code), -29 (a level from 513).
    DVStatus CodeBlockBudgeted(int32_t macroblockIndex, int32_t blockIndex,
                               const int16_t* blockCoefficients, uint32_t dctMode,
                               int32_t threshold, int32_t expectedBits);
    // The portable encoder body with its own option tables: class steps for the long blocks,
    // area pruning for those with small area-2 terms, QNO lowering while the coarsest options do
    // not fit. Quantises the coefficients of the recoded blocks in place.
    DVStatus EncodeSegmentBodyAlt(uint8_t* output, int16_t* coefficients, const uint32_t* dctModes,
                                  int32_t bitBudget, const uint32_t* largeCoefficientCounts,
                                  const int32_t* blockActivity);

    // Floating-point rate model. Step tables of all nine steps of every block (whole-block
    // estimate); 0, -3, -30 or -31.
    DVStatus BuildStepCostTables(const int16_t* coefficients, const uint32_t* dctModes);
    // QNO, classes and steps of one macroblock with the least distortion + lambda x rate; with
    // commit, written to its record and StepChoice. stepCaps (optional): one cap (-1 to 8) per
    // block of the macroblock.
    DVStatus SelectMacroblockQuantizer(int32_t macroblockIndex, float lambda, float* rateOut,
                                       float* distortionOut, int32_t* qnoOut, int32_t commit,
                                       int32_t qnoMin, const int32_t* stepCaps);
    // Lambda search over the tables already filled: between lowSteps and highSteps (one per
    // block; lowSteps[0] receives the committed total), or between steps 0 and 8.
    DVStatus SearchSegmentLambda(int32_t bitBudget, int32_t* lowSteps, const int32_t* highSteps);
    // Tables from the four coefficient areas separately, then the lambda search.
    DVStatus FitSegmentFloatModel(const int16_t* coefficients, const uint32_t* dctModes,
                                  int32_t bitBudget, const int32_t* blockActivity);

    // Lagrangian step searches. The cheapest of nine steps for one lambda (ties: lower step).
    DVStatus PickCheapestStep(float lambda, const int32_t* stepRates,
                              const float* stepDistortions, float* rateOut,
                              float* distortionOut, int32_t* stepOut);
    // Lambda search over StepRateTable / StepDistortionTable; steps into StepChoice.
    DVStatus SearchBlockStepsFloat(int32_t bitBudget);
    // List search over rows of nine (distortion, rate) candidates per block; lastCandidate
    // gives each block's highest candidate and receives its choice.
    DVStatus SearchStepsByCount(int32_t reserved, int32_t bitBudget, const int32_t* distortions,
                                const int32_t* rates, int32_t* lastCandidate, int32_t* totalOut);
    // List search over rows of six candidates for the blocks with blockSearchFlags set.
    DVStatus ChooseMacroblockStepsMasked(uint32_t reserved, int32_t bitBudget,
                                         const uint32_t* distortions, const uint32_t* rates,
                                         const uint32_t* candidateCount, uint32_t reserved2,
                                         uint32_t* totalOut, uint32_t* choicesOut);
    // Step 0-8 to (QNO, class 2) or, with the flag, (QNO, class 3).
    DVStatus MapStepToQuantizer(uint32_t step, uint32_t* qnoOut, uint32_t* classOut,
                                uint8_t bigAmplitudeFlag);

    // QNO and classes from per-block activity levels (coefficients are not read).
    DVStatus AssignActivityLevels(const int16_t* coefficients,
                                  const uint32_t* largeCoefficientCounts,
                                  const int32_t* blockActivity, uint32_t* bigAmplitudeMask,
                                  uint32_t* qnoOut, uint32_t* classesOut);
    // Codes every block with its record's QNO and class (quantising in place), then packs.
    DVStatus CodeAndPackSegment(uint8_t* output, int16_t* coefficients, const uint32_t* dctModes,
                                int32_t packArgument1, int32_t packArgument2);
    // Zeroes small negative AC coefficients of one block / of every block (needs the level dump
    // stream open).
    DVStatus PruneBlockSmallNegatives(int32_t macroblockIndex, int32_t blockIndex,
                                      int16_t* blockCoefficients, uint32_t dctMode);
    DVStatus PruneSegmentSmallNegatives(int32_t reserved, int16_t* coefficients,
                                        const uint32_t* dctModes);

    // Puts count (0-16) bits of value through the bit writer (pending bits right-aligned) when
    // it is open on one of the block code buffers.
    DVStatus PutBits(int32_t count, uint32_t value, int32_t wordBits);
    // Diagnostic writers: the counters to the debug output; text files in the current
    // directory (the fopen error, else the fclose result); the three block dump streams.
    void PrintStatistics();
    int32_t WriteSegmentStats(const int32_t* values, const int32_t* records);
    int32_t WriteRateShape(int32_t unitTest);
    DVStatus DumpBlockCodes(int32_t macroblockIndex, int32_t blockIndex,
                            const int16_t* blockCoefficients, uint32_t dctMode);
    DVStatus DumpSegmentCodes(uint8_t* output, const int16_t* coefficients,
                              const uint32_t* dctModes, int32_t bitBudget, int32_t reserved);
    void DumpStepTables(std::FILE* tableFile, std::FILE* rateFile);
    // ==== end of alternate coding members

    // ---- rate, statistics and buffers ----
    void SetRateMode(int32_t newRateCode);
    void ResetStatistics();
    // Writes the end-of-block code 0110 at bit (*bitPos - start); see video_segment.cpp.
    DVStatus WriteEndOfBlock(uint8_t* buffer, int32_t* bitPos, int32_t limit, int32_t start);
    void ClearBlockBuffers();
    void CloseStatisticsFiles();

    // ---- segment bit I/O ----
    uint8_t* GetBlockBitBuffer(int32_t macroblockIndex, int32_t blockIndex);
    // Writes the first n (1-32) pending bits of outWord at writePos of writeBuffer.
    void FlushBits(int32_t n);
    // Copies count bits from src at srcPos to dst at dstPos, keeping the neighbouring bits.
    int32_t CopyBits(const uint8_t* src, int32_t srcPos, uint8_t* dst, int32_t dstPos,
                     int32_t count, int32_t capacity);
    // As CopyBits, reading the bits that begin at bit 64 of src (srcPos is not used).
    int32_t CopyBitsFromByte8(const uint8_t* src, int32_t srcPos, uint8_t* dst, int32_t dstPos,
                              int32_t count, int32_t capacity);
    // Marked bit reader.
    DVStatus OpenBitReader(const uint8_t* buffer, int32_t startBit, int32_t bitCount,
                           int32_t carriedCount, uint32_t carriedBits);
    DVStatus ReadBits(uint8_t* byte, int32_t n);
    DVStatus AdvanceMark(int32_t n);
    DVStatus AdvanceMarkAndCopy(int32_t n, int32_t copyFlag);
    DVStatus LoadBits(uint32_t* word, int32_t* position, int32_t* count, int32_t n);

    // ---- decoding helpers ----
    // Continues an unfinished block from the free bits of one area (carried bits first).
    DVStatus ContinueBlockDecode(const uint8_t* area, AreaDecodeState* areaState, int32_t capacity,
                                 int16_t* block, BlockDecodeState* blockState,
                                 const uint16_t* dequant);
    // The first pass for one block: header, then codes from its own area.
    DVStatus DecodeBlockOwnArea(const uint8_t* area, AreaDecodeState* areaState, int32_t capacity,
                                int16_t* block, BlockDecodeState* blockState,
                                uint32_t* dctModeMask, int32_t blockIndex, int32_t qno);
    // As slot 4, reading through the bit-reader fields and storing amplitudes undequantised.
    DVStatus DecodeBlockVLCReader(const uint8_t* bytes, int32_t* bitPos, int32_t endBit,
                                  int16_t* block, int32_t* done, int32_t* rangeFull,
                                  uint32_t* carryBits, int32_t* carryCount, int32_t* position);

    // ---- fields ----
    uint8_t blockCodeBuffer[kSegmentMaxBlocks][kBlockCodeBufferBytes];
    MacroblockRecord macroblock[kSegmentMacroblocks];
    uint8_t areaHasRoom[kSegmentAreaCount];
    uint8_t blockPlaced[kSegmentMaxBlocks];
    uint32_t areaBitsUsed[kSegmentAreaCount];
    uint32_t blockBitsPlaced[kSegmentMaxBlocks];
    uint32_t blockBitCount[kSegmentMaxBlocks];
    const uint32_t* areaStart;     // byte offset of each area from byte 3 of the DIF block
    const uint32_t* areaCapacity;  // bits of each area
    // Alternate encoders' step tables (not initialised).
    int32_t StepRateTable[kSegmentMaxBlocks][9];
    int32_t StepRateTableB[kSegmentMaxBlocks][9];
    uint8_t blockClass3Flag[kSegmentMaxBlocks];
    // Alternate encoders' area-fit state.
    uint32_t altStateWord;
    uint32_t AreaFitBitTotal;
    uint32_t BlockAreaState[kSegmentMaxBlocks];
    uint32_t BlockClassOptionCount[kSegmentMaxBlocks];
    uint32_t blockSearchFlags[kSegmentMaxBlocks];
    uint32_t OverAreaBlockCount;
    uint32_t blockClassOffset[kSegmentMaxBlocks];
    float StepDistortionTable[48][9];
    int32_t StepChoice[kSegmentMaxBlocks];
    uint32_t segmentsCoded;
    uint32_t segmentsOverBudget;
    uint32_t segmentsUnderBudget;
    int32_t blocksPerMacroblock;
    int32_t areasPerMacroblock;
    int32_t rateCode;  // 2 = 25 Mb/s, 1 = 50 Mb/s, 0 until the first SetRateMode
    // Bit reader and writer.
    uint32_t bitWord;
    uint32_t bitWordMark;
    uint32_t outWord;
    const uint8_t* readBuffer;
    uint8_t* writeBuffer;
    int32_t readPosMark;
    int32_t readPos;
    int32_t writePos;
    int32_t readEnd;
    int32_t writeLimit;
    int32_t wordBits;
    int32_t bitWordCount;
    int32_t bitWordCountMark;
    int32_t outWordCount;
    void* statisticsBuffer;
    double rateModelA;
    double rateModelB;
    std::FILE* statisticsFile[7];
    int32_t levelSearchIndex;
    int32_t levelBias;

};

class DVVideoSegment_Intel : public DVVideoSegment {
public:
    explicit DVVideoSegment_Intel(int32_t rateCode);
    ~DVVideoSegment_Intel() override;

    DVStatus DecodeSegment(const uint8_t* segment, int16_t* coefficients, uint32_t* dctModeMask,
                           int32_t fullDecode) override;

    // Alternate forms (slots 7, 8, 9, 10, 13, 14). Slots 7, 13 and 14 (bodies in
    // alternates/mmx_block_operations.cpp) need 16-byte aligned coefficients (-24), and
    // EncodeBlock also blockCodeBuffer so aligned, which objects from CreateVideoSegment are not
    // (their buffers start 8 past); a level from 513 answers -29 before anything is written.
    DVStatus ClassifyBlocks(const int16_t* coefficients, uint32_t* areaMaxima) override;
    DVStatus EncodeSegmentAltA(uint8_t* output, int16_t* coefficients, const uint32_t* dctModes,
                               int32_t bitBudget, const uint32_t* largeCoefficientCounts,
                               const int32_t* blockActivity) override;
    DVStatus EncodeSegmentAltB(uint8_t* output, int16_t* coefficients, const uint32_t* dctModes,
                               int32_t bitBudget, const uint32_t* largeCoefficientCounts,
                               const int32_t* blockActivity) override;
    DVStatus EncodeSegmentAltC(uint8_t* output, int16_t* coefficients, const uint32_t* dctModes,
                               int32_t bitBudget, const uint32_t* largeCoefficientCounts,
                               const int32_t* blockActivity) override;
    DVStatus EncodeBlock(int32_t blockIndex, int32_t qno, int32_t blockClass, const int16_t* block,
                         uint32_t dctMode, int32_t class3Flag, uint32_t* codeBits,
                         uint32_t* nonzeroCount, uint32_t* lostMagnitude) override;
    DVStatus QuantizeBlock(const int16_t* block, int32_t qno, int32_t blockClass, uint32_t dctMode,
                           int32_t class3Flag, uint32_t* codeBits,
                           uint32_t* lostMagnitude) override;

    // ==== encoder members: owned by the segment encoder (segment_encode*.cpp).
    // Slot 12: the encoder that runs.
    DVStatus EncodeSegment(uint8_t* output, int16_t* coefficients, const uint32_t* dctModes,
                           int32_t bitBudget, const uint32_t* largeCoefficientCounts,
                           const int32_t* blockActivity, int32_t segmentIndex,
                           const uint32_t* blockClassHints,
                           uint32_t largeCoefficientMask) override;

    // Code bits of every block at the macroblocks' QNOs and the blocks' hint classes into one
    // column of bitTable (30 rows of five u32); returns their sum.
    uint32_t AnalyzeBlocks(const uint32_t* qno, const uint32_t* blockClassHints,
                           const int16_t* coefficients, const uint32_t* dctModes,
                           uint32_t* bitTable, int32_t column);
    // Cost rows of the level search: one per block, the large blocks of a macroblock sharing one.
    DVStatus SearchBlockLevels(const uint32_t* bitTable, uint32_t largeCoefficientMask,
                               int32_t* rowCount, uint32_t* rowBits, int32_t* blockRow,
                               uint32_t* rowWeights, int32_t* macroblockRows);
    // QNO per macroblock and class per block from the chosen candidate columns.
    DVStatus SelectMacroblockQNO(const int32_t* levels, uint32_t largeCoefficientMask,
                                 int32_t outcome, uint32_t* macroblockQno, uint32_t* blockClasses,
                                 int32_t macroblockCount, int32_t blockCount);
    // Codes every block with its record's QNO and class; the coefficients are not modified.
    DVStatus QuantizeAndCodeBlocks(const int16_t* coefficients, const uint32_t* dctModes);
    // The packer of this encoder (whole bytes in the own areas; 00 06 in the unused 50 Mb/s bytes).
    DVStatus PackSegmentBits(uint8_t* output, int32_t bitBudget, int32_t reserved);
    // ==== end of encoder members

    // ==== alternate coding members (alternates/mmx_alternate_coding.cpp): reached by no
    // operation of the codec. Block codes are written as QuantizeAndCodeBlocks writes them, in
    // 8-byte units with zeros after the code. Levels 256..512 are coded as 255; a level from
    // 513 answers -29 before anything is written. Indexes and DCT modes are checked (-24),
    // pointers (-23).
    using DVVideoSegment::CodeAndPackSegment;
    using DVVideoSegment::CodeBlockToBuffer;

    // Codes block blockIndex (0 to 5 x blocksPerMacroblock - 1) at (qno, blockClass): bitsOut =
    // code bits + 4, levelsOut (optional) the 64 level magnitudes (position 0 coefficient 0),
    // lastOut (optional) the last position with a nonzero level. headerOnly writes the header and
    // the end of block only (bitsOut 4). -24 also for a setting without a shift table.
    DVStatus CodeBlockToBuffer(int32_t blockIndex, int32_t qno, int32_t blockClass,
                               const int16_t* block, uint32_t dctMode, uint32_t* bitsOut,
                               uint16_t* levelsOut, int32_t headerOnly, int32_t* lastOut);
    // Codes block (macroblock, block) with its record's QNO and class, every AC coefficient of
    // magnitude below threshold dropped. -29 (nothing written) when its AC codes need more than
    // allowance bits; -23 for a setting without a shift table.
    DVStatus CodeBlockBudgeted(int32_t macroblockIndex, int32_t blockInMacroblock,
                               const int16_t* block, uint32_t dctMode, int32_t threshold,
                               int32_t allowance);
    // Codes every block with its record's QNO and class (activity 0: header only), sends the sum
    // of the bitsOut values to the debug output ("%d\n") and packs; the packer's status.
    DVStatus CodeAndPackSegment(uint8_t* output, const int16_t* coefficients,
                                const uint32_t* dctModes, int32_t bitBudget,
                                const int32_t* blockActivity);

    // ---- level choice (alternates/mmx_level_choice.cpp) ----
    // QNO and the class of each level 0-4 of a macroblock from its lowest and highest level, by
    // the decision rows of the encoder (big-amplitude form: also the highest level of its
    // big-amplitude blocks). qno and the class entries start at -999 (the big-amplitude form
    // keeps the level-4 entry unless its row sets it); 0, -15 for a minimum outside 0-4, -14 for
    // a pair without a row, -16 for a big-amplitude maximum without a row, -24 for a null pointer.
    static DVStatus MapLevelsToQNO(int32_t minLevel, int32_t maxLevel, int32_t* qno,
                                   int32_t* classByLevel);
    static DVStatus MapLevelsToQNOBigAmplitude(int32_t minLevel, int32_t maxLevel,
                                               int32_t maxBigAmplitudeLevel, int32_t* qno,
                                               int32_t* classByLevel);
    // Lagrangian option searches over rows of options (row t at 5 x rowUnit x t; at most five
    // options a row in the weighted forms, whose distortion is weight x step^2). A row takes the
    // option of least distortion + lambda x rate (the lower one on ties). Totals saturate to
    // 32 bits; null pointers, fewer than one row or a negative rowUnit select nothing (totals
    // 0); without options every row takes option 0 and counts nothing. SearchOptionLambda
    // answers the distortion total it reports.
    static int32_t SearchOptionLambda(const int32_t* rates, const int32_t* distortions,
                                      int32_t targetBits, int32_t optionCount, int32_t blockCount,
                                      int32_t rowUnit, int32_t* choicesOut, int32_t* totalBitsOut,
                                      int32_t* totalDistortionOut);
    // One choice per unit of blocksPerUnit blocks (at most 30 blocks): unit u takes the weight
    // of block u x blocksPerUnit and the rates row 5 x blocksPerUnit x u.
    static void SearchUnitLambdaWeighted(const int32_t* rates, int32_t targetBits,
                                         const int32_t* stepValues, int32_t optionCount,
                                         const int32_t* blockWeights, int32_t blockCount,
                                         int32_t blocksPerUnit, int32_t* choicesOut,
                                         int32_t* totalBitsOut, int32_t* totalDistortionOut);
    static int32_t PickCheapestOptionsTotals(int32_t blockCount, int32_t optionCount,
                                             const int32_t* rates, const int32_t* distortions,
                                             double lambda, int32_t rowUnit,
                                             int32_t* totalBitsOut, int32_t* totalDistortionOut);
    static int32_t PickCheapestOptions(int32_t blockCount, int32_t optionCount,
                                       const int32_t* rates, const int32_t* distortions,
                                       double lambda, int32_t rowUnit, int32_t* choicesOut);
    // The encoder's level choice from a level search's result (mode) and its bit table
    // (analysis: 30 rows of five): mode 0 searches one level per block (the big-amplitude blocks
    // of a macroblock sharing one) with the candidate-level count as options, then
    // SelectMacroblockQNO. -18 above 30 blocks, -19 for mode -2, -17 without blocks, -24 for a
    // null pointer; else the status of SearchBlockLevels or SelectMacroblockQNO.
    DVStatus ChooseLevelsByLambda(int32_t mode, const uint32_t* analysis,
                                  uint32_t bigAmplitudeMask, int32_t targetBits,
                                  uint32_t* qnoOut, uint32_t* classesOut);
    // Each block's level from its macroblock's candidates: blockLevelsOut[m x n + k] =
    // candidates[(counts of the macroblocks before m) + candidateIndices[m x n + k]]. -24 (nothing
    // written) for a null pointer, a negative count, more than 30 candidates or an index outside
    // its macroblock's candidates; -17 above six blocks a macroblock.
    DVStatus GatherBlockLevels(const int32_t* candidates, const int32_t* candidateCounts,
                               const int32_t* candidateIndices, int32_t* blockLevelsOut);
    // The float model's step tables around each block's predicted step and its lambda search,
    // as EncodeSegmentFloatModel.
    DVStatus BuildPredictedStepTables(const int16_t* coefficients, const uint32_t* dctModes,
                                      int32_t targetBits);
    // The encoder's level search: code bits of every block at levels from the level offset
    // (levelBias) upward (QNO 15, 12, 8, 4, 0 with blockClasses) into levelBitsOut (row b, column
    // level - offset) until the segment fits bitBudget; the first total into totalBitsOut. Sets
    // the candidate-level count (levelSearchIndex): levels tried to the fit, or tried + 1. 1 when
    // the first level fits at the rate's starting offset (0 at 50 Mb/s, 1 at 25 Mb/s), 0 when a
    // level fits, -1 when none does; -24 (nothing written) for an offset outside 0-4, a null
    // pointer, a DCT mode above 1 or a class above 3; -17 for blocksPerMacroblock outside 1-6.
    int32_t SearchSegmentLevel(const int16_t* coefficients, const uint32_t* dctModes,
                               uint32_t* levelBitsOut, int64_t unused, int32_t bitBudget,
                               uint32_t* totalBitsOut, const uint32_t* blockClasses);

    // ---- area magnitudes and class options (alternates/mmx_block_operations.cpp) ----
    // 16-byte aligned coefficients and layouts (-24); layouts of 22 groups of four magnitudes
    // a block (kAreaSplitValues), each group's positions outside its area 0.
    // ClassifyBlocks plus the magnitude layout of every block.
    DVStatus ClassifyBlocksWithMagnitudes(const int16_t* coefficients, uint16_t* magnitudesOut,
                                          uint32_t* areaMaxima);
    // QuantizeBlock's results from one block's layout.
    DVStatus QuantizeMagnitudeBlock(const uint16_t* magnitudes, int32_t qno, int32_t blockClass,
                                    uint32_t dctMode, int64_t unused, uint32_t* bitsOut,
                                    uint32_t* lostMagnitudeOut);
    // Code bits, nonzero count and lost magnitude of every block at qnoPerMacroblock and
    // blockClasses, levels saturated; marks the blocks whose code overflows their own area
    // (BlockAreaState, BlockClassOptionCount, AreaFitBitTotal, OverAreaBlockCount). The bit
    // total, or -24 (also for blockCodeBuffer not 16-byte aligned), -17.
    int32_t CountSegmentBits(const int32_t* qnoPerMacroblock, const int32_t* blockClasses,
                             const int16_t* coefficients, const uint32_t* dctModes,
                             uint32_t* bitsOut, uint32_t* nonzeroCountOut,
                             uint32_t* lostMagnitudeOut);
    // Option rows (six u32 a block) of the overflowing blocks: option 0 from the count, options
    // 1 .. count - 2 at the classes above the record class, short of class 3.
    DVStatus CostClassOptions(const uint16_t* magnitudes, const uint32_t* dctModes,
                              uint32_t* optionBits, uint32_t* optionDistortion,
                              const uint32_t* blockBits, const uint32_t* nonzeroCounts,
                              const uint32_t* lostMagnitudes);
    // Option count - 1 of the overflowing blocks at class 3; the sum of its bits, or a status.
    int32_t CostClassThreeOption(const uint16_t* magnitudes, const uint32_t* dctModes,
                                 uint32_t* optionBits, uint32_t* optionDistortion, int64_t unused,
                                 const uint32_t* nonzeroCounts);
    // ==== end of alternate coding members
};

class DVVideoSegment_IntelSSE2 : public DVVideoSegment_Intel {
public:
    explicit DVVideoSegment_IntelSSE2(int32_t rateCode);
    ~DVVideoSegment_IntelSSE2() override;

    // Slots 7, 13 and 14 are DVVideoSegment_Intel's SIMD forms.

    // ---- block coding and class trials outside the interface (no caller in the codec) ----
    // EncodeBlock without statistics or alignment needs; stores 63 in *lastPosition. The other
    // members are DVVideoSegment_Intel's magnitude-layout operations under this class's names.
    DVStatus CodeBlock(int32_t blockIndex, int32_t qno, int32_t blockClass, const int16_t* block,
                       uint32_t dctMode, int64_t unused1, int64_t unused2, uint32_t* lastPosition);
    // ClassifyBlocks plus each block's area-split magnitudes (88 values a block, 16-byte aligned;
    // layout in segment_encode_simd_core.h).
    DVStatus ClassifyBlocksSplit(const int16_t* coefficients, uint16_t* areaSplitMagnitudes,
                                 uint32_t* areaMaxima);
    // QuantizeBlock's results from one block's area-split magnitudes.
    DVStatus QuantizeSplitBlock(const uint16_t* areaSplitMagnitudes, int32_t qno,
                                int32_t blockClass, uint32_t dctMode, int64_t unused,
                                uint32_t* codeBits, uint32_t* lostMagnitude);
    // Code bits, nonzero count and lost magnitude of every block at qno[macroblock] and
    // blockClasses[block]; marks the blocks whose code overflows their own area (BlockAreaState,
    // BlockClassOptionCount, AreaFitBitTotal, OverAreaBlockCount). The bit total, or a status.
    int32_t EstimateSegmentBits(const int32_t* qno, const int32_t* blockClasses,
                                const int16_t* coefficients, const uint32_t* dctModes,
                                uint32_t* codeBits, uint32_t* nonzeroCount,
                                uint32_t* lostMagnitude);
    // Trial rows (six u32 per block) of the overflowing blocks: row 0 from the estimate, rows
    // 1 .. count - 2 at the classes above the record class, short of class 3.
    DVStatus TrialIntermediateClasses(const uint16_t* areaSplitMagnitudes, const uint32_t* dctModes,
                                      uint32_t* trialBits, uint32_t* trialDistortion,
                                      const uint32_t* codeBits, const uint32_t* nonzeroCount,
                                      const uint32_t* lostMagnitude);
    // Row count - 1 of the overflowing blocks at class 3; the sum of the bits written, or a status.
    int32_t TrialClassThree(const uint16_t* areaSplitMagnitudes, const uint32_t* dctModes,
                            uint32_t* trialBits, uint32_t* trialDistortion, int64_t unused,
                            const uint32_t* nonzeroCount);
    // DVVideoSegment_Intel::QuantizeAndCodeBlocks' coding; -31 for a bad DCT mode and 0 for
    // blocksPerMacroblock 0. Hides the Intel member, which the encoder keeps calling.
    DVStatus QuantizeAndCodeBlocks(const int16_t* coefficients, const uint32_t* dctModes);

    // ==== encoder members: owned by the segment encoder (segment_encode*.cpp).
    // ==== end of encoder members
};

// New coder for the rate code (2 = 25 Mb/s, 1 = 50 Mb/s, 0 = not set yet), of the class the CPU
// flags select; null while the dispatch table is not built or when memory runs out.
DVVideoSegment* CreateVideoSegment(int32_t rateCode);

// An argument-less routine of the alternate coders that nothing calls: answers 0.
int32_t AlternateCodingIdle();

// Diagnostic line writer: formats into 512 characters, appends to tmpResults.txt in the current
// directory (opened on first use) and to the debug output. The first argument is not used.
void DebugPrint(const void* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

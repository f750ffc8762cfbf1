// DIF sequence layout, the DV macroblock shuffle and the DIF block ID check.
//
// DIF block (80 bytes): byte 0 bits 7-5 section type (0 header, 1 subcode, 2 VAUX, 3 audio,
// 4 video); byte 1 bits 7-4 DIF sequence, bit 3 channel, bits 2-0 111; byte 2 block number in
// its section; video blocks: byte 3 STA/QNO, bytes 4-79 the compressed macroblock.
// DIF sequence (150 blocks, 12000 bytes): header, 2 subcode, 3 VAUX, then 9 groups of one audio
// block and 15 video blocks. Video block i is DIF block 7 + 16 * (i / 15) + i mod 15.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kDIFBlockBytes = 80;
constexpr int32_t kDIFSequenceBlocks = 150;
constexpr int32_t kDIFSequenceBytes = 12000;
constexpr int32_t kDIFVideoBlocksPerSequence = 135;
constexpr int32_t kDIFSegmentsPerSequence = 27;

enum DIFSectionType : uint8_t {
    kDIFSectionHeader = 0,
    kDIFSectionSubcode = 1,
    kDIFSectionVAUX = 2,
    kDIFSectionAudio = 3,
    kDIFSectionVideo = 4,
};

// DIF block number of video block i (0..134) within its sequence.
constexpr uint32_t DIFVideoBlockNumber(uint32_t i) { return 7 + 16 * (i / 15) + i % 15; }

// Block numbers and byte offsets of the video blocks of one DIF sequence.
class DIFSequenceMap {
public:
    DIFSequenceMap() = default;  // empty: count -1
    ~DIFSequenceMap();
    DIFSequenceMap(const DIFSequenceMap&) = delete;
    DIFSequenceMap& operator=(const DIFSequenceMap&) = delete;

    // Replaces both arrays by n new entries (contents unset); count n (-1 on a failed
    // allocation or a negative n).
    void Resize(int32_t n);
    int32_t Count() const { return videoBlockCount; }
    // 135 entries for sequence s: block number DIFVideoBlockNumber(i), offset s * 12000 + 80 *
    // block number. 1, or 0 when the arrays cannot be allocated.
    int32_t Build(int32_t s);
    // 1, or 0 when i is outside the map or an array is missing.
    int32_t GetByteOffset(int32_t i, uint32_t* out) const;
    int32_t GetBlockNumber(int32_t i, uint32_t* out) const;
    int32_t SetEntry(int32_t i, uint32_t blockNumber, uint32_t byteOffset);

    int32_t videoBlockCount = -1;
    uint32_t* difBlockNumber = nullptr;
    uint32_t* difByteOffset = nullptr;

private:
    void Release();
};

// Picture position of every compressed macroblock of a DV variant.
class DIFShuffle {
public:
    // system 2 = 625/50 (12 sequences), else 525/60 (10); rate 1 = 50 Mb/s, else 25 Mb/s;
    // sampling 4 (4:2:0) and 2 (4:2:2) kept, anything else 8 (4:1:1). The maps start empty; a
    // failed allocation leaves sequenceMaps null.
    DIFShuffle(int32_t systemCode, int32_t rateCode, int32_t samplingCode);
    ~DIFShuffle();
    DIFShuffle(const DIFShuffle&) = delete;
    DIFShuffle& operator=(const DIFShuffle&) = delete;
    // Destroys the object and, when bit 0 of flags is set, frees its storage (operator new).
    DIFShuffle* DeletingDestructor(uint32_t flags);

    // Top-left corner (x pixels, y lines) of macroblock b (0..134) of DIF sequence s
    // (0..sequenceCount - 1) on channel 0 or 1 (50 Mb/s only; ignored at 25 Mb/s), and the
    // edge flag (1 only for the 16x16 right-edge macroblocks of 4:1:1). Returns 1, or 0 without
    // writing anything for an index out of range, a bad channel or a null output.
    int32_t GetMacroblockPosition(int32_t s, int32_t b, int32_t* x, int32_t* y, uint8_t* edgeFlag,
                                  int32_t channel) const;

    int32_t SequenceCount() const { return sequenceCount; }
    // DIFSequenceMap::Build(s) of map i: 1, or 0 when i is out of range or the maps are missing.
    int32_t BuildSequence(int32_t i, int32_t s);
    // Address of map i: 1, or 0 as above.
    int32_t GetSequenceMap(int32_t i, DIFSequenceMap** out);
    // Replaces the maps by n new empty maps; sequenceCount n (0 maps on a failed allocation).
    void Resize(int32_t n);

    DIFSequenceMap* sequenceMaps = nullptr;
    int32_t sequenceCount = 0;
    int32_t videoSystem = 1;  // 1 = 525/60, 2 = 625/50
    int32_t rateCode = 2;     // 1 = 50 Mb/s, 2 = 25 Mb/s
    int32_t sampling = 8;     // 4 = 4:2:0, 2 = 4:2:2, 8 = 4:1:1

private:
    void ReleaseMaps();
};

// Checks the ID bytes of every DIF block of a frame of n sequences per channel (two channels
// when twoChannels is nonzero); audio blocks are not examined, byte 0 only in its top three
// bits. 1 when all are right; 0 at the first wrong one, for a null frame, n outside 1..16, or a
// frame shorter than the sequences examined (frameBytes).
int32_t ValidateDIFFrame(const uint8_t* frame, int32_t sequenceCount, int32_t twoChannels,
                         size_t frameBytes);

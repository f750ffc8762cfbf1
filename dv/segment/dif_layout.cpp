/*
 * Maps the compressed macroblocks of a DV frame to bytes in the DIF stream and to pixels in the
 * picture, and checks the block IDs of a frame. A DIFShuffle owns an array of DIFSequenceMap,
 * which hold no entries until BuildSequence fills them. GetMacroblockPosition works from the
 * constant tables and the variant codes, so it needs no built map. ValidateDIFFrame uses neither
 * class and shares just the block number formula with Build.
 */
#include "dv/segment/dif_layout.h"

#include <new>

namespace {

// Macroblock k (position mod 5) of a video segment: superblock row offset and column.
constexpr int32_t kShuffleRowOffset[5] = {2, 6, 8, 0, 4};
// The columns all differ, as do the row offsets, which stay below 10. The five macroblocks of a
// segment therefore land in five different columns and five different superblock rows, modulo 10
// or 12.
constexpr int32_t kShuffleColumn[5] = {2, 1, 3, 0, 4};

constexpr int32_t kLeftEdge[5] = {0, 144, 288, 432, 576};
// Macroblocks 32 pixels wide do not divide a 144-pixel superblock, so columns 1 and 3 start 16
// pixels early, inside a macroblock column shared with the left neighbour.
constexpr int32_t kLeftEdge411[5] = {0, 128, 288, 416, 576};

}  // namespace

// ---------------------------------------------------------------------------------------------
// DIFSequenceMap

DIFSequenceMap::~DIFSequenceMap() { Release(); }

void DIFSequenceMap::Release() {
    delete[] difBlockNumber;
    delete[] difByteOffset;
    difBlockNumber = nullptr;
    difByteOffset = nullptr;
    // A count of -1 makes the accessors' range checks reject every index.
    videoBlockCount = -1;
}

void DIFSequenceMap::Resize(int32_t n) {
    Release();
    if (n < 0) return;
    difBlockNumber = new (std::nothrow) uint32_t[n > 0 ? n : 1];
    difByteOffset = new (std::nothrow) uint32_t[n > 0 ? n : 1];
    // One allocation may have succeeded alone; Release frees it, so the map is either complete or
    // empty.
    if (difBlockNumber == nullptr || difByteOffset == nullptr) {
        Release();
        return;
    }
    videoBlockCount = n;
}

int32_t DIFSequenceMap::Build(int32_t s) {
    Resize(kDIFVideoBlocksPerSequence);
    if (videoBlockCount != kDIFVideoBlocksPerSequence) return 0;
    for (int32_t i = 0; i < kDIFVideoBlocksPerSequence; ++i) {
        const uint32_t block = DIFVideoBlockNumber(static_cast<uint32_t>(i));
        difBlockNumber[i] = block;
        // For s = 1, i = 15 the block is 7 + 16 + 0 = 23 (22 is audio), giving offset 12000 + 80 *
        // 23 = 13840.
        difByteOffset[i] = static_cast<uint32_t>(s) * kDIFSequenceBytes + kDIFBlockBytes * block;
    }
    return 1;
}

int32_t DIFSequenceMap::GetByteOffset(int32_t i, uint32_t* out) const {
    if (out == nullptr || i < 0 || i >= videoBlockCount || difByteOffset == nullptr) return 0;
    *out = difByteOffset[i];
    return 1;
}

int32_t DIFSequenceMap::GetBlockNumber(int32_t i, uint32_t* out) const {
    if (out == nullptr || i < 0 || i >= videoBlockCount || difBlockNumber == nullptr) return 0;
    *out = difBlockNumber[i];
    return 1;
}

int32_t DIFSequenceMap::SetEntry(int32_t i, uint32_t blockNumber, uint32_t byteOffset) {
    if (i < 0 || i >= videoBlockCount || difBlockNumber == nullptr || difByteOffset == nullptr)
        return 0;
    difBlockNumber[i] = blockNumber;
    difByteOffset[i] = byteOffset;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// DIFShuffle

DIFShuffle::DIFShuffle(int32_t systemCode, int32_t rate, int32_t samplingCode)
    : videoSystem(systemCode == 2 ? 2 : 1),
      rateCode(rate == 1 ? 1 : 2),
      sampling(samplingCode == 4 || samplingCode == 2 ? samplingCode : 8) {
    // The count stays set even if the allocation below fails, because GetMacroblockPosition needs
    // it as its modulus; methods that touch the maps test the pointer too.
    sequenceCount = videoSystem == 2 ? 12 : 10;
    sequenceMaps = new (std::nothrow) DIFSequenceMap[sequenceCount];
}

DIFShuffle::~DIFShuffle() {
    sequenceCount = -1;
    ReleaseMaps();
}

DIFShuffle* DIFShuffle::DeletingDestructor(uint32_t flags) {
    this->~DIFShuffle();
    if (flags & 1u) ::operator delete(this);
    // The object is already destroyed whatever flags holds, so the result is just an address.
    return this;
}

void DIFShuffle::ReleaseMaps() {
    delete[] sequenceMaps;
    sequenceMaps = nullptr;
}

void DIFShuffle::Resize(int32_t n) {
    ReleaseMaps();
    // Cleared first so that a failed allocation or n <= 0 leaves a count matching the null array.
    sequenceCount = 0;
    if (n <= 0) return;
    sequenceMaps = new (std::nothrow) DIFSequenceMap[n];
    if (sequenceMaps != nullptr) sequenceCount = n;
}

int32_t DIFShuffle::BuildSequence(int32_t i, int32_t s) {
    if (i < 0 || i >= sequenceCount || sequenceMaps == nullptr) return 0;
    return sequenceMaps[i].Build(s);
}

// The map stays owned by this object; the pointer dangles after Resize or destruction.
int32_t DIFShuffle::GetSequenceMap(int32_t i, DIFSequenceMap** out) {
    if (out == nullptr || i < 0 || i >= sequenceCount || sequenceMaps == nullptr) return 0;
    *out = &sequenceMaps[i];
    return 1;
}

int32_t DIFShuffle::GetMacroblockPosition(int32_t s, int32_t b, int32_t* x, int32_t* y,
                                          uint8_t* edgeFlag, int32_t channel) const {
    if (s < 0 || s >= sequenceCount || b < 0 || b >= kDIFVideoBlocksPerSequence) return 0;
    if (x == nullptr || y == nullptr || edgeFlag == nullptr) return 0;
    if (rateCode == 1 && channel != 0 && channel != 1) return 0;
    *edgeFlag = 0;

    const int32_t j = b / 5;  // video segment within the sequence
    const int32_t k = b % 5;  // macroblock within the segment
    // With 10 sequences, s = 9 and k = 1 give (9 + 6) % 10 = 5.
    int32_t row = (s + kShuffleRowOffset[k]) % sequenceCount;
    const int32_t column = kShuffleColumn[k];
    if (rateCode == 1) row = channel + 2 * row;  // channels take alternate superblock rows

    int32_t px = 0;
    int32_t py = 0;
    if (sampling == 4 || sampling == 2) {
        // Nine columns of three macroblocks, serpentine.
        const int32_t q = j / 3;
        // Odd columns run upwards: j = 3, 4, 5 give t = 2, 1, 0.
        const int32_t t = (q % 2 == 0) ? j % 3 : 2 - j % 3;
        const int32_t height = sampling == 4 ? 16 : 8;
        px = kLeftEdge[column] + 16 * q;
        py = row * (sampling == 4 ? 48 : 24) + height * t;
    } else {
        const int32_t x0 = kLeftEdge411[column];
        const int32_t y0 = row * 48;
        // The last three macroblocks (j = 24..26) of columns 0 and 2 fill the upper half of the
        // shared column.
        if (column == 1 || column == 3) {
            if (j < 3) {  // lower half of the column shared with the left neighbour
                px = x0;
                py = y0 + 8 * (j + 3);
            } else {
                // Adding 3 accounts for the half column already used: j = 3 gives q = 1, t = 5
                // (bottom), and j = 9 gives q = 2, t = 0 (top).
                const int32_t q = (j + 3) / 6;
                const int32_t t = (q % 2 == 1) ? 6 * q + 2 - j : j - 6 * q + 3;
                px = x0 + 32 * q;
                py = y0 + 8 * t;
            }
        } else if (column == 4 && j >= 24) {  // 16x16 macroblocks at the right edge
            // Four 32-pixel columns leave 16 pixels up to 720, filled by three macroblocks stacked
            // over 48 lines.
            px = x0 + 128;
            py = y0 + 16 * (j - 24);
            *edgeFlag = 1;
        } else {
            const int32_t q = j / 6;
            const int32_t t = (q % 2 == 0) ? j % 6 : 6 * q + 5 - j;
            px = x0 + 32 * q;
            py = y0 + 8 * t;
        }
    }
    *x = px;
    *y = py;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// DIF ID check

namespace {

bool BlockIdMatches(const uint8_t* block, uint8_t type, uint8_t byte1, uint8_t number) {
    return (block[0] >> 5) == type && block[1] == byte1 && block[2] == number;
}

bool SequenceIdsMatch(const uint8_t* seq, uint8_t byte1) {
    if (!BlockIdMatches(seq, kDIFSectionHeader, byte1, 0)) return false;
    for (uint8_t i = 0; i < 2; ++i)
        if (!BlockIdMatches(seq + kDIFBlockBytes * (1 + i), kDIFSectionSubcode, byte1, i))
            return false;
    for (uint8_t i = 0; i < 3; ++i)
        if (!BlockIdMatches(seq + kDIFBlockBytes * (3 + i), kDIFSectionVAUX, byte1, i))
            return false;
    // The block number formula steps over the audio blocks, and v up to 134 fits the ID byte.
    for (uint32_t v = 0; v < kDIFVideoBlocksPerSequence; ++v) {
        const uint8_t* block = seq + kDIFBlockBytes * DIFVideoBlockNumber(v);
        if (!BlockIdMatches(block, kDIFSectionVideo, byte1, static_cast<uint8_t>(v))) return false;
    }
    return true;
}

}  // namespace

int32_t ValidateDIFFrame(const uint8_t* frame, int32_t n, int32_t twoChannels, size_t frameBytes) {
    // The sequence number has four bits in byte 1, hence the limit of 16.
    if (frame == nullptr || n < 1 || n > 16) return 0;
    const int32_t channels = twoChannels != 0 ? 2 : 1;
    const size_t needed = static_cast<size_t>(n) * channels * kDIFSequenceBytes;
    if (frameBytes < needed) return 0;
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t d = 0; d < n; ++d) {
            const uint8_t* seq = frame + static_cast<size_t>(c * n + d) * kDIFSequenceBytes;
            // Channel 1 follows all n sequences of channel 0; d = 3, c = 1 expects 48 + 7 + 8 =
            // 63.
            const uint8_t byte1 = static_cast<uint8_t>(d * 16 + 7 + 8 * c);
            if (!SequenceIdsMatch(seq, byte1)) return 0;
        }
    }
    return 1;
}

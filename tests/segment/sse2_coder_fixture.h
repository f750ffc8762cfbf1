// Fixture of the SIMD coders' block and trial tests: coders constructed at a chosen alignment
// of their block code buffers (the 16-byte-aligned routines refuse buffers that start 8 bytes
// past a 16-byte boundary, which is where a heap object puts them, vptr first), the segment
// tables, random blocks and checks of canary-filled code buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"

template <typename Coder>
class PlacedCoder {
public:
    // bufferAligned: blockCodeBuffer on a 16-byte boundary, else 8 past one.
    PlacedCoder(int32_t rateCode, bool bufferAligned) {
        constexpr size_t kBytes = (sizeof(Coder) + 16 + 63) / 64 * 64;
        storage_ = static_cast<uint8_t*>(std::aligned_alloc(64, kBytes));
        for (size_t offset : {size_t{0}, size_t{8}}) {
            coder_ = new (storage_ + offset) Coder(rateCode);
            if (Aligned() == bufferAligned) return;
            coder_->~Coder();
        }
        coder_ = nullptr;
        ADD_FAILURE() << "no placement gives the asked buffer alignment";
    }
    ~PlacedCoder() {
        if (coder_ != nullptr) coder_->~Coder();
        std::free(storage_);
    }
    PlacedCoder(const PlacedCoder&) = delete;
    PlacedCoder& operator=(const PlacedCoder&) = delete;

    Coder* operator->() { return coder_; }
    Coder& operator*() { return *coder_; }
    bool Aligned() const { return (reinterpret_cast<uintptr_t>(coder_->blockCodeBuffer) & 15u) == 0; }

private:
    uint8_t* storage_ = nullptr;
    Coder* coder_ = nullptr;
};

using Sse2Coder = PlacedCoder<DVVideoSegment_IntelSSE2>;
using IntelCoder = PlacedCoder<DVVideoSegment_Intel>;

// Values of one block's area-split magnitude layout.
constexpr int kLayoutValues = 88;
// Fill of the buffers and outputs that a call must leave alone.
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kUntouched = 0xDEADBEEFu;

class Sse2CoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

// A random block: terms thinning out towards position 63, of one of several scales up to 1023,
// now and then a -32768.
inline void RandomBlock(segenc_oracle::Rng& rng, int16_t* b) {
    static const int kScales[6] = {0, 8, 60, 255, 511, 1023};
    const int scale = kScales[rng.Range(0, 5)];
    const int density = rng.Range(5, 95);
    b[0] = static_cast<int16_t>(rng.Range(-600, 600));
    for (int p = 1; p < 64; ++p) {
        int v = 0;
        if (scale > 0 && rng.Chance(density * (72 - p) / 72)) v = rng.Range(1, scale);
        b[p] = static_cast<int16_t>(rng.Chance(50) ? -v : v);
    }
    if (rng.Chance(8)) b[rng.Range(1, 63)] = -32768;
}

// A code buffer holds `bits` bits equal to the reference, zero bits to the end of its last
// 64-bit word, and the canary after that.
inline ::testing::AssertionResult WordBuffer(const uint8_t* ours, const uint8_t* reference, uint32_t bits) {
    using segenc_oracle::GetBit;
    for (uint32_t k = 0; k < bits; ++k) {
        if (GetBit(ours, k) != GetBit(reference, k)) return ::testing::AssertionFailure() << "bit " << k;
    }
    const uint32_t end = (bits + 63) / 64 * 64;
    for (uint32_t k = bits; k < end; ++k) {
        if (GetBit(ours, k)) return ::testing::AssertionFailure() << "padding bit " << k << " set";
    }
    for (int byte = end / 8; byte < kBlockCodeBufferBytes; ++byte) {
        if (ours[byte] != kCanary) return ::testing::AssertionFailure() << "byte " << byte << " written";
    }
    return ::testing::AssertionSuccess();
}

inline bool AllCanary(const DVVideoSegment& s) {
    for (int i = 0; i < kSegmentMaxBlocks; ++i) {
        for (int k = 0; k < kBlockCodeBufferBytes; ++k) {
            if (s.blockCodeBuffer[i][k] != kCanary) return false;
        }
    }
    return true;
}

inline void FillCanary(DVVideoSegment& s) {
    std::memset(s.blockCodeBuffer, kCanary, sizeof s.blockCodeBuffer);
    for (uint32_t& c : s.blockBitCount) c = kUntouched;
}

// Slots 13 and 14 of a SIMD coder, and its count from the block's magnitude layout, on one block
// at one setting against the portable slots: the same status (-29 from 513), code bits, lost
// magnitude, nonzero count, coded length and code (padding aside); a refused block writes
// nothing. Codes into buffer `index` (the SIMD coder's buffers canary-filled first); *status
// receives the status.
inline void ExpectBlockSlotsLikePortable(DVVideoSegment_Intel& simd, DVVideoSegment& portable, int index,
                                         const int16_t* block, const uint16_t* layout, int qno, int cls,
                                         uint32_t mode, DVStatus* status) {
    uint32_t pBits = 0, pLost = 0, bits = kUntouched, lost = kUntouched;
    const DVStatus pq = portable.QuantizeBlock(block, qno, cls, mode, 0, &pBits, &pLost);
    ASSERT_EQ(simd.QuantizeBlock(block, qno, cls, mode, 0, &bits, &lost), pq);
    if (pq == 0) {
        ASSERT_EQ(bits, pBits);
        ASSERT_EQ(lost, pLost);
    }
    uint32_t layoutBits = kUntouched, layoutLost = kUntouched;
    ASSERT_EQ(simd.QuantizeMagnitudeBlock(layout, qno, cls, mode, 0, &layoutBits, &layoutLost), pq);
    ASSERT_EQ(layoutBits, bits);
    ASSERT_EQ(layoutLost, lost);

    uint32_t pCode = 0, pNonzero = 0;
    const DVStatus pe = portable.EncodeBlock(index, qno, cls, block, mode, 0, &pCode, &pNonzero, &pLost);
    ASSERT_EQ(pe, pq);
    *status = pe;
    FillCanary(simd);
    uint32_t code = kUntouched, nonzero = kUntouched;
    lost = kUntouched;
    ASSERT_EQ(simd.EncodeBlock(index, qno, cls, block, mode, 0, &code, &nonzero, &lost), pe);
    if (pe != 0) {
        ASSERT_TRUE(AllCanary(simd));
        ASSERT_EQ(simd.blockBitCount[index], kUntouched);
        ASSERT_EQ(code & nonzero & lost, kUntouched);
        return;
    }
    ASSERT_EQ(code, pCode);
    ASSERT_EQ(nonzero, pNonzero);
    ASSERT_EQ(lost, pLost);
    ASSERT_EQ(simd.blockBitCount[index], portable.blockBitCount[index]);
    ASSERT_TRUE(WordBuffer(simd.blockCodeBuffer[index], portable.blockCodeBuffer[index],
                           portable.blockBitCount[index]));
}

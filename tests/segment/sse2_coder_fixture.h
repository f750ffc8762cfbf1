// Fixture of the SSE2 coder's block and trial tests: coders constructed at a chosen alignment
// of their block code buffers (the 16-byte-aligned routines refuse buffers that start 8 bytes
// past a 16-byte boundary, which is where a heap object puts them, vptr first), and the
// segment tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"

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

// Values of one block's area-split magnitude layout.
constexpr int kLayoutValues = 88;
// Fill of the buffers and outputs that a call must leave alone.
constexpr uint8_t kCanary = 0xA5;
constexpr uint32_t kUntouched = 0xDEADBEEFu;

class Sse2CoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
};

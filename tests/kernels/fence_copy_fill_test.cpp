// Store fence, 64-byte copy and zero fill: the SIMD forms against the portable ones.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using ZeroFillFn = void (*)(void*, uint32_t, const uint8_t*);
using CopyFn = void (*)(const uint8_t*, uint8_t*);

struct NamedFill {
    ZeroFillFn fill;
    const char* name;
};
const NamedFill kFills[] = {{ZeroFill, "ZeroFill"},
                            {ZeroFill_MMX, "ZeroFill_MMX"},
                            {ZeroFill_SSE, "ZeroFill_SSE"}};

// Clears exactly byteCount bytes at the given misalignment; the bytes around the area and the
// segment bytes stay as they were.
TEST(ZeroFill, ClearsExactlyTheCoefficientArea) {
    const uint32_t counts[] = {3840, 2560, 0, 32, 40, 1, 63};
    std::vector<uint8_t> segment(400);
    for (size_t i = 0; i < segment.size(); ++i) segment[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> segmentCopy = segment;
    for (const auto& f : kFills) {
        for (uint32_t count : counts) {
            for (size_t misalign : {size_t{0}, size_t{16}, size_t{3}}) {
                alignas(64) static uint8_t buffer[4096 + 256];
                std::memset(buffer, 0xCD, sizeof buffer);
                uint8_t* area = buffer + 64 + misalign;
                f.fill(area, count, segment.data());
                SCOPED_TRACE(testing::Message() << f.name << " count " << count << " offset "
                                                << misalign);
                for (size_t i = 0; i < sizeof buffer; ++i) {
                    const bool inside = buffer + i >= area && buffer + i < area + count;
                    ASSERT_EQ(buffer[i], inside ? 0 : 0xCD) << "byte " << i;
                }
                EXPECT_EQ(segment, segmentCopy);
            }
        }
    }
}

TEST(ZeroFill, SegmentPointerIsOnlyAHint) {
    // The SIMD forms prefetch from the segment pointer but never touch it.
    alignas(16) uint8_t buffer[64];
    std::memset(buffer, 1, sizeof buffer);
    ZeroFill_SSE(buffer, 64, nullptr);
    ZeroFill_MMX(buffer, 64, nullptr);
    ZeroFill(buffer, 64, nullptr);
    for (uint8_t b : buffer) EXPECT_EQ(b, 0);
}

// The copy forms give the same bytes as an ascending byte copy, for separate and overlapping
// ranges and every alignment.
TEST(CopyBlock64, SimdFormMatchesTheAscendingCopy) {
    kernels_test::Lcg rng(3);
    for (int offsetSource = 0; offsetSource < 160; offsetSource += 3) {
        for (int offsetDestination : {0, 1, 7, 15, 16, 30, 63, 64, 65, 100, 130}) {
            uint8_t model[256], portable[256], simd[256];
            for (auto& b : model) b = static_cast<uint8_t>(rng.Next());
            std::memcpy(portable, model, sizeof model);
            std::memcpy(simd, model, sizeof model);
            for (int i = 0; i < 64; ++i) model[offsetDestination + i] = model[offsetSource + i];
            CopyBlock64(portable + offsetSource, portable + offsetDestination);
            CopyBlock64_MMX(simd + offsetSource, simd + offsetDestination);
            ASSERT_EQ(0, std::memcmp(model, portable, sizeof model))
                << offsetSource << " -> " << offsetDestination;
            ASSERT_EQ(0, std::memcmp(model, simd, sizeof model))
                << offsetSource << " -> " << offsetDestination;
        }
    }
}

TEST(StoreFence, LeavesMemoryAndFloatingPointIntact) {
    volatile double x = 1.5;
    uint8_t bytes[32];
    for (int i = 0; i < 32; ++i) bytes[i] = static_cast<uint8_t>(i);
    StoreFence();
    // An MMX instruction marks every x87 register in use; the fence's form empties the state.
    asm volatile("pxor %%mm0, %%mm0" ::: "mm0");
    StoreFence_MMX();
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], i);
    // After the MMX state is emptied x87 arithmetic works as usual.
    volatile long double y = static_cast<long double>(x) * 3.0L;
    EXPECT_EQ(static_cast<double>(y), 4.5);
    EXPECT_EQ(std::sqrt(static_cast<double>(x) * 6.0), 3.0);
}

}  // namespace

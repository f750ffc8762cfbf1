// One-block transforms called on their own: the forward 8x8 DCT with a row stride, and the
// inverse 8x8 DCT into its slot of the sample area (placement, clipping, reduced sizes, and
// block indexes past a macroblock).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RasterFormat;

// Samples carry four fraction bits, so 2048 is level 128 x 16. The transform takes mid-grey as its
// zero point, which makes even the DC coefficient 0.
TEST(ForwardDct88, MidGreyGivesAllZeros) {
    int16_t samples[64];
    for (auto& s : samples) s = 2048;
    int16_t coefficients[64];
    // The fill makes a coefficient the transform fails to write read 0x5555, where a cleared
    // buffer would pass for a correct zero.
    std::memset(coefficients, 0x55, sizeof coefficients);
    ForwardDCT88(samples, 8, coefficients);
    for (int p = 0; p < 64; ++p) EXPECT_EQ(coefficients[p], 0) << p;
}

// The same 64 samples go through once packed at stride 8 and once spread over wider rows. The
// coefficients must agree bit for bit, so the stride may affect only where rows are read.
TEST(ForwardDct88, WideStrideOverTheSameRowsGivesTheSameCoefficients) {
    Lcg rng(88);
    for (int32_t stride : {9, 13, 720}) {
        for (int round = 0; round < 50; ++round) {
            int16_t contiguous[64];
            // Exactly the bytes the rows need after an offset, so any read past them is caught.
            const int offset = rng.Uniform(0, 7);
            std::vector<int16_t> wide(offset + 7 * stride + 8);
            // Levels 0 to 255 with four fraction bits, so samples run from 0 to 4080 in steps of
            // 16.
            for (auto& s : wide) s = static_cast<int16_t>(16 * rng.Uniform(0, 255));
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) contiguous[8 * r + c] = wide[offset + r * stride + c];
            int16_t expected[64];
            int16_t actual[64];
            ForwardDCT88(contiguous, 8, expected);
            ForwardDCT88(wide.data() + offset, stride, actual);
            ASSERT_EQ(std::memcmp(expected, actual, sizeof expected), 0) << "stride " << stride;
        }
    }
}

// The value 15420 is none of the results expected in the table below, so an untouched sample
// cannot pass for a written one, nor the reverse.
constexpr int16_t kSentinel = 0x3C3C;
constexpr uint32_t k411 = kKernelSampling411, k420 = kKernelSampling420, k422 = kKernelSampling422;

// Owns a decode context together with the format it was initialised from. The format is declared
// first, so it exists before the constructor body uses it and outlives the context.
struct InverseFixture {
    InverseFixture(uint32_t sampling, uint32_t resolution, uint32_t fieldOrder, int32_t gap)
        : format(4, 1, resolution, 1, fieldOrder) {
        std::memset(&context, 0, sizeof context);
        // The second argument packs two 16-bit halves, 480 in the upper and 1440 in the lower. The
        // sentinel fill has to follow this call, so that nothing written during set-up remains in
        // the blocks.
        InitDecodeKernelContext(&context, 1440 + (480u << 16), format.get(), gap, 1, sampling);
        for (auto& slot : context.blocks)
            for (auto& s : slot) s = kSentinel;
    }
    // Runs InverseDCT88 on a block holding only a DC coefficient (working placement).
    void RunDc(int16_t dc, uint32_t blockIndex) {
        int16_t working[64] = {};
        // The inverse reads coefficients in its own working order, so the DC goes where the
        // placement table puts coefficient 0; the other 63 stay zero.
        working[kInversePlacement88[0]] = dc;
        InverseDCT88(working, blockIndex, &context);
    }
    RasterFormat format;
    KernelContext context;
};

// Each case checks both the written run and everything around it. For DC 30000 the sum is 23224,
// or 362 whole levels, which luma clips to 255 x 64 = 16320 and chroma keeps as it is. For DC 640
// the sum is 8544, which luma stores as 133 x 64 = 8512, without the fraction.
TEST(InverseDct88, StoresTheBlockAtItsSlotClippedOrNotAtTheOutputSize) {
    // A DC alone reconstructs a flat block of 8224 + dc / 2 (six fraction bits); luma-class
    // blocks keep the clipped whole value x 64.
    const struct Case {
        const char* name;
        uint32_t sampling, resolution, fieldOrder;
        int32_t gap;
        uint32_t block;
        int16_t dc;
        // Both count samples over the whole block area, 64 to a slot: start 384 is slot 6, where
        // block 5 lands in 4:1:1 and 4:2:0.
        int start, count;
        int16_t value;
    } cases[] = {
        {"luma clipped high", k420, 1, 1, 0, 0, 30000, 0, 64, 16320},
        {"luma clipped low", k420, 1, 1, 0, 1, -30000, 64, 64, 0},
        {"chroma unclipped high", k420, 1, 1, 0, 4, 30000, 256, 64, 8224 + 15000},
        {"chroma unclipped low", k420, 1, 1, 0, 4, -30000, 256, 64, 8224 - 15000},
        {"clip selector, field order 8", k420, 1, 8, 64, 0, 30000, 0, 64, 16256},
        {"clip selector, field order 4", k411, 1, 4, -64, 3, 30000, 192, 64, 16256},
        {"gap on interleaved fields", k420, 1, 1, 64, 0, 30000, 0, 64, 16320},
        {"4:2:2 Cr clipped like luma", k422, 1, 1, 0, 2, 30000, 128, 64, 16320},
        {"4:2:2 Cb clipped like luma", k422, 1, 1, 0, 3, -30000, 192, 64, 0},
        {"4:2:2 block 5", k422, 1, 1, 0, 5, 100, 320, 64, 8274},
        {"4:1:1 Cb at 384", k411, 1, 1, 0, 5, 100, 384, 64, 8274},
        {"4:2:0 Cb at 384", k420, 1, 1, 0, 5, 100, 384, 64, 8274},
        {"half luma", k411, 2, 1, 0, 2, 640, 128, 16, 128 * 64 + 320},
        {"quarter luma", k420, 4, 1, 0, 1, 640, 64, 4, 128 * 64 + 320},
        {"half 4:1:1 chroma", k411, 2, 1, 0, 4, 100, 256, 32, 8274},
        {"quarter 4:1:1 chroma", k411, 4, 1, 0, 5, 100, 384, 8, 8274},
        {"half 4:2:0 chroma", k420, 2, 1, 0, 4, 100, 256, 16, 8274},
        {"quarter 4:2:0 chroma", k420, 4, 1, 0, 5, 100, 384, 8, 8274},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture for each case restores the sentinel, so samples written by an earlier case
        // cannot hide a missing write.
        InverseFixture f(c.sampling, c.resolution, c.fieldOrder, c.gap);
        f.RunDc(c.dc, c.block);
        const int16_t* area = &f.context.blocks[0][0];
        for (int i = 0; i < kKernelSlots * kKernelSlotSamples; ++i) {
            // The flat index crosses slot borders, so a write that spills into a neighbouring slot
            // fails as well.
            const bool inside = i >= c.start && i < c.start + c.count;
            ASSERT_EQ(area[i], inside ? c.value : kSentinel) << "sample " << i;
        }
    }
}

TEST(InverseDct88, BlockIndexPastTheMacroblockWritesNothing) {
    for (uint32_t sampling : {k411, k420, k422}) {
        // The last two values would be negative as signed numbers, so a signed range check would
        // let them through.
        for (uint32_t block : {6u, 7u, 8u, 64u, 0x80000000u, 0xFFFFFFFFu}) {
            InverseFixture f(sampling, 1, 1, 0);
            // The snapshot covers the whole context and not just its blocks, so a stray write to
            // any other field is noticed too.
            std::vector<uint8_t> before(sizeof f.context);
            std::memcpy(before.data(), &f.context, before.size());
            f.RunDc(1000, block);
            EXPECT_EQ(std::memcmp(before.data(), &f.context, before.size()), 0)
                << "sampling " << sampling << " block " << block;
        }
    }
}

}  // namespace

// Decode and encode set-up of the kernel context: flags, block counts, second-field offset and
// gap, line tables and the fields each set-up leaves alone.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::RasterFormat;

// An `int32_t` field reads as this value after `SetUp` has filled the context with 0x5A bytes, so
// a table entry that still equals it was not written by the set-up under test.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// The fixture owns a single context, and each test reads its result straight out of that context's
// fields.
class KernelContextTest : public ::testing::Test {
protected:
    // The test framework runs this once per test, so the loops over cases call it again
    // themselves. Without that, a case that fills 8 entries after one that filled 16 would find
    // old offsets in entries 8 to 15 instead of the fill.
    void SetUp() override { std::memset(&context_, 0x5A, sizeof context_); }

    // Packs the pitch into the low 16 bits and the line count into the high 16, so the pitch must
    // stay below 65536. `Geometry(1440, 480)` gives 0x01E005A0. The cast comes before the shift so
    // that a negative count wraps as unsigned: -480 becomes 0xFE20 in the high half.
    static uint32_t Geometry(uint32_t pitch, int32_t lines) {
        return pitch + (static_cast<uint32_t>(lines) << 16);
    }

    KernelContext context_;
};

TEST_F(KernelContextTest, DecodeLineTableLengthFollowsScaleAndSampling) {
    const struct {
        uint32_t resolution, sampling;
        // Full scale with 4:1:1 or 4:2:0 fills 16 entries. Sampling 2 (4:2:2) halves that, and so
        // does a resolution of 2 or 4, which leaves 4 entries when both apply.
        int entries;
    } cases[] = {{1, 8, 16}, {1, 4, 16}, {1, 2, 8}, {2, 8, 8}, {4, 4, 8}, {2, 2, 4}, {4, 2, 4}};
    for (const auto& c : cases) {
        SetUp();
        const RasterFormat format(4, 1, c.resolution, 1, 1);
        // A pitch of 2880 with a count of 1 puts field 2 at 2880 * 1 / 2 = 1440. Even entries step
        // by 2880 from 0 and odd ones by 2880 from 1440, so entry 5 is 1440 + 2 * 2880 = 7200,
        // which is 5 * 1440.
        InitDecodeKernelContext(&context_, Geometry(2 * 1440, 1), format.get(), 0, 1, c.sampling);
        SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << " sampling "
                                        << c.sampling);
        // Interleaved fields: consecutive frame lines.
        for (int i = 0; i < c.entries; ++i) EXPECT_EQ(context_.decLineOffsets[i], 1440 * i);
        for (int i = c.entries; i < 16; ++i) EXPECT_EQ(context_.decLineOffsets[i], kUntouched);
    }
}

TEST_F(KernelContextTest, EncodeLineTableRepeatsItsLastEntry) {
    const struct {
        uint32_t sampling;
        // `n` counts the real line offsets. The table has 17 slots, so even the 16-entry case has
        // room for the repeated entry at index `n`.
        int n;
    } cases[] = {{8, 16}, {4, 16}, {2, 8}};
    for (const auto& c : cases) {
        SetUp();
        const RasterFormat format(4, 1, 1, 1, 8);
        kernels_test::InitEncode(&context_, Geometry(1440, 480), format.get(), 2u, c.sampling, 0);
        // Field 2 starts after half the lines: 240 lines of 1440 bytes, or 345600.
        const int32_t f = 480 * 1440 / 2;
        EXPECT_EQ(context_.encField2Offset, f);
        EXPECT_EQ(context_.encPitch, 1440u);
        // Entries alternate between the fields, line `j` of field 1 and then line `j` of field 2.
        // With `n` = 16 the last pair has `j` = 7, so entry 15 is 345600 + 10080 = 355680.
        for (int j = 0; 2 * j < c.n; ++j) {
            EXPECT_EQ(context_.encLineOffsets[2 * j], 1440 * j);
            EXPECT_EQ(context_.encLineOffsets[2 * j + 1], f + 1440 * j);
        }
        EXPECT_EQ(context_.encLineOffsets[c.n], context_.encLineOffsets[c.n - 1]);
        // With `n` = 16 this loop has no passes, because the repeated entry already sits in the
        // last slot.
        for (int i = c.n + 1; i < 17; ++i) EXPECT_EQ(context_.encLineOffsets[i], kUntouched);
    }
}

// Decode and encode set-up run on the same context with equal arguments, so one expected offset
// checks both. In these rows the gap counts only for field orders 4 and 8; order 16 ignores it
// even with a full line count in the geometry.
TEST_F(KernelContextTest, GapAppliesOnlyToSeparatelyStoredFields) {
    const struct {
        uint32_t fieldOrder;
        uint32_t geometry;
        int32_t gap;
        int32_t f;
        uint32_t gapLayout;
    } cases[] = {
        {1, Geometry(2880, 1), 100, 1440, 0},                 // interleaved: gap ignored
        {8, Geometry(1440, 480), 0, 480 * 720, 0},             // separate, no gap
        {8, Geometry(1440, 480), 100, 480 * 720 + 100, 1},     // separate, gap moves field 2
        {4, Geometry(1440, 576), 64, 576 * 720 + 64, 1},
        {4, Geometry(1440, -480), 100, -480 * 720 - 100, 1},   // negative count: away from 0
        {16, Geometry(1440, 480), 100, 480 * 720, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        const RasterFormat format(4, 1, 1, 1, c.fieldOrder);
        InitDecodeKernelContext(&context_, c.geometry, format.get(), c.gap, 1, 8);
        kernels_test::InitEncode(&context_, c.geometry, format.get(), 2u, 8, c.gap);
        SCOPED_TRACE(testing::Message() << "field order " << c.fieldOrder << " gap " << c.gap);
        EXPECT_EQ(context_.decGapLayout, c.gapLayout);
        // The gap is stored as passed even where the offsets ignore it, so `decGapLayout` is the
        // field that tells whether it was applied.
        EXPECT_EQ(context_.decInterFieldGap, c.gap);
        EXPECT_EQ(context_.encField2Offset, c.f);
        // Only the line count carries a sign; the pitch stays positive. In the row with -480
        // lines, field 2 starts at -345600 - 100 = -345700 and its next line is at -344260.
        const int32_t pitch = static_cast<int32_t>(c.geometry & 0xFFFF);
        for (int j = 0; j < 8; ++j) {
            EXPECT_EQ(context_.decLineOffsets[2 * j], pitch * j);
            EXPECT_EQ(context_.decLineOffsets[2 * j + 1], c.f + pitch * j);
        }
        // The offsets are signed: added to an address they go backwards when negative.
        EXPECT_EQ(KernelOffset(context_.decLineOffsets[1]), static_cast<ptrdiff_t>(c.f));
    }
}

TEST_F(KernelContextTest, SamplingGivesBlockCountsAndFlags) {
    const struct {
        uint32_t sampling;
        uint32_t f411, f420, f422, luma;
        // `last` is the index of the final block: the luma blocks plus two chroma blocks, less
        // one. That gives 4 + 2 - 1 = 5, and 2 + 2 - 1 = 3 for 4:2:2. Sampling 1 sets none of the
        // three flags but still has four luma blocks.
        int32_t last;
    } cases[] = {{8, 1, 0, 0, 4, 5}, {4, 0, 1, 0, 4, 5}, {2, 0, 0, 1, 2, 3}, {1, 0, 0, 0, 4, 5}};
    const RasterFormat format(4, 1, 1, 1, 1);
    for (const auto& c : cases) {
        SetUp();
        InitDecodeKernelContext(&context_, Geometry(2880, 1), format.get(), 0, 2, c.sampling);
        kernels_test::InitEncode(&context_, Geometry(2880, 1), format.get(), 8u, c.sampling, 0);
        SCOPED_TRACE(testing::Message() << "sampling " << c.sampling);
        EXPECT_EQ(context_.dec411, c.f411);
        EXPECT_EQ(context_.dec420, c.f420);
        EXPECT_EQ(context_.dec422, c.f422);
        EXPECT_EQ(context_.decLumaBlocks, c.luma);
        EXPECT_EQ(context_.decLastBlock, c.last);
        EXPECT_EQ(context_.enc411, c.f411);
        EXPECT_EQ(context_.enc420, c.f420);
        EXPECT_EQ(context_.enc422, c.f422);
        EXPECT_EQ(context_.encLumaBlocks, c.luma);
        EXPECT_EQ(context_.encLastBlock, c.last);
        EXPECT_EQ(context_.decVideoSystem, 2u);
        // The fill is not zero, so these zeros show that the encode set-up writes the fields
        // itself and does not rely on a cleared context.
        EXPECT_EQ(context_.encDirectSource, 0u);
        EXPECT_EQ(context_.encFixedDctMode, 0u);
        EXPECT_EQ(context_.encForce248, 0u);
    }
}

TEST_F(KernelContextTest, BlockFlagsByScaleAndSampling) {
    const struct {
        uint32_t resolution, sampling;
        // Full size sets both flags for all six blocks. At reduced size the luma flags drop to 0,
        // while the chroma entries 4 and 5 keep X for 4:1:1 at resolution 2 and Y for 4:2:0 at
        // resolution 4.
        uint32_t x[6], y[6];
    } cases[] = {
        {1, 8, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {2, 8, {0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0}},
        {1, 4, {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}},
        {4, 4, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1}},
        // 4:2:2: entries 4 and 5 keep their contents.
        {2, 2, {0, 0, 0, 0, 0x5A5A5A5A, 0x5A5A5A5A}, {0, 0, 0, 0, 0x5A5A5A5A, 0x5A5A5A5A}},
    };
    for (const auto& c : cases) {
        SetUp();
        const RasterFormat format(4, 1, c.resolution, 1, 1);
        InitDecodeKernelContext(&context_, Geometry(2880, 1), format.get(), 0, 1, c.sampling);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(context_.decBlockFlagX[k], c.x[k]) << "resolution " << c.resolution;
            EXPECT_EQ(context_.decBlockFlagY[k], c.y[k]) << "resolution " << c.resolution;
        }
        EXPECT_EQ(context_.decFullSize, c.resolution == 1 ? 1u : 0u);
    }
}

TEST_F(KernelContextTest, FlagsFromTheRasterFormatWords) {
    const struct {
        uint32_t family, order, layout, fieldOrder;
        // In these rows orders 2 and 4 give `chromaFirst`, orders 1 and 2 give `twoSample`, field
        // order 16 alone gives `order16`, and layouts 1 and 64 give `eightBit`.
        uint32_t chromaFirst, twoSample, order16, eightBit;
        // Set in the rows that combine family 8 with a two-sample order. Family 8 with order 4
        // leaves it 0, and so does family 4 with order 1.
        uint8_t twoSample709;
    } cases[] = {
        {4, 1, 1, 1, 0, 1, 0, 1, 0},    {8, 2, 64, 16, 1, 1, 1, 1, 1},
        {2, 4, 16, 32, 1, 0, 0, 0, 0},  {2, 8, 8, 4, 0, 0, 0, 0, 0},
        {8, 1, 1024, 8, 0, 1, 0, 0, 1}, {8, 4, 1, 1, 1, 0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        const RasterFormat format(c.family, c.order, 1, c.layout, c.fieldOrder);
        InitDecodeKernelContext(&context_, Geometry(2880, 1), format.get(), 0, 1, 8);
        kernels_test::InitEncode(&context_, Geometry(2880, 1), format.get(), 2u, 8, 0);
        SCOPED_TRACE(testing::Message() << "order " << c.order << " layout " << c.layout);
        EXPECT_EQ(context_.decChromaFirstOrder, c.chromaFirst);
        EXPECT_EQ(context_.decTwoSampleOrder, c.twoSample);
        EXPECT_EQ(context_.decFieldOrder16, c.order16);
        EXPECT_EQ(context_.decEightBitLayout, c.eightBit);
        EXPECT_EQ(context_.decTwoSample709, c.twoSample709);
        EXPECT_EQ(context_.encChromaFirstOrder, c.chromaFirst);
        EXPECT_EQ(context_.encTwoSampleOrder, c.twoSample);
        // The context keeps the caller's pointer, not a copy, so the format must live as long as
        // the context is used.
        EXPECT_EQ(context_.decFormat, format.get());
        EXPECT_EQ(context_.encFormat, format.get());
        EXPECT_EQ(context_.decGeometry, Geometry(2880, 1));
    }
}

TEST_F(KernelContextTest, EncodeLinesFromTheSignalStandard) {
    const RasterFormat format(4, 1, 1, 1, 1);
    const struct {
        // A standard outside the known ones leaves `encLines` as it was; it is not zeroed, so a
        // caller cannot detect that case by testing for 0.
        uint32_t standard, lines;
    } cases[] = {{2, 480}, {4, 480}, {8, 576}, {16, 576}, {1024, 0x5A5A5A5A}, {0, 0x5A5A5A5A}};
    for (const auto& c : cases) {
        SetUp();
        CompInfo_t compression{};
        compression.signalStandard = c.standard;
        EXPECT_EQ(InitEncodeKernelContext(&context_, Geometry(2880, 1), format.get(),
                                          &compression, 8u, 0),
                  &context_);
        EXPECT_EQ(context_.encLines, c.lines) << "standard " << c.standard;
    }
}

TEST_F(KernelContextTest, EachSetUpWritesOnlyItsOwnPart) {
    const RasterFormat format(4, 1, 1, 1, 8);
    // The two offsets cut the context into a block area, a decode part and an encode part. The
    // test depends on `decGeometry` and `enc420` being the first members of their parts, so moving
    // either one shifts what is compared.
    const size_t decodeStart = offsetof(KernelContext, decGeometry);
    const size_t encodeStart = offsetof(KernelContext, enc420);
    std::vector<uint8_t> before(sizeof context_);

    std::memcpy(before.data(), &context_, sizeof context_);
    InitDecodeKernelContext(&context_, Geometry(1440, 480), format.get(), 32, 1, 8);
    // This points at the live context, so the comparison after the encode set-up sees the new
    // bytes through the same pointer.
    const uint8_t* after = reinterpret_cast<const uint8_t*>(&context_);
    EXPECT_EQ(0, std::memcmp(before.data(), after, decodeStart));  // block area
    EXPECT_EQ(0, std::memcmp(before.data() + encodeStart, after + encodeStart,
                             sizeof context_ - encodeStart));

    // A fresh snapshot is needed because the decode part has changed by now. The encode set-up
    // must keep those decode results as well as the block area.
    std::memcpy(before.data(), &context_, sizeof context_);
    kernels_test::InitEncode(&context_, Geometry(1440, 480), format.get(), 2u, 8, 32);
    EXPECT_EQ(0, std::memcmp(before.data(), after, encodeStart));
}

TEST_F(KernelContextTest, ExtremeGapsWrapInsteadOfOverflowing) {
    // The largest geometry with a gap near the i32 limit: the offsets wrap in 32 bits.
    const RasterFormat format(4, 1, 1, 1, 8);
    InitDecodeKernelContext(&context_, Geometry(0xFFFF, 0x7FFF), format.get(), 0x7FFFFFFF, 1, 8);
    // The product is taken in 64 bits to get the exact value, 1073692672. Adding the gap gives
    // 3221176319, which wraps to -1073790977 as a signed 32-bit offset.
    const int64_t f = (int64_t{0x7FFF} * 0xFFFF) >> 1;
    EXPECT_EQ(context_.decLineOffsets[1],
              static_cast<int32_t>(static_cast<uint32_t>(f + 0x7FFFFFFF)));
    // Even entries belong to field 1 and take no gap, so this one stays at 458745.
    EXPECT_EQ(context_.decLineOffsets[14], 7 * 0xFFFF);
}

TEST(KernelContextLayout, BlockAreaStartsTheContextOn32Bytes) {
    EXPECT_EQ(offsetof(KernelContext, blocks), 0u);
    EXPECT_EQ(alignof(KernelContext), 32u);
    // Eight blocks of 64 two-byte values, 1024 bytes in all.
    EXPECT_EQ(sizeof(KernelContext::blocks), 8u * 64 * 2);
}

}  // namespace

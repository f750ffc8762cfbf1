// Planar 4:1:1 inverse transform: bytes equal to the full-size SIMD store (and the lane model)
// without the fraction bits, placement of ordinary and right-edge macroblocks in the three
// planes, clamps, and macroblocks that do not fit the planes.
#include "dv/kernels/planar411.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_simd_lane_model.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RasterFormat;
using kernels_test::RecordingOutputFormatter;
namespace lm = lane_model;

constexpr uint32_t kWidth = 720;
constexpr uint32_t kLines = 32;
// A chroma row holds 720 / 4 = 180 samples, so 12 bytes at the end of each row are padding.
constexpr uint32_t kChromaPitch = 192;

// One buffer holds luma, then Cb from byte 23040, then Cr from byte 29184. The 0xEE fill marks
// bytes that were not written, and comparing with a new `Planes` shows that nothing was.
struct Planes {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kWidth * kLines + 2 * kChromaPitch * kLines, 0xEE);
    uint8_t& Luma(uint32_t x, uint32_t y) { return bytes[y * kWidth + x]; }
    uint8_t& Cb(uint32_t x, uint32_t y) { return bytes[kWidth * kLines + y * kChromaPitch + x]; }
    uint8_t& Cr(uint32_t x, uint32_t y) { return bytes[kWidth * kLines + kChromaPitch * kLines + y * kChromaPitch + x]; }
};

// The context points into `format`, so the two are kept together. A copied `Decode` would still
// refer to the format of the original.
struct Decode {
    explicit Decode(uint32_t fieldOrder = 1, int32_t gap = 0) : format(4, 1, 1, 64, fieldOrder) {
        std::memset(&context, 0, sizeof context);
        InitDecodeKernelContext(&context, 2 * kWidth + (1u << 16), format.get(), gap, 1, kKernelSampling411);
    }
    RasterFormat format;
    KernelContext context;
};

// The coefficients come in by value, so the transform works on a private copy and the caller's
// vector can still feed the reference runs.
void StorePlanar(Decode& d, std::vector<int16_t> coefficients, uint32_t modes, MacroblockLocation at, Planes& p) {
    InverseDCTAndStorePlanar411_MMX(coefficients.data(), &d.context, p.bytes.data(), modes, &at, nullptr, nullptr,
                                    kWidth, kLines, 1);
}

TEST(Planar411, ChromaPitch) {
    EXPECT_EQ(PlanarChromaPitch(720), 192u);
}

TEST(Planar411, BytesEqualEntryOneAndTheLaneModel) {
    Decode d;
    Lcg rng(12);
    RecordingOutputFormatter formatter;
    for (int done = 0; done < lm::kRandomBlocks / 2; done += 6) {
        std::vector<int16_t> coefficients(6 * 64, 0);
        for (int k = 0; k < 6; ++k) {
            coefficients[64 * k] = static_cast<int16_t>(rng.Uniform(-16384, 16320));
            // Twelve draws may hit the same position twice, so a block has at most twelve nonzero
            // AC coefficients before the next step.
            for (int i = 0; i < 12; ++i) coefficients[64 * k + rng.Uniform(1, 63)] = static_cast<int16_t>(rng.Uniform(-3000, 3000));
            // About one block in eight is filled with arbitrary 16-bit values, to push the
            // arithmetic to its limits.
            if (rng.Uniform(0, 7) == 0)
                for (int i = 0; i < 64; ++i) coefficients[64 * k + i] = static_cast<int16_t>(rng.Next());
        }
        const uint32_t modes = rng.Next() & 63u;
        const bool edge = rng.Uniform(0, 3) == 0;
        // An ordinary macroblock is 32 by 8 luma pixels, so these positions end at x = 672 and y =
        // 32 at most. The edge form is 16 by 16 and starts at x = 704.
        const MacroblockLocation at{edge ? 704u : uint32_t(32 * rng.Uniform(0, 20)), edge ? 0u : uint32_t(8 * rng.Uniform(0, 3)),
                                    edge ? 1u : 0u};
        Planes p;
        StorePlanar(d, coefficients, modes, at, p);
        std::vector<int16_t> input = coefficients;
        // This runs after the planar store on the same context, so `blocks` holds the output of
        // this routine when the slots are read below.
        InverseDCTAndStore_MMX(input.data(), &d.context, nullptr, modes, 0, &formatter, nullptr);
        formatter.calls.clear();
        for (int k = 0; k < 6; ++k) {
            const lm::Pixels px = lm::Full(&coefficients[64 * k], ((modes >> k) & 1u) != 0, 8224);
            for (int r = 0; r < 8; ++r) {
                for (int c = 0; c < 8; ++c) {
                    // 16320 is 255 * 64, so the clamp comes first and the shift then drops six
                    // fraction bits to give 0 to 255.
                    const uint8_t model = uint8_t(std::clamp(px[r][c], int16_t(0), int16_t(16320)) >> 6);
                    uint8_t got;
                    int16_t slotValue;
                    if (k < 4) {
                        // Ordinary luma blocks lie four in a row; at the edge they form a two by
                        // two square. Block 3 of the edge macroblock at (704, 0) starts at (712,
                        // 8).
                        const uint32_t x = at.edge ? at.x + 8 * (k & 1) : at.x + 8 * k;
                        const uint32_t y = at.y + r + (at.edge && k >= 2 ? 8 : 0);
                        got = p.Luma(x + c, y);
                        slotValue = d.context.blocks[k][8 * r + c];
                    } else {
                        // At the edge a chroma block is split: its right four columns go below its
                        // left four, making an area 4 wide and 16 high. Column 6 of row 2 lands at
                        // x = 178, y = 10.
                        const uint32_t x = at.x / 4 + (at.edge ? c % 4 : c);
                        const uint32_t y = at.y + r + (at.edge && c >= 4 ? 8 : 0);
                        got = k == 4 ? p.Cr(x, y) : p.Cb(x, y);
                        // Paired-row slot of entry 1.
                        const int slotRow = (r < 4 ? r : 7 - r) + (c < 4 ? 0 : 4);
                        // Each chroma block uses two entries of `blocks`, starting at 4 and 6. For
                        // row 6, column 5, the slot row is 1 + 4 = 5 and the index is 40 + 4 + 1 =
                        // 45.
                        slotValue = d.context.blocks[4 + 2 * (k - 4)][8 * slotRow + (r < 4 ? 0 : 4) + c % 4];
                    }
                    ASSERT_EQ(got, model) << "block " << k << " at " << done;
                    // The slot is shifted without a clamp, so it must already hold a value limited
                    // to the byte range.
                    ASSERT_EQ(got, slotValue >> 6);
                }
            }
        }
    }
}

TEST(Planar411, ZeroMacroblockAndNegativeLastBlock) {
    Decode d;
    Planes p;
    StorePlanar(d, std::vector<int16_t>(6 * 64, 0), 0, {64, 8, 0}, p);
    int luma = 0, chroma = 0;
    for (uint32_t y = 0; y < kLines; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) luma += p.Luma(x, y) == 128;
        for (uint32_t x = 0; x < kChromaPitch; ++x) chroma += (p.Cb(x, y) == 128) + (p.Cr(x, y) == 128);
    }
    // 32 * 8 luma samples, and below 8 * 8 in each of the two chroma planes. The corner checks
    // then fix where they lie: x = 64 maps to chroma column 16.
    EXPECT_EQ(luma, 256);
    EXPECT_EQ(chroma, 128);
    EXPECT_EQ(p.Luma(64, 8), 128);
    EXPECT_EQ(p.Luma(95, 15), 128);
    EXPECT_EQ(p.Cb(16, 8), 128);
    EXPECT_EQ(p.Cr(23, 15), 128);

    Planes untouched;
    // With a last block of -1 there is no block to process, and the planes must keep their fill.
    d.context.decLastBlock = -1;
    StorePlanar(d, std::vector<int16_t>(6 * 64, 0), 0, {64, 8, 0}, untouched);
    EXPECT_EQ(untouched.bytes, Planes().bytes);
}

TEST(Planar411, GapLayoutSaturatesAt254) {
    std::vector<int16_t> white(6 * 64, 0);
    for (int k = 0; k < 6; ++k) white[64 * k] = 20000;
    Decode plain;
    Planes a;
    StorePlanar(plain, white, 0, {0, 0, 0}, a);
    EXPECT_EQ(a.Luma(5, 5), 255);
    EXPECT_EQ(a.Cb(3, 3), 255);
    Decode gap(8, 16);
    // Field order 8 with a nonzero gap selects the gap layout; without it the limit of 254 below
    // would not apply.
    ASSERT_EQ(gap.context.decGapLayout, 1u);
    Planes b;
    StorePlanar(gap, white, 0, {0, 0, 0}, b);
    EXPECT_EQ(b.Luma(5, 5), 254);
    EXPECT_EQ(b.Cr(3, 3), 254);
}

TEST(Planar411, RightEdgeMacroblockAt704) {
    Decode d;
    Planes p;
    StorePlanar(d, std::vector<int16_t>(6 * 64, 0), 0, {704, 16, 1}, p);
    for (uint32_t y = 0; y < kLines; ++y) {
        const bool inside = y >= 16 && y < 32;
        for (uint32_t x = 0; x < kWidth; ++x) ASSERT_EQ(p.Luma(x, y), inside && x >= 704 ? 128 : 0xEE) << x << "," << y;
        for (uint32_t x = 0; x < kChromaPitch; ++x) {
            // 704 / 4 = 176, and the edge form is four chroma samples wide, which ends exactly at
            // the 180th.
            const uint8_t expected = inside && x >= 176 && x < 180 ? 128 : 0xEE;
            ASSERT_EQ(p.Cb(x, y), expected) << x << "," << y;
            ASSERT_EQ(p.Cr(x, y), expected);
        }
    }
}

TEST(Planar411, MacroblockOutsideThePlanesIsNotWritten) {
    Decode d;
    const MacroblockLocation outside[] = {{704, 0, 0}, {720, 0, 1}, {0, kLines - 4, 0}, {704, kLines - 8, 1}};
    for (const MacroblockLocation& at : outside) {
        Planes p;
        StorePlanar(d, std::vector<int16_t>(6 * 64, 0), 0, at, p);
        EXPECT_EQ(p.bytes, Planes().bytes) << at.x << "," << at.y;
    }
}

}  // namespace

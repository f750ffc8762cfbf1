// One-macroblock SSE fetch and forward transform: against macroblock 0 of the segment body on
// the same raster (modes, activities, and coefficients within one unit only where the column
// stage's two changed products feed), bit-exact against the lane model, the known answers, the
// raw-block mode and the last block index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/segment/alternates/transform_variants.h"
#include "tests/support/kernels_simd_lane_model.h"
#include "tests/support/kernels_test_support.h"

namespace {

namespace lm = lane_model;
using kernels_test::Lcg;
using kernels_test::RasterFormat;
using lm::i16;

// Fill patterns for output the kernel must leave alone. Modes are 0 or 1, so a mode that was
// written cannot be mistaken for this one.
constexpr uint32_t kUntouched = 0xA5A5A5A5u;
constexpr int16_t kUntouchedCoefficient = 0x5A5A;
constexpr int kWidth = 128;
constexpr int kLines = 32;

// An 8-bit raster of interleaved fields (frame line j at j x row bytes) and its encode context.
struct Raster {
    Raster(uint32_t sampling, uint32_t order)
        : format(4, order, 1, 1, 1), rowBytes(order <= 2 ? 2 * kWidth : 4 * kWidth),
          pixelShift(order <= 2 ? 1 : 2), bytes(size_t(rowBytes) * kLines) {
        std::memset(&context, 0, sizeof context);
        // The geometry word holds two rows in its low half and 1 in its high half. Half their
        // product is one row, the distance between the two interleaved fields.
        kernels_test::InitEncode(&context, 2 * rowBytes + (1u << 16), format.get(), 2u, sampling, 0);
    }
    const uint8_t* At(const MacroblockLocation& m) const {
        // Location x counts pixels and y counts frame lines: {16, 8} in order 1 is 8 x 256 + 32 =
        // byte 2080.
        return bytes.data() + size_t(m.y) * rowBytes + (size_t(m.x) << pixelShift);
    }
    // Sets pixel (x, y) of a four-sample raster to (r, g, b).
    void SetRgb(int x, int y, int r, int g, int b) {
        uint8_t* p = bytes.data() + size_t(y) * rowBytes + 4 * x;
        // The two layouts mirror each other: ignored byte, R, G, B when encChromaFirstOrder is
        // nonzero, otherwise B, G, R, ignored byte.
        const bool argb = context.encChromaFirstOrder != 0;
        p[argb ? 0 : 3] = 0x77;  // ignored byte
        p[argb ? 1 : 2] = uint8_t(r);
        p[1 + (argb ? 1 : 0)] = uint8_t(g);
        p[argb ? 3 : 0] = uint8_t(b);
    }
    // Members initialize in declaration order, and bytes is sized from rowBytes, so rowBytes must
    // stay above it.
    RasterFormat format;
    int rowBytes;
    int pixelShift;
    std::vector<uint8_t> bytes;  // exactly the raster: the sanitizer build catches reads past it
    KernelContext context;
};

// Results of one call, prefilled with the patterns. There is room for eight blocks although a
// macroblock has at most six, so a write to block 6 or 7 shows up here.
struct Outputs {
    std::vector<int16_t> coefficients = std::vector<int16_t>(8 * 64, kUntouchedCoefficient);
    uint32_t modes[8], counts[16];
    int32_t energies[8];
    Outputs() {
        std::fill(std::begin(modes), std::end(modes), kUntouched);
        std::fill(std::begin(counts), std::end(counts), kUntouched);
        std::fill(std::begin(energies), std::end(energies), int32_t(kUntouched));
    }
    void Run(const uint8_t* source, KernelContext* context, uint32_t edge) {
        FetchAndForwardDCTMacroblock_SSE(source, context, edge, coefficients.data(), modes, counts, energies);
    }
    // Blocks from `first` on are untouched, and so is every odd count.
    ::testing::AssertionResult UntouchedFrom(int first) const {
        for (int b = 0; b < 8; ++b) {
            // Tested before the skip below, so odd counts are checked for the blocks that were
            // written too.
            if (counts[2 * b + 1] != kUntouched) return ::testing::AssertionFailure() << "odd count " << b;
            if (b < first) continue;
            if (modes[b] != kUntouched || counts[2 * b] != kUntouched || energies[b] != int32_t(kUntouched))
                return ::testing::AssertionFailure() << "side values of block " << b;
            for (int i = 0; i < 64; ++i)
                if (coefficients[64 * b + i] != kUntouchedCoefficient)
                    return ::testing::AssertionFailure() << "coefficients of block " << b;
        }
        return ::testing::AssertionSuccess();
    }
};

uint32_t LargeAcCount(const int16_t* c) {
    uint32_t n = 0;
    // Starts at 1 to leave out the DC coefficient; a magnitude of exactly 255 is not counted.
    for (int p = 1; p < 64; ++p) n += (c[p] > 255 || c[p] < -255) ? 1 : 0;
    return n;
}

// Natural place 8v + u of the 8x8 transform where the changed q0 (v odd) and u (v 2 and 6)
// of columns 4-7 feed.
bool FedByTheChangedProducts(int natural) {
    // For example, 13 is row 1, column 5 and may differ; 36 is row 4, column 4 and may not.
    const int v = natural / 8, u = natural % 8;
    return u >= 4 && v != 0 && v != 4;
}

struct Case {
    const char* name;
    uint32_t sampling;
    uint32_t edge;
    uint32_t order;
};

// Found by GoogleTest through argument-dependent lookup, so failures show the case by name instead
// of as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name << " order " << c.order; }

class MacroblockFetch : public ::testing::TestWithParam<Case> {};

// Each round fills the raster, runs the segment body and the one-macroblock kernel on the same
// place, then compares block by block. The lane model must match exactly, while the segment body
// may differ by one in the permitted places.
TEST_P(MacroblockFetch, SegmentBodyOnTheSameRasterAndLaneModel) {
    const Case& p = GetParam();
    Raster raster(p.sampling, p.order);
    KernelContext& c = raster.context;
    const int blocks = c.encLastBlock + 1;
    // Pixels covered by a macroblock: 32x8 for 4:1:1, 16x16 for 4:1:1 at the edge and for 4:2:0,
    // 16x8 for 4:2:2.
    const int width = p.sampling == kKernelSampling411 && !p.edge ? 32 : 16;
    const int height = p.sampling == kKernelSampling420 || p.edge ? 16 : 8;
    // Gives each case its own repeatable sequence: 2 x order + edge stays within 2 to 17, sixteen
    // values, so the seeds of two samplings cannot meet.
    Lcg rng(4000 + 16 * p.sampling + 2 * p.order + p.edge);
#if defined(__SANITIZE_ADDRESS__)
    constexpr int kRounds = 150;
#else
    constexpr int kRounds = 600;
#endif
    int changed = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int kind = rng.Uniform(0, 3);
        for (size_t i = 0; i < raster.bytes.size(); ++i) {
            const size_t line = i / raster.rowBytes;
            switch (kind) {
                case 0: raster.bytes[i] = uint8_t(rng.Next()); break;
                case 1: raster.bytes[i] = uint8_t((rng.Next() & 1) * 255); break;  // extreme contrast
                // Odd lines lie around 200 and even lines at 40 to 48, so the two fields differ
                // strongly.
                case 2: raster.bytes[i] = uint8_t((line & 1) ? 200 + rng.Uniform(-2, 2) : 40 + (i % 9)); break;
                default: raster.bytes[i] = uint8_t(100 + (i % 7) + 3 * (line % 5)); break;
            }
        }
        // Every second round the macroblock lies in the raster's last columns and lines.
        const bool last = round % 2 == 1;
        // Random places step by 8 pixels and 2 lines, so y stays even and the macroblock starts on
        // the first field. A 32x8 macroblock in the last place sits at x 96, y 24, and its last
        // pixel is the last of the buffer.
        const MacroblockLocation at{uint32_t(last ? kWidth - width : rng.Uniform(0, (kWidth - width) / 8) * 8),
                                    uint32_t(last ? kLines - height : rng.Uniform(0, (kLines - height) / 2) * 2),
                                    p.edge};
        // The segment body works on five macroblocks; all get the same place, and only the first
        // one's results are compared.
        const MacroblockLocation locations[5] = {at, at, at, at, at};
        std::vector<int16_t> segment(5 * 6 * 64);
        uint32_t segModes[30], segCounts[60], segActivities[30];
        uint8_t segFlags[30];
        FetchAndForwardDCT_SSE(raster.bytes.data(), &c, locations, segment.data(), segModes, segCounts, segActivities,
                               raster.rowBytes, raster.pixelShift, blocks, segFlags, 0, nullptr, nullptr, nullptr);
        Outputs o;
        o.Run(raster.At(at), &c, p.edge);
        ASSERT_TRUE(o.UntouchedFrom(blocks));
        for (int b = 0; b < blocks; ++b) {
            SCOPED_TRACE(testing::Message() << "round " << round << " block " << b);
            ASSERT_EQ(o.modes[b], segModes[b]);
            ASSERT_EQ(o.energies[b], int32_t(segActivities[b]));
            i16 s[64];
            // The model starts again from the raster bytes and goes through samples, mode and
            // activity, then coefficients, so the first failing assertion tells which stage
            // differs.
            for (int i = 0; i < 64; ++i) s[i] = lm::ModelReadSample(raster.bytes, raster.rowBytes, c, at, b, i / 8, i % 8);
            int64_t activity = 0;
            ASSERT_EQ(lm::ModelMeasure(s, false, false, false, &activity), o.modes[b]);
            ASSERT_EQ(activity, o.energies[b]);
            const std::array<i16, 64> expected = lm::ModelForward(s, o.modes[b] != 0, true);
            const int16_t* mine = &o.coefficients[64 * b];
            ASSERT_EQ(std::memcmp(expected.data(), mine, sizeof expected), 0);
            ASSERT_EQ(o.counts[2 * b], LargeAcCount(mine));
            for (int q = 0; q < 64; ++q) {
                const int difference = mine[q] - segment[64 * b + q];
                if (difference == 0) continue;
                ++changed;
                ASSERT_EQ(o.modes[b], 0u) << "2-4-8 blocks are the same";
                ASSERT_LE(std::abs(difference), 1);
                // Coefficients are stored in scan order, so position q is mapped to its natural
                // place first. The table is the 8x8 order, which is why mode 0 is asserted before
                // it is used.
                ASSERT_TRUE(FedByTheChangedProducts(kScanOrder88[q])) << "natural " << int(kScanOrder88[q]);
            }
        }
    }
    // Without this, the tolerance above could pass on data that never reached the changed
    // products.
    EXPECT_GT(changed, 0) << "no block showed the changed column products";
}

INSTANTIATE_TEST_SUITE_P(
    SamplingsAndOrders, MacroblockFetch,
    ::testing::ValuesIn([] {
        std::vector<Case> cases;
        const struct {
            const char* name;
            uint32_t sampling, edge;
        } samplings[] = {{"411", kKernelSampling411, 0},
                         {"411Edge", kKernelSampling411, 1},
                         {"420", kKernelSampling420, 0},
                         {"422", kKernelSampling422, 0}};
        for (const auto& s : samplings)
            for (uint32_t order : {1u, 2u, 4u, 8u}) cases.push_back(Case{s.name, s.sampling, s.edge, order});
        return cases;
    }()),
    [](const ::testing::TestParamInfo<Case>& i) {
        // Test names must be unique and free of punctuation, for example 411EdgeOrder4.
        return std::string(i.param.name) + "Order" + std::to_string(i.param.order);
    });

// Fills every pixel of a raster from f(x, y) -> byte (two-sample orders: both bytes of the
// pixel; four-sample: the grey (v, v, v)).
template <class F>
void Fill(Raster& r, F f) {
    // f runs two or three times for each pixel, so it must return the same value for the same x
    // and y.
    for (int y = 0; y < kLines; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (r.context.encTwoSampleOrder != 0) {
                r.bytes[size_t(y) * r.rowBytes + 2 * x] = uint8_t(f(x, y));
                r.bytes[size_t(y) * r.rowBytes + 2 * x + 1] = uint8_t(f(x, y));
            } else {
                r.SetRgb(x, y, f(x, y), f(x, y), f(x, y));
            }
        }
    }
}

TEST(MacroblockFetchKnownAnswers, FlatRastersGiveTheClampedSamplesAndTheDefaultMode) {
    // A flat 8x8 block of 8-bit value v transforms to DC 2v - 256 alone: samples 16 (v = 1) give
    // -254, 4064 (v = 254) give 252, 2048 give 0.
    const struct {
        uint32_t order;
        int byte;
        // Orders 1 and 2 store the byte directly as chroma too, so both DC values agree. In orders
        // 4 and 8 the pixel is grey, its chroma is neutral and the DC is 0. Unclamped, bytes 0 and
        // 255 would give -256 and 254.
        int16_t lumaDc, chromaDc;
    } cases[] = {{1, 0, -254, -254}, {2, 255, 252, 252}, {1, 128, 0, 0},
                 {4, 255, 252, 0},   {8, 255, 252, 0},   {8, 0, -254, 0}, {4, 128, 0, 0}};
    for (const auto& k : cases) {
        for (uint32_t defaultMode : {0u, 1u}) {
            SCOPED_TRACE(testing::Message() << "order " << k.order << " byte " << k.byte << " default " << defaultMode);
            Raster r(kKernelSampling420, k.order);
            // A flat block has activity 0, which leaves nothing to decide on, so every block must
            // report this default.
            r.context.encForce248 = defaultMode;
            Fill(r, [&](int, int) { return k.byte; });
            Outputs o;
            o.Run(r.At({0, 0, 0}), &r.context, 0);
            for (int b = 0; b < 6; ++b) {
                EXPECT_EQ(o.modes[b], defaultMode) << b;
                EXPECT_EQ(o.energies[b], 0) << b;
                EXPECT_EQ(o.counts[2 * b], 0u) << b;
                // The DC rule above is for the 8x8 transform, so runs with default mode 1 check
                // the side values alone.
                if (defaultMode == 0) {
                    EXPECT_EQ(o.coefficients[64 * b], b < 4 ? k.lumaDc : k.chromaDc) << b;
                    for (int q = 1; q < 64; ++q) ASSERT_EQ(o.coefficients[64 * b + q], 0) << b;
                }
            }
        }
    }
}

TEST(MacroblockFetchKnownAnswers, ActivityAndFieldDecision) {
    // (R, G, B) = (128, 128, 129): flat luma of 2050, activity -1, 2-4-8.
    for (uint32_t order : {4u, 8u}) {
        Raster r(kKernelSampling411, order);
        for (int y = 0; y < kLines; ++y)
            for (int x = 0; x < kWidth; ++x) r.SetRgb(x, y, 128, 128, 129);
        Outputs o;
        o.Run(r.At({0, 0, 0}), &r.context, 0);
        for (int b = 0; b < 4; ++b) {
            // Grey rasters give activity 0 and keep the default mode; the one extra step of blue
            // must give -1 and mode 1 in all four luma blocks.
            EXPECT_EQ(o.energies[b], -1) << b;
            EXPECT_EQ(o.modes[b], 1u) << b;
        }
    }
    // Alternating rows (the two fields differ) take the 2-4-8 DCT, alternating columns not.
    for (uint32_t order : {1u, 8u}) {
        for (bool rows : {true, false}) {
            Raster r(kKernelSampling422, order);
            // With rows, one field is all 200 and the other all 50. With columns, both fields hold
            // identical lines, so splitting them gains nothing and mode 0 is expected.
            Fill(r, [&](int x, int y) { return ((rows ? y : x) & 1) ? 200 : 50; });
            Outputs o;
            o.Run(r.At({16, 8, 0}), &r.context, 0);
            // The 16x8 macroblock of 4:2:2 holds two 8x8 luma blocks, and these are the ones
            // checked.
            for (int b = 0; b < 2; ++b) {
                EXPECT_EQ(o.modes[b], rows ? 1u : 0u) << "order " << order << " rows " << rows << " block " << b;
                EXPECT_GT(o.energies[b], 0);
            }
        }
    }
}

TEST(MacroblockFetchRawBlock, FetchesOnlyBlockZeroAndKeepsTheDefaultMode) {
    Lcg rng(77);
    for (uint32_t defaultMode : {0u, 1u}) {
        Raster r(kKernelSampling411, 1);
        KernelContext& c = r.context;
        // In this mode the source pointer addresses 64 16-bit values for block 0, and the other
        // blocks are transformed from the samples already in c.blocks.
        c.encDirectSource = 1;
        c.encForce248 = defaultMode;
        std::vector<int16_t> source(64);  // exactly the 64 raw values
        for (auto& v : source) v = int16_t(rng.Uniform(0, 255));
        // Blocks 1-5 hold samples already; block 1's two fields differ, which the decision
        // would turn into 2-4-8.
        int16_t before[6][64];
        // The copy in before keeps the model's input independent of whatever the call leaves in
        // c.blocks.
        for (int b = 1; b < 6; ++b)
            for (int i = 0; i < 64; ++i)
                c.blocks[b][i] = before[b][i] = int16_t(16 * (b == 1 ? ((i / 8) & 1 ? 220 : 30) : rng.Uniform(0, 255)));
        // Raw values are expected to be scaled by 16 and not clamped: 255 becomes 4080, whereas a
        // raster byte of 255 stops at 4064.
        for (int i = 0; i < 64; ++i) before[0][i] = int16_t(source[i] * 16);
        int64_t activity = 0;
        // Confirms that block 1 would be given mode 1 if it were measured; the run with default 0
        // then proves that the decision is skipped.
        ASSERT_EQ(lm::ModelMeasure(before[1], false, false, false, &activity), 1u);
        Outputs o;
        o.Run(reinterpret_cast<const uint8_t*>(source.data()), &c, 0);
        ASSERT_TRUE(o.UntouchedFrom(6));
        for (int b = 0; b < 6; ++b) {
            SCOPED_TRACE(testing::Message() << "default " << defaultMode << " block " << b);
            EXPECT_EQ(o.modes[b], defaultMode);
            // Called for the activity alone; the mode it returns is dropped because the default is
            // expected.
            lm::ModelMeasure(before[b], false, defaultMode != 0, true, &activity);
            EXPECT_EQ(o.energies[b], activity);
            const std::array<i16, 64> expected = lm::ModelForward(before[b], defaultMode != 0, true);
            EXPECT_EQ(std::memcmp(expected.data(), &o.coefficients[64 * b], sizeof expected), 0);
            EXPECT_EQ(o.counts[2 * b], LargeAcCount(&o.coefficients[64 * b]));
        }
    }
}

TEST(MacroblockFetchLastBlock, NegativeWritesNothingAndLargeStopsAtFive) {
    for (uint32_t raw : {0u, 1u}) {
        Raster r(kKernelSampling420, 2);
        std::fill(r.bytes.begin(), r.bytes.end(), uint8_t(90));
        // With raw set, the call takes its 64 values from the first 128 of the raster's 8192
        // bytes, so one buffer serves both modes.
        r.context.encDirectSource = raw;
        r.context.encLastBlock = -1;
        Outputs none;
        none.Run(r.bytes.data(), &r.context, 0);
        EXPECT_TRUE(none.UntouchedFrom(0)) << "raw " << raw;
        // Above the last valid index, 5. Blocks 6 and 7 of the fresh Outputs must keep their
        // patterns.
        r.context.encLastBlock = 9;
        Outputs six;
        six.Run(r.bytes.data(), &r.context, 0);
        EXPECT_TRUE(six.UntouchedFrom(6)) << "raw " << raw;
        // Block 5 must have been written, which shows that the limit does not cut off the sixth
        // block.
        EXPECT_NE(six.modes[5], kUntouched);
    }
}

}  // namespace

// Portable fetch and forward transform: known answers, DCT-mode decisions, side arrays,
// source positions and placement records, and agreement with a double-precision DV DCT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::BlockArea;
using kernels_test::Lcg;
using kernels_test::RasterFormat;
using kernels_test::RecordingInputFormatter;

// Sentinel for the 32-bit side arrays: SetUp fills them with it, so an entry that still holds it
// after Run was not written. The coefficients use 0x7777 and the flag bytes 0xAB for the same
// purpose.
constexpr uint32_t kUnwritten = 0xDEADBEEF;

// One 8-bit block, row-major.
struct Pixels {
    uint8_t v[64];
};

Pixels Flat(uint8_t value) {
    Pixels p;
    std::fill(std::begin(p.v), std::end(p.v), value);
    return p;
}

// Fixture that owns the buffers FetchAndForwardDCT fills. A test queues block samples in the
// formatter, calls Run and then reads the arrays. Sample values come from the queue; raster_
// supplies the base address for the position tests.
class ForwardDctTest : public ::testing::Test {
protected:
    // Some tests call this again inside a loop to get a fresh context and fresh sentinels between
    // cases. It does not empty formatter_.queue or formatter_.calls, so a test that would be upset
    // by leftovers has to clear those itself.
    void SetUp() override {
        // Junk instead of zeros, so a field that setup leaves unset cannot pass for a deliberate
        // zero. InitEncode writes into the same object and has to come after this.
        std::memset(&context_, 0x5A, sizeof context_);
        format_ = RasterFormat(4, 1, 1, 1, 1);
        // 4:2:0 from an interleaved 8-bit raster, 625/50.
        kernels_test::InitEncode(&context_, 1440 * 2 + (1u << 16), format_.get(), 8u, 4u, 0);
        // Sized for five macroblocks of six blocks: 30 entries for a per-block array, and 60
        // counts because a block owns two entries, 2b and 2b + 1.
        coefficients_.assign(5 * 6 * 64, 0x7777);
        dctModes_.assign(30, kUnwritten);
        counts_.assign(60, kUnwritten);
        activities_.assign(30, kUnwritten);
        flags_.assign(30, 0xAB);
        hints_.assign(30, kUnwritten);
        mask_ = kUnwritten;
        for (int m = 0; m < 5; ++m) locations_[m] = MacroblockLocation{uint32_t(32 * m), 16, 0};
    }

    // Queues one macroblock whose six blocks are all `block`.
    void QueueMacroblock(const Pixels& block) {
        BlockArea area{};
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 64; ++i) area[64 * k + i] = block.v[i];
        formatter_.queue.push_back(area);
    }

    // Runs over the five fixture locations, or over the first alone when single is nonzero. A null
    // raster selects raster_. The output vectors have room for at most six blocks a macroblock.
    void Run(int blocksPerMacroblock = 6, int32_t lineStep = 1440, int32_t pixelShift = 1,
             int32_t single = 0, const uint8_t* raster = nullptr) {
        FetchAndForwardDCT(raster ? raster : raster_.data(), &context_, locations_,
                           coefficients_.data(), dctModes_.data(), counts_.data(),
                           activities_.data(), lineStep, pixelShift, blocksPerMacroblock,
                           flags_.data(), single, &formatter_, hints_.data(), &mask_);
    }

    // Blocks are packed without gaps, so the index depends on the block count given to Run: block
    // k of macroblock m is 6m + k by default and 4m + k after Run(4).
    const int16_t* Coefficients(int block) const { return coefficients_.data() + 64 * block; }

    KernelContext context_;
    RasterFormat format_;
    RecordingInputFormatter formatter_;
    std::vector<uint8_t> raster_ = std::vector<uint8_t>(1440 * 576 * 2);
    MacroblockLocation locations_[5];
    std::vector<int16_t> coefficients_;
    std::vector<uint32_t> dctModes_, counts_, activities_, hints_;
    std::vector<uint8_t> flags_;
    uint32_t mask_;
};

// A flat block of value v has DC 2v - 256: 77 gives 154 - 256 = -102, and 255 gives 254. Its two
// fields are equal, so the measurement picks the 8x8 DCT with activity 0.
TEST_F(ForwardDctTest, FlatBlocksGiveOnlyTheDcCoefficient) {
    const struct {
        uint8_t value;
        int16_t dc;
    } cases[] = {{0, -256}, {128, 0}, {255, 254}, {77, -102}, {200, 144}};
    for (const auto& c : cases) {
        formatter_.queue.clear();
        for (int m = 0; m < 5; ++m) QueueMacroblock(Flat(c.value));
        Run();
        for (int b = 0; b < 30; ++b) {
            SCOPED_TRACE(testing::Message() << "value " << int(c.value) << " block " << b);
            EXPECT_EQ(Coefficients(b)[0], c.dc);
            for (int p = 1; p < 64; ++p) ASSERT_EQ(Coefficients(b)[p], 0) << "position " << p;
            EXPECT_EQ(dctModes_[b], 0u);
            EXPECT_EQ(activities_[b], 0u);
            EXPECT_EQ(counts_[2 * b], 0u);  // the DC of -256 is not counted
            EXPECT_EQ(counts_[2 * b + 1], kUnwritten);
        }
    }
}

TEST_F(ForwardDctTest, AlternatingLinesTakeThe248DctWithOnlySumAndDifferenceDc) {
    const struct {
        uint8_t even, odd;
        int16_t s00, d00;
        uint32_t count;
    } cases[] = {{0, 255, -1, -510, 1}, {100, 120, -36, -40, 0}, {200, 10, -46, 380, 1}};
    for (const auto& c : cases) {
        Pixels p;
        for (int i = 0; i < 64; ++i) p.v[i] = ((i / 8) & 1) ? c.odd : c.even;
        formatter_.queue.clear();
        for (int m = 0; m < 5; ++m) QueueMacroblock(p);
        Run();
        for (int b = 0; b < 30; ++b) {
            SCOPED_TRACE(testing::Message() << "lines " << int(c.even) << "/" << int(c.odd));
            ASSERT_EQ(dctModes_[b], 1u);
            EXPECT_EQ(Coefficients(b)[0], c.s00);
            EXPECT_EQ(Coefficients(b)[1], c.d00);
            for (int q = 2; q < 64; ++q) ASSERT_EQ(Coefficients(b)[q], 0) << "position " << q;
            EXPECT_EQ(counts_[2 * b], c.count);
        }
    }
}

TEST_F(ForwardDctTest, RampsTouchOnlyTheOddFrequencyScanPositions) {
    // Horizontal ramp (all rows equal): horizontal frequencies 0, 1, 3, 5, 7 only; vertical
    // ramp: vertical frequencies 0, 1, 3, 5, 7 only.
    Pixels horizontal, vertical;
    // The steps keep both ramps inside eight bits: 20 + 29 * 7 = 223 and 230 - 27 * 7 = 41. A
    // wrapped end would break the ramp and bring in other frequencies.
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            horizontal.v[8 * r + c] = static_cast<uint8_t>(20 + 29 * c);
            vertical.v[8 * r + c] = static_cast<uint8_t>(230 - 27 * r);
        }
    }
    // Without its mean, a straight ramp is antisymmetric about the block centre, so the even
    // frequencies above 0 vanish. In 8x8 scan order the horizontal frequencies 1, 3, 5, 7 sit at
    // positions 1, 6, 15, 28 and the vertical ones at 2, 9, 20, 35.
    const struct {
        const Pixels* block;
        std::set<int> allowed;
    } cases[] = {{&horizontal, {0, 1, 6, 15, 28}}, {&vertical, {0, 2, 9, 20, 35}}};
    // The expected positions hold for the 8x8 scan order, so the choice must not be left to the
    // measurement.
    context_.encFixedDctMode = 1;  // 8x8 DCT
    for (const auto& c : cases) {
        formatter_.queue.clear();
        for (int m = 0; m < 5; ++m) QueueMacroblock(*c.block);
        Run();
        std::set<int> nonzero;
        for (int p = 0; p < 64; ++p)
            if (Coefficients(0)[p] != 0) nonzero.insert(p);
        EXPECT_EQ(nonzero, c.allowed);
    }
}

TEST_F(ForwardDctTest, ModeBoundaryAtActivityTwentyTimesFieldDifference) {
    // Even rows 100, odd rows 99; sample pairs of row 0 moved apart: activity 320, D = 16 takes
    // the 2-4-8 DCT (equality included); one more pair gives 322 and the 8x8 DCT.
    Pixels base;
    // The 32 even-row samples are one above the odd-row ones, so the field sums differ by 32. The
    // edits below add to one sample what they take from its neighbour, which keeps that
    // difference, and with it D, while the activity grows.
    for (int i = 0; i < 64; ++i) base.v[i] = ((i / 8) & 1) ? 99 : 100;
    Pixels at320 = base;
    // Moving two equal samples apart by d each way adds 2 * d * d to the activity: 16 + 2 * 144 +
    // 2 * 4 + 2 * 4 = 320, exactly 20 * 16. The next pair, with d = 1, adds 2 and tips the choice.
    at320.v[0] += 12, at320.v[1] -= 12, at320.v[2] += 2, at320.v[3] -= 2, at320.v[4] += 2,
        at320.v[5] -= 2;
    Pixels at322 = at320;
    at322.v[6] += 1, at322.v[7] -= 1;
    const struct {
        const Pixels* block;
        uint32_t activity, mode;
    } cases[] = {{&at320, 320, 1}, {&at322, 322, 0}, {&base, 16, 1}};
    for (const auto& c : cases) {
        formatter_.queue.clear();
        for (int m = 0; m < 5; ++m) QueueMacroblock(*c.block);
        Run();
        EXPECT_EQ(activities_[0], c.activity);
        EXPECT_EQ(dctModes_[0], c.mode);
        uint32_t activity = 0;
        int16_t scaled[64];
        // MeasureDctMode is called directly on samples times 16, the scale the fetch leaves in the
        // context's blocks. The activity still has to come out in unscaled units, equal to what
        // Run stored.
        for (int i = 0; i < 64; ++i) scaled[i] = static_cast<int16_t>(c.block->v[i] * 16);
        EXPECT_EQ(MeasureDctMode(scaled, &activity), c.mode);
        EXPECT_EQ(activity, c.activity);
    }
}

// encForce248 wins over encFixedDctMode: set, it gives mode 1 whatever the other holds. With it
// clear, a set encFixedDctMode gives mode 0. The untouched activity entries show that the
// measuring step was skipped, not run and overruled.
TEST_F(ForwardDctTest, ForcedAndFixedModesSkipTheMeasurement) {
    Pixels noisy;
    Lcg rng(7);
    for (auto& v : noisy.v) v = static_cast<uint8_t>(rng.Uniform(0, 255));
    const struct {
        uint32_t fixed, force, mode;
    } cases[] = {{0, 1, 1}, {1, 0, 0}, {1, 1, 1}};
    for (const auto& c : cases) {
        // Has to precede the two mode switches, because it overwrites the whole context.
        SetUp();
        context_.encFixedDctMode = c.fixed;
        context_.encForce248 = c.force;
        for (int m = 0; m < 5; ++m) QueueMacroblock(noisy);
        Run();
        for (int b = 0; b < 30; ++b) {
            EXPECT_EQ(dctModes_[b], c.mode);
            EXPECT_EQ(activities_[b], kUnwritten);
        }
    }
}

TEST_F(ForwardDctTest, SideArraysAndCoefficientsFollowTheBlocksPerMacroblock) {
    // 4:2:2: four blocks a macroblock, four transformed; the formatter's slots 0..5 are scaled
    // by 16 whatever the block count, slots 6 and 7 are not touched.
    kernels_test::InitEncode(&context_, 1440 * 2 + (1u << 16), format_.get(), 2u, 2u, 0);
    for (int m = 0; m < 5; ++m) {
        BlockArea area{};
        for (int k = 0; k < 8; ++k)
            for (int i = 0; i < 64; ++i) area[64 * k + i] = static_cast<int16_t>(10 * m + k);
        formatter_.queue.push_back(area);
    }
    Run(4);
    for (int m = 0; m < 5; ++m) {
        for (int k = 0; k < 4; ++k) {
            // Outputs are packed by the block count given to Run, so macroblock m starts at 4m and
            // the 20 blocks end at index 19. Entry 20, and entry 40 of the counts, must still hold
            // their sentinels.
            const int b = 4 * m + k;
            // Flat block of value 10m + k.
            EXPECT_EQ(Coefficients(b)[0], 2 * (10 * m + k) - 256) << "block " << b;
            EXPECT_EQ(dctModes_[b], 0u);
            EXPECT_EQ(activities_[b], 0u);
        }
    }
    EXPECT_EQ(dctModes_[20], kUnwritten);
    EXPECT_EQ(counts_[40], kUnwritten);
    EXPECT_EQ(Coefficients(20)[0], 0x7777);
    // The context has one block area, reused from macroblock to macroblock, so it now holds the
    // last, m = 4: slot 5 reads 16 * 45 = 720 and slot 6 reads 46. One sample can speak for a slot
    // because the blocks are flat.
    for (int k = 0; k < 8; ++k) {
        const int expected = k < 6 ? 16 * (40 + k) : 40 + k;
        EXPECT_EQ(context_.blocks[k][17], expected) << "slot " << k;
    }
}

TEST_F(ForwardDctTest, SingleMacroblockTouchesOnlyTheFirst) {
    // Five macroblocks are queued although one is wanted, so a run that went too far would find
    // samples and overwrite the sentinels checked below.
    for (int m = 0; m < 5; ++m) QueueMacroblock(Flat(90));
    Run(6, 1440, 1, 1);
    EXPECT_EQ(formatter_.calls.size(), 1u);
    for (int b = 0; b < 6; ++b) EXPECT_EQ(dctModes_[b], 0u);
    for (int b = 6; b < 30; ++b) {
        EXPECT_EQ(dctModes_[b], kUnwritten);
        EXPECT_EQ(activities_[b], kUnwritten);
        EXPECT_EQ(counts_[2 * b], kUnwritten);
    }
    EXPECT_EQ(Coefficients(6)[0], 0x7777);
}

TEST_F(ForwardDctTest, PortableBodyLeavesTheSimdSideOutputsAlone) {
    for (int m = 0; m < 5; ++m) QueueMacroblock(Flat(3));
    Run();
    for (int b = 0; b < 30; ++b) {
        EXPECT_EQ(flags_[b], 0xAB);
        EXPECT_EQ(hints_[b], kUnwritten);
    }
    EXPECT_EQ(mask_, kUnwritten);
}

TEST_F(ForwardDctTest, SourcePositionsAndPlacementRecords) {
    // The fields are x, y and edge. A source offset is y * lineStep + (x << pixelShift): (32, 8)
    // gives 8 * 1440 + 64 = 11584, and its low-bits pointer lies a quarter of that, 2896 bytes,
    // past the raster start.
    const MacroblockLocation positions[5] = {
        {0, 0, 0}, {32, 8, 0}, {704, 16, 1}, {96, 40, 0}, {704, 464, 1}};
    std::copy(std::begin(positions), std::end(positions), locations_);
    Run(6, 1440, 1);
    ASSERT_EQ(formatter_.calls.size(), 5u);
    for (int m = 0; m < 5; ++m) {
        const auto& call = formatter_.calls[m];
        const ptrdiff_t offset =
            ptrdiff_t(positions[m].y) * 1440 + (ptrdiff_t(positions[m].x) << 1);
        EXPECT_EQ(call.source, raster_.data() + offset);
        // The calls share one destination, the start of the context's block area, so a macroblock
        // has to be transformed before the next one is fetched.
        EXPECT_EQ(call.blocks, &context_.blocks[0][0]);
        EXPECT_EQ(call.reserved, 0u);
        EXPECT_EQ(call.count, 1u);
        EXPECT_EQ(call.record.partialRow, 0u);
        EXPECT_EQ(call.record.fieldStructured, 0u);
        EXPECT_EQ(call.record.edgeFlag, 1u);
        EXPECT_EQ(call.record.wideFlag, positions[m].edge);
        EXPECT_EQ(call.record.singleBuffer, 0u);
        EXPECT_EQ(call.record.planePointers[BlockPlacementRecord::kLowBitsPlane],
                  raster_.data() + offset / 4);
        // P2 is an address only for the 8+2-bit layout.
        EXPECT_EQ(call.record.planePointers[BlockPlacementRecord::kBlockPlane], nullptr);
        EXPECT_EQ(call.record.v210Phase, 0u);
    }
}

TEST_F(ForwardDctTest, EightPlusTwoBitLayoutGetsBothPlanePointers) {
    RasterFormat planes(4, 1, 1, 64, 1);
    kernels_test::InitEncode(&context_, 1440 + (1u << 16), planes.get(), 2u, 8u, 0);
    // Low-bit plane (a quarter of the 8-bit plane) first, then the 8-bit plane.
    const int32_t lineStep = 1440;
    // 480 lines of 1440 bytes plus a quarter for the low bits make 691200 * 5 / 4 = 864000 bytes.
    // The 8-bit plane therefore starts at 480 * 1440 / 4 = 172800.
    std::vector<uint8_t> buffer(size_t(lineStep) * 480 * 5 / 4);
    uint8_t* raster = buffer.data();
    const MacroblockLocation positions[5] = {{0, 0, 0}, {32, 8, 0}, {64, 472, 0}, {704, 0, 1},
                                             {672, 472, 0}};
    std::copy(std::begin(positions), std::end(positions), locations_);
    Run(6, lineStep, 1, 0, raster);
    ASSERT_EQ(formatter_.calls.size(), 5u);
    for (int m = 0; m < 5; ++m) {
        // For (32, 8) the offset is 11584: P1 is raster + 2896 and P2 is raster + 172800 + 11584.
        // The source argument leaves out the start of the 8-bit plane.
        const ptrdiff_t offset = ptrdiff_t(positions[m].y) * lineStep + 2 * positions[m].x;
        const auto& record = formatter_.calls[m].record;
        EXPECT_EQ(formatter_.calls[m].source, raster + offset);
        EXPECT_EQ(record.planePointers[BlockPlacementRecord::kLowBitsPlane], raster + offset / 4);
        EXPECT_EQ(record.planePointers[BlockPlacementRecord::kBlockPlane],
                  raster + offset + 480 * lineStep / 4);
    }

    // Direct source: the raster itself for every macroblock, P1 still by position.
    formatter_.calls.clear();
    // With this flag the position drops out of both the source and P2, which then stay the same
    // from macroblock to macroblock.
    context_.encDirectSource = 1;
    Run(6, lineStep, 1, 0, raster);
    for (int m = 0; m < 5; ++m) {
        const ptrdiff_t offset = ptrdiff_t(positions[m].y) * lineStep + 2 * positions[m].x;
        const auto& record = formatter_.calls[m].record;
        EXPECT_EQ(formatter_.calls[m].source, raster);
        EXPECT_EQ(record.planePointers[BlockPlacementRecord::kLowBitsPlane], raster + offset / 4);
        EXPECT_EQ(record.planePointers[BlockPlacementRecord::kBlockPlane],
                  raster + 480 * lineStep / 4);
    }
}

TEST_F(ForwardDctTest, V210SourceOffsetAndBitPhase) {
    RasterFormat v210(4, 1, 1, 1024, 1);
    kernels_test::InitEncode(&context_, 1920 * 2 + (1u << 16), v210.get(), 2u, 2u, 0);
    // v210 packs three 10-bit samples into a 32-bit word, two samples a pixel. x = 16 is sample
    // 32: ten whole words, 40 bytes, and two samples over, a phase of 20 bits. x = 32 is sample
    // 64: 21 words, 84 bytes, and one over, 10 bits. x = 48 falls on a word boundary. The shift
    // passed to Run would give 64 bytes for x = 16, so it does not set this offset.
    const struct {
        uint32_t x;
        ptrdiff_t bytes;
        uint32_t phase;
    } cases[] = {{16, 40, 20}, {32, 84, 10}, {48, 128, 0}, {0, 0, 0}, {64, 168, 20}};
    for (int m = 0; m < 5; ++m) locations_[m] = MacroblockLocation{cases[m].x, 3, 0};
    Run(4, 1920, 2);
    ASSERT_EQ(formatter_.calls.size(), 5u);
    for (int m = 0; m < 5; ++m) {
        EXPECT_EQ(formatter_.calls[m].source, raster_.data() + 3 * 1920 + cases[m].bytes);
        EXPECT_EQ(formatter_.calls[m].record.v210Phase, cases[m].phase);
    }
}

TEST_F(ForwardDctTest, NegativeLineStepAddressesUpwards) {
    // A bottom-up raster: the raster pointer is the last line and lines go backwards. The
    // offsets are signed and sign-extended, so every macroblock lies inside the buffer.
    const int32_t rowBytes = 1440;
    uint8_t* last = raster_.data() + size_t(rowBytes) * 479;
    const MacroblockLocation positions[5] = {{0, 0, 0}, {32, 8, 0}, {64, 400, 0}, {96, 464, 0},
                                             {704, 472, 1}};
    std::copy(std::begin(positions), std::end(positions), locations_);
    Run(6, -rowBytes, 1, 0, last);
    ASSERT_EQ(formatter_.calls.size(), 5u);
    for (int m = 0; m < 5; ++m) {
        // The cast comes before the minus so that the negation is done in a signed type. For y =
        // 472 and x = 704 the offset is -679680 + 1408 = -678272, which from the last line still
        // lands 11488 bytes into the buffer.
        const ptrdiff_t offset = -ptrdiff_t(positions[m].y) * rowBytes + 2 * positions[m].x;
        EXPECT_EQ(formatter_.calls[m].source, last + offset);
        EXPECT_GE(formatter_.calls[m].source, raster_.data());
        // (x * 2 - y * rowBytes) / 4, truncated toward zero.
        EXPECT_EQ(formatter_.calls[m].record.planePointers[BlockPlacementRecord::kLowBitsPlane],
                  last + offset / 4);
    }
}

TEST_F(ForwardDctTest, AgreesWithDoublePrecisionDvDct) {
    // Random, smooth and noisy blocks; both modes forced. Each integer coefficient lies within
    // 0.75 of a unit of the exact DV-weighted DCT (rounding plus the fixed-point products).
    Lcg rng(2024);
    // Worst error of each mode over all rounds, asserted once at the end, so a failure reports the
    // largest deviation instead of many single ones.
    double worst[2] = {0, 0};
    for (int round = 0; round < 40; ++round) {
        for (int mode = 0; mode < 2; ++mode) {
            SetUp();
            context_.encFixedDctMode = 1;
            context_.encForce248 = static_cast<uint32_t>(mode);
            std::vector<Pixels> blocks;
            for (int m = 0; m < 5; ++m) {
                BlockArea area{};
                for (int k = 0; k < 6; ++k) {
                    Pixels p;
                    // The kind shifts with the round, so in time each of the six block slots meets
                    // random, wavy and planar samples.
                    const int kind = (round + k) % 3;
                    for (int i = 0; i < 64; ++i) {
                        const int r = i / 8, c = i % 8;
                        int v;
                        if (kind == 0) {
                            v = rng.Uniform(0, 255);
                        } else if (kind == 1) {
                            v = 128 + int(100 * std::sin(0.4 * c + 0.7 * r + round)) +
                                rng.Uniform(-20, 20);
                        } else {
                            v = 40 + 20 * r + 3 * c;
                        }
                        p.v[i] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                        area[64 * k + i] = p.v[i];
                    }
                    blocks.push_back(p);
                }
                formatter_.queue.push_back(area);
            }
            Run();
            for (int b = 0; b < 30; ++b) {
                // blocks was filled in the order in which Run packs its output, so index b fits
                // both. The oracle's result is in natural order and the coefficients are in scan
                // order; scan[p] leads from one to the other.
                const auto exact = mode ? kernels_test::OracleForward248(blocks[b].v)
                                        : kernels_test::OracleForward88(blocks[b].v);
                const uint8_t* scan = mode ? kScanOrder248 : kScanOrder88;
                for (int p = 0; p < 64; ++p) {
                    const double error = std::fabs(Coefficients(b)[p] - exact[scan[p]]);
                    worst[mode] = std::max(worst[mode], error);
                }
            }
        }
    }
    EXPECT_LT(worst[0], 0.75);
    EXPECT_LT(worst[1], 0.75);
}

TEST_F(ForwardDctTest, SamplesOutsideTheEightBitRangeStayDefined) {
    // A formatter that delivers any 16-bit values: the transform still writes exactly its
    // blocks (the sanitizer build checks the arithmetic).
    Lcg rng(8);
    for (uint32_t force : {0u, 1u}) {
        SetUp();
        context_.encForce248 = force;
        for (int m = 0; m < 5; ++m) {
            BlockArea area;
            // Keeps the low 16 bits of the generator, negative values included. No exact
            // coefficients are expected of such input, just a mode of 0 or 1 and a count of at
            // most 63, since the DC is not counted.
            for (auto& s : area) s = static_cast<int16_t>(rng.Next());
            formatter_.queue.push_back(area);
        }
        Run();
        for (int b = 0; b < 30; ++b) {
            EXPECT_LE(dctModes_[b], 1u);
            EXPECT_LE(counts_[2 * b], 63u);
        }
    }
}

TEST(ForwardTables, WeightsAreTheRoundedDvWeightsAndSymmetric) {
    for (int v = 0; v < 8; ++v) {
        for (int h = 0; h < 8; ++h) {
            EXPECT_EQ(kForwardWeights[v][h], kForwardWeights[h][v]);
            // The norm factors repeat with period four, so index 4 takes the norm of index 0. A
            // distance below 0.5 means the entry is the nearest integer to the product scaled by
            // 32768: 15760 stands for about 0.481.
            const double k = kernels_test::Norm(v % 4) * kernels_test::Norm(h % 4);
            const double exact = 32768.0 * kernels_test::DvWeight(v, h) * k;
            EXPECT_LT(std::fabs(kForwardWeights[v][h] - exact), 0.5) << v << "," << h;
        }
    }
    EXPECT_EQ(kForwardWeights[1][1], 15760);
    EXPECT_EQ(kForwardWeights[4][4], 6272);
    EXPECT_EQ(kForwardWeights[7][7], 8516);
}

TEST(ForwardTables, ScanOrdersArePermutationsWithTheStandardPrefixes) {
    // A repeated entry would shrink the set, so a size of 64 means that no coefficient is visited
    // twice.
    std::set<int> seen88(std::begin(kScanOrder88), std::end(kScanOrder88));
    std::set<int> seen248(std::begin(kScanOrder248), std::end(kScanOrder248));
    EXPECT_EQ(seen88.size(), 64u);
    EXPECT_EQ(seen248.size(), 64u);
    // C(0,0) C(0,1) C(1,0) C(2,0) C(1,1) C(0,2) C(0,3) C(1,2)
    const int prefix88[] = {0, 1, 8, 16, 9, 2, 3, 10};
    // S00 D00 S01 D01 S10 D10 S02 D02 S11 D11 S20 D20 S30 D30 S21 D21
    const int prefix248[] = {0, 32, 1, 33, 8, 40, 2, 34, 9, 41, 16, 48, 24, 56, 17, 49};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kScanOrder88[i], prefix88[i]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(kScanOrder248[i], prefix248[i]);
    // The 8-8 zigzag walks anti-diagonals; S and D of the same (u, h) are neighbours.
    for (int i = 1; i < 64; ++i) {
        const int a = kScanOrder88[i - 1], b = kScanOrder88[i];
        // A diagonal step changes row and column by one each, distance 2; a step along the block
        // border has distance 1.
        EXPECT_LE(std::abs(a / 8 - b / 8) + std::abs(a % 8 - b % 8), 2);
    }
    // The D half begins at natural index 32, so the S entry at an even position is followed by its
    // D partner 32 higher.
    for (int i = 0; i < 64; i += 2) EXPECT_EQ(kScanOrder248[i] + 32, kScanOrder248[i + 1]);
}

}  // namespace

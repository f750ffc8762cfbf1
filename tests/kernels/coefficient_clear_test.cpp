// The clearing forms of the full-size SIMD transforms, in the scan and in the working layout:
// the same stores and results as the plain forms on random, sparse, low-frequency, single-term,
// extreme and DC-only blocks, every transformed block left all zero, nothing else touched.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "dv/kernels/coefficient_clear.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RasterFormat;
using kernels_test::RecordingOutputFormatter;

struct Decode {
    Decode(uint32_t sampling, uint32_t fieldOrder, int32_t gap) : format(4, 1, 1, 1, fieldOrder) {
        std::memset(&context, 0, sizeof context);
        const uint32_t geometry = fieldOrder == 4 || fieldOrder == 8 ? 1440 + (480u << 16) : 2880 + (1u << 16);
        InitDecodeKernelContext(&context, geometry, format.get(), gap, 1, sampling);
    }
    RasterFormat format;
    KernelContext context;
};

// One block of a kind the transform treats apart: random, ending at a low scan position, within
// the four lowest frequencies both ways (pairable), DC only, empty, or dense at the extremes.
void RandomBlock(Lcg& rng, int16_t* block) {
    const int kind = rng.Uniform(0, 5);
    switch (kind) {
        case 0: kernels_test::RandomCoefficientBlock(rng, block); return;
        case 1: kernels_test::RandomLowScanBlock(rng, block); return;
        default: break;
    }
    std::memset(block, 0, 64 * sizeof(int16_t));
    if (kind == 2) {
        for (int p = 0; p < 64; ++p) {
            const bool low = (kScanOrder88[p] & 7) < 4 && (kScanOrder88[p] >> 3) < 4;
            if (low && rng.Uniform(0, 1) == 0) block[p] = static_cast<int16_t>(rng.Uniform(-3000, 3000));
        }
    } else if (kind == 3) {
        block[0] = static_cast<int16_t>(rng.Uniform(-32768, 32767));
    } else if (kind == 5) {
        for (int p = 0; p < 64; ++p) {
            const int r = rng.Uniform(0, 3);
            block[p] = static_cast<int16_t>(r == 0 ? 32767 : (r == 1 ? -32768 : rng.Uniform(-32768, 32767)));
        }
    }
}

// The 8-8 scan position of coefficient index 8v + h.
int ScanPositionOf(int index) {
    int p = 0;
    while (kScanOrder88[p] != index) ++p;
    return p;
}

struct ClearCase {
    const char* name;
    uint32_t sampling;
    uint32_t fieldOrder;
    int32_t gap;
    bool wide;
};

// The blocks of a macroblock moved from scan order to the working places by their modes.
std::vector<int16_t> InWorkingLayout(const std::vector<int16_t>& scan, uint32_t modes) {
    std::vector<int16_t> w(scan.size());
    for (size_t k = 0; k < scan.size() / 64; ++k) {
        for (int p = 0; p < 64; ++p) w[64 * k + WorkingPlaceOf(((modes >> k) & 1u) != 0, p)] = scan[64 * k + p];
    }
    return w;
}

class ClearingFormLayout : public ::testing::TestWithParam<std::tuple<ClearCase, bool>> {};

TEST_P(ClearingFormLayout, StoresAsThePlainFormAndLeavesTheBlocksZero) {
    const ClearCase& p = std::get<0>(GetParam());
    const bool working = std::get<1>(GetParam());
    Decode plain(p.sampling, p.fieldOrder, p.gap);
    Decode clearing(p.sampling, p.fieldOrder, p.gap);
    const InverseDCTAndStoreRoutine plainRoutine = p.wide ? InverseDCTAndStoreWide_MMX : InverseDCTAndStore_MMX;
    const InverseDCTAndStoreRoutine clearingRoutine =
        working ? WorkingLayoutClearingFormOf(plainRoutine) : ClearingFormOf(plainRoutine);
    if (working) {
        ASSERT_EQ(clearingRoutine,
                  p.wide ? &InverseDCTAndStoreWideWorkingClearing_MMX : &InverseDCTAndStoreWorkingClearing_MMX);
    } else {
        ASSERT_EQ(clearingRoutine, p.wide ? &InverseDCTAndStoreWideClearing_MMX : &InverseDCTAndStoreClearing_MMX);
    }
    const int blocks = plain.context.decLastBlock + 1;
    // The macroblock between guard blocks that must stay as they are.
    constexpr int16_t kGuard = 0x3C3C;
    std::vector<int16_t> buffer(64 * (blocks + 2), kGuard);
    int16_t* macroblock = buffer.data() + 64;
    Lcg rng(77 + p.sampling + (p.wide ? 5 : 0));
    // Both routines on one macroblock of scan-order blocks (the clearing one on its layout).
    auto check = [&](std::vector<int16_t> input, uint32_t modes, int round) {
        std::vector<int16_t> plainInput = input;
        if (working) input = InWorkingLayout(input, modes);
        std::memcpy(macroblock, input.data(), input.size() * sizeof(int16_t));
        std::memset(plain.context.blocks, 0x5A, sizeof plain.context.blocks);
        std::memset(clearing.context.blocks, 0x5A, sizeof clearing.context.blocks);
        RecordingOutputFormatter a;
        RecordingOutputFormatter b;
        a.result = b.result = round & 3;
        uint8_t destination[1];
        ASSERT_EQ(plainRoutine(plainInput.data(), &plain.context, destination, modes, 0, &a, nullptr), round & 3);
        ASSERT_EQ(clearingRoutine(macroblock, &clearing.context, destination, modes, 0, &b, nullptr), round & 3);
        ASSERT_EQ(std::memcmp(plain.context.blocks, clearing.context.blocks, sizeof plain.context.blocks), 0)
            << "round " << round;
        ASSERT_EQ(b.calls.size(), 1u);
        ASSERT_EQ(b.calls[0].dest, destination);
        for (int i = 0; i < 64 * blocks; ++i) ASSERT_EQ(macroblock[i], 0) << "round " << round << " word " << i;
        for (int i = 0; i < 64; ++i) {
            ASSERT_EQ(buffer[i], kGuard);
            ASSERT_EQ(buffer[64 * (blocks + 1) + i], kGuard);
        }
    };
    for (int round = 0; round < 3000 && !HasFatalFailure(); ++round) {
        std::vector<int16_t> input(64 * blocks);
        for (int k = 0; k < blocks; ++k) RandomBlock(rng, &input[64 * k]);
        // Where every block is pairable the paired form runs on each pair.
        if (round % 4 == 0) {
            for (int k = 0; k < blocks; ++k) {
                for (int q = 0; q < 64; ++q) {
                    const bool low = (kScanOrder88[q] & 7) < 4 && (kScanOrder88[q] >> 3) < 4;
                    if (!low) input[64 * k + q] = 0;
                }
                input[64 * k + 1] = static_cast<int16_t>(rng.Uniform(1, 900));
            }
        }
        // A DC and one term per block, the term's place stepped through every scan position and
        // its value through words that pack to small bytes: a form chosen by a map that misses
        // a place would drop the term.
        if (round % 4 == 2) {
            static constexpr int16_t kTerms[] = {1, -1, 256, -256, 32767, -32768};
            for (int k = 0; k < blocks; ++k) {
                int16_t* block = &input[64 * k];
                std::memset(block, 0, 64 * sizeof(int16_t));
                block[0] = static_cast<int16_t>(rng.Uniform(-2000, 2000));
                block[1 + (round / 4 + 11 * k) % 63] = kTerms[(round / 4 + k) % 6];
            }
        }
        check(input, round % 4 == 0 ? 0u : rng.Next() & 63u, round);
    }
    // Every block within its own bounds (each 1..4 both ways, so that pairs meet every mix of
    // bounds), one term past the DC at least, values up to the extremes, mostly 8-8.
    for (int round = 0; round < 1500 && !HasFatalFailure(); ++round) {
        std::vector<int16_t> input(64 * blocks);
        for (int k = 0; k < blocks; ++k) {
            int16_t* block = &input[64 * k];
            const int kH = rng.Uniform(1, 4);
            const int kV = rng.Uniform(kH == 1 ? 2 : 1, 4);
            const bool extreme = rng.Uniform(0, 2) == 0;
            for (int q = 0; q < 64; ++q) {
                const int h = kScanOrder88[q] & 7;
                const int v = kScanOrder88[q] >> 3;
                if (h >= kH || v >= kV || rng.Uniform(0, 1) != 0) continue;
                block[q] = static_cast<int16_t>(extreme ? (rng.Uniform(0, 1) ? 32767 : -32768) : rng.Uniform(-3000, 3000));
            }
            // The last place of the bounds set, so that they are the block's own.
            block[ScanPositionOf(8 * (kV - 1) + kH - 1)] = static_cast<int16_t>(rng.Uniform(0, 1) ? rng.Uniform(-32768, -1) : rng.Uniform(1, 32767));
        }
        check(input, rng.Uniform(0, 3) == 0 ? rng.Next() & 63u : 0u, round);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ClearingFormLayout,
    ::testing::Combine(::testing::Values(ClearCase{"Narrow411", kKernelSampling411, 1, 0, false},
                                         ClearCase{"Narrow420Gap", kKernelSampling420, 8, 64, false},
                                         ClearCase{"Narrow422", kKernelSampling422, 1, 0, false},
                                         ClearCase{"Wide411", kKernelSampling411, 1, 0, true},
                                         ClearCase{"Wide422", kKernelSampling422, 4, 64, true}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<ClearCase, bool>>& i) {
        return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "Working" : "Scan");
    });

TEST(ClearingForm, OnlyTheFullSizeSimdFormsHaveOne) {
    for (auto formOf : {&ClearingFormOf, &WorkingLayoutClearingFormOf}) {
        EXPECT_EQ(formOf(InverseDCTAndStore), nullptr);
        EXPECT_EQ(formOf(InverseDCTAndStoreHalf_MMX), nullptr);
        EXPECT_EQ(formOf(InverseDCTAndStoreQuarter_MMX), nullptr);
        EXPECT_EQ(formOf(InverseDCTAndStoreWideHalf_MMX), nullptr);
        EXPECT_EQ(formOf(nullptr), nullptr);
    }
}

// A negative last block transforms nothing: the coefficients stay as they are.
TEST(ClearingForm, NegativeLastBlockLeavesTheCoefficients) {
    Decode d(kKernelSampling411, 1, 0);
    d.context.decLastBlock = -1;
    std::vector<int16_t> coefficients(6 * 64, 500);
    RecordingOutputFormatter formatter;
    for (auto routine : {&InverseDCTAndStoreClearing_MMX, &InverseDCTAndStoreWideClearing_MMX,
                         &InverseDCTAndStoreWorkingClearing_MMX, &InverseDCTAndStoreWideWorkingClearing_MMX}) {
        EXPECT_EQ(routine(coefficients.data(), &d.context, nullptr, 0, 0, &formatter, nullptr), 0);
    }
    for (int16_t v : coefficients) ASSERT_EQ(v, 500);
}

}  // namespace

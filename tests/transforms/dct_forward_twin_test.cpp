// SSE2 forward DCT objects against their portable twins: bit-exact on random and extreme
// blocks in every routine, misaligned arrays, and the divided output of the 8-bit mode-0
// routine against a single-precision model (ties to even, saturation, the -32768 of a
// non-finite or out-of-range quotient, the table chosen by block kind, missing tables).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "tests/support/dct_test_support.h"
#include "tests/support/kernels_test_support.h"
#include "transforms/dct_forward.h"

namespace {

using dct_test::Block;
using dct_test::MakeForward;
using dct_test::RunForward;
using kernels_test::Lcg;

constexpr int kRandomBlocks = 100000;

constexpr int16_t kCanary = 0x5A5A;

Block RandomBlock(Lcg& rng, int bits, int n) {
    const int lo = bits == 8 ? -128 : -512, hi = bits == 8 ? 127 : 511;
    Block b;
    switch (n % 4) {
        case 0:  // only the two extremes
            for (auto& s : b) s = static_cast<int16_t>(rng.Next() & 1 ? hi : lo);
            break;
        case 1: {  // a smooth ramp with a little noise
            const int base = rng.Uniform(lo, hi), dx = rng.Uniform(-12, 12), dy = rng.Uniform(-12, 12);
            for (int i = 0; i < 64; ++i)
                b[static_cast<size_t>(i)] =
                    static_cast<int16_t>(std::clamp(base + dx * (i % 8) + dy * (i / 8) + rng.Uniform(-3, 3), lo, hi));
            break;
        }
        default:
            for (auto& s : b) s = static_cast<int16_t>(rng.Uniform(lo, hi));
    }
    return b;
}

TEST(ForwardDCTTwins, SimdEqualsPortableOnRandomBlocks) {
    struct Pair {
        int bits;
        int32_t mode;
        uint8_t zigzag;
        const char* name;
    };
    // The 10-bit natural output of the SSE2 form is the portable one times 8 (16-bit).
    for (const Pair p : {Pair{8, 0, 1, "8-bit mode 0"}, Pair{8, 1, 1, "8-bit mode 1"}, Pair{8, 1, 0, "8-bit mode 1, 0"},
                         Pair{10, 0, 1, "10-bit zigzag"}, Pair{10, 0, 0, "10-bit natural"}}) {
        SCOPED_TRACE(p.name);
        // Mode 1 of the SSE2 form writes zigzag whatever zigzagOutput holds.
        auto base = MakeForward(p.bits, true, p.mode, p.bits == 8 ? 1 : p.zigzag);
        auto opt = MakeForward(p.bits, false, p.mode, p.zigzag);
        Lcg rng(0x7A1 + static_cast<uint64_t>(p.bits * 2 + p.mode));
        const bool timesEight = p.bits == 10 && p.zigzag != 1;
        int mismatches = 0;
        for (int n = 0; n < kRandomBlocks && mismatches < 5; ++n) {
            const Block b = RandomBlock(rng, p.bits, n);
            Block expected = RunForward(*base, b);
            if (timesEight)
                for (auto& c : expected) c = static_cast<int16_t>(static_cast<uint16_t>(c) * 8u);
            const Block got = RunForward(*opt, b);
            if (got != expected) {
                ++mismatches;
                ADD_FAILURE() << "block " << n;
            }
        }
    }
}

TEST(ForwardDCTTwins, MisalignedArraysGiveTheSameResults) {
    Lcg rng(99);
    std::vector<int16_t> storage(64 * 4 + 8), outStorage(64 * 4 + 8, kCanary);
    int16_t* samples = storage.data() + 1;  // 2 bytes past whatever alignment the vector has
    int16_t* out = outStorage.data() + 3;
    for (int i = 0; i < 64 * 4; ++i) samples[i] = static_cast<int16_t>(rng.Uniform(-128, 127));
    for (const int bits : {8, 10}) {
        auto base = MakeForward(bits, true, bits == 8 ? 1 : 0);
        auto opt = MakeForward(bits, false, bits == 8 ? 1 : 0);
        opt->blocksPerUnit = 4;
        ASSERT_EQ(opt->Transform(samples, out, 1, nullptr, nullptr), 0);
        for (int b = 0; b < 4; ++b) {
            Block in, got;
            std::copy_n(samples + 64 * b, 64, in.begin());
            std::copy_n(out + 64 * b, 64, got.begin());
            EXPECT_EQ(got, RunForward(*base, in)) << bits << " " << b;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Divided output.

// What the divided output must hold for one coefficient.
int16_t DividedModel(int16_t c, float divisor) {
    const float q = static_cast<float>(c) / divisor;
    if (!std::isfinite(q) || q >= 2147483648.0f || q < -2147483648.0f) return -32768;
    const float r = std::nearbyint(q);  // default rounding: nearest, ties to even
    return static_cast<int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

struct Divided {
    std::unique_ptr<CForwardDCT> opt = MakeForward(8, false, 0, 2);
    std::unique_ptr<CForwardDCT> zigzag = MakeForward(8, true, 0, 1);
};

TEST(ForwardDCTDivided, DivisorsOfTwoHalveWithTiesToEven) {
    Divided d;
    std::array<float, 64> twos;
    twos.fill(2.0f);
    const float* tables[2] = {twos.data(), twos.data()};
    const uint8_t kinds[1] = {1};
    Lcg rng(3);
    bool sawOddTie = false;
    for (int n = 0; n < 200; ++n) {
        const Block b = RandomBlock(rng, 8, n);
        const Block zz = RunForward(*d.zigzag, b);
        const Block got = RunForward(*d.opt, b, kinds, tables);
        for (int p = 0; p < 64; ++p) {
            const int c = zz[static_cast<size_t>(p)];
            const int half = c / 2 + ((c % 2 != 0 && (c / 2) % 2 != 0) ? (c > 0 ? 1 : -1) : 0);
            EXPECT_EQ(got[static_cast<size_t>(p)], half) << c;
            sawOddTie |= c % 2 != 0;
        }
    }
    EXPECT_TRUE(sawOddTie);
    // Left half 100, right half -100: C(0,1) 725, C(0,3) -255, C(0,5) 170, C(0,7) -144 at scan
    // positions 1, 6, 15, 28; halved with ties to even.
    Block leftRight;
    for (int i = 0; i < 64; ++i) leftRight[static_cast<size_t>(i)] = (i % 8) < 4 ? 100 : -100;
    const Block halved = RunForward(*d.opt, leftRight, kinds, tables);
    EXPECT_EQ(halved[1], 362);
    EXPECT_EQ(halved[6], -128);
    EXPECT_EQ(halved[15], 85);
    EXPECT_EQ(halved[28], -72);
    EXPECT_EQ(DividedModel(85, 2.0f), 42);
    EXPECT_EQ(DividedModel(-85, 2.0f), -42);
}

TEST(ForwardDCTDivided, QuotientsMatchTheSinglePrecisionModelAndTheKindPicksTheTable) {
    Divided d;
    d.opt->blocksPerUnit = 3;
    d.zigzag->blocksPerUnit = 3;
    // Table 0 for kind 1, table 1 for every other kind. Special divisors at a few positions.
    std::array<float, 64> first, second;
    Lcg rng(11);
    for (int p = 0; p < 64; ++p) {
        first[static_cast<size_t>(p)] = 0.5f + static_cast<float>(rng.Uniform(0, 4000)) / 97.0f;
        second[static_cast<size_t>(p)] = -(1.0f + static_cast<float>(rng.Uniform(0, 4000)) / 13.0f);
    }
    first[0] = 0.0f;                                        // zero divisor: -32768
    first[1] = std::numeric_limits<float>::quiet_NaN();     // NaN: -32768
    first[2] = 0.01f;                                       // large quotients saturate (or overflow int32)
    first[3] = std::numeric_limits<float>::infinity();      // 0 or -0
    second[0] = 1e-30f;                                     // beyond int32: -32768 whatever the sign
    second[5] = -0.001f;
    const float* tables[2] = {first.data(), second.data()};
    const uint8_t kinds[3] = {1, 0, 2};
    std::vector<int16_t> samples(64 * 3 * 40);
    for (auto& s : samples) s = static_cast<int16_t>(rng.Uniform(-128, 127));
    std::vector<int16_t> zz(samples.size()), got(samples.size());
    ASSERT_EQ(d.zigzag->Transform(samples.data(), zz.data(), 40, nullptr, nullptr), 0);
    ASSERT_EQ(d.opt->Transform(samples.data(), got.data(), 40, kinds, tables), 0);
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t position = (i / 64) % 3, p = i % 64;
        const float divisor = (kinds[position] == 1 ? first : second)[p];
        ASSERT_EQ(got[i], DividedModel(zz[i], divisor)) << "coefficient " << zz[i] << " / " << divisor;
    }
    EXPECT_EQ(DividedModel(400, 0.01f), 32767);  // 40000
    EXPECT_EQ(DividedModel(1, 0.0f), -32768);
}

TEST(ForwardDCTDivided, RoundsToNearestEvenWhateverTheCallersRoundingMode) {
    Divided d;
    std::array<float, 64> twos;
    twos.fill(2.0f);
    const float* tables[2] = {twos.data(), twos.data()};
    const uint8_t kinds[1] = {0};
    Block b;
    b.fill(0);
    for (int i = 0; i < 32; ++i) b[static_cast<size_t>(i)] = 100;  // C(1, 0) = 725, odd
    const Block expected = RunForward(*d.opt, b, kinds, tables);
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0x6000u) | 0x6000u);  // round toward zero
    const Block got = RunForward(*d.opt, b, kinds, tables);
    const unsigned during = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(during & 0x6000u, 0x6000u);  // the caller's mode is restored
}

TEST(ForwardDCTDivided, MissingKindsOrTablesAnswerMinusTwoAndWriteNothing) {
    Divided d;
    std::array<float, 64> table;
    table.fill(1.0f);
    const float* both[2] = {table.data(), table.data()};
    const float* firstMissing[2] = {nullptr, table.data()};
    const float* secondMissing[2] = {table.data(), nullptr};
    const uint8_t kinds[1] = {1};
    const Block samples{};
    std::array<int16_t, 64> out;
    out.fill(kCanary);
    EXPECT_EQ(d.opt->Transform(samples.data(), out.data(), 1, nullptr, both), -2);
    EXPECT_EQ(d.opt->Transform(samples.data(), out.data(), 1, kinds, nullptr), -2);
    EXPECT_EQ(d.opt->Transform(samples.data(), out.data(), 1, kinds, firstMissing), -2);
    EXPECT_EQ(d.opt->Transform(samples.data(), out.data(), 1, kinds, secondMissing), -2);
    EXPECT_EQ(d.opt->Transform(samples.data(), out.data(), 0, nullptr, nullptr), -2);  // with the array checks
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == kCanary; }));
    // Not initialised still comes first.
    d.opt->initialized = 0;
    EXPECT_EQ(d.opt->Transform(samples.data(), out.data(), 1, nullptr, nullptr), -1);
    // The zigzag routine and mode 1 read neither.
    auto zz = MakeForward(8, false, 0, 1);
    auto mode1 = MakeForward(8, false, 1, 3);
    EXPECT_EQ(zz->Transform(samples.data(), out.data(), 1, nullptr, nullptr), 0);
    EXPECT_EQ(mode1->Transform(samples.data(), out.data(), 1, nullptr, nullptr), 0);
}

}  // namespace

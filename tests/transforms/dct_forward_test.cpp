// Forward DCT objects: known answers in every form and mode, the portable routines against
// the orthonormal DCT in double precision over the whole input domain, the output orders, and
// the batch walk (block placement, in place, nothing to do).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// Checks the forward DCT objects against fixed answers, against a double-precision reference and
// across batch calls. kRoutines lists the variants; MakeForward builds an object for one of them
// and RunForward puts a single block through it. Results come back in zigzag order unless a test
// asks otherwise, so FromZigzag restores index 8v + u before coefficients are looked up by
// frequency. The batch tests fill the output with kCanary, so a write outside the expected blocks
// shows.
constexpr int16_t kCanary = 0x5A5A;

// Natural order (8v + u) from zigzag output.
Block FromZigzag(const Block& zz) {
    Block nat{};
    for (int p = 0; p < 64; ++p) nat[DVScanOrder88[p]] = zz[static_cast<size_t>(p)];
    return nat;
}

Block Flat(int16_t c) {
    Block b;
    b.fill(c);
    return b;
}

// Columns 0 to 3 hold c and columns 4 to 7 hold -c in every row. Equal rows leave only vertical
// frequency 0, and the odd symmetry about the middle leaves only odd horizontal ones.
Block LeftRight(int16_t c) {
    Block b;
    for (int i = 0; i < 64; ++i) b[static_cast<size_t>(i)] = (i % 8) < 4 ? c : static_cast<int16_t>(-c);
    return b;
}

// Every routine: 8-bit modes 0 and 1 and the 10-bit routine, portable and SSE2.
struct Routine {
    int bits;
    int32_t mode;
    bool portable;
    const char* name;
};
constexpr Routine kRoutines[] = {
    {8, 0, true, "8-bit mode 0 portable"}, {8, 0, false, "8-bit mode 0 SSE2"}, {8, 1, true, "8-bit mode 1 portable"},
    {8, 1, false, "8-bit mode 1 SSE2"},    {10, 0, true, "10-bit portable"},   {10, 0, false, "10-bit SSE2"},
};

TEST(ForwardDCTKnownAnswers, FlatBlocksGiveEightTimesTheSampleAndNothingElse) {
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        auto dct = MakeForward(r.bits, r.portable, r.mode);
        const std::vector<int16_t> values = r.bits == 8 ? std::vector<int16_t>{-128, -1, 0, 1, 100, 127}
                                                        : std::vector<int16_t>{-512, -1, 1, 300, 511};
        for (const int16_t c : values) {
            const Block out = RunForward(*dct, Flat(c));
            // The orthonormal DC term is the sum of 64 equal samples divided by 8, so -128 gives
            // -1024 and 511 gives 4088.
            EXPECT_EQ(out[0], 8 * c) << c;
            EXPECT_TRUE(std::all_of(out.begin() + 1, out.end(), [](int16_t v) { return v == 0; })) << c;
        }
    }
}

TEST(ForwardDCTKnownAnswers, LeftAndRightHalvesGiveTheOddHorizontalFrequencies) {
    for (const Routine& r : kRoutines) {
        SCOPED_TRACE(r.name);
        auto dct = MakeForward(r.bits, r.portable, r.mode);
        const bool tenBit = r.bits == 10;
        const Block nat = FromZigzag(RunForward(*dct, LeftRight(tenBit ? 400 : 100)));
        // The exact first coefficient for 400 is about 2899.6, yet 2899 is expected: these are the
        // integer routines' own results, within one of the exact values, not the nearest integers.
        const std::array<int16_t, 4> expected =
            tenBit ? std::array<int16_t, 4>{2899, -1018, 680, -577} : std::array<int16_t, 4>{725, -255, 170, -144};
        for (int k = 0; k < 4; ++k) EXPECT_EQ(nat[static_cast<size_t>(2 * k + 1)], expected[static_cast<size_t>(k)]);
        EXPECT_EQ(std::count(nat.begin(), nat.end(), int16_t{0}), 60);
    }
}

TEST(ForwardDCTKnownAnswers, TenBitNaturalOutputPortableAsIsSimdTimesEight) {
    for (const bool portable : {true, false}) {
        auto dct = MakeForward(10, portable, 0, 0);
        const Block out = RunForward(*dct, LeftRight(400));
        // The SSE2 natural output carries three extra bits of scale; 2899 * 8 = 23192 still fits
        // in 16 bits.
        const int scale = portable ? 1 : 8;
        EXPECT_EQ(out[1], 2899 * scale);
        EXPECT_EQ(out[3], -1018 * scale);
        EXPECT_EQ(out[5], 680 * scale);
        EXPECT_EQ(out[7], -577 * scale);
        // SetMode changes nothing on a 10-bit object.
        EXPECT_EQ(dct->SetMode(1), 0);
        EXPECT_EQ(RunForward(*dct, LeftRight(400)), out);
    }
}

// Random blocks over the domain, plus blocks of only the two extremes (random patterns and the
// sign patterns of every basis function, which drive each coefficient to its largest size).
std::vector<Block> DomainBlocks(int bits, int randomCount) {
    const int lo = bits == 8 ? -128 : -512, hi = bits == 8 ? 127 : 511;
    std::vector<Block> blocks;
    Lcg rng(0xD0C7 + static_cast<uint64_t>(bits));
    for (int n = 0; n < randomCount; ++n) {
        Block b;
        const bool extremes = n % 4 == 3;
        for (auto& s : b) s = static_cast<int16_t>(extremes ? (rng.Next() & 1 ? hi : lo) : rng.Uniform(lo, hi));
        blocks.push_back(b);
    }
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            Block plus, minus;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const double basis = std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
                    // Giving each sample the sign of the basis function makes all 64 products add
                    // up with one sign. For u = v = 0 this is a flat block: 127 throughout gives
                    // 1016 and, in minus, -128 throughout gives -1024.
                    plus[static_cast<size_t>(8 * y + x)] = static_cast<int16_t>(basis >= 0 ? hi : lo);
                    minus[static_cast<size_t>(8 * y + x)] = static_cast<int16_t>(basis >= 0 ? lo : hi);
                }
            }
            blocks.push_back(plus);
            blocks.push_back(minus);
        }
    }
    return blocks;
}

TEST(ForwardDCTOracle, PortableRoutinesWithinOneOfTheOrthonormalDCT) {
    for (const Routine& r : kRoutines) {
        if (!r.portable) continue;
        SCOPED_TRACE(r.name);
        auto dct = MakeForward(r.bits, true, r.mode);
        double worst = 0;
        // 4000 random blocks and 64 * 2 sign patterns make 4128 per routine. The worst error over
        // all coefficients is judged once instead of failing for each one.
        for (const Block& b : DomainBlocks(r.bits, 4000)) {
            const Block nat = FromZigzag(RunForward(*dct, b));
            const auto exact = dct_test::OrthonormalDCT(b.data());
            for (int i = 0; i < 64; ++i)
                worst = std::max(worst, std::abs(nat[static_cast<size_t>(i)] - exact[static_cast<size_t>(i)]));
        }
        EXPECT_LE(worst, 1.0);
    }
}

TEST(ForwardDCTOrders, PortableRawAndNaturalOrdersAreTheZigzagCoefficientsRearranged) {
    Lcg rng(77);
    Block b;
    for (auto& s : b) s = static_cast<int16_t>(rng.Uniform(-128, 127));
    // Three-bit reversal: 1 is 001 and becomes 100, so j = 1 stands for vertical frequency 4.
    constexpr int kRev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (const Routine& r : kRoutines) {
        if (!r.portable) continue;
        SCOPED_TRACE(r.name);
        auto zz = MakeForward(r.bits, true, r.mode, 1);
        auto other = MakeForward(r.bits, true, r.mode, 0);
        auto two = MakeForward(r.bits, true, r.mode, 2);
        const Block nat = FromZigzag(RunForward(*zz, b));
        const Block out = RunForward(*other, b);
        EXPECT_EQ(RunForward(*two, b), RunForward(*zz, b));  // any nonzero value: zigzag
        // Among the portable routines only 8-bit mode 0 has the raw order: transposed, with the
        // vertical frequency bit-reversed within each group of eight. The others give natural
        // order for 0.
        if (r.bits == 8 && r.mode == 0) {
            // Raw: index 8u + j holds C(rev3(j), u).
            for (int u = 0; u < 8; ++u)
                for (int j = 0; j < 8; ++j)
                    EXPECT_EQ(out[static_cast<size_t>(8 * u + j)], nat[static_cast<size_t>(8 * kRev3[j] + u)]);
            EXPECT_EQ(out[1], nat[8 * 4]);  // C(4, 0)
            EXPECT_EQ(out[8], nat[1]);      // C(0, 1)
        } else {
            EXPECT_EQ(out, nat);
        }
    }
}

// The batch walk, the same for every routine.
class ForwardBatch : public ::testing::TestWithParam<Routine> {};

TEST_P(ForwardBatch, UnitsOfBlocksLandInOrderAndNothingAfter) {
    const Routine r = GetParam();
    auto dct = MakeForward(r.bits, r.portable, r.mode);
    dct->blocksPerUnit = 3;
    Lcg rng(5);
    std::vector<int16_t> samples(64 * 6);
    for (auto& s : samples) s = static_cast<int16_t>(rng.Uniform(-128, 127));
    // Two units of three blocks make six; the seventh block of room must keep its canary.
    std::vector<int16_t> out(64 * 7, kCanary);
    // Zigzag output needs neither block kinds nor divisor tables, so both pointers may be null.
    ASSERT_EQ(dct->Transform(samples.data(), out.data(), 2, nullptr, nullptr), 0);
    auto single = MakeForward(r.bits, r.portable, r.mode);
    for (int b = 0; b < 6; ++b) {
        Block in, got;
        std::copy_n(samples.begin() + 64 * b, 64, in.begin());
        std::copy_n(out.begin() + 64 * b, 64, got.begin());
        EXPECT_EQ(got, RunForward(*single, in)) << b;
    }
    EXPECT_TRUE(std::all_of(out.begin() + 64 * 6, out.end(), [](int16_t v) { return v == kCanary; }));

    // In place: the same coefficients.
    std::vector<int16_t> inPlace = samples;
    // Source and destination are the same array, so a routine must not overwrite samples of a
    // block that it still has to read.
    ASSERT_EQ(dct->Transform(inPlace.data(), inPlace.data(), 2, nullptr, nullptr), 0);
    EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.end(), out.begin()));
}

TEST_P(ForwardBatch, NothingToDoAnswersZeroAndWritesNothing) {
    const Routine r = GetParam();
    auto dct = MakeForward(r.bits, r.portable, r.mode);
    // Samples of 3 would give 24 at index 0, so an unwanted transform could not pass for the
    // canary.
    std::vector<int16_t> samples(64, 3), out(64, kCanary);
    EXPECT_EQ(dct->Transform(samples.data(), out.data(), 0, nullptr, nullptr), 0);
    // The last value is INT32_MIN, spelled this way because 2147483648 does not fit an int. Five
    // times it overflows 32 bits, and the buffers hold only one block, so such a count must stop
    // the call before any block is touched.
    for (const int32_t perUnit : {0, -1, -2147483647 - 1}) {
        dct->blocksPerUnit = perUnit;
        EXPECT_EQ(dct->Transform(samples.data(), out.data(), 5, nullptr, nullptr), 0);
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == kCanary; }));
}

INSTANTIATE_TEST_SUITE_P(AllRoutines, ForwardBatch, ::testing::ValuesIn(kRoutines),
                         [](const ::testing::TestParamInfo<Routine>& param) {
                             std::string n = param.param.name;
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs the names distinct: 8-bit mode 0 SSE2 becomes
                             // 8_bit_mode_0_SSE2.
                             std::replace_if(n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return n;
                         });

}  // namespace

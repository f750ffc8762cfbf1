// SSE2 full-resolution inverse DCT objects: each against a scalar lane model written from its
// steps (random blocks over the whole 16-bit range, every option), the 10-bit twin against the
// portable class where they agree, block skipping, misaligned arrays, and known answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/dct_test_support.h"
#include "tests/support/kernels_test_support.h"
#include "tests/support/yuv8lines_canary.h"
#include "transforms/dct_inverse_full.h"
#include "transforms/dct_tables.h"

namespace {

using namespace dct_test;  // Block, Natural, MakeInverse, RunInverse, ModerateBlock
using kernels_test::Lcg;
using yuv8lines_test::GuardedRaster;

#if defined(__SANITIZE_ADDRESS__)
// The 8-bit test runs 32 * 3 * 2 = 192 option combinations, so this count means up to 11520 blocks
// there against 57600 with the larger value.
constexpr int kBlocksPerCombination = 60;
#else
constexpr int kBlocksPerCombination = 300;
#endif

// ---------------------------------------------------------------------------------------
// Lane models.

int Sat16(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); }

// The butterfly in one of three arithmetics: 16-bit lanes with saturating products (8-bit
// twin), 32-bit wrap (10-bit first pass), 32-bit wrap with four halved products (second pass).
enum class Lane { kSat16, kWrap32, kWrap32Halved };

// The input is in bit-reversed frequency order: x[0..3] hold frequencies 0, 4, 2, 6 and x[4..7]
// hold 1, 5, 3, 7. The first half gives the even part a and the second the odd part g. The order
// of the roundings, wraps and clamps is part of the model; an algebraically equal rearrangement
// would no longer match bit for bit.
void ModelButterfly(Lane lane, const int x[8], int y[8]) {
    const bool narrow = lane == Lane::kSat16;
    // Sums wrap in all three arithmetics, whereas only the narrow products saturate. In 16-bit
    // lanes 30000 + 10000 becomes -25536, while a product above 32767 stays at 32767.
    auto wrap = [&](int64_t v) { return narrow ? W16(v) : W32(v); };
    auto mul = [&](int64_t v, int c, int s) {
        if (narrow) return Sat16((v * c + (int64_t{1} << (s - 1))) >> s);
        // Multiplying as unsigned gives the low 32 bits of the product without signed overflow.
        // W32 then reads them as signed, so the right shift rounds toward minus infinity as a lane
        // would.
        return W32(static_cast<int64_t>(static_cast<uint32_t>(v) * static_cast<uint32_t>(c)) +
                   (int64_t{1} << (s - 1))) >> s;
    };
    auto halved = [&](int64_t v, int c, int s) {
        // Halving first and shifting one bit less keeps the scale but drops the lowest bit of v.
        // For v = 5, c = 17734 and s = 15 the full product rounds to 3, the halved one to 2, so
        // the two forms are not interchangeable.
        return lane == Lane::kWrap32Halved ? mul(static_cast<int32_t>(v) >> 1, c, s - 1) : mul(v, c, s);
    };
    const int m = mul(wrap(x[2] + x[3]), 23170, 15);
    const int p1 = halved(wrap(x[2] + m), 17734, 15), p2 = mul(wrap(x[2] - m), 21407, 14);
    const int s0 = wrap(x[0] + x[1]), s1 = wrap(x[0] - x[1]);
    const int a[4] = {wrap(s0 + p1), wrap(s1 + p2), wrap(s1 - p2), wrap(s0 - p1)};
    const int h1 = wrap(x[4] + x[6]), h3 = wrap(x[5] + x[7]);
    const int n = mul(wrap(x[5] + x[6]), 23170, 15), k = mul(wrap(h1 + h3), 23170, 15);
    const int q0 = wrap(x[4] + n), q1 = wrap(x[4] - n);
    const int g1 = halved(wrap(h1 + k), 17734, 15), g2 = mul(wrap(h1 - k), 21407, 14);
    const int g[4] = {halved(wrap(q0 + g1), 16705, 15), halved(wrap(q1 + g2), 19705, 15),
                      mul(wrap(q1 - g2), 29490, 15), mul(wrap(q0 - g1), 20995, 13)};
    for (int i = 0; i < 4; ++i) {
        // The even part is symmetric about the middle of the eight outputs and the odd part
        // antisymmetric, so one sum and one difference give outputs i and 7 - i.
        y[i] = wrap(a[i] + g[i]);
        y[7 - i] = wrap(a[i] - g[i]);
    }
}

using Values = std::array<int, 64>;

Values Reordered(const Values& in, int (*index)(int)) {
    Values out{};
    // The index function maps a destination to its source. Passing a table meant for the opposite
    // direction would apply the inverse permutation.
    for (int p = 0; p < 64; ++p) out[static_cast<size_t>(p)] = in[static_cast<size_t>(index(p))];
    return out;
}
// The permutation is its own inverse: internal index 1 is natural position 32 and the other way
// round. It therefore converts in both directions, and applying it twice changes nothing.
int Reverse(int p) { return IDCTBitReverseTable[static_cast<size_t>(p)]; }
// Goes from an internal position to the natural one and from there to its zigzag index, so that
// Reordered can fetch the coefficient from a zigzag block.
int ZigzagToInternal(int p) { return ZigzagOrderTable[static_cast<size_t>(Reverse(p))]; }

// Both passes on Z (internal order): out[8r + n].
Values ModelPasses(const Values& Z, Lane first, Lane second, int (*between)(int)) {
    // The first pass runs over j for each k, and P[k][n] holds its results. As n becomes the
    // column of the output, j is the horizontal frequency index: internal order is transposed with
    // respect to natural order, and the result comes out row by row without a further
    // transposition.
    int P[8][8];
    for (int k = 0; k < 8; ++k) {
        int x[8];
        for (int j = 0; j < 8; ++j) x[j] = Z[static_cast<size_t>(8 * j + k)];
        ModelButterfly(first, x, P[k]);
    }
    Values out{};
    for (int n = 0; n < 8; ++n) {
        int x[8], y[8];
        // The hand-over between the passes is a parameter because it differs: the 8-bit model
        // passes values on unchanged, the 10-bit one halves them with rounding and saturates to 16
        // bits.
        for (int k = 0; k < 8; ++k) x[k] = between(P[k][n]);
        ModelButterfly(second, x, y);
        for (int r = 0; r < 8; ++r) out[static_cast<size_t>(8 * r + n)] = y[r];
    }
    return out;
}

// The stored values of one block of the 8-bit twin (steps 1-9).
Block ModelOpt8(const CInverseDCT& d, const Block& in, const uint16_t* weights, bool planar) {
    Values c{};
    for (size_t s = 0; s < 64; ++s) c[s] = in[s];
    if (d.weightingMode == 1)
        for (size_t s = 0; s < 64; ++s) c[s] = Sat16(int64_t{c[s]} * static_cast<int16_t>(weights[s]));
    Values Z = d.zigzagInput == 1 ? Reordered(c, ZigzagToInternal) : c;
    // Works on the result of the zigzag step and does not replace it. With both options set the
    // two reversals cancel, and a zigzag block ends up in natural positions.
    if (d.naturalOrderInput == 1) Z = Reordered(Z, Reverse);
    if (d.saturateInput == 1)
        for (auto& z : Z) z = W16(std::clamp(z, -1024, 1023) * (d.rawOutput == 1 ? 8 : 16));
    if (d.mismatchControl == 1) {
        // The sum is formed as eight 16-bit column sums that wrap one by one and are then added in
        // full width, so the order of adding matters for large coefficients.
        int64_t total = 0;
        for (int k = 0; k < 8; ++k) {
            int64_t column = 0;
            for (int j = 0; j < 8; ++j) column += Z[static_cast<size_t>(8 * j + k)];
            total += W16(column);
        }
        // A total of 32 has bit 4 clear and flips that bit in the last coefficient; 48 has it set
        // and leaves the block alone. The step comes after the scaling and before the prescale, so
        // it sees the scaled coefficients.
        if (((total < 0 ? -total : total) & 16) == 0) Z[63] ^= 16;
    }
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
            // Indices 0 and 1 are frequencies 0 and 4. The prescale below multiplies by 1 - K /
            // 65536: about 0.5 when both indices are low, 0.707 when one is, and nearly 1
            // otherwise.
            const int K = (j < 2) + (k < 2) == 2 ? 32767 : (j < 2) + (k < 2) == 1 ? 19200 : 8;
            int& z = Z[static_cast<size_t>(8 * j + k)];
            const int d2 = W16(2 * z);
            // Doubling and halving around the high product sets the rounding. For z = 1600 and K =
            // 32767, d2 is 3200, the product contributes 1599 and z becomes 1601 >> 1 = 800.
            // Beyond 16383 the doubling wraps.
            z = W16(d2 - ((d2 * K) >> 16)) >> 1;
        }
    const Values y = ModelPasses(Z, Lane::kSat16, Lane::kSat16, [](int v) { return v; });
    Block out{};
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            // Odd rows get a rounding term one smaller, so exact halves go up in even rows and
            // down in odd ones.
            const int v = y[static_cast<size_t>(8 * r + n)], odd = r & 1;
            int p;
            if (d.rawOutput == 1) {
                p = W16(v + 16 - odd) >> 5;
                if (planar) p = W16(p * 4);
            } else {
                // 8224 is the level 128 * 64 = 8192 plus the half, 32. For v = 800 an even row
                // gives 9024 >> 6 = 141 and an odd row 9023 >> 6 = 140.
                p = W16(v + 8224 - odd) >> 6;
                // A rawOutput of 2 falls between the two forms here: the level is added as for 0,
                // but the sample is not clamped.
                if (d.rawOutput == 0) p = std::clamp(p, 0, 255);
                p = W16(p * (planar ? 4 : 64));
            }
            out[static_cast<size_t>(8 * r + n)] = static_cast<int16_t>(p);
        }
    return out;
}

// The stored values of one block of the 10-bit twin.
Block ModelOpt10(const CInverseDCT& d, const Block& in, const uint16_t* weights, bool planar) {
    Values Z{};
    for (size_t s = 0; s < 64; ++s) Z[s] = in[s];
    if (d.weightingMode == 1) {
        Values t{};
        // The shift by 3 comes before the saturation, so a product up to eight times the 16-bit
        // range survives. The weight index is again the input position, and the zigzag reordering
        // follows.
        for (size_t s = 0; s < 64; ++s) t[s] = Sat16((int64_t{Z[s]} * static_cast<int16_t>(weights[s])) >> 3);
        Z = Reordered(t, ZigzagToInternal);
    }
    // Also applies after a weighted block has been reordered from zigzag, so with both options set
    // the two reversals cancel here too.
    if (d.naturalOrderInput == 1) Z = Reordered(Z, Reverse);
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
            const int low = (j < 2) + (k < 2);
            // Divided by 32768 these are 0.5, about 0.707 and just under 1, again by how many of
            // the two indices are 0 or 1.
            const int64_t F = low == 2 ? 16384 : low == 1 ? 23168 : 32767;
            // Computed in 64 bits and not cut to 16 afterwards: 32767 becomes 262136 with the
            // factor one half. The first pass needs its 32-bit lanes for such values.
            Z[static_cast<size_t>(8 * j + k)] = static_cast<int>((16 * Z[static_cast<size_t>(8 * j + k)] * F + 16384) >> 15);
        }
    const Values y = ModelPasses(Z, Lane::kWrap32, Lane::kWrap32Halved,
                                 [](int v) { return Sat16(W32(int64_t{v} + 1) >> 1); });
    Block out{};
    for (int r = 0; r < 8; ++r)
        for (int n = 0; n < 8; ++n) {
            // Rows 1 and 4 round an exact half up, the others down. For v = 400 in raw form this
            // is 416 >> 5 = 13 against 415 >> 5 = 12.
            const int v = y[static_cast<size_t>(8 * r + n)], R = r == 1 || r == 4 ? 16 : 15;
            // Only the value 1 selects raw output; 2 behaves like 0. The offset 16384 is the level
            // 512 * 32, and raw values are stored the same way in both layouts.
            const int p = d.rawOutput == 1 ? W16(W32(int64_t{v} + R) >> 5)
                                           : std::clamp(W32(int64_t{v} + 16384 + R) >> 5, 0, 1023) * (planar ? 1 : 16);
            out[static_cast<size_t>(8 * r + n)] = static_cast<int16_t>(p);
        }
    return out;
}

// ---------------------------------------------------------------------------------------

// Two weight tables: mostly small, sometimes large enough to saturate, sometimes negative
// (read as signed).
std::array<uint16_t, 64> RandomWeights(Lcg& rng) {
    std::array<uint16_t, 64> w;
    // The style is drawn once for a table, so a table is small or large as a whole and whole
    // blocks go through without saturation in the first two styles.
    const int style = rng.Uniform(0, 3);
    for (auto& v : w)
        v = static_cast<uint16_t>(style < 2 ? rng.Uniform(1, 40) : style == 2 ? rng.Uniform(0, 65535) : rng.Uniform(0, 2000));
    return w;
}

// Block 0 of a unit placed as a 16x16 area at (0, 0) of 64 x 16 planes: its rows, a luma line
// apart for kind 1, half a luma line apart (the chroma pitch) for other kinds.
constexpr int kPlaneW = 64, kPlaneH = 16;
Block ReadPlanarBlockZero(const GuardedRaster& raster, bool lumaKind) {
    Block b;
    for (int r = 0; r < 8; ++r)
        std::memcpy(&b[static_cast<size_t>(8 * r)], raster.data() + (lumaKind ? 2 : 1) * kPlaneW * r, 16);
    return b;
}

struct Options {
    uint32_t weighting, zigzag, natural, saturate, mismatch, raw;
    bool planar;
};

std::string Describe(const Options& o) {
    char text[64];
    std::snprintf(text, sizeof text, "w%u z%u n%u s%u m%u r%u %s", o.weighting, o.zigzag, o.natural, o.saturate,
                  o.mismatch, o.raw, o.planar ? "planar" : "buffer");
    return text;
}

// Runs the twin on random blocks with the given options against its model.
void CompareWithModel(int bits, const Options& o, Lcg& rng) {
    auto dct = MakeInverse(bits, false);
    dct->weightingMode = o.weighting;
    dct->zigzagInput = o.zigzag;
    dct->naturalOrderInput = o.natural;
    dct->saturateInput = o.saturate;
    dct->mismatchControl = o.mismatch;
    dct->rawOutput = o.raw;
    if (o.planar) {
        dct->outputLayout = 1;
        dct->planeWidth = kPlaneW;
        dct->planeHeight = kPlaneH;
    }
    const IDCTPlacement placement{0, 0, 0};
    // Only the first entry matters, as each call transforms a single block. Varying it covers the
    // choice of weight table and, in the planar layout, of the pitch.
    const uint8_t kinds[8] = {static_cast<uint8_t>(rng.Uniform(1, 4)), 1, 1, 1, 2, 2, 2, 2};
    const auto luma = RandomWeights(rng), chroma = RandomWeights(rng);
    dct->lumaWeights = luma.data();
    dct->chromaWeights = chroma.data();
    // Kind 4 in the first position selects the luma weights in the 10-bit class only. Its pitch
    // stays that of chroma, which is why the read-back below tests for kind 1 alone.
    const bool lumaWeights = kinds[0] == 1 || (bits == 10 && kinds[0] == 4);
    int mismatches = 0;
    // Stops after three differing blocks, so a broken step does not flood the log in every
    // combination.
    for (int n = 0; n < kBlocksPerCombination && mismatches < 3; ++n) {
        Block in;
        kernels_test::RandomCoefficientBlock(rng, in.data());
        if (n % 5 == 0)  // DV-scale coefficients as a coder hands them over
            for (auto& v : in) v = static_cast<int16_t>(v / 16);
        const Block expected = bits == 8 ? ModelOpt8(*dct, in, lumaWeights ? luma.data() : chroma.data(), o.planar)
                                         : ModelOpt10(*dct, in, lumaWeights ? luma.data() : chroma.data(), o.planar);
        Block got;
        if (o.planar) {
            GuardedRaster raster(2 * kPlaneW * kPlaneH * 2);
            // A failed ASSERT leaves only this helper; the caller goes on with the next option
            // combination.
            ASSERT_EQ(dct->Transform(in.data(), raster.data(), 1, kinds, &placement), 0);
            got = ReadPlanarBlockZero(raster, kinds[0] == 1);
        } else {
            ASSERT_EQ(dct->Transform(in.data(), got.data(), 1, kinds, nullptr), 0);
        }
        if (got != expected) {
            ++mismatches;
            ADD_FAILURE() << "block " << n << " kind " << int(kinds[0]);
        }
    }
}

TEST(InverseDCTTwins, EightBitTwinEqualsItsLaneModelInEveryOptionCombination) {
    Lcg rng(41);
    // Each of the five low bits is one option. The value 19, for instance, switches on weighting,
    // zigzag input and mismatch control. The generator runs on through all combinations, so adding
    // or removing one changes the blocks of those after it.
    for (uint32_t bitsOfOptions = 0; bitsOfOptions < 32; ++bitsOfOptions)
        for (const uint32_t raw : {0u, 1u, 2u})
            for (const bool planar : {false, true}) {
                const Options o{bitsOfOptions & 1, bitsOfOptions >> 1 & 1, bitsOfOptions >> 2 & 1,
                                bitsOfOptions >> 3 & 1, bitsOfOptions >> 4 & 1, raw, planar};
                SCOPED_TRACE(Describe(o));
                CompareWithModel(8, o, rng);
            }
}

TEST(InverseDCTTwins, TenBitTwinEqualsItsLaneModel) {
    Lcg rng(42);
    for (uint32_t bitsOfOptions = 0; bitsOfOptions < 4; ++bitsOfOptions)
        for (const uint32_t raw : {0u, 1u, 2u})
            for (const bool planar : {false, true}) {
                // zigzagInput, saturateInput and mismatchControl are the 8-bit twin's alone.
                const Options o{bitsOfOptions & 1, 1, bitsOfOptions >> 1 & 1, 1, 1, raw, planar};
                SCOPED_TRACE(Describe(o));
                CompareWithModel(10, o, rng);
            }
}

// ---------------------------------------------------------------------------------------
// 10-bit twin against the portable class.

TEST(InverseDCTTwins, TenBitTwinEqualsThePortableClassOnModerateBlocks) {
    auto base = MakeInverse(10, true);
    auto opt = MakeInverse(10, false);
    Lcg rng(43);
    constexpr int kUnits = 40;
    std::vector<int16_t> coefficients(64 * 8 * kUnits);
    for (int b = 0; b < 8 * kUnits; ++b) {
        const Natural X = ModerateBlock(rng);
        // The values are stored as drawn, without reordering. Each of the two input orders then
        // reads the same numbers as different frequencies, but the two classes must agree in both.
        for (size_t q = 0; q < 64; ++q) coefficients[64 * static_cast<size_t>(b) + q] = static_cast<int16_t>(X[q]);
    }
    const uint8_t kinds[8] = {1, 1, 1, 1, 2, 2, 3, 3};
    for (const uint32_t natural : {0u, 1u}) {
        for (const uint32_t raw : {0u, 1u}) {
            SCOPED_TRACE("natural " + std::to_string(natural) + " raw " + std::to_string(raw));
            base->naturalOrderInput = opt->naturalOrderInput = natural;
            base->rawOutput = opt->rawOutput = raw;
            // Block buffer: every block of the batch.
            base->outputLayout = opt->outputLayout = 0;
            std::vector<int16_t> want(coefficients.size()), got(coefficients.size());
            ASSERT_EQ(base->Transform(coefficients.data(), want.data(), 8 * kUnits, kinds, nullptr), 0);
            ASSERT_EQ(opt->Transform(coefficients.data(), got.data(), 8 * kUnits, kinds, nullptr), 0);
            EXPECT_EQ(got, want);
            // Planar: one unit at a time, each placement case the two forms share.
            base->outputLayout = opt->outputLayout = 1;
            base->planeWidth = opt->planeWidth = 64;
            base->planeHeight = opt->planeHeight = 32;
            for (int unit = 0; unit < kUnits; ++unit) {
                // Units take turns through area, single band and field. Both flags are never set
                // together, because there the portable class uses a band and the twin splits its
                // blocks.
                const IDCTPlacement placement{static_cast<uint32_t>(unit % 3 == 1), 2 * (8 * 64 + 16),
                                              static_cast<uint32_t>(unit % 3 == 2)};
                GuardedRaster a(4 * 64 * 32), b(4 * 64 * 32);
                const int16_t* unitCoefficients = coefficients.data() + 64 * 8 * unit;
                ASSERT_EQ(base->Transform(unitCoefficients, a.data(), 8, kinds, &placement), 0);
                ASSERT_EQ(opt->Transform(unitCoefficients, b.data(), 8, kinds, &placement), 0);
                // Compares whole rasters, so bytes that one class writes and the other leaves
                // alone count as a difference too.
                ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size()), 0) << "unit " << unit;
            }
        }
    }
}

TEST(InverseDCTTwins, TenBitTwinWeightsInInputOrderAgainstThePortableNaturalOrderWeights) {
    // Portable: Z = c[zigzag(q)] w[q] at S = 2. Twin: Z = (c[s] w'[s]) >> 3 at S = 16 with
    // w'[zigzag(q)] = w[q]: equal when every product is a multiple of 8 within 16 bits.
    auto base = MakeInverse(10, true);
    auto opt = MakeInverse(10, false);
    std::array<uint16_t, 64> natural, inputOrder, other;
    for (size_t q = 0; q < 64; ++q) {
        // The weights are 8, 16, 24 and 32, so the twin's shift by 3 loses nothing. For c = 37 and
        // w = 32 the product is 1184; the portable class gets 1184 * 2 = 2368 and the twin 148 *
        // 16 = 2368.
        natural[q] = static_cast<uint16_t>(8 * (1 + q % 4));
        inputOrder[static_cast<size_t>(ZigzagOrderTable[q])] = natural[q];
    }
    // An all-zero chroma table makes a wrong choice visible, as any block weighted with it turns
    // into the flat 8192 of a zero block.
    other.fill(0);
    base->weightingMode = opt->weightingMode = 1;
    base->lumaWeights = natural.data();
    opt->lumaWeights = inputOrder.data();
    base->chromaWeights = opt->chromaWeights = other.data();
    Lcg rng(44);
    for (int n = 0; n < 500; ++n) {
        Block in{};
        in[0] = static_cast<int16_t>(rng.Uniform(-100, 100));
        for (int i = 0; i < 5; ++i) in[static_cast<size_t>(rng.Uniform(1, 63))] = static_cast<int16_t>(rng.Uniform(-37, 37));
        ASSERT_EQ(RunInverse(*opt, in, 1), RunInverse(*base, in, 1)) << n;
        // blockKinds[0] == 4 gives every block the luma weights; otherwise kind 4 is chroma.
        ASSERT_EQ(RunInverse(*opt, in, 4), RunInverse(*base, in, 1)) << n;
        // Here kind 4 stands second, after a block of kind 2, and must take the chroma table. The
        // first block is zero anyway, so only the second half of the output says something.
        const std::array<uint8_t, 8> kinds = {2, 4, 4, 4, 4, 4, 4, 4};
        std::vector<int16_t> two(128, 0);
        std::copy(in.begin(), in.end(), two.begin() + 64);
        std::vector<int16_t> out(128);
        ASSERT_EQ(opt->Transform(two.data(), out.data(), 2, kinds.data(), nullptr), 0);
        ASSERT_TRUE(std::all_of(out.begin() + 64, out.end(), [](int16_t v) { return v == 8192; }));
    }
}

// ---------------------------------------------------------------------------------------
// Known answers and the walk.

TEST(InverseDCTTwins, KnownAnswers) {
    // 10-bit: the exact prescale keeps 32767 x 4 where the portable class wraps to -1.
    Block big{};
    big[0] = big[1] = big[8] = big[9] = 32767;
    auto opt10 = MakeInverse(10, false), base10 = MakeInverse(10, true);
    opt10->rawOutput = base10->rawOutput = 1;
    const Block twin = RunInverse(*opt10, big), portable = RunInverse(*base10, big);
    for (const size_t n : {0u, 3u, 4u, 7u}) {
        // Each coefficient is prescaled to 262136. The first pass adds two of them, and the halved
        // sum saturates to 32767. The second pass gives 65534, and (65534 + 15) >> 5 = 2048.
        EXPECT_EQ(twin[n], 2048) << n;
        EXPECT_EQ(portable[n], -1) << n;
    }
    // 8-bit: no factor 16 on the input.
    auto opt8 = MakeInverse(8, false);
    // The prescale halves 1600 to 800, which lands on the rounding boundary and splits the rows
    // into 141 and 140. The input 100 becomes 50, and (50 + 8224) >> 6 = 129 in every row.
    const Block at1600 = RunInverse(*opt8, [] { Block b{}; b[0] = 1600; return b; }());
    const Block at100 = RunInverse(*opt8, [] { Block b{}; b[0] = 100; return b; }());
    for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(at1600[i], ((i / 8) % 2 == 0 ? 141 : 140) * 64) << i;
        EXPECT_EQ(at100[i], 129 * 64) << i;
    }
}

TEST(InverseDCTTwins, MismatchControlFlipsBitFourOfTheLastCoefficientOnlyWhenItIsClear) {
    // Raw output (five fraction bits) shows the change of the highest frequency.
    auto plain = MakeInverse(8, false), controlled = MakeInverse(8, false);
    plain->rawOutput = controlled->rawOutput = 1;
    controlled->mismatchControl = 1;
    for (const int sum : {32, 48}) {
        SCOPED_TRACE(sum);
        Block in{};
        // Together with the 20 at index 63 the coefficients add up to the sum under test. Flipping
        // bit 4 of 20 gives 4.
        in[0] = static_cast<int16_t>(sum - 20);
        in[63] = 20;
        Block flipped = in;
        flipped[63] = static_cast<int16_t>(in[63] ^ 16);
        EXPECT_EQ(RunInverse(*controlled, in), RunInverse(*plain, sum == 32 ? flipped : in));
        // Shows that the flip changes the output at all; otherwise the comparison above would hold
        // whether or not the control did anything.
        EXPECT_NE(RunInverse(*plain, flipped), RunInverse(*plain, in));
    }
}

TEST(InverseDCTTwins, ZigzagAndNaturalOrderTogetherReadANaturalOrderBlockAsInternal) {
    auto both = MakeInverse(8, false), internal = MakeInverse(8, false);
    both->zigzagInput = both->naturalOrderInput = 1;
    Lcg rng(45);
    for (int n = 0; n < 100; ++n) {
        Block natural;
        kernels_test::RandomCoefficientBlock(rng, natural.data());
        Block zigzag;
        // Writes the natural block out in zigzag sequence. The object under test undoes exactly
        // this, so its result must equal reading the natural block as if it were in internal
        // order.
        for (size_t q = 0; q < 64; ++q) zigzag[static_cast<size_t>(ZigzagOrderTable[q])] = natural[q];
        ASSERT_EQ(RunInverse(*both, zigzag), RunInverse(*internal, natural)) << n;
    }
}

TEST(InverseDCTTwins, SkippedBlocksLeaveTheirPlaceAndTheNextBlockReadsItsOwn) {
    Lcg rng(46);
    constexpr int kBlocks = 7;
    std::vector<int16_t> coefficients(64 * kBlocks);
    for (auto& c : coefficients) c = static_cast<int16_t>(rng.Uniform(-200, 200));
    const uint8_t kinds[8] = {1, 0, 2, 1, 1, 1, 1, 1};
    for (const int bits : {8, 10}) {
        SCOPED_TRACE(bits);
        auto opt = MakeInverse(bits, false);
        // Only the first three kinds are read, and they repeat as 1, 0, 2. Seven blocks make two
        // full units and one block of a third, so the repeat is tested past a unit boundary.
        opt->blocksPerUnit = 3;  // blocks 1 and 4 skipped (kinds[b mod 3])
        GuardedRaster out(128 * kBlocks);
        ASSERT_EQ(opt->Transform(coefficients.data(), reinterpret_cast<int16_t*>(out.data()), kBlocks, kinds, nullptr),
                  0);
        for (int b = 0; b < kBlocks; ++b) {
            Block in, got;
            std::copy_n(coefficients.begin() + 64 * b, 64, in.begin());
            std::memcpy(got.data(), out.data() + 128 * b, 128);
            if (b == 1 || b == 4) {
                // A skipped block still uses up its 128-byte slot in the output and its 64
                // coefficients in the input. Block 5, after the skipped block 4, therefore reads
                // from coefficient 320.
                for (int i = 0; i < 128; ++i) ASSERT_EQ(out[static_cast<size_t>(128 * b + i)], yuv8lines_test::kCanary);
            } else {
                EXPECT_EQ(got, RunInverse(*opt, in)) << b;
            }
        }
        EXPECT_TRUE(out.GuardsIntact());
    }
}

TEST(InverseDCTTwins, MisalignedArraysGiveTheSameResults) {
    Lcg rng(47);
    std::vector<int16_t> storage(64 * 3 + 8), weightStorage(64 + 8);
    // One element further is 2 bytes, the weights start 6 bytes in and the output is shifted by 6,
    // so the three arrays do not share one offset. The spare 8 elements in each store leave room
    // for the shift.
    int16_t* coefficients = storage.data() + 1;
    for (int i = 0; i < 64 * 3; ++i) coefficients[i] = static_cast<int16_t>(rng.Uniform(-500, 500));
    uint16_t* weights = reinterpret_cast<uint16_t*>(weightStorage.data() + 3);
    for (int i = 0; i < 64; ++i) weights[i] = static_cast<uint16_t>(rng.Uniform(1, 30));
    const uint8_t kinds[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    for (const int bits : {8, 10}) {
        for (const uint32_t weighting : {0u, 1u}) {
            SCOPED_TRACE(std::to_string(bits) + " weighting " + std::to_string(weighting));
            auto opt = MakeInverse(bits, false);
            opt->weightingMode = weighting;
            opt->lumaWeights = weights;
            GuardedRaster out(128 * 3, 6);
            ASSERT_EQ(opt->Transform(coefficients, out.data(), 3, kinds, nullptr), 0);
            // Aligned copies through the same object.
            alignas(16) std::array<uint16_t, 64> alignedWeights;
            std::copy_n(weights, 64, alignedWeights.begin());
            // The object holds a pointer, so the switch takes effect with the next call. The
            // misaligned run is already finished, and the array outlives the comparisons below.
            opt->lumaWeights = alignedWeights.data();
            for (int b = 0; b < 3; ++b) {
                Block in, got;
                std::copy_n(coefficients + 64 * b, 64, in.begin());
                std::memcpy(got.data(), out.data() + 128 * b, 128);
                EXPECT_EQ(got, RunInverse(*opt, in)) << b;
            }
            EXPECT_TRUE(out.GuardsIntact());
        }
    }
}

}  // namespace

// Half- and quarter-resolution inverse DCT objects: the portable classes against the
// orthonormal inverse in double precision sampled at the reduced positions, their known
// answers and output forms; the behaviours all four classes share (field codes, kinds, luma
// frequencies, the planar layout on canary-guarded planes against a model of the plane sites
// written from the layout rules) and the calls every class refuses without writing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/dct_test_support.h"
#include "tests/support/kernels_test_support.h"
#include "tests/support/yuv8lines_canary.h"
#include "transforms/dct_inverse_reduced.h"
#include "transforms/dct_tables.h"

namespace {

using dct_test::Block;
using dct_test::InternalOrder;
using dct_test::MakeReduced;
using dct_test::ModerateBlock;
using dct_test::Natural;
using dct_test::RunReducedBlock;
using kernels_test::Lcg;
using yuv8lines_test::GuardedRaster;

// Tests run along two paths. The portable classes are held to absolute references: a
// floating-point inverse, hand-worked words, and quarter-size results rebuilt from the same
// object's half-size output. The tests over all four classes are relative: one run is compared
// with another run of the same class, so a class need not match its neighbour bit for bit. Planar
// expectations chain the two, taking words from a block-buffer run and spreading them with
// PlaneSites. Objects are reused between runs, so each run has to set the public fields it depends
// on before calling Transform.
constexpr int16_t kFill = 0x7A7A;

using ClassUnderTest = dct_test::InverseClass;
constexpr auto& kClasses = dct_test::kInverseClasses;

Block Single(size_t index, int16_t value) {
    Block b{};
    b[index] = value;
    return b;
}

// ---------------------------------------------------------------------------------------
// Portable classes: accuracy, known answers, output forms.

// Sample (y, k) of the reduced block from the orthonormal inverse: chroma at horizontal
// positions 2k of the 8-point inverse, luma from the four lowest horizontal frequencies at
// 2k + 1/2 (the mean of the pair of positions it stands for).
double ReducedOracle(const Natural& X, bool luma, int y, int k) {
    // With x = 2k + 0.5 the luma angle (2x + 1)v*pi/16 becomes (2k + 1)v*pi/8, the basis of a
    // 4-point inverse, which is why four horizontal frequencies are enough for four output
    // columns.
    const double x = luma ? 2 * k + 0.5 : 2 * k;
    double sum = 0;
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < (luma ? 4 : 8); ++v) {
            // The zero frequency takes 1/sqrt(2) in each direction. Together with the division by
            // 4 at the end, a lone DC coefficient X gives X / 8, so 100 comes out as 12.5 at all
            // positions; the known answers below start from that figure.
            const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0, cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
            sum += cu * cv * X[static_cast<size_t>(8 * u + v)] * std::cos((2 * y + 1) * u * std::numbers::pi / 16) *
                   std::cos((2 * x + 1) * v * std::numbers::pi / 16);
        }
    return sum / 4;
}

// The same kind of random block is fed in by three input routes, and the output is compared with
// the floating-point inverse of X. The routes differ only in how X is stored in the input, so one
// oracle serves all of them.
TEST(ReducedIDCTPortable, EveryUnclampedSampleIsCloseToTheOrthonormalInverse) {
    enum Route { kInternal, kNatural, kWeighted };
    for (const int bits : {8, 10}) {
        auto dct = MakeReduced(bits, true);
        dct->singleField = 0;  // all eight lines: first field, then second
        // Weights m by natural position with coefficients X / m; the 10-bit class reads the
        // weighted block in zigzag order and scales it by 8 through the weights.
        std::array<uint16_t, 64> weights{};
        std::array<int, 64> m{};
        for (size_t q = 0; q < 64; ++q) {
            // Weights of 1, 2 and 3 alternate by position, so a coefficient matched with a
            // neighbour's weight shows up as a wrong sample instead of cancelling out.
            m[q] = 1 + static_cast<int>(q % 3);
            weights[q] = static_cast<uint16_t>(bits == 8 ? m[q] : 8 * m[q]);
        }
        dct->lumaWeights = dct->chromaWeights = weights.data();
        // Block-buffer words are samples scaled up, by 64 for 8 bits and 16 for 10 bits, and
        // centred on the level: a 10-bit sample of 525 is the word 8400.
        const int scale = bits == 8 ? 64 : 16, top = bits == 8 ? 255 : 1023, level = bits == 8 ? 128 : 512;
        for (const uint8_t kind : {1, 2})
            for (const Route route : {kInternal, kNatural, kWeighted}) {
                SCOPED_TRACE(std::to_string(bits) + " kind " + std::to_string(kind) + " route " + std::to_string(route));
                // The object lives through all the routes, so both flags are written each time; a
                // flag left from the route before would make the class read the block in the wrong
                // order.
                dct->naturalOrderInput = route == kNatural ? 1 : 0;
                dct->weightingMode = route == kWeighted ? 1 : 0;
                Lcg rng(static_cast<uint64_t>(bits * 100 + kind * 10 + route));
                int checked = 0;
                double worst = 0, sumE = 0, sumE2 = 0;
                for (int n = 0; n < 800; ++n) {
                    Natural X = ModerateBlock(rng);
                    Block in{};
                    if (route == kWeighted) {
                        for (size_t q = 0; q < 64; ++q) {
                            // X is cut to a multiple of its weight so that the division below is
                            // exact and the oracle sees the very values the class rebuilds. The
                            // remainder has the sign of X, so -7 with weight 3 becomes -6 and is
                            // stored as -2.
                            X[q] -= X[q] % m[q];
                            in[bits == 8 ? q : static_cast<size_t>(ZigzagOrderTable[q])] = static_cast<int16_t>(X[q] / m[q]);
                        }
                    } else if (route == kNatural) {
                        for (size_t q = 0; q < 64; ++q) in[q] = static_cast<int16_t>(X[q]);
                    } else {
                        in = InternalOrder(X);
                    }
                    const Block out = RunReducedBlock(*dct, in, kind);
                    for (int L = 0; L < 8; ++L) {
                        const int y = L < 4 ? 2 * L : 2 * L - 7;
                        for (int k = 0; k < 4; ++k) {
                            const int word = out[static_cast<size_t>(4 * L + k)];
                            // A word has to be a whole sample times the scale. Stray low bits
                            // would otherwise vanish in the division below and go unnoticed.
                            ASSERT_EQ(word % scale, 0);
                            const int sample = word / scale;
                            // A sample at either end of the range may have been limited, and then
                            // its distance from the unlimited oracle says nothing about accuracy.
                            if (sample == 0 || sample == top) continue;
                            // The error keeps its sign, so sumE can expose a constant bias. The
                            // oracle works around zero, hence the added level.
                            const double error = sample - (ReducedOracle(X, kind == 1, y, k) + level);
                            worst = std::max(worst, std::abs(error));
                            sumE += error;
                            sumE2 += error * error;
                            ++checked;
                        }
                    }
                }
                // Rounding alone gives an RMS of 0.29; the 10-bit passes keep three fraction bits
                // of the 10-bit scale and clear up to three of them in their products.
                EXPECT_LE(worst, bits == 8 ? 1.0 : 3.0);
                EXPECT_LE(std::sqrt(sumE2 / checked), bits == 8 ? 0.32 : 0.5);
                // A steady drift can hide inside the RMS limit, so the mean is bounded separately.
                // Truncating instead of rounding, for example, would pull the mean to about -0.5.
                EXPECT_LE(std::abs(sumE / checked), 0.1);
                // Guards against a test that passes because nearly everything was skipped as
                // limited: of the 800 * 32 = 25600 samples in a run, more than 22400 must have
                // been compared.
                EXPECT_GT(checked, 800 * 28);
            }
    }
}

// DC-only blocks make each output value easy to work out by hand, so these cases pin the rounding,
// the scaling, the limits and, through the filler, exactly which words are written.
TEST(ReducedIDCTPortable, KnownAnswers) {
    struct Case {
        const char* name;
        int bits;
        uint8_t kind;
        uint32_t raw, singleField, fieldSelect;
        Block in;
        std::function<int(int word)> expected;  // kFill: untouched
    };
    // Builds the expectation for results that fill the front of the block: the first count words
    // come from value, and the rest must still hold the filler. A count of 16 is one field of four
    // lines by four samples, 32 is both fields.
    auto words = [](int count, std::function<int(int)> value) {
        return [count, value](int i) { return i < count ? value(i) : kFill; };
    };
    // Worked example: DC 100 is 12.5, plus the 10-bit level 512 is 524.5, rounded to 525, times 16
    // is 8400. In 8 bits 12.5 + 128 = 140.5 falls on the rounding boundary, which is why luma may
    // give 141 on one field and 140 on the other. For signed results DC 4000 is 500, which the
    // 10-bit class limits to 255. The raw value 5 checks that rawOutput is read as zero or
    // nonzero.
    const Case cases[] = {
        // A mean of 12.5 above the level: 525 in 10 bits, 141 in 8 bits (luma: 140 on the odd lines).
        {"10-bit chroma dc 100", 10, 2, 0, 1, 0x10, Single(0, 100), words(16, [](int) { return 8400; })},
        {"10-bit luma dc 100", 10, 1, 0, 1, 0x20, Single(0, 100), words(16, [](int) { return 8400; })},
        {"8-bit chroma dc 100", 8, 2, 0, 0, 0x10, Single(0, 100), words(32, [](int) { return 141 * 64; })},
        {"8-bit luma dc 100, both fields", 8, 1, 0, 0, 0x10, Single(0, 100),
         words(32, [](int i) { return (i < 16 ? 141 : 140) * 64; })},
        {"8-bit luma dc 100, second field", 8, 1, 0, 1, 0x400, Single(0, 100), words(16, [](int) { return 140 * 64; })},
        // Signed results: 10-bit limited to -255..255 and unscaled, 8-bit not limited.
        {"10-bit raw chroma dc 100", 10, 2, 1, 1, 0x10, Single(0, 100), [](int) { return 13; }},
        {"10-bit raw chroma dc 4000", 10, 2, 1, 1, 0x10, Single(0, 4000), [](int) { return 255; }},
        {"10-bit raw chroma dc -4000", 10, 2, 1, 1, 0x10, Single(0, -4000), [](int) { return -255; }},
        {"8-bit raw chroma dc 4000", 8, 2, 1, 1, 0x10, Single(0, 4000), [](int) { return 500; }},
        {"8-bit raw chroma dc -4000", 8, 2, 5, 1, 0x10, Single(0, -4000), [](int) { return -500; }},
        // Raw luma writes the lines of the selected field only, whatever singleField says.
        {"10-bit raw luma, second field", 10, 1, 1, 0, 0x20, Single(0, 100),
         [](int i) { return (i / 8) % 2 == 1 ? 13 : kFill; }},
        {"8-bit raw luma, first field", 8, 1, 1, 1, 0x200, Single(0, 100),
         [](int i) { return (i / 8) % 2 == 0 ? 12 : kFill; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dct = MakeReduced(c.bits, true);
        dct->rawOutput = c.raw;
        dct->singleField = c.singleField;
        dct->fieldSelect = c.fieldSelect;
        // The output starts out full of kFill, so a word written by mistake fails just as a wrong
        // value does.
        const Block out = RunReducedBlock(*dct, c.in, c.kind, {}, kFill);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], c.expected(i)) << "word " << i;
    }
}

// 2x2 average as the reduction takes it: (a + b) >> 1 down, then across.
int Box(int a, int b, int c, int d) { return (((a + c) >> 1) + ((b + d) >> 1)) >> 1; }

// Runs the same block through a half-size and a quarter-size object and rebuilds the quarter
// result from the half one. Accuracy is already settled at half size, so only the reduction step
// is tested, and it can be compared exactly.
TEST(ReducedIDCTPortable, QuarterSizeKeepsChromaSamplesAndAveragesLuma) {
    Lcg rng(3);
    for (const int bits : {8, 10})
        for (const uint32_t singleField : {1u, 0u})
            for (const uint8_t kind : {1, 2}) {
                SCOPED_TRACE(std::to_string(bits) + " singleField " + std::to_string(singleField) + " kind " +
                             std::to_string(kind));
                auto half = MakeReduced(bits, true, 2), quarter = MakeReduced(bits, true, 4);
                half->singleField = quarter->singleField = singleField;
                for (int n = 0; n < 50; ++n) {
                    const Block in = InternalOrder(ModerateBlock(rng));
                    const Block h = RunReducedBlock(*half, in, kind), q = RunReducedBlock(*quarter, in, kind);
                    auto at = [&](int line, int column) { return h[static_cast<size_t>(4 * line + column)]; };
                    // Expected quarter words: (index, value); every other word as at half size.
                    std::vector<std::pair<int, int>> changed;
                    // Four-line result: result lines 0 and 2 (and 1 and 3 of eight lines: the
                    // first field's block lines 2 and 6).
                    for (int pair = 0; pair < (singleField != 0 ? 1 : 2); ++pair) {
                        const int top = pair, low = pair + 2, base = 8 * pair;
                        if (kind == 2) {
                            // Chroma is picked, not averaged: columns 0 and 2 of the top line give
                            // words 0 and 1, and the same columns of the low line give words 2 and
                            // 3.
                            for (int i = 0; i < 4; ++i) changed.push_back({base + i, at(i < 2 ? top : low, 2 * (i & 1))});
                        } else if (singleField != 0) {
                            // Result lines (0, 1) and (2, 3); words 4-7 keep the vertical means of (2, 3).
                            for (int i = 0; i < 4; ++i) {
                                const int line = i < 2 ? 0 : 2, column = 2 * (i & 1);
                                changed.push_back({i, Box(at(line, column), at(line, column + 1), at(line + 1, column),
                                                          at(line + 1, column + 1))});
                                // These words are not quarter-size samples but the intermediate
                                // vertical means left in the buffer. They are part of the expected
                                // output because whole blocks are compared.
                                changed.push_back({4 + i, (at(2, i) + at(3, i)) >> 1});
                            }
                        } else {
                            // Block line pairs (2r, 2r + 1) are result lines r and r + 4.
                            const int firstPair = pair, secondPair = pair + 2;
                            for (int i = 0; i < 4; ++i) {
                                const int p = i < 2 ? firstPair : secondPair, column = 2 * (i & 1);
                                changed.push_back({base + i, Box(at(p, column), at(p, column + 1), at(p + 4, column),
                                                                 at(p + 4, column + 1))});
                                changed.push_back({base + 4 + i, (at(secondPair, i) + at(secondPair + 4, i)) >> 1});
                            }
                        }
                    }
                    // The changes go into a copy while at() keeps reading h, so an expected value
                    // can never be computed from one that has already been replaced.
                    Block expected = h;
                    for (const auto& [index, value] : changed) expected[static_cast<size_t>(index)] = static_cast<int16_t>(value);
                    ASSERT_EQ(q, expected) << "block " << n;
                }
            }
}

// Rebuilds the signed quarter-size block from the half-size one, as the previous test does for
// scaled samples. Here the words are not multiples of a scale, so the shifts do drop bits and the
// nesting of the averages matters.
TEST(ReducedIDCTPortable, QuarterSizeOfSignedResults) {
    // The table of pair averages on v(y, k) = word 8y + 2k; luma reads the lines it did not
    // write as the slot holds them.
    auto avg = [](int a, int b) { return (a + b) >> 1; };
    Lcg rng(4);
    for (const int bits : {8, 10})
        for (const uint8_t kind : {1, 2}) {
            SCOPED_TRACE(std::to_string(bits) + " kind " + std::to_string(kind));
            auto half = MakeReduced(bits, true, 2), quarter = MakeReduced(bits, true, 4);
            half->rawOutput = quarter->rawOutput = 1;
            for (int n = 0; n < 30; ++n) {
                const Block in = InternalOrder(ModerateBlock(rng));
                // Luma writes only one field's lines, yet the averages run over the whole block.
                // Random slot contents make the lines that were not written take part with known
                // values instead of a constant that could mask a mistake.
                Block slot;
                for (auto& w : slot) w = static_cast<int16_t>(rng.Uniform(-300, 300));
                Block v = slot;  // the half-size result written over the slot
                const uint8_t kinds[1] = {kind};
                const IDCTPlacement placement{};
                ASSERT_EQ(half->Transform(in.data(), v.data(), 1, kinds, &placement), 0);
                Block expected = v;
                auto V = [&](int y, int k) { return v[static_cast<size_t>(8 * y + 2 * k)]; };
                // Each y is averaged with y + 2, the next line of the same field: (0, 2), (1, 3),
                // (4, 6) and (5, 7). The down-then-across order counts: columns (1, 0) and (1, 2)
                // average to 0 and 1 and then to 0, while across first would give 1.
                for (const int y : {0, 1, 4, 5}) {
                    const int16_t top[4] = {
                        static_cast<int16_t>(avg(avg(V(y, 2), V(y + 2, 2)), avg(V(y, 0), V(y + 2, 0)))),
                        static_cast<int16_t>(avg(avg(V(y, 1), V(y + 2, 1)), avg(V(y, 3), V(y + 2, 3)))),
                        static_cast<int16_t>(avg(V(y, 2), V(y + 2, 2))), static_cast<int16_t>(avg(V(y, 3), V(y + 2, 3)))};
                    // The lower line of the pair gets horizontal averages in its first two words
                    // and keeps V(y + 2, 2) and V(y + 2, 3) as they were. Words 4 to 7 of both
                    // lines stay at their half-size contents.
                    const int16_t low[4] = {static_cast<int16_t>(avg(V(y + 2, 0), V(y + 2, 2))),
                                            static_cast<int16_t>(avg(V(y + 2, 1), V(y + 2, 3))), V(y + 2, 2), V(y + 2, 3)};
                    std::copy(top, top + 4, expected.begin() + 8 * y);
                    std::copy(low, low + 4, expected.begin() + 8 * (y + 2));
                }
                // Starts from the same slot contents as the half-size run; otherwise the lines
                // luma does not write would differ between the two results.
                Block got = slot;
                ASSERT_EQ(quarter->Transform(in.data(), got.data(), 1, kinds, &placement), 0);
                ASSERT_EQ(got, expected) << "block " << n;
            }
        }
}

// ---------------------------------------------------------------------------------------
// Shared by all four classes.

TEST(ReducedIDCT, FieldCodesSelectTheirFieldAndFieldPlacementIgnoresTheOutputFields) {
    Lcg rng(6);
    for (const ClassUnderTest& k : kClasses)
        for (const uint8_t kind : {1, 2})
            for (const uint32_t scale : {2u, 4u}) {
                SCOPED_TRACE(std::string(k.name) + " kind " + std::to_string(kind) + " scale " + std::to_string(scale));
                auto dct = MakeReduced(k.bits, k.portable, scale);
                for (int n = 0; n < 20; ++n) {
                    Block in = InternalOrder(ModerateBlock(rng));
                    in[1] = static_cast<int16_t>(rng.Uniform(100, 300));  // vertical frequency 4: the fields differ
                    // Sets all four fields on each call because the object is shared; a rawOutput
                    // or fieldSelect left over from the previous run would change the next one.
                    auto run = [&](uint32_t singleField, uint32_t select, uint32_t raw, uint32_t natural, uint32_t field) {
                        dct->singleField = singleField;
                        dct->fieldSelect = select;
                        dct->rawOutput = raw;
                        dct->naturalOrderInput = natural;
                        return RunReducedBlock(*dct, in, kind, IDCTPlacement{0, 0, field});
                    };
                    // Vertical frequency 4 has the signs + - - + + - - + down the eight lines, so
                    // the first field sees + - + - and the second - + - +. The two results then
                    // cannot agree by chance. The same signs are opposite within each line pair,
                    // which is why the term disappears from luma averaged over two lines.
                    const Block first = run(1, 0x10, 0, 0, 0), second = run(1, 0x20, 0, 0, 0);
                    // (A vertical frequency 4 cancels in the 2x2 luma averages.)
                    if (scale == 2 || kind == 2) {
                        EXPECT_NE(first, second);
                    }
                    EXPECT_EQ(run(1, 0x200, 0, 0, 0), first);
                    EXPECT_EQ(run(1, 0x123, 0, 0, 0), first);  // any other code: the first field
                    EXPECT_EQ(run(1, 0x400, 0, 0, 0), second);
                    // fieldPlacement: the eight-line result whatever the output fields say.
                    const Block both = run(0, 0x10, 0, 0, 1);
                    // The second and third runs ask for a single field and raw output, and in one
                    // case pass 7 for singleField, yet the result must equal the plain
                    // field-placed one.
                    EXPECT_EQ(run(1, 0x20, 1, 0, 1), both);
                    EXPECT_EQ(run(7, 0x400, 1, 0, 1), both);
                    // The natural-order flag is expected to have no effect under field placement
                    // for the portable classes and both 10-bit ones; the remaining 8-bit class is
                    // not held to this.
                    if (k.portable || k.bits == 10) {
                        EXPECT_EQ(run(1, 0x10, 0, 1, 1), both);  // internal order read
                    }
                    // At half size, field placement gives the same block words as an ordinary
                    // eight-line result. No such equality is required at quarter size.
                    if (scale == 2) {
                        EXPECT_EQ(run(0, 0x10, 0, 0, 0), both);
                    }
                }
            }
}

TEST(ReducedIDCT, OpenFieldValuesReadAsTheirDefaults) {
    // outputLayout other than 1 is the block buffer, scaleDivisor other than 2 quarter size,
    // weightingMode other than 0 and 1 unweighted.
    Lcg rng(17);
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        for (const uint8_t kind : {1, 2}) {
            const Block in = InternalOrder(ModerateBlock(rng));
            auto quarter = MakeReduced(k.bits, k.portable, 4), open = MakeReduced(k.bits, k.portable, 3);
            open->outputLayout = 2;
            open->weightingMode = 5;  // weights null: not read
            // The reference object asks for quarter size with the default layout and no weighting,
            // so a class that read 3 as half size, or tried to use weights for mode 5, would not
            // match it.
            EXPECT_EQ(RunReducedBlock(*open, in, kind), RunReducedBlock(*quarter, in, kind));
        }
    }
}

TEST(ReducedIDCT, LumaIgnoresOddPositionsOfEveryWorkingRow) {
    Lcg rng(7);
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        auto dct = MakeReduced(k.bits, k.portable);
        // With both fields in the output, the noise has to stay invisible on all eight lines and
        // not just in one field.
        dct->singleField = 0;
        for (int n = 0; n < 20; ++n) {
            const Block in = InternalOrder(ModerateBlock(rng));
            Block noisy = in;
            // Positions 1, 3, 5, 7 (internal indexes 8i + c for odd i): natural columns 4-7.
            for (size_t i = 8; i < 64; ++i)
                if ((i / 8) % 2 == 1) noisy[i] = static_cast<int16_t>(rng.Uniform(-400, 400));
            EXPECT_EQ(RunReducedBlock(*dct, noisy, 1), RunReducedBlock(*dct, in, 1));
            // The control for the line above: the same noise must change a chroma block, which
            // proves that it was large enough to be seen.
            EXPECT_NE(RunReducedBlock(*dct, noisy, 2), RunReducedBlock(*dct, in, 2));
        }
    }
}

// Eleven blocks with eight kinds make the kind index wrap: blocks 8, 9 and 10 take kinds 1, 0 and
// 2. A skipped block must leave its 64 output words alone and still move both the input and the
// output on by one block.
TEST(ReducedIDCT, KindZeroSkipsItsBlockWhileLaterBlocksAdvance) {
    Lcg rng(8);
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        auto dct = MakeReduced(k.bits, k.portable);
        std::vector<int16_t> coefficients(64 * 11);
        for (auto& c : coefficients) c = static_cast<int16_t>(rng.Uniform(-60, 60));
        // Block 9 takes kind blockKinds[1] = 0 too; block 10 kind 2.
        const uint8_t kinds[8] = {1, 0, 2, 1, 2, 2, 3, 3};
        std::vector<int16_t> out(64 * 11, kFill);
        const IDCTPlacement placement{};
        ASSERT_EQ(dct->Transform(coefficients.data(), out.data(), 11, kinds, &placement), 0);
        for (int b = 0; b < 11; ++b) {
            Block in, got;
            std::copy_n(coefficients.begin() + 64 * b, 64, in.begin());
            std::copy_n(out.begin() + 64 * b, 64, got.begin());
            const uint8_t kind = kinds[b % 8];
            Block expected;
            expected.fill(kFill);
            // The reference is a one-block run with the same kind, so the result of a block may
            // not depend on its neighbours or on its place in the call.
            if (kind != 0) expected = RunReducedBlock(*dct, in, kind, placement, kFill);
            EXPECT_EQ(got, expected) << "block " << b;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Planar layout, all four classes.

constexpr int kW = 64, kH = 48;  // the full-size picture the planes reduce

// The four combinations of the two placement flags: blocks side by side in one band, and field
// placement. The enumerators only select flags in the tests below and are not passed to the
// classes.
enum Placement { kArea, kSingleBand, kField, kBandAndField };

// Sizes of the reduced planes, which lie one after another without gaps: luma, then two chroma
// planes. Chroma has half the luma width but the same number of lines. d is the divisor and n the
// edge of a reduced block, so d * n = 8.
struct Layout {
    int d, n, lumaPitch, chromaPitch, lines;
    size_t lumaBytes, chromaBytes, totalBytes;
};
// At scale 2 with one field: blocks of 4, pitches 32 and 16, 24 lines, 768 luma bytes and 384 for
// each chroma plane, 1536 in total. With both fields the lines double to 48 and the total to 3072.
Layout LayoutOf(uint32_t scale, bool bothFields) {
    Layout l{};
    l.d = scale == 2 ? 2 : 4;
    l.n = 8 / l.d;
    l.lumaPitch = kW / l.d;
    l.chromaPitch = kW / (2 * l.d);
    l.lines = kH / l.d * (bothFields ? 2 : 1);
    l.lumaBytes = static_cast<size_t>(l.lumaPitch * l.lines);
    l.chromaBytes = static_cast<size_t>(l.chromaPitch * l.lines);
    l.totalBytes = l.lumaBytes + 2 * l.chromaBytes;
    return l;
}

struct PlanarCase {
    uint32_t scale;
    Placement placement;
    uint32_t singleField;
};

// The bytes block position i of the given kind writes: plane line L of the block at its site.
// Result words per plane line, from the layout rules of each form.
std::vector<std::pair<size_t, int>> PlaneSites(const ClassUnderTest& k, const PlanarCase& c, const Layout& l,
                                               int unitX, int unitY, int i, uint8_t kind) {
    // Two line counts are kept apart here. eightLines says how many block lines are produced,
    // while bothFields says whether a lower block starts below all of them. Field placement
    // produces eight lines without stepping down.
    const bool field = c.placement == kField, band = c.placement == kSingleBand || c.placement == kBandAndField;
    const bool eightLines = field || c.placement == kBandAndField || c.singleField == 0;
    const bool bothFields = !(field || c.placement == kBandAndField) && c.singleField == 0;
    // Distance from an upper block to the one beneath it, the full reduced height: 4 lines at half
    // size for one field, 8 for both.
    const int n = l.n, below = bothFields ? 2 * n : n;
    int plane, x, y;
    if (i < 4) {
        plane = 0;
        // A band puts luma blocks 0 to 3 in one row, otherwise they form two columns. Under plain
        // field placement there is no vertical step either, so blocks 0 and 2 share a site, as do
        // 1 and 3, and the later block wins.
        x = unitX + (band ? n * i : n * (i & 1));
        y = unitY + (band || field ? 0 : below * (i >> 1));
    } else {
        plane = i < 6 ? 2 : 1;  // blocks 4-5 in the second chroma plane
        const int second = i & 1;
        x = unitX / 2 + (band ? n * second : 0);
        y = unitY + (band || field ? 0 : below * second);
    }
    const size_t start = plane == 0 ? 0 : plane == 1 ? l.lumaBytes : l.lumaBytes + l.chromaBytes;
    const int planePitch = plane == 0 ? l.lumaPitch : l.chromaPitch;
    // The step between lines follows the kind of the block, while its starting point follows the
    // plane it lies in. A chroma kind at a luma position therefore advances by half a luma line
    // per row, and a luma kind in a chroma plane by two chroma lines.
    const int rowPitch = kind == 1 ? l.lumaPitch : l.chromaPitch;
    std::vector<int> firstWords;
    if (c.scale == 2) {
        const int lines = eightLines ? 8 : 4;
        for (int L = 0; L < lines; ++L) firstWords.push_back(4 * (eightLines ? (L % 2 == 0 ? L / 2 : 4 + L / 2) : L));
    } else if (!eightLines) {
        firstWords = {0, 2};
    } else if (!k.portable && (field || c.placement == kBandAndField)) {
        firstWords = {0, 2, 8, 10};
    } else {
        firstWords = {0, 8, 2, 10};
    }
    const int bytes = c.scale == 2 ? 4 : 2;
    std::vector<std::pair<size_t, int>> sites;
    for (size_t L = 0; L < firstWords.size(); ++L)
        for (int b = 0; b < bytes; ++b)
            sites.push_back({start + static_cast<size_t>(y * planePitch + x) + L * static_cast<size_t>(rowPitch) +
                                 static_cast<size_t>(b),
                             firstWords[L] + b});
    return sites;
}

// Compares the planar output with block-buffer words put in place by PlaneSites. The transform
// arithmetic cancels out, leaving placement and conversion to bytes under test, for both scales,
// four placements, both field settings and three sets of kinds.
TEST(ReducedIDCTPlanar, EachPlacementWritesExactlyItsBlocksLines) {
    struct KindSet {
        const char* name;
        uint8_t kinds[8];
    };
    const KindSet kindSets[] = {
        {"plain", {1, 1, 1, 1, 2, 2, 3, 3}},
        {"skipped", {1, 0, 1, 1, 2, 0, 2, 2}},
        {"mixed kinds", {2, 1, 1, 1, 1, 2, 2, 2}},  // a chroma pitch in the luma plane, the reverse
    };
    Lcg rng(9);
    std::vector<int16_t> coefficients(64 * 8);
    for (size_t b = 0; b < 8; ++b) {
        const Block block = InternalOrder(ModerateBlock(rng));
        std::copy(block.begin(), block.end(), coefficients.begin() + 64 * static_cast<ptrdiff_t>(b));
    }
    std::vector<PlanarCase> cases;
    for (const uint32_t scale : {2u, 4u})
        for (const Placement p : {kArea, kSingleBand, kField, kBandAndField})
            for (const uint32_t singleField : {1u, 0u}) cases.push_back({scale, p, singleField});
    for (const ClassUnderTest& k : kClasses) {
        for (const PlanarCase& c : cases) {
            for (const KindSet& set : kindSets) {
                SCOPED_TRACE(std::string(k.name) + ", scale " + std::to_string(c.scale) + ", placement " +
                             std::to_string(c.placement) + ", singleField " + std::to_string(c.singleField) + ", " +
                             set.name);
                const bool fieldPlacement = c.placement == kField || c.placement == kBandAndField;
                const Layout l = LayoutOf(c.scale, !fieldPlacement && c.singleField == 0);
                const int unitX = 2 * l.n, unitY = l.n;  // in the reduced luma plane
                const int32_t lumaOffset = unitY * l.lumaPitch + unitX;
                auto dct = MakeReduced(k.bits, k.portable, c.scale);
                dct->singleField = c.singleField;
                auto blockBuffer = MakeReduced(k.bits, k.portable, c.scale);
                blockBuffer->singleField = c.singleField;
                const IDCTPlacement placement{c.placement == kSingleBand || c.placement == kBandAndField ? 1u : 0u,
                                              k.bits == 10 ? lumaOffset : 2 * lumaOffset, fieldPlacement ? 1u : 0u};
                std::vector<uint8_t> expected(l.totalBytes, yuv8lines_test::kCanary);
                for (int b = 0; b < 8; ++b) {
                    if (set.kinds[b] == 0) continue;
                    Block in;
                    std::copy_n(coefficients.begin() + 64 * b, 64, in.begin());
                    // The placement is passed here too because its field flag changes the result
                    // words, while the destination offset plays no part in the block buffer.
                    const Block words = RunReducedBlock(*blockBuffer, in, set.kinds[b], placement);
                    for (const auto& [at, word] : PlaneSites(k, c, l, unitX, unitY, b, set.kinds[b])) {
                        // The shift by 6 turns either scale into an 8-bit sample: 141 * 64 gives
                        // 141, and the 10-bit word 525 * 16 = 8400 gives 131, the sample without
                        // its two low bits. Fractions of averaged samples are dropped, not
                        // rounded.
                        int byte = static_cast<uint16_t>(words[static_cast<size_t>(word)]) >> 6;
                        // The 10-bit SSE2 form clears bit 0 of its four-line luma quarter bytes.
                        if (!k.portable && k.bits == 10 && c.scale == 4 && set.kinds[b] == 1 && c.singleField != 0 &&
                            !fieldPlacement)
                            byte &= 0xFE;
                        // Blocks are applied in call order, so where sites overlap the later block
                        // replaces the earlier one, just as in the real output.
                        expected[at] = static_cast<uint8_t>(byte);
                    }
                }
                GuardedRaster raster(l.totalBytes, 3);
                dct->outputLayout = 1;
                // The plane size is given for the full picture; the class divides it by the scale
                // itself.
                dct->planeWidth = kW;
                dct->planeHeight = kH;
                ASSERT_EQ(dct->Transform(coefficients.data(), raster.data(), 8, set.kinds, &placement), 0);
                EXPECT_TRUE(yuv8lines_test::SameBytes(raster, expected));
            }
        }
    }
}

TEST(ReducedIDCTPlanar, LaterUnitsOfACallLandOnTheSamePositions) {
    // Blocks 8 and 9 take the kinds and positions of blocks 0 and 1 and replace what they wrote.
    const uint8_t kinds[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    Lcg rng(10);
    std::vector<int16_t> coefficients(64 * 10);
    for (auto& c : coefficients) c = static_cast<int16_t>(rng.Uniform(-50, 50));
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        const Layout l = LayoutOf(2, false);
        auto dct = MakeReduced(k.bits, k.portable);
        dct->outputLayout = 1;
        dct->planeWidth = kW;
        dct->planeHeight = kH;
        const IDCTPlacement placement{0, 0, 0};
        GuardedRaster all(l.totalBytes), lastUnit(l.totalBytes);
        ASSERT_EQ(dct->Transform(coefficients.data(), all.data(), 10, kinds, &placement), 0);
        std::vector<int16_t> reordered(coefficients.begin(), coefficients.begin() + 64 * 8);
        // Puts blocks 8 and 9 in the places of 0 and 1. An eight-block call on this input must
        // give the same planes as the ten-block call, whose last two blocks overwrite the first
        // two.
        std::copy(coefficients.begin() + 64 * 8, coefficients.end(), reordered.begin());
        ASSERT_EQ(dct->Transform(reordered.data(), lastUnit.data(), 8, kinds, &placement), 0);
        std::vector<uint8_t> expected(lastUnit.data(), lastUnit.data() + l.totalBytes);
        EXPECT_TRUE(yuv8lines_test::SameBytes(all, expected));
    }
}

TEST(ReducedIDCTPlanar, RawResultsGoToTheBlockSlotsAndNoPlaneByte) {
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        const Layout l = LayoutOf(2, false);
        auto dct = MakeReduced(k.bits, k.portable);
        dct->rawOutput = 1;
        const Block in = Single(0, 300);
        // Taken before outputLayout is switched, so the same object first shows what the raw block
        // looks like in the ordinary block buffer.
        const Block expected = RunReducedBlock(*dct, in, 2, {}, static_cast<int16_t>(0xA5A5));
        dct->outputLayout = 1;
        dct->planeWidth = kW;
        dct->planeHeight = kH;
        const uint8_t kinds[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        // A nonzero offset of 2 * 32 + 8 = 72 bytes. The result is nevertheless expected at the
        // very start of the output, so raw results do not follow the placement.
        const IDCTPlacement placement{0, 2 * l.lumaPitch + 8, 0};
        GuardedRaster raster(l.totalBytes);
        ASSERT_EQ(dct->Transform(in.data(), raster.data(), 1, kinds, &placement), 0);
        Block got;
        // One block slot is 64 words of two bytes. The raster is a byte buffer, so the words are
        // copied out instead of being read through a cast pointer.
        std::memcpy(got.data(), raster.data(), 128);
        EXPECT_EQ(got, expected);
        for (size_t i = 128; i < raster.size(); ++i) ASSERT_EQ(raster[i], yuv8lines_test::kCanary) << i;
        EXPECT_TRUE(raster.GuardsIntact());
    }
}

// ---------------------------------------------------------------------------------------
// Refused calls: nothing written.

TEST(ReducedIDCTChecks, MissingArgumentsAndPlacementsOutsideThePlanesAreRefused) {
    // origin: the unit's top-left byte in the reduced luma plane (the 8-bit classes take twice
    // that as destOffset).
    struct Call {
        CInverseDCT& dct;
        IDCTPlacement* placement;
        uint16_t count;
        const uint8_t* kinds;
        int32_t origin;
    };
    struct Case {
        const char* name;
        std::function<void(Call&)> set;
        int32_t expected;
    };
    // Static because the captureless lambdas of the table name it, and because the objects under
    // test receive only a pointer to it.
    static const std::array<uint16_t, 64> weights = [] {
        std::array<uint16_t, 64> w;
        w.fill(4);
        return w;
    }();
    static const uint8_t kChromaFirst[8] = {2, 1, 1, 1, 2, 2, 2, 2};
    const Layout l = LayoutOf(2, false);
    const int32_t pitch = l.lumaPitch, lastColumn = pitch - 8, lastLine = l.lines - 8;  // a unit: 8 x 8
    // Each case departs from one accepted call, so a refusal can be put down to that change. The
    // raw cases need 8 * 128 = 1024 bytes of slots: a 64 x 48 picture has 1536 bytes of planes,
    // while 16 x 16 has only 128. A missing weight table matters only if a block of its kind
    // occurs, which is why four luma blocks pass without chroma weights.
    const Case cases[] = {
        {"accepted", [](Call&) {}, 0},
        {"null kinds", [](Call& c) { c.kinds = nullptr; }, -2},
        {"null kinds, no blocks", [](Call& c) { c.count = 0, c.kinds = nullptr; }, -2},
        {"null placement, block buffer", [](Call& c) { c.dct.outputLayout = 0, c.placement = nullptr; }, -2},
        {"null placement", [](Call& c) { c.placement = nullptr; }, -2},
        {"no luma weights", [](Call& c) { c.dct.weightingMode = 1, c.dct.chromaWeights = weights.data(); }, -2},
        {"no chroma weights", [](Call& c) { c.dct.weightingMode = 1, c.dct.lumaWeights = weights.data(); }, -2},
        {"no chroma weights, luma blocks only",
         [](Call& c) { c.dct.weightingMode = 1, c.dct.lumaWeights = weights.data(), c.count = 4; }, 0},
        {"no weights, weighting mode 2 reads as 0", [](Call& c) { c.dct.weightingMode = 2; }, 0},
        {"negative offset", [](Call& c) { c.origin = -1; }, -2},
        {"at the right edge", [&](Call& c) { c.origin = lastColumn; }, 0},
        {"past the right edge", [&](Call& c) { c.origin = lastColumn + 2; }, -2},
        {"at the bottom", [&](Call& c) { c.origin = lastLine * pitch; }, 0},
        {"past the bottom", [&](Call& c) { c.origin = (lastLine + 1) * pitch; }, -2},
        {"both fields: planes twice as tall",
         [&](Call& c) { c.dct.singleField = 0, c.origin = (2 * l.lines - 16) * pitch; }, 0},
        {"both fields: past the bottom",
         [&](Call& c) { c.dct.singleField = 0, c.origin = (2 * l.lines - 15) * pitch; }, -2},
        {"negative width", [](Call& c) { c.dct.planeWidth = -kW; }, -2},
        {"zero height", [](Call& c) { c.dct.planeHeight = 0; }, -2},
        {"no chroma sample", [](Call& c) { c.dct.planeWidth = 3; }, -2},
        {"huge planes", [](Call& c) { c.dct.planeWidth = c.dct.planeHeight = 0x7FFFFFFF; }, -2},
        {"raw slots past the planes",
         [](Call& c) { c.dct.rawOutput = 1, c.dct.planeWidth = 16, c.dct.planeHeight = 16; }, -2},
        {"raw slots inside the planes", [](Call& c) { c.dct.rawOutput = 1; }, 0},
        {"block buffer ignores the planes", [](Call& c) { c.dct.outputLayout = 0, c.origin = -64; }, 0},
        // A chroma kind at a luma position: rows half a line apart (16 of 32 bytes) fit; with
        // a luma pitch of 33 its third row, 32 bytes on, crosses the right edge of line 0.
        {"chroma rows in the luma plane", [](Call& c) { c.kinds = kChromaFirst; }, 0},
        {"chroma rows across the right edge", [](Call& c) { c.kinds = kChromaFirst, c.dct.planeWidth = 66; }, -2},
    };
    static const uint8_t kinds[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    std::vector<int16_t> coefficients(64 * 8);
    for (size_t b = 0; b < 8; ++b) coefficients[64 * b] = 100;
    // Sized for the planes with both fields, 3072 bytes, so the accepted cases fit in one raster
    // size, including those that write to block slots.
    const size_t rasterBytes = LayoutOf(2, true).totalBytes;
    for (const ClassUnderTest& k : kClasses) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.name);
            auto dct = MakeReduced(k.bits, k.portable);
            dct->outputLayout = 1;
            dct->planeWidth = kW;
            dct->planeHeight = kH;
            IDCTPlacement placement{0, 0, 0};
            Call call{*dct, &placement, 8, kinds, 0};
            c.set(call);
            // Converted only after the case has run, otherwise a changed origin would have no
            // effect. The local placement is filled in even when the call passes a null pointer
            // instead of it.
            placement.destOffset = k.bits == 10 ? call.origin : 2 * call.origin;
            GuardedRaster raster(rasterBytes);
            EXPECT_EQ(dct->Transform(coefficients.data(), raster.data(), call.count, call.kinds, call.placement), c.expected);
            // A refused call must leave the raster as it was, so the checks have to be complete
            // before the first block is written.
            if (c.expected != 0) {
                EXPECT_TRUE(raster.Untouched());
            }
            EXPECT_TRUE(raster.GuardsIntact());
        }
    }
}

// Fixes the order of the checks by breaking several rules at once and seeing which code comes
// back: -1 outranks the null arguments, and a null array outranks an empty call.
TEST(ReducedIDCTChecks, NotInitialisedComesFirstAndNullArraysBeforeNothingToDo) {
    int16_t coefficients[64] = {};
    const uint8_t kinds[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    const IDCTPlacement placement{};
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        auto dct = MakeReduced(k.bits, k.portable);
        dct->initialized = 0;
        EXPECT_EQ(dct->Transform(nullptr, nullptr, 1, nullptr, nullptr), -1);
        dct->initialized = 1;
        GuardedRaster raster(128);
        // With no blocks nothing would be read or written, yet a null input or output is still an
        // error; only the third call, with both arrays present, returns 0.
        EXPECT_EQ(dct->Transform(nullptr, raster.data(), 0, kinds, &placement), -2);
        EXPECT_EQ(dct->Transform(coefficients, nullptr, 0, kinds, &placement), -2);
        EXPECT_EQ(dct->Transform(coefficients, raster.data(), 0, kinds, &placement), 0);
        EXPECT_TRUE(raster.Untouched());
    }
}

}  // namespace

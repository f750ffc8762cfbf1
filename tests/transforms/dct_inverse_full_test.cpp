// Full-resolution inverse DCT objects: the portable classes against the orthonormal inverse in
// double precision on every input route and their known answers; the planar placement of all
// four classes on canary-guarded planes (a model of the plane sites written from the layout
// rules); the calls every class refuses without writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dct_test_support.h"
#include "tests/support/kernels_test_support.h"
#include "tests/support/yuv8lines_canary.h"
#include "transforms/dct_inverse_full.h"
#include "transforms/dct_tables.h"

namespace {

using dct_test::Block;
using dct_test::InternalOrder;
using dct_test::MakeInverse;
using dct_test::ModerateBlock;
using dct_test::Natural;
using dct_test::RunInverse;
using kernels_test::Lcg;
using yuv8lines_test::GuardedRaster;

// Narrows each coefficient to the 16 bits the classes read and keeps it at its row-by-row
// position. InternalOrder does the same job for the route with naturalOrderInput 0, so one X can
// be sent through either route and compared with one oracle.
Block NaturalOrder(const Natural& X) {
    Block c{};
    for (size_t q = 0; q < 64; ++q) c[q] = static_cast<int16_t>(X[q]);
    return c;
}

// With a single nonzero coefficient the output shows which frequency a class takes that index for.
// The index has no fixed meaning by itself: 1 is a horizontal frequency in natural order and a
// vertical one in internal order.
Block Single(size_t index, int16_t value) {
    Block b{};
    b[index] = value;
    return b;
}

// ---------------------------------------------------------------------------------------
// Portable classes: accuracy and input routes.

TEST(InverseDCTPortable, EveryUnclampedSampleIsWithinOneOfTheOrthonormalInverse) {
    // The enumerator values go into the generator seed below: bits * 10 + route gives 80 to 82 and
    // 100 to 102, so each combination draws its own blocks. Changing the order of the names
    // changes the data tested.
    enum Route { kInternal, kNatural, kWeighted };
    for (const int bits : {8, 10}) {
        auto dct = MakeInverse(bits, true);
        // Weights m (natural order) with coefficients X / m in the weighted route: the 8-bit
        // class reads natural order at S = 16, the 10-bit class zigzag order at S = 2 (so it
        // gets weights 8m).
        std::array<uint16_t, 64> weights{};
        std::array<int, 64> m{};
        for (size_t q = 0; q < 64; ++q) {
            // The divisors cycle through 1, 2, 3 by natural position, so a weight applied at the
            // wrong position usually changes the product. The 10-bit class then gets 8, 16, 24,
            // since 8m at S = 2 equals m at S = 16.
            m[q] = 1 + static_cast<int>(q % 3);
            weights[q] = static_cast<uint16_t>(bits == 8 ? m[q] : 8 * m[q]);
        }
        dct->lumaWeights = weights.data();
        // Samples are stored multiplied by scale and shifted by level. Both classes therefore give
        // the same stored value for a zero block: 128 * 64 = 8192 with 8 bits and 512 * 16 = 8192
        // with 10 bits.
        const int scale = bits == 8 ? 64 : 16, top = bits == 8 ? 255 : 1023, level = bits == 8 ? 128 : 512;
        for (const Route route : {kInternal, kNatural, kWeighted}) {
            SCOPED_TRACE(std::to_string(bits) + " route " + std::to_string(route));
            // One object serves all three routes, so both switches are set on every pass; a value
            // left from the previous route would select the wrong input order.
            dct->naturalOrderInput = route == kNatural ? 1 : 0;
            dct->weightingMode = route == kWeighted ? 1 : 0;
            Lcg rng(static_cast<uint64_t>(bits * 10 + route));
            int checked = 0;
            for (int n = 0; n < 1500; ++n) {
                Natural X = ModerateBlock(rng);
                Block in;
                if (route == kWeighted) {
                    // Moves X toward zero to a multiple of m so that the division below is exact.
                    // The remainder takes the sign of X: for X = -7 and m = 3 it is -1, X becomes
                    // -6 and the coefficient is -2. This must come before the oracle reads X, or
                    // the oracle would see a different block.
                    for (size_t q = 0; q < 64; ++q) X[q] -= X[q] % m[q];
                    in.fill(0);
                    for (size_t q = 0; q < 64; ++q) {
                        // ZigzagOrderTable maps a natural position to its place in the zigzag
                        // sequence, so it is used here as the index written to. Natural position
                        // 8, for example, goes to input index 2.
                        const size_t at = bits == 8 ? q : static_cast<size_t>(ZigzagOrderTable[q]);
                        in[at] = static_cast<int16_t>(X[q] / m[q]);
                    }
                } else {
                    in = route == kNatural ? NaturalOrder(X) : InternalOrder(X);
                }
                std::array<double, 64> exact{};
                for (size_t q = 0; q < 64; ++q) exact[q] = X[q];
                const std::array<double, 64> oracle = dct_test::OrthonormalIDCT(exact);
                const Block out = RunInverse(*dct, in);
                for (size_t i = 0; i < 64; ++i) {
                    // Checked before the division, which would otherwise hide stray low bits in
                    // the stored value.
                    ASSERT_EQ(out[i] % scale, 0);
                    const int sample = out[i] / scale;
                    // The oracle is not clamped while the class output is, so a sample at either
                    // limit may stand for anything beyond it. These samples are left out,
                    // including those that reach the limit without clamping.
                    if (sample == 0 || sample == top) continue;
                    ASSERT_NEAR(sample, oracle[i] + level, 1.0) << "block " << n << " sample " << i;
                    ++checked;
                }
            }
            // Keeps the skipping above from emptying the test: of 1500 * 64 = 96000 samples more
            // than 90000 must have been compared, so fewer than 6000 may sit at a limit.
            EXPECT_GT(checked, 1500 * 60);
        }
    }
}

TEST(InverseDCTPortable, KnownAnswers) {
    struct Case {
        const char* name;
        int bits;
        uint32_t raw;
        uint32_t weightingMode;
        Block in;
        std::function<int(int r, int n)> expected;
    };
    Block dc3000{};
    // Index 8 is horizontal frequency 4 in internal order, with signs + - - + + - - + along a row.
    // Added to an equal DC it doubles columns 0, 3, 4, 7 and cancels the others. Without a wrap
    // the outer value is 48000 / 64 = 750; with the 16-bit wrap it is (48000 - 65536) / 64 = -274.
    dc3000[0] = dc3000[8] = 3000;
    auto outerColumns = [](int value) {
        // The value is captured by copy because the returned function is stored in the case table
        // and runs after this call's parameter is gone.
        return [value](int, int n) { return n == 0 || n == 3 || n == 4 || n == 7 ? value : 0; };
    };
    Block junk;
    // The arithmetic is unsigned and the cast keeps the low 16 bits, so the block runs through
    // both signs: index 0 gives -20000, index 54 gives 32758 and index 55 wraps to -31801.
    for (size_t i = 0; i < 64; ++i) junk[i] = static_cast<int16_t>(977 * i - 20000);
    // The coefficients are in internal order, as naturalOrderInput is not set. A DC of 100 is a
    // mean of 100 / 8 = 12.5, which gives 140.5 around level 128 and 524.5 around level 512, so
    // the expected values depend only on how each row rounds the half.
    const Case cases[] = {
        // A mean of 12.5 on a rounding boundary that the row-dependent rounding splits.
        {"dc 100", 8, 0, 0, Single(0, 100), [](int r, int) { return (r % 2 == 0 ? 141 : 140) * 64; }},
        // 10-bit: rows 1 and 4 round up from the half (y = 400).
        {"dc 100, 10", 10, 0, 0, Single(0, 100), [](int r, int) { return (r == 1 || r == 4 ? 525 : 524) * 16; }},
        {"dc 100 raw 10", 10, 1, 0, Single(0, 100), [](int r, int) { return r == 1 || r == 4 ? 13 : 12; }},
        {"zero 8", 8, 0, 0, Block{}, [](int, int) { return 8192; }},
        {"zero 10", 10, 0, 0, Block{}, [](int, int) { return 8192; }},
        {"zero raw 8", 8, 1, 0, Block{}, [](int, int) { return 0; }},
        {"zero raw 10", 10, 1, 0, Block{}, [](int, int) { return 0; }},
        // Any weighting mode other than 0 and 1: the coefficients are not used.
        {"mode 2, 8", 8, 0, 2, junk, [](int, int) { return 8192; }},
        {"mode 2, 10", 10, 0, 2, junk, [](int, int) { return 8192; }},
        {"z2 raw", 8, 1, 0, Single(2, 2047), [](int r, int) { return r == 0 ? 334 : r == 1 ? 138 : -999; }},
        // E0 = 48000 wraps at 16 bits in the 8-bit class only.
        {"z0 z8 raw 8", 8, 1, 0, dc3000, outerColumns(-274)},
        {"z0 z8 raw 10", 10, 1, 0, dc3000, outerColumns(750)},
        // rawOutput counts when nonzero (8-bit) or equal to 1 (10-bit).
        {"raw 2, 8", 8, 2, 0, Block{}, [](int, int) { return 0; }},
        {"raw 2, 10", 10, 2, 0, Block{}, [](int, int) { return 8192; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each case keeps the raw and weighting settings of one row of the table
        // from reaching the next.
        auto dct = MakeInverse(c.bits, true);
        dct->rawOutput = c.raw;
        dct->weightingMode = c.weightingMode;
        const Block out = RunInverse(*dct, c.in);
        for (int r = 0; r < 8; ++r)
            for (int n = 0; n < 8; ++n) {
                const int want = c.expected(r, n);
                // -999 marks positions without a stated answer. The "z2 raw" case uses it for rows
                // 2 to 7 and so pins only rows 0 and 1.
                if (want != -999) {
                    EXPECT_EQ(out[static_cast<size_t>(8 * r + n)], want) << r << "," << n;
                }
            }
    }
}

// Rows equal along (every sample of a row the same) / columns equal down.
bool RowsFlat(const Block& b) {
    // Every sample is compared with the first one of its own row, so rows may still differ from
    // each other. This is the shape of a block with vertical frequencies only.
    for (int r = 0; r < 8; ++r)
        for (int n = 1; n < 8; ++n)
            if (b[static_cast<size_t>(8 * r + n)] != b[static_cast<size_t>(8 * r)]) return false;
    return true;
}
bool ColumnsFlat(const Block& b) {
    // Every row is compared with row 0, which is the shape of a block with horizontal frequencies
    // only. A constant block passes both helpers, so callers need a second check to rule it out.
    for (int r = 1; r < 8; ++r)
        for (int n = 0; n < 8; ++n)
            if (b[static_cast<size_t>(8 * r + n)] != b[static_cast<size_t>(n)]) return false;
    return true;
}

TEST(InverseDCTPortable, InputOrdersPutFrequenciesWhereTheyBelong) {
    // Index 1 holds (0, 1) in natural order, (4, 0) in internal order.
    struct Case {
        int bits;
        uint32_t natural;
        bool readsNatural;
    };
    // The value 5 separates the two classes: the 8-bit one takes any of the nonzero values tried
    // here as natural order, while the 10-bit one does so for 1 but reads 5 as internal order.
    for (const Case c : {Case{8, 1, true}, Case{8, 5, true}, Case{10, 1, true}, Case{10, 5, false}, Case{8, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.bits) + " natural " + std::to_string(c.natural));
        auto dct = MakeInverse(c.bits, true);
        dct->naturalOrderInput = c.natural;
        const Block out = RunInverse(*dct, Single(1, 200));
        if (c.readsNatural) {
            EXPECT_TRUE(ColumnsFlat(out));
            // Rules out a constant block, which would also have flat columns: the horizontal
            // frequency must really show along the row.
            EXPECT_FALSE(RowsFlat(out));
        } else {
            EXPECT_TRUE(RowsFlat(out));
            // Vertical frequency 4 has the signs + - - + + - - + down a column, so rows 0 and 1
            // must differ. Without this check a constant block would pass as well.
            EXPECT_NE(out[0], out[8]);
            // Period 4 down the columns (the 10-bit rows 1 and 4 round differently).
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(out[static_cast<size_t>(8 * r)], out[static_cast<size_t>(8 * r + 32)], c.bits == 8 ? 0 : 16);
        }
    }
}

TEST(InverseDCTPortable, WeightedInputOrderAndWeightIndexing) {
    // 10-bit weighted: input in zigzag order (natural position 8 at index 2), weights by
    // natural position, S = 2; 8-bit weighted: both in natural order, S = 16.
    auto natural10 = MakeInverse(10, true);
    natural10->naturalOrderInput = 1;
    auto weighted10 = MakeInverse(10, true);
    weighted10->weightingMode = 1;
    std::array<uint16_t, 64> weights;
    weights.fill(8);
    // Only natural position 8 has a different weight, so the index used for the weight matters.
    // The coefficient 160 sits at input index 2; weighted by 16 at S = 2 it gives 5120, the same
    // as 320 at S = 16. Taking the weight at index 2 instead would give half of that.
    weights[8] = 16;
    weighted10->lumaWeights = weights.data();
    EXPECT_EQ(RunInverse(*weighted10, Single(2, 160)), RunInverse(*natural10, Single(8, 320)));

    auto natural8 = MakeInverse(8, true);
    natural8->naturalOrderInput = 1;
    auto weighted8 = MakeInverse(8, true);
    weighted8->weightingMode = 1;
    weighted8->naturalOrderInput = 0;  // no effect on the weighted route
    std::array<uint16_t, 64> luma, chroma;
    // The tables differ by a factor of 3, so the result tells which one was used: kind 1 must act
    // as 40 * 1 = 40 and kind 2 as 40 * 3 = 120.
    luma.fill(1);
    chroma.fill(3);
    weighted8->lumaWeights = luma.data();
    weighted8->chromaWeights = chroma.data();
    EXPECT_EQ(RunInverse(*weighted8, Single(9, 40), 1), RunInverse(*natural8, Single(9, 40)));
    EXPECT_EQ(RunInverse(*weighted8, Single(9, 40), 2), RunInverse(*natural8, Single(9, 120)));
    // The product keeps its low 16 bits: 300 x 300 = 90000 -> 24464.
    luma.fill(300);
    EXPECT_EQ(RunInverse(*weighted8, Single(0, 300), 1), RunInverse(*natural8, Single(0, 24464)));
}

TEST(InverseDCTPortable, RawPlanarEightBitWritesTheBlockBufferForm) {
    auto dct = MakeInverse(8, true);
    dct->rawOutput = 1;
    dct->outputLayout = 1;
    dct->planeWidth = 64;
    dct->planeHeight = 16;
    const IDCTPlacement placement{0, 2 * (8 * 64 + 16), 0};
    // Two bytes a sample for the luma plane (2048) and two half-width chroma planes (1024 each),
    // 4096 in all.
    GuardedRaster raster(2 * 64 * 16 * 2);
    const Block in = Single(2, 2047);
    const uint8_t kinds[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    ASSERT_EQ(dct->Transform(in.data(), raster.data(), 1, kinds, &placement), 0);
    Block got;
    std::memcpy(got.data(), raster.data(), 128);
    // The planar result has already been copied out, so the same object can now give the reference
    // in the block-buffer layout with all other options unchanged.
    dct->outputLayout = 0;
    EXPECT_EQ(got, RunInverse(*dct, in));
    for (size_t i = 128; i < raster.size(); ++i) ASSERT_EQ(raster[i], yuv8lines_test::kCanary) << i;
    EXPECT_TRUE(raster.GuardsIntact());
}

// ---------------------------------------------------------------------------------------
// Planar placement, all four classes.

constexpr int kW = 64, kH = 48;            // luma plane; chroma planes 32 x 48
constexpr int kUnitX = 16, kUnitY = 8;     // the unit's top-left luma sample
// Chroma has half the width and the full height, so one chroma plane takes (kW / 2) * kH samples
// of two bytes: 3072 against 6144 for luma.
constexpr size_t kLumaBytes = 2 * kW * kH, kChromaBytes = kW * kH;
constexpr size_t kRasterBytes = kLumaBytes + 2 * kChromaBytes;

// kArea puts the four luma blocks two by two, kSingleBand puts them in one row, and kField
// interleaves the upper and lower pair line by line. kSideBySide sets both placement flags, and
// there the classes differ: the portable ones treat it as kSingleBand.
enum Placement { kArea, kSingleBand, kField, kSideBySide };

using ClassUnderTest = dct_test::InverseClass;
constexpr auto& kClasses = dct_test::kInverseClasses;

// The plane site of sample (r, n) of the block at unit position i with the given kind, from
// the layout rules: plane 0 luma (kW samples a line), 1 and 2 chroma (kW / 2).
struct Site {
    int plane, line, x;
};
Site SiteOf(const ClassUnderTest& k, Placement p, const uint8_t kinds[8], int i, int r, int n) {
    if (p == kSideBySide && k.portable) p = kSingleBand;  // singleBand decides alone
    const bool sideBySide = p == kSideBySide;
    const bool fieldLike = p == kField || p == kSideBySide;
    // Plane and origin of the position.
    int plane = 0, x0 = 0, y0 = 0;
    int position = i;
    // With chroma kinds 2, 3 in front, the 8-bit SSE2 class exchanges positions 5 and 6 (11 - 5 =
    // 6). Blocks 4 and 6 then share one chroma plane and blocks 5 and 7 the other, so kinds 2, 3,
    // 2, 3 are sorted by plane.
    if (!k.portable && k.bits == 8 && kinds[4] == 2 && kinds[5] == 3 && (i == 5 || i == 6)) position = 11 - i;
    if (position < 4) {
        // For position 3 the origin is (40, 8) in a band, (24, 9) with interleaved fields and (24,
        // 16) in an area.
        x0 = kUnitX + (p == kSingleBand ? 8 * position : 8 * (position & 1));
        y0 = kUnitY + (p == kSingleBand ? 0 : fieldLike ? (position >> 1) : 8 * (position >> 1));
    } else {
        const bool firstPair = position < 6;
        const bool firstInSecondPlane = sideBySide ? false : k.bits == 8;
        // The comparison of the two flags picks the plane. Positions 4 and 5 go to plane 1 and 6
        // and 7 to plane 2 in the 8-bit classes; the 10-bit classes have it the other way round,
        // and so does the side-by-side case whatever the depth.
        plane = firstPair == firstInSecondPlane ? 1 : 2;
        const int second = position & 1;
        // Only x is halved for chroma, since these planes are as high as the luma plane.
        x0 = kUnitX / 2 + (p == kSingleBand ? 8 * second : 0);
        y0 = kUnitY + (p == kSingleBand ? 0 : fieldLike ? second : 8 * second);
    }
    // Line step of a block row in lines of its plane: kind 1 uses the luma pitch L (2W bytes in
    // the area and band cases, 4W otherwise), other kinds L / 2.
    const int lBytes = fieldLike ? 4 * kW : 2 * kW;
    const int pitch = kinds[i] == 1 ? lBytes : lBytes / 2;
    // The pitch follows the kind while the line length follows the plane, so a mixed pair gives an
    // unusual step. With fields, kind 2 at a luma position steps 128 / 128 = 1 line and kind 1 at
    // a chroma position 256 / 64 = 4. Outside the field pitch kind 2 at a luma position would be
    // half a line, which the integer division turns into 0; callers must not ask for it.
    const int step = pitch / (plane == 0 ? 2 * kW : kW);
    // In the side-by-side case a block is cut in two: rows 4 to 7 go back to its first line and
    // stand to the right of rows 0 to 3, 16 samples further for kind 1 and 8 for other kinds.
    if (sideBySide && r >= 4) return Site{plane, y0 + (r - 4) * step, x0 + (kinds[i] == 1 ? 16 : 8) + n};
    return Site{plane, y0 + r * step, x0 + n};
}

size_t ByteOf(const Site& s) {
    const size_t start = s.plane == 0 ? 0 : s.plane == 1 ? kLumaBytes : kLumaBytes + kChromaBytes;
    const size_t pitch = s.plane == 0 ? 2 * kW : kW;
    return start + static_cast<size_t>(s.line) * pitch + 2 * static_cast<size_t>(s.x);
}

std::unique_ptr<CInverseDCT> MakePlanar(const ClassUnderTest& k) {
    auto dct = MakeInverse(k.bits, k.portable);
    dct->outputLayout = 1;
    dct->planeWidth = kW;
    dct->planeHeight = kH;
    return dct;
}

IDCTPlacement PlacementOf(Placement p) {
    // The offset is in bytes within the luma plane, here 2 * (8 * 64 + 16) = 1056. There is no
    // chroma offset to pass; SiteOf derives the chroma origin from the same unit position.
    return IDCTPlacement{p == kSingleBand || p == kSideBySide ? 1u : 0u, 2 * (kUnitY * kW + kUnitX),
                         p == kField || p == kSideBySide ? 1u : 0u};
}

TEST(InverseDCTPlanar, EachPlacementWritesExactlyItsBlocksRectangles) {
    struct KindSet {
        const char* name;
        uint8_t kinds[8];
        bool fieldOnly;  // a chroma kind at a luma position has a half-line pitch otherwise
        bool simdOnly;   // kind 0 skips a block in the SSE2 forms
    };
    const KindSet kindSets[] = {
        {"plain", {1, 1, 1, 1, 2, 2, 2, 2}, false, false},
        {"interleaved chroma", {1, 1, 1, 1, 2, 3, 2, 3}, false, false},
        {"mixed kinds", {2, 1, 1, 1, 1, 2, 2, 2}, true, false},
        {"skipped", {1, 0, 1, 1, 2, 0, 2, 2}, false, true},
    };
    Lcg rng(5);
    std::vector<Block> blocks(8);
    for (auto& b : blocks) b = InternalOrder(ModerateBlock(rng));
    std::vector<int16_t> coefficients(64 * 8);
    for (size_t b = 0; b < 8; ++b) std::copy(blocks[b].begin(), blocks[b].end(), coefficients.begin() + 64 * b);

    for (const ClassUnderTest& k : kClasses) {
        auto dct = MakePlanar(k);
        auto blockBuffer = MakeInverse(k.bits, k.portable);
        for (const Placement p : {kArea, kSingleBand, kField, kSideBySide}) {
            for (const KindSet& set : kindSets) {
                const bool fieldPitch = p == kField || (p == kSideBySide && !k.portable);
                // A chroma kind at a luma position has a whole-line step only with the field
                // pitch, and kind 0 is modelled as a skip only for the SSE2 classes. Other
                // combinations have no site in the model and are passed over.
                if ((set.fieldOnly && !fieldPitch) || (set.simdOnly && k.portable)) continue;
                for (const size_t misalign : {size_t{0}, size_t{6}}) {
                    SCOPED_TRACE(std::string(k.name) + ", placement " + std::to_string(p) + ", " + set.name +
                                 ", misalign " + std::to_string(misalign));
                    std::vector<uint8_t> expected(kRasterBytes, yuv8lines_test::kCanary);
                    for (int b = 0; b < 8; ++b) {
                        if (!k.portable && set.kinds[b] == 0) continue;
                        const Block values = RunInverse(*blockBuffer, blocks[static_cast<size_t>(b)], set.kinds[b]);
                        for (int r = 0; r < 8; ++r)
                            for (int n = 0; n < 8; ++n) {
                                // The planar form keeps fewer scale bits than the block buffer, by
                                // a factor of 16 in both depths: 64 becomes 4 with 8 bits and 16
                                // becomes 1 with 10 bits.
                                const int16_t v = static_cast<int16_t>(values[static_cast<size_t>(8 * r + n)] / 16);
                                std::memcpy(&expected[ByteOf(SiteOf(k, p, set.kinds, b, r, n))], &v, 2);
                            }
                    }
                    GuardedRaster raster(kRasterBytes, misalign);
                    const IDCTPlacement placement = PlacementOf(p);
                    ASSERT_EQ(dct->Transform(coefficients.data(), raster.data(), 8, set.kinds, &placement), 0);
                    EXPECT_TRUE(yuv8lines_test::SameBytes(raster, expected));
                }
            }
        }
    }
}

TEST(InverseDCTPlanar, LaterUnitsOfACallLandOnTheSamePositions) {
    // Block 9 takes blockKinds[1] (here a chroma kind: chroma pitch at a luma position) and
    // block 1's destination, over block 3's rows; block 8 overwrites block 0.
    const uint8_t kinds[8] = {1, 2, 1, 1, 2, 2, 2, 2};
    Lcg rng(8);
    // Blocks 0 to 7 stay zero and come out as 8192 / 16 = 512, so anything left from the first
    // unit at the checked sites differs from the random blocks written over it.
    std::vector<int16_t> coefficients(64 * 10, 0);
    Block b8 = InternalOrder(ModerateBlock(rng)), b9 = InternalOrder(ModerateBlock(rng));
    std::copy(b8.begin(), b8.end(), coefficients.begin() + 64 * 8);
    std::copy(b9.begin(), b9.end(), coefficients.begin() + 64 * 9);
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        auto dct = MakePlanar(k);
        auto blockBuffer = MakeInverse(k.bits, k.portable);
        GuardedRaster raster(kRasterBytes);
        const IDCTPlacement placement = PlacementOf(kField);
        ASSERT_EQ(dct->Transform(coefficients.data(), raster.data(), 10, kinds, &placement), 0);
        const Block v8 = RunInverse(*blockBuffer, b8, 1), v9 = RunInverse(*blockBuffer, b9, 2);
        for (int r = 0; r < 8; ++r)
            for (int n = 0; n < 8; ++n) {
                int16_t got8, got9;
                std::memcpy(&got8, raster.data() + ByteOf(SiteOf(k, kField, kinds, 0, r, n)), 2);
                std::memcpy(&got9, raster.data() + ByteOf(SiteOf(k, kField, kinds, 1, r, n)), 2);
                EXPECT_EQ(got8, v8[static_cast<size_t>(8 * r + n)] / 16) << r << "," << n;
                EXPECT_EQ(got9, v9[static_cast<size_t>(8 * r + n)] / 16) << r << "," << n;
            }
        EXPECT_TRUE(raster.GuardsIntact());
    }
}

// ---------------------------------------------------------------------------------------
// Refused calls: nothing written.

TEST(InverseDCTChecks, MissingTablesAndPlacementsOutsideThePlanesAreRefused) {
    struct Case {
        const char* name;
        std::function<void(CInverseDCT&, IDCTPlacement&, uint16_t& count, const uint8_t*& kinds)> set;
        int32_t expected;
    };
    static const uint8_t kinds[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    // Static storage lets the captureless functions in the case table refer to this array.
    static const std::array<uint16_t, 64> weights = [] {
        std::array<uint16_t, 64> w;
        w.fill(4);
        return w;
    }();
    const Case cases[] = {
        {"accepted", [](CInverseDCT&, IDCTPlacement&, uint16_t&, const uint8_t*&) {}, 0},
        {"null kinds", [](CInverseDCT&, IDCTPlacement&, uint16_t&, const uint8_t*& k) { k = nullptr; }, -2},
        {"null kinds, no blocks",
         [](CInverseDCT&, IDCTPlacement&, uint16_t& n, const uint8_t*& k) { n = 0, k = nullptr; }, -2},
        {"no luma weights",
         [](CInverseDCT& d, IDCTPlacement&, uint16_t&, const uint8_t*&) {
             d.weightingMode = 1, d.chromaWeights = weights.data();
         },
         -2},
        {"no chroma weights",
         [](CInverseDCT& d, IDCTPlacement&, uint16_t&, const uint8_t*&) {
             d.weightingMode = 1, d.lumaWeights = weights.data();
         },
         -2},
        {"no chroma weights, luma blocks only",
         [](CInverseDCT& d, IDCTPlacement&, uint16_t& n, const uint8_t*&) {
             // Four blocks reach only kinds[0] to kinds[3], all luma, so the absent chroma table
             // is not needed and the call must succeed.
             d.weightingMode = 1, d.lumaWeights = weights.data(), n = 4;
         },
         0},
        {"no weights, unweighted", [](CInverseDCT& d, IDCTPlacement&, uint16_t&, const uint8_t*&) { d.weightingMode = 0; },
         0},
        {"negative offset", [](CInverseDCT&, IDCTPlacement& p, uint16_t&, const uint8_t*&) { p.destOffset = -2; }, -2},
        {"past the right edge",
         [](CInverseDCT&, IDCTPlacement& p, uint16_t&, const uint8_t*&) { p.destOffset = 2 * (kW - 8); }, -2},
        {"at the right edge",
         [](CInverseDCT&, IDCTPlacement& p, uint16_t&, const uint8_t*&) { p.destOffset = 2 * (kW - 16); }, 0},
        {"past the bottom",
         [](CInverseDCT&, IDCTPlacement& p, uint16_t&, const uint8_t*&) { p.destOffset = 2 * (kH - 15) * kW; }, -2},
        {"at the bottom",
         [](CInverseDCT&, IDCTPlacement& p, uint16_t&, const uint8_t*&) { p.destOffset = 2 * (kH - 16) * kW; }, 0},
        {"negative width", [](CInverseDCT& d, IDCTPlacement&, uint16_t&, const uint8_t*&) { d.planeWidth = -kW; }, -2},
        {"zero height", [](CInverseDCT& d, IDCTPlacement&, uint16_t&, const uint8_t*&) { d.planeHeight = 0; }, -2},
        {"negative height", [](CInverseDCT& d, IDCTPlacement&, uint16_t&, const uint8_t*&) { d.planeHeight = -1; }, -2},
        {"huge planes",
         [](CInverseDCT& d, IDCTPlacement&, uint16_t&, const uint8_t*&) { d.planeWidth = d.planeHeight = 0x7FFFFFFF; },
         -2},
        {"planes too small for the unit",
         [](CInverseDCT& d, IDCTPlacement& p, uint16_t&, const uint8_t*&) {
             d.planeWidth = 16, d.planeHeight = 8, p.destOffset = 0;
         },
         -2},
        // The 8-bit portable class writes raw results in the block-buffer form at the start of
        // the planes: they must hold the block slots (the other classes: the unit).
        {"raw: planes smaller than the block slots",
         [](CInverseDCT& d, IDCTPlacement& p, uint16_t&, const uint8_t*&) {
             // Such planes take 2 * 16 * 8 * 2 = 512 bytes, while eight block slots of 128 bytes
             // need 1024. For the other classes the 16-line unit does not fit in 8 lines.
             d.rawOutput = 1, d.planeWidth = 16, d.planeHeight = 8, p.destOffset = 0;
         },
         -2},
        {"block buffer ignores the planes",
         [](CInverseDCT& d, IDCTPlacement& p, uint16_t&, const uint8_t*&) { d.outputLayout = 0, p.destOffset = -64; }, 0},
    };
    Block dc = Single(0, 100);
    std::vector<int16_t> coefficients(64 * 8);
    for (size_t b = 0; b < 8; ++b) std::copy(dc.begin(), dc.end(), coefficients.begin() + 64 * b);
    for (const ClassUnderTest& k : kClasses) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(k.name) + ": " + c.name);
            auto dct = MakePlanar(k);
            IDCTPlacement placement = PlacementOf(kArea);
            uint16_t count = 8;
            const uint8_t* kindsUsed = kinds;
            // Applied last, on top of a setup that is accepted as it stands, so a refusal comes
            // from the change the case makes.
            c.set(*dct, placement, count, kindsUsed);
            GuardedRaster raster(kRasterBytes);
            EXPECT_EQ(dct->Transform(coefficients.data(), raster.data(), count, kindsUsed, &placement), c.expected);
            // Accepted calls do write, so the untouched check belongs to refusals alone; the
            // guards around the raster must hold in both outcomes.
            if (c.expected != 0) {
                EXPECT_TRUE(raster.Untouched());
            }
            EXPECT_TRUE(raster.GuardsIntact());
        }
        // A null placement in the planar layout; none needed for the block buffer.
        auto dct = MakePlanar(k);
        GuardedRaster raster(kRasterBytes);
        EXPECT_EQ(dct->Transform(coefficients.data(), raster.data(), 8, kinds, nullptr), -2);
        EXPECT_TRUE(raster.Untouched());
        dct->outputLayout = 0;
        EXPECT_EQ(dct->Transform(coefficients.data(), raster.data(), 8, kinds, nullptr), 0);
    }
}

TEST(InverseDCTChecks, NotInitialisedIsAnsweredBeforeAnyPointerIsRead) {
    int16_t coefficients[64] = {};
    for (const ClassUnderTest& k : kClasses) {
        SCOPED_TRACE(k.name);
        auto dct = MakeInverse(k.bits, k.portable);
        dct->initialized = 0;
        dct->weightingMode = 1;  // weights null
        GuardedRaster raster(128);
        // Kinds, placement and weights are all null here. The answer must be -1 and not -2, which
        // fixes the order of the checks: set-up state first, arguments after it.
        EXPECT_EQ(dct->Transform(coefficients, raster.data(), 1, nullptr, nullptr), -1);
        dct->initialized = 1;
        EXPECT_EQ(dct->Transform(coefficients, raster.data(), 1, nullptr, nullptr), -2);
        EXPECT_TRUE(raster.Untouched());
        // The SSE2 forms skip blocks by unit: a blocksPerUnit of 0 counts as not set up.
        const uint8_t kinds[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        dct->weightingMode = 0;
        dct->blocksPerUnit = 0;
        EXPECT_EQ(dct->Transform(coefficients, raster.data(), 1, kinds, nullptr), k.portable ? 0 : -1);
        // The portable class accepts the call and writes its block, so only the SSE2 classes can
        // be asked for an untouched raster.
        if (!k.portable) {
            EXPECT_TRUE(raster.Untouched());
        }
    }
}

}  // namespace

// Transform object classes and factories: the class each factory makes for every option and
// selector, the creation values of every field, the -1 / -2 answers of fresh objects (nothing
// written), SetMode, and the shared coefficient-order tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "formatters/formatter_factory.h"
#include "transforms/dct_forward.h"
#include "transforms/dct_inverse_full.h"
#include "transforms/dct_inverse_reduced.h"
#include "transforms/dct_objects.h"
#include "transforms/dct_tables.h"

namespace {

// Builds transform objects, mostly through the four factory functions, and checks their dynamic
// class, their public fields and the codes Transform answers. Tests that need a ready object write
// `initialized` and `blocksPerUnit` directly, so the order of Transform's guards can be read from
// the code that comes back: first the initialised flag (-1), then the arrays (-2), then the work.
// AllForward and AllInverse feed the guard tests, where the canary left in the output buffer
// proves that a refused call wrote nothing. The coefficient-order tables are checked at the end
// without any object.
constexpr int16_t kCanary = 0x5A5A;

void ExpectForwardCreationValues(const CForwardDCT& dct) {
    EXPECT_EQ(dct.zigzagOutput, 1);
    EXPECT_EQ(dct.blocksPerUnit, 0);
    EXPECT_EQ(dct.initialized, 0u);
    // `transformRoutine` is read through the concrete 8-bit types, because the member pointer's
    // type differs between them. A 10-bit object matches neither cast and is held to the three
    // common fields.
    if (auto* base = dynamic_cast<const CBaseFDCT_8Bit_FullRes_IEEE*>(&dct)) {
        EXPECT_EQ(base->transformRoutine, &CBaseFDCT_8Bit_FullRes_IEEE::TransformMode0);
    }
    if (auto* opt = dynamic_cast<const COptFDCT_8Bit_FullRes_IEEE*>(&dct)) {
        EXPECT_EQ(opt->transformRoutine, &COptFDCT_8Bit_FullRes_IEEE::TransformMode0);
    }
}

void ExpectInverseCreationValues(const CInverseDCT& dct) {
    EXPECT_EQ(dct.fieldSelect, 0u);
    EXPECT_EQ(dct.scaleDivisor, 0u);
    EXPECT_EQ(dct.outputLayout, 0u);
    EXPECT_EQ(dct.planeHeight, 0);
    EXPECT_EQ(dct.planeWidth, 0);
    // The one field here that starts at 1; the others start at zero or null, so a constructor that
    // simply clears the object would fail on this line.
    EXPECT_EQ(dct.singleField, 1u);
    EXPECT_EQ(dct.weightingMode, 0u);
    EXPECT_EQ(dct.lumaWeights, nullptr);
    EXPECT_EQ(dct.chromaWeights, nullptr);
    EXPECT_EQ(dct.initialized, 0u);
    EXPECT_EQ(dct.mismatchControl, 0u);
    EXPECT_EQ(dct.zigzagInput, 0u);
    EXPECT_EQ(dct.saturateInput, 0u);
    EXPECT_EQ(dct.rawOutput, 0u);
    EXPECT_EQ(dct.naturalOrderInput, 0u);
    EXPECT_EQ(dct.blocksPerUnit, 0u);
}

TEST(TransformFactories, EveryOptionAndSelectorMakesItsClassWithCreationValues) {
    // 7 stands beside 1 to show that any nonzero value picks the CBase classes, not just 1; zero
    // picks the COpt ones.
    for (const uint32_t portable : {0u, 1u, 7u}) {
        const FormatterOptions options(portable, 0);
        const bool base = portable != 0;
        SCOPED_TRACE(portable);
        {
            std::unique_ptr<CForwardDCT> f8(CreateForwardDCT8(&options));
            std::unique_ptr<CForwardDCT> f10(CreateForwardDCT10(&options));
            // Must stop the test on failure, since the typeid expressions below dereference both
            // pointers to read the dynamic class.
            ASSERT_TRUE(f8 && f10);
            EXPECT_EQ(std::type_index(typeid(*f8)), base ? typeid(CBaseFDCT_8Bit_FullRes_IEEE)
                                                         : typeid(COptFDCT_8Bit_FullRes_IEEE));
            EXPECT_EQ(std::type_index(typeid(*f10)), base ? typeid(CBaseFDCT_10Bit_FullRes_IEEE)
                                                          : typeid(COptFDCT_10Bit_FullRes_IEEE));
            ExpectForwardCreationValues(*f8);
            ExpectForwardCreationValues(*f10);
        }
        // Selector 1 alone gives the full-resolution class. The rest, including 4 and the negative
        // value, share the Half_QuartRes class, so an unknown selector still yields an object and
        // not null.
        for (const int32_t selector : {0, 1, 2, 4, -1}) {
            SCOPED_TRACE(selector);
            std::unique_ptr<CInverseDCT> i8(CreateInverseDCT8(&options, selector));
            std::unique_ptr<CInverseDCT> i10(CreateInverseDCT10(&options, selector));
            ASSERT_TRUE(i8 && i10);
            const bool full = selector == 1;
            const std::type_index expected8 =
                full ? (base ? typeid(CBaseIDCT_8Bit_FullRes_IEEE) : typeid(COptIDCT_8Bit_FullRes_IEEE))
                     : (base ? typeid(CBaseIDCT_8Bit_Half_QuartRes_IEEE) : typeid(COptIDCT_8Bit_Half_QuartRes_IEEE));
            const std::type_index expected10 =
                full ? (base ? typeid(CBaseIDCT_10Bit_FullRes_IEEE) : typeid(COptIDCT_10Bit_FullRes_IEEE))
                     : (base ? typeid(CBaseIDCT_10Bit_Half_QuartRes_IEEE)
                             : typeid(COptIDCT_10Bit_Half_QuartRes_IEEE));
            EXPECT_EQ(std::type_index(typeid(*i8)), expected8);
            EXPECT_EQ(std::type_index(typeid(*i10)), expected10);
            ExpectInverseCreationValues(*i8);
            ExpectInverseCreationValues(*i10);
        }
    }
}

TEST(TransformFactories, NullOptionsGiveNoObject) {
    EXPECT_EQ(CreateForwardDCT8(nullptr), nullptr);
    EXPECT_EQ(CreateForwardDCT10(nullptr), nullptr);
    EXPECT_EQ(CreateInverseDCT8(nullptr, 1), nullptr);
    EXPECT_EQ(CreateInverseDCT10(nullptr, 2), nullptr);
}

// All twelve classes, through the factories.
std::vector<std::unique_ptr<CForwardDCT>> AllForward() {
    // Two option values times two sample depths give four objects. `options` dies at the end of
    // each pass while the objects live on, so the tests rely on a transform not needing its
    // options after creation.
    std::vector<std::unique_ptr<CForwardDCT>> v;
    for (const uint32_t portable : {0u, 1u}) {
        const FormatterOptions options(portable, 0);
        v.emplace_back(CreateForwardDCT8(&options));
        v.emplace_back(CreateForwardDCT10(&options));
    }
    return v;
}
// Selectors 1 and 2 stand for the two inverse class families, so 2 option values x 2 selectors x 2
// depths give eight objects, which with the four forward ones make the twelve.
std::vector<std::unique_ptr<CInverseDCT>> AllInverse() {
    std::vector<std::unique_ptr<CInverseDCT>> v;
    for (const uint32_t portable : {0u, 1u}) {
        const FormatterOptions options(portable, 0);
        for (const int32_t selector : {1, 2}) {
            v.emplace_back(CreateInverseDCT8(&options, selector));
            v.emplace_back(CreateInverseDCT10(&options, selector));
        }
    }
    return v;
}

TEST(TransformObjects, FreshObjectsAnswerMinusOneAndWriteNothing) {
    std::vector<int16_t> samples(64 * 8, 17);
    std::vector<int16_t> out(64 * 8, kCanary);
    const uint8_t kinds[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    const float table[64] = {};
    const float* tables[2] = {table, table};
    for (auto& dct : AllForward()) {
        SCOPED_TRACE(typeid(*dct).name());
        // A nonzero block count rules out an empty unit as the reason for the refusal, leaving
        // `initialized` as the cause of the -1.
        dct->blocksPerUnit = 6;  // set by the holder; initialized still 0
        EXPECT_EQ(dct->Transform(samples.data(), out.data(), 1, kinds, tables), -1);
        EXPECT_EQ(dct->Transform(nullptr, nullptr, 1, nullptr, nullptr), -1);  // tested before the arrays
    }
    const IDCTPlacement placement{0, 0, 0};
    for (auto& dct : AllInverse()) {
        SCOPED_TRACE(typeid(*dct).name());
        dct->blocksPerUnit = 8;
        EXPECT_EQ(dct->Transform(samples.data(), out.data(), 8, kinds, &placement), -1);
        EXPECT_EQ(dct->Transform(nullptr, nullptr, 8, kinds, &placement), -1);
    }
    // Checked once after both loops: the twelve objects share `out`, so a single stray write by
    // any of them shows up here.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == kCanary; }));
}

TEST(TransformObjects, InitialisedObjectsRefuseMissingArraysWithMinusTwo) {
    std::vector<int16_t> samples(64, 17);
    std::vector<int16_t> out(64, kCanary);
    const uint8_t kinds[8] = {1, 1, 1, 1, 0, 0, 0, 0};
    for (auto& dct : AllForward()) {
        SCOPED_TRACE(typeid(*dct).name());
        dct->blocksPerUnit = 1;
        // Setting the flag by hand passes the guard that answers -1 and exposes the next one. No
        // tables are supplied, so the -2 must come before any use of them.
        dct->initialized = 1;
        EXPECT_EQ(dct->Transform(nullptr, out.data(), 1, kinds, nullptr), -2);
        EXPECT_EQ(dct->Transform(samples.data(), nullptr, 1, kinds, nullptr), -2);
        EXPECT_EQ(dct->Transform(nullptr, out.data(), 0, kinds, nullptr), -2);  // before "nothing to do"
    }
    const IDCTPlacement placement{0, 0, 0};
    for (auto& dct : AllInverse()) {
        SCOPED_TRACE(typeid(*dct).name());
        dct->blocksPerUnit = 8;
        dct->initialized = 1;
        EXPECT_EQ(dct->Transform(nullptr, out.data(), 1, kinds, &placement), -2);
        EXPECT_EQ(dct->Transform(samples.data(), nullptr, 1, kinds, &placement), -2);
    }
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == kCanary; }));
}

// CInverseDCT can be instantiated itself, and its own Transform answers 1, a code distinct from
// the 0, -1 and -2 expected of the derived classes elsewhere in these tests.
TEST(TransformObjects, InverseBaseBodyAnswersOne) {
    CInverseDCT base;
    int16_t out[64] = {};
    EXPECT_EQ(base.Transform(out, out, 1, nullptr, nullptr), 1);
}

TEST(TransformObjects, SetModeInstallsTheModeOneRoutineOnlyForOne) {
    using Base = CBaseFDCT_8Bit_FullRes_IEEE;
    using Opt = COptFDCT_8Bit_FullRes_IEEE;
    Base base;
    Opt opt;
    // The order matters: 7 follows 1, so it proves that an unknown mode puts the mode 0 routine
    // back instead of keeping the last one. The closing 1 shows that mode 1 can be installed again
    // after that.
    for (const int32_t mode : {1, 7, 0, -1, 1}) {
        EXPECT_EQ(base.SetMode(mode), 0);
        EXPECT_EQ(opt.SetMode(mode), 0);
        EXPECT_EQ(base.transformRoutine, mode == 1 ? &Base::TransformMode1 : &Base::TransformMode0);
        EXPECT_EQ(opt.transformRoutine, mode == 1 ? &Opt::TransformMode1 : &Opt::TransformMode0);
    }
    CBaseFDCT_10Bit_FullRes_IEEE base10;
    COptFDCT_10Bit_FullRes_IEEE opt10;
    // For the 10-bit classes just the return value is checked, as no routine pointer is compared
    // for them.
    EXPECT_EQ(base10.SetMode(1), 0);
    EXPECT_EQ(opt10.SetMode(1), 0);
}

TEST(TransformObjects, ClearedRoutineFallsBackToModeZero) {
    CBaseFDCT_8Bit_FullRes_IEEE dct;
    // A null member pointer must not be called; Transform is expected to run the mode 0 routine in
    // its place and still answer 0.
    dct.transformRoutine = nullptr;
    dct.initialized = 1;
    dct.blocksPerUnit = 1;
    std::array<int16_t, 64> samples;
    samples.fill(5);
    std::array<int16_t, 64> out{};
    EXPECT_EQ(dct.Transform(samples.data(), out.data(), 1, nullptr, nullptr), 0);
    // A flat block has only a DC term, here the sum divided by 8: 64 samples x 5 = 320, and 320 /
    // 8 = 40.
    EXPECT_EQ(out[0], 40);
}

TEST(CoefficientOrderTables, BitReverseAndZigzagPositions) {
    // Each index has its six bits reversed: 1 is 000001 and becomes 100000 = 32, 3 is 000011 and
    // becomes 110000 = 48.
    const int16_t firstReversed[10] = {0, 32, 16, 48, 8, 40, 24, 56, 4, 36};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(IDCTBitReverseTable[static_cast<size_t>(i)], firstReversed[i]);
    // Reversing twice gives the index back, for example 1 -> 32 -> 1. This also proves that the
    // table is a permutation with no duplicate entry.
    for (size_t i = 0; i < 64; ++i) EXPECT_EQ(IDCTBitReverseTable[static_cast<size_t>(IDCTBitReverseTable[i])], i);
    // Natural position -> zigzag scan position.
    const int16_t firstScan[18] = {0, 1, 5, 6, 14, 15, 27, 28, 2, 4, 7, 13, 16, 26, 29, 42, 3, 8};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(ZigzagOrderTable[static_cast<size_t>(i)], firstScan[i]);
    EXPECT_EQ(ZigzagOrderTable[62], 62);
    EXPECT_EQ(ZigzagOrderTable[63], 63);
    // DVScanOrder88 maps the other way, from scan position to natural position, so the two tables
    // must stay exact inverses. Scan position 2 is natural position 8, and entry 8 above is 2;
    // changing one table alone breaks this.
    for (int p = 0; p < 64; ++p) EXPECT_EQ(ZigzagOrderTable[DVScanOrder88[p]], p);
}

}  // namespace

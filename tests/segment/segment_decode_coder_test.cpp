// Construction by rate code, the rate switch, statistics, the factory's class choice and the
// slots that stand in for routines this build does not carry.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/cpu_dispatch_testing.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"

namespace {

// What a coder must hold after taking a rate code. The area columns are compared as pointers, so
// the coder has to point into the shared BlockAreaTable and not at a copy.
struct RateExpectation {
    int32_t code;           // argument of SetRateMode / the constructor
    int32_t blocks;         // blocksPerMacroblock
    const uint32_t* start;  // area columns
    const uint32_t* capacity;
    double modelA;
    double modelB;
};

// Takes the code as a parameter because every code tested other than 1 shares this six-block
// geometry.
RateExpectation Expect25(int32_t code) {
    return {code, 6, BlockAreaTable.areaStart6, BlockAreaTable.areaCapacity6, -0.0046, 0.0367};
}
RateExpectation Expect50() {
    return {1, 4, BlockAreaTable.areaStart4, BlockAreaTable.areaCapacity4, -0.0043, 0.017};
}

// The stored code is passed separately because it keeps the caller's value even where the geometry
// falls back to 25 Mb/s: code 7 is stored as 7 with six blocks.
void ExpectRate(const DVVideoSegment& s, const RateExpectation& e, int32_t storedCode) {
    EXPECT_EQ(s.rateCode, storedCode);
    EXPECT_EQ(s.blocksPerMacroblock, e.blocks);
    // Six areas at either rate, so code 1 has two more areas than blocks in each macroblock.
    EXPECT_EQ(s.areasPerMacroblock, 6);
    EXPECT_EQ(s.areaStart, e.start);
    EXPECT_EQ(s.areaCapacity, e.capacity);
    EXPECT_DOUBLE_EQ(s.rateModelA, e.modelA);
    EXPECT_DOUBLE_EQ(s.rateModelB, e.modelB);
    for (const MacroblockRecord& r : s.macroblock) {
        EXPECT_EQ(r.blockCount, e.blocks);
        // The value -1 marks a record with no setting chosen yet; 0 would be a valid one.
        EXPECT_EQ(r.sta, -1);
        EXPECT_EQ(r.qno, -1);
    }
}

TEST(SegmentCoderConstruction, RateCodesGiveTheirGeometry) {
    ExpectRate(DVVideoSegment(2), Expect25(2), 2);
    ExpectRate(DVVideoSegment(1), Expect50(), 1);
    // A coder made before any rate is known is usable at 25 Mb/s but keeps code 0.
    ExpectRate(DVVideoSegment(0), Expect25(0), 0);
    ExpectRate(DVVideoSegment(7), Expect25(7), 7);
}

TEST(SegmentCoderConstruction, FieldsStartCleared) {
    auto s = std::make_unique<DVVideoSegment>(2);
    EXPECT_EQ(s->wordBits, 32);
    EXPECT_EQ(s->levelSearchIndex, -1);
    EXPECT_EQ(s->levelBias, -1);
    EXPECT_EQ(s->statisticsBuffer, nullptr);
    for (std::FILE* f : s->statisticsFile) EXPECT_EQ(f, nullptr);
    // The counters are unsigned and expected to be zero, so one sum covers the three.
    EXPECT_EQ(s->segmentsCoded + s->segmentsOverBudget + s->segmentsUnderBudget, 0u);
    EXPECT_EQ(s->outWord | s->bitWord | s->bitWordMark, 0u);
    // An OR is zero just when every operand is zero, so a single check covers five fields.
    EXPECT_EQ(s->writePos | s->readPos | s->readEnd | s->outWordCount | s->bitWordCount, 0);
    for (int i = 0; i < kSegmentMaxBlocks; ++i) {
        EXPECT_EQ(s->blockBitCount[i] | s->blockClassOffset[i] | s->blockClass3Flag[i], 0u);
    }
    for (const MacroblockRecord& r : s->macroblock) {
        for (int c : r.blockClass) EXPECT_EQ(c, 0);
    }
}

TEST(SegmentCoderRate, SetRateModeSwitchesOnlyOnAChange) {
    DVVideoSegment s(0);
    s.SetRateMode(1);
    ExpectRate(s, Expect50(), 1);
    // The same code again changes nothing: records keep what the last segment left.
    s.macroblock[2].sta = 0;
    // Planted values differ from what a reset leaves (-1), so a repeated SetRateMode(1) that
    // reinitialised the records would show.
    s.macroblock[2].qno = 9;
    s.blockBitCount[3] = 77;
    s.SetRateMode(1);
    EXPECT_EQ(s.macroblock[2].qno, 9);
    EXPECT_EQ(s.macroblock[2].sta, 0);
    // A real change resets the records: the planted qno of 9 must be back at -1, which ExpectRate
    // checks.
    s.SetRateMode(2);
    ExpectRate(s, Expect25(2), 2);
    EXPECT_EQ(s.blockBitCount[3], 77u);  // buffers and packing arrays are kept
    // Going from 2 to 5 keeps the geometry but still counts as a change, since the stored code
    // must follow.
    s.SetRateMode(5);  // any code other than 1 is 25 Mb/s
    ExpectRate(s, Expect25(5), 5);
    // Passing through code 1 makes the step to 0 switch the geometry back from four blocks to six,
    // not just the stored code.
    s.SetRateMode(1);
    s.SetRateMode(0);
    ExpectRate(s, Expect25(0), 0);
}

TEST(SegmentCoderRate, ResetStatisticsClearsCounters) {
    DVVideoSegment s(2);
    s.segmentsCoded = 5;
    s.segmentsOverBudget = 2;
    s.segmentsUnderBudget = 3;
    s.ResetStatistics();
    EXPECT_EQ(s.segmentsCoded, 0u);
    EXPECT_EQ(s.segmentsOverBudget, 0u);
    EXPECT_EQ(s.segmentsUnderBudget, 0u);
}

TEST(SegmentCoderRate, CloseStatisticsFilesClosesOnce) {
    DVVideoSegment s(2);
    // One slot is open and the others are null, so the close has to skip empty slots.
    s.statisticsFile[3] = std::tmpfile();
    ASSERT_NE(s.statisticsFile[3], nullptr);
    s.CloseStatisticsFiles();
    // The pointer must be cleared after closing, or the second call would close the same stream
    // again.
    EXPECT_EQ(s.statisticsFile[3], nullptr);
    s.CloseStatisticsFiles();  // nothing left to close
}

TEST(SegmentCoderSlots, EveryAlternateSlotIsBuilt) {
    DVVideoSegment_IntelSSE2 sse2(2);
    DVVideoSegment_Intel intel(2);
    DVVideoSegment base(2);
    int16_t coefficients[30 * 64] = {};
    uint32_t modes[30] = {}, counts[60] = {}, out[120] = {};
    int32_t activity[30] = {};
    uint8_t output[400] = {};
    for (DVVideoSegment* s : {static_cast<DVVideoSegment*>(&base),
                              static_cast<DVVideoSegment*>(&intel),
                              static_cast<DVVideoSegment*>(&sse2)}) {
        // Built for the whole family: slots 6 to 10, 13 and 14.
        uint32_t bits = 0, nz = 0, lost = 0;
        // The checks in this loop accept any status but kDVErrNotSupported, because coefficients
        // has no guaranteed 16-byte alignment and a SIMD coder may refuse it as an invalid
        // parameter.
        EXPECT_NE(s->ClassifyBlocks(coefficients, out), kDVErrNotSupported);
        EXPECT_NE(s->EncodeBlock(0, 8, 0, coefficients, 0, 0, &bits, &nz, &lost), kDVErrNotSupported);
        EXPECT_NE(s->QuantizeBlock(coefficients, 8, 0, 0, 0, &bits, &lost), kDVErrNotSupported);
        EXPECT_NE(s->EncodeSegmentFloatModel(coefficients, modes, 30), kDVErrNotSupported);
        EXPECT_NE(s->EncodeSegmentAltA(output, coefficients, modes, 2680, counts, activity),
                  kDVErrNotSupported);
        EXPECT_NE(s->EncodeSegmentAltB(output, coefficients, modes, 2680, counts, activity),
                  kDVErrNotSupported);
        EXPECT_NE(s->EncodeSegmentAltC(output, coefficients, modes, 2680, counts, activity),
                  kDVErrNotSupported);
    }
    EXPECT_EQ(AlternateCodingIdle(), 0);
    // The Intel and SSE2 coders have their own slots 7, 13 and 14 (aligned coefficients;
    // EncodeBlock also needs the code buffers 16-byte aligned).
    uint32_t bits = 0, nz = 0, lost = 0;
    // The tables are built before the calls below, which must return kDVOk and not merely
    // something other than kDVErrNotSupported.
    ASSERT_EQ(InitSegmentCodecTables(), 0);
    alignas(16) int16_t aligned[30 * 64] = {};
    for (DVVideoSegment_Intel* s : {&intel, static_cast<DVVideoSegment_Intel*>(&sse2)}) {
        EXPECT_EQ(s->ClassifyBlocks(aligned, out), kDVOk);
        EXPECT_EQ(s->QuantizeBlock(aligned, 8, 0, 0, 0, &bits, &lost), kDVOk);
        // The code buffers are members of a coder on the stack, so their alignment depends on
        // where the object lies. The expected status is picked from the actual address.
        EXPECT_EQ(s->EncodeBlock(0, 8, 0, aligned, 0, 0, &bits, &nz, &lost),
                  reinterpret_cast<uintptr_t>(s->blockCodeBuffer) % 16 == 0 ? kDVOk
                                                                            : kDVErrInvalidParameter);
        // Four int16_t are eight bytes, which puts the pointer halfway between 16-byte boundaries,
        // so it must be refused.
        EXPECT_EQ(s->QuantizeBlock(aligned + 4, 8, 0, 0, 0, &bits, &lost), kDVErrInvalidParameter);
    }
}

TEST(SegmentCoderBlock64Record, ConstructorClearsValues) {
    Block64Record r;
    for (int v : r.values) EXPECT_EQ(v, 0);
    EXPECT_EQ(r.GetAttribute1(), 0);
    // Goes in through the setter and is read back from the field, so the two must refer to the
    // same storage.
    r.SetAttribute2(7);
    EXPECT_EQ(r.attribute2, 7);
}

class SegmentFactoryTest : public ::testing::Test {
protected:
    // The dispatch column is state shared by the whole process. Clearing it and probing again
    // keeps a forced or missing column from leaking into later tests.
    void TearDown() override {
        dvtest::ResetCpuDispatchState();
        InitDispatchTable();
    }
};

TEST_F(SegmentFactoryTest, ClassFollowsTheDispatchColumn) {
    struct Case {
        DispatchColumn column;
        // A std::type_info cannot be copied, so the case holds a reference; the object lives until
        // the program ends.
        const std::type_info& type;
    };
    const Case cases[] = {
        {DispatchColumn::kSse2, typeid(DVVideoSegment_IntelSSE2)},
        {DispatchColumn::kMmxSse, typeid(DVVideoSegment_Intel)},
        {DispatchColumn::kMmxAmdExtensions, typeid(DVVideoSegment_Intel)},
        {DispatchColumn::kPortable, typeid(DVVideoSegment)},
    };
    for (const Case& c : cases) {
        // The column has to be in place before CreateVideoSegment, which chooses the class at the
        // moment of the call.
        dvtest::ForceDispatchColumn(c.column);
        std::unique_ptr<DVVideoSegment> s(CreateVideoSegment(1));
        ASSERT_NE(s, nullptr);
        // typeid on the object compares the exact dynamic type. A dynamic_cast to
        // DVVideoSegment_Intel would also accept the SSE2 class, which derives from it.
        EXPECT_EQ(typeid(*s), c.type) << static_cast<int>(c.column);
        EXPECT_EQ(s->rateCode, 1);
        // Four blocks differ from the six of the fallback geometry, so this shows that the factory
        // hands its rate code to the constructor.
        EXPECT_EQ(s->blocksPerMacroblock, 4);
    }
}

TEST_F(SegmentFactoryTest, ProbeOnThisMachineGivesSse2Class) {
    dvtest::ResetCpuDispatchState();
    // Uses the real probe, so the test expects a processor with SSE2, which every x86-64 one has.
    InitDispatchTable();
    std::unique_ptr<DVVideoSegment> s(CreateVideoSegment(0));
    ASSERT_NE(s, nullptr);
    EXPECT_NE(dynamic_cast<DVVideoSegment_IntelSSE2*>(s.get()), nullptr);
    EXPECT_EQ(s->rateCode, 0);
    EXPECT_EQ(s->blocksPerMacroblock, 6);
}

TEST_F(SegmentFactoryTest, NothingBeforeTheDispatchTableIsBuilt) {
    dvtest::ResetCpuDispatchState();
    // Without a table the factory returns null and does not fall back to the portable class, so
    // callers must run InitDispatchTable first.
    EXPECT_EQ(CreateVideoSegment(2), nullptr);
}

}  // namespace

/*
 * Checks that starting the library builds the segment offsets, the five macroblock location tables
 * and the dispatch table, and that a stop or a failed allocation leaves none of the library's own
 * tables behind. Table contents are tested against independent sources: the DIF block layout, a
 * per-pixel coverage count, a few known entries and a direct run of the shuffle. Tests reach the
 * tables through kVariants, which states the expected shape of each one. The started and built
 * flags are global, so the fixture resets them around each test, and a test must start the library
 * before it reads a table.
 */
#include "dv/engine/dv_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "dv/engine/dv_library_testing.h"
#include "dv/engine/dv_status.h"
#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/dif_layout.h"
#include "dv/segment/quant_tables.h"

namespace {

// Expected shape of one table. In the rows below, system is 1 for 525 lines and 2 for 625, rate is
// 1 for 50 Mb/s and 2 for 25, and sequences counts both channels of a 50 Mb/s frame, hence 20 and
// 24 instead of 10 and 12.
struct Variant {
    MacroblockTableId id;
    const char* name;
    uint32_t system, rate, sampling;
    uint32_t sequences;
    uint32_t lines;      // picture height
    uint32_t edgeCount;  // 16x16 right-edge macroblocks (4:1:1 only)
};

// The edge counts follow from the width: 720 = 22 * 32 + 16, so 4:1:1 leaves a strip 16 pixels
// wide, filled by 16x16 blocks. That gives 576 / 16 = 36 and 480 / 16 = 30.
const Variant kVariants[] = {
    {MacroblockTableId::k625_420, "625 4:2:0", 2, 2, 4, 12, 576, 0},
    {MacroblockTableId::k625_411, "625 4:1:1", 2, 2, 8, 12, 576, 36},
    {MacroblockTableId::k625_50Mbps, "625 50", 2, 1, 2, 24, 576, 0},
    {MacroblockTableId::k525_411, "525 4:1:1", 1, 2, 8, 10, 480, 30},
    {MacroblockTableId::k525_50Mbps, "525 50", 1, 1, 2, 20, 480, 0},
};

// Gives the pointers in kVariants order, null for tables that are not built, so two calls can be
// compared to see whether a table was replaced.
std::vector<const MacroblockLocation*> AllTables() {
    std::vector<const MacroblockLocation*> tables;
    for (const Variant& v : kVariants) tables.push_back(GetMacroblockLocationTable(v.id));
    return tables;
}

class DVLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { dvtest::ResetDVLibraryState(); }
    void TearDown() override {
        dvtest::ResetDVLibraryState();
        // Disarms the segment table failure, so that a test that armed it cannot make a later
        // start fail.
        testing_seams::FailSegmentTableAllocationAfter(-1);
    }
};

// Looks at the flags and at the table getters, because a cleared flag alone would not show a
// pointer left behind.
void ExpectNothingBuilt() {
    EXPECT_EQ(dvLibraryStarted, 0);
    EXPECT_EQ(dvTablesBuilt, 0);
    EXPECT_EQ(segmentTablesBuilt, 0);
    for (const MacroblockLocation* t : AllTables()) EXPECT_EQ(t, nullptr);
}

// Offset of a segment from the DIF layout: its first video block is 5k of the sequence.
uint32_t ModelSegmentOffset(uint32_t s, uint32_t k) {
    // A sequence is 150 blocks of 80 bytes, or 12000. For k = 0 the first video block is DIF block
    // 7, which gives 7 * 80 = 560.
    const uint32_t videoBlock = 5 * k;
    return s * 12000 + 80 * DIFVideoBlockNumber(videoBlock);
}

TEST_F(DVLibraryTest, SegmentOffsets) {
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    EXPECT_EQ(SegmentOffsetTable[0][0], 560u);
    EXPECT_EQ(SegmentOffsetTable[0][1], 960u);
    EXPECT_EQ(SegmentOffsetTable[0][2], 1360u);
    // The step is 480 here, not 400: an audio block lies between the third and the fourth segment,
    // so video block 15 is DIF block 23 and 23 * 80 = 1840.
    EXPECT_EQ(SegmentOffsetTable[0][3], 1840u);
    EXPECT_EQ(SegmentOffsetTable[0][26], 11600u);
    EXPECT_EQ(SegmentOffsetTable[1][0], 12560u);
    // The last segment of every frame size ends exactly at the end of the frame.
    const std::pair<uint32_t, uint32_t> frames[] = {{10, 120000}, {12, 144000}, {20, 240000},
                                                    {24, 288000}};
    for (auto [sequences, bytes] : frames) {
        // A segment is five blocks of 80 bytes, hence the 400. For 10 sequences: 9 * 12000 + 11600
        // + 400 = 120000.
        EXPECT_EQ(SegmentOffsetTable[sequences - 1][26] + 400, bytes) << sequences;
    }
    for (uint32_t s = 0; s < kSegmentOffsetSequences; ++s) {
        for (uint32_t k = 0; k < kSegmentsPerDIFSequence; ++k) {
            ASSERT_EQ(SegmentOffsetTable[s][k], ModelSegmentOffset(s, k)) << s << "," << k;
            // The five video blocks of a segment are consecutive DIF blocks.
            EXPECT_EQ(DIFVideoBlockNumber(5 * k + 4), DIFVideoBlockNumber(5 * k) + 4);
        }
    }
}

// Every macroblock of a table covers its luma area; together they must cover the picture once.
TEST_F(DVLibraryTest, EveryTableTilesItsPictureOnce) {
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const MacroblockLocation* table = GetMacroblockLocationTable(v.id);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(MacroblockTableSequences(v.id), v.sequences);
        // One counter per luma pixel, so that gaps and overlaps both show up at the end.
        std::vector<uint8_t> covered(720 * v.lines, 0);
        uint32_t edges = 0;
        bool inside = true;
        for (uint32_t i = 0; i < v.sequences * 135; ++i) {
            const MacroblockLocation& mb = table[i];
            // Luma size of a macroblock: 16x16 for 4:2:0, 16x8 for the 50 Mb/s tables, 32x8 for
            // 4:1:1 except at the right edge. For 525 4:1:1 the areas add up: 1320 * 256 + 30 *
            // 256 = 345600 = 720 * 480.
            uint32_t w = 16, h = 16;
            if (v.sampling == 2) h = 8;
            if (v.sampling == 8 && !mb.edge) {
                w = 32;
                h = 8;
            }
            if (mb.edge) {
                ++edges;
                EXPECT_EQ(mb.x, 704u) << "entry " << i;
            }
            // Must precede the counting loops: a block outside the picture would index past the
            // end of covered, so it is reported and skipped.
            if (mb.x + w > 720 || mb.y + h > v.lines || mb.edge > 1) {
                inside = false;
                ADD_FAILURE() << "entry " << i << " at (" << mb.x << "," << mb.y << ")";
                continue;
            }
            for (uint32_t y = mb.y; y < mb.y + h; ++y) {
                for (uint32_t x = mb.x; x < mb.x + w; ++x) ++covered[y * 720 + x];
            }
        }
        EXPECT_TRUE(inside);
        EXPECT_EQ(edges, v.edgeCount);
        size_t wrong = 0;
        // Counts pixels that were missed (0) as well as pixels covered more than once.
        for (uint8_t c : covered) wrong += c != 1;
        EXPECT_EQ(wrong, 0u) << "pixels not covered exactly once";
    }
}

struct Expected {
    uint32_t x, y, edge;
};

void ExpectEntry(const MacroblockLocation* table, uint32_t index, Expected e) {
    EXPECT_EQ(table[index].x, e.x) << "entry " << index;
    EXPECT_EQ(table[index].y, e.y) << "entry " << index;
    EXPECT_EQ(table[index].edge, e.edge) << "entry " << index;
}

TEST_F(DVLibraryTest, KnownEntries) {
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    // The first segment, five macroblocks from five different columns of the picture. The two
    // lists differ only in the second and third entries: 144 and 432 are not multiples of the
    // 32-pixel 4:1:1 width, so those blocks sit at 128 and 416.
    const Expected first411[] = {{288, 96, 0}, {128, 312, 0}, {416, 408, 0}, {0, 0, 0},
                                 {576, 192, 0}};
    const Expected firstOther[] = {{288, 96, 0}, {144, 288, 0}, {432, 384, 0}, {0, 0, 0},
                                   {576, 192, 0}};
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const MacroblockLocation* table = GetMacroblockLocationTable(v.id);
        ASSERT_NE(table, nullptr);
        for (uint32_t i = 0; i < 5; ++i) {
            ExpectEntry(table, i, v.sampling == 8 ? first411[i] : firstOther[i]);
        }
    }
    const MacroblockLocation* t525 = GetMacroblockLocationTable(MacroblockTableId::k525_411);
    // Entries 124, 129 and 134 are the last macroblocks of the last three segments of sequence 0
    // (5 * 24 + 4 = 124). They are edge blocks, 16 lines apart.
    ExpectEntry(t525, 124, {704, 192, 1});
    ExpectEntry(t525, 129, {704, 208, 1});
    ExpectEntry(t525, 134, {704, 224, 1});
    // First entry of the second channel.
    ExpectEntry(GetMacroblockLocationTable(MacroblockTableId::k525_50Mbps), 10 * 135, {288, 120, 0});
    ExpectEntry(GetMacroblockLocationTable(MacroblockTableId::k625_50Mbps), 12 * 135, {288, 120, 0});
}

TEST_F(DVLibraryTest, SecondChannelComesFromChannelOneCountedFromZero) {
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    for (const Variant& v : kVariants) {
        // Only the 50 Mb/s tables have a second channel.
        if (v.rate != 1) continue;
        SCOPED_TRACE(v.name);
        DIFShuffle shuffle(static_cast<int32_t>(v.system), 1, 2);
        const MacroblockLocation* table = GetMacroblockLocationTable(v.id);
        const uint32_t perChannel = v.sequences / 2;
        for (uint32_t s = 0; s < v.sequences; ++s) {
            for (uint32_t b = 0; b < 135; ++b) {
                // Values no valid position can have, so an output the shuffle fails to write
                // cannot match the table.
                int32_t x = -1, y = -1;
                uint8_t edge = 9;
                // The table numbers sequences straight through, while the shuffle restarts at zero
                // in each channel. With 10 per channel, table sequence 13 is sequence 3 of channel
                // 1.
                const int32_t channel = s < perChannel ? 0 : 1;
                ASSERT_EQ(shuffle.GetMacroblockPosition(static_cast<int32_t>(s % perChannel),
                                                        static_cast<int32_t>(b), &x, &y, &edge,
                                                        channel),
                          1);
                const MacroblockLocation& mb = table[s * 135 + b];
                ASSERT_EQ(mb.x, static_cast<uint32_t>(x)) << s << "/" << b;
                ASSERT_EQ(mb.y, static_cast<uint32_t>(y)) << s << "/" << b;
                ASSERT_EQ(mb.edge, edge) << s << "/" << b;
            }
        }
    }
}

TEST_F(DVLibraryTest, StartFillsDispatchTableAndBuildsOnce) {
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    EXPECT_TRUE(GetDispatchTable().built);
    EXPECT_EQ(dvLibraryStarted, 1);
    EXPECT_EQ(dvTablesBuilt, 1);
    EXPECT_EQ(segmentTablesBuilt, 1);
    EXPECT_EQ(dvtest::DVTableBuildCount(), 1u);
    // Keeps the addresses, so that the comparison after the second start also catches tables that
    // were freed and built again.
    const auto tables = AllTables();

    EXPECT_EQ(StartDVLibrary(), kDVOk);
    EXPECT_EQ(dvtest::DVTableBuildCount(), 1u) << "a second start builds nothing";
    EXPECT_EQ(AllTables(), tables);
    // Calling the table builder directly must respect the built flag too, not just the path
    // through StartDVLibrary.
    EXPECT_EQ(InitDVTables(), kDVOk);
    EXPECT_EQ(dvtest::DVTableBuildCount(), 1u);
}

TEST_F(DVLibraryTest, StopFreesAndStartRebuilds) {
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    StopDVLibrary();
    ExpectNothingBuilt();
    EXPECT_TRUE(GetDispatchTable().built) << "the dispatch table outlives a stop";
    StopDVLibrary();  // a second stop is harmless

    ASSERT_EQ(StartDVLibrary(), kDVOk);
    // The build count carries on across a stop, so 2 proves a real rebuild.
    EXPECT_EQ(dvtest::DVTableBuildCount(), 2u);
    EXPECT_EQ(dvTablesBuilt, 1);
    for (const MacroblockLocation* t : AllTables()) {
        ASSERT_NE(t, nullptr);
        ExpectEntry(t, 0, {288, 96, 0});
    }
}

class DVLibraryAllocationFailure : public DVLibraryTest,
                                   public ::testing::WithParamInterface<int32_t> {};

// The parameter picks which of the ten allocations fails. With 7, three tables have already been
// allocated when the failure comes, and still all five getters must return null. The build count
// stays 0 because a build that fails does not count.
TEST_P(DVLibraryAllocationFailure, LeavesNothingBuiltAndAnswersMinusTwo) {
    dvtest::FailDVTableAllocation(GetParam());
    EXPECT_EQ(StartDVLibrary(), kDVErrMemoryAllocation);
    ExpectNothingBuilt();
    EXPECT_EQ(dvtest::DVTableBuildCount(), 0u);
    // The failure was one-shot: a repeated start succeeds.
    EXPECT_EQ(StartDVLibrary(), kDVOk);
    EXPECT_EQ(dvLibraryStarted, 1);
    for (const MacroblockLocation* t : AllTables()) EXPECT_NE(t, nullptr);
}

// 2k: the shuffle object of table k; 2k + 1: table k itself (7: the fourth table).
INSTANTIATE_TEST_SUITE_P(EveryAllocation, DVLibraryAllocationFailure,
                         ::testing::Range<int32_t>(0, 10));

TEST_F(DVLibraryTest, SegmentTableFailureLeavesNothingBuilt) {
    // Zero lets no allocation through, so the very first one for the segment tables fails.
    // ExpectNothingBuilt then requires the macroblock tables to be absent as well.
    testing_seams::FailSegmentTableAllocationAfter(0);
    EXPECT_EQ(StartDVLibrary(), kDVErrMemoryAllocation);
    ExpectNothingBuilt();
    testing_seams::FailSegmentTableAllocationAfter(-1);
    EXPECT_EQ(StartDVLibrary(), kDVOk);
    EXPECT_EQ(segmentTablesBuilt, 1);
}

TEST_F(DVLibraryTest, GetTableRefusesUnknownIds) {
    // The library is started first, so that a null answer comes from the id and not from tables
    // that are not built yet.
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    EXPECT_EQ(GetMacroblockLocationTable(static_cast<MacroblockTableId>(5)), nullptr);
    // As a signed number this id would be -1 and would pass a check that tests only the upper
    // bound.
    EXPECT_EQ(GetMacroblockLocationTable(static_cast<MacroblockTableId>(0xFFFFFFFF)), nullptr);
    EXPECT_EQ(MacroblockTableSequences(static_cast<MacroblockTableId>(5)), 0u);
}

TEST_F(DVLibraryTest, BuildOneTableMatchesTheLibraryTables) {
    ASSERT_EQ(StartDVLibrary(), kDVOk);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        MacroblockLocation* built = nullptr;
        ASSERT_EQ(BuildMacroblockLocationTable(v.system, v.rate, v.sampling, &built), 0);
        // The caller owns the returned array; the owner frees it even when an ASSERT leaves the
        // test early.
        std::unique_ptr<MacroblockLocation[]> owner(built);
        const MacroblockLocation* library = GetMacroblockLocationTable(v.id);
        for (uint32_t i = 0; i < v.sequences * 135; ++i) {
            ASSERT_EQ(built[i].x, library[i].x) << i;
            ASSERT_EQ(built[i].y, library[i].y) << i;
            ASSERT_EQ(built[i].edge, library[i].edge) << i;
        }
    }
    // Without a place for the result the call answers 1 instead of 0.
    EXPECT_EQ(BuildMacroblockLocationTable(1, 2, 8, nullptr), 1);
}

TEST_F(DVLibraryTest, BuildOneTableCountsSequencesAsTheShuffleCountsRates) {
    // Any rate but 1 is a one-channel 25 Mb/s shuffle: only 10 sequences are filled, the rest of
    // the table stays zero rather than repeating the first channel.
    MacroblockLocation* built = nullptr;
    ASSERT_EQ(BuildMacroblockLocationTable(1, 0, 8, &built), 0);
    std::unique_ptr<MacroblockLocation[]> owner(built);
    // The same edge entry as in the library's 525 4:1:1 table, which shows that the filled part is
    // the ordinary one-channel layout.
    ExpectEntry(built, 124, {704, 192, 1});
    // Runs from entry 1350 to the full table size, so the unused tail is allocated and zeroed too.
    // The OR below is zero only if all three fields are.
    for (uint32_t i = 10 * 135; i < kMacroblockLocationEntries; ++i) {
        ASSERT_EQ(built[i].x | built[i].y | built[i].edge, 0u) << i;
    }
}

}  // namespace

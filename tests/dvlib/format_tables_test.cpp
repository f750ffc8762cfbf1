/*
 * Checks constant lookup tables against expected contents written out a second time. FindCodePair
 * searches the key and value tables, and FindRasterEntry searches the geometry rows by signal
 * standard, resolution and field order; both answer a pointer into the table, or null when nothing
 * matches. Besides the literal contents, the tests check rules that tie rows together: unique
 * keys, a message text for each mapped status, and widths that follow from the standard.
 */
#include "tables/format_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "dv/engine/dv_messages.h"

namespace {

// Usable in constant expressions, as the tables are filled before any entry point runs.
static_assert(FindRasterEntry(2, 1, 1) == &RasterGeometryTable[0]);
// Standard 32 at resolution 1 does have a row for field order 16, but a lookup needs all three
// keys to match.
static_assert(FindRasterEntry(32, 1, 2) == nullptr);
// If the key were missing, this would dereference null in a constant expression and the file would
// not compile.
static_assert(FindCodePair(StatusResultTable, -20)->value == 43);

// The comparison depends on order: -3 and -1 stand before -2, so sorting the table would fail here
// even though lookups by key would still succeed.
TEST(StatusResultTable, ThirtyPairsInOrder) {
    const std::vector<std::pair<int, int>> expected = {
        {-3, 30},  {-1, 36},  {-2, 2},   {-4, 10},  {-5, 8},   {-6, 8},   {-7, 36},  {-8, 36},
        {-9, 14},  {-10, 36}, {-12, 36}, {-13, 36}, {-14, 36}, {-15, 36}, {-16, 36}, {-17, 36},
        {-18, 36}, {-19, 36}, {-20, 43}, {-21, 1},  {-22, 36}, {-23, 36}, {-24, 36}, {-25, 36},
        {-26, 36}, {-27, 36}, {-28, 36}, {-29, 36}, {-30, 36}, {-31, 36}};
    std::vector<std::pair<int, int>> actual;
    for (const FormatCodePair& p : StatusResultTable) actual.emplace_back(p.key, p.value);
    EXPECT_EQ(actual, expected);
}

TEST(StatusResultTable, EveryErrorButNotSupportedHasOneResultAndAMessage) {
    std::set<int> keys;
    for (const FormatCodePair& p : StatusResultTable) {
        EXPECT_TRUE(keys.insert(p.key).second) << "duplicate key " << p.key;
        EXPECT_NE(DVErrorMessage(p.key), nullptr) << p.key;
    }
    // Walks all 31 error codes. Only -11 has no pair, so whoever looks up a status must be ready
    // for null.
    for (int status = -1; status >= -31; --status) {
        const FormatCodePair* pair = FindCodePair(StatusResultTable, status);
        if (status == -11) {
            EXPECT_EQ(pair, nullptr);
            continue;
        }
        ASSERT_NE(pair, nullptr) << status;
        // 36 is the common result; the switch lists just the codes that differ from it.
        int expected = 36;
        switch (status) {
            case -3: expected = 30; break;
            case -2: expected = 2; break;
            case -4: expected = 10; break;
            case -5: case -6: expected = 8; break;
            case -9: expected = 14; break;
            case -20: expected = 43; break;
            case -21: expected = 1; break;
            default: break;
        }
        EXPECT_EQ(pair->value, expected) << status;
    }
    // Success has no pair either, so a null answer alone does not tell status 0 from -11.
    EXPECT_EQ(FindCodePair(StatusResultTable, 0), nullptr);
}

TEST(CodeMaps, SystemRateAndSamplingOfEveryKey) {
    const std::vector<std::tuple<int, int>> systems = {{2, 1}, {4, 1}, {8, 2}, {16, 2}};
    ASSERT_EQ(std::size(SignalStandardSystemMap), systems.size());
    for (size_t i = 0; i < systems.size(); ++i) {
        EXPECT_EQ(SignalStandardSystemMap[i].key, std::get<0>(systems[i]));
        EXPECT_EQ(SignalStandardSystemMap[i].value, std::get<1>(systems[i]));
    }
    // compression id, rate code, sampling code
    const std::vector<std::tuple<int, int, int>> formats = {
        {140, 2, 8}, {141, 2, 4}, {142, 1, 2}, {143, 2, 8}, {144, 2, 4}, {147, 1, 2}};
    // Both maps hold the same keys in the same order, so one index serves both. The sizes are
    // asserted first because the loop would otherwise read past a shorter map.
    ASSERT_EQ(std::size(CompressionFamilyMap), formats.size());
    ASSERT_EQ(std::size(ChromaSubsamplingMap), formats.size());
    for (size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(CompressionFamilyMap[i].key, std::get<0>(formats[i]));
        EXPECT_EQ(CompressionFamilyMap[i].value, std::get<1>(formats[i]));
        EXPECT_EQ(ChromaSubsamplingMap[i].key, std::get<0>(formats[i]));
        EXPECT_EQ(ChromaSubsamplingMap[i].value, std::get<2>(formats[i]));
    }
    // 145 lies in the gap between 144 and 147: lookups match exactly and do not fall back to a
    // neighbour.
    EXPECT_EQ(FindCodePair(CompressionFamilyMap, 145), nullptr);
}

// Apart from the zero entry, each key is a single bit, doubling from 1 to 256.
TEST(SampleRateTable, FlagsAndRates) {
    const std::vector<std::pair<int, int>> expected = {
        {0, 0},       {1, 8000},    {2, 11025},   {4, 16000},   {8, 22050},
        {16, 24000},  {32, 32000},  {64, 44100},  {128, 48000}, {256, 96000}};
    std::vector<std::pair<int, int>> actual;
    for (const FormatCodePair& p : SampleRateTable) actual.emplace_back(p.key, p.value);
    EXPECT_EQ(actual, expected);
}

TEST(RasterGeometryTable, LookupKeysAreUnique) {
    std::set<std::tuple<int, int, int>> keys;
    for (const RasterInfo_t& row : RasterGeometryTable) {
        EXPECT_TRUE(keys.emplace(row.signalStandard, row.resolution, row.bufferFieldOrder).second)
            << row.signalStandard << "/" << row.resolution << "/" << row.bufferFieldOrder;
        // Comparing addresses proves that each row can be reached. With a duplicate key, one of
        // the two rows would never be found.
        EXPECT_EQ(FindRasterEntry(row.signalStandard, row.resolution, row.bufferFieldOrder), &row);
    }
}

struct GeometryCase {
    int standard, resolution, fieldOrder;
    int row;  // -1: no row
    RasterInfo_t values;
};

TEST(RasterGeometryTable, ListedLookups) {
    // The row numbers tie the cases to positions in the table, so inserting a row shifts those
    // after it. Standard 2 at full size shows how lines are counted per field: two fields of 243
    // lines for order 1, one field of 486 for order 64.
    const GeometryCase cases[] = {
        {2, 1, 1, 0, {2, 2, 243, 720, 1, 1, 1, 5, 21, 283}},
        {2, 1, 64, 6, {2, 1, 486, 720, 1, 64, 1, 10, 41, 0}},
        {8, 1, 128, 20, {8, 1, 576, 720, 1, 128, 1, 16, 45, 0}},
        {8, 1, 256, 21, {8, 1, 576, 720, 1, 256, 1, 16, 45, 0}},
        {8, 1, 512, 18, {8, 1, 288, 720, 1, 512, 1, 8, 45, 0}},
        {32, 1, 16, 25, {32, 1, 540, 1920, 1, 16, 0, 0, 21, 584}},
        {128, 4, 512, 63, {128, 1, 180, 320, 4, 512, 0, 0, 26, 0}},
        {2, 4, 16, 51, {2, 1, 120, 180, 4, 16, 1, 5, 21, 283}},
        {32, 1, 2, -1, {}},
        {2, 2, 1, -1, {}},
        {8, 4, 64, -1, {}},
        {64, 2, 16, -1, {}},
        {1024, 1, 1, -1, {}},
        {0, 0, 0, -1, {}},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.standard << "/" << c.resolution << "/" << c.fieldOrder);
        const RasterInfo_t* row = FindRasterEntry(c.standard, c.resolution, c.fieldOrder);
        // A case without a row leaves its values empty, and they must not be compared.
        if (c.row < 0) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_EQ(row, &RasterGeometryTable[c.row]);
        const RasterInfo_t& v = c.values;
        EXPECT_EQ(std::make_tuple(row->signalStandard, row->fieldCount, row->lines, row->width,
                                  row->resolution, row->bufferFieldOrder, row->standardDefinition,
                                  row->blankingLines, row->firstActiveLine1, row->firstActiveLine2),
                  std::make_tuple(v.signalStandard, v.fieldCount, v.lines, v.width, v.resolution,
                                  v.bufferFieldOrder, v.standardDefinition, v.blankingLines,
                                  v.firstActiveLine1, v.firstActiveLine2));
    }
}

TEST(RasterGeometryTable, RowsAreConsistentWithTheirStandard) {
    for (const RasterInfo_t& row : RasterGeometryTable) {
        SCOPED_TRACE(testing::Message() << "row " << (&row - RasterGeometryTable));
        const bool sd = row.signalStandard == 2 || row.signalStandard == 8;
        EXPECT_EQ(row.standardDefinition, sd ? 1 : 0);
        if (!sd) {
            EXPECT_EQ(row.blankingLines, 0);
        }
        EXPECT_TRUE(row.fieldCount == 1 || row.fieldCount == 2);
        EXPECT_TRUE(row.resolution == 1 || row.resolution == 2 || row.resolution == 4);
        // Width is the full width divided by the resolution code: 720 / 4 = 180 for standard 2,
        // 1280 / 4 = 320 for standard 128.
        const int fullWidth = sd ? 720 : (row.signalStandard == 128 ? 1280 : 1920);
        EXPECT_EQ(row.width, fullWidth / row.resolution);
        // firstActiveLine2 only for the field orders 1 to 32.
        if (row.bufferFieldOrder >= 64) {
            // Order 512 of standard 128 has 26 and 0, while order 1 of standard 2 has 21 and 283.
            EXPECT_EQ(row.firstActiveLine2, 0);
        } else {
            EXPECT_GT(row.firstActiveLine2, row.firstActiveLine1);
        }
    }
}

}  // namespace

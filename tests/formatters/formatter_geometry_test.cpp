// Output block geometry: every scan code (and alias), divisor, frameMacroblocks value and
// field-structure flag against the geometry tables written out as expected rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formatters/formatter.h"

namespace {

// One expected row of the tables. kDefaults fills it by position, so the order of the members is
// part of its meaning: moving one would silently shift the default values. field2IsGapped stands
// in for the field 2 base, which depends on the pitch and gap and is worked out in the sweep test.
struct Geometry {
    uint16_t columnPasses, upperRows, lowerRows, rowStep, sampleStep, fieldParity, rowsPerLine, firstRow, lineStep,
        rowShift;
    uint32_t shiftSourceRows, upperRowsToField2, lowerRowsToField2;
    bool field2IsGapped;  // field2Start = F (+ gap); otherwise 0
};

// Defaults before the scan code adjusts anything.
constexpr Geometry kDefaults{0, 8, 8, 1, 1, 2, 2, 0, 1, 0, 0, 0, 0, true};

// Works on its own copy of g, so kDefaults stays intact, and applies the changes in list order, so
// a later entry for the same name wins. A name without a branch, which includes upperRows, records
// a test failure and the remaining entries are still applied.
Geometry With(Geometry g, const std::vector<std::pair<std::string, int>>& changes) {
    for (const auto& [name, v] : changes) {
        const auto u = static_cast<uint16_t>(v);
        if (name == "columnPasses") g.columnPasses = u;
        else if (name == "lowerRows") g.lowerRows = u;
        else if (name == "rowStep") g.rowStep = u;
        else if (name == "sampleStep") g.sampleStep = u;
        else if (name == "fieldParity") g.fieldParity = u;
        else if (name == "rowsPerLine") g.rowsPerLine = u;
        else if (name == "firstRow") g.firstRow = u;
        else if (name == "lineStep") g.lineStep = u;
        else if (name == "rowShift") g.rowShift = u;
        else if (name == "shiftSourceRows") g.shiftSourceRows = u;
        else if (name == "upperRowsToField2") g.upperRowsToField2 = u;
        else if (name == "lowerRowsToField2") g.lowerRowsToField2 = u;
        else if (name == "field2Start0") g.field2IsGapped = false;
        else ADD_FAILURE() << "unknown field " << name;
    }
    return g;
}

// The number beside field2Start0 is ignored; the name alone clears field2IsGapped. Fields not
// listed keep their defaults, so both block halves still have 8 rows here.
const std::vector<std::pair<std::string, int>> kFieldOnly = {
    {"fieldParity", 1}, {"rowsPerLine", 1}, {"lineStep", 1}, {"field2Start0", 0}};
// Used only for field-structured input at divisor 2. Unlike the divisor 2 rows written inline in
// Expected, it also sets lowerRows to 0.
const std::vector<std::pair<std::string, int>> kReduced2 = {
    {"field2Start0", 0}, {"lowerRows", 0}, {"rowStep", 2}, {"sampleStep", 2}, {"rowsPerLine", 1}, {"rowShift", 2},
    {"columnPasses", 1}};
// The divisor 4 counterpart: the steps and the shift go from 2 to 4 and rowsPerLine from 1 to 2,
// while columnPasses stays 1.
const std::vector<std::pair<std::string, int>> kReduced4 = {
    {"field2Start0", 0}, {"lowerRows", 0}, {"rowStep", 4}, {"sampleStep", 4}, {"rowsPerLine", 2}, {"rowShift", 4},
    {"columnPasses", 1}};

// Takes a by value so the shared lists can be extended without being changed. Entries of b come
// last and therefore override those of a when With applies them.
std::vector<std::pair<std::string, int>> Join(std::vector<std::pair<std::string, int>> a,
                                              const std::vector<std::pair<std::string, int>>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The expected geometry, row by row from the two tables. fm: frameMacroblocks; div: 1, 2, 4
// (anything else counts as 4 here).
Geometry Expected(uint32_t scan, uint32_t div, uint32_t fm, bool fs) {
    // Divisor 3 becomes 4 here, so it expects steps of 4. The sweep test treats the pitch
    // separately: there divisor 3 keeps the full 1440.
    const uint32_t d = div == 1 ? 1 : (div == 2 ? 2 : 4);
    auto is = [&](std::initializer_list<uint32_t> codes) {
        for (uint32_t c : codes)
            if (c == scan) return true;
        return false;
    };
    // Without field structure the row depends on fm as well as on the scan code; the
    // field-structured rows further down do not use fm.
    if (!fs) {
        if (is({1, 2, 64})) {
            // Only fm 1 keeps lineStep at 1. Both 0 and 2 fall through to the row with lineStep 2.
            if (fm == 1) return With(kDefaults, {{"field2Start0", 0}, {"rowsPerLine", 1}});
            return With(kDefaults, {{"field2Start0", 0}, {"rowsPerLine", 1}, {"lineStep", 2}});
        }
        if (is({4, 128})) {
            // This test is against 0, not 1, so fm 2 sides with fm 1 here, whereas in the other
            // scan groups it sides with 0. The value 2 is in the sweep to pin down that
            // difference.
            if (fm != 0) return kDefaults;
            return With(kDefaults, kFieldOnly);
        }
        if (is({8, 256})) {
            // field2IsGapped stays true, so scan 8 at full size with gap 64 expects field 2 at 240
            // x 1440 + 64 = 345664.
            if (fm == 1) return With(kDefaults, {{"fieldParity", 1}});
            return With(kDefaults, kFieldOnly);
        }
        if (is({16, 512, 32, 1024})) {
            // Codes 32 and 1024 differ from 16 and 512 in just one unstructured case, full size
            // with fm 1, where they start at row 1 instead of row 0 while stepping by 2.
            const bool second = is({32, 1024});
            if (d == 1) {
                if (fm == 1) {
                    auto g = With(kDefaults, {{"field2Start0", 0}, {"rowStep", 2}});
                    if (second) g.firstRow = 1;
                    return g;
                }
                return With(kDefaults, kFieldOnly);
            }
            if (d == 2) {
                // With fm 1 the reduced block keeps columnPasses at 0 and uses 2 rows per line;
                // otherwise it has one column pass and 1 row per line. lowerRows stays 8 in both
                // cases.
                if (fm == 1)
                    return With(kDefaults, {{"field2Start0", 0}, {"rowsPerLine", 2}, {"rowShift", 2}, {"rowStep", 2},
                                            {"sampleStep", 2}});
                return With(kDefaults, {{"field2Start0", 0}, {"rowsPerLine", 1}, {"rowStep", 2}, {"sampleStep", 2},
                                        {"rowShift", 2}, {"columnPasses", 1}});
            }
            if (fm == 1)
                return With(kDefaults, {{"field2Start0", 0}, {"rowsPerLine", 4}, {"rowShift", 4}, {"rowStep", 4},
                                        {"sampleStep", 4}});
            return With(kDefaults, {{"field2Start0", 0}, {"rowsPerLine", 2}, {"rowStep", 4}, {"sampleStep", 4},
                                    {"rowShift", 4}, {"columnPasses", 1}});
        }
        return kDefaults;  // unknown scan codes change nothing
    }
    // For field-structured input this matches the unstructured row for fm other than 1.
    if (is({1, 2, 64})) return With(kDefaults, {{"field2Start0", 0}, {"rowsPerLine", 1}, {"lineStep", 2}});
    // The base of field 2 stays in use, and the lower rows are the ones sent there. Codes 8 and
    // 256 below mirror this by sending the upper rows instead.
    if (is({4, 128}))
        return With(kDefaults, {{"upperRowsToField2", 0}, {"lowerRowsToField2", 1}, {"rowsPerLine", 1}, {"lineStep", 1}});
    if (is({8, 256}))
        return With(kDefaults, {{"lowerRowsToField2", 0}, {"upperRowsToField2", 1}, {"rowsPerLine", 1}, {"lineStep", 1}});
    if (is({16, 512})) {
        if (d == 1) return With(kDefaults, kFieldOnly);
        return With(kDefaults, d == 2 ? kReduced2 : kReduced4);
    }
    if (is({32, 1024})) {
        if (d == 1) return With(kDefaults, kFieldOnly);
        // The reduced row is shared with codes 16 and 512; only shiftSourceRows tells them apart.
        // At full size the two groups are identical.
        return With(kDefaults, Join(d == 2 ? kReduced2 : kReduced4, {{"shiftSourceRows", 1}}));
    }
    return kDefaults;
}

// 0, 3 and 2048 match no group in Expected and must leave the defaults in place. The value 3 also
// shows that codes are compared whole, not bit by bit, since it would otherwise match 1 and 2.
constexpr uint32_t kScanCodes[] = {1, 2, 64, 4, 128, 8, 256, 16, 512, 32, 1024, 0, 3, 2048};
constexpr uint32_t kDivisors[] = {1, 2, 4, 3};
constexpr uint32_t kFrameMacroblocks[] = {1, 0, 2};
// Modes 2 and 8 expect lowerRows to be 0; modes 3 and 7 leave it as the scan table has it.
constexpr uint32_t kPackingModes[] = {3, 2, 8, 7};

class GeometryTest : public ::testing::Test {
protected:
    CDCTOutputFormatter f;
    BlockPlacementRecord record;

    // The ASSERT leaves only this helper, not the calling test. Tests that need other row bytes or
    // component counts must set them after this call and before SetupBlockGeometry.
    void Format(uint32_t scan, uint32_t div, uint32_t fm, uint32_t packing, int32_t gap = 0) {
        FormatterInfo_t info;
        info.fieldOrder = scan;
        info.resolution = div;
        info.geometryFlag = fm;
        info.packingMode = packing;
        info.frameLines = 480;
        info.frameWidth = 720;
        info.interFieldGap = gap;
        ASSERT_EQ(f.Initialize(&info), 0);
        // Set after Initialize so the pitches below can rely on 2 components: 720 x 2 = 1440.
        f.componentsPerPixel = 2;
    }
};

TEST_F(GeometryTest, EveryScanDivisorFrameMacroblockAndFieldStructure) {
    int checked = 0;
    for (uint32_t scan : kScanCodes)
        for (uint32_t div : kDivisors)
            for (uint32_t fm : kFrameMacroblocks)
                for (uint32_t fs : {0u, 1u})
                    for (uint32_t packing : kPackingModes) {
                        // Names the failing combination in the output, since the EXPECT lines are
                        // shared by all the passes of the loop.
                        SCOPED_TRACE(::testing::Message() << "scan " << scan << " div " << div << " fm " << fm
                                                          << " fs " << fs << " packing " << packing);
                        Format(scan, div, fm, packing, 64);
                        record.fieldStructured = fs;
                        // Stale geometry from an earlier call must not survive.
                        f.columnPasses = 9;
                        f.firstRow = 9;
                        f.shiftSourceRows = 9;
                        ASSERT_EQ(f.SetupBlockGeometry(&record, 1), 0);
                        Geometry e = Expected(scan, div, fm, fs != 0);
                        // Applied on top of the scan row because packing is independent of it;
                        // rows already reduced to 0 are unaffected.
                        if (packing == 2 || packing == 8) e.lowerRows = 0;
                        EXPECT_EQ(f.columnPasses, e.columnPasses);
                        EXPECT_EQ(f.upperRows, e.upperRows);
                        EXPECT_EQ(f.lowerRows, e.lowerRows);
                        EXPECT_EQ(f.rowStep, e.rowStep);
                        EXPECT_EQ(f.sampleStep, e.sampleStep);
                        EXPECT_EQ(f.fieldParity, e.fieldParity);
                        EXPECT_EQ(f.rowsPerLine, e.rowsPerLine);
                        EXPECT_EQ(f.firstRow, e.firstRow);
                        EXPECT_EQ(f.lineStep, e.lineStep);
                        EXPECT_EQ(f.rowShift, e.rowShift);
                        EXPECT_EQ(f.shiftSourceRows, e.shiftSourceRows);
                        EXPECT_EQ(f.upperRowsToField2, e.upperRowsToField2);
                        EXPECT_EQ(f.lowerRowsToField2, e.lowerRowsToField2);
                        // Pitch: width x components, reduced only at divisors 2 and 4.
                        const uint32_t pitch = div == 2 ? 720u : (div == 4 ? 360u : 1440u);
                        EXPECT_EQ(f.pitch, pitch);
                        // Two components x 16 samples give 32, then 16 and 8 for divisors 2 and 4.
                        // Divisor 3 also expects 8, although its pitch is not reduced.
                        EXPECT_EQ(f.macroblockAdvance, div == 1 ? 32 : (div == 2 ? 16 : 8));
                        // Field 2 base F (+ the gap where the table says so); the gap
                        // applies only to the two-stored-field scan codes.
                        const bool twoFields = scan == 4 || scan == 128 || scan == 8 || scan == 256;
                        uint32_t f2 = 0;
                        // 240 is half of the 480 frame lines. Scan 4 with fm 1 at divisor 2 gives
                        // 240 x 720 + 64 = 172864, while unknown code 0 at full size gives 345600
                        // with no gap added.
                        if (e.field2IsGapped) f2 = 240 * pitch + (twoFields ? 64u : 0u);
                        EXPECT_EQ(f.field2Start, f2);
                        ++checked;
                    }
    // The product, 1344, is written out rather than taken from the arrays, so a change to the
    // length of a list must be matched here.
    EXPECT_EQ(checked, 14 * 4 * 3 * 2 * 4);
}

// The worked examples, one per row.
TEST_F(GeometryTest, WorkedExamples) {
    // 8-bit YCbCr, 720 x 480, scan 1, full size.
    Format(1, 1, 1, 3);
    f.SetupBlockGeometry(&record, 1);
    EXPECT_EQ(f.pitch, 1440u);
    EXPECT_EQ(f.field2Start, 0u);
    EXPECT_EQ(f.rowsPerLine, 1);
    EXPECT_EQ(f.lineStep, 1);
    EXPECT_EQ(f.upperRows, 8);
    EXPECT_EQ(f.lowerRows, 8);
    EXPECT_EQ(f.macroblockAdvance, 32);
    // Two stored fields, gap 0.
    Format(4, 1, 1, 3);
    f.SetupBlockGeometry(&record, 1);
    EXPECT_EQ(f.field2Start, 240u * 1440u);
    EXPECT_EQ(f.rowsPerLine, 2);
    EXPECT_EQ(f.fieldParity, 2);
    // 16-bit layout: row bytes 2880, gap 64 bytes, 2 bytes a component.
    Format(4, 1, 1, 3, 64);
    // Row bytes and gap are both divided by the component size passed to SetupBlockGeometry: 2880
    // / 2 = 1440 and 64 / 2 = 32.
    f.outputRowBytes = 2880;
    f.SetupBlockGeometry(&record, 2);
    EXPECT_EQ(f.pitch, 1440u);
    EXPECT_EQ(f.field2Start, 240u * 1440u + 32u);
    // Row bytes win over the width.
    Format(1, 1, 1, 3);
    // 3000 / 2 = 1500, where the width would have given 720 x 2 = 1440.
    f.outputRowBytes = 3000;
    f.SetupBlockGeometry(&record, 2);
    EXPECT_EQ(f.pitch, 1500u);
    // Half size: pitch halves, advance = components x 8.
    Format(1, 2, 1, 3);
    // The expected 720 comes from the width, so this case relies on the row bytes of 3000 set
    // above not surviving Format.
    f.SetupBlockGeometry(&record, 1);
    EXPECT_EQ(f.pitch, 720u);
    EXPECT_EQ(f.macroblockAdvance, 16);
    // Packed 8+2-bit planes in one buffer: F = 240 x (1440 + 360).
    Format(4, 1, 1, 3);
    // The extra 360 is a quarter of 1440, the room taken by the 2-bit part. It enters the field 2
    // base.
    record.singleBuffer = 1;
    f.SetupBlockGeometry(&record, 1);
    EXPECT_EQ(f.field2Start, 240u * 1800u);
    // The record is shared by the cases in this test and Format does not touch it, so the flag is
    // cleared by hand.
    record.singleBuffer = 0;
    // Four components (RGB): advance 64 at full size.
    Format(1, 1, 1, 3);
    // Replaces the 2 stored by Format: 720 x 4 = 2880, and 4 x 16 = 64.
    f.componentsPerPixel = 4;
    f.SetupBlockGeometry(&record, 1);
    EXPECT_EQ(f.pitch, 2880u);
    EXPECT_EQ(f.macroblockAdvance, 64);
}

TEST_F(GeometryTest, HostSizesNeverFault) {
    // A zero component size is taken as 1 rather than dividing by zero.
    Format(4, 1, 1, 3, 64);
    f.outputRowBytes = 2880;
    EXPECT_EQ(f.SetupBlockGeometry(&record, 0), 0);
    EXPECT_EQ(f.pitch, 2880u);
    // With the size taken as 1, neither the row bytes nor the gap is scaled down.
    EXPECT_EQ(f.field2Start, 240u * 2880u + 64u);
    // A negative gap moves field 2 up by the gap, and never before the raster start.
    Format(4, 1, 1, 3, -64);
    f.outputRowBytes = 2880;
    f.SetupBlockGeometry(&record, 2);
    // The signed gap is scaled before it is added: -64 / 2 = -32, giving 345600 - 32 = 345568.
    EXPECT_EQ(f.field2Start, 240u * 1440u - 32u);
    Format(4, 1, 1, 3, -100000000);
    f.SetupBlockGeometry(&record, 1);
    // The gap far exceeds the base of 345600, so the result is held at 0; an unsigned offset would
    // otherwise wrap to a huge value.
    EXPECT_EQ(f.field2Start, 0u);
    // A null record reads as all zero.
    Format(4, 1, 1, 3);
    EXPECT_EQ(f.SetupBlockGeometry(nullptr, 1), 0);
    // All zero means no field structure and no single buffer, so the base uses 1440 rather than
    // 1800 units a line.
    EXPECT_EQ(f.field2Start, 240u * 1440u);
}

}  // namespace

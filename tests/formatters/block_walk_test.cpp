// Output block walk: the rows every output block writer visits and the byte offsets it
// hands them, against the placement tables of the output layouts (line, stored field and
// step to the right of each macroblock row) at every element size, and the walk's rules
// for partial rows, the 32x8 macroblock's lower group, field-structured macroblocks and the
// V210 steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "formatters/block_walk.h"

namespace {

using blockwalk::BlockRow;
using blockwalk::WalkOptions;

constexpr uint16_t kWidth = 720;
constexpr uint16_t kLines = 480;

// One visited row as the walk hands it over.
struct Visit {
    bool upper;
    ptrdiff_t first;  // source row offset in the group's first block
    ptrdiff_t base;   // column pass offset
    ptrdiff_t mb, line, field, right;
    uint32_t phase;
    auto Key() const { return std::tie(mb, upper, first, base, line, field, right, phase); }
    bool operator<(const Visit& o) const { return Key() < o.Key(); }
    bool operator==(const Visit& o) const { return Key() == o.Key(); }
};

std::string ToString(const Visit& v) {
    return std::string(v.upper ? "upper" : "lower") + " first " + std::to_string(v.first) + " base " +
           std::to_string(v.base) + " mb " + std::to_string(v.mb) + " line " + std::to_string(v.line) + " field " +
           std::to_string(v.field) + " right " + std::to_string(v.right) + " phase " + std::to_string(v.phase);
}

template <WalkOptions kOpt>
std::vector<Visit> WalkWith(const CDCTOutputFormatter& f, const BlockPlacementRecord& rec, uint32_t count) {
    std::vector<Visit> visits;
    static int16_t blocks[4 * 512];
    static uint8_t dest[1];
    blockwalk::WalkBlockRows<kOpt>(f, rec, blocks, 512, dest, count, [&](auto upper, const BlockRow& b) {
        EXPECT_EQ(b.Out(), dest + b.mb + b.line + b.field + b.right);
        visits.push_back({static_cast<bool>(upper), b.first, b.base, b.mb, b.line, b.field, b.right, b.phase});
    });
    std::sort(visits.begin(), visits.end());
    return visits;
}

// The walk at a run-time element size with the other options fixed.
template <bool kStepped, bool kFold, bool kV210>
std::vector<Visit> Walk(uint32_t elementBytes, const CDCTOutputFormatter& f, const BlockPlacementRecord& rec,
                        uint32_t count = 1) {
    switch (elementBytes) {
    case 2: return WalkWith<WalkOptions{2, kStepped, kFold, kV210}>(f, rec, count);
    case 4: return WalkWith<WalkOptions{4, kStepped, kFold, kV210}>(f, rec, count);
    case 8: return WalkWith<WalkOptions{8, kStepped, kFold, kV210}>(f, rec, count);
    default: return WalkWith<WalkOptions{1, kStepped, kFold, kV210}>(f, rec, count);
    }
}

enum class Shape { k16x16, k32x8, k16x8 };  // 4:2:0 / right-edge 4:1:1, wide 4:1:1, 50 Mb/s 4:2:2

struct Geometry {
    uint32_t scan = 1;
    uint32_t divisor = 1;
    Shape shape = Shape::k16x16;
    uint32_t elementBytes = 1;
    uint32_t components = 2;  // elements per pixel
    int32_t gap = 0;
    uint32_t frameMacroblocks = 1;
    bool fieldStructured = false;
    uint32_t partial = 0;      // 0: none, else partialRow 1 with bottomPadLines = partial - 1
};

struct Formatted {
    CDCTOutputFormatter f;
    BlockPlacementRecord rec;
};

void Prepare(Formatted& out, const Geometry& s) {
    FormatterInfo_t info;
    info.samplingCode = s.shape == Shape::k16x8 ? 1 : (s.shape == Shape::k32x8 ? 32 : 8);
    info.packingMode = s.shape == Shape::k16x8 ? 2 : 3;
    info.fieldOrder = s.scan;
    info.resolution = s.divisor;
    info.frameLines = kLines;
    info.frameWidth = kWidth;
    info.interFieldGap = s.gap;
    info.geometryFlag = s.frameMacroblocks;
    info.lineGeometry[2] = static_cast<uint16_t>(s.partial == 0 ? 0 : s.partial - 1);
    out.f.SetFormat(info);
    out.f.componentsPerPixel = static_cast<uint8_t>(s.components);
    out.rec = BlockPlacementRecord{};
    out.rec.wideFlag = s.shape == Shape::k32x8 ? 1 : 0;
    out.rec.fieldStructured = s.fieldStructured ? 1 : 0;
    out.rec.partialRow = s.partial == 0 ? 0 : 1;
    out.f.SetupBlockGeometry(&out.rec, static_cast<uint8_t>(s.elementBytes));
    blockwalk::ApplyPartialRows(out.f, out.rec);
}

// Raster bytes of one line, of the second stored field and of a macroblock step.
ptrdiff_t PitchBytes(const Geometry& s) {
    return static_cast<ptrdiff_t>(kWidth) * s.components * s.elementBytes / s.divisor;
}
ptrdiff_t AdvanceBytes(const Geometry& s) { return static_cast<ptrdiff_t>(s.components * s.elementBytes * 16 / s.divisor); }

// ---- The placement table for the engine's records (frameMacroblocks 1, not field-structured)

// Rows visited and, for each, its line, stored field (1 = second) and whether it is placed
// to the right, by scan code and size: macroblock row r of group 1 reads block row r, of
// group 2 block row r - 8.
std::vector<Visit> TableVisits(const Geometry& s) {
    std::vector<Visit> v;
    const ptrdiff_t pitch = PitchBytes(s), advance = AdvanceBytes(s);
    const ptrdiff_t field2 = static_cast<ptrdiff_t>(kLines / 2) * pitch + s.gap;
    const int d = static_cast<int>(s.divisor);
    const int rows = s.shape == Shape::k16x8 ? 8 : 16;
    for (int r = 0; r < rows; ++r) {
        int line = 0, field = 0;
        bool visited = true;
        const bool wideLower = s.shape == Shape::k32x8 && r >= 8;
        const int rr = wideLower ? r - 8 : r;  // the row whose line a right-placed row shares
        if (d == 1) {
            switch (s.scan) {
            case 1: case 2: case 64: line = rr; break;
            case 4: case 128: line = rr / 2, field = r % 2; break;
            case 8: case 256: line = rr / 2, field = 1 - r % 2; break;
            case 16: case 512: visited = r % 2 == 0, line = rr / 2; break;
            case 32: case 1024: visited = r % 2 == 1, line = (rr - 1) / 2; break;
            }
        } else {
            visited = r % d == 0;
            line = rr / d;
        }
        if (!visited) continue;
        Visit x{};
        x.upper = r < 8;
        const int blockRow = r % 8;
        x.first = (8 / d) * (blockRow / d);  // reduced rows of 8 / d samples
        x.line = line * pitch;
        x.field = field != 0 ? field2 : 0;
        x.right = wideLower ? advance : 0;
        v.push_back(x);
    }
    std::sort(v.begin(), v.end());
    return v;
}

void ExpectVisits(const std::vector<Visit>& expected, const std::vector<Visit>& got) {
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(expected[i], got[i]) << i << ": expected " << ToString(expected[i]) << ", got " << ToString(got[i]);
}

std::string Name(const Geometry& s) {
    const char* shape = s.shape == Shape::k16x16 ? "16x16" : (s.shape == Shape::k32x8 ? "32x8" : "16x8");
    return std::string(shape) + "_scan" + std::to_string(s.scan) + "_div" + std::to_string(s.divisor) + "_e" +
           std::to_string(s.elementBytes) + "x" + std::to_string(s.components) + (s.gap ? "_gap" : "");
}

TEST(BlockWalk, EngineGeometryPlacesRowsAsTheLayoutTablesAtEveryElementSize) {
    const uint32_t fullScans[] = {1, 2, 64, 4, 128, 8, 256, 16, 512, 32, 1024};
    const uint32_t reducedScans[] = {16, 512, 32, 1024};
    // 8-bit 4:2:2 / RGB bytes, 16-bit 4:2:2, 16-bit RGB, float 4:2:2.
    const std::pair<uint32_t, uint32_t> sizes[] = {{1, 2}, {1, 4}, {2, 2}, {2, 4}, {4, 2}};
    for (Shape shape : {Shape::k16x16, Shape::k32x8, Shape::k16x8})
        for (auto [bytes, components] : sizes)
            for (uint32_t divisor : {1u, 2u, 4u})
                for (uint32_t scan : divisor == 1 ? std::vector<uint32_t>(std::begin(fullScans), std::end(fullScans))
                                                  : std::vector<uint32_t>(std::begin(reducedScans), std::end(reducedScans))) {
                    Geometry s;
                    s.scan = scan, s.divisor = divisor, s.shape = shape, s.elementBytes = bytes, s.components = components;
                    s.gap = (scan == 4 || scan == 8) ? 64 : 0;
                    SCOPED_TRACE(Name(s));
                    Formatted fm;
                    Prepare(fm, s);
                    const std::vector<Visit> expected = TableVisits(s);
                    // Both wide-row rules agree on the engine's geometry (one pass, line step 1).
                    ExpectVisits(expected, Walk<false, false, false>(bytes, fm.f, fm.rec));
                    ExpectVisits(expected, Walk<true, true, false>(bytes, fm.f, fm.rec));
                }
}

TEST(BlockWalk, MacroblocksOfACallAreOneAdvanceApart) {
    for (uint32_t bytes : {1u, 2u, 4u, 8u}) {
        Geometry s;
        s.elementBytes = bytes;
        s.components = bytes == 8 ? 2 : 4;
        Formatted fm;
        Prepare(fm, s);
        const std::vector<Visit> v = Walk<false, false, false>(bytes, fm.f, fm.rec, 3);
        ASSERT_EQ(v.size(), 48u);
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(v[i].mb, static_cast<ptrdiff_t>(i / 16) * AdvanceBytes(s)) << bytes << " " << i;
    }
}

// ---- Partial rows ---------------------------------------------------------------------------

TEST(BlockWalk, PartialRowsKeepGroupOneRowsAboveTheCutAndGroupTwoFromItsFirstRow) {
    // Every pad-line count, for a 16x16 and a 32x8 macroblock, field-structured or not, and a
    // 16x8 one: group-1 rows 0 .. upperRows - 1 and group-2 rows 8 .. 8 + lowerRows - 1, each
    // reading its own block row, on lines of the macroblock.
    for (Shape shape : {Shape::k16x16, Shape::k32x8, Shape::k16x8})
        for (bool fs : {false, true})
            for (uint32_t pad = 0; pad <= 17; ++pad) {
                Geometry s;
                s.scan = 4;
                s.shape = shape;
                s.fieldStructured = fs;
                s.partial = pad + 1;
                SCOPED_TRACE(Name(s) + (fs ? "_fs" : "") + "_pad" + std::to_string(pad));
                Formatted fm;
                Prepare(fm, s);
                const uint32_t p = pad > 16 ? 16 : pad;
                uint32_t upper = p > 8 ? 16 - p : 8, lower = p > 8 ? 0 : 8 - p;
                if (fs && shape == Shape::k32x8 && p <= 8) lower = (16 - p) / 2, upper = 16 - p - lower;
                if (shape == Shape::k16x8) lower = 0;  // no lower group
                EXPECT_EQ(fm.f.upperRows, upper);
                EXPECT_EQ(fm.f.lowerRows, lower);
                const std::vector<Visit> v = Walk<false, false, false>(1, fm.f, fm.rec);
                uint32_t seenUpper = 0, seenLower = 0;
                for (const Visit& x : v) {
                    EXPECT_GE(x.first, 0);
                    EXPECT_LT(x.first, 64);
                    EXPECT_GE(x.line, 0);
                    EXPECT_LT(x.line, 8 * PitchBytes(s));  // 16 macroblock lines, 8 per field
                    (x.upper ? seenUpper : seenLower) |= 1u << (x.first / 8);
                }
                EXPECT_EQ(seenUpper, (1u << upper) - 1);
                EXPECT_EQ(seenLower, (1u << lower) - 1);
            }
}

// ---- Off the engine's road: line steps, passes, field-structured macroblocks ----------------

TEST(BlockWalk, WideLowerGroupFollowsTheUpperGroupsLinesWhenStepped) {
    // frameMacroblocks 0 on a frame raster: rows two lines apart. Stepped (RGB writers): the
    // lower group on the upper group's lines; plain (YCbCr writers): on consecutive lines.
    // At half size with frameMacroblocks 0 the walk runs two passes, the second a line on.
    struct Row {
        uint32_t scan, divisor;
    };
    for (Row c : {Row{1, 1}, Row{16, 2}, Row{32, 4}}) {
        Geometry s;
        s.scan = c.scan, s.divisor = c.divisor, s.shape = Shape::k32x8, s.frameMacroblocks = 0, s.elementBytes = 2;
        SCOPED_TRACE(Name(s));
        Formatted fm;
        Prepare(fm, s);
        const ptrdiff_t pitch = PitchBytes(s), advance = AdvanceBytes(s);
        const ptrdiff_t step = fm.f.lineStep, perLine = fm.f.rowsPerLine;
        ASSERT_GE(fm.f.lineStep, 1);
        for (bool stepped : {false, true}) {
            const std::vector<Visit> v = stepped ? Walk<true, false, false>(2, fm.f, fm.rec)
                                                 : Walk<false, false, false>(2, fm.f, fm.rec);
            size_t lowerRows = 0;
            for (const Visit& x : v) {
                const ptrdiff_t pass = x.base / (16 / perLine);
                const ptrdiff_t row = (x.first << fm.f.rowShift) / 8;  // block row (0..7)
                if (x.upper) {
                    EXPECT_EQ(x.line, (row / perLine + pass) * pitch * step);
                    EXPECT_EQ(x.right, 0);
                } else {
                    ++lowerRows;
                    EXPECT_EQ(x.right, advance);
                    EXPECT_EQ(x.line, stepped ? (row / perLine + pass) * pitch * step : (row / perLine) * pitch);
                }
            }
            EXPECT_GT(lowerRows, 0u);
        }
    }
}

TEST(BlockWalk, FieldStructuredLowerRowsLieOnePitchBelowWhenThereIsNoSecondField) {
    // Frame raster (line step 2): group 2 on the odd lines; single-field raster at full size
    // (line step 1): one pitch below the row of the same index, never half a line.
    for (uint32_t scan : {1u, 16u})
        for (uint32_t bytes : {1u, 2u, 4u}) {
            Geometry s;
            s.scan = scan, s.fieldStructured = true, s.elementBytes = bytes;
            SCOPED_TRACE(Name(s));
            Formatted fm;
            Prepare(fm, s);
            ASSERT_EQ(fm.f.field2Start, 0u);
            const ptrdiff_t pitch = PitchBytes(s);
            const ptrdiff_t step = scan == 1 ? 2 : 1;
            for (const Visit& x : Walk<false, false, false>(bytes, fm.f, fm.rec)) {
                const ptrdiff_t row = x.first / 8;
                EXPECT_EQ(x.field, 0);
                EXPECT_EQ(x.line, x.upper ? row * step * pitch : row * step * pitch + pitch);
            }
        }
}

TEST(BlockWalk, FieldStructuredTwoFieldRasterPutsTheGroupsInTheirFields) {
    Geometry s;
    s.scan = 8, s.fieldStructured = true, s.elementBytes = 2, s.gap = 32;
    Formatted fm;
    Prepare(fm, s);
    const ptrdiff_t pitch = PitchBytes(s), field2 = (kLines / 2) * pitch + s.gap;
    for (const Visit& x : Walk<false, false, false>(2, fm.f, fm.rec)) {
        EXPECT_EQ(x.line, (x.first / 8) * pitch);
        EXPECT_EQ(x.field, x.upper ? field2 : 0);  // scan 8: group 1 in the second stored field
    }
}

TEST(BlockWalk, FoldedFieldStructuredWideRowsFourToSevenStandBesideRowsZeroToThree) {
    Geometry s;
    s.scan = 1, s.fieldStructured = true, s.shape = Shape::k32x8, s.elementBytes = 2, s.components = 4;
    Formatted fm;
    Prepare(fm, s);
    const ptrdiff_t pitch = PitchBytes(s), advance = AdvanceBytes(s);
    const std::vector<Visit> folded = Walk<false, true, false>(2, fm.f, fm.rec);
    ASSERT_EQ(folded.size(), 16u);
    for (const Visit& x : folded) {
        const ptrdiff_t row = x.first / 8;
        EXPECT_EQ(x.right, row >= 4 ? advance : 0);
        EXPECT_EQ(x.line, (row % 4) * 2 * pitch + (x.upper ? 0 : pitch));
    }
    // Without the fold the rows stand one under the other (group 2 on the odd lines).
    for (const Visit& x : Walk<false, false, false>(2, fm.f, fm.rec)) {
        EXPECT_EQ(x.right, 0);
        EXPECT_EQ(x.line, (x.first / 8) * 2 * pitch + (x.upper ? 0 : pitch));
    }
}

// ---- V210 steps ------------------------------------------------------------------------------

TEST(BlockWalk, V210PositionsFollowTheWordLayout) {
    // Pixel x starts at byte 128 (x / 48) + 4 floor(2 (x mod 48) / 3), phase (2x mod 3) x 10.
    for (uint32_t x = 0; x < 200; x += 2) {
        EXPECT_EQ(blockwalk::V210ByteOfPixel(x), 128 * (x / 48) + 4 * ((2 * (x % 48)) / 3)) << x;
        EXPECT_EQ(blockwalk::V210PhaseOfPixel(x), ((2 * x) % 3) * 10) << x;
        // Sixteen pixels on: the next phase, 40 or 44 bytes further.
        if (x % 16 == 0) {
            const uint32_t p = blockwalk::V210PhaseOfPixel(x);
            EXPECT_EQ(blockwalk::V210NextPhase(p), blockwalk::V210PhaseOfPixel(x + 16));
            EXPECT_EQ(blockwalk::V210ByteOfPixel(x) + blockwalk::V210RightStep(p), blockwalk::V210ByteOfPixel(x + 16));
        }
    }
}

TEST(BlockWalk, V210WideLowerRowsStepToTheNextSegment) {
    for (uint32_t phase : {0u, 10u, 20u}) {
        Geometry s;
        s.shape = Shape::k32x8, s.components = 1;
        Formatted fm;
        Prepare(fm, s);
        fm.rec.v210Phase = phase;
        const ptrdiff_t pitch = kWidth / s.divisor;  // one element a pixel
        for (const Visit& x : Walk<false, false, true>(1, fm.f, fm.rec)) {
            EXPECT_EQ(x.mb, 0);
            EXPECT_EQ(x.line, (x.first / 8) * pitch);
            EXPECT_EQ(x.right, x.upper ? 0 : (phase == 0 ? 40 : 44));
            EXPECT_EQ(x.phase, x.upper ? phase : (phase + 20) % 30);
        }
    }
}

TEST(BlockWalk, V210RightEdgeMacroblockStartsAtTheNextPhaseInPlace) {
    // The engine passes the right-edge 4:1:1 macroblock's word with the phase of the pixel 16
    // to the left: every row starts at the next phase, at its own address.
    Geometry s;
    s.shape = Shape::k16x16, s.components = 1;
    Formatted fm;
    Prepare(fm, s);
    fm.f.samplingCode = 32;
    fm.rec.v210Phase = 20;
    const std::vector<Visit> v = Walk<false, false, true>(1, fm.f, fm.rec);
    ASSERT_EQ(v.size(), 16u);
    for (const Visit& x : v) {
        EXPECT_EQ(x.phase, 10u);
        EXPECT_EQ(x.right, 0);
    }
    // A 4:2:0 macroblock keeps the record's phase.
    fm.f.samplingCode = 8;
    for (const Visit& x : Walk<false, false, true>(1, fm.f, fm.rec)) EXPECT_EQ(x.phase, 20u);
}

TEST(BlockWalk, V210MacroblocksOfACallStartSixteenPixelsApartFromPhaseZero) {
    Geometry s;
    s.shape = Shape::k32x8, s.components = 1;
    Formatted fm;
    Prepare(fm, s);
    fm.rec.v210Phase = 10;  // not read for counts above 1
    const std::vector<Visit> v = Walk<false, false, true>(1, fm.f, fm.rec, 4);
    const ptrdiff_t starts[4] = {0, 40, 84, 128};
    const uint32_t phases[4] = {0, 20, 10, 0};
    ASSERT_EQ(v.size(), 64u);
    for (const Visit& x : v) {
        const int m = static_cast<int>(std::find(starts, starts + 4, x.mb) - starts);
        ASSERT_LT(m, 4) << x.mb;
        EXPECT_EQ(x.phase, x.upper ? phases[m] : (phases[m] + 20) % 30);
        EXPECT_EQ(x.right, x.upper ? 0 : (phases[m] == 0 ? 40 : 44));
    }
}

}  // namespace

namespace {

// ---- YCbCr rows ----------------------------------------------------------------------------

TEST(BlockWalk, YcbcrRowsPointIntoTheSlotsAndHandTheOffsetsToWritersThatAskForThem) {
    Geometry s;
    s.shape = Shape::k16x16, s.elementBytes = 2, s.scan = 4;
    Formatted fm;
    Prepare(fm, s);  // packing mode 3: luma 0-3, Cb 6 (7), Cr 4 (5)
    static int16_t blocks[512];
    static uint8_t dest[8];
    size_t rows = 0;
    blockwalk::WalkYcbcrRows<WalkOptions{2}>(fm.f, blocks, dest, 1, fm.rec,
                                             [&](const blockwalk::YcbcrRow& r, const BlockRow& b) {
                                                 const bool upper = r.luma < blocks + 128;
                                                 const ptrdiff_t row = (r.luma - blocks) % 64 / 8;
                                                 EXPECT_EQ(r.luma, blocks + (upper ? 0 : 128) + 8 * row);
                                                 EXPECT_EQ(r.lumaSecond, r.luma + 64);
                                                 EXPECT_EQ(r.cb, blocks + (upper ? 384 : 448) + 8 * row);
                                                 EXPECT_EQ(r.cr, blocks + (upper ? 256 : 320) + 8 * row);
                                                 EXPECT_EQ(r.out, b.Out());
                                                 ++rows;
                                             });
    EXPECT_EQ(rows, 16u);
    // Slots outside the macroblock's blocks: their rows are skipped, nothing else is.
    fm.f.blockSlots[1] = 60 * 8;  // lower luma pair far outside
    rows = 0;
    blockwalk::WalkYcbcrRows<WalkOptions{2}>(fm.f, blocks, dest, 1, fm.rec, [&](const blockwalk::YcbcrRow& r) {
        EXPECT_LT(r.luma, blocks + 128);
        ++rows;
    });
    EXPECT_EQ(rows, 8u);
}

}  // namespace

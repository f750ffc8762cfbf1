// Input walk: which raster line feeds each block row of a macroblock for every scan code
// and interleave value, the block each sample lands in for 4:2:2, 4:2:0 and 4:1:1 (with its
// right-edge macroblock), and the partial-macroblock fill. A reader that writes where each
// sample came from stands in for a layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "formatters/input_walk.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

constexpr ptrdiff_t kPitch = 4096;  // bytes per raster line
constexpr uint16_t kLines = 64;     // frame lines: the second field starts at storage line 32

// Sample codes: luma line x 100 + pixel; Cb line x 100 + 50 + pair; Cr line x 100 + 75 + pair,
// with `line` the storage line (offset / kPitch) the reader was pointed at.
int16_t LumaCode(ptrdiff_t line, int pixel) { return static_cast<int16_t>(line * 100 + pixel); }
int16_t CbCode(ptrdiff_t line, int pair) { return static_cast<int16_t>(line * 100 + 50 + pair); }
int16_t CrCode(ptrdiff_t line, int pair) { return static_cast<int16_t>(line * 100 + 75 + pair); }

struct Formatted : Formatter {};

void Configure(Formatted& f, uint32_t sampling, uint32_t scan, uint32_t interleave, uint32_t packing = 3) {
    FormatterInfo_t info = yuv8lines_test::MakeInfo(720, kLines, sampling, 1, 1, 4, 0, scan);
    info.packingMode = packing;
    info.geometryFlag = interleave;
    info.inputRowBytes = static_cast<int32_t>(kPitch);
    f.SetFormat(info);
}

// Gathers one macroblock with the source-code reader; area pre-filled with -1.
std::vector<int16_t> Gather(const Formatted& f, bool rightEdge, inputwalk::RowPairs pairs = {}, uint32_t count = 1) {
    std::vector<int16_t> area(static_cast<size_t>(count) * 512, -1);
    const ptrdiff_t p = inputwalk::RowBytes(f, 0);
    const inputwalk::BlockLines lines = inputwalk::BlockLinesFor(f, p, inputwalk::Field2Offset(f, p), f.frameMacroblocks);
    auto read = [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& s) {
        EXPECT_EQ(l.Offset() % kPitch, 0);
        const ptrdiff_t line = l.Offset() / kPitch;
        for (uint32_t i = 0; i < l.pixels; ++i) {
            // The right-edge macroblock's pixels 16-31 are its lower line's pixels 0-15.
            const bool lower = l.edge != 0 && i >= 16;
            const ptrdiff_t at = lower ? line + l.edge / kPitch : line;
            const int pixel = static_cast<int>(l.x + (lower ? i - 16 : i));
            s.y[i] = LumaCode(at, pixel);
            if (i % 2 == 0) {
                s.cb[i / 2] = l.wantCb ? CbCode(at, pixel / 2) : int16_t{-7};
                s.cr[i / 2] = l.wantCr ? CrCode(at, pixel / 2) : int16_t{-7};
            }
        }
    };
    EXPECT_TRUE(inputwalk::GatherMacroblocks(f, lines, inputwalk::InputSlotsFor(f), pairs, rightEdge, area.data(),
                                             count, read));
    return area;
}

// Storage line of macroblock line k (0..15) for each geometry.
struct Geometry {
    uint32_t scan, interleave;
    int lines[16];
    int edge;  // storage lines from an upper line to its right-edge lower line
};
const Geometry kGeometries[] = {
    {1, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 8},
    {64, 0, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30}, 16},
    {4, 1, {0, 32, 1, 33, 2, 34, 3, 35, 4, 36, 5, 37, 6, 38, 7, 39}, 4},
    {256, 1, {32, 0, 33, 1, 34, 2, 35, 3, 36, 4, 37, 5, 38, 6, 39, 7}, 4},
    {128, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 8},
    {8, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 8},
};

std::string Name(const Geometry& g) { return "scan" + std::to_string(g.scan) + "_il" + std::to_string(g.interleave); }

// Block b, row r of the area.
int16_t At(const std::vector<int16_t>& a, int block, int row, int k) { return a[static_cast<size_t>(64 * block + 8 * row + k)]; }

TEST(InputWalk, BlockLinesFollowTheScanAndInterleave) {
    for (const Geometry& g : kGeometries) {
        Formatted f;
        Configure(f, 1, g.scan, g.interleave);
        const inputwalk::BlockLines l = inputwalk::BlockLinesFor(f, kPitch, 32 * kPitch, g.interleave);
        EXPECT_TRUE(l.known) << Name(g);
        EXPECT_EQ(l.a, g.lines[0] * kPitch) << Name(g);
        EXPECT_EQ(l.b, g.lines[1] * kPitch) << Name(g);
        EXPECT_EQ(l.aField + l.bField, g.interleave == 1 && !inputwalk::FrameScan(g.scan) ? 32 * kPitch : 0);
        EXPECT_EQ(l.advance, (g.lines[2] - g.lines[0]) * kPitch) << Name(g);
        EXPECT_EQ(l.edge, g.edge * kPitch) << Name(g);
    }
    for (uint32_t scan : {0u, 16u, 32u, 512u, 1024u, 3u}) {
        Formatted f;
        Configure(f, 1, scan, 1);
        EXPECT_FALSE(inputwalk::BlockLinesFor(f, kPitch, 32 * kPitch, 1).known) << scan;
    }
}

TEST(InputWalk, GatherPutsEachLineInItsBlockRows) {
    // Packing mode 3: luma 0-3, Cr 4, Cb 5 (4:2:0, 4:1:1) or Cb 6 / 7 (4:2:2).
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(Name(g));
        Formatted f;
        Configure(f, 1, g.scan, g.interleave);
        const std::vector<int16_t> a422 = Gather(f, false);
        Configure(f, 8, g.scan, g.interleave);
        const std::vector<int16_t> a420 = Gather(f, false);
        for (int k = 0; k < 16; ++k) {
            const int line = g.lines[k], up = k < 8 ? 0 : 2, row = k % 8;
            for (int x = 0; x < 8; ++x) {
                for (const auto* a : {&a422, &a420}) {
                    EXPECT_EQ(At(*a, up, row, x), LumaCode(line, x)) << k;
                    EXPECT_EQ(At(*a, up + 1, row, x), LumaCode(line, 8 + x)) << k;
                }
                EXPECT_EQ(At(a422, k < 8 ? 6 : 7, row, x), CbCode(line, x)) << k;
                EXPECT_EQ(At(a422, k < 8 ? 4 : 5, row, x), CrCode(line, x)) << k;
            }
        }
        // 4:2:0: Cr from lines 0, 1, 4, 5, ..., Cb from lines 2, 3, 6, 7, ... of the macroblock.
        const int crLines[8] = {0, 1, 4, 5, 8, 9, 12, 13}, cbLines[8] = {2, 3, 6, 7, 10, 11, 14, 15};
        for (int r = 0; r < 8; ++r)
            for (int x = 0; x < 8; ++x) {
                EXPECT_EQ(At(a420, 4, r, x), CrCode(g.lines[crLines[r]], x)) << r;
                EXPECT_EQ(At(a420, 5, r, x), CbCode(g.lines[cbLines[r]], x)) << r;
            }
        EXPECT_EQ(At(a420, 6, 0, 0), -1);  // the Cb slot itself stays as it was
    }
}

TEST(InputWalk, FourOneOneTakesEveryOtherChromaAndTheEdgeMacroblocksLowerLines) {
    for (const Geometry& g : kGeometries) {
        SCOPED_TRACE(Name(g));
        Formatted f;
        Configure(f, 32, g.scan, g.interleave);
        for (bool edge : {false, true}) {
            const std::vector<int16_t> a = Gather(f, edge);
            for (int r = 0; r < 8; ++r) {
                const int line = g.lines[r], lower = line + g.edge;
                for (int x = 0; x < 8; ++x) {
                    EXPECT_EQ(At(a, 0, r, x), LumaCode(line, x));
                    EXPECT_EQ(At(a, 1, r, x), LumaCode(line, 8 + x));
                    // Pixels 16-31: the same line, or the lower line's pixels 0-15.
                    EXPECT_EQ(At(a, 2, r, x), edge ? LumaCode(lower, x) : LumaCode(line, 16 + x));
                    EXPECT_EQ(At(a, 3, r, x), edge ? LumaCode(lower, 8 + x) : LumaCode(line, 24 + x));
                    // Chroma of pixels 0, 4, 8, ...: pairs 0, 2, 4, ...
                    const int pair = 2 * x;
                    const int16_t cr = edge && x >= 4 ? CrCode(lower, pair - 8) : CrCode(line, pair);
                    const int16_t cb = edge && x >= 4 ? CbCode(lower, pair - 8) : CbCode(line, pair);
                    EXPECT_EQ(At(a, 4, r, x), cr) << r << " " << x;
                    EXPECT_EQ(At(a, 5, r, x), cb) << r << " " << x;
                }
            }
        }
    }
}

TEST(InputWalk, MacroblocksOfACallStepByTheirWidthAndBlocks) {
    Formatted f;
    Configure(f, 32, 1, 1);
    // 4:1:1: 32 pixels and six blocks on; blocks 6-11 from pixels 32-63.
    const std::vector<int16_t> a = Gather(f, false, {}, 2);
    EXPECT_EQ(a[64 * 6 + 0], LumaCode(0, 32));
    EXPECT_EQ(a[64 * 9 + 8 * 7 + 7], LumaCode(7, 63));
    Configure(f, 1, 1, 1, 2);  // 4:2:2 at packing mode 2: four blocks, 16 pixels
    const std::vector<int16_t> b = Gather(f, false, {}, 2);
    EXPECT_EQ(b[64 * 4 + 0], LumaCode(0, 16));
    EXPECT_EQ(b[64 * 4 + 8], LumaCode(1, 16));
}

TEST(InputWalk, FillRowPairsFollowThePadLinesAndInterleave) {
    struct Row {
        uint32_t interleave, pad, upper, lower;
    };
    const Row rows[] = {{1, 3, 4, 0}, {1, 12, 4, 0}, {0, 0, 4, 4}, {0, 1, 4, 4}, {0, 3, 4, 3}, {0, 8, 4, 0},
                        {0, 9, 4, 0}, {0, 10, 3, 0}, {0, 15, 1, 0}, {0, 16, 0, 0}, {0, 40, 0, 0}};
    for (const Row& r : rows) {
        Formatted f;
        Configure(f, 8, 1, r.interleave);
        f.bottomPadLines = static_cast<uint16_t>(r.pad);
        BlockPlacementRecord rec;
        rec.partialRow = 1;
        const inputwalk::RowPairs p = inputwalk::RowPairsFor(f, rec, r.interleave);
        EXPECT_EQ(p.fill, r.pad != 0) << r.pad;
        EXPECT_EQ(p.upper, r.upper) << r.interleave << " " << r.pad;
        EXPECT_EQ(p.lower, r.lower) << r.interleave << " " << r.pad;
        rec.partialRow = 0;
        EXPECT_FALSE(inputwalk::RowPairsFor(f, rec, r.interleave).fill);
    }
    EXPECT_EQ(inputwalk::FillValue(8), 127);
    EXPECT_EQ(inputwalk::FillValue(10), 511);
}

TEST(InputWalk, FillLeavesRowsNotGatheredAtTheFillValue) {
    // 4:2:0, interleave 0, 3 pad lines: row pairs 0-3 and 4-6; pair 7 (rows 6, 7 of the lower
    // luma blocks, Cb rows 6, 7) keeps the fill.
    Formatted f;
    Configure(f, 8, 1, 0);
    f.bottomPadLines = 3;
    BlockPlacementRecord rec;
    rec.partialRow = 1;
    const inputwalk::RowPairs pairs = inputwalk::RowPairsFor(f, rec, 0);
    std::vector<int16_t> area(512, -1);
    inputwalk::FillMacroblocks(f, area.data(), 1, inputwalk::FillValue(8));
    const ptrdiff_t p = inputwalk::RowBytes(f, 0);
    auto read = [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& s) {
        for (auto& v : s.y) v = 1;
        for (auto& v : s.cb) v = 2;
        for (auto& v : s.cr) v = 3;
        (void)l;
    };
    ASSERT_TRUE(inputwalk::GatherMacroblocks(f, inputwalk::BlockLinesFor(f, p, inputwalk::Field2Offset(f, p), 0),
                                             inputwalk::InputSlotsFor(f), pairs, false, area.data(), 1, read));
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(At(area, 0, row, 0), 1);
        EXPECT_EQ(At(area, 2, row, 0), row < 6 ? 1 : 127) << row;
        EXPECT_EQ(At(area, 4, row, 0), 3);                   // Cr from pairs 0, 2, 4, 6
        EXPECT_EQ(At(area, 5, row, 0), row < 6 ? 2 : 127) << row;  // Cb from pairs 1, 3, 5, (7)
    }
    EXPECT_EQ(At(area, 6, 0, 0), 127);  // filled, never gathered into
}

}  // namespace

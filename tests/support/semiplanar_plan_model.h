// Test model of the semi-planar line plans of the RGB and V210 output formatters at full
// size, written from their plan tables: which luma line and which chroma line (or the mean
// of two) each output line takes. Chroma lines the call does not give (line -1, and lines
// past those of the count) are replaced by the nearest given line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formatters/formatter.h"

namespace semiplanmodel {

enum class Chroma {
    k422,     // sampling code 1: chroma line n for output line n
    kShared,  // 4:2:0, one chroma line for two output lines
    kPerRow,  // 4:2:0, one chroma line for every output line
};

struct Line {
    int out;   // output line (row out x interleave)
    int luma;  // luma line
    int a, b;  // chroma lines; b == a: line a alone
};

// One call of a writer's plan test: the plan, its line count, the raster (width, row bytes,
// order code, interleave, destination misalignment) and the matrix row.
struct Case {
    Chroma kind;
    bool phase, top, bottom;
    int count;
    uint16_t width;
    uint32_t rowBytes;
    uint32_t order;
    uint16_t matrix;
    uint8_t interleave = 1;
    size_t misalign = 0;
};

// Chroma lines a call of `count` lines gives: ceil(count / 2) shared, else count.
inline int GivenChromaLines(Chroma kind, int count) { return kind == Chroma::kShared ? (count + 1) / 2 : count; }

// Exact sizes of the planes a call of `count` lines reads, plane lines of q bytes: luma and
// 4:2:2 / shared chroma lines 2q apart, per-row chroma lines q apart.
struct PlaneSizes {
    size_t luma, chroma;
};
inline PlaneSizes PlaneSizesOf(Chroma kind, int count, size_t q) {
    const size_t given = static_cast<size_t>(GivenChromaLines(kind, count));
    const size_t lines = static_cast<size_t>(count);
    return {lines == 0 ? 0 : (2 * lines - 1) * q, given == 0 ? 0 : (kind == Chroma::kPerRow ? given : 2 * given - 1) * q};
}

// The lines written, in output order. phase: the record's chroma phase flag; top, bottom:
// its edge flags (the portable RGB form passes both set).
inline std::vector<Line> Plan(Chroma kind, bool phase, bool top, bool bottom, int count) {
    std::vector<Line> lines;
    const int given = GivenChromaLines(kind, count);
    auto add = [&](int out, int a, int b) {
        lines.push_back({out, out, std::clamp(a, 0, given - 1), std::clamp(b, 0, given - 1)});
    };
    if (kind == Chroma::k422 || (kind == Chroma::kPerRow && !phase)) {
        for (int n = 0; n < count; ++n) add(n, n, n);
    } else if (kind == Chroma::kPerRow) {
        for (int l = 0; l < count; ++l) {
            if (bottom && l == count - 1) add(l, count - 2, count - 2);
            else add(l, l - 1, l);
        }
    } else {
        const int h = count / 2;
        for (int i = 0; i < h; ++i) {
            if (!phase) {
                add(2 * i, i, i);
                if (bottom && i == h - 1) add(2 * i + 1, h - 1, h - 1);
                else add(2 * i + 1, i, i + 1);
            } else {
                if (i == 0 && top) add(0, 0, 0);
                else add(2 * i, i - 1, i);
                add(2 * i + 1, i, i);
            }
        }
    }
    return lines;
}

// The record of a call with these plan flags (nonzero flags other than 1 where any nonzero
// value counts).
inline BlockPlacementRecord RecordOf(Chroma kind, bool phase, bool top, bool bottom, uint8_t interleave) {
    BlockPlacementRecord rec;
    rec.chromaPairing = phase ? 5 : 0;
    rec.chromaRowPerLine = kind == Chroma::kPerRow ? 1 : 0;
    rec.topEdge = top ? 2 : 0;
    rec.bottomEdge = bottom ? 3 : 0;
    rec.lineInterleave = interleave;
    return rec;
}

// What every RGB semi-planar writer answers 0 to without writing: any call on `f` before
// Initialize; then, initialised with `info`, a null luma, chroma, destination or record and
// a call of no lines. The caller checks that `out` stayed as it was.
inline void ExpectSemiPlanarRefusals(CDCTOutputFormatter& f, const FormatterInfo_t& info, const uint8_t* y,
                                     const uint8_t* c, uint8_t* out, BlockPlacementRecord& rec) {
    EXPECT_EQ(f.FormatSemiPlanarLines(y, c, out, 0, 2, &rec), kFormatterOk);  // not ready
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    EXPECT_EQ(f.FormatSemiPlanarLines(nullptr, c, out, 0, 2, &rec), kFormatterOk);
    EXPECT_EQ(f.FormatSemiPlanarLines(y, nullptr, out, 0, 2, &rec), kFormatterOk);
    EXPECT_EQ(f.FormatSemiPlanarLines(y, c, nullptr, 0, 2, &rec), kFormatterOk);
    EXPECT_EQ(f.FormatSemiPlanarLines(y, c, out, 0, 2, nullptr), kFormatterOk);
    EXPECT_EQ(f.FormatSemiPlanarLines(y, c, out, 0, 0, &rec), kFormatterOk);
}

}  // namespace semiplanmodel

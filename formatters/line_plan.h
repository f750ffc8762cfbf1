// 4:2:0 line plans shared by the line writers of every output family: which luma row and
// which chroma row (or the mean of two) each output row takes, for lines with one chroma
// row per two luma rows. The call gives `count` chroma rows (0 .. count - 1) and twice as
// many luma rows. A chroma row before row 0 or past the last given row is never read: the
// nearest given row stands in (before row 0: row 0; past the end: the last row the
// bottom-edge rule names). A family whose rows differ adds a PlanTable value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"

namespace lineplan {

enum class PlanTable {
    kPlanarLines,   // planar 8-bit and 10-bit lines
    kSemiPlanar,    // luma plane + interleaved chroma plane
    kRgb8Lines,     // 8-bit RGB planar lines: as kPlanarLines, but per-line rows that mean
                    // towards the previous row keep the mean on the last row (no bottom edge)
    kRgb10Lines,    // 10-in-16 RGB planar lines: as kPlanarLines, but per-line rows that
                    // mean towards the previous row take the last row alone on the last row
                    // at a bottom edge (not the row before)
};

struct PlanSpec {
    PlanTable table = PlanTable::kPlanarLines;
    uint32_t divisor = 1;     // 1, 2 or 4
    uint32_t count = 0;       // line count of the call
    bool pairing = false;     // chroma towards the previous chroma row
    bool perLine = false;     // every output row its own chroma row (else rows in pairs)
    bool topEdge = false;
    bool bottomEdge = false;
};

// The spec of a call of `count` lines by the record's chromaPairing, chromaRowPerLine (1:
// per-line rows), topEdge and bottomEdge.
PlanSpec SpecOf(PlanTable table, uint32_t divisor, uint32_t count, const BlockPlacementRecord& record);

struct PlanRow {
    int32_t luma = 0;         // luma row
    int32_t chromaA = 0;      // chroma row
    int32_t chromaB = 0;      // second chroma row when `average`
    bool average = false;
};

// Output rows the plan writes.
uint32_t PlanRowCount(const PlanSpec& spec);
// Rows of output row r (r < PlanRowCount); chroma rows lie in 0 .. count - 1.
PlanRow PlanRowOf(const PlanSpec& spec, uint32_t r);

// ---- Semi-planar planes -------------------------------------------------------------------
//
// The line plans of every family's semi-planar writer (a luma plane and a plane of
// interleaved Cb Cr pairs). Both planes are addressed in rows of Q bytes, Q being the width
// of one plane line (the family's pixels per line): at full size luma line j is row 2j,
// 4:2:2 chroma line j row 2j, shared 4:2:0 chroma line t row 2t and per-line 4:2:0 chroma
// line j row j. A call of n lines gives the rows 0 .. 2n - 1 of the luma plane and of a
// 4:2:2 chroma plane, and the rows 0 .. n - 1 of a 4:2:0 chroma plane (ceil(n / 2) shared
// lines): 4:2:0 chroma rows before the first or past those are never read, the nearest
// given row stands in. Shared 4:2:0 plans of fewer than 2 lines write nothing.
struct SemiPlanarRows {
    int32_t luma = 0;
    int32_t chromaA = 0;
    int32_t chromaB = 0;  // the second row of a mean when `average`
    bool average = false;
};

struct SemiPlanarPlan {
    bool planes420 = false;
    uint32_t divisor = 1;
    uint32_t count = 0;
    bool halveStep = false;  // 4:2:2 planes at half and quarter size: half the row step
    PlanSpec spec;

    // Output lines written, in order 0 .. Lines() - 1.
    uint32_t Lines() const;
    SemiPlanarRows Rows(uint32_t line) const;
};

// The plan of one call: 4:2:2 planes (planes420 false: output line j from luma and chroma
// row 2j at full size) or 4:2:0 planes by the record's chromaPairing, chromaRowPerLine,
// topEdge and bottomEdge; edgesAlways takes both edge flags as set.
SemiPlanarPlan MakeSemiPlanarPlan(bool planes420, uint32_t divisor, bool halveStep, uint32_t lineCount,
                                  const BlockPlacementRecord& record, bool edgesAlways);

// Runs the plan: for output line j, line(luma, chromaA, chromaB, out) with the rows at
// plane + row x q and out = dest + j x lineStep; chromaB is null unless the line takes the
// mean of two different chroma rows.
template <class Line>
void WalkSemiPlanar(const SemiPlanarPlan& plan, const uint8_t* luma, const uint8_t* chroma, size_t q, uint8_t* dest,
                    size_t lineStep, Line&& line) {
    const uint32_t lines = plan.Lines();
    for (uint32_t j = 0; j < lines; ++j) {
        const SemiPlanarRows r = plan.Rows(j);
        const uint8_t* a = chroma + static_cast<size_t>(r.chromaA) * q;
        const uint8_t* b = r.average && r.chromaB != r.chromaA ? chroma + static_cast<size_t>(r.chromaB) * q : nullptr;
        line(luma + static_cast<size_t>(r.luma) * q, a, b, dest + j * lineStep);
    }
}

}  // namespace lineplan

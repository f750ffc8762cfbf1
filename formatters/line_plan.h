// 4:2:0 line plans shared by the line writers of every output family: which luma row and
// which chroma row (or the mean of two) each output row takes, for lines with one chroma
// row per two luma rows. The call gives `count` chroma rows (0 .. count - 1) and twice as
// many luma rows. A chroma row before row 0 or past the last given row is never read: the
// nearest given row stands in (before row 0: row 0; past the end: the last row the
// bottom-edge rule names). A family whose rows differ adds a PlanTable value.
#pragma once

#include <cstdint>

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

}  // namespace lineplan

// QNO and classes from per-block activity levels, coding with the choice already in the
// macroblock records, and the pruning of small negative AC coefficients.
#include <cstdint>

#include "dv/segment/alternates/alternate_coding.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"

using namespace alternate_coding;
using namespace segment_encode_detail;

namespace {

// Turns block activities into a QNO per macroblock and a class per block by table lookup, and
// codes or prunes a segment at a stored choice. AssignActivityLevels writes its result into the
// macroblock records, from which the other operations work, so the records must be filled before
// CodeAndPackSegment or the pruning runs. Both of those walk the blocks through
// ForEachSegmentBlock and stop at the first failure. Pruning changes the caller's coefficients in
// place, so it has to come before the coding to have an effect.
constexpr int32_t kNoLevel = -1;

// Bounds are exclusive: 63 gives level 0, 64 gives 1, and 1951 or more gives 6. Activity 0 has no
// level and so cannot raise its macroblock's top.
int32_t ActivityLevel(uint32_t activity) {
    if (activity == 0) return kNoLevel;
    static const uint32_t kBounds[6] = {64, 166, 275, 550, 1060, 1951};
    for (int32_t l = 0; l < 6; ++l) {
        if (activity < kBounds[l]) return l;
    }
    return 6;
}

inline bool Quiet(uint32_t activity) { return activity < 38; }

// QNO of a macroblock by its top level and the class of each level (index level + 1, so that
// entry 0 is a block without level).
struct TopLevelRow {
    int32_t qno;
    int32_t classByLevel[8];
};
// Row t serves a macroblock whose top level is t; entries past index t + 1 are not reached, since
// no block lies above the top. With top 5, activities 1200, 600 and 0 read entries 6, 5 and 0:
// classes 3, 2 and 0 at QNO 9.
const TopLevelRow kTopLevelRows[7] = {
    {15, {2, 2, 2, 2, 2, 2, 2, 2}},
    {14, {0, 0, 2, 0, 0, 0, 0, 0}},
    {12, {0, 0, 0, 2, 0, 0, 0, 0}},
    {10, {0, 0, 0, 1, 2, 0, 0, 0}},
    {11, {0, 0, 1, 1, 2, 3, 0, 0}},
    {9, {0, 0, 0, 1, 1, 2, 3, 0}},
    {9, {0, 0, 0, 1, 1, 2, 3, 3}},
};

}  // namespace

DVStatus DVVideoSegment::AssignActivityLevels(const int16_t* coefficients,
                                              const uint32_t* largeCoefficientCounts,
                                              const int32_t* blockActivity,
                                              uint32_t* bigAmplitudeMask, uint32_t* qnoOut,
                                              uint32_t* classesOut) {
    (void)coefficients;
    uint32_t mask = 0;
    const DVStatus st = StartActivityModel(*this, largeCoefficientCounts, blockActivity,
                                           bigAmplitudeMask, qnoOut, classesOut, &mask);
    if (st != kDVOk) return st;
    const int32_t n = blocksPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    int32_t quiet = 0;
    for (int32_t i = 0; i < blocks; ++i) {
        if (Quiet(static_cast<uint32_t>(blockActivity[i]))) ++quiet;
    }
    // From 15 quiet blocks on, the rows no longer count: every macroblock gets QNO 15 and every
    // unflagged block class 0. Blocks of activity 0 count as quiet too.
    const bool quietSegment = quiet >= 15;
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        int32_t level[6];
        // Starting at 0 instead of kNoLevel sends a macroblock without any level to row 0 and
        // keeps the row index valid.
        int32_t top = 0;
        for (int32_t b = 0; b < n; ++b) {
            level[b] = ActivityLevel(static_cast<uint32_t>(blockActivity[m * n + b]));
            if (level[b] > top) top = level[b];
        }
        const TopLevelRow& row = kTopLevelRows[top];
        MacroblockRecord& rec = macroblock[m];
        rec.sta = 0;
        rec.qno = quietSegment ? 15 : row.qno;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            int32_t cls = quietSegment ? 0 : row.classByLevel[level[b] + 1];
            if (blockClass3Flag[i]) cls = 3;  // flagged blocks are coded with class 3
            // Class 3 can come from the flag or from the row; setting both flag and mask bit here
            // keeps them in step with the class.
            if (cls == 3) {
                blockClass3Flag[i] = 1;
                mask |= 1u << i;
            }
            rec.blockClass[b] = cls;
            classesOut[i] = static_cast<uint32_t>(cls);
        }
        qnoOut[m] = static_cast<uint32_t>(rec.qno);
    }
    *bigAmplitudeMask = mask;
    return kDVOk;
}

DVStatus DVVideoSegment::CodeAndPackSegment(uint8_t* output, int16_t* coefficients,
                                            const uint32_t* dctModes, int32_t packArgument1,
                                            int32_t packArgument2) {
    if (output == nullptr) return kDVErrInvalidPointer;
    const DVStatus st = ForEachSegmentBlock(
        *this, coefficients, dctModes,
        [this](int32_t m, int32_t b, int16_t* block, uint32_t mode) {
            return QuantizeAndCodeBlock(m, b, block, mode);
        });
    if (st != kDVOk) return st;
    return PackVideoSegment(output, packArgument1, packArgument2);
}

DVStatus DVVideoSegment::PruneBlockSmallNegatives(int32_t macroblockIndex, int32_t blockIndex,
                                                  int16_t* blockCoefficients, uint32_t dctMode) {
    if (blockCoefficients == nullptr || statisticsFile[kLevelDump] == nullptr) {
        return kDVErrInvalidPointer;
    }
    const uint8_t* shifts = nullptr;
    const DVStatus st = RecordShiftTable(*this, macroblockIndex, blockIndex, dctMode, &shifts);
    if (st != kDVOk) return st;
    const int32_t n = blocksPerMacroblock;
    // The last two blocks of a macroblock start at position 6, the others at 1, so DC is left
    // alone in both cases.
    const int32_t first = blockIndex < n - 2 ? 1 : 6;
    for (int32_t p = first; p < kCoefficientsPerBlock; ++p) {
        const int32_t s = shifts[p];
        const int32_t c = blockCoefficients[p];
        // Zeroes negatives whose magnitude shifted right by s would be 0 or 1, for shifts up to 3.
        // At s = 2 the limit is 8: -7 becomes 0, while -8 and +7 stay.
        if (s < 4 && c < 0 && -c < (1 << (s + 1))) blockCoefficients[p] = 0;
    }
    return kDVOk;
}

DVStatus DVVideoSegment::PruneSegmentSmallNegatives(int32_t reserved, int16_t* coefficients,
                                                    const uint32_t* dctModes) {
    (void)reserved;
    // A failure part way through leaves the earlier blocks already pruned.
    return ForEachSegmentBlock(*this, coefficients, dctModes,
                               [this](int32_t m, int32_t b, int16_t* block, uint32_t mode) {
                                   return PruneBlockSmallNegatives(m, b, block, mode);
                               });
}

// Block-row walk shared by the 8-bit 4:2:2 YCbCr block writers (YCbCr and RGB-domain
// macroblocks): partial bottom rows, then the block rows of the geometry (upper / lower
// group, column passes, field placement), each handed to the writer with its offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "formatters/formatter.h"

namespace yuv8walk {

// Partial bottom macroblock rows (no codec caller sets partialRow).
inline void ApplyPartialRows(CDCTOutputFormatter& f, const BlockPlacementRecord& record) {
    if (record.partialRow != 1) return;
    const uint16_t p = f.bottomPadLines > 16 ? 16 : f.bottomPadLines;
    if (p > 8) {
        f.upperRows = static_cast<uint16_t>(16 - p);
        f.lowerRows = 0;
    } else {
        f.upperRows = 8;
        f.lowerRows = static_cast<uint16_t>(8 - p);
        if (f.resolutionDivisor == 1 && record.fieldStructured != 0 && record.wideFlag != 0) {
            f.lowerRows = static_cast<uint16_t>((16 - p) / 2);
            f.upperRows = static_cast<uint16_t>((16 - p) - f.lowerRows);
        }
    }
}

// Samples of one block row that a writer may read from each block pointer.
inline constexpr ptrdiff_t kRowReach = 8;

// True when a block row at `offset` lies within a macroblock of `samples` samples.
inline bool InArea(ptrdiff_t offset, ptrdiff_t samples) { return offset >= 0 && offset + kRowReach <= samples; }

// One block row of a macroblock. A source sample offset is base + the block's slot offset
// + first (first block of a pair) or + second (second block of a pair); in the upper
// group the source rows are shifted by `shift` rows of the block's width.
struct BlockRow {
    const int16_t* area;  // the macroblock's samples
    uint8_t* dest;        // the macroblock's destination
    ptrdiff_t out;        // offset of the row's destination from dest
    ptrdiff_t base;       // column-pass offset
    ptrdiff_t first;      // row offset in the first block of a pair, without the shift
    ptrdiff_t second;     // row offset in the second block of a pair, shift included
    ptrdiff_t shift;      // upper-group row shift (0 in the lower group)
};

// The block group of a row, as a type, so that each group's offsets fold to constants.
using UpperGroup = std::true_type;
using LowerGroup = std::false_type;

// Visits the block rows of `count` macroblocks of `macroblockSamples` samples each:
// row(UpperGroup{} or LowerGroup{}, BlockRow).
template <class RowFn>
void WalkBlockRows(const CDCTOutputFormatter& f, const BlockPlacementRecord& record, const int16_t* blocks,
                   ptrdiff_t macroblockSamples, uint8_t* dest, uint32_t count, RowFn&& row) {
    const ptrdiff_t rowsPerLine = f.rowsPerLine == 0 ? 1 : f.rowsPerLine;
    const uint32_t rowStep = f.rowStep == 0 ? 1u : f.rowStep;
    const uint32_t endRow = static_cast<uint32_t>(f.upperRows) + f.lowerRows;
    const ptrdiff_t t = static_cast<ptrdiff_t>(f.upperRows) * (f.shiftSourceRows != 0 ? 1 : 0);
    const ptrdiff_t pitch = f.pitch;
    const ptrdiff_t lineStep = f.lineStep;
    const ptrdiff_t field2 = f.field2Start;
    const bool fieldStructured = record.fieldStructured != 0;
    const bool wide = record.wideFlag != 0;

    // a / rowsPerLine without a hardware division for the usual one and two rows per line.
    auto perLine = [rowsPerLine](ptrdiff_t a) {
        if (rowsPerLine == 1) return a;
        if (rowsPerLine == 2) return a / 2;
        return a / rowsPerLine;
    };

    for (uint32_t m = 0; m < count; ++m) {
        const int16_t* area = blocks + macroblockSamples * static_cast<ptrdiff_t>(m);
        uint8_t* mbDest = dest + static_cast<ptrdiff_t>(f.macroblockAdvance) * m;
        for (ptrdiff_t c = 0; c <= f.columnPasses; ++c) {
            const ptrdiff_t base = (16 / rowsPerLine) * c;
            for (uint32_t r = f.firstRow; r < endRow; r += rowStep) {
                const ptrdiff_t ri = static_cast<ptrdiff_t>(r);
                const ptrdiff_t second = ((8 * (ri % 8)) >> f.rowShift) + 16 * t;
                const ptrdiff_t parity = (ri + f.fieldParity) % 2;
                if (r < f.upperRows) {
                    const ptrdiff_t w = fieldStructured ? (f.upperRowsToField2 != 0 ? 1 : 0) : parity;
                    const ptrdiff_t out = (perLine(ri) + c) * pitch * lineStep + field2 * w;
                    row(UpperGroup{}, BlockRow{area, mbDest, out, base, (8 * ri) >> f.rowShift, second, t});
                } else {
                    ptrdiff_t out;
                    if (fieldStructured) {
                        out = (ri - 8) * pitch * lineStep + (field2 == 0 ? pitch : 0) +
                              field2 * (f.lowerRowsToField2 != 0 ? 1 : 0);
                    } else if (!wide) {
                        out = (perLine(8) + c + perLine(ri - 8)) * pitch * lineStep + field2 * parity;
                    } else {
                        // 32x8 4:1:1 macroblock: the lower pair lies to the right of the upper.
                        out = perLine(ri - 8) * pitch + f.macroblockAdvance + field2 * parity;
                    }
                    row(LowerGroup{}, BlockRow{area, mbDest, out, base, (8 * (ri - 8)) >> f.rowShift, second, 0});
                }
            }
        }
    }
}

}  // namespace yuv8walk

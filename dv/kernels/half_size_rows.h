// Output rows of a half-size macroblock built from its half-size block bytes, shared by the
// half-size routines that write pixels themselves (YCbCr pairs and RGB pixels).
#pragma once

#include <cstdint>
#include <cstring>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/simd_lanes.h"

namespace simd_lanes {

// Hands each output row to writeRow(r, y, cbRow, crRow, samples): row r of the line table,
// 2 * samples luma bytes y and `samples` chroma bytes of each kind. 4:1:1 away from the right
// edge: four rows of 16 pixels; at the edge: eight rows of 8, the lower luma pair and the
// right chroma half below; 4:2:0: eight rows of 8, chroma rows widened from four to eight
// (Cb one row behind Cr); otherwise four rows of 8.
template <class RowFn>
void ForEachHalfSizeRow(const KernelContext& c, const ByteBlock bytes[kMaxMacroblockBlocks], int64_t edge,
                        RowFn&& writeRow) {
    const int lumaBlocks = c.decLumaBlocks < 4u ? static_cast<int>(c.decLumaBlocks) : 4;
    const int crBlock = lumaBlocks < kMaxMacroblockBlocks ? lumaBlocks : kMaxMacroblockBlocks - 1;
    const int cbBlock = crBlock + 1 < kMaxMacroblockBlocks ? crBlock + 1 : kMaxMacroblockBlocks - 1;
    const ByteBlock& cr = bytes[crBlock];
    const ByteBlock& cb = bytes[cbBlock];

    auto avg = [](int a, int b) { return static_cast<uint8_t>((a + b + 1) >> 1); };
    // Luma bytes of row `row` of blocks `left` and `left + 1`, side by side.
    auto lumaPair = [&](int left, int row, uint8_t y[8]) {
        std::memcpy(y, bytes[left].v[row], 4);
        std::memcpy(y + 4, bytes[left + 1].v[row], 4);
    };
    // Four chroma rows widened to eight: each row, then its mean with the next (the last row
    // twice); with `lag` 1 everything one row further down, behind a copy of the first row.
    auto widen = [&](const ByteBlock& chroma, int lag, uint8_t rows[8][4]) {
        for (int i = 0; i < 4; ++i) {
            uint8_t wide[8];
            for (int k = 0; k < 4; ++k) {
                wide[2 * k] = chroma.v[k][i];
                wide[2 * k + 1] = k < 3 ? avg(chroma.v[k][i], chroma.v[k + 1][i]) : chroma.v[3][i];
            }
            for (int r = 0; r < 8; ++r) rows[r][i] = wide[r < lag ? 0 : r - lag];
        }
    };

    if (c.dec411 != 0 && edge == 0) {
        for (int r = 0; r < 4; ++r) {
            uint8_t y[16];
            for (int b = 0; b < 4; ++b) std::memcpy(y + 4 * b, bytes[b].v[r], 4);
            writeRow(r, y, cb.v[r], cr.v[r], 8);
        }
    } else if (c.dec411 != 0) {
        for (int r = 0; r < 8; ++r) {
            const int row = r & 3;
            uint8_t y[8];
            lumaPair(r < 4 ? 0 : 2, row, y);
            const int half = r < 4 ? 0 : 4;
            writeRow(r, y, cb.v[row] + half, cr.v[row] + half, 4);
        }
    } else if (c.dec420 != 0) {
        uint8_t crRows[8][4];
        uint8_t cbRows[8][4];
        widen(cr, 0, crRows);
        widen(cb, 1, cbRows);
        for (int r = 0; r < 8; ++r) {
            uint8_t y[8];
            lumaPair(r < 4 ? 0 : 2, r & 3, y);
            writeRow(r, y, cbRows[r], crRows[r], 4);
        }
    } else {
        for (int r = 0; r < 4; ++r) {
            uint8_t y[8];
            lumaPair(0, r, y);
            writeRow(r, y, cb.v[r], cr.v[r], 4);
        }
    }
}

}  // namespace simd_lanes

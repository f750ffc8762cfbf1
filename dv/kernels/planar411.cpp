// Planar 4:1:1 inverse transform: the full-size SIMD transform of InverseDCTAndStore_MMX, each
// sample clamped (to 254 with a gap layout) and reduced to a byte in its plane.
#include "dv/kernels/planar411.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/simd_lanes.h"

using namespace simd_lanes;

namespace {

// Eight bytes of one pixel line: clamp to 0..limit, >> 6.
inline V LineBytes(V line, int16_t limit) {
    // The upper bound must be applied before the shift: 16320 >> 6 is 255 and 16256 >> 6 is 254,
    // so the pack below never saturates.
    const V v = Sar(Clamp(line, 0, limit), 6);
    return _mm_packus_epi16(v, v);
}

inline void Store8(uint8_t* p, V bytes) { _mm_storel_epi64(reinterpret_cast<V*>(p), bytes); }
inline void Store4(uint8_t* p, V bytes) {
    // Going through an integer and memcpy writes exactly four bytes at an address of any
    // alignment.
    const int32_t v = _mm_cvtsi128_si32(bytes);
    __builtin_memcpy(p, &v, 4);
}

}  // namespace

void InverseDCTAndStorePlanar411_MMX(int16_t* coefficients, KernelContext* context,
                                     uint8_t* frameBuffer, uint32_t dctModes,
                                     const MacroblockLocation* location, CDCTOutputFormatter*,
                                     BlockPlacementRecord*, uint32_t width, uint32_t lines,
                                     uint8_t) {
    const KernelContext& c = *context;
    // With no block to transform, the planes keep their previous contents.
    if (c.decLastBlock < 0) return;
    const uint64_t w = width;
    const uint64_t n = lines;
    const uint64_t chromaPitch = PlanarChromaPitch(width);
    const uint64_t x = location->x;
    const uint64_t y = location->y;
    const bool edge = location->edge != 0;
    // The macroblock must lie inside the three planes.
    const uint64_t mbWidth = edge ? 16 : 32;
    // An edge macroblock stacks its four luma blocks two by two (16x16) instead of four in a row
    // (32x8).
    const uint64_t mbLines = edge ? 16 : 8;
    const uint64_t chromaWidth = edge ? 4 : 8;
    if (x + mbWidth > w || y + mbLines > n || x / 4 + chromaWidth > chromaPitch) return;

    uint8_t* luma = frameBuffer;
    uint8_t* cbPlane = frameBuffer + w * n;
    uint8_t* crPlane = cbPlane + chromaPitch * n;
    const int16_t limit = c.decGapLayout != 0 ? 16256 : 16320;
    // Capped at six blocks; blocks past decLastBlock are not stored.
    const int lastBlock = c.decLastBlock < 5 ? c.decLastBlock : 5;

    for (int k = 0; k <= lastBlock; ++k) {
        V pixel[8];
        // 8224 is 128 * 64 + 32: mid-level in six fraction bits plus half a step, so the later
        // shift rounds and an all-zero block gives 128.
        InverseTransformFull(coefficients + 64 * k, ((dctModes >> k) & 1u) != 0, 8224, pixel);
        if (k < 4) {
            uint64_t column = x + 8 * static_cast<uint64_t>(k);
            uint64_t line = y;
            // For k = 2 this gives column x, line y + 8, where the row layout gives column x + 16,
            // line y.
            if (edge) {
                column = x + 8 * static_cast<uint64_t>(k & 1);
                line = y + (k >= 2 ? 8 : 0);
            }
            for (int r = 0; r < 8; ++r) Store8(luma + (line + r) * w + column, LineBytes(pixel[r], limit));
        } else {
            // Block 4 is Cr although the Cb plane comes first in the buffer.
            uint8_t* plane = k == 4 ? crPlane : cbPlane;
            const uint64_t column = x / 4;
            for (int r = 0; r < 8; ++r) {
                const V bytes = LineBytes(pixel[r], limit);
                // At the edge one 8x8 chroma block covers 4 columns by 16 lines: its left half
                // fills the upper eight lines, its right half, shifted down four bytes, the lower
                // eight.
                if (edge) {
                    Store4(plane + (y + r) * chromaPitch + column, bytes);
                    Store4(plane + (y + 8 + r) * chromaPitch + column, _mm_srli_si128(bytes, 4));
                } else {
                    Store8(plane + (y + r) * chromaPitch + column, bytes);
                }
            }
        }
    }
}

// One macroblock of the SSE fetch and forward transform, from the pieces of the segment body.
#include <algorithm>
#include <cstring>

#include "dv/kernels/forward_dct_simd.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/segment/alternates/transform_variants.h"

using namespace forward_simd;

// Fills c.blocks by one of three routes, then takes each block through RowPhase, DecideMode and
// ColumnPhase in turn. The order matters: the mode is decided from the row pass, and the column
// pass needs it to finish the transform. Block b gets 64 coefficients starting at 64 * b.
void FetchAndForwardDCTMacroblock_SSE(const uint8_t* source, KernelContext* context,
                                      uint32_t rightEdge, int16_t* coefficients,
                                      uint32_t* blockDctModes, uint32_t* largeAcCounts,
                                      int32_t* blockAcEnergies) {
    KernelContext& c = *context;
    // Capped so that the loop stays within the blocks a macroblock can hold, whatever encLastBlock
    // says.
    const int lastBlock = std::min(c.encLastBlock, kMaxMacroblockBlocks - 1);
    if (c.encDirectSource != 0) {
        std::memcpy(c.blocks[0], source, sizeof c.blocks[0]);
        ShiftBlock(c.blocks[0]);
    } else if (c.encTwoSampleOrder != 0) {
        ReadTwoSampleMacroblock(source, c, rightEdge, lastBlock, true, c.blocks);
    } else {
        ReadMacroblock(source, c, rightEdge, lastBlock, true, c.blocks);
    }
    for (int b = 0; b <= lastBlock; ++b) {
        RowPass pass;
        RowPhase(c.blocks[b], Body::kSse, &pass);
        uint32_t activity = 0;
        const uint32_t mode = DecideMode(pass, c, &activity);
        int16_t* out = coefficients + 64 * b;
        // The counts are written with a stride of two, so the odd entries of largeAcCounts stay as
        // they were.
        largeAcCounts[2 * b] = ColumnPhase<true>(pass, mode != 0, out);
        blockDctModes[b] = mode;
        blockAcEnergies[b] = static_cast<int32_t>(activity);
    }
}

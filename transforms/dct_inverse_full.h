// Inverse DCT objects at full resolution: 8x8 coefficient blocks -> 8x8 sample blocks, into a
// block buffer (block b: 64 samples at byte 128b, row-major) or a planar 4:2:2 raster of 16-bit
// samples placed by an IDCTPlacement (dct_inverse_common.h: orders, planes, checks).
//
// Portable classes (the reference): input in internal order, natural order
// (naturalOrderInput) or weighted (weightingMode 1: 8-bit natural order, 10-bit zigzag with
// natural-order weights; any other mode transforms zero blocks); prescale, two butterfly
// passes (8-bit in 16 bits, 10-bit in 32 bits with a halving between the passes), rounding by
// output row, level shift and clamp. Block buffer: 8-bit samples x 64, 10-bit x 16; planes:
// 10-bit scale (8-bit x 4). rawOutput stores the signed results unscaled (8-bit: always into
// the block buffer). The 8-bit class writes blocks 4-5 into the second plane, the 10-bit class
// into the third.
//
// SSE2 twins: block b is skipped when blockKinds[b mod blocksPerUnit] is 0; planar
// placement has a fourth case (singleBand and fieldPlacement: rows 4-7 beside rows 0-3).
// 10-bit twin: the portable results, with an exact prescale, first-pass results saturated to
// 16 bits, and its own weighted route ((c x w) >> 3 saturated, weights in input order,
// blockKinds[0] == 4 gives every block the luma weights). 8-bit twin: 16-bit lanes throughout
// (saturating products), with zigzag input, input saturation, mismatch control and three
// rawOutput behaviours; no factor 16 on the input unless saturateInput is 1.
#pragma once

#include "transforms/dct_objects.h"

class CBaseIDCT_8Bit_FullRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

class COptIDCT_8Bit_FullRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

class CBaseIDCT_10Bit_FullRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

class COptIDCT_10Bit_FullRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

// Inverse DCT objects at half and quarter resolution: 8x8 coefficient blocks -> reduced sample
// blocks, into a block buffer (a 128-byte slot per block) or three byte planes placed by an
// IDCTPlacement (read for every block, so it must be given in either layout). Block b has kind
// blockKinds[b mod 8]: 0 skips it, 1 is luma (a 4-point horizontal pass on the four lowest
// horizontal frequencies), any other value chroma (the 8-point pass decimated to columns 0, 2,
// 4, 6). Both keep the eight lines of the block.
//
// Result words (samples with six fraction bits: 10-bit x 16, 8-bit x 64), four a line:
//   fieldPlacement: eight lines, the first field's (block lines 0, 2, 4, 6) then the second's;
//   singleField 0: the same; singleField nonzero: the field fieldSelect names (0x20 or 0x400
//   the second, any other code the first), four lines;
//   rawOutput (without fieldPlacement): signed values unscaled, 8x8 words, column k in words
//   2k and 2k + 1; chroma every line, luma the selected field's lines.
// scaleDivisor 2 is half size; any other value quarter size (the half result reduced once more:
// chroma keeps samples (0, 0), (0, 2), (2, 0), (2, 2), luma averages 2x2).
// Planar (outputLayout 1; any other value is the block buffer): one byte a sample (word >> 6)
// in a luma plane of planeWidth / d x planeHeight / d bytes and two chroma planes of
// planeWidth / (2d) each (d = 2, or 4 at quarter size; singleField 0 without fieldPlacement
// keeps both fields: blocks and planes twice as tall); rawOutput writes the block slots
// instead. Units of more than 8 blocks reuse the positions of b mod 8.
//
// Portable classes: the reference (products in 32 bits; the 8-bit class rounds its chroma
// products). SSE2 twins: 16-bit lanes and truncated products throughout, chroma weight 32764
// for 32767, weights in the order of the stored block with saturated products, the 8-bit
// twin's zigzagInput and saturateInput routes, and quarter-size word patterns of their own
// (whole 16-byte rows).
#pragma once

#include "transforms/dct_objects.h"

class CBaseIDCT_8Bit_Half_QuartRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

class COptIDCT_8Bit_Half_QuartRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

class CBaseIDCT_10Bit_Half_QuartRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

class COptIDCT_10Bit_Half_QuartRes_IEEE final : public CInverseDCT {
public:
    int32_t Transform(const int16_t* coefficients, void* destination, uint16_t blockCount, const uint8_t* blockKinds,
                      const IDCTPlacement* placement) override;
};

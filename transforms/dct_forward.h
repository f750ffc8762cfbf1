// Forward DCT objects: 64 signed samples -> 64 coefficients of the orthonormal 2-D DCT-II in
// 16-bit fixed point, C(v, u) with vertical frequency v and horizontal frequency u (the DC is
// the sample sum / 8). The exact integer results are those of the portable routines; the SSE2
// classes give them bit for bit (for samples inside the class's domain) on eight 16-bit lanes.
//
// Output orders: zigzag (scan position p holds natural position DVScanOrder88[p]); natural
// (index 8v + u holds C(v, u)); raw (index 8u + j holds C(rev3(j), u)).
//
// | routine            | portable: zigzagOutput != 0 / == 0 | SSE2: zigzagOutput == 1 / other |
// |--------------------|------------------------------------|---------------------------------|
// | 8-bit mode 0       | zigzag / raw                       | zigzag / zigzag divided         |
// | 8-bit mode 1       | zigzag / natural                   | zigzag / zigzag                 |
// | 10-bit             | zigzag (!= 0) / natural            | zigzag / natural x 8 (16-bit)   |
//
// Divided output: coefficient p / table[p] in single precision, rounded to nearest with ties to
// even, saturated to 16 bits; a non-finite or out-of-range quotient gives -32768. The table is
// divisorTables[0] for blocks whose kind byte (blockKinds[b], b the position in the unit) is
// 1 and divisorTables[1] otherwise; the path answers -2 when any of them is missing.
#pragma once

#include "transforms/dct_objects.h"

// 8-bit samples (-128..127), portable.
class CBaseFDCT_8Bit_FullRes_IEEE final : public CForwardDCT {
public:
    int32_t Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount, const uint8_t* blockKinds,
                      const float* const* divisorTables) override;
    int32_t SetMode(int32_t mode) override;

    // Mode 0: 16-bit row pass, 32-bit column pass. Mode 1: 32-bit intermediates.
    static int32_t TransformMode0(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients,
                                  uint16_t unitCount, const uint8_t* blockKinds, const float* const* divisorTables);
    static int32_t TransformMode1(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients,
                                  uint16_t unitCount, const uint8_t* blockKinds, const float* const* divisorTables);

    ForwardDCTRoutine transformRoutine = &TransformMode0;
};

// 8-bit samples, SSE2 twin of CBaseFDCT_8Bit_FullRes_IEEE.
class COptFDCT_8Bit_FullRes_IEEE final : public CForwardDCT {
public:
    int32_t Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount, const uint8_t* blockKinds,
                      const float* const* divisorTables) override;
    int32_t SetMode(int32_t mode) override;

    static int32_t TransformMode0(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients,
                                  uint16_t unitCount, const uint8_t* blockKinds, const float* const* divisorTables);
    static int32_t TransformMode1(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients,
                                  uint16_t unitCount, const uint8_t* blockKinds, const float* const* divisorTables);

    ForwardDCTRoutine transformRoutine = &TransformMode0;
};

// 10-bit samples (-512..511), portable: the 32-bit routine with a halving column pass.
// SetMode changes nothing.
class CBaseFDCT_10Bit_FullRes_IEEE final : public CForwardDCT {
public:
    int32_t Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount, const uint8_t* blockKinds,
                      const float* const* divisorTables) override;
    int32_t SetMode(int32_t mode) override;
};

// 10-bit samples, SSE2 twin of CBaseFDCT_10Bit_FullRes_IEEE.
class COptFDCT_10Bit_FullRes_IEEE final : public CForwardDCT {
public:
    int32_t Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount, const uint8_t* blockKinds,
                      const float* const* divisorTables) override;
    int32_t SetMode(int32_t mode) override;
};

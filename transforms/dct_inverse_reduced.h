// Inverse DCT objects at half and quarter resolution: 8x8 coefficient blocks -> reduced sample
// blocks, into a block buffer (128 bytes per block) or three byte planes placed by an
// IDCTPlacement. Portable classes and their SSE2 twins.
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

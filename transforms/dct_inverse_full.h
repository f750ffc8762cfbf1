// Inverse DCT objects at full resolution: 8x8 coefficient blocks -> 8x8 sample blocks, into a
// block buffer (128 bytes per block) or a planar 4:2:2 raster of 16-bit samples placed by an
// IDCTPlacement. Portable classes and their SSE2 twins.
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

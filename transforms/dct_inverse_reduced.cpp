// Half- and quarter-resolution inverse DCT objects.
#include "transforms/dct_inverse_reduced.h"

// Until their transforms are built these make the common checks and answer 1 (nothing done).
int32_t CBaseIDCT_8Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t,
                                                     const uint8_t*, const IDCTPlacement*) {
    return CheckCallNotBuilt(coefficients, destination);
}

int32_t COptIDCT_8Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t,
                                                    const uint8_t*, const IDCTPlacement*) {
    return CheckCallNotBuilt(coefficients, destination);
}

int32_t CBaseIDCT_10Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t,
                                                      const uint8_t*, const IDCTPlacement*) {
    return CheckCallNotBuilt(coefficients, destination);
}

int32_t COptIDCT_10Bit_Half_QuartRes_IEEE::Transform(const int16_t* coefficients, void* destination, uint16_t,
                                                     const uint8_t*, const IDCTPlacement*) {
    return CheckCallNotBuilt(coefficients, destination);
}

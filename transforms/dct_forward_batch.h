// The batch walk shared by every forward transform routine, portable and SSE2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "transforms/dct_objects.h"

namespace dct_forward {

// Applies block(samples of the block, its coefficients, its position in the unit) to every
// block: units in ascending order, blocks of a unit in ascending order. Answers -1 when the
// object is not initialised, -2 when an array (or a side array the routine needs) is missing,
// 0 otherwise; nothing is written unless it goes on to the blocks.
template <class Block>
int32_t RunBatch(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                 bool sideArraysMissing, Block&& block) {
    if (object.initialized == 0) return -1;
    if (samples == nullptr || coefficients == nullptr || sideArraysMissing) return -2;
    const int32_t blocksPerUnit = object.blocksPerUnit;
    if (unitCount == 0 || blocksPerUnit <= 0) return 0;
    const size_t perUnit = static_cast<size_t>(blocksPerUnit);
    for (size_t unit = 0; unit < unitCount; ++unit) {
        for (size_t position = 0; position < perUnit; ++position) {
            const size_t offset = (unit * perUnit + position) * 64;
            block(samples + offset, coefficients + offset, position);
        }
    }
    return 0;
}

// Transform and SetMode of the two 8-bit classes, which keep their routine in
// `transformRoutine` (a cleared routine counts as the mode-0 one).
template <class Dct>
int32_t RunInstalledRoutine(Dct& object, const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                            const uint8_t* blockKinds, const float* const* divisorTables) {
    const ForwardDCTRoutine installed = object.transformRoutine;
    const ForwardDCTRoutine routine = installed != nullptr ? installed : &Dct::TransformMode0;
    return routine(object, samples, coefficients, unitCount, blockKinds, divisorTables);
}
template <class Dct>
int32_t InstallMode(Dct& object, int32_t mode) {
    object.transformRoutine = mode == 1 ? &Dct::TransformMode1 : &Dct::TransformMode0;
    return 0;
}

}  // namespace dct_forward

// Full-size inverse transforms that leave their coefficients zeroed, so that the decode loop
// need not clear the whole coefficient buffer before each segment.
//
// The segment decoder writes only the nonzero coefficients of each block into a buffer that
// must be all zero. These forms give the same results as InverseDCTAndStore_MMX and
// InverseDCTAndStoreWide_MMX and, for every block they transform (0 .. the context's last
// block; none when it is negative), zero the scan groups they read, which hold every nonzero
// coefficient of the block. A buffer of whole macroblocks of which every block was
// transformed by one of them is all zero again.
#pragma once

#include <cstdint>
#include <type_traits>

#include "dv/segment/cpu_dispatch.h"

std::remove_pointer_t<InverseDCTAndStoreRoutine> InverseDCTAndStoreClearing_MMX,
    InverseDCTAndStoreWideClearing_MMX;

// The clearing form of a full-size routine, or nullptr where it has none.
InverseDCTAndStoreRoutine ClearingFormOf(InverseDCTAndStoreRoutine routine);

// The clearing forms for blocks in the working layout of the SIMD transforms (WorkingPlaceOf:
// the coefficient of scan position p at element WorkingPlaceOf(block's 2-4-8 mode, p)), as the
// working-layout segment decoder writes them: the stores of the clearing forms on the same
// blocks in scan order, and every transformed block left all zero.
std::remove_pointer_t<InverseDCTAndStoreRoutine> InverseDCTAndStoreWorkingClearing_MMX,
    InverseDCTAndStoreWideWorkingClearing_MMX;

// The working-layout clearing form of a full-size routine, or nullptr where it has none.
InverseDCTAndStoreRoutine WorkingLayoutClearingFormOf(InverseDCTAndStoreRoutine routine);

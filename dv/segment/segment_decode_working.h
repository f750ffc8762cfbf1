// The fast segment decoder writing the working layout of the full-size SIMD inverse
// transforms (see WorkingPlaceOf): the coefficient of scan position p of a block is stored at
// element WorkingPlaceOf(block's 2-4-8 mode, p) of the block, everything else as DecodeSegment
// of DVVideoSegment_Intel (the same values, mask and status; only the places differ).
#pragma once

#include <cstdint>

#include "dv/engine/dv_status.h"
#include "dv/segment/video_segment.h"

DVStatus DecodeSegmentInWorkingLayout(const DVVideoSegment_Intel& coder, const uint8_t* segment,
                                      int16_t* coefficients, uint32_t* dctModeMask, int32_t fullDecode);

// coder as the fast decoder when its DecodeSegment is DVVideoSegment_Intel's (a class that
// replaces it, or the portable class, gives nullptr): DecodeSegmentInWorkingLayout then
// decodes what its DecodeSegment does.
const DVVideoSegment_Intel* WorkingLayoutDecoderOf(const DVVideoSegment* coder);

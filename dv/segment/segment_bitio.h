// Bit I/O of the segment coder shared by its packers.
#pragma once

#include <cstdint>

#include "dv/segment/video_segment.h"

// The object's bit writer as seg.CopyBits(src, srcPos, dst, dstPos, count, capacity) leaves it,
// for a copy already made: dst holds the copied bits.
void SetCopyWriterState(DVVideoSegment& seg, int32_t srcPos, uint8_t* dst, int32_t dstPos, int32_t count,
                        int32_t capacity);

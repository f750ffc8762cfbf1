// Read hints for the raster lines of a macroblock, in line for the per-macroblock loops (the
// fetch ahead of the forward transform, the decode loop ahead of the formatter's stores).
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"

// Bytes 0 and span.lastByte of span.lines lines, line j lineOffsets[j] bytes from the integer
// address `origin` (a hint never faults).
[[gnu::always_inline]] inline void HintMacroblockLines(uintptr_t origin, const int32_t* lineOffsets,
                                                       MacroblockHintSpan span) {
    for (int j = 0; j < span.lines; ++j) {
        const uintptr_t line = origin + static_cast<uintptr_t>(KernelOffset(lineOffsets[j]));
        _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(line + span.lastByte), _MM_HINT_T0);
    }
}

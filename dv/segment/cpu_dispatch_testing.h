// Test-only control of the process-wide probe flags and dispatch table. Not part of any
// exported surface: only tests include this header.
#pragma once

#include <cstdint>

#include "dv/segment/cpu_dispatch.h"

namespace dvtest {

// The body bound to every routine name the columns use (a placeholder until the real body
// exists).
struct DispatchBodies {
    FetchAndForwardDCTRoutine FetchAndForwardDCT;
    FetchAndForwardDCTRoutine FetchAndForwardDCT_MMX;
    FetchAndForwardDCTRoutine FetchAndForwardDCT_SSE;
    FetchAndForwardDCTRoutine FetchAndForwardDCT_SSE2;
    InverseDCTAndStoreRoutine InverseDCTAndStore;
    InverseDCTAndStoreRoutine InverseDCTAndStore_MMX;
    InverseDCTAndStoreRoutine InverseDCTAndStoreHalf_MMX;
    InverseDCTAndStoreRoutine InverseDCTAndStoreHalf_SSE2;
    InverseDCTAndStoreRoutine InverseDCTAndStoreQuarter_MMX;
    InverseDCTAndStoreRoutine InverseDCTAndStoreWide_MMX;
    InverseDCTAndStoreRoutine InverseDCTAndStoreWideHalf_MMX;
    StoreFenceRoutine StoreFence;
    StoreFenceRoutine StoreFence_MMX;
    ChromaFilterRoutine ChromaFilter;
    ChromaFilterRoutine ChromaFilter_MMX;
    CopyBlock64Routine CopyBlock64;
    CopyBlock64Routine CopyBlock64_MMX;
    ZeroFillRoutine ZeroFill;
    ZeroFillRoutine ZeroFill_MMX;
    ZeroFillRoutine ZeroFill_SSE;
};

const DispatchBodies& BoundDispatchBodies();

// Any routine pointer, for identity checks.
using AnyRoutine = void (*)();
template <typename Routine>
AnyRoutine AsAnyRoutine(Routine routine) {
    return reinterpret_cast<AnyRoutine>(routine);
}

// True while the routine is one of the stand-ins for a body that does not exist yet.
bool IsDispatchPlaceholder(AnyRoutine routine);

// Clears the flags and the table (and any feature-word override): the next DetectCpuFeatures
// probes again and the next InitDispatchTable fills the table again.
void ResetCpuDispatchState();

// The next probe starts from these words and vendor text (at most 12 characters) instead of
// the fixed ones, as a replacement feature-word reader on another platform would.
void OverrideCpuFeatureWord(uint32_t featureWord, uint32_t extendedWord, const char* vendorText);
void ClearCpuFeatureWordOverride();

// Sets flags that select the column and fills the table from it, as if the probe had found
// exactly that processor.
void ForceDispatchColumn(DispatchColumn column);

}  // namespace dvtest

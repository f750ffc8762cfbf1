// CPU feature probe and the process-wide table of block-transform routines.
//
// The probe runs once per process; the table is filled once from its flags and never changes
// afterwards. The segment-coder factory and the formatter options read the same flags, so the
// routines, the coder class and the formatter classes follow one decision.
#pragma once

#include <cstdint>

#include "dv/engine/dv_status.h"

struct KernelContext;
class CDCTInputFormatter;
class CDCTOutputFormatter;
struct BlockPlacementRecord;
struct MacroblockLocation;

// Process-wide probe results; all false until DetectCpuFeatures has run.
struct CpuFeatureFlags {
    bool probed;
    bool mmxAndSse;  // MMX and SSE both confirmed: the probe's answer
    bool hasMmx;
    bool hasSse;
    bool hasSse2;
    bool hasAmdMmxExtensions;
};

// Feature word bits (standard feature word; the AMD bit is in the extended word).
constexpr uint32_t kCpuFeatureMmx = 1u << 23;
constexpr uint32_t kCpuFeatureSse = 1u << 25;
constexpr uint32_t kCpuFeatureSse2 = 1u << 26;
constexpr uint32_t kCpuExtFeatureAmdMmx = 1u << 22;
// The fixed word the probe starts from: MMX, SSE and SSE2 claimed.
constexpr uint32_t kFixedCpuFeatureWord = kCpuFeatureMmx | kCpuFeatureSse | kCpuFeatureSse2;
// Vendor buffer size: 12 characters and the terminating zero.
constexpr uint32_t kCpuVendorTextBytes = 13;

// Routine types of the ten table entries.
// Entry 0: fetch the five macroblocks of one video segment and forward-transform them. The
// answer is 0, or the first failing result of the input formatter (a negative code, or 3 when
// the raster's layout cannot be read); the macroblocks from the refused one on are not
// transformed.
using FetchAndForwardDCTRoutine = int32_t (*)(const uint8_t* raster, KernelContext* context,
                                           const MacroblockLocation* locations,
                                           int16_t* coefficients, uint32_t* dctModes,
                                           uint32_t* bigCoefficientCounts,
                                           uint32_t* blockActivities, int32_t lineStep,
                                           int32_t pixelShift, int32_t blocksPerMacroblock,
                                           uint8_t* bigCoefficientFlags, int32_t singleMacroblock,
                                           CDCTInputFormatter* formatter,
                                           uint32_t* blockClassHints,
                                           uint32_t* bigCoefficientMask);
// Entries 1-5: inverse-transform one decoded macroblock and store it through the output
// formatter; the answer is the formatter's result. Some bodies use the chroma coefficient blocks
// as scratch, so the coefficients are not const.
using InverseDCTAndStoreRoutine = int32_t (*)(int16_t* coefficients, KernelContext* context,
                                              uint8_t* destination, uint32_t dctModes,
                                              int64_t edge, CDCTOutputFormatter* formatter,
                                              BlockPlacementRecord* record);
// Entry 6: end-of-frame store fence.
using StoreFenceRoutine = void (*)();
// Entry 7: chroma post-filter of a whole decoded frame, in place.
using ChromaFilterRoutine = void (*)(KernelContext* context, uint8_t* raster);
// Entry 8: 64-byte ascending copy.
using CopyBlock64Routine = void (*)(const uint8_t* source, uint8_t* destination);
// Entry 9: clear the coefficient buffer; segmentBytes is only prefetched.
using ZeroFillRoutine = void (*)(void* buffer, uint32_t byteCount, const uint8_t* segmentBytes);

struct DispatchTable {
    FetchAndForwardDCTRoutine FetchAndForwardDCT;          // 0
    InverseDCTAndStoreRoutine InverseDCTAndStore;          // 1 full size
    InverseDCTAndStoreRoutine InverseDCTAndStoreHalf;      // 2
    InverseDCTAndStoreRoutine InverseDCTAndStoreQuarter;   // 3
    InverseDCTAndStoreRoutine InverseDCTAndStoreWide;      // 4 four-sample orders, full size
    InverseDCTAndStoreRoutine InverseDCTAndStoreWideHalf;  // 5 four-sample orders, half size
    StoreFenceRoutine StoreFence;                          // 6
    ChromaFilterRoutine ChromaFilter;                      // 7
    CopyBlock64Routine CopyBlock64;                        // 8 (filled, never called)
    ZeroFillRoutine ZeroFill;                              // 9
    bool built;
};

// The four sets of routines the table can be filled from.
enum class DispatchColumn : uint32_t {
    kPortable = 0,
    kMmxAmdExtensions = 1,
    kMmxSse = 2,
    kSse2 = 3,
};

// Probes once per process (later calls answer from the flags) and returns mmxAndSse.
bool DetectCpuFeatures();

// Writes the fixed feature word and "UnknownVendr" (13 bytes with its zero); leaves
// extendedWord untouched; executes no identification instruction. Null outputs are skipped.
int32_t ReadCpuFeatureWord(uint32_t* featureWord, uint32_t* extendedWord, char* vendorText);

// Fills the dispatch table once per process from the probe's flags.
void InitDispatchTable();

// The column the selection rule picks for a set of flags (entries 0 and 2 of the MMX-and-SSE
// column come from the SSE2 column when SSE2 is present; that case is reported as kSse2).
DispatchColumn SelectDispatchColumn(const CpuFeatureFlags& flags);

// The column's routines, with built set. Used by InitDispatchTable; also lets callers compare.
DispatchTable DispatchColumnRoutines(DispatchColumn column);

const CpuFeatureFlags& GetCpuFeatureFlags();
const DispatchTable& GetDispatchTable();

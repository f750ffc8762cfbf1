/*
 * Probes the processor once and fills a process-wide table with the block-transform, filter, copy
 * and clear routines that suit it. InitDispatchTable drives this: DetectCpuFeatures fills g_flags,
 * SelectDispatchColumn turns the flags into a column, and DispatchColumnRoutines builds the table
 * from kBodies. The getters only return the globals, so initialisation has to come first. The
 * globals have no lock, so the first initialisation must finish before other threads use them. The
 * dvtest functions reset or replace the same state, to feed the probe chosen feature words or to
 * force a column.
 */
#include "dv/segment/cpu_dispatch.h"

#include <cstring>
#include <type_traits>

#include "dv/kernels/kernels.h"
#include "dv/segment/cpu_dispatch_testing.h"
#include "formatters/formatter.h"
#include "platform/winkernel.h"

namespace {

// Stand-ins for the bodies that do not exist yet: each answers "not supported" where the entry
// has a result and does nothing otherwise.
int32_t Placeholder_FetchAndForwardDCT(const uint8_t*, KernelContext*, const MacroblockLocation*,
                                       int16_t*, uint32_t*, uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                       uint8_t*, int32_t, CDCTInputFormatter*, uint32_t*, uint32_t*) {
    return kFormatterNotSupported;
}
int32_t Placeholder_FetchAndForwardDCT_MMX(const uint8_t*, KernelContext*, const MacroblockLocation*,
                                           int16_t*, uint32_t*, uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                           uint8_t*, int32_t, CDCTInputFormatter*, uint32_t*, uint32_t*) {
    return kFormatterNotSupported;
}
int32_t Placeholder_FetchAndForwardDCT_SSE(const uint8_t*, KernelContext*, const MacroblockLocation*,
                                           int16_t*, uint32_t*, uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                           uint8_t*, int32_t, CDCTInputFormatter*, uint32_t*, uint32_t*) {
    return kFormatterNotSupported;
}
int32_t Placeholder_FetchAndForwardDCT_SSE2(const uint8_t*, KernelContext*, const MacroblockLocation*,
                                            int16_t*, uint32_t*, uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                            uint8_t*, int32_t, CDCTInputFormatter*, uint32_t*, uint32_t*) {
    return kFormatterNotSupported;
}

int32_t Placeholder_InverseDCTAndStore(int16_t*, KernelContext*, uint8_t*, uint32_t, int64_t,
                                       CDCTOutputFormatter*, BlockPlacementRecord*) {
    return kDVErrNotSupported;
}
int32_t Placeholder_InverseDCTAndStore_MMX(int16_t*, KernelContext*, uint8_t*, uint32_t,
                                           int64_t, CDCTOutputFormatter*,
                                           BlockPlacementRecord*) {
    return kDVErrNotSupported;
}
int32_t Placeholder_InverseDCTAndStoreHalf_MMX(int16_t*, KernelContext*, uint8_t*, uint32_t,
                                               int64_t, CDCTOutputFormatter*,
                                               BlockPlacementRecord*) {
    return kDVErrNotSupported;
}
int32_t Placeholder_InverseDCTAndStoreHalf_SSE2(int16_t*, KernelContext*, uint8_t*, uint32_t,
                                                int64_t, CDCTOutputFormatter*,
                                                BlockPlacementRecord*) {
    return kDVErrNotSupported;
}
int32_t Placeholder_InverseDCTAndStoreQuarter_MMX(int16_t*, KernelContext*, uint8_t*, uint32_t,
                                                  int64_t, CDCTOutputFormatter*,
                                                  BlockPlacementRecord*) {
    return kDVErrNotSupported;
}
int32_t Placeholder_InverseDCTAndStoreWide_MMX(int16_t*, KernelContext*, uint8_t*, uint32_t,
                                               int64_t, CDCTOutputFormatter*,
                                               BlockPlacementRecord*) {
    return kDVErrNotSupported;
}
int32_t Placeholder_InverseDCTAndStoreWideHalf_MMX(int16_t*, KernelContext*, uint8_t*,
                                                   uint32_t, int64_t, CDCTOutputFormatter*,
                                                   BlockPlacementRecord*) {
    return kDVErrNotSupported;
}

void Placeholder_StoreFence() {}
void Placeholder_StoreFence_MMX() {}
void Placeholder_ChromaFilter(KernelContext*, uint8_t*) {}
void Placeholder_ChromaFilter_MMX(KernelContext*, uint8_t*) {}
void Placeholder_CopyBlock64(const uint8_t*, uint8_t*) {}
void Placeholder_CopyBlock64_MMX(const uint8_t*, uint8_t*) {}
void Placeholder_ZeroFill(void*, uint32_t, const uint8_t*) {}
void Placeholder_ZeroFill_MMX(void*, uint32_t, const uint8_t*) {}
void Placeholder_ZeroFill_SSE(void*, uint32_t, const uint8_t*) {}

// Read by IsDispatchPlaceholder alone; the columns are built from kBodies. Both tables name the
// same fields, so a new routine needs a line in each.
constexpr dvtest::DispatchBodies kPlaceholders = {
    .FetchAndForwardDCT = Placeholder_FetchAndForwardDCT,
    .FetchAndForwardDCT_MMX = Placeholder_FetchAndForwardDCT_MMX,
    .FetchAndForwardDCT_SSE = Placeholder_FetchAndForwardDCT_SSE,
    .FetchAndForwardDCT_SSE2 = Placeholder_FetchAndForwardDCT_SSE2,
    .InverseDCTAndStore = Placeholder_InverseDCTAndStore,
    .InverseDCTAndStore_MMX = Placeholder_InverseDCTAndStore_MMX,
    .InverseDCTAndStoreHalf_MMX = Placeholder_InverseDCTAndStoreHalf_MMX,
    .InverseDCTAndStoreHalf_SSE2 = Placeholder_InverseDCTAndStoreHalf_SSE2,
    .InverseDCTAndStoreQuarter_MMX = Placeholder_InverseDCTAndStoreQuarter_MMX,
    .InverseDCTAndStoreWide_MMX = Placeholder_InverseDCTAndStoreWide_MMX,
    .InverseDCTAndStoreWideHalf_MMX = Placeholder_InverseDCTAndStoreWideHalf_MMX,
    .StoreFence = Placeholder_StoreFence,
    .StoreFence_MMX = Placeholder_StoreFence_MMX,
    .ChromaFilter = Placeholder_ChromaFilter,
    .ChromaFilter_MMX = Placeholder_ChromaFilter_MMX,
    .CopyBlock64 = Placeholder_CopyBlock64,
    .CopyBlock64_MMX = Placeholder_CopyBlock64_MMX,
    .ZeroFill = Placeholder_ZeroFill,
    .ZeroFill_MMX = Placeholder_ZeroFill_MMX,
    .ZeroFill_SSE = Placeholder_ZeroFill_SSE,
};

// The body behind every routine name of the columns. When a body exists, its line names it
// instead of the placeholder (e.g. `.ZeroFill = ZeroFill,`); the columns follow.
constexpr dvtest::DispatchBodies kBodies = {
    .FetchAndForwardDCT = FetchAndForwardDCT,
    .FetchAndForwardDCT_MMX = FetchAndForwardDCT_MMX,
    .FetchAndForwardDCT_SSE = FetchAndForwardDCT_SSE,
    .FetchAndForwardDCT_SSE2 = FetchAndForwardDCT_SSE2,
    .InverseDCTAndStore = InverseDCTAndStore,
    .InverseDCTAndStore_MMX = InverseDCTAndStore_MMX,
    .InverseDCTAndStoreHalf_MMX = InverseDCTAndStoreHalf_MMX,
    .InverseDCTAndStoreHalf_SSE2 = InverseDCTAndStoreHalf_SSE2,
    .InverseDCTAndStoreQuarter_MMX = InverseDCTAndStoreQuarter_MMX,
    .InverseDCTAndStoreWide_MMX = InverseDCTAndStoreWide_MMX,
    .InverseDCTAndStoreWideHalf_MMX = InverseDCTAndStoreWideHalf_MMX,
    .StoreFence = StoreFence,
    .StoreFence_MMX = StoreFence_MMX,
    .ChromaFilter = ChromaFilter,
    .ChromaFilter_MMX = ChromaFilter_MMX,
    .CopyBlock64 = CopyBlock64,
    .CopyBlock64_MMX = CopyBlock64_MMX,
    .ZeroFill = ZeroFill,
    .ZeroFill_MMX = ZeroFill_MMX,
    .ZeroFill_SSE = ZeroFill_SSE,
};

// The declared bodies must have the entry types, so that naming them above compiles.
static_assert(std::is_same_v<decltype(&FetchAndForwardDCT), FetchAndForwardDCTRoutine>);
static_assert(std::is_same_v<decltype(&FetchAndForwardDCT_MMX), FetchAndForwardDCTRoutine>);
static_assert(std::is_same_v<decltype(&FetchAndForwardDCT_SSE), FetchAndForwardDCTRoutine>);
static_assert(std::is_same_v<decltype(&FetchAndForwardDCT_SSE2), FetchAndForwardDCTRoutine>);
// All inverse sizes share one routine type. That lets the portable column use one body for five
// entries, but it also means the compiler cannot notice two of them being swapped.
static_assert(std::is_same_v<decltype(&InverseDCTAndStore), InverseDCTAndStoreRoutine>);
static_assert(std::is_same_v<decltype(&InverseDCTAndStore_MMX), InverseDCTAndStoreRoutine>);
static_assert(std::is_same_v<decltype(&InverseDCTAndStoreHalf_MMX), InverseDCTAndStoreRoutine>);
static_assert(std::is_same_v<decltype(&InverseDCTAndStoreHalf_SSE2), InverseDCTAndStoreRoutine>);
static_assert(
    std::is_same_v<decltype(&InverseDCTAndStoreQuarter_MMX), InverseDCTAndStoreRoutine>);
static_assert(std::is_same_v<decltype(&InverseDCTAndStoreWide_MMX), InverseDCTAndStoreRoutine>);
static_assert(
    std::is_same_v<decltype(&InverseDCTAndStoreWideHalf_MMX), InverseDCTAndStoreRoutine>);
static_assert(std::is_same_v<decltype(&StoreFence), StoreFenceRoutine>);
static_assert(std::is_same_v<decltype(&StoreFence_MMX), StoreFenceRoutine>);
static_assert(std::is_same_v<decltype(&ChromaFilter), ChromaFilterRoutine>);
static_assert(std::is_same_v<decltype(&ChromaFilter_MMX), ChromaFilterRoutine>);
static_assert(std::is_same_v<decltype(&CopyBlock64), CopyBlock64Routine>);
static_assert(std::is_same_v<decltype(&CopyBlock64_MMX), CopyBlock64Routine>);
static_assert(std::is_same_v<decltype(&ZeroFill), ZeroFillRoutine>);
static_assert(std::is_same_v<decltype(&ZeroFill_MMX), ZeroFillRoutine>);
static_assert(std::is_same_v<decltype(&ZeroFill_SSE), ZeroFillRoutine>);

// Twelve characters and the terminating zero fill the 13 bytes exactly; a longer text would not
// compile.
constexpr char kFixedVendorText[kCpuVendorTextBytes] = "UnknownVendr";
constexpr char kAmdVendorText[kCpuVendorTextBytes] = "AuthenticAMD";

// Written by the probe, or as a whole by ForceDispatchColumn and ResetCpuDispatchState. probed
// tells "not probed yet" from "nothing found", which otherwise look the same.
CpuFeatureFlags g_flags{};
// The routine pointers are null until built is set, so no entry may be called before the table is
// filled.
DispatchTable g_table{};

// Feature words that replace the fixed ones in the probe. active is a separate field because zero
// words are a valid override, meaning a processor with no features.
struct FeatureWordOverride {
    bool active;
    uint32_t featureWord;
    uint32_t extendedWord;
    char vendorText[kCpuVendorTextBytes];
};
FeatureWordOverride g_override{};

// Clears an MMX register, stores it and leaves the MMX state.
void TestMmxInstruction(void*) {
    // The stored value is not examined: the test passes when the instructions run without a fault.
    // emms is needed because MMX shares its registers with the x87 unit, and later floating-point
    // code would fail without it.
    alignas(8) uint64_t stored = ~uint64_t{0};
    asm volatile("pxor %%mm0, %%mm0\n\tmovq %%mm0, %0\n\temms" : "=m"(stored) : : "mm0");
}

// Clears a 128-bit register with the integer exclusive-or and stores it aligned.
void TestXmmInstructions(void*) {
    // movdqa faults on an address that is not a multiple of 16, and the probe would take that
    // fault for a missing feature, so the alignment must stay.
    alignas(16) uint64_t stored[2] = {~uint64_t{0}, ~uint64_t{0}};
    asm volatile("pxor %%xmm0, %%xmm0\n\tmovdqa %%xmm0, %0" : "=m"(stored) : : "xmm0");
}

// The single place where the probe's input is chosen. An override supplies all three values;
// otherwise extendedWord keeps what the caller put there.
void ReadFeatureWords(uint32_t* featureWord, uint32_t* extendedWord, char* vendorText) {
    if (!g_override.active) {
        ReadCpuFeatureWord(featureWord, extendedWord, vendorText);
        return;
    }
    *featureWord = g_override.featureWord;
    *extendedWord = g_override.extendedWord;
    std::memcpy(vendorText, g_override.vendorText, kCpuVendorTextBytes);
}

}  // namespace

// Always answers 1. Since extendedWord is not written, a caller that reads it must set it
// beforehand, as DetectCpuFeatures does with 0.
int32_t ReadCpuFeatureWord(uint32_t* featureWord, uint32_t* extendedWord, char* vendorText) {
    (void)extendedWord;
    if (featureWord) *featureWord = kFixedCpuFeatureWord;
    if (vendorText) std::memcpy(vendorText, kFixedVendorText, kCpuVendorTextBytes);
    return 1;
}

// Takes the feature bits as claims and confirms each by running instructions under RunGuarded.
// Only the first call does this work; later ones return the stored answer, even if the override
// has changed since.
bool DetectCpuFeatures() {
    if (g_flags.probed) return g_flags.mmxAndSse;

    char vendor[kCpuVendorTextBytes];
    std::memcpy(vendor, kFixedVendorText, kCpuVendorTextBytes);
    uint32_t featureWord = 0;
    uint32_t extendedWord = 0;
    ReadFeatureWords(&featureWord, &extendedWord, vendor);

    // A feature whose bit is clear is not tested and stays absent; a faulting test marks it
    // absent.
    if (featureWord & kCpuFeatureMmx) {
        g_flags.hasMmx = platform::RunGuarded(TestMmxInstruction, nullptr);
    }
    // The same instruction test serves the SSE and SSE2 bits, but each bit is checked on its own,
    // so a word with only one of them set confirms only that one.
    if (featureWord & kCpuFeatureSse) {
        g_flags.hasSse = platform::RunGuarded(TestXmmInstructions, nullptr);
    }
    if (featureWord & kCpuFeatureSse2) {
        g_flags.hasSse2 = platform::RunGuarded(TestXmmInstructions, nullptr);
    }
    g_flags.mmxAndSse = g_flags.hasMmx && g_flags.hasSse;
    // The extended bit counts only together with this vendor text, compared over all 13 bytes. The
    // fixed words have another text and leave extendedWord at 0, so this flag can be set here only
    // under an override.
    if (std::memcmp(vendor, kAmdVendorText, kCpuVendorTextBytes) == 0 &&
        (extendedWord & kCpuExtFeatureAmdMmx)) {
        g_flags.hasAmdMmxExtensions = true;
    }
    // Set even when no feature was found, so such a machine is not probed again.
    g_flags.probed = true;
    return g_flags.mmxAndSse;
}

// SSE2 counts only when MMX and SSE are both confirmed: SSE2 alone gives the portable column. MMX
// without SSE needs the extensions flag as well, or it is portable too.
DispatchColumn SelectDispatchColumn(const CpuFeatureFlags& flags) {
    if (flags.mmxAndSse) return flags.hasSse2 ? DispatchColumn::kSse2 : DispatchColumn::kMmxSse;
    if (flags.hasMmx && flags.hasAmdMmxExtensions) return DispatchColumn::kMmxAmdExtensions;
    return DispatchColumn::kPortable;
}

// Each list fills DispatchTable by position, so its order must follow the member order in the
// header. The final true is built, which makes InitDispatchTable keep the result.
DispatchTable DispatchColumnRoutines(DispatchColumn column) {
    const dvtest::DispatchBodies& b = kBodies;
    DispatchTable t{};
    switch (column) {
        case DispatchColumn::kMmxAmdExtensions:
            t = {b.FetchAndForwardDCT_MMX,      b.InverseDCTAndStore_MMX,
                 b.InverseDCTAndStoreHalf_MMX,  b.InverseDCTAndStoreQuarter_MMX,
                 b.InverseDCTAndStoreWide_MMX,  b.InverseDCTAndStoreWideHalf_MMX,
                 b.StoreFence_MMX,              b.ChromaFilter_MMX,
                 b.CopyBlock64_MMX,             b.ZeroFill_MMX,
                 true};
            break;
        case DispatchColumn::kMmxSse:
        case DispatchColumn::kSse2:
            // Differs from the column above in the fetch and zero-fill routines only.
            t = {b.FetchAndForwardDCT_SSE,      b.InverseDCTAndStore_MMX,
                 b.InverseDCTAndStoreHalf_MMX,  b.InverseDCTAndStoreQuarter_MMX,
                 b.InverseDCTAndStoreWide_MMX,  b.InverseDCTAndStoreWideHalf_MMX,
                 b.StoreFence_MMX,              b.ChromaFilter_MMX,
                 b.CopyBlock64_MMX,             b.ZeroFill_SSE,
                 true};
            // SSE2 starts from the SSE set and replaces two entries; the other eight stay as
            // assigned above.
            if (column == DispatchColumn::kSse2) {
                t.FetchAndForwardDCT = b.FetchAndForwardDCT_SSE2;
                t.InverseDCTAndStoreHalf = b.InverseDCTAndStoreHalf_SSE2;
            }
            break;
        case DispatchColumn::kPortable:
        // A value outside the enumeration also gets the portable set, so the returned table is
        // never left empty.
        default:
            // The full-size inverse routine fills all five inverse entries, as the portable set
            // has no separate bodies for the other sizes.
            t = {b.FetchAndForwardDCT, b.InverseDCTAndStore, b.InverseDCTAndStore,
                 b.InverseDCTAndStore, b.InverseDCTAndStore, b.InverseDCTAndStore,
                 b.StoreFence,         b.ChromaFilter,       b.CopyBlock64,
                 b.ZeroFill,           true};
            break;
    }
    return t;
}

// Does nothing once a table is built, including one set by ForceDispatchColumn. The probe's return
// value is ignored because the selection needs the separate flags, not just the MMX-and-SSE
// answer.
void InitDispatchTable() {
    if (g_table.built) return;
    DetectCpuFeatures();
    g_table = DispatchColumnRoutines(SelectDispatchColumn(g_flags));
}

// Does not start the probe. The reference is to the live global, so a caller that keeps it sees
// later resets and forced columns.
const CpuFeatureFlags& GetCpuFeatureFlags() { return g_flags; }
const DispatchTable& GetDispatchTable() { return g_table; }

namespace dvtest {

const DispatchBodies& BoundDispatchBodies() { return kBodies; }

bool IsDispatchPlaceholder(AnyRoutine routine) {
    const DispatchBodies& p = kPlaceholders;
    const AnyRoutine all[] = {
        AsAnyRoutine(p.FetchAndForwardDCT),         AsAnyRoutine(p.FetchAndForwardDCT_MMX),
        AsAnyRoutine(p.FetchAndForwardDCT_SSE),     AsAnyRoutine(p.FetchAndForwardDCT_SSE2),
        AsAnyRoutine(p.InverseDCTAndStore),         AsAnyRoutine(p.InverseDCTAndStore_MMX),
        AsAnyRoutine(p.InverseDCTAndStoreHalf_MMX), AsAnyRoutine(p.InverseDCTAndStoreHalf_SSE2),
        AsAnyRoutine(p.InverseDCTAndStoreQuarter_MMX),
        AsAnyRoutine(p.InverseDCTAndStoreWide_MMX),
        AsAnyRoutine(p.InverseDCTAndStoreWideHalf_MMX),
        AsAnyRoutine(p.StoreFence),                 AsAnyRoutine(p.StoreFence_MMX),
        AsAnyRoutine(p.ChromaFilter),               AsAnyRoutine(p.ChromaFilter_MMX),
        AsAnyRoutine(p.CopyBlock64),                AsAnyRoutine(p.CopyBlock64_MMX),
        AsAnyRoutine(p.ZeroFill),                   AsAnyRoutine(p.ZeroFill_MMX),
        AsAnyRoutine(p.ZeroFill_SSE),
    };
    for (AnyRoutine r : all) {
        if (r == routine) return true;
    }
    return false;
}

// Returns to the state at process start, override included, so an override has to be set after
// this call. Until the next InitDispatchTable the table holds null routines.
void ResetCpuDispatchState() {
    g_flags = CpuFeatureFlags{};
    g_table = DispatchTable{};
    g_override = FeatureWordOverride{};
}

// Affects the next probe only: flags already probed stay, so call ResetCpuDispatchState first. A
// null vendorText leaves the text empty, which does not match the vendor needed for the extensions
// flag.
void OverrideCpuFeatureWord(uint32_t featureWord, uint32_t extendedWord, const char* vendorText) {
    g_override = FeatureWordOverride{};
    g_override.active = true;
    g_override.featureWord = featureWord;
    g_override.extendedWord = extendedWord;
    if (vendorText) {
        // Copies at most 12 characters. The thirteenth byte is still zero from the reset above, so
        // a longer text is cut but stays terminated.
        std::strncpy(g_override.vendorText, vendorText, kCpuVendorTextBytes - 1);
    }
}

// Removes the override only; flags and a table already derived from it stay until a reset.
void ClearCpuFeatureWordOverride() { g_override = FeatureWordOverride{}; }

// Sets flags and table directly, without testing any instruction, so the processor must support
// the column before its routines are called. The flags are chosen so that SelectDispatchColumn
// would pick the same column from them.
void ForceDispatchColumn(DispatchColumn column) {
    CpuFeatureFlags f{};
    // Keeps a later DetectCpuFeatures from replacing the forced flags.
    f.probed = true;
    switch (column) {
        case DispatchColumn::kSse2:
            f.hasSse2 = true;
            // SSE2 also needs the MMX and SSE flags, since the selection rule looks at mmxAndSse
            // first.
            [[fallthrough]];
        case DispatchColumn::kMmxSse:
            f.hasMmx = f.hasSse = f.mmxAndSse = true;
            break;
        case DispatchColumn::kMmxAmdExtensions:
            // mmxAndSse stays false, so DetectCpuFeatures answers false for this column although
            // MMX is marked present.
            f.hasMmx = f.hasAmdMmxExtensions = true;
            break;
        case DispatchColumn::kPortable:
        default:
            break;
    }
    g_flags = f;
    g_table = DispatchColumnRoutines(column);
}

}  // namespace dvtest

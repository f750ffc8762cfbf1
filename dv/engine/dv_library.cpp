/*
 * Builds and frees the process-wide tables that frame coding reads: segment byte offsets and five
 * macroblock position tables, plus the segment codec's own tables. InitDVTables drives the work:
 * for each row of kTableSpecs a temporary DIFShuffle supplies positions that are copied into a
 * heap table, so later lookups are plain array reads. A build is all or nothing, and g_tablesBuilt
 * is set only after the last step. Nothing here locks, so starting and stopping must not overlap
 * with each other or with readers.
 */
#include "dv/engine/dv_library.h"

#include <new>

#include "dv/engine/dv_library_testing.h"
#include "dv/engine/dv_status.h"
#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/dif_layout.h"
#include "dv/segment/quant_tables.h"

namespace {

// One build recipe: the first three values go to the shuffle unchanged, while sequences counts
// both channels together, so a rate 1 row holds twice the count of one channel.
struct TableSpec {
    uint32_t system;
    uint32_t rate;
    uint32_t sampling;
    uint32_t sequences;
};

// In MacroblockTableId order.
constexpr TableSpec kTableSpecs[kMacroblockTableCount] = {
    {2, 2, 4, 12},  // 625 4:2:0
    {2, 2, 8, 12},  // 625 4:1:1
    {2, 1, 2, 24},  // 625 50 Mb/s
    {1, 2, 8, 10},  // 525 4:1:1
    {1, 1, 2, 20},  // 525 50 Mb/s
};

uint32_t g_segmentOffsets[kSegmentOffsetSequences][kSegmentsPerDIFSequence];
MacroblockLocation* g_tables[kMacroblockTableCount];
uint8_t g_libraryStarted = 0;
uint8_t g_tablesBuilt = 0;

int32_t g_failOrdinal = -1;
int32_t g_allocationOrdinal = 0;
uint32_t g_buildCount = 0;

// Counts each allocation of a build and refuses the one whose ordinal was armed, then disarms
// itself so that the next build can succeed. The counter starts at 0, so the idle value -1 never
// matches.
bool AllocationAllowed() {
    const int32_t ordinal = g_allocationOrdinal++;
    if (ordinal != g_failOrdinal) return true;
    g_failOrdinal = -1;
    return false;
}

DIFShuffle* NewShuffle(uint32_t system, uint32_t rate, uint32_t sampling) {
    if (!AllocationAllowed()) return nullptr;
    return new (std::nothrow) DIFShuffle(static_cast<int32_t>(system), static_cast<int32_t>(rate),
                                         static_cast<int32_t>(sampling));
}

MacroblockLocation* NewTable() {
    if (!AllocationAllowed()) return nullptr;
    return new (std::nothrow) MacroblockLocation[kMacroblockLocationEntries]();
}

void FillSegmentOffsets() {
    for (uint32_t s = 0; s < kSegmentOffsetSequences; ++s) {
        for (uint32_t k = 0; k < kSegmentsPerDIFSequence; ++k) {
            // The integer division adds 80 bytes after every third segment. For s = 1, k = 4 this
            // gives 12000 + 560 + 1600 + 80 = 14240. In sequence 0 the last segment starts at
            // 11600 and its 400-byte stride ends exactly at 12000, where sequence 1 begins.
            g_segmentOffsets[s][k] = 12000 * s + 560 + 400 * k + 80 * (k / 3);
        }
    }
}

// Fills the first sequences x 135 entries in transmission order. With two channels the second
// half of the frame's sequences is channel 1, counted from sequence 0 again. False when the
// shuffle refuses a position (the table is then incomplete).
bool FillMacroblockTable(const DIFShuffle& shuffle, uint32_t sequences, bool twoChannels,
                         MacroblockLocation* table) {
    // The table has room for 24 sequences, so a larger count would write past its end.
    if (sequences > kSegmentOffsetSequences) return false;
    const uint32_t perChannel = twoChannels ? sequences / 2 : sequences;
    for (uint32_t s = 0; s < sequences; ++s) {
        const int32_t channel = s < perChannel ? 0 : 1;
        // With 24 sequences in two channels, perChannel is 12, so s = 13 asks the shuffle for
        // channel 1, sequence 1, yet is stored at row 13 of the table.
        const int32_t sequence = static_cast<int32_t>(s < perChannel ? s : s - perChannel);
        for (uint32_t b = 0; b < kMacroblocksPerDIFSequence; ++b) {
            int32_t x = 0;
            int32_t y = 0;
            uint8_t edge = 0;
            // Negative positions are refused as well, because the casts below would turn -1 into
            // 4294967295.
            if (shuffle.GetMacroblockPosition(sequence, static_cast<int32_t>(b), &x, &y, &edge,
                                              channel) != 1 ||
                x < 0 || y < 0) {
                return false;
            }
            MacroblockLocation& entry = table[s * kMacroblocksPerDIFSequence + b];
            entry.x = static_cast<uint32_t>(x);
            entry.y = static_cast<uint32_t>(y);
            entry.edge = edge;
        }
    }
    return true;
}

// Nulling each pointer makes a repeated call harmless and lets GetMacroblockLocationTable answer
// null once the tables are gone.
void FreeMacroblockTables() {
    for (MacroblockLocation*& table : g_tables) {
        delete[] table;
        table = nullptr;
    }
}

}  // namespace

const uint32_t (&SegmentOffsetTable)[kSegmentOffsetSequences][kSegmentsPerDIFSequence] =
    g_segmentOffsets;
// Other files see the flags through const references, so they follow every change but can be
// written only here.
const uint8_t& dvLibraryStarted = g_libraryStarted;
const uint8_t& dvTablesBuilt = g_tablesBuilt;

const MacroblockLocation* GetMacroblockLocationTable(MacroblockTableId id) {
    const auto i = static_cast<uint32_t>(id);
    return i < kMacroblockTableCount ? g_tables[i] : nullptr;
}

uint32_t MacroblockTableSequences(MacroblockTableId id) {
    const auto i = static_cast<uint32_t>(id);
    return i < kMacroblockTableCount ? kTableSpecs[i].sequences : 0;
}

int32_t StartDVLibrary() {
    if (g_libraryStarted) return kDVOk;
    InitDispatchTable();
    const int32_t r = InitDVTables();
    // The flag stays clear after a failed build, so a later call tries again.
    if (r == kDVOk) g_libraryStarted = 1;
    return r;
}

void StopDVLibrary() {
    FreeDVTables();
    g_libraryStarted = 0;
}

int32_t InitDVTables() {
    if (g_tablesBuilt) return kDVOk;
    // Restarting the count for each build keeps the ordinals fixed: table k = 1 always uses 2 for
    // its shuffle and 3 for its table.
    g_allocationOrdinal = 0;
    FillSegmentOffsets();

    bool ok = true;
    for (uint32_t k = 0; k < kMacroblockTableCount && ok; ++k) {
        const TableSpec& spec = kTableSpecs[k];
        DIFShuffle* shuffle = NewShuffle(spec.system, spec.rate, spec.sampling);
        if (!shuffle) {
            ok = false;
            break;
        }
        // The pointer is stored before the table is filled, so the failure path below finds and
        // frees a partly filled table too.
        g_tables[k] = NewTable();
        ok = g_tables[k] != nullptr &&
             FillMacroblockTable(*shuffle, spec.sequences, spec.rate == 1, g_tables[k]);
        delete shuffle;
    }
    if (ok && InitSegmentCodecTables() != 0) ok = false;

    if (!ok) {
        // Cleanup is the same whichever step failed, so FreeSegmentCodecTables also runs when
        // InitSegmentCodecTables was never reached. A refused shuffle position is reported with
        // the same status as a failed allocation.
        FreeMacroblockTables();
        FreeSegmentCodecTables();
        g_tablesBuilt = 0;
        return kDVErrMemoryAllocation;
    }
    g_tablesBuilt = 1;
    ++g_buildCount;
    return kDVOk;
}

void FreeDVTables() {
    FreeMacroblockTables();
    FreeSegmentCodecTables();
    g_tablesBuilt = 0;
}

int32_t BuildMacroblockLocationTable(uint32_t system, uint32_t rate, uint32_t sampling,
                                     MacroblockLocation** out) {
    if (!out) return 1;
    *out = nullptr;
    // The shuffle treats every rate but 1 as 25 Mb/s (one channel), so the count follows it.
    const bool twoChannels = rate == 1;
    // System 2 at rate 1 gives 12 x 2 = 24 sequences, which just fills the table; every other
    // combination leaves zeroed entries at the end.
    const uint32_t sequences = (system == 2 ? 12u : 10u) * (twoChannels ? 2u : 1u);
    // Allocates directly rather than through NewShuffle, so this call neither advances the ordinal
    // count nor triggers an armed failure.
    DIFShuffle* shuffle = new (std::nothrow) DIFShuffle(
        static_cast<int32_t>(system), static_cast<int32_t>(rate), static_cast<int32_t>(sampling));
    if (!shuffle) return 1;
    MacroblockLocation* table = new (std::nothrow) MacroblockLocation[kMacroblockLocationEntries]();
    if (table && !FillMacroblockTable(*shuffle, sequences, twoChannels, table)) {
        delete[] table;
        table = nullptr;
    }
    delete shuffle;
    if (!table) return 1;
    *out = table;
    return 0;
}

namespace dvtest {

// One build uses ordinals 0 to 9, so a larger value stays armed without failing anything.
void FailDVTableAllocation(int32_t ordinal) { g_failOrdinal = ordinal < 0 ? -1 : ordinal; }

uint32_t DVTableBuildCount() { return g_buildCount; }

void ResetDVLibraryState() {
    StopDVLibrary();
    g_failOrdinal = -1;
    g_buildCount = 0;
}

}  // namespace dvtest

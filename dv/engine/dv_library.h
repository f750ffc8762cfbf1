// DV library start and stop, and the process-wide tables the frame engine reads for every frame:
// the byte offset of every video segment in a DV frame and the picture position of every
// compressed macroblock in transmission order.
//
// Written only by start and stop; read without locks in between.
#pragma once

#include <cstdint>

// One compressed macroblock's place in the picture.
struct MacroblockLocation {
    uint32_t x;     // luma pixel column of the left edge
    uint32_t y;     // frame line of the top edge
    uint32_t edge;  // 1 for a 16x16 macroblock of the right-hand edge column of 4:1:1, else 0
};
static_assert(sizeof(MacroblockLocation) == 12, "three u32 words");

constexpr uint32_t kSegmentOffsetSequences = 24;  // rows: DIF sequences of the largest frame
constexpr uint32_t kSegmentsPerDIFSequence = 27;
constexpr uint32_t kMacroblocksPerSegment = 5;
constexpr uint32_t kMacroblocksPerDIFSequence = 135;
// Entries of every macroblock location table: room for 24 sequences.
constexpr uint32_t kMacroblockLocationEntries =
    kSegmentOffsetSequences * kMacroblocksPerDIFSequence;

// Byte offset, from the frame start, of the first DIF block of video segment k of sequence s:
// 12000 s + 560 + 400 k + 80 (k / 3). The segment's five video blocks follow 80 bytes apart.
// Filled at every table build.
extern const uint32_t (&SegmentOffsetTable)[kSegmentOffsetSequences][kSegmentsPerDIFSequence];

// The five macroblock location tables, in build order. Entry (s * 27 + k) * 5 + m describes
// macroblock m of video segment k of frame sequence s; at 50 Mb/s the second channel's
// sequences follow the first channel's.
enum class MacroblockTableId : uint32_t {
    k625_420 = 0,     // 625/50, 25 Mb/s, 4:2:0, 12 sequences
    k625_411 = 1,     // 625/50, 25 Mb/s, 4:1:1, 12 sequences
    k625_50Mbps = 2,  // 625/50, 50 Mb/s, 4:2:2, 24 sequences (two channels)
    k525_411 = 3,     // 525/60, 25 Mb/s, 4:1:1, 10 sequences
    k525_50Mbps = 4,  // 525/60, 50 Mb/s, 4:2:2, 20 sequences (two channels)
};
constexpr uint32_t kMacroblockTableCount = 5;

// The table, or null while the tables are not built (or for an unknown id).
const MacroblockLocation* GetMacroblockLocationTable(MacroblockTableId id);
// Filled DIF sequences of the table (0 for an unknown id).
uint32_t MacroblockTableSequences(MacroblockTableId id);

// Set when StartDVLibrary completed; cleared by StopDVLibrary.
extern const uint8_t& dvLibraryStarted;
// Set when InitDVTables completed; cleared by FreeDVTables and by a failed InitDVTables.
extern const uint8_t& dvTablesBuilt;

// Fills the dispatch table (once per process) and builds the tables. 0 when started (now or
// already), else -2 with nothing built.
int32_t StartDVLibrary();
// Frees the tables; the dispatch table stays filled.
void StopDVLibrary();

// Builds the segment offsets, the five macroblock tables and the segment-codec tables once.
// 0, or -2 when an allocation or the segment-codec table build fails; then every macroblock
// table pointer is null and nothing stays built.
int32_t InitDVTables();
void FreeDVTables();

// Builds one table for (system, rate, sampling) into *out, which the caller frees with
// delete[]: 12 sequences on system 2 and 10 otherwise, twice that at rate 1 (two channels).
// 0, or 1 when out is null or the shuffle object or the table cannot be allocated (*out is
// then null).
int32_t BuildMacroblockLocationTable(uint32_t system, uint32_t rate, uint32_t sampling,
                                     MacroblockLocation** out);

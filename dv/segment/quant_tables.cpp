/*
 * Expands nine shift groups of four area values each into per-position tables for quantising and
 * dequantising. The multipliers, places and shift keys are computed at compile time, while
 * BuildQuantTables writes the shift tables into two heap buffers at start. Both routes use the
 * same group tables and the table number group + 9 * (8-8) + 18 * (class 3), so one index selects
 * matching entries. InitSegmentCodecTables parses the VLC table, builds the shift tables, then
 * fills the code tables, and raises segmentTablesBuilt last. FreeSegmentCodecTables releases the
 * heap parts and lowers the flag.
 */
#include "dv/segment/quant_tables.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "dv/engine/dv_status.h"

// Static storage starts zeroed, so both buffer pointers are null before the first build, which the
// null tests in BuildQuantTables rely on.
QuantTableSet QuantTables;
uint8_t segmentTablesBuilt = 0;

// Capacities follow from the starts: 15 - 1 = 14 bytes = 112 bits, and 67 + 10 bytes ends the
// 80-byte block. With four blocks, slot 0 ends before byte 15 and spare slot 4 covers 17 to 28,
// leaving 15 and 16 (bytes 18 and 19 of the block) unused.
const BlockAreaTableSet BlockAreaTable = {
    {1, 15, 29, 43, 57, 67},
    {112, 112, 112, 112, 80, 80},
    {1, 29, 57, 67, 17, 45},
    {112, 112, 80, 80, 96, 96},
};

// A constexpr object would normally be local to this source; the extern declaration in the header
// gives it external linkage.
constexpr uint8_t DVScanPositionArea[64] = {
    0xFF, 0, 0, 0, 0, 0,                                                  // DC, 1-5
    1,    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,                       // 6-20
    2,    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,  // 21-42
    3,    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};    // 43-63

namespace {

// Area maps (0xFF at the DC). 8-8 by v * 8 + h; 2-4-8 by half * 32 + u * 8 + h.
constexpr uint8_t kAreaMap88[64] = {0xFF, 0, 0, 1, 1, 1, 2, 2,  //
                                    0,    0, 1, 1, 1, 2, 2, 2,  //
                                    0,    1, 1, 1, 2, 2, 2, 3,  //
                                    1,    1, 1, 2, 2, 2, 3, 3,  //
                                    1,    1, 2, 2, 2, 3, 3, 3,  //
                                    1,    2, 2, 2, 3, 3, 3, 3,  //
                                    2,    2, 2, 3, 3, 3, 3, 3,  //
                                    2,    2, 3, 3, 3, 3, 3, 3};
// Index 32, the first entry of the difference half, is an ordinary coefficient at scan position 1,
// so it has area 0; only index 0 has none.
constexpr uint8_t kAreaMap248[64] = {0xFF, 0, 1, 1, 1, 2, 2, 3,  // sum half
                                     0,    1, 1, 2, 2, 2, 3, 3,  //
                                     1,    1, 2, 2, 2, 3, 3, 3,  //
                                     1,    2, 2, 2, 3, 3, 3, 3,  //
                                     0,    0, 1, 1, 2, 2, 2, 3,  // difference half
                                     0,    1, 1, 2, 2, 2, 3, 3,  //
                                     1,    1, 2, 2, 2, 3, 3, 3,  //
                                     1,    2, 2, 3, 3, 3, 3, 3};

// One row per group, one column per area. The largest shift is 4, so with class 3 and the 6 of
// dequantisation the total reaches 11, and 1 << 11 = 2048 still fits 16 bits.
constexpr uint8_t kQuantShiftGroups[9][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1},
                                             {0, 1, 1, 2}, {1, 1, 2, 2}, {1, 2, 2, 3},
                                             {2, 2, 3, 3}, {2, 3, 3, 4}, {3, 3, 4, 4}};

// Group by QNO and class 0..3.
constexpr uint8_t kQuantGroupByQno[16][4] = {
    {5, 7, 8, 8}, {5, 6, 8, 7}, {4, 6, 7, 7}, {4, 5, 7, 6}, {3, 5, 6, 6}, {3, 4, 6, 5},
    {2, 4, 5, 5}, {2, 3, 5, 4}, {1, 3, 4, 4}, {0, 2, 4, 3}, {0, 2, 3, 3}, {0, 1, 3, 2},
    {0, 0, 2, 2}, {0, 0, 2, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}};

constexpr bool ScansAgreeWithAreas() {
    bool seen88[64] = {};
    bool seen248[64] = {};
    for (int32_t p = 0; p < 64; ++p) {
        const uint8_t i88 = DVScanOrder88[p];
        const uint8_t i248 = DVScanOrder248[p];
        // The range test comes first because the index is then used on the seen arrays. With 64
        // positions and no repeats, each scan must be a permutation.
        if (i88 > 63 || i248 > 63 || seen88[i88] || seen248[i248]) return false;
        seen88[i88] = seen248[i248] = true;
        const uint8_t area = DVScanPositionArea[p];
        if (kAreaMap88[i88] != area || kAreaMap248[i248] != area) return false;
        if (p > 0 && area != (p <= 5 ? 0 : p <= 20 ? 1 : p <= 42 ? 2 : 3)) return false;
    }
    return true;
}
static_assert(ScansAgreeWithAreas(), "scan orders and area maps disagree");

// Table t = group + 9 * (8-8 DCT) + 18 * (class 3): shift of the group at the position's
// area, plus 1 for class 3, plus 6 (6 at the DC); the scan position alone gives the area.
constexpr DequantMultiplierTableSet MakeDequantMultipliers() {
    DequantMultiplierTableSet set{};
    for (int32_t t = 0; t < kQuantTableCount; ++t) {
        const int32_t g = t % 9;
        const int32_t class3 = t >= 18 ? 1 : 0;
        set.tables[t][0] = 1u << 6;
        for (int32_t p = 1; p < 64; ++p) {
            // Table 32 is group 5, 8-8, class 3: at position 43 (area 3) the shift is 3 + 1 + 6 =
            // 10, giving 1024.
            const int32_t shift = kQuantShiftGroups[g][DVScanPositionArea[p]] + class3 + 6;
            set.tables[t][p] = static_cast<uint16_t>(1u << shift);
        }
    }
    return set;
}

// The key of a table is its four area shifts (the positions of the key lie in areas 0..3
// under both scans, so both DCT modes of a group and class share it).
static_assert(DVScanPositionArea[1] == 0 && DVScanPositionArea[6] == 1 && DVScanPositionArea[21] == 2 &&
                  DVScanPositionArea[44] == 3,
              "one key position per area");
constexpr QuantShiftKeySet MakeQuantShiftKeys() {
    QuantShiftKeySet set{};
    for (int32_t qno = 0; qno < 16; ++qno) {
        for (int32_t k = 0; k < 8; ++k) {
            // Dropping bit 2, the DCT mode, gives columns k and k + 4 the same key.
            const int32_t c = k & 3;
            const uint8_t* groupShifts = kQuantShiftGroups[kQuantGroupByQno[qno][c]];
            uint32_t key = 0;
            // Area 0 goes into the low byte. QNO 0, class 3 uses group 8, {3, 3, 4, 4}; plus 1
            // each, the key is 0x05050404.
            for (int32_t a = 0; a < 4; ++a)
                key |= static_cast<uint32_t>(groupShifts[a] + (c == 3 ? 1 : 0)) << (8 * a);
            set.keys[qno][k] = key;
        }
    }
    return set;
}
int32_t gAllocationsLeft = -1;  // < 0: no injected failure

// An injected failure returns null just as an exhausted heap would, so both take the same error
// path.
void* AllocateBuffer(size_t bytes) {
    if (!segment_tables_detail::AllocationAllowed()) return nullptr;
    return std::malloc(bytes);
}

// Moves up by 0 to 15 bytes; the outer & 15 turns 16 into 0 for an aligned address.
// kQuantBufferBytes is 36 * 128 + 16, which leaves room for this step. Only the original pointer
// may be passed to free.
uint8_t* AlignUp16(uint8_t* p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return p + ((16 - (a & 15)) & 15);
}

// Null entries make the shift table lookups return null instead of a pointer into a missing or
// half-filled buffer.
void ClearShiftPointers() {
    for (auto& p : QuantTables.quantShiftTables) p = nullptr;
    for (auto& p : QuantTables.dequantShiftTables) p = nullptr;
}

}  // namespace

constexpr DequantMultiplierTableSet DequantMultiplierTables = MakeDequantMultipliers();
constexpr QuantShiftKeySet QuantShiftKeys = MakeQuantShiftKeys();

constexpr bool DcMultipliersAgree() {
    for (const auto& table : DequantMultiplierTables.tables) {
        if (table[0] != kDequantDcMultiplier) return false;
    }
    return true;
}
static_assert(DcMultipliersAgree(), "the DC multiplier differs between tables");

namespace {

// Table t is of the 2-4-8 DCT for t % 18 below 9 (see MakeDequantMultipliers).
constexpr DequantPlaceTableSet MakeDequantPlaces() {
    DequantPlaceTableSet set{};
    for (int32_t t = 0; t < kQuantTableCount; ++t) {
        // Tables 0-8 and 18-26 are 2-4-8; 9-17 and 27-35 are 8-8.
        const bool mode248 = t % 18 < 9;
        for (int32_t p = 0; p < 64; ++p) {
            set.tables[t].multiplier[p] = DequantMultiplierTables.tables[t][p];
            // Scan position 1 shows the difference: 8-8 index 1 goes to place 8 (h = 1, row 0),
            // 2-4-8 index 32 to place 4 (h = 0, row 4).
            set.tables[t].place[p] = static_cast<uint8_t>(WorkingPlaceOf(mode248, p));
        }
    }
    return set;
}

}  // namespace

constexpr DequantPlaceTableSet DequantPlaceTables = MakeDequantPlaces();

namespace testing_seams {
void FailSegmentTableAllocationAfter(int32_t okCount) {
    gAllocationsLeft = okCount < 0 ? -1 : okCount;
}
}  // namespace testing_seams

namespace segment_tables_detail {
// The count stops at 0, so once it runs out each later request fails too, until the seam is set
// again.
bool AllocationAllowed() {
    if (gAllocationsLeft < 0) return true;
    if (gAllocationsLeft == 0) return false;
    --gAllocationsLeft;
    return true;
}
}  // namespace segment_tables_detail

int32_t BuildQuantTables() {
    // Per-position areas under each scan (equal for both modes; derived from the maps).
    uint8_t area88[64];
    uint8_t area248[64];
    for (int32_t p = 0; p < 64; ++p) {
        area88[p] = kAreaMap88[DVScanOrder88[p]];
        area248[p] = kAreaMap248[DVScanOrder248[p]];
    }

    ClearShiftPointers();
    // A buffer kept from an earlier call is reused, so repeating the build does not leak it.
    if (QuantTables.quantBuffer == nullptr)
        QuantTables.quantBuffer = static_cast<uint8_t*>(AllocateBuffer(kQuantBufferBytes));
    if (QuantTables.quantBuffer == nullptr) return 2;
    uint8_t* q = AlignUp16(QuantTables.quantBuffer);
    for (int32_t t = 0; t < kQuantTableCount; ++t) QuantTables.quantShiftTables[t] = q + 64 * t;
    // Each group fills four tables: both DCT modes, and for each a class 3 version whose AC shifts
    // are one higher.
    for (int32_t g = 0; g < 9; ++g) {
        uint8_t* t248 = QuantTables.quantShiftTables[g];
        uint8_t* t88 = QuantTables.quantShiftTables[g + 9];
        uint8_t* t248c3 = QuantTables.quantShiftTables[g + 18];
        uint8_t* t88c3 = QuantTables.quantShiftTables[g + 27];
        t248[0] = t88[0] = t248c3[0] = t88c3[0] = 0;
        for (int32_t p = 1; p < 64; ++p) {
            t248[p] = kQuantShiftGroups[g][area248[p]];
            t248c3[p] = static_cast<uint8_t>(t248[p] + 1);
            t88[p] = kQuantShiftGroups[g][area88[p]];
            t88c3[p] = static_cast<uint8_t>(t88[p] + 1);
        }
    }

    if (QuantTables.dequantBuffer == nullptr)
        QuantTables.dequantBuffer = static_cast<uint8_t*>(AllocateBuffer(kQuantBufferBytes));
    if (QuantTables.dequantBuffer == nullptr) {
        // The quantiser pointers are already set here, so they are withdrawn too; callers see both
        // sets or neither. The first buffer stays owned by QuantTables.
        ClearShiftPointers();
        return 2;
    }
    uint8_t* d = AlignUp16(QuantTables.dequantBuffer);
    // Derived from the finished quantiser tables, so this must follow the loop above. The DC entry
    // becomes 0 + 6.
    for (int32_t t = 0; t < kQuantTableCount; ++t) {
        uint16_t* table = reinterpret_cast<uint16_t*>(d + 128 * t);
        QuantTables.dequantShiftTables[t] = table;
        for (int32_t p = 0; p < 64; ++p)
            table[p] = static_cast<uint16_t>(QuantTables.quantShiftTables[t][p] + 6);
    }

    for (uint32_t qno = 0; qno < 16; ++qno) {
        for (uint32_t c = 0; c < 4; ++c) {
            // QNO 0, class 3 has group 8, hence table 8 + 9 + 18 = 35 for 8-8 and 26 for 2-4-8.
            const uint32_t g = kQuantGroupByQno[qno][c];
            const uint32_t class3 = c == 3 ? 18 : 0;
            QuantTables.quantTableIndex[qno][c] = g + 9 + class3;  // 8-8 DCT
            QuantTables.quantTableIndex[qno][c + 4] = g + class3;  // 2-4-8 DCT
        }
    }
    return 0;
}

int32_t InitSegmentCodecTables() {
    if (segmentTablesBuilt) return kDVOk;

    if (segmentVLCTable != nullptr) {  // left by a failed earlier start
        delete segmentVLCTable;
        segmentVLCTable = nullptr;
    }
    VLCTable* table =
        segment_tables_detail::AllocationAllowed() ? new (std::nothrow) VLCTable() : nullptr;
    segmentVLCTable = table;
    if (table == nullptr) return kDVErrUnspecified;
    // On a parse failure the table stays in segmentVLCTable, to be deleted by the next start or by
    // FreeSegmentCodecTables.
    if (ParseVLCTable(table) != 0) return kDVErrUnspecified;

    if (BuildQuantTables() != 0) {
        delete segmentVLCTable;
        segmentVLCTable = nullptr;
        return kDVErrUnspecified;
    }

    FillPrefixDecodeTables();
    BuildVLCEncodeTables();
    const int32_t window = FillWindowDecodeTables();  // also fills the code class table
    // The flag is still 0 on this return, so another call replaces the VLC table and rebuilds
    // everything, reusing the quantisation buffers.
    if (window != kDVOk) return window;

    segmentTablesBuilt = 1;
    return kDVOk;
}

void FreeSegmentCodecTables() {
    // The shift pointers point into the buffers freed next, so they go first. Nulling each owner
    // lets a second call do nothing and a later start allocate again.
    ClearShiftPointers();
    std::free(QuantTables.quantBuffer);
    QuantTables.quantBuffer = nullptr;
    std::free(QuantTables.dequantBuffer);
    QuantTables.dequantBuffer = nullptr;
    delete segmentVLCTable;
    segmentVLCTable = nullptr;
    segmentTablesBuilt = 0;
}

// Quantisation shift tables, block areas of a compressed macroblock, and the start and stop of
// all segment-codec tables (VLC tables of vlc_tables.h included).
//
// Areas of a block's AC coefficients by scan position (both DCT modes): area 0 = positions 1-5,
// area 1 = 6-20, area 2 = 21-42, area 3 = 43-63.
//
// Written only by InitSegmentCodecTables (library start), read without locks afterwards.
#pragma once

#include <cstdint>

#include "dv/segment/vlc_tables.h"

constexpr int32_t kQuantTableCount = 36;  // table t = group + 9 * (8-8 DCT) + 18 * (class 3)
constexpr int32_t kQuantBufferBytes = 4624;

struct QuantTableSet {
    // Right shift per scan position (entry 0, the DC, is 0); 16-byte aligned, 64 bytes apart.
    uint8_t* quantShiftTables[kQuantTableCount];
    // Left shift per scan position for dequantisation: quant shift + 6; 128 bytes apart.
    uint16_t* dequantShiftTables[kQuantTableCount];
    // Table number by QNO (0..15) and column class + 4 * DCT mode (0 = 8-8, 1 = 2-4-8).
    uint32_t quantTableIndex[16][8];
    // The two owned buffers behind the pointers (null when not built).
    uint8_t* quantBuffer;
    uint8_t* dequantBuffer;
};
extern QuantTableSet QuantTables;

// Table number of (qno, class, DCT mode), each field taken to its range (as from a header).
inline uint32_t QuantTableNumber(uint32_t qno, uint32_t blockClass, uint32_t dctMode) {
    return QuantTables.quantTableIndex[qno & 15][(blockClass & 3) + 4 * (dctMode & 1)];
}

// Shift table of (qno, class, DCT mode), or null when an argument is out of range or the
// tables are not built (inline: the encoders look one up per block and candidate).
inline const uint8_t* QuantShiftTableFor(uint32_t qno, uint32_t blockClass, uint32_t dctMode) {
    if (qno > 15 || blockClass > 3 || dctMode > 1) return nullptr;
    const uint32_t t = QuantTableNumber(qno, blockClass, dctMode);
    return t < static_cast<uint32_t>(kQuantTableCount) ? QuantTables.quantShiftTables[t] : nullptr;
}
inline const uint16_t* DequantShiftTableFor(uint32_t qno, uint32_t blockClass, uint32_t dctMode) {
    if (qno > 15 || blockClass > 3 || dctMode > 1) return nullptr;
    const uint32_t t = QuantTableNumber(qno, blockClass, dctMode);
    return t < static_cast<uint32_t>(kQuantTableCount) ? QuantTables.dequantShiftTables[t]
                                                       : nullptr;
}

// Key of the four shifts the quantiser reads, one per area (scan positions 1, 6, 21 and 44),
// of the shift table of (qno, class + 4 x DCT mode): shifts[1] | shifts[6] << 8 |
// shifts[21] << 16 | shifts[44] << 24. Blocks quantised with equal keys are equal. Constant
// data computed at compile time, so a block's key is one load (no shift is 255: no key is
// 0xFFFFFFFF).
struct alignas(64) QuantShiftKeySet {
    uint32_t keys[16][8];
};
extern const QuantShiftKeySet QuantShiftKeys;

// Dequantisation multipliers, 1 << the shift of dequantShiftTables[t][p] (the same table
// numbers): v * multiplier kept to 16 bits equals v << shift kept to 16 bits, in one multiply.
// Constant data computed at compile time; select a table by quantTableIndex as for the shifts.
struct alignas(64) DequantMultiplierTableSet {
    uint16_t tables[kQuantTableCount][64];
};
extern const DequantMultiplierTableSet DequantMultiplierTables;
// Entry 0 (the DC) of every table.
constexpr uint16_t kDequantDcMultiplier = 1u << 6;

// The multipliers of DequantMultiplierTables, each with the working place of its scan position
// (WorkingPlaceOf, by the DCT mode of the table): where the decoder stores the coefficient for
// the SIMD transforms that load their rows directly. The same table numbers.
// (Both in one table, so that one base register reaches both.)
struct DequantPlaceTable {
    uint16_t multiplier[64];
    uint8_t place[64];
};
struct alignas(64) DequantPlaceTableSet {
    DequantPlaceTable tables[kQuantTableCount];
};
extern const DequantPlaceTableSet DequantPlaceTables;

// Own area of each block in its 80-byte DIF block: start in bytes from byte 3 (the STA/QNO
// byte; 1 is the first data byte) and capacity in bits (12-bit header included).
// 25 Mb/s: six blocks, slots 0-5 own areas. 50 Mb/s: slots 0-3 own areas of blocks 0-3, slots
// 4 and 5 spare areas for overflow only (bytes 18, 19, 46, 47 belong to no area).
struct BlockAreaTableSet {
    uint32_t areaStart6[6];
    uint32_t areaCapacity6[6];
    uint32_t areaStart4[6];
    uint32_t areaCapacity4[6];
};
extern const BlockAreaTableSet BlockAreaTable;

// Scan orders: scan position -> coefficient index. 8-8: v * 8 + h (zigzag). 2-4-8: the sum
// half at 8 * u + h, the difference half at 32 + 8 * u + h (u = 0..3).
inline constexpr uint8_t DVScanOrder88[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// 2-4-8 scan: S00 D00 S01 D01 S10 D10 S02 D02 S11 D11 ... S27 D27 S37 D37 (Suh / Duh).
inline constexpr uint8_t DVScanOrder248[64] = {
    0,  32, 1,  33, 8,  40, 2,  34, 9,  41, 16, 48, 24, 56, 17, 49, 10, 42, 3,  35, 4,  36,
    11, 43, 18, 50, 25, 57, 26, 58, 19, 51, 12, 44, 5,  37, 6,  38, 13, 45, 20, 52, 27, 59,
    28, 60, 21, 53, 14, 46, 7,  39, 15, 47, 22, 54, 29, 61, 30, 62, 23, 55, 31, 63};

// Working place of scan position p in the SIMD inverse transforms: 8 * h + r, where h is the
// horizontal frequency and r the working row (v for 8-8; u for the sum half, 4 + u for the
// difference half of 2-4-8). The transforms load row h of a block as eight words from 8 * h.
constexpr int32_t WorkingPlaceOf(bool mode248, int32_t p) {
    const int32_t i = mode248 ? DVScanOrder248[p] : DVScanOrder88[p];
    return (i & 7) * 8 + (i >> 3);
}

// Area (0..3) of each scan position 1..63 (entry 0, the DC, is 0xFF).
extern const uint8_t DVScanPositionArea[64];

// 1 after a complete build; cleared by FreeSegmentCodecTables.
extern uint8_t segmentTablesBuilt;

// Builds the VLC table (parse), the quantisation tables, the prefix, encoder and window tables.
// 0 when built (at once when already built); -1 when the VLCTable allocation, its parse or
// BuildQuantTables fails; -22 when the window step meets an index outside its table.
int32_t InitSegmentCodecTables();
// Frees the quantisation buffers and the VLCTable, clears the shift-table pointers and
// segmentTablesBuilt. Safe after a partial build and when nothing is built.
void FreeSegmentCodecTables();
// 0, or 2 when a buffer cannot be allocated (a buffer already allocated stays for Free).
int32_t BuildQuantTables();

namespace testing_seams {
// Test-only: allocations of the segment-table build (VLCTable, tree nodes, the two quantisation
// buffers) succeed okCount more times, then fail until reset; a negative value switches the
// failure off.
void FailSegmentTableAllocationAfter(int32_t okCount);
}  // namespace testing_seams

namespace segment_tables_detail {
// Consulted before each allocation of the segment-table build.
bool AllocationAllowed();
}  // namespace segment_tables_detail

// The DV variable-length code (run/amplitude codes, escapes, end of block) and every
// process-wide table derived from it.
//
// Codes are sent most significant bit first; a code of nonzero amplitude is followed by a sign
// bit (1 = negative). End of block is 0110. Run escape: 1111110 + 6-bit run (amplitude 0, 13 bits).
// Amplitude escape: 1111111 + 8-bit amplitude + sign (run 0, 16 bits). A zero-amplitude code of
// run r stands for r + 1 zero coefficients.
//
// Lifetime: segmentVLCTable, VLCDecodeLUT and the portable encoder tables are written only by
// InitSegmentCodecTables (quant_tables.h) at library start and read without locks afterwards.
// VLCEncodeTables is constant data, computed at compile time.
#pragma once

#include <cstdint>
#include <cstdio>

class BitArray;

// ---------------------------------------------------------------------------------------------
// Text form of the code and the parsed table.

constexpr int32_t kVLCTextRowCount = 94;  // built-in text rows
constexpr int32_t kVLCRowCount = 95;      // parsed rows: the text rows plus end of block (row 2)
constexpr int32_t kVLCEndOfBlockRow = 2;
constexpr int32_t kVLCMaxRun = 15;        // rowIndex / codeLength run range 0..15
constexpr int32_t kVLCMaxAmplitude = 24;  // rowIndex / codeLength amplitude range 0..24

// 94 rows "run amplitude code kind"; kind "s" (signed), "z" (zero amplitude), "run" (run
// escape), "amp" (amplitude escape).
extern const char* const VLCTextTable[kVLCTextRowCount];

// Kind numbers of tree nodes and rows.
enum VLCCodeKind : int32_t {
    kVLCKindUnset = 0,
    kVLCKindInternal = 1,
    kVLCKindSigned = 2,           // "s": run and amplitude, sign bit follows
    kVLCKindAmplitudeEscape = 3,  // "amp"
    kVLCKindRunEscape = 4,        // "run"
    kVLCKindZeroRun = 5,          // "z"
    kVLCKindEndOfBlock = 6,
};

// One parsed row. `code` holds the code characters, the end mark 'e', then NUL.
struct VLCRow {
    char code[17];
    int32_t amplitude;
    int32_t run;
    int32_t kind;  // VLCCodeKind
};

// A node of the decode tree; children are owned.
struct VLCTreeNode {
    VLCTreeNode* child0 = nullptr;
    VLCTreeNode* child1 = nullptr;
    int32_t kind = kVLCKindUnset;
    int32_t run = -1;
    int32_t amplitude = -1;
};

// Results of the bit-string writers when a code does not fit before the end position.
constexpr int32_t kVLCNoFitRoomForEOB = -998;  // room remains for an end-of-block code
constexpr int32_t kVLCNoFitFull = -999;        // fewer than four bits remain

class VLCTable {
public:
    VLCTable();  // root node created; maxRunForAmplitude and codeLength from constants
    ~VLCTable();
    VLCTable(const VLCTable&) = delete;
    VLCTable& operator=(const VLCTable&) = delete;

    // Destroys the table and, when bit 0 of flags is set, frees its storage (which must come
    // from operator new). Returns this.
    VLCTable* DeletingDestructor(uint32_t flags);

    // Copies row i (0..94) into *out: 1, or 0 (out untouched) for a null out or i out of range.
    int32_t GetRow(VLCRow* out, int32_t i) const;

    // Parse steps for one code: tree step (1, or 0 for a bad character or kind, a code longer
    // than 15 bits, or a failed node allocation) and row step (1, or 0 for i outside 0..94, a
    // bad kind or an over-long code).
    int32_t AddCode(const char* code, const char* kind, int32_t run, int32_t amplitude);
    int32_t SetRow(int32_t i, const char* code, const char* kind, int32_t run, int32_t amplitude);

    // Read one "%d %d %s %s" row with bounded string fields; true when four fields were read.
    bool ReadRowFromFile(FILE* file, char* code, size_t codeSize, char* kind, size_t kindSize,
                         int32_t* run, int32_t* amplitude) const;
    bool ScanRow(const char* text, char* code, size_t codeSize, char* kind, size_t kindSize,
                 int32_t* run, int32_t* amplitude) const;

    // Bit-string coding through the tree and the rows (no operation of the codec calls these).
    // Positions and `end` are bit positions in the BitArray.
    // Decodes one code at position: the next position, or -1 (bad node, bits past the string).
    // Zero-amplitude codes give amplitude 0 and the run of their row (run + 1 zeros); end of
    // block gives amplitude 0 and run 254.
    int32_t DecodeSymbol(const BitArray* bits, int32_t position, int32_t* amplitude,
                         int32_t* run) const;
    // Writes (run, signed amplitude) (run 0..63, |amplitude| 0..255): the next position; -1 for
    // bad arguments; `end` after writing end of block at `position` in place of a pair that does
    // not fit; kVLCNoFitFull (nothing written) when not even end of block fits. Runs without a
    // code of their own for the amplitude are split into zeros and (0, amplitude); amplitudes
    // of 23 and more are sent as amplitude escapes (a zero escape per zero of the run first).
    int32_t EncodePair(BitArray* bits, int32_t position, int32_t amplitude, int32_t run,
                       int32_t end);
    int32_t WritePair(BitArray* bits, int32_t position, int32_t amplitude, int32_t run,
                      int32_t end);
    int32_t WriteEndOfBlock(BitArray* bits, int32_t position);  // position + 4
    int32_t WriteRunEscape(BitArray* bits, int32_t position, int32_t run, int32_t end);
    int32_t WriteAmplitudeEscape(BitArray* bits, int32_t position, int32_t amplitude, int32_t run,
                                 int32_t end);
    int32_t WriteCode(BitArray* bits, int32_t position, int32_t amplitude, int32_t run,
                      bool negative, int32_t end);
    // 0 when n bits from position end at or before end; else kVLCNoFitRoomForEOB or kVLCNoFitFull.
    int32_t CheckFit(int32_t position, int32_t end, int32_t n) const;
    // Refills maxRunForAmplitude and codeLength as the constructor does.
    void ResetLengthTables();

    const VLCTreeNode* Root() const { return root; }

    // Largest run with a code, by amplitude 0..24 (61 for amplitude 0: the run escape's reach).
    int32_t maxRunForAmplitude[kVLCMaxAmplitude + 1];
    // Row number of (run, amplitude), -1 where there is no row.
    int32_t rowIndex[kVLCMaxRun + 1][kVLCMaxAmplitude + 1];
    // Code length in bits (sign included), 13 for the run escape of (8..15, 0), -1 for none.
    int32_t codeLength[kVLCMaxRun + 1][kVLCMaxAmplitude + 1];

private:
    VLCTreeNode* root;
    VLCTreeNode* rootAlias;

public:
    VLCRow rows[kVLCRowCount];
};

// The process-wide parsed table (null until InitSegmentCodecTables, null again after Free).
extern VLCTable* segmentVLCTable;

// Parses VLCTextTable into table: 0, or 1 on a bad character/kind, an unreadable row or a
// failed allocation (the table stays partly built).
int32_t ParseVLCTable(VLCTable* table);

// ---------------------------------------------------------------------------------------------
// Window decode tables (VLCDecodeLUT). Indexed by stream bits, most significant first.
//
// Reader rule for a 16-bit window w (next stream bits, left-aligned):
//   w <  0xF000            short tables at w >> 7       (9 bits)
//   0xF000 <= w < 0xFC00   long tables at (w >> 3) & 0x1FF  (9 bits after 1111)
//   0xFC00 <= w < 0xFE00   run escape: run (w >> 3) & 63, 13 bits
//   w >= 0xFE00            amplitude escape: (w >> 1) & 255, sign bit 0 of w, 16 bits
// The window tables hold end of block (amplitude 127) and no escapes.

// Entry of VLCShortCodeTable / VLCLongCodeTable: (run * 16 + length) mod 256, signed amplitude.
// End of block: (0xE4, 127). First byte 0xFF marks an empty entry.
struct VLCWindowCode {
    uint8_t runLength;
    int8_t amplitude;
};

// Entry of VLCShortCodeEntries / VLCLongCodeEntries. End of block: (4, 96, 127). All zero = empty.
struct VLCWindowEntry {
    uint8_t length;  // bits consumed, sign included
    uint8_t run;
    int16_t amplitude;
};

// Entry of the prefix tables: length (sign included when `sign` is 1), run and amplitude as
// their low 8 bits, sign flag (1: a sign bit follows the code and is counted in length).
// 0xFF bytes = empty.
struct VLCPrefixEntry {
    uint8_t length;
    uint8_t run;
    uint8_t amplitude;
    uint8_t sign;
};

constexpr int32_t kVLCShortTableSize = 480;
constexpr int32_t kVLCLongTableSize = 384;

// Code classes of VLCCodeClassTable (by the next 8 bits).
enum VLCCodeClass : uint8_t {
    kVLCClassShort = 0,
    kVLCClassLong = 1,             // 0xF0..0xFB
    kVLCClassAmplitudeEscape = 2,  // 0xFE, 0xFF
    kVLCClassRunEscape = 3,        // 0xFC, 0xFD
    kVLCClassEndOfBlock = 4,       // 0x60..0x6F
};

struct VLCDecodeLUTSet {
    VLCWindowCode VLCShortCodeTable[kVLCShortTableSize];  // next 9 bits, codes below 1111
    VLCWindowEntry VLCShortCodeEntries[kVLCShortTableSize];
    VLCWindowCode VLCLongCodeTable[kVLCLongTableSize];  // 9 bits after a leading 1111
    VLCWindowEntry VLCLongCodeEntries[kVLCLongTableSize];  // the reference of VLCLongRunDecodeLUT
    VLCPrefixEntry VLCPrefixTable8[256];   // next 8 bits
    VLCPrefixEntry VLCPrefixTable12[256];  // bits 5..12 of a window 1111....
    uint8_t VLCCodeClassTable[256];        // next 8 bits -> VLCCodeClass
};
extern VLCDecodeLUTSet VLCDecodeLUT;

// Table steps over the rows of segmentVLCTable (InitSegmentCodecTables runs them in order
// prefix, BuildVLCEncodeTables, window). Without a parsed table they build nothing and answer
// 0 (prefix, encode) or -3 (window).
// FillWindowDecodeTables also fills VLCCodeClassTable; it answers 0, or -22 for an index
// outside a table (nothing is written outside).
int32_t FillPrefixDecodeTables();  // 1
int32_t BuildVLCEncodeTables();    // 1
int32_t FillWindowDecodeTables();

// Two-code decode table (VLCPairDecodeLUT), constant data computed at compile time. Indexed by
// the next kVLCPairIndexBits stream bits, it gives the codes that lie whole within them: the
// first code, and the code after it when that one also lies whole within the index bits and is
// not end of block. An entry writes coefficient `run` (from the scan position) and coefficient
// `last`, takes `length` bits in all, and moves the scan position to last + 1; an entry of one
// code has last == run and amplitude2 == amplitude (its coefficient is written twice).
// length 0: the first code is end of block, an escape, or longer than the index bits.
constexpr int32_t kVLCPairIndexBits = 10;

struct VLCPairEntry {
    uint8_t length;  // bits of the entry's codes, signs included
    uint8_t run;     // offset of the first code's coefficient
    uint8_t last;    // offset of the second code's coefficient (run for an entry of one code)
    uint8_t count;   // codes in the entry (0, 1 or 2)
    int16_t amplitude;
    int16_t amplitude2;
};

struct alignas(64) VLCPairDecodeTable {
    VLCPairEntry entries[1u << kVLCPairIndexBits];
};
extern const VLCPairDecodeTable VLCPairDecodeLUT;

// Codes from 1111 below the amplitude escape (VLCLongRunDecodeLUT), constant data computed at
// compile time: indexed by the 9 bits after a leading 1111 of a window w below 0xFE00, that is
// (w >> 3) & 0x1FF, the entries of VLCLongCodeEntries (0..383), then the run escapes (384..447:
// length 13, run the low six index bits, amplitude 0).
constexpr int32_t kVLCLongRunTableSize = kVLCLongTableSize + 64;

struct alignas(64) VLCLongRunDecodeTable {
    VLCWindowEntry entries[kVLCLongRunTableSize];
};
extern const VLCLongRunDecodeTable VLCLongRunDecodeLUT;

// ---------------------------------------------------------------------------------------------
// Portable encoder tables (built by BuildVLCEncodeTables).

constexpr uint32_t kVLCNoCodeIndex = 0xFFFFFFFFu;

// Code words in row order: a signed code as 2v (sign 0) then 2v + 1; a zero-run code as v.
extern uint32_t VLCCodeWords[190];
extern uint32_t VLCCodeWordLengths[190];  // 0xFFFFFFFF for unused slots
// Index into VLCCodeWords of (run, amplitude), positive form (negative form = next index);
// kVLCNoCodeIndex where there is none.
extern uint32_t VLCCodeWordIndex[16][25];
// Bits for (run, amplitude), sign included: own code, or length(run - 1, 0) + length(0, amplitude).
extern uint8_t VLCPairLengths[16][25];
// (length << 16) + code word (positive form) of pairs with a code of their own, else 0.
extern uint32_t VLCPairCodes[16][32];
// Largest run with a code of its own, by amplitude; read as signed: -1 (0xFFFF) from amplitude 23.
extern int16_t VLCRunLimitTable[256];

// ---------------------------------------------------------------------------------------------
// Constant complete codes code(run, amplitude) for runs 0..62 and absolute amplitudes 0..255:
//   a row of (r, a): its code (+ sign bit 0 for a > 0);
//   else a == 0: run escape 1111110 + r in six bits;
//   else r == 0: amplitude escape 1111111 + a in eight bits + sign 0;
//   else code(r - 1, 0) followed by code(0, a).
// Codes are right-aligned; a negative amplitude sets the lowest bit. Lengths are at most 29.

constexpr int32_t kVLCEncodeRuns = 63;

struct alignas(16) VLCEncodeTableSet {
    uint8_t VLCLengthTable[kVLCEncodeRuns][256];
    uint32_t VLCCodeTable16[16][256];
    uint32_t VLCCodeTable[kVLCEncodeRuns][256];
    uint8_t VLCLengthTableAlt[kVLCEncodeRuns][256];  // second copy (alternate routines)
    uint32_t VLCCodeTable16Alt[16][256];             // second copy (alternate routines)
};
extern const VLCEncodeTableSet VLCEncodeTables;

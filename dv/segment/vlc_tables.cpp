/*
 * Turns the fixed text list of (run, amplitude) bit codes into lookup tables and into routines
 * that write and read those codes in a BitArray. A pair stands for run zeros followed by the
 * amplitude, so (r, 0) covers r + 1 zeros. The list is read twice: at compile time for the
 * constant tables, and at run time by ParseVLCTable, which fills a VLCTable's bit tree for
 * DecodeSymbol and its rows for the writers. FillPrefixDecodeTables, FillWindowDecodeTables and
 * BuildVLCEncodeTables then derive the global tables from those rows through segmentVLCTable, so
 * it must point to a parsed table before they run.
 */
#include "dv/segment/vlc_tables.h"

#include <cstring>
#include <new>

#include "dv/engine/dv_status.h"
#include "dv/segment/bit_array.h"
#include "dv/segment/quant_tables.h"

// Text rows in their stored order. The four codes that begin with an escape (rows 88, 89, 91,
// 92) come before the escapes themselves (rows 90, 93), so the escape nodes end as leaves.
constexpr const char* VLCTextTable[kVLCTextRowCount] = {
    "0 1 00 s",                // 0
    "0 2 010 s",               // 1
    "1 1 0111 s",              // 2
    "0 3 1000 s",              // 3
    "0 4 1001 s",              // 4
    "2 1 10100 s",             // 5
    "1 2 10101 s",             // 6
    "0 5 10110 s",             // 7
    "0 6 10111 s",             // 8
    "3 1 110000 s",            // 9
    "4 1 110001 s",            // 10
    "0 7 110010 s",            // 11
    "0 8 110011 s",            // 12
    "5 1 1101000 s",           // 13
    "6 1 1101001 s",           // 14
    "2 2 1101010 s",           // 15
    "1 3 1101011 s",           // 16
    "1 4 1101100 s",           // 17
    "0 9 1101101 s",           // 18
    "0 10 1101110 s",          // 19
    "0 11 1101111 s",          // 20
    "7 1 11100000 s",          // 21
    "8 1 11100001 s",          // 22
    "9 1 11100010 s",          // 23
    "10 1 11100011 s",         // 24
    "3 2 11100100 s",          // 25
    "4 2 11100101 s",          // 26
    "2 3 11100110 s",          // 27
    "1 5 11100111 s",          // 28
    "1 6 11101000 s",          // 29
    "1 7 11101001 s",          // 30
    "0 12 11101010 s",         // 31
    "0 13 11101011 s",         // 32
    "0 14 11101100 s",         // 33
    "0 15 11101101 s",         // 34
    "0 16 11101110 s",         // 35
    "0 17 11101111 s",         // 36
    "11 1 111100000 s",        // 37
    "12 1 111100001 s",        // 38
    "13 1 111100010 s",        // 39
    "14 1 111100011 s",        // 40
    "5 2 111100100 s",         // 41
    "6 2 111100101 s",         // 42
    "3 3 111100110 s",         // 43
    "4 3 111100111 s",         // 44
    "2 4 111101000 s",         // 45
    "2 5 111101001 s",         // 46
    "1 8 111101010 s",         // 47
    "0 18 111101011 s",        // 48
    "0 19 111101100 s",        // 49
    "0 20 111101101 s",        // 50
    "0 21 111101110 s",        // 51
    "0 22 111101111 s",        // 52
    "5 3 1111100000 s",        // 53
    "3 4 1111100001 s",        // 54
    "3 5 1111100010 s",        // 55
    "2 6 1111100011 s",        // 56
    "1 9 1111100100 s",        // 57
    "1 10 1111100101 s",       // 58
    "1 11 1111100110 s",       // 59
    "0 0 11111001110 z",       // 60
    "1 0 11111001111 z",       // 61
    "6 3 11111010000 s",       // 62
    "4 4 11111010001 s",       // 63
    "3 6 11111010010 s",       // 64
    "1 12 11111010011 s",      // 65
    "1 13 11111010100 s",      // 66
    "1 14 11111010101 s",      // 67
    "2 0 111110101100 z",      // 68
    "3 0 111110101101 z",      // 69
    "4 0 111110101110 z",      // 70
    "5 0 111110101111 z",      // 71
    "7 2 111110110000 s",      // 72
    "8 2 111110110001 s",      // 73
    "9 2 111110110010 s",      // 74
    "10 2 111110110011 s",     // 75
    "7 3 111110110100 s",      // 76
    "8 3 111110110101 s",      // 77
    "4 5 111110110110 s",      // 78
    "3 7 111110110111 s",      // 79
    "2 7 111110111000 s",      // 80
    "2 8 111110111001 s",      // 81
    "2 9 111110111010 s",      // 82
    "2 10 111110111011 s",     // 83
    "2 11 111110111100 s",     // 84
    "1 15 111110111101 s",     // 85
    "1 16 111110111110 s",     // 86
    "1 17 111110111111 s",     // 87
    "6 0 1111110000110 z",     // 88
    "7 0 1111110000111 z",     // 89
    "-1 0 1111110 run",        // 90
    "0 23 111111100010111 s",  // 91
    "0 24 111111100011000 s",  // 92
    "0 -1 1111111 amp",        // 93
};

VLCTable* segmentVLCTable = nullptr;
VLCDecodeLUTSet VLCDecodeLUT;

// A signed row takes two neighbouring entries, positive form first, and a zero-run row takes one.
// The 84 signed and 8 zero-run text rows therefore use 2 * 84 + 8 = 176 of the 190 entries.
uint32_t VLCCodeWords[190];
uint32_t VLCCodeWordLengths[190];
// Position of the positive form in VLCCodeWords; the negative form is the next entry. Pairs
// without a row hold 0xFFFFFFFF.
uint32_t VLCCodeWordIndex[16][25];
uint8_t VLCPairLengths[16][25];
// Length in the upper 16 bits and code in the lower 16, with sign bit 0. For (1, 1), code 0111,
// this is (5 << 16) + 14. Pairs without a row stay 0, even where VLCPairLengths has a length for
// them.
uint32_t VLCPairCodes[16][32];
int16_t VLCRunLimitTable[256];

namespace {

// ---------------------------------------------------------------------------------------------
// Compile-time view of the text rows (for the constant tables).

struct ConstRow {
    int32_t run;
    int32_t amplitude;
    uint32_t value;
    int32_t length;
    char kind;  // first letter of the kind text
};

constexpr const char* SkipBlanks(const char* p) {
    while (*p == ' ') ++p;
    return p;
}

// Returns the first character not consumed, so that calls can be chained along a row. The minus
// sign matters for the escape rows, which carry -1; text without digits yields 0.
constexpr const char* ParseInt(const char* p, int32_t* out) {
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    int32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
    *out = negative ? -v : v;
    return p;
}

// Reads the fields run, amplitude, code and kind. The length is counted apart from the value
// because leading zeros would otherwise be lost: "0 1 00 s" gives value 0 and length 2, "1 2 10101
// s" gives value 21 and length 5.
constexpr ConstRow ParseConstRow(const char* text) {
    ConstRow row{};
    const char* p = ParseInt(SkipBlanks(text), &row.run);
    p = ParseInt(SkipBlanks(p), &row.amplitude);
    p = SkipBlanks(p);
    while (*p == '0' || *p == '1') {
        row.value = row.value * 2 + static_cast<uint32_t>(*p++ - '0');
        ++row.length;
    }
    row.kind = *SkipBlanks(p);
    return row;
}

struct ConstRowSet {
    ConstRow rows[kVLCTextRowCount];
    int16_t pairRow[kVLCMaxRun + 1][kVLCMaxAmplitude + 1];  // text row of an "s"/"z" pair, or -1
};

constexpr ConstRowSet MakeConstRows() {
    ConstRowSet set{};
    for (auto& byRun : set.pairRow)
        for (auto& e : byRun) e = -1;
    for (int32_t t = 0; t < kVLCTextRowCount; ++t) {
        const ConstRow row = ParseConstRow(VLCTextTable[t]);
        set.rows[t] = row;
        // The escape rows have a run or an amplitude of -1, so they must be kept from indexing
        // pairRow. They remain reachable through rows.
        if ((row.kind == 's' || row.kind == 'z') && row.run >= 0 && row.run <= kVLCMaxRun &&
            row.amplitude >= 0 && row.amplitude <= kVLCMaxAmplitude)
            set.pairRow[row.run][row.amplitude] = static_cast<int16_t>(t);
    }
    return set;
}

constexpr ConstRowSet kConstRows = MakeConstRows();

struct ConstCode {
    uint32_t bits;
    int32_t length;
};

// code(r, a) of the constant encoder tables (sign bit 0 for a > 0).
constexpr ConstCode CodeOf(int32_t r, int32_t a) {
    // A pair with a row of its own uses that row; the forms below are for the others. The row
    // value lacks the sign, so a nonzero amplitude shifts in a 0 as the last bit.
    if (r <= kVLCMaxRun && a <= kVLCMaxAmplitude && kConstRows.pairRow[r][a] >= 0) {
        const ConstRow& row = kConstRows.rows[kConstRows.pairRow[r][a]];
        return a != 0 ? ConstCode{row.value << 1, row.length + 1}
                      : ConstCode{row.value, row.length};
    }
    // Run escape: the 7 bits 1111110, then the run in 6 bits, so r must stay below 64 or it would
    // spill into the prefix. (20, 0) gives 0x7E * 64 + 20 = 8084 in 13 bits.
    if (a == 0) return ConstCode{(0x7Eu << 6) | static_cast<uint32_t>(r), 13};
    // Amplitude escape: the 7 bits 1111111, the amplitude in 8 bits and the sign, 16 bits
    // together.
    if (r == 0) return ConstCode{((0x7Fu << 8) | static_cast<uint32_t>(a)) << 1, 16};
    // The r zeros are sent as (r - 1, 0), because a zero-amplitude code covers one coefficient
    // more than its run, and the amplitude follows with run 0. The recursion ends there, since
    // both parts are handled by the cases above.
    const ConstCode zeros = CodeOf(r - 1, 0);
    const ConstCode tail = CodeOf(0, a);
    return ConstCode{(zeros.bits << tail.length) | tail.bits, zeros.length + tail.length};
}

constexpr VLCEncodeTableSet MakeEncodeTables() {
    VLCEncodeTableSet t{};
    for (int32_t r = 0; r < kVLCEncodeRuns; ++r) {
        for (int32_t a = 0; a < 256; ++a) {
            const ConstCode c = CodeOf(r, a);
            t.VLCLengthTable[r][a] = static_cast<uint8_t>(c.length);
            t.VLCLengthTableAlt[r][a] = static_cast<uint8_t>(c.length);
            // The sign is the last bit of every code with a > 0, split codes included, so setting
            // the lowest bit gives the code for -a. The longest form is 13 + 16 = 29 bits and fits
            // in 32.
            t.VLCCodeTable[r][a] = c.bits;
            if (r < 16) {
                t.VLCCodeTable16[r][a] = c.bits;
                t.VLCCodeTable16Alt[r][a] = c.bits;
            }
        }
    }
    return t;
}

// Code lengths of the VLCTable constructor: the rows' lengths (sign included), 13 for the run
// escape of (8..15, 0), and (0, 24) left at -1.
struct CodeLengthSet {
    int32_t length[kVLCMaxRun + 1][kVLCMaxAmplitude + 1];
};

constexpr CodeLengthSet MakeCodeLengths() {
    CodeLengthSet set{};
    for (int32_t r = 0; r <= kVLCMaxRun; ++r) {
        for (int32_t a = 0; a <= kVLCMaxAmplitude; ++a) {
            const int16_t t = kConstRows.pairRow[r][a];
            set.length[r][a] = t < 0 ? -1 : kConstRows.rows[t].length + (a != 0 ? 1 : 0);
        }
    }
    // Runs 8 to 15 with amplitude 0 have a length here but no text row. WritePair therefore checks
    // rowIndex as well before it treats such a pair as having a code.
    for (int32_t r = 8; r <= kVLCMaxRun; ++r) set.length[r][0] = 13;
    // With -1 here WritePair finds no code for magnitude 24 and returns -1, although the text has
    // a row for it. EncodePair does not get that far, as it sends magnitudes from 23 up to the
    // amplitude escape.
    set.length[0][24] = -1;
    return set;
}

constexpr CodeLengthSet kCodeLengths = MakeCodeLengths();

constexpr int32_t kMaxRunForAmplitude[kVLCMaxAmplitude + 1] = {
    61, 14, 10, 8, 4, 4, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

constexpr int16_t kRunLimits[23] = {61, 14, 10, 8, 4, 4, 3, 3, 2, 2, 2, 2,
                                    1,  1,  1,  1, 1, 1, 0, 0, 0, 0, 0};

// The constants agree with the rows: for amplitudes 1..24 the largest run with a row.
constexpr bool MaxRunsAgreeWithRows() {
    // Starts at 1, so the entry 61 for amplitude 0 is not compared with the rows. The inner loop
    // overwrites best as r rises and so ends with the largest run.
    for (int32_t a = 1; a <= kVLCMaxAmplitude; ++a) {
        int32_t best = -1;
        for (int32_t r = 0; r <= kVLCMaxRun; ++r)
            if (kConstRows.pairRow[r][a] >= 0) best = r;
        if (best != kMaxRunForAmplitude[a]) return false;
        if (a < 23 && best != kRunLimits[a]) return false;
    }
    return true;
}
static_assert(MaxRunsAgreeWithRows());
static_assert(CodeOf(0, 1).bits == 0b000 && CodeOf(0, 1).length == 3);
static_assert(CodeOf(0, 100).bits == 0b1111111011001000u && CodeOf(0, 100).length == 16);
// A split pair: (0, 0) is 11111001110 in 11 bits, (0, 18) is 111101011 plus sign 0 in 10 bits, 21
// bits in all.
static_assert(CodeOf(1, 18).bits == 0b111110011101111010110u && CodeOf(1, 18).length == 21);
static_assert(CodeOf(62, 255).length == 29);

// ---------------------------------------------------------------------------------------------
// Run-time helpers over parsed rows.

// Value and length of a row's code string (characters up to the end mark).
bool RowCode(const VLCRow& row, uint32_t* value, int32_t* length) {
    uint32_t v = 0;
    int32_t n = 0;
    for (size_t i = 0; i < sizeof row.code; ++i) {
        const char c = row.code[i];
        if (c == 'e' || c == '\0') break;
        if (c != '0' && c != '1') return false;
        v = v * 2 + static_cast<uint32_t>(c - '0');
        ++n;
    }
    // A row that was zeroed and not set since has no code characters, so n is 0 and the table
    // builders skip it. The outputs are written only on success.
    if (n == 0 || n > 16) return false;
    *value = v;
    *length = n;
    return true;
}

// Only the first letter decides, and case matters: "EOB" is the end of block, "s" a signed code.
// Null or an unknown letter gives the unset kind, which AddCode and SetRow refuse.
int32_t KindFromText(const char* kind) {
    if (kind == nullptr) return kVLCKindUnset;
    switch (kind[0]) {
        case 'E':
            return kVLCKindEndOfBlock;
        case 'a':
            return kVLCKindAmplitudeEscape;
        case 'r':
            return kVLCKindRunEscape;
        case 's':
            return kVLCKindSigned;
        case 'z':
            return kVLCKindZeroRun;
        default:
            return kVLCKindUnset;
    }
}

// Valid code text: 1 to 15 characters 0 and 1 (room for the end mark in a row).
bool ValidCodeText(const char* code) {
    if (code == nullptr) return false;
    size_t n = 0;
    for (; code[n] != '\0'; ++n) {
        if (code[n] != '0' && code[n] != '1') return false;
        if (n >= 15) return false;
    }
    return n > 0;
}

// Returns null both when allocation is not allowed and when memory runs out, so callers handle the
// two alike.
VLCTreeNode* NewNode() {
    if (!segment_tables_detail::AllocationAllowed()) return nullptr;
    return new (std::nothrow) VLCTreeNode();
}

// The recursion is at most 15 levels below the root, because AddCode accepts no code longer than
// 15 characters.
void DeleteTree(VLCTreeNode* node) {
    if (node == nullptr) return;
    DeleteTree(node->child0);
    DeleteTree(node->child1);
    delete node;
}

// Writes n bits of value (most significant first) at position; SetBit refuses bits outside.
void PutBits(BitArray* bits, int32_t position, uint32_t value, int32_t n) {
    for (int32_t i = 0; i < n; ++i) bits->SetBit(((value >> (n - 1 - i)) & 1u) != 0, position + i);
}

uint32_t ReadBits(const BitArray* bits, int32_t position, int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i) v = (v << 1) | (bits->GetBit(position + i) ? 1u : 0u);
    return v;
}

// The code of kind 's' or 'z' or end of block at the top of the n-bit value v (its sign bit
// included): true with run, signed amplitude and length when one lies whole within the n bits.
struct ConstDecoded {
    bool found;
    bool endOfBlock;
    int32_t run;
    int32_t amplitude;
    int32_t length;
};

// v must have no bits above the low n, or the comparisons with the row values fail. Escape rows
// are skipped, so a generic escape is reported as not found, yet (6, 0), (7, 0), (0, 23) and (0,
// 24) are still matched by their own rows when n is large enough.
constexpr ConstDecoded DecodeConstCode(uint32_t v, int32_t n) {
    if (n >= 4 && (v >> (n - 4)) == 0b0110u) return {true, true, 0, 0, 4};
    for (const ConstRow& row : kConstRows.rows) {
        if (row.kind != 's' && row.kind != 'z') continue;
        const int32_t length = row.length + (row.kind == 's' ? 1 : 0);
        // The length test has to come first: it keeps both shift counts from going negative when
        // few bits are left, including n = 0.
        if (length > n || (v >> (n - row.length)) != row.value) continue;
        int32_t amplitude = row.amplitude;
        if (row.kind == 's' && ((v >> (n - length)) & 1u) != 0) amplitude = -amplitude;
        return {true, false, row.run, amplitude, length};
    }
    return {false, false, 0, 0, 0};
}

constexpr VLCPairEntry SingleEntry(const ConstDecoded& c) {
    VLCPairEntry e{};
    if (!c.found || c.endOfBlock) return e;  // length 0: decoded alone
    e.length = static_cast<uint8_t>(c.length);
    e.run = static_cast<uint8_t>(c.run);
    // Offset of the last coefficient from the current position. With a single code that is just
    // its run.
    e.last = e.run;
    e.count = 1;
    e.amplitude = static_cast<int16_t>(c.amplitude);
    e.amplitude2 = e.amplitude;
    return e;
}

// Packs up to two codes into one lookup. An entry of length 0 means that no ordinary code lies
// whole at the top of the index, or that an end of block does. A second code that is an end of
// block, an escape or cut off leaves the entry with the first code alone.
constexpr VLCPairDecodeTable MakePairDecodeTable() {
    VLCPairDecodeTable t{};
    constexpr int32_t n = kVLCPairIndexBits;
    for (uint32_t v = 0; v < (1u << n); ++v) {
        const ConstDecoded first = DecodeConstCode(v, n);
        VLCPairEntry& e = t.entries[v];
        e = SingleEntry(first);
        if (e.length == 0) continue;
        const int32_t rest = n - first.length;
        // The bits of the first code are masked off because DecodeConstCode compares all bits
        // above the code it tests. When rest is 0 the value is 0 and nothing is found.
        const ConstDecoded second = DecodeConstCode(v & ((1u << rest) - 1u), rest);
        if (!second.found || second.endOfBlock) continue;
        e.length = static_cast<uint8_t>(first.length + second.length);
        // The second coefficient sits after the first one and its own zeros, hence the 1. Bits 000
        // then 0101 give (0, 1) and (0, -2): length 3 + 4 = 7 and last 0 + 1 + 0 = 1.
        e.last = static_cast<uint8_t>(first.run + 1 + second.run);
        e.count = 2;
        e.amplitude2 = static_cast<int16_t>(second.amplitude);
    }
    return t;
}

constexpr VLCLongRunDecodeTable MakeLongRunDecodeTable() {
    VLCLongRunDecodeTable t{};
    for (uint32_t i = 0; i < static_cast<uint32_t>(kVLCLongRunTableSize); ++i) {
        VLCWindowEntry& e = t.entries[i];
        // Indexes past the ordinary long codes belong to the run escape. After the leading 1111
        // its nine remaining bits are 110 and the 6-bit run, so the low six index bits are the run
        // and the length is 13.
        if (i >= static_cast<uint32_t>(kVLCLongTableSize)) {
            e = {13, static_cast<uint8_t>(i & 63u), 0};
            continue;
        }
        // The code starts 1111, then the nine index bits.
        const ConstDecoded c = DecodeConstCode((0xFu << 9) | i, 13);
        if (c.found && !c.endOfBlock) {
            e = {static_cast<uint8_t>(c.length), static_cast<uint8_t>(c.run),
                 static_cast<int16_t>(c.amplitude)};
        }
    }
    return t;
}

}  // namespace

constexpr VLCEncodeTableSet VLCEncodeTables = MakeEncodeTables();
constexpr VLCPairDecodeTable VLCPairDecodeLUT = MakePairDecodeTable();
constexpr VLCLongRunDecodeTable VLCLongRunDecodeLUT = MakeLongRunDecodeTable();

// ---------------------------------------------------------------------------------------------
// VLCTable

VLCTable::VLCTable() : root(nullptr), rootAlias(nullptr) {
    // The root may be null if allocation fails. The object stays usable in that state, because
    // AddCode returns 0 and DecodeSymbol returns -1 without a root.
    root = NewNode();
    rootAlias = root;
    // RowCode refuses zeroed rows, so rows not yet set are passed over by the table builders.
    std::memset(rows, 0, sizeof rows);
    for (auto& byRun : rowIndex)
        for (auto& e : byRun) e = -1;
    ResetLengthTables();
}

VLCTable::~VLCTable() {
    DeleteTree(root);
    root = nullptr;
    rootAlias = nullptr;
}

// Bit 0 of flags also frees the object's memory, which must then have come from the global
// operator new. With the bit clear, only the destructor runs and the storage stays with its owner.
VLCTable* VLCTable::DeletingDestructor(uint32_t flags) {
    this->~VLCTable();
    if (flags & 1u) ::operator delete(this);
    return this;
}

// The lengths come from the constant rows and not from SetRow, so they are complete before any row
// has been parsed. The writers need the matching rowIndex entry too.
void VLCTable::ResetLengthTables() {
    for (auto& byRun : codeLength)
        for (auto& e : byRun) e = -1;
    std::memcpy(maxRunForAmplitude, kMaxRunForAmplitude, sizeof maxRunForAmplitude);
    std::memcpy(codeLength, kCodeLengths.length, sizeof codeLength);
}

int32_t VLCTable::GetRow(VLCRow* out, int32_t i) const {
    if (out == nullptr || i < 0 || i >= kVLCRowCount) return 0;
    *out = rows[i];
    return 1;
}

// Walks the tree from the root, 1 to child1 and 0 to child0, making nodes that are not there yet.
// Returns 1 on success and 0 on refusal. If an allocation fails midway, the nodes already made
// stay in the tree and are freed with it.
int32_t VLCTable::AddCode(const char* code, const char* kind, int32_t run, int32_t amplitude) {
    const int32_t k = KindFromText(kind);
    if (root == nullptr || k == kVLCKindUnset || !ValidCodeText(code)) return 0;
    VLCTreeNode* node = root;
    for (const char* p = code; *p != '\0'; ++p) {
        // Each node on the way becomes internal, even one that was the end of a shorter code. A
        // code must therefore be added after the longer codes that begin with it.
        node->kind = kVLCKindInternal;
        VLCTreeNode*& child = (*p == '1') ? node->child1 : node->child0;
        if (child == nullptr) {
            child = NewNode();
            if (child == nullptr) return 0;
        }
        node = child;
    }
    // For the escapes this turns an internal node into a leaf. Its children remain for DeleteTree,
    // but DecodeSymbol stops here and reads the payload instead, with the same result: 1111110
    // followed by 000110 is run 6, just as the row for (6, 0) says.
    node->kind = k;
    switch (k) {
        case kVLCKindAmplitudeEscape:
            node->run = 0;
            node->amplitude = -1;
            break;
        case kVLCKindRunEscape:
            node->run = -1;
            node->amplitude = 0;
            break;
        case kVLCKindSigned:
        case kVLCKindZeroRun:
            node->run = run;
            node->amplitude = amplitude;
            break;
        default:  // end of block: run and amplitude stay as they are
            break;
    }
    return 1;
}

// Fills one row for the writers and the table builders; the tree is not touched, so AddCode has to
// be called as well. Returns 1 on success, 0 if the index, kind or code is refused.
int32_t VLCTable::SetRow(int32_t i, const char* code, const char* kind, int32_t run,
                         int32_t amplitude) {
    const int32_t k = KindFromText(kind);
    if (i < 0 || i >= kVLCRowCount || k == kVLCKindUnset || !ValidCodeText(code)) return 0;
    VLCRow& row = rows[i];
    const size_t n = std::strlen(code);  // 1..15, checked above
    std::memcpy(row.code, code, n);
    // The end mark tells RowCode where the code stops, and clearing the rest removes what a longer
    // earlier code left behind.
    row.code[n] = 'e';
    std::memset(row.code + n + 1, 0, sizeof row.code - n - 1);
    row.amplitude = amplitude;
    row.run = run;
    row.kind = k;
    // The escape rows with -1 and the end of block with 254 are outside these ranges, so they get
    // a row but no index entry. If a pair is set twice, the later row wins.
    if (run >= 0 && run <= kVLCMaxRun && amplitude >= 0 && amplitude <= kVLCMaxAmplitude)
        rowIndex[run][amplitude] = i;
    return 1;
}

// Splits one text row into its four fields. run and amplitude are written only on success, whereas
// code and kind may already have been changed when the row is refused.
bool VLCTable::ScanRow(const char* text, char* code, size_t codeSize, char* kind, size_t kindSize,
                       int32_t* run, int32_t* amplitude) const {
    if (text == nullptr || code == nullptr || kind == nullptr || run == nullptr ||
        amplitude == nullptr || codeSize < 2 || kindSize < 2 || codeSize > 4096 || kindSize > 4096)
        return false;
    char format[64];
    // The field widths are one less than the buffers, to leave room for the terminating zero: two
    // 64-byte buffers give "%d %d %63s%n %63s%n". The upper limit on the sizes keeps the built
    // format within its 64 characters.
    std::snprintf(format, sizeof format, "%%d %%d %%%zus%%n %%%zus%%n", codeSize - 1, kindSize - 1);
    int r = 0, a = 0, codeEnd = -1, kindEnd = -1;
    // %n stores how far the scan has come and is not counted in the result, so a full row returns
    // 4. The end positions start at -1 to show when one was not reached.
    if (std::sscanf(text, format, &r, &a, code, &codeEnd, kind, &kindEnd) != 4) return false;
    // A field that filled its buffer without reaching a blank was cut short: refuse the row.
    if (codeEnd < 0 || kindEnd < 0) return false;
    const char afterCode = text[codeEnd];
    const char afterKind = text[kindEnd];
    if (afterCode != ' ' && afterCode != '\t') return false;
    if (afterKind != '\0' && afterKind != ' ' && afterKind != '\t' && afterKind != '\n' &&
        afterKind != '\r')
        return false;
    *run = r;
    *amplitude = a;
    return true;
}

// End of file, a read error and a row refused by ScanRow all return false, so the caller cannot
// tell them apart from the result.
bool VLCTable::ReadRowFromFile(FILE* file, char* code, size_t codeSize, char* kind, size_t kindSize,
                               int32_t* run, int32_t* amplitude) const {
    if (file == nullptr) return false;
    char line[256];
    if (std::fgets(line, sizeof line, file) == nullptr) return false;
    return ScanRow(line, code, codeSize, kind, kindSize, run, amplitude);
}

// Returns 0 when n bits fit before end. Otherwise the answer tells whether the 4 bits of an
// end-of-block code still fit, which EncodePair uses to close the block. The sums are done in 64
// bits so that a large position cannot overflow.
int32_t VLCTable::CheckFit(int32_t position, int32_t end, int32_t n) const {
    if (static_cast<int64_t>(position) + n <= end) return 0;
    return (static_cast<int64_t>(end) - position >= 4) ? kVLCNoFitRoomForEOB : kVLCNoFitFull;
}

// Returns the position after the symbol, or -1 if the bits run out or lead to no code; the outputs
// are untouched on -1. Bits 01111 walk to the node of 0111, and the last 1 is the sign, so the
// result is run 1, amplitude -1 and position + 5.
int32_t VLCTable::DecodeSymbol(const BitArray* bits, int32_t position, int32_t* amplitude,
                               int32_t* run) const {
    if (bits == nullptr || amplitude == nullptr || run == nullptr || position < 0 ||
        root == nullptr)
        return -1;
    const int32_t count = bits->BitCount();
    const VLCTreeNode* node = root;
    int32_t pos = position;
    // The bounds test comes before each bit is read. A leaf ends the walk even if it has children,
    // which is what makes the escapes work.
    while (node->kind == kVLCKindInternal) {
        if (pos >= count) return -1;
        node = bits->GetBit(pos) ? node->child1 : node->child0;
        ++pos;
        if (node == nullptr) return -1;
    }
    switch (node->kind) {
        case kVLCKindSigned:
            if (pos >= count) return -1;
            *amplitude = bits->GetBit(pos) ? -node->amplitude : node->amplitude;
            *run = node->run;
            return pos + 1;
        case kVLCKindAmplitudeEscape: {
            // After the 7 prefix bits the payload is 8 bits of magnitude and a sign bit. All nine
            // must be present before any is read.
            if (static_cast<int64_t>(pos) + 9 > count) return -1;
            const int32_t magnitude = static_cast<int32_t>(ReadBits(bits, pos, 8));
            *amplitude = bits->GetBit(pos + 8) ? -magnitude : magnitude;
            *run = 0;
            return pos + 9;
        }
        case kVLCKindRunEscape:
            if (static_cast<int64_t>(pos) + 6 > count) return -1;
            *run = static_cast<int32_t>(ReadBits(bits, pos, 6));
            *amplitude = 0;
            return pos + 6;
        case kVLCKindZeroRun:
            *amplitude = 0;
            *run = node->run;
            return pos;
        case kVLCKindEndOfBlock:
            *amplitude = 0;
            *run = 254;
            return pos;
        default:
            return -1;
    }
}

// Does not check for room: it returns position + 4 even where SetBit refused a bit. EncodePair
// calls it only after CheckFit has found at least 4 bits free.
int32_t VLCTable::WriteEndOfBlock(BitArray* bits, int32_t position) {
    if (bits == nullptr) return -1;
    PutBits(bits, position, 0b0110, 4);
    return position + 4;
}

int32_t VLCTable::WriteRunEscape(BitArray* bits, int32_t position, int32_t run, int32_t end) {
    if (bits == nullptr || run < 0 || run > 63) return -1;
    if (end > bits->BitCount()) end = bits->BitCount();
    const int32_t fit = CheckFit(position, end, 13);
    if (fit != 0) return fit;
    PutBits(bits, position, 0b1111110u, 7);
    PutBits(bits, position + 7, static_cast<uint32_t>(run), 6);
    return position + 13;
}

// Writes any magnitude up to 255 with 16-bit escapes only. A negative run writes nothing and
// returns the position unchanged.
int32_t VLCTable::WriteAmplitudeEscape(BitArray* bits, int32_t position, int32_t amplitude,
                                       int32_t run, int32_t end) {
    if (run < 0) return position;
    const int32_t magnitude = amplitude < 0 ? -amplitude : amplitude;
    if (bits == nullptr || magnitude > 255 || run > 63) return -1;
    if (end > bits->BitCount()) end = bits->BitCount();
    // One escape for each leading zero and one for the amplitude. All of them are checked together
    // so that nothing is written unless the whole pair fits. (1, 100) takes 32 bits here, against
    // 27 in the constant encoder tables, which send the zero with the shorter (0, 0) code.
    const int32_t n = 16 * (run + 1);
    const int32_t fit = CheckFit(position, end, n);
    if (fit != 0) return fit;
    // The run as zero-amplitude escapes (one zero coefficient each), then the amplitude.
    int32_t pos = position;
    for (int32_t i = 0; i < run; ++i, pos += 16) PutBits(bits, pos, 0x7Fu << 9, 16);
    // Prefix, magnitude and sign from the top down. For -100 this is 0xFE00 | 0xC8 | 1 = 0xFEC9.
    const uint32_t code =
        (0x7Fu << 9) | (static_cast<uint32_t>(magnitude) << 1) | (amplitude < 0 ? 1u : 0u);
    PutBits(bits, pos, code, 16);
    return pos + 16;
}

// Takes the amplitude as a magnitude, with the sign passed in negative. Returns the position after
// the code, -1 if the pair has no row, or the no-fit result from CheckFit.
int32_t VLCTable::WriteCode(BitArray* bits, int32_t position, int32_t amplitude, int32_t run,
                            bool negative, int32_t end) {
    if (bits == nullptr || run < 0 || run > kVLCMaxRun || amplitude < 0 ||
        amplitude > kVLCMaxAmplitude)
        return -1;
    const int32_t i = rowIndex[run][amplitude];
    if (i < 0 || i >= kVLCRowCount) return -1;
    uint32_t value = 0;
    int32_t length = 0;
    if (!RowCode(rows[i], &value, &length)) return -1;
    if (end > bits->BitCount()) end = bits->BitCount();
    const int32_t n = length + (amplitude != 0 ? 1 : 0);
    const int32_t fit = CheckFit(position, end, n);
    if (fit != 0) return fit;
    PutBits(bits, position, value, length);
    if (amplitude != 0) bits->SetBit(negative, position + length);
    return position + n;
}

// Writes a pair with its own code if it has one, and otherwise splits it into a zero run and a (0,
// amplitude) code. Magnitudes above 24 are refused, which also keeps the lookups in hasCode within
// the tables.
int32_t VLCTable::WritePair(BitArray* bits, int32_t position, int32_t amplitude, int32_t run,
                            int32_t end) {
    const int32_t magnitude = amplitude < 0 ? -amplitude : amplitude;
    if (bits == nullptr || run < 0 || run > 63 || magnitude > kVLCMaxAmplitude) return -1;
    const bool negative = amplitude < 0;
    // Both tables must agree: codeLength lacks (0, 24), and rowIndex lacks the zero runs from 8 to
    // 15, which have to go through WriteRunEscape.
    auto hasCode = [this](int32_t r, int32_t a) {
        return r <= kVLCMaxRun && codeLength[r][a] != -1 && rowIndex[r][a] >= 0;
    };
    if (magnitude == 0) {
        if (hasCode(run, 0)) return WriteCode(bits, position, 0, run, false, end);
        return WriteRunEscape(bits, position, run, end);
    }
    if (hasCode(run, magnitude)) return WriteCode(bits, position, magnitude, run, negative, end);
    // A run without a code of its own for this amplitude: run zeros, then (0, amplitude).
    if (!hasCode(0, magnitude)) return -1;
    // run is at least 1 here, since run 0 with a code has returned above and run 0 without one was
    // refused, so run - 1 is a valid index. 13 is the length of the run escape.
    const int32_t zeroLength = hasCode(run - 1, 0) ? codeLength[run - 1][0] : 13;
    const int32_t n = zeroLength + codeLength[0][magnitude];
    if (end > bits->BitCount()) end = bits->BitCount();
    // The total is checked before the first half is written; otherwise a zero run could be left in
    // the stream without its amplitude. For (2, 12) the total is 11 for (1, 0) plus 9 for (0, 12),
    // 20 bits.
    const int32_t fit = CheckFit(position, end, n);
    if (fit != 0) return fit;
    const int32_t mid = WritePair(bits, position, 0, run - 1, end);
    if (mid < 0) return mid;
    return WriteCode(bits, mid, magnitude, 0, negative, end);
}

// Chooses the form for a pair and closes the block when the pair no longer fits. Returns the next
// position, or a failure result if the input is out of range or fewer than 4 bits are left.
int32_t VLCTable::EncodePair(BitArray* bits, int32_t position, int32_t amplitude, int32_t run,
                             int32_t end) {
    const int32_t magnitude = amplitude < 0 ? -amplitude : amplitude;
    if (bits == nullptr || magnitude > 255 || run < 0 || run > 63) return -1;
    int32_t result;
    // For runs 6 and 7 the escape has exactly the bits of their text rows, so the choice does not
    // change the stream. From run 8 up it is the only form.
    if (amplitude == 0 && run >= 6)
        result = WriteRunEscape(bits, position, run, end);
    else if (magnitude >= 23)
        result = WriteAmplitudeEscape(bits, position, amplitude, run, end);
    else
        result = WritePair(bits, position, amplitude, run, end);
    // The pair is dropped and an end of block takes its place. Returning end makes a later call
    // that starts there with the same end find no room, so nothing is written after the end of
    // block.
    if (result == kVLCNoFitRoomForEOB) {
        WriteEndOfBlock(bits, position);
        return end;
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Parse and table steps.

int32_t ParseVLCTable(VLCTable* table) {
    // Returns 0 on success and 1 on failure, the reverse of AddCode and SetRow. After a failure
    // the table keeps the rows added so far.
    if (table == nullptr) return 1;
    for (int32_t t = 0; t < kVLCTextRowCount; ++t) {
        char code[64];
        char kind[64];
        int32_t run = 0;
        int32_t amplitude = 0;
        if (!table->ScanRow(VLCTextTable[t], code, sizeof code, kind, sizeof kind, &run,
                            &amplitude))
            return 1;
        if (!table->AddCode(code, kind, run, amplitude)) return 1;
        // From the third text row on, rows move up by one place, which leaves row 2 free of text
        // rows.
        if (!table->SetRow(t < 2 ? t : t + 1, code, kind, run, amplitude)) return 1;
        // The end of block is not among the text rows and is added by hand. Its 254 values go into
        // the row only, since AddCode does not store them in the node.
        if (t == 1) {
            if (!table->AddCode("0110", "EOB", 254, 254)) return 1;
            if (!table->SetRow(kVLCEndOfBlockRow, "0110", "EOB", 254, 254)) return 1;
        }
    }
    return 0;
}

namespace {

// Stores e at every index of a 256-entry prefix table whose top bits are code v of n bits,
// the table indexed by `bits` bits of the window from which it keeps the low eight.
void FillPrefixEntries(VLCPrefixEntry (&table)[256], uint32_t v, int32_t n, int32_t bits,
                       const VLCPrefixEntry& e) {
    // A code shorter than the index owns every index that starts with it. With 8 bits, 1101000
    // fills 208 and 209; with 12 bits, 111100000 gives 0xF00, whose low eight bits are 0, and
    // fills 0 to 7.
    const uint32_t first = (v << (bits - n)) & 0xFFu;
    const uint32_t count = 1u << (bits - n);
    for (uint32_t k = 0; k < count && first + k < 256; ++k) table[first + k] = e;
}

// Prefix entry of a code of n bits: the length with the sign bit, unless it has none.
VLCPrefixEntry PrefixEntry(int32_t n, uint8_t run, uint8_t amplitude, bool unsignedCode) {
    return unsignedCode ? VLCPrefixEntry{static_cast<uint8_t>(n), run, amplitude, 0}
                        : VLCPrefixEntry{static_cast<uint8_t>(n + 1), run, amplitude, 1};
}

}  // namespace

// Returns 1 when the tables are filled and 0 without a table. Entries that no code reaches keep
// 0xFF in every byte, so a length of 0xFF means that no code was stored there.
int32_t FillPrefixDecodeTables() {
    const VLCTable* table = segmentVLCTable;
    if (table == nullptr) return 0;
    std::memset(VLCDecodeLUT.VLCPrefixTable8, 0xFF, sizeof VLCDecodeLUT.VLCPrefixTable8);
    std::memset(VLCDecodeLUT.VLCPrefixTable12, 0xFF, sizeof VLCDecodeLUT.VLCPrefixTable12);
    for (int32_t i = 0; i < kVLCRowCount; ++i) {
        VLCRow row;
        uint32_t v = 0;
        int32_t n = 0;
        if (!table->GetRow(&row, i) || !RowCode(row, &v, &n)) continue;
        const uint8_t run = static_cast<uint8_t>(row.run);
        const uint8_t amplitude = static_cast<uint8_t>(row.amplitude);
        // Values below 240 are the codes of up to 8 bits. The two escapes, 126 and 127 in 7 bits,
        // are among them: they fill 252 to 255, with their -1 stored as 0xFF.
        if (v < 240) {
            if (n > 8) continue;
            FillPrefixEntries(VLCDecodeLUT.VLCPrefixTable8, v, n, 8,
                              PrefixEntry(n, run, amplitude, row.kind == kVLCKindEndOfBlock));
        } else if (v <= 4031) {
            if (n > 12) continue;
            FillPrefixEntries(VLCDecodeLUT.VLCPrefixTable12, v, n, 12,
                              PrefixEntry(n, run, amplitude, row.kind == kVLCKindZeroRun));
        }
    }
    return 1;
}

namespace {

// Stores a window entry pair, refusing an index outside its table.
bool PutWindow(VLCWindowCode* codes, VLCWindowEntry* entries, uint32_t size, uint32_t index,
               uint32_t run, int32_t length, int32_t amplitude, uint32_t entryRun) {
    if (index >= size) return false;
    // Run in the upper four bits and length in the lower four, cut to one byte. For the end of
    // block, 254 * 16 + 4 is 0xFE4 and leaves 0xE4, which is why entries takes a separate run of
    // its own.
    codes[index] =
        VLCWindowCode{static_cast<uint8_t>((run * 16 + static_cast<uint32_t>(length)) & 0xFFu),
                      static_cast<int8_t>(amplitude)};
    entries[index] = VLCWindowEntry{static_cast<uint8_t>(length), static_cast<uint8_t>(entryRun),
                                    static_cast<int16_t>(amplitude)};
    return true;
}

// Fills 2 * half entries from first: the positive form, then the negative form.
bool PutSignedRange(VLCWindowCode* codes, VLCWindowEntry* entries, uint32_t size, uint32_t first,
                    uint32_t half, uint32_t run, int32_t length, int32_t amplitude) {
    // The whole range is checked first, so a range that does not fit writes nothing. The sign is
    // the bit right after the code, so the upper half of the range holds the negative amplitudes.
    if (static_cast<uint64_t>(first) + 2ull * half > size) return false;
    for (uint32_t k = 0; k < half; ++k) {
        PutWindow(codes, entries, size, first + k, run, length, amplitude, run);
        PutWindow(codes, entries, size, first + half + k, run, length, -amplitude, run);
    }
    return true;
}

}  // namespace

// Stops at the first row that does not fit its window, leaving the tables partly filled and the
// class table unwritten. A return of kDVOk is needed before the lookups can be used.
int32_t FillWindowDecodeTables() {
    const VLCTable* table = segmentVLCTable;
    if (table == nullptr) return kDVErrNotInitialized;
    VLCDecodeLUTSet& lut = VLCDecodeLUT;
    // 0xFF marks an index without a code. No stored code can look like it, because its low four
    // bits would mean length 15 and the longest length stored here is 13.
    for (auto& e : lut.VLCShortCodeTable) e.runLength = 0xFF;
    for (auto& e : lut.VLCLongCodeTable) e.runLength = 0xFF;
    for (int32_t i = 0; i < kVLCRowCount; ++i) {
        VLCRow row;
        uint32_t v = 0;
        int32_t n = 0;
        if (!table->GetRow(&row, i) || !RowCode(row, &v, &n)) continue;
        const uint32_t r = static_cast<uint32_t>(row.run);
        const int32_t a = row.amplitude;
        if (v < 240) {
            if (row.kind == kVLCKindSigned) {
                if (n > 8) return kDVErrInvalidSymbolIndex;
                // The index is 9 bits, a code of up to 8 bits and its sign. For (0, 1), code 00,
                // first is 0 and half is 64: indexes 0 to 63 hold +1 and 64 to 127 hold -1, all
                // with length 3.
                if (!PutSignedRange(lut.VLCShortCodeTable, lut.VLCShortCodeEntries,
                                    kVLCShortTableSize, v << (9 - n), 1u << (8 - n), r, n + 1, a))
                    return kDVErrInvalidSymbolIndex;
            } else if (row.kind == kVLCKindEndOfBlock) {
                if (n > 9) return kDVErrInvalidSymbolIndex;
                // The end of block has no sign bit, so its whole range gets one value: 0110 fills
                // indexes 192 to 223.
                const uint32_t first = v << (9 - n);
                const uint32_t count = 1u << (9 - n);
                if (first + count > static_cast<uint32_t>(kVLCShortTableSize))
                    return kDVErrInvalidSymbolIndex;
                for (uint32_t k = 0; k < count; ++k)
                    PutWindow(lut.VLCShortCodeTable, lut.VLCShortCodeEntries, kVLCShortTableSize,
                              first + k, r, n, 127, 96);
            }
        } else {
            // Every code in this branch starts with 1111, so those four bits are dropped and the
            // index is the nine bits after them.
            const uint32_t rest = v & ((1u << (n - 4)) - 1u);
            // The bound leaves out (0, 23) and (0, 24), whose 15-bit codes would fail the length
            // test below. Their bits belong to the amplitude escape class.
            if (row.kind == kVLCKindSigned && v < 0x7F17) {
                if (n > 12) return kDVErrInvalidSymbolIndex;
                if (!PutSignedRange(lut.VLCLongCodeTable, lut.VLCLongCodeEntries, kVLCLongTableSize,
                                    rest << (13 - n), 1u << (12 - n), r, n + 1, a))
                    return kDVErrInvalidSymbolIndex;
            } else if (row.kind == kVLCKindZeroRun && v < 0x1F86) {
                if (n > 13) return kDVErrInvalidSymbolIndex;
                // (1, 0), code 11111001111, leaves rest = 79 and fills 316 to 319. The codes for
                // (6, 0) and (7, 0) are kept out by the bound above, as they would land at 390 and
                // 391, beyond 383, the last index the other codes use.
                const uint32_t first = rest << (13 - n);
                const uint32_t count = 1u << (13 - n);
                if (first + count > static_cast<uint32_t>(kVLCLongTableSize))
                    return kDVErrInvalidSymbolIndex;
                for (uint32_t k = 0; k < count; ++k)
                    PutWindow(lut.VLCLongCodeTable, lut.VLCLongCodeEntries, kVLCLongTableSize,
                              first + k, r, n, 0, r);
            }
        }
    }
    // The first byte of the window selects the decoding path. 0x60 to 0x6F start with 0110, 0xFC
    // and 0xFD with 1111110, and 0xFE and 0xFF with 1111111; the other bytes from 0xF0 up are long
    // codes.
    for (uint32_t b = 0; b < 256; ++b) {
        uint8_t c = kVLCClassShort;
        if (b >= 0x60 && b <= 0x6F)
            c = kVLCClassEndOfBlock;
        else if (b >= 0xF0 && b <= 0xFB)
            c = kVLCClassLong;
        else if (b == 0xFC || b == 0xFD)
            c = kVLCClassRunEscape;
        else if (b >= 0xFE)
            c = kVLCClassAmplitudeEscape;
        lut.VLCCodeClassTable[b] = c;
    }
    return kDVOk;
}

// Returns 1 when the tables are built and 0 without a table. Entries in VLCCodeWords follow the
// row order.
int32_t BuildVLCEncodeTables() {
    const VLCTable* table = segmentVLCTable;
    if (table == nullptr) return 0;
    std::memset(VLCCodeWords, 0, sizeof VLCCodeWords);
    std::memset(VLCCodeWordLengths, 0xFF, sizeof VLCCodeWordLengths);
    std::memset(VLCCodeWordIndex, 0xFF, sizeof VLCCodeWordIndex);
    std::memset(VLCPairLengths, 0xFF, sizeof VLCPairLengths);
    std::memset(VLCPairCodes, 0, sizeof VLCPairCodes);
    uint32_t k = 0;
    for (int32_t i = 0; i < kVLCRowCount; ++i) {
        VLCRow row;
        uint32_t v = 0;
        int32_t n = 0;
        if (!table->GetRow(&row, i) || !RowCode(row, &v, &n)) continue;
        const int32_t r = row.run;
        const int32_t a = row.amplitude;
        // Drops the end of block and both escapes before their run or amplitude is used as an
        // index.
        if (r < 0 || r > kVLCMaxRun || a < 0 || a > kVLCMaxAmplitude) continue;
        if (row.kind == kVLCKindSigned) {
            if (k + 2 > 190) break;
            VLCCodeWords[k] = 2 * v;
            VLCCodeWords[k + 1] = 2 * v + 1;
            VLCCodeWordLengths[k] = VLCCodeWordLengths[k + 1] = static_cast<uint32_t>(n + 1);
            VLCPairCodes[r][a] = (static_cast<uint32_t>(n + 1) << 16) + 2 * v;
            VLCPairLengths[r][a] = static_cast<uint8_t>(n + 1);
            VLCCodeWordIndex[r][a] = k;
            k += 2;
        } else if (row.kind == kVLCKindZeroRun) {
            if (k + 1 > 190) break;
            VLCCodeWords[k] = v;
            VLCCodeWordLengths[k] = static_cast<uint32_t>(n);
            VLCPairCodes[r][a] = (static_cast<uint32_t>(n) << 16) + v;
            VLCPairLengths[r][a] = static_cast<uint8_t>(n);
            VLCCodeWordIndex[r][a] = k;
            k += 1;
        }
    }
    for (int32_t r = 1; r <= kVLCMaxRun; ++r) {
        // Set before the inner loop so that the next run can build on it: a split pair of run r
        // needs the length of (r - 1, 0). For that reason r has to rise.
        if (r >= 6) VLCPairLengths[r][0] = 13;
        for (int32_t a = 0; a <= kVLCMaxAmplitude; ++a) {
            if (VLCPairLengths[r][a] != 0xFF) continue;
            if (VLCPairLengths[r - 1][0] == 0xFF || VLCPairLengths[0][a] == 0xFF) continue;
            // Same split as in WritePair. (2, 12) has no row, so its length is 11 for (1, 0) plus
            // 9 for (0, 12), 20 bits.
            VLCPairLengths[r][a] =
                static_cast<uint8_t>(VLCPairLengths[r - 1][0] + VLCPairLengths[0][a]);
        }
    }
    // From amplitude 23 on the entry is -1, matching the point where EncodePair changes to the
    // amplitude escape.
    for (int32_t a = 0; a < 256; ++a) VLCRunLimitTable[a] = a < 23 ? kRunLimits[a] : int16_t{-1};
    return 1;
}

/*
 * Checks the variable-length code tables of the DV codec against a second, deliberately simple
 * decoder that works on strings of '0' and '1'. The text rows are parsed once, turned into a
 * prefix code by Prefixes, and matched by MatchPrefix and DecodeStream; library tables, tree and
 * writers are then compared with what these give. Tests on the VLCTablesTest fixture need
 * InitSegmentCodecTables to have run, since they read the shared table and the lookup tables. The
 * others use the constant tables and text or build their own table object. Throughout, a pair
 * (run, amplitude) means that many zeros followed by one value.
 */
#include "dv/segment/vlc_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dv/segment/bit_array.h"
#include "dv/segment/quant_tables.h"

namespace {

// The DV code as stated in its text rows, kept here independently of the library's copy.
const char* const kTextRows[94] = {
    "0 1 00 s",
    "0 2 010 s",
    "1 1 0111 s",
    "0 3 1000 s",
    "0 4 1001 s",
    "2 1 10100 s",
    "1 2 10101 s",
    "0 5 10110 s",
    "0 6 10111 s",
    "3 1 110000 s",
    "4 1 110001 s",
    "0 7 110010 s",
    "0 8 110011 s",
    "5 1 1101000 s",
    "6 1 1101001 s",
    "2 2 1101010 s",
    "1 3 1101011 s",
    "1 4 1101100 s",
    "0 9 1101101 s",
    "0 10 1101110 s",
    "0 11 1101111 s",
    "7 1 11100000 s",
    "8 1 11100001 s",
    "9 1 11100010 s",
    "10 1 11100011 s",
    "3 2 11100100 s",
    "4 2 11100101 s",
    "2 3 11100110 s",
    "1 5 11100111 s",
    "1 6 11101000 s",
    "1 7 11101001 s",
    "0 12 11101010 s",
    "0 13 11101011 s",
    "0 14 11101100 s",
    "0 15 11101101 s",
    "0 16 11101110 s",
    "0 17 11101111 s",
    "11 1 111100000 s",
    "12 1 111100001 s",
    "13 1 111100010 s",
    "14 1 111100011 s",
    "5 2 111100100 s",
    "6 2 111100101 s",
    "3 3 111100110 s",
    "4 3 111100111 s",
    "2 4 111101000 s",
    "2 5 111101001 s",
    "1 8 111101010 s",
    "0 18 111101011 s",
    "0 19 111101100 s",
    "0 20 111101101 s",
    "0 21 111101110 s",
    "0 22 111101111 s",
    "5 3 1111100000 s",
    "3 4 1111100001 s",
    "3 5 1111100010 s",
    "2 6 1111100011 s",
    "1 9 1111100100 s",
    "1 10 1111100101 s",
    "1 11 1111100110 s",
    "0 0 11111001110 z",
    "1 0 11111001111 z",
    "6 3 11111010000 s",
    "4 4 11111010001 s",
    "3 6 11111010010 s",
    "1 12 11111010011 s",
    "1 13 11111010100 s",
    "1 14 11111010101 s",
    "2 0 111110101100 z",
    "3 0 111110101101 z",
    "4 0 111110101110 z",
    "5 0 111110101111 z",
    "7 2 111110110000 s",
    "8 2 111110110001 s",
    "9 2 111110110010 s",
    "10 2 111110110011 s",
    "7 3 111110110100 s",
    "8 3 111110110101 s",
    "4 5 111110110110 s",
    "3 7 111110110111 s",
    "2 7 111110111000 s",
    "2 8 111110111001 s",
    "2 9 111110111010 s",
    "2 10 111110111011 s",
    "2 11 111110111100 s",
    "1 15 111110111101 s",
    "1 16 111110111110 s",
    "1 17 111110111111 s",
    "6 0 1111110000110 z",
    "7 0 1111110000111 z",
    "-1 0 1111110 run",
    "0 23 111111100010111 s",
    "0 24 111111100011000 s",
    "0 -1 1111111 amp",
};

// The code excludes the sign bit. Kind "s" means a sign bit follows, "z" a code for zeros with no
// sign, "run" and "amp" an escape prefix whose fields follow. A -1 in run or amplitude marks the
// value that such a field supplies.
struct TextRow {
    int run = 0;
    int amplitude = 0;
    std::string code;
    std::string kind;
};

std::vector<TextRow> ParseTextRows() {
    std::vector<TextRow> rows;
    for (const char* text : kTextRows) {
        std::istringstream in(text);
        TextRow row;
        in >> row.run >> row.amplitude >> row.code >> row.kind;
        rows.push_back(row);
    }
    return rows;
}

const std::vector<TextRow>& Rows() {
    // Parsed on the first call and kept, so the returned reference and the elements in it stay
    // valid for later callers.
    static const std::vector<TextRow> rows = ParseTextRows();
    return rows;
}

// Rows 88, 89, 91 and 92 spell out particular uses of an escape: their codes start with the
// prefixes of rows 90 and 93. Left in, they would make the set ambiguous, as two codes would match
// the same bits.
bool IsEscapeForm(int t) { return t == 88 || t == 89 || t == 91 || t == 92; }

std::string Bits(uint32_t value, int n) {
    // Highest bit first and padded to n digits: Bits(6, 6) is "000110".
    std::string s;
    for (int i = n - 1; i >= 0; --i) s += ((value >> i) & 1) ? '1' : '0';
    return s;
}

// The prefix code: the 90 rows other than the escape forms, plus end of block.
struct PrefixCode {
    std::string bits;
    std::string kind;  // "s", "z", "run", "amp", "EOB"
    int run;
    int amplitude;
};

const std::vector<PrefixCode>& Prefixes() {
    static const std::vector<PrefixCode> codes = [] {
        std::vector<PrefixCode> v;
        for (int t = 0; t < 94; ++t)
            if (!IsEscapeForm(t))
                v.push_back({Rows()[t].code, Rows()[t].kind, Rows()[t].run, Rows()[t].amplitude});
        // End of block has no text row, so it is added by hand; 254 lies outside the runs and
        // amplitudes of the text rows.
        v.push_back({"0110", "EOB", 254, 254});
        return v;
    }();
    return codes;
}

// Reference decoder: the unique prefix code at the start of `bits`.
std::optional<PrefixCode> MatchPrefix(const std::string& bits, size_t at = 0) {
    // The search goes on after a hit so that a second match is reported instead of hidden by the
    // order of the list. Callers keep at within the string, since compare throws beyond its end.
    std::optional<PrefixCode> found;
    for (const auto& c : Prefixes()) {
        // compare clips at the end of the string, so a code cut short differs in length and does
        // not match.
        if (bits.compare(at, c.bits.size(), c.bits) == 0 && at + c.bits.size() <= bits.size()) {
            EXPECT_FALSE(found.has_value()) << "two codes match at " << at;
            found = c;
        }
    }
    return found;
}

// Reference stream decoder: coefficient values (zeros included) until the bits run out.
// Returns false on a bit string that does not end on a code boundary.
bool DecodeStream(const std::string& bits, std::vector<int>* out) {
    size_t at = 0;
    while (at < bits.size()) {
        const auto code = MatchPrefix(bits, at);
        if (!code) return false;
        at += code->bits.size();
        if (code->kind == "s") {
            // A signed code at the very end lacks its sign bit, so the string is refused. Values
            // decoded before that stay in out, which is appended to and not cleared.
            if (at >= bits.size()) return false;
            for (int i = 0; i < code->run; ++i) out->push_back(0);
            out->push_back(bits[at++] == '1' ? -code->amplitude : code->amplitude);
        } else if (code->kind == "z") {
            // The zero amplitude is a coefficient itself, so the count is run + 1: "1 0" stands
            // for two zeros.
            for (int i = 0; i <= code->run; ++i) out->push_back(0);
        } else if (code->kind == "run") {
            if (at + 6 > bits.size()) return false;
            // The six bits after the prefix give run 0 to 63, and as with "z" codes one more zero
            // is produced.
            const int run = std::stoi(bits.substr(at, 6), nullptr, 2);
            at += 6;
            for (int i = 0; i <= run; ++i) out->push_back(0);
        } else if (code->kind == "amp") {
            if (at + 9 > bits.size()) return false;
            // Eight magnitude bits come before the sign: 01100100 followed by 0 is +100.
            const int a = std::stoi(bits.substr(at, 8), nullptr, 2);
            out->push_back(bits[at + 8] == '1' ? -a : a);
            at += 9;
        } else {
            return false;  // end of block does not occur inside a pair code
        }
    }
    return true;
}

std::vector<int> Pair(int run, int amplitude) {
    // For run 2 and amplitude 5 the result is 0, 0, 5.
    std::vector<int> v(static_cast<size_t>(run), 0);
    v.push_back(amplitude);
    return v;
}

int RowLength(int run, int amplitude) {  // sign included; -1 when no "s"/"z" row
    // The rows that spell out an escape count too, so (6, 0) gives 13 and (0, 23) gives 15 + 1 =
    // 16, while (0, 1) gives 3.
    for (const auto& r : Rows())
        if ((r.kind == "s" || r.kind == "z") && r.run == run && r.amplitude == amplitude)
            return static_cast<int>(r.code.size()) + (amplitude != 0 ? 1 : 0);
    return -1;
}

class VLCTablesTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite; the tests share the resulting tables and must
    // leave them unchanged. They are freed after the last one.
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
    static void TearDownTestSuite() { FreeSegmentCodecTables(); }
};

// ---------------------------------------------------------------------------------------------

TEST(VLCCode, CompletePrefixCode) {
    ASSERT_EQ(Prefixes().size(), 91u);
    // By Kraft's equality a prefix code whose sum is exactly 1 leaves no bit pattern unused.
    // Scaled by 2^20 the sum stays in integers; end of block, with 4 bits, contributes 2^16. The
    // window test relies on this when it demands a match for each 16-bit value.
    uint64_t kraft = 0;  // sum of 2^(20 - length)
    for (const auto& c : Prefixes()) {
        ASSERT_LE(c.bits.size(), 20u);
        kraft += uint64_t{1} << (20 - c.bits.size());
    }
    EXPECT_EQ(kraft, uint64_t{1} << 20);
    for (size_t i = 0; i < Prefixes().size(); ++i)
        for (size_t j = 0; j < Prefixes().size(); ++j)
            if (i != j) {
                const auto& a = Prefixes()[i].bits;
                const auto& b = Prefixes()[j].bits;
                // Both orders of i and j are visited, so a prefix relation is found in either
                // direction, and so is a duplicate code.
                EXPECT_NE(b.compare(0, a.size(), a), 0) << a << " is a prefix of " << b;
            }
}

TEST(VLCCode, EscapeFormsEqualTheirPairs) {
    for (int t : {88, 89}) {
        const TextRow& r = Rows()[t];
        EXPECT_EQ(r.kind, "z");
        EXPECT_EQ(r.amplitude, 0);
        // Row 88 is the run prefix plus 6 in six bits, 1111110 000110. Leaving such rows out of
        // the prefix code therefore loses nothing, because the escape path decodes the same bits
        // to the same pair.
        EXPECT_EQ(r.code, "1111110" + Bits(static_cast<uint32_t>(r.run), 6)) << t;
    }
    for (int t : {91, 92}) {
        const TextRow& r = Rows()[t];
        EXPECT_EQ(r.kind, "s");
        EXPECT_EQ(r.run, 0);
        EXPECT_EQ(r.code, "1111111" + Bits(static_cast<uint32_t>(r.amplitude), 8)) << t;
    }
    EXPECT_EQ(Rows()[90].code, "1111110");
    EXPECT_EQ(Rows()[93].code, "1111111");
}

TEST(VLCCode, LibraryTextMatchesTheCode) {
    for (int t = 0; t < 94; ++t) EXPECT_STREQ(VLCTextTable[t], kTextRows[t]) << t;
}

// ---------------------------------------------------------------------------------------------

TEST_F(VLCTablesTest, ParsedRows) {
    const VLCTable* table = segmentVLCTable;
    ASSERT_NE(table, nullptr);
    for (int t = 0; t < 94; ++t) {
        // The library places end of block at row 2, so text rows from 2 on sit one place later and
        // text row 93 becomes row 94.
        const int i = t < 2 ? t : t + 1;
        VLCRow row;
        ASSERT_EQ(table->GetRow(&row, i), 1);
        // Stored codes carry a closing 'e' after their digits.
        EXPECT_EQ(std::string(row.code), Rows()[t].code + "e") << t;
        EXPECT_EQ(row.run, Rows()[t].run) << t;
        EXPECT_EQ(row.amplitude, Rows()[t].amplitude) << t;
    }
    VLCRow eob;
    ASSERT_EQ(table->GetRow(&eob, 2), 1);
    EXPECT_STREQ(eob.code, "0110e");
    EXPECT_EQ(eob.amplitude, 254);
    EXPECT_EQ(eob.run, 254);
    EXPECT_EQ(eob.kind, kVLCKindEndOfBlock);

    VLCRow last;
    ASSERT_EQ(table->GetRow(&last, 94), 1);
    EXPECT_STREQ(last.code, "1111111e");
    EXPECT_EQ(last.amplitude, -1);
    EXPECT_EQ(last.run, 0);
    EXPECT_EQ(last.kind, kVLCKindAmplitudeEscape);

    // The 1234 must still be there after the refused indices.
    VLCRow untouched{};
    untouched.run = 1234;
    EXPECT_EQ(table->GetRow(&untouched, 95), 0);
    EXPECT_EQ(table->GetRow(&untouched, -1), 0);
    EXPECT_EQ(untouched.run, 1234);
    EXPECT_EQ(table->GetRow(nullptr, 0), 0);
}

TEST_F(VLCTablesTest, RowIndexLengthsAndRunBounds) {
    const VLCTable& table = *segmentVLCTable;
    EXPECT_EQ(table.rowIndex[0][1], 0);
    EXPECT_EQ(table.rowIndex[1][1], 3);
    EXPECT_EQ(table.rowIndex[7][0], 90);
    EXPECT_EQ(table.codeLength[15][1], -1);
    // (9, 0) has no row; 13 is the cost of the run escape, 7 prefix bits plus a 6-bit run.
    EXPECT_EQ(table.codeLength[9][0], 13);
    EXPECT_EQ(table.maxRunForAmplitude[0], 61);

    for (int r = 0; r <= 15; ++r) {
        for (int a = 0; a <= 24; ++a) {
            const int length = RowLength(r, a);
            int expected = length;
            // Runs of 6 and 7 zeros have rows of 13 bits, and longer ones get the same length
            // without having a row.
            if (a == 0 && r >= 8) expected = 13;
            // The length table holds -1 for (0, 24) although a text row exists, and the row index
            // is still set for it.
            if (r == 0 && a == 24) expected = -1;
            EXPECT_EQ(table.codeLength[r][a], expected) << r << "," << a;
            if (length < 0) {
                EXPECT_EQ(table.rowIndex[r][a], -1) << r << "," << a;
            } else {
                const int i = table.rowIndex[r][a];
                ASSERT_GE(i, 0);
                ASSERT_LT(i, 95);
                EXPECT_EQ(table.rows[i].run, r);
                EXPECT_EQ(table.rows[i].amplitude, a);
            }
        }
    }
    for (int a = 1; a <= 24; ++a) {
        // The loop keeps the last hit, that is, the largest run with a row of its own: 14 for
        // amplitude 1, 10 for amplitude 2.
        int best = -1;
        for (int r = 0; r <= 15; ++r)
            if (RowLength(r, a) > 0) best = r;
        EXPECT_EQ(table.maxRunForAmplitude[a], best) << a;
    }
}

TEST_F(VLCTablesTest, DecodeTreeShape) {
    const VLCTreeNode* node = segmentVLCTable->Root();
    ASSERT_NE(node, nullptr);
    // Six steps along child1 spell 111111, the longest prefix the two escapes have in common.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(node->kind, kVLCKindInternal);
        node = node->child1;
        ASSERT_NE(node, nullptr);
    }
    ASSERT_EQ(node->kind, kVLCKindInternal);
    ASSERT_NE(node->child0, nullptr);
    ASSERT_NE(node->child1, nullptr);
    EXPECT_EQ(node->child0->kind, kVLCKindRunEscape);        // 1111110
    EXPECT_EQ(node->child1->kind, kVLCKindAmplitudeEscape);  // 1111111
}

// Every code of the table decodes through the tree to its pair.
TEST_F(VLCTablesTest, TreeWalkDecodesEveryCode) {
    const VLCTable& table = *segmentVLCTable;
    auto decode = [&](const std::string& bits, int* amplitude, int* run) {
        // The array is exactly as long as the code, so a decoder wanting one bit more runs into
        // the end instead of reading padding.
        BitArray array(static_cast<int32_t>(bits.size()));
        for (size_t i = 0; i < bits.size(); ++i)
            array.SetBit(bits[i] == '1', static_cast<int32_t>(i));
        int32_t a = 0, r = 0;
        const int32_t next = table.DecodeSymbol(&array, 0, &a, &r);
        *amplitude = a;
        *run = r;
        return next;
    };
    int a = 0, r = 0;
    for (int t = 0; t < 94; ++t) {
        const TextRow& row = Rows()[t];
        // The two bare escape prefixes match neither branch, as they mean nothing without their
        // fields; complete escapes follow after the loop.
        if (row.kind == "s") {
            for (int sign = 0; sign < 2; ++sign) {
                // The result is the position after the symbol, here code length plus the sign bit.
                EXPECT_EQ(decode(row.code + (sign ? "1" : "0"), &a, &r),
                          static_cast<int>(row.code.size()) + 1)
                    << t;
                EXPECT_EQ(a, sign ? -row.amplitude : row.amplitude) << t;
                EXPECT_EQ(r, row.run) << t;
            }
        } else if (row.kind == "z") {
            EXPECT_EQ(decode(row.code, &a, &r), static_cast<int>(row.code.size())) << t;
            EXPECT_EQ(a, 0);
            EXPECT_EQ(r, row.run);
        }
    }
    EXPECT_EQ(decode("0110", &a, &r), 4);
    EXPECT_EQ(r, 254);
    EXPECT_EQ(decode("1111110000110", &a, &r), 13);  // run 6 through the run escape
    EXPECT_EQ(r, 6);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(decode("1111111" + Bits(200, 8) + "1", &a, &r), 16);
    EXPECT_EQ(a, -200);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(decode("1111111" + Bits(200, 8), &a, &r), -1);  // sign bit missing
    EXPECT_EQ(decode("11111", &a, &r), -1);                   // code cut short
    EXPECT_EQ(table.DecodeSymbol(nullptr, 0, &a, &r), -1);
}

// For every 16-bit window the window tables give what the reference decoder gives.
TEST_F(VLCTablesTest, WindowTablesAgreeWithReferenceDecoder) {
    const VLCDecodeLUTSet& lut = VLCDecodeLUT;
    for (uint32_t w = 0; w < 65536; ++w) {
        const std::string bits = Bits(w, 16);
        const auto code = MatchPrefix(bits);
        // The code is complete and no code exceeds 12 bits, so a 16-bit window holds a whole code
        // and its sign, where there is one.
        ASSERT_TRUE(code.has_value()) << w;
        const int n = static_cast<int>(code->bits.size());
        const bool negative = code->kind == "s" && bits[static_cast<size_t>(n)] == '1';
        const bool escape = code->kind == "run" || code->kind == "amp";
        SCOPED_TRACE(bits);

        // Reader rule: windows from 0xFC00 up are escapes, which no window table holds.
        ASSERT_EQ(w >= 0xFC00, escape);
        if (escape) {
            EXPECT_EQ(code->kind, w >= 0xFE00 ? "amp" : "run");
        } else {
            // Below 0xF000 codes have at most 8 bits, so the top 9 bits cover code and sign. From
            // there on the four leading ones are known and dropped, and the next 9 bits cover
            // 12-bit codes plus sign. Stopping at 0xFC00 leaves 384 long entries, and 0xF000 >> 7
            // gives 480 short ones.
            const bool isLong = w >= 0xF000;
            const uint32_t index = isLong ? (w >> 3) & 0x1FF : w >> 7;
            ASSERT_LT(index, isLong ? 384u : 480u);
            const VLCWindowCode packed =
                isLong ? lut.VLCLongCodeTable[index] : lut.VLCShortCodeTable[index];
            const VLCWindowEntry entry =
                isLong ? lut.VLCLongCodeEntries[index] : lut.VLCShortCodeEntries[index];
            if (code->kind == "EOB") {
                // The low four bits still hold the length 4, so a reader can step past end of
                // block in the ordinary way.
                EXPECT_EQ(packed.runLength, 0xE4);
                EXPECT_EQ(packed.amplitude, 127);
                EXPECT_EQ(entry.length, 4);
                EXPECT_EQ(entry.run, 96);
                EXPECT_EQ(entry.amplitude, 127);
            } else {
                const int length = n + (code->kind == "s" ? 1 : 0);
                const int amplitude = negative ? -code->amplitude : code->amplitude;
                // Run in the high four bits, length in the low four: (1, 1) has 4 code bits plus
                // sign and packs to 1 * 16 + 5 = 21.
                EXPECT_EQ(packed.runLength, code->run * 16 + length);
                EXPECT_EQ(packed.amplitude, amplitude);
                EXPECT_EQ(entry.length, length);
                EXPECT_EQ(entry.run, code->run);
                EXPECT_EQ(entry.amplitude, amplitude);
            }
        }

        // Prefix tables: codes of up to 8 bits by the top byte, 9-12-bit codes by bits 5-12.
        const uint32_t value = static_cast<uint32_t>(std::stoul(code->bits, nullptr, 2));
        // From here on lengths count the sign bit without looking at its value, since the prefix
        // tables store magnitudes plus a flag.
        const bool isEob = code->kind == "EOB";
        const bool signFollows = !isEob && code->kind != "z";
        const VLCPrefixEntry expected{
            static_cast<uint8_t>(n + (signFollows ? 1 : 0)), static_cast<uint8_t>(code->run),
            static_cast<uint8_t>(code->amplitude), static_cast<uint8_t>(signFollows ? 1 : 0)};
        auto same = [](const VLCPrefixEntry& a, const VLCPrefixEntry& b) {
            return a.length == b.length && a.run == b.run && a.amplitude == b.amplitude &&
                   a.sign == b.sign;
        };
        const VLCPrefixEntry& p8 = lut.VLCPrefixTable8[w >> 8];
        const VLCPrefixEntry& p12 = lut.VLCPrefixTable12[(w >> 4) & 0xFF];
        // This compares the code read as a number. Codes of up to 8 bits reach at most 11101111 =
        // 239, and 9-bit codes start at 480, so the test separates the two groups.
        if (value < 240) {
            // Escapes here carry their fields' sign flag as every non-EOB entry does.
            const VLCPrefixEntry e8 =
                isEob ? VLCPrefixEntry{4, 254, 254, 0}
                      : VLCPrefixEntry{static_cast<uint8_t>(n + 1), static_cast<uint8_t>(code->run),
                                       static_cast<uint8_t>(code->amplitude), 1};
            EXPECT_TRUE(same(p8, e8));
        } else {
            // A first byte of a longer code gives an entry of all 0xFF, which sends the reader on
            // to the 12-bit table.
            EXPECT_TRUE(same(p8, VLCPrefixEntry{0xFF, 0xFF, 0xFF, 0xFF}));
            ASSERT_LE(n, 12);
            EXPECT_TRUE(same(p12, expected));
        }

        // Code class by the top byte.
        const uint8_t top = static_cast<uint8_t>(w >> 8);
        uint8_t cls = kVLCClassShort;
        if (isEob)
            cls = kVLCClassEndOfBlock;
        else if (code->kind == "run")
            cls = kVLCClassRunEscape;
        else if (code->kind == "amp")
            cls = kVLCClassAmplitudeEscape;
        else if (top >= 0xF0)
            cls = kVLCClassLong;
        EXPECT_EQ(lut.VLCCodeClassTable[top], cls);
    }
    // 12-bit windows 1111 11xx xxxx (escapes) hold no prefix entry.
    for (uint32_t i = 0xC0; i < 0x100; ++i) EXPECT_EQ(lut.VLCPrefixTable12[i].length, 0xFF) << i;
}

TEST_F(VLCTablesTest, WindowTableKnownEntries) {
    const VLCDecodeLUTSet& lut = VLCDecodeLUT;
    // Code 00 plus sign fixes three of the nine index bits, leaving 64 entries per sign: 0 to 63
    // for +1 and 64 to 127 for -1.
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(lut.VLCShortCodeTable[i].runLength, 3);
        EXPECT_EQ(lut.VLCShortCodeTable[i].amplitude, 1);
        EXPECT_EQ(lut.VLCShortCodeTable[64 + i].runLength, 3);
        EXPECT_EQ(lut.VLCShortCodeTable[64 + i].amplitude, -1);
    }
    // 0110 followed by five free bits covers indices 192 to 223.
    for (int i = 192; i < 224; ++i) EXPECT_EQ(lut.VLCShortCodeTable[i].runLength, 0xE4) << i;
    // (0, 0) is 11111001110; without the four leading ones 1001110 remains, and two free bits make
    // it 312 to 315. Run 0 and length 11 pack to 11.
    for (int i = 312; i < 316; ++i) {
        EXPECT_EQ(lut.VLCLongCodeTable[i].runLength, 11) << i;
        EXPECT_EQ(lut.VLCLongCodeTable[i].amplitude, 0) << i;
    }
    // Byte 252 starts with the run escape: 7 bits plus 1 for the flag, and a run of -1 stored as
    // 0xFF. Byte 254 is the amplitude escape, where the amplitude is the 0xFF.
    EXPECT_EQ(lut.VLCPrefixTable8[252].length, 8);
    EXPECT_EQ(lut.VLCPrefixTable8[252].run, 0xFF);
    EXPECT_EQ(lut.VLCPrefixTable8[254].amplitude, 0xFF);
    EXPECT_EQ(lut.VLCPrefixTable8[254].run, 0);
}

// ---------------------------------------------------------------------------------------------

TEST_F(VLCTablesTest, PortableEncoderTables) {
    int used = 0;
    for (int k = 0; k < 190; ++k) used += VLCCodeWordLengths[k] != 0xFFFFFFFFu ? 1 : 0;
    // 84 signed rows take two words each and 8 zero rows one, 168 + 8 = 176; end of block and the
    // bare escapes are not among them.
    EXPECT_EQ(used, 176);

    for (int r = 0; r <= 15; ++r) {
        for (int a = 0; a <= 24; ++a) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(a));
            const int own = RowLength(r, a);
            int split = -1;
            if (own < 0) {
                // A pair without a row is written as two codes: one for r zeros, which is the zero
                // code of run r - 1, and then (0, a). For (6, 4) that is 12 + 5 = 17 bits, and for
                // (15, 24) it is 13 + 16 = 29. Run 0 does not get here with these amplitudes, as
                // they have rows.
                const int zeros = r - 1 >= 6 ? 13 : RowLength(r - 1, 0);
                split = a == 0 ? 13 : zeros + RowLength(0, a);
            }
            EXPECT_EQ(VLCPairLengths[r][a], own >= 0 ? own : split);
            const uint32_t k = VLCCodeWordIndex[r][a];
            if (own < 0) {
                // Split pairs have a length but no single code word, so the index is the marker
                // and the packed code is 0.
                EXPECT_EQ(k, kVLCNoCodeIndex);
                EXPECT_EQ(VLCPairCodes[r][a], 0u);
                continue;
            }
            ASSERT_LT(k, 190u);
            std::string bits = Bits(VLCCodeWords[k], static_cast<int>(VLCCodeWordLengths[k]));
            std::vector<int> decoded;
            ASSERT_TRUE(DecodeStream(bits, &decoded));
            EXPECT_EQ(static_cast<int>(VLCCodeWordLengths[k]), own);
            // Length in the upper half, code bits in the lower.
            EXPECT_EQ(VLCPairCodes[r][a], (static_cast<uint32_t>(own) << 16) | VLCCodeWords[k]);
            if (a == 0) {
                EXPECT_EQ(decoded, std::vector<int>(static_cast<size_t>(r) + 1, 0));
            } else {
                EXPECT_EQ(decoded, Pair(r, a));
                ASSERT_LT(k + 1, 190u);
                // The negative code directly follows the positive one and differs in the last bit,
                // so index plus sign selects the word.
                EXPECT_EQ(VLCCodeWords[k + 1], VLCCodeWords[k] + 1);
                EXPECT_EQ(VLCCodeWordLengths[k + 1], VLCCodeWordLengths[k]);
            }
        }
    }
    EXPECT_EQ(VLCPairLengths[6][4], 17);
    EXPECT_EQ(VLCPairLengths[6][1], 8);
    EXPECT_EQ(VLCPairLengths[15][24], 29);
    EXPECT_EQ(VLCCodeWordIndex[0][1], 0u);
    EXPECT_EQ(VLCCodeWords[1], 1u);

    const int16_t limits[23] = {61, 14, 10, 8, 4, 4, 3, 3, 2, 2, 2, 2,
                                1,  1,  1,  1, 1, 1, 0, 0, 0, 0, 0};
    // The limit is the longest run that has a direct code for the amplitude. From 23 on it is -1,
    // which no run satisfies; the next check confirms that it is stored as 16 bits of ones.
    for (int a = 0; a < 256; ++a) EXPECT_EQ(VLCRunLimitTable[a], a < 23 ? limits[a] : -1) << a;
    EXPECT_EQ(static_cast<uint16_t>(VLCRunLimitTable[23]), 0xFFFF);
}

// Every code(r, a) of the constant tables decodes back to r zeros and a.
TEST(VLCEncodeTablesTest, EveryCodeDecodesToItsPair) {
    const VLCEncodeTableSet& t = VLCEncodeTables;
    for (int r = 0; r < 63; ++r) {
        for (int a = 0; a < 256; ++a) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(a));
            const int n = t.VLCLengthTable[r][a];
            // The shortest is (0, 1) with 3 bits; the longest combines a 13-bit run escape with a
            // 16-bit amplitude escape.
            ASSERT_GE(n, 3);
            ASSERT_LE(n, 29);
            const uint32_t code = t.VLCCodeTable[r][a];
            ASSERT_EQ(code >> n, 0u);
            std::vector<int> decoded;
            ASSERT_TRUE(DecodeStream(Bits(code, n), &decoded));
            if (a == 0) {
                EXPECT_EQ(decoded, std::vector<int>(static_cast<size_t>(r) + 1, 0));
                continue;
            }
            EXPECT_EQ(decoded, Pair(r, a));
            // The stored code is that of the positive value with the sign as its last bit, so a
            // writer makes it negative by setting that bit.
            EXPECT_EQ(code & 1u, 0u);
            decoded.clear();
            ASSERT_TRUE(DecodeStream(Bits(code | 1u, n), &decoded));
            EXPECT_EQ(decoded, Pair(r, -a));
            // The shorter own code is used wherever one exists.
            if (RowLength(r, a) > 0) {
                EXPECT_EQ(n, RowLength(r, a));
            }
            // The alternative table must agree entry for entry, as must the two tables limited to
            // the first 16 runs.
            EXPECT_EQ(t.VLCLengthTableAlt[r][a], n);
            if (r < 16) {
                EXPECT_EQ(t.VLCCodeTable16[r][a], code);
                EXPECT_EQ(t.VLCCodeTable16Alt[r][a], code);
            }
        }
    }
    EXPECT_EQ(t.VLCLengthTable[0][1], 3);
    EXPECT_EQ(t.VLCCodeTable[0][1], 0u);
    EXPECT_EQ(t.VLCLengthTable[0][100], 16);
    // Amplitude escape, then 100 in eight bits, then the sign.
    EXPECT_EQ(Bits(t.VLCCodeTable[0][100], 16),
              "1111111"
              "01100100"
              "0");
    EXPECT_EQ(t.VLCLengthTable[1][18], 21);
    // (1, 18) has no row, so one zero takes 11 bits and (0, 18) another 10.
    EXPECT_EQ(Bits(t.VLCCodeTable[1][18], 21),
              "11111001110"
              "1111010110");
}

// The constant tables live in read-only memory of the module: no code can write them.
TEST(VLCEncodeTablesTest, LiveInReadOnlyMemory) {
    // Looks up the table's address among the mappings of the running process, so the test needs a
    // system that provides /proc.
    const auto address = reinterpret_cast<uintptr_t>(&VLCEncodeTables);
    FILE* maps = std::fopen("/proc/self/maps", "r");
    ASSERT_NE(maps, nullptr);
    char line[512];
    bool found = false;
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long long begin = 0, end = 0;
        char perms[8] = {};
        if (std::sscanf(line, "%llx-%llx %7s", &begin, &end, perms) != 3) continue;
        // The whole table has to lie inside one mapping for its permissions to hold for each byte.
        if (address >= begin && address + sizeof VLCEncodeTables <= end) {
            found = true;
            // The second permission character is 'w' for writable memory and '-' otherwise.
            EXPECT_EQ(perms[1], '-') << line;
        }
    }
    std::fclose(maps);
    EXPECT_TRUE(found);
}

// The bit-string pair writer agrees with the constant tables and round-trips through the tree.
TEST_F(VLCTablesTest, EncodePairRoundTrip) {
    VLCTable& table = *segmentVLCTable;
    for (int r = 0; r <= 63; ++r) {
        // Steps of 17 lead from -255 to -34 and on to -17; then each value up to 30 is tried, zero
        // included, and steps of 17 go on to 251. Dense coverage lies where direct codes exist,
        // and the coarse steps sample the escapes.
        for (int a = -255; a <= 255; a += (a > -30 && a < 30) ? 1 : 17) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(a));
            BitArray bits(2048);
            // Starting at position 3 makes the codes cross byte boundaries.
            const int32_t end = table.EncodePair(&bits, 3, a, r, 2048);
            ASSERT_GT(end, 3);
            std::string written;
            for (int32_t i = 3; i < end; ++i) written += bits.GetBit(i) ? '1' : '0';
            std::vector<int> decoded;
            ASSERT_TRUE(DecodeStream(written, &decoded));
            EXPECT_EQ(decoded,
                      a == 0 ? std::vector<int>(static_cast<size_t>(r) + 1, 0) : Pair(r, a));
            const int magnitude = a < 0 ? -a : a;
            // The table holds the positive code, so the sign is put into the last bit before
            // comparing; outside these limits the decoded values alone are checked.
            if (r < 63 && magnitude < 23) {
                const uint32_t code =
                    VLCEncodeTables.VLCCodeTable[r][magnitude] | (a < 0 ? 1u : 0u);
                EXPECT_EQ(written, Bits(code, VLCEncodeTables.VLCLengthTable[r][magnitude]));
            }
            // And the tree walk reads the same coefficients back.
            std::vector<int> walked;
            int32_t pos = 3;
            while (pos < end) {
                int32_t amp = 0, run = 0;
                const int32_t next = table.DecodeSymbol(&bits, pos, &amp, &run);
                // Guards the loop as well: a failed decode returns -1, and without progress it
                // would not end.
                ASSERT_GT(next, pos);
                // (run, amp): run zeros, then amp; a zero-amplitude code adds one more zero.
                for (int i = 0; i < run; ++i) walked.push_back(0);
                walked.push_back(amp);
                pos = next;
            }
            // Split pairs need more than one symbol, and the last of them must end exactly where
            // the writer stopped.
            EXPECT_EQ(pos, end);
            EXPECT_EQ(walked, decoded);
        }
    }
    BitArray bits(64);
    EXPECT_EQ(table.EncodePair(nullptr, 0, 1, 0, 64), -1);
    // Magnitudes must fit the 8-bit field, so 256 is refused; likewise runs end at 63.
    EXPECT_EQ(table.EncodePair(&bits, 0, 256, 0, 64), -1);
    EXPECT_EQ(table.EncodePair(&bits, 0, 1, 64, 64), -1);
    EXPECT_EQ(table.EncodePair(&bits, 0, 1, -1, 64), -1);
}

TEST_F(VLCTablesTest, WritersRespectTheEndPosition) {
    VLCTable& table = *segmentVLCTable;
    // Start, end and length: 10 bits fit exactly between 10 and 20. With 11 the code does not fit,
    // but 10 bits are enough for the 4 of end of block. Between 10 and 13 not even that fits,
    // hence the other result.
    EXPECT_EQ(table.CheckFit(10, 20, 10), 0);
    EXPECT_EQ(table.CheckFit(10, 20, 3), 0);
    EXPECT_EQ(table.CheckFit(10, 20, 11), kVLCNoFitRoomForEOB);
    EXPECT_EQ(table.CheckFit(10, 13, 5), kVLCNoFitFull);

    // A pair that does not fit is replaced by end of block at its start.
    BitArray bits(64);
    // A background of ones makes a stray write of 0 visible.
    for (int32_t i = 0; i < 64; ++i) bits.SetBit(true, i);
    // The return value is the end position 20, not the end of the marker at 12, so the caller sees
    // the space as used up.
    EXPECT_EQ(table.EncodePair(&bits, 8, 100, 0, 20), 20);  // 16 bits do not fit in 12
    std::string s;
    for (int32_t i = 8; i < 12; ++i) s += bits.GetBit(i) ? '1' : '0';
    EXPECT_EQ(s, "0110");
    for (int32_t i = 12; i < 64; ++i) EXPECT_TRUE(bits.GetBit(i)) << i;

    BitArray none(64);
    // Three bits are too few even for end of block, so nothing is written at all.
    EXPECT_EQ(table.EncodePair(&none, 8, 100, 0, 11), kVLCNoFitFull);
    EXPECT_EQ(none.CountSetBits(), 0);
    EXPECT_EQ(table.WriteRunEscape(&none, 0, 64, 64), -1);
    // With -1 as the fourth argument the start position comes back unchanged and no bit is set.
    EXPECT_EQ(table.WriteAmplitudeEscape(&none, 5, 30, -1, 64), 5);
    EXPECT_EQ(table.WriteCode(&none, 0, 0, 9, false, 64), -1);  // (9, 0) has no row
    EXPECT_EQ(none.CountSetBits(), 0);
    // The end position never reaches past the string.
    EXPECT_EQ(table.WriteRunEscape(&none, 61, 5, 1000), kVLCNoFitFull);
    // The limit of 1000 is cut to the string's 64 bits: from 60 there is room for the 4 bits of
    // end of block, from 61 there is not.
    EXPECT_EQ(table.WriteRunEscape(&none, 60, 5, 1000), kVLCNoFitRoomForEOB);
    EXPECT_EQ(table.WriteEndOfBlock(&none, 60), 64);
}

TEST(VLCTableObject, RowAndCodeSteps) {
    VLCTable table;
    EXPECT_EQ(table.rowIndex[0][1], -1);
    // AddCode refuses digits other than 0 and 1, unknown kinds, empty codes and codes beyond 15
    // characters.
    EXPECT_EQ(table.AddCode("0120", "s", 0, 1), 0);
    EXPECT_EQ(table.AddCode("01", "q", 0, 1), 0);
    EXPECT_EQ(table.AddCode("", "s", 0, 1), 0);
    EXPECT_EQ(table.AddCode("0101010101010101", "s", 0, 1), 0);  // 16 characters: too long
    EXPECT_EQ(table.SetRow(95, "01", "s", 0, 1), 0);
    EXPECT_EQ(table.SetRow(0, "01", "x", 0, 1), 0);
    EXPECT_EQ(table.SetRow(0, "0101010101010101", "s", 0, 1), 0);
    // Fifteen digits are the longest accepted code; the stored text is one longer because of the
    // closing 'e'. A successful SetRow also enters the row in rowIndex under its pair.
    EXPECT_EQ(table.SetRow(4, "010101010101010", "s", 3, 5), 1);
    EXPECT_STREQ(table.rows[4].code, "010101010101010e");
    EXPECT_EQ(table.rowIndex[3][5], 4);

    // Spoils two entries first, so the checks below show that the reset writes them anew.
    table.codeLength[0][0] = 99;
    table.maxRunForAmplitude[0] = 0;
    table.ResetLengthTables();
    EXPECT_EQ(table.codeLength[0][0], 11);
    EXPECT_EQ(table.maxRunForAmplitude[0], 61);

    // Room for seven digits or three letters plus the terminator, so "ampx" and a 12-digit code
    // are too long by design.
    char code[8];
    char kind[4];
    int32_t run = 0, amplitude = 0;
    EXPECT_TRUE(
        table.ScanRow("3 7 1111101 s", code, sizeof code, kind, sizeof kind, &run, &amplitude));
    EXPECT_STREQ(code, "1111101");
    EXPECT_STREQ(kind, "s");
    EXPECT_EQ(run, 3);
    EXPECT_EQ(amplitude, 7);
    // A field longer than its buffer is refused rather than cut or run over.
    EXPECT_FALSE(table.ScanRow("3 7 111110110111 s", code, sizeof code, kind, sizeof kind, &run,
                               &amplitude));
    EXPECT_FALSE(
        table.ScanRow("3 7 11 ampx", code, sizeof code, kind, sizeof kind, &run, &amplitude));
    // The kind is missing, and a row with fewer than four fields is refused.
    EXPECT_FALSE(table.ScanRow("3 7 11", code, sizeof code, kind, sizeof kind, &run, &amplitude));
    EXPECT_FALSE(table.ScanRow(nullptr, code, sizeof code, kind, sizeof kind, &run, &amplitude));
    EXPECT_FALSE(
        table.ReadRowFromFile(nullptr, code, sizeof code, kind, sizeof kind, &run, &amplitude));
    // If no temporary file can be created, the file part is skipped without failing the test.
    if (FILE* file = std::tmpfile()) {
        std::fputs("5 2 1111001 s\n1 1 0111111111 s\n", file);
        std::rewind(file);
        EXPECT_TRUE(
            table.ReadRowFromFile(file, code, sizeof code, kind, sizeof kind, &run, &amplitude));
        EXPECT_STREQ(code, "1111001");
        EXPECT_EQ(run, 5);
        EXPECT_EQ(amplitude, 2);
        // The second line has a ten-digit code that does not fit into the buffer.
        EXPECT_FALSE(
            table.ReadRowFromFile(file, code, sizeof code, kind, sizeof kind, &run, &amplitude));
        EXPECT_FALSE(table.ReadRowFromFile(file, code, sizeof code, kind, sizeof kind, &run,
                                           &amplitude));  // end of file
        std::fclose(file);
    }

    // A null table gives 1, whereas a successful parse gives 0.
    EXPECT_EQ(ParseVLCTable(nullptr), 1);
}

TEST(VLCTableObject, ParseIntoFreshTableAndDeletingDestructor) {
    auto* table = new VLCTable();
    ASSERT_EQ(ParseVLCTable(table), 0);
    EXPECT_EQ(table->rowIndex[1][1], 3);
    table->DeletingDestructor(1);  // frees the object and its tree (checked by the leak checker)

    // Static storage aligned for the object lets the destructor run without a heap block behind
    // it. With argument 0 the call cleans up, leaves the storage alone and returns the object's
    // address.
    alignas(VLCTable) static unsigned char storage[sizeof(VLCTable)];
    auto* placed = new (storage) VLCTable();
    ASSERT_EQ(ParseVLCTable(placed), 0);
    EXPECT_EQ(placed->DeletingDestructor(0), placed);  // storage not freed
}

}  // namespace

// Test-side DV bit writer: bit strings, the DV variable-length code of (run, amplitude) pairs,
// block codes (12-bit header, codes, end of block), a segment packer that spreads block codes
// over the block areas of five DIF blocks, the dequantised values a decoder must produce, and a
// generator of random well-formed blocks.
//
// Written from the DV block-code rules (code table, escapes, block areas, three-pass packing,
// quantisation steps), independently of the codec's own tables and code.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace segtest {

// A string of bits, first bit first (sent most significant bit first).
class BitString {
public:
    BitString() = default;
    explicit BitString(const std::string& zeroOnes) { AppendText(zeroOnes); }

    void Append(uint32_t value, int count);  // the low count (0-32) bits of value, top one first
    void Append(const BitString& other);
    void AppendText(const std::string& zeroOnes);  // characters '0' and '1'

    int size() const { return static_cast<int>(bits_.size()); }
    int Bit(int i) const { return bits_[static_cast<size_t>(i)]; }
    // count (0-32) bits from pos, right-aligned; bits past the end read as 0.
    uint32_t Field(int pos, int count) const;
    std::string ToString() const;
    bool operator==(const BitString& other) const { return bits_ == other.bits_; }

private:
    std::vector<uint8_t> bits_;
};

// ---- the DV variable-length code ----

// One code of the stream: the coefficient run/amplitude it stands for and its bits.
struct CodeWord {
    int run;        // zero terms before the term (a zero-amplitude code: run + 1 zero terms)
    int amplitude;  // signed; 0 for a zero-run code
    BitString bits;
};

bool HasOwnCode(int run, int magnitude);      // a table row of (run, magnitude), escapes aside
BitString OwnCode(int run, int amplitude);    // its code, then the sign bit for a nonzero one
BitString RunEscape(int run);                 // 1111110 + six bits of run (not range-checked)
BitString AmplitudeEscape(int amplitude);     // 1111111 + eight bits of |a| + sign (not checked)
BitString EndOfBlock();                       // 0110

// The codes of (run, amplitude) under the standard's rules: its own code; for amplitude 0 and
// run 6-61 the run escape; for run 0 and |amplitude| 23-255 the amplitude escape; otherwise the
// codes of (run - 1, 0) followed by those of (0, amplitude).
std::vector<CodeWord> PairCodes(int run, int amplitude);
BitString PairCode(int run, int amplitude);

// ---- blocks ----

struct TestBlock {
    int dc = 0;          // -256..255
    int dctMode = 0;     // 1 = 2-4-8 DCT
    int blockClass = 0;  // 0-3
    // Each term: `run` zero coefficients, then one of `amplitude` (for amplitude 0 the term is
    // run + 1 zero coefficients). Scan positions start at 1.
    std::vector<std::pair<int, int>> terms;
    bool endOfBlock = true;
    // Codes written instead of the terms' own codes (for malformed streams); appended after
    // the terms, before the end of block.
    std::vector<CodeWord> extraCodes;
};

BitString BlockHeader(int dc, int dctMode, int blockClass);
// The codes of the block in stream order (terms, then extra codes, then the end of block).
std::vector<CodeWord> BlockCodeWords(const TestBlock& block);
BitString BlockCode(const TestBlock& block);  // header + codes

// Quantiser right shift of (qno, class) at a scan position (1-63), from the standard's tables.
int QuantShift(int qno, int blockClass, int position);
// A decoded value at a position: value << (shift + 6), kept to 16 bits (the DC takes shift 0).
int16_t Dequantised(int value, int qno, int blockClass, int position);

// What a decoder leaves for a block whose first placedBits code bits are in the segment (-1:
// all of them): the dequantised values of the complete codes.
struct ExpectedBlock {
    int16_t coefficient[64] = {};
    bool written[64] = {};
    bool done = false;
    int position = 1;  // next scan position after the complete codes
};
ExpectedBlock ExpectedDecode(const TestBlock& block, int qno, int placedBits = -1);

// ---- segments ----

struct SegmentLayout {
    int rateCode;             // 2 = 25 Mb/s, 1 = 50 Mb/s
    int blocksPerMacroblock;  // 6 or 4
    int areaStart[6];         // bytes from byte 3 of the DIF block
    int areaCapacity[6];      // bits
    int areaOrder[6];         // spill-over visiting order
};
const SegmentLayout& Layout25();
const SegmentLayout& Layout50();

constexpr int kSegmentBytes = 400;

struct PackedSegment {
    std::vector<uint8_t> bytes;    // five DIF blocks of 80 bytes
    std::vector<int> bitsPlaced;   // per block
    std::vector<bool> placed;      // per block: its whole code is in the segment
};

// Packs 5 x blocksPerMacroblock block codes: byte 3 of DIF block m = sta[m] * 16 + qno[m]; each
// code fills its own area from the start, then the free room of its macroblock's areas in the
// visiting order, then the free room of the segment (macroblock 0 first). Bytes not written
// keep the background (400 bytes; empty for zeros).
PackedSegment PackSegment(const SegmentLayout& layout, const std::vector<BitString>& codes,
                          const int qno[5], const int sta[5],
                          const std::vector<uint8_t>& background = {});

// A random well-formed block whose code is about targetBits long (header included): table
// codes, split pairs, zero runs, both escapes, never a coefficient at position 64.
TestBlock RandomBlock(std::mt19937& rng, int targetBits);

// A complete random well-formed segment and what a decoder must produce for it.
struct RandomSegment {
    std::vector<TestBlock> blocks;
    int qno[5];
    int sta[5];
    PackedSegment packed;
};
RandomSegment MakeRandomSegment(std::mt19937& rng, const SegmentLayout& layout, int minBits,
                                int maxBits);

}  // namespace segtest

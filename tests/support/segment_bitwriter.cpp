/*
 * Encodes DV blocks as bit strings, packs five macroblocks of them into 80-byte units, and
 * computes the coefficients a decoder should recover from the result. A block's run and amplitude
 * terms become code words through the table and the escapes; those words feed both the packer, as
 * bits, and the expected decode, as values. Packing records how many bits of each block found
 * room, so the expected decode can stop at the same code word. Random segments join these steps
 * from one generator, which makes a segment repeatable from its seed.
 */
#include "tests/support/segment_bitwriter.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>

namespace segtest {

// ---- BitString ----

void BitString::Append(uint32_t value, int count) {
    // Most significant bit first, so value 5 in 3 bits appends 1, 0, 1. Bits of value above count
    // are dropped; count must not exceed 32, the width of the shift.
    for (int i = count - 1; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((value >> i) & 1u));
}

void BitString::Append(const BitString& other) {
    bits_.insert(bits_.end(), other.bits_.begin(), other.bits_.end());
}

void BitString::AppendText(const std::string& zeroOnes) {
    for (char c : zeroOnes) {
        // Characters ahead of a bad one have already been appended when this throws.
        if (c != '0' && c != '1') throw std::invalid_argument("bit text");
        bits_.push_back(static_cast<uint8_t>(c - '0'));
    }
}

// Positions before the start or past the end read as 0 rather than fail: on bits 101, Field(1, 4)
// gathers 0, 1, 0, 0 and returns 4. Beyond 32 bits the earliest ones are shifted out.
uint32_t BitString::Field(int pos, int count) const {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int k = pos + i;
        v = (v << 1) | ((k >= 0 && k < size()) ? bits_[static_cast<size_t>(k)] : 0u);
    }
    return v;
}

std::string BitString::ToString() const {
    std::string s;
    for (uint8_t b : bits_) s.push_back(static_cast<char>('0' + b));
    return s;
}

// ---- code table ----

namespace {

// The signed ("s") and zero-run ("z") rows of the DV code: "run amplitude code kind".
const char* const kCodeRows[] = {
    "0 1 00 s", "0 13 11101011 s", "3 6 11111010010 s", "0 2 010 s", "0 14 11101100 s",
    "1 12 11111010011 s", "1 1 0111 s", "0 15 11101101 s", "1 13 11111010100 s", "0 3 1000 s",
    "0 16 11101110 s", "1 14 11111010101 s", "0 4 1001 s", "0 17 11101111 s", "2 0 111110101100 z",
    "2 1 10100 s", "11 1 111100000 s", "3 0 111110101101 z", "1 2 10101 s", "12 1 111100001 s",
    "4 0 111110101110 z", "0 5 10110 s", "13 1 111100010 s", "5 0 111110101111 z", "0 6 10111 s",
    "14 1 111100011 s", "7 2 111110110000 s", "3 1 110000 s", "5 2 111100100 s",
    "8 2 111110110001 s", "4 1 110001 s", "6 2 111100101 s", "9 2 111110110010 s", "0 7 110010 s",
    "3 3 111100110 s", "10 2 111110110011 s", "0 8 110011 s", "4 3 111100111 s",
    "7 3 111110110100 s", "5 1 1101000 s", "2 4 111101000 s", "8 3 111110110101 s",
    "6 1 1101001 s", "2 5 111101001 s", "4 5 111110110110 s", "2 2 1101010 s", "1 8 111101010 s",
    "3 7 111110110111 s", "1 3 1101011 s", "0 18 111101011 s", "2 7 111110111000 s",
    "1 4 1101100 s", "0 19 111101100 s", "2 8 111110111001 s", "0 9 1101101 s", "0 20 111101101 s",
    "2 9 111110111010 s", "0 10 1101110 s", "0 21 111101110 s", "2 10 111110111011 s",
    "0 11 1101111 s", "0 22 111101111 s", "2 11 111110111100 s", "7 1 11100000 s",
    "5 3 1111100000 s", "1 15 111110111101 s", "8 1 11100001 s", "3 4 1111100001 s",
    "1 16 111110111110 s", "9 1 11100010 s", "3 5 1111100010 s", "1 17 111110111111 s",
    "10 1 11100011 s", "2 6 1111100011 s", "6 0 1111110000110 z", "3 2 11100100 s",
    "1 9 1111100100 s", "7 0 1111110000111 z", "4 2 11100101 s", "1 10 1111100101 s",
    "2 3 11100110 s", "1 11 1111100110 s", "0 23 111111100010111 s", "1 5 11100111 s",
    "0 0 11111001110 z", "0 24 111111100011000 s", "1 6 11101000 s", "1 0 11111001111 z",
    "1 7 11101001 s", "6 3 11111010000 s", "0 12 11101010 s", "4 4 11111010001 s",
};

// Built on the first call and shared afterwards. Keys are (run, magnitude); the stored codes carry
// no sign bit, which OwnCode adds.
const std::map<std::pair<int, int>, std::string>& CodeTable() {
    static const std::map<std::pair<int, int>, std::string> table = [] {
        std::map<std::pair<int, int>, std::string> t;
        for (const char* row : kCodeRows) {
            int run = 0, amp = 0;
            char code[32] = {}, kind[8] = {};
            if (std::sscanf(row, "%d %d %31s %7s", &run, &amp, code, kind) != 4) std::abort();
            // Rows that begin with an escape are the escape forms of their pairs.
            const std::string c = code;
            // Leaving these rows out makes PairCodes reach its escape branches, which produce the
            // same bits: run 6 gives 1111110 then 000110, as the row "6 0" has it.
            if (c.rfind("111111", 0) == 0) continue;
            t[{run, amp}] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

// Takes a magnitude, so a negative amplitude finds nothing. Pairs whose table row is an escape
// form also answer false.
bool HasOwnCode(int run, int magnitude) { return CodeTable().count({run, magnitude}) != 0; }

BitString OwnCode(int run, int amplitude) {
    const auto it = CodeTable().find({run, std::abs(amplitude)});
    if (it == CodeTable().end()) throw std::invalid_argument("no own code");
    BitString b(it->second);
    // The sign follows the code, 1 for negative: (0, -1) is 00 then 1. Zero runs have no sign bit.
    if (amplitude != 0) b.Append(amplitude < 0 ? 1u : 0u, 1);
    return b;
}

// Only the low six bits of run are kept; PairCodes calls this for runs 6 to 61.
BitString RunEscape(int run) {
    BitString b("1111110");
    b.Append(static_cast<uint32_t>(run) & 63u, 6);
    return b;
}

// Always 16 bits: seven ones, eight magnitude bits and the sign, so -23 is 1111111 00010111 1.
BitString AmplitudeEscape(int amplitude) {
    BitString b("1111111");
    b.Append(static_cast<uint32_t>(std::abs(amplitude)) & 255u, 8);
    b.Append(amplitude < 0 ? 1u : 0u, 1);
    return b;
}

BitString EndOfBlock() { return BitString("0110"); }

// Tries the pair's own code, then an escape, then a split into two pairs. The order matters
// because the split relies on its parts having a code or splitting further themselves.
std::vector<CodeWord> PairCodes(int run, int amplitude) {
    const int mag = std::abs(amplitude);
    if (run < 0 || mag > 255) throw std::invalid_argument("pair out of range");
    if (HasOwnCode(run, mag)) return {{run, amplitude, OwnCode(run, amplitude)}};
    if (mag == 0 && run >= 6 && run <= 61) return {{run, 0, RunEscape(run)}};
    if (run == 0 && mag >= 23) return {{0, amplitude, AmplitudeEscape(amplitude)}};
    if (run == 0) throw std::invalid_argument("no code");
    // A zero run of run - 1 covers run positions, so the amplitude still lands where the unsplit
    // pair would put it. (7, 5) has no own code and becomes (6, 0) and (0, 5): seven zeros, then
    // the term. A zero run of 62 splits too, into (61, 0) and (0, 0).
    std::vector<CodeWord> codes = PairCodes(run - 1, 0);
    for (CodeWord& c : PairCodes(0, amplitude)) codes.push_back(std::move(c));
    return codes;
}

BitString PairCode(int run, int amplitude) {
    BitString b;
    for (const CodeWord& c : PairCodes(run, amplitude)) b.Append(c.bits);
    return b;
}

// ---- blocks ----

BitString BlockHeader(int dc, int dctMode, int blockClass) {
    BitString b;
    // The mask keeps a negative dc in 9-bit two's complement, -1 being nine ones. The header's 12
    // bits are what ExpectedDecode starts counting from.
    b.Append(static_cast<uint32_t>(dc) & 0x1FFu, 9);
    b.Append(static_cast<uint32_t>(dctMode) & 1u, 1);
    b.Append(static_cast<uint32_t>(blockClass) & 3u, 2);
    return b;
}

std::vector<CodeWord> BlockCodeWords(const TestBlock& block) {
    std::vector<CodeWord> codes;
    for (const auto& [run, amp] : block.terms) {
        for (CodeWord& c : PairCodes(run, amp)) codes.push_back(std::move(c));
    }
    for (const CodeWord& c : block.extraCodes) codes.push_back(c);
    // Run -1 marks the end-of-block word for ExpectedDecode. Extra codes go before it, so they are
    // still decoded as part of the block.
    if (block.endOfBlock) codes.push_back({-1, 0, EndOfBlock()});
    return codes;
}

BitString BlockCode(const TestBlock& block) {
    BitString b = BlockHeader(block.dc, block.dctMode, block.blockClass);
    for (const CodeWord& c : BlockCodeWords(block)) b.Append(c.bits);
    return b;
}

// Looks up the group, then the shift for the coefficient's area: qno 0, class 0, position 10 is
// group 5, area 1, shift 2. The tables are indexed unchecked, so qno must be 0 to 15 and
// blockClass 0 to 3.
int QuantShift(int qno, int blockClass, int position) {
    // Quantisation group by QNO and class, and the group's right shift per coefficient area.
    static const int kGroup[16][4] = {
        {5, 7, 8, 8}, {5, 6, 8, 7}, {4, 6, 7, 7}, {4, 5, 7, 6}, {3, 5, 6, 6}, {3, 4, 6, 5},
        {2, 4, 5, 5}, {2, 3, 5, 4}, {1, 3, 4, 4}, {0, 2, 4, 3}, {0, 2, 3, 3}, {0, 1, 3, 2},
        {0, 0, 2, 2}, {0, 0, 2, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    static const int kShift[9][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1},
                                     {0, 1, 1, 2}, {1, 1, 2, 2}, {1, 2, 2, 3},
                                     {2, 2, 3, 3}, {2, 3, 3, 4}, {3, 3, 4, 4}};
    // The DC term is never shifted, not even by the extra step of class 3.
    if (position == 0) return 0;
    const int area = position <= 5 ? 0 : position <= 20 ? 1 : position <= 42 ? 2 : 3;
    return kShift[kGroup[qno][blockClass]][area] + (blockClass == 3 ? 1 : 0);
}

int16_t Dequantised(int value, int qno, int blockClass, int position) {
    const int shift = QuantShift(qno, blockClass, position) + 6;
    // Shifting as unsigned keeps negative values well defined, and the result wraps to 16 bits.
    // For 255 at qno 0, class 3, position 63 the shift is 11, and 522240 becomes -2048.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) << shift));
}

// A negative placedBits means the whole block is available.
ExpectedBlock ExpectedDecode(const TestBlock& block, int qno, int placedBits) {
    ExpectedBlock e;
    e.coefficient[0] = Dequantised(block.dc, qno, block.blockClass, 0);
    e.written[0] = true;
    int bits = 12;
    for (const CodeWord& c : BlockCodeWords(block)) {
        bits += c.bits.size();
        // A code word cut off by the end of the placed bits has no effect, so the test comes
        // before the word is applied.
        if (placedBits >= 0 && bits > placedBits) break;
        if (c.run < 0) {
            e.done = true;
            break;
        }
        const int target = e.position + c.run;
        // A zero run stores 0 at its target and marks it written, so from position 1 the pair (7,
        // 5) writes 0 at 7 and the term at 8. A target past 63 writes nothing, though position
        // still advances.
        if (target <= 63) {
            e.coefficient[target] = Dequantised(c.amplitude, qno, block.blockClass, target);
            e.written[target] = true;
        }
        e.position = target + 1;
    }
    return e;
}

// ---- segments ----

const SegmentLayout& Layout25() {
    // Six areas, one for each block, lie end to end: 112 bits are 14 bytes, so the area at 1 ends
    // where the one at 15 begins.
    static const SegmentLayout l{2, 6, {1, 15, 29, 43, 57, 67}, {112, 112, 112, 112, 80, 80},
                                 {0, 1, 2, 3, 4, 5}};
    return l;
}

const SegmentLayout& Layout50() {
    // Four blocks own areas 0 to 3; areas 4 and 5 take overflow only. areaOrder visits the areas
    // by ascending start byte: 1, 17, 29, 45, 57, 67. The two bytes before 17 and before 45 belong
    // to no area and keep the background.
    static const SegmentLayout l{1, 4, {1, 29, 57, 67, 17, 45}, {112, 112, 80, 80, 96, 96},
                                 {0, 4, 1, 5, 2, 3}};
    return l;
}

// Three passes place the codes: each block in its own area, leftovers within their macroblock,
// then leftovers anywhere in the segment. Bits that no pass can place are dropped; that block's
// placed stays false and bitsPlaced gives the length of the prefix that was stored.
PackedSegment PackSegment(const SegmentLayout& layout, const std::vector<BitString>& codes,
                          const int qno[5], const int sta[5],
                          const std::vector<uint8_t>& background) {
    const int n = layout.blocksPerMacroblock;
    if (static_cast<int>(codes.size()) != 5 * n) throw std::invalid_argument("block count");
    PackedSegment p;
    p.bytes = background.empty() ? std::vector<uint8_t>(kSegmentBytes, 0) : background;
    if (p.bytes.size() != static_cast<size_t>(kSegmentBytes)) throw std::invalid_argument("size");
    p.bitsPlaced.assign(codes.size(), 0);
    p.placed.assign(codes.size(), false);
    int used[5][6] = {};
    bool room[5][6] = {};

    auto setBit = [&](int byteIndex, int bit, int value) {
        uint8_t& b = p.bytes[static_cast<size_t>(byteIndex + (bit >> 3))];
        const uint8_t m = static_cast<uint8_t>(0x80u >> (bit & 7));
        // Clears as well as sets, because the background may hold ones. Bits no code reaches keep
        // their background value.
        b = static_cast<uint8_t>(value ? (b | m) : (b & ~m));
    };
    // Moves up to the free room of area (m, a) from block i's code; true when i is placed.
    auto fill = [&](int i, int m, int a) {
        const int remaining = codes[static_cast<size_t>(i)].size() - p.bitsPlaced[static_cast<size_t>(i)];
        // Continues from where the block's previous call stopped, so its bits stay in order across
        // areas. An area's used count likewise persists, and a later block appends behind the
        // earlier one.
        const int count = std::min(remaining, layout.areaCapacity[a] - used[m][a]);
        const int areaByte = 80 * m + 3 + layout.areaStart[a];
        for (int k = 0; k < count; ++k) {
            setBit(areaByte, used[m][a] + k,
                   codes[static_cast<size_t>(i)].Bit(p.bitsPlaced[static_cast<size_t>(i)] + k));
        }
        used[m][a] += count;
        p.bitsPlaced[static_cast<size_t>(i)] += count;
        room[m][a] = used[m][a] < layout.areaCapacity[a];
        p.placed[static_cast<size_t>(i)] = count == remaining;
    };

    for (int m = 0; m < 5; ++m) {
        // sta fills the high four bits and qno the low four: 2 and 5 give 37. Both must be 0 to
        // 15. The three bytes before this one are left as background.
        p.bytes[static_cast<size_t>(80 * m + 3)] = static_cast<uint8_t>(sta[m] * 16 + qno[m]);
        // Areas without a block of their own start with room, otherwise the later passes would
        // skip them.
        for (int a = n; a < 6; ++a) room[m][a] = true;
        for (int b = 0; b < n; ++b) fill(m * n + b, m, b);
    }
    // This pass must finish for all five macroblocks before the next begins, since overflow from
    // another macroblock could otherwise take room a macroblock's own blocks claim first. With 38
    // bits left over and 22 free in the first open area, 22 go there and 16 to the next.
    for (int m = 0; m < 5; ++m) {
        for (int b = 0; b < n; ++b) {
            const int i = m * n + b;
            for (int c = 0; c < 6 && !p.placed[static_cast<size_t>(i)]; ++c) {
                const int a = layout.areaOrder[c];
                if (room[m][a]) fill(i, m, a);
            }
        }
    }
    // Leftovers go in block order, each searching from macroblock 0, so earlier blocks get the
    // free room first.
    for (int i = 0; i < 5 * n; ++i) {
        for (int j = 0; j < 5 && !p.placed[static_cast<size_t>(i)]; ++j) {
            for (int c = 0; c < 6 && !p.placed[static_cast<size_t>(i)]; ++c) {
                const int a = layout.areaOrder[c];
                if (room[j][a]) fill(i, j, a);
            }
        }
    }
    return p;
}

TestBlock RandomBlock(std::mt19937& rng, int targetBits) {
    TestBlock t;
    t.dc = static_cast<int>(rng() % 512) - 256;
    t.dctMode = static_cast<int>(rng() & 1u);
    t.blockClass = static_cast<int>(rng() % 4);
    // Both ends are inclusive, and hi must not be below lo. Plain modulo gives the same numbers
    // for a seed on every standard library, which std::uniform_int_distribution does not promise.
    auto uniform = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1)); };
    int p = 1;
    // Equals the 12 header bits plus the 4-bit end-of-block code.
    int bits = 16;
    // Stops at whichever comes first, so a block may overshoot the target by part of its last
    // pair, or fall short once position 63 is used.
    while (p <= 63 && bits < targetBits) {
        const int positionsLeft = 64 - p;
        // Steers the choice of terms: a target of 500 starts at 484 / 63 = 7, which picks short
        // runs and larger amplitudes. From 9 up only 16-bit amplitude escapes are used.
        const int need = (targetBits - bits) / positionsLeft;  // bits per position still wanted
        const int roll = uniform(0, 99);
        int run = 0;
        int mag = 0;
        if (need >= 9 || roll < 8) {
            mag = uniform(23, 255);  // amplitude escape (after a split run when run > 0)
            // Runs here and below are capped at positionsLeft - 1, so the term never lands beyond
            // position 63.
            run = (roll < 4 && need < 9) ? uniform(0, std::min(3, positionsLeft - 1)) : 0;
        } else if (need >= 4) {
            run = uniform(0, std::min(1, positionsLeft - 1));
            mag = roll < 50 ? uniform(5, 22) : uniform(23, 255);
        } else if (roll < 14) {
            mag = 0;  // zero run: own code or run escape
            run = uniform(0, positionsLeft - 1);
        } else if (roll < 22) {
            run = uniform(0, positionsLeft - 1);  // long runs split into a zero run and a term
            mag = uniform(1, 22);
        } else {
            run = uniform(0, std::min(4, positionsLeft - 1));
            mag = roll < 80 ? uniform(1, 4) : uniform(1, 22);
        }
        const int amp = (mag != 0 && (rng() & 1u)) ? -mag : mag;
        t.terms.emplace_back(run, amp);
        // Measures the actual code, including both halves of a split pair.
        bits += PairCode(run, amp).size();
        p += run + 1;
    }
    return t;
}

// minBits must not exceed maxBits. The draws run blocks first, then qno and sta, then background;
// reordering them changes the segment a seed produces.
RandomSegment MakeRandomSegment(std::mt19937& rng, const SegmentLayout& layout, int minBits,
                                int maxBits) {
    RandomSegment s;
    const int n = layout.blocksPerMacroblock;
    std::vector<BitString> codes;
    for (int i = 0; i < 5 * n; ++i) {
        const int target = minBits + static_cast<int>(rng() % static_cast<uint32_t>(maxBits - minBits + 1));
        s.blocks.push_back(RandomBlock(rng, target));
        codes.push_back(BlockCode(s.blocks.back()));
    }
    for (int m = 0; m < 5; ++m) {
        s.qno[m] = static_cast<int>(rng() % 16);
        s.sta[m] = static_cast<int>(rng() % 16);
    }
    std::vector<uint8_t> background(kSegmentBytes);
    // Random filler leaves noise in the unused bits, so a decoder that reads past a block's code
    // does not meet convenient zeros.
    for (uint8_t& b : background) b = static_cast<uint8_t>(rng());
    s.packed = PackSegment(layout, codes, s.qno, s.sta, background);
    return s;
}

}  // namespace segtest

// Test-side model of the DV block code and segment layout, written from the DV block-code rules:
// a bit-serial decoder of the five DIF blocks of a video segment (own areas, then spill-over
// within the macroblock, then across the segment) and the quantiser step model. It shares no code
// with the codec, so it serves as an independent oracle for the encoders.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace segenc_oracle {

// The DV run/amplitude code: run, amplitude, code bits, kind.
inline const char* const kCodeRows[] = {
    "0 1 00 s", "0 2 010 s", "1 1 0111 s", "0 3 1000 s", "0 4 1001 s", "2 1 10100 s",
    "1 2 10101 s", "0 5 10110 s", "0 6 10111 s", "3 1 110000 s", "4 1 110001 s", "0 7 110010 s",
    "0 8 110011 s", "5 1 1101000 s", "6 1 1101001 s", "2 2 1101010 s", "1 3 1101011 s", "1 4 1101100 s",
    "0 9 1101101 s", "0 10 1101110 s", "0 11 1101111 s", "7 1 11100000 s", "8 1 11100001 s", "9 1 11100010 s",
    "10 1 11100011 s", "3 2 11100100 s", "4 2 11100101 s", "2 3 11100110 s", "1 5 11100111 s", "1 6 11101000 s",
    "1 7 11101001 s", "0 12 11101010 s", "0 13 11101011 s", "0 14 11101100 s", "0 15 11101101 s", "0 16 11101110 s",
    "0 17 11101111 s", "11 1 111100000 s", "12 1 111100001 s", "13 1 111100010 s", "14 1 111100011 s", "5 2 111100100 s",
    "6 2 111100101 s", "3 3 111100110 s", "4 3 111100111 s", "2 4 111101000 s", "2 5 111101001 s", "1 8 111101010 s",
    "0 18 111101011 s", "0 19 111101100 s", "0 20 111101101 s", "0 21 111101110 s", "0 22 111101111 s", "5 3 1111100000 s",
    "3 4 1111100001 s", "3 5 1111100010 s", "2 6 1111100011 s", "1 9 1111100100 s", "1 10 1111100101 s", "1 11 1111100110 s",
    "0 0 11111001110 z", "1 0 11111001111 z", "6 3 11111010000 s", "4 4 11111010001 s", "3 6 11111010010 s", "1 12 11111010011 s",
    "1 13 11111010100 s", "1 14 11111010101 s", "2 0 111110101100 z", "3 0 111110101101 z", "4 0 111110101110 z", "5 0 111110101111 z",
    "7 2 111110110000 s", "8 2 111110110001 s", "9 2 111110110010 s", "10 2 111110110011 s", "7 3 111110110100 s", "8 3 111110110101 s",
    "4 5 111110110110 s", "3 7 111110110111 s", "2 7 111110111000 s", "2 8 111110111001 s", "2 9 111110111010 s", "2 10 111110111011 s",
    "2 11 111110111100 s", "1 15 111110111101 s", "1 16 111110111110 s", "1 17 111110111111 s", "6 0 1111110000110 z", "7 0 1111110000111 z",
    "-1 0 1111110 run", "0 23 111111100010111 s", "0 24 111111100011000 s", "0 -1 1111111 amp",
};

struct CodeEntry {
    int run;
    int amp;
    char kind;  // 's' signed pair, 'z' zero run, 'r' run escape, 'a' amplitude escape, 'e' end
};

// Prefix-free code book: the codes that begin with an escape are reached through the escape.
inline const std::map<std::string, CodeEntry>& CodeBook() {
    static const std::map<std::string, CodeEntry> book = [] {
        std::map<std::string, CodeEntry> b;
        for (const char* row : kCodeRows) {
            char bits[32], kind[8];
            int run = 0, amp = 0;
            std::sscanf(row, "%d %d %31s %7s", &run, &amp, bits, kind);
            std::string code(bits);
            bool viaEscape = code.size() > 7 && (code.compare(0, 7, "1111110") == 0 ||
                                                   code.compare(0, 7, "1111111") == 0);
            if (viaEscape) continue;
            b[code] = CodeEntry{run, amp, kind[0] == 'r' ? 'r' : kind[0] == 'a' ? 'a' : kind[0]};
        }
        b["0110"] = CodeEntry{0, 0, 'e'};
        return b;
    }();
    return book;
}

// Length in bits (sign included) of the code the DV standard gives a (run, amplitude) pair,
// splitting runs that have no code of their own into a zero run and a run-0 code.
inline int PairLength(int run, int amp) {
    // Own code lengths (sign included) of the "s" and "z" rows, by run and amplitude.
    static const std::map<std::pair<int, int>, int> own = [] {
        std::map<std::pair<int, int>, int> t;
        for (const char* row : kCodeRows) {
            char bits[32], kind[8];
            int rr = 0, aa = 0;
            std::sscanf(row, "%d %d %31s %7s", &rr, &aa, bits, kind);
            if (kind[0] == 's' || kind[0] == 'z')
                t[{rr, aa}] = static_cast<int>(std::string(bits).size()) + (aa != 0 ? 1 : 0);
        }
        return t;
    }();
    auto ownLength = [&](int r, int a) {
        auto it = own.find({r, a});
        return it == own.end() ? -1 : it->second;
    };
    auto zeroRun = [&](int r) { return r >= 6 ? 13 : ownLength(r, 0); };  // r + 1 zero terms
    if (amp == 0) return zeroRun(run);
    if (amp >= 23) return (run > 0 ? zeroRun(run - 1) : 0) + 16;
    int l = ownLength(run, amp);
    if (l > 0) return l;
    return zeroRun(run - 1) + ownLength(0, amp);
}

// Quantiser model: shift of scan position p for (QNO, class).
inline int ScanArea(int p) { return p <= 5 ? 0 : p <= 20 ? 1 : p <= 42 ? 2 : 3; }
inline int QuantShift(int qno, int cls, int p) {
    static const int groupShift[9][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 1},
                                         {0, 1, 1, 2}, {1, 1, 2, 2}, {1, 2, 2, 3},
                                         {2, 2, 3, 3}, {2, 3, 3, 4}, {3, 3, 4, 4}};
    static const int group[16][4] = {{5, 7, 8, 8}, {5, 6, 8, 7}, {4, 6, 7, 7}, {4, 5, 7, 6},
                                     {3, 5, 6, 6}, {3, 4, 6, 5}, {2, 4, 5, 5}, {2, 3, 5, 4},
                                     {1, 3, 4, 4}, {0, 2, 4, 3}, {0, 2, 3, 3}, {0, 1, 3, 2},
                                     {0, 0, 2, 2}, {0, 0, 2, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    if (p == 0) return 0;
    return groupShift[group[qno][cls]][ScanArea(p)] + (cls == 3 ? 1 : 0);
}

// Quantised value of coefficient c at position p (DC unquantised).
inline int Quantize(int c, int qno, int cls, int p) {
    if (p == 0) return c;
    int s = QuantShift(qno, cls, p);
    int m = std::abs(c) >> s;
    return c < 0 ? -m : m;
}

// Code bits (codes and end of block, header excluded), lost magnitude and nonzero count of a
// block at (QNO, class), magnitudes above 255 saturated.
struct BlockCount {
    int bits = 4;
    int lost = 0;
    int nonzero = 0;
};
inline BlockCount CountBlock(const int16_t* c, int qno, int cls) {
    BlockCount r;
    int run = 0;
    for (int p = 1; p < 64; ++p) {
        int a = std::abs(Quantize(c[p], qno, cls, p));
        if (c[p] != 0) ++r.nonzero;
        if (c[p] != 0 && a == 0) r.lost += std::abs(static_cast<int>(c[p]));
        if (a > 255) a = 255;
        if (a == 0) {
            ++run;
            continue;
        }
        r.bits += PairLength(run, a);
        run = 0;
    }
    return r;
}

struct DecodedBlock {
    int dc = 0;
    int mode = 0;
    int cls = 0;
    int q[64] = {};
    bool done = false;
    // decoding state
    int pos = 1;
    std::string cur;
    bool inPayload = false;
    int payloadNeed = 0;
    std::string payload;
    CodeEntry pending{};
};

struct DecodedSegment {
    int qno[5] = {};
    int sta[5] = {};
    DecodedBlock blocks[30];
    int blocksPerMacroblock = 6;
    bool ok = true;
    std::string error;
};

inline bool GetBit(const uint8_t* bytes, int bit) { return (bytes[bit >> 3] >> (7 - (bit & 7))) & 1; }

// Feeds one bit to a block; true when the block has just ended.
inline bool FeedBit(DecodedSegment& seg, DecodedBlock& b, bool bit) {
    if (b.inPayload) {
        b.payload.push_back(bit ? '1' : '0');
        if (static_cast<int>(b.payload.size()) < b.payloadNeed) return false;
        b.inPayload = false;
        CodeEntry e = b.pending;
        int value = 0;
        if (e.kind == 's') {
            int v = b.payload[0] == '1' ? -e.amp : e.amp;
            b.pos += e.run;
            if (b.pos > 63) { seg.ok = false; seg.error = "pair beyond position 63"; return true; }
            b.q[b.pos++] = v;
        } else if (e.kind == 'r') {
            value = std::stoi(b.payload, nullptr, 2);
            b.pos += value + 1;
            if (b.pos > 64) { seg.ok = false; seg.error = "run escape beyond 64"; return true; }
        } else if (e.kind == 'a') {
            int a = std::stoi(b.payload.substr(0, 8), nullptr, 2);
            if (a < 23) { seg.ok = false; seg.error = "amplitude escape below 23"; return true; }
            if (b.pos > 63) { seg.ok = false; seg.error = "escape beyond position 63"; return true; }
            b.q[b.pos++] = b.payload[8] == '1' ? -a : a;
        }
        b.payload.clear();
        return false;
    }
    b.cur.push_back(bit ? '1' : '0');
    auto it = CodeBook().find(b.cur);
    if (it == CodeBook().end()) {
        if (b.cur.size() > 16) { seg.ok = false; seg.error = "no code"; return true; }
        return false;
    }
    b.cur.clear();
    CodeEntry e = it->second;
    switch (e.kind) {
        case 'e': b.done = true; return true;
        case 'z':
            b.pos += e.run + 1;
            if (b.pos > 64) { seg.ok = false; seg.error = "zero run beyond 64"; return true; }
            return false;
        case 's': b.inPayload = true; b.payloadNeed = 1; break;
        case 'r': b.inPayload = true; b.payloadNeed = 6; break;
        case 'a': b.inPayload = true; b.payloadNeed = 9; break;
        default: break;
    }
    b.pending = e;
    return false;
}

struct OracleArea {
    const uint8_t* base;  // DIF block
    int startBit;         // absolute bit of the area in the DIF block
    int capacity;
    int used;             // bits already consumed
    bool Full() const { return used >= capacity; }
};

// Feeds the free bits of an area to an unfinished block until it ends or the area is used up.
inline void FeedArea(DecodedSegment& seg, DecodedBlock& b, OracleArea& a) {
    while (!a.Full() && !b.done && seg.ok) {
        bool bit = GetBit(a.base, a.startBit + a.used);
        ++a.used;
        if (FeedBit(seg, b, bit) && !seg.ok) return;
    }
}

// Decodes the five DIF blocks of a segment at the rate (25 or 50 Mb/s) into quantised values.
inline DecodedSegment DecodeSegment(const uint8_t* dif, int mbps) {
    static const int start6[6] = {1, 15, 29, 43, 57, 67}, cap6[6] = {112, 112, 112, 112, 80, 80};
    static const int start4[6] = {1, 29, 57, 67, 17, 45}, cap4[6] = {112, 112, 80, 80, 96, 96};
    static const int order6[6] = {0, 1, 2, 3, 4, 5}, order4[6] = {0, 4, 1, 5, 2, 3};
    const bool fifty = mbps == 50;
    const int n = fifty ? 4 : 6;
    const int* start = fifty ? start4 : start6;
    const int* cap = fifty ? cap4 : cap6;
    const int* order = fifty ? order4 : order6;
    DecodedSegment seg;
    seg.blocksPerMacroblock = n;
    OracleArea areas[5][6];
    for (int m = 0; m < 5; ++m) {
        const uint8_t* blk = dif + 80 * m;
        seg.qno[m] = blk[3] & 15;
        seg.sta[m] = blk[3] >> 4;
        for (int a = 0; a < 6; ++a) areas[m][a] = OracleArea{blk, (3 + start[a]) * 8, cap[a], 0};
        // Pass 1: header and own area.
        for (int b = 0; b < n; ++b) {
            DecodedBlock& db = seg.blocks[m * n + b];
            OracleArea& a = areas[m][b];
            int hdr = 0;
            for (int k = 0; k < 12; ++k) hdr = (hdr << 1) | GetBit(a.base, a.startBit + k);
            int dc9 = hdr >> 3;
            db.dc = dc9 >= 256 ? dc9 - 512 : dc9;
            db.mode = (hdr >> 2) & 1;
            db.cls = hdr & 3;
            a.used = 12;
            FeedArea(seg, db, a);
            if (!seg.ok) return seg;
        }
        // Pass 2: spill-over within the macroblock.
        int cursor = 0;
        for (int b = 0; b < n && cursor < 6; ++b) {
            DecodedBlock& db = seg.blocks[m * n + b];
            while (!db.done && cursor < 6) {
                OracleArea& a = areas[m][order[cursor]];
                FeedArea(seg, db, a);
                if (!seg.ok) return seg;
                if (db.done) break;
                ++cursor;
            }
        }
    }
    // Pass 3: spill-over across the segment.
    for (int i = 0; i < 5 * n; ++i) {
        DecodedBlock& db = seg.blocks[i];
        for (int m = 0; m < 5 && !db.done; ++m)
            for (int k = 0; k < 6 && !db.done; ++k) {
                FeedArea(seg, db, areas[m][order[k]]);
                if (!seg.ok) return seg;
            }
    }
    return seg;
}

// Decodes one block code (header, codes, end of block) from a bit string of `bits` bits.
inline DecodedBlock DecodeBlockCode(const uint8_t* code, int bits, bool* ok, int* used) {
    DecodedSegment seg;
    DecodedBlock b;
    int hdr = 0;
    for (int k = 0; k < 12; ++k) hdr = (hdr << 1) | GetBit(code, k);
    int dc9 = hdr >> 3;
    b.dc = dc9 >= 256 ? dc9 - 512 : dc9;
    b.mode = (hdr >> 2) & 1;
    b.cls = hdr & 3;
    int k = 12;
    while (k < bits && !b.done && seg.ok) FeedBit(seg, b, GetBit(code, k++));
    *ok = seg.ok && b.done;
    *used = k;
    return b;
}

// Random segment input as the transform routine delivers it: coefficients in scan order, DCT
// modes, large-coefficient counts (two u32 per block), activity (0 exactly for blocks without
// AC terms), class hints and the large-coefficient mask.
struct SegmentInput {
    int blocksPerMacroblock = 6;
    int16_t coef[30 * 64] = {};
    uint32_t modes[30] = {};
    uint32_t largeCounts[60] = {};
    int32_t activity[30] = {};
    uint32_t hints[30] = {};
    uint32_t mask = 0;

    int Blocks() const { return 5 * blocksPerMacroblock; }
    // Recomputes the side arrays from the coefficients.
    void Finish() {
        mask = 0;
        for (int i = 0; i < Blocks(); ++i) {
            int large = 0, act = 0;
            for (int p = 1; p < 64; ++p) {
                int c = coef[64 * i + p];
                if (c > 255 || c < -255) ++large;
                act += std::abs(c);
            }
            largeCounts[2 * i] = static_cast<uint32_t>(large);
            largeCounts[2 * i + 1] = 0;
            activity[i] = act;
            hints[i] = large ? 3 : 2;
            if (large) mask |= 1u << i;
        }
    }
};

// Small deterministic generator (xorshift).
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint32_t>(hi - lo + 1)); }
    bool Chance(int percent) { return Range(0, 99) < percent; }
};

// Fills one block: `scale` bounds the AC magnitudes (<= 255), `density` the percentage of
// nonzero terms near DC (falling towards position 63); with `large`, a few terms beyond 255
// up to 511.
inline void FillBlock(Rng& rng, int16_t* block, int scale, int density, bool large) {
    block[0] = static_cast<int16_t>(rng.Range(-256, 255));
    for (int p = 1; p < 64; ++p) {
        int d = density * (80 - p) / 80;
        int v = 0;
        if (scale > 0 && rng.Chance(d)) {
            int a = rng.Range(1, scale);
            if (p > 20) a = 1 + a / (1 + rng.Range(0, 3));
            v = rng.Chance(50) ? -a : a;
        }
        block[p] = static_cast<int16_t>(v);
    }
    if (large) {
        int count = rng.Range(1, 4);
        for (int k = 0; k < count; ++k) {
            int p = rng.Range(1, 63);
            int a = rng.Range(256, 511);
            block[p] = static_cast<int16_t>(rng.Chance(50) ? -a : a);
        }
    }
}

// A random segment: each block flat, light, busy or with large terms; `heat` 0-3 shifts the
// mix from mostly flat to mostly busy.
inline SegmentInput RandomSegment(Rng& rng, int blocksPerMacroblock, int heat) {
    SegmentInput in;
    in.blocksPerMacroblock = blocksPerMacroblock;
    for (int i = 0; i < in.Blocks(); ++i) {
        int16_t* b = in.coef + 64 * i;
        in.modes[i] = rng.Chance(30) ? 1 : 0;
        int kind = rng.Range(0, 9) + heat * 2;
        if (kind < 3) {
            FillBlock(rng, b, 0, 0, false);
        } else if (kind < 7) {
            FillBlock(rng, b, rng.Range(1, 12), rng.Range(5, 30), false);
        } else if (kind < 13) {
            FillBlock(rng, b, rng.Range(8, 255), rng.Range(20, 90), false);
        } else {
            FillBlock(rng, b, rng.Range(30, 255), rng.Range(30, 100), true);
        }
    }
    in.Finish();
    return in;
}

// Output area of one segment with guard bytes around the five DIF blocks; the three ID bytes
// of each block carry a recognisable pattern.
struct SegmentOutput {
    static constexpr int kGuard = 64;
    uint8_t bytes[kGuard + 400 + kGuard];
    explicit SegmentOutput(uint8_t fill = 0xA5) {
        std::memset(bytes, fill, sizeof bytes);
        for (int m = 0; m < 5; ++m) {
            Dif()[80 * m + 0] = static_cast<uint8_t>(0x90 | m);
            Dif()[80 * m + 1] = 0x07;
            Dif()[80 * m + 2] = static_cast<uint8_t>(10 + m);
        }
    }
    uint8_t* Dif() { return bytes + kGuard; }
    const uint8_t* Dif() const { return bytes + kGuard; }
    // Guards and ID bytes as they were written.
    bool FrameIntact(uint8_t fill = 0xA5) const {
        for (int k = 0; k < kGuard; ++k) {
            if (bytes[k] != fill || bytes[kGuard + 400 + k] != fill) return false;
        }
        for (int m = 0; m < 5; ++m) {
            if (Dif()[80 * m] != (0x90 | m) || Dif()[80 * m + 1] != 0x07 || Dif()[80 * m + 2] != 10 + m)
                return false;
        }
        return true;
    }
};

}  // namespace segenc_oracle

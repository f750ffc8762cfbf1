// Helpers shared by the segment encoders (live and alternate): block header, DC range,
// magnitude limits, the portable quantiser, word writer, per-code length rule and block coder,
// the area visiting orders and the spill-over passes of the packers.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"

namespace segment_encode_detail {

// Quantised magnitudes above this have no DV code and are saturated to it.
constexpr uint32_t kMaxCodedMagnitude = 255;
// Quantised magnitudes from this on are refused by the portable coders (-29).
constexpr uint32_t kFirstInvalidMagnitude = 513;
// Largest code length a block code buffer can hold, in bits.
constexpr uint32_t kBlockCodeBufferBits = kBlockCodeBufferBytes * 8;

// The DC goes out as a 9-bit two's-complement value: keep it within -256..255.
inline int32_t ClampDC(int32_t dc) { return dc < -256 ? -256 : (dc > 255 ? 255 : dc); }

// 12-bit block header: DC (9 bits), DCT mode (1 bit), class (2 bits).
inline uint32_t BlockHeader(int16_t dc, uint32_t dctMode, int32_t blockClass) {
    return ((static_cast<uint32_t>(ClampDC(dc)) & 0x1FFu) << 3) | ((dctMode & 1u) << 2) |
           (static_cast<uint32_t>(blockClass) & 3u);
}

inline bool ValidBlocksPerMacroblock(int32_t n) { return n >= 1 && n <= 6; }

// True when every pointer argument of a segment encoder (slots 8-12) is given.
inline bool SegmentEncoderArgumentsGiven(const uint8_t* output, const int16_t* coefficients,
                                         const uint32_t* dctModes,
                                         const uint32_t* largeCoefficientCounts,
                                         const int32_t* blockActivity) {
    return output != nullptr && coefficients != nullptr && dctModes != nullptr &&
           largeCoefficientCounts != nullptr && blockActivity != nullptr;
}

// QNO per macroblock, class per block and the class-3 mask a rate model chose.
struct SegmentChoice {
    uint32_t mask;
    uint32_t qno[kSegmentMacroblocks];
    uint32_t classes[kSegmentMaxBlocks];
};

// Start of the portable encoder bodies: the pointer checks (-23), the geometry (-17), the
// virtual ClassifyBlocks into areaMaxima (four per block) and AssignBlockLevels into *choice.
DVStatus ClassifyAndAssignLevels(DVVideoSegment& seg, const uint8_t* output,
                                 const int16_t* coefficients, const uint32_t* dctModes,
                                 const uint32_t* largeCoefficientCounts,
                                 const int32_t* blockActivity, uint32_t* areaMaxima,
                                 SegmentChoice* choice);

// Quantises AC positions 1-63 of a block with a shift table. magnitude/negative receive the
// quantised magnitudes (saturated to 255) and signs. Returns 0 or -29 for a quantised magnitude
// of 513 or more.
inline DVStatus QuantizeMagnitudes(const int16_t* block, const uint8_t* shifts, uint32_t* magnitude,
                                   bool* negative, uint32_t* nonzeroCount,
                                   uint32_t* lostMagnitude) {
    uint32_t nonzero = 0;
    uint32_t lost = 0;
    magnitude[0] = 0;
    negative[0] = false;
    for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
        const int32_t c = block[p];
        const uint32_t a = static_cast<uint32_t>(c < 0 ? -c : c);
        uint32_t q = a >> shifts[p];
        if (a != 0) {
            ++nonzero;
            if (q == 0) lost += a;
        }
        if (q >= kFirstInvalidMagnitude) return kDVErrInvalidQuantization;
        if (q > kMaxCodedMagnitude) q = kMaxCodedMagnitude;
        magnitude[p] = q;
        negative[p] = c < 0;
    }
    if (nonzeroCount != nullptr) *nonzeroCount = nonzero;
    if (lostMagnitude != nullptr) *lostMagnitude = lost;
    return kDVOk;
}

// Collects codes most significant bit first in a 32-bit accumulator and stores each full
// accumulator as four bytes, most significant first.
class WordWriter32 {
public:
    explicit WordWriter32(uint8_t* out) : out_(out) {}
    void Put(uint32_t code, int32_t length) {
        while (length > 0) {
            const int32_t take = length < free_ ? length : free_;
            const uint32_t part = (code >> (length - take)) & ((take == 32) ? ~0u : ((1u << take) - 1u));
            acc_ |= part << (free_ - take);
            free_ -= take;
            length -= take;
            if (free_ == 0) Store();
        }
    }
    void Finish() {
        if (free_ < 32) Store();
    }

private:
    void Store() {
        out_[0] = static_cast<uint8_t>(acc_ >> 24);
        out_[1] = static_cast<uint8_t>(acc_ >> 16);
        out_[2] = static_cast<uint8_t>(acc_ >> 8);
        out_[3] = static_cast<uint8_t>(acc_);
        out_ += 4;
        acc_ = 0;
        free_ = 32;
    }
    uint8_t* out_;
    uint32_t acc_ = 0;
    int32_t free_ = 32;
};

// Bits of the code of a level of magnitude a (1..255) after `run` zeros, sign included, as the
// block counters reckon it: the pair's table length, a 13-bit run escape before a short level,
// the 16-bit amplitude escape after the zero-run code.
inline uint32_t PerCodeLength(int32_t run, uint32_t a) {
    if (a < 25) return run < 16 ? VLCPairLengths[run][a] : VLCPairLengths[0][a] + 13u;
    if (run == 0) return 16;
    if (run < 16) return VLCPairLengths[run - 1][0] + 16u;
    return 29;
}

// ---- the object's bit writer on a block code buffer (portable coders) ----

constexpr uint32_t kEndOfBlockCode = 0x6;  // 0110
constexpr int32_t kEndOfBlockBits = 4;
// Bits a portable block code may reach (end of block included in the buffer's 880).
constexpr int32_t kBlockCodeLimitBits = 876;

// 13-bit zero-run escape: 1111110 and the run (the row run; it stands for run + 1 zeros).
inline uint32_t RunEscape(int32_t run) { return (0x7Eu << 6) | static_cast<uint32_t>(run); }
// 16-bit amplitude escape: 1111111, the magnitude in eight bits, the sign.
inline uint32_t AmplitudeEscape(uint32_t magnitude, uint32_t sign) {
    return (0x7Fu << 9) | (magnitude << 1) | sign;
}

// Code word of the parsed rows at VLCCodeWordIndex entry `index` (+1 for the negative form of
// a signed row). False when there is no such word.
inline bool VLCRowWord(uint32_t index, uint32_t negativeForm, uint32_t* code, uint32_t* length) {
    if (index == kVLCNoCodeIndex || index + negativeForm >= 190) return false;
    const uint32_t x = index + negativeForm;
    *length = VLCCodeWordLengths[x];
    *code = VLCCodeWords[x];
    return *length != 0xFFFFFFFFu && *length != 0;
}

// Opens the object's bit writer at the start of a block code buffer with the 12-bit header as
// the first pending bits.
inline void OpenBlockBitWriter(DVVideoSegment& seg, uint8_t* buffer, uint32_t header) {
    seg.writeBuffer = buffer;
    seg.writeLimit = kBlockCodeBufferBytes;
    seg.writePos = 0;
    seg.outWord = header << 20;
    seg.outWordCount = 12;
}
// Bits written so far, pending ones included.
inline int32_t BlockBitCursor(const DVVideoSegment& seg) { return seg.writePos + seg.outWordCount; }
// Appends a code of 1-16 bits to the pending bits, flushing them first when it does not fit.
inline void PutBlockBits(DVVideoSegment& seg, uint32_t code, int32_t length) {
    if (seg.outWordCount + length >= 32) {
        seg.FlushBits(seg.outWordCount);
        seg.outWord = code << (32 - length);
        seg.outWordCount = length;
    } else {
        seg.outWord |= code << (32 - seg.outWordCount - length);
        seg.outWordCount += length;
    }
}
// The end-of-block code and the final flush.
inline void CloseBlockBitWriter(DVVideoSegment& seg) {
    PutBlockBits(seg, kEndOfBlockCode, kEndOfBlockBits);
    seg.FlushBits(seg.outWordCount);
    seg.outWordCount = 0;
}

// Calls fn(p, run, a) for every nonzero level magnitude a at positions 1-63 in scan order, run
// being the zero levels before it, until fn answers a status other than 0; answers that status.
template <typename Magnitude, typename Fn>
inline DVStatus ForEachLevel(const Magnitude* magnitude, Fn fn) {
    int32_t run = 0;
    for (int32_t p = 1; p < kCoefficientsPerBlock; ++p) {
        const uint32_t a = magnitude[p];
        if (a == 0) {
            ++run;
            continue;
        }
        const DVStatus st = fn(p, run, a);
        if (st != kDVOk) return st;
        run = 0;
    }
    return kDVOk;
}

// Code bits of a block's level magnitudes (positions 1-63, each 1..255 or 0) by the per-code
// rule, plus the end of block.
inline uint32_t CodeBitsOfMagnitudes(const uint32_t* magnitude) {
    uint32_t bits = kEndOfBlockBits;
    ForEachLevel(magnitude, [&](int32_t, int32_t run, uint32_t a) {
        bits += PerCodeLength(run, a);
        return kDVOk;
    });
    return bits;
}

// Lowers a macroblock's QNO by one; true when it was at 0 already.
inline bool LowerQno(MacroblockRecord& rec) {
    if (rec.qno > 0) {
        --rec.qno;
        return false;
    }
    return true;
}

// The portable block coder behind DVVideoSegment::EncodeBlock: quantises the block with the
// shift table of (qno, class, DCT mode) (-26 without one, -29 for a level from 513, before
// anything is written), writes the 12-bit header and the codes into blockCodeBuffer[blockIndex]
// and sets blockBitCount[blockIndex] = code bits + 16. codeBits gets the code bits + 4; the
// optional outputs the nonzero count, the lost magnitude and the 64 coded levels (position 0
// the DC coefficient). The caller checks blockIndex, dctMode and the pointers.
DVStatus CodePortableBlock(DVVideoSegment& seg, int32_t blockIndex, int32_t qno,
                           int32_t blockClass, const int16_t* block, uint32_t dctMode,
                           uint32_t* codeBits, uint32_t* nonzeroCount, uint32_t* lostMagnitude,
                           int16_t* levelsOut);

// Code length of block i as the packers use it (never beyond its code buffer).
inline uint32_t PackedCodeLength(const DVVideoSegment& seg, int32_t i) {
    return seg.blockBitCount[i] < kBlockCodeBufferBits ? seg.blockBitCount[i]
                                                       : kBlockCodeBufferBits;
}

// Visiting order of the six areas of a macroblock in the spill passes: in area order at
// 25 Mb/s, by increasing byte position otherwise.
inline constexpr int32_t kAreaOrder25[6] = {0, 1, 2, 3, 4, 5};
inline constexpr int32_t kAreaOrder50[6] = {0, 4, 1, 5, 2, 3};

// Visiting tables of an area order: the area index 6 m + a of each visiting index 6 m + k, and
// the visiting index k of each area a.
struct AreaVisits {
    uint8_t area[kSegmentAreaCount];
    uint8_t visit[kSegmentAreasPerMacroblock];
};
constexpr AreaVisits MakeAreaVisits(const int32_t (&order)[6]) {
    AreaVisits v{};
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        for (int32_t k = 0; k < 6; ++k) v.area[6 * m + k] = static_cast<uint8_t>(6 * m + order[k]);
    }
    for (int32_t k = 0; k < 6; ++k) v.visit[order[k]] = static_cast<uint8_t>(k);
    return v;
}
inline constexpr AreaVisits kVisits25 = MakeAreaVisits(kAreaOrder25);
inline constexpr AreaVisits kVisits50 = MakeAreaVisits(kAreaOrder50);
inline const AreaVisits& AreaVisitsFor(int32_t rateCode) { return rateCode == 2 ? kVisits25 : kVisits50; }

// Placement state of the packers' passes, kept apart from the object while they run (its
// byte-sized flags would otherwise be reloaded around every store) and stored back at the end.
// The unplaced blocks are bits of one word (bit i for block i), the areas with room bits of
// another in visiting order (bit 6 m + k for the k-th area of macroblock m): the spill passes
// walk only those.
struct PackPlacement {
    uint32_t length[kSegmentMaxBlocks];  // PackedCodeLength
    uint32_t bitsPlaced[kSegmentMaxBlocks];
    uint32_t areaUsed[kSegmentAreaCount];
    uint32_t capacity[kSegmentAreasPerMacroblock];
    uint32_t unplaced = 0;
    uint32_t roomMask = 0;
    const uint8_t* visitArea;  // by visiting index: the area's index 6 m + a
    const uint8_t* visitOf;    // by area: its visiting index in its macroblock

    explicit PackPlacement(int32_t rateCode)
        : visitArea(AreaVisitsFor(rateCode).area), visitOf(AreaVisitsFor(rateCode).visit) {}

    // Marks area a of macroblock m as having room (when `room`).
    void SetRoom(int32_t m, int32_t a, bool room = true) {
        roomMask |= static_cast<uint32_t>(room) << (6 * m + visitOf[a]);
    }

    // Copies as much of the unplaced rest of block i as fits into the area of visiting index v
    // (which has room) through place(i, m, a, from, at, take): bits [from, from + take) of the
    // block's code to bit `at` of area a of macroblock m.
    template <typename Place>
    [[gnu::always_inline]] void FillArea(uint32_t i, uint32_t v, Place& place) {
        const int32_t ai = visitArea[v];
        const int32_t m = static_cast<int32_t>(v / 6);
        const int32_t a = ai - 6 * m;
        const uint32_t remaining = length[i] - bitsPlaced[i];
        const uint32_t room = capacity[a] - areaUsed[ai];
        const uint32_t take = remaining < room ? remaining : room;
        place(static_cast<int32_t>(i), m, a, bitsPlaced[i], areaUsed[ai], take);
        bitsPlaced[i] += take;
        areaUsed[ai] += take;
        // Without branches: which of the two ends a spill meets is unpredictable.
        unplaced &= ~(static_cast<uint32_t>(take == remaining) << i);
        roomMask &= ~(static_cast<uint32_t>(take == room) << v);
    }

    // Passes 2 and 3 of the packers: spreads the unplaced rest of each block code, block by
    // block, over the free room of its own macroblock's areas, then over the areas of the
    // whole segment, each in visiting order. A block stops in the area where it is placed and
    // leaves every area before that one full.
    template <typename Place>
    void Spill(int32_t n, Place& place) {
        const uint32_t macroblockBlocks = (1u << n) - 1u;
        for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
            const uint32_t blocks = macroblockBlocks << (n * m);
            const uint32_t areas = 0x3Fu << (6 * m);
            while ((unplaced & blocks) != 0 && (roomMask & areas) != 0) {
                FillArea(static_cast<uint32_t>(__builtin_ctz(unplaced & blocks)),
                         static_cast<uint32_t>(__builtin_ctz(roomMask & areas)), place);
            }
        }
        while (unplaced != 0 && roomMask != 0) {
            FillArea(static_cast<uint32_t>(__builtin_ctz(unplaced)),
                     static_cast<uint32_t>(__builtin_ctz(roomMask)), place);
        }
    }

    // The state of the first `macroblocks` macroblocks into the object.
    void StoreTo(DVVideoSegment& seg, int32_t n, int32_t macroblocks) const {
        const int32_t blocks = n * macroblocks;
        const int32_t areas = kSegmentAreasPerMacroblock * macroblocks;
        std::memcpy(seg.blockBitsPlaced, bitsPlaced, sizeof(uint32_t) * static_cast<size_t>(blocks));
        std::memcpy(seg.areaBitsUsed, areaUsed, sizeof(uint32_t) * static_cast<size_t>(areas));
        StoreBitBytes(seg.blockPlaced, ~unplaced, blocks);
        // The room bits in area order: bit 6 m + visitOf[a] to bit 6 m + a.
        uint32_t roomByArea = 0;
        for (int32_t a = 0; a < kSegmentAreasPerMacroblock; ++a) {
            roomByArea |= (roomMask >> visitOf[a] & kFirstAreaBits) << a;
        }
        StoreBitBytes(seg.areaHasRoom, roomByArea, areas);
    }

private:
    static_assert(kSegmentAreaCount <= 32 && kSegmentMaxBlocks <= 32, "bits of one word");
    static constexpr uint32_t kFirstAreaBits = 0x01041041u;  // bit 6 m of each macroblock m

    // Bit k of `bits` as byte k (0 or 1) of out, for the first `count` (at most 32) bytes: each
    // eight bits spread to the bytes of a word, one selected per byte, a nonzero byte made 1.
    static void StoreBitBytes(uint8_t* out, uint32_t bits, int32_t count) {
        static_assert(std::endian::native == std::endian::little, "byte k is bits 8 k .. 8 k + 7");
        uint8_t bytes[32];
        for (int32_t k = 0; k < 4; ++k) {
            uint64_t x = (bits >> (8 * k) & 0xFFu) * 0x0101010101010101ull & 0x8040201008040201ull;
            x = (x + 0x7F7F7F7F7F7F7F7Full) >> 7 & 0x0101010101010101ull;
            std::memcpy(bytes + 8 * k, &x, 8);
        }
        std::memcpy(out, bytes, static_cast<size_t>(count));
    }
};

// Writes the empty-block code (00 06) into bytes 18, 19, 46 and 47 of the five DIF blocks,
// the bytes that belong to no area at 50 Mb/s.
void WriteUnusedAreaBytes50(uint8_t* output);

// The packers' three passes. Pass 1 writes each macroblock's STA/QNO byte and places the start
// of each block code in the block's own area; passes 2 and 3 spill the rest. The packer
// copies the bits (the portable and SIMD packers copy differently):
//   packer.PlaceOwnArea(dif, i, m, b, bits): the first bits of block i's code into area b of
//     macroblock m (DIF block dif);
//   packer(i, m, a, from, at, take): a spill, as the place of FillArea;
//   packer.Finish(): after the last copy.
template <typename Packer>
DVStatus PackSegment(DVVideoSegment& seg, uint8_t* output, Packer& packer) {
    if (output == nullptr) return kDVErrInvalidPointer;
    const int32_t n = seg.blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidParameter;
    PackPlacement state(seg.rateCode);
    for (int32_t a = 0; a < kSegmentAreasPerMacroblock; ++a) state.capacity[a] = seg.areaCapacity[a];
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        const MacroblockRecord& rec = seg.macroblock[m];
        if (rec.sta != 0 || rec.qno < 0 || rec.qno > 15) {
            state.StoreTo(seg, n, m);
            return kDVErrInvalidRateControl;
        }
        uint8_t* dif = output + kDIFBlockBytes * m;
        dif[3] = static_cast<uint8_t>(rec.sta * 16 + rec.qno);
        for (int32_t a = n; a < kSegmentAreasPerMacroblock; ++a) {
            state.SetRoom(m, a);
            state.areaUsed[m * 6 + a] = 0;
        }
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            const uint32_t length = PackedCodeLength(seg, i);
            const uint32_t capacity = state.capacity[b];
            const uint32_t c = length < capacity ? length : capacity;
            packer.PlaceOwnArea(dif, i, m, b, c);
            state.length[i] = length;
            state.bitsPlaced[i] = c;
            state.areaUsed[m * 6 + b] = c;
            state.unplaced |= static_cast<uint32_t>(c != length) << i;
            state.SetRoom(m, b, c != capacity);
        }
    }
    if (seg.rateCode == 1) WriteUnusedAreaBytes50(output);
    state.Spill(n, packer);
    state.StoreTo(seg, n, kSegmentMacroblocks);
    packer.Finish();
    return kDVOk;
}

}  // namespace segment_encode_detail

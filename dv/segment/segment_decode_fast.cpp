// Fast segment decoder of the Intel classes: a 64-bit bit window, four-byte code entries, and
// per-macroblock spill buffers that gather the free bits of every area behind its end-of-block
// code (in the area order) so that the spill-over passes read contiguous bits.
//
// Speed: window loads never need a bounds test (they read the segment in place, except in the
// last DIF block, which is copied into a padded local buffer); one window load serves two
// look-ups and the next load overlaps the second lookup; the first pass decodes one block at a time in a loop whose state stays in registers
// (two blocks interleaved ran no faster: their state did not fit in registers, and the error
// state needed a save of the second block); the spill buffers are gathered only when a block
// still needs them; two short codes that lie within the next 10 bits are taken with one
// look-up of the two-code table (VLCPairDecodeLUT) in every pass, which roughly halves the
// look-ups of detailed pictures (others fall back to one code at a time).
//
// On well-formed segments it gives the coefficients, mask and status of the portable decoder
// when fullDecode is nonzero (as the engine always passes); with 0 only the first pass runs,
// every block from its own area, while the portable decoder ignores the flag.
// On malformed ones it follows its own rules: escape values are not range-checked; in the first
// pass a code that reaches position 64 ends the block when it is end-of-block or (0, +-1) with
// bits of the area left after it (any other such code is malformed), and one that ends exactly
// at the end of the area ends the block unless it reaches exactly 64; in the spill-over passes
// any code reaching 64 ends the block.
//
// Two layouts of the coefficients: the scan order (DecodeSegment), or the working places of the
// SIMD inverse transforms (DecodeSegmentInWorkingLayout): there each coefficient is stored at
// the place its dequantisation entry carries (DequantPlaceTables), one load for both, and the
// transform loads its rows directly.
//
// Plain 64-bit code: no MMX state is touched.
#include <cstring>
#include <type_traits>
#include <typeinfo>

#include "dv/segment/segment_decode_internal.h"
#include "dv/segment/segment_decode_working.h"
#include "dv/segment/vlc_tables.h"

using namespace segment_decode_detail;

namespace {

// The local copy of a DIF block carries this many zero bytes past its bits so that a window
// load never leaves it; a spill buffer has room for its bits, the partial word after them and
// as many zero bytes (SpillWriter::Flush).
constexpr int32_t kWindowPad = 8;
constexpr int32_t kBlockCopyBytes = kDIFBlockBytes + kWindowPad;
constexpr int32_t kSpillBits = 96 * 8;  // free bits of a macroblock kept (its DIF block has fewer)
constexpr int32_t kSpillBytes = kSpillBits / 8 + 2 * kWindowPad;

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The 64 bits from bit pos of buf, left-aligned (at least 57 of them meaningful).
template <typename Pos>
inline uint64_t Window(const uint8_t* buf, Pos pos) {
    return LoadBE64(buf + (pos >> 3)) << (pos & 7);
}

struct FastCode {
    int32_t length;
    int32_t run;
    int32_t amplitude;
};

// End-of-block: the table entry of amplitude 127 (w, the code's window, is below the escapes).
inline bool EndOfBlock(const FastCode& c, uint32_t w) { return w < 0xFC00u && c.amplitude == 127; }
inline bool UnitCode(const FastCode& c) {
    return c.run == 0 && (c.amplitude == 1 || c.amplitude == -1);
}

// The code at the top of the window win (its top 16 bits are read). Bits of the window past
// the code's end do not change the answer, so the window may run on into the bytes that follow
// an area. The short tables are indexed by the top nine bits straight away (windows below
// 0xF000 are those of index below 480); long codes and run escapes share one table.
inline FastCode LookupFast(uint64_t win) {
    const uint32_t index = static_cast<uint32_t>(win >> 55);
    if (index < 0xF000u >> 7) [[likely]] {
        const VLCWindowEntry& e = VLCDecodeLUT.VLCShortCodeEntries[index];
        return {e.length, e.run, e.amplitude};
    }
    const uint32_t w = static_cast<uint32_t>(win >> 48);
    if (w < 0xFE00u) {
        const VLCWindowEntry& e = VLCLongRunDecodeLUT.entries[(w >> 3) & 0x1FFu];
        return {e.length, e.run, e.amplitude};
    }
    const int32_t a = static_cast<int32_t>((w >> 1) & 255u);
    return {16, 0, (w & 1u) ? -a : a};
}

// Stores the coefficient of scan position p with amplitude v: at p by a multiplier table, at
// the entry's working place by a place table.
[[gnu::always_inline]] inline void Put(int16_t* block, const uint16_t* dq, size_t p, int32_t v) {
    block[p] = DequantiseBy(v, dq[p]);
}
[[gnu::always_inline]] inline void Put(int16_t* block, const DequantPlaceTable* dq, size_t p, int32_t v) {
    block[dq->place[p]] = DequantiseBy(v, dq->multiplier[p]);
}

// The dequantisation table of a block header: multipliers (scan layout) or places.
template <typename Dq>
inline const Dq* DequantFor(uint32_t qno, uint32_t blockClass, uint32_t mode) {
    if constexpr (std::is_same_v<Dq, uint16_t>) {
        return DequantMultipliers(qno, blockClass, mode);
    } else {
        // Kept opaque: otherwise the compiler reaches the multipliers by the table number
        // as a second index (one add more per coefficient).
        const DequantPlaceTable* table = DequantPlaces(qno, blockClass, mode);
        asm("" : "+r"(table));
        return table;
    }
}

// True when a code of this length is missing (length 0) or does not fit in avail bits.
inline bool OutOfRange(int32_t length, int32_t avail) {
    return static_cast<uint32_t>(length - 1) >= static_cast<uint32_t>(avail);
}

// The codes of the two-code entry at the top of the window win when they lie within avail bits
// and below scan position 64: writes their coefficients, moves position past the last one and
// returns their bits; else 0, with nothing written. (Decoding them one by one gives the same.)
template <typename Position, typename Dq>
[[gnu::always_inline]] inline int32_t TakePair(uint64_t win, int32_t avail, Position& position,
                                               int16_t* block, const Dq* dq) {
    const VLCPairEntry& e = VLCPairDecodeLUT.entries[win >> (64 - kVLCPairIndexBits)];
    const Position last = position + e.last;
    if (OutOfRange(e.length, avail) || last >= 64) [[unlikely]] return 0;
    const Position first = position + e.run;
    Put(block, dq, static_cast<size_t>(first), e.amplitude);
    Put(block, dq, static_cast<size_t>(last), e.amplitude2);
    position = last + 1;
    return e.length;
}

// A block's decoding state.
struct FastBlock {
    int32_t position;  // next scan position
    int32_t done;
    uint64_t carry;  // carried bits, left-aligned
    int32_t carryCount;
};

// Bits [pos, end) of a local zero-padded buffer.
struct FastRange {
    const uint8_t* buf;
    int32_t pos;
    int32_t end;
};

// First pass of one block: its codes from bit 12 of its own area (end bits long). A finished
// block's free bits start at *freeStart (left alone otherwise); a code that does not fit in the
// rest of the area is carried. The block's state stays in the decoder (registers) until Finish
// stores it.
template <typename Dq>
struct OwnAreaDecoder {
    const uint8_t* area;
    int32_t left;  // bits of the area after pos (never negative; the area ends at pos + left)
    int16_t* block;
    const Dq* dq;
    int32_t* freeStart;
    // 64-bit, as the addresses they index: no extensions on the way.
    int64_t pos = 12;
    uint64_t position = 1;
    DVStatus status = kDVOk;
    int32_t done = 0;
    uint64_t carry = 0;
    int32_t carryCount = 0;
    uint64_t win = 0;  // the bits from pos on

    // Takes the codes at the top of win (two at once where TakePair can); returns the bits
    // taken, or 0 when the block stops here.
    [[gnu::always_inline]] int32_t Step(uint64_t bits) {
        const int32_t avail = left;
        const int32_t paired = TakePair(bits, avail, position, block, dq);
        if (paired != 0) [[likely]] {
            pos += paired;
            left -= paired;
            return paired;
        }
        if ((bits >> 60) == 0x6u && avail >= 4) {  // end of block (0110), as below
            pos += 4;
            left -= 4;
            done = 1;
            *freeStart = static_cast<int32_t>(pos);
            return 0;
        }
        const FastCode c = LookupFast(bits);
        if (OutOfRange(c.length, avail)) [[unlikely]] {
            if (avail == 0) return 0;
            if (c.length == 0 || avail >= 16) {
                status = kDVErrVLD;
            } else {
                carry = bits & ~(~0ull >> avail);
                carryCount = avail;
            }
            return 0;
        }
        pos += c.length;
        left -= c.length;
        const uint64_t target = position + static_cast<uint64_t>(c.run);
        if (target >= 64) [[unlikely]] {
            if (left > 0) {
                if (!EndOfBlock(c, static_cast<uint32_t>(bits >> 48)) && !UnitCode(c)) {
                    status = kDVErrVLD;
                    return 0;
                }
                done = 1;
            } else if (EndOfBlock(c, static_cast<uint32_t>(bits >> 48)) || target > 64) {
                done = 1;
            } else {
                position = 64;
            }
            if (done) *freeStart = static_cast<int32_t>(pos);
            return 0;
        }
        Put(block, dq, target, c.amplitude);
        position = target + 1;
        return c.length;
    }

    // Up to two codes; false once the block has stopped. win holds at least 41 meaningful bits
    // (a window load has 57); the next window is loaded while the second code is looked up.
    [[gnu::always_inline]] bool Run() {
        int32_t taken = Step(win);
        if (taken == 0) return false;
        const uint64_t next = Window(area, pos);
        win <<= taken;
        taken = Step(win);
        if (taken == 0) return false;
        win = next << taken;
        return true;
    }

    void Finish(FastBlock* b) const { *b = {static_cast<int32_t>(position), done, carry, carryCount}; }
};

// Spill-over decoding of one block from its carried bits and a range. Returns 0 or -28; leaves
// the range position after the last code taken (at its end when the rest was carried).
//
// The carried bits are a proper prefix of a code (they were carried because the code did not
// fit), so the first code read from them and the range is longer than they are: the carry is
// put in front of the range's first window and the bit position moved back by its length,
// which is past the range's start again after that first code.
template <typename Dq>
[[gnu::always_inline]] inline DVStatus DecodeSpill(FastRange& r, FastBlock& b, int16_t* block,
                                                   const Dq* dq) {
    int32_t pos = r.pos;
    const int32_t end = r.end;
    int32_t position = b.position;
    DVStatus status = kDVOk;
    // Takes the codes at the top of win (two at once where TakePair can); returns the bits
    // taken, or 0 when the block stops here.
    auto step = [&](uint64_t win) -> int32_t {
        const int32_t avail = end - pos;  // never negative: pos stays within the range
        const int32_t paired = TakePair(win, avail, position, block, dq);
        if (paired != 0) [[likely]] {
            pos += paired;
            return paired;
        }
        const FastCode c = LookupFast(win);
        if (OutOfRange(c.length, avail)) [[unlikely]] {
            if (avail == 0) return 0;
            if (c.length == 0) {
                status = kDVErrVLD;
            } else {
                b.carry = win & ~(~0ull >> avail);
                b.carryCount = avail;
                pos = end;
            }
            return 0;
        }
        pos += c.length;
        const int32_t target = position + c.run;
        if (target >= 64) [[unlikely]] {
            b.done = 1;
            return 0;
        }
        Put(block, dq, static_cast<size_t>(target), c.amplitude);
        position = target + 1;
        return c.length;
    };
    // win holds at least 41 meaningful bits; each round takes two codes and loads the next
    // window while the second is looked up.
    uint64_t win = Window(r.buf, pos);
    if (b.carryCount != 0) {
        win = b.carry | (win >> b.carryCount);
        pos -= b.carryCount;
        b.carry = 0;
        b.carryCount = 0;
    }
    for (;;) {
        int32_t taken = step(win);
        if (taken == 0) break;
        const uint64_t next = Window(r.buf, pos);
        win <<= taken;
        taken = step(win);
        if (taken == 0) break;
        win = next << taken;
    }
    r.pos = pos;
    b.position = position;
    return status;
}

// Appends bit strings to a spill buffer through a register: whole 64-bit words are stored as
// they fill (no read-back of bytes just written), the rest by Flush. Nothing is cleared first:
// every byte a window load can reach is stored.
struct SpillWriter {
    uint8_t* out;
    uint64_t acc = 0;   // pending bits, left-aligned
    int32_t count = 0;  // pending bit count, below 64 between calls

    // n bits from bit srcPos of src (a window load has 57 bits: chunks of 56).
    void Append(const uint8_t* src, int32_t srcPos, int32_t n) {
        while (n > 0) {
            const int32_t k = n < 56 ? n : 56;
            const uint64_t bits = Window(src, srcPos) & ~(~0ull >> k);
            acc |= bits >> count;
            count += k;
            if (count >= 64) {
                const uint64_t be = __builtin_bswap64(acc);
                std::memcpy(out, &be, 8);
                out += 8;
                // The chunk's bits past the stored word (count was at least 9 before this one).
                acc = bits << (k - (count - 64));
                count -= 64;
            }
            srcPos += k;
            n -= k;
        }
    }
    // Stores the pending bits and eight zero bytes after them: a window load at any bit up to
    // the end reads only stored bytes (the buffer has room for both words).
    void Flush() {
        const uint64_t be = __builtin_bswap64(acc);
        std::memcpy(out, &be, 8);
        std::memset(out + 8, 0, 8);
    }
};

// The decoder in the layout of Dq (see Put).
template <typename Dq>
DVStatus DecodeSegmentIn(const DVVideoSegment& coder, const uint8_t* segment, int16_t* coefficients,
                         uint32_t* dctModeMask, int32_t fullDecode) {
    const int32_t blocksPerMacroblock = coder.blocksPerMacroblock;
    const uint32_t* const areaStart = coder.areaStart;
    const uint32_t* const areaCapacity = coder.areaCapacity;
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    if (segment == nullptr || coefficients == nullptr || dctModeMask == nullptr) {
        return kDVErrInvalidPointer;
    }
    if (!SegmentGeometryValid(coder)) return kDVErrInvalidParameter;
    const int32_t n = blocksPerMacroblock;
    int32_t start[kSegmentAreasPerMacroblock];
    int32_t capacity[kSegmentAreasPerMacroblock];
    int32_t codeBits[kSegmentAreasPerMacroblock];  // of a block's own area, after its header
    int32_t freeInit[kSegmentAreasPerMacroblock];  // spare areas are free from their start
    // End of block (0110) as a first code ends a block at once where every own area has room
    // for it (else no 4-bit value matches).
    uint64_t flatCode = 0x6u;
    for (int32_t a = 0; a < kSegmentAreasPerMacroblock; ++a) {
        // Every area, and the two header bytes, lie inside the DIF block.
        if (areaStart[a] > 75u || areaCapacity[a] > 8u * (77u - areaStart[a])) {
            return kDVErrInvalidParameter;
        }
        start[a] = 3 + static_cast<int32_t>(areaStart[a]);
        capacity[a] = static_cast<int32_t>(areaCapacity[a]);
        // An area without code bits stops at once, as one whose bits are used up.
        codeBits[a] = capacity[a] > 12 ? capacity[a] - 12 : 0;
        freeInit[a] = a < n ? capacity[a] : 0;
        if (a < n && codeBits[a] < 4) flatCode = 16;
    }
    *dctModeMask = 0;
    uint32_t mask = 0;

    const int32_t* order = AreaOrder(coder.rateCode);
    FastBlock blocks[kSegmentMaxBlocks];
    const Dq* dequant[kSegmentMaxBlocks];
    alignas(16) uint8_t spill[kSegmentMacroblocks][kSpillBytes];
    int32_t spillBits[kSegmentMacroblocks];
    int32_t spillRead[kSegmentMacroblocks];
    // The bits of macroblock m: its DIF block in the segment, where the window loads past its
    // end read the next DIF block (bits past an area's end never change a result), and a
    // zero-padded copy of the last one, whose loads would leave the segment. Reading the
    // segment in place also keeps window loads off bytes a copy has only just stored (they
    // would wait for the stores).
    alignas(16) uint8_t lastCopy[kBlockCopyBytes];
    const uint8_t* bytesOf[kSegmentMacroblocks];
    for (int32_t m = 0; m + 1 < kSegmentMacroblocks; ++m) bytesOf[m] = segment + kDIFBlockBytes * m;
    bytesOf[kSegmentMacroblocks - 1] = lastCopy;
    std::memcpy(lastCopy, segment + kDIFBlockBytes * (kSegmentMacroblocks - 1), kDIFBlockBytes);
    std::memset(lastCopy + kDIFBlockBytes, 0, kWindowPad);
    int32_t freeStarts[kSegmentMacroblocks][kSegmentAreasPerMacroblock];
    bool spillBuilt[kSegmentMacroblocks] = {};
    uint32_t open = 0;  // blocks left unfinished by the second pass (bit k)

    // Gathers the free bits of macroblock m in the area order. Built only when a block still
    // needs them: when every block ends in its own area, no spill pass reads anything.
    auto buildSpill = [&](int32_t m) {
        int32_t bits = 0;
        SpillWriter writer{spill[m]};
        for (int32_t c = 0; c < kSegmentAreasPerMacroblock; ++c) {
            const int32_t a = order[c];
            const int32_t count = capacity[a] - freeStarts[m][a];
            if (count > 0 && bits + count <= kSpillBits) {
                writer.Append(bytesOf[m] + start[a], freeStarts[m][a], count);
                bits += count;
            }
        }
        writer.Flush();
        spillBits[m] = bits;
        spillRead[m] = 0;
        spillBuilt[m] = true;
    };

    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        const uint8_t* local = bytesOf[m];
        const uint32_t qno = local[3] & 15u;
        int32_t* freeStart = freeStarts[m];
        std::memcpy(freeStart, freeInit, sizeof freeInit);

        // First pass, block by block. The count stays in a register (every coefficient store
        // could alias an array entry).
        int32_t finished = 0;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t k = m * n + b;
            const uint8_t* area = local + start[b];
            const uint64_t head = LoadBE64(area);  // header, then the first code bits
            const BlockHeader h = BlockHeaderOf(static_cast<uint32_t>(head >> 48));
            mask |= h.mode << k;
            // The DC is at place 0 in both layouts, with the multiplier of every table: its
            // store waits on no table.
            coefficients[64 * k] = DequantiseBy(h.dc, kDequantDcMultiplier);
            // A block whose first code is end of block (a flat one) ends here, as its first
            // step would end it; its table is never read (the spill passes skip done blocks).
            if (((head >> 48) & 15u) == flatCode) {
                blocks[k] = {1, 1, 0, 0};
                freeStart[b] = 16;
                ++finished;
                continue;
            }
            const Dq* dq = DequantFor<Dq>(qno, h.blockClass, h.mode);
            dequant[k] = dq;
            OwnAreaDecoder<Dq> d{area, codeBits[b], coefficients + 64 * k, dq, &freeStart[b]};
            d.win = head << 12;  // 52 meaningful bits
            while (d.Run()) {
            }
            d.Finish(&blocks[k]);
            if (d.status != kDVOk) {
                *dctModeMask = mask;
                return d.status;
            }
            finished += d.done;
        }
        if (!fullDecode || finished >= n) continue;

        // Second pass: this macroblock's free bits. The unfinished blocks are visited by a bit
        // mask (no test of finished ones).
        buildSpill(m);
        uint32_t pending = 0;
        for (int32_t b = 0; b < n; ++b) pending |= static_cast<uint32_t>(blocks[m * n + b].done ^ 1) << b;
        while (pending != 0 && spillRead[m] < spillBits[m]) {
            const int32_t k = m * n + __builtin_ctz(pending);
            pending &= pending - 1;
            FastRange r{spill[m], spillRead[m], spillBits[m]};
            const DVStatus st = DecodeSpill(r, blocks[k], coefficients + 64 * k, dequant[k]);
            if (st != kDVOk) {
                *dctModeMask = mask;
                return st;
            }
            spillRead[m] = r.pos;
            open |= static_cast<uint32_t>(blocks[k].done ^ 1) << k;
        }
        open |= pending << (m * n);
    }
    *dctModeMask = mask;
    // The last pass is laid out off the path of segments that end here (else its code costs
    // the passes above a few instructions per segment).
    if (!fullDecode || open == 0) [[likely]] return kDVOk;

    // Third pass: the free bits of the whole segment, macroblock 0 first. Each unfinished block
    // (in block order) reads from the first macroblock with bits left on.
    // The free bits of a macroblock the second pass has not gathered are gathered when this
    // pass reaches it (when the blocks end before, never).
    uint32_t left = 0;  // macroblocks with bits left, or not gathered yet
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        left |= static_cast<uint32_t>(!spillBuilt[m] || spillRead[m] < spillBits[m]) << m;
    }
    while (open != 0 && left != 0) {
        const int32_t k = __builtin_ctz(open);
        open &= open - 1;
        do {
            const int32_t j = __builtin_ctz(left);
            if (!spillBuilt[j]) {
                buildSpill(j);
                if (spillBits[j] == 0) {
                    left &= left - 1;
                    continue;
                }
            }
            FastRange r{spill[j], spillRead[j], spillBits[j]};
            const DVStatus st = DecodeSpill(r, blocks[k], coefficients + 64 * k, dequant[k]);
            if (st != kDVOk) return st;
            spillRead[j] = r.pos;
            if (r.pos >= spillBits[j]) left &= left - 1;
        } while (left != 0 && !blocks[k].done);
    }
    return kDVOk;
}

}  // namespace

DVStatus DVVideoSegment_Intel::DecodeSegment(const uint8_t* segment, int16_t* coefficients,
                                             uint32_t* dctModeMask, int32_t fullDecode) {
    return DecodeSegmentIn<uint16_t>(*this, segment, coefficients, dctModeMask, fullDecode);
}

DVStatus DecodeSegmentInWorkingLayout(const DVVideoSegment_Intel& coder, const uint8_t* segment,
                                      int16_t* coefficients, uint32_t* dctModeMask, int32_t fullDecode) {
    return DecodeSegmentIn<DequantPlaceTable>(coder, segment, coefficients, dctModeMask, fullDecode);
}

const DVVideoSegment_Intel* WorkingLayoutDecoderOf(const DVVideoSegment* coder) {
    if (coder == nullptr) return nullptr;
    const std::type_info& type = typeid(*coder);
    if (type != typeid(DVVideoSegment_Intel) && type != typeid(DVVideoSegment_IntelSSE2)) return nullptr;
    return static_cast<const DVVideoSegment_Intel*>(coder);
}

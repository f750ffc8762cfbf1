// Fast segment decoder of the Intel classes: a 64-bit bit window, four-byte code entries, and
// per-macroblock spill buffers that gather the free bits of every area behind its end-of-block
// code (in the area order) so that the spill-over passes read contiguous bits.
//
// On well-formed segments it gives the coefficients, mask and status of the portable decoder.
// On malformed ones it follows its own rules: escape values are not range-checked; in the first
// pass a code that reaches position 64 ends the block when it is end-of-block or (0, +-1) with
// bits of the area left after it (any other such code is malformed), and one that ends exactly
// at the end of the area ends the block unless it reaches exactly 64; in the spill-over passes
// any code reaching 64 ends the block.
//
// Plain 64-bit code: no MMX state is touched.
#include <cstring>

#include "dv/segment/segment_decode_internal.h"
#include "dv/segment/vlc_tables.h"

using namespace segment_decode_detail;

namespace {

// Local copies of the areas and the spill buffers carry this many zero bytes past their bits so
// that a window load never leaves them.
constexpr int32_t kWindowPad = 8;
constexpr int32_t kAreaCopyBytes = 16 + kWindowPad;
constexpr int32_t kSpillBytes = 96 + kWindowPad;

inline uint64_t LoadBE64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// The 64 bits from bit pos of buf, left-aligned (at least 57 of them meaningful).
inline uint64_t Window(const uint8_t* buf, int32_t pos) {
    return LoadBE64(buf + (pos >> 3)) << (pos & 7);
}

struct FastCode {
    int32_t length;
    int32_t run;
    int32_t amplitude;
    bool endOfBlock;
};

inline FastCode LookupFast(uint32_t w) {
    if (w < 0xF000u) {
        const VLCWindowEntry& e = VLCDecodeLUT.VLCShortCodeEntries[w >> 7];
        return {e.length, e.run, e.amplitude, e.amplitude == 127};
    }
    if (w < 0xFC00u) {
        const VLCWindowEntry& e = VLCDecodeLUT.VLCLongCodeEntries[(w >> 3) & 0x1FFu];
        return {e.length, e.run, e.amplitude, e.amplitude == 127};
    }
    if (w < 0xFE00u) return {13, static_cast<int32_t>((w >> 3) & 63u), 0, false};
    const int32_t a = static_cast<int32_t>((w >> 1) & 255u);
    return {16, 0, (w & 1u) ? -a : a, false};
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

enum class FastPass { kOwnArea, kSpill };

// Decodes codes of one block from its carried bits and a range. Returns 0 or -28; leaves the
// range position after the last code taken (at its end when the rest was carried).
template <FastPass kPass>
inline DVStatus DecodeFast(FastRange& r, FastBlock& b, int16_t* block, const uint16_t* dq) {
    for (;;) {
        const int32_t avail = b.carryCount + (r.end - r.pos);
        if (avail <= 0) return kDVOk;
        uint64_t win = Window(r.buf, r.pos);
        if (b.carryCount) win = b.carry | (win >> b.carryCount);
        const FastCode c = LookupFast(static_cast<uint32_t>(win >> 48));
        if (c.length == 0) return kDVErrVLD;
        if (c.length > avail) {
            if (kPass == FastPass::kOwnArea && avail >= 16) return kDVErrVLD;
            b.carry = win & ~(~0ull >> avail);
            b.carryCount = avail;
            r.pos = r.end;
            return kDVOk;
        }
        // Take the code's bits.
        if (c.length <= b.carryCount) {
            b.carry <<= c.length;
            b.carryCount -= c.length;
        } else {
            r.pos += c.length - b.carryCount;
            b.carry = 0;
            b.carryCount = 0;
        }
        const int32_t rest = avail - c.length;
        const int32_t target = b.position + c.run;
        if (target >= 64) {
            if (kPass == FastPass::kSpill) {
                b.done = 1;
                return kDVOk;
            }
            if (rest > 0) {
                const bool unit = c.run == 0 && (c.amplitude == 1 || c.amplitude == -1);
                if (!c.endOfBlock && !unit) return kDVErrVLD;
                b.done = 1;
                return kDVOk;
            }
            if (c.endOfBlock || target > 64) {
                b.done = 1;
            } else {
                b.position = 64;
            }
            return kDVOk;
        }
        block[target] = Dequantise(c.amplitude, dq[target]);
        b.position = target + 1;
    }
}

// ORs n bits from bit srcPos of src (zero-padded) into dst at bit dstPos (dst zeroed beyond).
inline void AppendBits(uint8_t* dst, int32_t dstPos, const uint8_t* src, int32_t srcPos,
                       int32_t n) {
    while (n > 0) {
        const int32_t k = n < 32 ? n : 32;
        const uint64_t bits = Window(src, srcPos) >> (64 - k);
        uint8_t* d = dst + (dstPos >> 3);
        uint64_t cur = LoadBE64(d);
        cur |= bits << (64 - k - (dstPos & 7));
        const uint64_t be = __builtin_bswap64(cur);
        std::memcpy(d, &be, 8);
        dstPos += k;
        srcPos += k;
        n -= k;
    }
}

}  // namespace

DVStatus DVVideoSegment_Intel::DecodeSegment(const uint8_t* segment, int16_t* coefficients,
                                             uint32_t* dctModeMask, int32_t fullDecode) {
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    if (segment == nullptr || coefficients == nullptr || dctModeMask == nullptr) {
        return kDVErrInvalidPointer;
    }
    if (!SegmentGeometryValid(*this)) return kDVErrInvalidParameter;
    *dctModeMask = 0;
    uint32_t mask = 0;

    const int32_t n = blocksPerMacroblock;
    const int32_t* order = AreaOrder(rateCode);
    FastBlock blocks[kSegmentMaxBlocks];
    const uint16_t* dequant[kSegmentMaxBlocks];
    alignas(16) uint8_t spill[kSegmentMacroblocks][kSpillBytes];
    int32_t spillBits[kSegmentMacroblocks];
    int32_t spillRead[kSegmentMacroblocks];
    int32_t done[kSegmentMacroblocks];

    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        const uint8_t* dif = segment + kDIFBlockBytes * m;
        const uint32_t qno = dif[3] & 15u;
        alignas(16) uint8_t copies[kSegmentAreasPerMacroblock][kAreaCopyBytes];
        int32_t freeStart[kSegmentAreasPerMacroblock];
        int32_t capacity[kSegmentAreasPerMacroblock];
        for (int32_t a = 0; a < kSegmentAreasPerMacroblock; ++a) {
            capacity[a] = static_cast<int32_t>(areaCapacity[a]);
            std::memset(copies[a], 0, kAreaCopyBytes);
            std::memcpy(copies[a], dif + 3 + areaStart[a], static_cast<size_t>(capacity[a]) >> 3);
            freeStart[a] = (a < n) ? capacity[a] : 0;  // spare areas are free from their start
        }

        // First pass.
        done[m] = 0;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t k = m * n + b;
            const uint8_t* area = copies[b];
            const BlockHeader h = ReadBlockHeader(area);
            mask |= h.mode << k;
            const uint16_t* dq = DequantTable(qno, h.blockClass, h.mode);
            dequant[k] = dq;
            int16_t* block = coefficients + 64 * k;
            block[0] = Dequantise(h.dc, dq[0]);
            FastBlock& fb = blocks[k];
            fb = {1, 0, 0, 0};
            FastRange r{area, 12, capacity[b]};
            const DVStatus st = DecodeFast<FastPass::kOwnArea>(r, fb, block, dq);
            if (st != kDVOk) {
                *dctModeMask = mask;
                return st;
            }
            if (fb.done) freeStart[b] = r.pos;
            done[m] += fb.done;
        }
        if (!fullDecode) continue;

        // Gather the free bits of the macroblock in the area order.
        std::memset(spill[m], 0, kSpillBytes);
        int32_t bits = 0;
        for (int32_t c = 0; c < kSegmentAreasPerMacroblock; ++c) {
            const int32_t a = order[c];
            const int32_t count = capacity[a] - freeStart[a];
            if (count > 0 && bits + count <= (kSpillBytes - kWindowPad) * 8) {
                AppendBits(spill[m], bits, copies[a], freeStart[a], count);
                bits += count;
            }
        }
        spillBits[m] = bits;
        spillRead[m] = 0;

        // Second pass: this macroblock's free bits.
        for (int32_t b = 0; b < n && done[m] < n && spillRead[m] < spillBits[m]; ++b) {
            const int32_t k = m * n + b;
            if (blocks[k].done) continue;
            FastRange r{spill[m], spillRead[m], spillBits[m]};
            const DVStatus st =
                DecodeFast<FastPass::kSpill>(r, blocks[k], coefficients + 64 * k, dequant[k]);
            if (st != kDVOk) {
                *dctModeMask = mask;
                return st;
            }
            spillRead[m] = r.pos;
            done[m] += blocks[k].done;
        }
    }
    *dctModeMask = mask;
    if (!fullDecode) return kDVOk;

    // Third pass: the free bits of the whole segment, macroblock 0 first.
    int32_t first = 0;  // macroblocks before it are used up
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        if (done[m] >= n) continue;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t k = m * n + b;
            if (blocks[k].done) continue;
            for (int32_t j = first; j < kSegmentMacroblocks && !blocks[k].done; ++j) {
                if (spillRead[j] >= spillBits[j]) {
                    if (j == first) first = j + 1;
                    continue;
                }
                FastRange r{spill[j], spillRead[j], spillBits[j]};
                const DVStatus st =
                    DecodeFast<FastPass::kSpill>(r, blocks[k], coefficients + 64 * k, dequant[k]);
                if (st != kDVOk) return st;
                spillRead[j] = r.pos;
            }
        }
    }
    return kDVOk;
}

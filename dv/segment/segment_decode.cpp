// Portable segment decoder (the reference form), its spill-over routine, and the block decoders
// of slots 4 and 5 and of the bit reader.
//
// A segment is decoded in three passes: every block from its own area; the unfinished blocks
// of a macroblock from the free bits of that macroblock's areas (in the area order); then the
// blocks still unfinished from the free bits of the whole segment, macroblock 0 first.
#include <algorithm>
#include <cstdlib>

#include "dv/segment/segment_decode_internal.h"
#include "dv/segment/vlc_tables.h"

using namespace segment_decode_detail;

namespace {

// kCodeBad comes with length 0, so callers must test the kind before they compare or consume the
// length; otherwise a malformed code would look like one that fits and takes no bits.
enum CodeKind : int32_t { kCodePair, kCodeEndOfBlock, kCodeRunEscape, kCodeAmplitudeEscape, kCodeBad };

// One decoded code. The length counts all its bits, sign included; run is the number of scan
// positions to skip before the amplitude is stored. A run escape has amplitude 0, so it stores a
// zero at the position after the skipped ones.
struct Code {
    int32_t length;
    int32_t run;
    int32_t amplitude;
    int32_t kind;
};

// Code at the head of a 16-bit window (bits beyond the readable range are 0), through the window
// tables; escapes from their fields.
inline Code LookupWindow(uint32_t w) {
    if ((w & 0xFC00u) == 0xFC00u) {
        // Seven ones, eight magnitude bits and a sign bit fill the whole window: 0xFE2F gives
        // magnitude 23 with the sign bit set, so -23.
        if ((w & 0xFE00u) == 0xFE00u) {
            const int32_t a = static_cast<int32_t>((w >> 1) & 255u);
            return {16, 0, (w & 1u) ? -a : a, kCodeAmplitudeEscape};
        }
        // A 7-bit prefix and a 6-bit run, 13 bits in all: 0xFC30 gives run 6. The three lowest
        // window bits belong to the next code.
        return {13, static_cast<int32_t>((w >> 3) & 63u), 0, kCodeRunEscape};
    }
    // Windows starting with 1111 need 13 bits to tell codes apart: the table index is the nine
    // bits after that prefix. All others are indexed by their top nine bits.
    const VLCWindowCode& e = ((w & 0xF000u) == 0xF000u)
                                 ? VLCDecodeLUT.VLCLongCodeTable[(w >> 3) & 0x1FFu]
                                 : VLCDecodeLUT.VLCShortCodeTable[w >> 7];
    // runLength packs the run in its high four bits and the code length in its low four. 0xFF, or
    // a length of 0, marks a window that no code matches.
    if (e.runLength == 0xFF || (e.runLength & 15) == 0) return {0, 0, 0, kCodeBad};
    // Amplitude 127 is the end-of-block marker here, so it must be caught before the entry is
    // returned as a pair.
    if (e.amplitude == 127) return {e.runLength & 15, 0, 0, kCodeEndOfBlock};
    return {e.runLength & 15, e.runLength >> 4, e.amplitude, kCodePair};
}

// Code at the head of a 16-bit window through the prefix tables.
inline Code LookupPrefix(uint32_t w) {
    if ((w & 0xFC00u) == 0xFC00u) return LookupWindow(w);  // escapes: from their fields
    const uint32_t top = w >> 8;
    // Below 0xF0 the first eight bits select the entry. From 0xF0 on, the first four bits are
    // known to be ones, and the next eight are the index.
    const VLCPrefixEntry& e = (top >= 0xF0u) ? VLCDecodeLUT.VLCPrefixTable12[(w >> 4) & 0xFFu]
                                             : VLCDecodeLUT.VLCPrefixTable8[top];
    // Rejecting lengths above 16 also keeps the sign shift below from going negative.
    if (e.length == 0xFF || e.length == 0 || e.length > 16) return {0, 0, 0, kCodeBad};
    if (e.run == 254 && e.amplitude == 254 && e.sign == 0) {
        return {e.length, 0, 0, kCodeEndOfBlock};
    }
    int32_t a = e.amplitude;
    // The tables hold magnitudes only. The sign is the last bit of the code, taken from the window
    // itself: for a length of 13 it is bit 3 of w.
    if (e.sign && ((w >> (16 - e.length)) & 1u)) a = -a;
    return {e.length, e.run, a, kCodePair};
}

// Reads k (0-16) bits from bit pos of buf, touching only the bytes that hold them.
inline uint32_t ReadField(const uint8_t* buf, int32_t pos, int32_t k) {
    uint32_t v = 0;
    // Each round takes what the current byte can give. For pos 12 and k 8, the first round takes
    // the low four bits of byte 1 and the second the high four bits of byte 2.
    for (int32_t i = 0; i < k;) {
        const int32_t bit = pos + i;
        const int32_t inByte = 8 - (bit & 7);
        const int32_t take = std::min(inByte, k - i);
        v = (v << take) | ((static_cast<uint32_t>(buf[bit >> 3]) >> (inByte - take)) &
                           ((1u << take) - 1u));
        i += take;
    }
    return v;
}

// The carried bits of a block followed by the bits [pos, end) of a byte range.
struct Stream {
    const uint8_t* bytes;
    int32_t pos;
    int32_t end;
    uint32_t carry;  // right-aligned
    // At most 15, which keeps the shifts in Peek16 and Consume within the word.
    int32_t carryCount;

    int32_t Available() const { return carryCount + (end - pos); }
    uint32_t Peek16() const {
        // The carry goes to the top of the window, the range's bits straight below it, and zeros
        // fill the rest. With 5 carried bits and 3 left in the range, the carry takes bits 15 to
        // 11 and the range bits 10 to 8. A look-up may therefore match on padding, so callers must
        // compare the code's length with Available().
        uint32_t w = carryCount ? (carry << (16 - carryCount)) & 0xFFFFu : 0u;
        const int32_t need = 16 - carryCount;
        const int32_t k = std::min(need, std::max(0, end - pos));
        if (k > 0) w |= ReadField(bytes, pos, k) << (need - k);
        return w;
    }
    void Consume(int32_t n) {
        // The carry is used up before the range. A code of 8 bits with 5 carried moves pos by 3.
        // The caller must have checked that n does not exceed Available(), as nothing here stops
        // pos from passing end.
        if (n <= carryCount) {
            carryCount -= n;
            carry &= carryCount ? ((1u << carryCount) - 1u) : 0u;
        } else {
            pos += n - carryCount;
            carry = 0;
            carryCount = 0;
        }
    }
    // Moves everything left (fewer than 16 bits) into the carry.
    void CarryRest() {
        const int32_t n = Available();
        // The window must be read while pos and carryCount still describe the old state. It is
        // left-aligned, so the shift brings the n bits down to the right-aligned form the carry
        // uses.
        carry = n ? (Peek16() >> (16 - n)) : 0u;
        carryCount = n;
        pos = end;
    }
};

enum class Pass { kOwnArea, kSpill };

// Outcome of decoding codes from one range.
struct RangeResult {
    // When status is kDVOk and rangeFull is false, the block has ended and the range still has
    // bits for other blocks.
    DVStatus status;
    bool rangeFull;  // no readable bit left (used up, or the rest carried)
};

// Decodes codes of one block from a stream until end of block, the end of the range, or a
// malformed code. Own-area rules: escapes in range, nothing past position 64, at position 64
// only end-of-block or (0, +-1). Spill rules: any run escape; a target past 64 ends the block.
// `store` false keeps the amplitudes as they are (no dequantisation).
template <Code (*Lookup)(uint32_t)>
RangeResult DecodeCodes(Stream& s, Pass pass, int16_t* block, DVVideoSegment::BlockDecodeState& b,
                        const uint16_t* dequant) {
    // Only positions that receive a code are written. Skipped ones keep what the buffer held, so
    // the caller must provide zeros there.
    for (;;) {
        const int32_t avail = s.Available();
        // Running out of bits is not an error: done stays 0, and the block can go on in another
        // range.
        if (avail == 0) return {kDVOk, true};
        const Code c = Lookup(s.Peek16());
        if (c.kind == kCodeBad) return {kDVErrVLD, false};
        // The code is cut off by the end of the range. Its first bits are carried so that the next
        // range can complete it; since no code is longer than 16 bits, at most 15 are left.
        if (c.length > avail) {
            s.CarryRest();
            return {kDVOk, true};
        }
        s.Consume(c.length);
        if (c.kind == kCodeEndOfBlock) {
            b.done = 1;
            return {kDVOk, s.Available() == 0};
        }
        // Checked in both passes: an escape with a magnitude of 22 or less is treated as
        // malformed.
        if (c.kind == kCodeAmplitudeEscape && std::abs(c.amplitude) < 23) return {kDVErrVLD, false};
        if (pass == Pass::kOwnArea) {
            if (c.kind == kCodeRunEscape && (c.run < 6 || c.run > 61)) return {kDVErrVLD, false};
            // The block is full but its end-of-block code has not come yet. Accepted codes are
            // consumed without being stored, and the loop goes on.
            if (b.position >= 64) {
                const bool unit = c.kind == kCodePair && c.run == 0 &&
                                  (c.amplitude == 1 || c.amplitude == -1);
                if (!unit) return {kDVErrVLD, false};
                continue;
            }
        }
        // From position 60, a run of 3 stores at 63; a run of 4 reaches 64, stores nothing and
        // leaves the block open; a run of 5 goes past the block.
        const int32_t target = b.position + c.run;
        if (target > 64) {
            // Past the block: an error in the own area, the end of the block's code elsewhere.
            if (pass == Pass::kOwnArea) return {kDVErrVLD, false};
            b.done = 1;
            return {kDVOk, s.Available() == 0};
        }
        // No coefficient 64 exists, so this must be caught before the store. The block is not
        // done: it still needs its end-of-block code, perhaps from a later range.
        if (target == 64) {
            b.position = 64;
            continue;
        }
        block[target] = dequant ? Dequantise(c.amplitude, dequant[target])
                                : static_cast<int16_t>(c.amplitude);
        b.position = target + 1;
    }
}

// Records the end of a range in the area's state and the block's carry.
void FinishRange(const Stream& s, const RangeResult& r, DVVideoSegment::AreaDecodeState* area,
                 DVVideoSegment::BlockDecodeState* block) {
    // A used-up range has no free bits, even if its last ones are an unfinished code, since those
    // now travel with the block. Otherwise the free bits start right behind the end-of-block code.
    if (r.rangeFull) {
        area->full = 1;
        area->freeOffset = s.end;
    } else {
        area->freeOffset = s.pos;
    }
    // Only an unfinished block takes its carry along to its next range.
    if (!block->done) {
        block->carryBits = s.carry;
        block->carryCount = s.carryCount;
    } else {
        block->carryBits = 0;
        block->carryCount = 0;
    }
}

// First pass for one block: header, then codes from its own area.
DVStatus FirstPassBlock(const uint8_t* area, DVVideoSegment::AreaDecodeState* areaState,
                        int32_t capacity, int16_t* block, DVVideoSegment::BlockDecodeState* b,
                        uint32_t* dctModeMask, int32_t blockIndex, uint32_t qno,
                        const uint16_t** dequantOut) {
    const BlockHeader h = ReadBlockHeader(area);
    // blockIndex must be below 32 for this shift; both callers keep to that.
    if (h.mode) *dctModeMask |= 1u << blockIndex;
    const uint16_t* dq = DequantTable(qno, h.blockClass, h.mode);
    // The spill passes must scale with the same table, but cannot see this header, so the caller
    // keeps the pointer.
    if (dequantOut) *dequantOut = dq;
    block[0] = Dequantise(h.dc, dq[0]);
    *b = {1, 0, 0, 0};
    *areaState = {0, 12};
    // The codes start behind the 12-bit header, which is also the free offset the area state was
    // just given.
    Stream s{area, 12, capacity, 0, 0};
    const RangeResult r = DecodeCodes<LookupWindow>(s, Pass::kOwnArea, block, *b, dq);
    if (r.status != kDVOk) return r.status;
    FinishRange(s, r, areaState, b);
    return kDVOk;
}

}  // namespace

// Goes on with an unfinished block in the free bits of some area, its own or another's. It updates
// both states on success, so the next call picks up where this one stopped. On a malformed code
// the area state and the carry stay as they were.
DVStatus DVVideoSegment::ContinueBlockDecode(const uint8_t* area, AreaDecodeState* areaState,
                                             int32_t capacity, int16_t* block,
                                             BlockDecodeState* blockState,
                                             const uint16_t* dequant) {
    if (area == nullptr || areaState == nullptr || block == nullptr || blockState == nullptr ||
        dequant == nullptr || blockState->carryCount < 0 || blockState->carryCount > 15 ||
        blockState->position < 0 || blockState->position > 64 || areaState->freeOffset < 0) {
        return kDVErrInvalidParameter;
    }
    // A full area offers no bits, and clamping the offset keeps pos from lying past end, which
    // Available() would count as negative.
    const int32_t start = areaState->full ? capacity : std::min(areaState->freeOffset, capacity);
    Stream s{area, start, capacity, blockState->carryBits, blockState->carryCount};
    if (s.Available() <= 0) return kDVErrVLD;
    const RangeResult r = DecodeCodes<LookupWindow>(s, Pass::kSpill, block, *blockState, dequant);
    if (r.status != kDVOk) return r.status;
    FinishRange(s, r, areaState, blockState);
    return kDVOk;
}

// First pass of a single block. The dequantisation table is not handed back, so a caller that
// continues with ContinueBlockDecode must supply it.
DVStatus DVVideoSegment::DecodeBlockOwnArea(const uint8_t* area, AreaDecodeState* areaState,
                                            int32_t capacity, int16_t* block,
                                            BlockDecodeState* blockState, uint32_t* dctModeMask,
                                            int32_t blockIndex, int32_t qno) {
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    // The index is a bit number in a 32-bit mask, and 16 bits leave four for codes behind the
    // header.
    if (area == nullptr || areaState == nullptr || block == nullptr || blockState == nullptr ||
        dctModeMask == nullptr || blockIndex < 0 || blockIndex > 31 || capacity < 16) {
        return kDVErrInvalidParameter;
    }
    return FirstPassBlock(area, areaState, capacity, block, blockState, dctModeMask, blockIndex,
                          static_cast<uint32_t>(qno), nullptr);
}

// Coefficients of block k go to coefficients + 64 * k, and its mode to bit k of the mask. The
// first two passes run to their end for one macroblock before the next begins, so an error return
// can leave earlier blocks already written.
DVStatus DVVideoSegment::DecodeSegment(const uint8_t* segment, int16_t* coefficients,
                                       uint32_t* dctModeMask, int32_t /*fullDecode*/) {
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    if (segment == nullptr || coefficients == nullptr || dctModeMask == nullptr) {
        return kDVErrInvalidPointer;
    }
    if (!SegmentGeometryValid(*this)) return kDVErrInvalidParameter;
    *dctModeMask = 0;

    const int32_t n = blocksPerMacroblock;
    const int32_t* order = AreaOrder(rateCode);
    BlockDecodeState blocks[kSegmentMaxBlocks];
    AreaDecodeState areas[kSegmentAreaCount];
    const uint16_t* dequant[kSegmentMaxBlocks];
    int32_t doneCount[kSegmentMacroblocks];
    int32_t fullCount[kSegmentMacroblocks];
    auto areaBytes = [&](int32_t m, int32_t a) {
        return segment + kDIFBlockBytes * m + 3 + areaStart[a];
    };

    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        const uint32_t qno = segment[kDIFBlockBytes * m + 3] & 15u;
        doneCount[m] = 0;
        fullCount[m] = 0;
        // Areas beyond the coded blocks have no header, so they are free from bit 0 and serve only
        // as spill room.
        for (int32_t a = n; a < kSegmentAreasPerMacroblock; ++a) areas[m * 6 + a] = {0, 0};

        // First pass.
        for (int32_t b = 0; b < n; ++b) {
            const int32_t k = m * n + b;
            const DVStatus st = FirstPassBlock(areaBytes(m, b), &areas[m * 6 + b],
                                               static_cast<int32_t>(areaCapacity[b]),
                                               coefficients + 64 * k, &blocks[k], dctModeMask, k,
                                               qno, &dequant[k]);
            if (st != kDVOk) return st;
            doneCount[m] += blocks[k].done;
            fullCount[m] += areas[m * 6 + b].full;
        }
        // The free bits left here are not lost: the area states keep them for the third pass.
        if (doneCount[m] == n) continue;

        // Second pass: the free bits of this macroblock.
        int32_t cursor = 0;
        // The cursor is not reset per block. When a block ends inside an area, the next unfinished
        // block starts in the same area, behind the bits just read. Once all six areas are used
        // up, the remaining blocks wait for the third pass.
        for (int32_t b = 0; b < n && cursor < 6; ++b) {
            const int32_t k = m * n + b;
            if (blocks[k].done) continue;
            while (cursor < 6) {
                const int32_t a = order[cursor];
                AreaDecodeState& as = areas[m * 6 + a];
                if (as.full) {
                    ++cursor;
                    continue;
                }
                const DVStatus st =
                    ContinueBlockDecode(areaBytes(m, a), &as, static_cast<int32_t>(areaCapacity[a]),
                                        coefficients + 64 * k, &blocks[k], dequant[k]);
                if (st != kDVOk) return st;
                // The area was not full before the call, so each one is counted at most once.
                fullCount[m] += as.full;
                if (blocks[k].done) {
                    ++doneCount[m];
                    break;
                }
                // A block that is still open has read this area to its end, so the area has
                // nothing for later blocks.
                ++cursor;
            }
        }
    }

    // Third pass: the free bits of the whole segment, macroblock 0 first.
    int32_t mbCursor = 0;
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        if (doneCount[m] >= n) continue;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t k = m * n + b;
            if (blocks[k].done) continue;
            // One block may draw on several macroblocks, its carry joining the end of one area to
            // the start of the next.
            for (int32_t j = mbCursor; j < kSegmentMacroblocks && !blocks[k].done; ++j) {
                if (fullCount[j] == areasPerMacroblock) {
                    mbCursor = j + 1;  // everything before it is used up as well
                    continue;
                }
                for (int32_t c = 0; c < 6; ++c) {
                    const int32_t a = order[c];
                    AreaDecodeState& as = areas[j * 6 + a];
                    // fullCount is not raised in this pass, so areas used up here are recognised
                    // by their own flag.
                    if (as.full) continue;
                    const DVStatus st = ContinueBlockDecode(
                        areaBytes(j, a), &as, static_cast<int32_t>(areaCapacity[a]),
                        coefficients + 64 * k, &blocks[k], dequant[k]);
                    if (st != kDVOk) return st;
                    if (blocks[k].done) {
                        // Macroblock j may still have bits behind this block's end, so the next
                        // block starts there and not at j + 1.
                        mbCursor = j;
                        ++doneCount[m];
                        break;
                    }
                }
            }
        }
    }
    // A block that found no end-of-block code in the whole segment is not an error: it keeps the
    // coefficients decoded so far.
    return kDVOk;
}

// ---- block decoders of slots 4 and 5 and of the bit reader ----

namespace {

// Common body of the two decoders below: own-area rules with the prefix tables. State passes in
// and out through the pointers, so a block can be continued by calling again with another range.
DVStatus DecodeBlockRange(const uint8_t* bytes, int32_t* bitPos, int32_t endBit, int16_t* block,
                          int32_t* done, int32_t* rangeFull, uint32_t* carryBits,
                          int32_t* carryCount, int32_t* position, const uint16_t* dequant) {
    if (bytes == nullptr || bitPos == nullptr || block == nullptr || done == nullptr ||
        rangeFull == nullptr || carryBits == nullptr || carryCount == nullptr ||
        position == nullptr || *position < 0 || *position > 64 || *carryCount < 0 ||
        *carryCount > 15 || *bitPos < 0 || endBit < *bitPos) {
        return kDVErrInvalidParameter;
    }
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    // Bits above the count are cleared, since Peek16 would otherwise shift them into the window.
    const uint32_t carry = *carryCount ? (*carryBits & ((1u << *carryCount) - 1u)) : 0u;
    Stream s{bytes, *bitPos, endBit, carry, *carryCount};
    if (s.Available() == 0) return kDVErrVLD;
    DVVideoSegment::BlockDecodeState b{*position, 0, 0, 0};
    const RangeResult r = DecodeCodes<LookupPrefix>(s, Pass::kOwnArea, block, b, dequant);
    *position = b.position;
    // On a malformed code only the position has been updated. The bit position, carry and flags
    // keep their input values, though coefficients already stored remain.
    if (r.status != kDVOk) return r.status;
    *done = b.done;
    *rangeFull = r.rangeFull ? 1 : 0;
    *bitPos = s.pos;
    *carryBits = b.done ? 0u : s.carry;
    *carryCount = b.done ? 0 : s.carryCount;
    return kDVOk;
}

}  // namespace

DVStatus DVVideoSegment::DecodeBlockVLC(const uint8_t* bytes, int32_t* bitPos, int32_t endBit,
                                        int16_t* block, int32_t* done, int32_t* rangeFull,
                                        uint32_t* carryBits, int32_t* carryCount,
                                        int32_t* position, const uint16_t* dequant) {
    // Refused here because the shared decoding loop takes a null table as a request to store plain
    // amplitudes.
    if (dequant == nullptr) return kDVErrInvalidParameter;
    return DecodeBlockRange(bytes, bitPos, endBit, block, done, rangeFull, carryBits, carryCount,
                            position, dequant);
}

DVStatus DVVideoSegment::DecodeBlockVLCAlt(const uint8_t* bytes, int32_t* bitPos, int32_t endBit,
                                           int16_t* block, int32_t* done, int32_t* rangeFull,
                                           uint32_t* carryBits, int32_t* carryCount,
                                           int32_t* position, const uint16_t* dequant) {
    if (dequant == nullptr) return kDVErrInvalidParameter;
    return DecodeBlockRange(bytes, bitPos, endBit, block, done, rangeFull, carryBits, carryCount,
                            position, dequant);
}

// Follows the own-area rules of DecodeCodes, but reads through the object's bit reader, whose
// members it overwrites, and stores amplitudes without dequantisation.
DVStatus DVVideoSegment::DecodeBlockVLCReader(const uint8_t* bytes, int32_t* bitPos,
                                              int32_t endBit, int16_t* block, int32_t* done,
                                              int32_t* rangeFull, uint32_t* carryBits,
                                              int32_t* carryCount, int32_t* position) {
    if (bytes == nullptr || bitPos == nullptr || block == nullptr || done == nullptr ||
        rangeFull == nullptr || carryBits == nullptr || carryCount == nullptr ||
        position == nullptr || *position < 0 || *position > 64 || *carryCount < 0 ||
        *carryCount > 15 || *bitPos < 0 || endBit < *bitPos) {
        return kDVErrInvalidParameter;
    }
    if (!segmentTablesBuilt) return kDVErrNotInitialized;
    const int32_t cc = *carryCount;
    // The end of the data is tracked by this count alone, because bitWordCount is set to 32 even
    // where the word holds padding.
    int32_t avail = cc + (endBit - *bitPos);
    if (avail == 0) return kDVErrVLD;

    // Load the reader: carried bits on top, then the range.
    wordBits = 32;
    readBuffer = bytes;
    readEnd = endBit;
    // Left-aligned, so the next code always starts at the top bit. No carry is handled apart, as a
    // shift by 32 is undefined.
    bitWord = cc ? (*carryBits & ((1u << cc) - 1u)) << (32 - cc) : 0u;
    readPos = *bitPos;
    bitWordCount = cc;
    uint32_t word = bitWord;
    int32_t pos = readPos;
    int32_t count = 0;
    if (32 - cc > 0 && LoadBits(&word, &pos, &count, 32 - cc) != kDVOk) return kDVErrInvalidParameter;
    bitWord = word;
    readPos = pos;
    bitWordCount = 32;  // bits past the range read as 0
    // The mark members copy the reader's state after the first load and after each code taken.
    auto syncMark = [&]() {
        bitWordMark = bitWord;
        readPosMark = readPos;
        bitWordCountMark = bitWordCount;
    };
    syncMark();

    // Includes the carried bits, which lie outside the range, so they are subtracted when bitPos
    // is advanced: 20 bits taken with 5 carried move it by 15.
    int32_t consumed = 0;  // bits of the stream taken so far (carry first)
    auto consume = [&](int32_t len) {
        bitWord = len >= 32 ? 0u : bitWord << len;
        bitWordCount -= len;
        consumed += len;
        avail -= len;
        // A look-up needs 16 bits at the top of the word. After codes of 13 and 8 bits, 11 are
        // left, so 21 are requested to fill it again.
        if (bitWordCount < 16) {
            uint32_t w = bitWord;
            int32_t p = readPos;
            int32_t c = 0;
            const int32_t room = 32 - bitWordCount;  // low bits are clear after the shift
            LoadBits(&w, &p, &c, room);
            bitWord = w;
            readPos = p;
            bitWordCount = 32;
        }
        syncMark();
    };

    DVVideoSegment::BlockDecodeState b{*position, 0, 0, 0};
    for (;;) {
        if (avail == 0) {
            *rangeFull = 1;
            break;
        }
        const Code c = LookupPrefix(bitWord >> 16);
        if (c.kind == kCodeBad) return kDVErrVLD;
        // Here avail is 1 to 15, so the shift is in range and brings the cut-off code down to the
        // right-aligned carry. bitPos moves to the end because those bits now travel in the carry.
        if (c.length > avail) {
            *carryBits = bitWord >> (32 - avail);
            *carryCount = avail;
            consumed += avail;
            avail = 0;
            *rangeFull = 1;
            *position = b.position;
            *done = 0;
            *bitPos = endBit;
            return kDVOk;
        }
        consume(c.length);
        if (c.kind == kCodeEndOfBlock) {
            b.done = 1;
            *rangeFull = avail == 0 ? 1 : 0;
            break;
        }
        if (c.kind == kCodeAmplitudeEscape && std::abs(c.amplitude) < 23) return kDVErrVLD;
        if (c.kind == kCodeRunEscape && (c.run < 6 || c.run > 61)) return kDVErrVLD;
        // At position 64 a unit pair is consumed but not stored, as in DecodeCodes.
        if (b.position >= 64) {
            if (!(c.kind == kCodePair && c.run == 0 && (c.amplitude == 1 || c.amplitude == -1))) {
                return kDVErrVLD;
            }
            continue;
        }
        const int32_t target = b.position + c.run;
        if (target > 64) return kDVErrVLD;
        if (target == 64) {
            b.position = 64;
            continue;
        }
        // The plain amplitude is stored; scaling is left to the caller.
        block[target] = static_cast<int16_t>(c.amplitude);
        b.position = target + 1;
    }
    *position = b.position;
    *done = b.done;
    *bitPos = *bitPos + std::max(0, consumed - cc);
    *carryBits = 0;
    *carryCount = 0;
    return kDVOk;
}

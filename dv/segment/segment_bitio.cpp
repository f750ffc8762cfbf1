// Bit I/O members of the segment coder: the block code buffers, the 32-bit bit writer, the bit
// copier used by the packers, the marked bit reader, and the diagnostic line writer.
//
// Bit order: bit i of a buffer is bit 7 - (i % 8) of byte i / 8; words hold pending or unread
// bits left-aligned (the next bit is bit 31).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dv/segment/segment_bitio.h"
#include "dv/segment/video_segment.h"
#include "platform/winkernel.h"

namespace {

// Reads k (0-32) bits of buf starting at bit pos, right-aligned. Touches only the bytes that
// hold those bits.
uint32_t ReadBitField(const uint8_t* buf, int32_t pos, int32_t k) {
    uint64_t v = 0;
    for (int32_t i = 0; i < k;) {
        const int32_t bit = pos + i;
        const int32_t inByte = 8 - (bit & 7);
        const int32_t take = std::min(inByte, k - i);
        const uint32_t byte = buf[bit >> 3];
        v = (v << take) | ((byte >> (inByte - take)) & ((1u << take) - 1u));
        i += take;
    }
    return static_cast<uint32_t>(v);
}

// Reads k (1-57) bits of buf starting at bit pos, right-aligned, from the bytes that hold them.
inline uint64_t LoadBitField(const uint8_t* buf, int32_t pos, int32_t k) {
    const int32_t first = pos >> 3;
    const int32_t last = (pos + k - 1) >> 3;
    uint64_t v = 0;
    for (int32_t i = first; i <= last; ++i) v = v << 8 | buf[i];
    return (v >> ((last + 1) * 8 - (pos + k))) & ((uint64_t{1} << k) - 1u);
}

// Bits [dstPos, dstPos + count) of dst take bits [srcPos, srcPos + count) of src; every other
// bit keeps its value. Touches only the bytes that hold those bits; eight source bytes at a
// time where they all hold source bits.
void CopyBitRange(const uint8_t* src, int32_t srcPos, uint8_t* dst, int32_t dstPos, int32_t count) {
    if (count <= 0) return;
    const int32_t lastSrcByte = (srcPos + count - 1) >> 3;
    // The head, up to the next byte boundary of the destination.
    if (dstPos & 7) {
        const int32_t room = 8 - (dstPos & 7);
        const int32_t take = std::min(room, count);
        const uint32_t bits = static_cast<uint32_t>(LoadBitField(src, srcPos, take));
        const uint32_t mask = ((1u << take) - 1u) << (room - take);
        uint8_t& d = dst[dstPos >> 3];
        d = static_cast<uint8_t>((d & ~mask) | (bits << (room - take)));
        srcPos += take;
        dstPos += take;
        count -= take;
    }
    // Whole destination bytes: seven at a time from eight-byte loads, then one at a time.
    while (count >= 56 && (srcPos >> 3) + 7 <= lastSrcByte) {
        uint64_t v;
        std::memcpy(&v, src + (srcPos >> 3), 8);
        const uint64_t out = __builtin_bswap64(__builtin_bswap64(v) << (srcPos & 7));
        std::memcpy(dst + (dstPos >> 3), &out, 7);
        srcPos += 56;
        dstPos += 56;
        count -= 56;
    }
    if ((srcPos & 7) == 0 && count >= 8) {
        const int32_t bytes = count >> 3;
        std::memcpy(dst + (dstPos >> 3), src + (srcPos >> 3), static_cast<size_t>(bytes));
        srcPos += 8 * bytes;
        dstPos += 8 * bytes;
        count -= 8 * bytes;
    }
    // Three destination bytes from four-byte loads, then one at a time.
    while (count >= 24 && (srcPos >> 3) + 3 <= lastSrcByte) {
        uint32_t v;
        std::memcpy(&v, src + (srcPos >> 3), 4);
        const uint32_t out = __builtin_bswap32(v) << (srcPos & 7);
        dst[dstPos >> 3] = static_cast<uint8_t>(out >> 24);
        dst[(dstPos >> 3) + 1] = static_cast<uint8_t>(out >> 16);
        dst[(dstPos >> 3) + 2] = static_cast<uint8_t>(out >> 8);
        srcPos += 24;
        dstPos += 24;
        count -= 24;
    }
    for (; count >= 8; count -= 8, srcPos += 8, dstPos += 8) {
        const int32_t s = srcPos >> 3;
        const int32_t shift = srcPos & 7;  // nonzero here
        dst[dstPos >> 3] = static_cast<uint8_t>((src[s] << shift) | (src[s + 1] >> (8 - shift)));
    }
    // The tail: the top count bits of the last byte.
    if (count > 0) {
        const uint32_t mask = (0xFFu << (8 - count)) & 0xFFu;
        const uint32_t bits = static_cast<uint32_t>(LoadBitField(src, srcPos, count)) << (8 - count);
        uint8_t& d = dst[dstPos >> 3];
        d = static_cast<uint8_t>((d & ~mask) | bits);
    }
}

}  // namespace

uint8_t* DVVideoSegment::GetBlockBitBuffer(int32_t macroblockIndex, int32_t blockIndex) {
    if (macroblockIndex < 0 || macroblockIndex >= kSegmentMacroblocks || blockIndex < 0 ||
        blockIndex >= blocksPerMacroblock || blocksPerMacroblock > 6) {
        return nullptr;
    }
    return blockCodeBuffer[macroblockIndex * blocksPerMacroblock + blockIndex];
}

void DVVideoSegment::FlushBits(int32_t n) {
    if (n <= 0 || n > 32 || writeBuffer == nullptr || writePos < 0) return;
    const int32_t p = writePos;
    uint8_t* d = writeBuffer + (p >> 3);
    const int32_t f = 8 - (p & 7);
    uint32_t w = outWord;
    if (n < f) {
        const uint32_t mask = ((1u << n) - 1u) << (f - n);
        const uint32_t bits = (w >> (32 - n)) << (f - n);
        *d = static_cast<uint8_t>((*d & ~mask) | bits);
        writePos = p + n;
        return;
    }
    *d = static_cast<uint8_t>((*d & ~((1u << f) - 1u)) | (w >> (32 - f)));
    ++d;
    w <<= f;
    int32_t r = n - f;
    while (r >= 8) {
        *d++ = static_cast<uint8_t>(w >> 24);
        w <<= 8;
        r -= 8;
    }
    if (r > 0) {
        const uint32_t keep = 0xFFu >> r;
        *d = static_cast<uint8_t>((*d & keep) | ((w >> 24) & ~keep));
    }
    writePos = p + n;
}

int32_t DVVideoSegment::CopyBits(const uint8_t* src, int32_t srcPos, uint8_t* dst, int32_t dstPos,
                                 int32_t count, int32_t capacity) {
    CopyBitRange(src, srcPos, dst, dstPos, count);
    SetCopyWriterState(*this, srcPos, dst, dstPos, count, capacity);
    return 1;
}

void SetCopyWriterState(DVVideoSegment& seg, int32_t srcPos, uint8_t* dst, int32_t dstPos, int32_t count,
                        int32_t capacity) {
    // The copy is stated as a 32-bit writer that starts with the destination's bits before
    // dstPos in its first byte, appends the source bits (the rest of the first source byte,
    // then whole bytes) and flushes through FlushBits whenever more than 24 bits are pending,
    // and once at the end. The bits are copied directly (CopyBitRange); the writer's end state
    // (the last flushed word and its bit count, the write position) is derived here from the
    // same steps.
    seg.outWord = 0;
    seg.writeBuffer = dst;
    seg.writeLimit = capacity;
    int32_t pending = dstPos & 7;
    int32_t lastFlush = 0;
    auto append = [&](int32_t k) {
        pending += k;
        if (pending > 24) {
            lastFlush = pending;
            pending = 0;
        }
    };
    int32_t remaining = count;
    if ((srcPos & 7) && remaining > 0) {
        const int32_t take = std::min(8 - (srcPos & 7), remaining);
        append(take);
        remaining -= take;
    }
    // Whole bytes: one at a time up to the first flush (the byte that takes the pending bits
    // past 24; at most four), then in steps of four bytes, each flushed as 32 bits.
    if (remaining >= 8 && lastFlush == 0) {
        const int32_t untilFlush = (24 - pending) / 8 + 1;  // pending is below 16 here
        const int32_t bytes = remaining >> 3;
        if (bytes >= untilFlush) {
            lastFlush = pending + 8 * untilFlush;
            pending = 0;
            remaining -= 8 * untilFlush;
        } else {
            pending += 8 * bytes;
            remaining &= 7;
        }
    }
    if (remaining >= 8) {  // pending is 0 here, after a flush
        const int32_t bytes = remaining >> 3;
        if (bytes >= 4) lastFlush = 32;
        pending = 8 * (bytes & 3);
        remaining &= 7;
    }
    if (remaining > 0) append(remaining);
    if (pending > 0) lastFlush = pending;
    if (lastFlush > 0) {
        // The last word flushed: the bits before the end of the copy (dst holds them now).
        const int32_t end = dstPos + (count > 0 ? count : 0);
        seg.outWord = static_cast<uint32_t>(LoadBitField(dst, end - lastFlush, lastFlush)) << (32 - lastFlush);
        seg.outWordCount = lastFlush;
    }
    seg.writePos = dstPos + count;
}

int32_t DVVideoSegment::CopyBitsFromByte8(const uint8_t* src, int32_t /*srcPos*/, uint8_t* dst,
                                          int32_t dstPos, int32_t count, int32_t capacity) {
    return CopyBits(src, 64, dst, dstPos, count, capacity);
}

// ---- marked bit reader ----

DVStatus DVVideoSegment::LoadBits(uint32_t* word, int32_t* position, int32_t* count, int32_t n) {
    if (word == nullptr || position == nullptr || count == nullptr || readBuffer == nullptr ||
        *position < 0 || *count < 0 || n < 1 || n > wordBits || wordBits != 32) {
        return kDVErrInvalidParameter;
    }
    const int32_t avail = std::max(0, readEnd - *position);
    const int32_t k = std::min(n, avail);
    if (k > 0) {
        const uint64_t bits = ReadBitField(readBuffer, *position, k);
        *word |= static_cast<uint32_t>(bits << (n - k));
    }
    *position += k;
    *count += n;
    return kDVOk;
}

DVStatus DVVideoSegment::OpenBitReader(const uint8_t* buffer, int32_t startBit, int32_t bitCount,
                                       int32_t carriedCount, uint32_t carriedBits) {
    if (buffer == nullptr || startBit < 0 || bitCount < 1 || carriedCount < 0 ||
        carriedCount > 15) {
        return kDVErrInvalidParameter;
    }
    wordBits = 32;
    readBuffer = buffer;
    readEnd = startBit + bitCount;
    uint32_t word = 0;
    if (carriedCount > 0) {
        word = (carriedBits & ((1u << carriedCount) - 1u)) << (32 - carriedCount);
    }
    const int32_t room = 32 - carriedCount;
    const int32_t k = std::min(room, bitCount);
    word |= static_cast<uint32_t>(static_cast<uint64_t>(ReadBitField(buffer, startBit, k))
                                  << (room - k));
    readPos = readPosMark = startBit + k;
    bitWord = bitWordMark = outWord = word;
    bitWordCount = bitWordCountMark = 32;
    outWordCount = 0;
    return kDVOk;
}

namespace {

// Fills the bits below the count unread bits of word from buf at *pos, at most up to end.
void RefillWord(const uint8_t* buf, int32_t end, uint32_t* word, int32_t* pos, int32_t count) {
    const int32_t room = 32 - count;
    const int32_t k = std::min(room, std::max(0, end - *pos));
    if (k > 0) {
        *word |= static_cast<uint32_t>(static_cast<uint64_t>(ReadBitField(buf, *pos, k))
                                       << (room - k));
    }
    *pos += k;
}

}  // namespace

DVStatus DVVideoSegment::ReadBits(uint8_t* byte, int32_t n) {
    if (byte == nullptr || n < 1 || n > 8 || readBuffer == nullptr || wordBits != 32 ||
        bitWordCount < 0 || bitWordCount > 32 || readPos < 0) {
        return kDVErrInvalidParameter;
    }
    if (bitWordCount < n) {
        RefillWord(readBuffer, readEnd, &bitWord, &readPos, bitWordCount);
        bitWordCount = 32;
    }
    *byte = static_cast<uint8_t>((static_cast<uint32_t>(*byte) << n) | (bitWord >> (32 - n)));
    bitWord <<= n;
    bitWordCount -= n;
    return kDVOk;
}

DVStatus DVVideoSegment::AdvanceMarkAndCopy(int32_t n, int32_t copyFlag) {
    if (n < 0 || n >= wordBits || wordBits != 32 || readBuffer == nullptr ||
        bitWordCountMark < 0 || bitWordCountMark > 32 || readPosMark < 0) {
        return kDVErrInvalidParameter;
    }
    if (copyFlag && (writeBuffer == nullptr || writePos < 0)) return kDVErrInvalidParameter;
    DVStatus result = kDVOk;
    if (bitWordCountMark < n) {
        RefillWord(readBuffer, readEnd, &bitWordMark, &readPosMark, bitWordCountMark);
        bitWordCountMark = 32;
        result = 1;
        if (copyFlag && outWordCount > 0) {
            FlushBits(outWordCount);
            outWord = 0;
            outWordCount = 0;
        }
    }
    if (copyFlag && n > 0) {
        if (outWordCount + n > 32) {
            FlushBits(outWordCount);
            outWord = 0;
            outWordCount = 0;
        }
        const uint32_t passed = bitWordMark >> (32 - n);
        outWord |= passed << (32 - outWordCount - n);
        outWordCount += n;
    }
    if (n > 0) bitWordMark <<= n;
    bitWordCountMark -= n;
    bitWord = bitWordMark;
    readPos = readPosMark;
    bitWordCount = bitWordCountMark;
    return result;
}

DVStatus DVVideoSegment::AdvanceMark(int32_t n) {
    const DVStatus r = AdvanceMarkAndCopy(n, 0);
    return r < 0 ? r : kDVOk;
}

// ---- diagnostic line writer ----

namespace {
std::FILE* g_debugPrintFile = nullptr;
}

void DebugPrint(const void* /*context*/, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    va_end(args);
    if (g_debugPrintFile == nullptr) {
        g_debugPrintFile = std::fopen("tmpResults.txt", "w");
        if (g_debugPrintFile == nullptr) {
            std::fputs("Error in opening the file tmpResults.txt for writing", stdout);
            return;
        }
    }
    std::fputs(text, g_debugPrintFile);
    std::fflush(g_debugPrintFile);
    OutputDebugStringA(text);
}

// Bit I/O members of the segment coder: the block code buffers, the 32-bit bit writer, the bit
// copier used by the packers, the marked bit reader, and the diagnostic line writer.
//
// Bit order: bit i of a buffer is bit 7 - (i % 8) of byte i / 8; words hold pending or unread
// bits left-aligned (the next bit is bit 31).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
    outWord = 0;
    writeBuffer = dst;
    writeLimit = capacity;
    uint32_t word = 0;  // pending bits, left-aligned
    int32_t pending = 0;
    int32_t pos = dstPos;
    if (dstPos & 7) {
        const int32_t lead = dstPos & 7;
        word = static_cast<uint32_t>(dst[dstPos >> 3] >> (8 - lead)) << (32 - lead);
        pending = lead;
        pos = dstPos & ~7;
    }
    auto flush = [&]() {
        outWord = word;
        writePos = pos;
        FlushBits(pending);
        outWordCount = pending;
        pos += pending;
        word = 0;
        pending = 0;
    };
    auto append = [&](uint32_t bits, int32_t k) {
        word |= bits << (32 - pending - k);
        pending += k;
        if (pending > 24) flush();
    };
    int32_t remaining = count;
    int32_t s = srcPos >> 3;
    if ((srcPos & 7) && remaining > 0) {
        const int32_t avail = 8 - (srcPos & 7);
        const int32_t take = std::min(avail, remaining);
        append((static_cast<uint32_t>(src[s]) >> (avail - take)) & ((1u << take) - 1u), take);
        ++s;
        remaining -= take;
    }
    while (remaining > 0) {
        const int32_t take = std::min(8, remaining);
        append(static_cast<uint32_t>(src[s]) >> (8 - take), take);
        ++s;
        remaining -= take;
    }
    if (pending > 0) flush();
    writePos = dstPos + count;
    return 1;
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

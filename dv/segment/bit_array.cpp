/*
 * Keeps a string of bits in bytes, bit 0 being the top bit of byte 0, in a zeroed buffer of its
 * own or in a borrowed one that it never frees. Single bits go through SetBit and GetBit, which
 * check the index against bitCount. A failed construction leaves bitCount at 0, so every index is
 * then refused.
 */
#include "dv/segment/bit_array.h"

#include <cstring>
#include <new>

BitArray::BitArray(int32_t n) : ownsBuffer(true), buffer(nullptr), bitCount(0), byteCount(0) {
    if (n <= 0) return;
    // Rounds up, so 10 bits take 2 bytes; the 64-bit sum keeps n + 7 from overflowing.
    const int32_t bytes = static_cast<int32_t>((static_cast<int64_t>(n) + 7) / 8);
    buffer = new (std::nothrow) uint8_t[bytes];
    if (buffer == nullptr) return;
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    bitCount = n;
    byteCount = bytes;
}

// The copy owns a new buffer even when the source only borrows its own.
BitArray::BitArray(const BitArray& other) : BitArray(other.bitCount) {
    for (int32_t i = 0; i < bitCount; ++i) SetBit(other.GetBit(i), i);
}

BitArray::BitArray(uint8_t* borrowed, int32_t bytes)
    : ownsBuffer(false), buffer(borrowed), bitCount(0), byteCount(0) {
    if (borrowed == nullptr || bytes <= 0 || bytes > INT32_MAX / 8) return;
    byteCount = bytes;
    bitCount = bytes * 8;
}

BitArray::~BitArray() {
    if (ownsBuffer && buffer != nullptr) delete[] buffer;
    buffer = nullptr;
}

bool BitArray::SetBit(bool value, int32_t i) {
    if (i < 0 || i >= bitCount) return false;
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (i & 7));
    if (value)
        buffer[i >> 3] |= mask;
    else
        buffer[i >> 3] &= static_cast<uint8_t>(~mask);
    return true;
}

bool BitArray::ClearBit(int32_t i) { return SetBit(false, i); }

bool BitArray::GetBit(int32_t i) const {
    if (i < 0 || i >= bitCount) return false;
    // Bit 10 is read from byte 1, shifted left by 2.
    return ((buffer[i >> 3] << (i & 7)) & 0x80) != 0;
}

int32_t BitArray::CountSetBits() const {
    int32_t count = 0;
    for (int32_t i = 0; i < bitCount; ++i) count += GetBit(i) ? 1 : 0;
    return count;
}

void BitArray::Assign(const BitArray& other) {
    // Bits past the shorter length keep their values.
    const int32_t n = bitCount < other.bitCount ? bitCount : other.bitCount;
    for (int32_t i = 0; i < n; ++i) SetBit(other.GetBit(i), i);
}

void BitArray::Clear() {
    if (buffer != nullptr && byteCount > 0) std::memset(buffer, 0, static_cast<size_t>(byteCount));
}

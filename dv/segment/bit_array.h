// A string of bits over an owned or a borrowed byte buffer.
// Bit i is bit 7 - (i mod 8) of byte i / 8: bit 0 is the most significant bit of byte 0.
#pragma once

#include <cstdint>

class BitArray {
public:
    // Owns a zeroed buffer of (n + 7) / 8 bytes; a negative n counts as 0. When the buffer cannot
    // be allocated the string has 0 bits.
    explicit BitArray(int32_t bitCount);
    // Owns a new buffer sized from other's bit count and copies other's bits.
    BitArray(const BitArray& other);
    // Borrows `byteCount` bytes of `buffer` (8 * byteCount bits); the buffer is not freed.
    BitArray(uint8_t* buffer, int32_t byteCount);
    ~BitArray();

    BitArray& operator=(const BitArray&) = delete;

    // Sets bit i to 1 for a true value, else 0. False (nothing changed) when i is outside the
    // string.
    bool SetBit(bool value, int32_t i);
    // SetBit(false, i).
    bool ClearBit(int32_t i);
    // Bit i; a position outside the string reads as 0.
    bool GetBit(int32_t i) const;
    // Number of 1 bits among bits 0 to BitCount() - 1.
    int32_t CountSetBits() const;
    int32_t BitCount() const { return bitCount; }
    int32_t ByteCount() const { return byteCount; }
    const uint8_t* Data() const { return buffer; }
    bool OwnsBuffer() const { return ownsBuffer; }
    // Copies the first BitCount() bits of other (as many as other holds).
    void Assign(const BitArray& other);
    // Zeroes every byte of the buffer.
    void Clear();

private:
    bool ownsBuffer;
    uint8_t* buffer;
    int32_t bitCount;
    int32_t byteCount;
};

/*
 * Pins down a string of bits packed into bytes, first position in the top bit, which either owns
 * its storage or borrows a caller's buffer. Positions outside the string are refused on writing
 * and read as 0 on reading, while zero and negative sizes give an empty string. The copy tests
 * fill a source of 77 bits, a length that ends inside a byte, and compare the destinations with it
 * bit by bit.
 */
#include "dv/segment/bit_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>

namespace {

TEST(BitArray, OwnedStringSizesAndBitOrder) {
    BitArray bits(9);
    EXPECT_EQ(bits.BitCount(), 9);
    // Nine bits need a second byte, of which one bit is in use.
    EXPECT_EQ(bits.ByteCount(), 2);
    EXPECT_TRUE(bits.OwnsBuffer());
    EXPECT_FALSE(bits.SetBit(true, 9));
    EXPECT_FALSE(bits.SetBit(true, -1));
    EXPECT_EQ(bits.Data()[0], 0);
    EXPECT_EQ(bits.Data()[1], 0);

    EXPECT_TRUE(bits.SetBit(true, 8));
    EXPECT_EQ(bits.Data()[1], 0x80);  // position 8 is the top bit of the second byte
    EXPECT_TRUE(bits.SetBit(true, 0));
    EXPECT_TRUE(bits.SetBit(true, 7));
    EXPECT_EQ(bits.Data()[0], 0x81);
    EXPECT_TRUE(bits.GetBit(8));
    EXPECT_FALSE(bits.GetBit(1));
    EXPECT_FALSE(bits.GetBit(9));  // outside the string reads as 0
    EXPECT_FALSE(bits.GetBit(-3));

    EXPECT_TRUE(bits.ClearBit(0));
    EXPECT_EQ(bits.Data()[0], 0x01);
    EXPECT_FALSE(bits.ClearBit(100));
}

TEST(BitArray, DegenerateSizes) {
    BitArray empty(0);
    EXPECT_EQ(empty.BitCount(), 0);
    EXPECT_FALSE(empty.SetBit(true, 0));
    EXPECT_EQ(empty.CountSetBits(), 0);
    empty.Clear();

    // A negative size counts as zero, so both counts are 0 and writes are refused.
    BitArray negative(-20);
    EXPECT_EQ(negative.BitCount(), 0);
    EXPECT_EQ(negative.ByteCount(), 0);
    EXPECT_FALSE(negative.SetBit(true, 0));
}

TEST(BitArray, CountSetBits) {
    BitArray bits(17);
    EXPECT_EQ(bits.CountSetBits(), 0);
    bits.SetBit(true, 0);
    bits.SetBit(true, 16);
    EXPECT_EQ(bits.CountSetBits(), 2);
    bits.SetBit(true, 16);  // setting again changes nothing
    EXPECT_EQ(bits.CountSetBits(), 2);
    bits.Clear();
    EXPECT_EQ(bits.CountSetBits(), 0);
}

TEST(BitArray, BorrowedBufferIsLeftAlone) {
    uint8_t buffer[4] = {0xA5, 0x00, 0xFF, 0x5A};  // last byte outside the string
    {
        BitArray bits(buffer, 3);
        EXPECT_FALSE(bits.OwnsBuffer());
        EXPECT_EQ(bits.BitCount(), 24);
        // 0xA5 holds four ones and 0xFF eight; the 0x5A after the third byte must not count.
        EXPECT_EQ(bits.CountSetBits(), 4 + 8);
        EXPECT_TRUE(bits.GetBit(0));
        EXPECT_FALSE(bits.GetBit(1));
        EXPECT_FALSE(bits.SetBit(true, 24));
        EXPECT_TRUE(bits.SetBit(true, 9));
    }
    // Destroying the string neither freed nor changed the buffer beyond the one write.
    EXPECT_EQ(buffer[0], 0xA5);
    // Position 9 is the second bit from the top of the second byte, hence 0x40.
    EXPECT_EQ(buffer[1], 0x40);
    EXPECT_EQ(buffer[2], 0xFF);
    EXPECT_EQ(buffer[3], 0x5A);

    BitArray none(nullptr, 8);
    EXPECT_EQ(none.BitCount(), 0);
    EXPECT_FALSE(none.SetBit(true, 0));
}

TEST(BitArray, CopyAndAssignKeepBits) {
    std::mt19937 rng(7);
    BitArray source(77);
    for (int32_t i = 0; i < 77; ++i) source.SetBit((rng() & 1) != 0, i);

    BitArray copy(source);
    EXPECT_TRUE(copy.OwnsBuffer());
    ASSERT_EQ(copy.BitCount(), 77);
    // A copy sharing the source's bytes would pass the bit comparison below, so the addresses are
    // compared too.
    EXPECT_NE(copy.Data(), source.Data());
    for (int32_t i = 0; i < 77; ++i) EXPECT_EQ(copy.GetBit(i), source.GetBit(i)) << i;

    BitArray shorter(40);
    shorter.Assign(source);
    for (int32_t i = 0; i < 40; ++i) EXPECT_EQ(shorter.GetBit(i), source.GetBit(i)) << i;

    // A longer destination takes only the bits the source has; the rest stays.
    BitArray longer(100);
    for (int32_t i = 0; i < 100; ++i) longer.SetBit(true, i);
    longer.Assign(source);
    for (int32_t i = 0; i < 77; ++i) EXPECT_EQ(longer.GetBit(i), source.GetBit(i)) << i;
    // Positions 77 to 79 share a byte with the copied positions 72 to 76, so copying whole bytes
    // would overwrite them.
    for (int32_t i = 77; i < 100; ++i) EXPECT_TRUE(longer.GetBit(i)) << i;
}

}  // namespace

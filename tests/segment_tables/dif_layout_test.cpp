/*
 * Tests where the macroblocks of a DV frame land in the picture, where their blocks lie in the
 * byte stream, and whether the block IDs of a frame are accepted. The position tests ask the
 * shuffle for a sequence, a macroblock and a channel, then compare against a painted coverage map
 * or fixed coordinates. The map tests show that a sequence map is empty until its sequence is
 * built and is empty again after a resize. The frame tests build a valid random frame with
 * MakeFrame, then change one thing at a time and expect 1 for accepted and 0 for refused.
 */
#include "dv/segment/dif_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The first three numbers go to the DIFShuffle constructor; lines and channels are what the test
// expects of the result.
struct Variant {
    const char* name;
    int32_t system, rate, sampling;
    int32_t lines, channels;
};

const Variant kVariants[] = {
    {"625/50 4:2:0", 2, 2, 4, 576, 1},   {"625/50 4:1:1", 2, 2, 8, 576, 1},
    {"625/50 50 Mb/s", 2, 1, 2, 576, 2}, {"525/60 4:1:1", 1, 2, 8, 480, 1},
    {"525/60 50 Mb/s", 1, 1, 2, 480, 2},
};

class ShuffleTiling : public ::testing::TestWithParam<Variant> {};

// All macroblocks of all sequences (and channels) cover the picture exactly once; edge flags
// mark exactly the 16x16 macroblocks at x = 704 of 4:1:1.
TEST_P(ShuffleTiling, MacroblocksTileThePicture) {
    const Variant v = GetParam();
    DIFShuffle shuffle(v.system, v.rate, v.sampling);
    ASSERT_EQ(shuffle.SequenceCount(), v.lines == 576 ? 12 : 10);
    std::vector<int> cover(720 * static_cast<size_t>(v.lines), 0);
    int edges = 0;
    for (int32_t c = 0; c < v.channels; ++c) {
        for (int32_t s = 0; s < shuffle.SequenceCount(); ++s) {
            for (int32_t b = 0; b < 135; ++b) {
                int32_t x = -1, y = -1;
                // 0xEE is no legal flag, so a call that left edge unwritten would fail the range
                // check below.
                uint8_t edge = 0xEE;
                ASSERT_EQ(shuffle.GetMacroblockPosition(s, b, &x, &y, &edge, c), 1);
                ASSERT_LE(edge, 1);
                int w = 16, h = 16;
                // Macroblock sizes follow the sampling code: 16x16 for 4, 16x8 for 2, and 32x8 for
                // 8 except at the right edge. The area adds up: 12 sequences of 135 macroblocks of
                // 256 pixels are 414720, which is 720 x 576.
                if (v.sampling == 2) h = 8;
                if (v.sampling == 8 && !edge) {
                    w = 32;
                    h = 8;
                }
                if (edge) {
                    ++edges;
                    EXPECT_EQ(x, 704) << s << "," << b;
                }
                if (v.sampling == 8 && x == 704) {
                    EXPECT_EQ(edge, 1) << s << "," << b;
                }
                ASSERT_GE(x, 0);
                ASSERT_GE(y, 0);
                ASSERT_LE(x + w, 720) << s << "," << b;
                ASSERT_LE(y + h, v.lines) << s << "," << b;
                for (int yy = y; yy < y + h; ++yy)
                    for (int xx = x; xx < x + w; ++xx)
                        ++cover[static_cast<size_t>(yy) * 720 + static_cast<size_t>(xx)];
            }
        }
    }
    // A count of 0 would be a gap and 2 an overlap, so the value 1 for each pixel proves an exact
    // tiling.
    for (size_t i = 0; i < cover.size(); ++i)
        ASSERT_EQ(cover[i], 1) << "pixel " << i % 720 << "," << i / 720;
    // Twenty-two 32-pixel macroblocks reach x = 704, leaving a strip 16 pixels wide. It is filled
    // by 16-line macroblocks, so there are 36 for 576 lines and 30 for 480.
    EXPECT_EQ(edges, v.sampling == 8 ? v.lines / 16 : 0);
}

INSTANTIATE_TEST_SUITE_P(AllVariants, ShuffleTiling, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& p) {
                             // The index serves as the test name because gtest accepts no spaces
                             // or slashes, which the variant names contain.
                             return std::to_string(p.index);
                         });

// Constructor codes first, then the position asked for, then the expected x, y and edge flag.
struct Known {
    int32_t system, rate, sampling, channel, s, b, x, y, edge;
};

TEST(DIFShuffle, KnownPositions) {
    const Known cases[] = {
        {1, 2, 8, 0, 0, 0, 288, 96, 0},    {1, 2, 8, 0, 0, 3, 0, 0, 0},
        {1, 2, 8, 0, 0, 1, 128, 312, 0},   {1, 2, 8, 0, 0, 16, 160, 328, 0},
        {1, 2, 8, 0, 3, 124, 704, 336, 1}, {1, 2, 8, 0, 0, 134, 704, 224, 1},
        {2, 2, 4, 0, 0, 0, 288, 96, 0},    {2, 2, 4, 0, 0, 15, 304, 128, 0},
        {2, 2, 4, 0, 11, 4, 576, 144, 0},  {1, 1, 2, 1, 0, 3, 0, 24, 0},
        {1, 1, 2, 0, 9, 4, 576, 144, 0},   {2, 2, 8, 0, 11, 134, 704, 176, 1},
    };
    for (const Known& k : cases) {
        DIFShuffle shuffle(k.system, k.rate, k.sampling);
        int32_t x = -1, y = -1;
        uint8_t edge = 0xEE;
        ASSERT_EQ(shuffle.GetMacroblockPosition(k.s, k.b, &x, &y, &edge, k.channel), 1);
        EXPECT_EQ(x, k.x) << k.s << "," << k.b;
        EXPECT_EQ(y, k.y) << k.s << "," << k.b;
        EXPECT_EQ(edge, k.edge) << k.s << "," << k.b;
    }
}

TEST(DIFShuffle, OutOfRangeWritesNothing) {
    DIFShuffle shuffle(1, 2, 8);
    // Recognisable starting values: they must survive the refused calls, including the one where x
    // is null but y and edge could have been written.
    int32_t x = 7, y = 8;
    uint8_t edge = 9;
    EXPECT_EQ(shuffle.GetMacroblockPosition(0, 135, &x, &y, &edge, 0), 0);
    EXPECT_EQ(shuffle.GetMacroblockPosition(10, 0, &x, &y, &edge, 0), 0);
    EXPECT_EQ(shuffle.GetMacroblockPosition(-1, 0, &x, &y, &edge, 0), 0);
    EXPECT_EQ(shuffle.GetMacroblockPosition(0, -1, &x, &y, &edge, 0), 0);
    EXPECT_EQ(shuffle.GetMacroblockPosition(0, 0, nullptr, &y, &edge, 0), 0);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(edge, 9);

    DIFShuffle fifty(1, 1, 2);
    EXPECT_EQ(fifty.GetMacroblockPosition(0, 0, &x, &y, &edge, 2), 0);  // no third channel
    EXPECT_EQ(edge, 9);

    // Codes outside the known ones fall back to 525/60, 25 Mb/s, 4:1:1.
    DIFShuffle fallback(7, 7, 7);
    EXPECT_EQ(fallback.videoSystem, 1);
    EXPECT_EQ(fallback.rateCode, 2);
    EXPECT_EQ(fallback.sampling, 8);
    EXPECT_EQ(fallback.SequenceCount(), 10);

    // With no sequences left, even sequence 0 is out of range.
    fallback.Resize(0);
    EXPECT_EQ(fallback.GetMacroblockPosition(0, 0, &x, &y, &edge, 0), 0);
}

TEST(DIFSequenceMap, BuildAndAccess) {
    DIFShuffle shuffle(2, 2, 4);
    DIFSequenceMap* map = nullptr;
    ASSERT_EQ(shuffle.GetSequenceMap(3, &map), 1);
    ASSERT_NE(map, nullptr);
    // Count is -1, not 0, while the sequence has not been built.
    EXPECT_EQ(map->Count(), -1);
    uint32_t out = 0;
    EXPECT_EQ(map->GetByteOffset(0, &out), 0);  // empty map

    ASSERT_EQ(shuffle.BuildSequence(3, 3), 1);
    ASSERT_EQ(map->Count(), 135);
    for (int32_t i = 0; i < 135; ++i) {
        uint32_t block = 0, offset = 0;
        ASSERT_EQ(map->GetBlockNumber(i, &block), 1);
        ASSERT_EQ(map->GetByteOffset(i, &offset), 1);
        // Groups are 16 blocks apart but hold 15 video blocks, and the first video block is number
        // 7. Entry 15 is therefore block 23, at byte 3 * 12000 + 80 * 23 = 37840; entry 134 is
        // block 149, the last of the sequence.
        EXPECT_EQ(block, static_cast<uint32_t>(7 + 16 * (i / 15) + i % 15));
        EXPECT_EQ(offset, 3u * 12000u + 80u * block);
    }
    EXPECT_EQ(map->GetBlockNumber(135, &out), 0);
    EXPECT_EQ(map->GetBlockNumber(-1, &out), 0);
    // Entries can be overwritten in place: the second argument is the block number and the third
    // the byte offset read back below.
    EXPECT_EQ(map->SetEntry(134, 1, 2), 1);
    EXPECT_EQ(map->GetByteOffset(134, &out), 1);
    EXPECT_EQ(out, 2u);
    EXPECT_EQ(map->SetEntry(135, 1, 2), 0);

    EXPECT_EQ(shuffle.BuildSequence(12, 0), 0);
    EXPECT_EQ(shuffle.GetSequenceMap(12, &map), 0);
    EXPECT_EQ(shuffle.GetSequenceMap(-1, &map), 0);

    shuffle.Resize(4);
    EXPECT_EQ(shuffle.SequenceCount(), 4);
    ASSERT_EQ(shuffle.GetSequenceMap(3, &map), 1);
    // Sequence 3 was filled before the resize, so a count of -1 shows that Resize drops the built
    // contents, even for sequences that remain in range.
    EXPECT_EQ(map->Count(), -1);

    DIFSequenceMap own;
    own.Resize(5);
    EXPECT_EQ(own.Count(), 5);
    own.Resize(-2);
    EXPECT_EQ(own.Count(), -1);
    EXPECT_EQ(own.SetEntry(0, 1, 1), 0);

    auto* heap = new DIFShuffle(1, 1, 2);
    ASSERT_EQ(heap->BuildSequence(0, 0), 1);
    // The argument 1 makes the call free the object as well, so no delete may follow.
    heap->DeletingDestructor(1);  // frees maps and object (the leak checker watches)
}

// ---------------------------------------------------------------------------------------------

std::vector<uint8_t> MakeFrame(int32_t n, int32_t channels, uint32_t seed) {
    // The frame is random bytes first, with valid IDs then written over them, so a validator
    // reading beyond the IDs meets arbitrary data. The same seed gives the same frame. Each
    // 12000-byte sequence has 150 blocks: 6 leading ones, then 9 groups of one audio and 15 video
    // blocks.
    std::mt19937 rng(seed);
    std::vector<uint8_t> frame(static_cast<size_t>(n) * channels * 12000);
    for (auto& b : frame) b = static_cast<uint8_t>(rng());
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t d = 0; d < n; ++d) {
            uint8_t* seq = frame.data() + static_cast<size_t>(c * n + d) * 12000;
            auto id = [&](int block, int type, int number) {
                uint8_t* p = seq + 80 * block;
                // The section type sits in the top three bits, so type 4 gives 0x80 plus random
                // low bits.
                p[0] = static_cast<uint8_t>((type << 5) | (rng() & 0x1F));  // low bits are not IDs
                // The sequence number fills the high four bits and the channel adds 8: sequence 3
                // of channel 1 gives 48 + 7 + 8 = 0x3F.
                p[1] = static_cast<uint8_t>(d * 16 + 7 + 8 * c);
                p[2] = static_cast<uint8_t>(number);
            };
            id(0, 0, 0);
            id(1, 1, 0);
            id(2, 1, 1);
            for (int i = 0; i < 3; ++i) id(3 + i, 2, i);
            for (int g = 0; g < 9; ++g) {
                // audio blocks keep random bytes
                for (int i = 0; i < 15; ++i) id(7 + 16 * g + i, 4, 15 * g + i);
            }
        }
    }
    return frame;
}

TEST(ValidateDIFFrame, AcceptsValidFrames) {
    for (int32_t n : {10, 12}) {
        for (int32_t channels : {1, 2}) {
            const auto frame = MakeFrame(n, channels, static_cast<uint32_t>(n * 10 + channels));
            EXPECT_EQ(ValidateDIFFrame(frame.data(), n, channels == 2, frame.size()), 1)
                << n << "," << channels;
        }
    }
}

TEST(ValidateDIFFrame, RejectsASingleWrongId) {
    const auto good = MakeFrame(12, 2, 99);
    std::mt19937 rng(5);
    // Examined blocks: all but the audio ones.
    std::vector<size_t> examined;
    for (size_t seq = 0; seq < 24; ++seq)
        for (size_t blk = 0; blk < 150; ++blk)
            if (blk < 6 || (blk - 6) % 16 != 0) examined.push_back(seq * 12000 + blk * 80);
    // Leaving out nine audio blocks of 150 gives 141 per sequence, for 12 sequences in two
    // channels.
    ASSERT_EQ(examined.size(), 24u * 141u);
    for (int trial = 0; trial < 300; ++trial) {
        // A fresh copy each time keeps it to one wrong bit per trial, so no other error can cause
        // the refusal.
        auto frame = good;
        const size_t block = examined[rng() % examined.size()];
        const int byte = static_cast<int>(rng() % 3);
        if (byte == 0)
            frame[block] ^= static_cast<uint8_t>(0x20 << (rng() % 3));  // section type bits
        else
            frame[block + static_cast<size_t>(byte)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        EXPECT_EQ(ValidateDIFFrame(frame.data(), 12, 1, frame.size()), 0)
            << "block at " << block << " byte " << byte;
    }
    auto frame = good;
    // 15 is a legal number, but it belongs to the first video block of group 1; the position has
    // to match as well.
    frame[80 * 7 + 2] = 15;  // first video block of group 0 numbered 15
    EXPECT_EQ(ValidateDIFFrame(frame.data(), 12, 1, frame.size()), 0);
}

TEST(ValidateDIFFrame, IgnoresAudioAndIdLowBits) {
    auto frame = MakeFrame(10, 1, 3);
    for (int i = 0; i < 3; ++i) frame[80 * 6 + static_cast<size_t>(i)] = 0xFF;  // first audio block
    // Flips the five low bits of the first header byte and leaves its section type alone.
    frame[0] ^= 0x1F;
    EXPECT_EQ(ValidateDIFFrame(frame.data(), 10, 0, frame.size()), 1);
}

TEST(ValidateDIFFrame, RefusesBadArguments) {
    const auto frame = MakeFrame(10, 2, 4);
    EXPECT_EQ(ValidateDIFFrame(nullptr, 10, 0, frame.size()), 0);
    EXPECT_EQ(ValidateDIFFrame(frame.data(), 0, 0, frame.size()), 0);
    // The sequence number has four bits in the ID, so 17 sequences could not be told apart.
    EXPECT_EQ(ValidateDIFFrame(frame.data(), 17, 0, frame.size()), 0);
    EXPECT_EQ(ValidateDIFFrame(frame.data(), 10, 1, frame.size() - 1), 0);  // one byte short
    // The stated size counts, not the real one: the buffer holds 240000 bytes, but one channel
    // needs exactly 10 * 12000.
    EXPECT_EQ(ValidateDIFFrame(frame.data(), 10, 0, 120000), 1);
    EXPECT_EQ(ValidateDIFFrame(frame.data(), 10, 0, 119999), 0);
    // The second channel must carry the channel bit.
    const auto oneChannelTwice = [&] {
        // The second half repeats the first channel's IDs, so the 8 that marks channel 1 is
        // missing there.
        auto f = MakeFrame(10, 1, 4);
        auto g = f;
        f.insert(f.end(), g.begin(), g.end());
        return f;
    }();
    EXPECT_EQ(ValidateDIFFrame(oneChannelTwice.data(), 10, 1, oneChannelTwice.size()), 0);
}

}  // namespace

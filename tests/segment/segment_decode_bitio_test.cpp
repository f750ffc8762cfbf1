// Bit writer, bit copier, marked bit reader, end-of-block writer and diagnostic line writer of
// the segment coder, against bit-by-bit reference models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "dv/segment/video_segment.h"
#include "platform/winkernel.h"

namespace {

// Bits are numbered from the top of each byte, as the coder's stream orders them: i = 10 reads
// byte 1 shifted right by 5.
int GetBit(const std::vector<uint8_t>& b, int i) { return (b[static_cast<size_t>(i >> 3)] >> (7 - (i & 7))) & 1; }
// Changes the one bit and keeps its seven neighbours, so a model buffer filled with random bytes
// also shows stray writes around the range under test.
void PutBit(std::vector<uint8_t>& b, int i, int v) {
    uint8_t& x = b[static_cast<size_t>(i >> 3)];
    const uint8_t m = static_cast<uint8_t>(0x80u >> (i & 7));
    x = static_cast<uint8_t>(v ? (x | m) : (x & ~m));
}

// The callers seed the generator with constants, so a failing iteration comes back on the next
// run.
std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// GoogleTest builds a new fixture for each test, so no reader or writer state carries over from
// one test to another.
class SegmentBitIOTest : public ::testing::Test {
protected:
    // Rate code 2 gives six blocks per macroblock, which the block buffer indexing test counts on.
    std::unique_ptr<DVVideoSegment> coder = std::make_unique<DVVideoSegment>(2);
};

TEST_F(SegmentBitIOTest, FlushBitsMatchesBitByBitReference) {
    std::mt19937 rng(11);
    for (int iter = 0; iter < 4000; ++iter) {
        std::vector<uint8_t> buf = RandomBytes(rng, 16);
        // The furthest bit reached is 79 + 32 - 1 = 110, inside the 128 bits of the buffer.
        const int pos = static_cast<int>(rng() % 80);
        const int n = 1 + static_cast<int>(rng() % 32);
        const uint32_t word = static_cast<uint32_t>(rng());
        std::vector<uint8_t> expected = buf;
        // outWord is left-aligned: its bit 31 goes to pos, bit 30 to pos + 1, and bits below the
        // top n must not reach the buffer.
        for (int k = 0; k < n; ++k) PutBit(expected, pos + k, (word >> (31 - k)) & 1);

        coder->writeBuffer = buf.data();
        coder->writePos = pos;
        coder->outWord = word;
        coder->FlushBits(n);
        ASSERT_EQ(buf, expected) << "pos " << pos << " n " << n;
        ASSERT_EQ(coder->writePos, pos + n);
    }
}

TEST_F(SegmentBitIOTest, FlushBitsKnownCases) {
    std::vector<uint8_t> buf(5, 0xFF);
    coder->writeBuffer = buf.data();
    coder->writePos = 5;
    coder->outWord = 0;
    // Clearing bits 5 and 6 takes the masks 0x04 and 0x02 out of 0xFF, which leaves 0xF9.
    coder->FlushBits(2);  // bits 5 and 6 only
    EXPECT_EQ(buf[0], 0xF9);
    EXPECT_EQ(buf[1], 0xFF);

    std::fill(buf.begin(), buf.end(), 0xFF);
    coder->writePos = 3;
    coder->outWord = 0;
    // A full word at an unaligned position covers five bytes, so the last three bits land in
    // buf[4] and its low five bits must survive.
    coder->FlushBits(32);  // bits 3..34; 0..2 and 35..39 kept
    EXPECT_EQ(buf[0], 0xE0);
    EXPECT_EQ(buf[1], 0x00);
    EXPECT_EQ(buf[3], 0x00);
    EXPECT_EQ(buf[4], 0x1F);
    EXPECT_EQ(coder->writePos, 35);
}

TEST_F(SegmentBitIOTest, CopyBitsMatchesBitByBitReference) {
    std::mt19937 rng(12);
    for (int iter = 0; iter < 4000; ++iter) {
        const std::vector<uint8_t> src = RandomBytes(rng, 128);
        const int sp = static_cast<int>(rng() % 200);
        const int dp = static_cast<int>(rng() % 200);
        // About one draw in nine gives a count of 0 to 3, so empty and sub-byte copies turn up
        // often. The largest source end, 199 + 799 = 998, stays within the 1024 bits of src.
        const int n = static_cast<int>(rng() % 9 == 0 ? rng() % 4 : rng() % 800);
        // The copier may touch only the bytes that hold source or destination bits.
        const size_t srcBytes = n ? static_cast<size_t>((sp + n + 7) / 8) : 1;
        // A heap block of exactly the needed size lets a memory checker catch a read past the last
        // source byte; the comparison below could not see one.
        std::vector<uint8_t> srcExact(src.begin(), src.begin() + static_cast<long>(srcBytes));
        // The extra random byte at the end is part of the comparison, so a store past the last
        // destination byte fails the test.
        const size_t dstBytes = static_cast<size_t>((dp + n + 7) / 8) + 1;
        std::vector<uint8_t> dst = RandomBytes(rng, dstBytes);
        std::vector<uint8_t> expected = dst;
        for (int k = 0; k < n; ++k) PutBit(expected, dp + k, GetBit(src, sp + k));

        // The expected result is the full copy even where dp + n passes 880: the last argument is
        // recorded in writeLimit and does not shorten the copy.
        EXPECT_EQ(coder->CopyBits(srcExact.data(), sp, dst.data(), dp, n, 880), 1);
        ASSERT_EQ(dst, expected) << "sp " << sp << " dp " << dp << " n " << n;
        ASSERT_EQ(coder->writePos, dp + n);
        ASSERT_EQ(coder->writeBuffer, dst.data());
        ASSERT_EQ(coder->writeLimit, 880);
        // The writer's last flush: it starts with the destination bits before dp in their
        // byte, appends the rest of the first source byte and then whole bytes, and flushes
        // above 24 pending bits and at the end; its word holds the bits flushed, left-aligned.
        int pending = dp & 7, last = 0, left = n;
        // Models one addition to the pending word. With dp = 3, sp = 0 and n = 40 the count runs
        // 3, 11, 19, 27, which flushes 27 bits, then 8 and 16, so the last flush holds 16.
        auto append = [&](int k) {
            pending += k;
            // Both assignments belong to the if, joined by the comma. Above 24 pending bits
            // another whole byte might not fit in 32.
            if (pending > 24) last = pending, pending = 0;
        };
        // An unaligned source start gives a short first piece: sp & 7 = 5 leaves three bits in
        // that byte, or fewer when n is smaller.
        if ((sp & 7) && left > 0) {
            append(std::min(8 - (sp & 7), left));
            left -= std::min(8 - (sp & 7), left);
        }
        // The step expression runs after append and sees the same left, so both use the same piece
        // size; the final piece may be under eight bits.
        for (; left > 0; left -= std::min(8, left)) append(std::min(8, left));
        if (pending > 0) last = pending;
        // With n = 0 and dp on a byte boundary nothing is flushed, and outWord still holds what an
        // earlier iteration left, so there is nothing to compare.
        if (last > 0) {
            uint32_t word = 0;
            // The bits come from expected and not from src because a short copy's only flush also
            // carries the destination bits before dp: dp = 3, n = 5 flushes eight bits starting at
            // bit 0.
            for (int k = 0; k < last; ++k) word |= static_cast<uint32_t>(GetBit(expected, dp + n - last + k)) << (31 - k);
            ASSERT_EQ(coder->outWordCount, last) << "sp " << sp << " dp " << dp << " n " << n;
            ASSERT_EQ(coder->outWord, word) << "sp " << sp << " dp " << dp << " n " << n;
        }
    }
}

TEST_F(SegmentBitIOTest, CopyBitsKnownCases) {
    const std::vector<uint8_t> src = {0xA5, 0x3C, 0xFF};
    std::vector<uint8_t> dst(4, 0x00);
    // 0xA5 is 10100101, so bits 2 to 4 are 1, 0, 0. The single one lands on bit 14, which is mask
    // 0x02 of byte 1.
    coder->CopyBits(src.data(), 2, dst.data(), 14, 3, 96);  // bits 1, 0, 0 -> dst bits 14-16
    EXPECT_EQ(dst[1], 0x02);
    EXPECT_EQ(dst[2], 0x00);
    std::vector<uint8_t> ones(4, 0xFF);
    coder->CopyBits(src.data(), 1, ones.data(), 9, 2, 96);  // two bits 0, 1 only
    EXPECT_EQ(ones[1], 0xBF);
    EXPECT_EQ(ones[0], 0xFF);
    std::vector<uint8_t> same(4, 0x5A);
    // A zero count at unaligned positions must leave the destination as it was.
    coder->CopyBits(src.data(), 3, same.data(), 5, 0, 96);
    EXPECT_EQ(same, std::vector<uint8_t>(4, 0x5A));
}

TEST_F(SegmentBitIOTest, CopyBitsFromByte8ReadsFromBit64) {
    std::mt19937 rng(13);
    const std::vector<uint8_t> src = RandomBytes(rng, 40);
    std::vector<uint8_t> a(40, 0), b(40, 0);
    // The second argument is 5 here, yet the result must match a copy that starts at bit 64 and
    // not at 69.
    coder->CopyBitsFromByte8(src.data(), 5, a.data(), 3, 100, 0);
    coder->CopyBits(src.data(), 64, b.data(), 3, 100, 0);
    EXPECT_EQ(a, b);
}

TEST_F(SegmentBitIOTest, BlockBitBufferIndexing) {
    // The index is macroblock * blocksPerMacroblock + block, here 4 * 6 + 5 = 29.
    EXPECT_EQ(coder->GetBlockBitBuffer(4, 5), coder->blockCodeBuffer[29]);
    EXPECT_EQ(coder->GetBlockBitBuffer(0, 0), coder->blockCodeBuffer[0]);
    EXPECT_EQ(coder->GetBlockBitBuffer(5, 0), nullptr);
    EXPECT_EQ(coder->GetBlockBitBuffer(0, 6), nullptr);
    // The rate switch changes the stride to four, so (4, 3) becomes 4 * 4 + 3 = 19 and block 4 is
    // out of range although the array has more buffers.
    coder->SetRateMode(1);
    EXPECT_EQ(coder->GetBlockBitBuffer(4, 3), coder->blockCodeBuffer[19]);
    EXPECT_EQ(coder->GetBlockBitBuffer(1, 4), nullptr);
}

TEST_F(SegmentBitIOTest, ClearBlockBuffersZeroesAll) {
    std::memset(coder->blockCodeBuffer, 0xAB, sizeof coder->blockCodeBuffer);
    coder->ClearBlockBuffers();
    for (const auto& buf : coder->blockCodeBuffer) {
        for (uint8_t b : buf) ASSERT_EQ(b, 0);
    }
}

// The reader hands out the bits of its range in order (carried bits first), zeros past its end.
TEST_F(SegmentBitIOTest, BitReaderReadsRangeInOrder) {
    std::mt19937 rng(14);
    const std::vector<uint8_t> buf = RandomBytes(rng, 64);
    for (int iter = 0; iter < 300; ++iter) {
        const int start = static_cast<int>(rng() % 100);
        const int count = 1 + static_cast<int>(rng() % 300);
        const int c = static_cast<int>(rng() % 16);
        // Bits above the low c are random too, so the reader has to mask them off.
        const uint32_t carried = static_cast<uint32_t>(rng());
        std::vector<int> stream;
        for (int k = c - 1; k >= 0; --k) stream.push_back((carried >> k) & 1);
        for (int k = 0; k < count; ++k) stream.push_back(GetBit(buf, start + k));
        ASSERT_EQ(coder->OpenBitReader(buf.data(), start, count, c, carried), kDVOk);
        // The count is a full word even when the range and the carried bits together are shorter,
        // because the word is padded with zeros.
        EXPECT_EQ(coder->bitWordCount, 32);
        size_t at = 0;
        // Reads on for at least eight bits past the end: running out must give zeros with kDVOk,
        // not an error.
        while (at < stream.size() + 8) {
            const int n = 1 + static_cast<int>(rng() % 8);
            uint8_t byte = 0;
            ASSERT_EQ(coder->ReadBits(&byte, n), kDVOk);
            for (int k = 0; k < n; ++k, ++at) {
                const int expected = at < stream.size() ? stream[at] : 0;
                ASSERT_EQ((byte >> (n - 1 - k)) & 1, expected) << "bit " << at;
            }
        }
    }
}

TEST_F(SegmentBitIOTest, BitReaderRejectsBadArguments) {
    const uint8_t buf[8] = {};
    EXPECT_EQ(coder->OpenBitReader(nullptr, 0, 8, 0, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->OpenBitReader(buf, 0, 0, 0, 0), kDVErrInvalidParameter);
    // Carried bit counts run from 0 to 15, so 16 and -1 are the first values outside on either
    // side.
    EXPECT_EQ(coder->OpenBitReader(buf, 0, 8, 16, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->OpenBitReader(buf, 0, 8, -1, 0), kDVErrInvalidParameter);
    uint8_t byte = 0;
    // The rejected opens above must not leave the reader usable.
    EXPECT_EQ(coder->ReadBits(&byte, 1), kDVErrInvalidParameter);  // not opened
    ASSERT_EQ(coder->OpenBitReader(buf, 0, 64, 0, 0), kDVOk);
    EXPECT_EQ(coder->ReadBits(nullptr, 1), kDVErrInvalidParameter);
    EXPECT_EQ(coder->ReadBits(&byte, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->AdvanceMark(32), kDVErrInvalidParameter);
    uint32_t w = 0;
    int32_t p = -1, c = 0;
    EXPECT_EQ(coder->LoadBits(&w, &p, &c, 4), kDVErrInvalidParameter);
    p = 0;
    EXPECT_EQ(coder->LoadBits(&w, &p, &c, 33), kDVErrInvalidParameter);
    EXPECT_EQ(coder->LoadBits(nullptr, &p, &c, 4), kDVErrInvalidParameter);
}

TEST_F(SegmentBitIOTest, LoadBitsStopsAtRangeEnd) {
    const uint8_t buf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(coder->OpenBitReader(buf, 0, 10, 0, 0), kDVOk);
    uint32_t w = 0;
    // Four bits remain between position 6 and the end at 10. Bytes after that are still ones, so
    // the zeros in w prove that the range and not the buffer stops the load.
    int32_t p = 6, c = 0;
    ASSERT_EQ(coder->LoadBits(&w, &p, &c, 8), kDVOk);
    EXPECT_EQ(w, 0xF0u);  // four bits of the range, then zeros
    EXPECT_EQ(p, 10);
    // The count grows by the eight bits asked for, while the position moves by just the four that
    // existed.
    EXPECT_EQ(c, 8);
}

// The mark advances over the bits and the copy flag writes the passed bits to the writer.
TEST_F(SegmentBitIOTest, AdvanceMarkAndCopyPassesBitsInOrder) {
    std::mt19937 rng(15);
    const std::vector<uint8_t> src = RandomBytes(rng, 64);
    std::vector<uint8_t> out(64, 0);
    ASSERT_EQ(coder->OpenBitReader(src.data(), 0, 400, 0, 0), kDVOk);
    coder->writeBuffer = out.data();
    coder->writePos = 0;
    coder->outWord = 0;
    coder->outWordCount = 0;
    int total = 0;
    int refills = 0;
    while (total < 300) {
        const int n = 1 + static_cast<int>(rng() % 20);
        // A negative result is an error; otherwise the values add up to the refills, of which 300
        // bits through a 32-bit word need at least one.
        const DVStatus r = coder->AdvanceMarkAndCopy(n, 1);
        ASSERT_GE(r, 0);
        refills += r;
        total += n;
        EXPECT_EQ(coder->readPos, coder->readPosMark);
        EXPECT_EQ(coder->bitWord, coder->bitWordMark);
    }
    // Bits still pending in outWord are not in the output yet, so they are flushed before the
    // comparison.
    if (coder->outWordCount) coder->FlushBits(coder->outWordCount);
    EXPECT_GT(refills, 0);
    for (int k = 0; k < total; ++k) ASSERT_EQ(GetBit(out, k), GetBit(src, k)) << k;
}

TEST_F(SegmentBitIOTest, WriteEndOfBlock) {
    struct Case {
        int bitPos;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {0, {0xFF, 0xFF}, {0x60, 0xFF}},  // code, then the byte's other bits cleared
        {2, {0xFF, 0xFF}, {0xD8, 0xFF}},  // bits before kept
        {4, {0xFF, 0xFF}, {0xF6, 0xFF}},
        {5, {0xFF, 0xFF}, {0xFB, 0x00}},  // 011 | 0 into the next byte, rest cleared
        {7, {0xFF, 0xFF}, {0xFE, 0xC0}},  // 0 | 110
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf = c.before;
        // Positions count from the stream start and the last argument is the position of the
        // buffer's first bit, so 102 with base 100 means bit 2 of buf.
        int32_t pos = c.bitPos + 100;
        ASSERT_EQ(coder->WriteEndOfBlock(buf.data(), &pos, 16, 100), kDVOk);
        EXPECT_EQ(buf, c.after) << c.bitPos;
        EXPECT_EQ(pos, c.bitPos + 104);
    }
    std::vector<uint8_t> buf = {0xFF, 0xFF};
    int32_t pos = 12;
    // 12 + 4 reaches the limit of 16, which is no error: the call returns kDVOk and leaves both
    // position and buffer alone.
    EXPECT_EQ(coder->WriteEndOfBlock(buf.data(), &pos, 16, 0), kDVOk);  // limit reached: nothing
    EXPECT_EQ(pos, 12);
    EXPECT_EQ(buf, (std::vector<uint8_t>{0xFF, 0xFF}));
    EXPECT_EQ(coder->WriteEndOfBlock(nullptr, &pos, 16, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->WriteEndOfBlock(buf.data(), nullptr, 16, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->WriteEndOfBlock(buf.data(), &pos, 16, -1), kDVErrInvalidParameter);
    pos = 3;
    EXPECT_EQ(coder->WriteEndOfBlock(buf.data(), &pos, 16, 8), kDVErrInvalidParameter);  // before buffer
}

// The user pointer is the string given to SetDebugOutputSink, so that string must outlive the
// registration.
void CaptureSink(const char* text, void* user) { static_cast<std::string*>(user)->append(text); }

TEST(SegmentDebugPrint, WritesFormattedLineToFileAndDebugOutput) {
    char dir[] = "/tmp/segdec_debugprint_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char* old = getcwd(nullptr, 0);
    // DebugPrint opens its file relative to the working directory, so the test moves into a fresh
    // one where no earlier tmpResults.txt can add to the size.
    ASSERT_EQ(chdir(dir), 0);
    std::string captured;
    SetDebugOutputSink(CaptureSink, &captured);
    DebugPrint(nullptr, "Encoded %d video segments -  over: %d under: %d\n", 3, 1, 2);
    DebugPrint(nullptr, "%s", "100% done\n");
    std::string longText(2000, 'x');
    DebugPrint(nullptr, "%s", longText.c_str());  // bounded to the line buffer
    // Unregisters the sink before captured goes out of scope.
    SetDebugOutputSink(nullptr, nullptr);
    std::ifstream in("tmpResults.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string expectedHead = "Encoded 3 video segments -  over: 1 under: 2\n100% done\n";
    EXPECT_EQ(ss.str().substr(0, expectedHead.size()), expectedHead);
    // The 2000 characters are cut to 511, and all three calls append to one file.
    EXPECT_EQ(ss.str().size(), expectedHead.size() + 511);
    EXPECT_EQ(captured.substr(0, expectedHead.size()), expectedHead);
    ASSERT_EQ(chdir(old), 0);
    std::free(old);
}

}  // namespace

// Block coding and segment packing of the portable encoder: quantisation, block header, block
// code and its bit count, the in-place coder with its writer, and the three-pass packer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"
#include "tests/segment/segment_encode_checks.h"

using namespace segenc_oracle;

namespace {

// Gives each test a fresh coder at rate code 2, which is 25 Mb/s with six blocks per macroblock.
// Settings left in its macroblock records do not reach the next test, but changes to the global
// code tables do, so a test has to undo those.
class BlockCodingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(InitSegmentCodecTables(), 0); }
    void SetUp() override { coder = std::make_unique<DVVideoSegment>(2); }

    // Bits [0, count) of a code buffer as text.
    static std::string Bits(const uint8_t* buf, int from, int count) {
        std::string s;
        for (int k = from; k < from + count; ++k) s.push_back(GetBit(buf, k) ? '1' : '0');
        return s;
    }

    std::unique_ptr<DVVideoSegment> coder;
};

// Expected quantised value with the coder's saturation of magnitudes 256-512 to 255.
int SaturatedQuantize(int c, int qno, int cls, int p) {
    int q = Quantize(c, qno, cls, p);
    // DC at position 0 is not saturated here. For AC a magnitude of 300 at shift 0 becomes 255,
    // with the sign kept.
    if (p > 0) {
        if (q > 255) q = 255;
        if (q < -255) q = -255;
    }
    return q;
}

// Bits of the standard's code of a quantised block (own codes where they exist), end included.
int ExpectedCodeBits(const int* q) {
    // Starts at 4 for the end of block. Zeros after the last non-zero value are counted but cost
    // nothing, since no pair follows them: a single 1 at position 15 costs 10 + 4 = 14 bits.
    int bits = 4, run = 0;
    for (int p = 1; p < 64; ++p) {
        if (q[p] == 0) {
            ++run;
            continue;
        }
        bits += PairLength(run, std::abs(q[p]));
        run = 0;
    }
    return bits;
}

// Checks the coder three ways: against QuantizeBlock, which returns the counts without a code
// buffer, against lengths computed from the expected values, and by decoding the bits again.
TEST_F(BlockCodingTest, EncodeAndQuantizeBlockAgreeWithEachOtherAndTheStandard) {
    Rng rng(11);
    int blocks = 0;
    for (int trial = 0; trial < 220; ++trial) {
        int16_t block[64];
        // Cycles through very large, full-range, medium and small values, so that saturation,
        // escapes, short codes and blocks quantised to nearly nothing are covered.
        const int scale = trial % 4 == 0 ? 512 : trial % 4 == 1 ? 255 : trial % 4 == 2 ? 40 : 6;
        FillBlock(rng, block, scale > 255 ? 255 : scale, rng.Range(5, 100), false);
        if (scale == 512) {
            // FillBlock is held to 255, so the magnitudes from 256 to 512 that need saturation are
            // put in by hand.
            for (int k = 0; k < 6; ++k) block[rng.Range(1, 63)] = static_cast<int16_t>(rng.Range(-512, 512));
        }
        // Steps of 1, 2 or 3 keep the run time down while the 220 trials together still visit all
        // sixteen QNOs.
        for (int qno = 0; qno < 16; qno += 1 + trial % 3) {
            for (int cls = 0; cls < 4; ++cls) {
                const uint32_t mode = static_cast<uint32_t>(trial & 1);
                uint32_t codeBits = 0, nonzero = 0, lost = 0, qBits = 0, qLost = 0;
                ASSERT_EQ(coder->EncodeBlock(7, qno, cls, block, mode, 0, &codeBits, &nonzero, &lost), 0);
                ASSERT_EQ(coder->QuantizeBlock(block, qno, cls, mode, 0, &qBits, &qLost), 0);
                EXPECT_EQ(codeBits, qBits);
                EXPECT_EQ(lost, qLost);
                // The count kept in the coder includes the 12-bit header of nine DC bits, one mode
                // bit and two class bits; the returned codeBits does not.
                EXPECT_EQ(coder->blockBitCount[7], codeBits + 12);

                int q[64] = {}, nz = 0, lostExpected = 0;
                for (int p = 1; p < 64; ++p) {
                    q[p] = SaturatedQuantize(block[p], qno, cls, p);
                    // nonzero counts the input before quantisation, and lost adds up the input
                    // magnitudes that quantise to zero. Neither is affected by saturation.
                    if (block[p] != 0) ++nz;
                    if (block[p] != 0 && q[p] == 0) lostExpected += std::abs(block[p]);
                }
                EXPECT_EQ(static_cast<int>(nonzero), nz);
                EXPECT_EQ(static_cast<int>(lost), lostExpected);
                EXPECT_EQ(static_cast<int>(codeBits), ExpectedCodeBits(q));

                bool ok = false;
                int used = 0;
                const DecodedBlock d = DecodeBlockCode(coder->blockCodeBuffer[7], coder->blockBitCount[7], &ok, &used);
                ASSERT_TRUE(ok);
                EXPECT_EQ(used, static_cast<int>(coder->blockBitCount[7]));
                EXPECT_EQ(d.dc, block[0]);
                EXPECT_EQ(d.mode, static_cast<int>(mode));
                EXPECT_EQ(d.cls, cls);
                for (int p = 1; p < 64; ++p) ASSERT_EQ(d.q[p], q[p]) << "qno " << qno << " class " << cls << " p " << p;
                ++blocks;
            }
        }
    }
    // Guards against loops that run without testing much; the ranges above give 8824 blocks.
    EXPECT_GT(blocks, 3000);
}

TEST_F(BlockCodingTest, KnownCodesOfBothCoders) {
    struct Case {
        const char* name;
        int position, value;
        uint32_t encodeBits;     // codeBits of EncodeBlock (codes + end of block)
        const char* inPlaceCode;  // codes written by QuantizeAndCodeBlock after the header
    };
    // The two coders may spend different numbers of bits on the same block. For run 14 the
    // in-place coder writes a 13-bit escape (13, 0), which covers 14 zeros, then 000 and the end,
    // 20 bits against 14. The second case takes 24 against 16; the last two cost the same in both.
    const Case cases[] = {
        // (14, 1) has a code of its own; the in-place coder splits runs of 13 or more.
        {"run 14", 15, 1, 10 + 4, "1111110001101" "000" "0110"},
        // (1, 12): the run equals the largest run of the amplitude.
        {"run 1 amplitude 12", 2, -12, 12 + 4, "11111001110" "111010101" "0110"},
        // 62 zeros before position 63: (61, 0) escape, then (0, 5).
        {"position 63", 63, 5, 13 + 6 + 4, "1111110111101" "101100" "0110"},
        {"amplitude escape", 1, -40, 16 + 4, "1111111" "00101000" "1" "0110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int16_t block[64] = {};
        block[c.position] = static_cast<int16_t>(c.value);
        uint32_t codeBits = 0, nonzero = 0, lost = 0;
        ASSERT_EQ(coder->EncodeBlock(0, 15, 0, block, 0, 0, &codeBits, &nonzero, &lost), 0);
        EXPECT_EQ(codeBits, c.encodeBits);
        EXPECT_EQ(nonzero, 1u);

        // Unlike EncodeBlock, the in-place coder takes QNO and class from the macroblock record,
        // so both must be set before the call.
        coder->macroblock[0].qno = 15;
        coder->macroblock[0].blockClass[0] = 0;
        ASSERT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 0), 0);
        // The header for DC 0, mode 0 and class 0, written out as 9 + 1 + 2 bits.
        const std::string expected = std::string("000000000" "0" "00") + c.inPlaceCode;
        EXPECT_EQ(coder->blockBitCount[0], expected.size());
        EXPECT_EQ(Bits(coder->blockCodeBuffer[0], 0, static_cast<int>(expected.size())), expected);
    }
}

// Random blocks go through the in-place coder, which leaves its quantised values in the caller's
// block; the values are checked there and in the decoded bits.
TEST_F(BlockCodingTest, QuantizeAndCodeBlockRoundTripsAndQuantisesInPlace) {
    Rng rng(23);
    for (int trial = 0; trial < 400; ++trial) {
        int16_t block[64], original[64];
        FillBlock(rng, block, rng.Range(1, 255), rng.Range(5, 100), false);
        // The call overwrites the block, so the expected values need a copy of the input.
        std::memcpy(original, block, sizeof block);
        const int m = rng.Range(0, 4), b = rng.Range(0, 5);
        const int qno = rng.Range(0, 15), cls = rng.Range(0, 3);
        const uint32_t mode = rng.Range(0, 1);
        coder->macroblock[m].qno = qno;
        coder->macroblock[m].blockClass[b] = cls;
        const DVStatus st = coder->QuantizeAndCodeBlock(m, b, block, mode);
        // Dense blocks with large values can need more bits than are allowed. Such a trial is
        // skipped without further checks.
        if (st == kDVErrInvalidQuantization) continue;  // codes beyond 876 bits: tested below
        ASSERT_EQ(st, 0);
        // Six blocks per macroblock is right for the rate code chosen in SetUp; at 50 Mb/s the
        // factor would be 4.
        const int i = m * 6 + b;
        bool ok = false;
        int used = 0;
        const DecodedBlock d = DecodeBlockCode(coder->blockCodeBuffer[i], coder->blockBitCount[i], &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(used, static_cast<int>(coder->blockBitCount[i]));
        EXPECT_EQ(d.dc, original[0]);
        EXPECT_EQ(d.cls, cls);
        EXPECT_EQ(d.mode, static_cast<int>(mode));
        EXPECT_EQ(block[0], original[0]);
        for (int p = 1; p < 64; ++p) {
            // Saturation is not needed in the model, because the input stays within 255.
            const int q = Quantize(original[p], qno, cls, p);
            ASSERT_EQ(d.q[p], q) << "position " << p;
            ASSERT_EQ(block[p], q) << "in-place value at " << p;
        }
    }
}

TEST_F(BlockCodingTest, EmptyBlockAndDcHeaders) {
    struct Case {
        int dc;
        const char* dcBits;
    };
    // Out-of-range DCs are clamped to -256..255 before their nine bits are written.
    const Case cases[] = {{-1, "111111111"}, {255, "011111111"}, {-256, "100000000"},
                          {0, "000000000"},  {300, "011111111"}, {-1000, "100000000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dc);
        int16_t block[64] = {};
        block[0] = static_cast<int16_t>(c.dc);
        uint32_t codeBits = 0, nonzero = 0, lost = 0;
        ASSERT_EQ(coder->EncodeBlock(3, 9, 2, block, 1, 0, &codeBits, &nonzero, &lost), 0);
        // Only the end of block counts here; with the 12 header bits the buffer holds 16.
        EXPECT_EQ(codeBits, 4u);
        EXPECT_EQ(coder->blockBitCount[3], 16u);
        // After DC come mode 1, class 2 as 10, and the end of block.
        EXPECT_EQ(Bits(coder->blockCodeBuffer[3], 0, 16), std::string(c.dcBits) + "1" "10" "0110");

        coder->macroblock[0].qno = 9;
        coder->macroblock[0].blockClass[3] = 2;
        ASSERT_EQ(coder->QuantizeAndCodeBlock(0, 3, block, 1), 0);
        EXPECT_EQ(coder->blockBitCount[3], 16u);
        EXPECT_EQ(Bits(coder->blockCodeBuffer[3], 0, 16), std::string(c.dcBits) + "1" "10" "0110");
    }
    // All AC terms lost: still the empty code.
    int16_t block[64] = {};
    block[10] = 1;
    block[50] = -3;
    uint32_t codeBits = 0, nonzero = 0, lost = 0;
    // At QNO 0 and class 3 both terms quantise to zero. They still count as two non-zero inputs,
    // and lost is 1 + 3 = 4.
    ASSERT_EQ(coder->EncodeBlock(0, 0, 3, block, 0, 0, &codeBits, &nonzero, &lost), 0);
    EXPECT_EQ(codeBits, 4u);
    EXPECT_EQ(nonzero, 2u);
    EXPECT_EQ(lost, 4u);
}

TEST_F(BlockCodingTest, MagnitudesWithoutCodeSaturateAndTooLargeOnesAreRefused) {
    // QNO 15 class 0: shift 0 everywhere, so the quantised magnitude is |c|.
    for (int value : {256, -300, 511, 512, -512}) {
        SCOPED_TRACE(value);
        int16_t block[64] = {};
        block[4] = static_cast<int16_t>(value);
        uint32_t codeBits = 0, nonzero = 0, lost = 0, qBits = 0, qLost = 0;
        ASSERT_EQ(coder->EncodeBlock(0, 15, 0, block, 0, 0, &codeBits, &nonzero, &lost), 0);
        ASSERT_EQ(coder->QuantizeBlock(block, 15, 0, 0, 0, &qBits, &qLost), 0);
        // (3, 255): (2, 0) zero run of 12 bits, then the 16-bit amplitude escape.
        EXPECT_EQ(codeBits, 12u + 16u + 4u);
        EXPECT_EQ(qBits, codeBits);
        bool ok = false;
        int used = 0;
        DecodedBlock d = DecodeBlockCode(coder->blockCodeBuffer[0], coder->blockBitCount[0], &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(d.q[4], value < 0 ? -255 : 255);

        coder->macroblock[0].qno = 15;
        coder->macroblock[0].blockClass[0] = 0;
        ASSERT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 0), 0);
        d = DecodeBlockCode(coder->blockCodeBuffer[0], coder->blockBitCount[0], &ok, &used);
        ASSERT_TRUE(ok);
        EXPECT_EQ(d.q[4], value < 0 ? -255 : 255);
        // The value left in the block is the saturated one, so it agrees with what a decoder
        // reads.
        EXPECT_EQ(block[4], value < 0 ? -255 : 255);
    }
    // 513 is the first magnitude refused. -32768 is included because its magnitude does not fit in
    // 16 signed bits, so taking it in that type would overflow.
    for (int value : {513, -513, 32767, -32768}) {
        SCOPED_TRACE(value);
        int16_t block[64] = {};
        block[30] = static_cast<int16_t>(value);
        uint32_t codeBits = 0, nonzero = 0, lost = 0;
        EXPECT_EQ(coder->EncodeBlock(0, 15, 0, block, 0, 0, &codeBits, &nonzero, &lost), kDVErrInvalidQuantization);
        EXPECT_EQ(coder->QuantizeBlock(block, 15, 0, 0, 0, &codeBits, &lost), kDVErrInvalidQuantization);
        coder->macroblock[0].qno = 15;
        coder->macroblock[0].blockClass[0] = 0;
        EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 0), kDVErrInvalidQuantization);
        EXPECT_EQ(block[30], value) << "a refused block keeps its values";
    }
}

TEST_F(BlockCodingTest, StatusCodes) {
    int16_t block[64] = {};
    uint32_t a = 0, b = 0, c = 0;
    // A mode other than 0 or 1 gets a status of its own here, while the in-place coder answers the
    // same fault with kDVErrInvalidParameter.
    EXPECT_EQ(coder->EncodeBlock(0, 5, 1, block, 2, 0, &a, &b, &c), kDVErrInvalidDCTMode);
    coder->macroblock[0].qno = 5;
    // Macroblocks run from 0 to 4 and blocks from 0 to 5 at this rate, so these are the first
    // values outside.
    EXPECT_EQ(coder->QuantizeAndCodeBlock(5, 0, block, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->QuantizeAndCodeBlock(-1, 0, block, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 6, block, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 0, nullptr, 0), kDVErrInvalidParameter);
    EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 2), kDVErrInvalidParameter);
    // A record without a QNO (or a class without a table) has no shift table.
    coder->macroblock[0].qno = -1;
    EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 0), kDVErrInvalidQuantizationSteps);
    // Puts a usable QNO back, so that class 4 is the only fault in the next call.
    coder->macroblock[0].qno = 5;
    coder->macroblock[0].blockClass[0] = 4;
    EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 0), kDVErrInvalidQuantizationSteps);
    coder->macroblock[0].blockClass[0] = 0;

    // A pair whose code index is missing from the tables.
    block[1] = 1;
    coder->macroblock[0].qno = 15;
    // The table is global, so the entry for run 0, amplitude 1 has to be put back or later tests
    // would fail. The check in between does not stop the test, so the restore is reached.
    const uint32_t saved = VLCCodeWordIndex[0][1];
    VLCCodeWordIndex[0][1] = kVLCNoCodeIndex;
    EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 0), kDVErrInvalidCodeIndex);
    VLCCodeWordIndex[0][1] = saved;

    // Codes beyond 876 bits are dropped: 63 escapes of 16 bits.
    for (int p = 1; p < 64; ++p) block[p] = static_cast<int16_t>(p & 1 ? 300 : -100);
    EXPECT_EQ(coder->QuantizeAndCodeBlock(0, 0, block, 0), kDVErrInvalidQuantization);
    // 876 bits of header and codes plus the 4-bit end of block. The 12-bit header and 54 escapes
    // make exactly 876.
    EXPECT_LE(coder->blockBitCount[0], 880u);
    bool ok = false;
    int used = 0;
    const DecodedBlock d = DecodeBlockCode(coder->blockCodeBuffer[0], coder->blockBitCount[0], &ok, &used);
    // The error status does not leave a broken buffer: the codes that fitted are closed properly
    // and can be decoded.
    EXPECT_TRUE(ok) << "the kept codes still end with end of block";
    EXPECT_GT(d.pos, 40);

    EXPECT_EQ(coder->PackVideoSegment(nullptr, 2680, 0), kDVErrInvalidPointer);
}

// ---- packing ----

// Bit-level model of the three packing passes.
struct PackModel {
    std::vector<uint8_t> out;
    std::vector<bool> placed;
};
// Repeats the packing one bit at a time, so that its result can be compared byte for byte with the
// packer's. It expects STA 0 in the macroblock records and reads the coded blocks without changing
// the coder.
PackModel ModelPack(const DVVideoSegment& s, const uint8_t* frame, int mbps) {
    // Starts are byte offsets counted from byte 3 of the DIF block: start 1 is byte 4, and the
    // last area, 67, covers bytes 70 to 79. Capacities are in bits, 608 per macroblock.
    static const int start6[6] = {1, 15, 29, 43, 57, 67}, cap6[6] = {112, 112, 112, 112, 80, 80};
    // At 50 Mb/s entries 4 and 5 are the spare areas. They have no block of their own and lie
    // between the luma areas, so index order is not byte order.
    static const int start4[6] = {1, 29, 57, 67, 17, 45}, cap4[6] = {112, 112, 80, 80, 96, 96};
    static const int order6[6] = {0, 1, 2, 3, 4, 5}, order4[6] = {0, 4, 1, 5, 2, 3};
    const bool fifty = mbps == 50;
    const int n = fifty ? 4 : 6;
    const int *start = fifty ? start4 : start6, *cap = fifty ? cap4 : cap6, *order = fifty ? order4 : order6;
    PackModel r;
    // Starts from the frame as it was, so bytes outside the areas and unused area bits must
    // survive packing unchanged.
    r.out.assign(frame, frame + 400);
    auto setBit = [&](int m, int bit, bool v) {
        uint8_t& byte = r.out[80 * m + bit / 8];
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
        byte = v ? (byte | mask) : (byte & ~mask);
    };
    int used[5][6] = {};
    int done[30] = {};
    r.placed.assign(5 * n, false);
    for (int m = 0; m < 5; ++m) {
        r.out[80 * m + 3] = static_cast<uint8_t>(s.macroblock[m].qno);
        if (fifty) {
            // Each pair of bytes, 00 06, reads as a block header with DC 0, mode 0 and class 0
            // followed by 0110, which is an empty block.
            r.out[80 * m + 18] = 0;
            r.out[80 * m + 19] = 6;
            r.out[80 * m + 46] = 0;
            r.out[80 * m + 47] = 6;
        }
    }
    // Moves bits until the code ends or the area is full. Both positions are remembered between
    // calls, so a later pass goes on where the earlier one stopped, and calls for finished blocks
    // or full areas do nothing.
    auto place = [&](int i, int m, int a) {
        const int len = static_cast<int>(s.blockBitCount[i]);
        while (done[i] < len && used[m][a] < cap[a]) {
            setBit(m, (3 + start[a]) * 8 + used[m][a], GetBit(s.blockCodeBuffer[i], done[i]));
            ++used[m][a];
            ++done[i];
        }
        if (done[i] == len) r.placed[i] = true;
    };
    // First pass: each block fills its own area, before any spill can take that room.
    for (int m = 0; m < 5; ++m)
        for (int b = 0; b < n; ++b) place(m * n + b, m, b);
    // Second pass: leftovers go into the free bits of their own macroblock, in spill order. It
    // finishes for all five macroblocks before the third pass lets codes cross between them.
    for (int m = 0; m < 5; ++m)
        for (int b = 0; b < n; ++b)
            for (int k = 0; k < 6; ++k) place(m * n + b, m, order[k]);
    // Third pass: what is still left goes to the first free bits of the segment, searched from
    // macroblock 0. Blocks with a lower index are served first.
    for (int i = 0; i < 5 * n; ++i)
        for (int m = 0; m < 5; ++m)
            for (int k = 0; k < 6; ++k) place(i, m, order[k]);
    return r;
}

// Adds a coded random segment to the block fixture; input is kept so that the packed result can be
// compared with it after decoding.
class PackingTest : public BlockCodingTest {
protected:
    // Codes every block of a random segment with EncodeBlock at the given QNO and packs it.
    void CodeAll(Rng& rng, int mbps, int qno, int heat) {
        // Must come first, because it sets blocksPerMacroblock, which gives the block indices used
        // below.
        coder->SetRateMode(mbps == 50 ? 1 : 2);
        const int n = coder->blocksPerMacroblock;
        input = RandomSegment(rng, n, heat);
        for (int i = 0; i < 5 * n; ++i) {
            const int cls = input.largeCounts[2 * i] ? 3 : rng.Range(0, 3);
            coder->macroblock[i / n].blockClass[i % n] = cls;
            // The packer writes the QNO from this record, while EncodeBlock gets it as an
            // argument. The two must agree, or the decoded values would be scaled with the wrong
            // QNO.
            coder->macroblock[i / n].qno = qno;
            coder->macroblock[i / n].sta = 0;
            uint32_t a, b, c;
            ASSERT_EQ(coder->EncodeBlock(i, qno, cls, input.coef + 64 * i, input.modes[i], 0, &a, &b, &c), 0);
        }
    }
    SegmentInput input;
};

TEST_F(PackingTest, PackerMatchesTheBitModelAndRoundTrips) {
    Rng rng(5);
    int placed = 0, partial = 0;
    for (int trial = 0; trial < 60; ++trial) {
        const int mbps = trial % 2 ? 50 : 25;
        CodeAll(rng, mbps, rng.Range(0, 15), rng.Range(0, 3));
        SegmentOutput out;
        for (int k = 0; k < 400; ++k) {
            // Fills all but the three ID bytes with noise, so a packer that cleared or skipped
            // bits it should not would differ from the model.
            if (k % 80 >= 3) out.Dif()[k] = static_cast<uint8_t>(rng.Next());
        }
        // The model has to be taken before packing, because it copies the frame that the packer is
        // about to overwrite.
        const PackModel model = ModelPack(*coder, out.Dif(), mbps);
        ASSERT_EQ(coder->PackVideoSegment(out.Dif(), 0, 0), 0);
        ASSERT_EQ(std::memcmp(out.Dif(), model.out.data(), 400), 0) << "trial " << trial;
        for (int i = 0; i < 5 * coder->blocksPerMacroblock; ++i) {
            ASSERT_EQ(coder->blockPlaced[i] != 0, model.placed[i]);
        }
        RoundTripStats stats;
        ExpectRoundTrip(out, input, mbps, *coder, &stats);
        placed += stats.placed;
        partial += stats.partial;
    }
    // Makes sure that the trials contained both whole and truncated blocks; without partial ones
    // the end of the third pass would go untested.
    EXPECT_GT(placed, 500);
    EXPECT_GT(partial, 20);
}

TEST_F(PackingTest, ExactFitAndLostTail) {
    coder->SetRateMode(2);
    for (int m = 0; m < 5; ++m) {
        coder->macroblock[m].sta = 0;
        coder->macroblock[m].qno = 3;
    }
    // Block 0 exactly fills its 112-bit area; all others are empty codes.
    for (int i = 0; i < 30; ++i) {
        // Sixteen zero bytes cover the 14 bytes that block 0 uses when its count is raised to 112.
        std::memset(coder->blockCodeBuffer[i], 0, 16);
        coder->blockBitCount[i] = 16;
    }
    coder->blockBitCount[0] = 112;
    SegmentOutput out;
    ASSERT_EQ(coder->PackVideoSegment(out.Dif(), 2680, 0), 0);
    EXPECT_EQ(coder->blockPlaced[0], 1);
    // A code that ends on the last bit counts as placed, and its area counts as full at the same
    // time.
    EXPECT_EQ(coder->areaHasRoom[0], 0);
    EXPECT_EQ(coder->areaBitsUsed[0], 112u);
    EXPECT_EQ(coder->areaHasRoom[1], 1);
    EXPECT_EQ(out.Dif()[3], 3);

    // A code longer than all the room of the segment: status 0, the tail is missing.
    coder->blockBitCount[7] = 7000;
    ASSERT_EQ(coder->PackVideoSegment(out.Dif(), 2680, 0), 0);
    EXPECT_EQ(coder->blockPlaced[7], 0);
    EXPECT_TRUE(out.FrameIntact());
    // The long code has used up all the free bits, including those of macroblocks other than its
    // own.
    for (int a = 0; a < 30; ++a) EXPECT_EQ(coder->areaHasRoom[a], 0) << "area " << a;
}

TEST_F(PackingTest, FiftyMegabitOrderAndUnusedBytes) {
    Rng rng(9);
    coder->SetRateMode(1);
    // Block 0 of each macroblock spills: at 50 Mb/s its rest goes to spare area 4 (bytes 20-31)
    // before area 1.
    for (int m = 0; m < 5; ++m) {
        coder->macroblock[m].sta = 0;
        coder->macroblock[m].qno = 0;
    }
    for (int i = 0; i < 20; ++i) {
        for (int k = 0; k < 40; ++k) coder->blockCodeBuffer[i][k] = static_cast<uint8_t>(rng.Next());
        // The first block of each macroblock overflows by 50 bits, which fits in one 96-bit spare
        // area, so no other area should gain bits.
        coder->blockBitCount[i] = i % 4 == 0 ? 112 + 50 : 40;
    }
    SegmentOutput out(0x33);
    const PackModel model = ModelPack(*coder, out.Dif(), 50);
    ASSERT_EQ(coder->PackVideoSegment(out.Dif(), 2640, 0), 0);
    EXPECT_EQ(std::memcmp(out.Dif(), model.out.data(), 400), 0);
    EXPECT_TRUE(out.FrameIntact(0x33));
    for (int m = 0; m < 5; ++m) {
        // Areas are numbered six to a macroblock at both rates, so the factor is 6 here although
        // blocks are numbered by 4.
        EXPECT_EQ(coder->areaBitsUsed[m * 6 + 4], 50u) << "spare area 4 takes the spill first";
        EXPECT_EQ(coder->areaBitsUsed[m * 6 + 1], 40u);
        const uint8_t* dif = out.Dif() + 80 * m;
        EXPECT_EQ(dif[18], 0x00);
        EXPECT_EQ(dif[19], 0x06);
        EXPECT_EQ(dif[46], 0x00);
        EXPECT_EQ(dif[47], 0x06);
    }
}

TEST_F(PackingTest, RecordWithoutRateControlIsRefused) {
    for (int m = 0; m < 5; ++m) {
        coder->macroblock[m].sta = 0;
        coder->macroblock[m].qno = 7;
    }
    for (int i = 0; i < 30; ++i) coder->blockBitCount[i] = 16;
    // Only the third macroblock is refused, so the checks can tell whether packing stops there or
    // before anything is written.
    coder->macroblock[2].sta = 1;
    SegmentOutput out;
    EXPECT_EQ(coder->PackVideoSegment(out.Dif(), 2680, 0), kDVErrInvalidRateControl);
    EXPECT_EQ(out.Dif()[3], 7) << "earlier macroblocks are written";
    // The byte still holds the fill value of the output buffer.
    EXPECT_EQ(out.Dif()[160 + 3], 0xA5) << "the refused macroblock is not";
    // Cleared first, so that QNO 16, the first value above the range 0 to 15, is the only reason
    // for the second refusal.
    coder->macroblock[2].sta = 0;
    coder->macroblock[2].qno = 16;
    EXPECT_EQ(coder->PackVideoSegment(out.Dif(), 2680, 0), kDVErrInvalidRateControl);
}

}  // namespace

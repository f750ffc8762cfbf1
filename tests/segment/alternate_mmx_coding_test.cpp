// The MMX-form alternate coders of DVVideoSegment_Intel: the block coder against the portable
// one and the live SIMD block coding, the dead-zone coder under an allowance against the
// portable one, the three activity-model encoders and the segment coder-packer through whole
// segments and back, with their counters, diagnostics and debug lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "platform/winkernel.h"
#include "tests/segment/alternate_models.h"
#include "tests/segment/segment_encode_checks.h"

using namespace segenc_oracle;

namespace {
using MmxCodingTest = SegmentTablesTest;

// The header has nine bits for the DC term, so a value outside -256 to 255 is held at the nearer
// end: 300 becomes 255 and -300 becomes -256. Decoded blocks are compared with this value, not
// with the raw term.
int ClampedDC(int dc) { return dc < -256 ? -256 : (dc > 255 ? 255 : dc); }

// count bits of a buffer from bit `start`, most significant first.
uint32_t BitsAt(const uint8_t* buffer, int start, int count) {
    // A count of 0 gives 0, which the escape cases without a zero-run code depend on. The result
    // holds 32 bits, so a larger count would push the first bits out at the top.
    uint32_t v = 0;
    for (int k = 0; k < count; ++k) v = (v << 1) | GetBit(buffer, start + k);
    return v;
}

// The bytes from the end of a code of `bits` bits to the next 8-byte boundary are zero.
bool ZeroToWordEnd(const uint8_t* buffer, uint32_t bits) {
    // A code of 16 bits has bits 16 to 63 checked. One that ends exactly on a multiple of 64 has
    // no padding, so the loop does not run and the answer is true.
    for (uint32_t bit = bits; bit % 64 != 0; ++bit) {
        if (GetBit(buffer, static_cast<int>(bit))) return false;
    }
    return true;
}

// Captures the debug output while alive.
class DebugLines {
public:
    // The object's own address goes to the sink as its context, so the object must stay where it
    // is while alive. The destructor clears the sink and does not put an earlier one back, so two
    // of these must not overlap; the tests keep them in separate scopes.
    DebugLines() { SetDebugOutputSink(Capture, this); }
    ~DebugLines() { SetDebugOutputSink(nullptr, nullptr); }
    std::vector<std::string> lines;

private:
    // Static because the sink takes a plain function and a context pointer. The text is copied
    // into a string at once, so the caller may reuse its buffer after the call.
    static void Capture(const char* text, void* self) { static_cast<DebugLines*>(self)->lines.emplace_back(text); }
};

// A random block, now and then with levels past 255 or 512 or a -32768 term.
void RandomBlock(Rng& rng, int16_t* block) {
    // The ordinary content comes first and the rare outliers overwrite single AC terms afterwards.
    // Position 0 is left out of both outlier steps, as the DC term is clamped rather than refused.
    FillBlock(rng, block, rng.Range(0, 255), rng.Range(0, 100), rng.Chance(30));
    if (rng.Chance(5)) block[rng.Range(1, 63)] = static_cast<int16_t>(rng.Range(-2100, 2100));
    // -32768 has no positive counterpart in 16 bits, so it tests how a coder takes the magnitude
    // of the most negative term.
    if (rng.Chance(2)) block[rng.Range(1, 63)] = -32768;
}

// Predicts when a coder must refuse a block: some AC term that survives the dead zone quantizes to
// a magnitude of 513 or more. A level of exactly 512 is still accepted and coded as 255. With the
// default dead zone of 0 no term is exempt.
bool LevelPast512(const int16_t* block, int qno, int cls, int deadZone = 0) {
    for (int p = 1; p < 64; ++p) {
        if (Magnitude(block[p]) >= deadZone && Magnitude(Quantize(block[p], qno, cls, p)) >= 513) return true;
    }
    return false;
}

// ---- block coder ----

TEST_F(MmxCodingTest, CodeBlockToBufferMatchesThePortableCoder) {
    for (int rate : {2, 1}) {
        auto mmx = std::make_unique<DVVideoSegment_Intel>(rate);
        auto portable = std::make_unique<DVVideoSegment>(rate);
        // 30 blocks at rate 2, which has six blocks a macroblock, and 20 at rate 1, which has
        // four.
        const int blocks = 5 * mmx->blocksPerMacroblock;
        Rng rng(108 + rate);
        int refused = 0, coded = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            int16_t block[64];
            RandomBlock(rng, block);
            const int qno = rng.Range(0, 15), cls = rng.Range(0, 3), i = rng.Range(0, blocks - 1);
            const uint32_t mode = rng.Chance(50) ? 1 : 0;
            // The 0xFF fill makes two things visible later: that a refused block wrote nothing,
            // and that zero padding was really written and stops at the 8-byte unit where the code
            // ends.
            std::memset(mmx->blockCodeBuffer[i], 0xFF, 880);
            // The coder is reused for all trials, so this count may come from an earlier block. A
            // refusal must leave it as it was, not reset it.
            const uint32_t countBefore = mmx->blockBitCount[i];
            uint32_t bits = 0, portableBits = 0;
            uint16_t levels[64];
            std::memset(levels, 0xA5, sizeof levels);
            int32_t last = -1;
            int16_t portableLevels[64];
            // The argument after the level array is the header-only flag, 0 here for a full
            // coding. The portable call below takes its arguments in another order and returns its
            // levels as signed values.
            const DVStatus st = mmx->CodeBlockToBuffer(i, qno, cls, block, mode, &bits, levels, 0, &last);
            const DVStatus expected =
                portable->CodeBlockToBufferKeepLevels(i, qno, cls, block, mode, 0, &portableBits, portableLevels);
            ASSERT_EQ(st, expected) << "trial " << trial;
            // A refusal has one permitted cause, a level past 512, and must have no side effects
            // on code buffer, bit count or levels. The remaining comparisons need a finished code,
            // so the trial ends here.
            if (st != 0) {
                ASSERT_EQ(st, kDVErrInvalidQuantization);
                ASSERT_TRUE(LevelPast512(block, qno, cls));
                for (int k = 0; k < 880; ++k) ASSERT_EQ(mmx->blockCodeBuffer[i][k], 0xFF) << "nothing written";
                EXPECT_EQ(mmx->blockBitCount[i], countBefore);
                EXPECT_EQ(levels[5], 0xA5A5);
                ++refused;
                continue;
            }
            ++coded;
            // This count covers the AC codes and the 4-bit end of block. The stored block count
            // also includes the 12-bit header.
            ASSERT_EQ(bits, portableBits);
            ASSERT_EQ(mmx->blockBitCount[i], portable->blockBitCount[i]);
            const uint32_t length = mmx->blockBitCount[i];
            // The two buffers are compared just over the code itself. What follows the code is
            // checked for the MMX form alone, since it works in 8-byte units.
            for (uint32_t bit = 0; bit < length; ++bit) {
                ASSERT_EQ(GetBit(mmx->blockCodeBuffer[i], bit), GetBit(portable->blockCodeBuffer[i], bit))
                    << "trial " << trial << " bit " << bit;
            }
            EXPECT_TRUE(ZeroToWordEnd(mmx->blockCodeBuffer[i], length));
            // The index rounds the length up to whole 8-byte units: 16 or 64 bits give byte 8, 65
            // bits give byte 16. That byte is the first one the coder may not touch.
            EXPECT_EQ(mmx->blockCodeBuffer[i][(length + 63) / 64 * 8], 0xFF) << "nothing past the last unit";
            // Entry 0 receives the DC term's unclamped bit pattern; the clamp to nine bits applies
            // to the coded header.
            EXPECT_EQ(levels[0], static_cast<uint16_t>(block[0]));
            int lastNonzero = 0;
            for (int p = 1; p < 64; ++p) {
                // The MMX form reports levels without their signs, so the portable ones are
                // reduced to magnitudes before comparing. The same pass finds the last nonzero
                // position, which stays 0 when no AC level is coded.
                ASSERT_EQ(levels[p], Magnitude(portableLevels[p])) << "position " << p;
                if (levels[p] != 0) lastNonzero = p;
            }
            EXPECT_EQ(last, lastNonzero);
        }
        // These floors keep the test from passing emptily: both the refusal path and the coding
        // path must have been taken often enough at each rate.
        EXPECT_GT(refused, 20);
        EXPECT_GT(coded, 2500);
    }
}

// The live coder handles the whole segment in one call while the block coder is called once per
// block with the same choices. Comparing the full buffers afterwards also covers the padding and
// the bytes past each code.
TEST_F(MmxCodingTest, CodeBlockToBufferWritesWhatTheLiveCoderWrites) {
    for (int rate : {2, 1}) {
        auto mmx = std::make_unique<DVVideoSegment_Intel>(rate);
        auto live = std::make_unique<DVVideoSegment_Intel>(rate);
        const int n = mmx->blocksPerMacroblock;
        Rng rng(1080 + rate);
        for (int trial = 0; trial < 40; ++trial) {
            const SegmentInput in = RandomSegment(rng, n, trial % 4);
            for (int m = 0; m < 5; ++m) {
                live->macroblock[m].qno = rng.Range(0, 15);
                for (int b = 0; b < n; ++b) live->macroblock[m].blockClass[b] = rng.Range(0, 3);
            }
            // With the class offsets at zero, the class in the record is the one to compare with,
            // which is what the block coder is given directly.
            std::memset(live->blockClassOffset, 0, sizeof live->blockClassOffset);
            // Both buffers get the same fill, so bytes that neither coder writes compare equal and
            // a stray write by one of them shows up in the final comparison.
            std::memset(live->blockCodeBuffer, 0x5A, sizeof live->blockCodeBuffer);
            std::memset(mmx->blockCodeBuffer, 0x5A, sizeof mmx->blockCodeBuffer);
            ASSERT_EQ(live->QuantizeAndCodeBlocks(in.coef, in.modes), 0);
            for (int i = 0; i < in.Blocks(); ++i) {
                // Blocks are numbered through the segment. With six a macroblock, block 8 is slot
                // 2 of macroblock 1 and its terms start at index 512.
                const MacroblockRecord& rec = live->macroblock[i / n];
                uint32_t bits = 0;
                // The level array and the last-position pointer are optional, and null for both
                // must not change the code produced.
                ASSERT_EQ(mmx->CodeBlockToBuffer(i, rec.qno, rec.blockClass[i % n], in.coef + 64 * i, in.modes[i],
                                                 &bits, nullptr, 0, nullptr),
                          0);
                EXPECT_EQ(mmx->blockBitCount[i], live->blockBitCount[i]);
                // The returned count leaves out the 12 header bits (nine for DC, one for the mode,
                // two for the class), while the stored count includes them.
                EXPECT_EQ(bits + 12, live->blockBitCount[i]);
            }
            ASSERT_EQ(std::memcmp(mmx->blockCodeBuffer, live->blockCodeBuffer, sizeof mmx->blockCodeBuffer), 0)
                << "trial " << trial;
        }
    }
}

// Fixed inputs with hand-checked codes, so an error shared by the coders that the other tests
// compare would still be noticed.
TEST_F(MmxCodingTest, CodeBlockToBufferKnownAnswers) {
    auto coder = std::make_unique<DVVideoSegment_Intel>(2);
    uint32_t bits = 0;
    int32_t last = -1;
    uint16_t levels[64];
    {  // Header only: 16 bits whatever the AC terms; the levels are not written.
        int16_t block[64] = {};
        block[0] = -1;
        block[3] = 90;
        std::memset(coder->blockCodeBuffer[7], 0xFF, 880);
        std::memset(levels, 0xA5, sizeof levels);
        // The flag after the level array is 1 here, so the term of 90 at position 3 is ignored and
        // the last position is reported as 0.
        ASSERT_EQ(coder->CodeBlockToBuffer(7, 15, 2, block, 1, &bits, levels, 1, &last), 0);
        EXPECT_EQ(bits, 4u);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(coder->blockBitCount[7], 16u);
        // The bits are nine ones for DC, 1 for the mode, 10 for the class and 0110 for the end of
        // block: 11111111 11100110. Zeros then fill the 8-byte unit, and the ninth byte keeps its
        // fill.
        const uint8_t expected[9] = {0xFF, 0xE6, 0, 0, 0, 0, 0, 0, 0xFF};  // DC -1, mode 1, class 2, 0110
        EXPECT_EQ(std::memcmp(coder->blockCodeBuffer[7], expected, 9), 0);
        EXPECT_EQ(levels[3], 0xA5A5);
    }
    {  // No AC level: header and end of block.
        int16_t block[64] = {};
        block[20] = 3;  // level 0 at QNO 0, class 3
        ASSERT_EQ(coder->CodeBlockToBuffer(0, 0, 3, block, 0, &bits, levels, 0, &last), 0);
        // The term of 3 quantizes away, so the result has the same length as a header-only code: 4
        // bits here, 16 with the header.
        EXPECT_EQ(bits, 4u);
        EXPECT_EQ(last, 0);
        EXPECT_EQ(coder->blockBitCount[0], 16u);
    }
    struct Escape {
        int position, level;
        uint32_t run, runBits;  // the zero-run code before the escape, runBits 0 for none
    };
    // Level 30 (an amplitude escape) at position 1, after three zeros (the row of 2 zero-run
    // code 111110101100), after ten zeros (the run escape 1111110 001001).
    const Escape escapes[] = {{1, 30, 0, 0}, {4, 30, 0xFAC, 12}, {11, 30, 0x1F89, 13}};
    for (const Escape& e : escapes) {
        int16_t block[64] = {};
        // The negative term makes the sign bit 1. At QNO 15 and class 0 the terms pass through
        // quantization unchanged, so the level equals the magnitude put in.
        block[e.position] = static_cast<int16_t>(-e.level);
        ASSERT_EQ(coder->CodeBlockToBuffer(3, 15, 0, block, 0, &bits, levels, 0, &last), 0);
        EXPECT_EQ(last, e.position);
        // An amplitude escape takes 16 bits and the end of block 4. With the 12-bit run code of
        // the second case that makes 32.
        EXPECT_EQ(bits, e.runBits + 16 + 4);
        EXPECT_EQ(BitsAt(coder->blockCodeBuffer[3], 12, static_cast<int>(e.runBits)), e.run);
        // The escape is seven ones, eight bits of level and the sign. For level 30 that is 0xFE00
        // + 60 + 1 = 0xFE3D. It begins after the header and whatever run code precedes it.
        EXPECT_EQ(BitsAt(coder->blockCodeBuffer[3], 12 + static_cast<int>(e.runBits), 16), 0xFE00u + 2 * e.level + 1);
    }
    {  // Ten zeros before level 5, which has no code after four or more: 0x1F89, then (0, 5).
        int16_t block[64] = {};
        block[11] = 5;
        ASSERT_EQ(coder->CodeBlockToBuffer(3, 15, 0, block, 0, &bits, levels, 0, &last), 0);
        // The run field holds one less than the number of zeros: ten zeros are written as 1111110
        // followed by 001001, which is 9.
        EXPECT_EQ(BitsAt(coder->blockCodeBuffer[3], 12, 13), 0x1F89u);
        // The level code starts at bit 25, after 12 bits of header and 13 of run escape.
        EXPECT_EQ(BitsAt(coder->blockCodeBuffer[3], 25, 6), 0x2Cu);  // 10110, sign 0
        EXPECT_EQ(bits, 13u + 6u + 4u);
    }
    int16_t block[64] = {};
    // Just the last case below reaches this level at QNO 15. Each of the others has a single bad
    // argument, and index 30 is one past the last block at this rate.
    block[2] = 600;  // level 600 at QNO 15
    struct Case {
        int index, qno;
        uint32_t mode;
        bool nullBlock, nullBits;
        DVStatus expected;
    };
    const Case cases[] = {
        {30, 8, 0, false, false, kDVErrInvalidParameter}, {-1, 8, 0, false, false, kDVErrInvalidParameter},
        {0, 8, 2, false, false, kDVErrInvalidParameter},  {0, 16, 0, false, false, kDVErrInvalidParameter},
        {0, 8, 0, true, false, kDVErrInvalidPointer},     {0, 8, 0, false, true, kDVErrInvalidPointer},
        {0, 15, 0, false, false, kDVErrInvalidQuantization},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coder->CodeBlockToBuffer(c.index, c.qno, 0, c.nullBlock ? nullptr : block, c.mode,
                                           c.nullBits ? nullptr : &bits, nullptr, 0, nullptr),
                  c.expected)
            << c.index << " " << c.qno << " " << c.mode;
    }
    // Levels 256 to 512 are coded as 255.
    block[2] = 512;
    // 512 is the largest level accepted. It is saturated to 255 both in the reported levels and in
    // the code, as the decoding below confirms.
    ASSERT_EQ(coder->CodeBlockToBuffer(0, 15, 0, block, 0, &bits, levels, 0, &last), 0);
    EXPECT_EQ(levels[2], 255u);
    bool ok = false;
    int used = 0;
    EXPECT_EQ(DecodeBlockCode(coder->blockCodeBuffer[0], 880 * 8, &ok, &used).q[2], 255);
    EXPECT_EQ(AlternateCodingIdle(), 0);
}

// ---- dead-zone coder under an allowance ----

TEST_F(MmxCodingTest, CodeBlockBudgetedMatchesThePortableCoder) {
    // Each block is tried just below its exact cost, then at or one bit above it, which pins the
    // point where the allowance starts to be enough.
    for (int rate : {2, 1}) {
        auto mmx = std::make_unique<DVVideoSegment_Intel>(rate);
        auto portable = std::make_unique<DVVideoSegment>(rate);
        const int n = mmx->blocksPerMacroblock;
        Rng rng(111 + rate);
        int coded = 0, refused = 0;
        for (int trial = 0; trial < 2000; ++trial) {
            int16_t block[64];
            RandomBlock(rng, block);
            const int m = rng.Range(0, 4), b = rng.Range(0, n - 1), i = m * n + b;
            const int qno = rng.Range(0, 15), cls = rng.Range(0, 3);
            const uint32_t mode = rng.Chance(50) ? 1 : 0;
            // This coder reads QNO and class from the macroblock record and not from its
            // arguments, so the records of both forms must be set before any call.
            for (DVVideoSegment* s : {static_cast<DVVideoSegment*>(mmx.get()), static_cast<DVVideoSegment*>(portable.get())}) {
                s->macroblock[m].qno = qno;
                s->macroblock[m].blockClass[b] = cls;
            }
            // Thresholds 0 and 1 drop nothing, since no nonzero integer has a magnitude below 1.
            // They are drawn often enough to feed the comparison with CodeBlockToBuffer at the end
            // of the trial.
            const int threshold = rng.Chance(25) ? rng.Range(0, 1) : rng.Range(2, 40);
            int16_t thinned[64];
            // Builds the block the coder should act as if it had been given. The DC term is kept
            // whatever its size, and a term equal to the threshold survives: at threshold 5, a 4
            // is dropped and a -5 stays.
            for (int p = 0; p < 64; ++p) thinned[p] = p > 0 && Magnitude(block[p]) < threshold ? 0 : block[p];
            std::memset(mmx->blockCodeBuffer[i], 0xFF, 880);
            // The allowance of 100000 is far above any block's cost, so the refusal can come from
            // the level alone. A loud term below the threshold does not count, because it is
            // dropped before the check.
            if (LevelPast512(block, qno, cls, threshold)) {
                EXPECT_EQ(mmx->CodeBlockBudgeted(m, b, block, mode, threshold, 100000), kDVErrInvalidQuantization);
                for (int k = 0; k < 880; ++k) ASSERT_EQ(mmx->blockCodeBuffer[i][k], 0xFF) << "nothing written";
                ++refused;
                continue;
            }
            // The allowance covers the AC codes alone, so the 4-bit end of block is taken off. The
            // full length is then this number plus 16, for header and end of block.
            const int exact = CountBlock(thinned, qno, cls).bits - 4;
            // Below the exact count: refused, nothing written.
            if (exact > 0) {
                // One bit short must be refused before anything reaches the buffer. A block
                // without AC codes is skipped, as its short allowance would be -1.
                EXPECT_EQ(mmx->CodeBlockBudgeted(m, b, block, mode, threshold, exact - 1), kDVErrInvalidQuantization);
                for (int k = 0; k < 880; ++k) ASSERT_EQ(mmx->blockCodeBuffer[i][k], 0xFF) << "nothing written";
            }
            // An allowance of one bit too many must give the same code and the same length as the
            // exact one.
            ASSERT_EQ(mmx->CodeBlockBudgeted(m, b, block, mode, threshold, exact + rng.Range(0, 1)), 0)
                << "trial " << trial;
            ++coded;
            const uint32_t length = mmx->blockBitCount[i];
            ASSERT_EQ(length, static_cast<uint32_t>(exact + 16));
            EXPECT_TRUE(ZeroToWordEnd(mmx->blockCodeBuffer[i], length)) << "zeros up to the 8-byte boundary";
            bool ok = false;
            int used = 0;
            // The decoder is given exactly the code's length, so it must find the end of block
            // inside it. This checks the content without the portable coder, which cannot take the
            // longest blocks.
            const DecodedBlock d = DecodeBlockCode(mmx->blockCodeBuffer[i], static_cast<int>(length), &ok, &used);
            ASSERT_TRUE(ok);
            EXPECT_EQ(d.cls, cls);
            EXPECT_EQ(d.dc, ClampedDC(block[0]));
            ASSERT_TRUE(HoldsSaturatedLevels(d, block, qno, cls, threshold)) << "trial " << trial;
            // The portable writer's limit counts the header and AC codes but not the end of block.
            // An exact cost of 864 reaches 876 and is accepted; 865 is refused with a parameter
            // error and not a quantization error.
            if (exact + 12 > 876) {
                EXPECT_EQ(portable->CodeBlockBudgeted(m, b, block, mode, threshold, exact), kDVErrInvalidParameter);
            } else {
                // For blocks that fit, the portable form must have the same boundary: refused one
                // bit short, coded at the exact cost.
                EXPECT_EQ(portable->CodeBlockBudgeted(m, b, block, mode, threshold, exact - 1), kDVErrInvalidQuantization);
                ASSERT_EQ(portable->CodeBlockBudgeted(m, b, block, mode, threshold, exact), 0);
                EXPECT_EQ(portable->blockBitCount[i], length);
                for (uint32_t bit = 0; bit < length; ++bit) {
                    ASSERT_EQ(GetBit(mmx->blockCodeBuffer[i], bit), GetBit(portable->blockCodeBuffer[i], bit))
                        << "trial " << trial << " bit " << bit;
                }
            }
            if (threshold <= 1) {  // nothing dropped: CodeBlockToBuffer's bytes, to the 8-byte boundary
                // A copy is needed because CodeBlockToBuffer writes into the same block's buffer.
                // The comparison covers the code and its padding up to the 8-byte boundary.
                uint8_t budgeted[880];
                std::memcpy(budgeted, mmx->blockCodeBuffer[i], sizeof budgeted);
                uint32_t bits = 0;
                ASSERT_EQ(mmx->CodeBlockToBuffer(i, qno, cls, block, mode, &bits, nullptr, 0, nullptr), 0);
                EXPECT_EQ(mmx->blockBitCount[i], length);
                EXPECT_EQ(std::memcmp(budgeted, mmx->blockCodeBuffer[i], (length + 63) / 64 * 8), 0);
            }
        }
        EXPECT_GT(coded, 1500);
        EXPECT_GT(refused, 10);
    }
}

TEST_F(MmxCodingTest, CodeBlockBudgetedStatusCodes) {
    // Both forms, four blocks a macroblock; block 3 of macroblock 1 at QNO 9, class 1.
    auto mmx = std::make_unique<DVVideoSegment_Intel>(1);
    auto portable = std::make_unique<DVVideoSegment>(1);
    for (DVVideoSegment* s : {static_cast<DVVideoSegment*>(mmx.get()), static_cast<DVVideoSegment*>(portable.get())}) {
        // Macroblock 1 is the one given a record here. Macroblock 0 stays unset, which the last
        // row of the table relies on.
        s->macroblock[1].qno = 9;
        s->macroblock[1].blockClass[3] = 1;
        std::memset(s->blockCodeBuffer, 0x5A, sizeof s->blockCodeBuffer);
    }
    int16_t block[64] = {};
    block[7] = 30;
    // The exact cost is used as the allowance throughout the table, so no row can fail for want of
    // bits.
    const int exact = CountBlock(block, 9, 1).bits - 4;
    struct Case {
        int m, b;
        uint32_t mode;
        bool nullBlock;
        // Two columns because the forms disagree on two rows, a mode of 2 and a record without a
        // QNO. Callers that switch forms must not depend on those particular codes.
        DVStatus portable, mmx;
    };
    const Case cases[] = {
        {1, 3, 2, false, kDVErrInvalidDCTMode, kDVErrInvalidParameter},
        {1, 4, 0, false, kDVErrInvalidParameter, kDVErrInvalidParameter},
        {5, 0, 0, false, kDVErrInvalidParameter, kDVErrInvalidParameter},
        {-1, 0, 0, false, kDVErrInvalidParameter, kDVErrInvalidParameter},
        {1, 3, 0, true, kDVErrInvalidPointer, kDVErrInvalidPointer},
        {0, 0, 0, false, kDVErrInvalidQuantizationSteps, kDVErrInvalidPointer},  // record QNO -1
    };
    for (const Case& c : cases) {
        const int16_t* b = c.nullBlock ? nullptr : block;
        EXPECT_EQ(portable->CodeBlockBudgeted(c.m, c.b, b, c.mode, 0, exact), c.portable) << c.m << " " << c.b;
        EXPECT_EQ(mmx->CodeBlockBudgeted(c.m, c.b, b, c.mode, 0, exact), c.mmx) << c.m << " " << c.b;
    }
    // An allowance of 0: refused with a coded term (nothing written), header and end of block
    // without one.
    EXPECT_EQ(mmx->CodeBlockBudgeted(1, 3, block, 0, 0, 0), kDVErrInvalidQuantization);
    EXPECT_EQ(portable->CodeBlockBudgeted(1, 3, block, 0, 0, 0), kDVErrInvalidQuantization);
    // Block 3 of macroblock 1 is buffer 7 at four blocks a macroblock. It must still hold its fill
    // after the failing table rows and the refused allowance.
    for (int k = 0; k < 880; ++k) ASSERT_EQ(mmx->blockCodeBuffer[7][k], 0x5A);
    for (DVVideoSegment* s : {static_cast<DVVideoSegment*>(mmx.get()), static_cast<DVVideoSegment*>(portable.get())}) {
        // The sole term is 30, so a threshold of 31 drops it and an allowance of 0 is enough. Each
        // form is called through its own type to run its own version.
        const DVStatus st = s == mmx.get() ? mmx->CodeBlockBudgeted(1, 3, block, 0, 31, 0)
                                           : portable->CodeBlockBudgeted(1, 3, block, 0, 31, 0);
        ASSERT_EQ(st, 0);
        EXPECT_EQ(s->blockBitCount[7], 16u);
        // The second byte is 0x16: the last DC bit, the mode and class 1 make 0001, and the end of
        // block 0110 follows.
        EXPECT_EQ(s->blockCodeBuffer[7][1] & 0x0F, 0x06) << "end of block after the header";
    }
    // 63 amplitude escapes (1008 bits): past the portable writer's 876 bits, coded here.
    int16_t loud[64];
    // Level 200 has to be escaped, at 16 bits a term, while -200 is still within range for the DC
    // term.
    for (int16_t& c : loud) c = -200;
    mmx->macroblock[1].qno = portable->macroblock[1].qno = 15;
    mmx->macroblock[1].blockClass[0] = portable->macroblock[1].blockClass[0] = 0;
    EXPECT_EQ(portable->CodeBlockBudgeted(1, 0, loud, 1, 0, 63 * 16), kDVErrInvalidParameter);
    ASSERT_EQ(mmx->CodeBlockBudgeted(1, 0, loud, 1, 0, 63 * 16), 0);
    // 1008 bits of escapes, 12 of header and 4 of end of block. Being a multiple of 64, this
    // length leaves no padding.
    EXPECT_EQ(mmx->blockBitCount[4], 1024u);
    bool ok = false;
    int used = 0;
    const DecodedBlock d = DecodeBlockCode(mmx->blockCodeBuffer[4], 1024, &ok, &used);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(HoldsSaturatedLevels(d, loud, 15, 0));
}

// ---- activity-model encoders ----

// A random segment for the activity models: their statistic words spread, and some busy
// blocks given activity 0 (coded header only).
SegmentInput ModelSegment(Rng& rng, int n, int heat) {
    SegmentInput in = RandomSegment(rng, n, heat);
    const int sum = rng.Range(1640, 2000);
    // Each block gets an equal share in its odd-numbered word. The division drops the remainder,
    // so the total can be a little below the drawn sum: 1700 over 30 blocks gives 56 each, 1680 in
    // all.
    for (int i = 0; i < in.Blocks(); ++i) in.largeCounts[2 * i + 1] = static_cast<uint32_t>(sum / in.Blocks());
    for (int i = 0; i < in.Blocks(); ++i) {
        // The block's terms are left in place on purpose, so the tests can tell that an encoder
        // goes by the activity and not by whether there is something to code.
        if (rng.Chance(8)) in.activity[i] = 0;
    }
    return in;
}

// The first coding's bits at the records' choice (4 for a block of activity 0).
int FirstBits(const DVVideoSegment& coder, const SegmentInput& in) {
    const int n = in.blocksPerMacroblock;
    int total = 0;
    for (int i = 0; i < in.Blocks(); ++i) {
        const MacroblockRecord& rec = coder.macroblock[i / n];
        // CountBlock includes the 4-bit end of block but no header, which is why a quiet block
        // counts 4. The total is therefore comparable with the budget and with the sum of the
        // stored block counts less 12 each.
        total += in.activity[i] == 0 ? 4 : CountBlock(in.coef + 64 * i, rec.qno, rec.blockClass[i % n]).bits;
    }
    return total;
}

// Every block's buffer holds header and end of block at activity 0, else its plain saturated
// levels at its record's choice with the terms below its threshold (none by default) dropped.
void ExpectModelLevels(const std::vector<DecodedBlock>& decoded, const SegmentInput& in,
                       const DVVideoSegment& coder, const std::vector<int>& thresholds = {}) {
    const int n = in.blocksPerMacroblock;
    for (int i = 0; i < in.Blocks(); ++i) {
        const MacroblockRecord& rec = coder.macroblock[i / n];
        const int cls = rec.blockClass[i % n];
        EXPECT_EQ(decoded[i].cls, cls);
        // The terms must be gone from the code even where the input has some, so the plain level
        // check below does not apply to these blocks.
        if (in.activity[i] == 0) {
            for (int p = 1; p < 64; ++p) ASSERT_EQ(decoded[i].q[p], 0) << "block " << i << " is header only";
            continue;
        }
        const int threshold = thresholds.empty() ? 0 : thresholds[i];
        // A failed assertion leaves this helper but not the test that called it, which is why the
        // callers ask for failures themselves after each trial.
        ASSERT_TRUE(HoldsSaturatedLevels(decoded[i], in.coef + 64 * i, rec.qno, cls, threshold))
            << "block " << i << " threshold " << threshold;
    }
}

std::unique_ptr<DVVideoSegment_Intel> MmxCoder(int rate, int trial) {
    // Odd trials run the SSE2 class through the same interface, so both classes have to meet the
    // same expectations.
    if (trial % 2) return std::make_unique<DVVideoSegment_IntelSSE2>(rate);
    return std::make_unique<DVVideoSegment_Intel>(rate);
}

TEST_F(MmxCodingTest, EncodeSegmentAltARoundTripsAndCounts) {
    Rng rng(1081);
    RoundTripStats stats;
    int over = 0, under = 0, atBudget = 0, none = 0;
    for (int trial = 0; trial < 120; ++trial) {
        // A new coder for each trial starts its counters at zero, so they can be checked exactly
        // after a single segment.
        auto coder = MmxCoder(2, trial);
        const SegmentInput in = ModelSegment(rng, 6, trial % 4);
        const int32_t budgets[] = {2680, 1500, 600, 8000};
        int32_t budget = budgets[trial % 4];
        // A portable coder makes the same activity choice beforehand. It leaves QNOs and classes
        // in its records, from which the first coding's size is predicted without the encoder
        // under test.
        DVVideoSegment scratch(2);
        uint32_t mask = 0, qno[5], classes[30];
        ASSERT_EQ(scratch.AssignActivityClasses(in.largeCounts, in.activity, &mask, qno, classes), 0);
        const int first = FirstBits(scratch, in);
        // This replacement has to wait until the size is known. It makes equality certain in every
        // tenth trial, where a random budget would hardly ever meet it.
        if (trial % 10 == 9) budget = first;  // at the budget: neither counter
        // The encoder works on a copy, so the untouched input can show afterwards that the terms
        // were not modified.
        SegmentInput work = in;
        SegmentOutput out;
        ASSERT_EQ(coder->EncodeSegmentAltA(out.Dif(), work.coef, work.modes, budget, work.largeCounts, work.activity), 0)
            << "trial " << trial;
        EXPECT_EQ(std::memcmp(work.coef, in.coef, sizeof in.coef), 0);
        EXPECT_EQ(coder->segmentsCoded, 1u);
        // The counters compare the first coding with the budget strictly in both directions, so a
        // segment that meets it exactly counts in neither.
        EXPECT_EQ(coder->segmentsOverBudget, first > budget ? 1u : 0u);
        EXPECT_EQ(coder->segmentsUnderBudget, first < budget ? 1u : 0u);
        over += first > budget, under += first < budget, atBudget += first == budget;
        const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
        // Counts activity-0 blocks that do have a first AC term, to prove later that the
        // header-only path was tried on blocks with something to lose.
        for (int i = 0; i < 30; ++i) none += in.activity[i] == 0 && in.coef[64 * i + 1] != 0;
        // No thresholds are passed: this encoder keeps the plain levels even when the segment is
        // over its budget.
        ExpectModelLevels(decoded, in, *coder);
        ExpectRoundTripLevels(out, in, 25, *coder, BufferLevels(decoded), &stats, false);
        if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(over, 20);
    EXPECT_GT(under, 10);
    EXPECT_GE(atBudget, 10);
    EXPECT_GT(none, 20) << "blocks with terms coded header only";
    EXPECT_GT(stats.placed, 2000);
    EXPECT_GT(stats.partial, 10);
    // The activity classes need six blocks a macroblock.
    auto fifty = std::make_unique<DVVideoSegment_Intel>(1);
    // The input is valid for four blocks a macroblock, so the refusal comes from the rate alone.
    // It must happen before the segment is counted or output is written.
    const SegmentInput in = ModelSegment(rng, 4, 1);
    SegmentOutput out;
    SegmentInput work = in;
    EXPECT_EQ(fifty->EncodeSegmentAltA(out.Dif(), work.coef, work.modes, 2640, work.largeCounts, work.activity),
              kDVErrInvalidRateControl);
    EXPECT_EQ(fifty->segmentsCoded, 0u);
    EXPECT_TRUE(out.FrameIntact());
}

TEST_F(MmxCodingTest, EncodeSegmentAltBRoundTripsAndCounts) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        const int mbps = rate == 1 ? 50 : 25;
        Rng rng(1082 + rate);
        RoundTripStats stats;
        int thinned = 0, over = 0, under = 0;
        for (int trial = 0; trial < 100; ++trial) {
            auto coder = MmxCoder(rate, trial);
            const int n = coder->blocksPerMacroblock;
            const SegmentInput in = ModelSegment(rng, n, trial % 4);
            const int32_t budgets[] = {rate == 1 ? 2640 : 2680, 1400, 500, 8000};
            int32_t budget = budgets[trial % 4];
            DVVideoSegment scratch(rate);
            uint32_t mask = 0, qno[5], classes[30];
            // This assignment also looks at the coefficients and accepts both rates, unlike the
            // one used for the first encoder.
            ASSERT_EQ(scratch.AssignActivityLevels(in.coef, in.largeCounts, in.activity, &mask, qno, classes), 0);
            const int first = FirstBits(scratch, in);
            // Equality counts as under the budget here, where EncodeSegmentAltA counts it in
            // neither.
            if (trial % 10 == 9) budget = first;  // at the budget: under
            SegmentInput work = in;
            SegmentOutput out;
            ASSERT_EQ(coder->EncodeSegmentAltB(out.Dif(), work.coef, work.modes, budget, work.largeCounts, work.activity), 0)
                << "trial " << trial;
            EXPECT_EQ(std::memcmp(work.coef, in.coef, sizeof in.coef), 0);
            // Over the budget, every block holds the candidate the model's list search picks.
            int qnos[5], cls[30];
            // The choice the encoder left in its records is handed to the model, so both search
            // for thresholds from the same QNOs and classes.
            for (int i = 0; i < in.Blocks(); ++i) {
                qnos[i / n] = coder->macroblock[i / n].qno;
                cls[i] = coder->macroblock[i / n].blockClass[i % n];
            }
            std::vector<int> thresholds(in.Blocks(), 0);
            int expected = first;
            // Within the budget the thresholds stay at 0 and the first coding stands. Above it,
            // the model supplies both the total to expect and the threshold of each block.
            if (first > budget) {
                const altmodel::ListChoice model = altmodel::SegmentDeadZoneChoice(in, qnos, cls, budget, true, &thresholds);
                ASSERT_EQ(model.status, 0);
                expected = static_cast<int>(model.total);
            }
            int chosen = 0;
            for (int i = 0; i < in.Blocks(); ++i) {
                // The 12 header bits are taken off each stored count so that the sum has the same
                // meaning as the budget and the model's total.
                chosen += static_cast<int>(coder->blockBitCount[i]) - 12;
                thinned += thresholds[i] != 0;
            }
            EXPECT_EQ(chosen, expected);
            EXPECT_EQ(coder->segmentsCoded, 1u);
            EXPECT_EQ(coder->segmentsUnderBudget, first <= budget ? 1u : 0u);
            // Over means that even the chosen candidates do not fit. A segment brought within its
            // budget by dropping terms counts as neither over nor under.
            EXPECT_EQ(coder->segmentsOverBudget, first > budget && expected > budget ? 1u : 0u);
            over += coder->segmentsOverBudget, under += coder->segmentsUnderBudget;
            const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
            ExpectModelLevels(decoded, in, *coder, thresholds);
            ExpectRoundTripLevels(out, in, mbps, *coder, BufferLevels(decoded), &stats);
            if (::testing::Test::HasFailure()) return;
        }
        EXPECT_GT(thinned, 100);
        EXPECT_GT(over, 10);
        EXPECT_GT(under, 20);
        EXPECT_GT(stats.placed, 1500);
    }
}

TEST_F(MmxCodingTest, EncodeSegmentAltCRoundTripsAndCounts) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        const int mbps = rate == 1 ? 50 : 25;
        Rng rng(1084 + rate);
        RoundTripStats stats;
        int over = 0, under = 0;
        std::FILE* dumps = std::tmpfile();
        DebugLines debug;
        for (int trial = 0; trial < 80; ++trial) {
            auto coder = MmxCoder(rate, trial);
            // An over-budget segment is refused with a pointer error when these streams are null,
            // so they are supplied for all trials. One temporary file serves all three, as its
            // contents are not read here.
            for (int k = 4; k < 7; ++k) coder->statisticsFile[k] = dumps;  // the code dumps
            const int n = coder->blocksPerMacroblock;
            const SegmentInput in = ModelSegment(rng, n, trial % 4);
            const int32_t budgets[] = {rate == 1 ? 2640 : 2680, 1400, 500, 8000};
            const int32_t budget = budgets[trial % 4];
            DVVideoSegment scratch(rate);
            uint32_t mask = 0, qno[5], classes[30];
            ASSERT_EQ(scratch.AssignActivityLevels(in.coef, in.largeCounts, in.activity, &mask, qno, classes), 0);
            const int first = FirstBits(scratch, in);
            SegmentInput work = in;
            SegmentOutput out;
            // The capture object outlives the trials, so its lines must be emptied before each
            // call for the count below to hold.
            debug.lines.clear();
            const DVStatus st =
                coder->EncodeSegmentAltC(out.Dif(), work.coef, work.modes, budget, work.largeCounts, work.activity);
            // Cleared before the first assertion, so the coder no longer refers to a stream it
            // does not own when it is destroyed.
            for (int k = 4; k < 7; ++k) coder->statisticsFile[k] = nullptr;
            ASSERT_EQ(st, 0) << "trial " << trial;
            EXPECT_EQ(std::memcmp(work.coef, in.coef, sizeof in.coef), 0);
            EXPECT_EQ(coder->segmentsCoded, 1u);
            EXPECT_EQ(coder->segmentsUnderBudget, first <= budget ? 1u : 0u);
            // This encoder does not count a segment as over the budget. Such a segment shows
            // itself by two debug lines instead, and its levels are still the plain ones.
            EXPECT_EQ(coder->segmentsOverBudget, 0u);
            EXPECT_EQ(debug.lines.size(), first <= budget ? 0u : 2u);
            over += first > budget, under += first <= budget;
            const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
            ExpectModelLevels(decoded, in, *coder);
            ExpectRoundTripLevels(out, in, mbps, *coder, BufferLevels(decoded), &stats);
            // Leaves the loop and not the test, so that the temporary file is still closed below.
            if (::testing::Test::HasFailure()) break;
        }
        std::fclose(dumps);
        EXPECT_GT(over, 20);
        EXPECT_GT(under, 10);
        EXPECT_GT(stats.placed, 1000);
        EXPECT_GT(stats.partial, 10);
    }
}

// Contents of a stream written to a temporary file.
std::string StreamText(std::FILE* f) {
    // The stream was last written to, and C requires a flush or a reposition before it may be
    // read.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    // The character is kept as an int because the binary dumps may contain the byte 0xFF, which
    // must stay distinct from EOF.
    for (int ch = std::fgetc(f); ch != EOF; ch = std::fgetc(f)) text.push_back(static_cast<char>(ch));
    return text;
}

TEST_F(MmxCodingTest, EncodeSegmentAltCDiagnostics) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        Rng rng(1083 + rate);
        // One coder serves all three calls below, so its counters carry over from each call to the
        // next.
        auto coder = std::make_unique<DVVideoSegment_IntelSSE2>(rate);
        const int n = coder->blocksPerMacroblock;
        SegmentInput in = ModelSegment(rng, n, 3);
        DVVideoSegment scratch(rate);
        uint32_t mask = 0, qno[5], classes[30];
        ASSERT_EQ(scratch.AssignActivityLevels(in.coef, in.largeCounts, in.activity, &mask, qno, classes), 0);
        const int first = FirstBits(scratch, in);
        ASSERT_GT(first, 1000);
        SegmentOutput out;
        {  // Within the budget: packed, counted under, nothing written to the debug output.
            DebugLines debug;
            // A budget equal to the cost is the largest segment that still takes the quiet path;
            // one bit less sends the same segment down the diagnostic one.
            ASSERT_EQ(coder->EncodeSegmentAltC(out.Dif(), in.coef, in.modes, first, in.largeCounts, in.activity), 0);
            EXPECT_EQ(coder->segmentsUnderBudget, 1u);
            EXPECT_TRUE(debug.lines.empty());
        }
        {  // Over it without the dump streams: the first debug line, then -23.
            DebugLines debug;
            EXPECT_EQ(coder->EncodeSegmentAltC(out.Dif(), in.coef, in.modes, first - 1, in.largeCounts, in.activity),
                      kDVErrInvalidPointer);
            EXPECT_EQ(debug.lines, std::vector<std::string>{std::to_string(first) + " "});
            // The failed call was counted as coded all the same, so this counter goes up before
            // the missing stream is noticed.
            EXPECT_EQ(coder->segmentsCoded, 2u);
            EXPECT_EQ(coder->segmentsOverBudget, 0u);
        }
        // With every stream open: the four diagnostics, the dumps, both debug lines, the segment.
        std::FILE* streams[7];
        for (std::FILE*& f : streams) f = std::tmpfile();
        for (int k = 0; k < 7; ++k) coder->statisticsFile[k] = streams[k];
        SegmentOutput full;
        DebugLines debug;
        ASSERT_EQ(coder->EncodeSegmentAltC(full.Dif(), in.coef, in.modes, first - 1, in.largeCounts, in.activity), 0);
        // The coder gives up the streams before they are read and closed here, as the test owns
        // them.
        for (int k = 0; k < 7; ++k) coder->statisticsFile[k] = nullptr;
        // The first line ends in a space and the second in a newline. The second has the same form
        // as the line CodeAndPackSegment writes in its own test.
        EXPECT_EQ(debug.lines, (std::vector<std::string>{std::to_string(first) + " ", std::to_string(first) + "\n"}));
        EXPECT_EQ(coder->segmentsOverBudget, 0u);
        std::string bitsLine, qnoLine;
        // The expected text is built from the coder's final state: each block's count without its
        // header, followed by a space, with a newline to end the line.
        for (int i = 0; i < in.Blocks(); ++i) bitsLine += std::to_string(coder->blockBitCount[i] - 12) + " ";
        for (int m = 0; m < 5; ++m) qnoLine += std::to_string(coder->macroblock[m].qno) + " ";
        EXPECT_EQ(StreamText(streams[0]), bitsLine + "\n");
        const std::string raw = StreamText(streams[1]);
        // 64 terms of two bytes make 128 bytes a block. The size is asserted first so that the
        // comparison cannot read past the text.
        ASSERT_EQ(raw.size(), static_cast<size_t>(in.Blocks()) * 128);
        EXPECT_EQ(std::memcmp(raw.data(), in.coef, raw.size()), 0);
        EXPECT_EQ(StreamText(streams[2]), std::to_string(first) + " ");
        EXPECT_EQ(StreamText(streams[3]), qnoLine + "\n");
        // For the level dump the size is checked and not the contents; the levels themselves are
        // verified from the block buffers below.
        EXPECT_EQ(StreamText(streams[4]).size(), static_cast<size_t>(in.Blocks()) * 128) << "level dump";
        for (std::FILE* f : streams) std::fclose(f);
        const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
        ExpectModelLevels(decoded, in, *coder);
        ExpectRoundTripLevels(full, in, rate == 1 ? 50 : 25, *coder, BufferLevels(decoded));
    }
}

TEST_F(MmxCodingTest, CodeAndPackSegmentReportsTheTotal) {
    for (int rate : {2, 1}) {
        SCOPED_TRACE(rate);
        auto coder = std::make_unique<DVVideoSegment_Intel>(rate);
        const int n = coder->blocksPerMacroblock;
        Rng rng(1110 + rate);
        RoundTripStats stats;
        for (int trial = 0; trial < 40; ++trial) {
            const SegmentInput in = ModelSegment(rng, n, trial % 4);
            uint32_t mask = 0, qno[5], classes[30];
            // The coder under test fills its own records here, because CodeAndPackSegment codes
            // with whatever choice they hold.
            ASSERT_EQ(coder->AssignActivityLevels(in.coef, in.largeCounts, in.activity, &mask, qno, classes), 0);
            if (trial % 2) {  // other QNOs too
                // Replacing the assigned QNOs shows that the records are read at the time of
                // coding, as the reported total has to follow them.
                for (int m = 0; m < 5; ++m) coder->macroblock[m].qno = rng.Range(0, 15);
            }
            DebugLines debug;
            SegmentOutput out;
            ASSERT_EQ(coder->CodeAndPackSegment(out.Dif(), in.coef, in.modes, 2680, in.activity), 0) << "trial " << trial;
            // The total is reported on each call whether or not it exceeds the budget, in contrast
            // to EncodeSegmentAltC, which stays silent within it.
            EXPECT_EQ(debug.lines, std::vector<std::string>{std::to_string(FirstBits(*coder, in)) + "\n"});
            const std::vector<DecodedBlock> decoded = DecodeCoderBuffers(*coder, in);
            ExpectModelLevels(decoded, in, *coder);
            ExpectRoundTripLevels(out, in, rate == 1 ? 50 : 25, *coder, BufferLevels(decoded), &stats);
            if (::testing::Test::HasFailure()) return;
        }
        // The segment counters belong to the encoders, so calling this step directly must leave
        // all three at zero. The values are unsigned, and a zero sum here follows from untouched
        // counters.
        EXPECT_EQ(coder->segmentsCoded + coder->segmentsOverBudget + coder->segmentsUnderBudget, 0u);
        EXPECT_GT(stats.partial, 10);
        SegmentInput in = RandomSegment(rng, n, 2);
        {  // Every block of activity 0: header and end of block, 4 bits each.
            // Thirty zeros are enough for either rate; at rate 1 the first twenty are used.
            const int32_t quiet[30] = {};
            DebugLines debug;
            SegmentOutput out;
            ASSERT_EQ(coder->CodeAndPackSegment(out.Dif(), in.coef, in.modes, 2680, quiet), 0);
            // 20 blocks of 4 bits at rate 1 and 30 at rate 2.
            EXPECT_EQ(debug.lines, std::vector<std::string>{rate == 1 ? "80\n" : "120\n"});
            for (int i = 0; i < in.Blocks(); ++i) EXPECT_EQ(coder->blockBitCount[i], 16u);
        }
        // The packer's answer for a missing output; the block coder's for a bad mode.
        DebugLines debug;
        SegmentOutput out;
        EXPECT_EQ(coder->CodeAndPackSegment(nullptr, in.coef, in.modes, 2680, in.activity), kDVErrInvalidPointer);
        EXPECT_EQ(coder->CodeAndPackSegment(out.Dif(), in.coef, in.modes, 2680, nullptr), kDVErrInvalidPointer);
        // The bad mode is set after the two pointer checks, so that those calls fail for the
        // missing pointer and for nothing else.
        in.modes[2] = 2;
        EXPECT_EQ(coder->CodeAndPackSegment(out.Dif(), in.coef, in.modes, 2680, in.activity), kDVErrInvalidParameter);
        EXPECT_TRUE(out.FrameIntact());
    }
}

TEST_F(MmxCodingTest, EncoderFailures) {
    Rng rng(12);
    SegmentInput in = ModelSegment(rng, 6, 2);
    using Encoder = DVStatus (DVVideoSegment_Intel::*)(uint8_t*, int16_t*, const uint32_t*, int32_t,
                                                       const uint32_t*, const int32_t*);
    // The three encoders share one signature, so a table of member pointers puts them all through
    // the same failures.
    const Encoder encoders[] = {&DVVideoSegment_Intel::EncodeSegmentAltA, &DVVideoSegment_Intel::EncodeSegmentAltB,
                                &DVVideoSegment_Intel::EncodeSegmentAltC};
    for (Encoder encode : encoders) {
        // A new coder for each encoder, since the check for a QNO of -1 relies on records that no
        // earlier call has filled.
        auto coder = std::make_unique<DVVideoSegment_Intel>(2);
        SegmentOutput out;
        EXPECT_EQ(((*coder).*encode)(nullptr, in.coef, in.modes, 2680, in.largeCounts, in.activity), kDVErrInvalidPointer);
        EXPECT_EQ(((*coder).*encode)(out.Dif(), in.coef, in.modes, 2680, in.largeCounts, nullptr), kDVErrInvalidPointer);
        EXPECT_EQ(coder->macroblock[0].qno, -1) << "nothing is touched before the pointers are checked";
        // The change is made to a copy, so the next encoder in the table still starts from valid
        // input.
        SegmentInput bad = in;
        bad.modes[5] = 2;
        EXPECT_EQ(((*coder).*encode)(out.Dif(), bad.coef, bad.modes, 2680, bad.largeCounts, bad.activity),
                  kDVErrInvalidParameter);
        EXPECT_EQ(coder->segmentsCoded, 0u);
        EXPECT_TRUE(out.FrameIntact());
        // The output must keep its fill when a block cannot be coded, so coding has to succeed
        // before packing begins. The first three bytes are not part of this check.
        for (int k = 3; k < 80; ++k) EXPECT_EQ(out.Dif()[k], 0xA5);
    }
}

}  // namespace

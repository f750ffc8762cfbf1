// Block routines of the SSE2 segment coder against their portable twins and the block-code
// rules: area maxima, quantisation, block codes in 64-bit words, coding without statistics,
// the area-split magnitude layout and its quantisation; alignment and argument refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"
#include "tests/segment/sse2_coder_fixture.h"

using namespace segenc_oracle;

namespace {

using Sse2BlockTest = Sse2CoderTest;

// Widens to int before taking the absolute value, so -32768 gives 32768, which has no int16_t form
// but fits in uint16_t.
uint16_t Magnitude(int16_t c) { return static_cast<uint16_t>(std::abs(static_cast<int>(c))); }

// The area-split layout of one block as its table gives it: each area copies the whole groups
// of four that it touches and keeps only its own positions.
void ModelLayout(const int16_t* c, uint16_t* out) {
    // groups counts runs of four entries and firstGroup places them in the output. firstPosition
    // is the scan position copied into the area's first entry, and lo to hi are the positions the
    // area keeps, both ends included.
    struct Area {
        int firstGroup, groups, firstPosition, lo, hi;
    };
    // Each window starts and ends on a multiple of eight positions, so neighbouring windows
    // overlap: positions 16 to 23 are read for both the second and the third area. The four
    // windows fill entries 0 to 87 without a gap, since 2, 6, 8 and 6 groups follow one another.
    static const Area kAreas[4] = {{0, 2, 0, 1, 5}, {2, 6, 0, 6, 20}, {8, 8, 16, 21, 42}, {16, 6, 40, 43, 63}};
    for (const Area& a : kAreas) {
        for (int i = 0; i < 4 * a.groups; ++i) {
            const int p = a.firstPosition + i;
            // A position inside the window but outside lo to hi becomes zero, so each AC position
            // survives in exactly one area and the DC in none. Position 20 lands in entry 4 * 2 +
            // 20 = 28 for the second area, while the third area, whose window starts at 16, writes
            // zero for it in entry 32 + 4 = 36.
            out[4 * a.firstGroup + i] = p >= a.lo && p <= a.hi ? Magnitude(c[p]) : 0;
        }
    }
}

// Runs random segments through the classifiers once and then each block through all 128 quantiser
// settings. The portable coder supplies the expected maxima and status, ModelLayout the expected
// layout, and the aligned coder's buffer the expected result for coding without statistics.
TEST_F(Sse2BlockTest, BlockTwinsEqualThePortableForms) {
    Sse2Coder aligned(2, true), offset(2, false);
    auto portable = std::make_unique<DVVideoSegment>(2);
    Rng rng(38);
    alignas(16) int16_t segment[30 * 64];
    alignas(16) uint16_t layout[30 * kLayoutValues];
    int16_t unaligned[65];  // a block one element past an aligned start
    int refused = 0, coded = 0;
    for (int s = 0; s < 4; ++s) {
        for (int i = 0; i < 30; ++i) RandomBlock(rng, segment + 64 * i);
        // Four area maxima for each of the 30 blocks.
        uint32_t maxima[120], portableMaxima[120];
        ASSERT_EQ(aligned->ClassifyBlocks(segment, maxima), 0);
        ASSERT_EQ(portable->ClassifyBlocks(segment, portableMaxima), 0);
        ASSERT_EQ(std::memcmp(maxima, portableMaxima, sizeof maxima), 0);
        ASSERT_EQ(aligned->ClassifyBlocksSplit(segment, layout, maxima), 0);
        // The split walk delivers the maxima along with the layout, and they are held to the same
        // portable reference.
        ASSERT_EQ(std::memcmp(maxima, portableMaxima, sizeof maxima), 0);
        for (int i = 0; i < 30; ++i) {
            const int16_t* block = segment + 64 * i;
            uint16_t model[kLayoutValues];
            ModelLayout(block, model);
            ASSERT_EQ(std::memcmp(layout + kLayoutValues * i, model, sizeof model), 0) << "block " << i;
            // The copy holds the same coefficients at a different address, so the CodeBlock call
            // below has to match results that were obtained from the aligned block.
            std::memcpy(unaligned + 1, block, 64 * sizeof(int16_t));
            for (int setting = 0; setting < 128; ++setting) {
                // The setting number packs mode in bit 0, class in bits 1 and 2 and qno above
                // them, which covers 16 * 4 * 2 combinations. Setting 93 gives qno 11, class 2,
                // mode 1.
                const int qno = setting >> 3, cls = (setting >> 1) & 3;
                const uint32_t mode = setting & 1;
                SCOPED_TRACE(::testing::Message() << "segment " << s << " block " << i << " qno " << qno
                                                  << " class " << cls << " mode " << mode);
                DVStatus pe = 0;
                // Besides comparing, this hands back in pe the status that CodeBlock must return
                // for the same block and setting.
                ExpectBlockSlotsLikePortable(*aligned, *portable, 7, block, layout + kLayoutValues * i, qno, cls,
                                             mode, &pe);
                // A fatal assertion inside the helper returns only from the helper, so the test
                // has to stop here itself or it would go on with a stale pe.
                if (HasFatalFailure()) return;
                // Refilled for each setting, because the refusal branch expects a buffer with no
                // trace of an earlier successful call.
                FillCanary(*offset);
                uint32_t last = kUntouched;
                ASSERT_EQ(offset->CodeBlock(7, qno, cls, unaligned + 1, mode, 0, 0, &last), pe);
                if (pe != 0) {
                    ++refused;
                    ASSERT_TRUE(AllCanary(*offset));
                    ASSERT_EQ(offset->blockBitCount[7], kUntouched);
                    ASSERT_EQ(last, kUntouched);
                    continue;
                }
                ++coded;
                // Coding without statistics leaves the same buffer and total.
                ASSERT_EQ(last, 63u);
                ASSERT_EQ(offset->blockBitCount[7], aligned->blockBitCount[7]);
                // The comparison spans the whole buffer and not just slot 7, so a store that
                // strays into another block's slot in one coder fails as well.
                ASSERT_EQ(std::memcmp(offset->blockCodeBuffer, aligned->blockCodeBuffer,
                                      sizeof aligned->blockCodeBuffer), 0);
            }
        }
    }
    // There are 4 * 30 * 128 = 15360 runs in all. The two lower bounds make sure that the random
    // blocks really reach both the refusal and the coding branch.
    EXPECT_GT(refused, 500);
    EXPECT_GT(coded, 5000);
}

// The live encoder's quantiser takes blocks whose scan positions from 16 or 32 on are zero on a
// shorter path: the same levels and bitmaps as the eight-group form, whatever the tail's start.
TEST_F(Sse2BlockTest, ShortBlocksQuantiseAsTheFullForm) {
    Rng rng(44);
    alignas(16) int16_t block[64];
    int cases = 0;
    for (int trial = 0; trial < 400; ++trial) {
        RandomBlock(rng, block);
        const int tail = rng.Range(0, 64);  // positions tail .. 63 zero: every group boundary and between
        for (int p = tail; p < 64; ++p) block[p] = 0;
        // Puts a smallest nonzero value on the first cleared position. With tail 16 the block then
        // has a 1 or -1 at position 16, so it no longer counts as zero from 16 on, and a zero test
        // that is off by one position would pick the wrong path.
        if (rng.Chance(30) && tail < 64) block[tail] = static_cast<int16_t>(rng.Chance(50) ? 1 : -1);
        // A step of 3 shares no factor with 8, so any eight successive settings still meet all
        // class and mode pairs, while each trial needs only 43 settings instead of 128.
        for (int setting = 0; setting < 128; setting += 3) {
            const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(setting >> 3),
                                                       static_cast<uint32_t>((setting >> 1) & 3),
                                                       static_cast<uint32_t>(setting & 1));
            // Settings without a shift table have nothing to quantise with; the count of cases
            // below guards against skipping too many.
            if (shifts == nullptr) continue;
            segment_simd::QuantizedBlock fast, full;
            // The two fills are bitwise complements, so a level or bitmap that either path, or
            // both, leaves unwritten shows up as a difference.
            std::memset(&fast, 0xA5, sizeof fast);
            std::memset(&full, 0x5A, sizeof full);
            segment_simd::BlockQuantStats stats;
            segment_simd::QuantizeBlockSSE2(block, shifts, &fast);
            // The call that also collects statistics serves as the reference for the one without
            // them.
            segment_simd::QuantizeBlockSSE2(block, shifts, &full, &stats);
            SCOPED_TRACE(::testing::Message() << "trial " << trial << " tail " << tail << " setting " << setting);
            // Members are compared one at a time because any bytes that neither call writes still
            // hold the two different fills.
            ASSERT_EQ(std::memcmp(fast.magnitude, full.magnitude, sizeof fast.magnitude), 0);
            ASSERT_EQ(fast.nonzero, full.nonzero);
            ASSERT_EQ(fast.negative, full.negative);
            ++cases;
        }
    }
    EXPECT_GT(cases, 5000);
}

// One hand-written block with its expected code. The code string starts with a 12-bit header: nine
// bits of DC in two's complement, one mode bit and two class bits. DC -1 with mode 1 and class 2
// gives 111111111, 1, 10.
struct KnownBlock {
    const char* name;
    std::vector<std::pair<int, int>> terms;  // (position, value); position 0 is the DC
    int qno, cls;
    uint32_t mode;
    std::string code;  // the whole block code, header first
    uint32_t words;    // 64-bit words stored
};

TEST_F(Sse2BlockTest, KnownBlockCodes) {
    const std::string zeros12(12, '0');
    // An escape code takes 16 bits: seven ones, the magnitude in eight bits (01100100 is 100) and
    // a sign bit that is 1 for negative levels.
    const std::string escape100 = "1111111" "01100100" "0";
    // The rows aim at word boundaries and code limits. Header and three escapes make 60 bits, so a
    // four-bit level code ends exactly at 64 and pushes the end of block 0110 into a second word,
    // whereas the end of block alone fills the first word exactly. In the run row, positions 1 to
    // 19 are zero and the run code carries 18, one less than the number of zeros it covers.
    const KnownBlock cases[] = {
        {"empty block, DC -1", {{0, -1}}, 15, 2, 1, "111111111" "1" "10" "0110", 1},
        {"empty block, DC 255", {{0, 255}}, 8, 3, 0, "011111111" "0" "11" "0110", 1},
        {"run of 19 before a level of 30", {{20, -30}}, 15, 0, 0,
         zeros12 + "1111110" "010010" + "1111111" "00011110" "1" + "0110", 1},
        {"a code fills the first word", {{1, 100}, {2, 100}, {3, 100}, {4, 2}}, 15, 0, 0,
         zeros12 + escape100 + escape100 + escape100 + "0100" + "0110", 2},
        {"the end of block fills the first word", {{1, 100}, {2, 100}, {3, -100}}, 15, 0, 0,
         zeros12 + escape100 + escape100 + "1111111" "01100100" "1" + "0110", 1},
        {"levels up to 512 are coded as 255", {{1, 512}, {2, -300}}, 15, 0, 0,
         zeros12 + "1111111" "11111111" "0" + "1111111" "11111111" "1" + "0110", 1},
    };
    Sse2Coder aligned(2, true), offset(2, false);
    for (const KnownBlock& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) int16_t block[64] = {};
        for (const auto& [p, v] : c.terms) block[p] = static_cast<int16_t>(v);
        std::vector<uint8_t> reference(kBlockCodeBufferBytes, 0);
        for (size_t k = 0; k < c.code.size(); ++k) {
            // Bits go in from the top of each byte: character 0 sets 0x80 of byte 0, character 9
            // sets 0x40 of byte 1.
            if (c.code[k] == '1') reference[k / 8] |= static_cast<uint8_t>(0x80u >> (k % 8));
        }
        // The bit counts returned by the routines leave out the 12 header bits, while
        // blockBitCount includes them. A string of 68 characters therefore means 56 bits returned
        // and 68 stored.
        const uint32_t codeBits = static_cast<uint32_t>(c.code.size()) - 12;
        // Checks the table row itself: 64 bits round to one word, 68 bits to two.
        ASSERT_EQ((c.code.size() + 63) / 64, c.words);

        FillCanary(*aligned);
        FillCanary(*offset);
        uint32_t bits = 0, nonzero = 0, lost = 0, last = 0;
        ASSERT_EQ(aligned->EncodeBlock(3, c.qno, c.cls, block, c.mode, 0, &bits, &nonzero, &lost), 0);
        EXPECT_EQ(bits, codeBits);
        // Only AC levels are counted. The subtraction relies on a DC term, where there is one,
        // being listed first.
        EXPECT_EQ(nonzero, c.terms.size() - (c.terms[0].first == 0 ? 1 : 0));
        EXPECT_EQ(lost, 0u);
        EXPECT_EQ(aligned->blockBitCount[3], codeBits + 12);
        EXPECT_TRUE(WordBuffer(aligned->blockCodeBuffer[3], reference.data(), codeBits + 12));
        ASSERT_EQ(offset->CodeBlock(3, c.qno, c.cls, block, c.mode, 0, 0, &last), 0);
        EXPECT_TRUE(WordBuffer(offset->blockCodeBuffer[3], reference.data(), codeBits + 12));
        EXPECT_EQ(offset->blockBitCount[3], codeBits + 12);

        alignas(16) uint16_t layout[5 * 6 * kLayoutValues];
        alignas(16) int16_t segment[30 * 64] = {};
        // The block becomes the first of the segment, so its split magnitudes start at layout[0]
        // and the layout pointer can be passed on as it is.
        std::memcpy(segment, block, sizeof block);
        uint32_t maxima[120];
        ASSERT_EQ(aligned->ClassifyBlocksSplit(segment, layout, maxima), 0);
        for (int split = 0; split < 2; ++split) {
            // Reset on each pass, so the split form cannot pass on values left by the plain form.
            bits = lost = kUntouched;
            const DVStatus st = split ? aligned->QuantizeSplitBlock(layout, c.qno, c.cls, c.mode, 0, &bits, &lost)
                                      : aligned->QuantizeBlock(block, c.qno, c.cls, c.mode, 0, &bits, &lost);
            ASSERT_EQ(st, 0);
            EXPECT_EQ(bits, codeBits);
            EXPECT_EQ(lost, 0u);
        }
    }
}

TEST_F(Sse2BlockTest, AreaSplitLayoutPlacesEachPositionInItsOwnArea) {
    Sse2Coder coder(2, false);
    struct Case {
        int position, index;  // scan position, its one layout entry
    };
    // Positions on both sides of each area border, plus the last one. Position 43 belongs to the
    // fourth area, whose window starts at 40 and whose entries start at 64, so it sits at 64 + 3.
    const Case cases[] = {{20, 7 * 4 + 0}, {43, 16 * 4 + 3}, {5, 1 * 4 + 1}, {6, 3 * 4 + 2},
                          {21, 9 * 4 + 1}, {42, 14 * 4 + 2}, {63, 21 * 4 + 3}};
    for (const Case& c : cases) {
        alignas(16) int16_t segment[30 * 64] = {};
        alignas(16) uint16_t layout[30 * kLayoutValues];
        uint32_t maxima[120];
        segment[0] = 99;  // the DC is in no area
        // The magnitude 32768 has the top bit of a 16-bit value set, so a signed comparison would
        // take it for a negative number and lose the maximum.
        segment[c.position] = -32768;
        ASSERT_EQ(coder->ClassifyBlocksSplit(segment, layout, maxima), 0);
        for (int k = 0; k < kLayoutValues; ++k) {
            EXPECT_EQ(layout[k], k == c.index ? 32768 : 0) << "position " << c.position << " entry " << k;
        }
        const int area = ScanArea(c.position);
        for (int a = 0; a < 4; ++a) EXPECT_EQ(maxima[a], a == area ? 32768u : 0u);
    }
}

TEST_F(Sse2BlockTest, SegmentWalksFollowTheBlocksPerMacroblock) {
    // Four blocks per macroblock make a segment of 5 * 4 = 20 blocks. They lie back to back in
    // input, layout and maxima, with no gaps for the two blocks that are absent from each
    // macroblock.
    Sse2Coder coder(1, false);
    ASSERT_EQ(coder->blocksPerMacroblock, 4);
    alignas(16) int16_t segment[30 * 64];
    Rng rng(4);
    for (int i = 0; i < 30; ++i) RandomBlock(rng, segment + 64 * i);
    alignas(16) uint16_t layout[30 * kLayoutValues + 8];
    uint32_t maxima[124];
    std::memset(layout, kCanary, sizeof layout);
    std::memset(maxima, kCanary, sizeof maxima);
    ASSERT_EQ(coder->ClassifyBlocksSplit(segment, layout, maxima), 0);
    const uint8_t* layoutBytes = reinterpret_cast<const uint8_t*>(layout);
    const uint8_t* maximaBytes = reinterpret_cast<const uint8_t*>(maxima);
    // Bounds are in bytes: 20 layouts of two-byte entries here, and 20 * 4 maxima of four bytes in
    // the next loop. Everything past them must keep the canary, the spare entries at the end
    // included.
    for (size_t k = 20 * kLayoutValues * 2; k < sizeof layout; ++k) ASSERT_EQ(layoutBytes[k], kCanary) << k;
    for (size_t k = 80 * 4; k < sizeof maxima; ++k) ASSERT_EQ(maximaBytes[k], kCanary) << k;
    uint16_t model[kLayoutValues];
    // Block 19 is the last one walked, so a match here shows that the walk went all the way with
    // the right stride.
    ModelLayout(segment + 64 * 19, model);
    EXPECT_EQ(std::memcmp(layout + 19 * kLayoutValues, model, sizeof model), 0);

    // No blocks: nothing written. More than six: refused.
    std::memset(maxima, kCanary, sizeof maxima);
    coder->blocksPerMacroblock = 0;
    EXPECT_EQ(coder->ClassifyBlocks(segment, maxima), 0);
    EXPECT_EQ(coder->ClassifyBlocksSplit(segment, layout, maxima), 0);
    for (size_t k = 0; k < sizeof maxima; ++k) ASSERT_EQ(maximaBytes[k], kCanary);
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(coder->ClassifyBlocks(segment, maxima), kDVErrInvalidDCTsPerMacroblock);
    EXPECT_EQ(coder->ClassifyBlocksSplit(segment, layout, maxima), kDVErrInvalidDCTsPerMacroblock);
    for (size_t k = 0; k < sizeof maxima; ++k) ASSERT_EQ(maximaBytes[k], kCanary);
}

TEST_F(Sse2BlockTest, AlignmentOfCoefficientsLayoutsAndCodeBuffers) {
    Sse2Coder aligned(2, true), offset(2, false);
    alignas(16) int16_t storage[30 * 64 + 8] = {};
    int16_t* coefficients = storage;
    int16_t* shifted = storage + 4;  // 8 bytes past a 16-byte boundary
    // Two levels of 1 at positions 1 and 2 give each block a small code whose length is easy to
    // work out by hand.
    for (int i = 0; i < 30; ++i) storage[64 * i + 1] = storage[64 * i + 2] = 1;
    alignas(16) uint16_t layout[30 * kLayoutValues + 8];
    uint32_t maxima[120], bits, nonzero, lost, last;
    int32_t qno[5] = {8, 8, 8, 8, 8}, classes[30] = {};
    uint32_t modes[30] = {}, codeBits[30], counts[30], lostMags[30];

    // Code buffers 8 past a 16-byte boundary: EncodeBlock and EstimateSegmentBits refuse them,
    // CodeBlock does not.
    for (Sse2Coder* c : {&aligned, &offset}) {
        // The same calls run on both coders, and only the alignment of the code buffer decides
        // which result is expected.
        const DVStatus expected = (*c).Aligned() ? kDVOk : kDVErrInvalidParameter;
        FillCanary(**c);
        EXPECT_EQ((*c)->EncodeBlock(0, 8, 0, coefficients, 0, 0, &bits, &nonzero, &lost), expected);
        // Works in both directions: a refused call must leave the buffer alone, and an accepted
        // one must have changed it.
        EXPECT_EQ(AllCanary(**c), expected != kDVOk);
        (*c)->AreaFitBitTotal = (*c)->OverAreaBlockCount = kUntouched;
        const int32_t total = (*c)->EstimateSegmentBits(qno, classes, coefficients, modes, codeBits, counts, lostMags);
        // The return value carries either the bit total or the error status. Each block costs 3 +
        // 3 bits for its levels and 4 for the end of block, so 30 blocks make 300 bits, without
        // headers.
        EXPECT_EQ(total, expected == kDVOk ? 30 * (4 + 3 + 3) : kDVErrInvalidParameter);  // two (0, 1) codes
        // No block outgrows its area here, so the fitting total equals the whole total. On refusal
        // the two counters are set to zero and do not keep their earlier values.
        EXPECT_EQ((*c)->AreaFitBitTotal, expected == kDVOk ? static_cast<uint32_t>(total) : 0u);
        EXPECT_EQ((*c)->OverAreaBlockCount, 0u);
        EXPECT_EQ((*c)->CodeBlock(0, 8, 0, shifted, 0, 0, 0, &last), kDVOk);
    }
    // The coder the factory makes has its buffers 8 past a 16-byte boundary.
    InitDispatchTable();
    std::unique_ptr<DVVideoSegment> made(CreateVideoSegment(2));
    // Confirms the concrete class first, since the refusal expected below is particular to the
    // SSE2 coder.
    ASSERT_NE(dynamic_cast<DVVideoSegment_IntelSSE2*>(made.get()), nullptr);
    EXPECT_EQ(made->EncodeBlock(0, 8, 0, coefficients, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidParameter);

    // Coefficients and layouts must be 16-byte aligned.
    EXPECT_EQ(aligned->ClassifyBlocks(shifted, maxima), kDVErrInvalidParameter);
    // These calls use the coder with aligned buffers, so the coefficient or layout pointer is the
    // only thing left that can cause the refusal.
    EXPECT_EQ(aligned->QuantizeBlock(shifted, 8, 0, 0, 0, &bits, &lost), kDVErrInvalidParameter);
    EXPECT_EQ(aligned->EncodeBlock(0, 8, 0, shifted, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidParameter);
    EXPECT_EQ(aligned->EstimateSegmentBits(qno, classes, shifted, modes, codeBits, counts, lostMags),
              kDVErrInvalidParameter);
    EXPECT_EQ(aligned->ClassifyBlocksSplit(shifted, layout, maxima), kDVErrInvalidParameter);
    EXPECT_EQ(aligned->ClassifyBlocksSplit(coefficients, layout + 4, maxima), kDVErrInvalidParameter);
    EXPECT_EQ(aligned->QuantizeSplitBlock(layout + 4, 8, 0, 0, 0, &bits, &lost), kDVErrInvalidParameter);
}

TEST_F(Sse2BlockTest, RefusedArgumentsWriteNothing) {
    struct Case {
        const char* name;
        int index, qno, cls;
        uint32_t mode;
        int16_t level;      // at position 1
        DVStatus expected;  // from all four routines
    };
    // Level 513 is one past the 512 that KnownBlockCodes still codes as 255. Indexes 0 and 29 are
    // the first and last blocks of the segment, so the refusals there come from the other
    // arguments and not from the index.
    const Case cases[] = {
        {"QNO 16", 0, 16, 0, 0, 1, kDVErrInvalidParameter},
        {"QNO -1", 0, -1, 0, 0, 1, kDVErrInvalidParameter},
        {"class 4", 0, 8, 4, 0, 1, kDVErrInvalidParameter},
        {"class -1", 0, 8, -1, 0, 1, kDVErrInvalidParameter},
        {"DCT mode 2", 0, 8, 0, 2, 1, kDVErrInvalidParameter},
        {"DCT mode 3", 0, 8, 0, 3, 1, kDVErrInvalidParameter},
        {"level 513", 0, 15, 0, 0, 513, kDVErrInvalidQuantization},
        {"level -513", 29, 15, 1, 1, -513, kDVErrInvalidQuantization},
        {"magnitude 32768 (-32768)", 29, 0, 3, 0, -32768, kDVErrInvalidQuantization},
    };
    Sse2Coder coder(2, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) int16_t block[64] = {7, c.level};
        alignas(16) int16_t segment[30 * 64] = {};
        std::memcpy(segment, block, sizeof block);
        alignas(16) uint16_t layout[30 * kLayoutValues];
        uint32_t maxima[120];
        // Classification accepts even the levels that cannot be coded; the refusal comes later,
        // from the routines that quantise.
        ASSERT_EQ(coder->ClassifyBlocksSplit(segment, layout, maxima), 0);
        FillCanary(*coder);
        // The same output variables pass through all four calls without a reset, so a write by any
        // of them before it refuses would remain visible.
        uint32_t bits = kUntouched, nonzero = kUntouched, lost = kUntouched, last = kUntouched;
        EXPECT_EQ(coder->EncodeBlock(c.index, c.qno, c.cls, block, c.mode, 0, &bits, &nonzero, &lost), c.expected);
        EXPECT_EQ(coder->CodeBlock(c.index, c.qno, c.cls, block, c.mode, 0, 0, &last), c.expected);
        EXPECT_EQ(coder->QuantizeBlock(block, c.qno, c.cls, c.mode, 0, &bits, &lost), c.expected);
        EXPECT_EQ(coder->QuantizeSplitBlock(layout, c.qno, c.cls, c.mode, 0, &bits, &lost), c.expected);
        EXPECT_TRUE(AllCanary(*coder));
        for (uint32_t count : coder->blockBitCount) EXPECT_EQ(count, kUntouched);
        EXPECT_EQ(bits & nonzero & lost & last, kUntouched);
    }
    // Block indexes outside the segment and missing pointers.
    alignas(16) int16_t block[64] = {};
    uint32_t bits, nonzero, lost, last;
    // The nearest values on either side of the valid range 0 to 29.
    for (int index : {-1, 30}) {
        EXPECT_EQ(coder->EncodeBlock(index, 8, 0, block, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidParameter);
        EXPECT_EQ(coder->CodeBlock(index, 8, 0, block, 0, 0, 0, &last), kDVErrInvalidParameter);
    }
    EXPECT_EQ(coder->EncodeBlock(0, 8, 0, nullptr, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidParameter);
    EXPECT_EQ(coder->EncodeBlock(0, 8, 0, block, 0, 0, &bits, nullptr, &lost), kDVErrInvalidParameter);
    EXPECT_EQ(coder->CodeBlock(0, 8, 0, nullptr, 0, 0, 0, &last), kDVErrInvalidParameter);
    EXPECT_EQ(coder->CodeBlock(0, 8, 0, block, 0, 0, 0, nullptr), kDVErrInvalidParameter);
    EXPECT_EQ(coder->QuantizeBlock(nullptr, 8, 0, 0, 0, &bits, &lost), kDVErrInvalidParameter);
    EXPECT_EQ(coder->QuantizeSplitBlock(nullptr, 8, 0, 0, 0, &bits, &lost), kDVErrInvalidParameter);
    // A single uint32_t stands in for the array of 120 maxima, and in the next call one block
    // stands in for 30. Both work only because the null check comes before any read or write.
    EXPECT_EQ(coder->ClassifyBlocks(nullptr, &bits), kDVErrInvalidParameter);
    EXPECT_EQ(coder->ClassifyBlocks(block, nullptr), kDVErrInvalidParameter);
    // The canary dates from the last case of the loop above, so this covers all the calls with bad
    // indexes and null pointers together.
    EXPECT_TRUE(AllCanary(*coder));
}

}  // namespace

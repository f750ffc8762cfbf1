// The Intel coder's block operations outside its encoder: slots 7, 13 and 14 against the
// portable slots, the area magnitude layout against its area table, the segment count against
// the encoder's block count, the own-area fit and the class options, and the segment level
// search with the level choice against what the encoder itself chooses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dv/segment/cpu_dispatch.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"
#include "tests/segment/sse2_coder_fixture.h"

using namespace segenc_oracle;

namespace {

using IntelBlocksTest = Sse2CoderTest;

// The magnitude layout of one block as its area table gives it: per area the groups of four
// consecutive positions it holds, with a zero group between two areas; lanes outside the
// group's area are 0.
void ModelMagnitudeLayout(const int16_t* c, uint16_t* out) {
    struct Run {
        int firstGroup, groups, firstPosition, area;  // area -1: a zero group
    };
    // The runs fill 22 groups, 88 values. Neighbouring areas share a group of positions where
    // their border falls inside it: 4 to 7 appear in the runs of areas 0 and 1, 20 to 23 in 1 and
    // 2, and 40 to 43 in 2 and 3.
    static const Run kRuns[7] = {{0, 2, 0, 0},  {2, 1, 0, -1},   {3, 5, 4, 1}, {8, 1, 0, -1},
                                 {9, 6, 20, 2}, {15, 1, 0, -1}, {16, 6, 40, 3}};
    for (const Run& r : kRuns) {
        for (int i = 0; i < 4 * r.groups; ++i) {
            const int p = r.firstPosition + i;
            // In a shared group each position is kept in just one of the two runs, the one of its
            // own area. Position 0, the DC, is dropped because it is not an AC magnitude.
            const bool kept = r.area >= 0 && p > 0 && ScanArea(p) == r.area;
            // The value is widened to int before abs, so -32768 becomes 32768, which still fits
            // the unsigned 16-bit lane.
            out[4 * r.firstGroup + i] = kept ? static_cast<uint16_t>(std::abs(static_cast<int>(c[p]))) : 0;
        }
    }
}

// Compares three ways to the same counts: the Intel slots with the portable ones, the magnitude
// layout with the model above, and the segment count with the encoder's own block analysis and the
// oracle's count.
TEST_F(IntelBlocksTest, BlockSlotsEqualThePortableSlots) {
    Rng rng(37);
    int refused = 0, coded = 0;
    // Rate 2 comes twice because the generator runs on between passes, which gives a second set of
    // thirty blocks; rate 1 has twenty.
    for (int rate : {2, 2, 1}) {
        IntelCoder intel(rate, true);
        auto portable = std::make_unique<DVVideoSegment>(rate);
        const int blocks = 5 * intel->blocksPerMacroblock;
        alignas(16) int16_t segment[30 * 64] = {};
        alignas(16) uint16_t layout[30 * kLayoutValues];
        for (int i = 0; i < blocks; ++i) RandomBlock(rng, segment + 64 * i);
        uint32_t maxima[120], portableMaxima[120];
        ASSERT_EQ(intel->ClassifyBlocks(segment, maxima), 0);
        ASSERT_EQ(portable->ClassifyBlocks(segment, portableMaxima), 0);
        // Four 32-bit area maxima per block make 16 bytes a block.
        ASSERT_EQ(std::memcmp(maxima, portableMaxima, 16 * blocks), 0);
        ASSERT_EQ(intel->ClassifyBlocksWithMagnitudes(segment, layout, maxima), 0);
        ASSERT_EQ(std::memcmp(maxima, portableMaxima, 16 * blocks), 0);
        for (int i = 0; i < blocks; ++i) {
            const int16_t* block = segment + 64 * i;
            uint16_t model[kLayoutValues];
            ModelMagnitudeLayout(block, model);
            ASSERT_EQ(std::memcmp(layout + kLayoutValues * i, model, sizeof model), 0) << "block " << i;
            // One counter packs the three settings: bit 0 is the mode, bits 1 and 2 the class, and
            // the bits above them the QNO. Setting 93 is QNO 11, class 2, mode 1, and the 128
            // values cover 16 * 4 * 2 combinations.
            for (int setting = 0; setting < 128; ++setting) {
                const int qno = setting >> 3, cls = (setting >> 1) & 3;
                const uint32_t mode = setting & 1;
                SCOPED_TRACE(::testing::Message() << "rate " << rate << " block " << i << " qno " << qno
                                                  << " class " << cls << " mode " << mode);
                DVStatus st = 0;
                ExpectBlockSlotsLikePortable(*intel, *portable, 9, block, layout + kLayoutValues * i, qno, cls,
                                             mode, &st);
                // A fatal failure inside a helper returns from the helper alone, so the test has
                // to look for it and stop by itself.
                if (HasFatalFailure()) return;
                ++(st == 0 ? coded : refused);
            }
        }

        // The segment count gives per block what the encoder's count puts in its column, with
        // the slots' nonzero count and lost magnitude; levels from 513 on count saturated.
        int32_t qno[5];
        int32_t classes[30];
        uint32_t qnoColumn[5], classHints[30];
        // The same random numbers are kept signed for CountSegmentBits and unsigned for
        // AnalyzeBlocks, so both count the segment under equal settings.
        for (int m = 0; m < 5; ++m) qnoColumn[m] = static_cast<uint32_t>(qno[m] = rng.Range(0, 15));
        for (int k = 0; k < blocks; ++k) classHints[k] = static_cast<uint32_t>(classes[k] = rng.Range(0, 3));
        uint32_t segBits[30], segNonzero[30], segLost[30], table[30 * 5] = {};
        EXPECT_EQ(intel->CountSegmentBits(qno, classes, segment, nullptr, segBits, segNonzero, segLost),
                  kDVErrInvalidParameter);
        uint32_t modes[30];
        for (int k = 0; k < blocks; ++k) modes[k] = static_cast<uint32_t>(rng.Range(0, 1));
        const int32_t sum = intel->CountSegmentBits(qno, classes, segment, modes, segBits, segNonzero, segLost);
        // The last argument picks the column of the five-wide table, which is why the counts are
        // read back at 5 * k + 2.
        const uint32_t analyzed = intel->AnalyzeBlocks(qnoColumn, classHints, segment, modes, table, 2);
        ASSERT_EQ(static_cast<uint32_t>(sum), analyzed);
        int checked = 0;
        for (int k = 0; k < blocks; ++k) {
            ASSERT_EQ(segBits[k], table[5 * k + 2]) << "block " << k;
            const BlockCount model = CountBlock(segment + 64 * k, qno[k / intel->blocksPerMacroblock], classes[k]);
            EXPECT_EQ(segNonzero[k], static_cast<uint32_t>(model.nonzero)) << "block " << k;
            EXPECT_EQ(segLost[k], static_cast<uint32_t>(model.lost)) << "block " << k;
            uint32_t bits = 0, lost = 0;
            // QuantizeBlock refuses blocks with levels too large to code, while the segment count
            // saturates them. Bits are therefore compared for accepted blocks alone, and checked
            // makes sure there was at least one.
            if (intel->QuantizeBlock(segment + 64 * k, qno[k / intel->blocksPerMacroblock], classes[k], modes[k], 0,
                                     &bits, &lost) == 0) {
                EXPECT_EQ(segBits[k], bits) << "block " << k;
                ++checked;
            }
        }
        EXPECT_GT(checked, 0);
    }
    // The 80 blocks at 128 settings make 10240 comparisons. The bounds make sure that both the
    // refusing and the coding path had a real share of them.
    EXPECT_GT(refused, 500);
    EXPECT_GT(coded, 5000);
}

// bits leaves out the 12 header bits, so a code given as text is bits + 12 characters long. An
// empty terms list stands for the filled block of 63 terms, which is why the block without AC
// terms still lists its DC.
struct KnownBlock {
    const char* name;
    std::vector<std::pair<int, int>> terms;  // (position, value); position 0 is the DC
    int qno, cls;
    std::string code;  // the whole block code, header first; empty: not checked
    uint32_t bits, nonzero, lost;
};

TEST_F(IntelBlocksTest, KnownBlocks) {
    const std::string header15 = "000000000" "0" "00";  // DC 0, 8x8, class 0
    // The DC of -5 is nine bits of two's complement, 111111011. The level of 30 costs 13 bits for
    // its run and 16 for the escape, plus 4 to end the block: 33. In the last case 15 shifted
    // right by 4 or more is 0, so nothing but the 4 ending bits is coded; the 63 terms still count
    // as nonzero, and 63 * 15 = 945 is lost.
    const KnownBlock cases[] = {
        {"all AC terms zero", {{0, -5}}, 8, 1, "111111011" "0" "01" "0110", 4, 0, 0},
        {"a level of 30 after 20 zeros: 0x1F93, then the escape", {{21, -30}}, 15, 0,
         header15 + "1111110" "010011" + "1111111" "00011110" "1" + "0110", 4 + 29, 1, 0},
        {"63 terms of 15 at shifts of 4 and 5", {}, 0, 3, "", 4, 63, 945},
    };
    IntelCoder intel(2, true);
    for (const KnownBlock& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) int16_t segment[30 * 64] = {};
        int16_t* block = segment;
        if (c.terms.empty()) {
            for (int p = 1; p < 64; ++p) block[p] = static_cast<int16_t>(p % 2 ? 15 : -15);
        }
        for (const auto& [p, v] : c.terms) block[p] = static_cast<int16_t>(v);
        // Fills the coder's buffers with a known pattern first, so what EncodeBlock stores cannot
        // be mistaken for old contents.
        FillCanary(*intel);
        uint32_t bits = 0, nonzero = 0, lost = 0;
        ASSERT_EQ(intel->EncodeBlock(4, c.qno, c.cls, block, 0, 0, &bits, &nonzero, &lost), 0);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(nonzero, c.nonzero);
        EXPECT_EQ(lost, c.lost);
        // The stored count includes the 12 header bits, unlike the count returned through the
        // pointer.
        EXPECT_EQ(intel->blockBitCount[4], c.bits + 12);
        if (!c.code.empty()) {
            // Packs the text code most significant bit first: character 9 goes to byte 1 under
            // mask 0x40.
            std::vector<uint8_t> reference(kBlockCodeBufferBytes, 0);
            for (size_t k = 0; k < c.code.size(); ++k) {
                if (c.code[k] == '1') reference[k / 8] |= static_cast<uint8_t>(0x80u >> (k % 8));
            }
            ASSERT_EQ(c.code.size(), c.bits + 12);
            EXPECT_TRUE(WordBuffer(intel->blockCodeBuffer[4], reference.data(), c.bits + 12));
        }
        alignas(16) uint16_t layout[30 * kLayoutValues];
        uint32_t maxima[120];
        ASSERT_EQ(intel->ClassifyBlocksWithMagnitudes(segment, layout, maxima), 0);
        // The two counting slots read different inputs, the block itself and its magnitude layout,
        // and must agree with EncodeBlock on bits and lost magnitude.
        for (int fromLayout = 0; fromLayout < 2; ++fromLayout) {
            bits = lost = kUntouched;
            ASSERT_EQ(fromLayout ? intel->QuantizeMagnitudeBlock(layout, c.qno, c.cls, 0, 0, &bits, &lost)
                                 : intel->QuantizeBlock(block, c.qno, c.cls, 0, 0, &bits, &lost),
                      0);
            EXPECT_EQ(bits, c.bits);
            EXPECT_EQ(lost, c.lost);
        }
    }

    // -32768 has magnitude 32768: the area maximum of its area, and a level from 513 at every
    // setting, refused before anything is written.
    alignas(16) int16_t segment[30 * 64] = {};
    // Position 30 lies in area 2, so the third maximum alone is nonzero. It must read 32768 and
    // not a negative or saturated value.
    segment[30] = -32768;
    uint32_t maxima[120];
    ASSERT_EQ(intel->ClassifyBlocks(segment, maxima), 0);
    EXPECT_EQ(maxima[0], 0u);
    EXPECT_EQ(maxima[1], 0u);
    EXPECT_EQ(maxima[2], 32768u);
    EXPECT_EQ(maxima[3], 0u);
    FillCanary(*intel);
    uint32_t bits = kUntouched, nonzero = kUntouched, lost = kUntouched;
    EXPECT_EQ(intel->EncodeBlock(0, 0, 3, segment, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidQuantization);
    EXPECT_EQ(intel->QuantizeBlock(segment, 0, 3, 0, 0, &bits, &lost), kDVErrInvalidQuantization);
    EXPECT_TRUE(AllCanary(*intel));
    EXPECT_EQ(bits & nonzero & lost, kUntouched);
}

// Separates two alignment rules: blocks and layouts have to lie on a 16-byte boundary for the
// slots called here, and the coder's own code buffers have to as well for EncodeBlock and
// CountSegmentBits.
TEST_F(IntelBlocksTest, AlignmentOfBlocksLayoutsAndCodeBuffers) {
    alignas(16) int16_t storage[30 * 64 + 8] = {};
    // One level of 1 right after the DC gives each block 3 code bits and 4 ending bits, a total
    // that is easy to foresee: 30 * 7 = 210.
    for (int i = 0; i < 30; ++i) storage[64 * i + 1] = 1;
    int16_t* shifted = storage + 4;  // 8 past a 16-byte boundary
    alignas(16) uint16_t layout[30 * kLayoutValues + 8] = {};
    uint32_t maxima[120], bits = kUntouched, nonzero = kUntouched, lost = kUntouched;
    int32_t qno[5] = {8, 8, 8, 8, 8}, classes[30] = {};
    uint32_t modes[30] = {}, codeBits[30], counts[30], lostMags[30];

    IntelCoder aligned(2, true), offset(2, false);
    // Both coders go through the same refusals, so a shifted input is refused however the code
    // buffers are aligned.
    for (DVVideoSegment_Intel* s : {&*aligned, &*offset}) {
        FillCanary(*s);
        EXPECT_EQ(s->ClassifyBlocks(shifted, maxima), kDVErrInvalidParameter);
        EXPECT_EQ(s->QuantizeBlock(shifted, 8, 0, 0, 0, &bits, &lost), kDVErrInvalidParameter);
        EXPECT_EQ(s->EncodeBlock(0, 8, 0, shifted, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidParameter);
        EXPECT_EQ(s->ClassifyBlocksWithMagnitudes(shifted, layout, maxima), kDVErrInvalidParameter);
        // Shifting the layout pointer by four 16-bit values puts it 8 bytes off the boundary while
        // the block stays aligned, so the layout's own check is what answers.
        EXPECT_EQ(s->ClassifyBlocksWithMagnitudes(storage, layout + 4, maxima), kDVErrInvalidParameter);
        EXPECT_EQ(s->QuantizeMagnitudeBlock(layout + 4, 8, 0, 0, 0, &bits, &lost), kDVErrInvalidParameter);
        EXPECT_EQ(s->CountSegmentBits(qno, classes, shifted, modes, codeBits, counts, lostMags),
                  kDVErrInvalidParameter);
        EXPECT_TRUE(AllCanary(*s));
        EXPECT_EQ(bits & nonzero & lost, kUntouched);
    }
    // Code buffers 8 past a 16-byte boundary: EncodeBlock and CountSegmentBits refuse them.
    FillCanary(*offset);
    EXPECT_EQ(offset->EncodeBlock(0, 8, 0, storage, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidParameter);
    // Set to a marker because CountSegmentBits clears both totals before it refuses: they must
    // read 0 afterwards, not the marker.
    offset->AreaFitBitTotal = offset->OverAreaBlockCount = kUntouched;
    EXPECT_EQ(offset->CountSegmentBits(qno, classes, storage, modes, codeBits, counts, lostMags),
              kDVErrInvalidParameter);
    EXPECT_EQ(offset->AreaFitBitTotal, 0u);
    EXPECT_EQ(offset->OverAreaBlockCount, 0u);
    EXPECT_TRUE(AllCanary(*offset));
    EXPECT_EQ(aligned->EncodeBlock(0, 8, 0, storage, 0, 0, &bits, &nonzero, &lost), kDVOk);
    EXPECT_EQ(aligned->CountSegmentBits(qno, classes, storage, modes, codeBits, counts, lostMags), 30 * (4 + 3));

    // An Intel coder as the factory lays it out (heap, vptr first).
    auto made = std::make_unique<DVVideoSegment_Intel>(2);
    // A plain heap object does not place its code buffers on a 16-byte boundary, and the refusals
    // below depend on that. Should the class layout change, this stops the test before they
    // mislead.
    ASSERT_NE(reinterpret_cast<uintptr_t>(made->blockCodeBuffer) % 16, 0u);
    EXPECT_EQ(made->EncodeBlock(0, 8, 0, storage, 0, 0, &bits, &nonzero, &lost), kDVErrInvalidParameter);
    EXPECT_EQ(made->CountSegmentBits(qno, classes, storage, modes, codeBits, counts, lostMags),
              kDVErrInvalidParameter);
    // QuantizeBlock counts without storing code, so the position of the code buffers does not
    // matter to it.
    EXPECT_EQ(made->QuantizeBlock(storage, 8, 0, 0, 0, &bits, &lost), kDVOk);
}

// Levels at positions 1, 2, ... whose codes (QNO 15, class 0: no shift) take `codeBits` bits:
// 16-bit escapes, then (0, 1) and (0, 2) codes of 3 and 4 bits.
void BlockOfCodeBits(int16_t* block, int codeBits) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    int p = 1;
    // Takes 16-bit escapes until 0 or 17 bits are left. 96 bits become six escapes; 97 become five
    // with 17 left over. Stopping at 17 matters because the short codes below fill exactly that
    // many.
    while (codeBits >= 16 + 17 || codeBits == 16 || codeBits == 32 || codeBits == 48) {
        block[p++] = 100;
        codeBits -= 16;
    }
    if (codeBits == 17) {
        for (int v : {1, 1, 1, 2, 2}) block[p++] = static_cast<int16_t>(v);  // 3 + 3 + 3 + 4 + 4
        codeBits = 0;
    }
    // Bit counts that are neither a multiple of 16 nor one more than a multiple cannot be built
    // this way, such as 20, and fail here.
    ASSERT_EQ(codeBits, 0);
}

// Checks first the limit at which a block still fits its own area, and then the costs of the
// coarser classes offered to the blocks that do not fit.
TEST_F(IntelBlocksTest, OwnAreaFitAndClassOptions) {
    // A luma block fits its area up to 100 bits (codes + 4), a chroma block up to 68.
    struct Fit {
        int block, bits;
        bool fits;
    };
    for (const Fit& f : {Fit{0, 100, true}, Fit{3, 101, false}, Fit{4, 68, true}, Fit{5, 69, false}}) {
        SCOPED_TRACE(::testing::Message() << "block " << f.block << ", " << f.bits << " bits");
        IntelCoder coder(2, true);
        alignas(16) int16_t segment[30 * 64] = {};
        int32_t qno[5] = {15, 15, 15, 15, 15}, classes[30] = {};
        uint32_t modes[30] = {}, bits[30], nonzero[30], lost[30];
        // Places the block under test in macroblock 2, whose six blocks start at 12. Places 0 to 3
        // in a macroblock are luma, 4 and 5 chroma.
        const int k = 12 + f.block;
        // The 4 bits that end a block are part of its count, so they are taken off first: 100 asks
        // for 96 bits of levels and 101 for 97.
        BlockOfCodeBits(segment + 64 * k, f.bits - 4);
        // The class in the record decides how many options an overflowing block gets: from class 1
        // there are three, classes 1, 2 and 3.
        coder->macroblock[2].blockClass[f.block] = 1;
        EXPECT_EQ(coder->CountSegmentBits(qno, classes, segment, modes, bits, nonzero, lost), 29 * 4 + f.bits);
        EXPECT_EQ(coder->BlockAreaState[k], f.fits ? 0u : 2u);
        EXPECT_EQ(coder->BlockClassOptionCount[k], f.fits ? 0u : 3u);
        EXPECT_EQ(coder->OverAreaBlockCount, f.fits ? 0u : 1u);
        // The 29 empty blocks add 4 bits each, 116 together. An overflowing block is left out of
        // this total, although the returned sum includes it.
        EXPECT_EQ(coder->AreaFitBitTotal, 29u * 4 + (f.fits ? f.bits : 0));
    }

    // Overflowing blocks of record class 1 (options: classes 1, 2 and 3) and big-amplitude (one
    // option, class 3); option 0 from the count, option 1 from CostClassOptions, the last from
    // CostClassThreeOption.
    IntelCoder coder(2, true);
    alignas(16) int16_t segment[30 * 64] = {};
    alignas(16) uint16_t layout[30 * kLayoutValues];
    for (int k : {7, 20}) {
        // The magnitudes run from 11 to 321, large enough to overflow a block's area but below the
        // levels that are refused.
        for (int p = 1; p < 64; ++p) segment[64 * k + p] = static_cast<int16_t>((p % 3 ? 1 : -1) * (6 + 5 * p));
    }
    uint32_t maxima[120];
    ASSERT_EQ(coder->ClassifyBlocksWithMagnitudes(segment, layout, maxima), 0);
    // The two cost functions receive no QNO argument, so the records must carry the same 9 that is
    // passed to CountSegmentBits.
    for (MacroblockRecord& rec : coder->macroblock) rec.qno = 9;
    coder->macroblock[1].blockClass[1] = 1;  // block 7
    coder->macroblock[3].blockClass[2] = 0;  // block 20
    coder->blockClass3Flag[20] = 1;
    int32_t qno[5] = {9, 9, 9, 9, 9}, classes[30] = {};
    classes[7] = 1;
    uint32_t modes[30] = {}, bits[30], nonzero[30], lost[30];
    modes[7] = 1;
    ASSERT_GT(coder->CountSegmentBits(qno, classes, segment, modes, bits, nonzero, lost), 0);
    EXPECT_EQ(coder->OverAreaBlockCount, 2u);
    EXPECT_EQ(coder->BlockClassOptionCount[7], 3u);
    EXPECT_EQ(coder->BlockClassOptionCount[20], 1u);
    uint32_t optionBits[30 * 6], optionDistortion[30 * 6];
    // The marker shows which of the six option slots of a block were written and which were left
    // for the later call.
    for (uint32_t& v : optionBits) v = kUntouched;
    for (uint32_t& v : optionDistortion) v = kUntouched;
    ASSERT_EQ(coder->CostClassOptions(layout, modes, optionBits, optionDistortion, bits, nonzero, lost), 0);
    // The expected distortion is the lost magnitude per nonzero term in units of 1/64, truncated
    // by the integer division.
    auto model = [&](int k, int cls, uint32_t* b, uint32_t* d) {
        const BlockCount c = CountBlock(segment + 64 * k, 9, cls);
        *b = static_cast<uint32_t>(c.bits);
        *d = static_cast<uint32_t>(64 * c.lost / c.nonzero);
    };
    uint32_t b = 0, d = 0;
    model(7, 1, &b, &d);
    EXPECT_EQ(optionBits[6 * 7], b);
    EXPECT_EQ(optionDistortion[6 * 7], d);
    model(7, 2, &b, &d);
    EXPECT_EQ(optionBits[6 * 7 + 1], b);
    EXPECT_EQ(optionDistortion[6 * 7 + 1], d);
    // Block 7's third slot and block 20's second must still hold the marker: CostClassOptions does
    // not fill in class 3, and block 20 has a single option.
    EXPECT_EQ(optionBits[6 * 7 + 2], kUntouched);
    EXPECT_EQ(optionBits[6 * 20 + 1], kUntouched);
    EXPECT_EQ(optionBits[0], 0u) << "a fitting block's option 0 is cleared";
    uint32_t b3 = 0, d3 = 0, b20 = 0, d20 = 0;
    model(7, 3, &b3, &d3);
    model(20, 3, &b20, &d20);
    // Must follow CostClassOptions, which fills the earlier slots. It returns the summed bits of
    // the class 3 options and writes them to the last slot in use: the third for block 7, the
    // first for block 20.
    EXPECT_EQ(coder->CostClassThreeOption(layout, modes, optionBits, optionDistortion, 0, nonzero),
              static_cast<int32_t>(b3 + b20));
    EXPECT_EQ(optionBits[6 * 7 + 2], b3);
    EXPECT_EQ(optionDistortion[6 * 7 + 2], d3);
    EXPECT_EQ(optionBits[6 * 20], b20);
    EXPECT_EQ(optionDistortion[6 * 20], d20);
    // Layouts of overflowing blocks must be 16-byte aligned.
    EXPECT_EQ(coder->CostClassThreeOption(layout + 4, modes, optionBits, optionDistortion, 0, nonzero),
              kDVErrInvalidParameter);
    EXPECT_EQ(coder->CostClassOptions(layout + 4, modes, optionBits, optionDistortion, bits, nonzero, lost),
              kDVErrInvalidParameter);
}

TEST_F(IntelBlocksTest, SegmentLevelSearch) {
    // Every block one level in area 3, whose shift grows with the level: segment totals that fall
    // from level 1 to level 4.
    alignas(16) int16_t segment[30 * 64] = {};
    for (int i = 0; i < 30; ++i) segment[64 * i + 50] = 12;
    const uint32_t qnoOfLevel[5] = {15, 12, 8, 4, 0};
    int levelTotal[5];
    for (int level = 0; level < 5; ++level) levelTotal[level] = 30 * CountBlock(segment, qnoOfLevel[level], 0).bits;
    // The totals must fall strictly from level to level. Otherwise a budget of levelTotal[3] could
    // already be met at level 2 and the expected counts below would be wrong.
    for (int level = 2; level < 5; ++level) ASSERT_LT(levelTotal[level], levelTotal[level - 1]);
    uint32_t modes[30] = {}, classes[30] = {};
    struct Case {
        const char* name;
        int rate, offset, budget;
        int32_t result, count;
        int columns;  // columns written
    };
    // The result is 1 when the first level tried fits and the offset is the rate's usual start, 0
    // at 50 Mb/s and 1 at 25 Mb/s. Another fit gives 0 and no fit -1. The count is the number of
    // the fitting column, or one past the columns written when none fits. At most four levels are
    // tried, none above 4.
    const Case cases[] = {
        {"50 Mb/s, offset 0, fits at once", 1, 0, 1 << 20, 1, 1, 1},
        {"25 Mb/s, offset 0, fits at once", 2, 0, 1 << 20, 0, 1, 1},
        {"25 Mb/s, offset 1, fits at once", 2, 1, 1 << 20, 1, 1, 1},
        {"50 Mb/s, offset 1, fits at once", 1, 1, 1 << 20, 0, 1, 1},
        {"offset 3: levels 3 and 4, neither fits", 2, 3, 0, -1, 3, 2},
        {"offset 0: levels 0 to 3, none fits", 2, 0, 0, -1, 5, 4},
        {"offset 4: level 4 only", 2, 4, 0, -1, 2, 1},
        {"fits at the fourth level", 2, 0, levelTotal[3], 0, 4, 4},
        {"fits at the second level tried", 2, 2, levelTotal[3], 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntelCoder coder(c.rate, false);
        const int blocks = 5 * coder->blocksPerMacroblock;
        coder->levelBias = c.offset;
        uint32_t table[30 * 5], total = kUntouched;
        for (uint32_t& v : table) v = kUntouched;
        // A budget of 0 cannot be met, as an empty block still takes 4 bits, and one of 1 << 20 is
        // met by the first level.
        EXPECT_EQ(coder->SearchSegmentLevel(segment, modes, table, 0, c.budget, &total, classes), c.result);
        EXPECT_EQ(coder->levelSearchIndex, c.count);
        uint32_t first = 0;
        for (int k = 0; k < blocks; ++k) {
            for (int col = 0; col < 5; ++col) {
                if (col >= c.columns) {
                    EXPECT_EQ(table[5 * k + col], kUntouched) << "block " << k << " column " << col;
                    continue;
                }
                const int level = c.offset + col;
                EXPECT_EQ(table[5 * k + col], static_cast<uint32_t>(CountBlock(segment + 64 * k, qnoOfLevel[level], 0).bits))
                    << "block " << k << " level " << level;
            }
            // The total reported is that of the first column, even when a later level was the one
            // that fitted.
            first += table[5 * k];
        }
        EXPECT_EQ(total, first);
    }

    // Refused: offsets outside 0-4, a class or DCT mode without a shift table; nothing written.
    struct Refusal {
        const char* name;
        int offset;
        uint32_t cls, mode;
    };
    for (const Refusal& r : {Refusal{"offset -1 (as constructed)", -1, 0, 0}, Refusal{"offset 5", 5, 0, 0},
                             Refusal{"class 4", 1, 4, 0}, Refusal{"DCT mode 2", 1, 0, 2}}) {
        SCOPED_TRACE(r.name);
        IntelCoder coder(2, true);
        // A negative offset is not assigned, so that case also shows that a newly built coder has
        // to be given an offset before it can search.
        if (r.offset >= 0) coder->levelBias = r.offset;
        uint32_t table[30 * 5], total = kUntouched, badClasses[30] = {}, badModes[30] = {};
        // The bad class or mode is put in the last block. An untouched table then shows that the
        // whole segment is checked before counting starts.
        badClasses[29] = r.cls;
        badModes[29] = r.mode;
        for (uint32_t& v : table) v = kUntouched;
        coder->AreaFitBitTotal = kUntouched;
        EXPECT_EQ(coder->SearchSegmentLevel(segment, badModes, table, 0, 100000, &total, badClasses),
                  kDVErrInvalidParameter);
        for (uint32_t v : table) ASSERT_EQ(v, kUntouched);
        EXPECT_EQ(total, kUntouched);
        EXPECT_EQ(coder->AreaFitBitTotal, kUntouched);
        EXPECT_EQ(coder->levelSearchIndex, -1);
    }
}

// The encoder's choice of a segment (segment index 0: the rate's starting offset), read from
// its records.
struct EncoderChoice {
    int32_t qno[5];
    int32_t classes[30];
};

EncoderChoice EncoderChooses(const SegmentInput& in, int rate, int budget) {
    IntelCoder coder(rate, false);
    // The input is const, so the encoder gets a copy, and the caller's segment stays as the level
    // search saw it.
    SegmentInput work = in;
    SegmentOutput out;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_EQ(coder->EncodeSegment(out.Dif(), work.coef, work.modes, budget, work.largeCounts, work.activity, 0,
                                   work.hints, work.mask),
              0);
    EncoderChoice c;
    const int n = coder->blocksPerMacroblock;
    for (int m = 0; m < 5; ++m) {
        c.qno[m] = coder->macroblock[m].qno;
        for (int b = 0; b < n; ++b) c.classes[m * n + b] = coder->macroblock[m].blockClass[b];
    }
    return c;
}

// Runs the search and the choice as two separate calls on one coder and compares the outcome with
// a full encode of the same segment on another. The choice depends on the offset and the search
// count left in the coder, so the order of the two calls matters.
TEST_F(IntelBlocksTest, LevelSearchAndChoiceLeaveWhatTheEncoderChooses) {
    for (int rate : {2, 1}) {
        Rng rng(370 + rate);
        int outcomes[3] = {};  // -1, 0, 1
        int bigAmplitude = 0;
        for (int trial = 0; trial < 150; ++trial) {
            IntelCoder coder(rate, true);
            const int n = coder->blocksPerMacroblock;
            const SegmentInput in = RandomSegment(rng, n, trial % 4);
            const int budgets[3] = {rng.Range(200, 8000), rate == 1 ? 2640 : 2680, rng.Range(4000, 20000)};
            // Three budgets against four kinds of segment: as 3 and 4 share no factor, the trials
            // go through all twelve combinations.
            const int budget = budgets[trial % 3];
            SCOPED_TRACE(::testing::Message() << "rate " << rate << " trial " << trial << " budget " << budget);
            // Has to equal the offset the encoder starts from at segment index 0; with another one
            // the two sides would try different levels.
            coder->levelBias = rate == 2 ? 1 : 0;
            uint32_t table[30 * 5] = {}, total = 0;
            const int32_t result = coder->SearchSegmentLevel(in.coef, in.modes, table, 0, budget, &total, in.hints);
            ASSERT_GE(result, -1);
            ASSERT_LE(result, 1);
            // Shifts the results -1, 0 and 1 to the indices 0, 1 and 2. The bounds after the loop
            // make sure that each path into the choice was taken often.
            ++outcomes[result + 1];
            bigAmplitude += in.mask != 0;
            uint32_t qno[5], classes[30];
            ASSERT_EQ(coder->ChooseLevelsByLambda(result, table, in.mask, budget, qno, classes), 0);
            const EncoderChoice expected = EncoderChooses(in, rate, budget);
            for (int m = 0; m < 5; ++m) ASSERT_EQ(qno[m], static_cast<uint32_t>(expected.qno[m])) << "macroblock " << m;
            for (int k = 0; k < 5 * n; ++k) {
                ASSERT_EQ(classes[k], static_cast<uint32_t>(expected.classes[k])) << "block " << k;
            }
        }
        EXPECT_GT(outcomes[0], 20) << "no level fits";
        EXPECT_GT(outcomes[1], 20) << "a later level fits";
        EXPECT_GT(outcomes[2], 20) << "the first level fits";
        EXPECT_GT(bigAmplitude, 40);
    }
}

TEST_F(IntelBlocksTest, LevelChoiceStatuses) {
    uint32_t table[30 * 5] = {}, qno[5], classes[30];
    IntelCoder coder(2, true);
    coder->levelBias = 1;
    // Sets by hand what a search would have left behind, as if the second level tried had fitted,
    // so the choice can be tested alone.
    coder->levelSearchIndex = 2;
    coder->blocksPerMacroblock = 7;
    EXPECT_EQ(coder->ChooseLevelsByLambda(0, table, 0, 1000, qno, classes), kDVErrInvalidDCTsPerSegment);
    coder->blocksPerMacroblock = 6;
    EXPECT_EQ(coder->ChooseLevelsByLambda(-2, table, 0, 1000, qno, classes), kDVErrInvalidBitCosts);
    EXPECT_EQ(coder->ChooseLevelsByLambda(0, nullptr, 0, 1000, qno, classes), kDVErrInvalidParameter);
    // A missing table is no obstacle in mode 1, as the accepted call below shows; here it is the
    // null QNO output that is refused. Mode 0 does need the table.
    EXPECT_EQ(coder->ChooseLevelsByLambda(1, nullptr, 0, 1000, nullptr, classes), kDVErrInvalidParameter);
    // Mode 1: QNO 12 at 25 Mb/s, class 2 (3 for big-amplitude blocks); other modes QNO 0, class 3.
    ASSERT_EQ(coder->ChooseLevelsByLambda(1, nullptr, 1u << 4, 1000, qno, classes), 0);
    EXPECT_EQ(qno[2], 12u);
    EXPECT_EQ(classes[3], 2u);
    EXPECT_EQ(classes[4], 3u);
    ASSERT_EQ(coder->ChooseLevelsByLambda(-1, nullptr, 0, 1000, qno, classes), 0);
    EXPECT_EQ(qno[4], 0u);
    EXPECT_EQ(classes[29], 3u);
    // Mode 0 within the finest bits: every block at level 0, offset 1: QNO 7, class 0.
    for (int k = 0; k < 30; ++k) {
        // The finest column adds up to 30 * 10 = 300 bits, within the budget of 1000, so no block
        // needs the cheaper level. With offset 1 the blocks are all at level 1, and levels (1, 1)
        // map to QNO 7, class 0.
        table[5 * k] = 10;
        table[5 * k + 1] = 5;
    }
    ASSERT_EQ(coder->ChooseLevelsByLambda(0, table, 0, 1000, qno, classes), 0);
    for (uint32_t q : qno) EXPECT_EQ(q, 7u);
    for (uint32_t c : classes) EXPECT_EQ(c, 0u);
}

}  // namespace

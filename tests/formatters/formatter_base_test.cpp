// Formatter root, input/output bases: format copy, block-slot table, clip table, line buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "formatters/formatter.h"

namespace {

// A record with a distinct value in every field, so a swapped copy shows.
FormatterInfo_t DistinctInfo() {
    FormatterInfo_t info;
    info.samplingCode = 32;
    info.fieldOrder = 4;
    info.componentOrder = 2;
    info.resolution = 2;
    // The four limits all differ, so SetFormat must keep their order: indexes 0 to 3 have to
    // arrive in clampLimits as 254, 1, 240, 16.
    info.clipLimits[0] = 254;
    info.clipLimits[1] = 1;
    info.clipLimits[2] = 240;
    info.clipLimits[3] = 16;
    info.sampleBits = 8;
    info.inputRowBytes = 1500;
    info.outputRowBytes = 2880;
    info.interFieldGap = 64;
    info.frameLines = 576;
    info.frameWidth = 720;
    info.lineGeometry[0] = 11;
    info.lineGeometry[1] = 12;
    info.lineGeometry[2] = 13;
    info.geometryFlag = 1;
    // Mode 3 writes both halves of slot words 0 to 3, so slots compared after this record do not
    // depend on what the formatter held before.
    info.packingMode = 3;
    info.convert601To709 = 1;
    info.colorFamily = 8;
    info.rgbMatrixFlag = 1;
    info.colorMatrix = 5;
    info.lineLayoutCode = 3;
    info.tentFilter = 1;
    info.planeOffsetFlag = 7;
    info.semiPlanarFlag = 9;
    return info;
}

// The two non-zero defaults, 1 and 2, equal the constructor values of frameMacroblocks and
// planarSampleCode, the formatter fields they are copied to. A default record therefore leaves
// those two as they were.
TEST(FormatterInfoTest, ConstructionDefaultsAreTheEngineValues) {
    const FormatterInfo_t info;
    EXPECT_EQ(info.samplingCode, 0u);
    EXPECT_EQ(info.geometryFlag, 1u);
    EXPECT_EQ(info.lineLayoutCode, 2u);
    EXPECT_EQ(info.packingMode, 0u);
    EXPECT_EQ(info.frameWidth, 0);
}

// A new formatter has null views and ready at 0. Line work has to wait for an Initialize that
// succeeds.
TEST(FormatterTest, ConstructionDefaults) {
    CDCTOutputFormatter out;
    EXPECT_EQ(out.frameMacroblocks, 1u);
    EXPECT_EQ(out.planarSampleCode, 2u);
    EXPECT_EQ(out.ready, 0u);
    EXPECT_EQ(out.rowStep, 1);
    EXPECT_EQ(out.sampleStep, 1);
    EXPECT_EQ(out.rowsPerLine, 1);
    EXPECT_EQ(out.lineStep, 0);
    EXPECT_EQ(out.lumaLineAligned, nullptr);
    EXPECT_FALSE(out.HasLineBuffers());
    CDCTInputFormatter in;
    EXPECT_EQ(in.ready, 0u);
    EXPECT_EQ(in.frameMacroblocks, 1u);
}

TEST(FormatterTest, SetFormatCopiesEveryFieldToItsPlace) {
    CDCTOutputFormatter f;
    // These three fields have no source in the record. They are set before the copy so the checks
    // at the end can show that SetFormat leaves them alone.
    f.componentsPerPixel = 2;
    f.pitch = 77;
    f.field2Start = 99;
    f.SetFormat(DistinctInfo());
    EXPECT_EQ(f.samplingCode, 32u);
    EXPECT_EQ(f.scanCode, 4u);
    EXPECT_EQ(f.orderCode, 2u);
    EXPECT_EQ(f.resolutionDivisor, 2u);
    EXPECT_EQ(f.clampLimits[0], 254);
    EXPECT_EQ(f.clampLimits[1], 1);
    EXPECT_EQ(f.clampLimits[2], 240);
    EXPECT_EQ(f.clampLimits[3], 16);
    EXPECT_EQ(f.codingDepth, 8);
    EXPECT_EQ(f.inputRowBytes, 1500u);
    EXPECT_EQ(f.outputRowBytes, 2880u);
    EXPECT_EQ(f.fieldOffset, 64);
    EXPECT_EQ(f.frameLines, 576);
    EXPECT_EQ(f.frameWidth, 720);
    EXPECT_EQ(f.lineGeometry0, 11);
    EXPECT_EQ(f.lineGeometry1, 12);
    EXPECT_EQ(f.bottomPadLines, 13);
    EXPECT_EQ(f.frameMacroblocks, 1u);
    EXPECT_EQ(f.packingMode, 3u);
    EXPECT_EQ(f.convert601To709, 1u);
    EXPECT_EQ(f.colorFamily, 8u);
    EXPECT_EQ(f.useRec601Matrix, 1u);
    EXPECT_EQ(f.colorMatrixIndex, 5);
    EXPECT_EQ(f.planarSampleCode, 3u);
    EXPECT_EQ(f.tentFilter, 1u);
    EXPECT_EQ(f.planarOption, 7u);
    EXPECT_EQ(f.semiPlanarOption, 9u);
    // Not part of the record.
    EXPECT_EQ(f.ready, 0u);
    EXPECT_EQ(f.componentsPerPixel, 2);
    EXPECT_EQ(f.pitch, 77u);
    EXPECT_EQ(f.field2Start, 99u);
}

TEST(FormatterTest, SetFieldOffsetAndRowBytes) {
    CDCTInputFormatter f;
    // The offset is signed: a negative value has to come back unchanged, not wrapped to a large
    // positive one.
    f.SetFieldOffset(-32);
    EXPECT_EQ(f.fieldOffset, -32);
    // One call sets both the input and the output row length.
    f.SetRowBytes(3000);
    EXPECT_EQ(f.inputRowBytes, 3000u);
    EXPECT_EQ(f.outputRowBytes, 3000u);
}

// Expected slot words as (first block, second block) pairs; -1 = keeps the previous half.
struct SlotCase {
    uint32_t packingMode;
    // In each pair the first block goes to the low 16 bits of the word and the second to the high
    // 16 bits.
    int words[4][2];  // upper luma, lower luma, Cb, Cr
};

// Being negative, the mark cannot collide with a block number, and the test below needs only a
// sign check to find it.
constexpr int K = -1;
// Modes 0, 4, 6, 9 and the all-ones value expect the same four words as mode 7, so an unlisted
// mode must fall back to that order. Mode 5 pairs differently: its Cb word is blocks 4 and 6,
// giving 32 in the low half and 48 in the high half.
const SlotCase kSlotCases[] = {
    {1, {{0, 1}, {K, K}, {3, K}, {2, K}}},
    {2, {{0, 1}, {K, K}, {3, K}, {2, K}}},
    {3, {{0, 1}, {2, 3}, {6, 7}, {4, 5}}},
    {5, {{0, 1}, {2, 3}, {4, 6}, {5, 7}}},
    {7, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
    {8, {{0, 1}, {K, K}, {2, K}, {3, K}}},
    {0, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
    {4, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
    {6, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
    {9, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
    {0xFFFFFFFFu, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}},
};

TEST(FormatterTest, BlockSlotsForEveryPackingMode) {
    // Prefill with a pattern so "keeps" is visible; slot values are block x 8.
    const uint32_t prefill = 0xABCD1234u;
    for (const SlotCase& c : kSlotCases) {
        SCOPED_TRACE(c.packingMode);
        CDCTInputFormatter f;
        // The pattern must be in place before SetFormat runs, since that call writes the slots.
        for (uint32_t& w : f.blockSlots) w = prefill;
        FormatterInfo_t info;
        info.packingMode = c.packingMode;
        f.SetFormat(info);
        for (int w = 0; w < 4; ++w) {
            // A kept half is expected to show its own half of the pattern. Mode 1, Cb word {3, K}:
            // low half 3 x 8 = 24 (0x0018), high half still 0xABCD, so the word is 0xABCD0018.
            const uint32_t lo = c.words[w][0] < 0 ? (prefill & 0xFFFF) : static_cast<uint32_t>(c.words[w][0] * 8);
            const uint32_t hi = c.words[w][1] < 0 ? (prefill >> 16) : static_cast<uint32_t>(c.words[w][1] * 8);
            EXPECT_EQ(f.blockSlots[w], lo | (hi << 16)) << "word " << w;
        }
        // Mode 7 alone fills six more words. The second one, {6, 7}, is 48 in the low half and 56
        // in the high half.
        if (c.packingMode == 7) {
            const int extra[6][2] = {{0, 1}, {6, 7}, {2, 3}, {8, 9}, {4, 5}, {10, 11}};
            for (int w = 0; w < 6; ++w)
                EXPECT_EQ(f.blockSlots[4 + w], static_cast<uint32_t>(extra[w][0] * 8 | (extra[w][1] * 8) << 16));
        } else {
            // Every other mode must leave words 4 to 9 untouched.
            for (int w = 4; w < 10; ++w) EXPECT_EQ(f.blockSlots[w], prefill) << "word " << w;
        }
    }
}

TEST(FormatterTest, ReinitialisingFromMode3ToMode2KeepsMode3Parts) {
    // One formatter is used twice on purpose. Initialize does not clear the slots, so the halves
    // that mode 2 skips still hold what mode 3 wrote; the result depends on the earlier call.
    CDCTInputFormatter f;
    FormatterInfo_t info;
    info.packingMode = 3;
    ASSERT_EQ(f.Initialize(&info), 0);
    info.packingMode = 2;
    ASSERT_EQ(f.Initialize(&info), 0);
    EXPECT_EQ(f.blockSlots[0], 0u | (8u << 16));
    EXPECT_EQ(f.blockSlots[1], 16u | (24u << 16));  // mode 3's lower luma pair
    EXPECT_EQ(f.blockSlots[2], 24u | (56u << 16));  // Cb block 3, mode 3's high half (7)
    EXPECT_EQ(f.blockSlots[3], 16u | (40u << 16));  // Cr block 2, mode 3's high half (5)
}

// The table is indexed with negative values too, from kClipTable8Min up, so a caller can clamp
// with one lookup and no branch.
TEST(FormatterTest, ClipTable8) {
    EXPECT_EQ(ClipTable8[kClipTable8Min], 0);
    EXPECT_EQ(ClipTable8[-1], 0);
    EXPECT_EQ(ClipTable8[0], 0);
    EXPECT_EQ(ClipTable8[128], 128);
    EXPECT_EQ(ClipTable8[255], 255);
    EXPECT_EQ(ClipTable8[256], 255);
    EXPECT_EQ(ClipTable8[kClipTable8Max], 255);
    for (int i = kClipTable8Min; i <= kClipTable8Max; ++i)
        ASSERT_EQ(ClipTable8[i], i < 0 ? 0 : (i > 255 ? 255 : i)) << i;
    // Every int16_t sample indexes it within range through (s + 32) >> 6.
    EXPECT_GE((-32768 + 32) >> 6, kClipTable8Min);
    // The extremes work out as (-32768 + 32) >> 6 = -512 and (32767 + 32) >> 6 = 512, so the table
    // has to reach at least that far on both sides.
    EXPECT_LE((32767 + 32) >> 6, kClipTable8Max);
}

TEST(InputFormatterTest, InitializeCopiesAndMarksReady) {
    CDCTInputFormatter f;
    const FormatterInfo_t info = DistinctInfo();
    EXPECT_EQ(f.Initialize(&info), 0);
    EXPECT_EQ(f.ready, 1u);
    EXPECT_EQ(f.samplingCode, 32u);
    // The base versions accept null buffers and answer 0; real work is left to derived classes.
    EXPECT_EQ(f.FormatBlocks(nullptr, nullptr, 0, 1, nullptr), 0);
    EXPECT_EQ(f.FormatLines(nullptr, nullptr, 0, 1, nullptr), 0);
}

TEST(InputFormatterTest, NullRecordIsRefusedWithoutChange) {
    CDCTInputFormatter f;
    EXPECT_EQ(f.Initialize(nullptr), kFormatterNullPointer);
    EXPECT_EQ(f.ready, 0u);
}

struct OutputInitCase {
    uint16_t width;
    size_t luma, chroma;
};

TEST(OutputFormatterTest, InitializeSizesAlignedLineBuffers) {
    // The sizes follow width + 80 for luma and width / 2 rounded down, + 80, for chroma. Width 33
    // gives 113 and 16 + 80 = 96; width 0 still gets 80 bytes each.
    const OutputInitCase cases[] = {{720, 800, 440}, {0, 80, 80}, {33, 113, 96}, {1920, 2000, 1040}};
    CDCTOutputFormatter f;  // one formatter, resized from case to case
    for (const OutputInitCase& c : cases) {
        SCOPED_TRACE(c.width);
        FormatterInfo_t info;
        info.frameWidth = c.width;
        ASSERT_EQ(f.Initialize(&info), 0);
        EXPECT_EQ(f.ready, 1u);
        ASSERT_TRUE(f.HasLineBuffers());
        EXPECT_EQ(f.CheckLineBuffers(), 0);
        EXPECT_EQ(f.lumaLine.bytes(), c.luma);
        EXPECT_EQ(f.cbLine.bytes(), c.chroma);
        EXPECT_EQ(f.crLine.bytes(), c.chroma);
        for (uint8_t* view : {f.lumaLineAligned, f.cbLineAligned, f.crLineAligned})
            EXPECT_EQ(reinterpret_cast<uintptr_t>(view) % 16, 0u);
        // The whole buffer behind each view is usable (ASan checks the bounds).
        std::memset(f.lumaLineAligned, 0x5A, c.luma);
        // bytes() counts from the aligned view, so the full count may be written starting there.
        std::memset(f.cbLineAligned, 0x5A, c.chroma);
        std::memset(f.crLineAligned, 0x5A, c.chroma);
    }
}

TEST(OutputFormatterTest, FailedLineBuffersNullEveryViewAndLineOpsRefuse) {
    // The three rounds make a different one of the three buffer allocations fail, so both a total
    // and a partial failure are covered.
    for (int failAt = 0; failAt < 3; ++failAt) {
        SCOPED_TRACE(failAt);
        CDCTOutputFormatter f;
        FormatterInfo_t info;
        info.frameWidth = 720;
        ASSERT_EQ(f.Initialize(&info), 0);
        ASSERT_TRUE(f.HasLineBuffers());
        info.frameWidth = 360;  // new sizes: every buffer is taken anew
        SetAlignedAllocFailAfter(failAt);
        const FormatterResult r = f.Initialize(&info);
        // The hook is global, so it is switched off before anything is checked. A failing
        // assertion then cannot leave it on for later tests.
        SetAlignedAllocFailAfter(-1);
        EXPECT_EQ(r, kFormatterNoLineBuffers);
        EXPECT_EQ(f.ready, 1u);  // block operations need no line buffers
        EXPECT_EQ(f.frameWidth, 360);
        // One missing buffer nulls all three views, including those whose allocation worked, so no
        // caller sees a half-usable set.
        EXPECT_EQ(f.lumaLineAligned, nullptr);
        EXPECT_EQ(f.cbLineAligned, nullptr);
        EXPECT_EQ(f.crLineAligned, nullptr);
        EXPECT_FALSE(f.HasLineBuffers());
        EXPECT_EQ(f.CheckLineBuffers(), kFormatterNoLineBuffers);
        // A later Initialize that succeeds restores the views.
        ASSERT_EQ(f.Initialize(&info), 0);
        EXPECT_TRUE(f.HasLineBuffers());
        // 360 + 80 = 440: the buffer follows the new width, not the earlier 720.
        EXPECT_EQ(f.lumaLine.bytes(), 440u);
    }
}

TEST(OutputFormatterTest, SameWidthKeepsTheBuffers) {
    CDCTOutputFormatter f;
    FormatterInfo_t info;
    info.frameWidth = 720;
    ASSERT_EQ(f.Initialize(&info), 0);
    uint8_t* luma = f.lumaLineAligned;
    // With allocation blocked, success proves that an unchanged width takes no new memory; the
    // pointer check below confirms the view did not move.
    SetAlignedAllocFailAfter(0);  // any new allocation would fail
    EXPECT_EQ(f.Initialize(&info), 0);
    SetAlignedAllocFailAfter(-1);
    EXPECT_EQ(f.lumaLineAligned, luma);
}

TEST(OutputFormatterTest, BaseOperationsDoNothing) {
    CDCTOutputFormatter f;
    EXPECT_EQ(f.FormatBlocks(nullptr, nullptr, 0, 1, nullptr), 0);
    EXPECT_EQ(f.Reserved(), 0);
    EXPECT_EQ(f.FormatLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr), 0);
    EXPECT_EQ(f.FormatSemiPlanarLines(nullptr, nullptr, nullptr, 0, 1, nullptr), 0);
    EXPECT_EQ(f.Initialize(nullptr), kFormatterNullPointer);
    EXPECT_EQ(f.ready, 0u);
}

// A layout class with a colour member, as the YCbCr output classes build it.
class MemberFormatter : public CDCTOutputFormatter {
public:
    // The same record goes to the outer formatter and to its member in one call, and the answer is
    // the outer one's buffer result.
    FormatterResult Initialize(const FormatterInfo_t* info) override { return InitializeWithMember(info, member); }
    CDCTInputFormatter member;  // any Formatter will do
};

TEST(OutputFormatterTest, InitializeWithMemberFormatsBothAndPassesOnTheBufferResult) {
    MemberFormatter f;
    FormatterInfo_t info = DistinctInfo();
    EXPECT_EQ(f.Initialize(&info), 0);
    EXPECT_EQ(f.ready, 1u);
    EXPECT_EQ(f.member.colorFamily, 8u);
    EXPECT_EQ(f.member.blockSlots[2], f.blockSlots[2]);
    EXPECT_TRUE(f.HasLineBuffers());
    // The width has to change here, or the old buffers would be kept and the blocked allocation
    // would never be reached.
    info.frameWidth = 100;
    SetAlignedAllocFailAfter(0);
    EXPECT_EQ(f.Initialize(&info), kFormatterNoLineBuffers);
    SetAlignedAllocFailAfter(-1);
    EXPECT_EQ(f.ready, 1u);
    // The member has the new width although the call reported failure, so a buffer failure does
    // not stop the member being formatted.
    EXPECT_EQ(f.member.frameWidth, 100);
    EXPECT_FALSE(f.HasLineBuffers());
}

TEST(BlockPlacementRecordTest, FieldsAreSeparateAndDefaultToZero) {
    BlockPlacementRecord r;
    EXPECT_EQ(r.partialRow, 0u);
    EXPECT_EQ(r.edgeFlag, 0u);
    EXPECT_EQ(r.wideFlag, 0);
    EXPECT_EQ(r.singleBuffer, 0);
    EXPECT_EQ(r.planePointers[BlockPlacementRecord::kLowBitsPlane], nullptr);
    EXPECT_EQ(r.v210Phase, 0u);
    // The encoder's right-edge flag and the packed-plane flag are two distinct bytes.
    r.wideFlag = 1;
    EXPECT_EQ(r.singleBuffer, 0);
    EXPECT_NE(offsetof(BlockPlacementRecord, wideFlag), offsetof(BlockPlacementRecord, singleBuffer));
}

}  // namespace

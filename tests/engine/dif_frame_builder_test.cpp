#include "dv/engine/dif_frame_builder.h"

#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/engine_dif_checks.h"

namespace {

using enginetest::CheckDifFrame;
using enginetest::DifVariant;

class TemplateFrame : public ::testing::TestWithParam<DifVariant> {};

TEST_P(TemplateFrame, EveryBlockMatchesTheDifModel) {
    const DifVariant v = GetParam();
    DIFFrameBuilder builder;
    std::unique_ptr<uint8_t[]> frame(builder.BuildFrame(v.system, v.apt, v.fifty));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(builder.frameBytes, static_cast<int32_t>(enginetest::ExpectedFrameBytes(v.system, v.fifty)));
    EXPECT_TRUE(CheckDifFrame(frame.get(), static_cast<size_t>(builder.frameBytes), v, true));
    // The decoder's probes: STYPE in byte 451, APT in byte 4.
    EXPECT_EQ(frame[451] & 0x1F, v.fifty ? 4 : 0);
    EXPECT_EQ(frame[4] & 7, v.apt ? 1 : 0);
    EXPECT_EQ(frame[0], 0x1F);
    EXPECT_EQ(frame[1], 0x07);
    EXPECT_EQ(frame[2], 0x00);
    // The free video bytes hold the fixed filler.
    const uint8_t* video = frame.get() + 7 * 80;
    for (int i : {9, 17, 23, 31, 37, 45, 51, 59, 65, 69, 75, 79}) EXPECT_EQ(video[i], DIFFrameBuilder::kVideoFiller);
}

INSTANTIATE_TEST_SUITE_P(AllKinds, TemplateFrame,
                         ::testing::Values(DifVariant{1, false, false}, DifVariant{1, true, false},
                                           DifVariant{2, false, false}, DifVariant{2, true, false},
                                           DifVariant{1, false, true}, DifVariant{1, true, true},
                                           DifVariant{2, false, true}, DifVariant{2, true, true}));

TEST(TemplateFrame, KnownBytesOfTheCommonVariants) {
    DIFFrameBuilder b525;
    std::unique_ptr<uint8_t[]> f525(b525.BuildFrame(1, 0, 0));
    ASSERT_NE(f525, nullptr);
    const uint8_t hdr525[5] = {0x3F, 0xF8, 0x78, 0x78, 0x78};
    for (int s = 0; s < 10; ++s) {
        EXPECT_EQ(std::memcmp(f525.get() + s * 12000 + 3, hdr525, 5), 0) << s;
        EXPECT_EQ(f525[s * 12000 + 80 + 3], s < 5 ? 0x80 : 0x00) << s;  // SSYB 0 ID0
    }
    EXPECT_EQ(f525[451], 0xC0);
    EXPECT_EQ(f525[5 * 80 + 56], 0xFC);  // VSC byte 3
    // ID2 of the last video block of a sequence.
    EXPECT_EQ(f525[149 * 80 + 2], 134);

    DIFFrameBuilder b625;
    std::unique_ptr<uint8_t[]> f625(b625.BuildFrame(7, 5, 0));  // any system but 1 is 625/50
    ASSERT_NE(f625, nullptr);
    EXPECT_EQ(b625.frameBytes, 144000);
    const uint8_t hdr625[5] = {0xBF, 0x69, 0x79, 0x79, 0x79};
    EXPECT_EQ(std::memcmp(f625.get() + 3, hdr625, 5), 0);
    EXPECT_EQ(f625[80 + 3], 0x90);
    EXPECT_EQ(f625[6 * 12000 + 80 + 3], 0x10);
    EXPECT_EQ(f625[451], 0xE0);

    DIFFrameBuilder b50;
    std::unique_ptr<uint8_t[]> f50(b50.BuildFrame(2, 1, 1));
    ASSERT_NE(f50, nullptr);
    EXPECT_EQ(b50.frameBytes, 288000);
    EXPECT_EQ(f50[451], 0xE4);
    // The second channel repeats the first with FSC set and sequence numbers from 0.
    for (size_t i = 0; i < 144000; ++i) {
        const size_t blockByte = i % 80;
        const uint8_t want = blockByte == 1 ? static_cast<uint8_t>(f50[i] | 0x08) : f50[i];
        if (f50[144000 + i] != want) {
            ADD_FAILURE() << "byte " << i;
            break;
        }
    }
}

TEST(TemplateFrame, ShuffleMapAndStandaloneSteps) {
    DIFFrameBuilder b;
    std::unique_ptr<uint8_t[]> f(b.BuildFrame(1, 0, 0));
    ASSERT_NE(f, nullptr);
    ASSERT_NE(b.shuffleMap, nullptr);
    // Sequence 3, segment 4, macroblock 0: superblock row (3 + 2) mod 10, column 2, number 4.
    const uint8_t* e = b.shuffleMap + 3 * 405 + (5 * 4 + 0) * 3;
    EXPECT_EQ(e[0], 5);
    EXPECT_EQ(e[1], 2);
    EXPECT_EQ(e[2], 4);
    EXPECT_EQ(b.AllocateSection(33), 0);
    EXPECT_EQ(b.AllocateSection(DIFFrameBuilder::kSectionAudio), 1);
    const int32_t bad[1] = {5};
    EXPECT_EQ(b.AssembleFrame(bad, 1), 0);
    // The subcode step's extra value goes into ID1 of SSYBs 0, 3, 6 and 9.
    b.FillSubcodeSection(0, 2);
    EXPECT_EQ(b.subcodeSection[1], 0x20);
    EXPECT_EQ(b.subcodeSection[8 + 1], 0x01);
    EXPECT_EQ(b.subcodeSection[24 + 1], 0x23);
    // Rebuilding with a larger geometry on the same builder stays inside its buffers.
    std::unique_ptr<uint8_t[]> g(b.BuildFrame(2, 1, 1));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(CheckDifFrame(g.get(), 288000, DifVariant{2, true, true}, true));
}

}  // namespace

// The line-mapping adapter: negotiation results, the kernel families on canary-guarded host
// buffers, and the refusals of host sizes that cannot hold a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "component/lm_transmogrifier.h"
#include "formatters/aligned_alloc.h"
#include "tests/support/transmogrifier_support.h"

namespace {

using namespace transmog_test;

constexpr uint32_t kRow = 1440;  // 720 pixels of 8-bit 4:2:2

class LMAdapter : public ::testing::Test {
protected:
    zmkhost::HostPtr host = zmkhost::CreateHost();
    CLMTransmogrifier t{nullptr};
    ZmkPtr<HostBufferDescriptor> codec = host->NewBufferDescriptor();

    CodecResult Negotiate(const CompInfo_t& rec, const RasterSpec& spec, uint32_t mode) {
        auto c = MakeCompressed(*host, rec);
        auto r = MakeRaster(*host, spec);
        return t.SetDataFormats(c.Get(), r.Get(), mode, &rec);
    }
    CodecResult Map(GuardedBuffer& buf, uint32_t row, uint32_t gap, std::optional<uint32_t> bytes,
                    uint32_t blanking = 0) {
        auto d = MakeBuffer(*host, {buf.data(), row, gap, bytes, blanking});
        return t.TransformToCodec(d.Get(), codec.Get());
    }
    CodecResult Back() { return t.TransformFromCodec(codec.Get(), nullptr); }
    View CodecView() { return ReadView(codec.Get()); }
};

// ---------------------------------------------------------------------------------------------
// Negotiation.

TEST_F(LMAdapter, NegotiationResults) {
    const CompInfo_t& ntsc = DVRecord(140, 2);
    EXPECT_EQ(Negotiate(ntsc, {.fieldOrder = 2048}, 2), 26u);
    EXPECT_EQ(Negotiate(ntsc, {.signalStandard = 8, .fieldOrder = 8}, 2), 40u);
    EXPECT_EQ(Negotiate(ntsc, {.geometry = 3}, 2), 17u);
    EXPECT_EQ(t.workBuffer, nullptr);  // refused before any allocation
    ASSERT_EQ(Negotiate(ntsc, {.fieldOrder = 8}, 2), 0u);
    EXPECT_EQ(t.blankingLines, 5u);
    EXPECT_EQ(t.workBufferBytes, 1440u * 480);
    ASSERT_EQ(Negotiate(ntsc, {.fieldOrder = 8, .geometry = 1}, 2), 0u);
    EXPECT_EQ(t.blankingLines, 0u);

    // The work buffer of component type 64 at 720 x 240 x 2.
    ASSERT_EQ(Negotiate(ntsc, {.componentType = 64, .fieldOrder = 8}, 1), 0u);
    EXPECT_EQ(t.workBufferBytes, 864000u);

    SetAlignedAllocFailAfter(0);
    EXPECT_EQ(Negotiate(ntsc, {.fieldOrder = 8}, 2), 2u);
    SetAlignedAllocFailAfter(-1);
    EXPECT_EQ(t.workBuffer, nullptr);
}

TEST_F(LMAdapter, CustomPictureResults) {
    auto compressed = host->NewDataFormat();
    compressed->SetProperty(kSignalStandardKey, static_cast<DF_SignalStandard_t>(1024));
    compressed->SetProperty(kPictureWidthKey, 1280u);
    compressed->SetProperty(kPictureHeightKey, 720u);
    compressed->SetProperty(kFieldCountKey, 1u);
    auto run = [&](uint32_t res, uint32_t order, uint32_t geometry) {
        auto r = MakeRaster(*host, {.resolution = res, .signalStandard = 1024, .fieldOrder = order,
                                    .geometry = geometry});
        return t.SetDataFormats(compressed.Get(), r.Get(), 2, nullptr);
    };
    EXPECT_EQ(run(3, 4, 1), 13u);
    EXPECT_NE(t.workBuffer, nullptr);  // allocated before the resolution is refused
    EXPECT_EQ(run(2, 4, 1), 16u);
    EXPECT_EQ(run(1, 4, 2), 17u);  // a synthesised row is not standard definition
    EXPECT_EQ(t.blankingLines, 0u);

    // 2^31-byte rows of 8 lines: the size is 2^34 bytes, not its 32-bit remainder 0.
    compressed->SetProperty(kPictureWidthKey, 1u << 30);
    compressed->SetProperty(kPictureHeightKey, 8u);
    EXPECT_EQ(run(1, 64, 1), 2u);
    EXPECT_EQ(t.workBuffer, nullptr);
}

TEST_F(LMAdapter, DisagreeingCompressedAttributeAnswers23) {
    const CompInfo_t& rec = DVRecord(140, 2);
    auto c = MakeCompressed(*host, rec);
    c->SetProperty(kPictureHeightKey, 243u);
    auto r = MakeRaster(*host, {});
    EXPECT_EQ(t.SetDataFormats(c.Get(), r.Get(), 2, &rec), 23u);
    EXPECT_EQ(t.forwardKernel, nullptr);
}

TEST_F(LMAdapter, DirectGeometryUsesTheHostView) {
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.fieldOrder = 1, .geometry = 4}, 2), 0u);
    EXPECT_EQ(t.workBuffer, nullptr);
    GuardedBuffer frame(kRow * 480);
    ASSERT_EQ(Map(frame, kRow, 0, kRow * 480), 0u);
    EXPECT_EQ(CodecView().data, frame.data());
    EXPECT_EQ(CodecView().bytes, kRow * 480);
    EXPECT_EQ(Back(), 0u);
    // A size that cannot hold the frame.
    EXPECT_EQ(Map(frame, kRow, 0, kRow * 479), 1u);
}

// ---------------------------------------------------------------------------------------------
// Family A (two field blocks).

// 525/60 DV on the two-field raster {2, 2, 243, 720, 1, 8, 1, 5, 21, 283}: S1 = S2 = 2, D = 4.
TEST_F(LMAdapter, InPlaceFieldBlocks525) {
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.fieldOrder = 8}, 2), 0u);
    const uint32_t HR = 1600, HG = 3 * HR + 48, block = 248 * HR;
    GuardedBuffer buf(2 * block + HG);
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t l = 0; l < 248; ++l)
            TagLine(buf.data() + b * (block + HG) + l * HR, kRow, b, l);
    ASSERT_EQ(Map(buf, HR, HG, uint32_t(buf.size())), 0u);
    View v = CodecView();
    EXPECT_EQ(v.data, buf.data() + 7 * HR);
    EXPECT_EQ(v.rowBytes, HR);
    EXPECT_EQ(v.gap, HG + 8 * HR);
    EXPECT_EQ(v.bytes, buf.size() - 8 * HR);
    // The codec's field 2 starts at line 7 of the second block.
    EXPECT_EQ(v.data + 240 * HR + v.gap, buf.data() + block + HG + 7 * HR);

    ASSERT_EQ(Back(), 0u);
    for (uint32_t b = 0; b < 2; ++b) {
        for (uint32_t l = 0; l < 248; ++l) {
            const uint8_t* p = buf.data() + b * (block + HG) + l * HR;
            const bool black = l < 7 || l == 247;
            EXPECT_EQ(black ? IsBlackYuv8(p, kRow) : HasTag(p, kRow, b, l), true)
                << "block " << b << " line " << l;
        }
    }
    EXPECT_TRUE(buf.Intact());
}

// 625/50 DV on {8, 2, 288, 720, 1, 4, 1, 8, 23, 336}: S1 = 0, S2 = -1, D = -1.
TEST_F(LMAdapter, CopyInFieldBlocks625) {
    ASSERT_EQ(Negotiate(DVRecord(140, 8), {.signalStandard = 8, .fieldOrder = 4}, 1), 0u);
    const uint32_t HR = kRow, blockLines = 296;
    GuardedBuffer buf(2 * blockLines * HR);
    for (uint32_t b = 0; b < 2; ++b)
        for (uint32_t l = 0; l < blockLines; ++l)
            TagLine(buf.line(HR, b * blockLines + l), kRow, b, l);
    ASSERT_EQ(Map(buf, HR, 0, uint32_t(buf.size())), 0u);
    View v = CodecView();
    ASSERT_EQ(v.data, t.workBuffer);
    EXPECT_EQ(v.rowBytes, kRow);
    EXPECT_EQ(v.gap, 0u);
    EXPECT_EQ(v.bytes, kRow * 576);
    EXPECT_EQ(v.blanking, 0u);
    // Field 1: the block's 288 picture lines; field 2: one black line, then 287 host lines.
    for (uint32_t l = 0; l < 288; ++l)
        ASSERT_TRUE(HasTag(v.data + l * kRow, kRow, 0, 8 + l)) << l;
    EXPECT_TRUE(IsBlackYuv8(v.data + 288 * kRow, kRow));
    for (uint32_t l = 1; l < 288; ++l)
        ASSERT_TRUE(HasTag(v.data + (288 + l) * kRow, kRow, 1, 8 + l - 1)) << l;
    EXPECT_TRUE(buf.Intact());
}

// Decoding the same layout copies back; a host stride wider than the packed codec rows copies
// a picture row per line instead of skipping the copy.
TEST_F(LMAdapter, CopyOutFieldBlocksWithWideHostStride) {
    ASSERT_EQ(Negotiate(DVRecord(140, 8), {.signalStandard = 8, .fieldOrder = 4}, 2), 0u);
    const uint32_t HR = 1500, blockLines = 296;
    GuardedBuffer buf(2 * blockLines * HR, 0x33);
    ASSERT_EQ(Map(buf, HR, 0, uint32_t(buf.size())), 0u);
    View v = CodecView();
    ASSERT_EQ(v.rowBytes, kRow);
    for (uint32_t l = 0; l < 576; ++l) TagLine(v.data + l * kRow, kRow, 9, l);  // the "decode"
    ASSERT_EQ(Back(), 0u);
    for (uint32_t b = 0; b < 2; ++b) {
        for (uint32_t l = 0; l < blockLines; ++l) {
            const uint8_t* p = buf.line(HR, b * blockLines + l);
            bool ok;
            if (l < 8) ok = IsBlackYuv8(p, kRow);                       // blanking
            else if (b == 0) ok = HasTag(p, kRow, 9, l - 8);             // n = 0
            else if (l < 295) ok = HasTag(p, kRow, 9, 288 + 1 + l - 8);  // n = 1
            else ok = IsBlackYuv8(p, kRow);                              // below the picture
            EXPECT_TRUE(ok) << "block " << b << " line " << l;
            EXPECT_EQ(p[kRow], 0x33);  // the padding of each host row stays
        }
    }
    EXPECT_TRUE(buf.Intact());
}

// Blanking lines are carried when the host says they hold content and n reaches them.
TEST_F(LMAdapter, CopyInCarriesHostBlankingLines) {
    // A raster geometry with 0 blanking lines (type 1) and a shifted compressed picture:
    // hostValue2 = 3 makes S1 = -3, S2 = -4 (D = -7) on {8, 2, 288, ..., 23, 336}.
    const CompInfo_t& rec = DVRecord(140, 8);
    auto c = MakeCompressed(*host, rec);
    c->SetProperty(kHostValue2Key, 3u);
    auto r = MakeRaster(*host, {.signalStandard = 8, .fieldOrder = 4, .geometry = 2});
    ASSERT_EQ(t.SetDataFormats(c.Get(), r.Get(), 1, &rec), 0u);
    GuardedBuffer buf(2 * 296 * kRow);
    for (uint32_t l = 0; l < 2 * 296; ++l) TagLine(buf.line(kRow, l), kRow, 0, l);
    // Field 1: n = 3 < BL = 8: black lines, nothing carried even with the flag.
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size()), 1), 0u);
    const uint8_t* wb = CodecView().data;
    for (uint32_t l = 0; l < 3; ++l) EXPECT_TRUE(IsBlackYuv8(wb + l * kRow, kRow));
    EXPECT_TRUE(HasTag(wb + 3 * kRow, kRow, 0, 8));
    // hostValue2 = 10: n = 10 and 11 >= 8: blanking lines carried, k = 2 and 3 black lines.
    c->SetProperty(kHostValue2Key, 10u);
    ASSERT_EQ(t.SetDataFormats(c.Get(), r.Get(), 1, &rec), 0u);
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size()), 1), 0u);
    wb = CodecView().data;
    EXPECT_TRUE(IsBlackYuv8(wb + 1 * kRow, kRow));
    for (uint32_t l = 0; l < 8; ++l) EXPECT_TRUE(HasTag(wb + (2 + l) * kRow, kRow, 0, l)) << l;
    EXPECT_TRUE(HasTag(wb + 10 * kRow, kRow, 0, 8));
    EXPECT_TRUE(HasTag(wb + 287 * kRow, kRow, 0, 8 + 277));  // 278 picture lines fill the rest
    EXPECT_TRUE(buf.Intact());
}

// S1 and S2 of opposite signs with D < 0: the first field's region starts inside the picture
// (its own offset is negative) and never reads above the block.
TEST_F(LMAdapter, NegativeBlockOffsetStartsInsideThePicture) {
    const CompInfo_t& rec = DVRecord(140, 2);
    auto c = MakeCompressed(*host, rec);
    c->SetProperty(kHostValue3Key, 7u);  // S1 = 2, S2 = -5, D = -3
    auto r = MakeRaster(*host, {.fieldOrder = 4});
    ASSERT_EQ(t.SetDataFormats(c.Get(), r.Get(), 1, &rec), 0u);
    GuardedBuffer buf(2 * 248 * kRow);
    for (uint32_t l = 0; l < 2 * 248; ++l) TagLine(buf.line(kRow, l), kRow, 0, l);
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size())), 0u);
    const uint8_t* wb = CodecView().data;
    for (uint32_t l = 0; l < 240; ++l) ASSERT_TRUE(HasTag(wb + l * kRow, kRow, 0, 7 + l)) << l;
    for (uint32_t l = 0; l < 5; ++l) EXPECT_TRUE(IsBlackYuv8(wb + (240 + l) * kRow, kRow));
    for (uint32_t l = 5; l < 240; ++l)
        ASSERT_TRUE(HasTag(wb + (240 + l) * kRow, kRow, 0, 248 + l)) << l;
    EXPECT_TRUE(buf.Intact());
}

// ---------------------------------------------------------------------------------------------
// Families B and C (frame rasters).

TEST_F(LMAdapter, OneBlockInPlaceAndCopy) {
    // 525/60 interlaced into {2, 2, 243, 720, 1, 1, 1, 5, 21, 283}: BL x RF = 10, D = 4.
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.fieldOrder = 1}, 2), 0u);
    GuardedBuffer buf(496 * kRow);
    for (uint32_t l = 0; l < 496; ++l) TagLine(buf.line(kRow, l), kRow, 1, l);
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size())), 0u);
    EXPECT_EQ(CodecView().data, buf.data() + 14 * kRow);
    EXPECT_EQ(CodecView().bytes, 482u * kRow);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t l = 0; l < 496; ++l)
        EXPECT_TRUE(l < 14 || l >= 494 ? IsBlackYuv8(buf.line(kRow, l), kRow)
                                       : HasTag(buf.line(kRow, l), kRow, 1, l))
            << l;

    // 625/50 into {8, 2, 288, 720, 1, 2, 1, 8, 23, 336}: D = -1, copy-in of 576 lines.
    ASSERT_EQ(Negotiate(DVRecord(140, 8), {.signalStandard = 8, .fieldOrder = 2}, 1), 0u);
    GuardedBuffer pal(592 * kRow);
    for (uint32_t l = 0; l < 592; ++l) TagLine(pal.line(kRow, l), kRow, 2, l);
    ASSERT_EQ(Map(pal, kRow, 0, uint32_t(pal.size())), 0u);
    const uint8_t* wb = CodecView().data;
    EXPECT_TRUE(IsBlackYuv8(wb, kRow));
    for (uint32_t l = 1; l < 576; ++l) ASSERT_TRUE(HasTag(wb + l * kRow, kRow, 2, 16 + l - 1)) << l;
    EXPECT_TRUE(buf.Intact() && pal.Intact());
}

TEST_F(LMAdapter, OrderSixtyFourBehavesLikeOneBlock) {
    const CompInfo_t& rec = DVRecord(143, 2);  // 480 progressive lines, first line 45
    ASSERT_EQ(Negotiate(rec, {.fieldOrder = 64}, 2), 0u);
    GuardedBuffer buf(496 * kRow);
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size())), 0u);
    // {2, 1, 486, 720, 1, 64, 1, 10, 41, 0}: D = 4, the picture from line 14.
    EXPECT_EQ(CodecView().data, buf.data() + 14 * kRow);
    ASSERT_EQ(Back(), 0u);
    EXPECT_TRUE(IsBlackYuv8(buf.line(kRow, 13), kRow));
    EXPECT_TRUE(IsBlackYuv8(buf.line(kRow, 494), kRow));
    EXPECT_FALSE(IsBlackYuv8(buf.line(kRow, 14), kRow));
    EXPECT_TRUE(buf.Intact());
}

TEST_F(LMAdapter, HalfBlocksOfAProgressiveFrame) {
    // 525/60 progressive into {2, 1, 486, 720, 1, 256, 1, 10, 41, 0}: S1 = 4, D = 4;
    // half blocks of 5 + 2 + 240 + 1 lines.
    ASSERT_EQ(Negotiate(DVRecord(143, 2), {.fieldOrder = 256}, 2), 0u);
    const uint32_t HG = 2 * kRow, half = 248 * kRow;
    GuardedBuffer buf(2 * half + HG);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t l = 0; l < 248; ++l) TagLine(buf.data() + h * (half + HG) + l * kRow, kRow, h, l);
    ASSERT_EQ(Map(buf, kRow, HG, uint32_t(buf.size())), 0u);
    View v = CodecView();
    EXPECT_EQ(v.data, buf.data() + 7 * kRow);
    EXPECT_EQ(v.gap, HG + 8 * kRow);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t h = 0; h < 2; ++h)
        for (uint32_t l = 0; l < 248; ++l) {
            const uint8_t* p = buf.data() + h * (half + HG) + l * kRow;
            EXPECT_TRUE(l < 7 || l == 247 ? IsBlackYuv8(p, kRow) : HasTag(p, kRow, h, l)) << h << " " << l;
        }

    // 625/50 progressive into {8, 1, 576, 720, 1, 128, 1, 16, 45, 0}: D = -1; order 128 gives
    // the second half the black line: half regions of 288 lines.
    ASSERT_EQ(Negotiate(DVRecord(143, 8), {.signalStandard = 8, .fieldOrder = 128}, 2), 0u);
    GuardedBuffer pal(2 * 296 * kRow, 0x44);
    ASSERT_EQ(Map(pal, kRow, 0, uint32_t(pal.size())), 0u);
    uint8_t* wb = CodecView().data;
    for (uint32_t l = 0; l < 576; ++l) TagLine(wb + l * kRow, kRow, 7, l);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t l = 0; l < 296; ++l) {
        const uint8_t* first = pal.line(kRow, l);
        const uint8_t* second = pal.line(kRow, 296 + l);
        EXPECT_TRUE(l < 8 ? IsBlackYuv8(first, kRow) : HasTag(first, kRow, 7, l - 8)) << l;
        EXPECT_TRUE(l < 8 || l == 295 ? IsBlackYuv8(second, kRow)
                                      : HasTag(second, kRow, 7, 288 + 1 + l - 8))
            << l;
    }
    EXPECT_TRUE(buf.Intact() && pal.Intact());
}

// ---------------------------------------------------------------------------------------------
// Reduced sizes.

TEST_F(LMAdapter, HalfSizeInPlaceAndCopyOut) {
    // {2, 1, 243, 360, 2, 16, 1, 5, 21, 283}: s = S1 = 2; the picture from line 7.
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.resolution = 2, .fieldOrder = 16}, 2), 0u);
    const uint32_t HR = 720;
    GuardedBuffer buf(248 * HR);
    for (uint32_t l = 0; l < 248; ++l) TagLine(buf.line(HR, l), HR, 3, l);
    ASSERT_EQ(Map(buf, 0, 0, uint32_t(buf.size())), 0u);  // row bytes default to 720
    EXPECT_EQ(CodecView().data, buf.data() + 7 * HR);
    EXPECT_EQ(CodecView().rowBytes, HR);
    EXPECT_EQ(CodecView().bytes, 240u * HR);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t l = 0; l < 248; ++l)
        EXPECT_TRUE(l < 7 || l == 247 ? IsBlackYuv8(buf.line(HR, l), HR) : HasTag(buf.line(HR, l), HR, 3, l));

    // {8, 1, 288, 360, 2, 32, 1, 8, 23, 336}: S2 = -1, D = -1: the codec works in packed
    // half-width rows; its line 0 lies above the raster's picture, line 1 goes to host line 8.
    ASSERT_EQ(Negotiate(DVRecord(140, 8), {.resolution = 2, .signalStandard = 8, .fieldOrder = 32}, 2), 0u);
    GuardedBuffer pal(296 * HR);
    ASSERT_EQ(Map(pal, HR, 0, uint32_t(pal.size())), 0u);
    View v = CodecView();
    EXPECT_EQ(v.data, t.workBuffer);
    EXPECT_EQ(v.rowBytes, 720u);
    for (uint32_t l = 0; l < 288; ++l) TagLine(v.data + l * 720, 720, 4, l);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t l = 0; l < 296; ++l)
        EXPECT_TRUE(l < 8 || l == 295 ? IsBlackYuv8(pal.line(HR, l), HR)
                                      : HasTag(pal.line(HR, l), HR, 4, l - 7))
            << l;
    EXPECT_TRUE(buf.Intact() && pal.Intact());
}

TEST_F(LMAdapter, QuarterSizes) {
    // {2, 1, 120, 180, 4, 16, 1, 5, 21, 283}: D = 4: the codec writes the work buffer at the
    // host stride; 120 lines go to host line 5.
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.resolution = 4, .fieldOrder = 16}, 2), 0u);
    const uint32_t HR = 400;
    GuardedBuffer buf(125 * HR, 0x66);
    ASSERT_EQ(Map(buf, HR, 0, uint32_t(buf.size())), 0u);
    View v = CodecView();
    EXPECT_EQ(v.data, t.workBuffer);
    EXPECT_EQ(v.rowBytes, HR);
    for (uint32_t l = 0; l < 120; ++l) TagLine(v.data + l * HR, 360, 5, l);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t l = 0; l < 125; ++l)
        EXPECT_TRUE(l < 5 ? IsBlackYuv8(buf.line(HR, l), 360) : HasTag(buf.line(HR, l), 360, 5, l - 5));

    // A host stride beyond what the work buffer holds: it grows to 120 rows of that stride.
    const uint32_t wideRow = 8000;
    GuardedBuffer wide(125 * wideRow);
    ASSERT_EQ(Map(wide, wideRow, 0, uint32_t(wide.size())), 0u);
    EXPECT_GE(t.workBufferBytes, 120u * wideRow);
    EXPECT_EQ(CodecView().data, t.workBuffer);
    ASSERT_EQ(Back(), 0u);
    EXPECT_TRUE(wide.Intact());

    // {8, 1, 144, 180, 4, 512, 1, 8, 45, 0} with 625 progressive (first line 44): S1 = -1;
    // 144 packed lines of 360 bytes, the first (ceiling of 1 / 4) above the picture.
    ASSERT_EQ(Negotiate(DVRecord(143, 8), {.resolution = 4, .signalStandard = 8, .fieldOrder = 512}, 2), 0u);
    GuardedBuffer pal(152 * 360);
    ASSERT_EQ(Map(pal, 360, 0, uint32_t(pal.size())), 0u);
    v = CodecView();
    EXPECT_EQ(v.rowBytes, 360u);
    EXPECT_EQ(v.bytes, 360u * 144);
    for (uint32_t l = 0; l < 144; ++l) TagLine(v.data + l * 360, 360, 6, l);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t l = 0; l < 152; ++l)
        EXPECT_TRUE(l < 8 || l == 151 ? IsBlackYuv8(pal.line(360, l), 360)
                                      : HasTag(pal.line(360, l), 360, 6, l - 7))
            << l;
    EXPECT_TRUE(buf.Intact() && pal.Intact());
}

// Decodes of one-block layouts: where each host line comes from after the copy back.
struct DecodeCase {
    const char* name;
    uint32_t id, standard;
    RasterSpec raster;
    uint32_t hostRow, hostLines;
    bool inPlace;
    int64_t codecLine0;  // in place: host line of codec line 0
    uint32_t codecRow;   // stride the codec is told
    // Host line l: -1 black, otherwise the codec line it holds (in place: its own line).
    int64_t (*source)(int64_t l);
};

TEST_F(LMAdapter, DecodeLayoutsOfEveryFamily) {
    const DecodeCase cases[] = {
        {"D+ full one-field", 140, 2, {.fieldOrder = 16}, 1440, 248, true, 7, 1440,
         [](int64_t l) -> int64_t { return l < 7 || l == 247 ? -1 : l; }},
        {"B- full frame", 140, 8, {.signalStandard = 8, .fieldOrder = 2}, 1440, 592, false, 0,
         1440, [](int64_t l) -> int64_t { return l < 16 || l == 591 ? -1 : l - 15; }},
        {"F+ half frame", 143, 2, {.resolution = 2, .fieldOrder = 512}, 720, 248, true, 7, 720,
         [](int64_t l) -> int64_t { return l < 7 || l == 247 ? -1 : l; }},
        {"F- half frame", 143, 8, {.resolution = 2, .signalStandard = 8, .fieldOrder = 1024}, 800,
         296, false, 0, 720, [](int64_t l) -> int64_t { return l < 8 ? -1 : l - 8; }},
        {"G- quarter field", 140, 8, {.resolution = 4, .signalStandard = 8, .fieldOrder = 32}, 360,
         152, false, 0, 360,
         [](int64_t l) -> int64_t { return l < 8 || l == 151 ? -1 : l - 7; }},
        {"H+ quarter frame", 143, 2, {.resolution = 4, .fieldOrder = 512}, 400, 125, false, 0, 400,
         [](int64_t l) -> int64_t { return l < 5 ? -1 : l - 5; }},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Negotiate(DVRecord(c.id, c.standard), c.raster, 2), 0u);
        const uint32_t pictureRow = t.DefaultRowBytes();
        GuardedBuffer buf(size_t(c.hostRow) * c.hostLines, 0x21);
        for (uint32_t l = 0; l < c.hostLines; ++l) TagLine(buf.line(c.hostRow, l), pictureRow, 1, l);
        ASSERT_EQ(Map(buf, c.hostRow, 0, uint32_t(buf.size())), 0u);
        View v = CodecView();
        EXPECT_EQ(v.rowBytes, c.codecRow);
        if (c.inPlace) {
            EXPECT_EQ(v.data, buf.line(c.hostRow, c.codecLine0));
        } else {
            ASSERT_EQ(v.data, t.workBuffer);
            EXPECT_LE(v.bytes, t.workBufferBytes);
            for (uint32_t l = 0; l < c.hostLines; ++l)
                if (c.source(l) >= 0) TagLine(v.data + c.source(l) * v.rowBytes, pictureRow, 2, uint32_t(c.source(l)));
        }
        ASSERT_EQ(Back(), 0u);
        for (uint32_t l = 0; l < c.hostLines; ++l) {
            const uint8_t* p = buf.line(c.hostRow, l);
            const int64_t from = c.source(l);
            const bool ok = from < 0 ? IsBlackYuv8(p, pictureRow)
                                     : HasTag(p, pictureRow, c.inPlace ? 1 : 2, uint32_t(from));
            EXPECT_TRUE(ok) << "host line " << l;
        }
        EXPECT_TRUE(buf.Intact());
    }
}

// ---------------------------------------------------------------------------------------------
// Component type 64 (8-bit plane plus a plane of 2-bit low parts).

TEST_F(LMAdapter, LowBitPlaneIsZeroedAndMainLinesCopiedBack) {
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.componentType = 64, .fieldOrder = 8}, 2), 0u);
    const uint32_t P = 360, N = 248, block = N * P + N * kRow;
    GuardedBuffer buf(2 * block, 0x77);
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size())), 0u);
    View v = CodecView();
    ASSERT_EQ(v.data, t.workBuffer);
    EXPECT_EQ(v.bytes, kRow * 480 + 480 * 720 / 2);
    // The codec's layout: per field H lines of P low bytes, then H main lines.
    for (uint32_t f = 0; f < 2; ++f)
        for (uint32_t l = 0; l < 240; ++l)
            TagLine(v.data + f * (240 * P + 240 * kRow) + 240 * P + l * kRow, kRow, 20 + f, l);
    ASSERT_EQ(Back(), 0u);
    for (uint32_t b = 0; b < 2; ++b) {
        const uint8_t* low = buf.data() + b * block;
        for (uint32_t i = 0; i < N * P; ++i) ASSERT_EQ(low[i], 0) << i;
        const uint8_t* main = low + N * P;
        for (uint32_t l = 0; l < N; ++l)
            EXPECT_TRUE(l < 7 || l == 247 ? IsBlackYuv8(main + l * kRow, kRow)
                                          : HasTag(main + l * kRow, kRow, 20 + b, l - 7))
                << b << " " << l;
    }
    EXPECT_TRUE(buf.Intact());
}

// A host stride wider than the packed row: the work buffer grows to hold what the codec is
// told (host stride x lines + low sections).
TEST_F(LMAdapter, WorkBufferGrowsToTheToldStride) {
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.componentType = 64, .fieldOrder = 8}, 1), 0u);
    ASSERT_EQ(t.workBufferBytes, 864000u);
    const uint32_t HR = 1600, N = 248, block = N * 360 + N * HR;
    GuardedBuffer buf(2 * block);
    ASSERT_EQ(Map(buf, HR, 0, uint32_t(buf.size())), 0u);
    View v = CodecView();
    EXPECT_EQ(v.rowBytes, HR);
    EXPECT_GE(t.workBufferBytes, uint64_t(HR) * 480 + 480 * 360);
    EXPECT_LE(v.bytes, t.workBufferBytes);
    EXPECT_EQ(v.data, t.workBuffer);
    EXPECT_TRUE(buf.Intact());

    SetAlignedAllocFailAfter(0);
    EXPECT_EQ(Map(buf, 1700, 0, std::nullopt), 2u);  // cannot grow: the frame is refused
    SetAlignedAllocFailAfter(-1);
}

// ---------------------------------------------------------------------------------------------
// Host sizes are outside input.

TEST_F(LMAdapter, HostSizesThatCannotHoldTheFrameAreRefused) {
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.fieldOrder = 8}, 2), 0u);
    const uint32_t full = 2 * 248 * kRow;
    GuardedBuffer buf(full - kRow);  // one line short of the second block
    std::vector<uint8_t> before(buf.data(), buf.data() + buf.size());
    EXPECT_EQ(Map(buf, kRow, 0, full - kRow), 1u);
    EXPECT_EQ(Back(), 1u);  // nothing mapped: nothing painted
    EXPECT_TRUE(std::equal(before.begin(), before.end(), buf.data()));
    // A gap that moves the second block past the end.
    EXPECT_EQ(Map(buf, kRow, 64, full - kRow), 1u);
    // A stride below one picture row.
    GuardedBuffer big(full);
    EXPECT_EQ(Map(big, kRow - 2, 0, full), 1u);
    // No data pointer.
    auto empty = MakeBuffer(*host, {nullptr, kRow, 0u, full, std::nullopt});
    EXPECT_EQ(t.TransformToCodec(empty.Get(), codec.Get()), 1u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), buf.data()));
    EXPECT_TRUE(buf.Intact() && big.Intact());

    // Encode copy-in from a buffer too small for the second field block.
    ASSERT_EQ(Negotiate(DVRecord(140, 8), {.signalStandard = 8, .fieldOrder = 4}, 1), 0u);
    GuardedBuffer pal(2 * 296 * kRow - 2 * kRow);
    EXPECT_EQ(Map(pal, kRow, 0, uint32_t(pal.size())), 1u);
    EXPECT_TRUE(pal.Intact());
}

TEST_F(LMAdapter, EachFrameReadsItsOwnAttributes) {
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.fieldOrder = 8}, 2), 0u);
    GuardedBuffer wide(2 * 248 * 2000);
    ASSERT_EQ(Map(wide, 2000, 0, uint32_t(wide.size()), 1), 0u);
    EXPECT_EQ(CodecView().rowBytes, 2000u);
    // The next frame gives neither row bytes nor size: the default stride, no size check.
    GuardedBuffer tight(2 * 248 * kRow);
    auto d = MakeBuffer(*host, {tight.data(), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_EQ(t.TransformToCodec(d.Get(), codec.Get()), 0u);
    EXPECT_EQ(CodecView().rowBytes, kRow);
    EXPECT_EQ(CodecView().data, tight.data() + 7 * kRow);
    EXPECT_EQ(t.hostBlankingFlag, 1u);
    EXPECT_FALSE(t.hostBytesGiven);
    ASSERT_EQ(Back(), 0u);
    EXPECT_TRUE(tight.Intact() && wide.Intact());
}

TEST_F(LMAdapter, FailingCopyBackAnswers41) {
    ASSERT_EQ(Negotiate(DVRecord(140, 2), {.fieldOrder = 8}, 2), 0u);
    GuardedBuffer buf(2 * 248 * kRow);
    t.backwardKernel = [](CTransmogrifier*) -> CodecResult { return 1; };
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size())), 0u);
    EXPECT_EQ(Back(), 41u);
    ASSERT_EQ(Map(buf, kRow, 0, uint32_t(buf.size())), 0u);
    t.backwardKernel = [](CTransmogrifier*) -> CodecResult { throw std::runtime_error("fault"); };
    EXPECT_EQ(Back(), 41u);
}

}  // namespace

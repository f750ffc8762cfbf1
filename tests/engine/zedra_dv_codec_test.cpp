// The implementor interface over the engine.
#include "dv/engine/zedra_dv_codec.h"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dv/engine/dv_library.h"
#include "dv/engine/dv_library_testing.h"
#include "tests/support/engine_test_support.h"

namespace {

using enginetest::FindCompInfo;

// The reset has to come first: an earlier test in the process may have started the library, and
// then the null result of CreateImplementor could not be seen.
TEST(Implementor, NeedsTheStartedLibrary) {
    dvtest::ResetDVLibraryState();
    EXPECT_EQ(CreateImplementor(), nullptr);
    ASSERT_EQ(StartDVLibrary(), 0);
    std::unique_ptr<IZedraCodecInterface> codec(CreateImplementor());
    ASSERT_NE(codec, nullptr);
    auto* dv = static_cast<ZedraDVCodec*>(codec.get());
    EXPECT_EQ(dv->Engine()->isOpen, 1);
    // No system is selected until SetDataTypes runs; the later tests see 1 for 480 lines and 2 for
    // 576.
    EXPECT_EQ(dv->videoSystem, 0u);
}

// Each test gets a fresh codec on a started library, so the last status and the parameters of one
// test do not reach the next.
class ImplementorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(enginetest::StartLibraryWithColumn(enginetest::WorkingColumn()));
        codec.reset(CreateImplementor());
        ASSERT_NE(codec, nullptr);
        engine = static_cast<ZedraDVCodec*>(codec.get())->Engine();
    }
    std::unique_ptr<IZedraCodecInterface> codec;
    // Borrowed from `codec` in SetUp and not deleted here; use it only while that codec lives.
    DVCodecEngine* engine = nullptr;
};

TEST_F(ImplementorTest, Parameters) {
    // 77 is a marker: a refused parameter code must leave the caller's variable untouched.
    uint32_t value = 77;
    EXPECT_EQ(codec->GetParameter(1, &value), kDVErrInvalidParameterCode);
    EXPECT_EQ(value, 77u);
    ASSERT_EQ(codec->SetParameter(3, 1), 0);
    EXPECT_EQ(codec->GetParameter(3, &value), 0);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(codec->SetParameter(2, 1), 0);
    EXPECT_EQ(codec->GetParameter(2, &value), 0);
    EXPECT_EQ(value, 1u);

    EXPECT_EQ(codec->SetParameter(2, 5), kDVErrInvalidChromaFilterFlag);
    EXPECT_EQ(codec->GetLastStatus(), kDVErrInvalidChromaFilterFlag);
    // Has to follow the refused filter value above, whose status is the one expected to survive
    // this call.
    EXPECT_EQ(codec->SetParameter(4, 0), kDVErrInvalidParameterCode);
    EXPECT_EQ(codec->GetLastStatus(), kDVErrInvalidChromaFilterFlag);  // -21 is not recorded
    EXPECT_EQ(codec->SetParameter(3, 0xFFFFFFFFu), kDVErrInvalidTentFilterFlag);
}

TEST_F(ImplementorTest, ReservedSlotsAndSetters) {
    EXPECT_EQ(codec->Reserved10(), kDVErrNotSupported);
    EXPECT_EQ(codec->Reserved11(), kDVErrNotSupported);
    EXPECT_EQ(codec->Reserved12(), kDVErrNotSupported);
    EXPECT_EQ(codec->Reserved13(), kDVErrNotSupported);
    codec->Reserved14();
    EXPECT_EQ(codec->Reserved17(), kDVErrNotSupported);
    EXPECT_EQ(codec->Reserved18(), 3);
    EXPECT_EQ(codec->Reserved19(), 3);
    // The reserved slots hand their refusals back as results only; the last status still reads 0
    // after them.
    EXPECT_EQ(codec->GetLastStatus(), 0);
    EXPECT_EQ(codec->SetDecodeRowBytes(-5), 0);
    EXPECT_EQ(codec->SetEncodeRowBytes(2048), 0);
    EXPECT_EQ(engine->encodeRowBytes, 2048);
    EXPECT_EQ(codec->SetDecodeInterFieldGap(32), 0);
    EXPECT_EQ(engine->decodeInterFieldGap, 32);
    EXPECT_EQ(codec->SetEncodeInterFieldGap(16), 0);
    EXPECT_EQ(engine->encodeInterFieldGap, 16);
    char text[100] = {};
    EXPECT_EQ(codec->GetErrorString(-13, text, 100), 0);
    EXPECT_STREQ(text, "DV Error: Invalid DV Video Header");
}

TEST_F(ImplementorTest, SetDataTypesSelectsTheSystemFirst) {
    RasterFormatRecord r = enginetest::YuvRaster();
    // The third argument picks the direction: 1 fills the encode side, 2 the decode side. 576
    // lines give 12 sequences of 12000 bytes (144000 in all); 142 on 480 lines has frames of
    // 240000 bytes, hence 20.
    ASSERT_EQ(codec->SetDataTypes(&r, FindCompInfo(140, 8), 1), 0);
    auto* dv = static_cast<ZedraDVCodec*>(codec.get());
    EXPECT_EQ(dv->videoSystem, 2u);
    EXPECT_EQ(engine->videoSystem, 2u);
    EXPECT_EQ(engine->height, 576);
    EXPECT_EQ(engine->encodeSequences, 12);
    // The answer is in the engine's numbering (2), not the signal standard 8 that was passed in.
    EXPECT_EQ(dv->GetVideoStandard(), 2u);
    ASSERT_EQ(codec->SetDataTypes(&r, FindCompInfo(142, 2), 2), 0);
    EXPECT_EQ(engine->height, 480);
    EXPECT_EQ(engine->decodeSequences, 20);
    EXPECT_EQ(dv->GetBitRate(), 1);
    // An unknown standard keeps the last one.
    CompInfo_t odd = *FindCompInfo(140, 2);
    // Changed on a copy, so the shared table entry stays intact. The system to be kept is 1, set
    // by the 480-line call before.
    odd.signalStandard = 1024;
    ASSERT_EQ(codec->SetDataTypes(&r, &odd, 1), 0);
    EXPECT_EQ(engine->videoSystem, 1u);
    dv->SetVideoStandard(7);  // ignored
    EXPECT_EQ(engine->videoSystem, 1u);
}

}  // namespace

namespace {

TEST_F(ImplementorTest, FramesThroughTheInterface) {
    RasterFormatRecord r = enginetest::YuvRaster();
    ASSERT_EQ(codec->SetDataTypes(&r, FindCompInfo(141, 8), 1), 0);
    enginetest::AlignedBytes source(1440 * 576), decoded(1440 * 576);
    enginetest::FillPicture(source.data(), 576, enginetest::Picture::kGradient);
    std::vector<uint8_t> frame(144000);
    ASSERT_EQ(codec->SetEncodeInterFieldGap(0), 0);
    ASSERT_EQ(codec->SetEncodeRowBytes(1440), 0);
    ASSERT_EQ(codec->EncodeFrame(frame.data(), source.data(), 0, 0, 0), 0);
    // The same codec turns from encoding to decoding here; the row bytes are then set for the
    // decode side too.
    ASSERT_EQ(codec->SetDataTypes(&r, FindCompInfo(141, 8), 2), 0);
    ASSERT_EQ(codec->SetDecodeRowBytes(1440), 0);
    // One byte short of the 144000-byte frame is refused, and the codec still decodes the full
    // frame afterwards.
    EXPECT_EQ(codec->DecodeFrame(frame.data(), decoded.data(), 143999, 0), kDVErrInvalidVideoHeader);
    EXPECT_EQ(codec->GetLastStatus(), kDVErrInvalidVideoHeader);
    ASSERT_EQ(codec->DecodeFrame(frame.data(), decoded.data(), 144000, 0), 0);
    ASSERT_EQ(codec->DecodeFrame(frame.data(), decoded.data(), 0, 0), 0);  // size unknown
    EXPECT_GE(enginetest::LumaPsnr(source.data(), decoded.data(), 576), 54.0);
    // The bound single-segment decoder.
    std::vector<int16_t> coefficients(1920);
    // The 1920 coefficients above are one segment: 5 macroblocks of 6 blocks with 64 values each.
    uint32_t mask = 0;
    int32_t blocks = 0;
    auto* dv = static_cast<ZedraDVCodec*>(codec.get());
    // A 576-line frame has 12 sequences of 27 segments, 324 in all, so 323 is the last valid
    // number and 324 the first one refused.
    EXPECT_EQ(dv->InvokeDecodeSegmentCoefficients(frame.data(), 323, coefficients.data(), &mask, &blocks), 0);
    EXPECT_EQ(dv->InvokeDecodeSegmentCoefficients(frame.data(), 324, coefficients.data(), &mask, &blocks),
              kDVErrUnspecified);
}

}  // namespace

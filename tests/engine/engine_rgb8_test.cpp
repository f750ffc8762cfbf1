// Decoding whole frames into 8-bit RGB rasters through the engine on both dispatch columns
// (each with its own formatter form): every sampling, both component orders, frame and field
// rasters with row padding and a gap, the chroma filter off and on (4:1:1 then takes the
// planar line road). Each picture pixel is written once with its form's alpha, nothing else
// is touched, and the colours are close to the test's own Q14 Rec.601 conversion of the same
// column's 8-bit YCbCr decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dv/engine/dv_codec_engine.h"
#include "tests/support/engine_test_support.h"

namespace {

using namespace enginetest;

struct Variant {
    uint32_t id, standard;
    const char* name;
};
constexpr Variant kVariants[] = {{140, 2, "411"}, {141, 8, "420"}, {142, 2, "422"}};

constexpr uint8_t kCanary = 0xA5;

int Clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

class EngineRgb8 : public ::testing::TestWithParam<DispatchColumn> {
protected:
    void SetUp() override {
        if (!ColumnComplete(GetParam())) GTEST_SKIP() << "column not built";
        ASSERT_TRUE(StartLibraryWithColumn(GetParam()));
    }
    static void TearDownTestSuite() { StartLibraryWithColumn(WorkingColumn()); }
};

TEST_P(EngineRgb8, FramesOfEverySamplingIntoEveryRasterShape) {
    const bool simd = GetParam() == DispatchColumn::kSse2;
    for (const Variant& v : kVariants) {
        const CompInfo_t* comp = FindCompInfo(v.id, v.standard);
        ASSERT_NE(comp, nullptr);
        const int lines = v.standard == 2 ? 480 : 576;
        AlignedBytes source(1440u * lines);
        FillPicture(source.data(), lines, Picture::kDetail, 3);
        std::vector<uint8_t> frame;
        {
            OpenEngine e(comp);
            frame.assign(static_cast<size_t>(v.id == 142 ? 2 : 1) * (lines == 480 ? 120000 : 144000), 0);
            ASSERT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
        }
        for (int filter = 0; filter <= 1; ++filter) {
            // The same column's YCbCr decode (Y0 Cb Y1 Cr), converted by the Part's formula
            // with each pair's chroma.
            AlignedBytes yuv(1440u * lines);
            {
                OpenEngine e(comp);
                e.engine.SetChromaFilter(filter);
                ASSERT_EQ(e.engine.DecodeFrame(frame.data(), yuv.data()), 0);
            }
            for (uint32_t order : {8u, 4u})
                for (uint32_t fieldOrder : {1u, 4u, 8u}) {
                    SCOPED_TRACE(::testing::Message() << v.name << " filter " << filter << " order " << order
                                                      << " field order " << fieldOrder);
                    RasterFormatRecord r = YuvRaster(order, fieldOrder);
                    r.colorSpace = 2;
                    OpenEngine e(comp, r);
                    ASSERT_EQ(e.openStatus, 0);
                    const bool fields = fieldOrder != 1;
                    const int32_t rowBytes = fields ? 2880 + 32 : 0, gap = fields ? 96 : 0;
                    const size_t pitch = rowBytes ? rowBytes : 2880;
                    if (fields) {
                        e.engine.SetDecodeRowBytes(rowBytes);
                        e.engine.SetDecodeInterFieldGap(gap);
                    }
                    e.engine.SetChromaFilter(filter);
                    const size_t bytes = pitch * lines + gap;
                    AlignedBytes raster(bytes, kCanary);
                    ASSERT_EQ(e.engine.DecodeFrame(frame.data(), raster.data()), 0);

                    // Where frame line l lies, and which bytes are picture.
                    std::vector<bool> picture(bytes, false);
                    auto lineAt = [&](int l) -> size_t {
                        if (!fields) return l * pitch;
                        const bool second = (l % 2 == 1) == (fieldOrder == 4);
                        return (second ? (lines / 2) * pitch + gap : 0) + (l / 2) * pitch;
                    };
                    const int pr = order == 8 ? 2 : 1, pg = order == 8 ? 1 : 2, pb = order == 8 ? 0 : 3;
                    const int pa = order == 8 ? 3 : 0;
                    double sum = 0;
                    int wrongAlpha = 0;
                    for (int l = 0; l < lines; ++l) {
                        const size_t at = lineAt(l);
                        for (size_t i = 0; i < 2880; ++i) picture[at + i] = true;
                        for (int x = 0; x < 720; ++x) {
                            const uint8_t* px = raster.data() + at + 4 * x;
                            const uint8_t* pair = yuv.data() + 1440 * l + 4 * (x / 2);
                            const int yq = 16384 * pair[x % 2 ? 2 : 0], cb = pair[1] - 128, cr = pair[3] - 128;
                            const int want[3] = {Clip255((yq + 22458 * cr + 8192) >> 14),
                                                 Clip255((yq - 5512 * cb - 11439 * cr + 8192) >> 14),
                                                 Clip255((yq + 28384 * cb + 8192) >> 14)};
                            const int got[3] = {px[pr], px[pg], px[pb]};
                            for (int k = 0; k < 3; ++k) sum += (got[k] - want[k]) * double(got[k] - want[k]);
                            wrongAlpha += px[pa] != (simd ? 255 : 0);
                        }
                    }
                    EXPECT_EQ(wrongAlpha, 0);
                    size_t touched = 0;
                    for (size_t i = 0; i < bytes; ++i) touched += !picture[i] && raster.data()[i] != kCanary;
                    EXPECT_EQ(touched, 0u) << "padding or gap written";
                    const double psnr = 10 * std::log10(255.0 * 255.0 * 3 * 720 * lines / std::max(sum, 1.0));
                    EXPECT_GE(psnr, 40.0);
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, EngineRgb8, ::testing::Values(DispatchColumn::kSse2, DispatchColumn::kPortable),
                         [](const ::testing::TestParamInfo<DispatchColumn>& i) {
                             return i.param == DispatchColumn::kSse2 ? "Sse2" : "Portable";
                         });

}  // namespace

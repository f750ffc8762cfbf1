// The frame engine with 16-bit YCbCr rasters (10 bits in 16, 2.14) on both dispatch columns
// (the portable column pairs with the portable formatters, the SSE2 one with the SIMD ones):
// a picture in every 16-bit raster codes to the same frames as through the 8-bit raster,
// decoded frames read back as the 8-bit decode, and reduced sizes with the chroma filter on
// keep their 4:1:1 blocks.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "dv/engine/dv_codec_engine.h"
#include "tests/support/engine_test_support.h"

namespace {

using namespace enginetest;

enum class Layout { k10_6, k2_14 };

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// The words the output conversion writes for an 8-bit code.
uint16_t WordOf(Layout l, bool luma, int v8) {
    if (l == Layout::k10_6) return static_cast<uint16_t>(v8 << 8);
    const int64_t x = 256 * int64_t{v8};
    return static_cast<uint16_t>(luma ? FloorDiv(x * 1197 - 4900743, 4096) : FloorDiv(x * 37449 - 1227067392, 131072));
}
// The 8-bit code of a word, rounded, within 1..254 (as the input formatters read it).
int CodeOf(Layout l, bool luma, uint16_t w) {
    int t = w;
    if (l == Layout::k2_14) {
        const int s = static_cast<int16_t>(w);
        t = std::clamp(luma ? (s * 219 + 262176) >> 6 : (s * 7 + 65537) >> 1, 0, 65535);
    }
    return std::clamp((t + 128) >> 8, 1, 254);
}

// Word positions of Y0, Cb, Y1, Cr in a pair of the order (2: Cb Y0 Cr Y1).
int PositionOf(uint32_t order, int k) {
    static const int kOrder2[4] = {1, 0, 3, 2};
    return order == 2 ? kOrder2[k] : k;
}

// A packed 8-bit Y0 Cb Y1 Cr raster as a 16-bit raster of the layout and order.
std::vector<uint8_t> Widen(const uint8_t* eight, size_t bytes, Layout l, uint32_t order) {
    std::vector<uint8_t> out(2 * bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const int k = static_cast<int>(i % 4);
        const uint16_t w = WordOf(l, k % 2 == 0, eight[i]);
        uint8_t* p = &out[2 * (i - k) + 2 * static_cast<size_t>(PositionOf(order, k))];
        p[0] = static_cast<uint8_t>(w);
        p[1] = static_cast<uint8_t>(w >> 8);
    }
    return out;
}

// A frame at full size, one field at reduced sizes.
RasterFormatRecord Raster16(Layout l, uint32_t order, uint32_t resolution = 1) {
    RasterFormatRecord r = YuvRaster(order, resolution == 1 ? 1 : 16, resolution);
    r.componentType = l == Layout::k10_6 ? 4 : 8;
    return r;
}

class Yuv16Engine : public ::testing::TestWithParam<DispatchColumn> {
protected:
    void SetUp() override {
        if (!ColumnComplete(GetParam())) GTEST_SKIP() << "column not built";
        ASSERT_TRUE(StartLibraryWithColumn(GetParam()));
    }
    static void TearDownTestSuite() { StartLibraryWithColumn(WorkingColumn()); }
    bool Simd() const { return GetParam() != DispatchColumn::kPortable; }
};

struct Variant {
    uint32_t id, standard;
};
constexpr Variant kVariants[] = {{140, 2}, {141, 8}, {142, 2}, {147, 8}};

TEST_P(Yuv16Engine, CodesAndDecodesAsTheEightBitRaster) {
    for (const Variant v : kVariants) {
        SCOPED_TRACE(::testing::Message() << v.id << " " << v.standard);
        const CompInfo_t* comp = FindCompInfo(v.id, v.standard);
        ASSERT_NE(comp, nullptr);
        const int lines = v.standard == 2 ? 480 : 576;
        const size_t bytes = 1440u * lines;
        const size_t frameBytes = (v.standard == 2 ? 120000u : 144000u) * (v.id == 142 || v.id == 147 ? 2 : 1);
        AlignedBytes picture(bytes);
        FillPicture(picture.data(), lines, Picture::kDetail, 3);

        OpenEngine e8(comp);
        ASSERT_EQ(e8.openStatus, 0);
        std::vector<uint8_t> dv8(frameBytes), decoded8(bytes);
        ASSERT_EQ(e8.engine.EncodeFrame(dv8.data(), picture.data()), 0);
        ASSERT_EQ(e8.engine.DecodeFrame(dv8.data(), decoded8.data(), static_cast<uint32_t>(frameBytes)), 0);

        std::vector<uint8_t> first;
        for (Layout l : {Layout::k10_6, Layout::k2_14})
            for (uint32_t order : {1u, 2u}) {
                SCOPED_TRACE(::testing::Message() << (l == Layout::k10_6 ? "10in16" : "2.14") << " order " << order);
                OpenEngine e(comp, Raster16(l, order));
                ASSERT_EQ(e.openStatus, 0);
                const std::vector<uint8_t> wide = Widen(picture.data(), bytes, l, order);
                AlignedBytes source(wide.size());
                std::memcpy(source.data(), wide.data(), wide.size());
                std::vector<uint8_t> dv(frameBytes);
                ASSERT_EQ(e.engine.EncodeFrame(dv.data(), source.data()), 0);
                if (first.empty()) first = dv;
                EXPECT_EQ(dv, first);
                if (v.id != 140) {
                    EXPECT_TRUE(dv == dv8) << "the 8-bit raster's frame";
                }

                AlignedBytes out(2 * bytes, 0xA5);
                ASSERT_EQ(e.engine.DecodeFrame(dv8.data(), out.data(), static_cast<uint32_t>(frameBytes)), 0);
                // The SIMD 2.14 words of codes below 2 are those of 2.
                const int floor = Simd() && l == Layout::k2_14 ? 2 : 1;
                size_t luma = 0, chroma = 0;
                for (size_t i = 0; i < bytes; ++i) {
                    const int k = static_cast<int>(i % 4);
                    const uint8_t* w = out.data() + 2 * (i - k) + 2 * PositionOf(order, k);
                    const int got = CodeOf(l, k % 2 == 0, static_cast<uint16_t>(w[0] | (w[1] << 8)));
                    const int want = std::max(std::clamp(int{decoded8[i]}, 1, 254), floor);
                    (k % 2 == 0 ? luma : chroma) += got != want;
                }
                EXPECT_EQ(luma, 0u);
                if (v.id != 141) {
                    EXPECT_EQ(chroma, 0u);  // 4:2:0: the chroma filter differs by layout
                }
            }
    }
}

// At half size with the chroma filter on the blocks stay 4:1:1: the raster is that of the
// same decode with the filter off.
TEST_P(Yuv16Engine, ReducedSizeWithTheChromaFilterKeepsFourOneOneBlocks) {
    const CompInfo_t* comp = FindCompInfo(140, 2);
    AlignedBytes picture(1440u * 480);
    FillPicture(picture.data(), 480, Picture::kDetail, 5);
    OpenEngine e8(comp);
    std::vector<uint8_t> dv(120000);
    ASSERT_EQ(e8.engine.EncodeFrame(dv.data(), picture.data()), 0);
    for (Layout l : {Layout::k10_6, Layout::k2_14})
        for (uint32_t resolution : {2u, 4u}) {
            SCOPED_TRACE(::testing::Message() << (l == Layout::k10_6 ? "10in16" : "2.14") << " size 1/" << resolution);
            std::vector<uint8_t> rasters[2];
            for (uint32_t filter : {0u, 1u}) {
                OpenEngine e(comp, Raster16(l, 2, resolution));
                ASSERT_EQ(e.openStatus, 0);
                e.engine.SetChromaFilter(filter);
                AlignedBytes out(2880u * 480, 0xA5);
                ASSERT_EQ(e.engine.DecodeFrame(dv.data(), out.data(), 120000), 0);
                EXPECT_EQ(e.engine.formatterInfo.samplingCode, 32u);
                rasters[filter].assign(out.data(), out.data() + out.size());
            }
            EXPECT_TRUE(rasters[0] == rasters[1]);
        }
}

// Field order 4 with row bytes 0 on 480 lines: the second stored field starts 240 x 2880 =
// 691200 bytes on; the frame codes and decodes as the interleaved one.
TEST_P(Yuv16Engine, FieldsStoredApartHoldTheFrameLines) {
    const CompInfo_t* comp = FindCompInfo(142, 2);
    AlignedBytes picture(1440u * 480);
    FillPicture(picture.data(), 480, Picture::kDetail, 9);
    for (Layout l : {Layout::k10_6, Layout::k2_14}) {
        SCOPED_TRACE(l == Layout::k10_6 ? "10in16" : "2.14");
        const std::vector<uint8_t> frame = Widen(picture.data(), 1440u * 480, l, 1);
        // Frame line y at field y % 2, line y / 2 of it.
        auto apart = [](const std::vector<uint8_t>& f) {
            std::vector<uint8_t> a(f.size());
            for (size_t y = 0; y < 480; ++y) std::memcpy(&a[(y % 2) * 691200 + (y / 2) * 2880], &f[y * 2880], 2880);
            return a;
        };
        AlignedBytes interleaved(frame.size()), fields(frame.size());
        std::memcpy(interleaved.data(), frame.data(), frame.size());
        const std::vector<uint8_t> split = apart(frame);
        std::memcpy(fields.data(), split.data(), split.size());
        OpenEngine ef(comp, Raster16(l, 1)), ea(comp, [&] {
            RasterFormatRecord r = Raster16(l, 1);
            r.bufferFieldOrder = 4;
            return r;
        }());
        ASSERT_EQ(ea.openStatus, 0);
        std::vector<uint8_t> dvFrame(240000), dvFields(240000);
        ASSERT_EQ(ef.engine.EncodeFrame(dvFrame.data(), interleaved.data()), 0);
        ASSERT_EQ(ea.engine.EncodeFrame(dvFields.data(), fields.data()), 0);
        EXPECT_TRUE(dvFrame == dvFields);
        AlignedBytes outFrame(frame.size(), 0xA5), outFields(frame.size(), 0xA5);
        ASSERT_EQ(ef.engine.DecodeFrame(dvFrame.data(), outFrame.data(), 240000), 0);
        ASSERT_EQ(ea.engine.DecodeFrame(dvFrame.data(), outFields.data(), 240000), 0);
        EXPECT_TRUE(apart(std::vector<uint8_t>(outFrame.data(), outFrame.data() + outFrame.size())) ==
                    std::vector<uint8_t>(outFields.data(), outFields.data() + outFields.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, Yuv16Engine, ::testing::Values(DispatchColumn::kPortable, DispatchColumn::kSse2),
                         [](const ::testing::TestParamInfo<DispatchColumn>& i) {
                             return i.param == DispatchColumn::kPortable ? std::string("portable") : std::string("sse2");
                         });

}  // namespace

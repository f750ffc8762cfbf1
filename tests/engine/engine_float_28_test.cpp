// The frame engine with float and 8+2 plane rasters on both dispatch columns (the portable
// column pairs with the portable formatters, the SSE2 one with the SIMD ones): the picture in
// either layout codes to the frames of the 8-bit raster, decoded frames read back as the
// 8-bit decode (4:2:0 float chroma unfiltered, as the 10-in-16 decode), the fields of an 8+2
// raster stored apart, and the planar path writing every line of both planes.
#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "dv/engine/dv_codec_engine.h"
#include "tests/support/engine_test_support.h"

namespace {

using namespace enginetest;

enum class Layout { kFloat, k28 };
const char* Name(Layout l) { return l == Layout::kFloat ? "float" : "8+2"; }

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The float of an 8-bit code b: the operand 256 b on the float scale.
float FloatOf(bool luma, int b) {
    return luma ? static_cast<float>(256 * b - 4096) * static_cast<float>(1.0 / 56064)
                : static_cast<float>(256 * b - 32768) * static_cast<float>(1.0 / 57344);
}
// The 8-bit code a float reads back as (the input conversion at depth 8, limits 1..254).
int CodeOfFloat(bool luma, float f) {
    const float t = f * (luma ? 56064.0f : 57344.0f) + (luma ? 4096.5f : 32768.5f);
    const int v = t >= 0 && t < 2147483648.0f ? static_cast<int>(t) : 0;
    return Clamp((std::min(v, 65535) + 128) >> 8, 1, 254);
}

// Y0 Cb Y1 Cr positions of the order (2: Cb Y0 Cr Y1).
int PositionOf(uint32_t order, int k) {
    static const int kOrder2[4] = {1, 0, 3, 2};
    return order == 2 ? kOrder2[k] : k;
}

constexpr size_t kLine8 = 1440;

// Offsets of frame line y's main row and low-bit row in an 8+2 raster: a frame (the low-bit
// plane, then the main plane) or fields stored apart (each its low-bit rows, then its main
// rows; field order 4 the even lines first, 8 the odd ones).
struct Rows28 {
    size_t main, low;
};
Rows28 RowsOf28(int y, int lines, uint32_t fieldOrder) {
    const size_t bytes = kLine8 * static_cast<size_t>(lines), yy = static_cast<size_t>(y);
    if (fieldOrder != 4 && fieldOrder != 8) return {bytes / 4 + kLine8 * yy, kLine8 / 4 * yy};
    const size_t stored = fieldOrder == 8 ? 1 - yy % 2 : yy % 2;
    const size_t base = stored * (bytes + bytes / 4) / 2;
    return {base + bytes / 8 + kLine8 * (yy / 2), base + kLine8 / 4 * (yy / 2)};
}
// Offset of frame line y of a float raster.
size_t FloatRowOf(int y, uint32_t fieldOrder) {
    const size_t yy = static_cast<size_t>(y);
    if (fieldOrder != 4 && fieldOrder != 8) return 4 * kLine8 * yy;
    return 4 * kLine8 * ((fieldOrder == 8 ? 1 - yy % 2 : yy % 2) * 240 + yy / 2);
}
// A raster of the layout in another line arrangement (field order `from` to `to`).
std::vector<uint8_t> Rearrange(const std::vector<uint8_t>& r, int lines, Layout l, uint32_t from, uint32_t to) {
    std::vector<uint8_t> out(r.size());
    for (int y = 0; y < lines; ++y) {
        if (l == Layout::kFloat) {
            std::memcpy(&out[FloatRowOf(y, to)], &r[FloatRowOf(y, from)], 4 * kLine8);
        } else {
            const Rows28 a = RowsOf28(y, lines, from), b = RowsOf28(y, lines, to);
            std::memcpy(&out[b.main], &r[a.main], kLine8);
            std::memcpy(&out[b.low], &r[a.low], kLine8 / 4);
        }
    }
    return out;
}

// A packed 8-bit Y0 Cb Y1 Cr frame (`lines` rows) in the layout and order, as a frame:
// floats, or V = 4 b in the two planes.
std::vector<uint8_t> Convert(const uint8_t* eight, int lines, Layout l, uint32_t order) {
    const size_t bytes = kLine8 * static_cast<size_t>(lines);
    std::vector<uint8_t> out(l == Layout::kFloat ? 4 * bytes : bytes + bytes / 4, 0);
    for (size_t i = 0; i < bytes; ++i) {
        const int k = static_cast<int>(i % 4);
        const size_t at = (i - k) + static_cast<size_t>(PositionOf(order, k));
        if (l == Layout::kFloat) {
            const float f = FloatOf(k % 2 == 0, eight[i]);
            std::memcpy(&out[4 * at], &f, 4);
        } else {
            out[bytes / 4 + at] = eight[i];
        }
    }
    return out;
}

// The 8-bit codes (Y0 Cb Y1 Cr, frame order) a decoded raster of the layout reads back as;
// for 8+2 also whether every low-bit byte is 0.
std::vector<uint8_t> CodesOf(const uint8_t* raster, int lines, Layout l, uint32_t order, bool* lowBitsZero = nullptr) {
    const size_t bytes = kLine8 * static_cast<size_t>(lines);
    std::vector<uint8_t> codes(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        const int k = static_cast<int>(i % 4);
        const size_t at = (i - k) + static_cast<size_t>(PositionOf(order, k));
        if (l == Layout::kFloat) {
            float f;
            std::memcpy(&f, raster + 4 * at, 4);
            codes[i] = static_cast<uint8_t>(CodeOfFloat(k % 2 == 0, f));
        } else {
            const int v = raster[bytes / 4 + at] << 2 | ((raster[at / 4] >> (2 * PositionOf(order, k))) & 3);
            codes[i] = static_cast<uint8_t>(Clamp((v + 2) >> 2, 1, 254));
        }
    }
    if (lowBitsZero != nullptr)
        *lowBitsZero = l == Layout::k28 && std::all_of(raster, raster + bytes / 4, [](uint8_t b) { return b == 0; });
    return codes;
}

RasterFormatRecord RasterOf(Layout l, uint32_t order, uint32_t fieldOrder = 1) {
    RasterFormatRecord r = YuvRaster(order, fieldOrder);
    r.componentType = l == Layout::kFloat ? 32 : 64;
    return r;
}
size_t RasterBytes(Layout l, int lines) {
    const size_t bytes = kLine8 * static_cast<size_t>(lines);
    return l == Layout::kFloat ? 4 * bytes : bytes + bytes / 4;
}

class FloatAnd28Engine : public ::testing::TestWithParam<DispatchColumn> {
protected:
    void SetUp() override {
        if (!ColumnComplete(GetParam())) GTEST_SKIP() << "column not built";
        ASSERT_TRUE(StartLibraryWithColumn(GetParam()));
    }
    static void TearDownTestSuite() { StartLibraryWithColumn(WorkingColumn()); }
};

struct Variant {
    uint32_t id, standard;
};
constexpr Variant kVariants[] = {{140, 2}, {141, 8}, {142, 2}, {147, 8}};

TEST_P(FloatAnd28Engine, CodesAndDecodesAsTheEightBitRaster) {
    for (const Variant v : kVariants) {
        SCOPED_TRACE(::testing::Message() << v.id << " " << v.standard);
        const CompInfo_t* comp = FindCompInfo(v.id, v.standard);
        ASSERT_NE(comp, nullptr);
        const int lines = v.standard == 2 ? 480 : 576;
        const size_t bytes = kLine8 * static_cast<size_t>(lines);
        const size_t frameBytes = (v.standard == 2 ? 120000u : 144000u) * (v.id == 142 || v.id == 147 ? 2 : 1);
        AlignedBytes picture(bytes);
        FillPicture(picture.data(), lines, Picture::kDetail, 3);

        OpenEngine e8(comp);
        std::vector<uint8_t> dv8(frameBytes), decoded8(bytes);
        ASSERT_EQ(e8.engine.EncodeFrame(dv8.data(), picture.data()), 0);
        ASSERT_EQ(e8.engine.DecodeFrame(dv8.data(), decoded8.data(), static_cast<uint32_t>(frameBytes)), 0);
        // The 4:2:0 chroma of the float raster is that of the 10-in-16 decode (no frame filter).
        RasterFormatRecord ten = YuvRaster(1);
        ten.componentType = 4;
        OpenEngine e10(comp, ten);
        AlignedBytes words(2 * bytes);
        ASSERT_EQ(e10.engine.DecodeFrame(dv8.data(), words.data(), static_cast<uint32_t>(frameBytes)), 0);

        std::vector<uint8_t> first;
        for (Layout l : {Layout::kFloat, Layout::k28})
            for (uint32_t order : {1u, 2u}) {
                SCOPED_TRACE(::testing::Message() << Name(l) << " order " << order);
                OpenEngine e(comp, RasterOf(l, order));
                ASSERT_EQ(e.openStatus, 0);
                const std::vector<uint8_t> converted = Convert(picture.data(), lines, l, order);
                AlignedBytes source(converted.size());
                std::memcpy(source.data(), converted.data(), converted.size());
                std::vector<uint8_t> dv(frameBytes);
                ASSERT_EQ(e.engine.EncodeFrame(dv.data(), source.data()), 0);
                if (first.empty()) first = dv;
                EXPECT_EQ(dv, first);
                if (v.id != 140) {
                    EXPECT_TRUE(dv == dv8) << "the 8-bit raster's frame";  // 4:1:1 pre-filters 8-bit chroma
                }

                AlignedBytes out(RasterBytes(l, lines), 0xA5);
                ASSERT_EQ(e.engine.DecodeFrame(dv8.data(), out.data(), static_cast<uint32_t>(frameBytes)), 0);
                const std::vector<uint8_t> codes = CodesOf(out.data(), lines, l, order);
                size_t luma = 0, chroma = 0, unfiltered = 0;
                for (size_t i = 0; i < bytes; ++i) {
                    const bool isLuma = i % 2 == 0;
                    (isLuma ? luma : chroma) += codes[i] != Clamp(decoded8[i], 1, 254);
                    if (!isLuma) unfiltered += codes[i] != Clamp((words.data()[2 * i + 1] * 256 + words.data()[2 * i] + 128) >> 8, 1, 254);
                }
                EXPECT_EQ(luma, 0u);
                if (v.id != 141) {
                    EXPECT_EQ(chroma, 0u);
                } else if (l == Layout::kFloat) {
                    EXPECT_EQ(unfiltered, 0u);
                }
            }
    }
}

// The fields of an 8+2 raster stored one after the other (each its low bits, then its main
// rows) code and decode as the interleaved frame.
TEST_P(FloatAnd28Engine, PlanesOfFieldsStoredApart) {
    const CompInfo_t* comp = FindCompInfo(142, 2);
    AlignedBytes picture(kLine8 * 480);
    FillPicture(picture.data(), 480, Picture::kDetail, 9);
    const std::vector<uint8_t> frame = Convert(picture.data(), 480, Layout::k28, 1);
    OpenEngine ef(comp, RasterOf(Layout::k28, 1));
    std::vector<uint8_t> dvFrame(240000);
    AlignedBytes interleaved(frame.size());
    std::memcpy(interleaved.data(), frame.data(), frame.size());
    ASSERT_EQ(ef.engine.EncodeFrame(dvFrame.data(), interleaved.data()), 0);
    AlignedBytes outFrame(frame.size(), 0xA5);
    ASSERT_EQ(ef.engine.DecodeFrame(dvFrame.data(), outFrame.data(), 240000), 0);
    const std::vector<uint8_t> decoded(outFrame.data(), outFrame.data() + outFrame.size());
    for (uint32_t fieldOrder : {4u, 8u}) {
        SCOPED_TRACE(fieldOrder);
        const std::vector<uint8_t> split = Rearrange(frame, 480, Layout::k28, 1, fieldOrder);
        AlignedBytes fields(split.size());
        std::memcpy(fields.data(), split.data(), split.size());
        OpenEngine ea(comp, RasterOf(Layout::k28, 1, fieldOrder));
        ASSERT_EQ(ea.openStatus, 0);
        std::vector<uint8_t> dvFields(240000);
        ASSERT_EQ(ea.engine.EncodeFrame(dvFields.data(), fields.data()), 0);
        EXPECT_TRUE(dvFrame == dvFields);
        AlignedBytes outFields(split.size(), 0xA5);
        ASSERT_EQ(ea.engine.DecodeFrame(dvFrame.data(), outFields.data(), 240000), 0);
        EXPECT_TRUE(Rearrange(decoded, 480, Layout::k28, 1, fieldOrder) ==
                    std::vector<uint8_t>(outFields.data(), outFields.data() + outFields.size()));
    }
}

// Full-size 4:1:1 with the chroma filter on goes through the planar store and the line
// writers: every line of the raster is written (8+2: in both planes, every low-bit byte 0),
// reading back as the 8-bit planar decode within the limits, for every field order.
TEST_P(FloatAnd28Engine, PlanarPathWritesEveryLine) {
    const CompInfo_t* comp = FindCompInfo(140, 2);
    AlignedBytes picture(kLine8 * 480);
    FillPicture(picture.data(), 480, Picture::kDetail, 5);
    OpenEngine e8(comp);
    std::vector<uint8_t> dv(120000);
    ASSERT_EQ(e8.engine.EncodeFrame(dv.data(), picture.data()), 0);
    // The same planar lines into 10-in-16 words: their codes.
    RasterFormatRecord ten = YuvRaster(1);
    ten.componentType = 4;
    OpenEngine e10(comp, ten);
    e10.engine.SetChromaFilter(1);
    AlignedBytes words(2 * kLine8 * 480);
    ASSERT_EQ(e10.engine.DecodeFrame(dv.data(), words.data(), 120000), 0);
    for (Layout l : {Layout::kFloat, Layout::k28})
        for (uint32_t fieldOrder : {1u, 4u, 8u}) {
            SCOPED_TRACE(::testing::Message() << Name(l) << " field order " << fieldOrder);
            OpenEngine e(comp, RasterOf(l, 2, fieldOrder));
            ASSERT_EQ(e.openStatus, 0);
            e.engine.SetChromaFilter(1);
            AlignedBytes out(RasterBytes(l, 480), 0xA5);
            ASSERT_EQ(e.engine.DecodeFrame(dv.data(), out.data(), 120000), 0);
            const std::vector<uint8_t> frame =
                Rearrange(std::vector<uint8_t>(out.data(), out.data() + out.size()), 480, l, fieldOrder, 1);
            bool lowBitsZero = false;
            const std::vector<uint8_t> codes = CodesOf(frame.data(), 480, l, 2, &lowBitsZero);
            if (l == Layout::k28) {
                EXPECT_TRUE(lowBitsZero);
            }
            size_t diff = 0;
            for (size_t i = 0; i < codes.size(); ++i)
                diff += codes[i] != Clamp((words.data()[2 * i + 1] * 256 + words.data()[2 * i] + 128) >> 8, 1, 254);
            EXPECT_EQ(diff, 0u);
        }
}

INSTANTIATE_TEST_SUITE_P(Columns, FloatAnd28Engine, ::testing::Values(DispatchColumn::kPortable, DispatchColumn::kSse2),
                         [](const ::testing::TestParamInfo<DispatchColumn>& i) {
                             return i.param == DispatchColumn::kPortable ? std::string("portable") : std::string("sse2");
                         });

}  // namespace

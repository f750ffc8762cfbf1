// V210 rasters through the engine on the portable and the SSE2 column (each with the V210
// classes the factory builds for it), every DV variant: the test picture written as V210
// (fields 4 x the 8-bit picture) codes to the frames of the same picture in the 2.14 raster,
// and in the 8-bit raster where no prefilter tells them apart; decoded into V210 the luma
// (and at 4:1:1 the chroma) is 4 x the 8-bit decode, on the SSE2 column away from the 8-bit
// writer's limits. Rasters are the host's (zmkhost::RasterFor), filled and read by the
// raster models, and exactly their size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dv/engine/dv_codec_engine.h"
#include "host/raster_layouts.h"
#include "tests/support/engine_test_support.h"
#include "tests/support/raster_models.h"

namespace {

using namespace enginetest;
using zmkhost::RasterSpec;

struct Variant {
    uint32_t id;
    uint32_t standard;
    const char* name;
};
const Variant kVariants[] = {{140, 2, "411_525"},  {142, 2, "50_525"},  {143, 2, "411p_525"}, {147, 2, "50p_525"},
                             {140, 8, "411_625"},  {141, 8, "420_625"}, {142, 8, "50_625"},   {143, 8, "411p_625"},
                             {144, 8, "420p_625"}, {147, 8, "50p_625"}};
bool Is411(const Variant& v) { return v.id == 140 || v.id == 143; }
bool Is420(const Variant& v) { return v.id == 141 || v.id == 144; }

RasterSpec SpecOf(const Variant& v, const char* layout) {
    return zmkhost::RasterFor(FormatInfoOf(*FindCompInfo(v.id, v.standard)), *zmkhost::FindRasterLayout(layout));
}

// An engine for the variant and raster, with the raster's row bytes both ways.
struct SpecEngine {
    SpecEngine(const Variant& v, const RasterSpec& spec)
        : comp(FindCompInfo(v.id, v.standard)), open(comp, RasterRecordOf(spec)) {
        open.engine.SetEncodeRowBytes(static_cast<int32_t>(spec.rowBytes));
        open.engine.SetDecodeRowBytes(static_cast<int32_t>(spec.rowBytes));
    }
    const CompInfo_t* comp;
    OpenEngine open;
};

struct Coded {
    DVStatus status = kDVOk;
    std::vector<uint8_t> bytes;
};

Coded Encode(const Variant& v, const char* layout, const rastertest::Picture& picture) {
    const RasterSpec spec = SpecOf(v, layout);
    SpecEngine e(v, spec);
    std::vector<uint8_t> raster(spec.Bytes());
    rastertest::WriteRaster(spec, picture, raster.data());
    Coded c;
    c.bytes.resize(FormatInfoOf(*e.comp).frameBytes);
    c.status = e.open.openStatus != kDVOk ? e.open.openStatus : e.open.engine.EncodeFrame(c.bytes.data(), raster.data());
    return c;
}

Coded Decode(const Variant& v, const char* layout, const std::vector<uint8_t>& dv, bool chromaFilter = false) {
    const RasterSpec spec = SpecOf(v, layout);
    SpecEngine e(v, spec);
    e.open.engine.SetChromaFilter(chromaFilter ? 1 : 0);
    Coded c;
    c.bytes.assign(spec.Bytes(), 0xA5);
    c.status = e.open.engine.DecodeFrame(dv.data(), c.bytes.data(), static_cast<uint32_t>(dv.size()));
    return c;
}

template <DispatchColumn kColumn>
struct On {
    static constexpr DispatchColumn value = kColumn;
};

// Every variant coded once from each raster, on the column of the type argument.
template <class Column>
class V210Engine : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!ColumnComplete(Column::value)) return;
        ASSERT_TRUE(StartLibraryWithColumn(Column::value));
        frames = new std::map<std::string, std::map<std::string, Coded>>;
        for (const Variant& v : kVariants) {
            const rastertest::Picture picture = rastertest::TestPicture(720, v.standard == 2 ? 480 : 576);
            for (const char* layout : {"v210", "uyvy422", "uyvy-2.14"}) (*frames)[v.name][layout] = Encode(v, layout, picture);
        }
    }
    static void TearDownTestSuite() {
        delete frames;
        frames = nullptr;
        StartLibraryWithColumn(WorkingColumn());
    }
    void SetUp() override {
        if (frames == nullptr) GTEST_SKIP() << "column not built";
    }
    static const Coded& Frame(const Variant& v, const char* layout) { return (*frames)[v.name][layout]; }
    static std::map<std::string, std::map<std::string, Coded>>* frames;
};
template <class Column>
std::map<std::string, std::map<std::string, Coded>>* V210Engine<Column>::frames = nullptr;

using Columns = ::testing::Types<On<DispatchColumn::kPortable>, On<DispatchColumn::kSse2>>;
TYPED_TEST_SUITE(V210Engine, Columns);

TYPED_TEST(V210Engine, CodesLikeTheEightBitRasterWhereNoPrefilterApplies) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const Coded& v210 = TestFixture::Frame(v, "v210");
        ASSERT_EQ(v210.status, kDVOk);
        ASSERT_EQ(TestFixture::Frame(v, "uyvy422").status, kDVOk);
        if (!Is411(v)) {
            EXPECT_EQ(v210.bytes, TestFixture::Frame(v, "uyvy422").bytes);
            continue;
        }
        // 8-bit 4:1:1 rasters are chroma-filtered before they are coded: the two frames differ,
        // but show the picture as well, also in the right-edge macroblocks (x >= 704).
        EXPECT_NE(v210.bytes, TestFixture::Frame(v, "uyvy422").bytes);
        const RasterSpec spec8 = SpecOf(v, "uyvy422");
        const rastertest::Picture picture = rastertest::TestPicture(720, spec8.lines);
        double psnr[2][2];
        for (int k = 0; k < 2; ++k) {
            const Coded d = Decode(v, "uyvy422", TestFixture::Frame(v, k == 0 ? "v210" : "uyvy422").bytes);
            ASSERT_EQ(d.status, kDVOk);
            rastertest::Picture p = rastertest::ReadRaster(spec8, d.bytes.data());
            psnr[k][0] = rastertest::Psnr(picture, p, true);
            // The right edge alone: the rest of each line made equal to the picture.
            for (uint32_t l = 0; l < p.lines; ++l)
                std::copy_n(&picture.y[size_t{l} * 720], 704, &p.y[size_t{l} * 720]);
            psnr[k][1] = rastertest::Psnr(picture, p, true) - 10 * std::log10(720.0 / 16);
        }
        EXPECT_GE(psnr[0][0], psnr[1][0] - 0.5);
        EXPECT_GE(psnr[0][1], psnr[1][1] - 1.0);
        EXPECT_GE(psnr[0][1], 25.0);
    }
}

TYPED_TEST(V210Engine, CodesLikeTheTwoFourteenRaster) {
    for (const Variant& v : kVariants) {
        if (TestFixture::Frame(v, "uyvy-2.14").status != kDVOk)
            GTEST_SKIP() << "the 2.14 YCbCr raster is refused (its formatters are not built): no frames to compare";
    }
    for (const Variant& v : kVariants) EXPECT_EQ(TestFixture::Frame(v, "v210").bytes, TestFixture::Frame(v, "uyvy-2.14").bytes) << v.name;
}

TYPED_TEST(V210Engine, DecodesToFourTimesTheEightBitDecode) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t>& dv = TestFixture::Frame(v, "v210").bytes;
        const Coded ours = Decode(v, "v210", dv), eight = Decode(v, "uyvy422", dv);
        ASSERT_EQ(ours.status, kDVOk);
        ASSERT_EQ(eight.status, kDVOk);
        const RasterSpec spec = SpecOf(v, "v210"), spec8 = SpecOf(v, "uyvy422");
        const rastertest::Picture a = rastertest::ReadRaster(spec, ours.bytes.data());
        const rastertest::Picture b = rastertest::ReadRaster(spec8, eight.bytes.data());  // levels 4 x byte
        ASSERT_EQ(a.y.size(), b.y.size());
        if (TypeParam::value == DispatchColumn::kPortable) {
            EXPECT_EQ(a.y, b.y);
            if (Is411(v)) {
                EXPECT_EQ(a.cb, b.cb);
                EXPECT_EQ(a.cr, b.cr);
            }
        } else {
            // The SIMD 8-bit writer rounds and limits to 1..254: byte = clamp((v + 2) >> 2, 1, 254)
            // for every field v, and v = 4 byte away from the limits. (The 8-bit raster's 4:2:0
            // chroma is filtered after the macroblocks, the V210 raster's is not.)
            const std::pair<const std::vector<uint16_t>*, const std::vector<uint16_t>*> planes[] = {
                {&a.y, &b.y}, {&a.cb, &b.cb}, {&a.cr, &b.cr}};
            for (const auto& [ten, eightBit] : planes) {
                if (ten != &a.y && Is420(v)) continue;
                for (size_t i = 0; i < ten->size(); ++i) {
                    const int field = (*ten)[i], byte = (*eightBit)[i] / 4;
                    ASSERT_EQ(byte, std::clamp((field + 2) >> 2, 1, 254)) << (ten == &a.y ? "Y " : "C ") << i;
                    if (byte >= 2 && byte <= 253) {
                        ASSERT_EQ(field, 4 * byte) << i;
                    }
                }
            }
        }
        EXPECT_GE(rastertest::Psnr(rastertest::TestPicture(720, spec.lines), a, true), 30.0);
        // Bits 30 and 31 of every word are clear.
        for (uint32_t l = 0; l < spec.lines; ++l) {
            for (uint32_t w = 0; w < 480; ++w) ASSERT_EQ(ours.bytes[size_t{l} * spec.rowBytes + 4 * w + 3] >> 6, 0) << l;
        }
    }
}

// 4:1:1 with the chroma filter leaves through the planar line writer.
TYPED_TEST(V210Engine, PlanarLinesWithTheChromaFilter) {
    for (const Variant& v : kVariants) {
        if (!Is411(v)) continue;
        SCOPED_TRACE(v.name);
        const std::vector<uint8_t>& dv = TestFixture::Frame(v, "v210").bytes;
        const Coded planar = Decode(v, "v210", dv, true), blocks = Decode(v, "v210", dv, false);
        ASSERT_EQ(planar.status, kDVOk);
        const RasterSpec spec = SpecOf(v, "v210");
        const rastertest::Picture a = rastertest::ReadRaster(spec, planar.bytes.data());
        const rastertest::Picture b = rastertest::ReadRaster(spec, blocks.bytes.data());
        // The planar store has its own inverse transform (within a level of the block path's).
        size_t far = 0;
        for (size_t i = 0; i < a.y.size(); ++i) far += std::abs(int(a.y[i]) - int(b.y[i])) > 4;
        EXPECT_EQ(far, 0u);
        EXPECT_GE(rastertest::Psnr(a, b, true), 50.0);
        EXPECT_NE(a.cb, b.cb) << "the chroma is interpolated";
        EXPECT_GE(rastertest::Psnr(a, b, false), 40.0);
    }
}

// Row bytes: 0 steps by the V210 line (1920) on both sides, longer rows keep their padding,
// rows shorter than a line are refused.
TYPED_TEST(V210Engine, RowBytes) {
    const Variant v = kVariants[1];  // DV 50, 525
    const RasterSpec spec = SpecOf(v, "v210");
    const std::vector<uint8_t>& dv = TestFixture::Frame(v, "v210").bytes;
    {
        SpecEngine e(v, spec);
        e.open.engine.SetDecodeRowBytes(0);
        e.open.engine.SetEncodeRowBytes(0);
        std::vector<uint8_t> out(spec.Bytes(), 0xA5), again(dv.size());
        ASSERT_EQ(e.open.engine.DecodeFrame(dv.data(), out.data(), static_cast<uint32_t>(dv.size())), kDVOk);
        EXPECT_EQ(out, Decode(v, "v210", dv).bytes);
        std::vector<uint8_t> raster(spec.Bytes());
        rastertest::WriteRaster(spec, rastertest::TestPicture(720, 480), raster.data());
        ASSERT_EQ(e.open.engine.EncodeFrame(again.data(), raster.data()), kDVOk);
        EXPECT_EQ(again, dv);
    }
    {
        RasterSpec wide = spec;
        wide.rowBytes = 2048;
        SpecEngine e(v, wide);
        std::vector<uint8_t> out(wide.Bytes(), 0xA5);
        ASSERT_EQ(e.open.engine.DecodeFrame(dv.data(), out.data(), static_cast<uint32_t>(dv.size())), kDVOk);
        std::vector<uint8_t> rows(spec.PackedBytes()), natural(spec.PackedBytes());
        zmkhost::PackRaster(wide, out.data(), rows.data());
        zmkhost::PackRaster(spec, Decode(v, "v210", dv).bytes.data(), natural.data());
        EXPECT_EQ(rows, natural);
        for (uint32_t l = 0; l < wide.lines; ++l)
            for (uint32_t i = 1920; i < 2048; ++i) ASSERT_EQ(out[size_t{l} * 2048 + i], 0xA5) << l;
    }
    {
        SpecEngine e(v, spec);
        e.open.engine.SetDecodeRowBytes(1440);
        e.open.engine.SetEncodeRowBytes(1440);
        std::vector<uint8_t> out(spec.Bytes(), 0xA5), frame(dv.size());
        EXPECT_EQ(e.open.engine.DecodeFrame(dv.data(), out.data(), static_cast<uint32_t>(dv.size())),
                  kDVErrInvalidRowBytes);
        EXPECT_EQ(e.open.engine.EncodeFrame(frame.data(), out.data()), kDVErrInvalidRowBytes);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

// Reduced sizes: no V210 formatter, so the engine refuses the decode with its status.
TYPED_TEST(V210Engine, ReducedSizesAreRefused) {
    const Variant v = kVariants[0];
    for (const uint32_t resolution : {2u, 4u}) {
        RasterSpec spec = zmkhost::RasterFor(FormatInfoOf(*FindCompInfo(v.id, v.standard)),
                                             *zmkhost::FindRasterLayout("v210"), resolution);
        SpecEngine e(v, spec);
        EXPECT_EQ(e.open.engine.outputFormatter, nullptr);
        std::vector<uint8_t> out(spec.Bytes(), 0xA5);
        const std::vector<uint8_t>& dv = TestFixture::Frame(v, "v210").bytes;
        EXPECT_LT(e.open.engine.DecodeFrame(dv.data(), out.data(), static_cast<uint32_t>(dv.size())), 0);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xA5; }));
    }
}

}  // namespace

// Decoding whole frames into RGB rasters (8-bit, 16-bit, 10-in-16 and 2.14) through the engine on
// both dispatch columns (each with its own formatter form): every sampling, both component
// orders, frame and field rasters with row padding and a gap, the chroma filter off and on
// (4:1:1 then takes the planar line road, except into 16-bit RGB). Each picture pixel is
// written once with its form's alpha, nothing else is touched, and the colours are close to
// the test's own Q14 Rec.601 conversion of the same column's 8-bit YCbCr decode. Reduced
// sizes into the 16-bit layouts are refused before the raster is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "dv/engine/dv_codec_engine.h"
#include "formatters/formatter.h"
#include "tests/support/engine_test_support.h"

namespace {

using namespace enginetest;

struct Variant {
    uint32_t id, standard;
    const char* name;
};
constexpr Variant kVariants[] = {{140, 2, "411"}, {141, 8, "420"}, {142, 2, "422"}};

// Layout code, bytes a pixel, the 8-bit value of a component, alpha of the forms.
struct Layout {
    uint32_t code;
    const char* name;
    size_t pixelBytes;
    int simdAlpha;
};
constexpr Layout kLayouts[] = {
    {1, "rgb8", 4, 255}, {16, "rgb16", 8, 65535}, {4, "rgb10in16", 8, 65535}, {8, "rgb214", 8, 16384}};

uint32_t Component(const Layout& l, const uint8_t* px, int k) {
    if (l.pixelBytes == 4) return px[k];
    uint16_t w;
    std::memcpy(&w, px + 2 * k, 2);
    return w;
}
// On the 8-bit scale: 16-bit words / 257, 10-in-16 words / 256, signed 2.14 words 16 + w 219 / 16384.
double As8(const Layout& l, uint32_t v) {
    switch (l.code) {
    case 1: return v;
    case 16: return v / 257.0;
    case 8: return 16 + static_cast<int16_t>(v) * 219.0 / 16384;
    default: return v / 256.0;
    }
}

constexpr uint8_t kCanary = 0xA5;

int Clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

class EngineRgb : public ::testing::TestWithParam<DispatchColumn> {
protected:
    void SetUp() override {
        if (!ColumnComplete(GetParam())) GTEST_SKIP() << "column not built";
        ASSERT_TRUE(StartLibraryWithColumn(GetParam()));
    }
    static void TearDownTestSuite() { StartLibraryWithColumn(WorkingColumn()); }
};

std::vector<uint8_t> EncodedFrame(const CompInfo_t* comp, int lines) {
    AlignedBytes source(1440u * lines);
    FillPicture(source.data(), lines, Picture::kDetail, 3);
    OpenEngine e(comp);
    std::vector<uint8_t> frame(static_cast<size_t>(comp->compressionId == 142 ? 2 : 1) *
                               (lines == 480 ? 120000 : 144000));
    EXPECT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
    return frame;
}

TEST_P(EngineRgb, FramesOfEverySamplingIntoEveryRasterShape) {
    const bool simd = GetParam() == DispatchColumn::kSse2;
    for (const Variant& v : kVariants) {
        const CompInfo_t* comp = FindCompInfo(v.id, v.standard);
        ASSERT_NE(comp, nullptr);
        const int lines = v.standard == 2 ? 480 : 576;
        const std::vector<uint8_t> frame = EncodedFrame(comp, lines);
        for (int filter = 0; filter <= 1; ++filter) {
            // The same column's YCbCr decode (Y0 Cb Y1 Cr), converted by the Part's formula
            // with each pair's chroma.
            AlignedBytes yuv(1440u * lines);
            {
                OpenEngine e(comp);
                e.engine.SetChromaFilter(filter);
                ASSERT_EQ(e.engine.DecodeFrame(frame.data(), yuv.data()), 0);
            }
            for (const Layout& layout : kLayouts)
                for (uint32_t order : {8u, 4u})
                    for (uint32_t fieldOrder : {1u, 4u, 8u}) {
                        // 8-bit RGB every pair; the 16-bit layouts each field order once,
                        // the orders in turn.
                        if (layout.code != 1 && (order == 8) != (fieldOrder != 4)) continue;
                        SCOPED_TRACE(::testing::Message() << v.name << " " << layout.name << " filter " << filter
                                                          << " order " << order << " field order " << fieldOrder);
                        RasterFormatRecord r = YuvRaster(order, fieldOrder);
                        r.colorSpace = 2;
                        r.componentType = layout.code;
                        OpenEngine e(comp, r);
                        ASSERT_EQ(e.openStatus, 0);
                        const bool fields = fieldOrder != 1;
                        const size_t lineBytes = 720 * layout.pixelBytes;
                        const int32_t rowBytes = fields ? static_cast<int32_t>(lineBytes) + 32 : 0, gap = fields ? 96 : 0;
                        const size_t pitch = rowBytes ? rowBytes : lineBytes;
                        if (fields) {
                            e.engine.SetDecodeRowBytes(rowBytes);
                            e.engine.SetDecodeInterFieldGap(gap);
                        }
                        e.engine.SetChromaFilter(filter);
                        const size_t bytes = pitch * lines + gap;
                        AlignedBytes raster(bytes, kCanary);
                        ASSERT_EQ(e.engine.DecodeFrame(frame.data(), raster.data()), 0);

                        // Where frame line l lies, and which bytes are picture.
                        std::vector<uint8_t> picture(bytes, 0);
                        auto lineAt = [&](int l) -> size_t {
                            if (!fields) return l * pitch;
                            const bool second = (l % 2 == 1) == (fieldOrder == 4);
                            return (second ? (lines / 2) * pitch + gap : 0) + (l / 2) * pitch;
                        };
                        const int pr = order == 8 ? 2 : 1, pg = order == 8 ? 1 : 2, pb = order == 8 ? 0 : 3;
                        const int pa = order == 8 ? 3 : 0;
                        // 10-in-16 4:1:1 with the filter goes through the line writers (alpha
                        // opaque in both forms).
                        const bool lineRoad = filter == 1 && v.id == 140 && layout.code == 4;
                        const uint32_t alpha = simd || lineRoad ? layout.simdAlpha : 0;
                        double sum = 0;
                        int wrongAlpha = 0, lowBits = 0;
                        for (int l = 0; l < lines; ++l) {
                            const size_t at = lineAt(l);
                            std::memset(&picture[at], 1, lineBytes);
                            for (int x = 0; x < 720; ++x) {
                                const uint8_t* px = raster.data() + at + layout.pixelBytes * x;
                                const uint8_t* pair = yuv.data() + 1440 * l + 4 * (x / 2);
                                const int yq = 16384 * pair[x % 2 ? 2 : 0], cb = pair[1] - 128, cr = pair[3] - 128;
                                const int want[3] = {Clip255((yq + 22458 * cr + 8192) >> 14),
                                                     Clip255((yq - 5512 * cb - 11439 * cr + 8192) >> 14),
                                                     Clip255((yq + 28384 * cb + 8192) >> 14)};
                                const int places[3] = {pr, pg, pb};
                                for (int k = 0; k < 3; ++k) {
                                    const uint32_t c = Component(layout, px, places[k]);
                                    const double d = As8(layout, c) - want[k];
                                    sum += d * d;
                                    lowBits += layout.code == 4 && (c & 63) != 0;
                                }
                                wrongAlpha += Component(layout, px, pa) != alpha;
                            }
                        }
                        EXPECT_EQ(wrongAlpha, 0);
                        EXPECT_EQ(lowBits, 0) << "10-in-16 words with low bits";
                        size_t touched = 0;
                        for (size_t i = 0; i < bytes; ++i) touched += picture[i] == 0 && raster.data()[i] != kCanary;
                        EXPECT_EQ(touched, 0u) << "padding or gap written";
                        const double psnr = 10 * std::log10(255.0 * 255.0 * 3 * 720 * lines / std::max(sum, 1.0));
                        // The SSE2 column's raster chroma filter of 4:2:0 frames (on by default
                        // for RGB rasters; 2.14 the only 16-bit RGB layout it runs on) limits the
                        // rows at the chroma block-row boundaries to video levels: 36.5 dB there.
                        const bool limitedRows = simd && v.id == 141 && layout.code == 8;
                        EXPECT_GE(psnr, limitedRows ? 35.0 : 40.0);
                    }
        }
    }
}

// Output formatter that forwards to the engine's own and records the destination of every
// line call.
class LineRecorder : public CDCTOutputFormatter {
public:
    explicit LineRecorder(CDCTOutputFormatter* inner) : inner_(inner) {}
    FormatterResult Initialize(const FormatterInfo_t* info) override {
        CDCTOutputFormatter::Initialize(info);
        return inner_->Initialize(info);
    }
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override {
        ++blockCalls;
        return inner_->FormatBlocks(blocks, dest, reserved, count, record);
    }
    FormatterResult FormatLines(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dest, uint32_t first,
                                uint32_t count, BlockPlacementRecord* record) override {
        lineDests.push_back(dest);
        return inner_->FormatLines(y, cb, cr, dest, first, count, record);
    }
    int blockCalls = 0;
    std::vector<const uint8_t*> lineDests;

private:
    std::unique_ptr<CDCTOutputFormatter> inner_;
};

// The planar 4:1:1 road into 10-in-16 and 2.14 RGB: one line call per raster row, each row
// once, for frame and field rasters (rows 5760 bytes apart without row bytes; the second field
// after the first and the gap), no macroblock through the block writer; alpha 65535 (10-in-16)
// or the column's 2.14 alpha (16384 SSE2, 0 portable).
TEST_P(EngineRgb, PlanarRoadWritesEachRowOnce) {
    const CompInfo_t* comp = FindCompInfo(140, 2);
    const std::vector<uint8_t> frame = EncodedFrame(comp, 480);
    for (uint32_t layout : {4u, 8u})
        for (uint32_t fieldOrder : {1u, 4u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " field order " << fieldOrder);
            const uint16_t wantAlpha = layout == 4 ? 65535 : (GetParam() == DispatchColumn::kSse2 ? 16384 : 0);
            RasterFormatRecord r = YuvRaster(8, fieldOrder);
            r.colorSpace = 2;
            r.componentType = layout;
            OpenEngine e(comp, r);
            ASSERT_EQ(e.openStatus, 0);
            const int32_t gap = fieldOrder == 1 ? 0 : 64;
            e.engine.SetDecodeInterFieldGap(gap);
            e.engine.SetChromaFilter(1);
            auto* recorder = new LineRecorder(e.engine.outputFormatter);
            e.engine.outputFormatter = recorder;
            AlignedBytes raster(5760u * 480 + gap, kCanary);
            ASSERT_EQ(e.engine.DecodeFrame(frame.data(), raster.data()), 0);
            EXPECT_EQ(recorder->blockCalls, 0);
            std::set<const uint8_t*> rows;
            for (int k = 0; k < 480; ++k) {
                const bool second = fieldOrder != 1 && k >= 240;
                rows.insert(raster.data() + (fieldOrder == 1 ? k : k % 240) * size_t{5760} + (second ? 240 * 5760 + gap : 0));
            }
            ASSERT_EQ(recorder->lineDests.size(), 480u);
            EXPECT_EQ(std::set<const uint8_t*>(recorder->lineDests.begin(), recorder->lineDests.end()), rows);
            for (const uint8_t* row : rows)
                for (int x : {0, 703, 704, 719}) {
                    uint16_t alpha;
                    std::memcpy(&alpha, row + 8 * x + 6, 2);
                    ASSERT_EQ(alpha, wantAlpha) << "row at " << row - raster.data() << " pixel " << x;
                }
        }
}

// Half and quarter size into the 16-bit RGB layouts: -11, the raster untouched.
TEST_P(EngineRgb, ReducedSizesIntoSixteenBitLayoutsAreRefused) {
    const CompInfo_t* comp = FindCompInfo(140, 2);
    const std::vector<uint8_t> frame = EncodedFrame(comp, 480);
    for (uint32_t layout : {16u, 4u, 8u})
        for (uint32_t resolution : {2u, 4u}) {
            SCOPED_TRACE(::testing::Message() << "layout " << layout << " resolution " << resolution);
            RasterFormatRecord r = YuvRaster(4, 1, resolution);
            r.colorSpace = 2;
            r.componentType = layout;
            OpenEngine e(comp, r);
            ASSERT_EQ(e.openStatus, 0);
            AlignedBytes raster(5760u * 480, kCanary);
            EXPECT_EQ(e.engine.DecodeFrame(frame.data(), raster.data()), kDVErrNotSupported);
            EXPECT_TRUE(std::all_of(raster.data(), raster.data() + raster.size(), [](uint8_t b) { return b == kCanary; }));
        }
}

INSTANTIATE_TEST_SUITE_P(Columns, EngineRgb, ::testing::Values(DispatchColumn::kSse2, DispatchColumn::kPortable),
                         [](const ::testing::TestParamInfo<DispatchColumn>& i) {
                             return i.param == DispatchColumn::kSse2 ? "Sse2" : "Portable";
                         });

}  // namespace

// Resamplers through real output formatters on canary-guarded rasters: the Draft classes into
// the 8-bit YCbCr formatters, the Quality sink path into the `_10BitIn` ones.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/resampler_test_support.h"
#include "tests/support/yuv8lines_canary.h"
#include "transforms/resampler.h"

namespace {

using namespace resampler_test;
using yuv8lines_test::GuardedRaster;

// The resampler parameters, the formatter info and the raster size share this line count, so a
// raster of 960-pixel lines at two bytes a pixel is 1920 * 6 = 11520 bytes.
constexpr int32_t kLines = 6;

// The formatter is initialized for a width of 960, so callers pair it with resamplers whose output
// width is 960. The checks are EXPECT macros because the fatal ASSERT ones compile only in
// functions that return void.
std::unique_ptr<CDCTOutputFormatter> Formatter(bool simd, uint32_t tenBitIn, uint32_t order) {
    FormatterOptions options(simd ? 0 : 1, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, kLayout8Bit, 1, tenBitIn, kColorFamilyYUV601));
    EXPECT_NE(f, nullptr);
    const FormatterInfo_t info = yuv8lines_test::MakeInfo(960, kLines, 1, 1, order);
    EXPECT_EQ(f->Initialize(&info), 0);
    return f;
}

TEST(ResamplerIntoFormatters, DraftConstantPictureGivesItsValue) {
    // Bit 0 of form picks the resampler and bit 1 the formatter, so form 2 joins a portable
    // resampler to a SIMD formatter.
    for (int form = 0; form < 4; ++form) {
        const bool simdResampler = form & 1, simdFormatter = form & 2;
        for (uint32_t kind : {1u, 2u}) {
            // Kind 1 scales 3 to 4 and kind 2 scales 2 to 3, so widths 720 and 640 both come out
            // as 960.
            const int32_t W = kind == 1 ? 720 : 640;
            for (uint8_t v : {uint8_t{1}, uint8_t{77}, uint8_t{254}}) {
                auto r = Make(simdResampler, false, DraftParams(kind, W, kLines, 960));
                auto f = Formatter(simdFormatter, 0, 1);
                std::vector<uint8_t> src(static_cast<size_t>(kLines) * 2 * W, v);
                GuardedRaster raster(1920 * kLines, 3);
                ResampleRegion region{0, kLines, nullptr, raster.data()};
                ASSERT_EQ(r->Process(src.data(), nullptr, f.get(), &region), 0);
                ASSERT_TRUE(raster.GuardsIntact());
                // Luma and chroma hold the same value, so this loop proves values and coverage but
                // not sample order, which DraftLinesArriveAsPixelPairs checks.
                for (size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], v) << form << " " << kind << " " << i;
            }
        }
    }
}

// The raster holds the resampled lines as pixel pairs (order 2: Cb Y0 Cr Y1).
TEST(ResamplerIntoFormatters, DraftLinesArriveAsPixelPairs) {
    for (bool simd : {false, true}) {
        // Two resamplers with equal parameters run on the same picture: this one feeds a recording
        // sink, whose captured lines are the reference for what the other one sends through the
        // formatter.
        auto recorded = Make(simd, false, DraftParams(1, 720, kLines, 960));
        auto r = Make(simd, false, DraftParams(1, 720, kLines, 960));
        auto f = Formatter(false, 0, 2);
        const auto src = Picture<uint8_t>(720, kLines, 21, 0, 255);
        RecordingSink sink(960, 480);
        GuardedRaster raster(1920 * kLines);
        ResampleRegion region{0, kLines, nullptr, raster.data()};
        auto copy = src;
        ASSERT_EQ(recorded->Process(copy.data(), nullptr, &sink, &region), 0);
        ASSERT_EQ(r->Process(copy.data(), nullptr, f.get(), &region), 0);
        ASSERT_TRUE(raster.GuardsIntact());
        for (int32_t y = 0; y < kLines; ++y) {
            const auto& c = sink.calls[y];
            for (size_t p = 0; p < 480; ++p) {
                const size_t at = static_cast<size_t>(y) * 1920 + 4 * p;
                ASSERT_EQ(raster[at], c.cb[p]);
                ASSERT_EQ(raster[at + 1], c.luma[2 * p]);
                ASSERT_EQ(raster[at + 2], c.cr[p]);
                ASSERT_EQ(raster[at + 3], c.luma[2 * p + 1]);
            }
        }
    }
}

// A Draft resampler (8-bit lines) paired with a sink that reads 10-bit lines stays inside
// memory at the widest width its views hold: the sink reads two bytes a sample.
TEST(ResamplerIntoFormatters, DraftIntoTenBitSinkStaysInMemory) {
    constexpr int32_t kWide = 1950;
    for (bool simd : {false, true}) {
        // The resampler stays portable in both rounds, and simd varies the formatter alone.
        auto r = Make(false, false, DraftParams(1, 1440, kLines, kWide));
        FormatterOptions options(simd ? 0 : 1, 0);
        std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, kLayout8Bit, 1, 1, kColorFamilyYUV601));
        ASSERT_NE(f, nullptr);
        const FormatterInfo_t info = yuv8lines_test::MakeInfo(kWide, kLines, 1, 1, 1);
        ASSERT_EQ(f->Initialize(&info), 0);
        std::vector<uint8_t> src(static_cast<size_t>(kLines) * 2 * 1440, 100);
        GuardedRaster raster(static_cast<size_t>(4 * kWide) * kLines);
        ResampleRegion region{0, kLines, nullptr, raster.data()};
        // The result is ignored on purpose: a refusal and a completed run are both acceptable
        // here, as long as the guards survive.
        r->Process(src.data(), nullptr, f.get(), &region);
        EXPECT_TRUE(raster.GuardsIntact());
    }
}

// Quality sink path (3 to 4, two fields, line 0 into the first) into the 10-bit-line
// formatters: level 4v - 512 comes out as byte v in every raster position.
TEST(ResamplerIntoFormatters, QualityConstantPictureGivesItsValue) {
    for (int form = 0; form < 4; ++form) {
        const bool simdResampler = form & 1, simdFormatter = form & 2;
        for (uint32_t offset : {0u, 1u}) {
            // The end values 0 and 255 are left out because this path limits them to 1 and 254, as
            // ConstantLevelsAndLimits shows.
            for (int v : {1, 77, 254}) {
                ResamplerParams p = QualityParams(1, 1, 720, kLines, 960);
                p.scanCode = 4;
                p.inputOffset = offset;
                auto r = Make(simdResampler, true, p);
                auto f = Formatter(simdFormatter, 1, 1);
                // With inputOffset 1 the samples already carry the 512 offset, so v = 77 is stored
                // as 308, and without it as -204. Both must reach the raster as 77.
                std::vector<int16_t> src(static_cast<size_t>(kLines) * 2 * 720,
                                         static_cast<int16_t>(offset ? 4 * v : 4 * v - 512));
                GuardedRaster raster(1920 * kLines, 1);
                ResampleRegion region{0, kLines, nullptr, raster.data()};
                ASSERT_EQ(r->Process(src.data(), nullptr, f.get(), &region), 0);
                ASSERT_TRUE(raster.GuardsIntact());
                for (size_t i = 0; i < raster.size(); ++i) ASSERT_EQ(raster[i], v) << form << " " << i;
            }
        }
    }
}

}  // namespace

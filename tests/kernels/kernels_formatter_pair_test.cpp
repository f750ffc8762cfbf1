// The portable kernels with the portable 8-bit 4:2:2 formatters: a raster fetched and
// forward-transformed macroblock by macroblock, dequantised scale, inverse-transformed and
// stored back through the output formatter, comes back close to the original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "formatters/formatter_factory.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RasterFormat;

constexpr int kWidth = 720;
constexpr int kLines = 480;
// Two bytes per pixel, since a pair of pixels shares one Cb and one Cr: 1440 bytes a row.
constexpr int kRowBytes = 2 * kWidth;

// Y0 Cb Y1 Cr raster: smooth gradients, edges and noise inside the video range.
std::vector<uint8_t> MakePicture() {
    std::vector<uint8_t> raster(size_t(kRowBytes) * kLines);
    Lcg rng(42);
    for (int y = 0; y < kLines; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A horizontal ramp plus a checkerboard of 37 by 23 pixel tiles. At most it reaches 40
            // + 149 + 30 = 219, or 225 with the noise, which is still inside the video range.
            int luma = 40 + (x * 150) / kWidth + ((x / 37 + y / 23) % 2) * 30;
            luma += rng.Uniform(-6, 6);
            // The lower right area replaces ramp, tiles and noise with a smooth wave between 70
            // and 170.
            if (y > 300 && x > 400) luma = 120 + int(50 * std::sin(0.3 * x) * std::cos(0.2 * y));
            // Two pixels share a four-byte group. Pixel 5 belongs to the group at byte 8 and,
            // being odd, puts its luma at byte 10.
            uint8_t* pair = &raster[size_t(y) * kRowBytes + 4 * (x / 2)];
            pair[(x & 1) ? 2 : 0] = static_cast<uint8_t>(std::clamp(luma, 16, 235));
            // Chroma is written once per pair, on the even pixel.
            if ((x & 1) == 0) {
                const int cb = 128 + (y - 240) / 3 + rng.Uniform(-3, 3);
                pair[1] = static_cast<uint8_t>(std::clamp(cb, 16, 240));
                pair[3] = static_cast<uint8_t>(std::clamp(128 + (x - 360) / 5, 16, 240));
            }
        }
    }
    return raster;
}

TEST(KernelsFormatterPair, Portable422RasterRoundTrip) {
    FormatterOptions options(1, 0);
    std::unique_ptr<CDCTInputFormatter> input(CreateInputFormatter(&options, 1, 4));
    std::unique_ptr<CDCTOutputFormatter> output(CreateOutputFormatter(&options, 1, 1, 0, 4));
    // The factory may return no formatter, so this must come before the first use of either
    // pointer.
    if (!input || !output) GTEST_SKIP() << "8-bit YCbCr formatters not built";

    FormatterInfo_t info = kernels_test::Ycbcr8FormatterInfo(1 /* 4:2:2 */, kWidth, kLines, kRowBytes, 2);
    ASSERT_EQ(input->Initialize(&info), 0);
    output->Initialize(&info);

    const RasterFormat format(4, 1, 1, 1, 1);
    KernelContext context;
    kernels_test::InitRoundTrip422(&context, format.get(), 2 * kRowBytes + (1u << 16));

    const std::vector<uint8_t> source = MakePicture();
    std::vector<uint8_t> decoded(source.size(), 0);
    // 16 x 8 macroblocks in raster order, five to a segment.
    std::vector<MacroblockLocation> locations;
    // 45 macroblocks across and 60 down make 2700, or 540 groups of five. The fetch below takes
    // five locations at a time, so a remainder would make it read past the end of the vector.
    for (uint32_t y = 0; y < kLines; y += 8)
        for (uint32_t x = 0; x < kWidth; x += 16) locations.push_back({x, y, 0});
    ASSERT_EQ(locations.size() % 5, 0u);

    std::vector<int16_t> coefficients(5 * 4 * 64);
    uint32_t modes[20], counts[40], activities[20], hints[20], mask = 0;
    uint8_t flags[20];
    int used248 = 0;
    for (size_t first = 0; first < locations.size(); first += 5) {
        FetchAndForwardDCT(source.data(), &context, &locations[first], coefficients.data(),
                           modes, counts, activities, kRowBytes, 1, 4, flags, 0, input.get(),
                           hints, &mask);
        // The product must fit 16 bits, which holds for coefficients from -512 to 511; larger ones
        // would wrap in the cast.
        for (auto& c : coefficients) c = static_cast<int16_t>(c * 64);
        for (int m = 0; m < 5; ++m) {
            uint32_t modeBits = 0;
            // Fetch reports one mode per block, while the inverse takes one bit per block. Modes
            // 0, 1, 1, 0 become 6.
            for (int k = 0; k < 4; ++k) modeBits |= modes[4 * m + k] << k;
            used248 += __builtin_popcount(modeBits);
            const MacroblockLocation& at = locations[first + m];
            BlockPlacementRecord record;
            // The macroblock at (16, 8) starts at byte 8 * 1440 + 32 = 11552.
            uint8_t* destination = decoded.data() + size_t(at.y) * kRowBytes + 2 * at.x;
            record.planePointers[BlockPlacementRecord::kBlockPlane] = destination;
            ASSERT_EQ(InverseDCTAndStore(coefficients.data() + 4 * 64 * m, &context,
                                         destination, modeBits, 0, output.get(), &record),
                      0);
        }
    }

    const kernels_test::PictureError error = kernels_test::ComparePictures(source, decoded);
    const double squared = error.squared;
    const int worst = error.worst;
    // The summed squared error is divided by the byte count inside the ratio. The 49 dB limit
    // below allows a mean squared error of about 0.82.
    const double psnr = 10 * std::log10(255.0 * 255.0 * source.size() / squared);
    RecordProperty("psnr", std::to_string(psnr));
    // Makes sure the picture led to at least one block with its mode bit set; otherwise the round
    // trip would cover just one of the two transforms.
    EXPECT_GT(used248, 0);
    EXPECT_GE(psnr, 49.0);
    // Bounds the worst single error, which the average over the whole picture could hide.
    EXPECT_LE(worst, 4);
}

}  // namespace

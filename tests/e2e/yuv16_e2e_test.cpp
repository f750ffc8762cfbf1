// The YCbCr rasters beyond 8 bits (10 bits in 16, 2.14, float, 8+2 planes) through the loaded
// module, as a host hands them over: the same picture (8-bit levels, exact in every layout)
// in every one of them codes to the same DV frames (those of the 8-bit raster where the 8-bit
// path does not pre-filter 4:1:1 chroma), a decoded frame written into them reads back as
// the 8-bit decode, and the planar path writes every line (8+2: every low-bit byte 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/codec_session.h"
#include "host/raster_layouts.h"
#include "tests/support/module_session.h"
#include "tests/support/raster_models.h"

namespace {

using zmkhost::CompressedFormatInfo;
using zmkhost::RasterSpec;

using sessiontest::Aligned;
using sessiontest::DecodeToRaster;
using sessiontest::EncodePicture;
using sessiontest::OpenSession;

const zmkhost::RasterLayout& Layout(const char* name) { return *zmkhost::FindRasterLayout(name); }

constexpr const char* kWide[] = {"y210le",     "uyvy-10in16", "uyvy-2.14", "yuyv-2.14",
                                  "uyvy-float", "yuyv-float",  "uyvy-8+2",  "yuyv-8+2"};

bool Is411(const CompressedFormatInfo& f) { return f.name.find("411") != std::string::npos; }
bool Is2_14(const RasterSpec& r) { return r.componentType == 8; }

// 8-bit codes of a decoded raster, read as the input formatters read them, within 1..254,
// into a picture of 8-bit levels x 4: of 16-bit words the 16-bit operand (10-in-16: the word;
// 2.14: s x 219 / 64 + 4096 or s x 7 / 2 + 32768, rounded) rounded to 8 bits; of floats and
// 8+2 planes the 10-bit level rounded to 8 bits.
rastertest::Picture CodesOf(const RasterSpec& spec, const std::vector<uint8_t>& raster) {
    rastertest::Picture p = rastertest::ReadRaster(spec, raster.data());
    if (spec.componentType == 32 || spec.componentType == 64) {
        for (auto* plane : {&p.y, &p.cb, &p.cr})
            for (uint16_t& v : *plane) v = static_cast<uint16_t>(4 * std::clamp((v + 2) >> 2, 1, 254));
        return p;
    }
    const std::vector<zmkhost::RasterRows> runs = zmkhost::RasterRowRuns(spec);
    std::vector<size_t> rows;
    for (const auto& r : runs)
        for (uint32_t i = 0; i < r.count; ++i) rows.push_back(r.offset + i * r.stride);
    const bool chromaFirst = spec.componentOrder == 2;
    auto code = [&](const uint8_t* q, bool luma) {
        const int w = q[0] | (q[1] << 8);
        int t = w;
        if (Is2_14(spec)) {
            const int s = static_cast<int16_t>(w);
            t = luma ? (s * 219 + 262176) >> 6 : (s * 7 + 65537) >> 1;
            t = std::clamp(t, 0, 65535);
        }
        return static_cast<uint16_t>(4 * std::clamp((t + 128) >> 8, 1, 254));
    };
    for (uint32_t y = 0; y < p.lines; ++y)
        for (uint32_t i = 0; i < p.width / 2; ++i) {
            const uint8_t* q = raster.data() + rows[y] + 8 * i;
            p.y[y * p.width + 2 * i] = code(q + (chromaFirst ? 2 : 0), true);
            p.y[y * p.width + 2 * i + 1] = code(q + (chromaFirst ? 6 : 4), true);
            p.cb[y * (p.width / 2) + i] = code(q + (chromaFirst ? 0 : 2), false);
            p.cr[y * (p.width / 2) + i] = code(q + (chromaFirst ? 4 : 6), false);
        }
    return p;
}

TEST(Yuv16EndToEnd, EveryRasterCodesTheSameFrames) {
    auto s = OpenSession();
    for (const CompressedFormatInfo& f : s->Formats()) {
        SCOPED_TRACE(f.name + " " + std::to_string(f.signalStandard));
        const RasterSpec eight = zmkhost::RasterFor(f, Layout("uyvy422"));
        const rastertest::Picture picture = rastertest::TestPicture(720, eight.lines);
        const std::vector<uint8_t> reference = EncodePicture(*s, f, eight, picture);
        std::vector<uint8_t> first;
        for (const char* name : kWide) {
            const std::vector<uint8_t> dv = EncodePicture(*s, f, zmkhost::RasterFor(f, Layout(name)), picture);
            if (first.empty()) first = dv;
            EXPECT_EQ(dv, first) << name;
            // Only the 8-bit 4:1:1 path pre-filters its chroma.
            if (!Is411(f)) {
                EXPECT_EQ(dv, reference) << name;
            }
        }
    }
}

TEST(Yuv16EndToEnd, DecodedRastersReadBackAsTheEightBitDecode) {
    auto s = OpenSession();
    for (const CompressedFormatInfo& f : s->Formats()) {
        SCOPED_TRACE(f.name + " " + std::to_string(f.signalStandard));
        const RasterSpec eight = zmkhost::RasterFor(f, Layout("uyvy422"));
        const std::vector<uint8_t> dv = EncodePicture(*s, f, eight, rastertest::TestPicture(720, eight.lines));
        const std::vector<uint8_t> decoded8 = DecodeToRaster(*s, f, eight, dv);
        const rastertest::Picture want = rastertest::FromYcc8(decoded8.data(), 720, eight.lines, eight.rowBytes, 2);
        for (const char* name : kWide) {
            SCOPED_TRACE(name);
            const RasterSpec spec = zmkhost::RasterFor(f, Layout(name));
            const rastertest::Picture got = CodesOf(spec, DecodeToRaster(*s, f, spec, dv));
            // The SIMD 2.14 words of codes below 2 are those of 2.
            const uint16_t floor = Is2_14(spec) ? 8 : 4;
            size_t lumaMismatches = 0, chromaMismatches = 0;
            for (size_t i = 0; i < want.y.size(); ++i) lumaMismatches += got.y[i] != std::max(want.y[i], floor);
            for (size_t i = 0; i < want.cb.size(); ++i) {
                chromaMismatches += got.cb[i] != std::max(want.cb[i], floor);
                chromaMismatches += got.cr[i] != std::max(want.cr[i], floor);
            }
            EXPECT_EQ(lumaMismatches, 0u);
            // At 4:2:0 the frame's chroma filter runs on the 8-bit, 2.14 and 8+2 rasters only.
            if (f.name.find("420") == std::string::npos) EXPECT_EQ(chromaMismatches, 0u);
            else EXPECT_GE(rastertest::Psnr(want, got, false), 40.0);
        }
    }
}

// Full-size 4:1:1 with the chroma filter on goes through the planar store and the line
// writers: every line of the raster is written (8+2: in both planes, every low-bit byte 0),
// and the picture is the 8-bit decode's but for the interpolated chroma.
TEST(Yuv16EndToEnd, PlanarPathWritesEveryLine) {
    auto s = OpenSession();
    for (uint32_t standard : {2u, 8u}) {
        const CompressedFormatInfo* f = s->FindFormat("DV 25 411", standard);
        ASSERT_NE(f, nullptr);
        const RasterSpec eight = zmkhost::RasterFor(*f, Layout("uyvy422"));
        const std::vector<uint8_t> dv = EncodePicture(*s, *f, eight, rastertest::TestPicture(720, eight.lines));
        const rastertest::Picture want =
            rastertest::FromYcc8(DecodeToRaster(*s, *f, eight, dv, true).data(), 720, eight.lines, eight.rowBytes, 2);
        for (const char* name : kWide) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(standard));
            const RasterSpec spec = zmkhost::RasterFor(*f, Layout(name));
            const std::vector<uint8_t> raster = DecodeToRaster(*s, *f, spec, dv, true);
            const bool planes = spec.componentType == 64;
            const size_t pairBytes = spec.PackedRowBytes() / 360;
            const std::vector<zmkhost::RasterRows> runs = zmkhost::RasterRowRuns(spec);
            for (size_t i = 0; i < runs.size(); ++i)
                for (uint32_t r = 0; r < runs[i].count; ++r) {
                    const uint8_t* row = raster.data() + runs[i].offset + r * runs[i].stride;
                    if (planes && i % 2 == 0) {  // a row of low bits
                        ASSERT_TRUE(std::all_of(row, row + runs[i].bytes, [](uint8_t b) { return b == 0; })) << "row " << r;
                        continue;
                    }
                    for (size_t pair = 0; pair < 360; ++pair)
                        ASSERT_FALSE(std::all_of(row + pairBytes * pair, row + pairBytes * (pair + 1),
                                                 [](uint8_t b) { return b == Aligned::kCanary; }))
                            << "row " << r << " pair " << pair;
                }
            const rastertest::Picture got = CodesOf(spec, raster);
            EXPECT_GE(rastertest::Psnr(want, got, true), 50.0);
            EXPECT_GE(rastertest::Psnr(want, got, false), 35.0);
        }
    }
}

}  // namespace

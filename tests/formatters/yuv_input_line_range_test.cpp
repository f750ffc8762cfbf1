// Line readers of the YCbCr input layouts (8-bit, 16-bit words, floats, 8+2 planes, V210),
// portable and SSE2: which calls they take and that nothing lands outside the planes' lines.
// Rasters hold exactly the frame's rows (8+2: its low-bit and main planes in one buffer, as a
// host passes them without plane addresses) and the planes exactly the layout's lines between canaries, so the
// sanitizer build catches any read past the raster or write past the planes; a refused call
// leaves the planes untouched. Half-height byte planes against the full-height call of the
// same raster: its A lines and its first chroma mean of each step.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/input_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using yuv8lines_test::GuardedRaster;

constexpr uint16_t kWidth = 48;  // a V210 group, three SIMD steps
constexpr uint16_t kLines = 12;

struct Reader {
    const char* name;
    uint32_t layout;
    bool portable;
    size_t rasterBytes;  // the frame's tight rows (8+2: both planes)
    bool v210;           // planes frameLines high whatever planarOption
};
constexpr size_t kPlanes28Bytes = 2 * kWidth * kLines * 5 / 4;  // main rows and a quarter
constexpr Reader kReaders[] = {
    {"8-bit portable", kLayout8Bit, true, 2 * kWidth * kLines, false},
    {"8-bit simd", kLayout8Bit, false, 2 * kWidth * kLines, false},
    {"10in16 portable", kLayoutUShort10_6, true, 4 * kWidth * kLines, false},
    {"10in16 simd", kLayoutUShort10_6, false, 4 * kWidth * kLines, false},
    {"2.14 portable", kLayoutUShort2_14, true, 4 * kWidth * kLines, false},
    {"2.14 simd", kLayoutUShort2_14, false, 4 * kWidth * kLines, false},
    {"float portable", kLayoutFloat, true, 8 * kWidth * kLines, false},
    {"float simd", kLayoutFloat, false, 8 * kWidth * kLines, false},
    {"8+2 portable", kLayout10Bit_2_8, true, kPlanes28Bytes, false},
    {"8+2 simd", kLayout10Bit_2_8, false, kPlanes28Bytes, false},
    {"v210 portable", kLayoutV210, true, 128 * kLines, true},
    {"v210 simd", kLayoutV210, false, 128 * kLines, true},
};

std::unique_ptr<CDCTInputFormatter> Make(const Reader& r) {
    FormatterOptions options(r.portable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTInputFormatter>(CreateInputFormatter(&options, r.layout, kColorFamilyYUV601));
}

// A call: planar sample code (2 words, 1 bytes), sampling code, planarOption, bottom pad
// lines, scan code and the line range.
struct Call {
    uint32_t planarCode = 2, sampling = 1;
    bool half = false;
    uint16_t pad = 0;
    uint32_t scan = 1;
    uint32_t first = 0, end = kLines;
};

// Lines of the luma plane and of each chroma plane, and the planes' bytes.
size_t LumaLines(const Reader& r, const Call& c) {
    return r.v210 ? kLines : (c.half ? kLines / 2 : kLines) + c.pad;
}
size_t ChromaLines(const Reader& r, const Call& c) {
    const bool halfHeight = c.planarCode == 1 && (c.sampling == 256 || c.sampling == 512);
    return LumaLines(r, c) / (halfHeight ? 2 : 1);
}
size_t PlaneBytes(const Reader& r, const Call& c) {
    const size_t s = c.planarCode == 1 ? 1 : 2;
    return s * (LumaLines(r, c) * kWidth + 2 * ChromaLines(r, c) * (kWidth / 2));
}

struct Planes {
    FormatterResult result;
    GuardedRaster planes;
};
Planes Read(const Reader& r, const Call& c, const std::vector<uint8_t>& raster) {
    auto f = Make(r);
    FormatterInfo_t info = inmodel::InputInfo(c.sampling, 3, c.scan, 1, 0, 0, kWidth, kLines);
    info.lineLayoutCode = c.planarCode;
    info.planeOffsetFlag = c.half ? 1 : 0;
    info.lineGeometry[2] = c.pad;
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec;
    rec.edgeFlag = 1;
    Planes run{kFormatterOk, GuardedRaster(PlaneBytes(r, c))};
    run.result = f->FormatLines(raster.data(), run.planes.data(), c.first, c.end, &rec);
    EXPECT_TRUE(run.planes.GuardsIntact());
    return run;
}

// The frame's rows and nothing more.
std::vector<uint8_t> RasterOf(const Reader& r, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> raster(r.rasterBytes);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    return raster;
}

std::string Describe(const Reader& r, const Call& c) {
    return std::string(r.name) + " code " + std::to_string(c.planarCode) + " sampling " + std::to_string(c.sampling) +
           (c.half ? " half" : "") + " pad " + std::to_string(c.pad) + " scan " + std::to_string(c.scan) + " lines " +
           std::to_string(c.first) + ".." + std::to_string(c.end);
}

// Whole frames fit their planes; ranges past the frame, odd first lines and ranges that do
// not fit are refused before anything is written, as are sample sizes and sampling codes
// the path does not lay out.
TEST(YuvInputLineRange, CallsStayWithinTheirPlanes) {
    enum Paths { kWords = 1, kPortableWords = 2, kBytes = 4, kNotV210 = 8 };
    struct Row {
        int paths;  // the readers the row applies to
        Call c;
        FormatterResult result;
        bool writes;
    };
    const Row rows[] = {
        {kWords, {2, 1, false, 0, 1, 0, kLines}, kFormatterOk, true},
        {kWords, {2, 1, false, 0, 4, 0, kLines}, kFormatterOk, true},
        {kWords | kNotV210, {2, 1, false, 3, 8, 2, kLines}, kFormatterOk, true},
        // Half-height word planes hold half the frame's lines.
        {kWords | kNotV210, {2, 1, true, 0, 1, 0, kLines}, kFormatterBadSize, false},
        {kWords | kNotV210, {2, 1, true, 0, 1, 0, kLines / 2}, kFormatterOk, true},
        {kWords | kNotV210, {2, 1, true, 2, 1, 4, kLines / 2 + 2}, kFormatterOk, true},
        {kWords | kNotV210, {2, 1, true, 2, 1, 4, kLines / 2 + 4}, kFormatterBadSize, false},
        // Lines past the frame, an odd first line; nothing to read.
        {kWords, {2, 1, false, 0, 1, 0, kLines + 2}, kFormatterBadSize, false},
        {kWords, {2, 1, false, 4, 4, 8, kLines + 1}, kFormatterBadSize, false},
        {kWords, {2, 1, false, 0, 1, 1, 5}, kFormatterBadSize, false},
        {kWords, {2, 1, false, 0, 1, 6, 2}, kFormatterOk, false},
        {kWords, {2, 1, false, 0, 1, 4, 5}, kFormatterOk, false},
        // Portable readers store 16-bit samples of every line: word planes of 4:2:2 only.
        {kPortableWords, {1, 1, false, 0, 1, 0, kLines}, kFormatterBadSampleSize, false},
        {kPortableWords, {3, 1, false, 0, 1, 0, kLines}, kFormatterBadSampleSize, false},
        {kPortableWords, {2, 8, false, 0, 1, 0, kLines}, kFormatterBadSampling, false},
        {kPortableWords, {2, 32, false, 0, 1, 0, 2}, kFormatterBadSampling, false},
        // Byte planes: whole frames, half height 4:2:0 among them.
        {kBytes, {1, 1, false, 0, 1, 0, kLines}, kFormatterOk, true},
        {kBytes, {1, 256, false, 0, 64, 0, kLines}, kFormatterOk, true},
        {kBytes, {1, 512, true, 0, 1, 0, kLines}, kFormatterOk, true},
        {kBytes, {1, 256, true, 0, 4, 0, kLines - 2}, kFormatterOk, true},
        {kBytes, {1, 256, true, 1, 64, 4, kLines}, kFormatterOk, true},
        // Half-height 4:2:2 byte planes are not laid out.
        {kBytes, {1, 1, true, 0, 1, 0, kLines}, kFormatterBadSampling, false},
        // Odd line counts, ranges past the frame or the planes: refused before writing.
        {kBytes, {1, 1, false, 0, 1, 0, 5}, kFormatterBadSize, false},
        {kBytes, {1, 256, false, 0, 1, 0, 11}, kFormatterBadSize, false},
        {kBytes, {1, 256, false, 0, 1, 4, 7}, kFormatterBadSize, false},
        {kBytes, {1, 256, false, 0, 1, 0, kLines + 4}, kFormatterBadSize, false},
        {kBytes, {1, 256, false, 0, 1, 1, 9}, kFormatterBadSize, false},
        {kBytes, {1, 1, false, 0, 1, 8, kLines + 4}, kFormatterBadSize, false},
    };
    uint32_t seed = 1;
    for (const Reader& r : kReaders)
        for (const Row& row : rows) {
            const bool applies = (row.paths & kWords) != 0 ||
                                 ((row.paths & kPortableWords) != 0 && r.portable && !r.v210) ||
                                 ((row.paths & kBytes) != 0 && !r.portable && !r.v210);
            if (!applies || ((row.paths & kNotV210) != 0 && r.v210)) continue;
            const std::vector<uint8_t> raster = RasterOf(r, seed++);
            const Planes run = Read(r, row.c, raster);
            EXPECT_EQ(run.result, row.result) << Describe(r, row.c);
            if (!row.writes) {
                EXPECT_TRUE(run.planes.Untouched()) << Describe(r, row.c);
            } else {
                EXPECT_FALSE(run.planes.Untouched()) << Describe(r, row.c);
            }
        }
}

// Half-height byte planes keep the A line of every pair and, for 4:2:0, the first chroma
// mean of every four-line step (none for a last pair): the full-height planes of the same
// raster with every second luma and chroma line dropped.
TEST(YuvInputLineRange, HalfHeightBytePlanesAreTheFullPlanesAlines) {
    for (const Reader& r : kReaders) {
        if (r.portable || r.v210) continue;
        for (uint32_t scan : {1u, 4u, 64u})
            for (uint32_t lines : {uint32_t{kLines}, uint32_t{kLines - 2}}) {
                Call full{1, 256, false, 0, scan, 0, lines};
                Call half = full;
                half.half = true;
                const std::vector<uint8_t> raster = RasterOf(r, scan + lines);
                const Planes a = Read(r, full, raster), b = Read(r, half, raster);
                ASSERT_EQ(a.result, kFormatterOk) << Describe(r, full);
                ASSERT_EQ(b.result, kFormatterOk) << Describe(r, half);
                const size_t w = kWidth, cw = kWidth / 2;
                std::vector<uint8_t> want(b.planes.size(), yuv8lines_test::kCanary);
                const size_t lumaLines = lines / 2, chromaLines = lines / 4;
                const uint8_t* fullCb = a.planes.data() + LumaLines(r, full) * w;
                const uint8_t* fullCr = fullCb + ChromaLines(r, full) * cw;
                uint8_t* cb = want.data() + LumaLines(r, half) * w;
                uint8_t* cr = cb + ChromaLines(r, half) * cw;
                for (size_t l = 0; l < lumaLines; ++l) std::memcpy(&want[l * w], a.planes.data() + 2 * l * w, w);
                for (size_t l = 0; l < chromaLines; ++l) {
                    std::memcpy(cb + l * cw, fullCb + 2 * l * cw, cw);
                    std::memcpy(cr + l * cw, fullCr + 2 * l * cw, cw);
                }
                EXPECT_TRUE(yuv8lines_test::SameBytes(b.planes, want)) << Describe(r, half);
            }
    }
}

}  // namespace

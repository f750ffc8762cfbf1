// The host side of every raster layout: natural raster geometry, packing of padded rows,
// planes and fields, and the test models of the layouts (checked against ffmpeg as an
// independent reader where it knows the layout).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/codec_session.h"
#include "host/raster_layouts.h"
#include "host/test_picture.h"
#include "tests/support/raster_models.h"

namespace {

namespace fs = std::filesystem;
using zmkhost::CompressedFormatInfo;
using zmkhost::FindRasterLayout;
using zmkhost::RasterSpec;

// Checks raster geometry, packing and the test models against each other and against numbers
// worked out by hand. Format describes a picture 720 pixels wide, with the height given per field
// (standard 8 with two fields has 576 / 2 = 288), and Natural turns it into the RasterSpec of a
// named layout. Tests size their buffers from that spec, then unpack and pack bytes or write and
// read a picture through it. The last test lets ffmpeg decode the model's rasters and compares
// every sample.
CompressedFormatInfo Format(uint32_t standard, uint32_t fields) {
    CompressedFormatInfo f;
    f.signalStandard = standard;
    f.fieldCount = fields;
    f.pictureWidth = 720;
    f.pictureHeight = (standard == 8 ? 576u : 480u) / fields;
    return f;
}

// The lookup result is dereferenced unchecked, so the name must be a known layout; an unknown one
// gives null. The defaults describe 720x480 in two fields.
RasterSpec Natural(const char* name, uint32_t resolution = 1, uint32_t standard = 2, uint32_t fields = 2) {
    return zmkhost::RasterFor(Format(standard, fields), *FindRasterLayout(name), resolution);
}

TEST(RasterLayouts, NamesAreUniqueAndEveryOrderFitsItsFamily) {
    for (const zmkhost::RasterLayout& l : zmkhost::RasterLayouts()) {
        // Compares addresses: if two entries shared a name, the lookup could match only one of
        // them.
        EXPECT_EQ(FindRasterLayout(l.name), &l) << l.name;
        EXPECT_EQ(l.rgb, l.componentOrder == 4 || l.componentOrder == 8) << l.name;
    }
    EXPECT_EQ(FindRasterLayout("rgb24"), nullptr);
    // Pins the table size, so adding or removing a layout means changing this number too.
    EXPECT_EQ(zmkhost::RasterLayouts().size(), 19u);
}

TEST(RasterLayouts, NaturalRasterOfEachLayout) {
    struct Case {
        const char* name;
        uint32_t resolution, standard, fields;
        uint32_t colorSpace, fieldOrder, width, lines, rowBytes;
        // These differ only where rows are padded. For uyvy422 at resolution 4 a row needs 180 * 2
        // = 360 bytes but takes 368, so 144 lines give 52992 bytes in the raster and 51840 packed.
        size_t bytes, packed;
    } cases[] = {
        {"uyvy422", 1, 2, 2, 4, 1, 720, 480, 1440, 691200, 691200},
        {"yuyv422", 1, 8, 1, 4, 64, 720, 576, 1440, 829440, 829440},
        {"uyvy422", 2, 2, 2, 4, 16, 360, 240, 720, 172800, 172800},
        {"uyvy422", 4, 8, 2, 4, 16, 180, 144, 368, 52992, 51840},  // rows rounded up to 16
        {"y210le", 1, 2, 2, 4, 1, 720, 480, 2880, 1382400, 1382400},
        {"uyvy-2.14", 1, 2, 2, 4, 1, 720, 480, 2880, 1382400, 1382400},
        {"uyvy-float", 1, 2, 2, 4, 1, 720, 480, 5760, 2764800, 2764800},
        {"uyvy-8+2", 1, 2, 2, 4, 1, 720, 480, 1440, 864000, 864000},  // 5/4 of the 8-bit size
        {"v210", 1, 8, 2, 4, 1, 720, 576, 1920, 1105920, 1105920},    // 128 x ceil(720 / 48)
        {"bgra", 1, 2, 2, 2, 1, 720, 480, 2880, 1382400, 1382400},
        {"bgra64le", 1, 2, 2, 2, 1, 720, 480, 5760, 2764800, 2764800},
        {"argb-10in16", 1, 2, 2, 2, 1, 720, 480, 5760, 2764800, 2764800},
        {"bgra-2.14", 1, 8, 1, 2, 64, 720, 576, 5760, 3317760, 3317760},
    };
    for (const Case& c : cases) {
        const RasterSpec s = Natural(c.name, c.resolution, c.standard, c.fields);
        const zmkhost::RasterLayout& l = *FindRasterLayout(c.name);
        EXPECT_EQ(s.componentType, l.componentType) << c.name;
        EXPECT_EQ(s.componentOrder, l.componentOrder) << c.name;
        EXPECT_EQ(s.colorSpace, c.colorSpace) << c.name;
        EXPECT_EQ(s.fieldOrder, c.fieldOrder) << c.name;
        EXPECT_EQ(s.width, c.width) << c.name;
        EXPECT_EQ(s.lines, c.lines) << c.name;
        EXPECT_EQ(s.rowBytes, c.rowBytes) << c.name;
        EXPECT_EQ(s.Bytes(), c.bytes) << c.name;
        EXPECT_EQ(s.PackedBytes(), c.packed) << c.name;
    }
    // YCbCr rasters take the colour space asked for; RGB rasters are always RGB.
    EXPECT_EQ(zmkhost::RasterFor(Format(2, 2), *FindRasterLayout("v210"), 1, 8).colorSpace, 8u);
    EXPECT_EQ(zmkhost::RasterFor(Format(2, 2), *FindRasterLayout("argb"), 1, 8).colorSpace, 2u);
    // V210 rows hold whole groups of 48 pixels.
    EXPECT_EQ(zmkhost::LayoutRowBytes(1024, false, 100), 384u);
    // An exact multiple adds no extra group: 96 pixels are 2 groups of 128 bytes, while 100 pixels
    // need 3, or 384 bytes.
    EXPECT_EQ(zmkhost::LayoutRowBytes(1024, false, 96), 256u);
}

// Packed frames go into rasters with padded rows, planes and stored fields and come back; the
// padding, gap and anything past the raster are not touched.
TEST(RasterLayouts, PackAndUnpackTouchOnlyThePictureRows) {
    struct Case {
        const char* name;
        uint32_t rowBytes, fieldOrder, gap;
    } cases[] = {
        {"uyvy422", 1446, 1, 0}, {"uyvy422", 1472, 4, 96}, {"uyvy-8+2", 1456, 1, 0},
        {"uyvy-8+2", 1440, 8, 40}, {"v210", 1928, 1, 0},     {"bgra64le", 5776, 256, 8},
    };
    for (const Case& c : cases) {
        RasterSpec s = Natural(c.name);
        // Taken before the row size, field order and gap are changed, because the packed size must
        // depend on none of them.
        const size_t packedBytes = s.PackedBytes();
        s.rowBytes = c.rowBytes;
        s.fieldOrder = c.fieldOrder;
        s.interFieldGap = c.gap;
        EXPECT_EQ(s.PackedBytes(), packedBytes) << c.name;
        std::vector<uint8_t> packed(packedBytes), back(packedBytes);
        // i * 7 alone repeats every 256 bytes; the second term breaks that up, so data moved by a
        // multiple of 256 can be noticed. Byte 0 is 0, for example, but byte 4352 is 1.
        for (size_t i = 0; i < packed.size(); ++i) packed[i] = static_cast<uint8_t>(i * 7 + i / 4099);
        // The 64 extra bytes are a guard area that shows writes past the end of the raster.
        std::vector<uint8_t> raster(s.Bytes() + 64, 0xA5);
        zmkhost::UnpackRaster(s, packed.data(), raster.data());
        zmkhost::PackRaster(s, raster.data(), back.data());
        EXPECT_EQ(back, packed) << c.name;
        // For uyvy422 with 1446-byte rows, 6 * 480 = 2880 padding bytes and the 64 guard bytes
        // must keep the fill value.
        size_t untouched = 0;
        for (uint8_t b : raster) untouched += b == 0xA5;
        // Only the packed bytes changed (allowing for packed bytes that happen to be 0xA5).
        size_t coincidences = 0;
        for (uint8_t b : packed) coincidences += b == 0xA5;
        EXPECT_EQ(untouched, raster.size() - packed.size() + coincidences) << c.name;
        for (size_t i = s.Bytes(); i < raster.size(); ++i) ASSERT_EQ(raster[i], 0xA5) << c.name;
    }
}

TEST(RasterModels, EightBitModelIsTheTestPictureAndTenBitModelsRoundTrip) {
    const RasterSpec uyvy = Natural("uyvy422");
    const rastertest::Picture picture = rastertest::TestPicture(720, 480);
    std::vector<uint8_t> expected(uyvy.Bytes()), written(uyvy.Bytes());
    // A separate writer produces the reference, so the model is not merely compared with itself.
    FillTestPicture(expected.data(), 720, 480, 1440, 2, 0);
    rastertest::WriteRaster(uyvy, picture, written.data());
    EXPECT_EQ(written, expected);

    // A picture that uses all ten bits comes back exactly from every YCbCr layout.
    rastertest::Picture fine = picture;
    // Luma runs from 64 to 64 + 876 = 940 and chroma from 64 to 960. The multipliers share no
    // factor with the moduli, so every value in the range occurs and the low two bits are
    // exercised too.
    for (size_t i = 0; i < fine.y.size(); ++i) fine.y[i] = static_cast<uint16_t>(64 + (i * 37) % 877);
    for (size_t i = 0; i < fine.cb.size(); ++i) {
        fine.cb[i] = static_cast<uint16_t>(64 + (i * 53) % 897);
        fine.cr[i] = static_cast<uint16_t>(64 + (i * 29) % 897);
    }
    for (const char* name : {"y210le", "uyvy-10in16", "uyvy-2.14", "yuyv-2.14", "uyvy-float",
                             "yuyv-float", "uyvy-8+2", "yuyv-8+2", "v210"}) {
        const RasterSpec s = Natural(name);
        std::vector<uint8_t> raster(s.Bytes());
        rastertest::WriteRaster(s, fine, raster.data());
        const rastertest::Picture back = rastertest::ReadRaster(s, raster.data());
        EXPECT_EQ(back.y, fine.y) << name;
        EXPECT_EQ(back.cb, fine.cb) << name;
        EXPECT_EQ(back.cr, fine.cr) << name;
    }

    // 8+2: byte k of a pair's four holds the top bits, bits 2k+1..2k of the low byte the rest.
    rastertest::Picture pair = rastertest::TestPicture(720, 480);
    // 0x3FD splits into top byte 0xFF and low bits 1, 0x102 into 0x40 and 2, 0x201 into 0x80 and
    // 1, and 0x0C3 into 0x30 and 3.
    pair.cb[0] = 0x3FD;  // Cb, byte 0 of a Cb Y Cr Y pair
    pair.y[0] = 0x102;
    pair.cr[0] = 0x201;
    pair.y[1] = 0x0C3;
    const RasterSpec planes = Natural("uyvy-8+2");
    std::vector<uint8_t> raster(planes.Bytes());
    rastertest::WriteRaster(planes, pair, raster.data());
    // The plane of low bits comes first, with one byte for every four samples: 1440 * 480 / 4 =
    // 172800 bytes.
    const uint8_t* main = raster.data() + 1440 * 480 / 4;
    EXPECT_EQ(main[0], 0xFF);
    EXPECT_EQ(main[1], 0x40);
    EXPECT_EQ(main[2], 0x80);
    EXPECT_EQ(main[3], 0x30);
    // The first sample takes the lowest two bits: 0x01 + 0x08 + 0x10 + 0xC0 = 0xD9.
    EXPECT_EQ(raster[0], 0x01 | 0x02 << 2 | 0x01 << 4 | 0x03 << 6);
}

TEST(RasterModels, RgbModelsKeepThePicture) {
    const rastertest::Picture picture = rastertest::TestPicture(720, 480);
    for (const char* name : {"bgra", "argb", "bgra64le", "argb-16", "bgra-10in16", "argb-10in16"}) {
        const RasterSpec s = Natural(name);
        std::vector<uint8_t> raster(s.Bytes());
        rastertest::WriteRaster(s, picture, raster.data());
        const rastertest::Picture back = rastertest::ReadRaster(s, raster.data());
        // The trip through RGB rounds, so coloured pictures get a quality floor instead of an
        // exact comparison.
        EXPECT_GE(rastertest::Psnr(picture, back, true), 45.0) << name;
        EXPECT_GE(rastertest::Psnr(picture, back, false), 38.0) << name;
    }
    // Grey goes through every RGB layout unchanged in both directions: R = G = B = Y.
    rastertest::Picture grey = picture;
    // 512 is the 10-bit chroma value for no colour, which leaves only Y to set R, G and B.
    std::fill(grey.cb.begin(), grey.cb.end(), 512);
    std::fill(grey.cr.begin(), grey.cr.end(), 512);
    const RasterSpec bgra = Natural("bgra");
    std::vector<uint8_t> raster(bgra.Bytes());
    rastertest::WriteRaster(bgra, grey, raster.data());
    for (size_t x = 0; x < 720; ++x) {
        // Y is stored without stretching its range: 64 becomes 16, not 0. The loop covers the
        // first row, four bytes per pixel with opaque alpha last.
        const uint8_t v = static_cast<uint8_t>(grey.y[x] >> 2);
        ASSERT_EQ(raster[4 * x], v);
        ASSERT_EQ(raster[4 * x + 1], v);
        ASSERT_EQ(raster[4 * x + 2], v);
        ASSERT_EQ(raster[4 * x + 3], 255);
    }
    // Works for this 8-bit layout because of the test picture's values; one using all ten bits
    // could not come back, as Y values with the same top eight bits are stored alike.
    EXPECT_EQ(rastertest::ReadRaster(bgra, raster.data()).y, grey.y);
}

// Only the exit status counts; the shell reports a missing program as non-zero, and the output is
// discarded.
bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// A file that can't be opened gives an empty vector, which the caller's size check then reports.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// ffmpeg, reading our model's rasters of the layouts it knows, finds the same 10-bit picture.
TEST(RasterModels, FfmpegReadsTheTenBitModels) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    // The process id keeps test runs at the same time from sharing files.
    const fs::path dir = fs::temp_directory_path() / ("raster-models-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const rastertest::Picture picture = rastertest::TestPicture(720, 480, 2);
    struct Case {
        const char* name;
        const char* input;  // ffmpeg's reading of the file
    } cases[] = {
        {"v210", "-f v210"},
        {"y210le", "-f rawvideo -pixel_format y210le"},
    };
    for (const Case& c : cases) {
        const RasterSpec s = Natural(c.name);
        std::vector<uint8_t> raster(s.Bytes());
        rastertest::WriteRaster(s, picture, raster.data());
        const fs::path in = dir / "in.raw", out = dir / "out.raw";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before ffmpeg reads it.
        std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(raster.data()), raster.size());
        // A raw file has no header, so the picture size must be given. -y lets the second case
        // overwrite the first one's output without a prompt.
        const std::string cmd = std::string("ffmpeg -hide_banner -loglevel error -y ") + c.input +
                                " -video_size 720x480 -i " + in.string() +
                                " -f rawvideo -pix_fmt yuv422p10le " + out.string() + " 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const std::vector<uint8_t> planar = ReadAll(out);
        // 4:2:2 has two samples per pixel, one Y and on average one chroma, at two bytes each:
        // 1382400 bytes.
        ASSERT_EQ(planar.size(), 720u * 480 * 4) << c.name;
        // yuv422p10le stores the low byte first.
        auto sample = [&](size_t i) { return static_cast<uint16_t>(planar[2 * i] | planar[2 * i + 1] << 8); };
        size_t mismatches = 0;
        for (size_t i = 0; i < picture.y.size(); ++i) mismatches += sample(i) != picture.y[i];
        for (size_t i = 0; i < picture.cb.size(); ++i) {
            // The planes follow each other as Y, Cb, Cr: Cb starts at sample 345600 and Cr at
            // 345600 + 172800 = 518400.
            mismatches += sample(picture.y.size() + i) != picture.cb[i];
            mismatches += sample(picture.y.size() + picture.cb.size() + i) != picture.cr[i];
        }
        // Counting first gives one message with the total, not one for each wrong sample.
        EXPECT_EQ(mismatches, 0u) << c.name;
    }
    // With an error code remove_all reports failure without throwing, so a cleanup problem can't
    // fail the test.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

// Every raster layout through the loaded module, as the host hands it over: colour spaces,
// row bytes beyond the natural ones, and each layout either working end to end or refused;
// V210 on the codec's road against the 8-bit raster (decoded fields, the planar road,
// sources of four times the bytes).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "component/attribute_keys.h"
#include "host/codec_session.h"
#include "host/raster_layouts.h"
#include "host/test_picture.h"
#include "tests/support/module_session.h"
#include "tests/support/raster_models.h"

namespace {

using zmkhost::CodecSession;
using zmkhost::CompressedFormatInfo;
using zmkhost::RasterSpec;

using sessiontest::Aligned;
using sessiontest::OpenSession;

const zmkhost::RasterLayout& Layout(const char* name) { return *zmkhost::FindRasterLayout(name); }

// Encodes the test picture through an 8-bit raster of the layout's order.
std::vector<uint8_t> EncodeTestPicture(CodecSession& s, const CompressedFormatInfo& f,
                                       const RasterSpec& raster, uint32_t frame = 0) {
    Aligned source(raster.Bytes()), dif(f.frameBytes);
    FillTestPicture(source.data, raster.width, raster.lines, raster.rowBytes, raster.componentOrder, frame);
    EXPECT_EQ(s.NegotiateEncode(f, raster), 0u);
    EXPECT_EQ(s.Encode(source.data, dif.data, dif.size), 0u) << s.TakeLog();
    return dif.Bytes();
}

// The picture a raster of the spec receives from one DV frame (empty when refused).
std::vector<uint8_t> Decode(CodecSession& s, const CompressedFormatInfo& f, const RasterSpec& raster,
                            std::vector<uint8_t> dv, CodecResult* result = nullptr, bool chromaFilter = false) {
    Aligned out(raster.Bytes());
    EXPECT_EQ(s.NegotiateDecode(f, raster), 0u);
    const CodecResult r = s.Decode(dv.data(), dv.size(), out.data, chromaFilter);
    if (result) *result = r;
    else EXPECT_EQ(r, 0u) << s.TakeLog();
    return r == 0 ? out.Bytes() : std::vector<uint8_t>{};
}

// Rec.601 to Rec.709 on 8-bit video-range YCbCr, through RGB in double precision.
void To709(double y, double cb, double cr, double out[3]) {
    const double u = cb - 128, v = cr - 128;
    const double r = y + 1.402 * 255 / 224 * v * 219 / 255, b = y + 1.772 * 255 / 224 * u * 219 / 255;
    const double g = (y - 0.299 * r - 0.114 * b) / 0.587;
    const double y709 = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    out[0] = y709;
    out[1] = 128 + (b - y709) / 1.8556 * 224 / 219;
    out[2] = 128 + (r - y709) / 1.5748 * 224 / 219;
}

double SquaredError(double a, double b) { return (a - b) * (a - b); }

TEST(RasterLayoutsEndToEnd, Rec709DecodeConvertsTheChromaAndLeavesGreyAlone) {
    auto s = OpenSession();
    const CompressedFormatInfo* f = s->FindFormat("DV 50", 2);
    ASSERT_NE(f, nullptr);
    for (const char* name : {"uyvy422", "yuyv422"}) {
        const RasterSpec r601 = zmkhost::RasterFor(*f, Layout(name));
        const RasterSpec r709 = zmkhost::RasterFor(*f, Layout(name), 1, zmkhost::kColorSpaceYCbCr709);
        ASSERT_EQ(r709.colorSpace, 8u);
        const std::vector<uint8_t> dv = EncodeTestPicture(*s, *f, r601);
        const std::vector<uint8_t> a = Decode(*s, *f, r601, dv), b = Decode(*s, *f, r709, dv);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        EXPECT_NE(a, b) << name;
        // The Rec.709 raster holds the Rec.601 decode converted by the standard matrices.
        const rastertest::Picture p601 = rastertest::FromYcc8(a.data(), 720, 480, r601.rowBytes, r601.componentOrder);
        const rastertest::Picture p709 = rastertest::FromYcc8(b.data(), 720, 480, r709.rowBytes, r709.componentOrder);
        double err[3] = {0, 0, 0}, maxChromaShift = 0;
        for (uint32_t y = 0; y < 480; ++y) {
            for (uint32_t x = 0; x < 720; x += 2) {
                const size_t c = y * 360 + x / 2;
                double want[3];
                To709(p601.y[y * 720 + x] / 4.0, p601.cb[c] / 4.0, p601.cr[c] / 4.0, want);
                err[0] += SquaredError(p709.y[y * 720 + x] / 4.0, want[0]);
                err[1] += SquaredError(p709.cb[c] / 4.0, want[1]);
                err[2] += SquaredError(p709.cr[c] / 4.0, want[2]);
                maxChromaShift = std::max(maxChromaShift, std::abs(want[2] - p601.cr[c] / 4.0));
            }
        }
        for (double e : err) EXPECT_LT(e / (480 * 360), 1.0) << name;  // within a level RMS
        EXPECT_GT(maxChromaShift, 4.0) << "the picture has colours the matrices tell apart";
    }
    // Grey (neutral chroma) is the same in both colour spaces.
    const RasterSpec r601 = zmkhost::RasterFor(*f, Layout("uyvy422"));
    Aligned grey(r601.Bytes()), dif(f->frameBytes);
    for (size_t i = 0; i < grey.size; ++i) grey.data[i] = (i & 1) ? static_cast<uint8_t>(30 + (i / 2) % 190) : 128;
    ASSERT_EQ(s->NegotiateEncode(*f, r601), 0u);
    ASSERT_EQ(s->Encode(grey.data, dif.data, dif.size), 0u);
    const RasterSpec r709 = zmkhost::RasterFor(*f, Layout("uyvy422"), 1, zmkhost::kColorSpaceYCbCr709);
    EXPECT_EQ(Decode(*s, *f, r601, dif.Bytes()), Decode(*s, *f, r709, dif.Bytes()));
}

// Rows longer than the picture (by a multiple of 16 bytes or not) carry the same picture:
// the encoder reads the same samples, the decoder writes the same rows and leaves the padding.
TEST(RasterLayoutsEndToEnd, LongerRowsGiveTheSamePictureRows) {
    auto s = OpenSession();
    struct Case {
        const char* format;
        uint32_t standard;
        const char* layout;
        uint32_t resolution;
    } cases[] = {
        {"DV 25 411", 2, "uyvy422", 1}, {"DV 25 420", 8, "yuyv422", 1},
        {"DV 50", 8, "uyvy422", 1},     {"DV 25 411", 2, "yuyv422", 4},
    };
    for (const Case& c : cases) {
        const CompressedFormatInfo* f = s->FindFormat(c.format, c.standard);
        ASSERT_NE(f, nullptr);
        const RasterSpec natural = zmkhost::RasterFor(*f, Layout(c.layout), c.resolution);
        std::vector<uint8_t> dv;
        if (c.resolution == 1) {
            dv = EncodeTestPicture(*s, *f, natural, 5);
        } else {
            dv = EncodeTestPicture(*s, *f, zmkhost::RasterFor(*f, Layout(c.layout)), 5);
        }
        std::vector<uint8_t> picture(natural.PackedBytes());
        zmkhost::PackRaster(natural, Decode(*s, *f, natural, dv).data(), picture.data());
        for (const uint32_t extra : {32u, 6u}) {
            RasterSpec wide = natural;
            wide.rowBytes += extra;
            const std::string what = std::string(c.format) + " " + c.layout + " +" + std::to_string(extra);
            if (c.resolution == 1) {
                // The same samples in longer rows encode to the same frame.
                Aligned source(wide.Bytes()), dif(f->frameBytes);
                std::vector<uint8_t> packed(natural.PackedBytes());
                {
                    Aligned plain(natural.Bytes());
                    FillTestPicture(plain.data, natural.width, natural.lines, natural.rowBytes, natural.componentOrder, 5);
                    zmkhost::PackRaster(natural, plain.data, packed.data());
                }
                zmkhost::UnpackRaster(wide, packed.data(), source.data);
                ASSERT_EQ(s->NegotiateEncode(*f, wide), 0u) << what;
                ASSERT_EQ(s->Encode(source.data, dif.data, dif.size), 0u) << what << s->TakeLog();
                EXPECT_EQ(dif.Bytes(), dv) << what;
            }
            Aligned out(wide.Bytes());
            ASSERT_EQ(s->NegotiateDecode(*f, wide), 0u) << what;
            ASSERT_EQ(s->Decode(dv.data(), dv.size(), out.data, false), 0u) << what << s->TakeLog();
            std::vector<uint8_t> rows(wide.PackedBytes());
            zmkhost::PackRaster(wide, out.data, rows.data());
            EXPECT_EQ(rows, picture) << what;
            for (uint32_t y = 0; y < wide.lines; ++y) {
                for (uint32_t i = natural.PackedRowBytes(); i < wide.rowBytes; ++i)
                    ASSERT_EQ(out.data[size_t(y) * wide.rowBytes + i], Aligned::kCanary) << what << " row " << y;
            }
        }
    }
}

// Each layout in both directions: the module works it end to end (the picture comes back as
// through the 8-bit raster) or refuses it with an error, writing nothing into the raster. The
// built layouts must work both ways, the decode-only ones on decode.
TEST(RasterLayoutsEndToEnd, EveryLayoutWorksOrIsRefused) {
    auto s = OpenSession();
    const CompressedFormatInfo* f = s->FindFormat("DV 50", 8);
    ASSERT_NE(f, nullptr);
    const RasterSpec uyvy = zmkhost::RasterFor(*f, Layout("uyvy422"));
    const std::vector<uint8_t> reference = EncodeTestPicture(*s, *f, uyvy);
    const std::vector<uint8_t> referenceRaster = Decode(*s, *f, uyvy, reference);
    const rastertest::Picture picture = rastertest::TestPicture(720, 576);
    const rastertest::Picture decoded = rastertest::FromYcc8(referenceRaster.data(), 720, 576, uyvy.rowBytes, 2);
    const double referencePsnr = rastertest::Psnr(picture, decoded, true);

    for (const zmkhost::RasterLayout& l : zmkhost::RasterLayouts()) {
        const RasterSpec raster = zmkhost::RasterFor(*f, l);

        // Encode from a raster of the layout.
        Aligned source(raster.Bytes()), dif(f->frameBytes);
        rastertest::WriteRaster(raster, picture, source.data);
        ASSERT_EQ(s->NegotiateEncode(*f, raster), 0u) << l.name;
        const CodecResult encoded = s->Encode(source.data, dif.data, dif.size);
        if (rastertest::LayoutEncodes(l)) {
            EXPECT_EQ(encoded, 0u) << l.name;
        }
        if (encoded == 0) {
            const rastertest::Picture back = rastertest::FromYcc8(Decode(*s, *f, uyvy, dif.Bytes()).data(), 720, 576, uyvy.rowBytes, 2);
            EXPECT_GE(rastertest::Psnr(picture, back, true), referencePsnr - (l.rgb ? 6.0 : 1.0)) << l.name;
        } else {
            uint32_t status = 0;
            ASSERT_EQ(s->Debug()->GetLastStatus(&status), 0u);
            EXPECT_LT(static_cast<int32_t>(status), 0) << l.name;
            EXPECT_NE(s->TakeLog().find("DV:Codec Encode Error"), std::string::npos) << l.name;
        }

        // Decode into a raster of the layout.
        Aligned out(raster.Bytes());
        ASSERT_EQ(s->NegotiateDecode(*f, raster), 0u) << l.name;
        std::vector<uint8_t> dv = reference;
        const CodecResult result = s->Decode(dv.data(), dv.size(), out.data, false);
        if (rastertest::LayoutDecodes(l)) {
            EXPECT_EQ(result, 0u) << l.name;
        }
        if (result == 0) {
            const rastertest::Picture back = rastertest::ReadRaster(raster, out.data);
            EXPECT_GE(rastertest::Psnr(decoded, back, true), l.rgb ? 34.0 : 45.0) << l.name;
            EXPECT_GE(rastertest::Psnr(decoded, back, false), l.rgb ? 30.0 : 45.0) << l.name;
        } else {
            EXPECT_TRUE(out.Untouched()) << l.name;
            EXPECT_NE(s->TakeLog().find("DV:Codec Decode Error"), std::string::npos) << l.name;
        }
    }
}

// The 8-bit input formatter reads frames and stored fields only: a single-field raster
// handed to the encoder is refused with the formatter's error instead of coding stale blocks.
TEST(RasterLayoutsEndToEnd, FormatterRefusalFailsTheFrame) {
    auto s = OpenSession();
    const CompressedFormatInfo* f = s->FindFormat("DV 25 411", 2);
    ASSERT_NE(f, nullptr);
    RasterSpec raster = zmkhost::RasterFor(*f, Layout("uyvy422"));
    raster.fieldOrder = 16;
    Aligned source(raster.Bytes()), dif(f->frameBytes);
    FillTestPicture(source.data, raster.width, raster.lines, raster.rowBytes, 2, 0);
    ASSERT_EQ(s->NegotiateEncode(*f, raster), 0u);
    s->TakeLog();
    uint32_t written = 12345;
    EXPECT_EQ(s->Encode(source.data, dif.data, dif.size, &written), 36u);
    uint32_t status = 0;
    ASSERT_EQ(s->Debug()->GetLastStatus(&status), 0u);
    EXPECT_EQ(static_cast<int32_t>(status), -24);
    EXPECT_NE(s->TakeLog().find("DV:Codec Encode Error -24\n"), std::string::npos);
    EXPECT_EQ(written, 0u) << "no compressed size for a failed frame";
}

// ---- V210 on the codec's road (the SIMD classes) ---------------------------------------------

RasterSpec Spec(const CompressedFormatInfo& f, const char* layout, uint32_t colorSpace = zmkhost::kColorSpaceYCbCr601) {
    return zmkhost::RasterFor(f, Layout(layout), 1, colorSpace);
}

// The frame a raster of the spec holding the picture codes to.
std::vector<uint8_t> EncodePicture(CodecSession& s, const CompressedFormatInfo& f, const RasterSpec& spec,
                                   const rastertest::Picture& picture) {
    Aligned raster(spec.Bytes()), dif(f.frameBytes);
    rastertest::WriteRaster(spec, picture, raster.data);
    EXPECT_EQ(s.NegotiateEncode(f, spec), 0u);
    EXPECT_EQ(s.Encode(raster.data, dif.data, dif.size), 0u) << s.TakeLog();
    return dif.Bytes();
}

// Field i of a V210 line.
uint32_t Field(const uint8_t* line, size_t i) {
    uint32_t w;
    std::memcpy(&w, line + 4 * (i / 3), 4);
    return (w >> (10 * (i % 3))) & 1023u;
}

// (a) One DV frame decoded into V210 and into 8-bit Cb Y Cr Y of one family: every 8-bit byte
// b and V210 field v (both in the order Cb Y Cr Y ...) agree as b = clamp((v + 2) >> 2, 1,
// 254); without conversion v = 4b away from the 8-bit writer's limits.
TEST(RasterLayoutsEndToEnd, V210DecodedFieldsAreTheEightBitBytesAtTenBits) {
    auto s = OpenSession();
    const struct {
        const char* format;
        uint32_t standard;
    } formats[] = {{"DV 25 411", 2}, {"DV 50", 2}, {"DV 50", 8}};
    for (const auto& fmt : formats) {
        const CompressedFormatInfo* f = s->FindFormat(fmt.format, fmt.standard);
        ASSERT_NE(f, nullptr);
        const RasterSpec source = Spec(*f, "uyvy422");
        const std::vector<uint8_t> dv = EncodePicture(*s, *f, source, rastertest::TestPicture(720, source.lines));
        for (const uint32_t family : {zmkhost::kColorSpaceYCbCr601, zmkhost::kColorSpaceYCbCr709}) {
            SCOPED_TRACE(::testing::Message() << fmt.format << " " << fmt.standard << " family " << family);
            const RasterSpec v210 = Spec(*f, "v210", family), eight = Spec(*f, "uyvy422", family);
            const std::vector<uint8_t> a = Decode(*s, *f, v210, dv), b = Decode(*s, *f, eight, dv);
            size_t exact = 0;
            for (uint32_t l = 0; l < v210.lines; ++l)
                for (size_t i = 0; i < 1440; ++i) {
                    const int v = static_cast<int>(Field(&a[l * size_t{v210.rowBytes}], i));
                    const int byte = b[l * size_t{eight.rowBytes} + i];
                    ASSERT_EQ(byte, std::clamp((v + 2) >> 2, 1, 254)) << "line " << l << " field " << i;
                    if (family == zmkhost::kColorSpaceYCbCr601 && byte >= 2 && byte <= 253) {
                        ASSERT_EQ(v, 4 * byte) << "line " << l << " field " << i;
                    }
                    exact += v == 4 * byte;
                }
            if (family == zmkhost::kColorSpaceYCbCr709) {
                EXPECT_LT(exact, size_t{v210.lines} * 1440) << "Rec.709 fields keep the conversion's low bits";
            }
            // Bits 30 and 31 of every word are zero.
            for (uint32_t l = 0; l < v210.lines; ++l)
                for (size_t w = 0; w < 480; ++w) ASSERT_EQ(a[l * size_t{v210.rowBytes} + 4 * w + 3] >> 6, 0) << l;
        }
    }
}

// (b) 4:1:1 with the chroma filter on leaves through the planar road (the planar store and
// the line writer): the luma of the block road, the chroma interpolated.
TEST(RasterLayoutsEndToEnd, V210PlanarRoadKeepsTheLuma) {
    auto s = OpenSession();
    for (const uint32_t standard : {2u, 8u}) {
        SCOPED_TRACE(standard);
        const CompressedFormatInfo* f = s->FindFormat("DV 25 411", standard);
        ASSERT_NE(f, nullptr);
        const RasterSpec v210 = Spec(*f, "v210");
        const std::vector<uint8_t> dv = EncodePicture(*s, *f, v210, rastertest::TestPicture(720, v210.lines));
        const rastertest::Picture off = rastertest::ReadRaster(v210, Decode(*s, *f, v210, dv, nullptr, false).data());
        const rastertest::Picture on = rastertest::ReadRaster(v210, Decode(*s, *f, v210, dv, nullptr, true).data());
        EXPECT_EQ(on.y, off.y);
        EXPECT_NE(on.cb, off.cb);
        EXPECT_GE(rastertest::Psnr(on, off, false), 40.0);
    }
}

// (c) A V210 raster holding four times the bytes (1..254) of an 8-bit raster codes to the
// 8-bit raster's frame.
TEST(RasterLayoutsEndToEnd, V210FourTimesTheBytesCodesToTheSameFrame) {
    auto s = OpenSession();
    const struct {
        const char* format;
        uint32_t standard;
    } formats[] = {{"DV 50", 2}, {"DV 50", 8}, {"DV 25 420", 8}};
    for (const auto& fmt : formats) {
        SCOPED_TRACE(::testing::Message() << fmt.format << " " << fmt.standard);
        const CompressedFormatInfo* f = s->FindFormat(fmt.format, fmt.standard);
        ASSERT_NE(f, nullptr);
        rastertest::Picture picture = rastertest::TestPicture(720, Spec(*f, "v210").lines);
        for (auto* plane : {&picture.y, &picture.cb, &picture.cr})
            for (uint16_t& level : *plane) level = static_cast<uint16_t>(4 * std::clamp((level + 2) / 4, 1, 254));
        const std::vector<uint8_t> eight = EncodePicture(*s, *f, Spec(*f, "uyvy422"), picture);
        const std::vector<uint8_t> v210 = EncodePicture(*s, *f, Spec(*f, "v210"), picture);
        EXPECT_EQ(v210, eight);
    }
}

}  // namespace

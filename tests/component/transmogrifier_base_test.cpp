// The buffer adapter's data model and routines: raster rows, row sizes, black lines, row
// copies and the direct mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "component/transmogrifier.h"
#include "tests/support/transmogrifier_support.h"

namespace {

using namespace transmog_test;

// Checks the base buffer adapter in three stages: matching a format pair to a raster row, the
// stateless row arithmetic and copies, and the per-frame mapping between host and codec
// descriptors. Negotiation fills the adapter's public raster, compressed and rasterInfo fields,
// and the later routines read their layout from them. Some tests therefore set those fields by
// hand instead of negotiating. Each TEST_F starts with a new host and adapter, while the static
// helpers run without either. Guarded buffers, prefilled with a marker value where needed, show
// writes past the expected bytes.
class BaseAdapter : public ::testing::Test {
protected:
    // Declared before the adapter so that it is destroyed after it, since members are destroyed in
    // reverse order.
    zmkhost::HostPtr host = zmkhost::CreateHost();
    CTransmogrifier t;
};

TEST_F(BaseAdapter, ConstructedFieldsAreZeroButTheBlankingFlag) {
    // The flag starts at 1 because a frame that carries no blanking attribute is treated as 1; the
    // direct mapping test relies on the same default.
    EXPECT_EQ(t.hostBlankingFlag, 1u);
    EXPECT_EQ(t.hostRowBytes, 0u);
    EXPECT_EQ(t.workBuffer, nullptr);
    EXPECT_EQ(t.forwardView, nullptr);
    EXPECT_EQ(t.compressed.name[0], 0);
    EXPECT_EQ(t.rasterInfo.width, 0);
}

TEST_F(BaseAdapter, SetupFormatsFindsTheFirstMatchingRow) {
    CompInfo_t c = DVRecord(140, 8);
    auto compressed = MakeCompressed(*host, c);
    auto raster = MakeRaster(*host, {.signalStandard = 8, .fieldOrder = 64, .geometry = 1});
    ASSERT_EQ(t.SetupFormats(compressed.Get(), raster.Get(), nullptr), 0u);
    // The row is compared as raw bytes, so every field counts, including the trailing 0 for the
    // second field's first line, which a one-field raster does not have.
    const RasterInfo_t want{8, 1, 576, 720, 1, 64, 1, 16, 45, 0};
    EXPECT_EQ(std::memcmp(&t.rasterInfo, &want, sizeof want), 0);

    // No row for order 2048: 26, and the row stays.
    raster->SetProperty(kBufferFieldOrderKey, static_cast<DF_BufferFieldOrder_t>(2048));
    EXPECT_EQ(t.SetupFormats(compressed.Get(), raster.Get(), nullptr), 26u);
    EXPECT_EQ(std::memcmp(&t.rasterInfo, &want, sizeof want), 0);
    // The raster attributes are stored before the row search, so after a 26 the adapter holds the
    // new field order beside the old row. The two must not be used together.
    EXPECT_EQ(t.raster.bufferFieldOrder, 2048u);
    EXPECT_EQ(t.SetupFormats(nullptr, raster.Get(), nullptr), 1u);
}

TEST_F(BaseAdapter, CustomPictureSynthesisesItsRow) {
    auto compressed = host->NewDataFormat();
    compressed->SetProperty(kSignalStandardKey, static_cast<DF_SignalStandard_t>(1024));
    compressed->SetProperty(kPictureWidthKey, 1280u);
    compressed->SetProperty(kPictureHeightKey, 720u);
    compressed->SetProperty(kNameKey, "custom", 7);
    auto raster = MakeRaster(*host, {.resolution = 2, .signalStandard = 1024, .fieldOrder = 4});
    ASSERT_EQ(t.SetupFormats(compressed.Get(), raster.Get(), nullptr), 0u);
    const RasterInfo_t want{1024, 2, 360, 640, 2, 4, 0, 0, 0, 360};
    EXPECT_EQ(std::memcmp(&t.rasterInfo, &want, sizeof want), 0);
    EXPECT_STREQ(t.compressed.name, "custom");

    raster->SetProperty(kBufferFieldOrderKey, static_cast<DF_BufferFieldOrder_t>(4096));
    ASSERT_EQ(t.SetupFormats(compressed.Get(), raster.Get(), nullptr), 0u);
    // A field order without a known field count is still accepted for a custom picture, unlike the
    // table lookup above. The count stays 0, so success here does not promise a usable field
    // layout.
    EXPECT_EQ(t.rasterInfo.fieldCount, 0);
    EXPECT_EQ(t.rasterInfo.firstActiveLine2, 0);

    raster->SetProperty(kResolutionKey, static_cast<DF_Resolution_t>(0));
    EXPECT_EQ(t.SetupFormats(compressed.Get(), raster.Get(), nullptr), 26u);
}

// The matched record gives the picture geometry; a present attribute that disagrees with it
// refuses the negotiation, an absent one does not.
TEST_F(BaseAdapter, MatchedRecordGivesGeometry) {
    const CompInfo_t& rec = DVRecord(140, 2);
    auto raster = MakeRaster(*host, {});
    auto bare = MakeCompressed(*host, rec, /*withGeometry=*/false);
    ASSERT_EQ(t.SetupFormats(bare.Get(), raster.Get(), &rec), 0u);
    // The compressed format was built without geometry, so these values can only come from the
    // record. Height is per field: 240 lines x 2 fields.
    EXPECT_EQ(t.compressed.pictureHeight, 240u);
    EXPECT_EQ(t.compressed.fieldCount, 2u);
    EXPECT_EQ(t.compressed.pictureWidth, 720u);
    EXPECT_EQ(t.compressed.firstActiveLine1, 23u);
    EXPECT_EQ(t.compressed.firstActiveLine2, 285u);

    const GUID keys[] = {kPictureHeightKey, kPictureWidthKey, kFieldCountKey, kFirstActiveLine1Key,
                         kFirstActiveLine2Key, kCompressionIdKey};
    for (const GUID& key : keys) {
        auto wrong = MakeCompressed(*host, rec);
        // 999 differs from the record's value for each of these keys, so exactly one attribute
        // disagrees per pass.
        wrong->SetProperty(key, 999u);
        // A new adapter per key is needed for the zero height check below, because the shared one
        // still holds 240 from the successful negotiation.
        CTransmogrifier fresh;
        EXPECT_EQ(fresh.SetupFormats(wrong.Get(), raster.Get(), &rec), 23u) << GuidToString(key);
        EXPECT_EQ(fresh.compressed.pictureHeight, 0u);  // nothing taken over
    }
    // A stale record of the other system disagrees in its signal standard.
    auto pal = MakeCompressed(*host, DVRecord(140, 8), false);
    EXPECT_EQ(t.SetupFormats(pal.Get(), raster.Get(), &rec), 23u);
}

TEST(BytesPerRow, KnownSizes) {
    // Type 1024 is sized in whole groups of 48 pixels and 128 bytes: 720 pixels are 15 groups,
    // 1920 bytes, and 49 pixels round up to 2 groups, 256 bytes. The answer 0 means that the
    // combination has no row size.
    struct Case {
        uint32_t width, colorSpace, type, order, bytes;
    } cases[] = {
        {720, 4, 1, 1, 1440},    {720, 4, 64, 2, 1440},  {720, 4, 2, 1, 2880},
        {720, 4, 4, 1, 2880},    {720, 4, 8, 1, 2880},   {720, 2, 16, 4, 5760},
        {720, 4, 1024, 2, 1920}, {49, 4, 1024, 1, 256},  {720, 2, 32, 64, 8640},
        {720, 8, 32, 256, 11520}, {720, 1, 1, 7, 720},   {720, 2, 1, 2, 0},
        {720, 16, 1, 1, 0},      {720, 4, 128, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CTransmogrifier::BytesPerRow(c.width, c.colorSpace, c.type, c.order), c.bytes)
            << c.width << " " << c.colorSpace << " " << c.type << " " << c.order;
}

// One repetition of the black pattern in memory order and the number of pixels it covers. The
// packed 10-bit layout needs 16 bytes for 6 pixels.
struct PatternCase {
    uint32_t colorSpace, order, type;
    std::vector<uint8_t> pattern;
    uint32_t pixels;
};

// Lays out each value with its low byte first: 4096 becomes 0x00, 0x10 at the default width of 2.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> w, int width = 2) {
    std::vector<uint8_t> out;
    for (uint32_t v : w)
        for (int i = 0; i < width; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

TEST_F(BaseAdapter, BlackPatternsOfEveryLayout) {
    const PatternCase cases[] = {
        {2, 4, 1, {255, 16, 16, 16}, 1},
        {2, 4, 64, {255, 16, 16, 16}, 1},
        {2, 4, 2, Words({0, 16, 16, 16}), 1},
        {2, 4, 4, Words({65535, 4096, 4096, 4096}), 1},
        {2, 4, 16, Words({65535, 4096, 4096, 4096}), 1},
        {2, 4, 8, Words({16384, 1024, 1024, 1024}), 1},
        {2, 8, 1, {16, 16, 16, 255}, 1},
        {2, 8, 2, Words({16, 16, 16, 0}), 1},
        {2, 8, 16, Words({4096, 4096, 4096, 65535}), 1},
        {2, 8, 8, Words({1024, 1024, 1024, 16384}), 1},
        {4, 1, 1, {16, 128, 16, 128}, 2},
        {8, 1, 64, {16, 128, 16, 128}, 2},
        {4, 1, 2, Words({16, 128, 16, 128}), 2},
        {4, 1, 4, Words({4096, 32768, 4096, 32768}), 2},
        {4, 1, 8, Words({0, 0, 0, 0}), 2},
        {4, 2, 1, {128, 16, 128, 16}, 2},
        {4, 2, 2, Words({128, 16, 128, 16}), 2},
        {8, 2, 4, Words({32768, 4096, 32768, 4096}), 2},
        {4, 2, 8, Words({0, 0, 0, 0}), 2},
        {4, 2, 1024, Words({0x20010200, 0x04080040, 0x20010200, 0x04080040}, 4), 6},
    };
    for (const PatternCase& c : cases) {
        // Only these three fields are set, with no negotiation, because the pattern is chosen from
        // them alone.
        t.raster.colorSpace = c.colorSpace;
        t.raster.colorComponentOrder = c.order;
        t.raster.componentType = c.type;
        // 12 pixels divide evenly by the pattern sizes 1, 2 and 6. The widest case takes 12 x 8 =
        // 96 bytes, which leaves room in the 200-byte stride for the marker check.
        const uint32_t width = 12, lines = 3, stride = 200;
        GuardedBuffer buf(stride * lines, 0xEE);
        ASSERT_EQ(t.FillBlackLines(buf.data(), width, lines, stride), 0u);
        // For the 6-pixel pattern this is 12 / 6 x 16 = 32 bytes.
        const size_t lineBytes = (width / c.pixels) * c.pattern.size();
        for (uint32_t l = 0; l < lines; ++l) {
            const uint8_t* p = buf.line(stride, l);
            for (size_t i = 0; i < lineBytes; ++i)
                ASSERT_EQ(p[i], c.pattern[i % c.pattern.size()])
                    << c.colorSpace << "/" << c.order << "/" << c.type << " line " << l;
            EXPECT_EQ(p[lineBytes], 0xEE);  // nothing beyond the repetitions
        }
        EXPECT_TRUE(buf.Intact());
    }
}

TEST_F(BaseAdapter, BlackLinesRefusalsAndCounts) {
    GuardedBuffer buf(4000, 0xEE);
    // The result tells which attribute was refused: 10 the colour space, 11 the component order
    // for that colour space, 15 the component type.
    struct Case {
        uint32_t colorSpace, order, type;
        CodecResult result;
    } refusals[] = {{16, 1, 1, 10}, {1, 1, 1, 10}, {2, 1, 1, 11}, {4, 4, 1, 11},
                    {2, 4, 32, 15}, {4, 1, 16, 15}, {4, 1, 1024, 15}, {4, 2, 32, 15}};
    for (const Case& c : refusals) {
        t.raster = {c.colorSpace, c.order, 0, 1, 2, c.type};
        EXPECT_EQ(t.FillBlackLines(buf.data(), 720, 2, 1440), c.result);
        EXPECT_EQ(t.FillBlackLines(buf.data(), 720, 0, 1440), 0u);  // before any check
    }
    EXPECT_EQ(buf.data()[0], 0xEE);
    // 721 pixels of 8-bit 4:2:2: 360 patterns per line.
    t.raster = {4, 1, 0, 1, 2, 1};
    ASSERT_EQ(t.FillBlackLines(buf.data(), 721, 2, 1500), 0u);
    EXPECT_TRUE(IsBlackYuv8(buf.data(), 1440));
    // The odd last pixel gets no half pattern, so the byte where it would start keeps its marker.
    EXPECT_EQ(buf.data()[1440], 0xEE);
    EXPECT_TRUE(IsBlackYuv8(buf.data() + 1500, 1440));
    EXPECT_EQ(buf.data()[1500 + 1440], 0xEE);
    EXPECT_TRUE(buf.Intact());
}

TEST(CopyRowsInterleaved, ModesAndStrides) {
    std::vector<uint8_t> src(4 * 16);
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
    auto lineOf = [&](const std::vector<uint8_t>& v, int stride, int l, int n) {
        return std::vector<uint8_t>(v.begin() + stride * l, v.begin() + stride * l + n);
    };
    // Equal strides: one piece.
    std::vector<uint8_t> dst(64, 0);
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 16, dst.data(), 16, 4, 0), 0u);
    EXPECT_EQ(dst, src);
    // Smaller destination stride: destinationStride bytes of each line.
    GuardedBuffer narrow(4 * 10, 0);
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 16, narrow.data(), 10, 4, 0), 0u);
    for (int l = 0; l < 4; ++l)
        EXPECT_EQ(std::vector<uint8_t>(narrow.line(10, l), narrow.line(10, l) + 10),
                  lineOf(src, 16, l, 10));
    EXPECT_TRUE(narrow.Intact());
    // Larger destination stride: the source stride of each line, the rest untouched.
    GuardedBuffer wide(3 * 24 + 16, 0xEE);
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 16, wide.data(), 24, 4, 0), 0u);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(std::vector<uint8_t>(wide.line(24, l), wide.line(24, l) + 16),
                  lineOf(src, 16, l, 16));
        // On the last row, byte 16 already lies past the buffer's end.
        if (l < 3) {
            EXPECT_EQ(wide.line(24, l)[16], 0xEE);
        }
    }
    EXPECT_TRUE(wide.Intact());
    // Mode 1 swaps each pair: 1, 0, 3, 2.
    std::vector<uint8_t> swapped(64, 0);
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 16, swapped.data(), 16, 4, 1), 0u);
    const int order[] = {1, 0, 3, 2};
    for (int l = 0; l < 4; ++l) EXPECT_EQ(lineOf(swapped, 16, l, 16), lineOf(src, 16, order[l], 16));
    // Refusals and no-ops write nothing.
    std::vector<uint8_t> untouched(64, 0x77);
    // Mode 1 works on pairs of lines, so an odd count is refused before the first pair is copied.
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 16, untouched.data(), 16, 3, 1), 1u);
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 0, untouched.data(), 16, 3, 0), 1u);
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 16, untouched.data(), 16, 0, 0), 0u);
    // An unknown mode answers 0 without copying, so a 0 result alone does not prove that rows were
    // moved.
    EXPECT_EQ(CTransmogrifier::CopyRowsInterleaved(src.data(), 16, untouched.data(), 16, 4, 2), 0u);
    EXPECT_EQ(untouched, std::vector<uint8_t>(64, 0x77));
}

TEST_F(BaseAdapter, DirectMappingPassesTheHostViewOn) {
    const CompInfo_t& rec = DVRecord(140, 2);
    auto compressed = MakeCompressed(*host, rec);
    auto raster = MakeRaster(*host, {.fieldOrder = 1, .geometry = 4});
    ASSERT_EQ(t.SetDataFormats(compressed.Get(), raster.Get(), 2, &rec), 0u);
    EXPECT_EQ(t.operationMode, 2u);
    EXPECT_EQ(t.forwardView, &CTransmogrifier::DirectViewKernel);

    GuardedBuffer frame(1440 * 480);
    // The descriptor states 1600-byte rows although the frame is allocated for 1440. That works
    // because the direct mapping hands on the pointer and numbers without touching pixels.
    auto in = MakeBuffer(*host, {frame.data(), 1600u, 32u, 1600u * 480, 0u});
    in->SetProperty(kBufferFlagKey, zmkTrue);
    auto codec = host->NewBufferDescriptor();
    ASSERT_EQ(t.TransformToCodec(in.Get(), codec.Get()), 0u);
    View v = ReadView(codec.Get());
    EXPECT_EQ(v.data, frame.data());
    EXPECT_EQ(v.rowBytes, 1600u);
    EXPECT_EQ(v.gap, 32u);
    EXPECT_EQ(v.bytes, 1600u * 480);
    EXPECT_EQ(v.blanking, 0u);
    _zmkBool flag = zmkFalse;
    EXPECT_EQ(codec->GetProperty(kBufferFlagKey, &flag), 0u);
    EXPECT_EQ(flag, zmkTrue);
    EXPECT_EQ(t.TransformFromCodec(codec.Get(), in.Get()), 0u);

    // Next frame without row bytes, gap or size: defaults, never the earlier frame's values.
    auto bare = MakeBuffer(*host, {frame.data(), std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    // The codec descriptor is reused on purpose: a value that was not rewritten would still show
    // 1600 or 32 from the frame before.
    ASSERT_EQ(t.TransformToCodec(bare.Get(), codec.Get()), 0u);
    v = ReadView(codec.Get());
    EXPECT_EQ(v.rowBytes, 1440u);
    EXPECT_EQ(v.gap, 0u);
    // A size of 0 tells the codec that the host gave none; it is not computed from the row bytes.
    EXPECT_EQ(v.bytes, 0u);
    EXPECT_EQ(v.blanking, 1u);

    // No data pointer: 1, and the codec descriptor is not rewritten.
    auto empty = MakeBuffer(*host, {nullptr, 1440u, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(t.TransformToCodec(empty.Get(), codec.Get()), 1u);
    EXPECT_EQ(ReadView(codec.Get()).data, frame.data());
    EXPECT_TRUE(frame.Intact());
}

TEST_F(BaseAdapter, DefaultRowBytesOfTheDirectGeometryFollowTheResolution) {
    // The last value selects the direct geometry, where the width comes from the compressed
    // picture. Resolution 2 halves it: 360 pixels x 2 bytes = 720.
    t.raster = {4, 1, 0, 2, 2, 1, 16, 4};
    t.compressed.pictureWidth = 720;
    EXPECT_EQ(t.DefaultRowBytes(), 720u);
    t.raster.resolution = 3;
    // Resolution 3 is a quarter of the width here, not a third: 180 pixels x 2 bytes = 360.
    EXPECT_EQ(t.DefaultRowBytes(), 360u);
    // Other geometries take the width from the matched raster row, which is already reduced.
    // Resolution is still 3 here and must not shrink it again: 360 x 2 = 720.
    t.raster.rasterGeometryType = 2;
    t.rasterInfo.width = 360;
    EXPECT_EQ(t.DefaultRowBytes(), 720u);
}

}  // namespace

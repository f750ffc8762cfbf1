// Whole-frame encoding and decoding of every DV variant through the engine.
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dv/engine/dv_codec_engine.h"
#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/segment/video_segment.h"
#include "formatters/formatter.h"
#include "tests/support/engine_column_variants.h"
#include "tests/support/engine_dif_checks.h"
#include "tests/support/engine_test_support.h"

namespace {

using namespace enginetest;

int SystemOf(const Variant& v) { return v.standard == 2 ? 1 : 2; }
bool Is411(const Variant& v) { return v.id == 140 || v.id == 143; }

class FramesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartLibraryWithColumn(WorkingColumn())); }
};

// Encodes the picture with a fresh engine for the variant; returns the frame.
std::vector<uint8_t> Encode(const Variant& v, const uint8_t* raster, DVStatus* status,
                            RasterFormatRecord r = YuvRaster()) {
    OpenEngine e(FindCompInfo(v.id, v.standard), r);
    std::vector<uint8_t> frame(ExpectedFrameBytes(SystemOf(v), FiftyOf(v)));
    *status = e.engine.EncodeFrame(frame.data(), raster);
    return frame;
}

class EveryVariant : public ColumnVariantTest {};

TEST_P(EveryVariant, EncodesAStandardFrameAndDecodesIt) {
    const Variant v = GetParam().variant;
    const int lines = LinesOf(v);
    AlignedBytes source(1440 * lines), decoded(1440 * lines);
    FillPicture(source.data(), lines, Picture::kGradient);
    OpenEngine e(FindCompInfo(v.id, v.standard));
    ASSERT_EQ(e.openStatus, 0);
    std::vector<uint8_t> frame(ExpectedFrameBytes(SystemOf(v), FiftyOf(v)));
    ASSERT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
    EXPECT_EQ(e.engine.templateKey[3], frame.size());
    const bool apt = FiftyOf(v) || (SystemOf(v) == 2 && Is411(v));
    EXPECT_TRUE(CheckDifFrame(frame.data(), frame.size(), DifVariant{SystemOf(v), apt, FiftyOf(v)}, false));

    ASSERT_EQ(e.engine.DecodeFrame(frame.data(), decoded.data(), static_cast<uint32_t>(frame.size())), 0);
    // Calibrated on this smooth picture (both columns): 55.8 dB luma, 53.1 to 56.0 dB chroma.
    EXPECT_GE(LumaPsnr(source.data(), decoded.data(), lines), 54.0);
    EXPECT_GE(ChromaPsnr(source.data(), decoded.data(), lines), 51.0);

    // Flat frames come back exactly.
    struct Flat { uint8_t y, cb, cr; };
    for (const Flat f : {Flat{16, 1, 254}, Flat{235, 254, 1}, Flat{77, 190, 40}}) {
        FillPicture(source.data(), lines, Picture::kFlat, 1, f.y, f.cb, f.cr);
        ASSERT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
        ASSERT_EQ(e.engine.DecodeFrame(frame.data(), decoded.data()), 0);
        EXPECT_EQ(std::memcmp(source.data(), decoded.data(), source.size()), 0)
            << int(f.y) << " " << int(f.cb) << " " << int(f.cr);
    }
}

INSTANTIATE_TEST_SUITE_P(Module, EveryVariant, ::testing::ValuesIn(AllColumnVariants()),
                         ColumnVariantName);

TEST_F(FramesTest, TemplateIsCachedPerVariant) {
    const int lines = 576;
    AlignedBytes source(1440 * lines);
    FillPicture(source.data(), lines, Picture::kFlat);
    std::vector<uint8_t> frame(288000);
    OpenEngine e(FindCompInfo(140, 8));
    ASSERT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
    const uint8_t* first = e.engine.templateFrame;
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
    EXPECT_EQ(e.engine.templateFrame, first);
    EXPECT_EQ(e.engine.templateFrame[4], 0x69);  // APT 1 for 625/50 4:1:1
    RasterFormatRecord r = YuvRaster();
    r.signalStandard = 8;
    ASSERT_EQ(e.engine.SetFormats(&r, FindCompInfo(141, 8)), 0);
    EXPECT_EQ(e.engine.templateFrame, nullptr);
    ASSERT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), 0);
    EXPECT_EQ(e.engine.templateKey[1], 4u);
    EXPECT_EQ(e.engine.templateFrame[4], 0xF8);  // APT 0 for 4:2:0
    EXPECT_TRUE(CheckDifFrame(frame.data(), 144000, DifVariant{2, false, false}, false));
}

TEST_F(FramesTest, EncodeRefusesBadCalls) {
    AlignedBytes raster(1440 * 480 + 16);
    std::vector<uint8_t> frame(120000, 0xAB);
    OpenEngine e(FindCompInfo(140, 2));
    EXPECT_EQ(e.engine.EncodeFrame(nullptr, raster.data() + 8), kDVErrInputUnaligned);
    EXPECT_EQ(e.engine.EncodeFrame(frame.data(), nullptr), kDVErrMemoryAllocation);
    EXPECT_EQ(e.engine.status, kDVErrMemoryAllocation);
    // Row bytes beyond the 16-bit geometry word.
    e.engine.SetEncodeRowBytes(40000);
    EXPECT_EQ(e.engine.EncodeFrame(frame.data(), raster.data()), kDVErrInvalidRowBytes);
    e.engine.SetEncodeRowBytes(0x7FFFFFFF);
    e.engine.SetEncodeInterFieldGap(0x7FFFFFFF);
    EXPECT_EQ(e.engine.EncodeFrame(frame.data(), raster.data()), kDVErrInvalidRowBytes);
    EXPECT_EQ(frame[0], 0xAB);
    // No input formatter for the layout (16-bit RGB words in a YCbCr colour space).
    RasterFormatRecord noLayout = YuvRaster();
    noLayout.componentType = 16;
    OpenEngine noFormatter(FindCompInfo(140, 2), noLayout);
    EXPECT_EQ(noFormatter.engine.inputFormatter, nullptr);
    EXPECT_EQ(noFormatter.engine.EncodeFrame(frame.data(), raster.data()), kDVErrNotInitialized);
    // Video system never set.
    DVCodecEngine bare;
    ASSERT_EQ(bare.InitializeCodec(), 0);
    RasterFormatRecord r = YuvRaster();
    bare.SetFormats(&r, FindCompInfo(140, 2));
    EXPECT_EQ(bare.EncodeFrame(frame.data(), raster.data()), kDVErrNotInitialized);
    EXPECT_EQ(bare.DecodeFrame(frame.data(), raster.data()), kDVErrNotInitialized);
    e.engine.Close();
    EXPECT_EQ(e.engine.EncodeFrame(frame.data(), raster.data()), kDVErrNotInitialized);
    EXPECT_EQ(frame[0], 0xAB);
}

// The caller's raster is never changed; the pre-filtered copy gives the DV bytes of a
// filter applied to the raster itself.
TEST_F(FramesTest, PrefilterWorksOnAPrivateCopy) {
    const Variant v{140, 2};
    const int lines = 480;
    AlignedBytes source(1440 * lines), keep(1440 * lines), filtered(1440 * lines);
    FillPicture(source.data(), lines, Picture::kDetail, 5);
    std::memcpy(keep.data(), source.data(), source.size());
    DVStatus s;
    std::vector<uint8_t> viaCopy = Encode(v, source.data(), &s);
    ASSERT_EQ(s, 0);
    EXPECT_EQ(std::memcmp(source.data(), keep.data(), source.size()), 0);

    // Reference: the filter run over the raster in place, then an encode of the same variant
    // without the pre-filter (type 145 keeps the previous type's variant).
    std::memcpy(filtered.data(), source.data(), source.size());
    DVCodecEngine::PrefilterChromaScalar(filtered.data(), lines, 1440, 1);
    EXPECT_NE(std::memcmp(filtered.data(), source.data(), source.size()), 0);
    OpenEngine ref(FindCompInfo(140, 2));
    CompInfo_t noFilter = *FindCompInfo(140, 2);
    noFilter.compressionId = 145;
    RasterFormatRecord r = YuvRaster();
    r.signalStandard = 2;
    ASSERT_EQ(ref.engine.SetFormats(&r, &noFilter), 0);
    ASSERT_EQ(ref.engine.encodeSampling, 8);
    std::vector<uint8_t> inPlace(120000);
    ASSERT_EQ(ref.engine.EncodeFrame(inPlace.data(), filtered.data()), 0);
    EXPECT_EQ(viaCopy, inPlace);

    // The same picture with row bytes 2048 (not a multiple of 16 would also do) codes alike.
    const int32_t rowBytes = 2056;
    AlignedBytes wide(static_cast<size_t>(rowBytes) * lines, 0x55);
    for (int y = 0; y < lines; ++y) std::memcpy(wide.data() + y * rowBytes, source.data() + y * 1440, 1440);
    OpenEngine w(FindCompInfo(140, 2));
    w.engine.SetEncodeRowBytes(rowBytes);
    std::vector<uint8_t> viaWide(120000);
    ASSERT_EQ(w.engine.EncodeFrame(viaWide.data(), wide.data()), 0);
    EXPECT_EQ(viaWide, viaCopy);
}

// A library stop and start rebuilds the process-wide tables: an engine that outlives them
// answers -3 in between and codes as before afterwards.
TEST_F(FramesTest, EngineOutlivesALibraryRestart) {
    AlignedBytes source(1440 * 480), decoded(1440 * 480), again(1440 * 480);
    FillPicture(source.data(), 480, Picture::kDetail, 4);
    OpenEngine e(FindCompInfo(140, 2));
    std::vector<uint8_t> before(120000), after(120000);
    ASSERT_EQ(e.engine.EncodeFrame(before.data(), source.data()), 0);
    ASSERT_EQ(e.engine.DecodeFrame(before.data(), decoded.data()), 0);
    StopDVLibrary();
    EXPECT_EQ(e.engine.EncodeFrame(after.data(), source.data()), kDVErrNotInitialized);
    EXPECT_EQ(e.engine.DecodeFrame(before.data(), again.data()), kDVErrNotInitialized);
    ASSERT_EQ(StartDVLibrary(), 0);
    ASSERT_EQ(e.engine.EncodeFrame(after.data(), source.data()), 0);
    EXPECT_EQ(after, before);
    ASSERT_EQ(e.engine.DecodeFrame(before.data(), again.data()), 0);
    EXPECT_EQ(std::memcmp(decoded.data(), again.data(), again.size()), 0);
}

// A raster that stores its fields one after the other, with a gap, codes like the frame it
// holds; the pre-filter copy follows that layout.
TEST_F(FramesTest, FieldRasterWithGapCodesLikeTheFrame) {
    const int lines = 480;
    AlignedBytes source(1440 * lines);
    FillPicture(source.data(), lines, Picture::kDetail, 8);
    DVStatus s;
    const std::vector<uint8_t> reference = Encode({140, 2}, source.data(), &s);
    ASSERT_EQ(s, 0);
    const int32_t rowBytes = 1448, gap = 80;
    const size_t field2 = static_cast<size_t>(rowBytes) * lines / 2 + gap;
    AlignedBytes fields(field2 + static_cast<size_t>(rowBytes) * lines / 2, 0x77);
    for (int y = 0; y < lines; ++y) {
        uint8_t* at = fields.data() + (y & 1) * field2 + static_cast<size_t>(y / 2) * rowBytes;
        std::memcpy(at, source.data() + y * 1440, 1440);
    }
    std::vector<uint8_t> keep(fields.data(), fields.data() + fields.size());
    OpenEngine e(FindCompInfo(140, 2), YuvRaster(1, 4));
    e.engine.SetEncodeInterFieldGap(gap);
    e.engine.SetEncodeRowBytes(rowBytes);
    std::vector<uint8_t> frame(120000);
    ASSERT_EQ(e.engine.EncodeFrame(frame.data(), fields.data()), 0);
    EXPECT_EQ(frame, reference);
    EXPECT_EQ(std::memcmp(keep.data(), fields.data(), keep.size()), 0);
}

// Stored fields step frame rows by half the row bytes: even row bytes (with or without a gap)
// code like the frame; odd ones are refused before the frame is touched. Exact-size rasters;
// 4:1:1 through the pre-filter and 50 Mb/s without it.
TEST_F(FramesTest, FieldRastersTakeEvenRowBytesOnly) {
    const int lines = 480;
    AlignedBytes source(1440 * lines);
    FillPicture(source.data(), lines, Picture::kDetail, 9);
    for (const Variant& v : {Variant{140, 2}, Variant{142, 2}}) {
        DVStatus s;
        const std::vector<uint8_t> reference = Encode(v, source.data(), &s);
        ASSERT_EQ(s, 0);
        for (uint32_t fieldOrder : {4u, 8u})
            for (const int32_t rowBytes : {1442, 1441, 1457})
                for (const int32_t gap : {0, 7}) {
                    SCOPED_TRACE(::testing::Message() << "variant " << v.id << " field order " << fieldOrder
                                                      << " row bytes " << rowBytes << " gap " << gap);
                    const size_t field2 = static_cast<size_t>(rowBytes) * lines / 2 + gap;
                    AlignedBytes fields(field2 + static_cast<size_t>(rowBytes) * (lines / 2 - 1) + 1440, 0x33);
                    // Frame line y: the first stored field holds the even lines (order 4) or the
                    // odd ones (order 8).
                    for (int y = 0; y < lines; ++y) {
                        const bool second = (y % 2 == 1) == (fieldOrder == 4);
                        uint8_t* at = fields.data() + (second ? field2 : 0) + static_cast<size_t>(y / 2) * rowBytes;
                        std::memcpy(at, source.data() + y * 1440, 1440);
                    }
                    OpenEngine e(FindCompInfo(v.id, v.standard), YuvRaster(1, fieldOrder));
                    e.engine.SetEncodeInterFieldGap(gap);
                    e.engine.SetEncodeRowBytes(rowBytes);
                    std::vector<uint8_t> frame(reference.size(), 0xAB);
                    const DVStatus status = e.engine.EncodeFrame(frame.data(), fields.data());
                    if (rowBytes % 2 == 0) {
                        ASSERT_EQ(status, 0);
                        EXPECT_EQ(frame, reference);
                    } else {
                        EXPECT_EQ(status, kDVErrInvalidRowBytes);
                        EXPECT_EQ(frame, std::vector<uint8_t>(reference.size(), 0xAB));
                    }
                }
    }
}

// Frames for the decode cases: a 525/60 4:1:1 frame, a 625/50 4:1:1 and 4:2:0 frame and a
// 50 Mb/s frame, with the source pictures.
struct CodedFrames {
    AlignedBytes src525{1440 * 480};
    AlignedBytes src625{1440 * 576};
    std::vector<uint8_t> f525_411, f625_411, f625_420, f525_50;
    CodedFrames() {
        FillPicture(src525.data(), 480, Picture::kDetail, 2);
        FillPicture(src625.data(), 576, Picture::kDetail, 3);
        DVStatus s;
        f525_411 = Encode({140, 2}, src525.data(), &s);
        f625_411 = Encode({140, 8}, src625.data(), &s);
        f625_420 = Encode({141, 8}, src625.data(), &s);
        f525_50 = Encode({142, 2}, src525.data(), &s);
    }
};

class DecodeCases : public FramesTest {
protected:
    static void SetUpTestSuite() {
        FramesTest::SetUpTestSuite();
        frames = new CodedFrames();
    }
    static void TearDownTestSuite() {
        delete frames;
        frames = nullptr;
    }
    static CodedFrames* frames;
};
CodedFrames* DecodeCases::frames = nullptr;

TEST_F(DecodeCases, VariantFromStypeAndApt) {
    AlignedBytes out(1440 * 480), ref(1440 * 480);
    // 50 Mb/s whatever APT says; the top bits of byte 451 do not matter.
    OpenEngine e50(FindCompInfo(142, 2));
    ASSERT_EQ(e50.engine.DecodeFrame(frames->f525_50.data(), ref.data()), 0);
    std::vector<uint8_t> f = frames->f525_50;
    f[4] = static_cast<uint8_t>((f[4] & ~7) | 5);
    f[451] = static_cast<uint8_t>((f[451] & 0x1F) | 0x20);
    ASSERT_EQ(e50.engine.DecodeFrame(f.data(), out.data()), 0);
    EXPECT_EQ(std::memcmp(out.data(), ref.data(), out.size()), 0);

    // On 525/60 APT 0 and 1 both mean 4:1:1.
    OpenEngine e411(FindCompInfo(140, 2));
    ASSERT_EQ(e411.engine.DecodeFrame(frames->f525_411.data(), ref.data()), 0);
    f = frames->f525_411;
    f[4] = static_cast<uint8_t>(f[4] | 1);
    ASSERT_EQ(e411.engine.DecodeFrame(f.data(), out.data()), 0);
    EXPECT_EQ(std::memcmp(out.data(), ref.data(), out.size()), 0);
    EXPECT_EQ(e411.engine.decodeSampling, 8);

    // The ID check walks the engine's current geometry: a 50 Mb/s frame on a 25 Mb/s engine
    // fails it (the second channel is sought half-way through the first), and so does a
    // 25 Mb/s frame on a 50 Mb/s engine, which is shorter than that geometry.
    EXPECT_EQ(e411.engine.DecodeFrame(frames->f525_50.data(), out.data()), kDVErrInvalidVideoHeader);
    EXPECT_EQ(e411.engine.decodeRate, 2);
    EXPECT_EQ(e50.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000),
              kDVErrInvalidVideoHeader);
    EXPECT_EQ(e50.engine.decodeRate, 1);
    EXPECT_EQ(e50.engine.decodeSequences, 20);
}

TEST_F(DecodeCases, BlockIdCheck) {
    AlignedBytes out(1440 * 480);
    OpenEngine e(FindCompInfo(140, 2));
    std::vector<uint8_t> f = frames->f525_411;
    // Audio block IDs are not tested; the low bits of ID0 neither.
    f[6 * 80] = 0;
    f[22 * 80 + 1] = 0x55;
    f[0] = 0x1F;
    f[12000 + 7 * 80] = 0x80;
    EXPECT_EQ(e.engine.DecodeFrame(f.data(), out.data()), 0);
    // FSC set in the first channel.
    std::vector<uint8_t> g = frames->f525_411;
    g[3 * 12000 + 40 * 80 + 1] |= 0x08;
    EXPECT_EQ(e.engine.DecodeFrame(g.data(), out.data()), kDVErrInvalidVideoHeader);
    // A wrong DIF block number of the last video block.
    g = frames->f525_411;
    g[9 * 12000 + 149 * 80 + 2] = 133;
    EXPECT_EQ(e.engine.DecodeFrame(g.data(), out.data()), kDVErrInvalidVideoHeader);
    // An unknown APT together with an ID error is -13, alone -4; neither changes the engine.
    g[4] = static_cast<uint8_t>((g[4] & ~7) | 2);
    EXPECT_EQ(e.engine.DecodeFrame(g.data(), out.data()), kDVErrInvalidVideoHeader);
    std::vector<uint8_t> h = frames->f525_411;
    h[4] = static_cast<uint8_t>((h[4] & ~7) | 3);
    e.engine.SetChromaFilter(1);
    e.engine.formatterInfo.samplingCode = 99;
    std::memset(out.data(), 0x11, out.size());
    EXPECT_EQ(e.engine.DecodeFrame(h.data(), out.data()), kDVErrColorSpaceFromHeader);
    EXPECT_EQ(e.engine.formatterInfo.samplingCode, 99u);
    EXPECT_EQ(out.data()[0], 0x11);
    EXPECT_EQ(e.engine.GetLastStatus(), kDVErrColorSpaceFromHeader);
}


// Each ID bit the check reads, in a block of every kind and sequence position, fails the frame
// alone; ID0's low bits and the byte after the ID do not.
TEST_F(DecodeCases, BlockIdCheckReadsEveryIdBitAndNoOther) {
    AlignedBytes out(1440 * 480);
    OpenEngine e(FindCompInfo(140, 2));
    struct Place {
        int sequence, block;
    };
    // Header, subcode 1, VAUX 2, the first and the last video block, in the first, a middle
    // and the last sequence.
    const Place places[] = {{0, 0}, {4, 2}, {9, 5}, {0, 7}, {5, 7 + 16 * 4 + 9}, {9, 149}};
    for (const Place& p : places) {
        const size_t at = static_cast<size_t>(p.sequence) * 12000 + static_cast<size_t>(p.block) * 80;
        for (int byte = 0; byte < 4; ++byte) {
            for (int bit = 0; bit < 8; ++bit) {
                std::vector<uint8_t> f = frames->f525_411;
                f[at + byte] ^= static_cast<uint8_t>(1u << bit);
                const bool checked = (byte == 0 && bit >= 5) || byte == 1 || byte == 2;
                SCOPED_TRACE("sequence " + std::to_string(p.sequence) + " block " + std::to_string(p.block) +
                             " byte " + std::to_string(byte) + " bit " + std::to_string(bit));
                EXPECT_EQ(e.engine.DecodeFrame(f.data(), out.data(), static_cast<uint32_t>(f.size())),
                          checked ? kDVErrInvalidVideoHeader : kDVOk);
            }
        }
    }
}
TEST_F(DecodeCases, SwitchOn625DecodesTheFirstFrameAsLaterOnes) {
    AlignedBytes first(1440 * 576), second(1440 * 576), direct(1440 * 576);
    OpenEngine e(FindCompInfo(141, 8));  // opened for 4:2:0
    ASSERT_EQ(e.engine.DecodeFrame(frames->f625_411.data(), first.data(), 144000), 0);
    EXPECT_EQ(e.engine.decodeSampling, 8);
    EXPECT_EQ(e.engine.decodeChromaWidth, 180);
    EXPECT_EQ(e.engine.decodeSequences, 12);
    EXPECT_EQ(e.engine.formatterInfo.samplingCode, 32u);
    EXPECT_EQ(e.engine.kernelContext->dec411, 1u);
    ASSERT_EQ(e.engine.DecodeFrame(frames->f625_411.data(), second.data(), 144000), 0);
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size()), 0);
    OpenEngine native(FindCompInfo(140, 8));
    ASSERT_EQ(native.engine.DecodeFrame(frames->f625_411.data(), direct.data()), 0);
    EXPECT_EQ(std::memcmp(first.data(), direct.data(), first.size()), 0);
    // And back to 4:2:0 (APT 0 on 625/50).
    ASSERT_EQ(e.engine.DecodeFrame(frames->f625_420.data(), first.data()), 0);
    EXPECT_EQ(e.engine.decodeSampling, 4);
    EXPECT_GE(LumaPsnr(first.data(), frames->src625.data(), 576), 33.0);
}

TEST_F(DecodeCases, CompressedSizeIsHonoured) {
    AlignedBytes out(1440 * 480);
    OpenEngine e(FindCompInfo(140, 2));
    const uint8_t* f = frames->f525_411.data();
    EXPECT_EQ(e.engine.DecodeFrame(f, out.data(), 451), kDVErrInvalidVideoHeader);
    EXPECT_EQ(e.engine.DecodeFrame(f, out.data(), 119999), kDVErrInvalidVideoHeader);
    EXPECT_EQ(e.engine.DecodeFrame(f, out.data(), 120000), 0);
    std::vector<uint8_t> longer(frames->f525_411);
    longer.resize(300000, 0);
    EXPECT_EQ(e.engine.DecodeFrame(longer.data(), out.data(), 300000), 0);
    // A 625/50 4:2:0 engine fed 144000 bytes of 4:1:1 switches and reads exactly the frame.
    AlignedBytes out625(1440 * 576);
    OpenEngine p(FindCompInfo(141, 8));
    std::vector<uint8_t> exact(frames->f625_411);
    EXPECT_EQ(p.engine.DecodeFrame(exact.data(), out625.data(), 143999), kDVErrInvalidVideoHeader);
    EXPECT_EQ(p.engine.decodeSampling, 4);
    EXPECT_EQ(p.engine.DecodeFrame(exact.data(), out625.data(), 144000), 0);
    // A 50 Mb/s frame on the 50 Mb/s engine needs the whole 240000 bytes.
    OpenEngine e50(FindCompInfo(142, 2));
    EXPECT_EQ(e50.engine.DecodeFrame(frames->f525_50.data(), out.data(), 239999), kDVErrInvalidVideoHeader);
    EXPECT_EQ(e50.engine.DecodeFrame(frames->f525_50.data(), out.data(), 240000), 0);
}

TEST_F(DecodeCases, RowBytesAndChromaInterpolation) {
    const int lines = 480;
    AlignedBytes packed(1440 * lines), plain(1440 * lines);
    OpenEngine e(FindCompInfo(140, 2));
    ASSERT_EQ(e.engine.DecodeFrame(frames->f525_411.data(), plain.data()), 0);
    // Chroma filter on: the in-raster interpolation over the plain decode.
    e.engine.SetChromaFilter(1);
    ASSERT_EQ(e.engine.DecodeFrame(frames->f525_411.data(), packed.data()), 0);
    AlignedBytes model(1440 * lines);
    std::memcpy(model.data(), plain.data(), model.size());
    DVCodecEngine::InterpolateChromaScalar(model.data(), lines, 1440, 1);
    EXPECT_EQ(std::memcmp(model.data(), packed.data(), model.size()), 0);
    EXPECT_EQ(e.engine.formatterInfo.samplingCode, 32u);  // 8-bit YCbCr is not planar

    // The same into rows of 1448 bytes: every line as in the packed raster, padding untouched.
    const int32_t rowBytes = 1448;
    AlignedBytes wide(static_cast<size_t>(rowBytes) * lines, 0x5A);
    e.engine.SetDecodeRowBytes(rowBytes);
    ASSERT_EQ(e.engine.DecodeFrame(frames->f525_411.data(), wide.data()), 0);
    for (int y = 0; y < lines; ++y) {
        ASSERT_EQ(std::memcmp(wide.data() + y * rowBytes, packed.data() + y * 1440, 1440), 0) << y;
        for (int i = 1440; i < rowBytes; ++i) ASSERT_EQ(wide.data()[y * rowBytes + i], 0x5A);
    }
    e.engine.SetDecodeRowBytes(40000);
    EXPECT_EQ(e.engine.DecodeFrame(frames->f525_411.data(), wide.data()), kDVErrInvalidRowBytes);
    e.engine.SetDecodeRowBytes(0x7FFFFFFF);
    e.engine.SetDecodeInterFieldGap(0x7FFFFFFF);
    EXPECT_EQ(e.engine.DecodeFrame(frames->f525_411.data(), wide.data()), kDVErrInvalidRowBytes);
    // Field-after-field rasters may use row bytes up to 65535.
    OpenEngine fields(FindCompInfo(140, 2), YuvRaster(1, 4));
    fields.engine.SetDecodeRowBytes(65536);
    EXPECT_EQ(fields.engine.DecodeFrame(frames->f525_411.data(), wide.data()), kDVErrInvalidRowBytes);
}

TEST_F(DecodeCases, DecodeRefusesBadCalls) {
    AlignedBytes out(1440 * 480);
    OpenEngine e(FindCompInfo(140, 2));
    EXPECT_EQ(e.engine.DecodeFrame(nullptr, out.data()), kDVErrMemoryAllocation);
    EXPECT_EQ(e.engine.DecodeFrame(frames->f525_411.data(), nullptr), kDVErrMemoryAllocation);
    RasterFormatRecord noLayout = YuvRaster();  // 16-bit RGB words in a YCbCr colour space
    noLayout.componentType = 16;
    OpenEngine none(FindCompInfo(140, 2), noLayout);
    EXPECT_EQ(none.engine.DecodeFrame(frames->f525_411.data(), out.data()), kDVErrNotInitialized);
}

TEST_F(DecodeCases, SingleSegmentCoefficients) {
    OpenEngine e(FindCompInfo(140, 2));
    std::vector<int16_t> coefficients(1920);
    uint32_t mask = 0;
    int32_t blocks = 0;
    EXPECT_EQ(e.engine.DecodeSegmentCoefficients(frames->f525_411.data(), 269, coefficients.data(), &mask, &blocks), 0);
    EXPECT_EQ(blocks, 6);
    EXPECT_EQ(e.engine.DecodeSegmentCoefficients(frames->f525_411.data(), 270, coefficients.data(), &mask, &blocks), kDVErrUnspecified);
    EXPECT_EQ(blocks, -1);
    // The coefficients are those the segment decoder gives for the segment.
    EXPECT_EQ(e.engine.DecodeSegmentCoefficients(frames->f525_411.data(), 5, coefficients.data(), &mask, &blocks), 0);
    std::unique_ptr<DVVideoSegment> coder(CreateVideoSegment(2));
    std::vector<int16_t> direct(1920, 0);
    uint32_t directMask = 0;
    coder->SetRateMode(2);
    ASSERT_EQ(coder->DecodeSegment(frames->f525_411.data() + SegmentOffsetTable[0][5], direct.data(), &directMask, 1), 0);
    EXPECT_EQ(coefficients, direct);
    EXPECT_EQ(mask, directMask);
}

// Damaged input: the answer is a DV error or a decoded frame, and nothing outside the
// buffers is touched (the sanitizer build checks the accesses; the buffers are exact).
TEST_F(DecodeCases, DamagedFramesStayInsideTheBuffers) {
    std::mt19937 rng(7);
    OpenEngine e(FindCompInfo(140, 2));
    std::vector<uint8_t> raster(1440 * 480 + 15);
    uint8_t* out = raster.data() + ((16 - (reinterpret_cast<uintptr_t>(raster.data()) & 15)) & 15);
    int decoded = 0, refused = 0;
    for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> f(frames->f525_411);
        if (round < 2) {
            for (auto& b : f) b = static_cast<uint8_t>(rng());
            if (round == 1) {
                // Random payload under valid IDs.
                for (size_t i = 0; i < f.size(); i += 80) std::memcpy(&f[i], &frames->f525_411[i], 3);
                f[4] = frames->f525_411[4];
                f[451] = frames->f525_411[451];
            }
        } else {
            for (int k = 0; k < 200 * round; ++k) {
                const size_t at = rng() % f.size();
                if (at % 80 >= 3) f[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
        }
        const DVStatus s = e.engine.DecodeFrame(f.data(), out, static_cast<uint32_t>(f.size()));
        EXPECT_LE(s, 0);
        EXPECT_GE(s, kDVStatusMin);
        (s == 0 ? decoded : refused)++;
    }
    EXPECT_GT(refused, 0);
    // Flipped DC bits keep every code valid: the frame decodes, with other pixels.
    std::vector<uint8_t> dc(frames->f525_411);
    for (int k = 0; k < 50; ++k) {
        const size_t block = 7 + (rng() % 9) * 16 + rng() % 15 + 150 * (rng() % 10);
        dc[block * 80 + 4] ^= static_cast<uint8_t>(1u << (rng() % 8));
    }
    EXPECT_EQ(e.engine.DecodeFrame(dc.data(), out, static_cast<uint32_t>(dc.size())), 0);
    // A truncated frame of the right kind, with its size.
    std::vector<uint8_t> cut(frames->f525_411.begin(), frames->f525_411.begin() + 60000);
    EXPECT_EQ(e.engine.DecodeFrame(cut.data(), out, static_cast<uint32_t>(cut.size())), kDVErrInvalidVideoHeader);
    // A 625/50 frame on a 525/60 engine: its first ten sequences pass the ID check.
    const DVStatus other = e.engine.DecodeFrame(frames->f625_411.data(), out, 144000);
    EXPECT_TRUE(other == 0 || other < 0);
    // A 525/60 frame on a 625/50 engine needs more bytes than it has.
    std::vector<uint8_t> small(frames->f525_411);
    AlignedBytes out625(1440 * 576);
    OpenEngine p(FindCompInfo(140, 8));
    EXPECT_EQ(p.engine.DecodeFrame(small.data(), out625.data(), 120000), kDVErrInvalidVideoHeader);
}

}  // namespace

namespace {

// Stand-in output formatter for the planar path: records every line call and packs the
// planar line into 8-bit 4:2:2 at the destination when asked.
class CaptureLines : public CDCTOutputFormatter {
public:
    struct Call {
        const uint8_t* luma;
        const uint8_t* cb;
        const uint8_t* cr;
        uint8_t* dest;
        uint8_t* blockPosition;
        uint8_t* lowBits;
    };
    FormatterResult FormatLines(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* dest,
                                uint32_t, uint32_t, BlockPlacementRecord* record) override {
        calls.push_back({luma, cb, cr, dest, record->planePointers[BlockPlacementRecord::kBlockPlane],
                         record->planePointers[BlockPlacementRecord::kLowBitsPlane]});
        if (pack) {
            for (int p = 0; p < 360; ++p) {
                dest[4 * p] = luma[2 * p];
                dest[4 * p + 1] = cb[p];
                dest[4 * p + 2] = luma[2 * p + 1];
                dest[4 * p + 3] = cr[p];
            }
        }
        return 0;
    }
    std::vector<Call> calls;
    bool pack = true;
};

struct PlanarEngine {
    PlanarEngine(uint32_t layout, uint32_t fieldOrder) : e(FindCompInfo(140, 2), Raster(layout, fieldOrder)) {
        delete e.engine.outputFormatter;
        capture = new CaptureLines();
        e.engine.outputFormatter = capture;
        e.engine.SetChromaFilter(1);
    }
    static RasterFormatRecord Raster(uint32_t layout, uint32_t fieldOrder) {
        RasterFormatRecord r = YuvRaster(1, fieldOrder);
        r.componentType = layout;
        return r;
    }
    int LineOf(const uint8_t* luma) const { return static_cast<int>((luma - e.engine.frameBuffer) / 720); }
    OpenEngine e;
    CaptureLines* capture;
};

TEST_F(DecodeCases, PlanarPathMatchesTheInRasterPath) {
    PlanarEngine p(8, 1);  // 2.14 YCbCr: planar, 2880 bytes a line when packed
    std::vector<uint8_t> out(2880 * 480 + 16);
    ASSERT_EQ(p.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
    EXPECT_EQ(p.e.engine.formatterInfo.samplingCode, 1u);
    ASSERT_EQ(p.capture->calls.size(), 480u);
    AlignedBytes planar(1440 * 480), plain(1440 * 480);
    for (int y = 0; y < 480; ++y) {
        ASSERT_EQ(p.LineOf(p.capture->calls[y].luma), y);
        ASSERT_EQ(p.capture->calls[y].dest, out.data() + 2880 * y);
        std::memcpy(planar.data() + 1440 * y, out.data() + 2880 * y, 1440);
    }
    OpenEngine ref(FindCompInfo(140, 2));
    ref.engine.SetChromaFilter(1);
    ASSERT_EQ(ref.engine.DecodeFrame(frames->f525_411.data(), plain.data(), 120000), 0);
    // Same picture up to the rounding of the 16-bit planar transform.
    EXPECT_GE(LumaPsnr(planar.data(), plain.data(), 480), 45.0);
    EXPECT_GE(ChromaPsnr(planar.data(), plain.data(), 480), 45.0);
    EXPECT_GE(LumaPsnr(planar.data(), frames->src525.data(), 480), 33.0);
    // Filter off: the block path again, with the 4:1:1 sampling code.
    p.e.engine.SetChromaFilter(0);
    p.capture->calls.clear();
    ASSERT_EQ(p.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
    EXPECT_EQ(p.e.engine.formatterInfo.samplingCode, 32u);
    EXPECT_TRUE(p.capture->calls.empty());
}

TEST_F(DecodeCases, PlanarLineOrderFollowsRowBytesAndFields) {
    const int32_t rowBytes = 3000, gap = 48;
    for (uint32_t order : {4u, 8u}) {
        PlanarEngine p(8, order);
        p.capture->pack = false;
        p.e.engine.SetDecodeRowBytes(rowBytes);
        p.e.engine.SetDecodeInterFieldGap(gap);
        std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * 480 + gap);
        ASSERT_EQ(p.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
        ASSERT_EQ(p.capture->calls.size(), 480u);
        const ptrdiff_t field2 = 240 * rowBytes + gap;
        const int first = order == 8 ? 1 : 0;
        for (int k = 0; k < 240; ++k) {
            EXPECT_EQ(p.LineOf(p.capture->calls[k].luma), 2 * k + first);
            EXPECT_EQ(p.capture->calls[k].dest, out.data() + k * rowBytes);
            EXPECT_EQ(p.LineOf(p.capture->calls[240 + k].luma), 2 * k + 1 - first);
            EXPECT_EQ(p.capture->calls[240 + k].dest, out.data() + field2 + k * rowBytes);
        }
    }
    // Layout 64: the 8-bit lines follow the plane of low parts, by the row bytes; each line's
    // low bits a quarter of its offset into its field's main plane on from that field's
    // low-bit plane (each stored field: its low-bit plane, then its main plane).
    const ptrdiff_t lowBits = rowBytes * 480 / 4;
    for (uint32_t order : {1u, 4u, 8u}) {
        SCOPED_TRACE(order);
        PlanarEngine p(64, order);
        p.capture->pack = false;
        p.e.engine.SetDecodeRowBytes(rowBytes);
        p.e.engine.SetDecodeInterFieldGap(gap);  // a frame's lines follow each other whatever the gap
        std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * 480 * 5 / 4 + gap);
        ASSERT_EQ(p.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
        ASSERT_EQ(p.capture->calls.size(), 480u);
        for (int k = 0; k < 480; ++k) {
            const auto& call = p.capture->calls[static_cast<size_t>(k)];
            const bool second = order != 1 && k >= 240;
            const int line = order == 1 ? k : k % 240;  // within its stored field
            const ptrdiff_t field = second ? lowBits / 2 + 240 * rowBytes + gap : 0;
            const ptrdiff_t plane = order == 1 ? lowBits : lowBits / 2;
            const int first = order == 8 ? 1 : 0;
            EXPECT_EQ(p.LineOf(call.luma), order == 1 ? k : 2 * line + (second ? 1 - first : first));
            EXPECT_EQ(call.dest, out.data());
            EXPECT_EQ(call.lowBits, out.data() + field + (line * rowBytes) / 4);
            EXPECT_EQ(call.blockPosition, out.data() + field + plane + line * rowBytes);
        }
    }
}

}  // namespace

namespace {

// Stand-in output formatter that records where each macroblock goes.
class CaptureBlocks : public CDCTOutputFormatter {
public:
    struct Call {
        uint8_t* dest;
        BlockPlacementRecord record;
    };
    FormatterResult FormatBlocks(int16_t*, uint8_t* dest, uint64_t, uint32_t,
                                 BlockPlacementRecord* record) override {
        calls.push_back({dest, *record});
        return 0;
    }
    std::vector<Call> calls;
};

struct BlockEngine {
    BlockEngine(const Variant& v, uint32_t family, uint32_t layout, uint32_t fieldOrder = 1)
        : e(FindCompInfo(v.id, v.standard), Raster(family, layout, fieldOrder)) {
        delete e.engine.outputFormatter;
        capture = new CaptureBlocks();
        e.engine.outputFormatter = capture;
    }
    static RasterFormatRecord Raster(uint32_t family, uint32_t layout, uint32_t fieldOrder) {
        RasterFormatRecord r = YuvRaster(family == 2 ? 4 : 1, fieldOrder);
        r.colorSpace = family;
        r.componentType = layout;
        return r;
    }
    OpenEngine e;
    CaptureBlocks* capture;
};

TEST_F(DecodeCases, V210AndPlaneBlockPositions) {
    std::vector<uint8_t> out(1920 * 480 * 2);
    for (const bool is411 : {true, false}) {
        BlockEngine b(is411 ? Variant{140, 2} : Variant{142, 2}, 4, 1024);
        const std::vector<uint8_t>& frame = is411 ? frames->f525_411 : frames->f525_50;
        b.e.engine.SetDecodeRowBytes(1920);
        ASSERT_EQ(b.e.engine.DecodeFrame(frame.data(), out.data(), static_cast<uint32_t>(frame.size())), 0);
        const MacroblockLocation* loc = b.e.engine.decodeLocations;
        ASSERT_EQ(b.capture->calls.size(), static_cast<size_t>(b.e.engine.decodeSequences) * 135);
        for (size_t i = 0; i < b.capture->calls.size(); ++i) {
            const CaptureBlocks::Call& c = b.capture->calls[i];
            const uint32_t x = loc[i].x, y = loc[i].y;
            // Groups of 48 pixels in 128 bytes (96 in 256 at 4:1:1); the word of the first
            // sample and its bit position.
            const uint32_t group = is411 ? 96 : 48, groupBytes = is411 ? 256 : 128;
            uint32_t inGroup = ((x % group) * 16 / 6) & ~3u;
            uint32_t bits = ((2 * (x % group)) % 3) * 10;
            if (is411 && loc[i].edge) {
                inGroup = 84;
                bits = 20;
            }
            const uint8_t* want = out.data() + y * 1920 + (x / group) * groupBytes + inGroup;
            ASSERT_EQ(c.dest, want) << i;
            ASSERT_EQ(c.record.planePointers[BlockPlacementRecord::kBlockPlane], want);
            ASSERT_EQ(c.record.v210Phase, bits);
            ASSERT_EQ(c.record.edgeFlag, loc[i].edge);
            ASSERT_EQ(c.record.wideFlag, (is411 && !loc[i].edge) ? 1 : 0);
        }
        // V210 output never ends with the chroma filter.
        EXPECT_EQ(b.e.engine.decodeChromaFilterOn, 0);
    }

    // 8+2-bit planes, frame order: 8-bit plane after the plane of low parts.
    BlockEngine p({140, 2}, 4, 64);
    ASSERT_EQ(p.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
    const MacroblockLocation* loc = p.e.engine.decodeLocations;
    const ptrdiff_t lowPlane = 1440 * 480 / 4;
    for (size_t i = 0; i < p.capture->calls.size(); ++i) {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(loc[i].y) * 1440 + loc[i].x * 2;
        ASSERT_EQ(p.capture->calls[i].dest, out.data() + lowPlane + offset) << i;
        ASSERT_EQ(p.capture->calls[i].record.planePointers[BlockPlacementRecord::kLowBitsPlane],
                  out.data() + offset / 4);
    }
    // Fields stored apart: the gap grows by half the low plane for this frame only.
    BlockEngine f({140, 2}, 4, 64, 4);
    f.e.engine.SetDecodeRowBytes(1440);
    f.e.engine.SetDecodeInterFieldGap(32);
    for (int round = 0; round < 2; ++round) {
        f.capture->calls.clear();
        ASSERT_EQ(f.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
        EXPECT_EQ(f.e.engine.decodeInterFieldGap, 32);
        EXPECT_EQ(f.e.engine.kernelContext->decInterFieldGap, 32 + lowPlane / 2);
        EXPECT_EQ(f.capture->calls[0].dest,
                  out.data() + lowPlane / 2 + loc[0].y * 720 + loc[0].x * 2);
    }
}

TEST_F(DecodeCases, SixteenBitRgbSkipsInterpolationAndFilter) {
    BlockEngine b({140, 2}, 2, 16);
    b.e.engine.SetChromaFilter(1);
    EXPECT_EQ(b.e.engine.decodeChromaFilterOn, 1);  // four-sample order, full size, 4:1:1
    std::vector<uint8_t> out(5760 * 480 * 2);
    ASSERT_EQ(b.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
    EXPECT_EQ(b.e.engine.decodeChromaFilterOn, 0);
    EXPECT_EQ(b.e.engine.formatterInfo.samplingCode, 32u);  // not planar
    // Half size on the planar condition: the block path, whose blocks stay 4:1:1.
    BlockEngine h({140, 2}, 4, 8);
    h.e.engine.pixelFormat->resolution = 2;
    RasterFormatRecord r = *h.e.engine.pixelFormat;
    h.e.engine.SetFormats(&r, FindCompInfo(140, 2));
    delete h.e.engine.outputFormatter;
    h.capture = new CaptureBlocks();
    h.e.engine.outputFormatter = h.capture;
    h.e.engine.SetChromaFilter(1);
    ASSERT_EQ(h.e.engine.DecodeFrame(frames->f525_411.data(), out.data(), 120000), 0);
    EXPECT_EQ(h.e.engine.formatterInfo.samplingCode, 32u);
    EXPECT_EQ(h.e.engine.decodeRoutineEntry, 2);
}

}  // namespace

// Engine context, open, formats, geometry, row bytes, gaps and parameters.
#include "dv/engine/dv_codec_engine.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "formatters/formatter.h"
#include "platform/winkernel.h"
#include "tests/support/engine_test_support.h"

namespace {

using enginetest::FindCompInfo;
using enginetest::YuvRaster;

class EngineTest : public ::testing::Test {
protected:
    // The library is restarted with a working column before each test because opening an engine
    // needs its tables. A fatal failure here keeps the test body from running, and a test may stop
    // the library without affecting the next one.
    void SetUp() override { ASSERT_TRUE(enginetest::StartLibraryWithColumn(enginetest::WorkingColumn())); }
};

TEST_F(EngineTest, ConstructionAndFirstOpen) {
    DVCodecEngine e;
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.isOpen, 0);
    EXPECT_EQ(e.decodeSegmentFlag, 1);
    EXPECT_EQ(e.formatterInfo.geometryFlag, 1u);
    EXPECT_EQ(e.formatterInfo.lineLayoutCode, 2u);
    ASSERT_EQ(e.InitializeCodec(), 0);
    EXPECT_EQ(e.isOpen, 1);
    // Empty records: no formatters, system 0, the 50 Mb/s 525/60 rows.
    EXPECT_EQ(e.inputFormatter, nullptr);
    EXPECT_EQ(e.outputFormatter, nullptr);
    // 20 is the ten DIF sequences of a 525/60 frame, doubled for 50 Mb/s. An engine opened before
    // any format is set therefore already has a usable geometry.
    EXPECT_EQ(e.decodeSequences, 20);
    EXPECT_EQ(e.encodeSequences, 20);
    EXPECT_EQ(e.coefficientBytes, 2560);
    // Aligned views inside their allocations.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.workBuffer) % 4096, 0u);
    // Rounding the pointer up to a 4096-byte boundary uses up part of the allocation, so this
    // checks that at least 3840 bytes remain behind the aligned view.
    EXPECT_GE(e.workBufferBase + DVCodecEngine::kWorkBufferBytes, e.workBuffer + 3840);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.kernelContext) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e.frameBuffer) % 16, 0u);
    // The pointers are kept so that the second open can be shown to reuse the buffers. Code that
    // holds these pointers would break if a repeated open allocated again.
    uint8_t* work = e.workBuffer;
    uint8_t* frame = e.frameBuffer;
    EXPECT_EQ(e.InitializeCodec(), 0);  // already open: nothing changes
    EXPECT_EQ(e.workBuffer, work);
    EXPECT_EQ(e.frameBuffer, frame);
}

TEST_F(EngineTest, FormatsSetRatesSamplingsAndRecord) {
    DVCodecEngine e;
    ASSERT_EQ(e.InitializeCodec(), 0);
    RasterFormatRecord r = YuvRaster();
    r.colorSpace = 8;
    // The standard is set before the formats because the formatter record takes its line count
    // from it: 576 here for system 2.
    e.SetVideoStandard(2);
    ASSERT_EQ(e.SetFormats(&r, FindCompInfo(142, 8)), 0);
    EXPECT_EQ(e.formatterInfo.samplingCode, 1u);
    EXPECT_EQ(e.formatterInfo.packingMode, 2u);
    EXPECT_EQ(e.formatterInfo.frameLines, 576);
    EXPECT_EQ(e.formatterInfo.frameWidth, 720);
    EXPECT_EQ(e.formatterInfo.convert601To709, 1u);
    EXPECT_EQ(e.formatterInfo.colorFamily, 8u);
    EXPECT_EQ(e.formatterInfo.rgbMatrixFlag, 1u);
    // The comparison covers all eight bytes, so both the values and the order of the four 16-bit
    // limits matter.
    const uint16_t clip[4] = {254, 1, 254, 1};
    EXPECT_EQ(std::memcmp(e.formatterInfo.clipLimits, clip, sizeof clip), 0);
    EXPECT_NE(e.inputFormatter, nullptr);
    EXPECT_NE(e.outputFormatter, nullptr);

    // Changing the type on an open engine derives the rates, samplings and geometry again. Rate 2
    // on system 2 gives 12 sequences, and the 288 chroma lines are half of the 576 frame lines.
    ASSERT_EQ(e.SetFormats(&r, FindCompInfo(141, 8)), 0);
    EXPECT_EQ(e.decodeSampling, 4);
    EXPECT_EQ(e.encodeSampling, 4);
    EXPECT_EQ(e.decodeRate, 2);
    EXPECT_EQ(e.encodeRate, 2);
    EXPECT_EQ(e.decodeSequences, 12);
    EXPECT_EQ(e.decodeChromaLines, 288);
    EXPECT_EQ(e.segmentBitBudget, 2680);

    // Type 145 keeps what the previous type set.
    CompInfo_t other = *FindCompInfo(141, 8);
    // The id is changed in a local copy, so the entry found by the lookup stays as it was for
    // later callers.
    other.compressionId = 145;
    ASSERT_EQ(e.SetFormats(&r, &other), 0);
    // Sampling 4 and rate 2 are left over from type 141, so the result for type 145 depends on the
    // call before it. The formatter codes below and the recorded id are still those of the new
    // type.
    EXPECT_EQ(e.decodeSampling, 4);
    EXPECT_EQ(e.encodeRate, 2);
    EXPECT_EQ(e.formatterInfo.packingMode, 3u);
    EXPECT_EQ(e.formatterInfo.samplingCode, 8u);
    EXPECT_EQ(e.compInfo->compressionId, 145u);
}

TEST_F(EngineTest, SetFormatsWithoutTablesClosesAndKeepsRecords) {
    DVCodecEngine e;
    ASSERT_EQ(e.InitializeCodec(), 0);
    // Stopping the library under an open engine makes the reopen inside SetFormats fail, which
    // exercises the cleanup path.
    StopDVLibrary();
    RasterFormatRecord r = YuvRaster(2);
    EXPECT_EQ(e.SetFormats(&r, FindCompInfo(140, 2)), kDVErrNotInitialized);
    EXPECT_EQ(e.status, kDVErrNotInitialized);
    EXPECT_EQ(e.isOpen, 0);
    // After the failed reopen the owned objects and the aligned views must be null, so that no
    // pointer into released memory is left and a later open starts from nothing.
    EXPECT_EQ(e.segmentCoder, nullptr);
    EXPECT_EQ(e.workBuffer, nullptr);
    EXPECT_EQ(e.frameBuffer, nullptr);
    EXPECT_EQ(e.kernelContext, nullptr);
    EXPECT_EQ(e.inputFormatter, nullptr);
    EXPECT_EQ(e.outputFormatter, nullptr);
    // The records are stored even though the open failed. That lets a later InitializeCodec work
    // from them without another SetFormats call.
    EXPECT_EQ(e.formatsSet, 1);
    EXPECT_EQ(e.pixelFormat->colorComponentOrder, 2u);
    EXPECT_EQ(e.compInfo->compressionId, 140u);
    // The same engine object keeps failing while the library is stopped and opens normally once it
    // has been restarted, so a failed open is not permanent.
    EXPECT_EQ(e.InitializeCodec(), kDVErrNotInitialized);
    ASSERT_EQ(StartDVLibrary(), 0);
    EXPECT_EQ(e.InitializeCodec(), 0);
    EXPECT_EQ(e.Close(), 0);
    EXPECT_EQ(e.isOpen, 0);
}

// Geometry of the decode and encode layouts.
struct LayoutCase {
    // The name becomes the suffix of the generated test name, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    // The test copies w0 to colorSpace and w5 to componentType, and passes w1, w7 and w3, in that
    // order, to YuvRaster. In these cases w3 is the divisor of the output size: 1, 2 or 4.
    uint32_t system, compId, w0, w1, w3, w5, w7;
    int32_t rowBytes, gap;
    // decode side
    int32_t pixelShift;
    // The low 16 bits hold the byte step between lines and the high bits a second value. With w7
    // at 1 the step is twice the row bytes, since the fields are interleaved; with w7 at 4 it is
    // one row.
    uint32_t geometry;
    // The origin pitch is the low half of the geometry divided by 2 and by w3. For the quarter
    // case that is 720 / 2 / 4 = 90. The entry is an index into the routine array in the test
    // body.
    int32_t originPitch, field2, entry, chromaOn;
};

class DecodeLayout : public EngineTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(DecodeLayout, Derived) {
    const LayoutCase c = GetParam();
    DVCodecEngine e;
    ASSERT_EQ(e.InitializeCodec(), 0);
    RasterFormatRecord r = YuvRaster(c.w1, c.w7, c.w3);
    r.colorSpace = c.w0;
    r.componentType = c.w5;
    e.SetVideoStandard(c.system);
    e.SetFormats(&r, FindCompInfo(c.compId, c.system == 2 ? 8 : 2));
    // Row bytes and gap come after the formats, so these checks also cover the setters deriving
    // the layout again on an open engine. A row byte count of 0 leaves the tightly packed pitch in
    // place.
    e.SetDecodeRowBytes(c.rowBytes);
    e.SetDecodeInterFieldGap(c.gap);
    EXPECT_EQ(e.decodePixelShift, c.pixelShift);
    EXPECT_EQ(e.decodeGeometry, c.geometry);
    EXPECT_EQ(e.decodeOriginPitch, c.originPitch);
    EXPECT_EQ(e.decodeField2Offset, c.field2);
    EXPECT_EQ(e.decodeRoutineEntry, c.entry);
    EXPECT_EQ(e.decodeChromaFilterOn, c.chromaOn);
    // The routine is the dispatch entry the layout names.
    const DispatchTable& t = GetDispatchTable();
    const InverseDCTAndStoreRoutine entries[6] = {nullptr, t.InverseDCTAndStore, t.InverseDCTAndStoreHalf,
                                                  t.InverseDCTAndStoreQuarter, t.InverseDCTAndStoreWide,
                                                  t.InverseDCTAndStoreWideHalf};
    // Comparing function pointers ties the stored entry number to the routine that really runs.
    // Slot 0 is null so that the numbers count from 1.
    EXPECT_EQ(e.decodeRoutine, entries[c.entry]);
    // The kernel context got the same geometry.
    EXPECT_EQ(e.kernelContext->decGeometry, c.geometry);
}

// With no explicit row bytes, a row is (720 / w3) << pixelShift bytes. For rgb_half that is 360 *
// 4 = 1440, so the line step is 2880 and the origin pitch 720. In fields_gap the second field
// starts at 288 * 1440 + 64 = 414784.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeLayout,
    ::testing::Values(
        LayoutCase{"yuv8_frame", 1, 140, 4, 1, 1, 1, 1, 0, 0, 1, 68416, 1440, 0, 1, 0},
        LayoutCase{"fields_rowbytes", 2, 140, 4, 1, 1, 1, 4, 1440, 0, 1, 1440 + (576u << 16), 720, 414720, 1, 0},
        LayoutCase{"fields_gap", 2, 140, 4, 1, 1, 1, 4, 1440, 64, 1, 1440 + (576u << 16), 720, 414784, 1, 0},
        LayoutCase{"half", 1, 140, 4, 2, 2, 1, 1, 0, 0, 1, 1440 + (1u << 16), 360, 0, 2, 0},
        LayoutCase{"quarter", 1, 142, 4, 1, 4, 1, 1, 0, 0, 1, 720 + (1u << 16), 90, 0, 3, 0},
        LayoutCase{"rgb_411", 1, 140, 2, 4, 1, 1, 1, 0, 0, 2, 5760 + (1u << 16), 2880, 0, 4, 1},
        LayoutCase{"rgb_half", 1, 140, 2, 8, 2, 1, 1, 0, 0, 2, 2880 + (1u << 16), 720, 0, 5, 0},
        LayoutCase{"yuv8_420", 2, 141, 4, 1, 1, 1, 1, 0, 0, 1, 2880 + (1u << 16), 1440, 0, 1, 1},
        LayoutCase{"short_layout", 1, 142, 4, 1, 1, 8, 1, 0, 0, 2, 5760 + (1u << 16), 2880, 0, 1, 0},
        // Every 16-bit layout takes 4 (YCbCr) or 8 (RGB) bytes a pixel, float YCbCr 8.
        LayoutCase{"ten_in_16", 1, 142, 4, 1, 1, 4, 1, 0, 0, 2, 5760 + (1u << 16), 2880, 0, 1, 0},
        LayoutCase{"float", 1, 142, 4, 2, 1, 32, 1, 0, 0, 3, 11520 + (1u << 16), 5760, 0, 1, 0},
        LayoutCase{"rgb_ten_in_16", 1, 142, 2, 8, 1, 4, 1, 0, 0, 3, 11520 + (1u << 16), 5760, 0, 4, 0}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

TEST_F(EngineTest, EncodeLayout) {
    DVCodecEngine e;
    ASSERT_EQ(e.InitializeCodec(), 0);
    e.SetVideoStandard(1);
    RasterFormatRecord r = YuvRaster(1, 1);
    e.SetFormats(&r, FindCompInfo(140, 2));
    EXPECT_EQ(e.encodePixelShift, 1);
    EXPECT_EQ(e.encodeGeometry, 2880u + (1u << 16));
    EXPECT_EQ(e.encodeOriginPitch, 1440);
    // The same record is changed and submitted again, so each SetFormats call must replace the
    // previous layout. Component types 1, 4 and 32 take 2, 4 and 8 bytes a pixel, giving rows of
    // 1440, 2880 and 5760 bytes.
    r.componentType = 4;
    e.SetFormats(&r, FindCompInfo(140, 2));
    EXPECT_EQ(e.encodePixelShift, 2);
    EXPECT_EQ(e.encodeGeometry, 5760u + (1u << 16));
    EXPECT_EQ(e.encodeOriginPitch, 2880);
    r.componentType = 32;
    e.SetFormats(&r, FindCompInfo(140, 2));
    EXPECT_EQ(e.encodePixelShift, 3);
    EXPECT_EQ(e.encodeGeometry, 11520u + (1u << 16));
    EXPECT_EQ(e.encodeOriginPitch, 5760);

    DVCodecEngine f;
    ASSERT_EQ(f.InitializeCodec(), 0);
    f.SetVideoStandard(2);
    RasterFormatRecord fields = YuvRaster(2, 4);
    f.SetFormats(&fields, FindCompInfo(140, 8));
    // With separate fields the line step is one row of 1440 bytes, not two, and the second field
    // starts after 288 rows: 288 * 1440 = 414720.
    EXPECT_EQ(f.encodeGeometry, 1440u + (576u << 16));
    EXPECT_EQ(f.encodeOriginPitch, 720);
    EXPECT_EQ(f.encodeField2Offset, 414720);
    f.SetEncodeRowBytes(1440);
    f.SetEncodeInterFieldGap(64);
    EXPECT_EQ(f.encodeField2Offset, 414784);
    // The kernel context holds its own copy of the offset, so a setter that updated just the
    // engine field would leave the kernels reading the wrong place.
    EXPECT_EQ(f.kernelContext->encField2Offset, 288 * 1440 + 64);
    // A single-field raster has no encode geometry; the origin pitch stays.
    RasterFormatRecord single = YuvRaster(2, 16);
    f.SetFormats(&single, FindCompInfo(140, 8));
    // A geometry of 0 marks the layout as absent. The origin pitch of 720 is the value from the
    // previous call and must not be taken as valid for this raster.
    EXPECT_EQ(f.encodeGeometry, 0u);
    EXPECT_EQ(f.encodeOriginPitch, 720);
}

TEST_F(EngineTest, VariantGeometryTable) {
    DVCodecEngine e;
    ASSERT_EQ(e.InitializeCodec(), 0);
    e.SetVideoStandard(2);
    RasterFormatRecord r = YuvRaster();
    e.SetFormats(&r, FindCompInfo(141, 8));
    EXPECT_EQ(e.encodeLocations, GetMacroblockLocationTable(MacroblockTableId::k625_420));
    EXPECT_EQ(e.encodeSequences, 12);
    EXPECT_EQ(e.encodeChromaWidth, 360);
    EXPECT_EQ(e.encodeChromaLines, 288);
    EXPECT_EQ(e.segmentBitBudget, 2680);
    // Rate 1 doubles the sequences from 12 to 24 and also switches the sampling and the bit
    // budget, so these values have to change together.
    e.SetBitRate(1);
    EXPECT_EQ(e.encodeSequences, 24);
    EXPECT_EQ(e.encodeSampling, 2);
    EXPECT_EQ(e.segmentBitBudget, 2640);
    EXPECT_EQ(e.decodeSequences, 12);  // the decode side is not touched
    // A rejected rate is reported through status and leaves the rate set before it in force.
    e.SetBitRate(3);
    EXPECT_EQ(e.status, kDVErrInvalidBitRate);
    EXPECT_EQ(e.encodeRate, 1);
}

TEST_F(EngineTest, SettersAndParameters) {
    DVCodecEngine e;
    ASSERT_EQ(e.InitializeCodec(), 0);
    e.SetVideoStandard(1);
    RasterFormatRecord r = YuvRaster();
    e.SetFormats(&r, FindCompInfo(140, 2));
    EXPECT_EQ(e.width, 720);
    EXPECT_EQ(e.height, 480);

    // Same standard: recorded 0, nothing recomputed.
    e.decodeGeometry = 12345;
    // The odd geometry and the -1 status are planted. The status must be cleared while the
    // geometry survives, which shows that the call returned without deriving anything.
    e.status = -1;
    e.SetVideoStandard(1);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.decodeGeometry, 12345u);
    // An unknown standard sets the error but keeps system 1, so the derived geometry still agrees
    // with the stored system.
    e.SetVideoStandard(3);
    EXPECT_EQ(e.status, kDVErrInvalidVideoStandard);
    EXPECT_EQ(e.videoSystem, 1u);

    e.SetDecodeRowBytes(2000);
    EXPECT_EQ(e.decodeRowBytes, 2000);
    e.status = -1;
    // A negative row byte count is ignored without an error: status returns to 0, and both the
    // stored 2000 and the pitch derived from it stay.
    e.SetDecodeRowBytes(-1);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.decodeRowBytes, 2000);
    EXPECT_EQ(e.decodeOriginPitch, 2000);

    // A negative gap reaches only the formatter.
    e.SetDecodeInterFieldGap(-8);
    EXPECT_EQ(e.decodeInterFieldGap, 0);
    EXPECT_EQ(e.outputFormatter->fieldOffset, -8);

    EXPECT_EQ(e.SetChromaFilter(1), 0);
    EXPECT_EQ(e.SetChromaFilter(2), kDVErrInvalidChromaFilterFlag);
    EXPECT_EQ(e.GetChromaFilter(), 1u);
    EXPECT_EQ(e.SetTentFilter(-1), kDVErrInvalidTentFilterFlag);
    EXPECT_EQ(e.SetTentFilter(1), 0);
    // The tent filter flag lives in three places, the shared record and both formatters, and the
    // setter has to keep them equal while the engine is open.
    EXPECT_EQ(e.formatterInfo.tentFilter, 1u);
    EXPECT_EQ(e.inputFormatter->tentFilter, 1u);
    EXPECT_EQ(e.outputFormatter->tentFilter, 1u);
    // Even a getter resets status, so a caller must read an earlier error before asking for a
    // parameter.
    e.status = -1;
    EXPECT_EQ(e.GetTentFilter(), 1u);
    EXPECT_EQ(e.status, 0);

    // Row bytes, gap, width, height and filters survive a reopen.
    e.SetFormats(&r, FindCompInfo(140, 2));
    EXPECT_EQ(e.decodeRowBytes, 2000);
    EXPECT_EQ(e.height, 480);
    EXPECT_EQ(e.GetChromaFilter(), 1u);
    EXPECT_EQ(e.formatterInfo.tentFilter, 1u);

    char text[100];
    EXPECT_EQ(e.GetErrorString(-12, text, 100), 0);
    EXPECT_STREQ(text, "DV Error: Invalid Chroma Filter Flag for DV Decode");
}

}  // namespace

namespace {

// The sink receives plain text plus the user pointer given at registration, here the string that
// collects the output.
void CollectDebugText(const char* text, void* user) { static_cast<std::string*>(user)->append(text); }

TEST_F(EngineTest, DiagnosticRoutines) {
    DVCodecEngine e;
    ASSERT_EQ(e.InitializeCodec(), 0);
    e.SetVideoStandard(1);
    RasterFormatRecord r = YuvRaster();
    e.SetFormats(&r, FindCompInfo(140, 2));

    ASSERT_EQ(e.BuildTemplateFrame(), 0);
    ASSERT_NE(e.templateFrame, nullptr);
    // The template size is ten sequences of 12000 bytes.
    EXPECT_EQ(e.templateKey[3], 120000u);
    EXPECT_EQ(e.templateFrame[4], 0xF8);

    // The array is 452 bytes long so that byte 451, the highest one set here, is inside it.
    uint8_t frame[452] = {};
    int32_t rate = 0, sampling = 0;
    frame[451] = 0xC4;
    frame[4] = 2;
    EXPECT_EQ(e.DetectFrameFormat(frame, &rate, &sampling), 0);
    EXPECT_EQ(rate, 1);
    EXPECT_EQ(sampling, 2);
    // The low five bits of 0xC0 are 0, unlike the 4 in 0xC4, while byte 4 still holds 2. That
    // pairing is refused and the sampling comes back as 0; clearing byte 4 makes the header
    // acceptable again.
    frame[451] = 0xC0;
    EXPECT_EQ(e.DetectFrameFormat(frame, &rate, &sampling), kDVErrColorSpaceFromHeader);
    EXPECT_EQ(sampling, 0);
    frame[4] = 0;
    EXPECT_EQ(e.DetectFrameFormat(frame, &rate, &sampling), 0);
    EXPECT_EQ(sampling, 8);

    // The debugger print is bounded and written twice.
    std::string seen;
    SetDebugOutputSink(CollectDebugText, &seen);
    const std::string big(2000, 'x');
    e.DebugPrint("%d %s", 7, big.c_str());
    // The sink must be removed before the string goes out of scope, or later output would be
    // appended to a dead object.
    SetDebugOutputSink(nullptr, nullptr);
    // The formatted text would be 2002 characters, so each of the two copies is cut to 511.
    EXPECT_EQ(seen.size(), 2u * 511u);
    EXPECT_EQ(seen.substr(0, 4), "7 xx");

    // The block-position dump goes to the current directory: one line per block.
    char pattern[] = "/tmp/dvengine_dumpXXXXXX";
    // mkdtemp writes the final name into its argument, which is why the pattern is a writable
    // array. The directory change that follows keeps the dump out of the caller's directory.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    char* previous = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(pattern), 0);
    e.DumpBlockPositions();
    std::FILE* f = std::fopen("rowCol.txt", "r");
    ASSERT_NE(f, nullptr);
    int lines = 0, n = 0, row = 0, col = 0, last = 0;
    while (std::fscanf(f, "%d %d %d", &n, &row, &col) == 3) {
        ++lines;
        last = n;
        EXPECT_GE(row, 1);
        EXPECT_LE(row, 480);
        EXPECT_GE(col, 1);
        EXPECT_LE(col, 720);
    }
    std::fclose(f);
    // The file name is relative, so it is removed before changing back, and rmdir then finds the
    // directory empty.
    std::remove("rowCol.txt");
    EXPECT_EQ(chdir(previous), 0);
    std::free(previous);
    rmdir(pattern);
    // A 720x480 frame has 1350 macroblocks of 256 pixels, each with six blocks, so 8100 lines are
    // expected. The last number equals the line count because numbering starts at 1.
    EXPECT_EQ(lines, 1350 * 6);
    EXPECT_EQ(last, 1350 * 6);
}

}  // namespace

// A formatter that refuses a macroblock or a line ends the frame with an error: the fetch and
// store routines hand its result on, the frame drivers stop at it and report a status.
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "dv/engine/dv_codec_engine.h"
#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "formatters/formatter.h"
#include "tests/support/engine_test_support.h"
#include "tests/support/kernels_test_support.h"

namespace {

using namespace enginetest;

// Each refusal and the status the frame ends with.
struct Refusal {
    FormatterResult result;
    DVStatus status;
};
const Refusal kRefusals[] = {
    {kFormatterNotReady, kDVErrNotInitialized},     {kFormatterNullPointer, kDVErrInvalidPointer},
    {kFormatterUnknownScan, kDVErrInvalidParameter}, {kFormatterNoLineBuffers, kDVErrMemoryAllocation},
    {kFormatterBadSize, kDVErrInvalidParameter},     {kFormatterStepFailed, kDVErrInvalidParameter},
    {kFormatterNotSupported, kDVErrNotSupported},    {kFormatterBadSampling, kDVErrNotSupported},
};

// Input formatter that hands macroblocks to the engine's own formatter and refuses from the
// macroblock numbered `refuseAt` of the frame on.
class RefusingInput : public CDCTInputFormatter {
public:
    RefusingInput(CDCTInputFormatter* inner, int refuseAt, FormatterResult result)
        : inner_(inner), refuseAt_(refuseAt), result_(result) {}
    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved,
                                 uint32_t count, BlockPlacementRecord* record) override {
        if (calls++ >= refuseAt_) return result_;
        return inner_->FormatBlocks(source, blocks, reserved, count, record);
    }
    int calls = 0;

private:
    std::unique_ptr<CDCTInputFormatter> inner_;
    int refuseAt_;
    FormatterResult result_;
};

// Output formatter that refuses block or line calls from the numbered one on; before that it
// writes through the engine's own formatter (blocks) or counts the lines.
class RefusingOutput : public CDCTOutputFormatter {
public:
    RefusingOutput(CDCTOutputFormatter* inner, int refuseAt, FormatterResult result)
        : refuseAt(refuseAt), inner_(inner), result_(result) {}
    FormatterResult Initialize(const FormatterInfo_t* info) override {
        if (inner_) inner_->Initialize(info);
        return CDCTOutputFormatter::Initialize(info);
    }
    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved, uint32_t count,
                                 BlockPlacementRecord* record) override {
        if (blockCalls++ >= refuseAt) return result_;
        return inner_ ? inner_->FormatBlocks(blocks, dest, reserved, count, record) : kFormatterOk;
    }
    FormatterResult FormatLines(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, uint32_t,
                                uint32_t, BlockPlacementRecord*) override {
        return lineCalls++ >= refuseAt ? result_ : kFormatterOk;
    }
    int refuseAt;
    int blockCalls = 0;
    int lineCalls = 0;

private:
    std::unique_ptr<CDCTOutputFormatter> inner_;
    FormatterResult result_;
};

constexpr size_t kSegmentBytes = 5 * 80;

const uint8_t* Segment(const uint8_t* frame, int s) { return frame + SegmentOffsetTable[s / 27][s % 27]; }

class FormatterRefusal : public ::testing::TestWithParam<DispatchColumn> {
protected:
    void SetUp() override {
        if (!ColumnComplete(GetParam())) GTEST_SKIP() << "column not built";
        ASSERT_TRUE(StartLibraryWithColumn(GetParam()));
    }
    static void TearDownTestSuite() { StartLibraryWithColumn(WorkingColumn()); }
};

TEST(FormatterFailureStatus, RefusalsMapToStatusesAndSuccessIsNoRefusal) {
    for (const Refusal& r : kRefusals) {
        EXPECT_TRUE(FormatterRefused(r.result)) << r.result;
        EXPECT_EQ(FormatterFailureStatus(r.result), r.status) << r.result;
    }
    EXPECT_FALSE(FormatterRefused(kFormatterOk));
}

// The segments before the refused macroblock are coded as in a good frame; from its segment
// on the frame keeps the template's blocks (nothing coded from stale samples).
TEST_P(FormatterRefusal, RefusedMacroblockEndsTheEncode) {
    const int lines = 480;
    AlignedBytes source(1440 * lines);
    FillPicture(source.data(), lines, Picture::kDetail);
    OpenEngine good(FindCompInfo(140, 2));
    std::vector<uint8_t> expected(120000);
    ASSERT_EQ(good.engine.EncodeFrame(expected.data(), source.data()), kDVOk);

    for (const int refuseAt : {0, 7, 1349}) {
        for (const Refusal& r : kRefusals) {
            OpenEngine e(FindCompInfo(140, 2));
            auto* formatter = new RefusingInput(e.engine.inputFormatter, refuseAt, r.result);
            e.engine.inputFormatter = formatter;
            std::vector<uint8_t> frame(120000, 0x5A);
            EXPECT_EQ(e.engine.EncodeFrame(frame.data(), source.data()), r.status) << refuseAt;
            EXPECT_EQ(e.engine.status, r.status);
            EXPECT_EQ(formatter->calls, refuseAt + 1) << "the fetch stops at the refusal";
            const int refusedSegment = refuseAt / 5;
            for (int s = 0; s < 270; ++s) {
                const uint8_t* want = s < refusedSegment ? Segment(expected.data(), s)
                                                         : Segment(e.engine.templateFrame, s);
                ASSERT_EQ(std::memcmp(Segment(frame.data(), s), want, kSegmentBytes), 0)
                    << "segment " << s << " refused at " << refuseAt;
            }
        }
    }
}

TEST_P(FormatterRefusal, RefusedMacroblockEndsTheDecodeAndTheNextFrameDecodes) {
    const int lines = 480;
    AlignedBytes source(1440 * lines), expected(1440 * lines), decoded(1440 * lines);
    FillPicture(source.data(), lines, Picture::kDetail);
    OpenEngine good(FindCompInfo(140, 2));
    std::vector<uint8_t> frame(120000);
    ASSERT_EQ(good.engine.EncodeFrame(frame.data(), source.data()), kDVOk);
    ASSERT_EQ(good.engine.DecodeFrame(frame.data(), expected.data()), kDVOk);

    for (const uint32_t resolution : {1u, 2u}) {
        for (const Refusal& r : kRefusals) {
            OpenEngine e(FindCompInfo(140, 2), YuvRaster(1, resolution == 1 ? 1 : 16, resolution));
            auto* formatter = new RefusingOutput(e.engine.outputFormatter, 600, r.result);
            e.engine.outputFormatter = formatter;
            EXPECT_EQ(e.engine.DecodeFrame(frame.data(), decoded.data()), r.status) << resolution;
            EXPECT_EQ(e.engine.status, r.status);
            EXPECT_EQ(formatter->blockCalls, 601) << "the segment loop stops at the refusal";
        }
    }
    // The formatter that refused no longer does: the engine decodes the next frame in full.
    OpenEngine e(FindCompInfo(140, 2));
    auto* formatter = new RefusingOutput(e.engine.outputFormatter, 0, kFormatterNotSupported);
    e.engine.outputFormatter = formatter;
    ASSERT_EQ(e.engine.DecodeFrame(frame.data(), decoded.data()), kDVErrNotSupported);
    formatter->refuseAt = 1 << 30;
    ASSERT_EQ(e.engine.DecodeFrame(frame.data(), decoded.data()), kDVOk);
    EXPECT_EQ(std::memcmp(decoded.data(), expected.data(), decoded.size()), 0);
}

// 4:1:1 with the chroma filter into a layout other than 8-bit YCbCr leaves through the line
// output: a refused line ends the frame, and no line after it is handed out.
TEST_P(FormatterRefusal, RefusedLineEndsThePlanarDecode) {
    const int lines = 480;
    AlignedBytes source(1440 * lines), raster(2880 * lines);
    FillPicture(source.data(), lines, Picture::kGradient);
    OpenEngine good(FindCompInfo(140, 2));
    std::vector<uint8_t> frame(120000);
    ASSERT_EQ(good.engine.EncodeFrame(frame.data(), source.data()), kDVOk);

    RasterFormatRecord twoFourteen = YuvRaster();
    twoFourteen.componentType = 8;
    for (const int refuseAt : {0, 333, lines}) {
        OpenEngine e(FindCompInfo(140, 2), twoFourteen);
        delete e.engine.outputFormatter;
        auto* formatter = new RefusingOutput(nullptr, refuseAt, kFormatterBadSampling);
        e.engine.outputFormatter = formatter;
        ASSERT_EQ(e.engine.SetChromaFilter(1), kDVOk);
        const DVStatus want = refuseAt < lines ? kDVErrNotSupported : kDVOk;
        EXPECT_EQ(e.engine.DecodeFrame(frame.data(), raster.data()), want) << refuseAt;
        EXPECT_EQ(formatter->blockCalls, 0);
        EXPECT_EQ(formatter->lineCalls, refuseAt < lines ? refuseAt + 1 : lines);
    }
}

INSTANTIATE_TEST_SUITE_P(Columns, FormatterRefusal,
                         ::testing::Values(DispatchColumn::kSse2, DispatchColumn::kPortable),
                         [](const ::testing::TestParamInfo<DispatchColumn>& i) {
                             return std::string(i.param == DispatchColumn::kSse2 ? "sse2" : "portable");
                         });

// One segment's fetch on a raster record of the given layout (4:1:1, 8-bit YCbCr geometry).
struct FetchCall {
    explicit FetchCall(uint32_t layout) : format(4, 2, 1, layout, 1) {
        std::memset(&context, 0, sizeof context);
        kernels_test::InitEncode(&context, 2880 + (1u << 16), format.get(), 2u, 32u, 0);
    }
    int32_t Run(FetchAndForwardDCTRoutine body, CDCTInputFormatter* formatter) {
        return body(raster.data(), &context, locations, coefficients.data(), modes, counts, activities,
                    1440, 1, 6, flags, 0, formatter, hints, &mask);
    }
    kernels_test::RasterFormat format;
    KernelContext context;
    std::vector<uint8_t> raster = std::vector<uint8_t>(1440 * 480);
    MacroblockLocation locations[5] = {};
    std::vector<int16_t> coefficients = std::vector<int16_t>(30 * 64, 0x1234);
    uint32_t modes[30] = {}, counts[60] = {}, activities[30] = {}, hints[30] = {}, mask = 0;
    uint8_t flags[32] = {};
};

// The fetch bodies that read 8-bit pixels themselves refuse every other layout before they
// transform anything; without an input formatter the other bodies transform nothing.
TEST(FetchRefusal, UnreadableLayoutOrMissingFormatterTransformsNothing) {
    for (const uint32_t layout : {4u, 8u, 16u, 32u, 64u, 1024u}) {
        for (const auto body : {FetchAndForwardDCT_SSE, FetchAndForwardDCT_MMX}) {
            FetchCall call(layout);
            EXPECT_EQ(call.Run(body, nullptr), kFormatterNotSupported) << layout;
            EXPECT_EQ(call.coefficients[0], 0x1234);
        }
    }
    for (const auto body : {FetchAndForwardDCT, FetchAndForwardDCT_SSE2}) {
        FetchCall call(1);
        EXPECT_EQ(call.Run(body, nullptr), kFormatterNullPointer);
        EXPECT_EQ(call.coefficients[0], 0x1234);
    }
}

}  // namespace

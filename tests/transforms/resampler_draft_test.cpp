// Draft resamplers into a recording sink: known outputs, output counts per setting, the
// destination pitch, refused settings, FilterLine8 on its own and the 3-to-2 decimator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/resampler_test_support.h"
#include "transforms/resampler.h"

namespace {

using namespace resampler_test;

// Runs draft-mode resamplers over small synthetic pictures and checks what a recording sink
// receives. Process turns each source line into luma, Cb and Cr views held by the resampler, then
// hands them to the sink together with a destination address. RunDraft fills those views with the
// canary beforehand, and Written later finds where the output ended. Other tests change the
// resampler's fields after creation to provoke refusals, and two call the line filters directly,
// without a sink.
constexpr uint8_t kCanary = 0xA5;

// Runs lines 0 .. lines-1 of `src` and answers the recorded calls. The views are filled with
// the canary first so that the count of bytes written can be read back.
std::vector<RecordingSink::Call> RunDraft(CResampler& r, std::vector<uint8_t>& src, int32_t lines,
                                          std::vector<uint8_t>& raster) {
    std::memset(r.lumaLine, kCanary, CResampler::kLumaViewRoom);
    std::memset(r.cbLine, kCanary, CResampler::kChromaViewRoom);
    std::memset(r.crLine, kCanary, CResampler::kChromaViewRoom);
    RecordingSink sink(CResampler::kLumaViewRoom, CResampler::kChromaViewRoom);
    // The region gives the first line, the line count and the raster base; the destination
    // addresses are derived from that base.
    ResampleRegion region{0, lines, nullptr, raster.data()};
    EXPECT_EQ(r.Process(src.data(), nullptr, &sink, &region), 0);
    return sink.calls;
}

// Counts by trimming canary bytes from the end, so a line whose genuine output ends in 0xA5 (165)
// would be counted short. Sources used with it must keep their results away from that value.
size_t Written(const std::vector<uint8_t>& line) {
    size_t n = line.size();
    while (n > 0 && line[n - 1] == kCanary) --n;
    return n;
}

TEST(DraftProcess, ConstantLinesStayConstant) {
    for (uint32_t kind : {1u, 2u}) {
        for (int v : {0, 1, 77, 254, 255}) {
            // The widths are chosen so that both tables fill the same output: 720 x 4/3 = 960 and
            // 640 x 3/2 = 960, with half of that per chroma plane.
            const int32_t W = kind == 1 ? 720 : 640;
            auto r = Make(false, false, DraftParams(kind, W, 1, 960));
            std::vector<uint8_t> src(static_cast<size_t>(2 * W), static_cast<uint8_t>(v)), raster(1920);
            const auto calls = RunDraft(*r, src, 1, raster);
            ASSERT_EQ(calls.size(), 1u);
            // Holds only if the weights of each phase add up to the divisor; the end values 0 and
            // 255 would also expose a wrap or a rounding step out of range.
            for (size_t i = 0; i < 960; ++i) ASSERT_EQ(calls[0].luma[i], v) << kind << " " << i;
            for (size_t i = 0; i < 480; ++i) ASSERT_EQ(calls[0].cb[i], v);
            for (size_t i = 0; i < 480; ++i) ASSERT_EQ(calls[0].cr[i], v);
        }
    }
}

TEST(DraftProcess, RampGivesTheKnownFirstOutputs) {
    auto r = Make(false, false, DraftParams(1, 64, 1, 80));
    std::vector<uint8_t> src(128);
    // A line stores its luma bytes first, so the ramp fills the first 64 of the 128 bytes and the
    // chroma stays zero.
    for (int i = 0; i < 64; ++i) src[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> raster(4096);
    const auto calls = RunDraft(*r, src, 1, raster);
    // Outputs lie 3/4 of a source sample apart, so the ramp is read at 0, 0.75, 1.5, 2.25, 3 and
    // so on. Rounding with halves upward gives 0, 1, 2, 2, 3; likewise 4.5 becomes 5 and 7.5
    // becomes 8.
    const uint8_t expect[] = {0, 1, 2, 2, 3, 4, 5, 5, 6, 7, 8, 8};
    for (size_t i = 0; i < sizeof expect; ++i) EXPECT_EQ(calls[0].luma[i], expect[i]) << i;
}

TEST(DraftProcess, OutputCountsFollowTheSettings) {
    struct Case {
        uint32_t kind;  // 1: DraftPhaseTable4, 2: DraftPhaseTable3
        int32_t width, S, T;
        // Near width x S / T, but listed and not computed, because no single rounding fits: 101 x
        // 3/4 = 75.75 gives 76, while 8 x 4/3 = 10.67 gives 10. Chroma starts from half the width,
        // so 101 becomes 50 and 50 x 3/4 = 37.5 gives 37.
        size_t luma, chroma;
    } cases[] = {
        {1, 720, 4, 3, 960, 480}, {2, 640, 3, 2, 960, 480}, {2, 101, 3, 4, 76, 37},
        {1, 64, 4, 7, 37, 18},    {1, 8, 4, 3, 10, 5},
    };
    for (const Case& c : cases) {
        auto r = Make(false, false, DraftParams(c.kind, c.width, 2, 960, c.S, c.T));
        // Values 1..250 so that no output byte equals the canary.
        std::vector<uint8_t> src = Picture<uint8_t>(c.width, 2, 7, 100, 160);
        std::vector<uint8_t> raster(1920 * 2);
        const auto calls = RunDraft(*r, src, 2, raster);
        ASSERT_EQ(calls.size(), 2u);
        for (const auto& call : calls) {
            EXPECT_EQ(Written(call.luma), c.luma) << c.width;
            EXPECT_EQ(Written(call.cb), c.chroma) << c.width;
            EXPECT_EQ(Written(call.cr), c.chroma) << c.width;
            // Lines reach the sink one per call, so two source lines make two calls.
            EXPECT_EQ(call.lineCount, 1u);
            EXPECT_FALSE(call.hasRecord);
        }
        EXPECT_EQ(calls[1].firstLine, 1u);
    }
}

TEST(DraftProcess, LinesAreOnePitchApart) {
    struct Case {
        uint32_t layout, family;
        int32_t rowBytes;
        // A positive `rowBytes` is taken as the pitch. Zero or a negative value lets it follow
        // from layout and family: 960 pixels at 2 bytes give 1920, at 4 bytes 3840.
        int64_t pitch;
    } cases[] = {{1, 4, 0, 1920}, {4, 4, 0, 3840}, {1, 2, 0, 3840}, {64, 8, -5, 1920}, {4, 4, 2000, 2000}};
    for (bool simd : {false, true}) {
        for (const Case& c : cases) {
            ResamplerParams p = DraftParams(1, 720, 6, 960);
            p.layoutCode = c.layout;
            p.colorFamily = c.family;
            p.rowBytes = c.rowBytes;
            auto r = Make(simd, false, p);
            std::vector<uint8_t> src = Picture<uint8_t>(720, 6, 3, 0, 255);
            std::vector<uint8_t> raster(4096);
            RecordingSink sink(0, 0);
            ResampleRegion region{2, 3, nullptr, raster.data()};
            ASSERT_EQ(r->Process(src.data(), nullptr, &sink, &region), 0);
            ASSERT_EQ(sink.calls.size(), 3u);
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(sink.calls[k].firstLine, 2u + k);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(sink.calls[k].dest),
                          reinterpret_cast<uintptr_t>(raster.data()) + (2 + k) * c.pitch)
                    << c.layout << " " << c.family;
            }
            // The stored base must stay at the raster start; if it moved with the lines, the next
            // range would be offset twice.
            EXPECT_EQ(r->destBase, raster.data());
        }
    }
}

TEST(DraftProcess, SinkFailureStopsTheRange) {
    for (bool simd : {false, true}) {
        auto r = Make(simd, false, DraftParams(1, 720, 4, 960));
        std::vector<uint8_t> src = Picture<uint8_t>(720, 4, 1, 0, 255), raster(1920 * 4);
        RecordingSink sink(0, 0);
        // The sink accepts the first line and fails the second. Process must pass that same -2 on,
        // and the call count of 2 proves that the remaining lines were not tried.
        sink.results = {0, -2, 0, 0};
        ResampleRegion region{0, 4, nullptr, raster.data()};
        EXPECT_EQ(r->Process(src.data(), nullptr, &sink, &region), -2);
        EXPECT_EQ(sink.calls.size(), 2u);
    }
}

// Settings the filter cannot run with are refused before any line: 3, no sink call.
TEST(DraftProcess, RefusesSettingsItCannotRun) {
    struct Case {
        const char* what;
        bool simd;
        // Applied after creation, so a bad value reaches Process itself. A plain function pointer
        // suffices because the lambdas capture nothing.
        void (*change)(CResampler&);
        int32_t firstLine = 0, lineCount = 2;
    } cases[] = {
        {"taps 0", false, [](CResampler& r) { r.draftTaps = 0; }},
        {"taps 9", false, [](CResampler& r) { r.draftTaps = 9; }},
        {"S 0", false, [](CResampler& r) { r.draftPhaseCount = 0; }},
        {"T 0", false, [](CResampler& r) { r.draftPhaseStep = 0; }},
        {"U 0", false, [](CResampler& r) { r.draftDivisor = 0; }},
        {"S above the rows", false, [](CResampler& r) { r.draftPhaseCount = 5; }},
        {"no table", false, [](CResampler& r) { r.phaseTable = nullptr; }},
        {"foreign table", false, [](CResampler& r) { r.phaseTable = reinterpret_cast<const int16_t*>(&Up3to4Filter); }},
        {"luma view overflow", false, [](CResampler& r) { r.srcWidth = 1500; }},
        {"width 1", false, [](CResampler& r) { r.srcWidth = 1; }},
        {"sink too wide", false, [](CResampler&) {}},
        {"narrow source", true, [](CResampler& r) { r.srcWidth = 719; }},
        {"lines past the source", true, [](CResampler&) {}, 1, 2},
        {"negative first line", false, [](CResampler&) {}, -1, 1},
    };
    for (const Case& c : cases) {
        auto r = Make(c.simd, false, DraftParams(1, 720, 2, 960));
        c.change(*r);
        // Sized for two lines at 1500 pixels and 2 bytes each, the widest case in the list,
        // whichever width a case sets.
        std::vector<uint8_t> src(1500 * 2 * 2, 9), raster(1920 * 2);
        RecordingSink sink(0, 0);
        // The frame width belongs to the sink, which `change` cannot reach as it receives just the
        // resampler, so this case is picked out by name.
        if (std::string(c.what) == "sink too wide") sink.frameWidth = 1954;
        ResampleRegion region{c.firstLine, c.lineCount, nullptr, raster.data()};
        EXPECT_EQ(r->Process(src.data(), nullptr, &sink, &region), 3) << c.what;
        EXPECT_TRUE(sink.calls.empty()) << c.what;
    }
}

TEST(DraftFilterLine8, RefusedSettingsChangeNothing) {
    auto r = Make(false, false, DraftParams(1, 720, 1, 960));
    const int16_t* table = r->phaseTable;
    struct Case {
        const char* what;
        uint16_t taps;
        int32_t S, T, U, phase;
        const int16_t* table;
    } cases[] = {
        {"taps 0", 0, 4, 3, 2048, 6, table},      {"taps 9", 9, 4, 3, 2048, 6, table},
        {"S 0", 8, 0, 3, 2048, 6, table},         {"T 0", 8, 4, 0, 2048, 6, table},
        {"U 0", 8, 4, 3, 0, 6, table},            {"no table", 8, 4, 3, 2048, 6, nullptr},
        {"S above rows", 8, 5, 3, 2048, 6, table}, {"negative phase", 8, 4, 3, 2048, -1, table},
        {"foreign table", 8, 1, 1, 2048, 6, reinterpret_cast<const int16_t*>(&Down4to1Filter)},
    };
    for (const Case& c : cases) {
        // The tap count is a member and not an argument of FilterLine8, so it has to be set for
        // each case.
        r->draftTaps = c.taps;
        // Nonzero, distinct history: a refused call that still shifted a sample in would replace
        // the 1 in taps[0] with 10.
        uint16_t taps[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        const uint8_t line[4] = {10, 20, 30, 40};
        uint8_t out[16] = {};
        const uint8_t* in = line;
        uint8_t* o = out;
        int32_t phase = c.phase, remaining = 4, count = 0;
        // Phase, remaining count, both pointers and the output count are passed by address and
        // carry the filter's state between calls. A refusal has to leave them as they were, or the
        // caller could not tell how far the line had got. The foreign-table case uses S = 1, so
        // the row limit cannot be what rejects it.
        EXPECT_EQ(r->FilterLine8(taps, c.S, c.T, &phase, &remaining, 4, &in, &o, 1, c.table, c.U, &count), 3) << c.what;
        EXPECT_EQ(phase, c.phase);
        EXPECT_EQ(remaining, 4);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(in, line);
        EXPECT_EQ(o, out);
        EXPECT_EQ(taps[0], 1);
        EXPECT_EQ(out[0], 0);
    }
    // And one good step: shifts one sample in, no output yet (the filter's delay).
    r->draftTaps = 8;
    uint16_t taps[8] = {};
    const uint8_t line[4] = {10, 20, 30, 40};
    uint8_t out[16] = {};
    const uint8_t* in = line;
    uint8_t* o = out;
    int32_t phase = 6, remaining = 4, count = 0;
    EXPECT_EQ(r->FilterLine8(taps, 4, 3, &phase, &remaining, 4, &in, &o, 1, table, 2048, &count), 0);
    // The newest sample enters at index 0. One sample is consumed, so the input pointer moves by
    // one and 4 remaining become 3, while the output count stays 0.
    EXPECT_EQ(taps[0], 10);
    EXPECT_EQ(in, line + 1);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(phase, 5);
    EXPECT_EQ(count, 0);
}

TEST(DraftFilterLine3Tap, DecimatesThreeToTwo) {
    FormatterOptions options(0, 0);
    std::unique_ptr<CResampler> r(CreateResampler(&options, 0));
    for (int32_t mode : {1, 0, 2}) {
        // Mode 1 reads adjacent bytes and gives 960 outputs; the other two modes read every second
        // byte and give 480, as for one component of an interleaved pair.
        const size_t outputs = mode == 1 ? 960 : 480;
        // Constant input: v at every output.
        std::vector<uint8_t> src(1441, 200), dst(outputs + 32, kCanary);
        EXPECT_EQ(r->FilterLine3Tap(src.data(), dst.data() + 16, mode), 0);
        for (size_t i = 0; i < outputs; ++i) ASSERT_EQ(dst[16 + i], 200) << mode;
        for (size_t i = 0; i < 16; ++i) EXPECT_EQ(dst[i] | dst[16 + outputs + i], kCanary);
        // Random input against the filter's taps.
        src = Picture<uint8_t>(1441, 1, 5, 0, 255);
        src.resize(1441);
        // Offset 3 in place of 16 gives the destination a different alignment from the constant
        // run.
        EXPECT_EQ(r->FilterLine3Tap(src.data(), dst.data() + 3, mode), 0);
        auto s = [&](int32_t i) { return static_cast<int32_t>(src[static_cast<size_t>(i) * (mode == 1 ? 1 : 2)]); };
        auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
        for (int32_t k = 0; 2 * k < static_cast<int32_t>(outputs); ++k) {
            // Three inputs make two outputs with mirrored weights. 498 + 1499 + 51 = 2048, so
            // adding 1024 and shifting by 11 divides with rounding, and a constant 200 comes back
            // as 200. The second output also needs s(3k + 3), the first sample of the next group.
            ASSERT_EQ(dst[3 + 2 * k], clamp((498 * s(3 * k) + 1499 * s(3 * k + 1) + 51 * s(3 * k + 2) + 1024) >> 11));
            ASSERT_EQ(dst[4 + 2 * k], clamp((51 * s(3 * k + 1) + 1499 * s(3 * k + 2) + 498 * s(3 * k + 3) + 1024) >> 11));
        }
    }
    EXPECT_EQ(r->FilterLine3Tap(nullptr, nullptr, 1), 1);
    FormatterOptions portable(1, 0);
    std::unique_ptr<CResampler> base(CreateResampler(&portable, 0));
    uint8_t one = 0;
    // The class made for portable options answers 0 even with one-byte buffers, so its body must
    // not process a full line here.
    EXPECT_EQ(base->FilterLine3Tap(&one, &one, 1), 0);
}

}  // namespace

// 8-bit 4:2:2 YCbCr output formatters: every byte of a canary-filled raster is checked
// against the picture-space model of one macroblock (tests/support/macroblock_model.h:
// what each pixel pair of the macroblock holds and on which raster line it lands), for
// both forms.
#include <emmintrin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/chroma_prep.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv8_output.h"
#include "tests/support/macroblock_model.h"

namespace {

using namespace mbmodel;

constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

// ---- Cases ------------------------------------------------------------------------------------

struct Case {
    Form form;
    Kind kind;
    uint32_t divisor;
    uint32_t scan;
    uint32_t order;
    uint32_t rowBytes;  // 0: derived from the width
    int32_t gap;
    size_t misalign;    // destination offset from a 16-byte boundary
    uint32_t family = 4;
};

std::string CaseName(const Case& c) {
    return std::string(c.form == Form::kPortable ? "portable" : "simd") + "_" + KindName(c.kind) + "_div" +
           std::to_string(c.divisor) + "_scan" + std::to_string(c.scan) + "_order" + std::to_string(c.order) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.family == 8 ? "_709" : "");
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// ---- Raster ----------------------------------------------------------------------------------

Raster MakeRaster(const Case& c) {
    return mbmodel::MakeRaster(kWidth, kLines, 2, c.divisor, c.rowBytes, c.gap, c.misalign);
}

bool LineOffset(const Case& c, const Raster& r, int l, size_t& off) {
    return mbmodel::LineOffset(c.scan, c.divisor, r, l, off);
}

FormatterInfo_t MakeInfo(Kind kind, uint32_t divisor, uint32_t scan, uint32_t order, uint32_t rowBytes,
                         int32_t gap, uint32_t family) {
    return BlockInfo(kind, divisor, scan, order, rowBytes, gap, family, kWidth, kLines);
}

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, kLayout8Bit, 1, 0, kColorFamilyYUV601));
}

// The raster bytes the model picture gives for the case.
std::vector<uint8_t> ModelBytes(const Case& c, const Picture& pic, const Raster& raster) {
    std::vector<uint8_t> expected = raster.bytes;
    const bool chromaFirst = c.order == 2;
    auto toByte = c.form == Form::kPortable ? ByteP : ByteS;
    Picture& pm = const_cast<Picture&>(pic);
    for (int l = 0; l < pic.lines; ++l) {
        size_t off = 0;
        if (!LineOffset(c, raster, l, off)) continue;
        for (int q = 0; q < pic.width / 2; ++q) {
            uint8_t* px = &expected[raster.destOffset + off + 4 * static_cast<size_t>(q)];
            const uint8_t y0 = toByte(pm.Y(l, 2 * q)), y1 = toByte(pm.Y(l, 2 * q + 1));
            const uint8_t cb = toByte(pm.Cb(l, q)), cr = toByte(pm.Cr(l, q));
            if (chromaFirst) px[0] = cb, px[1] = y0, px[2] = cr, px[3] = y1;
            else px[0] = y0, px[1] = cb, px[2] = y1, px[3] = cr;
        }
    }
    return expected;
}

void RunCase(const Case& c, int lumaLo = -1000, int lumaHi = 17500, int chromaLo = -3000, int chromaHi = 20000,
             CDCTOutputFormatter* formatter = nullptr) {
    SCOPED_TRACE(CaseName(c));
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    const Macroblock mb = MakeMacroblock(c.kind, c.divisor, rng, lumaLo, lumaHi, chromaLo, chromaHi);
    std::vector<int16_t> area = BuildArea(mb, c.kind, c.divisor, c.form);
    const Picture pic = ModelPicture(mb, c.kind, c.divisor, c.form, c.family == 8);
    Raster raster = MakeRaster(c);
    const std::vector<uint8_t> expected = ModelBytes(c, pic, raster);

    std::unique_ptr<CDCTOutputFormatter> own;
    if (formatter == nullptr) {
        own = MakeFormatter(c.form);
        ASSERT_NE(own, nullptr);
        formatter = own.get();
    }
    ExpectFormatterWrites(*formatter, MakeInfo(c.kind, c.divisor, c.scan, c.order, c.rowBytes, c.gap, c.family), c.kind,
                          area, raster, expected);
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    const Kind kinds[] = {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422};
    const uint32_t fullScans[] = {1, 2, 64, 4, 128, 8, 256, 16, 32};
    const uint32_t reducedScans[] = {16, 512, 32, 1024};
    int variant = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : kinds) {
            for (uint32_t scan : fullScans) {
                ++variant;
                // Alternate order codes, row bytes that break 16-byte alignment, gaps and
                // unaligned destinations.
                const uint32_t order = variant % 2 ? 1 : 2;
                const uint32_t rowBytes = variant % 3 == 0 ? 2 * kWidth + 6 : 0;
                const int32_t gap = (scan == 4 || scan == 8 || scan == 128 || scan == 256) && variant % 2 ? 10 : 0;
                cases.push_back({form, kind, 1, scan, order, rowBytes, gap, static_cast<size_t>(variant % 5)});
            }
            for (uint32_t divisor : {2u, 4u})
                for (uint32_t scan : reducedScans) {
                    ++variant;
                    const uint32_t order = variant % 2 ? 1 : 2;
                    const uint32_t rowBytes = variant % 3 == 0 ? 2 * kWidth / divisor + 2 : 0;
                    cases.push_back({form, kind, divisor, scan, order, rowBytes, 0, static_cast<size_t>(variant % 7)});
                }
        }
    return cases;
}

class Yuv8OutputRaster : public ::testing::TestWithParam<Case> {};

TEST_P(Yuv8OutputRaster, WritesExactlyTheModelBytes) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(AllLayouts, Yuv8OutputRaster, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// One formatter object through every layout in turn, twice: what it keeps from earlier calls
// (the SIMD form's recorded rows) never leaks into a call of another geometry.
TEST(Yuv8OutputReuse, OneFormatterWritesEveryLayoutInTurn) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeFormatter(form);
        ASSERT_NE(f, nullptr);
        for (int round = 0; round < 2; ++round) {
            for (const Case& c : AllCases()) {
                if (c.form == form) RunCase(c, -1000, 17500, -3000, 20000, f.get());
            }
        }
    }
}

// A formatter that keeps what earlier calls left (recorded rows, the state after them) writes
// what a fresh formatter writes: calls of the frame's alternating shapes on one state, and
// calls after fields were changed in place, without a new Initialize.
TEST(Yuv8OutputReuse, RepeatedCallsWriteWhatAFreshFormatterWrites) {
    struct Step {
        Kind kind;
        std::function<void(CDCTOutputFormatter&)> poke;  // applied after Initialize
    };
    auto none = [](CDCTOutputFormatter&) {};
    const std::vector<Step> steps = {
        {Kind::k411Wide, none},
        {Kind::k411Edge, none},
        {Kind::k411Wide, none},
        {Kind::k411Edge, none},
        {Kind::k411Wide, [](CDCTOutputFormatter& f) { f.orderCode = 2; }},
        {Kind::k411Wide, [](CDCTOutputFormatter& f) { f.outputRowBytes = 2 * kWidth + 8; }},
        {Kind::k411Edge, [](CDCTOutputFormatter& f) { f.upperRows = 3; }},  // the geometry step's own
        {Kind::k411Wide, [](CDCTOutputFormatter& f) { f.scanCode = 4; }},
        {Kind::k411Wide, [](CDCTOutputFormatter& f) { std::swap(f.blockSlots[0], f.blockSlots[1]); }},
        {Kind::k411Wide, [](CDCTOutputFormatter& f) { f.convert601To709 = 1; }},
        {Kind::k411Wide, none},
        {Kind::k422, none},
        {Kind::k422, none},
        {Kind::k422, [](CDCTOutputFormatter& f) { f.fieldOffset = 2 * kWidth; f.scanCode = 8; }},
        {Kind::k422, [](CDCTOutputFormatter& f) { f.orderCode = 2; }},
        {Kind::k420, none},
        {Kind::k420, none},
        {Kind::k420, [](CDCTOutputFormatter& f) { std::swap(f.blockSlots[2], f.blockSlots[3]); }},
        {Kind::k420, [](CDCTOutputFormatter& f) { f.frameMacroblocks = 0; }},
        {Kind::k420, none},
    };
    auto kept = MakeFormatter(Form::kSimd);
    ASSERT_NE(kept, nullptr);
    std::mt19937 rng(7);
    FormatterInfo_t last{};
    size_t initializedAt = steps.size();  // none yet
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k));
        const Step& step = steps[k];
        const FormatterInfo_t info = MakeInfo(step.kind, 1, 1, 1, 0, 0, 4);
        const Macroblock mb = MakeMacroblock(step.kind, 1, rng, -1000, 17500, -3000, 20000);
        const std::vector<int16_t> area = BuildArea(mb, step.kind, 1, Form::kSimd);
        Raster fresh = MakeRaster({Form::kSimd, step.kind, 1, 1, 1, 2 * kWidth + 8, 2 * kWidth, 3});
        Raster reused = fresh;
        // The kept formatter is initialised only when the format changes, so the pokes since
        // then stay; the fresh one takes the same pokes after its Initialize.
        if (initializedAt == steps.size() || std::memcmp(&info, &last, sizeof info) != 0) {
            ASSERT_EQ(kept->Initialize(&info), 0);
            last = info;
            initializedAt = k;
        }
        step.poke(*kept);
        auto other = MakeFormatter(Form::kSimd);
        ASSERT_EQ(other->Initialize(&info), 0);
        for (size_t j = initializedAt; j <= k; ++j) steps[j].poke(*other);
        std::vector<int16_t> a = area, b = area;
        BlockPlacementRecord r1 = DecodeRecord(step.kind), r2 = DecodeRecord(step.kind);
        const FormatterResult x = kept->FormatBlocks(a.data(), reused.bytes.data() + reused.destOffset, 0, 1, &r1);
        const FormatterResult y = other->FormatBlocks(b.data(), fresh.bytes.data() + fresh.destOffset, 0, 1, &r2);
        EXPECT_EQ(x, y);
        EXPECT_EQ(r1.singleBuffer, r2.singleBuffer);
        ExpectSameBytes(fresh.bytes, reused.bytes, fresh.destOffset);
        EXPECT_EQ(a, b);  // the blocks as the call leaves them
        EXPECT_EQ(kept->upperRows, other->upperRows);
        EXPECT_EQ(kept->pitch, other->pitch);
        EXPECT_EQ(kept->field2Start, other->field2Start);
    }
}

// Repeated full-size calls (the recorded writers) on samples of the whole 16-bit range, the
// extremes among them: every call writes the model's bytes, on a frame raster (rows of one
// pattern) and on a raster of two stored fields, in both orders.
TEST(Yuv8OutputReuse, RepeatedCallsOnFullRangeSamplesWriteTheModelBytes) {
    const int extremes[] = {-32768, -32767, -33, -32, -1, 0, 31, 32, 63, 64, 16288, 16320, 32735, 32736, 32767};
    std::mt19937 rng(23);
    for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422})
        for (uint32_t scan : {1u, 4u})
            for (uint32_t order : {1u, 2u}) {
                const Case c{Form::kSimd, kind, 1, scan, order, 0, 0, 0};
                SCOPED_TRACE(CaseName(c));
                auto f = MakeFormatter(Form::kSimd);
                ASSERT_NE(f, nullptr);
                const FormatterInfo_t info = MakeInfo(kind, 1, scan, order, 0, 0, 4);
                ASSERT_EQ(f->Initialize(&info), 0);
                for (int call = 0; call < 3; ++call) {
                    Macroblock mb = MakeMacroblock(kind, 1, rng, -32768, 32767, -32768, 32767);
                    for (auto* plane : {&mb.luma[0], &mb.luma[1], &mb.luma[2], &mb.luma[3], &mb.chroma[0], &mb.chroma[1]})
                        for (int& v : *plane)
                            if (rng() % 3 == 0) v = extremes[rng() % std::size(extremes)];
                    std::vector<int16_t> area = BuildArea(mb, kind, 1, Form::kSimd);
                    Raster raster = MakeRaster(c);
                    const std::vector<uint8_t> expected = ModelBytes(c, ModelPicture(mb, kind, 1, Form::kSimd, false), raster);
                    BlockPlacementRecord rec = DecodeRecord(kind);
                    ASSERT_EQ(f->FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 1, &rec), 0);
                    ExpectSameBytes(expected, raster.bytes, raster.destOffset);
                }
            }
}

// The full-size writers' blocks, on a first call (walked) and on repeats (the shape's writer):
// 4:2:0 blocks end as the chroma preparation leaves them, 4:1:1 blocks keep the decoded chroma.
TEST(Yuv8OutputReuse, FullSizeWritersLeaveTheBlocksOfThePreparationOrTheDecodedOnes) {
    std::mt19937 rng(31);
    for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420})
        for (uint32_t order : {1u, 2u}) {
            SCOPED_TRACE(std::string(KindName(kind)) + " order " + std::to_string(order));
            auto f = MakeFormatter(Form::kSimd);
            ASSERT_NE(f, nullptr);
            const FormatterInfo_t info = MakeInfo(kind, 1, 1, order, 0, 0, 4);
            ASSERT_EQ(f->Initialize(&info), 0);
            Raster raster = MakeRaster({Form::kSimd, kind, 1, 1, order, 0, 0, 0});
            for (int call = 0; call < 3; ++call) {
                const Macroblock mb = MakeMacroblock(kind, 1, rng, -32768, 32767, -32768, 32767);
                std::vector<int16_t> area = BuildArea(mb, kind, 1, Form::kSimd);
                std::vector<int16_t> want = area;
                BlockPlacementRecord rec = DecodeRecord(kind);
                if (kind == Kind::k420) chromaprep::PrepareChromaSimd(*f, want.data(), rec.edgeFlag);
                ASSERT_EQ(f->FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 1, &rec), 0);
                EXPECT_EQ(area, want) << "call " << call;
            }
        }
}

// The writer's shifted widening of a paired-row unit pair is the preparation's widening of
// its two rows, shifted, on random rows and on the lanes' extremes, in both copies patterns.
TEST(Yuv8OutputPieces, ShiftedUnitWideningIsTheRowWideningShifted) {
    std::mt19937 rng(11);
    const int16_t extremes[] = {-32768, -32767, -64, -63, -1, 0, 1, 63, 64, 16320, 16383, 32704, 32767};
    auto load = [](const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    auto lanes = [](__m128i v, int16_t* out) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v); };
    for (int k = 0; k < 4000; ++k) {
        int16_t rows[2][8];  // rows j and 7 - j
        for (auto& row : rows)
            for (int16_t& v : row) v = k % 2 ? extremes[rng() % std::size(extremes)] : static_cast<int16_t>(rng());
        int16_t left[8], right[8];
        for (int i = 0; i < 4; ++i) {
            left[i] = rows[0][i], left[4 + i] = rows[1][i];
            right[i] = rows[0][4 + i], right[4 + i] = rows[1][4 + i];
        }
        for (bool edge : {false, true}) {
            __m128i tl, ml, tr, mr;
            if (edge) chromaprep::Widen411UnitsShifted<true>(load(left), load(right), &tl, &ml, &tr, &mr);
            else chromaprep::Widen411UnitsShifted<false>(load(left), load(right), &tl, &ml, &tr, &mr);
            int16_t t[2][8], m[2][8];  // by side, in unit lane order
            lanes(tl, t[0]), lanes(ml, m[0]), lanes(tr, t[1]), lanes(mr, m[1]);
            for (int r = 0; r < 2; ++r) {
                __m128i u, l;
                chromaprep::Widen411Row(load(rows[r]), chromaprep::Widen411Copies(edge), &u, &l);
                int16_t want[16];
                lanes(_mm_srai_epi16(u, 6), want), lanes(_mm_srai_epi16(l, 6), want + 8);
                for (int i = 0; i < 8; ++i) {  // column i: its sample and mean
                    const int side = i / 4, lane = 4 * r + i % 4;
                    ASSERT_EQ(want[2 * i], t[side][lane]) << "case " << k << " edge " << edge << " row " << r;
                    ASSERT_EQ(want[2 * i + 1], m[side][lane]) << "case " << k << " edge " << edge << " row " << r;
                }
            }
        }
    }
}

// Rec.709 rasters: both forms convert after the chroma preparation.
std::vector<Case> ConversionCases() {
    std::vector<Case> cases;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
            cases.push_back({form, kind, 1, 1, 1, 0, 0, 0, 8});
            cases.push_back({form, kind, 2, 16, 2, 0, 0, 3, 8});
            cases.push_back({form, kind, 4, 32, 1, 0, 0, 1, 8});
        }
    return cases;
}

class Yuv8OutputRec709 : public ::testing::TestWithParam<Case> {};

TEST_P(Yuv8OutputRec709, ConvertsAfterChromaPreparation) {
    // Luma as the inverse transform leaves it (0..255 x 64); chroma may be negative.
    RunCase(GetParam(), 0, 16320, -2000, 18000);
}

INSTANTIATE_TEST_SUITE_P(Rec709, Yuv8OutputRec709, ::testing::ValuesIn(ConversionCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// ---- Known answers -------------------------------------------------------------------------

class Yuv8OutputKnown : public ::testing::Test {
protected:
    // One 4:2:2 or 4:1:1 macroblock written at full size, scan 1, order 1, into a 720-pixel raster.
    std::vector<uint8_t> Write(Form form, Kind kind, std::vector<int16_t>& area, uint32_t order = 1) {
        auto f = MakeFormatter(form);
        FormatterInfo_t info = MakeInfo(kind, 1, 1, order, 0, 0, 4);
        info.frameWidth = 720;
        EXPECT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<uint8_t> raster(1440 * 16, 0xEE);
        BlockPlacementRecord rec = DecodeRecord(kind);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        return raster;
    }
    static std::vector<int16_t> Filled422(int16_t luma, int16_t chroma) {
        std::vector<int16_t> area(512, 0);
        for (int i = 0; i < 128; ++i) area[static_cast<size_t>(i)] = luma;
        for (int i = 128; i < 256; ++i) area[static_cast<size_t>(i)] = chroma;
        return area;
    }
};

TEST_F(Yuv8OutputKnown, ClampsDifferBetweenTheForms) {
    // Chroma -200 gives 0 / 1; luma 16320 gives 255 / 254.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area = Filled422(16320, -200);
        const std::vector<uint8_t> r = Write(form, Kind::k422, area);
        const bool p = form == Form::kPortable;
        EXPECT_EQ(r[0], p ? 255 : 254);
        EXPECT_EQ(r[1], p ? 0 : 1);
        EXPECT_EQ(r[3], p ? 0 : 1);
    }
}

TEST_F(Yuv8OutputKnown, FourTwoTwoChromaRoundsAndFourOneOneTruncates) {
    const int16_t s = 100 * 64 + 40;
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area = Filled422(8192, s);
        EXPECT_EQ(Write(form, Kind::k422, area)[1], 101);
        std::vector<int16_t> area411(512, s);
        EXPECT_EQ(Write(form, Kind::k411Wide, area411)[1], 100);
    }
}

TEST_F(Yuv8OutputKnown, OrderCodeTwoWritesChromaFirst) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area(512, 0);
        for (int i = 0; i < 128; ++i) area[static_cast<size_t>(i)] = static_cast<int16_t>(64 * 50);
        for (int i = 128; i < 192; ++i) area[static_cast<size_t>(i)] = static_cast<int16_t>(64 * 60);  // Cr
        for (int i = 192; i < 256; ++i) area[static_cast<size_t>(i)] = static_cast<int16_t>(64 * 70);  // Cb
        std::vector<int16_t> copy = area;
        const std::vector<uint8_t> one = Write(form, Kind::k422, area, 1);
        const std::vector<uint8_t> two = Write(form, Kind::k422, copy, 2);
        EXPECT_EQ((std::vector<int>{one[0], one[1], one[2], one[3]}), (std::vector<int>{50, 70, 50, 60}));
        EXPECT_EQ((std::vector<int>{two[0], two[1], two[2], two[3]}), (std::vector<int>{70, 50, 60, 50}));
    }
}

TEST_F(Yuv8OutputKnown, RightEdgeWideningDoesNotAverageAcrossTheHalves) {
    // Row 10, 20, ..., 80 (x 64) widens to 10 15 20 25 30 35 40 40 | 50 55 ... 80 80; the
    // 4:1:1 macroblock that is not at the edge averages the eighth value to 45.
    for (uint32_t edge : {1u, 0u}) {
        auto f = MakeFormatter(Form::kPortable);
        const FormatterInfo_t info = MakeInfo(Kind::k411Edge, 1, 1, 1, 0, 0, 4);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<int16_t> area(512, 0);
        for (int k = 0; k < 8; ++k) area[static_cast<size_t>(256 + k)] = static_cast<int16_t>(64 * 10 * (k + 1));
        std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
        BlockPlacementRecord rec;
        rec.edgeFlag = edge;
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 0, &rec), kFormatterOk);  // count 0: prepare only
        std::vector<int> upper, lower;
        for (int k = 0; k < 8; ++k) {
            upper.push_back(area[static_cast<size_t>(256 + k)] / 64);
            lower.push_back(area[static_cast<size_t>(320 + k)] / 64);
        }
        EXPECT_EQ(upper, (std::vector<int>{10, 15, 20, 25, 30, 35, 40, edge ? 40 : 45}));
        EXPECT_EQ(lower, (std::vector<int>{50, 55, 60, 65, 70, 75, 80, 80}));
        EXPECT_EQ(raster, std::vector<uint8_t>(raster.size(), 0));  // count 0 writes no pixel
    }
}

TEST_F(Yuv8OutputKnown, SimdFullSizeAverageTreatsChromaAsSigned) {
    // 4:2:0 Cr rows 0 and 2 at -640 and 6400: the interpolated row is the signed mean 2880
    // (byte 45), not the mean of the unsigned bit patterns.
    auto f = MakeFormatter(Form::kSimd);
    const FormatterInfo_t info = MakeInfo(Kind::k420, 1, 1, 1, 0, 0, 4);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 8192);
    // Paired rows: unit j holds rows j and 7 - j (columns 0-3), unit 4 + j columns 4-7.
    for (int k = 0; k < 4; ++k) {
        area[static_cast<size_t>(256 + 0 * 8 + k)] = -640;     // row 0
        area[static_cast<size_t>(256 + 4 * 8 + k)] = -640;
        area[static_cast<size_t>(256 + 2 * 8 + k)] = 6400;     // row 2
        area[static_cast<size_t>(256 + 6 * 8 + k)] = 6400;
    }
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
    BlockPlacementRecord rec;
    ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(area[256 + 16], 2880);               // Cr row 2 = avg(r0, r2)
    EXPECT_EQ(raster[2 * 2 * kWidth + 3], 45);     // line 2, first Cr byte
    EXPECT_EQ(raster[3], 1);                       // line 0: -640 clamps to 1
}

TEST_F(Yuv8OutputKnown, SimdReducedAverageSaturates) {
    // Half-size 4:2:0: Cr row 0 at -640 reduces to 0 (not the wrapped pattern) and row 1
    // at 20 x 64, so the interpolated row between them is (0 + 20 + 1) / 2 = 10.
    auto f = MakeFormatter(Form::kSimd);
    const FormatterInfo_t info = MakeInfo(Kind::k420, 2, 16, 1, 0, 0, 4);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 8192);
    for (int k = 0; k < 4; ++k) {
        area[static_cast<size_t>(256 + k)] = -640;
        area[static_cast<size_t>(256 + 4 + k)] = 20 * 64;
    }
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * kLines, 0);
    BlockPlacementRecord rec;
    ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(area[256 + 4], 10 * 64);
    EXPECT_EQ(raster[static_cast<size_t>(kWidth) + 3], 10);  // line 1 of the half-size raster
}

TEST_F(Yuv8OutputKnown, RefusesBeforeInitialiseAndNullPointers) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeFormatter(form);
        std::vector<int16_t> area(512, 0);
        std::vector<uint8_t> raster(64, 0);
        BlockPlacementRecord rec;
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotReady);
        const FormatterInfo_t info = MakeInfo(Kind::k422, 1, 1, 1, 0, 0, 4);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), kFormatterNullPointer);
        EXPECT_EQ(f->Reserved(), kFormatterOk);
        EXPECT_EQ(raster, std::vector<uint8_t>(64, 0));
    }
}

TEST_F(Yuv8OutputKnown, SimdWritesNothingForOtherOrderCodes) {
    // Order code 3: the SIMD form writes nothing, the portable form writes Y0 Cb Y1 Cr.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area = Filled422(64 * 50, 64 * 60);
        const std::vector<uint8_t> r = Write(form, Kind::k422, area, 3);
        if (form == Form::kSimd) {
            EXPECT_EQ(r, std::vector<uint8_t>(r.size(), 0xEE));
        } else {
            EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{50, 60, 50, 60}));
        }
    }
}

TEST_F(Yuv8OutputKnown, BlocksAreWrittenWithoutLineBuffers) {
    // Initialize reports the missing line buffers; the block operation needs none.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeFormatter(form);
        const FormatterInfo_t info = MakeInfo(Kind::k422, 1, 1, 1, 0, 0, 4);
        SetAlignedAllocFailAfter(0);
        const FormatterResult init = f->Initialize(&info);
        SetAlignedAllocFailAfter(-1);
        EXPECT_EQ(init, kFormatterNoLineBuffers);
        std::vector<int16_t> area = Filled422(64 * 50, 64 * 60);
        std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
        BlockPlacementRecord rec;
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(raster[0], 50);
    }
}

TEST_F(Yuv8OutputKnown, FieldStructuredMacroblockPutsItsGroupsInTheTwoFields) {
    // A field-structured macroblock in a two-field raster: the upper block rows go to
    // eight lines of the first field, the lower ones to eight lines of the second.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeFormatter(form);
        // 4:2:2 samples at packing mode 3 (sixteen rows, no chroma preparation).
        FormatterInfo_t info = MakeInfo(Kind::k422, 1, 4, 1, 0, 0, 4);
        info.packingMode = 3;
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<int16_t> area(512, 64 * 128);
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                area[static_cast<size_t>(8 * r + k)] = static_cast<int16_t>(64 * (10 + r));        // block A
                area[static_cast<size_t>(128 + 8 * r + k)] = static_cast<int16_t>(64 * (100 + r));  // block C
            }
        std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
        BlockPlacementRecord rec;
        rec.fieldStructured = 1;
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        const size_t pitch = 2 * kWidth, field2 = (kLines / 2) * pitch;
        for (size_t r = 0; r < 8; ++r) {
            EXPECT_EQ(raster[r * pitch], 10 + r) << r;
            EXPECT_EQ(raster[field2 + r * pitch], 100 + r) << r;
        }
    }
}

}  // namespace

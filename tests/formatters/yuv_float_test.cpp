// Float YCbCr formatters (layout 32), both forms: the layout's known values, every byte of a
// canary-filled raster against the picture-space model of one macroblock converted by the
// layout's definition, the line writers against their rules, the macroblock gather against
// the input model on exact-size rasters, and the twin forms bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/yuv16/yuv16_float.h"
#include "formatters/yuv8_output.h"
#include "tests/support/input_model.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using mbmodel::Form;

// ---- The layout's definition ----------------------------------------------------------------

// The floats nearest 1/56064 and 1/57344.
const float kK1 = static_cast<float>(1.0 / 56064);
const float kK2 = static_cast<float>(1.0 / 57344);

// The lower bound is tested first, then the upper, so the result is in lo..hi whenever lo <= hi:
// Clamp(16384, 0, 16383) is 16383 and Clamp(-64, 0, 16383) is 0.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Float of a decoded sample s: x = 4 s with s saturated to 0..16383, (x - 4096) k1 or
// (x - 32768) k2, one single-precision product of an exact difference.
float LumaOf(int s) { return static_cast<float>(4 * Clamp(s, 0, 16383) - 4096) * kK1; }
// Sample 8192 gives 32768 - 32768 = 0, sample 0 gives -32768 k2 = -0.5714286, and 16383 gives
// 32764 k2 = 0.5713588. The integers involved stay far below 2^24, so the conversion to float is
// exact and the product is the one step that rounds.
float ChromaOf(int s) { return static_cast<float>(4 * Clamp(s, 0, 16383) - 32768) * kK2; }
// The line writers start from 8-bit codes, so the operand is 256 v and no saturation is needed:
// code 16 gives 4096 - 4096 = 0 and code 235 gives 60160 - 4096 = 56064, the same operand as
// decoded sample 15040 in LumaOf.
float LineLumaOf(int v) { return static_cast<float>(256 * v - 4096) * kK1; }
float LineChromaOf(int v) { return static_cast<float>(256 * v - 32768) * kK2; }

// memcpy keeps the access valid at any byte address and under the aliasing rules; the rasters are
// plain byte vectors.
void PutFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }
float GetFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}
// Comparing bits is stricter than comparing floats: it tells +0 from -0 and a value from its
// nearest neighbour, and a NaN can equal itself.
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Float positions of Y0, Cb, Y1, Cr: order 2 Cb Y0 Cr Y1, any other Y0 Cb Y1 Cr.
void PutPair(uint8_t* px, uint32_t order, float y0, float cb, float y1, float cr) {
    mbmodel::PutPairElements<float>(px, order, y0, cb, y1, cr);
}

// The formatter comes back without a layout of the picture: Initialize must succeed before
// FormatBlocks or FormatLines, otherwise they answer kFormatterNotReady, which the refusal tests
// rely on.
std::unique_ptr<CDCTOutputFormatter> MakeOutput(Form form, uint32_t divisor = 1) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, kLayoutFloat, divisor, 0, 4));
}
std::unique_ptr<CDCTInputFormatter> MakeInput(Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTInputFormatter>(CreateInputFormatter(&options, kLayoutFloat, 4));
}
const char* FormName(Form f) { return f == Form::kPortable ? "portable" : "simd"; }

// The bit patterns pin the two scales themselves. The other expectations are computed from kK1 and
// kK2, so a change of rounding in the constants would otherwise move the model silently.
TEST(FloatLayout, ScaleConstants) {
    EXPECT_EQ(Bits(kK1), 0x3795A025u);
    EXPECT_EQ(Bits(kK2), 0x37924925u);
}

// ---- Block writer: every byte of the raster --------------------------------------------------

constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

class FloatOutputRaster : public ::testing::TestWithParam<mbmodel::BlockCase> {};

// The expected raster starts as a copy of the prepared one and receives just the model's floats. A
// float that is missing, wrong or misplaced shows up as a difference, and so does a stray write
// into the gap, the row padding or the lines around the macroblock.
TEST_P(FloatOutputRaster, WritesExactlyTheModelFloats) {
    const mbmodel::BlockCase& c = GetParam();
    mbmodel::CaseBlocks blocks = mbmodel::MakeCaseBlocks(c);
    std::vector<int16_t>& area = blocks.area;
    mbmodel::Picture& pic = blocks.pic;
    mbmodel::Raster raster = mbmodel::MakeRaster(kWidth, kLines, 8, c.divisor, c.rowBytes, c.gap, c.misalign);
    std::vector<uint8_t> expected = raster.bytes;
    for (int l = 0; l < pic.lines; ++l) {
        size_t off = 0;
        // A line with no place in the raster under this scan and size is skipped, so its bytes
        // keep the canary in the expectation.
        if (!mbmodel::LineOffset(c.scan, c.divisor, raster, l, off)) continue;
        // One step is a pixel pair: four floats, 16 bytes, with two luma samples sharing one Cb
        // and one Cr.
        for (int q = 0; q < pic.width / 2; ++q)
            PutPair(&expected[raster.destOffset + off + 16 * static_cast<size_t>(q)], c.order, LumaOf(pic.Y(l, 2 * q)),
                    ChromaOf(pic.Cb(l, q)), LumaOf(pic.Y(l, 2 * q + 1)), ChromaOf(pic.Cr(l, q)));
    }
    auto f = MakeOutput(c.form, c.divisor);
    ASSERT_NE(f, nullptr);
    const FormatterInfo_t info =
        mbmodel::BlockInfo(c.kind, c.divisor, c.scan, c.order, c.rowBytes, c.gap, c.family, kWidth, kLines);
    mbmodel::ExpectFormatterWrites(*f, info, c.kind, area, raster, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatOutputRaster,
                         ::testing::ValuesIn(mbmodel::BlockCases([](mbmodel::BlockCase& c, int n) {
                             // 8 x 96 + 12 = 780 bytes leaves a remainder of 12 modulo 16, so the
                             // 16-byte alignment changes from one line to the next within a case.
                             // Together with misalign values of 0 to 16 in steps of 4, this
                             // exercises unaligned stores at float granularity.
                             c.rowBytes = n % 4 == 0 ? 8u * kWidth + 12 : 0u;  // not a multiple of 16
                             c.gap = c.scan != 1 && n % 2 ? 24 : 0;
                             c.misalign = static_cast<size_t>(n % 5) * 4;
                         })),
                         [](const ::testing::TestParamInfo<mbmodel::BlockCase>& i) { return mbmodel::BlockCaseName(i.param); });

// ---- Known values ---------------------------------------------------------------------------

// One 4:2:2 macroblock of luma ys and chroma cs into a 720-pixel raster; the first pair.
struct PairOut {
    // Named by meaning and not by raster position; FirstPair undoes the element order before
    // filling them.
    float y0, cb, y1, cr;
};
// Flat blocks make each pair of the macroblock identical, so reading the first one is enough. The
// checks inside are EXPECT and not ASSERT because a fatal assertion needs a function that returns
// void; after a failure the floats are still read and returned.
PairOut FirstPair(Form form, int16_t ys, int16_t cs, uint32_t order = 1) {
    auto f = MakeOutput(form);
    const FormatterInfo_t info = mbmodel::BlockInfo(mbmodel::Kind::k422, 1, 1, order, 0, 0, 4, 720, 8);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 0);
    // The first two 64-sample blocks are luma and the next two chroma. Both chroma blocks get the
    // same value, so cb and cr are expected to be equal.
    for (int i = 0; i < 128; ++i) area[static_cast<size_t>(i)] = ys;
    for (int i = 128; i < 256; ++i) area[static_cast<size_t>(i)] = cs;
    // 5760 is 720 pixels of 8 bytes. Four bytes of 0xEE read as a huge negative float, about
    // -3.7e28, so a pair that was not written cannot pass for a result.
    std::vector<uint8_t> raster(5760 * 8, 0xEE);
    BlockPlacementRecord rec = mbmodel::DecodeRecord(mbmodel::Kind::k422);
    EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    // Float positions of Y0, Cb, Y1 and Cr. Order 2 stores Cb Y0 Cr Y1, hence 1, 0, 3, 2; for
    // order 1 the map is the identity.
    const int p[4] = {order == 2 ? 1 : 0, order == 2 ? 0 : 1, order == 2 ? 3 : 2, order == 2 ? 2 : 3};
    auto at = [&](int i) { return GetFloat(&raster[4 * static_cast<size_t>(p[i])]); };
    return {at(0), at(1), at(2), at(3)};
}

TEST(FloatOutputKnown, SamplesOfBothForms) {
    // NaN serves as a marker and is tested with isnan, since it never compares equal to itself.
    // Such a row still has its y1 and cb checked against the definition.
    const float kAny = std::numeric_limits<float>::quiet_NaN();  // not a named value
    struct Row {
        int16_t sample;
        // Worked rows: 15360 x 4 - 32768 = 28672, and 28672 / 57344 = 0.5. Sample 16384 is held at
        // 16383 and gives 0.5713588; wrapping 4 x 16384 to 16 bits would give 0 and so -0.5714286.
        float luma, chroma;
    };
    // 8-bit 16, 235, 128, 240 and 0; chroma 16384 and -64 saturate (not wrap) first.
    const Row rows[] = {{1024, 0.0f, -0.5f},           {15040, 0.99999994f, kAny}, {8192, kAny, 0.0f},
                        {15360, kAny, 0.5f},           {0, -0.07305936f, -0.5714286f}, {16384, kAny, 0.5713588f},
                        {-64, -0.07305936f, -0.5714286f}};
    for (Form form : {Form::kPortable, Form::kSimd})
        for (uint32_t order : {1u, 2u})
            for (const Row& r : rows) {
                SCOPED_TRACE(::testing::Message() << FormName(form) << " order " << order << " sample " << r.sample);
                // The same sample feeds luma and chroma, so one run checks both scales. The
                // written-out values are compared on y0 and cr, the definition on y1 and cb, which
                // covers all four positions of the pair.
                const PairOut p = FirstPair(form, r.sample, r.sample, order);
                if (!std::isnan(r.luma)) {
                    // EXPECT_FLOAT_EQ allows four units in the last place, enough for the decimal
                    // literals; the bit comparisons below carry the exact requirement.
                    EXPECT_FLOAT_EQ(p.y0, r.luma);
                }
                if (!std::isnan(r.chroma)) {
                    EXPECT_FLOAT_EQ(p.cr, r.chroma);
                }
                // The exact floats of the definition, in both forms.
                EXPECT_EQ(Bits(p.y1), Bits(LumaOf(r.sample)));
                EXPECT_EQ(Bits(p.cb), Bits(ChromaOf(r.sample)));
            }
    // White is 56064 times the rounded k1, which lands on the largest float below 1 and not on 1.
    // A writer that divided by 56064 would give 1 and fail here.
    EXPECT_EQ(Bits(FirstPair(Form::kSimd, 15040, 0).y0), Bits(0.99999994f));
    // Black must be +0: the subtraction 4096 - 4096 is done before the scaling, and the bit
    // comparison would reject -0.
    EXPECT_EQ(Bits(FirstPair(Form::kSimd, 1024, 1024).y0), Bits(0.0f));
}

// One formatter goes through the refusals in turn: not initialized, reduced size with an
// unsupported scan, then null pointers. The block area and the raster are compared once at the
// end, so a write by any of these calls is caught.
TEST(FloatOutputBlocks, RefusalsWriteNothing) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        std::vector<int16_t> area(512, 4096);
        const std::vector<int16_t> original = area;
        mbmodel::Raster raster = mbmodel::MakeRaster(kWidth, kLines, 8, 1, 0, 0, 0);
        const std::vector<uint8_t> before = raster.bytes;
        uint8_t* dest = raster.bytes.data() + raster.destOffset;
        BlockPlacementRecord rec = mbmodel::DecodeRecord(mbmodel::Kind::k420);
        auto f = MakeOutput(form);
        EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterNotReady);
        // Reduced sizes walk the one-field scan codes only.
        for (uint32_t scan : {1u, 4u, 8u}) {
            // Initialize accepts the combination and FormatBlocks refuses it, so a caller has to
            // check the result of both.
            const FormatterInfo_t info = mbmodel::BlockInfo(mbmodel::Kind::k420, 2, scan, 1, 0, 0, 8, kWidth, kLines);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterNotSupported) << scan;
        }
        // Back to a supported full-size setup, so that the null pointer is the reason for the next
        // three refusals and not the size or scan.
        const FormatterInfo_t info = mbmodel::BlockInfo(mbmodel::Kind::k420, 1, 1, 1, 0, 0, 4, kWidth, kLines);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, dest, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, nullptr), kFormatterNullPointer);
        EXPECT_EQ(area, original);
        EXPECT_EQ(raster.bytes, before);
    }
}

// The twins write the same floats from the same 4:2:2 blocks (no chroma preparation) at
// every size and order, whatever the samples.
TEST(FloatOutputBlocks, TwinsAgreeBitForBit) {
    // The fixed seed repeats the same samples from run to run, so a failure can be reproduced. The
    // range is all of int16_t, far outside 0..16383, so the twins must also agree on how they
    // saturate.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> any(-32768, 32767);
    for (uint32_t divisor : {1u, 2u, 4u})
        for (uint32_t order : {1u, 2u, 0u})
            for (int it = 0; it < 20; ++it) {
                std::vector<int16_t> area(512);
                for (auto& s : area) s = static_cast<int16_t>(any(rng));
                std::vector<uint8_t> out[2];
                for (Form form : {Form::kPortable, Form::kSimd}) {
                    // Each form gets its own copy, so the second starts from the same samples even
                    // if the first changes its blocks.
                    std::vector<int16_t> a = area;
                    auto f = MakeOutput(form, divisor);
                    // Full size uses scan 1. Divisors 2 and 4 need a one-field code, here 16,
                    // because scan 1 is refused for reduced sizes.
                    const FormatterInfo_t info = mbmodel::BlockInfo(mbmodel::Kind::k422, divisor, divisor == 1 ? 1 : 16,
                                                                    order, 0, 0, 4, kWidth, kLines);
                    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                    // The comparison indexes the pair: portable goes to 0 and SIMD to 1.
                    out[form == Form::kSimd].assign(8u * kWidth * kLines, 0);
                    BlockPlacementRecord rec = mbmodel::DecodeRecord(mbmodel::Kind::k422);
                    // The macroblock starts one line of 768 bytes into the buffer, so the
                    // comparison also covers bytes in front of the destination.
                    ASSERT_EQ(f->FormatBlocks(a.data(), out[form == Form::kSimd].data() + 8 * kWidth, 0, 1, &rec), 0);
                }
                ASSERT_EQ(out[0], out[1]) << divisor << " " << order;
            }
}

// ---- Line writers ---------------------------------------------------------------------------

using yuv8lines_test::GuardedRaster;
using yuv8lines_test::RandomPlane;

// Unlike MakeOutput, this gives a formatter that is ready for FormatLines. An unsuitable sampling
// or width is reported by FormatLines, as ChecksBeforeWriting shows.
std::unique_ptr<CDCTOutputFormatter> MakeLineOutput(Form form, uint16_t width, uint32_t sampling, uint32_t order,
                                                    uint32_t family, int32_t rowBytes = 0, uint32_t divisor = 1) {
    return yuv8lines_test::MakeLineOutput(kLayoutFloat, form == Form::kPortable, width, sampling, order, family, rowBytes,
                                          divisor);
}

// Every float of 4:2:2 lines: 256 v as the operand, no limits, in both forms; Rec.601 ->
// Rec.709 first when asked; several lines a call, rows apart by the row bytes.
TEST(FloatOutputLines, LinesAreTheModelFloats) {
    for (const yuv8lines_test::LineCase& c : yuv8lines_test::LineCases()) {
        SCOPED_TRACE(::testing::Message() << c);
        const Form form = c.portable ? Form::kPortable : Form::kSimd;
        const uint32_t family = c.family, order = c.order;
        const uint16_t w = c.width;
        const uint32_t lines = 3;
        // The 20 extra bytes keep their canary, which shows that a row stops at its width. 8 w +
        // 20 is also not a multiple of 8, so neighbouring rows differ in alignment: for w = 96 the
        // rows are 788 bytes apart.
        const int32_t rowBytes = 8 * w + 20;
        auto f = MakeLineOutput(form, w, 1, order, family, rowBytes);
        const yuv8lines_test::PlanarLines in(w, lines, 1);
        BlockPlacementRecord rec;
        rec.lineInterleave = 1;
        GuardedRaster out(size_t(rowBytes) * lines, 4);
        std::vector<uint8_t> expect(out.size(), yuv8lines_test::kCanary);
        // The callback receives pairs already converted for the family, so the model only scales
        // and places them: line k, pair j is at k x rowBytes + 16 j.
        in.ForEachPair(family, [&](uint32_t k, int j, int y0, int b, int y1, int r) {
            PutPair(&expect[k * rowBytes + 16 * j], order, LineLumaOf(y0), LineChromaOf(b), LineLumaOf(y1),
                    LineChromaOf(r));
        });
        ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, lines, &rec), kFormatterOk);
        EXPECT_TRUE(yuv8lines_test::SameBytes(out, expect));
    }
}

// 4:2:0 lines follow the 8-bit writer's line plans: the floats of the 8-bit SIMD writer's
// bytes (within 1..254 there).
TEST(FloatOutputLines, FourTwoZeroLinesFollowTheEightBitPlans) {
    for (uint32_t divisor : {1u, 2u, 4u}) {
        yuv8lines_test::Lines420 in(divisor, 4, false);
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(::testing::Message() << FormName(form) << " divisor " << divisor);
            auto f = MakeLineOutput(form, in.kWidth, 256, 2, 4, 0, divisor);
            // Each of the model's bytes becomes one float, so a pair of 4 bytes takes 16 here.
            GuardedRaster out(16 * in.pairs * in.kCount);
            std::vector<uint8_t> expect(out.size(), yuv8lines_test::kCanary);
            for (size_t i = 0; i < in.bytes.size(); ++i)  // Cb Y0 Cr Y1
                PutFloat(&expect[4 * i], i % 2 == 1 ? LineLumaOf(in.bytes[i]) : LineChromaOf(in.bytes[i]));
            ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, in.kCount, &in.record),
                      kFormatterOk);
            EXPECT_TRUE(yuv8lines_test::SameBytes(out, expect));
        }
    }
}

// The planes and the destination are large enough for the widest case, 97 pixels, so even a
// formatter that failed to refuse would stay within them and be caught by the canary check at the
// end.
TEST(FloatOutputLines, ChecksBeforeWriting) {
    const auto y = RandomPlane<uint8_t>(97, 4, 0, 255), c = RandomPlane<uint8_t>(48, 5, 0, 255);
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        GuardedRaster out(8 * 97);
        EXPECT_EQ(MakeOutput(form)->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr),
                  kFormatterNotReady);
        auto f = MakeLineOutput(form, 96, 1, 1, 4);
        EXPECT_EQ(f->FormatLines(nullptr, c.data(), c.data(), out.data(), 0, 1, nullptr), kFormatterNullPointer);
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), nullptr, 0, 1, nullptr), kFormatterNullPointer);
        EXPECT_EQ(MakeLineOutput(form, 96, 32, 1, 4)->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr),
                  kFormatterBadSampling);
        // An odd width cannot be divided into pixel pairs, so 97 is refused.
        EXPECT_EQ(MakeLineOutput(form, 97, 1, 1, 4)->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr),
                  kFormatterBadSize);
        EXPECT_TRUE(out.Untouched());
    }
}

// ---- Input: known values --------------------------------------------------------------------

// A 4:2:2 50 Mb/s macroblock of one repeated pair (Y0 Y1 = y, Cb, Cr) of floats: its luma,
// Cb and Cr block samples.
struct Samples {
    int y, cb, cr;
};
// The whole raster repeats one pair, so the result does not depend on which pixels the gather
// picks. The area is filled with 0x7777, which lies outside the sample range, so a block that was
// not written cannot pass as a result.
Samples ReadPair(Form form, float y, float cb, float cr, uint32_t edgeFlag) {
    const uint16_t w = 32;
    std::vector<uint8_t> raster(8u * w * 8);
    for (size_t i = 0; i < raster.size(); i += 16) PutPair(&raster[i], 1, y, cb, y, cr);
    auto f = MakeInput(form);
    const FormatterInfo_t info = inmodel::InputInfo(1, 2, 1, 1, 0, 0, w, 8);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 0x7777);
    BlockPlacementRecord rec = inmodel::EncodeRecord(inmodel::Kind::k422Mode2, edgeFlag);
    EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
    return {area[0], area[192], area[128]};  // luma block 0, Cb block 3, Cr block 2
}

TEST(FloatInputKnown, SamplesOfBothForms) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Traced: luma 1.0 gives 60160.5, truncated to 60160, and (60160 + 128) >> 8 = 235. Chroma 1.0
    // gives 90112.5, held at 65535, and 65663 >> 8 = 256 is limited to 254. 1e4 still fits a
    // 32-bit integer and saturates high, while 1e6 does not fit and falls to 1.
    struct Row {
        float f;
        int luma, chroma;  // unsigned samples (the encoder's record)
    };
    // t = f x 56064 + 4096.5 (chroma f x 57344 + 32768.5), truncated, within 0..65535, then
    // (t + 128) >> 8 within 1..254; NaN, infinities and values beyond the integers give t 0.
    const Row rows[] = {{0.0f, 16, 128},  {1.0f, 235, 254}, {-0.5f, 1, 16},      {0.5f, 126, 240},
                        {2.0f, 254, 254}, {-1.0f, 1, 1},    {nan, 1, 1},         {inf, 1, 1},
                        {-inf, 1, 1},     {3e9f, 1, 1},     {-3e9f, 1, 1},       {1e4f, 254, 254},  {1e6f, 1, 1},
                        {0.3f / 56064, 16, 128}};
    for (Form form : {Form::kPortable, Form::kSimd})
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << FormName(form) << " f " << r.f);
            const Samples s = ReadPair(form, r.f, r.f, r.f, 1);
            EXPECT_EQ(s.y, r.luma);
            EXPECT_EQ(s.cb, r.chroma);
            EXPECT_EQ(s.cr, r.chroma);
            // With edge flag 0 the same samples come out signed, 128 lower: 235 becomes 107 and 1
            // becomes -127.
            const Samples o = ReadPair(form, r.f, r.f, r.f, 0);
            EXPECT_EQ(o.y, r.luma - 128);
            EXPECT_EQ(o.cr, r.chroma - 128);
        }
}

// Every 8-bit code the line writer writes reads back as itself, within the limits.
TEST(FloatInputKnown, EveryEightBitCodeReadsBack) {
    for (Form form : {Form::kPortable, Form::kSimd})
        for (int b = 0; b < 256; ++b) {
            // Code b returns as an operand near 256 b, and adding 128 before the shift absorbs an
            // error from -128 to 127, so float rounding cannot move it to a neighbour. Codes 0 and
            // 255 are the two that the limits change, to 1 and 254.
            const Samples s = ReadPair(form, LineLumaOf(b), LineChromaOf(b), LineChromaOf(b), 1);
            ASSERT_EQ(s.y, Clamp(b, 1, 254)) << b;
            ASSERT_EQ(s.cb, Clamp(b, 1, 254)) << b;
        }
}

// ---- Input: the macroblock gather -------------------------------------------------------------

// The reader's sample of a raw float, from the definition (double arithmetic would round
// differently: the single-precision steps are spelled out).
int SampleOf(float f, bool luma, uint32_t edgeFlag) {
    // The added half turns the later truncation into rounding to nearest for operands that are not
    // negative.
    const float t = f * (luma ? 56064.0f : 57344.0f) + (luma ? 4096.5f : 32768.5f);
    int64_t v = 0;
    // The range is tested before the cast because converting a NaN or an out-of-range float to an
    // integer is undefined. The bounds are those of 32 bits although v is wider: a value past them
    // must give 0, and not saturate to 65535.
    if (std::isfinite(t) && t >= -2147483648.0f && t < 2147483648.0f) v = static_cast<int64_t>(t);
    const int operand = static_cast<int>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    const int s = Clamp((operand + 128) >> 8, 1, 254);
    return edgeFlag ? s : s - 128;
}

// Random floats around the video range, with every kind of value beyond it.
float RandomFloat(std::mt19937& rng) {
    // The ordinary range already crosses both ends of the operand: luma -0.7 gives about -35148
    // and 1.2 about 71373, so saturation is tested without the special values.
    std::uniform_real_distribution<float> video(-0.7f, 1.2f);
    // Of 16 draws, on average one is NaN, one an infinity, one a random bit pattern and thirteen
    // lie in the video range.
    switch (rng() % 16) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return (rng() & 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    case 2: return std::bit_cast<float>(static_cast<uint32_t>(rng()));
    default: return video(rng);
    }
}

class FloatInputBlocks : public ::testing::TestWithParam<inmodel::GatherCase> {};

// An exact-size raster with the macroblock at its bottom-right corner.
TEST_P(FloatInputBlocks, GathersTheMacroblockOfTheModel) {
    const inmodel::GatherCase& c = GetParam();
    // The seed comes from the case name, so cases with different names normally read different
    // rasters.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(inmodel::GatherCaseName(c))));
    const uint16_t width = 96, lines = 32;
    const size_t pitch = c.rowBytes ? c.rowBytes : 8u * width;
    // Byte offset of the second field when the fields are stored one after the other: 16 lines of
    // the pitch plus the gap, so 12288 + gap at the tight pitch of 768.
    const size_t field2 = (lines / 2) * pitch + static_cast<size_t>(c.gap);
    // Nothing is allocated past the last line, so with the macroblock in the corner a read beyond
    // it leaves the vector, where a memory checker can see it.
    std::vector<uint8_t> raster(lines * pitch + static_cast<size_t>(c.gap));
    for (size_t i = 0; i + 4 <= raster.size(); i += 4) PutFloat(&raster[i], RandomFloat(rng));
    // A macroblock 16 pixels wide starts 8 x (96 - 16) = 640 bytes into its line.
    const size_t origin = inmodel::CornerLine(c, lines) * pitch + 8 * (width - inmodel::MacroblockPixels(c.kind));
    const bool cf = c.order == 2;
    // The model's pixel holds integers, so the floats travel as their bit patterns and are turned
    // back in the sample callback; this keeps NaNs and infinities intact. Both pixels of a pair
    // return the same Cb and Cr. Pixel 5 is in pair 2 at byte 32, with its luma at byte 40, or 44
    // when chroma comes first.
    auto pixel = [&](int l, int x) {
        const uint8_t* pair = &raster[origin + inmodel::LineOffset(c.scan, pitch, field2, l) + 16 * static_cast<size_t>(x / 2)];
        return inmodel::Pixel{static_cast<int>(Bits(GetFloat(pair + 4 * (cf ? (x % 2 ? 3 : 1) : (x % 2 ? 2 : 0))))),
                              static_cast<int>(Bits(GetFloat(pair + 4 * (cf ? 0 : 1)))),
                              static_cast<int>(Bits(GetFloat(pair + 4 * (cf ? 2 : 3))))};
    };
    const std::vector<int16_t> expected = inmodel::ModelBlocks(
        c.kind, pixel,
        [&](int bits, bool luma) { return SampleOf(std::bit_cast<float>(static_cast<uint32_t>(bits)), luma, c.edgeFlag); },
        0x7777);
    auto f = MakeInput(c.simd ? Form::kSimd : Form::kPortable);
    const FormatterInfo_t info = inmodel::InputInfo(inmodel::SamplingOf(c.kind), inmodel::PackingOf(c.kind), c.scan,
                                                    c.order, c.rowBytes, c.gap, width, lines);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    // The filler equals the one given to the model, so entries that this kind of macroblock does
    // not use must stay untouched to match.
    std::vector<int16_t> area(512, 0x7777);
    BlockPlacementRecord rec = inmodel::EncodeRecord(c.kind, c.edgeFlag);
    ASSERT_EQ(f->FormatBlocks(raster.data() + origin, area.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(area, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FloatInputBlocks, ::testing::ValuesIn(inmodel::GatherCases(8u * 96 + 8, 16)),
                         [](const ::testing::TestParamInfo<inmodel::GatherCase>& i) {
                             return inmodel::GatherCaseName(i.param);
                         });

TEST(FloatInputBlocks, RefusalsTouchNothing) {
    std::vector<uint8_t> raster(8u * 96 * 32, 0);
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeInput(form);
        std::vector<int16_t> area(512, 5);
        const std::vector<int16_t> untouched = area;
        BlockPlacementRecord rec = inmodel::EncodeRecord(inmodel::Kind::k420, 1);
        EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterNotReady);
        // Initialize accepts scan 16 here, and the refusal comes from FormatBlocks.
        FormatterInfo_t info = inmodel::InputInfo(8, 3, 16, 1, 0, 0, 96, 32);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterUnknownScan);
        info = inmodel::InputInfo(4, 3, 1, 1, 0, 0, 96, 32);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        // This call succeeds, yet the final comparison requires the area to keep its fives:
        // sampling 4 with packing 3 is accepted and stores nothing.
        EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(area, untouched);
    }
}

// ---- Input: the twins and the line readers ----------------------------------------------------

// The line readers of a raster of floats give the planes of the 10-in-16 line readers on the
// raster of the same operands (the floats of codes b: operands 256 b), and the twins agree
// on any floats.
TEST(FloatInputLines, PlanesOfTheTenInSixteenReader) {
    const uint16_t w = 40, lines = 8;
    struct Plan {
        Form form;
        uint32_t planarCode, sampling;
    };
    for (const Plan plan : {Plan{Form::kPortable, 2, 1}, Plan{Form::kSimd, 2, 1}, Plan{Form::kSimd, 1, 1},
                            Plan{Form::kSimd, 1, 256}})
        for (uint32_t scan : {1u, 4u, 8u}) {
            SCOPED_TRACE(::testing::Message() << FormName(plan.form) << " planar " << plan.planarCode << " sampling "
                                              << plan.sampling << " scan " << scan);
            std::mt19937 rng(scan);
            std::vector<uint8_t> floats(8u * w * lines), words(4u * w * lines);
            // Two elements a pixel, luma at even positions and chroma at odd ones. The word has
            // low byte 0 and high byte b, which is 256 b in little-endian order, the operand that
            // the float of code b converts back to.
            for (size_t i = 0; i < 2u * w * lines; ++i) {
                const uint8_t b = static_cast<uint8_t>(rng());
                const bool luma = i % 2 == 0;
                PutFloat(&floats[4 * i], luma ? LineLumaOf(b) : LineChromaOf(b));
                words[2 * i] = 0;
                words[2 * i + 1] = b;
            }
            // Both layouts run through the same setup, so the layout and its raster are the only
            // differences between the two results.
            auto run = [&](uint32_t layout, Form form, const std::vector<uint8_t>& raster) {
                FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
                std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, layout, 4));
                FormatterInfo_t info = inmodel::InputInfo(plan.sampling, 2, scan, 1, 0, 0, w, lines);
                info.lineLayoutCode = plan.planarCode;
                EXPECT_EQ(f->Initialize(&info), kFormatterOk);
                // The 64 spare bytes and any unused plane space keep 0xEE and are compared too, so
                // both readers must write the same extent.
                std::vector<uint8_t> planes(4u * w * lines + 64, 0xEE);
                BlockPlacementRecord rec = inmodel::EncodeRecord(inmodel::Kind::k422Mode2, 1);
                EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, lines, &rec), kFormatterOk);
                return planes;
            };
            EXPECT_EQ(run(kLayoutFloat, plan.form, floats), run(kLayoutUShort10_6, plan.form, words));
        }
}

TEST(FloatInputTwins, AgreeOnAnyFloats) {
    std::mt19937 rng(9);
    const uint16_t w = 48, lines = 16;
    for (int it = 0; it < 8; ++it) {
        std::vector<uint8_t> raster(8u * w * lines);
        for (size_t i = 0; i < raster.size(); i += 4) PutFloat(&raster[i], RandomFloat(rng));
        for (inmodel::Kind kind : {inmodel::Kind::k422Mode3, inmodel::Kind::k420, inmodel::Kind::k411}) {
            std::vector<int16_t> area[2];
            std::vector<uint8_t> planes[2];
            for (Form form : {Form::kPortable, Form::kSimd}) {
                auto f = MakeInput(form);
                const FormatterInfo_t info =
                    inmodel::InputInfo(inmodel::SamplingOf(kind), inmodel::PackingOf(kind), 1, 2, 0, 0, w, lines);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec = inmodel::EncodeRecord(kind, 1);
                area[form == Form::kSimd].assign(512, 0);
                ASSERT_EQ(f->FormatBlocks(raster.data(), area[form == Form::kSimd].data(), 0, 1, &rec), 0);
                // The line readers are compared for the 4:2:2 kind alone. For the others both
                // plane vectors stay empty, and their comparison below holds trivially.
                if (kind != inmodel::Kind::k422Mode3) continue;
                planes[form == Form::kSimd].assign(4u * w * lines, 0);
                ASSERT_EQ(f->FormatLines(raster.data(), planes[form == Form::kSimd].data(), 0, lines, &rec), 0);
            }
            EXPECT_EQ(area[0], area[1]) << inmodel::KindName(kind);
            EXPECT_EQ(planes[0], planes[1]);
        }
    }
}

}  // namespace

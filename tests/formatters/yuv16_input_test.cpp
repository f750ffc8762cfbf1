// 16-bit YCbCr input formatters (10 bits in 16 and 2.14), both forms: macroblock gathering
// against the picture-space input model (tests/support/input_model.h) with the layouts'
// conversions written from their definitions, on exact-size rasters with the macroblock at
// their bottom-right corner; the layouts' known values; every 8-bit code written by the
// output conversion read back unchanged; and the line readers against the 8-bit reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/yuv16/yuv16_input.h"
#include "tests/support/input_model.h"

namespace {

using inmodel::EncodeRecord;
using inmodel::Kind;
using inmodel::KindName;

// Selects which implementation MakeInput asks the factory for. Most tests loop over both values
// with one table of expected results, so the two forms are held to the same numbers except where a
// test states a difference.
enum class Form { kPortable, kSimd };
enum class Layout { k10_6, k2_14 };

// The name goes into generated test names as well as trace messages, so it has to keep to letters,
// digits and underscores.
const char* LayoutName(Layout l) { return l == Layout::k10_6 ? "10in16" : "2_14"; }

// Creates a formatter that has not been initialised yet; callers must run Initialize before
// formatting, and the refusal tests rely on that first state. A layoutCode of 0 means "derive it
// from layout"; a nonzero code is passed on as given.
std::unique_ptr<CDCTInputFormatter> MakeInput(Layout layout, Form form, uint32_t layoutCode = 0) {
    // The first option word alone picks the form here: 1 for portable, 0 for SIMD.
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    if (layoutCode == 0) layoutCode = layout == Layout::k10_6 ? kLayoutUShort10_6 : kLayoutUShort2_14;
    return std::unique_ptr<CDCTInputFormatter>(CreateInputFormatter(&options, layoutCode, kColorFamilyYUV601));
}

// ---- The layouts' rules ---------------------------------------------------------------------

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Division that rounds toward minus infinity, for b > 0. Plain C++ division truncates toward zero,
// which would round negative 2.14 values the wrong way: -1 / 64 is 0, while FloorDiv(-1, 64) is
// -((1 + 63) / 64) = -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// 16-bit operand (10-bit code x 64) of a raster word: the 10-in-16 word itself; the 2.14
// word s as s x 219 / 64 + 4096 (luma) or s x 7 / 2 + 32768 (chroma), rounded half up,
// within 0..65535.
int Operand(Layout l, bool luma, uint16_t word) {
    // The word is used whole, low 6 bits included, so those bits take part in the rounding done
    // later by Sample.
    if (l == Layout::k10_6) return word;
    // The 2.14 word is signed: 0xFFFF has to count as -1 here, not as 65535.
    const int s = static_cast<int16_t>(word);
    // Offset and rounding half are folded into one constant: 262176 = 4096 x 64 + 32 and 65537 =
    // 32768 x 2 + 1. For s = 16384, luma gives (3588096 + 262176) / 64 = 60160, which is 235 x
    // 256; chroma gives 90112, which the next line cuts to 65535.
    const int64_t t = luma ? FloorDiv(int64_t{s} * 219 + 262176, 64) : FloorDiv(int64_t{s} * 7 + 65537, 2);
    return Clamp(static_cast<int>(t), 0, 65535);
}
// Block sample at depth 8: (t + 128) >> 8 within 1..254, less 128 unless unsigned.
int Sample(Layout l, bool luma, uint16_t word, uint32_t edgeFlag) {
    // The clamp is needed even for operands in range, since rounding can carry past 8 bits: 65535
    // + 128 shifts down to 256 and becomes 254. The level offset comes after the clamp, so offset
    // samples span -127..126.
    const int v = Clamp((Operand(l, luma, word) + 128) >> 8, 1, 254);
    return edgeFlag ? v : v - 128;
}
// The 2.14 words the output conversion writes for an 8-bit code.
uint16_t Luma214Of(int v8) { return static_cast<uint16_t>(FloorDiv(int64_t{256} * v8 * 1197 - 4900743, 4096)); }
// The int64_t factor matters: from code 225 upward 256 x v8 x 37449 no longer fits in 32 signed
// bits. Code 128 gives 61440 / 131072 = 0, the chroma zero point, and code 240 gives 8192.
uint16_t Chroma214Of(int v8) { return static_cast<uint16_t>(FloorDiv(int64_t{256} * v8 * 37449 - 1227067392, 131072)); }

// Stores the low byte first, whatever the host's byte order, and needs no alignment of p. Get16 is
// its exact inverse.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// At 4 bytes per pixel a packed line takes 384 bytes. The 32 lines hold two fields of 16, which
// MakeRaster counts on when it places the macroblock.
constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 32;

// Lets the model helper translate the kind into sampling and packing codes, so tests name a kind
// and change single fields afterwards. Such changes are followed by an Initialize call before the
// next format call.
FormatterInfo_t MakeInfo(Kind kind, uint32_t scan, uint32_t order, uint32_t rowBytes, int32_t gap,
                         uint16_t width = kWidth, uint16_t lines = kLines) {
    return inmodel::InputInfo(inmodel::SamplingOf(kind), inmodel::PackingOf(kind), scan, order, rowBytes, gap, width,
                              lines);
}

// ---- Macroblock gather ------------------------------------------------------------------------

struct Case {
    Layout layout;
    Form form;
    Kind kind;
    // MakeRaster treats 1, 2 and 64 as frame scans and the other codes as scans that take their
    // lines from two fields.
    uint32_t scan;
    // 1 stores a pair as Y0 Cb Y1 Cr, 2 as Cb Y0 Cr Y1.
    uint32_t order;
    // 0 stands for packed lines of 4 bytes per pixel; otherwise the distance in bytes between
    // lines.
    uint32_t rowBytes;
    int32_t gap;        // even: whole words
    uint32_t edgeFlag;  // 1: no level offset (the encoder's value)
    // Bytes placed before the raster to shift its start address. It must be even, because
    // MakeRaster fills the buffer in 16-bit words from byte 0.
    size_t misalign;
};

// The name has three uses: gtest's parameter name, the printed value and the seed of the random
// raster. Layout, form, kind, scan and order are always part of it, which keeps the names unique;
// the other settings appear only when they differ from the default. Changing the format also
// changes the random data of each case.
std::string CaseName(const Case& c) {
    return std::string(LayoutName(c.layout)) + "_" + (c.form == Form::kPortable ? "portable" : "simd") + "_" +
           KindName(c.kind) + "_scan" + std::to_string(c.scan) + "_order" + std::to_string(c.order) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.edgeFlag ? "" : "_offset") + (c.misalign ? "_mis" + std::to_string(c.misalign) : "");
}
// gtest finds this overload by argument lookup and prints the case name in failures in place of a
// byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// An exact-size raster of random words (2.14: around the video range and its extremes)
// with the macroblock at its bottom-right corner: any read past the raster leaves the buffer.
struct Raster {
    std::vector<uint8_t> bytes;
    // All three are in bytes. field2 is the distance from the first field's first line to the
    // second field's first line; origin is counted from the start of bytes and so already includes
    // the misalignment.
    size_t pitch = 0, field2 = 0, origin = 0;
};
// Builds the raster from the case's geometry first and places the macroblock second. The same rng
// state gives the same raster, so a failing case can be run again with identical data.
Raster MakeRaster(const Case& c, std::mt19937& rng) {
    Raster r;
    r.pitch = c.rowBytes ? c.rowBytes : 4 * static_cast<size_t>(kWidth);
    r.field2 = static_cast<size_t>(kLines / 2) * r.pitch + static_cast<size_t>(c.gap);
    // The size has no slack after the last line. For a packed frame raster with a 16-line
    // macroblock, origin is 16 x 384 + 320 = 6464, and its last line ends at 31 x 384 + 320 + 64 =
    // 12288, exactly the buffer size.
    r.bytes.resize(c.misalign + static_cast<size_t>(kLines) * r.pitch + static_cast<size_t>(c.gap));
    std::uniform_int_distribution<int> any(0, 65535), video(-3000, 19000), extreme(0, 15);
    for (size_t i = 0; i + 1 < r.bytes.size(); i += 2) {
        int w = any(rng);
        // About 15 of 16 words of the 2.14 layout come from -3000..19000, a little beyond the
        // nominal 0..16384. The rest keep the full 16-bit range, so the saturation in Operand is
        // exercised too.
        if (c.layout == Layout::k2_14 && extreme(rng) != 0) w = video(rng);
        Put16(&r.bytes[i], static_cast<uint16_t>(w));
    }
    const bool fields = !(c.scan == 1 || c.scan == 2 || c.scan == 64);
    const int mbLines = c.kind == Kind::k422Mode2 || c.kind == Kind::k411 ? 8 : 16;
    const size_t firstLine = fields ? kLines / 2 - mbLines / 2 : kLines - mbLines;
    // The k411 macroblock is twice as wide and half as high; k411Edge keeps the 16 x 16 shape.
    const size_t mbPixels = c.kind == Kind::k411 ? 32 : 16;
    r.origin = c.misalign + firstLine * r.pitch + 4 * (kWidth - mbPixels);
    return r;
}

// Pixel x of macroblock line l: its luma and the chroma of its pair (raw words).
inmodel::Pixel PixelAt(const Raster& r, const Case& c, int l, int x) {
    // A pair takes 8 bytes and shares one Cb and one Cr, so pixels 2n and 2n + 1 resolve to the
    // same address. LineOffset turns the macroblock line into a byte distance according to the
    // scan.
    const uint8_t* pair = &r.bytes[r.origin + inmodel::LineOffset(c.scan, r.pitch, r.field2, l) + 8 * static_cast<size_t>(x / 2)];
    const bool cf = c.order == 2;
    // The indexes count words within the pair. For order 1 luma sits at 0 and 2, Cb at 1, Cr at 3;
    // for order 2 luma sits at 1 and 3, Cb at 0, Cr at 2.
    return {Get16(pair + 2 * (cf ? (x % 2 ? 3 : 1) : (x % 2 ? 2 : 0))), Get16(pair + 2 * (cf ? 0 : 1)),
            Get16(pair + 2 * (cf ? 2 : 3))};
}

class Yuv16InputBlocks : public ::testing::TestWithParam<Case> {};

// Computes the expected blocks from the raw words through PixelAt and Sample, then lets the
// formatter fill a second area from the same raster and compares all 512 positions. The two paths
// share only the input, so an error in one shows as a mismatch.
TEST_P(Yuv16InputBlocks, GathersTheMacroblockOfTheModel) {
    const Case& c = GetParam();
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    const Raster raster = MakeRaster(c, rng);
    const std::vector<uint8_t> before = raster.bytes;
    // 30583 lies far outside the sample range -127..254. Both areas use it, so a position the
    // formatter leaves unwritten, or writes when the model does not, fails the comparison.
    constexpr int16_t kFill = 0x7777;
    const std::vector<int16_t> expected = inmodel::ModelBlocks(
        c.kind, [&](int l, int x) { return PixelAt(raster, c, l, x); },
        [&](int w, bool luma) { return Sample(c.layout, luma, static_cast<uint16_t>(w), c.edgeFlag); }, kFill);

    auto f = MakeInput(c.layout, c.form);
    ASSERT_NE(f, nullptr);
    const FormatterInfo_t info = MakeInfo(c.kind, c.scan, c.order, c.rowBytes, c.gap);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, kFill);
    BlockPlacementRecord rec = EncodeRecord(c.kind, c.edgeFlag);
    // The pointer given is the macroblock's first byte, not the raster's; pitch, field distance
    // and scan reach the formatter only through Initialize.
    ASSERT_EQ(f->FormatBlocks(raster.bytes.data() + raster.origin, area.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(f->componentsPerPixel, 2);
    // The source has to come through the call unchanged.
    EXPECT_EQ(raster.bytes, before);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(area[static_cast<size_t>(i)], expected[static_cast<size_t>(i)])
            << "block " << i / 64 << " row " << (i % 64) / 8 << " col " << i % 8;
}

// Crosses layout, form, kind, scan and order in full, 280 cases, and spreads the remaining
// settings over them by the running variant number rather than multiplying the count further.
std::vector<Case> BlockCases() {
    std::vector<Case> cases;
    int variant = 0;
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Form form : {Form::kPortable, Form::kSimd})
            for (Kind kind : {Kind::k422Mode2, Kind::k422Mode3, Kind::k420, Kind::k411, Kind::k411Edge})
                for (uint32_t scan : {1u, 2u, 64u, 4u, 128u, 8u, 256u})
                    for (uint32_t order : {1u, 2u}) {
                        ++variant;
                        const bool fields = scan == 4 || scan == 8 || scan == 128 || scan == 256;
                        // Every third variant has lines of 390 bytes, 6 more than packed, and
                        // every fifth uses the level offset. The gap is set only for field scans,
                        // on odd variants. Every fourth variant is shifted by 0 to 12 bytes:
                        // variant 4 by 2 x 4 = 8, variant 28 by 0. Inserting a loop value
                        // renumbers the variants and so moves these settings to other cases.
                        cases.push_back({layout, form, kind, scan, order, variant % 3 == 0 ? 4u * kWidth + 6 : 0u,
                                         fields && variant % 2 ? 14 : 0, variant % 5 == 0 ? 0u : 1u,
                                         static_cast<size_t>(variant % 4 == 0 ? 2 * (variant % 7) : 0)});
                    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllSamplings, Yuv16InputBlocks, ::testing::ValuesIn(BlockCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// ---- Known values ------------------------------------------------------------------------------

// A 4:2:2 50 Mb/s macroblock of one repeated pair (Y0 Y1 = y, Cb, Cr): its luma, Cb and Cr.
struct Samples {
    int y, cb, cr;
};
// Fills a whole 8-line raster with one pair, so every luma, Cb and Cr position holds the same
// input and a single sample of each component is enough to check the conversion. depth, upper and
// lower replace what MakeInfo set, and must be in place before Initialize.
Samples ReadPair(Layout layout, Form form, uint16_t y, uint16_t cb, uint16_t cr, uint32_t edgeFlag,
                 uint8_t depth = 8, uint16_t upper = 254, uint16_t lower = 1) {
    const size_t pitch = 4 * kWidth;
    std::vector<uint8_t> raster(pitch * 8);
    for (size_t i = 0; i < raster.size(); i += 8) {
        Put16(&raster[i], y);
        Put16(&raster[i + 2], cb);
        Put16(&raster[i + 4], y);
        Put16(&raster[i + 6], cr);
    }
    auto f = MakeInput(layout, form);
    FormatterInfo_t info = MakeInfo(Kind::k422Mode2, 1, 1, 0, 0, kWidth, 8);
    info.sampleBits = depth;
    // The limits are stored as two upper/lower pairs; both get the same values, so luma and chroma
    // are clipped alike.
    info.clipLimits[0] = info.clipLimits[2] = upper;
    info.clipLimits[1] = info.clipLimits[3] = lower;
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 0x7777);
    BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, edgeFlag);
    EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
    return {area[0], area[192], area[128]};  // luma block 0, Cb block 3, Cr block 2
}

TEST(Yuv16InputKnown, TenBitWords) {
    struct Row {
        uint16_t word;
        int unsignedSample, offsetSample;
    };
    // The 10-bit value (w >> 6), + 2, >> 2, within 1..254; with edgeFlag 0 less 128.
    const Row rows[] = {{0x8000, 128, 0}, {0xFFC0, 254, 126}, {0x0000, 1, -127}, {0x8040, 128, 0}, {0x8080, 129, 1},
                        {0x807F, 128, 0}, {0x0100, 1, -127},  {0x0200, 2, -126}};
    // The rows include both sides of a rounding step: 0x807F has the 10-bit value 513, and (513 +
    // 2) >> 2 = 128, while 0x8080 has 514 and gives 129.
    for (Form form : {Form::kPortable, Form::kSimd})
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "simd " << (form == Form::kSimd) << " word " << r.word);
            const Samples u = ReadPair(Layout::k10_6, form, r.word, r.word, r.word, 1);
            EXPECT_EQ(u.y, r.unsignedSample);
            EXPECT_EQ(u.cb, r.unsignedSample);
            EXPECT_EQ(u.cr, r.unsignedSample);
            EXPECT_EQ(ReadPair(Layout::k10_6, form, r.word, r.word, r.word, 0).y, r.offsetSample);
        }
}

TEST(Yuv16InputKnown, FixedPointWords) {
    struct Row {
        int16_t word;
        int luma, chroma;
    };
    // Each word is read both as luma and as chroma. For 4096, luma is (897024 + 262176) / 64 =
    // 18112, which rounds to 71, and chroma is (28672 + 65537) / 2 = 47104, which is 184. The two
    // extreme words check saturation at both ends.
    const Row rows[] = {{0, 16, 128},      {16384, 235, 254}, {64, 17, 129},     {8192, 126, 240}, {-8192, 1, 16},
                        {4096, 71, 184},   {-1197, 1, 112},   {-32768, 1, 1},    {32767, 254, 254}};
    for (Form form : {Form::kPortable, Form::kSimd})
        for (const Row& r : rows) {
            SCOPED_TRACE(::testing::Message() << "simd " << (form == Form::kSimd) << " word " << r.word);
            const uint16_t w = static_cast<uint16_t>(r.word);
            const Samples s = ReadPair(Layout::k2_14, form, w, w, w, 1);
            EXPECT_EQ(s.y, r.luma);
            EXPECT_EQ(s.cb, r.chroma);
            EXPECT_EQ(s.cr, r.chroma);
        }
    // With edgeFlag 0 the samples are 128 lower: luma 0 gives -112, chroma 0 gives 0.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        const Samples s = ReadPair(Layout::k2_14, form, 0, 0, 0, 0);
        EXPECT_EQ(s.y, -112);
        EXPECT_EQ(s.cb, 0);
    }
    // Depth 10: luma 32767 keeps 1024 in the portable form (rounded at 6 bits) and the 10-bit
    // code 1023 in the SIMD form (limits opened).
    EXPECT_EQ(ReadPair(Layout::k2_14, Form::kPortable, 32767, 0, 0, 1, 10, 65535, 0).y, 1024);
    // Word 32767 saturates the operand at 65535, and rounding away 6 bits gives (65535 + 32) >> 6
    // = 1024, one above the largest 10-bit code. Limits of 0 and 65535 keep clipping from hiding
    // this difference between the forms.
    EXPECT_EQ(ReadPair(Layout::k2_14, Form::kSimd, 32767, 0, 0, 1, 10, 65535, 0).y, 1023);
    // Depth 10 with edgeFlag 0: both offset by 512 (the 10-bit code of 0.0 luma is 64).
    EXPECT_EQ(ReadPair(Layout::k2_14, Form::kPortable, 0, 0, 0, 0, 10, 65535, 0).y, 64 - 512);
    // Zero luma has the operand 4096, and 4096 >> 6 = 64. It lies far from saturation, so here
    // both forms must agree.
    EXPECT_EQ(ReadPair(Layout::k2_14, Form::kSimd, 0, 0, 0, 0, 10, 65535, 0).y, 64 - 512);
}

// Every 8-bit code written by the output conversion (2.14 words of 256 b, 10-in-16 words
// b << 8) reads back as the code, within the limits 1..254.
TEST(Yuv16InputKnown, EveryEightBitCodeReadsBack) {
    for (Form form : {Form::kPortable, Form::kSimd})
        for (int b = 0; b < 256; ++b) {
            // Only codes 0 and 255 change, to 1 and 254.
            const int want = Clamp(b, 1, 254);
            // Rounding in the two directions need not cancel exactly, only stay within half a
            // code. Code 100 is written as luma word 6284, which reads back as operand 25599
            // rather than 25600 and still rounds to 100.
            const Samples s = ReadPair(Layout::k2_14, form, Luma214Of(b), Chroma214Of(b), Chroma214Of(b), 1);
            ASSERT_EQ(s.y, want) << b;
            ASSERT_EQ(s.cb, want) << b;
            const uint16_t w = static_cast<uint16_t>(b << 8);
            ASSERT_EQ(ReadPair(Layout::k10_6, form, w, w, w, 1).cr, want) << b;
        }
}

TEST(Yuv16InputKnown, OrderTwoReadsChromaFirst) {
    const size_t pitch = 4 * kWidth;
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            std::vector<uint8_t> raster(pitch * 8);
            // Cb, Y0, Cr, Y1 = codes 60, 100, 200, 150.
            const int codes[4] = {60, 100, 200, 150};
            for (size_t i = 0; i < raster.size(); i += 8)
                for (int k = 0; k < 4; ++k) {
                    // With order 2 the luma words are the odd ones. The choice matters for 2.14,
                    // where luma and chroma codes are written with different scales.
                    const bool luma = k % 2 == 1;
                    const uint16_t w = layout == Layout::k10_6 ? static_cast<uint16_t>(codes[k] << 8)
                                                               : (luma ? Luma214Of(codes[k]) : Chroma214Of(codes[k]));
                    Put16(&raster[i + 2 * static_cast<size_t>(k)], w);
                }
            auto f = MakeInput(layout, form);
            const FormatterInfo_t info = MakeInfo(Kind::k422Mode2, 1, 2, 0, 0, kWidth, 8);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> area(512, 0);
            BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 1);
            ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_EQ(area[0], 100);    // Y0
            EXPECT_EQ(area[1], 150);    // Y1
            EXPECT_EQ(area[192], 60);   // Cb
            EXPECT_EQ(area[128], 200);  // Cr
        }
}

// ---- Refusals, fills and calls of several macroblocks -----------------------------------------

TEST(Yuv16InputBlocks, RefusalsTouchNothing) {
    std::vector<uint8_t> raster(4 * size_t(kWidth) * kLines, 0x40);
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(::testing::Message() << LayoutName(layout) << " simd " << (form == Form::kSimd));
            auto f = MakeInput(layout, form);
            std::vector<int16_t> area(512, 5);
            // Compared once at the end of the loop body, so a write by any of the calls before it
            // is caught.
            const std::vector<int16_t> untouched = area;
            BlockPlacementRecord rec = EncodeRecord(Kind::k420, 1);
            // Valid pointers, but no Initialize yet: the missing setup is what gets reported.
            EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterNotReady);
            FormatterInfo_t info = MakeInfo(Kind::k420, 1, 1, 0, 0);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatBlocks(raster.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, nullptr), kFormatterNullPointer);
            EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 0, &rec), kFormatterOk);  // no macroblocks
            // Scan codes without a source geometry.
            for (uint32_t scan : {16u, 32u, 512u, 1024u, 0u, 3u}) {
                info = MakeInfo(Kind::k420, scan, 1, 0, 0);
                // Initialize accepts these scan codes; the refusal comes from FormatBlocks. A
                // caller therefore cannot take a successful Initialize as proof that the scan is
                // supported.
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterUnknownScan) << scan;
            }
            // Sampling codes other than 1, 8 and 32 read nothing.
            info = MakeInfo(Kind::k420, 1, 1, 0, 0);
            info.samplingCode = 2;
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            // Unlike an unknown scan, this sampling code is reported as success, and only the
            // untouched area shows that nothing was done.
            EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_EQ(area, untouched);
        }
}

// A shortened macroblock (partialRow with bottom lines) is filled with 127 and reads only
// its upper rows; a call of several macroblocks reads each 16 pixels on.
TEST(Yuv16InputBlocks, ShortenedAndSeveralMacroblocks) {
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(::testing::Message() << LayoutName(layout) << " simd " << (form == Form::kSimd));
            const Case c{layout, form, Kind::k422Mode3, 1, 1, 0, 0, 1, 0};
            std::mt19937 rng(3);
            Raster raster = MakeRaster(c, rng);
            // Moves the start back by 16 pixels of 4 bytes, so the second macroblock now ends at
            // the raster's corner and an overlong step would leave the buffer.
            raster.origin -= 4 * 16;  // two macroblocks to the corner
            auto f = MakeInput(layout, form);
            FormatterInfo_t info = MakeInfo(c.kind, 1, 1, 0, 0);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> two(1024, 0);
            BlockPlacementRecord rec = EncodeRecord(c.kind, 1);
            ASSERT_EQ(f->FormatBlocks(raster.bytes.data() + raster.origin, two.data(), 0, 2, &rec), kFormatterOk);
            for (int m = 0; m < 2; ++m) {
                std::vector<int16_t> one(512, 0);
                // Each macroblock formatted alone must equal its part of the double call: 64 bytes
                // further in the source, 512 samples further in the output.
                ASSERT_EQ(f->FormatBlocks(raster.bytes.data() + raster.origin + 64 * m, one.data(), 0, 1, &rec), 0);
                EXPECT_TRUE(std::equal(one.begin(), one.end(), two.begin() + 512 * m)) << m;
            }
            info.lineGeometry[2] = 4;  // bottom lines
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            // Shortening takes two settings from different places: the bottom line count goes
            // through Initialize, while partialRow belongs to the placement record and can change
            // from call to call.
            rec.partialRow = 1;
            std::vector<int16_t> cut(512, 0), full(512, 0);
            ASSERT_EQ(f->FormatBlocks(raster.bytes.data() + raster.origin, cut.data(), 0, 1, &rec), kFormatterOk);
            rec.partialRow = 0;
            // Same geometry with partialRow cleared, which supplies the reference for the upper
            // rows.
            ASSERT_EQ(f->FormatBlocks(raster.bytes.data() + raster.origin, full.data(), 0, 1, &rec), kFormatterOk);
            // Rows 0-7 (blocks 0, 1, 4, 6) as read; rows 8-15 (blocks 2, 3, 5, 7) the fill.
            for (int b = 0; b < 8; ++b)
                for (int i = 0; i < 64; ++i) {
                    const bool upper = b == 0 || b == 1 || b == 4 || b == 6;
                    ASSERT_EQ(cut[64 * b + i], upper ? full[64 * b + i] : 127) << b << " " << i;
                }
        }
}

// ---- Line readers ----------------------------------------------------------------------------

// The 16-bit line readers on a raster of exactly representable codes give the planes the
// 8-bit line reader gives on the 8-bit raster of the same codes: same lines, pairing,
// planes and (4:2:0) means.
TEST(Yuv16InputLines, PlanesOfTheEightBitReader) {
    const uint16_t w = 40;  // not a multiple of 16: the SIMD tail runs too
    const uint16_t lines = 8;
    // One line reader setup: planarCode goes into lineLayoutCode and sampling into samplingCode.
    // The portable form is run only with planar code 2 and sampling 1.
    struct Plan {
        Form form;
        uint32_t planarCode, sampling;
    };
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (const Plan plan : {Plan{Form::kPortable, 2, 1}, Plan{Form::kSimd, 2, 1}, Plan{Form::kSimd, 1, 1},
                                Plan{Form::kSimd, 1, 256}})
            for (uint32_t scan : {1u, 4u, 8u})
                for (uint32_t edge : {1u, 0u}) {
                    SCOPED_TRACE(::testing::Message() << LayoutName(layout) << " simd " << (plan.form == Form::kSimd)
                                                      << " planar " << plan.planarCode << " sampling " << plan.sampling
                                                      << " scan " << scan << " edge " << edge);
                    std::mt19937 rng(scan + 10 * edge);
                    const int32_t gap = scan == 1 ? 0 : 8;
                    // The 16-bit raster has 4 spare bytes per line and the 8-bit one has none, 164
                    // against 80 bytes, so a reader that took its pitch from the width would give
                    // different planes.
                    const size_t pitch8 = 2 * w, pitch16 = 4 * w + 4;
                    std::vector<uint8_t> r8(pitch8 * lines + gap / 2), r16(pitch16 * lines + gap);
                    for (size_t line = 0; line < lines; ++line) {
                        const size_t at8 = line * pitch8 + (scan != 1 && line >= lines / 2 ? gap / 2 : 0);
                        const size_t at16 = line * pitch16 + (scan != 1 && line >= lines / 2 ? gap : 0);
                        for (size_t i = 0; i < 2 * size_t(w); ++i) {
                            const uint8_t b = static_cast<uint8_t>(rng());
                            r8[at8 + i] = b;
                            const bool luma = i % 2 == 0;  // order 1
                            const uint16_t word = layout == Layout::k10_6 ? static_cast<uint16_t>(b << 8)
                                                                          : (luma ? Luma214Of(b) : Chroma214Of(b));
                            Put16(&r16[at16 + 2 * i], word);
                        }
                    }
                    const size_t sampleBytes = plan.planarCode == 2 ? 2 : 1;
                    // Room for two components per pixel plus 64 bytes of margin. The margin keeps
                    // its 0xEE fill and is part of the comparison, so a write there by just one of
                    // the readers fails the test.
                    const size_t planeBytes = sampleBytes * (size_t(w) * lines * 2) + 64;
                    // Runs one reader over a raster with everything but layout, pitch and field
                    // gap held equal, and returns the complete plane buffer for comparison.
                    auto run = [&](uint32_t layoutCode, const std::vector<uint8_t>& r, size_t pitch, int32_t fieldGap) {
                        FormatterOptions options(plan.form == Form::kPortable ? 1u : 0u, 0u);
                        std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, layoutCode, 4));
                        FormatterInfo_t info = MakeInfo(Kind::k422Mode2, scan, 1, static_cast<uint32_t>(pitch), fieldGap, w,
                                                        lines);
                        info.samplingCode = plan.sampling;
                        info.lineLayoutCode = plan.planarCode;
                        EXPECT_EQ(f->Initialize(&info), kFormatterOk);
                        std::vector<uint8_t> planes(planeBytes, 0xEE);
                        BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, edge);
                        EXPECT_EQ(f->FormatLines(r.data(), planes.data(), 0, lines, &rec), kFormatterOk);
                        // After the call the formatter must report the line distance it was given,
                        // not one derived from the width.
                        EXPECT_EQ(f->pitch, pitch);
                        return planes;
                    };
                    const uint32_t code = layout == Layout::k10_6 ? kLayoutUShort10_6 : kLayoutUShort2_14;
                    const std::vector<uint8_t> want = run(kLayout8Bit, r8, pitch8, gap / 2);
                    EXPECT_EQ(run(code, r16, pitch16, gap), want);
                }
}

TEST(Yuv16InputLines, ResultCodes) {
    std::vector<uint8_t> raster(4 * 40 * 8, 0), planes(8192, 0);
    BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 1);
    for (Layout layout : {Layout::k10_6, Layout::k2_14}) {
        for (Form form : {Form::kPortable, Form::kSimd}) {
            auto f = MakeInput(layout, form);
            EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterNotReady);
            FormatterInfo_t info = MakeInfo(Kind::k422Mode2, 16, 1, 0, 0, 40, 8);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterUnknownScan);
            info = MakeInfo(Kind::k422Mode2, 1, 1, 0, 0, 40, 8);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatLines(nullptr, planes.data(), 0, 2, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(raster.data(), nullptr, 0, 2, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, nullptr), kFormatterNullPointer);
            // Two pixels share one chroma pair, so an odd width cannot be split into whole pairs.
            // Initialize still accepts it and FormatLines reports it.
            info.frameWidth = 39;
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterBadSize);
        }
        // The remaining refusals are checked on the SIMD form only. One formatter serves all of
        // them, set up again by Initialize for each row.
        auto f = MakeInput(layout, Form::kSimd);
        struct Refusal {
            uint32_t planarCode, sampling, lines;
            FormatterResult result;
        };
        // The first row fails on the planar code, the next two on sampling code 8 under either
        // planar code, and the last on an odd line count of 5 with otherwise accepted settings.
        for (const Refusal r : {Refusal{3, 1, 4, kFormatterBadSampleSize}, Refusal{2, 8, 4, kFormatterBadSampling},
                                Refusal{1, 8, 4, kFormatterBadSampling}, Refusal{1, 1, 5, kFormatterBadSize}}) {
            FormatterInfo_t info = MakeInfo(Kind::k422Mode2, 1, 1, 0, 0, 40, 8);
            info.lineLayoutCode = r.planarCode;
            info.samplingCode = r.sampling;
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, r.lines, &rec), r.result) << r.planarCode;
        }
    }
}

}  // namespace

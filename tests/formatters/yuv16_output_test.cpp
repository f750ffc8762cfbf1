// 16-bit YCbCr output formatters (10 bits in 16 and 2.14), both forms: the layouts' known
// values, every byte of a canary-filled raster against the picture-space model of one
// macroblock (tests/support/macroblock_model.h) packed by the layouts' rules, the SIMD form
// against the portable one, and the line writers against a model of their rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/yuv16/yuv16_output.h"
#include "formatters/yuv8_output.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using namespace mbmodel;

// The two word layouts under test. The value picks the code given to the factory in LayoutCode and
// also the packing rule in Word and LineWord, so a new layout needs a branch in each of these,
// because each one tests for k10_6 and treats anything else as 2.14.
enum class Layout { k10_6, k2_14 };

const char* LayoutName(Layout l) { return l == Layout::k10_6 ? "10in16" : "2.14"; }
uint32_t LayoutCode(Layout l) { return l == Layout::k10_6 ? kLayoutUShort10_6 : kLayoutUShort2_14; }

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Layout layout, Form form) {
    // The first option is what separates the two forms: 1 asks for the portable code, 0 leaves the
    // SIMD code in use. The object is a local, so its address is valid just for the factory call.
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(
        CreateOutputFormatter(&options, LayoutCode(layout), 1, 0, kColorFamilyYUV601));
}

// ---- The layouts' rules ---------------------------------------------------------------------

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Rounds toward minus infinity for a positive b, where C++ division rounds toward zero. This
// matters for operands below the zero level: -4900743 / 4096 is -1196 in C++, but the layout's
// word for operand 0 is -1197, which this gives as -((4900743 + 4095) / 4096).
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
// 2.14 words of a 16-bit operand x (10-bit code x 64).
int Luma214(int64_t x) { return static_cast<int>(FloorDiv(x * 1197 - 4900743, 4096)); }
// The product needs 64 bits: 65280 x 37449 is 2444670720, above the largest 32-bit int. Operand
// 32768 leaves 61440 / 131072, which floors to 0, so mid-scale chroma becomes the zero word.
int Chroma214(int64_t x) { return static_cast<int>(FloorDiv(x * 37449 - 1227067392, 131072)); }

// Word of a decoded sample s: operand 4 s with s saturated to 0..16383; the SIMD form limits
// the 10-in-16 word to 256..65279 and takes the 2.14 operand as 2 t, t = 2 s limited to
// 256..65279.
uint16_t Word(Layout l, Form f, bool luma, int s) {
    // Saturation comes before the scaling, so the largest operand is 4 x 16383 = 65532 and still
    // fits 16 bits. A negative sample becomes 0 and does not wrap to a large unsigned word.
    const int c = Clamp(s, 0, 16383);
    if (l == Layout::k10_6) return static_cast<uint16_t>(f == Form::kPortable ? 4 * c : Clamp(4 * c, 256, 65279));
    // Here the low limit is the one that acts, since 2 c is at most 32766. Any sample below 128 is
    // raised to t = 256 and so to operand 512: sample 0 gives luma -1047 in the SIMD form against
    // -1197 in the portable one.
    const int x = f == Form::kPortable ? 4 * c : 2 * Clamp(2 * c, 256, 65279);
    return static_cast<uint16_t>(luma ? Luma214(x) : Chroma214(x));
}

// Stores the low byte first, one byte at a time, so the expected words do not depend on the host's
// byte order and the destination may be an odd address, as in the cases with an odd misalign.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// Reads back without sign. Callers testing 2.14 words must cast the result to int16_t, or a word
// such as -1197 compares as 64339.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Word positions of Y0, Cb, Y1, Cr: order 2 Cb Y0 Cr Y1, any other Y0 Cb Y1 Cr.
void PutPairWords(uint8_t* px, uint32_t order, uint16_t y0, uint16_t cb, uint16_t y1, uint16_t cr) {
    PutPairElements<uint16_t>(px, order, y0, cb, y1, cr);
}

// ---- Block writer cases -------------------------------------------------------------------------

constexpr uint16_t kWidth = 96;
// The raster has room for more than one macroblock writes, in width and in height, so the
// surroundings of the macroblock stay as canary bytes and a write beyond its area shows up in the
// comparison.
constexpr uint16_t kLines = 40;

// One block writer run. The fields are filled by position in AllCases, so their order is part of
// the interface. Family has a default of 4 and is given just by the colour conversion cases, which
// pass 8.
struct Case {
    Layout layout;
    Form form;
    Kind kind;
    uint32_t divisor;
    uint32_t scan;
    uint32_t order;
    uint32_t rowBytes;  // 0: derived from the width
    int32_t gap;
    size_t misalign;
    uint32_t family = 4;
};

// The name serves as the test's name, the trace text and the source of the random seed. It must be
// unique, because GoogleTest refuses duplicate parameter names. Misalign is left out, which works
// because no two cases differ in misalign alone.
std::string CaseName(const Case& c) {
    std::string n = std::string(LayoutName(c.layout)) + "_" + (c.form == Form::kPortable ? "portable" : "simd") + "_" +
                    KindName(c.kind) + "_div" + std::to_string(c.divisor) + "_scan" + std::to_string(c.scan) +
                    "_order" + std::to_string(c.order) + (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") +
                    (c.gap ? "_gap" + std::to_string(c.gap) : "") + (c.family == 8 ? "_709" : "");
    // GoogleTest accepts letters, digits and underscores in a parameter name, so the dot of "2.14"
    // has to go.
    for (char& ch : n)
        if (ch == '.') ch = '_';
    return n;
}
// GoogleTest finds this overload by argument lookup and prints the case's name in failure messages
// in place of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// The line count is kLines for each caller, even those that pass a width of 720 and supply a
// buffer holding just the lines that one macroblock covers.
FormatterInfo_t MakeInfo(Kind kind, uint32_t divisor, uint32_t scan, uint32_t order, uint32_t rowBytes, int32_t gap,
                         uint32_t family, uint16_t width = kWidth) {
    return BlockInfo(kind, divisor, scan, order, rowBytes, gap, family, width, kLines);
}

// The raster the case's formatter leaves, from the model picture and the layout's rules.
std::vector<uint8_t> ExpectedRaster(const Case& c, const Raster& raster, const Picture& pic) {
    // Starting from a copy of the canary-filled raster means that bytes no word is assigned to
    // keep the canary in the expectation. Row padding, skipped lines and the margins are therefore
    // compared as well as the picture.
    std::vector<uint8_t> expected = raster.bytes;
    // The loop below only reads through pm. RunCase passes a const object, so modifying the
    // picture here would be undefined behaviour.
    Picture& pm = const_cast<Picture&>(pic);
    for (int l = 0; l < pic.lines; ++l) {
        size_t off = 0;
        // A picture line for which LineOffset returns false has no place in the raster under this
        // scan code and divisor, and its bytes must stay untouched.
        if (!LineOffset(c.scan, c.divisor, raster, l, off)) continue;
        // One step is a pair of pixels, four 16-bit words or 8 bytes. Pair q takes luma samples 2q
        // and 2q + 1 and shares chroma sample q, so at q = 3 pixels 6 and 7 land 24 bytes into the
        // line.
        for (int q = 0; q < pic.width / 2; ++q)
            PutPairWords(&expected[raster.destOffset + off + 8 * static_cast<size_t>(q)], c.order,
                         Word(c.layout, c.form, true, pm.Y(l, 2 * q)), Word(c.layout, c.form, false, pm.Cb(l, q)),
                         Word(c.layout, c.form, true, pm.Y(l, 2 * q + 1)), Word(c.layout, c.form, false, pm.Cr(l, q)));
    }
    return expected;
}

// Builds one random macroblock and takes it along two paths: BuildArea and the real formatter on
// one side, ModelPicture and ExpectedRaster on the other. The default ranges reach below 0 and
// above 16383 for luma and chroma, so the saturation in Word is exercised at both ends.
void RunCase(const Case& c, int lumaLo = -1000, int lumaHi = 17500, int chromaLo = -3000, int chromaHi = 20000) {
    SCOPED_TRACE(CaseName(c));
    // Seeding from the name gives each case its own data, independent of which other cases run.
    // The standard does not fix the values of std::hash, so the samples may differ between
    // standard libraries.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    const Macroblock mb = MakeMacroblock(c.kind, c.divisor, rng, lumaLo, lumaHi, chromaLo, chromaHi);
    std::vector<int16_t> area = BuildArea(mb, c.kind, c.divisor, c.form);
    const Picture pic = ModelPicture(mb, c.kind, c.divisor, c.form, c.family == 8);

    Raster raster = mbmodel::MakeRaster(kWidth, kLines, 4, c.divisor, c.rowBytes, c.gap, c.misalign);
    // This has to come before FormatBlocks. ExpectedRaster copies the raster's present bytes, and
    // after the call these would contain the formatter's own output, so a stray write would be
    // expected as well as found.
    const std::vector<uint8_t> expected = ExpectedRaster(c, raster, pic);

    auto f = MakeFormatter(c.layout, c.form);
    ASSERT_NE(f, nullptr);
    const FormatterInfo_t info = MakeInfo(c.kind, c.divisor, c.scan, c.order, c.rowBytes, c.gap, c.family);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec = DecodeRecord(c.kind);
    ASSERT_EQ(f->FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(rec.singleBuffer, 0);
    ExpectSameBytes(expected, raster.bytes, raster.destOffset);
}

// Yields 208 cases: for each of the 16 combinations of layout, form and kind, seven full-size
// scans, four reduced ones and two colour conversions. The running variant number spreads orders,
// row bytes, gaps and offsets over them without a full cross product.
std::vector<Case> AllCases() {
    std::vector<Case> cases;
    int variant = 0;
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Form form : {Form::kPortable, Form::kSimd})
            for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
                for (uint32_t scan : {1u, 4u, 8u, 16u, 32u, 64u, 256u}) {
                    ++variant;
                    // Orders 1, 2 and 3 (Y0 Cb Y1 Cr), row bytes that break 16-byte alignment,
                    // gaps and unaligned destinations.
                    const uint32_t order = 1u + static_cast<uint32_t>(variant % 3);
                    // Every fourth variant gets 4 x 96 + 6 = 390 bytes a row, which is 6 past a
                    // multiple of 16, so the alignment of a row's start changes from row to row.
                    const uint32_t rowBytes = variant % 4 == 0 ? 4 * kWidth + 6 : 0;
                    const bool twoFields = scan == 4 || scan == 8 || scan == 256;
                    // The conditional applies to the whole condition: a gap of 10 is used when the
                    // scan is 4, 8 or 256 and the variant is odd, otherwise 0.
                    const int32_t gap = twoFields && variant % 2 ? 10 : 0;
                    cases.push_back({layout, form, kind, 1, scan, order, rowBytes, gap, static_cast<size_t>(variant % 5)});
                }
                for (uint32_t divisor : {2u, 4u})
                    for (uint32_t scan : {16u, 32u}) {
                        ++variant;
                        // The reduced row is 4 x 96 / divisor bytes wide, and the extra 2 bytes
                        // break its alignment: 194 for divisor 2 and 98 for divisor 4.
                        const uint32_t rowBytes = variant % 3 == 0 ? 4 * kWidth / divisor + 2 : 0;
                        cases.push_back({layout, form, kind, divisor, scan, 1u + static_cast<uint32_t>(variant % 2), rowBytes, 0,
                                         static_cast<size_t>(variant % 7)});
                    }
                // Rec.601 -> Rec.709 at each size.
                cases.push_back({layout, form, kind, 1, 1, 1, 0, 0, 0, 8});
                cases.push_back({layout, form, kind, 2, 16, 2, 0, 0, 3, 8});
            }
    return cases;
}

class Yuv16OutputRaster : public ::testing::TestWithParam<Case> {};

TEST_P(Yuv16OutputRaster, WritesExactlyTheModelWords) {
    const Case& c = GetParam();
    // The luma limit 16320 is 255 x 64, the top of the 8-bit grid. Chroma still runs past both
    // ends of 0..16383, so its saturation is tested together with the conversion.
    if (c.family == 8) RunCase(c, 0, 16320, -2000, 18000);  // luma as the inverse transforms leave it
    else RunCase(c);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, Yuv16OutputRaster, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// ---- Known values ---------------------------------------------------------------------------------

// One 4:2:2 macroblock (50 Mb/s, 16 x 8) of luma ys and chroma cs, scan 1, into a 720-pixel
// raster of exactly its eight lines; returns the first pair's words in Y0 Cb Y1 Cr order.
struct PairWordsOut {
    int y0, cb, y1, cr;
};
// Filling the whole macroblock with one luma and one chroma value makes the result independent of
// block order and of chroma preparation, so the returned words show the packing rule alone.
PairWordsOut FirstPair(Layout layout, Form form, int16_t ys, int16_t cs, uint32_t order = 1) {
    auto f = MakeFormatter(layout, form);
    FormatterInfo_t info = MakeInfo(Kind::k422, 1, 1, order, 0, 0, 4, 720);
    // The checks are EXPECT and not ASSERT because GoogleTest's fatal assertions can be used just
    // in functions returning void.
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    // Room for eight blocks of 64 coefficients. This 4:2:2 macroblock fills the first four, and
    // the rest stay zero.
    std::vector<int16_t> area(512, 0);
    for (int i = 0; i < 128; ++i) area[static_cast<size_t>(i)] = ys;      // luma blocks 0, 1
    for (int i = 128; i < 256; ++i) area[static_cast<size_t>(i)] = cs;    // chroma blocks 2, 3
    std::vector<uint8_t> raster(2880 * 8, 0xEE);
    BlockPlacementRecord rec = DecodeRecord(Kind::k422);
    EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    // Maps Y0, Cb, Y1, Cr to their word positions in the raster. Order 2 stores Cb Y0 Cr Y1, so Y0
    // is read from word 1, Cb from 0, Y1 from 3 and Cr from 2; other orders read straight through.
    const int p[4] = {order == 2 ? 1 : 0, order == 2 ? 0 : 1, order == 2 ? 3 : 2, order == 2 ? 2 : 3};
    auto word = [&](int i) {
        const uint16_t w = Get16(&raster[2 * static_cast<size_t>(p[i])]);
        // 2.14 words are signed, so they are sign-extended before comparison. 10-in-16 words are
        // unsigned, and a sign extension would turn 65279 into -257.
        return layout == Layout::k2_14 ? static_cast<int>(static_cast<int16_t>(w)) : static_cast<int>(w);
    };
    return {word(0), word(1), word(2), word(3)};
}

TEST(Yuv16OutputKnown, TenBitWordsOfBothForms) {
    struct Row {
        int16_t sample;
        int portable, simd;
    };
    // 4 s: the 8-bit value in the top byte; the SIMD form keeps codes 1..254. Samples outside
    // 0..16383 are saturated first (a negative chroma does not wrap to the top).
    const Row rows[] = {{16320, 65280, 65279}, {0, 0, 256},      {64, 256, 256},     {8192, 32768, 32768},
                        {-64, 0, 256},         {16384, 65532, 65279}, {-32768, 0, 256}, {32767, 65532, 65279}};
    // In this layout luma and chroma follow the same rule, so one expected word per form is
    // enough. The portable form is checked at Y0 and Cr and the SIMD form at Y1 and Cb.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sample);
        const PairWordsOut p = FirstPair(Layout::k10_6, Form::kPortable, r.sample, r.sample);
        const PairWordsOut s = FirstPair(Layout::k10_6, Form::kSimd, r.sample, r.sample);
        EXPECT_EQ(p.y0, r.portable);
        EXPECT_EQ(p.cr, r.portable);
        EXPECT_EQ(s.y1, r.simd);
        EXPECT_EQ(s.cb, r.simd);
    }
}

TEST(Yuv16OutputKnown, FixedPointWordsOfBothForms) {
    struct Row {
        int16_t sample;
        int lumaPortable, chromaPortable, lumaSimd, chromaSimd;
    };
    // The sample is 64 times the 8-bit code. Code 16 (1024) gives luma 0, and code 235 (15040)
    // gives 16384, which is 1.0 in 2.14. The first two rows and the -64 row show the SIMD floor,
    // where samples below 128 get the words of 128; at the top the two forms agree.
    const Row rows[] = {
        {0, -1197, -9362, -1047, -9216},       {64, -1122, -9289, -1047, -9216},
        {128, -1047, -9216, -1047, -9216},     {1024, 0, -8192, 0, -8192},
        {8192, 8379, 0, 8379, 0},              {15040, 16384, 7826, 16384, 7826},
        {15360, 16758, 8192, 16758, 8192},     {16320, 17880, 9289, 17880, 9289},
        {-64, -1197, -9362, -1047, -9216},     {16383, 17954, 9361, 17954, 9361},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sample);
        for (uint32_t order : {1u, 2u}) {
            const PairWordsOut p = FirstPair(Layout::k2_14, Form::kPortable, r.sample, r.sample, order);
            const PairWordsOut s = FirstPair(Layout::k2_14, Form::kSimd, r.sample, r.sample, order);
            EXPECT_EQ(p.y0, r.lumaPortable);
            EXPECT_EQ(p.y1, r.lumaPortable);
            EXPECT_EQ(p.cb, r.chromaPortable);
            EXPECT_EQ(p.cr, r.chromaPortable);
            EXPECT_EQ(s.y0, r.lumaSimd);
            EXPECT_EQ(s.cr, r.chromaSimd);
        }
    }
}

TEST(Yuv16OutputKnown, FixedPointConversionsOfOperands) {
    // Operand (10-bit code x 64) -> luma word / chroma word, from the layout's anchor table.
    struct Row {
        uint16_t x;
        int luma, chroma;
    };
    // The same table checks the production functions and this file's Luma214 and Chroma214, so an
    // error shared by the model and the formatter cannot pass unnoticed at these points.
    const Row rows[] = {{0, -1197, -9362},       {256, -1122, -9289},    {4096, 0, -8192},
                        {32768, 8379, 0},        {60160, 16384, 7826},   {61440, 16758, 8192},
                        {65216, 17862, 9271},    {65280, 17880, 9289},   {65535, 17955, 9362}};
    for (const Row& r : rows) {
        // Both words start with a value that is not in the table, so a conversion that wrote
        // nothing would fail.
        int16_t out[2] = {0x5A5A, 0x5A5A};
        yuv16::LumaTo2_14(r.x, out);
        yuv16::ChromaTo2_14(r.x, out + 1);
        EXPECT_EQ(out[0], r.luma) << r.x;
        EXPECT_EQ(out[1], r.chroma) << r.x;
        EXPECT_EQ(Luma214(r.x), r.luma);
        EXPECT_EQ(Chroma214(r.x), r.chroma);
    }
    // The SIMD conversions on half operands agree with the scalar ones over the whole range.
    for (uint32_t t0 = 0; t0 < 32768; t0 += 8) {
        // The 16-byte alignment is required by _mm_load_si128 and _mm_store_si128, which fault on
        // unaligned addresses.
        alignas(16) int16_t t[8], luma[8], chroma[8];
        for (int i = 0; i < 8; ++i) t[i] = static_cast<int16_t>(t0 + static_cast<uint32_t>(i));
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(t));
        _mm_store_si128(reinterpret_cast<__m128i*>(luma), yuv16::LumaTo2_14Half(v));
        _mm_store_si128(reinterpret_cast<__m128i*>(chroma), yuv16::ChromaTo2_14Half(v));
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(luma[i], Luma214(2 * t[i])) << t[i];
            ASSERT_EQ(chroma[i], Chroma214(2 * t[i])) << t[i];
        }
    }
}

// The 4:1:1 row widening and the 4:2:0 column interpolation of the chroma preparation, as
// 2.14 words, in both forms (each with its own inverse transforms' block arrangement).
TEST(Yuv16OutputKnown, PreparedChromaRowAndColumn) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(form == Form::kPortable ? "portable" : "simd");
        // Takes an 8-bit chroma code, scales it by 64 to a decoded sample and gives the 2.14 word
        // of this form, so the tables below can be written in plain codes. Code 0 becomes the
        // floor word -9216 in the SIMD form.
        auto chromaWord = [form](int v8) { return static_cast<int16_t>(Word(Layout::k2_14, form, false, 64 * v8)); };
        // 4:1:1: a Cr row of 10, 20, ..., 80 on every row.
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge}) {
            std::mt19937 rng(1);
            // Equal lower and upper bounds make the macroblock flat at 8192, the neutral chroma
            // level. The loop after it then overwrites the Cr block alone.
            Macroblock mb = MakeMacroblock(kind, 1, rng, 8192, 8192, 8192, 8192);
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k) mb.chroma[0][static_cast<size_t>(8 * r + k)] = 64 * 10 * (k + 1);
            std::vector<int16_t> area = BuildArea(mb, kind, 1, form);
            auto f = MakeFormatter(Layout::k2_14, form);
            const FormatterInfo_t info = MakeInfo(kind, 1, 1, 1, 0, 0, 4, 720);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<uint8_t> raster(2880 * 16, 0);
            BlockPlacementRecord rec = DecodeRecord(kind);
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
            // The wide macroblock: 16 pairs on line 0; the edge one: 8 on line 0, 8 on line 8.
            const int wide[16] = {10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70, 75, 80, 80};
            // The edge macroblock splits each row into two halves of four samples that are widened
            // separately. Pair 7 therefore repeats 40 where the wide form gives 45, because sample
            // 50 belongs to the lower half.
            const int edge[16] = {10, 15, 20, 25, 30, 35, 40, 40, 50, 55, 60, 65, 70, 75, 80, 80};
            for (int q = 0; q < 16; ++q) {
                // Rows are 2880 bytes (720 pixels of 4 bytes). Pairs 8 to 15 of the edge
                // macroblock begin again at the left, eight lines down. The read adds 6 because Cr
                // is the fourth word in order 1.
                const size_t at = kind == Kind::k411Wide ? 8 * static_cast<size_t>(q)
                                                         : (q < 8 ? 8 * q : 8 * 2880 + 8 * (q - 8));
                const int want = kind == Kind::k411Wide ? wide[q] : edge[q];
                EXPECT_EQ(static_cast<int16_t>(Get16(&raster[at + 6])), chromaWord(want)) << KindName(kind) << " " << q;
            }
        }
        // 4:2:0: a chroma column R0..R7 = 0, 80, 16, 96, 32, 112, 48, 128 in Cr and in Cb.
        std::mt19937 rng(2);
        Macroblock mb = MakeMacroblock(Kind::k420, 1, rng, 8192, 8192, 8192, 8192);
        // Odd rows lie 80 above the even rows before them, so a mean taken across neighbouring
        // rows would stand out: rows 0 and 1 would give 40, while the same-parity rows 0 and 2
        // give 8.
        const int column[8] = {0, 80, 16, 96, 32, 112, 48, 128};
        for (int comp = 0; comp < 2; ++comp)
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k) mb.chroma[comp][static_cast<size_t>(8 * r + k)] = 64 * column[r];
        std::vector<int16_t> area = BuildArea(mb, Kind::k420, 1, form);
        auto f = MakeFormatter(Layout::k2_14, form);
        const FormatterInfo_t info = MakeInfo(Kind::k420, 1, 1, 1, 0, 0, 4, 720);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<uint8_t> raster(2880 * 16, 0);
        BlockPlacementRecord rec = DecodeRecord(Kind::k420);
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        const int cr[16] = {0, 80, 8, 88, 16, 96, 24, 104, 32, 112, 40, 120, 48, 128, 48, 128};
        const int cb[16] = {0, 80, 0, 80, 8, 88, 16, 96, 24, 104, 32, 112, 40, 120, 48, 128};
        for (int l = 0; l < 16; ++l) {
            EXPECT_EQ(static_cast<int16_t>(Get16(&raster[2880 * static_cast<size_t>(l) + 6])), chromaWord(cr[l])) << l;
            EXPECT_EQ(static_cast<int16_t>(Get16(&raster[2880 * static_cast<size_t>(l) + 2])), chromaWord(cb[l])) << l;
        }
    }
}

// ---- Refusals and the twin forms ------------------------------------------------------------------

TEST(Yuv16OutputBlocks, RefusalsWriteNothing) {
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(std::string(LayoutName(layout)) + (form == Form::kPortable ? " portable" : " simd"));
            std::vector<int16_t> area(512, 4096);
            // The input is compared at the end too, because a refusal has to come before any
            // preparation of the coefficients as well as before any write to the raster.
            const std::vector<int16_t> original = area;
            Raster raster = mbmodel::MakeRaster(kWidth, kLines, 4, 1, 0, 0, 0);
            const std::vector<uint8_t> before = raster.bytes;
            uint8_t* dest = raster.bytes.data() + raster.destOffset;
            BlockPlacementRecord rec = DecodeRecord(Kind::k420);
            auto f = MakeFormatter(layout, form);
            EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterNotReady);
            // Reduced sizes walk only the one-field scan codes; other divisors have no walk.
            struct Refused {
                uint32_t divisor, scan;
            };
            // Initialize accepts each of these combinations; the refusal comes from FormatBlocks.
            // The same formatter is initialised again for each entry, so a rejected setting must
            // not stop a later valid one from working.
            for (const Refused r : {Refused{2, 1}, Refused{4, 4}, Refused{2, 8}, Refused{3, 16}, Refused{0, 1}}) {
                const FormatterInfo_t info = MakeInfo(Kind::k420, r.divisor, r.scan, 1, 0, 0, 8);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterNotSupported) << r.divisor << " " << r.scan;
            }
            const FormatterInfo_t info = MakeInfo(Kind::k420, 1, 1, 1, 0, 0, 4);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatBlocks(nullptr, dest, 0, 1, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
            EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, nullptr), kFormatterNullPointer);
            // A count of zero with valid pointers is a success that does nothing, not an error.
            EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 0, &rec), kFormatterOk);  // no macroblocks
            EXPECT_EQ(area, original);
            EXPECT_EQ(raster.bytes, before);
        }
}

// A call of several macroblocks writes each one macroblock advance on, each prepared.
TEST(Yuv16OutputBlocks, MacroblocksOfACallFollowEachOther) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::mt19937 rng(7);
        const Case c{Layout::k2_14, form, Kind::k420, 1, 1, 2, 0, 0, 0};
        Raster raster = mbmodel::MakeRaster(kWidth, kLines, 4, 1, 0, 0, 0);
        std::vector<uint8_t> expected = raster.bytes;
        std::vector<int16_t> area;
        // Each round adds one macroblock to the expectation. The raster copy carries the words
        // expected so far and a destination moved on by 64 bytes (16 pixels of 4 bytes), so
        // ExpectedRaster lays the next macroblock beside the earlier ones.
        for (int m = 0; m < 3; ++m) {
            const Macroblock mb = MakeMacroblock(c.kind, 1, rng, 0, 16320, 0, 16320);
            const std::vector<int16_t> a = BuildArea(mb, c.kind, 1, form);
            // The areas are joined without padding, so the length BuildArea returns has to equal
            // the step the formatter takes from one macroblock's coefficients to the next.
            area.insert(area.end(), a.begin(), a.end());
            Raster shifted = raster;
            shifted.destOffset += 64 * static_cast<size_t>(m);
            shifted.bytes = expected;
            expected = ExpectedRaster(c, shifted, ModelPicture(mb, c.kind, 1, form, false));
        }
        auto f = MakeFormatter(c.layout, form);
        const FormatterInfo_t info = MakeInfo(c.kind, 1, 1, 2, 0, 0, 4);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        BlockPlacementRecord rec = DecodeRecord(c.kind);
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 3, &rec), kFormatterOk);
        ExpectSameBytes(expected, raster.bytes, raster.destOffset);
    }
}

// The same decoded macroblocks (each form's block arrangement of them, samples on the 8-bit
// grid where both preparations agree) give the same words in both forms but for the SIMD
// limits: 10-in-16 words within 256..65279, 2.14 words of samples below 128 those of 128.
TEST(Yuv16OutputBlocks, SimdMatchesPortableButForItsLimits) {
    std::mt19937 rng(11);
    const int iterations = 40;
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422})
            for (uint32_t divisor : {1u, 2u, 4u}) {
                if (kind == Kind::k420 && divisor != 1) continue;  // the preparations' reduced means differ
                for (int it = 0; it < iterations; ++it) {
                    Macroblock mb = MakeMacroblock(kind, divisor, rng, 0, 255, 0, 255);
                    for (auto* plane : {&mb.luma[0], &mb.luma[1], &mb.luma[2], &mb.luma[3], &mb.chroma[0], &mb.chroma[1]})
                        for (int& v : *plane) v *= 64;
                    // Reduced sizes are refused with scan 1, so they use the one-field code 16.
                    const uint32_t scan = divisor == 1 ? 1 : 16;
                    std::vector<uint8_t> out[2];
                    for (Form form : {Form::kPortable, Form::kSimd}) {
                        std::vector<int16_t> area = BuildArea(mb, kind, divisor, form);
                        Raster raster = mbmodel::MakeRaster(kWidth, kLines, 4, divisor, 0, 0, 0);
                        auto f = MakeFormatter(layout, form);
                        const FormatterInfo_t info = MakeInfo(kind, divisor, scan, 1, 0, 0, 4);
                        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                        BlockPlacementRecord rec = DecodeRecord(kind);
                        ASSERT_EQ(f->FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 1, &rec), 0);
                        // Index 0 holds the portable raster and index 1 the SIMD one; the
                        // comparison below relies on this.
                        out[form == Form::kSimd] = raster.bytes;
                    }
                    // These are the words of the lowest operands the SIMD form lets through: 256
                    // in 10 in 16, and in 2.14 operand 512, which gives luma -1047 and chroma
                    // -9216.
                    const int lumaFloor = layout == Layout::k10_6 ? 256 : -1047;
                    const int chromaFloor = layout == Layout::k10_6 ? 256 : -9216;
                    for (size_t i = 0; i + 1 < out[0].size(); i += 2) {
                        // Counts words from the start of the buffer, margin included. Luma and
                        // chroma are told apart correctly just while the destination offset and
                        // the row length are multiples of 4.
                        const bool luma = (i / 2) % 2 == 0;  // order 1: Y0 Cb Y1 Cr
                        int p = Get16(&out[0][i]), s = Get16(&out[1][i]);
                        if (layout == Layout::k2_14) p = static_cast<int16_t>(p), s = static_cast<int16_t>(s);
                        if (out[0][i] == out[1][i] && out[0][i + 1] == out[1][i + 1]) continue;
                        const int floor = luma ? lumaFloor : chromaFloor;
                        // A difference is accepted just where the portable word lies outside the
                        // SIMD limits. In 10 in 16, code 255 gives 65280 and must appear as 65279;
                        // in 2.14, only the floor applies, so luma -1197 must appear as -1047.
                        const int limited = layout == Layout::k10_6 ? Clamp(p, 256, 65279) : (p < floor ? floor : p);
                        ASSERT_EQ(s, limited) << KindName(kind) << " div " << divisor << " byte " << i;
                    }
                }
            }
}

// ---- Line writers -------------------------------------------------------------------------------

using yuv8lines_test::GuardedRaster;
using yuv8lines_test::RandomPlane;

// Unlike MakeFormatter, this returns a formatter on which FormatLines can be called at once. In
// the tests below, sampling 1 selects 4:2:2 lines and 256 selects 4:2:0 lines.
std::unique_ptr<CDCTOutputFormatter> MakeLineFormatter(Layout layout, Form form, uint16_t width, uint32_t sampling,
                                                       uint32_t order, uint32_t family, int32_t rowBytes = 0,
                                                       uint32_t divisor = 1) {
    return yuv8lines_test::MakeLineOutput(LayoutCode(layout), form == Form::kPortable, width, sampling, order, family,
                                          rowBytes, divisor);
}

// Word of an 8-bit line sample: v x 256 as the operand; the SIMD form limits v to 1..254 in
// its groups of 32 pixels and the operand to 256..65279 in the tail.
uint16_t LineWord(Layout l, Form f, bool group, bool luma, int v) {
    int x = 256 * v;
    // The two limits differ at the top. Code 255 becomes 254 x 256 = 65024 inside a group but
    // 65279 in the tail, which in 2.14 luma gives 17805 and 17880.
    if (f == Form::kSimd) x = group ? 256 * Clamp(v, 1, 254) : Clamp(x, 256, 65279);
    // The 10-in-16 tail of the SIMD form is written without limits, so code 0 stays 0 and 255
    // gives 65280 there, while the groups give 256 and 65024.
    if (l == Layout::k10_6) return static_cast<uint16_t>(f == Form::kSimd && !group ? 256 * v : x);
    return static_cast<uint16_t>(luma ? Luma214(x) : Chroma214(x));
}

TEST(Yuv16OutputLines, KnownValuesOfGroupsAndTails) {
    struct Row {
        Layout layout;
        Form form;
        int v;
        int group, tail;  // luma word inside the groups and in the tail
    };
    // The two columns differ just in three SIMD rows. In 2.14 code 0 gives -1122 in both places,
    // because both limits raise the operand to 256; that is lower than the block writer's floor of
    // -1047, which comes from operand 512.
    const Row rows[] = {
        {Layout::k2_14, Form::kPortable, 0, -1197, -1197}, {Layout::k2_14, Form::kPortable, 255, 17880, 17880},
        {Layout::k2_14, Form::kSimd, 0, -1122, -1122},     {Layout::k2_14, Form::kSimd, 255, 17805, 17880},
        {Layout::k10_6, Form::kPortable, 0, 0, 0},         {Layout::k10_6, Form::kPortable, 255, 65280, 65280},
        {Layout::k10_6, Form::kSimd, 0, 256, 0},           {Layout::k10_6, Form::kSimd, 255, 65024, 65280},
    };
    for (const Row& r : rows) {
        const uint16_t w = 720;  // 22 groups of 32 pixels and a 16-pixel tail
        auto f = MakeLineFormatter(r.layout, r.form, w, 1, 1, 4);
        std::vector<uint8_t> y(w, static_cast<uint8_t>(r.v)), c(w / 2, 128);
        GuardedRaster out(4 * w);
        ASSERT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), kFormatterOk);
        auto word = [&](size_t pixel) {
            const uint16_t v = Get16(out.data() + 4 * pixel);
            return r.layout == Layout::k2_14 ? static_cast<int>(static_cast<int16_t>(v)) : static_cast<int>(v);
        };
        // Pixels 0 and 703 are the ends of the grouped part (22 x 32 = 704 pixels), and 704 and
        // 719 the ends of the tail, so a boundary in the wrong place fails one of the four checks.
        EXPECT_EQ(word(0), r.group) << LayoutName(r.layout) << " " << r.v;
        EXPECT_EQ(word(703), r.group);
        EXPECT_EQ(word(704), r.tail);
        EXPECT_EQ(word(719), r.tail);
        EXPECT_TRUE(out.GuardsIntact());
    }
}

// Every word of 4:2:2 lines against the rules, with Rec.601 -> Rec.709 (the 8-bit line
// conversion model) in both forms, several lines a call.
TEST(Yuv16OutputLines, LinesAreTheModelWords) {
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (const yuv8lines_test::LineCase& c : yuv8lines_test::LineCases()) {
            SCOPED_TRACE(::testing::Message() << LayoutName(layout) << " " << c);
            const Form form = c.portable ? Form::kPortable : Form::kSimd;
            const uint32_t family = c.family, order = c.order;
            const uint16_t w = c.width;
            const uint32_t lines = 3;
            // The 12 spare bytes of each row belong to no pixel. They keep the canary in the
            // expectation, so a writer that ran past the width would be caught.
            const int32_t rowBytes = 4 * w + 12;
            auto f = MakeLineFormatter(layout, form, w, 1, order, family, rowBytes);
            const yuv8lines_test::PlanarLines in(w, lines, 1);
            BlockPlacementRecord rec;
            rec.lineInterleave = 1;
            GuardedRaster out(size_t(rowBytes) * lines, 2);
            std::vector<uint8_t> expect(out.size(), yuv8lines_test::kCanary);
            in.ForEachPair(family, [&](uint32_t k, int j, int y0, int b, int y1, int r) {
                // A pair counts as grouped when its first pixel lies below the last multiple of 32
                // in the width. Since 32 is even, no pair straddles the boundary. LineWord ignores
                // the flag for the portable form.
                const bool group = 2 * j < (w / 32) * 32;
                PutPairWords(&expect[k * rowBytes + 8 * j], order, LineWord(layout, form, group, true, y0),
                             LineWord(layout, form, group, false, b), LineWord(layout, form, group, true, y1),
                             LineWord(layout, form, group, false, r));
            });
            ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, lines, &rec),
                      kFormatterOk);
            EXPECT_TRUE(yuv8lines_test::SameBytes(out, expect));
        }
}

// 4:2:0 lines follow the 8-bit writer's line plans: the SIMD words are the 8-bit SIMD
// writer's bytes x 256 (10 in 16) or their 2.14 words; the portable form writes the same
// for samples within 1..254.
TEST(Yuv16OutputLines, FourTwoZeroLinesFollowTheEightBitPlans) {
    for (uint32_t divisor : {1u, 2u, 4u})
        for (uint32_t family : {4u, 8u}) {
            yuv8lines_test::Lines420 in(divisor, family, true);
            const uint16_t w = in.kWidth;
            const uint32_t count = in.kCount, pairs = in.pairs;
            for (Layout layout : {Layout::k10_6, Layout::k2_14})
                for (Form form : {Form::kPortable, Form::kSimd}) {
                    SCOPED_TRACE(::testing::Message() << LayoutName(layout) << " simd " << (form == Form::kSimd)
                                                      << " divisor " << divisor << " family " << family);
                    auto f = MakeLineFormatter(layout, form, w, 256, 2, family, 0, divisor);
                    // The portable form does not limit samples to 1..254, so the expectation taken
                    // from the 8-bit SIMD bytes holds for it just without colour conversion.
                    if (form == Form::kPortable && family == 8) continue;  // converted samples may reach 0, 255
                    GuardedRaster out(8 * pairs * count);
                    std::vector<uint8_t> expect(out.size(), yuv8lines_test::kCanary);
                    // Each byte of the 8-bit raster turns into one word at twice its offset. The
                    // group flag is true throughout, so the expected 4:2:0 words follow the 1..254
                    // limit across the whole line, with no separate tail rule.
                    for (size_t i = 0; i < in.bytes.size(); ++i) {
                        const bool luma = i % 2 == 1;  // Cb Y0 Cr Y1
                        Put16(&expect[2 * i], LineWord(layout, form, true, luma, in.bytes[i]));
                    }
                    ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), out.data(), 0, count, &in.record),
                              kFormatterOk);
                    EXPECT_TRUE(yuv8lines_test::SameBytes(out, expect));
                }
        }
}

TEST(Yuv16OutputLines, ChecksBeforeWriting) {
    const auto y = RandomPlane<uint8_t>(97, 4, 0, 255), c = RandomPlane<uint8_t>(48, 5, 0, 255);
    for (Layout layout : {Layout::k10_6, Layout::k2_14})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(::testing::Message() << LayoutName(layout) << " simd " << (form == Form::kSimd));
            // One output buffer serves all the calls of this round, and the check at the end
            // requires that none of them wrote to it, including those that return kFormatterOk.
            GuardedRaster out(4 * 97);
            {
                auto f = MakeFormatter(layout, form);  // not initialised
                EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), kFormatterNotReady);
            }
            auto f = MakeLineFormatter(layout, form, 96, 1, 1, 4);
            EXPECT_EQ(f->FormatLines(nullptr, c.data(), c.data(), out.data(), 0, 1, nullptr), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(y.data(), nullptr, c.data(), out.data(), 0, 1, nullptr), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(y.data(), c.data(), nullptr, out.data(), 0, 1, nullptr), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), nullptr, 0, 1, nullptr), kFormatterNullPointer);
            EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 0, nullptr), kFormatterOk);
            // 0xFFFFFFFF plus the count of 1 wraps to 0 in 32 bits. The call must succeed without
            // writing a line, so the range test has to cope with the wrap.
            EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), out.data(), 0xFFFFFFFFu, 1, nullptr), kFormatterOk);
            // 4:2:0 lines read the record.
            auto g = MakeLineFormatter(layout, form, 96, 256, 1, 4);
            // The 4:2:2 calls above pass a null record without error. In 4:2:0 the record is
            // required, so the same null is refused.
            EXPECT_EQ(g->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 2, nullptr), kFormatterNullPointer);
            // Other sampling codes and odd widths: refused before any write.
            auto s = MakeLineFormatter(layout, form, 96, 32, 1, 4);
            EXPECT_EQ(s->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), kFormatterBadSampling);
            // At 97 pixels the last pixel would have no partner to share its chroma words. The
            // width is rejected by FormatLines, with kFormatterBadSize.
            auto odd = MakeLineFormatter(layout, form, 97, 1, 1, 4);
            EXPECT_EQ(odd->FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, nullptr), kFormatterBadSize);
            EXPECT_TRUE(out.Untouched());
        }
}

}  // namespace

// 16-bit and 10-in-16 RGB output formatters, block operation: known answers of the four
// classes, every byte of a canary-filled raster against the picture-space model of one
// macroblock (tests/support/rgb_block_model.h) packed by each layout's word rule, the two
// layouts and the two forms against each other, field-structured placement and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/rgb_block_model.h"
#include "tests/support/rgb_pixel_model.h"

namespace {

using namespace mbmodel;
using rgbblocktest::Case;
using rgbblocktest::Places;
using rgbblocktest::PlacesOf;

// Each test crosses the two layouts with the portable and SIMD forms, makes a fresh formatter for
// each combination and feeds it macroblocks through FormatBlocks after Initialize. The first test
// checks literal words, the raster and placement tests hand PutModelPixel to the shared
// rgbblocktest helpers as the packing rule, and the twin test needs no model because it compares
// four outputs of the same samples. The layout travels separately from Case, which holds the form,
// order and matrix choice, so the helpers need only a callback that knows the layout.
constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

const char* LayoutName(uint32_t layout) { return layout == kLayoutRGBShort ? "rgb16" : "rgb10in16"; }

// The form is selected through the first option value, 1 for portable and 0 for SIMD; the layout
// alone does not decide which class is made. The caller owns the result.
std::unique_ptr<CDCTOutputFormatter> MakeFormatter(uint32_t layout, Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, layout, 1, 0, kColorFamilyRGB));
}


// The layouts' words of the models' components: portable 10-bit v << 6 with alpha 0; SIMD
// 16-bit v + (v >> 8) capped (16-bit RGB) or v & 0xFFC0 (10-in-16), alpha 65535.
int SimdWord(uint32_t layout, int v) { return layout == kLayoutRGBShort ? std::min(v + (v >> 8), 65535) : v & 0xFFC0; }

// The scale of v depends on the form: portable components are 10-bit, so 940 becomes 60160, while
// SIMD components are already 16-bit, so 32768 becomes 32896 in rgb16 and stays 32768 in
// rgb10in16. Places are word indexes, hence the factor 2 on the byte pointer.
void PutModelPixel(uint32_t layout, uint8_t* px, const Case& c, const rgbmodel::Rgb& v) {
    const Places p = PlacesOf(c.order);
    const bool portable = c.form == Form::kPortable;
    auto word = [&](int x) { return portable ? x << 6 : SimdWord(layout, x); };
    rgbmodel::PutWord16(px + 2 * p.r, word(v.r));
    rgbmodel::PutWord16(px + 2 * p.g, word(v.g));
    rgbmodel::PutWord16(px + 2 * p.b, word(v.b));
    rgbmodel::PutWord16(px + 2 * p.a, portable ? 0 : 65535);
}

// One 4:2:2 macroblock of uniform samples (value x 64) through the formatter; the words of
// every pixel (16 x 8 pixels, row-major, four words each).
std::vector<uint16_t> UniformMacroblock(uint32_t layout, Form form, uint32_t order, bool rec601, int y, int cb, int cr) {
    auto f = MakeFormatter(layout, form);
    Case c{form, Kind::k422, 1, 1, order, 0, 0, 0, rec601};
    const FormatterInfo_t info = rgbblocktest::InfoOf(c, 16, 8);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512);
    // Luma fills samples 0-127, Cr 128-191 and Cb from 192 on, so Cr comes before Cb although the
    // parameters are in the other order. A 16 x 8 block in 4:2:2 accounts for 128 + 64 + 64 = 256
    // samples; the upper half of the area just repeats the Cb value. The largest sample, 64 x 255
    // = 16320, fits int16_t.
    for (int i = 0; i < 512; ++i) area[i] = static_cast<int16_t>(i < 128 ? 64 * y : (i < 192 ? 64 * cr : 64 * cb));
    std::vector<uint8_t> raster(8u * 16 * 8);
    BlockPlacementRecord rec = DecodeRecord(Kind::k422);
    EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    std::vector<uint16_t> words(raster.size() / 2);
    // Copying gives words in the host's byte order without reading the byte buffer through a
    // uint16_t pointer.
    std::memcpy(words.data(), raster.data(), raster.size());
    return words;
}

// ---- Known answers --------------------------------------------------------------------------

struct Known {
    bool rec601;
    int y, cb, cr;
    // The portable words serve both layouts; the SIMD words need a set for each, since the layouts
    // pack the same 16-bit component differently.
    int portable[3], simd16[3], simd10[3];  // R, G, B
};

TEST(Rgb16PairArithmetic, KnownAnswersOfTheFourClasses) {
    // In the blue of the first 81/90/240 case, a SIMD component of 3883 gives 3883 + 15 = 3898 in
    // rgb16 and 3883 & 0xFFC0 = 3840 in rgb10in16, while the portable 10-bit component 61 gives 61
    // << 6 = 3904.
    const Known cases[] = {
        {true, 16, 128, 128, {4096, 4096, 4096}, {4112, 4112, 4112}, {4096, 4096, 4096}},
        {true, 128, 128, 128, {32768, 32768, 32768}, {32896, 32896, 32896}, {32768, 32768, 32768}},
        {false, 235, 128, 128, {60160, 60160, 60160}, {60395, 60395, 60395}, {60160, 60160, 60160}},
        {true, 255, 128, 128, {65280, 65280, 65280}, {65535, 65535, 65535}, {65280, 65280, 65280}},
        {false, 0, 128, 128, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {true, 81, 90, 240, {60032, 3968, 3904}, {60272, 4006, 3898}, {60032, 3968, 3840}},
        {false, 81, 90, 240, {64896, 9408, 3072}, {65135, 9431, 3099}, {64832, 9344, 3072}},
    };
    for (const Known& k : cases)
        for (uint32_t layout : {kLayoutRGBShort, kLayoutUShort10_6})
            for (Form form : {Form::kPortable, Form::kSimd})
                for (uint32_t order : {4u, 8u}) {
                    SCOPED_TRACE(::testing::Message() << LayoutName(layout) << (form == Form::kSimd ? " simd" : " portable")
                                                      << " order " << order << " Y " << k.y << " Cb " << k.cb << " Cr "
                                                      << k.cr << (k.rec601 ? " 601" : " 709"));
                    const std::vector<uint16_t> w = UniformMacroblock(layout, form, order, k.rec601, k.y, k.cb, k.cr);
                    const int* want = form == Form::kPortable ? k.portable
                                                              : (layout == kLayoutRGBShort ? k.simd16 : k.simd10);
                    const Places p = PlacesOf(order);
                    // The samples are uniform, so position must not matter: the picks are an even
                    // and an odd pixel, the end of the first row, column 7 of row 4 (64 + 7) and
                    // the last pixel of the block.
                    for (int x : {0, 1, 15, 64 + 7, 127}) {
                        const uint16_t* px = &w[4 * x];
                        EXPECT_EQ(px[p.r], want[0]) << "pixel " << x;
                        EXPECT_EQ(px[p.g], want[1]) << "pixel " << x;
                        EXPECT_EQ(px[p.b], want[2]) << "pixel " << x;
                        EXPECT_EQ(px[p.a], form == Form::kPortable ? 0 : 65535) << "pixel " << x;
                    }
                }
}

// ---- Blocks against the model ------------------------------------------------------------------

struct LayoutCase {
    uint32_t layout;
    Case c;
};

// The 8 is the bytes per pixel, four 16-bit words, as in the other helper calls here.
std::vector<LayoutCase> AllLayoutCases() {
    std::vector<LayoutCase> out;
    for (uint32_t layout : {kLayoutRGBShort, kLayoutUShort10_6})
        for (const Case& c : rgbblocktest::AllCases(8, kWidth)) out.push_back({layout, c});
    return out;
}

class Rgb16OutputRaster : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Rgb16OutputRaster, WritesExactlyTheModelWords) {
    const uint32_t layout = GetParam().layout;
    auto f = MakeFormatter(layout, GetParam().c.form);
    ASSERT_NE(f, nullptr);
    // The lambda captures the layout by value and takes form and order from the Case it is handed,
    // so one helper can check both layouts.
    rgbblocktest::RunCase(GetParam().c, *f, 8, kWidth, kLines,
                          [layout](uint8_t* px, const Case& c, const rgbmodel::Rgb& v) {
                              PutModelPixel(layout, px, c, v);
                          });
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, Rgb16OutputRaster, ::testing::ValuesIn(AllLayoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& i) {
                             // The same cases occur under both layouts, so the layout prefix keeps
                             // the test names unique, which GoogleTest requires; the names must
                             // also stay free of spaces and punctuation.
                             return std::string(LayoutName(i.param.layout)) + "_" + rgbblocktest::CaseName(i.param.c);
                         });

// ---- The layouts and forms against each other --------------------------------------------------

// One random macroblock of each kind through the four classes: the portable words of both
// layouts are identical; each SIMD 10-in-16 word is v & 0xFFC0 where v + (v >> 8) is the SIMD
// 16-bit word (for words below 65535); SIMD and portable within 1024.
TEST(Rgb16OutputTwins, LayoutsAndFormsAgree) {
    // v + (v >> 8) rises strictly, so each sum has at most one v. Sums that no v reaches, such as
    // 256 (255 gives 255, 256 gives 257), keep -1. From v = 65280 on the sum is 65535 or more; the
    // cap merges those values, and larger sums would index past the table.
    std::vector<int> inverse(65536, -1);  // v of each v + (v >> 8) below 65535
    for (int v = 0; v < 65536; ++v)
        if (v + (v >> 8) < 65535) inverse[v + (v >> 8)] = v;
    // The fixed seed makes every run use the same samples.
    std::mt19937 rng(2025);
    int worst = 0;
    for (int iteration = 0; iteration < 24; ++iteration)
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
            const Macroblock mb = MakeMacroblock(kind, 1, rng, 0, 16320, 0, 16320);
            const uint32_t order = iteration % 2 ? 4 : 8;
            // Order alternates every iteration and the matrix flag is false on every third, so six
            // iterations cover all four pairings for each kind. This Case only supplies the
            // formatter info; the form under test comes from the inner loop, not from its
            // kPortable.
            const Case c{Form::kPortable, kind, 1, 1, order, 0, 0, 0, iteration % 3 != 0};
            std::vector<uint16_t> out[2][2];  // [layout][form]
            for (int l = 0; l < 2; ++l)
                for (int k = 0; k < 2; ++k) {
                    const Form form = k == 0 ? Form::kPortable : Form::kSimd;
                    const uint32_t layout = l == 0 ? kLayoutRGBShort : kLayoutUShort10_6;
                    // The area is built anew for each pass from the same macroblock, with the form
                    // passed in, so all four outputs stem from identical samples.
                    std::vector<int16_t> area = BuildArea(mb, kind, 1, form);
                    auto f = MakeFormatter(layout, form);
                    const FormatterInfo_t info = rgbblocktest::InfoOf(c, kWidth, kLines);
                    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                    BlockPlacementRecord rec = DecodeRecord(kind);
                    // The fill reads as the word 0x5A5A, which differs from the SIMD alpha 65535;
                    // the comparison below relies on that to tell written pixels from untouched
                    // ones.
                    std::vector<uint8_t> raster(8u * kWidth * 16, 0x5A);
                    ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
                    out[l][k].resize(raster.size() / 2);
                    std::memcpy(out[l][k].data(), raster.data(), raster.size());
                }
            // Whole rasters are compared, so the untouched bytes around the macroblock have to
            // match too.
            ASSERT_EQ(out[0][0], out[1][0]) << KindName(kind) << ": portable words differ between the layouts";
            const Places p = PlacesOf(order);
            for (size_t px = 0; px < out[0][1].size() / 4; ++px) {
                if (out[0][1][4 * px + p.a] != 65535) continue;  // not a macroblock pixel
                for (int comp : {p.r, p.g, p.b}) {
                    const int w16 = out[0][1][4 * px + comp], w10 = out[1][1][4 * px + comp];
                    // A capped word of 65535 may come from any v of 65280 or more, so its 10-in-16
                    // twin cannot be derived from it.
                    if (w16 < 65535) {
                        ASSERT_EQ(w10, inverse[w16] & 0xFFC0) << KindName(kind) << " pixel " << px;
                    }
                    // Both words are multiples of 64, so the difference moves in steps of 64 and
                    // the limit of 1024 allows sixteen 10-bit steps.
                    const int d = std::abs(w10 - out[1][0][4 * px + comp]);
                    worst = std::max(worst, d);
                    ASSERT_LE(d, 1024) << KindName(kind) << " pixel " << px;
                }
            }
        }
    // At least one word must differ by a 10-bit step; otherwise the two forms would have given
    // identical colours, as they would if both requests produced the same class.
    EXPECT_GE(worst, 64);
}

// ---- Field-structured macroblocks --------------------------------------------------------------

TEST(Rgb16OutputPlacement, FieldStructuredWideMacroblock) {
    for (uint32_t layout : {kLayoutRGBShort, kLayoutUShort10_6})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            // The checks run inside a shared helper, so the trace is what names the failing layout
            // and form.
            SCOPED_TRACE(::testing::Message() << LayoutName(layout) << (form == Form::kSimd ? " simd" : " portable"));
            auto f = MakeFormatter(layout, form);
            rgbblocktest::ExpectFieldStructuredWidePlacement(
                *f, form, 8, kWidth, kLines,
                [layout](uint8_t* px, const Case& k, const rgbmodel::Rgb& v) { PutModelPixel(layout, px, k, v); });
        }
}

// ---- Calls that write nothing, calls of several macroblocks ------------------------------------

TEST(Rgb16OutputCalls, RefusalsEmptyCallsAndSeveralMacroblocks) {
    for (uint32_t layout : {kLayoutRGBShort, kLayoutUShort10_6})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(::testing::Message() << LayoutName(layout) << (form == Form::kSimd ? " simd" : " portable"));
            auto f = MakeFormatter(layout, form);
            ASSERT_NE(f, nullptr);
            rgbblocktest::ExpectBlockCallChecks(*f, form, 8, kWidth, kLines);
            BlockPlacementRecord rec;
            // All pointers are null and the answer is still kFormatterOk, so that result alone
            // does not show that lines were converted.
            EXPECT_EQ(f->FormatSemiPlanarLines(nullptr, nullptr, nullptr, 0, 1, &rec), kFormatterOk);
            // This runs on the formatter that has just been through the call checks, so it also
            // exercises reuse after them.
            rgbblocktest::ExpectMacroblocksFollowEachOther(*f, form, 8, kWidth, kLines);
        }
}

}  // namespace

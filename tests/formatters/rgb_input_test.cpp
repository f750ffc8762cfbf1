// RGB input formatters (YCbCr blocks from the four RGB layouts), portable and SSE2: each
// form against an independent model of its arithmetic and of the macroblock's placement,
// the two forms against each other, known answers, and every refusal leaving the block area
// untouched. Rasters cover exactly the bytes a macroblock reads, so the sanitizer build
// catches any read outside them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/rgbin/rgb_conversion.h"
#include "formatters/rgbin/rgb_input.h"
#include "formatters/rgbin/rgb_simd.h"
#include "tests/support/rgb_input_factory.h"
#include "tests/support/rgb_input_model.h"

namespace {

using rgbinmodel::Form;
using rgbinmodel::Kind;
using rgbinmodel::Layout;
using rgbinmodel::Settings;

// The loops below cross these layouts with the five kinds, two forms and the geometries. The
// model-based test alone runs 2 x 4 x 6 settings x 5 x 9 = 2160 cases, so an entry added here
// multiplies through most of the tests.
constexpr Layout kLayouts[] = {Layout::k8, Layout::k16, Layout::k214, Layout::k10In16};
constexpr Kind kKinds[] = {Kind::k422Mode2, Kind::k422Mode3, Kind::k420, Kind::k411, Kind::k411Edge};
// Goes both to the raster builder and, through InfoFor, to the formatter. The two must agree, or
// the model and the formatter would place field lines at different offsets.
constexpr uint32_t kFrameLines = 32;
// 23130 as a sample. The widest limits used here are 32767, but at depths 8 and 10 samples stay
// near 1030 or below, and the depth 12 settings stop at 4000, so no converted sample can be
// mistaken for an unwritten one.
constexpr int16_t kCanary = 0x5A5A;

std::unique_ptr<CDCTInputFormatter> Make(Layout layout, Form form) { return rgbinmodel::MakeRgbInput(layout, form); }

// Raster geometry of a case: scan code, line arrangement, component order, row bytes beyond
// the tight ones, field gap and the source's offset from a 16-byte boundary.
struct Geometry {
    // Reaches the formatter as fieldOrder.
    uint32_t scan;
    // Reaches the formatter as geometryFlag, and the raster builder under its own name.
    uint32_t frameMacroblocks;
    // 8 is B G R A in memory, the order PixelPair writes; 4 is the other order covered here.
    uint32_t order;
    // Zero makes Gather pass a row size of 0 to both the raster builder and the formatter, which
    // stands for tight rows.
    size_t extraRowBytes;
    // In bytes, not pixels, which is why the test that doubles a raster's bytes has to double it
    // too.
    size_t gap;
    size_t misalign;
};
// Tests pick single entries by index (0, 1, 4, 5, 6 and 8), so append new ones rather than
// reorder. Entry 4 combines row padding, a gap and an offset source; entry 8 has odd padding and
// an odd gap, so 16-bit components can start at odd addresses there.
constexpr Geometry kGeometries[] = {
    {1, 1, 8, 0, 0, 0},    {2, 1, 4, 4, 0, 4},     {64, 2, 8, 0, 0, 0},  {4, 1, 8, 0, 0, 0},   {128, 1, 4, 36, 40, 8},
    {8, 1, 8, 0, 24, 0},   {256, 1, 4, 0, 0, 2},   {4, 0, 8, 0, 0, 0},   {8, 3, 4, 7, 11, 0},
};

// Text for failure messages. The sample limits and the misalignment are not part of it; the tent
// and the level offset appear just when they are in use.
std::string Describe(Layout layout, Form form, Kind kind, const Geometry& g, const Settings& s) {
    return std::string(rgbinmodel::LayoutName(layout)) + (form == Form::kPortable ? " portable " : " simd ") +
           rgbinmodel::KindName(kind) + " scan " + std::to_string(g.scan) + " layout " +
           std::to_string(g.frameMacroblocks) + " order " + std::to_string(g.order) + " +rb " +
           std::to_string(g.extraRowBytes) + " gap " + std::to_string(g.gap) + " depth " + std::to_string(s.depth) +
           (s.rec601 ? " 601" : " 709") + (s.tent ? " tent" : "") + (s.unsignedSamples ? "" : " offset");
}

// Translates a case into the formatter's own parameters. Layout and form are not read from the
// settings, since the formatter object already fixes them; that lets a test pass settings made for
// one layout to a formatter of another. The fill count in lineGeometry is left to the tests that
// need it.
FormatterInfo_t InfoFor(Kind kind, const Geometry& g, const Settings& s, uint32_t width, size_t rowBytes) {
    FormatterInfo_t info;
    info.samplingCode = rgbinmodel::SamplingOf(kind);
    info.packingMode = rgbinmodel::PackingOf(kind);
    info.fieldOrder = g.scan;
    info.componentOrder = g.order;
    info.resolution = 1;
    // The limits go in as luma maximum, luma minimum, chroma maximum, chroma minimum. Swapping a
    // pair would still compile and would turn an ordinary range into one whose minimum exceeds its
    // maximum.
    info.clipLimits[0] = static_cast<uint16_t>(s.lumaMax);
    info.clipLimits[1] = static_cast<uint16_t>(s.lumaMin);
    info.clipLimits[2] = static_cast<uint16_t>(s.chromaMax);
    info.clipLimits[3] = static_cast<uint16_t>(s.chromaMin);
    info.sampleBits = static_cast<uint8_t>(s.depth);
    info.inputRowBytes = static_cast<int32_t>(rowBytes);
    info.interFieldGap = static_cast<int32_t>(g.gap);
    info.frameLines = kFrameLines;
    info.frameWidth = static_cast<uint16_t>(width);
    info.geometryFlag = g.frameMacroblocks;
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = s.rec601 ? 1 : 0;
    info.tentFilter = s.tent ? 1 : 0;
    return info;
}

// The per-call half of the parameters: edgeFlag asks for unsigned samples, and wideFlag is what
// marks the k411Edge kind. A test that wants the fill sets partialRow on the returned record
// itself.
BlockPlacementRecord RecordFor(Kind kind, const Settings& s) {
    BlockPlacementRecord rec;
    rec.edgeFlag = s.unsignedSamples ? 1 : 0;
    rec.wideFlag = kind == Kind::k411Edge ? 1 : 0;
    return rec;
}

// One macroblock of a fresh random raster through the formatter; the raster and the area.
struct Gathered {
    // Kept beside the output because the model has to work from the very bytes the formatter read.
    rgbinmodel::Raster raster;
    std::vector<int16_t> area;
    FormatterResult result;
};
// Pixels from one macroblock of a call to the next.
uint32_t MacroblockPixels(Kind kind) { return kind == Kind::k411 || kind == Kind::k411Edge ? 32 : 16; }
// Samples from one macroblock's blocks to the next.
size_t MacroblockSamples(Kind kind) {
    // Whole blocks of 64 samples: four for mode 2, eight for mode 3, and six for 4:2:0 and both
    // 4:1:1 kinds.
    switch (kind) {
    case Kind::k422Mode2: return 256;
    case Kind::k422Mode3: return 512;
    default: return 384;
    }
}

// Builds a raster, initializes the formatter for the case and runs one call of count macroblocks.
// Drawing the raster advances rng, so two runs that must see equal pixels need two generators in
// equal states. The formatter stays initialized afterwards, and a caller may run it again with the
// same parameters.
Gathered Gather(CDCTInputFormatter& f, Layout layout, Kind kind, const Geometry& g, const Settings& s, std::mt19937& rng,
                uint32_t count = 1) {
    // The macroblocks before the last count with their full step, the last with just the pixels it
    // reads. This keeps the raster free of spare pixels on the right that could hide a read too
    // far.
    const uint32_t pixels = (count - 1) * MacroblockPixels(kind) + rgbinmodel::PixelsOf(kind);
    const size_t tight = rgbinmodel::PixelBytes(layout) * pixels;
    // With 16 pixels of four bytes and 36 extra, tight is 64 and the row size 100. Without extra
    // bytes 0 is handed on instead of 64, so the formatter's own derivation of the row size is
    // exercised as well.
    const size_t rowBytes = g.extraRowBytes ? tight + g.extraRowBytes : 0;
    // 512 samples per macroblock hold the largest kind, eight blocks. Smaller kinds leave a tail
    // of canary values, which the comparison checks for stray writes.
    Gathered run{rgbinmodel::MakeRaster(layout, g.scan, g.frameMacroblocks, pixels, rgbinmodel::LinesOf(kind), kFrameLines,
                                 rowBytes, g.gap, g.misalign, rng),
            std::vector<int16_t>(512 * count, kCanary), 0};
    const FormatterInfo_t info = InfoFor(kind, g, s, pixels, rowBytes);
    f.Initialize(&info);
    BlockPlacementRecord rec = RecordFor(kind, s);
    run.result = f.FormatBlocks(run.raster.Source(), run.area.data(), 0, count, &rec);
    return run;
}

// The samples a macroblock does not fill keep the canary; the first mismatches are reported.
void ExpectArea(const std::vector<int16_t>& want, const int16_t* got, const std::string& what) {
    int bad = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        // The increment runs just for a mismatch, so bad counts all of them while six are printed.
        // The index is split for the message: sample 200 is block 3, row 1, column 0.
        if (want[i] != got[i] && bad++ < 6)
            ADD_FAILURE() << what << ": block " << i / 64 << " row " << (i % 64) / 8 << " col " << i % 8 << " want "
                          << want[i] << " got " << got[i];
    }
    EXPECT_EQ(bad, 0) << what;
}

// Arithmetic settings: the encoder's; Rec.709 with the tent and the level offset; depth 10;
// wide limits; depth 12 (the SIMD forms take it as 8); a minimum above its maximum.
std::vector<Settings> SettingsFor(Layout layout, Form form) {
    std::vector<Settings> out;
    // Takes the maximum before the minimum for luma and then for chroma, the same order as
    // clipLimits.
    auto add = [&](int depth, bool rec601, bool tent, bool unsignedSamples, int lumaMax, int lumaMin, int chromaMax,
                   int chromaMin) {
        Settings s;
        s.layout = layout;
        s.form = form;
        s.depth = depth;
        s.rec601 = rec601;
        s.tent = tent;
        s.unsignedSamples = unsignedSamples;
        s.lumaMax = lumaMax, s.lumaMin = lumaMin, s.chromaMax = chromaMax, s.chromaMin = chromaMin;
        out.push_back(s);
    };
    add(8, true, false, true, 254, 1, 254, 1);
    // The one setting that joins the tent with Rec.709, and the narrowest ordinary limits, so many
    // random samples are cut at both ends.
    add(8, false, true, false, 235, 16, 240, 16);
    add(10, true, true, true, 1019, 4, 1019, 4);
    // These limits cut nothing but negative samples, so overshoot above 1023 at depth 10 has to
    // come through unchanged.
    add(10, false, false, false, 32767, 0, 32767, 0);
    add(12, true, true, false, 4000, 0, 4000, 0);
    // With the minimum above the maximum, the order of the two limits shows: applying the maximum
    // last gives luma 100 for any input, applying the minimum last gives 200. The model has to
    // limit in the same order as the formatter.
    add(8, true, false, true, 100, 200, 50, 60);
    return out;
}

// ---- Each form against the model of its own arithmetic and the placement ------------------

TEST(RgbInputBlocks, EachFormGathersTheMacroblockOfItsModel) {
    std::mt19937 rng(7);
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Layout layout : kLayouts) {
            // One object serves all settings, kinds and geometries of its layout, with a new
            // Initialize before each run. State carried over from an earlier case would therefore
            // show as a mismatch.
            auto f = Make(layout, form);
            ASSERT_NE(f, nullptr);
            for (const Settings& s : SettingsFor(layout, form))
                for (Kind kind : kKinds)
                    for (const Geometry& g : kGeometries) {
                        const std::string what = Describe(layout, form, kind, g, s);
                        const Gathered run = Gather(*f, layout, kind, g, s, rng);
                        ASSERT_EQ(run.result, kFormatterOk) << what;
                        EXPECT_EQ(f->componentsPerPixel, 4) << what;
                        // The model starts at pixel 0 and marks the samples it does not place with
                        // the canary, so one comparison covers both the values and the untouched
                        // part of the area.
                        ExpectArea(rgbinmodel::ModelArea(s, kind, run.raster, g.order, 0, kCanary), run.area.data(),
                                   what);
                        // Stops at the first failing case; otherwise one fault in shared
                        // arithmetic would repeat through hundreds of combinations.
                        if (HasFailure()) return;
                    }
        }
}

// Grey pixels give luma equal to their grey level, whatever the matrix: an oracle of where
// each luma sample comes from that needs no colour arithmetic. Each pixel's level differs.
TEST(RgbInputBlocks, GreyPixelsGiveTheirLevelAsLumaInEveryBlockRow) {
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Layout layout : kLayouts) {
            auto f = Make(layout, form);
            for (Kind kind : kKinds)
                for (const Geometry& g : {kGeometries[0], kGeometries[4], kGeometries[5], kGeometries[8]}) {
                    Settings s;
                    s.layout = layout;
                    s.form = form;
                    // Ties the matrix to the component order, so the four geometries alternate
                    // between Rec.601 and Rec.709 without another loop. Grey must give the same
                    // luma under both.
                    s.rec601 = g.order == 8;
                    std::mt19937 rng(1);
                    // Run for its side effects: a raster of the right shape and an initialized
                    // formatter. The samples from the random pixels are dropped, and the second
                    // FormatBlocks below relies on this Initialize.
                    Gathered run = Gather(*f, layout, kind, g, s, rng);
                    // Overwrite every pixel with grey: level 1 + (line x 37 + x x 7) mod 253,
                    // written as the form reads a level back exactly.
                    rgbinmodel::Raster& r = run.raster;
                    // Gives 1 to 253. Since 7 and 253 share no factor, the pixels within a line
                    // all differ, so a sample taken from the wrong column is seen. Pixel (2, 3)
                    // gets 1 + (74 + 21) = 96.
                    auto level = [](int l, int x) { return 1 + (l * 37 + x * 7) % 253; };
                    // The component word each form reads back as exactly v. For v = 100 that is
                    // 25700 or 25600 in 16 bits, 6400 in 2.14 and 25600 in 10-in-16. The 16-bit
                    // SIMD form needs the factor 257 because it scales by 255/256: 163 x 256 would
                    // come out as 162.
                    auto word = [&](int v) {
                        switch (layout) {
                        case Layout::k16: return form == Form::kSimd ? v * 257 : v * 256;
                        case Layout::k214: return v * 64;
                        case Layout::k10In16: return v << 8;
                        default: return v;
                        }
                    };
                    for (int l = 0; l < rgbinmodel::LinesOf(kind); ++l)
                        for (int x = 0; x < static_cast<int>(rgbinmodel::PixelsOf(kind)); ++x) {
                            // The same address the formatter computes: the source offset first,
                            // then the line's place under this scan and gap, then the pixel.
                            uint8_t* p = r.bytes.data() + r.misalign + r.LineOffset(l) + rgbinmodel::PixelBytes(layout) * x;
                            // All four components get the level, including the one that carries no
                            // colour, so the result does not depend on the component order.
                            for (int c = 0; c < 4; ++c) {
                                if (layout == Layout::k8) {
                                    p[c] = static_cast<uint8_t>(word(level(l, x)));
                                } else {
                                    const uint16_t w = static_cast<uint16_t>(word(level(l, x)));
                                    // Copied bytewise because p may be odd: geometry 8 adds 7
                                    // bytes to each row.
                                    std::memcpy(p + 2 * c, &w, 2);
                                }
                            }
                        }
                    // A fresh area, since the one in run already holds samples of the random
                    // pixels.
                    std::vector<int16_t> area(512, kCanary);
                    BlockPlacementRecord rec = RecordFor(kind, s);
                    ASSERT_EQ(f->FormatBlocks(r.Source(), area.data(), 0, 1, &rec), kFormatterOk);
                    // The luma of pixel (l, x) is its level; chroma is neutral.
                    const std::vector<int16_t> grey = rgbinmodel::ModelAreaOf(
                        kind, r, g.order, 0, kCanary, [&](const std::vector<std::array<int, 3>>& px) {
                            rgbinmodel::LineOut o;
                            for (const auto& p : px) {
                                // One component is enough, as red, green and blue are equal.
                                const int v = p[0];
                                int lv = v;
                                // The inverse of word above; the two switches have to change
                                // together.
                                switch (layout) {
                                case Layout::k16: lv = form == Form::kSimd ? v / 257 : v / 256; break;
                                case Layout::k214: lv = v / 64; break;
                                case Layout::k10In16: lv = v >> 8; break;
                                default: break;
                                }
                                o.y.push_back(static_cast<int16_t>(lv));
                            }
                            // One chroma value for every two pixels, at 128, the zero level of
                            // unsigned 8-bit chroma.
                            o.cb.assign(px.size() / 2, 128);
                            o.cr.assign(px.size() / 2, 128);
                            return o;
                        });
                    ExpectArea(grey, area.data(), Describe(layout, form, kind, g, s) + " grey");
                    if (HasFailure()) return;
                }
        }
}

// ---- The two forms against each other -----------------------------------------------------

// Depth 8, no tent, limits that only floor negative chroma at 0. The 8-bit SIMD form rounds
// twice, which is the portable rounding with 8192 + 32 in place of 8192: one higher exactly
// when the Q14 sum S leaves 8160..8191 modulo 16384. The 16-bit form scales by 255/256 and
// keeps ten bits (-2..+1); the 2.14 and 10-in-16 forms differ by at most one.
TEST(RgbInputBlocks, SimdAgainstPortable) {
    std::mt19937 rng(11);
    for (Layout layout : kLayouts) {
        auto portable = Make(layout, Form::kPortable), simd = Make(layout, Form::kSimd);
        // Counted over all cases of one layout, because a single macroblock is too small a sample
        // for judging how rare the rounding step is.
        int ones = 0, samples = 0;
        for (bool rec601 : {true, false})
            for (Kind kind : kKinds)
                for (const Geometry& g : {kGeometries[0], kGeometries[1], kGeometries[6]})
                    for (int round = 0; round < 4; ++round) {
                        Settings s;
                        s.layout = layout;
                        s.rec601 = rec601;
                        s.lumaMax = s.chromaMax = 32767;
                        s.lumaMin = s.chromaMin = 0;
                        const std::string what = Describe(layout, Form::kSimd, kind, g, s);
                        // A copy taken before the portable run draws from rng. The SIMD run then
                        // draws an identical raster from the copy, while rng itself moves on and
                        // gives the next round new pixels.
                        std::mt19937 same = rng;
                        const Gathered p = Gather(*portable, layout, kind, g, s, rng);
                        s.form = Form::kSimd;
                        const Gathered q = Gather(*simd, layout, kind, g, s, same);
                        // Guards the premise of the comparison: with different pixels the
                        // differences below would mean nothing.
                        ASSERT_EQ(p.raster.bytes, q.raster.bytes);
                        if (layout == Layout::k8) {
                            // The portable value plus the rounding step, then the floor at 0.
                            const rgbinmodel::Matrix m = rgbinmodel::MatrixOf(rec601);
                            const std::vector<int16_t> want = rgbinmodel::ModelAreaOf(
                                kind, q.raster, g.order, 0, kCanary, [&](const std::vector<std::array<int, 3>>& px) {
                                    // Predicts the SIMD sample from the Q14 sum. For a sum of 8160
                                    // the portable rounding gives (8160 + 8192) >> 14 = 0, the
                                    // SIMD one (8160 + 8224) >> 14 = 1. The floor at 0 comes last
                                    // because the formatter limits after rounding.
                                    auto predict = [](int sum) {
                                        const int v = rgbinmodel::SimdFromPortable8(sum);
                                        return static_cast<int16_t>(v < 0 ? 0 : v);
                                    };
                                    rgbinmodel::LineOut o;
                                    for (size_t i = 0; i < px.size(); ++i) {
                                        const int r = px[i][0], gr = px[i][1], b = px[i][2];
                                        o.y.push_back(predict(rgbinmodel::Dot(m.y, r, gr, b)));
                                        // Without the tent, chroma comes from the even pixel of
                                        // each pair alone. The level offset of 128 joins the sum
                                        // before rounding, as 128 << 14, so that a negative chroma
                                        // sum is rounded together with its offset.
                                        if (i % 2 == 0) {
                                            o.cb.push_back(predict(rgbinmodel::Dot(m.cb, r, gr, b) + (128 << 14)));
                                            o.cr.push_back(predict(rgbinmodel::Dot(m.cr, r, gr, b) + (128 << 14)));
                                        }
                                    }
                                    return o;
                                });
                            ExpectArea(want, q.area.data(), what);
                        }
                        // The 16-bit SIMD form may fall two below the portable one, since it both
                        // scales down and drops low bits; the other layouts stay within one.
                        const int low = layout == Layout::k16 ? -2 : -1;
                        for (size_t i = 0; i < p.area.size(); ++i) {
                            // Samples that neither form fills hold the canary in both areas and
                            // give 0, so they pass here and do not add to ones.
                            const int d = q.area[i] - p.area[i];
                            ASSERT_TRUE(d >= low && d <= 1) << what << " sample " << i << ": " << p.area[i] << " vs "
                                                               << q.area[i];
                            if (layout == Layout::k8) {
                                // Tightens the range for 8 bits to 0 or 1: the larger rounding
                                // constant can raise a sample but cannot lower it.
                                ASSERT_GE(d, 0) << what;
                            }
                            ones += d != 0;
                            samples += p.area[i] != kCanary;
                        }
                        if (HasFailure()) return;
                    }
        // Fails if no sample was filled, in which case the range checks above would have passed
        // without testing anything.
        EXPECT_GT(samples, 0);
        if (layout == Layout::k8) {
            // Allows fewer than 2 steps in 100 samples. The window of 32 sums out of 16384 is
            // about 1 in 500, so the bound leaves ample room for the random pixels.
            EXPECT_LT(ones * 50, samples) << "one step is rare";
        }
    }
}

// 16-bit components v x 257 and 10-in-16 components v << 8 are read exactly as 8-bit v by the
// SIMD forms: the blocks are those of the 8-bit raster, for every setting.
TEST(RgbInputBlocks, SimdWordsOfEightBitLevelsGiveTheEightBitBlocks) {
    std::mt19937 rng(5);
    auto simd8 = Make(Layout::k8, Form::kSimd);
    for (Layout wide : {Layout::k16, Layout::k10In16}) {
        auto simd16 = Make(wide, Form::kSimd);
        // The settings are made for the 8-bit layout and serve both formatters, which works
        // because InfoFor and RecordFor ignore the layout.
        for (const Settings& base : SettingsFor(Layout::k8, Form::kSimd))
            for (Kind kind : kKinds)
                for (const Geometry& g : {kGeometries[1], kGeometries[4], kGeometries[8]}) {
                    const std::string what = Describe(wide, Form::kSimd, kind, g, base);
                    const Gathered eight = Gather(*simd8, Layout::k8, kind, g, base, rng);
                    // The same raster in 16-bit words, every byte offset doubled.
                    std::vector<uint8_t> words(2 * eight.raster.bytes.size());
                    // Converts the whole buffer, including the leading offset, the padding and the
                    // gap. Byte i becomes the word at byte 2i, so each distance in the raster
                    // doubles and none has to be recomputed line by line.
                    for (size_t i = 0; i < eight.raster.bytes.size(); ++i) {
                        const int v = eight.raster.bytes[i];
                        // Both words reach 256v inside the SIMD forms. For 257v the high byte is
                        // v, and 257v - v = 256v survives the rounding to ten bits; v << 8 is 256v
                        // already. Level 200 is stored as 51400 or 51200.
                        const uint16_t w = static_cast<uint16_t>(wide == Layout::k16 ? v * 257 : v << 8);
                        std::memcpy(&words[2 * i], &w, 2);
                    }
                    Geometry g2 = g;
                    // Only the gap needs changing in the copied geometry: the row size is worked
                    // out below, and the misalignment is applied directly to the source pointer.
                    g2.gap *= 2;
                    const uint32_t pixels = rgbinmodel::PixelsOf(kind);
                    // Twice the 8-bit row size, with 4 bytes per pixel in the original. For 16
                    // pixels and 7 extra bytes this is 2 x 71 = 142. Zero stays zero, so tight
                    // rows remain derived by the formatter.
                    const size_t rowBytes = g.extraRowBytes ? 2 * (4 * pixels + g.extraRowBytes) : 0;
                    const FormatterInfo_t info = InfoFor(kind, g2, base, pixels, rowBytes);
                    simd16->Initialize(&info);
                    BlockPlacementRecord rec = RecordFor(kind, base);
                    std::vector<int16_t> area(512, kCanary);
                    ASSERT_EQ(simd16->FormatBlocks(words.data() + 2 * eight.raster.misalign, area.data(), 0, 1, &rec),
                              kFormatterOk);
                    // The expected blocks are the 8-bit formatter's own output, not the model's,
                    // so this holds the SIMD forms to each other independently of the model.
                    ExpectArea(eight.area, area.data(), what);
                    if (HasFailure()) return;
                }
    }
}

// The SIMD widening of every 16-bit component word to 16-bit scale, against its formula:
// 2.14 (s x 65535 + 8192) >> 14 limited to 0..65535, full scale ((x - (x >> 8) + 32) >> 6) << 6.
TEST(RgbInputBlocks, SimdWideningOfEveryWord) {
    // Eight words fill one vector, so 8192 rounds cover all 65536 values, and a fault confined to
    // one lane is found as well.
    for (int w = 0; w < 65536; w += 8) {
        uint16_t in[8], out214[8], out16[8];
        for (int k = 0; k < 8; ++k) in[k] = static_cast<uint16_t>(w + k);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out214), rgbinsimd::Rgb214Layout::Widen(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out16), rgbinsimd::Rgb16Layout::Widen(v));
        for (int k = 0; k < 8; ++k) {
            // The cast matters: 2.14 words are signed, so 0xFFFF is -1 and widens to 0, while
            // 16384, which is 1.0, widens to 65535.
            ASSERT_EQ(out214[k], rgbinmodel::SimdComponent(Layout::k214, static_cast<int16_t>(in[k]))) << in[k];
            // Here the word is unsigned. 65535 becomes 65535 - 255 + 32 = 65312, and with the low
            // six bits cleared 65280, which is why full scale gives luma 255 and not 256 at depth
            // 8.
            ASSERT_EQ(out16[k], rgbinmodel::SimdComponent(Layout::k16, in[k])) << in[k];
        }
    }
}

// ---- Known answers ---------------------------------------------------------------------------

// A pixel pair of one colour in B G R A order: bytes for 8-bit components, words otherwise.
std::vector<uint8_t> PixelPair(Layout layout, int r, int g, int b) {
    std::vector<uint8_t> p(2 * rgbinmodel::PixelBytes(layout));
    // The fourth component is 0 and has no part in the conversion.
    const int c[4] = {b, g, r, 0};
    for (int px = 0; px < 2; ++px)
        for (int k = 0; k < 4; ++k) {
            if (layout == Layout::k8) {
                p[4 * px + k] = static_cast<uint8_t>(c[k]);
            } else {
                // The conversion to an unsigned word keeps the bit pattern of negative 2.14
                // values: -1 is stored as 0xFFFF and -32768 as 0x8000.
                const uint16_t w = static_cast<uint16_t>(c[k]);
                std::memcpy(&p[8 * px + 2 * k], &w, 2);
            }
        }
    return p;
}

// Picks the component reader for a layout at run time, since the conversion takes it as a template
// argument. The pair must hold two pixels in the order PixelPair writes. Both luma entries are
// written; the second chroma entries are written just when both is non-zero.
void ConvertPair(Layout layout, const uint8_t* pair, int16_t y[2], int16_t cb[2], int16_t cr[2], uint32_t rec601,
                 uint32_t depth, uint32_t both) {
    const rgbin::ComponentOffsets o = rgbin::OffsetsFor(8);
    switch (layout) {
    case Layout::k8: rgbin::RgbToYCbCrPair<rgbin::Rgb8Component>(pair, o, y, cb, cr, rec601, depth, both); break;
    case Layout::k214: rgbin::RgbToYCbCrPair<rgbin::Rgb214Component>(pair, o, y, cb, cr, rec601, depth, both); break;
    // Full-scale 16-bit and 10-in-16 components share one reader: a 10-bit value sits in the upper
    // bits of its word, so both have the same scale.
    default: rgbin::RgbToYCbCrPair<rgbin::Rgb16Component>(pair, o, y, cb, cr, rec601, depth, both); break;
    }
}

// Lies outside the range of int16_t, so it cannot collide with a real expected sample, negative
// ones included.
constexpr int kAny = -99999;

// One row of a known-answer table, used for both the portable and the SIMD forms. The colour is
// given as stored component words, so 1.0 is 16384 in 2.14 and the 10-bit value 1023 is 1023 << 6.
struct Known {
    const char* what;
    Layout layout;
    int r, g, b;
    uint32_t depth;
    bool rec601;
    int y, cb, cr;  // kAny: not checked
};

// The portable conversion, before any limit.
TEST(RgbConversion, PortablePairKnownAnswers) {
    // Chroma may leave 0..255 here, such as 258 for red or -2 for yellow, because no limit is
    // applied at this stage. Neighbouring inputs pin the rounding: 65407 + 128 = 65535 still gives
    // 255 after a shift by 8, while 65408 + 128 reaches 65536 and gives 256.
    const Known cases[] = {
        {"red", Layout::k8, 255, 0, 0, 8, true, 76, 84, 258},
        {"red 102", Layout::k8, 102, 0, 0, 8, true, 30, kAny, kAny},
        {"blue", Layout::k8, 0, 0, 255, 8, true, 29, 258, 107},
        {"yellow", Layout::k8, 255, 255, 0, 8, true, kAny, -2, kAny},
        {"white", Layout::k8, 255, 255, 255, 8, true, 255, 128, 128},
        {"white 709", Layout::k8, 255, 255, 255, 8, false, 255, 128, 128},
        {"black", Layout::k8, 0, 0, 0, 8, true, 0, 128, 128},
        {"white depth 10", Layout::k8, 255, 255, 255, 10, true, 1020, 512, 512},
        {"16-bit 65535", Layout::k16, 65535, 65535, 65535, 8, true, 256, 128, 128},
        {"16-bit 65407", Layout::k16, 65407, 65407, 65407, 8, true, 255, kAny, kAny},
        {"16-bit 65408", Layout::k16, 65408, 65408, 65408, 8, true, 256, kAny, kAny},
        {"16-bit 127", Layout::k16, 127, 127, 127, 8, true, 0, kAny, kAny},
        {"16-bit 128", Layout::k16, 128, 128, 128, 8, true, 1, kAny, kAny},
        {"10-in-16 1023", Layout::k10In16, 1023 << 6, 1023 << 6, 1023 << 6, 8, true, 256, kAny, kAny},
        {"10-in-16 1023 depth 10", Layout::k10In16, 1023 << 6, 1023 << 6, 1023 << 6, 10, true, 1023, 512, 512},
        {"10-in-16 1", Layout::k10In16, 1 << 6, 1 << 6, 1 << 6, 8, true, 0, kAny, kAny},
        {"10-in-16 2", Layout::k10In16, 2 << 6, 2 << 6, 2 << 6, 8, true, 1, kAny, kAny},
        {"2.14 1.0", Layout::k214, 16384, 16384, 16384, 8, true, 256, 128, 128},
        {"2.14 32767", Layout::k214, 32767, 32767, 32767, 8, true, 256, kAny, kAny},
        {"2.14 0.5", Layout::k214, 8192, 8192, 8192, 8, true, 128, kAny, kAny},
        {"2.14 negative", Layout::k214, -1, -32768, -16384, 8, true, 0, 128, 128},
        // Depths outside 8..15 act as 8 or 15.
        {"depth 4", Layout::k8, 255, 255, 255, 4, true, 255, 128, 128},
        {"depth 20", Layout::k8, 1, 1, 1, 20, true, 128, kAny, kAny},
    };
    for (const Known& c : cases) {
        const std::vector<uint8_t> pair = PixelPair(c.layout, c.r, c.g, c.b);
        // 11 and 22 mark chroma entries as unwritten and differ from each other, so a write of Cb
        // into Cr's place would be noticed too.
        int16_t y[2] = {0, 0}, cb[2] = {11, 11}, cr[2] = {22, 22};
        ConvertPair(c.layout, pair.data(), y, cb, cr, c.rec601, c.depth, 0);
        // The two pixels have the same colour, so a difference would mean the second was read from
        // the wrong place.
        EXPECT_EQ(y[0], y[1]) << c.what;
        if (c.y != kAny) {
            EXPECT_EQ(y[0], c.y) << c.what;
        }
        if (c.cb != kAny) {
            EXPECT_EQ(cb[0], c.cb) << c.what;
        }
        if (c.cr != kAny) {
            EXPECT_EQ(cr[0], c.cr) << c.what;
        }
        // Without bothChroma the second pixel's chroma entries keep their contents.
        EXPECT_EQ(cb[1], 11) << c.what;
        EXPECT_EQ(cr[1], 22) << c.what;
    }
    // With it both pixels are converted; here the second differs from the first.
    std::vector<uint8_t> pair = PixelPair(Layout::k8, 255, 0, 0);
    // Bytes 4 to 6 are the second pixel's B, G and R.
    pair[4] = 255, pair[5] = 0, pair[6] = 0;  // second pixel blue
    int16_t y[2], cb[2] = {11, 11}, cr[2] = {22, 22};
    ConvertPair(Layout::k8, pair.data(), y, cb, cr, 1, 8, 1);
    EXPECT_EQ(y[0], 76);
    EXPECT_EQ(y[1], 29);
    EXPECT_EQ(cb[0], 84);
    EXPECT_EQ(cb[1], 258);
    EXPECT_EQ(cr[1], 107);
}

// The SIMD forms through FormatBlocks on a flat raster, limits 0 and 32767.
TEST(RgbInputBlocks, SimdKnownAnswers) {
    // Several answers differ from the portable table on purpose. Red 102 falls into the rounding
    // window and gives 31 instead of 30; 16-bit full scale gives 255 instead of 256. 2.14 red
    // gives luma 77 against 76 for 8-bit red, because 1.0 stands for 256 and not 255.
    const Known cases[] = {
        {"red", Layout::k8, 255, 0, 0, 8, true, 76, 84, 258},
        {"blue", Layout::k8, 0, 0, 255, 8, true, 29, 258, 107},
        {"red 102", Layout::k8, 102, 0, 0, 8, true, 31, kAny, kAny},
        {"white", Layout::k8, 255, 255, 255, 8, true, 255, 128, 128},
        {"16-bit 65535", Layout::k16, 65535, 65535, 65535, 8, true, 255, 128, 128},
        {"16-bit red", Layout::k16, 65535, 0, 0, 8, true, 76, 84, 258},
        {"16-bit 163 x 256", Layout::k16, 163 * 256, 163 * 256, 163 * 256, 8, true, 162, kAny, kAny},
        {"16-bit 32768", Layout::k16, 32768, 32768, 32768, 8, true, 128, kAny, kAny},
        {"16-bit 40000", Layout::k16, 40000, 40000, 40000, 8, true, 156, kAny, kAny},
        {"16-bit 65535 depth 10", Layout::k16, 65535, 65535, 65535, 10, true, 1020, 512, 512},
        {"2.14 red", Layout::k214, 16384, 0, 0, 8, true, 77, 84, 259},
        {"2.14 red 709", Layout::k214, 16384, 0, 0, 8, false, 54, 98, 259},
        {"2.14 1.0", Layout::k214, 16384, 16384, 16384, 8, true, 256, 128, 128},
        {"2.14 above 1.0", Layout::k214, 20000, 16385, 32767, 8, true, 256, 128, 128},
        {"2.14 0.5", Layout::k214, 8192, 8192, 8192, 8, true, 128, kAny, kAny},
        {"2.14 -2.0", Layout::k214, -32768, -1, -16384, 8, true, 0, 128, 128},
        {"10-in-16 1023", Layout::k10In16, 65472, 65472, 65472, 8, true, 256, kAny, kAny},
        {"10-in-16 1023 depth 10", Layout::k10In16, 65472, 65472, 65472, 10, true, 1023, kAny, kAny},
        {"10-in-16 65535 depth 10", Layout::k10In16, 65535, 65535, 65535, 10, true, 1024, kAny, kAny},
        {"10-in-16 512", Layout::k10In16, 512 << 6, 512 << 6, 512 << 6, 8, true, 128, kAny, kAny},
        {"10-in-16 64", Layout::k10In16, 64 << 6, 64 << 6, 64 << 6, 8, true, 16, kAny, kAny},
        {"10-in-16 940", Layout::k10In16, 940 << 6, 940 << 6, 940 << 6, 8, true, 235, kAny, kAny},
    };
    for (const Known& c : cases) {
        auto f = Make(c.layout, Form::kSimd);
        Settings s;
        s.depth = static_cast<int>(c.depth);
        s.rec601 = c.rec601;
        // Open limits let the chroma overshoot through: with a maximum of 254 the expected 258 and
        // 259 could not be told apart.
        s.lumaMax = s.chromaMax = 32767;
        s.lumaMin = s.chromaMin = 0;
        // 16 pixels of one line (4:2:2 at packing mode 2: Y 0, 1, Cr 2, Cb 3).
        const std::vector<uint8_t> pair = PixelPair(c.layout, c.r, c.g, c.b);
        std::vector<uint8_t> line;
        // Eight pairs make a line of 16 pixels, and eight equal lines are what a mode 2 macroblock
        // covers. Rows are tight, which matches the row size of 0 given to InfoFor.
        for (int i = 0; i < 8; ++i) line.insert(line.end(), pair.begin(), pair.end());
        std::vector<uint8_t> raster;
        for (int l = 0; l < 8; ++l) raster.insert(raster.end(), line.begin(), line.end());
        // Geometry 0 has component order 8, the order of PixelPair; another entry could swap red
        // and blue.
        const FormatterInfo_t info = InfoFor(Kind::k422Mode2, kGeometries[0], s, 16, 0);
        f->Initialize(&info);
        BlockPlacementRecord rec = RecordFor(Kind::k422Mode2, s);
        std::vector<int16_t> area(512, kCanary);
        ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk) << c.what;
        // The raster is one flat colour, so the first sample of a block stands for the whole
        // block.
        if (c.y != kAny) {
            EXPECT_EQ(area[0], c.y) << c.what;
        }
        if (c.cb != kAny) {
            EXPECT_EQ(area[3 * 64], c.cb) << c.what;
        }
        if (c.cr != kAny) {
            EXPECT_EQ(area[2 * 64], c.cr) << c.what;
        }
    }
    // Grey v x 257 gives luma v exactly, every v.
    auto f = Make(Layout::k16, Form::kSimd);
    // Each v x 257 becomes exactly 256v in the widening, so the scaling by 255/256 leaves no error
    // for these inputs.
    for (int v = 0; v < 256; ++v) {
        Settings s;
        s.lumaMax = s.chromaMax = 32767;
        s.lumaMin = s.chromaMin = 0;
        const std::vector<uint8_t> pair = PixelPair(Layout::k16, v * 257, v * 257, v * 257);
        std::vector<uint8_t> raster;
        // 64 pairs are 128 pixels, the same 16 x 8 raster as above.
        for (int i = 0; i < 64; ++i) raster.insert(raster.end(), pair.begin(), pair.end());
        const FormatterInfo_t info = InfoFor(Kind::k422Mode2, kGeometries[0], s, 16, 0);
        f->Initialize(&info);
        BlockPlacementRecord rec = RecordFor(Kind::k422Mode2, s);
        std::vector<int16_t> area(512, kCanary);
        ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
        ASSERT_EQ(area[0], v);
        // Grey has no colour difference, so Cb has to stay at the offset of 128 for each level.
        ASSERT_EQ(area[3 * 64], 128);
    }
}

// ---- Several macroblocks, the fill and refusals -------------------------------------------------

// Macroblocks of one call side by side: the second macroblock's blocks follow the first's
// (six blocks for 4:2:0 and 4:1:1, four or eight for 4:2:2) and come from the pixels after it.
TEST(RgbInputBlocks, SeveralMacroblocksFollowEachOther) {
    std::mt19937 rng(3);
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Layout layout : {Layout::k8, Layout::k214})
            for (Kind kind : kKinds) {
                auto f = Make(layout, form);
                Settings s;
                s.layout = layout;
                s.form = form;
                // Chosen because it has row padding, a gap and an offset source at once, so the
                // step to the second macroblock is tested away from tight, aligned rows.
                const Geometry& g = kGeometries[4];
                const Gathered run = Gather(*f, layout, kind, g, s, rng, 2);
                ASSERT_EQ(run.result, kFormatterOk);
                // Two areas of 512 samples. For 4:2:0 the blocks end at sample 768, and everything
                // after them must still hold the canary.
                std::vector<int16_t> want(1024, kCanary);
                const std::vector<int16_t> first = rgbinmodel::ModelArea(s, kind, run.raster, g.order, 0, kCanary);
                // The same raster, read from the second macroblock's first pixel: 32 for the 4:1:1
                // kinds and 16 for the others.
                const std::vector<int16_t> second =
                    rgbinmodel::ModelArea(s, kind, run.raster, g.order, static_cast<int>(MacroblockPixels(kind)), kCanary);
                const size_t step = MacroblockSamples(kind);
                // Copies just the filled part of the first result, as the second macroblock
                // follows directly after it. The second result is copied whole, with its canary
                // tail; for mode 3 it ends exactly at 512 + 512 = 1024.
                std::copy(first.begin(), first.begin() + static_cast<ptrdiff_t>(step), want.begin());
                std::copy(second.begin(), second.end(), want.begin() + static_cast<ptrdiff_t>(step));
                ExpectArea(want, run.area.data(), Describe(layout, form, kind, g, s) + " two macroblocks");
            }
}

// Rows a form gathers under the fill (bottomPadLines n): the portable forms count row pairs
// (frameMacroblocks 1: the upper half only; otherwise 4 and 4 - n / 2, or 8 - n / 2 and 0),
// the SIMD forms rows (8 and 8 - n, or 16 - n and 0), the 8-bit SIMD 4:1:1 form (first +
// second) / 2 rows of both segments; the rest keeps 2^(depth - 1) - 1.
TEST(RgbInputBlocks, FillKeepsTheRowsNotGathered) {
    // The counts lie on both sides of 8, where the fill moves from the lower half to the upper,
    // and include 16, where a frame keeps no gathered row. The odd count 3 is used with the SIMD
    // forms, which count single rows.
    struct Case {
        Form form;
        uint32_t frameMacroblocks;
        uint16_t n;
        int depth;
    } cases[] = {
        {Form::kPortable, 1, 4, 8},  {Form::kPortable, 2, 4, 8},  {Form::kPortable, 2, 10, 10},
        {Form::kPortable, 2, 16, 12}, {Form::kSimd, 1, 4, 8},     {Form::kSimd, 2, 10, 10},
        {Form::kSimd, 1, 16, 12},     {Form::kSimd, 1, 3, 8},
    };
    std::mt19937 rng(9);
    for (const Case& c : cases)
        for (Layout layout : kLayouts)
            for (Kind kind : kKinds) {
                auto f = Make(layout, c.form);
                Settings s;
                s.layout = layout;
                s.form = c.form;
                s.depth = c.depth;
                // High enough that samples of depth 10 pass without being cut at the top.
                s.lumaMax = s.chromaMax = 4000;
                Geometry g = kGeometries[0];
                g.frameMacroblocks = c.frameMacroblocks;
                const uint32_t pixels = rgbinmodel::PixelsOf(kind);
                rgbinmodel::Raster r = rgbinmodel::MakeRaster(layout, g.scan, g.frameMacroblocks, pixels,
                                                          rgbinmodel::LinesOf(kind), kFrameLines, 0, 0, 0, rng);
                FormatterInfo_t info = InfoFor(kind, g, s, pixels, 0);
                // The count alone is not enough: it is set before Initialize, and the record's
                // partialRow asks for the fill in the call itself.
                info.lineGeometry[2] = c.n;
                f->Initialize(&info);
                BlockPlacementRecord rec = RecordFor(kind, s);
                rec.partialRow = 1;
                std::vector<int16_t> area(512, kCanary);
                ASSERT_EQ(f->FormatBlocks(r.Source(), area.data(), 0, 1, &rec), kFormatterOk);

                // For the portable forms 127, 511 or 2047 at depths 8, 10 and 12. The SIMD forms
                // know 8 and 10 only, so depth 12 gives 127 there.
                const int16_t fill = static_cast<int16_t>(
                    c.form == Form::kPortable ? (1 << (c.depth - 1)) - 1 : (c.depth == 10 ? 511 : 127));
                const std::vector<int16_t> model = rgbinmodel::ModelArea(s, kind, r, g.order, 0, kCanary);
                // Starts from fill in all eight blocks, not from the canary: the fill covers the
                // whole area even for kinds that gather four or six blocks. The code below then
                // puts back the rows that are gathered.
                std::vector<int16_t> want(512, fill);
                // Takes one row of eight samples from the full model, so a gathered row must be
                // the same as it would be without a fill.
                auto keep = [&](int block, int row) {
                    for (int k = 0; k < 8; ++k) want[64 * block + 8 * row + k] = model[64 * block + 8 * row + k];
                };
                const bool m2 = kind == Kind::k422Mode2;
                const bool wide = kind == Kind::k411 || kind == Kind::k411Edge;
                if (c.form == Form::kPortable) {
                    // Counts of row pairs, two rows each. With frameMacroblocks 2, n = 4 gives 4
                    // and 2, n = 10 gives 3 and 0, and n = 16 gives 0 and 0.
                    uint32_t upper = 4, lower = 0;
                    if (c.frameMacroblocks != 1) {
                        if (c.n <= 8) upper = 4, lower = 4 - c.n / 2;
                        else upper = c.n / 2 >= 8 ? 0 : 8 - c.n / 2, lower = 0;
                    }
                    // j runs over the eight row pairs of a macroblock, four in each half. Mode 2
                    // and the 4:1:1 kinds have eight lines, so their lower half is skipped.
                    for (uint32_t j = 0; j < 8; ++j) {
                        const bool up = j < 4;
                        if (up ? j >= upper : (m2 || wide || j - 4 >= lower)) continue;
                        for (int h = 0; h < 2; ++h) {
                            const int row = static_cast<int>(2 * (j % 4)) + h;
                            if (wide || m2) {
                                for (int b = 0; b < (wide ? 6 : 4); ++b) keep(b, row);
                            } else if (kind == Kind::k422Mode3) {
                                // The upper half goes to blocks 0, 1, 4 and 6. The offset turns
                                // these into 2, 3, 5 and 7 for the lower half: two further for
                                // luma, one for chroma.
                                for (int b : {0, 1, 4, 6}) keep(b + (up ? 0 : (b < 2 ? 2 : 1)), row);
                            } else {
                                keep(up ? 0 : 2, row), keep(up ? 1 : 3, row);
                                // In 4:2:0 the row pairs alternate between the chroma blocks. Pair
                                // 5 lands in block 5, rows 4 and 5, because 2 x (5 / 2) = 4.
                                keep(j % 2 == 0 ? 4 : 5, static_cast<int>(2 * (j / 2)) + h);
                            }
                        }
                    }
                } else {
                    // Single rows of the two halves, or of the two segments for 4:1:1: n = 3 gives
                    // 8 and 5, n = 10 gives 6 and 0, n = 16 none.
                    const uint32_t first = c.n <= 8 ? 8 : (c.n >= 16 ? 0 : 16 - c.n);
                    const uint32_t second = c.n <= 8 ? 8 - c.n : 0;
                    if (wide) {
                        const bool paired = layout == Layout::k8;
                        // The 8-bit form handles both segments of a row together and so shares the
                        // total: n = 3 gives (8 + 5) / 2 = 6 full rows. The wider layouts finish
                        // the first segment separately, which gives five full rows and three with
                        // the first segment alone.
                        const uint32_t both = paired ? (first + second) / 2 : second;
                        for (uint32_t r0 = 0; r0 < (paired ? both : first); ++r0) {
                            const int row = static_cast<int>(r0);
                            keep(0, row), keep(1, row);
                            // Blocks 2 and 3 hold the second segment's luma, while the chroma
                            // blocks 4 and 5 combine both segments. A row is therefore complete
                            // only when both were gathered.
                            if (r0 < both) {
                                for (int b = 2; b < 6; ++b) keep(b, row);
                            } else {
                                // The chroma row of the first segment alone: x 0, 2, ..., 14.
                                const rgbinmodel::LineOut o = rgbinmodel::ModelLine(
                                    kind, r, g.order, 0, row,
                                    [&](const std::vector<std::array<int, 3>>& px) { return rgbinmodel::ConvertLine(s, px); });
                                // Without the second segment the chroma rows hold eight samples of
                                // the first, so the full model's row does not apply and the values
                                // come from a single modelled line.
                                for (int k = 0; k < 8; ++k) {
                                    want[64 * 4 + 8 * row + k] = o.cr[k];
                                    want[64 * 5 + 8 * row + k] = o.cb[k];
                                }
                            }
                        }
                    } else if (kind == Kind::k420) {
                        const uint32_t rows = first + second;
                        for (uint32_t r0 = 0; r0 < rows; ++r0)
                            keep(r0 < 8 ? 0 : 2, static_cast<int>(r0 % 8)), keep(r0 < 8 ? 1 : 3, static_cast<int>(r0 % 8));
                        for (int q = 0; q < 8; ++q) {
                            if (static_cast<uint32_t>(4 * (q / 2) + q % 2) < rows) keep(4, q);
                            if (static_cast<uint32_t>(4 * (q / 2) + 2 + q % 2) < rows) keep(5, q);
                        }
                    } else {
                        for (uint32_t r0 = 0; r0 < first; ++r0)
                            for (int b : {0, 1, m2 ? 2 : 4, m2 ? 3 : 6}) keep(b, static_cast<int>(r0));
                        // Mode 2 has no second half. For mode 3 it goes to blocks 2, 3, 5 and 7.
                        if (!m2)
                            for (uint32_t r0 = 0; r0 < second; ++r0)
                                for (int b : {2, 3, 5, 7}) keep(b, static_cast<int>(r0));
                    }
                }
                ExpectArea(want, area.data(),
                           Describe(layout, c.form, kind, g, s) + " fill " + std::to_string(c.n));
                if (HasFailure()) return;
            }
}

// Every refusal, and a call without macroblocks, leaves the block area untouched, with the
// fill asked for: -1 before Initialize, -2 for each null pointer, -3 for scan codes without a
// source geometry, 3 for sampling codes the classes do not gather.
TEST(RgbInputBlocks, RefusalsWriteNothing) {
    std::mt19937 rng(2);
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Layout layout : kLayouts) {
            const std::string what = std::string(rgbinmodel::LayoutName(layout)) + (form == Form::kPortable ? " portable" : " simd");
            // 32 pixels by 16 lines cover the widest and the tallest kind, so a call that went
            // ahead by mistake would fail on the area check and not on a read outside the raster.
            const rgbinmodel::Raster r =
                rgbinmodel::MakeRaster(layout, 1, 1, 32, 16, kFrameLines, 0, 0, 0, rng);
            std::vector<int16_t> area(1024, kCanary);
            const std::vector<int16_t> untouched = area;
            BlockPlacementRecord rec;
            rec.edgeFlag = 1;
            // Asks for the fill in all of these calls, so a formatter that filled the area before
            // checking its arguments would be caught.
            rec.partialRow = 1;
            auto f = Make(layout, form);
            EXPECT_EQ(f->FormatBlocks(r.Source(), area.data(), 0, 1, &rec), kFormatterNotReady) << what;

            // Starts from the 4:1:1 parameters and replaces the sampling and scan codes, so a
            // refusal can be traced to the one value that changed.
            auto info = [&](uint32_t sampling, uint32_t scan) {
                Settings s;
                Geometry g = kGeometries[0];
                g.scan = scan;
                FormatterInfo_t i = InfoFor(Kind::k411, g, s, 32, 0);
                i.samplingCode = sampling;
                i.lineGeometry[2] = 4;
                return i;
            };
            FormatterInfo_t good = info(32, 1);
            f->Initialize(&good);
            // Each of the three calls has a single null pointer and otherwise valid arguments, so
            // the checks are tested one by one.
            EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterNullPointer) << what;
            EXPECT_EQ(f->FormatBlocks(r.Source(), nullptr, 0, 1, &rec), kFormatterNullPointer) << what;
            EXPECT_EQ(f->FormatBlocks(r.Source(), area.data(), 0, 1, nullptr), kFormatterNullPointer) << what;
            EXPECT_EQ(f->FormatBlocks(r.Source(), area.data(), 0, 0, &rec), kFormatterOk) << what;
            // 3 joins the bits of two codes accepted elsewhere, 1 and 2, and has to be refused
            // like the unknown ones.
            for (uint32_t scan : {0u, 16u, 32u, 512u, 1024u, 3u}) {
                const FormatterInfo_t i = info(32, scan);
                f->Initialize(&i);
                EXPECT_EQ(f->FormatBlocks(r.Source(), area.data(), 0, 1, &rec), kFormatterUnknownScan) << what << scan;
            }
            for (uint32_t sampling : {0u, 2u, 4u, 16u, 64u, 256u}) {
                const FormatterInfo_t i = info(sampling, 1);
                f->Initialize(&i);
                EXPECT_EQ(f->FormatBlocks(r.Source(), area.data(), 0, 1, &rec), kFormatterNotSupported)
                    << what << " sampling " << sampling;
            }
            // The area is not reset between calls, so this one comparison covers all of them; a
            // write by any call would still be there.
            EXPECT_EQ(area, untouched) << what;
        }
}

}  // namespace

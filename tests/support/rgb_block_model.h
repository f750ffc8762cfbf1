// Block-operation cases of the RGB output families (8-bit, 16-bit, 10-in-16 rasters): a
// table of macroblock kinds, scan codes (and their aliases), orders, row bytes, gaps,
// misaligned destinations, matrices, reduced sizes and partial rows; and the expected raster
// of a case from the picture-space model of one macroblock (tests/support/macroblock_model.h)
// converted by the scalar models of each form (tests/support/rgb_pixel_model.h) and packed
// by the family's own pixel rule. Every byte of a canary-filled raster is compared.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/rgb_pixel_model.h"

namespace rgbblocktest {

using mbmodel::Form;
using mbmodel::Kind;

struct Case {
    Form form;
    Kind kind;
    uint32_t divisor;
    uint32_t scan;
    uint32_t order;
    uint32_t rowBytes;  // 0: derived from the width
    int32_t gap;
    size_t misalign;
    bool rec601 = true;
    uint16_t padLines = 0;  // nonzero: partial bottom row (record.partialRow 1)
};

inline std::string CaseName(const Case& c) {
    return std::string(c.form == Form::kPortable ? "portable" : "simd") + "_" + mbmodel::KindName(c.kind) + "_div" +
           std::to_string(c.divisor) + "_scan" + std::to_string(c.scan) + "_order" + std::to_string(c.order) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.rec601 ? "" : "_709") + (c.padLines ? "_pad" + std::to_string(c.padLines) : "");
}

inline void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// Component places (elements) of R, G, B, A in a pixel: order 4 A R G B, any other B G R A.
struct Places {
    int r, g, b, a;
};
inline Places PlacesOf(uint32_t order) { return order == 4 ? Places{1, 2, 3, 0} : Places{2, 1, 0, 3}; }

// The format record of a case on a raster of width x lines (RGB family).
inline FormatterInfo_t InfoOf(const Case& c, uint16_t width, uint16_t lines) {
    FormatterInfo_t info = mbmodel::BlockInfo(c.kind, c.divisor, c.scan, c.order, c.rowBytes, c.gap, 4, width, lines);
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = c.rec601 ? 1 : 0;
    info.lineGeometry[2] = c.padLines;
    return info;
}

// Whether picture pixel (l, x) of a full-size macroblock stays under the partial-row rule:
// group-1 rows 0 .. upper - 1 and group-2 rows 8 .. 8 + lower - 1, where p pad lines give
// upper 16 - p and lower 0 above 8, else 8 and 8 - p (none where there is no lower group,
// 4:2:2). Group 2 is the right half of a 32x8 macroblock and the lower half otherwise.
inline bool Kept(const Case& c, int l, int x) {
    if (c.padLines == 0) return true;
    const int p = c.padLines > 16 ? 16 : c.padLines;
    const int upper = p > 8 ? 16 - p : 8;
    const int lower = c.kind == Kind::k422 || p > 8 ? 0 : 8 - p;
    switch (c.kind) {
    case Kind::k411Wide: return x < 16 ? l < upper : l < lower;
    case Kind::k422: return l < upper;
    default: return l < 8 ? l < upper : l - 8 < lower;
    }
}

// put(pixel, case, v): the family's pixel from the portable model's 10-bit components or
// the SIMD model's 16-bit components (by the case's form).
using PutPixel = std::function<void(uint8_t*, const Case&, const rgbmodel::Rgb&)>;

// Expected raster: each kept picture line of the macroblock at its raster line, each pixel
// from the model of its form; everything else keeps the canary.
inline std::vector<uint8_t> ExpectedRaster(const Case& c, const mbmodel::Raster& raster, const mbmodel::Picture& pic,
                                           size_t pixelBytes, const PutPixel& put) {
    std::vector<uint8_t> expected = raster.bytes;
    mbmodel::Picture& pm = const_cast<mbmodel::Picture&>(pic);
    for (int l = 0; l < pic.lines; ++l) {
        size_t off = 0;
        if (!mbmodel::LineOffset(c.scan, c.divisor, raster, l, off)) continue;
        uint8_t* line = &expected[raster.destOffset + off];
        rgbmodel::Rgb v[16];
        for (int x = 0; x < pic.width; ++x) {
            if (c.form == Form::kPortable) {
                const int q = x / 2, n = mbmodel::NextPair(q, c.divisor);
                rgbmodel::Rgb pair[2];
                rgbmodel::PortablePair10(pm.Y(l, 2 * q), pm.Y(l, 2 * q + 1), pm.Cb(l, q), pm.Cr(l, q), pm.Cb(l, n),
                                         pm.Cr(l, n), c.rec601, pair);
                v[x % 16] = pair[x % 2];
            } else if (x % 16 == 0) {
                // 16-pixel segments, each with its own eight chroma samples.
                int luma[16], cb[8], cr[8];
                for (int k = 0; k < 16; ++k) luma[k] = pm.Y(l, x + k);
                for (int i = 0; i < 8; ++i) cb[i] = pm.Cb(l, x / 2 + i), cr[i] = pm.Cr(l, x / 2 + i);
                rgbmodel::SimdBlockRow(luma, cb, cr, c.rec601, v);
            }
            if (Kept(c, l, x)) put(line + pixelBytes * static_cast<size_t>(x), c, v[x % 16]);
        }
    }
    return expected;
}

// Writes the case's macroblock (random samples beyond 0..16383 on both sides) through the
// formatter into a canary raster of width x lines and compares every byte with the model.
inline void RunCase(const Case& c, CDCTOutputFormatter& f, size_t pixelBytes, uint16_t width, uint16_t lines,
                    const PutPixel& put) {
    SCOPED_TRACE(CaseName(c));
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    const mbmodel::Macroblock mb = mbmodel::MakeMacroblock(c.kind, c.divisor, rng, -1000, 17500, -3000, 20000);
    std::vector<int16_t> area = mbmodel::BuildArea(mb, c.kind, c.divisor, c.form);
    const mbmodel::Picture pic = mbmodel::ModelPicture(mb, c.kind, c.divisor, c.form, false);
    mbmodel::Raster raster = mbmodel::MakeRaster(width, lines, static_cast<uint32_t>(pixelBytes), c.divisor,
                                                 c.rowBytes, c.gap, c.misalign);
    const std::vector<uint8_t> expected = ExpectedRaster(c, raster, pic, pixelBytes, put);
    mbmodel::ExpectFormatterWrites(f, InfoOf(c, width, lines), c.kind, area, raster, expected,
                                   c.padLines != 0 ? 1u : 0u);
}

// The checks of every block operation, then the SIMD form's refusals: -1 before Initialize
// (whatever the pointers), -2 for a null area, destination or record, 0 for no macroblocks,
// Reserved 0; SIMD: 3 for order codes other than 4 and 8 and for divisors 2 and 4. The area
// and the raster stay untouched throughout.
inline void ExpectBlockCallChecks(CDCTOutputFormatter& f, Form form, size_t pixelBytes, uint16_t width,
                                  uint16_t lines) {
    std::vector<int16_t> area(512, 8192);
    const std::vector<int16_t> blocks = area;
    std::vector<uint8_t> raster(pixelBytes * width * 16, 0xA5);
    const std::vector<uint8_t> untouched = raster;
    BlockPlacementRecord rec = mbmodel::DecodeRecord(Kind::k420);
    EXPECT_EQ(f.FormatBlocks(nullptr, nullptr, 0, 1, nullptr), kFormatterNotReady);
    Case c{form, Kind::k420, 1, 1, 8, 0, 0, 0};
    FormatterInfo_t info = InfoOf(c, width, lines);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    EXPECT_EQ(f.FormatBlocks(nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f.FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f.FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), kFormatterNullPointer);
    EXPECT_EQ(f.FormatBlocks(area.data(), raster.data(), 0, 0, &rec), kFormatterOk);
    EXPECT_EQ(raster, untouched);
    EXPECT_EQ(f.Reserved(), kFormatterOk);
    if (form != Form::kSimd) return;
    for (uint32_t order : {2u, 1u, 0u}) {
        c.order = order;
        info = InfoOf(c, width, lines);
        ASSERT_EQ(f.Initialize(&info), kFormatterOk);
        EXPECT_EQ(f.FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotSupported);
    }
    c.order = 8;
    c.scan = 16;
    for (uint32_t divisor : {2u, 4u}) {
        c.divisor = divisor;
        info = InfoOf(c, width, lines);
        ASSERT_EQ(f.Initialize(&info), kFormatterOk);
        EXPECT_EQ(f.FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotSupported);
    }
    EXPECT_EQ(area, blocks);
    EXPECT_EQ(raster, untouched);
}

// Two 4:2:2 macroblocks in one call (order 4): the second lies 16 pixels on, from its own 512
// samples, as a call of its own writes it, and nothing past it is written.
inline void ExpectMacroblocksFollowEachOther(CDCTOutputFormatter& f, Form form, size_t pixelBytes, uint16_t width,
                                             uint16_t lines) {
    std::mt19937 rng(7);
    const mbmodel::Macroblock a = mbmodel::MakeMacroblock(Kind::k422, 1, rng, 0, 16320, 0, 16320);
    const mbmodel::Macroblock b = mbmodel::MakeMacroblock(Kind::k422, 1, rng, 0, 16320, 0, 16320);
    std::vector<int16_t> area = mbmodel::BuildArea(a, Kind::k422, 1, form);
    const std::vector<int16_t> second = mbmodel::BuildArea(b, Kind::k422, 1, form);
    area.insert(area.end(), second.begin(), second.end());
    const FormatterInfo_t info = InfoOf(Case{form, Kind::k422, 1, 1, 4, 0, 0, 0}, width, lines);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec = mbmodel::DecodeRecord(Kind::k422);
    const size_t pitch = pixelBytes * width, mbBytes = 16 * pixelBytes;
    std::vector<uint8_t> both(pitch * 8, 0xA5), one(pitch * 8, 0xA5);
    ASSERT_EQ(f.FormatBlocks(area.data(), both.data(), 0, 2, &rec), kFormatterOk);
    std::vector<int16_t> single(second);
    ASSERT_EQ(f.FormatBlocks(single.data(), one.data() + mbBytes, 0, 1, &rec), kFormatterOk);
    for (size_t l = 0; l < 8; ++l)
        for (size_t i = mbBytes; i < 2 * mbBytes; ++i) ASSERT_EQ(both[pitch * l + i], one[pitch * l + i]) << l;
    EXPECT_EQ(both[2 * mbBytes], 0xA5);
}

// A field-structured 32x8 macroblock on a frame raster (field2Start 0, order 8): the portable
// form puts upper rows r on lines 2r and lower rows q on lines 2q + 1, each 16 pixels wide at
// the macroblock's left; the SIMD form folds rows 4-7 of each group beside rows 0-3 (16 pixels
// to the right), upper rows on lines 2 (r mod 4), lower rows one pitch below them.
inline void ExpectFieldStructuredWidePlacement(CDCTOutputFormatter& f, Form form, size_t pixelBytes, uint16_t width,
                                               uint16_t lines, const PutPixel& put) {
    std::mt19937 rng(5);
    const mbmodel::Macroblock mb = mbmodel::MakeMacroblock(Kind::k411Wide, 1, rng, 0, 16320, 0, 16320);
    const Case c{form, Kind::k411Wide, 1, 1, 8, 0, 0, 0};
    const mbmodel::Picture pic = mbmodel::ModelPicture(mb, Kind::k411Wide, 1, form, false);
    std::vector<int16_t> area = mbmodel::BuildArea(mb, Kind::k411Wide, 1, form);
    mbmodel::Raster raster = mbmodel::MakeRaster(width, lines, static_cast<uint32_t>(pixelBytes), 1, 0, 0, 0);
    // The model raster (picture row r's upper (left) and lower (right) 16 pixels on line r),
    // moved to the lines and columns of the field-structured placement.
    const std::vector<uint8_t> model = ExpectedRaster(c, raster, pic, pixelBytes, put);
    std::vector<uint8_t> expected = raster.bytes;
    const size_t run = pixelBytes * 16;
    for (int r = 0; r < 8; ++r)
        for (int half = 0; half < 2; ++half) {
            const size_t line = form == Form::kPortable ? 2 * r + half : 2 * (r % 4) + half;
            const size_t column = form == Form::kPortable ? 0 : (r >= 4 ? 16 : 0);
            std::memcpy(&expected[raster.destOffset + line * raster.pitch + pixelBytes * column],
                        &model[raster.destOffset + r * raster.pitch + run * half], run);
        }
    const FormatterInfo_t info = InfoOf(c, width, lines);
    ASSERT_EQ(f.Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec = mbmodel::DecodeRecord(Kind::k411Wide);
    rec.fieldStructured = 1;
    ASSERT_EQ(f.FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 1, &rec), kFormatterOk);
    mbmodel::ExpectSameBytes(expected, raster.bytes, raster.destOffset);
}

// Every kind with every full-size scan code (both orders, and another code on the portable
// form, row bytes beyond the width, gaps between the fields, unaligned destinations, both
// matrices), the portable form at divisors 2 and 4, and partial rows.
inline std::vector<Case> AllCases(uint32_t pixelBytes, uint16_t width) {
    std::vector<Case> cases;
    const Kind kinds[] = {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422};
    const uint32_t fullScans[] = {1, 2, 64, 4, 128, 8, 256, 16, 512, 32, 1024};
    int variant = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : kinds) {
            for (uint32_t scan : fullScans) {
                ++variant;
                uint32_t order = variant % 2 ? 8 : 4;
                if (form == Form::kPortable && variant % 5 == 0) order = 2;
                const uint32_t rowBytes = variant % 3 == 0 ? pixelBytes * width + 12 : 0;
                const bool twoFields = scan == 4 || scan == 8 || scan == 128 || scan == 256;
                const int32_t gap = twoFields && variant % 2 ? 20 : 0;
                cases.push_back({form, kind, 1, scan, order, rowBytes, gap, static_cast<size_t>(variant % 5),
                                 variant % 4 != 1});
            }
            if (form == Form::kPortable) {
                for (uint32_t divisor : {2u, 4u})
                    for (uint32_t scan : {16u, 512u, 32u, 1024u}) {
                        ++variant;
                        const uint32_t rowBytes = variant % 3 == 0 ? pixelBytes * width / divisor + 4 : 0;
                        cases.push_back({form, kind, divisor, scan, variant % 2 ? 8u : 4u, rowBytes, 0,
                                         static_cast<size_t>(variant % 7), variant % 4 != 1});
                    }
            }
            for (uint16_t pad : {3, 10}) {
                Case c{form, kind, 1, pad == 3 ? 1u : 4u, pad == 3 ? 4u : 8u, 0, 0, 0};
                c.padLines = pad;
                cases.push_back(c);
            }
        }
    return cases;
}

}  // namespace rgbblocktest

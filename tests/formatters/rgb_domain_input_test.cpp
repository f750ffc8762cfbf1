// RGB-domain input formatters (twelve blocks of R, G and B a macroblock), portable and SSE2:
// each form against an independent model of its normalisation and of where each block row
// comes from, known answers, and every refusal leaving the block area untouched (or filled
// only). Rasters cover exactly the bytes a call reads and block areas are exactly count x 768
// samples, so the sanitizer build catches any access outside them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/rgbin/rgb_domain_input.h"
#include "tests/support/rgb_input_factory.h"
#include "tests/support/rgb_input_model.h"

namespace {

using rgbinmodel::Form;
using rgbinmodel::Layout;

constexpr Layout kLayouts[] = {Layout::k8, Layout::k16, Layout::k214, Layout::k10In16};
constexpr uint32_t kOrders[] = {64, 128, 4, 8};
constexpr int16_t kCanary = 0x5A5A;
constexpr uint32_t kFrameLines = 32;
constexpr size_t kMacroblockSamples = 768;

std::unique_ptr<CDCTInputFormatter> MakeDomain(Layout layout, Form form) {
    return rgbinmodel::MakeRgbInput(layout, form, true);
}
int ComponentsOf(uint32_t order) { return order == 64 || order == 128 ? 3 : 4; }

// ---- Model ----------------------------------------------------------------------------------

// Blocks of component c (R, G, B) for the upper left, upper right, lower left and lower right
// 8x8 of the macroblock (packing mode 7).
constexpr int kSlots[3][4] = {{0, 1, 6, 7}, {2, 3, 8, 9}, {4, 5, 10, 11}};

struct Settings {
    int depth = 8;
    int lumaMax = 254, lumaMin = 1;
};

// A raw component as a form stores it.
int PortableValue(Layout l, int raw, const Settings& s) {
    const int b = rgbinmodel::PortableDepth(s.depth);
    int v = 0;
    switch (l) {
    case Layout::k8: v = b == 8 ? raw : (raw + (1 << (b - 9))) << (b - 8); break;
    case Layout::k16: v = (raw * 255 + 8192) >> 14; break;
    case Layout::k214: v = (rgbinmodel::Scale214(raw) + (1 << (15 - b))) >> (16 - b); break;
    case Layout::k10In16: v = (raw + (1 << (15 - b))) >> (16 - b); break;
    }
    return rgbinmodel::Low16(rgbinmodel::LimitPortable(v, s.lumaMin, s.lumaMax) - (1 << (b - 1)));
}
int SimdValue(Layout l, int raw) {
    int v = 0;
    switch (l) {
    case Layout::k8: v = raw * 4; break;
    case Layout::k16: v = (raw * 255 + 8192) >> 14; break;
    case Layout::k214: v = rgbinmodel::Scale214(raw) >> 6; break;
    case Layout::k10In16: v = (raw + 32) >> 6; break;
    }
    return (v > 1023 ? 1023 : v) - 512;
}

// Rows a form gathers into the upper and the lower part under the fill (fill lines n, asked
// by the record): portable row pairs (frameMacroblocks 1: 4 and 0; otherwise 4 and 4 - n / 2,
// or 8 - n / 2 and 0), SSE2 rows (8 and 8 - n, or 16 - n and 0).
struct Rows {
    int upper = 8, lower = 8;
};
Rows RowsOf(Form form, uint32_t frameMacroblocks, int n) {
    if (n == 0) return {};
    if (form == Form::kSimd) return n <= 8 ? Rows{8, 8 - n} : Rows{n >= 16 ? 0 : 16 - n, 0};
    if (frameMacroblocks == 1) return {8, 0};
    if (n <= 8) return {8, 2 * (4 - n / 2)};
    return {n / 2 >= 8 ? 0 : 2 * (8 - n / 2), 0};
}

std::vector<int16_t> ModelArea(Form form, Layout layout, const rgbinmodel::Raster& r, uint32_t order,
                               const Settings& s, uint32_t count, const Rows& rows, int16_t background) {
    std::vector<int16_t> area(count * kMacroblockSamples, background);
    for (uint32_t m = 0; m < count; ++m)
        for (int row = 0; row < 16; ++row) {
            if (row % 8 >= (row < 8 ? rows.upper : rows.lower)) continue;
            for (int x = 0; x < 16; ++x) {
                const std::array<int, 3> px = r.Pixel(row, static_cast<int>(16 * m) + x, order);
                for (int c = 0; c < 3; ++c) {
                    const int block = kSlots[c][2 * (row / 8) + x / 8];
                    area[m * kMacroblockSamples + 64 * block + 8 * (row % 8) + x % 8] = static_cast<int16_t>(
                        form == Form::kPortable ? PortableValue(layout, px[c], s) : SimdValue(layout, px[c]));
                }
            }
        }
    return area;
}

// ---- Running a call -------------------------------------------------------------------------

struct Geometry {
    uint32_t scan, frameMacroblocks;
    size_t extraRowBytes, gap, misalign;
};
constexpr Geometry kGeometries[] = {
    {1, 1, 0, 0, 0}, {2, 1, 6, 0, 3}, {64, 0, 0, 0, 0}, {4, 1, 0, 0, 0}, {128, 1, 20, 36, 1},
    {8, 1, 0, 8, 0}, {256, 1, 0, 0, 2}, {4, 2, 0, 0, 0}, {8, 3, 7, 11, 0},
};

struct Call {
    Form form;
    Layout layout;
    uint32_t order;
    Geometry g;
    Settings s;
    uint32_t count = 1;
    int fill = 0;  // bottomPadLines, with the record's fill flag
    uint32_t sampling = 0;  // 0: the code naming the order's component count
    uint32_t packing = 7;
};

std::string Describe(const Call& c) {
    return std::string(rgbinmodel::LayoutName(c.layout)) + (c.form == Form::kPortable ? " portable" : " simd") +
           " order " + std::to_string(c.order) + " scan " + std::to_string(c.g.scan) + " layout " +
           std::to_string(c.g.frameMacroblocks) + " +rb " + std::to_string(c.g.extraRowBytes) + " gap " +
           std::to_string(c.g.gap) + " depth " + std::to_string(c.s.depth) + " limits " +
           std::to_string(c.s.lumaMin) + ".." + std::to_string(c.s.lumaMax) + " count " + std::to_string(c.count) +
           " fill " + std::to_string(c.fill);
}

size_t RowBytesOf(const Call& c) {
    return c.g.extraRowBytes ? rgbinmodel::ElementBytes(c.layout) * static_cast<size_t>(ComponentsOf(c.order)) * 16 *
                                       c.count +
                                   c.g.extraRowBytes
                             : 0;
}

FormatterInfo_t InfoFor(const Call& c) {
    FormatterInfo_t info;
    info.samplingCode = c.sampling != 0 ? c.sampling : (ComponentsOf(c.order) == 3 ? 2u : 4u);
    info.fieldOrder = c.g.scan;
    info.componentOrder = c.order;
    info.resolution = 1;
    info.clipLimits[0] = info.clipLimits[2] = static_cast<uint16_t>(c.s.lumaMax);
    info.clipLimits[1] = info.clipLimits[3] = static_cast<uint16_t>(c.s.lumaMin);
    info.sampleBits = static_cast<uint8_t>(c.s.depth);
    info.inputRowBytes = static_cast<int32_t>(RowBytesOf(c));
    info.interFieldGap = static_cast<int32_t>(c.g.gap);
    info.frameLines = kFrameLines;
    info.frameWidth = static_cast<uint16_t>(16 * c.count);
    info.lineGeometry[2] = static_cast<uint16_t>(c.fill);
    info.geometryFlag = c.g.frameMacroblocks;
    info.packingMode = c.packing;
    info.colorFamily = kColorFamilyRGB;
    info.rgbMatrixFlag = 1;
    return info;
}

struct Gathered {
    rgbinmodel::Raster raster;
    std::vector<int16_t> area;
    FormatterResult result;
};
Gathered Gather(CDCTInputFormatter& f, const Call& c, std::mt19937& rng) {
    Gathered run{rgbinmodel::MakeRaster(c.layout, c.g.scan, c.g.frameMacroblocks, 16 * c.count, 16, kFrameLines,
                                        RowBytesOf(c), c.g.gap, c.g.misalign, rng, ComponentsOf(c.order)),
                 std::vector<int16_t>(c.count * kMacroblockSamples, kCanary), 0};
    const FormatterInfo_t info = InfoFor(c);
    f.Initialize(&info);
    BlockPlacementRecord rec;
    rec.edgeFlag = 1;
    rec.partialRow = c.fill != 0 ? 1 : 0;
    run.result = f.FormatBlocks(run.raster.Source(), run.area.data(), 0, c.count, &rec);
    return run;
}

void ExpectArea(const std::vector<int16_t>& want, const std::vector<int16_t>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size());
    int bad = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i] && bad++ < 6)
            ADD_FAILURE() << what << ": macroblock " << i / kMacroblockSamples << " block " << (i % 768) / 64
                          << " row " << (i % 64) / 8 << " col " << i % 8 << " want " << want[i] << " got " << got[i];
    EXPECT_EQ(bad, 0) << what;
}

// ---- Each form against its model -------------------------------------------------------------

// Settings: the encoder's limits; depth 10 wide open; depth 12 (the SSE2 forms keep their
// 10-bit scale); a minimum above its maximum.
const Settings kSettings[] = {{8, 254, 1}, {10, 32767, 0}, {12, 3000, 100}, {8, 100, 200}};
constexpr int kFills[] = {0, 3, 6, 10};

TEST(RgbDomainInput, EachFormGathersTheMacroblocksOfItsModel) {
    std::mt19937 rng(5);
    int calls = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Layout layout : kLayouts) {
            auto f = MakeDomain(layout, form);
            ASSERT_NE(f, nullptr);
            int i = 0;
            for (uint32_t order : kOrders)
                for (const Geometry& g : kGeometries)
                    for (const Settings& s : kSettings) {
                        Call c{form, layout, order, g, s};
                        c.count = 1 + static_cast<uint32_t>(i % 2);
                        c.fill = kFills[(i / 2) % 4];
                        ++i;
                        const Gathered run = Gather(*f, c, rng);
                        ASSERT_EQ(run.result, kFormatterOk) << Describe(c);
                        EXPECT_EQ(f->componentsPerPixel, ComponentsOf(order)) << Describe(c);
                        const int16_t fillValue = static_cast<int16_t>(
                            form == Form::kPortable ? (1 << (rgbinmodel::PortableDepth(s.depth) - 1)) - 1
                                                    : (s.depth == 10 ? 511 : 127));
                        const std::vector<int16_t> want =
                            ModelArea(form, layout, run.raster, order, s, c.count, RowsOf(form, g.frameMacroblocks, c.fill),
                                      c.fill != 0 ? fillValue : kCanary);
                        ExpectArea(want, run.area, Describe(c));
                        if (HasFailure()) return;
                        ++calls;
                    }
        }
    EXPECT_EQ(calls, 2 * 4 * 4 * 9 * 4);
}

// ---- Known answers ---------------------------------------------------------------------------

// One macroblock of a single colour (raw components, any order), first sample of R, G, B.
std::array<int, 3> Flat(Form form, Layout layout, uint32_t order, std::array<int, 3> rgb, const Settings& s) {
    const int n = ComponentsOf(order);
    const size_t e = rgbinmodel::ElementBytes(layout);
    std::vector<uint8_t> raster(16 * 16 * static_cast<size_t>(n) * e);
    // Where R, G and B sit in a pixel of the order.
    const int lead = order == 4 ? 1 : 0;
    const bool rgbOrder = order == 4 || order == 64;
    const int at[3] = {rgbOrder ? lead : 2, 1 + lead, rgbOrder ? 2 + lead : 0};
    for (size_t p = 0; p < 256; ++p)
        for (int c = 0; c < 3; ++c) {
            const size_t i = p * static_cast<size_t>(n) + static_cast<size_t>(at[c]);
            if (e == 1) {
                raster[i] = static_cast<uint8_t>(rgb[static_cast<size_t>(c)]);
            } else {
                const uint16_t w = static_cast<uint16_t>(rgb[static_cast<size_t>(c)]);
                std::memcpy(&raster[2 * i], &w, 2);
            }
        }
    Call c{form, layout, order, kGeometries[0], s};
    auto f = MakeDomain(layout, form);
    const FormatterInfo_t info = InfoFor(c);
    f->Initialize(&info);
    BlockPlacementRecord rec;
    std::vector<int16_t> area(kMacroblockSamples, kCanary);
    EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
    return {area[0], area[2 * 64], area[4 * 64]};
}

TEST(RgbDomainInput, KnownAnswers) {
    // Portable 8-bit, depth 8, limits 1 and 254: every order.
    for (uint32_t order : kOrders) {
        const std::array<int, 3> got = Flat(Form::kPortable, Layout::k8, order, {10, 200, 100}, {8, 254, 1});
        EXPECT_EQ(got, (std::array<int, 3>{-118, 72, -28})) << order;
    }
    // SSE2 8-bit: 255 and 0 give 508 and -512 at any depth.
    for (int depth : {8, 10, 12})
        for (uint32_t order : kOrders)
            EXPECT_EQ(Flat(Form::kSimd, Layout::k8, order, {255, 0, 255}, {depth, 254, 1}),
                      (std::array<int, 3>{508, -512, 508}))
                << depth;
    // 16-bit: 65535 gives 1020 before the offset in both forms (portable at depth 10 wide open,
    // at depth 8 limited by the luma maximum).
    EXPECT_EQ(Flat(Form::kPortable, Layout::k16, 8, {65535, 0, 32768}, {10, 32767, 0}),
              (std::array<int, 3>{1020 - 512, -512, 510 - 512}));
    EXPECT_EQ(Flat(Form::kPortable, Layout::k16, 8, {65535, 0, 65535}, {8, 254, 1}), (std::array<int, 3>{126, -127, 126}));
    EXPECT_EQ(Flat(Form::kSimd, Layout::k16, 64, {65535, 0, 32768}, {8, 254, 1}),
              (std::array<int, 3>{1020 - 512, -512, 510 - 512}));
    // Portable 10-in-16 at depth 8: 1023 << 6 and 65535 give 256, then the limits.
    EXPECT_EQ(Flat(Form::kPortable, Layout::k10In16, 4, {65472, 65535, 64}, {8, 32767, 0}),
              (std::array<int, 3>{128, 128, 0 - 128}));
    // SSE2 10-in-16: 65472 gives 1023, 65535 1024 limited to 1023.
    EXPECT_EQ(Flat(Form::kSimd, Layout::k10In16, 128, {65472, 65535, 32}, {8, 254, 1}),
              (std::array<int, 3>{511, 511, 1 - 512}));
    // SSE2 2.14: -32768 and -1 give -512, 16384 gives 511.
    EXPECT_EQ(Flat(Form::kSimd, Layout::k214, 8, {-32768 & 0xFFFF, 0xFFFF, 16384}, {8, 254, 1}),
              (std::array<int, 3>{-512, -512, 511}));
    // Portable 2.14 at depth 8: 1.0 gives 256, limited by the luma maximum.
    EXPECT_EQ(Flat(Form::kPortable, Layout::k214, 128, {16384, 8192, 0xFFFF}, {8, 254, 1}),
              (std::array<int, 3>{126, 0, 1 - 128}));
}

// Two fields stored one after the other (scan 4, fieldLayoutMode 1, 32 lines): block 0 rows
// come from lines 0, 16, 1, 17, 2, 18, 3, 19 and block 6 rows from lines 4, 20, 5, 21, 6, 22,
// 7, 23 (grey levels by line); a second macroblock of the call fills blocks 12 to 23 from
// pixel 16 on.
TEST(RgbDomainInput, RowsOfTwoStoredFieldsAndASecondMacroblock) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        const size_t pitch = 2 * 16 * 4;
        std::vector<uint8_t> raster(kFrameLines * pitch);
        for (size_t line = 0; line < kFrameLines; ++line)
            for (size_t x = 0; x < 32; ++x)
                std::memset(&raster[line * pitch + 4 * x], static_cast<int>(3 * line + (x >= 16 ? 100 : 0)), 4);
        Call c{form, Layout::k8, 8, {4, 1, 0, 0, 0}, {8, 32767, 0}};
        c.count = 2;
        auto f = MakeDomain(Layout::k8, form);
        const FormatterInfo_t info = InfoFor(c);
        f->Initialize(&info);
        BlockPlacementRecord rec;
        std::vector<int16_t> area(2 * kMacroblockSamples, kCanary);
        ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 2, &rec), kFormatterOk);
        auto value = [&](int level) { return form == Form::kPortable ? level - 128 : 4 * level - 512; };
        const int block0[8] = {0, 16, 1, 17, 2, 18, 3, 19}, block6[8] = {4, 20, 5, 21, 6, 22, 7, 23};
        for (size_t m = 0; m < 2; ++m)
            for (int row = 0; row < 8; ++row)
                for (int block : {0, 2, 4, 6, 8, 10}) {
                    const int line = block < 6 ? block0[row] : block6[row];
                    EXPECT_EQ(area[m * kMacroblockSamples + 64 * static_cast<size_t>(block) + 8 * static_cast<size_t>(row)],
                              value(3 * line + (m == 1 ? 100 : 0)))
                        << "macroblock " << m << " block " << block << " row " << row;
                }
    }
}

// ---- Refusals ------------------------------------------------------------------------------------

// -1, -2, 3 (unknown order; the SSE2 classes test it before ready), -3 and 3 (packing mode
// other than 7) write nothing; the portable -8 (3 in the 2.14 class for a code naming no
// component count) comes after the fill; FormatLines answers 3.
TEST(RgbDomainInput, Refusals) {
    std::mt19937 rng(8);
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Layout layout : kLayouts) {
            const std::string what =
                std::string(rgbinmodel::LayoutName(layout)) + (form == Form::kPortable ? " portable" : " simd");
            const Call base{form, layout, 8, kGeometries[0], Settings{}};
            const rgbinmodel::Raster r =
                rgbinmodel::MakeRaster(layout, 1, 1, 16, 16, kFrameLines, 0, 0, 0, rng, 4);
            std::vector<int16_t> area(kMacroblockSamples, kCanary);
            const std::vector<int16_t> untouched = area;
            BlockPlacementRecord rec;
            rec.partialRow = 1;

            auto fresh = MakeDomain(layout, form);
            fresh->orderCode = 8;
            EXPECT_EQ(fresh->FormatBlocks(r.Source(), area.data(), 0, 1, &rec), kFormatterNotReady) << what;
            fresh->orderCode = 16;
            EXPECT_EQ(fresh->FormatBlocks(r.Source(), area.data(), 0, 1, &rec),
                      form == Form::kSimd ? kFormatterNotSupported : kFormatterNotReady)
                << what;

            auto f = MakeDomain(layout, form);
            auto run = [&](Call c, BlockPlacementRecord* record, const uint8_t* source, int16_t* blocks) {
                const FormatterInfo_t info = InfoFor(c);
                f->Initialize(&info);
                return f->FormatBlocks(source, blocks, 0, 1, record);
            };
            EXPECT_EQ(run(base, &rec, nullptr, area.data()), kFormatterNullPointer) << what;
            EXPECT_EQ(run(base, &rec, r.Source(), nullptr), kFormatterNullPointer) << what;
            EXPECT_EQ(run(base, nullptr, r.Source(), area.data()), kFormatterNullPointer) << what;
            for (uint32_t order : {0u, 1u, 2u, 16u, 32u, 256u}) {
                Call c = base;
                c.order = order;
                c.sampling = 4;
                EXPECT_EQ(run(c, &rec, r.Source(), area.data()), kFormatterNotSupported) << what << " order " << order;
            }
            for (uint32_t scan : {0u, 16u, 32u, 512u, 1024u}) {
                Call c = base;
                c.g.scan = scan;
                EXPECT_EQ(run(c, &rec, r.Source(), area.data()), kFormatterUnknownScan) << what << " scan " << scan;
            }
            for (uint32_t packing : {0u, 2u, 3u, 5u, 8u}) {
                Call c = base;
                c.packing = packing;
                EXPECT_EQ(run(c, &rec, r.Source(), area.data()), kFormatterNotSupported) << what << " packing " << packing;
            }
            EXPECT_EQ(area, untouched) << what;

            // The sampling code, read by the portable classes only.
            struct Sampling {
                uint32_t order, code;
            } samplings[] = {{8, 2}, {4, 2}, {64, 4}, {128, 4}, {8, 1}, {64, 8}, {8, 0}};
            for (const Sampling& k : samplings) {
                Call c = base;
                c.order = k.order;
                c.sampling = k.code == 0 ? 16 : k.code;
                const bool names = c.sampling == 2 || c.sampling == 4;
                const FormatterResult want = form == Form::kSimd ? kFormatterOk
                                             : names || layout != Layout::k214 ? kFormatterStepFailed
                                                                                : kFormatterNotSupported;
                std::vector<int16_t> a(kMacroblockSamples, kCanary);
                BlockPlacementRecord noFill;
                EXPECT_EQ(run(c, &noFill, r.Source(), a.data()), want) << what << " sampling " << c.sampling;
                if (form == Form::kPortable) {
                    EXPECT_EQ(a, untouched) << what << " sampling " << c.sampling;
                    // With the fill asked for, all twelve blocks hold the fill and nothing more.
                    c.fill = 4;
                    EXPECT_EQ(run(c, &rec, r.Source(), a.data()), want) << what;
                    EXPECT_EQ(a, std::vector<int16_t>(kMacroblockSamples, 127)) << what << " sampling " << c.sampling;
                }
            }

            std::vector<uint8_t> planes(64, 0xA5);
            EXPECT_EQ(f->FormatLines(r.Source(), planes.data(), 0, 2, &rec), kFormatterNotSupported) << what;
            EXPECT_EQ(planes, std::vector<uint8_t>(64, 0xA5));
        }
}

}  // namespace

// 8-bit YCbCr input formatters: macroblock gathering against a picture-space model (which
// raster line and pixel every block sample comes from), both component orders, the
// raster -> blocks -> raster round trip, and the planar line operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "dv/engine/dv_codec_engine.h"
#include "formatters/formatter_factory.h"
#include "formatters/input_walk.h"
#include "formatters/yuv8_input.h"
#include "formatters/yuv8_output.h"
#include "tests/support/input_model.h"

namespace {

using inmodel::EncodeRecord;
using inmodel::Kind;
using inmodel::KindName;

// Picks the implementation under test. MakeInput turns kPortable into a first FormatterOptions
// argument of 1 and kSimd into 0.
enum class Form { kPortable, kSimd };

// 96 pixels hold six 16-pixel macroblocks or three of 32 pixels, so both widths tile a line
// exactly.
constexpr uint16_t kWidth = 96;
// 40 lines give five rows of 8-line macroblocks, and 20 lines per field give five rows of four
// lines, which the round trip needs to cover the frame without a remainder.
constexpr uint16_t kLines = 40;

// One parameter set of the block gathering test. MakeRaster, ModelBlocks and MakeInfo all read the
// same Case, so the raster layout, the expected blocks and the formatter's setup can't drift
// apart.
struct Case {
    Form form;
    Kind kind;
    uint32_t scan;
    uint32_t order;
    // 0 stands for packed lines of 2 * kWidth = 192 bytes; MakeRaster resolves it for the model,
    // while the formatter gets the 0 itself.
    uint32_t rowBytes;
    // Bytes added between the two stored fields, on top of the kLines / 2 lines of the first one.
    int32_t gap;
    uint32_t edgeFlag;  // 1: no level offset (the encoder's value)
    // Bytes added to the macroblock's start, so that the source pointer falls on odd and unaligned
    // addresses. It isn't part of the case name.
    size_t misalign;
};

// The text serves both as the gtest parameter name and as the seed of the case's raster, so
// changing it also changes the test bytes. gtest accepts letters, digits and underscores and wants
// each name once; form, kind, scan and order are written for every case and keep the names apart,
// while row bytes, gap and offset appear only when they differ from the usual value.
std::string CaseName(const Case& c) {
    return std::string(c.form == Form::kPortable ? "portable" : "simd") + "_" + KindName(c.kind) + "_scan" +
           std::to_string(c.scan) + "_order" + std::to_string(c.order) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.edgeFlag ? "" : "_offset");
}
// gtest finds this by argument-dependent lookup and prints the case name in failures instead of a
// raw byte dump of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

FormatterInfo_t MakeInfo(uint32_t sampling, uint32_t packing, uint32_t scan, uint32_t order, uint32_t rowBytes,
                         int32_t gap) {
    return inmodel::InputInfo(sampling, packing, scan, order, rowBytes, gap, kWidth, kLines);
}
// Maps a kind to its sampling and packing codes: 1 for 4:2:2 with packing 2 or 3, 8 for 4:2:0 and
// 32 for 4:1:1.
FormatterInfo_t MakeInfo(Kind kind, uint32_t scan, uint32_t order, uint32_t rowBytes, int32_t gap) {
    switch (kind) {
    case Kind::k422Mode2: return MakeInfo(1, 2, scan, order, rowBytes, gap);
    case Kind::k422Mode3: return MakeInfo(1, 3, scan, order, rowBytes, gap);
    case Kind::k420: return MakeInfo(8, 3, scan, order, rowBytes, gap);
    // Takes in k411 and k411Edge alike: the format description is the same for both, and the edge
    // macroblock is told apart only by the record from EncodeRecord. A kind added later would land
    // here too unless it gets its own case.
    default: return MakeInfo(32, 3, scan, order, rowBytes, gap);
    }
}

// Gives the caller a formatter that isn't initialized yet. The error tests rely on this to see
// kFormatterNotReady before the first Initialize.
std::unique_ptr<CDCTInputFormatter> MakeInput(Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTInputFormatter>(CreateInputFormatter(&options, kLayout8Bit, kColorFamilyYUV601));
}

// A raster of kLines lines; the macroblock's first source line is line 2 of its field
// (or of the frame), one macroblock in.
struct Raster {
    std::vector<uint8_t> bytes;
    // All three are byte counts: the distance between stored lines, the distance from the first
    // field to the second, and the index in bytes of the macroblock's first byte.
    size_t pitch = 0, field2 = 0, origin = 0;
};
Raster MakeRaster(const Case& c, std::mt19937& rng) {
    Raster r;
    // 192 bytes when packed, or the case's own value, which BlockCases sets to 198 so that six
    // padding bytes follow each line.
    r.pitch = c.rowBytes ? c.rowBytes : 2 * static_cast<size_t>(kWidth);
    // With packed lines and a gap of 14 this is 20 * 192 + 14 = 3854 bytes.
    r.field2 = static_cast<size_t>(kLines / 2) * r.pitch + static_cast<size_t>(c.gap);
    // The picture lies between two margins of 64 bytes, and the gap is counted in the size so that
    // the second field still fits when it is moved down.
    r.bytes.resize(64 + static_cast<size_t>(kLines) * r.pitch + static_cast<size_t>(c.gap) + 64);
    for (auto& b : r.bytes) b = static_cast<uint8_t>(rng());
    // Skips the front margin, two lines and 32 bytes, which is 16 pixels at two bytes each. For
    // packed lines and misalign 1 that is 64 + 384 + 32 + 1 = 481.
    r.origin = 64 + 2 * r.pitch + 32 + c.misalign;
    return r;
}

// Pixel x of macroblock line l: its luma and the chroma of its pair.
inmodel::Pixel PixelAt(const Raster& r, uint32_t scan, uint32_t order, int l, int x) {
    // Two pixels share four bytes, so x / 2 selects the pair and x % 2 the luma byte within it.
    // Pixel 5 in order 1 is pair 2, starting 8 bytes in, with luma at byte 10 and the chroma at
    // bytes 9 and 11.
    const uint8_t* pair = &r.bytes[r.origin + inmodel::LineOffset(scan, r.pitch, r.field2, l) + 4 * static_cast<size_t>(x / 2)];
    if (order == 2) return {pair[x % 2 ? 3 : 1], pair[0], pair[2]};
    return {pair[x % 2 ? 2 : 0], pair[1], pair[3]};
}

// Expected area: block -> (line, pixel) map of the DV macroblock.
std::vector<int16_t> ModelBlocks(const Case& c, const Raster& r, int16_t fill) {
    // The shared model decides which picture position feeds each block sample; the two callbacks
    // supply the pixel bytes and the byte-to-sample conversion. Places that receive no sample keep
    // the fill value.
    return inmodel::ModelBlocks(
        c.kind, [&](int l, int x) { return PixelAt(r, c.scan, c.order, l, x); },
        [&](int b, bool) {
            // The clamp comes before the level offset, so byte 0 becomes 1 and then -127, and byte
            // 255 becomes 254 and then 126. The second callback argument is ignored because luma
            // and chroma convert alike here.
            const int v = b < 1 ? 1 : (b > 254 ? 254 : b);
            return c.edgeFlag ? v : v - 128;
        },
        fill);
}

class Yuv8InputBlocks : public ::testing::TestWithParam<Case> {};

// Gathers one macroblock and compares it with the model sample by sample.
TEST_P(Yuv8InputBlocks, GathersTheMacroblockOfTheModel) {
    const Case& c = GetParam();
    // The seed depends on the case name alone, so a failing case repeats with the same bytes when
    // run by itself. std::hash differs between standard libraries, so the bytes may differ there.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    const Raster raster = MakeRaster(c, rng);
    // Kept to show that gathering leaves the source raster unchanged.
    const std::vector<uint8_t> before = raster.bytes;
    // 0x7777 lies far outside the -127 to 254 a converted byte can reach, so a place left
    // unwritten can't pass for a sample.
    constexpr int16_t kFill = 0x7777;
    const std::vector<int16_t> expected = ModelBlocks(c, raster, kFill);

    auto f = MakeInput(c.form);
    ASSERT_NE(f, nullptr);
    const FormatterInfo_t info = MakeInfo(c.kind, c.scan, c.order, c.rowBytes, c.gap);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, kFill);
    BlockPlacementRecord rec = EncodeRecord(c.kind, c.edgeFlag);
    ASSERT_EQ(f->FormatBlocks(raster.bytes.data() + raster.origin, area.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(f->componentsPerPixel, 2);
    EXPECT_EQ(raster.bytes, before);
    // The SIMD 4:1:1 gathering may leave intermediate values in the Cb block pair (6, 7),
    // which the forward transform does not read.
    const bool scratch67 = c.form == Form::kSimd && (c.kind == Kind::k411 || c.kind == Kind::k411Edge);
    // 384 samples are six blocks of 64. The message splits the index the same way: i = 203 is
    // block 3, row 1, column 3.
    for (int i = 0; i < (scratch67 ? 384 : 512); ++i)
        ASSERT_EQ(area[static_cast<size_t>(i)], expected[static_cast<size_t>(i)]) << "block " << i / 64 << " row " << (i % 64) / 8
                                                                                  << " col " << i % 8;
}

// Builds 2 forms * 5 kinds * 7 scans * 2 orders = 140 cases. Row bytes, gap, offset and
// misalignment aren't multiplied in; they rotate with a running number, which keeps the suite
// small.
std::vector<Case> BlockCases() {
    std::vector<Case> cases;
    int variant = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : {Kind::k422Mode2, Kind::k422Mode3, Kind::k420, Kind::k411, Kind::k411Edge})
            for (uint32_t scan : {1u, 2u, 64u, 4u, 128u, 8u, 256u})
                for (uint32_t order : {1u, 2u}) {
                    // The periods 3, 2, 5 and 7 have no common factor, so the settings drift
                    // against each other. Variant 15, for example, gets 198 row bytes, the level
                    // offset and a misalignment of 1. The order loop is innermost, so odd variants
                    // are the order 1 cases, and reordering the loops would change which cases
                    // receive what.
                    ++variant;
                    // Only these four scan codes are given a field gap; the other three run with
                    // the fields adjacent.
                    const bool fields = scan == 4 || scan == 8 || scan == 128 || scan == 256;
                    cases.push_back({form, kind, scan, order, variant % 3 == 0 ? 2u * kWidth + 6 : 0u,
                                     fields && variant % 2 ? 14 : 0, variant % 5 == 0 ? 0u : 1u,
                                     static_cast<size_t>(variant % 7)});
                }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllSamplings, Yuv8InputBlocks, ::testing::ValuesIn(BlockCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// ---- Component orders, round trip, known answers -----------------------------------------

TEST(Yuv8Input, ComponentOrdersOneAndTwoGiveIdenticalBlocks) {
    // The four-byte groups are drawn once and stored in both layouts, so a difference between the
    // results can only come from how the formatter unpacks an order.
    std::mt19937 rng(11);
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : {Kind::k422Mode2, Kind::k420, Kind::k411, Kind::k411Edge})
            for (uint32_t scan : {1u, 4u, 8u}) {
                SCOPED_TRACE(std::string(KindName(kind)) + " scan " + std::to_string(scan));
                // The same picture stored Y0 Cb Y1 Cr and Cb Y0 Cr Y1.
                std::vector<uint8_t> one(static_cast<size_t>(kWidth) * 2 * kLines), two(one.size());
                for (size_t i = 0; i < one.size(); i += 4) {
                    // Each declarator is a full expression, so the draws happen in the written
                    // order and the picture is the same on every compiler.
                    const uint8_t y0 = static_cast<uint8_t>(rng()), cb = static_cast<uint8_t>(rng());
                    const uint8_t y1 = static_cast<uint8_t>(rng()), cr = static_cast<uint8_t>(rng());
                    one[i] = y0, one[i + 1] = cb, one[i + 2] = y1, one[i + 3] = cr;
                    two[i] = cb, two[i + 1] = y0, two[i + 2] = cr, two[i + 3] = y1;
                }
                std::vector<int16_t> blocks[2];
                for (int k = 0; k < 2; ++k) {
                    // Each order gets its own formatter and an area cleared to 0, so nothing
                    // carries over from the first gather to the second.
                    auto f = MakeInput(form);
                    const FormatterInfo_t info = MakeInfo(kind, scan, k == 0 ? 1 : 2, 0, 0);
                    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                    blocks[k].assign(512, 0);
                    BlockPlacementRecord rec = EncodeRecord(kind, 1);
                    ASSERT_EQ(f->FormatBlocks((k == 0 ? one : two).data() + 64, blocks[k].data(), 0, 1, &rec),
                              kFormatterOk);
                }
                EXPECT_EQ(blocks[0], blocks[1]);
            }
}

TEST(Yuv8Input, RoundTripsFourTwoTwoRasterThroughTheOutputFormatter) {
    // Every byte 1..254 of a whole 4:2:2 frame survives raster -> blocks -> raster.
    for (Form form : {Form::kPortable, Form::kSimd})
        for (uint32_t scan : {1u, 4u, 8u})
            for (uint32_t order : {1u, 2u}) {
                SCOPED_TRACE((form == Form::kPortable ? "portable scan " : "simd scan ") + std::to_string(scan) +
                             " order " + std::to_string(order));
                const size_t pitch = 2 * kWidth;
                std::vector<uint8_t> source(pitch * kLines);
                // Values stay within 1..254, which the clamp leaves alone; a 0 or 255 could not
                // survive the trip. The i / 7 term shifts the pattern so that it doesn't repeat
                // every 254 bytes: i = 0 gives 1, while i = 254 gives 37.
                for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(1 + (i * 97 + i / 7) % 254);
                // The source contains no 0, so a byte the output formatter fails to write shows up
                // in the final comparison.
                std::vector<uint8_t> result(source.size(), 0);

                FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
                std::unique_ptr<CDCTInputFormatter> in(CreateInputFormatter(&options, 1, 4));
                std::unique_ptr<CDCTOutputFormatter> out(CreateOutputFormatter(&options, 1, 1, 0, 4));
                // One description initializes both formatters, so the output side writes to the
                // very lines and bytes the input side read.
                FormatterInfo_t info = MakeInfo(1, 2, scan, order, 0, 0);
                ASSERT_EQ(in->Initialize(&info), kFormatterOk);
                ASSERT_EQ(out->Initialize(&info), kFormatterOk);
                // 16x8 macroblocks; in a field raster each takes four lines of each field.
                for (int my = 0; my < kLines / 8; ++my)
                    for (int mx = 0; mx < kWidth / 16; ++mx) {
                        const size_t line = scan == 1 ? 8 * static_cast<size_t>(my) : 4 * static_cast<size_t>(my);
                        const size_t offset = line * pitch + 32 * static_cast<size_t>(mx);
                        std::vector<int16_t> area(512, 0);
                        BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 1);
                        ASSERT_EQ(in->FormatBlocks(source.data() + offset, area.data(), 0, 1, &rec), kFormatterOk);
                        // Brings the samples to the scale the output formatter divides out again.
                        // Without the level offset they are at most 254, and 254 * 64 = 16256
                        // still fits int16_t.
                        for (int16_t& s : area) s = static_cast<int16_t>(s * 64);
                        BlockPlacementRecord dec;
                        ASSERT_EQ(out->FormatBlocks(area.data(), result.data() + offset, 0, 1, &dec), kFormatterOk);
                    }
                EXPECT_EQ(result, source);
            }
}

TEST(Yuv8Input, ClampsAndLevelOffset) {
    // Bytes 0, 255, 128 become 1, 254, 128; with edgeFlag 0 the level offset gives -127, 126, 0.
    for (Form form : {Form::kPortable, Form::kSimd})
        for (uint32_t edge : {1u, 0u}) {
            // The grey of 128 surrounds the two special bytes, so each checked sample depends on a
            // single known byte.
            std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 128);
            // In order 1, byte 0 is the luma of pixel 0 and byte 1 the Cb of the first pair.
            raster[0] = 0;
            raster[1] = 255;
            auto f = MakeInput(form);
            const FormatterInfo_t info = MakeInfo(1, 2, 1, 1, 0, 0);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> area(512, 0);
            BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, edge);
            ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_EQ(area[0], edge ? 1 : -127);     // luma of byte 0
            EXPECT_EQ(area[192], edge ? 254 : 126);  // Cb of byte 255 (block 3)
            // Pixel 1 takes its luma from byte 2, which still holds 128.
            EXPECT_EQ(area[1], edge ? 128 : 0);
        }
}

TEST(Yuv8Input, DepthRulesOfTheTwoForms) {
    // Depth 10: both shift by 2 and offset by 512. Depth 9: the portable form shifts by 1
    // and offsets by 256, the SIMD form keeps the byte and offsets by 128.
    for (uint8_t depth : {uint8_t{10}, uint8_t{9}})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            // Every byte is 100, so the expected sample follows from the depth alone: 100 * 4 -
            // 512 = -112 at depth 10. At depth 9 it is 200 - 256 = -56 in the portable form and
            // 100 - 128 = -28 in the SIMD form.
            std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 100);
            auto f = MakeInput(form);
            FormatterInfo_t info = MakeInfo(1, 2, 1, 1, 0, 0);
            info.sampleBits = depth;
            // Entries 0 and 2 are upper limits and 1 and 3 lower ones. The range 4..1019 contains
            // 400, 200 and 100, so clipping doesn't touch the result at either depth.
            info.clipLimits[0] = info.clipLimits[2] = 1019;
            info.clipLimits[1] = info.clipLimits[3] = 4;
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> area(512, 0);
            // An edgeFlag of 0 turns the level offset on; with 1 the subtraction under test would
            // not take place.
            BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 0);
            ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
            int expected = 400 - 512;
            if (depth == 9) expected = form == Form::kPortable ? 200 - 256 : 100 - 128;
            EXPECT_EQ(area[0], expected) << int(depth);
        }
}

// Guards the comparison type: as a signed 16-bit number 40000 would read as -25536, and every
// sample would count as above the upper limit.
TEST(Yuv8Input, LimitsAboveTheSignedRangeCompareUnsigned) {
    // An upper limit of 40000 leaves every byte as it is; the lower limit 3 lifts 2. Both
    // forms, every sampling.
    for (Kind kind : {Kind::k422Mode3, Kind::k420, Kind::k411})
        for (Form form : {Form::kPortable, Form::kSimd}) {
            std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 250);
            for (size_t i = 0; i < raster.size(); i += 2) raster[i] = 2;  // luma of order 1
            auto f = MakeInput(form);
            FormatterInfo_t info = MakeInfo(kind, 1, 1, 0, 0);
            info.clipLimits[0] = info.clipLimits[2] = 40000;
            info.clipLimits[1] = info.clipLimits[3] = 3;
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> area(512, 0);
            BlockPlacementRecord rec = EncodeRecord(kind, 0);
            ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_EQ(area[0], 3 - 128) << KindName(kind);        // luma
            // Block 5 holds chroma in all three samplings, so one index serves for each: byte 250
            // stays 250 and becomes 122 after the offset.
            EXPECT_EQ(area[5 * 64], 250 - 128) << KindName(kind);  // chroma (Cb slot for 4:2:2, Cr else)
        }
}

// The SIMD form's 4:1:1 chroma pre-filtered as it is read gives the blocks of the whole-line
// filter run first: at both line ends (the right-edge macroblock's two lines included), inside
// the line, in both orders, on random and extreme bytes of a raster of exactly 16 lines, under
// limits of each rule form (byte limits, apart for luma and chroma, beyond a byte, with the
// level offset).
TEST(Yuv8Input, PrefilterAsReadMatchesTheWholeLineFilter) {
    constexpr uint16_t kLineWidth = 720;
    constexpr size_t kLineBytes = 2 * kLineWidth;
    // The clip entries stand in the order of clipLimits: upper and lower of one pair, then upper
    // and lower of the other.
    struct Limits {
        uint16_t clip[4];
        uint32_t edgeFlag;
    };
    // The third set has a limit of 300, which no byte can reach, and the fourth has an upper limit
    // of 100 below its lower limit of 150. The last repeats the first with the level offset on.
    const Limits kLimits[] = {{{254, 1, 254, 1}, 1},   {{200, 30, 180, 60}, 1}, {{300, 1, 254, 0}, 1},
                              {{254, 1, 100, 150}, 1}, {{254, 1, 254, 1}, 0}};
    std::mt19937 rng(44);
    for (const Limits& limits : kLimits) {
        for (uint32_t order : {1u, 2u}) {
            for (int fill = 0; fill < 3; ++fill) {
                std::vector<uint8_t> raster(16 * kLineBytes);
                for (auto& b : raster) {
                    // Fill 0 is random, fill 1 mixes 0 with 255 for the largest steps between
                    // neighbours, and fill 2 mixes 254 with 255, the two sides of an upper limit
                    // of 254.
                    b = fill == 0 ? static_cast<uint8_t>(rng()) : (rng() % 2 ? 255 : (fill == 1 ? 0 : 254));
                }
                std::vector<uint8_t> filtered = raster;
                // Filters the copy in place, whole lines at once, to make the reference input. The
                // raster itself stays unfiltered for the second path. The last argument passes the
                // component order, 1 for order 1 and 0 for order 2.
                DVCodecEngine::PrefilterChroma(filtered.data(), filtered.data(), 16, static_cast<int32_t>(kLineBytes),
                                               static_cast<ptrdiff_t>(kLineBytes), order != 2 ? 1 : 0);
                std::unique_ptr<CDCTInputFormatter> f = MakeInput(Form::kSimd);
                FormatterInfo_t info = inmodel::InputInfo(32, 3, 1, order, 0, 0, kLineWidth, 16);
                for (int i = 0; i < 4; ++i) info.clipLimits[i] = limits.clip[i];
                f->Initialize(&info);
                // 4 and 684: the taps reach the line's first and last pair.
                for (uint32_t x : {0u, 4u, 32u, 64u, 96u, 352u, 640u, 672u, 684u, 704u}) {
                    SCOPED_TRACE("order " + std::to_string(order) + " fill " + std::to_string(fill) + " x " +
                                 std::to_string(x) + " limits " + std::to_string(limits.clip[2]) + "/" +
                                 std::to_string(limits.clip[3]) + " edge " + std::to_string(limits.edgeFlag));
                    // At pixel 704 only 16 of the line's 720 pixels remain, half of what a regular
                    // 4:1:1 macroblock takes, so this position uses the edge kind.
                    BlockPlacementRecord plain = EncodeRecord(x == 704 ? Kind::k411Edge : Kind::k411, limits.edgeFlag);
                    BlockPlacementRecord asRead = plain;
                    asRead.prefilterChroma = 1;
                    // Both counts start from the macroblock's left edge, so the second includes
                    // the macroblock itself. At x = 684 they are 342 and 18; the macroblock spans
                    // 16 pairs, which leaves two beyond it for the filter taps.
                    asRead.linePairsBefore = x / 2;
                    asRead.linePairsAfter = kLineWidth / 2 - x / 2;
                    alignas(16) int16_t want[512], got[512];
                    std::memset(want, 0x11, sizeof want);
                    std::memset(got, 0x11, sizeof got);
                    // The first call reads chroma already filtered, the second filters while it
                    // reads; x pixels are 2 * x bytes in both buffers.
                    ASSERT_EQ(f->FormatBlocks(filtered.data() + 2 * x, want, 0, 1, &plain), kFormatterOk);
                    ASSERT_EQ(f->FormatBlocks(raster.data() + 2 * x, got, 0, 1, &asRead), kFormatterOk);
                    // Compares all eight blocks byte for byte. Both areas start with the same
                    // fill, so places neither call writes agree.
                    ASSERT_EQ(std::memcmp(want, got, sizeof want), 0);
                }
            }
        }
    }
}

// A call of several macroblocks steps them as the portable form does (4:2:2 16 pixels and
// 8 blocks, 4 at packing mode 2, 4:2:0 16 pixels and 6 blocks, 4:1:1 32 pixels and 6 blocks),
// and pre-filters each with the line ends moved by its place in the call.
TEST(Yuv8Input, CallOfSeveralMacroblocksStepsThem) {
    // Three 32-pixel macroblocks fill the 96-pixel line exactly; more would run past the line end
    // for 4:1:1.
    constexpr uint32_t kCount = 3;
    std::mt19937 rng(17);
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    for (Kind kind : {Kind::k422Mode3, Kind::k422Mode2, Kind::k420, Kind::k411, Kind::k411Edge}) {
        SCOPED_TRACE(KindName(kind));
        const FormatterInfo_t info = MakeInfo(kind, 1, 1, 0, 0);
        auto portable = MakeInput(Form::kPortable), simd = MakeInput(Form::kSimd);
        ASSERT_EQ(portable->Initialize(&info), kFormatterOk);
        ASSERT_EQ(simd->Initialize(&info), kFormatterOk);
        // Taken after Initialize, since the step between macroblocks depends on the sampling and
        // packing just set.
        const ptrdiff_t stride = inputwalk::StrideOf(*static_cast<Formatter*>(simd.get())).samples;
        // The last macroblock starts two strides in and is given a full area of 512 samples. With
        // a stride of six blocks that is 2 * 384 + 512 = 1280.
        const size_t samples = static_cast<size_t>((kCount - 1) * stride + 512);
        std::vector<int16_t> want(samples, 0x2222), got(samples, 0x2222);
        BlockPlacementRecord a = EncodeRecord(kind, 1), b = a;
        ASSERT_EQ(portable->FormatBlocks(raster.data(), want.data(), 0, kCount, &a), kFormatterOk);
        ASSERT_EQ(simd->FormatBlocks(raster.data(), got.data(), 0, kCount, &b), kFormatterOk);
        ASSERT_EQ(want, got);
        if (kind != Kind::k411 && kind != Kind::k411Edge) continue;
        // Pre-filtered: as the calls of one macroblock each.
        BlockPlacementRecord asRead = EncodeRecord(kind, 1);
        asRead.prefilterChroma = 1;
        // Describes the first macroblock of the call: the line's 48 pairs all lie at or after its
        // left edge. The formatter has to move the line ends itself for the following macroblocks.
        asRead.linePairsAfter = kWidth / 2;
        std::fill(want.begin(), want.end(), int16_t{0x2222});
        std::fill(got.begin(), got.end(), int16_t{0x2222});
        // Builds the reference from single calls in ascending order. Each step is 32 pixels, so 64
        // bytes and 16 pairs: the third call starts at byte 128 with 32 pairs before and 16 after.
        for (uint32_t m = 0; m < kCount; ++m) {
            BlockPlacementRecord one = asRead;
            one.linePairsBefore = 16 * m;
            one.linePairsAfter = kWidth / 2 - 16 * m;
            ASSERT_EQ(simd->FormatBlocks(raster.data() + 64 * m, want.data() + stride * m, 0, 1, &one), kFormatterOk);
        }
        ASSERT_EQ(simd->FormatBlocks(raster.data(), got.data(), 0, kCount, &asRead), kFormatterOk);
        ASSERT_EQ(want, got);
    }
}

// The SIMD form against the portable one on random bytes under limits of every kind: apart
// for luma and chroma, lower above upper, beyond a byte, with and without the level offset
// (the SIMD form takes byte limits on the loaded bytes).
TEST(Yuv8Input, SimdMatchesPortableUnderAnyLimits) {
    // The third set has its upper limit of 100 below its lower limit of 150, where the result
    // depends on which limit is applied last, so both forms must use the same order. The last set
    // lets every byte through.
    const uint16_t kLimits[][4] = {{254, 1, 254, 1}, {200, 30, 180, 60}, {100, 150, 240, 16}, {300, 1, 254, 0},
                                   {255, 0, 255, 0}};
    std::mt19937 rng(7);
    for (Kind kind : {Kind::k422Mode3, Kind::k420, Kind::k411, Kind::k411Edge}) {
        for (uint32_t order : {1u, 2u}) {
            for (const auto& limits : kLimits) {
                for (uint32_t edge : {1u, 0u}) {
                    SCOPED_TRACE(std::string(KindName(kind)) + " order " + std::to_string(order) + " limits " +
                                 std::to_string(limits[0]) + "/" + std::to_string(limits[1]) + " edge " +
                                 std::to_string(edge));
                    FormatterInfo_t info = MakeInfo(kind, 1, order, 0, 0);
                    for (int i = 0; i < 4; ++i) info.clipLimits[i] = limits[i];
                    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines);
                    // The generator runs on across the loops, so each combination sees a different
                    // raster, while the whole sequence repeats from run to run.
                    for (auto& b : raster) b = static_cast<uint8_t>(rng());
                    int16_t want[512], got[512];
                    std::memset(want, 0x22, sizeof want);
                    std::memset(got, 0x22, sizeof got);
                    // Both formatters are new for each combination, so a mismatch here can't stem
                    // from state left by an earlier one.
                    auto portable = MakeInput(Form::kPortable), simd = MakeInput(Form::kSimd);
                    ASSERT_EQ(portable->Initialize(&info), kFormatterOk);
                    ASSERT_EQ(simd->Initialize(&info), kFormatterOk);
                    BlockPlacementRecord a = EncodeRecord(kind, edge), b = a;
                    ASSERT_EQ(portable->FormatBlocks(raster.data(), want, 0, 1, &a), kFormatterOk);
                    ASSERT_EQ(simd->FormatBlocks(raster.data(), got, 0, 1, &b), kFormatterOk);
                    ASSERT_EQ(std::memcmp(want, got, sizeof want), 0);
                }
            }
        }
    }
}

// One SIMD formatter kept across formats, row bytes, field gaps and record flags, each call
// made twice: every call gathers what a fresh portable formatter gathers.
TEST(Yuv8Input, ReusedFormatterFollowsEveryStateChange) {
    const uint16_t kLimits[][4] = {{254, 1, 254, 1}, {200, 30, 180, 60}, {300, 1, 254, 0}};
    std::mt19937 rng(11);
    // At 200 bytes a row the 40 lines need 8000 bytes, more than the packed 7680; the extra 4096
    // leave room for them.
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines + 4096);
    for (auto& b : raster) b = static_cast<uint8_t>(rng());
    // Created once, outside the loops, so anything it keeps between calls is carried through every
    // change of format below.
    auto simd = MakeInput(Form::kSimd);
    for (Kind kind : {Kind::k422Mode3, Kind::k422Mode2, Kind::k420, Kind::k411, Kind::k411Edge}) {
        for (uint32_t scan : {1u, 4u}) {
            for (const auto& limits : kLimits) {
                for (uint32_t rowBytes : {0u, 200u}) {
                    for (uint32_t edge : {1u, 0u}) {
                        SCOPED_TRACE(std::string(KindName(kind)) + " scan " + std::to_string(scan) + " limits " +
                                     std::to_string(limits[0]) + " rows " + std::to_string(rowBytes) + " edge " +
                                     std::to_string(edge));
                        // The component order changes along with the flag: edge 1 uses order 2 and
                        // edge 0 uses order 1.
                        FormatterInfo_t info = MakeInfo(kind, scan, 1 + edge, 0, 0);
                        for (int i = 0; i < 4; ++i) info.clipLimits[i] = limits[i];
                        // The reference is built anew for each combination and so has no earlier
                        // state that could affect it.
                        auto portable = MakeInput(Form::kPortable);
                        ASSERT_EQ(portable->Initialize(&info), kFormatterOk);
                        ASSERT_EQ(simd->Initialize(&info), kFormatterOk);
                        // Set after Initialize, so the change has to reach a formatter that is
                        // already set up. 200 bytes is 8 more than a packed line.
                        portable->SetRowBytes(rowBytes);
                        simd->SetRowBytes(rowBytes);
                        // The second call runs with unchanged settings, so whatever the first one
                        // stored for reuse must lead to the same samples.
                        for (int repeat = 0; repeat < 2; ++repeat) {
                            int16_t want[512], got[512];
                            std::memset(want, 0x22, sizeof want);
                            std::memset(got, 0x22, sizeof got);
                            BlockPlacementRecord a = EncodeRecord(kind, edge), b = a;
                            // A writer of another layout may have left its own count.
                            if (repeat == 1) simd->componentsPerPixel = 4;
                            ASSERT_EQ(portable->FormatBlocks(raster.data(), want, 0, 1, &a), kFormatterOk);
                            ASSERT_EQ(simd->FormatBlocks(raster.data(), got, 0, 1, &b), kFormatterOk);
                            ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "call " << repeat;
                            // Together with the 4 written before the repeated call, this shows
                            // that the count is set on every gather and not just on the first.
                            EXPECT_EQ(simd->componentsPerPixel, 2);
                        }
                    }
                }
            }
        }
    }
}

TEST(Yuv8Input, ErrorsAndUnknownScanCodes) {
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 50);
    raster[0] = 9;
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeInput(form);
        std::vector<int16_t> area(512, 0);
        BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 1);
        EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterNotReady);
        // Initialize accepts the unknown scan code 16; any refusal comes only from the gathering
        // call.
        const FormatterInfo_t info = MakeInfo(1, 2, 16, 1, 0, 0);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        // The scan code is unknown at this point too, so these results also fix the order of the
        // checks: pointers are tested before the scan code.
        EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(raster.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, nullptr), kFormatterNullPointer);
        EXPECT_EQ(area, std::vector<int16_t>(512, 0));
        const FormatterResult r = f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec);
        if (form == Form::kSimd) {
            EXPECT_EQ(r, kFormatterUnknownScan);
            EXPECT_EQ(area, std::vector<int16_t>(512, 0));
        } else {
            // Every block row comes from the macroblock's first line.
            EXPECT_EQ(r, kFormatterOk);
            EXPECT_EQ(area[0], 9);
            // Samples 8 and 56 are the first columns of rows 1 and 7, which would be 50 if the
            // rows advanced through the raster.
            EXPECT_EQ(area[8], 9);
            EXPECT_EQ(area[56], 9);
        }
    }
}

// A formatter that has gathered checks every later call as the first: ready, the pointers,
// the scan code; nothing is written on a refusal.
TEST(Yuv8Input, CallsAfterAGatherAreCheckedAlike) {
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 50);
    auto f = MakeInput(Form::kSimd);
    const FormatterInfo_t info = MakeInfo(Kind::k411, 1, 1, 0, 0);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 0);
    BlockPlacementRecord rec = EncodeRecord(Kind::k411, 1);
    ASSERT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
    // The first gather left 50s in the area, so it is reset to 3 to make a write by a refused call
    // visible.
    std::vector<int16_t> untouched(512, 3);
    area = untouched;
    EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatBlocks(raster.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, nullptr), kFormatterNullPointer);
    // Changed directly and without Initialize, so the check has to read the field on each call and
    // not rely on what an earlier call found.
    f->scanCode = 16;
    EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterUnknownScan);
    // The scan code is restored before ready is cleared, so each refusal below has a single cause.
    f->scanCode = 1;
    f->ready = 0;
    EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterNotReady);
    // Covers all five refusals at once.
    EXPECT_EQ(area, untouched);
    f->ready = 1;
    // Restoring the field is enough to gather again, which shows that the refused calls left the
    // formatter's state usable.
    EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(area[0], 50);
}

// A count of zero is a successful call that does nothing, not an error: the area keeps its 3s.
TEST(Yuv8Input, CountZeroGathersNothing) {
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 50);
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeInput(form);
        const FormatterInfo_t info = MakeInfo(8, 3, 1, 1, 0, 0);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<int16_t> area(512, 3);
        BlockPlacementRecord rec = EncodeRecord(Kind::k420, 1);
        EXPECT_EQ(f->FormatBlocks(raster.data(), area.data(), 0, 0, &rec), kFormatterOk);
        EXPECT_EQ(area, std::vector<int16_t>(512, 3));
    }
}

// ---- Planar lines --------------------------------------------------------------------------

class Yuv8InputLines : public ::testing::Test {
protected:
    static constexpr uint16_t kLineWidth = 40;  // not a multiple of 16: the SIMD tail runs too
    static constexpr uint16_t kFrameLines = 8;

    // The fixed seed gives every test of the fixture the same raster. 64 bytes follow the 640 of
    // the frame.
    void SetUp() override {
        std::mt19937 rng(5);
        raster.resize(static_cast<size_t>(kLineWidth) * 2 * kFrameLines + 64);
        for (auto& b : raster) b = static_cast<uint8_t>(rng());
    }
    // Starts from the block tests' description and replaces the size, so the result must be passed
    // to Initialize for the smaller frame to take effect. A sampleCode of 1 asks for 8-bit planes
    // and 2 for 16-bit ones.
    FormatterInfo_t Info(uint32_t scan, uint32_t sampling, uint32_t sampleCode) const {
        FormatterInfo_t info = MakeInfo(sampling, 2, scan, 1, 0, 0);
        info.frameWidth = kLineWidth;
        info.frameLines = kFrameLines;
        info.lineLayoutCode = sampleCode;
        return info;
    }
    // Frame line of the l-th line the operation reads (A, B alternate).
    static size_t SourceLine(uint32_t scan, size_t l) {
        if (scan == 1) return l;
        const size_t pair = l / 2;
        const bool second = (l % 2 == 1) != (scan == 8);
        return second ? kFrameLines / 2 + pair : pair;  // stored fields: first field lines first
    }
    uint8_t Byte(uint32_t scan, size_t l, size_t k) const { return raster[SourceLine(scan, l) * 2 * kLineWidth + k]; }
    // Clamps without a level offset, which matches the records with edgeFlag 1 that the plane
    // tests pass.
    static int Conv(uint8_t b) { return b < 1 ? 1 : (b > 254 ? 254 : b); }

    std::vector<uint8_t> raster;
};

TEST_F(Yuv8InputLines, SixteenBitPlanesOfBothForms) {
    for (uint32_t scan : {1u, 4u, 8u}) {
        SCOPED_TRACE(scan);
        // The planes are laid out for all eight frame lines although only four are converted, so
        // the untouched rest must keep its -1, a value no clamped byte can take.
        const size_t lines = 4, w = kLineWidth, h = kFrameLines;
        std::vector<int16_t> expected(w * h * 2, -1);
        // Luma plane of h lines of w samples, then Cb (h lines of w / 2), then Cr.
        size_t yi = 0, ci = 0;
        for (size_t l = 0; l < lines; ++l)
            for (size_t k = 0; k < w / 2; ++k) {
                expected[yi++] = static_cast<int16_t>(Conv(Byte(scan, l, 4 * k)));
                expected[yi++] = static_cast<int16_t>(Conv(Byte(scan, l, 4 * k + 2)));
                expected[w * h + ci] = static_cast<int16_t>(Conv(Byte(scan, l, 4 * k + 1)));
                // Cr begins after 320 luma and 160 Cb samples, at 480. Lines are stored in the
                // order they are read, so for a field raster the second plane line comes from the
                // other field.
                expected[w * h + w / 2 * h + ci] = static_cast<int16_t>(Conv(Byte(scan, l, 4 * k + 3)));
                ++ci;
            }
        for (Form form : {Form::kPortable, Form::kSimd}) {
            auto f = MakeInput(form);
            const FormatterInfo_t info = Info(scan, 1, 2);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> planes(expected.size(), -1);
            BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 1);
            // The destination is passed as bytes, though this sample code makes the formatter
            // write 16-bit samples.
            ASSERT_EQ(f->FormatLines(raster.data(), reinterpret_cast<uint8_t*>(planes.data()), 0, 4, &rec), kFormatterOk);
            EXPECT_EQ(planes, expected);
        }
    }
}

TEST_F(Yuv8InputLines, SimdEightBitPlanes) {
    const size_t w = kLineWidth, cw = kLineWidth / 2, h = kFrameLines;
    for (uint32_t sampling : {1u, 256u}) {
        SCOPED_TRACE(sampling);
        auto f = MakeInput(Form::kSimd);
        const FormatterInfo_t info = Info(1, sampling, 1);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        // The number of source lines per chroma line: sampling 256 halves the chroma planes
        // vertically, sampling 1 does not.
        const size_t v = sampling == 1 ? 1 : 2;
        // The 16 bytes behind the planes stay 0xEE in the expectation as well, so a write past the
        // end of Cr fails the comparison.
        std::vector<uint8_t> planes(w * h + 2 * (h / v) * cw + 16, 0xEE);
        BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 1);
        // Six lines: one four-line step and a final two-line step.
        ASSERT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 6, &rec), kFormatterOk);
        std::vector<uint8_t> expected(planes.size(), 0xEE);
        for (size_t l = 0; l < 6; ++l)
            for (size_t k = 0; k < w; ++k) expected[l * w + k] = static_cast<uint8_t>(Conv(Byte(1, l, 2 * k)));
        uint8_t* cb = &expected[w * h];
        // Cr follows Cb directly, so its start depends on the sampling: 8 * 20 bytes after Cb for
        // sampling 1, and 4 * 20 for 256.
        uint8_t* cr = cb + (h / v) * cw;
        auto chroma = [&](size_t l, size_t k, int c) { return Conv(Byte(1, l, 4 * k + (c == 0 ? 1 : 3))); };
        for (int c = 0; c < 2; ++c) {
            uint8_t* plane = c == 0 ? cb : cr;
            for (size_t k = 0; k < cw; ++k) {
                if (sampling == 1) {
                    for (size_t l = 0; l < 6; ++l) plane[l * cw + k] = static_cast<uint8_t>(chroma(l, k, c));
                } else {
                    // Frame raster: lines of the same field are averaged (A with A', B with B');
                    // the final two-line step averages A with B.
                    auto mean = [&](size_t a, size_t b) { return static_cast<uint8_t>((chroma(a, k, c) + chroma(b, k, c) + 1) / 2); };
                    plane[0 * cw + k] = mean(0, 2);
                    plane[1 * cw + k] = mean(1, 3);
                    plane[2 * cw + k] = mean(4, 5);
                }
            }
        }
        EXPECT_EQ(planes, expected);
    }
}

TEST_F(Yuv8InputLines, ResultCodes) {
    std::vector<uint8_t> planes(8192, 0);
    BlockPlacementRecord rec = EncodeRecord(Kind::k422Mode2, 1);
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeInput(form);
        EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterNotReady);
        FormatterInfo_t info = Info(16, 1, 2);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        // Line conversion refuses an unknown scan code in both forms, unlike FormatBlocks, where
        // the portable form goes on.
        EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterUnknownScan);
        info = Info(1, 1, 2);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatLines(nullptr, planes.data(), 0, 2, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatLines(raster.data(), nullptr, 0, 2, &rec), kFormatterNullPointer);
        info.frameWidth = kLineWidth - 1;  // a pixel pair needs both pixels
        // Initialize takes the odd width; the refusal comes from FormatLines. The same holds for
        // the unsupported combinations below.
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 2, &rec), kFormatterBadSize);
    }
    // The remaining codes are checked on the SIMD form only. The formatter is initialized again
    // for each case, so every result reflects just the latest description.
    auto f = MakeInput(Form::kSimd);
    FormatterInfo_t info = Info(1, 1, 3);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 4, &rec), kFormatterBadSampleSize);
    info = Info(1, 8, 2);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    // Sampling 8 is refused for 16-bit planes here and for 8-bit planes below, so the refusal
    // doesn't depend on the sample size.
    EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 4, &rec), kFormatterBadSampling);
    info = Info(1, 8, 1);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 4, &rec), kFormatterBadSampling);
    info = Info(1, 1, 1);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    EXPECT_EQ(f->FormatLines(raster.data(), planes.data(), 0, 5, &rec), kFormatterBadSize);  // 4 + 1 lines
}

}  // namespace

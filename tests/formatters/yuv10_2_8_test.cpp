// 8+2 plane formatters (layout 64), both forms: the layout's known values, every byte of
// both canary-filled planes against the picture-space model of one macroblock split by the
// layout's definition, the line writers against their rules, the macroblock gather against
// the input model on exact-size planes, the line readers against the 10-in-16 readers, and
// the twin forms against each other.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/yuv10/yuv10_2_8.h"
#include "formatters/yuv10/yuv10_2_8_layout.h"
#include "tests/support/input_model.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/planes28_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using mbmodel::Form;
using mbmodel::Kind;
// These two index planePointers of a placement record. The main plane holds bits 9 to 2 of a
// sample in one byte, four bytes to a pixel pair; the low-bit plane holds bits 1 and 0 of the same
// four samples packed into one byte.
constexpr auto kLow = BlockPlacementRecord::kLowBitsPlane;
constexpr auto kMain = BlockPlacementRecord::kBlockPlane;

const char* FormName(Form f) { return f == Form::kPortable ? "portable" : "simd"; }
// Expects lo <= hi. The SIMD model and the limits of the readers both go through it, so a change
// here shifts expected values in output and input tests alike.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The caller owns the formatter, which is not usable yet: FormatBlocks and FormatLines answer
// kFormatterNotReady until Initialize has succeeded. The first option picks the form, 1 for
// portable and 0 for SIMD. The divisor given here should match the one in the info that Initialize
// gets later.
std::unique_ptr<CDCTOutputFormatter> MakeOutput(Form form, uint32_t divisor = 1) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, kLayout10Bit_2_8, divisor, 0, 4));
}
// The layout is a parameter because the line reader test also needs a reader of the 10-in-16
// layout, built in the same form, as its reference.
std::unique_ptr<CDCTInputFormatter> MakeInput(Form form, uint32_t layout = kLayout10Bit_2_8) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTInputFormatter>(CreateInputFormatter(&options, layout, 4));
}

// ---- The layout's definition ----------------------------------------------------------------

// 10-bit value of a decoded sample s: s saturated to 0..16383, >> 4; the SIMD form limits
// the operand 4 s to 256..65279 (V 4..1019).
int V10(Form form, int s) {
    // Saturation comes before the shift so that a sample out of range sticks at an end instead of
    // wrapping: -64 becomes 0, and 16384 becomes 16383, which gives V 1023.
    const int c = Clamp(s, 0, 16383);
    // Between the limits both expressions are equal, since 4 c >> 6 is c >> 4. They part at the
    // ends: c = 16320 gives 1020 portable, but 65280 is cut to 65279 and gives 1019; c = 0 gives 0
    // portable, but 256 >> 6 = 4.
    return form == Form::kPortable ? c >> 4 : Clamp(4 * c, 256, 65279) >> 6;
}
using planes28test::kGuard;
using planes28test::MakePlanes;
using planes28test::Planes;
using planes28test::Positions;
using planes28test::PutPair10;

// The pointers address the macroblock's first byte inside the storage of p, so p must outlive the
// record and its vectors must not be reallocated meanwhile.
BlockPlacementRecord PlaneRecord(Kind kind, Planes& p) {
    BlockPlacementRecord rec = mbmodel::DecodeRecord(kind);
    // Cleared here so that the raster test can see the writer set it to 1.
    rec.singleBuffer = 0;
    rec.planePointers[kMain] = p.main.data() + p.mainDest;
    rec.planePointers[kLow] = p.low.data() + p.lowDest;
    return rec;
}

// ---- Block writer: every byte of both planes ------------------------------------------------

constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

class PlanesOutputRaster : public ::testing::TestWithParam<mbmodel::BlockCase> {};

// The expected planes start as a copy of the canary-filled ones and get just the bytes the model
// predicts. Comparing whole buffers then catches wrong values as well as stray writes into
// padding, field gaps, skipped lines and guard areas.
TEST_P(PlanesOutputRaster, WritesExactlyTheModelBytes) {
    const mbmodel::BlockCase& c = GetParam();
    mbmodel::CaseBlocks blocks = mbmodel::MakeCaseBlocks(c);
    std::vector<int16_t>& area = blocks.area;
    mbmodel::Picture& pic = blocks.pic;
    Planes p = MakePlanes(kWidth, kLines, c.divisor, c.rowBytes, c.gap, c.misalign);
    Planes expected = p;
    for (int l = 0; l < pic.lines; ++l) {
        size_t line = 0, field = 0;
        // A picture line for which LineParts returns false has no place in the output for this
        // scan and divisor. It is skipped, so its bytes are expected to keep the canary.
        if (!mbmodel::LineParts(c.scan, c.divisor, p.pitch, p.field2, l, line, field)) continue;
        // A pair of pixels takes four main bytes and one low-bit byte. The offset within a field
        // is quartered for the low-bit plane, but the field offset is added whole to both planes,
        // because the second field lies the same distance on in each.
        for (int q = 0; q < pic.width / 2; ++q)
            PutPair10(&expected.main[p.mainDest + field + line + 4 * static_cast<size_t>(q)],
                      &expected.low[p.lowDest + field + line / 4 + static_cast<size_t>(q)], c.order,
                      V10(c.form, pic.Y(l, 2 * q)), V10(c.form, pic.Cb(l, q)), V10(c.form, pic.Y(l, 2 * q + 1)),
                      V10(c.form, pic.Cr(l, q)));
    }
    auto f = MakeOutput(c.form, c.divisor);
    ASSERT_NE(f, nullptr);
    const FormatterInfo_t info =
        mbmodel::BlockInfo(c.kind, c.divisor, c.scan, c.order, c.rowBytes, c.gap, c.family, kWidth, kLines);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec = PlaneRecord(c.kind, p);
    const BlockPlacementRecord before = rec;
    // The raster pointer has to be non-null for FormatBlocks, yet the destination comes from the
    // record. Pointing it at a single byte shows that nothing is written through it.
    uint8_t unused = 0x5A;
    ASSERT_EQ(f->FormatBlocks(area.data(), &unused, 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(rec.singleBuffer, 1);
    EXPECT_EQ(rec.planePointers[kMain], before.planePointers[kMain]);
    EXPECT_EQ(rec.planePointers[kLow], before.planePointers[kLow]);
    EXPECT_EQ(unused, 0x5A);
    mbmodel::ExpectSameBytes(expected.main, p.main, p.mainDest);
    mbmodel::ExpectSameBytes(expected.low, p.low, p.lowDest);
}

// Row bytes not a multiple of 16 or of 4 (the low bits of a line at a quarter of its offset).
INSTANTIATE_TEST_SUITE_P(Cases, PlanesOutputRaster,
                         ::testing::ValuesIn(mbmodel::BlockCases([](mbmodel::BlockCase& c, int n) {
                             // With 96 pixels this gives row bytes of 200, of 198, or 0 for the
                             // default of 192. 198 is the awkward one: the low bits of a line at
                             // offset 198 start at 198 / 4 = 49 and those of a line at 396 start
                             // at 99, so the quarter must be taken of the whole offset and not of
                             // the row bytes.
                             c.rowBytes = n % 4 == 0 ? 2u * kWidth + 8 : (n % 4 == 1 ? 2u * kWidth + 6 : 0u);
                             // A gap means something only when the lines are stored as two fields,
                             // so scan code 1 keeps it at 0.
                             c.gap = c.scan != 1 && n % 2 ? 20 : 0;
                             c.misalign = static_cast<size_t>(n % 3);
                         })),
                         [](const ::testing::TestParamInfo<mbmodel::BlockCase>& i) { return mbmodel::BlockCaseName(i.param); });

// ---- Known values ---------------------------------------------------------------------------

// The first pair of a 4:2:2 macroblock of luma ys and chroma cs on a 720-pixel line: main
// bytes in Y0 Cb Y1 Cr order, then the low-bit byte.
struct PairBytes {
    // The first four are main bytes, that is V >> 2, and low is the packed byte as stored, whose
    // bit positions depend on the order code.
    int y0, cb, y1, cr, low;
};
// Results are checked with EXPECT because the ASSERT macros return from the function without a
// value and so can't be used where one is returned. A failed call therefore still returns bytes,
// typically the 0xEE fill.
PairBytes FirstPair(Form form, int16_t ys, int16_t cs, uint32_t order = 1) {
    auto f = MakeOutput(form);
    const FormatterInfo_t info = mbmodel::BlockInfo(Kind::k422, 1, 1, order, 0, 0, 4, 720, 8);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 0);
    // A 4:2:2 macroblock uses four blocks of 64 samples: luma in 0 to 127, chroma in 128 to 255.
    // The other 256 samples of its 512 stay 0.
    for (int i = 0; i < 128; ++i) area[static_cast<size_t>(i)] = ys;
    for (int i = 128; i < 256; ++i) area[static_cast<size_t>(i)] = cs;
    std::vector<uint8_t> main(1440 * 8, 0xEE), low(360 * 8, 0xEE);
    BlockPlacementRecord rec = mbmodel::DecodeRecord(Kind::k422);
    rec.planePointers[kMain] = main.data();
    rec.planePointers[kLow] = low.data();
    EXPECT_EQ(f->FormatBlocks(area.data(), main.data(), 0, 1, &rec), kFormatterOk);
    // Positions gives the byte index of Y0, Cb, Y1 and Cr for the order code, which turns the
    // stored bytes back into the fixed order of PairBytes.
    const int* at = Positions(order);
    return {main[at[0]], main[at[1]], main[at[2]], main[at[3]], low[0]};
}

TEST(PlanesOutputKnown, SamplesOfBothForms) {
    struct Row {
        // The expected columns are V >> 2 and V & 3. For sample 16320 the SIMD value 1019 is 4 x
        // 254 + 3, so main is 254 and low 3, while the portable 1020 is 4 x 255 + 0.
        int16_t sample;
        int portableMain, portableLow, simdMain, simdLow;
    };
    // 16320 (8-bit 255): V 1020 portable, 1019 SIMD; 0: V 0 and 4; 8240: V 515 in both;
    // 16384 and -64 saturate first (V 1023 / 1019 and 0 / 4, not wrapped).
    const Row rows[] = {{16320, 255, 0, 254, 3}, {0, 0, 0, 1, 0},      {8240, 128, 3, 128, 3},
                        {16384, 255, 3, 254, 3}, {-64, 0, 0, 1, 0},     {64, 1, 0, 1, 0}};
    for (const Row& r : rows)
        for (uint32_t order : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << r.sample << " order " << order);
            // All four samples of the pair are equal, so the order code must not change any
            // result. The portable form is checked at Y0 and Cr and the SIMD form at Cb and Y1.
            // Multiplying by 0x55 copies a two-bit value to the four positions: 3 x 0x55 = 0xFF.
            const PairBytes p = FirstPair(Form::kPortable, r.sample, r.sample, order);
            const PairBytes s = FirstPair(Form::kSimd, r.sample, r.sample, order);
            EXPECT_EQ(p.y0, r.portableMain);
            EXPECT_EQ(p.cr, r.portableMain);
            EXPECT_EQ(p.low, r.portableLow * 0x55);  // the same two bits for all four samples
            EXPECT_EQ(s.cb, r.simdMain);
            EXPECT_EQ(s.y1, r.simdMain);
            EXPECT_EQ(s.low, r.simdLow * 0x55);
        }
}

TEST(PlanesOutputKnown, PairRoutineLowBitsByOrder) {
    // V Y0 = 1, Cb = 2, Y1 = 3, Cr = 0 (samples 16 V): main bytes 0, low 0x39 (order 1) or 0xC6.
    const int16_t luma[2] = {16, 48}, cb = 32, cr = 0;
    // The nines make sure that the zero main bytes checked below were written and not just left
    // over.
    uint8_t main[4] = {9, 9, 9, 9}, low = 0;
    // Entries are the byte positions of Y0, Cb, Y1 and Cr, and a sample at position k has its low
    // bits at bit 2 k. Order 1 gives 1 + (2 << 2) + (3 << 4) = 0x39; order 2 gives (1 << 2) + 2 +
    // (3 << 6) = 0xC6.
    const uint16_t order1[4] = {0, 1, 2, 3}, order2[4] = {1, 0, 3, 2};
    PackYuv10Bit28Pair(main, &low, order1, luma, &cb, &cr);
    EXPECT_EQ(low, 0x39);
    for (uint8_t b : main) EXPECT_EQ(b, 0);
    PackYuv10Bit28Pair(main, &low, order2, luma, &cb, &cr);
    EXPECT_EQ(low, 0xC6);
    // Both forms write the same bytes through the shared walk.
    for (Form form : {Form::kPortable, Form::kSimd})
        for (uint32_t order : {1u, 2u}) {
            auto f = MakeOutput(form);
            const FormatterInfo_t info = mbmodel::BlockInfo(Kind::k422, 1, 1, order, 0, 0, 4, 720, 8);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> area(512, 0);
            // The values of the pair routine check, raised by 128 so that V is 129, 130, 131 and
            // 128. That keeps them clear of the SIMD limits, leaves the low bits as they were and
            // makes every main byte 128 >> 2 = 32.
            const int16_t samples[4] = {16 * 128 + 16, 16 * 128 + 32, 16 * 128 + 48, 16 * 128};  // Y0 Cb Y1 Cr
            // In the block area Cr comes before Cb: block 2 starts at 128 and block 3 at 192.
            // Swapping them would exchange the low bits 2 and 0 and fail the check below.
            area[0] = samples[0], area[1] = samples[2], area[128] = samples[3], area[192] = samples[1];
            std::vector<uint8_t> mainPlane(1440 * 8, 0), lowPlane(360 * 8, 0);
            BlockPlacementRecord rec = mbmodel::DecodeRecord(Kind::k422);
            rec.planePointers[kMain] = mainPlane.data();
            rec.planePointers[kLow] = lowPlane.data();
            ASSERT_EQ(f->FormatBlocks(area.data(), mainPlane.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_EQ(lowPlane[0], order == 1 ? 0x39 : 0xC6) << FormName(form);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(mainPlane[static_cast<size_t>(k)], 32);
        }
}

// Scan code 4, 480 lines, row bytes 0 (1440): row 1 of a macroblock lands 240 x 1800 =
// 432000 bytes after row 0 in both planes; a call of two macroblocks writes the second 32
// and 8 bytes on and leaves the record's addresses.
TEST(PlanesOutputKnown, SecondFieldAndSecondMacroblock) {
    // The field distance is the size of one stored field with both of its parts, 240 x 1440 =
    // 345600 main bytes and 240 x 360 = 86400 low-bit bytes. It applies to both planes even though
    // they are separate buffers here.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        auto f = MakeOutput(form);
        const FormatterInfo_t info = mbmodel::BlockInfo(Kind::k422, 1, 4, 1, 0, 0, 4, 720, 480);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<int16_t> area(1024, 0);
        // Just the first sample of a luma row is set, to a value that names its macroblock and
        // row. For m = 1 and r = 2, V is 4 x 13 + 1 = 53, so the main byte is 13 and the low bits
        // are 1.
        for (int m = 0; m < 2; ++m)
            for (int r = 0; r < 8; ++r) area[static_cast<size_t>(512 * m + 8 * r)] = static_cast<int16_t>(16 * (4 * (10 * m + r + 1) + 1));
        // Eight rows split over two fields need four lines in each, so the buffers end four lines
        // into the second field.
        std::vector<uint8_t> main(432000 + 1440 * 4, 0), low(432000 + 360 * 4, 0);
        BlockPlacementRecord rec = mbmodel::DecodeRecord(Kind::k422);
        rec.planePointers[kMain] = main.data();
        rec.planePointers[kLow] = low.data();
        ASSERT_EQ(f->FormatBlocks(area.data(), main.data(), 0, 2, &rec), kFormatterOk);
        EXPECT_EQ(rec.planePointers[kMain], main.data());
        EXPECT_EQ(rec.planePointers[kLow], low.data());
        for (int m = 0; m < 2; ++m) {
            EXPECT_EQ(main[32 * m], 10 * m + 1);            // row r: V 4 (10 m + r + 1) + 1
            // With order 1, Y0 is at position 0, so the mask picks out its two bits.
            EXPECT_EQ(low[8 * m] & 3, 1);
            EXPECT_EQ(main[432000 + 32 * m], 10 * m + 2);   // row 1
            EXPECT_EQ(low[432000 + 8 * m] & 3, 1);
            EXPECT_EQ(main[1440 + 32 * m], 10 * m + 3);     // row 2: line 1 of the first field
            EXPECT_EQ(low[360 + 8 * m] & 3, 1);
        }
    }
}

// One set of planes serves the whole series of refusals, and the comparison at the end covers them
// together. The sequence matters: the call before Initialize comes first, then the unsupported
// info, then a valid one under which just the pointers are at fault.
TEST(PlanesOutputBlocks, RefusalsWriteNothing) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        std::vector<int16_t> area(512, 4096);
        const std::vector<int16_t> original = area;
        Planes p = MakePlanes(kWidth, kLines, 1, 0, 0, 0);
        const Planes before = p;
        BlockPlacementRecord rec = PlaneRecord(Kind::k420, p);
        uint8_t* dest = p.main.data() + p.mainDest;
        auto f = MakeOutput(form);
        EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterNotReady);
        // The formatter was created with divisor 1 and gets an info with divisor 2. Initialize
        // accepts it; the refusal comes from FormatBlocks, for each of the three scan codes.
        for (uint32_t scan : {1u, 4u, 8u}) {
            const FormatterInfo_t info = mbmodel::BlockInfo(Kind::k420, 2, scan, 1, 0, 0, 8, kWidth, kLines);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterNotSupported) << scan;
        }
        // Initialize may be called again on the same formatter. The valid info replaces the
        // unsupported one, so the results below come from the null pointers alone.
        const FormatterInfo_t info = mbmodel::BlockInfo(Kind::k420, 1, 1, 1, 0, 0, 4, kWidth, kLines);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, dest, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, nullptr), kFormatterNullPointer);
        // The raster pointer is valid in these calls, so they also show that it does not stand in
        // for a missing plane.
        for (int plane : {kMain, kLow}) {
            BlockPlacementRecord missing = rec;
            missing.planePointers[plane] = nullptr;
            EXPECT_EQ(f->FormatBlocks(area.data(), dest, 0, 1, &missing), kFormatterNullPointer) << plane;
        }
        EXPECT_EQ(area, original);
        EXPECT_EQ(p.main, before.main);
        EXPECT_EQ(p.low, before.low);
    }
}

// The 10-bit value at byte position k of pair q of a line of the planes.
int ValueAt(const Planes& p, size_t line, size_t field, int q, int k) {
    // The inverse of PutPair10 for one byte position. Main byte 32 with low byte 0x39 at k = 2
    // gives 128 | ((0x39 >> 4) & 3) = 131. As in the writer's model, line is quartered for the
    // low-bit plane and field is not.
    const uint8_t main = p.main[p.mainDest + field + line + 4 * static_cast<size_t>(q) + static_cast<size_t>(k)];
    const uint8_t low = p.low[p.lowDest + field + line / 4 + static_cast<size_t>(q)];
    return main << 2 | ((low >> (2 * k)) & 3);
}

// The same blocks give the same values in both forms but for the SIMD limits (V within
// 4..1019): luma (and 4:2:2 chroma) with fractions, prepared chroma on the 8-bit grid where
// both preparations agree.
TEST(PlanesOutputBlocks, SimdMatchesPortableButForItsLimits) {
    std::mt19937 rng(11);
    for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422})
        for (int it = 0; it < 20; ++it) {
            // Luma covers the full sample range, both ends included, so the SIMD limits come into
            // play. Chroma is drawn as 8-bit codes and scaled in the loop below.
            mbmodel::Macroblock mb = mbmodel::MakeMacroblock(kind, 1, rng, 0, 16383, 0, 255);
            // 4:2:2 chroma gets a random fraction, up to 255 x 64 + 63 = 16383. The other kinds
            // stay on multiples of 64, where the two ways of preparing chroma give the same
            // result; a fraction there could make the forms differ for reasons other than the
            // limits.
            for (auto& c : mb.chroma)
                for (int& v : c) v = kind == Kind::k422 ? v * 64 + static_cast<int>(rng() % 64) : v * 64;
            Planes out[2];
            for (Form form : {Form::kPortable, Form::kSimd}) {
                // The area is built per form because the two forms expect prepared chroma
                // differently.
                std::vector<int16_t> area = mbmodel::BuildArea(mb, kind, 1, form);
                // The comparison indexes by bool: 0 is the portable form and 1 the SIMD form.
                Planes& p = out[form == Form::kSimd];
                p = MakePlanes(kWidth, kLines, 1, 0, 0, 0);
                auto f = MakeOutput(form);
                const FormatterInfo_t info = mbmodel::BlockInfo(kind, 1, 1, 2, 0, 0, 4, kWidth, kLines);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec = PlaneRecord(kind, p);
                ASSERT_EQ(f->FormatBlocks(area.data(), p.main.data(), 0, 1, &rec), kFormatterOk);
            }
            // These bounds follow the macroblock's shape: 32 pixels by 8 lines for the wide 4:1:1
            // kind, 16 by 8 for 4:2:2, and 16 by 16 for the edge 4:1:1 kind and 4:2:0.
            const int lines = kind == Kind::k411Wide || kind == Kind::k422 ? 8 : 16;
            const int pairs = kind == Kind::k411Wide ? 16 : 8;
            for (int l = 0; l < lines; ++l)
                for (int q = 0; q < pairs; ++q)
                    for (int k = 0; k < 4; ++k) {
                        const size_t line = static_cast<size_t>(l) * out[0].pitch;
                        // Limiting the portable value must give the SIMD value exactly, so 0 to 3
                        // read as 4, 1020 to 1023 read as 1019, and values between may not differ
                        // at all. Positions are compared byte by byte, so the order code needs no
                        // decoding.
                        ASSERT_EQ(ValueAt(out[1], line, 0, q, k), Clamp(ValueAt(out[0], line, 0, q, k), 4, 1019))
                            << mbmodel::KindName(kind) << " line " << l << " pair " << q << " byte " << k;
                    }
        }
}

// ---- Line writers ---------------------------------------------------------------------------

using yuv8lines_test::GuardedRaster;

std::unique_ptr<CDCTOutputFormatter> MakeLineOutput(Form form, uint16_t width, uint32_t sampling, uint32_t order,
                                                    uint32_t family, int32_t rowBytes = 0, uint32_t divisor = 1) {
    return yuv8lines_test::MakeLineOutput(kLayout10Bit_2_8, form == Form::kPortable, width, sampling, order, family,
                                          rowBytes, divisor);
}
// The record borrows the memory of both rasters, which must stay alive while it is used. Fields
// not set here keep the values of a default record.
BlockPlacementRecord LineRecord(GuardedRaster& main, GuardedRaster& low) {
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    rec.planePointers[kMain] = main.data();
    rec.planePointers[kLow] = low.data();
    return rec;
}

// 8-bit lines b as V = 4 b: the bytes as they are, every low-bit byte 0; the SIMD form limits
// b to 1..254 in its groups of 32 pixels. Line k at k rows on in the main plane and a
// quarter of that in the low-bit plane; Rec.709 first when asked.
TEST(PlanesOutputLines, LinesAreTheModelBytes) {
    for (const yuv8lines_test::LineCase& c : yuv8lines_test::LineCases()) {
        SCOPED_TRACE(::testing::Message() << c);
        const Form form = c.portable ? Form::kPortable : Form::kSimd;
        const uint32_t family = c.family, order = c.order;
        const uint16_t w = c.width;
        const uint32_t lines = 3;
        // The 16 bytes beyond the pixels of a line must keep their canary, as must the four bytes
        // that match them in the low-bit plane.
        const int32_t rowBytes = 2 * w + 16;
        auto f = MakeLineOutput(form, w, 1, order, family, rowBytes);
        const yuv8lines_test::PlanarLines in(w, lines, 3);
        GuardedRaster main(size_t(rowBytes) * lines, 1), low(size_t(rowBytes) * lines / 4, 3);
        std::vector<uint8_t> expectMain(main.size(), yuv8lines_test::kCanary),
            expectLow(low.size(), yuv8lines_test::kCanary);
        in.ForEachPair(family, [&](uint32_t k, int j, int y0, int b, int y1, int r) {
            // Whole groups of 32 pixels are limited and the remaining pixels are not. At width 48
            // the pairs 0 to 15 are limited, so 0 becomes 1 and 255 becomes 254, while pairs 16 to
            // 23 keep both codes.
            const bool group = form == Form::kSimd && 2 * j < (w / 32) * 32;
            auto v = [group](int x) { return group ? Clamp(x, 1, 254) : x; };
            // As V is 4 b, its upper eight bits are b itself, so the main plane must equal the
            // output of an 8-bit packed writer.
            yuv8lines_test::PutPair(&expectMain[k * rowBytes + 4 * j], order == 2, v(y0), v(b), v(y1), v(r));
            expectLow[k * rowBytes / 4 + j] = 0;
        });
        BlockPlacementRecord rec = LineRecord(main, low);
        uint8_t unused = 0x5A;
        ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), &unused, 0, lines, &rec), kFormatterOk);
        EXPECT_TRUE(yuv8lines_test::SameBytes(main, expectMain));
        EXPECT_TRUE(yuv8lines_test::SameBytes(low, expectLow));
        EXPECT_EQ(unused, 0x5A);
    }
}

// 4:2:0 lines follow the 8-bit writer's line plans in the main plane, low bits 0.
TEST(PlanesOutputLines, FourTwoZeroLinesFollowTheEightBitPlans) {
    for (uint32_t divisor : {1u, 2u, 4u}) {
        yuv8lines_test::Lines420 in(divisor, 4, false);
        for (Form form : {Form::kPortable, Form::kSimd}) {
            SCOPED_TRACE(::testing::Message() << FormName(form) << " divisor " << divisor);
            auto f = MakeLineOutput(form, in.kWidth, 256, 2, 4, 0, divisor);
            // Both rasters have room for as many lines as are passed in. Bytes beyond those the
            // plan produces are expected to keep the canary.
            GuardedRaster main(4 * in.pairs * in.kCount), low(in.pairs * in.kCount);
            std::vector<uint8_t> expectMain(main.size(), yuv8lines_test::kCanary),
                expectLow(low.size(), yuv8lines_test::kCanary);
            std::copy(in.bytes.begin(), in.bytes.end(), expectMain.begin());
            // One low-bit byte goes with four main bytes, so a quarter of the model's length is
            // cleared.
            std::fill(expectLow.begin(), expectLow.begin() + in.bytes.size() / 4, 0);
            BlockPlacementRecord rec = LineRecord(main, low);
            // The model's bytes were built with this pairing of chroma and luma lines. A different
            // value would make the writer take its chroma from other lines.
            rec.chromaPairing = in.record.chromaPairing;
            ASSERT_EQ(f->FormatLines(in.y.data(), in.cb.data(), in.cr.data(), main.data(), 0, in.kCount, &rec),
                      kFormatterOk);
            EXPECT_TRUE(yuv8lines_test::SameBytes(main, expectMain));
            EXPECT_TRUE(yuv8lines_test::SameBytes(low, expectLow));
        }
    }
}

TEST(PlanesOutputLines, ChecksBeforeWriting) {
    const auto y = yuv8lines_test::RandomPlane<uint8_t>(97, 4, 0, 255), c = yuv8lines_test::RandomPlane<uint8_t>(48, 5, 0, 255);
    for (Form form : {Form::kPortable, Form::kSimd}) {
        SCOPED_TRACE(FormName(form));
        GuardedRaster main(2 * 97), low(2 * 97 / 4);
        BlockPlacementRecord rec = LineRecord(main, low);
        // Each refused call in this test aims at the same two rasters, so the Untouched checks at
        // the end hold for the whole series.
        EXPECT_EQ(MakeOutput(form)->FormatLines(y.data(), c.data(), c.data(), main.data(), 0, 1, &rec), kFormatterNotReady);
        auto f = MakeLineOutput(form, 96, 1, 1, 4);
        EXPECT_EQ(f->FormatLines(nullptr, c.data(), c.data(), main.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), main.data(), 0, 1, nullptr), kFormatterNullPointer);
        for (int plane : {kMain, kLow}) {
            BlockPlacementRecord missing = rec;
            missing.planePointers[plane] = nullptr;
            EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), main.data(), 0, 1, &missing), kFormatterNullPointer);
        }
        // The raster pointer is null here and in the next check, and the sampling and the size are
        // still what is reported: unlike FormatBlocks, FormatLines does not ask for it when the
        // record gives the planes. Width 97 leaves one pixel after three groups of 32, so a check
        // made only at the remainder would come after those groups were written.
        EXPECT_EQ(MakeLineOutput(form, 96, 32, 1, 4)->FormatLines(y.data(), c.data(), c.data(), nullptr, 0, 1, &rec),
                  kFormatterBadSampling);
        // An odd width is refused before any line is written (the SIMD groups too).
        EXPECT_EQ(MakeLineOutput(form, 97, 1, 1, 4)->FormatLines(y.data(), c.data(), c.data(), nullptr, 0, 1, &rec),
                  kFormatterBadSize);
        EXPECT_TRUE(main.Untouched());
        EXPECT_TRUE(low.Untouched());
    }
}

// ---- Input: known values --------------------------------------------------------------------

// A 4:2:2 50 Mb/s macroblock of one repeated pair of 10-bit values (Y0, Cb, Y1, Cr, in that
// order) with the given order code: its Y0, Y1, Cb and Cr block samples.
struct Samples {
    int y0, y1, cb, cr;
};
Samples ReadPair(Form form, int y0, int cb, int y1, int cr, uint32_t order, uint32_t edgeFlag) {
    const uint16_t w = 32;
    std::vector<uint8_t> main(2u * w * 8), low(w / 2 * 8);
    // The planes have no padding, so pair q of the whole picture is simply at 4 q in the main
    // plane and at q in the low-bit plane.
    for (size_t q = 0; q < low.size(); ++q) PutPair10(&main[4 * q], &low[q], order, y0, cb, y1, cr);
    auto f = MakeInput(form);
    const FormatterInfo_t info = inmodel::InputInfo(1, 2, 1, order, 0, 0, w, 8);
    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 0x7777);
    BlockPlacementRecord rec = inmodel::EncodeRecord(inmodel::Kind::k422Mode2, edgeFlag);
    rec.planePointers[kMain] = main.data();
    rec.planePointers[kLow] = low.data();
    EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterOk);  // the raster pointer is not read
    return {area[0], area[1], area[192], area[128]};  // luma block 0, Cb block 3, Cr block 2
}

TEST(PlanesInputKnown, ValuesAndLowBitPositions) {
    // The rounding happens at half a code: 513 gives 515 >> 2 = 128 and 514 gives 516 >> 2 = 129.
    // At the ends 1023 rounds to 256 and is cut to 254, and 0 is raised to 1.
    struct Row {
        int v, sample;
    };
    // (V + 2) >> 2 within 1..254.
    const Row rows[] = {{1023, 254}, {513, 128}, {514, 129}, {5, 1}, {6, 2}, {0, 1}, {1020, 254}, {4, 1}, {10, 3}};
    for (Form form : {Form::kPortable, Form::kSimd})
        for (uint32_t order : {1u, 2u})
            for (const Row& r : rows) {
                SCOPED_TRACE(::testing::Message() << FormName(form) << " order " << order << " V " << r.v);
                const Samples s = ReadPair(form, r.v, r.v, r.v, r.v, order, 1);
                EXPECT_EQ(s.y0, r.sample);
                EXPECT_EQ(s.cb, r.sample);
                EXPECT_EQ(s.cr, r.sample);
                // With edge flag 0 the sample is centred on zero after rounding and limiting, so V
                // 1023 reads as 254 - 128 = 126.
                EXPECT_EQ(ReadPair(form, r.v, r.v, r.v, r.v, order, 0).y1, r.sample - 128);
            }
    // Each sample's low bits from its own byte position: V differing only there.
    for (Form form : {Form::kPortable, Form::kSimd})
        for (uint32_t order : {1u, 2u}) {
            // The four values share main byte 128 and differ in their low bits, with the rounding
            // threshold between 513 and 514. If Y1 took the bits of Cb it would read 129 instead
            // of 128.
            const Samples s = ReadPair(form, 512 + 2, 512 + 3, 512 + 1, 512, order, 1);  // Y0 Cb Y1 Cr
            EXPECT_EQ(s.y0, 129);  // 514
            EXPECT_EQ(s.cb, 129);  // 515
            EXPECT_EQ(s.y1, 128);  // 513
            EXPECT_EQ(s.cr, 128);  // 512
        }
}

// Every code the line writers write (V = 4 b) reads back as itself, within the limits.
TEST(PlanesInputKnown, EveryEightBitCodeReadsBack) {
    for (Form form : {Form::kPortable, Form::kSimd})
        for (int b = 0; b < 256; ++b) {
            // The rounding adds nothing here, since (4 b + 2) >> 2 is b. Codes 0 and 255 alone
            // change, to 1 and 254.
            const Samples s = ReadPair(form, 4 * b, 4 * b, 4 * b, 4 * b, 1, 1);
            ASSERT_EQ(s.y0, Clamp(b, 1, 254)) << b;
            ASSERT_EQ(s.cr, Clamp(b, 1, 254)) << b;
        }
}

// Scan code 4, 480 lines, row bytes 1440, no gap: line B of every pair lies 432000 bytes
// after line A in both planes.
TEST(PlanesInputKnown, SecondFieldLineInBothPlanes) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<uint8_t> main(432000 + 8 * 1440, 0), low(432000 + 8 * 360, 0);
        // The fields hold different luma: 400 reads as 402 >> 2 = 100 and 801 as 803 >> 2 = 200.
        // The rows of the luma block must therefore alternate, and a wrong field distance in the
        // main plane would read zeros.
        for (size_t line = 0; line < 8; ++line)
            for (size_t q = 0; q < 8; ++q) {
                PutPair10(&main[line * 1440 + 4 * q], &low[line * 360 + q], 1, 400, 512, 400, 512);
                PutPair10(&main[432000 + line * 1440 + 4 * q], &low[432000 + line * 360 + q], 1, 801, 512, 801, 512);
            }
        auto f = MakeInput(form);
        const FormatterInfo_t info = inmodel::InputInfo(1, 3, 4, 1, 0, 0, 720, 480);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<int16_t> area(512, 0);
        BlockPlacementRecord rec = inmodel::EncodeRecord(inmodel::Kind::k422Mode3, 1);
        rec.planePointers[kMain] = main.data();
        rec.planePointers[kLow] = low.data();
        ASSERT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterOk);
        for (int row = 0; row < 8; ++row) EXPECT_EQ(area[8 * static_cast<size_t>(row)], row % 2 ? 200 : 100) << row;
    }
}

TEST(PlanesInputBlocks, RefusalsTouchNothing) {
    std::vector<uint8_t> main(2u * 96 * 32, 0x40), low(96 / 2 * 32, 0);
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeInput(form);
        std::vector<int16_t> area(512, 5);
        const std::vector<int16_t> untouched = area;
        BlockPlacementRecord rec = inmodel::EncodeRecord(inmodel::Kind::k420, 1);
        rec.planePointers[kMain] = main.data();
        rec.planePointers[kLow] = low.data();
        EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterNotReady);
        // Initialize takes scan code 16 without complaint; it is FormatBlocks that turns it down.
        FormatterInfo_t info = inmodel::InputInfo(8, 3, 16, 1, 0, 0, 96, 32);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterUnknownScan);
        info = inmodel::InputInfo(4, 3, 1, 1, 0, 0, 96, 32);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, nullptr), kFormatterNullPointer);
        for (int plane : {kMain, kLow}) {
            BlockPlacementRecord missing = rec;
            missing.planePointers[plane] = nullptr;
            // The raster pointer is given this time, and one missing plane is still refused.
            EXPECT_EQ(f->FormatBlocks(main.data(), area.data(), 0, 1, &missing), kFormatterNullPointer);
        }
        EXPECT_EQ(area, untouched);
    }
}

// ---- Input: the macroblock gather -------------------------------------------------------------

class PlanesInputBlocks : public ::testing::TestWithParam<inmodel::GatherCase> {};

// Two exact-size planes of random bytes with the macroblock at their bottom-right corner.
TEST_P(PlanesInputBlocks, GathersTheMacroblockOfTheModel) {
    const inmodel::GatherCase& c = GetParam();
    // Seeding from the case name gives the cases different bytes without making them depend on the
    // order in which they run.
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(inmodel::GatherCaseName(c))));
    const uint16_t width = 96, lines = 32;
    const size_t pitch = c.rowBytes ? c.rowBytes : 2u * width;
    const bool fields = c.scan == 4 || c.scan == 8;
    const size_t half = lines / 2;
    // A stored field counts main and low-bit bytes together, five quarters of its main bytes, then
    // the gap. With 192 row bytes that is 16 x 192 x 5 / 4 = 3840, and with 200 it is 4000.
    const size_t field2 = (half * pitch * 5) / 4 + static_cast<size_t>(c.gap);
    // The vectors end with the last line of the second field, or of the picture, so a reader that
    // runs on past the final row leaves the allocation and a memory checker can report it.
    std::vector<uint8_t> main(fields ? field2 + half * pitch : lines * pitch);
    std::vector<uint8_t> low(fields ? field2 + half * pitch / 4 : lines * pitch / 4);
    for (auto* plane : {&main, &low})
        for (auto& b : *plane) b = static_cast<uint8_t>(rng());
    const size_t mbPixels = inmodel::MacroblockPixels(c.kind);
    const size_t firstLine = inmodel::CornerLine(c, lines);
    // For 16 pixels of a 96-pixel line the macroblock starts 160 bytes into the main line and 40
    // bytes into the low-bit line, and ends with the last pair of both.
    const size_t mainOrigin = firstLine * pitch + 2 * (width - mbPixels);
    const size_t lowOrigin = (firstLine * pitch) / 4 + (width - mbPixels) / 2;
    const int* at = Positions(c.order);
    // This reads the planes independently of the reader under test. Odd x selects Y1 through index
    // 2 of the position table; the two chroma components are shared by both pixels of a pair,
    // since x / 2 picks the pair.
    auto value = [&](int l, int x, int component) {  // component 0 Y0/Y1 by x, 1 Cb, 3 Cr
        size_t line = 0, field = 0;
        mbmodel::LineParts(c.scan, 1, pitch, field2, l, line, field);
        const size_t q = static_cast<size_t>(x / 2);
        const int k = component == 0 ? at[x % 2 ? 2 : 0] : at[component];
        const uint8_t m = main[mainOrigin + field + line + 4 * q + static_cast<size_t>(k)];
        const uint8_t b = low[lowOrigin + field + line / 4 + q];
        return m << 2 | ((b >> (2 * k)) & 3);
    };
    const std::vector<int16_t> expected = inmodel::ModelBlocks(
        c.kind, [&](int l, int x) { return inmodel::Pixel{value(l, x, 0), value(l, x, 1), value(l, x, 3)}; },
        [&](int v, bool) {
            // The same conversion serves luma and chroma, so the bool is ignored. V 514 becomes
            // 129 with the edge flag set and 1 without it.
            const int s = Clamp((v + 2) >> 2, 1, 254);
            return c.edgeFlag ? s : s - 128;
        },
        0x7777);
    auto f = MakeInput(c.simd ? Form::kSimd : Form::kPortable);
    const FormatterInfo_t info = inmodel::InputInfo(inmodel::SamplingOf(c.kind), inmodel::PackingOf(c.kind), c.scan,
                                                    c.order, c.rowBytes, c.gap, width, lines);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    // The fill equals the one given to the model, so the comparison also requires that samples
    // outside the macroblock's blocks are left alone.
    std::vector<int16_t> area(512, 0x7777);
    BlockPlacementRecord rec = inmodel::EncodeRecord(c.kind, c.edgeFlag);
    rec.planePointers[kMain] = main.data() + mainOrigin;
    rec.planePointers[kLow] = low.data() + lowOrigin;
    ASSERT_EQ(f->FormatBlocks(nullptr, area.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(area, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlanesInputBlocks, ::testing::ValuesIn(inmodel::GatherCases(2u * 96 + 8, 12)),
                         [](const ::testing::TestParamInfo<inmodel::GatherCase>& i) {
                             return inmodel::GatherCaseName(i.param);
                         });

// ---- Input: the line readers and the twins --------------------------------------------------

// The line readers of the planes (given by the record, or as one buffer, low-bit plane
// first) give the planes of the 10-in-16 line readers on the raster of words V << 6.
TEST(PlanesInputLines, PlanesOfTheTenInSixteenReader) {
    const uint16_t w = 40, lines = 8;
    const size_t pitch = 2 * w, half = lines / 2;
    struct Plan {
        Form form;
        uint32_t planarCode, sampling;
    };
    // The portable reader runs with planar code 2 and the SIMD reader with both codes, the last
    // plan adding 4:2:0 sampling.
    for (const Plan plan : {Plan{Form::kPortable, 2, 1}, Plan{Form::kSimd, 2, 1}, Plan{Form::kSimd, 1, 1},
                            Plan{Form::kSimd, 1, 256}})
        for (uint32_t scan : {1u, 4u, 8u})
            for (bool fromRecord : {true, false}) {
                SCOPED_TRACE(::testing::Message() << FormName(plan.form) << " planar " << plan.planarCode << " sampling "
                                                  << plan.sampling << " scan " << scan << " record " << fromRecord);
                std::mt19937 rng(scan);
                const bool fields = scan != 1;
                // One buffer: each stored field its low-bit rows, then its main rows.
                const size_t fieldLines = fields ? half : lines;
                // With 40 pixels a field of four lines takes 4 x 20 = 80 low-bit bytes and 320
                // main bytes, so the second field starts at 400.
                const size_t field2 = (half * pitch * 5) / 4;
                std::vector<uint8_t> buffer(fields ? 2 * field2 : lines * pitch * 5 / 4);
                std::vector<uint8_t> words(4u * w * lines);
                for (size_t y = 0; y < lines; ++y) {
                    // Scan 4 stores the even lines first, scan 8 the odd ones.
                    const size_t stored = fields ? (scan == 8 ? 1 - y % 2 : y % 2) : 0, row = fields ? y / 2 : y;
                    const size_t base = stored * field2;
                    uint8_t* low = &buffer[base + row * pitch / 4];
                    uint8_t* main = &buffer[base + fieldLines * pitch / 4 + row * pitch];
                    // The word raster keeps the same field order, but its fields follow each other
                    // directly, four rows apiece, because there is no second plane between them.
                    const size_t wordRow = stored * half + row;
                    for (size_t q = 0; q < w / 2u; ++q) {
                        int v[4];
                        for (int& x : v) x = static_cast<int>(rng() % 1024);
                        PutPair10(main + 4 * q, low + q, 1, v[0], v[1], v[2], v[3]);
                        for (int k = 0; k < 4; ++k) {
                            // The word is V << 6 with the low byte first. V = 515 gives 0x80C0:
                            // 0xC0 holds the two low bits, and 0x80 is the byte the main plane
                            // stores.
                            uint8_t* word = &words[wordRow * 4 * w + 8 * q + 2 * static_cast<size_t>(k)];
                            word[0] = static_cast<uint8_t>(v[k] << 6);
                            word[1] = static_cast<uint8_t>(v[k] >> 2);
                        }
                    }
                }
                // Both readers run through this with the same info and fill, so the returned
                // buffers can be compared whole, including the bytes neither should write. The
                // record is copied because FormatLines takes it by non-const pointer.
                auto run = [&](uint32_t layout, const uint8_t* raster, const BlockPlacementRecord& rec) {
                    auto f = MakeInput(plan.form, layout);
                    FormatterInfo_t info = inmodel::InputInfo(plan.sampling, 2, scan, 1, 0, 0, w, lines);
                    info.lineLayoutCode = plan.planarCode;
                    EXPECT_EQ(f->Initialize(&info), kFormatterOk);
                    std::vector<uint8_t> planes(4u * w * lines + 64, 0xEE);
                    BlockPlacementRecord r = rec;
                    EXPECT_EQ(f->FormatLines(raster, planes.data(), 0, lines, &r), kFormatterOk);
                    return planes;
                };
                BlockPlacementRecord rec = inmodel::EncodeRecord(inmodel::Kind::k422Mode2, 1);
                // The reference is read before the plane pointers are set, with the record as
                // EncodeRecord leaves it.
                const std::vector<uint8_t> want = run(kLayoutUShort10_6, words.data(), rec);
                if (fromRecord) {
                    // With a null raster the samples can come from the record alone. Both pointers
                    // address the first stored field, and the reader has to add the 400 bytes to
                    // the second one itself.
                    rec.planePointers[kLow] = buffer.data();
                    rec.planePointers[kMain] = buffer.data() + fieldLines * pitch / 4;
                    EXPECT_EQ(run(kLayout10Bit_2_8, nullptr, rec), want);
                } else {
                    EXPECT_EQ(run(kLayout10Bit_2_8, buffer.data(), rec), want);
                }
            }
}

TEST(PlanesInputTwins, AgreeOnAnyPlanes) {
    std::mt19937 rng(9);
    const uint16_t w = 48, lines = 16;
    for (int it = 0; it < 8; ++it) {
        std::vector<uint8_t> main(2u * w * lines), low(w / 2u * lines);
        // Random bytes in both planes reach any 10-bit value, the ends included, so the twins must
        // also agree where the limits apply.
        for (auto* plane : {&main, &low})
            for (auto& b : *plane) b = static_cast<uint8_t>(rng());
        for (inmodel::Kind kind : {inmodel::Kind::k422Mode3, inmodel::Kind::k420, inmodel::Kind::k411}) {
            std::vector<int16_t> area[2];
            std::vector<uint8_t> planes[2];
            for (Form form : {Form::kPortable, Form::kSimd}) {
                auto f = MakeInput(form);
                const FormatterInfo_t info =
                    inmodel::InputInfo(inmodel::SamplingOf(kind), inmodel::PackingOf(kind), 1, 2, 0, 0, w, lines);
                ASSERT_EQ(f->Initialize(&info), kFormatterOk);
                BlockPlacementRecord rec = inmodel::EncodeRecord(kind, 1);
                rec.planePointers[kMain] = main.data();
                rec.planePointers[kLow] = low.data();
                area[form == Form::kSimd].assign(512, 0);
                ASSERT_EQ(f->FormatBlocks(nullptr, area[form == Form::kSimd].data(), 0, 1, &rec), 0);
                // The line readers are compared for this kind alone. For the others both plane
                // vectors stay empty and the last comparison holds trivially.
                if (kind != inmodel::Kind::k422Mode3) continue;
                planes[form == Form::kSimd].assign(4u * w * lines, 0);
                ASSERT_EQ(f->FormatLines(nullptr, planes[form == Form::kSimd].data(), 0, lines, &rec), 0);
            }
            EXPECT_EQ(area[0], area[1]) << inmodel::KindName(kind);
            EXPECT_EQ(planes[0], planes[1]);
        }
    }
}

}  // namespace

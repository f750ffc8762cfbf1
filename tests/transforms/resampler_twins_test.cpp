// SSE2 resamplers against their portable twins on random lines: equal wherever the SSE2
// forms are stated to compute what the portable form does, and each stated difference
// shown on its own.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/support/resampler_test_support.h"
#include "transforms/resampler.h"

namespace {

using namespace resampler_test;

#if defined(__SANITIZE_ADDRESS__)
// Four is the least count at which SixteenBitLines still meets every pairing of round & 1 (chroma)
// with round & 2 (input offset).
constexpr int kRounds = 4;
#else
constexpr int kRounds = 24;
#endif

// ---------------------------------------------------------------------------------------
// Draft

// The SSE2 Draft at each kind and scale against the portable body at the same fixed
// settings, on 800-sample lines of which it uses the first 720 (640) or half that.
TEST(DraftTwins, SimdEqualsPortableAtItsFixedSettings) {
    for (uint32_t kind = 1; kind <= 4; ++kind) {
        for (uint32_t scale : {2u, 4u, 1u}) {
            // Kinds 1 and 3 share one ratio and kinds 2 and 4 the other, so the portable side
            // needs only kind 1 or kind 2 to stand in for all four.
            const bool threeToFour = kind == 1 || kind == 3;
            // Scale 2 uses the full fixed width; scales 4 and 1 use half of it. Kind 3 at scale 4
            // gives 720 / 2 = 360, kind 2 at scale 2 gives 640.
            const int32_t W = (threeToFour ? 720 : 640) / (scale == 2 ? 1 : 2);
            const int32_t lines = 3;
            ResamplerParams simdParams = DraftParams(kind, 800, lines, 960);
            simdParams.scaleFactor = scale;
            simdParams.draftPhaseCount = 99;  // not read by the SSE2 form
            // The first flag picks the SSE2 form, the second Quality over Draft. The SSE2 side is
            // told 800 samples a line while the portable side is told W, the width the SSE2 side
            // really uses.
            auto simd = Make(true, false, simdParams);
            auto portable = Make(false, false, DraftParams(threeToFour ? 1 : 2, W, lines, 960));

            const auto wide = Picture<uint8_t>(800, lines, kind * 10 + scale, 0, 255);
            std::vector<uint8_t> narrow = Picture<uint8_t>(W, lines, 0, 0, 0);
            // Repack the three planes from 800 / 400 / 400 sample rows to W / (W / 2) / (W / 2),
            // keeping the left part of each row, so that both forms see the same samples.
            for (int c = 0; c < 3; ++c)
                for (int32_t y = 0; y < lines; ++y) {
                    const int32_t w = c == 0 ? W : W / 2;
                    // The second plane starts after all the 800-sample rows and the third after
                    // the second. For c = 2, y = 1 with 3 lines: 2400 + 1200 + 400 = 4000.
                    const size_t from = c == 0 ? y * 800u : lines * 800u + (c == 2 ? lines * 400u : 0) + y * 400u;
                    // The same layout with W as the row length: for c = 2, y = 1 and W = 720 it is
                    // 2160 + 1080 + 360 = 3600.
                    const size_t to = c == 0 ? static_cast<size_t>(y) * W
                                             : static_cast<size_t>(lines) * W + (c == 2 ? lines * (W / 2) : 0) + y * (W / 2);
                    std::copy_n(wide.begin() + static_cast<std::ptrdiff_t>(from), w,
                                narrow.begin() + static_cast<std::ptrdiff_t>(to));
                }
            // Output lengths by ratio: 720 gives 960 and 360 gives 480 at 4/3; 640 gives 960 and
            // 320 gives 480 at 3/2. Each chroma line is half of that.
            const size_t luma = threeToFour ? 4u * W / 3 : 3u * W / 2, chroma = luma / 2;
            RecordingSink a(luma, chroma), b(luma, chroma);
            std::vector<uint8_t> raster(4096), copy = wide;
            // Both runs share this region, hence one raster address, which is what lets the
            // recorded dest pointers be compared directly further down.
            ResampleRegion region{0, lines, nullptr, raster.data()};
            ASSERT_EQ(simd->Process(copy.data(), nullptr, &a, &region), 0);
            ASSERT_EQ(portable->Process(narrow.data(), nullptr, &b, &region), 0);
            EXPECT_EQ(copy, wide);  // the Draft source is only read
            // Must stop the test on failure, because the loop below indexes a.calls by line
            // number.
            ASSERT_EQ(a.calls.size(), 3u);
            for (int y = 0; y < lines; ++y) {
                EXPECT_EQ(a.calls[y].luma, b.calls[y].luma) << kind << " " << scale << " line " << y;
                EXPECT_EQ(a.calls[y].cb, b.calls[y].cb) << kind << " " << scale;
                EXPECT_EQ(a.calls[y].cr, b.calls[y].cr) << kind << " " << scale;
                EXPECT_EQ(a.calls[y].dest, b.calls[y].dest);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Quality line operations

// The descriptor the Process paths hand a line operation for a kind (kind 0: the 3-to-4 pair).
const FilterDescriptor* Descriptor(uint32_t kind, bool up, bool chroma) {
    // Only kind 2 has separate luma and chroma filters, indexed by the bool; for the other kinds
    // the chroma argument has no effect. Kinds 0, 1 and 3 all reach the default pair.
    switch (kind) {
    case 2: return up ? &Up2to3Filter[chroma] : &Down3to2Filter[chroma];
    case 4: return up ? &Up1to4Filter : &Down4to1Filter;
    default: return up ? &Up3to4Filter : &Down4to3Filter;
    }
}
// Decides which output count the line tests expect: for these kinds the SSE2 16-bit operations
// drop an incomplete last group, while for kinds 0 and 4 both forms round up.
bool Vectorised(uint32_t kind) { return kind >= 1 && kind <= 3; }

// Builds a one-line Quality resampler. Its own kind stays at 1 whatever is being tested, since the
// line operations receive the descriptor and kind as arguments on each call.
std::unique_ptr<CResampler> Line(bool simd, int32_t srcWidth, int32_t dstWidth, uint32_t inputOffset = 0) {
    ResamplerParams p = QualityParams(1, 1, srcWidth, 1, dstWidth);
    p.inputOffset = inputOffset;
    return Make(simd, true, p);
}

// Runs the 16-bit line operations of both forms on equal copies of a random line, then compares
// the outputs, the source left behind and the guard words after the output. The fixed seed makes a
// failing round repeatable.
TEST(QualityTwins, SixteenBitLines) {
    std::mt19937 rng(11);
    for (int round = 0; round < kRounds; ++round) {
        for (uint32_t kind = 0; kind <= 4; ++kind) {
            for (bool up : {true, false}) {
                const bool chroma = round & 1;
                // A nonzero input offset is tried only on the way up, in rounds 2 and 3 of each
                // four, so it meets both luma and chroma.
                const uint32_t offset = up && (round & 2) ? 1 : 0;
                const int32_t srcWidth = 24 + static_cast<int32_t>(rng() % 900);
                const int32_t n = chroma ? srcWidth / 2 : srcWidth;
                const FilterDescriptor* d = Descriptor(kind, up, chroma);
                // Whole groups for the vectorised kinds, rounded up otherwise. With 100 samples
                // and the 3-to-4 filter, kind 1 has 33 groups and 132 outputs, kind 0 has 34 and
                // 136.
                const int64_t groups = Vectorised(kind) ? n / d->inputStep : (n + d->inputStep - 1) / d->inputStep;
                // This also becomes the destination width below, doubled for chroma because a
                // chroma line is half as long as the luma width it is configured by.
                const int32_t count = static_cast<int32_t>(groups * d->phaseCount);
                // The portable final pass covers exactly what the SSE2 form produces.
                auto simd = Line(true, srcWidth, chroma ? 2 * count : count, offset);
                auto portable = Line(false, srcWidth, chroma ? 2 * count : count, offset);
                // With the 512 offset of the unsigned output these samples span -588 to 1612, so
                // values off both ends of a 10-bit range occur.
                std::uniform_int_distribution<int> dist(-1100, 1100);
                std::vector<int16_t> a(static_cast<size_t>(n));
                for (auto& s : a) s = static_cast<int16_t>(dist(rng));
                // Each form gets its own copy because the operation may rewrite its source in
                // place; the comparison after the calls demands that both leave the same contents.
                std::vector<int16_t> b = a;
                // The 64 extra words filled with 7 reveal any write past the expected count.
                std::vector<int16_t> outA(static_cast<size_t>(count) + 64, 7), outB = outA;
                const int32_t plane = chroma ? kPlaneCr : kPlaneLuma;
                if (up) {
                    ASSERT_EQ(simd->ResampleLineToUnsigned(a.data(), outA.data(), plane, d, static_cast<int32_t>(kind)), 0);
                    ASSERT_EQ(portable->ResampleLineToUnsigned(b.data(), outB.data(), plane, d, static_cast<int32_t>(kind)), 0);
                } else {
                    ASSERT_EQ(simd->ResampleLineSigned(a.data(), outA.data(), plane, d, static_cast<int32_t>(kind)), 0);
                    ASSERT_EQ(portable->ResampleLineSigned(b.data(), outB.data(), plane, d, static_cast<int32_t>(kind)), 0);
                }
                ASSERT_EQ(a, b) << "conditioned source";
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_EQ(outA[i], outB[i]) << kind << (up ? " up " : " down ") << n << " at " << i;
                // With equal group counts the whole buffers must match, tail included. For the
                // vectorised kinds only the SSE2 tail is checked, because the portable form rounds
                // up and can write one more group there.
                if (!Vectorised(kind)) {
                    ASSERT_EQ(outA, outB);
                } else {
                    for (size_t i = static_cast<size_t>(count); i < outA.size(); ++i) ASSERT_EQ(outA[i], 7);
                }
            }
        }
    }
}

// Drives the six 8-bit operations of both forms over one random line per kind. Lengths start at 1,
// so lines shorter than a filter group are covered too.
TEST(QualityTwins, EightBitLines) {
    std::mt19937 rng(12);
    for (int round = 0; round < kRounds; ++round) {
        for (uint32_t kind = 0; kind <= 4; ++kind) {
            const int32_t n = 1 + static_cast<int32_t>(rng() % 760);
            auto simd = Line(true, n, n);
            auto portable = Line(false, n, n);
            // Bytes 1..254 for slot 8 (its edge windows take 0 and 255 without the limit).
            std::vector<uint8_t> line(static_cast<size_t>(n));
            for (auto& s : line) s = static_cast<uint8_t>(1 + rng() % 254);
            const int32_t k = static_cast<int32_t>(kind);
            // One operation to run: slot selects the call in the switch below, d is null for the
            // two that take no descriptor, and outputs is the byte count expected from the SSE2
            // form.
            struct Op {
                int slot;
                const FilterDescriptor* d;
                size_t outputs;
            };
            const FilterDescriptor* up = Descriptor(kind, true, false);
            const FilterDescriptor* down = Descriptor(kind, false, false);
            // Kinds 1 and 3 write 8 bytes per full 6 inputs in slot 5: n = 20 gives 24, where the
            // portable form gives 28. Zero means the rounded-up count applies, which is also the
            // case for kind 1 or 3 when n is below 6.
            const size_t up5 = Vectorised(kind) && kind != 2 ? 8u * (n / 6) : 0;
            // For n = 7 and kind 1, slot 8 expects 2 groups of 3 = 6 bytes, slot 9 expects 2, slot
            // 10 expects 28, slot 11 expects 4 and slot 12 expects 14.
            const Op ops[] = {
                {5, up, up5 != 0 ? up5 : static_cast<size_t>((n + up->inputStep - 1) / up->inputStep * up->phaseCount)},
                {8, down, static_cast<size_t>((n + down->inputStep - 1) / down->inputStep * down->phaseCount)},
                {9, &Down4to1Filter, static_cast<size_t>((n + 3) / 4)},
                {10, &Up1to4Filter, 4u * n},
                {11, nullptr, static_cast<size_t>((n + 1) / 2)},
                {12, nullptr, 2u * n},
            };
            for (const Op& op : ops) {
                // Output starts 8 bytes in, leaving 8 guard bytes before it and 32 after.
                std::vector<uint8_t> a(op.outputs + 40, 0xA5), b = a;
                auto run = [&](CResampler& r, uint8_t* out) {
                    switch (op.slot) {
                    case 5: return r.ResampleLine8Signed(line.data(), out, kPlaneLuma, op.d, k);
                    case 8: return r.ResampleLine8Q13(line.data(), out, kPlaneLuma, op.d, k);
                    case 9: return r.ResampleLine8Q11(line.data(), out, kPlaneLuma, op.d, k);
                    case 10: return r.ResampleLine8Q9(line.data(), out, kPlaneLuma, op.d, k);
                    case 11: return r.DecimateChroma2(line.data(), out, kPlaneLuma);
                    default: return r.InterpolateChroma2(line.data(), out, kPlaneLuma);
                    }
                };
                ASSERT_EQ(run(*simd, a.data() + 8), 0);
                ASSERT_EQ(run(*portable, b.data() + 8), 0);
                // Cutting b here ends the comparison at the last SSE2 block; otherwise the
                // portable form's further outputs would be compared with untouched 0xA5 bytes.
                if (op.slot == 5 && up5 != 0) b.resize(8 + up5);  // the SSE2 form writes n / 6 blocks
                // Going 16 bytes past the outputs compares part of the guard as well, so a form
                // that writes too far shows up on either side.
                for (size_t i = 0; i < op.outputs + 16 && 8 + i < b.size(); ++i)
                    ASSERT_EQ(a[8 + i], b[8 + i]) << "slot " << op.slot << " kind " << kind << " n " << n << " at " << i;
                for (size_t i = 0; i < 8; ++i) ASSERT_EQ(a[i], 0xA5);
                for (size_t i = 8 + op.outputs; i < a.size(); ++i) ASSERT_EQ(a[i], 0xA5) << "slot " << op.slot;
            }
        }
    }
}

// The SSE2 forms' stated differences.
TEST(QualityTwins, StatedDifferences) {
    // Slots 4 / 6: n / inputStep groups; nothing written past them.
    {
        // 721 is 240 groups of 3 plus one sample: the SSE2 form stops at 960 outputs, the portable
        // form runs a 241st group and ends at 964. A constant 40 comes out as 40 + 512 = 552.
        auto simd = Line(true, 721, 964), portable = Line(false, 721, 964);
        std::vector<int16_t> a(721, 40), b = a, outA(980, 7), outB = outA;
        simd->ResampleLineToUnsigned(a.data(), outA.data(), kPlaneLuma, &Up3to4Filter, 1);
        portable->ResampleLineToUnsigned(b.data(), outB.data(), kPlaneLuma, &Up3to4Filter, 1);
        EXPECT_EQ(outA[959], outB[959]);
        EXPECT_EQ(outA[960], 7);
        EXPECT_EQ(outB[963], 552);
        EXPECT_EQ(outB[964], 7);
    }
    // Slot 4: the clamp and offset on each produced sample, not over dstWidth samples.
    {
        // 720 samples yield 960 outputs, but the destination width is 1000. Index 970 is therefore
        // never produced, and only the portable final pass turns its 0 into 512.
        auto simd = Line(true, 720, 1000), portable = Line(false, 720, 1000);
        std::vector<int16_t> a(720, 40), b = a, outA(1000, 0), outB = outA;
        simd->ResampleLineToUnsigned(a.data(), outA.data(), kPlaneLuma, &Up3to4Filter, 1);
        portable->ResampleLineToUnsigned(b.data(), outB.data(), kPlaneLuma, &Up3to4Filter, 1);
        EXPECT_EQ(outA[970], 0);
        EXPECT_EQ(outB[970], 512);
    }
    // Slot 5: eight outputs per six inputs.
    {
        // Nine inputs hold one full block of 6, so 8 bytes; the portable form makes 3 groups of 4
        // = 12. A constant line keeps its value, so each written byte is 60.
        auto simd = Line(true, 9, 9), portable = Line(false, 9, 9);
        std::vector<uint8_t> line(9, 60), a(16, 0xA5), b = a;
        simd->ResampleLine8Signed(line.data(), a.data(), kPlaneLuma, &Up3to4Filter, 3);
        portable->ResampleLine8Signed(line.data(), b.data(), kPlaneLuma, &Up3to4Filter, 3);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(a[i], 60);
        EXPECT_EQ(a[8], 0xA5);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(b[i], 60);
    }
    // Slot 8: windows reaching past either end take 0 as -512: a line of zeros gives 0 there
    // (the portable form and the SSE2 interior give 1).
    {
        auto simd = Line(true, 64, 64), portable = Line(false, 64, 64);
        std::vector<uint8_t> line(64, 0), a(48, 0xA5), b = a;
        simd->ResampleLine8Q13(line.data(), a.data(), kPlaneLuma, &Down4to3Filter, 1);
        portable->ResampleLine8Q13(line.data(), b.data(), kPlaneLuma, &Down4to3Filter, 1);
        for (int i = 0; i < 48; ++i) {
            const int group = i / 3;
            EXPECT_EQ(b[i], 1);
            // 64 inputs make 16 groups of 3 outputs. The edge windows are those of groups 0, 1, 14
            // and 15, that is outputs 0 to 5 and 42 to 47.
            EXPECT_EQ(a[i], group < 2 || group >= 14 ? 0 : 1) << i;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Quality Process

TEST(QualityTwins, ProcessPaths) {
    // In the table, mode 1 rows widen and mode 0 rows narrow. The widths divide evenly into filter
    // groups for luma and chroma alike, so the group rounding differences stay out and whole
    // buffers can be compared.
    struct Case {
        uint32_t kind;
        uint8_t mode;
        int32_t width, dstWidth;
    } cases[] = {{1, 1, 720, 960}, {3, 1, 360, 480}, {2, 1, 640, 960}, {1, 0, 960, 720},
                 {2, 0, 960, 640}, {4, 0, 960, 240}, {3, 0, 48, 36}};
    for (const Case& c : cases) {
        const int32_t lines = 4;
        auto simd = Make(true, true, QualityParams(c.kind, c.mode, c.width, lines, c.dstWidth));
        auto portable = Make(false, true, QualityParams(c.kind, c.mode, c.width, lines, c.dstWidth));
        auto a = Picture<int16_t>(c.width, lines, c.kind, -600, 600);
        auto b = a;
        // One luma and two half-width chroma planes: 4 * (960 + 2 * 480) = 7680 words for the
        // first case.
        const size_t destWords = static_cast<size_t>(lines) * (c.dstWidth + 2 * (c.dstWidth / 2));
        std::vector<int16_t> da(destWords, 3), db(destWords, 3);
        std::vector<uint8_t> raster(16);
        RecordingSink sa(2 * c.dstWidth, c.dstWidth), sb(2 * c.dstWidth, c.dstWidth);
        ResampleRegion region{0, lines, nullptr, raster.data()};
        ASSERT_EQ(simd->Process(a.data(), da.data(), &sa, &region), 0);
        ASSERT_EQ(portable->Process(b.data(), db.data(), &sb, &region), 0);
        // The source is handed over writable, so whatever Process does to it must be the same in
        // both forms.
        EXPECT_EQ(a, b);
        EXPECT_EQ(da, db) << c.kind << " " << int(c.mode);
        ASSERT_EQ(sa.calls.size(), sb.calls.size());
        for (size_t i = 0; i < sa.calls.size(); ++i) {
            EXPECT_EQ(sa.calls[i].luma, sb.calls[i].luma);
            EXPECT_EQ(sa.calls[i].cb, sb.calls[i].cb);
            EXPECT_EQ(sa.calls[i].cr, sb.calls[i].cr);
            EXPECT_EQ(sa.calls[i].dest, sb.calls[i].dest);
            // The SSE2 line triple keeps 16 bytes between its parts.
            EXPECT_EQ(sa.calls[i].cbLine, simd->workLine + 2 * c.dstWidth + 16);
            // For a width of 960, cbLine lies at 1920 + 16 = 1936 and crLine at 1936 + 960 + 16 =
            // 2912 from workLine.
            EXPECT_EQ(sa.calls[i].crLine, simd->workLine + 2 * c.dstWidth + 16 + 2 * (c.dstWidth / 2) + 16);
        }
    }
}

// Sink-path placement where the SSE2 Process differs.
TEST(QualityTwins, ProcessPlacementDifferences) {
    // One parameter change and the placement expected from each form. Offsets are in bytes from
    // the raster start, and a pitch is checked only when that form is not placing two separate
    // fields.
    struct Case {
        const char* what;
        void (*set)(ResamplerParams&);
        bool secondPlane;
        int64_t simdPitch, portablePitch;
        int64_t simdField, portableField;   // destination offset of line 0
        int64_t simdRecord, portableRecord; // block-plane offset of line 0's record
    } cases[] = {
        {"rowBytes -1", [](ResamplerParams& p) { p.rowBytes = -1; }, false, 1920, -1, 0, 0, 1920, -1},
        {"frame order without doubling", [](ResamplerParams& p) { p.fieldInterleave = 0; p.scanCode = 1; }, false,
         1920, 3840, 0, 0, 1920, 3840},
        {"fieldInterleave 2 ignores the scan code", [](ResamplerParams& p) { p.fieldInterleave = 2; p.scanCode = 8; },
         false, 1920, 1920, 0, 3840, 1920, 3840 + 2 * 960},
        {"V210 RGB pitch", [](ResamplerParams& p) { p.layoutCode = 1024; p.colorFamily = 2; }, false, 5120, 2560, 0, 0,
         5120, 2560},
        {"fieldLines place the second field", [](ResamplerParams& p) { p.scanCode = 8; p.fieldLines = 10; }, false,
         1920, 1920, 9600, 3840, 9600 + 2 * 960, 3840 + 2 * 960},
        {"5F/4 in the record with a second plane", [](ResamplerParams& p) { p.scanCode = 8; }, true, 1920, 1920, 3840,
         3840, 4800, 3840},
    };
    for (const Case& c : cases) {
        const int32_t lines = 4;
        ResamplerParams p = QualityParams(1, 1, 720, lines, 960);
        c.set(p);
        auto simd = Make(true, true, p);
        auto portable = Make(false, true, p);
        auto a = Picture<int16_t>(720, lines, 5, -500, 500);
        auto b = a;
        std::vector<uint8_t> raster(16), plane(16);
        RecordingSink sa(0, 0), sb(0, 0);
        // Two lines are enough, since the distance between their destinations gives the pitch. The
        // destinations are only compared as addresses, which is why raster can stay at 16 bytes.
        ResampleRegion region{0, 2, c.secondPlane ? plane.data() : nullptr, raster.data()};
        ASSERT_EQ(simd->Process(a.data(), nullptr, &sa, &region), 0) << c.what;
        ASSERT_EQ(portable->Process(b.data(), nullptr, &sb, &region), 0) << c.what;
        const auto base = reinterpret_cast<intptr_t>(raster.data());
        // Subtracts integers rather than pointers, because the expected addresses lie outside the
        // raster array, where pointer subtraction is undefined.
        auto offset = [&](const uint8_t* at) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(at) - base); };
        EXPECT_EQ(offset(sa.calls[0].dest), c.simdField) << c.what;
        EXPECT_EQ(offset(sb.calls[0].dest), c.portableField) << c.what;
        const int64_t simdStep = offset(sa.calls[1].dest) - offset(sa.calls[0].dest);
        const int64_t portableStep = offset(sb.calls[1].dest) - offset(sb.calls[0].dest);
        // The SSE2 form places fields only for fieldInterleave 1, the portable form for any
        // nonzero value. With 2 and scan code 8, the SSE2 step is therefore checked as a pitch and
        // the portable one is not.
        const bool twoFieldsSimd = p.fieldInterleave == 1 && (p.scanCode == 8 || p.scanCode == 4);
        const bool twoFieldsPortable = p.fieldInterleave != 0 && (p.scanCode == 8 || p.scanCode == 4);
        if (!twoFieldsSimd) {
            EXPECT_EQ(simdStep, c.simdPitch) << c.what;
        }
        if (!twoFieldsPortable) {
            EXPECT_EQ(portableStep, c.portablePitch) << c.what;
        }
        EXPECT_EQ(offset(sa.calls[0].record.planePointers[BlockPlacementRecord::kBlockPlane]), c.simdRecord) << c.what;
        EXPECT_EQ(offset(sb.calls[0].record.planePointers[BlockPlacementRecord::kBlockPlane]), c.portableRecord)
            << c.what;
    }
}

}  // namespace

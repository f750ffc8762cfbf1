// Portable Quality resampler: every line operation against a model written from the filter
// definitions (positions outside the line clamped, rounding by lround), the named constant
// cases, refusals that leave every buffer as it was, and Process on both paths with the
// sink-path placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tests/support/resampler_test_support.h"
#include "transforms/resampler.h"
#include "transforms/resampler_testing.h"

namespace {

using namespace resampler_test;

// The value comes in as 64 bits so that a wide accumulator is limited before it is narrowed. Both
// bounds are inclusive.
int Clamp(int64_t v, int lo, int hi) { return static_cast<int>(v < lo ? lo : (v > hi ? hi : v)); }
// A coefficient sum of 2048 on entries scaled by 4 gives 8192, so this division removes both
// scales at once. lround takes halves away from zero: 4096 gives 1 and -4096 gives -1.
int Round13(int64_t a) { return static_cast<int>(std::lround(static_cast<double>(a) / 8192.0)); }
// Halves go away from zero here too: 302 / 4 = 75.5 gives 76, and -302 gives -76.
int Round2(int a) { return static_cast<int>(std::lround(a / 4.0)); }

// Accumulators of a polyphase pass straight from the descriptor: output (g, p) sums
// coef x entry at g x inputStep + tapOffset + k - edgeCount, clamped to the line.
std::vector<int64_t> Accumulators(const FilterDescriptor& d, const std::vector<int>& e, int64_t groups) {
    std::vector<int64_t> acc;
    const int64_t n = static_cast<int64_t>(e.size());
    for (int64_t g = 0; g < groups; ++g)
        for (int p = 0; p < d.phaseCount; ++p) {
            int64_t a = 0;
            for (int k = 0; k < d.tapCount[p]; ++k) {
                // Entries before the first or after the last sample repeat the edge sample, so the
                // last group may reach past the line.
                const int64_t j = g * d.inputStep + d.tapOffset[p] + k - d.edgeCount;
                // The product is formed in 64 bits, so the model cannot overflow where an
                // implementation might.
                a += int64_t{d.coef[d.coefStart[p] + k]} * e[static_cast<size_t>(j < 0 ? 0 : (j >= n ? n - 1 : j))];
            }
            acc.push_back(a);
        }
    return acc;
}
// Rounds up, so a partial last group still yields a full set of phases. For Down4to3Filter, 721
// samples make 181 groups and therefore 543 outputs.
int64_t CeilGroups(size_t n, const FilterDescriptor& d) { return (static_cast<int64_t>(n) + d.inputStep - 1) / d.inputStep; }

// The line operations take their filter as an argument, so the kind passed here does not choose
// it. The widths matter: they set how many samples an operation reads and how many its final pass
// covers.
std::unique_ptr<CResampler> Quality(int32_t srcWidth, int32_t dstWidth, uint32_t inputOffset = 0, bool simd = false) {
    ResamplerParams p = QualityParams(1, 1, srcWidth, 1, dstWidth);
    p.inputOffset = inputOffset;
    return Make(simd, true, p);
}

// The distribution works on int because the standard does not allow uint8_t as its type. The fixed
// seed makes a failure repeatable.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed, int lo = 0, int hi = 255) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<uint8_t> v(n);
    for (auto& x : v) x = static_cast<uint8_t>(d(rng));
    return v;
}

// ---------------------------------------------------------------------------------------

TEST(QualityLines, SignedLinesFollowTheModel) {
    // toUnsigned chooses ResampleLineToUnsigned over ResampleLineSigned. Several widths do not
    // divide by the filter step, so their last group depends on the clamped edge.
    struct Case {
        bool toUnsigned;
        const FilterDescriptor* d;
        int32_t plane, srcWidth;
        uint32_t inputOffset;
    } cases[] = {
        {true, &Up3to4Filter, kPlaneLuma, 720, 0},   {true, &Up3to4Filter, kPlaneCb, 722, 1},
        {true, &Up2to3Filter[0], kPlaneLuma, 641, 0}, {true, &Down4to1Filter, kPlaneCr, 90, 1},
        {false, &Down4to3Filter, kPlaneLuma, 961, 0}, {false, &Down3to2Filter[1], kPlaneCr, 720, 1},
        {false, &Up3to4Filter, kPlaneCb, 16, 0},      {false, &Up1to4Filter, kPlaneLuma, 33, 0},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        // Chroma lines are half as long, so srcWidth 722 gives 361 samples. Up3to4Filter then
        // makes 121 groups and 484 outputs.
        const int32_t n = c.plane == kPlaneLuma ? c.srcWidth : c.srcWidth / 2;
        const int64_t outputs = CeilGroups(static_cast<size_t>(n), *c.d) * c.d->phaseCount;
        // Stopping the final pass two samples short makes its extent visible, because the last two
        // outputs keep the value of the filter pass. For chroma the width is doubled below, since
        // the resampler halves it again.
        const int32_t m = static_cast<int32_t>(outputs - 2);  // the final pass covers m samples
        auto r = Quality(c.srcWidth, c.plane == kPlaneLuma ? m : 2 * m, c.inputOffset);
        std::mt19937 rng(seed++);
        // The range goes past the limits -508 and 507 at both ends, with the 512 offset and
        // without it.
        std::uniform_int_distribution<int> dist(-700, 1300);
        std::vector<int16_t> line(static_cast<size_t>(n));
        for (auto& s : line) s = static_cast<int16_t>(dist(rng));
        std::vector<int> conditioned(line.size());
        for (size_t i = 0; i < line.size(); ++i) {
            // The offset is taken off only by the unsigned operation. The signed one ignores
            // inputOffset, which the Down3to2Filter case with offset 1 checks.
            const int s = line[i] - (c.toUnsigned && c.inputOffset == 1 ? 512 : 0);
            // Conditioning limits a sample and rounds it to a multiple of 4: 301 becomes 300, 302
            // becomes 304, and 507 becomes 508 because 126.75 rounds to 127.
            conditioned[i] = 4 * Clamp(Round2(Clamp(s, -508, 507)), -128, 127);
        }
        std::vector<int16_t> out(static_cast<size_t>(outputs) + 8, 0x5A5A);
        const int32_t result = c.toUnsigned
                                   ? r->ResampleLineToUnsigned(line.data(), out.data(), c.plane, c.d, 0)
                                   : r->ResampleLineSigned(line.data(), out.data(), c.plane, c.d, 0);
        ASSERT_EQ(result, 0);
        // The operation writes the conditioned samples back over its source, so a caller cannot
        // reuse the original line afterwards.
        for (size_t i = 0; i < line.size(); ++i) ASSERT_EQ(line[i], conditioned[i]) << "source " << i;
        const auto acc = Accumulators(*c.d, conditioned, CeilGroups(line.size(), *c.d));
        for (int64_t i = 0; i < outputs; ++i) {
            // The filter pass yields multiples of 4 from -512 to 508. The final pass then limits
            // them, so 508 becomes 504 + 512 = 1016 in the unsigned form and 507 in the signed
            // one.
            int v = 4 * Clamp(Round13(acc[static_cast<size_t>(i)]), -128, 127);
            if (i < m) v = c.toUnsigned ? Clamp(v, -508, 504) + 512 : Clamp(v, -508, 507);
            ASSERT_EQ(out[static_cast<size_t>(i)], v) << c.srcWidth << " output " << i;
        }
        EXPECT_EQ(out[static_cast<size_t>(outputs)], 0x5A5A);
    }
}

TEST(QualityLines, ConstantLevelsAndLimits) {
    for (bool simd : {false, true}) {
        for (uint32_t offset : {0u, 1u}) {
            auto r = Quality(720, 960, offset, simd);
            for (int v : {0, 1, 100, 254, 255}) {
                std::vector<int16_t> line(720, static_cast<int16_t>(offset ? 4 * v : 4 * v - 512)), out(960);
                ASSERT_EQ(r->ResampleLineToUnsigned(line.data(), out.data(), kPlaneLuma, &Up3to4Filter, 1), 0);
                // Level 0 enters as -512, is limited to -508 and leaves as 4. Level 255 enters as
                // 508 and leaves as 504 + 512 = 1016. The levels between come through as 4 * v.
                const int expect = v == 0 ? 4 : (v == 255 ? 1016 : 4 * v);
                for (int16_t o : out) ASSERT_EQ(o, expect) << simd << offset << " " << v;
            }
        }
        // Slot 6 never gives 508 or -512.
        auto r = Quality(720, 960, 0, simd);
        // 507 is conditioned to 508 and must be limited again on output. The two 16-bit extremes
        // would show an overflow before the limiting.
        for (int16_t level : {int16_t(507), int16_t(-600), int16_t(32767), int16_t(-32768)}) {
            std::vector<int16_t> line(720, level), out(960);  // the portable final pass covers dstWidth
            ASSERT_EQ(r->ResampleLineSigned(line.data(), out.data(), kPlaneLuma, &Down4to3Filter, 1), 0);
            // 720 samples through a 4 to 3 filter give 540 outputs, so the rest of out is not
            // checked.
            for (int i = 0; i < 540; ++i) ASSERT_EQ(out[i], level > 0 ? 507 : -508);
        }
        std::vector<int16_t> wild(720), out(960);
        std::mt19937 rng(4);
        // The cast keeps 16 bits of the random word, so samples come from the whole int16_t range.
        for (auto& s : wild) s = static_cast<int16_t>(rng());
        ASSERT_EQ(r->ResampleLineSigned(wild.data(), out.data(), kPlaneLuma, &Down4to3Filter, 1), 0);
        for (int16_t s : wild) ASSERT_TRUE(s % 4 == 0 && s >= -508 && s <= 508);
        for (int i = 0; i < 540; ++i) ASSERT_TRUE(out[i] >= -508 && out[i] <= 507);
    }
}

TEST(QualityLines, EightBitLinesFollowTheModel) {
    // Slot 5 is ResampleLine8Signed, slot 8 ResampleLine8Q13 and slot 9 ResampleLine8Q11.
    struct Case {
        int slot;  // 5, 8, 9
        const FilterDescriptor* d;
        int32_t n;
    } cases[] = {{5, &Up3to4Filter, 720}, {5, &Up2to3Filter[0], 37}, {8, &Down4to3Filter, 721},
                 {8, &Down3to2Filter[0], 90}, {9, &Down4to1Filter, 722}, {9, &Down4to3Filter, 17}};
    for (const Case& c : cases) {
        auto r = Quality(c.n, c.n);
        const auto line = RandomBytes(static_cast<size_t>(c.n), static_cast<uint32_t>(c.n));
        // The slots differ in how a byte enters the filter. Byte 0 becomes -512 in slot 5, -508 in
        // slot 8 because of its limit, and stays 0 in slot 9.
        std::vector<int> entries(line.size());
        for (size_t i = 0; i < line.size(); ++i)
            entries[i] = c.slot == 5 ? 4 * line[i] - 512 : (c.slot == 8 ? Clamp(4 * line[i] - 512, -508, 507) : line[i]);
        const auto acc = Accumulators(*c.d, entries, CeilGroups(line.size(), *c.d));
        // The extra byte is a canary that catches a write past the last output.
        std::vector<uint8_t> out(acc.size() + 1, 0xA5);
        const int32_t result = c.slot == 5   ? r->ResampleLine8Signed(line.data(), out.data(), kPlaneLuma, c.d, 0)
                               : c.slot == 8 ? r->ResampleLine8Q13(line.data(), out.data(), kPlaneLuma, c.d, 0)
                                             : r->ResampleLine8Q11(line.data(), out.data(), kPlaneLuma, c.d, 0);
        ASSERT_EQ(result, 0);
        for (size_t i = 0; i < acc.size(); ++i) {
            int v;
            // The limits 4 and 1016 shifted right by 2 give 1 and 254, so slot 5 does not output 0
            // or 255. Slot 8 can reach 255, since 507 * 2048 / 8192 = 126.75 rounds to 127, and
            // 127 + 128 = 255.
            if (c.slot == 5) v = (Clamp(4 * Clamp(Round13(acc[i]), -128, 127), -508, 504) + 512) >> 2;
            else if (c.slot == 8) v = Clamp(Round13(acc[i]), -128, 127) + 128;
            else v = Clamp((acc[i] + 1024) >> 11, 0, 255);
            ASSERT_EQ(out[i], v) << c.slot << " " << i;
        }
        EXPECT_EQ(out.back(), 0xA5);
    }
    // The named constants: slot 5 v -> v (0 -> 1, 255 -> 254), slot 8 u -> u (0 -> 1).
    auto r = Quality(48, 48);
    for (int v : {0, 1, 128, 254, 255}) {
        // The 48 samples give 64 outputs through the 3 to 4 filter and 36 through the 4 to 3
        // filter, hence the two loop bounds.
        std::vector<uint8_t> line(48, static_cast<uint8_t>(v)), out(64);
        r->ResampleLine8Signed(line.data(), out.data(), kPlaneLuma, &Up3to4Filter, 1);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], Clamp(v, 1, 254));
        r->ResampleLine8Q13(line.data(), out.data(), kPlaneLuma, &Down4to3Filter, 1);
        for (int i = 0; i < 36; ++i) ASSERT_EQ(out[i], v == 0 ? 1 : v);
    }
}

TEST(QualityLines, OneToFourOnTheStuffedLine) {
    // This model works on the original samples, without the stuffed zeros, so it is independent of
    // how the operation lays out its scratch line.
    auto model = [](const std::vector<uint8_t>& s, size_t i, int p) {
        const int n = static_cast<int>(s.size());
        auto at = [&](int k) { return static_cast<int>(s[static_cast<size_t>(k < 0 ? 0 : (k >= n ? n - 1 : k))]); };
        const int k = static_cast<int>(i);
        // Each row of weights sums to 512. Phase 3 is phase 1 mirrored, and phase 2 is symmetric,
        // halfway between two samples.
        const int sums[4] = {23 * at(k - 1) + 466 * at(k) + 23 * at(k + 1),
                             -23 * at(k - 1) + 413 * at(k) + 131 * at(k + 1) - 9 * at(k + 2),
                             -23 * at(k - 1) + 279 * at(k) + 279 * at(k + 1) - 23 * at(k + 2),
                             -9 * at(k - 1) + 131 * at(k) + 413 * at(k + 1) - 23 * at(k + 2)};
        // Adding 256 before the shift rounds to nearest: a flat 77 gives 39424 + 256 = 39680, and
        // the shift by 9 returns 77. The negative weights can overshoot at edges, hence the clamp.
        return Clamp((sums[p] + 256) >> 9, 0, 255);
    };
    // Lengths past the 496 samples a 2000-byte scratch would hold.
    for (int32_t n : {1, 2, 5, 496, 720}) {
        auto r = Quality(n, 4 * n);
        for (int v = 0; v < 2; ++v) {
            const auto line = v == 0 ? std::vector<uint8_t>(static_cast<size_t>(n), 77) : RandomBytes(static_cast<size_t>(n), 9);
            std::vector<uint8_t> out(4 * static_cast<size_t>(n) + 1, 0xA5);
            ASSERT_EQ(r->ResampleLine8Q9(line.data(), out.data(), kPlaneLuma, &Up1to4Filter, 4), 0);
            for (size_t i = 0; i < line.size(); ++i)
                for (int p = 0; p < 4; ++p) ASSERT_EQ(out[4 * i + p], model(line, i, p)) << n << " " << i << " " << p;
            EXPECT_EQ(out.back(), 0xA5);
        }
    }
}

TEST(QualityLines, ChromaFiltersKnownCases) {
    // A width of 32 means 16 chroma samples, so decimation gives 8 outputs and interpolation 32.
    auto r = Quality(32, 32);
    std::vector<uint8_t> flat(16, 93), out(40, 0);
    ASSERT_EQ(r->DecimateChroma2(flat.data(), out.data(), kPlaneCb), 0);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(out[j], 93);
    ASSERT_EQ(r->InterpolateChroma2(flat.data(), out.data(), kPlaneCr), 0);
    for (int j = 0; j < 32; ++j) EXPECT_EQ(out[j], 93);

    // Width 4 leaves a chroma line of two samples and therefore a single decimated output, which
    // is small enough to state as a formula.
    auto pair = Quality(4, 4);
    for (auto [a, b] : {std::pair{10, 250}, std::pair{255, 0}, std::pair{7, 7}}) {
        const uint8_t two[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
        uint8_t one[2] = {0, 0xA5};
        ASSERT_EQ(pair->DecimateChroma2(two, one, kPlaneCb), 0);
        // The weights sum to 2048, so an equal pair such as 7 and 7 returns 7. For 10 and 250 the
        // sum is 181520, which rounds to 89.
        EXPECT_EQ(one[0], (1377 * a + 671 * b + 1024) >> 11);
        EXPECT_EQ(one[1], 0xA5);
    }
    for (int32_t n : {3, 8, 15}) {
        auto s = Quality(2 * n, 2 * n);
        std::vector<uint8_t> step(static_cast<size_t>(n), 0), wide(2 * static_cast<size_t>(n));
        // A step on the last sample tests the right edge: the final output sees the repeated 255
        // and reaches it in full, while the one before still mixes in zeros. The result must not
        // depend on the line length.
        step.back() = 255;
        ASSERT_EQ(s->InterpolateChroma2(step.data(), wide.data(), kPlaneCb), 0);
        EXPECT_EQ(wide[wide.size() - 2], 233);
        EXPECT_EQ(wide[wide.size() - 1], 255);
    }
}

// A call that cannot run answers 3 (1 for a missing pointer) and leaves source and
// destination as they were.
TEST(QualityLines, RefusalsWriteNothing) {
    // Each of these copies breaks one field of a filter that otherwise works, so a refusal can be
    // traced to that field.
    FilterDescriptor noPhases = Up3to4Filter;
    noPhases.phaseCount = 0;
    FilterDescriptor noStep = Up3to4Filter;
    noStep.inputStep = 0;
    // The coefficient table has 63 entries, so a phase that starts at 60 would read past its end.
    FilterDescriptor pastCoef = Up3to4Filter;
    pastCoef.coefStart[3] = 60;
    FilterDescriptor backwards = Up3to4Filter;
    backwards.tapOffset[1] = -1;
    // 40000 does not fit a signed 16-bit coefficient, whose largest value is 32767.
    FilterDescriptor wide = Up3to4Filter;
    wide.coef[4] = 40000;
    struct Case {
        const char* what;
        int slot;
        int32_t srcWidth;
        const FilterDescriptor* d;
        // -1 leaves the allocation hook off, while 0 makes the first allocation of the line
        // operation fail.
        int32_t failAfter = -1;
        int32_t expect = 3;
    } cases[] = {
        {"no phases", 4, 64, &noPhases},      {"no step", 6, 64, &noStep},
        {"coef past the table", 8, 64, &pastCoef}, {"negative offset", 9, 64, &backwards},
        {"coefficient beyond 16 bits", 5, 64, &wide}, {"null descriptor", 10, 64, nullptr, -1, 1},
        {"empty chroma line", 4, 1, &Up3to4Filter},
        {"beyond padBuffer (16-bit)", 6, 57596, &Down4to3Filter},
        {"beyond padBuffer (8-bit)", 9, 115190, &Down4to1Filter},
        {"no scratch for slot 5", 5, 64, &Up3to4Filter, 0},
        {"no scratch for slot 10", 10, 64, &Up1to4Filter, 0},
    };
    for (const Case& c : cases) {
        // The output width is four times the source, enough for each filter used here, so the
        // destination width is not what causes a refusal.
        auto r = Quality(c.srcWidth, 4 * c.srcWidth);
        // Width 1 halves to zero chroma samples, which is how the empty line case arises.
        const int32_t plane = c.srcWidth == 1 ? kPlaneCb : kPlaneLuma;
        std::vector<int16_t> words(static_cast<size_t>(c.srcWidth) + 16, 300), out(4 * static_cast<size_t>(c.srcWidth) + 64, 0x5A5A);
        std::vector<uint8_t> bytes(static_cast<size_t>(c.srcWidth) + 16, 3), outBytes(4 * static_cast<size_t>(c.srcWidth) + 64, 0xA5);
        // The hook is armed only after the resampler and the vectors exist, so the failure hits
        // the scratch buffer of the operation under test.
        resampler_testing::FailAllocationsAfter(c.failAfter);
        int32_t result = 0;
        uint8_t* ob = outBytes.data();
        switch (c.slot) {
        case 4: result = r->ResampleLineToUnsigned(words.data(), out.data(), plane, c.d, 1); break;
        case 6: result = r->ResampleLineSigned(words.data(), out.data(), plane, c.d, 1); break;
        case 5: result = r->ResampleLine8Signed(bytes.data(), ob, plane, c.d, 1); break;
        case 8: result = r->ResampleLine8Q13(bytes.data(), ob, plane, c.d, 1); break;
        case 9: result = r->ResampleLine8Q11(bytes.data(), ob, plane, c.d, 1); break;
        default: result = r->ResampleLine8Q9(bytes.data(), ob, plane, c.d, 4); break;
        }
        resampler_testing::FailAllocationsAfter(-1);
        EXPECT_EQ(result, c.expect) << c.what;
        for (int16_t w : words) ASSERT_EQ(w, 300) << c.what;
        // A refusal must come before the first write, even when the scratch allocation is what
        // fails.
        for (int16_t w : out) ASSERT_EQ(w, 0x5A5A) << c.what;
        for (uint8_t b : outBytes) ASSERT_EQ(b, 0xA5) << c.what;
    }
    auto r = Quality(64, 64);
    uint8_t b[64] = {};
    int16_t w[64] = {};
    // A missing pointer answers 1, unlike the 3 for a bad filter or length.
    EXPECT_EQ(r->ResampleLineToUnsigned(nullptr, w, 1, &Up3to4Filter, 1), 1);
    EXPECT_EQ(r->ResampleLine8Q13(b, nullptr, 1, &Down4to3Filter, 1), 1);
    EXPECT_EQ(r->DecimateChroma2(nullptr, b, 1), 1);
    EXPECT_EQ(r->InterpolateChroma2(b, nullptr, 1), 1);
}

// ---------------------------------------------------------------------------------------
// Process

// 16-bit planar source and a destination guarded by canary words.
struct Planar {
    std::vector<int16_t> source;
    std::vector<int16_t> dest;  // kGuard words, the picture, kGuard words
    static constexpr size_t kGuard = 32;
    int16_t* Dest() { return dest.data() + kGuard; }
    // The caller passes the exact picture size in words, because the second guard is looked for
    // directly behind it.
    bool GuardsIntact(size_t pictureWords) const {
        for (size_t i = 0; i < kGuard; ++i)
            if (dest[i] != 0x5A5A || dest[kGuard + pictureWords + i] != 0x5A5A) return false;
        return true;
    }
};
// The source range of -520 to 520 lies slightly outside the limits, so conditioning has something
// to change. A 720 x 3 destination takes 3 * (720 + 360 + 360) = 4320 words plus 64 guard words.
Planar MakePlanar(int32_t w, int32_t h, int32_t wd, uint32_t seed) {
    Planar p;
    p.source = Picture<int16_t>(w, h, seed, -520, 520);
    p.dest.assign(static_cast<size_t>(h) * (wd + 2 * (wd / 2)) + 2 * Planar::kGuard, 0x5A5A);
    return p;
}

TEST(QualityProcess, KindOneLineLengths) {
    // Sink path 720 -> 960 / 480.
    auto sinkPath = Make(false, true, QualityParams(1, 1, 720, 3, 960));
    Planar a = MakePlanar(720, 3, 960, 1);
    std::vector<uint8_t> raster(1920 * 3);
    // The sink is told its sizes in bytes, two for each 16-bit sample.
    RecordingSink sink(2 * 960, 2 * 480);
    ResampleRegion region{0, 3, nullptr, raster.data()};
    ASSERT_EQ(sinkPath->Process(a.source.data(), nullptr, &sink, &region), 0);
    ASSERT_EQ(sink.calls.size(), 3u);
    for (const auto& call : sink.calls) {
        EXPECT_EQ(call.lumaLine, sinkPath->workLine);
        // The three lines sit back to back in workLine: Cb starts at byte 1920, Cr at 2880, and
        // the triple ends at 3840.
        EXPECT_EQ(call.cbLine, sinkPath->workLine + 2 * 960);
        EXPECT_EQ(call.crLine, sinkPath->workLine + 2 * 960 + 2 * 480);
        // Each line is handed over as a one-line picture numbered 0, so its place in the raster is
        // carried by the destination pointer alone.
        EXPECT_EQ(call.firstLine, 0u);
        EXPECT_EQ(call.lineCount, 1u);
        EXPECT_TRUE(call.hasRecord);
        for (int32_t v : Words(call.luma)) ASSERT_TRUE(v >= 4 && v <= 1016 && v % 4 == 0);
        for (int32_t v : Words(call.cr)) ASSERT_TRUE(v >= 4 && v <= 1016 && v % 4 == 0);
    }
    // The source lines come back conditioned.
    for (int16_t s : a.source) ASSERT_TRUE(s % 4 == 0 && s >= -508 && s <= 508);
    // Each handed line is its source line through slot 4: 960 and 480 samples, no more.
    Planar fresh = MakePlanar(720, 3, 960, 1);
    const struct {
        size_t at, n;
        int32_t plane;
        const std::vector<uint8_t>& recorded;
    } parts[] = {{2 * 720, 720, kPlaneLuma, sink.calls[2].luma},
                 {3 * 720 + 2 * 360, 360, kPlaneCb, sink.calls[2].cb},
                 {3 * 720 + 3 * 360 + 2 * 360, 360, kPlaneCr, sink.calls[2].cr}};
    for (const auto& part : parts) {
        std::vector<int16_t> line(fresh.source.begin() + static_cast<std::ptrdiff_t>(part.at),
                                  fresh.source.begin() + static_cast<std::ptrdiff_t>(part.at + part.n));
        std::vector<int16_t> out(4 * part.n / 3 + 1, 0x5A5A);
        ASSERT_EQ(sinkPath->ResampleLineToUnsigned(line.data(), out.data(), part.plane, &Up3to4Filter, 1), 0);
        EXPECT_EQ(out.back(), 0x5A5A);
        out.pop_back();
        const auto words = Words(part.recorded);
        EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), words);
    }

    // Planar path 960 -> 720 / 360, every destination sample written, nothing past the picture.
    auto planar = Make(false, true, QualityParams(1, 0, 960, 3, 720));
    Planar b = MakePlanar(960, 3, 720, 2);
    // The planar path writes to the second argument of Process, so it needs neither a raster nor a
    // sink.
    ResampleRegion all{0, 3, nullptr, nullptr};
    ASSERT_EQ(planar->Process(b.source.data(), b.Dest(), nullptr, &all), 0);
    const size_t words = 3 * (720 + 360 + 360);
    EXPECT_TRUE(b.GuardsIntact(words));
    // Outputs are multiples of 4 except where the final limit turned 508 into 507.
    for (size_t i = 0; i < words; ++i) ASSERT_TRUE(b.Dest()[i] % 4 == 0 || b.Dest()[i] == 507) << i;
    // Each destination line is its source line through slot 6.
    Planar c = MakePlanar(960, 3, 720, 2);
    std::vector<int16_t> line(c.source.begin() + 3 * 960 + 480, c.source.begin() + 3 * 960 + 960), out(360);
    planar->ResampleLineSigned(line.data(), out.data(), kPlaneCb, &Down4to3Filter, 1);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), b.Dest() + 3 * 720 + 360));
}

TEST(QualityProcess, SinkPathPlacement) {
    struct Case {
        const char* what;
        uint32_t fieldInterleave, scan, layout, family;
        int32_t rowBytes, gap;
        int32_t firstLine;
        int64_t rows[4];    // destination row of each line (R units)
        int64_t fields[4];  // 1 where the line goes to the second field
        int64_t pitch;
    } cases[] = {
        {"scan 8: line 0 in the second field", 1, 8, 1, 4, 0, 0, 0, {0, 0, 1, 1}, {1, 0, 1, 0}, 1920},
        {"scan 4: line 0 in the first field", 1, 4, 1, 4, 0, 0, 0, {0, 0, 1, 1}, {0, 1, 0, 1}, 1920},
        {"toggle starts afresh at line 1", 1, 4, 1, 4, 0, 0, 1, {0, 1, 1, 2}, {0, 1, 0, 1}, 1920},
        {"frame order, doubled pitch", 0, 2, 1, 4, 0, 0, 0, {0, 1, 2, 3}, {0, 0, 0, 0}, 3840},
        {"one field: no field offset", 1, 16, 1, 4, 0, 0, 0, {0, 0, 1, 1}, {0, 1, 0, 1}, 1920},
        {"V210 row pitch", 1, 1, 1024, 4, 0, 0, 0, {0, 1, 2, 3}, {0, 0, 0, 0}, 2560},
        {"RGB row pitch", 1, 1, 1, 2, 0, 0, 0, {0, 1, 2, 3}, {0, 0, 0, 0}, 3840},
        {"float layout", 1, 1, 32, 4, 0, 0, 0, {0, 1, 2, 3}, {0, 0, 0, 0}, 7680},
        {"rowBytes replaces the pitch", 1, 4, 4, 4, -7000, 0, 0, {0, 0, 1, 1}, {0, 1, 0, 1}, -7000},
        {"gap after the first field", 1, 8, 1, 4, 0, 100, 0, {0, 0, 1, 1}, {1, 0, 1, 0}, 1920},
    };
    for (const Case& c : cases) {
        ResamplerParams p = QualityParams(1, 1, 720, 6, 960);
        p.fieldInterleave = c.fieldInterleave;
        p.scanCode = c.scan;
        p.layoutCode = c.layout;
        p.colorFamily = c.family;
        p.rowBytes = c.rowBytes;
        p.interFieldGap = c.gap;
        auto r = Make(false, true, p);
        Planar a = MakePlanar(720, 6, 960, 3);
        // Sixteen bytes suffice because this sink only records the pointers it is given, and the
        // raster address serves as a base for comparing numbers.
        std::vector<uint8_t> raster(16);
        RecordingSink sink(0, 0);
        ResampleRegion region{c.firstLine, 4, nullptr, raster.data()};
        ASSERT_EQ(r->Process(a.source.data(), nullptr, &sink, &region), 0) << c.what;
        ASSERT_EQ(sink.calls.size(), 4u);
        const int64_t R = c.pitch;
        const bool twoFields = c.fieldInterleave != 0 && (c.scan == 4 || c.scan == 8);
        // The second field starts half a picture further on, plus the gap: 6 * 1920 / 2 = 5760, or
        // 5860 with a gap of 100. A negative rowBytes makes this distance negative too.
        const int64_t F = twoFields ? ((6 * (c.rowBytes != 0 ? c.rowBytes : 1920 * (c.layout == 4 ? 2 : 1))) >> 1) + c.gap : 0;
        // Scan 16 halves the line count like 4 and 8 do, although it has no second-field offset.
        // That is why s is kept apart from twoFields.
        const int64_t s = c.fieldInterleave != 0 && (c.scan == 4 || c.scan == 8 || c.scan == 16) ? 1 : 0;
        const uintptr_t base = reinterpret_cast<uintptr_t>(raster.data());
        for (int k = 0; k < 4; ++k) {
            const int64_t t = c.fields[k];
            const uintptr_t line = base + static_cast<uintptr_t>(c.rows[k] * R + t * F);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(sink.calls[k].dest), line) << c.what << " line " << k;
            // The record's planes without a second plane: Q past the destination's base / line.
            const int64_t q = ((6 >> s) * R) / 4;
            const auto& rec = sink.calls[k].record;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.planePointers[BlockPlacementRecord::kLowBitsPlane]),
                      base + static_cast<uintptr_t>(t * s * F + (c.rows[k] * R) / 4 + t * q))
                << c.what;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.planePointers[BlockPlacementRecord::kBlockPlane]),
                      line + static_cast<uintptr_t>((1 + t) * q));
        }
    }
}

TEST(QualityProcess, RecordPlanesFromTheSecondPlane) {
    ResamplerParams p = QualityParams(2, 1, 640, 4, 960);
    p.scanCode = 8;
    auto r = Make(false, true, p);
    Planar a = MakePlanar(640, 4, 960, 4);
    std::vector<uint8_t> raster(16), plane(16);
    RecordingSink sink(0, 0);
    ResampleRegion region{0, 2, plane.data(), raster.data()};
    ASSERT_EQ(r->Process(a.source.data(), nullptr, &sink, &region), 0);
    // Four lines of 1920 bytes put the second field 3840 bytes in. When the region supplies a
    // second plane, the low bits pointer moves into it with the same field offset, while the block
    // pointer stays in the main raster.
    const int64_t R = 1920, F = (4 * R) >> 1;
    const uintptr_t base = reinterpret_cast<uintptr_t>(raster.data()), second = reinterpret_cast<uintptr_t>(plane.data());
    // Line 0 -> row 0 of the second field, line 1 -> row 0 of the first.
    const int64_t fieldOf[2] = {1, 0};
    for (int k = 0; k < 2; ++k) {
        const auto& rec = sink.calls[k].record;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.planePointers[BlockPlacementRecord::kLowBitsPlane]),
                  second + static_cast<uintptr_t>(fieldOf[k] * F));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(rec.planePointers[BlockPlacementRecord::kBlockPlane]),
                  base + static_cast<uintptr_t>(fieldOf[k] * F));
    }
}

TEST(QualityProcess, SinkFailureStopsTheRange) {
    auto r = Make(false, true, QualityParams(1, 1, 720, 4, 960));
    Planar a = MakePlanar(720, 4, 960, 5);
    std::vector<uint8_t> raster(16);
    RecordingSink sink(0, 0);
    // The third call fails, so Process must return that code unchanged and must not send the
    // fourth line.
    sink.results = {0, 0, -5};
    ResampleRegion region{0, 4, nullptr, raster.data()};
    EXPECT_EQ(r->Process(a.source.data(), nullptr, &sink, &region), -5);
    EXPECT_EQ(sink.calls.size(), 3u);
}

// Calls that cannot run answer before the first line: 3 (1 for a missing destination),
// no sink call, source and destination untouched.
TEST(QualityProcess, RefusesWhatCannotRun) {
    // Sizes sit just past a limit. Width 964 gives 723 luma outputs, which fit, but 482 chroma
    // samples give 363 against room for 361. An output width of 1944 needs 4 * 1944 = 7776 bytes
    // of the 7761 usable in workLine, while 1936 needs 7744 and fails only through the gaps of the
    // SIMD layout.
    struct Case {
        const char* what;
        bool simd;
        ResamplerParams p;
        int32_t firstLine, lineCount;
        // A nonzero width makes the sink claim longer lines than the resampler produces: 4900
        // samples at two bytes are 9800 bytes, more than workLine holds.
        uint16_t sinkWidth = 0;
        bool nullDestination = false;
        int32_t expect = 3;
    } cases[] = {
        {"sink path with kind 4", false, QualityParams(4, 1, 720, 2, 2880), 0, 1},
        {"luma output beyond dstWidth", false, QualityParams(1, 1, 720, 2, 950), 0, 1},
        {"chroma output beyond dstWidth / 2", false, QualityParams(1, 0, 964, 2, 723), 0, 1},
        {"triple beyond workLine", false, QualityParams(1, 1, 1458, 2, 1944), 0, 1},
        {"triple and gaps beyond workLine", true, QualityParams(1, 1, 1452, 2, 1936), 0, 1},
        {"padded line beyond padBuffer", false, QualityParams(1, 0, 57600, 1, 43200), 0, 1},
        {"lines past the source", false, QualityParams(1, 1, 720, 2, 960), 1, 2},
        {"negative first line", true, QualityParams(1, 0, 960, 2, 720), -1, 2},
        {"source narrower than two", false, QualityParams(1, 0, 1, 2, 720), 0, 1},
        {"sink reads past workLine", false, QualityParams(1, 1, 720, 2, 960), 0, 1, 4900},
        {"no destination", false, QualityParams(1, 0, 960, 2, 720), 0, 1, 0, true, 1},
        {"no raster", true, QualityParams(1, 1, 720, 2, 960), 0, 1, 0, true, 1},
    };
    for (const Case& c : cases) {
        auto r = Make(c.simd, true, c.p);
        const int32_t w = c.p.srcWidth, h = c.p.srcLines, wd = c.p.dstWidth;
        std::vector<int16_t> source(static_cast<size_t>(h) * (w + 2 * (w / 2)) + 8, 300);
        std::vector<int16_t> dest(static_cast<size_t>(h) * (wd + 2 * (wd / 2)) + 8, 0x5A5A);
        std::vector<uint8_t> raster(64);
        RecordingSink sink(0, 0);
        sink.frameWidth = c.sinkWidth;
        // Which pointer counts depends on the path: the sink path needs the raster in the region,
        // the planar path the second argument of Process.
        ResampleRegion region{c.firstLine, c.lineCount, nullptr, c.nullDestination && c.p.outputMode == 1 ? nullptr : raster.data()};
        EXPECT_EQ(r->Process(source.data(), c.nullDestination ? nullptr : dest.data(), &sink, &region), c.expect) << c.what;
        EXPECT_TRUE(sink.calls.empty()) << c.what;
        // Since conditioning changes the source in place, the checks must finish before the first
        // line is processed.
        for (int16_t s : source) ASSERT_EQ(s, 300) << c.what;
        for (int16_t d : dest) ASSERT_EQ(d, 0x5A5A) << c.what;
    }
}

}  // namespace

// Forward transform, dequantised scale (coefficients x 64, as the segment decoder delivers
// them), inverse transform: the portable pair reconstructs random, noisy and sinusoidal blocks
// in both DCT modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "tests/support/kernels_test_support.h"

namespace {

using kernels_test::BlockArea;
using kernels_test::Lcg;
using kernels_test::RasterFormat;
using kernels_test::RecordingInputFormatter;
using kernels_test::RecordingOutputFormatter;

enum class Kind { kRandom, kNoisy, kSinusoidal };

// Gives one 8-bit sample at row r, column c. Only the random and noisy kinds draw from rng, and
// only the sinusoidal kind uses phase.
uint8_t Sample(Kind kind, Lcg& rng, int r, int c, double phase) {
    int v = 0;
    switch (kind) {
        case Kind::kRandom:
            v = rng.Uniform(0, 255);
            break;
        case Kind::kNoisy:
            // With r and c up to 7 this stays between 36 and 231, so the noise is not flattened by
            // the clamp.
            v = 60 + 12 * r + 9 * c + rng.Uniform(-24, 24);
            break;
        case Kind::kSinusoidal:
            // The swing of 110 around 128 keeps the wave between 18 and 238, also inside the
            // clamp.
            v = int(std::lround(128 + 110 * std::sin(phase + 0.9 * c) *
                                          std::cos(0.6 * phase + 1.3 * r)));
            break;
    }
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

struct Stats {
    double squaredError = 0;
    int samples = 0;
    int maxError = 0;
    // Peak 255 squared over the mean squared error, in decibels. A perfect result divides by zero
    // and gives infinity, which still meets a lower bound.
    double Psnr() const { return 10.0 * std::log10(255.0 * 255.0 * samples / squaredError); }
};

// One segment of five 4:2:0 macroblocks of the given kind through both transforms.
void RoundTripSegment(Kind kind, bool force248, Lcg& rng, Stats* stats) {
    // One context serves both directions, so it is cleared once, before the two initialisers, and
    // not between them.
    const RasterFormat format(4, 1, 1, 1, 1);
    KernelContext context;
    std::memset(&context, 0, sizeof context);
    kernels_test::InitEncode(&context, 2880 + (1u << 16), format.get(), 8u, 4u, 0);
    InitDecodeKernelContext(&context, 2880 + (1u << 16), format.get(), 0, 2, 4u);
    // Set after both initialisers, so neither can overwrite the mode choice.
    context.encFixedDctMode = 1;
    context.encForce248 = force248 ? 1 : 0;

    RecordingInputFormatter input;
    std::vector<BlockArea> source(5);
    for (auto& area : source) {
        area.fill(0);
        const double phase = rng.Uniform(0, 1000) / 100.0;
        // Adding k to the phase gives the six blocks of a sinusoidal macroblock different content,
        // so swapped blocks show up as errors.
        for (int k = 0; k < 6; ++k)
            for (int i = 0; i < 64; ++i)
                area[64 * k + i] = Sample(kind, rng, i / 8, i % 8, phase + k);
        input.queue.push_back(area);
    }
    MacroblockLocation locations[5] = {};
    std::vector<int16_t> coefficients(5 * 6 * 64);
    uint32_t modes[30], counts[60], activities[30], hints[30], mask = 0;
    uint8_t flags[30];
    uint8_t raster[64] = {};
    FetchAndForwardDCT(raster, &context, locations, coefficients.data(), modes, counts,
                       activities, 0, 1, 6, flags, 0, &input, hints, &mask);

    for (auto& c : coefficients) {
        // The product must fit 16 bits, which holds for coefficients from -512 (-32768) to 511
        // (32704); 512 would already wrap.
        const int scaled = c * 64;
        ASSERT_EQ(scaled, std::clamp(scaled, -32768, 32767)) << "coefficient out of range";
        c = static_cast<int16_t>(scaled);
    }

    RecordingOutputFormatter output;
    for (int m = 0; m < 5; ++m) {
        // One bit for each of the six blocks. It has to agree with encForce248 above, or blocks
        // would be inverted with the other DCT.
        const uint32_t modeMask = force248 ? 0x3Fu : 0u;
        InverseDCTAndStore(coefficients.data() + 6 * 64 * m, &context, nullptr, modeMask, 0,
                           &output, nullptr);
        // The sixth block is stored in slot 6, not 5. Each pass overwrites the same slots, so the
        // comparison has to happen before the next macroblock.
        const int slots[6] = {0, 1, 2, 3, 4, 6};
        for (int k = 0; k < 6; ++k) {
            for (int i = 0; i < 64; ++i) {
                // Level 200 is stored as 12800 for luma and about 12832 for chroma, and both come
                // back as 200. Chroma is not clipped and may be negative, where the shift rounds
                // down and a division would round towards zero.
                const int stored = context.blocks[slots[k]][i];
                // Luma arrives clipped at 64 x level; chroma carries the rounding half.
                const int level = k < 4 ? stored / 64 : (stored >> 6);
                const int error = std::abs(level - source[m][64 * k + i]);
                stats->maxError = std::max(stats->maxError, error);
                stats->squaredError += double(error) * error;
                ++stats->samples;
            }
        }
    }
}

TEST(TransformRoundTrip, ReconstructsBlocksInBothModes) {
    const struct {
        Kind kind;
        const char* name;
    } kinds[] = {{Kind::kRandom, "random"}, {Kind::kNoisy, "noisy"},
                 {Kind::kSinusoidal, "sinusoidal"}};
    for (const auto& k : kinds) {
        for (bool force248 : {false, true}) {
            // Reseeding for each mode feeds both DCTs the same source blocks, since the draws do
            // not depend on the mode.
            Lcg rng(1234);
            Stats stats;
            for (int segment = 0; segment < 40; ++segment) {
                RoundTripSegment(k.kind, force248, rng, &stats);
                // A failed ASSERT inside the helper only leaves the helper, so the test has to
                // stop itself here.
                if (HasFatalFailure()) return;
            }
            SCOPED_TRACE(testing::Message() << k.name << (force248 ? " 2-4-8" : " 8x8"));
            // 49 dB allows a mean squared error of about 0.82 over the 76800 samples of 40
            // segments; the next check bounds any single error.
            EXPECT_GE(stats.Psnr(), 49.0);
            EXPECT_LE(stats.maxError, 4);
            RecordProperty(std::string(k.name) + (force248 ? "_248" : "_88") + "_psnr",
                           std::to_string(stats.Psnr()));
        }
    }
}

}  // namespace

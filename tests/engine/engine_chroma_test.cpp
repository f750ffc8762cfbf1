// The engine's horizontal chroma filters against models written from their definitions.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dv/engine/dv_codec_engine.h"

namespace {

// Out-of-range indexes repeat the edge sample: with n = 360, -2 becomes 0 and 361 becomes 359.
// Both models rely on this for their line ends.
int Clamp(int k, int n) { return std::max(0, std::min(n - 1, k)); }

// Pre-filter of one line: even pairs get (9 32 46 32 9 + 64) >> 7 of the unfiltered chroma.
void ModelPrefilter(const uint8_t* in, uint8_t* out, int lineBytes, int cb) {
    // The division drops a partial pair. A 1446-byte line has 361 pairs, and its last two bytes
    // are just copied by the memcpy.
    const int pairs = lineBytes / 4;
    std::memcpy(out, in, static_cast<size_t>(lineBytes));
    for (int comp = 0; comp < 2; ++comp) {
        // cb is the byte offset of the first chroma sample in a four-byte pair, so 1 selects bytes
        // 1 and 3, and 0 selects bytes 0 and 2.
        const int at = cb + 2 * comp;
        auto c = [&](int p) { return int(in[4 * Clamp(p, pairs) + at]); };
        for (int p = 0; p < pairs; p += 2) {
            // The weights add up to 128, so flat chroma comes through unchanged and the result
            // cannot exceed 255.
            const int v = (9 * c(p - 2) + 32 * c(p - 1) + 46 * c(p) + 32 * c(p + 1) + 9 * c(p + 2) + 64) >> 7;
            out[4 * p + at] = static_cast<uint8_t>(std::min(255, v));
        }
    }
}

// Output k of the 2x interpolation of x[0..n-1].
int ModelInterpolate(const std::vector<int>& x, int k) {
    // Each row adds up to 64. Tap 3 falls on x[i], so even outputs are centred on a source sample,
    // while the symmetric odd row is centred halfway between x[i] and x[i + 1].
    static const int even[8] = {1, -4, 7, 56, 7, -4, 1, 0};
    static const int odd[8] = {-1, 2, -8, 39, 39, -8, 2, -1};
    const int n = static_cast<int>(x.size());
    const int i = k / 2;
    const int* taps = (k & 1) ? odd : even;
    int sum = 0;
    for (int t = 0; t < 8; ++t) sum += taps[t] * x[static_cast<size_t>(Clamp(i - 3 + t, n))];
    // Negative taps can make the sum negative, and floor rounds it down as an arithmetic shift
    // would. A sum of -1000 gives -16, which the clamp turns into 0.
    const int v = static_cast<int>(std::floor((sum + 32) / 64.0));
    return std::max(0, std::min(255, v));
}

// A fixed seed makes the bytes the same on each run, so a mismatch can be reproduced.
std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(Prefilter, MatchesModelOnUnalignedLinesAndBothOrders) {
    const int lines = 5;
    // Line bytes: whole groups of pairs, an odd pair count, and a partial pair at the end.
    for (int lineBytes : {1440, 1452, 1446}) {
        for (int cb : {1, 0}) {
            // The stride of 1473 is odd, so the alignment of the line start changes from line to
            // line. The base offsets 3 and 5 also give source and destination different
            // alignments.
            for (ptrdiff_t stride : {ptrdiff_t{1460}, ptrdiff_t{1473}}) {
                std::vector<uint8_t> src = Random(static_cast<size_t>(stride * lines + 64), 11 + cb);
                std::vector<uint8_t> dst(src.size(), 0xEE);
                const size_t n = static_cast<size_t>(lineBytes);
                DVCodecEngine::PrefilterChroma(src.data() + 3, dst.data() + 5, lines, lineBytes, stride, cb);
                for (int j = 0; j < lines; ++j) {
                    uint8_t want[1460];
                    ModelPrefilter(src.data() + 3 + j * stride, want, lineBytes, cb);
                    ASSERT_EQ(std::memcmp(want, dst.data() + 5 + j * stride, n), 0) << j << " " << lineBytes;
                    // The byte just past each line must keep the 0xEE fill, which catches a vector
                    // store that runs over the end.
                    ASSERT_EQ(dst[5 + j * stride + n], 0xEE);
                }
                // In place, and in lines that overlap their source, gives the same.
                std::vector<uint8_t> inPlace(src), shifted(src);
                // In place, pair 2 needs the original chroma of pair 0, which has already been
                // replaced, so the filter has to hold on to unfiltered values as it goes.
                DVCodecEngine::PrefilterChroma(inPlace.data() + 3, inPlace.data() + 3, lines, lineBytes, stride, cb);
                // The destination starts four bytes after the source, so each output pair lands on
                // the next input pair. The longest line ends at offset 7 + 1452 = 1459, before the
                // next source line at 3 + 1460 = 1463.
                DVCodecEngine::PrefilterChroma(shifted.data() + 3, shifted.data() + 7, lines, lineBytes, stride, cb);
                for (int j = 0; j < lines; ++j) {
                    ASSERT_EQ(std::memcmp(inPlace.data() + 3 + j * stride, dst.data() + 5 + j * stride, n), 0);
                }
                // (The stride keeps each destination line off the next source line.)
                for (int j = 0; j < lines; ++j) {
                    ASSERT_EQ(std::memcmp(shifted.data() + 7 + j * stride, dst.data() + 5 + j * stride, n), 0) << j;
                }
            }
        }
    }
}

TEST(Prefilter, EdgeWeightsAndScalarForm) {
    // Only pair 0's Cb at 255: pair 0 weights c[0] by 87, pair 2 by 9.
    std::vector<uint8_t> line(1440, 0);
    line[1] = 255;
    std::vector<uint8_t> out(1440);
    DVCodecEngine::PrefilterChroma(line.data(), out.data(), 1, 1440, 1440, 1);
    // Positions -2 and -1 clamp to pair 0, so its weight is 9 + 32 + 46 = 87 and the result is
    // 173.
    EXPECT_EQ(out[1], (87 * 255 + 64) >> 7);
    EXPECT_EQ(out[2 * 4 + 1], (9 * 255 + 64) >> 7);
    EXPECT_EQ(out[3], 0);
    // Right edge: pair 358 weights c[359] by 41.
    std::fill(line.begin(), line.end(), 0);
    line[359 * 4 + 3] = 200;
    DVCodecEngine::PrefilterChroma(line.data(), out.data(), 1, 1440, 1440, 1);
    // Position 360 clamps to 359, so the weight is 32 + 9 = 41 and the result is 64.
    EXPECT_EQ(out[358 * 4 + 3], (41 * 200 + 64) >> 7);
    EXPECT_EQ(out[359 * 4 + 3], 200);  // odd pairs keep their chroma
    // The portable form gives the same bytes.
    std::vector<uint8_t> a = Random(1440 * 3, 5), b(a.size());
    DVCodecEngine::PrefilterChroma(a.data(), b.data(), 3, 1440, 1440, 0);
    // The scalar form overwrites its input, so it has to run after the other form has read the
    // same lines.
    DVCodecEngine::PrefilterChromaScalar(a.data(), 3, 1440, 0);
    EXPECT_EQ(a, b);
}

TEST(Interpolation, PlaneMatchesModel) {
    const int lines = 4;
    // Source lines are 192 bytes apart but carry 180 samples. Output lines are 368 bytes, so
    // outputs 360 to 367 lie past the 360 real ones and come from the repeated edge sample.
    std::vector<uint8_t> src = Random(192 * lines, 3);
    std::vector<uint8_t> dst(368 * lines + 16, 0xEE);
    DVCodecEngine::InterpolateChromaPlane(src.data(), dst.data(), lines, 720);
    for (int j = 0; j < lines; ++j) {
        std::vector<int> x(src.begin() + 192 * j, src.begin() + 192 * j + 180);
        for (int k = 0; k < 368; ++k) {
            ASSERT_EQ(dst[static_cast<size_t>(368 * j + k)], ModelInterpolate(x, k)) << j << " " << k;
        }
    }
    EXPECT_EQ(dst[368 * lines], 0xEE);
    // Bytes 180-191 of a source line have no influence.
    std::vector<uint8_t> other(src);
    for (int j = 0; j < lines; ++j) std::fill(other.begin() + 192 * j + 180, other.begin() + 192 * j + 192, 0x33);
    std::vector<uint8_t> dst2(dst.size(), 0xEE);
    DVCodecEngine::InterpolateChromaPlane(other.data(), dst2.data(), lines, 720);
    // The whole buffers are compared, including the 16 guard bytes after the last line.
    EXPECT_EQ(dst, dst2);
}

TEST(Interpolation, ImpulseFlatAndClamp) {
    std::vector<uint8_t> src(192, 128), dst(368);
    DVCodecEngine::InterpolateChromaPlane(src.data(), dst.data(), 1, 720);
    for (uint8_t v : dst) ASSERT_EQ(v, 128);
    src[90] = 192;  // +64 at i = 90
    DVCodecEngine::InterpolateChromaPlane(src.data(), dst.data(), 1, 720);
    // An impulse of 64 cancels the division by 64, so each output moves by exactly one tap. Even
    // distances show the even row and odd distances the odd row: output 180 gets 56 and output 181
    // gets 39.
    const int rise[15] = {-1, 1, 2, -4, -8, 7, 39, 56, 39, 7, -8, -4, 2, 1, -1};
    for (int k = 0; k < 368; ++k) {
        const int d = k - 180;
        const int want = 128 + ((d >= -7 && d <= 7) ? rise[d + 7] : 0);
        ASSERT_EQ(dst[static_cast<size_t>(k)], want) << k;
    }
    std::vector<uint8_t> step(192, 0), out(368);
    std::fill(step.begin() + 90, step.begin() + 180, 255);
    DVCodecEngine::InterpolateChromaPlane(step.data(), out.data(), 1, 720);
    // Output 177 sees the step through its last three taps, -8 + 2 - 1 = -7, which goes below
    // zero. Output 182 sees taps adding up to 67, which gives 267 before the clamp.
    EXPECT_EQ(out[177], 0);    // undershoot clamped
    EXPECT_EQ(out[182], 255);  // overshoot clamped
}

TEST(Interpolation, RasterMatchesModelAndKeepsLuma) {
    const int lines = 3;
    for (int cb : {1, 0}) {
        for (ptrdiff_t stride : {ptrdiff_t{1440}, ptrdiff_t{1447}}) {
            std::vector<uint8_t> raster = Random(static_cast<size_t>(stride * lines + 8), 21 + cb);
            // The interpolation works in place, so the input has to be saved for the model and the
            // luma check.
            const std::vector<uint8_t> before(raster);
            DVCodecEngine::InterpolateChromaInRaster(raster.data() + 1, lines, 1440, stride, cb);
            for (int j = 0; j < lines; ++j) {
                const uint8_t* in = before.data() + 1 + j * stride;
                const uint8_t* out = raster.data() + 1 + j * stride;
                for (int comp = 0; comp < 2; ++comp) {
                    std::vector<int> x(180);
                    // The source samples sit in every second pair, eight bytes apart. The chroma
                    // of the pairs between them is random here and must not affect the result.
                    for (int i = 0; i < 180; ++i) x[static_cast<size_t>(i)] = in[8 * i + cb + 2 * comp];
                    for (int p = 0; p < 360; ++p) {
                        ASSERT_EQ(out[4 * p + cb + 2 * comp], ModelInterpolate(x, p)) << j << " " << p;
                    }
                }
                for (int p = 0; p < 360; ++p) {
                    // Luma takes the two byte positions that chroma does not: 0 and 2 when cb is
                    // 1, and 1 and 3 when cb is 0.
                    ASSERT_EQ(out[4 * p + 1 - cb], in[4 * p + 1 - cb]);
                    ASSERT_EQ(out[4 * p + 3 - cb], in[4 * p + 3 - cb]);
                }
            }
            // Bytes between the lines are untouched.
            if (stride > 1440) {
                // With a stride of 1440 this index would already belong to the next line, so the
                // check applies just to the wider stride.
                EXPECT_EQ(raster[1 + 1440], before[1 + 1440]);
            }
            // The portable form agrees.
            std::vector<uint8_t> packed(before.begin() + 1, before.begin() + 1 + 1440);
            DVCodecEngine::InterpolateChromaScalar(packed.data(), 1, 1440, cb);
            EXPECT_EQ(std::memcmp(packed.data(), raster.data() + 1, 1440), 0);
        }
    }
}

}  // namespace

// Video segment encoding and decoding, per segment, for the portable coder and the SIMD coder,
// at 25 and 50 Mb/s. Segments are random coefficient blocks of mixed activity.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"

namespace {

// Measures the encoding and decoding of one video segment per iteration, with the coder class and
// rate taken from the benchmark arguments. Both benchmarks build the shared tables first, then
// draw their input from a fixed seed, so the portable and SIMD runs at one rate see identical
// segments. The encoder works on a scratch copy of each segment, while the decoder reads streams
// prepared before timing starts. Both cycle through the prepared segments, so a result averages
// over blocks of differing density.
constexpr int kSegments = 27;

// Room for 5 macroblocks of up to 6 blocks, 64 coefficients each. Per-block arrays are indexed by
// block number, and largeCounts has two entries per block.
struct Segment {
    int16_t coef[30 * 64];
    uint32_t modes[30];
    uint32_t largeCounts[60];
    int32_t activity[30];
    uint32_t hints[30];
    uint32_t mask;
};

using segenc_oracle::Rng;

// Blocks with energy falling off towards the high frequencies, some flat, a few with large terms.
std::vector<Segment> MakeSegments(int blocksPerMacroblock) {
    Rng rng(1234);
    std::vector<Segment> segs(kSegments);
    for (Segment& s : segs) {
        // Clearing matters: the loop below writes only nonzero AC terms, the even largeCounts
        // entries and the mask bits of blocks with a large term.
        std::memset(&s, 0, sizeof s);
        for (int i = 0; i < 5 * blocksPerMacroblock; ++i) {
            int16_t* b = s.coef + 64 * i;
            s.modes[i] = rng.Range(0, 3) == 0 ? 1 : 0;
            b[0] = static_cast<int16_t>(rng.Range(-256, 255));
            const int kind = rng.Range(0, 9);
            // Kinds 0 and 1 keep only the DC term, 2 to 5 get small AC terms, and 6 and up get
            // strong ones.
            const int scale = kind < 2 ? 0 : kind < 6 ? 12 : 160;
            for (int p = 1; p < 64 && scale > 0; ++p) {
                // The chance of a nonzero term drops from 69% at p = 1 to 7% at p = 63.
                if (rng.Range(0, 99) < 70 - p) {
                    // Amplitude shrinks with p too: scale 160 gives at most 1 + 160 * 63 / 64 =
                    // 158 at p = 1, so this step never passes 255.
                    const int a = 1 + rng.Range(0, scale) * (64 - p) / 64;
                    b[p] = static_cast<int16_t>(rng.Range(0, 1) ? a : -a);
                }
            }
            // The only source of magnitudes above 255, and so of hint 3 and a set mask bit.
            if (kind == 9) b[rng.Range(1, 10)] = static_cast<int16_t>(rng.Range(256, 480));
            int large = 0, act = 0;
            for (int p = 1; p < 64; ++p) {
                large += b[p] > 255 || b[p] < -255;
                act += std::abs(b[p]);
            }
            s.largeCounts[2 * i] = static_cast<uint32_t>(large);
            s.activity[i] = act;
            s.hints[i] = large ? 3 : 2;
            if (large) s.mask |= 1u << i;
        }
    }
    return segs;
}

bool TablesReady() {
    // The static runs the initialisation once and keeps its result, so a failure also holds for
    // later benchmarks.
    static const bool ok = InitSegmentCodecTables() == 0;
    return ok;
}

std::unique_ptr<DVVideoSegment> MakeCoder(bool simd, int rate) {
    if (simd) return std::make_unique<DVVideoSegment_IntelSSE2>(rate);
    return std::make_unique<DVVideoSegment>(rate);
}

void BM_EncodeSegment(benchmark::State& state) {
    const bool simd = state.range(0) != 0;
    const int rate = static_cast<int>(state.range(1));
    if (!TablesReady()) {
        state.SkipWithError("segment tables not built");
        return;
    }
    auto coder = MakeCoder(simd, rate);
    const std::vector<Segment> segs = MakeSegments(coder->blocksPerMacroblock);
    const int32_t budget = rate == 1 ? 2640 : 2680;
    std::vector<uint8_t> out(400);
    Segment work;
    int k = 0;
    for (auto _ : state) {
        // The portable coder quantises in place: each pass starts from a fresh copy (a 4 KB copy,
        // small against the encoding).
        std::memcpy(&work, &segs[k], sizeof work);
        const DVStatus st = coder->EncodeSegment(out.data(), work.coef, work.modes, budget,
                                                 work.largeCounts, work.activity, k, work.hints,
                                                 work.mask);
        if (st != 0) {
            state.SkipWithError("encode failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        k = (k + 1) % kSegments;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeSegment(benchmark::State& state) {
    const bool simd = state.range(0) != 0;
    const int rate = static_cast<int>(state.range(1));
    if (!TablesReady()) {
        state.SkipWithError("segment tables not built");
        return;
    }
    // The stream always comes from the SSE2 encoder, so both decoders are timed on the same bytes.
    auto encoder = MakeCoder(true, rate);
    auto coder = MakeCoder(simd, rate);
    std::vector<Segment> segs = MakeSegments(encoder->blocksPerMacroblock);
    const int32_t budget = rate == 1 ? 2640 : 2680;
    std::vector<uint8_t> frames(400 * kSegments);
    for (int k = 0; k < kSegments; ++k) {
        Segment& s = segs[k];
        // Each segment is encoded just once, so it can be overwritten without a scratch copy. Its
        // output starts at 400 * k, where the timed loop reads it.
        if (encoder->EncodeSegment(frames.data() + 400 * k, s.coef, s.modes, budget, s.largeCounts,
                                   s.activity, k, s.hints, s.mask) != 0) {
            state.SkipWithError("encode failed");
            return;
        }
    }
    alignas(16) int16_t coefficients[30 * 64];
    uint32_t mask = 0;
    int k = 0;
    for (auto _ : state) {
        // Clears the previous segment's coefficients; this cost is inside the timing for both
        // decoders.
        std::memset(coefficients, 0, sizeof coefficients);
        const DVStatus st = coder->DecodeSegment(frames.data() + 400 * k, coefficients, &mask, 1);
        if (st != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(coefficients);
        k = (k + 1) % kSegments;
    }
    state.SetItemsProcessed(state.iterations());
}

// Arguments: SIMD class (0 portable, 1 SSE2), rate code (2 = 25 Mb/s, 1 = 50 Mb/s).
BENCHMARK(BM_EncodeSegment)->ArgNames({"simd", "rate"})->ArgsProduct({{0, 1}, {2, 1}});
BENCHMARK(BM_DecodeSegment)->ArgNames({"simd", "rate"})->ArgsProduct({{0, 1}, {2, 1}});

}  // namespace

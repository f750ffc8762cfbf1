// The segment coder's block routines, portable against the SIMD forms, per segment of 30
// blocks: area maxima (slot 7), block code bits (slot 14) and block codes (slot 13); for the
// SIMD coders also the magnitude layout's quantisation and the segment count with its class
// options (the SSE2 coder under its own names); the alternate block coders, portable against
// MMX; the forms of the SSE2 core's block code-bit count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"
#include "tests/segment/segment_encode_oracle.h"

namespace {

enum Op { kClassify, kQuantize, kEncode, kQuantizeSplit, kEstimateAndTrials };

bool TablesReady() {
    static const bool ok = InitSegmentCodecTables() == 0;
    return ok;
}

// A coder whose code buffers start on a 16-byte boundary (the SSE2 EncodeBlock needs them so).
template <typename Coder>
struct AlignedCoder {
    AlignedCoder() {
        storage = static_cast<uint8_t*>(std::aligned_alloc(64, (sizeof(Coder) + 16 + 63) / 64 * 64));
        coder = new (storage) Coder(2);
        if ((reinterpret_cast<uintptr_t>(coder->blockCodeBuffer) & 15u) != 0) {
            coder->~Coder();
            coder = new (storage + 8) Coder(2);
        }
    }
    ~AlignedCoder() {
        coder->~Coder();
        std::free(storage);
    }
    uint8_t* storage;
    Coder* coder;
};

struct BenchSegment {
    alignas(16) int16_t coef[30 * 64];
    alignas(16) uint16_t layout[30 * 88];
    uint32_t modes[30];
    int32_t classes[30];
    int32_t qno[5];
};

BenchSegment MakeSegment() {
    segenc_oracle::Rng rng(38);
    const segenc_oracle::SegmentInput in = segenc_oracle::RandomSegment(rng, 6, 2);
    BenchSegment s;
    std::memcpy(s.coef, in.coef, sizeof s.coef);
    std::memcpy(s.modes, in.modes, sizeof s.modes);
    for (int k = 0; k < 30; ++k) s.classes[k] = static_cast<int32_t>(in.hints[k]);
    for (int32_t& q : s.qno) q = 8;
    return s;
}

template <typename Coder>
void RunBlockOps(benchmark::State& state, Coder& coder, Op op) {
    BenchSegment s = MakeSegment();
    uint32_t maxima[120], bits[30], nonzero[30], lost[30];
    uint32_t trialBits[180] = {}, trialDistortion[180] = {};
    constexpr bool kIntel = std::is_same_v<Coder, DVVideoSegment_Intel>;
    constexpr bool kSse2 = std::is_same_v<Coder, DVVideoSegment_IntelSSE2>;
    if constexpr (kIntel || kSse2) {
        coder.ClassifyBlocksWithMagnitudes(s.coef, s.layout, maxima);
        for (int m = 0; m < 5; ++m) coder.macroblock[m].qno = 8;
    }
    for (auto _ : state) {
        switch (op) {
            case kClassify: coder.ClassifyBlocks(s.coef, maxima); break;
            case kQuantize:
                for (int k = 0; k < 30; ++k)
                    coder.QuantizeBlock(s.coef + 64 * k, 8, s.classes[k], s.modes[k], 0, &bits[k], &lost[k]);
                break;
            case kEncode:
                for (int k = 0; k < 30; ++k)
                    coder.EncodeBlock(k, 8, s.classes[k], s.coef + 64 * k, s.modes[k], 0, &bits[k],
                                      &nonzero[k], &lost[k]);
                break;
            case kQuantizeSplit:
            case kEstimateAndTrials:
                if constexpr (kIntel) {
                    if (op == kQuantizeSplit) {
                        for (int k = 0; k < 30; ++k)
                            coder.QuantizeMagnitudeBlock(s.layout + 88 * k, 8, s.classes[k], s.modes[k], 0,
                                                         &bits[k], &lost[k]);
                    } else {
                        coder.CountSegmentBits(s.qno, s.classes, s.coef, s.modes, bits, nonzero, lost);
                        coder.CostClassOptions(s.layout, s.modes, trialBits, trialDistortion, bits, nonzero, lost);
                        coder.CostClassThreeOption(s.layout, s.modes, trialBits, trialDistortion, 0, nonzero);
                    }
                } else if constexpr (kSse2) {
                    if (op == kQuantizeSplit) {
                        for (int k = 0; k < 30; ++k)
                            coder.QuantizeSplitBlock(s.layout + 88 * k, 8, s.classes[k], s.modes[k], 0,
                                                     &bits[k], &lost[k]);
                    } else {
                        coder.EstimateSegmentBits(s.qno, s.classes, s.coef, s.modes, bits, nonzero, lost);
                        coder.TrialIntermediateClasses(s.layout, s.modes, trialBits, trialDistortion, bits,
                                                       nonzero, lost);
                        coder.TrialClassThree(s.layout, s.modes, trialBits, trialDistortion, 0, nonzero);
                    }
                }
                break;
        }
        benchmark::DoNotOptimize(maxima);
        benchmark::DoNotOptimize(bits);
        benchmark::DoNotOptimize(coder.blockCodeBuffer);
    }
    state.SetItemsProcessed(state.iterations() * 30);
}

void BM_BlockTwins(benchmark::State& state) {
    if (!TablesReady()) {
        state.SkipWithError("segment tables not built");
        return;
    }
    const Op op = static_cast<Op>(state.range(0));
    if (state.range(1) == 0) {
        if (op >= kQuantizeSplit) {
            state.SkipWithError("SIMD coders only");
            return;
        }
        AlignedCoder<DVVideoSegment> c;
        RunBlockOps(state, *c.coder, op);
    } else if (state.range(1) == 1) {
        AlignedCoder<DVVideoSegment_IntelSSE2> c;
        RunBlockOps(state, *c.coder, op);
    } else {
        AlignedCoder<DVVideoSegment_Intel> c;
        RunBlockOps(state, *c.coder, op);
    }
}

// Arguments: operation (0 ClassifyBlocks, 1 QuantizeBlock, 2 EncodeBlock, 3 the layout count:
// QuantizeSplitBlock / QuantizeMagnitudeBlock, 4 the segment count with both class-option
// routines), form (0 portable, 1 SSE2, 2 MMX: DVVideoSegment_Intel). Items are blocks.
BENCHMARK(BM_BlockTwins)->ArgNames({"op", "form"})->ArgsProduct({{0, 1, 2}, {0, 1, 2}});
BENCHMARK(BM_BlockTwins)->ArgNames({"op", "form"})->ArgsProduct({{3, 4}, {1, 2}});

// The alternate block coders, portable against the MMX form of DVVideoSegment_Intel, per
// segment of 30 blocks at QNO 8 and the blocks' hint classes: CodeBlockToBuffer, and
// CodeBlockBudgeted with threshold 8 and each block's exact code bits.
template <typename Coder>
void RunAlternateCoders(benchmark::State& state, Coder& coder, int32_t op) {
    BenchSegment s = MakeSegment();
    for (int m = 0; m < 5; ++m) {
        coder.macroblock[m].qno = 8;
        for (int b = 0; b < 6; ++b) coder.macroblock[m].blockClass[b] = s.classes[6 * m + b];
    }
    constexpr int32_t kThreshold = 8;
    int32_t exact[30];
    for (int k = 0; k < 30; ++k) {
        int16_t thinned[64];
        for (int p = 0; p < 64; ++p) {
            const int c = s.coef[64 * k + p];
            thinned[p] = p > 0 && (c < 0 ? -c : c) < kThreshold ? int16_t{0} : s.coef[64 * k + p];
        }
        exact[k] = segenc_oracle::CountBlock(thinned, 8, s.classes[k]).bits - 4;
    }
    for (int k = 0; k < 30; ++k) {
        if (coder.CodeBlockBudgeted(k / 6, k % 6, s.coef + 64 * k, s.modes[k], kThreshold, exact[k]) != 0) {
            state.SkipWithError("a block does not code at its exact count");
            return;
        }
    }
    uint32_t bits[30];
    uint16_t levels[64];
    int32_t last = 0;
    for (auto _ : state) {
        for (int k = 0; k < 30; ++k) {
            if (op == 0) {
                if constexpr (std::is_same_v<Coder, DVVideoSegment_Intel>) {
                    coder.CodeBlockToBuffer(k, 8, s.classes[k], s.coef + 64 * k, s.modes[k], &bits[k], levels, 0, &last);
                } else {
                    coder.CodeBlockToBuffer(k, 8, s.classes[k], s.coef + 64 * k, s.modes[k], 0, &bits[k]);
                }
            } else {
                coder.CodeBlockBudgeted(k / 6, k % 6, s.coef + 64 * k, s.modes[k], kThreshold, exact[k]);
            }
        }
        benchmark::DoNotOptimize(bits);
        benchmark::DoNotOptimize(coder.blockCodeBuffer);
    }
    state.SetItemsProcessed(state.iterations() * 30);
}

void BM_AlternateBlockCoders(benchmark::State& state) {
    if (!TablesReady()) {
        state.SkipWithError("segment tables not built");
        return;
    }
    if (state.range(1) == 0) {
        AlignedCoder<DVVideoSegment> c;
        RunAlternateCoders(state, *c.coder, static_cast<int32_t>(state.range(0)));
    } else {
        AlignedCoder<DVVideoSegment_Intel> c;
        RunAlternateCoders(state, *c.coder, static_cast<int32_t>(state.range(0)));
    }
}

// Arguments: operation (0 CodeBlockToBuffer, 1 CodeBlockBudgeted), form (0 portable, 1 MMX).
BENCHMARK(BM_AlternateBlockCoders)->ArgNames({"op", "mmx"})->ArgsProduct({{0, 1}, {0, 1}});

// The segment's blocks quantised at the QNO of argument 1 into q; false (the state skipped)
// without tables.
bool QuantizedSegmentBlocks(benchmark::State& state, segment_simd::QuantizedBlock* q) {
    if (!TablesReady()) {
        state.SkipWithError("segment tables not built");
        return false;
    }
    const BenchSegment s = MakeSegment();
    const uint32_t qno = static_cast<uint32_t>(state.range(1));
    for (int k = 0; k < 30; ++k) {
        const uint8_t* shifts = QuantShiftTableFor(qno, static_cast<uint32_t>(s.classes[k]), s.modes[k]);
        if (shifts == nullptr) {
            state.SkipWithError("no shift table");
            return false;
        }
        segment_simd::QuantizeBlockSSE2(s.coef + 64 * k, shifts, &q[k]);
    }
    return true;
}

// The code-bit count forms of the SSE2 core over the segment's blocks quantised at a QNO (15
// keeps most levels, dense blocks; 8 sparse ones): by levels, by groups, and the count that
// picks between them.
void BM_CodeBitCounts(benchmark::State& state) {
    segment_simd::QuantizedBlock q[30];
    if (!QuantizedSegmentBlocks(state, q)) return;
    uint32_t bits[30];
    for (auto _ : state) {
        for (int k = 0; k < 30; ++k) {
            benchmark::DoNotOptimize(q[k]);
            switch (state.range(0)) {
                case 0: bits[k] = segment_simd::CountCodeBitsByLevels(q[k]); break;
                case 1: bits[k] = segment_simd::CountCodeBitsByGroups(q[k]); break;
                default: bits[k] = segment_simd::CountCodeBits(q[k]); break;
            }
        }
        benchmark::DoNotOptimize(bits);
    }
    state.SetItemsProcessed(state.iterations() * 30);
}

// Arguments: form (0 by levels, 1 by groups, 2 picked), QNO. Items are blocks.
BENCHMARK(BM_CodeBitCounts)->ArgNames({"form", "qno"})->ArgsProduct({{0, 1, 2}, {8, 15}});

}  // namespace

namespace {

// The block-code writers of the SSE2 core over the segment's blocks quantised at a QNO: the
// word writer with a branch per code, and the unbranched one of the live encoder.
void BM_BlockCodeWriters(benchmark::State& state) {
    segment_simd::QuantizedBlock q[30];
    if (!QuantizedSegmentBlocks(state, q)) return;
    static uint8_t buffer[30][kBlockCodeBufferBytes];
    uint32_t bits[30];
    for (auto _ : state) {
        for (int k = 0; k < 30; ++k) {
            benchmark::DoNotOptimize(q[k]);
            bits[k] = state.range(0) == 0 ? segment_simd::WriteBlockCode(q[k], 0x123, buffer[k])
                                          : segment_simd::WriteBlockCodeUnbranched(q[k], 0x123, buffer[k]);
        }
        benchmark::DoNotOptimize(bits);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 30);
}

// Arguments: form (0 branch per code, 1 unbranched), QNO. Items are blocks. The same blocks
// again each round: the branch per code is better predicted than over a picture.
BENCHMARK(BM_BlockCodeWriters)->ArgNames({"form", "qno"})->ArgsProduct({{0, 1}, {8, 15}});

}  // namespace

// SIMD fetch and forward transform (entry 0 of the SIMD columns). The SSE2 body fetches
// through the input formatter like the portable body; the SSE and MMX bodies read 8-bit
// rasters themselves (two-sample YCbCr, or four-sample RGB converted to YCbCr). All three
// measure the DCT mode the same way and share one transform, computed in wrapping 16-bit
// lanes with floored high products (the pieces are in forward_dct_simd.h).
#include "dv/kernels/forward_dct_simd.h"

#include <emmintrin.h>
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/simd_lanes.h"
#include "formatters/formatter.h"

using namespace forward_simd;

namespace {

// One instance a body: the SSE2 body's block loop carries none of the raster readers.
template <Body body>
int32_t ForwardSimd(const uint8_t* raster, KernelContext* context,
                    const MacroblockLocation* locations, int16_t* coefficients, uint32_t* dctModes,
                    uint32_t* bigCoefficientCounts, uint32_t* blockActivities, int32_t lineStep,
                    int32_t pixelShift, int32_t blocksPerMacroblock, uint8_t* bigCoefficientFlags,
                    int32_t singleMacroblock, CDCTInputFormatter* formatter, uint32_t* blockClassHints,
                    uint32_t* bigCoefficientMask) {
    KernelContext& c = *context;
    const int macroblocks = singleMacroblock != 0 ? 1 : 5;
    // encLastBlock is an index, not a count, so the block loop runs through it inclusively. The
    // cap keeps it within the kMaxMacroblockBlocks slots of c.blocks, and a negative value
    // transforms nothing.
    const int lastBlock = c.encLastBlock < kMaxMacroblockBlocks - 1 ? c.encLastBlock : kMaxMacroblockBlocks - 1;
    // In direct mode the raster already holds one block of 16-bit samples, so locations, line step
    // and formatter play no part.
    const bool direct = c.encDirectSource != 0 || singleMacroblock != 0;
    int16_t* out = coefficients;
    // Counts transformed blocks without gaps, unlike b below, which leaves room for
    // blocksPerMacroblock entries per macroblock. With blocksPerMacroblock 6 and lastBlock 3, the
    // second macroblock starts at b = 6 but running = 4.
    uint32_t running = 0;
    // Read hints for the macroblock kFetchHintAhead on (in this call or the next), a few lines
    // with each block of this one.
    const bool hinting = body == Body::kSse2 && !direct && c.encFormat != nullptr && c.encFormat->componentType == 1;
    SpreadHints hints;
    const ForwardWeightVectors& weights = Weights();
    const ModeRule rule(c);

    for (int m = 0; m < macroblocks; ++m) {
        const MacroblockLocation& location = locations[m];
        bool scaled = false;
        if (direct) {
            std::memcpy(c.blocks[0], raster, sizeof c.blocks[0]);
        } else if constexpr (body == Body::kSse2) {
            BlockPlacementRecord record;
            const uint8_t* source = PrepareMacroblockFetch(raster, context, location, lineStep, pixelShift, &record);
            const uint32_t firstPair = location.x / 2;
            // The comparison also keeps the subtraction below from going under zero. With
            // encPrefilterPairs 360 and x = 32, 16 pairs lie before the macroblock and 344 from
            // its start on.
            if (c.encPrefilterPairs > firstPair) {
                record.prefilterChroma = 1;
                record.linePairsBefore = firstPair;
                record.linePairsAfter = c.encPrefilterPairs - firstPair;
            }
            if (formatter == nullptr) return kFormatterNullPointer;
            const FormatterResult fetched = formatter->FormatBlocks(source, &c.blocks[0][0], 0, 1, &record);
            // On a refusal the results of earlier macroblocks stay written and the formatter's
            // code goes back to the caller unchanged.
            if (FormatterRefused(fetched)) return fetched;
            // Drops lines the previous macroblock had too few blocks to issue; without this they
            // would be hinted late when no new target is collected.
            hints.Clear();
            const int target = m + kFetchHintAhead;
            if (hinting && target < macroblocks) {
                hints.Collect(raster, c, locations[target], lineStep, pixelShift);
            } else if (hinting && c.encNextLocations != nullptr) {
                // Past the end of this call the target indexes the next call's locations. If
                // kFetchHintAhead were 1, m = 4 of 5 would give entry 0.
                hints.Collect(raster, c, c.encNextLocations[target - macroblocks], lineStep, pixelShift);
            }
        } else {
            // These bodies read 8-bit pixels only.
            if (c.encFormat == nullptr || c.encFormat->componentType != 1) return kFormatterNotSupported;
            const int shift = pixelShift & 31;
            // The offset is formed in 64 bits, so a large y times lineStep cannot overflow, and a
            // negative lineStep walks upwards.
            const uint8_t* source = raster + static_cast<int64_t>(location.y) * lineStep +
                                    (static_cast<int64_t>(location.x) << shift);
            if (c.encTwoSampleOrder != 0) {
                ReadTwoSampleMacroblock(source, c, location.edge, lastBlock, body == Body::kSse, c.blocks);
            } else {
                ReadMacroblock(source, c, location.edge, lastBlock, body == Body::kSse, c.blocks);
            }
            // Both readers store samples already multiplied by 16, so the row phase must not shift
            // them again.
            scaled = true;
        }

        for (int k = 0; k <= lastBlock; ++k) {
            hints.IssueNext();
            // Index into the per-block output arrays; coefficients are instead packed through out,
            // 64 per transformed block.
            const ptrdiff_t b = static_cast<ptrdiff_t>(m) * blocksPerMacroblock + k;
            const int16_t* samples = c.blocks[k];
            const int scale = scaled ? 0 : kSampleScale;
            uint32_t mode = 0;
            uint32_t count = 0;
            uint32_t activity = 0;
            // The MMX body stays out because it rounds the square sum differently: RowPhase shifts
            // two totals there, while the shortcuts reproduce the lane-by-lane shifts of the other
            // bodies.
            if (body != Body::kMmx && RepeatedLines(samples)) {
                // Blocks whose lines repeat (a good share of graphics) take the row stage of
                // one line; flat ones none (their 8-8 column phase only the DC).
                if (FlatLine(samples)) {
                    RowPass flat;
                    // For a sample of 235 at scale 4, x is 3760 and X0 is 8 * 3760 - 16384 =
                    // 13696.
                    const int16_t x0 = FlatRowPhase(samples[0], &flat, scale);
                    // For that sample both row sums are 3424, total is 15040, and the square sum
                    // equals total * total / 64 = 3534400. The activity is therefore 0 and only
                    // force248 can select mode 1.
                    mode = DecideMode(flat, rule, &activity);
                    if (mode == 0) {
                        // Count stays 0, since only the DC is written as nonzero: 13696 becomes
                        // 214 after weighting.
                        FlatColumnPhase(x0, out, weights);
                    } else {
                        count = ColumnPhase(flat, true, out, weights);
                    }
                } else {
                    RowPass pass;
                    RepeatedLinesRowPhase(samples, &pass, scale);
                    mode = DecideMode(pass, rule, &activity);
                    // The alike-rows form holds for the 8x8 stage only, so a 2-4-8 block takes the
                    // general column phase.
                    count = mode == 0 ? ColumnPhaseAlikeRows(pass, out, weights) : ColumnPhase(pass, true, out, weights);
                }
            } else {
                RowPass pass;
                RowPhase(samples, body, &pass, scale);
                // Mode 1 is chosen by measurement when e <= 20 * d, the integer form of d / e >=
                // 0.05. Row sums 320 apart give d = 1600, so any nonzero e up to 32000 selects
                // 2-4-8. A direct source skips this test and follows force248 alone.
                mode = DecideMode(pass, rule, &activity);
                // Alike rows have equal even and odd sums: the cheap test first.
                const bool alike = mode == 0 && pass.evenTerms == pass.oddTerms && RowsAlike(pass);
                // RowsAlike looks at row-stage outputs, so it also gives the MMX body the short
                // column phase for repeated lines.
                count = alike ? ColumnPhaseAlikeRows(pass, out, weights) : ColumnPhase(pass, mode != 0, out, weights);
            }
            dctModes[b] = mode;
            // Only the even entries are written here; the odd ones keep what the caller had.
            bigCoefficientCounts[2 * b] = count;
            blockActivities[b] = activity;
            // The MMX entry passes a null flag array, so this guard must stay.
            if (body != Body::kMmx) bigCoefficientFlags[running] = count != 0 ? 1 : 0;
            if (body == Body::kSse2) {
                blockClassHints[running] = count != 0 ? 3u : 2u;
                // The bit is only ever ORed in, so the caller must clear the mask beforehand. The
                // bound avoids shifting a 32-bit value by 32 or more.
                if (count != 0 && running < 32) *bigCoefficientMask |= 1u << running;
            }
            ++running;
            out += 64;
        }
    }
    // Marks the x87 registers empty so that the caller can use x87 floating point afterwards.
    _mm_empty();
    return kFormatterOk;
}

}  // namespace

int32_t FetchAndForwardDCT_SSE2(const uint8_t* raster, KernelContext* context,
                             const MacroblockLocation* locations, int16_t* coefficients,
                             uint32_t* dctModes, uint32_t* bigCoefficientCounts,
                             uint32_t* blockActivities, int32_t lineStep, int32_t pixelShift,
                             int32_t blocksPerMacroblock, uint8_t* bigCoefficientFlags,
                             int32_t singleMacroblock, CDCTInputFormatter* formatter,
                             uint32_t* blockClassHints, uint32_t* bigCoefficientMask) {
    return ForwardSimd<Body::kSse2>(raster, context, locations, coefficients, dctModes, bigCoefficientCounts,
                blockActivities, lineStep, pixelShift, blocksPerMacroblock, bigCoefficientFlags,
                singleMacroblock, formatter, blockClassHints, bigCoefficientMask);
}

// The formatter, class hints and mask may be passed as null below, because only the kSse2 instance
// reads or writes them.
int32_t FetchAndForwardDCT_SSE(const uint8_t* raster, KernelContext* context,
                            const MacroblockLocation* locations, int16_t* coefficients,
                            uint32_t* dctModes, uint32_t* bigCoefficientCounts,
                            uint32_t* blockActivities, int32_t lineStep, int32_t pixelShift,
                            int32_t blocksPerMacroblock, uint8_t* bigCoefficientFlags,
                            int32_t singleMacroblock, CDCTInputFormatter*, uint32_t*, uint32_t*) {
    return ForwardSimd<Body::kSse>(raster, context, locations, coefficients, dctModes, bigCoefficientCounts,
                blockActivities, lineStep, pixelShift, blocksPerMacroblock, bigCoefficientFlags,
                singleMacroblock, nullptr, nullptr, nullptr);
}

// The flag array is ignored as well, so callers of this entry must take big-coefficient
// information from bigCoefficientCounts.
int32_t FetchAndForwardDCT_MMX(const uint8_t* raster, KernelContext* context,
                            const MacroblockLocation* locations, int16_t* coefficients,
                            uint32_t* dctModes, uint32_t* bigCoefficientCounts,
                            uint32_t* blockActivities, int32_t lineStep, int32_t pixelShift,
                            int32_t blocksPerMacroblock, uint8_t*, int32_t singleMacroblock,
                            CDCTInputFormatter*, uint32_t*, uint32_t*) {
    return ForwardSimd<Body::kMmx>(raster, context, locations, coefficients, dctModes, bigCoefficientCounts,
                blockActivities, lineStep, pixelShift, blocksPerMacroblock, nullptr, singleMacroblock,
                nullptr, nullptr, nullptr);
}

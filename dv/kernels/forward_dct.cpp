// Portable fetch and forward transform: the five macroblocks of a video segment are fetched
// through the input formatter, each block's DCT mode is measured, and the block is transformed
// (8x8 or 2-4-8 DCT with the DV weights folded in) into the coefficient buffer in scan order.
//
// The transforms compute in integers with rounded Q15 products. With samples of 8-bit value
// times 16 every stage value fits in 32 bits; products are formed in 64 bits so that samples
// outside that range cannot overflow.
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>

#include "dv/engine/dv_library.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/macroblock_fetch.h"
#include "formatters/formatter.h"

// M(v, h) = round(32768 W(v, h) k(v) k(h)); kept as integers because M(0, 7) and M(3, 6) lie
// next to a half.
const int32_t kForwardWeights[8][8] = {
    {4096, 11363, 10703, 10426, 7168, 9852, 8867, 8352},
    {11363, 15760, 14846, 14462, 9942, 13666, 12299, 11585},
    {10703, 14846, 13985, 13623, 9365, 12873, 11585, 10913},
    {10426, 14462, 13623, 13270, 9123, 12540, 11285, 10631},
    {7168, 9942, 9365, 9123, 6272, 8621, 7759, 7308},
    {9852, 13666, 12873, 12540, 8621, 11849, 10664, 10045},
    {8867, 12299, 11585, 11285, 7759, 10664, 9598, 9041},
    {8352, 11585, 10913, 10631, 7308, 10045, 9041, 8516},
};

namespace {

int32_t R14(int64_t v) { return static_cast<int32_t>((v + 16384) >> 14); }
int32_t R15(int64_t v) { return static_cast<int32_t>((v + 16384) >> 15); }
int32_t R16(int64_t v) { return static_cast<int32_t>((v + 16384) >> 16); }
int64_t Mul(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

// Last steps of the eight-point transforms (row and 8x8 column stage) from the even part
// (e0, e1, b0, b1) and the odd part (p0, p1, q0, q1).
void FinishEightPoint(int32_t e0, int32_t e1, int32_t b0, int32_t b1, int32_t p0, int32_t p1,
                      int32_t q0, int32_t q1, int32_t out[8]) {
    const int32_t u = R15(Mul(b0 - b1, 23170));
    const int32_t r1 = R15(Mul(p0 - p1, 23170));
    const int32_t r2 = R15(Mul(q0 - q1, 23170));
    const int32_t s = q0 + q1 + r2;
    out[0] = e0 + e1;
    out[1] = p0 + p1 + s;
    out[2] = b0 + b1 + u;
    out[3] = s + r1;
    out[4] = e0 - e1;
    out[5] = r1 + r2;
    out[6] = u;
    out[7] = r2;
}

// Eight-point Lee transform of one row; X4 comes out sqrt(2) times the cosine sum.
void RowStage(const int32_t x[8], int32_t out[8]) {
    const int32_t a0 = x[0] + x[7] - 4096;
    const int32_t a1 = x[1] + x[6] - 4096;
    const int32_t a2 = x[2] + x[5] - 4096;
    const int32_t a3 = x[3] + x[4] - 4096;
    const int32_t c0 = R15(Mul(2 * (x[0] - x[7]), 8352));
    const int32_t c1 = R15(Mul(2 * (x[1] - x[6]), 9852));
    const int32_t c2 = R15(Mul(2 * (x[2] - x[5]), 14745));
    const int32_t c3 = R15(Mul(4 * (x[3] - x[4]), 20995));
    const int32_t e0 = a0 + a3;
    const int32_t e1 = a1 + a2;
    const int32_t b0 = R15(Mul(a0 - a3, 17734));
    const int32_t b1 = R15(Mul(2 * (a1 - a2), 21407));
    const int32_t p0 = c0 + c3;
    const int32_t p1 = c1 + c2;
    const int32_t q0 = R15(Mul(c0 - c3, 17734));
    const int32_t q1 = R15(Mul(2 * (c1 - c2), 21407));
    FinishEightPoint(e0, e1, b0, b1, p0, p1, q0, q1, out);
}

// Row stage of all eight rows: rows[r][h] = X_h of row r.
void RowStageBlock(const int16_t* samples, int32_t rowStride, int32_t rows[8][8]) {
    for (int r = 0; r < 8; ++r) {
        const int16_t* line = samples + static_cast<ptrdiff_t>(r) * rowStride;
        int32_t x[8];
        for (int c = 0; c < 8; ++c) x[c] = line[c];
        RowStage(x, rows[r]);
    }
}

// 8x8 column stage of column h, on values a quarter of the row stage's.
void ColumnStage88(const int32_t y[8], int32_t t[8]) {
    const int32_t a0 = (y[0] + y[7]) >> 2;
    const int32_t a1 = (y[1] + y[6]) >> 2;
    const int32_t a2 = (y[2] + y[5]) >> 2;
    const int32_t a3 = (y[3] + y[4]) >> 2;
    const int32_t c0 = R16(Mul(y[0] - y[7], 8352));
    const int32_t c1 = R16(Mul(y[1] - y[6], 9852));
    const int32_t c2 = R16(Mul(y[2] - y[5], 14745));
    const int32_t c3 = R16(Mul(2 * (y[3] - y[4]), 20995));
    const int32_t e0 = a0 + a3;
    const int32_t e1 = a1 + a2;
    const int32_t b0 = R14(Mul(a0 - a3, 8867));
    const int32_t b1 = R14(Mul(a1 - a2, 21407));
    const int32_t p0 = c0 + c3;
    const int32_t p1 = c1 + c2;
    const int32_t q0 = R14(Mul(c0 - c3, 8867));
    const int32_t q1 = R14(Mul(c1 - c2, 21407));
    FinishEightPoint(e0, e1, b0, b1, p0, p1, q0, q1, t);
}

// Four-point stage over one field's four lines (r0..r3) of one column.
void FieldStage(int32_t r0, int32_t r1, int32_t r2, int32_t r3, int32_t f[4]) {
    const int32_t a0 = (r0 + r3) >> 1;
    const int32_t a1 = (r1 + r2) >> 1;
    const int32_t b0 = R15(Mul((r0 - r3 + 1) >> 1, 17734));
    const int32_t b1 = R15(Mul(r1 - r2, 21407));
    const int32_t f3 = R15(Mul(b0 - b1, 23170));
    f[0] = a0 + a1;
    f[1] = b0 + b1 + f3;
    f[2] = a0 - a1;
    f[3] = f3;
}

int16_t Weigh(int64_t value, int32_t weight, int shift) {
    const int64_t rounded = (value * weight + (int64_t{1} << (shift - 1))) >> shift;
    return static_cast<int16_t>(rounded);
}

}  // namespace

uint32_t CountBigCoefficients(const int16_t* coefficients) {
    // |c| > 255 as one unsigned compare, a form the compiler turns into vector code.
    uint32_t count = 0;
    for (int p = 1; p < 64; ++p) {
        count += static_cast<uint16_t>(coefficients[p] + 255) > 510 ? 1u : 0u;
    }
    return count;
}

uint32_t MeasureDctMode(const int16_t* samples, uint32_t* activity) {
    int32_t sumEven = 0;
    int32_t sumOdd = 0;
    int32_t squares = 0;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const uint32_t s = static_cast<uint16_t>(samples[8 * r + c]);
            const int32_t v = static_cast<int32_t>(((s + 8) >> 4) & 255u);
            ((r & 1) ? sumOdd : sumEven) += v;
            squares += v * v;
        }
    }
    const int32_t total = sumEven + sumOdd;
    const int32_t difference = sumEven - sumOdd;
    const int32_t e = squares - (total * total) / 64;
    const int32_t d = (difference * difference) / 64;
    *activity = static_cast<uint32_t>(e);
    const float ratio = e == 0 ? 0.0f : static_cast<float>(d) / static_cast<float>(e);
    return static_cast<double>(ratio) >= 0.05 ? 1u : 0u;
}

void ForwardDCT88(const int16_t* samples, int32_t rowStride, int16_t* coefficients) {
    int32_t rows[8][8];
    RowStageBlock(samples, rowStride, rows);
    int16_t natural[64];
    for (int h = 0; h < 8; ++h) {
        int32_t y[8];
        int32_t t[8];
        for (int v = 0; v < 8; ++v) y[v] = rows[v][h];
        ColumnStage88(y, t);
        for (int v = 0; v < 8; ++v) natural[8 * v + h] = Weigh(t[v], kForwardWeights[v][h], 19);
    }
    for (int p = 0; p < 64; ++p) coefficients[p] = natural[kScanOrder88[p]];
}

void ForwardDCT248(const int16_t* samples, int32_t rowStride, int16_t* coefficients) {
    int32_t rows[8][8];
    RowStageBlock(samples, rowStride, rows);
    int16_t natural[64];  // S(u, h) at 8u + h, D(u, h) at 32 + 8u + h
    for (int h = 0; h < 8; ++h) {
        int32_t f[4];
        int32_t g[4];
        FieldStage(rows[0][h], rows[2][h], rows[4][h], rows[6][h], f);
        FieldStage(rows[1][h], rows[3][h], rows[5][h], rows[7][h], g);
        for (int u = 0; u < 4; ++u) {
            const int64_t sum = int64_t{f[u]} + g[u];
            const int64_t difference = int64_t{f[u]} - g[u];
            const int32_t weight = kForwardWeights[2 * u][h];
            const int32_t differenceWeight = (u == 0 && h == 0) ? kForwardWeightD00 : weight;
            natural[8 * u + h] = Weigh(sum, weight, 20);
            natural[32 + 8 * u + h] = Weigh(difference, differenceWeight, 20);
        }
    }
    for (int p = 0; p < 64; ++p) coefficients[p] = natural[kScanOrder248[p]];
}

void PrefetchMacroblockFetch(const uint8_t* raster, const KernelContext& c, const MacroblockLocation& location,
                             int32_t lineStep, int32_t pixelShift) {
    if (c.encFormat == nullptr || c.encFormat->componentType != 1 || c.encDirectSource != 0) return;
    const uintptr_t source = reinterpret_cast<uintptr_t>(raster) +
                             static_cast<uintptr_t>(static_cast<int64_t>(location.y) * lineStep +
                                                    (static_cast<int64_t>(location.x) << (pixelShift & 31)));
    PrefetchMacroblockLines(source, c.encLineOffsets, c.enc422 != 0, c.enc411 != 0, location, pixelShift);
}

void PrefetchMacroblockLines(uintptr_t origin, const int32_t* lineOffsets, bool is422, bool is411,
                             const MacroblockLocation& location, int32_t pixelShift) {
    const MacroblockHintSpan span = MacroblockHintSpanOf(is422, is411, location, pixelShift);
    for (int j = 0; j < span.lines; ++j) {
        const uintptr_t line = origin + static_cast<uintptr_t>(KernelOffset(lineOffsets[j]));
        _mm_prefetch(reinterpret_cast<const char*>(line), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(line + span.lastByte), _MM_HINT_T0);
    }
}

int32_t FetchAndForwardDCT(const uint8_t* raster, KernelContext* context,
                           const MacroblockLocation* locations, int16_t* coefficients,
                           uint32_t* dctModes, uint32_t* bigCoefficientCounts,
                           uint32_t* blockActivities, int32_t lineStep, int32_t pixelShift,
                           int32_t blocksPerMacroblock, uint8_t* bigCoefficientFlags,
                           int32_t singleMacroblock, CDCTInputFormatter* formatter,
                           uint32_t* blockClassHints, uint32_t* bigCoefficientMask) {
    KernelContext& c = *context;
    const int macroblocks = singleMacroblock != 0 ? 1 : 5;
    // Blocks transformed per macroblock; the formatter fills at most six slots.
    const int lastBlock = c.encLastBlock < kMaxMacroblockBlocks - 1 ? c.encLastBlock
                                                                    : kMaxMacroblockBlocks - 1;
    int16_t* out = coefficients;

    for (int m = 0; m < macroblocks; ++m) {
        BlockPlacementRecord record;
        const uint8_t* source =
            PrepareMacroblockFetch(raster, context, locations[m], lineStep, pixelShift, &record);
        if (formatter == nullptr) return kFormatterNullPointer;
        const FormatterResult fetched = formatter->FormatBlocks(source, &c.blocks[0][0], 0, 1, &record);
        if (FormatterRefused(fetched)) return fetched;

        for (int slot = 0; slot < kMaxMacroblockBlocks; ++slot) {
            for (int i = 0; i < kKernelSlotSamples; ++i) {
                c.blocks[slot][i] = static_cast<int16_t>(c.blocks[slot][i] * 16);
            }
        }

        for (int k = 0; k <= lastBlock; ++k) {
            const ptrdiff_t b = static_cast<ptrdiff_t>(m) * blocksPerMacroblock + k;
            uint32_t mode;
            if (c.encFixedDctMode != 0) {
                mode = c.encForce248 != 0 ? 1u : 0u;
            } else if (c.encForce248 != 0) {
                mode = 1;
            } else {
                uint32_t activity = 0;
                mode = MeasureDctMode(c.blocks[k], &activity);
                blockActivities[b] = activity;
            }
            if (mode != 0) {
                ForwardDCT248(c.blocks[k], 8, out);
            } else {
                ForwardDCT88(c.blocks[k], 8, out);
            }
            bigCoefficientCounts[2 * b] = CountBigCoefficients(out);
            dctModes[b] = mode;
            out += 64;
        }
    }
    return kFormatterOk;
}

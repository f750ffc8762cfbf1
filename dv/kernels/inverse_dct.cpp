// Portable inverse transform and store: the blocks of one decoded macroblock are de-weighted,
// inverse-transformed (8x8 or 2-4-8), decimated to the output scale, stored into their slots of
// the block area and handed to the output formatter. One routine serves the full, half and
// quarter size entries; it reads the scale from the raster format.
//
// The transforms compute with rounded Q15 products; products are formed in 64 bits so that
// coefficients beyond DV's range cannot overflow.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "formatters/formatter.h"

const uint8_t kInversePlacement88[64] = {
    0,  4,  32, 16, 36, 2,  6,  34, 20, 48, 8,  52, 18, 38, 1,  5,
    33, 22, 50, 12, 40, 24, 44, 10, 54, 17, 37, 3,  7,  35, 21, 49,
    14, 42, 28, 56, 60, 26, 46, 9,  53, 19, 39, 23, 51, 13, 41, 30,
    58, 62, 25, 45, 11, 55, 15, 43, 29, 57, 61, 27, 47, 31, 59, 63,
};

const uint8_t kInversePlacement248[64] = {
    0,  32, 4,  36, 16, 48, 2,  34, 20, 52, 8,  40, 24, 56, 12, 44,
    18, 50, 6,  38, 1,  33, 22, 54, 10, 42, 28, 60, 26, 58, 14, 46,
    17, 49, 5,  37, 3,  35, 21, 53, 9,  41, 30, 62, 25, 57, 13, 45,
    19, 51, 7,  39, 23, 55, 11, 43, 29, 61, 27, 59, 15, 47, 31, 63,
};

namespace {

// Bit-reversed frequency order of the working rows and columns.
constexpr int kBitReversed8[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kBitReversed4[4] = {0, 2, 1, 3};

struct InverseWeightTable {
    int32_t p[8][8];
};

// P(v, h) = round(8192 k(v) k(h) / W(v, h)) with the DV weights W; no entry lies near a half.
InverseWeightTable BuildInverseWeights() {
    const double pi = 3.14159265358979323846;
    double cosine[8];
    for (int k = 0; k < 8; ++k) cosine[k] = std::cos(k * pi / 16.0);
    const double w[8] = {
        1.0,
        cosine[4] / (4.0 * cosine[7] * cosine[2]),
        cosine[4] / (2.0 * cosine[6]),
        1.0 / (2.0 * cosine[5]),
        7.0 / 8.0,
        cosine[4] / cosine[3],
        cosine[4] / cosine[2],
        cosine[4] / cosine[1],
    };
    const double invSqrt2 = 1.0 / std::sqrt(2.0);
    InverseWeightTable table{};
    for (int v = 0; v < 8; ++v) {
        for (int h = 0; h < 8; ++h) {
            const double kv = (v == 0 || v == 4) ? invSqrt2 : 1.0;
            const double kh = (h == 0 || h == 4) ? invSqrt2 : 1.0;
            const double weight = (v == 0 && h == 0) ? 0.25 : w[v] * w[h] / 2.0;
            table.p[v][h] = static_cast<int32_t>(std::lround(8192.0 * kv * kh / weight));
        }
    }
    return table;
}

int64_t R15(int64_t v) { return (v + 16384) >> 15; }

// Eight-point inverse (transposed Lee flow): inputs by frequency, outputs by position.
// roundK3 selects the rounded k3 product of the 2-4-8 row stage.
void Inverse8(const int64_t z[8], int64_t offset, bool roundK3, int64_t out[8]) {
    const int64_t m = R15((z[6] + z[2]) * 23170);
    const int64_t p = R15((z[2] + m) * 17734);
    const int64_t q = R15(2 * (z[2] - m) * 21407);
    const int64_t e0 = z[0] + z[4] + offset + p;
    const int64_t e3 = z[0] + z[4] + offset - p;
    const int64_t e1 = z[0] - z[4] + offset + q;
    const int64_t e2 = z[0] - z[4] + offset - q;
    const int64_t a = z[3] + z[1];
    const int64_t t2 = R15((z[7] + z[5] + a) * 23170);
    const int64_t t1 = R15((z[5] + z[3]) * 23170);
    const int64_t o0 = z[1] + t1;
    const int64_t o1 = z[1] - t1;
    const int64_t o2 = R15((a + t2) * 17734);
    const int64_t zz = R15(2 * (a - t2) * 21407);
    const int64_t k0 = R15(2 * (o0 + o2) * 8352);
    const int64_t k1 = R15((zz + o1) * 19704);
    const int64_t k2 = R15((2 * o1 - 2 * zz) * 14745);
    const int64_t k3 = roundK3 ? R15((o0 - o2) * 83980) : ((o0 - o2) * 83980) >> 15;
    out[0] = e0 + k0;
    out[1] = e1 + k1;
    out[2] = e2 + k2;
    out[3] = e3 + k3;
    out[4] = e3 - k3;
    out[5] = e2 - k2;
    out[6] = e1 - k1;
    out[7] = e0 - k0;
}

// Four-point inverse: inputs by frequency, outputs by position.
void Inverse4(const int64_t y[4], int64_t offset, int64_t out[4]) {
    const int64_t m = R15((y[3] + y[1]) * 23170);
    const int64_t p = R15((y[1] + m) * 17734);
    const int64_t q = R15(2 * (y[1] - m) * 21407);
    out[0] = y[0] + y[2] + offset + p;
    out[1] = y[0] - y[2] + offset + q;
    out[2] = y[0] - y[2] + offset - q;
    out[3] = y[0] + y[2] + offset - p;
}

constexpr int64_t kLevelOffset = 8224;  // 128 x 64 + 32: level offset and half a unit

// Decimates the reconstructed block (pixel[row][column], six fraction bits) to the block's
// output scale and stores it into its slot: luma clipped and cleared of its fraction bits,
// chroma as computed. A macroblock has six blocks: a later index stores nothing.
void StoreBlock(const int64_t pixel[8][8], uint32_t blockIndex, KernelContext* context) {
    if (blockIndex >= kMaxMacroblockBlocks) return;
    const KernelContext& c = *context;
    const uint32_t resolution = c.decFormat->resolution;
    const int scale = resolution == 1 ? 1 : (resolution == 2 ? 2 : 4);
    const bool chroma = blockIndex >= 4;

    int blockScale = scale;
    if (chroma && scale > 1 && c.dec420 == 0) blockScale = scale / 2;
    const int columns = 8 / blockScale;
    int rowStep = scale;
    if (scale == 4 && chroma && c.dec420 != 0) rowStep = 2;
    const int firstRow =
        scale == 1 ? 0 : (c.decFormat->bufferFieldOrder == 32 ? 0 : 1);

    const uint32_t slot = (blockIndex == 5 && (c.dec411 != 0 || c.dec420 != 0)) ? 6 : blockIndex;
    int16_t* out = context->blocks[slot];
    const int64_t lumaMax = c.decGapLayout != 0 ? 254 : 255;

    int j = 0;
    for (int row = firstRow; row < 8; row += rowStep, ++j) {
        for (int col = 0; col < columns; ++col) {
            const int64_t y = pixel[row][col * blockScale];
            int16_t sample;
            if (!chroma) {
                int64_t v = y >> 6;
                v = v < 0 ? 0 : (v > lumaMax ? lumaMax : v);
                sample = static_cast<int16_t>(v * 64);
            } else {
                sample = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(y)));
            }
            out[j * columns + col] = sample;
        }
    }
}

}  // namespace

const int32_t (&InverseWeights())[8][8] {
    static const InverseWeightTable table = BuildInverseWeights();
    return table.p;
}

void InverseDCT88(const int16_t* working, uint32_t blockIndex, KernelContext* context) {
    const int32_t (&weights)[8][8] = InverseWeights();
    // Row stage: for every vertical frequency v, over the prescaled C(v, 0..7).
    int64_t rows[8][8];  // rows[v][x]
    for (int v = 0; v < 8; ++v) {
        int64_t z[8];
        for (int h = 0; h < 8; ++h) {
            const int64_t x = working[8 * kBitReversed8[v] + kBitReversed8[h]];
            z[h] = R15(x * weights[v][h]);
        }
        Inverse8(z, 0, false, rows[v]);
    }
    // Column stage, with the level offset.
    int64_t pixel[8][8];
    for (int x = 0; x < 8; ++x) {
        int64_t z[8];
        int64_t out[8];
        for (int v = 0; v < 8; ++v) z[v] = rows[v][x];
        Inverse8(z, kLevelOffset, false, out);
        for (int r = 0; r < 8; ++r) pixel[r][x] = out[r];
    }
    StoreBlock(pixel, blockIndex, context);
}

void InverseDCT248(const int16_t* working, uint32_t blockIndex, KernelContext* context) {
    const int32_t (&weights)[8][8] = InverseWeights();
    // Row stage over S(u, .) (rows 0..3 here) and D(u, .) (rows 4..7), rounded k3.
    int64_t rows[8][8];
    for (int i = 0; i < 8; ++i) {
        const int u = i & 3;
        const bool difference = i >= 4;
        const int workingRow = (difference ? 4 : 0) + kBitReversed4[u];
        int64_t z[8];
        for (int h = 0; h < 8; ++h) {
            const int64_t x = working[8 * workingRow + kBitReversed8[h]];
            const int32_t weight =
                (difference && u == 0 && h == 0) ? kInverseWeightD00 : weights[2 * u][h];
            z[h] = R15(x * weight);
        }
        Inverse8(z, 0, true, rows[i]);
    }
    // Vertical stage: sums give F with the level offset, differences give G.
    int64_t pixel[8][8];
    for (int x = 0; x < 8; ++x) {
        const int64_t s[4] = {rows[0][x], rows[1][x], rows[2][x], rows[3][x]};
        const int64_t d[4] = {rows[4][x], rows[5][x], rows[6][x], rows[7][x]};
        int64_t f[4];
        int64_t g[4];
        Inverse4(s, kLevelOffset, f);
        Inverse4(d, 0, g);
        for (int j = 0; j < 4; ++j) {
            pixel[2 * j][x] = f[j] + g[j];
            pixel[2 * j + 1][x] = f[j] - g[j];
        }
    }
    StoreBlock(pixel, blockIndex, context);
}

int32_t InverseDCTAndStore(int16_t* coefficients, KernelContext* context, uint8_t* destination,
                           uint32_t dctModes, int64_t edge, CDCTOutputFormatter* formatter,
                           BlockPlacementRecord* record) {
    KernelContext& c = *context;
    if (c.decLastBlock >= 0) {
        // A macroblock has at most six blocks; their slots lie inside the block area.
        const int lastBlock = c.decLastBlock < kMaxMacroblockBlocks - 1
                                  ? c.decLastBlock
                                  : kMaxMacroblockBlocks - 1;
        for (int k = 0; k <= lastBlock; ++k) {
            const int16_t* block = coefficients + 64 * k;
            const bool mode248 = ((dctModes >> k) & 1u) != 0;
            const uint8_t* placement = mode248 ? kInversePlacement248 : kInversePlacement88;
            int16_t working[64];
            for (int p = 0; p < 64; ++p) working[placement[p]] = block[p];
            if (mode248) {
                InverseDCT248(working, static_cast<uint32_t>(k), context);
            } else {
                InverseDCT88(working, static_cast<uint32_t>(k), context);
            }
        }
    }
    if (formatter == nullptr) return kFormatterNullPointer;
    return formatter->FormatBlocks(&c.blocks[0][0], destination, 0, 1, record);
}

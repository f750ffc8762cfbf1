// SIMD inverse transform and store at full size (two-sample and four-sample component
// orders) and the four-sample half-size routine that writes RGB pixels itself.
//
// Every value is a signed 16-bit lane: sums wrap, products are floored high halves (or the
// saturated X15/X14 forms), and only the final clamps saturate. Chroma blocks of 4:2:0 and
// 4:1:1 are stored in paired-row order, which the optimised output formatters read back.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/simd_lanes.h"
#include "formatters/formatter.h"

using namespace simd_lanes;

namespace inverse_simd {

const Tables& GetTables() {
    static const Tables tables = [] {
        Tables t{};
        for (int p = 0; p < 64; ++p) {
            const int i88 = kScanOrder88[p];
            t.gather88[p] = static_cast<uint8_t>((i88 & 7) * 8 + (i88 >> 3));
            const int i248 = kScanOrder248[p];
            t.gather248[p] = static_cast<uint8_t>((i248 & 7) * 8 + (i248 >> 3));
        }
        const int32_t (&p)[8][8] = InverseWeights();
        static constexpr int16_t kHalfLumaColumn2[8] = {8867, 12785, 13573, 13933,
                                                        10134, 14745, 16384, 17393};
        for (int h = 0; h < 8; ++h) {
            for (int i = 0; i < 8; ++i) {
                t.weights88[h][i] = static_cast<int16_t>(p[i][h]);
                const int u = i & 3;
                t.weights248[h][i] = static_cast<int16_t>(p[2 * u][h]);
                const int16_t pl88 = h == 2 ? kHalfLumaColumn2[i] : static_cast<int16_t>(p[i][h]);
                const int16_t pl248 =
                    h == 2 ? kHalfLumaColumn2[2 * u] : static_cast<int16_t>(p[2 * u][h]);
                t.halfLuma88[h][i] = pl88;
                t.halfLuma248[h][i] = pl248;
            }
        }
        t.weights248[0][4] = static_cast<int16_t>(kInverseWeightD00);
        t.halfLuma248[0][4] = static_cast<int16_t>(kInverseWeightD00);
        return t;
    }();
    return tables;
}

void GatherTransposed(const int16_t* coefficients, bool mode248, int16_t out[64]) {
    const Tables& t = GetTables();
    const uint8_t* gather = mode248 ? t.gather248 : t.gather88;
    for (int p = 0; p < 64; ++p) out[gather[p]] = coefficients[p];
}

}  // namespace inverse_simd

namespace simd_lanes {

void InverseTransformFull(const int16_t* coefficients, bool mode248, int16_t offset, V lines[8]) {
    const inverse_simd::Tables& t = inverse_simd::GetTables();
    alignas(16) int16_t working[64];
    inverse_simd::GatherTransposed(coefficients, mode248, working);
    const int16_t(&weights)[8][8] = mode248 ? t.weights248 : t.weights88;
    V z[8];
    for (int h = 0; h < 8; ++h) {
        z[h] = Shl(HiV(Load(working + 8 * h), Load(weights[h])), 1);
    }
    V rows[8];
    Inverse8(z, mode248 ? kRow248 : kRow88Full, rows);
    const V levelOffset = _mm_setr_epi16(offset, 0, 0, 0, 0, 0, 0, 0);
    for (int x = 0; x < 8; ++x) rows[x] = Add(rows[x], levelOffset);
    Transpose8(rows);
    if (mode248) {
        Vertical248(rows, kX15, lines);
    } else {
        Inverse8(rows, kColumnA, lines);
    }
}

}  // namespace simd_lanes

namespace {

// Luma-style store: clamp to 0..limit, keep or clear the six fraction bits; natural order.
void StoreNatural(int16_t* slot, const V lines[8], int16_t limit, bool clearFraction) {
    const V mask = Set(static_cast<int16_t>(clearFraction ? ~63 : -1));
    for (int r = 0; r < 8; ++r) Store(slot + 8 * r, _mm_and_si128(Clamp(lines[r], 0, limit), mask));
}

// Chroma store of 4:2:0 and 4:1:1: clamp, fraction bits kept, paired-row order (slot row r:
// picture row r | row 7 - r, columns 0-3; slot row 4 + r: the same rows, columns 4-7).
void StorePaired(int16_t* slot, const V lines[8], int16_t limit) {
    V c[8];
    for (int r = 0; r < 8; ++r) c[r] = Clamp(lines[r], 0, limit);
    for (int r = 0; r < 4; ++r) {
        Store(slot + 8 * r, _mm_unpacklo_epi64(c[r], c[7 - r]));
        Store(slot + 8 * (4 + r), _mm_unpackhi_epi64(c[r], c[7 - r]));
    }
}

int LastBlock(const KernelContext& c) {
    return c.decLastBlock < kMaxMacroblockBlocks - 1 ? c.decLastBlock : kMaxMacroblockBlocks - 1;
}

int32_t FullSize(int16_t* coefficients, KernelContext* context, uint8_t* destination,
                 uint32_t dctModes, CDCTOutputFormatter* formatter, BlockPlacementRecord* record,
                 bool wide) {
    KernelContext& c = *context;
    if (c.decLastBlock >= 0) {
        const int16_t offset = wide ? 8192 : 8224;
        const int16_t limit = (!wide && c.decGapLayout != 0) ? 16256 : 16320;
        const int lastBlock = LastBlock(c);
        for (int k = 0; k <= lastBlock; ++k) {
            V lines[8];
            InverseTransformFull(coefficients + 64 * k, ((dctModes >> k) & 1u) != 0, offset, lines);
            if (k < 4) {
                StoreNatural(c.blocks[k], lines, limit, !wide);
            } else {
                StorePaired(c.blocks[4 + 2 * (k - 4)], lines, limit);
            }
        }
    }
    if (formatter == nullptr) return kFormatterNullPointer;
    return formatter->FormatBlocks(&c.blocks[0][0], destination, 0, 1, record);
}

}  // namespace

int32_t InverseDCTAndStore_MMX(int16_t* coefficients, KernelContext* context,
                               uint8_t* destination, uint32_t dctModes, int64_t,
                               CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize(coefficients, context, destination, dctModes, formatter, record, false);
}

int32_t InverseDCTAndStoreWide_MMX(int16_t* coefficients, KernelContext* context,
                                   uint8_t* destination, uint32_t dctModes, int64_t,
                                   CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize(coefficients, context, destination, dctModes, formatter, record, true);
}

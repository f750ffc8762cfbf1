// SIMD inverse transform and store at half and quarter size. Only the frequencies and output
// positions that the reduced picture needs are evaluated: luma from the four lowest horizontal
// frequencies, one field's lines, chroma at the kept columns; 16-bit wrapping lanes with
// floored products throughout.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "dv/kernels/half_size_rows.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/simd_lanes.h"
#include "formatters/formatter.h"

using namespace simd_lanes;

namespace simd_lanes {

// Each gathered vector holds one horizontal frequency with the eight working rows in its lanes, so
// a single pass of the row stage serves all eight rows. The transpose then turns lanes into
// vectors for the column stage. For luma only lanes 0-3 of the results carry picture columns.
// column88 has no effect on a 2-4-8 block, and the coefficients are only read.
void InverseTransformReduced(const int16_t* coefficients, bool mode248, bool luma,
                             const InverseForms& column88, bool oddField, V lines[4]) {
    const inverse_simd::Tables& t = inverse_simd::GetTables();
    V working[8];
    inverse_simd::GatherWorkingRows(coefficients, mode248, working);
    V rows[8];
    if (luma) {
        // The half-luma tables equal the full ones except at horizontal frequency 2, where
        // GetTables substitutes its own column.
        const int16_t(&weights)[8][8] = mode248 ? t.halfLuma248 : t.halfLuma88;
        V z[4];
        // The high half is floored before it is doubled, so z is always even: a DC of 100 with
        // weight 16384 gives 25, then 50.
        for (int h = 0; h < 4; ++h) z[h] = Shl(HiV(working[h], Load(weights[h])), 1);
        Inverse4(z, mode248 ? Form{1, 0} : Form{0, 1}, rows);
        // The transpose reads eight vectors, so the four that the four-point stage leaves unset
        // must be zeroed.
        for (int x = 4; x < 8; ++x) rows[x] = Zero();
    } else {
        const int16_t(&weights)[8][8] = mode248 ? t.weights248 : t.weights88;
        V z[8];
        for (int h = 0; h < 8; ++h) z[h] = Shl(HiV(working[h], Load(weights[h])), 1);
        Inverse8(z, mode248 ? kRow248 : kRow88Chroma, rows);
    }
    // 8224 is 128 x 64 plus 32, half a unit of the six fraction bits. Placed in lane 0 before the
    // transpose, it lands in the first column-stage input and so reaches every line. An all-zero
    // block gives 8224 throughout, which is 128 after the shift by 6.
    const V levelOffset = _mm_setr_epi16(8224, 0, 0, 0, 0, 0, 0, 0);
    for (int x = 0; x < 8; ++x) rows[x] = Add(rows[x], levelOffset);
    Transpose8(rows);
    V all[8];
    if (mode248) {
        Vertical248(rows, Form{0, 1}, all);
    } else {
        Inverse8(rows, column88, all);
    }
    const int first = oddField ? 1 : 0;
    for (int j = 0; j < 4; ++j) lines[j] = all[first + 2 * j];
}

}  // namespace simd_lanes

namespace {

// 64 x clamp(y >> 6, 0, 255).
V ToSample(V y) { return _mm_and_si128(Clamp(y, 0, 16320), Set(static_cast<int16_t>(~63))); }
// clamp(y >> 6, 0, 255).
V ToByteLanes(V y) { return Clamp(Sar(y, 6), 0, 255); }

// Lanes 0, 2, 4, 6 moved to lanes 0-3.
V EvenLanes(V v) {
    // The lanes go from 0 1 2 3 4 5 6 7 to 0 2 1 3 4 6 5 7 after the two word shuffles, and to 0 2
    // 4 6 1 3 5 7 after the doubleword shuffle. The odd lanes end up in the upper half.
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
}

struct Layout {
    int lumaBlocks;  // blocks 0..lumaBlocks-1 are luma
    int lastBlock;   // last block transformed
};

// Both counts are capped so that indexing by block stays within one macroblock. The luma loops run
// to lumaBlocks without consulting lastBlock; a lastBlock below lumaBlocks just leaves the chroma
// loops empty.
Layout BlockLayout(const KernelContext& c) {
    Layout l;
    l.lastBlock = c.decLastBlock < kMaxMacroblockBlocks - 1 ? c.decLastBlock : kMaxMacroblockBlocks - 1;
    l.lumaBlocks = c.decLumaBlocks < 4u ? static_cast<int>(c.decLumaBlocks) : 4;
    return l;
}

bool Mode(uint32_t dctModes, int k) { return ((dctModes >> k) & 1u) != 0; }

// The blocks are already stored when this runs, so a null formatter still leaves the block area
// updated. Otherwise the formatter's own result is returned.
int32_t HandOn(KernelContext& c, uint8_t* destination, CDCTOutputFormatter* formatter,
               BlockPlacementRecord* record) {
    if (formatter == nullptr) return kFormatterNullPointer;
    return formatter->FormatBlocks(&c.blocks[0][0], destination, 0, 1, record);
}

// evenColumns: keep lanes 0, 2, 4, 6 (chroma kept at every second column).
void LinesToBytes(const V lines[4], bool evenColumns, ByteBlock* out) {
    for (int j = 0; j < 4; ++j) {
        V b = ToByteLanes(lines[j]);
        if (evenColumns) b = EvenLanes(b);
        alignas(16) int16_t s[8];
        _mm_store_si128(reinterpret_cast<V*>(s), b);
        // The lanes were clamped to 0..255, so the narrowing loses nothing.
        for (int i = 0; i < 8; ++i) out->v[j][i] = static_cast<uint8_t>(s[i]);
    }
}

}  // namespace

namespace simd_lanes {

// Reduced-size bytes of every block of the macroblock (column-stage form A throughout).
void HalfSizeByteBlocks(const int16_t* coefficients, const KernelContext& c, uint32_t dctModes,
                        ByteBlock bytes[kMaxMacroblockBlocks]) {
    const Layout l = BlockLayout(c);
    const bool odd = c.decFieldOrder16 != 0;
    // Blocks that the loops below do not reach stay zero instead of holding stack contents.
    std::memset(bytes, 0, sizeof(ByteBlock) * kMaxMacroblockBlocks);
    for (int k = 0; k < l.lumaBlocks; ++k) {
        V lines[4];
        InverseTransformReduced(coefficients + 64 * k, Mode(dctModes, k), true, kColumnA, odd, lines);
        LinesToBytes(lines, false, &bytes[k]);  // lanes 0-3: half-size columns
    }
    for (int k = l.lumaBlocks; k <= l.lastBlock; ++k) {
        V lines[4];
        InverseTransformReduced(coefficients + 64 * k, Mode(dctModes, k), false, kColumnA, odd, lines);
        // With the flag clear, bytes 0-3 of each line are columns 0, 2, 4 and 6; with it set, all
        // eight columns stay in order.
        LinesToBytes(lines, c.decBlockFlagX[k] == 0, &bytes[k]);
    }
}

}  // namespace simd_lanes

// Each slot receives a packed 4x4 block, two lines per store. The luma slot number is the block
// number, while chroma slots are counted separately because a split block fills two.
int32_t InverseDCTAndStoreHalf_SSE2(int16_t* coefficients, KernelContext* context,
                                    uint8_t* destination, uint32_t dctModes, int64_t,
                                    CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    KernelContext& c = *context;
    const Layout l = BlockLayout(c);
    const bool odd = c.decFieldOrder16 != 0;
    for (int k = 0; k < l.lumaBlocks; ++k) {
        V lines[4];
        InverseTransformReduced(coefficients + 64 * k, Mode(dctModes, k), true, kColumnB, odd, lines);
        for (int j = 0; j < 4; ++j) lines[j] = ToSample(lines[j]);
        Store(c.blocks[k], _mm_unpacklo_epi64(lines[0], lines[1]));
        Store(c.blocks[k] + 8, _mm_unpacklo_epi64(lines[2], lines[3]));
    }
    // With four luma blocks and both chroma blocks split, block 4 fills slots 4 and 5 and block 5
    // fills slots 6 and 7; unsplit, they take slots 4 and 5.
    int slot = l.lumaBlocks;
    for (int k = l.lumaBlocks; k <= l.lastBlock; ++k) {
        const bool split = c.decBlockFlagX[k] != 0;
        V lines[4];
        InverseTransformReduced(coefficients + 64 * k, Mode(dctModes, k), false,
                                split ? kColumnA : kColumnB, odd, lines);
        for (int j = 0; j < 4; ++j) lines[j] = ToSample(lines[j]);
        // A split block keeps its eight columns: columns 0-3 go to the first slot and columns 4-7
        // to the next. Each slot is checked on its own, so one past the block area is skipped.
        if (split) {
            if (slot < kKernelSlots) {
                Store(c.blocks[slot], _mm_unpacklo_epi64(lines[0], lines[1]));
                Store(c.blocks[slot] + 8, _mm_unpacklo_epi64(lines[2], lines[3]));
            }
            if (slot + 1 < kKernelSlots) {
                Store(c.blocks[slot + 1], _mm_unpackhi_epi64(lines[0], lines[1]));
                Store(c.blocks[slot + 1] + 8, _mm_unpackhi_epi64(lines[2], lines[3]));
            }
            slot += 2;
        } else {
            if (slot < kKernelSlots) {
                for (int j = 0; j < 4; ++j) lines[j] = EvenLanes(lines[j]);
                Store(c.blocks[slot], _mm_unpacklo_epi64(lines[0], lines[1]));
                Store(c.blocks[slot] + 8, _mm_unpacklo_epi64(lines[2], lines[3]));
            }
            slot += 1;
        }
    }
    return HandOn(c, destination, formatter, record);
}

// Luma is averaged down to 2x2 from the kept field's lines, while chroma is picked without
// averaging. Only the first four samples of a slot are written.
int32_t InverseDCTAndStoreQuarter_MMX(int16_t* coefficients, KernelContext* context,
                                      uint8_t* destination, uint32_t dctModes, int64_t,
                                      CDCTOutputFormatter* formatter,
                                      BlockPlacementRecord* record) {
    KernelContext& c = *context;
    const Layout l = BlockLayout(c);
    const bool odd = c.decFieldOrder16 != 0;
    // Halves round up at each of the two stages, so the result can exceed the rounded mean:
    // columns 10 and 11 over 10 and 10 give 10 and 11, then 11, where the mean is 10.25. Lines
    // must be averaged before columns to keep these values.
    auto avg = [](int a, int b) { return (a + b + 1) >> 1; };
    for (int k = 0; k < l.lumaBlocks; ++k) {
        V lines[4];
        InverseTransformReduced(coefficients + 64 * k, Mode(dctModes, k), true, kColumnA, odd, lines);
        alignas(16) int16_t n[4][8];
        for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<V*>(n[j]), ToByteLanes(lines[j]));
        int r[2][4];
        for (int j = 0; j < 4; ++j) {
            r[0][j] = avg(n[0][j], n[1][j]);
            r[1][j] = avg(n[2][j], n[3][j]);
        }
        for (int i = 0; i < 2; ++i) {
            c.blocks[k][2 * i] = static_cast<int16_t>(64 * avg(r[i][0], r[i][1]));
            c.blocks[k][2 * i + 1] = static_cast<int16_t>(64 * avg(r[i][2], r[i][3]));
        }
    }
    int slot = l.lumaBlocks;
    for (int k = l.lumaBlocks; k <= l.lastBlock; ++k) {
        V lines[4];
        InverseTransformReduced(coefficients + 64 * k, Mode(dctModes, k), false, kColumnA, odd, lines);
        alignas(16) int16_t s[4][8];
        for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<V*>(s[j]), ToSample(lines[j]));
        int16_t first[4];
        int16_t second[4];
        int slots = 2;
        // decBlockFlagX takes precedence over decBlockFlagY. It keeps four columns of two lines,
        // with the left pair in the first slot and the right pair in the second.
        if (c.decBlockFlagX[k] != 0) {
            const int16_t a[4] = {s[0][0], s[0][2], s[2][0], s[2][2]};
            const int16_t b[4] = {s[0][4], s[0][6], s[2][4], s[2][6]};
            std::memcpy(first, a, sizeof first);
            std::memcpy(second, b, sizeof second);
        } else if (c.decBlockFlagY[k] != 0) {
            // Here two columns of all four kept lines are used: the upper two lines fill the first
            // slot and the lower two the second.
            const int16_t a[4] = {s[0][0], s[0][4], s[1][0], s[1][4]};
            const int16_t b[4] = {s[2][0], s[2][4], s[3][0], s[3][4]};
            std::memcpy(first, a, sizeof first);
            std::memcpy(second, b, sizeof second);
        } else {
            const int16_t a[4] = {s[0][0], s[0][4], s[2][0], s[2][4]};
            std::memcpy(first, a, sizeof first);
            std::memset(second, 0, sizeof second);
            slots = 1;
        }
        if (slot < kKernelSlots) std::memcpy(c.blocks[slot], first, sizeof first);
        if (slots == 2 && slot + 1 < kKernelSlots) std::memcpy(c.blocks[slot + 1], second, sizeof second);
        slot += slots;
    }
    return HandOn(c, destination, formatter, record);
}

// The packed pixels go straight to the destination, so neither the block area nor the formatter is
// used and the result is always 0.
int32_t InverseDCTAndStoreHalf_MMX(int16_t* coefficients, KernelContext* context,
                                   uint8_t* destination, uint32_t dctModes, int64_t edge,
                                   CDCTOutputFormatter*, BlockPlacementRecord*) {
    KernelContext& c = *context;
    ByteBlock bytes[kMaxMacroblockBlocks];
    HalfSizeByteBlocks(coefficients, c, dctModes, bytes);
    const bool chromaFirst = c.decChromaFirstOrder != 0;

    // One output row: pixel pairs from luma bytes y (2 per pair) and chroma samples.
    auto writeRow = [&](int r, const uint8_t* y, const uint8_t* cbRow, const uint8_t* crRow, int pairs) {
        // Four bytes per pair leave room for at most 8 pairs, which is 16 pixels.
        uint8_t out[32];
        for (int m = 0; m < pairs; ++m) {
            uint8_t* p = out + 4 * m;
            if (chromaFirst) {
                p[0] = cbRow[m];
                p[1] = y[2 * m];
                p[2] = crRow[m];
                p[3] = y[2 * m + 1];
            } else {
                p[0] = y[2 * m];
                p[1] = cbRow[m];
                p[2] = y[2 * m + 1];
                p[3] = crRow[m];
            }
        }
        // Only the bytes of the requested pairs are copied, so a shorter row leaves the
        // destination beyond it untouched.
        std::memcpy(destination + KernelOffset(c.decLineOffsets[r]), out, static_cast<size_t>(4 * pairs));
    };
    ForEachHalfSizeRow(c, bytes, edge, writeRow);
    return 0;
}

// SIMD inverse transform and store at full size (two-sample and four-sample component
// orders) and the four-sample half-size routine that writes RGB pixels itself.
//
// Every value is a signed 16-bit lane: sums wrap, products are floored high halves (or the
// saturated X15/X14 forms), and only the final clamps saturate. Chroma blocks of 4:2:0 and
// 4:1:1 are stored in paired-row order, which the optimised output formatters read back.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "dv/kernels/coefficient_clear.h"
#include "dv/kernels/half_size_rows.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/simd_lanes.h"
#include "formatters/formatter.h"

using namespace simd_lanes;

namespace inverse_simd {

const Tables& GetTables() {
    static const Tables tables = [] {
        Tables t{};
        const int32_t (&p)[8][8] = InverseWeights();
        static constexpr int16_t kHalfLumaColumn2[8] = {8867, 12785, 13573, 13933,
                                                        10134, 14745, 16384, 17393};
        for (int h = 0; h < 8; ++h) {
            for (int i = 0; i < 8; ++i) {
                t.weights88[h][i] = static_cast<int16_t>(p[i][h]);
                t.weights88Pair[h][i] = static_cast<int16_t>(p[i & 3][h]);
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

namespace {

// Inserts the coefficients of scan positions 8g..8g+7 into their working rows. kLane -1: those
// of rows (horizontal frequencies) 0..kH-1 and working rows 0..kV-1 (a block known to have no
// other terms); 0 or 4: only those of working rows 0-3, kLane lanes on (a block within the
// lowest four frequencies both ways in lanes 0-3 or 4-7 of rows shared with another).
template <int kLane, int kH, int kV, int kPlace>
[[gnu::always_inline]] inline void InsertAt(const int16_t* coefficient, V rows[8]) {
    constexpr int h = kPlace >> 3;
    constexpr int v = kPlace & 7;
    if constexpr (kLane < 0) {
        if constexpr (h < kH && v < kV) rows[h] = _mm_insert_epi16(rows[h], *coefficient, v);
    } else if constexpr (v < 4) {
        rows[h] = _mm_insert_epi16(rows[h], *coefficient, v + kLane);
    }
}
template <bool kMode248, int g, int kLane, int kH, int kV, int... j>
[[gnu::always_inline]] inline void InsertScanGroup(const int16_t* coefficients, V rows[8],
                                                   std::integer_sequence<int, j...>) {
    (InsertAt<kLane, kH, kV, WorkingPlaceOf(kMode248, 8 * g + j)>(coefficients + 8 * g + j, rows), ...);
}

template <bool kMode248, int g, int kLane, int kH, int kV>
[[gnu::always_inline]] inline void InsertScanGroup(const int16_t* coefficients, V rows[8]) {
    InsertScanGroup<kMode248, g, kLane, kH, kV>(coefficients, rows, std::make_integer_sequence<int, 8>{});
}

// Bit p set when the coefficient at scan position p is nonzero.
[[gnu::always_inline]] inline uint64_t NonzeroMap(const int16_t* coefficients) {
    uint64_t zero = 0;
    for (int k = 0; k < 4; ++k) {
        // Saturating packs keep every nonzero word nonzero.
        const V bytes = _mm_packs_epi16(Load(coefficients + 16 * k), Load(coefficients + 16 * k + 8));
        zero |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, Zero()))))
                << (16 * k);
    }
    return ~zero;
}

// The working rows (row h: horizontal frequency h, lane = working row) of a block whose
// nonzero coefficients lie at the set bits of nonzero (not 0): filled only up to the last scan
// group with a nonzero coefficient, the others stay zero.
// kLane as in InsertScanGroup: 0 and 4 gather an 8-8 block within the four lowest frequencies
// both ways (working rows 0-3) into lanes 0-3 of zeroed rows, or into lanes 4-7 of rows that
// hold such a block in lanes 0-3.
// kH, kV (kLane -1 only): the block has no terms at horizontal frequencies kH-7 or in working
// rows kV-7; those stay zero and are not gathered.
// kClear: the scan groups gathered are zeroed at `clear` (the coefficients themselves) once
// read; they hold every nonzero coefficient, so the block is all zero afterwards.
template <bool kMode248, int kLane = -1, int kH = 8, int kV = 8, bool kClear = false>
[[gnu::always_inline]] inline void GatherRows(const int16_t* coefficients, uint64_t nonzero, V z[8],
                                              int16_t* clear = nullptr) {
    if constexpr (kLane <= 0) {
        for (int h = 0; h < 8; ++h) z[h] = Zero();
    }
    const int last = 63 - __builtin_clzll(nonzero);
    auto groups = [&]<int... g>(std::integer_sequence<int, g...>) {
        (InsertScanGroup<kMode248, g, kLane, kH, kV>(coefficients, z), ...);
        if constexpr (kClear) (Store(clear + 8 * g, Zero()), ...);
    };
    groups(std::integer_sequence<int, 0>{});
    if (last >= 8) groups(std::integer_sequence<int, 1>{});
    if (last >= 16) {
        groups(std::integer_sequence<int, 2, 3>{});
        if (last >= 32) groups(std::integer_sequence<int, 4, 5, 6, 7>{});
    }
}

// The working rows of a block stored in the working layout (WorkingPlaceOf) whose nonzero
// coefficients all lie in rows 0..kH-1: plain loads, the other rows zero. kClear: the rows read
// are zeroed at `clear` (the coefficients themselves), which leaves the block all zero.
template <int kH, bool kClear>
[[gnu::always_inline]] inline void LoadRows(const int16_t* coefficients, V z[8], int16_t* clear) {
    for (int h = 0; h < kH; ++h) z[h] = Load(coefficients + 8 * h);
    for (int h = kH; h < 8; ++h) z[h] = Zero();
    if constexpr (kClear) {
        for (int h = 0; h < kH; ++h) Store(clear + 8 * h, Zero());
    }
}

// The map of a block in the working layout (rows = horizontal frequencies, lanes = working
// rows) by bands of rows: bit 8b + l set when lane l of a row of band b is nonzero, the bands
// being row 0, row 1, rows 2-3 and rows 4-7. The 8-8 forms are chosen by such bands, and the
// DC is bit 0 alone in either mode.
[[gnu::always_inline]] inline uint64_t WorkingBandMap(const int16_t* coefficients) {
    const V rows23 = _mm_or_si128(Load(coefficients + 16), Load(coefficients + 24));
    const V rows47 = _mm_or_si128(_mm_or_si128(Load(coefficients + 32), Load(coefficients + 40)),
                                  _mm_or_si128(Load(coefficients + 48), Load(coefficients + 56)));
    // Saturating packs keep every nonzero word nonzero.
    const V low = _mm_packs_epi16(Load(coefficients), Load(coefficients + 8));
    const V high = _mm_packs_epi16(rows23, rows47);
    const uint32_t zero = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, Zero()))) |
                          static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, Zero()))) << 16;
    return static_cast<uint32_t>(~zero);
}

// The band bit (WorkingBandMap) of working place 8h + l.
constexpr int BandBitOf(int place) {
    const int h = place >> 3;
    return 8 * (h < 2 ? h : (h < 4 ? 2 : 3)) + (place & 7);
}

}  // namespace

void GatherWorkingRows(const int16_t* coefficients, bool mode248, V rows[8]) {
    const uint64_t nonzero = NonzeroMap(coefficients) | 1u;  // a zero DC still has a row
    if (mode248) {
        GatherRows<true>(coefficients, nonzero, rows);
    } else {
        GatherRows<false>(coefficients, nonzero, rows);
    }
}

}  // namespace inverse_simd

namespace simd_lanes {

namespace {

using inverse_simd::GatherRows;
using inverse_simd::LoadRows;
using inverse_simd::BandBitOf;
using inverse_simd::NonzeroMap;

// Bits (of NonzeroMap) of the 8-8 coefficients with h >= n (vertical false) or v >= n: by scan
// position, or by working place (kWorking).
template <bool kWorking>
constexpr uint64_t Positions88From(int n, bool vertical) {
    uint64_t m = 0;
    for (int p = 0; p < 64; ++p) {
        if ((vertical ? DVScanOrder88[p] >> 3 : DVScanOrder88[p] & 7) >= n) {
            m |= uint64_t{1} << (kWorking ? WorkingPlaceOf(false, p) : p);
        }
    }
    return m;
}
// A mask of working places as band bits (WorkingBandMap); 0 where the mask does not take
// every place of a band's rows in the lanes it takes (so that it has no band form).
constexpr uint64_t AsBandBits(uint64_t places) {
    uint64_t bands = 0;
    for (int p = 0; p < 64; ++p) {
        if ((places >> p) & 1) bands |= uint64_t{1} << BandBitOf(p);
    }
    for (int p = 0; p < 64; ++p) {
        if (((bands >> BandBitOf(p)) & 1) != ((places >> p) & 1)) return 0;
    }
    return bands;
}
// The map bits that choose the 8-8 forms: of NonzeroMap in the scan order, of WorkingBandMap
// in the working layout.
template <bool kWorking>
struct Masks88 {
    static constexpr uint64_t Of(uint64_t places) { return kWorking ? AsBandBits(places) : places; }
    static constexpr uint64_t kFromH1 = Of(Positions88From<kWorking>(1, false));
    static constexpr uint64_t kFromH2 = Of(Positions88From<kWorking>(2, false));
    static constexpr uint64_t kFromV1 = Of(Positions88From<kWorking>(1, true));
    static constexpr uint64_t kFromV2 = Of(Positions88From<kWorking>(2, true));
    static constexpr uint64_t kOutsideLowQuarter =
        Of(Positions88From<kWorking>(4, false) | Positions88From<kWorking>(4, true));
    static_assert(kFromH1 != 0 && kFromH2 != 0 && kFromV1 != 0 && kFromV2 != 0 && kOutsideLowQuarter != 0);
};

// The map that chooses the forms of a block: NonzeroMap in the scan order, WorkingBandMap in
// the working layout.
template <bool kWorking>
[[gnu::always_inline]] inline uint64_t FormMap(const int16_t* coefficients) {
    if constexpr (kWorking) {
        return inverse_simd::WorkingBandMap(coefficients);
    } else {
        return NonzeroMap(coefficients);
    }
}

// The level of a block with nothing past the DC (the same in every lane of every line), from
// its row 0 (the DC in lane 0, in either layout): lane 0 of the row's products broadcast. The
// DC weight is the same in both modes (weights248[0][0] is weights88[0][0]).
[[gnu::always_inline]] inline V DcLevel(const inverse_simd::Tables& t, V row0, int16_t offset) {
    const V level = Add(Shl(HiV(row0, LoadAligned(t.weights88[0])), 1), Set(offset));
    return _mm_shuffle_epi32(_mm_shufflelo_epi16(level, 0), 0);
}

// The 8-8 inverse of a block whose terms all lie at h < kH and v < kV. Zero coefficients
// contribute exact zeros to every sum and product: rows kH-7 are zero, lanes kV-7 of every row
// are zero and stay so through the row stage, and the transpose makes them zero rows kV-7 of
// the column stage. The compiler drops the work on the known zeros (with kV 1 the column stage
// copies its one row, with kH 1 the row stage its one input).
// kWorking: the block is in the working layout (its rows loaded directly).
template <int kH, int kV, bool kClear, bool kWorking>
[[gnu::always_inline]] inline void Inverse88(const inverse_simd::Tables& t, const int16_t* coefficients,
                                             uint64_t nonzero, int16_t offset, V lines[8], int16_t* clear) {
    V z[8];
    if constexpr (kWorking) {
        LoadRows<kH, kClear>(coefficients, z, clear);
    } else {
        GatherRows<false, -1, kH, kV, kClear>(coefficients, nonzero, z, clear);
    }
    V rows[8];
    // The level offset joins lane 0 of every row stage output, i.e. column 0 after the
    // transpose.
    if constexpr (kH == 8 && kV == 8) {
        InverseRowScheduled<false>(z, t.weights88, rows);
        Transpose8Scheduled(rows);
        rows[0] = Add(rows[0], Set(offset));
        InverseColumnAScheduled(rows, lines);
    } else {
#pragma GCC unroll 8
        for (int h = 0; h < kH; ++h) z[h] = Shl(HiV(z[h], LoadAligned(t.weights88[h])), 1);
        for (int h = kH; h < 8; ++h) z[h] = Zero();
        Inverse8(z, kRow88Full, rows);
        TransposeLanes<kV>(rows);
        rows[0] = Add(rows[0], Set(offset));
        Inverse8(rows, kColumnA, lines);
    }
}

// The full-size inverse with the DCT mode fixed, so that every product form is a constant.
// A block with nothing past the DC is the constant its DC gives, the working rows are filled
// only up to the last scan group with a nonzero coefficient, and 8-8 blocks within the two or
// four lowest frequencies both ways, or with only v = 0 or only h = 0 terms, skip the work on
// their zero rows and lanes. kClear: the block is zeroed at `clear` once read (GatherRows).
// kWorking: the block is in the working layout, nonzero its WorkingBandMap.
template <bool kMode248, bool kClear = false, bool kWorking = false>
[[gnu::always_inline]] inline void InverseFull(const inverse_simd::Tables& t,
                                               const int16_t* coefficients, uint64_t nonzero, int16_t offset,
                                               V lines[8], int16_t* clear = nullptr) {
    if ((nonzero & ~1ull) == 0) {
        const V level = DcLevel(t, Load(coefficients), offset);
        for (int r = 0; r < 8; ++r) lines[r] = level;
        if constexpr (kClear) clear[0] = 0;
        return;
    }
    if constexpr (!kMode248) {
        using M = Masks88<kWorking>;
        if ((nonzero & (M::kFromH2 | M::kFromV2)) == 0) {
            Inverse88<2, 2, kClear, kWorking>(t, coefficients, nonzero, offset, lines, clear);
        } else if ((nonzero & M::kFromV1) == 0) {
            Inverse88<8, 1, kClear, kWorking>(t, coefficients, nonzero, offset, lines, clear);
        } else if ((nonzero & M::kFromH1) == 0) {
            Inverse88<1, 8, kClear, kWorking>(t, coefficients, nonzero, offset, lines, clear);
        } else if ((nonzero & M::kOutsideLowQuarter) == 0) {
            Inverse88<4, 4, kClear, kWorking>(t, coefficients, nonzero, offset, lines, clear);
        } else {
            Inverse88<8, 8, kClear, kWorking>(t, coefficients, nonzero, offset, lines, clear);
        }
        return;
    }
    V z[8];
    if constexpr (kWorking) {
        LoadRows<8, kClear>(coefficients, z, clear);
    } else {
        GatherRows<true, -1, 8, 8, kClear>(coefficients, nonzero, z, clear);
    }
    V rows[8];
    InverseRowScheduled<true>(z, t.weights248, rows);
    Transpose8Scheduled(rows);
    rows[0] = Add(rows[0], Set(offset));
    Vertical248(rows, kX15, lines);
}

// Both 8-8 blocks of a pair have terms past the DC, all at h < kH and v < kV (kH, kV 4 or 2):
// their row stages run in one pass, block a in lanes 0-3 and block b in lanes 4-7 of the
// working rows (the lanes never meet), and one transpose gives the kV nonzero rows of each.
// The same values as InverseFull of each: the terms a block lacks within the pair's bounds are
// exact zeros, as in its own form. kClear: both blocks are zeroed once read (GatherRows).
// kWorking: both are in the working layout (rows 0..kH-1 of each loaded); else kH = kV = 4.
template <bool kClear, bool kWorking, int kH = 4, int kV = 4>
[[gnu::always_inline]] inline void InverseLowPair(const inverse_simd::Tables& t, int16_t* a, uint64_t nonzeroA,
                                                  int16_t* b, uint64_t nonzeroB, int16_t offset, V linesA[8],
                                                  V linesB[8]) {
    static_assert((kH == 4 || kH == 2) && (kV == 4 || kV == 2));
    static_assert(kWorking || (kH == 4 && kV == 4));
    V z[8];
    if constexpr (kWorking) {
        // Lanes 4-7 of the rows of each block are zero.
        for (int h = 0; h < kH; ++h) {
            z[h] = _mm_unpacklo_epi64(Load(a + 8 * h), Load(b + 8 * h));
            if constexpr (kClear) {
                Store(a + 8 * h, Zero());
                Store(b + 8 * h, Zero());
            }
        }
    } else {
        GatherRows<false, 0, 8, 8, kClear>(a, nonzeroA, z, a);
        GatherRows<false, 4, 8, 8, kClear>(b, nonzeroB, z, b);
    }
    for (int h = 0; h < kH; ++h) z[h] = Shl(HiV(z[h], Load(t.weights88Pair[h])), 1);
    for (int h = kH; h < 8; ++h) z[h] = Zero();
    V rows[8];
    Inverse8(z, kRow88Full, rows);
    Transpose8(rows);  // rows 0..kV-1: block a's working rows, 4..3+kV: block b's
    V in[8];
    for (int k = 0; k < kV; ++k) in[k] = rows[k];
    for (int k = kV; k < 8; ++k) in[k] = Zero();
    in[0] = Add(in[0], Set(offset));
    Inverse8(in, kColumnA, linesA);
    for (int k = 0; k < kV; ++k) in[k] = rows[4 + k];
    in[0] = Add(in[0], Set(offset));
    Inverse8(in, kColumnA, linesB);
}

// True for an 8-8 block with terms past the DC that may take a pair form: all its terms within
// the four lowest frequencies both ways (in the scan order, not all within the two lowest, which
// take their own cheaper form there). Two such neighbours pair.
template <bool kWorking>
inline bool MayPair(uint64_t nonzero) {
    using M = Masks88<kWorking>;
    return (nonzero & M::kOutsideLowQuarter) == 0 && (kWorking || (nonzero & (M::kFromH2 | M::kFromV2)) != 0);
}

// A pair of blocks that may pair (MayPair): InverseLowPair with the narrowest bounds that hold both.
template <bool kClear, bool kWorking>
[[gnu::always_inline]] inline void InverseLowPairOf(const inverse_simd::Tables& t, int16_t* a, uint64_t nonzeroA,
                                                    int16_t* b, uint64_t nonzeroB, int16_t offset, V linesA[8],
                                                    V linesB[8]) {
    using M = Masks88<kWorking>;
    if constexpr (kWorking) {
        const uint64_t both = nonzeroA | nonzeroB;
        if ((both & M::kFromH2) == 0) {
            if ((both & M::kFromV2) == 0) {
                InverseLowPair<kClear, kWorking, 2, 2>(t, a, nonzeroA, b, nonzeroB, offset, linesA, linesB);
            } else {
                InverseLowPair<kClear, kWorking, 2, 4>(t, a, nonzeroA, b, nonzeroB, offset, linesA, linesB);
            }
        } else if ((both & M::kFromV2) == 0) {
            InverseLowPair<kClear, kWorking, 4, 2>(t, a, nonzeroA, b, nonzeroB, offset, linesA, linesB);
        } else {
            InverseLowPair<kClear, kWorking, 4, 4>(t, a, nonzeroA, b, nonzeroB, offset, linesA, linesB);
        }
    } else {
        InverseLowPair<kClear, kWorking>(t, a, nonzeroA, b, nonzeroB, offset, linesA, linesB);
    }
}

}  // namespace

void InverseTransformFull(const int16_t* coefficients, bool mode248, int16_t offset, V lines[8]) {
    const inverse_simd::Tables& t = inverse_simd::GetTables();
    if (mode248) {
        InverseFull<true>(t, coefficients, NonzeroMap(coefficients), offset, lines);
    } else {
        InverseFull<false>(t, coefficients, NonzeroMap(coefficients), offset, lines);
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

// Every line of a block that is one level, already clamped (and masked): the same in natural
// and paired-row order.
void StoreLevel(int16_t* slot, V level) {
    for (int r = 0; r < 8; ++r) Store(slot + 8 * r, level);
}

// The transform's tables, taken once at load: the full-size routine runs per macroblock.
const inverse_simd::Tables& gFullSizeTables = inverse_simd::GetTables();

int LastBlock(const KernelContext& c) {
    return c.decLastBlock < kMaxMacroblockBlocks - 1 ? c.decLastBlock : kMaxMacroblockBlocks - 1;
}

// kClear: each block's coefficients are zeroed once read (see coefficient_clear.h). kWorking:
// the blocks are in the working layout (always with kClear).
template <bool kClear, bool kWorking = false>
int32_t FullSize(int16_t* coefficients, KernelContext* context, uint8_t* destination,
                 uint32_t dctModes, CDCTOutputFormatter* formatter, BlockPlacementRecord* record,
                 bool wide) {
    KernelContext& c = *context;
    if (c.decLastBlock >= 0) {
        const int16_t offset = wide ? 8192 : 8224;
        const int16_t limit = (!wide && c.decGapLayout != 0) ? 16256 : 16320;
        const int lastBlock = LastBlock(c);
        const inverse_simd::Tables& t = gFullSizeTables;
        const V lumaMask = Set(static_cast<int16_t>(wide ? -1 : ~63));
        auto store = [&](int k, const V lines[8]) {
            if (k < 4) {
                StoreNatural(c.blocks[k], lines, limit, !wide);
            } else {
                StorePaired(c.blocks[4 + 2 * (k - 4)], lines, limit);
            }
        };
        int16_t* block = coefficients;
        for (int k = 0; k <= lastBlock; ++k, block += 64) {
            V lines[8];
            const uint64_t nonzero = FormMap<kWorking>(block);
            if ((nonzero & ~1ull) == 0) {
                // Nothing past the DC: every line is the DC's level, in either order and mode.
                const V level = Clamp(DcLevel(t, Load(block), offset), 0, limit);
                if (k < 4) {
                    StoreLevel(c.blocks[k], _mm_and_si128(level, lumaMask));
                } else {
                    StoreLevel(c.blocks[4 + 2 * (k - 4)], level);
                }
                if constexpr (kClear) block[0] = 0;
                continue;
            }
            // Blocks 0-1, 2-3 and 4-5 in one pass where both are low 8-8 blocks (MayPair).
            if ((k & 1) == 0 && k < lastBlock && ((dctModes >> k) & 3u) == 0 && MayPair<kWorking>(nonzero)) {
                const uint64_t nonzeroNext = FormMap<kWorking>(block + 64);
                if ((nonzeroNext & ~1ull) != 0 && MayPair<kWorking>(nonzeroNext)) {
                    V linesNext[8];
                    InverseLowPairOf<kClear, kWorking>(t, block, nonzero, block + 64, nonzeroNext, offset, lines,
                                                       linesNext);
                    store(k, lines);
                    store(k + 1, linesNext);
                    ++k;
                    block += 64;
                    continue;
                }
            }
            if ((dctModes >> k) & 1u) {
                InverseFull<true, kClear, kWorking>(t, block, nonzero, offset, lines, block);
            } else {
                InverseFull<false, kClear, kWorking>(t, block, nonzero, offset, lines, block);
            }
            store(k, lines);
        }
    }
    if (formatter == nullptr) return kFormatterNullPointer;
    return formatter->FormatBlocks(&c.blocks[0][0], destination, 0, 1, record);
}

}  // namespace

int32_t InverseDCTAndStore_MMX(int16_t* coefficients, KernelContext* context,
                               uint8_t* destination, uint32_t dctModes, int64_t,
                               CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize<false>(coefficients, context, destination, dctModes, formatter, record, false);
}

int32_t InverseDCTAndStoreWide_MMX(int16_t* coefficients, KernelContext* context,
                                   uint8_t* destination, uint32_t dctModes, int64_t,
                                   CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize<false>(coefficients, context, destination, dctModes, formatter, record, true);
}

int32_t InverseDCTAndStoreClearing_MMX(int16_t* coefficients, KernelContext* context,
                                       uint8_t* destination, uint32_t dctModes, int64_t,
                                       CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize<true>(coefficients, context, destination, dctModes, formatter, record, false);
}

int32_t InverseDCTAndStoreWideClearing_MMX(int16_t* coefficients, KernelContext* context,
                                           uint8_t* destination, uint32_t dctModes, int64_t,
                                           CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize<true>(coefficients, context, destination, dctModes, formatter, record, true);
}

int32_t InverseDCTAndStoreWorkingClearing_MMX(int16_t* coefficients, KernelContext* context,
                                              uint8_t* destination, uint32_t dctModes, int64_t,
                                              CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize<true, true>(coefficients, context, destination, dctModes, formatter, record, false);
}

int32_t InverseDCTAndStoreWideWorkingClearing_MMX(int16_t* coefficients, KernelContext* context,
                                                  uint8_t* destination, uint32_t dctModes, int64_t,
                                                  CDCTOutputFormatter* formatter, BlockPlacementRecord* record) {
    return FullSize<true, true>(coefficients, context, destination, dctModes, formatter, record, true);
}

InverseDCTAndStoreRoutine ClearingFormOf(InverseDCTAndStoreRoutine routine) {
    if (routine == &InverseDCTAndStore_MMX) return &InverseDCTAndStoreClearing_MMX;
    if (routine == &InverseDCTAndStoreWide_MMX) return &InverseDCTAndStoreWideClearing_MMX;
    return nullptr;
}

InverseDCTAndStoreRoutine WorkingLayoutClearingFormOf(InverseDCTAndStoreRoutine routine) {
    if (routine == &InverseDCTAndStore_MMX) return &InverseDCTAndStoreWorkingClearing_MMX;
    if (routine == &InverseDCTAndStoreWide_MMX) return &InverseDCTAndStoreWideWorkingClearing_MMX;
    return nullptr;
}

namespace {

// Colour terms of one chroma sample pair at 8-bit precision (Rec.601 scaled by 219/224).
struct ColourTerms {
    int16_t red, green, blue;
};

ColourTerms TermsOf(uint8_t cb, uint8_t cr) {
    const int16_t vr = static_cast<int16_t>(cr - 128);
    const int16_t vb = static_cast<int16_t>(cb - 128);
    auto hi = [](int16_t v, int32_t c) { return static_cast<int16_t>((int32_t{v} * c) >> 16); };
    const int32_t green = (int32_t{vb} * 5512 + int32_t{vr} * 11439) >> 14;
    return ColourTerms{hi(static_cast<int16_t>(static_cast<uint16_t>(vr) << 2), 22458),
                       static_cast<int16_t>(green < -32768 ? -32768 : (green > 32767 ? 32767 : green)),
                       hi(static_cast<int16_t>(static_cast<uint16_t>(vb) << 2), 28384)};
}

uint8_t Saturate8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

int32_t InverseDCTAndStoreWideHalf_MMX(int16_t* coefficients, KernelContext* context,
                                       uint8_t* destination, uint32_t dctModes, int64_t edge,
                                       CDCTOutputFormatter*, BlockPlacementRecord*) {
    KernelContext& c = *context;
    ByteBlock bytes[kMaxMacroblockBlocks];
    HalfSizeByteBlocks(coefficients, c, dctModes, bytes);
    const bool argb = c.decChromaFirstOrder != 0;

    // One output row of 2 * samples pixels.
    auto writeRow = [&](int r, const uint8_t* y, const uint8_t* cbRow, const uint8_t* crRow, int samples) {
        ColourTerms t[8];
        for (int m = 0; m < samples; ++m) t[m] = TermsOf(cbRow[m], crRow[m]);
        uint8_t out[64];
        for (int x = 0; x < 2 * samples; ++x) {
            const int m = x / 2;
            ColourTerms k = t[m];
            if (x & 1) {
                const ColourTerms& n = t[m + 1 < samples ? m + 1 : m];
                k = ColourTerms{static_cast<int16_t>((k.red + n.red) >> 1), static_cast<int16_t>((k.green + n.green) >> 1),
                                static_cast<int16_t>((k.blue + n.blue) >> 1)};
            }
            const uint8_t red = Saturate8(y[x] + k.red);
            const uint8_t green = Saturate8(y[x] - k.green);
            const uint8_t blue = Saturate8(y[x] + k.blue);
            uint8_t* p = out + 4 * x;
            if (argb) {
                p[0] = 0;
                p[1] = red;
                p[2] = green;
                p[3] = blue;
            } else {
                p[0] = blue;
                p[1] = green;
                p[2] = red;
                p[3] = 0;
            }
        }
        std::memcpy(destination + KernelOffset(c.decLineOffsets[r]), out, static_cast<size_t>(8 * samples));
    };
    ForEachHalfSizeRow(c, bytes, edge, writeRow);
    return 0;
}

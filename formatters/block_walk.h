// Output block walk shared by every output block writer: which block row of a decoded
// macroblock goes to which raster line, field and horizontal step, from the geometry that
// CDCTOutputFormatter::SetupBlockGeometry derives. The walk knows nothing of a layout's
// samples: each writer gets the row's source pointers and destination offsets and packs
// the row itself.
//
// Offsets handed to the writers are in bytes. The geometry counts elements (pitch,
// field2Start and macroblockAdvance), each of WalkOptions::elementBytes bytes; the walk's
// options are template arguments, so that each layout's offsets fold to constants.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "formatters/formatter.h"

namespace blockwalk {

// ---------------------------------------------------------------------------------------
// Partial bottom macroblock rows (record.partialRow 1; no codec caller sets it): group-1
// rows 0 .. upperRows - 1 and group-2 rows 8 .. 8 + lowerRows - 1 stay. A geometry without
// a lower group (packing modes 2 and 8, reduced field-structured walks) keeps none.
inline void ApplyPartialRows(CDCTOutputFormatter& f, const BlockPlacementRecord& record) {
    if (record.partialRow != 1) return;
    const bool lowerGroup = f.lowerRows != 0;
    const uint16_t p = f.bottomPadLines > 16 ? 16 : f.bottomPadLines;
    if (p > 8) {
        f.upperRows = static_cast<uint16_t>(16 - p);
        f.lowerRows = 0;
    } else {
        f.upperRows = 8;
        f.lowerRows = static_cast<uint16_t>(8 - p);
        if (f.resolutionDivisor == 1 && record.fieldStructured != 0 && record.wideFlag != 0) {
            f.lowerRows = static_cast<uint16_t>((16 - p) / 2);
            f.upperRows = static_cast<uint16_t>((16 - p) - f.lowerRows);
        }
    }
    if (!lowerGroup) f.lowerRows = 0;
}

// ---------------------------------------------------------------------------------------
// Walk options (a structural template argument).
struct WalkOptions {
    // Bytes of one geometry element: 1 for byte layouts (8-bit YCbCr, 8-bit RGB, the 8+2
    // main plane, V210), 2 for 16-bit samples, 4 for float samples.
    uint32_t elementBytes = 1;
    // The 32x8 4:1:1 macroblock's lower group (wideFlag, not field-structured): on the
    // lines of the upper group, one step to the right. false: line (q / rowsPerLine) x pitch
    // (the YCbCr writers); true: (q / rowsPerLine + pass) x pitch x lineStep, as the upper
    // group's lines (the RGB writers).
    bool wideRowsStepped = false;
    // Field-structured 32x8 macroblocks (fieldStructured and wideFlag): rows 4 .. 7 of each
    // group on the lines of rows 0 .. 3, one step to the right (the SIMD 16-bit writers).
    bool foldFieldWide = false;
    // V210 stepping: a step to the right is 40 bytes from bit phase 0 and 44 from 10 or 20,
    // landing at the next phase; macroblocks of a call start 16 pixels apart from phase 0.
    bool v210 = false;
};

// The block group of a row, as a type, so that each group's offsets fold to constants.
using UpperGroup = std::true_type;
using LowerGroup = std::false_type;

// One visited block row. The row's destination is dest + Offset(); the parts of the
// offset are apart for layouts that place a second plane by them (the 8+2 layout's low
// bits lie at mb / 4 + line / 4 + field + right / 4 from its low-bit plane).
struct BlockRow {
    const int16_t* area;  // the macroblock's samples
    uint8_t* dest;        // the call's destination (first macroblock)
    ptrdiff_t mb;         // bytes from dest to this macroblock
    ptrdiff_t line;       // bytes of the row's line within its stored field
    ptrdiff_t field;      // bytes to the row's stored field: 0 or field2Start
    ptrdiff_t right;      // bytes of the row's step to the right (0 when not stepped)
    uint32_t phase;       // V210: bit position (0, 10, 20) of the row's first field; else 0
    // Source samples: base + a block's slot offset + first (first block of a pair) or
    // + second (second block of a pair); the upper group's rows are shifted by `shift`
    // rows of the block's width.
    ptrdiff_t base;       // column-pass offset
    ptrdiff_t first;      // row offset in the first block of a pair, without the shift
    ptrdiff_t second;     // row offset in the second block of a pair, shift included
    ptrdiff_t shift;      // upper-group row shift (0 in the lower group)

    ptrdiff_t Offset() const { return mb + line + field + right; }
    uint8_t* Out() const { return dest + Offset(); }
};

// ---------------------------------------------------------------------------------------
// V210 positions: pixel x (even) starts at byte 128 (x / 48) + 4 ((2 (x mod 48)) / 3) of
// its line, at bit phase ((2x) mod 3) x 10.
constexpr ptrdiff_t V210ByteOfPixel(uint32_t x) {
    return 128 * static_cast<ptrdiff_t>(x / 48) + 4 * static_cast<ptrdiff_t>((2 * (x % 48)) / 3);
}
constexpr uint32_t V210PhaseOfPixel(uint32_t x) { return ((2 * x) % 3) * 10; }
// Phase 16 pixels further right: 0 -> 20 -> 10 -> 0.
constexpr uint32_t V210NextPhase(uint32_t phase) { return (phase + 20) % 30; }
// Bytes from a 16-pixel segment at `phase` to the next one.
constexpr ptrdiff_t V210RightStep(uint32_t phase) { return phase == 0 ? 40 : 44; }
// A record phase other than 10 or 20 is taken as 0.
constexpr uint32_t V210Phase(uint32_t phase) { return phase == 10 || phase == 20 ? phase : 0; }

// ---------------------------------------------------------------------------------------
// Visits the block rows of `count` macroblocks of `macroblockSamples` samples each:
// row(UpperGroup{} or LowerGroup{}, const BlockRow&). Group-1 rows are those below
// min(upperRows, 8), group-2 rows 8 .. 8 + min(lowerRows, 8) - 1: nothing outside the
// macroblock's blocks and lines is visited.
template <WalkOptions kOpt, class RowFn>
void WalkBlockRows(const CDCTOutputFormatter& f, const BlockPlacementRecord& record, const int16_t* blocks,
                   ptrdiff_t macroblockSamples, uint8_t* dest, uint32_t count, RowFn&& row) {
    static_assert(kOpt.elementBytes == 1 || kOpt.elementBytes == 2 || kOpt.elementBytes == 4 ||
                  kOpt.elementBytes == 8);
    constexpr ptrdiff_t kE = kOpt.elementBytes;
    const ptrdiff_t rowsPerLine = f.rowsPerLine == 0 ? 1 : f.rowsPerLine;
    const uint32_t rowStep = f.rowStep == 0 ? 1u : f.rowStep;
    const uint32_t upperEnd = f.upperRows < 8 ? f.upperRows : 8u;
    const uint32_t endRow = 8u + (f.lowerRows < 8 ? f.lowerRows : 8u);
    // The first row at or after row 8 on the rows' stepping (steps 1, 2, 4, 8 without a loop).
    uint32_t lowerStart = f.firstRow;
    if (lowerStart < 8) {
        if ((rowStep & (rowStep - 1)) == 0 && rowStep <= 8) lowerStart = 8 + (lowerStart & (rowStep - 1));
        else
            while (lowerStart < 8) lowerStart += rowStep;
    }
    const ptrdiff_t t = static_cast<ptrdiff_t>(f.upperRows) * (f.shiftSourceRows != 0 ? 1 : 0);
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(f.pitch) * kE;
    const ptrdiff_t lineStep = f.lineStep;
    const ptrdiff_t linePitch = pitch * lineStep;
    const ptrdiff_t field2 = static_cast<ptrdiff_t>(f.field2Start) * kE;
    const ptrdiff_t advance = static_cast<ptrdiff_t>(f.macroblockAdvance) * kE;
    const bool fieldStructured = record.fieldStructured != 0;
    const bool wide = record.wideFlag != 0;
    const bool fold = kOpt.foldFieldWide && fieldStructured && wide;
    const ptrdiff_t upperField = fieldStructured && f.upperRowsToField2 != 0 ? field2 : 0;
    const ptrdiff_t lowerField = fieldStructured && f.lowerRowsToField2 != 0 ? field2 : 0;
    // Field-structured lower rows of a frame raster lie one pitch below their upper rows.
    const ptrdiff_t lowerFieldLine = field2 == 0 ? pitch : 0;
    // V210 right-edge 4:1:1 macroblock: its record phase is that of the pixel 16 to the left.
    const bool v210Edge = kOpt.v210 && f.samplingCode == 32 && !wide;

    // a / rowsPerLine without a hardware division for the usual one and two rows per line.
    auto perLine = [rowsPerLine](ptrdiff_t a) {
        if (rowsPerLine == 1) return a;
        if (rowsPerLine == 2) return a / 2;
        return a / rowsPerLine;
    };

    const ptrdiff_t lowerLine = perLine(8);  // line of group 2's first row, below group 1

    for (uint32_t m = 0; m < count; ++m) {
        const int16_t* area = blocks + macroblockSamples * static_cast<ptrdiff_t>(m);
        ptrdiff_t mb;
        uint32_t phase = 0;
        ptrdiff_t rightStep = advance;
        uint32_t rightPhase = 0;
        if constexpr (kOpt.v210) {
            // One macroblock: the caller's destination and phase; more: 16-pixel steps from
            // phase 0.
            mb = count == 1 ? 0 : V210ByteOfPixel(16 * m);
            phase = count == 1 ? V210Phase(record.v210Phase) : V210PhaseOfPixel(16 * m);
            rightStep = V210RightStep(phase);
            rightPhase = V210NextPhase(phase);
            if (v210Edge) phase = rightPhase;
        } else {
            mb = advance * static_cast<ptrdiff_t>(m);
        }
        for (ptrdiff_t c = 0; c <= f.columnPasses; ++c) {
            const ptrdiff_t base = (16 / rowsPerLine) * c;
            // Group-1 rows, then group-2 rows, in increasing row order.
            for (uint32_t r = f.firstRow; r < upperEnd; r += rowStep) {
                const ptrdiff_t ri = static_cast<ptrdiff_t>(r);
                const ptrdiff_t second = ((8 * (ri % 8)) >> f.rowShift) + 16 * t;
                BlockRow b{area, dest, mb, 0, 0, 0, phase, base, (8 * ri) >> f.rowShift, second, t};
                b.line = (perLine(fold ? ri % 4 : ri) + c) * linePitch;
                b.field = fieldStructured ? upperField : field2 * ((r + f.fieldParity) & 1u);
                if (fold && ri >= 4) b.right = rightStep, b.phase = rightPhase;
                row(UpperGroup{}, static_cast<const BlockRow&>(b));
            }
            for (uint32_t r = lowerStart; r < endRow; r += rowStep) {
                const ptrdiff_t ri = static_cast<ptrdiff_t>(r);
                const ptrdiff_t q = ri - 8;
                const ptrdiff_t second = (8 * q) >> f.rowShift;
                BlockRow b{area, dest, mb, 0, 0, 0, phase, base, second, second + 16 * t, 0};
                if (fieldStructured) {
                    b.line = (fold ? q % 4 : q) * linePitch + lowerFieldLine;
                    b.field = lowerField;
                    if (fold && q >= 4) b.right = rightStep, b.phase = rightPhase;
                } else if (!wide) {
                    b.line = (lowerLine + c + perLine(q)) * linePitch;
                    b.field = field2 * ((r + f.fieldParity) & 1u);
                } else {
                    // 32x8 4:1:1 macroblock: the lower group lies to the right of the upper.
                    b.line = kOpt.wideRowsStepped ? (perLine(q) + c) * linePitch : perLine(q) * pitch;
                    b.field = field2 * ((r + f.fieldParity) & 1u);
                    b.right = rightStep;
                    b.phase = rightPhase;
                }
                row(LowerGroup{}, static_cast<const BlockRow&>(b));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------
// Rows of YCbCr macroblocks (eight blocks, 512 samples): the source rows of each visited
// block row through the formatter's block slots.

inline constexpr ptrdiff_t kMacroblockSamples = 512;
inline constexpr ptrdiff_t kRgbMacroblockSamples = 768;  // twelve blocks of R, G, B
// Samples of one block row that a writer may read from each block pointer.
inline constexpr ptrdiff_t kRowReach = 8;

// True when a block row at `offset` lies within a macroblock of `samples` samples.
inline bool InArea(ptrdiff_t offset, ptrdiff_t samples) { return offset >= 0 && offset + kRowReach <= samples; }

// Block offsets (in samples) of the slot table: upper luma pair A, B, lower pair C, D,
// Cb and lower Cb, Cr and lower Cr.
struct SlotOffsets {
    ptrdiff_t lumaA, lumaB, lumaC, lumaD;
    ptrdiff_t cb, cbLower, cr, crLower;
};

inline SlotOffsets ReadSlots(const Formatter& f) {
    auto lo = [&](int w) { return static_cast<ptrdiff_t>(Formatter::SlotLow(f.blockSlots[w])) * 8; };
    auto hi = [&](int w) { return static_cast<ptrdiff_t>(Formatter::SlotHigh(f.blockSlots[w])) * 8; };
    return SlotOffsets{lo(0), hi(0), lo(1), hi(1), lo(2), hi(2), lo(3), hi(3)};
}

// Calls row(r, b) when the writer takes the row's placement too, else row(r): a writer
// that does not ask for the offsets leaves them to fold away.
template <class RowFn, class Row>
[[gnu::always_inline]] inline void CallRow(RowFn& row, const Row& r, const BlockRow& b) {
    if constexpr (std::is_invocable_v<RowFn&, const Row&, const BlockRow&>) row(r, b);
    else row(r);
}

// One row of a YCbCr macroblock: pair k (0, sampleStep, ... below 8) takes luma samples 2k'
// and 2k' + 1 of `luma` (k' counting the pairs), moving to `lumaSecond` when k reaches 4,
// and chroma sample k' of cb and cr.
struct YcbcrRow {
    const int16_t* luma;        // first luma block of the group
    const int16_t* lumaSecond;  // second luma block, where the pair counter reaches 4
    const int16_t* cb;
    const int16_t* cr;
    uint8_t* out;               // the row's destination (BlockRow::Out())
};

// The pair slots of one YCbCr row: pair(luma, cb, cr, n, last) for slot k = 0, sampleStep,
// 2 sampleStep, ... below 8, with luma at the pair's two samples (moving to lumaSecond when k
// reaches 4), cb and cr at its chroma sample, n the pair's index in the row and last true for
// the row's last pair.
template <class PairFn>
[[gnu::always_inline]] inline void ForEachRowPair(const YcbcrRow& s, uint16_t sampleStep, PairFn&& pair) {
    const uint32_t step = sampleStep == 0 ? 1u : sampleStep;
    const int16_t* luma = s.luma;
    const int16_t* cb = s.cb;
    const int16_t* cr = s.cr;
    for (uint32_t k = 0, n = 0;; ++n) {
        pair(luma, cb, cr, n, k + step >= 8);
        luma += 2;
        ++cb;
        ++cr;
        k += step;
        if (k >= 8) break;
        if (k == 4) luma = s.lumaSecond;
    }
}

// Visits the rows of `count` YCbCr macroblocks: row(const YcbcrRow&), or row(const
// YcbcrRow&, const BlockRow&) for writers that place by the offsets (8+2 low bits, V210
// phases). Rows whose samples would lie outside the macroblock's eight blocks are skipped.
template <WalkOptions kOpt, class RowFn>
void WalkYcbcrRows(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                   const BlockPlacementRecord& record, RowFn&& row) {
    const SlotOffsets s = ReadSlots(f);
    auto place = [s, &row](auto upper, const BlockRow& b) {
        const ptrdiff_t luma = b.base + (upper ? s.lumaA : s.lumaC) + b.first + 16 * b.shift;
        const ptrdiff_t lumaSecond = b.base + (upper ? s.lumaB : s.lumaD) + b.second;
        const ptrdiff_t cb = b.base + (upper ? s.cb : s.cbLower) + b.first + 8 * b.shift;
        const ptrdiff_t cr = b.base + (upper ? s.cr : s.crLower) + b.first + 8 * b.shift;
        auto inArea = [](ptrdiff_t offset) { return InArea(offset, kMacroblockSamples); };
        if (!inArea(luma) || !inArea(lumaSecond) || !inArea(cb) || !inArea(cr)) return;
        CallRow(row, YcbcrRow{b.area + luma, b.area + lumaSecond, b.area + cb, b.area + cr, b.Out()}, b);
    };
    WalkBlockRows<kOpt>(f, record, blocks, kMacroblockSamples, dest, count, place);
}

// A recorded WalkYcbcrRows of one macroblock: each visited row's source offsets (samples from
// the blocks) and destination offset (bytes from dest) in visiting order, kept with every input
// the walk reads. While the inputs stay as recorded the rows are replayed (Replay) in place of
// the walk, so a writer that reads only its YcbcrRow writes the same bytes either way. Calls of more than
// one macroblock always walk. One cache serves one walk option set (two plans: the two
// macroblock shapes of a frame alternate).
class YcbcrWalkCache {
public:
    // One recorded row: offsets of its sources (samples from the blocks) and of its destination
    // (bytes from dest).
    struct PlannedRow {
        int16_t luma, lumaSecond, cb, cr;
        ptrdiff_t out;
    };
    // The rows of one call in visiting order; serial names the recording (a new recording,
    // even of equal rows, has a new serial).
    struct Rows {
        const PlannedRow* row;
        uint32_t count;
        uint32_t serial;
    };

    // Visits recorded rows in their order: row(const YcbcrRow&).
    template <class RowFn>
    [[gnu::always_inline]] static void Replay(const Rows& rows, const int16_t* blocks, uint8_t* dest, RowFn&& row) {
        for (uint32_t k = 0; k < rows.count; ++k) {
            const PlannedRow& r = rows.row[k];
            row(YcbcrRow{blocks + r.luma, blocks + r.lumaSecond, blocks + r.cb, blocks + r.cr, dest + r.out});
        }
    }

    // True while the recording `rows` came from is kept (not replaced by a newer one).
    bool Holds(const Rows& rows) const {
        for (const Plan& p : plans_) {
            if (p.valid && p.row == rows.row && p.serial == rows.serial) return true;
        }
        return false;
    }

    // The rows the walk of this call visits (recorded now when the inputs are new); row null
    // for calls of more than one macroblock and walks too long to record.
    template <WalkOptions kOpt>
    Rows RowsOf(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                const BlockPlacementRecord& record) {
        if (count != 1) return {nullptr, 0, 0};
        const Inputs in = InputsOf<kOpt>(f, record);
        Plan* plan = nullptr;
        for (Plan& p : plans_) {
            if (p.valid && Same(p.in, in)) {
                plan = &p;
                break;
            }
        }
        if (plan == nullptr) plan = Record<kOpt>(f, blocks, dest, record, in);
        if (plan == nullptr) return {nullptr, 0, 0};
        return {plan->row, plan->rows, plan->serial};
    }

private:
    // Everything WalkBlockRows and WalkYcbcrRows read of the formatter, the record and the
    // options.
    struct Inputs {
        uint32_t geometry[20];
        uint32_t slots[4];
    };
    static constexpr uint32_t kMaxRows = 32;  // two column passes of sixteen rows
    struct Plan {
        Inputs in;
        bool valid = false;
        uint32_t rows = 0;
        uint32_t serial = 0;
        PlannedRow row[kMaxRows];
    };

    static bool Same(const Inputs& a, const Inputs& b) {
        static_assert(sizeof(Inputs) == 96, "six 16-byte pieces");
        const auto* pa = reinterpret_cast<const unsigned char*>(&a);
        const auto* pb = reinterpret_cast<const unsigned char*>(&b);
        __m128i differ = _mm_setzero_si128();
        for (int k = 0; k < 6; ++k) {
            differ = _mm_or_si128(differ, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pa + 16 * k)),
                                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + 16 * k))));
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xFFFF;
    }

    template <WalkOptions kOpt>
    static Inputs InputsOf(const CDCTOutputFormatter& f, const BlockPlacementRecord& record) {
        Inputs in{};
        const uint32_t g[20] = {f.rowsPerLine,  f.rowStep,         f.upperRows,          f.lowerRows,
                                f.firstRow,     f.shiftSourceRows, f.pitch,              f.lineStep,
                                f.field2Start,  f.macroblockAdvance, f.upperRowsToField2, f.lowerRowsToField2,
                                f.samplingCode, f.columnPasses,    f.rowShift,           f.fieldParity,
                                record.fieldStructured, record.wideFlag, record.v210Phase,
                                kOpt.elementBytes | (kOpt.wideRowsStepped ? 0x100u : 0u) |
                                    (kOpt.foldFieldWide ? 0x200u : 0u) | (kOpt.v210 ? 0x400u : 0u)};
        std::memcpy(in.geometry, g, sizeof g);
        for (int k = 0; k < 4; ++k) in.slots[k] = f.blockSlots[k];
        return in;
    }

    // Records the rows of this call's walk (nothing is written); null when they do not fit.
    template <WalkOptions kOpt>
    Plan* Record(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest,
                 const BlockPlacementRecord& record, const Inputs& in) {
        Plan& p = plans_[next_];
        next_ = (next_ + 1) % 2;
        p.valid = false;
        p.in = in;
        p.rows = 0;
        bool fits = true;
        WalkYcbcrRows<kOpt>(f, blocks, dest, 1, record, [&](const YcbcrRow& r) {
            if (p.rows >= kMaxRows) {
                fits = false;
                return;
            }
            p.row[p.rows++] = PlannedRow{static_cast<int16_t>(r.luma - blocks), static_cast<int16_t>(r.lumaSecond - blocks),
                                         static_cast<int16_t>(r.cb - blocks), static_cast<int16_t>(r.cr - blocks),
                                         r.out - dest};
        });
        if (!fits) return nullptr;
        p.valid = true;
        p.serial = ++serial_;
        return &p;
    }

    Plan plans_[2];
    uint32_t next_ = 0;
    uint32_t serial_ = 0;
};

// Portable row writer: the pairs of a YCbCr row one by one, pair k of the row at out + 4
// sizeof(T) k, its Y0, Cb, Y1, Cr at element positions pos[0..3]; luma(sample) and
// chroma(sample) give each element. Pairs 0, sampleStep, ... below 8 (the walk's step).
template <class T, class LumaFn, class ChromaFn>
void WriteRowPairs(const YcbcrRow& s, uint16_t sampleStep, const uint16_t pos[4], LumaFn&& luma, ChromaFn&& chroma) {
    ForEachRowPair(s, sampleStep, [&](const int16_t* y, const int16_t* cb, const int16_t* cr, uint32_t n, bool) {
        uint8_t* out = s.out + 4 * sizeof(T) * n;
        auto put = [out](uint16_t at, T v) {
            if constexpr (sizeof(T) == 1) out[at] = static_cast<uint8_t>(v);
            else std::memcpy(out + sizeof(T) * at, &v, sizeof(T));
        };
        put(pos[0], luma(y[0]));
        put(pos[1], chroma(*cb));
        put(pos[2], luma(y[1]));
        put(pos[3], chroma(*cr));
    });
}

// ---------------------------------------------------------------------------------------
// Rows of RGB-domain macroblocks (twelve blocks, 768 samples: R, G, B planes located by
// blockSlots words 4 to 9, packing mode 7).

// Block offsets (in samples) of the twelve RGB slots (blockSlots words 4 to 9): R, G, B, each
// its upper left, upper right (words 4, 6, 8), lower left and lower right block (5, 7, 9).
struct RgbSlotOffsets {
    ptrdiff_t upperLeft[3], upperRight[3], lowerLeft[3], lowerRight[3];
};
inline RgbSlotOffsets ReadRgbSlots(const Formatter& f) {
    auto slot = [&](int word, bool high) {
        const uint32_t v = f.blockSlots[word];
        return static_cast<ptrdiff_t>(high ? Formatter::SlotHigh(v) : Formatter::SlotLow(v)) * 8;
    };
    RgbSlotOffsets s{};
    for (int c = 0; c < 3; ++c) {
        s.upperLeft[c] = slot(4 + 2 * c, false);
        s.upperRight[c] = slot(4 + 2 * c, true);
        s.lowerLeft[c] = slot(5 + 2 * c, false);
        s.lowerRight[c] = slot(5 + 2 * c, true);
    }
    return s;
}

// One block row of the three planes: the left and right block of each.
struct RgbRow {
    const int16_t* left[3];   // R, G, B
    const int16_t* right[3];
    uint8_t* out;
};

// Visits the rows of `count` RGB-domain macroblocks: row(const RgbRow&), or row(const
// RgbRow&, const BlockRow&). Rows whose samples would leave the macroblock's blocks are
// skipped.
template <WalkOptions kOpt, class RowFn>
void WalkRgbRows(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                 const BlockPlacementRecord& record, RowFn&& row) {
    const RgbSlotOffsets slots = ReadRgbSlots(f);
    const ptrdiff_t* upperL = slots.upperLeft;
    const ptrdiff_t* upperR = slots.upperRight;
    const ptrdiff_t* lowerL = slots.lowerLeft;
    const ptrdiff_t* lowerR = slots.lowerRight;
    auto place = [&](auto upper, const BlockRow& b) {
        RgbRow rgb{};
        for (int k = 0; k < 3; ++k) {
            const ptrdiff_t l = b.base + (upper ? upperL[k] : lowerL[k]) + b.first + 16 * b.shift;
            const ptrdiff_t rr = b.base + (upper ? upperR[k] : lowerR[k]) + b.second;
            if (!InArea(l, kRgbMacroblockSamples) || !InArea(rr, kRgbMacroblockSamples)) return;
            rgb.left[k] = b.area + l;
            rgb.right[k] = b.area + rr;
        }
        rgb.out = b.Out();
        CallRow(row, rgb, b);
    };
    WalkBlockRows<kOpt>(f, record, blocks, kRgbMacroblockSamples, dest, count, place);
}

// Samples of an RGB-domain row in pixel order: pair counter 0, step, 2 step, ... below 8,
// two pixels a pair, moving to the right block at counter 4. Returns the number of pairs.
inline uint32_t GatherRgbRow(const RgbRow& row, uint16_t step, uint16_t samples[3][16]) {
    const uint32_t s = step == 0 ? 1u : step;
    uint32_t pairs = 0;
    for (int c = 0; c < 3; ++c) {
        const int16_t* p = row.left[c];
        uint32_t n = 0;
        for (uint32_t k = 0;;) {
            samples[c][2 * n] = static_cast<uint16_t>(p[0]);
            samples[c][2 * n + 1] = static_cast<uint16_t>(p[1]);
            p += 2;
            ++n;
            k += s;
            if (k >= 8) break;
            if (k == 4) p = row.right[c];
        }
        pairs = n;
    }
    return pairs;
}

}  // namespace blockwalk

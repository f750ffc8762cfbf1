// Input walk shared by every input block reader (8-bit, 16-bit, float, 8+2, V210 and RGB
// rasters): which raster lines of a macroblock feed which block rows, the block slots the
// samples go to, the partial-macroblock fill and a portable gather that hands each source
// line to the layout's sample reader. Only the reader is per layout.
//
// A macroblock is read as row pairs: pair j takes its first line at a + j x advance and its
// second at b + j x advance (bytes from the macroblock's source position); block rows 2j'
// and 2j' + 1 of a half come from the two lines of its pair j' (the upper half, rows 0-7,
// from pairs 0-3, the lower half, rows 8-15, from pairs 4-7).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/formatter.h"

namespace inputwalk {

inline constexpr ptrdiff_t kMacroblockSamples = 512;  // eight 8x8 blocks
inline constexpr ptrdiff_t kBlockSamples = 64;

// ---- Component order of the YCbCr 4:2:2 layouts -----------------------------------------

// Positions of Y0, Cb, Y1, Cr within a pixel pair (in elements): Cb Y0 Cr Y1 for order
// code 2, else Y0 Cb Y1 Cr.
struct PairOrder {
    int y0, cb, y1, cr;
};
inline PairOrder OrderFor(uint32_t orderCode) {
    if (orderCode == 2) return {1, 0, 3, 2};
    return {0, 1, 2, 3};
}

// ---- Line geometry -----------------------------------------------------------------------

// Scan codes with a source geometry: 1, 2, 64 frame; 4, 128 and 8, 256 two stored fields.
inline bool KnownScan(uint32_t scan) {
    switch (scan) {
    case 1: case 2: case 4: case 8: case 64: case 128: case 256: return true;
    default: return false;
    }
}
inline bool FrameScan(uint32_t scan) { return scan == 1 || scan == 2 || scan == 64; }

// Bytes per source line: inputRowBytes rounded down to whole elements, or, when it is 0,
// the layout's default.
inline ptrdiff_t RowBytes(const Formatter& f, ptrdiff_t defaultRowBytes, ptrdiff_t elementBytes = 1) {
    if (f.inputRowBytes == 0) return defaultRowBytes;
    const ptrdiff_t e = elementBytes < 1 ? 1 : elementBytes;
    return static_cast<ptrdiff_t>(f.inputRowBytes) / e * e;
}

// Offset of the second stored field: half the frame lines of `rowBytes`, plus the field
// gap rounded toward zero to whole elements; a negative gap moves it up, never before the
// first field.
inline ptrdiff_t Field2Offset(const Formatter& f, ptrdiff_t rowBytes, ptrdiff_t elementBytes = 1) {
    const ptrdiff_t e = elementBytes < 1 ? 1 : elementBytes;
    const ptrdiff_t offset = static_cast<ptrdiff_t>(f.frameLines / 2) * rowBytes + static_cast<ptrdiff_t>(f.fieldOffset) / e * e;
    return offset < 0 ? 0 : offset;
}

// The two line sources of a macroblock.
struct BlockLines {
    ptrdiff_t a, b;            // first lines of rows 2j and 2j + 1 (pair 0)
    ptrdiff_t aField, bField;  // the stored-field part of a and b (0 or the field-2 offset)
    ptrdiff_t advance;         // per row pair (a line offset)
    ptrdiff_t edge;            // 4:1:1 right-edge macroblock: lines 8-15 (4 row pairs on)
    bool known;                // the scan code has a source geometry
};

// Row pairs by scan code and interleave (frameMacroblocks; 1 is the engine's value), with
// P = rowBytes and F = field2 (Field2Offset, or the layout's own):
//   interleave 1:     frame   a 0,  b P (next line),  advance 2P
//                     4, 128  a 0,  b F,              advance P (line j of each field)
//                     8, 256  a F,  b 0,              advance P
//   other interleave: frame   a 0,  b 2P,             advance 4P (one field's lines)
//                     fields  a 0,  b P,              advance 2P (first stored field)
// The right-edge lower half lies 4 row pairs on in every geometry. Unknown scan codes give
// known false and all offsets 0.
inline BlockLines BlockLinesFor(const Formatter& f, ptrdiff_t rowBytes, ptrdiff_t field2, uint32_t interleave) {
    const ptrdiff_t p = rowBytes;
    if (!KnownScan(f.scanCode)) return {0, 0, 0, 0, 0, 0, false};
    BlockLines l{};
    l.known = true;
    if (FrameScan(f.scanCode)) {
        l.a = 0;
        l.b = interleave == 1 ? p : 2 * p;
        l.advance = interleave == 1 ? 2 * p : 4 * p;
    } else if (interleave != 1) {
        l.a = 0;
        l.b = p;
        l.advance = 2 * p;
    } else {
        const bool swap = f.scanCode == 8 || f.scanCode == 256;
        l.aField = swap ? field2 : 0;
        l.bField = swap ? 0 : field2;
        l.a = l.aField;
        l.b = l.bField;
        l.advance = p;
    }
    l.edge = 4 * l.advance;
    return l;
}

// Lines A and B of the line pair at frame line firstLine (an even line) and the step to the
// next pair, for the line readers (interleave 1): adjacent lines of a frame raster, or line
// firstLine / 2 of both fields of a field raster (the second stored field as A for scans
// 8 and 256). The scan must be known.
struct LinePair {
    const uint8_t* a;
    const uint8_t* b;
    ptrdiff_t advance;
};
// A line as bytes from the raster start, apart as the line within its stored field and the
// field (0 or field2), for layouts that place a second plane by them (8+2: the low bits of
// the line at line / 4 + field from the low-bit plane).
struct LineAt {
    ptrdiff_t line;
    ptrdiff_t field;
    ptrdiff_t Offset() const { return line + field; }
};
struct LinePairAt {
    LineAt a, b;
    ptrdiff_t advance;  // of the line part
};
inline LinePairAt FirstLinePairAt(const Formatter& f, ptrdiff_t rowBytes, ptrdiff_t field2, uint32_t firstLine) {
    if (FrameScan(f.scanCode)) {
        const ptrdiff_t a = rowBytes * static_cast<ptrdiff_t>(firstLine);
        return {{a, 0}, {a + rowBytes, 0}, 2 * rowBytes};
    }
    const ptrdiff_t line = (rowBytes * static_cast<ptrdiff_t>(firstLine)) / 2;
    const bool swap = f.scanCode == 8 || f.scanCode == 256;
    return {{line, swap ? field2 : 0}, {line, swap ? 0 : field2}, rowBytes};
}
inline LinePair FirstLinePair(const Formatter& f, const uint8_t* raster, ptrdiff_t rowBytes, ptrdiff_t field2,
                              uint32_t firstLine) {
    const LinePairAt p = FirstLinePairAt(f, rowBytes, field2, firstLine);
    return {raster + p.a.Offset(), raster + p.b.Offset(), p.advance};
}

// The same for any interleave (frameMacroblocks): 1 as FirstLinePair; otherwise the raster's
// rows alternate between the two fields, so a frame scan reads rows 4k and 4k + 2 of one
// field (pitch 2 x rowBytes) and a field scan rows 2k and 2k + 1, stepping one pair by
// 2 x rowBytes (the stored fields are not apart).
inline LinePair LinePairOf(const Formatter& f, const uint8_t* raster, ptrdiff_t rowBytes, ptrdiff_t field2,
                           uint32_t firstLine, uint32_t interleave) {
    if (interleave == 1) return FirstLinePair(f, raster, rowBytes, field2, firstLine);
    const ptrdiff_t pitch = 2 * rowBytes;
    const uint8_t* a = raster + (FrameScan(f.scanCode) ? pitch : rowBytes) * static_cast<ptrdiff_t>(firstLine);
    if (FrameScan(f.scanCode)) return {a, a + pitch, 2 * pitch};
    return {a, a + rowBytes, pitch};
}

// ---- Block slots -------------------------------------------------------------------------

// Block offsets (samples) into the area, -1 where a block lies outside it.
struct InputSlots {
    ptrdiff_t a, b, c, d;       // luma: upper pair, lower pair (4:1:1: pixels 0-7 .. 24-31)
    ptrdiff_t cb, cbLower;      // 4:2:2 chroma
    ptrdiff_t cr, crLower;      // Cr (4:2:0, 4:1:1: cr only)
    ptrdiff_t cbBefore;         // 4:1:1 / 4:2:0 Cb: the block before the Cb block
};
inline ptrdiff_t CheckedBlock(ptrdiff_t offset) {
    return offset >= 0 && offset + kBlockSamples <= kMacroblockSamples ? offset : -1;
}
inline InputSlots InputSlotsFor(const Formatter& f) {
    auto lo = [&](int w) { return static_cast<ptrdiff_t>(Formatter::SlotLow(f.blockSlots[w])) * 8; };
    auto hi = [&](int w) { return static_cast<ptrdiff_t>(Formatter::SlotHigh(f.blockSlots[w])) * 8; };
    InputSlots s{};
    s.a = CheckedBlock(lo(0));
    s.b = CheckedBlock(hi(0));
    s.c = CheckedBlock(lo(1));
    s.d = CheckedBlock(hi(1));
    s.cb = CheckedBlock(lo(2));
    s.cbLower = CheckedBlock(hi(2));
    s.cr = CheckedBlock(lo(3));
    s.crLower = CheckedBlock(hi(3));
    s.cbBefore = CheckedBlock(lo(2) - kBlockSamples);
    return s;
}
// 4:2:2 macroblocks of 8 lines (packing modes 2 and 8: no lower half).
inline bool EightLines(const Formatter& f) { return f.packingMode == 2 || f.packingMode == 8; }
// True when every block the sampling writes lies in the area.
inline bool SlotsUsable(const InputSlots& s, uint32_t samplingCode, uint32_t packingMode) {
    if (s.a < 0 || s.b < 0 || s.cr < 0) return false;
    switch (samplingCode) {
    case 1:
        if (s.cb < 0) return false;
        if (packingMode == 2 || packingMode == 8) return true;
        return s.c >= 0 && s.d >= 0 && s.cbLower >= 0 && s.crLower >= 0;
    case 8:
    case 32:
        return s.c >= 0 && s.d >= 0 && s.cbBefore >= 0;
    default:
        return true;
    }
}

// Steps from one macroblock of a call to the next: block-area samples (8 blocks for 4:2:2,
// 4 at packing modes 2 and 8, 6 for 4:2:0 and 4:1:1) and source pixels (32 for 4:1:1, else
// 16).
struct MacroblockStride {
    ptrdiff_t samples;
    uint32_t pixels;
};
constexpr MacroblockStride StrideFor(uint32_t samplingCode, bool eightLines) {
    switch (samplingCode) {
    case 1: return {eightLines ? 256 : kMacroblockSamples, 16};
    case 8: return {384, 16};
    default: return {384, 32};
    }
}
inline MacroblockStride StrideOf(const Formatter& f) { return StrideFor(f.samplingCode, EightLines(f)); }

// ---- Partial-macroblock fill ---------------------------------------------------------------

// Row pairs gathered into the upper and the lower half. With the fill path (record
// partialRow and bottomPadLines n both nonzero) the block area is first set to FillValue
// and fewer pairs are read: interleave 1: 4 and 0; otherwise 4 and 4 - n / 2 for n <= 8,
// else 8 - n / 2 (not below 0) and 0. 8-line macroblocks (4:1:1, 4:2:2 at packing modes 2
// and 8) use the upper count only.
struct RowPairs {
    uint32_t upper = 4;
    uint32_t lower = 4;
    bool fill = false;
};
inline RowPairs RowPairsFor(const Formatter& f, const BlockPlacementRecord& record, uint32_t interleave) {
    if (record.partialRow == 0 || f.bottomPadLines == 0) return {};
    if (interleave == 1) return {4, 0, true};
    const uint32_t n = f.bottomPadLines;
    if (n <= 8) return {4, 4 - n / 2, true};
    return {n / 2 >= 8 ? 0u : 8 - n / 2, 0, true};
}
// (1 << (depth - 1)) - 1, depths taken within 1..15 (127 at depth 8, 511 at depth 10).
inline int16_t FillValue(uint32_t depth) {
    const uint32_t d = depth < 1 ? 1u : (depth > 15 ? 15u : depth);
    return static_cast<int16_t>((1 << (d - 1)) - 1);
}
// Sets the eight blocks of each of `count` macroblocks of the call to `value`.
inline void FillMacroblocks(const Formatter& f, int16_t* blocks, uint32_t count, int16_t value) {
    if (count == 0) return;
    const ptrdiff_t samples = static_cast<ptrdiff_t>(count - 1) * StrideOf(f).samples + kMacroblockSamples;
    std::fill(blocks, blocks + samples, value);
}

// ---- Portable gather -----------------------------------------------------------------------

// One source line of a macroblock, for the layout's reader.
struct LineSpec {
    ptrdiff_t line;    // bytes from the call's source position to the line, within its field
    ptrdiff_t field;   // bytes to the line's stored field: 0 or the field-2 offset
    ptrdiff_t edge;    // 4:1:1 right edge: line bytes from this line to the one whose first
                       // 16 pixels are the macroblock's pixels 16-31; 0 otherwise
    uint32_t x;        // pixels from the call's source position to the macroblock
    uint32_t pixels;   // 16, or 32 for 4:1:1
    // Chroma the gather keeps (a reader may skip the rest): the pairs 0, chromaStep, ...
    // (2 for 4:1:1, else 1) of Cb when wantCb, of Cr when wantCr.
    uint32_t chromaStep;
    bool wantCb, wantCr;
    ptrdiff_t Offset() const { return line + field; }
};
// What a reader leaves for one line: luma of every pixel, Cb and Cr of every pixel pair,
// converted (limits and level offset applied).
struct LineSamples {
    int16_t y[32];
    int16_t cb[16];
    int16_t cr[16];
};

// Gathers `count` macroblocks into the block area: read(const LineSpec&, LineSamples&)
// converts one line; the gather puts its samples in the blocks by samplingCode:
//   1 (4:2:2): 16 pixels a line, every pair's chroma, rows 8-15 into the lower slots;
//   8 (4:2:0): 16 pixels a line, Cr from even row pairs, Cb (block before the Cb slot)
//              from odd ones, chroma rows in the order of their lines;
//   32 (4:1:1): 32 pixels a line into four luma blocks, chroma of even pairs; the right-edge
//              macroblock (rightEdge) takes pixels 16-31 from the line 4 row pairs on.
// Other sampling codes gather nothing. Returns false, nothing written, when the slots the
// sampling needs do not lie within the macroblock.
template <class Reader>
bool GatherMacroblocks(const Formatter& f, const BlockLines& lines, const InputSlots& s, const RowPairs& pairs,
                       bool rightEdge, int16_t* blocks, uint32_t count, Reader&& read) {
    if (!SlotsUsable(s, f.samplingCode, f.packingMode)) return false;
    const MacroblockStride stride = StrideOf(f);
    const uint32_t upper = pairs.upper < 4 ? pairs.upper : 4u;
    const uint32_t lower = pairs.lower < 4 ? pairs.lower : 4u;
    LineSamples samples;
    for (uint32_t m = 0; m < count; ++m) {
        int16_t* area = blocks + stride.samples * static_cast<ptrdiff_t>(m);
        const uint32_t x = stride.pixels * m;
        auto lineOf = [&](uint32_t j, int half, uint32_t pixels, ptrdiff_t edge, bool cb, bool cr) {
            const ptrdiff_t start = half == 0 ? lines.a - lines.aField : lines.b - lines.bField;
            return LineSpec{start + static_cast<ptrdiff_t>(j) * lines.advance,
                            half == 0 ? lines.aField : lines.bField,
                            edge,
                            x,
                            pixels,
                            pixels == 32 ? 2u : 1u,
                            cb,
                            cr};
        };
        auto putLuma = [&](int16_t* left, int16_t* right, int row) {
            std::memcpy(left + 8 * row, samples.y, 8 * sizeof(int16_t));
            std::memcpy(right + 8 * row, samples.y + 8, 8 * sizeof(int16_t));
        };
        switch (f.samplingCode) {
        case 1:
        case 8: {
            const bool sixteen = f.samplingCode == 8 || !EightLines(f);
            for (uint32_t j = 0; j < 8; ++j) {
                const bool up = j < 4;
                if (up ? j >= upper : (!sixteen || j - 4 >= lower)) continue;
                // 4:2:0: even row pairs give Cr, odd ones Cb.
                const bool cb = f.samplingCode == 1 || j % 2 == 1;
                const bool cr = f.samplingCode == 1 || j % 2 == 0;
                for (int half = 0; half < 2; ++half) {
                    read(lineOf(j, half, 16, 0, cb, cr), samples);
                    const int row = static_cast<int>(2 * (j % 4)) + half;
                    putLuma(area + (up ? s.a : s.c), area + (up ? s.b : s.d), row);
                    if (f.samplingCode == 1) {
                        std::memcpy(area + (up ? s.cb : s.cbLower) + 8 * row, samples.cb, 8 * sizeof(int16_t));
                        std::memcpy(area + (up ? s.cr : s.crLower) + 8 * row, samples.cr, 8 * sizeof(int16_t));
                    } else {
                        // Each chroma block fills in the order of its lines.
                        const int chromaRow = static_cast<int>(2 * (j / 2)) + half;
                        std::memcpy(area + (cr ? s.cr : s.cbBefore) + 8 * chromaRow, cr ? samples.cr : samples.cb,
                                    8 * sizeof(int16_t));
                    }
                }
            }
            break;
        }
        case 32: {
            for (uint32_t j = 0; j < upper; ++j) {
                for (int half = 0; half < 2; ++half) {
                    read(lineOf(j, half, 32, rightEdge ? lines.edge : 0, true, true), samples);
                    const int row = static_cast<int>(2 * j) + half;
                    putLuma(area + s.a, area + s.b, row);
                    std::memcpy(area + s.c + 8 * row, samples.y + 16, 8 * sizeof(int16_t));
                    std::memcpy(area + s.d + 8 * row, samples.y + 24, 8 * sizeof(int16_t));
                    for (int k = 0; k < 8; ++k) {
                        area[s.cbBefore + 8 * row + k] = samples.cb[2 * k];
                        area[s.cr + 8 * row + k] = samples.cr[2 * k];
                    }
                }
            }
            break;
        }
        default:
            break;  // nothing gathered
        }
    }
    return true;
}

}  // namespace inputwalk

// Picture-space model of the input formatters' macroblock gather, for every YCbCr input
// family: which raster line and pixel each block sample of a DV macroblock comes from, for
// each sampling and the engine's source geometry. A family test gives the raster's pixels
// and its layout's sample conversion and compares the block area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "formatters/formatter.h"
#include "formatters/formatter_info.h"

namespace inmodel {

enum class Kind { k422Mode2, k422Mode3, k420, k411, k411Edge };

inline const char* KindName(Kind k) {
    switch (k) {
    case Kind::k422Mode2: return "422m2";
    case Kind::k422Mode3: return "422m3";
    case Kind::k420: return "420";
    case Kind::k411: return "411";
    default: return "411edge";
    }
}
inline uint32_t SamplingOf(Kind k) {
    return k == Kind::k420 ? 8u : (k == Kind::k411 || k == Kind::k411Edge ? 32u : 1u);
}
inline uint32_t PackingOf(Kind k) { return k == Kind::k422Mode2 ? 2u : 3u; }

// Format record of an encoder's raster: full size, limits 1..254, depth 8, Rec.601.
inline FormatterInfo_t InputInfo(uint32_t sampling, uint32_t packing, uint32_t scan, uint32_t order, uint32_t rowBytes,
                                 int32_t gap, uint16_t width, uint16_t lines) {
    FormatterInfo_t info;
    info.samplingCode = sampling;
    info.packingMode = packing;
    info.fieldOrder = scan;
    info.componentOrder = order;
    info.resolution = 1;
    info.clipLimits[0] = 254;
    info.clipLimits[1] = 1;
    info.clipLimits[2] = 254;
    info.clipLimits[3] = 1;
    info.sampleBits = 8;
    info.inputRowBytes = static_cast<int32_t>(rowBytes);
    info.interFieldGap = gap;
    info.frameLines = lines;
    info.frameWidth = width;
    info.colorFamily = 4;
    return info;
}

// Raster offset of macroblock line l from the macroblock's address: frame lines pitch apart,
// or the two stored fields field2 apart (first field first for 4, 128).
inline size_t LineOffset(uint32_t scan, size_t pitch, size_t field2, int l) {
    const size_t line = static_cast<size_t>(l);
    switch (scan) {
    case 4: case 128: return (line / 2) * pitch + (line % 2 ? field2 : 0);
    case 8: case 256: return (line / 2) * pitch + (line % 2 ? 0 : field2);
    default: return line * pitch;
    }
}

// Raw samples of one pixel: its luma and the chroma of its pair.
struct Pixel {
    int y, cb, cr;
};

// Expected block area: px(l, x) gives pixel x of macroblock line l, sample(v, luma) the
// block sample of a raw sample; blocks not written keep `fill`.
template <class PixelFn, class SampleFn>
std::vector<int16_t> ModelBlocks(Kind kind, PixelFn&& px, SampleFn&& sample, int16_t fill) {
    std::vector<int16_t> area(512, fill);
    auto put = [&](int block, int row, int col, int v) {
        area[static_cast<size_t>(64 * block + 8 * row + col)] = static_cast<int16_t>(v);
    };
    switch (kind) {
    case Kind::k422Mode2:
    case Kind::k422Mode3: {
        // Mode 2: Y 0, 1, Cr 2, Cb 3 (8 lines). Mode 3: Y 0-3, Cb 6 (7), Cr 4 (5) (16 lines).
        const bool m3 = kind == Kind::k422Mode3;
        for (int l = 0; l < (m3 ? 16 : 8); ++l) {
            const int g = l / 8, row = l % 8;
            for (int x = 0; x < 16; ++x) {
                const Pixel p = px(l, x);
                put(2 * g + x / 8, row, x % 8, sample(p.y, true));
                if (x % 2 == 0) {
                    put(m3 ? 6 + g : 3, row, x / 2, sample(p.cb, false));
                    put(m3 ? 4 + g : 2, row, x / 2, sample(p.cr, false));
                }
            }
        }
        break;
    }
    case Kind::k420:
        for (int l = 0; l < 16; ++l)
            for (int x = 0; x < 16; ++x) put((l / 8) * 2 + x / 8, l % 8, x % 8, sample(px(l, x).y, true));
        // Cr rows from lines 0, 1, 4, 5, ...; Cb rows from lines 2, 3, 6, 7, ...
        for (int q = 0; q < 8; ++q)
            for (int k = 0; k < 8; ++k) {
                put(4, q, k, sample(px(4 * (q / 2) + q % 2, 2 * k).cr, false));
                put(5, q, k, sample(px(4 * (q / 2) + 2 + q % 2, 2 * k).cb, false));
            }
        break;
    case Kind::k411:
        for (int l = 0; l < 8; ++l)
            for (int x = 0; x < 32; ++x) {
                const Pixel p = px(l, x);
                put(x / 8, l, x % 8, sample(p.y, true));
                if (x % 4 == 0) {
                    put(5, l, x / 4, sample(p.cb, false));
                    put(4, l, x / 4, sample(p.cr, false));
                }
            }
        break;
    case Kind::k411Edge:
        for (int l = 0; l < 16; ++l)
            for (int x = 0; x < 16; ++x) {
                const Pixel p = px(l, x);
                put((l / 8) * 2 + x / 8, l % 8, x % 8, sample(p.y, true));
                if (x % 4 == 0) {
                    // Chroma row k: the upper line's four samples, then the line 8 below.
                    const int col = (l / 8) * 4 + x / 4;
                    put(5, l % 8, col, sample(p.cb, false));
                    put(4, l % 8, col, sample(p.cr, false));
                }
            }
        break;
    }
    return area;
}

// The encoder's record for the kind (edgeFlag 1: no level offset).
inline BlockPlacementRecord EncodeRecord(Kind kind, uint32_t edgeFlag) {
    BlockPlacementRecord rec;
    rec.edgeFlag = edgeFlag;
    rec.wideFlag = kind == Kind::k411Edge ? 1 : 0;
    rec.singleBuffer = 0;
    return rec;
}

// ---- Cases of a layout's gather test ------------------------------------------------------------

struct GatherCase {
    bool simd;
    Kind kind;
    uint32_t scan, order, rowBytes;
    int32_t gap;
    uint32_t edgeFlag;
};
inline std::string GatherCaseName(const GatherCase& c) {
    return std::string(c.simd ? "simd" : "portable") + "_" + KindName(c.kind) + "_scan" + std::to_string(c.scan) +
           "_order" + std::to_string(c.order) + (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") +
           (c.gap ? "_gap" + std::to_string(c.gap) : "") + (c.edgeFlag ? "" : "_offset");
}
inline void PrintTo(const GatherCase& c, std::ostream* os) { *os << GatherCaseName(c); }

// Both forms, every kind, scan codes 1, 4, 8, orders 1 and 2: every third case with
// `rowBytes`, every other two-field case with `gap`, every fifth with the level offset.
inline std::vector<GatherCase> GatherCases(uint32_t rowBytes, int32_t gap) {
    std::vector<GatherCase> cases;
    int n = 0;
    for (bool simd : {false, true})
        for (Kind kind : {Kind::k422Mode2, Kind::k422Mode3, Kind::k420, Kind::k411, Kind::k411Edge})
            for (uint32_t scan : {1u, 4u, 8u})
                for (uint32_t order : {1u, 2u}) {
                    ++n;
                    cases.push_back({simd, kind, scan, order, n % 3 == 0 ? rowBytes : 0u, scan != 1 && n % 2 ? gap : 0,
                                     n % 5 == 0 ? 0u : 1u});
                }
    return cases;
}
// The source lines of the case's macroblock and its first line in a raster of `lines` lines
// with the macroblock at the bottom right.
inline int MacroblockLines(Kind kind) { return kind == Kind::k422Mode2 || kind == Kind::k411 ? 8 : 16; }
inline size_t MacroblockPixels(Kind kind) { return kind == Kind::k411 ? 32 : 16; }
inline size_t CornerLine(const GatherCase& c, size_t lines) {
    const bool fields = c.scan == 4 || c.scan == 8;
    const size_t mbLines = static_cast<size_t>(MacroblockLines(c.kind));
    return fields ? lines / 2 - mbLines / 2 : lines - mbLines;
}

}  // namespace inmodel

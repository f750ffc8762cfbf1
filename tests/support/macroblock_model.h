// Picture-space model of one decoded macroblock for the output formatter tests of every
// family: random decoded samples, the block area in the layout each kernel form leaves
// (plain rows for the portable form, paired / split chroma for the SIMD form), the picture
// after the shared chroma preparation (and Rec.601 -> Rec.709 conversion), and where each
// picture line lands in a raster of any element size. A family test packs each pixel pair
// of the picture by its own layout and compares every byte of a canary-filled raster.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter.h"
#include "formatters/formatter_info.h"

namespace mbmodel {

enum class Kind { k411Wide, k411Edge, k420, k422 };
enum class Form { kPortable, kSimd };

inline const char* KindName(Kind k) {
    switch (k) {
    case Kind::k411Wide: return "411wide";
    case Kind::k411Edge: return "411edge";
    case Kind::k420: return "420";
    default: return "422";
    }
}

// ---- Model arithmetic --------------------------------------------------------------------

inline int Clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Portable: copy and average clip to the 8-bit range; bytes round and clip.
inline int CopyP(int s) { return Clip255(s >> 6) * 64; }
inline int AvgP(int a, int b) { return Clip255((a + b) >> 7) * 64; }
inline uint8_t ByteP(int s) { return static_cast<uint8_t>(Clip255((s + 32) >> 6)); }
// SIMD: plain values truncated, full-size means signed and rounded up, reduced means on
// values saturated to 0..255; bytes clamped to 1..254.
inline int TruncS(int s) { return (s >> 6) * 64; }
inline int AvgFullS(int a, int b) {
    const int m = (a + b + 1) >> 1;
    return (m >> 6) * 64;
}
inline int AvgRedS(int a, int b) { return ((Clip255(a >> 6) + Clip255(b >> 6) + 1) >> 1) * 64; }
inline uint8_t ByteS(int s) {
    const int v = Clip255((s + 32) >> 6);
    return static_cast<uint8_t>(v < 1 ? 1 : (v > 254 ? 254 : v));
}

// Rec.601 -> Rec.709 on one pixel pair of block samples (10-bit domain, signed).
inline void Convert709(int& y0, int& y1, int& cb, int& cr) {
    auto c10 = [](int v) { return v < 0 ? 0 : (v > 1023 ? 1023 : v); };
    const int b = (cb >> 4) - 512, r = (cr >> 4) - 512;
    const int t = (15145 * b + 27255 * r + 65536) >> 17;
    const int u = (4886 * b + 30046 * r + 131072) >> 18;
    const int v = (19674 * b + 6639 * r + 131072) >> 18;
    y0 = c10((y0 >> 4) - t) << 4;
    y1 = c10((y1 >> 4) - t) << 4;
    cb = c10((cb >> 4) + u) << 4;
    cr = c10((cr >> 4) + v) << 4;
}

// ---- One macroblock in picture terms --------------------------------------------------------

// Decoded samples of one macroblock before the formatter: luma blocks (n x n each) and the
// chroma of each component as the transform delivers it in picture order (rows x cols).
struct Macroblock {
    int n = 8;                     // luma block size at this divisor
    int lumaBlocks = 4;
    std::vector<int> luma[4];      // row-major n x n
    int chromaRows = 8, chromaCols = 8;
    std::vector<int> chroma[2];    // 0 = Cr, 1 = Cb
};

inline Macroblock MakeMacroblock(Kind kind, uint32_t divisor, std::mt19937& rng, int lumaLo, int lumaHi, int chromaLo,
                          int chromaHi) {
    Macroblock mb;
    mb.n = 8 / static_cast<int>(divisor);
    mb.lumaBlocks = kind == Kind::k422 ? 2 : 4;
    const int n = mb.n;
    switch (kind) {
    case Kind::k411Wide:
    case Kind::k411Edge:
        mb.chromaRows = divisor == 1 ? 8 : (divisor == 2 ? 4 : 2);
        mb.chromaCols = divisor == 1 ? 8 : (divisor == 2 ? 8 : 4);
        break;
    case Kind::k420:
        mb.chromaRows = divisor == 1 ? 8 : 4;
        mb.chromaCols = n;
        break;
    case Kind::k422:
        mb.chromaRows = n;
        mb.chromaCols = n;
        break;
    }
    std::uniform_int_distribution<int> ly(lumaLo, lumaHi), cy(chromaLo, chromaHi);
    for (int b = 0; b < mb.lumaBlocks; ++b) {
        mb.luma[b].resize(static_cast<size_t>(n * n));
        for (int& v : mb.luma[b]) v = ly(rng);
    }
    for (auto& c : mb.chroma) {
        c.resize(static_cast<size_t>(mb.chromaRows * mb.chromaCols));
        for (int& v : c) v = cy(rng);
    }
    return mb;
}

// Sample area in the layout the kernels of each form leave (packing mode 3: luma 0-3,
// Cr 4 (5), Cb 6 (7); packing mode 2: luma 0, 1, Cr 2, Cb 3).
inline std::vector<int16_t> BuildArea(const Macroblock& mb, Kind kind, uint32_t divisor, Form form) {
    std::vector<int16_t> area(512, static_cast<int16_t>(0x5A5A));
    const int n = mb.n;
    for (int b = 0; b < mb.lumaBlocks; ++b)
        for (int i = 0; i < n * n; ++i) area[static_cast<size_t>(64 * b + i)] = static_cast<int16_t>(mb.luma[b][i]);
    const int rows = mb.chromaRows, cols = mb.chromaCols;
    for (int comp = 0; comp < 2; ++comp) {
        const std::vector<int>& c = mb.chroma[comp];
        auto at = [&](int r, int k) { return static_cast<int16_t>(c[static_cast<size_t>(r * cols + k)]); };
        if (kind == Kind::k422) {
            const int slot = comp == 0 ? 2 : 3;
            for (int i = 0; i < rows * cols; ++i) area[static_cast<size_t>(64 * slot + i)] = static_cast<int16_t>(c[i]);
            continue;
        }
        const int slot = comp == 0 ? 4 : 6;
        int16_t* x = &area[static_cast<size_t>(64 * slot)];
        if (form == Form::kPortable) {
            for (int i = 0; i < rows * cols; ++i) x[i] = static_cast<int16_t>(c[i]);
            continue;
        }
        if (divisor == 1) {  // paired rows
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) {
                    x[8 * j + k] = at(j, k);
                    x[8 * j + 4 + k] = at(7 - j, k);
                    x[8 * (4 + j) + k] = at(j, 4 + k);
                    x[8 * (4 + j) + 4 + k] = at(7 - j, 4 + k);
                }
        } else if (kind == Kind::k420 && divisor == 2) {
            // Cr 4x4 in slot 4, Cb 4x4 in slot 5.
            int16_t* dst = &area[static_cast<size_t>(64 * (comp == 0 ? 4 : 5))];
            for (int i = 0; i < 16; ++i) dst[i] = static_cast<int16_t>(c[i]);
        } else if (kind == Kind::k420) {
            // Quarter: rows 0, 1 in the first slot, rows 2, 3 in the next (rows of 2).
            for (int i = 0; i < 4; ++i) {
                x[i] = static_cast<int16_t>(c[i]);
                x[64 + i] = static_cast<int16_t>(c[4 + i]);
            }
        } else {
            // 4:1:1 reduced: left half of each row in the first slot, right half in the next.
            const int h = cols / 2;
            for (int r = 0; r < rows; ++r)
                for (int k = 0; k < h; ++k) {
                    x[r * h + k] = at(r, k);
                    x[64 + r * h + k] = at(r, h + k);
                }
        }
    }
    return area;
}

// Picture of the macroblock after the formatter's own arithmetic: per line and pixel the
// luma sample, per line and pair the prepared Cb and Cr samples.
struct Picture {
    int width = 0, lines = 0;
    std::vector<int> y, cb, cr;  // y: lines x width; cb, cr: lines x width / 2
    int& Y(int l, int x) { return y[static_cast<size_t>(l * width + x)]; }
    int& Cb(int l, int q) { return cb[static_cast<size_t>(l * width / 2 + q)]; }
    int& Cr(int l, int q) { return cr[static_cast<size_t>(l * width / 2 + q)]; }
};

inline Picture ModelPicture(const Macroblock& mb, Kind kind, uint32_t divisor, Form form, bool convert) {
    const bool p = form == Form::kPortable;
    auto copy = [&](int s) { return p ? CopyP(s) : TruncS(s); };
    auto avgFull = [&](int a, int b) { return p ? AvgP(a, b) : AvgFullS(a, b); };
    auto avgRed = [&](int a, int b) { return p ? AvgP(a, b) : AvgRedS(a, b); };
    const int n = mb.n;
    Picture pic;
    switch (kind) {
    case Kind::k411Wide: pic.width = 4 * n, pic.lines = n; break;
    case Kind::k422: pic.width = 2 * n, pic.lines = n; break;
    default: pic.width = 2 * n, pic.lines = 2 * n; break;
    }
    pic.y.assign(static_cast<size_t>(pic.width * pic.lines), 0);
    pic.cb.assign(static_cast<size_t>(pic.width * pic.lines / 2), 0);
    pic.cr = pic.cb;

    for (int l = 0; l < pic.lines; ++l)
        for (int x = 0; x < pic.width; ++x) {
            int block, row = l;
            if (kind == Kind::k411Wide || kind == Kind::k422) block = x / n;
            else block = (l / n) * 2 + x / n, row = l % n;
            pic.Y(l, x) = mb.luma[block][static_cast<size_t>(row * n + x % n)];
        }

    for (int comp = 0; comp < 2; ++comp) {
        const std::vector<int>& c = mb.chroma[comp];
        const int cols = mb.chromaCols;
        auto C = [&](int r, int k) { return c[static_cast<size_t>(r * cols + k)]; };
        for (int l = 0; l < pic.lines; ++l)
            for (int q = 0; q < pic.width / 2; ++q) {
                int v = 0;
                switch (kind) {
                case Kind::k422:
                    v = C(l, q);
                    break;
                case Kind::k411Wide:
                case Kind::k411Edge: {
                    const bool edge = kind == Kind::k411Edge;
                    if (divisor == 1) {
                        // Widening of chroma row r to 16 samples; the edge macroblock's
                        // row holds its upper line (first half) and the line 8 below.
                        const int r = edge ? l % 8 : l;
                        const int w = edge && l >= 8 ? 8 + q : q;
                        if (w % 2 == 0) v = copy(C(r, w / 2));
                        else if (w == 15 || (edge && w == 7)) v = copy(C(r, w / 2));
                        else v = avgFull(C(r, w / 2), C(r, w / 2 + 1));
                    } else {
                        const int half = mb.chromaCols / 2;  // chroma samples per half row
                        int r = l, k = q;
                        if (edge && l >= n) r = l - n, k = half + q;
                        v = p ? copy(C(r, k)) : C(r, k);
                    }
                    break;
                }
                case Kind::k420: {
                    if (divisor == 1) {
                        const int j = l / 4, ph = l % 2;
                        if (comp == 0) {
                            if (l % 4 < 2) v = copy(C(2 * j + ph, q));
                            else if (j < 3) v = avgFull(C(2 * j + ph, q), C(2 * j + 2 + ph, q));
                            else v = copy(C(6 + ph, q));
                        } else {
                            if (l < 4) v = copy(C(ph, q));
                            else if (l % 4 < 2) v = avgFull(C(2 * j - 2 + ph, q), C(2 * j + ph, q));
                            else v = copy(C(2 * j + ph, q));
                        }
                    } else if (divisor == 2) {
                        auto R = [&](int r) { return copy(C(r, q)); };
                        auto A = [&](int r) { return avgRed(C(r, q), C(r + 1, q)); };
                        const int seqCr[8][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 0}};
                        const int seqCb[8][2] = {{0, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}};
                        const int* s = comp == 0 ? seqCr[l] : seqCb[l];
                        v = s[1] ? A(s[0]) : R(s[0]);
                    } else {
                        if (comp == 0) {
                            v = p ? copy(C(l, q)) : C(l, q);
                        } else if (p) {
                            v = l == 0 ? copy(C(0, q)) : avgRed(C(l - 1, q), C(l, q));
                        } else {
                            const int seq[4] = {0, -1, 2, 2};  // avg(r0,r1), r1, avg(r2,r3), avg(r2,r3)
                            v = seq[l] < 0 ? TruncS(C(1, q)) : avgRed(C(seq[l], q), C(seq[l] + 1, q));
                        }
                    }
                    break;
                }
                }
                (comp == 0 ? pic.Cr(l, q) : pic.Cb(l, q)) = v;
            }
    }
    if (convert) {
        for (int l = 0; l < pic.lines; ++l)
            for (int q = 0; q < pic.width / 2; ++q) Convert709(pic.Y(l, 2 * q), pic.Y(l, 2 * q + 1), pic.Cb(l, q), pic.Cr(l, q));
    }
    return pic;
}

// RGB step: the pair whose chroma the second pixel of pair q mixes in. Each block row is a
// segment of 8 / divisor pairs; its last pair uses its own chroma.
inline int NextPair(int q, uint32_t divisor) {
    const int perSegment = 8 / static_cast<int>(divisor);
    return (q + 1) % perSegment == 0 ? q : q + 1;
}

// A pixel pair of elements T (little-endian, as the host's x86 stores them) at px: Y0, Cb,
// Y1, Cr at element positions 1, 0, 3, 2 for order code 2, else 0, 1, 2, 3.
template <class T>
void PutPairElements(uint8_t* px, uint32_t order, T y0, T cb, T y1, T cr) {
    const bool chromaFirst = order == 2;
    const T v[4] = {y0, cb, y1, cr};
    const int at[4] = {chromaFirst ? 1 : 0, chromaFirst ? 0 : 1, chromaFirst ? 3 : 2, chromaFirst ? 2 : 3};
    for (int k = 0; k < 4; ++k) std::memcpy(px + sizeof(T) * static_cast<size_t>(at[k]), &v[k], sizeof(T));
}

// ---- Formatter set-up -------------------------------------------------------------------------

// Format record of a decoded macroblock of the kind (4:2:2 at 50 Mb/s: 16 x 8, packing mode
// 2; the others at 25 Mb/s, packing mode 3), limits 1..254.
inline FormatterInfo_t BlockInfo(Kind kind, uint32_t divisor, uint32_t scan, uint32_t order, uint32_t rowBytes,
                                 int32_t gap, uint32_t family, uint16_t width, uint16_t lines) {
    FormatterInfo_t info;
    info.samplingCode = kind == Kind::k422 ? 1 : (kind == Kind::k420 ? 8 : 32);
    info.packingMode = kind == Kind::k422 ? 2 : 3;
    info.fieldOrder = scan;
    info.componentOrder = order;
    info.resolution = divisor;
    info.clipLimits[0] = 254;
    info.clipLimits[1] = 1;
    info.clipLimits[2] = 254;
    info.clipLimits[3] = 1;
    info.sampleBits = 8;
    info.outputRowBytes = static_cast<int32_t>(rowBytes);
    info.interFieldGap = gap;
    info.frameLines = lines;
    info.frameWidth = width;
    info.geometryFlag = 1;
    info.convert601To709 = family == 8 ? 1 : 0;
    info.colorFamily = family;
    info.rgbMatrixFlag = 1;
    return info;
}

// The decoder's record of a macroblock of the kind (singleBuffer set: the writers clear it).
inline BlockPlacementRecord DecodeRecord(Kind kind) {
    BlockPlacementRecord rec;
    rec.edgeFlag = kind == Kind::k411Edge ? 1 : 0;
    rec.wideFlag = kind == Kind::k411Wide ? 1 : 0;
    rec.singleBuffer = 1;
    return rec;
}

// ---- Raster ----------------------------------------------------------------------------------

// A canary-filled raster of `lines` lines with the macroblock one macroblock in and two
// lines down (in each field). Offsets in bytes.
struct Raster {
    std::vector<uint8_t> bytes;
    size_t destOffset = 0;
    size_t pitch = 0;   // bytes per line
    size_t field2 = 0;  // bytes from the first line to the second stored field
};

inline constexpr size_t kGuard = 64;

// width: pixels of a full-size line; bytesPerPixel: raster bytes of one pixel (2 for 8-bit
// 4:2:2, 4 for 16-bit 4:2:2 or 8-bit RGB, 8 for float 4:2:2 or 16-bit RGB); rowBytes 0:
// width x bytesPerPixel / divisor; misalign: destination offset from its natural place.
inline Raster MakeRaster(uint32_t width, uint32_t lines, uint32_t bytesPerPixel, uint32_t divisor, uint32_t rowBytes,
                         int32_t gap, size_t misalign) {
    Raster r;
    r.pitch = rowBytes ? rowBytes : static_cast<size_t>(width) * bytesPerPixel / divisor;
    r.field2 = static_cast<size_t>(lines / 2) * r.pitch + static_cast<size_t>(gap);
    const size_t total = kGuard + static_cast<size_t>(lines) * r.pitch + static_cast<size_t>(gap) + 2 * kGuard;
    r.bytes.resize(total);
    std::mt19937 canary(0xC0FFEEu);
    for (auto& b : r.bytes) b = static_cast<uint8_t>(canary());
    const size_t mbBytes = static_cast<size_t>(16 / divisor) * bytesPerPixel;
    r.destOffset = kGuard + 2 * r.pitch + mbBytes + misalign;
    return r;
}

// The line and stored-field parts of picture line l's byte offset from the macroblock's
// destination, for the engine's geometry (frameMacroblocks 1, not field-structured): rows
// `pitch` bytes apart, the second stored field `field2` bytes on; false when the line is not
// part of the raster (single-field rasters at full size).
inline bool LineParts(uint32_t scan, uint32_t divisor, size_t pitch, size_t field2, int l, size_t& line,
                      size_t& field) {
    const size_t i = static_cast<size_t>(l);
    field = 0;
    if (divisor != 1) {
        line = i * pitch;
        return true;
    }
    switch (scan) {
    case 1: case 2: case 64: line = i * pitch; return true;
    case 4: case 128: line = (i / 2) * pitch, field = i % 2 ? field2 : 0; return true;
    case 8: case 256: line = (i / 2) * pitch, field = i % 2 ? 0 : field2; return true;
    case 16: case 512: line = (i / 2) * pitch; return i % 2 == 0;
    case 32: case 1024: line = (i / 2) * pitch; return i % 2 == 1;
    default: return false;
    }
}

// Byte offset, from the macroblock's destination, of picture line l (LineParts in one).
inline bool LineOffset(uint32_t scan, uint32_t divisor, const Raster& r, int l, size_t& off) {
    size_t line = 0, field = 0;
    const bool in = LineParts(scan, divisor, r.pitch, r.field2, l, line, field);
    off = line + field;
    return in;
}

// ---- Cases of a layout's block writer test ------------------------------------------------------

struct BlockCase {
    Form form;
    Kind kind;
    uint32_t divisor, scan, order, rowBytes;
    int32_t gap;
    size_t misalign;
    uint32_t family;
};
inline std::string BlockCaseName(const BlockCase& c) {
    return std::string(c.form == Form::kPortable ? "portable" : "simd") + "_" + KindName(c.kind) + "_div" +
           std::to_string(c.divisor) + "_scan" + std::to_string(c.scan) + "_order" + std::to_string(c.order) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.misalign ? "_mis" + std::to_string(c.misalign) : "") + (c.family == 8 ? "_709" : "");
}
inline void PrintTo(const BlockCase& c, std::ostream* os) { *os << BlockCaseName(c); }

// Both forms and the four kinds: scan codes 1, 4, 8 at full size (orders 1, 2 and 3 in
// turn; vary(case, n) sets the row bytes, gap and misalignment of the n-th), 16 and 32 at
// divisors 2 and 4 (orders 1 and 2), and Rec.601 -> Rec.709 at full size (scans 1, 4) and
// at divisor 2.
template <class VaryFn>
std::vector<BlockCase> BlockCases(VaryFn&& vary) {
    std::vector<BlockCase> cases;
    int n = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
            for (uint32_t scan : {1u, 4u, 8u}) {
                BlockCase c{form, kind, 1, scan, 1u + static_cast<uint32_t>(++n % 3), 0, 0, 0, 4};
                vary(c, n);
                cases.push_back(c);
            }
            for (uint32_t divisor : {2u, 4u})
                for (uint32_t scan : {16u, 32u})
                    cases.push_back({form, kind, divisor, scan, 1u + static_cast<uint32_t>(++n % 2), 0, 0, 0, 4});
            cases.push_back({form, kind, 1, 1, 2, 0, 0, 0, 8});
            cases.push_back({form, kind, 1, 4, 1, 0, 0, 0, 8});
            cases.push_back({form, kind, 2, 16, 1, 0, 0, 2, 8});
        }
    return cases;
}
// A random decoded macroblock of the case (samples beyond 0..16383 where the inverse
// transforms leave them: chroma, and luma but for the converted cases): its block area in
// the form's arrangement and the picture the form's preparation (and conversion) makes.
struct CaseBlocks {
    std::vector<int16_t> area;
    Picture pic;
};
inline CaseBlocks MakeCaseBlocks(const BlockCase& c) {
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(BlockCaseName(c))));
    const bool convert = c.family == 8;
    const Macroblock mb =
        MakeMacroblock(c.kind, c.divisor, rng, convert ? 0 : -1000, convert ? 16320 : 17500, -3000, 20000);
    return {BuildArea(mb, c.kind, c.divisor, c.form), ModelPicture(mb, c.kind, c.divisor, c.form, convert)};
}

// Every byte of `actual` equals `expected` (the first mismatches are reported with their
// offset from the destination).
inline void ExpectSameBytes(const std::vector<uint8_t>& expected, const std::vector<uint8_t>& actual,
                            size_t destOffset) {
    ASSERT_EQ(expected.size(), actual.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i] && mismatches++ < 8) {
            ADD_FAILURE() << "byte " << i << " (dest " << static_cast<long>(i) - static_cast<long>(destOffset)
                          << "): expected " << int(expected[i]) << " got " << int(actual[i]);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Initialises the formatter with `info`, writes the macroblock of `area` at the raster's
// destination (the record's partialRow as given) and checks every raster byte against
// `expected`.
inline void ExpectFormatterWrites(CDCTOutputFormatter& f, const FormatterInfo_t& info, Kind kind,
                                  std::vector<int16_t>& area, Raster& raster, const std::vector<uint8_t>& expected,
                                  uint32_t partialRow = 0) {
    ASSERT_EQ(f.Initialize(&info), 0);
    BlockPlacementRecord rec = DecodeRecord(kind);
    rec.partialRow = partialRow;
    ASSERT_EQ(f.FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 1, &rec), 0);
    EXPECT_EQ(rec.singleBuffer, 0);
    ExpectSameBytes(expected, raster.bytes, raster.destOffset);
}

}  // namespace mbmodel

// 8-bit 4:2:2 YCbCr output formatters: every byte of a canary-filled raster is checked
// against a picture-space model of one macroblock (what each pixel pair of the macroblock
// holds and on which raster line it lands), for both forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/yuv8_output.h"

namespace {

enum class Kind { k411Wide, k411Edge, k420, k422 };
enum class Form { kPortable, kSimd };

const char* KindName(Kind k) {
    switch (k) {
    case Kind::k411Wide: return "411wide";
    case Kind::k411Edge: return "411edge";
    case Kind::k420: return "420";
    default: return "422";
    }
}

constexpr uint16_t kWidth = 96;
constexpr uint16_t kLines = 40;

// ---- Model arithmetic --------------------------------------------------------------------

int Clip255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
// Portable: copy and average clip to the 8-bit range; bytes round and clip.
int CopyP(int s) { return Clip255(s >> 6) * 64; }
int AvgP(int a, int b) { return Clip255((a + b) >> 7) * 64; }
uint8_t ByteP(int s) { return static_cast<uint8_t>(Clip255((s + 32) >> 6)); }
// SIMD: plain values truncated, full-size means signed and rounded up, reduced means on
// values saturated to 0..255; bytes clamped to 1..254.
int TruncS(int s) { return (s >> 6) * 64; }
int AvgFullS(int a, int b) {
    const int m = (a + b + 1) >> 1;
    return (m >> 6) * 64;
}
int AvgRedS(int a, int b) { return ((Clip255(a >> 6) + Clip255(b >> 6) + 1) >> 1) * 64; }
uint8_t ByteS(int s) {
    const int v = Clip255((s + 32) >> 6);
    return static_cast<uint8_t>(v < 1 ? 1 : (v > 254 ? 254 : v));
}

// Rec.601 -> Rec.709 on one pixel pair of block samples (10-bit domain, signed).
void Convert709(int& y0, int& y1, int& cb, int& cr) {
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

struct Case {
    Form form;
    Kind kind;
    uint32_t divisor;
    uint32_t scan;
    uint32_t order;
    uint32_t rowBytes;  // 0: derived from the width
    int32_t gap;
    size_t misalign;    // destination offset from a 16-byte boundary
    uint32_t family = 4;
};

std::string CaseName(const Case& c) {
    return std::string(c.form == Form::kPortable ? "portable" : "simd") + "_" + KindName(c.kind) + "_div" +
           std::to_string(c.divisor) + "_scan" + std::to_string(c.scan) + "_order" + std::to_string(c.order) +
           (c.rowBytes ? "_rb" + std::to_string(c.rowBytes) : "") + (c.gap ? "_gap" + std::to_string(c.gap) : "") +
           (c.family == 8 ? "_709" : "");
}

void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

// Decoded samples of one macroblock before the formatter: luma blocks (n x n each) and the
// chroma of each component as the transform delivers it in picture order (rows x cols).
struct Macroblock {
    int n = 8;                     // luma block size at this divisor
    int lumaBlocks = 4;
    std::vector<int> luma[4];      // row-major n x n
    int chromaRows = 8, chromaCols = 8;
    std::vector<int> chroma[2];    // 0 = Cr, 1 = Cb
};

Macroblock MakeMacroblock(Kind kind, uint32_t divisor, std::mt19937& rng, int lumaLo, int lumaHi, int chromaLo,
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
std::vector<int16_t> BuildArea(const Macroblock& mb, Kind kind, uint32_t divisor, Form form) {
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

Picture ModelPicture(const Macroblock& mb, Kind kind, uint32_t divisor, Form form, bool convert) {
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

// ---- Raster ----------------------------------------------------------------------------------

struct Raster {
    std::vector<uint8_t> bytes;
    size_t destOffset = 0;
    size_t pitch = 0;   // bytes per line
    size_t field2 = 0;  // bytes from the first line to the second stored field
};

constexpr size_t kGuard = 64;

Raster MakeRaster(const Case& c) {
    Raster r;
    r.pitch = c.rowBytes ? c.rowBytes : static_cast<size_t>(kWidth) * 2 / c.divisor;
    r.field2 = static_cast<size_t>(kLines / 2) * r.pitch + static_cast<size_t>(c.gap);
    const size_t total = kGuard + static_cast<size_t>(kLines) * r.pitch + static_cast<size_t>(c.gap) + 2 * kGuard;
    r.bytes.resize(total);
    std::mt19937 canary(0xC0FFEEu);
    for (auto& b : r.bytes) b = static_cast<uint8_t>(canary());
    // The macroblock sits one macroblock in and two lines down (in each field).
    const size_t mbBytes = 2 * 16 / c.divisor * 2;
    r.destOffset = kGuard + 2 * r.pitch + mbBytes + c.misalign;
    return r;
}

// Byte offset, from the macroblock's destination, of picture line l; false when the
// line is not part of this raster (single-field rasters at full size).
bool LineOffset(const Case& c, const Raster& r, int l, size_t& off) {
    const size_t line = static_cast<size_t>(l);
    if (c.divisor != 1) {
        off = line * r.pitch;
        return true;
    }
    switch (c.scan) {
    case 1: case 2: case 64: off = line * r.pitch; return true;
    case 4: case 128: off = (line / 2) * r.pitch + (line % 2 ? r.field2 : 0); return true;
    case 8: case 256: off = (line / 2) * r.pitch + (line % 2 ? 0 : r.field2); return true;
    case 16: case 512: off = (line / 2) * r.pitch; return line % 2 == 0;
    case 32: case 1024: off = (line / 2) * r.pitch; return line % 2 == 1;
    default: return false;
    }
}

FormatterInfo_t MakeInfo(Kind kind, uint32_t divisor, uint32_t scan, uint32_t order, uint32_t rowBytes,
                         int32_t gap, uint32_t family) {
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
    info.frameLines = kLines;
    info.frameWidth = kWidth;
    info.geometryFlag = 1;
    info.convert601To709 = family == 8 ? 1 : 0;
    info.colorFamily = family;
    info.rgbMatrixFlag = 1;
    return info;
}

std::unique_ptr<CDCTOutputFormatter> MakeFormatter(Form form) {
    FormatterOptions options(form == Form::kPortable ? 1u : 0u, 0u);
    return std::unique_ptr<CDCTOutputFormatter>(CreateOutputFormatter(&options, kLayout8Bit, 1, 0, kColorFamilyYUV601));
}

BlockPlacementRecord DecodeRecord(Kind kind) {
    BlockPlacementRecord rec;
    rec.edgeFlag = kind == Kind::k411Edge ? 1 : 0;
    rec.wideFlag = kind == Kind::k411Wide ? 1 : 0;
    rec.singleBuffer = 1;  // the writer clears it
    return rec;
}

void RunCase(const Case& c, int lumaLo = -1000, int lumaHi = 17500, int chromaLo = -3000, int chromaHi = 20000) {
    SCOPED_TRACE(CaseName(c));
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(CaseName(c))));
    const Macroblock mb = MakeMacroblock(c.kind, c.divisor, rng, lumaLo, lumaHi, chromaLo, chromaHi);
    std::vector<int16_t> area = BuildArea(mb, c.kind, c.divisor, c.form);
    const Picture pic = ModelPicture(mb, c.kind, c.divisor, c.form, c.family == 8);

    Raster raster = MakeRaster(c);
    std::vector<uint8_t> expected = raster.bytes;
    const bool chromaFirst = c.order == 2;
    auto toByte = c.form == Form::kPortable ? ByteP : ByteS;
    Picture& pm = const_cast<Picture&>(pic);
    for (int l = 0; l < pic.lines; ++l) {
        size_t off = 0;
        if (!LineOffset(c, raster, l, off)) continue;
        for (int q = 0; q < pic.width / 2; ++q) {
            uint8_t* px = &expected[raster.destOffset + off + 4 * static_cast<size_t>(q)];
            const uint8_t y0 = toByte(pm.Y(l, 2 * q)), y1 = toByte(pm.Y(l, 2 * q + 1));
            const uint8_t cb = toByte(pm.Cb(l, q)), cr = toByte(pm.Cr(l, q));
            if (chromaFirst) px[0] = cb, px[1] = y0, px[2] = cr, px[3] = y1;
            else px[0] = y0, px[1] = cb, px[2] = y1, px[3] = cr;
        }
    }

    auto f = MakeFormatter(c.form);
    ASSERT_NE(f, nullptr);
    const FormatterInfo_t info = MakeInfo(c.kind, c.divisor, c.scan, c.order, c.rowBytes, c.gap, c.family);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    BlockPlacementRecord rec = DecodeRecord(c.kind);
    ASSERT_EQ(f->FormatBlocks(area.data(), raster.bytes.data() + raster.destOffset, 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(rec.singleBuffer, 0);

    size_t mismatches = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != raster.bytes[i] && mismatches++ < 8) {
            ADD_FAILURE() << "byte " << i << " (dest " << static_cast<long>(i) - static_cast<long>(raster.destOffset)
                          << "): expected " << int(expected[i]) << " got " << int(raster.bytes[i]);
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

std::vector<Case> AllCases() {
    std::vector<Case> cases;
    const Kind kinds[] = {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422};
    const uint32_t fullScans[] = {1, 2, 64, 4, 128, 8, 256, 16, 32};
    const uint32_t reducedScans[] = {16, 512, 32, 1024};
    int variant = 0;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : kinds) {
            for (uint32_t scan : fullScans) {
                ++variant;
                // Alternate order codes, row bytes that break 16-byte alignment, gaps and
                // unaligned destinations.
                const uint32_t order = variant % 2 ? 1 : 2;
                const uint32_t rowBytes = variant % 3 == 0 ? 2 * kWidth + 6 : 0;
                const int32_t gap = (scan == 4 || scan == 8 || scan == 128 || scan == 256) && variant % 2 ? 10 : 0;
                cases.push_back({form, kind, 1, scan, order, rowBytes, gap, static_cast<size_t>(variant % 5)});
            }
            for (uint32_t divisor : {2u, 4u})
                for (uint32_t scan : reducedScans) {
                    ++variant;
                    const uint32_t order = variant % 2 ? 1 : 2;
                    const uint32_t rowBytes = variant % 3 == 0 ? 2 * kWidth / divisor + 2 : 0;
                    cases.push_back({form, kind, divisor, scan, order, rowBytes, 0, static_cast<size_t>(variant % 7)});
                }
        }
    return cases;
}

class Yuv8OutputRaster : public ::testing::TestWithParam<Case> {};

TEST_P(Yuv8OutputRaster, WritesExactlyTheModelBytes) { RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(AllLayouts, Yuv8OutputRaster, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// Rec.709 rasters: both forms convert after the chroma preparation.
std::vector<Case> ConversionCases() {
    std::vector<Case> cases;
    for (Form form : {Form::kPortable, Form::kSimd})
        for (Kind kind : {Kind::k411Wide, Kind::k411Edge, Kind::k420, Kind::k422}) {
            cases.push_back({form, kind, 1, 1, 1, 0, 0, 0, 8});
            cases.push_back({form, kind, 2, 16, 2, 0, 0, 3, 8});
            cases.push_back({form, kind, 4, 32, 1, 0, 0, 1, 8});
        }
    return cases;
}

class Yuv8OutputRec709 : public ::testing::TestWithParam<Case> {};

TEST_P(Yuv8OutputRec709, ConvertsAfterChromaPreparation) {
    // Luma as the inverse transform leaves it (0..255 x 64); chroma may be negative.
    RunCase(GetParam(), 0, 16320, -2000, 18000);
}

INSTANTIATE_TEST_SUITE_P(Rec709, Yuv8OutputRec709, ::testing::ValuesIn(ConversionCases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return CaseName(i.param); });

// ---- Known answers -------------------------------------------------------------------------

class Yuv8OutputKnown : public ::testing::Test {
protected:
    // One 4:2:2 or 4:1:1 macroblock written at full size, scan 1, order 1, into a 720-pixel raster.
    std::vector<uint8_t> Write(Form form, Kind kind, std::vector<int16_t>& area, uint32_t order = 1) {
        auto f = MakeFormatter(form);
        FormatterInfo_t info = MakeInfo(kind, 1, 1, order, 0, 0, 4);
        info.frameWidth = 720;
        EXPECT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<uint8_t> raster(1440 * 16, 0xEE);
        BlockPlacementRecord rec = DecodeRecord(kind);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        return raster;
    }
    static std::vector<int16_t> Filled422(int16_t luma, int16_t chroma) {
        std::vector<int16_t> area(512, 0);
        for (int i = 0; i < 128; ++i) area[static_cast<size_t>(i)] = luma;
        for (int i = 128; i < 256; ++i) area[static_cast<size_t>(i)] = chroma;
        return area;
    }
};

TEST_F(Yuv8OutputKnown, ClampsDifferBetweenTheForms) {
    // Chroma -200 gives 0 / 1; luma 16320 gives 255 / 254.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area = Filled422(16320, -200);
        const std::vector<uint8_t> r = Write(form, Kind::k422, area);
        const bool p = form == Form::kPortable;
        EXPECT_EQ(r[0], p ? 255 : 254);
        EXPECT_EQ(r[1], p ? 0 : 1);
        EXPECT_EQ(r[3], p ? 0 : 1);
    }
}

TEST_F(Yuv8OutputKnown, FourTwoTwoChromaRoundsAndFourOneOneTruncates) {
    const int16_t s = 100 * 64 + 40;
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area = Filled422(8192, s);
        EXPECT_EQ(Write(form, Kind::k422, area)[1], 101);
        std::vector<int16_t> area411(512, s);
        EXPECT_EQ(Write(form, Kind::k411Wide, area411)[1], 100);
    }
}

TEST_F(Yuv8OutputKnown, OrderCodeTwoWritesChromaFirst) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area(512, 0);
        for (int i = 0; i < 128; ++i) area[static_cast<size_t>(i)] = static_cast<int16_t>(64 * 50);
        for (int i = 128; i < 192; ++i) area[static_cast<size_t>(i)] = static_cast<int16_t>(64 * 60);  // Cr
        for (int i = 192; i < 256; ++i) area[static_cast<size_t>(i)] = static_cast<int16_t>(64 * 70);  // Cb
        std::vector<int16_t> copy = area;
        const std::vector<uint8_t> one = Write(form, Kind::k422, area, 1);
        const std::vector<uint8_t> two = Write(form, Kind::k422, copy, 2);
        EXPECT_EQ((std::vector<int>{one[0], one[1], one[2], one[3]}), (std::vector<int>{50, 70, 50, 60}));
        EXPECT_EQ((std::vector<int>{two[0], two[1], two[2], two[3]}), (std::vector<int>{70, 50, 60, 50}));
    }
}

TEST_F(Yuv8OutputKnown, RightEdgeWideningDoesNotAverageAcrossTheHalves) {
    // Row 10, 20, ..., 80 (x 64) widens to 10 15 20 25 30 35 40 40 | 50 55 ... 80 80; the
    // 4:1:1 macroblock that is not at the edge averages the eighth value to 45.
    for (uint32_t edge : {1u, 0u}) {
        auto f = MakeFormatter(Form::kPortable);
        const FormatterInfo_t info = MakeInfo(Kind::k411Edge, 1, 1, 1, 0, 0, 4);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<int16_t> area(512, 0);
        for (int k = 0; k < 8; ++k) area[static_cast<size_t>(256 + k)] = static_cast<int16_t>(64 * 10 * (k + 1));
        std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
        BlockPlacementRecord rec;
        rec.edgeFlag = edge;
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 0, &rec), kFormatterOk);  // count 0: prepare only
        std::vector<int> upper, lower;
        for (int k = 0; k < 8; ++k) {
            upper.push_back(area[static_cast<size_t>(256 + k)] / 64);
            lower.push_back(area[static_cast<size_t>(320 + k)] / 64);
        }
        EXPECT_EQ(upper, (std::vector<int>{10, 15, 20, 25, 30, 35, 40, edge ? 40 : 45}));
        EXPECT_EQ(lower, (std::vector<int>{50, 55, 60, 65, 70, 75, 80, 80}));
        EXPECT_EQ(raster, std::vector<uint8_t>(raster.size(), 0));  // count 0 writes no pixel
    }
}

TEST_F(Yuv8OutputKnown, SimdFullSizeAverageTreatsChromaAsSigned) {
    // 4:2:0 Cr rows 0 and 2 at -640 and 6400: the interpolated row is the signed mean 2880
    // (byte 45), not the mean of the unsigned bit patterns.
    auto f = MakeFormatter(Form::kSimd);
    const FormatterInfo_t info = MakeInfo(Kind::k420, 1, 1, 1, 0, 0, 4);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 8192);
    // Paired rows: unit j holds rows j and 7 - j (columns 0-3), unit 4 + j columns 4-7.
    for (int k = 0; k < 4; ++k) {
        area[static_cast<size_t>(256 + 0 * 8 + k)] = -640;     // row 0
        area[static_cast<size_t>(256 + 4 * 8 + k)] = -640;
        area[static_cast<size_t>(256 + 2 * 8 + k)] = 6400;     // row 2
        area[static_cast<size_t>(256 + 6 * 8 + k)] = 6400;
    }
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
    BlockPlacementRecord rec;
    ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(area[256 + 16], 2880);               // Cr row 2 = avg(r0, r2)
    EXPECT_EQ(raster[2 * 2 * kWidth + 3], 45);     // line 2, first Cr byte
    EXPECT_EQ(raster[3], 1);                       // line 0: -640 clamps to 1
}

TEST_F(Yuv8OutputKnown, SimdReducedAverageSaturates) {
    // Half-size 4:2:0: Cr row 0 at -640 reduces to 0 (not the wrapped pattern) and row 1
    // at 20 x 64, so the interpolated row between them is (0 + 20 + 1) / 2 = 10.
    auto f = MakeFormatter(Form::kSimd);
    const FormatterInfo_t info = MakeInfo(Kind::k420, 2, 16, 1, 0, 0, 4);
    ASSERT_EQ(f->Initialize(&info), kFormatterOk);
    std::vector<int16_t> area(512, 8192);
    for (int k = 0; k < 4; ++k) {
        area[static_cast<size_t>(256 + k)] = -640;
        area[static_cast<size_t>(256 + 4 + k)] = 20 * 64;
    }
    std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * kLines, 0);
    BlockPlacementRecord rec;
    ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(area[256 + 4], 10 * 64);
    EXPECT_EQ(raster[static_cast<size_t>(kWidth) + 3], 10);  // line 1 of the half-size raster
}

TEST_F(Yuv8OutputKnown, RefusesBeforeInitialiseAndNullPointers) {
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeFormatter(form);
        std::vector<int16_t> area(512, 0);
        std::vector<uint8_t> raster(64, 0);
        BlockPlacementRecord rec;
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotReady);
        const FormatterInfo_t info = MakeInfo(Kind::k422, 1, 1, 1, 0, 0, 4);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), kFormatterNullPointer);
        EXPECT_EQ(f->Reserved(), kFormatterOk);
        EXPECT_EQ(raster, std::vector<uint8_t>(64, 0));
    }
}

TEST_F(Yuv8OutputKnown, SimdWritesNothingForOtherOrderCodes) {
    // Order code 3: the SIMD form writes nothing, the portable form writes Y0 Cb Y1 Cr.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        std::vector<int16_t> area = Filled422(64 * 50, 64 * 60);
        const std::vector<uint8_t> r = Write(form, Kind::k422, area, 3);
        if (form == Form::kSimd) {
            EXPECT_EQ(r, std::vector<uint8_t>(r.size(), 0xEE));
        } else {
            EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{50, 60, 50, 60}));
        }
    }
}

TEST_F(Yuv8OutputKnown, BlocksAreWrittenWithoutLineBuffers) {
    // Initialize reports the missing line buffers; the block operation needs none.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeFormatter(form);
        const FormatterInfo_t info = MakeInfo(Kind::k422, 1, 1, 1, 0, 0, 4);
        SetAlignedAllocFailAfter(0);
        const FormatterResult init = f->Initialize(&info);
        SetAlignedAllocFailAfter(-1);
        EXPECT_EQ(init, kFormatterNoLineBuffers);
        std::vector<int16_t> area = Filled422(64 * 50, 64 * 60);
        std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
        BlockPlacementRecord rec;
        EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(raster[0], 50);
    }
}

TEST_F(Yuv8OutputKnown, FieldStructuredMacroblockPutsItsGroupsInTheTwoFields) {
    // A field-structured macroblock in a two-field raster: the upper block rows go to
    // eight lines of the first field, the lower ones to eight lines of the second.
    for (Form form : {Form::kPortable, Form::kSimd}) {
        auto f = MakeFormatter(form);
        // 4:2:2 samples at packing mode 3 (sixteen rows, no chroma preparation).
        FormatterInfo_t info = MakeInfo(Kind::k422, 1, 4, 1, 0, 0, 4);
        info.packingMode = 3;
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        std::vector<int16_t> area(512, 64 * 128);
        for (int r = 0; r < 8; ++r)
            for (int k = 0; k < 8; ++k) {
                area[static_cast<size_t>(8 * r + k)] = static_cast<int16_t>(64 * (10 + r));        // block A
                area[static_cast<size_t>(128 + 8 * r + k)] = static_cast<int16_t>(64 * (100 + r));  // block C
            }
        std::vector<uint8_t> raster(static_cast<size_t>(kWidth) * 2 * kLines, 0);
        BlockPlacementRecord rec;
        rec.fieldStructured = 1;
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        const size_t pitch = 2 * kWidth, field2 = (kLines / 2) * pitch;
        for (size_t r = 0; r < 8; ++r) {
            EXPECT_EQ(raster[r * pitch], 10 + r) << r;
            EXPECT_EQ(raster[field2 + r * pitch], 100 + r) << r;
        }
    }
}

}  // namespace

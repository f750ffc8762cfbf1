// SIMD V210 output formatter, planar and semi-planar lines: 4:2:2 rows, 4:2:0 rows of one
// field and the semi-planar line plans against a model of the rows written here (the first
// 16 floor(w / 16) pixels packed, fields byte x 4, converted first when asked; the rest of
// the row cleared, or kept by the per-line plans), from source planes of exactly the lines
// the call may read, into canary-guarded rasters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/aligned_alloc.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_output.h"
#include "tests/support/semiplanar_plan_model.h"
#include "tests/support/v210_row_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using v210_test::ModelRow;
using v210_test::Plane;
using v210_test::Word;
using yuv8lines_test::GuardedRaster;

FormatterInfo_t Info(uint32_t sampling, uint16_t width, int32_t rowBytes, uint32_t family = 4, bool convert = false) {
    FormatterInfo_t info = yuv8lines_test::MakeInfo(width, 480, sampling, 1, 2, family, rowBytes, 1);
    info.convert601To709 = convert ? 1 : 0;
    return info;
}

std::unique_ptr<CDCTOutputFormatter> Simd(const FormatterInfo_t& info) {
    const FormatterOptions options(0, 0);
    // The class of the V210 layout (colour families 4 and 8), given the format as it stands.
    const uint32_t family = info.colorFamily == 8 ? 8 : 4;
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, kLayoutV210, 1, 0, family));
    EXPECT_NE(f, nullptr);
    if (f) {
        EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    }
    return f;
}

// Initialize with every line buffer allocation failing: -4, ready all the same.
void InitializeStarved(COptDCTOutputFormatterYUV_V210& f, const FormatterInfo_t& info) {
    SetAlignedAllocFailAfter(0);
    const FormatterResult r = f.Initialize(&info);
    SetAlignedAllocFailAfter(-1);
    EXPECT_EQ(r, kFormatterNoLineBuffers);
    EXPECT_EQ(f.ready, 1u);
    EXPECT_FALSE(f.HasLineBuffers());
}

// ---- 4:2:2 -----------------------------------------------------------------------------------

// Widths, row bytes, counts with a start line and a row interleave, conversions.
TEST(V210OutputLines, FourTwoTwoRowsMatchTheModel) {
    struct Case {
        uint16_t width;
        int32_t rowBytes;
        uint32_t count, start;
        uint8_t interleave;
        uint32_t family;
        bool convert;
        uint32_t stride;  // the row bytes the call settles on (and keeps)
    } cases[] = {
        {720, 0, 1, 0, 1, 4, false, 1920},   // 15 groups, 480 words
        {720, 2048, 2, 0, 1, 4, false, 2048},  // bytes 1920-2047 of each row cleared
        {704, 0, 1, 0, 1, 4, false, 1920},   // 14 groups and two units: the last word holds Y only
        {730, 0, 1, 0, 1, 4, false, 2048},   // 720 pixels packed, the words of 720-729 zero
        {40, 0, 1, 0, 1, 4, false, 128},     // two units, the last word Y only
        {10, 0, 1, 0, 1, 4, false, 128},     // below 16 pixels: the row is only cleared
        {721, 0, 1, 0, 1, 4, false, 2048},   // odd: 720 pixels packed
        {720, 1920, 3, 2, 2, 4, false, 1920},  // source lines 2, 3, 4 into rows 0, 2, 4
        {720, 1000, 2, 1, 1, 8, true, 1920},   // Rec.601 -> Rec.709, short row bytes raised
        {720, 0, 1, 0, 1, 4, true, 1920},      // the flag with family 4: Rec.709 -> Rec.601
        {100, 0, 2, 0, 1, 8, true, 384},       // 96 pixels converted and packed
    };
    std::mt19937 rng(41);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "width " << c.width << " row bytes " << c.rowBytes << " count " << c.count
                                          << " start " << c.start << (c.convert ? " converted" : ""));
        const uint32_t L = c.width & ~15u;
        const size_t last = c.start + c.count - 1;  // source line index
        const std::vector<uint8_t> y = Plane(2 * L * last + L, rng), cb = Plane(L * last + L / 2, rng),
                                   cr = Plane(L * last + L / 2, rng);
        const size_t rowStep = size_t{c.stride} * c.interleave;
        const size_t bytes = rowStep * (c.count - 1) + c.stride;
        GuardedRaster raster(bytes, 4);
        auto f = Simd(Info(1, c.width, c.rowBytes, c.family, c.convert));
        BlockPlacementRecord rec;
        rec.lineInterleave = c.interleave;
        ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), raster.data(), c.start, c.count, &rec), kFormatterOk);
        EXPECT_EQ(f->outputRowBytes, c.stride);

        std::vector<uint8_t> want(bytes, yuv8lines_test::kCanary);
        for (uint32_t k = 0; k < c.count; ++k) {
            const size_t n = c.start + k;
            std::vector<uint8_t> row = ModelRow(&y[2 * L * n], &cb[L * n], &cr[L * n], L, c.convert, c.family);
            row.resize(c.stride, 0);
            std::copy(row.begin(), row.end(), want.begin() + static_cast<ptrdiff_t>(k * rowStep));
        }
        EXPECT_TRUE(yuv8lines_test::SameBytes(raster, want));
    }
}

// The first word of a row for one pixel pair.
TEST(V210OutputLines, WorkedWords) {
    struct Case {
        uint8_t y, cb, cr;
        uint32_t family;
        bool convert;
        uint32_t word;
    } cases[] = {
        {100, 200, 60, 4, false, 0x0F064320u},
        {100, 200, 60, 8, true, 0x1006A308u},
        {100, 200, 60, 4, true, 0x0E05E33Cu},
        {255, 255, 0, 8, true, 0x018FF3CCu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word);
        const std::vector<uint8_t> y(16, c.y), cb(8, c.cb), cr(8, c.cr);
        GuardedRaster raster(128);
        auto f = Simd(Info(1, 16, 0, c.family, c.convert));
        BlockPlacementRecord rec;
        ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(Word(raster.data(), 0), c.word);
    }
}

// Refusals and cases with nothing to do write nothing; zero row bytes are filled in all the
// same.
TEST(V210OutputLines, RefusalsAndOtherSamplings) {
    const std::vector<uint8_t> y(720, 100), c(360, 128);
    GuardedRaster raster(2 * 1920);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;

    COptDCTOutputFormatterYUV_V210 fresh;
    EXPECT_EQ(fresh.FormatLines(y.data(), c.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterNotReady);
    EXPECT_EQ(fresh.FormatLines(nullptr, nullptr, nullptr, nullptr, 0, 1, nullptr), kFormatterNotReady);
    auto f = Simd(Info(1, 720, 0));
    EXPECT_EQ(f->FormatLines(nullptr, c.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(y.data(), nullptr, c.data(), raster.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(y.data(), c.data(), nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    // More than one line reads the record's row interleave.
    EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), raster.data(), 0, 2, nullptr), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), raster.data(), 0, 0, &rec), kFormatterOk);
    EXPECT_TRUE(raster.Untouched());

    // Sampling codes 32 and 8, and 4:2:0 lines at half size: nothing written, row bytes filled.
    for (const uint32_t sampling : {32u, 8u, 256u}) {
        SCOPED_TRACE(sampling);
        FormatterInfo_t info = Info(sampling, 720, 0);
        if (sampling == 256) info.resolution = 2;
        COptDCTOutputFormatterYUV_V210 g;
        ASSERT_EQ(g.Initialize(&info), kFormatterOk);
        EXPECT_EQ(g.FormatLines(y.data(), c.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(g.outputRowBytes, 1920u);
        EXPECT_TRUE(raster.Untouched());
    }

    // Without line buffers: converting answers -4 and writes nothing; plain 4:2:2 lines and
    // blocks go.
    for (const bool convert : {true, false}) {
        COptDCTOutputFormatterYUV_V210 starved;
        InitializeStarved(starved, Info(1, 720, 0, 8, convert));
        GuardedRaster out(1920);
        EXPECT_EQ(starved.FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 1, &rec),
                  convert ? kFormatterNoLineBuffers : kFormatterOk);
        EXPECT_EQ(out.Untouched(), convert);
        std::vector<int16_t> area(512, 64 * 100);
        GuardedRaster macroblock(16 * 1920);  // 4:2:2 of packing mode 3: 16 lines
        EXPECT_EQ(starved.FormatBlocks(area.data(), macroblock.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_TRUE(macroblock.GuardsIntact());
    }
    {
        COptDCTOutputFormatterYUV_V210 starved;
        InitializeStarved(starved, Info(256, 720, 0));
        GuardedRaster out(4 * 1920);
        EXPECT_EQ(starved.FormatLines(y.data(), c.data(), c.data(), out.data(), 0, 2, &rec), kFormatterNoLineBuffers);
        EXPECT_TRUE(out.Untouched());
    }
}

// ---- 4:2:0 lines of one field ----------------------------------------------------------------

// Chroma of output line j: one given chroma line, or the byte mean of two. Rows before the
// first or past the last given chroma line are never read: the nearest given line stands in.
struct ChromaOf {
    int a, b;
};

// The plans: shared chroma (a chroma line for two output lines; H = count / 2 lines given,
// 2H rows written) and per-line chroma (count lines given and written); the chroma phase
// flag puts the direct lines on the even (0) or odd (set) output lines.
std::vector<ChromaOf> Plan(uint32_t count, bool perLine, bool phase, bool top, bool bottom) {
    std::vector<ChromaOf> rows;
    const int n = static_cast<int>(count);
    if (!perLine) {
        const int h = n / 2;
        auto given = [h](int i) { return std::clamp(i, 0, h - 1); };
        for (int j = 0; j < 2 * h; ++j) {
            const int i = j / 2;
            if (!phase) {
                if (j % 2 == 0) rows.push_back({i, i});
                else if (bottom && i == h - 1) rows.push_back({i, i});
                else rows.push_back({given(i), given(i + 1)});
            } else {
                if (j % 2 == 1) rows.push_back({i, i});
                else if (top && j == 0) rows.push_back({0, 0});
                else rows.push_back({given(i - 1), given(i)});
            }
        }
    } else {
        auto given = [n](int i) { return std::clamp(i, 0, n - 1); };
        for (int j = 0; j < n; ++j) {
            if (!phase) rows.push_back({j, j});
            else if (bottom && j == n - 1) rows.push_back({given(j - 1), given(j - 1)});
            else rows.push_back({given(j - 1), j});
        }
    }
    return rows;
}

TEST(V210OutputLines, FieldLinesFollowThePlans) {
    struct Case {
        uint32_t count;
        bool perLine, phase, top, bottom;
        int32_t rowBytes;
        uint8_t interleave;
        bool convert;
    } cases[] = {
        {4, false, false, false, false, 0, 1, false},  // lines 0, 2: chroma 0, 1; line 1 avg(0, 1); line 3 chroma 1
        {4, false, false, false, true, 0, 1, false},   // line 3 chroma 1 alone by the edge flag
        {4, false, true, false, false, 0, 1, false},   // lines 1, 3: chroma 0, 1; line 2 avg(0, 1); line 0 chroma 0
        {6, false, true, true, false, 1930, 2, false},  // rows 1920 (rounded down) x 2 apart
        {7, false, false, false, false, 0, 1, true},   // odd count: six lines; converted
        {1, false, false, false, true, 0, 1, false},   // no pair: nothing
        {3, true, false, false, false, 0, 1, false},   // per-line chroma
        {4, true, true, false, false, 0, 1, false},    // avg(j - 1, j), line 0 chroma 0
        {4, true, true, false, true, 0, 1, true},      // line 3 chroma 2 alone
    };
    std::mt19937 rng(43);
    const uint16_t width = 720;
    const uint32_t L = 720;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "count " << c.count << (c.perLine ? " per-line" : " shared") << " phase "
                                          << c.phase << " top " << c.top << " bottom " << c.bottom);
        const std::vector<ChromaOf> plan = Plan(c.count, c.perLine, c.phase, c.top, c.bottom);
        const size_t rows = plan.size();
        const size_t chromaLines = c.perLine ? c.count : c.count / 2;
        const size_t chromaPitch = c.perLine ? L / 2 : L;
        const std::vector<uint8_t> y = Plane(rows == 0 ? 0 : 2 * L * (rows - 1) + L, rng);
        const std::vector<uint8_t> cb = Plane(chromaLines == 0 ? 0 : chromaPitch * (chromaLines - 1) + L / 2, rng);
        const std::vector<uint8_t> cr = Plane(chromaLines == 0 ? 0 : chromaPitch * (chromaLines - 1) + L / 2, rng);
        const uint32_t stride = c.rowBytes == 0 ? 1920 : static_cast<uint32_t>(c.rowBytes);
        const size_t rb = stride & ~15u, rowStep = rb * c.interleave;
        const size_t bytes = rowStep * (c.count - 1) + stride;
        GuardedRaster raster(bytes);
        auto f = Simd(Info(256, width, c.rowBytes, 8, c.convert));
        BlockPlacementRecord rec;
        rec.chromaPairing = c.phase ? 1 : 0;
        rec.chromaRowPerLine = c.perLine ? 1 : 0;
        rec.topEdge = c.top ? 1 : 0;
        rec.bottomEdge = c.bottom ? 1 : 0;
        rec.lineInterleave = c.interleave;
        ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), raster.data(), 5, c.count, &rec), kFormatterOk);

        std::vector<uint8_t> want(bytes, yuv8lines_test::kCanary);
        std::vector<uint8_t> mb(L / 2), mr(L / 2);
        for (size_t j = 0; j < rows; ++j) {
            for (size_t i = 0; i < L / 2; ++i) {
                mb[i] = static_cast<uint8_t>((cb[plan[j].a * chromaPitch + i] + cb[plan[j].b * chromaPitch + i] + 1) / 2);
                mr[i] = static_cast<uint8_t>((cr[plan[j].a * chromaPitch + i] + cr[plan[j].b * chromaPitch + i] + 1) / 2);
            }
            std::vector<uint8_t> row = ModelRow(&y[2 * L * j], mb.data(), mr.data(), L, c.convert, 8);
            if (!c.perLine) row.resize(rb, 0);  // shared-chroma rows are cleared, per-line rows kept
            std::copy(row.begin(), row.end(), want.begin() + static_cast<ptrdiff_t>(j * rowStep));
        }
        EXPECT_TRUE(yuv8lines_test::SameBytes(raster, want));
    }
}

// ---- Semi-planar lines -----------------------------------------------------------------------
//
// A luma plane and an interleaved Cb Cr plane, both in plane lines of L = 16 floor(w / 16)
// pixels; each row cleared to outputRowBytes N, then its first L pixels packed; rows
// (N rounded down to 16) x interleave apart.

using semiplanmodel::Chroma;

struct SemiCase {
    Chroma kind;
    bool phase, top, bottom;
    int count;
    uint16_t width;
    uint32_t rowBytes;
    uint32_t family = 4;
    bool convert = false;
    uint8_t interleave = 1;
    uint32_t sampling = 0;  // 0: 1 for k422, 256 otherwise
};

uint32_t SamplingOf(const SemiCase& c) { return c.sampling != 0 ? c.sampling : (c.kind == Chroma::k422 ? 1u : 256u); }

// Runs one call on exact-size planes and compares every byte of the raster with the model.
void RunSemi(const SemiCase& c, std::mt19937& rng) {
    const size_t L = c.width & ~15u, q = std::max<size_t>(L, 1);
    const int given = semiplanmodel::GivenChromaLines(c.kind, c.count);
    const size_t chromaPitch = c.kind == Chroma::kPerRow ? q : 2 * q;
    const std::vector<uint8_t> y = Plane(c.count > 0 ? (2 * c.count - 1) * q : 0, rng);
    const std::vector<uint8_t> cbcr = Plane(given > 0 ? (given - 1) * chromaPitch + q : 0, rng);
    const size_t rowStep = size_t{c.rowBytes & ~15u} * c.interleave;
    const size_t bytes = c.count > 0 ? (c.count - 1) * rowStep + c.rowBytes : 16;
    GuardedRaster raster(bytes);
    auto f = Simd(Info(SamplingOf(c), c.width, static_cast<int32_t>(c.rowBytes), c.family, c.convert));
    BlockPlacementRecord rec = semiplanmodel::RecordOf(c.kind, c.phase, c.top, c.bottom, c.interleave);
    ASSERT_EQ(f->FormatSemiPlanarLines(y.data(), cbcr.data(), raster.data(), 3, static_cast<uint32_t>(c.count), &rec),
              kFormatterOk);
    EXPECT_EQ(f->outputRowBytes, c.rowBytes);  // kept as it was

    std::vector<uint8_t> want(bytes, yuv8lines_test::kCanary);
    const uint32_t s = SamplingOf(c);
    if (s == 1 || s == 256) {
        std::vector<uint8_t> cb(L / 2), cr(L / 2);
        for (const semiplanmodel::Line& l : semiplanmodel::Plan(c.kind, c.phase, c.top, c.bottom, c.count)) {
            for (size_t i = 0; i < L / 2; ++i) {
                const uint8_t* a = &cbcr[l.a * chromaPitch + 2 * i];
                const uint8_t* b = &cbcr[l.b * chromaPitch + 2 * i];
                cb[i] = static_cast<uint8_t>((a[0] + b[0] + 1) / 2);
                cr[i] = static_cast<uint8_t>((a[1] + b[1] + 1) / 2);
            }
            const std::vector<uint8_t> words = ModelRow(&y[2 * l.luma * q], cb.data(), cr.data(),
                                                        static_cast<uint32_t>(L), c.convert, c.family);
            uint8_t* row = &want[l.out * rowStep];
            std::fill(row, row + c.rowBytes, 0);
            std::copy(words.begin(), words.end(), row);
        }
    }
    EXPECT_TRUE(yuv8lines_test::SameBytes(raster, want));
}

// The worked pair: the first word of the row for each conversion.
TEST(V210SemiPlanar, WorkedWords) {
    const struct {
        uint32_t family;
        bool convert;
        uint32_t word;
    } cases[] = {{4, false, 0x0F064320u}, {8, true, 0x1006A308u}, {4, true, 0x0E05E33Cu}, {2, true, 0x0F064320u}};
    std::vector<uint8_t> y(16, 100), c(16);
    for (size_t i = 0; i < 8; ++i) c[2 * i] = 200, c[2 * i + 1] = 60;
    for (const auto& k : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << k.word);
        auto f = Simd(Info(1, 16, 48, k.family, k.convert));
        BlockPlacementRecord rec;
        rec.lineInterleave = 1;
        GuardedRaster raster(48);
        ASSERT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(Word(raster.data(), 0), k.word);
        // The last word holds Cr7 and Y15 only.
        EXPECT_EQ(Word(raster.data(), 10), ((k.word >> 20) & 0x3FFu) | (k.word & 0xFFC00u));
    }
}

// Widths and row bytes: every pixel of 720, 1920 and 1280 (two chunks continuing each other),
// the tails of 360 and 60 zero, below 16 a cleared row, row bytes beyond the V210 row. The
// plans: shared chroma with phase 0 and 1 and count 6, per-row chroma with phase 1 and count
// 4, each with and without its edge flag; odd counts, interleave 2, chroma code 8.
TEST(V210SemiPlanar, RowsMatchTheModel) {
    const SemiCase cases[] = {
        {Chroma::k422, false, false, false, 2, 720, 1920},
        {Chroma::k422, false, false, false, 2, 1920, 5120, 8, true},
        {Chroma::k422, false, false, false, 2, 1280, 3456, 4, true},
        {Chroma::k422, false, false, false, 2, 360, 1024},
        {Chroma::kShared, false, false, false, 2, 60, 128},
        {Chroma::k422, false, false, false, 2, 10, 128},
        {Chroma::k422, false, false, false, 2, 96, 512, 8, true},
        {Chroma::k422, false, false, false, 3, 720, 1920, 2, true, 2},  // family 2: values x 4 only
        {Chroma::kShared, false, false, false, 6, 64, 256},
        {Chroma::kShared, false, false, true, 6, 64, 256, 8, true},
        {Chroma::kShared, true, false, false, 6, 64, 256, 4, true},
        {Chroma::kShared, true, true, false, 6, 64, 256},
        {Chroma::kPerRow, true, false, false, 4, 64, 256, 8, true},
        {Chroma::kPerRow, true, false, true, 4, 64, 256},
        {Chroma::kPerRow, false, false, false, 3, 64, 256},
        {Chroma::kShared, false, false, false, 5, 64, 256},
        {Chroma::kShared, true, false, false, 7, 64, 256},
        {Chroma::kShared, false, false, true, 1, 64, 256},    // nothing
        {Chroma::kPerRow, true, false, true, 1, 64, 256},     // line 0 from chroma 0
        {Chroma::k422, false, false, false, 3, 64, 256, 4, false, 2},  // rows between untouched
        {Chroma::kShared, false, false, false, 4, 64, 264},   // rows 256 apart, 264 bytes cleared
        {Chroma::kShared, false, false, false, 4, 64, 256, 4, false, 1, 8},  // chroma code 8: nothing
    };
    std::mt19937 rng(71);
    for (const SemiCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << int(c.kind) << " phase " << c.phase << " top " << c.top
                                          << " bottom " << c.bottom << " count " << c.count << " width " << c.width
                                          << " row bytes " << c.rowBytes);
        RunSemi(c, rng);
    }
}

// What the operation cannot handle writes nothing and answers 0.
TEST(V210SemiPlanar, RefusalsWriteNothing) {
    const std::vector<uint8_t> y(2 * 12288, 100), c(2 * 12288, 128);
    BlockPlacementRecord rec;
    rec.lineInterleave = 1;
    GuardedRaster raster(2 * 32768);
    COptDCTOutputFormatterYUV_V210 fresh;
    EXPECT_EQ(fresh.FormatSemiPlanarLines(y.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    auto f = Simd(Info(1, 720, 1920));
    EXPECT_EQ(f->FormatSemiPlanarLines(nullptr, c.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), nullptr, raster.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), nullptr, 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), raster.data(), 0, 1, nullptr), kFormatterOk);
    EXPECT_EQ(f->FormatSemiPlanarLines(y.data(), c.data(), raster.data(), 0, 0, &rec), kFormatterOk);
    const struct {
        const char* what;
        uint32_t sampling;
        uint16_t width;
        int32_t rowBytes;
    } cases[] = {
        {"sampling 32", 32, 720, 1920},
        {"rows shorter than the packed words", 1, 720, 1904},
        {"row bytes 0", 256, 720, 0},
        {"width 12288", 1, 12288, 32768},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto g = Simd(Info(k.sampling, k.width, k.rowBytes));
        EXPECT_EQ(g->FormatSemiPlanarLines(y.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    }
    COptDCTOutputFormatterYUV_V210 starved;
    InitializeStarved(starved, Info(1, 720, 1920));
    EXPECT_EQ(starved.FormatSemiPlanarLines(y.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_TRUE(raster.Untouched());
}

}  // namespace

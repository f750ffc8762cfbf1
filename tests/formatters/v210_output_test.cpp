// V210 output formatters, portable and SIMD: whole lines of decoded macroblocks (in the block
// order of each form's kernels) written in any order over any old raster contents give the
// line a model packs field by field from the picture-space model of each macroblock
// (tests/support/macroblock_model.h); the twins against each other; the layout's facts
// (strides, shared words, phases, fields) on canary-guarded rasters; the portable line
// writer (the SIMD one: v210_output_lines_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "formatters/block_walk.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_output.h"
#include "tests/support/macroblock_model.h"
#include "tests/support/v210_row_model.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using mbmodel::Kind;
using yuv8lines_test::GuardedRaster;

constexpr uint32_t kStride = 1920;  // 720 pixels

using v210_test::Field;
using v210_test::PackLine;
using v210_test::Word;

// The writer's field of a decoded sample.
uint32_t FieldOfSample(int s) { return static_cast<uint32_t>(std::clamp(s, 0, 16383) >> 4); }

FormatterInfo_t Info(uint32_t sampling, uint16_t width, uint16_t lines, uint32_t scan, int32_t rowBytes,
                     uint32_t family = 4, int32_t gap = 0) {
    FormatterInfo_t info = yuv8lines_test::MakeInfo(width, lines, sampling, 1, 2, family, rowBytes, scan);
    info.packingMode = sampling == 1 ? 2 : 3;
    info.interFieldGap = gap;
    info.geometryFlag = 1;
    return info;
}

// The class of a form, through the factory (portable 1: the portable class), initialised.
std::unique_ptr<CDCTOutputFormatter> Writer(mbmodel::Form form, const FormatterInfo_t& info) {
    const FormatterOptions options(form == mbmodel::Form::kPortable ? 1 : 0, 0);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, kLayoutV210, 1, 0, info.colorFamily));
    EXPECT_NE(f, nullptr);
    if (f) {
        EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    }
    return f;
}
std::unique_ptr<CDCTOutputFormatter> Portable(const FormatterInfo_t& info) {
    return Writer(mbmodel::Form::kPortable, info);
}

constexpr mbmodel::Form kForms[] = {mbmodel::Form::kPortable, mbmodel::Form::kSimd};
const char* FormName(mbmodel::Form form) { return form == mbmodel::Form::kPortable ? "portable" : "SIMD"; }

// One macroblock of a band of lines: its place and kind, the record and destination the
// engine gives it, its blocks (in the order the kernels of the form leave them) and its
// picture after the writer's arithmetic.
struct Placed {
    uint32_t x, y;
    Kind kind;
    std::vector<int16_t> area;
    mbmodel::Picture pic;
};

BlockPlacementRecord RecordFor(Kind kind, uint32_t x) {
    BlockPlacementRecord rec;
    rec.edgeFlag = kind == Kind::k411Edge ? 1 : 0;
    rec.wideFlag = kind == Kind::k411Wide ? 1 : 0;
    // The right-edge macroblock gets the phase of the pixel 16 to its left.
    rec.v210Phase = kind == Kind::k411Edge ? 20 : blockwalk::V210PhaseOfPixel(x);
    return rec;
}

// The macroblocks that cover 720 x 16 lines (8 lines for 4:2:2, whose macroblocks are 16x8),
// samples lo..hi; the same generator state gives both forms the same macroblocks.
std::vector<Placed> Band(Kind kind, std::mt19937& rng, mbmodel::Form form, bool convert, int lo, int hi) {
    std::vector<Placed> mbs;
    auto add = [&](uint32_t x, uint32_t y, Kind k) {
        const mbmodel::Macroblock mb = mbmodel::MakeMacroblock(k, 1, rng, lo, hi, lo, hi);
        mbs.push_back({x, y, k, mbmodel::BuildArea(mb, k, 1, form), mbmodel::ModelPicture(mb, k, 1, form, convert)});
    };
    if (kind == Kind::k411Wide) {
        for (uint32_t y : {0u, 8u})
            for (uint32_t x = 0; x < 704; x += 32) add(x, y, Kind::k411Wide);
        add(704, 0, Kind::k411Edge);
    } else {
        for (uint32_t x = 0; x < 720; x += 16) add(x, 0, kind);
    }
    return mbs;
}

uint32_t SamplingOf(Kind kind) { return kind == Kind::k422 ? 1 : (kind == Kind::k420 ? 8 : 32); }
uint16_t BandLines(Kind kind) { return kind == Kind::k422 ? 8 : 16; }
bool FrameScan(uint32_t scan) { return scan == 1 || scan == 2 || scan == 64; }

// Writes the band's macroblocks in `order` at the engine's destinations (frame line y, or
// line y / 2 of a field raster).
void WriteBand(CDCTOutputFormatter& f, const std::vector<Placed>& band, const std::vector<size_t>& order,
               uint32_t scan, uint8_t* raster) {
    for (size_t i : order) {
        const Placed& m = band[i];
        std::vector<int16_t> area = m.area;
        BlockPlacementRecord rec = RecordFor(m.kind, m.x);
        const size_t originLine = FrameScan(scan) ? m.y : m.y / 2;
        ASSERT_EQ(f.FormatBlocks(area.data(), raster + originLine * kStride + blockwalk::V210ByteOfPixel(m.x), 0, 1, &rec),
                  kFormatterOk);
    }
}

struct BandCase {
    Kind kind;
    uint32_t scan;
    int32_t gap;
    bool convert;
};

constexpr uint32_t kScans[] = {1, 2, 64, 4, 128, 8, 256, 16, 512, 32, 1024};

// Whole lines in raster, reverse and random order, over zeroed and random old contents, by
// both forms with their kernels' block order, every scan code: the same bytes each time,
// those of the model, and nothing else written (the lines of the other field of a one-field
// raster and the field gap are untouched).
TEST(V210Output, WholeLinesInAnyOrderOverAnyContentsMatchTheModel) {
    std::vector<BandCase> cases;
    for (Kind kind : {Kind::k422, Kind::k420, Kind::k411Wide})
        for (uint32_t scan : kScans) cases.push_back({kind, scan, 0, false});
    cases.push_back({Kind::k420, 4, 256, false});
    cases.push_back({Kind::k420, 1, 0, true});
    cases.push_back({Kind::k411Wide, 8, 0, true});
    for (const mbmodel::Form form : kForms)
        for (const BandCase& c : cases) {
            SCOPED_TRACE(::testing::Message() << FormName(form) << " " << mbmodel::KindName(c.kind) << " scan " << c.scan
                                              << " gap " << c.gap << (c.convert ? " 709" : ""));
            std::mt19937 rng(7);
            const uint16_t lines = BandLines(c.kind);
            // Samples beyond 0..16383 where the writer must limit them; in range for conversion.
            const int lo = c.convert ? 0 : -400, hi = c.convert ? 16320 : 16800;
            const std::vector<Placed> band = Band(c.kind, rng, form, c.convert, lo, hi);
            mbmodel::Raster geometry;
            geometry.pitch = kStride;
            geometry.field2 = (lines / 2) * kStride + static_cast<size_t>(c.gap);
            const size_t bytes = lines * kStride + static_cast<size_t>(c.gap);

            // The model: each picture line's fields packed from bit 0.
            std::vector<uint8_t> expected(bytes, 0);
            std::vector<bool> covered(bytes, false);
            for (uint32_t l = 0; l < lines; ++l) {
                size_t off = 0;
                if (!mbmodel::LineOffset(c.scan, 1, geometry, static_cast<int>(l), off)) continue;
                std::vector<uint32_t> fields(2 * 720);
                for (const Placed& m : band) {
                    mbmodel::Picture& p = const_cast<mbmodel::Picture&>(m.pic);
                    if (l < m.y || l >= m.y + static_cast<uint32_t>(p.lines)) continue;
                    const int pl = static_cast<int>(l - m.y);
                    for (int q = 0; q < p.width / 2; ++q) {
                        const size_t f = 2 * m.x + 4 * static_cast<size_t>(q);
                        fields[f] = FieldOfSample(p.Cb(pl, q));
                        fields[f + 1] = FieldOfSample(p.Y(pl, 2 * q));
                        fields[f + 2] = FieldOfSample(p.Cr(pl, q));
                        fields[f + 3] = FieldOfSample(p.Y(pl, 2 * q + 1));
                    }
                }
                const std::vector<uint8_t> line = PackLine(fields);
                ASSERT_EQ(line.size(), kStride);
                std::copy(line.begin(), line.end(), expected.begin() + static_cast<ptrdiff_t>(off));
                std::fill(covered.begin() + static_cast<ptrdiff_t>(off), covered.begin() + static_cast<ptrdiff_t>(off + kStride), true);
            }

            std::vector<size_t> order(band.size());
            std::iota(order.begin(), order.end(), size_t{0});
            std::vector<std::vector<size_t>> orders{order, {order.rbegin(), order.rend()}, order};
            std::shuffle(orders[2].begin(), orders[2].end(), rng);
            for (size_t o = 0; o < orders.size(); ++o) {
                for (const bool randomFill : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "order " << o << (randomFill ? " random" : " zeroed"));
                    GuardedRaster raster(bytes);
                    std::vector<uint8_t> old(bytes, 0);
                    if (randomFill) std::generate(old.begin(), old.end(), [&] { return static_cast<uint8_t>(rng()); });
                    std::memcpy(raster.data(), old.data(), bytes);
                    auto f = Writer(form, Info(SamplingOf(c.kind), 720, lines, c.scan, kStride, c.convert ? 8 : 4, c.gap));
                    ASSERT_NE(f, nullptr);
                    WriteBand(*f, band, orders[o], c.scan, raster.data());
                    ASSERT_TRUE(raster.GuardsIntact());
                    size_t mismatches = 0;
                    for (size_t i = 0; i < bytes; ++i) {
                        const uint8_t want = covered[i] ? expected[i] : old[i];
                        if (raster[i] != want && mismatches++ < 4)
                            ADD_FAILURE() << "byte " << i << " (line word " << (i % kStride) / 4 << "): got "
                                          << int(raster[i]) << " want " << int(want);
                    }
                    ASSERT_EQ(mismatches, 0u);
                }
            }
        }
}

// The twins on the same in-range macroblocks, each in its kernels' block order, every
// sampling and scan code: the same words but for chroma means, which the SIMD form rounds up
// (4 more where a + b = 127 mod 128).
TEST(V210Output, SimdTwinWritesThePortableWordsButForRoundedUpMeans) {
    size_t roundedUp = 0;
    for (Kind kind : {Kind::k422, Kind::k420, Kind::k411Wide})
        for (uint32_t scan : kScans) {
            SCOPED_TRACE(::testing::Message() << mbmodel::KindName(kind) << " scan " << scan);
            const uint16_t lines = BandLines(kind);
            const size_t bytes = lines * kStride;
            std::vector<uint8_t> out[2];
            for (const mbmodel::Form form : kForms) {
                std::mt19937 rng(scan * 3 + static_cast<uint32_t>(kind));
                const std::vector<Placed> band = Band(kind, rng, form, false, 0, 16383);
                std::vector<size_t> order(band.size());
                std::iota(order.begin(), order.end(), size_t{0});
                GuardedRaster raster(bytes);
                std::memset(raster.data(), 0, bytes);
                auto f = Writer(form, Info(SamplingOf(kind), 720, lines, scan, kStride));
                WriteBand(*f, band, order, scan, raster.data());
                ASSERT_TRUE(raster.GuardsIntact());
                out[form == mbmodel::Form::kPortable ? 0 : 1].assign(raster.data(), raster.data() + bytes);
            }
            for (size_t i = 0; i < bytes / 4 * 3; ++i) {
                const uint32_t p = Field(out[0].data(), i), s = Field(out[1].data(), i);
                if (s == p) continue;
                const bool chroma = (i % (3 * kStride / 4)) % 2 == 0;  // Cb, Cr at even fields of a line
                ASSERT_TRUE(chroma && s == p + 4) << "field " << i << ": " << p << " / " << s;
                ++roundedUp;
            }
        }
    EXPECT_GT(roundedUp, 0u);
}

// One 4:2:2 macroblock alone over old contents, by both forms: the words of its segments, the
// shared words' other fields kept and bits 30, 31 cleared.
TEST(V210Output, SegmentsTouchOnlyTheirWordsAndFields) {
    for (const mbmodel::Form form : kForms) {
        SCOPED_TRACE(FormName(form));
        struct Case {
            uint32_t x, firstWord, lastWord;
            uint32_t keptFirst, keptLast;  // bits of the first and last word kept from the old contents
        } cases[] = {
            {0, 0, 10, 0, 0x3FF00000u},           // ends with Cr7, Y15 in word 10
            {16, 10, 21, 0x000FFFFFu, 0x3FFFFC00u},  // Cb0 in field 2 of word 10, Y15 in field 0 of 21
            {32, 21, 31, 0x000003FFu, 0},          // Cb0, Y0 in fields 1, 2 of word 21, word 31 full
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.x);
            GuardedRaster raster(8 * kStride);
            std::memset(raster.data(), 0xFF, 8 * kStride);
            auto f = Writer(form, Info(1, 720, 8, 1, kStride));
            ASSERT_NE(f, nullptr);
            std::vector<int16_t> area(512, 100 * 64);
            BlockPlacementRecord rec = RecordFor(Kind::k422, c.x);
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data() + blockwalk::V210ByteOfPixel(c.x), 0, 1, &rec),
                      kFormatterOk);
            for (uint32_t l = 0; l < 8; ++l) {
                const uint8_t* line = raster.data() + l * kStride;
                for (uint32_t w = 0; w < kStride / 4; ++w) {
                    const uint32_t got = Word(line, w);
                    uint32_t want = 0xFFFFFFFFu;  // untouched
                    if (w >= c.firstWord && w <= c.lastWord) {
                        const uint32_t kept = w == c.firstWord ? c.keptFirst : (w == c.lastWord ? c.keptLast : 0);
                        want = (kept & 0x3FFFFFFFu) | (0x3FFFFFFFu & ~kept & (400u * 0x100401u));
                    }
                    ASSERT_EQ(got, want) << "line " << l << " word " << w;
                }
            }
            EXPECT_TRUE(raster.GuardsIntact());
        }
    }
}

// Fields of samples, the count-2 steps, the wide and the edge macroblock, the second stored
// field, by both forms.
TEST(V210Output, FieldsPhasesAndPlacement) {
    for (const mbmodel::Form form : kForms) {
        SCOPED_TRACE(FormName(form));
        // Samples limited to 0..16383 before >> 4.
        const int16_t samples[] = {16320, 512, -64, 16384, 32767, -32768, 16383, 15, 15040, 4104, -16};
        const uint32_t fields[] = {1020, 32, 0, 1023, 1023, 0, 1023, 0, 940, 256, 0};
        for (size_t i = 0; i < std::size(samples); ++i) {
            GuardedRaster raster(8 * kStride);
            auto f = Writer(form, Info(1, 720, 8, 1, kStride));
            std::vector<int16_t> area(512, 0);
            area[0] = samples[i];  // Y0 of line 0
            BlockPlacementRecord rec = RecordFor(Kind::k422, 0);
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_EQ(Field(raster.data(), 1), fields[i]) << samples[i];
        }

        // Count 2: the second macroblock at phase 20 of the word 40 bytes on, whatever v210Phase says.
        {
            GuardedRaster raster(8 * kStride);
            std::memset(raster.data(), 0, 8 * kStride);
            auto f = Writer(form, Info(1, 720, 8, 1, kStride));
            std::vector<int16_t> area(1024);
            for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<int16_t>(i < 512 ? 64 * 10 : 64 * 20);
            BlockPlacementRecord rec = RecordFor(Kind::k422, 0);
            rec.v210Phase = 10;
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 2, &rec), kFormatterOk);
            for (uint32_t l = 0; l < 8; ++l)
                for (size_t i = 0; i < 64; ++i)
                    ASSERT_EQ(Field(raster.data() + l * kStride, i), i < 32 ? 40u : 80u) << l << " " << i;
            EXPECT_EQ(Field(raster.data(), 64), 0u);
        }

        // A 4:1:1 wide macroblock covers 32 pixels of 8 lines in continuing words, from each phase;
        // the edge macroblock at 704 (v210Phase 20) starts at phase 10 of word 469 and covers 16
        // lines.
        for (const uint32_t x : {0u, 32u, 64u, 704u}) {
            SCOPED_TRACE(x);
            const bool edge = x == 704;
            GuardedRaster raster(16 * kStride);
            std::memset(raster.data(), 0, 16 * kStride);
            auto f = Writer(form, Info(32, 720, 16, 1, kStride));
            std::vector<int16_t> area(512, 64 * 50);  // flat: every prepared field is 200
            BlockPlacementRecord rec = RecordFor(edge ? Kind::k411Edge : Kind::k411Wide, x);
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data() + blockwalk::V210ByteOfPixel(x), 0, 1, &rec),
                      kFormatterOk);
            const size_t first = 2 * x, end = first + (edge ? 32 : 64);
            for (uint32_t l = 0; l < 16; ++l)
                for (size_t i = 0; i < 2 * 720; ++i) {
                    const bool inside = i >= first && i < end && (edge || l < 8);
                    ASSERT_EQ(Field(raster.data() + l * kStride, i), inside ? 200u : 0u) << l << " " << i;
                }
            if (edge) {
                EXPECT_EQ(first / 3, 469u);
            }
            EXPECT_TRUE(raster.GuardsIntact());
        }

        // Scan code 4, 480 lines: row 1 lands 460800 bytes after row 0.
        {
            GuardedRaster raster(480 * kStride);
            std::memset(raster.data(), 0, 480 * kStride);
            auto f = Writer(form, Info(1, 720, 480, 4, 0));
            std::vector<int16_t> area(512);
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k) area[8 * r + k] = static_cast<int16_t>(64 * (r + 1));
            BlockPlacementRecord rec = RecordFor(Kind::k422, 0);
            ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
            EXPECT_EQ(Field(raster.data(), 1), 4u);
            EXPECT_EQ(Field(raster.data() + 460800, 1), 8u);
            EXPECT_EQ(Field(raster.data() + kStride, 1), 12u);
            EXPECT_EQ(f->pitch, kStride);
        }
    }
}

// The stride: the host's row bytes raised to the line length (1920 for 720 and 704 pixels,
// 2048 for 768), longer rows kept; both writers step lines by it.
TEST(V210Output, LineStride) {
    struct Case {
        uint16_t width;
        int32_t rowBytes;
        uint32_t stride;
    } cases[] = {{720, 0, 1920}, {704, 0, 1920}, {768, 0, 2048}, {720, 1440, 1920}, {720, 2048, 2048}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " " << c.rowBytes);
        const size_t bytes = 8 * size_t{c.stride};
        GuardedRaster raster(bytes);
        std::memset(raster.data(), 0, bytes);
        auto f = Portable(Info(1, c.width, 8, 1, c.rowBytes));
        ASSERT_NE(f, nullptr);
        std::vector<int16_t> area(512, 64 * 5);
        BlockPlacementRecord rec = RecordFor(Kind::k422, 0);
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(f->pitch, c.stride);
        EXPECT_EQ(f->outputRowBytes, c.stride);
        EXPECT_EQ(Field(raster.data() + 7 * c.stride, 1), 20u) << "row 7 seven strides on";

        f->outputRowBytes = static_cast<uint32_t>(c.rowBytes);
        const std::vector<uint8_t> y(2 * c.width, 7), cb(c.width, 7), cr(c.width, 7);  // two lines
        ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), raster.data(), 0, 2, &rec), kFormatterOk);
        EXPECT_EQ(f->pitch, c.stride);
        EXPECT_EQ(Field(raster.data() + c.stride, 0), 28u) << "line 1 one stride on";
        EXPECT_TRUE(raster.GuardsIntact());
    }
}

// Line writer: every field = byte x 4; the words of a line's end; odd widths refused.
TEST(V210Output, LineWriter) {
    struct Case {
        uint16_t width;
        size_t fullWords;
        std::vector<uint32_t> tail;  // fields of the words after the whole six-pixel groups
    };
    const Case cases[] = {
        {8, 4, {10, 11, 12, 13, 0, 0}},           // Cb, Y, Cr | Y, 0, 0
        {10, 4, {10, 11, 12, 13, 14, 15, 16, 17, 0}},  // Cb, Y, Cr | Y, Cb, Y | Cr, Y, 0
        {12, 8, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const uint32_t stride = 128;
        GuardedRaster raster(stride);
        std::memset(raster.data(), 0xFF, stride);  // the end words' spare fields are cleared
        auto f = Portable(Info(1, c.width, 1, 1, 0));
        // Pixel pair p: Y 2p, 2p + 1 and chroma p, distinct bytes for every sample.
        std::vector<uint8_t> y(c.width), cb(c.width / 2), cr(c.width / 2);
        for (size_t p = 0; p < c.width / 2u; ++p) {
            cb[p] = static_cast<uint8_t>(40 + 4 * p);
            y[2 * p] = static_cast<uint8_t>(41 + 4 * p);
            cr[p] = static_cast<uint8_t>(42 + 4 * p);
            y[2 * p + 1] = static_cast<uint8_t>(43 + 4 * p);
        }
        BlockPlacementRecord rec;
        ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        for (size_t i = 0; i < 3 * c.fullWords; ++i) ASSERT_EQ(Field(raster.data(), i), 4 * (40 + i)) << i;
        for (size_t k = 0; k < c.tail.size(); ++k) {
            const uint32_t want = c.tail[k] == 0 ? 0 : 4 * (40 + 3 * c.fullWords + (c.tail[k] - 10));
            ASSERT_EQ(Field(raster.data(), 3 * c.fullWords + k), want) << k;
        }
        const size_t written = c.fullWords + c.tail.size() / 3;
        for (size_t w = 0; w < written; ++w) EXPECT_EQ(Word(raster.data(), w) >> 30, 0u);
        for (size_t b = 4 * written; b < stride; ++b) ASSERT_EQ(raster[b], 0xFF) << "padding " << b;
        EXPECT_TRUE(raster.GuardsIntact());
    }
    // 255 gives 1020, 0 gives 0.
    {
        GuardedRaster raster(128);
        auto f = Portable(Info(1, 6, 1, 1, 0));
        const std::vector<uint8_t> y{255, 0, 255, 0, 255, 0}, cb{0, 255, 0}, cr{255, 0, 255};
        BlockPlacementRecord rec;
        ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(Field(raster.data(), 0), 0u);
        EXPECT_EQ(Field(raster.data(), 1), 1020u);
        EXPECT_EQ(Field(raster.data(), 2), 1020u);
        EXPECT_EQ(Field(raster.data(), 3), 0u);
    }
    // Odd width: -5, nothing written.
    {
        GuardedRaster raster(1920);
        auto f = Portable(Info(1, 719, 1, 1, 0));
        const std::vector<uint8_t> y(719, 1), c(360, 1);
        BlockPlacementRecord rec;
        EXPECT_EQ(f->FormatLines(y.data(), c.data(), c.data(), raster.data(), 0, 1, &rec), kFormatterBadSize);
        EXPECT_TRUE(raster.Untouched());
    }
}

// A Rec.709 raster gets converted lines on the planar path too, as its blocks are.
TEST(V210Output, LineWriterConvertsForRec709) {
    const uint16_t w = 100;  // two whole 48-pixel steps and a 4-pixel tail
    std::mt19937 rng(3);
    std::vector<uint8_t> y(w), cb(w / 2), cr(w / 2);
    for (auto* v : {&y, &cb, &cr})
        for (auto& b : *v) b = static_cast<uint8_t>(16 + rng() % 225);
    GuardedRaster raster(v210::LineBytes(w));
    auto f = Portable(Info(1, w, 1, 1, 0, 8));
    BlockPlacementRecord rec;
    ASSERT_EQ(f->FormatLines(y.data(), cb.data(), cr.data(), raster.data(), 0, 1, &rec), kFormatterOk);
    size_t changed = 0;
    for (int p = 0; p < w / 2; ++p) {
        int y0 = y[2 * p], y1 = y[2 * p + 1], b = cb[p], r = cr[p];
        yuv8lines_test::ConvertPair8(8, y0, y1, b, r);
        ASSERT_EQ(Field(raster.data(), 4 * p), 4u * b) << p;
        ASSERT_EQ(Field(raster.data(), 4 * p + 1), 4u * y0) << p;
        ASSERT_EQ(Field(raster.data(), 4 * p + 2), 4u * r) << p;
        ASSERT_EQ(Field(raster.data(), 4 * p + 3), 4u * y1) << p;
        changed += b != cb[p];
    }
    EXPECT_GT(changed, 0u);
    EXPECT_TRUE(raster.GuardsIntact());
}

// Refusals write nothing: not ready, null pointers, reduced sizes (which the factory does not
// build this class for).
TEST(V210Output, RefusalsWriteNothing) {
    const FormatterOptions portable(1, 0);
    EXPECT_EQ(CreateOutputFormatter(&portable, kLayoutV210, 2, 0, 4), nullptr);
    EXPECT_EQ(CreateOutputFormatter(&portable, kLayoutV210, 4, 0, 8), nullptr);

    GuardedRaster raster(8 * kStride);
    std::vector<int16_t> area(512, 64 * 100);
    std::vector<uint8_t> line(720, 100);
    BlockPlacementRecord rec;
    CBaseDCTOutputFormatterYUV_V210 fresh;
    EXPECT_EQ(fresh.FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotReady);
    EXPECT_EQ(fresh.FormatLines(line.data(), line.data(), line.data(), raster.data(), 0, 1, &rec), kFormatterNotReady);

    auto f = Portable(Info(1, 720, 8, 1, kStride));
    EXPECT_EQ(f->FormatBlocks(nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(nullptr, line.data(), line.data(), raster.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatLines(line.data(), line.data(), line.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    f->resolutionDivisor = 2;
    EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotSupported);
    EXPECT_TRUE(raster.Untouched());
    EXPECT_EQ(f->Reserved(), kFormatterOk);
}

// SIMD class: the flat 4:2:2 words; count 3 from a phase-0 word; count 0; the stride; the
// refusals (reduced sizes included, which the factory does not build it for).
TEST(V210Output, SimdClassFacts) {
    // Luma 15040, chroma 8192 at phase 0 into zeroed words: 0x200EB200, 0x3AC803AC alternately,
    // word 10 0x000EB200 (Cr7, Y15 and a field untouched).
    {
        GuardedRaster raster(8 * kStride);
        std::memset(raster.data(), 0, 8 * kStride);
        auto f = Writer(mbmodel::Form::kSimd, Info(1, 720, 8, 1, kStride));
        std::vector<int16_t> area(512, 8192);
        std::fill(area.begin(), area.begin() + 128, int16_t{15040});
        BlockPlacementRecord rec = RecordFor(Kind::k422, 0);
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        for (uint32_t l = 0; l < 8; ++l) {
            for (uint32_t w = 0; w < 10; ++w)
                ASSERT_EQ(Word(raster.data() + l * kStride, w), w % 2 == 0 ? 0x200EB200u : 0x3AC803ACu) << l << " " << w;
            ASSERT_EQ(Word(raster.data() + l * kStride, 10), 0x000EB200u) << l;
            ASSERT_EQ(Word(raster.data() + l * kStride, 11), 0u) << l;
        }
    }
    // Count 3: macroblocks at d, d + 40 (phase 20) and d + 84 (phase 10) from blocks + 0, 512,
    // 1024; the record's phase is not read.
    {
        GuardedRaster raster(8 * kStride);
        std::memset(raster.data(), 0, 8 * kStride);
        auto f = Writer(mbmodel::Form::kSimd, Info(1, 720, 8, 1, kStride));
        std::vector<int16_t> area(3 * 512);
        for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<int16_t>(64 * (10 * (i / 512 + 1)));
        BlockPlacementRecord rec = RecordFor(Kind::k422, 0);
        rec.v210Phase = 20;
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 3, &rec), kFormatterOk);
        for (uint32_t l = 0; l < 8; ++l)
            for (size_t i = 0; i < 3 * 32 + 3; ++i)
                ASSERT_EQ(Field(raster.data() + l * kStride, i), i < 96 ? 40u * (i / 32 + 1) : 0u) << l << " " << i;
    }
    // Count 0: nothing prepared, nothing written.
    {
        GuardedRaster raster(16 * kStride);
        auto f = Writer(mbmodel::Form::kSimd, Info(8, 720, 16, 1, kStride));
        std::vector<int16_t> area(512);
        for (size_t i = 0; i < area.size(); ++i) area[i] = static_cast<int16_t>(64 * (i % 200));
        const std::vector<int16_t> before = area;
        BlockPlacementRecord rec = RecordFor(Kind::k420, 0);
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 0, &rec), kFormatterOk);
        EXPECT_TRUE(raster.Untouched());
        EXPECT_EQ(area, before);
    }
    // Row bytes 0 or below the line length are raised to 1920 before the geometry; 2048 stays.
    for (const int32_t rowBytes : {0, 1000, 2048}) {
        const uint32_t stride = rowBytes == 2048 ? 2048 : kStride;
        GuardedRaster raster(8 * size_t{stride});
        auto f = Writer(mbmodel::Form::kSimd, Info(1, 720, 8, 1, rowBytes));
        std::vector<int16_t> area(512, 64 * 5);
        BlockPlacementRecord rec = RecordFor(Kind::k422, 0);
        ASSERT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterOk);
        EXPECT_EQ(f->outputRowBytes, stride);
        EXPECT_EQ(Field(raster.data() + 7 * stride, 1), 20u);
        EXPECT_TRUE(raster.GuardsIntact());
    }

    // Refusals, nothing written: not ready, null pointers, reduced sizes.
    const FormatterOptions simd(0, 0);
    EXPECT_EQ(CreateOutputFormatter(&simd, kLayoutV210, 2, 0, 4), nullptr);
    EXPECT_EQ(CreateOutputFormatter(&simd, kLayoutV210, 4, 0, 8), nullptr);
    GuardedRaster raster(16 * kStride);
    std::vector<int16_t> area(512, 64 * 100);
    BlockPlacementRecord rec;
    COptDCTOutputFormatterYUV_V210 fresh;
    EXPECT_EQ(fresh.FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotReady);
    EXPECT_EQ(fresh.FormatBlocks(nullptr, nullptr, 0, 1, nullptr), kFormatterNotReady);
    for (const uint32_t divisor : {2u, 4u}) {
        COptDCTOutputFormatterYUV_V210 reduced;
        FormatterInfo_t info = Info(8, 720, 16, 1, kStride);
        info.resolution = divisor;
        ASSERT_EQ(reduced.Initialize(&info), kFormatterOk);
        const std::vector<int16_t> before = area;
        EXPECT_EQ(reduced.FormatBlocks(area.data(), raster.data(), 0, 1, &rec), kFormatterNotSupported);
        EXPECT_EQ(area, before);
    }
    auto f = Writer(mbmodel::Form::kSimd, Info(1, 720, 8, 1, kStride));
    EXPECT_EQ(f->FormatBlocks(nullptr, raster.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatBlocks(area.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(f->FormatBlocks(area.data(), raster.data(), 0, 1, nullptr), kFormatterNullPointer);
    EXPECT_TRUE(raster.Untouched());
    EXPECT_EQ(f->Reserved(), kFormatterOk);
}

}  // namespace

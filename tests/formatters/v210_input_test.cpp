// Portable V210 input formatter and UnpackV210: the unpacker against a field-by-field model
// on exact-size sources (the sanitizer build catches a word read too many); macroblocks that
// the V210 writer put into a raster come back as the blocks it was given, for every sampling
// and field layout; the reader's positions, its 4:1:1 chroma and right-edge lines; the line
// reader; both classes (portable and SIMD) against the gathering rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/block_walk.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_input.h"
#include "formatters/yuv10/v210_layout.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

constexpr uint32_t kStride = 1920;

// ---- A V210 raster of known fields -----------------------------------------------------------

// Fields of a raster, field i of line l at fields[l][i], packed three to a word.
struct FieldRaster {
    uint32_t width, lines, stride;
    std::vector<std::vector<uint32_t>> fields;
    std::vector<uint8_t> bytes;  // exactly lines x stride

    FieldRaster(uint32_t w, uint32_t n, std::mt19937& rng)
        : width(w), lines(n), stride(v210::LineBytes(w)), fields(n, std::vector<uint32_t>(2 * w)),
          bytes(size_t{n} * v210::LineBytes(w)) {
        for (auto& line : fields)
            for (auto& f : line) f = rng() & 1023u;
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        Pack();
    }
    void Pack() {
        for (uint32_t l = 0; l < lines; ++l)
            for (size_t w = 0; 3 * w < fields[l].size(); ++w) {
                uint32_t word = 0;
                std::memcpy(&word, &bytes[l * stride + 4 * w], 4);
                word &= 0xC0000000u;  // bits 30, 31 are not read: keep them random
                for (size_t k = 0; k < 3 && 3 * w + k < fields[l].size(); ++k)
                    word |= fields[l][3 * w + k] << (10 * k);
                std::memcpy(&bytes[l * stride + 4 * w], &word, 4);
            }
    }
};

// The reader's sample of a field at depth 8, limits 1..254, without the level offset.
int16_t Sample8(uint32_t v) { return static_cast<int16_t>(std::clamp<int>((v + 2) >> 2, 1, 254)); }

FormatterInfo_t Info(uint32_t sampling, uint16_t width, uint16_t lines, uint32_t scan, int32_t rowBytes = 0,
                     int32_t gap = 0) {
    FormatterInfo_t info = yuv8lines_test::MakeInfo(width, lines, sampling, 1, 2, 4, 0, scan);
    info.inputRowBytes = rowBytes;
    info.interFieldGap = gap;
    info.packingMode = sampling == 1 ? 2 : 3;
    info.geometryFlag = 1;
    info.clipLimits[0] = 254;
    info.clipLimits[1] = 1;
    info.clipLimits[2] = 254;
    info.clipLimits[3] = 1;
    return info;
}

std::unique_ptr<CDCTInputFormatter> Reader(const FormatterInfo_t& info) {
    const FormatterOptions options(1, 0);
    std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, kLayoutV210, kColorFamilyYUV601));
    EXPECT_NE(f, nullptr);
    if (f) {
        EXPECT_EQ(f->Initialize(&info), kFormatterOk);
    }
    return f;
}

// The encoder's record and source for a macroblock at pixel x of line `origin`.
struct Fetch {
    BlockPlacementRecord rec;
    const uint8_t* source;
};
Fetch FetchAt(const uint8_t* raster, size_t originOffset, uint32_t x, bool rightEdge) {
    Fetch f;
    f.rec.edgeFlag = 1;
    f.rec.wideFlag = rightEdge ? 1 : 0;
    f.rec.v210Phase = blockwalk::V210PhaseOfPixel(x);
    f.source = raster + originOffset + blockwalk::V210ByteOfPixel(x);
    return f;
}

// ---- UnpackV210 ---------------------------------------------------------------------------

// From each phase, runs of several lengths: the samples of the fields from the phase on, the
// phase of the next pair, and no word read past the last field (exact-size source).
TEST(UnpackV210, RunsFromEveryPhaseMatchTheFieldModel) {
    struct Case {
        uint32_t phase, n, next;
    } cases[] = {{0, 8, 10}, {10, 8, 20}, {20, 8, 0}, {10, 2, 20}, {10, 4, 0}, {20, 2, 0},
                 {0, 6, 0},  {0, 48, 0}, {10, 46, 0}, {20, 30, 20}, {0, 2, 10}, {20, 4, 10}};
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "phase " << c.phase << " n " << c.n);
        const uint32_t first = c.phase / 10, fields = first + 2 * c.n;
        std::vector<uint32_t> f(3 * ((fields + 2) / 3));
        for (auto& v : f) v = rng() & 1023u;
        std::vector<uint8_t> words(4 * ((fields + 2) / 3));  // exactly the words holding the run
        for (size_t w = 0; w < words.size() / 4; ++w) {
            const uint32_t word = f[3 * w] | (f[3 * w + 1] << 10) | (f[3 * w + 2] << 20) | (rng() << 30);
            std::memcpy(&words[4 * w], &word, 4);
        }
        std::vector<uint16_t> y(c.n), cb(c.n / 2), cr(c.n / 2);
        EXPECT_EQ(UnpackV210(words.data(), c.phase, y.data(), cb.data(), cr.data(), c.n, 0, 8, 1, 254, 1, 254), c.next);
        for (uint32_t p = 0; p < c.n / 2; ++p) {
            ASSERT_EQ(cb[p], Sample8(f[first + 4 * p])) << p;
            ASSERT_EQ(y[2 * p], Sample8(f[first + 4 * p + 1])) << p;
            ASSERT_EQ(cr[p], Sample8(f[first + 4 * p + 2])) << p;
            ASSERT_EQ(y[2 * p + 1], Sample8(f[first + 4 * p + 3])) << p;
        }
    }
}

// Rounding to the depth, the limits, the level offset.
TEST(UnpackV210, SampleValues) {
    struct Case {
        uint32_t field;
        uint8_t depth;
        uint16_t offset, lo, hi;
        uint16_t sample;
    } cases[] = {
        {1023, 8, 0, 1, 254, 254}, {513, 8, 0, 1, 254, 128}, {514, 8, 0, 1, 254, 129}, {0, 8, 0, 1, 254, 1},
        {0, 8, 128, 1, 254, static_cast<uint16_t>(-127)}, {1023, 10, 0, 0, 1023, 1023}, {5, 10, 512, 4, 1019, 65029},
        {1023, 1, 0, 0, 65535, 2}, {255, 1, 0, 0, 65535, 0}, {256, 1, 0, 0, 65535, 1},
        {1023, 0, 0, 0, 65535, 2}, {1023, 12, 0, 0, 65535, 1023},  // depths taken within 1..10
        {600, 8, 0, 200, 100, 100},  // the upper limit first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.field << " depth " << int(c.depth));
        const uint32_t word = c.field | (c.field << 10) | (c.field << 20);
        uint8_t words[8];
        std::memcpy(words, &word, 4);
        std::memcpy(words + 4, &word, 4);
        uint16_t y[2], cb, cr;
        UnpackV210(words, 0, y, &cb, &cr, 2, c.offset, c.depth, c.lo, c.hi, c.lo, c.hi);
        EXPECT_EQ(y[0], c.sample);
        EXPECT_EQ(cb, c.sample);
    }
}

// ---- Block reader ---------------------------------------------------------------------------

// Saves the blocks a V210 writer is given and what the reader gives back from its raster.
struct RoundTripCase {
    const char* name;
    uint32_t sampling;
    uint32_t scan;
    int32_t gap;
};

// Decoded macroblocks on the 8-bit grid written by the V210 writer, read back by the reader
// with the encoder's records: the same luma and chroma, for every sampling (with the 4:1:1
// right-edge macroblock) and field layout.
TEST(V210Input, WriterMacroblocksReadBackAsTheirBlocks) {
    const RoundTripCase cases[] = {
        {"422", 1, 1, 0}, {"420", 8, 1, 0}, {"411", 32, 1, 0}, {"420_fields", 8, 4, 128}, {"411_swapped", 32, 8, 0},
        {"422_fields", 1, 4, 0},
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint16_t lines = 16;
        const bool fields = c.scan != 1;
        const size_t bytes = lines * kStride + static_cast<size_t>(c.gap);
        yuv8lines_test::GuardedRaster raster(bytes);
        const FormatterOptions portable(1, 0);
        std::unique_ptr<CDCTOutputFormatter> writer(CreateOutputFormatter(&portable, kLayoutV210, 1, 0, 4));
        ASSERT_NE(writer, nullptr);
        FormatterInfo_t info = Info(c.sampling, 720, lines, c.scan, kStride, c.gap);
        info.outputRowBytes = kStride;
        ASSERT_EQ(writer->Initialize(&info), kFormatterOk);
        auto reader = Reader(info);

        // The macroblocks of the band: (x, frame line, right edge).
        struct Mb {
            uint32_t x, y;
            bool edge;
            std::vector<int16_t> area;
        };
        std::vector<Mb> mbs;
        std::mt19937 rng(5);
        const uint32_t width = c.sampling == 32 ? 32 : 16;
        for (uint32_t y = 0; y < lines; y += (c.sampling == 8 ? 16 : 8))
            for (uint32_t x = 0; x + width <= 720; x += width) mbs.push_back({x, y, false, {}});
        if (c.sampling == 32) mbs.push_back({704, 0, true, {}});
        for (Mb& m : mbs) {
            m.area.resize(512);
            for (auto& s : m.area) s = static_cast<int16_t>(64 * (1 + rng() % 254));
            std::vector<int16_t> area = m.area;
            BlockPlacementRecord rec;
            rec.edgeFlag = m.edge ? 1 : 0;
            rec.wideFlag = c.sampling == 32 && !m.edge ? 1 : 0;
            rec.v210Phase = m.edge ? 20 : blockwalk::V210PhaseOfPixel(m.x);
            uint8_t* dest = raster.data() + (fields ? m.y / 2 : m.y) * kStride + blockwalk::V210ByteOfPixel(m.x);
            ASSERT_EQ(writer->FormatBlocks(area.data(), dest, 0, 1, &rec), kFormatterOk);
        }
        for (const Mb& m : mbs) {
            SCOPED_TRACE(::testing::Message() << "x " << m.x << " y " << m.y);
            const Fetch f = FetchAt(raster.data(), (fields ? m.y / 2 : m.y) * kStride, m.x, m.edge);
            BlockPlacementRecord rec = f.rec;
            std::vector<int16_t> back(512, 0x5A5A);
            ASSERT_EQ(reader->FormatBlocks(f.source, back.data(), 0, 1, &rec), kFormatterOk);
            // Luma blocks 0-3 (0-1 at 4:2:2); chroma: 4:2:2 Cr 2, Cb 3; else Cr 4 and Cb 6 decoded,
            // read into 4 and 5.
            const int lumaBlocks = c.sampling == 1 ? 2 : 4;
            for (int i = 0; i < 64 * lumaBlocks; ++i) ASSERT_EQ(back[i], m.area[i] / 64) << "luma " << i;
            for (int i = 0; i < 64; ++i) {
                if (c.sampling == 1) {
                    ASSERT_EQ(back[128 + i], m.area[128 + i] / 64) << "Cr " << i;
                    ASSERT_EQ(back[192 + i], m.area[192 + i] / 64) << "Cb " << i;
                } else {
                    ASSERT_EQ(back[256 + i], m.area[256 + i] / 64) << "Cr " << i;
                    ASSERT_EQ(back[320 + i], m.area[384 + i] / 64) << "Cb " << i;
                }
            }
        }
        EXPECT_TRUE(raster.GuardsIntact());
    }
}

// Macroblocks at pixels 16, 32, 48 begin at (word, phase) (10, 20), (21, 10), (32, 0); a call
// for four macroblocks from pixel 0 reads what four calls read; 4:1:1 takes the chroma of
// pairs 0, 2, 4, ... only; the right-edge macroblock at 704 reads words 469 on of lines 0-15
// at phase 10, the lower half from lines 8-15.
TEST(V210Input, PositionsChromaAndTheRightEdge) {
    std::mt19937 rng(21);
    FieldRaster r(720, 16, rng);
    auto reader = Reader(Info(1, 720, 16, 1));
    // The luma of pixel x is field 2x + 1; a macroblock's word and phase from its pixel.
    const struct {
        uint32_t x, word, phase;
    } starts[] = {{16, 10, 20}, {32, 21, 10}, {48, 32, 0}};
    std::vector<int16_t> single(4 * 256);
    for (const auto& s : starts) {
        EXPECT_EQ(blockwalk::V210ByteOfPixel(s.x), 4 * s.word);
        EXPECT_EQ(blockwalk::V210PhaseOfPixel(s.x), s.phase);
        Fetch f = FetchAt(r.bytes.data(), 0, s.x, false);
        std::vector<int16_t> blocks(512);
        ASSERT_EQ(reader->FormatBlocks(f.source, blocks.data(), 0, 1, &f.rec), kFormatterOk);
        for (uint32_t l = 0; l < 8; ++l)
            for (uint32_t i = 0; i < 8; ++i) {
                ASSERT_EQ(blocks[8 * l + i], Sample8(r.fields[l][2 * (s.x + i) + 1]))
                    << s.x << " line " << l;
            }
        std::copy(blocks.begin(), blocks.begin() + 256, single.begin() + 256 * (s.x / 16));
    }
    {
        Fetch f = FetchAt(r.bytes.data(), 0, 0, false);
        std::vector<int16_t> blocks(512);
        ASSERT_EQ(reader->FormatBlocks(f.source, blocks.data(), 0, 1, &f.rec), kFormatterOk);
        std::copy(blocks.begin(), blocks.begin() + 256, single.begin());
        std::vector<int16_t> four(3 * 256 + 512);
        f.rec.v210Phase = 10;  // not read for counts above 1
        ASSERT_EQ(reader->FormatBlocks(f.source, four.data(), 0, 4, &f.rec), kFormatterOk);
        EXPECT_TRUE(std::equal(single.begin(), single.end(), four.begin()));
    }

    // 4:1:1: chroma of pairs 1, 3, 5, ... (pixels 2, 6, 10, ...) is not read.
    auto reader411 = Reader(Info(32, 720, 16, 1));
    auto read411 = [&](const FieldRaster& raster, uint32_t x, bool edge) {
        Fetch f = FetchAt(raster.bytes.data(), 0, x, edge);
        std::vector<int16_t> blocks(512, 0);
        EXPECT_EQ(reader411->FormatBlocks(f.source, blocks.data(), 0, 1, &f.rec), kFormatterOk);
        return blocks;
    };
    FieldRaster odd = r;
    for (auto& line : odd.fields)
        for (size_t p = 1; p < 360; p += 2) line[4 * p] ^= 0x3FF, line[4 * p + 2] ^= 0x3FF;
    odd.Pack();
    for (uint32_t x : {0u, 32u, 64u, 96u}) EXPECT_EQ(read411(r, x, false), read411(odd, x, false)) << x;
    const std::vector<int16_t> mid = read411(r, 32, false);
    for (uint32_t l = 0; l < 8; ++l)
        for (uint32_t k = 0; k < 8; ++k) {
            ASSERT_EQ(mid[256 + 8 * l + k], Sample8(r.fields[l][2 * 32 + 8 * k + 2])) << "Cr " << l << " " << k;
            ASSERT_EQ(mid[320 + 8 * l + k], Sample8(r.fields[l][2 * 32 + 8 * k])) << "Cb " << l << " " << k;
        }

    // The right edge: pixels 704-719 of line l and of line l + 8.
    const std::vector<int16_t> edge = read411(r, 704, true);
    EXPECT_EQ(blockwalk::V210ByteOfPixel(704), 4 * 469);
    for (uint32_t l = 0; l < 8; ++l)
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t field = 2 * (704 + i) + 1;
            ASSERT_EQ(edge[64 * (i / 8) + 8 * l + i % 8], Sample8(r.fields[l][field])) << l << " " << i;
            ASSERT_EQ(edge[128 + 64 * (i / 8) + 8 * l + i % 8], Sample8(r.fields[l + 8][field])) << l << " " << i;
        }
}

// The level offset with edgeFlag 0; the partial bottom macroblock fill; scan codes without a
// source geometry refused, nothing written; the pointer and ready checks.
TEST(V210Input, OffsetFillAndRefusals) {
    std::vector<uint8_t> zero(16 * kStride, 0);
    auto reader = Reader(Info(1, 720, 16, 1));
    std::vector<int16_t> blocks(512, 0x5A5A);
    BlockPlacementRecord rec;
    rec.edgeFlag = 0;
    ASSERT_EQ(reader->FormatBlocks(zero.data(), blocks.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(blocks[0], -127);
    EXPECT_EQ(blocks[255], -127);

    // Cut macroblock: the area filled with 127, then the first 8 lines read (4:2:0).
    FormatterInfo_t cut = Info(8, 720, 16, 1);
    cut.lineGeometry[2] = 4;
    auto cutReader = Reader(cut);
    rec = BlockPlacementRecord{};
    rec.edgeFlag = 1;
    rec.partialRow = 1;
    std::fill(blocks.begin(), blocks.end(), int16_t{0x5A5A});
    ASSERT_EQ(cutReader->FormatBlocks(zero.data(), blocks.data(), 0, 1, &rec), kFormatterOk);
    EXPECT_EQ(blocks[0], 1);          // line 0
    EXPECT_EQ(blocks[128], 127);      // block 2: lines 8-15, not read
    EXPECT_EQ(blocks[511], 127);

    for (const uint32_t scan : {16u, 32u, 512u, 1024u, 0u, 3u}) {
        SCOPED_TRACE(scan);
        auto r = Reader(Info(1, 720, 16, scan));
        std::fill(blocks.begin(), blocks.end(), int16_t{0x5A5A});
        EXPECT_EQ(r->FormatBlocks(zero.data(), blocks.data(), 0, 1, &rec), kFormatterUnknownScan);
        EXPECT_TRUE(std::all_of(blocks.begin(), blocks.end(), [](int16_t v) { return v == 0x5A5A; }));
        std::vector<uint8_t> planes(4 * 720 * 16, 0xA5);
        EXPECT_EQ(r->FormatLines(zero.data(), planes.data(), 0, 16, &rec), kFormatterUnknownScan);
        EXPECT_TRUE(std::all_of(planes.begin(), planes.end(), [](uint8_t v) { return v == 0xA5; }));
    }
    CBaseInputFormatterYUV_V210 fresh;
    EXPECT_EQ(fresh.FormatBlocks(zero.data(), blocks.data(), 0, 1, &rec), kFormatterNotReady);
    EXPECT_EQ(reader->FormatBlocks(nullptr, blocks.data(), 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(reader->FormatBlocks(zero.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
    EXPECT_EQ(reader->FormatBlocks(zero.data(), blocks.data(), 0, 1, nullptr), kFormatterNullPointer);
}

// ---- Line reader ------------------------------------------------------------------------------

// Lines of 716 and 718 pixels (119 groups and a 2- or 4-pixel tail) in every field layout,
// from sources and into planes of exactly their size; the refusals.
TEST(V210Input, LineReader) {
    struct Case {
        uint16_t width;
        uint32_t scan;
        uint32_t first, end;
    } cases[] = {{716, 1, 0, 8}, {718, 1, 2, 7}, {718, 4, 0, 8}, {716, 8, 4, 8}, {720, 1, 6, 8}};
    std::mt19937 rng(31);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " scan " << c.scan);
        const uint32_t lines = 8;
        FieldRaster r(c.width, lines, rng);
        auto reader = Reader(Info(1, c.width, lines, c.scan));
        std::vector<uint8_t> planes(size_t{4} * c.width * lines, 0xA5);  // Y, then Cb, then Cr
        BlockPlacementRecord rec;
        rec.edgeFlag = 1;
        ASSERT_EQ(reader->FormatLines(r.bytes.data(), planes.data(), c.first, c.end, &rec), kFormatterOk);
        EXPECT_EQ(reader->pitch, v210::LineBytes(c.width));
        auto at = [&](size_t offset) {
            uint16_t v;
            std::memcpy(&v, &planes[offset], 2);
            return v;
        };
        for (uint32_t l = 0; l < lines; ++l) {
            // Raster line of frame line l.
            uint32_t src = l;
            if (c.scan == 4) src = l / 2 + (l % 2 ? lines / 2 : 0);
            if (c.scan == 8) src = l / 2 + (l % 2 ? 0 : lines / 2);
            const bool read = l >= c.first && l < (c.end & ~1u);
            for (uint32_t p = 0; p < c.width / 2u; ++p) {
                const std::vector<uint32_t>& f = r.fields[src];
                const size_t y = 2 * (size_t{l} * c.width + 2 * p), cb = 2 * size_t{c.width} * lines + size_t{l} * c.width + 2 * p;
                const size_t cr = cb + size_t{c.width} * lines;
                if (!read) {
                    ASSERT_EQ(at(y), 0xA5A5) << l;
                    continue;
                }
                ASSERT_EQ(at(cb), Sample8(f[4 * p])) << l << " " << p;
                ASSERT_EQ(at(y), Sample8(f[4 * p + 1])) << l << " " << p;
                ASSERT_EQ(at(cr), Sample8(f[4 * p + 2])) << l << " " << p;
                ASSERT_EQ(at(y + 2), Sample8(f[4 * p + 3])) << l << " " << p;
            }
        }
    }
    // The level offset unless edgeFlag is exactly 1; odd width, other line formats and samplings.
    std::vector<uint8_t> zero(2 * kStride, 0);
    std::vector<uint8_t> planes(4 * 720 * 2, 0xA5);
    BlockPlacementRecord rec;
    rec.edgeFlag = 2;
    auto reader = Reader(Info(1, 720, 2, 1));
    ASSERT_EQ(reader->FormatLines(zero.data(), planes.data(), 0, 2, &rec), kFormatterOk);
    EXPECT_EQ(planes[0] | (planes[1] << 8), 0xFF81);  // 1 - 128
    struct Refusal {
        uint16_t width;
        uint32_t sampling, lineCode;
        FormatterResult result;
    } refusals[] = {{719, 1, 2, kFormatterBadSize}, {720, 1, 1, kFormatterBadSampleSize},
                    {720, 32, 2, kFormatterBadSampling}, {720, 8, 2, kFormatterBadSampling}};
    for (const Refusal& f : refusals) {
        FormatterInfo_t info = Info(f.sampling, f.width, 2, 1);
        info.lineLayoutCode = f.lineCode;
        auto r = Reader(info);
        std::fill(planes.begin(), planes.end(), uint8_t{0xA5});
        EXPECT_EQ(r->FormatLines(zero.data(), planes.data(), 0, 2, &rec), f.result);
        EXPECT_TRUE(std::all_of(planes.begin(), planes.end(), [](uint8_t v) { return v == 0xA5; }));
    }
    // Lines past the frame or an odd first line: -5, nothing written.
    for (auto [first, end] : {std::pair{0u, 4u}, {2u, 3u}, {1u, 2u}, {0u, 1u}}) {
        std::fill(planes.begin(), planes.end(), uint8_t{0xA5});
        const FormatterResult want = end > 2 || first % 2 != 0 ? kFormatterBadSize : kFormatterOk;
        EXPECT_EQ(reader->FormatLines(zero.data(), planes.data(), first, end, &rec), want) << first << ".." << end;
        EXPECT_TRUE(std::all_of(planes.begin(), planes.end(), [](uint8_t v) { return v == 0xA5; }));
    }
    EXPECT_EQ(reader->FormatLines(nullptr, planes.data(), 0, 2, &rec), kFormatterNullPointer);
    EXPECT_EQ(reader->FormatLines(zero.data(), nullptr, 0, 2, &rec), kFormatterNullPointer);
    EXPECT_EQ(reader->FormatLines(zero.data(), planes.data(), 0, 2, nullptr), kFormatterNullPointer);
}

// ---- Both classes against the gathering rules -------------------------------------------------

// One configuration of the gathering: the formatter's fields and the encoder's record.
struct GatherCase {
    const char* name;
    uint32_t sampling, packing, scan, interleave;
    uint16_t width;        // frame width: the default pitch when rowBytes is 0
    int32_t rowBytes, gap;
    uint8_t depth;
    bool unsignedSamples;
    uint32_t x;            // pixel of the (first) macroblock
    bool edge;             // 4:1:1 right-edge macroblock
    uint32_t count;
    uint16_t pad;          // extra lines, with the fill flag
};

constexpr uint16_t kGatherLines = 32;

// Block area the rules give for a case, from the raster words at `source` (its word of the
// first pair): row pitch and line pairs by the scan and interleave table (line 2p at p S,
// 2p + 1 at p S + F, swapped for scans 8 and 256 with interleave 1; the right-edge
// macroblock's lower lines are macroblock lines 8-15, four pairs on); samples at the depth,
// limited upper limit first, less the centring offset; the shapes' block slots for packing
// modes 2 and 3; the fill and its pair counts.
std::vector<int16_t> GatherModel(const GatherCase& c, const std::vector<uint32_t>& words, size_t sourceWord,
                                 const uint16_t limits[4], size_t areaSamples) {
    std::vector<int16_t> area(areaSamples, 0x5A5A);
    if (c.count == 0) return area;
    const bool gathered = c.sampling == 1 || c.sampling == 8 || c.sampling == 32;
    const bool sixteen = c.sampling == 8 || (c.sampling == 1 && c.packing != 2 && c.packing != 8);
    const size_t advance = c.sampling == 1 ? (sixteen ? 512 : 256) : 384;
    const int b = c.depth;
    const int offset = c.unsignedSamples ? 0 : 1 << (b - 1);
    if (c.pad != 0 && gathered) std::fill(area.begin(), area.begin() + (c.count - 1) * advance + 512, (1 << (b - 1)) - 1);
    if (!gathered) return area;

    const ptrdiff_t R = c.rowBytes != 0 ? c.rowBytes : static_cast<ptrdiff_t>(v210::LineBytes(c.width));
    const bool frame = c.scan == 1 || c.scan == 2 || c.scan == 64;
    ptrdiff_t S, F;
    if (frame) S = c.interleave == 1 ? 2 * R : 4 * R, F = c.interleave == 1 ? R : 2 * R;
    else S = c.interleave == 1 ? R : 2 * R, F = c.interleave == 1 ? (kGatherLines / 2) * R + c.gap : R;
    const bool swap = !frame && c.interleave == 1 && (c.scan == 8 || c.scan == 256);
    auto lineBytes = [&](int l) {
        const ptrdiff_t p = l / 2;
        const bool second = (l % 2 == 1) != swap;
        return p * S + (second ? F : 0);
    };
    auto sample = [&](uint32_t v, bool luma) {
        int t = b == 10 ? static_cast<int>(v) : static_cast<int>((v + (1u << (9 - b))) >> (10 - b));
        const int hi = luma ? limits[0] : limits[2], lo = luma ? limits[1] : limits[3];
        t = t > hi ? hi : (t < lo ? lo : t);
        return static_cast<int16_t>(t - offset);
    };
    // Pixel k's luma and pair q's chroma of a line whose first pair's Cb is field f0 of word w0.
    auto field = [&](size_t w0, uint32_t f0, uint32_t i) { return (words[w0 + (f0 + i) / 3] >> (10 * ((f0 + i) % 3))) & 1023u; };

    // Line pairs gathered: the upper (first-part) and lower (second-part) counts.
    uint32_t first = 4, second = sixteen ? 4 : 0;
    if (c.pad != 0) {
        if (c.interleave == 1) second = 0;
        else if (c.pad <= 8) second = sixteen ? 4 - c.pad / 2 : 0;
        else first = c.pad / 2 >= 8 ? 0 : 8 - c.pad / 2, second = 0;
    }
    const int mode3[8] = {0, 1, 2, 3, 6, 7, 4, 5};  // O0..O7 in blocks: luma 0-3, Cb 6 (7), Cr 4 (5)
    const int mode2[8] = {0, 1, -1, -1, 3, -1, 2, -1};
    const int* O = c.packing == 2 ? mode2 : mode3;
    const uint32_t width = c.sampling == 32 ? 32 : 16;
    for (uint32_t m = 0; m < c.count; ++m) {
        int16_t* a = area.data() + m * advance;
        auto put = [&](int block, int row, int col, int16_t v) { a[64 * block + 8 * row + col] = v; };
        const uint32_t px = m * width;
        const uint32_t f0 = c.count == 1 ? blockwalk::V210PhaseOfPixel(c.x) / 10 : (2 * px) % 3;
        const size_t wordOf = sourceWord + (c.count == 1 ? 0 : (2 * px) / 3);
        auto lineWord = [&](int l) { return wordOf + static_cast<size_t>(lineBytes(l) / 4); };
        std::vector<int> lines;
        for (uint32_t p = 0; p < first; ++p) lines.insert(lines.end(), {int(2 * p), int(2 * p + 1)});
        for (uint32_t p = 4; p < 4 + second; ++p) lines.insert(lines.end(), {int(2 * p), int(2 * p + 1)});
        for (const int l : lines) {
            const size_t w0 = lineWord(l);
            auto Y = [&](uint32_t k) { return sample(field(w0, f0, 4 * (k / 2) + 1 + 2 * (k % 2)), true); };
            auto Cb = [&](uint32_t q) { return sample(field(w0, f0, 4 * q), false); };
            auto Cr = [&](uint32_t q) { return sample(field(w0, f0, 4 * q + 2), false); };
            const int r = l % 8, pair = l / 2;
            if (c.sampling == 1) {
                const bool low = l >= 8;
                for (int k = 0; k < 8; ++k) {
                    put(O[low ? 2 : 0], r, k, Y(k));
                    put(O[low ? 3 : 1], r, k, Y(8 + k));
                    put(O[low ? 5 : 4], r, k, Cb(k));
                    put(O[low ? 7 : 6], r, k, Cr(k));
                }
            } else if (c.sampling == 8) {
                const bool low = l >= 8;
                const int chromaRow = 2 * (pair / 2) + l % 2;
                for (int k = 0; k < 8; ++k) {
                    put(O[low ? 2 : 0], r, k, Y(k));
                    put(O[low ? 3 : 1], r, k, Y(8 + k));
                    if (pair % 2 == 0) put(O[6], chromaRow, k, Cr(k));
                    else put(O[4] - 1, chromaRow, k, Cb(k));
                }
            } else if (!c.edge) {
                for (int k = 0; k < 8; ++k) {
                    for (int j = 0; j < 4; ++j) put(O[j], r, k, Y(8 * j + k));
                    put(O[4] - 1, r, k, Cb(2 * k));
                    put(O[6], r, k, Cr(2 * k));
                }
            } else {
                // Lower lines: macroblock line l + 8 at phase 10 of its start word.
                const size_t w1 = lineWord(l + 8);
                auto lowY = [&](uint32_t k) { return sample(field(w1, 1, 4 * (k / 2) + 1 + 2 * (k % 2)), true); };
                for (int k = 0; k < 8; ++k) {
                    put(O[0], r, k, Y(k));
                    put(O[1], r, k, Y(8 + k));
                    put(O[2], r, k, lowY(k));
                    put(O[3], r, k, lowY(8 + k));
                }
                for (int k = 0; k < 4; ++k) {
                    put(O[4] - 1, r, k, Cb(2 * k));
                    put(O[6], r, k, Cr(2 * k));
                    put(O[4] - 1, r, 4 + k, sample(field(w1, 1, 8 * k), false));
                    put(O[6], r, 4 + k, sample(field(w1, 1, 8 * k + 2), false));
                }
            }
        }
    }
    return area;
}

// 9.201's cases and more: every sampling and slot layout, the start phases, both field orders
// and interleave values, the right edge in frames and fields, depths, the centring offset, the
// default pitch, runs of macroblocks, the fill and its pair counts, counts of 0, an unknown
// sampling. The portable and the SIMD class give the same blocks, those of the rules.
TEST(V210Input, BothClassesGatherByTheRules) {
    const GatherCase cases[] = {
        // name                 smp pk scan il  width  rowB  gap depth unsig  x    edge cnt pad
        {"422 phase 20",          1, 2, 1,   1, 720, 1920,   0, 8,  true,  16,  false, 1, 0},
        {"422 16 lines",          1, 3, 2,   1, 720, 1920,   0, 8,  true,  48,  false, 1, 0},
        {"420 phase 10",          8, 3, 64,  1, 720, 1920,   0, 8,  true,  32,  false, 1, 0},
        {"411 phase 20",         32, 3, 1,   1, 720, 1920,   0, 8,  true,  64,  false, 1, 0},
        {"411 edge frame",       32, 3, 1,   1, 720, 1920,   0, 8,  true,  704, true,  1, 0},
        {"411 edge fields",      32, 3, 4,   1, 720, 1920, 128, 8,  true,  704, true,  1, 0},
        {"420 scan 256 gap",      8, 3, 256, 1, 720, 1920, 128, 8,  true,  16,  false, 1, 0},
        {"422 scan 8",            1, 2, 8,   1, 720, 1920,   0, 8,  true,  0,   false, 1, 0},
        {"422 scan 128",          1, 3, 128, 1, 720, 1920,   0, 8,  true,  0,   false, 1, 0},
        {"420 interleave 2",      8, 3, 1,   2, 720, 1920,   0, 8,  true,  0,   false, 1, 0},
        {"420 fields il 2",       8, 3, 4,   0, 720, 1920,   0, 8,  true,  16,  false, 1, 0},
        {"411 edge il 2",        32, 3, 2,   2, 720, 1920,   0, 8,  true,  704, true,  1, 0},
        {"422 depth 10 signed",   1, 2, 1,   1, 720, 1920,   0, 10, false, 0,   false, 1, 0},
        {"420 signed",            8, 3, 1,   1, 720, 1920,   0, 8,  false, 0,   false, 1, 0},
        {"default pitch 720",     1, 2, 1,   1, 720, 0,      0, 8,  true,  32,  false, 1, 0},
        {"default pitch 722",    32, 3, 4,   1, 722, 0,      0, 8,  true,  32,  false, 1, 0},
        {"420 run of 3",          8, 3, 1,   1, 720, 1920,   0, 8,  true,  0,   false, 3, 0},
        {"411 run of 2",         32, 3, 1,   1, 720, 1920,   0, 8,  true,  0,   false, 2, 0},
        {"422 run of 2",          1, 2, 4,   1, 720, 1920,   0, 8,  true,  0,   false, 2, 0},
        {"420 fill il 1",         8, 3, 1,   1, 720, 1920,   0, 8,  true,  0,   false, 1, 4},
        {"411 fill il 1",        32, 3, 1,   1, 720, 1920,   0, 8,  true,  0,   false, 1, 4},
        {"420 fill 4 il 2",       8, 3, 1,   2, 720, 1920,   0, 8,  true,  0,   false, 1, 4},
        {"420 fill 12 il 2",      8, 3, 1,   2, 720, 1920,   0, 8,  true,  0,   false, 1, 12},
        {"422 fill 6 il 2",       1, 3, 1,   2, 720, 1920,   0, 8,  true,  0,   false, 1, 6},
        {"411 fill 10 il 2",     32, 3, 1,   2, 720, 1920,   0, 8,  true,  0,   false, 1, 10},
        {"count 0 with fill",     8, 3, 1,   1, 720, 1920,   0, 8,  true,  0,   false, 0, 4},
        {"sampling 2",            2, 3, 1,   1, 720, 1920,   0, 8,  true,  0,   false, 1, 0},
    };
    std::mt19937 rng(51);
    for (const GatherCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t stride = c.rowBytes != 0 ? static_cast<uint32_t>(c.rowBytes) : v210::LineBytes(c.width);
        // Exactly the raster: its lines and the field gap, random fields and bits 30, 31.
        std::vector<uint32_t> words((size_t{kGatherLines} * stride + static_cast<size_t>(c.gap)) / 4);
        for (auto& w : words) w = static_cast<uint32_t>(rng());
        FormatterInfo_t info = Info(c.sampling, c.width, kGatherLines, c.scan, c.rowBytes, c.gap);
        info.packingMode = c.packing;
        info.geometryFlag = c.interleave;
        info.sampleBits = c.depth;
        info.lineGeometry[2] = c.pad;
        if (c.depth == 10) {
            info.clipLimits[0] = info.clipLimits[2] = 1019;
            info.clipLimits[1] = info.clipLimits[3] = 4;
        }
        BlockPlacementRecord rec;
        rec.partialRow = c.pad != 0 ? 1 : 0;
        rec.edgeFlag = c.unsignedSamples ? 1 : 0;
        rec.wideFlag = c.edge ? 1 : 0;
        rec.v210Phase = c.count == 1 ? blockwalk::V210PhaseOfPixel(c.x) : 0;
        const size_t sourceWord = static_cast<size_t>(blockwalk::V210ByteOfPixel(c.x)) / 4;
        const size_t areaSamples = 3 * 512;
        const std::vector<int16_t> want = GatherModel(c, words, sourceWord, info.clipLimits, areaSamples);
        for (const uint32_t portable : {1u, 0u}) {
            SCOPED_TRACE(portable ? "portable" : "SIMD");
            const FormatterOptions options(portable, 0);
            std::unique_ptr<CDCTInputFormatter> f(CreateInputFormatter(&options, kLayoutV210, kColorFamilyYUV709));
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(f->Initialize(&info), kFormatterOk);
            std::vector<int16_t> blocks(areaSamples, 0x5A5A);
            BlockPlacementRecord r = rec;
            ASSERT_EQ(f->FormatBlocks(reinterpret_cast<const uint8_t*>(words.data() + sourceWord), blocks.data(), 0,
                                      c.count, &r),
                      kFormatterOk);
            for (size_t i = 0; i < areaSamples; ++i) ASSERT_EQ(blocks[i], want[i]) << "block " << i / 64 << " sample " << i % 64;
        }
    }
}

// The checks, in order, by both classes: not ready before the pointers, then null pointers;
// nothing written.
TEST(V210Input, BothClassesRefuseAlike) {
    const std::vector<uint8_t> zero(16 * kStride, 0);
    std::vector<int16_t> blocks(512, 0x5A5A);
    BlockPlacementRecord rec;
    CBaseInputFormatterYUV_V210 base;
    COptDCTInputFormatter_YUV_V210 simd;
    for (CBaseInputFormatterYUV_V210* f : {&base, static_cast<CBaseInputFormatterYUV_V210*>(&simd)}) {
        EXPECT_EQ(f->FormatBlocks(nullptr, nullptr, 0, 1, nullptr), kFormatterNotReady);
        const FormatterInfo_t info = Info(1, 720, 16, 1);
        ASSERT_EQ(f->Initialize(&info), kFormatterOk);
        EXPECT_EQ(f->FormatBlocks(zero.data(), nullptr, 0, 1, &rec), kFormatterNullPointer);
        EXPECT_EQ(f->FormatBlocks(nullptr, blocks.data(), 0, 1, &rec), kFormatterNullPointer);
        EXPECT_TRUE(std::all_of(blocks.begin(), blocks.end(), [](int16_t v) { return v == 0x5A5A; }));
    }
}

}  // namespace

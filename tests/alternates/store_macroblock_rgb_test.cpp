// Direct RGB store of a decoded macroblock: canary-guarded rasters against a model of the
// store written here (shape by sampling, edge and resolution; both fields at the second-field
// offset with and without the gap; chroma averaged with the next pair; 8- and 16-bit channels
// in both orders), and the named values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "dv/segment/alternates/transform_variants.h"
#include "tests/support/kernels_test_support.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using kernels_test::Lcg;
using kernels_test::RasterFormat;
using yuv8lines_test::GuardedRaster;
using yuv8lines_test::kCanary;
using yuv8lines_test::SameBytes;

constexpr uint32_t k411 = kKernelSampling411, k420 = kKernelSampling420, k422 = kKernelSampling422;
constexpr int kPitch = 272;  // bytes; more than the widest macroblock line (32 pixels of 8 bytes)

struct Store {
    uint32_t sampling;
    bool edge;
    uint32_t resolution;
    uint32_t fieldCode;
    int32_t gap;
    int16_t lineCount;  // of the packed geometry; negative for a bottom-up raster
    bool eightBit;      // layout 1, else 16
    bool reversed;      // order 2 or 4, else 1 or 8
};

// The store as written out in words: shape, field offset, chroma and conversion per pixel.
struct Model {
    explicit Model(const Store& s) {
        auto shr = [](int v, uint32_t n) { return n >= 31 ? 0 : v >> n; };
        const uint32_t h = s.resolution >> 1;
        const bool wide = s.sampling == k411 && !s.edge;
        fieldLines = shr(s.sampling == k420 || s.edge ? 16 : 8, h) / 2;
        pixels = 2 * (shr(wide ? 32 : 16, h) / 2);
        lineStride = wide ? 128 : 64;
        fieldOffset = (int32_t(s.lineCount) * kPitch) >> 1;
        if (s.gap != 0 && (s.fieldCode == 4 || s.fieldCode == 8))
            fieldOffset += fieldOffset >= 0 ? s.gap : -s.gap;
        if (fieldLines == 0 || pixels == 0) fieldLines = pixels = 0;
    }
    int fieldLines, pixels, lineStride;
    int64_t fieldOffset;
};

int64_t Clip(int64_t v) { return std::clamp<int64_t>(v, 0, 255); }

// Channel bytes of one pixel from Y (x 64) and chroma centred on 0.
void PutPixel(uint8_t* at, int64_t y, int64_t cb, int64_t cr, bool eightBit, bool reversed) {
    const int64_t b = Clip((y * 16384 + 28384 * cb + 524288) >> 20);
    const int64_t g = Clip((y * 16384 - 5512 * cb - 11439 * cr + 524288) >> 20);
    const int64_t r = Clip((y * 16384 + 22458 * cr + 524288) >> 20);
    const int64_t bgr0[4] = {b, g, r, -1};
    for (int i = 0; i < 4; ++i) {
        const int64_t c = bgr0[reversed ? 3 - i : i];
        if (eightBit) {
            at[i] = uint8_t(c < 0 ? 0 : c);
        } else {
            const int64_t fixed = c < 0 ? 0 : (c * 306432 - 4900743) >> 12;
            at[2 * i] = uint8_t(fixed & 0xFF);
            at[2 * i + 1] = uint8_t((fixed >> 8) & 0xFF);
        }
    }
}

void ModelStore(const int16_t* area, const Store& s, const Model& m, uint8_t* destination) {
    const int pixelBytes = s.eightBit ? 4 : 8;
    for (int field = 0; field < 2; ++field) {
        for (int k = 0; k < m.fieldLines; ++k) {
            const int16_t* line = area + m.lineStride * k + field * (m.lineStride / 2);
            uint8_t* out = destination + (field ? m.fieldOffset : 0) + int64_t(k) * kPitch;
            for (int x = 0; x < m.pixels; ++x) {
                const int pair = x / 2;
                const int16_t* q = line + 4 * pair;
                int64_t cb = q[1] - 8192, cr = q[3] - 8192;
                if ((x & 1) && pair + 1 < m.pixels / 2) {  // average with the next pair, toward zero
                    cb = (cb + (q[5] - 8192) + 1) / 2;
                    cr = (cr + (q[7] - 8192) + 1) / 2;
                }
                PutPixel(out + x * pixelBytes, q[(x & 1) ? 2 : 0], cb, cr, s.eightBit, s.reversed);
            }
        }
    }
}

struct Fixture {
    explicit Fixture(const Store& s)
        : store(s), model(s),
          format(2, s.reversed ? (s.eightBit ? 2 : 4) : (s.eightBit ? 1 : 8), s.resolution, s.eightBit ? 1 : 16,
                 s.fieldCode),
          // Field 1 spans eight lines from the destination, field 2 the same from the offset.
          low(std::min<int64_t>(0, model.fieldOffset)),
          high(std::max<int64_t>(8 * kPitch, model.fieldOffset + 8 * kPitch)),
          raster(size_t(high - low), 3) {
        std::memset(&context, 0, sizeof context);
        InitDecodeKernelContext(&context, kPitch + (480u << 16), format.get(), s.gap, 1, s.sampling);
    }
    uint8_t* Destination() { return raster.data() - low; }
    void Run() {
        const int32_t geometry = int32_t(uint32_t(uint16_t(store.lineCount)) << 16 | kPitch);
        StoreMacroblockRGB(&context, Destination(), geometry, store.edge ? 0x100000000 : 0, store.gap);
    }
    std::vector<uint8_t> Expected() const {
        std::vector<uint8_t> e(raster.size(), kCanary);
        ModelStore(&context.blocks[0][0], store, model, e.data() - low);
        return e;
    }
    Store store;
    Model model;
    RasterFormat format;
    int64_t low, high;
    GuardedRaster raster;
    KernelContext context;
};

TEST(StoreMacroblockRgb, WritesExactlyTheModelsPixelsInBothFields) {
    const Store cases[] = {
        // sampling, edge, resolution, field code, gap, lines, 8-bit, reversed
        {k411, false, 1, 1, 0, 20, true, false},
        {k411, false, 1, 4, 96, 20, false, true},
        {k411, true, 1, 8, -40, 20, true, true},
        {k420, false, 1, 8, 0, 20, false, false},
        {k420, false, 2, 4, 52, -20, true, false},
        {k422, false, 1, 16, 80, 20, true, false},  // the gap applies to field codes 4 and 8 only
        {k422, false, 4, 1, 0, 20, false, true},    // L 2, P 2: four pixels, one line a field
        {k411, false, 2, 32, 0, -18, false, false},
        {k411, true, 4, 8, 24, -20, true, false},
        {k420, false, 3, 4, -36, 20, false, true},  // divisor 3 shrinks as 2 does
        {k420, false, 6, 1, 0, 20, true, true},     // h = 3: one pair a field
        {k422, false, 8, 1, 0, 20, true, false},    // h = 4: nothing left
        {k411, false, 0x7FFFFFFF, 1, 0, 20, true, false},  // "any": nothing
        {k420, false, 1, 1, 0, 0, true, false},     // no lines: both fields at the destination
    };
    Lcg rng(204);
    for (const Store& s : cases) {
        SCOPED_TRACE(testing::Message() << "sampling " << s.sampling << " edge " << s.edge << " resolution "
                                        << s.resolution << " field code " << s.fieldCode << " gap " << s.gap
                                        << " lines " << s.lineCount << " 8-bit " << s.eightBit << " reversed "
                                        << s.reversed);
        for (int round = 0; round < 4; ++round) {
            Fixture f(s);
            for (auto& slot : f.context.blocks) {
                for (int i = 0; i < kKernelSlotSamples; ++i) {
                    const bool chroma = i & 1;
                    // Mostly decoded-range values; some rounds any 16-bit value.
                    slot[i] = round == 3 ? int16_t(rng.Next())
                                         : int16_t(chroma ? 8192 + rng.Uniform(-7500, 7500) : rng.Uniform(-200, 16600));
                }
            }
            f.Run();
            ASSERT_TRUE(SameBytes(f.raster, f.Expected()));
        }
    }
}

TEST(StoreMacroblockRgb, NamedValuesInBothWidthsAndOrders) {
    const struct {
        int16_t y;
        uint8_t level;
        int16_t fixed;
    } cases[] = {{235 * 64, 235, 16384}, {16 * 64, 16, 0}, {0, 0, -1197}, {-8000, 0, -1197}, {32767, 255, 17880}};
    for (const auto& c : cases) {
        for (bool eightBit : {true, false}) {
            for (bool reversed : {false, true}) {
                Fixture f(Store{k422, false, 1, 1, 0, 20, eightBit, reversed});
                for (int i = 0; i < 512; i += 2) {
                    (&f.context.blocks[0][0])[i] = c.y;
                    (&f.context.blocks[0][0])[i + 1] = 8192;
                }
                f.Run();
                const uint8_t* px = f.Destination() + 3 * kPitch + (eightBit ? 4 : 8) * 7;
                for (int ch = 0; ch < 4; ++ch) {
                    const bool zero = ch == (reversed ? 0 : 3);
                    if (eightBit) {
                        EXPECT_EQ(px[ch], zero ? 0 : c.level) << c.y << " channel " << ch;
                    } else {
                        const int16_t v = int16_t(px[2 * ch] | px[2 * ch + 1] << 8);
                        EXPECT_EQ(v, zero ? 0 : c.fixed) << c.y << " channel " << ch;
                    }
                }
            }
        }
    }
}

TEST(StoreMacroblockRgb, ChromaAveragedWithTheNextPairAndRepeatedAtTheLineEnd) {
    // Grey 128 with Cr + 2000 on pair 0 and on the last pair (7) of line 0 of field 1: R is 171
    // at Cr + 2000, 149 at the average + 1000, 128 at Cr + 0.
    Fixture f(Store{k422, false, 1, 1, 0, 20, true, false});
    int16_t* area = &f.context.blocks[0][0];
    for (int i = 0; i < 512; i += 2) {
        area[i] = 128 * 64;
        area[i + 1] = 8192;
    }
    area[3] += 2000;
    area[4 * 7 + 3] += 2000;
    f.Run();
    const int expectedR[16] = {171, 149, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 149, 171, 171};
    for (int x = 0; x < 16; ++x) EXPECT_EQ(f.Destination()[4 * x + 2], expectedR[x]) << x;
}

}  // namespace

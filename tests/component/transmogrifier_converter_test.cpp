// The component type converter: known values, packing, and its size refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "component/type_converter.h"
#include "tests/support/transmogrifier_support.h"

namespace {

using transmog_test::GuardedBuffer;

uint32_t Word32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t Word16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

ComponentTypeConverter Make(uint32_t from, uint32_t to, uint32_t colorSpace, uint32_t order,
                            uint32_t width = 0) {
    ComponentTypeConverter c;
    c.sourceType = from;
    c.destinationType = to;
    c.colorSpace = colorSpace;
    c.colorComponentOrder = order;
    c.width = width;
    return c;
}

TEST(TypeConverter, NullOrEmptyBuffersAnswer1BeforeAnythingIsStored) {
    ComponentTypeConverter c = Make(1, 1, 4, 1);
    uint8_t a[4] = {}, b[4] = {};
    EXPECT_EQ(c.Convert(nullptr, 4, b, 4, 0), 1u);
    EXPECT_EQ(c.Convert(a, 4, nullptr, 4, 0), 1u);
    EXPECT_EQ(c.Convert(a, 0, b, 4, 0), 1u);
    EXPECT_EQ(c.source, nullptr);
    EXPECT_EQ(c.Convert(a, 4, b, 4, 0), 0u);
    EXPECT_EQ(c.source, a);
    EXPECT_EQ(c.destinationBytes, 4u);
}

TEST(TypeConverter, YCbCrToRgbKnownValues) {
    // Cb = Cr = 128: Y 16 and 235 stay 16 and 235 in every channel.
    const uint8_t line[8] = {128, 16, 128, 235, 128, 16, 128, 235};
    struct Case {
        uint32_t type, order;
        std::vector<uint32_t> first, second;  // the channels of pixels 0 and 1, in memory order
        int width;                            // bytes per channel
    } cases[] = {
        {1, 4, {255, 16, 16, 16}, {255, 235, 235, 235}, 1},
        {1, 8, {16, 16, 16, 255}, {235, 235, 235, 255}, 1},
        {16, 4, {65535, 16 * 257, 16 * 257, 16 * 257}, {65535, 235 * 257, 235 * 257, 235 * 257}, 2},
        {8, 8, {1024, 1024, 1024, 16384}, {15040, 15040, 15040, 16384}, 2},
    };
    for (const Case& k : cases) {
        ComponentTypeConverter c = Make(1, k.type, 4, k.order, 4);
        GuardedBuffer out(4 * 4 * k.width, 0xEE);
        ASSERT_EQ(c.Convert(line, 8, out.data(), uint32_t(out.size()), 1), 0u);
        for (int px = 0; px < 2; ++px)
            for (int ch = 0; ch < 4; ++ch) {
                const uint8_t* p = out.data() + (px * 4 + ch) * k.width;
                const uint32_t v = k.width == 1 ? p[0] : Word16(p);
                EXPECT_EQ(v, (px == 0 ? k.first : k.second)[ch]) << k.type << "/" << k.order;
            }
        EXPECT_TRUE(out.Intact());
    }
    ComponentTypeConverter none = Make(1, 1, 4, 4, 0);
    uint8_t sink[16];
    EXPECT_EQ(none.Convert(line, 8, sink, 16, 1), 1u);  // no width: no line count
    none.width = 720;                                   // less than one pair of pixels
    EXPECT_EQ(none.Convert(line, 2, sink, 16, 1), 0u);
    ComponentTypeConverter c = Make(1, 2, 4, 4, 4);
    uint8_t out[64];
    EXPECT_EQ(c.Convert(line, 8, out, 64, 1), 3u);
    c = Make(1, 1, 4, 4, 4);
    EXPECT_EQ(c.Convert(line, 8, out, 8, 1), 128u);  // two pixels need 16 bytes
    c = Make(4, 1, 4, 4, 4);
    EXPECT_EQ(c.Convert(line, 8, out, 64, 1), 0u);   // only 8-bit input converts
}

// Reference packing of one six-pixel group.
void PackGroup(const uint8_t* b, uint32_t* w) {
    for (int k = 0; k < 4; ++k)
        w[k] = (uint32_t(b[3 * k]) << 2) | (uint32_t(b[3 * k + 1]) << 12) | (uint32_t(b[3 * k + 2]) << 22);
}

TEST(TypeConverter, PacksTenBitLinesAndUnpacksThem) {
    std::vector<uint8_t> line(720 * 2);
    for (size_t i = 0; i < line.size(); ++i) line[i] = uint8_t(i * 37 + 11);
    ComponentTypeConverter c = Make(1, 1024, 4, 2, 720);
    GuardedBuffer packed(1920, 0xEE);
    ASSERT_EQ(c.Convert(line.data(), 1440, packed.data(), 1920, 0), 0u);
    for (int g = 0; g < 120; ++g) {  // 15 groups of 128 bytes = 120 groups of six pixels
        uint32_t want[4];
        PackGroup(line.data() + 12 * g, want);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(Word32(packed.data() + 16 * g + 4 * k), want[k]) << g;
    }
    EXPECT_TRUE(packed.Intact());
    EXPECT_EQ(c.Convert(line.data(), 1440, packed.data(), 1919, 0), 128u);

    // Back to 8-bit: the top eight bits of each field.
    ComponentTypeConverter u = Make(1024, 1, 4, 2, 720);
    GuardedBuffer round(1440);
    ASSERT_EQ(u.Convert(packed.data(), 1920, round.data(), 1440, 0), 0u);
    EXPECT_EQ(std::memcmp(round.data(), line.data(), 1440), 0);
    EXPECT_TRUE(round.Intact());
    u.colorComponentOrder = 1;
    EXPECT_EQ(u.Convert(packed.data(), 1920, round.data(), 1440, 0), 11u);

    // 722 pixels: 120 groups, then a partial group of two pixels or'ed into the next word.
    std::vector<uint8_t> longer(722 * 2, 200);
    ComponentTypeConverter p = Make(1, 1024, 4, 2, 722);
    std::vector<uint8_t> out(2048, 0);
    out[1920 + 4] = 0x01;
    ASSERT_EQ(p.Convert(longer.data(), 1444, out.data(), 2048, 0), 0u);
    EXPECT_EQ(Word32(out.data() + 1920), (200u << 2) | (200u << 12) | (200u << 22));
    EXPECT_EQ(Word32(out.data() + 1924), (200u << 2) | 1u);
    EXPECT_EQ(Word32(out.data() + 1928), 0u);
    p.width = 721;  // odd widths do not pack
    EXPECT_EQ(p.Convert(longer.data(), 1442, out.data(), 2048, 0), 1u);
}

TEST(TypeConverter, WordConversions) {
    const uint8_t bytes[8] = {16, 128, 235, 128, 0, 255, 1, 2};
    // 16-bit from 8-bit: v x 256 (type 4) or v x 257 (type 16), alpha words for RGB.
    ComponentTypeConverter c = Make(1, 16, 2, 8);
    uint8_t w[16];
    ASSERT_EQ(c.Convert(bytes, 8, w, 16, 0), 0u);
    EXPECT_EQ(Word16(w + 0), 16 * 257);
    EXPECT_EQ(Word16(w + 6), 65535);  // word 3 of each four is alpha for order 8
    EXPECT_EQ(Word16(w + 14), 65535);
    c = Make(1, 4, 4, 1);
    ASSERT_EQ(c.Convert(bytes, 8, w, 16, 0), 0u);
    EXPECT_EQ(Word16(w + 4), 235 * 256);
    EXPECT_EQ(c.Convert(bytes, 8, w, 15, 0), 128u);

    // 2.14 fixed point from 8-bit YCbCr: luma 16 -> 0, 235 -> 16384; chroma 128 -> 0.
    c = Make(1, 8, 4, 1);
    ASSERT_EQ(c.Convert(bytes, 4, w, 8, 0), 0u);
    EXPECT_EQ(Word16(w + 0), 0);
    EXPECT_EQ(Word16(w + 2), 0);
    EXPECT_EQ(Word16(w + 4), 16384);
    // A partial trailing group is not read.
    std::memset(w, 0xEE, sizeof w);
    ASSERT_EQ(c.Convert(bytes, 6, w, 12, 0), 0u);
    EXPECT_EQ(Word16(w + 8), 0xEEEE);

    // Back to bytes: 1.0 in RGB is 255; YCbCr luma 16384 and chroma 0 by their formulas.
    const int16_t fixed[4] = {16384, 0, 0, -100};
    uint8_t out[4];
    c = Make(8, 1, 2, 4);
    ASSERT_EQ(c.Convert(reinterpret_cast<const uint8_t*>(fixed), 8, out, 4, 0), 0u);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(out[3], 0);  // limited to 0
    c = Make(8, 1, 4, 1);
    ASSERT_EQ(c.Convert(reinterpret_cast<const uint8_t*>(fixed), 8, out, 4, 0), 0u);
    EXPECT_EQ(out[0], uint8_t(60160 / 65535.0 * 255.0));
    EXPECT_EQ(out[1], uint8_t(32768 / 65535.0 * 255.0));
    EXPECT_EQ(c.Convert(reinterpret_cast<const uint8_t*>(fixed), 7, out, 4, 0), 128u);

    // High bytes of 16-bit words; type 64 skips its low-bit plane.
    const uint8_t words[8] = {1, 10, 2, 20, 3, 30, 4, 40};
    c = Make(16, 1, 4, 1);
    ASSERT_EQ(c.Convert(words, 8, out, 4, 0), 0u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{10, 20, 30, 40}));
    std::vector<uint8_t> planes(10);
    for (int i = 0; i < 10; ++i) planes[i] = uint8_t(i);
    c = Make(64, 1, 4, 1);
    c.bufferFieldOrder = 64;
    uint8_t main8[8];
    ASSERT_EQ(c.Convert(planes.data(), 10, main8, 8, 0), 0u);
    EXPECT_EQ(main8[0], 2);
    EXPECT_EQ(main8[7], 9);
    c.bufferFieldOrder = 4;  // two blocks, each a plane of 1 byte then 4 main bytes
    ASSERT_EQ(c.Convert(planes.data(), 10, main8, 8, 0), 0u);
    EXPECT_EQ(std::vector<uint8_t>(main8, main8 + 8), (std::vector<uint8_t>{1, 2, 3, 4, 6, 7, 8, 9}));
    c.bufferFieldOrder = 2048;
    EXPECT_EQ(c.Convert(planes.data(), 10, main8, 8, 0), 16u);
    EXPECT_EQ(c.Convert(planes.data(), 9, main8, 8, 0), 128u);
    c = Make(2, 1, 4, 1);
    EXPECT_EQ(c.Convert(words, 8, out, 4, 0), 3u);
}

}  // namespace

// V210 line packers: the portable form against a field model of the layout, and each SSE2
// form against its portable form, on random samples of every pixel count up to three groups
// and more, from exact-size sources at odd addresses into canary-guarded lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "formatters/yuv10/v210_lines.h"
#include "tests/support/yuv8lines_canary.h"

namespace {

using yuv8lines_test::GuardedRaster;

// The layout: fields Cb0 Y0 Cr0 Y1 Cb1 ... three to a little-endian word from bit 0, bits 30
// and 31 and the fields after the line zero.
template <typename T>
std::vector<uint8_t> ModelLine(const T* y, const T* cb, const T* cr, uint32_t pixels, uint32_t (*field)(T)) {
    std::vector<uint32_t> f;
    for (uint32_t p = 0; p < pixels / 2; ++p)
        for (uint32_t v : {field(cb[p]), field(y[2 * p]), field(cr[p]), field(y[2 * p + 1])}) f.push_back(v);
    std::vector<uint8_t> bytes(4 * ((f.size() + 2) / 3), 0);
    for (size_t i = 0; i < f.size(); ++i) {
        uint32_t w;
        std::memcpy(&w, &bytes[4 * (i / 3)], 4);
        w |= f[i] << (10 * (i % 3));
        std::memcpy(&bytes[4 * (i / 3)], &w, 4);
    }
    return bytes;
}

// A plane of exactly n random samples one element past its allocation's (aligned) start, so
// that loads are unaligned and the sanitizer sees a read past its end.
template <typename T>
struct Plane {
    std::vector<T> storage;
    const T* data() const { return storage.data() + 1; }
    Plane(size_t n, std::mt19937& rng, uint32_t range) : storage(n + 1) {
        for (T& v : storage) v = static_cast<T>(rng() % range);
    }
};

template <typename T>
void CheckTwins(void (*portable)(uint8_t*, const T*, const T*, const T*, uint32_t),
                void (*simd)(uint8_t*, const T*, const T*, const T*, uint32_t), uint32_t range,
                uint32_t (*field)(T)) {
    std::mt19937 rng(17);
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 160; ++n) counts.push_back(n);
    counts.push_back(720);
    counts.push_back(721);
    for (const uint32_t n : counts) {
        SCOPED_TRACE(n);
        const Plane<T> y(n, rng, range), cb(n / 2, rng, range), cr(n / 2, rng, range);
        const std::vector<uint8_t> want = ModelLine(y.data(), cb.data(), cr.data(), n, field);
        ASSERT_EQ(want.size(), v210::PackedBytes(n));
        for (int form = 0; form < 2; ++form) {
            GuardedRaster out(want.size(), 3);
            std::memset(out.data(), 0xFF, want.size());
            (form == 0 ? portable : simd)(out.data(), y.data(), cb.data(), cr.data(), n);
            ASSERT_TRUE(yuv8lines_test::SameBytes(out, want)) << (form == 0 ? "portable" : "SSE2");
        }
    }
}

TEST(V210Lines, EightBitPackersMatchTheModel) {
    CheckTwins<uint8_t>(v210::PackLine8, v210::PackLine8Simd, 256, [](uint8_t v) { return uint32_t{v} * 4; });
}

// Only the low 10 bits of a 16-bit sample are its field.
TEST(V210Lines, TenBitPackersMatchTheModel) {
    CheckTwins<uint16_t>(v210::PackLine10, v210::PackLine10Simd, 65536, [](uint16_t v) { return v & 1023u; });
}

}  // namespace

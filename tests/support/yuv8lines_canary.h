// Test helpers for the 8-bit YCbCr line operations: canary-guarded output rasters and
// exact-size input planes (so that the sanitizer build catches any read outside them).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/formatter_factory.h"
#include "formatters/formatter_info.h"
#include "formatters/yuv8_output.h"

namespace yuv8lines_test {

inline constexpr uint8_t kCanary = 0xA5;
inline constexpr size_t kGuard = 64;

// A raster of `bytes` bytes between two guard zones, all filled with the canary, its data
// starting `misalign` bytes after a 16-byte boundary.
class GuardedRaster {
public:
    explicit GuardedRaster(size_t bytes, size_t misalign = 0)
        : storage_(bytes + 2 * kGuard + 32, kCanary), bytes_(bytes) {
        uintptr_t p = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
        p = (p + 15) & ~uintptr_t{15};
        offset_ = static_cast<size_t>(p - reinterpret_cast<uintptr_t>(storage_.data())) + misalign;
    }
    uint8_t* data() { return storage_.data() + offset_; }
    const uint8_t* data() const { return storage_.data() + offset_; }
    size_t size() const { return bytes_; }
    uint8_t operator[](size_t i) const { return data()[i]; }
    // True when nothing outside the raster was written.
    bool GuardsIntact() const {
        for (size_t i = 0; i < offset_; ++i)
            if (storage_[i] != kCanary) return false;
        for (size_t i = offset_ + bytes_; i < storage_.size(); ++i)
            if (storage_[i] != kCanary) return false;
        return true;
    }
    bool Untouched() const {
        for (size_t i = 0; i < bytes_; ++i)
            if (data()[i] != kCanary) return false;
        return GuardsIntact();
    }

private:
    std::vector<uint8_t> storage_;
    size_t bytes_;
    size_t offset_ = 0;
};

// Heap buffer of exactly n values (no spare), filled from a fixed-seed generator.
template <typename T>
std::vector<T> RandomPlane(size_t n, uint32_t seed, uint32_t lo, uint32_t hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<uint32_t> dist(lo, hi);
    std::vector<T> v(n);
    for (auto& x : v) x = static_cast<T>(dist(rng));
    return v;
}

// Format record of an 8-bit 4:2:2 YCbCr raster.
inline FormatterInfo_t MakeInfo(uint16_t width, uint16_t lines, uint32_t sampling, uint32_t divisor,
                                uint32_t order = 1, uint32_t family = 4, int32_t rowBytes = 0, uint32_t scan = 1) {
    FormatterInfo_t info;
    info.samplingCode = sampling;
    info.fieldOrder = scan;
    info.componentOrder = order;
    info.resolution = divisor;
    info.sampleBits = 8;
    info.outputRowBytes = rowBytes;
    info.frameLines = lines;
    info.frameWidth = width;
    info.packingMode = 3;
    info.colorFamily = family;
    info.convert601To709 = family == 8 ? 1 : 0;
    info.rgbMatrixFlag = 1;
    return info;
}

// The output formatter of a YCbCr layout (portable or SIMD class), initialised for lines of
// the sampling code at the divisor.
inline std::unique_ptr<CDCTOutputFormatter> MakeLineOutput(uint32_t layout, bool portable, uint16_t width,
                                                           uint32_t sampling, uint32_t order, uint32_t family,
                                                           int32_t rowBytes = 0, uint32_t divisor = 1) {
    FormatterOptions options(portable ? 1u : 0u, 0u);
    std::unique_ptr<CDCTOutputFormatter> f(CreateOutputFormatter(&options, layout, divisor, 0, kColorFamilyYUV601));
    const FormatterInfo_t info = MakeInfo(width, 480, sampling, divisor, order, family, rowBytes);
    EXPECT_EQ(f->Initialize(&info), 0);
    return f;
}

// The 4:2:2 line cases of a layout's line writers: both forms, Rec.601 and Rec.709, orders 1
// and 2, a 720-pixel line (22 groups of 32 pixels and a tail) and a 40-pixel one.
struct LineCase {
    bool portable;
    uint32_t family, order;
    uint16_t width;
};
inline std::vector<LineCase> LineCases() {
    std::vector<LineCase> cases;
    for (bool portable : {true, false})
        for (uint32_t family : {4u, 8u})
            for (uint32_t order : {1u, 2u})
                for (uint16_t w : {uint16_t{720}, uint16_t{40}}) cases.push_back({portable, family, order, w});
    return cases;
}
inline std::ostream& operator<<(std::ostream& os, const LineCase& c) {
    return os << (c.portable ? "portable" : "simd") << " family " << c.family << " order " << c.order << " w " << c.width;
}

// Rec.601 <-> Rec.709 on one 8-bit pixel pair (model of the line conversion).
inline void ConvertPair8(uint32_t family, int& y0, int& y1, int& cb, int& cr) {
    int s = 0, k1 = 0, k2 = 0, k3 = 0, k4 = 0, k5 = 0, k6 = 0;
    if (family == 8) {
        s = 1; k1 = 15145; k2 = 27255; k3 = 4886; k4 = 30046; k5 = 19674; k6 = 6639;
    } else if (family == 4) {
        s = -1; k1 = 13017; k2 = 25126; k3 = 2660; k4 = 29007; k5 = 18993; k6 = 4352;
    }
    auto c = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    const int u = cb - 128, v = cr - 128;
    const int t = (k1 * u + k2 * v + 65536) >> 17;
    const int dcb = (k3 * u + k4 * v + 131072) >> 18;
    const int dcr = (k5 * u + k6 * v + 131072) >> 18;
    y0 = c(y0 - s * t);
    y1 = c(y1 - s * t);
    cb = c(cb + s * dcb);
    cr = c(cr + s * dcr);
}

inline int Clamp1254(int v) { return v < 1 ? 1 : (v > 254 ? 254 : v); }

// Four bytes of a pixel pair in the order of the order code (2: Cb Y0 Cr Y1).
inline void PutPair(uint8_t* out, bool chromaFirst, int y0, int cb, int y1, int cr) {
    if (chromaFirst) {
        out[0] = static_cast<uint8_t>(cb); out[1] = static_cast<uint8_t>(y0);
        out[2] = static_cast<uint8_t>(cr); out[3] = static_cast<uint8_t>(y1);
    } else {
        out[0] = static_cast<uint8_t>(y0); out[1] = static_cast<uint8_t>(cb);
        out[2] = static_cast<uint8_t>(y1); out[3] = static_cast<uint8_t>(cr);
    }
}

// `lines` planar 4:2:2 lines of width w (exact-size planes of random bytes) and their pixel
// pairs as a line writer sees them: pair(k, j, y0, cb, y1, cr) for pair j of line k, converted
// to Rec.709 first for colour family 8.
struct PlanarLines {
    uint16_t width;
    uint32_t lines;
    std::vector<uint8_t> y, cb, cr;
    PlanarLines(uint16_t w, uint32_t n, uint32_t seed)
        : width(w), lines(n), y(RandomPlane<uint8_t>(size_t(w) * n, seed + w, 0, 255)),
          cb(RandomPlane<uint8_t>(size_t(w / 2) * n, seed + 1 + w, 0, 255)),
          cr(RandomPlane<uint8_t>(size_t(w / 2) * n, seed + 2 + w, 0, 255)) {}
    template <class PairFn>
    void ForEachPair(uint32_t family, PairFn&& pair) const {
        for (uint32_t k = 0; k < lines; ++k)
            for (int j = 0; j < width / 2; ++j) {
                int y0 = y[k * width + 2 * j], y1 = y[k * width + 2 * j + 1];
                int b = cb[k * width / 2 + j], r = cr[k * width / 2 + j];
                if (family == 8) ConvertPair8(family, y0, y1, b, r);
                pair(k, j, y0, b, y1, r);
            }
    }
};

// The reference of every layout's 4:2:0 line writers: `count` planar 4:2:0 lines of width
// 96 (luma of 2 count rows, chroma of count rows, exact-size planes within 1..254), the
// record (one stride; chroma pairing at divisor 2) and the bytes the 8-bit SIMD writer makes
// of them at the divisor and colour family, order 2 (Cb Y0 Cr Y1): `rows` rows of `pairs`
// pairs.
struct Lines420 {
    static constexpr uint16_t kWidth = 96;
    static constexpr uint32_t kCount = 6;
    uint32_t pairs, rows;
    std::vector<uint8_t> y, cb, cr, bytes;
    BlockPlacementRecord record;
    Lines420(uint32_t divisor, uint32_t family, bool bottomEdge)
        : pairs(kWidth / (2 * divisor)), rows(divisor == 4 ? kCount / 2 : kCount),
          y(RandomPlane<uint8_t>(size_t(kWidth) * 2 * kCount, 5, 1, 254)),
          cb(RandomPlane<uint8_t>(size_t(kWidth / 2) * kCount, 6, 1, 254)),
          cr(RandomPlane<uint8_t>(size_t(kWidth / 2) * kCount, 7, 1, 254)) {
        record.lineInterleave = 1;
        record.chromaPairing = divisor == 2;
        record.bottomEdge = bottomEdge ? 1 : 0;
        COptDCTOutputFormatter_YUV_UCHAR eight;
        const FormatterInfo_t info = MakeInfo(kWidth, 480, 256, divisor, 2, family);
        EXPECT_EQ(eight.Initialize(&info), 0);
        bytes.assign(4 * size_t(pairs) * kCount, 0);
        EXPECT_EQ(eight.FormatLines(y.data(), cb.data(), cr.data(), bytes.data(), 0, kCount, &record), 0);
        bytes.resize(4 * size_t(pairs) * rows);
    }
};

// Compares a raster against an expected image of the same size (canary where unwritten).
inline ::testing::AssertionResult SameBytes(const GuardedRaster& r, const std::vector<uint8_t>& expect) {
    if (!r.GuardsIntact()) return ::testing::AssertionFailure() << "guard zone written";
    for (size_t i = 0; i < expect.size(); ++i)
        if (r[i] != expect[i])
            return ::testing::AssertionFailure() << "byte " << i << ": got " << int(r[i]) << " want " << int(expect[i]);
    return ::testing::AssertionSuccess();
}

}  // namespace yuv8lines_test

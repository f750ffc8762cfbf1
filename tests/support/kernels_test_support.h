// Test fakes and oracles for the block-transform kernels: recording input and output
// formatters, a raster format record, and double-precision DV transforms built from the
// definitions of the DCT and the DV weights (independent of the integer code under test).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "dv/kernels/kernel_context.h"
#include "formatters/formatter.h"

namespace kernels_test {

using Block = std::array<int16_t, 64>;
using BlockArea = std::array<int16_t, 512>;

// Raster format record with the five words the kernels read.
struct RasterFormat {
    RasterFormatRecord record{};
    RasterFormat() = default;
    RasterFormat(uint32_t colorFamily, uint32_t order, uint32_t resolution, uint32_t layout,
                 uint32_t fieldOrder) {
        record.colorSpace = colorFamily;
        record.colorComponentOrder = order;
        record.resolution = resolution;
        record.componentType = layout;
        record.bufferFieldOrder = fieldOrder;
    }
    const RasterFormatRecord* get() const { return &record; }
};

// Encode set-up with a compression record that carries only its signal standard.
inline KernelContext* InitEncode(KernelContext* context, uint32_t geometry,
                                 const RasterFormatRecord* format, uint32_t signalStandard,
                                 uint32_t sampling, int32_t gap) {
    CompInfo_t compression{};
    compression.signalStandard = signalStandard;
    return InitEncodeKernelContext(context, geometry, format, &compression, sampling, gap);
}

// Input formatter that records every call and fills the block area from a queue of
// macroblocks (8-bit samples); with an empty queue it leaves the area as it is.
class RecordingInputFormatter : public CDCTInputFormatter {
public:
    struct Call {
        const uint8_t* source;
        int16_t* blocks;
        uint64_t reserved;
        uint32_t count;
        BlockPlacementRecord record;
    };

    FormatterResult FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t reserved,
                                 uint32_t count, BlockPlacementRecord* record) override {
        calls.push_back(Call{source, blocks, reserved, count, *record});
        if (!queue.empty()) {
            std::memcpy(blocks, queue.front().data(), sizeof(BlockArea));
            queue.pop_front();
        }
        return result;
    }

    std::deque<BlockArea> queue;
    std::vector<Call> calls;
    FormatterResult result = 0;
};

// Output formatter that records every call with a copy of the block area it was handed.
class RecordingOutputFormatter : public CDCTOutputFormatter {
public:
    struct Call {
        int16_t* blocks;
        uint8_t* dest;
        uint64_t reserved;
        uint32_t count;
        BlockPlacementRecord* record;
        BlockArea area;
    };

    FormatterResult FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t reserved,
                                 uint32_t count, BlockPlacementRecord* record) override {
        Call call{blocks, dest, reserved, count, record, {}};
        std::memcpy(call.area.data(), blocks, sizeof(BlockArea));
        calls.push_back(call);
        return result;
    }

    std::vector<Call> calls;
    FormatterResult result = 0;
};

// ---------------------------------------------------------------------------------------
// Double-precision DV transforms.

// DV weights W(v, h) of IEC 61834: W(0,0) = 1/4, else w(v) w(h) / 2.
inline double DvWeight(int v, int h) {
    const double pi = 3.14159265358979323846;
    auto c = [pi](int k) { return std::cos(k * pi / 16.0); };
    const double w[8] = {1.0,
                         c(4) / (4.0 * c(7) * c(2)),
                         c(4) / (2.0 * c(6)),
                         1.0 / (2.0 * c(5)),
                         7.0 / 8.0,
                         c(4) / c(3),
                         c(4) / c(2),
                         c(4) / c(1)};
    return (v == 0 && h == 0) ? 0.25 : w[v] * w[h] / 2.0;
}

inline double Norm(int k) { return k == 0 ? 1.0 / std::sqrt(2.0) : 1.0; }

// Forward 8x8: Cw(v, h) = W(v, h) c(v) c(h) / 4 sum (f - 128) cos cos, natural order 8v + h.
inline std::array<double, 64> OracleForward88(const uint8_t pixels[64]) {
    const double pi = 3.14159265358979323846;
    std::array<double, 64> out{};
    for (int v = 0; v < 8; ++v) {
        for (int h = 0; h < 8; ++h) {
            double sum = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    sum += (pixels[8 * y + x] - 128.0) * std::cos((2 * x + 1) * h * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            out[8 * v + h] = DvWeight(v, h) * Norm(v) * Norm(h) / 4.0 * sum;
        }
    }
    return out;
}

// Forward 2-4-8: S(u, h) at 8u + h and D(u, h) at 32 + 8u + h, from the sums and differences
// of the line pairs; S and D use W(2u, h), D(0, 0) twice W(0, 0).
inline std::array<double, 64> OracleForward248(const uint8_t pixels[64]) {
    const double pi = 3.14159265358979323846;
    std::array<double, 64> out{};
    for (int u = 0; u < 4; ++u) {
        for (int h = 0; h < 8; ++h) {
            double sum = 0;
            double difference = 0;
            for (int z = 0; z < 4; ++z) {
                for (int x = 0; x < 8; ++x) {
                    const double basis = std::cos((2 * x + 1) * h * pi / 16) *
                                         std::cos((2 * z + 1) * u * pi / 8);
                    const double a = pixels[8 * (2 * z) + x] - 128.0;
                    const double b = pixels[8 * (2 * z + 1) + x] - 128.0;
                    sum += (a + b) * basis;
                    difference += (a - b) * basis;
                }
            }
            const double scale = Norm(u) * Norm(h) / 4.0;
            out[8 * u + h] = DvWeight(2 * u, h) * scale * sum;
            const double dWeight = (u == 0 && h == 0) ? 2.0 * DvWeight(0, 0) : DvWeight(2 * u, h);
            out[32 + 8 * u + h] = dWeight * scale * difference;
        }
    }
    return out;
}

// Inverse 8x8 of dequantised coefficients (weighted coefficient x 64, natural order): pixel
// value x 64 including the level offset 128 (no rounding half).
inline std::array<double, 64> OracleInverse88(const double coefficients[64]) {
    const double pi = 3.14159265358979323846;
    std::array<double, 64> out{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int v = 0; v < 8; ++v) {
                for (int h = 0; h < 8; ++h) {
                    const double c = coefficients[8 * v + h] / 64.0 / DvWeight(v, h);
                    sum += Norm(v) * Norm(h) / 4.0 * c * std::cos((2 * x + 1) * h * pi / 16) *
                           std::cos((2 * y + 1) * v * pi / 16);
                }
            }
            out[8 * y + x] = 64.0 * (sum + 128.0);
        }
    }
    return out;
}

// Simple deterministic generator (no dependence on the library's implementation).
class Lcg {
public:
    explicit Lcg(uint64_t seed) : state_(seed) {}
    uint32_t Next() {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state_ >> 33);
    }
    int Uniform(int lo, int hi) { return lo + static_cast<int>(Next() % uint32_t(hi - lo + 1)); }

private:
    uint64_t state_;
};

// Coefficients of one random block: mostly DV-like (a few moderate values), some with every
// position random over the whole 16-bit range (wrap-around and saturation paths).
inline void RandomCoefficientBlock(Lcg& rng, int16_t* block) {
    const int kind = rng.Uniform(0, 9);
    std::memset(block, 0, 64 * sizeof(int16_t));
    if (kind < 6) {
        block[0] = static_cast<int16_t>(rng.Uniform(-16384, 16320));
        const int n = rng.Uniform(0, 24);
        for (int i = 0; i < n; ++i) block[rng.Uniform(1, 63)] = static_cast<int16_t>(rng.Uniform(-2048, 2048));
    } else if (kind < 8) {
        for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(rng.Uniform(-6000, 6000));
    } else {
        for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(rng.Uniform(-32768, 32767));
    }
}

// A block whose nonzero coefficients all lie in scan positions 0..last, last mostly small (the
// blocks of smooth pictures), at times a DC alone or nothing at all.
inline void RandomLowScanBlock(Lcg& rng, int16_t* block) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    const int kind = rng.Uniform(0, 9);
    if (kind == 0) return;
    const int last = kind < 3 ? 0 : (kind < 8 ? rng.Uniform(1, 17) : rng.Uniform(18, 63));
    for (int p = 0; p <= last; ++p) {
        if (p == last || rng.Uniform(0, 2) == 0) block[p] = static_cast<int16_t>(rng.Uniform(-4000, 4000));
    }
    if (last == 0 && rng.Uniform(0, 3) == 0) block[0] = static_cast<int16_t>(rng.Uniform(-32768, 32767));
}

// Formatter record for a full-size 8-bit YCbCr (Rec. 601) raster clipped to 1..254, the
// same row bytes on both sides.
inline FormatterInfo_t Ycbcr8FormatterInfo(uint32_t samplingCode, uint16_t width, uint16_t lines,
                                           int32_t rowBytes, uint32_t packingMode) {
    FormatterInfo_t info;
    info.samplingCode = samplingCode;
    info.fieldOrder = 1;
    info.componentOrder = 1;
    info.resolution = 1;
    const uint16_t limits[4] = {254, 1, 254, 1};
    std::memcpy(info.clipLimits, limits, sizeof limits);
    info.sampleBits = 8;
    info.inputRowBytes = rowBytes;
    info.outputRowBytes = rowBytes;
    info.frameLines = lines;
    info.frameWidth = width;
    info.packingMode = packingMode;
    info.colorFamily = 4;
    info.rgbMatrixFlag = 1;
    return info;
}

// Kernel context for a round trip (encode and decode) over an 8-bit 4:2:2 raster of the given
// geometry (line step + (line factor << 16)).
inline void InitRoundTrip422(KernelContext* context, const RasterFormatRecord* format,
                             uint32_t geometry) {
    std::memset(context, 0, sizeof *context);
    InitEncode(context, geometry, format, 2u, 2u, 0);
    InitDecodeKernelContext(context, geometry, format, 0, 1, 2u);
}

// Largest and summed squared difference of two equally long byte pictures.
struct PictureError {
    int worst = 0;
    double squared = 0;
};
inline PictureError ComparePictures(const std::vector<uint8_t>& expected,
                                    const std::vector<uint8_t>& actual) {
    PictureError e;
    for (size_t i = 0; i < expected.size(); ++i) {
        const int error = std::abs(int(actual[i]) - int(expected[i]));
        e.worst = std::max(e.worst, error);
        e.squared += double(error) * error;
    }
    return e;
}

}  // namespace kernels_test

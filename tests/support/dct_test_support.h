// Test helpers for the transform objects: objects made through the factories and set up as a
// holder does, one-block runs, and the orthonormal 2-D DCT-II and its inverse in double
// precision written from their definitions (independent of the integer code under test).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "formatters/formatter_factory.h"
#include "transforms/dct_objects.h"
#include "transforms/dct_tables.h"

namespace dct_test {

using Block = std::array<int16_t, 64>;

// C(v, u) = 1/4 c(u) c(v) sum s(y, x) cos((2x + 1) u pi / 16) cos((2y + 1) v pi / 16), at 8v + u.
inline std::array<double, 64> OrthonormalDCT(const int16_t s[64]) {
    std::array<double, 64> out{};
    for (int v = 0; v < 8; ++v) {
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    sum += s[8 * y + x] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) *
                           std::cos((2 * y + 1) * v * std::numbers::pi / 16);
            const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0, cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
            out[static_cast<size_t>(8 * v + u)] = sum * cu * cv / 4;
        }
    }
    return out;
}

// The inverse: s(y, x) = 1/4 sum c(u) c(v) X(u, v) cos((2y + 1) u pi / 16) cos((2x + 1) v pi / 16),
// X(u, v) (u vertical) at 8u + v, s(y, x) at 8y + x.
inline std::array<double, 64> OrthonormalIDCT(const std::array<double, 64>& X) {
    std::array<double, 64> out{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            double sum = 0;
            for (int u = 0; u < 8; ++u)
                for (int v = 0; v < 8; ++v) {
                    const double cu = u == 0 ? std::numbers::sqrt2 / 2 : 1.0, cv = v == 0 ? std::numbers::sqrt2 / 2 : 1.0;
                    sum += cu * cv * X[static_cast<size_t>(8 * u + v)] * std::cos((2 * y + 1) * u * std::numbers::pi / 16) *
                           std::cos((2 * x + 1) * v * std::numbers::pi / 16);
                }
            out[static_cast<size_t>(8 * y + x)] = sum / 4;
        }
    }
    return out;
}

// A forward object of the given sample width (8 or 10) and form, initialised for one block
// per unit, zigzag output, in the given mode.
inline std::unique_ptr<CForwardDCT> MakeForward(int bits, bool portable, int32_t mode = 0, uint8_t zigzag = 1) {
    const FormatterOptions options(portable ? 1 : 0, 0);
    std::unique_ptr<CForwardDCT> dct(bits == 8 ? CreateForwardDCT8(&options) : CreateForwardDCT10(&options));
    dct->SetMode(mode);
    dct->zigzagOutput = zigzag;
    dct->blocksPerUnit = 1;
    dct->initialized = 1;
    return dct;
}

// One block through Transform (status must be 0).
inline Block RunForward(CForwardDCT& dct, const Block& samples, const uint8_t* kinds = nullptr,
                        const float* const* divisors = nullptr) {
    Block out{};
    const int32_t status = dct.Transform(samples.data(), out.data(), 1, kinds, divisors);
    if (status != 0) out.fill(static_cast<int16_t>(0x7EEE));
    return out;
}

// X(u, v), u vertical, at 8u + v.
using Natural = std::array<int, 64>;

// A moderate block: the DC within +-800 and up to six AC coefficients within +-300; rng is a
// generator with Uniform(lo, hi).
template <class Rng>
Natural ModerateBlock(Rng& rng) {
    Natural X{};
    X[0] = rng.Uniform(-800, 800);
    const int n = rng.Uniform(0, 6);
    for (int i = 0; i < n; ++i) X[static_cast<size_t>(rng.Uniform(1, 63))] = rng.Uniform(-300, 300);
    return X;
}

// X in the internal order of the inverse transforms.
inline Block InternalOrder(const Natural& X) {
    Block Z{};
    for (size_t q = 0; q < 64; ++q) Z[static_cast<size_t>(IDCTBitReverseTable[q])] = static_cast<int16_t>(X[q]);
    return Z;
}

// A full-resolution inverse object of the given sample width and form, initialised, eight
// blocks per unit, every other field at its creation value.
inline std::unique_ptr<CInverseDCT> MakeInverse(int bits, bool portable) {
    const FormatterOptions options(portable ? 1 : 0, 0);
    std::unique_ptr<CInverseDCT> dct(bits == 8 ? CreateInverseDCT8(&options, 1) : CreateInverseDCT10(&options, 1));
    dct->blocksPerUnit = 8;
    dct->initialized = 1;
    return dct;
}

// One block into the block buffer (status must be 0); kind is its kind byte.
inline Block RunInverse(CInverseDCT& dct, const Block& coefficients, uint8_t kind = 1) {
    Block out{};
    const uint8_t kinds[8] = {kind, kind, kind, kind, kind, kind, kind, kind};
    const int32_t status = dct.Transform(coefficients.data(), out.data(), 1, kinds, nullptr);
    if (status != 0) out.fill(static_cast<int16_t>(0x7EEE));
    return out;
}

// The four inverse classes of one resolution: sample width and form.
struct InverseClass {
    int bits;
    bool portable;
    const char* name;
};
inline constexpr InverseClass kInverseClasses[] = {
    {8, true, "portable 8"}, {10, true, "portable 10"}, {8, false, "sse2 8"}, {10, false, "sse2 10"}};

// An exact value reduced to signed 16 or 32 bits (two's complement).
inline int W16(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
inline int W32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// A half/quarter-resolution inverse object of the given sample width and form, initialised,
// at the given scaleDivisor (2 half, 4 quarter), every other field at its creation value.
inline std::unique_ptr<CInverseDCT> MakeReduced(int bits, bool portable, uint32_t scaleDivisor = 2) {
    const FormatterOptions options(portable ? 1 : 0, 0);
    std::unique_ptr<CInverseDCT> dct(bits == 8 ? CreateInverseDCT8(&options, 2) : CreateInverseDCT10(&options, 2));
    dct->scaleDivisor = scaleDivisor;
    dct->initialized = 1;
    return dct;
}

// One block into its 128-byte slot, filled with `fill` beforehand: the whole slot after the
// call (status must be 0).
inline Block RunReducedBlock(CInverseDCT& dct, const Block& coefficients, uint8_t kind,
                             const IDCTPlacement& placement = {}, int16_t fill = 0x7A7A) {
    Block out;
    out.fill(fill);
    const uint8_t kinds[8] = {kind, kind, kind, kind, kind, kind, kind, kind};
    if (dct.Transform(coefficients.data(), out.data(), 1, kinds, &placement) != 0) out.fill(static_cast<int16_t>(0x7EEE));
    return out;
}

}  // namespace dct_test

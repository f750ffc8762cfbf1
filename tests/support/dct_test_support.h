// Test helpers for the transform objects: objects made through the factories and set up as a
// holder does, one-block runs, and the orthonormal 2-D DCT-II in double precision written from
// its definition (independent of the integer code under test).
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

#include "formatters/formatter_factory.h"
#include "transforms/dct_objects.h"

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

}  // namespace dct_test

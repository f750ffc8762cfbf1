// Test model of RGB-domain macroblocks (twelve 8x8 blocks of R, G and B, packing mode 7, 768
// samples a macroblock): where each picture pixel's sample lies, and random block areas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace rgbdomaintest {

inline constexpr size_t kMb = 768;  // samples of one RGB-domain macroblock

// Sample of channel c (0 R, 1 G, 2 B) at pixel (x, y) of macroblock m's picture of size
// 16 / divisor (packing mode 7: red blocks 0, 1, 6, 7, green 2, 3, 8, 9, blue 4, 5, 10, 11;
// reduced blocks hold rows of 8 / divisor samples).
inline int SampleAt(const std::vector<int16_t>& area, size_t m, int c, int x, int y, uint32_t divisor) {
    const int half = 8 / static_cast<int>(divisor);
    const bool lower = y >= half, right = x >= half;
    const int block = (lower ? 6 : 0) + 2 * c + (right ? 1 : 0);
    return area[m * kMb + static_cast<size_t>(64 * block + (y % half) * half + x % half)];
}

// Random samples over the whole int16 range, with the clamp edges mixed in; exactly
// count x 768 of them.
inline std::vector<int16_t> RandomArea(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> any(-32768, 32767), inRange(-64, 16400);
    std::vector<int16_t> area(count * kMb);
    for (auto& v : area) v = static_cast<int16_t>(rng() % 4 == 0 ? any(rng) : inRange(rng));
    return area;
}

}  // namespace rgbdomaintest

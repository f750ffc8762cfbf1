// Test model of the 8+2 plane layout (layout 64): two canary-filled planes of one buffer's
// geometry and the split of a pixel pair of 10-bit values into its main bytes and its
// low-bit byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace planes28test {

// Byte positions of Y0, Cb, Y1, Cr (order 2: Cb Y0 Cr Y1).
inline const int* Positions(uint32_t order) {
    static const int kCf[4] = {1, 0, 3, 2}, kLf[4] = {0, 1, 2, 3};
    return order == 2 ? kCf : kLf;
}
// One pixel pair of 10-bit values into its four main bytes and its low-bit byte.
inline void PutPair10(uint8_t* main, uint8_t* low, uint32_t order, int y0, int cb, int y1, int cr) {
    const int* at = Positions(order);
    const int v[4] = {y0, cb, y1, cr};
    uint8_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        main[at[i]] = static_cast<uint8_t>(v[i] >> 2);
        bits = static_cast<uint8_t>(bits | (v[i] & 3) << (2 * at[i]));
    }
    *low = bits;
}

// Two canary-filled planes of one buffer's geometry: main rows `pitch` apart, the second
// stored field field2 = (lines / 2) x 5 / 4 rows plus the gap on in both planes, the
// macroblock one macroblock in and two lines down.
struct Planes {
    std::vector<uint8_t> main, low;
    size_t pitch = 0, field2 = 0, mainDest = 0, lowDest = 0;
};
inline constexpr size_t kGuard = 64;
inline Planes MakePlanes(uint32_t width, uint32_t lines, uint32_t divisor, uint32_t rowBytes, int32_t gap, size_t misalign) {
    Planes p;
    p.pitch = rowBytes ? rowBytes : 2u * width / divisor;
    p.field2 = (lines / 2) * (p.pitch + p.pitch / 4) + static_cast<size_t>(gap);
    const size_t mainBytes = std::max<size_t>(lines * p.pitch, p.field2 + (lines / 2) * p.pitch);
    p.main.resize(kGuard + mainBytes + 2 * kGuard);
    p.low.resize(kGuard + mainBytes / 4 + p.field2 + 2 * kGuard);
    std::mt19937 canary(0xC0FFEEu);
    for (auto* v : {&p.main, &p.low})
        for (auto& b : *v) b = static_cast<uint8_t>(canary());
    const size_t mb = 32 / divisor;
    p.mainDest = kGuard + 2 * p.pitch + mb + misalign;
    p.lowDest = kGuard + (2 * p.pitch + mb) / 4 + misalign;
    return p;
}

}  // namespace planes28test

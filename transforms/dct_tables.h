// Coefficient orders shared by the transform objects.
#pragma once

#include <array>
#include <cstdint>

#include "dv/segment/quant_tables.h"

namespace dct_tables_detail {

constexpr std::array<int16_t, 64> BitReversed6() {
    std::array<int16_t, 64> t{};
    for (int i = 0; i < 64; ++i) {
        int r = 0;
        for (int bit = 0; bit < 6; ++bit)
            if (i & (1 << bit)) r |= 1 << (5 - bit);
        t[static_cast<size_t>(i)] = static_cast<int16_t>(r);
    }
    return t;
}

constexpr std::array<int16_t, 64> ScanPositionOfNatural() {
    std::array<int16_t, 64> t{};
    for (int p = 0; p < 64; ++p) t[DVScanOrder88[p]] = static_cast<int16_t>(p);
    return t;
}

}  // namespace dct_tables_detail

// Entry i: i with its six bits reversed. The inverse transforms keep coefficient (u, v) of a
// block (natural position 8u + v) at IDCTBitReverseTable[8u + v] = 8 rev3(v) + rev3(u).
inline constexpr std::array<int16_t, 64> IDCTBitReverseTable = dct_tables_detail::BitReversed6();

// Entry q: the zigzag scan position of natural position q (the inverse of DVScanOrder88).
inline constexpr std::array<int16_t, 64> ZigzagOrderTable = dct_tables_detail::ScanPositionOfNatural();

// Zigzag order from natural order: out[p] = natural[DVScanOrder88[p]] (out must not overlap
// natural). Unrolled, so every index is a constant.
inline void NaturalToZigzag(const int16_t natural[64], int16_t* out) {
#pragma GCC unroll 64
    for (int p = 0; p < 64; ++p) out[p] = natural[DVScanOrder88[p]];
}

// Three bits reversed: the frequency order 0, 4, 2, 6, 1, 5, 3, 7 of the butterflies.
inline constexpr int kBitReversed3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Q15 factor of the frequency pair (j, k) in internal order: 16384 (0.5) when both are below 2,
// 23168 (0.7070) when one is, 32767 (0.99997) when neither is. The prescale of the
// full-resolution inverse transforms and the chroma weights of the reduced ones.
constexpr int16_t PrescaleFactor(int j, int k) {
    const int low = (j < 2) + (k < 2);
    return low == 2 ? 16384 : low == 1 ? 23168 : 32767;
}

// Chroma weights of the reduced inverse transforms: entry 8c + i weighs position i of working
// row c.
inline constexpr std::array<int16_t, 64> HalfResChromaWeights = [] {
    std::array<int16_t, 64> t{};
    for (int c = 0; c < 8; ++c)
        for (int i = 0; i < 8; ++i) t[static_cast<size_t>(8 * c + i)] = PrescaleFactor(c, i);
    return t;
}();

// Luma weights of the reduced inverse transforms: entry 4c + j weighs position 2j of working
// row c (the four lowest horizontal frequencies 0, 2, 1, 3).
inline constexpr std::array<int16_t, 32> HalfResLumaWeights = {
    4096, 4095, 5792, 5792, 4096, 4095, 5792, 5792, 5792, 5791, 8191, 8191, 5792, 5791, 8191, 8191,
    5792, 5791, 8191, 8191, 5792, 5791, 8191, 8191, 5792, 5791, 8191, 8191, 5792, 5791, 8191, 8191};

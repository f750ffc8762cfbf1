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

// The nine selectable YCbCr-to-RGB matrices of the RGB output families' semi-planar line
// writers (row = the formatter's colorMatrixIndex), in two forms:
// - ColorMatrixTable: 16.16 weights (65536 = 1.0) for the portable writers;
// - ColorMatrixPairTable: the same weights / 8, rounded down (Q13, 8192 = 1.0), as signed
//   16-bit pairs for SSE2 multiply-adds on interleaved (Cb, Cr) lanes.
// Luma enters uncentred with weight 1.0, chroma centred on 0; the green weights are stored
// positive and subtracted:
//   R = Y + crToR Cr,  G = Y - cbToG Cb - crToG Cr,  B = Y + cbToB Cb.
// Rows 1 and 8 are the block and planar writers' Q14 matrices (rgbconv::kMatricesQ14) x 4.
// Both tables are constant data, never written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/rgb_convert.h"

namespace colormatrix {

inline constexpr uint32_t kRows = 9;

// Columns of a ColorMatrixTable row.
enum Column : size_t { kYToR, kCbToR, kCrToR, kYToG, kCbToG, kCrToG, kYToB, kCbToB, kCrToB };
using Row = std::array<int32_t, 9>;

namespace detail {

// A row from its four chroma weights (luma 1.0, no Cb -> R or Cr -> B term).
constexpr Row Make(int32_t crToR, int32_t cbToG, int32_t crToG, int32_t cbToB) {
    return {65536, 0, crToR, 65536, cbToG, crToG, 65536, cbToB, 0};
}
constexpr Row FromQ14(const rgbconv::MatrixQ14& m) { return Make(4 * m.crToR, 4 * m.cbToG, 4 * m.crToG, 4 * m.cbToB); }

inline constexpr Row kBt709Full = Make(117504, 13954, 34903, 138453);  // chroma x 255/224
inline constexpr Row kBt601Full = Make(104597, 25675, 53279, 132201);  // chroma x 255/224
inline constexpr Row kFcc = Make(104448, 24759, 53109, 132798);
inline constexpr Row kSmpte240 = Make(117579, 16907, 35559, 136230);

}  // namespace detail

}  // namespace colormatrix

// Rows: 0 BT.709 (0.2125, 0.7154, 0.0721) x 255/224; 1 BT.709 x 219/224; 2, 3, 5, 6 BT.601
// x 255/224; 4 FCC; 7 SMPTE 240M; 8 BT.601 x 219/224.
inline constexpr std::array<colormatrix::Row, colormatrix::kRows> ColorMatrixTable = {
    colormatrix::detail::kBt709Full,
    colormatrix::detail::FromQ14(rgbconv::kMatricesQ14[0]),
    colormatrix::detail::kBt601Full,
    colormatrix::detail::kBt601Full,
    colormatrix::detail::kFcc,
    colormatrix::detail::kBt601Full,
    colormatrix::detail::kBt601Full,
    colormatrix::detail::kSmpte240,
    colormatrix::detail::FromQ14(rgbconv::kMatricesQ14[1]),
};

namespace colormatrix {

// A ColorMatrixPairTable row: (cbToG, crToG) four times, then (cbToB, crToR) four times;
// each half is one 128-bit register with the same pair in every 32-bit lane.
struct alignas(16) PairRow {
    int16_t values[16];
};

namespace detail {
constexpr std::array<PairRow, kRows> MakePairTable(const std::array<Row, kRows>& table) {
    std::array<PairRow, kRows> out{};
    for (size_t i = 0; i < kRows; ++i) {
        const Row& m = table[i];
        // The weights are positive: / 8 rounds down.
        const auto q13 = [](int32_t w) { return static_cast<int16_t>(w / 8); };
        for (size_t k = 0; k < 4; ++k) {
            out[i].values[2 * k] = q13(m[kCbToG]);
            out[i].values[2 * k + 1] = q13(m[kCrToG]);
            out[i].values[8 + 2 * k] = q13(m[kCbToB]);
            out[i].values[8 + 2 * k + 1] = q13(m[kCrToR]);
        }
    }
    return out;
}
}  // namespace detail

}  // namespace colormatrix

inline constexpr std::array<colormatrix::PairRow, colormatrix::kRows> ColorMatrixPairTable =
    colormatrix::detail::MakePairTable(ColorMatrixTable);

namespace colormatrix {

// True for a colorMatrixIndex with a row in both tables.
constexpr bool HasRow(uint32_t index) { return index < kRows; }

// The calls every RGB semi-planar writer can serve: ready, every pointer given and a matrix
// number with a row (the others write nothing and answer 0).
inline bool SemiPlanarUsable(const CDCTOutputFormatter& f, const uint8_t* luma, const uint8_t* chroma,
                             const uint8_t* dest, const BlockPlacementRecord* record) {
    return f.ready != 0 && luma != nullptr && chroma != nullptr && dest != nullptr && record != nullptr &&
           HasRow(f.colorMatrixIndex);
}

// One pixel by a 16.16 row: luma y, chroma cb and cr centred on 0; each sum rounded
// (+ 32768, arithmetic >> 16), unclamped.
constexpr rgbconv::Rgb Pixel1616(const Row& m, int32_t y, int32_t cb, int32_t cr) {
    return {(m[kYToR] * y + m[kCbToR] * cb + m[kCrToR] * cr + 32768) >> 16,
            (m[kYToG] * y - m[kCbToG] * cb - m[kCrToG] * cr + 32768) >> 16,
            (m[kYToB] * y + m[kCbToB] * cb + m[kCrToB] * cr + 32768) >> 16};
}

// A pixel between two chroma pairs: cs and rs are the sums of the two pairs' centred Cb and
// Cr; every chroma term is weight x sum / 2, truncated toward zero.
constexpr rgbconv::Rgb MeanPixel1616(const Row& m, int32_t y, int32_t cs, int32_t rs) {
    return {(m[kYToR] * y + (m[kCbToR] * cs) / 2 + (m[kCrToR] * rs) / 2 + 32768) >> 16,
            (m[kYToG] * y - (m[kCbToG] * cs) / 2 - (m[kCrToG] * rs) / 2 + 32768) >> 16,
            (m[kYToB] * y + (m[kCbToB] * cs) / 2 + (m[kCrToB] * rs) / 2 + 32768) >> 16};
}

}  // namespace colormatrix

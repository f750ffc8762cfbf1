// The colour matrix tables of the RGB semi-planar writers: every 16.16 weight as listed and
// within two units of the standard's coefficient, the telling Q13 rows, the rows that are one
// matrix, and grey staying grey.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "formatters/color_matrix_tables.h"

namespace {

struct Standard {
    double kr, kb, chroma;  // luma weights of R and B, chroma factor
    int32_t crToR, cbToG, crToG, cbToB;  // the weights as listed
};

constexpr double kFull = 255.0 / 224.0, kVideo = 219.0 / 224.0;
const Standard kStandards[9] = {
    {0.2125, 0.0721, kFull, 117504, 13954, 34903, 138453},  // BT.709
    {0.2126, 0.0722, kVideo, 100904, 12004, 29996, 118896},
    {0.299, 0.114, kFull, 104597, 25675, 53279, 132201},    // BT.601
    {0.299, 0.114, kFull, 104597, 25675, 53279, 132201},
    {0.30, 0.11, kFull, 104448, 24759, 53109, 132798},      // FCC
    {0.299, 0.114, kFull, 104597, 25675, 53279, 132201},
    {0.299, 0.114, kFull, 104597, 25675, 53279, 132201},
    {0.212, 0.087, kFull, 117579, 16907, 35559, 136230},    // SMPTE 240M
    {0.299, 0.114, kVideo, 89832, 22048, 45756, 113536},
};

TEST(ColorMatrixTables, WeightsAsListedAndFromTheStandards) {
    using namespace colormatrix;
    for (size_t i = 0; i < kRows; ++i) {
        SCOPED_TRACE(i);
        const Standard& s = kStandards[i];
        const Row& m = ColorMatrixTable[i];
        EXPECT_EQ(m[kYToR], 65536);
        EXPECT_EQ(m[kYToG], 65536);
        EXPECT_EQ(m[kYToB], 65536);
        EXPECT_EQ(m[kCbToR], 0);
        EXPECT_EQ(m[kCrToB], 0);
        EXPECT_EQ(m[kCrToR], s.crToR);
        EXPECT_EQ(m[kCbToG], s.cbToG);
        EXPECT_EQ(m[kCrToG], s.crToG);
        EXPECT_EQ(m[kCbToB], s.cbToB);
        const double kg = 1.0 - s.kr - s.kb, scale = 65536.0 * s.chroma;
        EXPECT_NEAR(m[kCrToR], 2 * (1 - s.kr) * scale, 2.0);
        EXPECT_NEAR(m[kCbToB], 2 * (1 - s.kb) * scale, 2.0);
        EXPECT_NEAR(m[kCbToG], 2 * (1 - s.kb) * s.kb / kg * scale, 2.0);
        EXPECT_NEAR(m[kCrToG], 2 * (1 - s.kr) * s.kr / kg * scale, 2.0);
    }
}

TEST(ColorMatrixTables, PairRowsAndSameMatrices) {
    // (Cb -> G, Cr -> G, Cb -> B, Cr -> R) of the telling rows.
    const struct {
        size_t row;
        int16_t cbToG, crToG, cbToB, crToR;
    } telling[] = {{0, 1744, 4362, 17306, 14688}, {2, 3209, 6659, 16525, 13074}, {4, 3094, 6638, 16599, 13056},
                   {8, 2756, 5719, 14192, 11229}};
    for (const auto& t : telling) {
        SCOPED_TRACE(t.row);
        const int16_t* v = ColorMatrixPairTable[t.row].values;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v[2 * k], t.cbToG);
            EXPECT_EQ(v[2 * k + 1], t.crToG);
            EXPECT_EQ(v[8 + 2 * k], t.cbToB);
            EXPECT_EQ(v[8 + 2 * k + 1], t.crToR);
        }
    }
    for (size_t i = 0; i < colormatrix::kRows; ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ColorMatrixPairTable[i].values) % 16, 0u);
        const colormatrix::Row& m = ColorMatrixTable[i];
        const int16_t* v = ColorMatrixPairTable[i].values;
        EXPECT_EQ(v[1], m[colormatrix::kCrToG] >> 3) << i;  // every weight / 8 rounded down
        EXPECT_EQ(v[9], m[colormatrix::kCrToR] >> 3) << i;
    }
    // Rows 2, 3, 5 and 6 are one matrix in both tables; rows 0 and 1 are both Rec.709.
    for (size_t i : {3, 5, 6}) {
        EXPECT_EQ(ColorMatrixTable[i], ColorMatrixTable[2]);
        for (int k = 0; k < 16; ++k) EXPECT_EQ(ColorMatrixPairTable[i].values[k], ColorMatrixPairTable[2].values[k]);
    }
    EXPECT_GT(ColorMatrixTable[0][colormatrix::kCrToR], ColorMatrixTable[1][colormatrix::kCrToR]);
    EXPECT_FALSE(colormatrix::HasRow(9));
}

// Centred chroma 0 gives R = G = B = Y from every 16.16 row.
TEST(ColorMatrixTables, GreyStaysGrey) {
    for (size_t i = 0; i < colormatrix::kRows; ++i)
        for (int y = 0; y < 256; ++y) {
            const rgbconv::Rgb v = colormatrix::Pixel1616(ColorMatrixTable[i], y, 0, 0);
            ASSERT_EQ(v.r, y) << i;
            ASSERT_EQ(v.g, y) << i;
            ASSERT_EQ(v.b, y) << i;
            const rgbconv::Rgb mean = colormatrix::MeanPixel1616(ColorMatrixTable[i], y, 0, 0);
            ASSERT_EQ(mean.g, y) << i;
        }
}

}  // namespace

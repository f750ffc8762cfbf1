/*
 * Synthesizes a packed 8-bit 4:2:2 picture and measures how far two such rasters differ.
 * FillTestPicture asks Sample for the colour of each pixel in floating point, averages the chroma
 * of each pixel pair and stores the bytes in the requested order. The picture depends only on size
 * and frame number, so the same arguments give the same bytes, and RasterPsnr can compare a
 * processed copy with it.
 */
#include "host/test_picture.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps 0 and 255 out of the picture, since 8-bit digital video reserves them for synchronization.
uint8_t Clamp(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 1L, 254L)); }

struct Ycc {
    double y, cb, cr;
};

// Takes R, G and B from 0 to 1 and gives video-range values: white becomes 16 + 219 = 235 with
// both chroma values at 128.
Ycc FromRgb(double r, double g, double b) {
    double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b);
    double cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b);
    double cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b);
    return {y, cb, cr};
}

// Glyph-like strokes: a 5x7 dot pattern per character cell.
bool TextPixel(uint32_t x, uint32_t y) {
    // A dot is 2x2 pixels and a cell 6x9 dots, hence the 12 and 18 below; the sixth column and
    // last two rows stay blank as spacing.
    uint32_t cx = (x / 2) % 6, cy = (y / 2) % 9;
    if (cx == 5 || cy >= 7) return false;
    uint32_t cell = (x / 12) * 7 + (y / 18) * 13;
    uint32_t bits = (cell * 2654435761u) >> 7;
    // Dot numbers reach 34, so the modulo keeps the shift below the word's 32 bits.
    return (bits >> (cy * 5 + cx) % 31) & 1;
}

// The tests run from top to bottom, so each one relies on the bands above having returned already.
Ycc Sample(uint32_t x, uint32_t y, uint32_t width, uint32_t lines, uint32_t frame) {
    double fx = double(x) / width, fy = double(y) / lines;
    if (fy < 0.25) {
        // 75% colour bars.
        static const double bars[8][3] = {{.75, .75, .75}, {.75, .75, 0}, {0, .75, .75}, {0, .75, 0},
                                          {.75, 0, .75},   {.75, 0, 0},   {0, 0, .75},   {0, 0, 0}};
        const double* c = bars[std::min<uint32_t>(7, uint32_t(fx * 8))];
        return FromRgb(c[0], c[1], c[2]);
    }
    if (fy < 0.45) {
        // Horizontal luma ramp over a vertical chroma ramp.
        double t = (fy - 0.25) / 0.2;
        return {16 + 219 * fx, 128 + 100 * (t - 0.5), 128 - 100 * (fx - 0.5)};
    }
    if (fx < 0.5) {
        // Zone plate, moving with the frame number.
        double cx = fx - 0.25 - frame * 0.002, cy = fy - 0.72;
        // The centre starts at a quarter of the width and moves right by 0.002 of it per frame,
        // reaching the middle at frame 125.
        double r2 = (cx * cx * 4 + cy * cy) * 1800;
        return {126 + 100 * std::cos(r2), 128, 128};
    }
    // Text-like fine edges on a tinted ground.
    bool ink = TextPixel(x, y);
    return {ink ? 220.0 : 40.0 + 30 * fy, 128 + 20 * fx, 118};
}

}  // namespace

void FillTestPicture(uint8_t* raster, uint32_t width, uint32_t lines, uint32_t rowBytes,
                     uint32_t componentOrder, uint32_t frame) {
    for (uint32_t y = 0; y < lines; ++y) {
        uint8_t* row = raster + size_t(y) * rowBytes;
        // Pixels are written in pairs, so the last column of an odd width is left untouched.
        for (uint32_t x = 0; x + 1 < width; x += 2) {
            Ycc a = Sample(x, y, width, lines, frame), b = Sample(x + 1, y, width, lines, frame);
            uint8_t y0 = Clamp(a.y), y1 = Clamp(b.y);
            uint8_t cb = Clamp((a.cb + b.cb) / 2), cr = Clamp((a.cr + b.cr) / 2);
            uint8_t* p = row + x * 2;
            if (componentOrder == 2) {
                p[0] = cb; p[1] = y0; p[2] = cr; p[3] = y1;
            } else {
                p[0] = y0; p[1] = cb; p[2] = y1; p[3] = cr;
            }
        }
    }
}

double RasterPsnr(const uint8_t* a, const uint8_t* b, uint32_t width, uint32_t lines,
                  uint32_t rowBytes, uint32_t componentOrder, bool luma) {
    double sum = 0;
    size_t n = 0;
    // Luma sits on odd bytes in order 2 and on even bytes otherwise.
    uint32_t lumaFirst = componentOrder == 2 ? 1 : 0;
    for (uint32_t y = 0; y < lines; ++y) {
        const uint8_t* ra = a + size_t(y) * rowBytes;
        const uint8_t* rb = b + size_t(y) * rowBytes;
        // Stops at the picture bytes, so row padding never counts.
        for (uint32_t i = 0; i < width * 2; ++i) {
            bool isLuma = (i & 1) == lumaFirst;
            if (isLuma != luma) continue;
            double d = double(ra[i]) - double(rb[i]);
            sum += d * d;
            ++n;
        }
    }
    if (n == 0) return 0;
    double mse = sum / n;
    // Equal rasters would divide by zero, so they get 99; a mean squared error of 1 gives about
    // 48.1 dB.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

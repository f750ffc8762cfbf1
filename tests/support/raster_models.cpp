/*
 * Converts 10-bit 4:2:2 pictures to and from the host's raster layouts, for tests that compare
 * what goes in with what comes back. WriteRaster and ReadRaster both take their row positions from
 * Rows, then branch on the component type: V210 goes a line at a time, RGB a pixel at a time
 * through the colour matrix, and the other layouts a sample at a time. The 8+2 layout is packed in
 * the main loops because its samples span two planes. Nothing is kept between calls, so the
 * functions may be called in any order.
 */
#include "tests/support/raster_models.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/test_picture.h"

namespace rastertest {

namespace {

using zmkhost::RasterRows;
using zmkhost::RasterSpec;

// Rounds to the nearest level before clamping to 0..1023, so overshoot from the matrix or the
// fixed-point scales saturates instead of wrapping in the 16-bit result.
uint16_t Level(double v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 1023L)); }

// The picture rows of a raster in buffer order, with the row of 2-bit parts of each for 8+2.
struct Row {
    // Both members are byte offsets from the start of the raster; low stays 0 for layouts without
    // a second plane.
    size_t main;
    size_t low;
};
std::vector<Row> Rows(const RasterSpec& spec) {
    std::vector<Row> rows;
    const std::vector<RasterRows> runs = zmkhost::RasterRowRuns(spec);
    const bool planes = spec.componentType == 64;
    // For 8+2 the runs come in pairs, the low-bit run first and its 8-bit run after it. The loop
    // therefore starts at run 1 in steps of 2 and finds the matching low-bit rows in run i - 1.
    for (size_t i = planes ? 1 : 0; i < runs.size(); i += planes ? 2 : 1) {
        for (uint32_t r = 0; r < runs[i].count; ++r) {
            rows.push_back({runs[i].offset + r * runs[i].stride,
                            planes ? runs[i - 1].offset + r * runs[i - 1].stride : 0});
        }
    }
    return rows;
}

// Stores the low 16 bits, low byte first, whatever the byte order of the machine. A negative value
// lands in two's complement: -8192 becomes the bytes 00 E0, which GetSigned16 reads back.
void Put16(uint8_t* p, int32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
int32_t Get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
int32_t GetSigned16(const uint8_t* p) { return static_cast<int16_t>(Get16(p)); }
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
// The top byte is widened to unsigned before the shift, since a value of 128 or more moved up by
// 24 would reach the sign bit of an int.
uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }

// One sample of a 4:2:2 layout of 16- or 32-bit elements, 10-bit level <-> element.
void PutSample(uint8_t* p, uint32_t type, bool luma, uint16_t level) {
    switch (type) {
        case 4: Put16(p, level << 6); break;
        case 8:
            // Luma 940 gives 876 x 16384 / 876 = 16384 and chroma 64 gives -448 x 8192 / 448 =
            // -8192, so the element is signed.
            Put16(p, static_cast<int32_t>(std::lround(luma ? (level - 64) * 16384.0 / 876
                                                           : (level - 512) * 8192.0 / 448)));
            break;
        case 32: {
            const float f = static_cast<float>(luma ? (level - 64) / 876.0 : (level - 512) / 896.0);
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            Put32(p, bits);
            break;
        }
        // Adding 2 rounds to the nearest 8-bit value. Levels 1022 and 1023 would round to 256,
        // which the minimum holds at 255 so that the byte does not wrap to 0.
        default: *p = static_cast<uint8_t>(std::min(255, (level + 2) >> 2)); break;
    }
}
uint16_t GetSample(const uint8_t* p, uint32_t type, bool luma) {
    switch (type) {
        case 4: return static_cast<uint16_t>(Get16(p) >> 6);
        case 8: {
            const int32_t w = GetSigned16(p);
            return Level(luma ? 64 + w * 876.0 / 16384 : 512 + w * 448.0 / 8192);
        }
        case 32: {
            const uint32_t bits = Get32(p);
            float f;
            std::memcpy(&f, &bits, 4);
            // Inverse of the scales in PutSample: luma 1.0 returns to 940, chroma 0.5 to 960 and
            // chroma -0.5 to 64.
            return Level(luma ? 64 + f * 876.0 : 512 + f * 896.0);
        }
        default: return static_cast<uint16_t>(*p << 2);
    }
}
size_t SampleBytes(uint32_t type) { return type == 32 ? 4 : (type == 4 || type == 8) ? 2 : 1; }

// Position of Y0, Cb, Y1, Cr in a pixel pair of a two-sample order.
struct PairOrder {
    int y0, cb, y1, cr;
};
// Order 2 stores Cb Y0 Cr Y1; every other value is taken as Y0 Cb Y1 Cr.
PairOrder OrderOf(uint32_t componentOrder) {
    return componentOrder == 2 ? PairOrder{1, 0, 3, 2} : PairOrder{0, 1, 2, 3};
}

// Video-range Rec.601 on the 8-bit scale, chroma difference scaled by 224/219 as the
// formatters' coefficients are.
struct Rgb {
    double r, g, b;
};
constexpr double kRange = 219.0 / 224.0;
// Luma keeps its video range, so neutral level 64 becomes 16 in all three channels, not 0. Strong
// chroma can push a channel below 0 or above 255; WriteRgbPixel does the clamping.
Rgb ToRgb(uint16_t y, uint16_t cb, uint16_t cr) {
    const double l = y / 4.0, u = cb / 4.0 - 128, v = cr / 4.0 - 128;
    return {l + 1.402 * kRange * v, l - (0.344136 * u + 0.714136 * v) * kRange, l + 1.772 * kRange * u};
}
// Undoes ToRgb by recovering luma first and then scaling the blue and red differences from it.
// Either chroma pointer may be null when only luma is wanted; y must not be.
void FromRgb(const Rgb& c, uint16_t* y, uint16_t* cb, uint16_t* cr) {
    const double l = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    *y = Level(4 * l);
    if (cb) *cb = Level(4 * (128 + (c.b - l) / 1.772 / kRange));
    if (cr) *cr = Level(4 * (128 + (c.r - l) / 1.402 / kRange));
}

// Element positions of R, G, B (and A) in a four-sample pixel.
struct PixelOrder {
    // Positions count elements, not bytes, so layouts with 16-bit elements double them.
    int a, r, g, b;
};
PixelOrder PixelOrderOf(uint32_t componentOrder) {
    return componentOrder == 4 ? PixelOrder{0, 1, 2, 3} : PixelOrder{3, 2, 1, 0};
}

void WriteRgbPixel(uint8_t* p, uint32_t type, const PixelOrder& o, const Rgb& c) {
    const double v[3] = {c.r, c.g, c.b};
    const int at[3] = {o.r, o.g, o.b};
    for (int k = 0; k < 3; ++k) {
        // Must come before the narrowing below, or an out-of-range channel would wrap to an
        // unrelated value.
        const double r = std::clamp(v[k], 0.0, 255.0);
        switch (type) {
            case 16: Put16(p + 2 * at[k], static_cast<int32_t>(std::lround(r * 257))); break;
            case 4: Put16(p + 2 * at[k], static_cast<int32_t>(std::lround(r * 4)) << 6); break;
            // Here 255 maps to 16384, while ReadRgbPixel maps 16384 to 235. The two model
            // different directions, encoder input and decoder output, and are not inverses: 235 is
            // written as 15099 and would read back as about 217.8.
            case 8: Put16(p + 2 * at[k], static_cast<int32_t>(std::lround(r * 16384 / 255))); break;
            default: p[at[k]] = static_cast<uint8_t>(std::lround(r)); break;
        }
    }
    // Opaque alpha is the full scale of the element: 255 in 8 bits, 16384 in 2.14 and 65535 in the
    // other 16-bit layouts.
    if (type == 1) {
        p[o.a] = 255;
    } else {
        Put16(p + 2 * o.a, type == 8 ? 16384 : 65535);
    }
}
Rgb ReadRgbPixel(const uint8_t* p, uint32_t type, const PixelOrder& o) {
    const int at[3] = {o.r, o.g, o.b};
    double v[3];
    for (int k = 0; k < 3; ++k) {
        switch (type) {
            case 16: v[k] = Get16(p + 2 * at[k]) / 257.0; break;
            case 4: v[k] = (Get16(p + 2 * at[k]) >> 6) / 4.0; break;
            case 8: v[k] = 16 + GetSigned16(p + 2 * at[k]) * 219.0 / 16384; break;
            default: v[k] = p[at[k]]; break;
        }
    }
    return {v[0], v[1], v[2]};
}
size_t RgbPixelBytes(uint32_t type) { return type == 1 ? 4 : 8; }

// The 2 * width samples of a V210 line in stream order (Cb Y Cr Y ...).
void WriteV210Line(uint8_t* line, const Picture& p, uint32_t y) {
    std::vector<uint16_t> stream;
    for (uint32_t i = 0; i < p.width / 2; ++i) {
        const size_t c = size_t(y) * (p.width / 2) + i;
        stream.insert(stream.end(), {p.cb[c], p.y[size_t(y) * p.width + 2 * i], p.cr[c],
                                     p.y[size_t(y) * p.width + 2 * i + 1]});
    }
    // Sample 3w + k goes to bits 10k and up of word w. Six pixels make 12 samples, hence 4 words
    // or 16 bytes. A last word that is only partly filled has zeros in its unused fields, and line
    // padding after it is left as it was.
    for (size_t w = 0; 3 * w < stream.size(); ++w) {
        uint32_t word = 0;
        for (size_t k = 0; k < 3 && 3 * w + k < stream.size(); ++k) word |= uint32_t(stream[3 * w + k]) << (10 * k);
        Put32(line + 4 * w, word);
    }
}
void ReadV210Line(const uint8_t* line, Picture* p, uint32_t y) {
    // Sample 4, for example, is in word 1 because 4 / 3 = 1, at bit 10 because 4 % 3 = 1.
    auto field = [&](size_t i) { return static_cast<uint16_t>((Get32(line + 4 * (i / 3)) >> (10 * (i % 3))) & 1023); };
    for (uint32_t i = 0; i < p->width / 2; ++i) {
        const size_t c = size_t(y) * (p->width / 2) + i;
        p->cb[c] = field(4 * i);
        p->y[size_t(y) * p->width + 2 * i] = field(4 * i + 1);
        p->cr[c] = field(4 * i + 2);
        p->y[size_t(y) * p->width + 2 * i + 1] = field(4 * i + 3);
    }
}

// Chroma planes hold width / 2 samples a line, rounded down. With an odd width the last luma
// column belongs to no pair and keeps the 0 set here.
Picture Blank(uint32_t width, uint32_t lines) {
    Picture p;
    p.width = width;
    p.lines = lines;
    p.y.assign(size_t(width) * lines, 0);
    p.cb.assign(size_t(width / 2) * lines, 0);
    p.cr.assign(size_t(width / 2) * lines, 0);
    return p;
}

}  // namespace

Picture FromYcc8(const uint8_t* raster, uint32_t width, uint32_t lines, uint32_t rowBytes,
                 uint32_t componentOrder) {
    Picture p = Blank(width, lines);
    const PairOrder o = OrderOf(componentOrder);
    for (uint32_t y = 0; y < lines; ++y) {
        for (uint32_t i = 0; i < width / 2; ++i) {
            // Rows are rowBytes apart, so padding beyond the 2 x width bytes of samples is
            // skipped.
            const uint8_t* q = raster + size_t(y) * rowBytes + 4 * i;
            p.y[size_t(y) * width + 2 * i] = static_cast<uint16_t>(q[o.y0] << 2);
            p.y[size_t(y) * width + 2 * i + 1] = static_cast<uint16_t>(q[o.y1] << 2);
            p.cb[size_t(y) * (width / 2) + i] = static_cast<uint16_t>(q[o.cb] << 2);
            p.cr[size_t(y) * (width / 2) + i] = static_cast<uint16_t>(q[o.cr] << 2);
        }
    }
    return p;
}

Picture TestPicture(uint32_t width, uint32_t lines, uint32_t frame) {
    std::vector<uint8_t> raster(size_t(width) * 2 * lines);
    FillTestPicture(raster.data(), width, lines, width * 2, 2, frame);
    return FromYcc8(raster.data(), width, lines, width * 2, 2);
}

void WriteRaster(const RasterSpec& spec, const Picture& p, uint8_t* raster) {
    const std::vector<Row> rows = Rows(spec);
    const uint32_t type = spec.componentType;
    const uint32_t pairs = p.width / 2;
    // Stops at the shorter of raster and picture, leaving surplus raster rows as they were.
    // Columns follow the picture's width, not the spec's, so the picture must not be wider than
    // the raster.
    for (uint32_t y = 0; y < rows.size() && y < p.lines; ++y) {
        uint8_t* line = raster + rows[y].main;
        if (type == 1024) {
            WriteV210Line(line, p, y);
            continue;
        }
        for (uint32_t i = 0; i < pairs; ++i) {
            const uint16_t y0 = p.y[size_t(y) * p.width + 2 * i], y1 = p.y[size_t(y) * p.width + 2 * i + 1];
            const uint16_t cb = p.cb[size_t(y) * pairs + i], cr = p.cr[size_t(y) * pairs + i];
            if (spec.Rgb()) {
                const PixelOrder o = PixelOrderOf(spec.componentOrder);
                const size_t bytes = RgbPixelBytes(type);
                WriteRgbPixel(line + (2 * i) * bytes, type, o, ToRgb(y0, cb, cr));
                WriteRgbPixel(line + (2 * i + 1) * bytes, type, o, ToRgb(y1, cb, cr));
                continue;
            }
            const PairOrder o = OrderOf(spec.componentOrder);
            const size_t s = SampleBytes(type);
            uint8_t* q = line + 4 * s * i;
            const uint16_t at[4] = {y0, cb, y1, cr};
            const int pos[4] = {o.y0, o.cb, o.y1, o.cr};
            uint8_t low = 0;
            for (int k = 0; k < 4; ++k) {
                if (type == 64) {
                    q[pos[k]] = static_cast<uint8_t>(at[k] >> 2);
                    // Level 943 is 235 x 4 + 3: byte 235 goes to the main plane and, at position
                    // 1, the 3 goes to bits 2 and 3 of the low byte.
                    low = static_cast<uint8_t>(low | ((at[k] & 3) << (2 * pos[k])));
                } else {
                    PutSample(q + s * pos[k], type, k == 0 || k == 2, at[k]);
                }
            }
            // One low byte serves the four samples of a pair, so the pair index is also its offset
            // in the low-bit row.
            if (type == 64) raster[rows[y].low + i] = low;
        }
    }
}

Picture ReadRaster(const RasterSpec& spec, const uint8_t* raster) {
    const std::vector<Row> rows = Rows(spec);
    // The line count comes from the rows of the raster, so a single-field raster yields a picture
    // with only that field's lines.
    Picture p = Blank(spec.width, static_cast<uint32_t>(rows.size()));
    const uint32_t type = spec.componentType;
    const uint32_t pairs = p.width / 2;
    for (uint32_t y = 0; y < p.lines; ++y) {
        const uint8_t* line = raster + rows[y].main;
        if (type == 1024) {
            ReadV210Line(line, &p, y);
            continue;
        }
        for (uint32_t i = 0; i < pairs; ++i) {
            uint16_t* y0 = &p.y[size_t(y) * p.width + 2 * i];
            uint16_t* cb = &p.cb[size_t(y) * pairs + i];
            uint16_t* cr = &p.cr[size_t(y) * pairs + i];
            if (spec.Rgb()) {
                const PixelOrder o = PixelOrderOf(spec.componentOrder);
                const size_t bytes = RgbPixelBytes(type);
                FromRgb(ReadRgbPixel(line + (2 * i) * bytes, type, o), y0, cb, cr);
                // Null chroma pointers keep the Cb and Cr already taken from the first pixel of
                // the pair.
                FromRgb(ReadRgbPixel(line + (2 * i + 1) * bytes, type, o), y0 + 1, nullptr, nullptr);
                continue;
            }
            const PairOrder o = OrderOf(spec.componentOrder);
            const size_t s = SampleBytes(type);
            const uint8_t* q = line + 4 * s * i;
            uint16_t* at[4] = {y0, cb, y0 + 1, cr};
            const int pos[4] = {o.y0, o.cb, o.y1, o.cr};
            for (int k = 0; k < 4; ++k) {
                if (type == 64) {
                    const uint8_t low = raster[rows[y].low + i];
                    *at[k] = static_cast<uint16_t>((q[pos[k]] << 2) | ((low >> (2 * pos[k])) & 3));
                } else {
                    *at[k] = GetSample(q + s * pos[k], type, k == 0 || k == 2);
                }
            }
        }
    }
    return p;
}

bool LayoutBuilt(const zmkhost::RasterLayout& layout) {
    // Types 1, 4 and 8 also occur in RGB layouts, so the colour family has to be ruled out before
    // the type is compared.
    if (layout.rgb) return false;
    return layout.componentType == 1        // 8-bit YCbCr
           || layout.componentType == 4     // 10 bits in 16
           || layout.componentType == 8     // 2.14
           || layout.componentType == 32    // float
           || layout.componentType == 64    // 8+2 planes
           || layout.componentType == 1024;  // V210
}

bool LayoutDecodes(const zmkhost::RasterLayout& layout) {
    if (LayoutBuilt(layout)) return true;
    // A YCbCr layout that LayoutBuilt rejected ends here; the types below count for RGB only.
    if (!layout.rgb) return false;
    return layout.componentType == 1       // 8-bit RGB
           || layout.componentType == 16   // 16-bit RGB
           || layout.componentType == 4    // 10-in-16 RGB
           || layout.componentType == 8;   // 2.14 RGB
}

bool LayoutEncodes(const zmkhost::RasterLayout& layout) {
    if (LayoutBuilt(layout)) return true;
    return layout.rgb;  // RGB input: every RGB layout
}

double Psnr(const Picture& a, const Picture& b, bool luma) {
    const std::vector<uint16_t>& x = luma ? a.y : a.cb;
    const std::vector<uint16_t>& y = luma ? b.y : b.cb;
    const std::vector<uint16_t>& x2 = luma ? a.y : a.cr;
    const std::vector<uint16_t>& y2 = luma ? b.y : b.cr;
    // Pictures of different size, or empty ones, score 0, which fails a minimum-quality check and
    // keeps n from being 0 in the division below.
    if (x.size() != y.size() || x.empty()) return 0;
    double sum = 0;
    size_t n = 0;
    // Differences are taken as int, so they may be negative, and divided by 4 to reach the 8-bit
    // scale. An error of 4 levels in every sample gives a mean square of 1, about 48.1 dB.
    for (size_t i = 0; i < x.size(); ++i, ++n) sum += (x[i] - y[i]) / 4.0 * ((x[i] - y[i]) / 4.0);
    if (!luma) {
        // Chroma pools Cb and Cr in one mean. Only the Cb sizes were compared above, so each Cr
        // plane must be as long as its Cb plane, as Blank makes them.
        for (size_t i = 0; i < x2.size(); ++i, ++n) sum += (x2[i] - y2[i]) / 4.0 * ((x2[i] - y2[i]) / 4.0);
    }
    const double mse = sum / n;
    // Identical planes have no finite PSNR, so 99 stands in for it and avoids a division by zero.
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace rastertest

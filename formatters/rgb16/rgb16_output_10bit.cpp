// 16-bit RGB output formatters fed with planar 10-bit lines: the portable pixel arithmetic
// and the SSE2 line functions on the shared 10-bit line walk.
#include "formatters/rgb16/rgb16_output_10bit.h"

#include "formatters/rgb_words16.h"
#include "formatters/ten_bit_lines.h"
#include "formatters/ten_bit_lines_words.h"

namespace {

using tenbitlines::LineInput;
using tenbitlines::Matrix10;
using tenbitlines::Sample;

constexpr size_t kPixelBytes = 8;

template <bool kArgb>
void Put(uint8_t* out, uint32_t x, const rgbconv::Rgb& v) {
    // The casts do not clamp, so the components must already lie in 0..65535; a negative one would
    // turn into a huge unsigned value. The last argument is the portable alpha, 0.
    rgbwords::PutPixel<kArgb>(out + kPixelBytes * x, static_cast<uint32_t>(v.r), static_cast<uint32_t>(v.g),
                              static_cast<uint32_t>(v.b), 0);
}

// One pixel of the core's arithmetic from 16-bit chroma values cb16, cr16.
rgbconv::Rgb Pixel(uint32_t y, int32_t cb16, int32_t cr16, const rgbconv::MatrixQ14& m) {
    // The chroma arrives with its midpoint still at 32768 and is centred here. With y = 1023 and
    // both chroma values 32768 the terms vanish, and each component is 1023 << 6 = 65472.
    return rgbconv::CorePixel16(static_cast<int32_t>(y << 6), rgbconv::TermsOf(cb16 - 32768, cr16 - 32768, m));
}

template <bool kArgb>
void PortableLine(const LineInput& in, const Matrix10& m, uint8_t* out) {
    const size_t samples = tenbitlines::ChromaSamples(in.pixels);
    for (uint32_t x = 0; x < in.pixels; ++x) {
        // The partner index decides the mean: pixel 3 blends samples 1 and 2, while pixel 15 gets
        // sample 7 twice and so keeps its own chroma.
        const size_t i = x >> 1, j = tenbitlines::GroupPartner(x, samples);
        // (C16[i] + C16[j]) / 2 with C16 = c << 6.
        const int32_t cb16 = static_cast<int32_t>(32 * (Sample(in.cb, i) + Sample(in.cb, j)));
        // Multiplying the sum by 32 is exact where averaging the 10-bit samples first would round:
        // 512 and 513 give 32 x 1025 = 32800, halfway between 32768 and 32832.
        const int32_t cr16 = static_cast<int32_t>(32 * (Sample(in.cr, i) + Sample(in.cr, j)));
        Put<kArgb>(out, x, Pixel(Sample(in.y, x), cb16, cr16, m.m));
    }
}

template <bool kArgb>
void PortableRow(const LineInput& in, const Matrix10& m, uint8_t* out) {
    // A vertical mean at 16-bit scale keeps its half step: (C16(a) + C16(b)) / 2.
    auto c16 = [](const uint8_t* a, const uint8_t* b, size_t i) {
        // A null second line means the row has a single chroma line, taken as c << 6, which equals
        // the mean of that line with itself.
        return static_cast<int32_t>(b != nullptr ? 32 * (Sample(a, i) + Sample(b, i)) : Sample(a, i) << 6);
    };
    // The first callback turns one chroma sample into matrix terms, the second writes a pixel from
    // the terms it is handed. Horizontal means are therefore taken after the matrix, unlike
    // PortableLine, which averages the chroma before it.
    tenbitlines::RowPixels(
        in.pixels,
        [&](size_t i) { return rgbconv::TermsOf(c16(in.cb, in.cbB, i) - 32768, c16(in.cr, in.crB, i) - 32768, m.m); },
        [&](uint32_t x, const rgbconv::TermsQ14& t) {
            Put<kArgb>(out, x, rgbconv::CorePixel16(static_cast<int32_t>(Sample(in.y, x) << 6), t));
        });
}

// No order code is refused here: 8 selects B G R A and any other value falls through to A R G B.
tenbitlines::LineWriters PortableWriters(uint32_t orderCode) {
    if (orderCode == 8) return {PortableLine<false>, PortableRow<false>};
    return {PortableLine<true>, PortableRow<true>};
}

}  // namespace

FormatterResult CBaseDCTOutputFormatter_RGB_SHORT_10BitIn::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                       const uint8_t* crLine, uint8_t* dest,
                                                                       uint32_t firstLine, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    return tenbitlines::FormatRgbLines(*this, kPixelBytes, PortableWriters(orderCode), lumaLine, cbLine, crLine, dest,
                                       firstLine, lineCount, record);
}

// WordsFull stores the core's result without spreading, so full luma with neutral chroma stays
// 65472, not 65535.
FormatterResult COptDCTOutputFormatter_RGB_SHORT_10BitIn::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                      const uint8_t* crLine, uint8_t* dest,
                                                                      uint32_t firstLine, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    return tenbitwords::FormatLines<rgbwords::WordsFull, true>(*this, lumaLine, cbLine, crLine, dest, firstLine,
                                                               lineCount, record);
}

// 8-bit RGB output formatters fed with planar 10-bit lines: the portable pixel arithmetic and
// the SSE2 line functions on the shared 10-bit line walk.
#include "formatters/rgb8/rgb8_output_10bit.h"

#include "formatters/rgb8/rgb8_pixels.h"
#include "formatters/ten_bit_lines.h"
#include "formatters/ten_bit_lines_simd.h"

namespace {

using tenbitlines::LineInput;
using tenbitlines::Matrix10;
using tenbitlines::Sample;

// Byte places of alpha, red, green and blue: B G R A (order code 8) or A R G B.
constexpr uint16_t kPositionsArgb[4] = {0, 1, 2, 3};
constexpr uint16_t kPositionsBgra[4] = {3, 2, 1, 0};

template <bool kArgb>
void Put(uint8_t* out, uint32_t x, const rgbconv::Rgb& v10) {
    const rgbconv::Rgb c{rgbconv::Clamp(v10.r, 1023), rgbconv::Clamp(v10.g, 1023), rgbconv::Clamp(v10.b, 1023)};
    rgb8::PackPortable{}(out + rgb8::PackPortable::kPixelBytes * x, kArgb ? kPositionsArgb : kPositionsBgra, c);
}

template <bool kArgb>
void PortableLine(const LineInput& in, const Matrix10& m, uint8_t* out) {
    const size_t samples = tenbitlines::ChromaSamples(in.pixels);
    for (uint32_t x = 0; x < in.pixels; ++x) {
        const size_t i = x >> 1, j = tenbitlines::GroupPartner(x, samples);
        const uint32_t cb = (Sample(in.cb, i) + Sample(in.cb, j) + 1) >> 1;
        const uint32_t cr = (Sample(in.cr, i) + Sample(in.cr, j) + 1) >> 1;
        Put<kArgb>(out, x,
                   rgbconv::ConvertPixel(static_cast<int32_t>(Sample(in.y, x)), static_cast<int32_t>(cb),
                                         static_cast<int32_t>(cr), m.m, m.o));
    }
}

// A 10-bit value reduced to 8 bits, 1..255.
constexpr int32_t Reduce8(uint32_t v) {
    const int32_t r = static_cast<int32_t>((v + 2) >> 2);
    return r > 255 ? 255 : (r < 1 ? 1 : r);
}

template <bool kArgb>
void PortableRow(const LineInput& in, const Matrix10& m, uint8_t* out) {
    auto chroma = [](const uint8_t* a, const uint8_t* b, size_t i) {
        const uint32_t v = b != nullptr ? (Sample(a, i) + Sample(b, i) + 1) >> 1 : Sample(a, i);
        return 64 * Reduce8(v) - 8192;
    };
    tenbitlines::RowPixels(
        in.pixels,
        [&](size_t i) {
            const int32_t cb = chroma(in.cb, in.cbB, i), cr = chroma(in.cr, in.crB, i);
            return rgbconv::TermsQ14{(cr * m.m.crToR) >> 16, (cb * m.m.cbToG + cr * m.m.crToG) >> 16,
                                     (cb * m.m.cbToB) >> 16};
        },
        [&](uint32_t x, const rgbconv::TermsQ14& t) {
            const int64_t y = 16 * Reduce8(Sample(in.y, x));
            Put<kArgb>(out, x,
                       rgbconv::Rgb{static_cast<int32_t>((y + t.r) >> 2), static_cast<int32_t>((y - t.g) >> 2),
                                    static_cast<int32_t>((y + t.b) >> 2)});
        });
}

tenbitlines::LineWriters PortableWriters(uint32_t orderCode) {
    if (orderCode == 8) return {PortableLine<false>, PortableRow<false>};
    return {PortableLine<true>, PortableRow<true>};
}

}  // namespace

FormatterResult CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                       const uint8_t* crLine, uint8_t* dest,
                                                                       uint32_t firstLine, uint32_t lineCount,
                                                                       BlockPlacementRecord* record) {
    return tenbitlines::FormatRgbLines(*this, rgb8::PackPortable::kPixelBytes, PortableWriters(orderCode), lumaLine,
                                       cbLine, crLine, dest, firstLine, lineCount, record);
}

FormatterResult COptDCTOutputFormatter_RGB_UCHAR_10BitIn::FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine,
                                                                      const uint8_t* crLine, uint8_t* dest,
                                                                      uint32_t firstLine, uint32_t lineCount,
                                                                      BlockPlacementRecord* record) {
    return tenbitlines::FormatRgbLines(*this, rgb8::StoreSimd<true>::kPixelBytes,
                                       tenbitsimd::Writers<tenbitsimd::MeanExact, rgb8::StoreSimd>(orderCode),
                                       lumaLine, cbLine, crLine, dest, firstLine, lineCount, record);
}

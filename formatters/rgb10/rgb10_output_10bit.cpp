// 10-in-16 RGB output formatter (portable) fed with planar 10-bit lines: the two paths'
// pixel arithmetic on the shared 10-bit line walk.
#include "formatters/rgb10/rgb10_output_10bit.h"

#include "formatters/rgb_words16.h"
#include "formatters/ten_bit_lines.h"

namespace {

using tenbitlines::LineInput;
using tenbitlines::Matrix10;
using tenbitlines::Sample;

constexpr size_t kPixelBytes = 8;

// Element places of A, R, G, B: order code 8 B G R A, any other A R G B.
constexpr uint16_t kPlacesArgb[4] = {0, 1, 2, 3};
constexpr uint16_t kPlacesBgra[4] = {3, 2, 1, 0};

rgbconv::Rgb Clamp10(const rgbconv::Rgb& v) {
    return {rgbconv::Clamp(v.r, 1023), rgbconv::Clamp(v.g, 1023), rgbconv::Clamp(v.b, 1023)};
}

template <bool kArgb>
void Put(uint8_t* out, uint32_t x, const rgbconv::Rgb& v) {
    rgbwords::PackPortable{}(out + kPixelBytes * x, kArgb ? kPlacesArgb : kPlacesBgra, Clamp10(v));
}

template <bool kArgb>
void PortableLine(const LineInput& in, const Matrix10& m, uint8_t* out) {
    const size_t samples = tenbitlines::ChromaSamples(in.pixels);
    for (uint32_t x = 0; x < in.pixels; ++x) {
        const size_t i = x >> 1, j = tenbitlines::GroupPartner(x, samples);
        const uint32_t cb = (Sample(in.cb, i) + Sample(in.cb, j)) >> 1;
        const uint32_t cr = (Sample(in.cr, i) + Sample(in.cr, j)) >> 1;
        Put<kArgb>(out, x,
                   rgbconv::ConvertPixel(static_cast<int32_t>(Sample(in.y, x)), static_cast<int32_t>(cb),
                                         static_cast<int32_t>(cr), m.m, m.o));
    }
}

template <bool kArgb>
void PortableRow(const LineInput& in, const Matrix10& m, uint8_t* out) {
    auto centred = [](const uint8_t* a, const uint8_t* b, size_t i) {
        const uint32_t c = b != nullptr ? (Sample(a, i) + Sample(b, i) + 1) >> 1 : Sample(a, i);
        return 16 * static_cast<int32_t>(c) - 8192;
    };
    tenbitlines::RowPixels(
        in.pixels,
        [&](size_t i) {
            const int32_t cb = centred(in.cb, in.cbB, i), cr = centred(in.cr, in.crB, i);
            return rgbconv::TermsQ14{(m.m.crToR * cr) >> 16, (m.m.cbToG * cb + m.m.crToG * cr) >> 16,
                                     (m.m.cbToB * cb) >> 16};
        },
        [&](uint32_t x, const rgbconv::TermsQ14& t) {
            const int64_t y = 4 * int64_t{Sample(in.y, x)};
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

FormatterResult CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn::FormatLines(const uint8_t* lumaLine,
                                                                             const uint8_t* cbLine,
                                                                             const uint8_t* crLine, uint8_t* dest,
                                                                             uint32_t firstLine, uint32_t lineCount,
                                                                             BlockPlacementRecord* record) {
    return tenbitlines::FormatRgbLines(*this, kPixelBytes, PortableWriters(orderCode), lumaLine, cbLine, crLine, dest,
                                       firstLine, lineCount, record);
}

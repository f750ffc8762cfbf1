// The 10-bit planar line walk (formatters/ten_bit_lines.h) of the RGB layouts of four 16-bit
// words a pixel, in the words of `Words` (formatters/rgb_words16.h): FormatLines<Words, kSimd>.
//
// SSE2 (formatters/ten_bit_lines_simd.h): the 16-pixel core, Words of each 16-bit component,
// alpha Words::kAlpha, 4:2:0 vertical means (a + b + 1) >> 1, order codes 4 and 8 only.
//
// Portable, for the layouts whose portable form rounds each component to 10 bits (10-in-16,
// 2.14): each component clamped to 0..1023 and stored Words::Of(v << 6), alpha 0, B G R A for
// order code 8, else A R G B; the Q14 matrix of useRec601Matrix on both paths.
//
// 4:2:2 lines, at 10-bit scale with the chroma samples as they are: R = (16384 Y + kR Cr -
// 512 kR + 8192) >> 14 and alike for G and B (the offsets centre chroma on 512 and round);
// pixel 2i + 1 takes the sample means (c[i] + c[i + 1]) >> 1, except pixel 15 of each group
// of 16 (and a pixel whose next sample lies past the line), which keeps its own.
//
// 4:2:0 rows: vertical means (a + b + 1) >> 1; Y' = 4 Y, C' = 16 C - 8192; terms
// TR = (kR Cr') >> 16, TG = (kGb Cb' + kGr Cr') >> 16, TB = (kB Cb') >> 16; pixel 2i + 1 the
// rounded-up mean (T[i] + T[i + 1] + 1) >> 1 (the line's last pair alone); R = (Y' + TR) >> 2,
// G = (Y' - TG) >> 2, B = (Y' + TB) >> 2.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/rgb_convert.h"
#include "formatters/rgb_words16.h"
#include "formatters/ten_bit_lines.h"
#include "formatters/ten_bit_lines_simd.h"

namespace tenbitwords {

namespace detail {

inline constexpr size_t kPixelBytes = 8;

// Element places of A, R, G, B: order code 8 B G R A, any other A R G B.
inline constexpr uint16_t kPlacesArgb[4] = {0, 1, 2, 3};
inline constexpr uint16_t kPlacesBgra[4] = {3, 2, 1, 0};

template <class Words, bool kArgb>
void Put(uint8_t* out, uint32_t x, const rgbconv::Rgb& v) {
    const rgbconv::Rgb c{rgbconv::Clamp(v.r, 1023), rgbconv::Clamp(v.g, 1023), rgbconv::Clamp(v.b, 1023)};
    rgbwords::PackPortableAs<Words>{}(out + kPixelBytes * x, kArgb ? kPlacesArgb : kPlacesBgra, c);
}

template <class Words, bool kArgb>
void Line(const tenbitlines::LineInput& in, const tenbitlines::Matrix10& m, uint8_t* out) {
    using tenbitlines::Sample;
    const size_t samples = tenbitlines::ChromaSamples(in.pixels);
    for (uint32_t x = 0; x < in.pixels; ++x) {
        const size_t i = x >> 1, j = tenbitlines::GroupPartner(x, samples);
        const uint32_t cb = (Sample(in.cb, i) + Sample(in.cb, j)) >> 1;
        const uint32_t cr = (Sample(in.cr, i) + Sample(in.cr, j)) >> 1;
        Put<Words, kArgb>(out, x,
                          rgbconv::ConvertPixel(static_cast<int32_t>(Sample(in.y, x)), static_cast<int32_t>(cb),
                                                static_cast<int32_t>(cr), m.m, m.o));
    }
}

template <class Words, bool kArgb>
void Row(const tenbitlines::LineInput& in, const tenbitlines::Matrix10& m, uint8_t* out) {
    using tenbitlines::Sample;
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
            Put<Words, kArgb>(out, x,
                              rgbconv::Rgb{static_cast<int32_t>((y + t.r) >> 2), static_cast<int32_t>((y - t.g) >> 2),
                                           static_cast<int32_t>((y + t.b) >> 2)});
        });
}

}  // namespace detail

// The portable line functions for an order code (8 B G R A, any other A R G B).
template <class Words>
tenbitlines::LineWriters PortableWriters(uint32_t orderCode) {
    if (orderCode == 8) return {detail::Line<Words, false>, detail::Row<Words, false>};
    return {detail::Line<Words, true>, detail::Row<Words, true>};
}

// A `_10BitIn` class's line operation: the portable line functions (kSimd false) or the SSE2
// ones.
template <class Words, bool kSimd>
FormatterResult FormatLines(CDCTOutputFormatter& f, const uint8_t* lumaLine, const uint8_t* cbLine,
                            const uint8_t* crLine, uint8_t* dest, uint32_t firstLine, uint32_t lineCount,
                            const BlockPlacementRecord* record) {
    const tenbitlines::LineWriters writers =
        kSimd ? tenbitsimd::Writers<tenbitsimd::MeanRounded, rgbwords::Stores<Words>::template Of>(f.orderCode)
              : PortableWriters<Words>(f.orderCode);
    return tenbitlines::FormatRgbLines(f, detail::kPixelBytes, writers, lumaLine, cbLine, crLine, dest, firstLine,
                                       lineCount, record);
}

}  // namespace tenbitwords

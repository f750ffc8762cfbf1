// SIMD output formatter of the 8-bit RGB raster (layout 1, colour family 2) for RGB-domain
// macroblocks: each sample rounded to 8 bits, ((s + 8) >> 4 clamped to 0..1023, + 2) >> 2
// capped at 255 (0..23 give 0, 24 gives 1, 8192 128, negative samples 0), three bytes a
// pixel (order 64 R G B, 128 B G R) or four with alpha 255 (order 4 A R G B, 8 B G R A),
// 16 pixels a row at full size. Order codes outside the four and divisors other than 1
// answer 3. Reserved and FormatLines answer 3; FormatSemiPlanarLines is the base form.
#pragma once

#include "formatters/rgb_domain.h"

class COptDCTRGBOutputFormatter_RGB_UCHAR
    : public rgbdomain::OutputFormatter<rgbdomain::Byte8, rgbdomain::Body::kSimd> {};

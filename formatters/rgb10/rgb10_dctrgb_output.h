// Output formatters of the 10-in-16 RGB raster (layout 4, colour family 2) for RGB-domain
// macroblocks: each sample rounded to 10 bits, (s + 8) >> 4 clamped to 0..1023, at the top
// of a 16-bit component (8192 gives 32768, 16320 65280, 16376 and above 65472, negative
// samples 0); alpha 65535. Pixel forms and checks as the 16-bit RGB-domain writers (orders
// 64, 128, 4, 8): the portable class at every divisor (sampling codes 2 and 4), the SSE2
// class at full size only; both give the same words. Reserved, FormatLines and
// FormatSemiPlanarLines answer 3.
#pragma once

#include "formatters/rgb_domain.h"

class CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6
    : public rgbdomain::OutputFormatter<rgbdomain::TenIn16, rgbdomain::Body::kPortable, true> {};
class COptDCTRGBOutputFormatter_RGB_USHORT_10_6
    : public rgbdomain::OutputFormatter<rgbdomain::TenIn16, rgbdomain::Body::kSimd, true> {};

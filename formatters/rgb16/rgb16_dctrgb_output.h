// Output formatters of the 16-bit RGB raster (layout 16, colour family 2) for RGB-domain
// macroblocks: twelve blocks of red, green and blue (value x 64) stored as full-scale 16-bit
// components, three a pixel (order 64 R G B, 128 B G R) or four with alpha 65535 (order 4
// A R G B, 8 B G R A). A sample is clamped to 0..16320 and scaled by 65535 / 16320 (4 s plus
// its top byte), so 8192 gives 32896 and every negative sample 0.
//
// Portable: every divisor; order codes outside the four and sampling codes other than 2
// and 4 answer 3. SIMD: the same words at full size, 16 pixels a row; divisors other than 1
// answer 3. Reserved and FormatLines answer 3; FormatSemiPlanarLines is the base form.
#pragma once

#include "formatters/rgb_domain.h"

class CBaseDCTRGBOutputFormatter_RGB_SHORT
    : public rgbdomain::OutputFormatter<rgbdomain::Full16, rgbdomain::Body::kPortable> {};
class COptDCTRGBOutputFormatter_RGB_SHORT
    : public rgbdomain::OutputFormatter<rgbdomain::Full16, rgbdomain::Body::kSimd> {};

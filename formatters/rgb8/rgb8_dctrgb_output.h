// Output formatters of the 8-bit RGB raster (layout 1, colour family 2) for RGB-domain
// macroblocks: each sample rounded to 8 bits, ((s + 8) >> 4 clamped to 0..1023, + 2) >> 2
// capped at 255 (8192 gives 128, 16320 255), three bytes a pixel (order 64 R G B, 128 B G R)
// or four with alpha 255 (order 4 A R G B, 8 B G R A). Order codes outside the four answer 3,
// nothing changed. Reserved and FormatLines answer 3; FormatSemiPlanarLines is the base form.
//
// Portable: components 1..255 (0 stored as 1, a negative sample 1), every divisor on the
// shared RGB-domain walk; sampling code 2 or 4 picks the writer (the pixel width follows the
// order code), any other answers 3 after the set-up, nothing written.
// SIMD: components 0..255 (0..23 give 0, negative samples 0), 16 pixels a row at full size;
// divisors other than 1 answer 3.
#pragma once

#include "formatters/rgb_domain.h"

class CBaseDCTRGBOutputFormatter_RGB_UCHAR
    : public rgbdomain::OutputFormatter<rgbdomain::Byte8NonZero, rgbdomain::Body::kPortable> {};

class COptDCTRGBOutputFormatter_RGB_UCHAR
    : public rgbdomain::OutputFormatter<rgbdomain::Byte8, rgbdomain::Body::kSimd> {};

// Output formatters of the 2.14 RGB raster (layout 8, colour family 2) for RGB-domain
// macroblocks: each sample rounded to 10 bits, (s + 8) >> 4 clamped to 0..1023, then the
// 2.14 word of that level, fixed214::LumaTo2_14(64 v) (level 64 gives 0, 940 16384, 1023
// 17936, negative samples -1197); alpha 16384 in both forms. Pixel forms, checks and
// placement as the other RGB-domain writers: the portable class at every divisor (sampling
// codes 2 and 4, the pixel width by the order code), the SSE2 class at full size only.
// Reserved, FormatLines and FormatSemiPlanarLines answer 3.
#pragma once

#include "formatters/rgb_domain.h"

class CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14
    : public rgbdomain::OutputFormatter<rgbdomain::Fixed214, rgbdomain::Body::kPortable, true> {};
class COptDCTRGBOutputFormatter_RGB_USHORT_2_14
    : public rgbdomain::OutputFormatter<rgbdomain::Fixed214, rgbdomain::Body::kSimd, true> {};

// Decoding one segment from an exact-size heap copy (the sanitizer sees any access outside it)
// into a coefficient buffer prefilled with the caller's pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dv/segment/video_segment.h"

namespace segtest {

struct DecodedSegment {
    DVStatus status = 0;
    uint32_t mask = 0;
    std::vector<int16_t> coefficients;
};

// fill(i) is coefficient i before the call, maskBefore the mask.
template <class Fill>
DecodedSegment DecodeCopy(DVVideoSegment& coder, const std::vector<uint8_t>& bytes, Fill fill, uint32_t maskBefore,
                          int32_t fullDecode = 1) {
    const std::vector<uint8_t> segment(bytes);
    DecodedSegment d;
    d.coefficients.resize(static_cast<size_t>(5 * coder.blocksPerMacroblock * 64));
    for (size_t i = 0; i < d.coefficients.size(); ++i) d.coefficients[i] = fill(i);
    d.mask = maskBefore;
    d.status = coder.DecodeSegment(segment.data(), d.coefficients.data(), &d.mask, fullDecode);
    return d;
}

}  // namespace segtest

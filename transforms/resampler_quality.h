// Shared by the two Quality resampler forms: the Process driver (both paths, the checks
// made before the first line) and what their 16-bit line operations will produce.
#pragma once

#include <cstdint>

#include "transforms/resampler.h"

namespace resampler_detail {

// Samples a form's slot 4 (toUnsigned) or slot 6 writes for a line of n samples with this
// descriptor and kind, or -1 when the operation would refuse the line.
using SignedLineOutputs = int64_t (*)(const CResampler& r, const FilterDescriptor* filter, int32_t kind, int32_t n,
                                      bool toUnsigned);
int64_t PortableSignedLineOutputs(const CResampler& r, const FilterDescriptor* filter, int32_t kind, int32_t n,
                                  bool toUnsigned);

// Process of a Quality class: the line operations are called through the object's slots;
// `simd` selects the SSE2 sink-path placement and line-triple layout.
int32_t RunQualityProcess(CResampler& r, bool simd, SignedLineOutputs outputs, void* source, void* destination,
                          CDCTOutputFormatter* sink, ResampleRegion* region);

}  // namespace resampler_detail

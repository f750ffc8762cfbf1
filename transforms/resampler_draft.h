// Shared by the two Draft resampler forms: settings check, destination pitch and the limit
// on what a sink may read from the line views.
#pragma once

#include <cstdint>

#include "transforms/resampler.h"

namespace resampler_detail {

inline constexpr int32_t kDraftMaxTaps = 8;         // the tap registers hold 8 samples
inline constexpr int32_t kDraftMaxPhaseStep = 1 << 16;  // keeps every step's shift count bounded

// True when a filter step can run: P in 1..8, S and T at least 1 (T at most 65536), U not 0
// and S rows of P coefficients inside one of the Draft phase tables.
bool DraftSettingsValid(int32_t taps, int32_t phaseCount, int32_t phaseStep, int32_t divisor, const int16_t* table);

// Bytes from one destination line to the next: rowBytes when positive, else dstWidth x
// bytes per pixel x (1 for layouts 1 and 64, else 2).
int64_t DraftPitch(const CResampler& r);

// True when the sink's configured width lies within the room of the line views.
bool DraftSinkReadsFit(const CDCTOutputFormatter& sink);

}  // namespace resampler_detail

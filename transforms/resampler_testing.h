// Test-only control of the resamplers' allocations (work blocks and per-call scratch lines).
// Only tests include this header.
#pragma once

#include <cstdint>

namespace resampler_testing {

// The next `successes` allocations succeed, every later one fails, until reset (a negative
// count means never fail).
void FailAllocationsAfter(int32_t successes);

// Blocks obtained and not yet released (work blocks and scratch lines of all resamplers).
int64_t LiveAllocations();

}  // namespace resampler_testing

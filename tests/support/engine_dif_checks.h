// Independent model of the DIF frame the encoder writes: ID bytes of every block and the
// contents of the header, subcode, VAUX and audio blocks (and optionally the video
// placeholder), written from the DIF layout rules, not from the builder.
#pragma once

#include <cstddef>
#include <cstdint>

#include <gtest/gtest.h>

namespace enginetest {

struct DifVariant {
    int system;   // 1 = 525/60, 2 = 625/50
    bool apt;     // header APT flag
    bool fifty;   // 50 Mb/s (two channels)
};

size_t ExpectedFrameBytes(int system, bool fifty);

// Every block's ID bytes and every non-video payload byte; with checkVideoPlaceholder also
// the 31 placeholder bytes of every video block.
::testing::AssertionResult CheckDifFrame(const uint8_t* frame, size_t bytes, DifVariant v,
                                         bool checkVideoPlaceholder);

}  // namespace enginetest

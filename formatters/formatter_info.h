// Raster parameter record that the frame engine fills and hands to both formatters.
// The formatters copy it with Formatter::SetFormat and keep no pointer to it.
#pragma once

#include <cstdint>

class FormatterInfo_t {
public:
    FormatterInfo_t() = default;
    virtual ~FormatterInfo_t() = default;

    // Fields in the order Formatter::SetFormat reads them. Defaults are the engine's
    // construction values: everything 0 except geometryFlag 1 and lineLayoutCode 2.
    uint32_t samplingCode = 0;      // 32 = 4:1:1, 8 = 4:2:0, 1 = 4:2:2
    uint32_t fieldOrder = 0;        // raster field-scan code -> Formatter::scanCode
    uint32_t componentOrder = 0;    // component order code -> Formatter::orderCode
    uint32_t resolution = 0;        // 1 full, 2 half, 4 quarter -> resolutionDivisor
    uint16_t clipLimits[4] = {0, 0, 0, 0};  // luma upper, luma lower, chroma upper, chroma lower
    uint8_t sampleBits = 0;         // coding depth (8)
    int32_t inputRowBytes = 0;      // encode-side row bytes; 0 = derived from the width
    int32_t outputRowBytes = 0;     // decode-side row bytes; 0 = derived from the width
    int32_t interFieldGap = 0;      // extra bytes between the two stored fields
    uint16_t frameLines = 0;        // 480 or 576
    uint16_t frameWidth = 0;        // 720
    uint16_t lineGeometry[3] = {0, 0, 0};  // [0], [1]: unused words; [2]: bottom pad lines
    uint32_t geometryFlag = 1;      // frame-macroblock flag -> Formatter::frameMacroblocks
    uint32_t packingMode = 0;       // 3 at 25 Mb/s, 2 at 50 Mb/s
    uint32_t convert601To709 = 0;   // 1 when the colour family is 8
    uint32_t colorFamily = 0;       // 2 RGB, 4 YCbCr Rec.601, 8 YCbCr Rec.709
    uint32_t rgbMatrixFlag = 0;     // -> Formatter::useRec601Matrix
    uint16_t colorMatrix = 0;       // -> Formatter::colorMatrixIndex
    uint32_t lineLayoutCode = 2;    // -> Formatter::planarSampleCode
    uint32_t tentFilter = 0;        // engine tent-filter parameter (0 or 1)
    uint32_t planeOffsetFlag = 0;   // -> Formatter::planarOption
    uint32_t semiPlanarFlag = 0;    // -> Formatter::semiPlanarOption
};

// Formatter options and the two factories that pick a formatter class from the raster's
// layout code, colour family, output resolution and the options.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

// Layout codes (raster descriptor word 5).
enum : uint32_t {
    kLayout8Bit = 1,           // 8-bit 4:2:2 YCbCr or four-channel RGB
    kLayout8BitFrom10 = 2,     // 8-bit 4:2:2 YCbCr fed with 10-bit lines (output only)
    kLayoutUShort10_6 = 4,     // 16-bit, 10 significant bits in the top
    kLayoutUShort2_14 = 8,     // 16-bit 2.14 fixed point
    kLayoutRGBShort = 16,      // 16-bit full-scale RGB
    kLayoutFloat = 32,         // 32-bit float YCbCr
    kLayout10Bit_2_8 = 64,     // 8-bit plane + plane of 2-bit low parts
    kLayoutV210 = 1024,
};

// Colour families (raster descriptor word 0).
enum : uint32_t {
    kColorFamilyRGB = 2,
    kColorFamilyYUV601 = 4,
    kColorFamilyYUV709 = 8,
};

struct FormatterOptions {
    // Runs the CPU probe: usePortableCode = !DetectCpuFeatures(); dctRgbMode = 0.
    FormatterOptions();
    // Explicit values (tests and callers that already know the answer).
    FormatterOptions(uint32_t portable, uint32_t rgbMode) : usePortableCode(portable), dctRgbMode(rgbMode) {}

    int32_t SetUsePortableCode(uint32_t value) {
        usePortableCode = value;
        return 0;
    }
    int32_t SetDctRgbMode(uint32_t value) {
        dctRgbMode = value;
        return 0;
    }

    uint32_t firstField = 1;       // nothing reads it
    uint32_t usePortableCode = 0;  // nonzero: portable (CBase / Base) classes
    uint32_t dctRgbMode = 0;       // nonzero: RGB-domain (DCTRGB) classes
};

// Every formatter class the factories can name.
enum class FormatterClassId : int {
    kNone = 0,
    // Output, YCbCr.
    CBaseDCTOutputFormatter_YUV_UCHAR, COptDCTOutputFormatter_YUV_UCHAR,
    CBaseDCTOutputFormatter_YUV_UCHAR_10BitIn, COptDCTOutputFormatter_YUV_UCHAR_10BitIn,
    CBaseDCTRGBOutputFormatter_YUV_UCHAR, COptDCTRGBOutputFormatter_YUV_UCHAR,
    CBaseDCTOutputFormatterYUV_USHORT_10_6, COptDCTOutputFormatterYUV_USHORT_10_6,
    CBaseDCTOutputFormatterYUV_USHORT_10_6_10BitIn, COptDCTOutputFormatterYUV_USHORT_10_6_10BitIn,
    CBaseDCTRGBOutputFormatter_YUV_USHORT_10_6, COptDCTRGBOutputFormatter_YUV_USHORT_10_6,
    CBaseDCTOutputFormatterYUV_USHORT_2_14, COptDCTOutputFormatterYUV_USHORT_2_14,
    CBaseDCTOutputFormatterYUV_USHORT_2_14_10BitIn, COptDCTOutputFormatterYUV_USHORT_2_14_10BitIn,
    CBaseDCTRGBOutputFormatter_YUV_SHORT_2_14, COptDCTRGBOutputFormatter_YUV_USHORT_2_14,
    CBaseDCTOutputFormatterYUV_FLOAT, COptDCTOutputFormatter_YUV_FLOAT,
    CBaseDCTOutputFormatterYUV_FLOAT_10BitIn, COptDCTOutputFormatter_YUV_FLOAT_10BitIn,
    CBaseDCTRGBOutputFormatter_YUV_FLOAT, COptDCTRGBOutputFormatter_YUV_FLOAT,
    CBaseOutputFormatter_YUV_10Bit_2_8, COptOutputFormatter_YUV_10Bit_2_8,
    CBaseOutputFormatter_YUV_10Bit_2_8_10BitIn, COptOutputFormatter_YUV_10Bit_2_8_10BitIn,
    CBaseDCTRGBOutputFormatter_YUV_10Bit_2_8, COptDCTRGBOutputFormatter_YUV_10Bit_2_8,
    CBaseDCTOutputFormatterYUV_V210, COptDCTOutputFormatterYUV_V210,
    CBaseDCTOutputFormatterYUV_V210_10BitIn, COptDCTOutputFormatterYUV_V210_10BitIn,
    CBaseDCTRGBOutputFormatter_YUV_V210, COptDCTRGBOutputFormatter_YUV_V210,
    // Output, RGB.
    CBaseDCTOutputFormatter_RGB_UCHAR, COptDCTOutputFormatter_RGB_UCHAR,
    CBaseDCTOutputFormatter_RGB_UCHAR_10BitIn, COptDCTOutputFormatter_RGB_UCHAR_10BitIn,
    CBaseDCTRGBOutputFormatter_RGB_UCHAR, COptDCTRGBOutputFormatter_RGB_UCHAR,
    CBaseDCTOutputFormatter_RGB_SHORT, COptDCTOutputFormatter_RGB_SHORT,
    CBaseDCTOutputFormatter_RGB_SHORT_10BitIn, COptDCTOutputFormatter_RGB_SHORT_10BitIn,
    CBaseDCTRGBOutputFormatter_RGB_SHORT, COptDCTRGBOutputFormatter_RGB_SHORT,
    CBaseDCTOutputFormatter_RGB_USHORT_10_6, COptDCTOutputFormatter_RGB_USHORT_10_6,
    CBaseDCTOutputFormatter_RGB_USHORT_10_6_10BitIn, COptDCTOutputFormatter_RGB_USHORT_10_6_10BitIn,
    CBaseDCTRGBOutputFormatter_RGB_USHORT_10_6, COptDCTRGBOutputFormatter_RGB_USHORT_10_6,
    BaseOutputFormatter_RGB_USHORT_2_14, OptOutputFormatter_RGB_USHORT_2_14,
    BaseOutputFormatter_RGB_USHORT_2_14_10BitIn, OptOutputFormatter_RGB_USHORT_2_14_10BitIn,
    CBaseDCTRGBOutputFormatter_RGB_USHORT_2_14, COptDCTRGBOutputFormatter_RGB_USHORT_2_14,
    // Input, YCbCr.
    CBaseDCTInputFormatter_YUV_UCHAR, COptDCTInputFormatter_YUV_UCHAR,
    CBaseDCTInputFormatter_YUV_USHORT_10_6, COptDCTInputFormatter_YUV_USHORT_10_6,
    CBaseInputFormatterYUV_Short_2_14, COptInputFormatter_YUV_USHORT_2_14,
    CBaseDCTInputFormatter_YUV_FLOAT, COptDCTInputFormatter_YUV_FLOAT,
    CBaseInputFormatterYUV_10_2_8, COptInputFormatter_YUV_10Bit_2_8,
    CBaseInputFormatterYUV_V210, COptDCTInputFormatter_YUV_V210,
    // Input, RGB.
    CBaseDCTInputFormatter_RGB_UCHAR, COptDCTInputFormatter_RGB_UCHAR,
    CBaseDCTInputFormatter_RGB_USHORT_10_6, COptDCTInputFormatter_RGB_USHORT_10_6,
    CBaseDCTInputFormatter_RGB_USHORT_2_14, COptDCTInputFormatter_RGB_USHORT_2_14,
    CBaseDCTInputFormatter_RGB_SHORT, COptDCTInputFormatter_RGB_SHORT,
    CBaseDCTRGBInputFormatter_RGB_UCHAR, COptDCTRGBInputFormatter_RGB_UCHAR,
    CBaseDCTRGBInputFormatter_RGB_USHORT_10_6, COptDCTRGBInputFormatter_RGB_USHORT_10_6,
    CBaseDCTRGBInputFormatter_RGB_USHORT_2_14, COptDCTRGBInputFormatter_RGB_USHORT_2_14,
    CBaseDCTRGBInputFormatter_RGB_SHORT, COPtDCTRGBInputFormatter_RGB_SHORT,
    kCount
};

// The class each factory picks for a key, following the factories' test order
// (kNone where the answer is no formatter).
FormatterClassId SelectInputFormatterClass(const FormatterOptions& options, uint32_t layout,
                                           uint32_t family);
FormatterClassId SelectOutputFormatterClass(const FormatterOptions& options, uint32_t layout,
                                            uint32_t resolutionDivisor, uint32_t tenBitIn,
                                            uint32_t family);
// Class name as text ("COptDCTOutputFormatter_YUV_UCHAR"); "" for kNone.
const char* FormatterClassName(FormatterClassId id);
// True when the class is built into this program (the factory can construct it).
bool FormatterClassAvailable(FormatterClassId id);

// New formatter (ready 0; run Initialize first), owned by the caller; null when no class
// fits or the class cannot serve the key, the options pointer is null or memory is exhausted.
CDCTInputFormatter* CreateInputFormatter(const FormatterOptions* options, uint32_t layout, uint32_t family);
CDCTOutputFormatter* CreateOutputFormatter(const FormatterOptions* options, uint32_t layout,
                                           uint32_t resolutionDivisor, uint32_t tenBitIn,
                                           uint32_t family);

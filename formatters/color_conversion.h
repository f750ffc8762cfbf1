// Rec.601 <-> Rec.709 YCbCr conversion members embedded in the YCbCr output formatters.
// Direction by the member's colorFamily: 8 converts Rec.601 to Rec.709, 4 the reverse;
// any other family only masks and clamps. The owner's Initialize gives the member its
// format with Formatter::SetFormat.
#pragma once

#include <cstdint>

#include "formatters/formatter.h"

// Coefficients: luma pair in units of 2^-17, chroma rows in 2^-18, applied to centred chroma.
struct ColorConversionCoefficients {
    int32_t sign;     // +1 (601 -> 709), -1 (709 -> 601), 0 (no conversion)
    int32_t k1, k2;   // luma: t = (k1 Cb' + k2 Cr' + 2^16) >> 17
    int32_t k3, k4;   // Cb:   u = (k3 Cb' + k4 Cr' + 2^17) >> 18
    int32_t k5, k6;   // Cr:   v = (k5 Cb' + k6 Cr' + 2^17) >> 18
};
ColorConversionCoefficients ColorConversionCoefficientsFor(uint32_t colorFamily);

// Portable member.
class BaseColorConversion : public Formatter {
public:
    BaseColorConversion() = default;
    ~BaseColorConversion() override = default;
    // Slot 1: does nothing; no caller.
    virtual void Reserved() {}

    // One line of 10-bit 4:2:2 samples (frameWidth luma, half as many of each chroma);
    // inputs reduced to their low 12 bits, results clamped to 0..1023.
    // Returns 1 (nothing converted) when a pointer is null, else 0.
    int ConvertColorSpaceLines10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr,
                                 uint16_t* yOut, uint16_t* cbOut, uint16_t* crOut) const;
    // Portable twins of the OptColorConversion block and 8-bit line routines (same results).
    void ConvertColorSpaceBlocks(const int16_t* src, int16_t* dst, uint16_t count,
                                 const BlockPlacementRecord* record) const;
    void ConvertColorSpaceLines8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                 uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) const;
};

// SIMD member.
class OptColorConversion : public Formatter {
public:
    OptColorConversion() = default;
    ~OptColorConversion() override = default;

    // Converts `count` macroblocks of decoded samples (value x 64, signed: negative chroma
    // is kept negative) located through blockSlots; each sample is taken >> 4 (10-bit scale)
    // and written back << 4. Callers pass the sample area as both src and dst.
    // Null pointers: nothing.
    void ConvertColorSpaceBlocks(const int16_t* src, int16_t* dst, uint16_t count,
                                 const BlockPlacementRecord* record) const;
    // SIMD twin of BaseColorConversion::ConvertColorSpaceLines10; null pointers: nothing.
    void ConvertColorSpaceLines10(const uint16_t* y, const uint16_t* cb, const uint16_t* cr,
                                  uint16_t* yOut, uint16_t* cbOut, uint16_t* crOut) const;
    // One line of 8-bit 4:2:2 samples, chroma centred on 128, clamp 0..255.
    // Reads and writes exactly frameWidth luma and frameWidth / 2 chroma samples.
    // Null pointers: nothing.
    void ConvertColorSpaceLines8(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                 uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) const;
};

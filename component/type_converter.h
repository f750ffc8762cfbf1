// Converts pixel buffers between host component types, and 8-bit 4:2:2 YCbCr to RGB with
// alpha. The owner sets the six format fields directly before converting.
#pragma once

#include <cstdint>

#include "host/zmk_types.h"

class ComponentTypeConverter {
public:
    ComponentTypeConverter() = default;
    ComponentTypeConverter(const ComponentTypeConverter&) = default;
    ComponentTypeConverter& operator=(const ComponentTypeConverter&) = default;
    virtual ~ComponentTypeConverter() = default;

    // 0 done; 1 a null pointer, a zero size, a zero width or an odd width where lines are
    // used; 3 a type pair it does not convert; 11 a colour order other than 2 for the 10-bit
    // packed type; 16 a field order it does not know for type 64 input; 128 a buffer too small.
    CodecResult Convert(const uint8_t* source, uint32_t sourceBytes, uint8_t* destination,
                        uint32_t destinationBytes, uint8_t toRgb);
    // 2.14 fixed point to 8-bit, from the stored buffers.
    CodecResult FixedToByte();
    // Packs pixels (even count) of 8-bit 4:2:2 into 10-bit packed words.
    static void PackLine(const uint8_t* source, uint8_t* destination, uint32_t pixels);

    const uint8_t* source = nullptr;
    uint32_t sourceBytes = 0;
    uint8_t* destination = nullptr;
    uint32_t destinationBytes = 0;
    uint32_t sourceType = 0;
    uint32_t destinationType = 0;
    uint32_t colorSpace = 0;
    uint32_t colorComponentOrder = 0;
    uint32_t bufferFieldOrder = 0;
    uint32_t width = 0;

private:
    CodecResult ByteToFixed();
    CodecResult YCbCrToRgb();
};

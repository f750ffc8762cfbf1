// Test model of the YCbCr layouts beyond 8 bits (10 bits in 16, 2.14, float, 8+2, V210) for the
// line operations' tests: the layouts' factory codes, and the 2.14 words and floats of a
// 16-bit video-range operand x written from their definitions.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formatters/formatter_factory.h"

namespace widemodel {

enum class Layout { k10_6, k2_14, kFloat, k28, kV210 };
inline constexpr Layout kLayouts[] = {Layout::k10_6, Layout::k2_14, Layout::kFloat, Layout::k28, Layout::kV210};

inline uint32_t CodeOf(Layout l) {
    switch (l) {
    case Layout::k10_6: return kLayoutUShort10_6;
    case Layout::k2_14: return kLayoutUShort2_14;
    case Layout::kFloat: return kLayoutFloat;
    case Layout::k28: return kLayout10Bit_2_8;
    default: return kLayoutV210;
    }
}
inline const char* NameOf(Layout l) {
    static const char* const kNames[] = {"10_6", "2.14", "float", "8+2", "V210"};
    return kNames[static_cast<int>(l)];
}

// floor((1197 x - 4900743) / 4096) and floor((37449 x - 1227067392) / 131072).
inline int Luma214(int64_t x) { return static_cast<int>((x * 1197 - 4900743) >> 12); }
inline int Chroma214(int64_t x) { return static_cast<int>((x * 37449 - 1227067392) >> 17); }
// (x - 4096) and (x - 32768) as floats times the floats nearest 1 / 56064 and 1 / 57344.
inline float LumaF(int x) { return static_cast<float>(x - 4096) * std::bit_cast<float>(0x3795A025u); }
inline float ChromaF(int x) { return static_cast<float>(x - 32768) * std::bit_cast<float>(0x37924925u); }

// Signed 16-bit word i and float i of a byte vector.
inline int Word(const std::vector<uint8_t>& v, size_t i) {
    int16_t w;
    std::memcpy(&w, v.data() + 2 * i, 2);
    return w;
}
inline float Float(const std::vector<uint8_t>& v, size_t i) {
    float f;
    std::memcpy(&f, v.data() + 4 * i, 4);
    return f;
}

}  // namespace widemodel

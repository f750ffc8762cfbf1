// 16-bit YCbCr input formatters (10 bits in 16, 2.14): the layouts' words on the shared
// block and line readers, portable and SSE2.
#include "formatters/yuv16/yuv16_input.h"

#include <emmintrin.h>

#include "formatters/yuv16/yuv16_classes.h"

namespace yuv16 {

// The 10-in-16 word is the operand.
struct Operand10_6 {
    static uint16_t Luma(uint16_t w) { return w; }
    static uint16_t Chroma(uint16_t w) { return w; }
    static __m128i LumaSimd(__m128i w) { return w; }
    static __m128i ChromaSimd(__m128i w) { return w; }
};
struct Input10_6 : Words16<Operand10_6> {};

// The 2.14 word back on the operand scale.
struct Operand2_14 {
    static uint16_t Luma(uint16_t w) { return LumaOperandOf2_14(static_cast<int16_t>(w)); }
    static uint16_t Chroma(uint16_t w) { return ChromaOperandOf2_14(static_cast<int16_t>(w)); }
    static __m128i LumaSimd(__m128i w) { return LumaOperandOf2_14(w); }
    static __m128i ChromaSimd(__m128i w) { return ChromaOperandOf2_14(w); }
};
struct Input2_14 : Words16<Operand2_14> {};

template class InputFormatter<Input10_6, Form::kPortable>;
template class InputFormatter<Input10_6, Form::kSimd>;
template class InputFormatter<Input2_14, Form::kPortable>;
template class InputFormatter<Input2_14, Form::kSimd>;

}  // namespace yuv16

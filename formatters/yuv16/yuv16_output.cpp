// 16-bit YCbCr output formatters (10 bits in 16, 2.14): the layouts' elements on the shared
// block and line writers, portable and SSE2.
#include "formatters/yuv16/yuv16_output.h"

#include <emmintrin.h>

#include "formatters/yuv16/yuv16_classes.h"

namespace yuv16 {

// ---- 10 bits in 16: the operand itself ------------------------------------------------------

struct Words10_6Simd : WordVectors {
    static __m128i Luma(__m128i s) { return OperandSimd(s); }
    static __m128i Chroma(__m128i s) { return OperandSimd(s); }
    // The shift makes v x 256 and limits nothing, while the scalar GroupLuma of Words10_6 clamps v
    // to 1..254: the two give the same word only for v already in that range.
    static __m128i GroupLuma(__m128i v) { return _mm_slli_epi16(v, 8); }
    static __m128i GroupChroma(__m128i v) { return _mm_slli_epi16(v, 8); }
};

struct Words10_6 : SimdRows<Words10_6Simd> {
    using Element = uint16_t;
    static constexpr uint8_t kElementBytes = 2;
    static uint16_t Luma(int16_t s) { return Operand(s); }
    static uint16_t Chroma(int16_t s) { return Operand(s); }
    // The limit works on the finished operand 4 s, not on the sample: s = 0 gives 0 and then 256,
    // s = 16383 gives 65532 and then 65279.
    static uint16_t LumaLimited(int16_t s) { return LimitOperand(Operand(s)); }
    static uint16_t ChromaLimited(int16_t s) { return LimitOperand(Operand(s)); }
    static uint16_t LineLuma(uint8_t v) { return static_cast<uint16_t>(v << 8); }
    static uint16_t LineChroma(uint8_t v) { return static_cast<uint16_t>(v << 8); }
    static uint16_t LineTailLuma(uint8_t v) { return LineLuma(v); }
    static uint16_t LineTailChroma(uint8_t v) { return LineLuma(v); }
    // Clamps the 8-bit value before widening it, so 255 becomes 254 x 256 = 65024, not the 65279
    // that LimitOperand would make of 65280.
    static uint16_t GroupLuma(uint8_t v) { return LineLuma(Clamp1To254(v)); }
    static uint16_t GroupChroma(uint8_t v) { return LineLuma(Clamp1To254(v)); }
};

// ---- 2.14: one multiplication, offset and shift of the operand ----------------------------------

struct Words2_14Simd : WordVectors {
    static __m128i Luma(__m128i s) { return LumaTo2_14Half(HalfOperandSimd(s)); }
    static __m128i Chroma(__m128i s) { return ChromaTo2_14Half(HalfOperandSimd(s)); }
    // v x 128 is half the operand v x 256, the scale LumaTo2_14Half takes. Even v = 255 gives
    // 32640, which stays positive in a signed 16-bit lane.
    static __m128i GroupLuma(__m128i v) { return LumaTo2_14Half(_mm_slli_epi16(v, 7)); }
    static __m128i GroupChroma(__m128i v) { return ChromaTo2_14Half(_mm_slli_epi16(v, 7)); }
};

struct Words2_14 : SimdRows<Words2_14Simd> {
    using Element = int16_t;
    static constexpr uint8_t kElementBytes = 2;
    static int16_t Luma(int16_t s) { return LumaTo2_14(Operand(s)); }
    static int16_t Chroma(int16_t s) { return ChromaTo2_14(Operand(s)); }
    static int16_t LumaLimited(int16_t s) { return LumaTo2_14(2u * HalfOperandLimited(s)); }
    static int16_t ChromaLimited(int16_t s) { return ChromaTo2_14(2u * HalfOperandLimited(s)); }
    static int16_t LineLuma(uint8_t v) { return LumaTo2_14(v * 256u); }
    static int16_t LineChroma(uint8_t v) { return ChromaTo2_14(v * 256u); }
    // Unlike LineLuma, the tail limits the operand: 0 becomes 256 and 255 becomes 65279, while 16
    // still gives operand 4096 and so luma 0.
    static int16_t LineTailLuma(uint8_t v) { return LumaTo2_14(LimitOperand(v * 256u)); }
    static int16_t LineTailChroma(uint8_t v) { return ChromaTo2_14(LimitOperand(v * 256u)); }
    static int16_t GroupLuma(uint8_t v) { return LineLuma(Clamp1To254(v)); }
    static int16_t GroupChroma(uint8_t v) { return LineChroma(Clamp1To254(v)); }
};

// The header only forward-declares the element policies, so the class template is instantiated
// here, where they are complete. A new layout or form needs its own line, or its classes will not
// link.
template class OutputFormatter<Words10_6, Form::kPortable, BaseColorConversion>;
template class OutputFormatter<Words10_6, Form::kSimd, OptColorConversion>;
template class OutputFormatter<Words2_14, Form::kPortable, BaseColorConversion>;
template class OutputFormatter<Words2_14, Form::kSimd, OptColorConversion>;

}  // namespace yuv16

// Float YCbCr output formatters: the layout's elements on the shared block and line writers,
// portable and SSE2 (the same floats in both forms).
#include <emmintrin.h>

#include "formatters/simd_helpers.h"
#include "formatters/yuv16/yuv16_classes.h"
#include "formatters/yuv16/yuv16_float.h"
#include "formatters/yuv16/yuv16_float_samples.h"

namespace yuv16 {

// Vector pieces: eight operands to two vectors of four floats.
struct FloatVectors {
    using Vector = Floats8;
    static constexpr size_t kPairBytes = 16;
    static constexpr bool kLimitGroups = false;
    // Operands 4 s of eight decoded samples (s saturated to 0..16383).
    static __m128i Operands(__m128i s) { return _mm_slli_epi16(chromaprep::ClampSample14(s), 2); }
    static Floats8 Luma(__m128i s) { return LumaFloats8(Operands(s)); }
    static Floats8 Chroma(__m128i s) { return ChromaFloats8(Operands(s)); }
    static Floats8 GroupLuma(__m128i v) { return LumaFloats8(_mm_slli_epi16(v, 8)); }
    static Floats8 GroupChroma(__m128i v) { return ChromaFloats8(_mm_slli_epi16(v, 8)); }
    template <bool kChromaFirst>
    static void Store(const Floats8& ya, const Floats8& yb, const Floats8& cb, const Floats8& cr, uint8_t* out,
                      int pairs) {
        StoreFloatPairs<kChromaFirst>(ya.lo, ya.hi, cb.lo, cr.lo, out, pairs < 4 ? pairs : 4);
        if (pairs == 8) StoreFloatPairs<kChromaFirst>(yb.lo, yb.hi, cb.hi, cr.hi, out + 64);
    }
};

struct FloatElements : SimdRows<FloatVectors> {
    using Element = float;
    static constexpr uint8_t kElementBytes = 4;
    // One element conversion for blocks and lines: the float of an operand.
    static float Luma(int16_t s) { return LumaFloat(Operand(s)); }
    static float Chroma(int16_t s) { return ChromaFloat(Operand(s)); }
    static float LumaLimited(int16_t s) { return Luma(s); }
    static float ChromaLimited(int16_t s) { return Chroma(s); }
    static float LineLuma(uint8_t v) { return LumaFloat(v * 256u); }
    static float LineChroma(uint8_t v) { return ChromaFloat(v * 256u); }
    static float LineTailLuma(uint8_t v) { return LineLuma(v); }
    static float LineTailChroma(uint8_t v) { return LineChroma(v); }
    static float GroupLuma(uint8_t v) { return LineLuma(v); }
    static float GroupChroma(uint8_t v) { return LineChroma(v); }
};

template class OutputFormatter<FloatElements, Form::kPortable, BaseColorConversion>;
template class OutputFormatter<FloatElements, Form::kSimd, OptColorConversion>;

}  // namespace yuv16

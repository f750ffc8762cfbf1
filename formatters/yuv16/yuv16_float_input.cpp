// Float YCbCr input formatters: the layout's floats on the shared block and line readers,
// portable and SSE2 (the same operands in both forms).
#include <emmintrin.h>

#include "formatters/yuv16/yuv16_classes.h"
#include "formatters/yuv16/yuv16_float.h"
#include "formatters/yuv16/yuv16_float_samples.h"

namespace yuv16 {

struct FloatInput {
    static constexpr ptrdiff_t kElementBytes = 4;
    static int16_t Luma(const uint8_t* p, const OperandRule& rule) { return rule.Luma(LumaOperandOfFloat(LoadFloat(p))); }
    static int16_t Chroma(const uint8_t* p, const OperandRule& rule) {
        return rule.Chroma(ChromaOperandOfFloat(LoadFloat(p)));
    }
    // Sixteen pixels (eight pairs, 128 bytes): each pair's four floats with their own
    // constants, then split as 16-bit words.
    static inputwalk::LineGroup Group(const uint8_t* p, const OperandRuleSimd& rule, bool chromaFirst) {
        const float y = kFloatLumaRange, c = kFloatChromaRange;
        const float yb = static_cast<float>(kFloatLumaBase) + 0.5f, cb = static_cast<float>(kFloatChromaBase) + 0.5f;
        // _mm_set_ps lists lanes 3..0: lanes Y0 Cb Y1 Cr (order 1) or Cb Y0 Cr Y1.
        const __m128 range = chromaFirst ? _mm_set_ps(y, c, y, c) : _mm_set_ps(c, y, c, y);
        const __m128 base = chromaFirst ? _mm_set_ps(yb, cb, yb, cb) : _mm_set_ps(cb, yb, cb, yb);
        auto pairs = [&](int k) {  // pairs 2k and 2k + 1
            const float* f = reinterpret_cast<const float*>(p + 32 * k);
            return OperandsOfFloats(_mm_loadu_ps(f), _mm_loadu_ps(f + 4), range, base);
        };
        const PairWords w = SplitPairs16(pairs(0), pairs(1), pairs(2), pairs(3), chromaFirst);
        return {rule.Luma(w.ya), rule.Luma(w.yb), rule.Chroma(w.cb), rule.Chroma(w.cr)};
    }
};

template class InputFormatter<FloatInput, Form::kPortable>;
template class InputFormatter<FloatInput, Form::kSimd>;

}  // namespace yuv16

// SSE2 line functions of the RGB `_10BitIn` classes (formatters/ten_bit_lines.h): the RGB
// families' 16-pixel core (rgbsimd::Convert16Pixels) on 10-bit words, Y16 = y << 6 and
// chroma (c << 6) - 32768 (each word saturated to 1023 first), with the family's store.
//
// Pixels are converted in groups of 16 that share 8 chroma samples: pixel 2i + 1 takes the
// floor mean of the terms of samples i and i + 1, pixel 15 of a group the terms of sample 7
// alone. A last partial group follows the same rule on a scratch group whose chroma past the
// line's last sample repeats it (so a pair whose next sample lies past the line keeps its
// own); nothing past the line's words is read, nothing past pixel pixels - 1 written.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/rgb_convert_simd.h"
#include "formatters/simd_helpers.h"
#include "formatters/ten_bit_lines.h"

namespace tenbitsimd {

// Eight words at p (unaligned), saturated to 1023.
[[gnu::always_inline]] inline __m128i Load10(const uint8_t* p) {
    return simd::MinU16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                        _mm_set1_epi16(static_cast<short>(tenbitlines::kMaxSample)));
}

// The 16-bit chroma value of the vertical mean of two 10-bit samples a and b.
struct MeanExact {  // 32 (a + b): the mean at 16-bit scale, keeping its half step
    [[gnu::always_inline]] __m128i operator()(__m128i a, __m128i b) const {
        return _mm_slli_epi16(_mm_add_epi16(a, b), 5);
    }
};
struct MeanRounded {  // ((a + b + 1) >> 1) << 6: the mean rounded half up at 10 bits
    [[gnu::always_inline]] __m128i operator()(__m128i a, __m128i b) const {
        return _mm_slli_epi16(_mm_avg_epu16(a, b), 6);
    }
};

namespace detail {

// One group: 16 luma words at y, 8 chroma words at cb and cr (and at cbB, crB when kMean).
template <bool kMean, class Mean, class Store>
[[gnu::always_inline]] inline void Group(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* cbB,
                                         const uint8_t* crB, const rgbsimd::MatrixLanes& m, uint8_t* out) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    auto chroma = [&](const uint8_t* a, const uint8_t* b) {
        __m128i c16;
        if constexpr (kMean) c16 = Mean{}(Load10(a), Load10(b));
        else c16 = _mm_slli_epi16(Load10(a), 6);
        return _mm_xor_si128(c16, bias);
    };
    const __m128i yLeft = _mm_slli_epi16(Load10(y), 6), yRight = _mm_slli_epi16(Load10(y + 16), 6);
    Store{}(rgbsimd::Convert16Pixels(yLeft, yRight, rgbsimd::TermsOf(chroma(cb, cbB), chroma(cr, crB), m)), out);
}

template <bool kMean, class Mean, class Store>
void LineOf(const tenbitlines::LineInput& in, const rgbsimd::MatrixLanes& m, uint8_t* out) {
    constexpr size_t kGroupBytes = 16 * Store::kPixelBytes;
    const uint32_t groups = in.pixels / 16;
    for (uint32_t g = 0; g < groups; ++g) {
        const size_t c = 16 * static_cast<size_t>(g);
        Group<kMean, Mean, Store>(in.y + 2 * c, in.cb + c, in.cr + c, kMean ? in.cbB + c : nullptr,
                                  kMean ? in.crB + c : nullptr, m, out + kGroupBytes * g);
    }
    const size_t done = 16 * static_cast<size_t>(groups), rest = in.pixels - done;
    if (rest == 0) return;
    // The last partial group through scratch words: luma past the line 0, chroma past the
    // line's last sample repeating it.
    const size_t samples = (rest + 1) / 2;
    alignas(16) uint8_t ys[32] = {};
    alignas(16) uint8_t cs[4][16];
    const uint8_t* from[4] = {in.cb, in.cr, in.cbB, in.crB};
    std::memcpy(ys, in.y + 2 * done, 2 * rest);
    for (int k = 0; k < (kMean ? 4 : 2); ++k) {
        std::memcpy(cs[k], from[k] + done, 2 * samples);
        for (size_t i = samples; i < 8; ++i) std::memcpy(cs[k] + 2 * i, cs[k] + 2 * (samples - 1), 2);
    }
    alignas(16) uint8_t pixels[kGroupBytes];
    Group<kMean, Mean, Store>(ys, cs[0], cs[1], cs[2], cs[3], m, pixels);
    std::memcpy(out + done * Store::kPixelBytes, pixels, rest * Store::kPixelBytes);
}

}  // namespace detail

// The line function of a family: `Mean` the vertical chroma mean of the 4:2:0 rows, `Store`
// the 16-pixel store (store(const RgbLanes&, out), Store::kPixelBytes a pixel).
template <class Mean, class Store>
void Line(const tenbitlines::LineInput& in, const tenbitlines::Matrix10& m, uint8_t* out) {
    if (in.cbB != nullptr) detail::LineOf<true, Mean, Store>(in, m.lanes, out);
    else detail::LineOf<false, Mean, Store>(in, m.lanes, out);
}

// The line functions of a family for an order code: Store<true> A R G B (order 4),
// Store<false> B G R A (order 8); none for other orders.
template <class Mean, template <bool> class Store>
tenbitlines::LineWriters Writers(uint32_t orderCode) {
    if (orderCode == 4) return {Line<Mean, Store<true>>, Line<Mean, Store<true>>};
    if (orderCode == 8) return {Line<Mean, Store<false>>, Line<Mean, Store<false>>};
    return {};
}

}  // namespace tenbitsimd

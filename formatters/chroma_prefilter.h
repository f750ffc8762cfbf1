// The 4:1:1 chroma pre-filter of the encoder, one definition for the whole-frame pass of the
// engine and the 8-bit input formatters that filter as they read: the chroma of each even
// pixel pair p of a line becomes (9 (s(p-2) + s(p+2)) + 32 (s(p-1) + s(p+1)) + 46 s(p) + 64)
// >> 7, at most 255, over the unfiltered samples s of its component; past the line's ends the
// nearest pair stands in. Odd pairs keep their chroma.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace prefilter {

// One output from the five taps (byte samples).
inline int32_t Taps(int32_t m2, int32_t m1, int32_t z, int32_t p1, int32_t p2) {
    const int32_t v = (9 * (m2 + p2) + 32 * (m1 + p1) + 46 * z + 64) >> 7;
    return v < 255 ? v : 255;
}

// The weights 9 and 46 of the vector taps, hidden from the compiler, which would otherwise
// trade each multiply for a chain of shifts and adds. Made once ahead of a loop of taps, they
// stay in registers.
struct TapWeights {
    __m128i nine = _mm_set1_epi16(9), fortySix = _mm_set1_epi16(46);
    TapWeights() { __asm__("" : "+x"(nine), "+x"(fortySix)); }
};

// Eight outputs at once: even-pair samples at p - 2, p, p + 2 and odd-pair samples at p - 1,
// p + 1 (16-bit lanes holding bytes). The weights sum to 128, so the sums stay below 2^15 and
// every output is at most 255 without a limit.
inline __m128i Taps(__m128i m2, __m128i m1, __m128i z, __m128i p1, __m128i p2, const TapWeights& w) {
    __m128i sum = _mm_mullo_epi16(_mm_add_epi16(m2, p2), w.nine);
    sum = _mm_add_epi16(sum, _mm_slli_epi16(_mm_add_epi16(m1, p1), 5));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(z, w.fortySix));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(64));
    return _mm_srli_epi16(sum, 7);
}
inline __m128i Taps(__m128i m2, __m128i m1, __m128i z, __m128i p1, __m128i p2) {
    return Taps(m2, m1, z, p1, p2, TapWeights{});
}

}  // namespace prefilter

// SSE2 RGB-domain input formatters: twelve blocks of R, G and B a macroblock, sixteen pixels a
// row at a time, every component on a 10-bit scale (limited to 0..1023, less 512) whatever
// the coding depth. Three-component pixels are first spread to four-component ones, so one
// channel split serves every order.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/input_walk.h"
#include "formatters/rgbin/rgb_domain_input.h"
#include "formatters/rgbin/rgb_input_plan.h"
#include "formatters/rgbin/rgb_simd.h"

namespace {

using namespace rgbinsimd;

// ---- Three-component pixels to four-component ones -------------------------------------------

// The three-byte pixels k = 0..3 in bytes 0-11 of x to bytes 4k + kLead .. 4k + kLead + 2.
template <int kLead>
inline __m128i SpreadBytes(__m128i x) {
    const int m = static_cast<int>(0x00FFFFFFu << (8 * kLead));
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_slli_si128(x, kLead), _mm_setr_epi32(m, 0, 0, 0)),
                                     _mm_and_si128(_mm_slli_si128(x, kLead + 1), _mm_setr_epi32(0, m, 0, 0))),
                        _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, kLead + 2), _mm_setr_epi32(0, 0, m, 0)),
                                     _mm_and_si128(_mm_slli_si128(x, kLead + 3), _mm_setr_epi32(0, 0, 0, m))));
}
// The three-word pixels k = 0, 1 in words 0-5 of x to words 4k + kLead .. 4k + kLead + 2.
template <int kLead>
inline __m128i SpreadWords(__m128i x) {
    const __m128i first =
        kLead == 0 ? _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0) : _mm_setr_epi16(0, -1, -1, -1, 0, 0, 0, 0);
    const __m128i second = _mm_slli_si128(first, 8);
    return _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2 * kLead), first),
                        _mm_and_si128(_mm_slli_si128(x, 2 * kLead + 2), second));
}

// Sixteen pixels of `kComponents` components at p (exactly the bytes they hold are read).
// kLead 1 spreads R G B to [0 R G B] (read as A R G B), 0 spreads B G R to [B G R 0].
template <int kComponents, int kLead>
inline Segment LoadBytes(const uint8_t* p, bool argb) {
    if constexpr (kComponents == 4) {
        return Rgb8Layout::LoadSegment(p, argb);
    } else {
        // Four pixels (12 bytes) a register; the last 12 bytes from the load ending the 48.
        return Rgb8Layout::FromPixels(SpreadBytes<kLead>(Load(p)), SpreadBytes<kLead>(Load(p + 12)),
                                      SpreadBytes<kLead>(Load(p + 24)),
                                      SpreadBytes<kLead>(_mm_srli_si128(Load(p + 32), 4)), argb);
    }
}
template <int kComponents, int kLead>
inline Segment LoadWordPixels(const uint8_t* p, bool argb) {
    if constexpr (kComponents == 4) {
        return LoadWords(p, argb);
    } else {
        // Two pixels (12 bytes) a register; the last 12 bytes from the load ending the 96.
        __m128i v[8];
        for (int k = 0; k < 7; ++k) v[k] = SpreadWords<kLead>(Load(p + 12 * k));
        v[7] = SpreadWords<kLead>(_mm_srli_si128(Load(p + 80), 4));
        Segment s;
        AssignRgb(Transpose16(v[0], v[1], v[2], v[3]), Transpose16(v[4], v[5], v[6], v[7]), argb, s);
        return s;
    }
}

// ---- Layouts: the raw segment and its 10-bit scale ---------------------------------------------

// 8-bit c, loaded as c x 256: 4c.
struct Rgb8Domain {
    static constexpr ptrdiff_t kElementBytes = 1;
    template <int kComponents, int kLead>
    static Segment Load(const uint8_t* p, bool argb) {
        return LoadBytes<kComponents, kLead>(p, argb);
    }
    static __m128i Scale(__m128i x) { return _mm_srli_epi16(x, 6); }
};
// Full-scale 16-bit c: (255 c + 8192) >> 14 = (1020 c + 32768) >> 16, the high half of the
// product carried by the low half's top bit.
struct Rgb16Domain {
    static constexpr ptrdiff_t kElementBytes = 2;
    template <int kComponents, int kLead>
    static Segment Load(const uint8_t* p, bool argb) {
        return LoadWordPixels<kComponents, kLead>(p, argb);
    }
    static __m128i Scale(__m128i x) {
        const __m128i k = _mm_set1_epi16(1020);
        return _mm_add_epi16(_mm_mulhi_epu16(x, k), _mm_srli_epi16(_mm_mullo_epi16(x, k), 15));
    }
};
// Signed 2.14 s: widened to 0..65535, then >> 6.
struct Rgb214Domain {
    static constexpr ptrdiff_t kElementBytes = 2;
    template <int kComponents, int kLead>
    static Segment Load(const uint8_t* p, bool argb) {
        return LoadWordPixels<kComponents, kLead>(p, argb);
    }
    static __m128i Scale(__m128i x) { return _mm_srli_epi16(Rgb214Layout::Widen(x), 6); }
};
// 10 bits in 16: (c + 32) >> 6, as the rounded mean of c >> 5 and 0 (65535 gives 1024).
struct Rgb10In16Domain {
    static constexpr ptrdiff_t kElementBytes = 2;
    template <int kComponents, int kLead>
    static Segment Load(const uint8_t* p, bool argb) {
        return LoadWordPixels<kComponents, kLead>(p, argb);
    }
    static __m128i Scale(__m128i x) { return _mm_avg_epu16(_mm_srli_epi16(x, 5), _mm_setzero_si128()); }
};

template <class D, int kComponents, int kLead>
void GatherRows(const rgbin::DomainPlan& plan, const rgbin::DomainOrder& order, const uint8_t* source, int16_t* blocks,
                uint32_t count, const rgbin::FillRows& rows) {
    // Every scaled value lies in 0..1024.
    const __m128i top = _mm_set1_epi16(1023), centre = _mm_set1_epi16(512);
    auto store = [&](int16_t* p, __m128i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_sub_epi16(_mm_min_epi16(D::Scale(v), top), centre));
    };
    rgbin::WalkDomainRows(plan, source, blocks, count, rows.first, rows.second,
                          [&](const uint8_t* line, int16_t* const(&dest)[3][2]) {
                              const Segment s = D::template Load<kComponents, kLead>(line, order.argb);
                              for (int h = 0; h < 2; ++h) {
                                  store(dest[0][h], s.r[h]);
                                  store(dest[1][h], s.g[h]);
                                  store(dest[2][h], s.b[h]);
                              }
                          });
}

template <class D>
FormatterResult GatherDomainSimd(CDCTInputFormatter& f, const uint8_t* source, int16_t* blocks, uint32_t count,
                                 BlockPlacementRecord* record) {
    const rgbin::DomainOrder order = rgbin::DomainOrderFor(f.orderCode);
    if (!order.known) return kFormatterNotSupported;
    if (f.ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    f.componentsPerPixel = static_cast<uint8_t>(order.count);
    const rgbin::DomainPlan plan = rgbin::PlanDomain(f, order, D::kElementBytes);
    if (plan.refusal != kFormatterOk) return plan.refusal;

    const rgbin::FillRows rows = rgbin::FillRowsFor(f, *record);
    if (rows.fill) rgbin::FillDomainMacroblocks(blocks, count, static_cast<int16_t>(f.codingDepth == 10 ? 511 : 127));
    if (order.count == 4)
        GatherRows<D, 4, 0>(plan, order, source, blocks, count, rows);
    else if (order.argb)
        GatherRows<D, 3, 1>(plan, order, source, blocks, count, rows);
    else
        GatherRows<D, 3, 0>(plan, order, source, blocks, count, rows);
    return kFormatterOk;
}

}  // namespace

FormatterResult COptDCTRGBInputFormatter_RGB_UCHAR::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                 uint32_t count, BlockPlacementRecord* record) {
    return GatherDomainSimd<Rgb8Domain>(*this, source, blocks, count, record);
}
FormatterResult COptDCTRGBInputFormatter_RGB_UCHAR::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                BlockPlacementRecord*) {
    return kFormatterNotSupported;
}

FormatterResult COPtDCTRGBInputFormatter_RGB_SHORT::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                 uint32_t count, BlockPlacementRecord* record) {
    return GatherDomainSimd<Rgb16Domain>(*this, source, blocks, count, record);
}
FormatterResult COPtDCTRGBInputFormatter_RGB_SHORT::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                BlockPlacementRecord*) {
    return kFormatterNotSupported;
}

FormatterResult COptDCTRGBInputFormatter_RGB_USHORT_2_14::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                       uint32_t count, BlockPlacementRecord* record) {
    return GatherDomainSimd<Rgb214Domain>(*this, source, blocks, count, record);
}
FormatterResult COptDCTRGBInputFormatter_RGB_USHORT_2_14::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                      BlockPlacementRecord*) {
    return kFormatterNotSupported;
}

FormatterResult COptDCTRGBInputFormatter_RGB_USHORT_10_6::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                                       uint32_t count, BlockPlacementRecord* record) {
    return GatherDomainSimd<Rgb10In16Domain>(*this, source, blocks, count, record);
}
FormatterResult COptDCTRGBInputFormatter_RGB_USHORT_10_6::FormatLines(const uint8_t*, uint8_t*, uint32_t, uint32_t,
                                                                      BlockPlacementRecord*) {
    return kFormatterNotSupported;
}

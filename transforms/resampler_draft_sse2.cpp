// SSE2 Draft resampler: the phase-accumulator filter at its two fixed settings (3 to 4 with
// DraftPhaseTable4, 2 to 3 with DraftPhaseTable3; S, T, U, P = 4, 3, 2048, 8 or 3, 2, 2048, 8)
// over a fixed line width, byte for byte what the portable form gives at those settings;
// and the fixed 3-to-2 decimator.
//
// At those settings the k-th kept output of a line is one 8-tap sum over the samples
// newest-first from a known position, with a row that repeats every 3 (or 2) samples: the
// 3-to-4 pattern per 3 inputs is (row 2, newest 3g + 3), (row 1, 3g + 4), (row 0, 3g + 5),
// (row 3, 3g + 5); the 2-to-3 pattern per 2 inputs is (row 0, 2g + 3), (row 2, 2g + 3),
// (row 1, 2g + 4). Samples before the line stand as its first sample, after it as its last.
#include "transforms/resampler_draft.h"
#include "transforms/resampler_lines.h"
#include "transforms/resampler_simd.h"

using namespace resampler_detail;
using namespace resampler_simd;

namespace {

constexpr int32_t kWidth3to4 = 720;
constexpr int32_t kWidth2to3 = 640;
constexpr int32_t kTapLineEntries = kWidth3to4 + 16;

// The phase-table rows reversed, oldest tap first: lane l holds tap 7 - l.
struct ReversedRows {
    alignas(16) int16_t row[4][8];
};
template <int kRows>
constexpr ReversedRows Reverse(const DraftPhaseRows<kRows>& t) {
    ReversedRows r{};
    for (int i = 0; i < kRows; ++i)
        for (int l = 0; l < 8; ++l) r.row[i][l] = t.row[i][7 - l];
    return r;
}
constexpr ReversedRows kRows4 = Reverse(resampler_tables_detail::kDraftRows4);
constexpr ReversedRows kRows3 = Reverse(resampler_tables_detail::kDraftRows3);

inline __m128i Row(const ReversedRows& r, int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(r.row[i])); }

// q[j] = s[clamp(j - 7, 0, w - 1)] for j < w + 16: the 8-sample window ending at sample n
// (oldest first) is q[n .. n + 7].
void BuildTapLine(const uint8_t* s, int32_t w, int16_t* q) {
    for (int j = 0; j < 7; ++j) q[j] = s[0];
    int32_t i = 0;
    for (; i + 16 <= w; i += 16) {
        const __m128i v = LoadU(s + i);
        StoreU(q + 7 + i, _mm_unpacklo_epi8(v, _mm_setzero_si128()));
        StoreU(q + 15 + i, _mm_unpackhi_epi8(v, _mm_setzero_si128()));
    }
    for (; i < w; ++i) q[7 + i] = s[i];
    for (int32_t j = 7 + w; j < w + 16; ++j) q[j] = s[w - 1];
}

inline __m128i Tap8(const int16_t* window, __m128i row) { return _mm_madd_epi16(LoadU(window), row); }

// 3 to 4: `groups` groups of 3 inputs (a multiple of 4), 16 outputs per 4 groups.
void Filter3to4(const int16_t* q, int32_t groups, uint8_t* out) {
    const __m128i r0 = Row(kRows4, 0), r1 = Row(kRows4, 1), r2 = Row(kRows4, 2), r3 = Row(kRows4, 3);
    for (int32_t b = 0; b < groups; b += 4) {
        __m128i sums[4];
        for (int k = 0; k < 4; ++k) {
            const int16_t* w = q + 3 * (b + k) + 3;
            sums[k] = HorizontalSums4(Tap8(w, r2), Tap8(w + 1, r1), Tap8(w + 2, r0), Tap8(w + 2, r3));
        }
        StoreU(out + 4 * b, _mm_packus_epi16(RoundShiftPack<11>(sums[0], sums[1]), RoundShiftPack<11>(sums[2], sums[3])));
    }
}

// 2 to 3: `pairs` pairs of inputs (a multiple of 8), 24 outputs per 8 pairs.
void Filter2to3(const int16_t* q, int32_t pairs, uint8_t* out) {
    const __m128i r0 = Row(kRows3, 0), r1 = Row(kRows3, 1), r2 = Row(kRows3, 2);
    for (int32_t b = 0; b < pairs; b += 8) {
        __m128i m[24];
        for (int k = 0; k < 8; ++k) {
            const int16_t* w = q + 2 * (b + k) + 3;
            m[3 * k] = Tap8(w, r0);
            m[3 * k + 1] = Tap8(w, r2);
            m[3 * k + 2] = Tap8(w + 1, r1);
        }
        __m128i s[6];
        for (int i = 0; i < 6; ++i) s[i] = HorizontalSums4(m[4 * i], m[4 * i + 1], m[4 * i + 2], m[4 * i + 3]);
        uint8_t* o = out + 3 * b;
        StoreU(o, _mm_packus_epi16(RoundShiftPack<11>(s[0], s[1]), RoundShiftPack<11>(s[2], s[3])));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16),
                         _mm_packus_epi16(RoundShiftPack<11>(s[4], s[5]), _mm_setzero_si128()));
    }
}

}  // namespace

int32_t COptiDraftPolyLine::Process(void* source, void*, CDCTOutputFormatter* sink, ResampleRegion* region) {
    const int32_t checked = CheckProcessCall(source, region, sink == nullptr);
    if (checked != kResamplerOk) return checked;
    const bool threeToFour = filterKind == 1 || filterKind == 3;
    const int32_t W = (threeToFour ? kWidth3to4 : kWidth2to3) / (scaleFactor == 2 ? 1 : 2);
    if (srcWidth < W) return kResamplerRefused;
    destBase = region->destination;
    const ResampleRegion reg = *region;
    if (reg.lineCount <= 0) return kResamplerOk;
    if (reg.destination == nullptr) return kResamplerNullPointer;
    if (!RegionInSource(reg) || !DraftSinkReadsFit(*sink)) return kResamplerRefused;

    const uint8_t* const src = static_cast<const uint8_t*>(source);
    const int64_t pitch = DraftPitch(*this);
    uint8_t* const views[3] = {lumaLine, cbLine, crLine};
    alignas(16) int16_t q[kTapLineEntries];
    for (int32_t y = reg.firstLine; y < reg.firstLine + reg.lineCount; ++y) {
        for (int c = 0; c < 3; ++c) {
            const int32_t w = c == 0 ? W : W / 2;
            BuildTapLine(src + PlanarLineOffset(srcWidth, srcLines, c, y), w, q);
            if (threeToFour) Filter3to4(q, w / 3, views[c]);
            else Filter2to3(q, w / 2, views[c]);
        }
        const FormatterResult r = sink->FormatLines(lumaLine, cbLine, crLine, OffsetPointer(reg.destination, y * pitch),
                                                    static_cast<uint32_t>(y), 1, nullptr);
        if (r != kFormatterOk) return r;
    }
    return kResamplerOk;
}

int32_t COptiDraftPolyLine::FilterLine3Tap(const uint8_t* source, uint8_t* dest, int32_t mode) {
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t stride = mode == 1 ? 1 : 2;
    const int32_t outputs = mode == 1 ? 960 : 480;
    auto s = [&](int32_t i) { return static_cast<int16_t>(source[static_cast<size_t>(i) * stride]); };
    // Output 2k = 498 s[3k] + 1499 s[3k+1] + 51 s[3k+2], 2k + 1 = 51 s[3k+1] + 1499 s[3k+2] + 498 s[3k+3].
    const __m128i kAB = _mm_setr_epi16(498, 1499, 498, 1499, 498, 1499, 498, 1499);
    const __m128i kC0 = _mm_setr_epi16(51, 0, 51, 0, 51, 0, 51, 0);
    const __m128i kBC = _mm_setr_epi16(51, 1499, 51, 1499, 51, 1499, 51, 1499);
    const __m128i kD0 = _mm_setr_epi16(498, 0, 498, 0, 498, 0, 498, 0);
    const __m128i zero = _mm_setzero_si128();
    for (int32_t o = 0; o < outputs; o += 16) {
        alignas(16) int16_t a[8], b[8], c[8], d[8];
        for (int j = 0; j < 8; ++j) {
            const int32_t k = o / 2 + j;
            a[j] = s(3 * k);
            b[j] = s(3 * k + 1);
            c[j] = s(3 * k + 2);
            d[j] = s(3 * k + 3);
        }
        const __m128i A = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i B = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
        const __m128i C = _mm_load_si128(reinterpret_cast<const __m128i*>(c));
        const __m128i D = _mm_load_si128(reinterpret_cast<const __m128i*>(d));
        const __m128i evenLo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(A, B), kAB),
                                             _mm_madd_epi16(_mm_unpacklo_epi16(C, zero), kC0));
        const __m128i evenHi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(A, B), kAB),
                                             _mm_madd_epi16(_mm_unpackhi_epi16(C, zero), kC0));
        const __m128i oddLo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(B, C), kBC),
                                            _mm_madd_epi16(_mm_unpacklo_epi16(D, zero), kD0));
        const __m128i oddHi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(B, C), kBC),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(D, zero), kD0));
        const __m128i even = _mm_packus_epi16(RoundShiftPack<11>(evenLo, evenHi), zero);
        const __m128i odd = _mm_packus_epi16(RoundShiftPack<11>(oddLo, oddHi), zero);
        StoreU(dest + o, _mm_unpacklo_epi8(even, odd));
    }
    return kResamplerOk;
}

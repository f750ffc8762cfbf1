// SSE2 RGB line conversion (FormatLines of the COpt RGB input classes), sixteen pixels a
// step with the gatherers' loads and matrix at 16-bit scale (formatters/rgbin/rgb_simd.h):
//   word planes (planarSampleCode 2, 4:2:2): line pairs, each value reduced to the coding
//     depth, limited, less the level offset;
//   byte planes (planarSampleCode 1): four lines a step (A, B, A', B'), then a last pair;
//     4:2:2 chroma, or 4:2:0 planes (256, 512) whose chroma lines are the means (a + b + 1)
//     >> 1 of two lines' chroma before their bytes are formed.
// The layouts differ in how a value leaves 16-bit scale: the shift of the gatherers, or, where
// the full scale 65535 must land on 255 and 1020, (x - (x >> 8) + 128) >> 8 (of 4x for 10 bits).
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "formatters/input_lines.h"
#include "formatters/rgbin/rgb_input.h"
#include "formatters/rgbin/rgb_input_plan.h"
#include "formatters/rgbin/rgb_simd.h"

namespace {

using namespace rgbinsimd;

// ---- From 16-bit scale to samples -----------------------------------------------------------

// (x + 32) >> 6 for 10 bits, (x + 128) >> 8 for 8, folded into the matrix sums.
struct ShiftReduce {
    Reduction red;
    explicit ShiftReduce(bool ten) : red(ten) {}
    Samples Of(const Segment& s, const Weights& w, bool tent) const {
        const SegmentLuma y = LumaOf(s, w, red);
        const SegmentChroma c = ChromaOf(s, w, red, tent);
        return {y.y0, y.y1, c.cb, c.cr};
    }
};
// 65535 onto 255: (x - (x >> 8) + 128) >> 8; onto 1020: the same of 4x. Arithmetic shifts.
struct Scale255Reduce {
    bool ten;
    explicit Scale255Reduce(bool t) : ten(t) {}
    __m128i Lanes(__m128i x) const {
        if (ten) x = _mm_slli_epi32(x, 2);
        return _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(x, _mm_srai_epi32(x, 8)), _mm_set1_epi32(128)), 8);
    }
    __m128i Pack(const Products& v) const { return _mm_packs_epi32(Lanes(v.lo), Lanes(v.hi)); }
    Samples Of(const Segment& s, const Weights& w, bool tent) const {
        const ScaledLuma y = LumaScaledOf(s, w);
        const ScaledChroma c = ChromaScaledOf(s, w, tent);
        return {Pack(y.y0), Pack(y.y1), Pack(c.cb), Pack(c.cr)};
    }
};

// Per layout: the word-plane reduction (made with depth == 10) and the byte-plane value, 8
// bits (x8) or 10 bits (x10, brought to bytes by (v + 2) >> 2: always for chroma, for luma
// at depths other than 10).
template <class WordReduce, class ByteReduce, bool kTen>
struct LineForms {
    using Word = WordReduce;
    using Byte = ByteReduce;
    static constexpr bool kByteTen = kTen;
};
template <class L>
struct LinesOf;
template <>
struct LinesOf<Rgb8Layout> : LineForms<ShiftReduce, ShiftReduce, false> {};
template <>
struct LinesOf<Rgb16Layout> : LineForms<ShiftReduce, Scale255Reduce, true> {};
template <>
struct LinesOf<Rgb214Layout> : LineForms<Scale255Reduce, Scale255Reduce, true> {};
template <>
struct LinesOf<Rgb10In16Layout> : LineForms<ShiftReduce, ShiftReduce, true> {};

inline void Store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Eight Cb and eight Cr values as bytes (unsigned saturation), 8 bytes to each plane.
inline void StoreChromaBytes(uint8_t* cb, uint8_t* cr, __m128i cbv, __m128i crv) {
    const __m128i both = _mm_packus_epi16(cbv, crv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb), both);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr), _mm_srli_si128(both, 8));
}
// (a + b + 1) >> 1 of signed 16-bit values.
inline __m128i Mean(__m128i a, __m128i b) {
    return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_set1_epi16(1)), 1);
}
inline __m128i Quarter(__m128i v) { return _mm_srai_epi16(_mm_add_epi16(v, _mm_set1_epi16(2)), 2); }

template <class L>
constexpr ptrdiff_t kStepBytes = 16 * 4 * L::kElementBytes;

// ---- Word planes ------------------------------------------------------------------------------

template <class L>
FormatterResult WordPlanes(const CDCTInputFormatter& f, const inputwalk::LinePair& first, uint8_t* planes,
                           uint32_t firstLine, uint32_t endLine, const Conversion& conv) {
    const typename LinesOf<L>::Word red(f.codingDepth == 10);
    const ptrdiff_t w = f.frameWidth;
    auto line = [&](const uint8_t* src, uint8_t*& y, uint8_t*& cb, uint8_t*& cr) {
        auto group = [&](ptrdiff_t g) {
            const Samples s = red.Of(L::LoadSegment(src + kStepBytes<L> * g, conv.argb), conv.weights, conv.tent);
            return inputwalk::LineGroup{conv.Luma(s.y0), conv.Luma(s.y1), conv.Chroma(s.cb), conv.Chroma(s.cr)};
        };
        inputwalk::PutLine16(
            w / 16, w / 2, group, [](ptrdiff_t) { return inputwalk::PairSamples{}; }, y, cb, cr);
    };
    return inputwalk::ReadLinePairsToPlanes(f, first, planes, firstLine, endLine, 2 * w, 1, line);
}

// ---- Byte planes ------------------------------------------------------------------------------

template <class L>
void BytePlanes(const CDCTInputFormatter& f, const inputwalk::LinePair& first, uint8_t* planes,
                const inputwalk::BytePlaneWalk& walk, const Conversion& conv) {
    using Traits = LinesOf<L>;
    const typename Traits::Byte red(Traits::kByteTen);
    const bool depth10 = f.codingDepth == 10;
    const ptrdiff_t w = f.frameWidth, cw = w / 2, steps = w / 16;
    // Luma x8 as it is; x10 as it is at depth 10, else (x10 + 2) >> 2. Chroma x8 as it is,
    // x10 by (v + 2) >> 2 with the chroma limits and the level offset.
    auto lumaByte = [&](__m128i v) { return conv.Luma(Traits::kByteTen && !depth10 ? Quarter(v) : v); };
    auto chromaByte = [&](__m128i v) { return Traits::kByteTen ? conv.Chroma(Quarter(v)) : v; };
    const bool meanAcrossPair = inputwalk::MeanAcrossPair(f.scanCode);

    uint8_t* yOut = planes + walk.yStart * w;
    uint8_t* cbOut = planes + walk.planeLines * w + walk.chromaStart * cw;
    uint8_t* crOut = cbOut + walk.ChromaPlaneLines() * cw;
    const uint8_t* a = first.a;
    const uint8_t* b = first.b;
    for (uint32_t g = 0; g <= walk.groups; ++g) {
        const bool last = g == walk.groups;
        if (last && !walk.lastPair) break;
        const uint8_t* src[4] = {a, b, a + first.advance, b + first.advance};
        const int count = last ? 2 : 4;
        // The means: A with B and A' with B' (also the last pair), or A with A' and B with B'.
        const bool acrossPair = meanAcrossPair || last;
        const int meanA[2] = {0, acrossPair ? 2 : 1}, meanB[2] = {acrossPair ? 1 : 2, 3};
        const ptrdiff_t means = walk.ChromaLines(last);
        for (ptrdiff_t x = 0; x < steps; ++x) {
            Samples held[4];
            for (int i = 0; i < count; ++i) {
                held[i] = red.Of(L::LoadSegment(src[i] + kStepBytes<L> * x, conv.argb), conv.weights, conv.tent);
                if (walk.half && i % 2 == 1) continue;
                const ptrdiff_t row = walk.half ? i / 2 : i;
                Store16(yOut + row * w + 16 * x, _mm_packus_epi16(lumaByte(held[i].y0), lumaByte(held[i].y1)));
            }
            const ptrdiff_t at = 8 * x;
            if (!walk.planes420) {
                for (int i = 0; i < count; ++i)
                    StoreChromaBytes(cbOut + i * cw + at, crOut + i * cw + at, chromaByte(held[i].cb),
                                     chromaByte(held[i].cr));
                continue;
            }
            for (ptrdiff_t k = 0; k < means; ++k) {
                const Samples& p = held[meanA[k]];
                const Samples& q = held[meanB[k]];
                StoreChromaBytes(cbOut + k * cw + at, crOut + k * cw + at, chromaByte(Mean(p.cb, q.cb)),
                                 chromaByte(Mean(p.cr, q.cr)));
            }
        }
        yOut += walk.LumaLines(last) * w;
        cbOut += walk.ChromaLines(last) * cw;
        crOut += walk.ChromaLines(last) * cw;
        a += 2 * first.advance;
        b += 2 * first.advance;
    }
}

// ---- The operation ------------------------------------------------------------------------------

template <class L>
FormatterResult ReadLinesSimd(CDCTInputFormatter& f, const uint8_t* source, uint8_t* planes, uint32_t firstLine,
                              uint32_t endLine, BlockPlacementRecord* record) {
    const rgbin::LinePlan plan = rgbin::PlanLines(f, source, planes, record, L::kElementBytes);
    if (plan.refusal != kFormatterOk) return plan.refusal;
    if (f.planarSampleCode != 1 && f.planarSampleCode != 2) return kFormatterBadSampleSize;
    const ptrdiff_t w = f.frameWidth;
    const Conversion conv(f, record->edgeFlag == 1);

    if (f.planarSampleCode == 2) {
        // Word planes: 4:2:2 only, whatever the range.
        if (f.samplingCode != 1) return kFormatterBadSampling;
        if (w % 16 != 0) return kFormatterBadSize;
        return WordPlanes<L>(f, plan.First(f, source, firstLine), planes, firstLine, endLine, conv);
    }

    // Byte planes. The sampling code is refused only when a step converts lines; 4:2:2
    // chroma has no half-height planes. With planarOption the planes keep one Y line a pair
    // and one chroma line per two pairs, so a call starting at firstLine writes from that
    // line's place in them.
    const inputwalk::BytePlaneWalk walk =
        inputwalk::PlanBytePlanes(f, firstLine, endLine, f.samplingCode == 256 || f.samplingCode == 512);
    if (walk.refusal != kFormatterOk) return walk.refusal;
    if (w % 16 != 0) return kFormatterBadSize;
    if (walk.Converts()) BytePlanes<L>(f, plan.First(f, source, firstLine), planes, walk, conv);
    return kFormatterOk;
}

}  // namespace

FormatterResult COptDCTInputFormatter_RGB_UCHAR::FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine,
                                                             uint32_t endLine, BlockPlacementRecord* record) {
    return ReadLinesSimd<Rgb8Layout>(*this, source, planes, firstLine, endLine, record);
}

FormatterResult COptDCTInputFormatter_RGB_SHORT::FormatLines(const uint8_t* source, uint8_t* planes, uint32_t firstLine,
                                                             uint32_t endLine, BlockPlacementRecord* record) {
    return ReadLinesSimd<Rgb16Layout>(*this, source, planes, firstLine, endLine, record);
}

FormatterResult COptDCTInputFormatter_RGB_USHORT_2_14::FormatLines(const uint8_t* source, uint8_t* planes,
                                                                   uint32_t firstLine, uint32_t endLine,
                                                                   BlockPlacementRecord* record) {
    return ReadLinesSimd<Rgb214Layout>(*this, source, planes, firstLine, endLine, record);
}

FormatterResult COptDCTInputFormatter_RGB_USHORT_10_6::FormatLines(const uint8_t* source, uint8_t* planes,
                                                                   uint32_t firstLine, uint32_t endLine,
                                                                   BlockPlacementRecord* record) {
    return ReadLinesSimd<Rgb10In16Layout>(*this, source, planes, firstLine, endLine, record);
}

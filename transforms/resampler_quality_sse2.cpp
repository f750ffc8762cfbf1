// SSE2 Quality resampler: the line operations with constant coefficient vectors per filter
// kind, and Process with the SSE2 sink-path placement.
//
// A descriptor-shaped filter runs one multiply-add over the 4, 8 or 16 samples of each
// output's window (16-bit samples x 16-bit coefficients into 32-bit sums), eight outputs
// summed and converted together. Windows inside the line are read from it directly; windows
// reaching past either end are built from the clamped positions, as the padded line of the
// portable form holds them, so every sum equals the portable one. The fixed 1-to-4, 2:1 and
// 1:2 filters run vertically over eight inputs at a time.
//
// A kind without a vector set, or a descriptor other than the one the set holds, runs the
// portable body with the given descriptor.
#include "transforms/resampler_lines.h"
#include "transforms/resampler_quality.h"
#include "transforms/resampler_simd.h"

using namespace resampler_detail;
using namespace resampler_simd;

namespace {

// Coefficients of one descriptor as constant vectors: phase p's taps zero-padded to `lanes`.
struct VectorSet {
    const FilterDescriptor* descriptor;  // the descriptor holding these coefficients
    int32_t phaseCount;
    int32_t inputStep;
    int32_t edgeCount;
    int32_t tapOffset[11];
    int32_t lanes;  // 4, 8 or 16 samples per window
    alignas(16) int16_t coef[11][16];
};

constexpr VectorSet MakeVectorSet(const FilterDescriptor& d) {
    VectorSet v{};
    v.descriptor = &d;
    v.phaseCount = d.phaseCount;
    v.inputStep = d.inputStep;
    v.edgeCount = d.edgeCount;
    int32_t most = 0;
    for (int32_t p = 0; p < d.phaseCount; ++p) {
        v.tapOffset[p] = d.tapOffset[p];
        for (int32_t k = 0; k < d.tapCount[p]; ++k) v.coef[p][k] = static_cast<int16_t>(d.coef[d.coefStart[p] + k]);
        most = d.tapCount[p] > most ? d.tapCount[p] : most;
    }
    v.lanes = most <= 4 ? 4 : (most <= 8 ? 8 : 16);
    return v;
}

// Up1to4Filter without its stuffing: group i's window is s[i - 1 .. i + 2]. In the stuffed
// line (edgeCount 1) sample s[i - 1 + q] sits 3 + 4q bytes past group i's window start.
constexpr int32_t StuffedTap(const FilterDescriptor& d, int32_t p, int32_t q) { return 3 + 4 * q - d.tapOffset[p]; }
constexpr VectorSet MakeCompactUp1to4() {
    const FilterDescriptor& d = Up1to4Filter;
    VectorSet v{};
    v.descriptor = &d;
    v.phaseCount = d.phaseCount;
    v.inputStep = 1;
    v.edgeCount = 1;
    v.lanes = 4;
    for (int32_t p = 0; p < d.phaseCount; ++p)
        for (int32_t q = 0; q < 4; ++q) {
            const int32_t k = StuffedTap(d, p, q);
            if (k >= 0 && k < d.tapCount[p]) v.coef[p][q] = static_cast<int16_t>(d.coef[d.coefStart[p] + k]);
        }
    return v;
}
// Every nonzero stuffed coefficient lands on a sample position the compact form keeps.
constexpr bool CompactKeepsEveryTap() {
    const FilterDescriptor& d = Up1to4Filter;
    for (int32_t p = 0; p < d.phaseCount; ++p)
        for (int32_t k = 0; k < d.tapCount[p]; ++k) {
            const int32_t at = d.tapOffset[p] + k - 3;
            const bool kept = at >= 0 && at % 4 == 0 && at / 4 < 4;
            if (!kept && d.coef[d.coefStart[p] + k] != 0) return false;
        }
    return d.inputStep == 1 && d.edgeCount == 1;
}
static_assert(CompactKeepsEveryTap());

constexpr VectorSet kUp3to4Set = MakeVectorSet(Up3to4Filter);
constexpr VectorSet kUp2to3Set = MakeVectorSet(Up2to3Filter[0]);
constexpr VectorSet kDown4to3Set = MakeVectorSet(Down4to3Filter);
constexpr VectorSet kDown3to2Set = MakeVectorSet(Down3to2Filter[0]);
constexpr VectorSet kDown4to1Set = MakeVectorSet(Down4to1Filter);
constexpr VectorSet kUp1to4Compact = MakeCompactUp1to4();

// The set a kind selects (null for kinds without one), when `filter` holds its values.
const VectorSet* Usable(const VectorSet* set, const FilterDescriptor* filter) {
    if (set == nullptr || filter == nullptr || !SameDescriptor(*filter, *set->descriptor)) return nullptr;
    return set;
}
const VectorSet* SignedSet(int32_t kind, bool up, const FilterDescriptor* filter) {
    const VectorSet* set = nullptr;
    if (kind == 1 || kind == 3) set = up ? &kUp3to4Set : &kDown4to3Set;
    else if (kind == 2) set = up ? &kUp2to3Set : &kDown3to2Set;
    return Usable(set, filter);
}

// ---------------------------------------------------------------------------------------
// Windows

template <int kLanes>
inline void LoadWords(const uint8_t* p, __m128i* w) {
    if constexpr (kLanes == 4) {
        w[0] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
        w[0] = LoadU(p);
        if constexpr (kLanes == 16) w[1] = LoadU(p + 16);
    }
}

inline int32_t Word(const uint8_t* bytes, int64_t i) {
    int16_t v;
    std::memcpy(&v, bytes + 2 * i, 2);
    return v;
}

// Window of kLanes entries from position i0 of a line of n entries; positions outside the
// line take entryAt(clamped position).
template <int kLanes, typename EntryAt>
inline void EdgeWindow(int64_t i0, int32_t n, EntryAt&& entryAt, __m128i* w) {
    alignas(16) int16_t t[16] = {};
    for (int k = 0; k < kLanes; ++k) t[k] = static_cast<int16_t>(entryAt(Clamp64(i0 + k, 0, n - 1)));
    LoadWords<kLanes>(reinterpret_cast<const uint8_t*>(t), w);
}

inline bool Inside(int64_t i0, int lanes, int32_t n) { return i0 >= 0 && i0 + lanes <= n; }

// A 16-bit line (any alignment).
struct WordLine {
    const uint8_t* bytes;
    int32_t n;
    template <int kLanes>
    void Window(int64_t i0, __m128i* w) const {
        if (Inside(i0, kLanes, n)) return LoadWords<kLanes>(bytes + 2 * i0, w);
        EdgeWindow<kLanes>(i0, n, [this](int64_t i) { return Word(bytes, i); }, w);
    }
};

// Byte entries as they are, or as 4u - 512.
struct AsIs {
    static __m128i Vector(__m128i u) { return u; }
    static int32_t Scalar(int32_t u) { return u; }
};
struct Level10 {
    static __m128i Vector(__m128i u) { return _mm_sub_epi16(_mm_slli_epi16(u, 2), _mm_set1_epi16(512)); }
    static int32_t Scalar(int32_t u) { return 4 * u - 512; }
};

// An 8-bit line read as 16-bit entries.
template <typename Entry>
struct ByteLine {
    const uint8_t* s;
    int32_t n;
    template <int kLanes>
    void Window(int64_t i0, __m128i* w) const {
        if (!Inside(i0, kLanes, n)) {
            EdgeWindow<kLanes>(i0, n, [this](int64_t i) { return Entry::Scalar(s[i]); }, w);
            return;
        }
        const __m128i zero = _mm_setzero_si128();
        if constexpr (kLanes == 4) {
            int32_t x;
            std::memcpy(&x, s + i0, 4);
            w[0] = Entry::Vector(_mm_unpacklo_epi8(_mm_cvtsi32_si128(x), zero));
        } else if constexpr (kLanes == 8) {
            w[0] = Entry::Vector(LoadBytes8(s + i0));
        } else {
            const __m128i v = LoadU(s + i0);
            w[0] = Entry::Vector(_mm_unpacklo_epi8(v, zero));
            w[1] = Entry::Vector(_mm_unpackhi_epi8(v, zero));
        }
    }
};

// Slot 8: inside the line the converted (limited) entries; windows reaching past an end are
// built from the bytes as 4u - 512 without the limit.
struct Q13Line {
    const uint8_t* converted;  // 16-bit entries
    const uint8_t* raw;
    int32_t n;
    template <int kLanes>
    void Window(int64_t i0, __m128i* w) const {
        if (Inside(i0, kLanes, n)) return LoadWords<kLanes>(converted + 2 * i0, w);
        EdgeWindow<kLanes>(i0, n, [this](int64_t i) { return Level10::Scalar(raw[i]); }, w);
    }
};

template <int kLanes>
inline __m128i MaddWindow(const __m128i* w, const int16_t* coef) {
    __m128i s = _mm_madd_epi16(w[0], _mm_load_si128(reinterpret_cast<const __m128i*>(coef)));
    if constexpr (kLanes == 16)
        s = _mm_add_epi32(s, _mm_madd_epi16(w[1], _mm_load_si128(reinterpret_cast<const __m128i*>(coef + 8))));
    return s;
}

// ---------------------------------------------------------------------------------------
// Output conversions: eight 32-bit sums (a: outputs 0-3, b: 4-7) to eight 16-bit lanes or
// bytes, as the portable arithmetic converts each accumulator.

inline __m128i Level4(__m128i a, __m128i b) {
    return _mm_slli_epi16(ClampI16(_mm_packs_epi32(Round13(a), Round13(b)), -128, 127), 2);
}
struct ToOffsetWords {  // slot 4: 4..1016
    static __m128i Convert(__m128i a, __m128i b) {
        return _mm_add_epi16(ClampI16(Level4(a, b), -508, 504), _mm_set1_epi16(512));
    }
};
struct ToSignedWords {  // slot 6: -508..507
    static __m128i Convert(__m128i a, __m128i b) { return ClampI16(Level4(a, b), -508, 507); }
};
struct ToLevelBytes {  // slot 5: 1..254
    static __m128i Convert(__m128i a, __m128i b) {
        const __m128i v = _mm_srli_epi16(ToOffsetWords::Convert(a, b), 2);
        return _mm_packus_epi16(v, v);
    }
};
struct ToQ13Bytes {
    static __m128i Convert(__m128i a, __m128i b) {
        const __m128i v =
            _mm_add_epi16(ClampI16(_mm_packs_epi32(Round13(a), Round13(b)), -128, 127), _mm_set1_epi16(128));
        return _mm_packus_epi16(v, v);
    }
};
template <int kShift>
struct ToShiftedBytes {  // slots 9 (11) and 10 (9)
    static __m128i Convert(__m128i a, __m128i b) {
        const __m128i v = RoundShiftPack<kShift>(a, b);
        return _mm_packus_epi16(v, v);
    }
};

template <typename Conversion>
struct WordOut {
    uint8_t* dest;
    int64_t next = 0;  // output index
    void Put(__m128i a, __m128i b, int count) {
        const __m128i v = Conversion::Convert(a, b);
        if (count == 8) StoreU(dest + 2 * next, v);
        else StoreLowWords(dest + 2 * next, v, count);
        next += count;
    }
};
template <typename Conversion>
struct ByteOut {
    uint8_t* dest;
    int64_t next = 0;
    void Put(__m128i a, __m128i b, int count) {
        const __m128i v = Conversion::Convert(a, b);
        if (count == 8) _mm_storel_epi64(reinterpret_cast<__m128i*>(dest + next), v);
        else StoreLowBytes(dest + next, v, count);
        next += count;
    }
};

// Groups g0 .. g1 - 1 of the set over the source, outputs in group and phase order.
template <int kLanes, typename Source, typename Out>
void RunVectorPass(const VectorSet& f, const Source& src, int64_t g0, int64_t g1, Out& out) {
    __m128i m[8];
    int filled = 0;
    auto flush = [&] {
        for (int i = filled; i < 8; ++i) m[i] = _mm_setzero_si128();
        out.Put(HorizontalSums4(m[0], m[1], m[2], m[3]), HorizontalSums4(m[4], m[5], m[6], m[7]), filled);
        filled = 0;
    };
    for (int64_t g = g0; g < g1; ++g) {
        const int64_t base = g * f.inputStep - f.edgeCount;
        for (int32_t p = 0; p < f.phaseCount; ++p) {
            __m128i w[2];
            src.template Window<kLanes>(base + f.tapOffset[p], w);
            m[filled++] = MaddWindow<kLanes>(w, f.coef[p]);
            if (filled == 8) flush();
        }
    }
    if (filled != 0) flush();
}

template <typename Source, typename Out>
void RunSet(const VectorSet& f, const Source& src, int64_t g0, int64_t g1, Out& out) {
    if (f.lanes == 4) RunVectorPass<4>(f, src, g0, g1, out);
    else if (f.lanes == 8) RunVectorPass<8>(f, src, g0, g1, out);
    else RunVectorPass<16>(f, src, g0, g1, out);
}

inline int64_t CeilGroups(int32_t n, int32_t step) { return (int64_t{n} + step - 1) / step; }

// ---------------------------------------------------------------------------------------
// Slots 4 and 6

// Source conditioning in place, eight samples at a time (the saturating subtraction gives
// what the limit after an exact one gives).
void ConditionLine(int16_t* line, int32_t n, bool removeOffset) {
    uint8_t* b = reinterpret_cast<uint8_t*>(line);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m128i v = LoadU(b + 2 * i);
        if (removeOffset) v = _mm_subs_epi16(v, _mm_set1_epi16(512));
        StoreU(b + 2 * i, _mm_slli_epi16(Round2I16(ClampI16(v, -508, 507)), 2));
    }
    for (; i < n; ++i) Store16(line, i, ConditionSample(Load16(line, i), removeOffset));
}

int32_t VectorSignedLine(const CResampler& r, const VectorSet& set, int16_t* source, int16_t* dest, int32_t planeCode,
                         bool toUnsigned) {
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = r.LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    ConditionLine(source, n, toUnsigned && r.inputOffset == 1);
    const WordLine line{reinterpret_cast<const uint8_t*>(source), n};
    const int64_t groups = n / set.inputStep;
    if (toUnsigned) {
        WordOut<ToOffsetWords> out{reinterpret_cast<uint8_t*>(dest)};
        RunSet(set, line, 0, groups, out);
    } else {
        WordOut<ToSignedWords> out{reinterpret_cast<uint8_t*>(dest)};
        RunSet(set, line, 0, groups, out);
    }
    return kResamplerOk;
}

int64_t SimdSignedLineOutputs(const CResampler& r, const FilterDescriptor* filter, int32_t kind, int32_t n,
                              bool toUnsigned) {
    const VectorSet* set = SignedSet(kind, toUnsigned, filter);
    if (set == nullptr) return PortableSignedLineOutputs(r, filter, kind, n, toUnsigned);
    if (n < 1) return -1;
    return int64_t{n} / set->inputStep * set->phaseCount;
}

// ---------------------------------------------------------------------------------------
// Fixed filters, eight inputs (or outputs) at a time. Each block reads a few samples either
// side; blocks that would reach past the line run the scalar arithmetic instead.

// Up1to4Filter, compact: inputs i .. i + 7 -> outputs 4i .. 4i + 31 (reads s[i - 1 .. i + 9]).
void Up1to4Block(const uint8_t* s, uint8_t* out, const __m128i* pairCoef) {
    const __m128i a = LoadBytes8(s - 1), b = LoadBytes8(s), c = LoadBytes8(s + 1), d = LoadBytes8(s + 2);
    const __m128i abLo = _mm_unpacklo_epi16(a, b), abHi = _mm_unpackhi_epi16(a, b);
    const __m128i cdLo = _mm_unpacklo_epi16(c, d), cdHi = _mm_unpackhi_epi16(c, d);
    __m128i bytes[4];
    for (int p = 0; p < 4; ++p) {
        const __m128i lo = _mm_add_epi32(_mm_madd_epi16(abLo, pairCoef[2 * p]), _mm_madd_epi16(cdLo, pairCoef[2 * p + 1]));
        const __m128i hi = _mm_add_epi32(_mm_madd_epi16(abHi, pairCoef[2 * p]), _mm_madd_epi16(cdHi, pairCoef[2 * p + 1]));
        const __m128i v = RoundShiftPack<9>(lo, hi);
        bytes[p] = _mm_packus_epi16(v, v);
    }
    const __m128i p01 = _mm_unpacklo_epi8(bytes[0], bytes[1]);
    const __m128i p23 = _mm_unpacklo_epi8(bytes[2], bytes[3]);
    StoreU(out, _mm_unpacklo_epi16(p01, p23));
    StoreU(out + 16, _mm_unpackhi_epi16(p01, p23));
}

// DecimateChroma2: outputs j .. j + 7 from s[2j - 4 .. 2j + 17] (s points at s[2j]).
void DecimateBlock(const uint8_t* s, uint8_t* out) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    auto even = [&](int k) { return _mm_and_si128(LoadU(s + 2 * k), low); };  // s[2(j + k)]
    auto odd = [&](int k) { return _mm_srli_epi16(LoadU(s + 2 * k), 8); };    // s[2(j + k) + 1]
    const __m128i outer = _mm_add_epi16(odd(-2), odd(1));   // s[2j - 3] + s[2j + 3]
    const __m128i mid = _mm_add_epi16(even(-1), even(1));   // s[2j - 2] + s[2j + 2]
    const __m128i inner = _mm_add_epi16(odd(-1), odd(0));   // s[2j - 1] + s[2j + 1]
    const __m128i centre = even(0);
    const __m128i k01 = _mm_setr_epi16(8, 160, 8, 160, 8, 160, 8, 160);
    const __m128i k23 = _mm_setr_epi16(503, 706, 503, 706, 503, 706, 503, 706);
    const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(outer, mid), k01),
                                     _mm_madd_epi16(_mm_unpacklo_epi16(inner, centre), k23));
    const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(outer, mid), k01),
                                     _mm_madd_epi16(_mm_unpackhi_epi16(inner, centre), k23));
    const __m128i v = RoundShiftPack<11>(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}

// InterpolateChroma2: inputs k .. k + 7 -> outputs 2k .. 2k + 15 (reads s[k - 1 .. k + 9]).
void InterpolateBlock(const uint8_t* s, uint8_t* out) {
    const __m128i a = LoadBytes8(s - 1), b = LoadBytes8(s), c = LoadBytes8(s + 1), d = LoadBytes8(s + 2);
    const __m128i kEven = _mm_setr_epi16(90, 844, 90, 844, 90, 844, 90, 844);
    const __m128i kOdd = _mm_setr_epi16(-15, 527, -15, 527, -15, 527, -15, 527);
    const __m128i ac = _mm_add_epi16(a, c), ad = _mm_add_epi16(a, d), bc = _mm_add_epi16(b, c);
    const __m128i even = RoundShiftPack<10>(_mm_madd_epi16(_mm_unpacklo_epi16(ac, b), kEven),
                                            _mm_madd_epi16(_mm_unpackhi_epi16(ac, b), kEven));
    const __m128i odd = RoundShiftPack<10>(_mm_madd_epi16(_mm_unpacklo_epi16(ad, bc), kOdd),
                                           _mm_madd_epi16(_mm_unpackhi_epi16(ad, bc), kOdd));
    StoreU(out, _mm_unpacklo_epi8(_mm_packus_epi16(even, even), _mm_packus_epi16(odd, odd)));
}

}  // namespace

// ---------------------------------------------------------------------------------------

namespace {

int32_t SignedSlot(COptQualityPolyLine& r, bool toUnsigned, int16_t* source, int16_t* dest, int32_t planeCode,
                   const FilterDescriptor* filter, int32_t kind) {
    if (const VectorSet* set = SignedSet(kind, toUnsigned, filter))
        return VectorSignedLine(r, *set, source, dest, planeCode, toUnsigned);
    return toUnsigned ? r.CBaseQualityPolyLine::ResampleLineToUnsigned(source, dest, planeCode, filter, kind)
                      : r.CBaseQualityPolyLine::ResampleLineSigned(source, dest, planeCode, filter, kind);
}

}  // namespace

int32_t COptQualityPolyLine::ResampleLineToUnsigned(int16_t* source, int16_t* dest, int32_t planeCode,
                                                    const FilterDescriptor* filter, int32_t kind) {
    return SignedSlot(*this, true, source, dest, planeCode, filter, kind);
}

int32_t COptQualityPolyLine::ResampleLineSigned(int16_t* source, int16_t* dest, int32_t planeCode,
                                                const FilterDescriptor* filter, int32_t kind) {
    return SignedSlot(*this, false, source, dest, planeCode, filter, kind);
}

int32_t COptQualityPolyLine::ResampleLine8Signed(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                                 const FilterDescriptor* filter, int32_t kind) {
    const VectorSet* set = kind == 1 || kind == 3 ? Usable(&kUp3to4Set, filter) : nullptr;
    if (set == nullptr) return CBaseQualityPolyLine::ResampleLine8Signed(source, dest, planeCode, filter, kind);
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    ByteOut<ToLevelBytes> out{dest};
    RunSet(*set, ByteLine<Level10>{source, n}, 0, 2 * int64_t{n / 6}, out);  // eight outputs per six inputs
    return kResamplerOk;
}

int32_t COptQualityPolyLine::ResampleLine8Q13(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                              const FilterDescriptor* filter, int32_t kind) {
    const VectorSet* set = kind == 1 || kind == 3 ? Usable(&kDown4to3Set, filter) : nullptr;
    if (set == nullptr) return CBaseQualityPolyLine::ResampleLine8Q13(source, dest, planeCode, filter, kind);
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1 || workLine == nullptr || 2 * int64_t{n} > static_cast<int64_t>(kWorkViewRoom)) return kResamplerRefused;
    // The converted line in workLine: clamp(4u - 512, -508, 507).
    int16_t* converted = reinterpret_cast<int16_t*>(workLine);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        StoreU(converted + i, ClampI16(Level10::Vector(LoadBytes8(source + i)), -508, 507));
    for (; i < n; ++i) converted[i] = static_cast<int16_t>(Q13Entry(source[i]));
    ByteOut<ToQ13Bytes> out{dest};
    RunSet(*set, Q13Line{workLine, source, n}, 0, CeilGroups(n, set->inputStep), out);
    return kResamplerOk;
}

int32_t COptQualityPolyLine::ResampleLine8Q11(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                              const FilterDescriptor* filter, int32_t kind) {
    const VectorSet* set = Usable(&kDown4to1Set, filter);
    if (set == nullptr) return CBaseQualityPolyLine::ResampleLine8Q11(source, dest, planeCode, filter, kind);
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    ByteOut<ToShiftedBytes<11>> out{dest};
    RunSet(*set, ByteLine<AsIs>{source, n}, 0, CeilGroups(n, set->inputStep), out);
    return kResamplerOk;
}

int32_t COptQualityPolyLine::ResampleLine8Q9(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                             const FilterDescriptor* filter, int32_t kind) {
    const VectorSet* set = Usable(&kUp1to4Compact, filter);
    if (set == nullptr) return CBaseQualityPolyLine::ResampleLine8Q9(source, dest, planeCode, filter, kind);
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    __m128i pairCoef[8];  // per phase: (c0, c1) and (c2, c3) pairs
    for (int p = 0; p < 4; ++p) {
        const int16_t* c = set->coef[p];
        pairCoef[2 * p] = _mm_setr_epi16(c[0], c[1], c[0], c[1], c[0], c[1], c[0], c[1]);
        pairCoef[2 * p + 1] = _mm_setr_epi16(c[2], c[3], c[2], c[3], c[2], c[3], c[2], c[3]);
    }
    const ByteLine<AsIs> line{source, n};
    const int64_t head = n < 8 ? n : 8;
    ByteOut<ToShiftedBytes<9>> out{dest};
    RunSet(*set, line, 0, head, out);
    int64_t i = head;
    for (; i + 10 <= n; i += 8) Up1to4Block(source + i, dest + 4 * i, pairCoef);
    ByteOut<ToShiftedBytes<9>> tail{dest, 4 * i};
    RunSet(*set, line, i, n, tail);
    return kResamplerOk;
}

int32_t COptQualityPolyLine::DecimateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) {
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    const int32_t outputs = (n + 1) / 2;
    int32_t j = 0;
    for (; j < outputs && j < 8; ++j) dest[j] = DecimateChromaAt(source, n, j);
    for (; j + 8 <= outputs && 2 * int64_t{j} + 18 <= n; j += 8) DecimateBlock(source + 2 * j, dest + j);
    for (; j < outputs; ++j) dest[j] = DecimateChromaAt(source, n, j);
    return kResamplerOk;
}

int32_t COptQualityPolyLine::InterpolateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) {
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    int32_t k = 0;
    for (; k < n && k < 8; ++k) InterpolateChromaAt(source, n, k, dest + 2 * k);
    for (; k + 10 <= n; k += 8) InterpolateBlock(source + k, dest + 2 * k);
    for (; k < n; ++k) InterpolateChromaAt(source, n, k, dest + 2 * k);
    return kResamplerOk;
}

int32_t COptQualityPolyLine::Process(void* source, void* destination, CDCTOutputFormatter* sink,
                                     ResampleRegion* region) {
    return RunQualityProcess(*this, true, SimdSignedLineOutputs, source, destination, sink, region);
}

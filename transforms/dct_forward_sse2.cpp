// Forward DCT objects, SSE2 forms: the portable routines on eight lanes at a time, bit for bit.
//
// A block is loaded whole and transposed, so that the row pass runs on eight lines at once
// (lane = line); its results are transposed back and the column pass runs on eight horizontal
// frequencies at once (lane = u), leaving each coefficient row C(v, .) in one register. Stages
// that the portable form keeps in 16 bits run in 16-bit lanes; the others, and every product
// whose operand the portable form takes exactly, run in 32-bit lanes. Unaligned loads and
// stores throughout.
#include <emmintrin.h>

#include <cstdint>

#include "transforms/dct_forward.h"
#include "transforms/dct_forward_batch.h"
#include "transforms/dct_simd_lanes.h"
#include "transforms/dct_tables.h"

namespace {

using dct_simd::Narrow;
using dct_simd::PairProduct;
using dct_simd::Product;
using dct_simd::V;
using dct_simd::Wide;
namespace w = dct_simd;

inline V Add16(V a, V b) { return _mm_add_epi16(a, b); }
inline V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }

// (v * k + round) >> shift on 16-bit lanes, the product exact, the result wrapped to 16 bits.
template <int shift>
inline V ProductRound(V v, int16_t k, int16_t round) {
    const Wide p = PairProduct(v, _mm_set1_epi16(1), k, round);
    return Narrow(w::Sar<shift>(p));
}
// ((a - b) * k + round) >> shift, the difference and the product exact, wrapped to 16 bits.
template <int shift>
inline V DifferenceRound(V a, V b, int16_t k, int32_t round) {
    return Narrow(w::Sar<shift>(w::AddConst(PairProduct(a, b, k, static_cast<int16_t>(-k)), round)));
}
// (Wide + round) >> shift as a Wide.
template <int shift>
inline Wide Round(Wide v, int32_t round) {
    return w::Sar<shift>(w::AddConst(v, round));
}
// floor((q - p) / 2) exactly, for any 16-bit q and p.
inline V HalfDifference(V q, V p) {
    const V halves = Sub16(_mm_srai_epi16(q, 1), _mm_srai_epi16(p, 1));
    return Sub16(halves, _mm_and_si128(_mm_andnot_si128(q, p), _mm_set1_epi16(1)));
}
// (a + b + 1) >> 1 exactly, for any 16-bit a and b.
inline V AverageUp(V a, V b) {
    const V bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    return _mm_xor_si128(_mm_avg_epu16(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), bias);
}

// Loads a block and transposes it: x[j] holds column j of the eight lines.
inline void LoadColumns(const int16_t* samples, V x[8]) {
    for (int y = 0; y < 8; ++y) x[y] = simd_lanes::Load(samples + 8 * y);
    simd_lanes::Transpose8(x);
}

// ---------------------------------------------------------------------------------------
// 8-bit, mode 0.

// Row pass on lanes = lines: X[u] holds row result u of the eight lines.
void RowPassMode0(const V x[8], V X[8]) {
    const V s07 = _mm_slli_epi16(Add16(x[0], x[7]), 5), s16 = _mm_slli_epi16(Add16(x[1], x[6]), 5);
    const V s25 = _mm_slli_epi16(Add16(x[2], x[5]), 5), s34 = _mm_slli_epi16(Add16(x[3], x[4]), 5);
    const V o07 = ProductRound<10>(Sub16(x[0], x[7]), 16705, 512);
    const V o16 = ProductRound<10>(Sub16(x[1], x[6]), 19705, 512);
    const V o25 = ProductRound<10>(Sub16(x[2], x[5]), 29490, 512);
    const V o34 = ProductRound<8>(Sub16(x[3], x[4]), 20995, 128);
    const V e0 = Add16(s07, s34), e1 = Add16(s16, s25);
    const V h0 = DifferenceRound<15>(s07, s34, 17734, 16384);
    const V h1 = DifferenceRound<14>(s16, s25, 21407, 8192);
    const V X6 = DifferenceRound<15>(h0, h1, 23170, 16384);
    const V q = Add16(o07, o34), p = Add16(o16, o25);
    const V wq = ProductRound<14>(HalfDifference(q, p), 23170, 8192);
    const V m = DifferenceRound<15>(o07, o34, 17734, 16384);
    const V n = DifferenceRound<14>(o16, o25, 21407, 8192);
    const V X7 = DifferenceRound<15>(m, n, 23170, 16384);
    const V f = Add16(Add16(m, n), X7);
    X[0] = Add16(e0, e1);
    X[4] = Sub16(e0, e1);
    X[6] = X6;
    X[2] = Add16(Add16(h0, h1), X6);
    X[1] = Add16(Add16(q, p), f);
    X[3] = Add16(f, wq);
    X[5] = Add16(wq, X7);
    X[7] = X7;
}

// Column pass on lanes = u: y[line] holds the row results of one line; C[v] = C(v, .).
void ColumnPassMode0(const V y[8], V C[8]) {
    const V a07 = AverageUp(y[0], y[7]), a16 = AverageUp(y[1], y[6]);
    const V a25 = AverageUp(y[2], y[5]), a34 = AverageUp(y[3], y[4]);
    const Wide b07 = Round<15>(PairProduct(y[0], y[7], 8352, -8352), 16384);
    const Wide b16 = Round<15>(PairProduct(y[1], y[6], 9852, -9852), 16384);
    const Wide b25 = Round<15>(PairProduct(y[2], y[5], 14745, -14745), 16384);
    const Wide b34 = Round<14>(PairProduct(y[3], y[4], 20995, -20995), 8192);
    const Wide S0 = PairProduct(a07, a34, 1, 1), S1 = PairProduct(a16, a25, 1, 1);
    const Wide T0 = Round<14>(PairProduct(a07, a34, 8867, -8867), 8192);
    const Wide T1 = Round<14>(PairProduct(a16, a25, 21407, -21407), 8192);
    const Wide U0 = w::Add(b07, b34), U1 = w::Add(b16, b25);
    const Wide V0 = Round<14>(w::Mul(w::Sub(b07, b34), 8867), 8192);
    const Wide V1 = Round<14>(w::Mul(w::Sub(b16, b25), 21407), 8192);
    const Wide W = Round<14>(w::Mul(w::Sub(T0, T1), 11585), 8192);
    const Wide Z = Round<14>(w::Mul(w::Sub(U0, U1), 11585), 8192);
    const Wide Y = Round<14>(w::Mul(w::Sub(V0, V1), 11585), 8192);
    const Wide Q = w::Add(w::Add(V0, V1), Y);
    const Wide t[8] = {w::Add(S0, S1), w::Add(w::Add(U0, U1), Q), w::Add(w::Add(T0, T1), W), w::Add(Q, Z),
                       w::Sub(S0, S1), w::Add(Z, Y),              W,                         Y};
    // k by lane u: 8191 / 11585 / 16384 as u and v lie in {0, 4} (lanes 0-3 and 4-7 alike),
    // each in both halves of its 32-bit lane.
    const V kLow = _mm_setr_epi16(8191, 8191, 11585, 11585, 11585, 11585, 11585, 11585);
    const V kHigh = _mm_setr_epi16(11585, 11585, 16384, 16384, 16384, 16384, 16384, 16384);
    for (int v = 0; v < 8; ++v) {
        const V k = v % 4 == 0 ? kLow : kHigh;
        C[v] = Narrow(Round<20>(w::Mul(t[v], Wide{k, k}), (v & 1) ? 524287 : 524288));
    }
}

// ---------------------------------------------------------------------------------------
// 32-bit row pass (8-bit mode 1; wrapSums: the 10-bit routine), lanes = lines; then the row
// results are transposed into c[line] (lanes = u).

template <bool wrapSums>
void RowPass32(const V x[8], Wide c[8]) {
    const V d07 = Sub16(x[0], x[7]), d16 = Sub16(x[1], x[6]), d25 = Sub16(x[2], x[5]), d34 = Sub16(x[3], x[4]);
    const Wide R1 = PairProduct(d34, d07, 27246, 18205), R2 = PairProduct(d07, d34, 27246, -18205);
    const Wide R3 = PairProduct(d25, d16, 32138, 6393), R4 = PairProduct(d16, d25, 32138, -6393);
    const V p07 = Add16(x[0], x[7]), p16 = Add16(x[1], x[6]), p25 = Add16(x[2], x[5]), p34 = Add16(x[3], x[4]);
    Wide Se, So;
    if (wrapSums) {
        Se = w::Shl<15>(w::Widen(Add16(p07, p34)));
        So = w::Shl<15>(w::Widen(Add16(p16, p25)));
    } else {
        Se = w::Shl<15>(w::Add(PairProduct(x[0], x[7], 1, 1), PairProduct(x[3], x[4], 1, 1)));
        So = w::Shl<15>(w::Add(PairProduct(x[1], x[6], 1, 1), PairProduct(x[2], x[5], 1, 1)));
    }
    const V m07 = Sub16(p07, p34), m16 = Sub16(p16, p25);
    const Wide R32 = w::Add(R3, R2), R14 = w::Add(R1, R4);
    c[0] = w::Add(Se, So);
    c[4] = w::Sub(Se, So);
    c[2] = PairProduct(m16, m07, 12540, 30274);
    c[6] = PairProduct(m07, m16, 12540, -30274);
    c[1] = w::Add(R32, R14);
    c[7] = w::Sub(R32, R14);
    c[3] = w::Sub(R2, R3);
    c[5] = w::Sub(R1, R4);
    w::Transpose8(c);
}

// Lanes u = 0, 1, 4, 7 are column class A.
inline V ClassA16() { return _mm_setr_epi16(-1, -1, 0, 0, -1, 0, 0, -1); }
inline Wide ClassA32() { return Wide{_mm_setr_epi32(-1, -1, 0, 0), _mm_setr_epi32(-1, 0, 0, -1)}; }

// F(g, k) = (g * k + 262144) >> 19 with 16-bit g and k per lane, wrapped to 16 bits.
inline V F19(V g, V k) { return Narrow(Round<19>(Product(g, k), 262144)); }
// The same with 32-bit g (wrapping 32-bit product; k16 as for dct_simd::Mul).
inline V F19(Wide g, Wide k) { return Narrow(Round<19>(w::Mul(g, k), 262144)); }

void ColumnPassMode1(const Wide c[8], V C[8]) {
    const auto N = [](Wide a) { return Narrow(Round<13>(a, 4096)); };
    const V d07 = N(w::Sub(c[0], c[7])), d16 = N(w::Sub(c[1], c[6]));
    const V d25 = N(w::Sub(c[2], c[5])), d34 = N(w::Sub(c[3], c[4]));
    const Wide e07 = w::Add(c[0], c[7]), e34 = w::Add(c[3], c[4]), e16 = w::Add(c[1], c[6]), e25 = w::Add(c[2], c[5]);
    const V m07 = N(w::Sub(e07, e34)), m16 = N(w::Sub(e16, e25));
    const Wide Se = w::Add(e07, e34), So = w::Add(e16, e25);
    const Wide R1 = PairProduct(d34, d07, 27246, 18205), R2 = PairProduct(d07, d34, 27246, -18205);
    const Wide R3 = PairProduct(d25, d16, 32138, 6393), R4 = PairProduct(d16, d25, 32138, -6393);
    const V kE = _mm_setr_epi16(16383, 16383, 23170, 23170, 16383, 23170, 23170, 16383);
    const V kM = _mm_setr_epi16(23170, 23170, 32767, 32767, 23170, 32767, 32767, 23170);
    C[0] = F19(N(w::Add(Se, So)), kE);
    C[4] = F19(N(w::Sub(Se, So)), kE);
    C[2] = F19(Narrow(Round<15>(PairProduct(m16, m07, 12540, 30274), 16384)), kM);
    C[6] = F19(Narrow(Round<15>(PairProduct(m07, m16, 12540, -30274), 16384)), kM);
    C[3] = F19(Narrow(Round<15>(w::Sub(R2, R3), 16384)), kM);
    const Wide R14 = w::Sub(R1, R4);
    const V C5A = F19(Narrow(Round<15>(R14, 16384)), kM);
    const V C5B = Narrow(Round<19>(R14, 262144));
    C[5] = simd_lanes::Select(ClassA16(), C5A, C5B);
    const Wide aA = w::Sar<1>(w::Add(R1, R4)), bA = w::Sar<1>(w::Add(R3, R2));
    const Wide aB = Product(Narrow(Round<14>(aA, 8192)), 23170);
    const Wide bB = Product(Narrow(Round<14>(bA, 8192)), 23170);
    const Wide a = w::Select(ClassA32(), aA, aB), b = w::Select(ClassA32(), bA, bB);
    C[1] = Narrow(Round<19>(w::Add(a, b), 262144));
    C[7] = Narrow(Round<19>(w::Sub(b, a), 262144));
}

void ColumnPass10(const Wide c[8], V C[8]) {
    const auto Hf = [](Wide a, Wide b) { return Round<1>(w::Add(a, b), 1); };
    const auto M = [](Wide a) { return Narrow(Round<14>(a, 8192)); };
    const Wide a07 = Hf(c[0], c[7]), a16 = Hf(c[1], c[6]), a25 = Hf(c[2], c[5]), a34 = Hf(c[3], c[4]);
    const V d07 = M(w::Sub(c[0], c[7])), d16 = M(w::Sub(c[1], c[6]));
    const V d25 = M(w::Sub(c[2], c[5])), d34 = M(w::Sub(c[3], c[4]));
    const Wide Se = Hf(a07, a34), So = Hf(a16, a25);
    const V m07 = M(w::Sub(a07, a34)), m16 = M(w::Sub(a16, a25));
    const Wide R1 = Round<1>(PairProduct(d34, d07, 27246, 18205), 1);
    const Wide R2 = Round<1>(PairProduct(d07, d34, 27246, -18205), 1);
    const Wide R3 = Round<1>(PairProduct(d25, d16, 32138, 6393), 1);
    const Wide R4 = Round<1>(PairProduct(d16, d25, 32138, -6393), 1);
    const Wide kE{_mm_setr_epi16(16383, 16383, 16383, 16383, 23170, 23170, 23170, 23170),
                  _mm_setr_epi16(16383, 16383, 23170, 23170, 23170, 23170, 16383, 16383)};
    const Wide kM{_mm_setr_epi16(23170, 23170, 23170, 23170, 32767, 32767, 32767, 32767),
                  _mm_setr_epi16(23170, 23170, 32767, 32767, 32767, 32767, 23170, 23170)};
    C[0] = F19(Round<11>(w::Add(Se, So), 1024), kE);
    C[4] = F19(Round<11>(w::Sub(Se, So), 1024), kE);
    C[2] = F19(Round<13>(PairProduct(m16, m07, 12540, 30274), 4096), kM);
    C[6] = F19(Round<13>(PairProduct(m07, m16, 12540, -30274), 4096), kM);
    C[3] = F19(Round<13>(w::Sub(R2, R3), 4096), kM);
    const Wide R14 = w::Sub(R1, R4);
    const V C5A = F19(Round<13>(R14, 4096), kM);
    const V C5B = Narrow(Round<17>(R14, 65536));
    C[5] = simd_lanes::Select(ClassA16(), C5A, C5B);
    const Wide aA = w::Sar<1>(w::Add(R1, R4)), bA = w::Sar<1>(w::Add(R3, R2));
    const Wide aB = w::Sar<1>(w::Mul(Round<13>(aA, 4096), 23170));
    const Wide bB = w::Sar<1>(w::Mul(Round<13>(bA, 4096), 23170));
    const Wide a = w::Select(ClassA32(), aA, aB), b = w::Select(ClassA32(), bA, bB);
    C[1] = Narrow(Round<17>(w::Add(a, b), 65536));
    C[7] = Narrow(Round<17>(w::Sub(b, a), 65536));
}

// ---------------------------------------------------------------------------------------
// Output stages. C[v] holds natural row v.

void StoreZigzag(const V C[8], int16_t* out) {
    alignas(16) int16_t natural[64];
    for (int v = 0; v < 8; ++v) _mm_store_si128(reinterpret_cast<V*>(natural + 8 * v), C[v]);
    NaturalToZigzag(natural, out);
}

// Zigzag coefficient p / divisors[p] in single precision, rounded to nearest even (the call
// runs under the default MXCSR) and saturated; a NaN, infinite or out-of-range quotient
// converts to INT32_MIN and packs to -32768.
void StoreDivided(const V C[8], const float* divisors, int16_t* out) {
    alignas(16) int16_t zigzag[64];
    StoreZigzag(C, zigzag);
    for (int g = 0; g < 8; ++g) {
        const V c = _mm_load_si128(reinterpret_cast<const V*>(zigzag + 8 * g));
        const Wide c32 = w::Widen(c);
        const __m128 q0 = _mm_div_ps(_mm_cvtepi32_ps(c32.lo), _mm_loadu_ps(divisors + 8 * g));
        const __m128 q1 = _mm_div_ps(_mm_cvtepi32_ps(c32.hi), _mm_loadu_ps(divisors + 8 * g + 4));
        simd_lanes::Store(out + 8 * g, _mm_packs_epi32(_mm_cvtps_epi32(q0), _mm_cvtps_epi32(q1)));
    }
}

void StoreZigzagAt(const V C[8], int16_t* out, size_t) { StoreZigzag(C, out); }

void StoreNaturalTimes8(const V C[8], int16_t* out, size_t) {
    for (int v = 0; v < 8; ++v) simd_lanes::Store(out + 8 * v, _mm_slli_epi16(C[v], 3));
}

// Default MXCSR (round to nearest even, every exception masked, no flush to zero) for the
// life of the object; the caller's state, flags included, is restored afterwards.
class DefaultFloatState {
public:
    DefaultFloatState() : saved_(_mm_getcsr()) { _mm_setcsr(0x1F80); }
    ~DefaultFloatState() { _mm_setcsr(saved_); }
    DefaultFloatState(const DefaultFloatState&) = delete;
    DefaultFloatState& operator=(const DefaultFloatState&) = delete;

private:
    unsigned saved_;
};

inline void ComputeMode0(const int16_t* samples, V C[8]) {
    V x[8], X[8];
    LoadColumns(samples, x);
    RowPassMode0(x, X);
    simd_lanes::Transpose8(X);
    ColumnPassMode0(X, C);
}

// 8-bit mode 1, or (tenBit) the 10-bit routine.
template <bool tenBit>
inline void Compute32(const int16_t* samples, V C[8]) {
    V x[8];
    Wide c[8];
    LoadColumns(samples, x);
    RowPass32<tenBit>(x, c);
    if constexpr (tenBit) {
        ColumnPass10(c, C);
    } else {
        ColumnPassMode1(c, C);
    }
}

// The batch with compute(samples, C) and store(C, out, position) for each block.
template <class Compute, class Store>
int32_t RunBlocks(const CForwardDCT& object, const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                  Compute compute, Store store, bool sideArraysMissing = false) {
    return dct_forward::RunBatch(object, samples, coefficients, unitCount, sideArraysMissing,
                                 [&](const int16_t* s, int16_t* out, size_t position) {
                                     V C[8];
                                     compute(s, C);
                                     store(C, out, position);
                                 });
}

}  // namespace

int32_t COptFDCT_8Bit_FullRes_IEEE::TransformMode0(const CForwardDCT& object, const int16_t* samples,
                                                   int16_t* coefficients, uint16_t unitCount, const uint8_t* blockKinds,
                                                   const float* const* divisorTables) {
    if (object.zigzagOutput == 1) {
        return RunBlocks(object, samples, coefficients, unitCount, ComputeMode0, StoreZigzagAt);
    }
    const bool missing = blockKinds == nullptr || divisorTables == nullptr || divisorTables[0] == nullptr ||
                         divisorTables[1] == nullptr;
    const DefaultFloatState floatState;
    return RunBlocks(object, samples, coefficients, unitCount, ComputeMode0,
                     [&](const V C[8], int16_t* out, size_t position) {
                         StoreDivided(C, divisorTables[blockKinds[position] == 1 ? 0 : 1], out);
                     },
                     missing);
}

int32_t COptFDCT_8Bit_FullRes_IEEE::TransformMode1(const CForwardDCT& object, const int16_t* samples,
                                                   int16_t* coefficients, uint16_t unitCount, const uint8_t*,
                                                   const float* const*) {
    return RunBlocks(object, samples, coefficients, unitCount, Compute32<false>, StoreZigzagAt);
}

int32_t COptFDCT_8Bit_FullRes_IEEE::Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                                              const uint8_t* blockKinds, const float* const* divisorTables) {
    return dct_forward::RunInstalledRoutine(*this, samples, coefficients, unitCount, blockKinds, divisorTables);
}

int32_t COptFDCT_8Bit_FullRes_IEEE::SetMode(int32_t mode) { return dct_forward::InstallMode(*this, mode); }

int32_t COptFDCT_10Bit_FullRes_IEEE::Transform(const int16_t* samples, int16_t* coefficients, uint16_t unitCount,
                                               const uint8_t*, const float* const*) {
    if (zigzagOutput == 1) {
        return RunBlocks(*this, samples, coefficients, unitCount, Compute32<true>, StoreZigzagAt);
    }
    return RunBlocks(*this, samples, coefficients, unitCount, Compute32<true>, StoreNaturalTimes8);
}

int32_t COptFDCT_10Bit_FullRes_IEEE::SetMode(int32_t) { return 0; }

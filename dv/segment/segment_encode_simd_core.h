// SSE2 coding core of the segment encoders: quantisation of one block eight AC terms at a time,
// its code-bit count, the area maxima and area-split magnitudes of a block, and the 64-bit word
// writer with the block-code walk. The live SIMD encoder and the alternate SIMD coders share it.
//
// Magnitudes are |c| as unsigned 16-bit values (-32768 has magnitude 32768); a level is the
// magnitude shifted right by its area's shift. Levels are kept saturated to 255, the largest
// with a code; a level of 513 or more is reported to the coders that refuse it.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"

namespace segment_simd {

using segment_encode_detail::kFirstInvalidMagnitude;
using segment_encode_detail::kMaxCodedMagnitude;

// Quantised AC magnitudes of a block, saturated to 255, with the bitmaps of nonzero and of
// negative terms (bit p for position p; bit 0 is always clear).
struct QuantizedBlock {
    alignas(16) uint16_t magnitude[64];
    uint64_t nonzero;
    uint64_t negative;
};

// Block statistics of the alternate coders (positions 1-63).
struct BlockQuantStats {
    uint32_t nonzeroCount;   // coefficients nonzero before quantisation
    uint32_t lostMagnitude;  // sum of the magnitudes whose level is 0
    bool levelTooLarge;      // some level reached kFirstInvalidMagnitude
};

// Values of the area-split magnitude layout of one block: 22 groups of four 16-bit magnitudes.
// Layout groups 0-1 hold scan positions 0-7 kept to area 0 (1-5), 2-7 positions 0-23 kept to
// area 1 (6-20), 8-15 positions 16-47 kept to area 2 (21-42), 16-21 positions 40-63 kept to
// area 3 (43-63); the other lanes are 0. Read by area, the same bytes are groups 0-1 (area 0),
// a zero group, 3-7 positions 4-23 (area 1), a zero group, 9-14 positions 20-43 (area 2), a
// zero group, 16-21 positions 40-63 (area 3): one layout serves both descriptions.
constexpr int32_t kAreaSplitValues = 88;

namespace core_detail {

// Lanes of a group of eight scan positions that lie in the group's first area: positions
// 1-5 of group 0 (area 0; lane 0 is the DC), 16-20 of group 2 (area 1), 40-42 of group 5
// (area 2); the other lanes of these groups belong to the next area.
alignas(16) inline constexpr uint16_t kSplitLanes[3][8] = {
    {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0},
    {0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0},
};

[[gnu::always_inline]] inline __m128i SplitLanes(int k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitLanes[k]));
}
[[gnu::always_inline]] inline __m128i NotDcLanes() { return _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0); }

// Unsigned 16-bit maximum.
[[gnu::always_inline]] inline __m128i MaxU16(__m128i a, __m128i b) {
    return _mm_adds_epu16(_mm_subs_epu16(a, b), b);
}
[[gnu::always_inline]] inline uint32_t HorizontalMaxU16(__m128i v) {
    v = MaxU16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = MaxU16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    v = MaxU16(v, _mm_srli_epi32(v, 16));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v)) & 0xFFFFu;
}

// Magnitude of eight coefficients as the larger of x and -x: -32768 negates to itself, read
// unsigned as 32768.
[[gnu::always_inline]] inline __m128i Magnitude(__m128i x) {
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

// Collects the levels of the eight groups of a block, added in order 0..7: saturation, the
// bitmaps and, with kStats, the statistics of BlockQuantStats. mag must hold 0 in the DC lane.
template <bool kStats>
class LevelGroups {
public:
    [[gnu::always_inline]] void Add(int g, __m128i mag, __m128i sign, __m128i q, QuantizedBlock* out) {
        const __m128i zero = _mm_setzero_si128();
        if constexpr (kStats) {
            tooLarge_ = _mm_or_si128(tooLarge_, _mm_subs_epu16(q, invalid_));
            const __m128i lost = _mm_and_si128(mag, _mm_cmpeq_epi16(q, zero));
            lost_ = _mm_add_epi32(lost_, _mm_add_epi32(_mm_unpacklo_epi16(lost, zero),
                                                      _mm_unpackhi_epi16(lost, zero)));
            const uint32_t magZero = static_cast<uint32_t>(
                _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(mag, zero), zero))) & 0xFFu;
            magNonzero_ |= static_cast<uint64_t>(~magZero & 0xFFu) << (8 * g);
        }
        q = _mm_sub_epi16(q, _mm_subs_epu16(q, limit_));  // unsigned min(q, 255)
        _mm_store_si128(reinterpret_cast<__m128i*>(out->magnitude + 8 * g), q);
        // The bitmaps of two groups at a time: levels 0..255 pack to bytes that are zero
        // exactly where the level is; sign words (negative exactly where the coefficient is,
        // as the coefficients themselves) pack to bytes of the same sign.
        if ((g & 1) == 0) {
            pendingLevels_ = q;
            pendingSigns_ = sign;
            return;
        }
        const uint32_t isZero = static_cast<uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_packs_epi16(pendingLevels_, q), zero)));
        const uint32_t isNeg = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(pendingSigns_, sign)));
        nonzero_ |= static_cast<uint64_t>(~isZero & 0xFFFFu) << (8 * (g - 1));
        negative_ |= static_cast<uint64_t>(isNeg) << (8 * (g - 1));
    }
    [[gnu::always_inline]] void Finish(QuantizedBlock* out, BlockQuantStats* stats) {
        out->nonzero = nonzero_ & ~1ull;
        out->negative = negative_ & out->nonzero;
        if constexpr (kStats) {
            __m128i s = _mm_add_epi32(lost_, _mm_shuffle_epi32(lost_, _MM_SHUFFLE(1, 0, 3, 2)));
            s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
            stats->lostMagnitude = static_cast<uint32_t>(_mm_cvtsi128_si32(s));
            stats->nonzeroCount = static_cast<uint32_t>(__builtin_popcountll(magNonzero_ & ~1ull));
            stats->levelTooLarge =
                _mm_movemask_epi8(_mm_cmpeq_epi16(tooLarge_, _mm_setzero_si128())) != 0xFFFF;
        }
    }

private:
    const __m128i limit_ = _mm_set1_epi16(static_cast<int16_t>(kMaxCodedMagnitude));
    const __m128i invalid_ = _mm_set1_epi16(static_cast<int16_t>(kFirstInvalidMagnitude - 1));
    uint64_t nonzero_ = 0, negative_ = 0, magNonzero_ = 0;
    __m128i pendingLevels_ = _mm_setzero_si128();  // the even group's levels and signs
    __m128i pendingSigns_ = _mm_setzero_si128();
    __m128i lost_ = _mm_setzero_si128();
    __m128i tooLarge_ = _mm_setzero_si128();
};

// One shift per scan area, taken at positions 1, 6, 21 and 44; eight terms at a time.
// kGroups (even): the groups from kGroups on are known to be zero and get zero levels.
template <bool kStats, int kGroups = 8>
[[gnu::always_inline]] inline void QuantizeBlock(const int16_t* block, const uint8_t* shifts,
                                                 QuantizedBlock* out, BlockQuantStats* stats) {
    static_assert(kGroups % 2 == 0 && kGroups > 0 && kGroups <= 8, "whole group pairs");
    const __m128i s0 = _mm_cvtsi32_si128(shifts[1]);
    const __m128i s1 = _mm_cvtsi32_si128(shifts[6]);
    const __m128i s2 = _mm_cvtsi32_si128(shifts[21]);
    const __m128i s3 = _mm_cvtsi32_si128(shifts[44]);
    LevelGroups<kStats> levels;
#pragma GCC unroll 8
    for (int g = 0; g < 8; ++g) {
        if (g >= kGroups) {
            _mm_store_si128(reinterpret_cast<__m128i*>(out->magnitude + 8 * g), _mm_setzero_si128());
            continue;
        }
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * g));
        __m128i mag = Magnitude(x);
        __m128i q;
        switch (g) {
            case 0: {
                const __m128i lanes = SplitLanes(0);
                q = _mm_or_si128(_mm_and_si128(lanes, _mm_srl_epi16(mag, s0)),
                                 _mm_andnot_si128(lanes, _mm_srl_epi16(mag, s1)));
                q = _mm_and_si128(q, NotDcLanes());
                if constexpr (kStats) mag = _mm_and_si128(mag, NotDcLanes());
                break;
            }
            case 1: q = _mm_srl_epi16(mag, s1); break;
            case 2: {
                const __m128i lanes = SplitLanes(1);
                q = _mm_or_si128(_mm_and_si128(lanes, _mm_srl_epi16(mag, s1)),
                                 _mm_andnot_si128(lanes, _mm_srl_epi16(mag, s2)));
                break;
            }
            case 3:
            case 4: q = _mm_srl_epi16(mag, s2); break;
            case 5: {
                const __m128i lanes = SplitLanes(2);
                q = _mm_or_si128(_mm_and_si128(lanes, _mm_srl_epi16(mag, s2)),
                                 _mm_andnot_si128(lanes, _mm_srl_epi16(mag, s3)));
                break;
            }
            default: q = _mm_srl_epi16(mag, s3); break;
        }
        levels.Add(g, mag, x, q, out);
    }
    levels.Finish(out, stats);
}

// The groups of a block from `first` on are all zero.
template <int kFirst>
[[gnu::always_inline]] inline bool GroupsZeroFrom(const int16_t* block) {
    __m128i any = _mm_setzero_si128();
    for (int g = kFirst; g < 8; ++g) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * g)));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

}  // namespace core_detail

// Levels of one block with the shifts of its (QNO, class, DCT mode). Blocks whose scan
// positions from 16 (or 32) on are zero, most blocks of smooth pictures, quantise only the
// groups before. Inlined into the candidate count, its hottest caller.
[[gnu::always_inline]] inline void QuantizeBlockInline(const int16_t* block, const uint8_t* shifts,
                                                       QuantizedBlock* out) {
    if (core_detail::GroupsZeroFrom<4>(block)) {
        if (core_detail::GroupsZeroFrom<2>(block)) {
            core_detail::QuantizeBlock<false, 2>(block, shifts, out, nullptr);
        } else {
            core_detail::QuantizeBlock<false, 4>(block, shifts, out, nullptr);
        }
    } else {
        core_detail::QuantizeBlock<false>(block, shifts, out, nullptr);
    }
}
// The same, kept out of line for the other callers (the block coders).
[[gnu::noinline]] inline void QuantizeBlockSSE2(const int16_t* block, const uint8_t* shifts,
                                                QuantizedBlock* out) {
    QuantizeBlockInline(block, shifts, out);
}
// The same, with the block's statistics.
inline void QuantizeBlockSSE2(const int16_t* block, const uint8_t* shifts, QuantizedBlock* out,
                              BlockQuantStats* stats) {
    core_detail::QuantizeBlock<true>(block, shifts, out, stats);
}

// Levels of one block from its area-split magnitudes (16-byte aligned): each area's groups are
// shifted by the area's shift and the overlapping groups are combined, so a position's level
// comes from its own area's lane. Signs are not known: QuantizedBlock::negative is 0.
inline void QuantizeAreaSplitSSE2(const uint16_t* layout, const uint8_t* shifts,
                                  QuantizedBlock* out, BlockQuantStats* stats) {
    const __m128i s[4] = {_mm_cvtsi32_si128(shifts[1]), _mm_cvtsi32_si128(shifts[6]),
                          _mm_cvtsi32_si128(shifts[21]), _mm_cvtsi32_si128(shifts[44])};
    // Per group of eight positions: first layout vector and its area, second (or -1) and its area.
    static constexpr int8_t kParts[8][4] = {{0, 0, 1, 1},  {2, 1, -1, 0}, {3, 1, 4, 2},
                                            {5, 2, -1, 0}, {6, 2, -1, 0}, {7, 2, 8, 3},
                                            {9, 3, -1, 0}, {10, 3, -1, 0}};
    const __m128i* v = reinterpret_cast<const __m128i*>(layout);
    const __m128i zero = _mm_setzero_si128();
    core_detail::LevelGroups<true> levels;
#pragma GCC unroll 8
    for (int g = 0; g < 8; ++g) {
        const int8_t* p = kParts[g];
        __m128i mag = _mm_load_si128(v + p[0]);
        __m128i q = _mm_srl_epi16(mag, s[p[1]]);
        if (p[2] >= 0) {
            const __m128i second = _mm_load_si128(v + p[2]);
            mag = _mm_or_si128(mag, second);
            q = _mm_or_si128(q, _mm_srl_epi16(second, s[p[3]]));
        }
        if (g == 0) {
            mag = _mm_and_si128(mag, core_detail::NotDcLanes());
            q = _mm_and_si128(q, core_detail::NotDcLanes());
        }
        levels.Add(g, mag, zero, q, out);
    }
    levels.Finish(out, stats);
}

// The eleven vectors of a block's area-split layout (see kAreaSplitValues), in layout order.
[[gnu::always_inline]] inline void SplitAreaMagnitudes(const int16_t* block, __m128i* parts) {
    __m128i mag[8];
    for (int g = 0; g < 8; ++g) {
        mag[g] = core_detail::Magnitude(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * g)));
    }
    const __m128i first0 = core_detail::SplitLanes(0);
    const __m128i first1 = core_detail::SplitLanes(1);
    const __m128i first2 = core_detail::SplitLanes(2);
    parts[0] = _mm_and_si128(mag[0], first0);
    parts[1] = _mm_and_si128(_mm_andnot_si128(first0, mag[0]), core_detail::NotDcLanes());
    parts[2] = mag[1];
    parts[3] = _mm_and_si128(mag[2], first1);
    parts[4] = _mm_andnot_si128(first1, mag[2]);
    parts[5] = mag[3];
    parts[6] = mag[4];
    parts[7] = _mm_and_si128(mag[5], first2);
    parts[8] = _mm_andnot_si128(first2, mag[5]);
    parts[9] = mag[6];
    parts[10] = mag[7];
}

// The largest magnitude of each area (0 for an empty area) from the layout vectors.
[[gnu::always_inline]] inline void AreaMaximaOfSplit(const __m128i* parts, uint32_t* maxima) {
    using core_detail::MaxU16;
    maxima[0] = core_detail::HorizontalMaxU16(parts[0]);
    maxima[1] = core_detail::HorizontalMaxU16(MaxU16(MaxU16(parts[1], parts[2]), parts[3]));
    maxima[2] = core_detail::HorizontalMaxU16(
        MaxU16(MaxU16(parts[4], parts[5]), MaxU16(parts[6], parts[7])));
    maxima[3] = core_detail::HorizontalMaxU16(MaxU16(MaxU16(parts[8], parts[9]), parts[10]));
}

// The four area maxima of one block.
[[gnu::always_inline]] inline void AreaMaximaSSE2(const int16_t* block, uint32_t* maxima) {
    __m128i parts[11];
    SplitAreaMagnitudes(block, parts);
    AreaMaximaOfSplit(parts, maxima);
}

// Index of the lowest set bit of a nonzero word, as a 64-bit value (the builtin's int result
// is sign-extended again at every use as an index). The tzcnt encoding runs as bsf where
// tzcnt is missing; both agree on a nonzero word.
[[gnu::always_inline]] inline uint64_t LowestSetBit(uint64_t word) {
    uint64_t index;
    asm("rep bsfq %1, %0" : "=r"(index) : "r"(word) : "cc");
    return index;
}

// Code bits of a quantised block: the complete code of each (run, magnitude), plus end of block.
// Positions and runs are kept as 64-bit values, so that each table index is formed without
// widening: run r and level a at entry 256 r + a of the length table. One step per nonzero
// level: the form for blocks with few levels (CountCodeBits picks it).
[[gnu::always_inline]] inline uint32_t CountCodeBitsByLevels(const QuantizedBlock& q) {
    const uint8_t* lengths = &VLCEncodeTables.VLCLengthTable[0][0];
    const uint16_t* magnitude = q.magnitude;
    uint32_t bits = 4;
    uint64_t nz = q.nonzero;
    uint64_t next = 1;  // the position a run counts from: one past the previous nonzero level
    while (nz != 0) {
        const uint64_t p = LowestSetBit(nz);
        nz &= nz - 1;
        bits += lengths[((p - next) << 8) + magnitude[p]];
        next = p + 1;
    }
    return bits;
}

namespace core_detail {

// Bits of the run-0 codes of a block: the levels whose previous position holds a nonzero
// level or the DC. Sixteen positions at a time as bytes, with the code length of a run-0 level
// a (1..255) reckoned from thresholds: 3 bits, one more from each of 2, 3, 5, 7, 9, 12 and 18,
// and the 16-bit amplitude escape from 23 on.
[[gnu::always_inline]] inline uint32_t RunZeroCodeBits(const QuantizedBlock& q) {
    const __m128i* v = reinterpret_cast<const __m128i*>(q.magnitude);
    const __m128i zero = _mm_setzero_si128();
    const __m128i notDcByte = _mm_set_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0);
    __m128i sum = zero;
    __m128i previousZero = zero;  // zero-level bytes of the previous sixteen positions
#pragma GCC unroll 4
    for (int r = 0; r < 4; ++r) {
        // Levels are at most 255: the unsigned pack keeps them; from 23 on they code alike.
        const __m128i a = _mm_min_epu8(_mm_packus_epi16(_mm_load_si128(v + 2 * r), _mm_load_si128(v + 2 * r + 1)),
                                       _mm_set1_epi8(23));
        const __m128i isZero = _mm_cmpeq_epi8(a, zero);
        // The DC counts as a nonzero predecessor of position 1.
        const __m128i predecessorZero = r == 0 ? _mm_and_si128(isZero, notDcByte) : isZero;
        const __m128i before = _mm_or_si128(_mm_slli_si128(predecessorZero, 1), _mm_srli_si128(previousZero, 15));
        previousZero = predecessorZero;
        const __m128i notCounted = _mm_or_si128(isZero, before);
        const __m128i level = _mm_andnot_si128(notCounted, a);  // 0 where not counted
        __m128i length = _mm_andnot_si128(notCounted, _mm_set1_epi8(3));
        // Thresholds 2 and 3: min(a - 1, 2); 5, 7 and 9: min(ceil((a - 4) / 2), 3), both
        // differences saturating at 0; 12 and 18 by compares (-1 where reached); 23 adds 6.
        length = _mm_add_epi8(length, _mm_min_epu8(_mm_subs_epu8(level, _mm_set1_epi8(1)), _mm_set1_epi8(2)));
        length = _mm_add_epi8(length, _mm_min_epu8(_mm_avg_epu8(_mm_subs_epu8(level, _mm_set1_epi8(4)), zero),
                                                   _mm_set1_epi8(3)));
        length = _mm_sub_epi8(length, _mm_cmpgt_epi8(level, _mm_set1_epi8(11)));
        length = _mm_sub_epi8(length, _mm_cmpgt_epi8(level, _mm_set1_epi8(17)));
        length = _mm_add_epi8(length, _mm_and_si128(_mm_cmpgt_epi8(level, _mm_set1_epi8(22)), _mm_set1_epi8(6)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(length, zero));
    }
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum))));
}

// Bits set in a word (without -mpopcnt the builtin is a library call).
[[gnu::always_inline]] inline uint32_t BitCount(uint64_t x) {
    x -= (x >> 1) & 0x5555555555555555ull;
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<uint32_t>((x * 0x0101010101010101ull) >> 56);
}

}  // namespace core_detail

// CountCodeBitsByLevels for blocks with many levels in runs of nonzero positions: the run-0
// codes summed sixteen positions at a time, then one step per group of adjacent nonzero
// positions, for the code of its first level after the zeros before it.
[[gnu::always_inline]] inline uint32_t CountCodeBitsByGroups(const QuantizedBlock& q) {
    const uint8_t* lengths = &VLCEncodeTables.VLCLengthTable[0][0];
    const uint16_t* magnitude = q.magnitude;
    const uint64_t withDc = q.nonzero | 1u;  // the DC opens the first group
    uint64_t starts = withDc & ~(withDc << 1) & ~1ull;  // first positions of the later groups
    uint64_t afterEnds = (withDc & ~(withDc >> 1)) << 1;  // one past the last of each group
    uint32_t bits = 4 + core_detail::RunZeroCodeBits(q);
    while (starts != 0) {
        const uint64_t p = LowestSetBit(starts);
        const uint64_t next = LowestSetBit(afterEnds);  // one past the previous group
        starts &= starts - 1;
        afterEnds &= afterEnds - 1;
        bits += lengths[((p - next) << 8) + magnitude[p]];
    }
    return bits;
}

// Blocks with this many run-0 codes or more are counted by groups.
constexpr uint32_t kGroupCountMinRunZeroCodes = 10;

// Code bits of a quantised block (CountCodeBitsByLevels). Blocks with no level from position
// 16 on, with few codes as a rule, skip the reckoning of their run-0 codes.
[[gnu::always_inline]] inline uint32_t CountCodeBits(const QuantizedBlock& q) {
    const uint64_t runZero = q.nonzero & (q.nonzero << 1 | 2u);
    if ((q.nonzero >> 16) != 0 && core_detail::BitCount(runZero) >= kGroupCountMinRunZeroCodes) {
        return CountCodeBitsByGroups(q);
    }
    return CountCodeBitsByLevels(q);
}

// Collects codes most significant bit first in a 64-bit accumulator and stores each full
// accumulator as eight bytes, most significant first.
class WordWriter64 {
public:
    explicit WordWriter64(uint8_t* out) : out_(out) {}
    [[gnu::always_inline]] void Put(uint64_t code, int32_t length) {
        if (length < free_) {
            acc_ |= code << (free_ - length);
            free_ -= length;
            return;
        }
        const int32_t rest = length - free_;
        acc_ |= code >> rest;
        Store();
        if (rest > 0) {
            acc_ = code << (64 - rest);
            free_ = 64 - rest;
        }
    }
    [[gnu::always_inline]] void Finish() {
        if (free_ < 64) Store();
    }
    // Bits put since the writer was opened on `start` (before Finish).
    [[gnu::always_inline]] uint32_t BitsPut(const uint8_t* start) const {
        return static_cast<uint32_t>(8 * (out_ - start) + (64 - free_));
    }

private:
    [[gnu::always_inline]] void Store() {
        for (int k = 0; k < 8; ++k) out_[k] = static_cast<uint8_t>(acc_ >> (56 - 8 * k));
        out_ += 8;
        acc_ = 0;
        free_ = 64;
    }
    uint8_t* out_;
    uint64_t acc_ = 0;
    int32_t free_ = 64;
};

// A positive-form code (last bit 0) with bit p of the sign bitmap as its last bit: a bit test
// and an add of the carry (the compiler's shift and mask take four more instructions).
[[gnu::always_inline]] inline uint64_t WithSignBit(uint64_t code, uint64_t negative, uint64_t p) {
    asm("btq %2, %1\n\tadcq $0, %0" : "+r"(code) : "r"(negative), "r"(p) : "cc");
    return code;
}

// Writes a block code into buffer in whole 64-bit words: the 12-bit header, the code of every
// nonzero level (VLCCodeTable words, sign in the last bit) and the end of block; zero bits
// follow the code up to the end of its last word and nothing after it is touched. Returns the
// bits of the level codes (header and end of block not counted).
[[gnu::always_inline]] inline uint32_t WriteBlockCode(const QuantizedBlock& q, uint32_t header,
                                                      uint8_t* buffer) {
    WordWriter64 writer(buffer);
    writer.Put(header, 12);
    const uint8_t* lengths = &VLCEncodeTables.VLCLengthTable[0][0];
    const uint32_t* codes = &VLCEncodeTables.VLCCodeTable[0][0];
    uint64_t nz = q.nonzero;
    uint64_t next = 1;  // as in CountCodeBitsByLevels
    while (nz != 0) {
        const uint64_t p = LowestSetBit(nz);
        nz &= nz - 1;
        const uint64_t entry = ((p - next) << 8) + q.magnitude[p];
        const uint64_t code = WithSignBit(codes[entry], q.negative, p);
        writer.Put(code, lengths[entry]);
        next = p + 1;
    }
    writer.Put(0x6, 4);
    const uint32_t bits = writer.BitsPut(buffer) - 16;
    writer.Finish();
    return bits;
}

inline uint64_t LoadBigEndian64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}
inline void StoreBigEndian64(uint8_t* p, uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Bytes of the longest block code: the header, 63 codes of at most 29 bits and the end of block.
constexpr uint32_t kBlockCodeMaxBytes = (12 + 63 * 29 + 4 + 7) / 8;

// WriteBlockCode without the writer's branch per code, for a buffer of at least eight bytes
// past the last word of the longest code (kBlockCodeMaxBytes). Codes are shifted into the low
// end of an accumulator kCodesPerStore at a time; then its pending bits (at most 64) are
// stored as eight bytes from the byte they start in, zeros after them, leaving at most 7
// pending. Only a code too long to join the pending bits stores before it (rare: most codes
// are short), so the stores follow the count of codes, not their lengths. The buffer gets the
// bytes WriteBlockCode writes, then zeros up to eight bytes past the code's last byte (up to
// eight bytes past its last word); nothing after that is touched.
//
// The table entry of the level at p after the level at `prev` is 256 (p - prev - 1) + a: it is
// taken as base[p] - 256 (prev + 1), with base[p] = 256 p + a formed for the block's groups
// up to its last level at once (at most 63 x 256 + 255, a 16-bit value) and 256 (prev + 1)
// looked up by prev.
namespace core_detail {
struct RunBases {
    alignas(16) uint16_t position[64];  // 256 p
    uint32_t next[64];                  // 256 (p + 1)
};
inline constexpr RunBases kRunBases = [] {
    RunBases t{};
    for (int p = 0; p < 64; ++p) {
        t.position[p] = static_cast<uint16_t>(256 * p);
        t.next[p] = static_cast<uint32_t>(256 * (p + 1));
    }
    return t;
}();
// base[p] for the positions of the first kGroups groups.
template <int kGroups>
[[gnu::always_inline]] inline void FillRunBases(const QuantizedBlock& q, uint16_t* base) {
    for (int g = 0; g < kGroups; ++g) {
        const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(q.magnitude + 8 * g));
        const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(kRunBases.position + 8 * g));
        _mm_store_si128(reinterpret_cast<__m128i*>(base + 8 * g), _mm_add_epi16(a, p));
    }
}
// base[p] for the groups up to the block's last level (two, four or all eight).
[[gnu::always_inline]] inline void FillRunBasesToLastLevel(const QuantizedBlock& q, uint16_t* base) {
    if ((q.nonzero >> 16) == 0) {
        FillRunBases<2>(q, base);
    } else if ((q.nonzero >> 32) == 0) {
        FillRunBases<4>(q, base);
    } else {
        FillRunBases<8>(q, base);
    }
}
}  // namespace core_detail

template <int kCodesPerStore = 4>
[[gnu::always_inline]] inline uint32_t WriteBlockCodeUnbranched(const QuantizedBlock& q, uint32_t header,
                                                                uint8_t* buffer) {
    const uint8_t* lengths = &VLCEncodeTables.VLCLengthTable[0][0];
    const uint32_t* codes = &VLCEncodeTables.VLCCodeTable[0][0];
    alignas(16) uint16_t base[64];
    core_detail::FillRunBasesToLastLevel(q, base);
    uint8_t* out = buffer;
    uint64_t acc = header;  // the pending bits at the low end; the bits above are stale
    uint64_t pending = 12;
    auto store = [&] {
        StoreBigEndian64(out, acc << (64 - pending));
        out += pending >> 3;
        pending &= 7;
    };
    uint64_t nz = q.nonzero;
    uint64_t nextBase = 256;  // 256 x the position a run counts from (as in CountCodeBitsByLevels)
    while (nz != 0) {
#pragma GCC unroll 8
        for (int k = 0; k < kCodesPerStore; ++k) {
            const uint64_t p = LowestSetBit(nz);
            nz &= nz - 1;
            const uint64_t entry = base[p] - nextBase;
            const uint64_t length = lengths[entry];
            // The first code of a group always fits: 7 (after a store) or 12 (the header
            // alone) + 29 bits.
            if (k > 0 && pending + length > 64) store();
            acc = acc << length | WithSignBit(codes[entry], q.negative, p);
            pending += length;
            nextBase = core_detail::kRunBases.next[p];
            if (nz == 0) goto end;
        }
        store();
    }
end:
    if (pending + 4 > 64) store();
    acc = acc << 4 | 0x6;
    pending += 4;
    const uint32_t bits = static_cast<uint32_t>(8 * (out - buffer) + pending) - 16;
    // The last 0 to 7 bits with zeros after them, up to eight bytes past the code's last byte.
    store();
    StoreBigEndian64(out, acc << 56 << (8 - pending));
    return bits;
}

// Answers of QuantizeAndCodeSegment that differ between its callers.
struct SegmentCodingAnswers {
    DVStatus badDctMode;     // a block's DCT mode is neither 0 nor 1
    DVStatus noShiftTable;   // a (QNO, class) without a shift table
    DVStatus noBlocks;       // blocksPerMacroblock 0
};

// Codes every block of the segment with its record's QNO and its record class plus its
// blockClassOffset (the sum is stored back into the record) into its code buffer, setting
// blockBitCount (code bits + 16); levels saturate. Stops at the first block whose mode or
// setting is refused, with that block's class already stored. blocksPerMacroblock above 6
// (or negative) answers -17, null pointers -24.
DVStatus QuantizeAndCodeSegment(DVVideoSegment& seg, const int16_t* coefficients,
                                const uint32_t* dctModes, const SegmentCodingAnswers& answers);

}  // namespace segment_simd

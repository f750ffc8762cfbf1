// SIMD segment encoder (the encoder that runs): counts the code bits of every block for a short
// list of candidate quantiser settings until the segment fits, picks a candidate per block with
// a Lagrangian search when a later candidate was needed, turns the candidates of each macroblock
// into one QNO and a class per block by a fixed decision table, then quantises, codes and packs
// every block. Quantisation works eight AC terms at a time in SSE2 registers.
#include <emmintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"

using namespace segment_encode_detail;

namespace {

// Candidate quantiser settings, most precise first: QNO with the block's hint class.
constexpr uint32_t kCandidateQno[5] = {15, 12, 8, 4, 0};
constexpr int32_t kCandidateCount = 5;
constexpr int32_t kBitTableColumns = 5;
// Bits a block is charged when its (QNO, class, mode) has no shift table: never fits.
constexpr uint32_t kNoTableBits = 0x00FFFFFFu;

// Quantised AC magnitudes of a block, saturated to 255, with the bitmaps of nonzero and of
// negative terms (bit p for position p; bit 0 is always clear).
struct QuantizedBlock {
    alignas(16) uint16_t magnitude[64];
    uint64_t nonzero;
    uint64_t negative;
};

// Lanes of a group of eight scan positions that lie in the group's first area: positions
// 1-5 of group 0 (area 0; lane 0 is the DC), 16-20 of group 2 (area 1), 40-42 of group 5
// (area 2); the other lanes of these groups belong to the next area.
alignas(16) constexpr uint16_t kSplitLanes[3][8] = {
    {0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0},
    {0xFFFF, 0xFFFF, 0xFFFF, 0, 0, 0, 0, 0},
};

// One shift per scan area, taken at positions 1, 6, 21 and 44; eight terms at a time.
void QuantizeBlockSSE2(const int16_t* block, const uint8_t* shifts, QuantizedBlock* out) {
    const __m128i s0 = _mm_cvtsi32_si128(shifts[1]);
    const __m128i s1 = _mm_cvtsi32_si128(shifts[6]);
    const __m128i s2 = _mm_cvtsi32_si128(shifts[21]);
    const __m128i s3 = _mm_cvtsi32_si128(shifts[44]);
    const __m128i limit = _mm_set1_epi16(static_cast<int16_t>(kMaxCodedMagnitude));
    const __m128i zero = _mm_setzero_si128();
    const __m128i dcLane = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
    uint64_t nonzero = 0, negative = 0;
    for (int g = 0; g < 8; ++g) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * g));
        const __m128i sign = _mm_srai_epi16(x, 15);
        const __m128i mag = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);  // |x| as unsigned
        __m128i q;
        switch (g) {
            case 0: {
                const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitLanes[0]));
                q = _mm_or_si128(_mm_and_si128(lanes, _mm_srl_epi16(mag, s0)),
                                 _mm_andnot_si128(lanes, _mm_srl_epi16(mag, s1)));
                q = _mm_and_si128(q, dcLane);
                break;
            }
            case 1: q = _mm_srl_epi16(mag, s1); break;
            case 2: {
                const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitLanes[1]));
                q = _mm_or_si128(_mm_and_si128(lanes, _mm_srl_epi16(mag, s1)),
                                 _mm_andnot_si128(lanes, _mm_srl_epi16(mag, s2)));
                break;
            }
            case 3:
            case 4: q = _mm_srl_epi16(mag, s2); break;
            case 5: {
                const __m128i lanes = _mm_load_si128(reinterpret_cast<const __m128i*>(kSplitLanes[2]));
                q = _mm_or_si128(_mm_and_si128(lanes, _mm_srl_epi16(mag, s2)),
                                 _mm_andnot_si128(lanes, _mm_srl_epi16(mag, s3)));
                break;
            }
            default: q = _mm_srl_epi16(mag, s3); break;
        }
        q = _mm_sub_epi16(q, _mm_subs_epu16(q, limit));  // unsigned min(q, 255)
        _mm_store_si128(reinterpret_cast<__m128i*>(out->magnitude + 8 * g), q);
        const uint32_t isZero =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(q, zero), zero))) & 0xFFu;
        const uint32_t isNeg =
            static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(sign, zero))) & 0xFFu;
        nonzero |= static_cast<uint64_t>(~isZero & 0xFFu) << (8 * g);
        negative |= static_cast<uint64_t>(isNeg) << (8 * g);
    }
    out->nonzero = nonzero & ~1ull;
    out->negative = negative & out->nonzero;
}

// Code bits of a quantised block: the complete code of each (run, magnitude), plus end of block.
uint32_t CountCodeBits(const QuantizedBlock& q) {
    uint32_t bits = 4;
    uint64_t nz = q.nonzero;
    int32_t previous = 0;
    while (nz != 0) {
        const int32_t p = __builtin_ctzll(nz);
        nz &= nz - 1;
        bits += VLCEncodeTables.VLCLengthTable[p - previous - 1][q.magnitude[p]];
        previous = p;
    }
    return bits;
}

// Collects codes most significant bit first in a 64-bit accumulator and stores each full
// accumulator as eight bytes, most significant first.
class WordWriter64 {
public:
    explicit WordWriter64(uint8_t* out) : out_(out) {}
    void Put(uint64_t code, int32_t length) {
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
    void Finish() {
        if (free_ < 64) Store();
    }

private:
    void Store() {
        for (int k = 0; k < 8; ++k) out_[k] = static_cast<uint8_t>(acc_ >> (56 - 8 * k));
        out_ += 8;
        acc_ = 0;
        free_ = 64;
    }
    uint8_t* out_;
    uint64_t acc_ = 0;
    int32_t free_ = 64;
};

// Lagrangian choice of one column per cost row (columns 0..columns-1, distortion
// weight * m[c]^2 with m = 1, 2, 4, 8) against the bit budget.
void SearchLevelColumns(const uint32_t* rowBits, const uint32_t* rowWeights, int32_t rows,
                        int32_t columns, int32_t bitBudget, int32_t* rowColumn) {
    if (columns < 1) columns = 1;
    if (columns > 4) columns = 4;
    static const double kStep[4] = {1.0, 2.0, 4.0, 8.0};
    if (rows > kSegmentMaxBlocks) rows = kSegmentMaxBlocks;
    // Distortion and bits of every cell as doubles, once: each pick below forms the same
    // costs and sums from them as from the integer rows.
    double cellD[kSegmentMaxBlocks][4];
    double cellB[kSegmentMaxBlocks][4];
    for (int32_t t = 0; t < rows; ++t) {
        for (int32_t c = 0; c < columns; ++c) {
            cellD[t][c] = static_cast<double>(rowWeights[t]) * kStep[c] * kStep[c];
            cellB[t][c] = static_cast<double>(rowBits[kBitTableColumns * t + c]);
        }
    }
    // Least-cost column of each row under lambda (the first on ties).
    auto pick = [&](double lambda, int32_t* out, double* B, double* D) {
        double b = 0.0, d = 0.0;
        for (int32_t t = 0; t < rows; ++t) {
            int32_t best = 0;
            double bestCost = cellD[t][0] + cellB[t][0] * lambda;
            for (int32_t c = 1; c < columns; ++c) {
                const double cost = cellD[t][c] + cellB[t][c] * lambda;
                if (cost < bestCost) {
                    bestCost = cost;
                    best = c;
                }
            }
            if (out != nullptr) out[t] = best;
            b += cellB[t][best];
            d += cellD[t][best];
        }
        *B = b;
        *D = d;
    };
    const double budget = static_cast<double>(bitBudget);
    double Blo, Dlo, Bhi, Dhi;
    pick(10000.0, nullptr, &Blo, &Dlo);
    pick(0.0, nullptr, &Bhi, &Dhi);
    double lambdaLow = 0.0, lambdaHigh = 10000.0, lambda = 0.0, lambdaPrev = 0.0;
    double finalLambda = 0.0;
    bool decided = false;
    bool lastOver = false;
    for (int32_t iteration = 0; iteration < 15; ++iteration) {
        if (iteration == 0 && budget > Bhi) {
            finalLambda = lambdaLow;
            decided = true;
            break;
        }
        const double dB = Bhi - Blo;
        if (dB == 0.0) {
            finalLambda = budget > Bhi ? lambdaLow : lambdaHigh;
            decided = true;
            break;
        }
        lambdaPrev = lambda;
        lambda = std::fabs((Dhi - Dlo) / dB);
        if (lambda == lambdaPrev) {
            finalLambda = budget > Bhi ? lambdaLow : lambdaHigh;
            decided = true;
            break;
        }
        double Bs, Ds;
        pick(lambda, nullptr, &Bs, &Ds);
        if (Bs == Blo) {
            finalLambda = lambdaHigh;
            decided = true;
            break;
        }
        const double slack = budget - Bs;
        if (slack > 0.0 && slack < 10.0) {
            finalLambda = lambda;
            decided = true;
            break;
        }
        lastOver = Bs > budget;
        if (lastOver) {
            Bhi = Bs;
            Dhi = Ds;
            lambdaLow = lambda;
        } else {
            Blo = Bs;
            Dlo = Ds;
            lambdaHigh = lambda;
        }
    }
    if (!decided) finalLambda = lastOver ? lambdaPrev : lambda;
    double B, D;
    pick(finalLambda, rowColumn, &B, &D);
}

// Decision tables: QNO and class per level for the levels min..max of a macroblock.
struct QnoRow {
    int32_t min, max;
    int32_t maxLLow, maxLHigh;  // maxL condition (inclusive range)
    bool maxLNegate;            // the condition is "maxL outside the range"
    int32_t qno;
    int8_t classes[5];          // for levels min..max
};
constexpr int32_t kAnyL = 1 << 20;

const QnoRow kQnoRowsPlain[] = {
    {0, 0, 0, 0, false, 15, {2}},          {0, 1, 0, 0, false, 9, {0, 1}},
    {0, 2, 0, 0, false, 9, {0, 1, 2}},     {0, 3, 0, 0, false, 8, {0, 1, 2, 3}},
    {0, 4, 0, 0, false, 4, {0, 0, 1, 2, 3}}, {1, 1, 0, 0, false, 7, {0}},
    {1, 2, 0, 0, false, 6, {0, 1}},        {1, 3, 0, 0, false, 5, {0, 2, 3}},
    {1, 4, 0, 0, false, 4, {0, 1, 2, 3}},  {2, 2, 0, 0, false, 9, {2}},
    {2, 3, 0, 0, false, 5, {1, 2}},        {2, 4, 0, 0, false, 4, {1, 2, 3}},
    {3, 3, 0, 0, false, 5, {2}},           {3, 4, 0, 0, false, 1, {1, 2}},
    {4, 4, 0, 0, false, 1, {2}},
};

const QnoRow kQnoRowsLarge[] = {
    {0, 0, -kAnyL, kAnyL, false, 15, {2}},
    {0, 1, 0, 0, false, 13, {1, 2}},
    {0, 1, 0, 0, true, 12, {0, 2}},
    {0, 2, 0, 0, false, 12, {0, 2, 3}},
    {0, 2, 1, 1, false, 12, {1, 2, 3}},
    {0, 2, 2, 2, false, 8, {0, 1, 2}},
    {0, 3, 0, 2, false, 8, {0, 1, 2, 3}},
    {0, 3, 3, 3, false, 4, {0, 0, 1, 2}},
    {1, 1, -kAnyL, kAnyL, false, 12, {2}},
    {1, 2, 1, 1, false, 12, {2, 3}},
    {1, 2, 2, 2, false, 7, {0, 3}},
    {1, 3, 1, 2, false, 8, {1, 2, 3}},
    {1, 3, 3, 3, false, 4, {0, 1, 2}},
    {1, 4, 1, 1, false, 7, {0, 2, 3, 3}},
    {1, 4, 2, 3, false, 4, {0, 1, 2, 3}},
    {1, 4, 4, 4, false, 0, {0, 0, 1, 2}},
    {2, 2, -kAnyL, kAnyL, false, 8, {2}},
    {2, 3, 2, 2, false, 8, {2, 3}},
    {2, 3, 3, 3, false, 4, {1, 2}},
    {2, 4, 2, 3, false, 4, {1, 2, 3}},
    {2, 4, 4, 4, false, 0, {0, 1, 2}},
    {3, 3, -kAnyL, kAnyL, false, 4, {2}},
    {3, 4, 3, 3, false, 4, {2, 3}},
    {3, 4, 3, 3, true, 0, {1, 2}},
    {4, 4, -kAnyL, kAnyL, false, 0, {2}},
};

// Row of the decision tables for a macroblock, or null with the status of the missing entry.
const QnoRow* FindQnoRow(int32_t min, int32_t max, bool large, int32_t maxL, DVStatus* status) {
    if (min > 4) {
        *status = kDVErrInvalidMinQuantLevel;
        return nullptr;
    }
    bool pairListed = false;
    if (large) {
        for (const QnoRow& r : kQnoRowsLarge) {
            if (r.min != min || r.max != max) continue;
            pairListed = true;
            const bool inRange = maxL >= r.maxLLow && maxL <= r.maxLHigh;
            if (inRange != r.maxLNegate) return &r;
        }
        *status = (pairListed && (min == 1 || min == 2)) ? kDVErrInvalidMaxQuantLevelBigAmplitude
                                                         : kDVErrInvalidMaxQuantLevel;
        return nullptr;
    }
    for (const QnoRow& r : kQnoRowsPlain) {
        if (r.min == min && r.max == max) return &r;
    }
    *status = kDVErrInvalidMaxQuantLevel;
    return nullptr;
}

// The quantiser reads four shifts of a table (positions 1, 6, 21 and 44): blocks quantised
// with equal shifts are equal.
inline uint32_t ShiftKey(const uint8_t* shifts) {
    return static_cast<uint32_t>(shifts[1]) | static_cast<uint32_t>(shifts[6]) << 8 |
           static_cast<uint32_t>(shifts[21]) << 16 | static_cast<uint32_t>(shifts[44]) << 24;
}

// The quantised blocks of one segment's candidate counts, kept for the later counts and for
// the coding: a block is quantised once per distinct set of shifts.
struct CandidateBlocks {
    static constexpr int32_t kColumns = 4;  // candidates counted per segment at most
    int32_t columns = 0;
    uint32_t key[kColumns][kSegmentMaxBlocks];
    uint32_t bits[kColumns][kSegmentMaxBlocks];
    QuantizedBlock block[kColumns][kSegmentMaxBlocks];

    // The block quantised with these shifts, or null.
    const QuantizedBlock* Find(int32_t i, uint32_t shiftKey, uint32_t* blockBits) const {
        for (int32_t c = 0; c < columns; ++c) {
            if (key[c][i] == shiftKey) {
                if (blockBits != nullptr) *blockBits = bits[c][i];
                return &block[c][i];
            }
        }
        return nullptr;
    }
};

// Code bits of every block of the segment for one candidate (see AnalyzeBlocks); with
// `kept`, blocks are quantised into it and looked up there first.
uint32_t CountCandidate(DVVideoSegment_Intel& seg, const uint32_t* qno, const uint32_t* blockClassHints,
                        const int16_t* coefficients, const uint32_t* dctModes, uint32_t* bitTable,
                        int32_t column, CandidateBlocks* kept) {
    seg.AreaFitBitTotal = 0;
    seg.OverAreaBlockCount = 0;
    const int32_t n = seg.blocksPerMacroblock;
    if (qno == nullptr || blockClassHints == nullptr || coefficients == nullptr ||
        dctModes == nullptr || bitTable == nullptr || column < 0 || column >= kBitTableColumns ||
        !ValidBlocksPerMacroblock(n)) {
        return 0xFFFFFFFFu;
    }
    const int32_t slot = kept != nullptr && kept->columns < CandidateBlocks::kColumns ? kept->columns : -1;
    uint32_t total = 0;
    QuantizedBlock q;
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        const uint8_t* shifts = QuantShiftTableFor(qno[i / n], blockClassHints[i], dctModes[i]);
        uint32_t bits = kNoTableBits;
        if (shifts != nullptr) {
            const uint32_t shiftKey = ShiftKey(shifts);
            if (slot < 0) {
                QuantizeBlockSSE2(coefficients + kCoefficientsPerBlock * i, shifts, &q);
                bits = CountCodeBits(q);
            } else {
                kept->key[slot][i] = shiftKey;
                if (kept->Find(i, shiftKey, &bits) == nullptr) {
                    QuantizeBlockSSE2(coefficients + kCoefficientsPerBlock * i, shifts, &kept->block[slot][i]);
                    bits = CountCodeBits(kept->block[slot][i]);
                }
                kept->bits[slot][i] = bits;
            }
        } else if (slot >= 0) {
            kept->key[slot][i] = 0xFFFFFFFFu;  // no shift byte is 255: matches nothing
        }
        bitTable[kBitTableColumns * i + column] = bits;
        total += bits;
    }
    if (slot >= 0) ++kept->columns;
    return total;
}

// QuantizeAndCodeBlocks; blocks already quantised with their shifts are taken from `kept`.
DVStatus CodeBlocks(DVVideoSegment_Intel& seg, const int16_t* coefficients, const uint32_t* dctModes,
                    const CandidateBlocks* kept) {
    const int32_t n = seg.blocksPerMacroblock;
    if (coefficients == nullptr || dctModes == nullptr) return kDVErrInvalidParameter;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    QuantizedBlock own;
    for (int32_t i = 0; i < kSegmentMacroblocks * n; ++i) {
        MacroblockRecord& rec = seg.macroblock[i / n];
        const int32_t b = i % n;
        const int32_t blockClass = rec.blockClass[b] + static_cast<int32_t>(seg.blockClassOffset[i]);
        rec.blockClass[b] = blockClass;
        const uint32_t dctMode = dctModes[i];
        if (dctMode > 1) return kDVErrInvalidParameter;
        const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(rec.qno),
                                                   static_cast<uint32_t>(blockClass), dctMode);
        if (shifts == nullptr) return kDVErrInvalidQuantizationSteps;
        const int16_t* block = coefficients + kCoefficientsPerBlock * i;
        const QuantizedBlock* found = kept != nullptr ? kept->Find(i, ShiftKey(shifts), nullptr) : nullptr;
        if (found == nullptr) {
            QuantizeBlockSSE2(block, shifts, &own);
            found = &own;
        }
        const QuantizedBlock& q = *found;

        WordWriter64 writer(seg.blockCodeBuffer[i]);
        writer.Put(BlockHeader(block[0], dctMode, blockClass), 12);
        uint32_t bits = 0;
        uint64_t nz = q.nonzero;
        int32_t previous = 0;
        while (nz != 0) {
            const int32_t p = __builtin_ctzll(nz);
            nz &= nz - 1;
            const int32_t run = p - previous - 1;
            const uint32_t a = q.magnitude[p];
            const int32_t length = VLCEncodeTables.VLCLengthTable[run][a];
            const uint64_t code = VLCEncodeTables.VLCCodeTable[run][a] | ((q.negative >> p) & 1u);
            writer.Put(code, length);
            bits += static_cast<uint32_t>(length);
            previous = p;
        }
        writer.Put(0x6, 4);
        writer.Finish();
        seg.blockBitCount[i] = bits + 16;
    }
    return kDVOk;
}

}  // namespace


DVStatus DVVideoSegment_Intel::EncodeSegment(uint8_t* output, int16_t* coefficients,
                                             const uint32_t* dctModes, int32_t bitBudget,
                                             const uint32_t* largeCoefficientCounts,
                                             const int32_t* blockActivity, int32_t segmentIndex,
                                             const uint32_t* blockClassHints,
                                             uint32_t largeCoefficientMask) {
    (void)largeCoefficientCounts;
    (void)blockActivity;
    if (output == nullptr || coefficients == nullptr || dctModes == nullptr ||
        blockClassHints == nullptr) {
        return kDVErrMemoryAllocation;
    }
    const int32_t n = blocksPerMacroblock;
    const int32_t blocks = kSegmentMacroblocks * n;
    const int32_t startBias = rateCode == 2 ? 1 : 0;
    if (segmentIndex == 0 || levelBias < 0 || levelBias > 3) levelBias = startBias;
    levelSearchIndex = -1;

    DVStatus status = kDVOk;
    CandidateBlocks kept;
    uint32_t macroblockQno[kSegmentMacroblocks] = {};
    uint32_t blockClasses[kSegmentMaxBlocks] = {};
    if (blocks > kSegmentMaxBlocks || n < 1) {
        status = kDVErrInvalidDCTsPerSegment;
    } else {
        // Every block needs a DCT mode and a hint class that have shift tables.
        for (int32_t i = 0; i < blocks; ++i) {
            if (dctModes[i] > 1 || blockClassHints[i] > 3) return kDVErrInvalidParameter;
        }

        // Candidate search.
        uint32_t bitTable[kSegmentMaxBlocks * kBitTableColumns] = {};
        const int32_t end = levelBias + 4 < kCandidateCount ? levelBias + 4 : kCandidateCount;
        int32_t outcome = -1;
        uint32_t firstBits = 0;
        for (int32_t k = levelBias; k < end; ++k) {
            const uint32_t qno[kSegmentMacroblocks] = {kCandidateQno[k], kCandidateQno[k],
                                                       kCandidateQno[k], kCandidateQno[k],
                                                       kCandidateQno[k]};
            const uint32_t total = CountCandidate(*this, qno, blockClassHints, coefficients, dctModes,
                                                  bitTable, k - levelBias, &kept);
            if (k == levelBias) firstBits = total;
            if (static_cast<int64_t>(total) <= bitBudget) {
                levelSearchIndex = k - levelBias + 1;
                outcome = (k == levelBias && levelBias == startBias) ? 1 : 0;
                break;
            }
        }
        if (outcome == 1) ++segmentsUnderBudget;

        // Levels per block.
        int32_t levels[kSegmentMaxBlocks] = {};
        if (outcome == 0) {
            uint32_t rowBits[kSegmentMaxBlocks * kBitTableColumns] = {};
            uint32_t rowWeights[kSegmentMaxBlocks] = {};
            int32_t blockRow[kSegmentMaxBlocks] = {};
            int32_t macroblockRows[kSegmentMacroblocks] = {};
            int32_t rowCount = 0;
            if (largeCoefficientMask == 0) {
                for (int32_t i = 0; i < blocks; ++i) {
                    std::memcpy(rowBits + kBitTableColumns * i, bitTable + kBitTableColumns * i,
                                sizeof(uint32_t) * kBitTableColumns);
                    rowWeights[i] = 1;
                    blockRow[i] = i % n;
                }
                for (int32_t m = 0; m < kSegmentMacroblocks; ++m) macroblockRows[m] = n;
                rowCount = blocks;
            } else {
                SearchBlockLevels(bitTable, largeCoefficientMask, &rowCount, rowBits, blockRow,
                                  rowWeights, macroblockRows);
            }
            int32_t rowColumn[kSegmentMaxBlocks] = {};
            SearchLevelColumns(rowBits, rowWeights, rowCount, levelSearchIndex, bitBudget, rowColumn);
            int32_t firstRow = 0;
            for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
                for (int32_t b = 0; b < n; ++b) levels[m * n + b] = rowColumn[firstRow + blockRow[m * n + b]];
                firstRow += macroblockRows[m];
            }
        }
        status = SelectMacroblockQNO(levels, largeCoefficientMask, outcome, macroblockQno,
                                     blockClasses, kSegmentMacroblocks, blocks);

        // At 50 Mb/s the first candidate of the next segment follows this one's first count.
        if (rateCode == 1) {
            const int64_t first = firstBits;
            const int64_t budget = bitBudget;
            if (first > 2 * budget && levelBias < 3) {
                ++levelBias;
            } else if (first <= static_cast<int64_t>(1.95 * static_cast<double>(budget)) &&
                       levelBias > 0 && outcome != -1) {
                --levelBias;
            }
        }
    }

    if (status != kDVOk) {
        MacroblockRecord& rec = macroblock[0];
        rec.sta = 0;
        rec.qno = 8;
        for (int32_t& c : rec.blockClass) c = 3;
        return status;
    }
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        MacroblockRecord& rec = macroblock[m];
        rec.sta = 0;
        rec.qno = static_cast<int32_t>(macroblockQno[m]);
        for (int32_t b = 0; b < n; ++b) rec.blockClass[b] = static_cast<int32_t>(blockClasses[m * n + b]);
    }
    std::memset(blockClassOffset, 0, sizeof blockClassOffset);
    status = CodeBlocks(*this, coefficients, dctModes, &kept);
    if (status != kDVOk) return status;
    return PackSegmentBits(output, bitBudget, 0);
}


uint32_t DVVideoSegment_Intel::AnalyzeBlocks(const uint32_t* qno, const uint32_t* blockClassHints,
                                             const int16_t* coefficients, const uint32_t* dctModes,
                                             uint32_t* bitTable, int32_t column) {
    return CountCandidate(*this, qno, blockClassHints, coefficients, dctModes, bitTable, column, nullptr);
}

DVStatus DVVideoSegment_Intel::SearchBlockLevels(const uint32_t* bitTable,
                                                 uint32_t largeCoefficientMask, int32_t* rowCount,
                                                 uint32_t* rowBits, int32_t* blockRow,
                                                 uint32_t* rowWeights, int32_t* macroblockRows) {
    const int32_t n = blocksPerMacroblock;
    if (bitTable == nullptr || rowCount == nullptr || rowBits == nullptr || blockRow == nullptr ||
        rowWeights == nullptr || macroblockRows == nullptr || !ValidBlocksPerMacroblock(n)) {
        return kDVErrInvalidParameter;
    }
    int32_t columns = levelSearchIndex;
    if (columns < 0) columns = 0;
    if (columns > kBitTableColumns) columns = kBitTableColumns;
    auto copyRow = [&](int32_t row, int32_t i) {
        for (int32_t c = 0; c < kBitTableColumns; ++c)
            rowBits[kBitTableColumns * row + c] = c < columns ? bitTable[kBitTableColumns * i + c] : 0;
    };
    int32_t rows = 0;
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        int32_t g = 0;
        for (int32_t b = 0; b < n; ++b) g += (largeCoefficientMask >> (m * n + b)) & 1u;
        const int32_t first = rows;
        int32_t own = 0;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            if (g != 0 && ((largeCoefficientMask >> i) & 1u)) continue;
            copyRow(rows, i);
            rowWeights[rows] = 1;
            blockRow[i] = own++;
            ++rows;
        }
        if (g != 0) {
            for (int32_t c = 0; c < kBitTableColumns; ++c) rowBits[kBitTableColumns * rows + c] = 0;
            for (int32_t b = 0; b < n; ++b) {
                const int32_t i = m * n + b;
                if (!((largeCoefficientMask >> i) & 1u)) continue;
                for (int32_t c = 0; c < columns; ++c)
                    rowBits[kBitTableColumns * rows + c] += bitTable[kBitTableColumns * i + c];
                blockRow[i] = n - g;
            }
            rowWeights[rows] = 4u * static_cast<uint32_t>(g);
            ++rows;
        }
        macroblockRows[m] = rows - first;
    }
    *rowCount = rows;
    return kDVOk;
}

DVStatus DVVideoSegment_Intel::SelectMacroblockQNO(const int32_t* levels,
                                                   uint32_t largeCoefficientMask, int32_t outcome,
                                                   uint32_t* macroblockQno, uint32_t* blockClasses,
                                                   int32_t macroblockCount, int32_t blockCount) {
    (void)blockCount;
    const int32_t n = blocksPerMacroblock;
    if (levels == nullptr || macroblockQno == nullptr || blockClasses == nullptr) {
        return kDVErrInvalidParameter;
    }
    if (macroblockCount > kSegmentMacroblocks) macroblockCount = kSegmentMacroblocks;
    auto large = [&](int32_t i) { return ((largeCoefficientMask >> i) & 1u) != 0; };
    if (outcome != 0) {
        if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
        const uint32_t qno = outcome == 1 ? (rateCode == 1 ? 15u : 12u) : 0u;
        for (int32_t m = 0; m < macroblockCount; ++m) {
            macroblockQno[m] = qno;
            for (int32_t b = 0; b < n; ++b) {
                const int32_t i = m * n + b;
                blockClasses[i] = outcome == 1 ? (large(i) ? 3u : 2u) : 3u;
            }
        }
        return kDVOk;
    }
    if (n != 6 && n != 4) return kDVErrInvalidDCTsPerMacroblock;
    for (int32_t m = 0; m < macroblockCount; ++m) {
        int32_t min = 0, max = 0, maxL = 0;
        bool hasLarge = false;
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            const int32_t level = levels[i] + levelBias;
            if (b == 0 || level < min) min = level;
            if (b == 0 || level > max) max = level;
            if (large(i)) {
                if (!hasLarge || level > maxL) maxL = level;
                hasLarge = true;
            }
        }
        DVStatus status = kDVOk;
        const QnoRow* row = FindQnoRow(min, max, hasLarge, maxL, &status);
        if (row == nullptr) return status;
        macroblockQno[m] = static_cast<uint32_t>(row->qno);
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            const int32_t level = levels[i] + levelBias;
            blockClasses[i] = large(i) ? 3u : static_cast<uint32_t>(row->classes[level - min]);
        }
    }
    return kDVOk;
}

DVStatus DVVideoSegment_Intel::QuantizeAndCodeBlocks(const int16_t* coefficients,
                                                     const uint32_t* dctModes) {
    return CodeBlocks(*this, coefficients, dctModes, nullptr);
}

DVStatus DVVideoSegment_Intel::PackSegmentBits(uint8_t* output, int32_t bitBudget,
                                               int32_t reserved) {
    (void)bitBudget;
    (void)reserved;
    return PackSegment(*this, output, [this](uint8_t* dif, int32_t i, int32_t b, uint32_t bits) {
        // Whole bytes: at least the first eight, then up to the end of the own-area share;
        // the code buffer holds zeros after the code up to its last 64-bit word.
        const uint32_t capacity = areaCapacity[b];
        uint32_t bytes = (bits + 7) / 8;
        if (bytes < 8) bytes = 8;
        if (bytes > capacity / 8) bytes = capacity / 8;
        uint8_t* to = dif + 3 + areaStart[b];
        if (bytes >= 8 && bytes <= 16) {
            // Two fixed-size copies that overlap in the middle (areas hold 10 to 14 bytes).
            std::memcpy(to, blockCodeBuffer[i], 8);
            std::memcpy(to + bytes - 8, blockCodeBuffer[i] + bytes - 8, 8);
        } else {
            std::memcpy(to, blockCodeBuffer[i], bytes);
        }
    });
}

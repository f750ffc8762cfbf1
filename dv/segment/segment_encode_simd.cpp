// SIMD segment encoder (the encoder that runs): counts the code bits of every block for a short
// list of candidate quantiser settings until the segment fits, picks a candidate per block with
// a Lagrangian search when a later candidate was needed, turns the candidates of each macroblock
// into one QNO and a class per block by a fixed decision table, then quantises, codes and packs
// every block. Quantisation works eight AC terms at a time in SSE2 registers.
#include <emmintrin.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dv/segment/level_choice_shared.h"
#include "dv/segment/quant_tables.h"
#include "dv/segment/segment_bitio.h"
#include "dv/segment/segment_encode_shared.h"
#include "dv/segment/segment_encode_simd_core.h"
#include "dv/segment/video_segment.h"
#include "dv/segment/vlc_tables.h"

using namespace segment_encode_detail;
using namespace segment_simd;

namespace {

constexpr int32_t kBitTableColumns = 5;
// Bits a block is charged when its (QNO, class, mode) has no shift table: never fits.
constexpr uint32_t kNoTableBits = 0x00FFFFFFu;

constexpr SegmentCodingAnswers kIntelAnswers = {kDVErrInvalidParameter, kDVErrInvalidQuantizationSteps,
                                                kDVErrInvalidDCTsPerMacroblock};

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

// Zeroes a small array with register stores (the compiler makes a string store of an array
// initialiser this size, slow to start).
template <class T, size_t N>
[[gnu::always_inline]] inline void ClearArray(T (&a)[N]) {
    static_assert(sizeof(T) == 4, "32-bit words");
    auto* bytes = reinterpret_cast<unsigned char*>(a);
    const __m128i zero = _mm_setzero_si128();
    constexpr size_t kBytes = sizeof(T) * N;
#pragma GCC unroll 64
    for (size_t k = 0; k + 16 <= kBytes; k += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + k), zero);
#pragma GCC unroll 4
    for (size_t k = kBytes / 16 * 16; k < kBytes; k += 4) std::memset(bytes + k, 0, 4);
}

// The shift tables of one QNO by hint class + 4 x DCT mode, with their keys; null (key
// 0xFFFFFFFF, which no shifts make: no shift is 255) where the setting has none. Resolved once
// per QNO, so a block's look-up is one index.
struct ShiftRow {
    const uint8_t* shifts[8];
    uint32_t key[8];

    void Resolve(uint32_t qno) {
        for (uint32_t k = 0; k < 8; ++k) {
            shifts[k] = QuantShiftTableFor(qno, k & 3, k >> 2);
            key[k] = shifts[k] != nullptr ? QuantShiftKeys.keys[qno][k] : 0xFFFFFFFFu;
        }
    }
    // Index of (hint class, DCT mode), or -1 when either is out of range.
    static int32_t Index(uint32_t blockClass, uint32_t dctMode) {
        return blockClass <= 3 && dctMode <= 1 ? static_cast<int32_t>(blockClass + 4 * dctMode) : -1;
    }
};

// Code bits of every block of the segment for one candidate (see AnalyzeBlocks); with
// `kept`, blocks are quantised into it and looked up there first. kWrite (the first candidate
// of a segment, with `kept`): each block is coded, with its hint class, into its code buffer
// as it is counted (blockBitCount set), for the coding pass to keep where the candidate is
// chosen; the writer's bits are the count's less the end of block.
template <bool kWrite = false>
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
    ShiftRow row;
    for (int32_t m = 0, i = 0; m < kSegmentMacroblocks; ++m) {
        if (m == 0 || qno[m] != qno[m - 1]) row.Resolve(qno[m]);
        for (int32_t b = 0; b < n; ++b, ++i) {
            const int32_t t = ShiftRow::Index(blockClassHints[i], dctModes[i]);
            const uint8_t* shifts = t >= 0 ? row.shifts[t] : nullptr;
            uint32_t bits = kNoTableBits;
            if (shifts != nullptr) {
                if (slot < 0) {
                    QuantizeBlockSSE2(coefficients + kCoefficientsPerBlock * i, shifts, &q);
                    bits = CountCodeBits(q);
                } else {
                    const uint32_t shiftKey = row.key[t];
                    kept->key[slot][i] = shiftKey;
                    const int16_t* block = coefficients + kCoefficientsPerBlock * i;
                    if constexpr (kWrite) {
                        QuantizeBlockInline(block, shifts, &kept->block[slot][i]);
                        const uint32_t header =
                            BlockHeader(block[0], dctModes[i], static_cast<int32_t>(blockClassHints[i]));
                        const uint32_t written = WriteBlockCodeUnbranched(kept->block[slot][i], header,
                                                                          seg.blockCodeBuffer[i]);
                        seg.blockBitCount[i] = written + 16;
                        bits = written + 4;
                    } else if (kept->Find(i, shiftKey, &bits) == nullptr) {
                        QuantizeBlockInline(block, shifts, &kept->block[slot][i]);
                        bits = CountCodeBits(kept->block[slot][i]);
                    }
                    kept->bits[slot][i] = bits;
                }
            } else if (slot >= 0) {
                kept->key[slot][i] = 0xFFFFFFFFu;  // matches nothing
            }
            bitTable[kBitTableColumns * i + column] = bits;
            total += bits;
        }
    }
    if (slot >= 0) ++kept->columns;
    return total;
}

// QuantizeAndCodeSegment.
DVStatus CodeSegmentBlocks(DVVideoSegment& seg, const int16_t* coefficients, const uint32_t* dctModes,
                           const SegmentCodingAnswers& answers) {
    const int32_t n = seg.blocksPerMacroblock;
    if (coefficients == nullptr || dctModes == nullptr) return kDVErrInvalidParameter;
    if (n == 0) return answers.noBlocks;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
    QuantizedBlock own;
    for (int32_t m = 0, i = 0; m < kSegmentMacroblocks; ++m) {
        MacroblockRecord& rec = seg.macroblock[m];
        for (int32_t b = 0; b < n; ++b, ++i) {
            const int32_t blockClass = rec.blockClass[b] + static_cast<int32_t>(seg.blockClassOffset[i]);
            rec.blockClass[b] = blockClass;
            const uint32_t dctMode = dctModes[i];
            if (dctMode > 1) return answers.badDctMode;
            const uint8_t* shifts = QuantShiftTableFor(static_cast<uint32_t>(rec.qno),
                                                       static_cast<uint32_t>(blockClass), dctMode);
            if (shifts == nullptr) return answers.noShiftTable;
            const int16_t* block = coefficients + kCoefficientsPerBlock * i;
            QuantizeBlockSSE2(block, shifts, &own);
            seg.blockBitCount[i] = WriteBlockCode(own, BlockHeader(block[0], dctMode, blockClass),
                                                  seg.blockCodeBuffer[i]) + 16;
        }
    }
    return kDVOk;
}

// CodeSegmentBlocks in the encoder's own pass, with the choices it has just stored in the
// records: QNO qno[m] (0..15) and class classes[i] (0..3) per block, blockClassOffset zero, DCT
// modes checked. Blocks already quantised with their shifts are taken from `kept`. The code
// buffers are the encoder's scratch up to the packing, so the writer may zero a few bytes past
// each code's last word. With kFirstFits (the first candidate counted fitted: QNO firstQno,
// classes firstHints), a block whose choice is that candidate's takes its count's block,
// quantised with the same shifts, without the search by shifts; with kFirstWritten as well
// (the count coded its blocks), such a block keeps the code the count wrote.
template <bool kFirstFits, bool kFirstWritten = false>
DVStatus CodeChosenBlocks(DVVideoSegment& seg, const int16_t* coefficients, const uint32_t* dctModes,
                          const uint32_t* qno, const uint32_t* classes, const CandidateBlocks& kept,
                          const uint32_t* firstHints, uint32_t firstQno) {
    const int32_t n = seg.blocksPerMacroblock;
    QuantizedBlock own;
    for (int32_t m = 0, i = 0; m < kSegmentMacroblocks; ++m) {
        if (qno[m] > 15) return kIntelAnswers.noShiftTable;
        const uint32_t* keys = QuantShiftKeys.keys[qno[m]];
        for (int32_t b = 0; b < n; ++b, ++i) {
            const uint32_t dctMode = dctModes[i];
            if (classes[i] > 3) return kIntelAnswers.noShiftTable;
            const int16_t* block = coefficients + kCoefficientsPerBlock * i;
            const bool first = kFirstFits && qno[m] == firstQno && classes[i] == firstHints[i];
            if (kFirstWritten && first) continue;
            // A kept block was quantised with a shift table of its key: only a block quantised
            // here needs its table.
            const QuantizedBlock* q = first ? &kept.block[0][i] : kept.Find(i, keys[classes[i] + 4 * dctMode], nullptr);
            if (q == nullptr) {
                const uint8_t* shifts = QuantShiftTableFor(qno[m], classes[i], dctMode);
                if (shifts == nullptr) return kIntelAnswers.noShiftTable;
                QuantizeBlockSSE2(block, shifts, &own);
                q = &own;
            }
            const uint32_t header = BlockHeader(block[0], dctMode, static_cast<int32_t>(classes[i]));
            seg.blockBitCount[i] = WriteBlockCodeUnbranched(*q, header, seg.blockCodeBuffer[i]) + 16;
        }
    }
    return kDVOk;
}

static_assert((kBlockCodeMaxBytes + 7) / 8 * 8 + 8 <= kBlockCodeBufferBytes,
              "the unbranched writer's stores stay in the code buffer");

using Bits128 = unsigned __int128;

// Masks of the top e bits of a 128-bit image, e = 0..128: a load, where the shift that makes
// one takes a branch or selects on e >= 64.
struct TopBitMasks {
    Bits128 mask[129];
};
constexpr TopBitMasks MakeTopBitMasks() {
    TopBitMasks t{};
    for (int32_t e = 1; e < 128; ++e) t.mask[e] = ~(~static_cast<Bits128>(0) >> e);
    t.mask[128] = ~static_cast<Bits128>(0);
    return t;
}
constexpr TopBitMasks kTopBits = MakeTopBitMasks();

// The SIMD packer. Pass 1 copies whole bytes of each code into its own area (at least the
// first eight, up to the end of the own-area share): the code buffer holds zeros after the code
// up to its last 64-bit word. Spills go to 128-bit images of their areas (first bit at the
// top), made at an area's first spill from what pass 1 placed there, and stored at the end:
// each spill is a few shifts. Image bits past what the placements determine are zero; the
// stores write only the determined bits, so the output keeps its values in the others, as with
// bit copies. The object's bit writer ends as the last spill's CopyBits would leave it.
class AreaImagePacker {
public:
    AreaImagePacker(DVVideoSegment& seg, uint8_t* output) : seg_(seg), output_(output) {
        // The area geometry once: the output's byte stores may alias the object's fields.
        for (int32_t a = 0; a < kSegmentAreasPerMacroblock; ++a) {
            areaOffset_[a] = 3 + seg.areaStart[a];
            capacity_[a] = seg.areaCapacity[a];
        }
    }

    void PlaceOwnArea(uint8_t* dif, int32_t i, int32_t /*m*/, int32_t b, uint32_t bits) {
        const uint32_t bytes = OwnBytes(b, bits);
        uint8_t* to = dif + areaOffset_[b];
        const uint8_t* code = seg_.blockCodeBuffer[i];
        // Two fixed-size copies that overlap in the middle (areas hold 10 to 14 bytes).
        std::memcpy(to, code, 8);
        std::memcpy(to + bytes - 8, code + bytes - 8, 8);
    }
    void operator()(int32_t i, int32_t m, int32_t a, uint32_t from, uint32_t at, uint32_t take) {
        const int32_t ai = m * 6 + a;
        if (!((started_ >> ai) & 1u)) {
            started_ |= 1u << ai;
            if (a < seg_.blocksPerMacroblock) {
                // What pass 1 placed in the own area of block m n + a.
                const int32_t own = m * seg_.blocksPerMacroblock + a;
                const uint32_t placed = PackedCodeLength(seg_, own);
                const uint32_t bytes = OwnBytes(a, placed < capacity_[a] ? placed : capacity_[a]);
                image_[ai] = CodeWindow(own, 0) & kTopBits.mask[8 * bytes];
                written_[ai] = 8 * bytes;
            } else {
                image_[ai] = 0;
                written_[ai] = 0;
            }
        }
        // The image is zero from `at` on.
        image_[ai] |= (CodeWindow(i, from) & kTopBits.mask[take]) >> at;
        const uint32_t end = at + take;
        written_[ai] = end > written_[ai] ? end : written_[ai];
        last_ = {m, a, from, at, take};
    }
    void Finish() {
        if (started_ == 0) return;
        for (uint32_t areas = started_; areas != 0; areas &= areas - 1) {
            const int32_t ai = __builtin_ctz(areas);
            const int32_t m = ai / 6;
            StoreArea(output_ + kDIFBlockBytes * m + areaOffset_[ai - 6 * m], image_[ai], written_[ai]);
        }
        // The object's writer as the last spill's bit copy would leave it.
        const int32_t a = last_.area;
        SetCopyWriterState(seg_, static_cast<int32_t>(last_.from), output_ + kDIFBlockBytes * last_.macroblock,
                           static_cast<int32_t>(areaOffset_[a] * 8 + last_.at),
                           static_cast<int32_t>(last_.take), static_cast<int32_t>(capacity_[a]));
    }

private:
    struct Spill {
        int32_t macroblock, area;
        uint32_t from, at, take;
    };

    // Bytes pass 1 copies for `bits` code bits into area b.
    uint32_t OwnBytes(int32_t b, uint32_t bits) const {
        uint32_t bytes = (bits + 7) / 8;
        if (bytes < 8) bytes = 8;
        const uint32_t areaBytes = capacity_[b] / 8;
        return bytes < areaBytes ? bytes : areaBytes;
    }

    // The first `bits` bits of an image (at most 128) to p: whole bytes by two overlapping
    // eight-byte stores where there are eight or more, then the last bits into their byte.
    static void StoreArea(uint8_t* p, Bits128 image, uint32_t bits) {
        const uint32_t bytes = bits / 8;
        if (bytes >= 8) {
            StoreBigEndian64(p, static_cast<uint64_t>(image >> 64));
            StoreBigEndian64(p + bytes - 8, static_cast<uint64_t>(image >> (128 - 8 * bytes)));
        } else {
            for (uint32_t k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(image >> (120 - 8 * k));
        }
        if (bits & 7) {
            const uint32_t keep = 0xFFu >> (bits & 7);
            const uint32_t top = static_cast<uint32_t>(image >> (120 - 8 * bytes)) & 0xFFu;
            p[bytes] = static_cast<uint8_t>((p[bytes] & keep) | (top & ~keep));
        }
    }

    // At least 121 bits of block i's code from bit `from` on, at the top. A block never has
    // more bits placed than the segment's areas hold (at most 16 bytes each), so the 16 bytes
    // read lie in its code buffer.
    static_assert(kSegmentAreaCount * 16 + 16 <= kBlockCodeBufferBytes, "windows stay in the code buffer");
    Bits128 CodeWindow(int32_t i, uint32_t from) const {
        const uint8_t* code = seg_.blockCodeBuffer[i] + (from >> 3);
        const Bits128 w = static_cast<Bits128>(LoadBigEndian64(code)) << 64 | LoadBigEndian64(code + 8);
        return w << (from & 7);
    }

    DVVideoSegment& seg_;
    uint8_t* output_;
    Spill last_ = {0, 0, 0, 0, 0};
    uint32_t started_ = 0;                 // areas with an image (bit 6 m + a)
    uint32_t areaOffset_[kSegmentAreasPerMacroblock];  // of each area from the DIF block's start
    uint32_t capacity_[kSegmentAreasPerMacroblock];    // bits of each area
    uint32_t written_[kSegmentAreaCount];  // bits of each image the placements determine
    Bits128 image_[kSegmentAreaCount];
};

// Weight 1 for every row: the level search of a segment with no block of large coefficients.
constexpr auto kUnitRowWeights = [] {
    std::array<uint32_t, kSegmentMaxBlocks> w{};
    for (uint32_t& x : w) x = 1;
    return w;
}();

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
    CandidateBlocks kept;  // column 0: the first candidate counted, of QNO firstQno
    bool firstFits = false;
    bool firstWritten = false;
    const uint32_t firstQno = kCandidateQno[levelBias];
    uint32_t macroblockQno[kSegmentMacroblocks] = {};
    uint32_t blockClasses[kSegmentMaxBlocks];
    ClearArray(blockClasses);
    if (blocks > kSegmentMaxBlocks || n < 1) {
        status = kDVErrInvalidDCTsPerSegment;
    } else {
        // Every block needs a DCT mode and a hint class that have shift tables: no mode above
        // 1 and no class above 3 is no bit above bit 0 (bit 1) in any of them.
        uint32_t modeBits = 0, classBits = 0;
        for (int32_t i = 0; i < blocks; ++i) {
            modeBits |= dctModes[i];
            classBits |= blockClassHints[i];
        }
        if (modeBits > 1 || classBits > 3) return kDVErrInvalidParameter;

        // Candidate search. Where the first candidate can fit whole (the segment keeps its
        // count's choices then) and fitted in most segments of the frame so far, its count
        // codes the blocks as well: the coding pass keeps those codes when it fits, and codes
        // every block again when not.
        firstWritten = levelBias == startBias &&
                       (segmentIndex <= 0 || 4 * static_cast<int64_t>(segmentsUnderBudget) >= 3 * int64_t{segmentIndex});
        uint32_t bitTable[kSegmentMaxBlocks * kBitTableColumns];
        ClearArray(bitTable);
        const int32_t end = levelBias + 4 < kCandidateCount ? levelBias + 4 : kCandidateCount;
        int32_t outcome = -1;
        uint32_t firstBits = 0;
        for (int32_t k = levelBias; k < end; ++k) {
            const uint32_t qno[kSegmentMacroblocks] = {kCandidateQno[k], kCandidateQno[k],
                                                       kCandidateQno[k], kCandidateQno[k],
                                                       kCandidateQno[k]};
            const uint32_t total =
                k == levelBias && firstWritten
                    ? CountCandidate<true>(*this, qno, blockClassHints, coefficients, dctModes, bitTable, 0, &kept)
                    : CountCandidate(*this, qno, blockClassHints, coefficients, dctModes, bitTable, k - levelBias,
                                     &kept);
            if (k == levelBias) firstBits = total;
            if (static_cast<int64_t>(total) <= bitBudget) {
                levelSearchIndex = k - levelBias + 1;
                outcome = (k == levelBias && levelBias == startBias) ? 1 : 0;
                break;
            }
        }
        if (outcome == 1) ++segmentsUnderBudget;
        firstFits = outcome == 1;

        // Levels per block.
        int32_t levels[kSegmentMaxBlocks];
        ClearArray(levels);
        if (outcome == 0 && largeCoefficientMask == 0) {
            // Every block is a row of its own, of weight 1: the counts are the rows and the
            // rows' columns the levels.
            SearchLevelColumns<kSegmentMaxBlocks>(bitTable, kUnitRowWeights.data(), blocks, levelSearchIndex,
                                                  bitBudget, levels);
        } else if (outcome == 0) {
            uint32_t rowBits[kSegmentMaxBlocks * kBitTableColumns];
            uint32_t rowWeights[kSegmentMaxBlocks];
            int32_t blockRow[kSegmentMaxBlocks];
            ClearArray(rowBits);
            ClearArray(rowWeights);
            ClearArray(blockRow);
            int32_t macroblockRows[kSegmentMacroblocks] = {};
            int32_t rowCount = 0;
            SearchBlockLevels(bitTable, largeCoefficientMask, &rowCount, rowBits, blockRow, rowWeights,
                              macroblockRows);
            int32_t rowColumn[kSegmentMaxBlocks];
            ClearArray(rowColumn);
            SearchLevelColumns<kSegmentMaxBlocks>(rowBits, rowWeights, rowCount, levelSearchIndex, bitBudget, rowColumn);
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
    ClearArray(blockClassOffset);
    if (firstFits && firstWritten) {
        // Every block keeps its count's code where every class is its hint (as a rule).
        if (std::memcmp(blockClasses, blockClassHints, sizeof(uint32_t) * static_cast<size_t>(blocks)) != 0) {
            status = CodeChosenBlocks<true, true>(*this, coefficients, dctModes, macroblockQno, blockClasses, kept,
                                                  blockClassHints, firstQno);
        }
    } else if (firstFits) {
        status = CodeChosenBlocks<true>(*this, coefficients, dctModes, macroblockQno, blockClasses, kept,
                                        blockClassHints, firstQno);
    } else {
        status = CodeChosenBlocks<false>(*this, coefficients, dctModes, macroblockQno, blockClasses, kept,
                                         blockClassHints, firstQno);
    }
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
    if (outcome != 0) {
        if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidDCTsPerMacroblock;
        const uint32_t qno = outcome == 1 ? (rateCode == 1 ? 15u : 12u) : 0u;
        // Class 2, 3 for a block of large coefficients, when the first candidate fits; else 3.
        const uint32_t plainClass = outcome == 1 ? 2u : 3u;
        const uint32_t largeStep = outcome == 1 ? 1u : 0u;
        for (int32_t m = 0; m < macroblockCount; ++m) macroblockQno[m] = qno;
        for (int32_t i = 0; i < macroblockCount * n; ++i) {
            blockClasses[i] = plainClass + (largeStep & (largeCoefficientMask >> i));
        }
        return kDVOk;
    }
    if (n != 6 && n != 4) return kDVErrInvalidDCTsPerMacroblock;
    for (int32_t m = 0; m < macroblockCount; ++m) {
        const int32_t* level = levels + m * n;
        const uint32_t largeBlocks = (largeCoefficientMask >> (m * n)) & ((1u << n) - 1u);
        int32_t min = level[0], max = level[0];
        for (int32_t b = 1; b < n; ++b) {
            min = level[b] < min ? level[b] : min;
            max = level[b] > max ? level[b] : max;
        }
        int32_t maxL = 0;
        for (uint32_t rest = largeBlocks; rest != 0; rest &= rest - 1) {
            const int32_t l = level[__builtin_ctz(rest)] + levelBias;
            maxL = rest == largeBlocks || l > maxL ? l : maxL;
        }
        min += levelBias;
        max += levelBias;
        DVStatus status = kDVOk;
        const QnoRow* row = FindQnoRow(min, max, largeBlocks != 0, maxL, &status);
        if (row == nullptr) return status;
        macroblockQno[m] = static_cast<uint32_t>(row->qno);
        const int32_t offset = levelBias - min;  // a level's class index
        for (int32_t b = 0; b < n; ++b) {
            blockClasses[m * n + b] = (largeBlocks >> b) & 1u ? 3u : static_cast<uint32_t>(row->classes[level[b] + offset]);
        }
    }
    return kDVOk;
}

DVStatus DVVideoSegment_Intel::QuantizeAndCodeBlocks(const int16_t* coefficients,
                                                     const uint32_t* dctModes) {
    return CodeSegmentBlocks(*this, coefficients, dctModes, kIntelAnswers);
}

DVStatus segment_simd::QuantizeAndCodeSegment(DVVideoSegment& seg, const int16_t* coefficients,
                                              const uint32_t* dctModes,
                                              const SegmentCodingAnswers& answers) {
    return CodeSegmentBlocks(seg, coefficients, dctModes, answers);
}

DVStatus DVVideoSegment_Intel::PackSegmentBits(uint8_t* output, int32_t bitBudget,
                                               int32_t reserved) {
    (void)bitBudget;
    (void)reserved;
    if (output == nullptr) return kDVErrInvalidPointer;
    AreaImagePacker packer(*this, output);
    return PackSegment(*this, output, packer);
}

// 8-bit 4:2:2 YCbCr output formatters: chroma preparation, colour conversion and the
// row writers on the shared block walk, portable and SSE2.
#include "formatters/yuv8_output.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstring>

#include "formatters/block_walk.h"
#include "formatters/chroma_prep.h"
#include "formatters/simd_helpers.h"
#include "formatters/state_bytes.h"

namespace {

using chromaprep::PrepareChromaPortable;
using chromaprep::PrepareChromaSimd;
using simd::Load128;
using simd::Load32;
using simd::Load64;

// The 8-bit writers' walk: byte elements, the 32x8 macroblock's lower rows on the upper
// rows' lines.
constexpr blockwalk::WalkOptions kWalk{};
using RowSources = blockwalk::YcbcrRow;

template <class RowFn>
void WalkBlockRows(const CDCTOutputFormatter& f, const int16_t* blocks, uint8_t* dest, uint32_t count,
                   const BlockPlacementRecord& record, RowFn&& row) {
    blockwalk::WalkYcbcrRows<kWalk>(f, blocks, dest, count, record, row);
}

// ---------------------------------------------------------------------------------------
// SSE2 rows: bytes (s + 32) >> 6 saturated to 0..255, then clamped to 1..254.

inline __m128i ToBytes(__m128i a, __m128i b) {
    const __m128i half = _mm_set1_epi16(32);
    const __m128i v = _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(a, half), 6),
                                       _mm_srai_epi16(_mm_adds_epi16(b, half), 6));
    return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}

inline uint8_t ToByteClamped(int s) {
    int v = (s + 32) >> 6;
    v = v < 1 ? 1 : (v > 254 ? 254 : v);
    return static_cast<uint8_t>(v);
}

template <bool kChromaFirst>
inline __m128i Interleave(__m128i y, __m128i cbcr, bool high) {
    if (kChromaFirst) return high ? _mm_unpackhi_epi8(cbcr, y) : _mm_unpacklo_epi8(cbcr, y);
    return high ? _mm_unpackhi_epi8(y, cbcr) : _mm_unpacklo_epi8(y, cbcr);
}

// Eight pixel pairs from their luma samples 0-7 and 8-15 and their chroma bytes
// cb0 cr0 cb1 cr1 ... cb7 cr7.
template <bool kChromaFirst>
inline void WritePairsOfBytes(__m128i luma, __m128i lumaSecond, __m128i cbcr, uint8_t* out) {
    const __m128i y = ToBytes(luma, lumaSecond);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Interleave<kChromaFirst>(y, cbcr, false));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), Interleave<kChromaFirst>(y, cbcr, true));
}

// Eight pixel pairs from their samples: luma 0-7 and 8-15, chroma 0-7 of each component.
template <bool kChromaFirst>
inline void WritePairs(__m128i luma, __m128i lumaSecond, __m128i cb, __m128i cr, uint8_t* out) {
    const __m128i c = ToBytes(cb, cr);  // cb0..7 cr0..7
    WritePairsOfBytes<kChromaFirst>(luma, lumaSecond, _mm_unpacklo_epi8(c, _mm_srli_si128(c, 8)), out);
}

// Bytes of widened chroma already shifted (Widen411UnitsShifted): saturated, then clamped to
// 1..254. The widened samples are multiples of 64, so ToBytes' rounding half never carries
// and these are ToBytes' bytes.
inline __m128i BytesOfShifted(__m128i a, __m128i b) {
    const __m128i v = _mm_packus_epi16(a, b);
    return _mm_max_epu8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(254))), _mm_set1_epi8(1));
}

template <bool kChromaFirst>
void WriteRowFull(const RowSources& s) {
    WritePairs<kChromaFirst>(Load128(s.luma), Load128(s.lumaSecond), Load128(s.cb), Load128(s.cr), s.out);
}

// ---------------------------------------------------------------------------------------
// Full-size 4:1:1 rows with their chroma prepared as they are written: a recorded walk's rows
// whose chroma lies in the rows PrepareChromaSimd leaves (row n of X or of X' for the Cr and
// the Cb block) read chroma row n of the decoded blocks instead and widen it as the
// preparation would. Rows of the same chroma row are written together; their destinations
// never overlap, so the order of the writes does not matter.
using yuv8out::Fused411Program;

// The program of a recording, or usable false when its rows do not have the shape.
void Make411Program(const blockwalk::YcbcrWalkCache::Rows& rows, int32_t crBase, Fused411Program* p) {
    p->serial = rows.serial;
    p->usable = false;
    for (auto& r : p->row) r[0] = r[1] = -1;
    for (uint32_t k = 0; k < rows.count; ++k) {
        const auto& r = rows.row[k];
        const int32_t rel = r.cr - crBase;  // Cr X: 0..63, Cr X': 64..127
        if (rel < 0 || rel >= 128 || rel % 8 != 0 || r.cb != crBase + 128 + rel) return;
        int32_t& slot = p->row[(rel % 64) / 8][rel / 64];
        if (slot >= 0) return;
        slot = static_cast<int32_t>(k);
        for (uint32_t j = 0; j < k; ++j) {
            const ptrdiff_t d = rows.row[j].out - r.out;
            if (d > -32 && d < 32) return;  // overlapping rows: kept in the walk's order
        }
    }
    p->usable = true;
    // Rows on a fixed pattern of chroma row n.
    p->regular = false;
    for (const auto& r : p->row) {
        if (r[0] < 0 || r[1] < 0) return;
    }
    const ptrdiff_t linePitch = rows.row[p->row[1][0]].out - rows.row[p->row[0][0]].out;
    for (int h = 0; h < 2; ++h) {
        const auto& first = rows.row[p->row[0][h]];
        for (int n = 0; n < 8; ++n) {
            const auto& r = rows.row[p->row[n][h]];
            if (r.luma != first.luma + 8 * n || r.lumaSecond != first.lumaSecond + 8 * n ||
                r.out != first.out + n * linePitch) {
                return;
            }
        }
        p->luma[h] = first.luma;
        p->lumaSecond[h] = first.lumaSecond;
        p->out[h] = first.out;
    }
    p->linePitch = linePitch;
    p->regular = true;
}

// Chroma rows j and 7 - j come from the same units of the paired-row blocks: both are
// widened at once, and their four chroma halves (8 pairs of Cb Cr bytes each) come out of one
// interleave of the truncated samples' and the means' bytes.
template <bool kChromaFirst, bool kEdge, bool kRegular>
void Run411Program(const Fused411Program& p, const blockwalk::YcbcrWalkCache::Rows& rows, const int16_t* blocks,
                   int32_t crBase, uint8_t* dest) {
    const int16_t* crBlock = blocks + crBase;
    const int16_t* cbBlock = crBlock + 128;
    // The pattern in locals (the byte stores could alias the program); only a regular
    // program holds one.
    const int16_t* const luma[2] = {kRegular ? blocks + p.luma[0] : blocks, kRegular ? blocks + p.luma[1] : blocks};
    const int16_t* const lumaSecond[2] = {kRegular ? blocks + p.lumaSecond[0] : blocks,
                                          kRegular ? blocks + p.lumaSecond[1] : blocks};
    uint8_t* const out[2] = {kRegular ? dest + p.out[0] : dest, kRegular ? dest + p.out[1] : dest};
    const ptrdiff_t linePitch = kRegular ? p.linePitch : 0;
    auto write = [&](int n, int h, __m128i cbcr) {
        if constexpr (kRegular) {
            WritePairsOfBytes<kChromaFirst>(Load128(luma[h] + 8 * n), Load128(lumaSecond[h] + 8 * n), cbcr,
                                            out[h] + n * linePitch);
        } else {
            const int32_t row = p.row[n][h];
            if (row < 0) return;
            const auto& r = rows.row[row];
            WritePairsOfBytes<kChromaFirst>(Load128(blocks + r.luma), Load128(blocks + r.lumaSecond), cbcr,
                                            dest + r.out);
        }
    };
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        __m128i tcb[2], mcb[2], tcr[2], mcr[2];
        chromaprep::Widen411UnitsShifted<kEdge>(Load128(cbBlock + 8 * j), Load128(cbBlock + 8 * (4 + j)), &tcb[0],
                                                &mcb[0], &tcb[1], &mcb[1]);
        chromaprep::Widen411UnitsShifted<kEdge>(Load128(crBlock + 8 * j), Load128(crBlock + 8 * (4 + j)), &tcr[0],
                                                &mcr[0], &tcr[1], &mcr[1]);
        // Bytes by lane: columns 0-3 of rows j and 7 - j, then columns 4-7 of both.
        const __m128i tCb = BytesOfShifted(tcb[0], tcb[1]), mCb = BytesOfShifted(mcb[0], mcb[1]);
        const __m128i tCr = BytesOfShifted(tcr[0], tcr[1]), mCr = BytesOfShifted(mcr[0], mcr[1]);
        // Cb Cr words of the samples and of the means, then pairs t m per column.
        const __m128i tLeft = _mm_unpacklo_epi8(tCb, tCr), mLeft = _mm_unpacklo_epi8(mCb, mCr);
        const __m128i tRight = _mm_unpackhi_epi8(tCb, tCr), mRight = _mm_unpackhi_epi8(mCb, mCr);
        write(j, 0, _mm_unpacklo_epi16(tLeft, mLeft));
        write(j, 1, _mm_unpacklo_epi16(tRight, mRight));
        write(7 - j, 0, _mm_unpackhi_epi16(tLeft, mLeft));
        write(7 - j, 1, _mm_unpackhi_epi16(tRight, mRight));
    }
}

// The program's rows in the order and edge form of the call.
template <bool kRegular>
void Run411Rows(const Fused411Program& p, const blockwalk::YcbcrWalkCache::Rows& rows, const int16_t* blocks,
                int32_t crBase, bool chromaFirst, bool edge, uint8_t* dest) {
    if (chromaFirst) {
        edge ? Run411Program<true, true, kRegular>(p, rows, blocks, crBase, dest)
             : Run411Program<true, false, kRegular>(p, rows, blocks, crBase, dest);
    } else {
        edge ? Run411Program<false, true, kRegular>(p, rows, blocks, crBase, dest)
             : Run411Program<false, false, kRegular>(p, rows, blocks, crBase, dest);
    }
}

void Run411(const Fused411Program& p, const blockwalk::YcbcrWalkCache::Rows& rows, const int16_t* blocks,
            int32_t crBase, bool chromaFirst, bool edge, uint8_t* dest) {
    if (p.regular) Run411Rows<true>(p, rows, blocks, crBase, chromaFirst, edge, dest);
    else Run411Rows<false>(p, rows, blocks, crBase, chromaFirst, edge, dest);
}

// ---------------------------------------------------------------------------------------
// Full-size 4:2:0 rows with their chroma prepared as they are written: row n takes the
// preparation's chroma row n of Cr and of Cb (the plain row or the mean of two, as the plans
// pick them), computed from the decoded paired-row blocks. Recordings whose luma rows lie where
// the preparation writes are not taken.
using yuv8out::Fused420Rows;

void Judge420Rows(const blockwalk::YcbcrWalkCache::Rows& rows, int32_t crBase, Fused420Rows* j) {
    j->serial = rows.serial;
    j->usable = false;
    if (rows.count != 16) return;
    for (uint32_t k = 0; k < rows.count; ++k) {
        const auto& r = rows.row[k];
        const int32_t n = static_cast<int32_t>(k);
        if (r.cr != crBase + 8 * n || r.cb != crBase + 128 + 8 * n) return;
        for (const int32_t luma : {int32_t{r.luma}, int32_t{r.lumaSecond}}) {
            if (luma + 8 > crBase && luma < crBase + 256) return;  // read where the chroma is prepared
        }
    }
    j->usable = true;
    // Rows on a fixed pattern.
    j->regular = false;
    const ptrdiff_t linePitch = rows.row[1].out - rows.row[0].out;
    for (int n = 0; n < 16; ++n) {
        const auto& r = rows.row[n];
        const auto& first = rows.row[n < 8 ? 0 : 8];
        if (r.luma != first.luma + 8 * (n % 8) || r.lumaSecond != first.lumaSecond + 8 * (n % 8) ||
            r.out != rows.row[0].out + n * linePitch) {
            return;
        }
    }
    for (int g = 0; g < 2; ++g) {
        j->luma[g] = rows.row[8 * g].luma;
        j->lumaSecond[g] = rows.row[8 * g].lumaSecond;
    }
    j->out = rows.row[0].out;
    j->linePitch = linePitch;
    j->regular = true;
}

// The prepared rows are stored where the preparation stores them (the blocks end as
// PrepareChromaSimd leaves them), a plane at a time, then read back for the rows; the bytes of
// two rows are made at once.
template <bool kChromaFirst, bool kRegular>
void Run420Program(const Fused420Rows& j, const blockwalk::YcbcrWalkCache::Rows& rows, int16_t* blocks,
                   int32_t crBase, uint8_t* dest) {
    int16_t* crBlock = blocks + crBase;
    int16_t* cbBlock = crBlock + 128;
    chromaprep::Spread420Rows(crBlock, chromaprep::kCrFull);
    chromaprep::Spread420Rows(cbBlock, chromaprep::kCbFull);
    // The pattern in locals (the stores could alias it); only regular rows have one.
    const int16_t* const luma[2] = {kRegular ? blocks + j.luma[0] : blocks, kRegular ? blocks + j.luma[1] : blocks};
    const int16_t* const lumaSecond[2] = {kRegular ? blocks + j.lumaSecond[0] : blocks,
                                          kRegular ? blocks + j.lumaSecond[1] : blocks};
    uint8_t* const out = kRegular ? dest + j.out : dest;
    const ptrdiff_t linePitch = kRegular ? j.linePitch : 0;
    auto shifted = [](const int16_t* at) { return _mm_srai_epi16(Load128(at), 6); };
    // Rows n and n + 1 of a plan repeat rows n - 2 and n - 1 (Cb rows 2 and 3, Cr rows 14 and
    // 15): their bytes are those of the two before.
    auto repeats = [](const chromaprep::RowPick(&plan)[16], int n) {
        return n >= 2 && plan[n].a == plan[n - 2].a && plan[n].b == plan[n - 2].b && plan[n + 1].a == plan[n - 1].a &&
               plan[n + 1].b == plan[n - 1].b;
    };
    __m128i cbBytes = _mm_setzero_si128(), crBytes = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int n = 0; n < 16; n += 2) {
        // Cb of rows n and n + 1, Cr of both, as bytes.
        if (!repeats(chromaprep::kCbFull, n))
            cbBytes = BytesOfShifted(shifted(cbBlock + 8 * n), shifted(cbBlock + 8 * n + 8));
        if (!repeats(chromaprep::kCrFull, n))
            crBytes = BytesOfShifted(shifted(crBlock + 8 * n), shifted(crBlock + 8 * n + 8));
        for (int k = 0; k < 2; ++k) {
            const int m = n + k;
            const __m128i cbcr = k == 0 ? _mm_unpacklo_epi8(cbBytes, crBytes) : _mm_unpackhi_epi8(cbBytes, crBytes);
            if constexpr (kRegular) {
                WritePairsOfBytes<kChromaFirst>(Load128(luma[m / 8] + 8 * (m % 8)),
                                                Load128(lumaSecond[m / 8] + 8 * (m % 8)), cbcr, out + m * linePitch);
            } else {
                const auto& r = rows.row[m];
                WritePairsOfBytes<kChromaFirst>(Load128(blocks + r.luma), Load128(blocks + r.lumaSecond), cbcr,
                                                dest + r.out);
            }
        }
    }
}

template <bool kChromaFirst>
void Run420Rows(const Fused420Rows& j, const blockwalk::YcbcrWalkCache::Rows& rows, int16_t* blocks,
                int32_t crBase, uint8_t* dest) {
    if (j.regular) Run420Program<kChromaFirst, true>(j, rows, blocks, crBase, dest);
    else Run420Program<kChromaFirst, false>(j, rows, blocks, crBase, dest);
}

// ---------------------------------------------------------------------------------------
// Full-size rows of a fixed pattern without chroma preparation: WriteRowFull's rows, two at a
// time for their chroma bytes, written in the recorded order.
using yuv8out::PlainRows;

void JudgePlainRows(const blockwalk::YcbcrWalkCache::Rows& rows, PlainRows* j) {
    j->serial = rows.serial;
    j->regular = false;
    if (rows.count != 8) return;
    const auto& first = rows.row[0];
    const ptrdiff_t linePitch = rows.row[1].out - first.out;
    for (int k = 0; k < 8; ++k) {
        const auto& r = rows.row[k];
        if (r.luma != first.luma + 8 * k || r.lumaSecond != first.lumaSecond + 8 * k || r.cb != first.cb + 8 * k ||
            r.cr != first.cr + 8 * k || r.out != first.out + k * linePitch) {
            return;
        }
    }
    *j = PlainRows{rows.serial, true, first.luma, first.lumaSecond, first.cb, first.cr, first.out, linePitch};
}

template <bool kChromaFirst>
void RunPlainRows(const PlainRows& p, const int16_t* blocks, uint8_t* dest) {
    const int16_t* const luma = blocks + p.luma;
    const int16_t* const lumaSecond = blocks + p.lumaSecond;
    const int16_t* const cb = blocks + p.cb;
    const int16_t* const cr = blocks + p.cr;
    uint8_t* const out = dest + p.out;
    const ptrdiff_t linePitch = p.linePitch;
#pragma GCC unroll 4
    for (int k = 0; k < 8; k += 2) {
        // Cb of rows k and k + 1, Cr of both: the Cb Cr bytes of row k, then of row k + 1.
        const __m128i cbBytes = ToBytes(Load128(cb + 8 * k), Load128(cb + 8 * k + 8));
        const __m128i crBytes = ToBytes(Load128(cr + 8 * k), Load128(cr + 8 * k + 8));
        WritePairsOfBytes<kChromaFirst>(Load128(luma + 8 * k), Load128(lumaSecond + 8 * k),
                                        _mm_unpacklo_epi8(cbBytes, crBytes), out + k * linePitch);
        WritePairsOfBytes<kChromaFirst>(Load128(luma + 8 * k + 8), Load128(lumaSecond + 8 * k + 8),
                                        _mm_unpackhi_epi8(cbBytes, crBytes), out + (k + 1) * linePitch);
    }
}

template <bool kChromaFirst>
void WriteRowHalf(const RowSources& s) {
    const __m128i y = ToBytes(_mm_unpacklo_epi64(Load64(s.luma), Load64(s.lumaSecond)), _mm_setzero_si128());
    const __m128i c = ToBytes(_mm_unpacklo_epi64(Load64(s.cb), Load64(s.cr)), _mm_setzero_si128());
    const __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s.out), Interleave<kChromaFirst>(y, cbcr, false));
}

template <bool kChromaFirst>
void WriteRowQuarter(const RowSources& s) {
    const __m128i y = ToBytes(_mm_unpacklo_epi32(Load32(s.luma), Load32(s.lumaSecond)), _mm_setzero_si128());
    const __m128i c = ToBytes(_mm_unpacklo_epi32(Load32(s.cb), Load32(s.cr)), _mm_setzero_si128());
    const __m128i cbcr = _mm_unpacklo_epi8(c, _mm_srli_si128(c, 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(s.out), Interleave<kChromaFirst>(y, cbcr, false));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Repeated block calls

namespace yuv8out {

namespace {

// The state's bytes: the formatter's fields from samplingCode to lowerRowsToField2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kStateEnd = offsetof(CDCTOutputFormatter, lowerRowsToField2) + sizeof(uint32_t);
#pragma GCC diagnostic pop
constexpr size_t kStateSize = kStateEnd - statebytes::kFirst;
static_assert(kStateSize >= 16 && kStateSize <= RepeatCalls::kStateBytes);
using statebytes::StateOf;

}  // namespace

inline bool RepeatCalls::StateIs(const CDCTOutputFormatter& f) const {
    return statebytes::Same<kStateSize>(state_, StateOf(f));
}

namespace {
bool SameFlags(const RepeatCalls::Shape& s, const BlockPlacementRecord& r) {
    return s.partialRow == r.partialRow && s.fieldStructured == r.fieldStructured && s.edgeFlag == r.edgeFlag &&
           s.wideFlag == r.wideFlag;
}
}  // namespace

// In line in the block call (its only caller).
[[gnu::always_inline]] inline const RepeatCalls::Shape* RepeatCalls::Find(const CDCTOutputFormatter& f,
                                                                          const BlockPlacementRecord& record) const {
    if (!stateValid_) return nullptr;
    for (int k = 0; k < 2; ++k) {
        if (shapeValid_[k] && SameFlags(shapes_[k], record)) return StateIs(f) ? &shapes_[k] : nullptr;
    }
    return nullptr;
}

RepeatCalls::Shape& RepeatCalls::Remember(const CDCTOutputFormatter& f, const BlockPlacementRecord& record,
                                          Writer writer, const blockwalk::YcbcrWalkCache::Rows& rows) {
    if (!stateValid_ || !StateIs(f)) {
        std::memcpy(state_, StateOf(f), kStateSize);
        stateValid_ = true;
        shapeValid_[0] = shapeValid_[1] = false;
    }
    uint32_t slot = next_;
    for (uint32_t k = 0; k < 2; ++k) {
        if (shapeValid_[k] && SameFlags(shapes_[k], record)) slot = k;
    }
    if (slot == next_) next_ = (next_ + 1) % 2;
    Shape& shape = shapes_[slot];
    shape.partialRow = record.partialRow;
    shape.fieldStructured = record.fieldStructured;
    shape.edgeFlag = record.edgeFlag;
    shape.wideFlag = record.wideFlag;
    shape.writer = writer;
    shape.rows = rows;
    shape.run = nullptr;
    shapeValid_[slot] = true;
    return shape;
}

}  // namespace yuv8out

// ---------------------------------------------------------------------------------------
// Direct writers of repeated calls: the rows of one fixed pattern in the shape's order and edge
// form, set when the shape is remembered.

namespace {

using Shape = yuv8out::RepeatCalls::Shape;
using DirectFn = yuv8out::RepeatCalls::DirectFn;

template <bool kChromaFirst, bool kEdge>
void Direct411(const Shape& s, int16_t* blocks, uint8_t* dest) {
    Run411Program<kChromaFirst, kEdge, true>(s.program411, s.rows, blocks, s.crBase, dest);
}

template <bool kChromaFirst>
void Direct420(const Shape& s, int16_t* blocks, uint8_t* dest) {
    Run420Program<kChromaFirst, true>(s.rows420, s.rows, blocks, s.crBase, dest);
}

template <bool kChromaFirst>
void DirectPlain(const Shape& s, int16_t* blocks, uint8_t* dest) {
    RunPlainRows<kChromaFirst>(s.plain, blocks, dest);
}

DirectFn Direct411Of(bool chromaFirst, bool edge) {
    if (chromaFirst) return edge ? Direct411<true, true> : Direct411<true, false>;
    return edge ? Direct411<false, true> : Direct411<false, false>;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CBaseDCTOutputFormatter_YUV_UCHAR

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR::Initialize(const FormatterInfo_t* info) {
    return InitializeWithMember(info, baseConversion);
}

FormatterResult CBaseDCTOutputFormatter_YUV_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                                uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    componentsPerPixel = 2;

    PrepareChromaPortable(*this, blocks, record->edgeFlag);
    // Rec.709 rasters: converted after the preparation, as in the SIMD form.
    if (convert601To709 != 0)
        baseConversion.ConvertColorSpaceBlocks(blocks, blocks, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count),
                                               record);

    record->singleBuffer = 0;
    SetupBlockGeometry(record, 1);
    blockwalk::ApplyPartialRows(*this, *record);

    if (orderCode == 2) {
        orderPositions[0] = 1;
        orderPositions[1] = 0;
        orderPositions[2] = 3;
        orderPositions[3] = 2;
    } else {
        orderPositions[0] = 0;
        orderPositions[1] = 1;
        orderPositions[2] = 2;
        orderPositions[3] = 3;
    }
    if (count == 0) return kFormatterOk;

    const uint16_t step = sampleStep;
    const uint16_t* pos = orderPositions;
    WalkBlockRows(*this, blocks, dest, count, *record, [&](const RowSources& s) {
        auto toByte = [](int v) { return ClipTable8[(v + 32) >> 6]; };
        blockwalk::WriteRowPairs<uint8_t>(s, step, pos, toByte, toByte);
    });
    return kFormatterOk;
}

// ---------------------------------------------------------------------------------------
// COptDCTOutputFormatter_YUV_UCHAR

FormatterResult COptDCTOutputFormatter_YUV_UCHAR::Initialize(const FormatterInfo_t* info) {
    return InitializeWithMember(info, optConversion);
}

FormatterResult COptDCTOutputFormatter_YUV_UCHAR::FormatBlocks(int16_t* blocks, uint8_t* dest, uint64_t,
                                                               uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    // A repeated call: the recorded writer on the recorded rows (the state the geometry step
    // would leave is the state now), at once where they lie on one pattern.
    const yuv8out::RepeatCalls::Shape* shape = count == 1 ? repeats_.Find(*this, *record) : nullptr;
    if (shape != nullptr && shape->run != nullptr) {
        record->singleBuffer = 0;
        shape->run(*shape, blocks, dest);
        return kFormatterOk;
    }
    return FormatBlocksWalked(blocks, dest, count, record, shape);
}

FormatterResult COptDCTOutputFormatter_YUV_UCHAR::FormatBlocksWalked(int16_t* blocks, uint8_t* dest, uint32_t count,
                                                                     BlockPlacementRecord* record,
                                                                     const yuv8out::RepeatCalls::Shape* shape) {
    using Writer = yuv8out::RepeatCalls::Writer;
    const bool chromaFirst = orderCode == 2;
    if (shape != nullptr) {
        // A repeated call of rows without one pattern.
        if (walkCache_.Holds(shape->rows)) {
            const blockwalk::YcbcrWalkCache::Rows& rows = shape->rows;
            if (shape->writer == Writer::kFused411) {
                const Fused411Program& program = programs_[rows.serial % 2];
                if (program.serial == rows.serial && program.usable) {
                    record->singleBuffer = 0;
                    const int32_t crBase = Formatter::SlotLow(blockSlots[3]) * 8;
                    Run411(program, rows, blocks, crBase, chromaFirst, record->edgeFlag != 0, dest);
                    return kFormatterOk;
                }
            } else if (shape->writer == Writer::kFused420) {
                const Fused420Rows& judged = rows420_[rows.serial % 2];
                if (judged.serial == rows.serial && judged.usable) {
                    record->singleBuffer = 0;
                    const int32_t crBase = Formatter::SlotLow(blockSlots[3]) * 8;
                    if (chromaFirst) Run420Rows<true>(judged, rows, blocks, crBase, dest);
                    else Run420Rows<false>(judged, rows, blocks, crBase, dest);
                    return kFormatterOk;
                }
            } else {
                record->singleBuffer = 0;
                PrepareChromaSimd(*this, blocks, record->edgeFlag);
                if (chromaFirst) blockwalk::YcbcrWalkCache::Replay(rows, blocks, dest, WriteRowFull<true>);
                else blockwalk::YcbcrWalkCache::Replay(rows, blocks, dest, WriteRowFull<false>);
                return kFormatterOk;
            }
        }
    }
    componentsPerPixel = 2;
    record->singleBuffer = 0;
    SetupBlockGeometry(record, 1);
    blockwalk::ApplyPartialRows(*this, *record);

    // Full-size 4:1:1 and 4:2:0 without conversion: the chroma is prepared row by row as it is
    // written (the blocks keep the decoded chroma).
    if ((samplingCode == 32 || samplingCode == 8) && resolutionDivisor == 1 && sampleStep == 1 &&
        convert601To709 == 0 && count == 1 && (orderCode == 1 || orderCode == 2)) {
        const int32_t crBase = Formatter::SlotLow(blockSlots[3]) * 8;
        const blockwalk::YcbcrWalkCache::Rows rows = walkCache_.RowsOf<kWalk>(*this, blocks, dest, count, *record);
        if (rows.row != nullptr && crBase + 256 <= 512 && samplingCode == 32) {
            Fused411Program& program = programs_[rows.serial % 2];
            if (program.serial != rows.serial) Make411Program(rows, crBase, &program);
            if (program.usable) {
                const bool edge = record->edgeFlag != 0;
                Run411(program, rows, blocks, crBase, chromaFirst, edge, dest);
                yuv8out::RepeatCalls::Shape& remembered = repeats_.Remember(*this, *record, Writer::kFused411, rows);
                if (program.regular) {
                    remembered.program411 = program;
                    remembered.crBase = crBase;
                    remembered.run = Direct411Of(chromaFirst, edge);
                }
                return kFormatterOk;
            }
        }
        if (rows.row != nullptr && crBase + 256 <= 512 && samplingCode == 8) {
            Fused420Rows& judged = rows420_[rows.serial % 2];
            if (judged.serial != rows.serial) Judge420Rows(rows, crBase, &judged);
            if (judged.usable) {
                if (chromaFirst) Run420Rows<true>(judged, rows, blocks, crBase, dest);
                else Run420Rows<false>(judged, rows, blocks, crBase, dest);
                yuv8out::RepeatCalls::Shape& remembered = repeats_.Remember(*this, *record, Writer::kFused420, rows);
                if (judged.regular) {
                    remembered.rows420 = judged;
                    remembered.crBase = crBase;
                    remembered.run = chromaFirst ? Direct420<true> : Direct420<false>;
                }
                return kFormatterOk;
            }
        }
    }

    PrepareChromaSimd(*this, blocks, record->edgeFlag);
    if (convert601To709 != 0)
        optConversion.ConvertColorSpaceBlocks(blocks, blocks, static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count),
                                              record);

    if (count == 0) return kFormatterOk;
    if (orderCode != 1 && orderCode != 2) return kFormatterOk;
    if (resolutionDivisor != 1 && resolutionDivisor != 2 && resolutionDivisor != 4) return kFormatterOk;

    static constexpr uint16_t kPos1[4] = {0, 1, 2, 3};
    static constexpr uint16_t kPos2[4] = {1, 0, 3, 2};
    const uint16_t step = sampleStep;
    // The row writer is chosen once per call, so that each walk runs one writer in line.
    auto walk = [&](auto&& writeRow) { WalkBlockRows(*this, blocks, dest, count, *record, writeRow); };
    switch (step) {
    case 1: {
        // Full size: the rows of the frame's macroblock shapes repeat call after call.
        const blockwalk::YcbcrWalkCache::Rows rows = walkCache_.RowsOf<kWalk>(*this, blocks, dest, count, *record);
        if (rows.row == nullptr) {
            chromaFirst ? walk([](const RowSources& s) { WriteRowFull<true>(s); })
                        : walk([](const RowSources& s) { WriteRowFull<false>(s); });
            break;
        }
        if (chromaFirst) blockwalk::YcbcrWalkCache::Replay(rows, blocks, dest, WriteRowFull<true>);
        else blockwalk::YcbcrWalkCache::Replay(rows, blocks, dest, WriteRowFull<false>);
        if (convert601To709 == 0) {
            yuv8out::RepeatCalls::Shape& remembered = repeats_.Remember(*this, *record, Writer::kRows, rows);
            PlainRows& plain = plainRows_[rows.serial % 2];
            if (plain.serial != rows.serial) JudgePlainRows(rows, &plain);
            // Nothing to prepare (PrepareChromaSimd leaves these blocks as they are).
            if (samplingCode != 32 && samplingCode != 8 && plain.regular) {
                remembered.plain = plain;
                remembered.run = chromaFirst ? DirectPlain<true> : DirectPlain<false>;
            }
        }
        break;
    }
    case 2:
        chromaFirst ? walk([](const RowSources& s) { WriteRowHalf<true>(s); })
                    : walk([](const RowSources& s) { WriteRowHalf<false>(s); });
        break;
    case 4:
        chromaFirst ? walk([](const RowSources& s) { WriteRowQuarter<true>(s); })
                    : walk([](const RowSources& s) { WriteRowQuarter<false>(s); });
        break;
    default: {
        const uint16_t* pos = chromaFirst ? kPos2 : kPos1;
        walk([&](const RowSources& s) { blockwalk::WriteRowPairs<uint8_t>(s, step, pos, ToByteClamped, ToByteClamped); });
        break;
    }
    }
    return kFormatterOk;
}

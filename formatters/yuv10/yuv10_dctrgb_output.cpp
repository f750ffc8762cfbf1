// RGB-domain macroblocks into the 8+2 plane and V210 layouts: each layout's packing on the
// shared RGB-domain row writers (8+2 portable and SSE2, V210 portable).
#include "formatters/yuv10/yuv10_dctrgb_output.h"

#include <emmintrin.h>

#include <cstring>

#include "formatters/dctrgb_ycbcr_rows.h"
#include "formatters/yuv10/v210_layout.h"
#include "formatters/yuv10/v210_output.h"
#include "formatters/yuv10/yuv10_2_8_layout.h"
#include "formatters/yuv16/yuv16_writers.h"

// Takes operands that are already unsigned 16-bit values, so unlike PackYuv10Bit28Pair it neither
// saturates nor scales them. luma points to the pair's two samples, one after the other.
void PackYuv10Bit28Pair16(uint8_t* main, uint8_t* low, const uint16_t componentPositions[4], const uint16_t* luma,
                          const uint16_t* cb, const uint16_t* cr) {
    yuv10::PackPair28(main, low, componentPositions, luma[0], *cb, luma[1], *cr);
}

namespace yuv10 {

using blockwalk::BlockRow;
using dctrgb::RowPixels;
using dctrgb::RowVectors;

// The 8+2 planes: the walk over the main plane (byte elements, singleBuffer 1), each row's low
// bits at LowBitsRow.
struct Planes28Rows {
    static constexpr blockwalk::WalkOptions kWalk{1};
    // Two one-byte elements a pixel describe the main plane alone; the walk knows nothing of the
    // low-bit plane.
    static constexpr uint8_t kComponents = 2;
    static constexpr uint8_t kElementBytes = 1;
    static constexpr uint8_t kSingleBuffer = 1;
    static bool Walked(const Formatter& f) { return yuv16::BlockWalkKnown(f); }

    // Borrowed from the record by Begin, which must succeed before Portable or Simd may use it.
    uint8_t* low = nullptr;

    // Points the caller's dest at the main plane, so the walk's row addresses and LowBitsRow count
    // from matching starts. On failure dest is left as it was.
    FormatterResult Begin(CDCTOutputFormatter&, BlockPlacementRecord& record, uint8_t*& dest) {
        uint8_t* main = record.planePointers[BlockPlacementRecord::kBlockPlane];
        low = record.planePointers[BlockPlacementRecord::kLowBitsPlane];
        if (main == nullptr || low == nullptr) return kFormatterNullPointer;
        dest = main;
        return kFormatterOk;
    }

    void Portable(const RowPixels& p, const uint16_t pos[4], uint8_t* out, const BlockRow& b) const {
        uint8_t* lowRow = LowBitsRow(low, b);
        // Follows p.pairs, so rows shorter than eight pairs need no special case here.
        for (uint32_t i = 0; i < p.pairs; ++i) {
            const uint16_t cb = p.MeanCb(i), cr = p.MeanCr(i);
            PackYuv10Bit28Pair16(out + 4 * i, lowRow + i, pos, p.y + 2 * i, &cb, &cr);
        }
    }
    template <bool kChromaFirst>
    void Simd(const RowVectors& v, uint8_t* out, const BlockRow& b) const {
        // The limits are applied before packing; Portable has no such step.
        const dctrgb::PairVectors q = dctrgb::Limited(v);
        uint8_t* lowRow = LowBitsRow(low, b);
        // StorePairs28 stores 32 and 8 bytes whatever the row holds, so it may write straight to
        // the planes only when all eight pairs belong to the row.
        if (v.pairs == 8) {
            StorePairs28<kChromaFirst>(q.ya, q.yb, q.cb, q.cr, out, lowRow);
            return;
        }
        alignas(16) uint8_t mainScratch[32], lowScratch[8];
        StorePairs28<kChromaFirst>(q.ya, q.yb, q.cb, q.cr, mainScratch, lowScratch);
        // Copies just the row's own pairs, for example 16 main and 4 low-bit bytes for four pairs;
        // a full store would overwrite what lies to the right.
        std::memcpy(out, mainScratch, 4 * v.pairs);
        std::memcpy(lowRow, lowScratch, v.pairs);
    }
};

// V210: the V210 YCbCr writer's placement (its walk options and stride), whole segments only.
struct V210Rows {
    static constexpr blockwalk::WalkOptions kWalk = CBaseDCTOutputFormatterYUV_V210::kWalk;
    static constexpr uint8_t kComponents = 1;
    static constexpr uint8_t kElementBytes = 1;
    static constexpr uint8_t kSingleBuffer = 0;
    // Full size only, which suits Portable's fixed segment of eight pairs.
    static bool Walked(const Formatter& f) { return f.resolutionDivisor == 1; }

    FormatterResult Begin(CDCTOutputFormatter& f, BlockPlacementRecord&, uint8_t*&) {
        // Stored in the formatter before any row is written; the record and the destination stay
        // as the caller gave them.
        f.outputRowBytes = v210::OutputStride(f);
        return kFormatterOk;
    }

    // A segment of eight pairs: Cb Y0 Cr Y1 ... fields from the row's bit phase.
    void Portable(const RowPixels& p, const uint16_t*, uint8_t* out, const BlockRow& b) const {
        uint16_t fields[32];
        // The count is fixed and p.pairs is not read, so the row must hold eight complete pairs.
        for (uint32_t i = 0; i < 8; ++i) {
            // Dropping six bits turns an operand into its 10-bit code: 0x80C0 >> 6 = 515.
            fields[4 * i] = static_cast<uint16_t>(p.MeanCb(i) >> 6);
            fields[4 * i + 1] = static_cast<uint16_t>(p.y[2 * i] >> 6);
            fields[4 * i + 2] = static_cast<uint16_t>(p.MeanCr(i) >> 6);
            fields[4 * i + 3] = static_cast<uint16_t>(p.y[2 * i + 1] >> 6);
        }
        // V210 keeps three fields in a 32-bit word, and 32 = 10 x 3 + 2, so segments do not all
        // start on a word boundary; b.phase carries the starting position.
        v210::PackFields(out, b.phase, fields, 32);
    }
};

}  // namespace yuv10

// The flag selects the SIMD rows. V210Rows has no Simd member, so it is instantiated with false
// only.
template class dctrgb::OutputFormatter<yuv10::Planes28Rows, false>;
template class dctrgb::OutputFormatter<yuv10::Planes28Rows, true>;
template class dctrgb::OutputFormatter<yuv10::V210Rows, false>;

// RGB-domain macroblocks into the 16-bit and float 4:2:2 YCbCr layouts: each layout's pair
// packing on the shared RGB-domain row writers, portable and SSE2.
#include "formatters/yuv16/yuv16_dctrgb_output.h"

#include <emmintrin.h>

#include "formatters/dctrgb_ycbcr_rows.h"
#include "formatters/yuv16/yuv16_float_samples.h"
#include "formatters/yuv16/yuv16_samples.h"
#include "formatters/yuv16/yuv16_writers.h"

namespace yuv16 {

using blockwalk::BlockRow;
using dctrgb::RowPixels;
using dctrgb::RowVectors;

// Pixel pairs of four kE-byte elements from the destination, at the sizes of the 16-bit and
// float YCbCr writers.
template <uint8_t kE>
struct PairRows : dctrgb::RasterRows {
    static constexpr blockwalk::WalkOptions kWalk{kE};
    // Elements per pixel, not per pair: a pair's four elements make 8 bytes as words and 16 as
    // floats, which are the steps of the row writers below.
    static constexpr uint8_t kComponents = 2;
    static constexpr uint8_t kElementBytes = kE;
    static constexpr uint8_t kSingleBuffer = 0;
    static bool Walked(const Formatter& f) { return BlockWalkKnown(f); }
};
using WordRows = PairRows<2>;

// 10 bits in 16: the values themselves.
struct Words10_6Rows : WordRows {
    void Portable(const RowPixels& p, const uint16_t pos[4], uint8_t* out, const BlockRow&) const {
        for (uint32_t i = 0; i < p.pairs; ++i, out += 8)
            dctrgb::PutPair<uint16_t>(out, pos, p.y[2 * i], p.MeanCb(i), p.y[2 * i + 1], p.MeanCr(i));
    }
    // Each call of the lambda stores eight whole pairs, 64 bytes, so StoreRow is given the row's
    // real pair count as well as the 8 bytes a pair takes.
    template <bool kChromaFirst>
    void Simd(const RowVectors& v, uint8_t* out, const BlockRow&) const {
        const dctrgb::PairVectors q = dctrgb::Limited(v);
        dctrgb::StoreRow<8>(out, v.pairs, [&](uint8_t* o) { StorePairs16<kChromaFirst>(q.ya, q.yb, q.cb, q.cr, o); });
    }
};

// 2.14: luma and chroma words of the values; SSE2 on the limited values with bit 0 cleared.
struct Words2_14Rows : WordRows {
    // Chroma is converted first and averaged afterwards. The sum is formed in int, so two large
    // words cannot overflow, and the division drops the fraction toward zero: words -3 and 0 give
    // -1, where a right shift would give -2.
    void Portable(const RowPixels& p, const uint16_t pos[4], uint8_t* out, const BlockRow&) const {
        for (uint32_t i = 0; i < p.pairs; ++i, out += 8) {
            auto chroma = [](uint16_t a, uint16_t b) {
                return static_cast<int16_t>((ChromaTo2_14(static_cast<int32_t>(a)) + ChromaTo2_14(static_cast<int32_t>(b))) / 2);
            };
            dctrgb::PutPair<int16_t>(out, pos, LumaTo2_14(static_cast<int32_t>(p.y[2 * i])),
                                     chroma(p.cb[2 * i], p.cb[2 * i + 1]),
                                     LumaTo2_14(static_cast<int32_t>(p.y[2 * i + 1])),
                                     chroma(p.cr[2 * i], p.cr[2 * i + 1]));
        }
    }
    template <bool kChromaFirst>
    void Simd(const RowVectors& v, uint8_t* out, const BlockRow&) const {
        const dctrgb::PairVectors q = dctrgb::Limited(v);
        // Halving brings the unsigned values into signed 16-bit range, 65279 becoming 32639;
        // unshifted, values from 32768 up would count as negative in signed arithmetic. It also
        // discards bit 0, so 257 and 256 give the same word.
        auto luma = [](__m128i x) { return LumaTo2_14Half(_mm_srli_epi16(x, 1)); };
        auto chroma = [](__m128i x) { return ChromaTo2_14Half(_mm_srli_epi16(x, 1)); };
        dctrgb::StoreRow<8>(out, v.pairs, [&](uint8_t* o) {
            StorePairs16<kChromaFirst>(luma(q.ya), luma(q.yb), chroma(q.cb), chroma(q.cr), o);
        });
    }
};

// Floats: (Y - 4096) k1 and (C - 32768) k2 in single precision; the SSE2 values lie in
// 0..65535 as converted.
struct FloatRows : PairRows<4> {
    // Both chroma values become floats before the mean, so no integer rounding enters it. Luma
    // 4096 gives 0.0 and 60160 gives 1.0.
    void Portable(const RowPixels& p, const uint16_t pos[4], uint8_t* out, const BlockRow&) const {
        for (uint32_t i = 0; i < p.pairs; ++i, out += 16) {
            auto chroma = [](uint16_t a, uint16_t b) { return (ChromaFloat(a) + ChromaFloat(b)) * 0.5f; };
            dctrgb::PutPair<float>(out, pos, LumaFloat(p.y[2 * i]), chroma(p.cb[2 * i], p.cb[2 * i + 1]),
                                   LumaFloat(p.y[2 * i + 1]), chroma(p.cr[2 * i], p.cr[2 * i + 1]));
        }
    }
    // The vectors are used without Limited, because floats can hold values beyond the nominal
    // range. The low chroma halves belong to the first eight pixels in ya and the high halves to
    // yb, whose four pairs start 64 bytes further on.
    template <bool kChromaFirst>
    void Simd(const RowVectors& v, uint8_t* out, const BlockRow&) const {
        const Floats8 ya = LumaFloats8(v.ya), yb = LumaFloats8(v.yb);
        const Floats8 cb = ChromaFloats8(v.cb), cr = ChromaFloats8(v.cr);
        dctrgb::StoreRow<16>(out, v.pairs, [&](uint8_t* o) {
            StoreFloatPairs<kChromaFirst>(ya.lo, ya.hi, cb.lo, cr.lo, o);
            StoreFloatPairs<kChromaFirst>(yb.lo, yb.hi, cb.hi, cr.hi, o + 64);
        });
    }
};

}  // namespace yuv16

// The header only declares the policies, so the members have to be instantiated here, where the
// policies are complete. A new layout or form needs its own line, or its class will not link.
template class dctrgb::OutputFormatter<yuv16::Words10_6Rows, false>;
template class dctrgb::OutputFormatter<yuv16::Words10_6Rows, true>;
template class dctrgb::OutputFormatter<yuv16::Words2_14Rows, false>;
template class dctrgb::OutputFormatter<yuv16::Words2_14Rows, true>;
template class dctrgb::OutputFormatter<yuv16::FloatRows, false>;
template class dctrgb::OutputFormatter<yuv16::FloatRows, true>;

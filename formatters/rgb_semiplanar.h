// The semi-planar line bodies of the RGB output families: a luma plane and a plane of
// interleaved Cb Cr pairs to RGB rows by one of the nine colour matrices of
// formatters/color_matrix_tables.h, on the shared semi-planar line plans
// (lineplan::WalkSemiPlanar). A family brings its pixel packing (portable) or its widening
// and 16-pixel store (SSE2).
//
// The operation has no error result: what it cannot handle (not ready, null pointers, a
// matrix number without a row, rows that cannot hold the converted pixels) writes nothing
// and answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "formatters/color_matrix_tables.h"
#include "formatters/formatter.h"
#include "formatters/line_plan.h"
#include "formatters/rgb_convert_simd.h"

namespace rgbsemiplanar {

inline bool KnownSampling(uint32_t samplingCode) { return samplingCode == 1 || samplingCode == 256; }

// Portable body: rows N = outputRowBytes apart (x lineInterleave), N / kPixelBytes pixels a
// line in pairs, from plane lines of N / kPixelBytes pixels; both edge rules always; chroma
// means (a + b) >> 1; the 16.16 row ColorMatrixTable[colorMatrixIndex]; pixel 2i by its own
// pair, pixel 2i + 1 from the sums of pairs i and i + 1 (the line's last pair alone: nothing
// past a chroma row is read). put(uint8_t* pixel, const rgbconv::Rgb& v) packs one pixel from
// the unclamped 8-bit-scale components. Sampling codes 1 (4:2:2 planes) and 256 (4:2:0);
// others, and N not a multiple of kPixelBytes, write nothing.
template <size_t kPixelBytes, class Put>
FormatterResult PortableLines(const CDCTOutputFormatter& f, const uint8_t* lumaPlane, const uint8_t* chromaPlane,
                              uint8_t* dest, uint32_t lineCount, const BlockPlacementRecord* record, const Put& put) {
    if (!colormatrix::SemiPlanarUsable(f, lumaPlane, chromaPlane, dest, record)) return kFormatterOk;
    if (!KnownSampling(f.samplingCode)) return kFormatterOk;
    const size_t rowBytes = f.outputRowBytes;
    if (rowBytes % kPixelBytes != 0) return kFormatterOk;
    const size_t pixels = rowBytes / kPixelBytes;
    const uint32_t pairs = static_cast<uint32_t>(pixels / 2);
    if (pairs == 0) return kFormatterOk;
    const colormatrix::Row& m = ColorMatrixTable[f.colorMatrixIndex];
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(f.samplingCode == 256, 1, false, lineCount, *record, true);
    // Plane lines of N / kPixelBytes pixels: luma and 4:2:2 / shared chroma lines twice that
    // apart, per-line chroma once.
    lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, pixels, dest, rowBytes * record->lineInterleave,
                             [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* out) {
        auto chroma = [a, b](uint32_t k, uint32_t c) -> int32_t {
            const size_t i = 2 * static_cast<size_t>(k) + c;
            return b != nullptr ? (a[i] + b[i]) >> 1 : a[i];
        };
        int32_t cb = chroma(0, 0), cr = chroma(0, 1);
        for (uint32_t k = 0; k < pairs; ++k, out += 2 * kPixelBytes) {
            int32_t cbNext = cb, crNext = cr;
            if (k + 1 < pairs) {
                cbNext = chroma(k + 1, 0);
                crNext = chroma(k + 1, 1);
            }
            put(out, colormatrix::Pixel1616(m, y[2 * k], cb - 128, cr - 128));
            put(out + kPixelBytes, colormatrix::MeanPixel1616(m, y[2 * k + 1], cb + cbNext - 256, cr + crNext - 256));
            cb = cbNext;
            cr = crNext;
        }
    });
    return kFormatterOk;
}

// SSE2 body: the first L = 16 floor(frameWidth / 16) pixels of rows outputRowBytes x
// lineInterleave apart (plane lines of L pixels), the record's edge flags, chroma means
// (a + b + 1) >> 1, the Q13 row ColorMatrixPairTable[colorMatrixIndex] by
// rgbsimd::ConvertSemiPlanarLine with `Widen` (built from the row when it takes one) and
// Store<true> (A R G B, any order code but 8) or Store<false> (B G R A, order code 8), plain
// unaligned stores. Sampling codes 1 and 256; others answer `otherSampling` with nothing
// written. L = 0 or rows shorter than the converted pixels write nothing.
template <class Widen, template <bool> class Store>
FormatterResult SimdLines(const CDCTOutputFormatter& f, const uint8_t* lumaPlane, const uint8_t* chromaPlane,
                          uint8_t* dest, uint32_t lineCount, const BlockPlacementRecord* record,
                          FormatterResult otherSampling = kFormatterOk) {
    if (!colormatrix::SemiPlanarUsable(f, lumaPlane, chromaPlane, dest, record)) return kFormatterOk;
    if (!KnownSampling(f.samplingCode)) return otherSampling;
    constexpr size_t kPixelBytes = Store<true>::kPixelBytes;
    const uint32_t pixels = f.frameWidth & ~15u;  // L
    const size_t rowBytes = f.outputRowBytes;
    // Rows shorter than the converted pixels would overlap and run past the raster.
    if (pixels == 0 || rowBytes < kPixelBytes * pixels) return kFormatterOk;
    const colormatrix::PairRow& row = ColorMatrixPairTable[f.colorMatrixIndex];
    const rgbsimd::PairMatrixLanes lanes = rgbsimd::PairLanesOf(row);
    const Widen widen = [&row] {
        if constexpr (std::is_constructible_v<Widen, const colormatrix::PairRow&>) return Widen(row);
        else return Widen{};
    }();
    const lineplan::SemiPlanarPlan plan =
        lineplan::MakeSemiPlanarPlan(f.samplingCode == 256, 1, false, lineCount, *record, false);
    auto walk = [&](const auto& store) {
        lineplan::WalkSemiPlanar(plan, lumaPlane, chromaPlane, pixels, dest, rowBytes * record->lineInterleave,
                                 [&](const uint8_t* y, const uint8_t* a, const uint8_t* b, uint8_t* out) {
                                     rgbsimd::ConvertSemiPlanarLine(y, a, b, pixels / 16, out, lanes, widen, store);
                                 });
    };
    if (f.orderCode != 8) walk(Store<true>{});
    else walk(Store<false>{});
    return kFormatterOk;
}

}  // namespace rgbsemiplanar

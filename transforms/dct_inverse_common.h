// What every inverse DCT object shares: the internal coefficient order and its input routes,
// the butterfly of the full-resolution transforms (precision as a parameter), the call checks,
// the planar 4:2:2 set-up of a unit's eight blocks, and the block walk.
//
// Internal order: coefficient (u, v) of a block (u vertical, natural position 8u + v) sits at
// Z[IDCTBitReverseTable[8u + v]] = Z[8 rev3(v) + rev3(u)]. Group k (Z[k], Z[8 + k], ...,
// Z[56 + k]) holds coefficient row rev3(k), horizontal frequencies 0, 4, 2, 6, 1, 5, 3, 7.
//
// Planar raster (outputLayout 1): three planes of 16-bit samples from `destination`: luma
// W x H (line pitch 2W bytes), then two planes of (W >> 1) x H (line pitch W bytes), with
// W = planeWidth and H = planeHeight. A unit is eight blocks: 0-3 luma, 4-5 one chroma
// component, 6-7 the other; IDCTPlacement places it.
//
// Call checks, in this order, before anything is read or written:
//   -1  initialized is 0 (the forms that skip blocks by unit: also blocksPerUnit 0);
//   -2  coefficients, destination or blockKinds null; placement null with outputLayout 1 (or
//       in any layout for the forms that read it for every block); a weight table that a
//       transformed block needs is null (weightingMode 1); a block the call writes into the
//       planes reaches outside them (W, H and destOffset decide).
//    0  done (blockCount 0: nothing to do).
// blockKinds must hold the entries the call reads: b mod 8 for every block b (kind 1 luma),
// and b mod blocksPerUnit for the forms that skip blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "transforms/dct_objects.h"
#include "transforms/dct_tables.h"

namespace dct_inverse {

// ---------------------------------------------------------------------------------------
// Coefficient orders.

namespace detail {

template <class Index>
constexpr std::array<uint8_t, 64> Composed(Index index) {
    std::array<uint8_t, 64> t{};
    for (int p = 0; p < 64; ++p) t[static_cast<size_t>(p)] = static_cast<uint8_t>(index(p));
    return t;
}

}  // namespace detail

// Z[p] = in[kNaturalToInternal[p]] puts a natural-order block into the internal order.
inline constexpr std::array<uint8_t, 64> kNaturalToInternal =
    detail::Composed([](int p) { return IDCTBitReverseTable[static_cast<size_t>(p)]; });
// Z[p] = in[kZigzagToInternal[p]] puts a zigzag-scan block into the internal order.
inline constexpr std::array<uint8_t, 64> kZigzagToInternal = detail::Composed([](int p) {
    return ZigzagOrderTable[static_cast<size_t>(IDCTBitReverseTable[static_cast<size_t>(p)])];
});
// Z[p] = in[kZigzagToNatural[p]] puts a zigzag-scan block into natural order.
inline constexpr std::array<uint8_t, 64> kZigzagToNatural =
    detail::Composed([](int p) { return ZigzagOrderTable[static_cast<size_t>(p)]; });

// out[p] = in[order[p]] (out must not overlap in). Unrolled, so every index is a constant.
inline void Permute(const int16_t* in, const std::array<uint8_t, 64>& order, int16_t* out) {
#pragma GCC unroll 64
    for (int p = 0; p < 64; ++p) out[p] = in[order[static_cast<size_t>(p)]];
}

// ---------------------------------------------------------------------------------------
// Butterfly on eight inputs in internal order (frequencies 0, 4, 2, 6, 1, 5, 3, 7), giving the
// eight outputs by position. mul(v, c, s) = (v c + 2^(s-1)) >> s.
//
// P states the precision: Sum / Dif for the named sums (E, A, H, Q), OpSum / OpDif for the
// operands of the products, Mul<c, s> for a product, MulHalved<c, s> for the four products
// (e1, f1, G0, G1) that some passes take on a halved operand, and OutSum / OutDif for the
// outputs. T is the value type (a scalar, or a vector of lanes).
template <class P, class T>
[[gnu::always_inline]] inline void Butterfly(const T x[8], T y[8]) {
    const T E0 = P::Sum(x[0], x[1]), E1 = P::Dif(x[0], x[1]);
    const T M = P::template Mul<23170, 15>(P::OpSum(x[2], x[3]));
    const T e1 = P::template MulHalved<17734, 15>(P::OpSum(x[2], M));
    const T e2 = P::template Mul<21407, 14>(P::OpDif(x[2], M));
    const T A0 = P::Sum(E0, e1), A1 = P::Sum(E1, e2), A2 = P::Dif(E1, e2), A3 = P::Dif(E0, e1);
    const T H1 = P::Sum(x[4], x[6]), H3 = P::Sum(x[5], x[7]);
    const T N = P::template Mul<23170, 15>(P::OpSum(x[5], x[6]));
    const T K = P::template Mul<23170, 15>(P::OpSum(H1, H3));
    const T Q0 = P::Sum(x[4], N), Q1 = P::Dif(x[4], N);
    const T f1 = P::template MulHalved<17734, 15>(P::OpSum(H1, K));
    const T f2 = P::template Mul<21407, 14>(P::OpDif(H1, K));
    const T G0 = P::template MulHalved<16705, 15>(P::OpSum(Q0, f1));
    const T G1 = P::template MulHalved<19705, 15>(P::OpSum(Q1, f2));
    const T G2 = P::template Mul<29490, 15>(P::OpDif(Q1, f2));
    const T G3 = P::template Mul<20995, 13>(P::OpDif(Q0, f1));
    y[0] = P::OutSum(A0, G0);
    y[1] = P::OutSum(A1, G1);
    y[2] = P::OutSum(A2, G2);
    y[3] = P::OutSum(A3, G3);
    y[4] = P::OutDif(A3, G3);
    y[5] = P::OutDif(A2, G2);
    y[6] = P::OutDif(A1, G1);
    y[7] = P::OutDif(A0, G0);
}

// ---------------------------------------------------------------------------------------
// Planes and placement.

// One plane of a planar raster, in bytes from the raster's start.
struct PlaneExtent {
    int64_t start = 0;
    int64_t pitch = 0;      // bytes from one line to the next
    int64_t lineBytes = 0;  // bytes of samples in a line (at most pitch)
    int64_t lines = 0;
    int64_t bytes = 0;      // bytes the plane owns (the next plane starts there)

    // True when `rowBytes` bytes from `line`, byte `column` (column >= 0; a column past the
    // pitch is carried into later lines) lie within one line of the plane.
    bool HoldsRow(int64_t line, int64_t column, int64_t rowBytes) const {
        while (column >= pitch) {
            column -= pitch;
            ++line;
        }
        return line >= 0 && line < lines && column + rowBytes <= lineBytes &&
               line * pitch + column + rowBytes <= bytes;
    }
};

// Which plane takes blocks 4-5 (the other takes 6-7).
enum class ChromaPlanes { kSecondThenThird, kThirdThenSecond };

// The eight block destinations of a unit in the planar raster and their line pitches.
struct PlanarUnit {
    int64_t blockOffset[8] = {};  // bytes from the raster's start
    uint8_t plane[8] = {};        // 0 luma, 1 second, 2 third
    int64_t line[8] = {};         // the block's first byte: line of its plane
    int64_t column[8] = {};       // and byte column (>= 0, possibly past the pitch)
    int64_t width = 0;            // W
    int64_t lumaPitchInW = 0;     // L / W (2 or 4): L is the line pitch of kind-1 blocks, L / 2 of others
    bool rowsSideBySide = false;  // rows 4-7 beside rows 0-3 on their lines
    PlaneExtent planes[3];

    // Byte offsets of a block's rows from its destination: row r at r times the pitch of its
    // kind, or, side by side, rows 4-7 on the lines of rows 0-3 shifted right by 32 bytes
    // (kind 1) or 16 bytes (other kinds). Every offset is wholeW[r] times W bytes plus
    // extraBytes[r].
    struct Rows {
        ptrdiff_t offset[8];
        int64_t wholeW[8];
        int64_t extraBytes[8];
    };
    Rows RowsOf(bool lumaKind) const;
    // True when every row of block position i, with the rows of its kind, lies inside its plane.
    bool Holds(int i, const Rows& rows) const;
};

// The set-up of the planar layout from the object's plane sizes and a placement: the three
// placement cases (singleBand; fieldPlacement; a 16x16 luma area), and, when sideBySide is
// allowed, a fourth for singleBand and fieldPlacement both nonzero (blocks as for
// fieldPlacement, rows 4-7 beside rows 0-3, blocks 4-5 in the third plane). False when the
// plane sizes cannot describe a raster (not positive, or beyond 2^60 samples).
bool SetUpPlanarUnit(const CInverseDCT& dct, const IDCTPlacement& placement, ChromaPlanes chroma, bool sideBySide,
                     PlanarUnit& unit);

// ---------------------------------------------------------------------------------------
// The call.

// What distinguishes the classes in the walk.
struct CallForm {
    ChromaPlanes chromaPlanes = ChromaPlanes::kSecondThenThird;
    // Block b is skipped when blockKinds[b mod blocksPerUnit] is 0 (blocksPerUnit 0 answers
    // -1); the fourth placement case exists.
    bool skipByUnit = false;
    // Block b is skipped when its kind, blockKinds[b mod 8], is 0.
    bool skipKindZero = false;
    // The planar layout writes the planes (false: outputLayout 1 writes the block-buffer form
    // at the block slots 128b from the start of the planes, which must hold them).
    bool planesWritten = true;
    // blockKinds[4] == 2 and blockKinds[5] == 3 exchange the destinations of positions 5 and 6.
    bool interleaveChroma = false;
    // blockKinds[0] == 4 makes every weighted block use lumaWeights.
    bool firstKindFourMeansLuma = false;
    // The placement is read for every block, whatever the layout (null answers -2).
    bool placementAlwaysRead = false;
    // weightingMode 1 reads no weights: the blocks get none and take an unweighted route.
    bool weightsUnused = false;
};

// Where one block's results go: row r at base + rows[r] (block buffer: eight 16-bit samples
// a row; planes: a row of the block's plane).
struct BlockTarget {
    uint8_t* base;
    const ptrdiff_t* rows;
    bool planar;  // planar scale (else block-buffer scale)

    void StoreRow(int r, const int16_t row[8]) const { std::memcpy(base + rows[r], row, 16); }
};

inline constexpr ptrdiff_t kBlockBufferRows[8] = {0, 16, 32, 48, 64, 80, 96, 112};

// The planar layout of the full-resolution objects: 16-bit samples placed by PlanarUnit.
// A planar layout answers SetUp (false: the plane sizes describe no raster), Bytes (all three
// planes), Holds (block position i of a kind lies inside its plane) and Target.
class FullResPlanes {
public:
    explicit FullResPlanes(const CallForm& form) : form_(form) {}
    bool SetUp(const CInverseDCT& dct, const IDCTPlacement& placement, const uint8_t* blockKinds, uint16_t blockCount);
    int64_t Bytes() const { return unit_.planes[2].start + unit_.planes[2].bytes; }
    bool Holds(unsigned i, uint8_t kind) const { return unit_.Holds(static_cast<int>(i), rows_[kind == 1]); }
    BlockTarget Target(unsigned i, uint8_t kind, uint8_t* out) const {
        return BlockTarget{out + unit_.blockOffset[i], rows_[kind == 1].offset, true};
    }

private:
    const CallForm& form_;
    PlanarUnit unit_;
    PlanarUnit::Rows rows_[2];  // [0] other kinds, [1] kind 1
};

// The walk of CInverseDCT::Transform: the checks above, then
// block(dct, coefficients of block b, kind, weights or null, target) for every block that is
// not skipped, in ascending order. Block b reads coefficients 64b on; it writes the block buffer
// at byte 128b or the planes at position b mod 8 (layout.Target).
template <class Layout, class Block>
int32_t RunCallIn(const CInverseDCT& dct, const CallForm& form, const int16_t* coefficients, void* destination,
                  uint16_t blockCount, const uint8_t* blockKinds, const IDCTPlacement* placement, Layout& layout,
                  Block&& block) {
    const int32_t status = dct.CheckCall(coefficients, destination);
    if (status == -1 || (form.skipByUnit && dct.blocksPerUnit == 0)) return -1;
    if (status != 0 || blockKinds == nullptr) return -2;
    const bool planarLayout = dct.outputLayout == 1;
    if ((planarLayout || form.placementAlwaysRead) && placement == nullptr) return -2;

    // Block b is skipped by blockKinds[b mod period]; the pairs (skip entry, position) repeat
    // after 8 x period blocks.
    const bool skipping = form.skipByUnit || form.skipKindZero;
    const uint64_t period = form.skipByUnit ? dct.blocksPerUnit : skipping ? 8 : 1;
    const uint64_t distinct = blockCount < 8 * period ? blockCount : 8 * period;
    unsigned positionsWritten = 0;
    for (uint64_t b = 0, entry = 0; b < distinct; ++b) {
        if (!skipping || blockKinds[entry] != 0) positionsWritten |= 1u << (b & 7);
        if (++entry == period) entry = 0;
    }

    const bool weighted = dct.weightingMode == 1 && !form.weightsUnused;
    const bool allLuma = weighted && form.firstKindFourMeansLuma && blockCount > 0 && blockKinds[0] == 4;
    auto weightsOf = [&](uint8_t kind) { return allLuma || kind == 1 ? dct.lumaWeights : dct.chromaWeights; };
    if (weighted)
        for (int i = 0; i < 8; ++i)
            if ((positionsWritten >> i & 1) != 0 && weightsOf(blockKinds[i]) == nullptr) return -2;

    auto* out = static_cast<uint8_t*>(destination);
    const bool toPlanes = planarLayout && form.planesWritten;
    if (planarLayout) {
        if (!layout.SetUp(dct, *placement, blockKinds, blockCount)) return -2;
        if (toPlanes) {
            for (unsigned i = 0; i < 8; ++i)
                if ((positionsWritten >> i & 1) != 0 && !layout.Holds(i, blockKinds[i])) return -2;
        } else {
            // The block slots of the blocks written must lie inside the planes.
            uint64_t slots = blockCount;
            while (slots > 0 && skipping && blockKinds[(slots - 1) % period] == 0) --slots;
            if (static_cast<int64_t>(128 * slots) > layout.Bytes()) return -2;
        }
    }

    for (uint64_t b = 0, entry = 0; b < blockCount; ++b) {
        const bool skip = skipping && blockKinds[entry] == 0;
        if (++entry == period) entry = 0;
        if (skip) continue;
        const unsigned i = b & 7;
        const uint8_t kind = blockKinds[i];
        const BlockTarget target = toPlanes ? layout.Target(i, kind, out)
                                            : BlockTarget{out + size_t{128} * b, kBlockBufferRows, false};
        block(dct, coefficients + size_t{64} * b, kind, weighted ? weightsOf(kind) : nullptr, target);
    }
    return 0;
}

// The walk with the full-resolution planar layout.
template <class Block>
int32_t RunCall(const CInverseDCT& dct, const CallForm& form, const int16_t* coefficients, void* destination,
                uint16_t blockCount, const uint8_t* blockKinds, const IDCTPlacement* placement, Block&& block) {
    FullResPlanes layout(form);
    return RunCallIn(dct, form, coefficients, destination, blockCount, blockKinds, placement, layout, block);
}

}  // namespace dct_inverse

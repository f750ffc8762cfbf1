// Helpers shared by the segment decoder bodies (portable and fast) and the block decoders.
#pragma once

#include <cstdint>

#include "dv/segment/quant_tables.h"
#include "dv/segment/video_segment.h"

namespace segment_decode_detail {

// Spill-over visiting order of the six areas of a macroblock: 0-5 at 25 Mb/s (rate code 2),
// 0, 4, 1, 5, 2, 3 for any other rate code (by increasing byte position at 50 Mb/s).
inline const int32_t* AreaOrder(int32_t rateCode) {
    static const int32_t kOrder25[6] = {0, 1, 2, 3, 4, 5};
    static const int32_t kOrder50[6] = {0, 4, 1, 5, 2, 3};
    return rateCode == 2 ? kOrder25 : kOrder50;
}

// Dequantisation shifts of (qno, class, DCT mode) from a block header; tables must be built.
inline const uint16_t* DequantTable(uint32_t qno, uint32_t blockClass, uint32_t mode) {
    return QuantTables.dequantShiftTables[QuantTableNumber(qno, blockClass, mode)];
}

// Dequantisation multipliers of (qno, class, DCT mode), the tables of DequantTable as
// multipliers (see DequantiseBy); tables must be built.
inline const uint16_t* DequantMultipliers(uint32_t qno, uint32_t blockClass, uint32_t mode) {
    return DequantMultiplierTables.tables[QuantTableNumber(qno, blockClass, mode)];
}

// The multipliers of DequantMultipliers with the working places of the SIMD inverse transforms
// (DequantPlaceTables); tables must be built.
inline const DequantPlaceTable* DequantPlaces(uint32_t qno, uint32_t blockClass, uint32_t mode) {
    return &DequantPlaceTables.tables[QuantTableNumber(qno, blockClass, mode)];
}

// v times the multiplier, kept to 16 bits: Dequantise(v, s) for the multiplier 1 << s.
inline int16_t DequantiseBy(int32_t v, uint16_t multiplier) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) * multiplier));
}

// v shifted left by the low five bits of the shift, kept to 16 bits.
inline int16_t Dequantise(int32_t v, uint16_t shift) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) << (shift & 31)));
}

// Header fields of a block's own area (first two bytes).
struct BlockHeader {
    int32_t dc;  // 9-bit two's complement
    uint32_t mode;
    uint32_t blockClass;
};
// From the first two bytes as one big-endian 16-bit value.
inline BlockHeader BlockHeaderOf(uint32_t bits16) {
    BlockHeader h;
    h.dc = static_cast<int16_t>(bits16) >> 7;  // the top nine bits, sign-extended
    h.mode = (bits16 >> 6) & 1u;
    h.blockClass = (bits16 >> 4) & 3u;
    return h;
}
inline BlockHeader ReadBlockHeader(const uint8_t* area) {
    return BlockHeaderOf((static_cast<uint32_t>(area[0]) << 8) | area[1]);
}

// Checks the object state the bodies rely on before decoding.
inline bool SegmentGeometryValid(const DVVideoSegment& s) {
    return (s.blocksPerMacroblock == 4 || s.blocksPerMacroblock == 6) && s.areaStart != nullptr &&
           s.areaCapacity != nullptr;
}

}  // namespace segment_decode_detail

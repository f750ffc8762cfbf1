// Helpers shared by the portable and the SIMD segment encoders: block header, DC range,
// magnitude limits, the area visiting orders and the spill-over passes of the packers.
#pragma once

#include <cstdint>

#include "dv/segment/video_segment.h"

namespace segment_encode_detail {

// Quantised magnitudes above this have no DV code and are saturated to it.
constexpr uint32_t kMaxCodedMagnitude = 255;
// Quantised magnitudes from this on are refused by the portable coders (-29).
constexpr uint32_t kFirstInvalidMagnitude = 513;
// Largest code length a block code buffer can hold, in bits.
constexpr uint32_t kBlockCodeBufferBits = kBlockCodeBufferBytes * 8;

// The DC goes out as a 9-bit two's-complement value: keep it within -256..255.
inline int32_t ClampDC(int32_t dc) { return dc < -256 ? -256 : (dc > 255 ? 255 : dc); }

// 12-bit block header: DC (9 bits), DCT mode (1 bit), class (2 bits).
inline uint32_t BlockHeader(int16_t dc, uint32_t dctMode, int32_t blockClass) {
    return ((static_cast<uint32_t>(ClampDC(dc)) & 0x1FFu) << 3) | ((dctMode & 1u) << 2) |
           (static_cast<uint32_t>(blockClass) & 3u);
}

inline bool ValidBlocksPerMacroblock(int32_t n) { return n >= 1 && n <= 6; }

// Visiting order of the six areas of a macroblock: in area order at 25 Mb/s, by increasing
// byte position otherwise.
inline const int32_t* AreaVisitOrder(int32_t rateCode) {
    static const int32_t order25[6] = {0, 1, 2, 3, 4, 5};
    static const int32_t order50[6] = {0, 4, 1, 5, 2, 3};
    return rateCode == 2 ? order25 : order50;
}

// Code length of block i as the packers use it (never beyond its code buffer).
inline uint32_t PackedCodeLength(const DVVideoSegment& seg, int32_t i) {
    return seg.blockBitCount[i] < kBlockCodeBufferBits ? seg.blockBitCount[i]
                                                       : kBlockCodeBufferBits;
}

// Passes 2 and 3 of the packers: spreads the unplaced rest of each block code over the free
// room of its own macroblock's areas, then over the areas of the whole segment.
void SpillBlockCodes(DVVideoSegment& seg, uint8_t* output);

// Writes the empty-block code (00 06) into bytes 18, 19, 46 and 47 of the five DIF blocks,
// the bytes that belong to no area at 50 Mb/s.
void WriteUnusedAreaBytes50(uint8_t* output);

// The packers' three passes. Pass 1 writes each macroblock's STA/QNO byte and places the start
// of each block code in the block's own area; placeOwnArea(dif, i, b, bits) copies the first
// bits of block i's code into area b of DIF block dif (the portable and SIMD packers copy
// differently). Passes 2 and 3 spill the rest.
template <typename PlaceOwnArea>
DVStatus PackSegment(DVVideoSegment& seg, uint8_t* output, PlaceOwnArea placeOwnArea) {
    if (output == nullptr) return kDVErrInvalidPointer;
    const int32_t n = seg.blocksPerMacroblock;
    if (!ValidBlocksPerMacroblock(n)) return kDVErrInvalidParameter;
    for (int32_t m = 0; m < kSegmentMacroblocks; ++m) {
        const MacroblockRecord& rec = seg.macroblock[m];
        if (rec.sta != 0 || rec.qno < 0 || rec.qno > 15) return kDVErrInvalidRateControl;
        uint8_t* dif = output + kDIFBlockBytes * m;
        dif[3] = static_cast<uint8_t>(rec.sta * 16 + rec.qno);
        for (int32_t a = n; a < kSegmentAreasPerMacroblock; ++a) {
            seg.areaHasRoom[m * 6 + a] = 1;
            seg.areaBitsUsed[m * 6 + a] = 0;
        }
        for (int32_t b = 0; b < n; ++b) {
            const int32_t i = m * n + b;
            const uint32_t length = PackedCodeLength(seg, i);
            const uint32_t capacity = seg.areaCapacity[b];
            const uint32_t c = length < capacity ? length : capacity;
            placeOwnArea(dif, i, b, c);
            seg.blockBitsPlaced[i] = c;
            seg.areaBitsUsed[m * 6 + b] = c;
            seg.blockPlaced[i] = c == length ? 1 : 0;
            seg.areaHasRoom[m * 6 + b] = c != capacity ? 1 : 0;
        }
    }
    if (seg.rateCode == 1) WriteUnusedAreaBytes50(output);
    SpillBlockCodes(seg, output);
    return kDVOk;
}

}  // namespace segment_encode_detail

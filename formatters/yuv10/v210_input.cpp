// Portable V210 input formatter and the V210 unpacker.
#include "formatters/yuv10/v210_input.h"

#include <cstring>

#include "formatters/block_walk.h"
#include "formatters/input_lines.h"
#include "formatters/input_walk.h"
#include "formatters/yuv10/v210_layout.h"

namespace {

// Sample rule of the unpacker: rounding to the depth, limits (upper first), level offset.
struct Rule {
    uint32_t round, shift;
    uint16_t offset, lumaMin, lumaMax, chromaMin, chromaMax;

    // Takes a word that F has only shifted down and masks the field out here. At depth 8 the field
    // 1023 becomes (1023 + 2) >> 2 = 256, one past the 8-bit range, so it is the upper limit that
    // brings it back.
    uint16_t Apply(uint32_t v, uint16_t lo, uint16_t hi) const {
        uint32_t s = ((v & 0x3FFu) + round) >> shift;
        if (s > hi) s = hi;
        else if (s < lo) s = lo;
        // The difference may fall below zero and then wraps in 16 bits: 16 - 128 is stored as
        // 0xFF90, which reads as -112 through an int16_t.
        return static_cast<uint16_t>(s - offset);
    }
    uint16_t Luma(uint32_t v) const { return Apply(v, lumaMin, lumaMax); }
    uint16_t Chroma(uint32_t v) const { return Apply(v, chromaMin, chromaMax); }
};

// Field k (0, 1, 2) of a word.
inline uint32_t F(uint32_t w, int k) { return w >> (10 * k); }

}  // namespace

uint32_t UnpackV210(const uint8_t* source, uint32_t phase, uint16_t* y, uint16_t* cb, uint16_t* cr, uint32_t n,
                    uint16_t levelOffset, uint8_t depth, uint16_t lumaMin, uint16_t lumaMax, uint16_t chromaMin,
                    uint16_t chromaMax) {
    const uint32_t b = depth < 1 ? 1u : (depth > 10 ? 10u : depth);
    // Depth 8 gives round 2 and shift 2. The test for 10 avoids a shift by 9 - 10 = -1, which
    // would be undefined.
    const Rule rule{b < 10 ? 1u << (9 - b) : 0u, 10 - b, levelOffset, lumaMin, lumaMax, chromaMin, chromaMax};
    const uint32_t q = phase == 10 || phase == 20 ? phase / 10 : 0;
    uint32_t pairs = n / 2;
    // Must be taken before pairs is counted down. A pair has four fields and a word three: 8
    // pixels from phase 0 are 16 fields, 16 mod 3 = 1, so the next pair starts at phase 10.
    const uint32_t next = ((q + 4 * pairs) % 3) * 10;
    const uint8_t* p = source;
    auto word = [&p](int i) { return v210::LoadWord(p + 4 * i); };
    // Takes a pair's fields in line order, Cb Y Cr Y, and moves the output pointers on, so the
    // calls must come in pixel order.
    auto put = [&](uint32_t c0, uint32_t y0, uint32_t c1, uint32_t y1) {
        *cb++ = rule.Chroma(c0);
        *y++ = rule.Luma(y0);
        *cr++ = rule.Chroma(c1);
        *y++ = rule.Luma(y1);
    };

    // The pairs before the next six-pixel group: one from phase 20, two from phase 10.
    if (pairs != 0 && q == 2) {
        // Phase 20 leaves one field in the first word; with the three of the next word the pair
        // ends on a word boundary, and the loop below can start at phase 0.
        const uint32_t w0 = word(0), w1 = word(1);
        put(F(w0, 2), F(w1, 0), F(w1, 1), F(w1, 2));
        p += 8;
        --pairs;
    } else if (pairs != 0 && q == 1) {
        const uint32_t w0 = word(0), w1 = word(1);
        put(F(w0, 1), F(w0, 2), F(w1, 0), F(w1, 1));
        --pairs;
        // Returns before the third word is loaded: a single pair from phase 10 ends in field 1 of
        // the second word, and the source may end there.
        if (pairs == 0) return next;
        const uint32_t w2 = word(2);
        put(F(w1, 2), F(w2, 0), F(w2, 1), F(w2, 2));
        p += 12;
        --pairs;
    }
    // Six pixels in four words.
    for (; pairs >= 3; pairs -= 3, p += 16) {
        const uint32_t w0 = word(0), w1 = word(1), w2 = word(2), w3 = word(3);
        put(F(w0, 0), F(w0, 1), F(w0, 2), F(w1, 0));
        put(F(w1, 1), F(w1, 2), F(w2, 0), F(w2, 1));
        put(F(w2, 2), F(w3, 0), F(w3, 1), F(w3, 2));
    }
    // Two or four pixels of a last group.
    if (pairs != 0) {
        const uint32_t w0 = word(0), w1 = word(1);
        put(F(w0, 0), F(w0, 1), F(w0, 2), F(w1, 0));
        if (pairs == 2) {
            // Two pairs are eight fields and reach into the third word; one pair is four and ends
            // in the second, so this word is loaded only when needed.
            const uint32_t w2 = word(2);
            put(F(w1, 1), F(w1, 2), F(w2, 0), F(w2, 1));
        }
    }
    return next;
}

// ---------------------------------------------------------------------------------------
// CBaseInputFormatterYUV_V210

ptrdiff_t CBaseInputFormatterYUV_V210::SourcePitch() const {
    return inputwalk::RowBytes(*this, v210::LineBytes(frameWidth));
}

uint32_t CBaseInputFormatterYUV_V210::Unpack(const uint8_t* source, uint32_t phase, uint16_t* y, uint16_t* cb,
                                             uint16_t* cr, uint32_t n, bool unsignedSamples) const {
    const uint32_t b = codingDepth < 1 ? 1u : (codingDepth > 10 ? 10u : codingDepth);
    // Half the range of the depth, so that the middle level becomes 0: 128 at depth 8, 512 at
    // depth 10. It uses the same bounded b as the unpacker call, so offset and reduction agree.
    const uint16_t offset = unsignedSamples ? 0 : static_cast<uint16_t>(1u << (b - 1));
    // clampLimits holds each component's upper limit before its lower one, while the unpacker
    // takes the lower first; hence the order 1, 0, 3, 2.
    return UnpackV210(source, phase, y, cb, cr, n, offset, static_cast<uint8_t>(b), clampLimits[1], clampLimits[0],
                      clampLimits[3], clampLimits[2]);
}

FormatterResult CBaseInputFormatterYUV_V210::FormatBlocks(const uint8_t* source, int16_t* blocks, uint64_t,
                                                          uint32_t count, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (source == nullptr || blocks == nullptr || record == nullptr) return kFormatterNullPointer;
    if (!inputwalk::KnownScan(scanCode)) return kFormatterUnknownScan;
    const ptrdiff_t p = SourcePitch();
    const inputwalk::BlockLines lines = inputwalk::BlockLinesFor(*this, p, inputwalk::Field2Offset(*this, p),
                                                                 frameMacroblocks);
    const inputwalk::InputSlots slots = inputwalk::InputSlotsFor(*this);
    const inputwalk::RowPairs pairs = inputwalk::RowPairsFor(*this, *record, frameMacroblocks);
    const bool gathered = samplingCode == 1 || samplingCode == 8 || samplingCode == 32;
    if (pairs.fill && gathered && inputwalk::SlotsUsable(slots, samplingCode, packingMode))
        inputwalk::FillMacroblocks(*this, blocks, count, inputwalk::FillValue(codingDepth));

    const bool unsignedSamples = record->edgeFlag != 0;
    // One macroblock starts at the record's phase; several at 16- or 32-pixel steps from 0.
    const uint32_t startField = count == 1 ? blockwalk::V210Phase(record->v210Phase) / 10 : 0;
    auto read = [&](const inputwalk::LineSpec& l, inputwalk::LineSamples& out) {
        // A pixel takes two fields on average, so x = 16 from field 0 is field 32: word 32 / 3 =
        // 10, byte 40, and 32 mod 3 = 2, phase 20. The sum must include startField, or a
        // macroblock that starts inside a word would read the wrong fields.
        const uint32_t field = startField + 2 * l.x;
        const uint8_t* first = source + 4 * static_cast<ptrdiff_t>(field / 3) + l.Offset();
        const uint8_t* at = first;
        uint32_t phase = (field % 3) * 10;
        // LineSamples holds int16_t; the unpacker stores the same 16 bits.
        uint16_t* y = reinterpret_cast<uint16_t*>(out.y);
        uint16_t* cb = reinterpret_cast<uint16_t*>(out.cb);
        uint16_t* cr = reinterpret_cast<uint16_t*>(out.cr);
        for (uint32_t run = 0; run < l.pixels / 8; ++run) {
            if (run == 2 && l.edge != 0) {
                // Right-edge 4:1:1 macroblock: pixels 16-31 from its lower line, at pixel 704's phase.
                at = first + l.edge;
                phase = 10;
            }
            const uint32_t end = Unpack(at, phase, y + 8 * run, cb + 4 * run, cr + 4 * run, 8, unsignedSamples);
            // Eight pixels are 16 fields, five words and one field. From phase 0 or 10 that is 20
            // bytes on; from phase 20 the extra field completes a sixth word, so the next phase is
            // 0 and the step is 24 bytes.
            at += end == 0 ? 24 : 20;
            phase = end;
        }
    };
    inputwalk::GatherMacroblocks(*this, lines, slots, pairs, record->wideFlag != 0, blocks, count, read);
    return kFormatterOk;
}

FormatterResult CBaseInputFormatterYUV_V210::FormatLines(const uint8_t* raster, uint8_t* output, uint32_t firstLine,
                                                         uint32_t endLine, BlockPlacementRecord* record) {
    if (ready == 0) return kFormatterNotReady;
    if (raster == nullptr || output == nullptr || record == nullptr) return kFormatterNullPointer;
    const ptrdiff_t p = SourcePitch();
    // Set ahead of the checks below, so a call that one of them refuses still leaves the new pitch
    // in the formatter.
    pitch = static_cast<uint32_t>(p);
    if (!inputwalk::KnownScan(scanCode)) return kFormatterUnknownScan;
    if (frameWidth % 2 != 0) return kFormatterBadSize;
    if (planarSampleCode != 2) return kFormatterBadSampleSize;
    if (samplingCode != 1) return kFormatterBadSampling;
    // The frame's lines only; the planes hold every one of them.
    if (!inputwalk::LineRangeValid(*this, firstLine, endLine)) return kFormatterBadSize;

    const bool unsignedSamples = record->edgeFlag == 1;
    const size_t w = frameWidth, lines = frameLines;
    uint8_t* lumaPlane = output;
    // Luma takes 2 * w bytes a line. A chroma line has w / 2 samples of 2 bytes, so w bytes, which
    // is the step from Cb to Cr.
    uint8_t* cbPlane = output + 2 * w * lines;
    uint8_t* crPlane = cbPlane + w * lines;
    const uint32_t end = endLine;
    inputwalk::LinePair lp = inputwalk::FirstLinePair(*this, raster, p, inputwalk::Field2Offset(*this, p), firstLine);
    // Converted 48 pixels (one group, from phase 0) at a time, then copied: the planes may
    // lie at any byte address.
    constexpr uint32_t kStep = 48;
    uint16_t y[kStep], cb[kStep / 2], cr[kStep / 2];
    for (uint32_t pair = firstLine / 2; pair < end / 2; ++pair, lp.a += lp.advance, lp.b += lp.advance) {
        for (int half = 0; half < 2; ++half) {
            const uint8_t* line = half == 0 ? lp.a : lp.b;
            const size_t l = 2 * static_cast<size_t>(pair) + static_cast<size_t>(half);
            for (size_t x = 0; x < w; x += kStep) {
                const uint32_t n = static_cast<uint32_t>(w - x < kStep ? w - x : kStep);
                // x is a multiple of 48, and 48 pixels are 96 fields or exactly 32 words, so every
                // step begins on a word at phase 0.
                Unpack(line + v210::LineBytes(static_cast<uint32_t>(x)), 0, y, cb, cr, n, unsignedSamples);
                std::memcpy(lumaPlane + 2 * (l * w + x), y, 2 * n);
                std::memcpy(cbPlane + l * w + x, cb, n);
                std::memcpy(crPlane + l * w + x, cr, n);
            }
        }
    }
    return kFormatterOk;
}

// Planar 10-bit lines, the line input of the `_10BitIn` output formatters: three buffers of
// little-endian 16-bit words (luma, Cb, Cr) holding 10-bit values, chroma centred on 512 and
// at half horizontal resolution (sample i co-sited with pixel 2i). A word above 1023 counts
// as 1023. Word pointers are given as bytes: host lines need not be 2-byte aligned.
//
// Placement (every `_10BitIn` class): line k of a call is frame line n = firstLine + k. Frame
// order (scan codes 1, 2, 16, 32, 64, 512, 1024, and any call of at most one line, whatever
// the formatter's scan code, which is left alone): row n, n x pitch bytes into the raster.
// Two stored fields (4 and 128: even frame lines in the first; 8 and 256: even frame lines in
// the second): row n / 2 of the field of n's parity, the second field starting
// (frameLines / 2) x pitch + fieldOffset bytes in (never before the raster). Other scan
// codes answer -3 for calls of several lines.
//
// The RGB line walk (FormatRgbLines, every RGB `_10BitIn` class; a class brings its pixel
// conversion and packing as line functions):
// 1. -1 not ready, -2 a null line or destination; pitch P = pixel bytes x frameWidth (written
//    to `pitch`), or outputRowBytes when nonzero (written once the placement is accepted);
//    -3 an unknown scan code with several lines (both sampling codes); 12 a sampling code
//    other than 1 and 256; 3 an order code without line functions (before anything is
//    written).
// 2. Sampling code 1 (4:2:2): W = frameWidth pixels a line from luma W words and Cb, Cr
//    ceil(W / 2) words; the lines of the call one after another in each buffer, line k at
//    its placement.
// 3. Sampling code 256 (4:2:0 line pairs, the record required, -2 without): band lines
//    0 .. 2 floor(lineCount / 2) - 1 of the planar line plan (formatters/line_plan.h): band
//    line L reads luma buffer line 2L, and chroma buffer line 2k (chroma line k) or the mean
//    of two such lines, as the record's chromaPairing, topEdge and bottomEdge give; chroma
//    line -1 and lines past buffer line lineCount - 1 are never read (the nearest given line
//    stands in). Band line L lands L x P x lineInterleave bytes after dest; firstLine and the
//    field placement do not apply; fewer than 2 lines write nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/formatter.h"
#include "formatters/rgb_convert.h"
#include "formatters/rgb_convert_simd.h"

namespace tenbitlines {

inline constexpr uint32_t kMaxSample = 1023;

// Word i of a line, saturated to 1023.
inline uint32_t Sample(const uint8_t* words, size_t i) {
    uint16_t w;
    std::memcpy(&w, words + 2 * i, 2);
    return w > kMaxSample ? kMaxSample : w;
}

// Chroma words of a line of `pixels` pixels.
constexpr size_t ChromaSamples(uint32_t pixels) { return (static_cast<size_t>(pixels) + 1) / 2; }

// Portable forms' chroma of pixel x of a 4:2:2 line of `samples` chroma samples, by the group
// rule: the samples i = x / 2 and GroupPartner(x) to mean, which is i + 1 for odd pixels but
// the last of each group of 16 and i itself otherwise (also where i + 1 lies past the line).
inline size_t GroupPartner(uint32_t x, size_t samples) {
    const size_t i = x >> 1;
    return (x & 1u) != 0 && (x & 15u) != 15 && i + 1 < samples ? i + 1 : i;
}

// Portable forms' 4:2:0 rows of `pixels` pixels: pixel 2i takes the terms of chroma sample
// i, pixel 2i + 1 the rounded-up mean (T[i] + T[i + 1] + 1) >> 1 of those of samples i and
// i + 1 (across groups; the line's last pair its own). terms(i) -> rgbconv::TermsQ14,
// put(x, const rgbconv::TermsQ14&).
template <class Terms, class Put>
void RowPixels(uint32_t pixels, const Terms& terms, const Put& put) {
    if (pixels == 0) return;
    const size_t samples = ChromaSamples(pixels);
    rgbconv::TermsQ14 t = terms(size_t{0});
    for (uint32_t x = 0; x < pixels; x += 2) {
        const size_t i = x >> 1;
        const rgbconv::TermsQ14 next = i + 1 < samples ? terms(i + 1) : t;
        put(x, t);
        if (x + 1 < pixels) put(x + 1, rgbconv::TermsQ14{(t.r + next.r + 1) >> 1, (t.g + next.g + 1) >> 1,
                                                         (t.b + next.b + 1) >> 1});
        t = next;
    }
}

// Raster rows of the lines of one 4:2:2 call.
struct Placement {
    enum Mode { kFrame, kEvenFirst, kEvenSecond };
    uint8_t* dest = nullptr;
    size_t pitch = 0;
    size_t field = 0;  // bytes from the first stored field to the second
    uint32_t firstLine = 0;
    Mode mode = kFrame;

    // Where line k of the call lies: `field` bytes to its stored field (0 or the second
    // field's distance), then `row` rows into it.
    struct Row {
        size_t field;
        size_t row;
    };
    Row At(uint32_t k) const {
        const size_t n = static_cast<size_t>(firstLine) + k;
        if (mode == kFrame) return {0, n};
        const bool even = (n & 1u) == 0;
        const bool second = mode == kEvenFirst ? !even : even;
        return {second ? field : 0, n / 2};
    }
    // Row of line k of the call.
    uint8_t* Line(uint32_t k) const {
        const Row r = At(k);
        return dest + r.field + r.row * pitch;
    }
};

// The placement of a call of `lineCount` lines from frame line `firstLine` on rows `pitch`
// bytes apart; -3 for a scan code outside the table with several lines. The second stored
// field lies (frameLines / 2) x fieldPitch + fieldOffset bytes on (fieldPitch 0: the pitch;
// a layout of two planes per field gives the bytes of both planes' rows).
FormatterResult PlaceLines(const CDCTOutputFormatter& f, uint8_t* dest, size_t pitch, uint32_t firstLine,
                           uint32_t lineCount, Placement& place, size_t fieldPitch = 0);

// Scratch for the line work of the `_10BitIn` classes, sized from the line width w: `luma`
// lines of w 16-bit words and `chroma` lines of ceil(w / 2), each 16-byte aligned with 16
// spare words, then `extraBytes` bytes. Allocate answers false when the memory cannot be had.
class ScratchLines {
public:
    bool Allocate(uint32_t w, uint32_t luma, uint32_t chroma, size_t extraBytes) {
        lumaWords_ = (static_cast<size_t>(w) + 16) & ~size_t{15};
        chromaWords_ = (ChromaSamples(w) + 16) & ~size_t{15};
        luma_ = luma;
        const size_t words = luma * lumaWords_ + chroma * chromaWords_;
        if (block_.Allocate(2 * words + extraBytes) == 0) return false;
        std::memset(block_.data(), 0, block_.bytes());
        return true;
    }
    uint16_t* Luma(uint32_t i) const { return Words() + i * lumaWords_; }
    uint16_t* Chroma(uint32_t i) const { return Words() + luma_ * lumaWords_ + i * chromaWords_; }
    // The extra bytes, after `chroma` chroma lines.
    uint8_t* Extra(uint32_t chroma) const { return reinterpret_cast<uint8_t*>(Chroma(chroma)); }
    size_t LumaWords() const { return lumaWords_; }
    size_t ChromaWords() const { return chromaWords_; }

private:
    uint16_t* Words() const { return reinterpret_cast<uint16_t*>(block_.data()); }
    AlignedBuffer block_;
    size_t lumaWords_ = 0, chromaWords_ = 0;
    uint32_t luma_ = 0;
};

// The call's matrix (useRec601Matrix): Q14 coefficients, their SSE2 lanes and the constant
// terms of 10-bit chroma centred on 512.
struct Matrix10 {
    rgbconv::MatrixQ14 m;
    rgbsimd::MatrixLanes lanes;
    rgbconv::OffsetsQ14 o;
};

// One line for a line function: pixels 0 .. pixels - 1 from luma y and chroma cb, cr; cbB and
// crB are the second chroma lines of a vertical mean (null: the line's chroma alone).
struct LineInput {
    const uint8_t* y;
    const uint8_t* cb;
    const uint8_t* cr;
    const uint8_t* cbB;
    const uint8_t* crB;
    uint32_t pixels;
};

// Writes in.pixels pixels at out; nothing past the last pixel, no word past the lines.
using LineFn = void (*)(const LineInput& in, const Matrix10& m, uint8_t* out);

// A class's line functions for one order code; null for an order it refuses (3).
struct LineWriters {
    LineFn line422 = nullptr;  // 4:2:2 lines (never a vertical mean)
    LineFn row420 = nullptr;   // band lines of the 4:2:0 line pairs
};

FormatterResult FormatRgbLines(CDCTOutputFormatter& f, size_t pixelBytes, const LineWriters& writers,
                               const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                               uint32_t firstLine, uint32_t lineCount, const BlockPlacementRecord* record);

}  // namespace tenbitlines

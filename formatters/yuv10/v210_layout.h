// The V210 raster layout shared by the V210 writers, readers and the frame engine: line
// lengths, the writers' line stride, and the one field packer every V210 writer stores with.
//
// A line is a run of little-endian 32-bit words of three 10-bit fields (bits 0-9, 10-19,
// 20-29; bits 30 and 31 zero) holding Cb0 Y0 Cr0 Y1 Cb1 Y2 ... from bit 0 of its first
// word; whole groups of 48 pixels take 128 bytes. Pixel positions and the 16-pixel steps
// of the block walk are blockwalk::V210ByteOfPixel / V210PhaseOfPixel / V210NextPhase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formatters/formatter.h"

namespace v210 {

// Bytes of a line of `width` pixels: 128 per started group of 48 (1920 for 720 and 704
// pixels, 2048 for 768).
constexpr uint32_t LineBytes(uint32_t width) { return 128u * ((width + 47u) / 48u); }

// The writers' line stride: the host's row bytes raised to the line length, so that a
// stride the engine places macroblocks by is kept and none shorter than a line is used.
inline uint32_t OutputStride(const Formatter& f) {
    const uint32_t line = LineBytes(f.frameWidth);
    return f.outputRowBytes > line ? f.outputRowBytes : line;
}

inline uint32_t LoadWord(const uint8_t* p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
inline void StoreWord(uint8_t* p, uint32_t w) { std::memcpy(p, &w, sizeof w); }

inline constexpr uint32_t kFieldsMask = 0x3FFFFFFFu;  // the three fields of a word

// Stores `n` fields (low 10 bits of each) in consecutive field positions from bit `phase`
// (0, 10 or 20; any other value is taken as 0) of the word at `out`. Words the run fills
// are written whole; in a word the run shares with its neighbours (its first word from
// phase 10 or 20, a last word it leaves before field 2) only the run's own fields are
// replaced, the others kept and bits 30 and 31 cleared, so that adjacent runs may be
// written in any order over any old contents. zeroTail: the fields after the run's last one
// in its last word are cleared instead (the end of a line).
inline void PackFields(uint8_t* out, uint32_t phase, const uint16_t* fields, size_t n, bool zeroTail = false) {
    auto merge = [](uint8_t* p, uint32_t bits, uint32_t mask) {
        StoreWord(p, mask == kFieldsMask ? bits : ((LoadWord(p) & ~mask & kFieldsMask) | bits));
    };
    auto f = [fields](size_t i) { return static_cast<uint32_t>(fields[i] & 0x3FFu); };
    size_t i = 0;
    const uint32_t first = phase == 10 || phase == 20 ? phase : 0;
    if (first != 0 && n != 0) {
        const size_t take = first == 10 && n >= 2 ? 2 : 1;
        uint32_t bits = f(0) << first;
        if (take == 2) bits |= f(1) << 20;
        const uint32_t used = static_cast<uint32_t>(10 * take) + first;
        uint32_t mask = ((1u << used) - 1u) & ~((1u << first) - 1u);
        if (zeroTail && take == n) mask = kFieldsMask & ~((1u << first) - 1u);
        merge(out, bits, mask);
        out += 4;
        i = take;
    }
    for (; i + 3 <= n; i += 3, out += 4) StoreWord(out, f(i) | (f(i + 1) << 10) | (f(i + 2) << 20));
    if (i < n) {
        const bool two = n - i == 2;
        const uint32_t bits = f(i) | (two ? f(i + 1) << 10 : 0u);
        merge(out, bits, zeroTail ? kFieldsMask : (two ? 0xFFFFFu : 0x3FFu));
    }
}

}  // namespace v210

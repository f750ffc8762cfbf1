// Component type conversions between host pixel layouts.
#include "component/type_converter.h"

#include <algorithm>
#include <cstring>

#include "formatters/fixed_point_214.h"

namespace {

// Returned both when the source is too short for the bytes wanted and when the destination cannot
// hold the result.
constexpr CodecResult kTooSmall = 128;

// Stores the low 16 bits of v, low byte first; higher bits are dropped. Going byte by byte keeps
// the layout independent of the host's byte order and alignment.
void PutWord16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
uint16_t GetWord16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
void PutWord32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetWord32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Bytes of one 10-bit packed line of width pixels.
uint64_t PackedLineBytes(uint32_t width) { return (uint64_t(width) + 47) / 48 * 128; }

// Sets the alpha word (word 3 for order 8, else word 0) of every four, count times.
void SetAlphaWords(uint8_t* destination, uint32_t order, uint64_t count, uint32_t alpha) {
    // Order 8 puts alpha in bytes 6 and 7 of each 8-byte pixel, any other order in bytes 0 and 1.
    const uint32_t slot = order == 8 ? 3 : 0;
    for (uint64_t i = 0; i < count; ++i) PutWord16(destination + i * 8 + slot * 2, alpha);
}

// Clamps before narrowing, since a bare cast would wrap: 256 would become 0 and -1 would become
// 255.
uint8_t Clip8(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

// Stores the buffers in the fields first, because FixedToByte, ByteToFixed and YCbCrToRgb read
// them from there. A toRgb of exactly 1 selects the colour conversion; any other value goes by the
// pair of sourceType and destinationType.
CodecResult ComponentTypeConverter::Convert(const uint8_t* src, uint32_t srcBytes, uint8_t* dst,
                                            uint32_t dstBytes, uint8_t toRgb) {
    if (!src || !dst || srcBytes == 0 || dstBytes == 0) return kCodecInvalidArgument;
    source = src;
    sourceBytes = srcBytes;
    destination = dst;
    destinationBytes = dstBytes;

    if (toRgb == 1) return sourceType == 1 ? YCbCrToRgb() : kCodecOk;

    // Widened to 64 bits so that products such as 2 * Dst cannot wrap for large 32-bit sizes.
    const uint64_t S = sourceBytes, Dst = destinationBytes;
    if (destinationType == 1) {
        switch (sourceType) {
            case 1:
                return kCodecOk;
            case 4:
            case 16:
                if (S < 2 * Dst) return kTooSmall;
                // Keeps the high byte of each little-endian word, so 0x1234 gives 0x12 without
                // rounding. This exactly undoes both widenings below, v * 256 and v * 257.
                for (uint64_t i = 0; i < Dst; ++i) destination[i] = source[2 * i + 1];
                return kCodecOk;
            case 8:
                return FixedToByte();
            case 64: {
                if (S < Dst * 5 / 4) return kTooSmall;
                switch (bufferFieldOrder) {
                    case 1: case 2: case 16: case 32: case 64: case 512: case 1024: {
                        // The first fifth of the source is skipped and the rest copied as one run:
                        // with S = 50 and Dst = 40, bytes 10 to 49.
                        const uint64_t from = S / 5;
                        if (from + Dst > S) return kTooSmall;
                        std::memmove(destination, source + from, Dst);
                        return kCodecOk;
                    }
                    case 4: case 8: case 128: case 256: {
                        // Here each half of the picture has its own gap of p bytes in front. With
                        // S = 50 and Dst = 40, p is 5 and half is 20, so bytes 5 to 24 and 30 to
                        // 49 are joined. If both buffers are the same, the first move ends before
                        // the second half's source, which is still intact when it is read.
                        const uint64_t p = (S / 5) / 2, half = Dst / 2;
                        if (p + half + p + half > S) return kTooSmall;
                        std::memmove(destination, source + p, half);
                        std::memmove(destination + half, source + p + half + p, half);
                        return kCodecOk;
                    }
                    default:
                        return kCodecFieldOrderUnsupported;
                }
            }
            case 1024: {
                if (colorComponentOrder != 2) return kCodecComponentOrderUnsupported;
                if (width == 0) return kCodecInvalidArgument;
                // Input lines are padded to whole groups of 48 pixels, 128 bytes each, so the two
                // strides differ: a width of 720 gives 1440 bytes out and 15 * 128 = 1920 bytes
                // in.
                const uint64_t outLine = uint64_t(width) * 2, inLine = PackedLineBytes(width);
                // The destination size sets the line count; a remainder shorter than a line is
                // left unwritten.
                const uint64_t lines = Dst / outLine;
                if (lines * inLine > S) return kTooSmall;
                for (uint64_t l = 0; l < lines; ++l) {
                    const uint8_t* in = source + l * inLine;
                    uint8_t* out = destination + l * outLine;
                    for (uint64_t o = 0, w = 0; o < outLine; ++w) {
                        const uint32_t word = GetWord32(in + 4 * w);
                        // The samples sit at bits 0, 10 and 20, ten bits each. Shifting two
                        // further drops the two lowest bits and leaves the top eight.
                        const uint8_t v[3] = {uint8_t(word >> 2), uint8_t(word >> 12),
                                              uint8_t(word >> 22)};
                        // A line may end inside a word: a width of 2 needs four bytes, three from
                        // the first word and one from the second.
                        for (int k = 0; k < 3 && o < outLine; ++k) out[o++] = v[k];
                    }
                }
                return kCodecOk;
            }
            default:
                return kCodecNotSupported;
        }
    }
    if (sourceType != 1) return kCodecNotSupported;
    switch (destinationType) {
        case 4:
        case 16:
            if (Dst < 2 * S) return kTooSmall;
            // Type 4 scales by 256, so 255 becomes 65280; type 16 scales by 257, so 255 reaches
            // the full 65535.
            for (uint64_t i = 0; i < S; ++i)
                PutWord16(destination + 2 * i, destinationType == 4 ? source[i] * 256u
                                                                     : source[i] * 257u);
            // Must follow the loop, which also widens the source's alpha bytes; this overwrites
            // them with full opacity. The count comes from Dst, so pixels beyond the converted
            // data get alpha too.
            if (colorSpace == 2) SetAlphaWords(destination, colorComponentOrder, Dst / 8, 65535);
            return kCodecOk;
        case 8:
            if (Dst < 2 * S) return kTooSmall;
            return ByteToFixed();
        case 1024: {
            if (colorComponentOrder != 2) return kCodecComponentOrderUnsupported;
            // PackLine handles pixels in pairs that share chroma, so an odd width is refused here.
            if (width == 0 || width % 2 != 0) return kCodecInvalidArgument;
            const uint64_t inLine = uint64_t(width) * 2, outLine = PackedLineBytes(width);
            const uint64_t lines = S / inLine;
            if (lines * outLine > Dst) return kTooSmall;
            for (uint64_t l = 0; l < lines; ++l)
                PackLine(source + l * inLine, destination + l * outLine, width);
            return kCodecOk;
        }
        default:
            return kCodecNotSupported;
    }
}

// Relies on Convert having checked that the destination holds two bytes for each source byte; it
// makes no size check of its own.
CodecResult ComponentTypeConverter::ByteToFixed() {
    const uint64_t S = sourceBytes, Dst = destinationBytes;
    if (colorSpace == 4 || colorSpace == 8) {
        if (colorComponentOrder != 1 && colorComponentOrder != 2) return kCodecOk;
        // Luma is at the even bytes for order 1 and at the odd bytes for order 2.
        const uint32_t lumaSlot = colorComponentOrder == 1 ? 0 : 1;
        // Whole groups of four bytes only: a trailing partial group is not read.
        for (uint64_t g = 0; g + 4 <= S; g += 4) {
            for (uint64_t k = 0; k < 4; ++k) {
                const uint32_t v = source[g + k];
                uint32_t word;
                const int32_t x = 256 * static_cast<int32_t>(v);
                if (k % 2 == lumaSlot)
                    word = static_cast<uint16_t>(fixed214::LumaTo2_14(x));
                else
                    word = static_cast<uint16_t>(fixed214::ChromaTo2_14(x));
                PutWord16(destination + 2 * (g + k), word & 0xFFFF);
            }
        }
        return kCodecOk;
    }
    if (colorSpace == 2) {
        // In 2.14 the value 1.0 is 16384. The result equals source * 64, so 255 gives 16320,
        // slightly below 1.0.
        for (uint64_t i = 0; i < S; ++i)
            PutWord16(destination + 2 * i, (source[i] * 256u + 2) >> 2);
        // Alpha is replaced by exactly 1.0 after the loop has written every word.
        if (Dst >= 8) SetAlphaWords(destination, colorComponentOrder, Dst / 8, 16384);
    }
    return kCodecOk;
}

// Can be called directly, so it repeats the size check; the buffer, size, colour space and order
// fields must be set beforehand.
CodecResult ComponentTypeConverter::FixedToByte() {
    const uint64_t S = sourceBytes, Dst = destinationBytes;
    if (S < 2 * Dst) return kTooSmall;
    const bool rgb = colorSpace == 1 || colorSpace == 2;
    const bool yuv = colorSpace == 4 || colorSpace == 8;
    if (!rgb && !yuv) return kCodecOk;
    if (yuv && colorComponentOrder != 1 && colorComponentOrder != 2) return kCodecOk;
    const uint64_t lumaSlot = colorComponentOrder == 1 ? 0 : 1;
    for (uint64_t i = 0; i < Dst; ++i) {
        // The words are signed: 0xC000 must read as -16384, which is -1.0, and not as 49152.
        const int64_t w = int16_t(GetWord16(source + 2 * i));
        int64_t v;
        // Each branch yields a 16-bit scale value. For RGB, 16384 gives 65535. For luma, 0 gives
        // 4096 and 16384 gives 60160. For chroma, which is centred on zero, 0 gives 32768.
        if (rgb)
            v = (w * 65535 + 8192) >> 14;
        else if (i % 2 == lumaSlot)
            v = (w * 219 + 262176) >> 6;
        else
            v = (w * 7 + 65537) >> 1;
        // 2.14 reaches from -2.0 to just under 2.0, so results can fall outside 16 bits on either
        // side and are clipped before the cast.
        v = std::clamp<int64_t>(v, 0, 65535);
        // The cast truncates: 65535 gives 255, 32768 gives 127.
        destination[i] = uint8_t(double(v) / 65535.0 * 255.0);
    }
    return kCodecOk;
}

// Six pixels are 12 bytes, which fill four words of three samples. The factors 4, 4096 and 4194304
// place the samples at bits 2, 12 and 22, so each byte becomes the top eight bits of a ten-bit
// field, the layout Convert reads back.
void ComponentTypeConverter::PackLine(const uint8_t* b, uint8_t* out, uint32_t pixels) {
    auto word = [](const uint8_t* p) { return p[0] * 4u + p[1] * 4096u + p[2] * 4194304u; };
    const uint32_t groups = pixels / 6, rest = pixels % 6;
    for (uint32_t g = 0; g < groups; ++g, b += 12, out += 16)
        for (int k = 0; k < 4; ++k) PutWord32(out + 4 * k, word(b + 3 * k));
    // Two leftover pixels are four bytes, one full word and one sample; four pixels are eight
    // bytes, two full words and two samples.
    if (rest == 2) {
        PutWord32(out, word(b));
        PutWord32(out + 4, GetWord32(out + 4) | b[3] * 4u);
    } else if (rest == 4) {
        PutWord32(out, word(b));
        PutWord32(out + 4, word(b + 3));
        PutWord32(out + 8, GetWord32(out + 8) | (b[6] * 4u + b[7] * 4096u));
    }
}

CodecResult ComponentTypeConverter::YCbCrToRgb() {
    if (width == 0) return kCodecInvalidArgument;
    // Only whole lines of two bytes per pixel count; a trailing partial line is ignored.
    const uint64_t lines = uint64_t(sourceBytes) / (uint64_t(width) * 2);
    const uint64_t area = uint64_t(width) * lines;
    uint64_t pixelBytes;
    switch (destinationType) {
        case 1: pixelBytes = 4; break;
        case 8: case 16: pixelBytes = 8; break;
        default: return kCodecNotSupported;
    }
    if (colorComponentOrder != 4 && colorComponentOrder != 8) return kCodecOk;
    if (area < 2) return kCodecOk;
    const uint64_t pairs = area / 2;
    // Checked once for all pairs before the first write, so a destination that is too small stays
    // untouched.
    if (pairs * 2 * pixelBytes > destinationBytes) return kTooSmall;
    const bool alphaFirst = colorComponentOrder == 4;
    const int alphaSlot = alphaFirst ? 0 : 3;
    uint8_t* out = destination;
    for (uint64_t p = 0; p < pairs; ++p) {
        const uint8_t* in = source + 4 * p;
        // Four bytes, Cb Y Cr Y, describe two pixels that share one chroma pair.
        const int32_t cb = in[0], cr = in[2];
        for (int k = 0; k < 2; ++k) {
            const int32_t y = in[1 + 2 * k];
            // Coefficients have 14 fraction bits, so 16384 is 1.0. The constants combine the
            // chroma offset of 128 with rounding by 8192: for red, 22458 * 128 - 8192 = 2866432.
            // With both chroma values at 128, red, green and blue all equal y.
            const uint32_t r = Clip8((16384 * y + 22458 * cr - 2866432) >> 14);
            const uint32_t g = Clip8((16384 * y - 5512 * cb - 11439 * cr + 2177920) >> 14);
            const uint32_t bl = Clip8((16384 * y + 28384 * cb - 3624960) >> 14);
            uint32_t v[4];
            // Order 4 writes alpha, red, green, blue; order 8 writes the exact reverse.
            if (alphaFirst) {
                v[0] = 255, v[1] = r, v[2] = g, v[3] = bl;
            } else {
                v[0] = bl, v[1] = g, v[2] = r, v[3] = 255;
            }
            for (int c = 0; c < 4; ++c) {
                // For 2.14 output, alpha is set to 16384 directly, because scaling 255 like a
                // colour would give only 16320.
                if (destinationType == 1)
                    out[c] = uint8_t(v[c]);
                else if (destinationType == 16)
                    PutWord16(out + 2 * c, v[c] * 257);
                else
                    PutWord16(out + 2 * c, c == alphaSlot ? 16384 : (v[c] * 256 + 2) >> 2);
            }
            out += pixelBytes;
        }
    }
    return kCodecOk;
}

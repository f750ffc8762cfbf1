// Test model of V210 rows: the words and fields of a row, a line packed from its fields, and
// rows written from 8-bit planar samples (each field the byte x 4, converted between Rec.601
// and Rec.709 first when asked), three fields to a little-endian word from bit 0 of the row's
// first word.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/yuv8lines_canary.h"

namespace v210_test {

// Word w of the bytes at p.
inline uint32_t Word(const uint8_t* p, size_t w) {
    uint32_t v;
    std::memcpy(&v, p + 4 * w, 4);
    return v;
}

// Field i of the fields from bit 0 of the word at p.
inline uint32_t Field(const uint8_t* p, size_t i) { return (Word(p, i / 3) >> (10 * (i % 3))) & 1023u; }

// The words of a line of fields Cb Y Cr Y ..., three to a word from bit 0, bits 30 and 31 zero.
inline std::vector<uint8_t> PackLine(const std::vector<uint32_t>& fields) {
    std::vector<uint8_t> bytes(4 * ((fields.size() + 2) / 3), 0);
    for (size_t i = 0; i < fields.size(); ++i) {
        const uint32_t w = Word(bytes.data(), i / 3) | (fields[i] << (10 * (i % 3)));
        std::memcpy(&bytes[4 * (i / 3)], &w, 4);
    }
    return bytes;
}

// A plane of exactly `bytes` random bytes (at least one, so that it has an address).
inline std::vector<uint8_t> Plane(size_t bytes, std::mt19937& rng) {
    std::vector<uint8_t> p(std::max<size_t>(bytes, 1));
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    return p;
}

// The words of one row: pixels 0 .. packed - 1 from luma y and chroma cb, cr (one per pair),
// converted by the colour family first when asked, each field the byte x 4.
inline std::vector<uint8_t> ModelRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint32_t packed,
                                     bool convert, uint32_t family) {
    std::vector<uint8_t> bytes(4 * ((2 * packed + 2) / 3), 0);
    auto put = [&](size_t i, int v) {
        uint32_t w = Word(bytes.data(), i / 3) | (static_cast<uint32_t>(4 * v) << (10 * (i % 3)));
        std::memcpy(&bytes[4 * (i / 3)], &w, 4);
    };
    for (uint32_t p = 0; p < packed / 2; ++p) {
        int y0 = y[2 * p], y1 = y[2 * p + 1], b = cb[p], r = cr[p];
        if (convert) yuv8lines_test::ConvertPair8(family, y0, y1, b, r);
        put(4 * p, b);
        put(4 * p + 1, y0);
        put(4 * p + 2, r);
        put(4 * p + 3, y1);
    }
    return bytes;
}

}  // namespace v210_test

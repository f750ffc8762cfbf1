// Test helpers for the resamplers: a sink that records what it is handed, parameter records
// for the usual settings, and planar pictures of exact size.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "formatters/formatter.h"
#include "transforms/resampler.h"

namespace resampler_test {

// Output formatter that copies the lines it is given (lumaBytes / chromaBytes bytes of each)
// and answers `results[call]` (0 past the end of the list).
class RecordingSink : public CDCTOutputFormatter {
public:
    struct Call {
        std::vector<uint8_t> luma, cb, cr;
        const uint8_t* lumaLine = nullptr;
        const uint8_t* cbLine = nullptr;
        const uint8_t* crLine = nullptr;
        uint8_t* dest = nullptr;
        uint32_t firstLine = 0;
        uint32_t lineCount = 0;
        bool hasRecord = false;
        BlockPlacementRecord record;
    };

    RecordingSink(size_t lumaBytes, size_t chromaBytes) : lumaBytes_(lumaBytes), chromaBytes_(chromaBytes) {
        frameWidth = 0;
    }

    FormatterResult FormatLines(const uint8_t* lumaLine, const uint8_t* cbLine, const uint8_t* crLine, uint8_t* dest,
                                uint32_t firstLine, uint32_t lineCount, BlockPlacementRecord* record) override {
        Call c;
        c.luma.assign(lumaLine, lumaLine + lumaBytes_);
        c.cb.assign(cbLine, cbLine + chromaBytes_);
        c.cr.assign(crLine, crLine + chromaBytes_);
        c.lumaLine = lumaLine;
        c.cbLine = cbLine;
        c.crLine = crLine;
        c.dest = dest;
        c.firstLine = firstLine;
        c.lineCount = lineCount;
        c.hasRecord = record != nullptr;
        if (record != nullptr) c.record = *record;
        const size_t i = calls.size();
        calls.push_back(std::move(c));
        return i < results.size() ? results[i] : 0;
    }

    std::vector<Call> calls;
    std::vector<FormatterResult> results;

private:
    size_t lumaBytes_, chromaBytes_;
};

// 16-bit samples of a recorded line.
inline std::vector<int32_t> Words(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> w(bytes.size() / 2);
    for (size_t i = 0; i < w.size(); ++i) {
        int16_t v;
        std::memcpy(&v, bytes.data() + 2 * i, 2);
        w[i] = v;
    }
    return w;
}

// Settings every test record shares: 8-bit YCbCr destination, scale factor 2, one field.
inline ResamplerParams BaseParams(uint32_t kind, int32_t width, int32_t lines, int32_t dstWidth) {
    ResamplerParams p;
    p.srcWidth = width;
    p.srcLines = lines;
    p.scaleFactor = 2;
    p.layoutCode = 1;
    p.colorFamily = 4;
    p.filterKind = kind;
    p.dstWidth = dstWidth;
    p.fieldInterleave = 1;
    return p;
}

// Draft settings: kind 1 / 3 (DraftPhaseTable4, S T U P = 4 3 2048 8) or kind 2
// (DraftPhaseTable3, 3 2 2048 8); S and T may be overridden.
inline ResamplerParams DraftParams(uint32_t kind, int32_t width, int32_t lines, int32_t dstWidth, int32_t S = 0,
                                   int32_t T = 0) {
    ResamplerParams p = BaseParams(kind, width, lines, dstWidth);
    const bool table4 = kind != 2;
    p.draftPhaseCount = S != 0 ? S : (table4 ? 4 : 3);
    p.draftPhaseStep = T != 0 ? T : (table4 ? 3 : 2);
    p.draftDivisor = 2048;
    p.draftTaps = 8;
    return p;
}

// Quality settings; outputMode 1 is the sink path.
inline ResamplerParams QualityParams(uint32_t kind, uint8_t outputMode, int32_t width, int32_t lines,
                                     int32_t dstWidth) {
    ResamplerParams p = BaseParams(kind, width, lines, dstWidth);
    p.outputMode = outputMode;
    p.scanCode = 1;
    return p;
}

inline std::unique_ptr<CResampler> Make(bool simd, bool quality, const ResamplerParams& params) {
    FormatterOptions options(simd ? 0 : 1, 0);
    std::unique_ptr<CResampler> r(CreateResampler(&options, quality ? 1 : 0));
    EXPECT_EQ(r->Initialize(&params), 0);
    return r;
}

// Planar 4:2:2 picture of `lines` lines, luma `width` samples, exactly sized.
template <typename T>
std::vector<T> Picture(int32_t width, int32_t lines, uint32_t seed, int32_t lo, int32_t hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> dist(lo, hi);
    std::vector<T> v(static_cast<size_t>(lines) * static_cast<size_t>(width + 2 * (width / 2)));
    for (auto& x : v) x = static_cast<T>(dist(rng));
    return v;
}

}  // namespace resampler_test

// Helpers shared by the resampler forms: allocation, fixed-point rounding and clamps,
// unaligned 16-bit access, descriptor checks, padded-line plans and the sink-path placement.
#pragma once

#include <cstdint>
#include <cstring>

#include "transforms/resampler.h"

namespace resampler_detail {

// Non-throwing allocation of zeroed bytes (null on failure) and its release; both count in
// the test seam of resampler_testing.h.
uint8_t* AllocateBytes(size_t bytes);
void ReleaseBytes(uint8_t* block);

// A scratch line obtained for one call.
class ScratchLine {
public:
    explicit ScratchLine(size_t bytes) : data_(AllocateBytes(bytes)) {}
    ~ScratchLine() { ReleaseBytes(data_); }
    ScratchLine(const ScratchLine&) = delete;
    ScratchLine& operator=(const ScratchLine&) = delete;
    uint8_t* data() const { return data_; }

private:
    uint8_t* data_;
};

// p + bytes without pointer arithmetic (the result may lie outside any object the caller
// owns; only the sink dereferences it).
inline uint8_t* OffsetPointer(uint8_t* p, int64_t bytes) {
    return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(bytes));
}

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Symmetric rounding by 2^k: halves away from zero.
template <int kShift>
inline int32_t RoundSymmetric(int32_t a) {
    constexpr int32_t half = 1 << (kShift - 1);
    return a >= 0 ? (a + half) >> kShift : -((half - a) >> kShift);
}
inline int32_t Round13(int32_t a) { return RoundSymmetric<13>(a); }
inline int32_t Round2(int32_t a) { return RoundSymmetric<2>(a); }

// 16-bit samples of caller lines, which need not be 2-byte aligned.
inline int32_t Load16(const int16_t* line, int64_t i) {
    int16_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(line) + 2 * i, 2);
    return v;
}
inline void Store16(int16_t* line, int64_t i, int32_t v) {
    const int16_t w = static_cast<int16_t>(v);
    std::memcpy(reinterpret_cast<uint8_t*>(line) + 2 * i, &w, 2);
}

// Per-sample arithmetic of the Quality line operations (both forms).
// Source conditioning of slots 4 and 6: a multiple of 4 in -508..508.
inline int32_t ConditionSample(int32_t s, bool removeOffset) {
    if (removeOffset) s -= 512;
    return 4 * Clamp(Round2(Clamp(s, -508, 507)), -128, 127);
}
// Accumulator of a Q11 filter over signed 10-bit samples -> signed 8-bit level x 4.
inline int32_t SignedLevel4(int32_t acc) { return 4 * Clamp(Round13(acc), -128, 127); }
inline int32_t UnsignedFinal(int32_t v) { return Clamp(v, -508, 504) + 512; }
inline int32_t SignedFinal(int32_t v) { return Clamp(v, -508, 507); }
// Slot 5: byte u enters as 4u - 512; the output byte is the offset level >> 2 (1..254).
inline int32_t Line8SignedByte(int32_t acc) { return UnsignedFinal(SignedLevel4(acc)) >> 2; }
// Slot 8: byte u enters as clamp(4u - 512, -508, 507).
inline int32_t Q13Entry(int32_t u) { return Clamp(4 * u - 512, -508, 507); }
inline int32_t Q13Byte(int32_t acc) { return Clamp(Round13(acc), -128, 127) + 128; }
inline int32_t Q11Byte(int32_t acc) { return Clamp((acc + 1024) >> 11, 0, 255); }
inline int32_t Q9Byte(int32_t acc) { return Clamp((acc + 256) >> 9, 0, 255); }

// Fixed 2:1 chroma filters, one output each (source positions clamped to the line).
inline uint8_t DecimateChromaAt(const uint8_t* s, int32_t n, int32_t j) {
    auto at = [s, n](int32_t i) { return static_cast<int32_t>(s[Clamp(i, 0, n - 1)]); };
    const int32_t c = 2 * j;
    const int32_t acc = 8 * (at(c - 3) + at(c + 3)) + 160 * (at(c - 2) + at(c + 2)) + 503 * (at(c - 1) + at(c + 1)) +
                        706 * at(c) + 1024;
    return static_cast<uint8_t>(Clamp(acc >> 11, 0, 255));
}
// Outputs 2k and 2k + 1.
inline void InterpolateChromaAt(const uint8_t* s, int32_t n, int32_t k, uint8_t* out) {
    auto at = [s, n](int32_t i) { return static_cast<int32_t>(s[Clamp(i, 0, n - 1)]); };
    out[0] = static_cast<uint8_t>(Clamp((90 * at(k - 1) + 844 * at(k) + 90 * at(k + 1) + 512) >> 10, 0, 255));
    out[1] = static_cast<uint8_t>(
        Clamp((-15 * at(k - 1) + 527 * at(k) + 527 * at(k + 1) - 15 * at(k + 2) + 512) >> 10, 0, 255));
}

// True when the descriptor can be run safely: 1..11 phases, a positive step, a non-negative
// edge count, non-negative offsets, coefficients inside `coef` and within 16 bits.
bool DescriptorValid(const FilterDescriptor* d);
// True when both descriptors hold the same values.
bool SameDescriptor(const FilterDescriptor& a, const FilterDescriptor& b);

// What one polyphase pass over a line does.
struct PolyPlan {
    int64_t groups = 0;    // groups run
    int64_t outputs = 0;   // groups x phaseCount
    int64_t length = 0;    // entries of the padded (or stuffed) line, farthest tap included
};
// Plain pass over n >= 1 samples: `groups` groups (ceil(n / inputStep) when negative); the
// padded line holds edgeCount + n + edgeCount + 1 entries and reaches the farthest tap.
bool PlanPlainPass(const FilterDescriptor* d, int32_t n, int64_t groups, PolyPlan* plan);
// Stuffed pass (slot 10): ceil(n / inputStep) groups, the window moving inputStep + 3 bytes.
bool PlanStuffedPass(const FilterDescriptor* d, int32_t n, PolyPlan* plan);

// Portable polyphase pass over a padded line; emit(acc) receives the outputs in order.
template <typename Entry, typename Emit>
inline void PolyphasePass(const FilterDescriptor& d, const Entry* padded, int64_t groups, int64_t advance, Emit&& emit) {
    const Entry* window = padded;
    for (int64_t g = 0; g < groups; ++g, window += advance) {
        for (int32_t p = 0; p < d.phaseCount; ++p) {
            int32_t acc = 0;
            const Entry* w = window + d.tapOffset[p];
            const int32_t* c = d.coef + d.coefStart[p];
            for (int32_t k = 0; k < d.tapCount[p]; ++k) acc += static_cast<int32_t>(w[k]) * c[k];
            emit(acc);
        }
    }
}

// Fills padded[0 .. length): entry j is value(clamp(j - edge, 0, n - 1)).
template <typename Entry, typename Value>
inline void BuildPaddedLine(Entry* padded, int64_t length, int32_t edge, int32_t n, Value&& value) {
    const Entry first = static_cast<Entry>(value(0));
    const Entry last = static_cast<Entry>(value(n - 1));
    int64_t j = 0;
    for (; j < edge && j < length; ++j) padded[j] = first;
    for (int32_t i = 0; i < n && j < length; ++i, ++j) padded[j] = static_cast<Entry>(value(i));
    for (; j < length; ++j) padded[j] = last;
}

// Sink-path placement of the Quality Process (row pitch R, field offset F, toggle start and
// field step, from the destination fields). The SSE2 form differs as its flag says.
struct SinkPlacement {
    int64_t rowPitch = 0;
    int64_t fieldOffset = 0;
    int32_t toggleStart = 0;
    int32_t fieldStep = 0;
    bool simd = false;

    // Destination line of source line `line` with field toggle t, and the two plane
    // pointers of its placement record.
    uint8_t* DestinationLine(uint8_t* destBase, int32_t line, int32_t t) const;
    void RecordPlanes(const CResampler& r, const ResampleRegion& region, int32_t line, int32_t t,
                      BlockPlacementRecord* record) const;
};
SinkPlacement PlanSinkPlacement(const CResampler& r, bool simd);

// Sample offset of line y of plane c (0 luma, 1 Cb, 2 Cr) in a planar 4:2:2 picture of
// `lines` lines of `width` luma samples: the Cb plane follows the luma plane, the Cr plane
// the whole Cb plane.
inline int64_t PlanarLineOffset(int64_t width, int64_t lines, int c, int64_t y) {
    const int64_t half = width / 2;
    if (c == 0) return y * width;
    return lines * width + (c == 2 ? lines * half : 0) + y * half;
}

// Bytes per destination pixel of a colour family: 2 for YCbCr (4, 8), 4 otherwise.
inline int64_t BytesPerPixel(uint32_t colorFamily) { return colorFamily == 4 || colorFamily == 8 ? 2 : 4; }

// Quality sink path: offsets of the Cb and Cr parts of the line triple in workLine.
struct WorkLineParts {
    int64_t cb = 0;
    int64_t cr = 0;
    int64_t end = 0;  // bytes the triple needs
};
WorkLineParts SinkTripleLayout(int32_t dstWidth, bool simd);
// True when a sink reading its configured width of 16-bit samples from lines at these
// offsets stays inside `room` bytes.
bool SinkReadsFit(const CDCTOutputFormatter& sink, const WorkLineParts& parts, int64_t room);

}  // namespace resampler_detail

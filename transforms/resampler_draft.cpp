// Portable Draft resampler: an 8-tap polyphase filter over 8-bit lines driven by a phase
// accumulator (phase count S, phase step T, divisor U, taps P) and a shift register of taps.
#include <climits>

#include "transforms/resampler.h"
#include "transforms/resampler_draft.h"
#include "transforms/resampler_lines.h"

using namespace resampler_detail;

namespace resampler_detail {

bool DraftSettingsValid(int32_t taps, int32_t phaseCount, int32_t phaseStep, int32_t divisor, const int16_t* table) {
    if (taps < 1 || taps > kDraftMaxTaps || phaseCount < 1 || phaseStep < 1 || phaseStep > kDraftMaxPhaseStep ||
        divisor == 0)
        return false;
    // Row r of the table starts r x P coefficients in: S rows must lie inside it.
    return int64_t{phaseCount} * taps <= DraftPhaseTableEntries(table);
}

int64_t DraftPitch(const CResampler& r) {
    if (r.rowBytes > 0) return r.rowBytes;
    const int64_t unit = r.layoutCode == 1 || r.layoutCode == 64 ? 1 : 2;
    return int64_t{r.dstWidth} * BytesPerPixel(r.colorFamily) * unit;
}

bool DraftSinkReadsFit(const CDCTOutputFormatter& sink) {
    return sink.frameWidth <= CResampler::kLumaViewRoom && sink.frameWidth / 2u <= CResampler::kChromaViewRoom;
}

}  // namespace resampler_detail

namespace {

enum Component : int { kLuma = 0, kCb = 1, kCr = 2 };

// Phase arithmetic of one filter step, shared by the filter and its output count.
// Shift part: while the phase is at least S, one sample goes in (onShift sees the remaining
// count after its decrement).
template <typename OnShift>
inline void StepShifts(int32_t phaseCount, int32_t* phase, int32_t* remaining, OnShift&& onShift) {
    while (*phase >= phaseCount) {
        *phase -= phaseCount;
        if (*remaining > INT32_MIN) --*remaining;
        onShift(*remaining);
    }
}
// Output part: every phase below S gives one output (kept once the delay has passed).
template <typename OnOutput>
inline void StepOutputs(int32_t phaseCount, int32_t phaseStep, int32_t* phase, bool keep, OnOutput&& onOutput) {
    while (*phase < phaseCount) {
        onOutput(*phase, keep);
        *phase += phaseStep;
    }
}

// The step order of one line: Cb, luma, Cr and a second luma step, until the luma line has
// been fed P / 2 - 1 samples past its end; then, when S > T, one more step per chroma line.
// step(component) answers false to stop early.
template <typename Step, typename LumaRemaining>
inline void WalkDraftLine(int32_t lumaWidth, int32_t taps, bool extraChroma, Step&& step,
                          LumaRemaining&& lumaRemaining) {
    const int64_t delay = taps / 2 - 1;
    if (int64_t{lumaWidth} + delay > 0) {
        for (;;) {
            if (!step(kCb) || !step(kLuma) || !step(kCr)) return;
            if (lumaRemaining() + delay > 0 && !step(kLuma)) return;
            if (lumaRemaining() + delay <= 0) break;
        }
    }
    if (extraChroma) {
        if (step(kCb)) step(kCr);
    }
}

// Outputs one line gives per component, stopping once a count passes its limit.
struct DraftCounts {
    int64_t luma = 0;
    int64_t chroma = 0;  // Cb (Cr takes the same steps)
};
DraftCounts CountDraftOutputs(int32_t width, int32_t S, int32_t T, int32_t P, int64_t lumaLimit, int64_t chromaLimit) {
    struct State {
        int32_t phase, remaining, width;
        int64_t kept;
    };
    State st[3] = {{S + S / 2, width, width, 0}, {S + S / 2, width / 2, width / 2, 0}, {S + S / 2, width / 2, width / 2, 0}};
    auto step = [&](int c) {
        State& s = st[c];
        StepShifts(S, &s.phase, &s.remaining, [](int32_t) {});
        const bool keep = int64_t{s.width} - s.remaining >= P / 2;
        StepOutputs(S, T, &s.phase, keep, [&s](int32_t, bool k) { s.kept += k ? 1 : 0; });
        return st[kLuma].kept <= lumaLimit && st[kCb].kept <= chromaLimit;
    };
    WalkDraftLine(width, P, S > T, step, [&] { return int64_t{st[kLuma].remaining}; });
    return {st[kLuma].kept, st[kCb].kept};
}

}  // namespace

// ---------------------------------------------------------------------------------------

int32_t CBaseDraftPolyLine::ShiftTaps(uint16_t* taps, int32_t tapCount, int32_t phaseCount, int32_t* phase,
                                      int32_t* remaining, const uint8_t** input, int32_t step) {
    if (taps == nullptr || phase == nullptr || remaining == nullptr || input == nullptr || *input == nullptr)
        return kResamplerNullPointer;
    if (tapCount < 1 || tapCount > kDraftMaxTaps || phaseCount < 1) return kResamplerRefused;
    StepShifts(phaseCount, phase, remaining, [&](int32_t left) {
        for (int32_t k = tapCount - 1; k > 0; --k) taps[k] = taps[k - 1];
        taps[0] = **input;
        if (left > 0) *input += step;
    });
    return kResamplerOk;
}

int32_t CBaseDraftPolyLine::FilterLine8(uint16_t* taps, int32_t phaseCount, int32_t phaseStep, int32_t* phase,
                                        int32_t* remaining, int32_t width, const uint8_t** input, uint8_t** output,
                                        int32_t step, const int16_t* table, int32_t divisor, int32_t* outputCount) {
    if (taps == nullptr || phase == nullptr || remaining == nullptr || input == nullptr || *input == nullptr ||
        output == nullptr || *output == nullptr || outputCount == nullptr)
        return kResamplerNullPointer;
    const int32_t P = draftTaps;
    if (!DraftSettingsValid(P, phaseCount, phaseStep, divisor, table) || *phase < 0) return kResamplerRefused;

    ShiftTaps(taps, P, phaseCount, phase, remaining, input, step);
    const bool keep = int64_t{width} - *remaining >= P / 2;
    StepOutputs(phaseCount, phaseStep, phase, keep, [&](int32_t row, bool k) {
        const int16_t* c = table + static_cast<int64_t>(row) * P;
        int64_t sum = 0;
        for (int32_t i = 0; i < P; ++i) sum += int64_t{taps[i]} * c[i];
        if (!k) return;  // the filter's delay
        const int64_t q = (sum + divisor / 2) / divisor;
        **output = static_cast<uint8_t>(Clamp64(q, 0, 255));
        *output += step;
        ++*outputCount;
    });
    return kResamplerOk;
}

int32_t CBaseDraftPolyLine::Process(void* source, void*, CDCTOutputFormatter* sink, ResampleRegion* region) {
    const int32_t checked = CheckProcessCall(source, region, sink == nullptr);
    if (checked != kResamplerOk) return checked;
    const int32_t S = draftPhaseCount, T = draftPhaseStep, U = draftDivisor, P = draftTaps;
    if (!DraftSettingsValid(P, S, T, U, phaseTable)) return kResamplerRefused;
    destBase = region->destination;
    const ResampleRegion reg = *region;
    if (reg.lineCount <= 0) return kResamplerOk;
    if (reg.destination == nullptr) return kResamplerNullPointer;
    const int32_t W = srcWidth;
    if (W < 2 || !RegionInSource(reg) || !DraftSinkReadsFit(*sink)) return kResamplerRefused;
    const DraftCounts counts =
        CountDraftOutputs(W, S, T, P, static_cast<int64_t>(kLumaViewRoom), static_cast<int64_t>(kChromaViewRoom));
    if (counts.luma > static_cast<int64_t>(kLumaViewRoom) || counts.chroma > static_cast<int64_t>(kChromaViewRoom))
        return kResamplerRefused;

    const uint8_t* const src = static_cast<const uint8_t*>(source);
    const int64_t pitch = DraftPitch(*this);
    uint8_t* const views[3] = {lumaLine, cbLine, crLine};
    for (int32_t y = reg.firstLine; y < reg.firstLine + reg.lineCount; ++y) {
        struct State {
            uint16_t taps[kDraftMaxTaps];
            int32_t phase, remaining, width, count;
            const uint8_t* in;
            uint8_t* out;
        } st[3];
        for (int c = 0; c < 3; ++c) {
            State& s = st[c];
            s.in = src + PlanarLineOffset(W, srcLines, c, y);
            for (uint16_t& t : s.taps) t = s.in[0];
            s.phase = S + S / 2;
            s.width = c == kLuma ? W : W / 2;
            s.remaining = s.width;
            s.count = 0;
            s.out = views[c];
        }
        auto step = [&](int c) {
            State& s = st[c];
            FilterLine8(s.taps, S, T, &s.phase, &s.remaining, s.width, &s.in, &s.out, 1, phaseTable, U, &s.count);
            return true;
        };
        WalkDraftLine(W, P, S > T, step, [&] { return int64_t{st[kLuma].remaining}; });
        const FormatterResult r = sink->FormatLines(lumaLine, cbLine, crLine, OffsetPointer(reg.destination, y * pitch),
                                                    static_cast<uint32_t>(y), 1, nullptr);
        if (r != kFormatterOk) return r;
    }
    return kResamplerOk;
}

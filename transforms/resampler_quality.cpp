// Portable Quality resampler: descriptor-driven polyphase line operations over 16-bit and
// 8-bit lines, the two fixed 2:1 chroma filters, and the Process driver of both forms.
//
// Sample forms: signed 16-bit (8-bit level v as 4v - 512, limited to -508..507 before
// filtering), offset 16-bit (4v, 4..1016 on output), bytes. Every polyphase pass runs on a
// padded copy of the line whose entries before the line stand for its first sample and all
// entries after it for its last, up to the farthest tap any phase reads.
#include "transforms/resampler_quality.h"

#include "transforms/resampler_lines.h"

using namespace resampler_detail;

namespace {

// Slots 4 and 6.
int32_t SignedLine(CResampler& r, int16_t* source, int16_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                   bool toUnsigned) {
    if (source == nullptr || dest == nullptr || filter == nullptr) return kResamplerNullPointer;
    // The length follows planeCode, and a negative group count makes PlanPlainPass take ceil(n /
    // inputStep) groups, so a last partial step still yields a full group of phaseCount outputs.
    const int32_t n = r.LineLength(planeCode);
    PolyPlan plan;
    if (r.padBuffer == nullptr || !PlanPlainPass(filter, n, -1, &plan) ||
        plan.length * 2 > static_cast<int64_t>(CResampler::kPadBufferBytes))
        return kResamplerRefused;
    const bool removeOffset = toUnsigned && r.inputOffset == 1;
    // Conditioning overwrites the caller's source line. With removeOffset the 512 is subtracted
    // from the stored samples, so running the same line through again would subtract it twice. An
    // offset sample of 1023 becomes 511, is limited to 507, rounds to 127 and is stored as 508.
    for (int32_t i = 0; i < n; ++i) Store16(source, i, ConditionSample(Load16(source, i), removeOffset));
    int16_t* padded = reinterpret_cast<int16_t*>(r.padBuffer);
    // The copy must follow the conditioning, since it reads the rewritten samples. From here on
    // the source is no longer read, and padBuffer holds this line until the next operation on the
    // same resampler replaces it.
    BuildPaddedLine(padded, plan.length, filter->edgeCount, n, [source](int32_t i) { return Load16(source, i); });
    int64_t o = 0;
    // Samples are 4 x level and coefficients carry 11 fraction bits, hence the shift by 13: with
    // coefficients summing to 2048, a flat 400 gives 819200, which rounds to level 100 and is
    // stored as 400.
    PolyphasePass(*filter, padded, plan.groups, filter->inputStep,
                  [&](int32_t acc) { Store16(dest, o++, SignedLevel4(acc)); });
    const int32_t m = r.OutputLength(planeCode);
    // A second pass turns the stored levels, multiples of 4 in -512..508, into the final range.
    // Level -128 is stored as -512 and ends as 4 unsigned or -508 signed; level 127 is stored as
    // 508 and ends as 1016 or 507.
    for (int32_t i = 0; i < m; ++i) {
        const int32_t v = Load16(dest, i);
        Store16(dest, i, toUnsigned ? UnsignedFinal(v) : SignedFinal(v));
    }
    return kResamplerOk;
}

// Slots 8 and 9: a padded line of 16-bit or 8-bit entries in padBuffer, one byte per output.
template <typename Entry, typename EntryOf, typename ByteOf>
int32_t Line8InPadBuffer(CResampler& r, const uint8_t* source, uint8_t* dest, int32_t planeCode,
                         const FilterDescriptor* filter, EntryOf&& entryOf, ByteOf&& byteOf) {
    if (source == nullptr || dest == nullptr || filter == nullptr) return kResamplerNullPointer;
    const int32_t n = r.LineLength(planeCode);
    PolyPlan plan;
    // The size of Entry decides how long a line fits: byte entries allow twice the padded length
    // of 16-bit ones.
    if (r.padBuffer == nullptr || !PlanPlainPass(filter, n, -1, &plan) ||
        plan.length * static_cast<int64_t>(sizeof(Entry)) > static_cast<int64_t>(CResampler::kPadBufferBytes))
        return kResamplerRefused;
    Entry* padded = reinterpret_cast<Entry*>(r.padBuffer);
    // Conversion happens while padding, so unlike SignedLine the source stays untouched, and the
    // edge entries are converted in the same way as the samples they repeat.
    BuildPaddedLine(padded, plan.length, filter->edgeCount, n, [&](int32_t i) { return entryOf(source[i]); });
    int64_t o = 0;
    PolyphasePass(*filter, padded, plan.groups, filter->inputStep,
                  [&](int32_t acc) { dest[o++] = static_cast<uint8_t>(byteOf(acc)); });
    return kResamplerOk;
}

}  // namespace

int32_t CBaseQualityPolyLine::ResampleLineToUnsigned(int16_t* source, int16_t* dest, int32_t planeCode,
                                                     const FilterDescriptor* filter, int32_t) {
    return SignedLine(*this, source, dest, planeCode, filter, true);
}

// inputOffset has no effect here: the samples are taken as signed already and the result stays
// signed.
int32_t CBaseQualityPolyLine::ResampleLineSigned(int16_t* source, int16_t* dest, int32_t planeCode,
                                                 const FilterDescriptor* filter, int32_t) {
    return SignedLine(*this, source, dest, planeCode, filter, false);
}

// Works in a scratch line of its own, so it neither needs padBuffer nor is bound by its size. With
// coefficients summing to 2048, byte 0 enters as -512, gives level -128, is limited to -508 and
// leaves as 4 >> 2 = 1; byte 255 enters as 508 and leaves as 1016 >> 2 = 254.
int32_t CBaseQualityPolyLine::ResampleLine8Signed(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                                  const FilterDescriptor* filter, int32_t) {
    if (source == nullptr || dest == nullptr || filter == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    PolyPlan plan;
    if (!PlanPlainPass(filter, n, -1, &plan)) return kResamplerRefused;
    // The padded line as 16-bit entries 4u - 512.
    ScratchLine scratch(static_cast<size_t>(plan.length) * 2);
    // A failed allocation is reported as a refusal, before dest is touched.
    if (scratch.data() == nullptr) return kResamplerRefused;
    int16_t* padded = reinterpret_cast<int16_t*>(scratch.data());
    BuildPaddedLine(padded, plan.length, filter->edgeCount, n, [source](int32_t i) { return 4 * source[i] - 512; });
    int64_t o = 0;
    PolyphasePass(*filter, padded, plan.groups, filter->inputStep,
                  [&](int32_t acc) { dest[o++] = static_cast<uint8_t>(Line8SignedByte(acc)); });
    return kResamplerOk;
}

// The entry limits make the ends uneven: with coefficients summing to 2048, byte 0 enters as -508
// and comes out as 1, while 255 enters as 507, rounds up to level 127 and comes out as 255.
int32_t CBaseQualityPolyLine::ResampleLine8Q13(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                               const FilterDescriptor* filter, int32_t) {
    return Line8InPadBuffer<int16_t>(*this, source, dest, planeCode, filter, Q13Entry, Q13Byte);
}

// Bytes are filtered without an offset, so the padded line takes one byte per entry and the
// rounded sum is the output itself, limited to 0..255.
int32_t CBaseQualityPolyLine::ResampleLine8Q11(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                               const FilterDescriptor* filter, int32_t) {
    return Line8InPadBuffer<uint8_t>(*this, source, dest, planeCode, filter, [](int32_t u) { return u; }, Q11Byte);
}

int32_t CBaseQualityPolyLine::ResampleLine8Q9(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                              const FilterDescriptor* filter, int32_t) {
    if (source == nullptr || dest == nullptr || filter == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    PolyPlan plan;
    if (!PlanStuffedPass(filter, n, &plan)) return kResamplerRefused;
    ScratchLine scratch(static_cast<size_t>(plan.length));
    uint8_t* z = scratch.data();
    if (z == nullptr) return kResamplerRefused;
    // Zero-stuffed line (the scratch comes zeroed): edgeCount runs 0 0 0 first 0 0 0, then
    // s 0 0 0 per sample, then runs last 0 0 0 up to the farthest tap.
    int64_t pos = 0;
    // Neither this loop nor the next tests plan.length, so the plan must reach at least the last
    // sample, at 7 x edgeCount + 4 x (n - 1). With edgeCount 1 the first sample's copy lands at 3
    // and the samples at 7, 11, 15.
    for (int32_t e = 0; e < filter->edgeCount; ++e, pos += 7) z[pos + 3] = source[0];
    for (int32_t i = 0; i < n; ++i, pos += 4) z[pos] = source[i];
    for (; pos < plan.length; pos += 4) z[pos] = source[n - 1];
    int64_t o = 0;
    // Samples lie 4 bytes apart, so an inputStep of 1 moves the window 1 + 3 = 4 bytes, exactly
    // one sample.
    PolyphasePass(*filter, z, plan.groups, int64_t{filter->inputStep} + 3,
                  [&](int32_t acc) { dest[o++] = static_cast<uint8_t>(Q9Byte(acc)); });
    return kResamplerOk;
}

int32_t CBaseQualityPolyLine::DecimateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) {
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    // Writes ceil(n / 2) bytes, so 5 samples give 3. The filter reads source directly, up to 3
    // samples back, so dest must not overlap it: output 1 would already read a replaced sample.
    // The 64-bit product keeps 2j from overflowing.
    for (int32_t j = 0; 2 * int64_t{j} < n; ++j) dest[j] = DecimateChromaAt(source, n, j);
    return kResamplerOk;
}

int32_t CBaseQualityPolyLine::InterpolateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) {
    if (source == nullptr || dest == nullptr) return kResamplerNullPointer;
    const int32_t n = LineLength(planeCode);
    if (n < 1) return kResamplerRefused;
    // Writes 2n bytes, the even ones centred on sample k and the odd ones halfway to k + 1. There
    // is no padded copy here either, so dest must be separate from source.
    for (int32_t k = 0; k < n; ++k) InterpolateChromaAt(source, n, k, dest + 2 * static_cast<int64_t>(k));
    return kResamplerOk;
}

int32_t CBaseQualityPolyLine::Process(void* source, void* destination, CDCTOutputFormatter* sink,
                                      ResampleRegion* region) {
    return RunQualityProcess(*this, false, PortableSignedLineOutputs, source, destination, sink, region);
}

// ---------------------------------------------------------------------------------------

namespace resampler_detail {

// Repeats the plan and room checks of SignedLine without filtering, so that RunQualityProcess
// learns beforehand whether a line would be refused (-1) and how many entries it would write. The
// two must change together.
int64_t PortableSignedLineOutputs(const CResampler& r, const FilterDescriptor* filter, int32_t, int32_t n, bool) {
    PolyPlan plan;
    if (r.padBuffer == nullptr || !PlanPlainPass(filter, n, -1, &plan) ||
        plan.length * 2 > static_cast<int64_t>(CResampler::kPadBufferBytes))
        return -1;
    return plan.outputs;
}

// Runs either of two paths. With outputMode 1 each line goes through the up filters into workLine
// and on to the sink; otherwise the down filters write a planar picture straight to destination.
// The form supplies its own output counter, while the line operations are called through r.
int32_t RunQualityProcess(CResampler& r, bool simd, SignedLineOutputs outputs, void* source, void* destination,
                          CDCTOutputFormatter* sink, ResampleRegion* region) {
    const int32_t checked = r.CheckProcessCall(source, region, false);
    if (checked != kResamplerOk) return checked;
    const bool sinkPath = r.outputMode == 1;
    // The stuffed 1-to-4 descriptor does not filter an unstuffed line.
    if (sinkPath && (r.filterKind == 4 || r.upLuma == &Up1to4Filter || r.upChroma == &Up1to4Filter))
        return kResamplerRefused;
    // Set ahead of the remaining checks, so a call that is refused further down, or has no lines,
    // still leaves the new base behind.
    r.destBase = region->destination;
    if (sinkPath && sink == nullptr) return kResamplerNullPointer;
    const ResampleRegion reg = *region;
    // An empty region succeeds before the destination is looked at, so a null destination is
    // accepted with it.
    if (reg.lineCount <= 0) return kResamplerOk;
    if ((sinkPath ? static_cast<void*>(reg.destination) : destination) == nullptr) return kResamplerNullPointer;

    // Every check before the first line: nothing is written when the call cannot run.
    const int32_t W = r.srcWidth, Wd = r.dstWidth, H = r.srcLines;
    // A width below 2 would leave the chroma lines, W / 2 samples long, empty.
    if (W < 2 || !r.RegionInSource(reg)) return kResamplerRefused;
    const FilterDescriptor* lumaFilter = sinkPath ? r.upLuma : r.downLuma;
    const FilterDescriptor* chromaFilter = sinkPath ? r.upChroma : r.downChroma;
    const int64_t lumaOut = outputs(r, lumaFilter, static_cast<int32_t>(r.filterKind), W, sinkPath);
    const int64_t chromaOut = outputs(r, chromaFilter, static_cast<int32_t>(r.filterKind), W / 2, sinkPath);
    // Whole groups can overshoot the line. With 3 inputs and 4 outputs per group, 720 samples give
    // 960 outputs, but 722 need 241 groups and give 964, which a dstWidth of 960 refuses; the
    // surplus would run into the next line or part.
    if (lumaOut < 0 || chromaOut < 0 || lumaOut > Wd || chromaOut > Wd / 2) return kResamplerRefused;
    const WorkLineParts parts = SinkTripleLayout(Wd, simd);
    const int64_t room = static_cast<int64_t>(CResampler::kWorkViewRoom);
    if (sinkPath && (parts.end > room || !SinkReadsFit(*sink, parts, room))) return kResamplerRefused;

    int16_t* const src = static_cast<int16_t*>(source);
    const int32_t kind = static_cast<int32_t>(r.filterKind);
    const int32_t last = reg.firstLine + reg.lineCount;
    if (!sinkPath) {
        int16_t* const dst = static_cast<int16_t*>(destination);
        const int32_t planes[3] = {kPlaneLuma, kPlaneCb, kPlaneCr};
        for (int32_t L = reg.firstLine; L < last; ++L) {
            for (int c = 0; c < 3; ++c) {
                const int32_t done = r.ResampleLineSigned(src + PlanarLineOffset(W, H, c, L),
                                                          dst + PlanarLineOffset(Wd, H, c, L), planes[c],
                                                          c == 0 ? lumaFilter : chromaFilter, kind);
                // Lines finished before a failure stay written.
                if (done != kResamplerOk) return done;
            }
        }
        return kResamplerOk;
    }

    const SinkPlacement place = PlanSinkPlacement(r, simd);
    int16_t* const lumaPart = reinterpret_cast<int16_t*>(r.workLine);
    int16_t* const cbPart = reinterpret_cast<int16_t*>(r.workLine + parts.cb);
    int16_t* const crPart = reinterpret_cast<int16_t*>(r.workLine + parts.cr);
    int32_t t = place.toggleStart;
    for (int32_t L = reg.firstLine; L < last; ++L) {
        // The three operations share padBuffer in turn but write separate parts of workLine, so
        // the whole triple is present when the sink is called. Plane 2 of the source is Cr and
        // plane 1 is Cb.
        int32_t done = r.ResampleLineToUnsigned(src + PlanarLineOffset(W, H, 0, L), lumaPart, kPlaneLuma, lumaFilter, kind);
        if (done == kResamplerOk)
            done = r.ResampleLineToUnsigned(src + PlanarLineOffset(W, H, 2, L), crPart, kPlaneCr, chromaFilter, kind);
        if (done == kResamplerOk)
            done = r.ResampleLineToUnsigned(src + PlanarLineOffset(W, H, 1, L), cbPart, kPlaneCb, chromaFilter, kind);
        if (done != kResamplerOk) return done;
        BlockPlacementRecord record;
        place.RecordPlanes(r, reg, L, t, &record);
        // The parts hold 16-bit samples although they are passed as byte pointers. Each call hands
        // over one line with line number 0, because DestinationLine has already worked the
        // position into the pointer.
        const FormatterResult result =
            sink->FormatLines(reinterpret_cast<const uint8_t*>(lumaPart), reinterpret_cast<const uint8_t*>(cbPart),
                              reinterpret_cast<const uint8_t*>(crPart), place.DestinationLine(r.destBase, L, t), 0, 1,
                              &record);
        if (result != kFormatterOk) return result;
        // Only a field step of 1 alternates t between 0 and 1 from line to line; otherwise it
        // keeps its starting value. The flip comes after the sink call because the record and the
        // destination line must use the same t.
        if (place.fieldStep == 1) t ^= 1;
    }
    return kResamplerOk;
}

}  // namespace resampler_detail

// Resampler framework: the object and its work blocks, Initialize with the filter selection,
// the common Process checks, the factory, and the helpers every form shares.
#include "transforms/resampler.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "transforms/resampler_lines.h"
#include "transforms/resampler_testing.h"

namespace {

// Holds the shared base of the resamplers: tracked allocation, filter checks, size planning for
// filter passes, placement of output lines, and the object's set-up. The constructor allocates the
// work blocks and records a failure in buffersOk, Initialize copies the parameters and selects
// filters, and CheckProcessCall refuses work until all of these have succeeded. The planning
// functions only compute sizes and offsets, without allocating or writing samples. Two
// process-wide atomic counters serve allocation tests and are shared by all resampler objects.
std::atomic<int32_t> gFailAfter{-1};
std::atomic<int64_t> gLiveAllocations{0};

// Takes one success off the countdown, or reports a failure once it stands at 0. Starting from 2,
// two allocations succeed and every later one fails, because 0 is never decremented; a negative
// count turns injection off. A lost exchange reloads `left`, so the loop retries with the current
// count.
bool InjectFailure() {
    int32_t left = gFailAfter.load(std::memory_order_relaxed);
    while (left >= 0) {
        if (left == 0) return true;
        if (gFailAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return false;
    }
    return false;
}

// The block's address rounded up to a multiple of 16 (null for a null block).
uint8_t* AlignedView(uint8_t* block) {
    if (block == nullptr) return nullptr;
    const uintptr_t a = reinterpret_cast<uintptr_t>(block);
    // The outer mask turns a distance of 16 into 0: an address ending in 8 moves up by 8, an
    // aligned one stays put. The view can therefore lose up to 15 bytes of the block.
    return block + ((16 - (a & 15u)) & 15u);
}

}  // namespace

namespace resampler_testing {
void FailAllocationsAfter(int32_t successes) { gFailAfter.store(successes < 0 ? -1 : successes); }
int64_t LiveAllocations() { return gLiveAllocations.load(); }
}  // namespace resampler_testing

namespace resampler_detail {

uint8_t* AllocateBytes(size_t bytes) {
    if (InjectFailure()) return nullptr;
    // An empty request still gets one byte, so null means failure and nothing else. The trailing
    // parentheses zero the block.
    uint8_t* block = new (std::nothrow) uint8_t[bytes == 0 ? 1 : bytes]();
    if (block != nullptr) gLiveAllocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// Takes only pointers that came from AllocateBytes, never an aligned view. Null returns early,
// which keeps the live count right for blocks whose allocation failed.
void ReleaseBytes(uint8_t* block) {
    if (block == nullptr) return;
    delete[] block;
    gLiveAllocations.fetch_sub(1, std::memory_order_relaxed);
}

bool DescriptorValid(const FilterDescriptor* d) {
    // The phase count is tested before the loop below uses it to index the per-phase arrays.
    if (d == nullptr || d->phaseCount < 1 || d->phaseCount > 11) return false;
    // Steps and edges far beyond any line keep every offset computation well inside 64 bits.
    constexpr int32_t kLimit = 1 << 20;
    if (d->inputStep < 1 || d->inputStep > kLimit || d->edgeCount < 0 || d->edgeCount > kLimit) return false;
    for (int32_t p = 0; p < d->phaseCount; ++p) {
        if (d->tapOffset[p] < 0 || d->tapOffset[p] > kLimit) return false;
        const int32_t taps = d->tapCount[p];
        if (taps <= 0) continue;  // a phase without taps gives 0
        // Subtracting from 63 avoids the overflow that adding a huge coefStart could cause. With 8
        // taps the start may be 0 to 55, so the last coefficient read is at index 62 at most.
        if (d->coefStart[p] < 0 || taps > 63 || d->coefStart[p] > 63 - taps) return false;
        for (int32_t k = 0; k < taps; ++k) {
            const int32_t c = d->coef[d->coefStart[p] + k];
            if (c < -32768 || c > 32767) return false;
        }
    }
    return true;
}

bool SameDescriptor(const FilterDescriptor& a, const FilterDescriptor& b) {
    // A bytewise comparison also covers entries beyond phaseCount, so descriptors that filter
    // alike can still compare as different.
    return std::memcmp(&a, &b, sizeof(FilterDescriptor)) == 0;
}

namespace {

// Entries past the window start that phase p of a group reads (0 without taps).
int64_t FarthestReach(const FilterDescriptor& d) {
    int64_t reach = 0;
    for (int32_t p = 0; p < d.phaseCount; ++p)
        if (d.tapCount[p] > 0) reach = std::max<int64_t>(reach, int64_t{d.tapOffset[p]} + d.tapCount[p]);
    return reach;
}

}  // namespace

// Sizes a pass over n samples; a negative `groups` asks for enough groups to cover them, rounded
// up. With n 10, step 3, 4 phases and edge 2 there are 4 groups, 16 outputs and 15 padded entries.
// The last window starts at 9, so the length grows beyond 15 only if a phase reaches more than 6
// entries. On refusal the plan is left untouched.
bool PlanPlainPass(const FilterDescriptor* d, int32_t n, int64_t groups, PolyPlan* plan) {
    if (!DescriptorValid(d) || n < 1) return false;
    if (groups < 0) groups = (int64_t{n} + d->inputStep - 1) / d->inputStep;
    plan->groups = groups;
    plan->outputs = groups * d->phaseCount;
    const int64_t padded = 2 * int64_t{d->edgeCount} + n + 1;
    // With no groups there is no last window, and the padded length alone decides.
    const int64_t farthest = groups > 0 ? (groups - 1) * d->inputStep + FarthestReach(*d) : 0;
    plan->length = std::max(padded, farthest);
    return true;
}

// Like the plain plan, but each group advances inputStep + 3 entries through a longer line. For n
// 10, step 4 and edge 2 the line holds 14 + 40 + 12 = 66 entries, and the third group starts at
// entry 14. Since n is at least 1 there is always a last group.
bool PlanStuffedPass(const FilterDescriptor* d, int32_t n, PolyPlan* plan) {
    if (!DescriptorValid(d) || n < 1) return false;
    const int64_t groups = (int64_t{n} + d->inputStep - 1) / d->inputStep;
    plan->groups = groups;
    plan->outputs = groups * d->phaseCount;
    const int64_t stuffed = 7 * int64_t{d->edgeCount} + 4 * int64_t{n} + 4 * (int64_t{d->edgeCount} + 1);
    const int64_t farthest = (groups - 1) * (int64_t{d->inputStep} + 3) + FarthestReach(*d);
    plan->length = std::max(stuffed, farthest);
    return true;
}

// Derives the row pitch and the distance between fields. The portable and SIMD forms read several
// fields differently, so the `simd` tests must stay in step with the form that uses the result.
SinkPlacement PlanSinkPlacement(const CResampler& r, bool simd) {
    SinkPlacement s;
    s.simd = simd;
    const int64_t wd = r.dstWidth;
    const int64_t b = BytesPerPixel(r.colorFamily);
    int64_t pitch = 0;
    if (r.layoutCode == 1024) {
        // Multiplying before dividing keeps the fraction until the end. The two expressions agree
        // at 2 bytes per pixel: width 720 gives 1920 either way.
        pitch = simd ? wd * b * 4 / 3 : wd * 8 / 3;
    } else {
        const int64_t f = r.layoutCode == 1 || r.layoutCode == 64 ? 1 : (r.layoutCode == 32 ? 4 : 2);
        pitch = wd * b * f;
    }
    // A negative rowBytes replaces the pitch in the portable form only; the SIMD form then keeps
    // the computed one.
    if (simd ? r.rowBytes > 0 : r.rowBytes != 0) pitch = r.rowBytes;
    // The default offset is half the frame: 480 lines at pitch 1440 give 345600 bytes. A positive
    // gap is added to it and takes precedence over fieldLines, which only the SIMD form consults.
    int64_t field = (int64_t{r.srcLines} * pitch) >> 1;
    if (r.interFieldGap > 0) field += r.interFieldGap;
    else if (simd && r.fieldLines != 0) field = (int64_t{r.fieldLines} * pitch) >> 1;

    const uint32_t scan = r.scanCode;
    const bool twoFields = simd ? r.fieldInterleave == 1 : r.fieldInterleave != 0;
    if (twoFields) {
        if (scan == 4 || scan == 128) {
            s.fieldStep = 1;
        } else if (scan == 8 || scan == 256) {
            s.toggleStart = 1;
            s.fieldStep = 1;
        } else if (scan == 16 || scan == 32) {
            s.fieldStep = 1;
            // With a zero offset both fields start at the same address.
            field = 0;
        }
    } else if (!simd && r.fieldInterleave == 0 && (scan == 1 || scan == 2 || scan == 64)) {
        // The offset was computed from the undoubled pitch, but it is cleared here, so the order
        // does no harm.
        pitch *= 2;
        field = 0;
    }
    s.rowPitch = pitch;
    s.fieldOffset = field;
    return s;
}

uint8_t* SinkPlacement::DestinationLine(uint8_t* destBase, int32_t line, int32_t t) const {
    const int64_t row = line >> fieldStep;
    return OffsetPointer(destBase, row * rowPitch + int64_t{t} * fieldStep * fieldOffset);
}

void SinkPlacement::RecordPlanes(const CResampler& r, const ResampleRegion& region, int32_t line, int32_t t,
                                 BlockPlacementRecord* record) const {
    const int64_t row = line >> fieldStep;
    const int64_t rowOffset = row * rowPitch;
    const int64_t fieldPart = int64_t{t} * fieldStep * fieldOffset;
    uint8_t* destLine = DestinationLine(r.destBase, line, t);
    if (region.secondPlane != nullptr && region.destination != nullptr) {
        // The SIMD form spaces fields by five quarters of fieldOffset, room for a block plane plus
        // a quarter-size low-bits plane: 345600 becomes 432000.
        const int64_t recordField = simd ? int64_t{t} * fieldStep * ((5 * fieldOffset) >> 2) : fieldPart;
        record->planePointers[BlockPlacementRecord::kLowBitsPlane] =
            OffsetPointer(region.secondPlane, rowOffset / 4 + recordField);
        record->planePointers[BlockPlacementRecord::kBlockPlane] =
            OffsetPointer(region.destination, rowOffset + recordField);
    } else {
        // Without separate planes both are carved from destBase, and q is the size of one field's
        // low-bits plane. For 480 lines, fieldStep 1 and pitch 1440, q is 240 * 1440 / 4 = 86400.
        // Field 0 has its low bits at 0 and its blocks at q; field 1 adds fieldOffset and one more
        // q to both.
        const int64_t q = ((int64_t{r.srcLines} >> fieldStep) * rowPitch) / 4;
        record->planePointers[BlockPlacementRecord::kLowBitsPlane] =
            OffsetPointer(r.destBase, fieldPart + rowOffset / 4 + int64_t{t} * q);
        record->planePointers[BlockPlacementRecord::kBlockPlane] = OffsetPointer(destLine, (1 + int64_t{t}) * q);
    }
}

// Byte offsets of the chroma parts at two bytes a sample, with luma at 0. Width 720 in the SIMD
// form gives cb 1456, cr 2192 and end 2912; an odd width rounds the chroma width down.
WorkLineParts SinkTripleLayout(int32_t dstWidth, bool simd) {
    const int64_t gap = simd ? 16 : 0;
    WorkLineParts parts;
    parts.cb = 2 * int64_t{dstWidth} + gap;
    parts.cr = parts.cb + 2 * int64_t{dstWidth / 2} + gap;
    parts.end = parts.cr + 2 * int64_t{dstWidth / 2};
    return parts;
}

// Measures with the sink's own frameWidth, which may differ from the width the parts were laid out
// for, and tests the end of each of the three reads against `room`.
bool SinkReadsFit(const CDCTOutputFormatter& sink, const WorkLineParts& parts, int64_t room) {
    const int64_t w = sink.frameWidth;
    return 2 * w <= room && parts.cb + 2 * (w / 2) <= room && parts.cr + 2 * (w / 2) <= room;
}

}  // namespace resampler_detail

using namespace resampler_detail;

// ---------------------------------------------------------------------------------------
// CResampler

CResampler::CResampler() {
    // Pairs an owned block with its aligned view; the pad buffer has no view.
    struct BlockSpec {
        uint8_t** block;
        uint8_t** view;
        size_t bytes;
    };
    // The line blocks are held twice as large as their views' room: a sink fed 10-bit lines
    // reads two bytes a sample from them, and must stay inside memory even when paired with
    // a resampler that writes 8-bit lines.
    const BlockSpec blocks[] = {{&lumaLineBlock, &lumaLine, 2 * kLumaBlockBytes},
                                {&cbLineBlock, &cbLine, 2 * kChromaBlockBytes},
                                {&crLineBlock, &crLine, 2 * kChromaBlockBytes},
                                {&workLineBlock, &workLine, kWorkBlockBytes},
                                {&padBuffer, nullptr, kPadBufferBytes}};
    for (const BlockSpec& b : blocks) {
        *b.block = AllocateBytes(b.bytes);
        // The constructor carries on after a failure, leaving null pointers that the destructor
        // accepts. CheckProcessCall later turns buffersOk 0 into a refusal.
        if (*b.block == nullptr) buffersOk = 0;
        if (b.view != nullptr) *b.view = AlignedView(*b.block);
    }
}

CResampler::~CResampler() {
    // Releases the blocks themselves, because a view may point past the start of its allocation.
    for (uint8_t** block : {&padBuffer, &lumaLineBlock, &cbLineBlock, &crLineBlock, &workLineBlock}) {
        ReleaseBytes(*block);
        *block = nullptr;
    }
    lumaLine = cbLine = crLine = workLine = nullptr;
}

int32_t CResampler::Initialize(const ResamplerParams* params) {
    if (params == nullptr) return kResamplerNullPointer;
    const ResamplerParams& p = *params;
    initialized = 1;
    outputMode = p.outputMode;
    srcWidth = p.srcWidth;
    reservedA = p.reservedA;
    srcLines = p.srcLines;
    scaleFactor = p.scaleFactor;
    layoutCode = p.layoutCode;
    colorFamily = p.colorFamily;
    rowBytes = p.rowBytes;
    interFieldGap = p.interFieldGap;
    filterKind = p.filterKind;
    dstWidth = p.dstWidth;
    fieldLines = p.fieldLines;
    scanCode = p.scanCode;
    draftPhaseCount = p.draftPhaseCount;
    draftPhaseStep = p.draftPhaseStep;
    draftDivisor = p.draftDivisor;
    fieldInterleave = p.fieldInterleave;
    inputOffset = p.inputOffset;
    draftTaps = p.draftTaps;

    // Phase-table copy for scale factor 2 / 4 (other scale factors keep the table).
    auto pickTable = [this](const int16_t* forScale2, const int16_t* forScale4) {
        if (scaleFactor == 2) phaseTable = forScale2;
        else if (scaleFactor == 4) phaseTable = forScale4;
    };
    switch (filterKind) {
    case 1:
    case 3: {
        upLuma = upChroma = &Up3to4Filter;
        downLuma = downChroma = &Down4to3Filter;
        // Kinds 1 and 3 share their filters and differ only in the phase table: kind 1 uses copies
        // 0 and 1, kind 3 copies 2 and 3, for scale factors 2 and 4.
        const int copy = filterKind == 1 ? 0 : 2;
        pickTable(DraftPhaseTable4[copy].data(), DraftPhaseTable4[copy + 1].data());
        break;
    }
    case 2:
        upLuma = &Up2to3Filter[0];
        upChroma = &Up2to3Filter[1];
        downLuma = &Down3to2Filter[0];
        downChroma = &Down3to2Filter[1];
        pickTable(DraftPhaseTable3[0].data(), DraftPhaseTable3[1].data());
        break;
    case 4:
        // This kind leaves phaseTable as it was.
        upLuma = upChroma = &Up1to4Filter;
        downLuma = downChroma = &Down4to1Filter;
        break;
    default:
        return kResamplerRefused;
    }
    // These point at members of this very object, so a memberwise copy would still refer to the
    // original's filters.
    upFilters = &upLuma;
    downFilters = &downLuma;
    filtersSelected = true;
    return kResamplerOk;
}

int32_t CResampler::Process(void*, void*, CDCTOutputFormatter*, ResampleRegion*) { return kResamplerOk; }

int32_t CResampler::FilterLine8(uint16_t*, int32_t, int32_t, int32_t*, int32_t*, int32_t, const uint8_t**, uint8_t**,
                                int32_t, const int16_t*, int32_t, int32_t*) {
    return kResamplerOk;
}

int32_t CResampler::CheckProcessCall(const void* source, const ResampleRegion* region, bool sinkMissing) const {
    // Missing arguments are reported before the object's state, so a null source gives the
    // null-pointer status even on an uninitialised object.
    if (source == nullptr || region == nullptr || sinkMissing) return kResamplerNullPointer;
    if (initialized == 0 || buffersOk == 0 || !filtersSelected) return kResamplerRefused;
    return kResamplerOk;
}

bool CResampler::RegionInSource(const ResampleRegion& region) const {
    const int64_t first = region.firstLine;
    return first >= 0 && first + region.lineCount <= srcLines;
}

// ---------------------------------------------------------------------------------------

CResampler* CreateResampler(const FormatterOptions* options, int32_t qualitySelector) {
    if (options == nullptr) return nullptr;
    const bool portable = options->usePortableCode != 0;
    // Only 1 picks the quality classes; any other selector gives a draft one. A work block that
    // could not be allocated does not yield null here but shows up as a refusal from
    // CheckProcessCall.
    if (qualitySelector == 1) {
        if (portable) return new CBaseQualityPolyLine();
        return new COptQualityPolyLine();
    }
    if (portable) return new CBaseDraftPolyLine();
    return new COptiDraftPolyLine();
}

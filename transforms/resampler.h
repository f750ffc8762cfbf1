// Polyphase line resamplers for planar 4:2:2 YCbCr pictures.
//
// A resampler takes a range of lines from a planar source (luma plane, then a Cb and a Cr
// plane of half the width), resamples every line horizontally by a fixed ratio and either
// hands each finished line triple to an output formatter (the sink) or, in the Quality
// classes, reduces it into a planar destination picture.
//
//   CResampler (abstract)
//     CBaseDraftPolyLine      8-tap phase-accumulator filter over 8-bit lines (portable)
//       COptiDraftPolyLine    the same at fixed settings, SSE2; 3-to-2 decimator
//     CBaseQualityPolyLine    descriptor-driven polyphase filters, 16- and 8-bit lines
//       COptQualityPolyLine   SSE2 forms with constant coefficient vectors
//
// Results: 0 done, 1 a missing pointer, 3 not initialised, not runnable with the current
// settings (the call then writes nothing and calls no sink), or an unknown filter kind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formatters/formatter.h"
#include "formatters/formatter_factory.h"
#include "transforms/resampler_tables.h"

enum : int32_t {
    kResamplerOk = 0,
    kResamplerNullPointer = 1,
    kResamplerRefused = 3,
};

// Parameter record of CResampler::Initialize; each named field lands in the resampler
// field of the same name, the unused words are not read.
struct ResamplerParams {
    uint8_t outputMode = 0;
    int32_t srcWidth = 0;
    uint32_t reservedA = 0;
    int32_t srcLines = 0;
    uint32_t scaleFactor = 0;
    uint32_t layoutCode = 0;
    uint32_t colorFamily = 0;
    int32_t rowBytes = 0;
    int32_t interFieldGap = 0;
    uint32_t filterKind = 0;
    int32_t dstWidth = 0;
    int32_t fieldLines = 0;
    uint32_t unusedA[10] = {};
    uint32_t scanCode = 0;
    uint32_t unusedB[3] = {};
    int32_t draftPhaseCount = 0;
    int32_t draftPhaseStep = 0;
    int32_t draftDivisor = 0;
    uint32_t unusedC[3] = {};
    uint32_t fieldInterleave = 0;
    uint32_t inputOffset = 0;
    uint16_t draftTaps = 0;
};

// Line range of one CResampler::Process call.
struct ResampleRegion {
    int32_t firstLine = 0;            // first source line
    int32_t lineCount = 0;            // lines to process; not positive = none
    uint8_t* secondPlane = nullptr;   // Quality sink path: base of the record's first plane pointer
    uint8_t* destination = nullptr;   // destination raster's line 0
};

// Plane codes of the line operations: the line length is srcWidth for luma and srcWidth / 2
// for any other code; output passes cover dstWidth or dstWidth / 2 samples.
enum : int32_t { kPlaneLuma = 1, kPlaneCr = 2, kPlaneCb = 3 };

class CResampler {
public:
    // Work-block sizes and the guaranteed room of their 16-byte aligned views.
    static constexpr size_t kLumaBlockBytes = 1968;
    static constexpr size_t kChromaBlockBytes = 1008;
    static constexpr size_t kWorkBlockBytes = 7776;
    static constexpr size_t kPadBufferBytes = 115202;
    static constexpr size_t kLumaViewRoom = kLumaBlockBytes - 15;      // 1953
    static constexpr size_t kChromaViewRoom = kChromaBlockBytes - 15;  // 993
    static constexpr size_t kWorkViewRoom = kWorkBlockBytes - 15;      // 7761

    // Sets the construction values and allocates the five work blocks (nothrow); a block that
    // cannot be had stays null with its view, and buffersOk becomes 0.
    CResampler();
    CResampler(const CResampler&) = delete;
    CResampler& operator=(const CResampler&) = delete;

    // Slot 0: releases the work blocks that exist.
    virtual ~CResampler();
    // Slot 1 (one body for every class): copies the named fields and selects the filters by
    // filterKind and scaleFactor. 0; 1 for a null record (nothing changed); 3 for an unknown
    // filterKind (initialized set and the fields copied, the selections kept).
    virtual int32_t Initialize(const ResamplerParams* params);
    // Slot 2: resamples the region's lines of `source`. The base answers 0.
    virtual int32_t Process(void* source, void* destination, CDCTOutputFormatter* sink, ResampleRegion* region);
    // Slot 3: one Draft filter step over one component (the base answers 0).
    virtual int32_t FilterLine8(uint16_t* taps, int32_t phaseCount, int32_t phaseStep, int32_t* phase,
                                int32_t* remaining, int32_t width, const uint8_t** input, uint8_t** output,
                                int32_t step, const int16_t* table, int32_t divisor, int32_t* outputCount);
    // Slots 4-12: the line operations of the Quality classes, and in slot 7 the SSE2 Draft's
    // 3-to-2 decimator; the other classes answer 0 there.
    virtual int32_t ResampleLineToUnsigned(int16_t* source, int16_t* dest, int32_t planeCode,
                                           const FilterDescriptor* filter, int32_t kind) = 0;
    virtual int32_t ResampleLine8Signed(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                        const FilterDescriptor* filter, int32_t kind) = 0;
    virtual int32_t ResampleLineSigned(int16_t* source, int16_t* dest, int32_t planeCode,
                                       const FilterDescriptor* filter, int32_t kind) = 0;
    virtual int32_t FilterLine3Tap(const uint8_t* source, uint8_t* dest, int32_t mode) = 0;
    virtual int32_t ResampleLine8Q13(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                     const FilterDescriptor* filter, int32_t kind) = 0;
    virtual int32_t ResampleLine8Q11(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                     const FilterDescriptor* filter, int32_t kind) = 0;
    virtual int32_t ResampleLine8Q9(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                    const FilterDescriptor* filter, int32_t kind) = 0;
    virtual int32_t DecimateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) = 0;
    virtual int32_t InterpolateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) = 0;

    // Samples in a line of this plane (srcWidth or srcWidth / 2) and in its output pass.
    int32_t LineLength(int32_t planeCode) const { return planeCode == kPlaneLuma ? srcWidth : srcWidth / 2; }
    int32_t OutputLength(int32_t planeCode) const { return planeCode == kPlaneLuma ? dstWidth : dstWidth / 2; }

    uint32_t buffersOk = 1;    // 0 when a work block could not be allocated
    uint8_t initialized = 0;   // 1 once Initialize has run
    uint8_t outputMode = 0;    // Quality: 1 = lines go to the sink, else the planar destination
    int32_t srcWidth = 0;      // luma samples per source line (chroma: srcWidth / 2)
    int32_t srcLines = 0;      // lines in each source plane
    uint32_t reservedA = 0;
    int32_t fieldLines = 0;    // SSE2 Quality sink path: line count placing the second field
    uint32_t scaleFactor = 1;  // 2 or 4: Draft phase-table copy and SSE2 Draft width
    uint32_t layoutCode = 1;   // FormatterLayoutCode of the destination raster
    uint32_t colorFamily = 4;  // FormatterColorFamily of the destination raster
    int32_t rowBytes = 0;      // destination line pitch when set
    int32_t interFieldGap = 0; // extra bytes before the second destination field
    uint32_t filterKind = 0;   // 1, 3: 3 to 4; 2: 2 to 3; 4: 1 to 4 (and the reverse ratios)
    int32_t dstWidth = 0;      // luma samples per destination line
    uint8_t* lumaLineBlock = nullptr;
    uint8_t* cbLineBlock = nullptr;
    uint8_t* crLineBlock = nullptr;
    uint8_t* workLineBlock = nullptr;
    uint8_t* cbLine = nullptr;    // 16-byte aligned views of the blocks above
    uint8_t* crLine = nullptr;
    uint8_t* lumaLine = nullptr;
    uint8_t* workLine = nullptr;
    uint8_t* padBuffer = nullptr;
    const FilterDescriptor* const* upFilters = nullptr;    // &upLuma once selected
    const FilterDescriptor* const* downFilters = nullptr;  // &downLuma once selected
    const FilterDescriptor* upLuma = nullptr;
    const FilterDescriptor* upChroma = nullptr;
    const FilterDescriptor* downLuma = nullptr;
    const FilterDescriptor* downChroma = nullptr;
    uint32_t scanCode = 0;          // Quality sink path: field order of the destination
    int32_t draftPhaseCount = 0;    // S
    int32_t draftPhaseStep = 0;     // T
    int32_t draftDivisor = 0;       // U
    const int16_t* phaseTable = nullptr;
    uint8_t* destBase = nullptr;    // destination of the latest Process call
    uint32_t fieldInterleave = 1;   // Quality sink path: the destination holds two fields
    uint32_t inputOffset = 0;       // 1 = 16-bit inputs carry an offset of 512
    uint16_t draftTaps = 0;         // P
    void* reservedPtr = nullptr;
    // Set once an Initialize has selected filters (initialized stays 1 after a refused one).
    bool filtersSelected = false;

    // The checks every Process body starts with: 1 for a null source or region (or a missing
    // sink the body needs), 3 when initialized is 0, the work blocks are incomplete or no
    // filters were ever selected.
    int32_t CheckProcessCall(const void* source, const ResampleRegion* region, bool sinkMissing) const;
    // True when lines firstLine .. firstLine + lineCount - 1 (lineCount > 0) lie in 0..srcLines-1.
    bool RegionInSource(const ResampleRegion& region) const;
};

class CBaseDraftPolyLine : public CResampler {
public:
    CBaseDraftPolyLine() = default;
    ~CBaseDraftPolyLine() override = default;

    // Portable Draft: every line through FilterLine8 steps with S, T, U, P and phaseTable.
    int32_t Process(void* source, void* destination, CDCTOutputFormatter* sink, ResampleRegion* region) override;
    // One filter step: ShiftTaps, then the outputs of every phase below S. 0; 1 for a null
    // pointer; 3 (nothing changed) for P outside 1..8, S or T below 1, U 0, a phase table
    // that is not one of the Draft tables or has fewer than S rows, or a negative phase.
    int32_t FilterLine8(uint16_t* taps, int32_t phaseCount, int32_t phaseStep, int32_t* phase, int32_t* remaining,
                        int32_t width, const uint8_t** input, uint8_t** output, int32_t step, const int16_t* table,
                        int32_t divisor, int32_t* outputCount) override;
    int32_t ResampleLineToUnsigned(int16_t*, int16_t*, int32_t, const FilterDescriptor*, int32_t) override { return 0; }
    int32_t ResampleLine8Signed(const uint8_t*, uint8_t*, int32_t, const FilterDescriptor*, int32_t) override { return 0; }
    int32_t ResampleLineSigned(int16_t*, int16_t*, int32_t, const FilterDescriptor*, int32_t) override { return 0; }
    int32_t FilterLine3Tap(const uint8_t*, uint8_t*, int32_t) override { return 0; }
    int32_t ResampleLine8Q13(const uint8_t*, uint8_t*, int32_t, const FilterDescriptor*, int32_t) override { return 0; }
    int32_t ResampleLine8Q11(const uint8_t*, uint8_t*, int32_t, const FilterDescriptor*, int32_t) override { return 0; }
    int32_t ResampleLine8Q9(const uint8_t*, uint8_t*, int32_t, const FilterDescriptor*, int32_t) override { return 0; }
    int32_t DecimateChroma2(const uint8_t*, uint8_t*, int32_t) override { return 0; }
    int32_t InterpolateChroma2(const uint8_t*, uint8_t*, int32_t) override { return 0; }

    // Shifts samples into the tap register while the phase is at least S (the input pointer
    // stops at the line's last sample). Answers 0.
    int32_t ShiftTaps(uint16_t* taps, int32_t tapCount, int32_t phaseCount, int32_t* phase, int32_t* remaining,
                      const uint8_t** input, int32_t step);
};

class COptiDraftPolyLine : public CBaseDraftPolyLine {
public:
    COptiDraftPolyLine() = default;
    ~COptiDraftPolyLine() override = default;

    // SSE2 Draft with the filter fixed by filterKind (1, 3: 3 to 4; others 2 to 3) and
    // scaleFactor (2: 720 / 640 luma samples a line, others half that); 3 when srcWidth is
    // below that width.
    int32_t Process(void* source, void* destination, CDCTOutputFormatter* sink, ResampleRegion* region) override;
    // 3-to-2 decimator: mode 1 filters 1441 source bytes into 960 outputs, other modes every
    // second byte of them into 480. 0; 1 for a null pointer.
    int32_t FilterLine3Tap(const uint8_t* source, uint8_t* dest, int32_t mode) override;
};

class CBaseQualityPolyLine : public CResampler {
public:
    CBaseQualityPolyLine() = default;
    ~CBaseQualityPolyLine() override = default;

    // Sink path (outputMode 1): up-filters every line into workLine and hands it to the sink
    // at its field-placed destination line; planar path: down-filters into `destination`.
    int32_t Process(void* source, void* destination, CDCTOutputFormatter* sink, ResampleRegion* region) override;
    int32_t FilterLine8(uint16_t*, int32_t, int32_t, int32_t*, int32_t*, int32_t, const uint8_t**, uint8_t**, int32_t,
                        const int16_t*, int32_t, int32_t*) override {
        return 0;
    }
    int32_t FilterLine3Tap(const uint8_t*, uint8_t*, int32_t) override { return 0; }

    // Line operations: 0; 1 for a null pointer; 3 (nothing written, the source left as it
    // was) for an invalid descriptor, an empty line, a padded line beyond padBuffer or a
    // scratch line that cannot be had.
    //
    // Conditions the source in place (offset removed when inputOffset is 1, limited, rounded
    // to a multiple of 4), filters, and offsets the first dstWidth (/ 2) outputs to 4..1016.
    int32_t ResampleLineToUnsigned(int16_t* source, int16_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                                   int32_t kind) override;
    // 8-bit line as 4u - 512 through the filter, bytes 1..254 out (scratch line per call).
    int32_t ResampleLine8Signed(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                const FilterDescriptor* filter, int32_t kind) override;
    // As ResampleLineToUnsigned without the offsets: outputs -508..507.
    int32_t ResampleLineSigned(int16_t* source, int16_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                               int32_t kind) override;
    // 8-bit line as clamp(4u - 512) through a Q11 filter, bytes clamp(round13) + 128 out.
    int32_t ResampleLine8Q13(const uint8_t* source, uint8_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                             int32_t kind) override;
    // 8-bit line through a Q11 filter, bytes (acc + 1024) >> 11 out.
    int32_t ResampleLine8Q11(const uint8_t* source, uint8_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                             int32_t kind) override;
    // Zero-stuffed 8-bit line through a stuffed Q9 filter (Up1to4Filter; scratch per call).
    int32_t ResampleLine8Q9(const uint8_t* source, uint8_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                            int32_t kind) override;
    // Fixed 7-tap 2:1 decimation ((n + 1) / 2 outputs) and 1:2 interpolation (2n outputs).
    int32_t DecimateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) override;
    int32_t InterpolateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) override;
};

class COptQualityPolyLine : public CBaseQualityPolyLine {
public:
    COptQualityPolyLine() = default;
    ~COptQualityPolyLine() override = default;

    // SSE2 forms. A kind (or descriptor) without a vector set runs the portable body with
    // the given descriptor.
    int32_t Process(void* source, void* destination, CDCTOutputFormatter* sink, ResampleRegion* region) override;
    // Kinds 1, 3 (Up3to4Filter) and 2 (Up2to3Filter): n / inputStep groups; the clamp and
    // offset apply to each produced sample.
    int32_t ResampleLineToUnsigned(int16_t* source, int16_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                                   int32_t kind) override;
    // Kinds 1, 3: Up3to4Filter, eight outputs per six inputs (n / 6 blocks).
    int32_t ResampleLine8Signed(const uint8_t* source, uint8_t* dest, int32_t planeCode,
                                const FilterDescriptor* filter, int32_t kind) override;
    // Kinds 1, 3 (Down4to3Filter) and 2 (Down3to2Filter): n / inputStep groups.
    int32_t ResampleLineSigned(int16_t* source, int16_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                               int32_t kind) override;
    // Kinds 1, 3: Down4to3Filter over the line converted into workLine; the windows that
    // reach past either end take their samples as 4u - 512 without the limit.
    int32_t ResampleLine8Q13(const uint8_t* source, uint8_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                             int32_t kind) override;
    // Down4to1Filter, any length.
    int32_t ResampleLine8Q11(const uint8_t* source, uint8_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                             int32_t kind) override;
    // Up1to4Filter in compact form on the unstuffed line (no scratch), any length.
    int32_t ResampleLine8Q9(const uint8_t* source, uint8_t* dest, int32_t planeCode, const FilterDescriptor* filter,
                            int32_t kind) override;
    int32_t DecimateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) override;
    int32_t InterpolateChroma2(const uint8_t* source, uint8_t* dest, int32_t planeCode) override;
};

// New resampler owned by the caller: usePortableCode nonzero gives the portable classes,
// zero the SSE2 ones; quality selector 1 a Quality class, any other value a Draft class.
// Null for null options; ordinary new (raises on exhausted memory).
CResampler* CreateResampler(const FormatterOptions* options, int32_t qualitySelector);

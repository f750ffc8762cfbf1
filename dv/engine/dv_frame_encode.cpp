// Whole-frame encoding: template copy, optional 4:1:1 chroma pre-filter, segment loop.
#include <algorithm>
#include <cstring>

#include "dv/engine/dv_codec_engine.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/segment/video_segment.h"
#include "formatters/formatter.h"
#include "formatters/yuv8_input.h"

namespace {

// Bytes of one raster line that the fetch reads from an 8-bit 4:2:2 raster.
constexpr int32_t kPackedLineBytes = 1440;

}  // namespace

DVStatus DVCodecEngine::EncodeFrame(uint8_t* difFrame, const uint8_t* raster) {
    uint32_t blockClassHints[30];
    std::memset(blockClassHints, 0, sizeof blockClassHints);

    if ((reinterpret_cast<uintptr_t>(raster) & 15u) != 0) return Record(kDVErrInputUnaligned);
    if (!dvTablesBuilt) return Record(kDVErrNotInitialized);
    if (!isOpen) return Record(kDVErrNotInitialized);
    if (difFrame == nullptr || raster == nullptr) return Record(kDVErrMemoryAllocation);
    // The process-wide tables may have been rebuilt since the geometry was set.
    encodeLocations = GetMacroblockLocationTable(encodeTableId);
    if (inputFormatter == nullptr || !VariantReady() || (encodeRate != 1 && encodeRate != 2) ||
        encodeLocations == nullptr) {
        return Record(kDVErrNotInitialized);
    }
    // With the fields stored apart the fetch steps frame rows by half the row bytes (frame
    // row y lies y / 2 rows into its field): odd row bytes cannot be stepped so.
    const uint32_t fieldOrder = pixelFormat->bufferFieldOrder;
    if (!RowBytesFit(encodeRowBytes) || ((fieldOrder == 4 || fieldOrder == 8) && encodeRowBytes % 2 != 0)) {
        return Record(kDVErrInvalidRowBytes);
    }

    formatterInfo.inputRowBytes = encodeRowBytes;
    formatterInfo.interFieldGap = encodeInterFieldGap;
    formatterInfo.outputRowBytes = 0;
    inputFormatter->Initialize(&formatterInfo);

    if (segmentCoder->rateCode != encodeRate) segmentCoder->SetRateMode(encodeRate);

    const uint32_t key[3] = {videoSystem, static_cast<uint32_t>(encodeSampling),
                             static_cast<uint32_t>(encodeRate)};
    if (templateFrame == nullptr || templateKey[0] != key[0] || templateKey[1] != key[1] ||
        templateKey[2] != key[2]) {
        const DVStatus built = BuildTemplateFrame();
        if (built != kDVOk) return built;
    }
    std::memcpy(difFrame, templateFrame, templateKey[3]);

    segmentCoder->ResetStatistics();
    const int32_t blocksPerMacroblock = encodeLumaBlocks > 2 ? 6 : 4;

    // 4:1:1 from 8-bit YCbCr: the chroma is low-passed, either by the SIMD formatter as the
    // SIMD fetch reads it, or into the engine's private copy of the raster, laid out like the
    // caller's (row bytes, fields, gap), which the fetch then reads.
    const DispatchTable& table = GetDispatchTable();
    const uint8_t* source = raster;
    const RasterFormatRecord& w = *pixelFormat;
    bool filterAsRead = false;
    if (PrefilterApplies()) {
        const int32_t lineCount =
            std::min<int64_t>(static_cast<int64_t>(compInfo->height) * compInfo->fieldCount, height);
        // Line y of the frame lies at (y / 2) x step + (y mod 2) x second-field offset, as the
        // kernel context places the lines of a macroblock.
        const ptrdiff_t step = static_cast<ptrdiff_t>(kernelContext->encPitch);
        const ptrdiff_t field2 = KernelOffset(kernelContext->encField2Offset);
        // Filtering as the formatter reads gives the copy's bytes where no two lines share a
        // byte (the copy's lines then hold the filter of their own bytes): field 2's lines
        // between those of field 1, or all after them.
        const ptrdiff_t firstFieldEnd = ((lineCount + 1) / 2 - 1) * step + kPackedLineBytes;
        const bool linesApart = step >= kPackedLineBytes && step < (ptrdiff_t{1} << 20) && field2 < (ptrdiff_t{1} << 30) &&
                                ((field2 >= kPackedLineBytes && field2 <= step - kPackedLineBytes) || field2 >= firstFieldEnd);
        filterAsRead = lineCount == height && linesApart && table.FetchAndForwardDCT == FetchAndForwardDCT_SSE2 &&
                       dynamic_cast<const COptDCTInputFormatter_YUV_UCHAR*>(inputFormatter) != nullptr;
        if (!filterAsRead && lineCount > 0 && step > 0 && field2 >= 0) {
            const ptrdiff_t last = std::max<ptrdiff_t>(
                ((lineCount - 1) >> 1) * step + ((lineCount - 1) & 1) * field2,
                lineCount >= 2 ? ((lineCount - 2) >> 1) * step + field2 : 0);
            if (!GrowPrefilterBuffer(static_cast<size_t>(last) + kPackedLineBytes)) {
                return Record(kDVErrMemoryAllocation);
            }
            const int32_t chromaInOddBytes = w.colorComponentOrder != 2 ? 1 : 0;
            for (int32_t y = 0; y < lineCount; ++y) {
                const ptrdiff_t offset = (y >> 1) * step + (y & 1) * field2;
                PrefilterChroma(raster + offset, prefilterBuffer + offset, 1, kPackedLineBytes,
                                kPackedLineBytes, chromaInOddBytes);
            }
            source = prefilterBuffer;
        }
    }

    uint32_t dctModes[30];
    uint32_t bigCoefficientCounts[60];
    uint32_t blockActivities[30];
    uint8_t bigCoefficientFlags[32];
    uint32_t bigCoefficientMask = 0;
    // Filled by the fetch for every segment; cleared once so that no byte is ever undefined.
    std::memset(dctModes, 0, sizeof dctModes);
    std::memset(bigCoefficientCounts, 0, sizeof bigCoefficientCounts);
    std::memset(blockActivities, 0, sizeof blockActivities);
    std::memset(bigCoefficientFlags, 0, sizeof bigCoefficientFlags);
    int16_t* coefficients = reinterpret_cast<int16_t*>(workBuffer);
    const MacroblockLocation* locations = encodeLocations;
    // The fetch reads the next segment's locations for its read hints, and the line length of
    // the filter as read; the context keeps them only while the loop runs.
    struct ClearFetchHints {
        KernelContext* c;
        ~ClearFetchHints() {
            c->encNextLocations = nullptr;
            c->encPrefilterPairs = 0;
        }
    } clearFetchHints{kernelContext};
    kernelContext->encPrefilterPairs = filterAsRead ? kPackedLineBytes / 4 : 0;
    // The fetch hints every later macroblock ahead of itself.
    for (int32_t m = 0; m < kFetchHintAhead; ++m) {
        PrefetchMacroblockFetch(source, *kernelContext, locations[m], encodeOriginPitch, encodePixelShift);
    }
    for (int32_t s = 0; s < encodeSequences * 27; ++s, locations += 5) {
        bigCoefficientMask = 0;
        kernelContext->encNextLocations = s + 1 < encodeSequences * 27 ? locations + 5 : nullptr;
        const int32_t fetched = table.FetchAndForwardDCT(
            source, kernelContext, locations, coefficients, dctModes, bigCoefficientCounts,
            blockActivities, encodeOriginPitch, encodePixelShift, blocksPerMacroblock,
            bigCoefficientFlags, 0, inputFormatter, blockClassHints, &bigCoefficientMask);
        // A refused macroblock would be coded from stale blocks: the frame fails instead.
        if (FormatterRefused(fetched)) return Record(FormatterFailureStatus(fetched));
        const DVStatus r = segmentCoder->EncodeSegment(
            difFrame + SegmentOffsetTable[s / 27][s % 27], coefficients, dctModes,
            segmentBitBudget, bigCoefficientCounts,
            reinterpret_cast<const int32_t*>(blockActivities), s, blockClassHints,
            bigCoefficientMask);
        if (r != kDVOk) return Record(r);
    }
    return Record(kDVOk);
}

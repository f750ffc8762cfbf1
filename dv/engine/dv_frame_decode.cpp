// Whole-frame decoding: variant detection, DIF block-ID check, variant switch, segment loop,
// the planar 4:1:1 path with its line output, chroma interpolation and filter.
#include <algorithm>
#include <bit>
#include <cstring>

#include "dv/engine/dv_codec_engine.h"
#include "dv/kernels/coefficient_clear.h"
#include "dv/kernels/kernel_context.h"
#include "dv/kernels/kernels.h"
#include "dv/kernels/planar411.h"
#include "dv/segment/segment_decode_working.h"
#include "dv/segment/video_segment.h"
#include "formatters/formatter.h"

namespace {

constexpr int32_t kSequenceBytes = 12000;
constexpr int32_t kPlanarWidth = 720;
constexpr int32_t kPlanarChromaPitch = 192;
constexpr int32_t kInterpolatedPitch = 368;

// DIF sequences of a frame of the rate on the system, as the variant switch sets them.
int32_t SequencesOf(uint32_t system, int32_t rate) {
    const int32_t perChannel = system == 2 ? 12 : 10;
    return rate == 2 ? perChannel : 2 * perChannel;
}

// The ID bytes of the DIF block at `blk` (ID0's SCT bits, ID1, ID2) as a word: SCT bits in
// bits 5-7, ID1 in 8-15, ID2 in 16-23.
inline uint32_t IdWord(const uint8_t* blk) {
    static_assert(std::endian::native == std::endian::little);
    uint32_t w;
    std::memcpy(&w, blk, 4);  // byte 3 lies in the same 80-byte block
    return w & 0x00FFFFE0u;
}

// ID check of n DIF sequences from `frame` on, all of channel `fsc` (FSC bit): header,
// subcode, VAUX and video blocks; the audio blocks are not tested. The differences of a
// sequence's blocks are gathered and tested once.
bool IdsMatch(const uint8_t* frame, int32_t n, int32_t fsc) {
    for (int32_t s = 0; s < n; ++s) {
        const uint8_t* seq = frame + static_cast<ptrdiff_t>(s) * kSequenceBytes;
        const uint32_t id1 = static_cast<uint8_t>(s * 16 + 7 + fsc * 8);
        uint32_t differ = 0;
        auto check = [&](int32_t b, uint32_t sct, uint32_t dbn) {
            differ |= IdWord(seq + b * 80) ^ (sct | id1 << 8 | dbn << 16);
        };
        check(0, 0x00, 0);
        for (uint32_t k = 0; k < 2; ++k) check(1 + k, 0x20, k);
        for (uint32_t k = 0; k < 3; ++k) check(3 + k, 0x40, k);
        for (int32_t g = 0; g < 9; ++g) {
            for (int32_t k = 0; k < 15; ++k) check(7 + 16 * g + k, 0x80, static_cast<uint32_t>(15 * g + k));
        }
        if (differ != 0) return false;
    }
    return true;
}

}  // namespace

DVStatus DVCodecEngine::DecodeFrame(const uint8_t* difFrame, uint8_t* raster,
                                    uint32_t compressedBytes) {
    if (!dvTablesBuilt) return Record(kDVErrNotInitialized);
    status = kDVOk;
    if (!isOpen) return Record(kDVErrNotInitialized);
    if (difFrame == nullptr || raster == nullptr) return Record(kDVErrMemoryAllocation);
    // The process-wide tables may have been rebuilt since the geometry was set.
    decodeLocations = GetMacroblockLocationTable(decodeTableId);
    if (outputFormatter == nullptr || !VariantReady() || (decodeRate != 1 && decodeRate != 2) ||
        decodeLocations == nullptr) {
        return Record(kDVErrNotInitialized);
    }
    if (!RowBytesFit(decodeRowBytes)) return Record(kDVErrInvalidRowBytes);
    if (compressedBytes != 0 && compressedBytes < 452) return Record(kDVErrInvalidVideoHeader);

    const RasterFormatRecord& w = *pixelFormat;

    // Variant of the frame: 50 Mb/s from the VS pack's STYPE, else 4:1:1 / 4:2:0 from APT.
    int32_t rate = 2;
    int32_t sampling = 0;
    bool unknownApt = false;
    if ((difFrame[451] & 0x1F) == 4) {
        rate = 1;
        sampling = 2;
    } else {
        const int32_t apt = difFrame[4] & 7;
        if (apt == 0) {
            sampling = videoSystem == 1 ? 8 : 4;
        } else if (apt == 1) {
            sampling = 8;
        } else {
            unknownApt = true;
        }
    }
    const bool doSwitch =
        !unknownApt && (rate != decodeRate || (videoSystem == 2 && rate == 2 && decodeRate == 2 &&
                                               sampling != decodeSampling));
    // Sampling the frame decodes with after the switch.
    int32_t newSampling = decodeSampling;
    if (doSwitch) newSampling = rate == 1 ? 2 : (videoSystem == 2 ? (sampling == 4 ? 4 : 8) : 8);

    // The ID check walks the current geometry's sequences (for a 50 Mb/s frame half of them in
    // each channel); the segment loop the switched one's.
    const int32_t idSequences = rate == 1 ? (decodeSequences / 2) * 2 : decodeSequences;
    const int32_t loopSequences = doSwitch ? SequencesOf(videoSystem, rate) : decodeSequences;
    if (compressedBytes != 0) {
        const int64_t needed =
            static_cast<int64_t>(std::max(idSequences, loopSequences)) * kSequenceBytes;
        if (static_cast<int64_t>(compressedBytes) < needed) return Record(kDVErrInvalidVideoHeader);
    }
    if (rate == 2) {
        if (!IdsMatch(difFrame, decodeSequences, 0)) return Record(kDVErrInvalidVideoHeader);
    } else {
        const int32_t n = decodeSequences / 2;
        if (!IdsMatch(difFrame, n, 0) ||
            !IdsMatch(difFrame + static_cast<ptrdiff_t>(n) * kSequenceBytes, n, 1)) {
            return Record(kDVErrInvalidVideoHeader);
        }
    }
    if (unknownApt) return Record(kDVErrColorSpaceFromHeader);
    // The 16-bit RGB layouts (16-bit, 10-in-16, 2.14) have no reduced-size store: refused
    // before anything is written.
    if (w.colorSpace == 2 && w.resolution != 1 &&
        (w.componentType == 16 || w.componentType == 4 || w.componentType == 8)) {
        return Record(kDVErrNotSupported);
    }

    const bool planar =
        chromaFilter && newSampling == 8 &&
        ((w.colorSpace == 2 && w.componentType != 16) ||
         ((w.colorSpace == 4 || w.colorSpace == 8) && w.componentType != 1));
    const bool planarStore = planar && w.resolution == 1;

    // All checks passed: switch, then layout and kernel context, formatter.
    if (doSwitch) ApplyDecodeVariant(rate, sampling);

    uint8_t* rasterStart = raster;
    int32_t gap = decodeInterFieldGap;
    bool relayout = doSwitch;
    if (w.componentType == 64 && !planar) {
        // The plane of 2-bit low parts comes first (per field when the fields are stored apart).
        const int32_t rowBytes = decodeRowBytes ? decodeRowBytes : width << decodePixelShift;
        const int32_t q = static_cast<int32_t>((static_cast<int64_t>(rowBytes) * height) / 4);
        if (w.bufferFieldOrder == 1) {
            rasterStart += q;
        } else {
            gap = static_cast<int32_t>(int64_t{gap} + q / 2);
            rasterStart += q / 2;
            relayout = true;
        }
    }
    if (relayout) {
        UpdateDecodeLayoutWithGap(gap);
        InitDecodeContext(gap);
    }

    formatterInfo.inputRowBytes = 0;
    formatterInfo.outputRowBytes = decodeRowBytes;
    formatterInfo.interFieldGap = decodeInterFieldGap;
    // Lines are 4:2:2 only where the planar store runs; reduced sizes keep 4:1:1 blocks.
    formatterInfo.samplingCode = planarStore ? 1 : SamplingCodeOfDecode();
    outputFormatter->Initialize(&formatterInfo);

    if (segmentCoder->rateCode != decodeRate) segmentCoder->SetRateMode(decodeRate);

    const uint32_t planarLines = static_cast<uint32_t>(height);
    uint8_t* lumaPlane = frameBuffer;
    uint8_t* cbPlane = frameBuffer + kPlanarWidth * planarLines;
    uint8_t* crPlane = cbPlane + kPlanarChromaPitch * planarLines;

    const DispatchTable& table = GetDispatchTable();
    const int32_t blocksPerMacroblock = decodeLumaBlocks > 2 ? 6 : 4;
    const bool v210 = w.componentType == 1024;
    uint32_t dctMask = 0;
    BlockPlacementRecord record;
    int16_t* coefficients = reinterpret_cast<int16_t*>(workBuffer);
    const MacroblockLocation* location = decodeLocations;
    // The origin lines are a power of two (field and size divisors): the quotient by a shift,
    // truncated toward zero as the division is, without a division per macroblock.
    const ptrdiff_t originLines = decodeOriginLines;
    const bool originByRowBytes = decodeRowBytes != 0 && originLines > 0;
    const bool originShifts = originByRowBytes && (originLines & (originLines - 1)) == 0;
    const int originShift = originShifts ? __builtin_ctzll(static_cast<unsigned long long>(originLines)) : 0;
    auto originRow = [&](uint32_t y) -> ptrdiff_t {
        if (!originByRowBytes) return static_cast<ptrdiff_t>(y) * decodeOriginPitch;
        const ptrdiff_t bytes = static_cast<ptrdiff_t>(y) * decodeRowBytes;
        if (!originShifts) return bytes / originLines;
        return bytes >= 0 ? bytes >> originShift : -((-bytes) >> originShift);
    };
    const bool prefetchLines = !planarStore && !v210 && w.resolution == 1;
    // Where the transform has a form that zeroes what it reads and transforms every block the
    // segment decoder writes, the buffer is cleared in full only before the first segment:
    // after that each segment's transforms leave it all zero.
    const InverseDCTAndStoreRoutine clearingRoutine = planarStore ? nullptr : ClearingFormOf(decodeRoutine);
    const bool transformClears = clearingRoutine != nullptr &&
                                 kernelContext->decLastBlock + 1 == blocksPerMacroblock &&
                                 coefficientBytes == 640 * blocksPerMacroblock;
    // Where the fast decoder feeds a clearing transform, it writes the transform's working
    // layout, whose rows the transform loads without reordering the scan.
    const DVVideoSegment_Intel* workingDecoder = transformClears ? WorkingLayoutDecoderOf(segmentCoder) : nullptr;
    const InverseDCTAndStoreRoutine workingRoutine =
        workingDecoder != nullptr ? WorkingLayoutClearingFormOf(decodeRoutine) : nullptr;
    if (workingRoutine == nullptr) workingDecoder = nullptr;
    const InverseDCTAndStoreRoutine routine =
        workingRoutine != nullptr ? workingRoutine : (transformClears ? clearingRoutine : decodeRoutine);
    // Origin row and raster offset of a macroblock.
    struct Place {
        ptrdiff_t row = 0, offset = 0;
    };
    auto placeOf = [&](const MacroblockLocation& loc) {
        const ptrdiff_t row = originRow(loc.y);
        return Place{row, row + (static_cast<ptrdiff_t>(loc.x >> decodeResolutionShift) << decodePixelShift)};
    };
    // The raster lines of a macroblock are brought in a segment before the formatter stores
    // to them (it would otherwise wait on each line): the first segment's before it is
    // decoded, the next segment's macroblock m after macroblock m of this one is stored, so
    // that the hints are spread over the segment's transforms.
    // The hints stay behind the out-of-line PrefetchMacroblockLines: GCC takes a function made
    // of loads and hints only for one without effects and drops the calls of an in-line copy.
    auto hintLines = [&](const MacroblockLocation& loc, ptrdiff_t offset) {
        PrefetchMacroblockLines(reinterpret_cast<uintptr_t>(rasterStart + offset), kernelContext->decLineOffsets,
                                kernelContext->dec422 != 0, kernelContext->dec411 != 0, loc, decodePixelShift);
    };
    const int32_t segments = decodeSequences * 27;
    Place places[5];
    for (int32_t m = 0; m < 5 && segments > 0; ++m) {
        places[m] = placeOf(location[m]);
        if (prefetchLines) hintLines(location[m], places[m].offset);
    }
    for (int32_t s = 0; s < segments; ++s) {
        const uint8_t* segment = difFrame + SegmentOffsetTable[s / 27][s % 27];
        const bool nextSegment = s + 1 < segments;
        // A count of 0 only brings in the segment's bytes.
        table.ZeroFill(workBuffer, s == 0 || !transformClears ? static_cast<uint32_t>(coefficientBytes) : 0u,
                       segment);
        const DVStatus r =
            workingDecoder != nullptr
                ? DecodeSegmentInWorkingLayout(*workingDecoder, segment, coefficients, &dctMask, decodeSegmentFlag)
                : segmentCoder->DecodeSegment(segment, coefficients, &dctMask, decodeSegmentFlag);
        if (r != kDVOk) return Record(r);
        for (int32_t m = 0; m < 5; ++m, ++location) {
            const MacroblockLocation& loc = *location;
            record = BlockPlacementRecord{};
            record.partialRow = 0;
            record.fieldStructured = 0;
            record.edgeFlag = loc.edge;
            record.wideFlag = (decodeSampling == 8 && loc.edge == 0) ? 1 : 0;
            // The origin row from the row bytes themselves: a pitch rounded down from row bytes
            // that the skipped lines do not divide would drift the macroblocks down the raster.
            const ptrdiff_t row = places[m].row;
            const ptrdiff_t offset = places[m].offset;
            if (v210) {
                const uint32_t group = decodeSampling == 8 ? 96 : 48;
                const uint32_t groupBytes = decodeSampling == 8 ? 256 : 128;
                const uint32_t inGroup = loc.x % group;
                uint32_t inGroupBytes = ((inGroup * 16) / 6) & ~3u;
                uint32_t bitOffset = ((2 * inGroup) % 3) * 10;
                if (decodeSampling == 8 && loc.edge) {
                    inGroupBytes = 84;
                    bitOffset = 20;
                }
                record.planePointers[BlockPlacementRecord::kBlockPlane] =
                    rasterStart + row +
                    (loc.x / group) * groupBytes + inGroupBytes;
                record.v210Phase = bitOffset;
            } else {
                record.planePointers[BlockPlacementRecord::kBlockPlane] = rasterStart + offset;
                record.v210Phase = 0;
            }
            record.planePointers[BlockPlacementRecord::kLowBitsPlane] = raster + offset / 4;
            int16_t* mb = coefficients + m * blocksPerMacroblock * 64;
            if (planarStore) {
                InverseDCTAndStorePlanar411_MMX(mb, kernelContext, frameBuffer, dctMask, &loc,
                                                outputFormatter, &record,
                                                kPlanarWidth, planarLines, 1);
            } else {
                const int32_t stored = routine(
                    mb, kernelContext, record.planePointers[BlockPlacementRecord::kBlockPlane],
                    dctMask, static_cast<int64_t>(loc.edge), outputFormatter, &record);
                // A refused macroblock is not in the raster: the frame fails.
                if (FormatterRefused(stored)) {
                    table.StoreFence();
                    return Record(FormatterFailureStatus(stored));
                }
            }
            dctMask >>= blocksPerMacroblock;
            // places[m] was read at the top of this macroblock: it now takes the next segment's.
            if (nextSegment) {
                places[m] = placeOf(location[5]);
                if (prefetchLines) hintLines(location[5], places[m].offset);
            }
        }
    }

    if (chromaFilter && w.resolution == 1) {
        if (w.componentType == 16 && w.colorSpace == 2) {
            decodeChromaFilterOn = 0;
            table.StoreFence();
            return Record(kDVOk);
        }
        if (decodeSampling == 8) {
            if (!planar) {
                InterpolateRasterLines(rasterStart);
            } else {
                uint8_t* cbWide = frameBuffer + 2 * kPlanarWidth * planarLines;
                uint8_t* crWide = cbWide + kInterpolatedPitch * planarLines;
                InterpolateChromaPlane(cbPlane, cbWide, static_cast<int32_t>(planarLines),
                                       kPlanarWidth);
                InterpolateChromaPlane(crPlane, crWide, static_cast<int32_t>(planarLines),
                                       kPlanarWidth);
                const int32_t written = PlanarLineOutput(raster, lumaPlane, cbWide, crWide, &record);
                if (FormatterRefused(written)) {
                    table.StoreFence();
                    return Record(FormatterFailureStatus(written));
                }
            }
        }
    }

    // No raster chroma filter for V210, 16-bit RGB, the 10-bit-in-16 layouts (YCbCr and RGB)
    // and floats: the filter's 16-bit arithmetic is that of signed 2.14 samples (on floats it
    // would average their 16-bit halves).
    if (w.componentType == 1024 || w.componentType == 16 || w.componentType == 4 || w.componentType == 32) {
        decodeChromaFilterOn = 0;
    } else if (decodeChromaFilterOn) {
        table.ChromaFilter(kernelContext, rasterStart);
    }
    table.StoreFence();
    return Record(kDVOk);
}

uint32_t DVCodecEngine::SamplingCodeOfDecode() const {
    switch (decodeSampling) {
        case 8: return 32;
        case 4: return 8;
        case 2: return 1;
        default: return formatterInfo.samplingCode;
    }
}

void DVCodecEngine::InterpolateRasterLines(uint8_t* rasterStart) {
    const RasterFormatRecord& w = *pixelFormat;
    const int32_t lineBytes = 2 * static_cast<int32_t>(compInfo->width);
    if (lineBytes <= 0 || lineBytes > 1440) return;
    const int32_t chromaInOddBytes = w.colorComponentOrder != 2 ? 1 : 0;
    const int32_t frameLines = std::min<int64_t>(
        static_cast<int64_t>(compInfo->height) * compInfo->fieldCount, height);
    const ptrdiff_t rowBytes = decodeRowBytes ? decodeRowBytes : 1440;
    switch (w.bufferFieldOrder) {
        case 4:
        case 8: {
            // Two stored fields; the second from the kernel context's field offset.
            const ptrdiff_t field2 = KernelOffset(kernelContext->decLineOffsets[1]);
            const int32_t fieldLines = frameLines / 2;
            InterpolateChromaInRaster(rasterStart, fieldLines, lineBytes, rowBytes,
                                      chromaInOddBytes);
            InterpolateChromaInRaster(rasterStart + field2, frameLines - fieldLines, lineBytes,
                                      rowBytes, chromaInOddBytes);
            break;
        }
        case 16:
        case 32:
            // A single stored field.
            InterpolateChromaInRaster(rasterStart, frameLines / 2, lineBytes, rowBytes,
                                      chromaInOddBytes);
            break;
        default:
            InterpolateChromaInRaster(rasterStart, frameLines, lineBytes, rowBytes,
                                      chromaInOddBytes);
            break;
    }
}

int32_t DVCodecEngine::PlanarLineOutput(uint8_t* raster, const uint8_t* lumaPlane,
                                        const uint8_t* cbWide, const uint8_t* crWide,
                                        BlockPlacementRecord* record) {
    const RasterFormatRecord& w = *pixelFormat;
    const int32_t lines = height;
    const uint32_t fieldOrder = w.bufferFieldOrder;
    const bool twoFields = fieldOrder == 4 || fieldOrder == 8;
    // The first refusal is kept; the lines after it are not written.
    FormatterResult refused = kFormatterOk;
    auto line = [&](int32_t y, uint8_t* dest) {
        if (refused != kFormatterOk) return;
        const FormatterResult r = outputFormatter->FormatLines(
            lumaPlane + static_cast<ptrdiff_t>(y) * kPlanarWidth,
            cbWide + static_cast<ptrdiff_t>(y) * kInterpolatedPitch,
            crWide + static_cast<ptrdiff_t>(y) * kInterpolatedPitch, dest, 0, 1, record);
        if (FormatterRefused(r)) refused = r;
    };
    // Frame lines of the first and of the second stored field.
    const int32_t firstParity = fieldOrder == 8 ? 1 : 0;

    if (w.componentType == 64) {
        const ptrdiff_t rowBytes = decodeRowBytes ? decodeRowBytes : 1440;
        const ptrdiff_t lowBits = (rowBytes * lines) / 4;
        // Line k of a stored field whose low-bit plane starts at `low` (its 8-bit plane
        // `planeBytes` after it): the 8-bit line k rows on, its low bits a quarter of that on.
        auto planeLine = [&](uint8_t* low, ptrdiff_t planeBytes, int32_t k, int32_t frameLine) {
            const ptrdiff_t offset = k * rowBytes;
            record->planePointers[BlockPlacementRecord::kLowBitsPlane] = low + offset / 4;
            record->planePointers[BlockPlacementRecord::kBlockPlane] = low + planeBytes + offset;
            line(frameLine, raster);
        };
        const int32_t half = lines / 2;
        if (twoFields) {
            // Each field: its low-bit plane, then its 8-bit lines.
            for (int32_t k = 0; k < half; ++k) planeLine(raster, lowBits / 2, k, 2 * k + firstParity);
            uint8_t* field2 = raster + lowBits / 2 + half * rowBytes + decodeInterFieldGap;
            for (int32_t k = 0; k < lines - half; ++k) planeLine(field2, lowBits / 2, k, 2 * k + (1 - firstParity));
        } else {
            // One frame: its low-bit plane, then its 8-bit lines, one after the other (the
            // block writers' frame lines).
            for (int32_t y = 0; y < lines; ++y) planeLine(raster, lowBits, y, y);
        }
        return refused;
    }

    // Packed line of 720 pixels: 2 bytes a pixel for 8-bit YCbCr, twice that for 8-bit RGB and
    // the 16-bit YCbCr layouts, four times for float and the 16-bit RGB layouts; V210 in
    // whole 48-pixel groups.
    ptrdiff_t packedStep = static_cast<ptrdiff_t>(kPlanarWidth) << decodePixelShift;
    if (w.componentType == 1024) packedStep = 1920;
    const ptrdiff_t step = decodeRowBytes ? decodeRowBytes : packedStep;
    if (w.componentType == 1024) record->v210Phase = 0;
    if (twoFields) {
        const ptrdiff_t field2 = KernelOffset(kernelContext->decLineOffsets[1]);
        const int32_t half = lines / 2;
        for (int32_t k = 0; k < half; ++k) line(2 * k + firstParity, raster + k * step);
        for (int32_t k = 0; k < lines - half; ++k) {
            line(2 * k + (1 - firstParity), raster + field2 + k * step);
        }
    } else {
        for (int32_t y = 0; y < lines; ++y) line(y, raster + y * step);
    }
    return refused;
}

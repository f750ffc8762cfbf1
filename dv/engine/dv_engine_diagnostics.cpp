// Single-segment decode for callers outside the frame driver, and the engine's diagnostic
// routines (template build, format probe, debugger print, block-position dump).
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "dv/engine/dif_frame_builder.h"
#include "dv/engine/dv_codec_engine.h"
#include "dv/kernels/kernel_context.h"
#include "dv/segment/video_segment.h"
#include "platform/winkernel.h"

// Unpacks one segment's DCT coefficients and hands them over untransformed, next to helpers that
// build a template for the encode variant, probe a frame's variant, print to the debugger and list
// block positions. The segment decode runs the probe first; a frame of another variant switches
// the engine's decode fields and kernel context, and the switch stays in force for later calls.
// Coefficients pass through the engine's shared work buffer, so calls on one engine must not
// overlap. The routines that return a DVStatus also record it in the engine.
DVStatus DVCodecEngine::DecodeSegmentCoefficients(const uint8_t* difFrame, int32_t segmentIndex,
                                                  int16_t* coefficientsOut, uint32_t* dctMaskOut,
                                                  int32_t* blocksPerMacroblockOut) {
    if (!dvTablesBuilt || isOpen != 1) return Record(kDVErrNotInitialized);
    if (difFrame == nullptr) return Record(kDVErrMemoryAllocation);
    if (coefficientsOut == nullptr || dctMaskOut == nullptr || blocksPerMacroblockOut == nullptr) {
        return Record(kDVErrInvalidPointer);
    }
    decodeLocations = GetMacroblockLocationTable(decodeTableId);
    if (!VariantReady() || (decodeRate != 1 && decodeRate != 2) || decodeLocations == nullptr) {
        return Record(kDVErrNotInitialized);
    }
    int32_t rate = 0;
    int32_t sampling = 0;
    const DVStatus detected = DetectFrameFormat(difFrame, &rate, &sampling);
    // The probe has already recorded its failure, so the code is passed on as it is.
    if (detected != kDVOk) return detected;
    // Sampling is compared only for system 2 at rate 2, the one case where the probe can answer
    // either 4 or 8.
    if (rate != decodeRate ||
        (videoSystem == 2 && rate == 2 && decodeRate == 2 && sampling != decodeSampling)) {
        ApplyDecodeVariant(rate, sampling);
        InitDecodeContext(decodeInterFieldGap);
    }
    if (segmentCoder->rateCode != decodeRate) segmentCoder->SetRateMode(decodeRate);
    // The range is tested after the switch because decodeSequences depends on the variant: 10
    // sequences allow indexes 0 to 269. A bad index is also reported as a block count of -1.
    if (segmentIndex < 0 || segmentIndex >= decodeSequences * 27) {
        *blocksPerMacroblockOut = -1;
        return Record(kDVErrUnspecified);
    }
    *dctMaskOut = 0;
    *blocksPerMacroblockOut = decodeLumaBlocks + 2;
    const DispatchTable& table = GetDispatchTable();
    const uint8_t* segment =
        difFrame + SegmentOffsetTable[segmentIndex / 27][segmentIndex % 27];
    // No transform runs here to consume the coefficients, so the buffer is cleared on every call;
    // otherwise values of an earlier segment could reach the copy below.
    table.ZeroFill(workBuffer, static_cast<uint32_t>(coefficientBytes), segment);
    const DVStatus r = segmentCoder->DecodeSegment(
        segment, reinterpret_cast<int16_t*>(workBuffer), dctMaskOut, decodeSegmentFlag);
    if (r != kDVOk) return Record(r);
    table.StoreFence();
    const int32_t blocksPerMacroblock = decodeLumaBlocks > 2 ? 6 : 4;
    // Five macroblocks of 64-coefficient blocks: the caller's buffer must hold 1920 values at 6
    // blocks per macroblock, 1280 at 4.
    std::memcpy(coefficientsOut, workBuffer,
                static_cast<size_t>(blocksPerMacroblock) * 5 * 64 * sizeof(int16_t));
    return Record(kDVOk);
}

DVStatus DVCodecEngine::BuildTemplateFrame() {
    delete[] templateFrame;
    templateFrame = nullptr;
    DIFFrameBuilder* builder = new (std::nothrow) DIFFrameBuilder();
    if (builder == nullptr) return Record(kDVErrMemoryAllocation);
    // The flag mirrors what DetectFrameFormat reads back: system 2 with sampling 4 gives 0, with
    // sampling 8 gives 1, while system 1 at rate 2 stays 0.
    const uint8_t apt = (encodeRate == 1 || (videoSystem != 1 && encodeSampling == 8)) ? 1 : 0;
    const uint8_t fifty = encodeRate == 1 ? 1 : 0;
    templateFrame = builder->BuildFrame(static_cast<int32_t>(videoSystem), apt, fifty);
    delete builder;
    if (templateFrame == nullptr) return Record(kDVErrMemoryAllocation);
    // The key is written only once a frame exists, so it describes the variant the template was
    // built for.
    templateKey[0] = videoSystem;
    templateKey[1] = static_cast<uint32_t>(encodeSampling);
    templateKey[2] = static_cast<uint32_t>(encodeRate);
    templateKey[3] = static_cast<uint32_t>(DIFFrameBytes(videoSystem == 1 ? 1 : 2, fifty));
    return Record(kDVOk);
}

DVStatus DVCodecEngine::DetectFrameFormat(const uint8_t* difFrame, int32_t* rate,
                                          int32_t* sampling) {
    if (difFrame == nullptr || rate == nullptr || sampling == nullptr) {
        return Record(kDVErrInvalidPointer);
    }
    // Tested first because a match settles both rate and sampling; at least 452 bytes must be
    // readable.
    if ((difFrame[451] & 0x1F) == 4) {
        *rate = 1;
        *sampling = 2;
        return Record(kDVOk);
    }
    *rate = 2;
    switch (difFrame[4] & 7) {
        case 0:
            *sampling = videoSystem == 1 ? 8 : 4;
            return Record(kDVOk);
        case 1:
            *sampling = 8;
            return Record(kDVOk);
        default:
            *sampling = 0;
            return Record(kDVErrColorSpaceFromHeader);
    }
}

void DVCodecEngine::DebugPrint(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes args, so the second pass needs its own copy. Text beyond 511
    // characters is cut.
    va_copy(again, args);
    std::vsnprintf(text, sizeof text, format, args);
    OutputDebugStringA(text);
    std::vsnprintf(text, sizeof text, format, again);
    OutputDebugStringA(text);
    va_end(again);
    va_end(args);
}

void DVCodecEngine::DumpBlockPositions() {
    std::FILE* file = std::fopen("rowCol.txt", "w");
    if (file == nullptr) {
        std::printf("Error in opening the file rowCol.txt for writing");
        return;
    }
    MacroblockLocation* table = nullptr;
    // The table is allocated for this call and freed at the end, separate from the shared one
    // behind decodeLocations.
    if (BuildMacroblockLocationTable(videoSystem, static_cast<uint32_t>(decodeRate),
                                     static_cast<uint32_t>(decodeSampling), &table) != 0 ||
        table == nullptr) {
        std::fclose(file);
        return;
    }
    const int32_t sequences = videoSystem == 2 ? 12 : 10;  // channel 0
    const int32_t lumaBlocks = decodeRate == 2 ? 4 : 2;
    // Horizontal and vertical chroma divisors, which turn luma positions into chroma plane
    // positions.
    int32_t h = 2, v = 1;
    if (decodeSampling == 8) {
        h = 4;
        v = 1;
    } else if (decodeSampling == 4) {
        h = 2;
        v = 2;
    }
    int32_t n = 1;
    for (int32_t i = 0; i < sequences * 135; ++i) {
        const MacroblockLocation& loc = table[i];
        const int32_t x = static_cast<int32_t>(loc.x);
        const int32_t y = static_cast<int32_t>(loc.y);
        // Edge macroblocks stack their luma blocks two by two. With x 704, y 16 and sampling 8,
        // the one-based row and column pairs are 17 705, 17 713, 25 705 and 25 713, then 17 177
        // for both chroma blocks.
        if (loc.edge) {
            for (int32_t k = 0; k < 4; ++k) {
                std::fprintf(file, "%d %d %d\n", n++, y + 1 + 8 * (k / 2), x + 1 + 8 * (k % 2));
            }
            std::fprintf(file, "%d %d %d\n", n++, y / v + 1, x / h + 1);
            std::fprintf(file, "%d %d %d\n", n++, y / v + 1, x / h + 1);
        } else {
            for (int32_t k = 0; k < lumaBlocks; ++k) {
                std::fprintf(file, "%d %d %d\n", n++, y + 1, x + 1 + 8 * k);
            }
            std::fprintf(file, "%d %d %d\n", n++, y / v + 1, x / h + 1);
            std::fprintf(file, "%d %d %d\n", n++, y / v / v + 1, x / h + 1);
        }
    }
    delete[] table;
    std::fclose(file);
}

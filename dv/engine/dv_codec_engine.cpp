/*
 * Holds the set-up half of the codec engine: it turns the stored raster and compression records
 * into line steps, field offsets, table choices and buffers for decoding and encoding. SetFormats
 * stores the records, drops the old open state and opens again; InitializeCodec opens with the
 * records already held. Opening allocates the buffers and runs FormatStep, which derives the
 * coding variant first, then the layout words, then the kernel context built from both. The
 * setters change one stored value and repeat the part of that chain which depends on it, so the
 * order geometry, layout, context holds there too. The last functions give frame checks and
 * translate formatter results into engine status codes.
 */
#include "dv/engine/dv_codec_engine.h"

#include <cstring>
#include <new>

#include "dv/engine/dif_frame_builder.h"
#include "dv/engine/dv_messages.h"
#include "dv/kernels/kernel_context.h"
#include "dv/segment/video_segment.h"
#include "formatters/formatter.h"
#include "formatters/formatter_factory.h"
#include "formatters/yuv10/v210_layout.h"

namespace {

// Rounds an address up to the next multiple of alignment, which must be a power of two for the
// mask to work: 0x1009 at 32 becomes 0x1028 & ~0x1F = 0x1020. The result can lie up to alignment -
// 1 bytes further on, so the allocation needs that much slack, and delete[] must get the original
// pointer.
template <typename T>
T* AlignUp(uint8_t* p, uintptr_t alignment) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    return reinterpret_cast<T*>((a + alignment - 1) & ~(alignment - 1));
}

// Host sizes may be as large as an i32 holds: the layout words wrap instead of overflowing
// (a frame refuses row bytes that do not fit the 16-bit geometry).
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(v); }

const MacroblockLocation* LocationTable(MacroblockTableId id) {
    return GetMacroblockLocationTable(id);
}

// Frame geometry of one coding variant (system, rate and chroma sampling).
struct CodingVariant {
    MacroblockTableId tableId;
    // DIF sequences of one frame; the 50 Mb/s variants have twice as many as the 25 Mb/s ones, 20
    // against 10 and 24 against 12.
    int32_t sequences;
    int32_t lumaBlocks;
    // Sampling code: 8 is 4:1:1, 4 is 4:2:0 and 2 is 4:2:2. It replaces the code the caller asked
    // for once a variant has been chosen.
    int32_t sampling;
    // Chroma plane size for a 720-pixel frame: 4:1:1 keeps a quarter of the width (180) and all
    // lines, 4:2:0 half the width and half the lines (360 x 288), 4:2:2 half the width and all
    // lines.
    int32_t chromaWidth;
    int32_t chromaLines;
};
constexpr CodingVariant k525At25 = {MacroblockTableId::k525_411, 10, 4, 8, 180, 480};
constexpr CodingVariant k525At50 = {MacroblockTableId::k525_50Mbps, 20, 2, 2, 360, 480};
constexpr CodingVariant k625At25With420 = {MacroblockTableId::k625_420, 12, 4, 4, 360, 288};
constexpr CodingVariant k625At25With411 = {MacroblockTableId::k625_411, 12, 4, 8, 180, 576};
constexpr CodingVariant k625At50 = {MacroblockTableId::k625_50Mbps, 24, 2, 2, 360, 576};

// Variant of a video system (2 = 625/50, else 525/60) at a rate code (2 = 25 Mb/s, else
// 50 Mb/s); at 625/50 and 25 Mb/s, sampling 4 selects 4:2:0, any other 4:1:1.
const CodingVariant& VariantFor(uint32_t videoSystem, int32_t rate, int32_t sampling) {
    if (videoSystem != 2) return rate == 2 ? k525At25 : k525At50;
    if (rate == 2) return sampling == 4 ? k625At25With420 : k625At25With411;
    return k625At50;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction, open, formats, close

DVCodecEngine::DVCodecEngine() {
    // The constructor has no way to return a status, so a failed allocation stays as a null
    // pointer, and OpenBuffersAndFormats and SetFormats report it later.
    formatterOptions = new (std::nothrow) FormatterOptions();
    pixelFormat = new (std::nothrow) RasterFormatRecord{};
    compInfo = new (std::nothrow) CompInfo_t{};
}

// The pre-filter buffer is freed here and not in ReleaseOpenState, so it outlives Close and a
// change of formats. The open state goes before formatterOptions because the formatters were
// created with that pointer.
DVCodecEngine::~DVCodecEngine() {
    ReleaseOpenState();
    delete[] prefilterBuffer;
    prefilterBuffer = nullptr;
    prefilterBytes = 0;
    status = 0;
    delete formatterOptions;
    delete pixelFormat;
    delete compInfo;
    formatterOptions = nullptr;
    pixelFormat = nullptr;
    compInfo = nullptr;
}

// Frees what an open created, complete or broken off half way. Every pointer is nulled, so a
// second call does nothing. The aligned pointers workBuffer, kernelContext and frameBuffer only
// point into their Base allocations and are never deleted themselves.
void DVCodecEngine::ReleaseOpenState() {
    delete segmentCoder;
    segmentCoder = nullptr;
    delete[] workBufferBase;
    workBufferBase = nullptr;
    workBuffer = nullptr;
    delete[] kernelContextBase;
    kernelContextBase = nullptr;
    kernelContext = nullptr;
    delete[] frameBufferBase;
    frameBufferBase = nullptr;
    frameBuffer = nullptr;
    delete[] templateFrame;
    templateFrame = nullptr;
    delete inputFormatter;
    inputFormatter = nullptr;
    delete outputFormatter;
    outputFormatter = nullptr;
    isOpen = 0;
}

DVStatus DVCodecEngine::InitializeCodec() {
    if (!dvTablesBuilt) return Record(kDVErrNotInitialized);
    if (isOpen) return Record(kDVOk);
    return OpenBuffersAndFormats();
}

// Builds the open state step by step and returns at the first failed allocation. What was
// allocated by then stays in the members until ReleaseOpenState frees it, and isOpen remains 0.
DVStatus DVCodecEngine::OpenBuffersAndFormats() {
    if (formatterOptions == nullptr || pixelFormat == nullptr || compInfo == nullptr) {
        return Record(kDVErrMemoryAllocation);
    }
    templateKey[0] = templateKey[1] = templateKey[2] = 0;

    segmentCoder = CreateVideoSegment(decodeRate);
    if (segmentCoder == nullptr) return Record(kDVErrMemoryAllocation);

    workBufferBase = new (std::nothrow) uint8_t[kWorkBufferBytes];
    if (workBufferBase == nullptr) return Record(kDVErrMemoryAllocation);
    workBuffer = AlignUp<uint8_t>(workBufferBase, 4096);
    // Aligning to 32 moves the start by at most 31 bytes, so 31 extra bytes are enough for a whole
    // KernelContext after AlignUp.
    kernelContextBase = new (std::nothrow) uint8_t[sizeof(KernelContext) + 31];
    if (kernelContextBase == nullptr) return Record(kDVErrMemoryAllocation);
    std::memset(kernelContextBase, 0, sizeof(KernelContext) + 31);
    kernelContext = AlignUp<KernelContext>(kernelContextBase, 32);

    // Must follow the kernel context allocation: InitDecodeContext and InitEncodeContext return
    // silently while kernelContext is null, which would leave the context zeroed.
    FormatStep();

    frameBufferBase = new (std::nothrow) uint8_t[kFrameBufferBytes];
    if (frameBufferBase == nullptr) return Record(kDVErrMemoryAllocation);
    frameBuffer = AlignUp<uint8_t>(frameBufferBase, 16);

    // The pre-filter copy, sized for a packed 625/50 raster; grown when a raster needs more.
    if (PrefilterApplies() && !GrowPrefilterBuffer(1440u * 576u)) {
        return Record(kDVErrMemoryAllocation);
    }

    // Set only after every allocation has succeeded; InitializeCodec takes a nonzero value as
    // proof that nothing is left to do.
    isOpen = 1;
    return Record(kDVOk);
}

// True only for the compression codes that FormatStep maps to 4:1:1 at 25 Mb/s, with component
// type 1, a color space other than 2 and one of the three field orders UpdateEncodeLayout handles.
// Both records are read without a null test, so the caller must have checked them.
bool DVCodecEngine::PrefilterApplies() const {
    const uint32_t id = compInfo->compressionId;
    const uint32_t fieldOrder = pixelFormat->bufferFieldOrder;
    return (id == 140 || id == 143) && pixelFormat->colorSpace != 2 && pixelFormat->componentType == 1 &&
           (fieldOrder == 1 || fieldOrder == 4 || fieldOrder == 8);
}

// Makes room for at least the given number of bytes and never shrinks. The new block is zeroed and
// the old contents are not carried over. The old buffer is freed only once the new one exists, so
// a failure leaves the engine with its former buffer and size. prefilterBytes leaves out the
// slack: a request for 829440 allocates 829504 but records 829440.
bool DVCodecEngine::GrowPrefilterBuffer(size_t bytes) {
    if (bytes <= prefilterBytes && prefilterBuffer != nullptr) return true;
    // Slack past the last line: the fetch may load whole 16-byte groups.
    uint8_t* grown = new (std::nothrow) uint8_t[bytes + 64];
    if (grown == nullptr) return false;
    std::memset(grown, 0, bytes + 64);
    delete[] prefilterBuffer;
    prefilterBuffer = grown;
    prefilterBytes = bytes;
    return true;
}

// Translates the two records into formatterInfo, the video system and the DV rate and sampling,
// then rebuilds formatters, geometry and contexts from them. formatterInfo has to be complete
// before the formatters are initialized with it.
void DVCodecEngine::FormatStep() {
    const RasterFormatRecord& w = *pixelFormat;
    FormatterInfo_t& fi = formatterInfo;

    fi.rgbMatrixFlag = 1;
    fi.fieldOrder = w.bufferFieldOrder;
    fi.sampleBits = 8;
    fi.componentOrder = w.colorComponentOrder;
    fi.inputRowBytes = 0;
    fi.outputRowBytes = 0;
    fi.interFieldGap = 0;
    // Codes 8 and 16 give 625/50 and codes 2 and 4 give 525/60. Any other code keeps the frame
    // size and videoSystem from before.
    switch (compInfo->signalStandard) {
        case 16:
        case 8:
            fi.frameLines = 576;
            fi.frameWidth = 720;
            videoSystem = 2;
            break;
        case 4:
        case 2:
            fi.frameLines = 480;
            fi.frameWidth = 720;
            videoSystem = 1;
            break;
        default:
            break;
    }
    // Formatter packing and sampling codes with the DV rate and sampling, for decode and encode.
    auto setCoding = [&](uint32_t packingMode, uint32_t samplingCode, int32_t rate, int32_t sampling) {
        fi.packingMode = packingMode;
        fi.samplingCode = samplingCode;
        decodeRate = encodeRate = rate;
        decodeSampling = encodeSampling = sampling;
    };
    // Decoder and encoder start from the same rate and sampling; SetBitRate can later move the
    // encoder alone. An unlisted compression code leaves the packing, sampling and rate values as
    // they were.
    switch (compInfo->compressionId) {
        case 140:
        case 143:
            setCoding(3, 32, 2, 8);  // 4:1:1, 25 Mb/s
            break;
        case 141:
        case 144:
            setCoding(3, 8, 2, 4);  // 4:2:0, 25 Mb/s
            break;
        case 142:
        case 147:
            setCoding(2, 1, 1, 2);  // 4:2:2, 50 Mb/s
            break;
        default:
            break;
    }
    fi.geometryFlag = 1;
    fi.resolution = w.resolution;
    fi.convert601To709 = w.colorSpace == 8 ? 1 : 0;
    fi.colorFamily = w.colorSpace;
    fi.tentFilter = tentFilter;
    fi.clipLimits[0] = 254;
    fi.clipLimits[1] = 1;
    fi.clipLimits[2] = 254;
    fi.clipLimits[3] = 1;

    // The old formatter is deleted first, so this step may run again on an open engine. A null
    // result is accepted: the open still succeeds, and the setters test the pointer before using
    // it.
    delete inputFormatter;
    inputFormatter = CreateInputFormatter(formatterOptions, w.componentType, w.colorSpace);
    if (inputFormatter != nullptr) inputFormatter->Initialize(&formatterInfo);
    delete outputFormatter;
    outputFormatter =
        CreateOutputFormatter(formatterOptions, w.componentType, w.resolution, 0, w.colorSpace);
    if (outputFormatter != nullptr) outputFormatter->Initialize(&formatterInfo);

    // Geometry comes before layout because it may replace the sampling code that the layout reads
    // for its chroma filter choice. The contexts come last because they take the finished geometry
    // words.
    UpdateDecodeGeometry();
    UpdateDecodeLayout();
    UpdateEncodeGeometry();
    if (formatsSet) UpdateEncodeLayout();

    InitDecodeContext(decodeInterFieldGap);
    InitEncodeContext();
}

// A null argument keeps the record already stored, and passing the engine's own record skips the
// self-copy. The records are kept even when the tables are not built yet and the call returns
// kDVErrNotInitialized, so InitializeCodec can open with them later.
DVStatus DVCodecEngine::SetFormats(const RasterFormatRecord* pixelFormatRecord,
                                   const CompInfo_t* compressed) {
    if (pixelFormat == nullptr || compInfo == nullptr) return Record(kDVErrMemoryAllocation);
    if (pixelFormatRecord != nullptr && pixelFormatRecord != pixelFormat) {
        *pixelFormat = *pixelFormatRecord;
    }
    if (compressed != nullptr && compressed != compInfo) {
        *compInfo = *compressed;
        // Forces both names to end inside their arrays, whatever the caller's record held, so
        // reading them as strings cannot run past the end.
        compInfo->name[sizeof compInfo->name - 1] = '\0';
        compInfo->familyName[sizeof compInfo->familyName - 1] = '\0';
    }
    Record(kDVOk);
    formatsSet = 1;
    // Must come before the new open, which assigns fresh pointers without freeing the old ones.
    ReleaseOpenState();
    if (!dvTablesBuilt) return Record(kDVErrNotInitialized);
    return OpenBuffersAndFormats();
}

// Formats, options and the pre-filter buffer are kept, so InitializeCodec can open the engine
// again without a new SetFormats.
DVStatus DVCodecEngine::Close() {
    ReleaseOpenState();
    return Record(kDVOk);
}

DVStatus DVCodecEngine::GetErrorString(DVStatus code, char* buffer, int32_t length) const {
    return CopyDVErrorMessage(code, buffer, length);
}

// ---------------------------------------------------------------------------------------
// Geometry

void DVCodecEngine::InitDecodeContext(int32_t gap) {
    // Setters may be called on a closed engine, when there is no context to fill. The values they
    // stored are applied by the next open, through FormatStep.
    if (kernelContext == nullptr || pixelFormat == nullptr) return;
    InitDecodeKernelContext(kernelContext, decodeGeometry, pixelFormat, gap, videoSystem,
                            static_cast<uint32_t>(decodeSampling));
}

void DVCodecEngine::InitEncodeContext() {
    if (kernelContext == nullptr || pixelFormat == nullptr || compInfo == nullptr) return;
    InitEncodeKernelContext(kernelContext, encodeGeometry, pixelFormat, compInfo,
                            static_cast<uint32_t>(encodeSampling), encodeInterFieldGap);
}

void DVCodecEngine::ApplyDecodeVariant(int32_t rate, int32_t sampling) {
    decodeRate = rate;
    // The variant's sampling replaces the requested one: system 1 at rate 2 with sampling 4
    // selects k525At25 and leaves decodeSampling at 8.
    const CodingVariant& v = VariantFor(videoSystem, rate, sampling);
    decodeTableId = v.tableId;
    decodeSequences = v.sequences;
    decodeLumaBlocks = v.lumaBlocks;
    decodeSampling = v.sampling;
    decodeChromaWidth = v.chromaWidth;
    decodeChromaLines = v.chromaLines;
    decodeLocations = LocationTable(decodeTableId);
    // Equals 640 x (luma blocks + 2), the two being the chroma blocks: 3840 bytes with four luma
    // blocks, 2560 with two.
    coefficientBytes = 640 * decodeLumaBlocks + 1280;
}

void DVCodecEngine::UpdateDecodeGeometry() { ApplyDecodeVariant(decodeRate, decodeSampling); }

void DVCodecEngine::UpdateEncodeGeometry() {
    const CodingVariant& v = VariantFor(videoSystem, encodeRate, encodeSampling);
    encodeTableId = v.tableId;
    encodeSequences = v.sequences;
    encodeLumaBlocks = v.lumaBlocks;
    encodeSampling = v.sampling;
    encodeChromaWidth = v.chromaWidth;
    encodeChromaLines = v.chromaLines;
    // Rate codes other than 1 and 2 keep the budget.
    if (encodeRate == 2) {
        segmentBitBudget = 2680;
    } else if (encodeRate == 1) {
        segmentBitBudget = 2640;
    }
    encodeLocations = LocationTable(encodeTableId);
}

void DVCodecEngine::UpdateDecodeLayout() { UpdateDecodeLayoutWithGap(decodeInterFieldGap); }

// Derives how decoded blocks land in the host raster: bytes per pixel, the step between lines of
// one field, the offset of the second field, the origin divisors and the store routine. Without
// stored formats it changes nothing. The gap is a parameter, so the layout can be computed for a
// gap other than the stored one.
void DVCodecEngine::UpdateDecodeLayoutWithGap(int32_t gap) {
    if (!formatsSet || pixelFormat == nullptr) return;
    const RasterFormatRecord& w = *pixelFormat;
    const uint32_t order = w.colorComponentOrder;
    const uint32_t layout = w.componentType;
    const uint32_t resolution = w.resolution;
    const uint32_t fieldOrder = w.bufferFieldOrder;

    // Pixel formats outside the host's orders keep the previous shift. The 16-bit layouts
    // (10-bit, 2.14, 16-bit RGB) take twice the bytes of their 8-bit twins, float four times.
    if (order == 1 || order == 2 || order == 4 || order == 8) {
        // The shift is log2 of the bytes per pixel. Orders 1 and 2 start at 2 bytes and orders 4
        // and 8 at 4, so order 4 with float components gives 2 + 2 = 4, or 16 bytes.
        decodePixelShift = (order == 1 || order == 2) ? 1 : 2;
        if (layout == 16 || layout == 8 || layout == 4) decodePixelShift += 1;
        if (layout == 32) decodePixelShift += 2;
    }
    decodeSegmentFlag = 1;

    // Counts how often the line count is halved, separately from the width shift. At full
    // resolution, lines are halved only for field orders with a bit of 0x630 set, such as 16 and
    // 32, which leave the width whole.
    int32_t lineShift = 0;
    switch (resolution) {
        case 1:
            decodeResolutionShift = 0;
            lineShift = (fieldOrder & 0x630u) ? 1 : 0;
            break;
        case 2:
            decodeResolutionShift = 1;
            lineShift = 1;
            break;
        case 4:
            decodeResolutionShift = 2;
            lineShift = 2;
            break;
        default:
            break;
    }

    decodeField2Offset = 0;
    const int32_t W = width >> decodeResolutionShift;
    // V210 lines are whole groups of 48 pixels: row bytes 0 stand for that line length.
    const int32_t R = decodeRowBytes != 0 || layout != 1024 ? decodeRowBytes
                                                            : static_cast<int32_t>(v210::LineBytes(W));
    const int32_t P = decodePixelShift;
    int32_t step = 0, factor = 0, divisor = 1;
    switch (fieldOrder) {
        case 1:
        case 16:
        case 32:
            // The lines of a field alternate with those of the other, so a step skips one line:
            // 720 pixels at 2 bytes give 720 << 2 = 2880, two lines of 1440.
            step = R ? Wrap32(2 * int64_t{R}) : W << (P + 1);
            factor = 1;
            divisor = 1;
            break;
        case 4:
            factor = height >> lineShift;
            step = R ? R : W << P;
            // The second field starts half a frame further on: 480 lines of 1440 bytes give
            // 345600. Without row bytes the halving is folded into the shift, and a pixel shift of
            // 0 needs its own branch because shifting by -1 is undefined.
            decodeField2Offset = R ? Wrap32((int64_t{factor} * R) / 2)
                                   : (P >= 1 ? (W * factor) << (P - 1) : (W * factor) >> 1);
            divisor = 2;
            break;
        case 8:
            step = R ? R : W << P;
            factor = height >> lineShift;
            divisor = 2;
            break;
        default:
            break;
    }
    // Both forms agree for tightly packed lines. At quarter resolution with 2-byte pixels and
    // divisor 2, R = 360 gives 360 / 8 = 45, and without row bytes 1440 / 32 = 45; the second form
    // divides by the width shift as well because it starts from the full width.
    decodeOriginPitch = R ? R / (divisor << lineShift)
                          : (width << P) / ((divisor << decodeResolutionShift) << lineShift);
    decodeOriginLines = divisor << lineShift;
    // Only order 4 stores the second field as a block of its own, so only there can extra bytes
    // between the fields move it.
    if (gap != 0 && fieldOrder == 4) decodeField2Offset = Wrap32(int64_t{decodeField2Offset} + gap);
    // Step in the low 16 bits, factor in the high 16: 1440 and 480 pack to 0x01E005A0. A step of
    // 65536 or more would carry into the factor, which is why RowBytesFit limits row bytes.
    decodeGeometry = static_cast<uint32_t>(step) + (static_cast<uint32_t>(factor) << 16);

    const DispatchTable& table = GetDispatchTable();
    if (order == 4 || order == 8) {
        decodeRoutineEntry = resolution == 2 ? 5 : 4;
    } else if (resolution == 4) {
        decodeRoutineEntry = 3;
    } else if (resolution == 2) {
        decodeRoutineEntry = 2;
    } else {
        decodeRoutineEntry = 1;
    }
    switch (decodeRoutineEntry) {
        case 5: decodeRoutine = table.InverseDCTAndStoreWideHalf; break;
        case 4: decodeRoutine = table.InverseDCTAndStoreWide; break;
        case 3: decodeRoutine = table.InverseDCTAndStoreQuarter; break;
        case 2: decodeRoutine = table.InverseDCTAndStoreHalf; break;
        default: decodeRoutine = table.InverseDCTAndStore; break;
    }

    // The filter depends on the sampling of the chosen variant, so ApplyDecodeVariant must have
    // run. 4:1:1 needs full resolution and order 4 or 8, 4:2:0 only full resolution, and 4:2:2
    // leaves it off.
    if (decodeSampling == 8) {
        decodeChromaFilterOn = (resolution == 1 && (order == 4 || order == 8)) ? 1 : 0;
    } else if (decodeSampling == 4) {
        decodeChromaFilterOn = resolution == 1 ? 1 : 0;
    } else {
        decodeChromaFilterOn = 0;
    }
}

// Encoder counterpart of the decode layout, without reduced resolutions and with field orders 1, 4
// and 8 only. Any other order gives a geometry word of 0.
void DVCodecEngine::UpdateEncodeLayout() {
    if (!formatsSet || pixelFormat == nullptr) return;
    const RasterFormatRecord& w = *pixelFormat;
    const uint32_t order = w.colorComponentOrder;
    const uint32_t layout = w.componentType;
    const uint32_t fieldOrder = w.bufferFieldOrder;

    if (order == 1 || order == 2 || order == 4 || order == 8) {
        encodePixelShift = (order == 1 || order == 2) ? 1 : 2;
        // Float takes this step and the next: order 1 goes from 1 to 3, order 4 from 2 to 4.
        if (layout != 1 && layout != 64) encodePixelShift += 1;
        if (layout == 32) encodePixelShift += 1;  // float: 8 bytes a pixel
    }
    encodeField2Offset = 0;
    const int32_t R = encodeRowBytes != 0 || layout != 1024 ? encodeRowBytes
                                                            : static_cast<int32_t>(v210::LineBytes(width));
    const int32_t P = encodePixelShift;
    int32_t step = 0, factor = 0, divisor = 0;
    switch (fieldOrder) {
        case 4:
            factor = height;
            step = R ? R : width << P;
            encodeField2Offset = R ? Wrap32((int64_t{height} * R) / 2)
                                   : (P >= 1 ? (width * height) << (P - 1) : (width * height) >> 1);
            divisor = 2;
            break;
        case 8:
            step = R ? R : width << P;
            factor = height;
            divisor = 2;
            break;
        case 1:
            step = R ? Wrap32(2 * int64_t{R}) : width << (P + 1);
            factor = 1;
            divisor = 1;
            break;
        default:
            break;
    }
    // A divisor of 0 marks a field order the switch did not handle; the test avoids dividing by it
    // and keeps the former pitch.
    if (divisor != 0) encodeOriginPitch = R ? R / divisor : (width << P) / divisor;
    if (encodeInterFieldGap != 0 && fieldOrder == 4) {
        encodeField2Offset = Wrap32(int64_t{encodeField2Offset} + encodeInterFieldGap);
    }
    encodeGeometry = static_cast<uint32_t>(step) + (static_cast<uint32_t>(factor) << 16);
}

// ---------------------------------------------------------------------------------------
// Setters

void DVCodecEngine::SetVideoStandard(uint32_t system) {
    // An unchanged system returns before anything is recomputed, and a refused one leaves the
    // engine as it was.
    if (system == videoSystem) {
        Record(kDVOk);
        return;
    }
    if (system != 1 && system != 2) {
        Record(kDVErrInvalidVideoStandard);
        return;
    }
    Record(kDVOk);
    width = 720;
    videoSystem = system;
    height = system == 2 ? 576 : 480;
    // The variant is chosen with the sampling left by the last one. Going from 625/50 4:2:0 to
    // 525/60 at 25 Mb/s sets the sampling to 8, so switching back selects 625/50 4:1:1; 4:2:0
    // returns only through FormatStep.
    UpdateDecodeGeometry();
    UpdateDecodeLayout();
    InitDecodeContext(decodeInterFieldGap);
    UpdateEncodeGeometry();
    UpdateEncodeLayout();
    InitEncodeContext();
}

// Changes the encoder alone; the decoder keeps its rate. Moving to rate 1 sets encodeSampling to
// 2, so a return to rate 2 at 625/50 selects 4:1:1, since only sampling 4 leads to 4:2:0.
void DVCodecEngine::SetBitRate(int32_t rate) {
    if (rate == encodeRate) {
        Record(kDVOk);
        return;
    }
    if (rate != 1 && rate != 2) {
        Record(kDVErrInvalidBitRate);
        return;
    }
    Record(kDVOk);
    encodeRate = rate;
    UpdateEncodeGeometry();
    UpdateEncodeLayout();
    InitEncodeContext();
}

// A value of 0 means lines as long as the width and pixel format require. A negative value is
// ignored, yet the recorded status is still kDVOk.
void DVCodecEngine::SetDecodeRowBytes(int32_t bytes) {
    if (bytes != decodeRowBytes && bytes >= 0) {
        decodeRowBytes = bytes;
        UpdateDecodeLayout();
        InitDecodeContext(decodeInterFieldGap);
    }
    Record(kDVOk);
}

void DVCodecEngine::SetEncodeRowBytes(int32_t bytes) {
    if (bytes != encodeRowBytes && bytes >= 0) {
        encodeRowBytes = bytes;
        UpdateEncodeLayout();
        InitEncodeContext();
    }
    Record(kDVOk);
}

void DVCodecEngine::SetDecodeInterFieldGap(int32_t gap) {
    if (gap != decodeInterFieldGap && gap >= 0) {
        decodeInterFieldGap = gap;
        UpdateDecodeLayout();
        InitDecodeContext(decodeInterFieldGap);
    }
    // Passed on even when the stored gap has not changed: FormatStep initializes new formatters
    // with a gap of 0, so repeating the call reaches a formatter created since.
    if (outputFormatter != nullptr) outputFormatter->SetFieldOffset(gap);
    Record(kDVOk);
}

void DVCodecEngine::SetEncodeInterFieldGap(int32_t gap) {
    if (gap != encodeInterFieldGap && gap >= 0) {
        encodeInterFieldGap = gap;
        UpdateEncodeLayout();
        InitEncodeContext();
    }
    if (inputFormatter != nullptr) inputFormatter->SetFieldOffset(gap);
    Record(kDVOk);
}

DVStatus DVCodecEngine::SetChromaFilter(int32_t flag) {
    if (flag != 0 && flag != 1) return Record(kDVErrInvalidChromaFilterFlag);
    chromaFilter = static_cast<uint8_t>(flag);
    return Record(kDVOk);
}

DVStatus DVCodecEngine::SetTentFilter(int32_t flag) {
    if (flag != 0 && flag != 1) return Record(kDVErrInvalidTentFilterFlag);
    // Kept in two places: FormatStep refills formatterInfo from tentFilter at each open, while
    // existing formatters are initialized again here to take up the new value.
    tentFilter = static_cast<uint32_t>(flag);
    formatterInfo.tentFilter = tentFilter;
    if (inputFormatter != nullptr) inputFormatter->Initialize(&formatterInfo);
    if (outputFormatter != nullptr) outputFormatter->Initialize(&formatterInfo);
    return Record(kDVOk);
}

uint32_t DVCodecEngine::GetTentFilter() {
    Record(kDVOk);
    return tentFilter;
}

// ---------------------------------------------------------------------------------------
// Frame checks shared by both drivers

bool DVCodecEngine::RowBytesFit(int32_t rowBytes) const {
    // The packed geometry word holds the line step in 16 bits.
    const uint32_t fieldOrder = pixelFormat->bufferFieldOrder;
    // Widened to 64 bits so that doubling cannot overflow. With two-line steps 32767 passes
    // (65534) and 32768 is refused (65536).
    const int64_t r = rowBytes;
    // V210 formatters step lines by at least the V210 line length: shorter rows would overlap.
    if (pixelFormat->componentType == 1024 && r != 0 && r < v210::LineBytes(width)) return false;
    if (fieldOrder == 4 || fieldOrder == 8) return r < 65536;
    if (fieldOrder == 1 || fieldOrder == 16 || fieldOrder == 32) return 2 * r < 65536;
    return true;
}

// The coding variants describe only 720-pixel frames of 480 or 576 lines, so the size must match
// the video system exactly before a frame is coded.
bool DVCodecEngine::VariantReady() const {
    if (videoSystem != 1 && videoSystem != 2) return false;
    if (width != 720 || height != (videoSystem == 2 ? 576 : 480)) return false;
    return true;
}

// Meant for results already known to be failures: every code not listed, whatever it means, comes
// back as kDVErrInvalidParameter.
DVStatus FormatterFailureStatus(int32_t formatterResult) {
    switch (formatterResult) {
        case kFormatterNotReady: return kDVErrNotInitialized;
        case kFormatterNullPointer: return kDVErrInvalidPointer;
        case kFormatterNoLineBuffers: return kDVErrMemoryAllocation;
        case kFormatterNotSupported:
        case kFormatterBadSampling: return kDVErrNotSupported;
        default: return kDVErrInvalidParameter;
    }
}

// The per-codec DV context: the selected DV variant and its geometry on the decode and the
// encode side, the segment coder, the work buffers, the kernel context, the cached template
// frame, the formatters and the filter parameters; and the whole-frame encode and decode
// drivers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dv/engine/dv_library.h"
#include "dv/engine/dv_status.h"
#include "dv/segment/cpu_dispatch.h"
#include "formatters/formatter_info.h"
#include "tables/format_records.h"

struct KernelContext;
struct FormatterOptions;
class CDCTInputFormatter;
class CDCTOutputFormatter;
class DVVideoSegment;
struct BlockPlacementRecord;

class DVCodecEngine {
public:
    static constexpr size_t kWorkBufferBytes = 7936;
    static constexpr size_t kFrameBufferBytes = 1658896;

    DVCodecEngine();
    ~DVCodecEngine();
    DVCodecEngine(const DVCodecEngine&) = delete;
    DVCodecEngine& operator=(const DVCodecEngine&) = delete;

    // ---- open, formats, close ----
    DVStatus InitializeCodec();
    DVStatus SetFormats(const RasterFormatRecord* pixelFormatRecord, const CompInfo_t* compressed);
    DVStatus Close();

    // ---- status ----
    void SetStatus(DVStatus code) { status = code; }
    DVStatus GetLastStatus() const { return status; }
    // Copies length bytes of the message of code (see CopyDVErrorMessage); status unchanged.
    DVStatus GetErrorString(DVStatus code, char* buffer, int32_t length) const;

    // ---- geometry and parameters ----
    void SetVideoStandard(uint32_t system);
    void SetBitRate(int32_t rate);
    void SetDecodeRowBytes(int32_t bytes);
    void SetEncodeRowBytes(int32_t bytes);
    void SetDecodeInterFieldGap(int32_t gap);
    void SetEncodeInterFieldGap(int32_t gap);
    DVStatus SetChromaFilter(int32_t flag);
    uint32_t GetChromaFilter() const { return chromaFilter; }
    DVStatus SetTentFilter(int32_t flag);
    uint32_t GetTentFilter();

    void UpdateDecodeGeometry();
    void UpdateEncodeGeometry();
    void UpdateDecodeLayout();
    void UpdateEncodeLayout();

    // ---- frames ----
    DVStatus EncodeFrame(uint8_t* difFrame, const uint8_t* raster);
    // compressedBytes: bytes readable at difFrame, 0 when unknown.
    DVStatus DecodeFrame(const uint8_t* difFrame, uint8_t* raster, uint32_t compressedBytes = 0);
    DVStatus DecodeSegmentCoefficients(const uint8_t* difFrame, int32_t segmentIndex,
                                       int16_t* coefficientsOut, uint32_t* dctMaskOut,
                                       int32_t* blocksPerMacroblockOut);

    // Horizontal 4:1:1 chroma pre-filter of an 8-bit 4:2:2 raster, from source into
    // destination (which may be the same buffer): lineCount lines of lineBytes bytes,
    // line k at k x lineStride from each start. Returns lineCount.
    static int32_t PrefilterChroma(const uint8_t* source, uint8_t* destination, int32_t lineCount,
                                   int32_t lineBytes, ptrdiff_t lineStride,
                                   int32_t chromaInOddBytes);
    // 2x horizontal interpolation of one 4:1:1 chroma plane (pitch 192) into a plane of
    // pitch 368.
    static void InterpolateChromaPlane(const uint8_t* source, uint8_t* destination,
                                       int32_t lineCount, int32_t lumaWidth);
    // In-place 2x interpolation of the chroma of an 8-bit 4:2:2 raster from its even pixel
    // pairs; line k at raster + k x lineStride.
    static void InterpolateChromaInRaster(uint8_t* raster, int32_t lineCount, int32_t lineBytes,
                                          ptrdiff_t lineStride, int32_t chromaInOddBytes);

    // ---- diagnostic and unused routines ----
    DVStatus BuildTemplateFrame();
    DVStatus DetectFrameFormat(const uint8_t* difFrame, int32_t* rate, int32_t* sampling);
    void DebugPrint(const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void PrefilterChromaScalar(uint8_t* raster, int32_t lines, int32_t rowBytes,
                                      int32_t firstCbOffset);
    static void InterpolateChromaScalar(uint8_t* raster, int32_t lines, int32_t rowBytes,
                                        int32_t firstCbOffset);
    void DumpBlockPositions();

    // ---- fields ----
    DVStatus status = 0;
    uint8_t isOpen = 0;
    uint32_t videoSystem = 0;
    DVVideoSegment* segmentCoder = nullptr;
    uint8_t* templateFrame = nullptr;
    uint32_t templateKey[4] = {0, 0, 0, 0};  // system, encode sampling, encode rate, bytes
    uint8_t* workBufferBase = nullptr;
    uint8_t* workBuffer = nullptr;
    KernelContext* kernelContext = nullptr;
    uint8_t* kernelContextBase = nullptr;
    uint8_t* frameBuffer = nullptr;
    uint8_t* frameBufferBase = nullptr;

    // Decode side.
    int32_t width = 0;
    int32_t height = 0;
    const MacroblockLocation* decodeLocations = nullptr;
    int32_t decodeChromaWidth = 0;
    int32_t decodeChromaLines = 0;
    int32_t decodeSequences = 0;
    int32_t decodeLumaBlocks = 0;
    int32_t decodeRate = 0;
    int32_t decodeSampling = 0;
    uint8_t decodeSegmentFlag = 1;
    int32_t decodeOriginPitch = 0;
    // Frame lines from one macroblock-origin row of the raster to the next (fields stored
    // apart and reduced sizes skip lines): a macroblock at frame line y starts y x rowBytes /
    // decodeOriginLines bytes in, exact for any row bytes.
    int32_t decodeOriginLines = 1;
    int32_t decodeResolutionShift = 0;
    int32_t decodePixelShift = 0;
    int32_t decodeField2Offset = 0;
    uint32_t decodeGeometry = 0;
    int32_t decodeRowBytes = 0;
    int32_t coefficientBytes = 0;
    int32_t decodeInterFieldGap = 0;
    MacroblockTableId decodeTableId = MacroblockTableId::k525_50Mbps;  // behind decodeLocations
    InverseDCTAndStoreRoutine decodeRoutine = nullptr;
    int32_t decodeRoutineEntry = 0;  // dispatch entry (1-5) behind decodeRoutine
    int32_t decodeChromaFilterOn = 0;

    // Encode side.
    const MacroblockLocation* encodeLocations = nullptr;
    MacroblockTableId encodeTableId = MacroblockTableId::k525_50Mbps;  // behind encodeLocations
    int32_t encodeChromaWidth = 0;
    int32_t encodeChromaLines = 0;
    int32_t encodeSequences = 0;
    int32_t encodeLumaBlocks = 0;
    int32_t encodeRate = 0;
    int32_t encodeSampling = 0;
    int32_t encodeOriginPitch = 0;
    int32_t encodePixelShift = 0;
    int32_t encodeField2Offset = 0;
    uint32_t encodeGeometry = 0;
    int32_t encodeRowBytes = 0;
    int32_t segmentBitBudget = 0;
    int32_t encodeInterFieldGap = 0;

    FormatterOptions* formatterOptions = nullptr;
    RasterFormatRecord* pixelFormat = nullptr;
    CompInfo_t* compInfo = nullptr;
    FormatterInfo_t formatterInfo;
    uint8_t formatsSet = 0;
    CDCTInputFormatter* inputFormatter = nullptr;
    CDCTOutputFormatter* outputFormatter = nullptr;
    uint8_t chromaFilter = 0;
    uint32_t tentFilter = 0;

    // Private copy of the raster that the 4:1:1 chroma pre-filter writes and the fetch reads,
    // so that the caller's raster is never changed; grown only when a raster needs more.
    uint8_t* prefilterBuffer = nullptr;
    size_t prefilterBytes = 0;

private:
    DVStatus Record(DVStatus code) {
        status = code;
        return code;
    }
    void ReleaseOpenState();
    DVStatus OpenBuffersAndFormats();  // steps 3 to 8 of the open
    void FormatStep();
    void InitDecodeContext(int32_t gap);
    void InitEncodeContext();
    void UpdateDecodeLayoutWithGap(int32_t gap);
    // Sets the decode variant fields for (rate, sampling) on the engine's video system.
    void ApplyDecodeVariant(int32_t rate, int32_t sampling);
    bool RowBytesFit(int32_t rowBytes) const;
    bool VariantReady() const;
    bool GrowPrefilterBuffer(size_t bytes);
    // 4:1:1 at 25 Mb/s from an 8-bit YCbCr raster of one of the field orders the fetch walks.
    bool PrefilterApplies() const;
    uint32_t SamplingCodeOfDecode() const;
    // In-raster chroma interpolation over the stored lines of an 8-bit 4:2:2 raster.
    void InterpolateRasterLines(uint8_t* rasterStart);
    // The planar path's frame-line output through the output formatter; stops at the first
    // line the formatter refuses and answers its result (0 when every line went out).
    int32_t PlanarLineOutput(uint8_t* raster, const uint8_t* lumaPlane, const uint8_t* cbWide,
                             const uint8_t* crWide, BlockPlacementRecord* record);
};

// The status that ends a frame whose formatter refused a macroblock or a line (a result for
// which FormatterRefused holds): -3 not ready, -23 null pointer, -2 no line buffers, -11 for a
// layout or sampling the formatter does not support, -24 for any other refusal.
DVStatus FormatterFailureStatus(int32_t formatterResult);

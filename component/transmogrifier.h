// Buffer adapter between host raster buffers and the codec's frame view.
//
// CTransmogrifier reads the raster and compressed formats of a negotiation, fixes the host
// raster's geometry, and for every frame turns the host's buffer descriptor into the
// codec-side descriptor. Its own mapping is the direct one (codec view = host view); the
// line-mapping subclass (lm_transmogrifier.h) places the codec frame's lines on the raster.
#pragma once

#include <cstdint>

#include "component/attribute_keys.h"
#include "component/dv_capability_tables.h"
#include "host/zmk_interfaces.h"
#include "tables/format_tables.h"


class CTransmogrifier;
// A layout routine: works on the adapter's views and on the host and work buffers.
using LayoutKernel = CodecResult (*)(CTransmogrifier* adapter);

// The raster attributes of a negotiation (values of the host's DF_ enumerations).
struct RasterAttributes_t {
    uint32_t colorSpace = 0;
    uint32_t colorComponentOrder = 0;
    uint32_t chromaSubSampling = 0;
    uint32_t resolution = 0;
    uint32_t signalStandard = 0;
    uint32_t componentType = 0;
    uint32_t bufferFieldOrder = 0;
    uint32_t rasterGeometryType = 0;
    uint32_t hostFlag1 = 0;
    uint32_t bufferLineOrientation = 0;
};

// The compressed-format attributes of a negotiation (field names of CompInfo_t).
struct CompressedAttributes_t {
    uint32_t compressionId = 0;
    char name[256] = {};
    uint32_t fieldCount = 0;
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;
    uint32_t compressedFrameType = 0;
    char familyName[256] = {};
    uint32_t bitRate = 0;
    uint32_t hostValue1 = 0;
    uint32_t frameBytes = 0;
    uint32_t hostValue2 = 0;
    uint32_t hostValue3 = 0;
    uint32_t hostValue4 = 0;
    uint32_t frameLayout = 0;
    uint32_t firstActiveLine1 = 0;
    uint32_t firstActiveLine2 = 0;
    uint32_t signalStandard = 0;
};

// Largest work buffer the adapter asks for (a DV frame needs a few megabytes).
constexpr uint64_t kMaxWorkBufferBytes = uint64_t(1) << 28;

class CTransmogrifier {
public:
    CTransmogrifier() = default;
    CTransmogrifier(const CTransmogrifier&) = delete;
    CTransmogrifier& operator=(const CTransmogrifier&) = delete;

    // Releases the work buffer.
    virtual ~CTransmogrifier();
    // Maps the host buffer onto the codec-side descriptor. 1 for a null descriptor or a host
    // buffer without data.
    virtual CodecResult TransformToCodec(HostBufferDescriptor* host, HostBufferDescriptor* codec);
    // After a decode: moves the codec's output into the host buffer where the layout needs it.
    virtual CodecResult TransformFromCodec(HostBufferDescriptor* codec, HostBufferDescriptor* host);
    // Fixes the raster geometry for a negotiation; record is the matched compressed format
    // (null: the compressed format's own attributes give the picture geometry).
    virtual CodecResult SetDataFormats(HostDataFormat* compressed, HostDataFormat* raster,
                                       uint32_t mode, const CompInfo_t* record);

    // Reads both formats and finds (or synthesises) the raster row. 0, 1 (null format),
    // 23 (an attribute disagrees with record) or 26 (no raster row).
    CodecResult SetupFormats(HostDataFormat* compressed, HostDataFormat* raster,
                             const CompInfo_t* record);
    // Bytes of one line of width pixels in a layout; 0 for a layout it does not know.
    static uint32_t BytesPerRow(uint32_t width, uint32_t colorSpace, uint32_t componentType,
                                uint32_t colorComponentOrder);
    // Mode 0 copies lines, min(sourceStride, destinationStride) bytes of each (in one piece
    // when the strides are equal); mode 1 swaps the lines of each pair (even count). 1 for a
    // stride below 1 or an odd count in mode 1; any other mode does nothing.
    static CodecResult CopyRowsInterleaved(const uint8_t* source, int32_t sourceStride,
                                           uint8_t* destination, int32_t destinationStride,
                                           int32_t lines, int32_t mode);
    // Paints lines black in the layout of the raster attributes. 0, 1 (stride below 1 with
    // more than one line), 10, 11 or 15 (layout without a black pattern; nothing written).
    CodecResult FillBlackLines(uint8_t* destination, uint32_t width, int32_t lines,
                               int32_t stride) const;
    // Bytes FillBlackLines writes on each line (0 when the layout has no pattern).
    uint32_t BlackLineBytes(uint32_t width) const;
    // Codec view = host view.
    static CodecResult DirectViewKernel(CTransmogrifier* adapter);
    static CodecResult NullKernel(CTransmogrifier* adapter);
    // Host row bytes used when the host buffer gives none; also the least host stride that
    // holds one picture row.
    uint32_t DefaultRowBytes() const;

    // Host view (read afresh for every frame).
    uint32_t hostRowBytes = 0;
    uint32_t hostInterFieldGap = 0;
    uint32_t hostBlankingFlag = 1;
    uint8_t* hostData = nullptr;
    uint32_t hostBytes = 0;
    bool hostBytesGiven = false;  // the host buffer carried bufferBytes this frame
    // Codec view.
    uint32_t codecRowBytes = 0;
    uint32_t codecInterFieldGap = 0;
    uint8_t* codecData = nullptr;
    uint32_t codecBytes = 0;
    uint32_t codecBlankingFlag = 0;
    uint32_t bufferFlag = 0;

    RasterAttributes_t raster;
    CompressedAttributes_t compressed;
    RasterInfo_t rasterInfo{};
    uint32_t operationMode = 0;
    LayoutKernel forwardView = nullptr;
    uint8_t* workBuffer = nullptr;
    uint64_t workBufferBytes = 0;

protected:
    // Resets the host view to "not given" and reads the frame's buffer attributes. 1 when the
    // buffer has no data pointer.
    CodecResult ReadHostBuffer(HostBufferDescriptor* host, bool withBufferFlag);
    void WriteCodecBuffer(HostBufferDescriptor* codec, bool withBufferFlag);
    // Replaces the work buffer by one of at least bytes bytes; false (no buffer) on failure.
    bool AllocateWorkBuffer(uint64_t bytes);
    void ReleaseWorkBuffer();
};

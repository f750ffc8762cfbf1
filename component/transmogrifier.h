// Buffer adapter between host raster buffers and the codec's frame view.
//
// CTransmogrifier reads the raster and compressed formats of a negotiation, fixes the host
// raster's geometry, and for every frame turns the host's buffer descriptor into the
// codec-side descriptor. Its own mapping is the direct one (codec view = host view); the
// line-mapping subclass (lm_transmogrifier.h) places the codec frame's lines on the raster.
#pragma once

#include <cstdint>

#include "component/dv_capability_tables.h"
#include "host/zmk_interfaces.h"
#include "tables/format_tables.h"

namespace adapter_keys {
// Raster format.
constexpr GUID kColorSpace = MakeGuid("{50C79019-90D3-4CC3-B86A-3BF9C73EB787}");
constexpr GUID kColorComponentOrder = MakeGuid("{B8B83BA9-7866-42ED-9DE4-FC0D4FEC7A8B}");
constexpr GUID kChromaSubSampling = MakeGuid("{7B89C324-C6B6-46DF-B5BD-5980CC4029F9}");
constexpr GUID kResolution = MakeGuid("{39464574-694D-4C3C-B134-0B638EFDD8AE}");
constexpr GUID kSignalStandard = MakeGuid("{58917AEA-6B6B-4646-9A38-98C94A392330}");
constexpr GUID kComponentType = MakeGuid("{EA3E958F-23B2-4CB6-9D50-ED90985C8259}");
constexpr GUID kBufferFieldOrder = MakeGuid("{FB2DFB30-4717-4785-8976-F284687DA564}");
constexpr GUID kRasterGeometryType = MakeGuid("{7A51203B-CC11-487E-B99A-37DC3BB203F2}");
constexpr GUID kHostFlag1 = MakeGuid("{6572968B-4D27-43DA-ADEA-C702D8230F5B}");
constexpr GUID kBufferLineOrientation = MakeGuid("{A41EC2D9-ADC8-4060-971A-318BF8BC292C}");
// Compressed format (the signal standard shares the raster's key).
constexpr GUID kCompressionId = MakeGuid("{9E6D6470-A514-4783-8C5C-5640CD8AFD93}");
constexpr GUID kName = MakeGuid("{E76DD158-3E6D-4F6D-B292-BF5EFE7A8219}");
constexpr GUID kFieldCount = MakeGuid("{66ADC982-DFE7-4901-B642-C9300B06407F}");
constexpr GUID kPictureWidth = MakeGuid("{9CDE8E44-B677-47EA-BEFB-81B317444C3F}");
constexpr GUID kPictureHeight = MakeGuid("{59CB03C3-E1A1-43C2-81CA-09E1E366931A}");
constexpr GUID kCompressedFrameType = MakeGuid("{6BF07A06-5C6E-45D0-BE70-81E90623711C}");
constexpr GUID kFamilyName = MakeGuid("{054FA992-BF39-4D47-B76F-AC2240336951}");
constexpr GUID kBitRate = MakeGuid("{C802B519-4D11-43D8-AE95-95ED731A1081}");
constexpr GUID kHostValue1 = MakeGuid("{4E1A0165-642D-433A-BBB5-A6718F8E1FB3}");
constexpr GUID kFrameBytes = MakeGuid("{D7DCEB23-F3EF-4CE7-92A3-C4B33EA38BB7}");
constexpr GUID kHostValue2 = MakeGuid("{1356CCD3-00A8-4EC4-8840-EBAF4956205D}");
constexpr GUID kHostValue3 = MakeGuid("{DF822D7A-D555-46D8-AF53-DD074482F4AE}");
constexpr GUID kHostValue4 = MakeGuid("{74965E20-C0E2-47AC-A222-48977C8165B3}");
constexpr GUID kFrameLayout = MakeGuid("{34998FE6-6430-423B-87DA-8B61D5F0CE56}");
constexpr GUID kFirstActiveLine1 = MakeGuid("{C2E45E65-41EA-4B18-A645-961FA43A6D49}");
constexpr GUID kFirstActiveLine2 = MakeGuid("{FD01D0DB-88D7-4CBF-A363-904DEED773E4}");
// Buffer descriptors.
constexpr GUID kRowBytes = MakeGuid("{A4A58495-16B0-4F86-B444-63B092743512}");
constexpr GUID kInterFieldGap = MakeGuid("{DB223540-7701-4B4B-B333-47E0B59BE5BA}");
constexpr GUID kBufferBytes = MakeGuid("{08196E30-2B73-4D95-8E52-C82B08CED66E}");
constexpr GUID kBufferData = MakeGuid("{37842E6C-2E9C-4816-AF7E-5CD16E0C51CD}");
constexpr GUID kBlankingContentFlag = MakeGuid("{A6D702CF-5EAD-477C-B494-701323EC66AA}");
constexpr GUID kBufferFlag = MakeGuid("{F40FD141-81E8-4307-A18A-176DA34163C2}");
}  // namespace adapter_keys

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

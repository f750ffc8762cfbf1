// Drives the DV codec module as the host does: loads it, registers it, creates a codec object
// through its class factory, walks its compressed-format list, negotiates formats and runs
// frames through host buffer descriptors. Used by the command-line tool and the end-to-end tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_objects.h"
#include "host/loader.h"

namespace zmkhost {

// One entry of the module's compressed-format list.
struct CompressedFormatInfo {
    uint32_t compressionId = 0;
    uint32_t signalStandard = 0;  // 2: 525/60, 8: 625/50
    uint32_t fieldCount = 0;
    uint32_t frameBytes = 0;
    uint32_t pictureWidth = 0;
    uint32_t pictureHeight = 0;   // lines per field (interlaced) or per frame
    uint32_t bitRate = 0;
    uint32_t chromaSubSampling = 0;
    std::string name;
    ZmkPtr<HostDataFormat> format;  // the host's copy of the list entry
};

// An 8-bit 4:2:2 raster the host hands the codec.
struct RasterSpec {
    uint32_t componentOrder = 2;  // 2: Cb Y Cr Y, 1: Y Cb Y Cr
    uint32_t resolution = 1;      // 1 full, 2 half, 4 quarter (decode only)
    uint32_t width = 720;
    uint32_t lines = 480;
    uint32_t rowBytes = 1440;     // multiple of 16
    size_t Bytes() const { return size_t(rowBytes) * lines; }
};

// Frame facts read from a DIF frame's own header blocks.
struct DifFrameInfo {
    bool valid = false;
    uint32_t signalStandard = 0;  // 2 or 8
    bool fiftyMbps = false;
    uint32_t apt = 0;
    uint32_t compressionId = 0;   // 140, 141 or 142 (interlaced)
    uint32_t frameBytes = 0;
};
DifFrameInfo ReadDifFrameInfo(const uint8_t* data, size_t bytes);

// The raster that shows a compressed format's picture unchanged.
RasterSpec RasterFor(const CompressedFormatInfo& format, uint32_t componentOrder,
                     uint32_t resolution = 1);

class CodecSession {
public:
    CodecSession();
    ~CodecSession();
    CodecSession(const CodecSession&) = delete;
    CodecSession& operator=(const CodecSession&) = delete;

    // Loads the module file and creates one codec object.
    ComponentResult Open(const std::string& modulePath);
    bool IsOpen() const { return codec_ != nullptr; }

    // The compressed formats the module lists, in list order.
    const std::vector<CompressedFormatInfo>& Formats();
    const CompressedFormatInfo* FindFormat(const std::string& name, uint32_t signalStandard);
    const CompressedFormatInfo* FindFormat(uint32_t compressionId, uint32_t signalStandard);

    CodecResult NegotiateEncode(const CompressedFormatInfo& format, const RasterSpec& raster);
    CodecResult NegotiateDecode(const CompressedFormatInfo& format, const RasterSpec& raster);

    // One frame each way; the buffers must be 16-byte aligned as the host's are.
    CodecResult Encode(const uint8_t* raster, uint8_t* dif, size_t difBytes,
                       uint32_t* compressedBytes = nullptr);
    CodecResult Decode(const uint8_t* dif, size_t difBytes, uint8_t* raster, bool chromaFilter);

    ICodec* Codec() const { return codec_; }
    IQVDebug* Debug();
    HostUnknown& Host() { return *host_; }
    ModuleLoader& Loader() { return loader_; }
    const RasterSpec& Raster() const { return raster_; }
    const CompressedFormatInfo* Negotiated() const { return negotiated_; }
    // Text of what the module logged since the last call.
    std::string TakeLog();

private:
    CodecResult Negotiate(const CompressedFormatInfo& format, const RasterSpec& raster, bool encode);
    ZmkPtr<HostDataFormat> MakeRasterFormat(const CompressedFormatInfo& format,
                                            const RasterSpec& raster);

    HostPtr host_;
    ModuleLoader loader_;
    ICodec* codec_ = nullptr;
    IQVDebug* debug_ = nullptr;
    bool listed_ = false;
    std::vector<CompressedFormatInfo> formats_;
    const CompressedFormatInfo* negotiated_ = nullptr;
    RasterSpec raster_;
    ZmkPtr<HostBufferDescriptor> rasterBuffer_;
    ZmkPtr<HostBufferDescriptor> compressedBuffer_;
};

}  // namespace zmkhost

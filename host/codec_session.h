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
#include "host/raster_layouts.h"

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

// A raster the host hands the codec: every attribute the module's raster records name, and
// the buffer geometry. RasterFor gives a layout's natural one for a compressed format.
struct RasterSpec {
    uint32_t colorSpace = kColorSpaceYCbCr601;  // 2 RGB, 4 YCbCr Rec.601, 8 YCbCr Rec.709 (the
                                                // module's reduced-size records name 12,
                                                // either; a host states one)
    uint32_t componentOrder = 2;  // 1 Y Cb Y Cr, 2 Cb Y Cr Y, 4 A R G B, 8 B G R A
    uint32_t componentType = 1;   // layout code (see RasterLayout)
    uint32_t fieldOrder = 0;      // BufferFieldOrder: 1 interleaved frame, 64 progressive frame,
                                  // 4/8/128/256 fields stored one after the other, 16/32 one
                                  // field; 0: the compressed format's natural order
    uint32_t resolution = 1;      // 1 full, 2 half, 4 quarter (decode only)
    uint32_t width = 720;
    uint32_t lines = 480;         // rows of the raster (one field at reduced sizes)
    uint32_t rowBytes = 1440;     // stride of the rows (of the 8-bit plane for 8+2 rasters)
    uint32_t interFieldGap = 0;   // extra bytes between fields stored one after the other

    bool Rgb() const { return colorSpace == kColorSpaceRGB; }
    bool FieldsApart() const;
    // Picture bytes of one row (no padding); at most rowBytes in a usable raster.
    uint32_t PackedRowBytes() const;
    // Bytes of the whole buffer the codec reads or writes.
    size_t Bytes() const;
    // Bytes of the picture without row padding or gap, as raw files hold a frame.
    size_t PackedBytes() const;
};

// The rows of a raster in buffer order: `count` rows of `bytes` picture bytes, `stride` apart,
// the first at `offset`. An 8+2 raster has a run of low-part rows before each run of 8-bit
// rows; a raster with its fields apart has a run (or two) per field.
struct RasterRows {
    size_t offset;
    size_t stride;
    size_t bytes;
    uint32_t count;
};
std::vector<RasterRows> RasterRowRuns(const RasterSpec& spec);
// Copies the picture rows of a raster to packed bytes (PackedBytes() of them), and back; the
// padding and gap bytes of the raster are left as they are.
void PackRaster(const RasterSpec& spec, const uint8_t* raster, uint8_t* packed);
void UnpackRaster(const RasterSpec& spec, const uint8_t* packed, uint8_t* raster);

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

// The natural raster of a layout that shows a compressed format's picture unchanged: its
// colour space (RGB, or the YCbCr one given: 4 Rec.601, 8 Rec.709), field order, size, and
// rows of the layout's picture bytes rounded up to 16.
RasterSpec RasterFor(const CompressedFormatInfo& format, const RasterLayout& layout,
                     uint32_t resolution = 1, uint32_t yccColorSpace = kColorSpaceYCbCr601);
// The same for an 8-bit YCbCr raster of the component order (1 or 2), Rec.601.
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

    // A new host data format holding every raster attribute of the spec on the format's
    // signal standard, as the negotiations hand it to the module.
    ZmkPtr<HostDataFormat> MakeRasterFormat(const CompressedFormatInfo& format,
                                            const RasterSpec& raster);

private:
    CodecResult Negotiate(const CompressedFormatInfo& format, const RasterSpec& raster, bool encode);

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

/*
 * Runs a codec module from the host side and works out the raster geometry its frames need. A
 * session goes through Open, then Formats or FindFormat, then a negotiation, then Encode or
 * Decode; a successful negotiation stores the raster spec, and the frame calls take buffer size,
 * stride and field gap from it. Open makes the two buffer descriptors once and both directions
 * reuse them. RasterRowRuns describes how rows lie in a buffer, and packing and unpacking walk its
 * runs in the same order.
 */
#include "host/codec_session.h"

#include <cstring>

#include "component/attribute_keys.h"

namespace zmkhost {

namespace {

constexpr GUID kImplementationClass = MakeGuid("{12AC297A-6B73-4370-996A-F8E47057569A}");

template <class T>
uint32_t ReadU32(HostDataFormat* f, const GUID& key) {
    // Starts at zero and the result of the read is not looked at, so a property whose read fails
    // comes back as 0.
    T v{};
    f->GetProperty(key, &v);
    return static_cast<uint32_t>(v);
}

}  // namespace

// Only valid tells whether the answer can be used: early returns may leave other fields already
// filled. With byte 3 = 0x80, byte 4 = 0 and the low five bits of byte 451 not 4, the result is
// standard 8, apt 0, id 141 and 144000 bytes.
DifFrameInfo ReadDifFrameInfo(const uint8_t* data, size_t bytes) {
    DifFrameInfo info;
    // Byte 451 is the last one examined, hence at least 452 bytes.
    if (!data || bytes < 452) return info;
    // Header block: ID0 with section type 0; DSF in byte 3 bit 7, APT in byte 4.
    if ((data[0] & 0xE0) != 0) return info;
    info.signalStandard = (data[3] & 0x80) ? 8 : 2;
    info.apt = data[4] & 7;
    info.fiftyMbps = (data[451] & 0x1F) == 4;
    if (info.fiftyMbps) {
        info.compressionId = 142;
    } else if (info.apt == 0) {
        info.compressionId = info.signalStandard == 8 ? 141 : 140;
    } else if (info.apt == 1) {
        info.compressionId = 140;
    } else {
        return info;
    }
    // The 50 Mbps frames are twice as long: 288000 bytes for standard 8, 240000 for standard 2.
    info.frameBytes = (info.signalStandard == 8 ? 144000u : 120000u) * (info.fiftyMbps ? 2 : 1);
    info.valid = true;
    return info;
}

bool RasterSpec::FieldsApart() const {
    return fieldOrder == 4 || fieldOrder == 8 || fieldOrder == 128 || fieldOrder == 256;
}

uint32_t RasterSpec::PackedRowBytes() const {
    return static_cast<uint32_t>(LayoutRowBytes(componentType, Rgb(), width));
}

size_t RasterSpec::Bytes() const {
    size_t bytes = size_t(rowBytes) * lines;
    // For 480 rows of 1440 bytes this adds 172800 to 691200, giving 864000.
    if (componentType == 64) bytes += bytes / 4;  // the plane of 2-bit low parts
    return bytes + (FieldsApart() ? interFieldGap : 0);
}

size_t RasterSpec::PackedBytes() const {
    size_t bytes = 0;
    // Summing the same runs keeps this equal to the bytes PackRaster writes and UnpackRaster
    // reads.
    for (const RasterRows& run : RasterRowRuns(*this)) bytes += run.bytes * run.count;
    return bytes;
}

// Offsets grow in buffer order, so packed data follows the same sequence. For component type 64,
// fields apart, 480 lines and a stride of 1440, the first field has 240 low-part rows of stride
// 360 at offset 0 and 240 rows of 8-bit data at 86400. It ends at 432000, and the second field
// starts interFieldGap bytes after that.
std::vector<RasterRows> RasterRowRuns(const RasterSpec& spec) {
    const size_t stride = spec.rowBytes;
    const size_t packed = spec.PackedRowBytes();
    std::vector<RasterRows> runs;
    // Each stored field (or the frame): for 8+2 its rows of low parts, then its 8-bit rows.
    auto field = [&](size_t offset, uint32_t rows) {
        if (spec.componentType == 64) {
            runs.push_back({offset, stride / 4, packed / 4, rows});
            offset += (stride * rows) / 4;
        }
        runs.push_back({offset, stride, packed, rows});
        return offset + stride * rows;
    };
    if (spec.FieldsApart()) {
        const uint32_t first = spec.lines / 2;
        const size_t end = field(0, first);
        // The second field takes what is left, so an odd count gives it the extra row: 485 lines
        // split into 242 and 243.
        field(end + spec.interFieldGap, spec.lines - first);
    } else {
        field(0, spec.lines);
    }
    return runs;
}

// The packed pointer moves by picture bytes while raster rows are addressed by stride, which is
// how padding and gap drop out. The two buffers must not overlap.
void PackRaster(const RasterSpec& spec, const uint8_t* raster, uint8_t* packed) {
    for (const RasterRows& run : RasterRowRuns(spec)) {
        for (uint32_t r = 0; r < run.count; ++r, packed += run.bytes)
            std::memcpy(packed, raster + run.offset + r * run.stride, run.bytes);
    }
}

// Walks the runs in PackRaster's order, so packing and unpacking with the same spec restores every
// picture row.
void UnpackRaster(const RasterSpec& spec, const uint8_t* packed, uint8_t* raster) {
    for (const RasterRows& run : RasterRowRuns(spec)) {
        for (uint32_t r = 0; r < run.count; ++r, packed += run.bytes)
            std::memcpy(raster + run.offset + r * run.stride, packed, run.bytes);
    }
}

namespace {

// The field order a raster of the format shows its picture in: a frame of interleaved lines,
// a progressive frame, or the first field at reduced sizes.
uint32_t NaturalFieldOrder(const CompressedFormatInfo& format, uint32_t resolution) {
    // Resolution is tested before the field count, so a progressive format at a reduced size gets
    // 16, not 64.
    if (resolution != 1) return 16;
    return format.fieldCount == 1 ? 64 : 1;
}

}  // namespace

// With a 720 by 240 picture and two fields, resolution 1 gives 720 by 480, resolution 2 gives 360
// by 240 and resolution 4 gives 180 by 120.
RasterSpec RasterFor(const CompressedFormatInfo& format, const RasterLayout& layout,
                     uint32_t resolution, uint32_t yccColorSpace) {
    RasterSpec r;
    r.colorSpace = layout.rgb ? kColorSpaceRGB : yccColorSpace;
    r.componentOrder = layout.componentOrder;
    r.componentType = layout.componentType;
    r.resolution = resolution;
    r.fieldOrder = NaturalFieldOrder(format, resolution);
    // A field count of 0, as a failed property read leaves it, is treated as one field.
    const uint32_t frameLines = format.pictureHeight * (format.fieldCount ? format.fieldCount : 1);
    r.width = format.pictureWidth / resolution;
    // Reduced sizes show one field; quarter size halves its lines again.
    r.lines = resolution == 1 ? frameLines : resolution == 2 ? format.pictureHeight
                                                             : format.pictureHeight / 2;
    // Has to come after width, colour space and component type are set, since PackedRowBytes uses
    // them. A packed row of 360 bytes gets a stride of 368, while 1440 stays 1440.
    r.rowBytes = (r.PackedRowBytes() + 15) & ~15u;
    return r;
}

RasterSpec RasterFor(const CompressedFormatInfo& format, uint32_t componentOrder,
                     uint32_t resolution) {
    // Both names have to stay in the layout table, as the lookup result is dereferenced at once.
    // An order other than 1 selects uyvy422.
    const RasterLayout& layout = *FindRasterLayout(componentOrder == 1 ? "yuyv422" : "uyvy422");
    return RasterFor(format, layout, resolution);
}

CodecSession::CodecSession() : host_(CreateHost()) {}

// The order matters: objects whose code may live in the module are released before it is unloaded.
// The host object outlasts this body because members are destroyed after it.
CodecSession::~CodecSession() {
    rasterBuffer_.Reset();
    compressedBuffer_.Reset();
    formats_.clear();
    if (debug_) debug_->Release();
    if (codec_) codec_->Release();
    debug_ = nullptr;
    codec_ = nullptr;
    if (loader_.IsLoaded()) loader_.Unload();
}

ComponentResult CodecSession::Open(const std::string& modulePath) {
    // The constructor cannot report that CreateHost failed, so the failure is answered here.
    if (!host_) return kZmkOutOfMemory;
    ComponentResult r = loader_.Load(modulePath, host_->Unknown());
    if (r != kZmkOk) return r;
    r = loader_.CreateInstance(kImplementationClass, IID_ICodec, reinterpret_cast<void**>(&codec_));
    if (r != kZmkOk) return r;
    rasterBuffer_ = host_->NewBufferDescriptor();
    compressedBuffer_ = host_->NewBufferDescriptor();
    return rasterBuffer_ && compressedBuffer_ ? kZmkOk : kZmkOutOfMemory;
}

IQVDebug* CodecSession::Debug() {
    // The interface is fetched on first use and kept until the destructor releases it. While
    // debug_ is null, each call asks again.
    if (!debug_ && codec_) codec_->QueryInterface(IID_IQVDebug, reinterpret_cast<void**>(&debug_));
    return debug_;
}

const std::vector<CompressedFormatInfo>& CodecSession::Formats() {
    if (listed_ || !codec_) return formats_;
    // Set before the walk, so a list that is empty or stops early is not walked again. The vector
    // must stay unchanged afterwards, because FindFormat and negotiated_ point at its elements.
    listed_ = true;
    HostDataFormat* walker = nullptr;
    // The same pointer goes in and comes out: null starts the list, and the walk ends on a nonzero
    // result or a null walker.
    while (codec_->CreateCDFList(&walker) == 0 && walker) {
        CompressedFormatInfo info;
        info.compressionId = ReadU32<uint32_t>(walker, kCompressionIdKey);
        info.signalStandard = ReadU32<DF_SignalStandard_t>(walker, kSignalStandardKey);
        info.fieldCount = ReadU32<uint32_t>(walker, kFieldCountKey);
        info.frameBytes = ReadU32<uint32_t>(walker, kFrameBytesKey);
        info.pictureWidth = ReadU32<uint32_t>(walker, kPictureWidthKey);
        info.pictureHeight = ReadU32<uint32_t>(walker, kPictureHeightKey);
        info.bitRate = ReadU32<uint32_t>(walker, kBitRateKey);
        info.chromaSubSampling = ReadU32<DF_ChromaSubSampling_t>(walker, kChromaSubSamplingKey);
        // Zero-filled so that a failed read leaves an empty name; size goes in as the capacity of
        // the buffer.
        char name[256] = {};
        uint32_t size = sizeof name;
        walker->GetProperty(kNameKey, name, &size);
        info.name = name;
        // Keep a copy of the entry: the walker moves on.
        info.format = ZmkPtr<HostDataFormat>(walker->Clone());
        formats_.push_back(std::move(info));
    }
    // A walk that ends on an error code can leave an object in walker, and its reference is
    // dropped here.
    if (walker) walker->Release();
    return formats_;
}

const CompressedFormatInfo* CodecSession::FindFormat(const std::string& name,
                                                     uint32_t signalStandard) {
    for (const auto& f : Formats())
        if (f.name == name && f.signalStandard == signalStandard) return &f;
    return nullptr;
}

// When several entries share the id and standard, the first in list order is returned.
const CompressedFormatInfo* CodecSession::FindFormat(uint32_t compressionId,
                                                     uint32_t signalStandard) {
    for (const auto& f : Formats())
        if (f.compressionId == compressionId && f.signalStandard == signalStandard) return &f;
    return nullptr;
}

// Width, line count, stride and gap are not stored in the format; the stride and gap travel in the
// buffer descriptors with each frame.
ZmkPtr<HostDataFormat> CodecSession::MakeRasterFormat(const CompressedFormatInfo& format,
                                                      const RasterSpec& raster) {
    ZmkPtr<HostDataFormat> f = host_->NewDataFormat();
    if (!f) return f;
    // Only the format object gets the replacement; the spec keeps its 0. The geometry is not
    // affected, since FieldsApart is false for 0 and for the natural orders 1, 16 and 64 alike.
    const uint32_t fieldOrder =
        raster.fieldOrder ? raster.fieldOrder : NaturalFieldOrder(format, raster.resolution);
    // RGB rasters carry one sample of each component per pixel; YCbCr ones are 4:2:2.
    const bool rgb = raster.Rgb();
    // The casts matter: a value is stored under its own type, and reading it under another type is
    // a mismatch.
    f->SetProperty(kColorSpaceKey, static_cast<DF_ColorSpace_t>(raster.colorSpace));
    f->SetProperty(kColorComponentOrderKey, static_cast<DF_ColorComponentOrder_t>(raster.componentOrder));
    f->SetProperty(kChromaSubSamplingKey, static_cast<DF_ChromaSubSampling_t>(rgb ? 4 : 1));
    f->SetProperty(kResolutionKey, static_cast<DF_Resolution_t>(raster.resolution));
    f->SetProperty(kSignalStandardKey, static_cast<DF_SignalStandard_t>(format.signalStandard));
    f->SetProperty(kComponentTypeKey, static_cast<DF_ComponentType_t>(raster.componentType));
    f->SetProperty(kComponentRangeTypeKey, static_cast<DF_ComponentRangeType_t>(1));
    f->SetProperty(kBufferFieldOrderKey, static_cast<DF_BufferFieldOrder_t>(fieldOrder));
    f->SetProperty(kBufferLineOrientationKey, static_cast<DF_BufferLineOrientation_t>(1));
    f->SetProperty(kRasterGeometryTypeKey, static_cast<DF_RasterGeometryType_t>(4));
    f->SetProperty(kHostFlag1Key, rgb ? zmkTrue : zmkFalse);
    f->SetProperty(kRasterHostValueKey, uint32_t{16});
    f->SetProperty(kHostFlag2Key, rgb ? zmkTrue : zmkFalse);
    return f;
}

// Encoding passes the raster format as input and the compressed one as output; decoding swaps
// them. On success the address of format is kept, so it must outlive that use, as entries from
// Formats do. After a refusal negotiated_ is null while raster_ still holds the earlier spec.
CodecResult CodecSession::Negotiate(const CompressedFormatInfo& format, const RasterSpec& raster,
                                    bool encode) {
    if (!codec_ || !format.format) return kCodecNotInitialized;
    ZmkPtr<HostDataFormat> rasterFormat = MakeRasterFormat(format, raster);
    if (!rasterFormat) return kCodecOutOfMemory;
    // This marks the format object held by the list entry, so the property stays set after the
    // negotiation.
    format.format->SetProperty(kCompressedFormatKey, zmkTrue);
    CodecResult r = encode ? codec_->SetInputOutputDataFormats(rasterFormat.Get(), format.format.Get())
                           : codec_->SetInputOutputDataFormats(format.format.Get(), rasterFormat.Get());
    if (r == kCodecOk) {
        negotiated_ = &format;
        raster_ = raster;
    } else {
        negotiated_ = nullptr;
    }
    return r;
}

CodecResult CodecSession::NegotiateEncode(const CompressedFormatInfo& format, const RasterSpec& raster) {
    return Negotiate(format, raster, true);
}

CodecResult CodecSession::NegotiateDecode(const CompressedFormatInfo& format, const RasterSpec& raster) {
    return Negotiate(format, raster, false);
}

// Expects a successful NegotiateEncode first, and a raster buffer of at least raster_.Bytes()
// bytes.
CodecResult CodecSession::Encode(const uint8_t* raster, uint8_t* dif, size_t difBytes,
                                 uint32_t* compressedBytes) {
    if (!codec_) return kCodecNotInitialized;
    HostBufferDescriptor* in = rasterBuffer_.Get();
    HostBufferDescriptor* out = compressedBuffer_.Get();
    in->SetProperty(kBufferDataKey, const_cast<void*>(static_cast<const void*>(raster)));
    in->SetProperty(kBufferBytesKey, static_cast<uint32_t>(raster_.Bytes()));
    in->SetProperty(kRowBytesKey, raster_.rowBytes);
    in->SetProperty(kInterFieldGapKey, raster_.interFieldGap);
    out->SetProperty(kBufferDataKey, static_cast<void*>(dif));
    out->SetProperty(kBufferBytesKey, static_cast<uint32_t>(difBytes));
    CodecResult r = codec_->ProcessFrame(in, out);
    if (compressedBytes) {
        // The size is read whatever ProcessFrame answered, so it means something only together
        // with kCodecOk. A size that cannot be read is reported as 0.
        uint32_t size = 0;
        out->GetProperty(kCompressedSizeKeys[0], &size);
        *compressedBytes = size;
    }
    return r;
}

CodecResult CodecSession::Decode(const uint8_t* dif, size_t difBytes, uint8_t* raster,
                                 bool chromaFilter) {
    if (!codec_) return kCodecNotInitialized;
    HostBufferDescriptor* in = compressedBuffer_.Get();
    HostBufferDescriptor* out = rasterBuffer_.Get();
    in->SetProperty(kBufferDataKey, const_cast<void*>(static_cast<const void*>(dif)));
    in->SetProperty(kBufferBytesKey, static_cast<uint32_t>(difBytes));
    // Set for every frame because the descriptor is reused and would otherwise keep the previous
    // choice.
    in->SetProperty(kChromaFilterKey, chromaFilter ? zmkTrue : zmkFalse);
    out->SetProperty(kBufferDataKey, static_cast<void*>(raster));
    out->SetProperty(kBufferBytesKey, static_cast<uint32_t>(raster_.Bytes()));
    out->SetProperty(kRowBytesKey, raster_.rowBytes);
    out->SetProperty(kInterFieldGapKey, raster_.interFieldGap);
    return codec_->ProcessFrame(in, out);
}

// Only text from the log object is returned, but the clear empties every channel, so debug sink
// records go as well.
std::string CodecSession::TakeLog() {
    std::string text;
    if (!host_) return text;
    for (const auto& record : host_->SharedState()->LogOf(LogChannel::LogObject)) text += record.text;
    host_->SharedState()->ClearLog();
    return text;
}

}  // namespace zmkhost

// Buffer adapter: format reading, raster lookup, row sizes, row copies, black lines and the
// direct mapping.
#include "component/transmogrifier.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "formatters/aligned_alloc.h"

namespace {


// Reads one enumeration- or integer-valued attribute into a 32-bit field; the field keeps its
// value when the read fails. Answers whether the attribute was read.
template <class T>
bool ReadWord(IQVUnknown* object, const GUID& key, uint32_t& field) {
    // T picks the GetProperty overload, so enumerations are read as their own type and converted
    // to 32 bits afterwards.
    T value = static_cast<T>(field);
    if (object->GetProperty(key, &value) != kCodecOk) return false;
    field = static_cast<uint32_t>(value);
    return true;
}

// Reads a text attribute into a 256-byte field, which keeps its text when the read fails.
void ReadText(IQVUnknown* object, const GUID& key, char (&field)[256]) {
    char text[256] = {};
    uint32_t size = sizeof(text);
    if (object->GetProperty(key, text, &size) != kCodecOk) return;
    // A text that fills the whole buffer loses its last byte to the terminator. The buffer starts
    // zeroed and is copied whole, so nothing of a longer earlier text remains behind a shorter
    // one.
    text[sizeof(text) - 1] = 0;
    std::memcpy(field, text, sizeof(field));
}

// The unit that is repeated along a black line. A line is filled with whole units, so a width that
// is not a multiple of pixels leaves a remainder unpainted.
struct BlackPattern {
    uint8_t bytes[16];
    uint32_t size;    // bytes of one pattern
    uint32_t pixels;  // pixels it covers
};

// Black of one component type in both component orders: `first` with the alpha (RGB) or the
// luma (YCbCr) first, `other` for the other order; four 16-bit words where `words`, else four
// bytes.
struct BlackEntry {
    uint32_t type;
    bool words;
    uint16_t first[4];
    uint16_t other[4];
};
// Searched by type. A type without a row, such as 32, ends in kCodecComponentTypeUnsupported.
constexpr BlackEntry kRgbBlack[] = {
    {1, false, {255, 16, 16, 16}, {16, 16, 16, 255}},
    {64, false, {255, 16, 16, 16}, {16, 16, 16, 255}},
    {2, true, {0, 16, 16, 16}, {16, 16, 16, 0}},
    {4, true, {65535, 4096, 4096, 4096}, {4096, 4096, 4096, 65535}},
    {16, true, {65535, 4096, 4096, 4096}, {4096, 4096, 4096, 65535}},
    {8, true, {16384, 1024, 1024, 1024}, {1024, 1024, 1024, 16384}},
};
// Covers two pixels per row of the table, with luma 16 and chroma 128 in the byte layouts. Type 16
// has a row for RGB but none here, and type 1024 is handled apart in FindBlackPattern.
constexpr BlackEntry kYcbcrBlack[] = {
    {1, false, {16, 128, 16, 128}, {128, 16, 128, 16}},
    {64, false, {16, 128, 16, 128}, {128, 16, 128, 16}},
    {2, true, {16, 128, 16, 128}, {128, 16, 128, 16}},
    {4, true, {4096, 32768, 4096, 32768}, {32768, 4096, 32768, 4096}},
    {8, true, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// Words are stored low byte first whatever the machine's byte order: 4096 (0x1000) becomes 00 10.
// The pixel count is left to the caller.
void PutPattern(BlackPattern& p, const BlackEntry& e, bool first) {
    const uint16_t* w = first ? e.first : e.other;
    for (int i = 0; i < 4; ++i) {
        if (e.words) {
            p.bytes[2 * i] = uint8_t(w[i]);
            p.bytes[2 * i + 1] = uint8_t(w[i] >> 8);
        } else {
            p.bytes[i] = uint8_t(w[i]);
        }
    }
    p.size = e.words ? 8 : 4;
}

// The black pattern of a layout; 0 or the failure code (10 colour space, 11 order, 15 type).
CodecResult FindBlackPattern(uint32_t colorSpace, uint32_t order, uint32_t type, BlackPattern& p) {
    // After a colour space or order failure pixels is still 0, so callers must check the result
    // before dividing by it.
    p = {};
    const bool rgb = colorSpace == 2;
    if (!rgb && colorSpace != 4 && colorSpace != 8) return kCodecColorSpaceUnknown;
    // Fewer orders than BytesPerRow knows: RGB order 64, for example, has a row size but no black
    // pattern.
    if (rgb ? (order != 4 && order != 8) : (order != 1 && order != 2)) {
        return kCodecComponentOrderUnsupported;
    }
    p.pixels = rgb ? 1 : 2;
    const bool first = rgb ? order == 4 : order == 1;  // alpha first / luma first
    // Each 32-bit word packs three 10-bit components from the low bits up: 0x20010200 is 512, 64,
    // 512 and 0x04080040 is 64, 512, 64. Four words make twelve components, chroma first, which is
    // six pixels in 16 bytes.
    if (!rgb && type == 1024) {
        if (first) return kCodecComponentTypeUnsupported;
        const uint32_t w[4] = {0x20010200u, 0x04080040u, 0x20010200u, 0x04080040u};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) p.bytes[4 * i + k] = uint8_t(w[i] >> (8 * k));
        p.size = 16;
        p.pixels = 6;
        return kCodecOk;
    }
    const std::span<const BlackEntry> table =
        rgb ? std::span<const BlackEntry>(kRgbBlack) : std::span<const BlackEntry>(kYcbcrBlack);
    for (const BlackEntry& e : table) {
        if (e.type != type) continue;
        PutPattern(p, e, first);
        return kCodecOk;
    }
    return kCodecComponentTypeUnsupported;
}

}  // namespace

CTransmogrifier::~CTransmogrifier() { ReleaseWorkBuffer(); }

void CTransmogrifier::ReleaseWorkBuffer() {
    AlignedFree(workBuffer);
    workBuffer = nullptr;
    workBufferBytes = 0;
}

// The old buffer is gone before the size is checked, so its contents do not carry over, and a
// false answer leaves a null buffer of size 0. Exactly kMaxWorkBufferBytes is still accepted.
bool CTransmogrifier::AllocateWorkBuffer(uint64_t bytes) {
    ReleaseWorkBuffer();
    if (bytes > kMaxWorkBufferBytes) return false;
    void* p = AlignedMalloc(static_cast<size_t>(bytes), 16);
    // Memory from either allocator ends up in AlignedFree, so the two must stay compatible with
    // it.
    if (!p) p = AlignedNew(static_cast<size_t>(bytes));
    if (!p) return false;
    workBuffer = static_cast<uint8_t*>(p);
    workBufferBytes = bytes;
    return true;
}

// Works on copies of the attributes and commits them after the check against the record, so a null
// format or a disagreement changes nothing. A missing raster row is found after the commit: raster
// and compressed are then already new, while rasterInfo still holds the earlier row.
CodecResult CTransmogrifier::SetupFormats(HostDataFormat* compressedFormat,
                                          HostDataFormat* rasterFormat, const CompInfo_t* record) {
    if (!compressedFormat || !rasterFormat) return kCodecInvalidArgument;

    // Starts from the previous negotiation, so an attribute the host does not give keeps its last
    // value.
    RasterAttributes_t r = raster;
    ReadWord<DF_ColorSpace_t>(rasterFormat, kColorSpaceKey, r.colorSpace);
    ReadWord<DF_ColorComponentOrder_t>(rasterFormat, kColorComponentOrderKey, r.colorComponentOrder);
    ReadWord<DF_ChromaSubSampling_t>(rasterFormat, kChromaSubSamplingKey, r.chromaSubSampling);
    ReadWord<DF_Resolution_t>(rasterFormat, kResolutionKey, r.resolution);
    ReadWord<DF_SignalStandard_t>(rasterFormat, kSignalStandardKey, r.signalStandard);
    ReadWord<DF_ComponentType_t>(rasterFormat, kComponentTypeKey, r.componentType);
    ReadWord<DF_BufferFieldOrder_t>(rasterFormat, kBufferFieldOrderKey, r.bufferFieldOrder);
    ReadWord<DF_RasterGeometryType_t>(rasterFormat, kRasterGeometryTypeKey, r.rasterGeometryType);
    ReadWord<_zmkBool>(rasterFormat, kHostFlag1Key, r.hostFlag1);
    ReadWord<DF_BufferLineOrientation_t>(rasterFormat, kBufferLineOrientationKey,
                                         r.bufferLineOrientation);

    CompressedAttributes_t c = compressed;
    // Attributes that the matched record also states; a present one must agree with it.
    struct Checked {
        // Separates a value the host gave now from one left over from earlier; a leftover must not
        // count as a disagreement.
        bool present;
        uint32_t value;
    };
    Checked id{}, standard{}, fields{}, width{}, height{}, first1{}, first2{};
    // The tag argument carries just the type to read with; its value is not used.
    auto readChecked = [&](auto tag, const GUID& key, uint32_t& field, Checked& check) {
        using T = decltype(tag);
        check.present = ReadWord<T>(compressedFormat, key, field);
        check.value = field;
    };
    readChecked(uint32_t{}, kCompressionIdKey, c.compressionId, id);
    readChecked(DF_SignalStandard_t{}, kSignalStandardKey, c.signalStandard, standard);
    ReadText(compressedFormat, kNameKey, c.name);
    readChecked(uint32_t{}, kFieldCountKey, c.fieldCount, fields);
    readChecked(uint32_t{}, kPictureWidthKey, c.pictureWidth, width);
    readChecked(uint32_t{}, kPictureHeightKey, c.pictureHeight, height);
    ReadWord<DF_CompressedFrameType_t>(compressedFormat, kCompressedFrameTypeKey, c.compressedFrameType);
    ReadText(compressedFormat, kFamilyNameKey, c.familyName);
    ReadWord<uint32_t>(compressedFormat, kBitRateKey, c.bitRate);
    ReadWord<uint32_t>(compressedFormat, kHostValue1Key, c.hostValue1);
    ReadWord<uint32_t>(compressedFormat, kFrameBytesKey, c.frameBytes);
    ReadWord<uint32_t>(compressedFormat, kHostValue2Key, c.hostValue2);
    ReadWord<uint32_t>(compressedFormat, kHostValue3Key, c.hostValue3);
    ReadWord<uint32_t>(compressedFormat, kHostValue4Key, c.hostValue4);
    ReadWord<DF_FrameLayout_t>(compressedFormat, kFrameLayoutKey, c.frameLayout);
    readChecked(uint32_t{}, kFirstActiveLine1Key, c.firstActiveLine1, first1);
    readChecked(uint32_t{}, kFirstActiveLine2Key, c.firstActiveLine2, first2);

    if (record) {
        // If the record says 720 for the width, a given 704 is refused, while an absent width
        // passes and is filled in from the record below.
        auto disagrees = [](const Checked& k, uint32_t v) { return k.present && k.value != v; };
        if (disagrees(id, record->compressionId) || disagrees(standard, record->signalStandard) ||
            disagrees(fields, record->fieldCount) || disagrees(width, record->pictureWidth) ||
            disagrees(height, record->pictureHeight) ||
            disagrees(first1, record->firstActiveLine1) ||
            disagrees(first2, record->firstActiveLine2)) {
            return kCodecInvalidDataFormat;
        }
        // The picture geometry is the codec's own.
        c.fieldCount = record->fieldCount;
        c.pictureWidth = record->pictureWidth;
        c.pictureHeight = record->pictureHeight;
        c.firstActiveLine1 = record->firstActiveLine1;
        c.firstActiveLine2 = record->firstActiveLine2;
    }
    raster = r;
    compressed = c;

    if (compressed.signalStandard == 1024) {
        // Custom picture: the row is made from the compressed picture size.
        const uint32_t res = raster.resolution, order = raster.bufferFieldOrder;
        // A resolution of 0 would divide by zero below.
        if (res == 0 || order == 0) return kCodecGeometryNotInTable;
        int32_t f = 0;
        // Sets f to 1 or 2 by the order code. An unlisted code gives 0 and still produces a row.
        switch (order) {
            case 16: case 32: case 64: case 128: case 256: case 512: case 1024: f = 1; break;
            case 1: case 2: case 4: case 8: f = 2; break;
            default: f = 0; break;
        }
        // Integer division, remainder dropped. A 720 by 480 picture with res 2 gives 240 lines of
        // 360 pixels; the last entry of the row is then 240 if f is 2, else 0.
        const int32_t lines = static_cast<int32_t>(compressed.pictureHeight / res);
        rasterInfo = {1024, f, lines, static_cast<int32_t>(compressed.pictureWidth / res),
                      static_cast<int32_t>(res), static_cast<int32_t>(order), 0, 0, 0,
                      f == 2 ? lines : 0};
        return kCodecOk;
    }
    const RasterInfo_t* row =
        FindRasterEntry(static_cast<int32_t>(raster.signalStandard),
                        static_cast<int32_t>(raster.resolution),
                        static_cast<int32_t>(raster.bufferFieldOrder));
    if (!row) return kCodecGeometryNotInTable;
    rasterInfo = *row;
    return kCodecOk;
}

uint32_t CTransmogrifier::BytesPerRow(uint32_t width, uint32_t colorSpace, uint32_t componentType,
                                      uint32_t colorComponentOrder) {
    // Components per pixel, on average where chroma is shared: 720 pixels of colour space 4, order
    // 1, type 1 take 720 * 2 = 1440 bytes. Left at 0, it makes the result 0, the sign of an
    // unknown layout.
    uint64_t c = 0;
    switch (colorSpace) {
        case 1:
            c = 1;
            break;
        case 2:
            if (colorComponentOrder == 4 || colorComponentOrder == 8 ||
                colorComponentOrder == 2048 || colorComponentOrder == 4096)
                c = 4;
            else if (colorComponentOrder == 64 || colorComponentOrder == 128)
                c = 3;
            break;
        case 4:
        case 8:
            // Orders not listed here count as 2, whereas an unlisted RGB order gives 0.
            if (colorComponentOrder == 16 || colorComponentOrder == 32)
                c = 3;
            else if (colorComponentOrder == 256 || colorComponentOrder == 512)
                c = 4;
            else
                c = 2;
            break;
        default:
            break;
    }
    const uint64_t w = width;
    uint64_t bytes = 0;
    switch (componentType) {
        case 1: case 64: bytes = w * c; break;
        case 2: case 4: case 8: case 16: bytes = w * c * 2; break;
        case 32: bytes = w * c * 4; break;
        case 1024:
            // Rows are padded to whole blocks of 48 pixels, 128 bytes each when c is 2. Width 720
            // is 15 blocks, 1920 bytes; width 1280 is 26 blocks and a rest, so 27 blocks, 3456
            // bytes.
            bytes = (w % 48 == 0) ? 4 * w * c / 3 : ((w / 48) * 192 + 192) * c / 3;
            break;
        default: break;
    }
    // The 64-bit product cannot wrap; a size that does not fit 32 bits is reported as 0, like an
    // unknown layout.
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

CodecResult CTransmogrifier::CopyRowsInterleaved(const uint8_t* source, int32_t sourceStride,
                                                 uint8_t* destination, int32_t destinationStride,
                                                 int32_t lines, int32_t mode) {
    if (mode != 0 && mode != 1) return kCodecOk;
    // Comes before the pointer and stride checks, so null buffers are accepted when there is
    // nothing to copy.
    if (lines <= 0) return kCodecOk;
    if (sourceStride < 1 || destinationStride < 1 || !source || !destination)
        return kCodecInvalidArgument;
    const size_t width = static_cast<size_t>(std::min(sourceStride, destinationStride));
    if (mode == 0) {
        // Copies full strides, padding included, so both buffers must hold the full stride of the
        // last line too.
        if (sourceStride == destinationStride) {
            std::memmove(destination, source, size_t(lines) * size_t(sourceStride));
            return kCodecOk;
        }
        for (int64_t i = 0; i < lines; ++i)
            std::memmove(destination + i * destinationStride, source + i * sourceStride, width);
        return kCodecOk;
    }
    if (lines % 2 != 0) return kCodecInvalidArgument;
    // Four lines arrive in the order 1, 0, 3, 2. Source and destination must be separate buffers:
    // in place, the first move would overwrite line k before the second one reads it.
    for (int64_t k = 0; k < lines; k += 2) {
        std::memmove(destination + k * destinationStride, source + (k + 1) * sourceStride, width);
        std::memmove(destination + (k + 1) * destinationStride, source + k * sourceStride, width);
    }
    return kCodecOk;
}

uint32_t CTransmogrifier::BlackLineBytes(uint32_t width) const {
    BlackPattern p;
    if (FindBlackPattern(raster.colorSpace, raster.colorComponentOrder, raster.componentType, p) !=
        kCodecOk)
        return 0;
    // Whole patterns only. For type 1024 a width of 1280 gives 213 patterns, 3408 bytes, less than
    // the 3456 of BytesPerRow.
    const uint64_t bytes = uint64_t(width / p.pixels) * p.size;
    return bytes > UINT32_MAX ? 0 : static_cast<uint32_t>(bytes);
}

CodecResult CTransmogrifier::FillBlackLines(uint8_t* destination, uint32_t width, int32_t lines,
                                            int32_t stride) const {
    // No lines is a success even in a layout without a pattern, because the lookup has not run
    // yet.
    if (lines < 1) return kCodecOk;
    BlackPattern p;
    CodecResult r =
        FindBlackPattern(raster.colorSpace, raster.colorComponentOrder, raster.componentType, p);
    if (r != kCodecOk) return r;
    if (!destination || (lines > 1 && stride < 1)) return kCodecInvalidArgument;
    const size_t reps = width / p.pixels;
    if (reps == 0) return kCodecOk;
    const size_t lineBytes = reps * p.size;
    for (size_t i = 0; i < reps; ++i) std::memcpy(destination + i * p.size, p.bytes, p.size);
    // The first line serves as the master for the rest. The stride must be at least lineBytes,
    // since memcpy does not allow overlapping lines; the check above only demands a positive one.
    for (int64_t i = 1; i < lines; ++i)
        std::memcpy(destination + i * stride, destination, lineBytes);
    return kCodecOk;
}

// Copies the view, not the pixels: the codec then works directly in the host's memory.
// ReadHostBuffer must have filled the host view for this frame first.
CodecResult CTransmogrifier::DirectViewKernel(CTransmogrifier* t) {
    t->codecRowBytes = t->hostRowBytes;
    t->codecInterFieldGap = t->hostInterFieldGap;
    t->codecBytes = t->hostBytes;
    t->codecData = t->hostData;
    t->codecBlankingFlag = t->hostBlankingFlag;
    return kCodecOk;
}

// Leaves the codec view as it was.
CodecResult CTransmogrifier::NullKernel(CTransmogrifier*) { return kCodecOk; }

uint32_t CTransmogrifier::DefaultRowBytes() const {
    uint32_t width = static_cast<uint32_t>(rasterInfo.width);
    // Geometry type 4 takes its width from the compressed picture: 720 becomes 720 for resolution
    // 1, 360 for 2 and 180 for any other value. Other geometries use the raster row's width, so
    // SetupFormats must have run.
    if (raster.rasterGeometryType == 4) {
        width = raster.resolution == 1   ? compressed.pictureWidth
                : raster.resolution == 2 ? compressed.pictureWidth >> 1
                                         : compressed.pictureWidth >> 2;
    }
    return BytesPerRow(width, raster.colorSpace, raster.componentType, raster.colorComponentOrder);
}

CodecResult CTransmogrifier::ReadHostBuffer(HostBufferDescriptor* host, bool withBufferFlag) {
    // Nothing of an earlier frame stands in for an attribute this frame does not carry.
    hostRowBytes = 0;
    hostInterFieldGap = 0;
    hostBytes = 0;
    hostBytesGiven = false;
    hostData = nullptr;
    hostBlankingFlag = 1;
    ReadWord<uint32_t>(host, kRowBytesKey, hostRowBytes);
    ReadWord<uint32_t>(host, kInterFieldGapKey, hostInterFieldGap);
    // Keeps a missing size apart from a given size of 0.
    hostBytesGiven = ReadWord<uint32_t>(host, kBufferBytesKey, hostBytes);
    void* data = nullptr;
    if (host->GetProperty(kBufferDataKey, &data) != kCodecOk) data = nullptr;
    hostData = static_cast<uint8_t*>(data);
    ReadWord<_zmkBool>(host, kBlankingContentFlagKey, hostBlankingFlag);
    // Without the request, bufferFlag keeps the value of an earlier frame.
    if (withBufferFlag) {
        bufferFlag = 0;
        ReadWord<_zmkBool>(host, kBufferFlagKey, bufferFlag);
    }
    // The data pointer is the one attribute a frame must carry. A row size of 0 counts as not
    // given and is derived from the formats, which can again yield 0 for an unknown layout.
    if (!hostData) return kCodecInvalidArgument;
    if (hostRowBytes == 0) hostRowBytes = DefaultRowBytes();
    return kCodecOk;
}

void CTransmogrifier::WriteCodecBuffer(HostBufferDescriptor* codec, bool withBufferFlag) {
    codec->SetProperty(kRowBytesKey, codecRowBytes);
    codec->SetProperty(kInterFieldGapKey, codecInterFieldGap);
    codec->SetProperty(kBufferBytesKey, codecBytes);
    codec->SetProperty(kBufferDataKey, static_cast<void*>(codecData));
    // The casts select the same attribute types that ReadHostBuffer uses for these keys.
    codec->SetProperty(kBlankingContentFlagKey, static_cast<_zmkBool>(codecBlankingFlag));
    if (withBufferFlag) codec->SetProperty(kBufferFlagKey, static_cast<_zmkBool>(bufferFlag));
}

CodecResult CTransmogrifier::SetDataFormats(HostDataFormat* compressedFormat,
                                            HostDataFormat* rasterFormat, uint32_t mode,
                                            const CompInfo_t* record) {
    CodecResult r = SetupFormats(compressedFormat, rasterFormat, record);
    if (r != kCodecOk) return r;
    // Reached on success only, so a failed negotiation leaves the mode and the layout routine of
    // the earlier one in place.
    operationMode = mode;
    forwardView = &CTransmogrifier::DirectViewKernel;
    return kCodecOk;
}

CodecResult CTransmogrifier::TransformToCodec(HostBufferDescriptor* host,
                                              HostBufferDescriptor* codec) {
    if (!host || !codec) return kCodecInvalidArgument;
    CodecResult r = ReadHostBuffer(host, true);
    if (r != kCodecOk) return r;
    // The routine needs the host view just read and fills the codec view written next, so the
    // order is fixed. Before the first successful SetDataFormats forwardView is null, and the
    // codec view is written out unmapped.
    if (forwardView && (r = forwardView(this)) != kCodecOk) return r;
    WriteCodecBuffer(codec, true);
    return kCodecOk;
}

// With the direct view the codec's output already lies in the host buffer, so there is nothing to
// move.
CodecResult CTransmogrifier::TransformFromCodec(HostBufferDescriptor*, HostBufferDescriptor*) {
    return kCodecOk;
}

// Helpers for the buffer-adapter tests: host formats and buffer descriptors with their
// attributes, and host buffers guarded by canaries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "component/dv_capability_tables.h"
#include "component/transmogrifier.h"
#include "host/host_objects.h"

namespace transmog_test {


// A host buffer with canary bytes on both sides.
class GuardedBuffer {
public:
    // Least number of guard bytes on each side; the alignment shift moves up to 15 of the 16 spare
    // bytes in front of the data.
    static constexpr size_t kGuard = 256;
    static constexpr uint8_t kCanary = 0xA5;

    explicit GuardedBuffer(size_t bytes, uint8_t fill = 0x5A)
        : bytes_(bytes), storage_(bytes + 2 * kGuard + 16, kCanary) {
        // 16-byte aligned data, as hosts hand out.
        uintptr_t p = reinterpret_cast<uintptr_t>(storage_.data()) + kGuard;
        // The outer mask turns a shift of 16 into 0 when p is already aligned. With p ending in
        // hex 8 the shift is 8 and offset_ is 264, which leaves 264 canary bytes behind the data.
        offset_ = kGuard + ((16 - (p & 15)) & 15);
        // Must follow the assignment of offset_, because data() adds it.
        std::memset(data(), fill, bytes_);
    }
    uint8_t* data() { return storage_.data() + offset_; }
    size_t size() const { return bytes_; }
    // Stride is in bytes, and the index is not checked against size().
    uint8_t* line(size_t stride, size_t index) { return data() + stride * index; }
    // Checks everything outside the data, alignment padding included, so a write just one byte
    // before or after it is seen.
    bool Intact() const {
        for (size_t i = 0; i < offset_; ++i)
            if (storage_[i] != kCanary) return false;
        for (size_t i = offset_ + bytes_; i < storage_.size(); ++i)
            if (storage_[i] != kCanary) return false;
        return true;
    }

private:
    size_t bytes_;
    size_t offset_ = 0;
    // offset_ is worked out from this vector's address, so the vector must not be resized after
    // construction.
    std::vector<uint8_t> storage_;
};

// Raw attribute codes, which MakeRaster casts to the host enum types; a test overrides just the
// fields it varies.
struct RasterSpec {
    uint32_t colorSpace = 4;
    uint32_t order = 1;
    uint32_t resolution = 1;
    uint32_t signalStandard = 2;
    uint32_t componentType = 1;
    uint32_t fieldOrder = 8;
    uint32_t geometry = 2;
};

inline ZmkPtr<HostDataFormat> MakeRaster(zmkhost::HostUnknown& host, const RasterSpec& s) {
    ZmkPtr<HostDataFormat> f = host.NewDataFormat();
    f->SetProperty(kColorSpaceKey, static_cast<DF_ColorSpace_t>(s.colorSpace));
    f->SetProperty(kColorComponentOrderKey, static_cast<DF_ColorComponentOrder_t>(s.order));
    f->SetProperty(kResolutionKey, static_cast<DF_Resolution_t>(s.resolution));
    f->SetProperty(kSignalStandardKey, static_cast<DF_SignalStandard_t>(s.signalStandard));
    f->SetProperty(kComponentTypeKey, static_cast<DF_ComponentType_t>(s.componentType));
    f->SetProperty(kBufferFieldOrderKey, static_cast<DF_BufferFieldOrder_t>(s.fieldOrder));
    f->SetProperty(kRasterGeometryTypeKey, static_cast<DF_RasterGeometryType_t>(s.geometry));
    return f;
}

// A compressed format carrying the identity and geometry of a record.
inline ZmkPtr<HostDataFormat> MakeCompressed(zmkhost::HostUnknown& host, const CompInfo_t& c,
                                             bool withGeometry = true) {
    ZmkPtr<HostDataFormat> f = host.NewDataFormat();
    f->SetProperty(kCompressionIdKey, c.compressionId);
    f->SetProperty(kSignalStandardKey, static_cast<DF_SignalStandard_t>(c.signalStandard));
    // Without geometry the format carries only the compression id and signal standard; the other
    // five properties are left unset, not zero.
    if (withGeometry) {
        f->SetProperty(kFieldCountKey, c.fieldCount);
        f->SetProperty(kPictureWidthKey, c.pictureWidth);
        f->SetProperty(kPictureHeightKey, c.pictureHeight);
        f->SetProperty(kFirstActiveLine1Key, c.firstActiveLine1);
        f->SetProperty(kFirstActiveLine2Key, c.firstActiveLine2);
    }
    return f;
}

// An empty optional leaves its property unset, while a value of 0 is set as 0. A null data pointer
// also means unset.
struct BufferSpec {
    uint8_t* data = nullptr;
    std::optional<uint32_t> rowBytes;
    std::optional<uint32_t> gap;
    std::optional<uint32_t> bytes;
    std::optional<uint32_t> blanking;
};

inline ZmkPtr<HostBufferDescriptor> MakeBuffer(zmkhost::HostUnknown& host, const BufferSpec& s) {
    ZmkPtr<HostBufferDescriptor> b = host.NewBufferDescriptor();
    if (s.data) b->SetProperty(kBufferDataKey, static_cast<void*>(s.data));
    if (s.rowBytes) b->SetProperty(kRowBytesKey, *s.rowBytes);
    if (s.gap) b->SetProperty(kInterFieldGapKey, *s.gap);
    if (s.bytes) b->SetProperty(kBufferBytesKey, *s.bytes);
    if (s.blanking) b->SetProperty(kBlankingContentFlagKey, static_cast<_zmkBool>(*s.blanking));
    return b;
}

// The codec view a descriptor was given.
struct View {
    uint32_t rowBytes = 0, gap = 0, bytes = 0, blanking = 0;
    uint8_t* data = nullptr;
};

// The results of GetProperty are not checked, so a View does not tell a missing property from one
// that holds zero.
inline View ReadView(HostBufferDescriptor* d) {
    View v;
    d->GetProperty(kRowBytesKey, &v.rowBytes);
    d->GetProperty(kInterFieldGapKey, &v.gap);
    d->GetProperty(kBufferBytesKey, &v.bytes);
    // Read through a void pointer because MakeBuffer stores the property with that type.
    void* p = nullptr;
    d->GetProperty(kBufferDataKey, &p);
    v.data = static_cast<uint8_t*>(p);
    _zmkBool f = zmkFalse;
    d->GetProperty(kBlankingContentFlagKey, &f);
    v.blanking = uint32_t(f);
    return v;
}

// Records of the DV table by (compression id, signal standard).
inline const CompInfo_t& DVRecord(uint32_t id, uint32_t standard) {
    const CompInfo_t* t = DVCompInfoTable();
    for (uint32_t i = 0; i < kDVCompInfoCount; ++i)
        if (t[i].compressionId == id && t[i].signalStandard == standard) return t[i];
    // This failure does not stop the test, so a reference is still needed; the first record stands
    // in for the one not found.
    ADD_FAILURE() << "no DV record " << id << "/" << standard;
    return t[0];
}

// Whether bytes [0, n) of a line hold the 8-bit luma-first black pattern 16, 128.
inline bool IsBlackYuv8(const uint8_t* line, size_t n) {
    // Even bytes are luma and odd bytes chroma, so a chroma-first line fails. An n of 0 gives
    // true.
    for (size_t i = 0; i < n; ++i)
        if (line[i] != (i % 2 == 0 ? 16 : 128)) return false;
    return true;
}

// Fills bytes [0, n) of a line with a tag derived from (id, line).
inline void TagLine(uint8_t* p, size_t n, uint32_t id, uint32_t line) {
    for (size_t i = 0; i < n; ++i) p[i] = uint8_t((id * 131 + line * 7 + i * 3) % 251 + 1);
}
// Repeats the formula of TagLine, so the two must change together; id and line must be those given
// when tagging.
inline bool HasTag(const uint8_t* p, size_t n, uint32_t id, uint32_t line) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != uint8_t((id * 131 + line * 7 + i * 3) % 251 + 1)) return false;
    return true;
}

}  // namespace transmog_test

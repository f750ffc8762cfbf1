// The DV codec component: the object the class factory creates for the host.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <type_traits>

#include "component/qv_codec.h"
#include "dv/engine/zedra_codec_interface.h"
#include "host/typed_attributes.h"
#include "tables/format_records.h"

// Joins the host-facing interface, the debug interface and the codec base CQVCodec in one object.
// Attribute, format and frame calls enter through the overrides here and mostly go straight on to
// CQVCodec. Values of type uint32_t and uint16_t are the exception: they go to the component's own
// parameter keys. Slots without an implementation answer kCodecNotSupported. The DV-specific work
// sits in the overrides for encoding, decoding and format translation, with the engine held in
// implementor_ and the format record of the negotiation in compInfo_.
class CQVZedraDVCodec final : public IQVZedraDVCodec, public IQVDebug, public CQVCodec {
public:
    explicit CQVZedraDVCodec(IZMKUnknown* outer);
    ~CQVZedraDVCodec() override;

    // IZMKUnknown of both faces: the controlling unknown.
    ComponentResult QueryInterface(const GUID& iid, void** out) override {
        // Identity and lifetime belong to the controlling unknown, so both interface faces share
        // one reference count, also when the object is aggregated. ControllingUnknown() must not
        // lead back to this override, or the call would recurse without end.
        return ControllingUnknown()->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return ControllingUnknown()->AddRef(); }
    uint32_t Release() override { return ControllingUnknown()->Release(); }

    // Typed attribute slots: forwarded to the generic accessors of the codec base, except the
    // unsigned long and unsigned short slots, which answer the component's parameter keys.
#define DV_FORWARD_WRITE(T, index, wslot, rslot) \
    CodecResult SetProperty(const GUID& key, T value) override { return TypedWrite<T>(key, value); }
// Only T is used in the expansion. The index and slot arguments are there because the type lists
// pass them.
#define DV_FORWARD_READ(T, index, wslot, rslot) \
    CodecResult GetProperty(const GUID& key, T* value) override { return TypedRead<T>(key, value); }
    // Each list entry becomes one override whose value type selects the branch in TypedWrite or
    // TypedRead. A type added to a list needs a matching virtual in a base, or override fails to
    // compile.
    ZMK_WRITE_VALUE_TYPES(DV_FORWARD_WRITE)
    ZMK_READ_VALUE_TYPES(DV_FORWARD_READ)
#undef DV_FORWARD_WRITE
#undef DV_FORWARD_READ
    CodecResult SetProperty(const GUID& key, const char* text, uint32_t size) override {
        // The qualification is needed: a plain SetProperty call would resolve to this same
        // overload and recurse. The other forwarders below rely on it in the same way.
        return CQVCodec::SetProperty(key, text, size);
    }
    CodecResult GetProperty(const GUID& key, char* buffer, uint32_t* size) override {
        return CQVCodec::GetProperty(key, buffer, size);
    }
    CodecResult SetProperty(const GUID& key, IDataFormatType_t value) override {
        return CQVCodec::SetProperty(key, value);
    }

    // ICodec slots 84 to 92 and the component's slots 93 to 99.
    CodecResult SetInputOutputDataFormats(HostDataFormat* input, HostDataFormat* output) override {
        return CQVCodec::SetInputOutputDataFormats(input, output);
    }
    CodecResult Unsupported85() override { return kCodecNotSupported; }
    CodecResult ProcessFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) override {
        return CQVCodec::ProcessFrame(input, output);
    }
    CodecResult CreateCDFList(HostDataFormat** inout) override {
        return CQVCodec::CreateCDFList(inout);
    }
    CodecResult Unsupported88() override { return kCodecNotSupported; }
    CodecResult Unsupported89() override { return kCodecNotSupported; }
    CodecResult Unsupported90() override { return kCodecNotSupported; }
    CodecResult Unsupported91() override { return kCodecNotSupported; }
    CodecResult Unsupported92() override { return kCodecNotSupported; }
    CodecResult VerifyDataFormat(HostDataFormat* format) override {
        return CQVCodec::VerifyDataFormat(format);
    }
    CodecResult SetInputOutputDataFormatsWithMetaData(HostDataFormat* input, HostDataFormat* output,
                                                      HostDataFormat* metadata) override {
        return CQVCodec::SetInputOutputDataFormatsWithMetaData(input, output, metadata);
    }
    CodecResult Unsupported96() override { return kCodecNotSupported; }
    CodecResult ProcessFrameWithMetaData(HostBufferDescriptor* input, HostBufferDescriptor* output,
                                         HostBufferDescriptor* metadata) override {
        return CQVCodec::ProcessFrameWithMetaData(input, output, metadata);
    }
    CodecResult Unsupported98() override { return kCodecNotSupported; }
    CodecResult EncodeFrameFromDescriptors(HostBufferDescriptor* descriptors) override {
        return CQVCodec::EncodeFrameFromDescriptors(descriptors);
    }

    // IQVDebug.
    CodecResult GetLastStatus(uint32_t* status) override;
    // Takes the status signed although GetLastStatus hands it out unsigned, so values from
    // 0x80000000 up arrive here as negative numbers.
    CodecResult GetErrorString(int32_t status, char* buffer, int32_t length) override;

    // Component base.
    ComponentResult Initialize(IZMKUnknown* host) override;
    ComponentResult InternalQueryInterface(const GUID& iid, void** out) override;
    CodecResult GetCapabilityTables(CapabilityTables* tables) override;

    // Concrete-codec operations.
    CodecResult EncodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) override;
    CodecResult DecodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) override;
    // Source first, then destination: raster before compressed here, the reverse in
    // TranslateDecodeParameters. ReadRasterFormat takes the raster first for both directions, and
    // since the parameters share one type the compiler does not notice a swap.
    CodecResult TranslateEncodeParameters(HostDataFormat* raster, HostDataFormat* compressed) override;
    CodecResult TranslateDecodeParameters(HostDataFormat* compressed, HostDataFormat* raster) override;
    CodecResult ConfigureCodec() override;
    // The DV component carries no metadata.
    CodecResult TranslateInsertMetaDataParameters(HostDataFormat*, HostDataFormat*) override {
        return kCodecNotSupported;
    }
    CodecResult TranslateExtractMetaDataParameters(HostDataFormat*, HostDataFormat*) override {
        return kCodecNotSupported;
    }
    CodecResult InsertMetaData(HostBufferDescriptor*, HostBufferDescriptor*) override {
        return kCodecNotSupported;
    }
    CodecResult ExtractMetaData(HostBufferDescriptor*, HostBufferDescriptor*) override {
        return kCodecNotSupported;
    }
    CodecResult VerifyCDF(HostDataFormat*) override { return kCodecNotSupported; }
    CodecResult EncodeFrameDescriptors(HostBufferDescriptor*) override { return kCodecNotSupported; }
    // Refuses without writing the GUID, so a caller must not read it after this answer.
    CodecResult GetCodecInfo(GUID*) override { return kCodecNotSupported; }

    // The four parameter keys.
    CodecResult GetParameterKey(const GUID& key, uint32_t* value);
    // The pointer type alone picks between the two overloads; TypedRead passes its own T through
    // unchanged.
    CodecResult GetParameterKey(const GUID& key, uint16_t* value);
    CodecResult SetParameterKey(const GUID& key, uint32_t value);
    CodecResult SetParameterKey(const GUID& key, uint16_t value);

protected:
    // Null as long as compInfo_ has its initial value, so users of the record must test for it.
    const CompInfo_t* MatchedRecord() const override { return compInfo_; }

private:
    template <class T>
    CodecResult TypedWrite(const GUID& key, T value);
    template <class T>
    CodecResult TypedRead(const GUID& key, T* value);
    // Common body of both translations.
    CodecResult ReadRasterFormat(HostDataFormat* raster, HostDataFormat* compressed,
                                 uint32_t operation);
    CodecResult MapStatus(DVStatus status) const;

    // Owned. As the first data member it is destroyed last, after rasterFormat_ and
    // statusResults_.
    std::unique_ptr<IZedraCodecInterface> implementor_;
    uint8_t opened_ = 0;
    uint16_t shortParameter1_ = 0x7FFF;
    uint16_t shortParameter2_ = 0xFFFF;
    uint32_t longParameter1_ = 1;
    uint32_t longParameter2_ = 1;
    std::unique_ptr<RasterFormatRecord> rasterFormat_;
    // Not owned; the record must outlive its use here and by those who call MatchedRecord.
    const CompInfo_t* compInfo_ = nullptr;
    uint32_t operation_ = 0;
    IZMKUnknown* host_ = nullptr;  // borrowed
    // MapStatus is const, so it cannot use operator[], which would insert an entry for an unknown
    // status.
    std::map<DVStatus, CodecResult> statusResults_;
};

// Numeric value types take the converting write; the others the exact-type write.
template <class T>
CodecResult CQVZedraDVCodec::TypedWrite(const GUID& key, T value) {
    // The tests compare exact types at compile time, and the branches not taken are discarded, so
    // T needs to fit just the call it reaches. For example, a uint16_t goes to SetParameterKey
    // without widening, an int16_t to SetNumericProperty. A type not listed, such as float, takes
    // the exact-type write.
    if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint16_t>)
        return SetParameterKey(key, value);
    else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, int64_t> ||
                       std::is_same_v<T, uint64_t> || std::is_same_v<T, int32_t> ||
                       std::is_same_v<T, int16_t> || std::is_same_v<T, int8_t> ||
                       std::is_same_v<T, uint8_t>)
        return CQVCodec::SetNumericProperty(key, value);
    else
        return CQVCodec::SetProperty(key, value);
}

template <class T>
CodecResult CQVZedraDVCodec::TypedRead(const GUID& key, T* value) {
    // Unlike TypedWrite there is no numeric branch: an int32_t is read through the base overload
    // for int32_t*. Parameter-key reads have no fallback to CQVCodec here.
    if constexpr (std::is_same_v<T, uint32_t> || std::is_same_v<T, uint16_t>)
        return GetParameterKey(key, value);
    else
        return CQVCodec::GetProperty(key, value);
}

// The class factory's create callback.
ComponentResult CreateCodecInstance(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                    void** out);


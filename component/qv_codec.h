// Generic codec component: format negotiation, frame driving and the compressed-format list.
#pragma once

#include <cstdint>
#include <memory>

#include "component/compression_capabilities.h"
#include "component/dv_capability_tables.h"
#include "component/qv_unknown.h"
#include "host/typed_attributes.h"

// Operation modes of a negotiated codec.
enum CodecOperationMode : uint32_t {
    kModeNone = 0,
    kModeEncode = 1,
    kModeDecode = 2,
    kModeInsertMetaData = 4,
    kModeExtractMetaData = 8,
};

class CQVCodec : public CQVUnknown {
public:
    explicit CQVCodec(IZMKUnknown* outer);
    ~CQVCodec() override;

    // Concrete-codec operations (slots 7 to 19 of the component table).
    virtual CodecResult EncodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output);
    virtual CodecResult DecodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output);
    virtual CodecResult TranslateEncodeParameters(HostDataFormat* raster, HostDataFormat* compressed);
    virtual CodecResult TranslateDecodeParameters(HostDataFormat* compressed, HostDataFormat* raster);
    virtual CodecResult ConfigureCodec();
    virtual CodecResult GetCapabilityTables(CapabilityTables* tables) = 0;
    virtual CodecResult TranslateInsertMetaDataParameters() { return kCodecNotSupported; }
    virtual CodecResult TranslateExtractMetaDataParameters() { return kCodecNotSupported; }
    virtual CodecResult InsertMetaData() { return kCodecNotSupported; }
    virtual CodecResult ExtractMetaData() { return kCodecNotSupported; }
    virtual CodecResult VerifyCDF() { return kCodecNotSupported; }
    virtual CodecResult EncodeFrameDescriptors() { return kCodecNotSupported; }
    virtual CodecResult GetCodecInfo() { return kCodecNotSupported; }

    // ICodec operations the component forwards here.
    CodecResult SetInputOutputDataFormats(HostDataFormat* input, HostDataFormat* output);
    CodecResult ProcessFrame(HostBufferDescriptor* input, HostBufferDescriptor* output);
    CodecResult CreateCDFList(HostDataFormat** inout);
    // Builds (or rebuilds) the capability list without handing anything out.
    void BuildCapabilityList();

    // Generic typed accessors: the property registry holds no entry, so every read answers 1
    // for a null pointer and 42 otherwise, and every write answers 42.
    template <class T>
    CodecResult GetProperty(const GUID& key, T* value) {
        return value ? kCodecUnknownProperty : kCodecInvalidArgument;
    }
    CodecResult GetProperty(const GUID& key, char* buffer, uint32_t* size) {
        return kCodecUnknownProperty;
    }
    template <class T>
    CodecResult SetProperty(const GUID& key, T value) {
        return kCodecUnknownProperty;
    }
    CodecResult SetProperty(const GUID& key, const char* text, uint32_t size) {
        return kCodecUnknownProperty;
    }

    const GUID& ComponentId() const { return componentId_; }

protected:
    GUID componentId_{};
    uint32_t mode_ = kModeNone;

private:
    bool CreateCapabilityList();

    std::unique_ptr<compression_capabilities> capabilities_;
};

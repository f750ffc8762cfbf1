// Generic codec component: format negotiation, frame driving and the compressed-format list.
#pragma once

#include <cstdint>
#include <memory>

#include "component/attribute_keys.h"
#include "component/compression_capabilities.h"
#include "component/dv_capability_tables.h"
#include "component/properties/property_access.h"
#include "component/qv_unknown.h"
#include "component/transmogrifier.h"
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
    virtual CodecResult EncodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) = 0;
    virtual CodecResult DecodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) = 0;
    virtual CodecResult TranslateEncodeParameters(HostDataFormat* raster, HostDataFormat* compressed) = 0;
    virtual CodecResult TranslateDecodeParameters(HostDataFormat* compressed, HostDataFormat* raster) = 0;
    virtual CodecResult ConfigureCodec() = 0;
    virtual CodecResult GetCapabilityTables(CapabilityTables* tables) = 0;
    virtual CodecResult TranslateInsertMetaDataParameters(HostDataFormat* metadata,
                                                          HostDataFormat* compressed) = 0;
    virtual CodecResult TranslateExtractMetaDataParameters(HostDataFormat* compressed,
                                                           HostDataFormat* metadata) = 0;
    virtual CodecResult InsertMetaData(HostBufferDescriptor* a, HostBufferDescriptor* b) = 0;
    virtual CodecResult ExtractMetaData(HostBufferDescriptor* a, HostBufferDescriptor* b) = 0;
    virtual CodecResult VerifyCDF(HostDataFormat* format) = 0;
    virtual CodecResult EncodeFrameDescriptors(HostBufferDescriptor* descriptors) = 0;
    virtual CodecResult GetCodecInfo(GUID* kind) = 0;

    ComponentResult Initialize(IZMKUnknown* host) override;

    // Negotiation and frame drivers (ICodec slots and the component's own slots forward here).
    CodecResult SetInputOutputDataFormats(HostDataFormat* input, HostDataFormat* output);
    CodecResult VerifyDataFormat(HostDataFormat* format);
    CodecResult SetInputOutputDataFormatsWithMetaData(HostDataFormat* input, HostDataFormat* output,
                                                      HostDataFormat* metadata);
    CodecResult ProcessFrame(HostBufferDescriptor* input, HostBufferDescriptor* output);
    CodecResult ProcessFrameWithMetaData(HostBufferDescriptor* input, HostBufferDescriptor* output,
                                         HostBufferDescriptor* metadata);
    CodecResult EncodeFrameFromDescriptors(HostBufferDescriptor* descriptors);
    CodecResult CreateCDFList(HostDataFormat** inout);
    // Builds (or rebuilds) the capability list without handing anything out.
    void BuildCapabilityList();

    // Generic typed accessors over the property registry, keyed by this object's component UID;
    // member offsets count from the start of this CQVCodec part. The registry holds no entry,
    // so every read answers 1 for a null pointer and 42 otherwise, and every write answers 42.
    template <class T>
    CodecResult GetProperty(const GUID& key, T* value) {
        return properties::GetTypedProperty(componentId_, this, key, value);
    }
    CodecResult GetProperty(const GUID& key, char* buffer, uint32_t* size) {
        return properties::GetTextProperty(componentId_, this, key, buffer, size);
    }
    template <class T>
    CodecResult SetProperty(const GUID& key, T value) {
        return properties::SetExactProperty(componentId_, this, PropertyLocked(), key, value);
    }
    template <class T>
    CodecResult SetNumericProperty(const GUID& key, T value) {
        return properties::SetNumericProperty(componentId_, this, PropertyLocked(), key, value);
    }
    CodecResult SetProperty(const GUID& key, const char* text, uint32_t size) {
        return properties::SetTextProperty(componentId_, this, PropertyLocked(), key, text, size);
    }



protected:
    // Compressed side first, whichever way the data flows.
    HostDataFormat* CompressedSide(HostDataFormat* input, HostDataFormat* output) const {
        return mode_ == kModeDecode || mode_ == kModeExtractMetaData ? input : output;
    }
    // The record the concrete codec matched in its last translation (null: none yet).
    virtual const CompInfo_t* MatchedRecord() const { return nullptr; }
    // Runs a frame driver, turning an escaping exception into 38.
    template <class F>
    CodecResult Guarded(F&& body);
    CodecResult EncodeThroughAdapter(HostBufferDescriptor* raster, HostBufferDescriptor* compressed);
    CodecResult DecodeThroughAdapter(HostBufferDescriptor* compressed, HostBufferDescriptor* raster);
    CodecResult CopyBackFromAdapter(HostBufferDescriptor* raster);
    // Codec kind check shared by the metadata-capable operations.
    CodecResult CheckCodecKind();

    GUID componentId_{};
    std::unique_ptr<CTransmogrifier> transmogrifier_;
    HostBufferDescriptor* codecDescriptor_ = nullptr;  // one reference
    uint32_t mode_ = kModeNone;
    uint32_t metaDataFlag_ = 0x7FFFFFFF;
    // Set only when a negotiation succeeded end to end; cleared when one starts.
    bool ready_ = false;

private:
    bool CreateCapabilityList();

    std::unique_ptr<compression_capabilities> capabilities_;
};

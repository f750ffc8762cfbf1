#include "component/qv_codec.h"

#include <new>

CQVCodec::CQVCodec(IZMKUnknown* outer) : CQVUnknown(outer) {}

CQVCodec::~CQVCodec() = default;

CodecResult CQVCodec::EncodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) {
    return kCodecNotSupported;
}
CodecResult CQVCodec::DecodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) {
    return kCodecNotSupported;
}
CodecResult CQVCodec::TranslateEncodeParameters(HostDataFormat*, HostDataFormat*) {
    return kCodecNotSupported;
}
CodecResult CQVCodec::TranslateDecodeParameters(HostDataFormat*, HostDataFormat*) {
    return kCodecNotSupported;
}
CodecResult CQVCodec::ConfigureCodec() { return kCodecNotSupported; }

CodecResult CQVCodec::SetInputOutputDataFormats(HostDataFormat*, HostDataFormat*) {
    return kCodecNotSupported;
}

CodecResult CQVCodec::ProcessFrame(HostBufferDescriptor*, HostBufferDescriptor*) {
    return kCodecInvalidOperation;
}

bool CQVCodec::CreateCapabilityList() {
    CapabilityTables tables{};
    GetCapabilityTables(&tables);
    HostComponentFactory* factory = nullptr;
    ComponentResult r = Host() ? Host()->QueryInterface(IID_HostComponentFactory,
                                                        reinterpret_cast<void**>(&factory))
                               : kZmkNullPointer;
    if (r != kZmkOk || !factory) {
        if (r != kZmkOk && factory) factory->Release();
        Log(1, "QVCodec : Error getting component factory\n");
        return false;
    }
    capabilities_.reset(new (std::nothrow) compression_capabilities(
        factory, tables.compInfoTable, tables.compInfoCount, tables.componentId,
        tables.decodePairingCount > 0, tables.encodePairingCount > 0));
    factory->Release();  // the list keeps its own reference
    return capabilities_ != nullptr;
}

void CQVCodec::BuildCapabilityList() {
    try {
        if (!CreateCapabilityList()) return;
        if (!capabilities_->BuildCDFList()) Log(1, "QVCodec : Error creating CDF list\n");
    } catch (...) {
        Log(1, "QVCodec : Error creating CDF list\n");
    }
}

CodecResult CQVCodec::CreateCDFList(HostDataFormat** inout) {
    // Host calls that break the list protocol and memory exhaustion end as "no list".
    try {
        if (!capabilities_) {
            if (!CreateCapabilityList()) return kCodecNoCDFList;
            if (!capabilities_->BuildCDFList()) Log(1, "QVCodec : Error creating CDF list\n");
        }
        return capabilities_->GetCDFList(inout);
    } catch (...) {
        return kCodecNoCDFList;
    }
}

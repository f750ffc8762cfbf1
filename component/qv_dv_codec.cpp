#include "component/qv_dv_codec.h"

#include "component/module_state.h"
#include "dv/engine/dv_library.h"

CQVZedraDVCodec::CQVZedraDVCodec(IZMKUnknown* outer) : CQVCodec(outer) {}

CQVZedraDVCodec::~CQVZedraDVCodec() = default;

ComponentResult CQVZedraDVCodec::Initialize(IZMKUnknown* host) {
    if (!host) return kZmkInvalidArgument;
    componentId_ = kDVComponentId;
    if (!ModuleStarted()) {
        if (StartDVLibrary() != 0) return kZmkFailure;
        SetModuleStarted(true);
    }
    return CQVCodec::Initialize(host);
}

ComponentResult CQVZedraDVCodec::InternalQueryInterface(const GUID& iid, void** out) {
    if (!out) return kZmkInvalidArgument;
    if (iid == IID_ICodec) {
        static_cast<ICodec*>(this)->AddRef();
        *out = static_cast<ICodec*>(this);
        return kZmkOk;
    }
    if (iid == IID_IQVDebug) {
        *out = static_cast<IQVDebug*>(this);
        static_cast<IQVDebug*>(this)->AddRef();
        return kZmkOk;
    }
    return CZMKUnknown::InternalQueryInterface(iid, out);
}

CodecResult CQVZedraDVCodec::GetCapabilityTables(CapabilityTables* tables) {
    if (!tables) return kCodecInvalidArgument;
    tables->componentId = kDVComponentId;
    tables->compInfoCount = kDVCompInfoCount;
    tables->rasterFormatCount = kRasterFormatCount;
    tables->encodePairingCount = kEncodePairingCount;
    tables->decodePairingCount = kDecodePairingCount;
    tables->compInfoTable = DVCompInfoTable();
    tables->rasterFormatTable = RasterFormatTable();
    tables->encodePairings = EncodePairingTable();
    tables->decodePairings = DecodePairingTable();
    return kCodecOk;
}

CodecResult CQVZedraDVCodec::EncodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) {
    return kCodecNotInitialized;
}
CodecResult CQVZedraDVCodec::DecodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) {
    return kCodecNotInitialized;
}
CodecResult CQVZedraDVCodec::TranslateEncodeParameters(HostDataFormat*, HostDataFormat*) {
    return kCodecNotInitialized;
}
CodecResult CQVZedraDVCodec::TranslateDecodeParameters(HostDataFormat*, HostDataFormat*) {
    return kCodecNotInitialized;
}
CodecResult CQVZedraDVCodec::ConfigureCodec() { return kCodecNotInitialized; }

CodecResult CQVZedraDVCodec::GetLastStatus(uint32_t* status) {
    if (!status) return kCodecInvalidArgument;
    return kCodecNotInitialized;
}

CodecResult CQVZedraDVCodec::GetErrorString(int32_t, char* buffer, int32_t) {
    if (!buffer) return kCodecInvalidArgument;
    return kCodecNotInitialized;
}

ComponentResult CreateCodecInstance(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                    void** out) {
    return CreateComponentInstance<CQVZedraDVCodec>(host, outer, iid, out);
}

/*
 * Connects the generic codec component to a DV engine object held in implementor_. The two
 * translate methods read the raster description into rasterFormat_ and pick a table row into
 * compInfo_; ConfigureCodec then gives both to the engine and sets opened_, without which the
 * frame methods refuse to run. Frames pass buffer pointers and row layout from the host
 * descriptors to the engine, and failing engine statuses go back through a lookup table.
 * Initialize must come first, because translation is refused until the shared DV library has been
 * started.
 */
#include "component/qv_dv_codec.h"

#include <new>

#include "component/attribute_keys.h"
#include "component/lm_transmogrifier.h"
#include "component/module_state.h"
#include "dv/engine/dv_library.h"
#include "tables/format_tables.h"

namespace {

// Reads one raster word through the typed read of its value type; an absent key keeps it.
template <class T>
void ReadWord(HostDataFormat* f, const GUID& key, uint32_t* word) {
    // Seeding v with the stored word is what preserves it, since the result of GetProperty is not
    // checked. The record outlives a translation, so a key missing now yields the word left by the
    // previous one.
    T v = static_cast<T>(*word);
    f->GetProperty(key, &v);
    *word = static_cast<uint32_t>(v);
}

// The field-order normalisation: columns standard 2 (or geometry 4), standard 8, other.
uint32_t NormaliseFieldOrder(uint32_t order, uint32_t standard, uint32_t geometry) {
    // Column 0 is tested first, so geometry 4 wins even with standard 8.
    int column = (standard == 2 || geometry == 4) ? 0 : (standard == 8 ? 1 : 2);
    switch (order) {
        case 1: case 2: case 64: return 1;
        // Orders 4 and 8 trade places whatever the column is.
        case 4: return 8;
        case 8: return 4;
        // The table result is final and does not pass through the 4 and 8 swap above: 128 becomes
        // 4 under standard 2, 8 under standard 8, and otherwise stays 128.
        case 128: { const uint32_t v[3] = {4, 8, 128}; return v[column]; }
        case 256: { const uint32_t v[3] = {8, 4, 256}; return v[column]; }
        case 512: { const uint32_t v[3] = {32, 16, 512}; return v[column]; }
        case 1024: { const uint32_t v[3] = {16, 32, 1024}; return v[column]; }
        default: return order;
    }
}

}  // namespace

// The constructor cannot return an error, so a failed allocation leaves rasterFormat_ null and
// Initialize reports it as out of memory.
CQVZedraDVCodec::CQVZedraDVCodec(IZMKUnknown* outer)
    : CQVCodec(outer), rasterFormat_(new (std::nothrow) RasterFormatRecord{}) {
    for (const FormatCodePair& pair : StatusResultTable)
        statusResults_.emplace(pair.key, static_cast<CodecResult>(pair.value));
}

CQVZedraDVCodec::~CQVZedraDVCodec() {
    // The engine object was given the raw rasterFormat_ pointer in ConfigureCodec, so it is
    // destroyed before that record.
    implementor_.reset();
    rasterFormat_.reset();
    // Points into the DV record table and is not owned, so it is only cleared.
    compInfo_ = nullptr;
}

ComponentResult CQVZedraDVCodec::Initialize(IZMKUnknown* host) {
    if (!host) return kZmkInvalidArgument;
    if (!rasterFormat_) return kZmkOutOfMemory;
    componentId_ = kDVComponentId;
    host_ = host;
    // The started flag is shared by the whole module, so later instances skip the start. It is set
    // only after success, which lets the next Initialize try again after a failure.
    if (!ModuleStarted()) {
        if (StartDVLibrary() != 0) return kZmkFailure;
        SetModuleStarted(true);
    }
    return CQVCodec::Initialize(host);
}

ComponentResult CQVZedraDVCodec::InternalQueryInterface(const GUID& iid, void** out) {
    if (!out) return kZmkInvalidArgument;
    if (iid == IID_ICodec) {
        // The caller receives its own reference. The cast matters because each interface base can
        // sit at a different address inside the object.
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
    *tables = DVCapabilityTables();
    return kCodecOk;
}

// ---------------------------------------------------------------------------------------------
// Translation and configuration.

CodecResult CQVZedraDVCodec::ReadRasterFormat(HostDataFormat* raster, HostDataFormat* compressed,
                                              uint32_t operation) {
    // Kept for later calls: ConfigureCodec passes it to the engine, and the parameter key methods
    // test it.
    operation_ = operation;
    if (!ModuleStarted()) {
        Log(1, "DVCodec:Codec not initialized\n");
        return kCodecNotInitialized;
    }
    if (!raster || !compressed) return kCodecInvalidArgument;
    RasterFormatRecord& r = *rasterFormat_;
    // The position in kRasterKeys ties each key to its field and value type, so reordering that
    // array would silently mix up the record.
    ReadWord<DF_ColorSpace_t>(raster, kRasterKeys[0], &r.colorSpace);
    ReadWord<DF_ColorComponentOrder_t>(raster, kRasterKeys[1], &r.colorComponentOrder);
    ReadWord<DF_ChromaSubSampling_t>(raster, kRasterKeys[2], &r.chromaSubSampling);
    ReadWord<DF_Resolution_t>(raster, kRasterKeys[3], &r.resolution);
    ReadWord<DF_SignalStandard_t>(raster, kRasterKeys[4], &r.signalStandard);
    ReadWord<DF_ComponentType_t>(raster, kRasterKeys[5], &r.componentType);
    ReadWord<DF_ComponentRangeType_t>(raster, kRasterKeys[6], &r.componentRangeType);
    ReadWord<DF_BufferFieldOrder_t>(raster, kRasterKeys[7], &r.bufferFieldOrder);
    ReadWord<DF_BufferLineOrientation_t>(raster, kRasterKeys[8], &r.bufferLineOrientation);
    ReadWord<DF_RasterGeometryType_t>(raster, kRasterKeys[9], &r.rasterGeometryType);
    ReadWord<_zmkBool>(raster, kRasterKeys[10], &r.hostFlag1);
    ReadWord<uint32_t>(raster, kRasterKeys[11], &r.rasterHostValue);
    ReadWord<_zmkBool>(raster, kRasterKeys[12], &r.hostFlag2);

    uint32_t compressionId = 0;
    DF_SignalStandard_t standard{};
    // Neither result is checked; a missing key leaves zero, which then takes part in the table
    // search like any other value.
    compressed->GetProperty(kCompressionIdKey, &compressionId);
    compressed->GetProperty(kSignalStandardKey, &standard);

    // Has to follow the reads above, because it depends on the signal standard and geometry just
    // stored.
    r.bufferFieldOrder = NormaliseFieldOrder(r.bufferFieldOrder, r.signalStandard, r.rasterGeometryType);

    const CompInfo_t* table = DVCompInfoTable();
    for (uint32_t i = 0; i < kDVCompInfoCount; ++i) {
        // Both the compression id and the compressed side's standard must agree, and the first
        // such row wins. The raster's own standard plays no part here.
        if (table[i].compressionId == compressionId &&
            table[i].signalStandard == static_cast<uint32_t>(standard)) {
            compInfo_ = &table[i];
            break;
        }
    }
    // No record has ever matched: there is nothing to configure the engine with.
    if (!compInfo_) return kCodecInvalidDataFormat;
    return kCodecOk;
}

CodecResult CQVZedraDVCodec::TranslateEncodeParameters(HostDataFormat* raster,
                                                       HostDataFormat* compressed) {
    return ReadRasterFormat(raster, compressed, kModeEncode);
}

CodecResult CQVZedraDVCodec::TranslateDecodeParameters(HostDataFormat* compressed,
                                                       HostDataFormat* raster) {
    // The arguments swap places because ReadRasterFormat takes the raster side first in both
    // directions.
    return ReadRasterFormat(raster, compressed, kModeDecode);
}

CodecResult CQVZedraDVCodec::ConfigureCodec() {
    // The engine object is created on the first configuration and reused by later ones.
    if (!implementor_) {
        implementor_.reset(CreateImplementor());
        if (!implementor_) {
            Log(1, "DV: Couldnt Create the implementor\n");
            return kCodecImplementorNotCreated;
        }
    }
    if (StartDVLibrary() != 0) {
        Log(1, "DV: Couldnt Init implementor\n");
        // Dropping the engine object and clearing opened_ makes later frames answer kCodecNotReady
        // until a configuration succeeds.
        implementor_.reset();
        opened_ = 0;
        return kCodecImplementorInitFailed;
    }
    // The null test comes first, so SetDataTypes is never called without a record.
    if (!compInfo_ || implementor_->SetDataTypes(rasterFormat_.get(), compInfo_, operation_) != 0) {
        Log(1, "DV100Codec: Could not set the input output data types on the codec\n");
        return kCodecDataTypesRefused;
    }
    if (!transmogrifier_) transmogrifier_.reset(new (std::nothrow) CLMTransmogrifier(host_));
    opened_ = 1;
    return kCodecOk;
}

// ---------------------------------------------------------------------------------------------
// Frames.

CodecResult CQVZedraDVCodec::MapStatus(DVStatus status) const {
    auto it = statusResults_.find(status);
    // A status without a pair still fails the frame.
    return it != statusResults_.end() ? it->second : kCodecGeneralFailure;
}

CodecResult CQVZedraDVCodec::DecodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) {
    void* compressed = nullptr;
    void* raster = nullptr;
    input->GetProperty(kBufferDataKey, &compressed);
    output->GetProperty(kBufferDataKey, &raster);
    if (!opened_ || !implementor_) {
        Log(1, "DV: Codec Not Ready\n");
        return kCodecNotReady;
    }
    if (!compressed || !raster) {
        Log(1, "DV: Invalid parameter to decode frame\n");
        return kCodecInvalidArgument;
    }
    // Both values stay 0 if the host does not supply them, and are handed to the engine for every
    // frame.
    uint32_t rowBytes = 0, gap = 0;
    output->GetProperty(kRowBytesKey, &rowBytes);
    output->GetProperty(kInterFieldGapKey, &gap);
    implementor_->SetDecodeInterFieldGap(static_cast<int32_t>(gap));
    implementor_->SetDecodeRowBytes(static_cast<int32_t>(rowBytes));
    _zmkBool filter = zmkFalse;
    // Parameter 2 is touched only when the host supplies the filter key. If the engine refuses it,
    // the frame ends here without being decoded.
    if (input->GetProperty(kChromaFilterKey, &filter) == 0) {
        DVStatus s = implementor_->SetParameter(2, static_cast<uint32_t>(filter));
        if (s != 0) return MapStatus(s);
    }
    uint32_t compressedBytes = 0;  // 0: the host did not say
    input->GetProperty(kBufferBytesKey, &compressedBytes);
    DVStatus status = implementor_->DecodeFrame(compressed, raster, compressedBytes, 0);
    if (status == 0) return kCodecOk;
    LogF(1, "DV:Codec Decode Error %d\n", status);
    return MapStatus(status);
}

CodecResult CQVZedraDVCodec::EncodeFrame(HostBufferDescriptor* input, HostBufferDescriptor* output) {
    void* raster = nullptr;
    void* compressed = nullptr;
    input->GetProperty(kBufferDataKey, &raster);
    output->GetProperty(kBufferDataKey, &compressed);
    if (!opened_ || !implementor_) {
        Log(1, "DV: Codec Not Ready\n");
        return kCodecNotReady;
    }
    if (!raster || !compressed) {
        Log(1, "DV: Invalid parameter to encode frame\n");
        return kCodecInvalidArgument;
    }
    // A compressed buffer of known size must hold the whole frame.
    uint32_t outputBytes = 0;
    // The size test applies only if the host states a size and a record is selected. With a
    // frameBytes of 1000, a stated 999 is refused and 1000 passes.
    if (output->GetProperty(kBufferBytesKey, &outputBytes) == 0 && compInfo_ &&
        outputBytes < compInfo_->frameBytes) {
        Log(1, "DV: Compressed buffer too small for the frame\n");
        return kCodecInvalidArgument;
    }
    uint32_t rowBytes = 0, gap = 0;
    input->GetProperty(kRowBytesKey, &rowBytes);
    input->GetProperty(kInterFieldGapKey, &gap);
    implementor_->SetEncodeInterFieldGap(static_cast<int32_t>(gap));
    implementor_->SetEncodeRowBytes(static_cast<int32_t>(rowBytes));
    // The compressed buffer comes first in both engine calls: here it is the destination, in
    // DecodeFrame the source.
    DVStatus status = implementor_->EncodeFrame(compressed, raster, 0, 0, 0);
    if (status == 0) {
        // The reported size comes from the selected record, not from the engine, so it is the same
        // for every frame of a format.
        uint32_t frameBytes = compInfo_ ? compInfo_->frameBytes : 0;
        output->SetProperty(kCompressedSizeKeys[0], frameBytes);
        output->SetProperty(kCompressedSizeKeys[1], frameBytes);
        output->SetProperty(kCompressedSizeKeys[2], uint32_t{0});
        output->SetProperty(kCompressedSizeKeys[3], uint32_t{0});
        return kCodecOk;
    }
    LogF(1, "DV:Codec Encode Error %d\n", status);
    return MapStatus(status);
}

// ---------------------------------------------------------------------------------------------
// Debug interface and parameter keys.

CodecResult CQVZedraDVCodec::GetLastStatus(uint32_t* status) {
    if (!opened_ || !implementor_) return kCodecNotInitialized;
    if (!status) return kCodecInvalidArgument;
    *status = static_cast<uint32_t>(implementor_->GetLastStatus());
    return kCodecOk;
}

CodecResult CQVZedraDVCodec::GetErrorString(int32_t status, char* buffer, int32_t length) {
    if (!opened_ || !implementor_) return kCodecNotInitialized;
    // Accepted statuses run from kDVStatusMin up to and including 0.
    if (!buffer || status > 0 || status < kDVStatusMin || length < 0) return kCodecInvalidArgument;
    // The length is capped at 100: 250 becomes 100, while 40 is passed unchanged.
    implementor_->GetErrorString(status, buffer, length > 100 ? 100 : length);
    return kCodecOk;
}

CodecResult CQVZedraDVCodec::GetParameterKey(const GUID& key, uint32_t* value) {
    if (!value) return kCodecInvalidArgument;
    uint32_t* field = key == kLongParameter1Key   ? &longParameter1_
                      : key == kLongParameter2Key ? &longParameter2_
                                                  : nullptr;
    // The key is judged before the operation, so an unknown key gets the same answer in any state.
    if (!field) return kCodecUnknownProperty;
    // Needs an earlier encode or decode translation, which is what sets operation_.
    if (operation_ != kModeEncode && operation_ != kModeDecode) return kCodecInvalidOperation;
    *value = *field;
    return kCodecOk;
}

// Unlike the 32-bit overload, this one does not depend on operation_, so it can be read before any
// translation.
CodecResult CQVZedraDVCodec::GetParameterKey(const GUID& key, uint16_t* value) {
    if (!value) return kCodecInvalidArgument;
    if (key == kShortParameter1Key) {
        *value = shortParameter1_;
        return kCodecOk;
    }
    if (key == kShortParameter2Key) {
        *value = shortParameter2_;
        return kCodecOk;
    }
    return kCodecUnknownProperty;
}

CodecResult CQVZedraDVCodec::SetParameterKey(const GUID& key, uint32_t) {
    // Only the first long key can be written; the second is readable through GetParameterKey but
    // is answered as unknown here.
    if (key != kLongParameter1Key) return kCodecUnknownProperty;
    if (operation_ != kModeEncode && operation_ != kModeDecode) return kCodecInvalidOperation;
    longParameter1_ = 1;
    return kCodecOk;
}

CodecResult CQVZedraDVCodec::SetParameterKey(const GUID& key, uint16_t) {
    if (key != kShortParameter1Key) return kCodecUnknownProperty;
    if (operation_ != kModeEncode && operation_ != kModeDecode) return kCodecInvalidOperation;
    // An accepted write stores 32767, the largest signed 16-bit value, whatever number the caller
    // passes.
    shortParameter1_ = 0x7FFF;
    return kCodecOk;
}

ComponentResult CreateCodecInstance(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                    void** out) {
    return CreateComponentInstance<CQVZedraDVCodec>(host, outer, iid, out);
}

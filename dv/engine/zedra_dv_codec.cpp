/*
 * Adapts the codec interface to one engine that the codec object owns; most calls are passed
 * straight on and the engine does the work. CreateImplementor builds the pair and hands it out
 * once the engine has initialised. Formats go in through SetDataTypes, which may first switch the
 * engine's video system, and frames then pass through EncodeFrame and DecodeFrame. These two and
 * the segment decoder reach the engine through member pointers bound in the constructor.
 */
#include "dv/engine/zedra_dv_codec.h"

#include <new>

#include "dv/engine/dv_library.h"

// The bindings are made once here and no method of this class changes them later.
ZedraDVCodec::ZedraDVCodec(DVCodecEngine* ownedEngine)
    : engine(ownedEngine),
      boundDecodeFrame(&DVCodecEngine::DecodeFrame),
      boundEncodeFrame(&DVCodecEngine::EncodeFrame),
      boundDecodeSegmentCoefficients(&DVCodecEngine::DecodeSegmentCoefficients) {}

ZedraDVCodec::~ZedraDVCodec() {
    // The engine has a single owner, so it goes with the codec, and a pointer taken from Engine()
    // dangles afterwards.
    delete engine;
    engine = nullptr;
}

IZedraCodecInterface* CreateImplementor() {
    if (!dvLibraryStarted) return nullptr;
    DVCodecEngine* engine = new (std::nothrow) DVCodecEngine();
    if (engine == nullptr) return nullptr;
    ZedraDVCodec* codec = new (std::nothrow) ZedraDVCodec(engine);
    if (codec == nullptr) {
        // No codec exists to own the engine yet, so it must be freed by hand.
        delete engine;
        return nullptr;
    }
    if (engine->InitializeCodec() != kDVOk) {
        delete codec;  // destroys the engine too
        return nullptr;
    }
    return codec;
}

DVStatus ZedraDVCodec::EncodeFrame(void* difFrame, const void* raster, int32_t, int32_t, int32_t) {
    return (engine->*boundEncodeFrame)(static_cast<uint8_t*>(difFrame),
                                       static_cast<const uint8_t*>(raster));
}

DVStatus ZedraDVCodec::DecodeFrame(const void* difFrame, void* raster, uint32_t compressedBytes,
                                   int32_t) {
    return (engine->*boundDecodeFrame)(static_cast<const uint8_t*>(difFrame),
                                       static_cast<uint8_t*>(raster), compressedBytes);
}

DVStatus ZedraDVCodec::SetDataTypes(const RasterFormatRecord* raster, const CompInfo_t* compInfo,
                                    uint32_t) {
    if (compInfo != nullptr) {
        // 16 and 8 select system 2, 4 and 2 select system 1. Another value, or a null compInfo,
        // keeps the choice of an earlier call.
        switch (compInfo->signalStandard) {
            case 16:
            case 8: videoSystem = 2; break;
            case 4:
            case 2: videoSystem = 1; break;
            default: break;
        }
    }
    // Zero means that no system was chosen here yet, so the engine keeps its own. The switch comes
    // before SetFormats, so that the formats are set under the new system.
    if ((videoSystem == 1 || videoSystem == 2) && videoSystem != engine->videoSystem) {
        engine->SetVideoStandard(videoSystem);
    }
    return engine->SetFormats(raster, compInfo);
}

DVStatus ZedraDVCodec::GetLastStatus() { return engine->GetLastStatus(); }

DVStatus ZedraDVCodec::GetErrorString(DVStatus code, char* buffer, int32_t length) {
    return engine->GetErrorString(code, buffer, length);
}

DVStatus ZedraDVCodec::SetDecodeRowBytes(int32_t rowBytes) {
    // No range is checked at this level: kDVOk comes back for any value, as in the three setters
    // below.
    engine->SetDecodeRowBytes(rowBytes);
    return kDVOk;
}

DVStatus ZedraDVCodec::SetEncodeRowBytes(int32_t rowBytes) {
    engine->SetEncodeRowBytes(rowBytes);
    return kDVOk;
}

DVStatus ZedraDVCodec::SetDecodeInterFieldGap(int32_t gap) {
    engine->SetDecodeInterFieldGap(gap);
    return kDVOk;
}

DVStatus ZedraDVCodec::SetEncodeInterFieldGap(int32_t gap) {
    engine->SetEncodeInterFieldGap(gap);
    return kDVOk;
}

// The reserved slots are pure virtual in the interface, so each needs a body or the class could
// not be instantiated.
DVStatus ZedraDVCodec::Reserved10() { return kDVErrNotSupported; }
DVStatus ZedraDVCodec::Reserved11() { return kDVErrNotSupported; }
DVStatus ZedraDVCodec::Reserved12() { return kDVErrNotSupported; }
DVStatus ZedraDVCodec::Reserved13() { return kDVErrNotSupported; }
void ZedraDVCodec::Reserved14() {}

DVStatus ZedraDVCodec::GetParameter(uint32_t id, uint32_t* value) {
    if (id == 2) {
        // A null pointer is tolerated: a known id still returns kDVOk, without delivering a value.
        if (value != nullptr) *value = engine->GetChromaFilter();
        return kDVOk;
    }
    if (id == 3) {
        const uint32_t flag = engine->GetTentFilter();
        if (value != nullptr) *value = flag;
        return kDVOk;
    }
    return kDVErrInvalidParameterCode;
}

DVStatus ZedraDVCodec::SetParameter(uint32_t id, uint32_t value) {
    // Values beyond the signed range are not a flag either.
    const int32_t flag = value > 1 ? 2 : static_cast<int32_t>(value);
    // The engine's status is returned, so the engine judges the flag: 7 and 0xFFFFFFFF both arrive
    // there as 2.
    if (id == 2) return engine->SetChromaFilter(flag);
    if (id == 3) return engine->SetTentFilter(flag);
    return kDVErrInvalidParameterCode;
}

DVStatus ZedraDVCodec::Reserved17() { return kDVErrNotSupported; }
int32_t ZedraDVCodec::Reserved18() { return 3; }
int32_t ZedraDVCodec::Reserved19() { return 3; }

void ZedraDVCodec::SetVideoStandard(uint32_t system) {
    if (system == 1 || system == 2) engine->SetVideoStandard(system);
}

// Reads the engine's value, which can differ from the videoSystem field here, for example before
// SetDataTypes has picked a system.
uint32_t ZedraDVCodec::GetVideoStandard() const { return engine->videoSystem; }

void ZedraDVCodec::SetBitRate(int32_t rate) { engine->SetBitRate(rate); }

int32_t ZedraDVCodec::GetBitRate() const { return engine->encodeRate; }

DVStatus ZedraDVCodec::InvokeDecodeSegmentCoefficients(const uint8_t* difFrame,
                                                       int32_t segmentIndex,
                                                       int16_t* coefficients, uint32_t* dctMask,
                                                       int32_t* blocksPerMacroblock) {
    return (engine->*boundDecodeSegmentCoefficients)(difFrame, segmentIndex, coefficients, dctMask,
                                                     blocksPerMacroblock);
}

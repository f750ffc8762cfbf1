// The DV implementor of the codec interface: forwards every operation to its engine.
#pragma once

#include <cstdint>

#include "dv/engine/dv_codec_engine.h"
#include "dv/engine/zedra_codec_interface.h"

// Holds one engine for its whole life. Its own state is the engine pointer, the system last
// derived from a compression record and three bound methods; other settings are handed to the
// engine.
class ZedraDVCodec final : public IZedraCodecInterface {
public:
    // Takes ownership of an engine (null is not allowed).
    explicit ZedraDVCodec(DVCodecEngine* ownedEngine);
    ~ZedraDVCodec() override;
    // Copying is barred because two objects would delete the same engine.
    ZedraDVCodec(const ZedraDVCodec&) = delete;
    ZedraDVCodec& operator=(const ZedraDVCodec&) = delete;

    DVStatus EncodeFrame(void* difFrame, const void* raster, int32_t, int32_t, int32_t) override;
    DVStatus DecodeFrame(const void* difFrame, void* raster, uint32_t compressedBytes,
                         int32_t) override;
    // The operation argument is ignored, so encode and decode calls with the same records have the
    // same effect.
    DVStatus SetDataTypes(const RasterFormatRecord* raster, const CompInfo_t* compInfo,
                          uint32_t operation) override;
    DVStatus GetLastStatus() override;
    DVStatus GetErrorString(DVStatus code, char* buffer, int32_t length) override;
    DVStatus SetDecodeRowBytes(int32_t rowBytes) override;
    DVStatus SetEncodeRowBytes(int32_t rowBytes) override;
    DVStatus SetDecodeInterFieldGap(int32_t gap) override;
    DVStatus SetEncodeInterFieldGap(int32_t gap) override;
    DVStatus Reserved10() override;
    DVStatus Reserved11() override;
    DVStatus Reserved12() override;
    DVStatus Reserved13() override;
    void Reserved14() override;
    DVStatus GetParameter(uint32_t id, uint32_t* value) override;
    DVStatus SetParameter(uint32_t id, uint32_t value) override;
    DVStatus Reserved17() override;
    int32_t Reserved18() override;
    int32_t Reserved19() override;

    // Outside the interface; no caller in the codec.
    void SetVideoStandard(uint32_t system);
    uint32_t GetVideoStandard() const;
    void SetBitRate(int32_t rate);
    int32_t GetBitRate() const;
    DVStatus InvokeDecodeSegmentCoefficients(const uint8_t* difFrame, int32_t segmentIndex,
                                             int16_t* coefficients, uint32_t* dctMask,
                                             int32_t* blocksPerMacroblock);

    // Ownership stays here: a caller must neither delete the engine nor use the pointer after the
    // codec is gone.
    DVCodecEngine* Engine() const { return engine; }

    // Set by the constructor and deleted by the destructor; the methods use it without a null
    // check.
    DVCodecEngine* engine;
    // System derived by SetDataTypes, 1 or 2, and 0 until then. It outlives a call, so a record
    // with another signal standard falls back to the earlier choice.
    uint32_t videoSystem = 0;
    // Bound engine operations.
    DVStatus (DVCodecEngine::*boundDecodeFrame)(const uint8_t*, uint8_t*, uint32_t);
    DVStatus (DVCodecEngine::*boundEncodeFrame)(uint8_t*, const uint8_t*);
    DVStatus (DVCodecEngine::*boundDecodeSegmentCoefficients)(const uint8_t*, int32_t, int16_t*,
                                                              uint32_t*, int32_t*);
};

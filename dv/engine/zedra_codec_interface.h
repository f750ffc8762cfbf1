// The codec implementor interface through which the host codec component drives one DV codec.
#pragma once

#include <cstdint>

#include "dv/engine/dv_status.h"
#include "tables/format_records.h"

class IZedraCodecInterface {
public:
    virtual ~IZedraCodecInterface() = default;                                          // 0
    // Encodes the raster into the DIF frame; the three further arguments are unused (0).
    virtual DVStatus EncodeFrame(void* difFrame, const void* raster, int32_t, int32_t,
                                 int32_t) = 0;                                            // 1
    // Decodes the DIF frame into the raster. compressedBytes is the size of the DIF buffer
    // (0 = unknown); the last argument is unused (0).
    virtual DVStatus DecodeFrame(const void* difFrame, void* raster, uint32_t compressedBytes,
                                 int32_t) = 0;                                            // 2
    // operation: 1 encode, 2 decode.
    virtual DVStatus SetDataTypes(const RasterFormatRecord* raster, const CompInfo_t* compInfo,
                                  uint32_t operation) = 0;                                // 3
    virtual DVStatus GetLastStatus() = 0;                                                // 4
    // Copies length bytes of the message of code into buffer.
    virtual DVStatus GetErrorString(DVStatus code, char* buffer, int32_t length) = 0;      // 5
    virtual DVStatus SetDecodeRowBytes(int32_t rowBytes) = 0;                            // 6
    virtual DVStatus SetEncodeRowBytes(int32_t rowBytes) = 0;                            // 7
    virtual DVStatus SetDecodeInterFieldGap(int32_t gap) = 0;                            // 8
    virtual DVStatus SetEncodeInterFieldGap(int32_t gap) = 0;                            // 9
    virtual DVStatus Reserved10() = 0;                                                   // 10
    virtual DVStatus Reserved11() = 0;                                                   // 11
    virtual DVStatus Reserved12() = 0;                                                   // 12
    virtual DVStatus Reserved13() = 0;                                                   // 13
    virtual void Reserved14() = 0;                                                       // 14
    // Parameter 2: chroma filter, 3: tent filter.
    virtual DVStatus GetParameter(uint32_t id, uint32_t* value) = 0;                     // 15
    virtual DVStatus SetParameter(uint32_t id, uint32_t value) = 0;                      // 16
    virtual DVStatus Reserved17() = 0;                                                   // 17
    virtual int32_t Reserved18() = 0;                                                    // 18
    virtual int32_t Reserved19() = 0;                                                    // 19
};

// A new implementor over an opened engine; null when the DV library is not started or the
// engine cannot be opened.
IZedraCodecInterface* CreateImplementor();

// Buffer adapter between host raster buffers and the codec's frame view.
#pragma once

#include <cstdint>

#include "component/dv_capability_tables.h"
#include "host/zmk_interfaces.h"

class CTransmogrifier {
public:
    CTransmogrifier() = default;
    CTransmogrifier(const CTransmogrifier&) = delete;
    CTransmogrifier& operator=(const CTransmogrifier&) = delete;

    virtual ~CTransmogrifier() = default;
    // Maps the host buffer onto the codec-side descriptor.
    virtual CodecResult TransformToCodec(HostBufferDescriptor* host, HostBufferDescriptor* codec) = 0;
    // After a decode: moves the codec's output into the host buffer where the layout needs it.
    virtual CodecResult TransformFromCodec(HostBufferDescriptor* codec, HostBufferDescriptor* host) = 0;
    // Fixes the raster geometry for a negotiation; record is the matched compressed format.
    virtual CodecResult SetDataFormats(HostDataFormat* compressed, HostDataFormat* raster,
                                       uint32_t mode, const CompInfo_t* record) = 0;
};

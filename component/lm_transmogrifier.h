// Line-mapping buffer adapter: places the compressed frame's active lines on the host
// raster's lines. When the compressed frame begins at or below the raster's first line the
// codec works in the host buffer; otherwise (and at reduced sizes) it works in the adapter's
// aligned work buffer, and lines are copied between the two, the lines around the picture
// being painted black or carried from the host's blanking lines.
//
// Host sizes are outside input: every frame's forward and backward layout is first planned
// without touching memory; a host buffer (when it gives its size) or stride that cannot hold
// what the layout or the codec would touch refuses the frame with 1, and the work buffer is
// grown to what the codec is told before anything is copied.
#pragma once

#include <cstdint>

#include "component/transmogrifier.h"

class CLMTransmogrifier : public CTransmogrifier {
public:
    // The host object is not used.
    explicit CLMTransmogrifier(IZMKUnknown* host);
    ~CLMTransmogrifier() override;

    // 0; 1 for a null descriptor, a buffer without data, a host stride below one picture row,
    // or a host buffer too small for the layout; 2 when the work buffer cannot be grown.
    CodecResult TransformToCodec(HostBufferDescriptor* host, HostBufferDescriptor* codec) override;
    // 0, or 41 when the backward kernel fails; 1 when no frame has been mapped since the last
    // negotiation or copy back.
    CodecResult TransformFromCodec(HostBufferDescriptor* codec, HostBufferDescriptor* host) override;
    // 0, 1, 2, 13, 16, 17, 23, 26 or 40.
    CodecResult SetDataFormats(HostDataFormat* compressed, HostDataFormat* raster, uint32_t mode,
                               const CompInfo_t* record) override;

    LayoutKernel forwardKernel = nullptr;
    LayoutKernel backwardKernel = nullptr;
    uint32_t blankingLines = 0;

    // Frame planning state, used by the kernels.
    bool planning = false;        // kernels check ranges only, touching no memory
    bool rangeFault = false;      // a planned or performed access fell outside its buffer
    uint64_t workNeeded = 0;      // bytes of the work buffer the planned frame touches
    bool codecInWork = false;     // the codec view points into the work buffer
    int64_t codecOffset = 0;      // offset of the codec view in the host buffer (in place)
    uint64_t codecExtent = 0;     // bytes from codecData that the codec touches
    bool frameMapped = false;     // TransformToCodec prepared the current frame

private:
    CodecResult PlanFrame();
};

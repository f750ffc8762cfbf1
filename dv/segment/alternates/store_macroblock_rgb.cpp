// Direct RGB store of one decoded macroblock held as interleaved 4:2:2 lines in the sample
// area, into both fields of a field-structured raster. Portable, 32-bit integer arithmetic:
// no sum overflows for any 16-bit sample.
#include <cstddef>
#include <cstdint>

#include "dv/kernels/kernel_context.h"
#include "dv/segment/alternates/transform_variants.h"
#include "formatters/fixed_point_214.h"

namespace {

int32_t Clip255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

struct Bgr {
    int32_t b, g, r;
};

// Y at pixel value x 64, cb and cr centred on 0.
Bgr ToBgr(int32_t y, int32_t cb, int32_t cr) {
    const int32_t luma = y * 16384;
    return Bgr{Clip255((luma + 28384 * cb + 524288) >> 20),
               Clip255((luma - 5512 * cb - 11439 * cr + 524288) >> 20),
               Clip255((luma + 22458 * cr + 524288) >> 20)};
}

// Four channels B, G, R, 0 (0, R, G, B reversed) of 8 bits, or of 16 bits little-endian with
// the colour channels in 2.14 fixed point.
void WritePixel(uint8_t* at, const Bgr& p, bool eightBit, bool reversed) {
    const int32_t channels[4] = {reversed ? 0 : p.b, reversed ? p.r : p.g, reversed ? p.g : p.r,
                                 reversed ? p.b : 0};
    const int zeroChannel = reversed ? 0 : 3;
    for (int i = 0; i < 4; ++i) {
        if (eightBit) {
            at[i] = static_cast<uint8_t>(channels[i]);
        } else {
            const uint16_t v =
                i == zeroChannel ? 0 : static_cast<uint16_t>(fixed214::LumaTo2_14(256 * channels[i]));
            at[2 * i] = static_cast<uint8_t>(v & 0xFF);
            at[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
}

}  // namespace

void StoreMacroblockRGB(const KernelContext* context, uint8_t* destination,
                        int32_t packedGeometry, int64_t rightEdge, int32_t interFieldGap) {
    const KernelContext& c = *context;
    // Resolution divisor r: the macroblock shrinks by 2^(r >> 1) each way. From 2^5 on nothing
    // is left (and a shift by 32 or more is not defined).
    const uint32_t h = c.decFormat->resolution >> 1;
    if (h >= 5) return;
    const bool edge = rightEdge != 0;
    const bool tall = c.dec420 != 0 || edge;
    const bool narrow = c.dec422 != 0 || c.dec420 != 0 || edge;
    const int lines = (tall ? 16 : 8) >> h;
    const int pairs = ((narrow ? 16 : 32) >> h) / 2;
    const int lineStride = narrow ? 64 : 128;  // samples per line pair (both fields)
    const int count = (lines / 2) * pairs;
    if (count < 1) return;

    const SplitGeometry g = SplitKernelGeometry(static_cast<uint32_t>(packedGeometry));
    bool gapApplied = false;
    const ptrdiff_t fieldOffset =
        KernelOffset(SecondFieldOffset(g, interFieldGap, c.decFormat->bufferFieldOrder, &gapApplied));
    const bool eightBit = c.decEightBitLayout != 0;
    const bool reversed = c.decChromaFirstOrder != 0;
    const ptrdiff_t pixelBytes = eightBit ? 4 : 8;
    const int16_t* area = &c.blocks[0][0];

    for (int i = 0; i < count; ++i) {
        const int k = i / pairs;
        const int p = i % pairs;
        uint8_t* first = destination + static_cast<ptrdiff_t>(k) * g.pitch + 2 * p * pixelBytes;
        for (int field = 0; field < 2; ++field) {
            const int16_t* s = area + lineStride * k + field * (lineStride / 2) + 4 * p;
            const int32_t cb = s[1] - 8192;
            const int32_t cr = s[3] - 8192;
            int32_t cbNext = cb;
            int32_t crNext = cr;
            if (p + 1 < pairs) {
                cbNext = (cb + (s[5] - 8192) + 1) / 2;
                crNext = (cr + (s[7] - 8192) + 1) / 2;
            }
            uint8_t* at = field == 0 ? first : first + fieldOffset;
            WritePixel(at, ToBgr(s[0], cb, cr), eightBit, reversed);
            WritePixel(at + pixelBytes, ToBgr(s[2], cbNext, crNext), eightBit, reversed);
        }
    }
}

// RGB-domain output block writers: pixel forms, positions and the common head.
#include "formatters/rgb_domain.h"

namespace rgbdomain {

// Expects one of the four order codes: any other would store a component count of 0 yet still take
// the four-component branch, so Prepare tests ComponentsOf first.
void SetPixelForm(CDCTOutputFormatter& f) {
    const uint8_t components = ComponentsOf(f.orderCode);
    f.componentsPerPixel = components;
    if (components == 3) {
        // Red, green, blue.
        const bool bgr = f.orderCode == 128;
        f.orderPositions[0] = bgr ? 2 : 0;
        f.orderPositions[1] = 1;
        f.orderPositions[2] = bgr ? 0 : 2;
    } else {
        // Alpha, red, green, blue.
        const bool bgra = f.orderCode == 8;
        uint16_t* pos = FourWordPositions(f);
        // The slots run alpha, red, green, blue, so for order code 8 they get 3, 2, 1, 0: blue
        // comes first in memory and alpha last.
        for (uint16_t k = 0; k < 4; ++k) pos[k] = bgra ? static_cast<uint16_t>(3 - k) : k;
    }
}

PixelForm FormOf(const CDCTOutputFormatter& f) {
    // Relies on the state SetPixelForm stored, not on orderCode; the alpha position 0 is a filler
    // that three-component writers never use.
    if (f.componentsPerPixel == 3)
        return PixelForm{3, 0, f.orderPositions[0], f.orderPositions[1], f.orderPositions[2]};
    const uint16_t* pos = FourWordPositions(f);
    return PixelForm{4, pos[0], pos[1], pos[2], pos[3]};
}

FormatterResult Prepare(CDCTOutputFormatter& f, const int16_t* blocks, const uint8_t* dest,
                        BlockPlacementRecord* record, uint8_t elementBytes) {
    if (f.ready == 0) return kFormatterNotReady;
    if (blocks == nullptr || dest == nullptr || record == nullptr) return kFormatterNullPointer;
    if (ComponentsOf(f.orderCode) == 0) return kFormatterNotSupported;
    // Redone on each call, so a changed orderCode takes effect with the next blocks.
    SetPixelForm(f);
    record->singleBuffer = 0;
    f.SetupBlockGeometry(record, elementBytes);
    blockwalk::ApplyPartialRows(f, *record);
    return kFormatterOk;
}

}  // namespace rgbdomain

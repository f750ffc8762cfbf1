// The raster layouts a host can hand the DV codec: one entry per layout code and component
// order, with the bytes a row of each takes, and what the module's own capability list
// offers for each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "component/dv_capability_tables.h"

namespace zmkhost {

// Raster attribute values (the host's DF_ enumerations).
enum : uint32_t {
    kColorSpaceRGB = 2,
    kColorSpaceYCbCr601 = 4,
    kColorSpaceYCbCr709 = 8,
};

struct RasterLayout {
    const char* name;         // ffmpeg's pixel format or raw codec name, else ours (with a dash)
    uint32_t componentType;   // layout code: 1 8-bit, 4 10 bits in 16, 8 2.14, 16 16-bit RGB,
                              // 32 float, 64 8-bit plane + 2-bit plane, 1024 V210
    uint32_t componentOrder;  // 1 Y Cb Y Cr, 2 Cb Y Cr Y, 4 A R G B, 8 B G R A
    bool rgb;                 // colour space 2; else YCbCr (4 Rec.601 or 8 Rec.709)
    const char* description;  // one line for the help text
};

// Every layout, YCbCr first, in the order the help and `dvcodec rasters` list them.
std::span<const RasterLayout> RasterLayouts();
const RasterLayout* FindRasterLayout(std::string_view name);

// Picture bytes of one row of `width` pixels of the layout (no padding): 2, 4 or 8 bytes a
// pixel, V210 128 bytes per started group of 48 pixels. For the 8+2 layout this is the row of
// the 8-bit plane; its plane of low parts adds a quarter of it.
size_t LayoutRowBytes(uint32_t componentType, bool rgb, uint32_t width);

// What the module's capability list pairs with its compressed formats, for rasters of this
// layout in this colour space (any signal standard and field order): full-size encode,
// full-size decode, half- and quarter-size decode.
struct RasterOffer {
    bool encode = false;
    bool decode = false;
    bool reduced = false;
};
RasterOffer OfferedBy(const CapabilityTables& tables, const RasterLayout& layout, uint32_t colorSpace);

}  // namespace zmkhost

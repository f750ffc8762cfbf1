/*
 * Holds the constant table of raster layouts and answers lookups against it by name, by bytes per
 * row and by what the module's capability tables offer. For an offer, OfferedBy runs Listed three
 * times: each pairing names a range of rows in one shared raster format table, and a single
 * matching row is enough. Everything here only reads, so there is no state to set up and no order
 * of calls.
 */
#include "host/raster_layouts.h"

namespace zmkhost {

namespace {

constexpr RasterLayout kLayouts[] = {
    {"uyvy422", 1, 2, false, "8-bit 4:2:2 Cb Y Cr Y"},
    {"yuyv422", 1, 1, false, "8-bit 4:2:2 Y Cb Y Cr"},
    {"y210le", 4, 1, false, "4:2:2 Y Cb Y Cr, 10 bits in the top of 16-bit LE words"},
    {"uyvy-10in16", 4, 2, false, "as y210le, Cb Y Cr Y"},
    {"uyvy-2.14", 8, 2, false, "4:2:2 Cb Y Cr Y, signed 2.14 16-bit LE (Y 0..1, C -0.5..0.5)"},
    {"yuyv-2.14", 8, 1, false, "as uyvy-2.14, Y Cb Y Cr"},
    {"uyvy-float", 32, 2, false, "4:2:2 Cb Y Cr Y, 32-bit LE float (Y 0..1, C -0.5..0.5)"},
    {"yuyv-float", 32, 1, false, "as uyvy-float, Y Cb Y Cr"},
    {"uyvy-8+2", 64, 2, false, "10-bit: plane of 2-bit low parts, then uyvy422 of the top 8 bits"},
    {"yuyv-8+2", 64, 1, false, "as uyvy-8+2 with a yuyv422 plane"},
    {"v210", 1024, 2, false, "10-bit 4:2:2 packed, 128 bytes per 48 pixels"},
    {"bgra", 1, 8, true, "8-bit B G R A"},
    {"argb", 1, 4, true, "8-bit A R G B"},
    {"bgra64le", 16, 8, true, "16-bit LE B G R A"},
    {"argb-16", 16, 4, true, "16-bit LE A R G B"},
    {"bgra-10in16", 4, 8, true, "B G R A, 10 bits in the top of 16-bit LE words"},
    {"argb-10in16", 4, 4, true, "A R G B, 10 bits in the top of 16-bit LE words"},
    {"bgra-2.14", 8, 8, true, "B G R A, signed 2.14 16-bit LE (0..1)"},
    {"argb-2.14", 8, 4, true, "A R G B, signed 2.14 16-bit LE (0..1)"},
};

// Wildcard of a capability word: every bit set but the top one.
constexpr uint32_t kAnyValue = 0x7FFFFFFF;

// A capability word names a value when it is "any" or has all the value's bits.
bool Names(uint32_t word, uint32_t value) { return word == kAnyValue || (word & value) == value; }

// All four attributes must match in the same row; partial matches in different rows do not add up.
// A null table or a count of 0 gives false.
bool Listed(const CapabilityTables& tables, const FormatPairing* pairings, uint32_t count,
            const RasterLayout& layout, uint32_t colorSpace, bool reducedSize) {
    if (pairings == nullptr || tables.rasterFormatTable == nullptr) return false;
    for (uint32_t p = 0; p < count; ++p) {
        // lastRaster is inclusive, and the table count cuts the range short: 3 to 5 visits rows 3,
        // 4 and 5, but with a count of 5 only 3 and 4.
        for (uint32_t i = pairings[p].firstRaster;
             i <= pairings[p].lastRaster && i < tables.rasterFormatCount; ++i) {
            const RasterFormatRecord& row = tables.rasterFormatTable[i];
            const bool size = reducedSize ? (Names(row.resolution, 2) || Names(row.resolution, 4))
                                          : Names(row.resolution, 1);
            if (size && Names(row.colorSpace, colorSpace) &&
                Names(row.colorComponentOrder, layout.componentOrder) &&
                Names(row.componentType, layout.componentType)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::span<const RasterLayout> RasterLayouts() { return kLayouts; }

// The match is exact, case included. The result points into the static table, so nobody frees it;
// an unknown name gives null.
const RasterLayout* FindRasterLayout(std::string_view name) {
    for (const RasterLayout& l : kLayouts)
        if (name == l.name) return &l;
    return nullptr;
}

size_t LayoutRowBytes(uint32_t componentType, bool rgb, uint32_t width) {
    const size_t w = width;
    switch (componentType) {
        // Rounds up to whole groups: width 1280 gives (1280 + 47) / 48 = 27 groups, so 3456 bytes.
        case 1024: return 128 * ((w + 47) / 48);
        case 32: return 8 * w;
        // These three codes store 16-bit words: two per YCbCr pixel, four per RGB pixel.
        case 4:
        case 8:
        case 16: return (rgb ? 8 : 4) * w;
        default: return (rgb ? 4 : 2) * w;  // 8-bit layouts, and the 8-bit plane of 8+2
    }
}

RasterOffer OfferedBy(const CapabilityTables& tables, const RasterLayout& layout, uint32_t colorSpace) {
    RasterOffer offer;
    offer.encode = Listed(tables, tables.encodePairings, tables.encodePairingCount, layout, colorSpace, false);
    offer.decode = Listed(tables, tables.decodePairings, tables.decodePairingCount, layout, colorSpace, false);
    // Reduced sizes are looked up in the decode pairings only; there is no reduced encode.
    offer.reduced = Listed(tables, tables.decodePairings, tables.decodePairingCount, layout, colorSpace, true);
    return offer;
}

}  // namespace zmkhost

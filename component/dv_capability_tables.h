// The DV component's static capability description: compressed formats, host raster layouts
// and the pairings between them.
#pragma once

#include <cstdint>

#include "host/zmk_types.h"
#include "tables/format_records.h"

// Every compressed format of [firstCompInfo, lastCompInfo] goes with every raster of
// [firstRaster, lastRaster].
struct FormatPairing {
    uint32_t firstCompInfo;
    uint32_t lastCompInfo;
    uint32_t firstRaster;
    uint32_t lastRaster;
};

struct CapabilityTables {
    GUID componentId;
    uint32_t compInfoCount;
    uint32_t rasterFormatCount;
    uint32_t encodePairingCount;
    uint32_t decodePairingCount;
    const CompInfo_t* compInfoTable;
    const RasterFormatRecord* rasterFormatTable;
    const FormatPairing* encodePairings;
    const FormatPairing* decodePairings;
};

constexpr uint32_t kDVCompInfoCount = 10;
constexpr uint32_t kRasterFormatCount = 55;
constexpr uint32_t kEncodePairingCount = 20;
constexpr uint32_t kDecodePairingCount = 34;

// Component identity of every codec object.
constexpr GUID kDVComponentId = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");

const CompInfo_t* DVCompInfoTable();
const RasterFormatRecord* RasterFormatTable();
const FormatPairing* EncodePairingTable();
const FormatPairing* DecodePairingTable();
// The four tables with their counts and the component identity.
CapabilityTables DVCapabilityTables();

// Constant tables shared by the host-facing code and the DV engine: host raster geometries,
// audio sample rates, the signal-standard and compressed-format code maps, and the map from
// engine status codes to codec result codes. Defined once, here; constant for the life of the
// module.
#pragma once

#include <cstddef>
#include <cstdint>

// One host raster geometry.
struct RasterInfo_t {
    int32_t signalStandard;      // 2 525-line, 8 625-line, 32 1080i, 64 1080p, 128 720p
    int32_t fieldCount;          // fields held in the buffer: 2 or 1
    int32_t lines;               // lines of each held field (of the buffer when fieldCount is 1)
    int32_t width;               // samples per line
    int32_t resolution;          // 1 full, 2 half, 4 quarter size
    int32_t bufferFieldOrder;    // one field-order bit, 1 to 1024
    int32_t standardDefinition;  // 1 for 525-line and 625-line rows
    int32_t blankingLines;       // lines before the picture in a geometry-type-2 buffer
    int32_t firstActiveLine1;    // field 1 (field orders 1-32) or frame (64-1024)
    int32_t firstActiveLine2;    // field 2 (field orders 1-32), else 0
};
static_assert(sizeof(RasterInfo_t) == 40, "ten 32-bit fields");

constexpr size_t kRasterGeometryRows = 65;

// No two rows share (signalStandard, resolution, bufferFieldOrder).
inline constexpr RasterInfo_t RasterGeometryTable[kRasterGeometryRows] = {
    // 525-line, full size
    {2, 2, 243, 720, 1, 1, 1, 5, 21, 283},
    {2, 2, 243, 720, 1, 2, 1, 5, 21, 283},
    {2, 2, 243, 720, 1, 4, 1, 5, 21, 283},
    {2, 2, 243, 720, 1, 8, 1, 5, 21, 283},
    {2, 2, 243, 720, 1, 16, 1, 5, 21, 283},
    {2, 2, 243, 720, 1, 32, 1, 5, 21, 283},
    {2, 1, 486, 720, 1, 64, 1, 10, 41, 0},
    {2, 1, 486, 720, 1, 128, 1, 10, 41, 0},
    {2, 1, 486, 720, 1, 256, 1, 10, 41, 0},
    {2, 1, 243, 720, 1, 512, 1, 5, 41, 0},
    {2, 1, 243, 720, 1, 1024, 1, 5, 41, 0},
    // 625-line, full size
    {8, 2, 288, 720, 1, 1, 1, 8, 23, 336},
    {8, 2, 288, 720, 1, 2, 1, 8, 23, 336},
    {8, 2, 288, 720, 1, 4, 1, 8, 23, 336},
    {8, 2, 288, 720, 1, 8, 1, 8, 23, 336},
    {8, 2, 288, 720, 1, 16, 1, 8, 23, 336},
    {8, 2, 288, 720, 1, 32, 1, 8, 23, 336},
    {8, 1, 576, 720, 1, 64, 1, 16, 45, 0},
    {8, 1, 288, 720, 1, 512, 1, 8, 45, 0},
    {8, 1, 288, 720, 1, 1024, 1, 8, 45, 0},
    {8, 1, 576, 720, 1, 128, 1, 16, 45, 0},
    {8, 1, 576, 720, 1, 256, 1, 16, 45, 0},
    // 1080-line
    {32, 2, 540, 1920, 1, 1, 0, 0, 21, 584},
    {32, 2, 540, 1920, 1, 4, 0, 0, 21, 584},
    {32, 2, 540, 1920, 1, 8, 0, 0, 21, 584},
    {32, 1, 540, 1920, 1, 16, 0, 0, 21, 584},
    {32, 1, 540, 1920, 1, 32, 0, 0, 21, 584},
    {64, 1, 1080, 1920, 1, 64, 0, 0, 42, 0},
    {64, 1, 540, 1920, 1, 512, 0, 0, 42, 0},
    {64, 1, 540, 1920, 1, 1024, 0, 0, 42, 0},
    {64, 1, 1080, 1920, 1, 128, 0, 0, 42, 0},
    {64, 1, 1080, 1920, 1, 256, 0, 0, 42, 0},
    // 720-line
    {128, 1, 720, 1280, 1, 64, 0, 0, 26, 0},
    {128, 1, 360, 1280, 1, 512, 0, 0, 26, 0},
    {128, 1, 360, 1280, 1, 1024, 0, 0, 26, 0},
    {128, 1, 720, 1280, 1, 128, 0, 0, 26, 0},
    {128, 1, 720, 1280, 1, 256, 0, 0, 26, 0},
    // half size
    {2, 1, 243, 360, 2, 16, 1, 5, 21, 283},
    {2, 1, 243, 360, 2, 32, 1, 5, 21, 283},
    {2, 1, 243, 360, 2, 512, 1, 5, 41, 0},
    {2, 1, 243, 360, 2, 1024, 1, 5, 41, 0},
    {8, 1, 288, 360, 2, 16, 1, 8, 23, 336},
    {8, 1, 288, 360, 2, 32, 1, 8, 23, 336},
    {8, 1, 288, 360, 2, 512, 1, 8, 45, 0},
    {8, 1, 288, 360, 2, 1024, 1, 8, 45, 0},
    {32, 1, 540, 960, 2, 16, 0, 0, 21, 584},
    {32, 1, 540, 960, 2, 32, 0, 0, 21, 584},
    {64, 1, 540, 960, 2, 512, 0, 0, 42, 0},
    {64, 1, 540, 960, 2, 1024, 0, 0, 42, 0},
    {128, 1, 360, 640, 2, 512, 0, 0, 26, 0},
    {128, 1, 360, 640, 2, 1024, 0, 0, 26, 0},
    // quarter size
    {2, 1, 120, 180, 4, 16, 1, 5, 21, 283},
    {2, 1, 120, 180, 4, 32, 1, 5, 21, 283},
    {2, 1, 120, 180, 4, 512, 1, 5, 41, 0},
    {2, 1, 120, 180, 4, 1024, 1, 5, 41, 0},
    {8, 1, 144, 180, 4, 16, 1, 8, 23, 336},
    {8, 1, 144, 180, 4, 32, 1, 8, 23, 336},
    {8, 1, 144, 180, 4, 512, 1, 8, 45, 0},
    {8, 1, 144, 180, 4, 1024, 1, 8, 45, 0},
    {32, 1, 270, 480, 4, 16, 0, 0, 21, 584},
    {32, 1, 270, 480, 4, 32, 0, 0, 21, 584},
    {64, 1, 270, 480, 4, 512, 0, 0, 42, 0},
    {64, 1, 270, 480, 4, 1024, 0, 0, 42, 0},
    {128, 1, 180, 320, 4, 512, 0, 0, 26, 0},
    {128, 1, 180, 320, 4, 1024, 0, 0, 26, 0},
};

// The first row with these three values, or null when no row has them.
constexpr const RasterInfo_t* FindRasterEntry(int32_t signalStandard, int32_t resolution,
                                              int32_t bufferFieldOrder) {
    for (const RasterInfo_t& row : RasterGeometryTable) {
        if (row.signalStandard == signalStandard && row.resolution == resolution &&
            row.bufferFieldOrder == bufferFieldOrder) {
            return &row;
        }
    }
    return nullptr;
}

// A (key, value) pair of the code tables.
struct FormatCodePair {
    int32_t key;
    int32_t value;
};

// Audio sample-rate flag and its rate in hertz. Nothing in the module reads it.
inline constexpr FormatCodePair SampleRateTable[10] = {
    {0, 0},        {1, 8000},     {2, 11025},    {4, 16000},    {8, 22050},
    {16, 24000},   {32, 32000},   {64, 44100},   {128, 48000},  {256, 96000},
};

// Host signal-standard bit to DV video system (1 = 525/60, 2 = 625/50).
inline constexpr FormatCodePair SignalStandardSystemMap[4] = {
    {2, 1}, {4, 1}, {8, 2}, {16, 2},
};

// DV compression id ("DV 25 411", "DV 25 420", "DV 50", "DV25P 411", "DV 25P 420", "DV50P") to
// the engine's rate code (2 = 25 Mb/s, 1 = 50 Mb/s).
inline constexpr FormatCodePair CompressionFamilyMap[6] = {
    {140, 2}, {141, 2}, {142, 1}, {143, 2}, {144, 2}, {147, 1},
};

// DV compression id to the engine's sampling code (8 = 4:1:1, 4 = 4:2:0, 2 = 4:2:2).
inline constexpr FormatCodePair ChromaSubsamplingMap[6] = {
    {140, 8}, {141, 4}, {142, 2}, {143, 8}, {144, 4}, {147, 2},
};

// Engine status to codec result. Every status -1..-31 but -11 has a pair; 0 has none.
inline constexpr FormatCodePair StatusResultTable[30] = {
    {-3, 30},  {-1, 36},  {-2, 2},   {-4, 10},  {-5, 8},   {-6, 8},   {-7, 36},  {-8, 36},
    {-9, 14},  {-10, 36}, {-12, 36}, {-13, 36}, {-14, 36}, {-15, 36}, {-16, 36}, {-17, 36},
    {-18, 36}, {-19, 36}, {-20, 43}, {-21, 1},  {-22, 36}, {-23, 36}, {-24, 36}, {-25, 36},
    {-26, 36}, {-27, 36}, {-28, 36}, {-29, 36}, {-30, 36}, {-31, 36},
};

// The pair with this key in one of the code tables, or null.
template <size_t N>
constexpr const FormatCodePair* FindCodePair(const FormatCodePair (&table)[N], int32_t key) {
    for (const FormatCodePair& pair : table) {
        if (pair.key == key) return &pair;
    }
    return nullptr;
}

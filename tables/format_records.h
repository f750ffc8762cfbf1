// The two records shared by the host-facing component and the DV engine: one compressed
// format (CompInfo_t) and one uncompressed host raster (RasterFormatRecord).
#pragma once

#include <cstdint>

// One compressed format; every field is published as one host attribute, in this order.
struct CompInfo_t {
    uint32_t compressionId;
    char name[256];
    uint32_t fieldCount;
    uint32_t width;
    uint32_t height;
    uint32_t compressedFrameType;
    char familyName[256];
    uint32_t bitRate;
    uint32_t hostValue1;
    uint32_t frameBytes;
    uint32_t hostValue2;
    uint32_t hostValue3;
    uint32_t hostValue4;
    uint32_t frameLayout;
    uint32_t firstActiveLine1;
    uint32_t firstActiveLine2;
    uint32_t signalStandard;
    uint32_t compressionType;
    uint32_t compressionFamily;
    uint32_t compressionFactorLabel;
    uint32_t hostValue5;
    uint32_t componentType;
    uint32_t componentRangeType;
    uint32_t colorSpace;
    uint32_t chromaSubSampling;
    uint32_t alternateHeight;
    uint32_t alternateWidth;
    uint32_t hostValue6;
    uint32_t hostValue7;
    uint32_t hostValue8;
    uint32_t aspectRatio;
    uint32_t hostFlag1;
    uint32_t hostFlag2;
    uint32_t colorSiting;
    uint32_t pictureWidth;
    uint32_t pictureHeight;
    uint32_t hostValue9;
    uint32_t hostValue10;
    uint32_t profile;
    uint32_t level;
    uint32_t bitRateType;
    uint32_t hostValue11;
    uint32_t hostValue12;
    double hostReal;
    uint32_t hostValue13;
    uint32_t areaScaledValue;
    uint32_t hostValue14;
    uint32_t hostFlag3;
    uint32_t hostValue15;
};

// One uncompressed host raster: thirteen attribute words, 0x7FFFFFFF meaning any.
struct RasterFormatRecord {
    uint32_t colorSpace;
    uint32_t colorComponentOrder;
    uint32_t chromaSubSampling;
    uint32_t resolution;
    uint32_t signalStandard;
    uint32_t componentType;
    uint32_t componentRangeType;
    uint32_t bufferFieldOrder;
    uint32_t bufferLineOrientation;
    uint32_t rasterGeometryType;
    uint32_t hostFlag1;
    uint32_t rasterHostValue;
    uint32_t hostFlag2;
};
static_assert(sizeof(RasterFormatRecord) == 13 * 4);


// Host attribute keys the codec component reads and writes.
#pragma once

#include "host/zmk_types.h"

// Negotiation flags of a data format (_zmkBool).
constexpr GUID kMetaDataFormatKey = MakeGuid("{5DB7F008-B72B-4EBF-9F58-D333422FEE50}");
constexpr GUID kCompressedFormatKey = MakeGuid("{3A980B17-2411-40FB-8256-9365955C761D}");
constexpr GUID kMetaDataFlagKey = MakeGuid("{D090FD7F-23BC-46D6-8528-11639BDA972E}");
constexpr GUID kCodecKindGuid = MakeGuid("{2C02379F-2117-4007-AC96-DDE01F0C902E}");

// Raster attributes, in the word order of RasterFormatRecord.
constexpr GUID kColorSpaceKey = MakeGuid("{50C79019-90D3-4CC3-B86A-3BF9C73EB787}");
constexpr GUID kColorComponentOrderKey = MakeGuid("{B8B83BA9-7866-42ED-9DE4-FC0D4FEC7A8B}");
constexpr GUID kChromaSubSamplingKey = MakeGuid("{7B89C324-C6B6-46DF-B5BD-5980CC4029F9}");
constexpr GUID kResolutionKey = MakeGuid("{39464574-694D-4C3C-B134-0B638EFDD8AE}");
constexpr GUID kSignalStandardKey = MakeGuid("{58917AEA-6B6B-4646-9A38-98C94A392330}");
constexpr GUID kComponentTypeKey = MakeGuid("{EA3E958F-23B2-4CB6-9D50-ED90985C8259}");
constexpr GUID kComponentRangeTypeKey = MakeGuid("{992D0C01-3E0B-43DD-A56B-0FFB1D820056}");
constexpr GUID kBufferFieldOrderKey = MakeGuid("{FB2DFB30-4717-4785-8976-F284687DA564}");
constexpr GUID kBufferLineOrientationKey = MakeGuid("{A41EC2D9-ADC8-4060-971A-318BF8BC292C}");
constexpr GUID kRasterGeometryTypeKey = MakeGuid("{7A51203B-CC11-487E-B99A-37DC3BB203F2}");
constexpr GUID kHostFlag1Key = MakeGuid("{6572968B-4D27-43DA-ADEA-C702D8230F5B}");
constexpr GUID kRasterHostValueKey = MakeGuid("{57D0A982-B101-4B9E-BCBB-026F91FAFEC1}");
constexpr GUID kHostFlag2Key = MakeGuid("{53CFF8DB-99B1-4E01-BE8C-DFE319002B56}");
constexpr GUID kRasterKeys[13] = {
    kColorSpaceKey,       kColorComponentOrderKey, kChromaSubSamplingKey,     kResolutionKey,
    kSignalStandardKey,   kComponentTypeKey,       kComponentRangeTypeKey,    kBufferFieldOrderKey,
    kBufferLineOrientationKey, kRasterGeometryTypeKey, kHostFlag1Key,         kRasterHostValueKey,
    kHostFlag2Key,
};

// Compressed-format fields the component and the capability list read back.
constexpr GUID kCompressionIdKey = MakeGuid("{9E6D6470-A514-4783-8C5C-5640CD8AFD93}");
constexpr GUID kPictureWidthKey = MakeGuid("{9CDE8E44-B677-47EA-BEFB-81B317444C3F}");
constexpr GUID kPictureHeightKey = MakeGuid("{59CB03C3-E1A1-43C2-81CA-09E1E366931A}");

// Buffer-descriptor attributes.
constexpr GUID kRowBytesKey = MakeGuid("{A4A58495-16B0-4F86-B444-63B092743512}");
constexpr GUID kInterFieldGapKey = MakeGuid("{DB223540-7701-4B4B-B333-47E0B59BE5BA}");
constexpr GUID kBufferBytesKey = MakeGuid("{08196E30-2B73-4D95-8E52-C82B08CED66E}");
constexpr GUID kBufferDataKey = MakeGuid("{37842E6C-2E9C-4816-AF7E-5CD16E0C51CD}");
constexpr GUID kBlankingContentFlagKey = MakeGuid("{A6D702CF-5EAD-477C-B494-701323EC66AA}");
constexpr GUID kBufferFlagKey = MakeGuid("{F40FD141-81E8-4307-A18A-176DA34163C2}");
constexpr GUID kChromaFilterKey = MakeGuid("{452EA7EF-C613-4E49-A99B-C0B76A9AD493}");
// Written to the compressed output after an encode: frame bytes twice, then two zeros.
constexpr GUID kCompressedSizeKeys[4] = {
    MakeGuid("{3138C9DF-CCB2-4EDA-BE25-F845D360F079}"),
    MakeGuid("{2F1D275D-9932-4D57-8875-0E6A9D266BC7}"),
    MakeGuid("{0E211E18-E0CB-4BE3-A478-0E335961ED93}"),
    MakeGuid("{03390725-E23A-47FF-9210-58811A5600B4}"),
};

// The DV component's own parameter keys.
constexpr GUID kLongParameter1Key = MakeGuid("{C4D47A33-D369-4D5B-A79C-95D13D927A82}");
constexpr GUID kLongParameter2Key = MakeGuid("{174C05E3-9072-45F6-974C-80ECEF815A5C}");
constexpr GUID kShortParameter1Key = MakeGuid("{5DDB94CE-6987-43C3-A2E9-52435A0618F0}");
constexpr GUID kShortParameter2Key = MakeGuid("{9D9F7D11-6160-4CFF-894D-BCC65DD7877D}");

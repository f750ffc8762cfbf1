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
// This key has no counterpart in kCompInfoKeys; neither do the resolution, field order, line
// orientation, geometry and raster host value keys below. The other seven raster keys repeat a
// GUID of that table.
constexpr GUID kColorComponentOrderKey = MakeGuid("{B8B83BA9-7866-42ED-9DE4-FC0D4FEC7A8B}");
// Same GUID as entry 25 of kCompInfoKeys, so the raster and compression descriptions name one
// attribute: in an attribute set that holds both, writing one writes the other. The two literals
// have to change together.
constexpr GUID kChromaSubSamplingKey = MakeGuid("{7B89C324-C6B6-46DF-B5BD-5980CC4029F9}");
constexpr GUID kResolutionKey = MakeGuid("{39464574-694D-4C3C-B134-0B638EFDD8AE}");
// Same GUID as entry 17 (signalStandard) of kCompInfoKeys.
constexpr GUID kSignalStandardKey = MakeGuid("{58917AEA-6B6B-4646-9A38-98C94A392330}");
// Same GUID as entry 22 (componentType) of kCompInfoKeys; the range type on the next line matches
// entry 23.
constexpr GUID kComponentTypeKey = MakeGuid("{EA3E958F-23B2-4CB6-9D50-ED90985C8259}");
constexpr GUID kComponentRangeTypeKey = MakeGuid("{992D0C01-3E0B-43DD-A56B-0FFB1D820056}");
constexpr GUID kBufferFieldOrderKey = MakeGuid("{FB2DFB30-4717-4785-8976-F284687DA564}");
constexpr GUID kBufferLineOrientationKey = MakeGuid("{A41EC2D9-ADC8-4060-971A-318BF8BC292C}");
constexpr GUID kRasterGeometryTypeKey = MakeGuid("{7A51203B-CC11-487E-B99A-37DC3BB203F2}");
// Same GUID as entry 32 (hostFlag1) of kCompInfoKeys; kHostFlag2Key matches entry 33.
constexpr GUID kHostFlag1Key = MakeGuid("{6572968B-4D27-43DA-ADEA-C702D8230F5B}");
constexpr GUID kRasterHostValueKey = MakeGuid("{57D0A982-B101-4B9E-BCBB-026F91FAFEC1}");
constexpr GUID kHostFlag2Key = MakeGuid("{53CFF8DB-99B1-4E01-BE8C-DFE319002B56}");
// Position is the contract: key i belongs to word i of the record, from colour space at 0 to
// kHostFlag2Key at 12. With the size fixed at 13, one initialiser too many fails to compile, but
// one too few compiles and leaves a value-initialised GUID at the end. Without inline, a constexpr
// array at namespace scope has internal linkage, so each source file that includes this header has
// its own copy.
constexpr GUID kRasterKeys[13] = {
    kColorSpaceKey,       kColorComponentOrderKey, kChromaSubSamplingKey,     kResolutionKey,
    kSignalStandardKey,   kComponentTypeKey,       kComponentRangeTypeKey,    kBufferFieldOrderKey,
    kBufferLineOrientationKey, kRasterGeometryTypeKey, kHostFlag1Key,         kRasterHostValueKey,
    kHostFlag2Key,
};

// Attribute key of every CompInfo_t field, in field order.
constexpr int kCompInfoFieldCount = 49;
// The trailing numbers count from 1, so entry n sits at index n - 1: frameBytes is 10 and is found
// at [9]. Order carries the meaning: inserting or removing a row shifts the keys of the fields
// after it and upsets the fixed indexes of the aliases below. Dropping a row still compiles and
// leaves a value-initialised GUID at [48]. Being inline, this is one object for the whole program,
// unlike kRasterKeys.
inline constexpr GUID kCompInfoKeys[kCompInfoFieldCount] = {
    MakeGuid("{9E6D6470-A514-4783-8C5C-5640CD8AFD93}"),  // 1 compressionId
    MakeGuid("{E76DD158-3E6D-4F6D-B292-BF5EFE7A8219}"),  // 2 name
    MakeGuid("{66ADC982-DFE7-4901-B642-C9300B06407F}"),  // 3 fieldCount
    MakeGuid("{7E6B0544-B9FB-466E-B8D5-AE288F5F8D5A}"),  // 4 width
    MakeGuid("{ACB31D13-4070-459B-8088-25A7FDE7D6A0}"),  // 5 height
    MakeGuid("{6BF07A06-5C6E-45D0-BE70-81E90623711C}"),  // 6 compressedFrameType
    MakeGuid("{054FA992-BF39-4D47-B76F-AC2240336951}"),  // 7 familyName
    MakeGuid("{C802B519-4D11-43D8-AE95-95ED731A1081}"),  // 8 bitRate
    MakeGuid("{4E1A0165-642D-433A-BBB5-A6718F8E1FB3}"),  // 9 hostValue1
    MakeGuid("{D7DCEB23-F3EF-4CE7-92A3-C4B33EA38BB7}"),  // 10 frameBytes
    MakeGuid("{1356CCD3-00A8-4EC4-8840-EBAF4956205D}"),  // 11 hostValue2
    MakeGuid("{DF822D7A-D555-46D8-AF53-DD074482F4AE}"),  // 12 hostValue3
    MakeGuid("{74965E20-C0E2-47AC-A222-48977C8165B3}"),  // 13 hostValue4
    MakeGuid("{34998FE6-6430-423B-87DA-8B61D5F0CE56}"),  // 14 frameLayout
    MakeGuid("{C2E45E65-41EA-4B18-A645-961FA43A6D49}"),  // 15 firstActiveLine1
    MakeGuid("{FD01D0DB-88D7-4CBF-A363-904DEED773E4}"),  // 16 firstActiveLine2
    MakeGuid("{58917AEA-6B6B-4646-9A38-98C94A392330}"),  // 17 signalStandard
    MakeGuid("{59C351BC-24E5-4DFB-B038-0BFC8DB8364F}"),  // 18 compressionType
    MakeGuid("{9CD01D5B-4CC2-4CD3-B717-48CA81CDFB3A}"),  // 19 compressionFamily
    MakeGuid("{0B61EEF4-89E4-49ED-87FB-2018EB4633CF}"),  // 20 compressionFactorLabel
    MakeGuid("{05FDA1C8-31D4-4414-8C4E-B57FFE241D5F}"),  // 21 hostValue5
    MakeGuid("{EA3E958F-23B2-4CB6-9D50-ED90985C8259}"),  // 22 componentType
    MakeGuid("{992D0C01-3E0B-43DD-A56B-0FFB1D820056}"),  // 23 componentRangeType
    MakeGuid("{50C79019-90D3-4CC3-B86A-3BF9C73EB787}"),  // 24 colorSpace
    MakeGuid("{7B89C324-C6B6-46DF-B5BD-5980CC4029F9}"),  // 25 chromaSubSampling
    MakeGuid("{A632AC77-D7AF-4B1D-AD49-A5284AB2AC2C}"),  // 26 alternateHeight
    MakeGuid("{D21B0F12-A047-45C7-B7FC-D5F48A0BCB8F}"),  // 27 alternateWidth
    MakeGuid("{BA8D5128-1C5C-46AF-9E1E-8C90B38403FB}"),  // 28 hostValue6
    MakeGuid("{602663CE-BC9D-4D8E-A0CE-BF6549476FD0}"),  // 29 hostValue7
    MakeGuid("{65CE5495-7808-4075-AF30-F416B7C27790}"),  // 30 hostValue8
    MakeGuid("{192692B3-D022-480B-83FE-004E005B7F03}"),  // 31 aspectRatio
    MakeGuid("{6572968B-4D27-43DA-ADEA-C702D8230F5B}"),  // 32 hostFlag1
    MakeGuid("{53CFF8DB-99B1-4E01-BE8C-DFE319002B56}"),  // 33 hostFlag2
    MakeGuid("{FE40E558-EC43-4783-B581-9586823E7185}"),  // 34 colorSiting
    MakeGuid("{9CDE8E44-B677-47EA-BEFB-81B317444C3F}"),  // 35 pictureWidth
    MakeGuid("{59CB03C3-E1A1-43C2-81CA-09E1E366931A}"),  // 36 pictureHeight
    MakeGuid("{49E74F44-5DB1-4FBB-8A39-898E6E09EB1D}"),  // 37 hostValue9
    MakeGuid("{CCAB980E-B5F0-4A46-A355-ADBFEC38B117}"),  // 38 hostValue10
    MakeGuid("{F03672FD-DD57-43F9-85A6-6D38751F714F}"),  // 39 profile
    MakeGuid("{F3CCA96F-02BD-4835-918C-39144F17558C}"),  // 40 level
    MakeGuid("{A3F48251-C6CC-4328-BA26-3A13DC2087A5}"),  // 41 bitRateType
    MakeGuid("{5C72D3DB-F9C7-495B-B90E-5C284869FB2A}"),  // 42 hostValue11
    MakeGuid("{17441494-3856-4421-94A1-5CC2F0D2A5AD}"),  // 43 hostValue12
    MakeGuid("{F1BCB44A-EAAC-4C08-B5AA-4E1FB8F1EC8A}"),  // 44 hostReal
    MakeGuid("{643DA082-1C1E-4EEE-A761-A198079CD2E5}"),  // 45 hostValue13
    MakeGuid("{0FE33945-7CCE-47D3-9A46-66C76190D44D}"),  // 46 areaScaledValue
    MakeGuid("{09C6D291-A454-4B03-9DFB-8321322B936E}"),  // 47 hostValue14
    MakeGuid("{C3966230-F68F-4604-9110-47555C3D54FC}"),  // 48 hostFlag3
    MakeGuid("{833B6F4B-94B8-4732-9477-F7DB6C0505BB}"),  // 49 hostValue15
};

// These names are references into the table, not copies, so they add no second literal to keep in
// step, and a name's address is the address of its element. The index is the row number less one.
inline constexpr const GUID& kCompressionIdKey = kCompInfoKeys[0];
inline constexpr const GUID& kNameKey = kCompInfoKeys[1];
inline constexpr const GUID& kFieldCountKey = kCompInfoKeys[2];
// Index 5 is row 6: rows 4 and 5, width and height, get no alias in this list.
inline constexpr const GUID& kCompressedFrameTypeKey = kCompInfoKeys[5];
inline constexpr const GUID& kFamilyNameKey = kCompInfoKeys[6];
inline constexpr const GUID& kBitRateKey = kCompInfoKeys[7];
inline constexpr const GUID& kHostValue1Key = kCompInfoKeys[8];
// Row 10 of the table; a different GUID from kBufferBytesKey, which belongs to the buffer
// descriptor.
inline constexpr const GUID& kFrameBytesKey = kCompInfoKeys[9];
inline constexpr const GUID& kHostValue2Key = kCompInfoKeys[10];
inline constexpr const GUID& kHostValue3Key = kCompInfoKeys[11];
inline constexpr const GUID& kHostValue4Key = kCompInfoKeys[12];
inline constexpr const GUID& kFrameLayoutKey = kCompInfoKeys[13];
inline constexpr const GUID& kFirstActiveLine1Key = kCompInfoKeys[14];
inline constexpr const GUID& kFirstActiveLine2Key = kCompInfoKeys[15];
// The aliases jump from row 16 to row 35. These are pictureWidth and pictureHeight, distinct keys
// from width and height in rows 4 and 5, so the two pairs can hold different values.
inline constexpr const GUID& kPictureWidthKey = kCompInfoKeys[34];
inline constexpr const GUID& kPictureHeightKey = kCompInfoKeys[35];

// Buffer-descriptor attributes.
constexpr GUID kRowBytesKey = MakeGuid("{A4A58495-16B0-4F86-B444-63B092743512}");
// The buffer-descriptor keys appear in neither kRasterKeys nor kCompInfoKeys, so a loop over those
// arrays does not reach them; they have to be read and written by name.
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
// The four parameter keys are also outside both arrays, and each has its own GUID, so the long and
// short parameters are four independent attributes.
constexpr GUID kLongParameter2Key = MakeGuid("{174C05E3-9072-45F6-974C-80ECEF815A5C}");
constexpr GUID kShortParameter1Key = MakeGuid("{5DDB94CE-6987-43C3-A2E9-52435A0618F0}");
constexpr GUID kShortParameter2Key = MakeGuid("{9D9F7D11-6160-4CFF-894D-BCC65DD7877D}");

/*
 * Supplies the constant DV tables: compression records, raster format rows, and the encode and
 * decode pairings that tie the two together by row number. Small constexpr helpers expand short
 * argument lists into full rows, so the tables are computed at compile time and need no start-up
 * code. The accessors return pointers to this static data, and DVCapabilityTables bundles them
 * with their lengths. Row order matters, because the pairings refer to positions and hold no
 * copies of the rows.
 */
#include "component/dv_capability_tables.h"

namespace {

// Fills hostFlag2 in every compression record and the last word of each raster row whose flag 1 is
// 0. Raster rows with flag 1 set carry 1 there instead.
constexpr uint32_t kAny = 0x7FFFFFFFu;

// Fields common to every DV record; the varying ones are set per row.
constexpr CompInfo_t MakeCompInfo(uint32_t compressionId, const char* name, uint32_t standard,
                                  uint32_t fields, uint32_t height, uint32_t bitRate,
                                  uint32_t frameBytes, uint32_t chroma, uint32_t active1,
                                  uint32_t active2, uint32_t layout, uint32_t hostValue4,
                                  uint32_t hostValue6) {
    // Zeroes everything first, so fields not assigned below are 0 and both texts are already
    // terminated. areaScaledValue is one of these, and scaling it later still gives 0.
    CompInfo_t c{};
    c.compressionId = compressionId;
    // Stops after 255 characters so that the last byte stays zero. A plain loop is used because
    // the C string functions cannot run in a constant expression.
    for (int i = 0; name[i] != '\0' && i < 255; ++i) c.name[i] = name[i];
    c.fieldCount = fields;
    c.width = 720;
    // This is the height of one field, not of the whole frame. Two fields of 240 and one field of
    // 480 both make a 480-line picture, just as 2 times 288 and 1 times 576 make 576.
    c.height = height;
    c.compressedFrameType = 1;
    c.familyName[0] = 'D';
    c.familyName[1] = 'V';
    c.bitRate = bitRate;
    c.frameBytes = frameBytes;
    c.hostValue4 = hostValue4;
    c.frameLayout = layout;
    c.firstActiveLine1 = active1;
    c.firstActiveLine2 = active2;
    c.signalStandard = standard;
    c.compressionType = 2;
    c.compressionFamily = 512;
    c.compressionFactorLabel = 1;
    c.hostValue5 = 1;
    c.componentType = 1;
    c.componentRangeType = 1;
    c.colorSpace = 4;
    c.chromaSubSampling = chroma;
    // The alternate and picture sizes repeat the main one. Keep the three pairs equal, as
    // CloneForRaster does when it resizes a record.
    c.alternateHeight = height;
    c.alternateWidth = 720;
    c.hostValue6 = hostValue6;
    c.aspectRatio = 1;
    c.hostFlag2 = kAny;
    c.colorSiting = 32;
    c.pictureWidth = 720;
    c.pictureHeight = height;
    c.hostReal = 0.0;
    return c;
}

// An id may repeat as long as its standard differs, as 140 does with 2 and 8; of two rows equal in
// both, the capability index would keep only the first. Rows are grouped by standard and field
// count: 0 to 1, 2 to 3, 4 to 6 and 7 to 9. The pairings depend on these groups. With too few rows
// the array would be padded with zeroed records, while too many would not compile.
constexpr CompInfo_t kCompInfo[kDVCompInfoCount] = {
    MakeCompInfo(140, "DV 25 411", 2, 2, 240, 25000000, 120000, 32, 23, 285, 2, 2, 0),
    MakeCompInfo(142, "DV 50", 2, 2, 240, 50000000, 240000, 1, 23, 285, 2, 2, 0),
    MakeCompInfo(143, "DV25P 411", 2, 1, 480, 25000000, 120000, 32, 45, 0, 1, 0, 0),
    MakeCompInfo(147, "DV50P", 2, 1, 480, 50000000, 240000, 1, 45, 0, 1, 0, 0),
    MakeCompInfo(140, "DV 25 411", 8, 2, 288, 25000000, 144000, 32, 23, 335, 2, 2, 0),
    MakeCompInfo(141, "DV 25 420", 8, 2, 288, 25000000, 144000, 8, 23, 335, 2, 2, 0),
    MakeCompInfo(142, "DV 50", 8, 2, 288, 50000000, 288000, 1, 23, 335, 2, 2, 0),
    MakeCompInfo(143, "DV25P 411", 8, 1, 576, 25000000, 144000, 32, 44, 0, 1, 0, 1),
    MakeCompInfo(144, "DV 25P 420", 8, 1, 576, 25000000, 144000, 8, 44, 0, 1, 0, 1),
    MakeCompInfo(147, "DV50P", 8, 1, 576, 50000000, 288000, 1, 44, 0, 1, 1, 1),
};

// Varying words of a raster row: colour space, component order, chroma, resolution, standard,
// component type, field order, geometry, flag 1, flag 2. Range type and line orientation are
// 1 and the host value 16 in every row.
constexpr RasterFormatRecord R(uint32_t cs, uint32_t order, uint32_t chroma, uint32_t res,
                               uint32_t standard, uint32_t type, uint32_t fieldOrder,
                               uint32_t geometry, uint32_t flag1, uint32_t flag2) {
    // The initialiser is positional, so the fixed words 1, 1 and 16 must stay in these places
    // among the varying ones.
    return RasterFormatRecord{cs, order, chroma, res, standard, type, 1, fieldOrder, 1, geometry,
                              flag1, 16, flag2};
}

// The number after each row is its index as used by the pairings. Inserting or removing a row in
// the middle shifts all later ones, and the pairings must then be renumbered.
constexpr RasterFormatRecord kRasterFormats[kRasterFormatCount] = {
    R(4, 3, 1, 1, 2, 1, 14, 7, 0, kAny),       // 0
    R(2, 12, 4, 1, 2, 1, 14, 7, 1, 1),         // 1
    R(4, 3, 1, 1, 2, 1, 448, 7, 0, kAny),      // 2
    R(2, 12, 4, 1, 2, 1, 448, 7, 1, 1),        // 3
    R(4, 3, 1, 1, 8, 1, 13, 3, 0, kAny),       // 4
    R(4, 3, 1, 1, 8, 1, 14, 4, 0, kAny),       // 5
    R(2, 12, 4, 1, 8, 1, 13, 3, 1, 1),         // 6
    R(2, 12, 4, 1, 8, 1, 14, 4, 1, 1),         // 7
    R(4, 3, 1, 1, 8, 1, 448, 7, 0, kAny),      // 8
    R(2, 12, 4, 1, 8, 1, 448, 7, 1, 1),        // 9
    R(12, 3, 1, 2, 2, 1, 48, 7, 0, kAny),      // 10
    R(12, 3, 1, 2, 2, 1, 1536, 7, 0, kAny),    // 11
    R(12, 3, 1, 2, 8, 1, 48, 7, 0, kAny),      // 12
    R(12, 3, 1, 2, 8, 1, 1536, 7, 0, kAny),    // 13
    R(12, 3, 1, 4, 2, 1, 48, 7, 0, kAny),      // 14
    R(12, 3, 1, 4, 2, 1, 1536, 7, 0, kAny),    // 15
    R(12, 3, 1, 4, 8, 1, 48, 7, 0, kAny),      // 16
    R(12, 3, 1, 4, 8, 1, 1536, 7, 0, kAny),    // 17
    R(4, 3, 1, 1, 2, 64, 14, 7, 0, kAny),      // 18
    R(4, 3, 1, 1, 2, 64, 448, 7, 0, kAny),     // 19
    R(4, 3, 1, 1, 8, 64, 13, 3, 0, kAny),      // 20
    R(4, 3, 1, 1, 8, 64, 14, 4, 0, kAny),      // 21
    R(4, 3, 1, 1, 8, 64, 448, 7, 0, kAny),     // 22
    R(4, 3, 1, 1, 2, 8, 14, 7, 0, kAny),       // 23
    R(2, 12, 4, 1, 2, 8, 14, 7, 1, 1),         // 24
    R(4, 3, 1, 1, 2, 8, 448, 7, 0, kAny),      // 25
    R(2, 12, 4, 1, 2, 8, 448, 7, 1, 1),        // 26
    R(4, 3, 1, 1, 8, 8, 13, 3, 0, kAny),       // 27
    R(4, 3, 1, 1, 8, 8, 14, 4, 0, kAny),       // 28
    R(2, 12, 4, 1, 8, 8, 13, 3, 1, 1),         // 29
    R(2, 12, 4, 1, 8, 8, 14, 4, 1, 1),         // 30
    R(4, 3, 1, 1, 8, 8, 448, 7, 0, kAny),      // 31
    R(2, 12, 4, 1, 8, 8, 448, 7, 1, 1),        // 32
    R(8, 3, 1, 1, 2, 73, 14, 7, 0, kAny),      // 33
    R(8, 3, 1, 1, 2, 9, 448, 7, 0, kAny),      // 34
    R(8, 3, 1, 1, 8, 73, 13, 3, 0, kAny),      // 35
    R(8, 3, 1, 1, 8, 73, 14, 4, 0, kAny),      // 36
    R(8, 3, 1, 1, 8, 9, 448, 7, 0, kAny),      // 37
    R(8, 3, 1, 1, 2, 64, 448, 7, 0, kAny),     // 38
    R(8, 3, 1, 1, 8, 64, 448, 7, 0, kAny),     // 39
    R(2, 12, 4, 1, 2, 16, 14, 7, 1, 1),        // 40
    R(2, 12, 4, 1, 2, 16, 448, 7, 1, 1),       // 41
    R(2, 12, 4, 1, 8, 16, 13, 3, 1, 1),        // 42
    R(2, 12, 4, 1, 8, 16, 14, 4, 1, 1),        // 43
    R(2, 12, 4, 1, 8, 16, 448, 7, 1, 1),       // 44
    R(4, 2, 1, 1, 2, 1024, 14, 7, 0, kAny),    // 45
    R(8, 2, 1, 1, 2, 1024, 14, 7, 0, kAny),    // 46
    R(4, 2, 1, 1, 2, 1024, 448, 7, 0, kAny),   // 47
    R(8, 2, 1, 1, 2, 1024, 448, 7, 0, kAny),   // 48
    R(4, 2, 1, 1, 8, 1024, 13, 3, 0, kAny),    // 49
    R(4, 2, 1, 1, 8, 1024, 14, 4, 0, kAny),    // 50
    R(8, 2, 1, 1, 8, 1024, 13, 3, 0, kAny),    // 51
    R(8, 2, 1, 1, 8, 1024, 14, 4, 0, kAny),    // 52
    R(4, 2, 1, 1, 8, 1024, 448, 7, 0, kAny),   // 53
    R(8, 2, 1, 1, 8, 1024, 448, 7, 0, kAny),   // 54
};

// Read as inclusive ranges, the first two numbers select rows of kCompInfo and the last two rows
// of kRasterFormats. {4, 6, 4, 7} joins the three two-field records of standard 8 with raster rows
// 4 to 7, which also have standard 8. Both sides of a pairing should keep the same standard, as
// they do in every row here.
constexpr FormatPairing kEncodePairings[kEncodePairingCount] = {
    {0, 1, 0, 1},   {2, 3, 2, 3},   {4, 6, 4, 7},   {7, 9, 8, 9},   {0, 1, 23, 24},
    {2, 3, 25, 26}, {4, 6, 27, 30}, {7, 9, 31, 32}, {0, 1, 40, 40}, {2, 3, 41, 41},
    {4, 6, 42, 43}, {7, 9, 44, 44}, {0, 1, 18, 18}, {2, 3, 19, 19}, {4, 6, 20, 21},
    {7, 9, 22, 22}, {0, 1, 45, 45}, {2, 3, 47, 47}, {4, 6, 49, 50}, {7, 9, 53, 53},
};

// Uses the same layout but covers every raster row. Rows 10 to 17, 33 to 39, 46, 48, 51, 52 and 54
// appear only here and not among the encode pairings. {0, 1, 45, 46}, for example, adds row 46
// where encoding stops at 45.
constexpr FormatPairing kDecodePairings[kDecodePairingCount] = {
    {0, 1, 0, 1},   {2, 3, 2, 3},   {0, 1, 18, 18}, {2, 3, 19, 19}, {0, 1, 23, 24},
    {2, 3, 25, 26}, {4, 6, 4, 7},   {7, 9, 8, 9},   {4, 6, 20, 21}, {7, 9, 22, 22},
    {4, 6, 27, 30}, {7, 9, 31, 32}, {0, 1, 10, 10}, {2, 3, 11, 11}, {4, 6, 12, 12},
    {7, 9, 13, 13}, {0, 1, 14, 14}, {2, 3, 15, 15}, {4, 6, 16, 16}, {7, 9, 17, 17},
    {0, 1, 33, 33}, {2, 3, 34, 34}, {4, 6, 35, 36}, {7, 9, 37, 37}, {2, 3, 38, 38},
    {7, 9, 39, 39}, {0, 1, 40, 40}, {2, 3, 41, 41}, {4, 6, 42, 43}, {7, 9, 44, 44},
    {0, 1, 45, 46}, {2, 3, 47, 48}, {4, 6, 49, 52}, {7, 9, 53, 54},
};

}  // namespace

// Points to static storage that lives as long as the program, so callers must not free it. This
// also meets the lifetime that compression_capabilities needs for its record table. The length is
// not part of the pointer and has to come from kDVCompInfoCount or the bundle below.
const CompInfo_t* DVCompInfoTable() { return kCompInfo; }
const RasterFormatRecord* RasterFormatTable() { return kRasterFormats; }
const FormatPairing* EncodePairingTable() { return kEncodePairings; }
const FormatPairing* DecodePairingTable() { return kDecodePairings; }

// The bundle is returned by value but holds only pointers to the tables, so copying it is cheap
// and every copy sees the same rows. The values are matched to the struct by position, with the
// counts ahead of the pointers and both in the same table order.
CapabilityTables DVCapabilityTables() {
    return CapabilityTables{kDVComponentId,      kDVCompInfoCount,     kRasterFormatCount,
                            kEncodePairingCount, kDecodePairingCount,  kCompInfo,
                            kRasterFormats,      kEncodePairings,      kDecodePairings};
}

// Basic types of the host component framework: GUID, result codes, value enumerations.
// Shared by the module (compiled against these declarations) and by our host layer; like
// zmk_interfaces.h, typed_attributes.h, zmk_entry_points.h and zmk_ptr.h it is header-only, so
// the module needs nothing of the host library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// ---------------------------------------------------------------------------------------------
// GUID: 16 bytes, a 32-bit field, two 16-bit fields and eight bytes (integers little-endian).
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
// Both the module and the host read this struct, so its layout is pinned at compile time: 4 + 2 +
// 2 + 8 bytes leave no padding, and a packing change stops the build instead of shifting fields.
static_assert(sizeof(GUID) == 16 && alignof(GUID) == 4);
static_assert(offsetof(GUID, Data1) == 0 && offsetof(GUID, Data2) == 4 &&
              offsetof(GUID, Data3) == 6 && offsetof(GUID, Data4) == 8);

// Field-wise equality: the 32-bit field, the two 16-bit fields, then the eight bytes as two
// 32-bit words; stops at the first difference.
inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    // The bytes are copied into words because reading them through a uint32_t pointer would break
    // the aliasing rules. Only equality is tested, so the byte order of the words does not affect
    // the answer.
    uint32_t wa[2], wb[2];
    std::memcpy(wa, a.Data4, 8);
    std::memcpy(wb, b.Data4, 8);
    return wa[0] == wb[0] && wa[1] == wb[1];
}
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

// A strict weak order for host-side maps (field by field, bytes in order).
struct GuidLess {
    // Returns false for equal ids, as a map comparator must. Two ids are equivalent here exactly
    // when IsEqualGUID calls them equal, because both look at all 16 bytes.
    bool operator()(const GUID& a, const GUID& b) const {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        // memcmp compares unsigned bytes, so this field sorts the same on any machine; comparing
        // words would make the order depend on endianness.
        return std::memcmp(a.Data4, b.Data4, 8) < 0;
    }
};

namespace zmk_detail {
constexpr uint32_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return uint32_t(c - '0');
    if (c >= 'a' && c <= 'f') return uint32_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return uint32_t(c - 'A' + 10);
    throw "GUID text: not a hexadecimal digit";  // a compile-time error in constant expressions
}
// The caller guarantees that this many characters can be read at s. At most 8 digits fit in the
// result; a ninth would push the first one out at the top.
constexpr uint32_t HexField(const char* s, int digits) {
    uint32_t v = 0;
    // Each step makes room for four more bits: "C000" goes through 0xC, 0xC0 and 0xC00 to 0xC000.
    for (int i = 0; i < digits; ++i) v = (v << 4) | HexDigit(s[i]);
    return v;
}
}  // namespace zmk_detail

// Parses registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces required).
constexpr GUID MakeGuid(const char (&s)[39]) {
    // The array type already fixes the length at 38 characters plus the terminator, so only the
    // punctuation needs a test: braces at 0 and 37, hyphens after groups of 8, 4, 4 and 4 digits.
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
        throw "GUID text: not in registry form";
    GUID g{};
    g.Data1 = zmk_detail::HexField(s + 1, 8);
    g.Data2 = uint16_t(zmk_detail::HexField(s + 10, 4));
    g.Data3 = uint16_t(zmk_detail::HexField(s + 15, 4));
    // The last two groups are stored as bytes in text order, unlike the integer fields before
    // them: "C000" becomes 0xC0 then 0x00, whereas "1234" in Data2 lies in little-endian memory as
    // 0x34, 0x12.
    g.Data4[0] = uint8_t(zmk_detail::HexField(s + 20, 2));
    g.Data4[1] = uint8_t(zmk_detail::HexField(s + 22, 2));
    // Two characters make one byte, starting after the hyphen at 24. The last pass, i = 5, reads
    // characters 35 and 36, just before the closing brace, and fills Data4[7].
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = uint8_t(zmk_detail::HexField(s + 25 + 2 * i, 2));
    return g;
}

// Registry form, upper-case hexadecimal.
inline std::string GuidToString(const GUID& g) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "{";
    auto hex = [&](uint32_t v, int n) {
        // Emits exactly n digits from the highest down, so leading zeros stay: 0x4A with n = 4
        // gives "004A".
        for (int i = n - 1; i >= 0; --i) out += digits[(v >> (4 * i)) & 0xF];
    };
    hex(g.Data1, 8);
    out += '-';
    hex(g.Data2, 4);
    out += '-';
    hex(g.Data3, 4);
    out += '-';
    hex(g.Data4[0], 2);
    hex(g.Data4[1], 2);
    out += '-';
    for (int i = 2; i < 8; ++i) hex(g.Data4[i], 2);
    out += '}';
    return out;
}

constexpr GUID kNullGuid{};

// ---------------------------------------------------------------------------------------------
// Result codes.
using ComponentResult = int32_t;  // entry points, QueryInterface, class factories; negative = failure
using CodecResult = uint32_t;     // codec and typed attribute operations; 0 = success

// Failure codes have the top bit set and exceed the signed range, so they are written unsigned and
// wrapped modulo 2^32: 0x80000003 becomes -2147483645. That sign is what ZmkFailed tests.
constexpr ComponentResult ZmkCode(uint32_t bits) { return static_cast<ComponentResult>(bits); }

constexpr ComponentResult kZmkOk = 0;
constexpr ComponentResult kZmkOutOfMemory = ZmkCode(0x80000002u);
constexpr ComponentResult kZmkInvalidArgument = ZmkCode(0x80000003u);
constexpr ComponentResult kZmkNoInterface = ZmkCode(0x80000004u);
constexpr ComponentResult kZmkNullPointer = ZmkCode(0x80000005u);
constexpr ComponentResult kZmkFailure = ZmkCode(0x80000008u);
constexpr ComponentResult kZmkNoAggregation = ZmkCode(0x80040110u);
constexpr ComponentResult kZmkClassNotAvailable = ZmkCode(0x80040111u);
constexpr ComponentResult kZmkUnexpected = ZmkCode(0x8000FFFFu);
constexpr ComponentResult kZmkPictureSizeUnreadable = ZmkCode(0xA000006Au);

// Only the sign counts, so a positive code is a success here, while ZmkPtr::Query drops its
// pointer for anything but kZmkOk. Do not pass a CodecResult: its code 5 would stay positive and
// look like success.
inline bool ZmkFailed(ComponentResult r) { return r < 0; }
inline bool ZmkSucceeded(ComponentResult r) { return r >= 0; }

// Codec failures are small positive numbers, so a result must be compared with kCodecOk, not
// tested for its sign. The numbering has gaps: 3 is followed by 5.
constexpr CodecResult kCodecOk = 0;
constexpr CodecResult kCodecInvalidArgument = 1;
constexpr CodecResult kCodecOutOfMemory = 2;
constexpr CodecResult kCodecNotSupported = 3;
constexpr CodecResult kCodecDataTypesRefused = 5;
constexpr CodecResult kCodecBufferNotAligned = 8;
constexpr CodecResult kCodecColorSpaceUnknown = 10;
constexpr CodecResult kCodecComponentOrderUnsupported = 11;
constexpr CodecResult kCodecResolutionUnsupported = 13;
constexpr CodecResult kCodecInvalidVideoStandard = 14;
constexpr CodecResult kCodecComponentTypeUnsupported = 15;
constexpr CodecResult kCodecFieldOrderUnsupported = 16;
constexpr CodecResult kCodecGeometryTypeUnsupported = 17;
constexpr CodecResult kCodecInvalidDataFormat = 23;
constexpr CodecResult kCodecImplementorNotCreated = 25;
constexpr CodecResult kCodecGeometryNotInTable = 26;
constexpr CodecResult kCodecNoCDFList = 29;
constexpr CodecResult kCodecNotInitialized = 30;
constexpr CodecResult kCodecImplementorInitFailed = 31;
constexpr CodecResult kCodecInvalidOperation = 32;
constexpr CodecResult kCodecNotReady = 35;
constexpr CodecResult kCodecGeneralFailure = 36;
constexpr CodecResult kCodecOperationFailed = 38;
constexpr CodecResult kCodecNoBufferAdapter = 39;
constexpr CodecResult kCodecSignalStandardMismatch = 40;
constexpr CodecResult kCodecCopyBackFailed = 41;
constexpr CodecResult kCodecUnknownProperty = 42;
constexpr CodecResult kCodecPropertyTypeMismatch = 43;
constexpr CodecResult kCodecTextTooLong = 44;
constexpr CodecResult kCodecNoRoomForText = 45;
constexpr CodecResult kCodecPropertyLocked = 46;

// ---------------------------------------------------------------------------------------------
// Value enumerations of the framework: 32-bit, signed 32-bit underlying type. Their numeric
// values belong to the host; the module uses only the values its own tables give.
enum AudioChannelType_t : int32_t {};
// The fixed underlying type lets an enumeration hold any 32-bit value through a static_cast
// although it names none. Integers and the other enumerations do not convert to it implicitly,
// which catches swapped arguments.
enum DF_SampleType_t : int32_t {};
enum IDataFormatType_t : int32_t {};
enum AudioCompressionType_t : int32_t {};
enum AudioCompressionFamily_t : int32_t {};
enum AudioChannelMode_t : int32_t {};
enum MediaStreamType_t : int32_t {};
enum BD_BufferStatus_t : int32_t {};
enum DF_BitRateType_t : int32_t {};
enum DF_Profile_t : int32_t {};
enum DF_Level_t : int32_t {};
enum CodecOperation_t : int32_t {};
enum DF_FrameLayout_t : int32_t {};
enum DF_BufferLineOrientation_t : int32_t {};
enum DF_ColorSiting_t : int32_t {};
enum DF_AspectRatio_t : int32_t {};
enum DF_ComponentRangeType_t : int32_t {};
enum DF_CompressionFactorLabelType_t : int32_t {};
enum DF_CompressionFamilyEnum_t : int32_t {};
enum DF_CompressedFrameType_t : int32_t {};
enum DF_CompressionType_t : int32_t {};
enum DF_RasterGeometryType_t : int32_t {};
enum DF_BufferFieldOrder_t : int32_t {};
enum DF_ComponentType_t : int32_t {};
enum DF_SignalStandard_t : int32_t {};
enum DF_Resolution_t : int32_t {};
enum DF_ChromaSubSampling_t : int32_t {};
enum DF_ColorComponentOrder_t : int32_t {};
enum DF_ColorSpace_t : int32_t {};
// Boolean of the framework: only 1 is true.
enum _zmkBool : int32_t { zmkFalse = 0, zmkTrue = 1 };

// ---------------------------------------------------------------------------------------------
// Interface and class ids.
constexpr GUID IID_IZMKUnknown = MakeGuid("{00000000-0000-0000-C000-000000000046}");
// The id is parsed during compilation because the variable is constexpr: a wrong digit or
// misplaced hyphen reaches a throw in MakeGuid and stops the build.
constexpr GUID IID_ICodec = MakeGuid("{CB9F835E-FA9F-4593-A9BF-3540622EE010}");
constexpr GUID IID_IQVDebug = MakeGuid("{7DC13BE4-9C38-4A5A-A6CF-F66157AFB502}");
constexpr GUID IID_IZMKClassFactory = MakeGuid("{80996EEE-7FCF-11D6-ACA8-00306542A024}");
constexpr GUID IID_HostComponentFactory = MakeGuid("{382B6A96-7FD0-11D6-BCFE-00306542A024}");
constexpr GUID IID_HostDebugSink = MakeGuid("{908C3A6B-F119-11D6-AD24-00039383008C}");
constexpr GUID IID_HostLogObject = MakeGuid("{24EC59BE-92B7-4EF7-FEB6-666215F5299D}");
constexpr GUID CLSID_HostLogObject = MakeGuid("{0FAC8D5E-9D2B-4A2E-B30D-457D4548E1BB}");
constexpr GUID IID_PluginDefinition = MakeGuid("{00EEF015-7FD0-11D6-8485-00306542A024}");
// The class id chooses what the host's factory builds and the interface id which pointer comes
// back; registration passes the two together.
constexpr GUID CLSID_PluginDefinition = MakeGuid("{6F8508AE-7295-11D6-8952-0030658A6504}");
constexpr GUID IID_ComponentDefinition = MakeGuid("{1718A226-7FD0-11D6-BD1D-00306542A024}");
constexpr GUID CLSID_ComponentDefinition = MakeGuid("{6C422BFA-70E5-11D6-8CDD-0030658A6504}");
constexpr GUID IID_HostBufferDescriptor = MakeGuid("{E23B052E-E6F2-494C-95F5-630BC8BA2A4D}");
constexpr GUID CLSID_HostBufferDescriptor = MakeGuid("{C7FAB4BC-95E1-4371-B098-5BF7B0FF43E1}");
constexpr GUID IID_HostDataFormat = MakeGuid("{4636557C-0AFD-464B-911D-9B1520343D9D}");
constexpr GUID CLSID_HostDataFormat = MakeGuid("{48DBC0F7-33D2-4634-91A8-35D1515DDB6F}");
constexpr GUID IID_HostDataFormatUpdate = MakeGuid("{6BD217F9-659C-45E8-825A-38EB22652A15}");
constexpr GUID IID_HostDataFormatLink = MakeGuid("{EAF1A72A-4C6D-4F61-B661-44DB0B52B43A}");

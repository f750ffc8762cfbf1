// The calling contract: GUID layout, fixed widths, and every slot of every interface reached
// through the raw table of operations by index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "host/typed_attributes.h"
#include "host/zmk_entry_points.h"
#include "host/zmk_interfaces.h"

namespace {

// ---- Layout and widths ------------------------------------------------------------------------

static_assert(sizeof(GUID) == 16);
// Offsets are pinned as well as sizes, because a GUID crosses the boundary as raw memory: 4 + 2 +
// 2 + 8 bytes with no padding gives the 16 asserted above.
static_assert(offsetof(GUID, Data1) == 0 && sizeof(GUID::Data1) == 4);
static_assert(offsetof(GUID, Data2) == 4 && sizeof(GUID::Data2) == 2);
static_assert(offsetof(GUID, Data3) == 6 && sizeof(GUID::Data3) == 2);
static_assert(offsetof(GUID, Data4) == 8 && sizeof(GUID::Data4) == 8);
// The tests below compare a GUID with memcmp, flip single bytes through a uint8_t pointer and pass
// it by value through a raw call. All of that relies on it being a plain block of bytes with no
// copy constructor of its own.
static_assert(std::is_trivially_copyable_v<GUID> && std::is_standard_layout_v<GUID>);
// The two result types have the same width but differ in sign. A ComponentResult with the top bit
// set is negative, while a CodecResult with the same bits is a large positive number, so widening
// them to 64 bits gives different values.
static_assert(sizeof(ComponentResult) == 4 && std::is_signed_v<ComponentResult>);
static_assert(sizeof(CodecResult) == 4 && std::is_unsigned_v<CodecResult>);
// The enums are passed as 32-bit integers, so their underlying type is fixed here. A narrower or
// wider type would change how arguments and pointed-to values are read on the other side.
static_assert(sizeof(_zmkBool) == 4 && std::is_same_v<std::underlying_type_t<_zmkBool>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<DF_SignalStandard_t>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<IDataFormatType_t>, int32_t>);
static_assert(std::is_same_v<std::underlying_type_t<DF_ColorSpace_t>, int32_t>);
// An interface pointer points at an object whose first word is the table; nothing else.
static_assert(sizeof(ICodec) == sizeof(void*) && sizeof(HostDataFormatLink) == sizeof(void*));
// A virtual destructor would take entries of its own in the table and push later methods to higher
// indexes, so every raw slot number in this file would be off. Interfaces must stay without one;
// objects are released through slot 2 instead of being deleted through an interface pointer.
static_assert(!std::has_virtual_destructor_v<IZMKUnknown> && !std::has_virtual_destructor_v<ICodec>);
static_assert(!std::has_virtual_destructor_v<HostDataFormat> &&
              !std::has_virtual_destructor_v<HostDebugSink>);

// Byte image: integers little-endian, then the eight bytes in order.
TEST(ZmkGuid, ParsesRegistryFormIntoLittleEndianFields) {
    // Being constexpr, the parse has to work at compile time. The first three groups are integers,
    // so Data1 0xCB9F835E lies in memory as 5E 83 9F CB, while the last two groups are plain bytes
    // and keep their written order, A9 BF 35 and so on.
    constexpr GUID g = MakeGuid("{CB9F835E-FA9F-4593-A9BF-3540622EE010}");
    const uint8_t expected[16] = {0x5E, 0x83, 0x9F, 0xCB, 0x9F, 0xFA, 0x93, 0x45,
                                  0xA9, 0xBF, 0x35, 0x40, 0x62, 0x2E, 0xE0, 0x10};
    EXPECT_EQ(0, std::memcmp(&g, expected, 16));
    // Going back to text checks the other direction: upper-case digits, braces included, and
    // leading zeros kept, as the null GUID on the next line shows.
    EXPECT_EQ(GuidToString(g), "{CB9F835E-FA9F-4593-A9BF-3540622EE010}");
    EXPECT_EQ(GuidToString(kNullGuid), "{00000000-0000-0000-0000-000000000000}");
}

TEST(ZmkGuid, EveryByteTakesPartInEquality) {
    // One bit is flipped in each of the 16 bytes in turn. A comparison that skipped a field, or
    // looked at only part of Data4, would still call the two equal for some value of the index,
    // and the message names that byte.
    for (int byte = 0; byte < 16; ++byte) {
        GUID g = IID_ICodec;
        reinterpret_cast<uint8_t*>(&g)[byte] ^= 0x01;
        EXPECT_FALSE(IsEqualGUID(g, IID_ICodec)) << "byte " << byte;
        EXPECT_TRUE(g != IID_ICodec);
        // For two different GUIDs the order must hold in one direction or the other. If neither
        // held, a sorted container using GuidLess would treat two distinct ids as the same key.
        EXPECT_TRUE(GuidLess{}(g, IID_ICodec) || GuidLess{}(IID_ICodec, g));
    }
    GUID same = IID_ICodec;
    EXPECT_TRUE(same == IID_ICodec);
    // A strict ordering must give false for equal values, otherwise std::map and std::sort have
    // undefined behaviour with it.
    EXPECT_FALSE(GuidLess{}(same, IID_ICodec));
}

TEST(ZmkGuid, InterfaceIdsAreTheFrameworkValues) {
    // Each id is compared as text rather than with a second MakeGuid constant, so the expected
    // side does not pass through the parser. A mistake in parsing cannot cancel itself out here
    // unless the printer makes the matching one.
    struct Row { GUID id; const char* text; };
    const Row rows[] = {
        {IID_IZMKUnknown, "{00000000-0000-0000-C000-000000000046}"},
        {IID_ICodec, "{CB9F835E-FA9F-4593-A9BF-3540622EE010}"},
        {IID_IQVDebug, "{7DC13BE4-9C38-4A5A-A6CF-F66157AFB502}"},
        {IID_IZMKClassFactory, "{80996EEE-7FCF-11D6-ACA8-00306542A024}"},
        {IID_HostComponentFactory, "{382B6A96-7FD0-11D6-BCFE-00306542A024}"},
        {IID_HostDebugSink, "{908C3A6B-F119-11D6-AD24-00039383008C}"},
        {IID_HostLogObject, "{24EC59BE-92B7-4EF7-FEB6-666215F5299D}"},
        {CLSID_HostLogObject, "{0FAC8D5E-9D2B-4A2E-B30D-457D4548E1BB}"},
        {IID_PluginDefinition, "{00EEF015-7FD0-11D6-8485-00306542A024}"},
        {CLSID_PluginDefinition, "{6F8508AE-7295-11D6-8952-0030658A6504}"},
        {IID_ComponentDefinition, "{1718A226-7FD0-11D6-BD1D-00306542A024}"},
        {CLSID_ComponentDefinition, "{6C422BFA-70E5-11D6-8CDD-0030658A6504}"},
        {IID_HostBufferDescriptor, "{E23B052E-E6F2-494C-95F5-630BC8BA2A4D}"},
        {CLSID_HostBufferDescriptor, "{C7FAB4BC-95E1-4371-B098-5BF7B0FF43E1}"},
        {IID_HostDataFormat, "{4636557C-0AFD-464B-911D-9B1520343D9D}"},
        {CLSID_HostDataFormat, "{48DBC0F7-33D2-4634-91A8-35D1515DDB6F}"},
        {IID_HostDataFormatUpdate, "{6BD217F9-659C-45E8-825A-38EB22652A15}"},
        {IID_HostDataFormatLink, "{EAF1A72A-4C6D-4F61-B661-44DB0B52B43A}"},
    };
    for (const auto& r : rows) EXPECT_EQ(GuidToString(r.id), r.text);
}

TEST(ZmkResults, CodesHaveTheirFrameworkValues) {
    // The cast to uint32_t turns the signed ComponentResult codes into their bit pattern. Without
    // it, 0x80000002 would be held as a negative number and compared with an unsigned literal.
    EXPECT_EQ(uint32_t(kZmkOutOfMemory), 0x80000002u);
    EXPECT_EQ(uint32_t(kZmkInvalidArgument), 0x80000003u);
    EXPECT_EQ(uint32_t(kZmkNoInterface), 0x80000004u);
    EXPECT_EQ(uint32_t(kZmkNullPointer), 0x80000005u);
    EXPECT_EQ(uint32_t(kZmkFailure), 0x80000008u);
    EXPECT_EQ(uint32_t(kZmkNoAggregation), 0x80040110u);
    EXPECT_EQ(uint32_t(kZmkClassNotAvailable), 0x80040111u);
    EXPECT_EQ(uint32_t(kZmkUnexpected), 0x8000FFFFu);
    EXPECT_EQ(uint32_t(kZmkPictureSizeUnreadable), 0xA000006Au);
    EXPECT_TRUE(ZmkFailed(kZmkInvalidArgument));
    EXPECT_FALSE(ZmkFailed(kZmkOk));
}

// ---- Raw slot calls ---------------------------------------------------------------------------

// Calls slot `slot` of the table that iface points at, as the other side of the boundary does.
template <class R, class... A>
R CallSlot(void* iface, int slot, A... args) {
    // The first word of the object is the address of the table, so one read through iface gives an
    // array of function pointers. The pointer passed in must already be the interface whose slots
    // are meant, since void* loses the type and no base adjustment can happen later.
    void** table = *static_cast<void***>(iface);
    using Fn = R (*)(void*, A...);
    // The method is called as a free function whose first parameter is the object, which is how
    // the platform ABI passes `this`. R and A must therefore match the declared signature exactly:
    // a parameter declared const GUID& has to be named as such, because deduction would yield GUID
    // by value and pass it differently.
    return reinterpret_cast<Fn>(table[slot])(iface, args...);
}

// What a probe method saw.
struct Hit {
    std::string method;
    // Fields a probe does not set stay zero, so a check on one of them fails instead of passing on
    // leftovers.
    GUID key{};
    uint64_t bits = 0;   // value, or the first integer argument
    const void* ptr = nullptr;
    uint32_t size = 0;
};

struct Recorder {
    Hit last;
    // Record replaces the whole Hit before storing the name, so nothing from the previous call
    // survives. Probe methods must call it first and fill in key, ptr, bits and size afterwards,
    // or their values would be wiped.
    void Record(const char* method) { last = Hit{}; last.method = method; }
};

// All sixteen bytes differ, so a key that arrives shifted, swapped or cut short cannot compare
// equal.
constexpr GUID kKey = MakeGuid("{11223344-5566-7788-99AA-BBCCDDEEFF00}");

// Supplies the first three slots for a probe, which must have a member called rec. The results 100
// to 102 differ from the slot numbers 0 to 2 and from the other probe results. AddRef and Release
// only record the call and keep no count, as the probes are local variables whose lifetime the
// test owns.
#define PROBE_UNKNOWN                                                                     \
    ComponentResult QueryInterface(const GUID& iid, void** out) override {                \
        rec.Record("QueryInterface");                                                     \
        rec.last.key = iid;                                                               \
        rec.last.ptr = out;                                                               \
        return 100;                                                                       \
    }                                                                                     \
    uint32_t AddRef() override { rec.Record("AddRef"); return 101; }                      \
    uint32_t Release() override { rec.Record("Release"); return 102; }

// Typed probe methods record the C++ value type they were declared with.
template <class T>
void RecordTyped(Recorder& rec, const char* dir, const GUID& key, const void* value, size_t n) {
    // The overloads share one name, so the type name is added to tell them apart: a double write
    // is recorded as "set:" plus typeid(double).name(). The text is whatever the compiler
    // produces, which is why the checks build their expected string with typeid too and do not
    // spell it out. Record copies the characters, so the temporary string may die after the call.
    rec.Record((std::string(dir) + typeid(T).name()).c_str());
    rec.last.key = key;
    // Getters pass null, as they have no incoming value. For setters n must not exceed the 8 bytes
    // of bits; a shorter value fills the low-addressed bytes and the rest stay zero from Record.
    if (value) std::memcpy(&rec.last.bits, value, n);
}

// Made to be handed to a type list that supplies four arguments per type; only T is used. The slot
// is settled by where the interface declares the method, so the probe cannot influence which one
// it lands in.
#define PROBE_TYPED_SET(T, i, w, r)                                                       \
    CodecResult SetProperty(const GUID& key, T value) override {                          \
        RecordTyped<T>(rec, "set:", key, &value, sizeof(T));                              \
        return 7;                                                                         \
    }
// The getter stores the address it was given and leaves the target untouched, because the test is
// about reaching the right overload with the right pointer. It returns 8 where setters return 7,
// so a read slot that lands on a write method shows up in the result as well.
#define PROBE_TYPED_GET(T, i, w, r)                                                       \
    CodecResult GetProperty(const GUID& key, T* value) override {                         \
        RecordTyped<T>(rec, "get:", key, nullptr, 0);                                     \
        rec.last.ptr = value;                                                             \
        return 8;                                                                         \
    }
// The text pair is written by hand because it carries a size besides the key and the pointer. The
// write takes the size by value and the read takes it by address, so the read overload
// dereferences size and a caller must pass a valid pointer.
#define PROBE_TYPED                                                                       \
    ZMK_WRITE_VALUE_TYPES(PROBE_TYPED_SET)                                                \
    ZMK_READ_VALUE_TYPES(PROBE_TYPED_GET)                                                 \
    CodecResult SetProperty(const GUID& key, const char* text, uint32_t size) override {  \
        rec.Record("set:text");                                                           \
        rec.last.key = key;                                                               \
        rec.last.ptr = text;                                                              \
        rec.last.size = size;                                                             \
        return 7;                                                                         \
    }                                                                                     \
    CodecResult GetProperty(const GUID& key, char* buffer, uint32_t* size) override {     \
        rec.Record("get:text");                                                           \
        rec.last.key = key;                                                               \
        rec.last.ptr = buffer;                                                            \
        rec.last.size = *size;                                                            \
        return 8;                                                                         \
    }

// Expands to a complete function body, braces included, so it directly follows `override` with no
// semicolon after it.
#define PROBE_RET(name, value) { rec.Record(name); return value; }

// Each method from slot 84 up returns its own slot number, so the result alone tells which entry
// was reached. The typed overloads return 7 or 8 and are told apart by the recorded type name.
struct ProbeCodec final : IQVZedraDVCodec {
    Recorder rec;
    PROBE_UNKNOWN
    PROBE_TYPED
    CodecResult SetInputOutputDataFormats(HostDataFormat* in, HostDataFormat* out) override {
        rec.Record("SetInputOutputDataFormats");
        rec.last.ptr = out;
        // Both pointers are kept, one in bits and one in ptr, so a test can see whether the two
        // arguments were swapped.
        rec.last.bits = reinterpret_cast<uintptr_t>(in);
        return 84;
    }
    CodecResult Unsupported85() override PROBE_RET("Unsupported85", 85)
    CodecResult ProcessFrame(HostBufferDescriptor* in, HostBufferDescriptor* out) override {
        rec.Record("ProcessFrame");
        rec.last.ptr = out;
        rec.last.bits = reinterpret_cast<uintptr_t>(in);
        return 86;
    }
    CodecResult CreateCDFList(HostDataFormat** inout) override {
        rec.Record("CreateCDFList");
        rec.last.ptr = inout;
        return 87;
    }
    CodecResult Unsupported88() override PROBE_RET("Unsupported88", 88)
    CodecResult Unsupported89() override PROBE_RET("Unsupported89", 89)
    CodecResult Unsupported90() override PROBE_RET("Unsupported90", 90)
    CodecResult Unsupported91() override PROBE_RET("Unsupported91", 91)
    CodecResult Unsupported92() override PROBE_RET("Unsupported92", 92)
    CodecResult SetProperty(const GUID& key, IDataFormatType_t value) override {
        // This overload sits apart from the other typed writes and returns 93 instead of 7. It
        // records under the same "set:" prefix, so the result is what separates it from the
        // ordinary typed block.
        RecordTyped<IDataFormatType_t>(rec, "set:", key, &value, sizeof value);
        return 93;
    }
    CodecResult VerifyDataFormat(HostDataFormat* f) override {
        rec.Record("VerifyDataFormat");
        rec.last.ptr = f;
        return 94;
    }
    CodecResult SetInputOutputDataFormatsWithMetaData(HostDataFormat*, HostDataFormat*,
                                                      HostDataFormat* meta) override {
        rec.Record("SetInputOutputDataFormatsWithMetaData");
        // Only the last pointer is kept. It is the argument that tells this method from the
        // two-format call in slot 84.
        rec.last.ptr = meta;
        return 95;
    }
    CodecResult Unsupported96() override PROBE_RET("Unsupported96", 96)
    CodecResult ProcessFrameWithMetaData(HostBufferDescriptor*, HostBufferDescriptor*,
                                         HostBufferDescriptor* meta) override {
        rec.Record("ProcessFrameWithMetaData");
        rec.last.ptr = meta;
        return 97;
    }
    CodecResult Unsupported98() override PROBE_RET("Unsupported98", 98)
    CodecResult EncodeFrameFromDescriptors(HostBufferDescriptor* d) override {
        rec.Record("EncodeFrameFromDescriptors");
        rec.last.ptr = d;
        return 99;
    }
};

// The value type table, written out here as the framework defines it: name, write slot
// (-1: none), read slot.
struct TypedRow {
    // The name is the framework's own spelling, such as "__int64", and is compared as text with
    // the table under test, so it need not be a type this compiler knows.
    const char* name;
    int write;
    int read;
};
// Read slots run without a gap, 43 plus the row index. Write slots start at 3 and skip the third
// row, so from the fourth row on the write slot is the index plus 2: DF_SignalStandard_t has index
// 25, write slot 27 and read slot 68. The last row, index 40, gives 42 and 83.
const TypedRow kExpectedTypedRows[41] = {
    {"AudioChannelType_t", 3, 43}, {"DF_SampleType_t", 4, 44}, {"IDataFormatType_t", -1, 45},
    {"AudioCompressionType_t", 5, 46}, {"AudioCompressionFamily_t", 6, 47},
    {"AudioChannelMode_t", 7, 48}, {"MediaStreamType_t", 8, 49}, {"BD_BufferStatus_t", 9, 50},
    {"DF_BitRateType_t", 10, 51}, {"DF_Profile_t", 11, 52}, {"DF_Level_t", 12, 53},
    {"void*", 13, 54}, {"CodecOperation_t", 14, 55}, {"DF_FrameLayout_t", 15, 56},
    {"DF_BufferLineOrientation_t", 16, 57}, {"DF_ColorSiting_t", 17, 58},
    {"DF_AspectRatio_t", 18, 59}, {"DF_ComponentRangeType_t", 19, 60},
    {"DF_CompressionFactorLabelType_t", 20, 61}, {"DF_CompressionFamilyEnum_t", 21, 62},
    {"DF_CompressedFrameType_t", 22, 63}, {"DF_CompressionType_t", 23, 64},
    {"DF_RasterGeometryType_t", 24, 65}, {"DF_BufferFieldOrder_t", 25, 66},
    {"DF_ComponentType_t", 26, 67}, {"DF_SignalStandard_t", 27, 68}, {"DF_Resolution_t", 28, 69},
    {"DF_ChromaSubSampling_t", 29, 70}, {"DF_ColorComponentOrder_t", 30, 71},
    {"DF_ColorSpace_t", 31, 72}, {"char*", 32, 73}, {"_zmkBool", 33, 74}, {"double", 34, 75},
    {"__int64", 35, 76}, {"unsigned __int64", 36, 77}, {"long", 37, 78},
    {"unsigned long", 38, 79}, {"short", 39, 80}, {"unsigned short", 40, 81},
    {"signed char", 41, 82}, {"unsigned char", 42, 83},
};

TEST(ZmkTypedSlots, TableMatchesTheFrameworkOrder) {
    // The count comes from the header while the expected rows are a fixed array of 41, so a change
    // in the number of value types needs a matching change here or the loop and the array part
    // ways.
    for (int i = 0; i < kZmkValueTypeCount; ++i) {
        SCOPED_TRACE(kExpectedTypedRows[i].name);
        EXPECT_STREQ(kTypedSlotTable[i].name, kExpectedTypedRows[i].name);
        EXPECT_EQ(kTypedSlotTable[i].writeSlot, kExpectedTypedRows[i].write);
        EXPECT_EQ(kTypedSlotTable[i].readSlot, kExpectedTypedRows[i].read);
        // The enum value doubles as the index into the table, so rows and enumerators must be kept
        // in the same order.
        EXPECT_EQ(static_cast<int>(kTypedSlotTable[i].type), i);
        ZmkValueType t{};
        // The reverse lookup is checked for each row: from slot 68 it must return the type whose
        // row holds 68. The write lookup is skipped where the slot is -1.
        EXPECT_TRUE(TypeOfReadSlot(kExpectedTypedRows[i].read, &t));
        EXPECT_EQ(t, kTypedSlotTable[i].type);
        if (kExpectedTypedRows[i].write >= 0) {
            EXPECT_TRUE(TypeOfWriteSlot(kExpectedTypedRows[i].write, &t));
            EXPECT_EQ(t, kTypedSlotTable[i].type);
        }
    }
    ZmkValueType t{};
    // These are the edges of the two blocks. Slot 43 is the first read slot, so it is no write
    // slot, and 84 is the first slot after the last typed read.
    EXPECT_FALSE(TypeOfWriteSlot(43, &t));
    EXPECT_FALSE(TypeOfReadSlot(84, &t));
}

// Calls the write and the read slot that the framework table gives for T and checks that the
// probe's method for T was reached with the key and value unchanged.
template <class T>
void CheckTypedSlots(ProbeCodec& probe, int writeSlot, int readSlot, T value) {
    SCOPED_TRACE(std::string(typeid(T).name()) + " write " + std::to_string(writeSlot) +
                 " read " + std::to_string(readSlot));
    // Converting to IQVUnknown* first makes the compiler pick the right base pointer before
    // CallSlot reduces it to void*.
    IQVUnknown* face = &probe;
    if (writeSlot >= 0) {
        // The extra parentheses keep the commas of the template arguments from being taken as
        // separate macro arguments. T is named explicitly so the value travels in the form the
        // method declares, for instance a double in a floating-point register.
        EXPECT_EQ(7u, (CallSlot<CodecResult, const GUID&, T>(face, writeSlot, kKey, value)));
        EXPECT_EQ(probe.rec.last.method, std::string("set:") + typeid(T).name());
        EXPECT_TRUE(probe.rec.last.key == kKey);
        T seen{};
        // The value is copied back out of bits the way RecordTyped copied it in, so the check does
        // not depend on byte order. Comparing bytes also makes the double case exact, with no
        // rounding or tolerance.
        std::memcpy(&seen, &probe.rec.last.bits, sizeof(T));
        EXPECT_EQ(0, std::memcmp(&seen, &value, sizeof(T)));
    }
    T target{};
    EXPECT_EQ(8u, (CallSlot<CodecResult, const GUID&, T*>(face, readSlot, kKey, &target)));
    EXPECT_EQ(probe.rec.last.method, std::string("get:") + typeid(T).name());
    // The same address must come through, which shows that the key and the target pointer kept
    // their places.
    EXPECT_EQ(probe.rec.last.ptr, &target);
}

// Lets a test pass numbers that need not be named enumerators; the checks look at the bits and not
// at their meaning.
template <class E>
E Enum(int32_t v) { return static_cast<E>(v); }

TEST(ZmkRawSlots, QVUnknownTypedSlotsReachTheirValueType) {
    ProbeCodec probe;
    static int marker;
    // A negative enum value checks that the sign survives the trip. Most of the rows below use the
    // write slot number as the value, so values differ from call to call and a stale one would be
    // noticed.
    CheckTypedSlots(probe, 3, 43, Enum<AudioChannelType_t>(-3));
    CheckTypedSlots(probe, 4, 44, Enum<DF_SampleType_t>(4));
    // The write slot is -1 because this type has no entry in the write block; CheckTypedSlots then
    // tests the read alone. Its write is slot 93 of the codec interface, tested further down.
    CheckTypedSlots(probe, -1, 45, Enum<IDataFormatType_t>(45));
    CheckTypedSlots(probe, 5, 46, Enum<AudioCompressionType_t>(5));
    CheckTypedSlots(probe, 6, 47, Enum<AudioCompressionFamily_t>(6));
    CheckTypedSlots(probe, 7, 48, Enum<AudioChannelMode_t>(7));
    CheckTypedSlots(probe, 8, 49, Enum<MediaStreamType_t>(8));
    CheckTypedSlots(probe, 9, 50, Enum<BD_BufferStatus_t>(9));
    CheckTypedSlots(probe, 10, 51, Enum<DF_BitRateType_t>(10));
    CheckTypedSlots(probe, 11, 52, Enum<DF_Profile_t>(11));
    CheckTypedSlots(probe, 12, 53, Enum<DF_Level_t>(12));
    CheckTypedSlots(probe, 13, 54, static_cast<void*>(&marker));
    CheckTypedSlots(probe, 14, 55, Enum<CodecOperation_t>(14));
    CheckTypedSlots(probe, 15, 56, Enum<DF_FrameLayout_t>(15));
    CheckTypedSlots(probe, 16, 57, Enum<DF_BufferLineOrientation_t>(16));
    CheckTypedSlots(probe, 17, 58, Enum<DF_ColorSiting_t>(17));
    CheckTypedSlots(probe, 18, 59, Enum<DF_AspectRatio_t>(18));
    CheckTypedSlots(probe, 19, 60, Enum<DF_ComponentRangeType_t>(19));
    CheckTypedSlots(probe, 20, 61, Enum<DF_CompressionFactorLabelType_t>(20));
    CheckTypedSlots(probe, 21, 62, Enum<DF_CompressionFamilyEnum_t>(21));
    CheckTypedSlots(probe, 22, 63, Enum<DF_CompressedFrameType_t>(22));
    CheckTypedSlots(probe, 23, 64, Enum<DF_CompressionType_t>(23));
    CheckTypedSlots(probe, 24, 65, Enum<DF_RasterGeometryType_t>(24));
    CheckTypedSlots(probe, 25, 66, Enum<DF_BufferFieldOrder_t>(25));
    CheckTypedSlots(probe, 26, 67, Enum<DF_ComponentType_t>(26));
    CheckTypedSlots(probe, 27, 68, Enum<DF_SignalStandard_t>(27));
    CheckTypedSlots(probe, 28, 69, Enum<DF_Resolution_t>(28));
    CheckTypedSlots(probe, 29, 70, Enum<DF_ChromaSubSampling_t>(29));
    CheckTypedSlots(probe, 30, 71, Enum<DF_ColorComponentOrder_t>(30));
    CheckTypedSlots(probe, 31, 72, Enum<DF_ColorSpace_t>(31));
    CheckTypedSlots(probe, 33, 74, zmkTrue);
    CheckTypedSlots(probe, 34, 75, 1.0 / 3.0);
    // The 64-bit values have set bits in both halves, so a call that dropped the upper 32 bits
    // would fail the byte comparison.
    CheckTypedSlots(probe, 35, 76, int64_t(-0x123456789ABCDEF));
    CheckTypedSlots(probe, 36, 77, uint64_t(0xFEDCBA9876543210ull));
    // The rows named long and unsigned long are called with 32-bit types, since `long` is 64 bits
    // wide on LP64 platforms and would not match the slot's parameter.
    CheckTypedSlots(probe, 37, 78, int32_t(-0x12345678));
    CheckTypedSlots(probe, 38, 79, uint32_t(0xDEADBEEFu));
    CheckTypedSlots(probe, 39, 80, int16_t(-12345));
    // 0xBEEF lies above the range of int16_t, as 200 below lies above that of int8_t, so these
    // values tell the unsigned slots from sign-extended ones.
    CheckTypedSlots(probe, 40, 81, uint16_t(0xBEEF));
    CheckTypedSlots(probe, 41, 82, int8_t(-100));
    CheckTypedSlots(probe, 42, 83, uint8_t(200));

    // The text pair takes a size as well.
    const char text[] = "DV";
    // The size is far larger than the three bytes of the array on purpose: it shows that the
    // argument is passed on as given and not measured. The probe only records the pointer and does
    // not read the text.
    EXPECT_EQ(7u, (CallSlot<CodecResult, const GUID&, const char*, uint32_t>(&probe, 32, kKey,
                                                                              text, 256u)));
    EXPECT_EQ(probe.rec.last.method, "set:text");
    EXPECT_EQ(probe.rec.last.ptr, text);
    EXPECT_EQ(probe.rec.last.size, 256u);
    char buffer[16];
    uint32_t size = sizeof buffer;
    // The recorded size is 16, the value read through the pointer, so this confirms that the third
    // argument arrives as an address and not as a number.
    EXPECT_EQ(8u, (CallSlot<CodecResult, const GUID&, char*, uint32_t*>(&probe, 73, kKey, buffer,
                                                                         &size)));
    EXPECT_EQ(probe.rec.last.method, "get:text");
    EXPECT_EQ(probe.rec.last.ptr, buffer);
    EXPECT_EQ(probe.rec.last.size, 16u);
}

// One row of a slot table: the slot, how to call it raw, the method and result expected.
struct SlotRow {
    int slot;
    // The arguments are already bound inside; the caller supplies only the object. Results of
    // different types are widened to int64_t so that one table can hold status codes and a
    // returned pointer alike.
    std::function<int64_t(void*)> call;
    const char* method;
    int64_t result;
};

// rec must belong to the object behind face, since it is read again after each call. The rows run
// in order and the last one stays in rec.last, which lets a test inspect that row's arguments
// afterwards.
void RunSlotTable(void* face, const Recorder& rec, const std::vector<SlotRow>& rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        EXPECT_EQ(row.call(face), row.result);
        EXPECT_EQ(rec.last.method, row.method);
    }
}

template <class R, class... A>
std::function<int64_t(void*)> Raw(int slot, A... args) {
    // Capturing by copy stores the GUID itself even when A is const GUID&, so a row may outlive
    // the argument it was built from. Pointers are copied as pointers, however, so what they point
    // at must still exist when the row runs.
    return [=](void* face) { return int64_t(CallSlot<R, A...>(face, slot, args...)); };
}

std::vector<SlotRow> UnknownRows() {
    // Static because the returned rows keep its address after this function has ended.
    static void* out;
    return {
        {0, Raw<ComponentResult, const GUID&, void**>(0, IID_ICodec, &out), "QueryInterface", 100},
        {1, Raw<uint32_t>(1), "AddRef", 101},
        {2, Raw<uint32_t>(2), "Release", 102},
    };
}

TEST(ZmkRawSlots, CodecSlots84To99) {
    ProbeCodec probe;
    // These small addresses are only markers. The probe stores them and does not dereference them,
    // so no real formats or buffers are needed.
    auto* in = reinterpret_cast<HostDataFormat*>(0x10);
    auto* out = reinterpret_cast<HostDataFormat*>(0x20);
    auto* bin = reinterpret_cast<HostBufferDescriptor*>(0x30);
    auto* bout = reinterpret_cast<HostBufferDescriptor*>(0x40);
    static HostDataFormat* list;
    std::vector<SlotRow> rows = UnknownRows();
    std::vector<SlotRow> more = {
        {84, Raw<CodecResult, HostDataFormat*, HostDataFormat*>(84, in, out),
         "SetInputOutputDataFormats", 84},
        {85, Raw<CodecResult>(85), "Unsupported85", 85},
        {86, Raw<CodecResult, HostBufferDescriptor*, HostBufferDescriptor*>(86, bin, bout),
         "ProcessFrame", 86},
        {87, Raw<CodecResult, HostDataFormat**>(87, &list), "CreateCDFList", 87},
        {88, Raw<CodecResult>(88), "Unsupported88", 88},
        {89, Raw<CodecResult>(89), "Unsupported89", 89},
        {90, Raw<CodecResult>(90), "Unsupported90", 90},
        {91, Raw<CodecResult>(91), "Unsupported91", 91},
        {92, Raw<CodecResult>(92), "Unsupported92", 92},
        {94, Raw<CodecResult, HostDataFormat*>(94, in), "VerifyDataFormat", 94},
        {95, Raw<CodecResult, HostDataFormat*, HostDataFormat*, HostDataFormat*>(95, in, out, in),
         "SetInputOutputDataFormatsWithMetaData", 95},
        {96, Raw<CodecResult>(96), "Unsupported96", 96},
        {97, Raw<CodecResult, HostBufferDescriptor*, HostBufferDescriptor*, HostBufferDescriptor*>(
                 97, bin, bout, bin),
         "ProcessFrameWithMetaData", 97},
        {98, Raw<CodecResult>(98), "Unsupported98", 98},
        {99, Raw<CodecResult, HostBufferDescriptor*>(99, bin), "EncodeFrameFromDescriptors", 99},
    };
    // The base rows come first, followed by slots 84 to 99. Slot 93 is left out of the list and
    // called on its own below, because its recorded name depends on typeid and its value is
    // checked too.
    rows.insert(rows.end(), more.begin(), more.end());
    RunSlotTable(static_cast<ICodec*>(&probe), probe.rec, rows);
    // Slot 93: the IDataFormatType_t write that IQVUnknown lacks.
    EXPECT_EQ((CallSlot<CodecResult, const GUID&, IDataFormatType_t>(
                  static_cast<ICodec*>(&probe), 93, kKey, Enum<IDataFormatType_t>(5))),
              93u);
    EXPECT_EQ(probe.rec.last.method, std::string("set:") + typeid(IDataFormatType_t).name());
    // The enum fills four bytes of a zeroed 64-bit field, so on a little-endian host the whole
    // field reads as 5.
    EXPECT_EQ(probe.rec.last.bits, 5u);
    // The arguments arrive in order.
    EXPECT_EQ(CallSlot<CodecResult>(static_cast<ICodec*>(&probe), 84, in, out), 84u);
    // `in` was recorded in bits and `out` in ptr, so 0x10 here and 0x20 in ptr prove the order.
    // The table above checked only the method and the result.
    EXPECT_EQ(probe.rec.last.bits, 0x10u);
    EXPECT_EQ(probe.rec.last.ptr, out);
}

struct ProbeDebug final : IQVDebug {
    Recorder rec;
    PROBE_UNKNOWN
    CodecResult GetLastStatus(uint32_t* s) override {
        rec.Record("GetLastStatus");
        rec.last.ptr = s;
        return 3;
    }
    CodecResult GetErrorString(int32_t status, char* buffer, int32_t length) override {
        rec.Record("GetErrorString");
        // Widened through int64_t so the sign is kept: -13 becomes 0xFFFFFFFFFFFFFFF3, which is
        // what the test compares with.
        rec.last.bits = uint64_t(int64_t(status));
        rec.last.ptr = buffer;
        rec.last.size = uint32_t(length);
        return 4;
    }
};

struct ProbeClassFactory final : IZMKClassFactory {
    Recorder rec;
    PROBE_UNKNOWN
    ComponentResult CreateInstance(IZMKUnknown*, IZMKUnknown*, const GUID& iid, void** out) override {
        rec.Record("CreateInstance");
        // The iid is the third argument, after two pointers; seeing it arrive intact shows that
        // neither of them was dropped.
        rec.last.key = iid;
        rec.last.ptr = out;
        return 3;
    }
};

struct ProbeHostFactory final : HostComponentFactory {
    Recorder rec;
    PROBE_UNKNOWN
    ComponentResult CreateInstance(const GUID& clsid, IZMKUnknown*, const GUID&, void**) override {
        rec.Record("CreateInstance");
        // Here the class id comes first, while the class factory above has two pointers before its
        // GUID. Both methods share a name and slot 3, so the key is what shows that the right
        // signature was used.
        rec.last.key = clsid;
        return 3;
    }
};

struct ProbePlugin final : PluginDefinition {
    Recorder rec;
    PROBE_UNKNOWN
    ComponentResult SetAttribute(const GUID& key, const GUID&, const char16_t* text,
                                 int32_t length) override {
        rec.Record("SetAttribute");
        rec.last.key = key;
        rec.last.ptr = text;
        rec.last.bits = uint64_t(int64_t(length));
        return 3;
    }
    ComponentResult Reserved4() override PROBE_RET("Reserved4", 4)
    ComponentResult Reserved5() override PROBE_RET("Reserved5", 5)
    ComponentResult SetIdentity(const GUID& id, int32_t, int32_t, const char16_t*, const GUID&,
                                const char16_t* vendorName, int32_t, int32_t value4) override {
        rec.Record("SetIdentity");
        rec.last.key = id;
        rec.last.ptr = vendorName;
        // The last of eight arguments is recorded because, with the object pointer, it is the
        // ninth. That is more than the argument registers of the common x86-64 and AArch64
        // conventions, so it travels on the stack.
        rec.last.bits = uint64_t(value4);
        return 6;
    }
};

struct ProbeComponent final : ComponentDefinition {
    Recorder rec;
    PROBE_UNKNOWN
    ComponentResult Reserved3() override PROBE_RET("Reserved3", 3)
    ComponentResult Reserved4() override PROBE_RET("Reserved4", 4)
    ComponentResult Reserved5() override PROBE_RET("Reserved5", 5)
    ComponentResult SetIdentity(const GUID& id, const GUID&, int32_t, int32_t, const GUID&,
                                const char16_t* name) override {
        rec.Record("SetIdentity");
        rec.last.key = id;
        rec.last.ptr = name;
        return 6;
    }
};

// Three reserved entries lie between the plain and the formatted write, which puts WriteFormatted
// in slot 7. The log object below has no such gap and has it in slot 4, so the two interfaces
// cannot stand in for each other.
struct ProbeSink final : HostDebugSink {
    Recorder rec;
    std::string formatted;
    PROBE_UNKNOWN
    ComponentResult Write(uint32_t level, const char* text) override {
        rec.Record("Write");
        rec.last.bits = level;
        rec.last.ptr = text;
        return 3;
    }
    ComponentResult Reserved4() override PROBE_RET("Reserved4", 4)
    ComponentResult Reserved5() override PROBE_RET("Reserved5", 5)
    ComponentResult Reserved6() override PROBE_RET("Reserved6", 6)
    ComponentResult WriteFormatted(uint32_t level, const char* format, va_list args) override {
        rec.Record("WriteFormatted");
        rec.last.bits = level;
        char text[64];
        // The argument list is used up here and must not be read a second time. Output longer than
        // 63 characters is cut by vsnprintf, which still ends it with a zero.
        std::vsnprintf(text, sizeof text, format, args);
        formatted = text;
        return 7;
    }
};

struct ProbeLog final : HostLogObject {
    Recorder rec;
    std::string formatted;
    PROBE_UNKNOWN
    ComponentResult Write(uint32_t level, const char* text) override {
        rec.Record("Write");
        rec.last.bits = level;
        rec.last.ptr = text;
        return 3;
    }
    ComponentResult WriteFormatted(uint32_t level, const char* format, va_list args) override {
        rec.Record("WriteFormatted");
        rec.last.bits = level;
        char text[64];
        std::vsnprintf(text, sizeof text, format, args);
        // The text is copied into a member because the local buffer is gone once the call returns,
        // and the test compares it only then.
        formatted = text;
        return 4;
    }
};

// Carries the same typed block as the codec probe in slots 3 to 83, so its own methods start at
// 84. Clone returns the probe itself and creates nothing, so there is no second object to release.
struct ProbeDataFormat final : HostDataFormat {
    Recorder rec;
    PROBE_UNKNOWN
    PROBE_TYPED
    HostDataFormat* Clone() override { rec.Record("Clone"); return this; }
    ComponentResult Reserved85() override PROBE_RET("Reserved85", 85)
    ComponentResult Reserved86() override PROBE_RET("Reserved86", 86)
    ComponentResult CopyTo(HostDataFormat* target) override {
        rec.Record("CopyTo");
        rec.last.ptr = target;
        return 87;
    }
    // Returns 1 and not its slot number 88, so the recorded name is what identifies the slot here.
    int32_t IsValid() override PROBE_RET("IsValid", 1)
};

// The setters take the GUID by value and the getters take a pointer. These are passed differently,
// so raw calls must name GUID and GUID* respectively; const GUID& would not match the setter.
struct ProbeLink final : HostDataFormatLink {
    Recorder rec;
    PROBE_UNKNOWN
    ComponentResult SetNext(HostDataFormatLink* next) override {
        rec.Record("SetNext");
        rec.last.ptr = next;
        return 3;
    }
    ComponentResult GetNext(HostDataFormatLink** next) override {
        rec.Record("GetNext");
        rec.last.ptr = next;
        return 4;
    }
    ComponentResult SetEncoderId(GUID id) override { rec.Record("SetEncoderId"); rec.last.key = id; return 5; }
    ComponentResult GetEncoderId(GUID* id) override { rec.Record("GetEncoderId"); rec.last.ptr = id; return 6; }
    ComponentResult SetDecoderId(GUID id) override { rec.Record("SetDecoderId"); rec.last.key = id; return 7; }
    ComponentResult GetDecoderId(GUID* id) override { rec.Record("GetDecoderId"); rec.last.ptr = id; return 8; }
};

// The end call comes before the begin call, in slots 3 and 4. The order is set by the interface's
// declaration, and an override takes its base method's slot, so reordering the methods in this
// probe would change nothing.
struct ProbeUpdate final : HostDataFormatUpdate {
    Recorder rec;
    PROBE_UNKNOWN
    ComponentResult EndUpdate() override PROBE_RET("EndUpdate", 3)
    ComponentResult BeginUpdate() override PROBE_RET("BeginUpdate", 4)
};

template <class Probe>
void RunTable(Probe& probe, std::vector<SlotRow> rows) {
    // Puts the three base slots in front of the caller's rows, so each interface also proves that
    // its table begins with them.
    std::vector<SlotRow> all = UnknownRows();
    all.insert(all.end(), rows.begin(), rows.end());
    // Going through IZMKUnknown* gives the address of the interface before the type is dropped, as
    // CallSlot requires.
    RunSlotTable(static_cast<void*>(static_cast<IZMKUnknown*>(&probe)), probe.rec, all);
}

TEST(ZmkRawSlots, DebugAndFactorySlots) {
    static uint32_t status;
    static char text[8];
    static void* out;
    ProbeDebug debug;
    RunTable(debug, {{3, Raw<CodecResult, uint32_t*>(3, &status), "GetLastStatus", 3},
                     {4, Raw<CodecResult, int32_t, char*, int32_t>(4, -13, text, 8),
                      "GetErrorString", 4}});
    // The table's last row was GetErrorString, so its arguments are still recorded and can be
    // checked here without another call.
    EXPECT_EQ(debug.rec.last.bits, uint64_t(int64_t(-13)));
    EXPECT_EQ(debug.rec.last.size, 8u);

    ProbeClassFactory cf;
    RunTable(cf, {{3, Raw<ComponentResult, IZMKUnknown*, IZMKUnknown*, const GUID&, void**>(
                          3, nullptr, nullptr, IID_ICodec, &out),
                   "CreateInstance", 3}});
    EXPECT_TRUE(cf.rec.last.key == IID_ICodec);

    ProbeHostFactory hf;
    RunTable(hf, {{3, Raw<ComponentResult, const GUID&, IZMKUnknown*, const GUID&, void**>(
                          3, CLSID_HostLogObject, nullptr, IID_HostLogObject, &out),
                   "CreateInstance", 3}});
    EXPECT_TRUE(hf.rec.last.key == CLSID_HostLogObject);
}

TEST(ZmkRawSlots, DefinitionSlots) {
    const char16_t name[] = u"DV Codec";
    ProbePlugin plugin;
    // The length of -1 in the SetAttribute row is just a signed value passed through; the probe
    // stores it and does not scan the text.
    RunTable(plugin,
             {{3, Raw<ComponentResult, const GUID&, const GUID&, const char16_t*, int32_t>(
                      3, kKey, kKey, name, -1),
               "SetAttribute", 3},
              {4, Raw<ComponentResult>(4), "Reserved4", 4},
              {5, Raw<ComponentResult>(5), "Reserved5", 5},
              {6, Raw<ComponentResult, const GUID&, int32_t, int32_t, const char16_t*, const GUID&,
                      const char16_t*, int32_t, int32_t>(6, kKey, 2, 0, name, kKey, name, 1, 9),
               "SetIdentity", 6}});
    EXPECT_EQ(plugin.rec.last.ptr, name);
    EXPECT_EQ(plugin.rec.last.bits, 9u);  // the eighth argument arrives

    ProbeComponent component;
    RunTable(component,
             {{3, Raw<ComponentResult>(3), "Reserved3", 3},
              {4, Raw<ComponentResult>(4), "Reserved4", 4},
              {5, Raw<ComponentResult>(5), "Reserved5", 5},
              {6, Raw<ComponentResult, const GUID&, const GUID&, int32_t, int32_t, const GUID&,
                      const char16_t*>(6, kKey, kKey, 2, 0, kKey, name),
               "SetIdentity", 6}});
    // The name is the sixth argument after a mix of references and integers, so a lost or extra
    // argument in front of it would put something else here.
    EXPECT_EQ(component.rec.last.ptr, name);
}

// Formatted writes receive the caller's argument list.
ComponentResult CallFormatted(void* face, int slot, uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // va_list& hands over the address of the list. On x86-64 System V, va_list is an array type,
    // so a parameter declared va_list is itself a pointer to the list and receives the same thing.
    ComponentResult r = CallSlot<ComponentResult, uint32_t, const char*, va_list&>(
        face, slot, level, format, args);
    // The function that called va_start has to end the list. It does so only after the raw call
    // has returned, since the probe reads the arguments during that call.
    va_end(args);
    return r;
}

TEST(ZmkRawSlots, SinkAndLogSlots) {
    ProbeSink sink;
    RunTable(sink, {{3, Raw<ComponentResult, uint32_t, const char*>(3, 1u, "x\n"), "Write", 3},
                    {4, Raw<ComponentResult>(4), "Reserved4", 4},
                    {5, Raw<ComponentResult>(5), "Reserved5", 5},
                    {6, Raw<ComponentResult>(6), "Reserved6", 6}});
    // Slot 7 returns 7 on the sink. The formatted text then shows that the -5 was really taken
    // from the list, which the method name alone would not prove.
    EXPECT_EQ(CallFormatted(static_cast<IZMKUnknown*>(&sink), 7, 1u, "DV:Codec Encode Error %d\n", -5),
              7);
    EXPECT_EQ(sink.rec.last.method, "WriteFormatted");
    EXPECT_EQ(sink.formatted, "DV:Codec Encode Error -5\n");

    ProbeLog log;
    RunTable(log, {{3, Raw<ComponentResult, uint32_t, const char*>(3, 2u, "y\n"), "Write", 3}});
    // The level 2 comes from the Write row, the last one in the table, and must be checked before
    // the formatted call overwrites it.
    EXPECT_EQ(log.rec.last.bits, 2u);
    EXPECT_EQ(CallFormatted(static_cast<IZMKUnknown*>(&log), 4, 1u, "%s/%u", "a", 7u), 4);
    EXPECT_EQ(log.rec.last.method, "WriteFormatted");
    EXPECT_EQ(log.formatted, "a/7");
}

TEST(ZmkRawSlots, DataFormatLinkAndUpdateSlots) {
    static HostDataFormatLink* next;
    static GUID id;
    ProbeDataFormat df;
    // The expected result for slot 84 is the address of the probe as a HostDataFormat*, since
    // Clone returns `this`. CopyTo gets null because the probe only records the pointer.
    RunTable(df, {{84, Raw<HostDataFormat*>(84), "Clone",
                   int64_t(reinterpret_cast<intptr_t>(static_cast<HostDataFormat*>(&df)))},
                  {85, Raw<ComponentResult>(85), "Reserved85", 85},
                  {86, Raw<ComponentResult>(86), "Reserved86", 86},
                  {87, Raw<ComponentResult, HostDataFormat*>(87, nullptr), "CopyTo", 87},
                  {88, Raw<int32_t>(88), "IsValid", 1}});
    // The typed slots of a data format follow the same layout as IQVUnknown.
    EXPECT_EQ((CallSlot<CodecResult, const GUID&, DF_SignalStandard_t>(&df, 27, kKey,
                                                                          Enum<DF_SignalStandard_t>(8))),
              7u);
    EXPECT_EQ(df.rec.last.method, std::string("set:") + typeid(DF_SignalStandard_t).name());
    uint32_t u = 0;
    // Slot 79 is the read for the row named "unsigned long", called here with uint32_t. Together
    // with write slot 27 above, it samples both halves of the typed block on this second
    // interface.
    EXPECT_EQ((CallSlot<CodecResult, const GUID&, uint32_t*>(&df, 79, kKey, &u)), 8u);
    EXPECT_EQ(df.rec.last.method, std::string("get:") + typeid(uint32_t).name());

    ProbeLink link;
    const GUID other = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");
    RunTable(link, {{3, Raw<ComponentResult, HostDataFormatLink*>(3, nullptr), "SetNext", 3},
                    {4, Raw<ComponentResult, HostDataFormatLink**>(4, &next), "GetNext", 4},
                    {5, Raw<ComponentResult, GUID>(5, other), "SetEncoderId", 5},
                    {6, Raw<ComponentResult, GUID*>(6, &id), "GetEncoderId", 6},
                    {7, Raw<ComponentResult, GUID>(7, other), "SetDecoderId", 7},
                    {8, Raw<ComponentResult, GUID*>(8, &id), "GetDecoderId", 8}});
    EXPECT_TRUE(link.rec.last.ptr == &id);
    // Slot 5 is called again because the table ended with slot 8, which cleared the key recorded
    // by the earlier SetEncoderId row.
    CallSlot<ComponentResult, GUID>(&link, 5, other);
    EXPECT_TRUE(link.rec.last.key == other);  // a GUID by value arrives whole

    ProbeUpdate update;
    RunTable(update, {{3, Raw<ComponentResult>(3), "EndUpdate", 3},
                      {4, Raw<ComponentResult>(4), "BeginUpdate", 4}});
}

TEST(ZmkTypedSlots, DVRoutingAndHostCallTables) {
    for (int slot = 3; slot <= 42; ++slot) {
        TypedSlotRoute r = DVTypedSlotRoute(slot);
        // Slots 38 and 40 are the unsigned long and unsigned short writes, and must be tested
        // before the range checks that would otherwise claim them. Of the rest, text is slot 32,
        // enums, pointer and boolean up to 33 are exact, and the numbers from 34 on are numeric:
        // 33 gives ExactWrite, 34 gives NumericWrite.
        if (slot == 38 || slot == 40) EXPECT_EQ(r, TypedSlotRoute::ParameterKey);
        else if (slot == 32) EXPECT_EQ(r, TypedSlotRoute::StringWrite);
        else if (slot <= 33) EXPECT_EQ(r, TypedSlotRoute::ExactWrite) << slot;
        else EXPECT_EQ(r, TypedSlotRoute::NumericWrite) << slot;
    }
    for (int slot = 43; slot <= 83; ++slot) {
        TypedSlotRoute r = DVTypedSlotRoute(slot);
        // 79 and 81 are the read slots of the same two unsigned types, so both directions take the
        // parameter route. Unlike writes, the remaining reads are not split into exact and
        // numeric.
        if (slot == 79 || slot == 81) EXPECT_EQ(r, TypedSlotRoute::ParameterKey);
        else if (slot == 73) EXPECT_EQ(r, TypedSlotRoute::StringRead);
        else EXPECT_EQ(r, TypedSlotRoute::GenericRead) << slot;
    }
    // The late IDataFormatType_t write in slot 93 is routed like the other enum writes although it
    // lies outside the typed block. Slot 84, just past the block, has no route.
    EXPECT_EQ(DVTypedSlotRoute(93), TypedSlotRoute::ExactWrite);
    EXPECT_EQ(DVTypedSlotRoute(84), TypedSlotRoute::None);

    // The typed slots the module never calls on host objects.
    const int notCalled[] = {3, 4, 5, 6, 7, 8, 9, 14, 16, 24, 25, 28, 30, 35, 36, 37, 39, 40, 41,
                             42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 55, 58, 59, 61, 62,
                             64, 75, 76, 77, 78, 80, 81, 82, 83};
    int called = 0;
    for (int slot = 3; slot <= 83; ++slot) {
        bool listed = std::find(std::begin(notCalled), std::end(notCalled), slot) != std::end(notCalled);
        bool calls = ModuleCallsOnDataFormat(slot) || ModuleCallsOnBufferDescriptor(slot);
        // The two must differ: a slot is either in the list or called on at least one of the two
        // host objects. Both a missing entry and a stale one fail, with the slot number in the
        // message.
        EXPECT_NE(listed, calls) << slot;
        called += calls;
    }
    // Slots 3 to 83 are 81 in number and the list holds 45, leaving 36 called. The count also
    // catches an entry listed twice or one outside the range, which the comparison per slot would
    // let through.
    EXPECT_EQ(called, 81 - int(std::size(notCalled)));
    // The loop looks at both predicates together, so these lines tell them apart: the void* read
    // in slot 54 is called on buffer descriptors only. Slot 27, the DF_SignalStandard_t write, is
    // not called on them, and since it is absent from the list the loop requires it on data
    // formats.
    EXPECT_FALSE(ModuleCallsOnBufferDescriptor(27));
    EXPECT_TRUE(ModuleCallsOnBufferDescriptor(54));
    EXPECT_FALSE(ModuleCallsOnDataFormat(54));
}

}  // namespace

// The typed attribute layout of IQVUnknown: value types in their fixed order, their write and
// read slots, the routing of the DV codec component's typed slots, and the typed slots that
// the module calls on host objects.
#pragma once

#include <cstdint>
#include <typeinfo>

#include "host/zmk_interfaces.h"

// Value types in table order (the read slot is 43 + the index).
enum class ZmkValueType : int32_t {
    AudioChannelType, SampleType, DataFormatType, AudioCompressionType, AudioCompressionFamily,
    AudioChannelMode, MediaStreamType, BufferStatus, BitRateType, Profile, Level, Pointer,
    CodecOperation, FrameLayout, BufferLineOrientation, ColorSiting, AspectRatio,
    ComponentRangeType, CompressionFactorLabelType, CompressionFamilyEnum, CompressedFrameType,
    CompressionType, RasterGeometryType, BufferFieldOrder, ComponentType, SignalStandard,
    Resolution, ChromaSubSampling, ColorComponentOrder, ColorSpace, Text, Bool, Double, Int64,
    UInt64, Long, ULong, Short, UShort, SChar, UChar,
};
constexpr int kZmkValueTypeCount = 41;
constexpr int kFirstTypedWriteSlot = 3;
constexpr int kLastTypedWriteSlot = 42;
constexpr int kFirstTypedReadSlot = 43;
constexpr int kLastTypedReadSlot = 83;

struct TypedSlotInfo {
    ZmkValueType type;
    const char* name;    // the framework's name of the value type
    int32_t writeSlot;   // -1: no write slot
    int32_t readSlot;
    uint32_t width;      // bytes of the value; the text row gives 0
};

// X(T, index, write slot, read slot) for the value types from index 3 on with a fixed width
// (all but the text type, 30): each has both a fixed-width write and read.
#define ZMK_VALUE_TYPES_FROM_INDEX_3(X) \
    X(AudioCompressionType_t, 3, 5, 46) \
    X(AudioCompressionFamily_t, 4, 6, 47) \
    X(AudioChannelMode_t, 5, 7, 48) \
    X(MediaStreamType_t, 6, 8, 49) \
    X(BD_BufferStatus_t, 7, 9, 50) \
    X(DF_BitRateType_t, 8, 10, 51) \
    X(DF_Profile_t, 9, 11, 52) \
    X(DF_Level_t, 10, 12, 53) \
    X(void*, 11, 13, 54) \
    X(CodecOperation_t, 12, 14, 55) \
    X(DF_FrameLayout_t, 13, 15, 56) \
    X(DF_BufferLineOrientation_t, 14, 16, 57) \
    X(DF_ColorSiting_t, 15, 17, 58) \
    X(DF_AspectRatio_t, 16, 18, 59) \
    X(DF_ComponentRangeType_t, 17, 19, 60) \
    X(DF_CompressionFactorLabelType_t, 18, 20, 61) \
    X(DF_CompressionFamilyEnum_t, 19, 21, 62) \
    X(DF_CompressedFrameType_t, 20, 22, 63) \
    X(DF_CompressionType_t, 21, 23, 64) \
    X(DF_RasterGeometryType_t, 22, 24, 65) \
    X(DF_BufferFieldOrder_t, 23, 25, 66) \
    X(DF_ComponentType_t, 24, 26, 67) \
    X(DF_SignalStandard_t, 25, 27, 68) \
    X(DF_Resolution_t, 26, 28, 69) \
    X(DF_ChromaSubSampling_t, 27, 29, 70) \
    X(DF_ColorComponentOrder_t, 28, 30, 71) \
    X(DF_ColorSpace_t, 29, 31, 72) \
    X(_zmkBool, 31, 33, 74) \
    X(double, 32, 34, 75) \
    X(int64_t, 33, 35, 76) \
    X(uint64_t, 34, 36, 77) \
    X(int32_t, 35, 37, 78) \
    X(uint32_t, 36, 38, 79) \
    X(int16_t, 37, 39, 80) \
    X(uint16_t, 38, 40, 81) \
    X(int8_t, 39, 41, 82) \
    X(uint8_t, 40, 42, 83)

// X(T, index, write slot, read slot) for every value type with a fixed-width write.
#define ZMK_WRITE_VALUE_TYPES(X) \
    X(AudioChannelType_t, 0, 3, 43) \
    X(DF_SampleType_t, 1, 4, 44) \
    ZMK_VALUE_TYPES_FROM_INDEX_3(X)

// X(T, index, write slot, read slot) for every value type with a fixed-width read (write
// slot -1 where there is none).
#define ZMK_READ_VALUE_TYPES(X) \
    X(AudioChannelType_t, 0, 3, 43) \
    X(DF_SampleType_t, 1, 4, 44) \
    X(IDataFormatType_t, 2, -1, 45) \
    ZMK_VALUE_TYPES_FROM_INDEX_3(X)

constexpr TypedSlotInfo kTypedSlotTable[kZmkValueTypeCount] = {
    {ZmkValueType::AudioChannelType, "AudioChannelType_t", 3, 43, 4},
    {ZmkValueType::SampleType, "DF_SampleType_t", 4, 44, 4},
    {ZmkValueType::DataFormatType, "IDataFormatType_t", -1, 45, 4},
    {ZmkValueType::AudioCompressionType, "AudioCompressionType_t", 5, 46, 4},
    {ZmkValueType::AudioCompressionFamily, "AudioCompressionFamily_t", 6, 47, 4},
    {ZmkValueType::AudioChannelMode, "AudioChannelMode_t", 7, 48, 4},
    {ZmkValueType::MediaStreamType, "MediaStreamType_t", 8, 49, 4},
    {ZmkValueType::BufferStatus, "BD_BufferStatus_t", 9, 50, 4},
    {ZmkValueType::BitRateType, "DF_BitRateType_t", 10, 51, 4},
    {ZmkValueType::Profile, "DF_Profile_t", 11, 52, 4},
    {ZmkValueType::Level, "DF_Level_t", 12, 53, 4},
    {ZmkValueType::Pointer, "void*", 13, 54, 8},
    {ZmkValueType::CodecOperation, "CodecOperation_t", 14, 55, 4},
    {ZmkValueType::FrameLayout, "DF_FrameLayout_t", 15, 56, 4},
    {ZmkValueType::BufferLineOrientation, "DF_BufferLineOrientation_t", 16, 57, 4},
    {ZmkValueType::ColorSiting, "DF_ColorSiting_t", 17, 58, 4},
    {ZmkValueType::AspectRatio, "DF_AspectRatio_t", 18, 59, 4},
    {ZmkValueType::ComponentRangeType, "DF_ComponentRangeType_t", 19, 60, 4},
    {ZmkValueType::CompressionFactorLabelType, "DF_CompressionFactorLabelType_t", 20, 61, 4},
    {ZmkValueType::CompressionFamilyEnum, "DF_CompressionFamilyEnum_t", 21, 62, 4},
    {ZmkValueType::CompressedFrameType, "DF_CompressedFrameType_t", 22, 63, 4},
    {ZmkValueType::CompressionType, "DF_CompressionType_t", 23, 64, 4},
    {ZmkValueType::RasterGeometryType, "DF_RasterGeometryType_t", 24, 65, 4},
    {ZmkValueType::BufferFieldOrder, "DF_BufferFieldOrder_t", 25, 66, 4},
    {ZmkValueType::ComponentType, "DF_ComponentType_t", 26, 67, 4},
    {ZmkValueType::SignalStandard, "DF_SignalStandard_t", 27, 68, 4},
    {ZmkValueType::Resolution, "DF_Resolution_t", 28, 69, 4},
    {ZmkValueType::ChromaSubSampling, "DF_ChromaSubSampling_t", 29, 70, 4},
    {ZmkValueType::ColorComponentOrder, "DF_ColorComponentOrder_t", 30, 71, 4},
    {ZmkValueType::ColorSpace, "DF_ColorSpace_t", 31, 72, 4},
    {ZmkValueType::Text, "char*", 32, 73, 0},
    {ZmkValueType::Bool, "_zmkBool", 33, 74, 4},
    {ZmkValueType::Double, "double", 34, 75, 8},
    {ZmkValueType::Int64, "__int64", 35, 76, 8},
    {ZmkValueType::UInt64, "unsigned __int64", 36, 77, 8},
    {ZmkValueType::Long, "long", 37, 78, 4},
    {ZmkValueType::ULong, "unsigned long", 38, 79, 4},
    {ZmkValueType::Short, "short", 39, 80, 2},
    {ZmkValueType::UShort, "unsigned short", 40, 81, 2},
    {ZmkValueType::SChar, "signed char", 41, 82, 1},
    {ZmkValueType::UChar, "unsigned char", 42, 83, 1},
};

// Compile-time facts per C++ value type (not defined for the text type, whose operations take
// a size as well).
template <class T>
struct ZmkValueTraits;
#define ZMK_DEFINE_VALUE_TRAITS(T, index, wslot, rslot)                                   \
    template <>                                                                           \
    struct ZmkValueTraits<T> {                                                            \
        static constexpr ZmkValueType type = static_cast<ZmkValueType>(index);            \
        static constexpr int32_t writeSlot = wslot;                                       \
        static constexpr int32_t readSlot = rslot;                                        \
    };
ZMK_READ_VALUE_TYPES(ZMK_DEFINE_VALUE_TRAITS)
#undef ZMK_DEFINE_VALUE_TRAITS

template <class T>
constexpr bool kIsZmkValueType = requires { ZmkValueTraits<T>::type; };

// Type-name text of a value type: the run-time type name (never crosses the module boundary).
template <class T>
const char* TypeNameText() { return typeid(T).name(); }

constexpr const TypedSlotInfo& TypedSlotInfoOf(ZmkValueType type) {
    return kTypedSlotTable[static_cast<int>(type)];
}

// The value type of a typed slot; false when the slot is not a typed write (or read) slot.
constexpr bool TypeOfWriteSlot(int slot, ZmkValueType* type) {
    for (const auto& row : kTypedSlotTable)
        if (row.writeSlot == slot) { *type = row.type; return true; }
    return false;
}
constexpr bool TypeOfReadSlot(int slot, ZmkValueType* type) {
    if (slot < kFirstTypedReadSlot || slot > kLastTypedReadSlot) return false;
    *type = static_cast<ZmkValueType>(slot - kFirstTypedReadSlot);
    return true;
}

// How the DV codec component answers each of its typed slots.
enum class TypedSlotRoute : int32_t {
    None,          // not a typed slot
    GenericRead,   // CQVCodec::GetProperty
    StringRead,    // CQVCodec::GetProperty<char*>
    StringWrite,   // CQVCodec::SetProperty<char*>
    ExactWrite,    // CQVCodec::SetProperty
    NumericWrite,  // CQVCodec::SetNumericProperty
    ParameterKey,  // the component's own codec parameter keys
};
constexpr TypedSlotRoute DVTypedSlotRoute(int slot) {
    if (slot == 38 || slot == 40 || slot == 79 || slot == 81) return TypedSlotRoute::ParameterKey;
    if (slot == 73) return TypedSlotRoute::StringRead;
    if (slot == 32) return TypedSlotRoute::StringWrite;
    if ((slot >= 3 && slot <= 31) || slot == 33 || slot == 93) return TypedSlotRoute::ExactWrite;
    if ((slot >= 34 && slot <= 37) || slot == 39 || slot == 41 || slot == 42)
        return TypedSlotRoute::NumericWrite;
    if (slot >= 43 && slot <= 83) return TypedSlotRoute::GenericRead;
    return TypedSlotRoute::None;
}

// Typed slots that the module calls on host data formats and on host buffer descriptors; it
// calls no other typed slot on a host object.
constexpr bool ModuleCallsOnDataFormat(int slot) {
    switch (slot) {
        case 10: case 11: case 12: case 15: case 17: case 18: case 19: case 20: case 21:
        case 22: case 23: case 26: case 27: case 29: case 31: case 32: case 33: case 34:
        case 38: case 56: case 57: case 60: case 63: case 65: case 66: case 67: case 68:
        case 69: case 70: case 71: case 72: case 73: case 74: case 79:
            return true;
        default:
            return false;
    }
}
constexpr bool ModuleCallsOnBufferDescriptor(int slot) {
    switch (slot) {
        case 13: case 33: case 38: case 54: case 74: case 79:
            return true;
        default:
            return false;
    }
}

// Generic typed property accessors of a codec object, over the property registry. They take
// what they need of the object: its component UID, the address of its CQVCodec part (member
// offsets count from there) and, for writes, its property lock.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "component/properties/property_registry.h"
#include "host/typed_attributes.h"

namespace properties {

// Type-name texts are equal only with the same length and the same bytes.
inline bool TypeNamesEqual(const char* a, const char* b) {
    return a && b && std::strcmp(a, b) == 0;
}

// Whether a member registered with memberType may take a value of valueType: its own type,
// any narrower integer type of either signedness; a double member takes every numeric type.
bool IsCompatibleNumericType(const char* valueType, const char* memberType);

template <class T>
constexpr bool kIsNumericValueType =
    std::is_same_v<T, double> || std::is_same_v<T, int64_t> || std::is_same_v<T, uint64_t> ||
    std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, int16_t> ||
    std::is_same_v<T, uint16_t> || std::is_same_v<T, int8_t> || std::is_same_v<T, uint8_t>;

namespace detail {

inline std::optional<PropertyEntry> Find(const GUID& componentId, const GUID& key) {
    PropertyKey k{componentId, key};
    return PropertyRegistryFind(k);
}

inline unsigned char* MemberAt(void* base, const PropertyEntry& e) {
    return static_cast<unsigned char*>(base) + e.memberOffset;
}

// Compile-time twin of IsCompatibleNumericType for the pairs that can be stored.
template <class Member, class Value>
constexpr bool kWidens =
    std::is_same_v<Member, Value> || std::is_same_v<Member, double> ||
    (std::is_integral_v<Member> && std::is_integral_v<Value> && sizeof(Value) < sizeof(Member));

template <class Member, class Value>
CodecResult StoreConverted(unsigned char* member, Value value) {
    if constexpr (kWidens<Member, Value>) {
        if constexpr (std::is_same_v<Member, Value>) {
            std::memcpy(member, &value, sizeof value);  // bit for bit, NaN payloads included
        } else {
            // Sign- or zero-extension; a 64-bit integer is rounded once to the nearest double.
            const Member m = static_cast<Member>(value);
            std::memcpy(member, &m, sizeof m);
        }
        return kCodecOk;
    } else {
        return kCodecPropertyTypeMismatch;
    }
}

}  // namespace detail

// Typed read: 1 null pointer (whatever the key), 42 no such property, 43 registered with
// another type; on success the member's bytes, exactly the width of T, go to *value.
template <class T>
CodecResult GetTypedProperty(const GUID& componentId, const void* base, const GUID& key, T* value) {
    static_assert(kIsZmkValueType<T>, "not a fixed-width value type of the typed interface");
    if (!value) return kCodecInvalidArgument;
    std::optional<PropertyEntry> e = detail::Find(componentId, key);
    if (!e) return kCodecUnknownProperty;
    if (!TypeNamesEqual(e->typeName, TypeNameText<T>())) return kCodecPropertyTypeMismatch;
    std::memcpy(value, static_cast<const unsigned char*>(base) + e->memberOffset, sizeof(T));
    return kCodecOk;
}

// Exact-type write: 42 no such property, 46 locked (entry flag and object lock both set,
// checked before the type), 43 registered with another type.
template <class T>
CodecResult SetExactProperty(const GUID& componentId, void* base, bool objectLocked,
                             const GUID& key, T value) {
    static_assert(kIsZmkValueType<T>, "not a fixed-width value type of the typed interface");
    std::optional<PropertyEntry> e = detail::Find(componentId, key);
    if (!e) return kCodecUnknownProperty;
    if (e->lockFlag != 0 && objectLocked) return kCodecPropertyLocked;
    if (!TypeNamesEqual(e->typeName, TypeNameText<T>())) return kCodecPropertyTypeMismatch;
    std::memcpy(detail::MemberAt(base, *e), &value, sizeof(T));
    return kCodecOk;
}

// Numeric write: as the exact-type write, but a member of a wider integer type or of type
// double also takes the value, converted; nothing is ever narrowed. signed char and unsigned
// char members are never written (43).
template <class T>
CodecResult SetNumericProperty(const GUID& componentId, void* base, bool objectLocked,
                               const GUID& key, T value) {
    static_assert(kIsNumericValueType<T>, "not a numeric value type");
    std::optional<PropertyEntry> e = detail::Find(componentId, key);
    if (!e) return kCodecUnknownProperty;
    if (e->lockFlag != 0 && objectLocked) return kCodecPropertyLocked;
    const char* member = e->typeName;
    if (!IsCompatibleNumericType(TypeNameText<T>(), member)) return kCodecPropertyTypeMismatch;
    unsigned char* at = detail::MemberAt(base, *e);
    if (TypeNamesEqual(member, TypeNameText<uint16_t>())) return detail::StoreConverted<uint16_t>(at, value);
    if (TypeNamesEqual(member, TypeNameText<int16_t>())) return detail::StoreConverted<int16_t>(at, value);
    if (TypeNamesEqual(member, TypeNameText<uint32_t>())) return detail::StoreConverted<uint32_t>(at, value);
    if (TypeNamesEqual(member, TypeNameText<int32_t>())) return detail::StoreConverted<int32_t>(at, value);
    if (TypeNamesEqual(member, TypeNameText<uint64_t>())) return detail::StoreConverted<uint64_t>(at, value);
    if (TypeNamesEqual(member, TypeNameText<int64_t>())) return detail::StoreConverted<int64_t>(at, value);
    if (TypeNamesEqual(member, TypeNameText<double>())) return detail::StoreConverted<double>(at, value);
    return kCodecPropertyTypeMismatch;
}

// Text members: a character array of 256 bytes holding at most 255 characters.
constexpr uint32_t kTextMemberBytes = 256;

// Text read, in this order: 42 no such property; 1 null buffer or null size; 42 the member is
// not a text; 45 the text and its zero do not fit into *size. On success *size = characters
// written, zero not counted.
CodecResult GetTextProperty(const GUID& componentId, const void* base, const GUID& key,
                            char* buffer, uint32_t* size);
// Text write, in this order: 42 no such property; 46 locked; 44 size above 256; 45 size 0;
// 1 null text; 42 the member is not a text. Stores at most size - 1 characters and a zero.
CodecResult SetTextProperty(const GUID& componentId, void* base, bool objectLocked,
                            const GUID& key, const char* text, uint32_t size);

}  // namespace properties

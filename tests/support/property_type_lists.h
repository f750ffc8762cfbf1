// Compile-time lists of the typed attribute value types, for tests that walk every typed slot.
#pragma once

#include <cstdint>

#include "host/typed_attributes.h"

namespace property_test {

template <class... Ts>
struct Types {};

// Calls f.template operator()<T>() for every T of the list, in order.
template <class... Ts, class F>
void ForEach(Types<Ts...>, F&& f) {
    (f.template operator()<Ts>(), ...);
}

namespace detail {
template <class, class... Ts>
struct DropFirst {
    using type = Types<Ts...>;
};
}  // namespace detail

#define PROPERTY_TEST_AS_TYPE(T, index, wslot, rslot) , T
// Every fixed-width read type (slots 43 to 83 but 73) and write type (3 to 42 but 32).
using ReadTypes = detail::DropFirst<void ZMK_READ_VALUE_TYPES(PROPERTY_TEST_AS_TYPE)>::type;
using WriteTypes = detail::DropFirst<void ZMK_WRITE_VALUE_TYPES(PROPERTY_TEST_AS_TYPE)>::type;
#undef PROPERTY_TEST_AS_TYPE

// The seven value types with a generic numeric write, and every numeric member type.
using NumericWriteTypes = Types<double, int64_t, uint64_t, int32_t, int16_t, int8_t, uint8_t>;
using NumericTypes =
    Types<uint8_t, int8_t, uint16_t, int16_t, uint32_t, int32_t, uint64_t, int64_t, double>;

template <class T>
const TypedSlotInfo& SlotInfo() {
    return TypedSlotInfoOf(ZmkValueTraits<T>::type);
}
// The framework's name of a value type, for messages.
template <class T>
const char* Name() {
    return SlotInfo<T>().name;
}

}  // namespace property_test

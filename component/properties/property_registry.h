// The process-wide property registry: (component UID, property GUID) -> the data member of the
// codec object that holds the property. Created empty when the module is loaded, freed when it
// is unloaded; nothing in the module inserts into it.
#pragma once

#include <cstdint>
#include <optional>

#include "host/zmk_types.h"

struct PropertyKey {
    GUID componentId;  // UID of the component that owns the property
    GUID propertyId;   // the key a caller of a typed operation passes
};
static_assert(sizeof(PropertyKey) == 32);

// Strict order on GUIDs used by the registry: Data1, Data2, Data3 as unsigned numbers, then
// bytes 0-3 and bytes 4-7 of Data4, each read as a little-endian unsigned 32-bit number.
bool PropertyGuidLess(const GUID& a, const GUID& b);
// Component UID first, then property GUID, each under PropertyGuidLess.
bool PropertyKeyLess(const PropertyKey& a, const PropertyKey& b);

struct PropertyKeyOrder {
    bool operator()(const PropertyKey& a, const PropertyKey& b) const { return PropertyKeyLess(a, b); }
};

// Plain data, copied by value; owns nothing.
struct PropertyEntry {
    const char* typeName;   // type-name text of the member's value type (lives as the module)
    uint64_t memberOffset;  // bytes from the start of the object's CQVCodec part
    uint8_t lockFlag;       // nonzero: writes refused while the object's property lock is set
    uint64_t reserved[4];   // carried along, never read
};

// The entry whose key equals key; none when absent (and when the registry does not exist).
std::optional<PropertyEntry> PropertyRegistryFind(const PropertyKey& key);
// Creates the empty registry (once) and registers PropertyRegistryTeardown as an exit action.
void PropertyRegistryInit();
// Releases every entry and the registry's storage; the registry is then absent, count 0.
void PropertyRegistryTeardown();

// Test-only access to the property registry. Nothing in the module calls these; they are not
// exported from the module.
#pragma once

#include <cstddef>

#include "component/properties/property_registry.h"

namespace property_registry_seam {

// Adds an entry; false when the key is present already or the registry does not exist.
bool Insert(const PropertyKey& key, const PropertyEntry& entry);
// Removes every entry (the registry itself stays).
void Clear();
// Number of entries; 0 when the registry does not exist.
size_t Count();
// Whether the registry's storage exists.
bool Exists();

}  // namespace property_registry_seam

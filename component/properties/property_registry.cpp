#include "component/properties/property_registry.h"

#include <cstdlib>
#include <map>
#include <new>

#include "component/properties/property_registry_seam.h"

namespace {

using PropertyMap = std::map<PropertyKey, PropertyEntry, PropertyKeyOrder>;

PropertyMap* registry = nullptr;
bool teardownRegistered = false;

uint32_t Data4Word(const GUID& g, int first) {
    return uint32_t(g.Data4[first]) | uint32_t(g.Data4[first + 1]) << 8 |
           uint32_t(g.Data4[first + 2]) << 16 | uint32_t(g.Data4[first + 3]) << 24;
}

// Runs during the module's static initialisation, before any entry point can be called.
struct RegistryAtLoad {
    RegistryAtLoad() { PropertyRegistryInit(); }
} registryAtLoad;

}  // namespace

bool PropertyGuidLess(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    uint32_t wa = Data4Word(a, 0), wb = Data4Word(b, 0);
    if (wa != wb) return wa < wb;
    return Data4Word(a, 4) < Data4Word(b, 4);
}

bool PropertyKeyLess(const PropertyKey& a, const PropertyKey& b) {
    if (PropertyGuidLess(a.componentId, b.componentId)) return true;
    if (PropertyGuidLess(b.componentId, a.componentId)) return false;
    return PropertyGuidLess(a.propertyId, b.propertyId);
}

std::optional<PropertyEntry> PropertyRegistryFind(const PropertyKey& key) {
    if (!registry) return std::nullopt;
    // First entry whose key is not less than the sought one; a match only if the sought key
    // is not less than it either.
    auto it = registry->lower_bound(key);
    if (it == registry->end() || PropertyKeyLess(key, it->first)) return std::nullopt;
    return it->second;
}

void PropertyRegistryInit() {
    if (registry) return;
    registry = new (std::nothrow) PropertyMap();
    if (!registry) return;  // out of memory: no registry at all, every lookup finds nothing
    if (!teardownRegistered) teardownRegistered = std::atexit(PropertyRegistryTeardown) == 0;
}

void PropertyRegistryTeardown() {
    delete registry;  // releases the entries, then the map
    registry = nullptr;
}

namespace property_registry_seam {

bool Insert(const PropertyKey& key, const PropertyEntry& entry) {
    if (!registry) return false;
    try {
        return registry->emplace(key, entry).second;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Clear() {
    if (registry) registry->clear();
}

size_t Count() { return registry ? registry->size() : 0; }

bool Exists() { return registry != nullptr; }

}  // namespace property_registry_seam

// The list of compressed data formats a codec component hands to the host, one host
// data-format object per distinct (compression id, signal standard) of its records.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "component/attribute_keys.h"
#include "component/dv_capability_tables.h"
#include "host/zmk_interfaces.h"

using SharedCompInfo = std::shared_ptr<const CompInfo_t>;

using StandardKey = uint32_t;
// Serves as a map key, so the comparison must be a strict ordering. Entries sort by id first, then
// by width and height, because the width occupies the upper half of size.
struct RasterKey {
    uint32_t compressionId;
    uint32_t size;  // width << 16 | (height & 0xFFFF)
    bool operator<(const RasterKey& o) const {
        return compressionId != o.compressionId ? compressionId < o.compressionId : size < o.size;
    }
};

// Thrown (as a 32-bit code) when the host reports success without handing out an interface.
constexpr int32_t kCapabilityNullInterface = static_cast<int32_t>(0x80000005u);

// The chain of entries; every stored interface holds its own reference.
struct cdf_list {
    // Holds entries whose standard is not 1024; the others go to byRaster. Lookups treat a null
    // pointer in either map as not listed.
    std::map<StandardKey, HostDataFormatLink*> byStandard;
    std::map<RasterKey, HostDataFormatLink*> byRaster;
    // Rises once per new key and not when an entry is merged.
    uint64_t count = 0;
    // Null until the first entry is added. It owns a reference apart from the one in the map.
    HostDataFormatLink* head = nullptr;
    HostDataFormatLink* tail = nullptr;

    cdf_list() = default;
    // A copy would duplicate the raw pointers without adding references, and both destructors
    // would then release them.
    cdf_list(const cdf_list&) = delete;
    cdf_list& operator=(const cdf_list&) = delete;
    ~cdf_list();

    void AddDataFormats(HostDataFormat* cdf, StandardKey key);
    void AddDataFormats(HostDataFormat* cdf, RasterKey key);
    ComponentResult Add(HostDataFormat* cdf);
    // A miss leaves *inout unchanged, so only a zero result means it was filled.
    ComponentResult FindByStandard(uint32_t compressionId, uint32_t signalStandard,
                                   HostDataFormat** inout);
    ComponentResult FindByRaster(uint32_t compressionId, uint32_t width, uint32_t height,
                                 HostDataFormat** inout);
    GUID GetComponentIdByStandard(uint32_t compressionId, uint32_t signalStandard,
                                  uint32_t mode);
    GUID GetComponentIdByRaster(uint32_t compressionId, uint32_t width, uint32_t height,
                                uint32_t mode);
    GUID GetComponentId(HostDataFormat* format, uint32_t mode);
    ComponentResult GetNextDataFormat(HostDataFormat** inout);
    uint32_t GetCount() const { return static_cast<uint32_t>(count); }

private:
    template <class Map, class Key>
    void AddTo(Map& map, HostDataFormat* cdf, const Key& key);
    ComponentResult HandOut(HostDataFormatLink* entry, HostDataFormat** inout);
    static GUID RoleId(HostDataFormatLink* entry, uint32_t mode);
};

class compression_capabilities {
public:
    // Keeps its own reference on the factory for its whole life.
    compression_capabilities(HostComponentFactory* factory, const CompInfo_t* records,
                             uint64_t count, const GUID& componentId, uint8_t isDecoder,
                             uint8_t isEncoder);
    // Two copies would share one factory reference and release it twice.
    compression_capabilities(const compression_capabilities&) = delete;
    compression_capabilities& operator=(const compression_capabilities&) = delete;

    // The order of the virtual declarations sets the slot numbers noted beside them, so it must
    // not change. ListCompInfo and FindCompInfo both call CloneForRaster virtually, and an
    // override therefore affects the listing as well as the lookup.
    virtual SharedCompInfo& CloneForRaster(SharedCompInfo& out, const CompInfo_t* record,
                                           uint32_t width, uint32_t height);      // slot 0
    virtual void ListCompInfo(const CompInfo_t* record, std::vector<SharedCompInfo>& list);  // 1
    virtual ~compression_capabilities();                                          // slot 2

    uint8_t BuildCDFList();
    CodecResult GetCDFList(HostDataFormat** inout);
    HostDataFormat* CreateCDFEntry(const CompInfo_t* record);

    static StandardKey PackStandardKey(uint32_t compressionId, uint32_t signalStandard);
    static RasterKey PackRasterKey(uint32_t compressionId, uint32_t width, uint32_t height);
    static SharedCompInfo MakeCompInfo(const CompInfo_t* record);
    SharedCompInfo FindCompInfo(HostDataFormat* format);
    uint8_t AddCompInfo(const CompInfo_t* record, const GUID& decoderId, const GUID& encoderId);

    // Does not trigger the build: the list stays empty until GetCDFList or BuildCDFList has run,
    // or entries are added directly.
    cdf_list& Entries() { return cdfs_; }

private:
    bool EntryStep(const CompInfo_t* record, const GUID& decoderId, const GUID& encoderId);

    HostComponentFactory* componentFactory_;
    // Borrowed from the caller and not freed here; recordsByKey_ and some FindCompInfo results
    // point into it.
    const CompInfo_t* compInfoTable_;
    uint64_t compInfoCount_;
    // Set after the first build attempt returns, whether or not that attempt succeeded.
    uint8_t built_ = 0;
    std::map<uint64_t, const CompInfo_t*> recordsByKey_;
    cdf_list cdfs_;
    GUID componentId_;
    // Any nonzero value counts as yes, and both roles may be set at once.
    uint8_t isDecoder_;
    uint8_t isEncoder_;
};


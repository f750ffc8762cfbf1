/*
 * Turns a table of compression records into host data-format objects, keeps them in a linked chain
 * with two lookup maps, and answers the host's queries from it. The constructor indexes the
 * records by key. The first GetCDFList call then runs BuildCDFList, which passes each record
 * through AddCompInfo, EntryStep and CreateCDFEntry and files a clone in cdf_list; later calls
 * walk that chain. FindCompInfo goes the other way, from a host format back to a record.
 * References are counted by hand throughout, and a missing interface where one is essential is
 * thrown as kCapabilityNullInterface.
 */
#include "component/compression_capabilities.h"

#include <cstring>
#include <new>

namespace {

// The returned pointer carries a reference that the caller must release. Null can mean a failed
// query or a success that delivered nothing, so a caller that has to tell them apart reads
// *result.
template <class T>
T* QueryOrNull(IZMKUnknown* object, const GUID& iid, ComponentResult* result = nullptr) {
    T* out = nullptr;
    ComponentResult r = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    if (result) *result = r;
    if (r != kZmkOk) {
        // An interface delivered together with a failure code still holds a reference, which would
        // leak if it were dropped here.
        if (out) static_cast<IZMKUnknown*>(out)->Release();
        return nullptr;
    }
    return out;
}

// A query that must hand out an interface: success without one raises the null-pointer code.
template <class T>
T* QueryRequired(IZMKUnknown* object, const GUID& iid, ComponentResult* result = nullptr) {
    T* out = nullptr;
    ComponentResult r = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    if (result) *result = r;
    if (r != kZmkOk) {
        if (out) static_cast<IZMKUnknown*>(out)->Release();
        return nullptr;
    }
    // Because this case throws, a null return from this function means the query itself failed and
    // *result holds a failure code.
    if (!out) throw kCapabilityNullInterface;
    return out;
}

void ReleaseIf(IZMKUnknown* p) {
    if (p) p->Release();
}

bool IsNullGuid(const GUID& g) { return g == kNullGuid; }

// Both outputs are zeroed first, so callers may pass uninitialised variables. If the width is read
// but the height is refused, the result is still false.
bool ReadSize(HostDataFormat* f, uint32_t* width, uint32_t* height) {
    *width = 0;
    *height = 0;
    if (f->GetProperty(kPictureWidthKey, width) != 0) return false;
    return f->GetProperty(kPictureHeightKey, height) == 0;
}

// Multiplying by 2048 leaves the low 11 bits for the standard: id 140 with standard 2 gives 286720
// + 2 = 286722. For standards below 2048 this equals the number PackStandardKey makes. Lookups
// must build their key here too, or they will miss the index.
uint64_t RecordKey(const CompInfo_t& c) {
    uint32_t id = c.compressionId * 2048u;
    return static_cast<uint64_t>(static_cast<int64_t>(id) +
                                 static_cast<int64_t>(static_cast<int32_t>(c.signalStandard)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// cdf_list

cdf_list::~cdf_list() {
    // The head, the tail and each map slot own separate references. With a single entry, head and
    // tail are the same object, which is released once for each of them and once more for its map
    // slot.
    ReleaseIf(tail);
    ReleaseIf(head);
    tail = head = nullptr;
    for (auto& [key, link] : byRaster) ReleaseIf(link);
    for (auto& [key, link] : byStandard) ReleaseIf(link);
    byRaster.clear();
    byStandard.clear();
}

// Files a clone of cdf under a new key and appends it to the chain. For a key already listed, only
// missing component ids are taken over. The caller keeps its own reference to cdf in both cases.
template <class Map, class Key>
void cdf_list::AddTo(Map& map, HostDataFormat* cdf, const Key& key) {
    auto it = map.find(key);
    if (it != map.end() && it->second) {
        // Merge: fill only the roles the listed entry does not have yet.
        HostDataFormatLink* entry = it->second;
        GUID decoder = kNullGuid, encoder = kNullGuid;
        entry->GetDecoderId(&decoder);
        entry->GetEncoderId(&encoder);
        // An entry that already has both ids needs nothing from the newcomer. If it has only a
        // decoder id, just the encoder id is copied, and the existing decoder id stays as it is.
        if (IsNullGuid(decoder) || IsNullGuid(encoder)) {
            HostDataFormatLink* link = QueryRequired<HostDataFormatLink>(cdf, IID_HostDataFormatLink);
            // QueryRequired returns null when the query fails, and that failure is raised here
            // with the same code as a missing interface.
            if (!link) throw kCapabilityNullInterface;
            GUID id = kNullGuid;
            if (IsNullGuid(decoder)) {
                link->GetDecoderId(&id);
                entry->SetDecoderId(id);
            }
            if (IsNullGuid(encoder)) {
                // Without this reset, a GetEncoderId call that writes nothing would pass the
                // decoder id on as the encoder id.
                id = kNullGuid;
                link->GetEncoderId(&id);
                entry->SetEncoderId(id);
            }
            link->Release();
        }
        // A merge leaves count and the chain order untouched.
        return;
    }
    ++count;
    HostDataFormat* clone = cdf->Clone();
    if (!clone) throw kCapabilityNullInterface;
    HostDataFormatLink* link = QueryOrNull<HostDataFormatLink>(clone, IID_HostDataFormatLink);
    clone->Release();  // the link query holds what the list keeps
    if (!link) throw kCapabilityNullInterface;
    // The map slot takes over the reference from the link query. Assigning through the index also
    // fills a slot that exists but holds null.
    map[key] = link;
    if (!tail) {
        // The first entry becomes the head as well as the tail, and each role needs a reference
        // besides the map's.
        link->AddRef();
        head = link;
    } else {
        // The old tail is linked to the new entry before its tail reference is given up. Its map
        // slot still holds it afterwards.
        tail->SetNext(link);
        tail->Release();
    }
    link->AddRef();
    tail = link;
    // The new last entry must end the chain, whatever next link came along with the clone.
    tail->SetNext(nullptr);
}

// The key type selects the map: a plain number goes to byStandard, a RasterKey to byRaster.
void cdf_list::AddDataFormats(HostDataFormat* cdf, StandardKey key) { AddTo(byStandard, cdf, key); }
void cdf_list::AddDataFormats(HostDataFormat* cdf, RasterKey key) { AddTo(byRaster, cdf, key); }

// Files a finished format under a key derived from its own properties. Component ids are not set
// here, so they must already be on the object if the entry is to have them.
ComponentResult cdf_list::Add(HostDataFormat* cdf) {
    if (!cdf) return kZmkNullPointer;
    if (cdf->IsValid() != 1) return kZmkInvalidArgument;
    uint32_t id = 0;
    DF_SignalStandard_t standard{};
    cdf->GetProperty(kCompressionIdKey, &id);
    cdf->GetProperty(kSignalStandardKey, &standard);
    // Formats with standard 1024 can share one compression id across several picture sizes, so the
    // size has to be part of the key. Otherwise 2048 by 1080 and 3840 by 2160 would merge into one
    // entry.
    if (static_cast<uint32_t>(standard) == 1024) {
        uint32_t w, h;
        if (!ReadSize(cdf, &w, &h)) return kZmkPictureSizeUnreadable;
        AddDataFormats(cdf, compression_capabilities::PackRasterKey(id, w, h));
    } else {
        AddDataFormats(cdf, compression_capabilities::PackStandardKey(id, uint32_t(standard)));
    }
    return kZmkOk;
}

// Null in/out value: receives a clone of the entry; otherwise the entry is copied into it.
ComponentResult cdf_list::HandOut(HostDataFormatLink* entry, HostDataFormat** inout) {
    ComponentResult r = kZmkOk;
    HostDataFormat* format = QueryRequired<HostDataFormat>(entry, IID_HostDataFormat, &r);
    // Null comes back only with a failing code in r, so this return does not report success
    // without a format.
    if (!format) return r;
    if (*inout == nullptr)
        *inout = format->Clone();  // the host's reference
    else
        format->CopyTo(*inout);
    // Drops only the reference from the query; the clone or filled object stays with the caller.
    format->Release();
    return r;
}

ComponentResult cdf_list::FindByStandard(uint32_t compressionId, uint32_t signalStandard,
                                         HostDataFormat** inout) {
    if (!inout) return kZmkNullPointer;
    // Standard 1024 is refused because those entries are filed in byRaster and need a picture size
    // to be found.
    if (compressionId == 0 || signalStandard == 0 || signalStandard == 1024)
        return kZmkInvalidArgument;
    auto it = byStandard.find(compression_capabilities::PackStandardKey(compressionId, signalStandard));
    // 1 means no such entry, as distinct from the error codes for bad arguments.
    if (it == byStandard.end() || !it->second) return 1;
    return HandOut(it->second, inout);
}

ComponentResult cdf_list::FindByRaster(uint32_t compressionId, uint32_t width, uint32_t height,
                                       HostDataFormat** inout) {
    if (!inout) return kZmkNullPointer;
    if (compressionId == 0) return kZmkInvalidArgument;
    auto it = byRaster.find(compression_capabilities::PackRasterKey(compressionId, width, height));
    if (it == byRaster.end() || !it->second) return 1;
    return HandOut(it->second, inout);
}

// The mode is compared as a whole value, not tested bit by bit: 1 and 4 select the encoder id, 2
// and 8 the decoder id. A combined value such as 3 yields the null GUID, as does a missing entry.
GUID cdf_list::RoleId(HostDataFormatLink* entry, uint32_t mode) {
    GUID id = kNullGuid;
    if (!entry) return id;
    if (mode == 1 || mode == 4)
        entry->GetEncoderId(&id);
    else if (mode == 2 || mode == 8)
        entry->GetDecoderId(&id);
    return id;
}

// Arguments are not checked as they are in FindByStandard. An unknown combination simply isn't
// found and gives the null GUID, and using find keeps the lookup from adding empty slots.
GUID cdf_list::GetComponentIdByStandard(uint32_t compressionId, uint32_t signalStandard,
                                        uint32_t mode) {
    auto it = byStandard.find(compression_capabilities::PackStandardKey(compressionId, signalStandard));
    return it == byStandard.end() ? kNullGuid : RoleId(it->second, mode);
}

GUID cdf_list::GetComponentIdByRaster(uint32_t compressionId, uint32_t width, uint32_t height,
                                      uint32_t mode) {
    auto it = byRaster.find(compression_capabilities::PackRasterKey(compressionId, width, height));
    return it == byRaster.end() ? kNullGuid : RoleId(it->second, mode);
}

GUID cdf_list::GetComponentId(HostDataFormat* format, uint32_t mode) {
    if (!format) return kNullGuid;
    uint32_t id = 0;
    DF_SignalStandard_t standard{};
    format->GetProperty(kCompressionIdKey, &id);
    format->GetProperty(kSignalStandardKey, &standard);
    uint32_t s = static_cast<uint32_t>(standard);
    // Zero is also what remains if the host leaves the standard unwritten, so such a format has no
    // id to report.
    if (s == 0) return kNullGuid;
    if (s == 1024) {
        uint32_t w, h;
        if (!ReadSize(format, &w, &h)) return kNullGuid;
        return GetComponentIdByRaster(id, w, h, mode);
    }
    return GetComponentIdByStandard(id, s, mode);
}

// The caller's object is itself the cursor. A null *inout receives a clone of the head; passing
// that object back overwrites it with the following entry. The next link is read from the caller's
// object, so the walk relies on the host's clones and copies carrying it.
ComponentResult cdf_list::GetNextDataFormat(HostDataFormat** inout) {
    if (!inout) return 0;
    if (byStandard.empty() && byRaster.empty()) return 1;
    if (!head) throw kCapabilityNullInterface;
    // An object the host does not call valid cannot mark a position, so the walk starts again at
    // the head and fills that object.
    if (*inout == nullptr || (*inout)->IsValid() != 1) return HandOut(head, inout);
    ComponentResult status = kZmkOk;
    HostDataFormatLink* link = QueryRequired<HostDataFormatLink>(*inout, IID_HostDataFormatLink, &status);
    if (!link) return status;
    HostDataFormatLink* next = nullptr;
    status = link->GetNext(&next);
    // Released before the status is examined, so that the failure path and the normal path both
    // give the reference back.
    link->Release();
    // Any nonzero code goes to the caller unchanged and leaves *inout as it was. An entry
    // delivered with it is still released.
    if (status != 0) {
        ReleaseIf(next);
        return status;
    }
    if (!next) return status;  // the host ended the chain with 0: nothing to move on to
    HostDataFormat* format = QueryOrNull<HostDataFormat>(next, IID_HostDataFormat, &status);
    next->Release();
    // Success without a format is treated as a broken host contract, while a failed query falls
    // through and returns its status.
    if (status == kZmkOk && !format) throw kCapabilityNullInterface;
    if (format) {
        // The caller's pointer does not change; only the contents of its object do.
        format->CopyTo(*inout);
        format->Release();
    }
    return status;
}

// ---------------------------------------------------------------------------------------------
// compression_capabilities

compression_capabilities::compression_capabilities(HostComponentFactory* factory,
                                                   const CompInfo_t* records, uint64_t count,
                                                   const GUID& componentId, uint8_t isDecoder,
                                                   uint8_t isEncoder)
    : componentFactory_(factory),
      compInfoTable_(records),
      compInfoCount_(records ? count : 0),
      componentId_(componentId),
      isDecoder_(isDecoder),
      isEncoder_(isEncoder) {
    // The factory may be null, in which case CreateCDFEntry returns null for every record.
    if (componentFactory_) componentFactory_->AddRef();
    // emplace keeps the first record when two share a key. The index stores pointers into the
    // caller's table, so that table must outlive this object. A null table was given count 0
    // above, so the loop does not touch it.
    for (uint64_t i = 0; i < compInfoCount_; ++i)
        recordsByKey_.emplace(RecordKey(compInfoTable_[i]), &compInfoTable_[i]);
}

// The records belong to the caller and are not freed. cdfs_ is destroyed after this body, so its
// entries are released once the factory reference is already gone.
compression_capabilities::~compression_capabilities() {
    recordsByKey_.clear();
    if (componentFactory_) componentFactory_->Release();
    componentFactory_ = nullptr;
}

// The standard must stay below 2048 to keep clear of the id bits: id 142 with standard 8 gives
// 290816 | 8 = 290824.
StandardKey compression_capabilities::PackStandardKey(uint32_t compressionId,
                                                      uint32_t signalStandard) {
    return (compressionId << 11) | signalStandard;
}

// Width fills the upper 16 bits and height the lower: 2048 by 1080 packs to 134217728 + 1080 =
// 134218808. Sizes are distinct as long as both sides stay below 65536.
RasterKey compression_capabilities::PackRasterKey(uint32_t compressionId, uint32_t width,
                                                  uint32_t height) {
    return RasterKey{compressionId, (width << 16) | (height & 0xFFFFu)};
}

// Gives an independently owned copy that can outlive the table, or an empty pointer for a null
// record.
SharedCompInfo compression_capabilities::MakeCompInfo(const CompInfo_t* record) {
    if (!record) return {};
    auto copy = std::make_shared<CompInfo_t>();
    std::memset(copy.get(), 0, sizeof(CompInfo_t));
    *copy = *record;
    // Forces both 256-byte texts to end in a zero, even when the source filled its whole buffer.
    copy->name[255] = '\0';
    copy->familyName[255] = '\0';
    return copy;
}

// Makes a resized copy of a record in out and returns that same reference. A null record or an odd
// width leaves out empty, which callers must check; the height is not restricted.
SharedCompInfo& compression_capabilities::CloneForRaster(SharedCompInfo& out,
                                                         const CompInfo_t* record,
                                                         uint32_t width, uint32_t height) {
    out.reset();
    if (!record || (width & 1u)) return out;
    // Casting const away is legal here because MakeCompInfo created the object as non-const and
    // nobody else holds it yet.
    auto copy = std::const_pointer_cast<CompInfo_t>(MakeCompInfo(record));
    uint32_t from = record->pictureWidth * record->pictureHeight;
    uint32_t to = width * height;
    // A record without a picture area scales to 0.
    double ratio = from == 0 ? 0.0 : static_cast<double>(to) / static_cast<double>(from);
    copy->width = copy->alternateWidth = copy->pictureWidth = width;
    copy->height = copy->alternateHeight = copy->pictureHeight = height;
    // The value grows with the picture area. A record of 2048 by 1080 with value 1000, resized to
    // 4096 by 2160, has ratio 8847360 / 2211840 = 4 and ends with 4000.
    double scaled = static_cast<double>(record->areaScaledValue) * ratio;
    // The literal rounds to 2 to the power 64 as a double. Converting such a value to an integer
    // is undefined, so it becomes 0; smaller values lose their fraction and keep their low 32
    // bits.
    copy->areaScaledValue =
        scaled >= 18446744073709551615.0 ? 0u : static_cast<uint32_t>(static_cast<uint64_t>(scaled));
    out = copy;
    return out;
}

// Replaces the contents of list with three copies in the order of kSizes. A copy that could not be
// made stays in the list as an empty pointer, so the position still matches the size.
void compression_capabilities::ListCompInfo(const CompInfo_t* record,
                                            std::vector<SharedCompInfo>& list) {
    list.clear();
    static constexpr uint32_t kSizes[3][2] = {{2048, 1080}, {3840, 2160}, {4096, 2160}};
    for (const auto& size : kSizes) {
        SharedCompInfo copy;
        list.push_back(CloneForRaster(copy, record, size[0], size[1]));
    }
}

bool compression_capabilities::EntryStep(const CompInfo_t* record, const GUID& decoderId,
                                         const GUID& encoderId) {
    HostDataFormat* cdf = CreateCDFEntry(record);
    if (!cdf) return false;
    // Gives back the creation reference on every way out, including the throw below. The list is
    // unaffected because it stores a clone.
    struct Releaser {
        HostDataFormat* p;
        ~Releaser() { p->Release(); }
    } keep{cdf};

    HostDataFormatLink* link = QueryOrNull<HostDataFormatLink>(cdf, IID_HostDataFormatLink);
    if (!link) throw kCapabilityNullInterface;
    // The ids must be set before filing, since AddDataFormats either clones the object with them
    // or reads them for a merge.
    link->SetDecoderId(decoderId);
    link->SetEncoderId(encoderId);
    link->Release();

    if (cdf->IsValid() != 1) return false;
    // The key comes from the object rather than the record, so the entry is filed under the values
    // the host actually reports.
    uint32_t id = 0;
    DF_SignalStandard_t standard{};
    cdf->GetProperty(kCompressionIdKey, &id);
    cdf->GetProperty(kSignalStandardKey, &standard);
    if (static_cast<uint32_t>(standard) != 1024) {
        cdfs_.AddDataFormats(cdf, PackStandardKey(id, static_cast<uint32_t>(standard)));
        return true;
    }
    uint32_t w, h;
    if (!ReadSize(cdf, &w, &h)) return false;
    cdfs_.AddDataFormats(cdf, PackRasterKey(id, w, h));
    return true;
}

// A record with standard 1024 becomes one entry per listed size; any other becomes a single entry.
// The first failure ends the work with 0, but sizes filed before it stay in the list.
uint8_t compression_capabilities::AddCompInfo(const CompInfo_t* record, const GUID& decoderId,
                                              const GUID& encoderId) {
    if (!record) return 0;
    if (record->signalStandard != 1024) return EntryStep(record, decoderId, encoderId) ? 1 : 0;
    std::vector<SharedCompInfo> copies;
    ListCompInfo(record, copies);
    for (const auto& copy : copies)
        if (!copy || !EntryStep(copy.get(), decoderId, encoderId)) return 0;
    return 1;
}

uint8_t compression_capabilities::BuildCDFList() {
    if (!isDecoder_ && !isEncoder_) return 0;
    // A role this component does not serve gets the null GUID, which a later merge treats as still
    // open.
    GUID decoder = isDecoder_ ? componentId_ : kNullGuid;
    GUID encoder = isEncoder_ ? componentId_ : kNullGuid;
    // The map iterates in key order, so the chain runs by id and then by standard: 140 with 2, 140
    // with 8, 141 with 8. A failing record stops the loop and leaves earlier entries listed.
    for (const auto& [key, record] : recordsByKey_)
        if (!AddCompInfo(record, decoder, encoder)) return 0;
    return 1;
}

CodecResult compression_capabilities::GetCDFList(HostDataFormat** inout) {
    // The build result is ignored, so a partly built list is still served and not rebuilt. If the
    // build throws, built_ stays 0 and the next call builds again; keys already listed then merge
    // instead of appearing twice.
    if (!built_) {
        BuildCDFList();
        built_ = 1;
    }
    // A call without an output pointer only triggers the build.
    if (!inout) return 0;
    if (cdfs_.byStandard.empty() && cdfs_.byRaster.empty()) return kCodecNoCDFList;
    ComponentResult status = cdfs_.GetNextDataFormat(inout);
    if (status == 0) return 0;
    // 1 is reported as having no list to give, and every other nonzero status is folded into the
    // invalid-argument code.
    return status == 1 ? kCodecNoCDFList : kCodecInvalidArgument;
}

// Gives an empty pointer when nothing matches, an owned resized copy for standard 1024, and
// otherwise a pointer straight into the table. That last kind is valid only as long as the table,
// even though it looks like a shared owner.
SharedCompInfo compression_capabilities::FindCompInfo(HostDataFormat* format) {
    if (!format) return {};
    uint32_t id = 0;
    if (format->GetProperty(kCompressionIdKey, &id) != 0) return {};
    DF_SignalStandard_t standard{};
    if (format->GetProperty(kSignalStandardKey, &standard) != 0) return {};
    uint32_t s = static_cast<uint32_t>(standard);
    if (s == 0) return {};
    // A temporary record lets RecordKey compute the key exactly as the constructor did.
    CompInfo_t probe{};
    probe.compressionId = id;
    probe.signalStandard = s;
    auto it = recordsByKey_.find(RecordKey(probe));
    if (it == recordsByKey_.end()) return {};
    if (s == 1024) {
        uint32_t w = 0, h = 0;
        format->GetProperty(kPictureWidthKey, &w);
        format->GetProperty(kPictureHeightKey, &h);
        SharedCompInfo out;
        // An odd width makes the clone fail, so the caller gets an empty pointer even though a
        // record matched.
        return CloneForRaster(out, it->second, w, h);
    }
    // A view of the static record that owns nothing.
    return SharedCompInfo(SharedCompInfo{}, it->second);
}

// ---------------------------------------------------------------------------------------------
// One CDF from one record: 49 typed writes between BeginUpdate and EndUpdate.


HostDataFormat* compression_capabilities::CreateCDFEntry(const CompInfo_t* record) {
    // The returned object carries one reference that the caller must release. Null covers a
    // missing record or factory, a failed creation and an object without the update interface.
    if (!record || !componentFactory_) return nullptr;
    HostDataFormat* cdf = nullptr;
    if (componentFactory_->CreateInstance(CLSID_HostDataFormat, nullptr, IID_HostDataFormat,
                                          reinterpret_cast<void**>(&cdf)) != 0)
        return nullptr;
    if (!cdf) return nullptr;
    HostDataFormatUpdate* update = QueryOrNull<HostDataFormatUpdate>(cdf, IID_HostDataFormatUpdate);
    if (!update) {
        cdf->Release();
        return nullptr;
    }
    update->BeginUpdate();
    const CompInfo_t& c = *record;
    // Results are ignored: a refused write does not stop the sequence.
    cdf->SetProperty(kCompInfoKeys[0], c.compressionId);
    // Keys and fields are paired by position alone, so a new property needs matching changes in
    // kCompInfoKeys and here. The 256 is the full size of the text buffer, not the length of the
    // text.
    cdf->SetProperty(kCompInfoKeys[1], c.name, 256u);
    cdf->SetProperty(kCompInfoKeys[2], c.fieldCount);
    cdf->SetProperty(kCompInfoKeys[3], c.width);
    cdf->SetProperty(kCompInfoKeys[4], c.height);
    // The record stores plain integers; the cast gives the argument the host's enum type, so the
    // SetProperty overload for that type is chosen.
    cdf->SetProperty(kCompInfoKeys[5], static_cast<DF_CompressedFrameType_t>(c.compressedFrameType));
    cdf->SetProperty(kCompInfoKeys[6], c.familyName, 256u);
    cdf->SetProperty(kCompInfoKeys[7], c.bitRate);
    cdf->SetProperty(kCompInfoKeys[8], c.hostValue1);
    cdf->SetProperty(kCompInfoKeys[9], c.frameBytes);
    cdf->SetProperty(kCompInfoKeys[10], c.hostValue2);
    cdf->SetProperty(kCompInfoKeys[11], c.hostValue3);
    cdf->SetProperty(kCompInfoKeys[12], c.hostValue4);
    cdf->SetProperty(kCompInfoKeys[13], static_cast<DF_FrameLayout_t>(c.frameLayout));
    cdf->SetProperty(kCompInfoKeys[14], c.firstActiveLine1);
    cdf->SetProperty(kCompInfoKeys[15], c.firstActiveLine2);
    cdf->SetProperty(kCompInfoKeys[16], static_cast<DF_SignalStandard_t>(c.signalStandard));
    cdf->SetProperty(kCompInfoKeys[17], static_cast<DF_CompressionType_t>(c.compressionType));
    cdf->SetProperty(kCompInfoKeys[18], static_cast<DF_CompressionFamilyEnum_t>(c.compressionFamily));
    cdf->SetProperty(kCompInfoKeys[19], static_cast<DF_CompressionFactorLabelType_t>(c.compressionFactorLabel));
    cdf->SetProperty(kCompInfoKeys[20], c.hostValue5);
    cdf->SetProperty(kCompInfoKeys[21], static_cast<DF_ComponentType_t>(c.componentType));
    cdf->SetProperty(kCompInfoKeys[22], static_cast<DF_ComponentRangeType_t>(c.componentRangeType));
    cdf->SetProperty(kCompInfoKeys[23], static_cast<DF_ColorSpace_t>(c.colorSpace));
    cdf->SetProperty(kCompInfoKeys[24], static_cast<DF_ChromaSubSampling_t>(c.chromaSubSampling));
    cdf->SetProperty(kCompInfoKeys[25], c.alternateHeight);
    cdf->SetProperty(kCompInfoKeys[26], c.alternateWidth);
    cdf->SetProperty(kCompInfoKeys[27], c.hostValue6);
    cdf->SetProperty(kCompInfoKeys[28], c.hostValue7);
    cdf->SetProperty(kCompInfoKeys[29], c.hostValue8);
    cdf->SetProperty(kCompInfoKeys[30], static_cast<DF_AspectRatio_t>(c.aspectRatio));
    cdf->SetProperty(kCompInfoKeys[31], static_cast<_zmkBool>(c.hostFlag1));
    cdf->SetProperty(kCompInfoKeys[32], static_cast<_zmkBool>(c.hostFlag2));
    cdf->SetProperty(kCompInfoKeys[33], static_cast<DF_ColorSiting_t>(c.colorSiting));
    cdf->SetProperty(kCompInfoKeys[34], c.pictureWidth);
    cdf->SetProperty(kCompInfoKeys[35], c.pictureHeight);
    cdf->SetProperty(kCompInfoKeys[36], c.hostValue9);
    cdf->SetProperty(kCompInfoKeys[37], c.hostValue10);
    cdf->SetProperty(kCompInfoKeys[38], static_cast<DF_Profile_t>(c.profile));
    cdf->SetProperty(kCompInfoKeys[39], static_cast<DF_Level_t>(c.level));
    cdf->SetProperty(kCompInfoKeys[40], static_cast<DF_BitRateType_t>(c.bitRateType));
    cdf->SetProperty(kCompInfoKeys[41], c.hostValue11);
    cdf->SetProperty(kCompInfoKeys[42], c.hostValue12);
    cdf->SetProperty(kCompInfoKeys[43], c.hostReal);
    cdf->SetProperty(kCompInfoKeys[44], c.hostValue13);
    cdf->SetProperty(kCompInfoKeys[45], c.areaScaledValue);
    cdf->SetProperty(kCompInfoKeys[46], c.hostValue14);
    cdf->SetProperty(kCompInfoKeys[47], static_cast<_zmkBool>(c.hostFlag3));
    cdf->SetProperty(kCompInfoKeys[48], c.hostValue15);
    // Closes the bracket opened by BeginUpdate while the update interface is still held; its
    // reference is dropped only afterwards.
    update->EndUpdate();
    update->Release();
    return cdf;
}

#include "component/compression_capabilities.h"

#include <cstring>
#include <new>

namespace {

template <class T>
T* QueryOrNull(IZMKUnknown* object, const GUID& iid, ComponentResult* result = nullptr) {
    T* out = nullptr;
    ComponentResult r = object->QueryInterface(iid, reinterpret_cast<void**>(&out));
    if (result) *result = r;
    if (r != kZmkOk) {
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
    if (!out) throw kCapabilityNullInterface;
    return out;
}

void ReleaseIf(IZMKUnknown* p) {
    if (p) p->Release();
}

bool IsNullGuid(const GUID& g) { return g == kNullGuid; }

bool ReadSize(HostDataFormat* f, uint32_t* width, uint32_t* height) {
    *width = 0;
    *height = 0;
    if (f->GetProperty(kPictureWidthKey, width) != 0) return false;
    return f->GetProperty(kPictureHeightKey, height) == 0;
}

uint64_t RecordKey(const CompInfo_t& c) {
    uint32_t id = c.compressionId * 2048u;
    return static_cast<uint64_t>(static_cast<int64_t>(id) +
                                 static_cast<int64_t>(static_cast<int32_t>(c.signalStandard)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// cdf_list

cdf_list::~cdf_list() {
    ReleaseIf(tail);
    ReleaseIf(head);
    tail = head = nullptr;
    for (auto& [key, link] : byRaster) ReleaseIf(link);
    for (auto& [key, link] : byStandard) ReleaseIf(link);
    byRaster.clear();
    byStandard.clear();
}

template <class Map, class Key>
void cdf_list::AddTo(Map& map, HostDataFormat* cdf, const Key& key) {
    auto it = map.find(key);
    if (it != map.end() && it->second) {
        // Merge: fill only the roles the listed entry does not have yet.
        HostDataFormatLink* entry = it->second;
        GUID decoder = kNullGuid, encoder = kNullGuid;
        entry->GetDecoderId(&decoder);
        entry->GetEncoderId(&encoder);
        if (IsNullGuid(decoder) || IsNullGuid(encoder)) {
            HostDataFormatLink* link = QueryRequired<HostDataFormatLink>(cdf, IID_HostDataFormatLink);
            if (!link) throw kCapabilityNullInterface;
            GUID id = kNullGuid;
            if (IsNullGuid(decoder)) {
                link->GetDecoderId(&id);
                entry->SetDecoderId(id);
            }
            if (IsNullGuid(encoder)) {
                id = kNullGuid;
                link->GetEncoderId(&id);
                entry->SetEncoderId(id);
            }
            link->Release();
        }
        return;
    }
    ++count;
    HostDataFormat* clone = cdf->Clone();
    if (!clone) throw kCapabilityNullInterface;
    HostDataFormatLink* link = QueryOrNull<HostDataFormatLink>(clone, IID_HostDataFormatLink);
    clone->Release();  // the link query holds what the list keeps
    if (!link) throw kCapabilityNullInterface;
    map[key] = link;
    if (!tail) {
        link->AddRef();
        head = link;
    } else {
        tail->SetNext(link);
        tail->Release();
    }
    link->AddRef();
    tail = link;
    tail->SetNext(nullptr);
}

void cdf_list::AddDataFormats(HostDataFormat* cdf, StandardKey key) { AddTo(byStandard, cdf, key); }
void cdf_list::AddDataFormats(HostDataFormat* cdf, RasterKey key) { AddTo(byRaster, cdf, key); }

ComponentResult cdf_list::Add(HostDataFormat* cdf) {
    if (!cdf) return kZmkNullPointer;
    if (cdf->IsValid() != 1) return kZmkInvalidArgument;
    uint32_t id = 0;
    DF_SignalStandard_t standard{};
    cdf->GetProperty(kCompressionIdKey, &id);
    cdf->GetProperty(kSignalStandardKey, &standard);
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
    if (!format) return r;
    if (*inout == nullptr)
        *inout = format->Clone();  // the host's reference
    else
        format->CopyTo(*inout);
    format->Release();
    return r;
}

ComponentResult cdf_list::FindByStandard(uint32_t compressionId, uint32_t signalStandard,
                                         HostDataFormat** inout) {
    if (!inout) return kZmkNullPointer;
    if (compressionId == 0 || signalStandard == 0 || signalStandard == 1024)
        return kZmkInvalidArgument;
    auto it = byStandard.find(compression_capabilities::PackStandardKey(compressionId, signalStandard));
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

GUID cdf_list::RoleId(HostDataFormatLink* entry, uint32_t mode) {
    GUID id = kNullGuid;
    if (!entry) return id;
    if (mode == 1 || mode == 4)
        entry->GetEncoderId(&id);
    else if (mode == 2 || mode == 8)
        entry->GetDecoderId(&id);
    return id;
}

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
    if (s == 0) return kNullGuid;
    if (s == 1024) {
        uint32_t w, h;
        if (!ReadSize(format, &w, &h)) return kNullGuid;
        return GetComponentIdByRaster(id, w, h, mode);
    }
    return GetComponentIdByStandard(id, s, mode);
}

ComponentResult cdf_list::GetNextDataFormat(HostDataFormat** inout) {
    if (!inout) return 0;
    if (byStandard.empty() && byRaster.empty()) return 1;
    if (!head) throw kCapabilityNullInterface;
    if (*inout == nullptr || (*inout)->IsValid() != 1) return HandOut(head, inout);
    ComponentResult status = kZmkOk;
    HostDataFormatLink* link = QueryRequired<HostDataFormatLink>(*inout, IID_HostDataFormatLink, &status);
    if (!link) return status;
    HostDataFormatLink* next = nullptr;
    status = link->GetNext(&next);
    link->Release();
    if (status != 0) {
        ReleaseIf(next);
        return status;
    }
    if (!next) return status;  // the host ended the chain with 0: nothing to move on to
    HostDataFormat* format = QueryOrNull<HostDataFormat>(next, IID_HostDataFormat, &status);
    next->Release();
    if (status == kZmkOk && !format) throw kCapabilityNullInterface;
    if (format) {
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
    if (componentFactory_) componentFactory_->AddRef();
    for (uint64_t i = 0; i < compInfoCount_; ++i)
        recordsByKey_.emplace(RecordKey(compInfoTable_[i]), &compInfoTable_[i]);
}

compression_capabilities::~compression_capabilities() {
    recordsByKey_.clear();
    if (componentFactory_) componentFactory_->Release();
    componentFactory_ = nullptr;
}

StandardKey compression_capabilities::PackStandardKey(uint32_t compressionId,
                                                      uint32_t signalStandard) {
    return (compressionId << 11) | signalStandard;
}

RasterKey compression_capabilities::PackRasterKey(uint32_t compressionId, uint32_t width,
                                                  uint32_t height) {
    return RasterKey{compressionId, (width << 16) | (height & 0xFFFFu)};
}

SharedCompInfo compression_capabilities::MakeCompInfo(const CompInfo_t* record) {
    if (!record) return {};
    auto copy = std::make_shared<CompInfo_t>();
    std::memset(copy.get(), 0, sizeof(CompInfo_t));
    *copy = *record;
    copy->name[255] = '\0';
    copy->familyName[255] = '\0';
    return copy;
}

SharedCompInfo& compression_capabilities::CloneForRaster(SharedCompInfo& out,
                                                         const CompInfo_t* record,
                                                         uint32_t width, uint32_t height) {
    out.reset();
    if (!record || (width & 1u)) return out;
    auto copy = std::const_pointer_cast<CompInfo_t>(MakeCompInfo(record));
    uint32_t from = record->pictureWidth * record->pictureHeight;
    uint32_t to = width * height;
    // A record without a picture area scales to 0.
    double ratio = from == 0 ? 0.0 : static_cast<double>(to) / static_cast<double>(from);
    copy->width = copy->alternateWidth = copy->pictureWidth = width;
    copy->height = copy->alternateHeight = copy->pictureHeight = height;
    double scaled = static_cast<double>(record->areaScaledValue) * ratio;
    copy->areaScaledValue =
        scaled >= 18446744073709551615.0 ? 0u : static_cast<uint32_t>(static_cast<uint64_t>(scaled));
    out = copy;
    return out;
}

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
    struct Releaser {
        HostDataFormat* p;
        ~Releaser() { p->Release(); }
    } keep{cdf};

    HostDataFormatLink* link = QueryOrNull<HostDataFormatLink>(cdf, IID_HostDataFormatLink);
    if (!link) throw kCapabilityNullInterface;
    link->SetDecoderId(decoderId);
    link->SetEncoderId(encoderId);
    link->Release();

    if (cdf->IsValid() != 1) return false;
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
    GUID decoder = isDecoder_ ? componentId_ : kNullGuid;
    GUID encoder = isEncoder_ ? componentId_ : kNullGuid;
    for (const auto& [key, record] : recordsByKey_)
        if (!AddCompInfo(record, decoder, encoder)) return 0;
    return 1;
}

CodecResult compression_capabilities::GetCDFList(HostDataFormat** inout) {
    if (!built_) {
        BuildCDFList();
        built_ = 1;
    }
    if (!inout) return 0;
    if (cdfs_.byStandard.empty() && cdfs_.byRaster.empty()) return kCodecNoCDFList;
    ComponentResult status = cdfs_.GetNextDataFormat(inout);
    if (status == 0) return 0;
    return status == 1 ? kCodecNoCDFList : kCodecInvalidArgument;
}

SharedCompInfo compression_capabilities::FindCompInfo(HostDataFormat* format) {
    if (!format) return {};
    uint32_t id = 0;
    if (format->GetProperty(kCompressionIdKey, &id) != 0) return {};
    DF_SignalStandard_t standard{};
    if (format->GetProperty(kSignalStandardKey, &standard) != 0) return {};
    uint32_t s = static_cast<uint32_t>(standard);
    if (s == 0) return {};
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
        return CloneForRaster(out, it->second, w, h);
    }
    // A view of the static record that owns nothing.
    return SharedCompInfo(SharedCompInfo{}, it->second);
}

// ---------------------------------------------------------------------------------------------
// One CDF from one record: 49 typed writes between BeginUpdate and EndUpdate.

const GUID kCompInfoKeys[kCompInfoFieldCount] = {
    MakeGuid("{9E6D6470-A514-4783-8C5C-5640CD8AFD93}"),  // 1 compressionId
    MakeGuid("{E76DD158-3E6D-4F6D-B292-BF5EFE7A8219}"),  // 2 name
    MakeGuid("{66ADC982-DFE7-4901-B642-C9300B06407F}"),  // 3 fieldCount
    MakeGuid("{7E6B0544-B9FB-466E-B8D5-AE288F5F8D5A}"),  // 4 width
    MakeGuid("{ACB31D13-4070-459B-8088-25A7FDE7D6A0}"),  // 5 height
    MakeGuid("{6BF07A06-5C6E-45D0-BE70-81E90623711C}"),  // 6 compressedFrameType
    MakeGuid("{054FA992-BF39-4D47-B76F-AC2240336951}"),  // 7 familyName
    MakeGuid("{C802B519-4D11-43D8-AE95-95ED731A1081}"),  // 8 bitRate
    MakeGuid("{4E1A0165-642D-433A-BBB5-A6718F8E1FB3}"),  // 9 hostValue1
    MakeGuid("{D7DCEB23-F3EF-4CE7-92A3-C4B33EA38BB7}"),  // 10 frameBytes
    MakeGuid("{1356CCD3-00A8-4EC4-8840-EBAF4956205D}"),  // 11 hostValue2
    MakeGuid("{DF822D7A-D555-46D8-AF53-DD074482F4AE}"),  // 12 hostValue3
    MakeGuid("{74965E20-C0E2-47AC-A222-48977C8165B3}"),  // 13 hostValue4
    MakeGuid("{34998FE6-6430-423B-87DA-8B61D5F0CE56}"),  // 14 frameLayout
    MakeGuid("{C2E45E65-41EA-4B18-A645-961FA43A6D49}"),  // 15 firstActiveLine1
    MakeGuid("{FD01D0DB-88D7-4CBF-A363-904DEED773E4}"),  // 16 firstActiveLine2
    MakeGuid("{58917AEA-6B6B-4646-9A38-98C94A392330}"),  // 17 signalStandard
    MakeGuid("{59C351BC-24E5-4DFB-B038-0BFC8DB8364F}"),  // 18 compressionType
    MakeGuid("{9CD01D5B-4CC2-4CD3-B717-48CA81CDFB3A}"),  // 19 compressionFamily
    MakeGuid("{0B61EEF4-89E4-49ED-87FB-2018EB4633CF}"),  // 20 compressionFactorLabel
    MakeGuid("{05FDA1C8-31D4-4414-8C4E-B57FFE241D5F}"),  // 21 hostValue5
    MakeGuid("{EA3E958F-23B2-4CB6-9D50-ED90985C8259}"),  // 22 componentType
    MakeGuid("{992D0C01-3E0B-43DD-A56B-0FFB1D820056}"),  // 23 componentRangeType
    MakeGuid("{50C79019-90D3-4CC3-B86A-3BF9C73EB787}"),  // 24 colorSpace
    MakeGuid("{7B89C324-C6B6-46DF-B5BD-5980CC4029F9}"),  // 25 chromaSubSampling
    MakeGuid("{A632AC77-D7AF-4B1D-AD49-A5284AB2AC2C}"),  // 26 alternateHeight
    MakeGuid("{D21B0F12-A047-45C7-B7FC-D5F48A0BCB8F}"),  // 27 alternateWidth
    MakeGuid("{BA8D5128-1C5C-46AF-9E1E-8C90B38403FB}"),  // 28 hostValue6
    MakeGuid("{602663CE-BC9D-4D8E-A0CE-BF6549476FD0}"),  // 29 hostValue7
    MakeGuid("{65CE5495-7808-4075-AF30-F416B7C27790}"),  // 30 hostValue8
    MakeGuid("{192692B3-D022-480B-83FE-004E005B7F03}"),  // 31 aspectRatio
    MakeGuid("{6572968B-4D27-43DA-ADEA-C702D8230F5B}"),  // 32 hostFlag1
    MakeGuid("{53CFF8DB-99B1-4E01-BE8C-DFE319002B56}"),  // 33 hostFlag2
    MakeGuid("{FE40E558-EC43-4783-B581-9586823E7185}"),  // 34 colorSiting
    MakeGuid("{9CDE8E44-B677-47EA-BEFB-81B317444C3F}"),  // 35 pictureWidth
    MakeGuid("{59CB03C3-E1A1-43C2-81CA-09E1E366931A}"),  // 36 pictureHeight
    MakeGuid("{49E74F44-5DB1-4FBB-8A39-898E6E09EB1D}"),  // 37 hostValue9
    MakeGuid("{CCAB980E-B5F0-4A46-A355-ADBFEC38B117}"),  // 38 hostValue10
    MakeGuid("{F03672FD-DD57-43F9-85A6-6D38751F714F}"),  // 39 profile
    MakeGuid("{F3CCA96F-02BD-4835-918C-39144F17558C}"),  // 40 level
    MakeGuid("{A3F48251-C6CC-4328-BA26-3A13DC2087A5}"),  // 41 bitRateType
    MakeGuid("{5C72D3DB-F9C7-495B-B90E-5C284869FB2A}"),  // 42 hostValue11
    MakeGuid("{17441494-3856-4421-94A1-5CC2F0D2A5AD}"),  // 43 hostValue12
    MakeGuid("{F1BCB44A-EAAC-4C08-B5AA-4E1FB8F1EC8A}"),  // 44 hostReal
    MakeGuid("{643DA082-1C1E-4EEE-A761-A198079CD2E5}"),  // 45 hostValue13
    MakeGuid("{0FE33945-7CCE-47D3-9A46-66C76190D44D}"),  // 46 areaScaledValue
    MakeGuid("{09C6D291-A454-4B03-9DFB-8321322B936E}"),  // 47 hostValue14
    MakeGuid("{C3966230-F68F-4604-9110-47555C3D54FC}"),  // 48 hostFlag3
    MakeGuid("{833B6F4B-94B8-4732-9477-F7DB6C0505BB}"),  // 49 hostValue15
};

HostDataFormat* compression_capabilities::CreateCDFEntry(const CompInfo_t* record) {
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
    cdf->SetProperty(kCompInfoKeys[1], c.name, 256u);
    cdf->SetProperty(kCompInfoKeys[2], c.fieldCount);
    cdf->SetProperty(kCompInfoKeys[3], c.width);
    cdf->SetProperty(kCompInfoKeys[4], c.height);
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
    update->EndUpdate();
    update->Release();
    return cdf;
}

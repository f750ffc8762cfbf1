// Our host: the host unknown (component factory and debug sink faces), the five classes its
// factory creates, reference counting shared by every face of an object, a record of what the
// module logged, and fault injection points for tests.
//
// Typical use:
//   zmkhost::HostPtr host = zmkhost::CreateHost();          // one reference, released by HostPtr
//   IZMKUnknown* unknown = host->Unknown();                  // what the module is given
//   ZmkPtr<HostDataFormat> df = host->NewDataFormat();       // through the host's own factory
//   df->SetProperty(key, static_cast<DF_SignalStandard_t>(2));
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/attribute_store.h"
#include "host/typed_attributes.h"
#include "host/zmk_interfaces.h"
#include "host/zmk_ptr.h"

namespace zmkhost {

// ---------------------------------------------------------------------------------------------
// Fault injection.

enum class FaultMode : int32_t {
    Refuse,               // answer the fault's code, out value null
    NullSuccess,          // answer 0, out value null
    RefuseWithInterface,  // answer the fault's code but hand back a counted interface anyway
};

struct QueryFault {
    GUID iid;
    FaultMode mode;
    ComponentResult code;
};

struct CreateFault {
    GUID clsid;
    FaultMode mode;  // RefuseWithInterface acts as Refuse for creations
    ComponentResult code;
};

// A typed read or write that fails with code, for every key or for one key.
struct TypedFault {
    bool active = false;
    bool anyKey = true;
    GUID key{};
    CodecResult code = kCodecGeneralFailure;
    bool Matches(const GUID& k) const { return active && (anyKey || k == key); }
};

struct ObjectFaults {
    std::vector<QueryFault> queries;
    std::optional<int32_t> isValid;             // data formats: forced IsValid answer
    TypedFault readFault;                       // typed reads (slots 43 to 83)
    TypedFault writeFault;                      // typed writes (slots 3 to 42)
    bool noUpdateFace = false;                  // data formats: no HostDataFormatUpdate
    ComponentResult getNextEndCode = 1;         // data formats: GetNext at the end of the chain
    bool cloneFails = false;                    // data formats: Clone yields null
    std::map<int32_t, ComponentResult> slotFailures;  // definitions, log object: slot -> code

    void RefuseQuery(const GUID& iid, ComponentResult code = kZmkNoInterface) {
        queries.push_back({iid, FaultMode::Refuse, code});
    }
    void NullQuery(const GUID& iid) { queries.push_back({iid, FaultMode::NullSuccess, kZmkOk}); }
    void RefuseQueryWithInterface(const GUID& iid, ComponentResult code = kZmkFailure) {
        queries.push_back({iid, FaultMode::RefuseWithInterface, code});
    }
    void FailReads(CodecResult code = kCodecGeneralFailure) { readFault = {true, true, {}, code}; }
    void FailRead(const GUID& key, CodecResult code = kCodecGeneralFailure) {
        readFault = {true, false, key, code};
    }
    void FailWrites(CodecResult code = kCodecGeneralFailure) { writeFault = {true, true, {}, code}; }
    void FailWrite(const GUID& key, CodecResult code = kCodecGeneralFailure) {
        writeFault = {true, false, key, code};
    }
    const QueryFault* FindQueryFault(const GUID& iid) const;
};

// ---------------------------------------------------------------------------------------------
// What the module wrote to the debug sink and the log objects.

enum class LogChannel : int32_t { DebugSink, LogObject };

struct LogRecord {
    LogChannel channel;
    uint32_t level;
    std::string text;    // as written, or as the host formatted it
    std::string format;  // formatted writes: the format text as passed
    bool formatted;
};

class HostObjectCore;

// State shared by the host unknown and every object it creates (kept alive by each of them).
class HostState {
public:
    void AddLog(LogRecord record);
    std::vector<LogRecord> Log() const;
    std::vector<LogRecord> LogOf(LogChannel channel) const;
    void ClearLog();

    // Live host objects of this host (the host unknown included).
    int32_t LiveObjects() const { return live_.load(); }
    // Objects of one class id that are alive now (kNullGuid: the host unknown).
    std::vector<HostObjectCore*> ObjectsOf(const GUID& clsid) const;
    // Successful creations through the factory, by class id.
    uint32_t CreatedCount(const GUID& clsid) const;

    // Creation faults of the factory, and faults given to every new object of a class.
    std::vector<CreateFault> createFaults;
    std::map<GUID, ObjectFaults, GuidLess> newObjectFaults;

    void RefuseCreate(const GUID& clsid, ComponentResult code = kZmkClassNotAvailable) {
        createFaults.push_back({clsid, FaultMode::Refuse, code});
    }
    void NullCreate(const GUID& clsid) { createFaults.push_back({clsid, FaultMode::NullSuccess, 0}); }
    const CreateFault* FindCreateFault(const GUID& clsid) const;

private:
    friend class HostObjectCore;
    friend class HostUnknown;
    void Register(HostObjectCore* object);
    void Unregister(HostObjectCore* object);
    void CountCreation(const GUID& clsid);

    mutable std::mutex mutex_;
    std::vector<LogRecord> log_;
    std::vector<HostObjectCore*> objects_;
    std::map<GUID, uint32_t, GuidLess> created_;
    std::atomic<int32_t> live_{0};
};

// ---------------------------------------------------------------------------------------------
// Objects.

// Reference count, faults and bookkeeping shared by all faces of one host object.
class HostObjectCore {
public:
    HostObjectCore(std::shared_ptr<HostState> state, const GUID& clsid);
    HostObjectCore(const HostObjectCore&) = delete;
    HostObjectCore& operator=(const HostObjectCore&) = delete;
    virtual ~HostObjectCore();

    uint32_t RefCount() const { return refs_.load(); }
    const GUID& ClassId() const { return clsid_; }
    ObjectFaults& Faults() { return faults_; }
    HostState& State() const { return *state_; }
    // Queries made on any face of this object for iid (whatever they answered).
    uint32_t QueryCount(const GUID& iid) const;

    // The face that answers iid (no reference added), or null.
    virtual IZMKUnknown* FindFace(const GUID& iid) = 0;

protected:

    ComponentResult CoreQuery(const GUID& iid, void** out);
    uint32_t CoreAddRef() { return ++refs_; }
    uint32_t CoreRelease();
    // The failure code configured for a slot, or 0.
    ComponentResult SlotFailure(int32_t slot) const;

    std::shared_ptr<HostState> state_;
    ObjectFaults faults_;

private:
    GUID clsid_;
    std::atomic<uint32_t> refs_{0};
    mutable std::mutex queryMutex_;
    std::map<GUID, uint32_t, GuidLess> queries_;
};

// Puts the IZMKUnknown slots of every face on one count.
template <class... Faces>
class HostObject : public Faces..., public HostObjectCore {
public:
    HostObject(std::shared_ptr<HostState> state, const GUID& clsid)
        : HostObjectCore(std::move(state), clsid) {}
    ComponentResult QueryInterface(const GUID& iid, void** out) override { return CoreQuery(iid, out); }
    uint32_t AddRef() override { return CoreAddRef(); }
    uint32_t Release() override { return CoreRelease(); }
};

// One typed call made on a host object.
struct TypedCall {
    int32_t slot;
    GUID key;
    CodecResult result;
};

// The 81 typed slots over a TypedAttributeStore, with the read and write faults and a journal
// of every typed call.
template <class... Faces>
class TypedAttributeObject : public HostObject<Faces...> {
public:
    TypedAttributeObject(std::shared_ptr<HostState> state, const GUID& clsid)
        : HostObject<Faces...>(std::move(state), clsid) {}

    TypedAttributeStore& Store() { return store_; }
    const std::vector<TypedCall>& Calls() const { return calls_; }
    void ClearCalls() { calls_.clear(); }
    // Number of journal entries for one slot.
    size_t CallCount(int32_t slot) const {
        size_t n = 0;
        for (const auto& c : calls_) n += c.slot == slot;
        return n;
    }

#define ZMK_HOST_TYPED_WRITE(T, index, wslot, rslot) \
    CodecResult SetProperty(const GUID& key, T value) override { return DoSet<T>(key, value, wslot); }
#define ZMK_HOST_TYPED_READ(T, index, wslot, rslot) \
    CodecResult GetProperty(const GUID& key, T* value) override { return DoGet<T>(key, value, rslot); }
    ZMK_WRITE_VALUE_TYPES(ZMK_HOST_TYPED_WRITE)
    ZMK_READ_VALUE_TYPES(ZMK_HOST_TYPED_READ)
#undef ZMK_HOST_TYPED_WRITE
#undef ZMK_HOST_TYPED_READ

    CodecResult SetProperty(const GUID& key, const char* text, uint32_t size) override {
        CodecResult r = this->faults_.writeFault.Matches(key) ? this->faults_.writeFault.code
                                                              : store_.SetText(key, text, size);
        return Journal(32, key, r);
    }
    CodecResult GetProperty(const GUID& key, char* buffer, uint32_t* size) override {
        CodecResult r = this->faults_.readFault.Matches(key) ? this->faults_.readFault.code
                                                             : store_.GetText(key, buffer, size);
        return Journal(73, key, r);
    }

protected:
    template <class T>
    CodecResult DoSet(const GUID& key, T value, int32_t slot) {
        CodecResult r = this->faults_.writeFault.Matches(key) ? this->faults_.writeFault.code
                                                              : store_.Set<T>(key, value);
        return Journal(slot, key, r);
    }
    template <class T>
    CodecResult DoGet(const GUID& key, T* value, int32_t slot) {
        CodecResult r = this->faults_.readFault.Matches(key) ? this->faults_.readFault.code
                                                             : store_.Get<T>(key, value);
        return Journal(slot, key, r);
    }
    CodecResult Journal(int32_t slot, const GUID& key, CodecResult r) {
        try {
            calls_.push_back({slot, key, r});
        } catch (...) {
        }
        return r;
    }

    TypedAttributeStore store_;
    std::vector<TypedCall> calls_;
};

class HostBufferDescriptorObject final : public TypedAttributeObject<HostBufferDescriptor> {
public:
    explicit HostBufferDescriptorObject(std::shared_ptr<HostState> state);
    static HostBufferDescriptorObject* From(HostBufferDescriptor* face);

public:
    IZMKUnknown* FindFace(const GUID& iid) override;
};

// A data format: typed attributes, IsValid, Clone and CopyTo on its HostDataFormat face; the
// chain and the component ids on its link face; update brackets on its update face.
// IsValid answers 1 when the format holds at least one attribute and no update is open (unless
// a fault forces the answer). SetNext keeps a reference to the next entry; GetNext hands out a
// new one, or answers the end code (1 unless a fault sets it) at the end of the chain.
class HostDataFormatObject final
    : public TypedAttributeObject<HostDataFormat, HostDataFormatLink, HostDataFormatUpdate> {
public:
    explicit HostDataFormatObject(std::shared_ptr<HostState> state);
    ~HostDataFormatObject() override;
    static HostDataFormatObject* From(HostDataFormat* face);
    static HostDataFormatObject* From(HostDataFormatLink* face);

    HostDataFormat* Format() { return this; }
    HostDataFormatLink* Link() { return this; }
    HostDataFormatUpdate* Update() { return this; }

    HostDataFormatLink* Next() const { return next_; }
    GUID EncoderId() const { return encoderId_; }
    GUID DecoderId() const { return decoderId_; }
    int32_t OpenUpdates() const { return updateDepth_; }
    uint32_t BeginUpdateCount() const { return beginCount_; }
    uint32_t EndUpdateCount() const { return endCount_; }

    // HostDataFormat
    HostDataFormat* Clone() override;
    ComponentResult Reserved85() override { return kZmkNotImplemented; }
    ComponentResult Reserved86() override { return kZmkNotImplemented; }
    ComponentResult CopyTo(HostDataFormat* target) override;
    int32_t IsValid() override;

    // HostDataFormatLink
    ComponentResult SetNext(HostDataFormatLink* next) override;
    ComponentResult GetNext(HostDataFormatLink** next) override;
    ComponentResult SetEncoderId(GUID id) override { encoderId_ = id; return kZmkOk; }
    ComponentResult GetEncoderId(GUID* id) override;
    ComponentResult SetDecoderId(GUID id) override { decoderId_ = id; return kZmkOk; }
    ComponentResult GetDecoderId(GUID* id) override;

    // HostDataFormatUpdate
    ComponentResult EndUpdate() override;
    ComponentResult BeginUpdate() override;

public:
    IZMKUnknown* FindFace(const GUID& iid) override;

private:
    // Copies attributes, chain position and ids into target; false when out of memory.
    bool CopyInto(HostDataFormatObject& target) const;

    HostDataFormatLink* next_ = nullptr;  // one reference
    GUID encoderId_{};
    GUID decoderId_{};
    int32_t updateDepth_ = 0;
    uint32_t beginCount_ = 0;
    uint32_t endCount_ = 0;
};

struct PluginIdentity {
    bool set = false;
    GUID pluginId{};
    int32_t value1 = 0, value2 = 0;
    std::u16string moduleFileName;
    GUID vendorId{};
    std::u16string vendorName;
    int32_t value3 = 0, value4 = 0;
};

struct PluginAttribute {
    GUID key;
    GUID valueKind;
    std::u16string text;
};

class PluginDefinitionObject final : public HostObject<PluginDefinition> {
public:
    explicit PluginDefinitionObject(std::shared_ptr<HostState> state);
    static PluginDefinitionObject* From(PluginDefinition* face);

    const PluginIdentity& Identity() const { return identity_; }
    const std::vector<PluginAttribute>& Attributes() const { return attributes_; }
    uint32_t SetIdentityCalls() const { return setIdentityCalls_; }

    ComponentResult SetAttribute(const GUID& key, const GUID& valueKind, const char16_t* text,
                                 int32_t length) override;
    ComponentResult Reserved4() override { return kZmkNotImplemented; }
    ComponentResult Reserved5() override { return kZmkNotImplemented; }
    ComponentResult SetIdentity(const GUID& pluginId, int32_t value1, int32_t value2,
                                const char16_t* moduleFileName, const GUID& vendorId,
                                const char16_t* vendorName, int32_t value3, int32_t value4) override;

public:
    IZMKUnknown* FindFace(const GUID& iid) override;

private:
    PluginIdentity identity_;
    std::vector<PluginAttribute> attributes_;
    uint32_t setIdentityCalls_ = 0;
};

struct ComponentIdentity {
    bool set = false;
    GUID componentId{};
    GUID componentType{};
    int32_t value1 = 0, value2 = 0;
    GUID classId{};
    std::u16string name;
};

class ComponentDefinitionObject final : public HostObject<ComponentDefinition> {
public:
    explicit ComponentDefinitionObject(std::shared_ptr<HostState> state);
    static ComponentDefinitionObject* From(ComponentDefinition* face);

    const ComponentIdentity& Identity() const { return identity_; }
    uint32_t SetIdentityCalls() const { return setIdentityCalls_; }

    ComponentResult Reserved3() override { return kZmkNotImplemented; }
    ComponentResult Reserved4() override { return kZmkNotImplemented; }
    ComponentResult Reserved5() override { return kZmkNotImplemented; }
    ComponentResult SetIdentity(const GUID& componentId, const GUID& componentType, int32_t value1,
                                int32_t value2, const GUID& classId, const char16_t* name) override;

public:
    IZMKUnknown* FindFace(const GUID& iid) override;

private:
    ComponentIdentity identity_;
    uint32_t setIdentityCalls_ = 0;
};

// Records each write in the host's log (channel LogObject).
class HostLogObjectImpl final : public HostObject<HostLogObject> {
public:
    explicit HostLogObjectImpl(std::shared_ptr<HostState> state);
    ComponentResult Write(uint32_t level, const char* text) override;
    ComponentResult WriteFormatted(uint32_t level, const char* format, va_list args) override;

public:
    IZMKUnknown* FindFace(const GUID& iid) override;
};

// The host unknown: answers the base id, HostComponentFactory and HostDebugSink (debug-sink
// writes go to the host's log, channel DebugSink). Created with one reference.
class HostUnknown final : public HostObject<HostComponentFactory, HostDebugSink> {
public:
    explicit HostUnknown(std::shared_ptr<HostState> state);

    IZMKUnknown* Unknown() { return static_cast<HostComponentFactory*>(this); }
    HostComponentFactory* Factory() { return this; }
    HostDebugSink* DebugSink() { return this; }
    std::shared_ptr<HostState> SharedState() const { return state_; }

    // New objects through the factory (null when the factory refuses).
    ZmkPtr<HostDataFormat> NewDataFormat();
    ZmkPtr<HostBufferDescriptor> NewBufferDescriptor();

    // HostComponentFactory: creates the five host classes (no aggregation).
    ComponentResult CreateInstance(const GUID& clsid, IZMKUnknown* outer, const GUID& iid,
                                   void** out) override;

    // HostDebugSink
    ComponentResult Write(uint32_t level, const char* text) override;
    ComponentResult Reserved4() override { return kZmkNotImplemented; }
    ComponentResult Reserved5() override { return kZmkNotImplemented; }
    ComponentResult Reserved6() override { return kZmkNotImplemented; }
    ComponentResult WriteFormatted(uint32_t level, const char* format, va_list args) override;

public:
    IZMKUnknown* FindFace(const GUID& iid) override;
};

// Owning pointer to the host unknown.
struct HostRelease {
    void operator()(HostUnknown* host) const { host->Release(); }
};
using HostPtr = std::unique_ptr<HostUnknown, HostRelease>;

// A new host with a fresh state; null when out of memory.
HostPtr CreateHost();

// Formats like vsnprintf into a string (the host's side of the formatted writes).
std::string FormatText(const char* format, va_list args);

}  // namespace zmkhost

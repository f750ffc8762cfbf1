/*
 * Implements the reference-counted objects a module obtains from its host, with preset faults that
 * make chosen calls fail. HostUnknown is the entry point: CreateInstance picks a class by its id,
 * copies preset faults onto the new object and asks it for the wanted interface. The objects share
 * one HostState, which keeps the list of live objects, the creation counts and the log under a
 * mutex. An object registers itself when constructed, gets its first reference from whoever
 * created it, and deletes itself when the last one is released.
 */
#include "host/host_objects.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace zmkhost {

// ---------------------------------------------------------------------------------------------
// Faults and state.

const QueryFault* ObjectFaults::FindQueryFault(const GUID& iid) const {
    // The first match wins, so an earlier entry hides a later one for the same interface. The
    // pointer is good only until the list changes.
    for (const auto& f : queries)
        if (f.iid == iid) return &f;
    return nullptr;
}

// Reads createFaults without taking the mutex, so the list must not change while another thread
// creates objects.
const CreateFault* HostState::FindCreateFault(const GUID& clsid) const {
    for (const auto& f : createFaults)
        if (f.clsid == clsid) return &f;
    return nullptr;
}

void HostState::AddLog(LogRecord record) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        // If the list cannot grow, the record is dropped rather than an exception reaching the
        // caller.
        log_.push_back(std::move(record));
    } catch (...) {
    }
}

std::vector<LogRecord> HostState::Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy, so the caller can walk it without the lock while other threads go on
    // logging.
    return log_;
}

std::vector<LogRecord> HostState::LogOf(LogChannel channel) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<LogRecord> out;
    for (const auto& r : log_)
        if (r.channel == channel) out.push_back(r);
    return out;
}

void HostState::ClearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
}

// The pointers carry no reference, so the caller must make sure the objects stay alive while it
// uses them.
std::vector<HostObjectCore*> HostState::ObjectsOf(const GUID& clsid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HostObjectCore*> out;
    for (HostObjectCore* o : objects_)
        if (o->ClassId() == clsid) out.push_back(o);
    return out;
}

uint32_t HostState::CreatedCount(const GUID& clsid) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Uses find rather than the index operator, so that asking about a class does not add an entry
    // for it.
    auto it = created_.find(clsid);
    return it == created_.end() ? 0 : it->second;
}

// The live count goes up even when the list cannot grow; such an object is merely absent from
// ObjectsOf.
void HostState::Register(HostObjectCore* object) {
    ++live_;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        objects_.push_back(object);
    } catch (...) {
    }
}

void HostState::Unregister(HostObjectCore* object) {
    --live_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing by value also copes with an object that never made it into the list.
    objects_.erase(std::remove(objects_.begin(), objects_.end(), object), objects_.end());
}

// Called by CreateInstance only, so copies made by Clone are not counted.
void HostState::CountCreation(const GUID& clsid) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        ++created_[clsid];
    } catch (...) {
    }
}

// Each vsnprintf pass uses up its argument list, so each works on its own copy. The first pass
// only measures: for a result of "ab" n is 2, the buffer gets 3 bytes to hold the ending zero, and
// the string is then cut back to 2. A formatting error or an empty result gives an empty string.
std::string FormatText(const char* format, va_list args) {
    if (!format) return {};
    va_list probe;
    va_copy(probe, args);
    int n = std::vsnprintf(nullptr, 0, format, probe);
    va_end(probe);
    if (n <= 0) return {};
    std::string out(size_t(n) + 1, '\0');
    va_list copy;
    va_copy(copy, args);
    std::vsnprintf(out.data(), out.size(), format, copy);
    va_end(copy);
    out.resize(size_t(n));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Object core.

HostObjectCore::HostObjectCore(std::shared_ptr<HostState> state, const GUID& clsid)
    : state_(std::move(state)), clsid_(clsid) {
    // From here on ObjectsOf can return this object, although its derived part is not constructed
    // yet.
    state_->Register(this);
}

// The shared pointer keeps the state alive until the last object is gone, even if the host unknown
// went first.
HostObjectCore::~HostObjectCore() { state_->Unregister(this); }

uint32_t HostObjectCore::QueryCount(const GUID& iid) const {
    std::lock_guard<std::mutex> lock(queryMutex_);
    auto it = queries_.find(iid);
    return it == queries_.end() ? 0 : it->second;
}

// Implements the interface query for the host objects: count it, apply a preset fault if there is
// one, otherwise hand out the face with a new reference.
ComponentResult HostObjectCore::CoreQuery(const GUID& iid, void** out) {
    {
        std::lock_guard<std::mutex> lock(queryMutex_);
        try {
            // Counted before any check, so refused queries and those with a null out are included.
            // Failing to count does not fail the query.
            ++queries_[iid];
        } catch (...) {
        }
    }
    if (!out) return kZmkInvalidArgument;
    *out = nullptr;
    // Looked up before the faults are examined, because RefuseWithInterface may hand it out.
    IZMKUnknown* face = FindFace(iid);
    if (const QueryFault* f = faults_.FindQueryFault(iid)) {
        switch (f->mode) {
            case FaultMode::Refuse:
                return f->code;
            case FaultMode::NullSuccess:
                // The caller's pointer was cleared above, so this reports success without an
                // interface.
                return kZmkOk;
            case FaultMode::RefuseWithInterface:
                // An unsupported id still yields a real pointer here, because the FindFace of each
                // class in use answers for IID_IZMKUnknown. The reference is added despite the
                // failure code, so a caller that ignores the pointer leaks it.
                if (!face) face = FindFace(IID_IZMKUnknown);
                face->AddRef();
                *out = face;
                return f->code;
        }
    }
    if (!face) return kZmkNoInterface;
    face->AddRef();
    *out = face;
    return kZmkOk;
}

uint32_t HostObjectCore::CoreRelease() {
    // The new count is kept in a local, since no member may be read once the object has deleted
    // itself.
    uint32_t n = --refs_;
    if (n == 0) delete this;
    return n;
}

// Slots without a preset give kZmkOk, which is zero, so callers can test and return the result in
// one if statement.
ComponentResult HostObjectCore::SlotFailure(int32_t slot) const {
    auto it = faults_.slotFailures.find(slot);
    return it == faults_.slotFailures.end() ? kZmkOk : it->second;
}

// ---------------------------------------------------------------------------------------------
// Buffer descriptor.

HostBufferDescriptorObject::HostBufferDescriptorObject(std::shared_ptr<HostState> state)
    : TypedAttributeObject(std::move(state), CLSID_HostBufferDescriptor) {}

// Gives null for a null face and for an object of another implementation, so callers have to test
// the result.
HostBufferDescriptorObject* HostBufferDescriptorObject::From(HostBufferDescriptor* face) {
    return dynamic_cast<HostBufferDescriptorObject*>(face);
}

// Returns the face without adding a reference; CoreQuery does that when it hands the pointer out.
IZMKUnknown* HostBufferDescriptorObject::FindFace(const GUID& iid) {
    if (iid == IID_IZMKUnknown || iid == IID_HostBufferDescriptor)
        return static_cast<HostBufferDescriptor*>(this);
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Data format.

HostDataFormatObject::HostDataFormatObject(std::shared_ptr<HostState> state)
    : TypedAttributeObject(std::move(state), CLSID_HostDataFormat) {}

HostDataFormatObject::~HostDataFormatObject() {
    // Dropping the link may delete the next format, whose destructor does the same, so a chain
    // held by nobody else goes away one nested call per element.
    if (next_) next_->Release();
}

HostDataFormatObject* HostDataFormatObject::From(HostDataFormat* face) {
    return dynamic_cast<HostDataFormatObject*>(face);
}

HostDataFormatObject* HostDataFormatObject::From(HostDataFormatLink* face) {
    return dynamic_cast<HostDataFormatObject*>(face);
}

IZMKUnknown* HostDataFormatObject::FindFace(const GUID& iid) {
    // The object has several interface bases, each at its own address. IID_IZMKUnknown must keep
    // going through the same one, so that comparing two such pointers tells whether they are the
    // same object.
    if (iid == IID_IZMKUnknown || iid == IID_HostDataFormat) return static_cast<HostDataFormat*>(this);
    if (iid == IID_HostDataFormatLink) return static_cast<HostDataFormatLink*>(this);
    if (iid == IID_HostDataFormatUpdate && !faults_.noUpdateFace)
        return static_cast<HostDataFormatUpdate*>(this);
    return nullptr;
}

// Copies values, link and ids, but not faults, update depth or call counts.
bool HostDataFormatObject::CopyInto(HostDataFormatObject& target) const {
    if (&target == this) return true;
    // The only step that can fail comes first, so a false answer leaves the target unchanged.
    if (!target.store_.Assign(store_)) return false;
    // The new link gains its reference before the old one is released, in case both are the same
    // object.
    if (next_) next_->AddRef();
    if (target.next_) target.next_->Release();
    target.next_ = next_;
    target.encoderId_ = encoderId_;
    target.decoderId_ = decoderId_;
    return true;
}

// The result carries one reference that the caller must release. Both formats then share the next
// link rather than each having a copy of the chain.
HostDataFormat* HostDataFormatObject::Clone() {
    if (faults_.cloneFails) return nullptr;
    auto* copy = new (std::nothrow) HostDataFormatObject(state_);
    if (!copy) return nullptr;
    // This reference lets the failure path destroy the copy through Release, and on success it
    // becomes the caller's.
    copy->AddRef();
    bool copied = false;
    try {
        // Copied too, so the clone fails in the same preset ways; this may throw, hence the try.
        copy->faults_ = faults_;
        copied = CopyInto(*copy);
    } catch (...) {
    }
    if (!copied) {
        copy->Release();
        return nullptr;
    }
    return copy->Format();
}

ComponentResult HostDataFormatObject::CopyTo(HostDataFormat* target) {
    if (!target) return kZmkInvalidArgument;
    HostDataFormatObject* t = From(target);
    // Copying works on members of this class, so a format from another implementation is refused.
    if (!t) return kZmkInvalidArgument;
    return CopyInto(*t) ? kZmkOk : kZmkOutOfMemory;
}

int32_t HostDataFormatObject::IsValid() {
    // A preset answer overrides the real check, which needs at least one stored value and no open
    // update.
    if (faults_.isValid) return *faults_.isValid;
    return (updateDepth_ == 0 && !store_.Empty()) ? 1 : 0;
}

ComponentResult HostDataFormatObject::SetNext(HostDataFormatLink* next) {
    // Adding before releasing keeps the object alive when the same link is set again. Formats
    // linked in a ring would never be freed, as each holds a reference to the next; a null link
    // ends the chain.
    if (next) next->AddRef();
    if (next_) next_->Release();
    next_ = next;
    return kZmkOk;
}

ComponentResult HostDataFormatObject::GetNext(HostDataFormatLink** next) {
    if (!next) return kZmkInvalidArgument;
    *next = nullptr;
    // The end of the chain gives a preset code together with a null pointer.
    if (!next_) return faults_.getNextEndCode;
    next_->AddRef();
    *next = next_;
    return kZmkOk;
}

ComponentResult HostDataFormatObject::GetEncoderId(GUID* id) {
    if (!id) return kZmkInvalidArgument;
    *id = encoderId_;
    return kZmkOk;
}

ComponentResult HostDataFormatObject::GetDecoderId(GUID* id) {
    if (!id) return kZmkInvalidArgument;
    *id = decoderId_;
    return kZmkOk;
}

ComponentResult HostDataFormatObject::EndUpdate() {
    ++endCount_;
    // A surplus call is counted but cannot take the depth below zero. Updates nest: after two
    // BeginUpdate calls and one EndUpdate the depth is 1 and IsValid still answers 0.
    if (updateDepth_ > 0) --updateDepth_;
    return kZmkOk;
}

ComponentResult HostDataFormatObject::BeginUpdate() {
    ++beginCount_;
    ++updateDepth_;
    return kZmkOk;
}

// ---------------------------------------------------------------------------------------------
// Definitions.

namespace {

// Wide text of the definitions: -1 means zero-terminated; false for a null text or a negative
// length other than -1.
bool ReadWideText(const char16_t* text, int32_t length, std::u16string* out) {
    // Length 0 is accepted and gives an empty text; an explicit length also copies zeros inside
    // the text.
    if (!text || length < -1) return false;
    try {
        if (length == -1)
            out->assign(text);
        else
            out->assign(text, size_t(length));
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

PluginDefinitionObject::PluginDefinitionObject(std::shared_ptr<HostState> state)
    : HostObject(std::move(state), CLSID_PluginDefinition) {}

PluginDefinitionObject* PluginDefinitionObject::From(PluginDefinition* face) {
    return dynamic_cast<PluginDefinitionObject*>(face);
}

IZMKUnknown* PluginDefinitionObject::FindFace(const GUID& iid) {
    if (iid == IID_IZMKUnknown || iid == IID_PluginDefinition) return static_cast<PluginDefinition*>(this);
    return nullptr;
}

ComponentResult PluginDefinitionObject::SetAttribute(const GUID& key, const GUID& valueKind,
                                                     const char16_t* text, int32_t length) {
    if (ComponentResult f = SlotFailure(3)) return f;
    PluginAttribute a{key, valueKind, {}};
    if (!ReadWideText(text, length, &a.text)) return kZmkInvalidArgument;
    try {
        // Appended without looking for the key, so setting it twice keeps both entries in call
        // order.
        attributes_.push_back(std::move(a));
    } catch (...) {
        return kZmkOutOfMemory;
    }
    return kZmkOk;
}

ComponentResult PluginDefinitionObject::SetIdentity(const GUID& pluginId, int32_t value1,
                                                    int32_t value2, const char16_t* moduleFileName,
                                                    const GUID& vendorId, const char16_t* vendorName,
                                                    int32_t value3, int32_t value4) {
    // Counted before the preset failure and the text checks, so failed calls are included.
    ++setIdentityCalls_;
    if (ComponentResult f = SlotFailure(6)) return f;
    // Filled aside and moved into place last, so a null text leaves the previous identity as it
    // was.
    PluginIdentity id;
    if (!ReadWideText(moduleFileName, -1, &id.moduleFileName) ||
        !ReadWideText(vendorName, -1, &id.vendorName))
        return kZmkInvalidArgument;
    id.set = true;
    id.pluginId = pluginId;
    id.value1 = value1;
    id.value2 = value2;
    id.vendorId = vendorId;
    id.value3 = value3;
    id.value4 = value4;
    identity_ = std::move(id);
    return kZmkOk;
}

ComponentDefinitionObject::ComponentDefinitionObject(std::shared_ptr<HostState> state)
    : HostObject(std::move(state), CLSID_ComponentDefinition) {}

ComponentDefinitionObject* ComponentDefinitionObject::From(ComponentDefinition* face) {
    return dynamic_cast<ComponentDefinitionObject*>(face);
}

IZMKUnknown* ComponentDefinitionObject::FindFace(const GUID& iid) {
    if (iid == IID_IZMKUnknown || iid == IID_ComponentDefinition)
        return static_cast<ComponentDefinition*>(this);
    return nullptr;
}

ComponentResult ComponentDefinitionObject::SetIdentity(const GUID& componentId,
                                                       const GUID& componentType, int32_t value1,
                                                       int32_t value2, const GUID& classId,
                                                       const char16_t* name) {
    ++setIdentityCalls_;
    if (ComponentResult f = SlotFailure(6)) return f;
    ComponentIdentity id;
    // A null name is refused while the new identity is still a local, so identity_ keeps its
    // earlier value.
    if (!ReadWideText(name, -1, &id.name)) return kZmkInvalidArgument;
    id.set = true;
    id.componentId = componentId;
    id.componentType = componentType;
    id.value1 = value1;
    id.value2 = value2;
    id.classId = classId;
    identity_ = std::move(id);
    return kZmkOk;
}

// ---------------------------------------------------------------------------------------------
// Log object and debug sink.

namespace {

ComponentResult Record(HostState& state, LogChannel channel, uint32_t level, const char* text) {
    if (!text) return kZmkInvalidArgument;
    try {
        // AddLog handles its own failures; the try is for building the record, which copies the
        // text.
        state.AddLog({channel, level, text, {}, false});
    } catch (...) {
        return kZmkOutOfMemory;
    }
    return kZmkOk;
}

ComponentResult RecordFormatted(HostState& state, LogChannel channel, uint32_t level,
                                const char* format, va_list args) {
    if (!format) return kZmkInvalidArgument;
    try {
        // Keeps the unexpanded format beside the finished text, and the flag marks the record as
        // formatted.
        state.AddLog({channel, level, FormatText(format, args), format, true});
    } catch (...) {
        return kZmkOutOfMemory;
    }
    return kZmkOk;
}

}  // namespace

HostLogObjectImpl::HostLogObjectImpl(std::shared_ptr<HostState> state)
    : HostObject(std::move(state), CLSID_HostLogObject) {}

IZMKUnknown* HostLogObjectImpl::FindFace(const GUID& iid) {
    if (iid == IID_IZMKUnknown || iid == IID_HostLogObject) return static_cast<HostLogObject*>(this);
    return nullptr;
}

ComponentResult HostLogObjectImpl::Write(uint32_t level, const char* text) {
    // A preset failure returns before anything is recorded, so the failed write leaves no log
    // entry.
    if (ComponentResult f = SlotFailure(3)) return f;
    return Record(*state_, LogChannel::LogObject, level, text);
}

ComponentResult HostLogObjectImpl::WriteFormatted(uint32_t level, const char* format, va_list args) {
    if (ComponentResult f = SlotFailure(4)) return f;
    return RecordFormatted(*state_, LogChannel::LogObject, level, format, args);
}

// ---------------------------------------------------------------------------------------------
// Host unknown.

HostUnknown::HostUnknown(std::shared_ptr<HostState> state) : HostObject(std::move(state), kNullGuid) {}

// Handles two interfaces on one object; the factory face also serves as its IID_IZMKUnknown
// identity.
IZMKUnknown* HostUnknown::FindFace(const GUID& iid) {
    if (iid == IID_IZMKUnknown || iid == IID_HostComponentFactory)
        return static_cast<HostComponentFactory*>(this);
    if (iid == IID_HostDebugSink) return static_cast<HostDebugSink*>(this);
    return nullptr;
}

ComponentResult HostUnknown::CreateInstance(const GUID& clsid, IZMKUnknown* outer, const GUID& iid,
                                            void** out) {
    if (!out) return kZmkInvalidArgument;
    *out = nullptr;
    if (outer) return kZmkNoAggregation;
    // Takes effect before an object exists. NullSuccess reports success while the caller's pointer
    // stays null; the other modes return their code.
    if (const CreateFault* f = state_->FindCreateFault(clsid))
        return f->mode == FaultMode::NullSuccess ? kZmkOk : f->code;

    HostObjectCore* core = nullptr;
    IZMKUnknown* face = nullptr;
    // Generic because the core and the interface sit at different addresses within the object, and
    // converting to each needs the concrete type. A failed allocation leaves face null, which is
    // answered as out of memory below.
    auto make = [&](auto* object) {
        if (object) {
            core = object;
            face = object->FindFace(IID_IZMKUnknown);
        }
    };
    if (clsid == CLSID_HostDataFormat)
        make(new (std::nothrow) HostDataFormatObject(state_));
    else if (clsid == CLSID_HostBufferDescriptor)
        make(new (std::nothrow) HostBufferDescriptorObject(state_));
    else if (clsid == CLSID_PluginDefinition)
        make(new (std::nothrow) PluginDefinitionObject(state_));
    else if (clsid == CLSID_ComponentDefinition)
        make(new (std::nothrow) ComponentDefinitionObject(state_));
    else if (clsid == CLSID_HostLogObject)
        make(new (std::nothrow) HostLogObjectImpl(state_));
    else
        return kZmkClassNotAvailable;
    if (!face) return kZmkOutOfMemory;

    auto preset = state_->newObjectFaults.find(clsid);
    if (preset != state_->newObjectFaults.end()) {
        try {
            // Has to precede the query below, so that preset query faults already apply to the
            // first one.
            core->Faults() = preset->second;
        } catch (...) {
            // No reference has been added yet, so the object is deleted directly instead of
            // released.
            delete core;
            return kZmkOutOfMemory;
        }
    }
    state_->CountCreation(clsid);
    // Holds the object during the query. On success the count goes 1, 2, 1 and the caller owns
    // what is left; if the query adds no reference it goes 1, 0 and the object is deleted.
    face->AddRef();
    ComponentResult r = face->QueryInterface(iid, out);
    face->Release();
    return r;
}

// Null on failure. It can be null after a success code as well, when a NullSuccess fault is
// preset, so callers must test the pointer.
ZmkPtr<HostDataFormat> HostUnknown::NewDataFormat() {
    ZmkPtr<HostDataFormat> p;
    if (CreateInstance(CLSID_HostDataFormat, nullptr, IID_HostDataFormat, p.PutVoid()) != kZmkOk)
        p.Reset();
    return p;
}

ZmkPtr<HostBufferDescriptor> HostUnknown::NewBufferDescriptor() {
    ZmkPtr<HostBufferDescriptor> p;
    if (CreateInstance(CLSID_HostBufferDescriptor, nullptr, IID_HostBufferDescriptor, p.PutVoid()) !=
        kZmkOk)
        p.Reset();
    return p;
}

ComponentResult HostUnknown::Write(uint32_t level, const char* text) {
    // Uses its own channel, which keeps these records apart from those of the log object.
    return Record(*state_, LogChannel::DebugSink, level, text);
}

ComponentResult HostUnknown::WriteFormatted(uint32_t level, const char* format, va_list args) {
    return RecordFormatted(*state_, LogChannel::DebugSink, level, format, args);
}

// Gives null when memory runs out. The reference added below is the one the returned pointer
// holds.
HostPtr CreateHost() {
    std::shared_ptr<HostState> state;
    try {
        state = std::make_shared<HostState>();
    } catch (...) {
        return nullptr;
    }
    auto* host = new (std::nothrow) HostUnknown(std::move(state));
    if (!host) return nullptr;
    host->AddRef();
    return HostPtr(host);
}

}  // namespace zmkhost

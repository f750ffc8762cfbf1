// Component object framework: aggregatable reference-counted objects, the live-object count
// and the class factory.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "host/zmk_interfaces.h"

// Number of live component objects, class factories included.
uint32_t LiveObjectCount();

class CZMKUnknown;

// Non-delegating face of every component object: what an outer object holds.
class PrivateUnknown final : public IZMKUnknown {
public:
    explicit PrivateUnknown(CZMKUnknown* owner) : owner_(owner) {}
    ComponentResult QueryInterface(const GUID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

private:
    CZMKUnknown* owner_;
};

class CZMKUnknown {
public:
    CZMKUnknown();
    explicit CZMKUnknown(IZMKUnknown* outer);
    CZMKUnknown(const CZMKUnknown&) = delete;
    CZMKUnknown& operator=(const CZMKUnknown&) = delete;

    virtual ~CZMKUnknown();                                               // slot 0
    virtual ComponentResult Initialize(IZMKUnknown* host);                 // slot 1
    virtual void FinalRelease();                                          // slot 2
    virtual void DeleteThis();                                            // slot 3
    virtual ComponentResult InternalQueryInterface(const GUID& iid, void** out);  // slot 4
    virtual uint32_t InternalAddRef();                                    // slot 5
    virtual uint32_t InternalRelease();                                   // slot 6

    IZMKUnknown* ControllingUnknown() const { return controlling_; }
    uint32_t RefCount() const { return refCount_.load(); }

private:
    std::atomic<uint32_t> refCount_{0};
    IZMKUnknown* controlling_;
    PrivateUnknown private_;
};

// Create callback of a class factory: builds one object and queries it for iid.
using CreateCallback = ComponentResult (*)(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                           void** out);

class CZMKClassFactory final : public IZMKClassFactory, public CZMKUnknown {
public:
    explicit CZMKClassFactory(CreateCallback callback) : callback_(callback) {}
    ~CZMKClassFactory() override;

    ComponentResult QueryInterface(const GUID& iid, void** out) override {
        return ControllingUnknown()->QueryInterface(iid, out);
    }
    uint32_t AddRef() override { return ControllingUnknown()->AddRef(); }
    uint32_t Release() override { return ControllingUnknown()->Release(); }
    ComponentResult CreateInstance(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                   void** out) override;
    ComponentResult InternalQueryInterface(const GUID& iid, void** out) override;

private:
    CreateCallback callback_;
};

ComponentResult CreateClassFactory(CreateCallback callback, const GUID& iid, void** out);

// The create-callback protocol for a component class T constructible from an outer unknown.
template <class T>
ComponentResult CreateComponentInstance(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                        void** out) {
    if (!out) return kZmkInvalidArgument;
    *out = nullptr;
    T* object = new (std::nothrow) T(outer);
    if (!object) return kZmkOutOfMemory;
    object->InternalAddRef();
    ComponentResult r = object->Initialize(host);
    if (ZmkFailed(r)) {
        delete object;
        return r;
    }
    r = object->InternalQueryInterface(iid, out);
    object->InternalRelease();
    return r;
}

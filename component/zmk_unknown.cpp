/*
 * Implements reference counting and interface lookup for component objects that can be part of an
 * outer object, counts the live ones, and supplies a class factory. controlling_ is the outer
 * object if there is one, otherwise the object's own private_, which forwards to the Internal
 * methods that hold the real count. Objects start with a count of zero, so a creator takes a
 * reference before it queries and drops it afterwards.
 */
#include "component/zmk_unknown.h"

#include <new>

namespace {
std::atomic<uint32_t> g_liveObjects{0};
}

uint32_t LiveObjectCount() { return g_liveObjects.load(); }

ComponentResult PrivateUnknown::QueryInterface(const GUID& iid, void** out) {
    return owner_->InternalQueryInterface(iid, out);
}
uint32_t PrivateUnknown::AddRef() { return owner_->InternalAddRef(); }
uint32_t PrivateUnknown::Release() { return owner_->InternalRelease(); }

CZMKUnknown::CZMKUnknown() : CZMKUnknown(nullptr) {}

// Only the address of private_ is stored here, as that member is constructed after controlling_.
CZMKUnknown::CZMKUnknown(IZMKUnknown* outer)
    : controlling_(outer ? outer : &private_), private_(this) {
    g_liveObjects.fetch_add(1);
}

CZMKUnknown::~CZMKUnknown() { g_liveObjects.fetch_sub(1); }

ComponentResult CZMKUnknown::Initialize(IZMKUnknown*) { return kZmkOk; }

void CZMKUnknown::FinalRelease() {}

void CZMKUnknown::DeleteThis() { delete this; }

ComponentResult CZMKUnknown::InternalQueryInterface(const GUID& iid, void** out) {
    if (!out) return kZmkInvalidArgument;
    *out = nullptr;
    // Hands out private_ rather than the controlling object, so an outer object gets a pointer
    // that counts on this object alone.
    if (iid == IID_IZMKUnknown) {
        *out = static_cast<IZMKUnknown*>(&private_);
        private_.AddRef();
        return kZmkOk;
    }
    return kZmkNoInterface;
}

uint32_t CZMKUnknown::InternalAddRef() { return refCount_.fetch_add(1) + 1; }

uint32_t CZMKUnknown::InternalRelease() {
    uint32_t count = refCount_.fetch_sub(1) - 1;
    if (count == 0) {
        // Runs while the object is still complete. The count is kept in a local because the object
        // may be gone by the return.
        FinalRelease();
        DeleteThis();
    }
    return count;
}

CZMKClassFactory::~CZMKClassFactory() { callback_ = nullptr; }

ComponentResult CZMKClassFactory::InternalQueryInterface(const GUID& iid, void** out) {
    if (!out) return kZmkInvalidArgument;
    if (iid == IID_IZMKClassFactory) {
        *out = static_cast<IZMKClassFactory*>(this);
        AddRef();
        return kZmkOk;
    }
    return CZMKUnknown::InternalQueryInterface(iid, out);
}

ComponentResult CZMKClassFactory::CreateInstance(IZMKUnknown* host, IZMKUnknown* outer,
                                                 const GUID& iid, void** out) {
    if (!callback_) return kZmkUnexpected;
    if (!host || !out) return kZmkInvalidArgument;
    *out = nullptr;
    // An outer object must first obtain the non-delegating face, which only this interface id
    // yields.
    if (outer && iid != IID_IZMKUnknown) return kZmkNoAggregation;
    return callback_(host, outer, iid, out);
}

ComponentResult CreateClassFactory(CreateCallback callback, const GUID& iid, void** out) {
    if (!callback || !out) return kZmkInvalidArgument;
    *out = nullptr;
    auto* factory = new (std::nothrow) CZMKClassFactory(callback);
    if (!factory) return kZmkOutOfMemory;
    // This reference guards the factory during the query. On success the count goes 1, 2, 1 and
    // the caller holds the last one; on failure the release below brings it to 0 and deletes the
    // factory.
    factory->InternalAddRef();
    ComponentResult r = factory->InternalQueryInterface(iid, out);
    factory->InternalRelease();
    return r;
}

// Owning pointer for one reference of a framework interface (releases it when it goes).
#pragma once

#include <utility>

#include "host/zmk_interfaces.h"

template <class T>
class ZmkPtr {
public:
    ZmkPtr() = default;
    // Adopts a reference the caller already owns.
    explicit ZmkPtr(T* adopted) : p_(adopted) {}
    ZmkPtr(const ZmkPtr& other) : p_(other.p_) { if (p_) p_->AddRef(); }
    ZmkPtr(ZmkPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ZmkPtr& operator=(ZmkPtr other) noexcept { std::swap(p_, other.p_); return *this; }
    ~ZmkPtr() { Reset(); }

    // Takes a new reference of p.
    static ZmkPtr Share(T* p) { if (p) p->AddRef(); return ZmkPtr(p); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void Reset() { if (T* p = std::exchange(p_, nullptr)) p->Release(); }
    // Gives up ownership without releasing.
    T* Detach() { return std::exchange(p_, nullptr); }
    // Releases what is held and exposes the slot for an out parameter.
    T** Put() { Reset(); return &p_; }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }

    // QueryInterface into a new owning pointer; the result code is stored in *result if given.
    template <class U>
    ZmkPtr<U> Query(const GUID& iid, ComponentResult* result = nullptr) const {
        ZmkPtr<U> out;
        ComponentResult r = p_ ? p_->QueryInterface(iid, out.PutVoid()) : kZmkNullPointer;
        if (result) *result = r;
        if (r != kZmkOk) out.Reset();
        return out;
    }

private:
    T* p_ = nullptr;
};

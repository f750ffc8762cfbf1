// GUID-keyed store of typed values behind our host's data formats and buffer descriptors.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "host/typed_attributes.h"

namespace zmkhost {

// Results (CodecResult values): 0 stored or read; 1 null pointer; 42 absent key; 43 the key
// holds a value of another type; 45 no room for a text and its terminating zero; 2 out of
// memory. A failed read leaves the caller's variable (and count) untouched; a failed write
// leaves the store unchanged. A write replaces the key's value whatever type it had.
class TypedAttributeStore {
public:
    template <class T>
    CodecResult Set(const GUID& key, T value) {
        static_assert(kIsZmkValueType<T>);
        Entry e;
        e.type = ZmkValueTraits<T>::type;
        std::memcpy(&e.bits, &value, sizeof(T));
        return Put(key, std::move(e));
    }

    template <class T>
    CodecResult Get(const GUID& key, T* value) const {
        static_assert(kIsZmkValueType<T>);
        if (!value) return kCodecInvalidArgument;
        auto it = entries_.find(key);
        if (it == entries_.end()) return kCodecUnknownProperty;
        if (it->second.type != ZmkValueTraits<T>::type) return kCodecPropertyTypeMismatch;
        std::memcpy(value, &it->second.bits, sizeof(T));  // exactly the width of T
        return kCodecOk;
    }

    // Stores the characters before the terminating zero, at most size - 1 of them (never reads
    // beyond size bytes). Size 0 gives 45.
    CodecResult SetText(const GUID& key, const char* text, uint32_t size);
    // On entry *size is the buffer's size in bytes; on success the text and its zero are copied
    // and *size becomes the number of characters (zero not counted).
    CodecResult GetText(const GUID& key, char* buffer, uint32_t* size) const;

    bool Has(const GUID& key) const { return entries_.count(key) != 0; }
    bool TypeOf(const GUID& key, ZmkValueType* type) const;
    bool Erase(const GUID& key) { return entries_.erase(key) != 0; }
    void Clear() { entries_.clear(); }
    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }

    // Copies every entry of other (out of memory leaves this store unchanged and answers false).
    bool Assign(const TypedAttributeStore& other);

private:
    struct Entry {
        ZmkValueType type = ZmkValueType::Long;
        uint64_t bits = 0;
        std::string text;
    };
    CodecResult Put(const GUID& key, Entry&& e);

    std::map<GUID, Entry, GuidLess> entries_;
};

}  // namespace zmkhost

/*
 * Backs a GUID-keyed map of typed values with the operations that are not templates. Writes build
 * a whole entry first and pass it to Put, which inserts or replaces it and turns a memory failure
 * into a result code. Reads find the key, check the stored type and only then touch the caller's
 * memory.
 */
#include "host/attribute_store.h"

namespace zmkhost {

CodecResult TypedAttributeStore::Put(const GUID& key, Entry&& e) {
    try {
        entries_.insert_or_assign(key, std::move(e));
    } catch (const std::bad_alloc&) {
        return kCodecOutOfMemory;
    }
    return kCodecOk;
}

CodecResult TypedAttributeStore::SetText(const GUID& key, const char* text, uint32_t size) {
    if (size == 0) return kCodecNoRoomForText;
    if (!text) return kCodecInvalidArgument;
    Entry e;
    e.type = ZmkValueType::Text;
    size_t n = 0;
    while (n + 1 < size && text[n] != '\0') ++n;  // at most size - 1 characters, within size bytes
    try {
        e.text.assign(text, n);
    } catch (const std::bad_alloc&) {
        return kCodecOutOfMemory;
    }
    return Put(key, std::move(e));
}

CodecResult TypedAttributeStore::GetText(const GUID& key, char* buffer, uint32_t* size) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return kCodecUnknownProperty;
    if (!buffer || !size) return kCodecInvalidArgument;
    if (it->second.type != ZmkValueType::Text) return kCodecPropertyTypeMismatch;
    const std::string& t = it->second.text;
    // The 64-bit sum cannot wrap. A 3-character text needs *size of 4 or more, and exactly 4 is
    // enough.
    if (uint64_t(t.size()) + 1 > *size) return kCodecNoRoomForText;
    std::memcpy(buffer, t.c_str(), t.size() + 1);
    *size = uint32_t(t.size());
    return kCodecOk;
}

bool TypedAttributeStore::TypeOf(const GUID& key, ZmkValueType* type) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    if (type) *type = it->second.type;
    return true;
}

bool TypedAttributeStore::Assign(const TypedAttributeStore& other) {
    if (&other == this) return true;
    try {
        // The copy is made aside, so a failed allocation leaves entries_ as it was; the swap
        // allocates nothing.
        auto copy = other.entries_;
        entries_.swap(copy);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

}  // namespace zmkhost

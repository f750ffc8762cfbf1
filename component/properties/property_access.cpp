/*
 * Decides which value types a numeric member accepts, and copies text properties between caller
 * buffers and the codec object. Types are compared by their name texts throughout. Both text
 * functions look the key up in the registry, run their checks and only then touch the member at
 * base plus the entry's offset, so a refused call changes neither side.
 */
#include "component/properties/property_access.h"

namespace properties {

namespace {

// Member types that take a value of another numeric type, and the value types each accepts
// besides its own; tested member first, in this order.
struct WideningRule {
    const char* member;
    const char* accepted[8];
    // Number of used slots in accepted; the slots after them are null and are not visited.
    int count;
};

const WideningRule* WideningRules(int* n) {
    static const char* const kU8 = TypeNameText<uint8_t>();
    static const char* const kS8 = TypeNameText<int8_t>();
    static const char* const kU16 = TypeNameText<uint16_t>();
    static const char* const kS16 = TypeNameText<int16_t>();
    static const char* const kU32 = TypeNameText<uint32_t>();
    static const char* const kS32 = TypeNameText<int32_t>();
    static const char* const kU64 = TypeNameText<uint64_t>();
    static const char* const kS64 = TypeNameText<int64_t>();
    static const WideningRule kRules[] = {
        {kU16, {kU8, kS8}, 2},
        {kS16, {kU8, kS8}, 2},
        {kU32, {kU8, kS8, kU16, kS16}, 4},
        {kS32, {kU8, kS8, kU16, kS16}, 4},
        {kU64, {kU8, kS8, kU16, kS16, kS32, kU32}, 6},
        {kS64, {kU8, kS8, kU16, kS16, kS32, kU32}, 6},
        {TypeNameText<double>(), {kU8, kS8, kU16, kS16, kS32, kU32, kU64, kS64}, 8},
    };
    *n = int(sizeof kRules / sizeof kRules[0]);
    return kRules;
}

}  // namespace

bool IsCompatibleNumericType(const char* valueType, const char* memberType) {
    // Settles same-type pairs before the table, which has no rows for the 8-bit member types.
    if (TypeNamesEqual(valueType, memberType)) return true;
    int n = 0;
    const WideningRule* rules = WideningRules(&n);
    for (int i = 0; i < n; ++i) {
        if (!TypeNamesEqual(memberType, rules[i].member)) continue;
        for (int j = 0; j < rules[i].count; ++j)
            if (TypeNamesEqual(valueType, rules[i].accepted[j])) return true;
        // A member type has one row, so the search ends here. An int32_t value finds its name in
        // the int64_t row and passes; a uint32_t value offered to an int32_t member meets only
        // narrower types and fails.
        return false;
    }
    return false;
}

CodecResult GetTextProperty(const GUID& componentId, const void* base, const GUID& key,
                            char* buffer, uint32_t* size) {
    std::optional<PropertyEntry> e = detail::Find(componentId, key);
    if (!e) return kCodecUnknownProperty;
    if (!buffer || !size) return kCodecInvalidArgument;
    if (!TypeNamesEqual(e->typeName, TypeNameText<char*>())) return kCodecUnknownProperty;
    const char* member = static_cast<const char*>(base) + e->memberOffset;
    // Never past the member's 256 bytes, terminated or not.
    const size_t n = strnlen(member, kTextMemberBytes - 1);
    // The zero needs room too: "abc" gives n = 3 and needs a *size of at least 4.
    if (n + 1 > *size) return kCodecNoRoomForText;
    std::memcpy(buffer, member, n);
    buffer[n] = '\0';
    *size = uint32_t(n);
    return kCodecOk;
}

CodecResult SetTextProperty(const GUID& componentId, void* base, bool objectLocked,
                            const GUID& key, const char* text, uint32_t size) {
    std::optional<PropertyEntry> e = detail::Find(componentId, key);
    if (!e) return kCodecUnknownProperty;
    if (e->lockFlag != 0 && objectLocked) return kCodecPropertyLocked;
    if (size > kTextMemberBytes) return kCodecTextTooLong;
    // Must come before the strnlen below, where size - 1 would wrap around for 0.
    if (size == 0) return kCodecNoRoomForText;
    if (!text) return kCodecInvalidArgument;
    if (!TypeNamesEqual(e->typeName, TypeNameText<char*>())) return kCodecUnknownProperty;
    char* member = reinterpret_cast<char*>(detail::MemberAt(base, *e));
    // Within the caller's buffer: at most size - 1 characters, then the zero.
    const size_t n = strnlen(text, size - 1);
    // Longer text is cut without an error: "abcdef" with size 4 stores "abc". memmove also permits
    // a text that overlaps the member.
    std::memmove(member, text, n);
    // size is at most 256 here, so n is at most 255 and the zero stays inside the member.
    member[n] = '\0';
    return kCodecOk;
}

}  // namespace properties

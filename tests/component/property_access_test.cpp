// The generic typed accessors over registered members: reads, exact-type writes, numeric writes
// with conversion, text read and write, and their wiring into CQVCodec. Entries come in through
// the registry's test seam; the shipped registry stays empty.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "component/properties/property_access.h"
#include "component/properties/property_registry_seam.h"
#include "component/qv_codec.h"
#include "tests/support/property_type_lists.h"

namespace {

using namespace property_test;

using properties::GetTextProperty;
using properties::GetTypedProperty;
using properties::IsCompatibleNumericType;
using properties::SetExactProperty;
using properties::SetNumericProperty;
using properties::SetTextProperty;

// Registers members by type name, offset and lock mark under a component and property GUID, calls
// an accessor on a canary-filled object, and checks both the result code and the exact bytes that
// changed. The codes tell the outcomes apart: 42 for an unknown key, 43 for a type mismatch, 44
// and 45 for a text size too large or too small, 46 for a lock and 1 for a null pointer. The
// registry is shared state, so the fixture demands it empty at the start and clears it at the end.
// Numeric writes are compared with a table and with bytes the tests compute independently.
constexpr GUID kComponent = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");
// Differs from kComponent in the last digit alone, so a lookup that compared less than the full
// GUID would mix the two up. kKey and kKey2 are a pair of the same kind.
constexpr GUID kOtherComponent = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A3}");
constexpr GUID kKey = MakeGuid("{6A1F3C2B-0D4E-4F51-9A8B-7C6D5E4F3A21}");
constexpr GUID kKey2 = MakeGuid("{6A1F3C2B-0D4E-4F51-9A8B-7C6D5E4F3A22}");
constexpr uint8_t kCanary = 0xA5;
constexpr size_t kAt = 16;  // member offset inside the test object

// A stand-in object: the member lies at kAt, canary bytes all around it.
struct Object {
    // The middle 256 bytes are the full room of a text member, the largest kind used here; the
    // last 16 catch a write past its end.
    alignas(16) unsigned char bytes[kAt + 256 + 16];
    Object() { std::memset(bytes, kCanary, sizeof bytes); }
    void* base() { return bytes; }
    unsigned char* member() { return bytes + kAt; }
    // Every byte outside [kAt, kAt + width) still holds the canary.
    bool OnlyMemberTouched(size_t width) const {
        for (size_t i = 0; i < sizeof bytes; ++i)
            if ((i < kAt || i >= kAt + width) && bytes[i] != kCanary) return false;
        return true;
    }
    bool Untouched() const { return OnlyMemberTouched(0); }
};

class PropertyAccessTest : public ::testing::Test {
protected:
    // The registry outlives a single test. An entry left by another test would falsify the 42
    // answers checked below, so the setup fails at once if the registry is not empty.
    void SetUp() override {
        ASSERT_TRUE(property_registry_seam::Exists());
        ASSERT_EQ(property_registry_seam::Count(), 0u) << "the shipped registry is not empty";
    }
    void TearDown() override { property_registry_seam::Clear(); }

    // Inserts one entry. Registering the same key again calls for Reset first, as the loops below
    // do. Type names the tests build themselves are kept in static strings, so the text outlives
    // the entry. A failed ASSERT in here ends this helper, not the test calling it.
    static void Register(const char* typeName, uint8_t lock = 0, const GUID& key = kKey,
                         const GUID& component = kComponent, uint64_t offset = kAt) {
        PropertyEntry e{};
        e.typeName = typeName;
        e.memberOffset = offset;
        e.lockFlag = lock;
        ASSERT_TRUE(property_registry_seam::Insert(PropertyKey{component, key}, e));
    }
    template <class T>
    static void Register(uint8_t lock = 0) { Register(TypeNameText<T>(), lock); }
    static void Reset() { property_registry_seam::Clear(); }

    Object obj;
};

// ---------------------------------------------------------------------------------------------
// Reads.

TEST_F(PropertyAccessTest, EmptyRegistryReadsAnswerNullPointerOrUnknown) {
    ForEach(ReadTypes{}, [&]<class T>() {
        T value;
        // The 0x5A fill makes a stray write visible: a refused read has to leave the caller's
        // variable alone.
        std::memset(&value, 0x5A, sizeof value);
        // Answers 1 although the key is not registered, so the pointer is tested before the
        // lookup. The text accessors do it the other way round.
        EXPECT_EQ(GetTypedProperty<T>(kComponent, obj.base(), kKey, nullptr), 1u) << Name<T>();
        EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kNullGuid, &value), 42u) << Name<T>();
        for (size_t i = 0; i < sizeof value; ++i)
            EXPECT_EQ(reinterpret_cast<unsigned char*>(&value)[i], 0x5A) << Name<T>();
    });
}

TEST_F(PropertyAccessTest, ReadCopiesExactlyTheWidthOfItsType) {
    // Each read type registered in turn: the caller's variable, inside a larger buffer, gets
    // exactly sizeof(T) bytes of the member and nothing else.
    ForEach(ReadTypes{}, [&]<class T>() {
        Reset();
        Register<T>();
        for (size_t i = 0; i < 8; ++i) obj.member()[i] = uint8_t(0x10 + i);
        // Aligned to 8 so that the cast to T* below is properly aligned for types of up to eight
        // bytes. A two-byte type fills the first two bytes with 10 11 hex and must leave the other
        // fourteen at EE.
        alignas(8) unsigned char out[16];
        std::memset(out, 0xEE, sizeof out);
        ASSERT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, reinterpret_cast<T*>(out)), 0u)
            << Name<T>();
        for (size_t i = 0; i < sizeof out; ++i)
            EXPECT_EQ(out[i], i < sizeof(T) ? uint8_t(0x10 + i) : 0xEE) << Name<T>() << " byte " << i;
    });
}

TEST_F(PropertyAccessTest, ReadPassesSignallingNaNBitForBit) {
    Register<double>();
    // The exponent bits are all ones and the top fraction bit is clear, which makes this a
    // signalling NaN. A floating-point conversion on the way would set that bit. The comparison is
    // done on integers because a NaN does not equal itself.
    const uint64_t bits = 0x7FF4000000000001ull;
    std::memcpy(obj.member(), &bits, 8);
    double out = 0;
    ASSERT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, &out), 0u);
    uint64_t got;
    std::memcpy(&got, &out, 8);
    EXPECT_EQ(got, bits);
}

TEST_F(PropertyAccessTest, ReadRefusesOtherTypesAndOtherComponents) {
    static const std::string kShort = TypeNameText<int16_t>();
    static const std::string kPrefix = kShort.substr(0, kShort.size() - 1);
    static const std::string kLonger = kShort + "x";
    static const std::string kLevel = TypeNameText<DF_Level_t>();
    static const std::string kLevelPrefix = kLevel.substr(0, kLevel.size() - 1);
    struct Case {
        const char* registered;
        const char* what;
    } cases[] = {{TypeNameText<int16_t>(), "short member read as long"},
                 {kPrefix.c_str(), "registered text a prefix of the read type's"},
                 {kLonger.c_str(), "read type's text a prefix of the registered"},
                 {TypeNameText<uint32_t>(), "unsigned long member read as long"}};
    for (const Case& c : cases) {
        Reset();
        Register(c.registered);
        int32_t v = 0x12345678;
        EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, &v), 43u) << c.what;
        EXPECT_EQ(v, 0x12345678) << c.what;
        // The pointer is tested before anything else.
        EXPECT_EQ(GetTypedProperty<int32_t>(kComponent, obj.base(), kKey, nullptr), 1u) << c.what;
    }
    Reset();
    Register<DF_Level_t>();
    DF_Profile_t profile{};
    EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, &profile), 43u);
    Reset();
    // The registered text lacks the last character of DF_Level_t's name, so a comparison that
    // stopped at the end of the shorter text would wrongly accept it.
    Register(kLevelPrefix.c_str());
    DF_Level_t level{};
    EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, &level), 43u);
    // Same property GUID registered for another component only.
    Reset();
    Register(TypeNameText<int32_t>(), 0, kKey, kOtherComponent);
    int32_t v = 5;
    EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, &v), 42u);
    EXPECT_EQ(GetTypedProperty(kOtherComponent, obj.base(), kKey, &v), 0u);
    EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kKey2, &v), 42u);
}

// ---------------------------------------------------------------------------------------------
// Exact-type writes.

TEST_F(PropertyAccessTest, EmptyRegistryWritesAnswerUnknownAndTouchNothing) {
    ForEach(WriteTypes{}, [&]<class T>() {
        T value;
        std::memset(&value, 0x33, sizeof value);
        // With no entry there is no lock mark to consult, so the object's lock makes no difference
        // to the answer.
        EXPECT_EQ(SetExactProperty(kComponent, obj.base(), false, kKey, value), 42u) << Name<T>();
        EXPECT_EQ(SetExactProperty(kComponent, obj.base(), true, kKey, value), 42u) << Name<T>();
    });
    ForEach(NumericWriteTypes{}, [&]<class T>() {
        EXPECT_EQ(SetNumericProperty(kComponent, obj.base(), false, kKey, T(1)), 42u) << Name<T>();
    });
    EXPECT_EQ(SetExactProperty(kComponent, obj.base(), false, kKey, IDataFormatType_t(1)), 42u);
    EXPECT_TRUE(obj.Untouched());
}

TEST_F(PropertyAccessTest, ExactWriteStoresTheValueInItsWidth) {
    ForEach(WriteTypes{}, [&]<class T>() {
        Reset();
        // A new object per type, or bytes left by a previous, wider type would break the canary
        // check.
        Object o;
        Register<T>();
        T value;
        // Bytes C0, C1 and so on differ from the canary and from each other, so a shifted or short
        // copy shows up.
        for (size_t i = 0; i < sizeof value; ++i) reinterpret_cast<unsigned char*>(&value)[i] = uint8_t(0xC0 + i);
        ASSERT_EQ(SetExactProperty(kComponent, o.base(), false, kKey, value), 0u) << Name<T>();
        EXPECT_EQ(std::memcmp(o.member(), &value, sizeof value), 0) << Name<T>();
        EXPECT_TRUE(o.OnlyMemberTouched(sizeof value)) << Name<T>();
    });
    // An enumeration value outside the named ones, and a pointer that is never followed.
    Reset();
    Register<DF_ColorSpace_t>();
    ASSERT_EQ(SetExactProperty(kComponent, obj.base(), false, kKey, DF_ColorSpace_t(-7)), 0u);
    int32_t stored;
    std::memcpy(&stored, obj.member(), 4);
    EXPECT_EQ(stored, -7);
    Reset();
    Register<void*>();
    void* wild = reinterpret_cast<void*>(uintptr_t(0xFEDCBA9876543210ull));
    ASSERT_EQ(SetExactProperty(kComponent, obj.base(), false, kKey, wild), 0u);
    EXPECT_EQ(std::memcmp(obj.member(), &wild, 8), 0);
}

TEST_F(PropertyAccessTest, ExactWriteRefusesOtherTypesAndOtherComponents) {
    static const std::string kLevel = TypeNameText<DF_Level_t>();
    static const std::string kLonger = kLevel + "_";
    for (const char* registered : {TypeNameText<DF_Profile_t>(), kLonger.c_str(),
                                   TypeNameText<int32_t>()}) {
        Reset();
        Register(registered);
        EXPECT_EQ(SetExactProperty(kComponent, obj.base(), false, kKey, DF_Level_t(3)), 43u) << registered;
    }
    Reset();
    Register(kLevel.c_str(), 0, kKey, kOtherComponent);
    EXPECT_EQ(SetExactProperty(kComponent, obj.base(), false, kKey, DF_Level_t(3)), 42u);
    EXPECT_TRUE(obj.Untouched());
}

// The lock refuses a write only with both marks set, and before the types are compared.
TEST_F(PropertyAccessTest, LockIsCheckedBeforeTheType) {
    // The 0x80 case shows that a nonzero entry mark other than 1 counts as well.
    struct Case {
        uint8_t entryLock;
        bool objectLock;
    } cases[] = {{0, false}, {1, false}, {0, true}, {1, true}, {0x80, true}};
    for (const Case& c : cases) {
        const bool locked = c.entryLock != 0 && c.objectLock;
        SCOPED_TRACE(testing::Message() << "entry " << int(c.entryLock) << " object " << c.objectLock);
        Reset();
        Object o;
        Register(TypeNameText<int16_t>(), c.entryLock);
        // Matching exact type, refused exact type.
        EXPECT_EQ(SetExactProperty(kComponent, o.base(), c.objectLock, kKey, int16_t(9)), locked ? 46u : 0u);
        EXPECT_EQ(SetExactProperty(kComponent, o.base(), c.objectLock, kKey, DF_Level_t(9)), locked ? 46u : 43u);
        // Accepted numeric pair, refused numeric pair (double into an integer member).
        EXPECT_EQ(SetNumericProperty(kComponent, o.base(), c.objectLock, kKey, int8_t(-3)), locked ? 46u : 0u);
        EXPECT_EQ(SetNumericProperty(kComponent, o.base(), c.objectLock, kKey, 2.0), locked ? 46u : 43u);
        if (locked) {
            EXPECT_TRUE(o.Untouched());
        }
        // Reads ignore the lock.
        int16_t v = 0;
        EXPECT_EQ(GetTypedProperty(kComponent, o.base(), kKey, &v), 0u);
    }
}

// ---------------------------------------------------------------------------------------------
// Numeric writes.

constexpr int kNumericCount = 9;
// Position of T in NumericTypes, found by walking the list; -1 if T is not in it. The result
// indexes the rows and columns of kAccepts, so both must keep the order of NumericTypes.
template <class T>
constexpr int NumericIndex() {
    int i = 0, found = -1;
    ForEach(NumericTypes{}, [&]<class U>() {
        if (std::is_same_v<T, U>) found = i;
        ++i;
    });
    return found;
}
// Rows: member type; columns: value type; order u8, s8, u16, s16, u32, s32, u64, s64, double.
constexpr bool kAccepts[kNumericCount][kNumericCount] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0},  // unsigned char
    {0, 1, 0, 0, 0, 0, 0, 0, 0},  // signed char
    {1, 1, 1, 0, 0, 0, 0, 0, 0},  // unsigned short
    {1, 1, 0, 1, 0, 0, 0, 0, 0},  // short
    {1, 1, 1, 1, 1, 0, 0, 0, 0},  // unsigned long
    {1, 1, 1, 1, 0, 1, 0, 0, 0},  // long
    {1, 1, 1, 1, 1, 1, 1, 0, 0},  // unsigned __int64
    {1, 1, 1, 1, 1, 1, 0, 1, 0},  // __int64
    {1, 1, 1, 1, 1, 1, 1, 1, 1},  // double
};

// The value's type name comes first and the member's second. An integer member takes its own type
// and narrower integers of either sign, but not the other signedness at its own width: unsigned
// long takes short, not long. A double member takes all nine.
TEST(IsCompatibleNumericType, MatchesTheWideningTable) {
    ForEach(NumericTypes{}, [&]<class M>() {
        ForEach(NumericTypes{}, [&]<class V>() {
            EXPECT_EQ(IsCompatibleNumericType(TypeNameText<V>(), TypeNameText<M>()),
                      kAccepts[NumericIndex<M>()][NumericIndex<V>()])
                << Name<V>() << " into " << Name<M>();
        });
        // Members of any other type take no numeric value.
        for (const char* other : {TypeNameText<DF_Level_t>(), TypeNameText<_zmkBool>(),
                                  TypeNameText<void*>(), TypeNameText<char*>()})
            EXPECT_FALSE(IsCompatibleNumericType(TypeNameText<M>(), other)) << Name<M>();
    });
    // Equal names match even when they are not numeric. Numeric writes still cannot reach such a
    // member, because none of the value types they use has that name.
    EXPECT_TRUE(IsCompatibleNumericType(TypeNameText<DF_Level_t>(), TypeNameText<DF_Level_t>()));
}

// Picks values at the edges where conversions go wrong: sign changes, type limits, and for 64-bit
// integers the neighbourhood of 2^53, above which a double can no longer hold every integer.
template <class V>
std::vector<V> Samples() {
    using L = std::numeric_limits<V>;
    if constexpr (std::is_same_v<V, double>) {
        double snan, negZero = -0.0;
        const uint64_t bits = 0x7FF4000000000001ull;
        std::memcpy(&snan, &bits, 8);
        return {0.0, negZero, 1.5, -1e300, L::infinity(), -L::infinity(), snan, L::denorm_min()};
    } else if constexpr (std::is_same_v<V, int64_t>) {
        const int64_t p53 = int64_t(1) << 53;
        return {0, -1, 1, L::min(), L::max(), p53 + 1, p53 + 3, -(p53 + 3), p53 + 5, -(p53 + 1)};
    } else if constexpr (std::is_same_v<V, uint64_t>) {
        const uint64_t p63 = uint64_t(1) << 63;
        // 2^63 + 1024 lies exactly halfway between two doubles and 2^63 + 1025 just above, so the
        // pair tells a tie from a round-up.
        return {0, 1, L::max(), p63 + 1, p63 + 1024 + 1, p63 + 1024, (uint64_t(1) << 53) + 3, p63 - 1};
    } else {
        return {V(0), V(1), V(-1), L::min(), L::max(), V(L::max() / 3)};
    }
}

// Expected member bytes, written from the conversion rules: integers widen by the value's
// mathematical value modulo 2^width; doubles come from the value's exact extended-precision
// form rounded once.
template <class M, class V>
std::array<unsigned char, 8> Expected(V v) {
    std::array<unsigned char, 8> out{};
    // Tested before the double case: a double stored in a double member must keep its bits, while
    // the trip through long double would alter a signalling NaN.
    if constexpr (std::is_same_v<M, V>) {
        std::memcpy(out.data(), &v, sizeof v);
    } else if constexpr (std::is_same_v<M, double>) {
        // Relies on a long double with at least 64 bits of precision, as in the x86 extended
        // format, so a 64-bit integer converts exactly and the cast to double is the one rounding.
        const long double exact = static_cast<long double>(v);
        const double d = static_cast<double>(exact);
        std::memcpy(out.data(), &d, 8);
    } else {
        // Widening to 128 bits keeps the sign, and the unsigned cast then gives two's complement.
        // A signed char of -1 for an unsigned short member ends as bytes FF FF, which is 65535.
        // The bytes are laid out lowest first, as a little-endian machine stores them.
        const __int128 x = std::is_signed_v<V> ? __int128(int64_t(v)) : __int128(uint64_t(v));
        const unsigned __int128 u = static_cast<unsigned __int128>(x);
        for (size_t i = 0; i < sizeof(M); ++i) out[i] = uint8_t(u >> (8 * i));
    }
    return out;
}

TEST_F(PropertyAccessTest, NumericWriteConversionTable) {
    int stored = 0, refused = 0;
    ForEach(NumericTypes{}, [&]<class M>() {
        Reset();
        Register<M>();
        // IsCompatibleNumericType lets a one-byte member take its own type, but SetNumericProperty
        // still answers 43 there, which is why a size test is added to the table's answer.
        ForEach(NumericWriteTypes{}, [&]<class V>() {
            // A signed char or unsigned char member is never written, not even by its own type.
            const bool accepted = kAccepts[NumericIndex<M>()][NumericIndex<V>()] && sizeof(M) > 1;
            for (V v : Samples<V>()) {
                Object o;
                const CodecResult r = SetNumericProperty(kComponent, o.base(), false, kKey, v);
                SCOPED_TRACE(testing::Message() << Name<V>() << " " << +v << " into " << Name<M>());
                if (!accepted) {
                    EXPECT_EQ(r, 43u);
                    EXPECT_TRUE(o.Untouched());
                    ++refused;
                    continue;
                }
                ASSERT_EQ(r, 0u);
                const auto want = Expected<M>(v);
                EXPECT_EQ(std::memcmp(o.member(), want.data(), sizeof(M)), 0);
                EXPECT_TRUE(o.OnlyMemberTouched(sizeof(M)));
                ++stored;
            }
        });
    });
    // Guards against empty type lists or sample sets, with which the loops would pass without
    // testing anything.
    EXPECT_GT(stored, 100);
    EXPECT_GT(refused, 100);
}

template <class M, class V>
M WriteAndRead(V v) {
    // Clears the registry itself, since each call registers kKey again, often with another member
    // type. The checks use EXPECT because gtest's ASSERT macros need a function returning void.
    property_registry_seam::Clear();
    PropertyEntry e{};
    e.typeName = TypeNameText<M>();
    e.memberOffset = kAt;
    EXPECT_TRUE(property_registry_seam::Insert(PropertyKey{kComponent, kKey}, e));
    Object o;
    EXPECT_EQ(SetNumericProperty(kComponent, o.base(), false, kKey, v), 0u);
    M m;
    std::memcpy(&m, o.member(), sizeof m);
    return m;
}

TEST_F(PropertyAccessTest, NumericWriteNamedValues) {
    // Sign extension followed by wrapping: -1 becomes 2^32 - 1, and the -128 written to an
    // unsigned short below becomes 65536 - 128 = 65408.
    EXPECT_EQ(WriteAndRead<uint32_t>(int16_t(-1)), 4294967295u);
    EXPECT_EQ(WriteAndRead<uint16_t>(int8_t(-1)), 65535u);
    EXPECT_EQ(WriteAndRead<uint64_t>(int32_t(-1)), 18446744073709551615ull);
    EXPECT_EQ(WriteAndRead<uint16_t>(int8_t(-128)), 65408u);
    EXPECT_EQ(WriteAndRead<int16_t>(int8_t(-128)), -128);
    EXPECT_EQ(WriteAndRead<int16_t>(uint8_t(255)), 255);
    EXPECT_EQ(WriteAndRead<int64_t>(uint8_t(200)), 200);
    const double p64 = 18446744073709551616.0, p63 = 9223372036854775808.0, p53 = 9007199254740992.0;
    EXPECT_EQ(WriteAndRead<double>(uint64_t(0xFFFFFFFFFFFFFFFFull)), p64);
    EXPECT_EQ(WriteAndRead<double>((uint64_t(1) << 63) + 1), p63);
    // Above 2^63 doubles are 2048 apart, and 1025 is past the midpoint, so the value rounds up.
    // Converting as a signed number and adding 2^64 afterwards would round twice: first to 2^63 +
    // 1024, then, as a tie, down to 2^63.
    EXPECT_EQ(WriteAndRead<double>((uint64_t(1) << 63) + 1025), p63 + 2048);  // one rounding only
    EXPECT_EQ(WriteAndRead<double>((int64_t(1) << 53) + 1), p53);
    // Doubles are 2 apart here, so 2^53 + 3 is a tie between +2 and +4 and goes to the even
    // neighbour, +4. The value before it, 2^53 + 1, is a tie that goes down to 2^53.
    EXPECT_EQ(WriteAndRead<double>((int64_t(1) << 53) + 3), p53 + 4);
    EXPECT_EQ(WriteAndRead<double>(-((int64_t(1) << 53) + 3)), -(p53 + 4));
    EXPECT_EQ(WriteAndRead<double>(int32_t(-2147483647 - 1)), -2147483648.0);
    // -0.0 == 0.0 holds, so the sign bit needs its own check.
    const double negZero = WriteAndRead<double>(-0.0);
    EXPECT_TRUE(negZero == 0.0 && std::signbit(negZero));
}

TEST_F(PropertyAccessTest, NumericWriteRefusesNonNumericMembers) {
    for (const char* member : {TypeNameText<DF_Level_t>(), TypeNameText<_zmkBool>(),
                               TypeNameText<void*>(), TypeNameText<char*>()}) {
        ForEach(NumericWriteTypes{}, [&]<class V>() {
            Reset();
            Register(member);
            EXPECT_EQ(SetNumericProperty(kComponent, obj.base(), false, kKey, V(1)), 43u)
                << Name<V>() << " into " << member;
        });
    }
    EXPECT_TRUE(obj.Untouched());
}

// ---------------------------------------------------------------------------------------------
// Text read and write.

class TextPropertyTest : public PropertyAccessTest {
protected:
    // The char* name stands for characters stored in the member itself, up to 256 bytes, and not
    // for a pointer.
    void RegisterText(uint8_t lock = 0) { Register(TypeNameText<char*>(), lock); }
    void Put(const char* text) { std::memcpy(obj.member(), text, std::strlen(text) + 1); }
    // size goes in as the buffer's capacity and comes back as the text length without the zero; a
    // read refused with 42 or 45 leaves it as it was.
    CodecResult Read(char* buffer, uint32_t* size, const GUID& key = kKey) {
        return GetTextProperty(kComponent, obj.base(), key, buffer, size);
    }
    // size counts the zero, so "abc" goes with 4.
    CodecResult Write(const char* text, uint32_t size, bool locked = false, const GUID& key = kKey) {
        return SetTextProperty(kComponent, obj.base(), locked, key, text, size);
    }
};

// The key lookup comes before the pointer, size and lock checks, so each bad argument still gives
// 42 here.
TEST_F(TextPropertyTest, EmptyRegistryAnswersUnknownEvenForBadArguments) {
    char buffer[8] = "keep";
    uint32_t size = 8;
    EXPECT_EQ(Read(buffer, &size), 42u);
    EXPECT_EQ(Read(nullptr, &size), 42u);
    EXPECT_EQ(Read(buffer, nullptr), 42u);
    EXPECT_EQ(Read(nullptr, nullptr), 42u);
    EXPECT_EQ(Write("abc", 4), 42u);
    EXPECT_EQ(Write("abc", 0), 42u);
    EXPECT_EQ(Write(nullptr, 10), 42u);
    EXPECT_EQ(Write("abc", 1000, true), 42u);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(obj.Untouched());
}

TEST_F(TextPropertyTest, ReadNeedsRoomForTheTextAndItsZero) {
    RegisterText();
    Put("0123456789");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    // Ten characters need eleven bytes. A buffer one byte short gets 45 and nothing is written,
    // not even a cut text.
    uint32_t size = 10;
    EXPECT_EQ(Read(buffer, &size), 45u);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(buffer[0], '#');
    size = 0;
    EXPECT_EQ(Read(buffer, &size), 45u);
    EXPECT_EQ(size, 0u);
    size = 11;
    ASSERT_EQ(Read(buffer, &size), 0u);
    EXPECT_EQ(size, 10u);
    EXPECT_STREQ(buffer, "0123456789");
    EXPECT_EQ(buffer[11], '#');  // nothing beyond the zero
    // Registered key: the pointers are checked after the lookup.
    size = 11;
    EXPECT_EQ(Read(nullptr, &size), 1u);
    EXPECT_EQ(Read(buffer, nullptr), 1u);
    EXPECT_EQ(Read(buffer, &size, kKey2), 42u);
    // An empty text needs one byte.
    Put("");
    size = 1;
    ASSERT_EQ(Read(buffer, &size), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(TextPropertyTest, ReadOfAnUnterminatedMemberStopsAtItsLastByte) {
    RegisterText();
    // The read treats the member's 256th byte as the end of the text and returns 255 characters
    // plus a zero. A scan for the zero alone would run on into the canaries.
    std::memset(obj.member(), 'x', 256);  // no zero inside the member; canaries follow
    char buffer[400];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(Read(buffer, &size), 0u);
    EXPECT_EQ(size, 255u);
    EXPECT_EQ(std::string(buffer), std::string(255, 'x'));
}

TEST_F(TextPropertyTest, WriteSizeChecksAndCut) {
    RegisterText();
    const std::string long300(300, 'q');
    // The null rows show the order of the checks: too large (44) first, then zero (45), then the
    // pointer (1). So null with size 300 gives 44 and null with size 10 gives 1.
    struct Case {
        const char* text;
        uint32_t size;
        CodecResult result;
    } refused[] = {{"abc", 257, 44u}, {"abc", 0, 45u}, {nullptr, 10, 1u},
                   {nullptr, 0, 45u},  {nullptr, 300, 44u}, {"abc", 0xFFFFFFFFu, 44u}};
    for (const Case& c : refused) {
        EXPECT_EQ(Write(c.text, c.size), c.result) << c.size;
        EXPECT_TRUE(obj.Untouched()) << c.size;
    }
    // At most size - 1 characters are copied and a zero is put after them, so 300 characters with
    // size 256 are cut to 255 and the write still succeeds.
    ASSERT_EQ(Write(long300.c_str(), 256), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(obj.member())), std::string(255, 'q'));
    EXPECT_TRUE(obj.OnlyMemberTouched(256));
    ASSERT_EQ(Write("hello", 6), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(obj.member()), "hello");
    ASSERT_EQ(Write("", 1), 0u);
    EXPECT_EQ(obj.member()[0], '\0');
    // The text is read only inside the caller's size: five bytes, no zero among them.
    const char unterminated[5] = {'a', 'b', 'c', 'd', 'e'};
    ASSERT_EQ(Write(unterminated, 5), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(obj.member()), "abcd");
    char buffer[8];
    uint32_t size = 8;
    ASSERT_EQ(Read(buffer, &size), 0u);
    EXPECT_STREQ(buffer, "abcd");
}

TEST_F(TextPropertyTest, LockComesBeforeTheSizeChecks) {
    RegisterText(1);
    // Unlocked, these four calls would give 0, 45, 1 and 44 in turn.
    EXPECT_EQ(Write("abc", 4, true), 46u);
    EXPECT_EQ(Write("abc", 0, true), 46u);
    EXPECT_EQ(Write(nullptr, 10, true), 46u);
    EXPECT_EQ(Write("abc", 300, true), 46u);
    EXPECT_TRUE(obj.Untouched());
    // Entry mark alone: the write goes on.
    EXPECT_EQ(Write("abc", 0, false), 45u);
    EXPECT_EQ(Write("abc", 4, false), 0u);
    Reset();
    RegisterText(0);  // object mark alone
    EXPECT_EQ(Write("abc", 0, true), 45u);
    EXPECT_EQ(Write("xyz", 4, true), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(obj.member()), "xyz");
}

TEST_F(TextPropertyTest, OtherMemberTypeIsUnknownToTextAccess) {
    Register<int32_t>();
    char buffer[8] = "keep";
    uint32_t size = 8;
    // The text accessors do not report 43: a member of another type looks to them like a missing
    // key.
    EXPECT_EQ(Read(buffer, &size), 42u);
    EXPECT_EQ(Write("abc", 4), 42u);
    EXPECT_TRUE(obj.Untouched());
    // ...where the fixed-width accessors tell the type mismatch apart.
    DF_Level_t level{};
    EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, &level), 43u);
    // And a text member is no fixed-width member.
    Reset();
    RegisterText();
    void* p = nullptr;
    // Both names are pointer types, yet they differ as text, and a text member holds characters
    // that must not be read as a pointer.
    EXPECT_EQ(GetTypedProperty(kComponent, obj.base(), kKey, &p), 43u);
    EXPECT_EQ(SetExactProperty(kComponent, obj.base(), false, kKey, p), 43u);
}

// ---------------------------------------------------------------------------------------------
// The accessors as members of CQVCodec: keyed by the object's component UID, offsets counted
// from its CQVCodec part, writes locked by its property lock.

class TestCodec final : public CQVCodec {
public:
    explicit TestCodec(const GUID& component) : CQVCodec(nullptr) { componentId_ = component; }
    // Measures from the CQVCodec part, as the registry expects, and not from the start of
    // TestCodec. It runs on a live object because offsetof is not guaranteed for a class with
    // virtual functions.
    template <class M>
    uint64_t OffsetOf(const M* member) const {
        return uint64_t(reinterpret_cast<const char*>(member) -
                        reinterpret_cast<const char*>(static_cast<const CQVCodec*>(this)));
    }

    CodecResult EncodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) override { return 3; }
    CodecResult DecodeFrame(HostBufferDescriptor*, HostBufferDescriptor*) override { return 3; }
    CodecResult TranslateEncodeParameters(HostDataFormat*, HostDataFormat*) override { return 3; }
    CodecResult TranslateDecodeParameters(HostDataFormat*, HostDataFormat*) override { return 3; }
    CodecResult ConfigureCodec() override { return 3; }
    CodecResult GetCapabilityTables(CapabilityTables*) override { return 3; }
    CodecResult TranslateInsertMetaDataParameters(HostDataFormat*, HostDataFormat*) override { return 3; }
    CodecResult TranslateExtractMetaDataParameters(HostDataFormat*, HostDataFormat*) override { return 3; }
    CodecResult InsertMetaData(HostBufferDescriptor*, HostBufferDescriptor*) override { return 3; }
    CodecResult ExtractMetaData(HostBufferDescriptor*, HostBufferDescriptor*) override { return 3; }
    CodecResult VerifyCDF(HostDataFormat*) override { return 3; }
    CodecResult EncodeFrameDescriptors(HostBufferDescriptor*) override { return 3; }
    CodecResult GetCodecInfo(GUID*) override { return 3; }

    // The starting values are nonzero so that a read or an untouched member can be told from
    // zeroed memory. name has the full 256 bytes, since a text write may fill that many.
    int64_t count = 7;
    DF_Level_t level = DF_Level_t(2);
    char name[256] = "codec";
};

TEST_F(PropertyAccessTest, CodecMembersThroughTheCodecBase) {
    TestCodec codec(kComponent);
    TestCodec other(kOtherComponent);
    const GUID kCount = kKey, kLevel = kKey2, kName = MakeGuid("{6A1F3C2B-0D4E-4F51-9A8B-7C6D5E4F3A23}");
    Register(TypeNameText<int64_t>(), 1, kCount, kComponent, codec.OffsetOf(&codec.count));
    Register(TypeNameText<DF_Level_t>(), 0, kLevel, kComponent, codec.OffsetOf(&codec.level));
    Register(TypeNameText<char*>(), 1, kName, kComponent, codec.OffsetOf(codec.name));

    int64_t count = 0;
    ASSERT_EQ(codec.GetProperty(kCount, &count), 0u);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(codec.SetNumericProperty(kCount, int16_t(-2)), 0u);
    EXPECT_EQ(codec.count, -2);
    EXPECT_EQ(codec.SetNumericProperty(kCount, uint64_t(1)), 43u);
    EXPECT_EQ(codec.SetProperty(kLevel, DF_Level_t(5)), 0u);
    EXPECT_EQ(codec.level, DF_Level_t(5));
    EXPECT_EQ(codec.SetProperty(kName, "renamed", 8), 0u);
    char buffer[16];
    uint32_t size = sizeof buffer;
    ASSERT_EQ(codec.GetProperty(kName, buffer, &size), 0u);
    EXPECT_STREQ(buffer, "renamed");
    EXPECT_EQ(size, 7u);

    // The object's property lock blocks the entries marked lockable; reads go on.
    codec.SetPropertyLock();
    EXPECT_EQ(codec.SetNumericProperty(kCount, int8_t(1)), 46u);
    EXPECT_EQ(codec.SetProperty(kCount, int64_t(1)), 46u);
    EXPECT_EQ(codec.SetProperty(kName, "x", 2), 46u);
    // This entry was registered with lock mark 0, so the object's lock does not stop the write.
    EXPECT_EQ(codec.SetProperty(kLevel, DF_Level_t(6)), 0u);
    ASSERT_EQ(codec.GetProperty(kCount, &count), 0u);
    EXPECT_EQ(count, -2);
    codec.ClearPropertyLock();
    EXPECT_EQ(codec.SetProperty(kCount, int64_t(11)), 0u);
    EXPECT_EQ(codec.count, 11);

    // Another component's object does not see these entries.
    EXPECT_EQ(other.GetProperty(kCount, &count), 42u);
    EXPECT_EQ(other.SetProperty(kLevel, DF_Level_t(1)), 42u);
    EXPECT_EQ(other.GetProperty(kName, buffer, &size), 42u);
    // Same class and same offsets as codec, so the unchanged defaults show that no write meant for
    // one object reached the other.
    EXPECT_EQ(other.count, 7);
    EXPECT_EQ(other.level, DF_Level_t(2));
    EXPECT_STREQ(other.name, "codec");
}

}  // namespace

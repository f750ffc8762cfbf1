// Key order, lookup and lifetime of the property registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "component/properties/property_registry.h"
#include "component/properties/property_registry_seam.h"

namespace {

GUID Guid(uint32_t d1, uint16_t d2, uint16_t d3, std::initializer_list<uint8_t> d4) {
    GUID g{d1, d2, d3, {}};
    std::copy(d4.begin(), d4.end(), g.Data4);
    return g;
}

PropertyKey Key(const GUID& component, const GUID& property) { return PropertyKey{component, property}; }

PropertyEntry Entry(uint64_t offset) {
    PropertyEntry e{};
    e.typeName = "t";
    e.memberOffset = offset;
    return e;
}

// Reference order written from the rule: five unsigned numbers per GUID, Data4 as two
// little-endian words (highest-numbered byte most significant).
std::vector<uint64_t> Numbers(const PropertyKey& k) {
    std::vector<uint64_t> out;
    for (const GUID* g : {&k.componentId, &k.propertyId}) {
        out.push_back(g->Data1);
        out.push_back(g->Data2);
        out.push_back(g->Data3);
        for (int half = 0; half < 2; ++half) {
            uint64_t w = 0;
            for (int b = 3; b >= 0; --b) w = w * 256 + g->Data4[half * 4 + b];
            out.push_back(w);
        }
    }
    return out;
}

class PropertyRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(property_registry_seam::Exists());
        property_registry_seam::Clear();
    }
    void TearDown() override { property_registry_seam::Clear(); }
};

TEST(PropertyKeyOrder, CasesWhereByteOrderWouldDiffer) {
    const GUID c = Guid(0x01B80E11, 0xF9D5, 0x4D3E, {0x90, 0x9D, 0xDE, 0xDA, 0x91, 0xB3, 0x61, 0xA2});
    const GUID p = Guid(0x11111111, 0x2222, 0x3333, {});
    // Data1 is unsigned.
    const GUID low = Guid(0x7FFFFFFF, 0, 0, {});
    const GUID high = Guid(0x80000000, 0, 0, {});
    EXPECT_TRUE(PropertyKeyLess(Key(low, p), Key(high, p)));
    EXPECT_FALSE(PropertyKeyLess(Key(high, p), Key(low, p)));
    // Data4 bytes 01 00.. against 00 01..: words 1 and 256.
    const GUID a = Guid(5, 6, 7, {0x01, 0, 0, 0, 0, 0, 0, 0});
    const GUID b = Guid(5, 6, 7, {0x00, 0x01, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(PropertyKeyLess(Key(c, a), Key(c, b)));
    EXPECT_FALSE(PropertyKeyLess(Key(c, b), Key(c, a)));
    EXPECT_GT(std::memcmp(&a, &b, sizeof a), 0);  // the byte order says the opposite
    // Byte 3 = 01 against byte 0 = FF: the second is less.
    const GUID d = Guid(5, 6, 7, {0, 0, 0, 0x01, 0, 0, 0, 0});
    const GUID e = Guid(5, 6, 7, {0xFF, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(PropertyKeyLess(Key(c, e), Key(c, d)));
    EXPECT_FALSE(PropertyKeyLess(Key(c, d), Key(c, e)));
    // The second half of Data4 decides only after the first, again highest byte first.
    const GUID f = Guid(5, 6, 7, {0, 0, 0, 0, 0, 0, 0, 0x01});
    const GUID g = Guid(5, 6, 7, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x00});
    EXPECT_TRUE(PropertyKeyLess(Key(c, g), Key(c, f)));
    // Data2 and Data3 as unsigned 16-bit numbers.
    EXPECT_TRUE(PropertyKeyLess(Key(c, Guid(5, 0x7FFF, 0, {})), Key(c, Guid(5, 0x8000, 0, {}))));
    EXPECT_TRUE(PropertyKeyLess(Key(c, Guid(5, 1, 0x7FFF, {})), Key(c, Guid(5, 1, 0x8000, {}))));
    // The component UID decides whatever the property GUIDs are.
    const GUID maxGuid = Guid(0xFFFFFFFF, 0xFFFF, 0xFFFF, {255, 255, 255, 255, 255, 255, 255, 255});
    EXPECT_TRUE(PropertyKeyLess(Key(low, maxGuid), Key(high, kNullGuid)));
    EXPECT_FALSE(PropertyKeyLess(Key(high, kNullGuid), Key(low, maxGuid)));
    // Equal keys: neither is less.
    EXPECT_FALSE(PropertyKeyLess(Key(c, a), Key(c, a)));
}

TEST(PropertyKeyOrder, MatchesReferenceOrderOnRandomKeys) {
    std::mt19937 rng(1234);
    auto randomGuid = [&] {
        GUID g{};
        // Few distinct values per field, so that ties reach the later fields.
        g.Data1 = rng() % 2 ? 0x80000000u : 0x7FFFFFFFu;
        g.Data2 = uint16_t(rng() % 2 ? 0x8000 : 0x0001);
        g.Data3 = uint16_t(rng() % 2);
        for (auto& byte : g.Data4) byte = uint8_t(rng() % 3 == 0 ? 0xFF : rng() % 2);
        return g;
    };
    for (int i = 0; i < 4000; ++i) {
        PropertyKey x{randomGuid(), randomGuid()}, y{randomGuid(), randomGuid()};
        if (i % 4 == 0) y.componentId = x.componentId;
        const auto nx = Numbers(x), ny = Numbers(y);
        ASSERT_EQ(PropertyKeyLess(x, y), nx < ny) << i;
        ASSERT_EQ(PropertyKeyLess(y, x), ny < nx) << i;
    }
}

TEST_F(PropertyRegistryTest, ShippedRegistryIsEmptyAndFindsNothing) {
    // Created empty at load; nothing but this seam ever inserts.
    EXPECT_EQ(property_registry_seam::Count(), 0u);
    EXPECT_FALSE(PropertyRegistryFind(PropertyKey{}).has_value());
    const GUID dv = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");
    EXPECT_FALSE(PropertyRegistryFind(Key(dv, MakeGuid("{C4D47A33-D369-4D5B-A79C-95D13D927A82}"))));
}

TEST_F(PropertyRegistryTest, FindsExactKeysOnlyAndKeepsComponentsApart) {
    const GUID c1 = Guid(1, 0, 0, {}), c2 = Guid(2, 0, 0, {});
    const GUID a = Guid(5, 6, 7, {0x01, 0, 0, 0, 0, 0, 0, 0});
    const GUID b = Guid(5, 6, 7, {0x00, 0x01, 0, 0, 0, 0, 0, 0});
    const GUID between = Guid(5, 6, 7, {0x02, 0, 0, 0, 0, 0, 0, 0});  // word 2: between a and b
    PropertyEntry e1 = Entry(8);
    e1.lockFlag = 1;
    e1.reserved[0] = 11;
    e1.reserved[3] = 44;
    ASSERT_TRUE(property_registry_seam::Insert(Key(c1, a), e1));
    ASSERT_TRUE(property_registry_seam::Insert(Key(c1, b), Entry(16)));
    ASSERT_TRUE(property_registry_seam::Insert(Key(c2, a), Entry(24)));
    EXPECT_FALSE(property_registry_seam::Insert(Key(c1, a), Entry(99)));  // once per key
    EXPECT_EQ(property_registry_seam::Count(), 3u);

    auto found = PropertyRegistryFind(Key(c1, a));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->memberOffset, 8u);
    EXPECT_EQ(found->lockFlag, 1);
    EXPECT_EQ(found->reserved[0], 11u);
    EXPECT_EQ(found->reserved[3], 44u);
    ASSERT_TRUE(PropertyRegistryFind(Key(c1, b)));
    EXPECT_EQ(PropertyRegistryFind(Key(c1, b))->memberOffset, 16u);
    ASSERT_TRUE(PropertyRegistryFind(Key(c2, a)));
    EXPECT_EQ(PropertyRegistryFind(Key(c2, a))->memberOffset, 24u);
    // Same property under a third component, a key between two entries, past the end.
    EXPECT_FALSE(PropertyRegistryFind(Key(Guid(3, 0, 0, {}), a)));
    EXPECT_FALSE(PropertyRegistryFind(Key(c2, b)));
    EXPECT_FALSE(PropertyRegistryFind(Key(c1, between)));
    EXPECT_FALSE(PropertyRegistryFind(Key(Guid(0xFFFFFFFF, 0, 0, {}), a)));
    EXPECT_FALSE(PropertyRegistryFind(PropertyKey{}));
}

TEST_F(PropertyRegistryTest, TeardownLeavesNoStorageAndInitCreatesItEmptyAgain) {
    const PropertyKey k = Key(Guid(1, 0, 0, {}), Guid(2, 0, 0, {}));
    ASSERT_TRUE(property_registry_seam::Insert(k, Entry(0)));
    PropertyRegistryInit();  // already there: keeps what it has
    EXPECT_EQ(property_registry_seam::Count(), 1u);
    PropertyRegistryTeardown();
    EXPECT_FALSE(property_registry_seam::Exists());
    EXPECT_EQ(property_registry_seam::Count(), 0u);
    EXPECT_FALSE(PropertyRegistryFind(k));          // a lookup after teardown is harmless
    EXPECT_FALSE(property_registry_seam::Insert(k, Entry(0)));
    PropertyRegistryTeardown();                     // twice is harmless
    PropertyRegistryInit();
    ASSERT_TRUE(property_registry_seam::Exists());
    EXPECT_EQ(property_registry_seam::Count(), 0u);
    EXPECT_FALSE(PropertyRegistryFind(k));
}

}  // namespace

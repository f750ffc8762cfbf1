// The DV component's typed slots as the host reaches them through the loaded module: with the
// module's empty property registry, every generic read answers 1 or 42 and every generic write
// answers 42, and none of them changes the component.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "component/properties/property_registry_seam.h"
#include "host/host_objects.h"
#include "host/loader.h"
#include "tests/support/property_type_lists.h"

namespace {

using namespace property_test;

using zmkhost::CreateHost;
using zmkhost::HostPtr;

constexpr GUID kImplClass = MakeGuid("{12AC297A-6B73-4370-996A-F8E47057569A}");
// Not used to create the codec: it serves as one of the generic keys and as the component half of
// the registry key in the last test.
constexpr GUID kComponentId = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");
// The component's own parameter keys (two unsigned long, two unsigned short).
constexpr GUID kParameterKeys[4] = {
    MakeGuid("{C4D47A33-D369-4D5B-A79C-95D13D927A82}"), MakeGuid("{174C05E3-9072-45F6-974C-80ECEF815A5C}"),
    MakeGuid("{5DDB94CE-6987-43C3-A2E9-52435A0618F0}"), MakeGuid("{9D9F7D11-6160-4CFF-894D-BCC65DD7877D}")};

// Ten keys: six fixed ones, from the null GUID to all ones, then the four parameter keys. The
// latter are included because a generic slot must treat them like any other key, even though other
// slots recognise them.
std::vector<GUID> Keys() {
    std::vector<GUID> keys{kNullGuid, kComponentId, kImplClass, IID_ICodec,
                           MakeGuid("{37842E6C-2E9C-4816-AF7E-5CD16E0C51CD}"),
                           MakeGuid("{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}")};
    keys.insert(keys.end(), std::begin(kParameterKeys), std::end(kParameterKeys));
    return keys;
}

// Each test gets a freshly loaded module and one codec. A failed ASSERT in SetUp skips the test
// body, so the tests use codec without checking it for null.
class PropertyModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(loader.Load(DV_MODULE_PATH, host->Unknown()), kZmkOk) << loader.LastError();
        ASSERT_EQ(loader.CreateInstance(kImplClass, IID_ICodec, reinterpret_cast<void**>(&codec)), kZmkOk);
        ASSERT_NE(codec, nullptr);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, so codec may still be null. The expected count of
        // 0 shows that no call in the test left a reference behind.
        if (codec) {
            EXPECT_EQ(codec->Release(), 0u);
        }
        codec = nullptr;
        // Unloading has to follow the Release above, because the codec's code lives in the module.
        EXPECT_EQ(loader.Unload(), kZmkOk);
        property_registry_seam::Clear();
    }

    // What the four parameter slots answer, results and values (they are the lead's; the
    // generic slots must leave them as they are).
    std::vector<uint32_t> ParameterState() {
        std::vector<uint32_t> out;
        for (const GUID& k : kParameterKeys) {
            // The start values are fixed so that a slot which leaves its output alone gives the
            // same number in both snapshots. Each key adds four numbers, result and value for each
            // width, so the vector holds 16.
            uint32_t l = 0xDEAD0000u;
            uint16_t s = 0xBEEF;
            out.push_back(codec->GetProperty(k, &l));
            out.push_back(l);
            out.push_back(codec->GetProperty(k, &s));
            out.push_back(s);
        }
        return out;
    }

    // Declared before the loader, so it is destroyed after it.
    HostPtr host = CreateHost();
    zmkhost::ModuleLoader loader;
    ICodec* codec = nullptr;
};

TEST_F(PropertyModuleTest, GenericReadsAnswerNullPointerOrUnknownProperty) {
    const auto keys = Keys();
    ForEach(ReadTypes{}, [&]<class T>() {
        // Leaves only the call for this type; parameter slots answer differently and are not
        // checked here.
        if (DVTypedSlotRoute(SlotInfo<T>().readSlot) != TypedSlotRoute::GenericRead) return;
        for (const GUID& key : keys) {
            SCOPED_TRACE(testing::Message() << "slot " << SlotInfo<T>().readSlot << " " << GuidToString(key));
            // The null pointer decides before the key does: the answer is 1 for every key, where a
            // valid pointer gives 42.
            EXPECT_EQ(codec->GetProperty(key, static_cast<T*>(nullptr)), 1u);
            T value;
            // A byte pattern works for any T without needing its operator==, and shows even a
            // partial write.
            std::memset(&value, 0x5A, sizeof value);
            EXPECT_EQ(codec->GetProperty(key, &value), 42u);
            for (size_t i = 0; i < sizeof value; ++i)
                EXPECT_EQ(reinterpret_cast<unsigned char*>(&value)[i], 0x5A);
        }
    });
}

TEST_F(PropertyModuleTest, TextReadAnswersUnknownEvenWithoutBuffer) {
    for (const GUID& key : Keys()) {
        char buffer[16] = "keep";
        uint32_t size = sizeof buffer;
        EXPECT_EQ(codec->GetProperty(key, buffer, &size), 42u) << GuidToString(key);
        // Unlike the typed reads, a missing buffer or size does not change the answer to 1.
        EXPECT_EQ(codec->GetProperty(key, static_cast<char*>(nullptr), &size), 42u);
        EXPECT_EQ(codec->GetProperty(key, buffer, nullptr), 42u);
        EXPECT_EQ(codec->GetProperty(key, static_cast<char*>(nullptr), nullptr), 42u);
        EXPECT_STREQ(buffer, "keep");
        EXPECT_EQ(size, sizeof buffer);
    }
}

TEST_F(PropertyModuleTest, GenericWritesAnswerUnknownAndChangeNothing) {
    const std::vector<uint32_t> before = ParameterState();
    // The second ParameterState call runs before this is compared, so the parameter reads must not
    // log either.
    const size_t logBefore = host->SharedState()->Log().size();
    auto* dv = static_cast<IQVZedraDVCodec*>(codec);
    for (const GUID& key : Keys()) {
        SCOPED_TRACE(GuidToString(key));
        ForEach(WriteTypes{}, [&]<class T>() {
            // Keys() contains the parameter keys, so these slots could accept a write. Any other
            // route must answer 42.
            if (DVTypedSlotRoute(SlotInfo<T>().writeSlot) == TypedSlotRoute::ParameterKey) return;
            T value;
            // Nonzero bytes, so a uint32_t becomes 0x01010101.
            std::memset(&value, 0x01, sizeof value);
            EXPECT_EQ(codec->SetProperty(key, value), 42u) << "slot " << SlotInfo<T>().writeSlot;
        });
        // Length 5 counts the terminator. The later calls pass zero, a null text and a length far
        // beyond the literal: the answer must not depend on the text or its length.
        EXPECT_EQ(codec->SetProperty(key, "text", 5), 42u);
        EXPECT_EQ(codec->SetProperty(key, "text", 0), 42u);
        EXPECT_EQ(codec->SetProperty(key, static_cast<const char*>(nullptr), 10), 42u);
        EXPECT_EQ(codec->SetProperty(key, "text", 1000), 42u);
        EXPECT_EQ(dv->SetProperty(key, IDataFormatType_t(1)), 42u);  // slot 93
    }
    EXPECT_EQ(ParameterState(), before);
    EXPECT_EQ(host->SharedState()->Log().size(), logBefore);  // typed slots log nothing
    // The component still hands out its ten formats.
    HostDataFormat* df = nullptr;
    // The bound of 20 ends the loop if the list never does; the count would then be 20 and fail
    // the check.
    int formats = 0;
    while (codec->CreateCDFList(&df) == 0 && formats < 20) ++formats;
    EXPECT_EQ(formats, 10);
    if (df) df->Release();
}

TEST_F(PropertyModuleTest, TestEntriesNeverReachTheModule) {
    // An entry in this process's own registry, under the DV component's UID: the module's
    // registry is its own and stays empty.
    static const char* const kLongName = TypeNameText<int32_t>();
    PropertyEntry e{};
    e.typeName = kLongName;
    e.memberOffset = 0;
    const GUID key = MakeGuid("{6A1F3C2B-0D4E-4F51-9A8B-7C6D5E4F3A21}");
    // Without a stored entry the 42s below would prove nothing, hence ASSERT.
    ASSERT_TRUE(property_registry_seam::Insert(PropertyKey{kComponentId, key}, e));
    int32_t v = 3;
    EXPECT_EQ(codec->GetProperty(key, &v), 42u);
    EXPECT_EQ(codec->SetProperty(key, int32_t(4)), 42u);
    EXPECT_EQ(v, 3);
}

}  // namespace

// The compressed-format list, walked through the module as the host walks it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "component/compression_capabilities.h"
#include "host/host_objects.h"
#include "host/loader.h"

namespace {

using zmkhost::CreateHost;
using zmkhost::HostDataFormatObject;
using zmkhost::HostPtr;

// The class the loader instantiates. The component id below is a different identity, which every
// listed format reports as both its encoder and its decoder.
constexpr GUID kImplClass = MakeGuid("{12AC297A-6B73-4370-996A-F8E47057569A}");
constexpr GUID kComponentId = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");

// Loads the module and creates one codec for a test. The host is declared before the loader, so it
// is still alive when the loader is destroyed. A failure in the constructor does not end the test,
// and codec may then stay null.
struct Loaded {
    HostPtr host = CreateHost();
    zmkhost::ModuleLoader loader;
    ICodec* codec = nullptr;
    Loaded() {
        EXPECT_EQ(loader.Load(DV_MODULE_PATH, host->Unknown()), kZmkOk) << loader.LastError();
        EXPECT_EQ(loader.CreateInstance(kImplClass, IID_ICodec, reinterpret_cast<void**>(&codec)), kZmkOk);
    }
    ~Loaded() {
        if (codec) {
            // The codec's code lives in the module, so it has to go before Unload. A count of 0
            // shows that the test leaked no reference to it.
            EXPECT_EQ(codec->Release(), 0u);
        }
        EXPECT_EQ(loader.Unload(), kZmkOk);
    }
};

// The preset value matches no expected entry, so a property that was never written also fails the
// caller's comparison.
uint32_t U32(HostDataFormat* f, const GUID& key) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(f->GetProperty(key, &v), 0u);
    return v;
}

// Expected (compression id, standard, frame bytes, name) in list order.
struct Entry {
    uint32_t id, standard, frameBytes;
    const char* name;
};
// Order matters, as the walk is compared entry by entry. An id may occur once for each standard,
// and frame bytes follow the standard: 120000 under 2 against 144000 under 8, and double for the
// DV 50 formats.
constexpr Entry kExpected[10] = {
    {140, 2, 120000, "DV 25 411"}, {140, 8, 144000, "DV 25 411"},  {141, 8, 144000, "DV 25 420"},
    {142, 2, 240000, "DV 50"},     {142, 8, 288000, "DV 50"},      {143, 2, 120000, "DV25P 411"},
    {143, 8, 144000, "DV25P 411"}, {144, 8, 144000, "DV 25P 420"}, {147, 2, 240000, "DV50P"},
    {147, 8, 288000, "DV50P"},
};

TEST(FormatList, WalkYieldsTheTenDVFormatsThenEnds) {
    int hostObjectsBefore = 0;
    {
        Loaded m;
        ASSERT_NE(m.codec, nullptr);
        hostObjectsBefore = 1;
        HostDataFormat* df = nullptr;
        for (int i = 0; i < 10; ++i) {
            // The pointer goes in and out: null starts the list, and each later call takes the
            // current entry and replaces it with the next.
            ASSERT_EQ(m.codec->CreateCDFList(&df), 0u) << i;
            ASSERT_NE(df, nullptr);
            EXPECT_EQ(df->IsValid(), 1);
            EXPECT_EQ(U32(df, kCompressionIdKey), kExpected[i].id) << i;
            DF_SignalStandard_t standard{};
            ASSERT_EQ(df->GetProperty(kSignalStandardKey, &standard), 0u);
            EXPECT_EQ(uint32_t(standard), kExpected[i].standard) << i;
            EXPECT_EQ(U32(df, kCompInfoKeys[9]), kExpected[i].frameBytes) << i;
            char name[256] = {};
            // Passed in as the capacity of the name buffer.
            uint32_t size = sizeof name;
            ASSERT_EQ(df->GetProperty(kCompInfoKeys[1], name, &size), 0u);
            EXPECT_STREQ(name, kExpected[i].name);
            // Every field went across as its own attribute.
            EXPECT_EQ(HostDataFormatObject::From(df)->Store().Size(), 49u) << i;
            auto* obj = HostDataFormatObject::From(df);
            EXPECT_EQ(obj->EncoderId(), kComponentId);
            EXPECT_EQ(obj->DecoderId(), kComponentId);
        }
        // End of the chain: the host's end code 1 becomes 29.
        EXPECT_EQ(m.codec->CreateCDFList(&df), 29u);
        // A null in/out pointer answers 0.
        EXPECT_EQ(m.codec->CreateCDFList(nullptr), 0u);
        // After the end code df still refers to an object, and it has to be released while the
        // module is loaded.
        df->Release();
    }
    (void)hostObjectsBefore;
}

// The code the host gives at the end of its chain is mapped, not passed on: 1 becomes 29, 0 stays
// 0 and 5, standing for other errors, becomes 1.
TEST(FormatList, EndCodeOfTheHostIsTranslated) {
    const std::pair<ComponentResult, CodecResult> cases[] = {{1, 29u}, {0, 0u}, {5, 1u}};
    for (auto [endCode, expected] : cases) {
        Loaded m;
        // The fault applies to objects the host creates from now on, so it is set before the first
        // call builds the list.
        m.host->SharedState()->newObjectFaults[CLSID_HostDataFormat].getNextEndCode = endCode;
        HostDataFormat* df = nullptr;
        for (int i = 0; i < 10; ++i) ASSERT_EQ(m.codec->CreateCDFList(&df), 0u);
        EXPECT_EQ(m.codec->CreateCDFList(&df), expected) << endCode;
        df->Release();
    }
}

// When the host calls every format invalid, the first call already answers the end code, leaves
// the pointer null and logs the failure.
TEST(FormatList, HostThatFindsNothingValidGetsNoList) {
    Loaded m;
    m.host->SharedState()->newObjectFaults[CLSID_HostDataFormat].isValid = 0;
    HostDataFormat* df = nullptr;
    EXPECT_EQ(m.codec->CreateCDFList(&df), 29u);
    EXPECT_EQ(df, nullptr);
    bool logged = false;
    // Searches the whole log, as other messages may surround this one.
    for (const auto& r : m.host->SharedState()->Log())
        logged |= r.text == "QVCodec : Error creating CDF list\n";
    EXPECT_TRUE(logged);
}

TEST(FormatList, ReferencesBalanceAfterTheWalk) {
    HostPtr host = CreateHost();
    {
        zmkhost::ModuleLoader loader;
        ASSERT_EQ(loader.Load(DV_MODULE_PATH, host->Unknown()), kZmkOk);
        ICodec* codec = nullptr;
        ASSERT_EQ(loader.CreateInstance(kImplClass, IID_ICodec, reinterpret_cast<void**>(&codec)), kZmkOk);
        HostDataFormat* df = nullptr;
        // Ends on the first nonzero code, which is the end of the list.
        while (codec->CreateCDFList(&df) == 0) {
        }
        df->Release();
        EXPECT_EQ(codec->Release(), 0u);
        EXPECT_EQ(loader.Unload(), kZmkOk);
    }
    // The one object left is the host itself. The loader sits in the inner scope, so its
    // references are gone before this count.
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

}  // namespace

// The module as the host sees it: loaded with dlopen only, driven through its entry points.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "host/host_objects.h"
#include "host/loader.h"

namespace {

using zmkhost::CreateHost;
using zmkhost::HostPtr;

// The identities the module must present. They are spelled out here, so a changed id in the module
// fails these tests.
constexpr GUID kImplClass = MakeGuid("{12AC297A-6B73-4370-996A-F8E47057569A}");
constexpr GUID kComponentId = MakeGuid("{01B80E11-F9D5-4D3E-909D-DEDA91B361A2}");
constexpr GUID kComponentType = MakeGuid("{D5960204-709B-11D6-91B2-0030658A6504}");
constexpr GUID kPluginId = MakeGuid("{0CDB0AEB-1050-427F-A498-9E9000489E95}");
constexpr GUID kVendorId = MakeGuid("{15B67E7A-7FC5-11D6-B0F5-00306542A024}");
constexpr GUID kDescriptionKey = MakeGuid("{3C099C4A-7FD2-11D6-9AEF-00306542A024}");
constexpr GUID kWideText = MakeGuid("{40C6B9BA-7103-11D6-BB30-0030658A6504}");

// The module's entry points, resolved straight from the file.
struct Module {
    // Stays null when dlopen fails. The entry points are then left unresolved, which tests catch
    // by asserting Complete() before they call any.
    void* handle = nullptr;
    zmkhost::ModuleEntryPoints e;
    Module() {
        // RTLD_NOW binds every symbol during the load, so an unresolved one fails here and not at
        // a later call. RTLD_LOCAL keeps the module's symbols from resolving those of other
        // libraries.
        handle = dlopen(DV_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        std::string missing;
        if (handle) zmkhost::ModuleLoader::Resolve(handle, &e, &missing);
    }
    ~Module() {
        if (handle) dlclose(handle);
    }
};

// Compares the dynamic symbol table with the full list, so a missing entry point fails, and so
// does an internal symbol that has become visible.
TEST(ModuleExports, ExactlyTheEntryPoints) {
    std::string cmd = std::string("nm -D --defined-only ") + DV_MODULE_PATH;
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        auto pos = s.find_last_of(' ');
        // The name follows the last space, as in "0000 T DllMain". In a line without a space, npos
        // + 1 wraps to 0 and the whole line is taken.
        std::string name = s.substr(pos + 1);
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.insert(name);
    }
    pclose(p);
    std::set<std::string> expected = {"DllMain",          "ZPE2RegisterPlugin",
                                      "ZPE2RegisterComponent", "ZPE2GetClassFactory",
                                      "ZPE2CanUnloadNow", "ZPE2Startup",
                                      "ZPE2Shutdown"};
    EXPECT_EQ(names, expected);
}

// Startup passes on the code of the refused factory query unchanged, and neither this failure nor
// a repeated shutdown may leave a reference on the host.
TEST(ModuleEntry, StartupWithoutFactoryAnswersTheQueryCode) {
    Module m;
    ASSERT_TRUE(m.e.Complete());
    HostPtr host = CreateHost();
    auto& faults = host->Faults();
    faults.RefuseQuery(IID_HostComponentFactory, kZmkNoInterface);
    EXPECT_EQ(m.e.startup(host->Unknown()), kZmkNoInterface);
    // A null host only starts the module.
    EXPECT_EQ(m.e.startup(nullptr), kZmkOk);
    EXPECT_EQ(m.e.shutdown(), kZmkOk);
    EXPECT_EQ(m.e.shutdown(), kZmkOk);  // without a start
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

// Load has already run the registration entry points, so the test reads what the host's definition
// objects recorded. The inner scope ends the loader before the live objects are counted.
TEST(ModuleEntry, RegistrationRecordsIdentityAndBalancesReferences) {
    HostPtr host = CreateHost();
    {
        zmkhost::ModuleLoader loader;
        ASSERT_EQ(loader.Load(DV_MODULE_PATH, host->Unknown()), kZmkOk) << loader.LastError();
        ASSERT_NE(loader.Plugin(), nullptr);
        ASSERT_EQ(loader.Components().size(), 1u);

        auto* plugin = zmkhost::PluginDefinitionObject::From(loader.Plugin());
        const auto& id = plugin->Identity();
        EXPECT_TRUE(id.set);
        EXPECT_EQ(id.pluginId, kPluginId);
        EXPECT_EQ(id.value1, 2);
        EXPECT_EQ(id.value2, 0);
        // Only checked for being present, since the file name depends on where the module was
        // built.
        EXPECT_FALSE(id.moduleFileName.empty());
        EXPECT_EQ(id.vendorId, kVendorId);
        EXPECT_FALSE(id.vendorName.empty());
        EXPECT_EQ(id.value3, 1);
        EXPECT_EQ(id.value4, 1);
        ASSERT_EQ(plugin->Attributes().size(), 1u);
        EXPECT_EQ(plugin->Attributes()[0].key, kDescriptionKey);
        EXPECT_EQ(plugin->Attributes()[0].valueKind, kWideText);
        EXPECT_EQ(plugin->Attributes()[0].text, u"DV Codec Plugin");

        auto* component = zmkhost::ComponentDefinitionObject::From(loader.Components()[0]);
        const auto& ci = component->Identity();
        EXPECT_EQ(ci.componentId, kComponentId);
        EXPECT_EQ(ci.componentType, kComponentType);
        EXPECT_EQ(ci.value1, 2);
        EXPECT_EQ(ci.value2, 0);
        EXPECT_EQ(ci.classId, kImplClass);
        EXPECT_EQ(ci.name, u"DV Codec");

        // Index 1 is refused before the out value is touched.
        ComponentDefinition* sentinel = reinterpret_cast<ComponentDefinition*>(0x1);
        EXPECT_EQ(loader.Entries().registerComponent(host->Unknown(), 1, &sentinel),
                  kZmkInvalidArgument);
        // Still 0x1 and not null, which tells an untouched out value from a cleared one. The
        // marker is only compared, never dereferenced.
        EXPECT_EQ(sentinel, reinterpret_cast<ComponentDefinition*>(0x1));
        EXPECT_EQ(loader.Unload(), kZmkOk);
    }
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);  // only the host unknown
}

// A refused host call has its own code passed through, while a call that yields a null object
// answers kZmkNullPointer. Whichever step fails, the out value is cleared and the objects made so
// far are released.
TEST(ModuleEntry, FailingHostCallsInRegistrationAnswerTheirCode) {
    Module m;
    ASSERT_TRUE(m.e.Complete());
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one plants
        // a single fault in the host it is given.
        void (*arrange)(zmkhost::HostUnknown&);
        ComponentResult expected;
    };
    // Listed in the order registration depends on them: the factory, the definition object, its
    // identity, then its attribute. In slotFailures, 6 fails the identity call and 3 the attribute
    // call.
    const Case cases[] = {
        {"factory refused", [](zmkhost::HostUnknown& h) { h.Faults().RefuseQuery(IID_HostComponentFactory, kZmkNoInterface); },
         kZmkNoInterface},
        {"factory null", [](zmkhost::HostUnknown& h) { h.Faults().NullQuery(IID_HostComponentFactory); },
         kZmkNullPointer},
        {"create refused", [](zmkhost::HostUnknown& h) { h.SharedState()->RefuseCreate(CLSID_PluginDefinition, kZmkClassNotAvailable); },
         kZmkClassNotAvailable},
        {"create null", [](zmkhost::HostUnknown& h) { h.SharedState()->NullCreate(CLSID_PluginDefinition); },
         kZmkNullPointer},
        {"identity refused", [](zmkhost::HostUnknown& h) { h.SharedState()->newObjectFaults[CLSID_PluginDefinition].slotFailures[6] = kZmkFailure; },
         kZmkFailure},
        {"attribute refused", [](zmkhost::HostUnknown& h) { h.SharedState()->newObjectFaults[CLSID_PluginDefinition].slotFailures[3] = ZmkCode(0x80070057u); },
         ZmkCode(0x80070057u)},
    };
    for (const auto& c : cases) {
        // A fresh host for each case, so faults do not add up and the live count starts from one.
        HostPtr host = CreateHost();
        c.arrange(*host);
        // Starts as a non-null marker, so the null check below proves that the module cleared it.
        PluginDefinition* out = reinterpret_cast<PluginDefinition*>(0x1);
        EXPECT_EQ(m.e.registerPlugin(host->Unknown(), &out), c.expected) << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
        // Only the host is left, so a definition object created before the failing step has been
        // released again.
        EXPECT_EQ(host->SharedState()->LiveObjects(), 1) << c.what;
    }
    HostPtr host = CreateHost();
    EXPECT_EQ(m.e.registerPlugin(nullptr, nullptr), kZmkNullPointer);
    EXPECT_EQ(m.e.registerComponent(host->Unknown(), 0, nullptr), kZmkNullPointer);
    // The component definition takes the same path: a refused identity call gives its code, a null
    // out value and no leaked object.
    host->SharedState()->newObjectFaults[CLSID_ComponentDefinition].slotFailures[6] = kZmkFailure;
    ComponentDefinition* cd = nullptr;
    EXPECT_EQ(m.e.registerComponent(host->Unknown(), 0, &cd), kZmkFailure);
    EXPECT_EQ(cd, nullptr);
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

// Follows the module's unload answer through the life of a factory and a codec: it refuses while
// either exists and agrees again once both are gone.
TEST(ModuleEntry, ClassFactoryAndUnloadRefusal) {
    HostPtr host = CreateHost();
    zmkhost::ModuleLoader loader;
    ASSERT_EQ(loader.Load(DV_MODULE_PATH, host->Unknown()), kZmkOk) << loader.LastError();
    const auto& e = loader.Entries();

    void* out = reinterpret_cast<void*>(0x1);
    // A component id is not a class id, so the request is refused before the out value is touched.
    EXPECT_EQ(e.getClassFactory(host->Unknown(), kComponentId, IID_IZMKClassFactory, &out),
              kZmkClassNotAvailable);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(e.getClassFactory(nullptr, kImplClass, IID_IZMKClassFactory, &out), kZmkInvalidArgument);
    // Here the class is known but its factory lacks the interface, and this path does clear the
    // out value, unlike the refusal above.
    EXPECT_EQ(e.getClassFactory(host->Unknown(), kImplClass, IID_ICodec, &out), kZmkNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(e.canUnloadNow(host->Unknown()), kZmkOk);
    EXPECT_EQ(e.canUnloadNow(nullptr), kZmkInvalidArgument);

    IZMKClassFactory* factory = nullptr;
    ASSERT_EQ(loader.GetClassFactory(kImplClass, &factory), kZmkOk);
    // The factory held by the test is enough to block unloading.
    EXPECT_EQ(e.canUnloadNow(host->Unknown()), kZmkFailure);

    // The base id yields the private unknown; both faces reach one count.
    IZMKUnknown* unknown = nullptr;
    ASSERT_EQ(factory->QueryInterface(IID_IZMKUnknown, reinterpret_cast<void**>(&unknown)), kZmkOk);
    IZMKClassFactory* again = nullptr;
    ASSERT_EQ(unknown->QueryInterface(IID_IZMKClassFactory, reinterpret_cast<void**>(&again)), kZmkOk);
    EXPECT_EQ(again, factory);
    // The factory started at 1 and the two queries raised it to 3, so the releases count down 2
    // and 1, leaving the first reference.
    EXPECT_EQ(again->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);

    // Codec objects keep the module alive too.
    ICodec* codec = nullptr;
    ASSERT_EQ(factory->CreateInstance(host->Unknown(), nullptr, IID_ICodec, reinterpret_cast<void**>(&codec)),
              kZmkOk);
    // Dropping the factory to 0 leaves the codec as the only thing that keeps the module in use.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(e.canUnloadNow(host->Unknown()), kZmkFailure);
    IQVDebug* debug = nullptr;
    ASSERT_EQ(codec->QueryInterface(IID_IQVDebug, reinterpret_cast<void**>(&debug)), kZmkOk);
    ICodec* back = nullptr;
    ASSERT_EQ(debug->QueryInterface(IID_ICodec, reinterpret_cast<void**>(&back)), kZmkOk);
    // Going to the debug interface and back must give the same pointer, so a host can compare
    // codecs by address. The three references then fall 2, 1, 0.
    EXPECT_EQ(back, codec);
    EXPECT_EQ(back->Release(), 2u);
    EXPECT_EQ(debug->Release(), 1u);
    EXPECT_EQ(codec->Release(), 0u);
    EXPECT_EQ(e.canUnloadNow(host->Unknown()), kZmkOk);
    EXPECT_EQ(loader.Unload(), kZmkOk);
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

// An aggregated codec has two counts: its private unknown counts the inner object, while its other
// interfaces count on the outer one.
TEST(ModuleEntry, AggregationGivesThePrivateUnknown) {
    HostPtr host = CreateHost();
    zmkhost::ModuleLoader loader;
    ASSERT_EQ(loader.Load(DV_MODULE_PATH, host->Unknown()), kZmkOk);
    IZMKClassFactory* factory = nullptr;
    ASSERT_EQ(loader.GetClassFactory(kImplClass, &factory), kZmkOk);

    // An outer object of the host's: counts its own references, forwards queries to the inner.
    struct Outer final : IZMKUnknown {
        uint32_t refs = 1;
        IZMKUnknown* inner = nullptr;
        ComponentResult QueryInterface(const GUID& iid, void** out) override {
            // Works only once inner is set, so no query may reach the outer object before creation
            // has succeeded.
            return inner->QueryInterface(iid, out);
        }
        uint32_t AddRef() override { return ++refs; }
        // Never deletes, because the object lives on the test's stack.
        uint32_t Release() override { return --refs; }
    } outer;

    void* out = reinterpret_cast<void*>(0x1);
    // With an outer object only the base interface may be requested, as the outer needs the
    // private unknown to control the inner's lifetime. Any other id is refused and the out value
    // cleared.
    EXPECT_EQ(factory->CreateInstance(host->Unknown(), &outer, IID_ICodec, &out), kZmkNoAggregation);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(factory->CreateInstance(host->Unknown(), &outer, IID_IZMKUnknown, &out), kZmkOk);
    outer.inner = static_cast<IZMKUnknown*>(out);
    // The inner's own count moves with its private unknown.
    EXPECT_EQ(outer.inner->AddRef(), 2u);
    EXPECT_EQ(outer.inner->Release(), 1u);
    ICodec* codec = nullptr;
    ASSERT_EQ(outer.inner->QueryInterface(IID_ICodec, reinterpret_cast<void**>(&codec)), kZmkOk);
    EXPECT_EQ(outer.refs, 2u);  // the codec face forwards to the outer
    // Goes to the outer count, from 2 back to 1; the inner count has stayed at 1 throughout.
    codec->Release();
    EXPECT_EQ(outer.refs, 1u);
    // The last private reference ends the inner object, so the codec pointer has to be released
    // before this.
    EXPECT_EQ(outer.inner->Release(), 0u);
    factory->Release();
    EXPECT_EQ(loader.Unload(), kZmkOk);
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

TEST(ModuleEntry, CreationFailsWithoutDebugSink) {
    HostPtr host = CreateHost();
    zmkhost::ModuleLoader loader;
    ASSERT_EQ(loader.Load(DV_MODULE_PATH, host->Unknown()), kZmkOk);
    // Refused only after Load, so the module itself starts normally and the failure falls on
    // creating the codec.
    host->Faults().RefuseQuery(IID_HostDebugSink, kZmkNoInterface);
    void* out = nullptr;
    EXPECT_EQ(loader.CreateInstance(kImplClass, IID_ICodec, &out), kZmkNoInterface);
    EXPECT_EQ(out, nullptr);
    // The failed creation must not leave the module counted as in use, or it could never be
    // unloaded.
    EXPECT_EQ(loader.CanUnloadNow(), kZmkOk);
    EXPECT_EQ(loader.Unload(), kZmkOk);
    EXPECT_EQ(host->SharedState()->LiveObjects(), 1);
}

}  // namespace

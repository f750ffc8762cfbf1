// The loader: entry points in the host's order, the reverse on unload, undo on every failed
// step, and the dlopen / dlsym error paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host_objects.h"
#include "host/loader.h"

namespace {

using zmkhost::LoaderStage;
using zmkhost::ModuleEntryPoints;
using zmkhost::ModuleLoader;

// Drives ModuleLoader with a module made of plain functions, so call order, error codes and undo
// can be checked without building a shared library. Each Fake entry point logs its name in the
// FakeModule behind g_fake and answers as the test has set there. The fixture points g_fake at
// fresh data and creates a host before each test, then drops the host and expects no live objects.
// The last two tests go through Load instead, to reach the errors of opening a library and
// resolving its names.
constexpr GUID kClass = MakeGuid("{12AC297A-6B73-4370-996A-F8E47057569A}");

// A module made of plain functions; what it answers is set per test.
struct FakeModule {
    // Log in call order. Tests clear it after Attach, so the unload sequence can be compared on
    // its own.
    std::vector<std::string> calls;
    // Used for attach only: 0 refuses the load, while FakeEntry answers 1 to a detach whatever is
    // set here.
    int32_t entryAnswer = 1;
    ComponentResult startupAnswer = kZmkOk;
    ComponentResult pluginAnswer = kZmkOk;
    bool pluginNull = false;
    // Indexes below this get a definition and the index equal to it gets kZmkInvalidArgument, so a
    // full enumeration makes one call more than the count.
    uint32_t componentCount = 1;
    ComponentResult unloadAnswer = kZmkOk;
    IZMKUnknown* hostSeen = nullptr;
    // Starts non-null, so a null handle passed by the loader can be told from an entry point that
    // never ran.
    void* moduleSeen = reinterpret_cast<void*>(1);
};
// The entry points are plain functions without a context argument, so they find their data here.
// It has to stay set until every loader in the test is destroyed, because a destructor can still
// call into the module.
FakeModule* g_fake = nullptr;

// Counts references but never deletes itself, so refs can still be read after the last Release.
// The one static instance is shared by the whole program; each AddRef must be balanced or the
// exact counts expected later no longer hold.
struct FakeFactory final : IZMKClassFactory {
    uint32_t refs = 0;
    GUID iidSeen{};
    IZMKUnknown* hostSeen = nullptr;
    ComponentResult QueryInterface(const GUID&, void**) override { return kZmkNoInterface; }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override { return --refs; }
    // Fails on purpose, but with two codes: kZmkFailure shows that the loader reached the factory
    // with a null outer, kZmkNoAggregation that it passed one.
    ComponentResult CreateInstance(IZMKUnknown* host, IZMKUnknown* outer, const GUID& iid,
                                   void** out) override {
        hostSeen = host;
        iidSeen = iid;
        *out = nullptr;
        return outer ? kZmkNoAggregation : kZmkFailure;
    }
} g_factory;

// The reference sits in the returned smart pointer and goes when the caller's local does. That is
// why the host's count is back at 1 after a load.
ZmkPtr<HostComponentFactory> FactoryOf(IZMKUnknown* host) {
    ZmkPtr<HostComponentFactory> f;
    host->QueryInterface(IID_HostComponentFactory, f.PutVoid());
    return f;
}

int32_t FakeEntry(void* module, uint32_t reason, void*) {
    g_fake->moduleSeen = module;
    g_fake->calls.push_back(reason == kModuleEntryProcessAttach ? "attach" : "detach");
    return reason == kModuleEntryProcessAttach ? g_fake->entryAnswer : 1;
}
ComponentResult FakeStartup(IZMKUnknown* host) {
    g_fake->calls.push_back("startup");
    g_fake->hostSeen = host;
    return g_fake->startupAnswer;
}
ComponentResult FakeShutdown() {
    g_fake->calls.push_back("shutdown");
    return kZmkOk;
}
ComponentResult FakeRegisterPlugin(IZMKUnknown* host, PluginDefinition** out) {
    g_fake->calls.push_back("plugin");
    *out = nullptr;
    // With pluginNull alone this returns kZmkOk and a null definition: success without an object,
    // which the loader has to turn into kZmkNullPointer.
    if (g_fake->pluginAnswer != kZmkOk || g_fake->pluginNull) return g_fake->pluginAnswer;
    auto f = FactoryOf(host);
    return f->CreateInstance(CLSID_PluginDefinition, nullptr, IID_PluginDefinition,
                             reinterpret_cast<void**>(out));
}
ComponentResult FakeRegisterComponent(IZMKUnknown* host, uint32_t index, ComponentDefinition** out) {
    g_fake->calls.push_back("component" + std::to_string(index));
    *out = nullptr;
    if (index >= g_fake->componentCount) return kZmkInvalidArgument;
    auto f = FactoryOf(host);
    return f->CreateInstance(CLSID_ComponentDefinition, nullptr, IID_ComponentDefinition,
                             reinterpret_cast<void**>(out));
}
ComponentResult FakeGetClassFactory(IZMKUnknown* host, const GUID& clsid, const GUID& iid, void** out) {
    g_fake->calls.push_back("factory");
    *out = nullptr;
    if (clsid != kClass) return kZmkClassNotAvailable;
    if (iid != IID_IZMKClassFactory) return kZmkNoInterface;
    // The reference is taken for the caller, who must release it.
    g_factory.AddRef();
    *out = static_cast<IZMKClassFactory*>(&g_factory);
    return kZmkOk;
}
ComponentResult FakeCanUnloadNow(IZMKUnknown*) {
    g_fake->calls.push_back("canunload");
    return g_fake->unloadAnswer;
}

ModuleEntryPoints FakeEntries() {
    ModuleEntryPoints e;
    e.moduleEntry = FakeEntry;
    e.registerPlugin = FakeRegisterPlugin;
    e.registerComponent = FakeRegisterComponent;
    e.getClassFactory = FakeGetClassFactory;
    e.canUnloadNow = FakeCanUnloadNow;
    e.startup = FakeStartup;
    e.shutdown = FakeShutdown;
    return e;
}

using Calls = std::vector<std::string>;

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake;
        host = zmkhost::CreateHost();
        // Held apart from the host, so the live count can still be read once the host is gone.
        state = host->SharedState();
    }
    void TearDown() override {
        // The host counts as a live object itself, so it goes before the count is checked. Loaders
        // are locals of the test bodies and are already destroyed here.
        host.reset();
        EXPECT_EQ(state->LiveObjects(), 0);
        g_fake = nullptr;
    }
    FakeModule fake;
    zmkhost::HostPtr host;
    std::shared_ptr<zmkhost::HostState> state;
};

TEST_F(LoaderTest, LoadRunsTheEntryPointsInOrderAndUnloadReversesThem) {
    fake.componentCount = 2;
    ModuleLoader loader;
    ASSERT_EQ(loader.Attach(FakeEntries(), host->Unknown()), kZmkOk);
    EXPECT_TRUE(loader.IsLoaded());
    // component2 is the call that ends the enumeration: with a count of 2, index 2 is refused, and
    // after earlier successes that is no error.
    EXPECT_EQ(fake.calls, (Calls{"attach", "startup", "plugin", "component0", "component1", "component2"}));
    EXPECT_EQ(fake.hostSeen, host->Unknown());
    EXPECT_EQ(fake.moduleSeen, nullptr);  // no library handle for an in-process module
    ASSERT_NE(loader.Plugin(), nullptr);
    ASSERT_EQ(loader.Components().size(), 2u);
    EXPECT_EQ(state->LiveObjects(), 4);  // host, plugin and two component definitions
    EXPECT_EQ(host->RefCount(), 1u);     // the factories the module used are released

    fake.calls.clear();
    ASSERT_EQ(loader.Unload(), kZmkOk);
    EXPECT_EQ(fake.calls, (Calls{"canunload", "shutdown", "detach"}));
    EXPECT_FALSE(loader.IsLoaded());
    EXPECT_EQ(loader.Plugin(), nullptr);
    EXPECT_EQ(state->LiveObjects(), 1);
    EXPECT_EQ(loader.Unload(), zmkhost::kLoaderNotLoaded);
}

TEST_F(LoaderTest, RefusedUnloadKeepsTheModuleLoaded) {
    ModuleLoader loader;
    ASSERT_EQ(loader.Attach(FakeEntries(), host->Unknown()), kZmkOk);
    EXPECT_EQ(loader.Attach(FakeEntries(), host->Unknown()), zmkhost::kLoaderAlreadyLoaded);
    fake.unloadAnswer = kZmkFailure;
    fake.calls.clear();
    EXPECT_EQ(loader.Unload(), kZmkFailure);
    EXPECT_EQ(loader.FailedStage(), LoaderStage::CanUnloadNow);
    EXPECT_TRUE(loader.IsLoaded());
    EXPECT_EQ(fake.calls, (Calls{"canunload"}));
    EXPECT_NE(loader.Plugin(), nullptr);
    fake.unloadAnswer = kZmkOk;
    EXPECT_EQ(loader.Unload(), kZmkOk);
    EXPECT_EQ(loader.FailedStage(), LoaderStage::None);
}

TEST_F(LoaderTest, DestroyingALoaderWhoseModuleRefusesReleasesOnlyTheDefinitions) {
    {
        ModuleLoader loader;
        // The module must load normally first; its refusal is set afterwards, so it is met by the
        // destructor at the closing brace.
        ASSERT_EQ(loader.Attach(FakeEntries(), host->Unknown()), kZmkOk);
        fake.unloadAnswer = kZmkFailure;
        fake.calls.clear();
    }
    EXPECT_EQ(fake.calls, (Calls{"canunload"}));  // no shutdown while module objects may live
    EXPECT_EQ(state->LiveObjects(), 1);
}

// Each failing step undoes the earlier ones in reverse, and its code is the answer.
TEST_F(LoaderTest, FailedStepsAreUndone) {
    struct Case {
        const char* name;
        void (*arrange)(FakeModule&);
        ComponentResult code;
        LoaderStage stage;
        Calls calls;
    };
    // An undo step appears only if its counterpart succeeded: a refused attach gets no detach, and
    // a failed startup gets detach but no shutdown. A refusal at component index 0 is a failure,
    // unlike one after the first definition.
    const Case cases[] = {
        {"entry refuses", [](FakeModule& f) { f.entryAnswer = 0; }, zmkhost::kLoaderModuleEntryFailed,
         LoaderStage::ModuleEntry, {"attach"}},
        {"startup fails", [](FakeModule& f) { f.startupAnswer = kZmkFailure; }, kZmkFailure,
         LoaderStage::Startup, {"attach", "startup", "detach"}},
        {"plugin fails", [](FakeModule& f) { f.pluginAnswer = kZmkNullPointer; }, kZmkNullPointer,
         LoaderStage::RegisterPlugin, {"attach", "startup", "plugin", "shutdown", "detach"}},
        {"plugin null", [](FakeModule& f) { f.pluginNull = true; }, kZmkNullPointer,
         LoaderStage::RegisterPlugin, {"attach", "startup", "plugin", "shutdown", "detach"}},
        {"no component", [](FakeModule& f) { f.componentCount = 0; }, kZmkInvalidArgument,
         LoaderStage::RegisterComponent,
         {"attach", "startup", "plugin", "component0", "shutdown", "detach"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the log and answers of the previous case. The object keeps its address, so g_fake
        // stays valid.
        fake = FakeModule{};
        c.arrange(fake);
        ModuleLoader loader;
        EXPECT_EQ(loader.Attach(FakeEntries(), host->Unknown()), c.code);
        EXPECT_EQ(loader.FailedStage(), c.stage);
        EXPECT_FALSE(loader.LastError().empty());
        EXPECT_FALSE(loader.IsLoaded());
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_EQ(state->LiveObjects(), 1);  // the plugin definition was released again
        EXPECT_EQ(host->RefCount(), 1u);
    }
}

TEST_F(LoaderTest, ClassFactoryAndCreateInstanceGoThroughTheModule) {
    ModuleLoader loader;
    // A non-null start value shows that the failing call really writes null.
    IZMKClassFactory* factory = reinterpret_cast<IZMKClassFactory*>(1);
    EXPECT_EQ(loader.GetClassFactory(kClass, &factory), zmkhost::kLoaderNotLoaded);
    EXPECT_EQ(factory, nullptr);
    ASSERT_EQ(loader.Attach(FakeEntries(), host->Unknown()), kZmkOk);

    ASSERT_EQ(loader.GetClassFactory(kClass, &factory), kZmkOk);
    EXPECT_EQ(factory, &g_factory);
    EXPECT_EQ(g_factory.refs, 1u);
    factory->Release();
    // An interface id serves as an unknown class id here, as the fake module knows only kClass.
    EXPECT_EQ(loader.GetClassFactory(IID_ICodec, &factory), kZmkClassNotAvailable);

    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(loader.CreateInstance(kClass, IID_ICodec, &out), kZmkFailure);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(g_factory.iidSeen == IID_ICodec);
    EXPECT_EQ(g_factory.hostSeen, host->Unknown());
    EXPECT_EQ(g_factory.refs, 0u);  // the factory was released again
    EXPECT_EQ(loader.CanUnloadNow(), kZmkOk);
    EXPECT_EQ(loader.Unload(), kZmkOk);
}

TEST_F(LoaderTest, IncompleteEntryPointsAreRefused) {
    ModuleEntryPoints e = FakeEntries();
    e.getClassFactory = nullptr;
    ModuleLoader loader;
    EXPECT_EQ(loader.Attach(e, host->Unknown()), zmkhost::kLoaderEntryMissing);
    // The table is checked before anything runs, so there is nothing to undo.
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(LoaderTest, MissingFileFailsToOpen) {
    ModuleLoader loader;
    EXPECT_EQ(loader.Load("/nonexistent/DVCodec.zpe", host->Unknown()), zmkhost::kLoaderOpenFailed);
    EXPECT_EQ(loader.FailedStage(), LoaderStage::Open);
    EXPECT_NE(loader.LastError().find("/nonexistent/DVCodec.zpe"), std::string::npos);
    EXPECT_FALSE(loader.IsLoaded());
}

TEST_F(LoaderTest, LibraryWithoutTheEntryPointsIsClosedAgain) {
    // Both libraries open but export none of the module's names, so loading gets past Open and
    // stops at Resolve.
    for (const char* lib : {"libm.so.6", "libc.so.6"}) {
        SCOPED_TRACE(lib);
        ModuleLoader loader;
        EXPECT_EQ(loader.Load(lib, host->Unknown()), zmkhost::kLoaderEntryMissing);
        EXPECT_EQ(loader.FailedStage(), LoaderStage::Resolve);
        EXPECT_FALSE(loader.IsLoaded());
        EXPECT_EQ(loader.Handle(), nullptr);
        // The message has to list all missing names, not just the first one found.
        for (const char* name : {kModuleEntryName, kZPE2RegisterPluginName, kZPE2RegisterComponentName,
                                 kZPE2GetClassFactoryName, kZPE2CanUnloadNowName, kZPE2StartupName,
                                 kZPE2ShutdownName})
            EXPECT_NE(loader.LastError().find(name), std::string::npos) << name;
    }
}

}  // namespace

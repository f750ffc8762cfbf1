// The module's exported entry points, module entry, start and stop, and registration.
#include <cstdint>
#include <cstring>

#include "component/module_state.h"
#include "component/qv_dv_codec.h"
#include "component/zmk_unknown.h"
#include "dv/engine/dv_library.h"
#include "host/zmk_entry_points.h"
#include "platform/winkernel.h"
#include "plugin/module_lock.h"

namespace {

constexpr GUID kPluginId = MakeGuid("{0CDB0AEB-1050-427F-A498-9E9000489E95}");
constexpr GUID kVendorId = MakeGuid("{15B67E7A-7FC5-11D6-B0F5-00306542A024}");
constexpr GUID kPluginDescriptionKey = MakeGuid("{3C099C4A-7FD2-11D6-9AEF-00306542A024}");
constexpr GUID kWideTextValueKind = MakeGuid("{40C6B9BA-7103-11D6-BB30-0030658A6504}");
constexpr GUID kComponentType = MakeGuid("{D5960204-709B-11D6-91B2-0030658A6504}");
// Registration hands this id to the host and ZPE2GetClassFactory accepts no other, so both must
// keep using the same constant.
constexpr GUID kImplementationClassId = MakeGuid("{12AC297A-6B73-4370-996A-F8E47057569A}");

constexpr char16_t kModuleFileName[] = u"DVCodec.zpe";
constexpr char16_t kVendorName[] = u"DV Codec Team";
constexpr char16_t kPluginDescription[] = u"DV Codec Plugin";
constexpr char16_t kComponentName[] = u"DV Codec";

// Holds one owned reference from ZPE2Startup until ZPE2Shutdown releases it; CreateDefinition
// queries its own factory instead of using this one.
HostComponentFactory* g_startupComponentFactory = nullptr;
bool g_moduleStarted = false;
// Kept apart from g_moduleStarted because SetModuleStarted can change that flag without touching
// the lock; this one alone prevents a second initialisation.
bool g_moduleLockCreated = false;
ModuleCriticalSection g_moduleLock{};

int32_t ModuleStartup() {
    // Starts are not counted: a repeated call does nothing, and a single ModuleShutdown undoes
    // them all.
    if (g_moduleStarted) return 0;
    int32_t r = StartDVLibrary();
    if (r != 0) return r;
    if (!g_moduleLockCreated) {
        CriticalSectionInit(&g_moduleLock);
        g_moduleLockCreated = true;
    }
    g_moduleStarted = true;
    return 0;
}

void ModuleShutdown() {
    StopDVLibrary();
    if (g_moduleLockCreated) {
        CriticalSectionDelete(&g_moduleLock);
        g_moduleLockCreated = false;
    }
    g_moduleStarted = false;
}

// Raised host failures travel as the 32-bit code.
void Check(ComponentResult r) {
    // The thrown type has to be int32_t, since Register returns such a code to the host unchanged
    // and turns other exceptions into kZmkUnexpected.
    if (ZmkFailed(r)) throw static_cast<int32_t>(r);
}

// Asks the host for its factory, has it build the definition and returns the one reference, which
// the caller must release or pass on. A success code with a null pointer is treated as
// kZmkNullPointer. The factory reference is dropped on both paths.
template <class T>
T* CreateDefinition(IZMKUnknown* host, const GUID& clsid, const GUID& iid) {
    HostComponentFactory* factory = nullptr;
    T* definition = nullptr;
    try {
        Check(host->QueryInterface(IID_HostComponentFactory, reinterpret_cast<void**>(&factory)));
        if (!factory) throw static_cast<int32_t>(kZmkNullPointer);
        Check(factory->CreateInstance(clsid, nullptr, iid, reinterpret_cast<void**>(&definition)));
        if (!definition) throw static_cast<int32_t>(kZmkNullPointer);
    } catch (...) {
        if (definition) definition->Release();
        if (factory) factory->Release();
        throw;
    }
    factory->Release();
    return definition;
}

// Creates a definition, lets fill complete it and only then publishes it, so *out stays null on
// failure and exceptions end here instead of crossing into the host. If SetIdentity answers
// 0x80000003, Check throws, the definition is released and the host receives that same code.
template <class T, class Fill>
ComponentResult Register(IZMKUnknown* host, T** out, const GUID& clsid, const GUID& iid,
                         Fill fill) {
    *out = nullptr;
    T* definition = nullptr;
    try {
        definition = CreateDefinition<T>(host, clsid, iid);
        fill(definition);
    } catch (int32_t code) {
        // Still null when CreateDefinition itself threw, because that function releases what it
        // obtained before rethrowing.
        if (definition) definition->Release();
        return code;
    } catch (...) {
        if (definition) definition->Release();
        return kZmkUnexpected;
    }
    *out = definition;  // the module's reference passes to the host
    return kZmkOk;
}

}  // namespace

bool ModuleStarted() { return g_moduleStarted; }
void SetModuleStarted(bool started) { g_moduleStarted = started; }

ZPE2_EXPORT int32_t DllMain(void* module, uint32_t reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(module);
    return 1;
}

ZPE2_EXPORT ComponentResult ZPE2Startup(IZMKUnknown* host) {
    ComponentResult query = kZmkOk;
    // A factory already held is kept, so a repeated startup takes no second reference. With a null
    // host the query is skipped and the module still starts.
    if (host && !g_startupComponentFactory) {
        query = host->QueryInterface(IID_HostComponentFactory,
                                     reinterpret_cast<void**>(&g_startupComponentFactory));
        if (ZmkFailed(query)) {
            g_startupComponentFactory = nullptr;
            return query;
        }
    }
    if (ModuleStartup() != 0) return kZmkFailure;
    return query;
}

ZPE2_EXPORT ComponentResult ZPE2Shutdown() {
    // The library is stopped while the factory reference is still held. Clearing the pointer
    // afterwards lets a later ZPE2Startup query afresh.
    ModuleShutdown();
    if (g_startupComponentFactory) {
        g_startupComponentFactory->Release();
        g_startupComponentFactory = nullptr;
    }
    return kZmkOk;
}

ZPE2_EXPORT ComponentResult ZPE2RegisterPlugin(IZMKUnknown* host, PluginDefinition** out) {
    if (!host || !out) return kZmkNullPointer;
    return Register(host, out, CLSID_PluginDefinition, IID_PluginDefinition,
                    [](PluginDefinition* d) {
                        Check(d->SetIdentity(kPluginId, 2, 0, kModuleFileName, kVendorId,
                                             kVendorName, 1, 1));
                        Check(d->SetAttribute(kPluginDescriptionKey, kWideTextValueKind,
                                              kPluginDescription, -1));
                    });
}

ZPE2_EXPORT ComponentResult ZPE2RegisterComponent(IZMKUnknown* host, uint32_t index,
                                                  ComponentDefinition** out) {
    if (!host || !out) return kZmkNullPointer;
    // Index 0 is the only component; for index 1 the call returns before Register and leaves *out
    // unwritten.
    if (index != 0) return kZmkInvalidArgument;
    return Register(host, out, CLSID_ComponentDefinition, IID_ComponentDefinition,
                    [](ComponentDefinition* d) {
                        Check(d->SetIdentity(kDVComponentId, kComponentType, 2, 0,
                                             kImplementationClassId, kComponentName));
                    });
}

ZPE2_EXPORT ComponentResult ZPE2GetClassFactory(IZMKUnknown* host, const GUID& clsid,
                                                const GUID& iid, void** out) {
    if (!host || !out) return kZmkInvalidArgument;
    if (clsid != kImplementationClassId) return kZmkClassNotAvailable;
    return CreateClassFactory(CreateCodecInstance, iid, out);
}

ZPE2_EXPORT ComponentResult ZPE2CanUnloadNow(IZMKUnknown* host) {
    if (!host) return kZmkInvalidArgument;
    // One live object is enough to refuse unloading; the answer is kZmkOk only when the count is
    // down to zero.
    return LiveObjectCount() > 0 ? kZmkFailure : kZmkOk;
}

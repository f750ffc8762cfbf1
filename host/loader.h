// Loads a module file and drives its entry points in the host's order:
//   load:   dlopen, resolve the module entry and the six ZPE2 entry points by name, module entry
//           (process attach), ZPE2Startup, ZPE2RegisterPlugin, ZPE2RegisterComponent for index
//           0, 1, ... until the module answers a failure (index 0 must succeed);
//   unload: ZPE2CanUnloadNow (a refusal keeps the module loaded), release of the definitions,
//           ZPE2Shutdown, module entry (process detach), dlclose.
// A failure during load undoes the steps already done, in reverse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/zmk_entry_points.h"
#include "host/zmk_interfaces.h"

namespace zmkhost {

struct ModuleEntryPoints {
    ZmkModuleEntryFn moduleEntry = nullptr;
    ZPE2RegisterPluginFn registerPlugin = nullptr;
    ZPE2RegisterComponentFn registerComponent = nullptr;
    ZPE2GetClassFactoryFn getClassFactory = nullptr;
    ZPE2CanUnloadNowFn canUnloadNow = nullptr;
    ZPE2StartupFn startup = nullptr;
    ZPE2ShutdownFn shutdown = nullptr;

    bool Complete() const {
        return moduleEntry && registerPlugin && registerComponent && getClassFactory &&
               canUnloadNow && startup && shutdown;
    }
};

// Loader results besides the module's own codes.
constexpr ComponentResult kLoaderOpenFailed = ZmkCode(0x8007007Eu);        // dlopen failed
constexpr ComponentResult kLoaderEntryMissing = ZmkCode(0x8007007Fu);      // a symbol is missing
constexpr ComponentResult kLoaderModuleEntryFailed = ZmkCode(0x8007045Au); // module entry said 0
constexpr ComponentResult kLoaderNotLoaded = ZmkCode(0x80070490u);         // nothing loaded
constexpr ComponentResult kLoaderAlreadyLoaded = ZmkCode(0x800700B7u);     // load while loaded

enum class LoaderStage : int32_t {
    None,               // no failure
    Open,
    Resolve,
    ModuleEntry,
    Startup,
    RegisterPlugin,
    RegisterComponent,
    CanUnloadNow,
};

// Upper bound on registered components (the index walk stops there).
constexpr uint32_t kMaxModuleComponents = 64;

class ModuleLoader {
public:
    ModuleLoader() = default;
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;
    // Unloads when the module agrees; otherwise releases the definitions and leaves the library
    // mapped (objects of the module may still be alive).
    ~ModuleLoader();

    // Loads the module file at path for host (borrowed: it must outlive the loaded module).
    ComponentResult Load(const std::string& path, IZMKUnknown* host);
    // Drives a module whose entry points are already in the process (no dlopen / dlclose).
    ComponentResult Attach(const ModuleEntryPoints& entries, IZMKUnknown* host);
    ComponentResult Unload();

    bool IsLoaded() const { return loaded_; }
    void* Handle() const { return handle_; }
    const ModuleEntryPoints& Entries() const { return entries_; }
    // Stage and text of the last failure (None and empty after a success).
    LoaderStage FailedStage() const { return failedStage_; }
    const std::string& LastError() const { return lastError_; }

    // Definitions handed over by registration (borrowed; the loader holds their references).
    PluginDefinition* Plugin() const { return plugin_; }
    const std::vector<ComponentDefinition*>& Components() const { return components_; }

    // ZPE2GetClassFactory for clsid, asking for IZMKClassFactory; *out holds one reference.
    ComponentResult GetClassFactory(const GUID& clsid, IZMKClassFactory** out);
    // Class factory, then IZMKClassFactory::CreateInstance (host, no outer, iid, out); the
    // factory is released again.
    ComponentResult CreateInstance(const GUID& clsid, const GUID& iid, void** out);
    ComponentResult CanUnloadNow();

    // Resolves the seven names in handle; answers false and lists the missing names otherwise.
    static bool Resolve(void* handle, ModuleEntryPoints* entries, std::string* missing);

private:
    ComponentResult Start(const ModuleEntryPoints& entries, IZMKUnknown* host, void* handle);
    ComponentResult Fail(LoaderStage stage, ComponentResult code, std::string text);
    void ReleaseDefinitions();
    void Reset();

    ModuleEntryPoints entries_;
    IZMKUnknown* host_ = nullptr;
    void* handle_ = nullptr;
    bool loaded_ = false;
    PluginDefinition* plugin_ = nullptr;
    std::vector<ComponentDefinition*> components_;
    LoaderStage failedStage_ = LoaderStage::None;
    std::string lastError_;
};

}  // namespace zmkhost

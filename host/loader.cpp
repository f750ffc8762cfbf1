/*
 * Brings up a plugin module from a shared library or from a ready set of entry points, and takes
 * it down in the reverse order. Load and Attach both end in Start, which attaches, starts up and
 * registers the module, rolling back the finished steps when one fails. loaded_ turns true only
 * after that, and later calls into the module depend on it. Load, Attach and Unload record a
 * failure's stage and text through Fail; the class factory calls return just a code.
 */
#include "host/loader.h"

#include <dlfcn.h>

#include <cstdio>

namespace zmkhost {

namespace {

// The unsigned cast makes a negative code print as its 32-bit pattern: -1 gives 0xFFFFFFFF.
std::string Hex(ComponentResult r) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", unsigned(r));
    return text;
}

template <class Fn>
bool Lookup(void* handle, const char* name, Fn* fn, std::string* missing) {
    // Drops any stale error text; a null from dlsym alone counts as missing.
    dlerror();
    void* p = dlsym(handle, name);
    if (!p) {
        if (!missing->empty()) *missing += ", ";
        *missing += name;
        return false;
    }
    *fn = reinterpret_cast<Fn>(p);
    return true;
}

}  // namespace

ModuleLoader::~ModuleLoader() {
    if (!loaded_) return;
    if (Unload() != kZmkOk) {
        // The module still has live objects: keep its code mapped.
        ReleaseDefinitions();
        // Forgets the handle without dlclose, so remaining objects can still run their code.
        Reset();
    }
}

bool ModuleLoader::Resolve(void* handle, ModuleEntryPoints* entries, std::string* missing) {
    ModuleEntryPoints e;
    std::string names;
    bool ok = Lookup(handle, kModuleEntryName, &e.moduleEntry, &names);
    // &= does not short-circuit, so each lookup runs and names lists every absent entry point, not
    // just the first.
    ok &= Lookup(handle, kZPE2RegisterPluginName, &e.registerPlugin, &names);
    ok &= Lookup(handle, kZPE2RegisterComponentName, &e.registerComponent, &names);
    ok &= Lookup(handle, kZPE2GetClassFactoryName, &e.getClassFactory, &names);
    ok &= Lookup(handle, kZPE2CanUnloadNowName, &e.canUnloadNow, &names);
    ok &= Lookup(handle, kZPE2StartupName, &e.startup, &names);
    ok &= Lookup(handle, kZPE2ShutdownName, &e.shutdown, &names);
    if (missing) *missing = names;
    // The caller's entries stay untouched unless the whole set was found.
    if (ok && entries) *entries = e;
    return ok;
}

ComponentResult ModuleLoader::Fail(LoaderStage stage, ComponentResult code, std::string text) {
    failedStage_ = stage;
    lastError_ = std::move(text);
    return code;
}

ComponentResult ModuleLoader::Load(const std::string& path, IZMKUnknown* host) {
    if (loaded_) return Fail(LoaderStage::Open, kLoaderAlreadyLoaded, "a module is already loaded");
    dlerror();
    // RTLD_NOW makes unresolved symbols fail here instead of at a first call later; RTLD_LOCAL
    // keeps the module's symbols from satisfying libraries loaded afterwards.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* why = dlerror();
        return Fail(LoaderStage::Open, kLoaderOpenFailed,
                    "cannot open " + path + ": " + (why ? why : "unknown error"));
    }
    ModuleEntryPoints entries;
    std::string missing;
    if (!Resolve(handle, &entries, &missing)) {
        dlclose(handle);
        return Fail(LoaderStage::Resolve, kLoaderEntryMissing, path + " lacks " + missing);
    }
    // Start takes over the handle and closes it on each of its failure paths.
    return Start(entries, host, handle);
}

ComponentResult ModuleLoader::Attach(const ModuleEntryPoints& entries, IZMKUnknown* host) {
    if (loaded_) return Fail(LoaderStage::Open, kLoaderAlreadyLoaded, "a module is already loaded");
    if (!entries.Complete())
        return Fail(LoaderStage::Resolve, kLoaderEntryMissing, "incomplete entry points");
    // With a null handle the module entry receives null and nothing is passed to dlclose.
    return Start(entries, host, nullptr);
}

ComponentResult ModuleLoader::Start(const ModuleEntryPoints& entries, IZMKUnknown* host,
                                    void* handle) {
    failedStage_ = LoaderStage::None;
    lastError_.clear();
    auto close = [&] {
        if (handle) dlclose(handle);
    };

    if (!entries.moduleEntry(handle, kModuleEntryProcessAttach, nullptr)) {
        close();
        return Fail(LoaderStage::ModuleEntry, kLoaderModuleEntryFailed,
                    "module entry refused process attach");
    }
    ComponentResult r = entries.startup(host);
    if (ZmkFailed(r)) {
        // Startup did not succeed, so only the attach is undone; shutdown is not called.
        entries.moduleEntry(handle, kModuleEntryProcessDetach, nullptr);
        close();
        return Fail(LoaderStage::Startup, r, "ZPE2Startup answered " + Hex(r));
    }

    entries_ = entries;
    host_ = host;
    // Uses the entries parameter, not entries_, and calls Reset last. Definitions go first, while
    // the module is still started and mapped.
    auto undo = [&] {
        ReleaseDefinitions();
        entries.shutdown();
        entries.moduleEntry(handle, kModuleEntryProcessDetach, nullptr);
        close();
        Reset();
    };

    PluginDefinition* plugin = nullptr;
    r = entries.registerPlugin(host, &plugin);
    if (ZmkFailed(r) || !plugin) {
        // A failing call may still hand back a counted interface, which has to be released here
        // because plugin_ does not hold it yet.
        if (plugin && ZmkFailed(r)) plugin->Release();
        undo();
        // Success with a null definition becomes an error, so the message shows the substituted
        // code.
        if (!ZmkFailed(r)) r = kZmkNullPointer;
        return Fail(LoaderStage::RegisterPlugin, r, "ZPE2RegisterPlugin answered " + Hex(r));
    }
    plugin_ = plugin;

    for (uint32_t index = 0; index < kMaxModuleComponents; ++index) {
        ComponentDefinition* def = nullptr;
        r = entries.registerComponent(host, index, &def);
        if (ZmkFailed(r) || !def) {
            if (def && ZmkFailed(r)) def->Release();
            // Only index 0 is mandatory. If 0 and 1 succeed and 2 fails, the module loads with two
            // components.
            if (index > 0) break;  // the end of the module's components
            undo();
            if (!ZmkFailed(r)) r = kZmkNullPointer;
            return Fail(LoaderStage::RegisterComponent, r,
                        "ZPE2RegisterComponent(0) answered " + Hex(r));
        }
        try {
            components_.push_back(def);
        } catch (...) {
            // The definition never reached components_, so undo would not release it.
            def->Release();
            undo();
            return Fail(LoaderStage::RegisterComponent, kZmkOutOfMemory, "out of memory");
        }
    }
    handle_ = handle;
    loaded_ = true;
    return kZmkOk;
}

ComponentResult ModuleLoader::Unload() {
    if (!loaded_) return Fail(LoaderStage::None, kLoaderNotLoaded, "no module loaded");
    ComponentResult r = entries_.canUnloadNow(host_);
    // A refusal changes nothing but the recorded error: the module stays loaded and Unload can be
    // called again.
    if (ZmkFailed(r))
        return Fail(LoaderStage::CanUnloadNow, r, "ZPE2CanUnloadNow answered " + Hex(r));
    ReleaseDefinitions();
    entries_.shutdown();
    entries_.moduleEntry(handle_, kModuleEntryProcessDetach, nullptr);
    // Unmapping comes last, since the calls above run module code.
    if (handle_) dlclose(handle_);
    Reset();
    failedStage_ = LoaderStage::None;
    lastError_.clear();
    return kZmkOk;
}

ComponentResult ModuleLoader::GetClassFactory(const GUID& clsid, IZMKClassFactory** out) {
    if (!out) return kZmkInvalidArgument;
    *out = nullptr;
    if (!loaded_) return kLoaderNotLoaded;
    return entries_.getClassFactory(host_, clsid, IID_IZMKClassFactory, reinterpret_cast<void**>(out));
}

ComponentResult ModuleLoader::CreateInstance(const GUID& clsid, const GUID& iid, void** out) {
    if (!out) return kZmkInvalidArgument;
    *out = nullptr;
    IZMKClassFactory* factory = nullptr;
    ComponentResult r = GetClassFactory(clsid, &factory);
    if (ZmkFailed(r)) {
        // Covers a factory handed back together with a failure code.
        if (factory) factory->Release();
        return r;
    }
    if (!factory) return kZmkNullPointer;
    r = factory->CreateInstance(host_, nullptr, iid, out);
    // Drops the local reference whether or not creation succeeded; the new object carries its own.
    factory->Release();
    return r;
}

ComponentResult ModuleLoader::CanUnloadNow() {
    if (!loaded_) return kLoaderNotLoaded;
    return entries_.canUnloadNow(host_);
}

// Releases components last to first, then the plugin. Emptying both members makes a repeated call
// harmless, and undo may run before either is filled.
void ModuleLoader::ReleaseDefinitions() {
    for (auto it = components_.rbegin(); it != components_.rend(); ++it) (*it)->Release();
    components_.clear();
    if (plugin_) plugin_->Release();
    plugin_ = nullptr;
}

// Only forgets state: releasing definitions and closing the library are up to the caller
// beforehand. The recorded stage and error text survive.
void ModuleLoader::Reset() {
    entries_ = {};
    host_ = nullptr;
    handle_ = nullptr;
    loaded_ = false;
}

}  // namespace zmkhost

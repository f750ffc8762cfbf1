// The module's exported functions as the host resolves them by name.
#pragma once

#include <cstdint>

#include "host/zmk_interfaces.h"

// Marks an exported function of the module (C names, default visibility).
#define ZPE2_EXPORT extern "C" __attribute__((visibility("default")))

// Module entry: (module handle, reason, reserved); reasons as in platform/winkernel.h
// (0 detach, 1 attach). Answers nonzero for success.
using ZmkModuleEntryFn = int32_t (*)(void* module, uint32_t reason, void* reserved);

using ZPE2RegisterPluginFn = ComponentResult (*)(IZMKUnknown* host, PluginDefinition** out);
using ZPE2RegisterComponentFn = ComponentResult (*)(IZMKUnknown* host, uint32_t index,
                                                    ComponentDefinition** out);
using ZPE2GetClassFactoryFn = ComponentResult (*)(IZMKUnknown* host, const GUID& clsid,
                                                  const GUID& iid, void** out);
using ZPE2CanUnloadNowFn = ComponentResult (*)(IZMKUnknown* host);
using ZPE2StartupFn = ComponentResult (*)(IZMKUnknown* host);
using ZPE2ShutdownFn = ComponentResult (*)();

// Exported names (ordinals 1 to 6 in this order) and the module entry.
constexpr const char* kZPE2RegisterPluginName = "ZPE2RegisterPlugin";
constexpr const char* kZPE2RegisterComponentName = "ZPE2RegisterComponent";
constexpr const char* kZPE2GetClassFactoryName = "ZPE2GetClassFactory";
constexpr const char* kZPE2CanUnloadNowName = "ZPE2CanUnloadNow";
constexpr const char* kZPE2StartupName = "ZPE2Startup";
constexpr const char* kZPE2ShutdownName = "ZPE2Shutdown";
constexpr const char* kModuleEntryName = "DllMain";

constexpr uint32_t kModuleEntryProcessDetach = 0;
constexpr uint32_t kModuleEntryProcessAttach = 1;

// Our stand-in for the few services of the Windows kernel library the module uses.
#pragma once

#include <cstdint>
#include <mutex>

using BOOL = int32_t;
using DWORD = uint32_t;
using HMODULE = void*;
using HINSTANCE = void*;
using LPVOID = void*;

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
constexpr DWORD DLL_THREAD_ATTACH = 2;
constexpr DWORD DLL_THREAD_DETACH = 3;

// Thread-attach notifications do not exist on Linux; the call records the request only.
BOOL DisableThreadLibraryCalls(HMODULE module);

struct CRITICAL_SECTION {
    std::recursive_mutex* lock = nullptr;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// Debug output goes to stderr unless a sink is installed (tests capture it this way).
using DebugOutputSink = void (*)(const char* text, void* user);
void OutputDebugStringA(const char* text);
void SetDebugOutputSink(DebugOutputSink sink, void* user);

namespace platform {

// Runs fn(arg) so that an illegal-instruction fault inside it is caught instead of ending the
// process. Answers true when fn returned normally, false when it faulted. The previous SIGILL
// handler is restored before returning. fn must not own resources that need unwinding.
bool RunGuarded(void (*fn)(void*), void* arg);

// Counts DisableThreadLibraryCalls requests (observable by tests).
uint32_t ThreadLibraryCallsDisabledCount();

}  // namespace platform

/*
 * Forwards init, delete, enter and leave to the platform's critical section. Whether a section is
 * initialized is judged from its memory alone: one nonzero byte is enough. The memory must
 * therefore be zeroed before CriticalSectionInit, which reports nonzero bytes as a debug string
 * and then initializes anyway.
 */
#include "plugin/module_lock.h"

namespace {
bool AllZero(const ModuleCriticalSection* cs) {
    for (uint8_t b : cs->bytes)
        if (b != 0) return false;
    return true;
}
}  // namespace

int32_t CriticalSectionInit(ModuleCriticalSection* cs) {
    if (!cs) return 0;
    if (!AllZero(cs)) OutputDebugStringA("ASSERT: CriticalSection is already initialized!!!");
    InitializeCriticalSection(&cs->section);
    return 1;
}

int32_t CriticalSectionDelete(ModuleCriticalSection* cs) {
    if (!cs) return 0;
    DeleteCriticalSection(&cs->section);
    return 1;
}

int32_t CriticalSectionEnter(ModuleCriticalSection* cs) {
    if (!cs) return 0;
    EnterCriticalSection(&cs->section);
    return 1;
}

int32_t CriticalSectionLeave(ModuleCriticalSection* cs) {
    if (!cs) return 0;
    LeaveCriticalSection(&cs->section);
    return 1;
}

bool IsCriticalSectionInitialized(const ModuleCriticalSection* cs) {
    return cs && !AllZero(cs);
}

// The module lock: a platform critical section behind four operations that answer 0 for a
// null section and 1 otherwise.
#pragma once

#include <cstdint>

#include "platform/winkernel.h"

// The 40 bytes of the section's memory, as the platform lays it out.
union ModuleCriticalSection {
    CRITICAL_SECTION section;
    uint8_t bytes[40];
};

int32_t CriticalSectionInit(ModuleCriticalSection* cs);
int32_t CriticalSectionDelete(ModuleCriticalSection* cs);
int32_t CriticalSectionEnter(ModuleCriticalSection* cs);
int32_t CriticalSectionLeave(ModuleCriticalSection* cs);
bool IsCriticalSectionInitialized(const ModuleCriticalSection* cs);

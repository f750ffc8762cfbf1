// Test-only control of the DV library's process-wide state. Not part of any exported surface:
// only tests include this header.
#pragma once

#include <cstdint>

namespace dvtest {

// Makes one allocation of the next table build fail. The build allocates, per macroblock table
// k in build order (MacroblockTableId), first the shuffle object (ordinal 2k), then the table
// (ordinal 2k + 1). One-shot; a negative ordinal switches it off.
void FailDVTableAllocation(int32_t ordinal);

// Completed builds of the process-wide tables since the last reset.
uint32_t DVTableBuildCount();

// Stops the library (frees every table, clears both flags), switches the injected failure off
// and zeroes the build count. The dispatch table and CPU flags are left alone.
void ResetDVLibraryState();

}  // namespace dvtest

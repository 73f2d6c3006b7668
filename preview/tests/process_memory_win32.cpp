/*
 * Asks Windows for the process's memory counters and returns the working set in bytes, or 0 on
 * failure.
 */
#include "process_memory.h"

#include <windows.h>

#include <psapi.h>

namespace fixtures {

// Windows: the working set.
size_t resident_bytes() {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
    return counters.WorkingSetSize;
}

}  // namespace fixtures

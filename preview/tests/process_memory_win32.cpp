/*
 * Asks Windows for this process's working set and CPU time at each call; either function returns 0
 * when its query fails.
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

double cpu_seconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    auto seconds = [](const FILETIME& t) {
        // A FILETIME counts units of 100 ns in two 32-bit halves, so 10,000,000 of them make 1 s.
        return 1e-7 * static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace fixtures

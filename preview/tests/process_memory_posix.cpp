/*
 * Reads the process's resident memory from procfs and its CPU time from getrusage, afresh at each
 * call and with no state kept.
 */
#include "process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace fixtures {

// Linux: the second field of /proc/self/statm, in pages.
size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    // If the file cannot be read, both stay 0 and so does the result.
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

double cpu_seconds() {
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const struct timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace fixtures

#include "process_memory.h"

#include <unistd.h>

#include <fstream>

namespace fixtures {

// Linux: the second field of /proc/self/statm, in pages.
size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace fixtures

/*
 * Repeats write until all bytes are out, since one call, on a pipe for instance, may accept only
 * part of them.
 */
#include "platform/descriptor_io_posix.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

bool write_all(int fd, const void* bytes, size_t size) {
    const char* at = static_cast<const char*>(bytes);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, at + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace platform

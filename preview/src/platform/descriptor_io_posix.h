// Whole writes to a file descriptor, for the POSIX-only parts of the preview
// that talk to their children through pipes.
#pragma once

#include <cstddef>

namespace platform {

// Writes every byte, again after EINTR; false at an error.
bool write_all(int fd, const void* bytes, size_t size);

}  // namespace platform

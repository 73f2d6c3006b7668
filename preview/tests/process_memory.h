// This process's resident memory, for the tests' generous bounds on what a
// load may cost.
#ifndef GLINTWORK_PREVIEW_TESTS_PROCESS_MEMORY_H
#define GLINTWORK_PREVIEW_TESTS_PROCESS_MEMORY_H

#include <stddef.h>

namespace fixtures {

size_t resident_bytes();

}  // namespace fixtures

#endif

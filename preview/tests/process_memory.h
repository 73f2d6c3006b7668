// This process's resident memory and CPU time, for the tests' generous
// bounds on what a load may cost and on a server at rest.
#ifndef GLINTWORK_PREVIEW_TESTS_PROCESS_MEMORY_H
#define GLINTWORK_PREVIEW_TESTS_PROCESS_MEMORY_H

#include <stddef.h>

namespace fixtures {

size_t resident_bytes();
// User and system time of all its threads so far.
double cpu_seconds();

}  // namespace fixtures

#endif

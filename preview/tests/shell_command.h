// A command line run through the system's shell, for the tests that run
// the program as a user types it.
#ifndef GLINTWORK_PREVIEW_TESTS_SHELL_COMMAND_H
#define GLINTWORK_PREVIEW_TESTS_SHELL_COMMAND_H

#include <string>

namespace fixtures {

// Its exit status; -1 when it did not end by itself.
int run_shell(const std::string& command);

}  // namespace fixtures

#endif

/*
 * Turns the wait status from system() into an exit code, or -1 when the call fails or a signal
 * ended the shell.
 */
#include "shell_command.h"

#include <stdlib.h>
#include <sys/wait.h>

namespace fixtures {

int run_shell(const std::string& command) {
    int status = system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace fixtures

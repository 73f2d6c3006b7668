#include "shell_command.h"

#include <stdlib.h>

namespace fixtures {

// cmd /c drops the first and the last quote of a line that starts with
// one, so the whole line is quoted once more; system() gives the exit code.
int run_shell(const std::string& command) { return system(("\"" + command + "\"").c_str()); }

}  // namespace fixtures

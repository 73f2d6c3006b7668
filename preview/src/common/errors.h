#ifndef GLINTWORK_PREVIEW_ERRORS_H
#define GLINTWORK_PREVIEW_ERRORS_H

#include <functional>
#include <stdexcept>
#include <string>

namespace preview {

// Bad input: reported as one line, exit status 2. The message names the
// flag or the file.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

// Thrown once the help a mode asked for is printed: exit status 0.
struct HelpRequested {};

// Runs one of the program's modes and gives its exit status: what it
// returns, 0 after its help, or its failure as one line on standard error,
// with status 2 for bad input (a UsageError) and 1 for anything else.
int exit_status(const std::function<int()>& mode);

}  // namespace preview

#endif

#ifndef GLINTWORK_PREVIEW_ERRORS_H
#define GLINTWORK_PREVIEW_ERRORS_H

#include <stdexcept>
#include <string>

namespace preview {

// Bad input: reported as one line, exit status 2. The message names the
// flag or the file.
struct UsageError : std::runtime_error {
    explicit UsageError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace preview

#endif

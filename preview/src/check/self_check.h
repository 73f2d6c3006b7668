// glintwork-preview --check: whether an installed library and declaration
// work together as the renderer will load them, and match the release's
// SHA256SUMS. One PASS, FAIL or SKIP line per check on standard output,
// then the verdict line.
#ifndef GLINTWORK_PREVIEW_SELF_CHECK_H
#define GLINTWORK_PREVIEW_SELF_CHECK_H

#include <stddef.h>

#include <string>
#include <vector>

namespace preview {

// What --check --help prints.
std::string self_check_usage();

// True when the command line asks for the check.
bool wants_self_check(int argc, char** argv);

// Runs the checks: 0 if none fails, else 1. Throws UsageError for a bad
// command line, and for a FIFO, directory or device given as a file.
int run_self_check(int argc, char** argv);

// The library's exports against the list the renderer looks up: exactly
// these names. Empty when they match, else the reason.
std::string export_problem(const std::vector<std::string>& names);

// The parameter list's record against a record of `record_size` bytes (this
// build's ShaderParams): empty when every parameter lies inside it and the
// sizes agree, else the fault.
std::string record_problem(size_t record_size);

}  // namespace preview

#endif

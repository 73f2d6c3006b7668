// glintwork-preview --check: whether an installed library and declaration
// work together as the renderer will load them. One PASS or FAIL line per
// check on standard output.
#ifndef GLINTWORK_PREVIEW_SELF_CHECK_H
#define GLINTWORK_PREVIEW_SELF_CHECK_H

#include <string>
#include <vector>

namespace preview {

// True when the command line asks for the check.
bool wants_self_check(int argc, char** argv);

// Runs the checks: 0 if all pass, 1 if any fails. Throws UsageError for a
// bad command line.
int run_self_check(int argc, char** argv);

// The library's exports against the list the renderer looks up: exactly
// these names. Empty when they match, else the reason.
std::string export_problem(const std::vector<std::string>& names);

}  // namespace preview

#endif

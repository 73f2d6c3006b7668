/*
 * Turns a mode's return value or exception into an exit status; UsageError is caught before
 * std::exception, its base, since the other order would give bad input status 1.
 */
#include "common/errors.h"

#include <stdio.h>

#include <exception>

namespace preview {

int exit_status(const std::function<int()>& mode) {
    try {
        return mode();
    } catch (const HelpRequested&) {
        return 0;
    } catch (const UsageError& e) {
        fprintf(stderr, "glintwork-preview: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        fprintf(stderr, "glintwork-preview: %s\n", e.what());
        return 1;
    }
}

}  // namespace preview

// What a guarded child (platform::run_guarded) sends its parent: its lines,
// then a closing record with the body's result; the same on every system.
#ifndef GLINTWORK_PREVIEW_GUARDED_LINES_H
#define GLINTWORK_PREVIEW_GUARDED_LINES_H

#include <stddef.h>

#include <string>

#include "platform/platform.h"

namespace platform {

// The closing record for the body's result (0 or 1), one line.
std::string guarded_closing(int result);

// The child's side: runs `body` with `send` for its lines, then sends the
// closing record. Nothing may unwind into the parent's code from a child,
// and only the closing record tells a returned body from one that exit()ed:
// returns the child's exit status, 0, or 124 when the body threw.
int run_guarded_body(const GuardedBody& body, const LineSink& send);

// The parent's side: bytes in, lines out to `on_line`, the closing record
// kept apart.
class GuardedLines {
public:
    explicit GuardedLines(const LineSink& on_line) : on_line_(on_line) {}
    void feed(const char* bytes, size_t size);
    // The body's result, 0 or 1, once its closing record came; else -1.
    int result() const { return result_; }

private:
    LineSink on_line_;
    std::string pending_;
    int result_ = -1;
};

}  // namespace platform

#endif

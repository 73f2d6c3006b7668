/*
 * Turns a body's run into lines ended by a marked closing record, and turns the received bytes
 * back into lines and a result. The record is sent only after the body returns, so its absence
 * tells the receiver that it did not.
 */
#include "platform/guarded_lines.h"

namespace platform {

namespace {

// Starts the closing record; no line of a report starts with it.
const char guarded_done = '\x01';

}  // namespace

std::string guarded_closing(int result) { return std::string(1, guarded_done) + (result == 0 ? "0" : "1"); }

int run_guarded_body(const GuardedBody& body, const LineSink& send) {
    int result = 1;
    try {
        result = body(send);
    } catch (...) {
        return 124;
    }
    send(guarded_closing(result));
    return 0;
}

void GuardedLines::feed(const char* bytes, size_t size) {
    // A chunk may end inside a line; the unfinished tail waits in pending_ for the next call.
    pending_.append(bytes, size);
    for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
        std::string line = pending_.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == guarded_done) {
            // "\x01" followed by "1" gives 1; a marked line of any other shape resets the result
            // to -1.
            result_ = line.size() == 2 && (line[1] == '0' || line[1] == '1') ? line[1] - '0' : -1;
        } else {
            on_line_(line);
        }
    }
}

}  // namespace platform

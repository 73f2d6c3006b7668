/*
 * Forks a child to run a function that answers on a pipe, and bounds the parent's wait for it by a
 * deadline. wait_readable() polls the answer and the report together, so that neither holds up the
 * other; reap() collects the status. A pid_ above 0 means a child not yet reaped, which kill() and
 * the destructor act on. Once wait_readable() has set passed_, reap() waits without a limit, so
 * kill() belongs between the two.
 */
#include "platform/child_process_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace platform {

Child::~Child() {
    close_all();
    if (pid_ > 0) {  // not reaped: an exception on the way
        ::kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
}

bool Child::start(bool with_errors, const std::function<void(int answer, int errors)>& body, std::string* error) {
    int answer[2], errors[2] = {-1, -1};
    if (pipe2(answer, O_CLOEXEC) != 0) {
        *error = strerror(errno);
        return false;
    }
    // Never blocking: the child's report is taken as it comes, beside the
    // answer, and a child reporting more than is taken is not held by it.
    if (with_errors && pipe2(errors, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = strerror(errno);
        close(answer[0]);
        close(answer[1]);
        return false;
    }
    fflush(nullptr);  // what is buffered is written once, by the parent
    pid_t pid = fork();
    if (pid < 0) {
        *error = strerror(errno);
        for (int fd : {answer[0], answer[1], errors[0], errors[1]})
            if (fd >= 0) close(fd);
        return false;
    }
    if (pid == 0) {
        close(answer[0]);
        if (errors[0] >= 0) close(errors[0]);
        body(answer[1], errors[1]);
        // Reached only if `body` returns; _exit skips the exit handlers and the buffers copied
        // from the parent.
        _exit(127);
    }
    // With the parent's copy of the write end open, the answer's pipe would never come to its end.
    close(answer[1]);
    if (errors[1] >= 0) close(errors[1]);
    pid_ = pid;
    answer_ = answer[0];
    errors_ = errors[0];
    passed_ = false;
    return true;
}

void Child::take_report() {
    char part[4096];
    ssize_t n = read(errors_, part, sizeof part);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        close(errors_);
        errors_ = -1;
        return;
    }
    // What goes past max_report is read and dropped, so the pipe keeps emptying.
    if (report != nullptr && report->size() < max_report)
        report->append(part, std::min(static_cast<size_t>(n), max_report - report->size()));
}

bool Child::wait_readable(int fd) {
    while (true) {
        if (fd < 0 && errors_ < 0) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (keep_going && !keep_going()) return false;
        // poll skips a negative descriptor, so an ended report or an fd of -1 stays in the array
        // with revents 0.
        pollfd p[2] = {{fd, POLLIN, 0}, {errors_, POLLIN, 0}};
        int ready = poll(p, 2, static_cast<int>(std::min<long long>(left.count(), ask_every_ms)));
        if (ready < 0 && errno != EINTR) return true;  // let read() report it
        if (ready > 0 && p[1].revents != 0) take_report();
        // Any event counts, a hang-up included: a read() then finds the end of the pipe.
        if (ready > 0 && fd >= 0 && p[0].revents != 0) return true;
    }
    passed_ = true;
    return false;
}

void Child::kill() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

void Child::close_all() {
    for (int* fd : {&answer_, &errors_})
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
}

bool Child::reap(int* status, rusage* used) {
    close_all();
    // A child that closed its end may still be running: it too has until
    // the deadline.
    while (pid_ > 0) {
        // WNOHANG gives 0 while the child runs, so the loop can look at the deadline; after the
        // SIGKILL below the wait may block.
        pid_t ended = wait4(pid_, status, passed_ ? 0 : WNOHANG, used);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) {
            pid_ = -1;
            return false;
        }
        if (ended != 0) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            passed_ = true;
            ::kill(pid_, SIGKILL);
        } else {
            poll(nullptr, 0, 10);
        }
    }
    pid_ = -1;
    return true;
}

}  // namespace platform

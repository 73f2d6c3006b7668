// POSIX services: the program's own module, isatty, input files that cannot
// block, and output files that appear whole or not at all.
#include "platform/platform.h"
#include "common/number_text.h"
#include "platform/child_process_posix.h"
#include "platform/descriptor_io_posix.h"
#include "platform/guarded_lines.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace platform {

namespace {

// The words follow a file's name in a message. InputFile::open uses them both for what stat finds
// at the path and for what fstat finds behind the descriptor.
std::string kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/", so the result can always be opened as a
// directory or have "/name" added to it.
std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, const std::vector<unsigned char>& bytes) { return platform::write_all(fd, bytes.data(), bytes.size()); }

// A short name beside the target: the target's own name may already be as
// long as a name can be.
std::string temporary_beside(const std::string& target, unsigned attempt) {
    char name[64];
    // The process id keeps two running processes apart, and the attempt number steps past names
    // already taken, such as one left by an earlier process with the same id.
    snprintf(name, sizeof name, "/.glintwork-%lx-%x", static_cast<unsigned long>(getpid()), attempt);
    return directory_of(target) + name;
}

// Signals that can be caught, kept out of the few calls that put a finished
// file into place.
class SignalsHeld {
public:
    // Blocked signals are not lost: they stay pending and arrive when the destructor puts back the
    // saved mask. Restoring that mask, and not simply unblocking, leaves blocked what the caller
    // had blocked before.
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// The named temporary of a write in progress, removed by a caught signal.
char pending_name[PATH_MAX + 64];
// Tells the handler whether pending_name holds a file to remove. It is of the type that a handler
// may read while the main flow writes it.
volatile sig_atomic_t pending = 0;
const int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ};
struct sigaction saved_actions[sizeof cleanup_signals / sizeof cleanup_signals[0]];

// Runs as a signal handler, so it keeps to calls allowed there: the name is a plain array, and
// unlink, sigaction and raise are async-signal-safe.
extern "C" void remove_pending_and_die(int signal_number) {
    if (pending) unlink(pending_name);
    // The default action, with the signal's own status.
    struct sigaction standard;
    memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    sigaction(signal_number, &standard, nullptr);
    // The signal is blocked while its handler runs, so this raise takes effect on return, and the
    // parent then sees a death by that signal, not an ordinary exit.
    raise(signal_number);
}

// Called before the file is created, so that no moment exists in which the file is there but a
// signal would leave it behind. Each call must be matched by unwatch_pending before the next one:
// a second call in a row would save this file's own handler in saved_actions and lose the earlier
// ones.
void watch_pending(const std::string& name) {
    SignalsHeld held;
    snprintf(pending_name, sizeof pending_name, "%s", name.c_str());
    pending = 1;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = remove_pending_and_die;
    // With every signal masked during the handler, a second cleanup signal cannot interrupt the
    // removal.
    sigfillset(&action.sa_mask);
    for (size_t i = 0; i < sizeof cleanup_signals / sizeof cleanup_signals[0]; ++i)
        sigaction(cleanup_signals[i], &action, &saved_actions[i]);
}

void unwatch_pending() {
    SignalsHeld held;
    pending = 0;
    for (size_t i = 0; i < sizeof cleanup_signals / sizeof cleanup_signals[0]; ++i)
        sigaction(cleanup_signals[i], &saved_actions[i], nullptr);
}

// The new file takes the mode of the one it replaces: its own comes from
// the umask, which would widen a private file's.
bool keep_mode(int fd, const std::string& target, std::string* error) {
    struct stat old;
    if (stat(target.c_str(), &old) != 0) return true;  // nothing replaced
    // Only the permission bits are carried over, not set-user-id and the like. For example, with a
    // umask of 022 the new file starts as 0644; replacing a 0600 file brings it back to 0600
    // before any byte is written.
    if (fchmod(fd, old.st_mode & 0777) == 0) return true;
    *error = strerror(errno);
    return false;
}

// Where unnamed files are not to be had: a named temporary, removed on
// failure and on the signals that can be caught.
bool write_through_named(const std::string& target, const std::vector<unsigned char>& bytes,
                         std::string* error) {
    std::string name;
    int fd = -1;
    // O_EXCL makes the open fail on a name that is taken, so an existing file is never written
    // into; only that failure, EEXIST, moves on to the next of the 100 names.
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        name = temporary_beside(target, attempt);
        watch_pending(name);
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            // Kept before unwatch_pending, whose own system calls may change errno.
            int reason = errno;
            unwatch_pending();
            if (reason != EEXIST) {
                *error = strerror(reason);
                return false;
            }
        }
    }
    if (fd < 0) {
        *error = "no temporary name is free";
        return false;
    }
    std::string mode_error;
    // The mode comes first, so the contents are never in a file more open than the one it
    // replaces. If it fails, nothing is written and mode_error holds the reason.
    bool written = keep_mode(fd, target, &mode_error) && write_all(fd, bytes);
    int reason = errno;
    // Some file systems report a failed write only at close, so a failure here also stops the
    // rename. After an earlier failure the first reason is kept.
    if (close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    bool renamed = false;
    {
        // Rename or removal and the clearing of pending form one step as far as signals go: the
        // handler never runs with pending set for a name that is already gone.
        SignalsHeld held;
        if (written) {
            renamed = rename(name.c_str(), target.c_str()) == 0;
            if (!renamed) reason = errno;
        }
        if (!renamed) unlink(name.c_str());
        pending = 0;
    }
    unwatch_pending();
    if (!renamed) *error = mode_error.empty() ? strerror(reason) : mode_error;
    return renamed;
}

#if defined(O_TMPFILE)
// An unnamed file in the target's directory, or -1 with errno; ENOTSUP
// and the like mean the file system has none.
int open_unnamed_beside(const std::string& target) {
    return open(directory_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// These reasons send the callers on to a named temporary; others, such as a missing directory or
// no permission, are reported as they are. EISDIR is among them because a kernel that does not
// know O_TMPFILE sees only a directory opened for writing.
bool no_unnamed_files(int reason) {
    return reason == EOPNOTSUPP || reason == ENOTSUP || reason == EISDIR || reason == EINVAL;
}

// Links the complete file in: straight at the target when there is none,
// else under a short name renamed over it.
bool link_into_place(int fd, const std::string& target, std::string* error) {
    // An unnamed file has no path to link from, so its /proc entry serves as one;
    // AT_SYMLINK_FOLLOW makes linkat link the file behind that entry and not the entry itself.
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    SignalsHeld held;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    // linkat never replaces an existing file. EEXIST therefore means there is a target to replace,
    // which takes a second name and a rename, since rename does replace in one step.
    if (errno != EEXIST) {
        *error = strerror(errno);
        return false;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporary_beside(target, attempt);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EEXIST) continue;
            *error = strerror(errno);
            return false;
        }
        if (rename(name.c_str(), target.c_str()) == 0) return true;
        *error = strerror(errno);
        // The short name is a real file by now and would outlive the failure; signals are still
        // held, so none can come between the link and this removal.
        unlink(name.c_str());
        return false;
    }
    *error = "no temporary name is free";
    return false;
}
#endif

}  // namespace

// Needs the program's mi_ functions in its dynamic symbol table
// (ENABLE_EXPORTS in the build).
void* own_module() { return dlopen(nullptr, RTLD_NOW); }

bool stderr_is_terminal() { return isatty(STDERR_FILENO) != 0; }

InputFile::~InputFile() {
    // A descriptor handed to the loader stays open for the life of the process: once closed, its
    // number could be given to another file, and the same /proc/self/fd name would then mean that
    // file.
    if (fd_ >= 0 && !keep_) close(fd_);
}

bool exists(const std::string& path) {
    struct stat info;
    // lstat does not follow a final symbolic link, so a link that points nowhere still counts as
    // something there.
    return lstat(path.c_str(), &info) == 0;
}

bool InputFile::open(const std::string& path, std::string* error) {
    path_ = path;
    not_regular_ = false;
    struct stat before;
    if (stat(path.c_str(), &before) != 0) {
        *error = strerror(errno);
        return false;
    }
    // Checked before opening because merely opening a FIFO or a device can block or have effects
    // of its own.
    if (!S_ISREG(before.st_mode)) {
        *error = kind_of(before.st_mode);
        not_regular_ = true;
        return false;
    }
    // Non-blocking as well: the path may be swapped for a FIFO meanwhile.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        *error = strerror(errno);
        return false;
    }
    struct stat opened;
    // The descriptor is asked this time, not the path, so the answer holds for the file that will
    // be read even if the path has changed since the first check.
    bool known = fstat(fd_, &opened) == 0;
    if (!known || !S_ISREG(opened.st_mode)) {
        *error = known ? kind_of(opened.st_mode) : strerror(errno);
        not_regular_ = known;
        close(fd_);
        fd_ = -1;
        return false;
    }
    int flags = fcntl(fd_, F_GETFL);
    // O_NONBLOCK was only needed for the open itself; the file is read in the ordinary way
    // afterwards.
    if (flags >= 0) fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    return true;
}

bool InputFile::size(unsigned long long* bytes, std::string* error) const {
    struct stat info;
    if (fstat(fd_, &info) != 0) {
        *error = strerror(errno);
        return false;
    }
    *bytes = static_cast<unsigned long long>(info.st_size);
    return true;
}

long long InputFile::read_some(unsigned char* buffer, size_t capacity, std::string* error) {
    while (true) {
        ssize_t n = read(fd_, buffer, capacity);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *error = strerror(errno);
        return n;
    }
}

bool InputFile::seek(unsigned long long offset, std::string* error) {
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) >= 0) return true;
    *error = strerror(errno);
    return false;
}

std::string InputFile::loader_name() const {
    std::string self = "/proc/self/fd/" + std::to_string(fd_);
    struct stat through, held;
    // The /proc name is used only if it leads to the same device and inode as the descriptor.
    // Where there is no such /proc, the path given to open is returned.
    if (stat(self.c_str(), &through) == 0 && fstat(fd_, &held) == 0 &&
        through.st_dev == held.st_dev && through.st_ino == held.st_ino)
        return self;
    return path_;
}

void InputFile::keep_open_for_loader() { keep_ = true; }

bool module_loads_safely(const std::string& loader_name, std::string* error) {
    Child probe;
    std::string failure;
    bool started = probe.start(
        false,
        [&](int output, int) {
            // The child's standard error becomes the answer pipe, so what a sanitizer or the
            // module prints there reaches the parent; standard output is silenced.
            dup2(output, STDERR_FILENO);
            int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
            // dlopen searches the library directories for a name without a slash; "./" makes it
            // take the file in the current directory.
            std::string name = loader_name.find('/') == std::string::npos ? "./" + loader_name : loader_name;
            // Status 3 marks a load that failed in the ordinary way, which the parent treats like
            // success because the real load will report it. _exit skips the exit handlers and
            // stdio buffers copied from the parent.
            _exit(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL) != nullptr ? 0 : 3);
        },
        &failure);
    if (!started) return true;  // no probe: the real load decides
    std::string said;
    char buffer[4096];
    while (probe.wait_readable(probe.answer())) {
        ssize_t n = read(probe.answer(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Once 4096 bytes are held, the rest is read and dropped, so a talkative child does not
        // stall on a full pipe.
        if (said.size() < 4096) said.append(buffer, static_cast<size_t>(n));
    }
    int status = 0;
    rusage used;
    probe.reap(&status, &used);
    if (WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3)) return true;
    // The first thing it said, without a sanitizer's "==pid==" prefix.
    size_t begin = said.find_first_not_of(" \t\r\n");
    std::string first = begin == std::string::npos ? "" : said.substr(begin);
    first = first.substr(0, first.find_first_of("\r\n"));
    // "==1234==ERROR: x" has its second "==" at position 6, so the text from position 8 is kept:
    // "ERROR: x".
    if (first.size() > 2 && first.compare(0, 2, "==") == 0) {
        size_t end = first.find("==", 2);
        if (end != std::string::npos) first = first.substr(end + 2);
    }
    if (first.size() > 200) first = first.substr(0, 200) + "...";
    std::string how = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status));
    *error = "loading it ends the process (" + how + ")" + (first.empty() ? "" : ": " + first);
    return false;
}

void restore_default_signals() {
    const int fatal[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL,  SIGTRAP,
                         SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};
    struct sigaction standard;
    memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_DFL;
    for (int s : fatal) sigaction(s, &standard, nullptr);
}

// The child arguments go unused here, since the forked child already has `body` in memory. Lines
// travel through the answer pipe to GuardedLines, which passes them on and keeps the result from
// the closing record.
bool run_guarded(const GuardedBody& body, const std::vector<std::string>&, const LineSink& on_line,
                 int seconds, int* status, std::string* how) {
    Child child;
    std::string failure;
    bool started = child.start(
        false,
        [&](int lines, int) {
            restore_default_signals();
            auto send = [&](const std::string& line) {
                std::string text = line + "\n";
                // Without the pipe nobody hears the body, so the child ends at once with 125,
                // apart from the 124 of a body that threw.
                if (!write_all(lines, text.data(), text.size())) _exit(125);
            };
            _exit(run_guarded_body(body, send));
        },
        &failure);
    if (!started) {
        *how = "cannot start a child process: " + failure;
        return false;
    }
    // Counted from after the start, for all of the output together: lines that keep coming do not
    // extend the time.
    child.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    GuardedLines received(on_line);
    char buffer[4096];
    while (child.wait_readable(child.answer())) {
        ssize_t n = read(child.answer(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        received.feed(buffer, static_cast<size_t>(n));
    }
    // At the deadline the child may still be running, so it is ended before reap collects it.
    if (child.passed()) child.kill();
    int result = 0;
    rusage used;
    child.reap(&result, &used);
    if (child.passed()) {
        *how = "no answer within " + preview::count_text(seconds) + " s, stopped";
        return false;
    }
    // Both signs are needed. A body that calls exit(0) leaves status 0 but no closing record, so
    // result() is still -1 and the run counts as failed.
    if (WIFEXITED(result) && WEXITSTATUS(result) == 0 && received.result() >= 0) {
        *status = received.result();
        return true;
    }
    if (WIFSIGNALED(result)) {
        int signal = WTERMSIG(result);
        *how = "it ends the process that loads it (signal " + std::to_string(signal) +
               (strsignal(signal) != nullptr ? std::string(", ") + strsignal(signal) : std::string()) + ")";
    } else {
        *how = "it ends the process that loads it (exit status " + std::to_string(WEXITSTATUS(result)) + ")";
    }
    return false;
}

int serve_as_guarded_child(const GuardedBody& body) {
    restore_default_signals();
    auto send = [](const std::string& line) {
        std::string text = line + "\n";
        if (!write_all(STDOUT_FILENO, text.data(), text.size())) _exit(125);
    };
    // Here the process was started only to serve, so the status is returned for main to end with,
    // where the forked child of run_guarded must _exit.
    return run_guarded_body(body, send);
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat first, second;
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool output_target(const std::string& path, std::string* target, std::string* error) {
    std::string at = path;
    // The bound ends a loop of links, such as a to b to a, which is then reported as ELOOP.
    for (int links = 0; links < 40; ++links) {
        struct stat info;
        // A path that lstat cannot find is also an end of the chain: the file may not exist yet,
        // and a real problem shows when it is written.
        if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) {
            *target = at;
            return true;
        }
        // Some file systems give a link's size as 0, so the buffer has room for at least PATH_MAX
        // bytes. readlink adds no terminating zero, hence the string is built from the returned
        // length.
        std::vector<char> text(static_cast<size_t>(std::max<off_t>(info.st_size, PATH_MAX)) + 1);
        ssize_t n = readlink(at.c_str(), text.data(), text.size() - 1);
        if (n < 0) {
            *error = strerror(errno);
            return false;
        }
        std::string next(text.data(), static_cast<size_t>(n));
        // A relative link counts from the directory that holds it: "/a/b" pointing to "c" leads to
        // "/a/c".
        if (next.empty() || next[0] != '/') next = directory_of(at) + "/" + next;
        at = next;
    }
    *error = strerror(ELOOP);
    return false;
}

// Tries the same two ways as write_replacing, in the same order, so its answer is about the kind
// of file the later write will make.
bool can_write_beside(const std::string& target, std::string* error) {
#if defined(O_TMPFILE)
    int fd = open_unnamed_beside(target);
    if (fd >= 0) {
        close(fd);
        return true;
    }
    if (!no_unnamed_files(errno)) {
        *error = strerror(errno);
        return false;
    }
#endif
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string name = temporary_beside(target, attempt);
        watch_pending(name);
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        int reason = errno;
        if (fd >= 0) {
            close(fd);
            unlink(name.c_str());
        }
        // Comes after the unlink, so a signal in between still finds the handler in place. fd is
        // closed by now and serves below only as the sign that the open succeeded.
        unwatch_pending();
        if (fd >= 0) return true;
        if (reason != EEXIST) {
            *error = strerror(reason);
            return false;
        }
    }
    *error = "no temporary name is free";
    return false;
}

bool write_replacing(const std::string& target, const std::vector<unsigned char>& bytes,
                     std::string* error) {
#if defined(O_TMPFILE)
    int fd = open_unnamed_beside(target);
    if (fd >= 0) {
        // The unnamed file gets its mode and all its bytes before it gets a name, so no other
        // process can find it half written at the target. On failure, closing it is the whole
        // cleanup: a file without a name vanishes with its last descriptor.
        bool done = keep_mode(fd, target, error);
        if (done) {
            done = write_all(fd, bytes);
            if (!done) *error = strerror(errno);
        }
        if (done) done = link_into_place(fd, target, error);
        close(fd);
        return done;
    }
    if (!no_unnamed_files(errno)) {
        *error = strerror(errno);
        return false;
    }
#endif
    return write_through_named(target, bytes, error);
}

}  // namespace platform

// The model reader's child: a header of counts, then the lists, over a pipe.
#include "io/model_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "common/errors.h"
#include "platform/descriptor_io_posix.h"
#include "platform/platform.h"

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#ifndef SANITIZED_BUILD
#define SANITIZED_BUILD 0
#endif

#if SANITIZED_BUILD
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
#endif

namespace preview {

namespace {

constexpr uint32_t magic = 0x474d5752u;
constexpr size_t max_message = 4096;

struct Header {
    uint32_t magic;
    uint32_t is_message;  // then `message` bytes of a one-line reason
    uint64_t message, positions, normals, uvs, indices, has_normals, has_uvs;
};

using platform::write_all;

// A reader that loops for ever must not hold the program (or the server's
// model slot) for ever: the whole answer has to arrive by this time. While
// it waits, what the child writes to standard error is kept (its start).
struct Reading {
    std::chrono::steady_clock::time_point at;
    bool passed = false;
    const std::function<bool()>* stop = nullptr;
    bool stopped = false;  // by `stop`
    int errors = -1;  // the child's standard error, -1 once it has ended
    std::string* report = nullptr;
};
thread_local Reading* reading = nullptr;
constexpr size_t max_report = 1u << 16;

void take_errors() {
    char part[4096];
    ssize_t n = read(reading->errors, part, sizeof part);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        close(reading->errors);
        reading->errors = -1;
        return;
    }
    if (reading->report->size() < max_report)
        reading->report->append(part, std::min(static_cast<size_t>(n), max_report - reading->report->size()));
}

// True once `fd` is readable (fd -1: once the child's standard error has
// ended); false at the deadline.
bool wait_readable(int fd) {
    if (reading == nullptr) return true;
    while (true) {
        if (fd < 0 && reading->errors < 0) return true;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(reading->at -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (*reading->stop && (*reading->stop)()) {
            reading->stopped = true;
            return false;
        }
        pollfd p[2] = {{fd, POLLIN, 0}, {reading->errors, POLLIN, 0}};
        int ready = poll(p, 2, static_cast<int>(std::min<long long>(left.count(), *reading->stop ? 50 : 1000)));
        if (ready < 0 && errno != EINTR) return true;  // let read() report it
        if (ready > 0 && p[1].revents != 0) take_errors();
        if (ready > 0 && fd >= 0 && p[0].revents != 0) return true;
    }
    reading->passed = true;
    return false;
}

// False at an early end, an error or the deadline.
bool read_all(int fd, void* bytes, size_t size) {
    char* at = static_cast<char*>(bytes);
    while (size > 0) {
        if (!wait_readable(fd)) return false;
        ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

template <typename T>
bool write_list(int fd, const std::vector<T>& list) {
    return write_all(fd, list.data(), list.size() * sizeof(T));
}

template <typename T>
bool read_list(int fd, std::vector<T>* list, uint64_t count) {
    list->resize(static_cast<size_t>(count));
    return read_all(fd, list->data(), list->size() * sizeof(T));
}

[[noreturn]] void child(int fd, int errors, const std::function<MeshData()>& read, const std::string& where) {
    // A fault ends the child with its own signal, and a closed pipe fails a
    // write. Under a sanitizer, its handlers stay for the faults, so that
    // its report of a crash reaches the caller.
#if SANITIZED_BUILD
    // A fuzzer's death callback would take the child's crash for its own.
    if (__sanitizer_set_death_callback != nullptr) __sanitizer_set_death_callback(nullptr);
    const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    struct sigaction sanitizer[4];
    for (int i = 0; i < 4; ++i) sigaction(faults[i], nullptr, &sanitizer[i]);
    platform::restore_default_signals();
    for (int i = 0; i < 4; ++i) sigaction(faults[i], &sanitizer[i], nullptr);
#else
    platform::restore_default_signals();
#endif
    struct sigaction standard;
    memset(&standard, 0, sizeof standard);
    standard.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &standard, nullptr);
    // Assimp prints its failed assertions, a sanitizer its report: they go
    // to the caller's report, the reason in one line.
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    dup2(errors, STDERR_FILENO);

    Header header = {};
    header.magic = magic;
    MeshData data;
    std::string message;
    try {
        data = read();
    } catch (const UsageError& e) {
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = where + ": too large to read in memory";
    } catch (...) {
        message = where + ": cannot read";
    }
    bool sent;
    if (!message.empty()) {
        message.resize(std::min(message.size(), max_message));
        header.is_message = 1;
        header.message = message.size();
        sent = write_all(fd, &header, sizeof header) && write_all(fd, message.data(), message.size());
    } else {
        header.positions = data.positions.size();
        header.normals = data.normals.size();
        header.uvs = data.uvs.size();
        header.indices = data.indices.size();
        header.has_normals = data.triangle_has_normals.size();
        header.has_uvs = data.triangle_has_uvs.size();
        sent = write_all(fd, &header, sizeof header) && write_list(fd, data.positions) &&
               write_list(fd, data.normals) && write_list(fd, data.uvs) && write_list(fd, data.indices) &&
               write_list(fd, data.triangle_has_normals) && write_list(fd, data.triangle_has_uvs);
    }
    _exit(sent ? 0 : 1);
}

// The counts a model read by mesh_data can have.
bool plausible(const Header& h) {
    if (h.magic != magic) return false;
    if (h.is_message) return h.is_message == 1 && h.message > 0 && h.message <= max_message;
    uint64_t triangles = h.indices / 3;
    return h.positions <= max_mesh_vertices && h.indices % 3 == 0 && triangles <= max_mesh_triangles &&
           (h.normals == 0 || h.normals == h.positions) && (h.uvs == 0 || h.uvs == 2 * h.positions) &&
           (h.has_normals == 0 || h.has_normals == triangles) && (h.has_uvs == 0 || h.has_uvs == triangles);
}

// True with the child's data or its message; false for anything else.
bool receive(int fd, const std::string& where, MeshData* data, std::string* message) {
    Header h;
    if (!read_all(fd, &h, sizeof h) || !plausible(h)) return false;
    try {
        if (h.is_message) {
            message->resize(static_cast<size_t>(h.message));
            if (!read_all(fd, &(*message)[0], message->size())) return false;
            if (message->rfind(where + ": ", 0) != 0 || message->find_first_of("\r\n") != std::string::npos)
                return false;
        } else if (!read_list(fd, &data->positions, h.positions) || !read_list(fd, &data->normals, h.normals) ||
                   !read_list(fd, &data->uvs, h.uvs) || !read_list(fd, &data->indices, h.indices) ||
                   !read_list(fd, &data->triangle_has_normals, h.has_normals) ||
                   !read_list(fd, &data->triangle_has_uvs, h.has_uvs)) {
            return false;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    char extra;
    return !read_all(fd, &extra, 1);  // and nothing after it
}

}  // namespace

MeshData read_in_child(const std::function<MeshData()>& read, const std::string& where, int seconds,
                       std::string* report, const std::function<bool()>& stop) {
    int fds[2], errors[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw UsageError(where + ": cannot start the model reader: " + strerror(errno));
    if (pipe2(errors, O_CLOEXEC | O_NONBLOCK) != 0) {
        int error = errno;
        close(fds[0]);
        close(fds[1]);
        throw UsageError(where + ": cannot start the model reader: " + strerror(error));
    }
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        for (int fd : {fds[0], fds[1], errors[0], errors[1]}) close(fd);
        throw UsageError(where + ": cannot start the model reader: " + strerror(error));
    }
    if (pid == 0) {
        close(fds[0]);
        close(errors[0]);
        child(fds[1], errors[1], read, where);
    }
    close(fds[1]);
    close(errors[1]);
    MeshData data;
    std::string message, kept;
    Reading deadline{std::chrono::steady_clock::now() + std::chrono::seconds(seconds)};
    deadline.errors = errors[0];
    deadline.report = report != nullptr ? report : &kept;
    deadline.report->clear();
    deadline.stop = &stop;
    reading = &deadline;
    bool received = receive(fds[0], where, &data, &message);
    // A child still writing what was refused is stopped, not waited on; the
    // rest of what it wrote to standard error is taken up to its end.
    if (!received) kill(pid, SIGKILL);
    if (!deadline.passed && !deadline.stopped) wait_readable(-1);
    reading = nullptr;
    if (deadline.errors >= 0) close(deadline.errors);
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw UsageError(where + ": the model reader was lost: " + strerror(errno));
    if (deadline.stopped) throw UsageError(where + ": the load stopped: no one waits for it");
    if (deadline.passed)
        throw UsageError(where + ": the model reader took longer than " + std::to_string(seconds) +
                         " s");
    bool stopped_here = !received && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (WIFSIGNALED(status) && !stopped_here)
        throw UsageError(where + ": the model reader crashed (signal " + std::to_string(WTERMSIG(status)) + ")");
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        throw UsageError(where + ": the model reader failed (exit status " + std::to_string(WEXITSTATUS(status)) +
                         ")");
    if (!received) throw UsageError(where + ": the model reader sent what is not a model");
    if (!message.empty()) throw UsageError(message);
    return data;
}

}  // namespace preview

// The model reader's child: a header of counts, then the lists, over a pipe.
#include "io/model_reader.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <vector>

#include "common/number_text.h"
#include "common/errors.h"
#include "io/model_reader_wire.h"
#include "platform/child_process_posix.h"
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

// Sanitizers that reserve terabytes of address space at their start: the
// reader's memory is watched as it is resident instead.
#if SANITIZED_BUILD || defined(__SANITIZE_THREAD__)
#define RESERVING_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RESERVING_SANITIZER 1
#endif
#endif
#ifndef RESERVING_SANITIZER
#define RESERVING_SANITIZER 0
#endif

#if SANITIZED_BUILD
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));
#endif

namespace preview {

namespace {
std::atomic<unsigned long long> reader_memory{0};
}  // namespace

unsigned long long model_reader_memory() {
    unsigned long long set = reader_memory.load();
    if (set != 0) return set;
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    unsigned long long half = pages > 0 && page > 0 ? static_cast<unsigned long long>(pages) *
                                                          static_cast<unsigned long long>(page) / 2
                                                    : most_default_model_reader_memory;
    // In whole MiB, as it is stated.
    return std::min(most_default_model_reader_memory, half >> 20 << 20);
}

void set_model_reader_memory(unsigned long long bytes) { reader_memory = bytes; }

namespace {

using platform::write_all;

// The reader being waited for on this thread: a reader that loops for
// ever must not hold the program (or the server's model slot) for ever,
// so the whole answer has to arrive by its deadline.
thread_local platform::Child* reading = nullptr;

// A process's resident bytes (its own: "self"), 0 where that cannot be told.
unsigned long long resident_bytes(const std::string& process) {
    FILE* statm = fopen(("/proc/" + process + "/statm").c_str(), "re");
    if (statm == nullptr) return 0;
    unsigned long long size = 0, resident = 0;
    bool read = fscanf(statm, "%llu %llu", &size, &resident) == 2;
    fclose(statm);
    return read ? resident * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) : 0;
}

// The same of address space, read in the child.
unsigned long long address_space_bytes() {
    int statm = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (statm < 0) return 0;
    char text[64] = {};
    ssize_t n = read(statm, text, sizeof text - 1);
    close(statm);
    return n > 0 ? strtoull(text, nullptr, 10) * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE)) : 0;
}

// True once `fd` is readable; false at the deadline or once the reader
// is stopped.
bool wait_readable(int fd) { return reading == nullptr || reading->wait_readable(fd); }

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

// The child's answer once an allocation fails: made before the limit is
// set, sent without allocating.
struct OutOfMemory {
    int fd = -1;
    ReaderAnswerHeader header = {};
    std::string message;
};
OutOfMemory* out_of_memory = nullptr;

[[noreturn]] void send_out_of_memory() {
    bool sent = write_all(out_of_memory->fd, &out_of_memory->header, sizeof out_of_memory->header) &&
                write_all(out_of_memory->fd, out_of_memory->message.data(), out_of_memory->message.size());
    _exit(sent ? 0 : 1);
}

// The child keeps its answer's pipe (as descriptor 3) and standard error
// (`errors`); the caller's other descriptors (a server's sockets, its
// files) are closed, and the standard streams are /dev/null.
int keep_only_pipes(int fd, int errors) {
    // Above the standard streams first: a caller started with one of them
    // closed has its pipes there.
    int out = fcntl(fd, F_DUPFD, 3), error_out = fcntl(errors, F_DUPFD, 3);
    if (out < 0) out = fd;
    if (error_out < 0) error_out = errors;
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
    }
    dup2(error_out, STDERR_FILENO);
    fd = out != 3 && dup2(out, 3) == 3 ? 3 : out;
    std::vector<int> open_ones;
    if (DIR* fds = opendir("/proc/self/fd")) {
        while (dirent* entry = readdir(fds)) {
            int n = atoi(entry->d_name);
            if (n > fd && n != dirfd(fds)) open_ones.push_back(n);
        }
        closedir(fds);
    }
    for (int n : open_ones) close(n);
    return fd;
}

void set_limit(int resource, rlim_t most) {
    rlimit limit = {most, most};
    setrlimit(resource, &limit);
}

[[noreturn]] void child(int fd, int errors, const std::function<MeshData()>& read, const std::string& where,
                        const ReaderLimits& limits) {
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
    fd = keep_only_pipes(fd, errors);

    // Any allocation past the limit ends the reader with the limit named,
    // also where Assimp would take std::bad_alloc for a file it cannot
    // read.
    OutOfMemory refusal;
    refusal.fd = fd;
    refusal.message = where + ": " + memory_refusal(limits.memory);
    refusal.header = message_header(&refusal.message);
    out_of_memory = &refusal;
    std::set_new_handler(send_out_of_memory);
    // What it holds at the fork is the caller's; the limit is on what it
    // takes beyond that.
    unsigned long long held = address_space_bytes();
    if (!RESERVING_SANITIZER && held > 0) set_limit(RLIMIT_AS, held + limits.memory);
    // A reader past its CPU time gets SIGXCPU, and SIGKILL a second later.
    rlimit cpu = {static_cast<rlim_t>(limits.cpu_seconds), static_cast<rlim_t>(limits.cpu_seconds) + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    set_limit(RLIMIT_NOFILE, static_cast<rlim_t>(limits.files));
    set_limit(RLIMIT_CORE, 0);  // a crash is reported, not dumped

    MeshData data;
    std::string message;
    if (!run_reader(read, where, &data, &message)) send_out_of_memory();
    auto write = [fd](const void* bytes, size_t size) { return write_all(fd, bytes, size); };
    bool sent = message.empty() ? send_reader_data(write, data) : send_reader_message(write, message);
    _exit(sent ? 0 : 1);
}

// A sanitizer's report that the child ran out of the memory it may have.
bool sanitizer_out_of_memory(const std::string& report) {
    return RESERVING_SANITIZER && (report.find("Sanitizer: out of memory") != std::string::npos ||
                               report.find("Sanitizer: allocation-size-too-big") != std::string::npos ||
                               report.find("Sanitizer: requested allocation size") != std::string::npos);
}

}  // namespace

MeshData read_in_child(const std::function<MeshData()>& read, const std::vector<std::string>&, const std::string& where,
                       const ReaderLimits& asked, std::string* report, const std::function<bool()>& stop) {
    ReaderLimits limits = asked;
    if (limits.memory == 0) limits.memory = model_reader_memory();
    unsigned long long resident_at_fork = RESERVING_SANITIZER ? resident_bytes("self") : 0;
    platform::Child reader;
    std::string failure;
    if (!reader.start(
            true, [&](int answer, int errors) { child(answer, errors, read, where, limits); }, &failure))
        throw UsageError(where + ": cannot start the model reader: " + failure);
    MeshData data;
    std::string message, kept;
    // While it is waited for, what the child writes to standard error is
    // kept (its start).
    await_reader(&reader, limits.seconds, report, &kept);
    // Resident memory is watched often enough that a reader filling memory
    // as fast as it can overshoots by little; a load that may be stopped is
    // asked often enough to stop promptly.
    reader.ask_every_ms = RESERVING_SANITIZER ? 20 : stop ? 50 : 1000;
    // Sanitizer builds: the child's resident memory, past which it is
    // stopped.
    unsigned long long most_resident = resident_at_fork != 0 ? resident_at_fork + limits.memory : 0;
    bool stopped = false, over_memory = false;
    reader.keep_going = [&] {
        if (stop && stop()) {
            stopped = true;
            return false;
        }
        if (most_resident != 0 && resident_bytes(std::to_string(reader.pid())) > most_resident) {
            reader.kill();
            over_memory = true;
            return false;
        }
        return true;
    };
    reading = &reader;
    int answer = reader.answer();
    bool received = receive_reader_answer([answer](void* bytes, size_t size) { return read_all(answer, bytes, size); },
                                          where, &data, &message);
    // A child still writing what was refused is stopped, not waited on; the
    // rest of what it wrote to standard error is taken up to its end.
    if (!received) reader.kill();
    if (!reader.passed() && !stopped) reader.wait_readable(-1);
    reading = nullptr;
    int status = 0;
    rusage used = {};
    if (!reader.reap(&status, &used)) throw UsageError(where + ": the model reader was lost: " + strerror(errno));
    if (stopped) throw UsageError(where + ": the load stopped: no one waits for it");
    if (reader.passed())
        throw UsageError(where + ": the model reader took longer than " + std::to_string(limits.seconds) + " s");
    if (over_memory || (!received && sanitizer_out_of_memory(*reader.report)))
        throw UsageError(where + ": " + memory_refusal(limits.memory));
    long long cpu = static_cast<long long>(used.ru_utime.tv_sec) + used.ru_stime.tv_sec;
    if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || cpu >= limits.cpu_seconds))
        throw UsageError(where + ": " + cpu_refusal(limits.cpu_seconds));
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

// POSIX forks the reader: the program is never started again as one.
int serve_model_reader(int, char**, const ReaderOfArguments&) { return 2; }

}  // namespace preview

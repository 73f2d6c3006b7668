// The model reader's child on Windows: this program started again with
// the reader's arguments, in a job holding it to the reader's limits, its
// answer over its standard output.
#include "io/model_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "common/errors.h"
#include "common/number_text.h"
#include "io/model_reader_wire.h"
#include "platform/child_process_win32.h"

namespace preview {

namespace {

std::atomic<unsigned long long> reader_memory{0};

// A 32-bit program has 2 GiB of address space, of which the reader may
// take this much: more is refused as if the limit were met.
constexpr unsigned long long most_reader_address_space = sizeof(void*) == 4 ? 1536ull << 20 : ~0ull;

// How the reader ends when it ends itself, or is ended, for a reason the
// caller tells apart: below the exceptions' codes (0x80000000 on), which
// a fault ends it with.
constexpr DWORD reader_past_cpu_time = 0x474d0001;
constexpr DWORD reader_aborted = 0x474d0002;  // abort(): a failed assertion
constexpr DWORD reader_stopped = 0x474d0003;  // by the caller
constexpr DWORD reader_orphaned = 0x474d0004;  // its caller gone, or long past its time

// The child's own watch, for where the job's limits are not kept (Wine,
// which also tells another process's CPU time late, and a program in a job
// that admits no other on older Windows): its CPU time, its caller, and
// its time on the clock with a margin past the caller's deadline.
void watch_self(double cpu_seconds, int seconds, DWORD caller) {
    std::thread([cpu_seconds, seconds, caller] {
        HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, caller);
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 5);
        while (true) {
            if (parent != nullptr ? WaitForSingleObject(parent, 50) == WAIT_OBJECT_0 : (Sleep(50), false))
                TerminateProcess(GetCurrentProcess(), reader_orphaned);
            if (cpu_seconds > 0 && platform::cpu_seconds_of(GetCurrentProcess()) >= cpu_seconds)
                TerminateProcess(GetCurrentProcess(), reader_past_cpu_time);
            if (std::chrono::steady_clock::now() >= end) TerminateProcess(GetCurrentProcess(), reader_orphaned);
        }
    }).detach();
}

void end_aborted(int) { TerminateProcess(GetCurrentProcess(), reader_aborted); }

// What the program may commit of its own once started, before it reads
// (its image, its C runtime's heap, its threads' stacks): the limit is on
// what it takes beyond that, as on POSIX.
constexpr unsigned long long started_reader_bytes = 16ull << 20;

bool write_answer(const void* bytes, size_t size) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        DWORD written = 0;
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!WriteFile(out, at, chunk, &written, nullptr) || written == 0) return false;
        at += written;
        size -= written;
    }
    return true;
}

// The child's answer once an allocation fails: made before it reads, sent
// without allocating.
ReaderAnswerHeader out_of_memory_header;
std::string* out_of_memory_message = nullptr;

[[noreturn]] void send_out_of_memory() {
    bool sent = write_answer(&out_of_memory_header, sizeof out_of_memory_header) &&
                write_answer(out_of_memory_message->data(), out_of_memory_message->size());
    _exit(sent ? 0 : 1);
}

}  // namespace

unsigned long long model_reader_memory() {
    unsigned long long set = reader_memory.load();
    if (set != 0) return set;
    MEMORYSTATUSEX status;
    memset(&status, 0, sizeof status);
    status.dwLength = sizeof status;
    unsigned long long half = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys / 2 : most_default_model_reader_memory;
    // In whole MiB, as it is stated.
    return std::min({most_default_model_reader_memory, most_reader_address_space, half >> 20 << 20});
}

void set_model_reader_memory(unsigned long long bytes) { reader_memory = bytes; }

MeshData read_in_child(const std::function<MeshData()>&, const std::vector<std::string>& child_arguments,
                       const std::string& where, const ReaderLimits& asked, std::string* report,
                       const std::function<bool()>& stop) {
    ReaderLimits limits = asked;
    if (limits.memory == 0) limits.memory = model_reader_memory();
    limits.memory = std::min(limits.memory, most_reader_address_space);
    std::vector<std::string> arguments = {model_reader_argument, where, std::to_string(limits.memory),
                                          std::to_string(limits.cpu_seconds), std::to_string(limits.seconds),
                                          std::to_string(GetCurrentProcessId())};
    arguments.insert(arguments.end(), child_arguments.begin(), child_arguments.end());
    platform::JobLimits job;
    job.committed_bytes = started_reader_bytes + limits.memory;
    job.cpu_seconds = limits.cpu_seconds;
    platform::StartedChild reader;
    std::string failure;
    if (!reader.start(arguments, job, &failure))
        throw UsageError(where + ": cannot start the model reader: " + failure);
    reader.killed_code = reader_stopped;
    MeshData data;
    std::string message, kept;
    await_reader(&reader, limits.seconds, report, &kept);
    // The job holds the child to its memory where the system keeps a job's
    // limits; it is watched too, for where it does not (Wine), often
    // enough that a reader filling memory as fast as it can overshoots by
    // little. Its CPU time the child watches itself.
    reader.ask_every_ms = 20;
    bool stopped = false, over_memory = false;
    auto last_stop_asked = std::chrono::steady_clock::now();
    reader.keep_going = [&] {
        auto now = std::chrono::steady_clock::now();
        if (stop && now - last_stop_asked >= std::chrono::milliseconds(50)) {
            last_stop_asked = now;
            if (stop()) {
                stopped = true;
                return false;
            }
        }
        if (reader.committed_bytes() > job.committed_bytes) {
            reader.kill();
            over_memory = true;
            return false;
        }
        return true;
    };
    bool received = receive_reader_answer(
        [&reader](void* bytes, size_t size) { return reader.read_answer(bytes, size); }, where, &data, &message);
    if (!received) reader.kill();
    if (!reader.passed() && !stopped) reader.take_report_to_end();
    DWORD code = 0;
    double cpu = 0;
    if (!reader.reap(&code, &cpu)) throw UsageError(where + ": the model reader was lost");
    if (stopped) throw UsageError(where + ": the load stopped: no one waits for it");
    if (reader.passed())
        throw UsageError(where + ": the model reader took longer than " + std::to_string(limits.seconds) + " s");
    if (over_memory) throw UsageError(where + ": " + memory_refusal(limits.memory));
    if (code == reader_past_cpu_time || (!received && limits.cpu_seconds > 0 && cpu >= limits.cpu_seconds))
        throw UsageError(where + ": " + cpu_refusal(limits.cpu_seconds));
    // An abort as POSIX names it, so that a file that fails an assertion
    // of Assimp's is refused with the same line on every system.
    if (code == reader_aborted) throw UsageError(where + ": the model reader crashed (signal 6)");
    // An exception's code is an NTSTATUS, at 0x80000000 and above.
    if (code >= 0x80000000u)
        throw UsageError(where + ": the model reader crashed (" + platform::exit_code_text(code) + ")");
    bool stopped_here = !received && code == reader_stopped;
    if (code != 0 && !stopped_here)
        throw UsageError(where + ": the model reader failed (" + platform::exit_code_text(code) + ")");
    if (!received) throw UsageError(where + ": the model reader sent what is not a model");
    if (!message.empty()) throw UsageError(message);
    return data;
}

int serve_model_reader(int argc, char** argv, const ReaderOfArguments& reader_of) {
    if (argc < 7 || strcmp(argv[1], model_reader_argument) != 0) return 2;
    platform::end_faults_at_once();
    signal(SIGABRT, end_aborted);
    _setmode(_fileno(stdout), _O_BINARY);
    std::string where = argv[2];
    unsigned long long memory = strtoull(argv[3], nullptr, 10);
    // The claims the reader checks hold to the caller's limit, not this
    // process's default.
    set_model_reader_memory(memory);
    watch_self(atof(argv[4]), atoi(argv[5]), static_cast<DWORD>(strtoul(argv[6], nullptr, 10)));
    std::vector<std::string> arguments(argv + 7, argv + argc);
    // Any allocation past the limit ends the reader with the limit named,
    // also where Assimp would take std::bad_alloc for a file it cannot
    // read.
    std::string refusal = where + ": " + memory_refusal(memory);
    out_of_memory_header = message_header(&refusal);
    out_of_memory_message = &refusal;
    std::set_new_handler(send_out_of_memory);

    MeshData data;
    std::string message;
    std::function<MeshData()> read;
    try {
        read = reader_of(arguments);
    } catch (const UsageError& e) {
        message = e.what();
    }
    if (message.empty() && !run_reader(read, where, &data, &message)) send_out_of_memory();
    bool sent = message.empty() ? send_reader_data(write_answer, data) : send_reader_message(write_answer, message);
    fflush(stderr);
    _exit(sent ? 0 : 1);
}

}  // namespace preview

/*
 * Starts this same program again as a child with other arguments, its output and errors on two
 * pipes, and holds it to a job's limits where the system allows one. The parent polls the pipes
 * with PeekNamedPipe instead of blocking in a read, so one loop can watch the answer, the report,
 * the deadline and the child's end. reap() closes the pipes, so the answer and the report are read
 * before it. A process_ that is not null means a child still to be waited for, which the
 * destructor kills.
 */
#include "platform/child_process_win32.h"

#include <psapi.h>
#include <stdio.h>

#include <algorithm>

#include "standin/module_loader.h"

namespace platform {

namespace {

// Vista's way of naming the only handles a child inherits, looked up at
// run time: the 32-bit programs start on XP, which lacks it.
constexpr DWORD_PTR handle_list_attribute = 0x20002;  // PROC_THREAD_ATTRIBUTE_HANDLE_LIST
constexpr DWORD extended_startup_info = 0x00080000;   // EXTENDED_STARTUPINFO_PRESENT
// The layout CreateProcessA expects with the extended flag: `startup` must come first, as its
// address is what is passed, and its cb tells which of the two sizes is meant.
struct StartupInfoEx {
    STARTUPINFOA startup;
    void* attributes;
};
using InitializeList = BOOL(WINAPI*)(void*, DWORD, DWORD, SIZE_T*);
using UpdateList = BOOL(WINAPI*)(void*, DWORD, DWORD_PTR, void*, SIZE_T, void*, SIZE_T*);
using DeleteList = void(WINAPI*)(void*);

// Null when this Windows lacks the function, which the caller has to check before calling it.
template <typename Function>
Function kernel32_function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

// Makes the exception's code the exit code, so that the parent can name the fault with
// exit_code_text().
LONG WINAPI end_with_exception(EXCEPTION_POINTERS* exception) {
    TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// CreatePipe makes both ends inheritable here; ours is then taken back, or the child would hold a
// copy of the parent's read end.
bool pipe_for_child(HANDLE* ours, HANDLE* childs, std::string* error) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(ours, childs, &inherit, 1u << 20)) {
        *error = module_loader::last_error_text();
        return false;
    }
    SetHandleInformation(*ours, HANDLE_FLAG_INHERIT, 0);
    return true;
}

// Leaves null behind, so closing the same handle twice does nothing the second time.
void close_handle(HANDLE* handle) {
    if (*handle != nullptr && *handle != INVALID_HANDLE_VALUE) CloseHandle(*handle);
    *handle = nullptr;
}

// One argument as the C runtime's command line parser reads it back.
std::string quoted(const std::string& argument) {
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) return argument;
    std::string text = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        // Only counted for now: how many to write depends on whether a quote follows. So say "hi"
        // becomes "say \"hi\"".
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are escaped, and the quote too.
        text.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        text += c;
    }
    text.append(2 * backslashes, '\\');
    return text + "\"";
}

}  // namespace

// The program's own path goes first, as its argv[0]. The command line is a vector ending in a zero
// because CreateProcessA wants a buffer it may write to.
bool this_program_with(const std::vector<std::string>& arguments, std::string* program,
                       std::vector<char>* command_line, std::string* error) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut off, so it counts as a failure too.
    if (length == 0 || length >= MAX_PATH) {
        *error = module_loader::last_error_text();
        return false;
    }
    *program = path;
    std::string command = quoted(path);
    for (const std::string& argument : arguments) command += " " + quoted(argument);
    command_line->assign(command.begin(), command.end());
    command_line->push_back('\0');
    return true;
}

// Codes from 0x80000000 up are taken for exceptions: 3 gives "exit status 3", 0xC0000005 gives
// "exception 0xc0000005, access violation".
std::string exit_code_text(DWORD code) {
    const struct {
        DWORD code;
        const char* name;
    } known[] = {{0xC0000005, "access violation"},        {0xC000001D, "illegal instruction"},
                 {0xC0000094, "integer division by zero"}, {0xC00000FD, "stack overflow"},
                 {0xC0000409, "stack buffer overrun"},     {0x80000003, "breakpoint"},
                 {0xC0000135, "a DLL was not found"},      {0xC0000139, "an entry point was not found"}};
    char text[96];
    if (code < 0x80000000) {
        snprintf(text, sizeof text, "exit status %lu", static_cast<unsigned long>(code));
        return text;
    }
    snprintf(text, sizeof text, "exception 0x%08lx", static_cast<unsigned long>(code));
    for (const auto& k : known)
        if (k.code == code) return std::string(text) + ", " + k.name;
    return text;
}

// Acts on the calling process as a whole: a fault ends it with the exception's code instead of
// opening a dialog that waits for someone.
void end_faults_at_once() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_with_exception);
}

// TerminateProcess returns before the process is gone, hence the wait.
StartedChild::~StartedChild() {
    if (process_ != nullptr) {
        kill();
        WaitForSingleObject(process_, INFINITE);
    }
    close_all();
    close_handle(&process_);
}

void StartedChild::close_all() {
    close_handle(&answer_);
    close_handle(&errors_);
    close_handle(&job_);  // which ends a child still in it
}

// The child is created suspended, put in its job and only then resumed. On failure no child is
// left; a pipe end already stored in a member is closed here or by the destructor.
bool StartedChild::start(const std::vector<std::string>& arguments, const JobLimits& limits, std::string* error) {
    std::string program;
    std::vector<char> command_line;
    if (!this_program_with(arguments, &program, &command_line, error)) return false;

    HANDLE answer_end = nullptr, errors_end = nullptr;
    if (!pipe_for_child(&answer_, &answer_end, error)) return false;
    if (!pipe_for_child(&errors_, &errors_end, error)) {
        close_handle(&answer_end);
        return false;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    // Standard input that is at its end at once, so a child reading it does not wait.
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                 nullptr);
    StartupInfoEx info;
    memset(&info, 0, sizeof info);
    info.startup.cb = sizeof info.startup;
    info.startup.dwFlags = STARTF_USESTDHANDLES;
    info.startup.hStdInput = nothing;
    info.startup.hStdOutput = answer_end;
    info.startup.hStdError = errors_end;

    // Only the three handles are inherited, not a server's sockets or
    // another reader's pipes.
    auto initialize = kernel32_function<InitializeList>("InitializeProcThreadAttributeList");
    auto update = kernel32_function<UpdateList>("UpdateProcThreadAttribute");
    auto remove = kernel32_function<DeleteList>("DeleteProcThreadAttributeList");
    HANDLE inherited[3] = {nothing, answer_end, errors_end};
    std::vector<unsigned char> attributes;
    DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW;
    SIZE_T size = 0;
    if (initialize != nullptr && update != nullptr && remove != nullptr && nothing != INVALID_HANDLE_VALUE) {
        // With no buffer this call only reports the size needed; its failure is expected.
        initialize(nullptr, 1, 0, &size);
        attributes.resize(size);
        if (size > 0 && initialize(attributes.data(), 1, 0, &size)) {
            // The list keeps a pointer to `inherited`, so the array must outlive CreateProcessA.
            if (update(attributes.data(), 0, handle_list_attribute, inherited, sizeof inherited, nullptr, nullptr)) {
                info.attributes = attributes.data();
                info.startup.cb = sizeof info;
                flags |= extended_startup_info;
            } else {
                // Without the list the start goes on, and the child inherits every inheritable
                // handle.
                remove(attributes.data());
            }
        }
    }
    PROCESS_INFORMATION child;
    BOOL started = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                  &info.startup, &child);
    // Taken before the clean-up calls below, which may change the last error.
    if (!started) *error = module_loader::last_error_text();
    if (info.attributes != nullptr) remove(info.attributes);
    // While the parent held these ends, the pipes would not break when the child ends, and the
    // reads could not tell.
    close_handle(&answer_end);
    close_handle(&errors_end);
    close_handle(&nothing);
    if (!started) {
        close_all();
        return false;
    }
    process_ = child.hProcess;

    // The job ends it if this process ends, stops a fault's dialog, and
    // holds it to one process, its memory and its CPU time. A program that
    // is itself in a job that forbids another (before Windows 8) runs its
    // reader watched only.
    job_ = CreateJobObjectA(nullptr, nullptr);
    if (job_ != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION job;
        memset(&job, 0, sizeof job);
        job.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                               JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                               JOB_OBJECT_LIMIT_ACTIVE_PROCESS;
        job.BasicLimitInformation.ActiveProcessLimit = 1;
        if (limits.committed_bytes != 0) {
            job.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
            // Cut to what SIZE_T holds: in a 32-bit program, 8 GiB becomes 0xffffffff.
            job.ProcessMemoryLimit = static_cast<SIZE_T>(
                std::min<unsigned long long>(limits.committed_bytes, static_cast<SIZE_T>(-1)));
        }
        if (limits.cpu_seconds > 0) {
            job.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_TIME;
            // In units of 100 ns: 30 seconds are 300000000.
            job.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = limits.cpu_seconds * 10000000ll;
        }
        // If either call fails the child is not in the job, so closing the job does not end it.
        if (!SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &job, sizeof job) ||
            !AssignProcessToJobObject(job_, process_))
            close_handle(&job_);
    }
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    return true;
}

// Takes at most one buffer without blocking; true when bytes came, so callers can repeat it until
// false. The peek fails once the child's end is closed and the pipe is empty, and errors_ is then
// closed for good.
bool StartedChild::take_report() {
    DWORD waiting = 0;
    if (errors_ == nullptr || !PeekNamedPipe(errors_, nullptr, 0, nullptr, &waiting, nullptr)) {
        close_handle(&errors_);
        return false;
    }
    if (waiting == 0) return false;
    char buffer[4096];
    DWORD n = 0;
    if (!ReadFile(errors_, buffer, std::min<DWORD>(waiting, sizeof buffer), &n, nullptr)) return false;
    // Bytes past max_report are still read, so that the child does not stall on a full pipe.
    if (report != nullptr && report->size() < max_report)
        report->append(buffer, std::min<size_t>(n, max_report - report->size()));
    return n > 0;
}

// True only when all `size` bytes have come; on false, part of them may already be in `bytes`.
bool StartedChild::read_answer(void* bytes, size_t size) {
    char* at = static_cast<char*>(bytes);
    auto asked = std::chrono::steady_clock::now();
    while (size > 0) {
        DWORD waiting = 0;
        if (answer_ == nullptr || !PeekNamedPipe(answer_, nullptr, 0, nullptr, &waiting, nullptr)) return false;
        if (waiting > 0) {
            DWORD n = 0;
            // Never more than is waiting, so ReadFile does not block: 10000 asked with 4096
            // waiting reads 4096 and leaves 5904.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>({size, waiting, 1u << 30}));
            if (!ReadFile(answer_, at, chunk, &n, nullptr) || n == 0) return false;
            at += n;
            size -= n;
            continue;
        }
        // A child stuck writing to a full report pipe would never get to its answer.
        take_report();
        auto now = std::chrono::steady_clock::now();
        // Looked at only when nothing is waiting, so bytes that have already arrived are read even
        // after the deadline.
        if (now >= deadline) {
            passed_ = true;
            return false;
        }
        if (keep_going && now - asked >= std::chrono::milliseconds(ask_every_ms)) {
            asked = now;
            if (!keep_going()) return false;
        }
        // Ended with nothing more sent: a handle of its pipe's that another
        // process holds must not keep the wait going.
        if (WaitForSingleObject(process_, 1) == WAIT_OBJECT_0 &&
            (!PeekNamedPipe(answer_, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0))
            return false;
    }
    return true;
}

void StartedChild::take_report_to_end() {
    while (errors_ != nullptr && std::chrono::steady_clock::now() < deadline) {
        if (take_report()) continue;
        if (WaitForSingleObject(process_, 1) == WAIT_OBJECT_0) {
            // The child may have written between the last look and its end; what is left in the
            // pipe is taken here.
            while (take_report()) {
            }
            return;
        }
    }
}

void StartedChild::kill() {
    if (process_ != nullptr) TerminateProcess(process_, killed_code);
}

bool StartedChild::reap(DWORD* code, double* cpu_seconds) {
    close_handle(&answer_);
    close_handle(&errors_);
    auto now = std::chrono::steady_clock::now();
    // The 1 makes up for the fraction cut off, so 2.5 ms left waits 3. The cap keeps a long wait
    // from turning into INFINITE.
    DWORD wait = now >= deadline ? 0
                 : deadline == std::chrono::steady_clock::time_point::max()
                     ? INFINITE
                     : static_cast<DWORD>(std::min<long long>(
                           std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1,
                           0x7fffffff));
    if (WaitForSingleObject(process_, wait) == WAIT_TIMEOUT) {
        passed_ = true;
        kill();
    }
    // Returns at once if the child has ended by itself; after kill() it waits until the process is
    // really gone.
    if (WaitForSingleObject(process_, INFINITE) != WAIT_OBJECT_0) return false;
    *code = 1;
    GetExitCodeProcess(process_, code);
    *cpu_seconds = cpu_seconds_of(process_);
    // Only now, as the exit code and the times are read through process_.
    close_all();
    close_handle(&process_);
    return true;
}

// Kernel and user time together, where the job's limit counts user time alone. 25000000 ticks of
// 100 ns give 2.5; a null handle or a failed query gives 0.
double cpu_seconds_of(HANDLE process) {
    FILETIME created, ended, kernel, user;
    if (process == nullptr || !GetProcessTimes(process, &created, &ended, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) / 1e7;
}

// The commit charge, the same measure the job's memory limit uses; 0 when there is no child, as
// after reap(), or the query fails.
unsigned long long StartedChild::committed_bytes() const {
    // Windows 7's kernel32 has it; the 32-bit programs' import slot
    // (xp_imports_win32.cpp) finds XP's in psapi.dll.
    PROCESS_MEMORY_COUNTERS counters;
    memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    if (process_ == nullptr || !K32GetProcessMemoryInfo(process_, &counters, sizeof counters)) return 0;
    return counters.PagefileUsage;
}

}  // namespace platform

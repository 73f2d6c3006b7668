// Windows services: the program's own module, _isatty, input files that
// must be regular files, output files put into place by MoveFileEx, and
// guarded children started anew with CreateProcess.
#include "platform/platform.h"
#include "common/number_text.h"
#include "platform/child_process_win32.h"
#include "platform/guarded_lines.h"

#include "standin/module_loader.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace platform {

namespace {

std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Beside the target, so the final move stays on one volume, where it is a rename. For
// "C:\out.png", directory_of gives "C:" and the leading backslash here completes it: process
// 0x1a2c, attempt 3, makes "C:\.glintwork-1a2c-3".
std::string temporary_beside(const std::string& target, unsigned attempt) {
    char name[64];
    snprintf(name, sizeof name, "\\.glintwork-%lx-%x", static_cast<unsigned long>(GetCurrentProcessId()),
             attempt);
    return directory_of(target) + name;
}

// The named temporary of a write in progress, removed when the console
// asks the program to stop. Opened with FILE_SHARE_DELETE, so the removal
// works while it is being written.
char pending_name[MAX_PATH + 64];
// Nonzero while pending_name may name a file to delete. Interlocked, because Windows runs console
// handlers on a thread of their own.
volatile LONG pending = 0;

BOOL WINAPI remove_pending(DWORD) {
    // Exchanging 0 for 0 changes nothing: this is an atomic read of the flag.
    if (InterlockedCompareExchange(&pending, 0, 0) != 0) DeleteFileA(pending_name);
    return FALSE;  // and stop as usual
}

// On success the caller owns the handle and pending stays set, so the caller must clear it once
// the file is moved or deleted. On failure pending is 0 and *error says why.
HANDLE create_temporary(const std::string& target, std::string* name, std::string* error) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *name = temporary_beside(target, attempt);
        // The name is complete before the flag goes up, so a handler that sees the flag finds a
        // whole name.
        snprintf(pending_name, sizeof pending_name, "%s", name->c_str());
        InterlockedExchange(&pending, 1);
        // CREATE_NEW fails on an existing file, so testing that a name is free and claiming it are
        // one step.
        HANDLE file = CreateFileA(name->c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        InterlockedExchange(&pending, 0);
        // Only a taken name is worth another number; a missing directory or denied access would
        // fail the same way each time.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = module_loader::last_error_text();
            return INVALID_HANDLE_VALUE;
        }
    }
    *error = "no temporary name is free";
    return INVALID_HANDLE_VALUE;
}

// The caller closes the copy. nullptr means there was no usable handle, as in a program without a
// console.
HANDLE inheritable(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

// Asks only for attributes and shares everything, so a file others hold open can still be
// identified. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFile open a directory.
bool identity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

// The program's own exports (__declspec(dllexport) on the mi_ functions).
void* own_module() { return reinterpret_cast<void*>(GetModuleHandleA(nullptr)); }

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

InputFile::~InputFile() {
    if (fd_ >= 0 && !keep_) _close(fd_);
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The kind is checked by name first, so that a device or directory is not opened, and again on the
// descriptor, since the name may have come to mean something else in between. not_regular_ tells a
// wrong kind from a missing or unreadable file.
bool InputFile::open(const std::string& path, std::string* error) {
    path_ = path;
    not_regular_ = false;
    struct _stat64 before;
    if (_stat64(path.c_str(), &before) != 0) {
        *error = strerror(errno);
        return false;
    }
    if ((before.st_mode & _S_IFMT) == _S_IFDIR) {
        *error = "is a directory";
        not_regular_ = true;
        return false;
    }
    if ((before.st_mode & _S_IFMT) != _S_IFREG) {
        *error = "is not a regular file";
        not_regular_ = true;
        return false;
    }
    // Text mode would turn CR LF into LF and stop at Ctrl-Z, so the bytes read would not match
    // size().
    fd_ = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        *error = strerror(errno);
        return false;
    }
    struct _stat64 opened;
    if (_fstat64(fd_, &opened) != 0 || (opened.st_mode & _S_IFMT) != _S_IFREG) {
        *error = "is not a regular file";
        not_regular_ = true;
        _close(fd_);
        // Keeps the destructor from closing the descriptor a second time.
        fd_ = -1;
        return false;
    }
    return true;
}

bool InputFile::size(unsigned long long* bytes, std::string* error) const {
    struct _stat64 info;
    if (_fstat64(fd_, &info) != 0) {
        *error = strerror(errno);
        return false;
    }
    *bytes = static_cast<unsigned long long>(info.st_size);
    return true;
}

long long InputFile::read_some(unsigned char* buffer, size_t capacity, std::string* error) {
    // _read takes an unsigned count and rejects one above INT_MAX, so a request for 3 GiB is cut
    // to 1 GiB. Callers must accept short reads; 0 is the end of the file.
    int n = _read(fd_, buffer, static_cast<unsigned>(std::min<size_t>(capacity, 1u << 30)));
    if (n < 0) *error = strerror(errno);
    return n;
}

bool InputFile::seek(unsigned long long offset, std::string* error) {
    if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) >= 0) return true;
    *error = strerror(errno);
    return false;
}

std::string InputFile::loader_name() const { return path_; }

void InputFile::keep_open_for_loader() {}

// A DLL's loading cannot end the process the way a late sanitizer
// runtime ends a POSIX one.
bool module_loads_safely(const std::string&, std::string*) { return true; }

void restore_default_signals() {}

// The body is not run here: the child, this program started with child_arguments, has to reach
// serve_as_guarded_child with its own. True needs both a zero exit code and a received result;
// otherwise *how gives the reason and *status is left alone.
bool run_guarded(const GuardedBody&, const std::vector<std::string>& child_arguments, const LineSink& on_line,
                 int seconds, int* status, std::string* how) {
    std::string program, failure;
    std::vector<char> command_line;
    if (!this_program_with(child_arguments, &program, &command_line, &failure)) {
        *how = "cannot start a child process: " + failure;
        return false;
    }

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE reading = nullptr, writing = nullptr;
    if (!CreatePipe(&reading, &writing, &inherit, 0)) {
        *how = "cannot start a child process: " + module_loader::last_error_text();
        return false;
    }
    // Both ends were made inheritable; the child should get only the writing one.
    SetHandleInformation(reading, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    HANDLE errors = inheritable(GetStdHandle(STD_ERROR_HANDLE));
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writing;
    startup.hStdError = errors != nullptr ? errors : nothing;
    PROCESS_INFORMATION child;
    BOOL started = CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                  &startup, &child);
    // Taken before the CloseHandle calls, which may change the last error.
    std::string start_error = started ? "" : module_loader::last_error_text();
    // While this process held a writing end, the pipe would not report its end after the child's
    // exit.
    CloseHandle(writing);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (errors != nullptr) CloseHandle(errors);
    if (!started) {
        CloseHandle(reading);
        *how = "cannot start a child process: " + start_error;
        return false;
    }
    CloseHandle(child.hThread);

    // Anonymous pipes have no waiting with a time limit: the pipe is looked
    // at between short waits for the child's end. GetTickCount wraps, but a
    // difference of two readings is right across it.
    GuardedLines received(on_line);
    bool timed_out = false, ended = false;
    DWORD start = GetTickCount(), limit = static_cast<DWORD>(seconds) * 1000;
    char buffer[4096];
    while (true) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(reading, nullptr, 0, nullptr, &waiting, nullptr)) break;  // all read
        if (waiting > 0) {
            DWORD n = 0;
            // Asks for no more than is already waiting, so the read does not block past the time
            // limit.
            if (!ReadFile(reading, buffer, std::min<DWORD>(waiting, sizeof buffer), &n, nullptr) || n == 0) break;
            received.feed(buffer, n);
            continue;
        }
        // ended was set in the round before, and the pipe has been looked at again since, so
        // output written just before the exit is not lost.
        if (ended) break;  // its end seen, and nothing came after
        // Across the wrap, a start of 0xFFFFFF00 and a reading of 0x100 give 0x200, or 512 ms.
        if (GetTickCount() - start >= limit) {
            timed_out = true;
            TerminateProcess(child.hProcess, 1);
            break;
        }
        ended = WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0;
    }
    CloseHandle(reading);
    // A child that closed its end may still be running: it too has until
    // the limit.
    if (!timed_out) {
        DWORD spent = GetTickCount() - start;
        // With a limit of 5000 and 1200 spent, 3800 ms remain. Past the limit the wait is 0, as
        // the unsigned subtraction would wrap to a huge one.
        if (WaitForSingleObject(child.hProcess, spent < limit ? limit - spent : 0) == WAIT_TIMEOUT) {
            timed_out = true;
            TerminateProcess(child.hProcess, 1);
        }
    }
    // TerminateProcess returns before the process is gone; the exit code is final only after this
    // wait.
    WaitForSingleObject(child.hProcess, INFINITE);
    // Starts as a failure, so an exit code that cannot be read does not pass for success.
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    if (timed_out) {
        *how = "no answer within " + preview::count_text(seconds) + " s, stopped";
        return false;
    }
    if (code == 0 && received.result() >= 0) {
        *status = received.result();
        return true;
    }
    *how = "it ends the process that loads it (" + exit_code_text(code) + ")";
    return false;
}

int serve_as_guarded_child(const GuardedBody& body) {
    end_faults_at_once();
    // Keeps each line's "\n" from becoming "\r\n" in the pipe.
    _setmode(_fileno(stdout), _O_BINARY);
    auto send = [](const std::string& line) {
        std::string text = line + "\n";
        // Flushed line by line, so what was sent reaches the parent even if the body then crashes.
        // If the pipe fails, the nonzero exit code makes run_guarded report failure.
        if (fwrite(text.data(), 1, text.size(), stdout) != text.size() || fflush(stdout) != 0) _exit(125);
    };
    return run_guarded_body(body, send);
}

// Compares volume and file index, not spelling, so a relative path, an absolute one and a hard
// link to one file all match. A path that cannot be opened matches nothing, not even itself.
bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first, second;
    return identity(a, &first) && identity(b, &second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

// Windows' own links are left to MoveFileEx.
bool output_target(const std::string& path, std::string* target, std::string*) {
    *target = path;
    return true;
}

// Tries a real temporary, the same step write_replacing begins with, and leaves the target
// untouched.
bool can_write_beside(const std::string& target, std::string* error) {
    std::string name;
    HANDLE file = create_temporary(target, &name, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    DeleteFileA(name.c_str());
    InterlockedExchange(&pending, 0);
    return true;
}

// The target keeps its old contents until the whole temporary is written, so a failed write leaves
// it as it was.
bool write_replacing(const std::string& target, const std::vector<unsigned char>& bytes,
                     std::string* error) {
    // Installed before the temporary exists, so there is no moment when a stop would leave it
    // behind.
    SetConsoleCtrlHandler(remove_pending, TRUE);
    std::string name;
    HANDLE file = create_temporary(target, &name, error);
    if (file == INVALID_HANDLE_VALUE) {
        SetConsoleCtrlHandler(remove_pending, FALSE);
        return false;
    }
    bool done = true;
    size_t at = 0;
    while (done && at < bytes.size()) {
        // WriteFile counts in a DWORD, so 2.5 GiB goes out as 1, 1 and 0.5 GiB. Empty input skips
        // the loop and puts an empty file in place.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 30));
        DWORD written = 0;
        done = WriteFile(file, bytes.data() + at, chunk, &written, nullptr) != 0 && written == chunk;
        at += written;
    }
    if (!done) *error = module_loader::last_error_text();
    CloseHandle(file);
    if (done && !MoveFileExA(name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = module_loader::last_error_text();
        done = false;
    }
    if (!done) DeleteFileA(name.c_str());
    // Cleared only after the temporary has been moved or deleted; earlier, a stop in between would
    // leave it on disk.
    InterlockedExchange(&pending, 0);
    SetConsoleCtrlHandler(remove_pending, FALSE);
    return done;
}

}  // namespace platform

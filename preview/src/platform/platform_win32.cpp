// Windows services: the program's own module, _isatty, input files that
// must be regular files, and output files put into place by MoveFileEx.
#include "platform/platform.h"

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
#include <string.h>
#include <sys/stat.h>

namespace platform {

namespace {

// Takes either separator: "C:\out\a.png" gives "C:\out", and "\a.png" keeps its one leading
// separator instead of becoming empty.
std::string directory_of(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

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
// The console handler runs on a thread of its own, hence the interlocked access.
volatile LONG pending = 0;

BOOL WINAPI remove_pending(DWORD) {
    // Exchanging 0 for 0 changes nothing; it is a way to read the flag with a full memory barrier.
    if (InterlockedCompareExchange(&pending, 0, 0) != 0) DeleteFileA(pending_name);
    return FALSE;  // and stop as usual
}

// On success pending is still set, and the caller must clear it once the file is moved or deleted.
// On failure it is already cleared.
HANDLE create_temporary(const std::string& target, std::string* name, std::string* error) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *name = temporary_beside(target, attempt);
        // Name first, flag second, file last: the handler sees neither half a name nor misses a
        // file that already exists.
        snprintf(pending_name, sizeof pending_name, "%s", name->c_str());
        InterlockedExchange(&pending, 1);
        HANDLE file = CreateFileA(name->c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        InterlockedExchange(&pending, 0);
        // Both codes mean that the name is taken, so the next number is tried. Other errors, such
        // as a directory without write access, end the search.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = module_loader::last_error_text();
            return INVALID_HANDLE_VALUE;
        }
    }
    *error = "no temporary name is free";
    return INVALID_HANDLE_VALUE;
}

// Asks for attributes only and shares everything, so it also works on a file that others have
// open. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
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

// Looks at the path before the open and at the descriptor after it, since the path may have
// changed hands in between.
bool InputFile::open(const std::string& path, std::string* error) {
    path_ = path;
    struct _stat64 before;
    if (_stat64(path.c_str(), &before) != 0) {
        *error = strerror(errno);
        return false;
    }
    if ((before.st_mode & _S_IFMT) == _S_IFDIR) {
        *error = "is a directory";
        return false;
    }
    if ((before.st_mode & _S_IFMT) != _S_IFREG) {
        *error = "is not a regular file";
        return false;
    }
    // Without _O_BINARY the runtime would turn CR LF into LF and take a Ctrl-Z byte for the end of
    // the file.
    fd_ = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        *error = strerror(errno);
        return false;
    }
    struct _stat64 opened;
    if (_fstat64(fd_, &opened) != 0 || (opened.st_mode & _S_IFMT) != _S_IFREG) {
        *error = "is not a regular file";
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
    // _read returns an int, so a request is capped at 1 GiB: a capacity of 3 GiB brings at most 1.
    // Callers must go on from the count returned.
    int n = _read(fd_, buffer, static_cast<unsigned>(std::min<size_t>(capacity, 1u << 30)));
    if (n < 0) *error = strerror(errno);
    return n;
}

bool InputFile::seek(unsigned long long offset, std::string* error) {
    // The 64-bit call, because a long has 32 bits here and _lseek would stop at 2 GiB.
    if (_lseeki64(fd_, static_cast<__int64>(offset), SEEK_SET) >= 0) return true;
    *error = strerror(errno);
    return false;
}

std::string InputFile::loader_name() const { return path_; }

// Nothing to do, as loader_name gives the path, which does not depend on the open descriptor.
void InputFile::keep_open_for_loader() {}

// A DLL's loading cannot end the process the way a late sanitizer
// runtime ends a POSIX one.
bool module_loads_safely(const std::string&, std::string*) { return true; }

// Nothing to reset, as run_guarded starts no child here.
void restore_default_signals() {}

// The Windows loader refuses a damaged DLL with an error rather than a
// fault, so the body runs here.
bool run_guarded(const std::function<int(const LineSink& emit)>& body, const LineSink& on_line, int,
                 int* status, std::string*) {
    *status = body(on_line);
    return true;
}

// The volume's serial number and both halves of the file index together identify a file, so two
// hard links to one file count as the same.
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

bool can_write_beside(const std::string& target, std::string* error) {
    std::string name;
    HANDLE file = create_temporary(target, &name, error);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    DeleteFileA(name.c_str());
    // create_temporary left the flag set; it is cleared only now that the file is gone.
    InterlockedExchange(&pending, 0);
    return true;
}

bool write_replacing(const std::string& target, const std::vector<unsigned char>& bytes,
                     std::string* error) {
    // Registered before the temporary exists, and taken off again on both ways out.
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
        // WriteFile counts in 32 bits, so the data goes in pieces of up to 1 GiB: 2.5 GiB is
        // written as 1, 1 and 0.5. Empty data skips the loop and still puts an empty file in
        // place.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 30));
        DWORD written = 0;
        // A short write counts as a failure, not as a reason to go on.
        done = WriteFile(file, bytes.data() + at, chunk, &written, nullptr) != 0 && written == chunk;
        at += written;
    }
    // Fetched before CloseHandle, which may change the last error.
    if (!done) *error = module_loader::last_error_text();
    CloseHandle(file);
    // Both names lie in one directory, so this is a rename and not a copy. Write-through makes the
    // call wait until the move has reached the disk.
    if (done && !MoveFileExA(name.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = module_loader::last_error_text();
        done = false;
    }
    // After a failed write or move only the temporary goes; the target was not touched. The flag
    // is cleared afterwards, so that the handler covers the file until then.
    if (!done) DeleteFileA(name.c_str());
    InterlockedExchange(&pending, 0);
    SetConsoleCtrlHandler(remove_pending, FALSE);
    return done;
}

}  // namespace platform

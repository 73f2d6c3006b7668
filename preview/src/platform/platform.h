// The few operating-system services the preview needs beyond loading
// modules (standin/module_loader.h), behind one header; platform_posix.cpp
// and platform_win32.cpp implement them.
#ifndef GLINTWORK_PREVIEW_PLATFORM_H
#define GLINTWORK_PREVIEW_PLATFORM_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// The module that exports this program's mi_ functions: the program itself.
void* own_module();

bool stderr_is_terminal();

// An input file, held open. Only a regular file is opened: a directory, a
// FIFO or a device is refused before it is opened, and the opened file is
// checked again, so that nothing can block the open or the reading.
class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // False with what is wrong in *error ("is a directory", "is a FIFO,
    // not a regular file", or the system's reason).
    bool open(const std::string& path, std::string* error);
    // After a failed open: the path is there but no regular file.
    bool not_regular() const { return not_regular_; }
    // The whole file, if it is at most `max_bytes` long (input_file.cpp,
    // the same on every system).
    bool read_all(size_t max_bytes, std::vector<unsigned char>* data, std::string* error);
    // Each system's own: the size the file has now, and the next bytes
    // from where reading stands (0 at the end, -1 with the reason).
    bool size(unsigned long long* bytes, std::string* error) const;
    long long read_some(unsigned char* buffer, size_t capacity, std::string* error);
    // Reading goes on from `offset` bytes into the file.
    bool seek(unsigned long long offset, std::string* error);
    // A name under which the module loader opens this very file, whatever
    // happens to `path` meanwhile. Once a module is loaded under it, the
    // file stays open (a name the loader holds must never come back for
    // another file).
    std::string loader_name() const;
    void keep_open_for_loader();

private:
    std::string path_;
    int fd_ = -1;
    bool keep_ = false;
    bool not_regular_ = false;
};

// Something, of any kind, is at `path` (without opening it).
bool exists(const std::string& path);

// Loads the module in a throw-away child process first, where the system
// has one, so that a module whose loading ends the process (a sanitizer
// runtime that refuses to start late) is reported instead. False with the
// reason; true also when the load fails the ordinary way, which the real
// load then reports.
bool module_loads_safely(const std::string& loader_name, std::string* error);

// In a child process: a fault ends it with its own signal, whatever
// handlers the parent set (they would tidy the parent's files).
void restore_default_signals();

// Runs `body` in a throw-away child process, so that a fault inside it,
// such as a damaged library mapped past its end, ends only the child. POSIX
// forks, and the child runs `body` (call this only while the process has a
// single thread). Windows cannot fork: it starts this program again with
// `child_arguments` (after the program's name), and that run hands the same
// body to serve_as_guarded_child. Each line `body` hands to its `emit`
// reaches `on_line` here as it is made. True when `body` returned, with its
// value in *status; false when it did not (a fault, an exit of its own, no
// answer within `seconds`, when it is stopped), with how in *how.
using LineSink = std::function<void(const std::string& line)>;
using GuardedBody = std::function<int(const LineSink& emit)>;
bool run_guarded(const GuardedBody& body, const std::vector<std::string>& child_arguments,
                 const LineSink& on_line, int seconds, int* status, std::string* how);
// The child's side of run_guarded where it starts the program again: runs
// `body` with its lines on standard output, and a fault ends the process
// with its code, without a debugger or a dialog. What main returns.
int serve_as_guarded_child(const GuardedBody& body);

// Both name one existing file (device and inode, or volume and file index).
bool same_file(const std::string& a, const std::string& b);

// The file that writing `path` replaces: `path` itself, or the file its
// chain of symbolic links ends at (which need not exist yet).
bool output_target(const std::string& path, std::string* target, std::string* error);
// Checks that a file can be made beside `target`, leaving nothing.
bool can_write_beside(const std::string& target, std::string* error);
// Puts `bytes` at `target` in one step: the earlier file stays whole until
// the new one is complete. Nothing is left behind on failure, nor on any
// signal where the system has unnamed files (Linux), else on the signals
// that can be caught.
bool write_replacing(const std::string& target, const std::vector<unsigned char>& bytes,
                     std::string* error);

}  // namespace platform

#endif

// Reading a model in a child process: Assimp aborts the process on some
// damaged files, and a server must outlive the models offered to it.
// model_reader_posix.cpp forks; model_reader_win32.cpp starts the program
// again. Built only where the build reads models.
#ifndef GLINTWORK_PREVIEW_MODEL_READER_H
#define GLINTWORK_PREVIEW_MODEL_READER_H

#include <functional>
#include <string>
#include <vector>

#include "scene/mesh.h"

namespace preview {

// More vertices than this are refused before they are held.
constexpr size_t max_mesh_vertices = 4 * max_mesh_triangles;

// A polygon of more corners is refused before it is triangulated, and so
// are polygons of more than four corners whose corners squared (what
// Assimp's triangulation takes time by) sum to more than this: about a
// second's triangulation.
constexpr unsigned max_polygon_corners = 4096;
constexpr unsigned long long max_triangulation_work = 1ull << 28;

// Longer than the largest model takes to read (16 Mi triangles as binary
// PLY, or an OBJ of the 1 GiB file limit, about 15 to 25 s; polygons are
// bounded so that their triangulation adds about a second); a reader that
// loops is stopped then.
constexpr int model_reading_seconds = 60;
// The reader's CPU time, short of its time on the clock, so that a reader
// that loops is named for it; one waiting on nothing meets the clock.
constexpr int model_reading_cpu_seconds = 50;
// Files open at once in the reader, its pipes and standard streams
// included: a model and the few files it names.
constexpr int model_reader_files = 64;

// The bounds the reader child runs under, set in the child only.
struct ReaderLimits {
    int seconds = model_reading_seconds;        // on the clock
    int cpu_seconds = model_reading_cpu_seconds;
    unsigned long long memory = 0;  // beyond what it starts with; 0: model_reader_memory()
    int files = model_reader_files;
};

// The refusals of a reader past a limit, after "<where>: ".
std::string memory_refusal(unsigned long long bytes);
std::string cpu_refusal(int seconds);
std::string files_refusal(int files);

// Runs `read` in a child process and returns what it read, every count
// checked against the limits before the lists are made. POSIX forks, and
// the child runs `read`. Windows cannot fork: it starts this program again
// with model_reader_argument, `where`, the memory limit and
// `child_arguments`, and that run (serve_model_reader, from main) makes the
// same read of those arguments. `read` throws UsageError starting with
// `where`, which comes back as thrown; a child that dies or sends what
// cannot be a model throws UsageError starting with `where`. The child runs
// only `read`: no locks, no stdio, no exit handlers. It holds no descriptor
// or handle of the caller's but its pipes, and runs under the operating
// system's limits of `limits` (its address space or, on Windows, its
// committed memory, in a job; in sanitizer builds, which reserve terabytes
// of address space, its resident memory, watched by the caller), which
// nothing else inherits; past one it is stopped and the limit named. A
// child that has not answered within `limits.seconds` is stopped and
// reported. What the child wrote to standard error (a sanitizer's report of
// a crash, the first 64 KiB) goes to `report`, if given. `stop`, if set, is
// asked every 50 ms while the child reads: true stops it, and throws
// UsageError.
MeshData read_in_child(const std::function<MeshData()>& read, const std::vector<std::string>& child_arguments,
                       const std::string& where, const ReaderLimits& limits = ReaderLimits(),
                       std::string* report = nullptr, const std::function<bool()>& stop = std::function<bool()>());

// The first argument of the program started again as a reader (Windows).
constexpr const char* model_reader_argument = "--model-reader-child";
// Makes the read of the caller's `child_arguments`; throws UsageError for
// arguments it does not know.
using ReaderOfArguments = std::function<std::function<MeshData()>(const std::vector<std::string>& child_arguments)>;
// The reader's side where the program is started again: what main returns
// when its first argument is model_reader_argument. The answer goes to
// standard output. Elsewhere (POSIX), or with other arguments, 2.
int serve_model_reader(int argc, char** argv, const ReaderOfArguments& reader_of);

}  // namespace preview

#endif

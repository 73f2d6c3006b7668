// A folder of a test program's own files, one per process, removed when the
// process ends.
#ifndef GLINTWORK_PREVIEW_TESTS_SCRATCH_FOLDER_H
#define GLINTWORK_PREVIEW_TESTS_SCRATCH_FOLDER_H

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace fixtures {

struct ScratchFolder {
    explicit ScratchFolder(const std::string& program)
        : dir(std::filesystem::temp_directory_path() / (program + "-" + std::to_string(getpid()))) {}
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    // A path in the folder, made if need be.
    std::filesystem::path operator/(const std::string& name) const {
        std::filesystem::create_directories(dir);
        return dir / name;
    }
    std::filesystem::path dir;
};

}  // namespace fixtures

#endif

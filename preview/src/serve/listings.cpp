#include "serve/listings.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "io/file_extension.h"
#include "io/model_formats.h"
#include "scene/mesh.h"

namespace preview {

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> environment_extensions = {".hdr", ".exr"};

// A name the page can show and send back as it is: UTF-8 (the page's JSON
// would show any other bytes as U+FFFD, and two such names alike).
bool is_utf8(const std::string& name) {
    try {
        (void)nlohmann::json(name).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

// Said once per file on the server's standard error, not at each listing.
void leave_out(const std::string& flag, const std::string& dir, const std::string& name) {
    static std::mutex mutex;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> lock(mutex);
    if (told.size() > 1000 || !told.insert(dir + "/" + name).second) return;
    std::string shown;
    for (unsigned char c : name) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        shown += c >= 0x80 ? std::string(escaped) : std::string(1, static_cast<char>(c));
    }
    fprintf(stderr, "glintwork-preview: %s: leaving out %s: its name is not UTF-8, which the page cannot offer\n",
            flag.c_str(), shown.c_str());
}

// The files of these extensions directly in the folder that stay inside
// it: a symlink out of the folder is not listed, and so cannot be chosen.
std::vector<std::string> list_files(const std::string& dir, const std::vector<std::string>& extensions,
                                    const std::string& flag) {
    std::vector<std::string> names;
    if (dir.empty()) return names;
    std::error_code error;
    fs::path root = fs::canonical(dir, error);
    if (error) return names;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || name.size() > 200) continue;
        std::string extension = lower_extension(name);
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
        if (name.find_first_of("\\/\"<>&'") != std::string::npos) continue;
        if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; })) continue;
        if (!is_utf8(name)) {
            leave_out(flag, root.string(), name);
            continue;
        }
        std::error_code e;
        fs::path target = fs::canonical(it->path(), e);
        if (e || target.parent_path() != root || !fs::is_regular_file(target, e)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> list_environments(const std::string& dir) {
    return list_files(dir, environment_extensions, "--env-dir");
}

std::vector<std::string> list_models(const std::string& dir) {
    return list_files(dir, model_extensions(), "--mesh-dir");
}

// What tells a changed file from the one cached under its name.
std::string file_key(const std::string& name, const std::string& path) {
    // The calls that take an error_code do not throw, so a file that is gone still gives a key. No
    // listed name holds a newline, so the three parts cannot run together.
    std::error_code error;
    auto stamp = fs::last_write_time(path, error).time_since_epoch().count();
    return name + "\n" + std::to_string(stamp) + "\n" + std::to_string(fs::file_size(path, error));
}

}  // namespace preview

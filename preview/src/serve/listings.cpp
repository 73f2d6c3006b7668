/*
 * Turns a folder into a sorted list of the file names a page may choose, and builds the cache key
 * for a chosen file. Both listings go through list_files, which reads the folder anew on each
 * call. SceneCache looks a requested name up in these same listings, so loosening a filter here
 * also widens what a request can open.
 */
#include "serve/listings.h"

#include <ctype.h>

#include <algorithm>
#include <filesystem>

#include "scene/mesh.h"

namespace preview {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

const std::vector<std::string> environment_extensions = {".hdr", ".exr"};
const std::vector<std::string> model_extensions = {".obj", ".gltf", ".glb", ".fbx", ".ply"};

// The files of these extensions directly in the folder that stay inside
// it: a symlink out of the folder is not listed, and so cannot be chosen.
std::vector<std::string> list_files(const std::string& dir, const std::vector<std::string>& extensions) {
    std::vector<std::string> names;
    if (dir.empty()) return names;
    std::error_code error;
    fs::path root = fs::canonical(dir, error);
    if (error) return names;
    // An error partway ends the loop, and the names found so far are still returned.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.' || name.size() > 200) continue;
        std::string extension = lower(fs::path(name).extension().string());
        if (std::find(extensions.begin(), extensions.end(), extension) == extensions.end()) continue;
        if (name.find_first_of("\\/\"<>&'") != std::string::npos) continue;
        if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20; })) continue;
        std::error_code e;
        fs::path target = fs::canonical(it->path(), e);
        // Both sides are canonical, so a link to another file directly in the folder is listed
        // under the link's own name; subfolders fail is_regular_file.
        if (e || target.parent_path() != root || !fs::is_regular_file(target, e)) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::string> list_environments(const std::string& dir) {
    return list_files(dir, environment_extensions);
}

std::vector<std::string> list_models(const std::string& dir) {
    return models_supported() ? list_files(dir, model_extensions) : std::vector<std::string>();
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

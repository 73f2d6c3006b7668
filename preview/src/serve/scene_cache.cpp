/*
 * Turns an environment's and a model's name into a scene to render in, reading files only when the
 * caches lack them. scene_for gets the environment's scene first, then the model, and joins the
 * two in a third cache whose entries depend on the other two. One mutex guards the caches and the
 * table of loads, and is released while a file is read. Callers hold shared pointers, so what they
 * use outlives its removal from a cache.
 */
#include "serve/scene_cache.h"

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "render_look/render_file.h"
#include "serve/listings.h"

namespace preview {

namespace fs = std::filesystem;

namespace {

// A reader's message as the page's client is told it: the file by its name
// in the listing, the folder not at all (it is this machine's own path).
UsageError relative(const UsageError& e, const std::string& dir, const std::string& path, const std::string& name) {
    std::string text = e.what();
    auto replace_all = [&](const std::string& from, const std::string& to) {
        if (from.empty()) return;
        // The search resumes after the inserted text: with a folder called "folder", the
        // replacement "the folder" would otherwise match again without end.
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    // The whole path goes first; once its folder part were replaced, it would no longer be found.
    replace_all(path, name);
    std::error_code error;
    // A message may spell the folder as given or resolved. If canonical fails it returns an empty
    // path, skipped below.
    for (const fs::path& folder : {fs::path(dir), fs::canonical(dir, error)}) {
        if (folder.empty()) continue;
        replace_all((folder / "").string(), "");
        replace_all(folder.string(), "the folder");
    }
    return UsageError(text);
}

// What a model's arrays take.
size_t mesh_bytes(const MeshSurface& surface) {
    const Mesh& m = surface.mesh;
    return (m.positions.size() + m.normals.size() + m.tangents.size() + m.face_tangents.size()) * sizeof(Vector3) +
           m.indices.size() * sizeof(uint32_t) + m.smooth.size() * sizeof(uint8_t);
}

// A model's scene by its environment's key and its model's.
std::string scene_key(const std::string& environment_key, const std::string& mesh_key) {
    // The studio's key is empty, so its scenes' keys begin with the newline. drop_orphan_scenes
    // splits at the first newline, so an environment's key must hold none.
    return environment_key + '\n' + mesh_key;
}

}  // namespace

SceneCache::SceneCache(std::string env_dir, std::string mesh_dir)
    : env_dir_(std::move(env_dir)), mesh_dir_(std::move(mesh_dir)) {}

std::shared_ptr<const Scene> SceneCache::environment_scene(const std::string& name, std::string* key_out) {
    // The studio is shared by all callers and never enters scenes_, so it cannot be pushed out.
    static const std::shared_ptr<const Scene> studio = std::make_shared<Scene>();
    key_out->clear();
    if (name.empty()) return studio;
    // By name from the listing only: no path, no "..", no link out.
    std::vector<std::string> names = list_environments(env_dir_);
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("--env: '" + name + "' is not one of the .hdr or .exr files in --env-dir");
    std::string path = (fs::path(env_dir_) / name).string();
    std::string key = file_key(name, path);
    *key_out = key;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (auto found = scenes_.find(key)) return found;
    }
    auto scene = std::make_shared<Scene>();
    try {
        use_environment_file(scene.get(), path, "--env");
    } catch (const UsageError& e) {
        throw relative(e, env_dir_, path, name);
    }
    // The insert may push out an older environment, so the model scenes built on it are dropped
    // under the same lock.
    std::lock_guard<std::mutex> lock(mutex_);
    scenes_.insert(key, scene, scene->environment_bytes());
    drop_orphan_scenes();
    return scene;
}

void SceneCache::drop_orphan_scenes() {
    mesh_scenes_.erase_if([this](const std::string& key, const Scene& scene) {
        std::string environment = key.substr(0, key.find('\n'));
        // An empty environment part means the studio, which scenes_ never holds; only its model
        // can make such a scene an orphan.
        return (!environment.empty() && !scenes_.contains(environment)) || !meshes_.holds(scene.mesh());
    });
}

std::shared_ptr<const MeshSurface> SceneCache::mesh_for(const std::string& name, const Waiter& waiter,
                                                        std::string* key_out) {
    std::vector<std::string> names = list_models(mesh_dir_);
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("--mesh: '" + name + "' is not one of the model files in --mesh-dir");
    std::string path = (fs::path(mesh_dir_) / name).string();
    std::string key = file_key(name, path);
    *key_out = key;
    // A request without a cancel flag never counts as gone, and so keeps a load going.
    auto gone = [&] { return waiter && *waiter; };
    std::unique_lock<std::mutex> lock(mutex_);
    // Cached; or loading for another render, waited for with it; or a
    // load of its own once fewer than max_loads run.
    std::shared_ptr<Load> joined;
    for (;;) {
        if (auto mesh = meshes_.find(key)) return mesh;
        if (gone()) throw RenderCancelled();
        auto found = loading_.find(key);
        if (found == loading_.end() && loading_.size() < max_loads) break;
        // Comparing with joined adds this waiter once per load, however often the loop wakes; a
        // later load under the same key is joined anew.
        if (found != loading_.end() && found->second != joined) {
            joined = found->second;
            joined->waiters.push_back(waiter);
        }
        // Setting a cancel flag does not notify loaded_, so the wait ends every 50 ms to look at
        // it.
        loaded_.wait_for(lock, std::chrono::milliseconds(50));
        // Read from joined, as the loader has already erased its table entry. A stopped load
        // leaves failed empty, so a waiter still interested goes round and can load the model
        // itself.
        if (joined && joined->done && joined->failed) std::rethrow_exception(joined->failed);
    }
    auto load = std::make_shared<Load>();
    load->waiters.push_back(waiter);
    loading_[key] = load;
    lock.unlock();
    // Stopped once every render that waits for it is cancelled.
    StopLoading stop = [this, load] {
        // Takes mutex_ itself, so it must not be called with the lock held; waiters can still join
        // during the load.
        std::lock_guard<std::mutex> held(mutex_);
        return std::all_of(load->waiters.begin(), load->waiters.end(), [](const Waiter& w) { return w && *w; });
    };
    // The command line's reader and bounds, and nothing outside the folder.
    std::shared_ptr<const MeshSurface> mesh;
    std::exception_ptr failed;
    bool stopped = false;
    try {
        mesh = load_mesh(path, MeshPlacement(), mesh_dir_, stop);
    } catch (const UsageError& e) {
        // An error with every waiter cancelled counts as a stop, not as a bad file.
        stopped = stop();
        failed = std::make_exception_ptr(relative(e, mesh_dir_, path, name));
    } catch (...) {
        failed = std::current_exception();
    }
    lock.lock();
    // Removal, outcome and caching happen under one lock, so others see either a running load or
    // its result.
    loading_.erase(key);
    load->done = true;
    load->stopped = stopped;
    if (!stopped) load->failed = failed;
    if (mesh) {
        meshes_.insert(key, mesh, mesh_bytes(*mesh));
        drop_orphan_scenes();
    }
    lock.unlock();
    loaded_.notify_all();
    if (stopped) throw RenderCancelled();
    if (failed) std::rethrow_exception(failed);
    return mesh;
}

std::shared_ptr<const Scene> SceneCache::scene_for(const std::string& environment, const std::string& mesh_name,
                                                   const Waiter& waiter) {
    std::string environment_key, mesh_key;
    std::shared_ptr<const Scene> base = environment_scene(environment, &environment_key);
    if (mesh_name.empty()) return base;
    std::shared_ptr<const MeshSurface> mesh = mesh_for(mesh_name, waiter, &mesh_key);
    std::string key = scene_key(environment_key, mesh_key);
    std::lock_guard<std::mutex> lock(mutex_);
    // A model or image reloaded under the same key is a new object, so the cached scene must match
    // both pointers.
    if (auto found = mesh_scenes_.find(key);
        found && found->mesh() == mesh.get() && found->environment_map() == base->environment_map())
        return found;
    auto scene = std::make_shared<Scene>(*base);
    scene->set_mesh(mesh);
    // Counted as 0 bytes because the image and model are counted in their own caches.
    mesh_scenes_.insert(key, scene, 0);
    // The lock was free after the lookups, so either part may have been pushed out; the new scene
    // is then dropped here but still returned.
    drop_orphan_scenes();
    return scene;
}

}  // namespace preview

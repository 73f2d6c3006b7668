#include "serve/scene_cache.h"

#include <algorithm>
#include <filesystem>

#include "common/errors.h"
#include "look/render_file.h"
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
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    };
    replace_all(path, name);
    std::error_code error;
    for (const fs::path& folder : {fs::path(dir), fs::canonical(dir, error)}) {
        if (folder.empty()) continue;
        replace_all((folder / "").string(), "");
        replace_all(folder.string(), "the folder");
    }
    return UsageError(text);
}

}  // namespace

SceneCache::SceneCache(std::string env_dir, std::string mesh_dir)
    : env_dir_(std::move(env_dir)), mesh_dir_(std::move(mesh_dir)) {}

std::shared_ptr<const Scene> SceneCache::environment_scene(const std::string& name) {
    static const std::shared_ptr<const Scene> studio = std::make_shared<Scene>();
    if (name.empty()) return studio;
    // By name from the listing only: no path, no "..", no link out.
    std::vector<std::string> names = list_environments(env_dir_);
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("--env: '" + name + "' is not one of the .hdr or .exr files in --env-dir");
    std::string path = (fs::path(env_dir_) / name).string();
    std::string key = file_key(name, path);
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
    std::lock_guard<std::mutex> lock(mutex_);
    scenes_.insert(key, scene, scene->environment_bytes());
    // A model's scene shares its environment's image: one whose
    // environment is no longer kept would keep that image beyond the bound.
    mesh_scenes_.erase(std::remove_if(mesh_scenes_.begin(), mesh_scenes_.end(),
                                      [&](const auto& s) {
                                          return s.first->environment_bytes() > 0 && !scenes_.holds(s.first.get());
                                      }),
                       mesh_scenes_.end());
    return scene;
}

std::shared_ptr<const MeshSurface> SceneCache::cached_mesh(const std::string& key) {
    for (size_t i = 0; i < meshes_.size(); ++i) {
        if (meshes_[i].first != key) continue;
        std::rotate(meshes_.begin(), meshes_.begin() + static_cast<long>(i), meshes_.begin() + static_cast<long>(i) + 1);
        return meshes_.front().second;
    }
    return nullptr;
}

std::shared_ptr<const MeshSurface> SceneCache::mesh_for(const std::string& name, const Waiter& waiter) {
    std::vector<std::string> names = list_models(mesh_dir_);
    if (std::find(names.begin(), names.end(), name) == names.end())
        throw UsageError("--mesh: '" + name + "' is not one of the model files in --mesh-dir");
    std::string path = (fs::path(mesh_dir_) / name).string();
    std::string key = file_key(name, path);
    auto gone = [&] { return waiter && *waiter; };
    std::unique_lock<std::mutex> lock(mutex_);
    // Cached; or loading for another render, waited for with it; or a
    // load of its own once fewer than max_loads run.
    std::shared_ptr<Load> joined;
    for (;;) {
        if (auto mesh = cached_mesh(key)) return mesh;
        if (gone()) throw RenderCancelled();
        auto found = loading_.find(key);
        if (found == loading_.end() && loading_.size() < max_loads) break;
        if (found != loading_.end() && found->second != joined) {
            joined = found->second;
            joined->waiters.push_back(waiter);
        }
        loaded_.wait_for(lock, std::chrono::milliseconds(50));
        if (joined && joined->done && joined->failed) std::rethrow_exception(joined->failed);
    }
    auto load = std::make_shared<Load>();
    load->waiters.push_back(waiter);
    loading_[key] = load;
    lock.unlock();
    // Stopped once every render that waits for it is cancelled.
    StopLoading stop = [this, load] {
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
        stopped = stop();
        failed = std::make_exception_ptr(relative(e, mesh_dir_, path, name));
    } catch (...) {
        failed = std::current_exception();
    }
    lock.lock();
    loading_.erase(key);
    load->done = true;
    load->stopped = stopped;
    if (!stopped) load->failed = failed;
    if (mesh) {
        meshes_.insert(meshes_.begin(), {key, mesh});
        if (meshes_.size() > 2) {
            std::shared_ptr<const MeshSurface> dropped = meshes_.back().second;
            meshes_.pop_back();
            mesh_scenes_.erase(std::remove_if(mesh_scenes_.begin(), mesh_scenes_.end(),
                                              [&](const auto& s) { return s.second->mesh() == dropped.get(); }),
                               mesh_scenes_.end());
        }
    }
    lock.unlock();
    loaded_.notify_all();
    if (stopped) throw RenderCancelled();
    if (failed) std::rethrow_exception(failed);
    return mesh;
}

std::shared_ptr<const Scene> SceneCache::scene_for(const std::string& environment, const std::string& mesh_name,
                                                   const Waiter& waiter) {
    std::shared_ptr<const Scene> base = environment_scene(environment);
    if (mesh_name.empty()) return base;
    std::shared_ptr<const MeshSurface> mesh = mesh_for(mesh_name, waiter);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [environment_scene, scene] : mesh_scenes_)
        if (environment_scene == base && scene->mesh() == mesh.get()) return scene;
    auto scene = std::make_shared<Scene>(*base);
    scene->set_mesh(mesh);
    mesh_scenes_.insert(mesh_scenes_.begin(), {base, scene});
    if (mesh_scenes_.size() > 2) mesh_scenes_.pop_back();
    return scene;
}

}  // namespace preview

// The scenes the page renders in, by the names of the folders' listings:
// the environments and models last used, kept within bounds, so that a
// slider's every move neither reads the image nor loads the model again.
#ifndef GLINTWORK_PREVIEW_SCENE_CACHE_H
#define GLINTWORK_PREVIEW_SCENE_CACHE_H

#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/preview_limits.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#include "serve/bounded_cache.h"

namespace preview {

class SceneCache {
public:
    SceneCache(std::string env_dir, std::string mesh_dir);

    // The studio or the environment, with the ball or the model; each a
    // name from its folder's listing (empty: the built-in one). Throws
    // UsageError naming --env or --mesh. `waiter` is the render's cancel
    // flag: a model's load stops (RenderCancelled) once every render
    // waiting for it is cancelled.
    using Waiter = std::shared_ptr<const std::atomic<bool>>;
    std::shared_ptr<const Scene> scene_for(const std::string& environment, const std::string& mesh,
                                           const Waiter& waiter = nullptr);

    // Models loading at once: a second loads beside a slow one, and loads
    // do not add up in memory beyond these.
    static constexpr size_t max_loads = 2;

private:
    // A model being loaded, and the renders that wait for it.
    struct Load {
        std::vector<Waiter> waiters;
        bool done = false;
        bool stopped = false;  // no one waited any more
        std::exception_ptr failed;
    };
    std::shared_ptr<const Scene> environment_scene(const std::string& name);
    std::shared_ptr<const MeshSurface> mesh_for(const std::string& name, const Waiter& waiter);
    std::shared_ptr<const MeshSurface> cached_mesh(const std::string& key);  // under mutex_

    const std::string env_dir_, mesh_dir_;
    std::mutex mutex_;
    // The environments last used, as scenes, within two of the largest
    // an --env may be (about 400 MB each) beyond those in renders in flight.
    BoundedCache<Scene> scenes_{8, 2 * static_cast<size_t>(limits::max_environment_pixels) * 3 * sizeof(float)};
    // The models last used, newest first, and the scenes made of them with
    // an environment: a slider's every move renders the same model, which
    // takes seconds to load. At most two of each, so that the server never
    // holds more than two models beyond those in renders in flight.
    std::vector<std::pair<std::string, std::shared_ptr<const MeshSurface>>> meshes_;
    // Each scene under the environment's scene it was made from.
    std::vector<std::pair<std::shared_ptr<const Scene>, std::shared_ptr<const Scene>>> mesh_scenes_;
    // The loads under way, by file key, under mutex_: a second request for
    // a model waits for its load and finds it cached.
    std::map<std::string, std::shared_ptr<Load>> loading_;
    std::condition_variable loaded_;
};

}  // namespace preview

#endif

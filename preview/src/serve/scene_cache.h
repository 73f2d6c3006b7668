// The scenes the page renders in, by the names of the folders' listings:
// the environments and models last used, kept within bounds, so that a
// slider's every move neither reads the image nor loads the model again.
#ifndef GLINTWORK_PREVIEW_SCENE_CACHE_H
#define GLINTWORK_PREVIEW_SCENE_CACHE_H

#include <stdint.h>

#include <algorithm>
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
#include "io/model_reader.h"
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

    // What is kept, least recently used out first, beyond what renders in
    // flight and the models loading hold: the environments last used, as
    // scenes, within two of the largest an --env may be (about 400 MB
    // each); the models last used (a slider's every move renders the same
    // model, which takes seconds to load), two at most, each within the
    // most a model's arrays take; and the scenes made of those, which share
    // their environment's image and their model and hold nothing more.
    // Embree's BVH beside a model's arrays is not counted: Embree does not
    // say its size.
    static constexpr unsigned long long max_environment_bytes =
        static_cast<unsigned long long>(limits::max_environment_pixels) * 3 * sizeof(float);
    static constexpr unsigned long long max_model_bytes =
        max_mesh_vertices * 3 * sizeof(Vector3) +
        max_mesh_triangles * (3 * sizeof(uint32_t) + sizeof(Vector3) + sizeof(uint8_t));
    static constexpr size_t max_kept_environments = 2, max_kept_models = 2;
    static constexpr unsigned long long max_kept_bytes =
        max_kept_environments * max_environment_bytes + max_kept_models * max_model_bytes;

private:
    // A model being loaded, and the renders that wait for it.
    struct Load {
        std::vector<Waiter> waiters;
        bool done = false;
        bool stopped = false;  // no one waited any more
        std::exception_ptr failed;
    };
    // Each with its file's key in *key (the studio's: empty).
    std::shared_ptr<const Scene> environment_scene(const std::string& name, std::string* key);
    std::shared_ptr<const MeshSurface> mesh_for(const std::string& name, const Waiter& waiter, std::string* key);
    // Drops the model scenes whose environment or model is no longer
    // kept: they would keep it beyond the bound. Under mutex_.
    void drop_orphan_scenes();

    const std::string env_dir_, mesh_dir_;
    std::mutex mutex_;
    static constexpr size_t bound(unsigned long long bytes) {
        return static_cast<size_t>(std::min<unsigned long long>(bytes, SIZE_MAX));
    }
    BoundedCache<Scene> scenes_{8, bound(max_kept_environments * max_environment_bytes)};
    BoundedCache<MeshSurface> meshes_{max_kept_models, bound(max_kept_models * max_model_bytes)};
    // By the environment's key and the model's.
    BoundedCache<Scene> mesh_scenes_{max_kept_models, 0};
    // The loads under way, by file key, under mutex_: a second request for
    // a model waits for its load and finds it cached.
    std::map<std::string, std::shared_ptr<Load>> loading_;
    std::condition_variable loaded_;
};

}  // namespace preview

#endif

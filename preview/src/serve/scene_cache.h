// The scenes the page renders in, by the names of the folders' listings:
// the environments and models last used, kept within bounds, so that a
// slider's every move neither reads the image nor loads the model again.
#ifndef GLINTWORK_PREVIEW_SCENE_CACHE_H
#define GLINTWORK_PREVIEW_SCENE_CACHE_H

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
    // UsageError naming --env or --mesh.
    std::shared_ptr<const Scene> scene_for(const std::string& environment, const std::string& mesh);

private:
    std::shared_ptr<const Scene> environment_scene(const std::string& name);
    std::shared_ptr<const MeshSurface> mesh_for(const std::string& name);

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
    // One model loads at a time: a second request for it waits and finds
    // it cached, and loads of other models do not add up in memory.
    std::mutex mesh_loading_;
};

}  // namespace preview

#endif

#include "render_look/ray_budget.h"

#include <algorithm>
#include <vector>

#include "shader/rules.h"

namespace preview {

namespace {

// What a camera hit on the ball traces at depth 0: the glossy samples, or
// the one mirror ray.
uint64_t reflection_rays(const ShaderParams& p) {
    bool glossy = glintwork_rules::traces_glossy(p.spread, 0, static_cast<uint32_t>(p.glossy_depth));
    return glossy ? static_cast<uint32_t>(p.samples) : 1;
}

// Pixels whose every camera ray hits the ball. The ball's outline is
// convex, so a square whose corners all see the ball sees it everywhere;
// a pixel counts when the square one pixel around it does, a margin
// against rounding at the outline.
uint64_t covered_pixels(const Scene& scene, int width, int height) {
    std::vector<std::vector<char>> corners(static_cast<size_t>(height) + 3,
                                           std::vector<char>(static_cast<size_t>(width) + 3));
    for (int y = -1; y <= height + 1; ++y) {
        for (int x = -1; x <= width + 1; ++x) {
            Vector3 origin, direction;
            scene.camera_ray(static_cast<float>(x), static_cast<float>(y), width, height, &origin, &direction);
            corners[static_cast<size_t>(y + 1)][static_cast<size_t>(x + 1)] =
                scene.intersect(origin, direction).surface == Surface::ball;
        }
    }
    uint64_t covered = 0;
    for (int y = 0; y < height; ++y) {
        const std::vector<char>& top = corners[static_cast<size_t>(y)];
        const std::vector<char>& bottom = corners[static_cast<size_t>(y + 3)];
        for (int x = 0; x < width; ++x) {
            size_t left = static_cast<size_t>(x), right = static_cast<size_t>(x + 3);
            covered += top[left] && top[right] && bottom[left] && bottom[right];
        }
    }
    return covered;
}

}  // namespace

uint64_t fewest_rays(const Options& options, const Scene& scene) {
    const RenderSettings& s = options.settings;
    std::vector<ShaderParams> looks(1, s.params);
    if (options.sweep != nullptr) {
        looks.clear();
        for (const std::string& value : options.sweep_values) {
            ShaderParams p = s.params;
            set_parameter(&p, *options.sweep, value, "--sweep");
            looks.push_back(p);
        }
    }
    uint64_t pixels = static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height);
    uint64_t spp = static_cast<uint64_t>(s.pixel_samples);
    uint64_t camera = pixels * spp * looks.size(), most_per_hit = 0;
    for (const ShaderParams& p : looks) most_per_hit = std::max(most_per_hit, reflection_rays(p));
    // Only a look that might not fit is worth the outline's tracing.
    if (scene.mesh() != nullptr || camera + camera * most_per_hit <= s.max_rays) return camera;
    uint64_t hits = covered_pixels(scene, s.width, s.height) * spp, rays = camera;
    for (const ShaderParams& p : looks) rays += hits * reflection_rays(p);
    return rays;
}

}  // namespace preview

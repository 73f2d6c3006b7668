// Rendering: camera rays through every pixel, the shader at every hit on
// the ball, and the renderer's reflection tracing behind it.
#ifndef GLINTWORK_PREVIEW_RENDER_H
#define GLINTWORK_PREVIEW_RENDER_H

#include <stdint.h>

#include <atomic>
#include <functional>
#include <vector>

#include "glintwork/glintwork.h"
#include "image/image.h"
#include "render/render_settings.h"
#include "scene/scene.h"

namespace preview {

struct RenderSettings {
    int width = setting::width.default_value;
    int height = setting::height.default_value;
    int pixel_samples = setting::spp.default_value;
    int threads = 1;  // the command line's default, every core, is its own
    // Reflection rays deeper than this are not traced: they see the
    // environment.
    int max_depth = setting::max_depth.default_value;
    ShaderParams params = {};
    // Camera and reflection rays the render may trace; beyond them it
    // stops, and its result is over_budget.
    uint64_t max_rays = UINT64_MAX;
};

// The table of render settings with the field each one sets.
struct RenderSettingField {
    const RenderSettingInfo* info;
    int RenderSettings::*field;
};
inline const RenderSettingField render_settings[] = {
    {&setting::width, &RenderSettings::width},
    {&setting::height, &RenderSettings::height},
    {&setting::spp, &RenderSettings::pixel_samples},
    {&setting::threads, &RenderSettings::threads},
    {&setting::max_depth, &RenderSettings::max_depth},
};

struct RenderResult {
    Image image;
    // Per pixel, the share of camera rays that hit the ball (or the mesh).
    std::vector<float> ball_coverage;
    uint64_t primary_rays = 0;
    uint64_t shader_calls = 0;
    uint64_t rays = 0;  // camera and reflection rays traced
    // The render needed more than settings.max_rays, and its image is not
    // to be used.
    bool over_budget = false;
    // The render stopped early at `cancel`: the image is incomplete.
    bool cancelled = false;
};

// Called from the rendering thread with tiles finished and tiles in all.
using TileProgress = std::function<void(int done, int total)>;

// Renders with `shader`, the Glintwork entry point of a library that was
// handed this program's module. Same settings, same image, whatever the
// thread count.
// Once *cancel is true, no further tile is started (it may be set from
// `progress` or another thread).
RenderResult render(const Scene& scene, GlintworkFn shader, const RenderSettings& settings,
                    const TileProgress& progress = TileProgress(),
                    const std::atomic<bool>* cancel = nullptr);

int tile_count(const RenderSettings& settings);

// The renderer function behind the exported mi_trace_reflection.
int trace_reflection(Color* result, ShadingState* state, Vector3* direction);

}  // namespace preview

#endif

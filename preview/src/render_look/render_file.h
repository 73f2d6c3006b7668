// One look rendered into the bytes of its image file: the single image or
// the sweep's contact sheet, encoded as PNG or HDR. The command line and
// the server both render through this, so they give the same bytes.
#ifndef GLINTWORK_PREVIEW_RENDER_FILE_H
#define GLINTWORK_PREVIEW_RENDER_FILE_H

#include <stdint.h>

#include <atomic>
#include <string>
#include <vector>

#include "options/options.h"
#include "render/render.h"
#include "scene/scene.h"

namespace preview {

// Thrown when *cancel stopped the render.
struct RenderCancelled {};

struct RenderTotals {
    uint64_t rays = 0;  // camera and reflection rays traced
};

// Renders options.settings (and options.sweep) in `scene`. `progress`
// counts tiles over all the sweep's renders. Throws UsageError when the
// sweep's caption font is missing or the rays exceed the preview's limit,
// RenderCancelled when cancelled.
std::vector<unsigned char> render_image_file(const Options& options, const Scene& scene,
                                             GlintworkFn shader, bool hdr,
                                             const TileProgress& progress = TileProgress(),
                                             const std::atomic<bool>* cancel = nullptr,
                                             RenderTotals* totals = nullptr);

// The same, before encoding: the image or the sheet in linear light.
Image render_look(const Options& options, const Scene& scene, GlintworkFn shader,
                  const TileProgress& progress = TileProgress(), const std::atomic<bool>* cancel = nullptr,
                  RenderTotals* totals = nullptr);

// The .hdr or .exr file at `path` (an .exr by its name or its first
// bytes), its values that are no light set to 0 with a notice; throws
// UsageError starting with `where` when it cannot be read.
EnvironmentMap read_environment_file(const std::string& path, const std::string& where);

// Replaces the studio by the .hdr or .exr file at `path` (an .exr by its
// name or its first bytes); throws UsageError
// starting with `where` when it cannot be read.
void use_environment_file(Scene* scene, const std::string& path, const std::string& where);

// Tiles in all of the renders of options.
int total_tiles(const Options& options);

}  // namespace preview

#endif

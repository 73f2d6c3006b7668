/*
 * Renders one image, or one for each value of a sweep, and returns the encoded file as bytes. A
 * sweep sets its parameter, renders and places the tile, value by value, and encodes the finished
 * contact sheet at the end. The ray budget and the progress count run across all the renders, and
 * a cancelled or over-budget render throws before anything is encoded.
 */
#include "render_file.h"

#include <string>

#include "caption.h"
#include "errors.h"
#include "image_file.h"
#include "preview_limits.h"

namespace preview {

void use_environment_file(Scene* scene, const std::string& path, const std::string& where) {
    EnvironmentMap map;
    std::string reason;
    // Loaded into a local map first, so a failed load throws before the scene's map is replaced.
    if (!load_environment_map(path, &map, &reason))
        throw UsageError(where + ": " + path + ": " + reason);
    scene->set_environment_map(std::move(map));
}

int total_tiles(const Options& options) {
    int renders = options.sweep != nullptr ? static_cast<int>(options.sweep_values.size()) : 1;
    return renders * tile_count(options.settings);
}

std::vector<unsigned char> render_image_file(const Options& options, const Scene& scene,
                                             GlintworkFn shader, bool hdr,
                                             const TileProgress& progress,
                                             const std::atomic<bool>* cancel,
                                             RenderTotals* totals) {
    // Empty without a sweep, otherwise one font. It is looked up before the first render, so that
    // a missing font fails at once.
    std::vector<CaptionFont> font;
    if (options.sweep != nullptr) font.push_back(CaptionFont::find());

    RenderSettings settings = options.settings;
    size_t renders = options.sweep != nullptr ? options.sweep_values.size() : 1;
    int tiles_each = tile_count(settings);
    int all = total_tiles(options);
    // A sweep's tiles go into the sheet as they are made: only one exists
    // besides it.
    std::vector<ContactSheet> sheet;
    if (options.sweep != nullptr)
        sheet.emplace_back(static_cast<int>(renders), settings.width, settings.height);
    Image image;
    uint64_t rays_left = settings.max_rays;
    for (size_t i = 0; i < renders; ++i) {
        if (options.sweep != nullptr)
            set_parameter(&settings.params, *options.sweep, options.sweep_values[i], "--sweep");
        // Tiles finished by the earlier renders. At 480 by 360 a render has 30 * 23 = 690 tiles,
        // so the third of five reports its tile 10 as 1390 of 3450.
        int before = static_cast<int>(i) * tiles_each;
        settings.max_rays = rays_left;
        TileProgress each;
        if (progress) each = [&](int done, int) { progress(before + done, all); };
        RenderResult result = render(scene, shader, settings, each, cancel);
        if (result.cancelled) throw RenderCancelled();
        if (result.over_budget)
            throw UsageError("--spp, --samples, --max-depth: the render needs more than " +
                             std::to_string(limits::max_rays) +
                             " rays, the preview's limit in a run; nothing was written");
        // Cannot wrap below 0, as a render counts only rays drawn from the budget it was given.
        // With 0 left, the next render is over budget at its first ray.
        rays_left -= result.rays;
        if (totals != nullptr) totals->rays += result.rays;
        if (options.sweep != nullptr) {
            std::string caption = std::string(options.sweep->name) + " = " + options.sweep_values[i];
            sheet[0].place(static_cast<int>(i), result.image, caption, font[0]);
        } else {
            image = std::move(result.image);
        }
    }
    return encode_image(options.sweep != nullptr ? sheet[0].image() : image, hdr);
}

}  // namespace preview

/*
 * Renders one look, or one render per value of a swept parameter laid out on a contact sheet, and
 * turns the result into file bytes; it also reads environment files into a scene. The image path
 * runs from render_image_file through render_look to the encoder. A lower bound on the rays is
 * checked before any tracing, then the renders run one after another, sharing one ray allowance
 * and one tile count. Cancellation and a spent allowance leave as exceptions, so a partial image
 * never reaches the encoder.
 */
#include "render_look/render_file.h"

#include <stdio.h>

#include <filesystem>
#include <string>

#include "common/number_text.h"
#include "common/errors.h"
#include "common/preview_limits.h"
#include "io/exr_file.h"
#include "io/file_extension.h"
#include "io/image_file.h"
#include "render_look/ray_budget.h"
#include "render/caption.h"

namespace preview {

namespace {

// The extension decides without touching the file; under another name the first four bytes do.
bool environment_is_exr(const std::string& path) {
    if (lower_extension(path) == ".exr") return true;
    // Never opened unless a regular file: a FIFO would block the open.
    std::error_code error;
    // With the error_code overload a missing path gives false instead of an exception, and the
    // loader chosen by the caller is left to report the reason.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    unsigned char start[4] = {0, 0, 0, 0};
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    // A file shorter than four bytes gives a smaller count, which tells the signature check how
    // many bytes were really read.
    size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    return has_exr_signature(start, got);
}

}  // namespace

EnvironmentMap read_environment_file(const std::string& path, const std::string& where) {
    EnvironmentMap map;
    std::string reason;
    bool loaded = environment_is_exr(path) ? load_exr_environment(path, &map, &reason)
                                           : load_environment_map(path, &map, &reason);
    if (!loaded)
        throw UsageError(where + ": " + path + ": " + reason);
    // Runs before the map is handed to anyone, so a few bad values cost a notice and not the whole
    // file.
    size_t cleared = clear_unusable_light(&map);
    if (cleared > 0)
        fprintf(stderr,
                "glintwork-preview: notice: %s: %s values are no light (not a number, infinite or negative); "
                "they light as black\n",
                path.c_str(), count_text(cleared).c_str());
    return map;
}

void use_environment_file(Scene* scene, const std::string& path, const std::string& where) {
    scene->set_environment_map(read_environment_file(path, where));
}

// The total that progress is reported against: a sweep of 5 values at 12 tiles each gives 60.
int total_tiles(const Options& options) {
    int renders = options.sweep != nullptr ? static_cast<int>(options.sweep_values.size()) : 1;
    return renders * tile_count(options.settings);
}

std::vector<unsigned char> render_image_file(const Options& options, const Scene& scene,
                                             GlintworkFn shader, bool hdr,
                                             const TileProgress& progress,
                                             const std::atomic<bool>* cancel,
                                             RenderTotals* totals) {
    return encode_image(render_look(options, scene, shader, progress, cancel, totals), hdr);
}

namespace {

UsageError over_budget() {
    return UsageError("--spp, --samples, --max-depth: the render needs more than " +
                      count_text(limits::max_rays) + " rays, the preview's limit in a run; nothing was written");
}

}  // namespace

Image render_look(const Options& options, const Scene& scene, GlintworkFn shader,
                  const TileProgress& progress, const std::atomic<bool>* cancel, RenderTotals* totals) {
    // Holds one font for a sweep and stays empty otherwise. It is looked up first, so a missing
    // font fails before any tracing.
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
    // What cannot fit is refused before any of it is traced.
    if (fewest_rays(options, scene) > rays_left) throw over_budget();
    for (size_t i = 0; i < renders; ++i) {
        // Settings is a local copy, and each pass overwrites the same parameter, so the caller's
        // options stay as they were.
        if (options.sweep != nullptr)
            set_parameter(&settings.params, *options.sweep, options.sweep_values[i], "--sweep");
        // Tiles of the renders already done. At 12 tiles each, the third render starts from 24,
        // and its fifth tile is reported as 29.
        int before = static_cast<int>(i) * tiles_each;
        // Each render gets only what the earlier ones left: with 1000 rays in all and 400 spent by
        // the first, the second may trace 600.
        settings.max_rays = rays_left;
        TileProgress each;
        if (progress) each = [&](int done, int) { progress(before + done, all); };
        RenderResult result = render(scene, shader, settings, each, cancel);
        if (result.cancelled) throw RenderCancelled();
        if (result.over_budget) throw over_budget();
        // Cannot wrap below zero: a render that needed more than its allowance has thrown above.
        rays_left -= result.rays;
        if (totals != nullptr) totals->rays += result.rays;
        if (options.sweep != nullptr) {
            std::string caption = std::string(options.sweep->name) + " = " + options.sweep_values[i];
            sheet[0].place(static_cast<int>(i), result.image, caption, font[0]);
        } else {
            image = std::move(result.image);
        }
    }
    return options.sweep != nullptr ? sheet[0].image() : image;
}

}  // namespace preview

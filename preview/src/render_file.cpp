#include "render_file.h"

#include <string>

#include "caption.h"
#include "errors.h"
#include "image_file.h"

namespace preview {

void use_environment_file(Scene* scene, const std::string& path, const std::string& where) {
    EnvironmentMap map;
    std::string reason;
    if (!load_environment_map(path, &map, &reason))
        throw UsageError(where + ": " + path + ": cannot read: " + reason);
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
    std::vector<CaptionFont> font;
    if (options.sweep != nullptr) font.push_back(CaptionFont::find());

    RenderSettings settings = options.settings;
    size_t renders = options.sweep != nullptr ? options.sweep_values.size() : 1;
    int tiles_each = tile_count(settings);
    int all = total_tiles(options);
    std::vector<Image> images;
    std::vector<std::string> captions;
    for (size_t i = 0; i < renders; ++i) {
        if (options.sweep != nullptr) {
            const std::string& value = options.sweep_values[i];
            set_parameter(&settings.params, *options.sweep, value, "--sweep");
            captions.push_back(std::string(options.sweep->name) + " = " + value);
        }
        int before = static_cast<int>(i) * tiles_each;
        TileProgress each;
        if (progress) each = [&](int done, int) { progress(before + done, all); };
        RenderResult result = render(scene, shader, settings, each, cancel);
        if (result.cancelled) throw RenderCancelled();
        if (totals != nullptr) {
            totals->primary_rays += result.primary_rays;
            totals->reflection_rays += result.reflection_rays;
        }
        images.push_back(std::move(result.image));
    }
    Image image = options.sweep != nullptr ? contact_sheet(images, captions, font[0]) : images[0];
    return encode_image(image, hdr);
}

}  // namespace preview

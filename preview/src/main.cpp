// glintwork-preview: renders the shader ball with the Glintwork shader,
// loaded from its library file as the renderer loads it.
#include <stdio.h>

#include <exception>
#include <vector>

#include "caption.h"
#include "errors.h"
#include "image_file.h"
#include "options.h"
#include "platform.h"
#include "preview_limits.h"
#include "progress.h"
#include "scene.h"
#include "self_check.h"
#include "shader_library.h"

using namespace preview;

namespace {

[[noreturn]] void too_many_rays() {
    throw UsageError("--spp, --samples, --max-depth: the render needs more than " +
                     std::to_string(limits::max_rays) +
                     " rays, the preview's limit in a run; nothing was written");
}

int run(int argc, char** argv) {
    if (wants_self_check(argc, argv)) return run_self_check(argc, argv);
    Options options = parse_command_line(argc, argv);
    // Everything that can be checked is checked before the render starts.
    OutputFile output(options.output);
    output.refuse_overwriting(options.library, "--library");
    if (!options.environment.empty()) output.refuse_overwriting(options.environment, "--env");
    GlintworkFn shader = load_shader_library(options.library);
    Scene scene;
    if (!options.environment.empty()) {
        EnvironmentMap map;
        std::string reason;
        if (!load_environment_map(options.environment, &map, &reason))
            throw UsageError("--env: " + options.environment + ": " + reason);
        scene.set_environment_map(std::move(map));
    }
    std::vector<CaptionFont> font;
    if (options.sweep != nullptr) font.push_back(CaptionFont::find());

    RenderSettings settings = options.settings;
    size_t renders = options.sweep != nullptr ? options.sweep_values.size() : 1;
    int tiles_each = tile_count(settings);
    ProgressBar bar(!options.quiet && platform::stderr_is_terminal(),
                    static_cast<int>(renders) * tiles_each);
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
        int before = static_cast<int>(i) * tiles_each;
        settings.max_rays = rays_left;
        RenderResult result = render(scene, shader, settings,
                                     [&](int done, int) { bar.update(before + done); });
        if (result.over_budget) {
            bar.finish();
            too_many_rays();
        }
        rays_left -= result.rays;
        if (options.sweep != nullptr) {
            std::string caption = std::string(options.sweep->name) + " = " + options.sweep_values[i];
            sheet[0].place(static_cast<int>(i), result.image, caption, font[0]);
        } else {
            image = std::move(result.image);
        }
    }
    bar.finish();
    output.commit(encode_image(options.sweep != nullptr ? sheet[0].image() : image, output.hdr()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const HelpRequested&) {
        return 0;
    } catch (const UsageError& e) {
        fprintf(stderr, "glintwork-preview: %s\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        fprintf(stderr, "glintwork-preview: %s\n", e.what());
        return 1;
    }
}

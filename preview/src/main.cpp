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
#include "progress.h"
#include "scene.h"
#include "self_check.h"
#include "shader_library.h"

using namespace preview;

namespace {

int run(int argc, char** argv) {
    if (wants_self_check(argc, argv)) return run_self_check(argc, argv);
    Options options = parse_command_line(argc, argv);
    // Everything that can be checked is checked before the render starts.
    OutputFile output(options.output);
    GlintworkFn shader = load_shader_library(options.library);
    Scene scene;
    if (!options.environment.empty()) {
        EnvironmentMap map;
        std::string reason;
        if (!load_environment_map(options.environment, &map, &reason))
            throw UsageError("--env: " + options.environment + ": cannot read: " + reason);
        scene.set_environment_map(std::move(map));
    }
    std::vector<CaptionFont> font;
    if (options.sweep != nullptr) font.push_back(CaptionFont::find());

    RenderSettings settings = options.settings;
    size_t renders = options.sweep != nullptr ? options.sweep_values.size() : 1;
    int tiles_each = tile_count(settings);
    ProgressBar bar(!options.quiet && platform::stderr_is_terminal(),
                    static_cast<int>(renders) * tiles_each);
    std::vector<Image> images;
    std::vector<std::string> captions;
    for (size_t i = 0; i < renders; ++i) {
        if (options.sweep != nullptr) {
            const std::string& value = options.sweep_values[i];
            set_parameter(&settings.params, *options.sweep, value, "--sweep");
            captions.push_back(std::string(options.sweep->name) + " = " + value);
        }
        int before = static_cast<int>(i) * tiles_each;
        RenderResult result = render(scene, shader, settings,
                                     [&](int done, int) { bar.update(before + done); });
        images.push_back(std::move(result.image));
    }
    bar.finish();
    Image image = options.sweep != nullptr ? contact_sheet(images, captions, font[0]) : images[0];
    output.commit(encode_image(image, output.hdr()));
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

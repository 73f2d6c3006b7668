// glintwork-preview: renders the shader ball with the Glintwork shader,
// loaded from its library file as the renderer loads it.
#include <stdio.h>
#include <string.h>

#include <exception>
#include <vector>

#include "errors.h"
#include "image_file.h"
#include "options.h"
#include "platform.h"
#include "progress.h"
#include "render_file.h"
#include "scene.h"
#include "self_check.h"
#if GLINTWORK_PREVIEW_SERVE
#include "server.h"
#endif
#include "shader_library.h"

using namespace preview;

namespace {

// Parses, checks the output against the inputs, loads the library and scene, renders, then writes.
// The output refusals stand before the library load and the render, so a path clash ends the run
// early.
int run(int argc, char** argv) {
    if (wants_self_check(argc, argv)) return run_self_check(argc, argv);
    Options options = parse_command_line(argc, argv);
    // Everything that can be checked is checked before the render starts.
    OutputFile output(options.output);
    output.refuse_overwriting(options.library, "--library");
    if (!options.environment.empty()) output.refuse_overwriting(options.environment, "--env");
    GlintworkFn shader = load_shader_library(options.library);
    Scene scene;
    if (!options.environment.empty()) use_environment_file(&scene, options.environment, "--env");
    ProgressBar bar(!options.quiet && platform::stderr_is_terminal(), total_tiles(options));
    std::vector<unsigned char> bytes;
    // The bar is finished on both paths; on failure this happens before the exception reaches
    // main, which prints its message to stderr.
    try {
        bytes = render_image_file(options, scene, shader, output.hdr(),
                                  [&](int done, int) { bar.update(done); });
    } catch (...) {
        bar.finish();
        throw;
    }
    bar.finish();
    // Reached only with a complete encoded image, so a failed render commits nothing.
    output.commit(bytes);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --serve is looked for in every position before run parses anything, so it takes precedence
    // over the other arguments.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--serve") != 0) continue;
#if GLINTWORK_PREVIEW_SERVE
        return serve(argc, argv);
#else
        fprintf(stderr, "glintwork-preview: --serve: not available in this build (the Windows build has no server)\n");
        return 2;
#endif
    }
    // Exit status 2 marks bad input and 1 other failures; printed help counts as success. run
    // passes no cancel flag, so RenderCancelled has no handler here.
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

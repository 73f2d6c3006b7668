// glintwork-preview: renders the shader ball, or a model, with the
// Glintwork shader, loaded from its library file as the renderer loads it.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "check/self_check.h"
#include "common/number_text.h"
#include "common/errors.h"
#include "export/export_file.h"
#include "io/exr_file.h"
#include "io/image_file.h"
#include "io/mesh_import.h"
#include "io/model_reader.h"
#include "main/progress.h"
#include "options/options.h"
#include "render_look/render_file.h"
#include "platform/platform.h"
#include "scene/mesh.h"
#include "scene/scene.h"
#if GLINTWORK_PREVIEW_SERVE
#include "serve/server.h"
#endif
#include "render/shader_library.h"

using namespace preview;

namespace {

// The shader's parameters and the render settings, stored in an .exr
// file's header under "glintwork." names.
std::vector<ExrAttribute> exr_attributes(const Options& options) {
    // Each call to add returns a reference into this growing vector, good until the next add,
    // which may move the elements. An attribute is therefore filled in before another is added.
    std::vector<ExrAttribute> attributes;
    auto add = [&](const std::string& name, ExrAttribute::Kind kind) -> ExrAttribute& {
        attributes.emplace_back();
        attributes.back().name = "glintwork." + name;
        attributes.back().kind = kind;
        return attributes.back();
    };
    // The parameter record is read as raw bytes at each flag's offset, mirroring how set_parameter
    // writes it. memcpy moves each value without a typed pointer into the record.
    const char* params = reinterpret_cast<const char*>(&options.settings.params);
    for (const ShaderFlag& flag : shader_parameters()) {
        const char* field = params + flag.offset;
        switch (flag.parameter->type) {
            case glintwork::ParameterType::scalar:
                memcpy(add(flag.name, ExrAttribute::number).values, field, sizeof(float));
                break;
            case glintwork::ParameterType::integer:
            case glintwork::ParameterType::boolean:
                // set_parameter writes a boolean as a 32-bit integer, so both types are copied the
                // same way, and "on" appears in the header as 1.
                memcpy(&add(flag.name, ExrAttribute::integer).integer_value, field, sizeof(int32_t));
                break;
            case glintwork::ParameterType::color:
                // Three of the colour's four components are stored; the fourth is left out.
                memcpy(add(flag.name, ExrAttribute::colour).values, field, 3 * sizeof(float));
                break;
        }
    }
    const RenderSettings& s = options.settings;
    // Width and height are those of one render: under a sweep they describe a tile, not the whole
    // sheet.
    add("width", ExrAttribute::integer).integer_value = s.width;
    add("height", ExrAttribute::integer).integer_value = s.height;
    add("spp", ExrAttribute::integer).integer_value = s.pixel_samples;
    add("max_depth", ExrAttribute::integer).integer_value = s.max_depth;
    add("environment", ExrAttribute::text).text_value = options.environment.empty() ? "studio" : options.environment;
    if (!options.mesh.empty()) {
        add("mesh", ExrAttribute::text).text_value = options.mesh;
        add("mesh_scale", ExrAttribute::number).values[0] = options.placement.scale;
        ExrAttribute& turn = add("mesh_rotate", ExrAttribute::colour);
        turn.values[0] = options.placement.rotate_degrees.x;
        turn.values[1] = options.placement.rotate_degrees.y;
        turn.values[2] = options.placement.rotate_degrees.z;
    }
    if (options.sweep != nullptr) {
        std::string values;
        // The comma goes before each value but the first, so 0, 5 and 15 give "spread=0,5,15", the
        // form --sweep takes. Testing the joined text for emptiness is enough because set_sweep
        // refuses an empty value.
        for (const std::string& v : options.sweep_values) values += (values.empty() ? "" : ",") + v;
        add("sweep", ExrAttribute::text).text_value = std::string(options.sweep->name) + "=" + values;
    }
    return attributes;
}

// One line when the shader gets no derivative on some of the model.
void report_missing_tangents(const std::string& path, const Mesh& mesh) {
    size_t all = mesh.triangle_count();
    // The two counters are added as separate groups: with 2 triangles lacking UVs and 1 with
    // degenerate ones, out of 10, the notice says 3 of 10. The shorter "has no UVs" needs the
    // first counter alone to cover the model.
    size_t without = mesh.triangles_without_uvs + mesh.triangles_degenerate_uvs;
    if (without == 0) return;
    std::string which = mesh.triangles_without_uvs == all ? "has no UVs"
                        : count_text(without) + " of its " + count_text(all) +
                              " triangles have no usable UVs";
    fprintf(stderr,
            "glintwork-preview: notice: %s %s: no surface derivative there, so anisotropy has no "
            "effect there\n",
            path.c_str(), which.c_str());
}

bool asks_for_help(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
    return false;
}

// Runs one command to its end and returns 0, or the self check's own status. Failures leave as
// exceptions, which is why main calls it inside exit_status.
int run(int argc, char** argv) {
    // The self check comes before the option parser, which has no --check flag and would refuse
    // it.
    if (wants_self_check(argc, argv)) {
        if (asks_for_help(argc, argv)) {
            fputs(self_check_usage().c_str(), stdout);
            return 0;
        }
        return run_self_check(argc, argv);
    }
    Options options = parse_command_line(argc, argv);
    // An export ends here, before an image file is prepared or the shader library is loaded.
    if (!options.export_file.empty()) {
        export_look(options);
        return 0;
    }
    // Everything that can be checked is checked before the render starts.
    OutputFile output(options.output);
    // The library name is not empty at this point: check_files has put in the default where none
    // was given. The other two inputs are optional, hence their tests.
    output.refuse_overwriting(options.library, "--library");
    if (!options.environment.empty()) output.refuse_overwriting(options.environment, "--env");
    if (!options.mesh.empty()) output.refuse_overwriting(options.mesh, "--mesh");
    GlintworkFn shader = load_shader_library(options.library);
    Scene scene;
    if (!options.environment.empty()) use_environment_file(&scene, options.environment, "--env");
    // Zero means --mesh-memory was not given, since the smallest accepted value is 64 MiB. The
    // limit has to be set before load_mesh for it to apply to this model.
    if (options.mesh_memory != 0) set_model_reader_memory(options.mesh_memory);
    std::shared_ptr<const MeshSurface> mesh;
    if (!options.mesh.empty()) {
        mesh = load_mesh(options.mesh, options.placement);
        report_missing_tangents(options.mesh, mesh->mesh);
        if (mesh->bvh->repeated_triangles() > 0)
            fprintf(stderr, "glintwork-preview: notice: %s: %s of its triangles repeat one before them, and are traced once\n",
                    options.mesh.c_str(), count_text(mesh->bvh->repeated_triangles()).c_str());
        std::string stacked = stacked_triangles_notice(*mesh->bvh);
        if (!stacked.empty())
            fprintf(stderr, "glintwork-preview: notice: %s: %s\n", options.mesh.c_str(), stacked.c_str());
        scene.set_mesh(mesh);
    }
    ProgressBar bar(!options.quiet && platform::stderr_is_terminal(), total_tiles(options));
    std::vector<unsigned char> bytes;
    try {
        // The callback's second argument goes unused because the bar was given its total when
        // constructed.
        auto progress = [&](int done, int) { bar.update(done); };
        bytes = output.exr() ? encode_exr(render_look(options, scene, shader, progress), options.exr_float,
                                          exr_attributes(options), options.output)
                             : render_image_file(options, scene, shader, output.hdr(), progress);
    } catch (...) {
        // The bar is cleared before the exception goes on, so that an error message does not land
        // on the bar's line.
        bar.finish();
        throw;
    }
    bar.finish();
    // The file is committed from a complete buffer, so a render or encoding that throws does not
    // reach this step.
    output.commit(bytes);
    return 0;
}

}  // namespace

// Picks the mode before any option is parsed. The model reader is recognised in the first argument
// alone, and ahead of --serve, so a restarted process goes straight to its task.
int main(int argc, char** argv) {
    // The model reader, where it runs as this program started again.
    if (argc > 1 && strcmp(argv[1], preview::model_reader_argument) == 0)
        return preview::serve_model_reader(argc, argv, preview::model_file_reader);
    // --serve counts at any position, so "--port 8080 --serve" also starts the server, which then
    // gets the whole command line.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--serve") != 0) continue;
#if GLINTWORK_PREVIEW_SERVE
        return serve(argc, argv);
#else
        fprintf(stderr, "glintwork-preview: --serve: not available in this build (built with -DGLINTWORK_PREVIEW_SERVE=OFF)\n");
        return 2;
#endif
    }
    return exit_status([&] { return run(argc, argv); });
}

// glintwork-preview: renders the shader ball, or a model, with the
// Glintwork shader, loaded from its library file as the renderer loads it.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <exception>
#include <filesystem>
#include <vector>

#include "caption.h"
#include "errors.h"
#include "exr_file.h"
#include "image_file.h"
#include "mesh.h"
#include "options.h"
#include "platform.h"
#include "preview_limits.h"
#include "progress.h"
#include "scene.h"
#include "shader_library.h"

using namespace preview;

namespace {

// An .exr name, or a file that starts as OpenEXR files do.
bool environment_is_exr(const std::string& path) {
    size_t dot = path.rfind('.');
    std::string extension = dot == std::string::npos ? "" : path.substr(dot);
    for (char& c : extension) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (extension == ".exr") return true;
    // Never opened unless a regular file: a FIFO would block the open.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    unsigned char start[4] = {0, 0, 0, 0};
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    size_t got = fread(start, 1, sizeof start, file);
    fclose(file);
    return has_exr_signature(start, got);
}

// The shader's parameters and the render settings, stored in an .exr
// file's header under "glintwork." names.
std::vector<ExrAttribute> exr_attributes(const Options& options) {
    std::vector<ExrAttribute> attributes;
    auto add = [&](const std::string& name, ExrAttribute::Kind kind) -> ExrAttribute& {
        attributes.emplace_back();
        attributes.back().name = "glintwork." + name;
        attributes.back().kind = kind;
        return attributes.back();
    };
    const char* params = reinterpret_cast<const char*>(&options.settings.params);
    for (const ShaderFlag& flag : shader_parameters()) {
        const char* field = params + flag.offset;
        switch (flag.kind) {
            case ShaderFlag::scalar: memcpy(add(flag.name, ExrAttribute::number).values, field, sizeof(float)); break;
            case ShaderFlag::integer:
            case ShaderFlag::boolean:
                memcpy(&add(flag.name, ExrAttribute::integer).integer_value, field, sizeof(int32_t));
                break;
            case ShaderFlag::colour: memcpy(add(flag.name, ExrAttribute::colour).values, field, 3 * sizeof(float)); break;
        }
    }
    const RenderSettings& s = options.settings;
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
        for (const std::string& v : options.sweep_values) values += (values.empty() ? "" : ",") + v;
        add("sweep", ExrAttribute::text).text_value = std::string(options.sweep->name) + "=" + values;
    }
    return attributes;
}

// One line when the shader gets no derivative on some of the model.
void report_missing_tangents(const std::string& path, const Mesh& mesh) {
    size_t all = mesh.triangle_count();
    size_t without = mesh.triangles_without_uvs + mesh.triangles_degenerate_uvs;
    if (without == 0) return;
    std::string which = mesh.triangles_without_uvs == all ? "has no UVs"
                        : std::to_string(without) + " of its " + std::to_string(all) +
                              " triangles have no usable UVs";
    fprintf(stderr,
            "glintwork-preview: notice: %s %s: no surface derivative there, so anisotropy has no "
            "effect there\n",
            path.c_str(), which.c_str());
}

[[noreturn]] void too_many_rays() {
    throw UsageError("--spp, --samples, --max-depth: the render needs more than " +
                     std::to_string(limits::max_rays) +
                     " rays, the preview's limit in a run; nothing was written");
}

int run(int argc, char** argv) {
    Options options = parse_command_line(argc, argv);
    // Everything that can be checked is checked before the render starts.
    OutputFile output(options.output);
    if (output.exr() && !models_supported())
        throw UsageError("--output: " + options.output +
                         ": this build of glintwork-preview has no OpenEXR support (use the Linux build)");
    output.refuse_overwriting(options.library, "--library");
    if (!options.environment.empty()) output.refuse_overwriting(options.environment, "--env");
    if (!options.mesh.empty()) output.refuse_overwriting(options.mesh, "--mesh");
    GlintworkFn shader = load_shader_library(options.library);
    Scene scene;
    if (!options.environment.empty()) {
        EnvironmentMap map;
        std::string reason;
        bool loaded = environment_is_exr(options.environment)
                          ? load_exr_environment(options.environment, &map, &reason)
                          : load_environment_map(options.environment, &map, &reason);
        if (!loaded) throw UsageError("--env: " + options.environment + ": " + reason);
        scene.set_environment_map(std::move(map));
    }
    if (!options.mesh.empty()) {
        std::shared_ptr<const MeshSurface> mesh = load_mesh(options.mesh, options.placement);
        report_missing_tangents(options.mesh, mesh->mesh);
        scene.set_mesh(std::move(mesh));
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
    const Image& result = options.sweep != nullptr ? sheet[0].image() : image;
    output.commit(output.exr() ? encode_exr(result, options.exr_float, exr_attributes(options))
                               : encode_image(result, output.hdr()));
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

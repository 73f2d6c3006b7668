/*
 * Turns the options of a run into an exported look, either as files on disk or as one text for a
 * download. Both routes map the shader's parameters with map_look and hand the result to the
 * MaterialX or the Blender writer; they differ in where the environment goes, which is a file
 * beside the script or bytes inside it. The writers share the helpers here that compare, name and
 * print parameters, reading each field of ShaderParams by its byte offset. On disk, the format and
 * the paths are checked before anything is written, and the environment is written before the
 * script that refers to it.
 */
#include "export/export_file.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>

#include "common/errors.h"
#include "common/number_text.h"
#include "io/exr_file.h"
#include "io/image_file.h"
#include "render_look/render_file.h"
#include "scene/scene.h"

namespace preview {

namespace {

// The studio at texel centres, where the preview's bilinear lookup of an
// image returns the texel itself.
EnvironmentMap studio_image() {
    const int width = 2048, height = 1024;
    const double pi = 3.141592653589793;
    Scene studio;
    EnvironmentMap map;
    map.width = width;
    map.height = height;
    map.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        // Row 0 lies next to the +y pole and the last row next to -y; the half steps put each
        // sample at a texel's centre, so none falls on a pole itself.
        double polar = (row + 0.5) / height * pi;
        for (int column = 0; column < width; ++column) {
            // Runs from just above -pi to just below pi, so the middle of the image looks along
            // -z. Column 1536 gives about a quarter turn, which is +x.
            double azimuth = ((column + 0.5) / width - 0.5) * 2.0 * pi;
            Vector3 d = {static_cast<float>(sin(polar) * sin(azimuth)), static_cast<float>(cos(polar)),
                         static_cast<float>(-sin(polar) * cos(azimuth))};
            Color c = studio.environment(d);
            float* out = &map.rgb[3 * (static_cast<size_t>(row) * width + column)];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
        }
    }
    return map;
}

}  // namespace

// Adds no brackets, as the caller puts its own around it. Reads exactly three floats, so a fourth,
// alpha, is left out.
std::string colour_text(const float* rgb) {
    return value_text(rgb[0]) + ", " + value_text(rgb[1]) + ", " + value_text(rgb[2]);
}

// Compares the stored bytes and not the numbers, so -0 counts as changed from a default of 0.
bool parameter_changed(const ShaderParams& params, const ShaderFlag& flag) {
    static const ShaderParams defaults = default_shader_params();
    // A colour's alpha is not used: only its first three count.
    size_t compared = flag.parameter->type == glintwork::ParameterType::color
                          ? 12
                          : glintwork::parameter_size(flag.parameter->type);
    return memcmp(reinterpret_cast<const char*>(&params) + flag.offset,
                  reinterpret_cast<const char*>(&defaults) + flag.offset, compared) != 0;
}

// Copies the field out with memcpy, because it is reached as raw bytes at an offset. Booleans are
// stored as 32-bit integers, and any value but 0 reads as "on".
std::string parameter_value_text(const ShaderParams& params, const ShaderFlag& flag) {
    const char* field = reinterpret_cast<const char*>(&params) + flag.offset;
    float f[3];
    int32_t i;
    switch (flag.parameter->type) {
        case glintwork::ParameterType::scalar:
            memcpy(f, field, 4);
            return value_text(f[0]);
        case glintwork::ParameterType::integer:
            memcpy(&i, field, 4);
            return count_text(i);
        case glintwork::ParameterType::boolean:
            memcpy(&i, field, 4);
            return i != 0 ? "on" : "off";
        case glintwork::ParameterType::color:
            memcpy(f, field, 12);
            // No spaces after the commas, so that a colour stays one argument when it is written
            // as a flag on a command line.
            return value_text(f[0]) + "," + value_text(f[1]) + "," + value_text(f[2]);
    }
    return "";
}

// Follows the order of shader_parameters(), so equal parameters give equal text; the result is
// empty when nothing differs from the defaults.
std::string changed_parameters(const ShaderParams& params, bool as_flags) {
    std::string text;
    for (const ShaderFlag& flag : shader_parameters()) {
        if (!parameter_changed(params, flag)) continue;
        std::string value = parameter_value_text(params, flag);
        if (as_flags) {
            text += (text.empty() ? "" : " ") + flag_name(flag) + " " + value;
        } else {
            text += (text.empty() ? "" : ", ") + std::string(flag.name) + " " + value;
        }
    }
    return text;
}

// export_look calls this first, so a wrong extension throws before the look is mapped or a file is
// written.
ExportFormat export_format(const std::string& path) {
    std::string extension = lower_extension(path);
    if (extension == ".mtlx") return ExportFormat::materialx;
    if (extension == ".py") return ExportFormat::blender;
    throw UsageError("--export: " + path + ": " + (extension.empty() ? "no extension" : "'" + extension + "'") +
                     " is not an export format (.mtlx for MaterialX, .py for Blender)");
}

// Drops the folder and the last extension only: "out/my look.v2.py" becomes "my_look_v2".
std::string look_name(const std::string& path) { return look_identifier(std::filesystem::path(path).stem().string()); }

// Works byte by byte, so a letter of two bytes in UTF-8 becomes two underscores. Different texts
// can give the same name ("a-b" and "a b" are both "a_b"), and empty text gives "look_".
std::string look_identifier(const std::string& text) {
    // ASCII letters and digits only, whatever the locale says of a byte
    // above 127: the name goes unquoted into XML, Python and a header.
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::string name;
    for (char c : text) name += letter(c) || digit(c) ? c : '_';
    // Neither an XML name nor a Python identifier starts with a digit.
    if (name.empty() || digit(name[0])) name = "look_" + name;
    return name;
}

// A null map selects the built-in studio, and `label` is then ignored.
std::vector<unsigned char> environment_exr(const EnvironmentMap* map, const std::string& label) {
    Image image;
    if (map == nullptr) {
        EnvironmentMap studio = studio_image();
        image.width = studio.width;
        image.height = studio.height;
        image.rgb = std::move(studio.rgb);
    } else {
        image.width = map->width;
        image.height = map->height;
        // Copied, since the map belongs to the caller; the studio above is a local and can give
        // its pixels away.
        image.rgb = map->rgb;
    }
    std::vector<ExrAttribute> attributes(1);
    attributes[0].name = "glintwork.environment";
    attributes[0].kind = ExrAttribute::text;
    // The file's own name: the same from the command line and the page.
    attributes[0].text_value = map == nullptr ? "studio" : std::filesystem::path(label).filename().string();
    return encode_exr(image, true, attributes, "the environment");
}

// `name` must already have look_identifier's form, because it goes into the file name and the text
// unchanged. The pixels come from `environment`; options.environment serves only as their label.
// `file_name` must not be null.
std::string export_download(ExportFormat format, const std::string& name, const Options& options,
                            const EnvironmentMap* environment, std::string* file_name) {
    MappedLook look = map_look(options.settings.params, options.settings.pixel_samples);
    if (format == ExportFormat::materialx) {
        *file_name = name + ".mtlx";
        return materialx_document(name, options, look);
    }
    *file_name = name + ".py";
    std::vector<unsigned char> bytes = environment_exr(environment, options.environment);
    return blender_script(name, options, look, name + "-environment.exr", &bytes);
}

void export_look(const Options& options) {
    const std::string& path = options.export_file;
    ExportFormat format = export_format(path);
    OutputFile output(path, "--export", {".mtlx", ".py"});
    // Inputs are guarded against being overwritten before any output is committed, as they may be
    // read later in the run.
    output.refuse_overwriting(options.library, "--library");
    if (!options.environment.empty()) output.refuse_overwriting(options.environment, "--env");
    MappedLook look = map_look(options.settings.params, options.settings.pixel_samples);
    std::string name = look_name(path);
    std::string text;
    if (format == ExportFormat::materialx) {
        text = materialx_document(name, options, look);
    } else {
        std::string environment_name = name + "-environment.exr";
        // The environment takes the cleaned name and the script's folder: "out/red ball.py" gets
        // "out/red_ball-environment.exr". The script itself mentions only the bare file name.
        std::string beside = (std::filesystem::path(path).parent_path() / environment_name).string();
        OutputFile environment(beside, "--export", {".exr"});
        if (!options.environment.empty()) environment.refuse_overwriting(options.environment, "--env");
        EnvironmentMap map;
        // Read before either commit, so an environment that cannot be read stops the export with
        // nothing committed.
        if (!options.environment.empty()) map = read_environment_file(options.environment, "--env");
        // Committed ahead of the script: if a later step fails, an environment may be left alone,
        // but no new script without its environment.
        environment.commit(environment_exr(options.environment.empty() ? nullptr : &map, options.environment));
        text = blender_script(name, options, look, environment_name);
    }
    output.commit(std::vector<unsigned char>(text.begin(), text.end()));
    // Each format has its own list, since the MaterialX one can also name a tint that had to be
    // clamped. The notice comes after the commit and does not make the export fail.
    const std::vector<std::string>& without =
        format == ExportFormat::materialx ? look.materialx_without_counterpart : look.blender_without_counterpart;
    if (!without.empty())
        fprintf(stderr, "glintwork-preview: notice: %s: no counterpart there for %s\n", path.c_str(),
                without_counterpart_text(without).c_str());
}

}  // namespace preview

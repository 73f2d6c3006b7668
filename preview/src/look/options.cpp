/*
 * Turns the command line into checked options. The shader flags are generated from the library's
 * parameter table and the render settings from their own table, so names, defaults, help and
 * ranges come from one place. CLI11 only collects text; the parsers here then convert it strictly,
 * and a bad value ends in a UsageError that names its flag. Order matters: settings and shader
 * parameters must be in place before the sweep, whose values are tried against them, and the
 * limits on pixels and rays come after the sweep, because they multiply by its length.
 */
#include "look/options.h"

#include <ctype.h>
#include <errno.h>
#include <float.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "CLI/CLI.hpp"
#include "common/errors.h"
#include "declaration/number_text.h"
#include "common/preview_limits.h"
#include "glintwork/parameters.h"
#include "io/model_reader.h"
#include "render/caption.h"
#include "render/shader_library.h"

namespace preview {

namespace {

// Lets a name be asked for in either spelling: use-fresnel and use_fresnel both become
// use_fresnel, the form looked up in the table.
std::string canonical(std::string name) {
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

using declaration::number_text;

// The flag's default as a user would type it: "1,1,1,1", "off", "1.5".
std::string flag_default(const glintwork::Parameter& p) {
    switch (p.type) {
        case glintwork::ParameterType::boolean:
            return p.default_value[0] != 0.0 ? "on" : "off";
        case glintwork::ParameterType::color: {
            std::string text;
            for (int k = 0; k < 4; ++k) text += (k ? "," : "") + number_text(p.default_value[k]);
            return text;
        }
        default:
            return number_text(p.default_value[0]);
    }
}

// Keeps the table's order, and with each name the byte offset of its field in the parameter
// record, which set_parameter writes through.
std::vector<ShaderFlag> flags_of_parameters() {
    std::vector<ShaderFlag> flags;
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        flags.push_back({p.name, flag_default(p), glintwork::parameter_offset(i), &p});
    }
    return flags;
}

// Built once during static initialisation and const after that, so the pointers find_parameter
// hands out, such as the one kept in Options::sweep, stay valid for the whole run.
const std::vector<ShaderFlag> parameters = flags_of_parameters();

// Plain decimal only: strtod and strtoll would also take leading blanks and
// hexadecimal, and then a value would read differently from what it looks.
bool plain_decimal(const std::string& text, const char* allowed) {
    // Looks at the characters alone, not their order: "1-2" passes here and is refused later, when
    // strtod or strtoll stops before the end. Leaving letters out of the allowed set also shuts
    // out "inf" and "nan".
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

// Makes the error without throwing it, so that parse_number and parse_float word it alike.
UsageError underflow(const std::string& text, const std::string& where) {
    return UsageError(where + ": " + text + " underflows: it is too small for a 32-bit float (write 0 for zero)");
}

double parse_number(const std::string& text, const std::string& where) {
    if (!plain_decimal(text, "0123456789+-.eE")) throw UsageError(where + ": '" + text + "' is not a number");
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno only on failure and never clears it; without this an ERANGE left by an
    // earlier call would be blamed on this text.
    errno = 0;
    double value = strtod(begin, &end);
    // A stop before the end means trailing characters, as in "1.5-2" or "1e5e", so a number is
    // taken only when it is the whole text.
    if (text.empty() || end == begin || *end != '\0')
        throw UsageError(where + ": '" + text + "' is not a number");
    // ERANGE covers both ends. 1e-999 comes back as zero or something tiny and is reported as
    // underflow; 1e999 comes back as infinity and falls to the next check.
    if (errno == ERANGE && fabs(value) <= DBL_MIN) throw underflow(text, where);
    if (errno == ERANGE || !isfinite(value))
        throw UsageError(where + ": " + text + " is out of range (32-bit float)");
    return value;
}

// A shader parameter is a 32-bit float: a larger number would become an
// infinity in the record, a smaller one a zero that was not written.
float parse_float(const std::string& text, const std::string& where) {
    double value = parse_number(text, where);
    // The double parse lets more through than a float holds: 1e39 is finite until here and is
    // refused, and 1e-50, not zero as a double but zero as a float, is refused on the next line.
    if (fabs(value) > FLT_MAX) throw UsageError(where + ": " + text + " is out of range (32-bit float)");
    if (value != 0.0 && static_cast<float>(value) == 0.0f) throw underflow(text, where);
    return static_cast<float>(value);
}

long long parse_integer(const std::string& text, const std::string& where) {
    // With no point or exponent allowed, "1.5" and "1e3" are refused rather than cut to 1.
    if (!plain_decimal(text, "0123456789+-")) throw UsageError(where + ": '" + text + "' is not an integer");
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // Past the 64-bit range strtoll returns the nearest limit and sets ERANGE, so without the
    // errno test an oversized number would pass as that limit.
    long long value = strtoll(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE)
        throw UsageError(where + ": '" + text + "' is not an integer");
    return value;
}

void check_range(double value, bool has_min, double min, bool has_max, double max,
                 const std::string& text, const std::string& where) {
    // Both bounds are inclusive, and an unset bound is not looked at. The message names only the
    // bounds that exist: "from 0 to 1", "at least 0" or "at most 1".
    if ((has_min && value < min) || (has_max && value > max)) {
        std::string range = has_min && has_max ? "from " + number_text(min) + " to " +
                                                     number_text(max)
                            : has_min ? "at least " + number_text(min)
                                      : "at most " + number_text(max);
        throw UsageError(where + ": " + text + " is out of range (" + range + ")");
    }
}

int tool_integer(const std::string& text, const std::string& where, long long min,
                 long long max) {
    long long value = parse_integer(text, where);
    check_range(static_cast<double>(value), true, static_cast<double>(min), true,
                static_cast<double>(max), text, where);
    // The cast loses nothing as long as the caller's min and max themselves fit an int; the range
    // check above is all that guards it.
    return static_cast<int>(value);
}

// A count of pixels or rays: at least 1, and within the preview's limit.
int tool_count(const std::string& text, const std::string& where, long long max) {
    long long value = parse_integer(text, where);
    // Zero and negatives get their own message, apart from the limit's. The value is at most max
    // after the next check, so the cast rests on max fitting an int.
    if (value < 1) throw UsageError(where + ": " + text + " must be positive");
    if (value > max)
        throw UsageError(where + ": " + text + " is above the preview's limit of " + std::to_string(max));
    return static_cast<int>(value);
}

// The preview's own cap on the samples parameter, apart from the range declared for it in the
// parameter table. `text` is what the message quotes: the run's count or a sweep value.
void check_samples(const ShaderParams& params, const std::string& where, const std::string& text) {
    if (params.samples > limits::max_samples)
        throw UsageError(where + ": " + text + " is above the preview's limit of " +
                         std::to_string(limits::max_samples) + " samples");
}

}  // namespace

const std::vector<ShaderFlag>& shader_parameters() { return parameters; }

// Null for an unknown name; set_sweep turns that into an error. Only the dashes are evened out:
// case still counts, and a leading "--" would become "__" and match nothing in the flags' usual
// form.
const ShaderFlag* find_parameter(const std::string& name) {
    std::string wanted = canonical(name);
    for (const ShaderFlag& flag_info : parameters)
        if (wanted == flag_info.name) return &flag_info;
    return nullptr;
}

// Undoes canonical and adds the dashes: use_fresnel gives --use-fresnel. parse_command_line
// registers and later counts an option by this text, so both must come from here.
std::string flag_name(const ShaderFlag& flag_info) {
    std::string flag = std::string("--") + flag_info.name;
    for (char& c : flag)
        if (c == '_') c = '-';
    return flag;
}

void set_parameter(ShaderParams* params, const ShaderFlag& flag_info, const std::string& text,
                   const std::string& where) {
    // Offsets and sizes come from the parameter table, not from ShaderParams itself. A table that
    // disagrees with the struct is stopped here, before a write past its end; it is a build error,
    // hence logic_error and not UsageError.
    if (flag_info.offset + glintwork::parameter_size(flag_info.parameter->type) > sizeof *params)
        throw std::logic_error(std::string(flag_info.name) + " lies beyond ShaderParams (build fault)");
    // The field is known only by its byte offset, so each case below parses into a local of the
    // right type and copies its bytes in with memcpy. The copy comes after the checks: a refused
    // text leaves params as they were.
    char* field = reinterpret_cast<char*>(params) + flag_info.offset;
    const glintwork::Parameter& p = *flag_info.parameter;
    switch (p.type) {
        case glintwork::ParameterType::scalar: {
            float f = parse_float(text, where);
            check_range(f, p.min.set, p.min.value, p.max.set, p.max.value, text, where);
            memcpy(field, &f, sizeof f);
            break;
        }
        case glintwork::ParameterType::integer: {
            long long value = parse_integer(text, where);
            check_range(static_cast<double>(value), p.min.set, p.min.value, p.max.set, p.max.value, text,
                        where);
            // The declared range may be open on one side or both, so the 32-bit range is checked
            // on its own before the narrowing. Without it 4294967297 would be stored as 1.
            if (value > 2147483647LL || value < -2147483647LL - 1)
                throw UsageError(where + ": " + text + " is out of range (32 bits)");
            int32_t i = static_cast<int32_t>(value);
            memcpy(field, &i, sizeof i);
            break;
        }
        case glintwork::ParameterType::boolean: {
            std::string t = text;
            // Case is ignored, so "ON" and "True" work. The step through unsigned char is needed
            // because tolower is undefined for negative values, which a non-ASCII char can be.
            for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            // Booleans are stored in the record as a 32-bit 0 or 1, not as a C++ bool, so the copy
            // below is four bytes.
            int32_t b;
            if (t == "on" || t == "true" || t == "yes" || t == "1") {
                b = 1;
            } else if (t == "off" || t == "false" || t == "no" || t == "0") {
                b = 0;
            } else {
                throw UsageError(where + ": '" + text + "' is not on or off");
            }
            memcpy(field, &b, sizeof b);
            break;
        }
        case glintwork::ParameterType::color: {
            std::vector<float> components;
            size_t begin = 0;
            while (true) {
                // Commas and colons both separate, since a sweep list already uses the comma
                // between its values. An empty part, as in "1,,1" or after a trailing comma,
                // reaches parse_float as empty text and is refused.
                size_t end = text.find_first_of(",:", begin);
                std::string part = text.substr(begin, end == std::string::npos ? end : end - begin);
                components.push_back(parse_float(part, where));
                if (end == std::string::npos) break;
                begin = end + 1;
            }
            if (components.size() == 1) components.assign(3, components[0]);
            if (components.size() != 3 && components.size() != 4)
                throw UsageError(where + ": '" + text + "' is not a colour R,G,B");
            // The fourth component is optional: "1:0.5:0.2" gives 1, 0.5, 0.2 and 1.0.
            Color c = {components[0], components[1], components[2],
                       components.size() == 4 ? components[3] : 1.0f};
            memcpy(field, &c, sizeof c);
            break;
        }
    }
}

ShaderParams default_shader_params() {
    ShaderParams params;
    // default_record fills the record from the parameter list and returns false when the two do
    // not fit, which is again a fault of the build and not of the user.
    if (!glintwork::default_record(&params))
        throw std::logic_error("the parameter list's record does not fit ShaderParams (build fault)");
    return params;
}

// Matches the name exactly as the table has it, without the dash and underscore exchange that
// find_parameter makes. Null when there is none.
const RenderSettingInfo* find_render_setting(const std::string& name) {
    for (const RenderSettingField& r : render_settings)
        if (name == r.info->name) return r.info;
    return nullptr;
}

void set_render_setting(RenderSettings* s, const std::string& name, const std::string& text) {
    std::string flag = "--" + name;
    for (const RenderSettingField& r : render_settings) {
        if (name != r.info->name) continue;
        // The table holds a pointer to the member, so one line serves every setting. A count takes
        // its lower bound of 1 from tool_count, and info->min is used only for the others.
        s->*r.field = r.info->is_count ? tool_count(text, flag, r.info->max)
                                       : tool_integer(text, flag, r.info->min, r.info->max);
        return;
    }
    throw UsageError("'" + name + "' is not a render setting");
}

void set_sweep(Options* options, const std::string& sweep) {
    // Starts from an empty list, so a second call replaces the earlier sweep instead of adding to
    // it.
    options->sweep_values.clear();
    // The run's own count first: a sweep value is not to blame for it.
    check_samples(options->settings.params, "--samples", std::to_string(options->settings.params.samples));
    size_t equals = sweep.find('=');
    // Without an equals sign substr takes the whole text as the name, so a misspelt parameter is
    // reported as such before the missing values are.
    std::string name = sweep.substr(0, equals);
    options->sweep = find_parameter(name);
    if (options->sweep == nullptr)
        throw UsageError("--sweep: '" + name + "' is not a shader parameter");
    if (equals == std::string::npos || equals + 1 == sweep.size())
        throw UsageError("--sweep: expected NAME=V1,V2,...");
    std::string list = sweep.substr(equals + 1);
    size_t begin = 0;
    while (true) {
        size_t end = list.find(',', begin);
        std::string value = list.substr(begin, end == std::string::npos ? end : end - begin);
        // Each value is tried on a copy of the run's parameters, so a bad one is refused before
        // rendering starts and the run's own values stay unchanged. The value is kept as text:
        // "tint=1:0.5:0.2,0.5" stores "1:0.5:0.2" and "0.5".
        ShaderParams check = options->settings.params;
        set_parameter(&check, *options->sweep, value, "--sweep " + name);
        check_samples(check, "--sweep " + name, value);
        options->sweep_values.push_back(value);
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    if (options->sweep_values.size() > static_cast<size_t>(limits::max_sweep_values))
        throw UsageError("--sweep: at most " + std::to_string(limits::max_sweep_values) + " values");
}

// What the run makes and traces, against the preview's limits.
void check_limits(Options* options) {
    RenderSettings& s = options->settings;
    check_samples(s.params, "--samples", std::to_string(s.params.samples));
    // A run without a sweep is one render. With one, the pixel limit applies to the whole contact
    // sheet rather than to a tile, so the size is replaced by the sheet's below.
    long long renders = options->sweep != nullptr ? static_cast<long long>(options->sweep_values.size()) : 1;
    long long image_width = s.width, image_height = s.height;
    if (options->sweep != nullptr)
        contact_sheet_size(static_cast<int>(renders), s.width, s.height, &image_width, &image_height);
    if (image_width * image_height > limits::max_pixels) {
        throw UsageError(std::string(options->sweep != nullptr ? "--sweep" : "--width, --height") + ": " +
                         (options->sweep != nullptr ? "the sheet is " : "the image is ") +
                         std::to_string(image_width) + " x " + std::to_string(image_height) +
                         " pixels, above the preview's limit of " + std::to_string(limits::max_pixels));
    }
    // Widened before multiplying, since the product soon outgrows 32 bits. 800 x 600 at 16 samples
    // a pixel and 4 sweep values makes 30,720,000 rays.
    uint64_t camera_rays = static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height) *
                           static_cast<uint64_t>(s.pixel_samples) * static_cast<uint64_t>(renders);
    if (camera_rays > limits::max_rays) {
        throw UsageError("--spp: " + std::to_string(camera_rays) +
                         " camera rays, above the preview's limit of " + std::to_string(limits::max_rays) +
                         " rays in a run");
    }
    // Camera rays alone are known to fit by now. Reflection rays cannot be counted ahead, so the
    // limit is handed to the renderer through the settings.
    s.max_rays = limits::max_rays;
}

unsigned long long parse_mesh_memory(const std::string& text) {
    double gib = parse_number(text, "--mesh-memory");
    // Written as a negated "within", so that a value which compares false with everything would be
    // refused too.
    if (!(gib >= 1.0 / 16 && gib <= 1024))
        throw UsageError("--mesh-memory: " + text + " is out of range (0.0625 to 1024 GiB)");
    // Cut to whole MiB, then shifted to bytes: 1.5 GiB is 1536 MiB, or 1610612736 bytes, and 0.1
    // GiB becomes 102 MiB.
    return static_cast<unsigned long long>(gib * 1024) << 20;
}

std::string mesh_memory_help() {
    return "Memory the model reader may use, in GiB; a model that needs more is refused "
           "(default: the smaller of 4 GiB and half of this machine's memory, here " +
           memory_text(model_reader_memory()) + ")";
}

Options parse_command_line(int argc, char** argv) {
    Options options;
    CLI::App app("Renders a shader ball, or a model, with the Glintwork shader, loaded from its library file.",
                 "glintwork-preview");
    app.get_formatter()->column_width(34);
    // A flag given twice takes its last value, as shells and scripts expect.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

    // CLI11 writes into these strings by reference when it parses, so the vector gets its full
    // size here and must not grow afterwards. Entry i belongs to parameters[i].
    std::vector<std::string> values(parameters.size());
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ShaderFlag& flag_info = parameters[i];
        const glintwork::Parameter& p = *flag_info.parameter;
        std::string help = p.help;
        if (p.min.set || p.max.set) {
            help += " [" + (p.min.set ? number_text(p.min.value) : std::string()) + ".." +
                    (p.max.set ? number_text(p.max.value) : std::string()) + "]";
        }
        help += " (default " + flag_info.default_text + ")";
        const char* type = p.type == glintwork::ParameterType::scalar    ? "FLOAT"
                           : p.type == glintwork::ParameterType::integer ? "INT"
                           : p.type == glintwork::ParameterType::boolean ? "on|off"
                                                             : "R,G,B";
        CLI::Option* option = app.add_option(flag_name(flag_info), values[i], help);
        option->type_name(type)->group("Shader");
        // A bare --use-fresnel or --tilt means on.
        if (p.type == glintwork::ParameterType::boolean) option->expected(0, 1);
    }

    // The render settings' flags, from their table; CLI11 keeps a reference
    // to each one's text, so they are all made first.
    std::vector<std::string> setting_texts(std::size(render_settings));
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (size_t i = 0; i < setting_texts.size(); ++i) {
        const RenderSettingInfo& info = *render_settings[i].info;
        // A default of 0 that lies below the setting's own minimum cannot be meant as a value; it
        // marks the setting as one that takes the core count.
        bool every_core = info.default_value == 0 && info.min > 0;  // threads
        setting_texts[i] = every_core ? std::to_string(cores) : std::to_string(info.default_value);
        std::string help = info.help;
        if (info.states_limit) help += ", at most " + std::to_string(info.max);
        help += every_core ? " (default: all cores)" : " (default " + std::to_string(info.default_value) + ")";
        app.add_option(std::string("--") + info.name, setting_texts[i], help)->type_name("INT");
    }
    std::string sweep;
    const std::string side = std::to_string(limits::max_side);
    app.add_option("--env", options.environment,
                   "Equirectangular environment, Radiance .hdr or OpenEXR .exr (default: built-in studio)")
        ->type_name("FILE");
    // Kept as text with its default, so that parse_float, with its stricter rules, reads it and
    // not CLI11. The default then takes the same path as a typed value.
    std::string mesh_scale = "1", mesh_rotate = "0";
    app.add_option("--mesh", options.mesh,
                   "Model replacing the ball: .obj, .gltf/.glb, .fbx or .ply, framed by the camera "
                   "and standing on the floor")
        ->type_name("FILE");
    app.add_option("--mesh-scale", mesh_scale,
                   "Size of the model against the floor and falloff distances (default 1)")
        ->type_name("FLOAT");
    app.add_option("--mesh-rotate", mesh_rotate,
                   "Turn of the model in degrees: Y about the vertical, or X,Y,Z about x, then y, "
                   "then z (default 0)")
        ->type_name("Y|X,Y,Z");
    std::string mesh_memory;
    app.add_option("--mesh-memory", mesh_memory, mesh_memory_help())->type_name("GIB");
    app.add_flag("--exr-float", options.exr_float, "Write .exr output in 32-bit float instead of half");
    app.add_option("--library", options.library,
                   "Shader library file (default: the one beside this program)")
        ->type_name("FILE");
    app.add_option("-o,--output", options.output,
                   "Image to write: .png (sRGB, 8-bit), .hdr or .exr (linear) (default preview.png)")
        ->type_name("FILE");
    app.add_option("--export", options.export_file,
                   "Write the look instead of rendering it: .mtlx (MaterialX Standard Surface) or .py "
                   "(Blender script; its scene's environment goes beside it as NAME-environment.exr)")
        ->type_name("FILE");
    app.add_option("--sweep", sweep,
                   "Contact sheet, one captioned tile per value of a shader parameter, "
                   "e.g. spread=0,5,15,40 (colours: tint=1:0.5:0.2,...)")
        ->type_name("NAME=V1,V2,...");
    app.add_flag("-q,--quiet", options.quiet, "No progress bar");
    app.footer("Limits: the image written (a whole sweep sheet too) at most " +
               std::to_string(limits::max_pixels) + " pixels and " + side +
               " on a side; --samples at most " + std::to_string(limits::max_samples) +
               "; at most " + std::to_string(limits::max_sweep_values) +
               " sweep values; at most " + std::to_string(limits::max_rays) +
               " rays in a run (camera and reflection rays; a render that reaches it stops and "
               "writes nothing); an --env image at most " +
               std::to_string(limits::max_environment_width) + " x " +
               std::to_string(limits::max_environment_height) + " and " +
               std::to_string(limits::max_environment_pixels) + " pixels; the model reader at most "
               "--mesh-memory of memory, " + std::to_string(model_reading_cpu_seconds) + " s of CPU time, " +
               std::to_string(model_reading_seconds) + " s in all and " + std::to_string(model_reader_files) +
               " open files.\n\n"
               "Other modes, each with its own --help:\n"
               "  --serve [--port N] [--bind ADDRESS] [--env-dir DIR] [--mesh-dir DIR] [--library FILE]\n"
               "          [--threads N]\n"
               "      Serves the live look-development page on this machine.\n"
               "  --check [--library FILE] [--mi FILE]\n"
               "      Checks that an installed library and its declaration (.mi) work together.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // CallForHelp derives from ParseError, so its handler must stand first or --help would be
        // reported as a usage error. HelpRequested then leaves the function without options to
        // run.
        std::cout << app.help();
        throw HelpRequested();
    } catch (const CLI::ParseError& e) {
        throw UsageError(std::string(e.what()) + " (see --help)");
    }

    RenderSettings& s = options.settings;
    // Settings not given on the command line still hold their default's text, so defaults pass the
    // same checks as typed values.
    for (size_t i = 0; i < setting_texts.size(); ++i)
        set_render_setting(&s, render_settings[i].info->name, setting_texts[i]);
    // Read only when given; otherwise Options keeps the value it started with.
    if (app.count("--mesh-memory") > 0) options.mesh_memory = parse_mesh_memory(mesh_memory);
    options.placement.scale = parse_float(mesh_scale, "--mesh-scale");
    if (!(options.placement.scale > 0.0f))
        throw UsageError("--mesh-scale: " + mesh_scale + " is out of range (above 0)");
    {
        std::vector<float> turns;
        size_t begin = 0;
        while (true) {
            size_t end = mesh_rotate.find(',', begin);
            turns.push_back(parse_float(mesh_rotate.substr(begin, end == std::string::npos ? end : end - begin),
                                        "--mesh-rotate"));
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        // One number turns about the vertical, so "30" becomes 0, 30, 0; three are taken as x, y,
        // z. Two, or more than three, are refused.
        if (turns.size() == 1) {
            options.placement.rotate_degrees = {0.0f, turns[0], 0.0f};
        } else if (turns.size() == 3) {
            options.placement.rotate_degrees = {turns[0], turns[1], turns[2]};
        } else {
            throw UsageError("--mesh-rotate: expected Y or X,Y,Z in degrees");
        }
    }
    // Defaults go in first, and the loop then overwrites only the parameters whose flags were
    // given.
    s.params = default_shader_params();
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ShaderFlag& flag_info = parameters[i];
        if (app.count(flag_name(flag_info)) == 0) continue;
        std::string value = values[i];
        // A bare boolean flag is counted but leaves its text empty, which set_parameter would
        // refuse, so it is turned into "on" here.
        if (flag_info.parameter->type == glintwork::ParameterType::boolean && value.empty()) value = "on";
        set_parameter(&s.params, flag_info, value, flag_name(flag_info));
    }
    check_samples(s.params, "--samples", std::to_string(s.params.samples));
    // Comes after the shader flags because set_sweep checks each value against the finished
    // parameters, and before check_limits, which needs the number of values.
    if (!sweep.empty()) set_sweep(&options, sweep);
    check_limits(&options);

    // An empty name is a mistake, not a request for the default.
    if (app.count("--env") > 0 && options.environment.empty())
        throw UsageError("--env: the file name is empty");
    if (app.count("--library") > 0 && options.library.empty())
        throw UsageError("--library: the file name is empty");
    // Filled in only after the check above, which would otherwise no longer see that an empty name
    // was typed.
    if (options.library.empty()) options.library = default_library_path();
    if (app.count("--export") > 0) {
        if (options.export_file.empty()) throw UsageError("--export: the file name is empty");
        // Asks whether the flag was given, not whether a name is present, since output has a
        // default. The count covers the short form -o as well.
        if (app.count("--output") > 0) throw UsageError("--export: writes no image; leave out --output");
        check_export_look(options.sweep != nullptr, !options.mesh.empty());
    }
    return options;
}

// What the export leaves out is refused rather than dropped unseen.
void check_export_look(bool sweep, bool mesh) {
    // A sweep is reported first when both are set; with neither, the call does nothing.
    if (sweep) throw UsageError("--export: exports one look; leave out --sweep");
    if (mesh) throw UsageError("--export: exports the look for the default scene's ball; leave out --mesh");
}

}  // namespace preview

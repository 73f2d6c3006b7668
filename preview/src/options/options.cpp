/*
 * Turns a command line into one checked Options value, or throws UsageError with the flag and text
 * at fault. The parser first collects most numeric flags as plain text; strict parsers then
 * convert that text, so each error can quote what was typed. Shader flags come from the Glintwork
 * parameter table and render flags from the settings table, and values reach their fields by byte
 * offset or member pointer. Order matters: the shader parameters are set before the sweep, which
 * tries its values on a copy of them, and the limits are checked once the sweep's size is known.
 */
#include "options/options.h"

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
#include "common/number_text.h"
#include "common/errors.h"
#include "common/preview_limits.h"
#include "glintwork/parameters.h"
#include "io/model_formats.h"
#include "io/model_reader.h"
#include "render/caption.h"
#include "render/shader_library.h"

namespace preview {

namespace {

// Lets a parameter be named either way: use-fresnel becomes use_fresnel, the spelling in the
// table. flag_name does the reverse.
std::string canonical(std::string name) {
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}


// The flag's default as a user would type it: "1,1,1,1", "off", "1.5".
std::string flag_default(const glintwork::Parameter& p) {
    switch (p.type) {
        case glintwork::ParameterType::boolean:
            return p.default_value[0] != 0.0 ? "on" : "off";
        case glintwork::ParameterType::color: {
            std::string text;
            for (int k = 0; k < 4; ++k) text += (k ? "," : "") + value_text(p.default_value[k]);
            return text;
        }
        default:
            return value_text(p.default_value[0]);
    }
}

// Keeps the order of the parameter table, with each entry pointing back into it. Other code here
// pairs flags with their texts by this index.
std::vector<ShaderFlag> flags_of_parameters() {
    std::vector<ShaderFlag> flags;
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        flags.push_back({p.name, flag_default(p), glintwork::parameter_offset(i), &p});
    }
    return flags;
}

// Built once and const, so pointers into it, such as the one find_parameter returns and Options
// keeps as its sweep, stay valid while the program runs.
const std::vector<ShaderFlag> parameters = flags_of_parameters();

// Plain decimal only: strtod and strtoll would also take leading blanks and
// hexadecimal, and then a value would read differently from what it looks.
bool plain_decimal(const std::string& text, const char* allowed) {
    // Tests the characters, not their order: "1-2" passes here and is refused later, when the
    // conversion stops at the minus sign.
    return !text.empty() && text.find_first_not_of(allowed) == std::string::npos;
}

UsageError underflow(const std::string& text, const std::string& where) {
    return UsageError(where + ": " + text + " underflows: it is too small for a 32-bit float (write 0 for zero)");
}

double parse_number(const std::string& text, const std::string& where) {
    if (!plain_decimal(text, "0123456789+-.eE")) throw UsageError(where + ": '" + text + "' is not a number");
    const char* begin = text.c_str();
    char* end = nullptr;
    // The C conversions set errno on failure but don't clear it on success, so an old ERANGE would
    // make a good number look out of range.
    errno = 0;
    double value = strtod(begin, &end);
    if (text.empty() || end == begin || *end != '\0')
        throw UsageError(where + ": '" + text + "' is not a number");
    // ERANGE is reported for both ends of the range, and the size of the result tells them apart:
    // 1e-400 comes back near zero and is an underflow, while 1e400 comes back infinite and falls
    // through to the next test.
    if (errno == ERANGE && fabs(value) <= DBL_MIN) throw underflow(text, where);
    if (errno == ERANGE || !isfinite(value))
        throw UsageError(where + ": " + text + " is out of range (32-bit float)");
    return value;
}

// A shader parameter is a 32-bit float: a larger number would become an
// infinity in the record, a smaller one a zero that was not written.
float parse_float(const std::string& text, const std::string& where) {
    // Parsed as a double first so that both losses can be seen before narrowing: 1e39 is above
    // FLT_MAX, and 1e-50 is a nonzero double that becomes 0.0f. A written 0 passes, since its
    // double is zero too.
    double value = parse_number(text, where);
    if (fabs(value) > FLT_MAX) throw UsageError(where + ": " + text + " is out of range (32-bit float)");
    if (value != 0.0 && static_cast<float>(value) == 0.0f) throw underflow(text, where);
    return static_cast<float>(value);
}

// Fractions and exponents are refused even when they are whole numbers: "1.0" and "1e3" contain
// characters outside the allowed set. A number too big for long long is refused too, where strtoll
// would return the nearest limit.
long long parse_integer(const std::string& text, const std::string& where) {
    if (!plain_decimal(text, "0123456789+-")) throw UsageError(where + ": '" + text + "' is not an integer");
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    long long value = strtoll(begin, &end, 10);
    if (text.empty() || end == begin || *end != '\0' || errno == ERANGE)
        throw UsageError(where + ": '" + text + "' is not an integer");
    return value;
}

// A list's items between its separators (any of `separators`), each as
// written: "1,,2" has an empty one, which the item's parser refuses.
std::vector<std::string> split_list(const std::string& text, const char* separators) {
    // The result has at least one item: an empty text gives one empty item, and "1," gives "1" and
    // an empty one.
    std::vector<std::string> items;
    size_t begin = 0;
    while (true) {
        size_t end = text.find_first_of(separators, begin);
        // Without a further separator the length is npos, which makes substr take the rest of the
        // text.
        items.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) return items;
        begin = end + 1;
    }
}

void check_range(double value, bool has_min, double min, bool has_max, double max,
                 const std::string& text, const std::string& where) {
    // Both bounds are inclusive, and one that isn't set is skipped. The message follows what is
    // set: with a minimum of 0 and no maximum it reads "at least 0".
    if ((has_min && value < min) || (has_max && value > max)) {
        std::string range = has_min && has_max ? "from " + value_text(min) + " to " +
                                                     value_text(max)
                            : has_min ? "at least " + value_text(min)
                                      : "at most " + value_text(max);
        throw UsageError(where + ": " + text + " is out of range (" + range + ")");
    }
}

int tool_integer(const std::string& text, const std::string& where, long long min,
                 long long max) {
    // The final cast keeps the value as long as the caller's bounds themselves fit in an int; the
    // range check is what protects it.
    long long value = parse_integer(text, where);
    check_range(static_cast<double>(value), true, static_cast<double>(min), true,
                static_cast<double>(max), text, where);
    return static_cast<int>(value);
}

// A count of pixels or rays: at least 1, and within the preview's limit.
int tool_count(const std::string& text, const std::string& where, long long max) {
    long long value = parse_integer(text, where);
    if (value < 1) throw UsageError(where + ": " + text + " must be positive");
    if (value > max)
        throw UsageError(where + ": " + text + " is above the preview's limit of " + count_text(max));
    return static_cast<int>(value);
}

// The samples `params` take, against the limit; `text` is what set them
// under the flag `where`.
void check_samples(const ShaderParams& params, const std::string& where, const std::string& text) {
    if (params.samples > limits::max_samples)
        throw UsageError(where + ": " + text + " is above the preview's limit of " +
                         count_text(limits::max_samples) + " samples");
}

// The run's own samples, as --samples set them.
void check_run_samples(const ShaderParams& params) {
    // Quotes the number held in the record rather than the typed text, so it also works when
    // --samples was not given. Both set_sweep and check_limits call it.
    check_samples(params, "--samples", count_text(params.samples));
}

}  // namespace

const std::vector<ShaderFlag>& shader_parameters() { return parameters; }

// Returns null for an unknown name, which the caller has to test.
const ShaderFlag* find_parameter(const std::string& name) {
    std::string wanted = canonical(name);
    for (const ShaderFlag& flag_info : parameters)
        if (wanted == flag_info.name) return &flag_info;
    return nullptr;
}

std::string flag_name(const ShaderFlag& flag_info) {
    std::string flag = std::string("--") + flag_info.name;
    for (char& c : flag)
        if (c == '_') c = '-';
    return flag;
}

// Parses a text by the parameter's type and writes it at the parameter's offset in the record. The
// checks come before the write in each case, so a refused text throws and leaves the record as it
// was. The `where` text names the flag in the message, which lets --sweep reuse this function for
// its own values.
void set_parameter(ShaderParams* params, const ShaderFlag& flag_info, const std::string& text,
                   const std::string& where) {
    // Guards the raw write below: a parameter table that doesn't match ShaderParams would
    // otherwise write past the end of the record. No user input can cause this, hence logic_error
    // and not UsageError.
    if (flag_info.offset + glintwork::parameter_size(flag_info.parameter->type) > sizeof *params)
        throw std::logic_error(std::string(flag_info.name) + " lies beyond ShaderParams (build fault)");
    char* field = reinterpret_cast<char*>(params) + flag_info.offset;
    const glintwork::Parameter& p = *flag_info.parameter;
    switch (p.type) {
        case glintwork::ParameterType::scalar: {
            float f = parse_float(text, where);
            // The range is tested on the rounded float, the value that is stored, and not on the
            // double it came from.
            check_range(f, p.min.set, p.min.value, p.max.set, p.max.value, text, where);
            memcpy(field, &f, sizeof f);
            break;
        }
        case glintwork::ParameterType::integer: {
            long long value = parse_integer(text, where);
            check_range(static_cast<double>(value), p.min.set, p.min.value, p.max.set, p.max.value, text,
                        where);
            // A parameter may have no bounds of its own, so the 32-bit range is tested separately
            // before the cast.
            if (value > 2147483647LL || value < -2147483647LL - 1)
                throw UsageError(where + ": " + text + " is out of range (32 bits)");
            int32_t i = static_cast<int32_t>(value);
            memcpy(field, &i, sizeof i);
            break;
        }
        case glintwork::ParameterType::boolean: {
            std::string t = text;
            // tolower needs a value in the range of unsigned char; a plain char can be negative
            // for bytes above 127.
            for (char& c : t) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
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
            // The colon is accepted because --sweep splits its list at commas: in
            // tint=1:0.5:0.2,1:1:1 each colour has to arrive whole.
            for (const std::string& part : split_list(text, ",:")) components.push_back(parse_float(part, where));
            // A single number means a grey: "0.5" becomes 0.5,0.5,0.5, and the fourth component is
            // then filled in as 1. Two components, or more than four, are refused.
            if (components.size() == 1) components.assign(3, components[0]);
            if (components.size() != 3 && components.size() != 4)
                throw UsageError(where + ": '" + text + "' is not a colour R,G,B");
            Color c = {components[0], components[1], components[2],
                       components.size() == 4 ? components[3] : 1.0f};
            memcpy(field, &c, sizeof c);
            break;
        }
    }
}

ShaderParams default_shader_params() {
    ShaderParams params;
    // The library's parameter list fills the record, so the defaults are those of the shader and
    // are not repeated here. It refuses when the record doesn't fit the struct.
    if (!glintwork::default_record(&params))
        throw std::logic_error("the parameter list's record does not fit ShaderParams (build fault)");
    return params;
}

// The name must match the table exactly, without the leading dashes; null means there is no such
// setting.
const RenderSettingInfo* find_render_setting(const std::string& name) {
    for (const RenderSettingField& r : render_settings)
        if (name == r.info->name) return r.info;
    return nullptr;
}

void set_render_setting(RenderSettings* s, const std::string& name, const std::string& text) {
    std::string flag = "--" + name;
    for (const RenderSettingField& r : render_settings) {
        if (name != r.info->name) continue;
        // The table row gives both the target, as a pointer to member, and the kind of check: a
        // count must be at least 1 and has its own messages, while other settings use the row's
        // minimum and maximum.
        s->*r.field = r.info->is_count ? tool_count(text, flag, r.info->max)
                                       : tool_integer(text, flag, r.info->min, r.info->max);
        return;
    }
    throw UsageError("'" + name + "' is not a render setting");
}

// Reads NAME=V1,V2,... into options. The shader parameters must already be set, because each value
// is tried on top of them. The values are kept as text, as typed, and also go into the .exr header
// in that form.
void set_sweep(Options* options, const std::string& sweep) {
    options->sweep_values.clear();
    // The run's own count first: a sweep value is not to blame for it.
    check_run_samples(options->settings.params);
    size_t equals = sweep.find('=');
    // Without an equals sign this takes the whole text as the name, so an unknown name is reported
    // before the missing values. "spread" and "spread=" both reach the NAME=V1,V2 message further
    // down.
    std::string name = sweep.substr(0, equals);
    options->sweep = find_parameter(name);
    if (options->sweep == nullptr)
        throw UsageError("--sweep: '" + name + "' is not a shader parameter");
    if (equals == std::string::npos || equals + 1 == sweep.size())
        throw UsageError("--sweep: expected NAME=V1,V2,...");
    for (const std::string& value : split_list(sweep.substr(equals + 1), ",")) {
        // A fresh copy for each value, so the trial doesn't change the run's own parameters and
        // one value doesn't carry over to the next. It is dropped after the checks.
        ShaderParams check = options->settings.params;
        set_parameter(&check, *options->sweep, value, "--sweep " + name);
        check_samples(check, "--sweep " + name, value);
        options->sweep_values.push_back(value);
    }
    if (options->sweep_values.size() > static_cast<size_t>(limits::max_sweep_values))
        throw UsageError("--sweep: at most " + count_text(limits::max_sweep_values) + " values");
}

// What the run makes and traces, against the preview's limits.
void check_limits(Options* options) {
    RenderSettings& s = options->settings;
    check_run_samples(s.params);
    // A sweep makes one render per value, and a plain run makes one.
    long long renders = options->sweep != nullptr ? static_cast<long long>(options->sweep_values.size()) : 1;
    long long image_width = s.width, image_height = s.height;
    // Under a sweep the size tested is the whole sheet's, so tiles that would pass alone can still
    // be refused together.
    if (options->sweep != nullptr)
        contact_sheet_size(static_cast<int>(renders), s.width, s.height, &image_width, &image_height);
    if (image_width * image_height > limits::max_pixels) {
        throw UsageError(std::string(options->sweep != nullptr ? "--sweep" : "--width, --height") + ": " +
                         (options->sweep != nullptr ? "the sheet is " : "the image is ") +
                         count_text(image_width) + " x " + count_text(image_height) +
                         " pixels, above the preview's limit of " + count_text(limits::max_pixels));
    }
    // Counted in 64 bits, since the product soon outgrows an int: 800 x 600 pixels at 64 samples
    // over 4 sweep values is 122,880,000 rays. Camera rays are known before the render; reflection
    // rays are not, so this is a lower bound.
    uint64_t camera_rays = static_cast<uint64_t>(s.width) * static_cast<uint64_t>(s.height) *
                           static_cast<uint64_t>(s.pixel_samples) * static_cast<uint64_t>(renders);
    if (camera_rays > limits::max_rays) {
        throw UsageError("--spp: " + count_text(camera_rays) +
                         " camera rays, above the preview's limit of " + count_text(limits::max_rays) +
                         " rays in a run");
    }
    // The limit is handed on with the settings because reflection rays can be counted only while
    // rendering.
    s.max_rays = limits::max_rays;
}

unsigned long long parse_mesh_memory(const std::string& text) {
    double gib = parse_number(text, "--mesh-memory");
    if (!(gib >= 1.0 / 16 && gib <= 1024))
        throw UsageError("--mesh-memory: " + text + " is out of range (0.0625 to 1024 GiB)");
    // Converted to whole MiB, then shifted by 20 bits to bytes: 0.5 GiB gives 512 MiB, or
    // 536,870,912 bytes. A fraction of a MiB is cut off, so 0.1 GiB becomes 102 MiB.
    return static_cast<unsigned long long>(gib * 1024) << 20;
}

std::string mesh_memory_help() {
    return "Memory the model reader may use, in GiB; a model that needs more is refused "
           "(default: the smaller of 4 GiB and half of this machine's memory, here " +
           memory_text(model_reader_memory()) + ")";
}

namespace {

// What the flags are given as, before it is parsed: CLI11 keeps a reference
// to each text, so they live as long as the parser.
struct FlagTexts {
    // Both vectors get their full size at once and must not be resized after the flags are added,
    // since that could move the strings the parser refers to. Their indexes match those of the
    // parameter and settings tables.
    std::vector<std::string> shader_values = std::vector<std::string>(parameters.size());
    std::vector<std::string> setting_values = std::vector<std::string>(std::size(render_settings));
    // Scale and turn start with usable texts and are parsed whether or not their flags are given.
    // The sweep and the memory start empty.
    std::string sweep, mesh_scale = "1", mesh_rotate = "0", mesh_memory;
};

// A flag of each shader parameter, in the group "Shader", with its range
// and default.
void add_shader_flags(CLI::App* app, FlagTexts* texts) {
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ShaderFlag& flag_info = parameters[i];
        const glintwork::Parameter& p = *flag_info.parameter;
        std::string help = p.help;
        if (p.min.set || p.max.set) {
            // A bound that isn't set leaves its end blank, so a parameter with just a minimum of 0
            // shows [0..].
            help += " [" + (p.min.set ? value_text(p.min.value) : std::string()) + ".." +
                    (p.max.set ? value_text(p.max.value) : std::string()) + "]";
        }
        help += " (default " + flag_info.default_text + ")";
        const char* type = p.type == glintwork::ParameterType::scalar    ? "FLOAT"
                           : p.type == glintwork::ParameterType::integer ? "INT"
                           : p.type == glintwork::ParameterType::boolean ? "on|off"
                                                                         : "R,G,B";
        CLI::Option* option = app->add_option(flag_name(flag_info), texts->shader_values[i], help);
        // For a boolean, taking no value leaves the text empty, and parse_shader_params then reads
        // it as "on".
        option->type_name(type)->group("Shader");
        // A bare --use-fresnel or --tilt means on.
        if (p.type == glintwork::ParameterType::boolean) option->expected(0, 1);
    }
}

// The render settings' flags, from their table, each text set to its
// default (threads: this machine's cores).
void add_render_setting_flags(CLI::App* app, FlagTexts* texts) {
    // hardware_concurrency may return 0 when the count is unknown, and the thread setting needs a
    // usable default.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (size_t i = 0; i < texts->setting_values.size(); ++i) {
        const RenderSettingInfo& info = *render_settings[i].info;
        // Compares addresses, not names, so the table row must point at setting::threads itself; a
        // copy of it would get the ordinary default.
        bool every_core = &info == &setting::threads;
        texts->setting_values[i] = every_core ? count_text(cores) : count_text(info.default_value);
        std::string help = info.help;
        if (info.states_limit) help += ", at most " + count_text(info.max);
        help += every_core ? " (default: all cores)" : " (default " + count_text(info.default_value) + ")";
        app->add_option(std::string("--") + info.name, texts->setting_values[i], help)->type_name("INT");
    }
}

// The preview's own flags: the scene, the files and the run.
void add_preview_flags(CLI::App* app, Options* options, FlagTexts* texts) {
    // File names and switches go straight into options because they need no conversion. Flags that
    // hold numbers or lists go into texts for the parsers here.
    app->add_option("--env", options->environment,
                    "Equirectangular environment, Radiance .hdr or OpenEXR .exr (default: built-in studio)")
        ->type_name("FILE");
    app->add_option("--mesh", options->mesh,
                    "Model replacing the ball: " + model_extensions_text() +
                        ", framed by the camera and standing on the floor")
        ->type_name("FILE");
    app->add_option("--mesh-scale", texts->mesh_scale,
                    "Size of the model against the floor and falloff distances (default 1)")
        ->type_name("FLOAT");
    app->add_option("--mesh-rotate", texts->mesh_rotate,
                    "Turn of the model in degrees: Y about the vertical, or X,Y,Z about x, then y, "
                    "then z (default 0)")
        ->type_name("Y|X,Y,Z");
    // The text stays empty unless the flag is given, and parse_command_line tests for the flag
    // before parsing it, leaving the Options default in place otherwise.
    app->add_option("--mesh-memory", texts->mesh_memory, mesh_memory_help())->type_name("GIB");
    app->add_flag("--exr-float", options->exr_float, "Write .exr output in 32-bit float instead of half");
    app->add_option("--library", options->library, "Shader library file (default: the one beside this program)")
        ->type_name("FILE");
    app->add_option("-o,--output", options->output,
                    "Image to write: .png (sRGB, 8-bit), .hdr or .exr (linear) (default preview.png)")
        ->type_name("FILE");
    app->add_option("--export", options->export_file,
                    "Write the look instead of rendering it: .mtlx (MaterialX Standard Surface) or .py "
                    "(Blender script; its scene's environment goes beside it as NAME-environment.exr)")
        ->type_name("FILE");
    app->add_option("--sweep", texts->sweep,
                    "Contact sheet, one captioned tile per value of a shader parameter, "
                    "e.g. spread=0,5,15,40 (colours: tint=1:0.5:0.2,...)")
        ->type_name("NAME=V1,V2,...");
    app->add_flag("-q,--quiet", options->quiet, "No progress bar");
}

// The help's footer: the preview's limits and its other modes.
std::string help_footer() {
    // The numbers come from the constants that the checks use, so the help follows a changed
    // limit. The modes listed at the end are not flags of this parser: main and run pick them out
    // before it starts.
    return "Limits: the image written (a whole sweep sheet too) at most " + count_text(limits::max_pixels) +
           " pixels and " + count_text(limits::max_side) + " on a side; --samples at most " +
           count_text(limits::max_samples) + "; at most " + count_text(limits::max_sweep_values) +
           " sweep values; at most " + count_text(limits::max_rays) +
           " rays in a run (camera and reflection rays; a render that reaches it stops and "
           "writes nothing); an --env image at most " +
           count_text(limits::max_environment_width) + " x " + count_text(limits::max_environment_height) + " and " +
           count_text(limits::max_environment_pixels) +
           " pixels; the model reader at most "
           "--mesh-memory of memory, " +
           count_text(model_reading_cpu_seconds) + " s of CPU time, " + count_text(model_reading_seconds) +
           " s in all and " + count_text(model_reader_files) +
           " open files.\n\n"
           "Other modes, each with its own --help:\n"
           "  --serve [--port N] [--bind ADDRESS] [--env-dir DIR] [--mesh-dir DIR] [--library FILE]\n"
           "          [--threads N]\n"
           "      Serves the live look-development page on this machine.\n"
           "  --check [--library FILE] [--mi FILE]\n"
           "      Checks that an installed library and its declaration (.mi) work together.";
}

// --mesh-rotate's "Y" or "X,Y,Z", in degrees.
Vector3 parse_mesh_rotate(const std::string& text) {
    std::vector<float> turns;
    for (const std::string& part : split_list(text, ",")) turns.push_back(parse_float(part, "--mesh-rotate"));
    // A single number is a turn about the vertical: "90" gives 0,90,0. Two numbers match neither
    // form and are refused.
    if (turns.size() == 1) return {0.0f, turns[0], 0.0f};
    if (turns.size() == 3) return {turns[0], turns[1], turns[2]};
    throw UsageError("--mesh-rotate: expected Y or X,Y,Z in degrees");
}

// The model's size and turn.
MeshPlacement parse_placement(const FlagTexts& texts) {
    MeshPlacement placement;
    placement.scale = parse_float(texts.mesh_scale, "--mesh-scale");
    // Zero and negative sizes are refused, leaving a placement that has some extent and isn't
    // mirrored.
    if (!(placement.scale > 0.0f))
        throw UsageError("--mesh-scale: " + texts.mesh_scale + " is out of range (above 0)");
    placement.rotate_degrees = parse_mesh_rotate(texts.mesh_rotate);
    return placement;
}

// The shader's parameters: the defaults, and each flag given over them.
ShaderParams parse_shader_params(const CLI::App& app, const FlagTexts& texts) {
    ShaderParams params = default_shader_params();
    for (size_t i = 0; i < parameters.size(); ++i) {
        const ShaderFlag& flag_info = parameters[i];
        // A flag that wasn't given has an empty text, which set_parameter would refuse, so it is
        // skipped and the record's default stays.
        if (app.count(flag_name(flag_info)) == 0) continue;
        std::string value = texts.shader_values[i];
        if (flag_info.parameter->type == glintwork::ParameterType::boolean && value.empty()) value = "on";
        set_parameter(&params, flag_info, value, flag_name(flag_info));
    }
    return params;
}

// The file names given, and what --export leaves out.
void check_files(const CLI::App& app, Options* options) {
    // An empty name is a mistake, not a request for the default.
    if (app.count("--env") > 0 && options->environment.empty())
        throw UsageError("--env: the file name is empty");
    if (app.count("--library") > 0 && options->library.empty())
        throw UsageError("--library: the file name is empty");
    // Filled in after the test for an empty name, which could not tell a mistake from an absent
    // flag otherwise. run counts on a library name being there.
    if (options->library.empty()) options->library = default_library_path();
    if (app.count("--export") > 0) {
        if (options->export_file.empty()) throw UsageError("--export: the file name is empty");
        // What the export leaves out is refused rather than dropped unseen.
        if (app.count("--output") > 0) throw UsageError("--export: writes no image; leave out --output");
        // Relies on the sweep having been set already, so check_files has to run after set_sweep.
        check_export_look(options->sweep != nullptr, !options->mesh.empty());
    }
}

}  // namespace

// Builds the parser, collects the texts, then converts and checks them in a fixed order. Returns a
// complete Options or throws: HelpRequested after printing the help, UsageError for anything
// refused.
Options parse_command_line(int argc, char** argv) {
    Options options;
    CLI::App app("Renders a shader ball, or a model, with the Glintwork shader, loaded from its library file.",
                 "glintwork-preview");
    app.get_formatter()->column_width(34);
    // A flag given twice takes its last value, as shells and scripts expect.
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Declared before the flags are added and kept until the end of the function, since the parser
    // writes into these strings and the conversions below read them.
    FlagTexts texts;
    add_shader_flags(&app, &texts);
    add_render_setting_flags(&app, &texts);
    add_preview_flags(&app, &options, &texts);
    app.footer(help_footer());

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        // Help arrives as an exception that is itself a kind of ParseError, so its handler must
        // come first or the help would be reported as a usage error.
        std::cout << app.help();
        throw HelpRequested();
    } catch (const CLI::ParseError& e) {
        throw UsageError(std::string(e.what()) + " (see --help)");
    }

    // Each setting is converted, given or not: its text already holds the default, so defaults
    // pass the same checks as typed values.
    for (size_t i = 0; i < texts.setting_values.size(); ++i)
        set_render_setting(&options.settings, render_settings[i].info->name, texts.setting_values[i]);
    if (app.count("--mesh-memory") > 0) options.mesh_memory = parse_mesh_memory(texts.mesh_memory);
    options.placement = parse_placement(texts);
    // Must come before set_sweep, which copies these parameters to try its values and checks their
    // sample count first.
    options.settings.params = parse_shader_params(app, texts);
    if (!texts.sweep.empty()) set_sweep(&options, texts.sweep);
    check_limits(&options);
    check_files(app, &options);
    return options;
}

// What the export leaves out is refused rather than dropped unseen.
void check_export_look(bool sweep, bool mesh) {
    // With both given, the sweep is the one reported, since the first refusal throws.
    if (sweep) throw UsageError("--export: exports one look; leave out --sweep");
    if (mesh) throw UsageError("--export: exports the look for the default scene's ball; leave out --mesh");
}

}  // namespace preview

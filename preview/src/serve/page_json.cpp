// The page's JSON, through nlohmann-json. /api/parameters: the parameter list, its groups in the UIs' order, the
// render settings' table and what the page may ask for, with the folders'
// listings.
#include "serve/page_json.h"

#include <math.h>

#include <nlohmann/json.hpp>

#include "common/number_text.h"
#include "options/options.h"
#include "render/render.h"
#include "serve/listings.h"
#include "serve/page_limits.h"

namespace preview {

namespace {

using Json = nlohmann::ordered_json;

// An unset bound travels as null, so a reader can tell no limit from a limit of 0.
Json bound(const glintwork::Bound& b) { return b.set ? Json(b.value) : Json(nullptr); }

Json parameter(const ShaderFlag& flag) {
    const glintwork::Parameter& p = *flag.parameter;
    // A color's default travels as four numbers and any other type's as one, in an array either
    // way.
    int components = p.type == glintwork::ParameterType::color ? 4 : 1;
    Json dflt = Json::array();
    for (int k = 0; k < components; ++k) dflt.push_back(p.default_value[k]);
    Json choices = Json::array();
    // An empty text leaves the array empty; without this test the loop would add one empty choice.
    if (*p.choices != '\0') {
        std::string all = p.choices;
        for (size_t begin = 0;;) {
            size_t end = all.find('|', begin);
            // For "a|b" the first pass takes 1 character from 0. The second finds no further bar,
            // so end is npos, the length exceeds what is left, and substr stops at the text's end.
            choices.push_back(all.substr(begin, end - begin));
            if (end == std::string::npos) break;
            begin = end + 1;
        }
    }
    // Each inner pair starts with a string, so the list becomes a JSON object, and ordered_json
    // keeps its members in this order.
    return {{"name", p.name},
            {"type", glintwork::type_keyword(p.type)},
            {"flag", flag_name(flag)},
            {"default", dflt},
            {"min", bound(p.min)},
            {"max", bound(p.max)},
            {"soft_min", bound(p.soft_min)},
            {"soft_max", bound(p.soft_max)},
            {"label", p.label},
            {"group", p.group},
            {"active_when", p.active_when},
            {"choices", choices},
            {"help", p.help}};
}

// nlohmann-json builds the document; its numbers are written as every
// number for a reader is (value_text: 180, not 180.0; 1e-05), what JSON
// cannot hold (nan, inf) as null.
void write_json(const Json& value, std::string* out) {
    // Containers recurse and numbers are formatted here; strings, booleans and null fall to the
    // default, where dump quotes and escapes them.
    switch (value.type()) {
        case Json::value_t::object: {
            // Empty before the first member and a comma from then on, so an empty object comes out
            // as {}.
            const char* comma = "";
            *out += '{';
            for (const auto& item : value.items()) {
                *out += comma;
                // The key goes through as a string value of its own, which gets it quoted and
                // escaped.
                write_json(Json(item.key()), out);
                *out += ':';
                write_json(item.value(), out);
                comma = ",";
            }
            *out += '}';
            return;
        }
        case Json::value_t::array: {
            const char* comma = "";
            *out += '[';
            for (const Json& element : value) {
                *out += comma;
                write_json(element, out);
                comma = ",";
            }
            *out += ']';
            return;
        }
        case Json::value_t::number_float: {
            double number = value.get<double>();
            *out += isfinite(number) ? value_text(number) : "null";
            return;
        }
        case Json::value_t::number_integer:
            *out += count_text(value.get<long long>());
            return;
        // Kept apart from the signed case, where a value above the largest long long would not
        // fit.
        case Json::value_t::number_unsigned:
            *out += count_text(value.get<unsigned long long>());
            return;
        default:
            // A file name that is not UTF-8 travels with its bad bytes replaced.
            *out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

std::string json_text(const Json& value) {
    std::string text;
    write_json(value, &text);
    return text;
}

}  // namespace

// No names give [], not null.
std::string names_json(const std::vector<std::string>& names) { return json_text(Json(names)); }

std::string parameters_json(const ServerConfig& config) {
    Json parameters = Json::array();
    for (const ShaderFlag& flag : shader_parameters()) parameters.push_back(parameter(flag));
    // The sections in the hosts' rollout order.
    const char* group_names[glintwork::parameter_count];
    // The array has room for the worst case, a group for each parameter; only the first
    // group_count entries are read.
    size_t group_count = glintwork::ordered_groups(glintwork::parameters, glintwork::parameter_count, group_names);
    Json groups = Json::array();
    for (size_t g = 0; g < group_count; ++g) groups.push_back(group_names[g]);
    RenderSettings defaults;
    Json settings = Json::array();
    for (const RenderSettingField& r : render_settings) {
        if (!r.info->on_page) continue;  // threads: the server's own
        Json choices = Json::array();
        for (int c = 0; c < r.info->page_choice_count; ++c) choices.push_back(r.info->page_choices[c]);
        // The default is read through the field's member pointer from a default-constructed
        // RenderSettings, so a default changed there reaches the page without an edit here.
        settings.push_back({{"name", r.info->name},
                            {"default", defaults.*r.field},
                            {"min", r.info->min},
                            {"max", r.info->max},
                            {"choices", choices}});
    }
    Json sizes = Json::array();
    // Two numbers in braces become an array of two; a pair starting with a string would be
    // ambiguous with an object's member.
    for (const auto& size : page_sizes) sizes.push_back({size[0], size[1]});
    // Both folders' listing functions are called again for each answer.
    return json_text({{"parameters", parameters},
                      {"groups", groups},
                      {"settings", settings},
                      {"sizes", sizes},
                      {"max_pixels", page::max_pixels},
                      {"max_sweep_values", page::max_sweep_values},
                      {"env_dir", config.env_dir},
                      {"environments", list_environments(config.env_dir)},
                      {"mesh_dir", config.mesh_dir},
                      {"models", list_models(config.mesh_dir)}});
}

std::string status_json(int renders, int waiting, int max_renders) {
    return json_text({{"renders", renders}, {"waiting", waiting}, {"max_renders", max_renders}});
}

}  // namespace preview

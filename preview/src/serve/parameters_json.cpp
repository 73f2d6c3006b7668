// /api/parameters: the parameter list, its groups in the UIs' order, the
// render settings' table and what the page may ask for, with the folders'
// listings.
#include "serve/parameters_json.h"

#include "look/options.h"
#include "render/render.h"
#include "serve/json_text.h"
#include "serve/listings.h"
#include "serve/page_limits.h"

namespace preview {

using page::max_pixels;
using page::max_sweep_values;

// Writes the object front to back in one string: each block closes the array before it and opens
// its own, so a block that moves must take its brackets along. Commas go before an element, so an
// empty list still gives [].
std::string parameters_json(const ServerConfig& config) {
    std::string out = "{\"parameters\":[";
    const std::vector<ShaderFlag>& flags = shader_parameters();
    for (size_t i = 0; i < flags.size(); ++i) {
        const glintwork::Parameter& p = *flags[i].parameter;
        // The default is written as an array for every type: four numbers for a color, one for
        // anything else.
        int components = p.type == glintwork::ParameterType::color ? 4 : 1;
        std::string dflt;
        for (int k = 0; k < components; ++k) dflt += (k ? "," : "") + json_number(p.default_value[k]);
        std::string choices;
        // Without this test the split below would turn an empty string into one empty choice
        // instead of none.
        if (*p.choices != '\0') {
            std::string all = p.choices;
            size_t begin = 0;
            // For a|b the first pass has begin 0 and end 1, the second begin 2 and end npos, where
            // substr cuts the overlong length at the string's end. After the first pass begin is
            // at least 1, so it also tells when a comma is due.
            while (true) {
                size_t end = all.find('|', begin);
                choices += (begin ? "," : "") + json_string(all.substr(begin, end - begin));
                if (end == std::string::npos) break;
                begin = end + 1;
            }
        }
        // The std::string is needed: the conditional yields a const char*, which cannot be added
        // to the literal after it.
        out += std::string(i ? "," : "") + "{\"name\":" + json_string(p.name) +
               ",\"type\":" + json_string(glintwork::type_keyword(p.type)) +
               ",\"flag\":" + json_string(flag_name(flags[i])) + ",\"default\":[" + dflt + "]" +
               ",\"min\":" + json_bound(p.min) + ",\"max\":" + json_bound(p.max) +
               ",\"soft_min\":" + json_bound(p.soft_min) + ",\"soft_max\":" + json_bound(p.soft_max) +
               ",\"label\":" + json_string(p.label) + ",\"group\":" + json_string(p.group) +
               ",\"active_when\":" + json_string(p.active_when) + ",\"choices\":[" + choices + "]" +
               ",\"help\":" + json_string(p.help) + "}";
    }
    // The sections in the hosts' rollout order.
    const char* groups[glintwork::parameter_count];
    size_t group_count = glintwork::ordered_groups(glintwork::parameters, glintwork::parameter_count, groups);
    out += "],\"groups\":[";
    for (size_t g = 0; g < group_count; ++g) out += std::string(g ? "," : "") + json_string(groups[g]);
    RenderSettings defaults;
    out += "],\"settings\":[";
    // A flag rather than an index places the commas, because rows not on the page are skipped: if
    // the first row were, an index would leave a leading comma.
    bool first = true;
    for (const RenderSettingField& r : render_settings) {
        if (!r.info->on_page) continue;  // threads: the server's own
        std::string choices;
        for (int c = 0; c < r.info->page_choice_count; ++c)
            choices += (c ? "," : "") + std::to_string(r.info->page_choices[c]);
        out += std::string(first ? "" : ",") + "{\"name\":" + json_string(r.info->name) +
               ",\"default\":" + std::to_string(defaults.*r.field) + ",\"min\":" + std::to_string(r.info->min) +
               ",\"max\":" + std::to_string(r.info->max) + ",\"choices\":[" + choices + "]}";
        first = false;
    }
    out += "],\"sizes\":[";
    for (size_t k = 0; k < sizeof page_sizes / sizeof page_sizes[0]; ++k)
        out += std::string(k ? "," : "") + "[" + std::to_string(page_sizes[k][0]) + "," +
               std::to_string(page_sizes[k][1]) + "]";
    // The folders are read during this call, so a change in them shows in the next answer without
    // a restart.
    out += "],\"max_pixels\":" + std::to_string(max_pixels) +
           ",\"max_sweep_values\":" + std::to_string(max_sweep_values) +
           ",\"env_dir\":" + json_string(config.env_dir) +
           ",\"environments\":" + json_list(list_environments(config.env_dir)) +
           ",\"mesh_dir\":" + json_string(config.mesh_dir) +
           ",\"models\":" + json_list(list_models(config.mesh_dir)) + "}";
    return out;
}

}  // namespace preview

// --export: the look's mapping onto one lobe, and the command line's files
// and refusals. The files' contents are checked by check_exports.py (the
// MaterialX document parsed, the Blender script rendered by Blender).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include "export/export_file.h"
#include "export/look_mapping.h"
#include "options/options.h"
#include "program_fixture.h"

namespace {

using namespace preview;
using program_tests::PreviewProgram;
using program_tests::read_file;

// Starts from the defaults and applies the pairs in order, each value as the text a user would
// type. The result of find_parameter is dereferenced unchecked, so each name here must be one it
// knows.
ShaderParams look(std::initializer_list<std::pair<const char*, const char*>> values) {
    ShaderParams params = default_shader_params();
    for (const auto& v : values) set_parameter(&params, *find_parameter(v.first), v.second, v.first);
    return params;
}

TEST(ExportMapping, RoughnessGrowsWithSpreadAndIsZeroForAMirror) {
    // Below zero, so that the first spread, whose roughness is exactly 0, passes the strict
    // comparison.
    float previous = -1.0f;
    for (const char* spread : {"0", "5", "15", "25", "45", "90"}) {
        MappedLook m = map_look(look({{"spread", spread}}), 8);
        // Strictly greater: a mapping that reached its ceiling before spread 90 and gave two
        // spreads the same roughness would fail here.
        EXPECT_GT(m.blender.roughness, previous) << spread;
        EXPECT_LE(m.blender.roughness, 1.0f);
        EXPECT_LE(m.materialx.roughness, 1.0f);
        previous = m.blender.roughness;
    }
    // Compared exactly: a roughness that is merely small would already blur the mirror.
    EXPECT_EQ(map_look(look({{"spread", "0"}}), 8).blender.roughness, 0.0f);
    EXPECT_EQ(map_look(look({{"spread", "0"}}), 8).materialx.roughness, 0.0f);
}

// Where the shader never samples its lobe, the export is the mirror or
// black it renders, not the lobe its values would give.
TEST(ExportMapping, LooksWithoutTheirLobeExportWhatTheyRender) {
    // Spread 30 alone would give a rough lobe. With glossy_depth 0 the roughness has to drop to 0,
    // and the anisotropy of 0.8 has to go with it.
    MappedLook no_glossy = map_look(look({{"spread", "30"}, {"glossy_depth", "0"}, {"anisotropy", "0.8"}}), 8);
    EXPECT_EQ(no_glossy.blender.roughness, 0.0f);
    EXPECT_EQ(no_glossy.blender.anisotropy, 0.0f);
    // A spread lobe with no samples is black, so the tint must not show in any channel.
    MappedLook no_rays = map_look(look({{"spread", "30"}, {"samples", "0"}, {"tint", "1,0.5,0.2"}}), 8);
    for (float c : no_rays.blender.color) EXPECT_EQ(c, 0.0f);
    // The same samples and tint, but with the spread left at its default. Here the colour
    // survives, as the green of 0.5 shows, so samples 0 must not blacken every look.
    MappedLook mirror_without_rays = map_look(look({{"samples", "0"}, {"tint", "1,0.5,0.2"}}), 8);
    EXPECT_EQ(mirror_without_rays.blender.color[1], 0.5f);
}

TEST(ExportMapping, AnisotropyAndRotation) {
    MappedLook streak = map_look(look({{"spread", "25"}, {"anisotropy", "-0.8"}}), 8);
    MappedLook dots = map_look(look({{"spread", "25"}, {"anisotropy", "0.8"}}), 8);
    EXPECT_NE(streak.blender.anisotropy, 0.0f);
    // The two signs are the two axes: opposite signs in Cycles.
    EXPECT_LT(streak.blender.anisotropy * dots.blender.anisotropy, 0.0f);
    // Half a turn of the lobe is the same lobe; degrees and half-turns agree.
    MappedLook degrees = map_look(look({{"spread", "25"}, {"anisotropy", "0.5"}, {"rotation", "90"}}), 8);
    // With rotation_units 1 the value counts half-turns, so 0.5 is the same 90 degrees as above.
    MappedLook halves =
        map_look(look({{"spread", "25"}, {"anisotropy", "0.5"}, {"rotation", "0.5"}, {"rotation_units", "1"}}), 8);
    EXPECT_NEAR(degrees.blender.rotation, halves.blender.rotation, 1e-4);
    // The exported rotation is in whole turns, so 90 degrees is a quarter. A distance of 0.25 from
    // 0.5 accepts both 0.25 and 0.75, which are half a turn apart and so the same lobe.
    EXPECT_NEAR(fabsf(degrees.blender.rotation - 0.5f), 0.25f, 1e-4);
    // A negative angle must still land in the range from 0 up to, but not including, 1.
    MappedLook negative = map_look(look({{"spread", "25"}, {"anisotropy", "0.5"}, {"rotation", "-90"}}), 8);
    EXPECT_GE(negative.blender.rotation, 0.0f);
    EXPECT_LT(negative.blender.rotation, 1.0f);
    // Without anisotropy a rotation turns nothing.
    EXPECT_EQ(map_look(look({{"spread", "25"}, {"rotation", "40"}}), 8).blender.rotation, 0.0f);
}

TEST(ExportMapping, FresnelBlendAndStandardSurfacesOneIor) {
    MappedLook off = map_look(look({{"spread", "5"}, {"ior", "1.5"}}), 8);
    EXPECT_FALSE(off.blender.fresnel);
    // No Fresnel: Standard Surface's closest is a high IOR, near 1 everywhere.
    EXPECT_GT(off.materialx.ior, 10.0f);
    MappedLook full = map_look(look({{"use_fresnel", "on"}, {"ior", "1.5"}}), 8);
    EXPECT_TRUE(full.blender.fresnel);
    EXPECT_EQ(full.blender.ior, 1.5f);
    EXPECT_NEAR(full.materialx.ior, 1.5f, 0.05f);
    EXPECT_NEAR(full.specular, 1.0f, 0.02f);
    MappedLook half = map_look(look({{"use_fresnel", "on"}, {"ior", "1.5"}, {"fresnel_weight", "0.5"}}), 8);
    EXPECT_EQ(half.blender.weight, 0.5f);
    EXPECT_GT(half.materialx.ior, full.materialx.ior);
    // At any index, not only at fitted points, the shader's full Fresnel is
    // Standard Surface's own.
    for (const char* ior : {"1.05", "1.2", "2.2", "7"}) {
        MappedLook own = map_look(look({{"use_fresnel", "on"}, {"ior", ior}}), 8);
        EXPECT_EQ(own.materialx.ior, strtof(ior, nullptr)) << ior;
        EXPECT_EQ(own.specular, 1.0f) << ior;
    }
    // ior 1 weights nothing, as the shader skips it.
    EXPECT_FALSE(map_look(look({{"use_fresnel", "on"}, {"ior", "1"}}), 8).blender.fresnel);
}

TEST(ExportMapping, NamesWhatHasNoCounterpart) {
    MappedLook carried = map_look(look({{"spread", "20"}, {"anisotropy", "0.4"}, {"tint", "1,0,0"}}), 8);
    EXPECT_TRUE(carried.blender_without_counterpart.empty());
    EXPECT_TRUE(carried.materialx_without_counterpart.empty());
    MappedLook m = map_look(
        look({{"saturation", "0.5"}, {"tilt", "on"}, {"tilt_amount", "0.3"}, {"falloff_start", "2"}}), 8);
    for (const auto* items : {&m.blender_without_counterpart, &m.materialx_without_counterpart}) {
        std::string text = without_counterpart_text(*items);
        for (const char* name : {"saturation 0.5", "tilt on", "tilt_amount 0.3", "falloff_start 2"})
            EXPECT_NE(text.find(name), std::string::npos) << name << " in " << text;
        // One phrase for the tilt's two, their reason once.
        EXPECT_NE(text.find("tilt on, tilt_amount 0.3 (the normal is not tilted)"), std::string::npos) << text;
    }
    // Without the tilt its amount does nothing, in the shader as in the export.
    EXPECT_TRUE(map_look(look({{"tilt_amount", "0.3"}}), 8).blender_without_counterpart.empty());
}

// Standard Surface's colours are 0 to 1: a tint beyond is held to it there,
// and the MaterialX notice says so; Cycles takes any tint as it is.
TEST(ExportMapping, TintBeyondZeroToOneIsClampedForStandardSurfaceAndNamed) {
    const struct {
        const char* tint;
        float clamped[3];
        const char* named;  // in the MaterialX notice, or null
    } cases[] = {
        {"1,0.5,0.2", {1, 0.5f, 0.2f}, nullptr},
        {"0,0,0", {0, 0, 0}, nullptr},
        {"2,0.5,0.2", {1, 0.5f, 0.2f}, "tint 2,0.5,0.2 (clamped to Standard Surface's 0 to 1: 1,0.5,0.2)"},
        {"-0.5,0.5,1", {0, 0.5f, 1}, "tint -0.5,0.5,1 (clamped to Standard Surface's 0 to 1: 0,0.5,1)"},
        {"1.0001,1,1", {1, 1, 1}, "tint 1.0001,1,1 ("},
    };
    for (const auto& c : cases) {
        MappedLook m = map_look(look({{"spread", "10"}, {"tint", c.tint}}), 8);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.materialx.color[k], c.clamped[k]) << c.tint << " " << k;
        std::string materialx = without_counterpart_text(m.materialx_without_counterpart);
        if (c.named == nullptr) {
            EXPECT_EQ(materialx, "") << c.tint;
        } else {
            EXPECT_NE(materialx.find(c.named), std::string::npos) << materialx;
        }
        EXPECT_EQ(without_counterpart_text(m.blender_without_counterpart), "") << c.tint;
        ShaderParams p = look({{"tint", c.tint}});
        for (int k = 0; k < 3; ++k) EXPECT_EQ(m.blender.color[k], (&p.tint.r)[k]) << c.tint;
    }
    // Nothing reflected, nothing to clamp.
    EXPECT_TRUE(map_look(look({{"spread", "10"}, {"samples", "0"}, {"tint", "3,3,3"}}), 8)
                    .materialx_without_counterpart.empty());
}

// A value of the parameter other than its default, by its list entry
// alone: a boolean turned over, another colour, or the first of its
// slider's and hard ends (low ones first) that is not its default and, with
// `positive`, is above 0.
std::string changed_value(const ShaderFlag& flag, bool positive = false) {
    const glintwork::Parameter& p = *flag.parameter;
    if (p.type == glintwork::ParameterType::boolean) return p.default_value[0] != 0 ? "off" : "on";
    if (p.type == glintwork::ParameterType::color) return "0.5,0.25,0.75";
    for (const glintwork::Bound& b : {p.soft_min, p.min, p.soft_max, p.max})
        if (b.set && b.value != p.default_value[0] && (!positive || b.value > 0))
            return value_text(static_cast<float>(b.value));
    return value_text(static_cast<float>(p.default_value[0] + 1));
}

// Changes what the parameter's active_when names (and so on up) so that the
// parameter has an effect.
void give_effect(ShaderParams* params, const ShaderFlag& flag) {
    std::string when = flag.parameter->active_when;
    if (when.empty()) return;
    size_t at = when.find_first_of("!>");
    const ShaderFlag* controlling = find_parameter(when.substr(0, at));
    ASSERT_NE(controlling, nullptr) << flag.name << ": " << when;
    give_effect(params, *controlling);
    bool positive = at != std::string::npos && when[at] == '>';
    set_parameter(params, *controlling, changed_value(*controlling, positive), controlling->name);
}

bool same_lobe(const MappedLobe& a, const MappedLobe& b) {
    return strcmp(a.distribution, b.distribution) == 0 && a.roughness == b.roughness && a.anisotropy == b.anisotropy &&
           a.rotation == b.rotation && memcmp(a.color, b.color, sizeof a.color) == 0 && a.fresnel == b.fresnel &&
           a.ior == b.ior && a.weight == b.weight;
}

bool same_look(const MappedLook& a, const MappedLook& b) {
    return same_lobe(a.blender, b.blender) && same_lobe(a.materialx, b.materialx) && a.specular == b.specular &&
           a.cycles_samples == b.cycles_samples;
}

// Every parameter of the list, changed where it has an effect (what its
// active_when names changed too), is carried onto the lobes, or named with
// its value in both renderers' notices: none is dropped silently. A carried
// one may need its fellows of the same active_when changed to show (the
// rotation's units, a rotation).
TEST(ExportMapping, EveryParameterIsCarriedOrNamed) {
    for (const ShaderFlag& flag : shader_parameters()) {
        ShaderParams base = default_shader_params();
        give_effect(&base, flag);
        ShaderParams with_fellows = base;
        for (const ShaderFlag& other : shader_parameters())
            if (&other != &flag && flag.parameter->active_when[0] != '\0' &&
                strcmp(other.parameter->active_when, flag.parameter->active_when) == 0)
                set_parameter(&with_fellows, other, changed_value(other), other.name);
        ShaderParams changed = base;
        set_parameter(&changed, flag, changed_value(flag), flag.name);
        std::string name = std::string(flag.name) + " " + parameter_value_text(changed, flag);
        if (exported_parameter(flag.name)) {
            ShaderParams changed_with_fellows = with_fellows;
            set_parameter(&changed_with_fellows, flag, changed_value(flag), flag.name);
            EXPECT_FALSE(same_look(map_look(base, 8), map_look(changed, 8)) &&
                         same_look(map_look(with_fellows, 8), map_look(changed_with_fellows, 8)))
                << flag.name << " is carried, but " << name << " changes nothing";
        } else {
            MappedLook after = map_look(changed, 8);
            for (const auto* items : {&after.blender_without_counterpart, &after.materialx_without_counterpart}) {
                EXPECT_NE(without_counterpart_text(*items).find(name), std::string::npos)
                    << name << " in " << without_counterpart_text(*items);
            }
        }
    }
}

TEST(ExportNames, LookNamesAreXmlNamesAndIdentifiers) {
    // The folder and extension go, and other characters become underscores. A leading digit gets a
    // prefix, so 2nd-try turns into look_2nd_try. The name .mtlx counts as a stem without an
    // extension, so its dot becomes an underscore.
    const std::pair<const char*, const char*> cases[] = {
        {"dir/chrome.mtlx", "chrome"}, {"my look.py", "my_look"}, {"2nd-try.mtlx", "look_2nd_try"},
        {".mtlx", "_mtlx"}, {"a<b>&\"c\".mtlx", "a_b___c_"}};
    for (const auto& c : cases) EXPECT_EQ(look_name(c.first), c.second) << c.first;
}

// A name from a file or the page reaches XML attributes, Python string
// literals and comments, and a header: whatever it holds, the files hold
// only the identifier, in printable ASCII, and each comment stays one line.
TEST(ExportNames, HostileNamesCannotChangeTheFiles) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "look_"},
        {"9lives", "look_9lives"},
        {"a b\tc", "a_b_c"},
        {"x\" --> <!-- <y a='1'>&amp;", "x____________y_a__1___amp_"},
        {"\"\"\"; import os; os.system('rm -rf ~') #", "_____import_os__os_system__rm__rf______"},
        {"back\\slash\nnew\rline\u2028", "back_slash_new_line___"},
        {"caf\xc3\xa9 \xe9t\xe9", "caf____t_"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"\r\nSet-Cookie: a=b", "__Set_Cookie__a_b"},
    };
    const MappedLook mapped = map_look(default_shader_params(), 8);
    Options options;
    options.settings.params = default_shader_params();
    for (const auto& [raw, expected] : cases) {
        // The documents below are built from the cleaned name only; the raw one serves for the
        // search and the messages.
        const std::string name = look_identifier(raw);
        EXPECT_EQ(name, expected) << raw;
        // Holds a byte outside printable ASCII, so a script that copied these bytes in raw would
        // fail the scan below.
        std::vector<unsigned char> environment = {'v', '/', 0x01};
        for (const std::string& text : {materialx_document(name, options, mapped),
                                        blender_script(name, options, mapped, name + "-environment.exr", &environment)}) {
            // Stops at the first byte that is neither printable ASCII nor a newline. Reaching the
            // end of the text means there is none; otherwise it is the offset the failure message
            // prints.
            size_t bad = 0;
            while (bad < text.size() && ((text[bad] >= 0x20 && text[bad] < 0x7f) || text[bad] == '\n')) ++bad;
            EXPECT_EQ(bad, text.size()) << raw << ": byte " << bad;
            // The hostile text itself is nowhere (one of letters and digits is in the name).
            if (raw.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") !=
                std::string::npos) {
                // The empty name never gets here, since find would meet it at the start of any
                // text. Nor does 9lives, which look_9lives rightly contains.
                EXPECT_EQ(text.find(raw), std::string::npos) << raw;
            }
        }
        // The closing quote and the space after it make this match the whole attribute value, not
        // just a name that begins the same way.
        EXPECT_NE(materialx_document(name, options, mapped).find("<surfacematerial name=\"" + name + "\" "),
                  std::string::npos);
    }
}

// Adds nothing to PreviewProgram but a suite name of its own; the scratch folder dir_ comes from
// the base.
class ExportProgram : public PreviewProgram {};

// Both runs write into one scratch folder, so the three entries counted at the end are
// chrome.mtlx, chrome.py and chrome-environment.exr.
TEST_F(ExportProgram, WritesBothFormatsAndTheScriptsEnvironment) {
    auto mtlx = run({"--spread", "12", "--export", file("chrome.mtlx").string()});
    ASSERT_EQ(mtlx.status, 0) << mtlx.err;
    // A spread has a counterpart, so there is nothing to give notice of and standard error stays
    // empty.
    EXPECT_EQ(mtlx.err, "");
    EXPECT_NE(read_file(file("chrome.mtlx")).find("<standard_surface name=\"chrome_surface\""), std::string::npos);
    auto py = run({"--spread", "12", "--width", "64", "--height", "48", "--export", file("chrome.py").string()});
    ASSERT_EQ(py.status, 0) << py.err;
    std::string script = read_file(file("chrome.py"));
    EXPECT_NE(script.find("\"width\": 64, \"height\": 48"), std::string::npos);
    // The script names its environment without a folder, after its own file name.
    EXPECT_NE(script.find("\"environment\": \"chrome-environment.exr\""), std::string::npos);
    std::string environment = read_file(file("chrome-environment.exr"));
    // An .exr file opens with a four-byte signature, so anything shorter ends the test here.
    ASSERT_GE(environment.size(), 4u);
    EXPECT_TRUE(has_exr_signature(reinterpret_cast<const unsigned char*>(environment.data()), environment.size()));
    // Nothing else: no temporary file left beside them.
    EXPECT_EQ(std::distance(program_tests::fs::directory_iterator(dir_), program_tests::fs::directory_iterator()), 3);
}

TEST_F(ExportProgram, NoticeNamesWhatHasNoCounterpartInTheFileAndOnStandardError) {
    auto r = run({"--saturation", "0.5", "--tilt", "--export", file("look.mtlx").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    // One newline in all: the notice covers both settings in a single line.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("notice"), std::string::npos);
    EXPECT_NE(r.err.find("saturation 0.5"), std::string::npos);
    EXPECT_NE(read_file(file("look.mtlx")).find("No counterpart in Standard Surface: saturation 0.5"),
              std::string::npos);
}

// Each case must exit with status 2, print its message and leave the scratch folder empty.
TEST_F(ExportProgram, RefusesWhatItCannotWriteAndWritesNothing) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--export", "look.txt"}, "--export: look.txt: '.txt' is not an export format"},
        {{"--export", "look"}, "--export: look: no extension is not an export format"},
        {{"--export", ""}, "--export: the file name is empty"},
        {{"--export", "look.mtlx", "-o", "x.png"}, "--export: writes no image"},
        {{"--export", "look.py", "--sweep", "spread=0,5"}, "--export: exports one look"},
        {{"--export", "look.py", "--mesh", "ball.obj"}, "--export: exports the look for the default scene's ball"},
        {{"--export", "missing/look.mtlx"}, "--export: missing/look.mtlx: cannot write"},
        {{"--export", "look.py", "--env", "missing.hdr"}, "--env: missing.hdr"},
    };
    for (const auto& c : cases) {
        // File names are moved into the scratch folder. Options, the empty name and values with an
        // equals sign, such as spread=0,5, are passed as they stand.
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments)
            arguments.push_back(a.empty() || a[0] == '-' || a.find('=') != std::string::npos ? a : file(a).string());
        auto r = run(arguments);
        EXPECT_EQ(r.status, 2) << c.message;
        // For look.txt the expected text becomes the scratch folder's path to look.txt between the
        // option and the reason. A file the message does not mention, such as x.png, changes
        // nothing.
        std::string expected = c.message;
        // File names in the message are the scratch folder's.
        for (const std::string& a : c.arguments)
            if (!a.empty() && a[0] != '-' && expected.find(a) != std::string::npos)
                expected.replace(expected.find(a), a.size(), file(a).string());
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        // Counted after each case rather than once at the end, so that a leftover file is reported
        // with the case that wrote it.
        EXPECT_EQ(std::distance(program_tests::fs::directory_iterator(dir_),
                                program_tests::fs::directory_iterator()), 0)
            << c.message;
    }
}

}  // namespace

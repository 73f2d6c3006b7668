// The shipped declaration as the hosts read it: every parameter once, with
// the list's defaults, ranges and short names in its hints, and a gui
// control of the declared type for each; and the reader refuses what a
// host refuses. The Maya template names each parameter once.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/export_table.h"
#include "check/self_check.h"
#include "glintwork/exports.h"
#include "glintwork/parameters.h"
#include "options/options.h"
#include "declaration/mi_reader.h"

namespace preview {

using declaration::MiFile;
using declaration::MiParameter;
using declaration::MiBound;
using declaration::MiControl;
using declaration::read_mi;
using declaration::compare_with_parameter_list;
using declaration::hint_default_matches;
namespace {

// Reads in binary mode so that line ends reach the parsers and the searches below as they stand in
// the file. A file that cannot be opened fails the test with its path, but EXPECT lets the
// function go on and return an empty text, so a caller's later checks fail too.
std::string read_text(const char* path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A parse failure is recorded here without ending the test, and the caller then gets whatever the
// reader had filled in. Callers therefore assert the sizes before they index anything.
MiFile shipped() {
    MiFile file;
    std::string error;
    EXPECT_TRUE(read_mi(read_text(DECLARATION_FILE), &file, &error)) << error;
    return file;
}

TEST(MiReader, ShippedDeclarationFollowsTheParameterList) {
    MiFile file = shipped();
    EXPECT_EQ(file.shader_name, "Glintwork");
    EXPECT_EQ(file.result_type, "color");
    // This must be an assertion that ends the test: the loops below index file.parameters with
    // positions of the parameter list, and a shorter file would be read past its end. It also ties
    // the two orders together, since entry i is compared with entry i.
    ASSERT_EQ(file.parameters.size(), glintwork::parameter_count);
    std::set<std::string> short_names;
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const glintwork::Parameter& want = glintwork::parameters[i];
        const MiParameter& got = file.parameters[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.type, glintwork::type_keyword(want.type));
        // A colour compares four defaults and each other type one. The pointer pair below turns
        // just that many entries of the list's array into a vector, so a declaration with too few
        // or too many numbers differs in length as well as in value.
        size_t count = want.type == glintwork::ParameterType::color ? 4 : 1;
        EXPECT_EQ(got.default_value, std::vector<double>(want.default_value, want.default_value + count));
        EXPECT_TRUE(got.has_hint_default);
        EXPECT_TRUE(hint_default_matches(got));
        // Pairs each bound as read with the bound the list wants, so that one loop covers all
        // four. Whether a bound is set is compared first, and the values only when both sides have
        // one, because an unset bound's value carries no meaning here.
        const struct {
            MiBound got;
            glintwork::Bound want;
        } bounds[] = {{got.min, want.min}, {got.max, want.max}, {got.soft_min, want.soft_min},
                      {got.soft_max, want.soft_max}};
        for (const auto& b : bounds) {
            EXPECT_EQ(b.got.set, b.want.set);
            if (b.got.set && b.want.set) {
                EXPECT_EQ(b.got.value, b.want.value);
            }
        }
        EXPECT_EQ(got.short_name, want.short_name);
        EXPECT_FALSE(got.short_name.empty());
        // insert() reports false in second when the name is already in the set, so the later of
        // two parameters sharing a short name is the one that fails.
        EXPECT_TRUE(short_names.insert(got.short_name).second) << "shortname used twice";
        EXPECT_FALSE(got.hidden);
    }
    // The record the preview fills from the flags is the declared one.
    ShaderParams declared = default_shader_params();
    // Reaches each field through parameter_offset() instead of its member name, so the test covers
    // the offsets as well as the defaults. The number of values per field comes from the parsed
    // file; component k of a colour lies 4 * k bytes into the field, which puts the third at byte
    // 8.
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const unsigned char* field = reinterpret_cast<const unsigned char*>(&declared) + glintwork::parameter_offset(i);
        for (size_t k = 0; k < file.parameters[i].default_value.size(); ++k) {
            double value = file.parameters[i].default_value[k];
            if (file.parameters[i].type == "scalar" || file.parameters[i].type == "color") {
                float f;
                // Copying the bytes avoids reading the record through a pointer of another type,
                // which C++ does not allow for a float or an int32_t seen as unsigned char.
                memcpy(&f, field + 4 * k, sizeof f);
                // The declaration is parsed into doubles and the record holds floats, so the
                // wanted value is narrowed first. Without the cast a default such as 0.1 would
                // differ from the float nearest to it.
                EXPECT_EQ(f, static_cast<float>(value)) << file.parameters[i].name;
            } else {
                // The remaining types are held as 32-bit integers and have one default, hence no
                // offset by k.
                int32_t v;
                memcpy(&v, field, sizeof v);
                EXPECT_EQ(v, static_cast<int32_t>(value)) << file.parameters[i].name;
            }
        }
    }
    EXPECT_TRUE(file.has_version);
    EXPECT_EQ(file.apply, std::vector<std::string>{"material"});
    ASSERT_TRUE(file.has_node_id);
    EXPECT_LE(file.node_id, 0x7FFFFu);
}

TEST(MiReader, GuiBlockHasOneControlPerParameterInItsRollout) {
    MiFile file = shipped();
    EXPECT_EQ(file.gui_name, "gui_Glintwork");
    EXPECT_FALSE(file.global_label.empty());
    EXPECT_EQ(file.category, "Material");
    // The rollouts in the list's group order, which the page's sections
    // follow too.
    const char* groups[glintwork::parameter_count];
    // One slot per parameter is room enough even if each had a group of its own; only the first
    // count entries are filled and compared.
    size_t count = glintwork::ordered_groups(glintwork::parameters, glintwork::parameter_count, groups);
    EXPECT_EQ(file.rollouts, std::vector<std::string>(groups, groups + count));
    std::map<std::string, const MiControl*> controls;
    // The map holds pointers into file.controls, so that vector must not change while the map is
    // in use. emplace() refuses a name it already has, which makes a second control for the same
    // parameter fail here by name.
    for (const MiControl& c : file.controls) EXPECT_TRUE(controls.emplace(c.name, &c).second) << c.name;
    ASSERT_EQ(controls.size(), glintwork::parameter_count);
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const glintwork::Parameter& want = glintwork::parameters[i];
        SCOPED_TRACE(want.name);
        // Checked before the lookup below, because operator[] would add a null pointer for a
        // missing name and the dereference would follow it.
        ASSERT_EQ(controls.count(want.name), 1u);
        const MiControl& c = *controls[want.name];
        EXPECT_EQ(c.type, file.parameters[i].type);
        EXPECT_EQ(c.rollout, want.group);
        EXPECT_EQ(c.label, want.label);
        EXPECT_EQ(c.value, file.parameters[i].default_value);
        // The slider's ends are the hard bounds where the list sets them and the soft ones
        // otherwise, each end chosen on its own. A parameter with min 0 and max 180 must show the
        // range 0 180. A control without a range is accepted for booleans and colours alone.
        if (c.has_range) {
            EXPECT_EQ(c.range[0], want.min.set ? want.min.value : want.soft_min.value);
            EXPECT_EQ(c.range[1], want.max.set ? want.max.value : want.soft_max.value);
        } else {
            EXPECT_TRUE(want.type == glintwork::ParameterType::boolean ||
                        want.type == glintwork::ParameterType::color);
        }
    }
    std::vector<std::string> problems;
    compare_with_parameter_list(file, &problems);
    // problems[0] is evaluated only when the expectation fails, that is, when there is a first
    // entry to print.
    EXPECT_TRUE(problems.empty()) << problems[0];
}

// A small good file, and each refusal as one change to it.
const char* const small_file =
    "# A shader\n"
    "declare shader\n"
    "    color \"Glintwork\" (\n"
    "        scalar \"spread\" default 0,   #: default 0 min 0 max 180\n"
    "                                     #: shortname \"spr\"\n"
    "        boolean \"tilt\" default off   #: default 0 hidden\n"
    "    )\n"
    "    version 1\n"
    "    apply material\n"
    "    #: nodeid 500673\n"
    "end declare\n"
    "gui \"gui_Glintwork\" {\n"
    "    control \"Global\" \"Global\" (\"uiName\" \"G\", \"category\" \"Material\")\n"
    "    control \"Glossy\" \"struct\" (\"uiName\" \"Glossy\") {\n"
    "        control \"spread\" \"scalar\" (\"uiName\" \"Spread\", \"value\" 0, \"range\" 0 180)\n"
    "    }\n"
    "    control \"tilt\" \"boolean\" (\"value\" 0, \"hidden\")\n"
    "}\n";

TEST(MiReader, ReadsSeveralHintLinesAfterOneParameter) {
    MiFile file;
    std::string error;
    ASSERT_TRUE(read_mi(small_file, &file, &error)) << error;
    ASSERT_EQ(file.parameters.size(), 2u);
    EXPECT_EQ(file.parameters[0].short_name, "spr");
    EXPECT_TRUE(file.parameters[0].max.set);
    EXPECT_EQ(file.parameters[0].max.value, 180.0);
    EXPECT_TRUE(file.parameters[1].hidden);
    EXPECT_EQ(file.node_id, 500673u);
    // Four controls are written in the gui block but two are counted: "Global" and the struct
    // "Glossy" are not parameters' controls. The struct gives spread its rollout, and tilt stands
    // outside it.
    ASSERT_EQ(file.controls.size(), 2u);
    EXPECT_EQ(file.controls[0].rollout, "Glossy");
    EXPECT_TRUE(file.controls[1].hidden);
}

TEST(MiReader, RefusesWhatAHostRefuses) {
    const struct {
        const char* what;
        const char* from;
        const char* to;
        const char* reason;
    } cases[] = {
        {"unknown hint", "#: default 0 min 0", "#: default 0 minimum 0", "line 4: malformed hint"},
        {"hint without its number", "min 0 max 180", "min 0 max", "line 4: malformed hint"},
        {"unquoted shortname", "#: shortname \"spr\"", "#: shortname spr", "line 5: malformed hint"},
        {"empty hint", "#: default 0 hidden", "#:", "line 6: malformed hint"},
        {"hexadecimal node id", "#: nodeid 500673", "#: nodeid 0x7A3C1", "line 10: malformed hint"},
        {"nodeid after a parameter", "#: default 0 hidden", "#: nodeid 5", "line 6: misplaced hint"},
        {"hint before the declaration", "# A shader", "#: default 1", "line 1: misplaced hint"},
        {"hint in the gui block", "    }\n", "    }\n#: default 1\n", "line 17: misplaced hint"},
        {"hint in an ordinary comment", "# A shader", "# Hints follow in #: comments",
         "line 1: hint inside an ordinary comment"},
        {"control naming no parameter", "control \"spread\" \"scalar\"", "control \"sprd\" \"scalar\"",
         "line 15: gui control 'sprd' names no parameter"},
        {"missing comma", "default 0,", "default 0", "line 6: expected ',' or ')'"},
        {"unterminated gui block", "}\n", "", "unterminated gui block"},
        // Maya's grammar for each hint, by the parameter's type.
        {"colour default of four scalars", "boolean \"tilt\" default off   #: default 0",
         "color \"tilt\" default 1 1 1 1   #: default 1 1 1 1",
         "line 6: malformed hint: default of a color takes 3 numbers, not 4"},
        {"range on a colour", "boolean \"tilt\" default off   #: default 0",
         "color \"tilt\" default 1 1 1 1   #: default 1 1 1 min 0", "line 6: malformed hint: min on a color"},
        {"range on a boolean", "#: default 0 hidden", "#: default 0 max 1 hidden",
         "line 6: malformed hint: max on a boolean"},
        {"boolean default other than 0 or 1", "#: default 0 hidden", "#: default 2 hidden",
         "line 6: malformed hint: default of a boolean is not 0 or 1"},
        {"two numbers for a scalar", "#: default 0 min 0", "#: default 0 1 min 0",
         "line 4: malformed hint: default of a scalar takes 1 number, not 2"},
        {"fractional integer default", "scalar \"spread\" default 0,   #: default 0 ",
         "integer \"spread\" default 0,   #: default 0.5 ",
         "line 4: malformed hint: default of an integer is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = small_file;
        // The text has two closing braces followed by a line end. The gui block's is the last one,
        // so that case searches from the end; find() would take the one that closes "Glossy".
        size_t at = c.what == std::string("unterminated gui block") ? text.rfind(c.from) : text.find(c.from);
        // Catches a case whose text no longer occurs in small_file, which would otherwise make
        // replace() throw.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        MiFile file;
        std::string error;
        EXPECT_FALSE(read_mi(text, &file, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Each edit leaves a file that still parses, so the difference reaches the comparison and not the
// reader's refusals. The search text tells neighbours apart: "default 16," with its comma is the
// declared value, and "#: default 16 " the hint. The expected problem must come first in the list.
TEST(MiReader, ComparisonNamesTheParameterThatDiffers) {
    const struct {
        const char* what;
        const char* from;
        const char* to;
        const char* problem;
    } cases[] = {
        {"default", "default 16,", "default 8,", "(samples): default differs"},
        {"default hint", "#: default 16 ", "#: default 8 ", "(samples): the default hint differs"},
        {"range", "min 0 max 180", "min 0 max 90", "(spread): max 90"},
        {"shortname", "shortname \"sat\"", "shortname \"spr\"", "(saturation): shortname 'spr'"},
        {"gui type", "control \"tilt\" \"boolean\"", "control \"tilt\" \"integer\"", "(tilt): gui control of type integer"},
        {"gui range", "\"range\" 0 2)", "\"range\" 0 3)", "(saturation): gui range"},
    };
    std::string good = read_text(DECLARATION_FILE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = good;
        size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(c.from), c.to);
        MiFile file;
        std::string error;
        ASSERT_TRUE(read_mi(text, &file, &error)) << error;
        std::vector<std::string> problems;
        compare_with_parameter_list(file, &problems);
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems[0].find(c.problem), std::string::npos) << problems[0];
    }
}

// What a MEL condition tests, spaces and parentheses dropped:
// "(`getAttr ($node + \".spread\")` >0)" gives "spread>0".
std::string tested(const std::string& condition) {
    std::smatch m;
    // Group 1 is the attribute's name and group 2 the rest of the condition, from which the loop
    // drops spaces and parentheses. A condition of another shape gives an empty string, which
    // equals no rule from rule_of(), so the comparison fails and prints the condition.
    if (!std::regex_search(condition, m, std::regex(R"re(`getAttr \(\$node \+ "\.(\w+)"\)`(.*)$)re"))) return "";
    std::string rule = m[1].str();
    for (char c : m[2].str())
        if (c != ' ' && c != '(' && c != ')') rule += c;
    return rule;
}

// The rule a parameter's active_when states, as tested() writes it.
std::string rule_of(const glintwork::Parameter& p) {
    std::string when = p.active_when;
    // A name alone means "not zero": "tilt" becomes "tilt!=0", while "spread>0" is kept as it is.
    // Since tested() drops spaces, a rule with spaces in active_when would not match.
    return when.find_first_of("!>") == std::string::npos ? when + "!=0" : when;
}

TEST(MayaTemplate, NamesEveryParameterOnceAndDimsTheInactiveOnes) {
    std::string text = read_text(AE_TEMPLATE_FILE);
    std::map<std::string, int> controls;
    // Takes the attribute from both ways of adding a control: it follows -addControl directly, and
    // comes after the two procedure names of -callCustom. Counting the matches makes an attribute
    // that is added twice show as 2.
    std::regex control(R"re(-(?:addControl|callCustom\s+"\w+"\s+"\w+")\s+"(\w+)")re");
    for (std::sregex_iterator m(text.begin(), text.end(), control), end; m != end; ++m) ++controls[(*m)[1]];
    // dimControl for the template's own controls; a menu added with
    // -callCustom is out of its reach, so its procedure enables it.
    std::map<std::string, std::string> dimmed, enabled;
    // dimControl takes the condition for being inactive, so the template writes the parameter's
    // rule negated. The pattern keeps what stands inside !( ), which can then be compared with
    // active_when directly.
    std::regex dim(R"re(-dimControl\s+\$node\s+"(\w+)"\s+\(!(.*)\);)re");
    for (std::sregex_iterator m(text.begin(), text.end(), dim), end; m != end; ++m) dimmed[(*m)[1]] = (*m)[2];
    // Here the rule is not negated, because -enable takes the condition for being active. [^}]*
    // keeps the match within one procedure, and \1 requires the menu it edits to carry the same
    // parameter name as the procedure.
    std::regex enable(R"re(global proc AEGlintworkMenu_(\w+)Enable\(string \$node\)\n\{\n[^}]*)re"
                      R"re(attrEnumOptionMenuGrp -edit -enable \((.*)\) AEGlintworkMenu_\1Control;\n\})re");
    for (std::sregex_iterator m(text.begin(), text.end(), enable), end; m != end; ++m) enabled[(*m)[1]] = (*m)[2];
    // Returns a procedure from its header to the first closing brace at the start of a line. An
    // unknown procedure gives an empty string, in which the searches below find nothing and so
    // fail.
    auto body = [&](const std::string& proc) {
        size_t at = text.find("global proc " + proc + "(");
        return at == std::string::npos ? std::string() : text.substr(at, text.find("\n}\n", at) - at);
    };
    // Together with the count of 1 for each listed name in the loop, the size shows that the
    // template adds no control for a name outside the list. It has to come before the loop, where
    // operator[] adds missing names.
    ASSERT_EQ(controls.size(), glintwork::parameter_count);
    for (const glintwork::Parameter& p : glintwork::parameters) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(controls[p.name], 1);
        bool menu = p.choices[0] != '\0';
        if (p.active_when[0] == '\0') {
            EXPECT_EQ(dimmed.count(p.name) + enabled.count(p.name), 0u);
        } else if (!menu) {
            ASSERT_EQ(dimmed.count(p.name), 1u);
            EXPECT_EQ(tested(dimmed[p.name]), rule_of(p)) << dimmed[p.name];
        } else {
            EXPECT_EQ(dimmed.count(p.name), 0u);
            ASSERT_EQ(enabled.count(p.name), 1u);
            EXPECT_EQ(tested(enabled[p.name]), rule_of(p)) << enabled[p.name];
            std::string proc = std::string("AEGlintworkMenu_") + p.name;
            // When the controlling value changes, and when the menu is made
            // or moved to another node.
            EXPECT_NE(body("AEGlintworkDim").find(proc + "Enable $node;"), std::string::npos);
            EXPECT_NE(body(proc + "New").find(proc + "Enable(plugNode($attr));"), std::string::npos);
            EXPECT_NE(body(proc + "Replace").find(proc + "Enable(plugNode($attr));"), std::string::npos);
        }
    }
    EXPECT_NE(text.find("-enumeratedItem 0 \"Degrees\" -enumeratedItem 1 \"Half-turns\""), std::string::npos);
    EXPECT_NE(text.find("editorTemplate -addExtraControls;"), std::string::npos);
    EXPECT_NE(text.find("global proc AEGlintworkTemplate(string $nodeName)"), std::string::npos);
}

// --check's layout line: a parameter the list has and ShaderParams lacks (or
// the other way round) is a FAIL naming it, not an exception later on.
TEST(SelfCheck, RecordProblemNamesTheLayoutFault) {
    // Taking the size of the last parameter off the record leaves just that one outside it, so its
    // name is expected in the message. With four bytes too many each parameter fits, and only the
    // comparison of the total sizes can tell.
    const glintwork::Parameter& last = glintwork::parameters[glintwork::parameter_count - 1];
    const size_t size = sizeof(ShaderParams);
    struct Case {
        size_t record_size;
        std::string problem;
    } cases[] = {
        {size, ""},
        {size - glintwork::parameter_size(last.type), std::string(last.name) + " lies beyond ShaderParams"},
        {size + 4, "ShaderParams is " + std::to_string(size + 4) + " bytes, the parameter list " +
                       std::to_string(glintwork::parameter_record_size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record_size);
        std::string problem = record_problem(c.record_size);
        // An empty text would be found in any message, so the case without a problem needs
        // equality.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

// Export tables of the real library and of damaged copies of it.
TEST(ExportTable, ReadsTheLibraryAndSurvivesDamage) {
    std::ifstream in(LIBRARY_FILE, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    std::string error;
    ASSERT_TRUE(read_export_table(bytes, &names, &error)) << error;
    EXPECT_EQ(export_problem(names), "");
    std::vector<std::string> exports(std::begin(GLINTWORK_EXPORT_NAMES), std::end(GLINTWORK_EXPORT_NAMES));
    std::vector<std::string> short_one(exports.begin(), exports.end() - 1);
    EXPECT_EQ(export_problem(short_one), "missing " + exports.back());
    std::vector<std::string> with_helper = exports;
    // The unknown name goes between known ones, so the names after it must still be recognised and
    // not reported as missing.
    with_helper.insert(with_helper.begin() + 1, "helper");
    EXPECT_EQ(export_problem(with_helper), "extra helper");
    // Every cut and a run of overwritten words: a reason, never a crash.
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + bytes.size() / 200) {
        std::vector<std::string> some;
        read_export_table(bytes.substr(0, cut), &some, &error);
    }
    // Overwrites one 4-byte word at a time in the first 8192 bytes, each time in a fresh copy, so
    // faults do not add up. All bits set turns a count or an offset in that word into an extreme
    // value.
    for (size_t at = 0; at + 4 <= bytes.size() && at < 8192; at += 4) {
        std::string damaged = bytes;
        memset(&damaged[at], 0xff, 4);
        std::vector<std::string> some;
        read_export_table(damaged, &some, &error);
    }
    EXPECT_FALSE(read_export_table("not a library", &names, &error));
}

}  // namespace
}  // namespace preview

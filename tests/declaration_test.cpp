// The shipped declaration, the parameter list and ShaderParams agree field
// by field: names, order, types, offsets, defaults and ranges, and the
// declared version is the library's.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "glintwork/parameters.h"
#include "support/shader_under_test.h"

using namespace test_support;

namespace {

struct Declared {
    std::string type, name, default_value, hints;
};

std::string declaration_text() {
    std::ifstream file(GLINTWORK_DECLARATION_FILE);
    EXPECT_TRUE(file) << GLINTWORK_DECLARATION_FILE;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One parameter a line, as the declaration writes them.
std::vector<Declared> declared_parameters(const std::string& text) {
    std::vector<Declared> parameters;
    std::regex line(R"re(^\s*(scalar|integer|boolean|color|vector)\s+"(\w+)"\s+default\s+([^,#]*?)\s*,?\s*(?:#:\s*(.*?))?\s*$)re");
    std::istringstream lines(text);
    for (std::string entry; std::getline(lines, entry);) {
        std::smatch m;
        if (std::regex_match(entry, m, line)) parameters.push_back({m[1], m[2], m[3], m[4]});
    }
    return parameters;
}

// The value of `key` among a line's hints ("min 0 max 180"), if present.
bool hint(const std::string& hints, const std::string& key, double* value) {
    std::smatch m;
    if (!std::regex_search(hints, m, std::regex("(?:^|\\s)" + key + "\\s+(\\S+)"))) return false;
    *value = strtod(m[1].str().c_str(), nullptr);
    return true;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        values.push_back(word == "on" ? 1.0 : word == "off" ? 0.0 : strtod(word.c_str(), nullptr));
    return values;
}

TEST(Declaration, RecordFollowsTheParameterList) {
    const size_t offsets[] = {
#define GLINTWORK_OFFSET(name, ...) offsetof(ShaderParams, name),
        GLINTWORK_SHADER_PARAMETERS(GLINTWORK_OFFSET)
#undef GLINTWORK_OFFSET
    };
    const size_t sizes[] = {
#define GLINTWORK_SIZE(name, ...) sizeof(ShaderParams::name),
        GLINTWORK_SHADER_PARAMETERS(GLINTWORK_SIZE)
#undef GLINTWORK_SIZE
    };
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        EXPECT_EQ(offsets[i], glintwork::parameter_offset(i)) << p.name;
        EXPECT_EQ(sizes[i], glintwork::parameter_size(p.type)) << p.name;
    }
    EXPECT_EQ(sizeof(ShaderParams), glintwork::parameter_record_size());
}

TEST(Declaration, DeclaresEveryParameterAsTheListDescribesIt) {
    std::vector<Declared> declared = declared_parameters(declaration_text());
    ASSERT_EQ(declared.size(), glintwork::parameter_count);
    for (size_t i = 0; i < declared.size(); ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        const Declared& d = declared[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(d.name, p.name);
        EXPECT_EQ(d.type, glintwork::type_keyword(p.type));
        std::vector<double> defaults = numbers(d.default_value);
        ASSERT_EQ(defaults.size(), p.type == glintwork::ParameterType::color ? 4u : 1u);
        for (size_t k = 0; k < defaults.size(); ++k) EXPECT_EQ(defaults[k], p.default_value[k]);
        const struct {
            const char* key;
            glintwork::Bound bound;
        } bounds[] = {{"min", p.min}, {"max", p.max}, {"softmin", p.soft_min}, {"softmax", p.soft_max}};
        for (const auto& b : bounds) {
            double value = 0.0;
            bool present = hint(d.hints, b.key, &value);
            EXPECT_EQ(present, b.bound.set) << b.key;
            if (present && b.bound.set) {
                EXPECT_EQ(value, b.bound.value) << b.key;
            }
        }
    }
}

TEST(Declaration, DefaultsAreTheRecordTheTestsStartFrom) {
    // default_params() fills the record from the list; read back through
    // the record's own fields, it holds the declared values.
    const ShaderParams d = default_params();
    std::vector<Declared> declared = declared_parameters(declaration_text());
    ASSERT_EQ(declared.size(), glintwork::parameter_count);
    const unsigned char* record = reinterpret_cast<const unsigned char*>(&d);
    for (size_t i = 0; i < declared.size(); ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        std::vector<double> values = numbers(declared[i].default_value);
        for (size_t k = 0; k < values.size(); ++k) {
            const unsigned char* field = record + glintwork::parameter_offset(i) + 4 * k;
            if (p.type == glintwork::ParameterType::scalar || p.type == glintwork::ParameterType::color) {
                float f;
                memcpy(&f, field, sizeof f);
                EXPECT_EQ(f, static_cast<float>(values[k])) << p.name;
            } else {
                int32_t v;
                memcpy(&v, field, sizeof v);
                EXPECT_EQ(v, static_cast<int32_t>(values[k])) << p.name;
            }
        }
    }
    EXPECT_EQ(d.samples, 16);
    EXPECT_EQ(d.ior, 1.5f);
    EXPECT_EQ(d.tint.a, 1.0f);
}

TEST(Declaration, VersionMatchesTheLibrary) {
    std::string text = declaration_text();
    std::smatch version;
    ASSERT_TRUE(std::regex_search(text, version, std::regex(R"(\)\s*version\s+(\d+))")));
    EXPECT_EQ(std::stoi(version[1]), shader_library().version());
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(end\s+declare)")));
}

}  // namespace

// glintwork.mi declares the parameters in the order, with the types and so
// at the offsets of the record the shader reads, and the library's version.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/shader_under_test.h"

using namespace test_support;

namespace {

struct Declared {
    std::string type;
    std::string name;
};

std::string declaration_text() {
    std::ifstream file(GLINTWORK_DECLARATION_FILE);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The parameter list of `declare shader ... "Glintwork" ( ... )`, comments
// stripped.
std::vector<Declared> declared_parameters(const std::string& text, std::string* rest) {
    std::string code;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) code += line.substr(0, line.find('#')) + "\n";
    std::smatch head;
    EXPECT_TRUE(std::regex_search(code, head, std::regex(R"re(declare\s+shader\s+color\s+"Glintwork"\s*\()re")));
    size_t open = static_cast<size_t>(head.position(0) + head.length(0));
    size_t close = code.find(')', open);
    *rest = code.substr(close + 1);
    std::string list = code.substr(open, close - open);
    std::vector<Declared> parameters;
    std::regex entry(R"re((scalar|integer|boolean|color|vector)\s+"(\w+)")re");
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it)
        parameters.push_back({(*it)[1], (*it)[2]});
    return parameters;
}

TEST(Declaration, YieldsTheParameterRecord) {
    std::string rest;
    std::vector<Declared> parameters = declared_parameters(declaration_text(), &rest);
    const std::map<std::string, size_t> sizes = {
        {"scalar", 4}, {"integer", 4}, {"boolean", 4}, {"color", 16}, {"vector", 12}};
    ShaderParams record;
    size_t offset = 0;
    ASSERT_EQ(parameters.size(), 16u);
    for (const Declared& p : parameters) {
        EXPECT_EQ(parameter_name(&record, reinterpret_cast<const char*>(&record) + offset), p.name)
            << "at offset " << offset;
        offset += sizes.at(p.type);
    }
    EXPECT_EQ(offset, sizeof(ShaderParams));
}

TEST(Declaration, VersionMatchesTheLibrary) {
    std::string rest;
    declared_parameters(declaration_text(), &rest);
    std::smatch version;
    ASSERT_TRUE(std::regex_search(rest, version, std::regex(R"(version\s+(\d+))")));
    EXPECT_EQ(std::stoi(version[1]), shader_library().version());
    EXPECT_TRUE(std::regex_search(rest, std::regex(R"(end\s+declare)")));
}

TEST(Declaration, DefaultsAreTheDocumentedOnes) {
    // The test surface starts from these defaults; keep both in step.
    std::string text = declaration_text();
    const ShaderParams d = default_params();
    auto declared_default = [&](const std::string& name) {
        std::smatch m;
        EXPECT_TRUE(std::regex_search(text, m, std::regex("\"" + name + "\"\\s+default\\s+([^,#\\n]+)")))
            << name;
        return m.size() > 1 ? m[1].str() : std::string();
    };
    EXPECT_EQ(std::stof(declared_default("spread")), d.spread);
    EXPECT_EQ(std::stoi(declared_default("samples")), d.samples);
    EXPECT_EQ(std::stoi(declared_default("glossy_depth")), d.glossy_depth);
    EXPECT_EQ(std::stof(declared_default("saturation")), d.saturation);
    EXPECT_EQ(std::stof(declared_default("ior")), d.ior);
    EXPECT_EQ(std::stof(declared_default("fresnel_weight")), d.fresnel_weight);
    EXPECT_EQ(std::stof(declared_default("tilt_scale")), d.tilt_scale);
    EXPECT_EQ(declared_default("tint").substr(0, 7), "1 1 1 1");
}

}  // namespace

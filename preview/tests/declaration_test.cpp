// The flags follow the shader's declaration: every declared parameter has
// its flag, with the declared default and hard range.
#include <string.h>

#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "options.h"

namespace preview {
namespace {

TEST(PreviewFlags, MatchTheDeclaredParametersAndDefaults) {
    std::ifstream in(DECLARATION_FILE);
    ASSERT_TRUE(in) << DECLARATION_FILE;
    std::regex line(R"re(^\s*(scalar|integer|boolean|color)\s+"(\w+)"\s+default\s+([^,#)]*?)\s*,?\s*(#.*)?$)re");
    ShaderParams declared;
    memset(&declared, 0, sizeof declared);
    int found = 0;
    std::string text;
    while (std::getline(in, text)) {
        std::smatch m;
        if (!std::regex_match(text, m, line)) continue;
        const ShaderFlag* flag_info = find_parameter(m[2]);
        ASSERT_NE(flag_info, nullptr) << "no flag for " << m[2];
        std::string value = m[3];
        if (m[1] == "color") {
            std::istringstream parts(value);
            float r, g, b, a;
            parts >> r >> g >> b >> a;
            value = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + "," +
                    std::to_string(a);
        }
        set_parameter(&declared, *flag_info, value, m[2]);
        std::string hints = m[4];
        std::smatch bound;
        bool has_min = std::regex_search(hints, bound, std::regex(R"((?:^|\s)min\s+(\S+))"));
        EXPECT_EQ(flag_info->parameter->min.set, has_min) << m[2];
        if (has_min) {
            EXPECT_EQ(flag_info->parameter->min.value, std::stod(bound[1])) << m[2];
        }
        bool has_max = std::regex_search(hints, bound, std::regex(R"((?:^|\s)max\s+(\S+))"));
        EXPECT_EQ(flag_info->parameter->max.set, has_max) << m[2];
        if (has_max) {
            EXPECT_EQ(flag_info->parameter->max.value, std::stod(bound[1])) << m[2];
        }
        ++found;
    }
    EXPECT_EQ(found, static_cast<int>(shader_parameters().size()));
    ShaderParams flags = default_shader_params();
    EXPECT_EQ(memcmp(&declared, &flags, sizeof flags), 0);
}

}  // namespace
}  // namespace preview

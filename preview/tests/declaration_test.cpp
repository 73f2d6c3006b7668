// The flags follow the shader's declaration: every declared parameter has
// its flag, with the declared default and hard range.
#include <stdio.h>
#include <string.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "options/options.h"
#include "declaration/mi_reader.h"

namespace preview {

using declaration::MiFile;
using declaration::MiParameter;
using declaration::read_mi;
namespace {

// A declared default as the flag takes it: "1,1,1,1", "1.5", 1 or 0 for on/off.
std::string flag_text(const std::vector<double>& values) {
    // Joins the values with commas and no spaces, the form a flag with several components is given
    // in.
    std::string text;
    for (double v : values) {
        char number[32];
        // 17 significant digits bring a double back exactly, and the longest such text, 24
        // characters, fits the buffer.
        snprintf(number, sizeof number, "%.17g", v);
        text += (text.empty() ? "" : ",") + std::string(number);
    }
    return text;
}

TEST(PreviewFlags, MatchTheDeclaredParametersAndDefaults) {
    std::ifstream in(DECLARATION_FILE);
    ASSERT_TRUE(in) << DECLARATION_FILE;
    std::stringstream text;
    text << in.rdbuf();
    MiFile file;
    std::string error;
    ASSERT_TRUE(read_mi(text.str(), &file, &error)) << error;
    ShaderParams declared;
    // The comparison at the end covers raw bytes, so any padding must hold known values too.
    memset(&declared, 0, sizeof declared);
    int found = 0;
    for (const MiParameter& p : file.parameters) {
        const ShaderFlag* flag_info = find_parameter(p.name);
        ASSERT_NE(flag_info, nullptr) << "no flag for " << p.name;
        // The declared default goes through the flags' own parser, so both sides are converted
        // alike.
        set_parameter(&declared, *flag_info, flag_text(p.default_value), p.name);
        EXPECT_EQ(flag_info->parameter->min.set, p.min.set) << p.name;
        // A bound's value is compared only where the declaration sets one.
        if (p.min.set) {
            EXPECT_EQ(flag_info->parameter->min.value, p.min.value) << p.name;
        }
        EXPECT_EQ(flag_info->parameter->max.set, p.max.set) << p.name;
        if (p.max.set) {
            EXPECT_EQ(flag_info->parameter->max.value, p.max.value) << p.name;
        }
        ++found;
    }
    // The loop finds a flag for each declared parameter; equal counts then show that no flag lacks
    // a declaration.
    EXPECT_EQ(found, static_cast<int>(shader_parameters().size()));
    ShaderParams flags = default_shader_params();
    // Bytewise, so even 0 and -0 would differ.
    EXPECT_EQ(memcmp(&declared, &flags, sizeof flags), 0);
}

}  // namespace
}  // namespace preview

// The declaration's writers on a small list of their own: the rollouts come
// from the list alone, so a parameter in a group the UIs have not listed
// appears in the gui block and the Maya template, after the listed ones, in
// the same order in both; and a hint Maya's grammar cannot say stops them.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "declaration/mi_reader.h"
#include "writers.h"

namespace {

using glintwork::Bound;
using glintwork::Parameter;
using glintwork::ParameterType;

constexpr Bound none{false, 0.0};

const Parameter fixture[] = {
    {"sheen", ParameterType::scalar, "(0.5)", {0.5}, {true, 0.0}, {true, 1.0}, none, none, "shn", "Sheen",
     "Sheen", "", "", "A group no UI lists yet"},
    {"tilt", ParameterType::boolean, "(0)", {0.0}, none, none, none, none, "tlt", "Tilt", "Tilt", "", "",
     "Listed group, named second"},
    {"spread", ParameterType::scalar, "(0)", {0.0}, {true, 0.0}, {true, 180.0}, none, {true, 45.0}, "spr",
     "Spread", "Glossy", "", "", "Listed group, named last"},
};

TEST(DeclarationWriters, RolloutsFollowTheListWithUnlistedGroupsLast) {
    declaration::ParameterList list{fixture, 3};
    std::vector<std::string> expected = {"Glossy", "Tilt", "Sheen"};
    std::vector<const char*> groups = declaration::rollouts(list);
    EXPECT_EQ(std::vector<std::string>(groups.begin(), groups.end()), expected);

    std::string text, error;
    ASSERT_TRUE(declaration::mi_declaration(list, 500673, 1, &text, &error)) << error;
    declaration::MiFile file;
    ASSERT_TRUE(declaration::read_mi(text, &file, &error)) << error << "\n" << text;
    EXPECT_EQ(file.rollouts, expected);
    ASSERT_EQ(file.controls.size(), 3u);
    for (const declaration::MiControl& c : file.controls) {
        for (const Parameter& p : fixture)
            if (c.name == p.name) {
                EXPECT_EQ(c.rollout, p.group) << c.name;
            }
    }

    // The template opens the same layouts in the same order, each with its
    // parameters' controls.
    std::string mel = declaration::maya_template(list);
    size_t at = 0;
    for (const std::string& rollout : expected) {
        size_t layout = mel.find("-beginLayout \"" + rollout + "\"", at);
        ASSERT_NE(layout, std::string::npos) << rollout << "\n" << mel;
        at = layout;
    }
    EXPECT_NE(mel.find("-addControl \"sheen\"", mel.find("-beginLayout \"Sheen\"")), std::string::npos) << mel;
}

TEST(DeclarationWriters, RefuseARangeMayaCannotRead) {
    Parameter colour = {"tint", ParameterType::color, "(1, 1, 1, 1)", {1, 1, 1, 1}, {true, 0.0}, none, none,
                        none, "tnt", "Tint", "Colour", "", "", "A colour with a minimum"};
    std::string text, error;
    EXPECT_FALSE(declaration::mi_declaration({&colour, 1}, 500673, 1, &text, &error));
    EXPECT_NE(error.find("tint: a color takes no min"), std::string::npos) << error;
}

}  // namespace

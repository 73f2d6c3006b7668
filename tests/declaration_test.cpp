// The shipped declaration, the parameter list and ShaderParams agree field
// by field: names, order, types, offsets, defaults and ranges, and the
// declared version is the library's.
#include <gtest/gtest.h>

#include <stddef.h>
#include <stdlib.h>

#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "declaration/mi_reader.h"
#include "glintwork/parameters.h"
#include "support/shader_under_test.h"

using namespace test_support;

namespace {

// The shipped declaration, read as the hosts read it.
declaration::MiFile declaration() {
    std::ifstream file(GLINTWORK_DECLARATION_FILE, std::ios::binary);
    // A fatal assertion needs a function that returns void, so a file that cannot be opened or
    // parsed only records a failure here and the caller still gets a MiFile. The tests guard their
    // own indexing for that reason.
    EXPECT_TRUE(file) << GLINTWORK_DECLARATION_FILE;
    std::stringstream text;
    text << file.rdbuf();
    declaration::MiFile read;
    std::string error;
    EXPECT_TRUE(declaration::read_mi(text.str(), &read, &error)) << error;
    return read;
}

TEST(Declaration, RecordFollowsTheParameterList) {
    // The list macro expands once per parameter, in list order, so entry i here belongs to
    // glintwork::parameters[i]. The offsets come from the compiler's layout of ShaderParams,
    // independently of parameter_offset().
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
    // The loop compares listed fields only. The total size also catches a field at the end of
    // ShaderParams that the list does not have.
    EXPECT_EQ(sizeof(ShaderParams), glintwork::parameter_record_size());
}

TEST(Declaration, DeclaresEveryParameterAsTheListDescribesIt) {
    declaration::MiFile file = declaration();
    // This has to stop the test: the loop runs to the file's count but indexes the list, so a
    // longer file would read past the list's end.
    ASSERT_EQ(file.parameters.size(), glintwork::parameter_count);
    for (size_t i = 0; i < file.parameters.size(); ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        const declaration::MiParameter& d = file.parameters[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(d.name, p.name);
        EXPECT_EQ(d.type, glintwork::type_keyword(p.type));
        ASSERT_EQ(d.default_value.size(), p.type == glintwork::ParameterType::color ? 4u : 1u);
        for (size_t k = 0; k < d.default_value.size(); ++k) EXPECT_EQ(d.default_value[k], p.default_value[k]);
        // Pairs each bound of the file with the one in the list, so that one loop checks all four
        // and a failure names the bound by its key.
        const struct {
            const char* key;
            declaration::MiBound declared;
            glintwork::Bound bound;
        } bounds[] = {{"min", d.min, p.min}, {"max", d.max, p.max}, {"softmin", d.soft_min, p.soft_min},
                      {"softmax", d.soft_max, p.soft_max}};
        for (const auto& b : bounds) {
            EXPECT_EQ(b.declared.set, b.bound.set) << b.key;
            // A bound set on one side alone has already failed above; its value has no counterpart
            // to compare with.
            if (b.declared.set && b.bound.set) {
                EXPECT_EQ(b.declared.value, b.bound.value) << b.key;
            }
        }
    }
}

TEST(Declaration, DefaultsAreTheRecordTheTestsStartFrom) {
    // default_params() fills the record from the list; read back through
    // the record's own fields, it holds the declared values.
    const ShaderParams d = default_params();
    declaration::MiFile file = declaration();
    ASSERT_EQ(file.parameters.size(), glintwork::parameter_count);
    const unsigned char* record = reinterpret_cast<const unsigned char*>(&d);
    for (size_t i = 0; i < file.parameters.size(); ++i) {
        const glintwork::Parameter& p = glintwork::parameters[i];
        const std::vector<double>& values = file.parameters[i].default_value;
        for (size_t k = 0; k < values.size(); ++k) {
            // Components are 4 bytes apart: the alpha of a color, k = 3, lies 12 bytes into its
            // field.
            const unsigned char* field = record + glintwork::parameter_offset(i) + 4 * k;
            if (p.type == glintwork::ParameterType::scalar || p.type == glintwork::ParameterType::color) {
                float f;
                memcpy(&f, field, sizeof f);
                // The file's values are doubles and the record holds floats, so they are narrowed
                // first. A default such as 0.1 would otherwise differ from its own float.
                EXPECT_EQ(f, static_cast<float>(values[k])) << p.name;
            } else {
                int32_t v;
                memcpy(&v, field, sizeof v);
                EXPECT_EQ(v, static_cast<int32_t>(values[k])) << p.name;
            }
        }
    }
    // Spelled out by field name, so a default changed in the list and the declaration together,
    // which the loop accepts, still shows up here.
    EXPECT_EQ(d.samples, 16);
    EXPECT_EQ(d.ior, 1.5f);
    EXPECT_EQ(d.tint.a, 1.0f);
}

TEST(Declaration, VersionMatchesTheLibrary) {
    declaration::MiFile file = declaration();
    ASSERT_TRUE(file.has_version);
    EXPECT_EQ(file.version, shader_library().version());
}

}  // namespace

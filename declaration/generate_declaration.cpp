// Writes the shader's declaration, glintwork.mi, from the parameter list and
// the version: the one file a renderer and its host applications read to
// learn the shader's parameters.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "glintwork/parameters.h"
#include "glintwork/version.h"

namespace {

using glintwork::Parameter;
using glintwork::ParameterType;

// The table's default as the declaration writes it: "(1, 1, 1, 1)" becomes
// "1 1 1 1", a boolean's (0) or (1) off or on.
std::string default_literal(const Parameter& p) {
    std::string text;
    for (const char* c = p.default_text; *c != '\0'; ++c) {
        if (*c == '(' || *c == ')' || *c == ',') continue;
        if (*c == ' ' && (text.empty() || text.back() == ' ')) continue;
        text += *c;
    }
    if (p.type == ParameterType::boolean) return p.default_value[0] != 0.0 ? "on" : "off";
    return text;
}

// The shortest decimal that reads back as the same double.
std::string number(double value) {
    char text[32];
    if (value == static_cast<double>(static_cast<long long>(value)) && value > -1e15 && value < 1e15) {
        snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
        return text;
    }
    for (int digits = 1; digits <= 17; ++digits) {
        snprintf(text, sizeof text, "%.*g", digits, value);
        if (strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string range_hints(const Parameter& p) {
    std::string hints;
    auto add = [&](const char* key, const glintwork::Bound& bound) {
        if (bound.set) hints += std::string(hints.empty() ? "" : " ") + key + " " + number(bound.value);
    };
    add("min", p.min);
    add("max", p.max);
    add("softmin", p.soft_min);
    add("softmax", p.soft_max);
    return hints;
}

std::string padded(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string declaration() {
    std::string out =
        "# Glintwork: sharp or glossy reflection, anisotropic along the surface\n"
        "# tangent, turned about the mirror direction, desaturated, Fresnel-weighted\n"
        "# and tinted. Include this file in the scene beside `link \"glintwork.so\"`\n"
        "# (glintwork.dll on Windows). Generated from the library's parameter list.\n"
        "#\n"
        "# Hints for host applications follow each parameter in \"#:\" comments.\n"
        "\n"
        "declare shader\n"
        "    color \"Glintwork\" (\n";
    for (size_t i = 0; i < glintwork::parameter_count; ++i) {
        const Parameter& p = glintwork::parameters[i];
        bool last = i + 1 == glintwork::parameter_count;
        std::string line = "        " + padded(glintwork::type_keyword(p.type), 8) +
                           padded("\"" + std::string(p.name) + "\"", 18) + "default " +
                           default_literal(p) + (last ? "" : ",");
        std::string hints = range_hints(p);
        if (!hints.empty()) line = padded(line, 52) + "#: " + hints;
        out += line + "\n";
    }
    out += "    )\n"
           "    version " + std::to_string(GLINTWORK_VERSION) + "\n"
           "    apply material\n"
           "end declare\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.mi\n", argv[0]);
        return 2;
    }
    std::string text = declaration();
    FILE* file = fopen(argv[1], "wb");
    if (file == nullptr || fwrite(text.data(), 1, text.size(), file) != text.size() || fclose(file) != 0) {
        fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}

/*
 * Builds JSON fragments as plain strings, which parameters_json joins into its whole answer.
 */
#include "serve/json_text.h"

#include <stdio.h>

#include "declaration/number_text.h"

namespace preview {

std::string json_string(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so UTF-8 bytes from 0x80 up are not below 0x20 and pass through unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char code[8];
            snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// JSON numbers are written as every number for a reader is.
std::string json_number(double value) { return declaration::number_text(value); }

std::string json_bound(const glintwork::Bound& bound) {
    return bound.set ? json_number(bound.value) : "null";
}

std::string json_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) out += (i ? "," : "") + json_string(names[i]);
    return out + "]";
}

}  // namespace preview

/*
 * Splits a form body at each '&' and then at a pair's first '=' while it is still encoded, and
 * decodes the pieces only afterwards, so that a %26 or %3D within a value is not taken for a
 * separator.
 */
#include "http/form_body.h"

namespace preview {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        int high, low;
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() &&
                   (high = hex_digit(text[i + 1])) >= 0 && (low = hex_digit(text[i + 2])) >= 0) {
            // %41 gives 4 * 16 + 1 = 65, an 'A'.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_form(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!body.empty()) {
        size_t end = body.find('&');
        std::string_view pair = body.substr(0, end);
        // With no '&' left the body must become empty to end the loop: npos + 1 wraps to 0 and
        // would yield the same body again.
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (pair.empty()) continue;
        size_t equals = pair.find('=');
        if (equals == std::string_view::npos) pairs.emplace_back(decode(pair), std::string());
        else pairs.emplace_back(decode(pair.substr(0, equals)), decode(pair.substr(equals + 1)));
    }
    return pairs;
}

}  // namespace preview

// How the project writes a number for a reader: the declaration and the
// Maya template, the exports, the page's JSON and the preview's messages.
//
// A value: the fewest significant digits, correctly rounded (ties to even),
// that read back as the same double, or float for a float; laid out as
// printf's %g lays out those digits (1e-05, 0.0001, 1.5e+15), a whole
// number as an integer below 1e15 for a double and 1e7 for a float (where
// every whole number is still one of the type's values), -0 with its sign,
// and nan, inf, -inf.
// The page's numberText (preview/web/app.js) writes the same text, which
// cases.txt holds both to.
//
// A count (of bytes, triangles, values, pixels, ...): whole, in decimal
// digits, without grouping, so that "claims 1234567 bytes" reads the same
// in every message and a script can take the number back.
//
// Header only: the declaration's generator is built for the build machine
// from its sources alone, and the fuzz targets compile the readers without
// the preview's libraries. The preview sets no locale, so printf and strtod
// keep to the C locale's point.
#ifndef GLINTWORK_NUMBERS_NUMBER_TEXT_H
#define GLINTWORK_NUMBERS_NUMBER_TEXT_H

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <type_traits>

namespace numbers {

namespace detail {

inline bool reads_back(const char* text, double value) { return strtod(text, nullptr) == value; }
inline bool reads_back(const char* text, float value) { return strtof(text, nullptr) == value; }

// The digits d0.d1d2... times ten to `exponent`, as %g with as many
// significant digits writes them.
inline std::string layout(bool negative, const std::string& digits, int exponent) {
    int count = static_cast<int>(digits.size());
    std::string text = negative ? "-" : "";
    if (exponent < -4 || exponent >= count) {
        text += digits[0];
        if (count > 1) text += "." + digits.substr(1);
        text += exponent < 0 ? "e-" : "e+";
        int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10) text += "0";
        return text + std::to_string(magnitude);
    }
    if (exponent < 0) return text + "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    text += digits.substr(0, static_cast<size_t>(exponent) + 1);
    if (count > exponent + 1) text += "." + digits.substr(static_cast<size_t>(exponent) + 1);
    return text;
}

template <typename Value>
std::string shortest_text(Value value, int max_digits, double whole_below) {
    if (isnan(value)) return "nan";
    if (isinf(value)) return value < 0 ? "-inf" : "inf";
    if (value == 0) return signbit(value) ? "-0" : "0";
    double v = value;
    char text[48];
    if (fabs(v) < whole_below && v == trunc(v)) {
        snprintf(text, sizeof text, "%lld", static_cast<long long>(v));
        return text;
    }
    // %e rounds correctly, ties to even, on glibc and on mingw-w64's own
    // printf alike; its layout is rebuilt below, so that neither its
    // exponent's width nor the point's character depends on the C library.
    for (int digits = 1; digits <= max_digits; ++digits) {
        snprintf(text, sizeof text, "%.*e", digits - 1, v);
        if (reads_back(text, value)) break;
    }
    std::string digits;
    const char* c = text;
    for (; *c != 'e' && *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') digits += *c;
    }
    int exponent = *c == 'e' ? atoi(c + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return layout(v < 0, digits, exponent);
}

}  // namespace detail

inline std::string value_text(double value) { return detail::shortest_text(value, 17, 1e15); }
inline std::string value_text(float value) { return detail::shortest_text(value, 9, 1e7); }

template <typename Whole>
std::string count_text(Whole n) {
    static_assert(std::is_integral<Whole>::value, "a count is a whole number");
    return std::to_string(n);
}

}  // namespace numbers

#endif
